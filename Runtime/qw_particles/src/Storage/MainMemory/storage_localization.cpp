// Localized pages: the localization grid, the nearest-centre and hash-grid
// placements of a merge, and the localized defragmentation.
#include "storage_merge.h"

#include "kr_perf_monitor.h"
#include "kr_profiler.h"
#include "kr_profiler_scope.h"

#include <cmath>

namespace Flarewisp
{
	namespace
	{
		inline bool	IsFinite(float v) { return std::isfinite(v); }

		// The cell of one coordinate: truncation of (v - origin) / size,
		// clamped to [0, dim - 1] (NaN gives 0).
		inline u32	CellOf(float v, float origin, float size, u32 dim)
		{
			// With origin 0, size 2 and dim 3, a v of 7.5 gives x = 3.75 and is cut to cell 2. The
			// upper limit is tested before the cast, so an x too large for u32 is not converted.
			const float	x = (v - origin) / size;
			if (!(x >= 1.0f))
				return 0;
			return x >= float(dim - 1) ? dim - 1 : u32(x);
		}

		// The largest per-axis distance, counted in cells: 3 units in x with cells of 2 and 1 unit
		// in y with cells of 4 give max(1.5, 0.25) = 1.5. A NaN quotient fails a > d and is passed
		// over, and an infinite cell size turns finite distances into 0.
		inline float	NormalizedDistance(const CFloat3 &p, const CFloat4 &centre, const CFloat3 &cellSize)
		{
			float	d = 0.0f;
			for (u32 c = 0; c < 3; ++c)
			{
				const float	a = fabsf(p[c] - centre[c]) / cellSize[c];
				d = a > d ? a : d;
			}
			return d;
		}
	}

	namespace StorageLocalization
	{
		// Averages the streams: positions (0, 0, 0) and (4, 2, 0) give (2, 1, 0). It checks
		// nothing and divides by the number of streams, so StreamsUsable must have accepted the
		// page and the list first.
		CFloat3	ParticlePosition(const CParticlePage &page, TMemoryView<const u32> streams, u32 index)
		{
			CFloat3	sum(0.0f);
			for (const u32 s : streams)
			{
				const SParticleStreamField	field = page.StreamField(s);
				float	xyz[3];
				memcpy(xyz, static_cast<const u8*>(field.m_Data) + u64(field.m_Stride) * index, 12);
				sum = sum + CFloat3(xyz[0], xyz[1], xyz[2]);
			}
			return sum / float(streams.Count());
		}

		bool	StreamsUsable(const CParticlePage &page, TMemoryView<const u32> streams)
		{
			if (streams.Empty() || page.Count() == 0)
				return false;
			for (const u32 s : streams)
			{
				const SParticleStreamField	field = page.StreamField(s);
				// Three floats take 12 bytes, so a smaller stride cannot hold a position. A stride
				// of 0 is let through: ParticlePosition then reads the same element for every
				// index, one value shared by the page.
				if (s >= page.StreamCount() || field.m_Data == nullptr || (field.m_Stride != 0 && field.m_Stride < 12))
					return false;
			}
			return true;
		}

		// A flat or inverted box has volume 0. The defragmentation relies on this to turn such a
		// page down before it divides by the volume.
		float	BoxVolume(const CAABB &box)
		{
			float	v = 1.0f;
			for (u32 c = 0; c < 3; ++c)
			{
				const float	e = box.m_Max[c] - box.m_Min[c];
				v *= e > 0.0f ? e : 0.0f;
			}
			return v;
		}

		// Clamping every edge at 0 keeps two negative edges from multiplying into a positive
		// volume: -1 * -2 * 3 would otherwise report an overlap of 6 for boxes that miss each
		// other on two axes.
		float	OverlapVolume(const CAABB &a, const CAABB &b)
		{
			float	v = 1.0f;
			for (u32 c = 0; c < 3; ++c)
			{
				const float	lo = a.m_Min[c] > b.m_Min[c] ? a.m_Min[c] : b.m_Min[c];
				const float	hi = a.m_Max[c] < b.m_Max[c] ? a.m_Max[c] : b.m_Max[c];
				const float	e = hi - lo;
				v *= e > 0.0f ? e : 0.0f;
			}
			return v;
		}
	}

	using namespace StorageLocalization;

	//----------------------------------------------------------------------------
	// The grid

