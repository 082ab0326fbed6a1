// Particle storage in main memory: raw pages, pages, page streams and the
// storage of a medium.
//
// Raw pages (CParticleRawPage_MainMemory): one block of the page buffer pool
// (ps_page_pool.h), counted; the last reference gives the block back. Its
// render-lock count says how many render views read it: a locked block is
// never written again.
//
// Pages (CParticlePage): up to their capacity of particles, packed at
// indices 0 to count - 1, one 16-byte aligned region of align16(capacity *
// stride) bytes per stream carved from one raw page, in stream order. A
// virtual stream (stride 0) takes no room: its field points at its value in
// the stream's virtual values. Every write goes through PrepareForWriting,
// which moves a render-locked page to a fresh raw page first (copying only
// the used part of each region while more than 4 slots are free); the write
// accessors only assert "ReadyToWrite()" against direct misuse. The field
// counts follow the page's count. m_Bounds* are the particles' bounds (the
// empty box +-3.4028235e38 when unknown), m_UserValue a word copies carry,
// m_LODValue the level the CPU updater stored before evaluating the page.
// Each page has a lock for whoever removes particles from it outside the
// update's task order (the kills).
//
// Page streams (CParticleStream_MainMemory): a locked list of counted pages
// sharing one stream definition (not owned), the virtual values and their
// per-entry slots (views of the storage's arrays), a page size (a power of
// two; a page never exceeds kMaxAllocSize = 1 MiB, the size is lowered to
// fit) and an atomic particle count. AllocateParticlesIFP hands out room in
// the first page that has enough, or in a new page (never across pages): the
// allocated particles are zeroed. A binding to a new definition converts the
// pages, matching streams by name (renamed streams are zero-filled, streams
// of another type converted component by component).
//
// Storage (CParticleStorage_MainMemory, class "MainMemory"): the main
// stream, two spawn streams (the receiving one under the spawn spin lock,
// read side to allocate, write side to switch) and two render streams (the
// update fills the one at RenderIndex(), the render side reads the other).
// The size hint picks the page size range (Auto [1024, 2048], TinyGrowable
// [32, 2048], Tiny 32, Small 128, Medium 512, Large 1024); AdaptPageSize
// keeps a layer between 5 and 31 pages. Merging newborns into the main
// stream, the end-of-frame collection and the localized placement live in
// storage_merge.cpp and storage_localization.cpp.
//
// Render particle ids ("_ParticleIdInSim", added to render streams): bit 31
// set for a copy of a spawn page, the page's index in its stream in bits 15
// to 30, the particle's index in bits 0 to 14; bits 15 to 31 all set when
// the page was not found.
//
// Locks, in this order when nested: the spawn lock, then a stream's page
// lock; a merge locks the source stream, the main stream, then the render
// stream being filled; a page's own lock after its stream's.
#pragma once

#include "ps_stream_def.h"
#include "ps_bounds.h"
#include "ps_memory_footprint.h"
#include "ps_update_args.h"

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_locks.h"
#include "kr_string_id.h"
#include "kr_containers_array.h"
#include "kr_memoryviews.h"
#include "mt_vector.h"
#include "mt_aabb.h"

namespace Flarewisp
{
	class CParticleRawPagePool;
	class CParticleStream_MainMemory;
	class CParticlePage;
	struct SParticleDeclaration;
	struct SParticleImplementationCache;

	class CParticleRawPage_MainMemory : public CRefCountedObject
	{
	public:
		// `pool` null: the block came from the kernel allocator (tag 1) and goes
		// back there.
		CParticleRawPage_MainMemory(void *data, u32 size, CParticleRawPagePool *pool) : m_Data(data), m_Size(size), m_Pool(pool) {}
		~CParticleRawPage_MainMemory() override { ReleaseBlock(); }

		// A raw page of `size` bytes from the global page buffer pool, or from
		// the kernel allocator while there is no pool (a library not started)
		// or the size is beyond it; null when out of memory.
		static TRefPtr<CParticleRawPage_MainMemory>	Create(u64 size);
		// A raw page of the same size and source as `like`, or null.
		static TRefPtr<CParticleRawPage_MainMemory>	CreateLike(const CParticleRawPage_MainMemory &like);
		static TRefPtr<CParticleRawPage_MainMemory>	CreateUnpooled(u32 size);

		// Gives the block back now; the raw page then holds nothing.
		void	ReleaseBlock();

