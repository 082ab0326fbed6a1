// Particle storage, first form: where a medium keeps its particles.
//
// A storage is told by its class id (a string id). The main-memory storage
// keeps one stream of pages; a page holds up to its capacity of particles,
// one buffer per stream of the medium's layout (the element size of each
// stream given at creation), particles packed at the front.
//
// Threads: the page list of a stream is guarded by LockPages/UnlockPages.
// Each page has its own lock for the particles it holds: whoever adds or
// removes particles of a page holds it (the CPU updater's kill does), so
// kill jobs on the worker pool and the host's thread never race on a page.
// Count() may be read without the page lock (an atomic load).
//
// Evaluation: a page is written in place by the programs that evaluate it.
// RawStreamForWriting hands out one stream as a SParticleStreamField (data,
// element count = capacity, stride = element size, name) and asserts
// "ReadyToWrite()": no reader (a render hand-over, _AddReader) holds the
// page; the field is returned anyway. CParticlePageView is the range of a
// page one evaluation covers. m_LODValue is the page's LOD value, stored by
// the CPU updater before the page is evaluated.
#pragma once

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_locks.h"
#include "kr_string_id.h"
#include "kr_containers_array.h"
#include "kr_memoryviews.h"
#include "mt_aabb.h"

namespace Flarewisp
{
	struct SParticleStreamDef;
	struct CParticlePageView;

	// One stream of a page as an evaluation sees it.
	struct SParticleStreamField
	{
		void		*m_Data = nullptr;
		u32			m_Count = 0;		// elements the buffer holds
		u32			m_Stride = 0;		// bytes
		CStringId	m_NameId;
	};

	class CParticlePage : public CRefCountedObject
	{
	public:
		// Buffers of `capacity` elements, one per size of `elementSizes`;
		// check Valid(), false when out of memory. `names`, when given, names
		// the streams in the same order (missing names are id 0).
		CParticlePage(TMemoryView<const u32> elementSizes, u32 capacity, TMemoryView<const CStringId> names = TMemoryView<const CStringId>());
		~CParticlePage() override;

		bool	Valid() const { return m_Valid; }
		u32		Capacity() const { return m_Capacity; }
		u32		Count() const { return __atomic_load_n(&m_Count, __ATOMIC_ACQUIRE); }
		u32		StreamCount() const { return m_Streams.Count(); }
		u32		ElementSize(u32 stream) const { return m_ElementSizes[stream]; }
		u8		*StreamData(u32 stream) { return m_Streams[stream]; }
		const u8	*StreamData(u32 stream) const { return m_Streams[stream]; }
		CStringId	StreamName(u32 stream) const { return stream < m_StreamNames.Count() ? m_StreamNames[stream] : CStringId(); }

		// The field of a stream below StreamCount() (an empty field past it).
		SParticleStreamField	StreamField(u32 stream) const;
		// The same after asserting "ReadyToWrite()".
		SParticleStreamField	RawStreamForWriting(u32 stream) const;
		bool	ReadyToWrite() const { return __atomic_load_n(&m_Readers, __ATOMIC_ACQUIRE) == 0; }
		void	_AddReader() { __atomic_fetch_add(&m_Readers, 1u, __ATOMIC_ACQ_REL); }
		void	_RemoveReader() { __atomic_fetch_sub(&m_Readers, 1u, __ATOMIC_ACQ_REL); }

		float	m_LODValue = 0.0f;

		// Page lock held by the caller for the three below.
		// Reserves `count` zeroed particles at the end; the first index, or
		// kInvalidIndex when they do not fit.
		u32		_AppendLocked(u32 count);
		// Moves the last particle over `index` (every stream) and drops the last.
		void	_SwapRemoveLocked(u32 index);
		void	_SetCountLocked(u32 count) { __atomic_store_n(&m_Count, count, __ATOMIC_RELEASE); }

		CCriticalSection	&Lock() { return m_Lock; }

		// The page's one writer (an update task) for the five below; no lock.
		// The first stream of that name; kInvalidIndex for id 0 or none.
		u32		StreamId(CStringId name) const;
		// Nobody reads the page: it can be written (there is no copy to make).
		bool	PrepareForWriting() { return ReadyToWrite(); }
		// Exchanges particles i and j in every stream.
		void	Swap(u32 i, u32 j);
		// Keeps the first `count` particles.
		void	TrashFrom(u32 count) { if (count < Count()) _SetCountLocked(count); }
		// The range's part of a stream of elements of 4 bytes or more (data at
		// the range's first particle, the range's count, the stride); empty
		// without a page, for an invalid stream, an empty range or a range past
		// the capacity.
		static TStridedMemoryView<const u8>	StreamForReading(const CParticlePageView &range, u32 stream);
		template<typename T>
		static TStridedMemoryView<const T>	StreamForReadingAs(const CParticlePageView &range, u32 stream)
		{
			const TStridedMemoryView<const u8>	raw = StreamForReading(range, stream);
			return TStridedMemoryView<const T>(reinterpret_cast<const T*>(raw.Data()), raw.Count(), raw.Stride());
		}

