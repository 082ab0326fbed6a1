#include "hbo_file.h"
#include "hbo_context.h"
#include "hbo_internals.h"
#include "kr_hash_murmur3.h"

namespace Flarewisp
{
	namespace
	{
		constexpr u32	kNoIndex = 0xFFFFFFFFu;
		constexpr u32	kDeletedUID = 0xFFFFFFFFu;

		u32		_NextPow2(u64 v)
		{
			u64	p = 1;
			while (p < v)
				p <<= 1;
			return p > 0x80000000ull ? 0x80000000u : u32(p);
		}

		bool	_IsEmpty(const CBaseObjectFile::SUIDSlot &s) { return s.m_Index == kNoIndex && s.m_UID != kDeletedUID; }
		bool	_IsDeleted(const CBaseObjectFile::SUIDSlot &s) { return s.m_Index == kNoIndex && s.m_UID == kDeletedUID; }
	}

	namespace HBO
	{
		// The kernel's Murmur3 of the UID's four bytes with seed 4, unrolled for
		// one four-byte tail: the same value as CRawHasher_Murmur3::Hash.
		u32		HashUID(u32 uid)
		{
			auto	fmix = [](u64 k)
			{
				k ^= k >> 33;
				k *= 0xff51afd7ed558ccdull;
				k ^= k >> 33;
				k *= 0xc4ceb9fe1a85ec53ull;
				k ^= k >> 33;
				return k;
			};
			u64	k1 = u64(uid) * 0x87c37b91114253d5ull;
			k1 = (k1 << 31) | (k1 >> 33);
			k1 *= 0x4cf5ad432745937full;
			u64	h1 = 4u ^ k1;
			u64	h2 = 4u;
			h1 ^= 4u;
			h2 ^= 4u;
			h1 += h2;
			h2 += h1;
			h1 = fmix(h1);
			h2 = fmix(h2);
			h1 += h2;
			return u32(h1);
		}
	}

	namespace HBO
	{
		CObjectBlock::~CObjectBlock()
		{
			if (m_Data != nullptr)
				Mem::_RawFree(m_Data);
		}
	}

	CBaseObjectFile::SSourceStamp	CBaseObjectFile::SSourceStamp::Of(const void *data, u32 size)
	{
		SSourceStamp	stamp;
		stamp.m_Size = size;
		// The hash takes a signed length: past 2 GiB only the size tells more.
		const s32	length = size > 0x7FFFFFFFu ? 0x7FFFFFFF : s32(size);
		CRawHasher_Murmur3::Hash128(data, length, size, stamp.m_Hash);
		return stamp;
	}

	CBaseObjectFile::~CBaseObjectFile()
	{
		if (m_UIDSlots != nullptr)
			Mem::_RawFree(m_UIDSlots);
		m_Objects.Clean();
		// Last: objects placed in the block that are still referenced keep it.
		m_DataBlock = nullptr;
	}

	bool	CBaseObjectFile::SetDataBlock(void *block, u32 size)
	{
		if (block == nullptr)
		{
			m_DataBlock = nullptr;
			return true;
		}
		const TRefPtr<HBO::CObjectBlock>	holder = Mem::New<HBO::CObjectBlock>(block, size);
		if (holder == nullptr)
			return false;
		m_DataBlock = holder;
		return true;
	}

	u32		CBaseObjectFile::NextUID()
	{
		if (m_Context != nullptr && m_Context->UIDGenerator() != nullptr)
			m_UIDSeed = m_Context->UIDGenerator()(this, m_UIDSeed);
		else
			m_UIDSeed = m_UIDSeed * 855957u + 2531011u;
		return m_UIDSeed;
	}

	bool	CBaseObjectFile::_GrowUIDIndex(u32 minSlots)
	{
		const u32	count = _NextPow2(minSlots < 32 ? 32 : minSlots);
		SUIDSlot	*slots = static_cast<SUIDSlot*>(Mem::_RawAlloc(u64(count) * sizeof(SUIDSlot), 16));
		if (slots == nullptr)
			return false;
		for (u32 i = 0; i < count; ++i)
			slots[i] = SUIDSlot{ 0, kNoIndex };
		for (u32 i = 0; i < m_UIDSlotCount; ++i)
		{
			const SUIDSlot	&s = m_UIDSlots[i];
			if (s.m_Index == kNoIndex)
				continue;
			u32	h = HBO::HashUID(s.m_UID) & (count - 1);
			for (u32 step = 1; slots[h].m_Index != kNoIndex; ++step)
				h = (h + step) & (count - 1);
			slots[h] = s;
		}
		if (m_UIDSlots != nullptr)
			Mem::_RawFree(m_UIDSlots);
		m_UIDSlots = slots;
		m_UIDSlotCount = count;
		m_UIDDeleted = 0;
		return true;
	}

