/*
 * Base behaviour of reference-counted objects whose fields are described by a class definition:
 * lifetime, field access by index or name, and change propagation. Field calls resolve an index
 * through GetClassDefinition() and work on the value's address inside the object. An object also
 * keeps a list of its referencers, with a slot count per entry. NotifyReferencers walks that list,
 * and a linked referencer then notifies those of its link fields that hold the changed object.
 * Flag_Linked and Flag_NoNotify gate this path, while Flag_Visiting keeps cycles from recursing.
 * The end holds module state and the live object count fed by the constructor and destructor.
 */
#include "hbo_base_object.h"
#include "hbo_serializer_text.h"
#include "kr_message_stream.h"
#include "hbo_context.h"
#include "hbo_file.h"
#include "hbo_value_ops.h"
#include "hbo_module_state.h"
#include "hbo_link_fields.h"

namespace Flarewisp
{
	namespace
	{
		// Needs static storage because FieldTypeCode returns a reference to it for an index out of
		// range.
		const u32	g_NullTypeCode = HBO::GenericType_Null;
	}

	//----------------------------------------------------------------------------
	// Referencer list.

	CBaseObject::CReferencerList::~CReferencerList()
	{
		// Releases the entries but keeps the heap buffer, which is why the buffer is freed
		// separately afterwards.
		Clear();
		if (IsOnHeap())
			Mem::_RawFree(m_Heap.m_Data);
	}

	u32		CBaseObject::CReferencerList::Find(const CBaseObject *referencer) const
	{
		const SReferencer	*e = Data();
		for (u32 i = 0; i < Count(); ++i)
			if (e[i].m_Referencer.Get() == referencer)
				return i;
		return kInvalidIndex;
	}

	// Returns false when the list cannot grow, with the count unchanged and nothing added. It does
	// not look for an existing entry of the same referencer; a caller that wants one entry per
	// referencer uses Find first.
	bool	CBaseObject::CReferencerList::PushBack(CBaseObject *referencer, u32 count)
	{
		const u32	n = Count();
		const u32	capacity = IsOnHeap() ? m_Heap.m_Capacity : 1;
		if (n == capacity)
		{
			const u64	needed = u64(n) + 1;
			// Grows by half plus a constant: the second entry leaves inline storage with needed =
			// 2 and grown = 2 + 1 + 8 = 11.
			const u64	grown = needed + needed / 2 + 8;
			// Bit 31 of m_CountWord marks heap storage, so the count must fit in the 31 bits below
			// it.
			if (grown > 0x7FFFFFFFu)
				return false;
			SReferencer	*data;
			if (IsOnHeap())
			{
				data = static_cast<SReferencer*>(Mem::_RawRealloc(m_Heap.m_Data, grown * sizeof(SReferencer)));
				if (data == nullptr)
					return false;
			}
			else
			{
				data = static_cast<SReferencer*>(Mem::_RawAlloc(grown * sizeof(SReferencer)));
				if (data == nullptr)
					return false;
				// The inline entry's bytes move as they are (one reference and a count).
				memcpy(static_cast<void*>(data), static_cast<const void*>(&m_Inline), n * sizeof(SReferencer));
				m_CountWord |= 0x80000000u;
			}
			m_Heap.m_Data = data;
			m_Heap.m_Capacity = u32(grown);
		}
		// Data() is asked again because the storage may have just moved. The slot is raw memory,
		// hence placement new rather than assignment.
		new (Data() + n) SReferencer{ TRefPtr<CBaseObject>(referencer), count };
		++m_CountWord;
		return true;
	}

	// Keeps the order of the remaining entries, so later indices drop by one. With 4 entries and
	// index 1, two entries move down. An index past the end is ignored.
	void	CBaseObject::CReferencerList::RemoveAt(u32 index)
	{
		SReferencer	*e = Data();
		const u32	n = Count();
		if (index >= n)
			return;
		TRefPtr<CBaseObject>	released(std::move(e[index].m_Referencer));
		e[index].~SReferencer();
		memmove(static_cast<void*>(e + index), static_cast<const void*>(e + index + 1), (n - index - 1) * sizeof(SReferencer));
		--m_CountWord;
		// `released` goes last, once the list is consistent (it may destroy the referencer).
	}

