// The image descriptor's density operations: random UVs drawn by the image's
// density (alias tables, constant time) and uniform UVs remapped to it
// (cumulative lattice tables by bisection, or the remap tree), for the whole
// image or inside atlas sub-rectangles.
#include "sampler_cpu_image_internal.h"

#include "eu_particle_random.h"
#include "kr_profiler.h"
#include "kr_threads.h"

#include <cmath>
#include <cstring>

namespace Flarewisp
{
	using namespace ImageSamplerCPU;

	namespace
	{
		typedef CParticleSamplerDescriptor_Image_Default	CDesc;

		constexpr float	kUVMin = 0.000001f;
		constexpr float	kUVMax = 0.999999f;
		// Particles per draw of random numbers.
		constexpr u32	kBatch = 64;
		constexpr u32	kBatchLinearAtlas = 42;

		float	ClampUV(float u) { return MaxF(MinF(u, kUVMax), kUVMin); }

		// The interval j in [s, n - 2] with cdf[j] < x <= cdf[j + 1]; ties fall
		// to the lower interval. s for fewer than two values from s on.
		u32		SearchCumulative(const float *cdf, u32 n, u32 s, float x)
		{
			if (u64(s) + 1 >= n)
				return s;
			u32	j = s;
			u32	m = n - s - 1;
			while (m > 1)
			{
				const u32	half = m / 2;
				if (cdf[j + half] >= x)
					m = half;
				else
				{
					j += half;
					m -= half;
				}
			}
			return j;
		}

		// One below the first non-zero value (count - 1 when all are 0); -1 for
		// an empty array.
		s64		FirstUsedRow(const CProbabilityFunction1D &marginal)
		{
			const float	*cdf = marginal.Data();
			const u32	n = marginal.Count();
			for (u32 i = 0; i < n; ++i)
			{
				if (cdf[i] != 0.0f)
					return s64(i) - 1;
			}
			return s64(n) - 1;
		}

		// The fraction of x inside (lo, hi], 0 for an interval of no width.
		float	Inside(float x, float lo, float hi) { return hi - lo != 0.0f ? (x - lo) / (hi - lo) : 0.0f; }

		// The remapped UV of the texel (column, row) found for the clamped UV;
		// false when the UV is to be copied (a linear remap in a row without
		// entries).
		bool	FinishLattice(const CProbabilityFunction2D &pdf, u32 row, u32 column, float u, float v, float w, float h, bool linear, CFloat2 &out)
		{
			if (!linear)
			{
				out = CFloat2((float(column) + 0.5f) / w, (float(row) + 0.5f) / h);
				return true;
			}
			const CProbabilityFunction1D	&marginal = pdf.Marginal();
			const CProbabilityFunction1D	&cells = pdf.Rows()[row];
			if (cells.Count() == 0)
				return false;
			const float	*c = cells.Data();
			const float	*m = marginal.Data();
			const float	fu = u64(column) + 1 < cells.Count() ? Inside(u, c[column], c[column + 1]) : 0.0f;
			const float	fv = u64(row) + 1 < marginal.Count() ? Inside(v, m[row], m[row + 1]) : 0.0f;
			out = CFloat2((fu + float(column)) * (1.0f / w), (fv + float(row)) * (1.0f / h));
			return true;
		}

		// A lattice remap of one clamped UV with the texel grid (w, h); false
		// when the UV is to be copied.
		bool	RemapLattice(const CProbabilityFunction2D &pdf, u32 s0, float u, float v, float w, float h, bool linear, CFloat2 &out)
		{
			const CProbabilityFunction1D	&marginal = pdf.Marginal();
			const u32	row = SearchCumulative(marginal.Data(), marginal.Count(), s0, v);
			if (row >= pdf.Rows().Count())
				return false;
			const CProbabilityFunction1D	&cells = pdf.Rows()[row];
			const u32	column = SearchCumulative(cells.Data(), cells.Count(), 0, u);
			return FinishLattice(pdf, row, column, u, v, w, h, linear, out);
		}