	void	CParticleStorage_MainMemory::SLocalizationGrid::Reset()
	{
		m_CellSize = CFloat3(__builtin_inff());
		m_Dims[0] = m_Dims[1] = m_Dims[2] = 0;
		m_PageRoom.Clean();
		m_PageCentres.Clean();
		m_Origin = CFloat3(0.0f);
		m_CellPages.Clean();
		m_CellScores.Clean();
		m_DefragCursor = 0;
	}

	// Aims at one cell for each page's worth of particles, up to 64. With 8000 particles in pages
	// of 1024 the target is 7 + 1 = 8; a box of 8 x 4 x 2 has volume 64, so side is 2 and the
	// dimensions become 4, 2 and 1.
	void	CParticleStorage_MainMemory::SetupLocalizationGrid(const CParticleStream_MainMemory &main)
	{
		SLocalizationGrid	&g = m_Localization;
		// The union of the pages' boxes, finite values only; a page without
		// bounds (its box inverted) adds nothing.
		CFloat3	lo(__builtin_inff()), hi(-__builtin_inff());
		for (u32 p = 0; p < main.PageCount(); ++p)
		{
			const CAABB	box = main.Page(p)->Bounds();
			if (!CParticleStorageBounds::IsValid(box))
				continue;
			for (u32 c = 0; c < 3; ++c)
			{
				if (IsFinite(box.m_Min[c]) && box.m_Min[c] < lo[c])
					lo[c] = box.m_Min[c];
				if (IsFinite(box.m_Max[c]) && box.m_Max[c] > hi[c])
					hi[c] = box.m_Max[c];
			}
		}
		const CFloat3	extent = hi - lo;
		const float		volume = extent.x() * extent.y() * extent.z();
		// Without a valid box lo and hi are still infinite, and a flat box has volume 0. These
		// cases, and a volume that overflows, end in a single cell of infinite size, where CellOf
		// gives 0 for finite positions.
		if (!IsFinite(lo.x()) || !IsFinite(lo.y()) || !IsFinite(lo.z()) || !IsFinite(hi.x()) || !IsFinite(hi.y()) || !IsFinite(hi.z()) ||
			!(volume > 0.0f) || !IsFinite(volume))
		{
			g.m_CellSize = CFloat3(__builtin_inff());
			g.m_Dims[0] = g.m_Dims[1] = g.m_Dims[2] = 1;
			g.m_Origin = IsFinite(lo.x()) && IsFinite(lo.y()) && IsFinite(lo.z()) ? lo : CFloat3(0.0f);
			return;
		}
		const u32	target = main.ParticleCount() / main.PageSize() + 1;
		const float	cells = float(target < 64 ? target : 64);
		const float	side = cbrtf(volume / cells);
		for (u32 c = 0; c < 3; ++c)
		{
			// Never more than 64 cells in all: a dimension beyond that would be
			// cut down to it anyway.
			const float	n = extent[c] / side;
			// A side shorter than one cell is raised to 1, so the product can far exceed the
			// target: a box of 100 x 100 x 0.01 with 64 cells has side 1.16 and starts at 86 x 86
			// x 1.
			g.m_Dims[c] = !(n >= 1.0f) ? 1 : (n >= 65536.0f ? 65536 : u32(n));
		}
		// Takes one off the largest dimension until the grid fits: 86 x 86 x 1 comes down through
		// 9 x 9 = 81 and 8 x 9 = 72 to 8 x 8 = 64.
		while (u64(g.m_Dims[0]) * g.m_Dims[1] * g.m_Dims[2] > 64)
		{
			if (g.m_Dims[2] > g.m_Dims[0] && g.m_Dims[2] > g.m_Dims[1])
				--g.m_Dims[2];
			else if (g.m_Dims[1] > g.m_Dims[0])
				--g.m_Dims[1];
			else
				--g.m_Dims[0];
		}
		// Divided by the reduced dimensions, not taken from side, so that the cells span the whole
		// box.
		for (u32 c = 0; c < 3; ++c)
			g.m_CellSize[c] = extent[c] / float(g.m_Dims[c]);
		g.m_Origin = lo;
	}

	//----------------------------------------------------------------------------
	// Nearest centre