	private:
		CCriticalSection	m_Lock;
		TArray<u8*>			m_Streams;
		TArray<u32>			m_ElementSizes;
		TArray<CStringId>	m_StreamNames;
		u32					m_Capacity = 0;
		u32					m_Count = 0;
		u32					m_Readers = 0;
		bool				m_Valid = false;
	};

	typedef TRefPtr<CParticlePage>	PParticlePage;

	// The range of a page that one evaluation covers.
	struct CParticlePageView
	{
		CParticlePage	*m_Page = nullptr;
		u32				m_FirstIndex = 0;
		u32				m_Count = 0;

		CParticlePageView() = default;
		CParticlePageView(CParticlePage *page, u32 firstIndex, u32 count) : m_Page(page), m_FirstIndex(firstIndex), m_Count(count) {}

		// The range's part of one stream (pointer at the first particle,
		// m_Count elements, the stream's stride); an empty view without a page,
		// for the invalid id, an empty range or a stream without storage.
		// Asserts "ReadyToWrite()" as RawStreamForWriting does.
		TStridedMemoryView<u8>	StreamForWriting(u32 streamId) const;
	};

	// What a medium asks of its storage. The base answers for a storage that
	// holds nothing: every binding succeeds, no particle, no bounds.
	class CParticleStorage : public CRefCountedObject
	{
	public:
		~CParticleStorage() override = default;
		virtual CStringId	StorageClass() const = 0;

		// Binds the layer's stream definitions (null: none) with its preferred
		// storage size; false when the storage cannot hold them.
		virtual bool	BindStreamDef(const SParticleStreamDef *streams, u32 storageSizeHint) { (void)streams; (void)storageSizeHint; return true; }
		virtual u32		ParticleCount() { return 0; }
		// No particle in any stream and nothing pending.
		virtual bool	IsEmpty() { return ParticleCount() == 0; }
		// Drops every particle.
		virtual void	ClearParticles() {}
		// The end-of-frame bookkeeping of an update of step `dt`: whether the
		// storage still holds particles.
		virtual bool	PrepareUpdate(float dt) { (void)dt; return !IsEmpty(); }
		// The bounds switch; a storage whose switch goes off resets its bounds.
		void			SetEnableBounds(bool enabled) { m_BoundsEnabled = enabled; }
		bool			BoundsEnabled() const { return m_BoundsEnabled; }
		// The exact and expanded boxes of the particles (degenerate for none).
		virtual const CAABB	&Bounds() const;
		virtual const CAABB	&ExpandedBounds() const { return Bounds(); }
		// The stream of every renderer's position input, and one byte per stream
		// set for the streams read outside the simulation (empty: unknown).
		bool			SetRendererPositionStreams(TMemoryView<const u32> streams) { return m_RendererPositionStreams.Copy(streams); }
		bool			SetStreamMask(TMemoryView<const u8> mask) { return m_StreamMask.Copy(mask); }
		TMemoryView<const u32>	RendererPositionStreams() const { return m_RendererPositionStreams.View(); }
		TMemoryView<const u8>	StreamMask() const { return m_StreamMask.View(); }
		virtual u64		MemoryFootprint() const { return 0; }

	private:
		bool			m_BoundsEnabled = false;
		TArray<u32>		m_RendererPositionStreams;
		TArray<u8>		m_StreamMask;
	};

	typedef TRefPtr<CParticleStorage>	PParticleStorage;

	// A run of particles of one page, holding a reference to the page.
	struct SParticleRange
	{
		PParticlePage	m_Page;
		u32				m_FirstIndex = 0;
		u32				m_Count = 0;

		CParticlePageView	View() const { return CParticlePageView(m_Page.Get(), m_FirstIndex, m_Count); }
	};

	// The page stream of a main-memory storage.
	//
	// AllocateParticlesIFP serves callers that take room for particles and
	// write them afterwards without a lock (each range is theirs alone): it
	// needs the page layout set by SetPageLayout for the pages it makes.
	class CParticleStream_MainMemory : public CNonCopyable
	{
	public:
		CParticleStream_MainMemory() = default;
		~CParticleStream_MainMemory() = default;

		void	LockPages() { m_PagesLock.Lock(); }
		void	UnlockPages() { m_PagesLock.Unlock(); }

		// Pages lock held for both.
		u32						PageCount() const { return m_Pages.Count(); }
		const PParticlePage		*Pages() const { return m_Pages.Data(); }

		// Sum of the page counts (takes the pages lock).
		u32		ParticleCount();

		// Appends `count` particles, filling the last page before making new
		// ones of `pageCapacity`; calls `fill(user, page, first, n)` for each
		// run of new particles (page lock held) so the caller writes their
		// streams. False when a page cannot be made (particles already added
		// stay).
		typedef void	(*FFill)(void *user, CParticlePage *page, u32 first, u32 count);
		bool	AppendParticles(TMemoryView<const u32> elementSizes, u32 pageCapacity, u32 count, FFill fill, void *user,
								TMemoryView<const CStringId> names = TMemoryView<const CStringId>());

