// Per-view draw calls of the billboard batch drawer, and the depth slices of
// sorting views: runs of back-to-front sorted particles, each its own draw
// call with its own index range and bounds, so that the collector can
// interleave them with other batches when it sorts the view's draw calls.
#include "rh_batch_jobs_billboard.h"

#include "kr_profiler_scope.h"

#include <cmath>

namespace Flarewisp
{
	namespace
	{
		// Fallback for a position that cannot be found; it has static storage, so pointers to it
		// stay valid.
		alignas(16) const float	kZeroPosition[4] = { 0.0f, 0.0f, 0.0f, 0.0f };

		CFloat3	_Row3(const CFloat4x4 &m, u32 row) { return CFloat3(m[row].x(), m[row].y(), m[row].z()); }
		float	_Dot(const CFloat3 &a, const CFloat3 &b) { return (a.x() * b.x() + a.y() * b.y()) + a.z() * b.z(); }
		float	_Length(const CFloat3 &a) { return std::sqrt(_Dot(a, a)); }
		// The squared distance a sort entry's key holds (keys are complemented).
		float	_KeyDistance2(const SSortEntry &e) { return __builtin_bit_cast(float, ~e.m_Key); }
	}

	// Splits the depth range of the bounds along z into slices. With a range of 10, a minimum
	// depth of 3 and 8 slices allowed, it gives 3 slices of depth 3, and the caller's last slice
	// takes the remainder. With only 2 allowed it gives 2 slices of depth 5. A zero maximum gives
	// zero slices of depth 0.
	SSliceCount	ComputeSliceCount(u32 maxSlices, const CAABB &bounds, const CFloat3 &p, const CFloat3 &z, float minDepth)
	{
		float	lo = INFINITY, hi = -INFINITY;
		// Bits 0, 1 and 2 of i choose the maximum or minimum on x, y and z, which visits the eight
		// corners.
		for (u32 i = 0; i < 8; ++i)
		{
			const CFloat3	c((i & 1) ? bounds.m_Max.x() : bounds.m_Min.x(), (i & 2) ? bounds.m_Max.y() : bounds.m_Min.y(), (i & 4) ? bounds.m_Max.z() : bounds.m_Min.z());
			const float		depth = ((p.x() - c.x()) * z.x() + (p.y() - c.y()) * z.y()) + (p.z() - c.z()) * z.z();
			lo = depth < lo ? depth : lo;
			hi = depth > hi ? depth : hi;
		}
		// The view position shifts all the depths equally, so it cancels out here apart from
		// rounding.
		const float	range = hi - lo;
		if (minDepth > 0.0f)
		{
			const float	slices = range / minDepth;
			// 4294967040 is 0xFFFFFF00, the largest float below 2^32; clamping there keeps the
			// conversion to u32 defined. A ratio below 1, or NaN, gives one slice.
			u32			n = slices >= 1.0f ? (slices < 4294967040.0f ? u32(slices) : 0xFFFFFF00u) : 1u;
			if (n < maxSlices)
				return SSliceCount{ n, minDepth };
		}
		return SSliceCount{ maxSlices, maxSlices != 0 ? range / float(maxSlices) : 0.0f };
	}

