// Page streams: binding and conversion, page sizes, allocation, removal,
// resizing and copies.
#include "ps_storage.h"
#include "ps_page_pool.h"
#include "storage_scratch.h"

#include "cp_value_types.h"
#include "kr_assert.h"
#include "kr_mem.h"
#include "kr_profiler_scope.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// Also the size of the index table in BindStreamDef; new streams past it are zeroed when
		// pages are converted.
		constexpr u32	kMatchedStreams = 256;		// streams matched by name on a rebinding
		// Marks a new stream without an old one. Real indices must stay below it, so at most 255
		// old streams (0 to 254) are matched.
		constexpr u8	kNoMatch = 0xFF;

		// The components of a value of `type` as 32-bit words, 0 when the
		// type's components are not 32 bits wide.
		u32	WordComponents(u32 type)
		{
			const Compiler::SBaseTypeDesc	&desc = Compiler::BaseTypeDesc(s32(type));
			// Three components in 12 bytes give 3; four components in 4 bytes give 0, because 4 is
			// not 16.
			return desc.m_Dimension != 0 && desc.m_Size == desc.m_Dimension * 4 ? desc.m_Dimension : 0;
		}

		// Converts one field of `count` particles from an old layout.
		void	ConvertField(const SParticleStreamField &to, const SParticleStreamField &from, u32 count)
		{
			u8			*dst = static_cast<u8*>(to.m_Data);
			const u8	*src = static_cast<const u8*>(from.m_Data);
			const u64	bytes = u64(count) * to.m_Stride;
			if (src == nullptr)
			{
				memset(dst, 0, bytes);
				return;
			}
			const bool	toFloat = Compiler::IsFloatType(s32(to.m_Type));
			const bool	fromFloat = Compiler::IsFloatType(s32(from.m_Type));
			// With equal strides and no change between float and non-float, the bytes are taken as
			// they are.
			if (from.m_Stride == to.m_Stride && toFloat == fromFloat)
			{
				memcpy(dst, src, bytes);
				return;
			}
			if (from.m_Stride == 0)
			{
				// A virtual stream becoming a real one keeps its value when the
				// type stays.
				if (from.m_Type == to.m_Type)
				{
					for (u32 i = 0; i < count; ++i)
						memcpy(dst + u64(i) * to.m_Stride, src, to.m_Stride);
				}
				else
					memset(dst, 0, bytes);
				return;
			}
			const u32	fromWords = WordComponents(from.m_Type);
			const u32	toWords = WordComponents(to.m_Type);
			const Compiler::SBaseTypeDesc	&fromDesc = Compiler::BaseTypeDesc(s32(from.m_Type));
			const Compiler::SBaseTypeDesc	&toDesc = Compiler::BaseTypeDesc(s32(to.m_Type));
			// The components the smaller type has, when both hold 32-bit words
			// that fit their strides.
			const u32	words = fromDesc.m_Size < toDesc.m_Size ? fromWords : toWords;
			// Zeroing comes first because the loop below writes only the shared components: going
			// from three floats to four, the fourth stays 0. When no conversion is possible, the
			// zeros are the result.
			if (fromDesc.m_Size < toDesc.m_Size || words == 0 || fromWords == 0 || toWords == 0 ||
				words * 4 > from.m_Stride || words * 4 > to.m_Stride)
				memset(dst, 0, bytes);
			if (words == 0 || fromWords == 0 || toWords == 0 || words * 4 > from.m_Stride || words * 4 > to.m_Stride)
				return;
			for (u32 i = 0; i < count; ++i)
			{
				const u8	*s = src + u64(i) * from.m_Stride;
				u8			*d = dst + u64(i) * to.m_Stride;
				for (u32 c = 0; c < words; ++c)
				{
					// Going through memcpy avoids reading the byte buffers through a pointer of
					// another type.
					u32	word;
					memcpy(&word, s + c * 4, 4);
					if (fromFloat && !toFloat)
					{
						// The lower bound is the next float below -2147483648, so that value
						// itself still converts, while 2147483648 is already one past the largest
						// s32.
						float	f;
						memcpy(&f, &word, 4);
						// Out of the integer range (NaN included) the conversion
						// has no value: 0 then.
						const s32	v = f > -2147483904.0f && f < 2147483648.0f ? s32(f) : 0;
						memcpy(&word, &v, 4);
					}
					else if (!fromFloat && toFloat)
					{
						s32	v;
						memcpy(&v, &word, 4);
						// Signedness comes from the old type: the word 0xFFFFFFFF becomes -1 when
						// signed and about 4294967296 when unsigned.
						const float	f = fromDesc.m_IsSigned != 0 ? float(v) : float(u32(v));
						memcpy(&word, &f, 4);
					}
					memcpy(d + c * 4, &word, 4);
				}
			}
		}

		const CStringId	&ParticleIdInSim()
		{
			static const CStringId	kId("_ParticleIdInSim");
			return kId;
		}
	}

	//----------------------------------------------------------------------------

	CParticleStream_MainMemory::CParticleStream_MainMemory(u32 pageSize)
	:	m_PageSize(pageSize != 0 ? pageSize : 1024)
	{
	}

	CParticleStream_MainMemory::~CParticleStream_MainMemory()
	{
		// The pages go before the layout they were built from.
		m_Pages.Clean();
		if (m_OwnedLayout != nullptr)
			Mem::Delete(m_OwnedLayout);
	}

	void	CParticleStream_MainMemory::UnlockPages() const
	{
		QW_PROFILE_SCOPE("CParticleStream_MainMemory::UnlockPages");
		m_PagesLock.Unlock();
	}

	void	CParticleStream_MainMemory::LockPagesToRender() const
	{
		QW_PROFILE_SCOPE("CParticleStream_MainMemory::LockPagesToRender");
		m_PagesLock.Lock();
	}

	// A linear search that takes no lock; the index holds only as long as the caller keeps the
	// page array from changing.
	u32	CParticleStream_MainMemory::IndexOfPage(const CParticlePage *page) const
	{
		for (u32 i = 0; i < m_Pages.Count(); ++i)
		{
			if (m_Pages[i].Get() == page)
				return i;
		}
		return kInvalidIndex;
	}

	//----------------------------------------------------------------------------
	// Binding

	bool	CParticleStream_MainMemory::_ClampPageSizeToAllocatorCapsIFN()
	{
		// Shrinks the page size until a page fits one allocation. True means the size was changed,
		// which makes BindStreamDef drop its pages.
		if (m_PageSizeInBytes <= kMaxAllocSize)
			return false;
		// Bytes a particle takes, from the definition (the stored page size
		// saturates at 32 bits).
		const u64	pageBytes = m_StreamDef != nullptr ? CParticlePage::PageByteSize(*m_StreamDef, m_PageSize) : m_PageSizeInBytes;
		const u64	perParticle = m_PageSize != 0 ? pageBytes / m_PageSize : 0;
		const u64	fit = perParticle != 0 ? kMaxAllocSize / perParticle : 0;
		u32			size = 1;
		// Rounds down to a power of two: room for 300 particles gives pages of 256. With no room
		// for even one, the size stays 1 and the assertion below decides.
		while (u64(size) * 2 <= fit)
			size *= 2;
		m_PageSize = size;
		const u64	bytes = m_StreamDef != nullptr ? CParticlePage::PageByteSize(*m_StreamDef, m_PageSize) : 0;
		m_PageSizeInBytes = bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(bytes);
		// A particle larger than a block: no page can be made.
		QW_RELEASE_ASSERT(m_PageSizeInBytes <= kMaxAllocSize);
		return true;
	}

	void	CParticleStream_MainMemory::BindStreamDef(const SParticleStreamDef *streams, TMemoryView<const S64Bytes> values,
													  TStridedMemoryView<const CGuid> valueIds, const SParticleImplementationCache *implementation)
	{
		(void)implementation;
		// Definitions are compared by address. SetPageLayout gets past this because its new layout
		// is allocated while the old one is still alive.
		if (streams == m_StreamDef)
			return;
		CCriticalSectionScope	lock(m_PagesLock);
		m_ConstantData = values;
		m_ConstantIds = valueIds;

		// New stream i takes the old stream of its name.
		const SParticleStreamDef	*oldStreams = m_StreamDef;
		u8	oldIndices[kMatchedStreams];
		memset(oldIndices, kNoMatch, sizeof(oldIndices));
		if (oldStreams != nullptr && streams != nullptr && !m_Pages.Empty())
		{
			const u32	newCount = streams->m_Streams.Count() < kMatchedStreams ? streams->m_Streams.Count() : kMatchedStreams;
			// One less than the table size, so that no stored index equals kNoMatch.
			const u32	oldCount = oldStreams->m_Streams.Count() < kMatchedStreams - 1 ? oldStreams->m_Streams.Count() : kMatchedStreams - 1;
			for (u32 i = 0; i < newCount; ++i)
			{
				for (u32 j = 0; j < oldCount; ++j)
				{
					if (oldStreams->m_Streams[j].m_NameId == streams->m_Streams[i].m_NameId)
					{
						oldIndices[i] = u8(j);
						break;
					}
				}
			}
		}

		const u64	bytes = streams != nullptr ? CParticlePage::PageByteSize(*streams, m_PageSize) : 0;
		// Saturating instead of truncating keeps a huge page from looking small to the clamp
		// check.
		m_PageSizeInBytes = bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(bytes);
		// Must be set before the clamp, which computes sizes from the member; the old definition
		// lives on in oldStreams for the conversion.
		m_StreamDef = streams;
		if (_ClampPageSizeToAllocatorCapsIFN() || streams == nullptr)
		{
			// The particles cannot be kept at another page size.
			m_Pages.Clean();
			m_PagesToResize = 0;
			__atomic_store_n(&m_ParticleCount, 0u, __ATOMIC_RELEASE);
			return;
		}
		// Counted anew, because pages that fail to convert take their particles with them.
		u32	total = 0;
		for (u32 i = 0; i < m_Pages.Count(); )
		{
			// RemovePage fills the hole with the last page, so the same index has to be looked at
			// again.
			if (m_Pages[i]->Count() == 0)
			{
				RemovePage(i);
				continue;
			}
			// A page that cannot be converted is removed: the same index next.
			if (!_ConvertPage(i, oldStreams, oldIndices))
				continue;
			total += m_Pages[i]->Count();
			++i;
		}
		__atomic_store_n(&m_ParticleCount, total, __ATOMIC_RELEASE);
	}

	bool	CParticleStream_MainMemory::_ConvertPage(u32 index, const SParticleStreamDef *oldStreams, const u8 *oldIndices)
	{
		// This reference keeps the old page alive until its fields are copied, even after the
		// array slot is overwritten.
		const PParticlePage	old = m_Pages[index];
		// Sized for the old page's own capacity rather than m_PageSize, so all its particles fit.
		// Pages of another capacity are left to ResizePages.
		const u64	bytes = CParticlePage::PageByteSize(*m_StreamDef, old->Capacity());
		// Not appended: the new page takes the old one's slot at the end, and page indices stay as
		// they were.
		PParticlePage	page = bytes <= kMaxAllocSize ? CreatePage(old->Capacity(), u32(bytes), false) : nullptr;
		if (page == nullptr)
		{
			RemovePage(index);
			return false;
		}
		const u32	count = old->Count();
		page->AllocateParticles(count);
		page->m_BoundsMin = old->m_BoundsMin;
		page->m_BoundsMax = old->m_BoundsMax;
		page->m_UserValue = old->m_UserValue;
		page->m_LODValue = old->m_LODValue;
		const TMemoryView<SParticleStreamField>	fields = page->StreamsForWriting();
		for (u32 i = 0; i < fields.Count(); ++i)
		{
			const SParticleStreamField	&to = fields[i];
			// A stride of 0 means one shared value instead of per-particle storage, so nothing is
			// copied, but the stream must name an entry of the constant data.
			if (to.m_Stride == 0)
			{
				const u32	cstId = i < m_ConstantIds.Count() ? u32(m_ConstantIds[i]) : kInvalidIndex;
				QW_RELEASE_ASSERT(CGuid(cstId).Valid() && cstId < m_ConstantData.Count());
				continue;
			}
			const u32	from = i < kMatchedStreams ? oldIndices[i] : kNoMatch;
			if (from == kNoMatch || oldStreams == nullptr || from >= old->StreamCount())
			{
				// A stream the old layout did not have starts at zero, as it does for newly
				// allocated particles.
				memset(to.m_Data, 0, u64(count) * to.m_Stride);
				continue;
			}
			ConvertField(to, old->StreamField(from), count);
		}
		m_Pages[index] = page;
		return true;
	}

	bool	CParticleStream_MainMemory::SetPageLayout(TMemoryView<const u32> elementSizes, TMemoryView<const CStringId> names, u32 pageCapacity)
	{
		if (pageCapacity == 0 || pageCapacity > 65536)
			return false;
		SParticleStreamDef	*layout = Mem::New<SParticleStreamDef>();
		if (layout == nullptr || !layout->m_Streams.Reserve(elementSizes.Count()))
		{
			Mem::Delete(layout);
			return false;
		}
		// Names may be fewer than sizes; the remaining streams get an empty name.
		for (u32 i = 0; i < elementSizes.Count(); ++i)
		{
			SParticleStreamDef::SStream	entry;
			entry.m_StorageSize = elementSizes[i];
			entry.m_NameId = i < names.Count() ? names[i] : CStringId();
			layout->m_Streams.PushBack(entry);
		}
		// The capacity is set before the binding, because BindStreamDef computes the page's byte
		// size from it.
		SetPageSize(pageCapacity);
		// The binding still reads the previous layout to match streams by name, so that layout may
		// be deleted only after this returns.
		BindStreamDef(layout, TMemoryView<const S64Bytes>(), TStridedMemoryView<const CGuid>());
		// The previous layout goes once the pages left it.
		if (m_OwnedLayout != nullptr)
			Mem::Delete(m_OwnedLayout);
		m_OwnedLayout = layout;
		return true;
	}

	// Changes the capacity of pages made from now on. Existing pages keep theirs and are only
	// counted here; ResizePages moves their particles over in steps.
	void	CParticleStream_MainMemory::SetPageSize(u32 pageSize)
	{
		QW_PROFILE_SCOPE("SetPageSize");
		if (pageSize == m_PageSize || pageSize == 0)
			return;
		CCriticalSectionScope	lock(m_PagesLock);
		m_PageSize = pageSize;
		if (m_StreamDef != nullptr)
		{
			const u64	bytes = CParticlePage::PageByteSize(*m_StreamDef, m_PageSize);
			m_PageSizeInBytes = bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : u32(bytes);
			_ClampPageSizeToAllocatorCapsIFN();
		}
		// Counted after the clamp, which may have lowered m_PageSize below the size asked for.
		u32	toResize = 0;
		for (const PParticlePage &page : m_Pages)
			toResize += page->Capacity() != m_PageSize ? 1 : 0;
		m_PagesToResize = toResize;
	}

	//----------------------------------------------------------------------------
	// Pages

	PParticlePage	CParticleStream_MainMemory::CreatePage(u32 capacity, u32 byteSize, bool append)
	{
		// Returns null on any failure and leaves the page array unchanged then. Appending does not
		// touch m_ParticleCount; callers adjust it themselves. They also hold the page lock when
		// appending.
		if (m_StreamDef == nullptr || byteSize == 0 || capacity == 0)
			return nullptr;
		PParticleRawPage_MainMemory	raw = byteSize <= kMaxAllocSize ? CParticleRawPage_MainMemory::Create(byteSize) : nullptr;
		if (raw == nullptr)
			return nullptr;
		PParticlePage	page = Mem::New<CParticlePage>(this, capacity);
		if (page == nullptr || !page->_Build(raw, *m_StreamDef, m_ConstantData, m_ConstantIds))
			return nullptr;
		if (append && m_Pages.PushBack(page) == kInvalidIndex)
			return nullptr;
		return page;
	}

	// Hands out one contiguous range from one page, possibly shorter than asked, so callers loop
	// until they have enough. An empty range means that no page could be used or made.
	void	CParticleStream_MainMemory::AllocateParticlesIFP(SParticleRange &out, u32 count, u32 minimum)
	{
		QW_PROFILE_SCOPE("AllocateParticlesIFP");
		out = SParticleRange();
		if (count == 0)
			return;
		// A minimum of 0, or one above the count, asks for the whole count in one page. With count
		// 100 and minimum 64, a page with 70 free slots is taken and gives 70.
		const u32	threshold = (minimum == 0 || minimum > count) ? count : minimum;
		CCriticalSectionScope	lock(m_PagesLock);
		CParticlePage	*page = nullptr;
		// First fit in page order; a page that cannot be prepared for writing is passed over.
		for (u32 i = 0; i < m_Pages.Count() && page == nullptr; ++i)
		{
			CParticlePage	*candidate = m_Pages[i].Get();
			if (candidate->FreeCount() >= threshold && candidate->PrepareForWriting())
				page = candidate;
		}
		if (page == nullptr)
		{
			const PParticlePage	fresh = CreatePage(true);
			if (fresh == nullptr)
				return;
			page = fresh.Get();
		}
		// A fresh page can also be too small: 3000 particles asked of an empty 1024 page give
		// 1024.
		const u32	n = count < page->FreeCount() ? count : page->FreeCount();
		if (n == 0)
			return;
		const u32	first = page->AllocateParticles(n);
		// New particles start at zero: a stream nobody writes reads 0.
		for (const SParticleStreamField &field : page->StreamsForWriting())
		{
			if (field.m_Stride != 0 && field.m_Data != nullptr)
				memset(static_cast<u8*>(field.m_Data) + u64(first) * field.m_Stride, 0, u64(n) * field.m_Stride);
		}
		// Atomic because the count is also read without the page lock, for instance by the
		// storage's IsEmpty.
		__atomic_add_fetch(&m_ParticleCount, n, __ATOMIC_ACQ_REL);
		out.m_Page = page;
		out.m_FirstIndex = first;
		out.m_Count = n;
	}

	void	CParticleStream_MainMemory::Clear()
	{
		CCriticalSectionScope	lock(m_PagesLock);
		// Each page is emptied before it is dropped, so a holder of another reference sees no
		// particles in it.
		for (const PParticlePage &page : m_Pages)
			page->Clear();
		m_Pages.Clear();
		__atomic_store_n(&m_ParticleCount, 0u, __ATOMIC_RELEASE);
		m_PagesToResize = 0;
	}

	void	CParticleStream_MainMemory::ReleasePages()
	{
		TArray<PParticlePage>	released;
		{
			CCriticalSectionScope	lock(m_PagesLock);
			// The pages are only moved out under the lock; releasing them happens after it, so
			// other threads do not wait for the frees.
			released = std::move(m_Pages);
			__atomic_store_n(&m_ParticleCount, 0u, __ATOMIC_RELEASE);
		}
		released.Clean();
		m_PagesToResize = 0;
	}

	// The last page takes the removed one's place, so page indices change. The particle count is
	// the caller's to correct.
	void	CParticleStream_MainMemory::RemovePage(u32 index)
	{
		if (index < m_Pages.Count())
			m_Pages.RemoveUnordered(index);
	}

	// Drops empty pages and, when remap is not empty, writes for each old page index the new one,
	// or kInvalidIndex for a page that went. RemapParticleIds takes such a map to follow the
	// moves.
	void	CParticleStream_MainMemory::RemoveEmptyPages(TMemoryView<u32> remap)
	{
		TStorageScratch<u32, 256>	positions;		// the old index of the page at each position
		const bool	mapping = !remap.Empty();
		{
			CCriticalSectionScope	lock(m_PagesLock);
			const u32	pageCount = m_Pages.Count();
			if (mapping && !positions.Init(pageCount))
			{
				// Without room to track the moves, nothing moves.
				for (u32 i = 0; i < remap.Count(); ++i)
					remap[i] = i < pageCount ? i : kInvalidIndex;
				return;
			}
			for (u32 i = 0; mapping && i < pageCount; ++i)
				positions[i] = i;
			for (u32 i = 0; i < m_Pages.Count(); )
			{
				if (m_Pages[i]->Count() != 0)
				{
					++i;
					continue;
				}
				const u32	last = m_Pages.Count() - 1;
				// Mirrors the move RemovePage makes. With pages 0 to 3 and only page 1 empty, page
				// 3 moves to position 1, and remap becomes 0, invalid, 2, 1.
				if (mapping)
					positions[i] = positions[last];
				RemovePage(i);
			}
			if (mapping)
			{
				for (u32 i = 0; i < remap.Count(); ++i)
					remap[i] = kInvalidIndex;
				for (u32 p = 0; p < m_Pages.Count(); ++p)
				{
					if (positions[p] < remap.Count())
						remap[positions[p]] = p;
				}
			}
		}
	}

	// An ID holds a page index above its low 15 bits and a slot within them. Only the page part is
	// rewritten, so slots must not have changed since the map was made.
	void	CParticleStream_MainMemory::RemapParticleIds(TMemoryView<const u32> remap)
	{
		const u32	stream = StreamIndexFromName(ParticleIdInSim());
		// A single page has nowhere to move.
		if (stream == kInvalidIndex || remap.Count() <= 1)
			return;
		bool	moved = false;
		// Removed pages alone do not count: if every remaining page kept its index, the IDs are
		// still right and no page is touched.
		for (u32 i = 0; i < remap.Count() && !moved; ++i)
			moved = remap[i] != kInvalidIndex && remap[i] != i;
		if (!moved)
			return;
		CCriticalSectionScope	lock(m_PagesLock);
		for (const PParticlePage &page : m_Pages)
		{
			if (page->Count() == 0 || stream >= page->StreamCount() || page->ElementSize(stream) != 4 || !page->PrepareForWriting())
				continue;
			u32	*ids = reinterpret_cast<u32*>(page->StreamData(stream));
			for (u32 i = 0; i < page->Count(); ++i)
			{
				const u32	source = ids[i] >> 15;
				// With remap[3] = 1, ID 98309 (page 3, slot 5) becomes 32773 (page 1, slot 5). A
				// page index beyond the map is left alone.
				if (source < remap.Count())
					ids[i] = (remap[source] << 15) | (ids[i] & 32767u);
			}
		}
	}

	void	CParticleStream_MainMemory::CountPagesToResize()
	{
		u32	toResize = 0;
		for (const PParticlePage &page : m_Pages)
			toResize += page->Count() != 0 && page->Capacity() != m_PageSize ? 1 : 0;
		m_PagesToResize = toResize;
	}

	// Moves the particles of up to count pages into pages of the current size, so a size change
	// can be spread over several calls.
	void	CParticleStream_MainMemory::ResizePages(u32 count)
	{
		CCriticalSectionScope	lock(m_PagesLock);
		if (count == 0 || m_PagesToResize == 0)
			return;
		u64	added = 0, removed = 0;
		u32	converted = 0;
		while (m_PagesToResize != 0 && converted < count)
		{
			// The next page of an old capacity from the cursor, wrapping.
			const u32	pageCount = m_Pages.Count();
			u32			source = kInvalidIndex;
			// Starting at the cursor continues where the last call stopped. Without pages the loop
			// does not run, so the modulo never divides by zero.
			for (u32 k = 0; k < pageCount && source == kInvalidIndex; ++k)
			{
				const u32	i = (m_ResizeCursor + k) % pageCount;
				if (m_Pages[i]->Capacity() != m_PageSize)
					source = i;
			}
			if (source == kInvalidIndex)
			{
				m_PagesToResize = 0;
				break;
			}
			// Keeps the page alive as the source of the copy after it leaves the array.
			const PParticlePage	old = m_Pages[source];
			m_Pages.Remove(source);
			m_ResizeCursor = source;
			--m_PagesToResize;
			const u32	n = old->Count();
			// Empty pages are simply dropped and do not use up the count.
			if (n == 0)
				continue;
			removed += n;
			const CParticlePageView	range(old.Get(), 0, n);
			u32	moved = 0;
			while (moved < n)
			{
				CParticlePage	*destination = nullptr;
				// Searched from the back, where pages created by this loop were appended.
				for (u32 i = m_Pages.Count(); i-- > 0 && destination == nullptr; )
				{
					// At least 64 free slots are required, which keeps a page from being scattered
					// over many nearly full ones.
					if (m_Pages[i]->Capacity() == m_PageSize && m_Pages[i]->FreeCount() > 63)
						destination = m_Pages[i].Get();
				}
				PParticlePage	fresh;
				if (destination == nullptr)
				{
					fresh = CreatePage(true);
					destination = fresh.Get();
				}
				const u32	before = moved;
				// FillFromRange returns the new total moved. No progress ends the loop, and
				// particles not moved by then are lost with the old page.
				if (destination == nullptr || (moved = destination->FillFromRange(range, moved)) == before)
					break;
				destination->MergeBounds(*old);
			}
			added += moved;
			++converted;
		}
		// The difference may be negative and relies on unsigned wrap: 60 added and 100 removed
		// give 4294967256, and adding that lowers the count by 40.
		__atomic_add_fetch(&m_ParticleCount, u32(added - removed), __ATOMIC_ACQ_REL);
	}

	void	CParticleStream_MainMemory::DeepCopy(const CParticleStream_MainMemory &source)
	{
		QW_PROFILE_SCOPE("DeepCopy");
		if (&source == this)
			return;
		// Only this stream's lock is taken; the caller must keep the source from changing
		// meanwhile.
		CCriticalSectionScope	lock(m_PagesLock);
		m_Pages.Clean();
		// The definition and constants are shared, not copied, and ownership of the layout stays
		// with the source, so they must outlive their use here.
		m_StreamDef = source.m_StreamDef;
		m_ConstantData = source.m_ConstantData;
		m_ConstantIds = source.m_ConstantIds;
		m_PageSize = source.m_PageSize;
		m_PageSizeInBytes = source.m_PageSizeInBytes;
		m_PagesToResize = source.m_PagesToResize;
		u32	total = 0;
		for (const PParticlePage &page : source.m_Pages)
		{
			if (page->Count() == 0)
				continue;
			// Copies keep the capacity and byte size of their source page, even where those differ
			// from the current page size.
			const u32		bytes = page->RawPage() != nullptr ? page->RawPage()->Size() : 0;
			const PParticlePage	copy = CreatePage(page->Capacity(), bytes, true);
			// The first failure ends the copy: the half-made page is taken off again, and the
			// pages copied before it stay and are counted.
			if (copy == nullptr || !copy->CopyFrom(*page))
			{
				if (copy != nullptr)
					m_Pages.PopBack();
				break;
			}
			total += copy->Count();
		}
		__atomic_store_n(&m_ParticleCount, total, __ATOMIC_RELEASE);
	}

	void	CParticleStream_MainMemory::SwapContents(CParticleStream_MainMemory &other)
	{
		if (&other == this)
			return;
		CCriticalSectionScope	lock(m_PagesLock);
		std::swap(m_PageSize, other.m_PageSize);
		std::swap(m_PageSizeInBytes, other.m_PageSizeInBytes);
		std::swap(m_StreamDef, other.m_StreamDef);
		std::swap(m_ConstantData, other.m_ConstantData);
		std::swap(m_ConstantIds, other.m_ConstantIds);
		const u32	count = ParticleCount();
		__atomic_store_n(&m_ParticleCount, other.ParticleCount(), __ATOMIC_RELEASE);
		__atomic_store_n(&other.m_ParticleCount, count, __ATOMIC_RELEASE);
		std::swap(m_Pages, other.m_Pages);
		std::swap(m_PagesToResize, other.m_PagesToResize);
		// Ownership has to follow the definition, or each stream would delete the layout the other
		// one uses.
		std::swap(m_OwnedLayout, other.m_OwnedLayout);
		// Pages point back to their stream, so both sets must be redirected after the exchange.
		for (const PParticlePage &page : m_Pages)
			page->_SetStream(this);
		for (const PParticlePage &page : other.m_Pages)
			page->_SetStream(&other);
	}

	// Takes no lock and leaves m_ParticleCount as it was; the caller answers for both. The
	// previous pages are handed back in the argument.
	void	CParticleStream_MainMemory::_SwapPages(TArray<PParticlePage> &pages)
	{
		std::swap(m_Pages, pages);
		for (const PParticlePage &page : m_Pages)
			page->_SetStream(this);
		CountPagesToResize();
	}

	u32	CParticleStream_MainMemory::CountParticlesInPages() const
	{
		u32	total = 0;
		for (const PParticlePage &page : m_Pages)
			total += page->Count();
		return total;
	}

	// Compares the running count with a sum over the pages, so it holds only while no other thread
	// allocates or removes particles.
	void	CParticleStream_MainMemory::_DEBUG_CheckParticleCountConsistency() const
	{
		const u32	realPCount = CountParticlesInPages();
		QW_RELEASE_ASSERT(realPCount == ParticleCount());
		(void)realPCount;
	}

	u32	CParticleStream_MainMemory::StreamIndexFromName(CStringId name) const
	{
		// An empty name is refused here, so it cannot match a stream that was bound without one.
		if (m_StreamDef == nullptr || name == CStringId())
			return kInvalidIndex;
		return m_StreamDef->FindStream(name);
	}

	void	CParticleStream_MainMemory::MemoryFootprint(SMemoryFootprint &out) const
	{
		// Cleared first, so the result covers this stream's pages alone and nothing the caller had
		// gathered before.
		out.Clear();
		CCriticalSectionScope	lock(m_PagesLock);
		for (const PParticlePage &page : m_Pages)
			out.m_Counters[7] += page->MemoryFootprint();
	}
}
