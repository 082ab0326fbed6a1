// Mesh collection sampling: a request split between the members by weight
// (the remainder drawn), one batch per member on 4-element aligned slices of a
// scratch output, then shuffled over the caller's output; given parametric
// coordinates are grouped by member and the answers put back in input order.
#include "ge_shape_mesh_collection.h"
#include "shapes_internal.h"

#include "kr_random_generators.h"

namespace Flarewisp
{
	using namespace ShapesInternal;

	namespace
	{
		constexpr u32	kStackScratch = 0x40000;

		// Bytes an element of this kind holds, whatever the stride of its view; fills and copies
		// go by it so that padding in the caller's buffer keeps its content.
		u32		ElementSize(u32 kind)
		{
			switch (kind)
			{
			case ShapeSample_Tangent:
			case ShapeSample_Color:		return 16;
			case ShapeSample_Texcoord:	return 8;
			default:					return 12;
			}
		}

		u64		AlignUp16(u64 v) { return (v + 15) & ~u64(15); }

		// The defaults of a member that failed: the translation for positions,
		// (0, 0, 0, 1) for tangents, zeros otherwise, nothing for velocities.
		void	FillDefaultSamplesRange(const CFloat4x4 &t, const SSamplerQuery &q)
		{
			const SStridedView	&out = q.m_PrimaryView;
			if (out.m_Data == nullptr || out.m_Count == 0 || q.m_Kind == ShapeSample_Velocity)
				return;
			if (q.m_Kind == ShapeSample_Position || q.m_Kind == ShapeSample_Tangent)
			{
				const CFloat4	v = q.m_Kind == ShapeSample_Position ? CFloat4(t[3].x(), t[3].y(), t[3].z(), 0.0f) : CFloat4(0, 0, 0, 1);
				const u32		size = q.m_Kind == ShapeSample_Position ? 12 : 16;
				for (u32 i = 0; i < out.m_Count; ++i)
					memcpy(out.At<u8>(i), &v, size);
				return;
			}
			const u32	size = ElementSize(q.m_Kind);
			if (out.m_Stride == size)
				memset(out.m_Data, 0, u64(out.m_Count) * size);
			else
				for (u32 i = 0; i < out.m_Count; ++i)
					memset(out.At<u8>(i), 0, size);
		}

		// r in [0, limit) from the context's generator (lane 0 without one).
		float	DrawBelow(const CParticleRandomContext *rc, float limit)
		{
			if (rc == nullptr)
				return 0.0f;
			if (rc->m_Generator != nullptr)
				return rc->m_Generator->RandomFloat(0.0f, limit);
			float	u = 0.0f;
			rc->FillRandomFloat(1, TMemoryView<float>(&u, 1), 0, 1);
			return u * limit;
		}

		// Turns the random words in view into a permutation of 0 to n - 1, in place; the first m
		// table entries are the values still free. Words 5, 4, 7 with n = 3 pick index 2, then 0,
		// then 0, and become 2, 0, 1. T must be able to hold n - 1.
		template<typename T>
		void	DrawPermutation(u32 *view, u32 n, T *table)
		{
			for (u32 i = 0; i < n; ++i)
				table[i] = T(i);
			u32	m = n;
			for (u32 j = 0; j < n; ++j)
			{
				const u32	idx = view[j] % m;
				view[j] = table[idx];
				// Shrinking m before the swap makes table[m] the last free entry, so the swap
				// carries the used value out of reach of later draws.
				--m;
				const T	s = table[idx];
				table[idx] = table[m];
				table[m] = s;
			}
		}
	}

	bool	CShapeDescriptor_MeshCollection::FillRandomPermutation(const TMemoryView<u32> &out, const CParticleRandomContext *random)
	{
		const u32	n = out.Count();
		if (n == 0)
			return true;
		// Without a random context the words stay zero and the result is still a valid
		// permutation, though a fixed one: 0, 3, 2, 1 for n = 4.
		memset(out.Data(), 0, u64(n) * 4);
		if (random != nullptr)
			random->FillRandomU32(1, out, 0, n);
		// 16-bit running entries (on the stack) as far as they reach, 32-bit
		// ones (allocated) beyond.
		if (n <= 0x10000)
		{
			u16	table[0x10000];
			DrawPermutation(out.Data(), n, table);
			return true;
		}
		TArray<u32>	table;
		if (!table.Resize(n))
			return false;
		DrawPermutation(out.Data(), n, table.Data());
		return true;
	}