	void	CBaseObject::CReferencerList::Clear()
	{
		// Count and data are read afresh each round: `released` drops its reference at the end of
		// the round, and a referencer destroyed by that may change this list.
		while (Count() != 0)
		{
			SReferencer	*e = Data();
			const u32	last = Count() - 1;
			TRefPtr<CBaseObject>	released(std::move(e[last].m_Referencer));
			e[last].~SReferencer();
			--m_CountWord;
		}
	}

	//----------------------------------------------------------------------------

	CBaseObject::CBaseObject()
	{
		m_BaseWord = 0;
		HBO::g_LiveObjects.Add(1u);
	}

	CBaseObject::~CBaseObject()
	{
		HBO::g_LiveObjects.Add(~0u);		// minus one, wrapping
	}

	void	CBaseObject::DeleteThis()
	{
		// The flag and the block pointer are copied out first, since members may not be read once
		// the destructor has run.
		const bool			owned = (m_Flags & Flag_NotHeapOwned) == 0;
		HBO::CObjectBlock	*placement = m_PlacementBlock;
		void				*block = this;
		this->~CBaseObject();
		if (owned)
			Mem::_RawFree(block, Mem::Alloc_Default, Mem::AllocFlag_Object);
		else if (placement != nullptr)
			placement->_RemoveRef();		// may free the memory the object lay in: nothing of it is read after
	}

	// The first block set stays; later calls and null do nothing. The reference taken here is
	// given back by DeleteThis when Flag_NotHeapOwned is set.
	void	CBaseObject::_SetPlacementBlock(HBO::CObjectBlock *block)
	{
		if (m_PlacementBlock != nullptr || block == nullptr)
			return;
		block->_AddRef();
		m_PlacementBlock = block;
	}

	bool	CBaseObject::VirtualLink()
	{
		// If the bit was set before the call and is still set after it, this base body was not
		// reached.
		m_Flags &= u16(~Flag_LinkCheck);
		return true;
	}

	void	CBaseObject::VirtualUnlink()
	{
		m_Flags &= u16(~Flag_UnlinkCheck);
	}

	// The UID is padded to eight hex digits, so 0x1F in file "a/b" gives "a/b/0000001F". An object
	// without a file has an empty path name.
	CString	CBaseObject::GetPathName() const
	{
		if (m_File == nullptr)
			return CString();
		return CString::Format("%s/%08X", m_File->Path().Str(), m_UID);
	}

	const CString	&CBaseObject::FilePath() const
	{
		return m_File != nullptr ? m_File->Path() : CString::s_Empty;
	}

	const CString	&CBaseObject::HandlerName() const
	{
		return GetHandler() != nullptr ? GetHandler()->Name() : CString::s_Empty;
	}

	u32		CBaseObject::FieldCount() const
	{
		const HBO::CClassDefinition	*def = GetClassDefinition();
		return def != nullptr ? def->FieldCount() : 0;
	}

	// Unchecked: the object must have a class definition and the index must be below FieldCount().
	// FieldData and the reset and notify calls by index inherit this precondition.
	HBO::CFieldDefinition	*CBaseObject::GetFieldDefinition(u32 index) const
	{
		return GetClassDefinition()->Field(index);
	}

	void	*CBaseObject::FieldData(u32 index)
	{
		return GetFieldDefinition(index)->ValueAddress(this);
	}

	const void	*CBaseObject::FieldData(u32 index) const
	{
		return GetFieldDefinition(index)->ValueAddress(this);
	}

	const u32	&CBaseObject::FieldTypeCode(u32 index) const
	{
		if (index >= FieldCount())
			return g_NullTypeCode;
		return GetFieldDefinition(index)->_TypeWord();
	}

	bool	CBaseObject::FieldHasType(u32 index, u32 typeCode, bool array) const
	{
		// Only `array` decides the array bit; one already present in typeCode is masked off.
		return FieldTypeCode(index) == ((typeCode & ~HBO::kTypeArrayBit) | (array ? HBO::kTypeArrayBit : 0u));
	}

	u32		CBaseObject::FindFieldIndex(CStringView name) const
	{
		const HBO::CClassDefinition	*def = GetClassDefinition();
		return def != nullptr ? HBO::FindNameIndex(name, def->AllFields()) : kInvalidIndex;
	}

