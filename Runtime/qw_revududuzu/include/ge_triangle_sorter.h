// The render sort: puts the draw elements of one batch (billboards, ribbon
// quads, or single triangles) in drawing order and rewrites the batch's index
// buffer in that order, so that translucent particles are drawn back to front
// or by a per-element sort value.
//
// A sort runs in three steps: fill one SSortEntry per element from the
// particle pages, sort the entries by ascending unsigned key, write the
// output indices from the sorted entries. SortIndices runs them on the
// calling thread; TParallelSort<CTriangleSorter_Parallel_Policy> runs the
// fills and the sort on the worker pool and the write once at the end.
// SortPointsNoIndices sorts triangle by triangle for batches whose pages each
// carry their own index pattern.
//
// Keys (ascending key order is drawing order):
//  - position key: ~bits(d^2), d^2 the single-precision squared distance to
//    m_ViewPosition ((dx*dx + dy*dy) + dz*dz): the farthest sorts first, and
//    an infinite distance gives 0x807FFFFF;
//  - sort-value key: the order-preserving float map (bits ^ 0xFFFFFFFF when
//    negative, bits ^ 0x80000000 otherwise): the lowest value sorts first,
//    -inf gives 0x007FFFFF;
//  - invalid element (indirection not below m_VertexCount): 0x807FFFFF with
//    positions, 0x007FFFFF with sort values, value 0;
//  - filler: 0x007FFFFF, below every position key (value 0 in the element
//    modes, the slot's own triangle in the per-triangle mode).
// Entries with equal keys come in no promised order.
//
// The sorter only reads the pages it is pointed at; a run writes the output
// index buffer and the scratch buffer. The caller fills the members, keeps
// everything they point at alive and unchanged until the run ended, and may
// refill and rerun the sorter for the next batch.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"
#include "kr_parallel_sort.h"
#include "mt_vector.h"

namespace Flarewisp
{
	// The 8-byte sort element: compared by key alone, moved as one word.
	struct SSortEntry
	{
		u32		m_Key;
		u32		m_Value;	// first vertex (element modes) or triangle in the copy (per-triangle mode)
	};
	static_assert(sizeof(SSortEntry) == 8);

	namespace SortKeys
	{
		constexpr u32	kFiller = 0x007FFFFFu;
		constexpr u32	kInvalidPosition = 0x807FFFFFu;
		constexpr u32	kInvalidSortValue = 0x007FFFFFu;

		QW_FORCEINLINE u32	FromSquaredDistance(float d2) { return ~__builtin_bit_cast(u32, d2); }
		QW_FORCEINLINE u32	FromSortValue(float v)
		{
			const u32	b = __builtin_bit_cast(u32, v);
			return b ^ ((b & 0x80000000u) != 0 ? 0xFFFFFFFFu : 0x80000000u);
		}
		QW_FORCEINLINE float	SquaredDistance(const CFloat3 &p, const CFloat3 &view)
		{
			const float	dx = p.x() - view.x();
			const float	dy = p.y() - view.y();
			const float	dz = p.z() - view.z();
			return (dx * dx + dy * dy) + dz * dz;
		}
		QW_FORCEINLINE u32	FromPosition(const CFloat3 &p, const CFloat3 &view) { return FromSquaredDistance(SquaredDistance(p, view)); }
	}

	class CTriangleSorter
	{
	public:
		enum ETriangleSortMode : u32
		{
			Elements = 1,				// value: drawn index x m_VerticesPerElement
			Indirection = 2,			// value: m_Indirection[element]
			IndirectionTubeQuads = 3,	// as 2, and each element's quads sorted among themselves
			PointsNoIndices = 4,		// one entry per triangle (SortPointsNoIndices)
		};
		enum ESortKeySource : u32
		{
			Positions = 1,
			SortValues = 2,
		};
		enum ESortIndexFormat : u32
		{
			U16 = 1,
			U32 = 2,
		};

		// Where an element lies: its page, the slot its page run starts at, and the
		// drawn elements of that page before it. Past every page: (page count, 0, 0).
		struct SElementLocation
		{
			u32		m_Page;
			u32		m_Slot;
			u32		m_Offset;
		};

		// ---- Members, filled by the caller before a run ----
		u32		m_IndexFormat = U32;
		TMemoryView<u32>	m_Indices32;
		TMemoryView<u16>	m_Indices16;
		u32		m_IndexCapacity = 0;	// indices the output takes
		u32		m_VertexCount = 0;		// an element whose vertices don't all lie below it is not drawn
		u32		m_KeySource = Positions;
		CFloat3	m_ViewPosition;
		// Per page: its position stream, sort-value stream, enabled mask (one byte
		// per slot, non-zero when drawn; empty when every slot is drawn) and drawn
		// count. The count of m_PageDrawnCounts is the number of pages.
		TStridedMemoryView<const TStridedMemoryView<const CFloat3>>	m_PagePositions;
		TStridedMemoryView<const TStridedMemoryView<const float>>	m_PageSortValues;
		TStridedMemoryView<const TStridedMemoryView<const u8>>		m_PageEnabledMasks;
		TStridedMemoryView<const u32>	m_PageDrawnCounts;
		u32		m_ElementCount = 0;		// element modes: drawn elements of all pages
		u32		m_Mode = Elements;
		TMemoryView<const u32>	m_IndexPattern;				// element modes: offsets from the first vertex
		u32		m_VerticesPerElement = 0;					// modes 1 and 3
		TMemoryView<const TMemoryView<const u32>>	m_PageIndexPatterns;	// mode 4: per page
		TMemoryView<const u32>	m_PageVerticesPerElement;	// mode 4: per page
		TMemoryView<const u32>	m_Indirection;				// modes 2 and 3: first vertex per element
		TMemoryView<const CFloat4>	m_TubeQuadCenters;		// mode 3: 16 per element
		u32		m_TriangleIndexCount = 0;					// mode 4: indices to sort

