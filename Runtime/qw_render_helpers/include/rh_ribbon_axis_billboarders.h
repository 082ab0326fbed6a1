// The ribbons oriented by each particle's axis input ("General.Axis") and
// sized by its "General.Size" (the widths table), never by the camera: the
// tube (mode 3) and the multi-plane ribbon (mode 4). Each class is a template
// over a count accessor of rh_ribbon_count_accessors.h, which gives its vertex
// and index counts and carries its fills (slots 4 to 20); slot 3 places the
// vertices. Fixed counts use constant turns and unrolled rings, stored counts
// compute their turn once per call and loop; both give the same bytes where
// they meet.
//
// In a half (row or ring) around particle x, C is its centre, r its size and
// T, D, S its frame: T the unit axis, D the unit ribbon direction, S =
// unit(D x (sg T)), sg the global frame's handedness sign. A table direction
// d lies at C + r ((d.x T + d.z D) + d.y S). T is not made perpendicular to D.
//
// Multi-plane ribbons. N planes cross along the ribbon's path, turned pi/N
// against each other. Particle i owns 4N vertices (rh_ribbon_count_accessors.h
// gives the layout): a start row of 2N around particle i and an end row of 2N
// around its successor, which exist when the successor continues i's ribbon;
// otherwise all 4N are zeros. Plane k's pair is C +- the place of d, d the
// k-th entry of a table built by repeated quaternion turns of pi/N about +Z
// from (1, 0, 0): (cos kpi/N, sin kpi/N, 0) up to rounding, so plane 0 lies
// along the axis and each plane is 2r wide.
//
// Outputs, each written only at the range's own vertices:
//   positions     (x, y, z, 0); zero rows with streaming stores
//   normals       plane k's normal e.x T + e.y S at both vertices of its pair,
//                 e the k-th entry of the same turns from (0, 1, 0); w 0, not
//                 renormalised, independent of the size; streaming stores
//   tangents      with normals only: (s D, w0), s = -1 with FlipU else +1,
//                 w0 = s with FlipV else -s; with texture-U, a segment whose U
//                 decreases flips every sign bit of its tangents, w included;
//                 zero rows give zeros; streaming stores
//   UV factors 2  the quad ratios: for each plane quad Q0..Q3 (its start pair,
//                 then its end pair), rL = |Q3 - Q1| x (1 / |Q2 - Q0|) and
//                 rW = |Q3 - Q2| x (1 / |Q1 - Q0|); (0, 0), (rL, rW), (rL, rW),
//                 (0, 0)
//   UV factors 4  the quad ratio factors, written only without UV factors 2:
//                 (1, 1, 1, 1), (rL, 1, 1, 1/rW), (1, rW, 1/rL, 1), (1, 1, 1, 1)
// A zero row's quads give non-finite ratios. With a quad output the positions
// go through a stack block of at most min(32, 96/N) particles, never read
// back from the mapped output; the bytes are those of the direct route.
//
// Tubes. Every particle carries a ring of N points around the ribbon's path,
// and consecutive rings join into N quads. Particle i owns 2N + 2 vertices
// (rh_ribbon_count_accessors.h gives the layout): a start ring of N + 1 around
// particle i and an end ring of N + 1 around its successor, which exist when
// the successor continues i's ribbon; otherwise all are zeros. Ring point k is
// the place of d, d the k-th entry of a table of repeated turns of 2pi/N
// about +Z from (0, 1, 0): (-sin 2kpi/N, cos 2kpi/N, 0) up to rounding, so
// point 0 lies at C + r S and the points run anticlockwise about D when sg is
// +1. Vertex N of a ring repeats point 0 bit for bit. A ring is computed once
// per particle and serves every output and both blocks that hold it.
//
// Outputs:
//   positions     (x, y, z, 0); placed rings with plain stores, zero rings
//                 with streaming stores
//   normals       (p - C) x (1 / r) on all four lanes from the stored p (w 0;
//                 -0 for a negative size, NaN for size 0), not renormalised;
//                 stored as the positions
//   tangents      with normals only: the multi-plane rule, one value per ring
//                 (the seam's too); every store streaming
//   quad centres  the tube extra data, 16 float4 per particle from element
//                 16 x first, no alignment needed, plain stores: entry j of a
//                 particle whose block exists is the mean of quad j's corners,
//                 ((p_j + p_j+1) x 0.5 + (q_j + q_j+1) x 0.5) x 0.5 with p its
//                 start ring, q its end ring and j + 1 taken modulo N; entries
//                 N to 15 keep their bytes. A particle without a block gets 16
//                 zero entries. The drawer's tube-quad index sort reads them
//                 (CTriangleSorter::m_TubeQuadCenters).
// Billboard runs one of six kernels, by the outputs present: quad centres or
// not, normals or not, and tangents only with normals. A size of 0 collapses a
// ring onto its centre.
//
// Billboard cuts its range to the sorted entries and to the particles every
// written output has room for, reads the entries from one before the range to
// two after it, and writes the same bytes however a request is split into
// ranges. Per-vertex outputs are written at 16-byte steps (8 for UV factors 2)
// from first x vpp x stride bytes past their pointer (a 64-bit product); a
// written output with another stride asserts and the call writes nothing, and
// an output whose first vertex is not 16-byte aligned asserts and is written
// with plain stores, the same bytes. The streaming stores are fenced before
// Billboard returns. A zero or unbound axis, coincident neighbours or an axis
// along the ribbon give non-finite vertices: nothing guards against them, and
// nothing crashes or reads outside the request.
#pragma once