		// Four bisections side by side (the same steps as SearchCumulative, each
		// lane in its own array), so that their reads overlap.
		void	SearchCumulative4(const float *const cdf[4], const u32 n[4], const u32 s[4], const float x[4], u32 out[4])
		{
			u32	m[4];
			for (u32 k = 0; k < 4; ++k)
			{
				out[k] = s[k];
				m[k] = u64(s[k]) + 1 >= n[k] ? 0 : n[k] - s[k] - 1;
			}
			while (m[0] > 1 || m[1] > 1 || m[2] > 1 || m[3] > 1)
			{
				for (u32 k = 0; k < 4; ++k)
				{
					if (m[k] <= 1)
						continue;
					const u32	half = m[k] / 2;
					if (cdf[k][out[k] + half] >= x[k])
						m[k] = half;
					else
					{
						out[k] += half;
						m[k] -= half;
					}
				}
			}
		}

		// Four clamped UVs at once; the same results as RemapLattice.
		void	RemapLattice4(const CProbabilityFunction2D &pdf, u32 s0, const CFloat2 *uv, float w, float h, bool linear, CFloat2 *out)
		{
			const CProbabilityFunction1D	&marginal = pdf.Marginal();
			float		u[4], v[4];
			for (u32 k = 0; k < 4; ++k)
			{
				u[k] = ClampUV(uv[k].x());
				v[k] = ClampUV(uv[k].y());
			}
			const float	*cdf[4] = { marginal.Data(), marginal.Data(), marginal.Data(), marginal.Data() };
			const u32	count[4] = { marginal.Count(), marginal.Count(), marginal.Count(), marginal.Count() };
			const u32	first[4] = { s0, s0, s0, s0 };
			u32			row[4];
			SearchCumulative4(cdf, count, first, v, row);
			const u32	rows = pdf.Rows().Count();
			const u32	zero[4] = { 0, 0, 0, 0 };
			const float	*cells[4];
			u32			cellCount[4];
			for (u32 k = 0; k < 4; ++k)
			{
				const CProbabilityFunction1D	*r = row[k] < rows ? &pdf.Rows()[row[k]] : nullptr;
				cells[k] = r != nullptr ? r->Data() : nullptr;
				cellCount[k] = r != nullptr ? r->Count() : 0;
			}
			u32			column[4];
			SearchCumulative4(cells, cellCount, zero, u, column);
			for (u32 k = 0; k < 4; ++k)
			{
				if (row[k] >= rows || !FinishLattice(pdf, row[k], column[k], u[k], v[k], w, h, linear, out[k]))
					out[k] = uv[k];
			}
		}

		// Walks the remap tree from its root. Each node moves one coordinate
		// (its axis) by the scale of the side it falls on; a link of 0, or one
		// reaching past the tree, ends the walk.
		CFloat2	RemapTree(const SDensityTable &table, float u, float v)
		{
			const u32	*words = reinterpret_cast<const u32*>(table.m_Items);
			const u64	wordCount = u64(table.m_Count) * 5;
			float		p[2] = { u, v };
			u64			at = 0;
			while (at + 5 <= wordCount)
			{
				const u32	links = words[at];
				float		split, offset, below, above;
				memcpy(&split, &words[at + 1], 4);
				memcpy(&offset, &words[at + 2], 4);
				memcpy(&below, &words[at + 3], 4);
				memcpy(&above, &words[at + 4], 4);
				const u32	axis = SignBit(split) ? 1 : 0;
				const float	s = split < 0.0f ? -split : split;
				const float	x = p[axis];
				const bool	up = x >= s;
				p[axis] = (x - s) * (up ? above : below) + offset;
				const u32	step = up ? (links & 0x1FFFFFFFu) : (links >> 29);
				if (step == 0)
					break;
				at += step;
			}
			return CFloat2(p[0], p[1]);
		}

		// An alias draw over R entries with two uniform numbers: entry
		// trunc(a * R) (at most R - 1: float rounding can reach R), kept when b
		// is below its threshold, else its alias. 0 for an empty table.
		u32		AliasPick(const CProbabilityFunction1D_O1 &table, float a, float b)
		{
			const u32	count = table.Count();
			if (count == 0)
				return 0;
			u32	i = u32(TruncToInt(a * float(count)));
			if (i > count - 1)
				i = count - 1;
			const SAliasEntry	&e = table.Entries()[i];
			return b < e.m_Probability ? i : e.m_Alias;
		}