		u8		*Data() const { return static_cast<u8*>(m_Data); }
		u32		Size() const { return m_Size; }
		CParticleRawPagePool	*Pool() const { return m_Pool; }
		u32		RenderLockCount() const { return __atomic_load_n(&m_RenderLockCount, __ATOMIC_ACQUIRE); }
		void	_AddRenderLock() { __atomic_add_fetch(&m_RenderLockCount, 1u, __ATOMIC_ACQ_REL); }
		void	_RemoveRenderLock() { __atomic_sub_fetch(&m_RenderLockCount, 1u, __ATOMIC_ACQ_REL); }

	private:
		void					*m_Data;
		u32						m_Size;
		u32						m_RenderLockCount = 0;
		CParticleRawPagePool	*m_Pool;
	};

	typedef TRefPtr<CParticleRawPage_MainMemory>	PParticleRawPage_MainMemory;

	// One stream of one page.
	struct SParticleStreamField
	{
		void		*m_Data = nullptr;		// its elements, its virtual value, or null
		u32			m_Count = 0;			// the page's particle count when last set
		u32			m_Stride = 0;			// bytes; 0 for a virtual stream
		u32			m_Type = 0;				// EBaseTypeID
		CStringId	m_NameId;
	};

	// The range of a page one evaluation covers.
	struct CParticlePageView
	{
		CParticlePage	*m_Page = nullptr;
		u32				m_FirstIndex = 0;
		u32				m_Count = 0;

		CParticlePageView() = default;
		CParticlePageView(CParticlePage *page, u32 firstIndex, u32 count) : m_Page(page), m_FirstIndex(firstIndex), m_Count(count) {}

		// The range's part of one stream for writing (pointer at the first
		// particle, m_Count elements, the stream's stride), after moving a
		// render-locked page to a copy; empty without a page, for the invalid
		// id, an empty range, a stream without storage, or when the copy fails.
		TStridedMemoryView<u8>	StreamForWriting(u32 streamId) const;
	};

	// A run of particles of one page, holding a reference to the page.
	struct SParticleRange
	{
		TRefPtr<CParticlePage>	m_Page;
		u32						m_FirstIndex = 0;
		u32						m_Count = 0;

		CParticlePageView	View() const { return CParticlePageView(m_Page.Get(), m_FirstIndex, m_Count); }
	};

	class CParticlePage : public CRefCountedObject
	{
	public:
		static constexpr float	kEmptyBound = 3.4028235e38f;

		// An empty page of `stream` (no raw page, no field yet: the stream's
		// CreatePage gives them).
		CParticlePage(CParticleStream_MainMemory *stream, u32 capacity);
		// A page of its own, outside any stream: one stream per element size
		// (named by `names`, id 0 past it), zeroed (CParticleRawPage_MainMemory::
		// Create gives the block). Check Valid().
		CParticlePage(TMemoryView<const u32> elementSizes, u32 capacity, TMemoryView<const CStringId> names = TMemoryView<const CStringId>());
		~CParticlePage() override;

		bool	Valid() const { return m_RawPage != nullptr || m_Fields.Count() != 0; }
		u32		Count() const { return __atomic_load_n(&m_ParticleCount, __ATOMIC_ACQUIRE); }
		u32		Capacity() const { return m_Capacity; }
		u32		FreeCount() const { return m_Capacity - Count(); }
		CParticleRawPage_MainMemory	*RawPage() const { return m_RawPage.Get(); }
		CParticleStream_MainMemory	*Stream() const { return m_Stream; }
		const SParticleStreamDef	*StreamDef() const;
		CCriticalSection			&Lock() { return m_Lock; }

		// Fields, for reading.
		u32		StreamCount() const { return m_Fields.Count(); }
		TMemoryView<const SParticleStreamField>	Fields() const { return m_Fields.View(); }
		// A copy of the field of a stream below StreamCount() (an empty field past it).
		SParticleStreamField	StreamField(u32 stream) const;
		u32			ElementSize(u32 stream) const { return m_Fields[stream].m_Stride; }
		u8			*StreamData(u32 stream) { return static_cast<u8*>(m_Fields[stream].m_Data); }
		const u8	*StreamData(u32 stream) const { return static_cast<const u8*>(m_Fields[stream].m_Data); }
		CStringId	StreamName(u32 stream) const { return stream < m_Fields.Count() ? m_Fields[stream].m_NameId : CStringId(); }
		// The first stream of that name; kInvalidIndex for the empty name or none.
		u32		StreamId(CStringId name) const;
		// Bytes from the raw page's start to the stream's elements (-1 for a
		// virtual stream or without a raw page).
		s64		StreamOffset(u32 stream) const;
		// The range's part of a stream of elements of 4 bytes or more (data at
		// the range's first particle, the range's count, the stride); empty
		// without a page, for the invalid index, an empty range, a range past
		// the capacity, null data, a stride of 1 to 3 or a field count of 0.
		// Takes no lock and does not need ReadyToWrite().
		static TStridedMemoryView<const u8>	StreamForReading(const CParticlePageView &range, u32 stream) { return _StreamForReading(range, stream, 4); }
		// The same as elements of T, the stride 0 or at least sizeof(T) (elements
		// that overlap would read past the stream's last one): one-byte elements
		// (enabled flags) read through StreamForReadingAs<u8>.
		template<typename T>
		static TStridedMemoryView<const T>	StreamForReadingAs(const CParticlePageView &range, u32 stream)
		{
			const TStridedMemoryView<const u8>	raw = _StreamForReading(range, stream, sizeof(T));
			return TStridedMemoryView<const T>(reinterpret_cast<const T*>(raw.Data()), raw.Count(), raw.Stride());
		}
		static TStridedMemoryView<const u8>	_StreamForReading(const CParticlePageView &range, u32 stream, u32 minStride);