		// ---- Scratch sizes and views (k indices, t = k / 3 triangles) ----
		static constexpr u32	Even(u32 n) { return (n + 1) & ~1u; }
		// Two arrays of even(n) entries (element modes).
		static constexpr u32	KeyBufferSize(u32 n) { return Even(n) * 16; }
		static constexpr u32	TriangleKeysSize(u32 k) { return Even(k / 3) * 8; }
		static constexpr u32	TriangleCopySize(u32 k) { return (4 * k + 4) & ~7u; }
		// Two triangle entry arrays, then the triangle copy.
		static constexpr u32	ScratchBufferSize(u32 k) { return TriangleCopySize(k) + Even(k / 3) * 16; }
		static TMemoryView<SSortEntry>	ElementKeysView(void *buffer, u32 n, u32 half) { return TMemoryView<SSortEntry>(static_cast<SSortEntry*>(buffer) + half * Even(n), n); }
		static TMemoryView<SSortEntry>	TriangleKeysView(void *buffer, u32 k, u32 half) { return TMemoryView<SSortEntry>(static_cast<SSortEntry*>(buffer) + half * Even(k / 3), k / 3); }
		static TMemoryView<u32>	TriangleCopyView32(void *buffer, u32 k) { return TMemoryView<u32>(reinterpret_cast<u32*>(static_cast<u8*>(buffer) + u64(Even(k / 3)) * 16), k); }
		static TMemoryView<u16>	TriangleCopyView16(void *buffer, u32 k) { return TMemoryView<u16>(reinterpret_cast<u16*>(static_cast<u8*>(buffer) + u64(Even(k / 3)) * 16), k); }

		// ---- The sort ----
		// Sorts n entries of source into output by ascending key (radix sort above
		// 109 entries, else a copy and a quick sort). The arrays don't overlap; the
		// source is undefined afterwards.
		static void		Sort(SSortEntry *source, SSortEntry *output, u32 n);
		// Stable 11/11/10-bit radix sort from source to output (source overwritten).
		static void		_RadixSort(SSortEntry *source, SSortEntry *output, u32 n);
		// In-place quick sort of [lo, hi] (selection sort for 12 entries or fewer).
		static void		_QuickSort(SSortEntry *entries, s32 lo, s32 hi);

		// ---- Runs ----
		// The serial run of modes 1 to 3. A scratch holds KeyBufferSize(m_ElementCount)
		// bytes, 16-byte aligned; null allocates one for the run (nothing is written
		// when that fails).
		void			SortIndices(void *scratch) const;
		// The per-triangle run of mode 4. A scratch holds ScratchBufferSize(k) bytes,
		// 16-byte aligned; null allocates one for the run.
		void			SortPointsNoIndices(void *scratch) const;
		template<typename _Index>
		void			_SortPointsNoIndices(void *scratch) const;

		// ---- Key sources ----
		SElementLocation	LocateElement(u32 element) const;
		// Fills the entries of elements [start, start + count) into destination
		// (the dispatch on m_Mode and m_KeySource). What no page provides is filled
		// with fillers (mode 1) or invalid entries (modes 2 and 3); without pages, an
		// unknown mode or key source, every entry is a filler.
		void			_FillElements(u32 start, u32 count, SSortEntry *destination) const;
		void			_FillFromPositions(u32 start, u32 count, SSortEntry *destination) const;
		void			_FillFromSortValues(u32 start, u32 count, SSortEntry *destination) const;
		void			_FillFromPositionsIndirect(u32 start, u32 count, SSortEntry *destination) const;
		void			_FillFromSortValuesIndirect(u32 start, u32 count, SSortEntry *destination) const;