		// A cell of the alias grid: (column, row), the row kept inside the rows.
		void	PickCell(const CProbabilityFunction2D_O1 &lookup, float r0, float r1, float rowA, float rowB, u32 &column, u32 &row)
		{
			row = AliasPick(lookup.Marginal(), rowA, rowB);
			const u32	rows = lookup.Rows().Count();
			if (rows == 0)
			{
				column = 0;
				return;
			}
			if (row >= rows)
				row = rows - 1;
			column = AliasPick(lookup.Rows()[row], r0, r1);
		}

		// A sub-rectangle's texel size from its scale and the whole image's.
		u32		SubRectTexels(float scale, u32 size)
		{
			const s32	t = TruncToInt(MinF(MaxF(scale, 0.0f), 1.0f) * float(size));
			return t > 1 ? u32(t) : 1u;
		}

		// Results the batch layout does not serve (packed pairs on a 16-byte
		// boundary) go element by element, counted once per batch.
		bool	IsPackedLayout(const TStridedMemoryView<CFloat2> &result)
		{
			return result.Stride() == sizeof(CFloat2) && (reinterpret_cast<uintptr_t>(result.Data()) & 15) == 0;
		}
		void	CountSlowBatch() { Profiler::ThreadCounters()->m_Counter0 += 1; }

		// Draws k floats for each of `count` particles from lane `first`. Lanes the
		// context cannot serve read as 0.
		void	Draw(const CParticleRandomContext &random, u32 k, float *out, u32 first, u32 count)
		{
			memset(out, 0, sizeof(float) * k * count);
			random.FillRandomFloat(k, TMemoryView<float>(out, k * count), first, count);
		}
	}

	bool	CDesc::RemapDensityField(const TStridedMemoryView<CFloat2> &result, const TStridedMemoryView<const CFloat2> &uv, u32 mode) const
	{
		if (!IsConsistent())
			return false;
		const u32	n = Count(result);
		if (m_DensityRemap != nullptr && m_DensityRemap->m_Count != 0)
		{
			for (u32 i = 0; i < n; ++i)
			{
				const CFloat2	p = uv[i];
				result[i] = RemapTree(*m_DensityRemap, ClampUV(p.x()), ClampUV(p.y()));
			}
			return true;
		}
		if (m_DensityPDF == nullptr)
			return false;
		const CProbabilityFunction2D	&pdf = *m_DensityPDF;
		const bool	linear = mode == 1;
		// A uniform density remaps linearly to the clamped copy the caller makes.
		if (pdf.Total() == 0.0f || (linear && pdf.Uniform()))
			return false;
		const s64	s0 = FirstUsedRow(pdf.Marginal());
		if (s0 < 0 || s0 >= s64(pdf.Height()))
			return false;
		const float	w = float(pdf.Width());
		const float	h = float(pdf.Height());
		u32			i = 0;
		// Four per step on packed, 16-byte aligned views.
		if (result.Stride() == sizeof(CFloat2) && uv.Stride() == sizeof(CFloat2) && uv.Count() >= n &&
			((reinterpret_cast<uintptr_t>(result.Data()) | reinterpret_cast<uintptr_t>(uv.Data())) & 15) == 0)
		{
			for (; i + 4 <= n; i += 4)
			{
				CFloat2	out[4];
				RemapLattice4(pdf, u32(s0), uv.Data() + i, w, h, linear, out);
				memcpy(result.Data() + i, out, sizeof(out));
			}
		}
		for (; i < n; ++i)
		{
			const CFloat2	p = uv[i];
			CFloat2			out;
			if (!RemapLattice(pdf, u32(s0), ClampUV(p.x()), ClampUV(p.y()), w, h, linear, out))
				out = p;
			result[i] = out;
		}
		return true;
	}