		// Writing.
		bool	ReadyToWrite() const;
		// Moves the page to a fresh raw page when the render side has its block
		// locked; false when no block can be had (the page keeps its raw page).
		// Called by the page's one writer before it writes.
		bool	PrepareForWriting();
		// Adds `count` particles (not initialised); the first new index.
		// Asserts "neededCount <= m_Capacity" (kInvalidIndex, nothing added).
		u32		AllocateParticles(u32 count);
		// Keeps the first `count` particles.
		void	TrashFrom(u32 count);
		// Exchanges particles i and j / copies particle j over i, every stream
		// whose element is 1, 2, 3, 4, 6, 8, 12 or 16 bytes.
		void	Swap(u32 i, u32 j);
		void	Trash(u32 i, u32 j);
		// Exchanges particle a of A and b of B in the streams both have.
		static void	Swap(CParticlePage &pageA, u32 a, CParticlePage &pageB, u32 b);
		TMemoryView<SParticleStreamField>	StreamsForWriting();
		SParticleStreamField	RawStreamForWriting(u32 stream) const;
		// 4-byte elements; empty for an invalid index, null data, a stride of
		// 1 to 3 or a count of 0.
		TStridedMemoryView<u32>	StreamU32ForWriting(u32 stream) const;

		// Count and bounds to empty (no data written).
		void	Clear();
		CAABB	Bounds() const;
		void	SetBounds(const CAABB &box);
		void	ExtendBounds(const CAABB &box);
		void	MergeBounds(const CParticlePage &other);

		// Appends particles first .. first + count - 1 of `source` (the streams
		// both pages have); false, with nothing added, when the page cannot be
		// written or lacks the room.
		bool	AppendParticlesFrom(const CParticlePage &source, u32 first, u32 count);
		bool	AppendParticlesFrom(const CParticlePageView &range);
		// The same over particles at .. at + count - 1, below Count().
		bool	CopyParticlesFrom(const CParticlePage &source, u32 first, u32 count, u32 at);
		// Moves what fits of range[moved, count) in; moved plus what was moved.
		u32		FillFromRange(const CParticlePageView &range, u32 moved);
		// The count, the block, the bounds and the user value of a page of the
		// same layout.
		bool	CopyFrom(const CParticlePage &source);
		u32		MemoryFootprint() const;

		// The byte size of a page of `capacity` particles of `streams`.
		static u64	PageByteSize(const SParticleStreamDef &streams, u32 capacity);

		CFloat4		m_BoundsMin = CFloat4(kEmptyBound, kEmptyBound, kEmptyBound, 0.0f);
		CFloat4		m_BoundsMax = CFloat4(-kEmptyBound, -kEmptyBound, -kEmptyBound, 0.0f);
		u32			m_UserValue = 0;
		float		m_LODValue = 0.0f;

		// The stream's construction: the raw page and one field per entry.
		bool	_Build(PParticleRawPage_MainMemory rawPage, const SParticleStreamDef &streams, TMemoryView<const S64Bytes> values, TStridedMemoryView<const CGuid> valueIds);
		void	_SetStream(CParticleStream_MainMemory *stream) { m_Stream = stream; }
		void	_SetCount(u32 count);

	private:
		// Streams both pages have: source particles first.. over this page's k..
		void	_CopyFields(const CParticlePage &source, u32 first, u32 count, u32 k);

		u32								m_ParticleCount = 0;
		u32								m_Capacity;
		PParticleRawPage_MainMemory		m_RawPage;
		CParticleStream_MainMemory		*m_Stream;
		TArray<SParticleStreamField>	m_Fields;
		CCriticalSection				m_Lock;
	};