#include "rh_ribbon_count_accessors.h"

namespace Flarewisp
{
	// What the axis-oriented families share: the count accessor, which gives
	// the vertex and index counts and carries slots 4 to 20.
	template<typename TAccessor>
	class TAxisRibbonBillboarder : public CRibbonBillboarder
	{
	public:
		const TAccessor	&Accessor() const { return m_Accessor; }

		// Slots 4 to 20.
		void	FillIndexPattern(const TMemoryView<u32> &out) const override { m_Accessor.FillIndexPattern(out); }
		void	FillIndices32(u32 *out, u32 particleCount, u32 baseVertex) const override { m_Accessor.FillIndices32(out, particleCount, baseVertex); }
		void	FillIndices16(u16 *out, u32 particleCount, u16 baseVertex) const override { m_Accessor.FillIndices16(out, particleCount, baseVertex); }
		void	FillUVRemaps(const TStridedMemoryView<CFloat4> &out, const SRibbonUVFlags &flags) const override { m_Accessor.FillUVRemaps(out, flags); }
		void	FillUVRemapsFromTextureU(const TStridedMemoryView<CFloat4> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
										 const SRibbonUVFlags &flags) const override { m_Accessor.FillUVRemapsFromTextureU(out, indices, textureU, flags); }
		void	FillUVRemapsFromAtlas(const TStridedMemoryView<CFloat4> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &atlasIds,
									  const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const override
		{
			m_Accessor.FillUVRemapsFromAtlas(out, indices, atlasIds, atlas, flags);
		}
		void	FillUVRemapsFromAtlasX2(const TStridedMemoryView<CFloat4> &out0, const TStridedMemoryView<CFloat4> &out1, const TRibbonIndexView &indices,
										const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const override
		{
			m_Accessor.FillUVRemapsFromAtlasX2(out0, out1, indices, atlasIds, atlas, flags);
		}
		void	FillUVRemapsFromAtlasTextureU(const TStridedMemoryView<CFloat4> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
											  const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const override
		{
			m_Accessor.FillUVRemapsFromAtlasTextureU(out, indices, textureU, atlasIds, atlas, flags);
		}
		void	FillUVRemapsFromAtlasTextureUX2(const TStridedMemoryView<CFloat4> &out0, const TStridedMemoryView<CFloat4> &out1, const TRibbonIndexView &indices,
												const TRibbonPageTable<float> &textureU, const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas,
												const SRibbonUVFlags &flags) const override
		{
			m_Accessor.FillUVRemapsFromAtlasTextureUX2(out0, out1, indices, textureU, atlasIds, atlas, flags);
		}
		void	FillDefaultTexcoords(const TStridedMemoryView<CFloat2> &out) const override { m_Accessor.FillDefaultTexcoords(out); }
		void	FillTexcoords(const TStridedMemoryView<CFloat2> &out, const SRibbonUVFlags &flags) const override { m_Accessor.FillTexcoords(out, flags); }
		void	FillPerVertexValues32(const TStridedMemoryView<u32> &out, const TRibbonIndexView &indices, const TRibbonPageTable<u32> &values) const override
		{
			m_Accessor.FillPerVertexValues32(out, indices, values);
		}
		void	FillTexcoordsFromTextureU(const TStridedMemoryView<CFloat2> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
										  const SRibbonUVFlags &flags) const override { m_Accessor.FillTexcoordsFromTextureU(out, indices, textureU, flags); }
		void	FillTexcoordsFromAtlas(const TStridedMemoryView<CFloat2> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &atlasIds,
									   const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const override
		{
			m_Accessor.FillTexcoordsFromAtlas(out, indices, atlasIds, atlas, flags);
		}
		void	FillTexcoordsFromAtlasX2(const TStridedMemoryView<CFloat2> &out0, const TStridedMemoryView<CFloat2> &out1, const TRibbonIndexView &indices,
										 const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const override
		{
			m_Accessor.FillTexcoordsFromAtlasX2(out0, out1, indices, atlasIds, atlas, flags);
		}
		void	FillTexcoordsFromAtlasTextureU(const TStridedMemoryView<CFloat2> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
											   const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const override
		{
			m_Accessor.FillTexcoordsFromAtlasTextureU(out, indices, textureU, atlasIds, atlas, flags);
		}
		void	FillTexcoordsFromAtlasTextureUX2(const TStridedMemoryView<CFloat2> &out0, const TStridedMemoryView<CFloat2> &out1, const TRibbonIndexView &indices,
												 const TRibbonPageTable<float> &textureU, const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas,
												 const SRibbonUVFlags &flags) const override
		{
			m_Accessor.FillTexcoordsFromAtlasTextureUX2(out0, out1, indices, textureU, atlasIds, atlas, flags);
		}

	protected:
		explicit TAxisRibbonBillboarder(const TAccessor &accessor)
		:	CRibbonBillboarder(accessor.VerticesPerParticle(), accessor.IndicesPerParticle()), m_Accessor(accessor) {}

		[[no_unique_address]] TAccessor	m_Accessor;		// a fixed count adds nothing to the object
	};

	// Mode 4 over SStaticPlaneCountAccessor<2..4> or SDynamicPlaneCountAccessor
	// (0 to 8 planes; 0 writes nothing).
	template<typename TAccessor>
	class CRibbonBillboarder_MultiPlane_Axis : public TAxisRibbonBillboarder<TAccessor>
	{
	public:
		explicit CRibbonBillboarder_MultiPlane_Axis(const TAccessor &accessor = TAccessor()) : TAxisRibbonBillboarder<TAccessor>(accessor) {}
		~CRibbonBillboarder_MultiPlane_Axis() override {}

		u32		PlaneCount() const { return this->m_Accessor.Count(); }

		void	BillboardAll(const SRibbonBillboardingView &view, const SRibbonBillboardingArgs &args) const override;
		void	Billboard(const SRibbonBillboardingView &view, const SRibbonBillboardingArgs &args, u32 first, u32 count) const override;

		// The body of Billboard.
		static void	_BillboardRange(const TAccessor &accessor, const SRibbonBillboardingArgs &args, u32 first, u32 count);
	};

	extern template class CRibbonBillboarder_MultiPlane_Axis<SStaticPlaneCountAccessor<2>>;
	extern template class CRibbonBillboarder_MultiPlane_Axis<SStaticPlaneCountAccessor<3>>;
	extern template class CRibbonBillboarder_MultiPlane_Axis<SStaticPlaneCountAccessor<4>>;
	extern template class CRibbonBillboarder_MultiPlane_Axis<SDynamicPlaneCountAccessor>;

	// Mode 3 over SStaticSegmentCountAccessor<3..8> or SDynamicSegmentCountAccessor
	// (1 to 16 segments).
	template<typename TAccessor>
	class CRibbonBillboarder_Tube_Axis : public TAxisRibbonBillboarder<TAccessor>
	{
	public:
		explicit CRibbonBillboarder_Tube_Axis(const TAccessor &accessor = TAccessor()) : TAxisRibbonBillboarder<TAccessor>(accessor) {}
		~CRibbonBillboarder_Tube_Axis() override {}

		u32		SegmentCount() const { return this->m_Accessor.Count(); }

		void	BillboardAll(const SRibbonBillboardingView &view, const SRibbonBillboardingArgs &args) const override;
		void	Billboard(const SRibbonBillboardingView &view, const SRibbonBillboardingArgs &args, u32 first, u32 count) const override;

		// The body of Billboard: the kernel of the outputs present.
		static void	_BillboardRange(const TAccessor &accessor, const SRibbonBillboardingArgs &args, u32 first, u32 count);

		// The kernels, one per output set. Each writes the positions and the
		// outputs its name gives, and nothing else whatever the arguments hold;
		// for one request each output is the same bytes in every kernel that
		// writes it.
		static void	_BillboardTube_PositionsOnly(const TAccessor &accessor, const SRibbonBillboardingArgs &args, u32 first, u32 count);
		static void	_BillboardTube_WithNormals(const TAccessor &accessor, const SRibbonBillboardingArgs &args, u32 first, u32 count);
		static void	_BillboardTube_WithCenters(const TAccessor &accessor, const SRibbonBillboardingArgs &args, u32 first, u32 count);
		static void	_BillboardTube_WithCentersNormals(const TAccessor &accessor, const SRibbonBillboardingArgs &args, u32 first, u32 count);
		static void	_BillboardTube_WithNormalsTangents(const TAccessor &accessor, const SRibbonBillboardingArgs &args, u32 first, u32 count);
		static void	_BillboardTube_WithCentersNormalsTangents(const TAccessor &accessor, const SRibbonBillboardingArgs &args, u32 first, u32 count);
	};

	extern template class CRibbonBillboarder_Tube_Axis<SStaticSegmentCountAccessor<3>>;
	extern template class CRibbonBillboarder_Tube_Axis<SStaticSegmentCountAccessor<4>>;
	extern template class CRibbonBillboarder_Tube_Axis<SStaticSegmentCountAccessor<5>>;
	extern template class CRibbonBillboarder_Tube_Axis<SStaticSegmentCountAccessor<6>>;
	extern template class CRibbonBillboarder_Tube_Axis<SStaticSegmentCountAccessor<7>>;
	extern template class CRibbonBillboarder_Tube_Axis<SStaticSegmentCountAccessor<8>>;
	extern template class CRibbonBillboarder_Tube_Axis<SDynamicSegmentCountAccessor>;
}
