// The stream-to-render hand-over: the render side's read-only view of one
// storage's pages for one frame, without copying particle data.
//
// CParticleStreamToRenderContainer::AcquireStream sets up a pooled view on a
// main-memory storage (any other class asserts "Control point shouldn't be
// reached." and answers null): on its render stream when that holds
// particles (the copies of the previous update), else on its main stream.
// The view lists the stream's non-empty pages that the container's cull
// callback keeps, each entry holding a reference and a render lock on the
// page's raw block: the simulation moves a page to a fresh block before it
// writes (CParticlePage::PrepareForWriting), so the listed blocks stay as
// they were while the next update runs. Acquisition itself happens between
// updates: the view is set up under the stream's page lock, which the
// update's page tasks do not take.
//
// Streams of a view: m_StreamDefs (stride, base type, name). A page entry
// resolves a stream through the layout of its capacity (FindStreamField): an
// offset of 0 or more is a byte offset into the raw block, a negative one the
// complement of the virtual value's slot, -(N + 1) no data (a stream of base
// type 0, or a virtual stream without a value). StreamView gives the strided
// view the drawers read (stride 0: one value for every particle).
//
// RecordEnabledStreamId counts each page's particles whose enabled byte has
// its lowest bit set (a bool stream; any other stream counts every
// particle) and drops the pages with none. Culling marks pages; counts and
// bounds keep describing every page taken at setup.
//
// ReleaseBack clears the most recently acquired view (the pointer only
// serves the class check; nothing acquired: nothing happens); ReleaseAll
// clears every acquired view. Views, pages arrays and layouts keep their
// storage across frames. A container is used by one thread at a time; its
// views may be read by any number of threads at once.
#pragma once

#include "ps_storage.h"

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_string_id.h"
#include "kr_containers_array.h"
#include "kr_memoryviews.h"
#include "mt_aabb.h"

namespace Flarewisp
{
	class CParticleStreamToRenderContainer;

	// Answers true for a box to leave out; unset while m_Function is null.
	struct SPageCullCallback
	{
		void	*m_Object = nullptr;
		bool	(*m_Function)(void *object, const CAABB &box) = nullptr;

		bool	IsSet() const { return m_Function != nullptr; }
		bool	Call(const CAABB &box) const { return m_Function(m_Object, box); }
	};

	class CParticleStreamToRender : public CNonCopyable
	{
	public:
		virtual ~CParticleStreamToRender() = default;
		virtual CStringId	StorageClass() const = 0;
		virtual TMemoryView<const SParticleStreamDef::SStream>	StreamDefs() const = 0;
		virtual void	Clear() = 0;
		virtual u32		ParticleCount() const = 0;
		virtual bool	Empty() const { return ParticleCount() == 0; }
	};

	class CParticleStreamToRender_MainMemory : public CParticleStreamToRender
	{
	public:
		// One page taken at setup.
		struct SPage
		{
			PParticleRawPage_MainMemory					m_RawPage;		// one more render lock while held
			u32											m_PageIndex = 0;
			u32											m_ParticleCount = 0;
			u32											m_RenderedCount = 0;
			u32											m_Capacity = 0;
			const CParticleStreamToRender_MainMemory	*m_Owner = nullptr;
			CAABB										m_Bounds;
			bool										m_Culled = false;

			SPage() = default;
			// A copy takes a second reference and a second render lock.
			SPage(const SPage &other);
			SPage	&operator=(const SPage &other);
			SPage(SPage &&other);
			SPage	&operator=(SPage &&other);
			~SPage() { Release(); }
			// Gives the lock and the reference back, zeroes the counts.
			void	Release();

		private:
			void	_CopyCounts(const SPage &other);
		};

		struct SPageLayout
		{
			TArray<s64>	m_Offsets;
			u32			m_Capacity = 0;
		};

		CParticleStreamToRender_MainMemory();
		~CParticleStreamToRender_MainMemory() override { Clear(); }

		CStringId	StorageClass() const override;
		TMemoryView<const SParticleStreamDef::SStream>	StreamDefs() const override { return m_StreamDefs.View(); }
		void	Clear() override;
		u32		ParticleCount() const override { return m_TotalParticleCount; }

		// Takes the stream's pages (used by AcquireStream); false, with the
		// view cleared and the stream unlocked, when nothing was taken.
		bool	Setup(const CParticleStream_MainMemory &stream, const CParticleStreamToRenderContainer &container);
		bool	RecordEnabledStreamId(u32 enabledStream);
		u32		PageCount() const { return m_Pages.Count(); }
		SPage			*Page(u32 index) { return index < m_Pages.Count() ? &m_Pages[index] : nullptr; }
		const SPage		*Page(u32 index) const { return index < m_Pages.Count() ? &m_Pages[index] : nullptr; }
		// The offset of a stream for a page entry (-(N + 1) without a layout).
		s64		FindStreamField(const SPage &page, u32 stream) const;
		// The offsets of the used layout of that capacity; empty when none.
		TMemoryView<const s64>	FindLayout(u32 capacity) const;
		// The page's elements of one stream (see the header); empty when the
		// stream has no data.
		TStridedMemoryView<const u8>	StreamView(const SPage &page, u32 stream) const;
		bool	CullPages(const SPageCullCallback &callback);
		void	ResetCulling();
		// The late cull's debug pass: nothing to do here.
		void	DebugCullPages(const SPageCullCallback &callback) { (void)callback; }
		TMemoryView<const S64Bytes>	VirtualStreamValues() const { return m_VirtualStreamValues.View(); }

		CAABB	m_Bounds;

	private:
		u32		m_TotalParticleCount = 0;
		TArray<SParticleStreamDef::SStream>	m_StreamDefs;
		u32		m_UsedPageLayoutCount = 0;
		TArray<SPageLayout>					m_PageLayouts;
		TArray<S64Bytes, TArrayStaticController<64>>	m_VirtualStreamValues;
		TArray<SPage>						m_Pages;
	};

	class CParticleStreamToRenderContainer : public CNonCopyable
	{
	public:
		static constexpr u32	kViewsPerChunk = 32;

		CParticleStreamToRenderContainer() = default;
		~CParticleStreamToRenderContainer();

		const CParticleStreamToRender	*AcquireStream(const CParticleStorage &storage);
		void	ReleaseBack(const CParticleStreamToRender *view);
		void	ReleaseAll();
		u32		AcquiredCount() const { return m_AcquiredCount; }

		SPageCullCallback	m_PageCullCallback;

	private:
		CParticleStreamToRender_MainMemory	*_View(u32 index) const { return &m_Chunks[index / kViewsPerChunk][index % kViewsPerChunk]; }
		bool	_EnsureView(u32 index);

		u32		m_AcquiredCount = 0;
		CParticleStreamToRender_MainMemory	**m_Chunks = nullptr;			// chunks of kViewsPerChunk views
		CParticleStreamToRender_MainMemory	**m_RetiredChunkTable = nullptr;
		u32		m_ChunkCount = 0;
		u32		m_ChunkCapacity = 0;
	};
}