	bool	CParticleStorage_MainMemory::_PrepareNearestCentres(u32 incoming)
	{
		// Sizes the tables for the pages the merge may need, before any is made. With 100 free
		// places, 1200 incoming and pages of 1024, extra is (1100 + 1023) / 1024 = 2; the
		// additional slot allows for a page opened because of distance, not lack of room.
		SLocalizationGrid			&g = m_Localization;
		CParticleStream_MainMemory	&main = m_MainStream;
		u64	free = 0;
		for (u32 p = 0; p < main.PageCount(); ++p)
			free += main.Page(p)->FreeCount();
		const u32	pageSize = main.PageSize();
		const u64	extra = free <= incoming ? (incoming - free + pageSize - 1) / pageSize : 0;
		const u64	slots = u64(main.PageCount()) + extra + 1;
		if (!g.m_PageRoom.Resize(slots) || !g.m_PageCentres.Resize(slots))
			return false;
		for (u32 p = 0; p < main.PageCount(); ++p)
		{
			const CParticlePage	&page = *main.Page(p);
			for (u32 c = 0; c < 3; ++c)
			{
				const float	lo = page.m_BoundsMin[c], hi = page.m_BoundsMax[c];
				// Without a finite bound the axis gets centre 0, as adding +infinity and -infinity
				// would give NaN.
				g.m_PageCentres[p][c] = !IsFinite(lo) && !IsFinite(hi) ? 0.0f : (lo + hi) * 0.5f;
			}
			g.m_PageCentres[p][3] = 0.0f;
			g.m_PageRoom[p] = page.FreeCount();
		}
		return true;
	}

	u32	CParticleStorage_MainMemory::_TransferPageToPagesLocalized_MinDistance_NoLock(CParticlePage &page)
	{
		QW_PROFILE_SCOPE("_TransferPageToPagesLocalized_MinDistance_NoLock");
		return _TransferLocalized(page, false);
	}

	// Works on the tables alone: planned is the index a page will have once _PlaceTargets creates
	// it, and the caller takes the chosen place off m_PageRoom.
	u32	CParticleStorage_MainMemory::_NearestTarget(const CFloat3 &p, u32 &planned, u32 slots, float fill)
	{
		SLocalizationGrid	&g = m_Localization;
		// Candidates four at a time by index modulo 4 (lower remainder, then
		// lower index on ties), the last ones only when strictly nearer.
		const u32	full = planned & ~3u;
		float		laneDistance[4] = { __builtin_inff(), __builtin_inff(), __builtin_inff(), __builtin_inff() };
		u32			laneBest[4] = { kInvalidIndex, kInvalidIndex, kInvalidIndex, kInvalidIndex };
		// With 10 planned pages, indices 0 to 7 compete within their lanes here, and 8 and 9 are
		// tried after the lanes are compared.
		for (u32 j = 0; j < full; ++j)
		{
			if (g.m_PageRoom[j] == 0)
				continue;
			const float	d = NormalizedDistance(p, g.m_PageCentres[j], g.m_CellSize);
			if (laneBest[j & 3] == kInvalidIndex || d < laneDistance[j & 3])
			{
				laneDistance[j & 3] = d;
				laneBest[j & 3] = j;
			}
		}
		u32		best = kInvalidIndex;
		float	bestDistance = __builtin_inff();
		for (u32 r = 0; r < 4; ++r)
		{
			if (laneBest[r] != kInvalidIndex && (best == kInvalidIndex || laneDistance[r] < bestDistance))
			{
				best = laneBest[r];
				bestDistance = laneDistance[r];
			}
		}
		for (u32 j = full; j < planned; ++j)
		{
			if (g.m_PageRoom[j] == 0)
				continue;
			const float	d = NormalizedDistance(p, g.m_PageCentres[j], g.m_CellSize);
			if (best == kInvalidIndex || d < bestDistance)
			{
				best = j;
				bestDistance = d;
			}
		}
		// Far from every page for how full they are: a new page centred here.
		if (planned < slots && (best == kInvalidIndex || !(bestDistance * fill * fill < 2.0f)))
		{
			// The fuller the main stream, the nearer a page must be to be joined: within 2 cells
			// at fill 1, within 2 / 0.25 = 8 cells at fill 0.5. With all slots planned, the
			// nearest page with room is taken at any distance.
			g.m_PageCentres[planned] = CFloat4(p, 0.0f);
			g.m_PageRoom[planned] = m_MainStream.PageSize();
			return planned++;
		}
		return best;
	}

	//----------------------------------------------------------------------------
	// Hash grid