	bool	CBaseObject::SetField(u32 index, const void *value)
	{
		// An index from a failed name lookup (the invalid index) is refused.
		const HBO::CClassDefinition	*def = GetClassDefinition();
		if (def == nullptr || index >= def->FieldCount())
			return false;
		return HBO::CInternals::SetField(this, *def->Field(index), value);
	}

	bool	CBaseObject::SetFieldFromText(u32 index, const char *text)
	{
		// The value in the text syntax of the field's type.
		CConstMemoryStream	stream(text, text != nullptr ? Strings::Length(text) : 0);
		// The messages are dropped on return, so the caller learns of a parse failure only through
		// the result.
		CMessageStream		messages;
		return HBO::CSerializerText::SetFieldFromText(this, index, stream, messages);
	}

	// The value travels as an untyped pointer, so both fields must have the same type. SetField
	// checks the target index; sourceIndex is not checked.
	bool	CBaseObject::CopyFieldFrom(u32 index, const CBaseObject *source, u32 sourceIndex)
	{
		return SetField(index, source->FieldData(sourceIndex));
	}

	bool	CBaseObject::CopyFieldFromIfDifferent(u32 index, const CBaseObject *source, u32 sourceIndex)
	{
		// Equal values count as success without a write. The target index is used here before
		// SetField could refuse it, so it must be valid.
		if (GetFieldDefinition(index)->Equals(this, source->FieldData(sourceIndex)))
			return true;
		return CopyFieldFrom(index, source, sourceIndex);
	}

	bool	CBaseObject::ResetFieldToDefault(u32 index)
	{
		return GetFieldDefinition(index)->ApplyDefault(this);
	}

	void	CBaseObject::ResetAllFieldsToDefault()
	{
		const u32	count = FieldCount();
		for (u32 i = 0; i < count; ++i)
			ResetFieldToDefault(i);
	}

	void	CBaseObject::NotifyFieldModified(u32 index)
	{
		if ((m_Flags & Flag_NoNotify) != 0)
			return;
		GetFieldDefinition(index)->NotifyModifiedInPlace(this, nullptr);
	}

	void	CBaseObject::OnLinkedObjectModified(CBaseObject *target)
	{
		if ((m_Flags & Flag_Linked) != 0 && (m_Flags & Flag_NoNotify) == 0)
			_OnLinkedObjectModified(target);
	}

	void	CBaseObject::_OnLinkedObjectModified(CBaseObject *target)
	{
		// The target's referencer entry counts the slots of this object that
		// hold it. Once the single links are matched, a lone array field left
		// with slots to account for holds it: it is not scanned (a graph's list
		// of 10k nodes would otherwise be walked for every change of a node).
		const CReferencerList	&referencers = target->Referencers();
		const u32	entry = referencers.Find(this);
		// Example: a count of 3 with one matching single link leaves 2, so a lone array must hold
		// the target. With two arrays, or nothing left unmatched, the arrays are scanned.
		u32			unmatched = entry != kInvalidIndex ? referencers[entry].m_Count : 0;
		u32			arrays = 0;
		HBO::ForEachLinkField(this, [&](const HBO::CFieldDefinition &, void *value, bool isArray)
		{
			if (isArray)
				++arrays;
			else if (static_cast<const HBO::PLinkValue*>(value)->Get() == target && unmatched != 0)
				--unmatched;
		});
		const bool	loneArrayHolds = arrays == 1 && unmatched != 0;
		// Once per link field that holds the target, however many slots do.
		HBO::ForEachLinkField(this, [&](const HBO::CFieldDefinition &field, void *value, bool isArray)
		{
			// Tested for each field, because a notification sent for an earlier field may have set
			// the flag.
			if ((m_Flags & Flag_NoNotify) != 0)
				return;
			bool	holds = false;
			if (isArray)
			{
				holds = loneArrayHolds;
				if (!holds)
				{
					for (const HBO::PLinkValue &v : *static_cast<const HBO::TFieldArray<HBO::PLinkValue>*>(value))
						holds |= v.Get() == target;
				}
			}
			else
				holds = static_cast<const HBO::PLinkValue*>(value)->Get() == target;
			if (holds)
				field.NotifyModifiedInPlace(this, nullptr);
		});
	}