	bool	CShapeDescriptor_MeshCollection::SampleVolume(const CFloat4x4 &transform, SSamplerQuery &query) const
	{
		QW_SHAPE_SCOPE("SampleVolume");
		return _Sample(transform, query, 3);
	}

	bool	CShapeDescriptor_MeshCollection::SampleSurface(const CFloat4x4 &transform, SSamplerQuery &query) const
	{
		QW_SHAPE_SCOPE("SampleSurface");
		return _Sample(transform, query, 2);
	}

	bool	CShapeDescriptor_MeshCollection::SampleVertex(const CFloat4x4 &transform, SSamplerQuery &query) const
	{
		QW_SHAPE_SCOPE("SampleVertex");
		return _Sample(transform, query, 1);
	}

	bool	CShapeDescriptor_MeshCollection::_Sample(const CFloat4x4 &transform, SSamplerQuery &query, u32 dimension) const
	{
		const u32	n = m_Shapes.Count();
		if (n == 0)
			return false;
		// A lone member answers the caller's query directly: no weights, no shuffle, and no member
		// index written to or cleared from the coordinates.
		if (n == 1)
		{
			const CFloat4x4	t = MemberTransform(0, transform);
			switch (dimension)
			{
			case 1:	return m_Shapes[0]->SampleVertex(t, query);
			case 2:	return m_Shapes[0]->SampleSurface(t, query);
			case 3:	return m_Shapes[0]->SampleVolume(t, query);
			default: return false;
			}
		}
		if (m_Weights.Count() != n)
			return false;
		// Output area, input area, then the permutation on a 16-byte boundary.
		const u32	N = query.m_Count;
		const bool	hasInput = query.m_SecondaryView.Present();
		// _SampleShares derives the same offsets again, so both must change together. Five outputs
		// and five inputs of 12 bytes take 64 bytes each after rounding, the permutation starts at
		// byte 128 and the total is 148.
		const u64	outBytes = AlignUp16(u64(query.m_PrimaryView.m_Count) * query.m_PrimaryView.m_Stride);
		const u64	inBytes = hasInput ? AlignUp16(u64(N) * query.m_SecondaryView.m_Stride) : 0;
		const u64	total = outBytes + inBytes + u64(N) * 4;
		if (total <= kStackScratch)
		{
			alignas(16) u8	scratch[kStackScratch];
			return _SampleShares(transform, query, dimension, scratch);
		}
		u8	*scratch = static_cast<u8*>(Mem::_RawAlloc(total, 16));
		if (scratch == nullptr)
			return false;
		const bool	ok = _SampleShares(transform, query, dimension, scratch);
		Mem::_RawFree(scratch);
		return ok;
	}