		// The layout of the pages AllocateParticlesIFP makes: one element size
		// and name per stream, `pageCapacity` particles a page (at most 65536,
		// particle ids keep the index in a page in 16 bits). False when out of
		// memory or for a capacity of 0 or above 65536 (the layout is then
		// cleared).
		bool	SetPageLayout(TMemoryView<const u32> elementSizes, TMemoryView<const CStringId> names, u32 pageCapacity);
		u32		LayoutPageCapacity() const { return m_LayoutCapacity; }

		// Under the pages lock: takes the first page whose free room holds
		// `minimum` particles (the whole `wanted` count when `minimum` is 0 or
		// larger), or starts a new page, and allocates there as many of the
		// `wanted` particles as the page can take, zeroed. `out` gets the page,
		// the first index and the count; a count of 0 and no page when nothing
		// could be allocated (nothing wanted, no layout, out of memory).
		void	AllocateParticlesIFP(SParticleRange &out, u32 wanted, u32 minimum);

		// Empties every page (the pages stay for reuse). Nobody may hold
		// a range of the stream.
		void	ClearParticles();
		// Pages lock held: drops the pages without particles.
		void	RemoveEmptyPages();
		// The particle count is the sum of the page counts: writers that remove
		// particles from a page have nothing more to account.
		void	_AddParticleCount(s64 delta) { (void)delta; }

	private:
		CCriticalSection		m_PagesLock;
		TArray<PParticlePage>	m_Pages;
		TArray<u32>				m_LayoutSizes;
		TArray<CStringId>		m_LayoutNames;
		u32						m_LayoutCapacity = 0;
	};

	// The main-memory storage: the main stream and two spawn streams.
	//
	// New particles never go into the main stream: AllocateNewParticles hands
	// out room in the receiving spawn stream (the spawn spin lock held for
	// reading until ReleaseNewParticles), SwitchSpawnStream (write side) makes
	// the other one receive, and MergeStream moves a retired spawn stream's
	// particles into the main stream, stream by stream by name. Spawn pages
	// carry one stream more than the layer's: "scene.dt", the time each
	// newborn has left to simulate in its update. BindStreamDef gives both
	// kinds of page their layout (a virtual stream, stride 0, takes no room).
	// The render index alternates at every final update; CollectPages drops
	// the main stream's empty pages.
	class CParticleStorage_MainMemory : public CParticleStorage
	{
	public:
		static CStringId	StaticStorageClass();		// "MainMemory"
		static CStringId	SceneDtStreamName();		// "scene.dt"

		CParticleStorage_MainMemory() = default;
		~CParticleStorage_MainMemory() override = default;

		CStringId	StorageClass() const override { return StaticStorageClass(); }
		CParticleStream_MainMemory	&Stream() { return m_Stream; }
		CParticleStream_MainMemory	*MainStream() { return &m_Stream; }
		// The layer's streams; pages of `PageCapacity()` particles (the hint is
		// the capacity when it is a power of two from 32 to 2048).
		bool		BindStreamDef(const SParticleStreamDef *streams, u32 storageSizeHint) override;
		u32			ParticleCount() override { return m_Stream.ParticleCount(); }
		// No particle in the main stream nor in a spawn stream.
		bool		IsEmpty() override;
		void		ClearParticles() override;
		u64			MemoryFootprint() const override { return sizeof(*this); }
		u32			PageCapacity() const { return m_PageCapacity; }

		// Spawn streams.
		SParticleRange	AllocateNewParticles(u32 count, u32 minimum);
		void		ReleaseNewParticles() { m_SpawnLock.UnlockRead(); }
		void		SwitchSpawnStream();
		u32			SpawnIndex() const { return __atomic_load_n(&m_SpawnIndex, __ATOMIC_ACQUIRE); }
		CParticleStream_MainMemory	&SpawnStream(u32 index) { return m_SpawnStreams[index & 1]; }
		bool		SpawnStreamEmpty() { return m_SpawnStreams[SpawnIndex()].ParticleCount() == 0; }
		// Whether the other spawn stream is empty; `index` gets the receiving one.
		bool		RetiredSpawnStreamEmpty(u32 &index);
		// Moves the particles of `source` into the main stream and empties it;
		// false when a page cannot be made (what did not fit stays in `source`).
		bool		MergeStream(CParticleStream_MainMemory &source, bool localized);

		// The end of a medium's update.
		void		CollectPages(bool localized);
		u32			RenderIndex() const { return __atomic_load_n(&m_RenderIndex, __ATOMIC_ACQUIRE); }
		void		SwitchRenderStream() { __atomic_store_n(&m_RenderIndex, 1u - RenderIndex(), __ATOMIC_RELEASE); }

		// The first of the page's streams named `nameId`, or kInvalidIndex (also
		// for id 0 and a null page).
		static u32	StreamIdFromName(const CParticlePage *page, CStringId nameId);

		u32		m_FrameStartParticleCount = 0;		// the particle count when the update started

	private:
		CParticleStream_MainMemory	m_Stream;
		CParticleStream_MainMemory	m_SpawnStreams[2];
		CMWMRSpinLock				m_SpawnLock;
		u32							m_SpawnIndex = 0;
		u32							m_RenderIndex = 0;
		u32							m_PageCapacity = 1024;
	};
}