	// Only the sum of a and b is used, so the near and far distances may come in either order.
	CAABB	ComputeSliceBounds(const CAABB &bounds, const SRenderViewDesc &view, float a, float b)
	{
		const CFloat3	X = _Row3(view.m_InvViewMatrix, 0), Y = _Row3(view.m_InvViewMatrix, 1), Z = _Row3(view.m_InvViewMatrix, 2), P = _Row3(view.m_InvViewMatrix, 3);
		const CFloat3	C((bounds.m_Min.x() + bounds.m_Max.x()) * 0.5f, (bounds.m_Min.y() + bounds.m_Max.y()) * 0.5f, (bounds.m_Min.z() + bounds.m_Max.z()) * 0.5f);
		const CFloat3	E(bounds.m_Max.x() - bounds.m_Min.x(), bounds.m_Max.y() - bounds.m_Min.y(), bounds.m_Max.z() - bounds.m_Min.z());
		// Depth grows along -Z, hence the negated dot product; d below uses the same sign, so the
		// two can be subtracted.
		const float	cx = _Dot(C, X), cy = _Dot(C, Y), cz = -_Dot(C, Z);
		const float	ex = (std::fabs(X.x()) * E.x() + std::fabs(Y.x()) * E.y()) + std::fabs(Z.x()) * E.z();
		const float	ey = (std::fabs(X.y()) * E.x() + std::fabs(Y.y()) * E.y()) + std::fabs(Z.y()) * E.z();
		const float	hz = 0.5f * ((std::fabs(X.z()) * E.x() + std::fabs(Y.z()) * E.y()) + std::fabs(Z.z()) * E.z());
		// Depth of the slice's middle: the view's own depth plus the mean of its two distances.
		const float	d = -_Dot(P, Z) + (a + b) * 0.5f;
		const float	n1 = std::fabs(cz + hz - d), n2 = std::fabs(cz - hz - d);
		// Size of the smallest interval centred on d that holds both cz - hz and cz + hz. With cz
		// = 10, hz = 4 and d = 8 the gaps are 6 and 2, so s = 12 and the interval runs from 2 to
		// 14.
		const float	s = 2.0f * (n1 > n2 ? n1 : n2);
		// The centre keeps its place across the view and moves only in depth, to d. This is what
		// sets the bounds of the slices of one view apart in depth.
		const CFloat3	w(cx * X.x() + cy * Y.x() - d * Z.x(), cx * X.y() + cy * Y.y() - d * Z.y(), cx * X.z() + cy * Y.z() - d * Z.z());
		const CFloat3	h(0.5f * ((std::fabs(X.x()) * ex + std::fabs(X.y()) * ey) + std::fabs(X.z()) * s),
						  0.5f * ((std::fabs(Y.x()) * ex + std::fabs(Y.y()) * ey) + std::fabs(Y.z()) * s),
						  0.5f * ((std::fabs(Z.x()) * ex + std::fabs(Z.y()) * ey) + std::fabs(Z.z()) * s));
		return CAABB(CFloat3(w.x() - h.x(), w.y() - h.y(), w.z() - h.z()), CFloat3(w.x() + h.x(), w.y() + h.y(), w.z() + h.z()));
	}

	// Maps a vertex of the batch to its particle's position, taking the vertices of the q quad
	// particles first, 4 each, then those of the capsules, 6 each. The result is never null, which
	// _Position relies on when it dereferences it.
	const CFloat3	*FindParticlePosition(u32 a, u32 q, TMemoryView<const TStridedMemoryView<const CFloat3>> positions,
										  TMemoryView<const TStridedMemoryView<const u8>> enabled, TMemoryView<const u32> enabledCounts)
	{
		// With q = 10, vertex 39 is particle 39 / 4 = 9 and vertex 46 is particle 10 + (46 - 40) /
		// 6 = 11. The u64 product keeps a large q from wrapping; in the other branch 4 * q is at
		// most a, so it fits.
		u32	ordinal = u64(a) < u64(q) * 4 ? a / 4 : q + (a - 4 * q) / 6;
		const u32	pages = positions.Count() < enabledCounts.Count() ? positions.Count() : enabledCounts.Count();
		for (u32 i = 0; i < pages; ++i)
		{
			const u32	e = enabledCounts[i];
			// Ordinals count drawn particles across pages. With drawn counts 8 and 5, ordinal 9
			// skips the first page and becomes ordinal 1 of the second.
			if (ordinal >= e)
			{
				ordinal -= e;
				continue;
			}
			const CFloat3	*position = FindDrawnPosition(positions[i], i < enabled.Count() ? enabled[i] : TStridedMemoryView<const u8>(), e, ordinal);
			if (position != nullptr)
				return position;
			// The ordinal belongs to this page, so later pages cannot hold it; the zero position
			// is returned.
			break;
		}
		return reinterpret_cast<const CFloat3*>(kZeroPosition);
	}