	typedef TRefPtr<CParticlePage>	PParticlePage;

	//----------------------------------------------------------------------------

	class CParticleStreamAbstract : public CNonCopyable
	{
	public:
		virtual ~CParticleStreamAbstract() = default;
		virtual const SParticleStreamDef	*StreamDef() const = 0;
		virtual u32		ParticleCount() const = 0;
		virtual void	LockPages() const = 0;
		virtual void	UnlockPages() const = 0;
		virtual void	MemoryFootprint(SMemoryFootprint &out) const = 0;
	};

	class CParticleStream_MainMemory : public CParticleStreamAbstract
	{
	public:
		static constexpr u32	kMaxAllocSize = 1048576;

		explicit CParticleStream_MainMemory(u32 pageSize = 0);
		~CParticleStream_MainMemory() override;

		const SParticleStreamDef	*StreamDef() const override { return m_StreamDef; }
		u32		ParticleCount() const override { return __atomic_load_n(&m_ParticleCount, __ATOMIC_ACQUIRE); }
		void	LockPages() const override { m_PagesLock.Lock(); }
		void	UnlockPages() const override;
		// The render side's lock of the page list.
		void	LockPagesToRender() const;
		void	MemoryFootprint(SMemoryFootprint &out) const override;

		// Pages lock held for these.
		u32						PageCount() const { return m_Pages.Count(); }
		const PParticlePage		*Pages() const { return m_Pages.Data(); }
		CParticlePage			*Page(u32 index) const { return index < m_Pages.Count() ? m_Pages[index].Get() : nullptr; }
		// The index of `page` in the list, or kInvalidIndex.
		u32						IndexOfPage(const CParticlePage *page) const;

		u32		PageSize() const { return m_PageSize; }
		u32		PageSizeInBytes() const { return m_PageSizeInBytes; }
		u32		PagesToResize() const { return m_PagesToResize; }
		TMemoryView<const S64Bytes>			ConstantData() const { return m_ConstantData; }
		TStridedMemoryView<const CGuid>		ConstantIds() const { return m_ConstantIds; }

		// Binds `streams` (kept by the caller while bound) with the virtual
		// values and their slots; the pages are converted (see the header).
		void	BindStreamDef(const SParticleStreamDef *streams, TMemoryView<const S64Bytes> values, TStridedMemoryView<const CGuid> valueIds,
							  const SParticleImplementationCache *implementation = nullptr);
		// A layout the stream owns (one stream per element size and name, no
		// type) with pages of `pageCapacity` particles; false for a capacity of
		// 0 or above 65536, or when out of memory.
		bool	SetPageLayout(TMemoryView<const u32> elementSizes, TMemoryView<const CStringId> names, u32 pageCapacity);
		u32		LayoutPageCapacity() const { return m_StreamDef != nullptr ? m_PageSize : 0; }
		// The capacity of new pages; pages of another capacity wait for ResizePages.
		void	SetPageSize(u32 pageSize);

		// Room for particles (see the header); `out` gets the page with a
		// reference, the first index and the count, or no page and 0.
		void	AllocateParticlesIFP(SParticleRange &out, u32 count, u32 minimum);
		// A page of the stream's layout, appended when asked (pages lock held);
		// null when no block or page can be had.
		PParticlePage	CreatePage(u32 capacity, u32 byteSize, bool append);
		PParticlePage	CreatePage(bool append) { return CreatePage(m_PageSize, m_PageSizeInBytes, append); }

		// Every page emptied and released.
		void	Clear();
		// Every page released (its holders keep it intact).
		void	ReleasePages();
		// Moves the particles of up to `count` pages of an old capacity into
		// pages of the current one.
		void	ResizePages(u32 count);
		// Pages lock held: releases page i, the last page taking its place.
		void	RemovePage(u32 index);
		// Removes the pages without particles. `remap`, when given (one entry
		// per page), maps each old page index to its new one, kInvalidIndex
		// for a removed page.
		void	RemoveEmptyPages(TMemoryView<u32> remap = TMemoryView<u32>());
		// Render streams: rewrites the page part of every "_ParticleIdInSim"
		// value through `remap`.
		void	RemapParticleIds(TMemoryView<const u32> remap);
		void	CountPagesToResize();
		// Replaces the pages with copies of `source`'s pages that hold particles.
		void	DeepCopy(const CParticleStream_MainMemory &source);
		void	SwapContents(CParticleStream_MainMemory &other);
		// Pages lock held: `pages`, holding the same particles, becomes the
		// page list, and `pages` gets the old one.
		void	_SwapPages(TArray<PParticlePage> &pages);
		u32		CountParticlesInPages() const;
		void	_DEBUG_CheckParticleCountConsistency() const;
		u32		StreamIndexFromName(CStringId name) const;