	bool	CDesc::RemapDensityFieldAtlas(const TStridedMemoryView<CFloat2> &result, const TStridedMemoryView<const CFloat2> &uv,
										  const TStridedMemoryView<const float> &subRect, u32 mode) const
	{
		if (!IsConsistent())
			return false;
		const u32	n = Count(result);
		if (m_SubRectDensityRemaps.Count() != 0)
		{
			if (n != 0 && subRect.Data() == nullptr)
				return false;
			const u32	tables = m_SubRectDensityRemaps.Count();
			for (u32 i = 0; i < n; ++i)
			{
				const SDensityTable	&table = *m_SubRectDensityRemaps[SubRectIndex(subRect[i], tables)];
				const CFloat2		p = uv[i];
				// A sub-rectangle without a tree keeps its UV, as the other empty cases.
				result[i] = table.m_Count != 0 ? RemapTree(table, ClampUV(p.x()), ClampUV(p.y())) : p;
			}
			return true;
		}
		if (m_SubRectDensityPDFs.Count() == 0)
			return RemapDensityField(result, uv, mode);
		const u32	rects = m_AtlasRects.Count();
		if (rects != m_SubRectDensityPDFs.Count() || (n != 0 && subRect.Data() == nullptr))
			return false;
		const u32	W = m_DensityPDF != nullptr ? m_DensityPDF->Width() : 0;
		const u32	H = m_DensityPDF != nullptr ? m_DensityPDF->Height() : 0;
		const bool	linear = mode == 1;
		// The sub-rectangle's size and first used row (a scan of its marginal)
		// are kept while consecutive particles remap in the same one.
		u32		lastRect = kInvalidIndex, wr = 0, hr = 0;
		s64		s0 = -1;
		for (u32 i = 0; i < n; ++i)
		{
			const u32						r = SubRectIndex(subRect[i], rects);
			const CProbabilityFunction2D	&pdf = *m_SubRectDensityPDFs[r];
			if (r != lastRect)
			{
				lastRect = r;
				wr = SubRectTexels(m_AtlasRects[r].x(), W);
				hr = SubRectTexels(m_AtlasRects[r].y(), H);
				s0 = pdf.Marginal().Count() != 0 ? FirstUsedRow(pdf.Marginal()) : -1;
			}
			const CFloat2					p = uv[i];
			CFloat2							out = p;
			if (s0 >= 0 && s0 < s64(hr) && !RemapLattice(pdf, u32(s0), ClampUV(p.x()), ClampUV(p.y()), float(wr), float(hr), linear, out))
				out = p;
			result[i] = out;
		}
		return true;
	}

	bool	CDesc::SampleDensityField(const TStridedMemoryView<CFloat2> &result, u32 mode, const CParticleRandomContext *random, u32 firstLane) const
	{
		if (!IsConsistent() || m_DensityLookup == nullptr || random == nullptr)
			return false;
		const CProbabilityFunction2D_O1	&lookup = *m_DensityLookup;
		const bool	linear = mode == 1;
		// Uniform UVs, the caller's fallback, are exact for a uniform density.
		if (lookup.Total() == 0.0f || (linear && lookup.Uniform()))
			return false;
		const float	w = float(lookup.Width());
		const float	h = float(lookup.Height());
		const u32	n = Count(result);
		float		rnd[kBatch * 4];
		const u32	rows = lookup.Rows().Count();
		if (rows == 0)
			return false;
		// Two passes per batch: the rows and the column entries to read first,
		// fetched ahead (a large image's column tables miss the caches), then
		// the picks.
		const SAliasEntry	*entry[kBatch];
		u32					slot[kBatch];
		u32					rowOf[kBatch];
		const bool	packed = IsPackedLayout(result);
		for (u32 first = 0; first < n; first += kBatch)
		{
			const u32	count = n - first < kBatch ? n - first : kBatch;
			if (!packed)
				CountSlowBatch();
			Draw(*random, 4, rnd, firstLane + first, count);
			for (u32 k = 0; k < count; ++k)
			{
				const float	*r = rnd + 4 * k;
				u32			row = AliasPick(lookup.Marginal(), r[2], r[3]);
				row = row < rows ? row : rows - 1;
				const CProbabilityFunction1D_O1	&cells = lookup.Rows()[row];
				const u32	cellCount = cells.Count();
				u32			i = u32(TruncToInt(r[0] * float(cellCount)));
				i = cellCount == 0 ? 0 : (i < cellCount ? i : cellCount - 1);
				rowOf[k] = row;
				slot[k] = i;
				entry[k] = cellCount != 0 ? cells.Entries() + i : nullptr;
				if (entry[k] != nullptr)
					_mm_prefetch(reinterpret_cast<const char*>(entry[k]), _MM_HINT_T0);
			}
			for (u32 k = 0; k < count; ++k)
			{
				const float	*r = rnd + 4 * k;
				const u32	row = rowOf[k];
				const u32	column = entry[k] == nullptr ? 0 : (r[1] < entry[k]->m_Probability ? slot[k] : entry[k]->m_Alias);
				CFloat2		out;
				if (linear)
				{
					const float	fu = r[0] * w;
					const float	fv = r[2] * h;
					out = CFloat2((float(column) + (fu - std::floor(fu))) / w, (float(row) + (fv - std::floor(fv))) / h);
				}
				else
					out = CFloat2((float(column) + 0.5f) / w, (float(row) + 0.5f) / h);
				result[first + k] = out;
			}
		}
		return true;
	}