	bool	CParticleStorage_MainMemory::_PrepareHashGrid(u32 incoming)
	{
		SLocalizationGrid			&g = m_Localization;
		CParticleStream_MainMemory	&main = m_MainStream;
		const u32	cells = g.CellCount();
		const u32	pageSize = main.PageSize();
		// One new page for each cell, plus pages for the remaining particles: 64 cells, 2000
		// incoming and pages of 1024 leave a rest of 1936, so 64 + 2 slots follow the existing
		// pages.
		const u64	rest = incoming > cells ? incoming - cells : 0;
		const u64	slots = u64(main.PageCount()) + cells + (rest + pageSize - 1) / pageSize;
		if (cells == 0 || !g.m_CellPages.Resize(cells) || !g.m_CellScores.Resize(cells) || !g.m_PageRoom.Resize(slots))
			return false;
		for (u32 c = 0; c < cells; ++c)
		{
			g.m_CellPages[c] = kInvalidIndex;
			g.m_CellScores[c] = 0.0f;
		}
		const float	cellVolume = g.CellVolume();
		for (u32 p = 0; p < main.PageCount(); ++p)
		{
			const CParticlePage	&page = *main.Page(p);
			g.m_PageRoom[p] = page.FreeCount();
			const CAABB	box = page.Bounds();
			if (!CParticleStorageBounds::IsValid(box) || page.FreeCount() == 0)
				continue;
			bool	finite = true;
			for (u32 c = 0; c < 3; ++c)
				finite = finite && IsFinite(box.m_Min[c]) && IsFinite(box.m_Max[c]);
			if (!finite)
				continue;
			u32	from[3], to[3];
			for (u32 c = 0; c < 3; ++c)
			{
				from[c] = CellOf(box.m_Min[c], g.m_Origin[c], g.m_CellSize[c], g.m_Dims[c]);
				to[c] = CellOf(box.m_Max[c], g.m_Origin[c], g.m_CellSize[c], g.m_Dims[c]);
			}
			const float	roomRatio = float(page.FreeCount()) / float(pageSize);
			for (u32 z = from[2]; z <= to[2]; ++z)
				for (u32 y = from[1]; y <= to[1]; ++y)
					for (u32 x = from[0]; x <= to[0]; ++x)
					{
						const u32	cell[3] = { x, y, z };
						CAABB		cellBox;
						for (u32 c = 0; c < 3; ++c)
						{
							cellBox.m_Min[c] = g.m_Origin[c] + float(cell[c]) * g.m_CellSize[c];
							cellBox.m_Max[c] = cellBox.m_Min[c] + g.m_CellSize[c];
						}
						// A page that covers half the cell and has a quarter of its places free
						// scores 0.5 * 0.25 = 0.125. The strict comparison lets the lower page
						// index win a tie and leaves a cell with score 0 unowned.
						const float	score = OverlapVolume(cellBox, box) / cellVolume * roomRatio;
						const u32	index = (z * g.m_Dims[1] + y) * g.m_Dims[0] + x;
						if (score > g.m_CellScores[index])
						{
							g.m_CellPages[index] = p;
							g.m_CellScores[index] = score;
						}
					}
		}
		return true;
	}

	u32	CParticleStorage_MainMemory::_TransferPageToPagesLocalized_HashGrid_NoLock(CParticlePage &page)
	{
		QW_PROFILE_SCOPE("_TransferPageToPagesLocalized_HashGrid_NoLock");
		return _TransferLocalized(page, true);
	}

	u32	CParticleStorage_MainMemory::_HashGridTarget(const CFloat3 &p, u32 &planned, u32 slots)
	{
		SLocalizationGrid	&g = m_Localization;
		u32	cell[3];
		for (u32 c = 0; c < 3; ++c)
			cell[c] = CellOf(p[c], g.m_Origin[c], g.m_CellSize[c], g.m_Dims[c]);
		const u32	index = (cell[2] * g.m_Dims[1] + cell[1]) * g.m_Dims[0] + cell[0];
		const u32	owner = g.m_CellPages[index];
		// The room already counts planned particles, so an owner can be full here while its real
		// count is still lower.
		if (owner != kInvalidIndex && g.m_PageRoom[owner] != 0)
			return owner;
		if (planned >= slots)
			return kInvalidIndex;
		g.m_PageRoom[planned] = m_MainStream.PageSize();
		// A full page hands every cell it had to the new one.
		const u32	cells = g.CellCount();
		for (u32 c = 0; c < cells; ++c)
		{
			if (c == index || (owner != kInvalidIndex && g.m_CellPages[c] == owner))
				g.m_CellPages[c] = planned;
		}
		return planned++;
	}