	const CFloat3	*FindDrawnPosition(const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const u8> &enabled, u32 drawnCount, u32 ordinal)
	{
		// When every particle of the page is drawn, the ordinal is the raw index and the enabled
		// flags are not needed, so they may be empty.
		if (drawnCount == positions.Count())
			return ordinal < positions.Count() ? &positions[ordinal] : nullptr;
		for (u32 k = 0; k < enabled.Count() && k < positions.Count(); ++k)
		{
			// The ordinal drops only on drawn particles, as the flag is tested first. With flags
			// 1, 0, 1, 1 and ordinal 1, k = 0 lowers it to 0, k = 1 is passed over and k = 2 is
			// returned.
			if (enabled[k] != 0 && ordinal-- == 0)
				return &positions[k];
		}
		return nullptr;
	}

	const CFloat3	&CRendererBatchJobs_Billboard_CPUBB::_Position(u32 vertex) const
	{
		const Drawers::CBillboard_CPU	&bb = m_BB_Billboard;
		return *FindParticlePosition(vertex, bb.m_QuadParticleCount,
									 TMemoryView<const TStridedMemoryView<const CFloat3>>(bb.m_SortPositions.Data(), bb.m_SortPositions.Count()),
									 TMemoryView<const TStridedMemoryView<const u8>>(bb.m_SortEnabled.Data(), bb.m_SortEnabled.Count()),
									 TMemoryView<const u32>(bb.m_SortEnabledCounts.Data(), bb.m_SortEnabledCounts.Count()));
	}

	// Makes room for the largest number of slices up front, so that _AppendSlice need not check
	// for failure. The sums are in 64 bits so that they cannot wrap.
	bool	CRendererBatchJobs_Billboard_CPUBB::_ReserveSlices(u32 slices, TArray<SDrawCallDesc> &drawCalls, TArray<u32> &viewMasks)
	{
		const u64	c = u64(drawCalls.Count()) + slices;
		if (drawCalls.Capacity() < c && !drawCalls.Reserve(c))
			return false;
		return viewMasks.Capacity() >= u64(viewMasks.Count()) + slices || viewMasks.Reserve(u64(viewMasks.Count()) + slices);
	}

	SDrawCallDesc	&CRendererBatchJobs_Billboard_CPUBB::_AppendSlice(u32 view, TArray<SDrawCallDesc> &drawCalls, TArray<u32> &viewMasks)
	{
		// _ReserveSlices made room for both.
		const u32	index = PushBackDrawCall(drawCalls);
		// One mask is added per draw call, which keeps the two arrays parallel.
		viewMasks.PushBack(1u << (view % 32));
		SDrawCallDesc	&dc = drawCalls[index];
		SetupDrawCallDesc(dc);
		// Slices split only the index range; their indices may refer to any vertex of the batch,
		// so each gets the full vertex count.
		dc.m_VertexCount = m_BB_Billboard.m_TotalVertices;
		return dc;
	}

