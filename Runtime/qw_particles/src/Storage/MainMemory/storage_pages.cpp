// Raw pages and pages: fields over one block, copy-on-write, particle moves
// and the stream views of a page range.
#include "ps_storage.h"
#include "ps_page_pool.h"

#include "kr_assert.h"
#include "kr_mem.h"
#include "kr_profiler_scope.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// Keeps a page's particle streams as separate fields inside one raw block, each region
		// rounded up to 16 bytes, and takes that block from the global pool or straight from the
		// allocator. Before a write, PrepareForWriting replaces a block the render side has locked
		// with a copy and moves the field pointers over; the direct writers and particle moves
		// merely assert that this was done. Fields of stride 0 point to one shared value outside
		// the block, so copies and moves skip them. Particle counts go through _SetCount, which
		// keeps the page and its fields in step.
		inline u64	Align16(u64 bytes) { return (bytes + 15) & ~u64(15); }

		// Element sizes that particle moves handle; other fields stay as they are.
		inline bool	IsMovableStride(u32 stride)
		{
			switch (stride)
			{
			case 1: case 2: case 3: case 4: case 6: case 8: case 12: case 16:
				return true;
			default:
				return false;
			}
		}

		// The temporary holds 16 bytes, so callers must first check the stride with
		// IsMovableStride, whose largest size is 16.
		inline void	SwapElements(u8 *a, u8 *b, u32 stride)
		{
			u8	tmp[16];
			memcpy(tmp, a, stride);
			memcpy(a, b, stride);
			memcpy(b, tmp, stride);
		}
	}

	//----------------------------------------------------------------------------
	// Raw pages

	TRefPtr<CParticleRawPage_MainMemory>	CParticleRawPage_MainMemory::Create(u64 size)
	{
		// Block sizes are kept as u32, hence the upper limit.
		if (size == 0 || size > 0xFFFFFFFFull)
			return nullptr;
		CParticleRawPagePool	*pool = CParticleRawPagePool::Global();
		// Blocks too large for the pool are allocated directly. A pool that fails to deliver gives
		// null; there is no second try without it.
		if (pool != nullptr && size <= CParticleRawPagePool::kMaxAllocSize)
			return CParticleRawPagePool::AcquireRawPage(pool, u32(size));
		return CreateUnpooled(u32(size));
	}

	// Draws on the source's own pool instead of the current global one, so the copy is freed the
	// same way as the original.
	TRefPtr<CParticleRawPage_MainMemory>	CParticleRawPage_MainMemory::CreateLike(const CParticleRawPage_MainMemory &like)
	{
		if (like.m_Pool != nullptr)
			return CParticleRawPagePool::AcquireRawPage(like.m_Pool, like.m_Size);
		return CreateUnpooled(like.m_Size);
	}

	// Same alignment and tag as a pooled block; the null pool is what later tells ReleaseBlock to
	// free it directly.
	TRefPtr<CParticleRawPage_MainMemory>	CParticleRawPage_MainMemory::CreateUnpooled(u32 size)
	{
		void	*block = Mem::_RawAlloc(size, 128, Mem::Alloc_WorkBuffer);
		if (block == nullptr)
			return nullptr;
		TRefPtr<CParticleRawPage_MainMemory>	raw = Mem::New<CParticleRawPage_MainMemory>(block, size, nullptr);
		if (raw == nullptr)
			Mem::_RawFree(block, Mem::Alloc_WorkBuffer);
		return raw;
	}

	// Clearing the members makes a second call do nothing. The size has to be intact until the
	// pool has used it to find the bucket.
	void	CParticleRawPage_MainMemory::ReleaseBlock()
	{
		if (m_Data != nullptr)
		{
			if (m_Pool != nullptr)
				m_Pool->Release(m_Data, m_Size);
			else
				Mem::_RawFree(m_Data, Mem::Alloc_WorkBuffer);
		}
		m_Data = nullptr;
		m_Size = 0;
		m_Pool = nullptr;
	}

	//----------------------------------------------------------------------------
	// Construction

	CParticlePage::CParticlePage(CParticleStream_MainMemory *stream, u32 capacity)
	:	m_Capacity(capacity)
	,	m_Stream(stream)
	{
	}

	// A constructor cannot report failure, so an oversized layout or a failed allocation leaves
	// the page without fields or block. With strides 12 and 4 and a capacity of 10, the regions
	// take 128 and 48 bytes, 176 in total, and start at offsets 0 and 128.
	CParticlePage::CParticlePage(TMemoryView<const u32> elementSizes, u32 capacity, TMemoryView<const CStringId> names)
	:	m_Capacity(capacity)
	,	m_Stream(nullptr)
	{
		u64	bytes = 0;
		for (u32 i = 0; i < elementSizes.Count(); ++i)
			bytes += Align16(u64(elementSizes[i]) * capacity);
		if (bytes > 0xFFFFFFFFull || !m_Fields.Reserve(elementSizes.Count()))
			return;
		PParticleRawPage_MainMemory	raw;
		if (bytes != 0)
		{
			raw = CParticleRawPage_MainMemory::Create(bytes);
			if (raw == nullptr)
				return;
			memset(raw->Data(), 0, bytes);
		}
		u64	offset = 0;
		for (u32 i = 0; i < elementSizes.Count(); ++i)
		{
			SParticleStreamField	field;
			field.m_Stride = elementSizes[i];
			field.m_NameId = i < names.Count() ? names[i] : CStringId();
			field.m_Data = field.m_Stride != 0 ? raw->Data() + offset : nullptr;
			offset += Align16(u64(field.m_Stride) * capacity);
			m_Fields.PushBack(field);
		}
		m_RawPage = raw;
	}

	CParticlePage::~CParticlePage() = default;

	// Lays the fields over a block the caller has sized with PageByteSize; the size is not checked
	// here. Returns false before touching the block pointer if the field list cannot be reserved.
	bool	CParticlePage::_Build(PParticleRawPage_MainMemory rawPage, const SParticleStreamDef &streams, TMemoryView<const S64Bytes> values,
								  TStridedMemoryView<const CGuid> valueIds)
	{
		if (!m_Fields.Reserve(streams.m_Streams.Count()))
			return false;
		u64	offset = 0;
		for (u32 i = 0; i < streams.m_Streams.Count(); ++i)
		{
			const SParticleStreamDef::SStream	&entry = streams.m_Streams[i];
			SParticleStreamField	field;
			field.m_Stride = entry.m_StorageSize;
			field.m_Type = entry.m_Type;
			field.m_NameId = entry.m_NameId;
			if (entry.m_StorageSize != 0)
			{
				field.m_Data = rawPage != nullptr ? rawPage->Data() + offset : nullptr;
				offset += Align16(u64(entry.m_StorageSize) * m_Capacity);
			}
			else
			{
				// A stream without storage reads one value for the whole page. The field points
				// into the caller's array, which must therefore outlive the page; a missing slot
				// gives a null field.
				const u32	slot = i < valueIds.Count() ? u32(valueIds[i]) : kInvalidIndex;
				field.m_Data = slot < values.Count() ? const_cast<S64Bytes*>(&values[slot]) : nullptr;
			}
			m_Fields.PushBack(field);
		}
		m_RawPage = rawPage;
		return true;
	}

	// Must round the same way as _Build, or the last fields would run past the block. Streams
	// without storage add nothing.
	u64	CParticlePage::PageByteSize(const SParticleStreamDef &streams, u32 capacity)
	{
		u64	bytes = 0;
		for (const SParticleStreamDef::SStream &entry : streams.m_Streams)
			bytes += Align16(u64(entry.m_StorageSize) * capacity);
		return bytes;
	}

	// Pages built from bare element sizes have no stream behind them and answer null.
	const SParticleStreamDef	*CParticlePage::StreamDef() const
	{
		return m_Stream != nullptr ? m_Stream->StreamDef() : nullptr;
	}

	void	CParticlePage::_SetCount(u32 count)
	{
		__atomic_store_n(&m_ParticleCount, count, __ATOMIC_RELEASE);
		// Readers copy fields without a lock while another thread allocates in
		// the page: the counts change atomically.
		for (SParticleStreamField &field : m_Fields)
			__atomic_store_n(&field.m_Count, count, __ATOMIC_RELAXED);
	}

	//----------------------------------------------------------------------------
	// Fields

	SParticleStreamField	CParticlePage::StreamField(u32 stream) const
	{
		if (stream >= m_Fields.Count())
			return SParticleStreamField();
		SParticleStreamField	field = m_Fields[stream];
		// The count is read again atomically because _SetCount may be changing it on another
		// thread.
		field.m_Count = __atomic_load_n(&m_Fields[stream].m_Count, __ATOMIC_RELAXED);
		return field;
	}

	u32	CParticlePage::StreamId(CStringId name) const
	{
		// Fields built without a name carry the empty id, so looking it up would otherwise match
		// one of them.
		if (name == CStringId())
			return kInvalidIndex;
		for (u32 i = 0; i < m_Fields.Count(); ++i)
		{
			if (m_Fields[i].m_NameId == name)
				return i;
		}
		return kInvalidIndex;
	}

	// Gives -1 for a field with no region in the block, such as a shared value. Offsets survive
	// PrepareForWriting, which copies regions to the same places.
	s64	CParticlePage::StreamOffset(u32 stream) const
	{
		if (stream >= m_Fields.Count() || m_RawPage == nullptr || m_Fields[stream].m_Stride == 0 || m_Fields[stream].m_Data == nullptr)
			return -1;
		return static_cast<const u8*>(m_Fields[stream].m_Data) - m_RawPage->Data();
	}

	TStridedMemoryView<const u8>	CParticlePage::_StreamForReading(const CParticlePageView &range, u32 stream, u32 minStride)
	{
		const CParticlePage	*page = range.m_Page;
		// The range is held against the capacity, not the particle count. The 64-bit sum keeps a
		// first index near the 32-bit limit from wrapping to a small number.
		if (page == nullptr || stream == kInvalidIndex || range.m_Count == 0 || u64(range.m_FirstIndex) + range.m_Count > page->m_Capacity)
			return TStridedMemoryView<const u8>();
		const SParticleStreamField	field = page->StreamField(stream);
		// Stride 0 is let through: the view then repeats the one shared value. Other strides must
		// be wide enough for the type the caller reads.
		if (field.m_Data == nullptr || (field.m_Stride != 0 && field.m_Stride < minStride) || field.m_Count == 0)
			return TStridedMemoryView<const u8>();
		return TStridedMemoryView<const u8>(static_cast<const u8*>(field.m_Data) + u64(field.m_Stride) * range.m_FirstIndex, range.m_Count, field.m_Stride);
	}

	TStridedMemoryView<u8>	CParticlePageView::StreamForWriting(u32 streamId) const
	{
		// PrepareForWriting comes last, so a bad range does not cost a block copy. The field has
		// to be fetched after it, as the call may have moved the data; views taken earlier still
		// point to the old block.
		if (m_Page == nullptr || streamId == kInvalidIndex || m_Count == 0 || streamId >= m_Page->StreamCount() ||
			u64(m_FirstIndex) + m_Count > m_Page->Capacity() || !m_Page->PrepareForWriting())
			return TStridedMemoryView<u8>();
		const SParticleStreamField	field = m_Page->RawStreamForWriting(streamId);
		if (field.m_Data == nullptr)
			return TStridedMemoryView<u8>();
		return TStridedMemoryView<u8>(static_cast<u8*>(field.m_Data) + u64(field.m_Stride) * m_FirstIndex, m_Count, field.m_Stride);
	}

	//----------------------------------------------------------------------------
	// Writing

	bool	CParticlePage::ReadyToWrite() const
	{
		return m_RawPage == nullptr || m_RawPage->RenderLockCount() == 0;
	}

	// Copy-on-write: does nothing unless the render side holds a lock on the block. On failure the
	// page keeps its old block and must not be written.
	bool	CParticlePage::PrepareForWriting()
	{
		if (m_RawPage == nullptr || m_RawPage->Data() == nullptr || m_RawPage->RenderLockCount() == 0)
			return true;
		QW_PROFILE_SCOPE("PrepareForWriting");
		PParticleRawPage_MainMemory	fresh = CParticleRawPage_MainMemory::CreateLike(*m_RawPage);
		if (fresh == nullptr)
			return false;
		const u8	*oldData = m_RawPage->Data();
		u8			*newData = fresh->Data();
		const u32	count = Count();
		// Elements past the count are left uninitialised in the new block. The rounding, 120 to
		// 128 bytes for ten elements of 12, stays inside the region because regions are rounded
		// too.
		if (count + 4 < m_Capacity)
		{
			// Only the used part of each region.
			for (SParticleStreamField &field : m_Fields)
			{
				if (field.m_Stride == 0 || field.m_Data == nullptr)
					continue;
				// The offset is taken from the old pointer, so it must be computed before the
				// field is redirected.
				const u64	offset = static_cast<const u8*>(field.m_Data) - oldData;
				memcpy(newData + offset, field.m_Data, Align16(u64(field.m_Stride) * count));
				field.m_Data = newData + offset;
			}
		}
		else
		{
			memcpy(newData, oldData, m_RawPage->Size());
			for (SParticleStreamField &field : m_Fields)
			{
				if (field.m_Stride != 0 && field.m_Data != nullptr)
					field.m_Data = newData + (static_cast<const u8*>(field.m_Data) - oldData);
			}
		}
		// The render side keeps its own reference on the old block.
		m_RawPage = fresh;
		return true;
	}

	// Returns the index of the first new particle: with 90 of 100 used, asking for 10 gives 90.
	// The new elements are not initialised. A request beyond the capacity changes nothing and
	// gives kInvalidIndex.
	u32	CParticlePage::AllocateParticles(u32 count)
	{
		const u32	first = Count();
		const u64	neededCount = u64(first) + count;
		QW_RELEASE_ASSERT(neededCount <= m_Capacity);
		if (neededCount > m_Capacity)
			return kInvalidIndex;
		_SetCount(u32(neededCount));
		return first;
	}

	// Can only shrink the page; a count at or above the current one is ignored. The data of
	// dropped particles is not cleared.
	void	CParticlePage::TrashFrom(u32 count)
	{
		QW_RELEASE_ASSERT(ReadyToWrite());
		if (count < Count())
			_SetCount(count);
	}

	// Elements i and j of every field a particle move handles.
	template<typename F>
	static void	ForMovableElements(TArray<SParticleStreamField> &fields, u32 i, u32 j, F move)
	{
		for (SParticleStreamField &field : fields)
		{
			if (field.m_Data != nullptr && IsMovableStride(field.m_Stride))
			{
				u8	*data = static_cast<u8*>(field.m_Data);
				move(data + u64(i) * field.m_Stride, data + u64(j) * field.m_Stride, field.m_Stride);
			}
		}
	}

	// Indices are not checked, and fields with strides outside the movable set keep their order.
	void	CParticlePage::Swap(u32 i, u32 j)
	{
		QW_RELEASE_ASSERT(ReadyToWrite());
		if (i != j)
			ForMovableElements(m_Fields, i, j, &SwapElements);
	}

	// Copies particle j over particle i without changing the count. To drop particle 3 of 10, call
	// Trash(3, 9) and then TrashFrom(9).
	void	CParticlePage::Trash(u32 i, u32 j)
	{
		QW_RELEASE_ASSERT(ReadyToWrite());
		if (i != j)
			ForMovableElements(m_Fields, i, j, [](u8 *to, const u8 *from, u32 stride) { memcpy(to, from, stride); });
	}

	// Fields are paired by position, not by name; a pair with different strides or missing data is
	// skipped.
	void	CParticlePage::Swap(CParticlePage &pageA, u32 a, CParticlePage &pageB, u32 b)
	{
		QW_RELEASE_ASSERT(pageA.ReadyToWrite());
		QW_RELEASE_ASSERT(pageB.ReadyToWrite());
		const u32	streams = pageA.m_Fields.Count() < pageB.m_Fields.Count() ? pageA.m_Fields.Count() : pageB.m_Fields.Count();
		for (u32 s = 0; s < streams; ++s)
		{
			const SParticleStreamField	&fa = pageA.m_Fields[s];
			const SParticleStreamField	&fb = pageB.m_Fields[s];
			if (fa.m_Data == nullptr || fb.m_Data == nullptr || fa.m_Stride != fb.m_Stride || !IsMovableStride(fa.m_Stride))
				continue;
			SwapElements(static_cast<u8*>(fa.m_Data) + u64(a) * fa.m_Stride, static_cast<u8*>(fb.m_Data) + u64(b) * fa.m_Stride, fa.m_Stride);
		}
	}

	TMemoryView<SParticleStreamField>	CParticlePage::StreamsForWriting()
	{
		QW_RELEASE_ASSERT(ReadyToWrite());
		return m_Fields.View();
	}

	// Does not make the block writable itself: callers run PrepareForWriting first, as
	// StreamForWriting does.
	SParticleStreamField	CParticlePage::RawStreamForWriting(u32 stream) const
	{
		QW_RELEASE_ASSERT(ReadyToWrite());
		return StreamField(stream);
	}

	TStridedMemoryView<u32>	CParticlePage::StreamU32ForWriting(u32 stream) const
	{
		QW_RELEASE_ASSERT(ReadyToWrite());
		const SParticleStreamField	field = StreamField(stream);
		// Strides of 1 to 3 would make neighbouring u32 values overlap. Stride 0 passes and views
		// the shared value.
		if (field.m_Data == nullptr || (field.m_Stride >= 1 && field.m_Stride <= 3) || field.m_Count == 0)
			return TStridedMemoryView<u32>();
		return TStridedMemoryView<u32>(static_cast<u32*>(field.m_Data), field.m_Count, field.m_Stride);
	}

	//----------------------------------------------------------------------------
	// Count and bounds

	void	CParticlePage::Clear()
	{
		// The block is kept for reuse. The bounds become an inverted box, minimum above maximum,
		// as a start for later widening.
		_SetCount(0);
		m_BoundsMin = CFloat4(kEmptyBound, kEmptyBound, kEmptyBound, 0.0f);
		m_BoundsMax = CFloat4(-kEmptyBound, -kEmptyBound, -kEmptyBound, 0.0f);
	}

	CAABB	CParticlePage::Bounds() const
	{
		return CAABB(m_BoundsMin.xyz(), m_BoundsMax.xyz());
	}

	void	CParticlePage::SetBounds(const CAABB &box)
	{
		m_BoundsMin = CFloat4(box.m_Min, 0.0f);
		m_BoundsMax = CFloat4(box.m_Max, 0.0f);
	}

	void	CParticlePage::ExtendBounds(const CAABB &box)
	{
		CAABB	bounds = Bounds();
		CParticleStorageBounds::Widen(bounds, box);
		SetBounds(bounds);
	}

	void	CParticlePage::MergeBounds(const CParticlePage &other)
	{
		ExtendBounds(other.Bounds());
	}

	//----------------------------------------------------------------------------
	// Moves between pages

	bool	CParticlePage::AppendParticlesFrom(const CParticlePage &source, u32 first, u32 count)
	{
		if (count == 0)
			return true;
		// Refusals are settled before the block is made writable, and that happens before the
		// count grows, so a copy-on-write covers just the particles already present.
		if (count > FreeCount() || u64(first) + count > source.m_Capacity || !PrepareForWriting())
			return false;
		const u32	k = AllocateParticles(count);
		if (k == kInvalidIndex)
			return false;
		_CopyFields(source, first, count, k);
		return true;
	}

	bool	CParticlePage::CopyParticlesFrom(const CParticlePage &source, u32 first, u32 count, u32 at)
	{
		if (count == 0)
			return true;
		// Overwrites existing particles, so the target range must lie within the current count,
		// which stays the same.
		if (u64(at) + count > Count() || u64(first) + count > source.m_Capacity || !PrepareForWriting())
			return false;
		_CopyFields(source, first, count, at);
		return true;
	}

	void	CParticlePage::_CopyFields(const CParticlePage &source, u32 first, u32 count, u32 k)
	{
		// Fields are matched by position. Those the source does not have are left as they are.
		const u32	streams = m_Fields.Count() < source.m_Fields.Count() ? m_Fields.Count() : source.m_Fields.Count();
		for (u32 i = 0; i < streams; ++i)
		{
			const SParticleStreamField	&to = m_Fields[i];
			const SParticleStreamField	&from = source.m_Fields[i];
			if (to.m_Stride == 0 || to.m_Data == nullptr)
				continue;
			u8	*dst = static_cast<u8*>(to.m_Data) + u64(k) * to.m_Stride;
			if (from.m_Data != nullptr && from.m_Stride == to.m_Stride)
				memcpy(dst, static_cast<const u8*>(from.m_Data) + u64(first) * from.m_Stride, u64(count) * to.m_Stride);
			else
				memset(dst, 0, u64(count) * to.m_Stride);		// a layout mismatch: nothing to read from
		}
	}

	bool	CParticlePage::AppendParticlesFrom(const CParticlePageView &range)
	{
		if (range.m_Page == nullptr)
			return range.m_Count == 0;
		// Holds a reference so that the source page stays alive during the copy.
		const PParticlePage	hold(range.m_Page);
		return AppendParticlesFrom(*hold, range.m_FirstIndex, range.m_Count);
	}

	// Moves what fits and returns the new total moved. With a range of 100, 60 moved and room for
	// 25, it returns 85, and a second page can take the last 15. An unchanged result means a full
	// page, a finished range or a failed copy.
	u32	CParticlePage::FillFromRange(const CParticlePageView &range, u32 moved)
	{
		if (range.m_Page == nullptr || moved >= range.m_Count)
			return moved;
		const u32	left = range.m_Count - moved;
		const u32	room = FreeCount();
		const u32	n = left < room ? left : room;
		if (n == 0 || !AppendParticlesFrom(*range.m_Page, range.m_FirstIndex + moved, n))
			return moved;
		return moved + n;
	}

	// Copies raw bytes, not field by field, so the particles make sense only if both pages share
	// layout and capacity. Bytes and count are clipped to what this page holds.
	bool	CParticlePage::CopyFrom(const CParticlePage &source)
	{
		if (!PrepareForWriting())
			return false;
		if (m_RawPage != nullptr && source.m_RawPage != nullptr)
		{
			const u32	bytes = m_RawPage->Size() < source.m_RawPage->Size() ? m_RawPage->Size() : source.m_RawPage->Size();
			memcpy(m_RawPage->Data(), source.m_RawPage->Data(), bytes);
		}
		_SetCount(source.Count() < m_Capacity ? source.Count() : m_Capacity);
		m_BoundsMin = source.m_BoundsMin;
		m_BoundsMax = source.m_BoundsMax;
		m_UserValue = source.m_UserValue;
		return true;
	}

	// Counts the block at its requested size, not at the larger size of its pool bucket.
	u32	CParticlePage::MemoryFootprint() const
	{
		u64	bytes = sizeof(*this) + u64(m_Fields.Capacity()) * sizeof(SParticleStreamField);
		if (m_RawPage != nullptr)
			bytes += sizeof(CParticleRawPage_MainMemory) + m_RawPage->Size();
		return u32(bytes);
	}
}