	// Plans the whole page before anything moves. m_PageRoom is not rebuilt here: it must come
	// from the matching prepare method, and it carries the places taken by one source page over to
	// the next.
	u32	CParticleStorage_MainMemory::_TransferLocalized(CParticlePage &page, bool hashGrid)
	{
		const u32	n = page.Count();
		STransferTargets	targets;
		if (n == 0 || !targets.m_Targets.Init(n))
			return 0;
		SLocalizationGrid			&g = m_Localization;
		CParticleStream_MainMemory	&main = m_MainStream;
		const u32	slots = g.m_PageRoom.Count();
		// The + 1 keeps the division defined without pages; 1536 particles in two pages of 1024
		// give about 0.75.
		const float	ratio = float(main.ParticleCount()) / (float(main.PageSize()) * float(main.PageCount()) + 1.0f);
		const float	fill = ratio < 1.0f ? ratio : 1.0f;
		u32			planned = main.PageCount();
		for (u32 k = 0; k < n; ++k)
		{
			const CFloat3	p = ParticlePosition(page, m_LocalizationStreamIds.View(), k);
			const u32		target = hashGrid ? _HashGridTarget(p, planned, slots) : _NearestTarget(p, planned, slots, fill);
			if (target != kInvalidIndex)
				--g.m_PageRoom[target];
			targets.m_Targets[k] = target;
		}
		targets.m_Planned = planned;
		return _PlaceTargets(page, targets);
	}

	//----------------------------------------------------------------------------
	// Placing what was planned

	u32	CParticleStorage_MainMemory::_PlaceTargets(CParticlePage &page, STransferTargets &targets)
	{
		CParticleStream_MainMemory	&main = m_MainStream;
		const u32	n = page.Count();
		// The planned indices rely on new pages joining the end of the list. If a page cannot be
		// made, the particles meant for it fail t < pages below, stay unplaced and are missing
		// from the returned count.
		while (main.PageCount() < targets.m_Planned && main.CreatePage(true) != nullptr)
		{
		}
		SRenderIdPatch	patch;
		_PrepareRenderIdPatch(patch, page);
		TStorageScratch<u32, 256>	moved;
		const u32	pages = main.PageCount();
		if (!moved.Init(pages))
			return 0;
		for (u32 t = 0; t < pages; ++t)
			moved[t] = 0;
		u32	placed = 0;
		for (u32 i = 0; i < n; )
		{
			const u32	t = targets.m_Targets[i];
			u32			j = i + 1;
			// Equal neighbours share one append: targets 5, 5, 5, 2, 5 make three appends, of 3, 1
			// and 1 particles.
			while (j < n && targets.m_Targets[j] == t)
				++j;
			if (t < pages)
			{
				CParticlePage	&to = *main.Page(t);
				const u32		first = to.Count();
				if (to.AppendParticlesFrom(page, i, j - i))
				{
					patch.Patch(i, j - i, t, first);
					moved[t] += j - i;
					placed += j - i;
				}
			}
			i = j;
		}
		if (m_PageBoundsCallback.IsSet())
		{
			for (u32 t = 0; t < pages; ++t)
			{
				if (moved[t] == 0)
					continue;
				CParticlePage	&to = *main.Page(t);
				// The newcomers are the tail of the page. The start is rounded down to a multiple
				// of 4: with 1030 particles, 7 of them new, it goes from 1023 to 1020 and takes in
				// three older ones.
				const u32		from = (to.Count() - moved[t]) & ~3u;
				to.ExtendBounds(m_PageBoundsCallback.Call(CParticlePageView(&to, from, to.Count() - from)));
			}
		}
		return placed;
	}

	//----------------------------------------------------------------------------
	// Defragmentation