	// Slices a view whose particles all have the same index count, with one key per particle,
	// farthest first. With distances 10, 9, 6, 5, 1, slice depth 3, 3 slices and quads, the slices
	// hold 2, 2 and 1 particles and start at indices 0, 12 and 24.
	bool	CRendererBatchJobs_Billboard_CPUBB::_GenSlicesForView(u32 v, TMemoryView<const SSortEntry> keys, TArray<SDrawCallDesc> &drawCalls, TArray<u32> &viewMasks)
	{
		QW_PROFILE_SCOPE("_GenSlicesForView (sorted positions)");
		const SRendererBatchDrawPass	&pass = *m_DrawPass;
		const Drawers::CBillboard_CPU	&bb = m_BB_Billboard;
		const SRenderViewDesc	&view = pass.m_Views[v];
		const CFloat3	p = _Row3(view.m_InvViewMatrix, 3);
		u32	N = pass.m_TotalParticleCount;
		const SSliceCount	sc = ComputeSliceCount(view.m_MaxSliceCount < N ? view.m_MaxSliceCount : N, pass.m_Bounds, p, _Row3(view.m_InvViewMatrix, 2), bb.m_MinSizeBound);
		if (!_ReserveSlices(sc.m_Count, drawCalls, viewMasks))
			return false;
		N = N < keys.Count() ? N : keys.Count();		// a sort that could not run keyed nothing
		if (N == 0)
			return true;
		// EmitDrawCallsPerView comes here only when index counts are not mixed, so any quad means
		// that all are quads: 2 triangles each, against 4 for a capsule.
		const u32	ipp = bb.m_QuadParticleCount != 0 ? 6 : 12;
		u32	k = 0, P = 0, I = 0;
		for (u32 s = 1; s <= sc.m_Count; ++s)
		{
			// k is below N here, because a slice that reaches N is the last and leaves the loop. r
			// is the distance of the slice's farthest particle.
			const float	r = _Length(_Position(keys[k].m_Value) - p);
			bool	last = s == sc.m_Count;
			if (!last)
			{
				// Keys hold squared distances, so the limit is squared too. With r = 10 and depth
				// 3, particles whose squared distance exceeds 49 join the slice.
				const float	t = (r - sc.m_Depth) * (r - sc.m_Depth);
				++k;
				while (k < N && _KeyDistance2(keys[k]) > t)
					++k;
				last = k == N;
			}
			SDrawCallDesc	&dc = _AppendSlice(v, drawCalls, viewMasks);
			const u32	end = last ? N : k;
			dc.m_ParticleCount = end - P;
			dc.m_IndexStart = I;
			// The last slice takes all the indices left, so together the slices cover the whole
			// index buffer.
			dc.m_IndexCount = last ? bb.m_TotalIndices - I : (end - P) * ipp;
			// Distance of the slice's nearest particle; a lone particle is both nearest and
			// farthest.
			const float	a = end - P >= 2 ? _Length(_Position(keys[end - 1].m_Value) - p) : r;
			dc.m_Bounds = ComputeSliceBounds(pass.m_Bounds, view, a, r);
			if (last)
				break;
			I += (end - P) * ipp;
			P = end;
		}
		return true;
	}