	u32		CBaseObjectFile::_ProbeSlot(u32 uid) const
	{
		if (m_UIDSlotCount == 0)
			return kInvalidIndex;
		const u32	mask = m_UIDSlotCount - 1;
		u32			h = HBO::HashUID(uid) & mask;
		// Triangular steps visit every slot of a power-of-two table once.
		for (u32 step = 1; step <= m_UIDSlotCount; ++step)
		{
			const SUIDSlot	&s = m_UIDSlots[h];
			if (s.m_Index != kNoIndex)
			{
				if (s.m_UID == uid)
					return h;
			}
			else if (_IsEmpty(s))
				return kInvalidIndex;
			h = (h + step) & mask;
		}
		return kInvalidIndex;
	}

	bool	CBaseObjectFile::IndexUID(u32 index)
	{
		if (index == kNoIndex || index >= m_Objects.Count() || m_Objects[index] == nullptr)
			return false;
		const u32	uid = m_Objects[index]->UID();
		// Deleted slots count as used: a table full of them would make probes
		// for absent UIDs endless. Live entries decide the size; deleted ones
		// only trigger a rebuild at the same size.
		if (m_UIDSlotCount == 0 || m_UIDSlotCount < 2ull * (m_UIDUsed + m_UIDDeleted) + 1)
		{
			const bool	liveNeed = m_UIDSlotCount < 2ull * m_UIDUsed + 1;
			if (!_GrowUIDIndex(liveNeed ? m_UIDSlotCount * 2 : m_UIDSlotCount))
				return false;
		}
		if (_ProbeSlot(uid) != kInvalidIndex)
			return true;	// the first entry of a UID stays
		const u32	mask = m_UIDSlotCount - 1;
		u32			h = HBO::HashUID(uid) & mask;
		for (u32 step = 1; m_UIDSlots[h].m_Index != kNoIndex; ++step)
			h = (h + step) & mask;
		if (_IsDeleted(m_UIDSlots[h]))
			--m_UIDDeleted;
		m_UIDSlots[h] = SUIDSlot{ uid, index };
		++m_UIDUsed;
		return true;
	}

	u32		CBaseObjectFile::IndexOfUID(u32 uid) const
	{
		_CloseHoles();
		const u32	slot = _ProbeSlot(uid);
		return slot != kInvalidIndex ? m_UIDSlots[slot].m_Index : kInvalidIndex;
	}

	PBaseObject	CBaseObjectFile::FindObjectByUID(u32 uid) const
	{
		_CloseHoles();
		const u32	i = IndexOfUID(uid);
		return i != kInvalidIndex && i < m_Objects.Count() ? m_Objects[i] : PBaseObject();
	}

	bool	CBaseObjectFile::RemoveObject(CBaseObject *object)
	{
		if (object == nullptr)
			return false;
		const u32	slot = _ProbeSlot(object->UID());
		u32			index = slot != kInvalidIndex ? m_UIDSlots[slot].m_Index : kNoIndex;
		if (index < m_Objects.Count() && m_Objects[index].Get() == object)
		{
			m_UIDSlots[slot] = SUIDSlot{ kDeletedUID, kNoIndex };
			--m_UIDUsed;
			++m_UIDDeleted;
		}
		else
		{
			// A file can list a UID twice (loading keeps the second object, with
			// no index entry). The slot is the other object's: removing that one
			// instead would leave it linked outside the list, never unloaded.
			// The unindexed object is found by identity; the slot stays.
			index = kNoIndex;
			for (u32 i = 0; i < m_Objects.Count() && index == kNoIndex; ++i)
				if (m_Objects[i].Get() == object)
					index = i;
			if (index == kNoIndex)
				return false;
		}
		PBaseObject	keep = std::move(m_Objects[index]);	// released after the list is consistent
		if ((m_Flags & kFlag_Unloading) != 0)
			return true;		// the unloading loop's indices stay valid
		if (index + 1 == m_Objects.Count())
		{
			m_Objects.PopBack();
			return true;
		}
		// Shifting the list down here would make deleting many objects (a graph
		// and its pins) quadratic: the hole waits for the next read of the list.
		// Until then every slot still names its object's place.
		if (m_Holes == 0 || index < m_FirstHole)
			m_FirstHole = index;
		__atomic_store_n(&m_Holes, m_Holes + 1, __ATOMIC_RELEASE);
		return true;
	}

	void	CBaseObjectFile::_CloseHolesSlow()
	{
		m_HolesLock.LockWrite();
		if (__atomic_load_n(&m_Holes, __ATOMIC_ACQUIRE) != 0)
		{
			u32	kept = m_FirstHole < m_Objects.Count() ? m_FirstHole : m_Objects.Count();
			for (u32 i = kept; i < m_Objects.Count(); ++i)
			{
				if (m_Objects[i] == nullptr)
					continue;
				const u32	uid = m_Objects[i]->UID();
				m_Objects[kept] = std::move(m_Objects[i]);
				// A UID listed twice has one slot, its first object's: a slot
				// follows only the object it names.
				const u32	s = _ProbeSlot(uid);
				if (s != kInvalidIndex && m_UIDSlots[s].m_Index == i)
					m_UIDSlots[s].m_Index = kept;
				++kept;
			}
			m_Objects.Resize(kept);
			__atomic_store_n(&m_Holes, 0u, __ATOMIC_RELEASE);
		}
		m_HolesLock.UnlockWrite();
	}

