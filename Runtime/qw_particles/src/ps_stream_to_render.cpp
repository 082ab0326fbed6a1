// The stream-to-render hand-over: the pooled views of the container, their
// set-up over a stream's pages, enabled counts, culling and release.
#include "ps_stream_to_render.h"

#include "kr_assert.h"
#include "kr_mem.h"
#include "kr_profiler_scope.h"

#include <emmintrin.h>
#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// The bytes whose lowest bit is set, sixteen at a time.
		u32	CountLowBits(const u8 *bytes, u64 count)
		{
			// Masking leaves each byte 0 or 1, so a plain sum of the bytes is the count. For 40
			// bytes the loop takes two rounds of 16 and the tail loop adds the last 8.
			const __m128i	ones = _mm_set1_epi8(1);
			const __m128i	zero = _mm_setzero_si128();
			u64	total = 0;
			u64	i = 0;
			for (; i + 16 <= count; i += 16)
			{
				const __m128i	bits = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i)), ones);
				// The sum against zero gives one total per eight bytes, at most 8 each, held in
				// the two 64-bit halves. The next line shifts by 8 bytes to reach the upper one.
				const __m128i	sums = _mm_sad_epu8(bits, zero);
				total += u32(_mm_cvtsi128_si32(sums)) + u32(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
			}
			for (; i < count; ++i)
				total += bytes[i] & 1;
			return u32(total);
		}
	}

	//----------------------------------------------------------------------------
	// Page entries

	CParticleStreamToRender_MainMemory::SPage::SPage(const SPage &other)
	{
		*this = other;
	}

	CParticleStreamToRender_MainMemory::SPage	&CParticleStreamToRender_MainMemory::SPage::operator=(const SPage &other)
	{
		if (&other == this)
			return *this;
		// The new lock is taken before Release() drops the old one. When both entries refer to the
		// same page, its lock count therefore never touches zero in between.
		if (other.m_RawPage != nullptr)
			other.m_RawPage->_AddRenderLock();
		Release();
		m_RawPage = other.m_RawPage;
		_CopyCounts(other);
		return *this;
	}

	CParticleStreamToRender_MainMemory::SPage::SPage(SPage &&other)
	{
		*this = std::move(other);
	}

	CParticleStreamToRender_MainMemory::SPage	&CParticleStreamToRender_MainMemory::SPage::operator=(SPage &&other)
	{
		if (&other == this)
			return *this;
		Release();
		// The lock moves with the reference.
		m_RawPage = std::move(other.m_RawPage);
		_CopyCounts(other);
		// The source must end without a page: its Release() would otherwise remove the lock that
		// now belongs to this entry.
		other.m_RawPage = nullptr;
		other.m_ParticleCount = other.m_RenderedCount = 0;
		other.m_Owner = nullptr;
		return *this;
	}

	// Leaves m_RawPage to the callers, because a copy takes a further lock and a move takes over
	// the existing one.
	void	CParticleStreamToRender_MainMemory::SPage::_CopyCounts(const SPage &other)
	{
		m_PageIndex = other.m_PageIndex;
		m_ParticleCount = other.m_ParticleCount;
		m_RenderedCount = other.m_RenderedCount;
		m_Capacity = other.m_Capacity;
		m_Owner = other.m_Owner;
		m_Bounds = other.m_Bounds;
		m_Culled = other.m_Culled;
	}

	// The lock is removed while the reference still holds the page. With the reference then null,
	// a second call unlocks nothing.
	void	CParticleStreamToRender_MainMemory::SPage::Release()
	{
		if (m_RawPage != nullptr)
			m_RawPage->_RemoveRenderLock();
		m_RawPage = nullptr;
		m_ParticleCount = 0;
		m_RenderedCount = 0;
		m_Owner = nullptr;
	}

	//----------------------------------------------------------------------------
	// Views

	CParticleStreamToRender_MainMemory::CParticleStreamToRender_MainMemory()
	:	m_Bounds(CParticleStorageBounds::Degenerate())
	{
	}

	CStringId	CParticleStreamToRender_MainMemory::StorageClass() const
	{
		return CParticleStorage_MainMemory::StaticStorageClass();
	}

	void	CParticleStreamToRender_MainMemory::Clear()
	{
		m_Bounds = CParticleStorageBounds::Degenerate();
		m_StreamDefs.Clear();
		// Only the layouts in use are emptied, and the entries themselves stay in the array for
		// the next Setup. The loop needs the old m_UsedPageLayoutCount, so that is zeroed
		// afterwards.
		for (u32 i = 0; i < m_UsedPageLayoutCount; ++i)
		{
			m_PageLayouts[i].m_Offsets.Clear();
			m_PageLayouts[i].m_Capacity = 0;
		}
		m_UsedPageLayoutCount = 0;
		m_VirtualStreamValues.Clear();
		for (SPage &page : m_Pages)
			page.Release();
		m_Pages.Clear();
		m_TotalParticleCount = 0;
	}

	// Builds one entry per drawable page and one offset table per distinct page capacity. It
	// appends to m_StreamDefs and widens m_Bounds, so the view must be in its cleared state on
	// entry. On false the view holds no pages.
	bool	CParticleStreamToRender_MainMemory::Setup(const CParticleStream_MainMemory &stream, const CParticleStreamToRenderContainer &container)
	{
		QW_PROFILE_SCOPE("CParticleStreamToRender_MainMemory::Setup");
		if (stream.ParticleCount() == 0)
			return false;
		// This lock covers only the set-up, and each return below has to undo it. The pages that
		// are kept get a render lock of their own.
		stream.LockPagesToRender();
		const SParticleStreamDef			*streams = stream.StreamDef();
		const TMemoryView<const S64Bytes>	values = stream.ConstantData();
		const TStridedMemoryView<const CGuid>	slots = stream.ConstantIds();
		const u32	streamCount = streams != nullptr ? streams->m_Streams.Count() : 0;
		const u32	pageCount = stream.PageCount();
		// The constant ids are read with the stream's index, so there must be exactly one per
		// stream.
		if (streamCount == 0 || slots.Count() != streamCount || pageCount == 0)
		{
			stream.UnlockPages();
			return false;
		}
		bool	ok = true;
		{
			QW_PROFILE_SCOPE("CParticleStreamToRender_MainMemory::Setup");
			// The arrays keep their storage: a steady frame allocates nothing.
			m_VirtualStreamValues.Clear();
			// The chain stops at the first failure; the page loop is then skipped and the Clear()
			// at the end empties what was filled.
			ok = m_Pages.Reserve(pageCount) && m_StreamDefs.Reserve(streamCount) && (m_PageLayouts.Count() >= 2 || m_PageLayouts.Resize(2)) &&
				 m_VirtualStreamValues.PushBack(values) != kInvalidIndex && m_StreamDefs.PushBack(streams->m_Streams.View()) != kInvalidIndex;
			// A layout entry is a byte offset when it is 0 or more, and otherwise -slot - 1 for a
			// constant value. Slot 2 is stored as -3. With 5 streams noData is -6, which decodes
			// to slot 5, one past the last stream.
			const s64	noData = -s64(streamCount) - 1;
			m_TotalParticleCount = 0;
			for (u32 k = 0; ok && k < pageCount; ++k)
			{
				QW_PROFILE_SCOPE("CParticleStreamToRender_MainMemory::Setup - page");
				const CParticlePage	*page = stream.Page(k);
				if (page == nullptr || page->Count() == 0 || page->RawPage() == nullptr)
					continue;
				const CAABB	bounds = page->Bounds();
				// A callback that returns true drops the page for the whole life of the view,
				// unlike CullPages, which only flags it.
				if (container.m_PageCullCallback.IsSet() && container.m_PageCullCallback.Call(bounds))
					continue;
				// Pages of equal capacity share one table, filled from the first such page. This
				// relies on the stream offsets being the same for every page of that capacity.
				if (FindLayout(page->Capacity()).Empty())
				{
					// Entries left over from an earlier Setup are used first; the array grows only
					// once all of them are taken.
					if (m_UsedPageLayoutCount == m_PageLayouts.Count() && m_PageLayouts.PushBack(SPageLayout()) == kInvalidIndex)
						continue;
					SPageLayout	&layout = m_PageLayouts[m_UsedPageLayoutCount];
					layout.m_Capacity = page->Capacity();
					if (!layout.m_Offsets.Resize(streamCount))
					{
						// The layout goes again, the page is skipped.
						layout.m_Offsets.Clear();
						layout.m_Capacity = 0;
						continue;
					}
					for (u32 s = 0; s < streamCount; ++s)
					{
						const SParticleStreamDef::SStream	&entry = streams->m_Streams[s];
						const u32	slot = slots[s];
						// The order of the cases matters: a stream of type 0 has no data at all,
						// and a valid constant slot wins over an offset in the page.
						if (entry.m_Type == 0)
							layout.m_Offsets[s] = noData;
						else if (CGuid(slot).Valid())
							layout.m_Offsets[s] = slot < values.Count() ? -s64(slot) - 1 : noData;
						else
						{
							const s64	offset = page->StreamOffset(s);
							layout.m_Offsets[s] = offset >= 0 ? offset : noData;
						}
					}
					// Counted only once the table is full, so FindLayout can't return a partly
					// filled one.
					++m_UsedPageLayoutCount;
				}
				SPage	entry;
				entry.m_RawPage = page->RawPage();
				// Paired with the unlock in SPage::Release(). It keeps the raw page locked for
				// rendering after the stream itself is unlocked below.
				entry.m_RawPage->_AddRenderLock();
				entry.m_PageIndex = k;
				entry.m_ParticleCount = page->Count();
				entry.m_RenderedCount = entry.m_ParticleCount;
				entry.m_Capacity = page->Capacity();
				entry.m_Owner = this;
				entry.m_Bounds = bounds;
				// No page is counted without its entry.
				const u32	particles = entry.m_ParticleCount;
				// Moving the entry zeroes its particle count, which is why the count was copied
				// out first.
				if (m_Pages.PushBack(std::move(entry)) == kInvalidIndex)
				{
					ok = false;
					break;
				}
				m_TotalParticleCount += particles;
				CParticleStorageBounds::Widen(m_Bounds, bounds);
			}
		}
		stream.UnlockPages();
		// Also fails when every page was empty, skipped or culled, so a view that is handed out
		// has at least one particle.
		if (ok && m_TotalParticleCount != 0)
			return true;
		Clear();
		return false;
	}

	// Only the first m_UsedPageLayoutCount entries are searched, since those behind them are kept
	// for their storage alone. An empty view means that no layout exists for this capacity.
	TMemoryView<const s64>	CParticleStreamToRender_MainMemory::FindLayout(u32 capacity) const
	{
		for (u32 i = 0; i < m_UsedPageLayoutCount; ++i)
		{
			if (m_PageLayouts[i].m_Capacity == capacity && !m_PageLayouts[i].m_Offsets.Empty())
				return m_PageLayouts[i].m_Offsets.View();
		}
		return TMemoryView<const s64>();
	}

	s64	CParticleStreamToRender_MainMemory::FindStreamField(const SPage &page, u32 stream) const
	{
		const TMemoryView<const s64>	offsets = FindLayout(page.m_Capacity);
		// The fallback is the same "no data" value that Setup writes, so callers need only one
		// test.
		return stream < offsets.Count() ? offsets[stream] : -s64(m_StreamDefs.Count()) - 1;
	}

	// The view points into the raw page or into m_VirtualStreamValues, so it must not outlive the
	// page entry or the next Clear().
	TStridedMemoryView<const u8>	CParticleStreamToRender_MainMemory::StreamView(const SPage &page, u32 stream) const
	{
		if (stream >= m_StreamDefs.Count() || page.m_RawPage == nullptr)
			return TStridedMemoryView<const u8>();
		const s64	offset = FindStreamField(page, stream);
		const u32	stride = m_StreamDefs[stream].m_StorageSize;
		if (offset >= 0)
			return TStridedMemoryView<const u8>(page.m_RawPage->Data() + offset, page.m_ParticleCount, stride);
		// Undoes -slot - 1: an entry of -3 gives slot 2. The "no data" value is caught by the
		// range test below.
		const u64	slot = ~u64(offset);
		if (slot >= m_VirtualStreamValues.Count())
			return TStridedMemoryView<const u8>();
		// Stride 0 makes each particle read the same constant.
		return TStridedMemoryView<const u8>(m_VirtualStreamValues[u32(slot)].m_Bytes, page.m_ParticleCount, 0);
	}

	// Sets how many particles each page draws and removes the pages that draw none. Without an
	// enabled stream, or with one that isn't boolean or has no data, a page draws all its
	// particles.
	bool	CParticleStreamToRender_MainMemory::RecordEnabledStreamId(u32 enabledStream)
	{
		QW_PROFILE_SCOPE("CParticleStreamToRender_MainMemory::RecordEnabledStreamId");
		if (enabledStream == kInvalidIndex)
			return true;
		const bool	isBool = enabledStream < m_StreamDefs.Count() && m_StreamDefs[enabledStream].m_Type == 1;
		// The index advances only past a page that is kept. With pages A, B, C and nothing enabled
		// in B, C moves to index 1 and is examined there next. Page order is therefore not
		// preserved.
		for (u32 i = 0; i < m_Pages.Count(); )
		{
			QW_PROFILE_SCOPE("CParticleStreamToRender_MainMemory::RecordEnabledStreamId - page");
			SPage	&page = m_Pages[i];
			u32		count = page.m_ParticleCount;
			const TStridedMemoryView<const u8>	view = isBool ? StreamView(page, enabledStream) : TStridedMemoryView<const u8>();
			if (view.Data() != nullptr && page.m_ParticleCount != 0)
			{
				if (view.Stride() != 0)
				{
					QW_PROFILE_SCOPE("CParticleStreamToRender_MainMemory::RecordEnabledStreamId - walk particles");
					count = CountLowBits(view.Data(), u64(page.m_ParticleCount) * view.Stride());
				}
				else
				{
					QW_PROFILE_SCOPE("CParticleStreamToRender_MainMemory::RecordEnabledStreamId - virtual enabled stream");
					// One constant decides for the whole page: all of its particles or none.
					count = view.Data()[0] != 0 ? page.m_ParticleCount : 0;
				}
			}
			else
			{
				QW_PROFILE_SCOPE("CParticleStreamToRender_MainMemory::RecordEnabledStreamId - no enabled");
			}
			page.m_RenderedCount = count;
			if (count != 0)
			{
				++i;
				continue;
			}
			// The last entry takes the place of one without particles to draw.
			page.Release();
			// When the removed page is itself the last one there is nothing to move, and PopBack
			// alone is enough.
			if (i + 1 != m_Pages.Count())
				page = std::move(m_Pages.Last());
			m_Pages.PopBack();
		}
		if (!m_Pages.Empty())
			return true;
		Clear();
		return false;
	}

	// Flags add up over several calls until ResetCulling(). The result tells whether this callback
	// culled a page, not whether one was culled before.
	bool	CParticleStreamToRender_MainMemory::CullPages(const SPageCullCallback &callback)
	{
		if (!callback.IsSet())
			return false;
		bool	any = false;
		for (SPage &page : m_Pages)
		{
			if (callback.Call(page.m_Bounds))
			{
				page.m_Culled = true;
				any = true;
			}
		}
		return any;
	}

	void	CParticleStreamToRender_MainMemory::ResetCulling()
	{
		for (SPage &page : m_Pages)
			page.m_Culled = false;
	}

	//----------------------------------------------------------------------------
	// Container

	CParticleStreamToRenderContainer::~CParticleStreamToRenderContainer()
	{
		// The views were constructed in place in raw memory, so their destructors are called by
		// hand before the chunk is freed.
		for (u32 c = 0; c < m_ChunkCount; ++c)
		{
			for (u32 v = 0; v < kViewsPerChunk; ++v)
				m_Chunks[c][v].~CParticleStreamToRender_MainMemory();
			Mem::_RawFree(m_Chunks[c]);
		}
		Mem::_RawFree(m_Chunks);
		Mem::_RawFree(m_RetiredChunkTable);
	}

	// Adds at most one chunk per call. That is enough for AcquireStream, which asks for the index
	// right after the last acquired view.
	bool	CParticleStreamToRenderContainer::_EnsureView(u32 index)
	{
		if (index < m_ChunkCount * kViewsPerChunk)
			return true;
		if (m_ChunkCount == m_ChunkCapacity)
		{
			// The table grows by 32 chunk pointers; the previous table stays
			// until the next growth.
			const u32	capacity = m_ChunkCapacity + 32;
			CParticleStreamToRender_MainMemory	**table = static_cast<CParticleStreamToRender_MainMemory**>(Mem::_RawAlloc(u64(capacity) * sizeof(void*)));
			if (table == nullptr)
				return false;
			// Only the chunk pointers are copied. The views stay where they are, so pointers
			// already handed out remain valid when the table grows, for example from 32 to 64
			// entries.
			if (m_ChunkCount != 0)
				memcpy(table, m_Chunks, u64(m_ChunkCount) * sizeof(void*));
			Mem::_RawFree(m_RetiredChunkTable);
			m_RetiredChunkTable = m_Chunks;
			m_Chunks = table;
			m_ChunkCapacity = capacity;
		}
		void	*block = Mem::_RawAlloc(u64(kViewsPerChunk) * sizeof(CParticleStreamToRender_MainMemory), alignof(CParticleStreamToRender_MainMemory) < 16 ? 16 : alignof(CParticleStreamToRender_MainMemory));
		if (block == nullptr)
			return false;
		CParticleStreamToRender_MainMemory	*chunk = static_cast<CParticleStreamToRender_MainMemory*>(block);
		for (u32 v = 0; v < kViewsPerChunk; ++v)
			new (chunk + v) CParticleStreamToRender_MainMemory();
		// The chunk is counted after all its views are constructed, because the destructor
		// destroys every view of each counted chunk.
		m_Chunks[m_ChunkCount++] = chunk;
		return index < m_ChunkCount * kViewsPerChunk;
	}

	const CParticleStreamToRender	*CParticleStreamToRenderContainer::AcquireStream(const CParticleStorage &storage)
	{
		QW_PROFILE_SCOPE("CParticleStreamToRenderContainer::AcquireStream");
		// The class has to match before the static_cast below, which checks nothing itself.
		if (storage.StorageClass() != CParticleStorage_MainMemory::StaticStorageClass())
		{
			QW_RELEASE_ASSERT_NOT_REACHED();
			return nullptr;
		}
		const CParticleStorage_MainMemory	&main = static_cast<const CParticleStorage_MainMemory&>(storage);
		const CParticleStream_MainMemory	*stream = main.RenderStream();
		// A render stream without particles is replaced by the main stream; if that is empty too,
		// Setup refuses it.
		if (stream->ParticleCount() == 0)
			stream = main.MainStream();
		if (!_EnsureView(m_AcquiredCount))
			return nullptr;
		CParticleStreamToRender_MainMemory	*view = _View(m_AcquiredCount);
		if (!view->Setup(*stream, *this))
			return nullptr;
		CParticleStorageBounds::Widen(view->m_Bounds, storage.Bounds());
		// The count rises only on success, so after a failure the next call reuses the same view.
		++m_AcquiredCount;
		return view;
	}

	void	CParticleStreamToRenderContainer::ReleaseBack(const CParticleStreamToRender *view)
	{
		if (view == nullptr || view->StorageClass() != CParticleStorage_MainMemory::StaticStorageClass())
		{
			QW_RELEASE_ASSERT_NOT_REACHED();
			return;
		}
		if (m_AcquiredCount == 0)
			return;
		CParticleStreamToRender_MainMemory	*last = _View(m_AcquiredCount - 1);
		if (!last->Empty())
			last->Clear();
		// The view object stays constructed in its chunk, ready for the next AcquireStream.
		--m_AcquiredCount;
	}

	// Gives up the pages and their render locks but keeps chunks, views and array storage for
	// reuse. Pointers from AcquireStream then refer to empty views.
	void	CParticleStreamToRenderContainer::ReleaseAll()
	{
		for (u32 i = 0; i < m_AcquiredCount; ++i)
		{
			CParticleStreamToRender_MainMemory	*view = _View(i);
			if (!view->Empty())
				view->Clear();
		}
		m_AcquiredCount = 0;
	}
}