	void	CParticleStorage_MainMemory::_DefragmentPagesLocalized_NoLock(u32 minFreeRoom, float fillRatio)
	{
		QW_PROFILE_SCOPE("_DefragmentPagesLocalized_NoLock");
		CParticleStream_MainMemory	&main = m_MainStream;
		const CParticleStream_MainMemory	&render = m_RenderStreams[RenderIndex()];
		if (main.ParticleCount() == 0)
			return;
		// The ids collected for rendering hold a main page index and a particle index. Moving
		// particles while such a copy exists would make those ids name others.
		if (render.ParticleCount() != 0 && render.StreamIndexFromName(ParticleIdInSimStreamName()) != kInvalidIndex)
		{
			CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY,
										 "Localized-pages, copy-on-collect and editor-debugger are all active. Skip a part of the page-defragmentation process");
			return;
		}
		SetupLocalizationGrid(main);
		SLocalizationGrid	&g = m_Localization;
		const u32	pageCount = main.PageCount();

		// Merge one sparse page into fuller pages it overlaps.
		const u32	tries = pageCount < 16 ? pageCount : 16;
		// Looks at up to 16 pages but works on the first that qualifies, which bounds the cost of
		// a call. With capacity 1024 and fillRatio 0.5, a page qualifies below 512 particles.
		for (u32 t = 0; t < tries; ++t)
		{
			g.m_DefragCursor = g.m_DefragCursor + 1 >= pageCount ? 0 : g.m_DefragCursor + 1;
			CParticlePage	&h = *main.Page(g.m_DefragCursor);
			const float		volume = BoxVolume(h.Bounds());
			if (!(volume > 0.0f) || h.Count() == 0 || h.Count() >= u32(float(h.Capacity()) * fillRatio))
				continue;
			bool	moved = false;
			for (u32 p = 0; p < pageCount && h.Count() != 0; ++p)
			{
				CParticlePage	&other = *main.Page(p);
				if (&other == &h || other.Count() == 0 || other.Count() + minFreeRoom > other.Capacity() || other.Count() < h.Count())
					continue;
				if (!(OverlapVolume(h.Bounds(), other.Bounds()) / volume >= 0.7f))
					continue;
				const u32	n = h.Count() < other.FreeCount() ? h.Count() : other.FreeCount();
				// Particles leave from the tail, so h can simply be cut afterwards. The cut waits
				// for a successful append, or the particles would be lost.
				if (n != 0 && h.PrepareForWriting() && other.AppendParticlesFrom(h, h.Count() - n, n))
				{
					h.TrashFrom(h.Count() - n);
					moved = true;
				}
				other.MergeBounds(h);
				if (n == 0)
					break;
			}
			// Stepping back makes the next call begin with the same page, so a page that was
			// emptied in part is continued.
			if (moved)
				g.m_DefragCursor = g.m_DefragCursor == 0 ? pageCount - 1 : g.m_DefragCursor - 1;
			break;
		}