	bool	CShapeDescriptor_MeshCollection::_SampleShares(const CFloat4x4 &transform, SSamplerQuery &query, u32 dimension, u8 *scratch) const
	{
		const u32	n = m_Shapes.Count();
		const u32	N = query.m_Count;
		const CParticleRandomContext	*rc = RandomContext(query);
		const SStridedView	&qOut = query.m_PrimaryView;
		const SStridedView	&qIn = query.m_SecondaryView;
		const bool	hasInput = qIn.Present();
		const u64	outBytes = AlignUp16(u64(qOut.m_Count) * qOut.m_Stride);
		const u64	inBytes = hasInput ? AlignUp16(u64(N) * qIn.m_Stride) : 0;
		u8	*outArea = scratch;
		u8	*inArea = scratch + outBytes;
		u32	*perm = reinterpret_cast<u32*>(scratch + outBytes + inBytes);

		u32	counts[kMaxShapes];
		memset(counts, 0, sizeof(counts));
		SSamplerQuery	s = query;
		bool			permuted = false;
		u32				filled = 0;
		if (!hasInput)
		{
			float	frac[kMaxShapes];
			u32		sum = 0;
			for (u32 i = 0; i < n; ++i)
			{
				// The weights are expected to sum to 1, since the counts must total N in the end.
				// Weights 0.5, 0.3 and 0.2 with N = 7 give shares 3.5, 2.1 and 1.4: counts 3, 2
				// and 1, and one sample left to draw with odds 0.5, 0.1 and 0.4.
				const float	x = m_Weights[i] * float(N);
				counts[i] = u32(x);
				frac[i] = x - float(counts[i]);
				sum += counts[i];
			}
			if (sum < N)
			{
				float	prefix[kMaxShapes + 1];
				prefix[0] = 0.0f;
				for (u32 i = 0; i < n; ++i)
					prefix[i + 1] = prefix[i] + frac[i];
				for (u32 r = sum; r < N; ++r)
				{
					const float	x = DrawBelow(rc, prefix[n]);
					u32	lo = 0, len = n;
					// Binary search for the last prefix below x, or entry 0 if there is none: with
					// prefixes 0, 0.5, 0.6 and x = 0.55 it ends at member 1.
					while (len > 1)
					{
						const u32	half = len >> 1, mid = lo + half;
						if (prefix[mid] < x)
						{
							lo = mid;
							len -= half;
						}
						else
							len = half;
					}
					++counts[lo];
				}
			}
			for (u32 i = 0; i < n; ++i)
				filled += counts[i] != 0 ? 1 : 0;
			// The samples of a single member can go straight to the caller's output; from two
			// members on they would lie sorted by member, so they are written to scratch and
			// shuffled.
			if (filled >= 2)
			{
				if (!FillRandomPermutation(TMemoryView<u32>(perm, N), rc))
					return false;
				permuted = true;
				s.m_PrimaryView = SStridedView(outArea, qOut.m_Count, qOut.m_Stride);
			}
		}
		else
		{
			u32	offsets[kMaxShapes];
			// The top byte of the first word names the member, clamped to the last one: 0x02000005
			// asks for member 2, which then sees 5.
			auto	member = [&](u32 j) { const u32 w = *qIn.At<const u32>(j); const u32 m = w >> 24; return m < n ? m : n - 1; };
			for (u32 j = 0; j < N; ++j)
				++counts[member(j)];
			u32	o = 0;
			for (u32 i = 0; i < n; ++i)
			{
				offsets[i] = o;
				o += counts[i];
				filled += counts[i] != 0 ? 1 : 0;
			}
			// Members see their own coordinates: the index byte cleared.
			const u32	stride = qIn.m_Stride;
			for (u32 j = 0; j < N; ++j)
			{
				// Counting sort: each offset is the next free slot of its member's group, so
				// inputs of one member keep their relative order.
				const u32	p = filled >= 2 ? offsets[member(j)]++ : j;
				u32	w[3];
				memcpy(w, qIn.At<const u8>(j), 12);
				w[0] &= 0xFFFFFF;
				memcpy(inArea + u64(p) * stride, w, 12);
				if (filled >= 2)
					perm[j] = p;
			}
			s.m_SecondaryView = SStridedView(inArea, N, stride);
			if (filled >= 2)
			{
				permuted = true;
				s.m_PrimaryView = SStridedView(outArea, qOut.m_Count, qOut.m_Stride);
			}
		}

		// Members from the last: each slice starts on a 4-element boundary, its
		// leading elements rewritten by the lower members served after it.
		const bool	wantsPCoords = query.m_Kind == ShapeSample_PCoords && qOut.Present();
		u32	rem = N;
		for (u32 i = n; i-- > 0; )
		{
			// After the subtraction rem is where member i's own elements start. Counts 3, 2, 2
			// make member 2 write elements 4 to 6, then member 1 elements 0 to 4, then member 0
			// elements 0 to 2. In ascending order a member would overwrite finished results of the
			// one below it.
			rem -= counts[i];
			if (counts[i] == 0)
				continue;
			const u32	first = rem & ~3u;
			SSamplerQuery	q = query;
			SSamplerQuery::SubRange(q, s, first, rem + counts[i] - first);
			const CFloat4x4	t = MemberTransform(i, transform);
			const CShapeDescriptor	&shape = *m_Shapes[i];
			const bool	ok = dimension == 2 ? shape.SampleSurface(t, q) : dimension == 3 ? shape.SampleVolume(t, q) : shape.SampleVertex(t, q);
			// A failing member does not fail the request: its slice gets the defaults and the
			// others go on.
			if (!ok)
				FillDefaultSamplesRange(t, q);
			// Byte 3 is the top byte of the first word, where the grouping above reads the member
			// from, so these coordinates can be handed back as input.
			if (wantsPCoords && q.m_Kind == ShapeSample_PCoords && q.m_PrimaryView.Present())
				for (u32 k = 0; k < q.m_PrimaryView.m_Count; ++k)
					q.m_PrimaryView.At<u8>(k)[3] = u8(i);
		}

		if (permuted && qOut.Present())
		{
			const u32	size = ElementSize(query.m_Kind);
			const u32	stride = qOut.m_Stride;
			const u32	count = N < qOut.m_Count ? N : qOut.m_Count;
			// perm[j] is the scratch slot that holds the answer for output j, in the shuffled and
			// in the grouped case alike.
			for (u32 j = 0; j < count; ++j)
				memcpy(qOut.At<u8>(j), outArea + u64(perm[j]) * stride, size);
		}
		return true;
	}
}