	bool	CDesc::SampleDensityFieldAtlas(const TStridedMemoryView<CFloat2> &result, const TStridedMemoryView<const float> &subRect, u32 mode,
										   const CParticleRandomContext *random, u32 firstLane)
	{
		if (!IsConsistent())
			return false;
		if (m_SubRectDensityLookups.Count() == 0)
			return SampleDensityField(result, mode, random, firstLane);
		const u32	rects = m_AtlasRects.Count();
		const u32	n = Count(result);
		if (rects != m_SubRectDensityLookups.Count() || random == nullptr || (n != 0 && subRect.Data() == nullptr))
			return false;
		// The texel steps of every sub-rectangle live in the calling thread's
		// own slot: no other thread writes it, and it keeps its memory.
		const u32	thread = CCurrentThread::ThreadID().Value();
		TArray<CFloat4>	*scratch = ThreadScratch(thread);
		if (scratch == nullptr)
			return false;
		if (scratch->Capacity() < rects && !scratch->Reserve(scratch->Capacity() == 0 ? u64(rects) : u64(rects) + rects / 2 + 8))
			return false;
		if (!scratch->Resize(rects))
			return false;
		const u32	W = m_DensityPDF != nullptr ? m_DensityPDF->Width() : 0;
		const u32	H = m_DensityPDF != nullptr ? m_DensityPDF->Height() : 0;
		CFloat4		*steps = scratch->Data();
		for (u32 k = 0; k < rects; ++k)
		{
			const float	wk = float(SubRectTexels(m_AtlasRects[k].x(), W));
			const float	hk = float(SubRectTexels(m_AtlasRects[k].y(), H));
			steps[k] = CFloat4(1.0f / wk, 0.5f / wk, 1.0f / hk, 0.5f / hk);
		}
		const bool	linear = mode == 1;
		const u32	batch = linear ? kBatchLinearAtlas : kBatch;
		const u32	k = linear ? 6 : 4;
		float		rnd[kBatch * 4];
		static_assert(kBatchLinearAtlas * 6 <= kBatch * 4, "one buffer serves both modes");
		const bool	packed = IsPackedLayout(result);
		for (u32 first = 0; first < n; first += batch)
		{
			const u32	count = n - first < batch ? n - first : batch;
			if (!packed)
				CountSlowBatch();
			Draw(*random, k, rnd, firstLane + first, count);
			for (u32 j = 0; j < count; ++j)
			{
				const float	*r = rnd + k * j;
				const u32	rect = SubRectIndex(subRect[first + j], rects);
				const CFloat4	&step = steps[rect];
				const CProbabilityFunction2D_O1	&lookup = *m_SubRectDensityLookups[rect];
				u32			column, row;
				CFloat2		out;
				if (linear)
				{
					PickCell(lookup, r[0], r[1], r[3], r[4], column, row);
					const float	wr = float(SubRectTexels(m_AtlasRects[rect].x(), W));
					const float	hr = float(SubRectTexels(m_AtlasRects[rect].y(), H));
					out = CFloat2((float(column) + r[2]) / wr, (float(row) + r[5]) / hr);
				}
				else
				{
					PickCell(lookup, r[0], r[1], r[2], r[3], column, row);
					out = CFloat2(float(column) * step.x() + step.y(), float(row) * step.z() + step.w());
				}
				result[first + j] = out;
			}
		}
		return true;
	}
}