		// Split one stretched page with the page it overlaps most.
		float	bar = 2.0f;
		// Both limits rise with a choice: after a page with stretch 3 and overlap 0.5, one with
		// stretch 4 and overlap 0.4 is passed over.
		float	bestOverlap = 0.1f * g.CellVolume();
		u32		first = kInvalidIndex, second = kInvalidIndex, axis = 0;
		for (u32 i = 0; i < pageCount; ++i)
		{
			const CParticlePage	&page = *main.Page(i);
			if (page.Count() == 0)
				continue;
			const CAABB	box = page.Bounds();
			float		extent[3];
			for (u32 c = 0; c < 3; ++c)
				extent[c] = (box.m_Max[c] - box.m_Min[c]) / g.m_CellSize[c];
			u32	longest = extent[1] > extent[0] ? 1 : 0;
			if (extent[2] > extent[0] && extent[2] > extent[1])
				longest = 2;
			const float	stretch = extent[longest];
			if (!(stretch > bar))
				continue;
			u32		partner = kInvalidIndex;
			float	overlap = 0.0f;
			for (u32 j = 0; j < pageCount; ++j)
			{
				const CParticlePage	&other = *main.Page(j);
				if (j == i || other.Count() == 0)
					continue;
				const float	v = OverlapVolume(box, other.Bounds());
				if (partner == kInvalidIndex || v > overlap)
				{
					partner = j;
					overlap = v;
				}
			}
			if (partner != kInvalidIndex && overlap > bestOverlap)
			{
				first = i;
				second = partner;
				axis = longest;
				bar = stretch;
				bestOverlap = overlap;
			}
		}
		if (first == kInvalidIndex)
			return;
		CParticlePage	&a = *main.Page(first);
		CParticlePage	&b = *main.Page(second);
		if (!StreamsUsable(a, m_LocalizationStreamIds.View()) || !StreamsUsable(b, m_LocalizationStreamIds.View()))
			return;
		ExchangeAlongAxis(a, b, m_LocalizationStreamIds.View(), axis);
		// The exchange can shrink either box, so both are measured over all their particles
		// instead of being extended.
		if (m_PageBoundsCallback.IsSet())
		{
			a.SetBounds(m_PageBoundsCallback.Call(CParticlePageView(&a, 0, a.Count())));
			b.SetBounds(m_PageBoundsCallback.Call(CParticlePageView(&b, 0, b.Count())));
		}
	}

	void	CParticleStorage_MainMemory::ExchangeAlongAxis(CParticlePage &pageA, CParticlePage &pageB, TMemoryView<const u32> streams, u32 axis)
	{
		if (axis > 2 || !pageA.PrepareForWriting() || !pageB.PrepareForWriting())
			return;
		const float	lo = pageA.m_BoundsMin[axis] < pageB.m_BoundsMin[axis] ? pageA.m_BoundsMin[axis] : pageB.m_BoundsMin[axis];
		const float	hi = pageA.m_BoundsMax[axis] > pageB.m_BoundsMax[axis] ? pageA.m_BoundsMax[axis] : pageB.m_BoundsMax[axis];
		const float	split = (lo + hi) * 0.5f;
		CParticlePage	*pages[2] = { &pageA, &pageB };
		TStorageScratch<u8, 1024>	high[2];
		u32	highCount[2] = { 0, 0 };
		for (u32 s = 0; s < 2; ++s)
		{
			const u32	n = pages[s]->Count();
			if (!high[s].Init(n))
				return;
			for (u32 k = 0; k < n; ++k)
			{
				high[s][k] = ParticlePosition(*pages[s], streams, k)[axis] > split ? 1 : 0;
				highCount[s] += high[s][k];
			}
		}
		// A keeps the side that moves fewer particles; B keeps the other.
		const u32	countA = pageA.Count(), countB = pageB.Count();
		// If A keeps the low side, A's high and B's low particles must move. With 100 in each, 70
		// high in A and 20 high in B, that is 80 + 70 = 150 against 30 + 20 = 50, so A keeps the
		// high side.
		const bool	aKeepsLow = (countB - highCount[1]) + highCount[0] < (countA - highCount[0]) + highCount[1];
		const u8	keep[2] = { u8(aKeepsLow ? 0 : 1), u8(aKeepsLow ? 1 : 0) };

		// Pair the particles each page gives away.
		u32	ia = 0, ib = 0;
		for (;;)
		{
			while (ia < countA && high[0][ia] == keep[0])
				++ia;
			while (ib < countB && high[1][ib] == keep[1])
				++ib;
			if (ia >= countA || ib >= countB)
				break;
			// A swap needs no free room, so full pages can be sorted too. The flags must follow
			// it, or the loops above would stop at the same two places again.
			CParticlePage::Swap(pageA, ia, pageB, ib);
			high[0][ia] = keep[0];
			high[1][ib] = keep[1];
		}
		// What one page still gives away goes to the end of the page, then into
		// the other page as far as it has room.
		const u32	giver = ia < countA ? 0 : (ib < countB ? 1 : 2);
		if (giver == 2)
			return;
		CParticlePage	&from = *pages[giver];
		CParticlePage	&to = *pages[1 - giver];
		if (to.FreeCount() == 0)
			return;
		const u32	n = from.Count();
		u32	front = 0, back = n;
		u32	give = 0;
		for (u32 k = 0; k < n; ++k)
			give += high[giver][k] != keep[giver] ? 1 : 0;
		// Partitions from both ends: with K kept and G given, G K G K swaps places 0 and 3 into K
		// K G G, and the loop ends with front and back at 2.
		for (;;)
		{
			while (front < n && high[giver][front] == keep[giver])
				++front;
			while (back > 0 && high[giver][back - 1] != keep[giver])
				--back;
			if (front >= back)
				break;
			from.Swap(front, back - 1);
			high[giver][front] = keep[giver];
			high[giver][back - 1] = u8(1 - keep[giver]);
		}
		// With 30 to give and room for 12, the last 12 move and 18 stay in this page.
		const u32	m = give < to.FreeCount() ? give : to.FreeCount();
		if (m != 0 && to.AppendParticlesFrom(from, n - m, m))
			from.TrashFrom(n - m);
	}
}