		// Particles removed from or added to pages by their writers (kills,
		// transfers) outside the stream's own operations.
		void	_AddParticleCount(s64 delta) { __atomic_add_fetch(&m_ParticleCount, u32(delta), __ATOMIC_ACQ_REL); }

	private:
		bool	_ClampPageSizeToAllocatorCapsIFN();
		bool	_ConvertPage(u32 index, const SParticleStreamDef *oldStreams, const u8 *oldIndices);

		u32								m_PageSize;
		u32								m_PageSizeInBytes = 0;
		const SParticleStreamDef		*m_StreamDef = nullptr;
		TMemoryView<const S64Bytes>		m_ConstantData;
		TStridedMemoryView<const CGuid>	m_ConstantIds;
		TArray<PParticlePage>			m_Pages;
		mutable CCriticalSection		m_PagesLock;
		u32								m_PagesToResize = 0;
		u32								m_ParticleCount = 0;
		u32								m_ResizeCursor = 0;
		SParticleStreamDef				*m_OwnedLayout = nullptr;		// SetPageLayout's
	};

	//----------------------------------------------------------------------------

	// Computes the bounds of a page range; unset while m_Function is null.
	struct SPageBoundsCallback
	{
		void	*m_Object = nullptr;
		CAABB	(*m_Function)(void *object, const CParticlePageView &range) = nullptr;

		bool	IsSet() const { return m_Function != nullptr; }
		CAABB	Call(const CParticlePageView &range) const { return m_Function(m_Object, range); }
	};

	// What a medium asks of its storage. The base answers for a storage that
	// holds nothing: every binding succeeds, no particle, no stream.
	class CParticleStorage : public CRefCountedObject
	{
	public:
		explicit CParticleStorage(CStringId storageClass) : m_StorageClass(storageClass) { m_Bounds.Init(); m_Bounds.Reset(); }
		~CParticleStorage() override = default;

		CStringId	StorageClass() const { return m_StorageClass; }

		// Binds the layer's streams (asserts "streamDef != null"), the virtual
		// values of its declaration and its preferred storage size; false when
		// out of memory (the storage then keeps its previous binding).
		virtual bool	BindStreamDef(const SParticleStreamDef *streamDef, const SParticleDeclaration *declaration,
									  const SParticleImplementationCache *implementation, u32 sizeHint)
		{
			(void)streamDef; (void)declaration; (void)implementation; (void)sizeHint;
			return true;
		}
		// The streams whose values place a particle in space (the renderers'
		// position inputs).
		virtual bool	SetLocalizationStreams(TMemoryView<const u32> streams) { (void)streams; return true; }
		// The start of an update: whether the storage still holds particles.
		virtual bool	PrepareUpdate(const SUpdateTimeArgs &timeArgs, float dt) { (void)timeArgs; (void)dt; return !Empty(); }
		virtual void	AdaptPageSize() {}
		// Drops every particle (the render streams keep theirs).
		virtual void	Clear() {}
		virtual void	Reset() { Clear(); }
		virtual u32		ParticleCount() const { return 0; }
		virtual bool	Empty() const { return ParticleCount() == 0; }
		virtual void	MemoryFootprint(SMemoryFootprint &out) const { out.Clear(); }
		virtual CParticleStreamAbstract			*MainStream() { return nullptr; }
		virtual const CParticleStreamAbstract	*MainStream() const { return nullptr; }
		// The stream the render side reads.
		virtual const CParticleStreamAbstract	*RenderStream() const { return MainStream(); }
		// One byte per stream, set for the streams read outside the
		// simulation: those the render streams copy.
		virtual bool	SetRenderStreams(TMemoryView<const u8> flags) { (void)flags; return true; }
		// Where a range of new particles goes among the others of its update:
		// the self ID of its first particle (SpawnOrder), or kUnordered.
		static constexpr u64	kUnordered = ~0ull;
		static u64	SpawnOrder(u32 selfIDHigh, u32 firstSelfID) { return (u64(selfIDHigh) << 32) | firstSelfID; }

		// Room for new particles; the caller writes them and calls
		// ReleaseNewParticles, whatever it got. `order` keys the range among
		// the update's other new particles (see CParticleStorage_MainMemory).
		virtual SParticleRange	AllocateNewParticles(u32 count, u32 minimum, u64 order = kUnordered) { (void)count; (void)minimum; (void)order; return SParticleRange(); }
		virtual void	ReleaseNewParticles() {}