	// Slices a view that mixes quads and capsules. Keys are per triangle here, so a slice advances
	// by whole particles, counting keys in k and particles in i. It reads the sort results in the
	// exec's scratch, so the drawer's tasks must have ended.
	template<typename _Index>
	bool	CRendererBatchJobs_Billboard_CPUBB::_GenSlicesForView(u32 v, const Drawers::CBillboard_Exec_Indices &exec, TArray<SDrawCallDesc> &drawCalls, TArray<u32> &viewMasks)
	{
		QW_PROFILE_SCOPE("_GenSlicesForView CPU billboarded particles (capsules+quads)");
		const SRendererBatchDrawPass	&pass = *m_DrawPass;
		const Drawers::CBillboard_CPU	&bb = m_BB_Billboard;
		const SRenderViewDesc	&view = pass.m_Views[v];
		const CFloat3	p = _Row3(view.m_InvViewMatrix, 3);
		const u32	N = pass.m_TotalParticleCount;
		const SSliceCount	sc = ComputeSliceCount(view.m_MaxSliceCount < N ? view.m_MaxSliceCount : N, pass.m_Bounds, p, _Row3(view.m_InvViewMatrix, 2), bb.m_MinSizeBound);
		if (!_ReserveSlices(sc.m_Count, drawCalls, viewMasks))
			return false;
		const TMemoryView<const SSortEntry>	keys = Drawers::TriangleKeysView(exec, bb);
		if (N == 0 || keys.Empty())
			return true;
		const _Index	*indices;
		if constexpr (sizeof(_Index) == 4)
			indices = CTriangleSorter::TriangleCopyView32(exec.m_Scratch, bb.m_TotalIndices).Data();
		else
			indices = CTriangleSorter::TriangleCopyView16(exec.m_Scratch, bb.m_TotalIndices).Data();
		const u32	K = keys.Count();
		// A key's value is a triangle number; its first index in the copy gives a vertex, from
		// which the particle can be told.
		auto	vertexOf = [&](u32 key) { return u32(indices[u64(keys[key].m_Value) * 3]); };
		u32	k = 0, i = 0, P = 0, I = 0;
		for (u32 s = 1; s <= sc.m_Count && k < K; ++s)
		{
			const float	r = _Length(_Position(vertexOf(k)) - p);
			const float	t = (r - sc.m_Depth) * (r - sc.m_Depth);
			const u32	startKey = k;
			// Whole particles: a quad is 2 triangles, a capsule 4.
			do
			{
				// Vertices below 4 times the quad count belong to quads. The step relies on a
				// particle's triangles being neighbours in sorted order.
				k += vertexOf(k) / 4 < bb.m_QuadParticleCount ? 2 : 4;
				++i;
			}
			while (s < sc.m_Count && i < N && k < K && _KeyDistance2(keys[k]) > t);
			// The slice also closes the view when the particles or the keys run out, whichever
			// comes first.
			const bool	last = s == sc.m_Count || i >= N || k >= K;
			SDrawCallDesc	&dc = _AppendSlice(v, drawCalls, viewMasks);
			dc.m_ParticleCount = last ? N - P : i - P;
			dc.m_IndexStart = I;
			// Three indices per triangle: a slice of one quad and one capsule moves k by 6 and
			// gets 18 indices.
			dc.m_IndexCount = last ? bb.m_TotalIndices - I : (k - startKey) * 3;
			// k may have stepped past the end of the keys, so it is clamped before taking the key
			// just before it.
			const u32	lastKey = last ? K - 1 : (k < K ? k : K) - 1;
			const float	a = dc.m_ParticleCount >= 2 ? _Length(_Position(vertexOf(lastKey)) - p) : r;
			dc.m_Bounds = ComputeSliceBounds(pass.m_Bounds, view, a, r);
			if (last)
				break;
			I += (k - startKey) * 3;
			P = i;
		}
		return true;
	}

	// Emits for each view either its slices or one draw call over the whole batch. On failure the
	// draw calls already added stay in the arrays.
	bool	CRendererBatchJobs_Billboard_CPUBB::EmitDrawCallsPerView(TArray<SDrawCallDesc> &drawCalls, TArray<u32> &viewMasks)
	{
		const SRendererBatchDrawPass	&pass = *m_DrawPass;
		const SBase_BillboardingRequest	*first = pass.m_DrawRequests.Empty() ? nullptr : static_cast<const SBillboard_DrawRequest*>(pass.m_DrawRequests[0]);
		const bool	sliceable = first != nullptr && (first->m_Flags & 2) != 0;
		for (u32 v = 0; v < pass.m_Views.Count(); ++v)
		{
			const SRenderViewDesc	&view = pass.m_Views[v];
			SBillboardViewOutputs	*outputs = _ViewOutputs(v);
			// Slicing needs a view that sorts and allows slices, bit 1 of the first request's
			// flags, and an output entry for the view; lacking any of these, the view gets a
			// single draw call.
			if (view.m_SortDrawCalls && view.m_MaxSliceCount != 0 && sliceable && outputs != nullptr)
			{
				bool	ok;
				// The index width must match the one the exec wrote, as the triangle copy is read
				// back with that type.
				if (m_BB_Billboard.m_MixedIndexCounts)
					ok = outputs->m_Exec_Indices.m_Indices32 ? _GenSlicesForView<u32>(v, outputs->m_Exec_Indices, drawCalls, viewMasks)
															 : _GenSlicesForView<u16>(v, outputs->m_Exec_Indices, drawCalls, viewMasks);
				else
					ok = _GenSlicesForView(v, Drawers::ParticleKeysView(outputs->m_Exec_Indices, m_BB_Billboard), drawCalls, viewMasks);
				if (!ok)
					return false;
				continue;
			}
			if (!PushBackBatchDrawCall(drawCalls) || viewMasks.PushBack(1u << (v % 32)) == kInvalidIndex)
				return false;
		}
		return true;
	}
}