	// Tells the referencers that this object changed. If the snapshot cannot be allocated, none of
	// them is told.
	void	CBaseObject::NotifyReferencers()
	{
		if ((m_Flags & Flag_NoNotify) != 0)
			return;
		// Snapshot of the referencers: their lists may change while they are told.
		// A few live on the stack; a long list goes to the heap.
		constexpr u32	kInline = 256;
		CBaseObject		*inlineSnapshot[kInline];
		const u32		n = m_Referencers.Count();
		CBaseObject		**snapshot = inlineSnapshot;
		if (n > kInline)
		{
			snapshot = static_cast<CBaseObject**>(Mem::_RawAlloc(u64(n) * sizeof(CBaseObject*)));
			if (snapshot == nullptr)
				return;
		}
		for (u32 i = 0; i < n; ++i)
		{
			snapshot[i] = m_Referencers[i].m_Referencer.Get();
			// The extra reference keeps a referencer alive even if an earlier one's reaction drops
			// it from the list.
			snapshot[i]->_AddRef();
		}
		for (u32 i = 0; i < n; ++i)
		{
			CBaseObject	*r = snapshot[i];
			if ((r->m_Flags & Flag_Visiting) != 0)
				continue;	// being told further up the call stack
			// With A and B linking each other, B's reaction to A may notify A, whose reaction
			// notifies B again; the set bit ends the loop there.
			r->m_Flags |= Flag_Visiting;
			// A referencer that let go of this object since the snapshot is harmless here: no link
			// field matches, so nothing is notified.
			if ((r->m_Flags & Flag_Linked) != 0 && (r->m_Flags & Flag_NoNotify) == 0)
				r->_OnLinkedObjectModified(this);
			r->m_Flags &= u16(~Flag_Visiting);
		}
		// These may be last references and destroy objects, so from here on only locals are used.
		for (u32 i = 0; i < n; ++i)
			snapshot[i]->_RemoveRef();
		if (snapshot != inlineSnapshot)
			Mem::_RawFree(snapshot);
	}

	bool	CBaseObject::IsCallbackDeferred() const
	{
		return m_Context != nullptr && m_Context->InDeferredCallsScope();
	}

	bool	CBaseObject::RunOrDeferCallback(const HBO::SDelegate &delegate)
	{
		// Without a context the delegate is neither run nor queued, and the caller gets false.
		if (m_Context == nullptr)
			return false;
		return m_Context->RunOrDeferCallback(this, delegate);
	}

	namespace HBO
	{
		// Exact match by linear search; the first of several equal names wins. Unnamed fields are
		// skipped, and an empty name finds nothing.
		u32		FindNameIndex(CStringView name, TMemoryView<CFieldDefinition* const> fields)
		{
			if (name.Empty() || fields.Count() == 0)
				return kInvalidIndex;
			for (u32 i = 0; i < fields.Count(); ++i)
			{
				const char	*n = fields[i]->Name();
				if (n != nullptr && CStringView(n) == name)
					return i;
			}
			return kInvalidIndex;
		}

		CBaseObject	*SafeCast(CBaseObject *object, const CHandler *handler)
		{
			return object != nullptr && IsKindOf(handler, object) ? object : nullptr;
		}

		SModuleState	&ModuleState()
		{
			// Constructed on the first call, so it can be used during static initialization of
			// other units.
			static SModuleState	s_State;
			return s_State;
		}

		u32		LogClass() { return ModuleState().m_LogClass; }

		CLiveObjectCounter	g_LiveObjects;

		// Destructors add 0xFFFFFFFF, so the total is right modulo 2^32: 5 + 0xFFFFFFFF wraps to
		// 4.
		u32		CInternals::LiveObjectCount() { return g_LiveObjects.Sum(); }

		void	CInternals::_ResetCounters()
		{
			g_LiveObjects.Reset();
			// Relaxed order makes the store itself atomic but does not order it against other
			// memory accesses.
			__atomic_store_n(&ModuleState().m_RegisteredFiles, 0u, __ATOMIC_RELAXED);
		}
	}
}