		// The bounds switch; switched off, the bounds are reset.
		virtual void	SetEnableBounds(bool enabled);
		bool			BoundsEnabled() const { return m_EnableBounds; }
		// The exact and expanded boxes of the particles (degenerate for none).
		const CAABB		&Bounds() const { return m_Bounds.m_Bounds; }
		const CAABB		&ExpandedBounds() const { return m_Bounds.m_ExpandedBounds; }
		CParticleStorageBounds			&StorageBounds() { return m_Bounds; }
		const CParticleStorageBounds	&StorageBounds() const { return m_Bounds; }

	protected:
		CStringId				m_StorageClass;
		CParticleStorageBounds	m_Bounds;
		bool					m_EnableBounds = false;
	};

	typedef TRefPtr<CParticleStorage>	PParticleStorage;

	class CParticleStorage_MainMemory : public CParticleStorage
	{
	public:
		enum EStorageSizeHint : u32
		{
			SizeHint_Auto = 0,
			SizeHint_TinyGrowable,
			SizeHint_Tiny,
			SizeHint_Small,
			SizeHint_Medium,
			SizeHint_Large,
			SizeHint_None,			// matches no hint: the first binding applies one
		};

		// The storage's localization grid (storage_localization.cpp).
		struct SLocalizationGrid
		{
			CFloat3			m_CellSize = CFloat3(__builtin_inff());
			u32				m_Dims[3] = {};
			TArray<u32>		m_PageRoom;
			TArray<CFloat4>	m_PageCentres;
			CFloat3			m_Origin = CFloat3(0.0f);
			TArray<u32>		m_CellPages;
			TArray<float>	m_CellScores;
			u32				m_DefragCursor = 0;

			void	Reset();
			u32		CellCount() const { return m_Dims[0] * m_Dims[1] * m_Dims[2]; }
			float	CellVolume() const { return m_CellSize.x() * m_CellSize.y() * m_CellSize.z(); }
		};

		static CStringId	StaticStorageClass();		// "MainMemory"
		static CStringId	ParticleIdInSimStreamName();	// "_ParticleIdInSim"
		static CStringId	SceneDtStreamName();			// "scene.dt"

		CParticleStorage_MainMemory();
		~CParticleStorage_MainMemory() override;

		bool	BindStreamDef(const SParticleStreamDef *streamDef, const SParticleDeclaration *declaration,
							  const SParticleImplementationCache *implementation, u32 sizeHint) override;
		// The capacity of new main-stream pages, clamped to the hint's range;
		// false when it does not change.
		bool	SetPageSize(u32 pageSize);
		bool	SetLocalizationStreams(TMemoryView<const u32> streams) override;
		// Also carries the newborns still waiting in a spawn stream (a merge
		// that found no memory for main pages, an update that evolved none of
		// them) into the update: they lived through the frame before, so each
		// lives this one whole, `dt` its time left, in the receiving stream
		// the update's newborn evolve retires with the frame's new particles.
		bool	PrepareUpdate(const SUpdateTimeArgs &timeArgs, float dt) override;
		void	AdaptPageSize() override;
		void	Clear() override;
		void	Reset() override;
		u32		ParticleCount() const override { return m_MainStream.ParticleCount(); }
		bool	Empty() const override;
		void	MemoryFootprint(SMemoryFootprint &out) const override;
		CParticleStream_MainMemory			*MainStream() override { return &m_MainStream; }
		const CParticleStream_MainMemory	*MainStream() const override { return &m_MainStream; }
		// The render stream the previous update completed.
		const CParticleStream_MainMemory	*RenderStream() const override { return &m_RenderStreams[1 - RenderIndex()]; }
		bool	SetRenderStreams(TMemoryView<const u8> flags) override;
		SParticleRange	AllocateNewParticles(u32 count, u32 minimum, u64 order = kUnordered) override;
		void	ReleaseNewParticles() override { m_SpawnLock.UnlockRead(); }

