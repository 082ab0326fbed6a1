// The ribbons oriented by each particle's axis input ("General.Axis") and
// sized by its "General.Size" (the widths table), never by the camera: the
// multi-plane ribbon (mode 4). Each class is a template over a count accessor
// of rh_ribbon_count_accessors.h, which gives its vertex and index counts and
// carries its fills (slots 4 to 20); slot 3 places the vertices.
//
// Multi-plane ribbons. N planes cross along the ribbon's path, turned pi/N
// against each other. Particle i owns 4N vertices (rh_ribbon_count_accessors.h
// gives the layout): a start row of 2N around particle i and an end row of 2N
// around its successor, which exist when the successor continues i's ribbon;
// otherwise all 4N are zeros. In a row around particle x, with C its centre, r
// its size and T, D, S its frame (T the unit axis, D the unit ribbon
// direction, S = unit(D x (sg T)), sg the global frame's handedness sign),
// plane k's pair is C +- r ((d.x T + d.z D) + d.y S) for d the k-th entry of
// a table built by repeated quaternion turns of pi/N about +Z from (1, 0, 0):
// (cos kpi/N, sin kpi/N, 0) up to rounding, so plane 0 lies along the axis
// (not made perpendicular to D) and each plane is 2r wide. Counts of 2 to 4
// planes use constant turns, other counts compute theirs once per call; both
// give the same bytes where they meet.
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
// Billboard cuts its range to the sorted entries and to the particles every
// written output has room for, reads the entries from one before the range to
// two after it, and writes the same bytes however a request is split into
// ranges. Outputs are written at 16-byte steps (8 for UV factors 2) from
// first x 4N x stride bytes past their pointer (a 64-bit product); a written
// output with another stride asserts and the call writes nothing, and an
// output whose first vertex is not 16-byte aligned asserts and is written
// with plain stores, the same bytes. The streaming stores are
// fenced before Billboard returns. A zero or unbound axis, coincident
// neighbours or an axis along the ribbon give non-finite vertices: nothing
// guards against them, and nothing crashes or reads outside the request.
#pragma once

#include "rh_ribbon_count_accessors.h"

namespace Flarewisp
{
	// Mode 4 over SStaticPlaneCountAccessor<2..4> or SDynamicPlaneCountAccessor
	// (0 to 8 planes; 0 writes nothing).
	template<typename TAccessor>
	class CRibbonBillboarder_MultiPlane_Axis : public CRibbonBillboarder
	{
	public:
		explicit CRibbonBillboarder_MultiPlane_Axis(const TAccessor &accessor = TAccessor())
		:	CRibbonBillboarder(accessor.VerticesPerParticle(), accessor.IndicesPerParticle()), m_Accessor(accessor) {}
		~CRibbonBillboarder_MultiPlane_Axis() override {}

		const TAccessor	&Accessor() const { return m_Accessor; }
		u32				PlaneCount() const { return m_Accessor.Count(); }

		void	BillboardAll(const SRibbonBillboardingView &view, const SRibbonBillboardingArgs &args) const override;
		void	Billboard(const SRibbonBillboardingView &view, const SRibbonBillboardingArgs &args, u32 first, u32 count) const override;

		// Slots 4 to 20: the accessor's fills.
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

		// The body of Billboard.
		static void	_BillboardRange(const TAccessor &accessor, const SRibbonBillboardingArgs &args, u32 first, u32 count);

	private:
		[[no_unique_address]] TAccessor	m_Accessor;		// a fixed count adds nothing to the object
	};

	extern template class CRibbonBillboarder_MultiPlane_Axis<SStaticPlaneCountAccessor<2>>;
	extern template class CRibbonBillboarder_MultiPlane_Axis<SStaticPlaneCountAccessor<3>>;
	extern template class CRibbonBillboarder_MultiPlane_Axis<SStaticPlaneCountAccessor<4>>;
	extern template class CRibbonBillboarder_MultiPlane_Axis<SDynamicPlaneCountAccessor>;
}