		// Builders of one run of c entries over the run's slots. Every slot is drawn
		// when c >= the slot count (dense path); otherwise the slots whose mask byte
		// is 0 are skipped (an empty mask skips none). The destination needs no
		// alignment. Values: first + k x step, or the k-th indirection value, which
		// makes the entry invalid when it is not below limit.
		static void		_BuildPositionKeys(TMemoryView<SSortEntry> out, const TStridedMemoryView<const CFloat3> &stream, const CFloat3 &viewPosition, TMemoryView<const u8> mask, u32 firstValue, u32 step);
		static void		_BuildSortValueKeys(TMemoryView<SSortEntry> out, const TStridedMemoryView<const float> &stream, TMemoryView<const u8> mask, u32 firstValue, u32 step);
		static void		_BuildPositionKeysIndirect(TMemoryView<SSortEntry> out, const TStridedMemoryView<const CFloat3> &stream, const CFloat3 &viewPosition, TMemoryView<const u8> mask, const u32 *indirection, u32 limit);
		static void		_BuildSortValueKeysIndirect(TMemoryView<SSortEntry> out, const TStridedMemoryView<const float> &stream, TMemoryView<const u8> mask, const u32 *indirection, u32 limit);
		// The widening step of the sort-value builders: entries with the sort-value
		// key of values[k] (which may lie in the upper half of the entries
		// themselves: the entries are written front to back).
		static void		_WidenSortValues(TMemoryView<SSortEntry> out, const float *values, u32 firstValue, u32 step);
		static void		_WidenSortValuesIndirect(TMemoryView<SSortEntry> out, const float *values, const u32 *indirection, u32 limit);

		// ---- Write step ----
		// Writes the output indices from n sorted entries: the h = min(n,
		// capacity / pattern count) last ones, from entry (n - h) with bit 0
		// cleared (one early when n - h is odd, keeping the window 16-byte aligned).
		// Nothing for an empty pattern, no pages, mode 4 or an unknown format.
		void			_WriteIndices(const SSortEntry *sorted) const;

	protected:
		template<typename _Walk>
		u32				_WalkPages(u32 start, u32 count, SSortEntry *destination, _Walk &&buildRun) const;
		// The mask bytes of a run (empty when the page has no mask).
		TMemoryView<const u8>	_RunMask(u32 page, u32 slot, u32 slotCount) const;
		bool			_HasPages() const { return m_PageDrawnCounts.Data() != nullptr && m_PageDrawnCounts.Count() != 0; }
	};

	//----------------------------------------------------------------------------
	// The sorter as the policy of the parallel sort job.

	class CTriangleSorter_Parallel_Policy : public CTriangleSorter
	{
	public:
		typedef SSortEntry	TSortEntry;

		u32		SortElementCount() const { return m_ElementCount; }
		// Entries per buffer: even(n), or in mode 4 even(c / 2) + even(c / 3) for
		// c = m_IndexCapacity (never below even(n)).
		u32		SortKeyCount() const;

		// Fills elements [start, start + count) into (*destination)[0, count); may
		// run concurrently for disjoint ranges.
		void	FillSource(u32 start, u32 count, SSortEntry **destination) const;
		// The write step over the m_ElementCount sorted entries.
		void	Finished(TMemoryView<SSortEntry> sorted) const;
	};

	typedef TParallelSort<CTriangleSorter_Parallel_Policy>	CTriangleSorterParallel;

	//----------------------------------------------------------------------------
	// Index expansion: element k of the window writes pattern[j] + value(k) at
	// output[k x c + j], c the pattern count (16-bit forms keep the low 16 bits).
	// c = 1 writes the values alone. Paths for c = 1, 3, 6 (and 12 in 32 bits)
	// write 16-byte streaming stores when the output is 16-byte aligned; other
	// sizes and unaligned outputs take the element loop and record a slow-path
	// note. Entries need no alignment.

	template<typename _Index>
	void	ExpandIndices(TMemoryView<const u32> pattern, const SSortEntry *entries, _Index *output, u32 n);
	template<> void	ExpandIndices<u32>(TMemoryView<const u32> pattern, const SSortEntry *entries, u32 *output, u32 n);
	template<> void	ExpandIndices<u16>(TMemoryView<const u32> pattern, const SSortEntry *entries, u16 *output, u32 n);

	// Tube ribbons: as ExpandIndices for q = min(c / 6, 16) quads per element,
	// each element's quads written farthest first (rows of 6 pattern offsets;
	// the element of first vertex v owns centres [16 (v / V), +16)). Elements
	// with c below 6, V = 0, or centres past the centre array are left untouched.
	template<typename _Index>
	void	ExpandAndSortIndices(TMemoryView<const u32> pattern, TMemoryView<const CFloat4> tubeQuadCenters, const CFloat3 &viewPosition, const SSortEntry *entries, _Index *output, u32 n, u32 verticesPerElement);
	template<> void	ExpandAndSortIndices<u32>(TMemoryView<const u32> pattern, TMemoryView<const CFloat4> tubeQuadCenters, const CFloat3 &viewPosition, const SSortEntry *entries, u32 *output, u32 n, u32 verticesPerElement);
	template<> void	ExpandAndSortIndices<u16>(TMemoryView<const u32> pattern, TMemoryView<const CFloat4> tubeQuadCenters, const CFloat3 &viewPosition, const SSortEntry *entries, u16 *output, u32 n, u32 verticesPerElement);

	// Turns p particle entries into p x r triangle entries in place: entry q
	// gets value m + q r, entry j p + q the key of entry q and value m + q r + j.
	void	ExpandSortToTriangles(SSortEntry *entries, u32 p, u32 r, u32 firstTriangle);
}