		// Spawn streams. The spawn and event-kick tasks of several workers take
		// their ranges of the receiving stream in the order they happen to run;
		// each range is kept with its order key (AllocateNewParticles), so that
		// the newborns, the main stream they join and the pages drawn from it
		// do not depend on the workers' timing:
		//   - OrderRetiredSpawns, by the newborn begin task once it retired the
		//     stream: when the ranges are not in key order, the stream gets new
		//     pages, full but the last, counted but not written yet (a stream
		//     holding particles of no kept range stays as it is);
		//   - FillOrderedSpawnPage, first thing of the evolve of each newborn
		//     page, on the workers: writes page `pageIndex` of the new ones
		//     from the ranges (nothing for a page that is not one of them);
		//   - the merge of the stream writes what was not and lets the old
		//     pages go.
		void	SwitchSpawnStream();
		void	OrderRetiredSpawns();
		void	FillOrderedSpawnPage(CParticlePage &page, u32 pageIndex);
		u32		SpawnIndex() const { return __atomic_load_n(&m_SpawnIndex, __ATOMIC_ACQUIRE); }
		CParticleStream_MainMemory	&SpawnStream(u32 index) { return m_SpawnStreams[index & 1]; }
		bool	SpawnStreamEmpty() const { return m_SpawnStreams[SpawnIndex()].ParticleCount() == 0; }
		// Whether the other spawn stream is empty; `index` gets the receiving one.
		bool	RetiredSpawnStreamEmpty(u32 &index) const;

		// Render streams: the update fills CurrentRenderStream; the final update
		// switches them.
		u32		RenderIndex() const { return __atomic_load_n(&m_RenderIndex, __ATOMIC_ACQUIRE); }
		CParticleStream_MainMemory	&CurrentRenderStream() { return m_RenderStreams[RenderIndex()]; }
		CParticleStream_MainMemory	&RenderStreamAt(u32 index) { return m_RenderStreams[index & 1]; }
		void	SwitchRenderStream() { __atomic_store_n(&m_RenderIndex, 1 - RenderIndex(), __ATOMIC_RELEASE); }
		// Copies a range of a main or spawn page into `renderStream` (the
		// collection's default page-collect hook): `tag` bit 0 marks a spawn
		// page. False when a page cannot be made.
		bool	CollectPageToRenderStream(void *context, const CParticlePageView &range, CParticleStream_MainMemory &renderStream, u8 tag);

		// Bounds.
		void	SetPageBoundsCallback(const SPageBoundsCallback &callback) { m_PageBoundsCallback = callback; }
		const SPageBoundsCallback	&PageBoundsCallback() const { return m_PageBoundsCallback; }
		// Empties the exact box when the main stream is empty, then updates the
		// expanded box.
		void	ResetEmptyBounds();
		// The exact box becomes the union of the main stream's page boxes.
		void	MergePageBounds();

		// Merging and collection (storage_merge.cpp). A merge moves each page
		// of `source` whole or not at all: at the first page it cannot place
		// (no memory for new pages, a page that cannot be written) it stops,
		// and that page and the rest stay in `source`; false then.
		bool	MergeStream(CParticleStream_MainMemory &source, bool localized);
		bool	TransferPageToPages(const CParticlePageView &range);
		void	CollectPages(bool localized);
		void	SetupLocalizationGrid(const CParticleStream_MainMemory &main);
		// The first render page whose ids start with the copy of spawn page
		// `sourcePageIndex`, or kInvalidIndex.
		static u32	FindRenderPage(const CParticleStream_MainMemory &renderStream, u32 idStream, u32 sourcePageIndex);
		// Splits two pages at the centre of their union box along `axis`, each
		// keeping one side.
		static void	ExchangeAlongAxis(CParticlePage &pageA, CParticlePage &pageB, TMemoryView<const u32> streams, u32 axis);

		// Definitions and settings.
		const SParticleStreamDef	*StreamDef() const { return m_StreamDef; }
		const SParticleStreamDef	*SpawnStreamDef() const { return m_SpawnStreamDef; }
		const SParticleStreamDef	*RenderStreamDef() const { return m_RenderStreamDef; }
		TMemoryView<const S64Bytes>	ConstantData() const { return m_ConstantData.View(); }
		TMemoryView<const CGuid>	ConstantIds() const { return m_ConstantIds.View(); }
		TMemoryView<const u32>		LocalizationStreams() const { return m_LocalizationStreamIds.View(); }
		u32		SizeHint() const { return m_SizeHint; }
		u32		MinPageSize() const { return m_MinPageSize; }
		u32		MaxPageSize() const { return m_MaxPageSize; }
		float	FramesSincePageSizeChange() const { return m_FramesSincePageSizeChange; }
		const SLocalizationGrid	&Localization() const { return m_Localization; }

		// The first of the page's streams named `nameId`, or kInvalidIndex (also
		// for id 0 and a null page).
		static u32	StreamIdFromName(const CParticlePage *page, CStringId nameId) { return page != nullptr ? page->StreamId(nameId) : kInvalidIndex; }