	void	CBaseObjectFile::ClearUIDIndex()
	{
		if (m_UIDUsed == 0 && m_UIDDeleted == 0)
			return;
		for (u32 i = 0; i < m_UIDSlotCount; ++i)
			m_UIDSlots[i] = SUIDSlot{ 0, kNoIndex };
		m_UIDUsed = 0;
		m_UIDDeleted = 0;
	}

	bool	CBaseObjectFile::ReserveUIDIndex(u32 n)
	{
		const u64	wanted = 2ull * n + 2;
		const u32	slots = _NextPow2(wanted < 32 ? 32 : wanted);
		return slots <= m_UIDSlotCount || _GrowUIDIndex(slots);
	}

	bool	CBaseObjectFile::Reserve(u32 n)
	{
		return ReserveUIDIndex(n) && m_Objects.Reserve(n);
	}

	PBaseObject	CBaseObjectFile::FindFirstObjectOfClass(const HBO::CHandler *handler) const
	{
		_CloseHoles();
		for (const PBaseObject &o : m_Objects)
			if (o != nullptr && o->GetHandler() == handler)
				return o;
		return PBaseObject();
	}

	PBaseObject	CBaseObjectFile::FindFirstObjectOfKind(const HBO::CHandler *handler) const
	{
		_CloseHoles();
		for (const PBaseObject &o : m_Objects)
			if (o != nullptr && HBO::IsKindOf(handler, o.Get()))
				return o;
		return PBaseObject();
	}

	void	CBaseObjectFile::SetObjectsModified(bool modified)
	{
		_CloseHoles();
		for (const PBaseObject &o : m_Objects)
			if (o != nullptr)
				o->SetMergeMark(modified);
	}

	u32		CBaseObjectFile::CountModifiedObjects() const
	{
		_CloseHoles();
		u32	count = 0;
		for (const PBaseObject &o : m_Objects)
			if (o != nullptr && (o->Flags() & CBaseObject::Flag_MergeMark) != 0)
				++count;
		return count;
	}

	void	CBaseObjectFile::Unload() { HBO::CInternals::UnloadFile(this, true); }
	void	CBaseObjectFile::UnloadObjects() { HBO::CInternals::UnloadFile(this, false); }
	bool	CBaseObjectFile::Rename(const CString &newPath) { return HBO::CInternals::RenameFile(this, newPath); }

	u32		CBaseObjectFile::MemoryFootprint() const
	{
		_CloseHoles();
		u64	total = m_Path.Container() != nullptr ? m_Path.Container()->AllocatedSize() : 0;
		total += sizeof(*this) + u64(m_UIDSlotCount) * sizeof(SUIDSlot) + u64(m_Objects.Capacity()) * sizeof(PBaseObject);
		if (m_DataBlock != nullptr)
			total += m_DataBlock->Size();
		for (const PBaseObject &o : m_Objects)
		{
			if (o == nullptr)
				continue;
			if (m_DataBlock == nullptr && o->GetHandler() != nullptr)
				total += o->GetHandler()->ObjectSize();
			const u32	count = o->FieldCount();
			for (u32 i = 0; i < count; ++i)
			{
				const HBO::CFieldType	type = o->GetFieldDefinition(i)->Type();
				const void				*value = o->FieldData(i);
				const u32				sub = type.SubType();
				if (!type.IsArray())
				{
					if (sub == HBO::GenericType_String)
						total += static_cast<const CString*>(value)->Container() != nullptr ? static_cast<const CString*>(value)->Container()->AllocatedSize() : 0;
					else if (sub == HBO::GenericType_StringUnicode)
						total += static_cast<const CStringUnicode*>(value)->AllocatedSize();
					else if (sub == HBO::GenericType_StringLocalized)
						total += static_cast<const CStringLocalized*>(value)->AllocatedSize();
					continue;
				}
				const HBO::SRawFieldArray	&raw = *static_cast<const HBO::SRawFieldArray*>(value);
				if (sub == HBO::GenericType_String || sub == HBO::GenericType_StringUnicode)
				{
					total += u64(raw.m_Capacity) * sizeof(void*);
					for (u32 e = 0; e < raw.m_Count; ++e)
						total += sub == HBO::GenericType_String
							? (static_cast<const CString*>(raw.m_Data)[e].Container() != nullptr ? static_cast<const CString*>(raw.m_Data)[e].Container()->AllocatedSize() : 0)
							: static_cast<const CStringUnicode*>(raw.m_Data)[e].AllocatedSize();
				}
				else if (sub == HBO::GenericType_StringLocalized)
				{
					total += u64(raw.m_Capacity) * sizeof(CStringLocalized);
					for (u32 e = 0; e < raw.m_Count; ++e)
						total += static_cast<const CStringLocalized*>(raw.m_Data)[e].AllocatedSize();
				}
				else
					total += u64(raw.m_Capacity) * HBO::ValueWidth(sub);
			}
		}
		return total > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(total);
	}
}