		u32		m_FrameStartParticleCount = 0;		// the particle count when the update started

	private:
		struct SRenderIdPatch;
		struct STransferTargets;
		struct SMergeUndo;

		// A range of new particles and its order key (storage_order.cpp).
		struct SSpawnRange
		{
			PParticlePage	m_Page;
			u32				m_First = 0;
			u32				m_Count = 0;
			u64				m_Order = kUnordered;
		};
		// The new pages of a retired stream in key order, until its merge.
		struct SSpawnOrder
		{
			const CParticleStream_MainMemory	*m_Stream = nullptr;	// null: none
			TArray<SSpawnRange>		m_Ranges;		// in key order, holding the old pages
			TArray<u32>				m_Starts;		// each range's first place in that order
			TArray<CParticlePage*>	m_Pages;		// the new pages, in the stream
			TArray<u8>				m_Filled;		// per new page, set by its one writer
			u32						m_PageSize = 0;
		};
		void	_RecordSpawnRange(u32 spawnIndex, const SParticleRange &range, u64 order);
		void	_ForgetSpawnRanges(u32 spawnIndex);
		// PrepareUpdate's carry-over of the waiting newborns.
		void	_CarryOverNewborns(float dt);
		bool	_PlanSpawnOrder(CParticleStream_MainMemory &stream, TMemoryView<const SSpawnRange> ranges, TMemoryView<const u32> byOrder);
		// The rest of the new pages of `stream` written, the old pages let go;
		// nothing for another stream. Null: the plan goes unwritten (its pages
		// were cleared).
		void	_FinishSpawnOrder(const CParticleStream_MainMemory *stream);
		// The render stream being filled, its pages in the order of the main
		// pages they copy (their first "_ParticleIdInSim"): page tasks hand
		// them over as they finish.
		void	_OrderRenderPages(CParticleStream_MainMemory &render);

		bool	_LocalizationUsable(const CParticlePage &page) const;
		CFloat3	_ParticlePosition(const CParticlePage &page, u32 index) const;
		CAABB	_SourceBox(const CParticlePageView &range) const;
		// The union of the main stream's page boxes (pages lock taken here).
		CAABB	_PageBoundsUnion() const;
		void	_PrepareRenderIdPatch(SRenderIdPatch &patch, const CParticlePage &source) const;
		u32		_TransferPageToPages_NoLock(const CParticlePageView &range);
		bool	_PrepareNearestCentres(u32 incoming);
		bool	_PrepareHashGrid(u32 incoming);
		u32		_TransferPageToPagesLocalized_MinDistance_NoLock(CParticlePage &page);
		u32		_TransferPageToPagesLocalized_HashGrid_NoLock(CParticlePage &page);
		u32		_TransferLocalized(CParticlePage &page, bool hashGrid);
		u32		_NearestTarget(const CFloat3 &position, u32 &planned, u32 slots, float fill);
		u32		_HashGridTarget(const CFloat3 &position, u32 &planned, u32 slots);
		u32		_PlaceTargets(CParticlePage &page, STransferTargets &targets);
		void	_DefragmentPages_NoLock();
		void	_DefragmentPagesLocalized_NoLock(u32 minFreeRoom, float fillRatio);

		SParticleStreamDef			*m_StreamDef = nullptr;
		SParticleStreamDef			*m_SpawnStreamDef = nullptr;
		TArray<S64Bytes, TArrayStaticController<64>>	m_ConstantData;
		TArray<CGuid>				m_ConstantIds;
		TArray<u32>					m_LocalizationStreamIds;
		SPageBoundsCallback			m_PageBoundsCallback;
		u32							m_SizeHint = SizeHint_None;
		u32							m_MinPageSize = 1024;
		u32							m_MaxPageSize = 2048;
		float						m_FramesSincePageSizeChange = 0.0f;
		CParticleStream_MainMemory	m_SpawnStreams[2];
		CMWMRSpinLock				m_SpawnLock;
		u32							m_SpawnIndex = 0;
		TArray<SSpawnRange>			m_SpawnRanges[2];		// per spawn stream, under its pages lock
		SSpawnOrder					m_SpawnOrder;
		TArray<PParticlePage>		m_PageOrder;			// reused by the two orderings
		CParticleStream_MainMemory	m_MainStream;
		CParticleStream_MainMemory	m_RenderStreams[2];
		SParticleStreamDef			*m_RenderStreamDef = nullptr;
		TArray<CGuid>				m_RenderConstantIds;
		u32							m_RenderIndex = 0;
		SLocalizationGrid			m_Localization;
	};
}
