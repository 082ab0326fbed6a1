// The per-vertex fills of the multi-plane (ribbon mode 4) and tube (ribbon
// mode 3) ribbons. Each family is one class template over a count accessor:
// fixed-count accessors for the common counts, whose code the compiler
// unrolls, and one that stores its count. The accessor carries the family's
// fills, slots 4 to 20 of CRibbonBillboarder with the same arguments and the
// same rules (rh_ribbon_billboarders.h): whole particles only, up to the end
// of the output or of the index view; nothing locks, allocates or fails. For
// one count every accessor writes the same bytes, and a range split into
// slices anywhere writes the bytes of one call (the texture-U fills leave
// the block of a slice's last entry alone).
//
// Multi-plane ribbons, N planes crossing along the ribbon's axis. A particle
// owns 4N vertices in two rows of 2N: the first at the particle, the second
// at its successor. Plane p owns vertices 2p and 2p + 1 of the first row and
// 2N + 2p and 2N + 2p + 1 of the second, the even one on the + side of the
// plane. Plane p's triangles are (2p, 2p+1, 2N+2p) and (2N+2p, 2p+1,
// 2N+2p+1). Every plane carries the same texture coordinates: the even and
// odd vertices of the first row take corners row[0] and row[1] of the
// corner permutation table, those of the second row row[2] and row[3].
//
// Tube ribbons, N segments around the ribbon's axis. A particle owns 2N + 2
// vertices in two rings of N + 1: ring 0 (vertices 0..N) at the particle,
// ring 1 (N+1..2N+1) at its successor; vertex k of a ring stands at k x 360/N
// degrees, so vertices N and 2N + 1 repeat the first vertex of their ring and
// close the seam. Segment k's triangles are (k, k+1, N+1+k) and (N+1+k, k+1,
// N+2+k). Ring 0 runs from corner row[0] to row[1], ring 1 from row[2] to
// row[3], in N steps of (end - start) x (1/N) taken by repeated
// single-precision addition, so a ring may end a rounding step off its
// corner (V = 1.0000001 at its end for N = 10, 11 and 14 on the unit
// corners, 0.9999999 for N = 12).
//
// Along a texture-U stream both families give block k the segment from
// entry k to entry k + 1: its first row (ring) carries t of entry k, its
// second t of entry k + 1, inside the atlas rectangle of entry k's frame. The
// first entry's id goes through the finite test, the later ones are only
// clamped (+inf selects the last frame there); the remaps test every id.
// Their segment remap is T x (S.x, S.y, S.x, S.y) + (0, 0, O.x, O.y) with
// d = t(k+1) - t(k), e = t(k) and T = (d, 1, e, 0), or (1, d, 0, e) with
// RotateTexture; the multi-planes compute T as (d, d, e, e) x P + Q with
// P and Q the masks of those forms (a non-finite d then gives NaN in place
// of the 1).
//
// The stored counts are clamped at construction to what the factory gives:
// 0 to 8 planes (0 writes nothing), 1 to 16 segments. Every staging block
// then lies on the calling thread's stack within its 8 KiB.
#pragma once

#include "rh_ribbon_billboarders.h"

namespace Flarewisp
{
	static constexpr u32	kRibbonMaxPlaneCount = 8;
	static constexpr u32	kRibbonMinSegmentCount = 1;
	static constexpr u32	kRibbonMaxSegmentCount = 16;

	// A count fixed by the type.
	template<u32 _Count>
	struct TStaticRibbonCount
	{
		static constexpr bool	kStored = false;
		static constexpr u32	kMaxCount = _Count;
		static constexpr u32	Count() { return _Count; }
	};

	// A count the object holds, clamped to [_Min, _Max].
	template<u32 _Min, u32 _Max>
	struct TStoredRibbonCount
	{
		static constexpr bool	kStored = true;
		static constexpr u32	kMaxCount = _Max;

		explicit TStoredRibbonCount(u32 count) : m_Count(count < _Min ? _Min : count > _Max ? _Max : count) {}
		u32		Count() const { return m_Count; }

	private:
		u32		m_Count;
	};

	//----------------------------------------------------------------------------
	// The fills that depend on a family's block alone: every vertex of a
	// particle's block takes the same remap, or the particle's 32-bit value.
	// TFills gives VerticesPerParticle(), kTube (the arithmetic of its segment
	// remaps) and kMaxVertices (the largest block).

	template<typename TFills>
	class TRibbonBlockFills
	{
	public:
		void	FillUVRemaps(const TStridedMemoryView<CFloat4> &out, const SRibbonUVFlags &flags) const;
		void	FillUVRemapsFromTextureU(const TStridedMemoryView<CFloat4> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
										 const SRibbonUVFlags &flags) const;
		void	FillUVRemapsFromAtlas(const TStridedMemoryView<CFloat4> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &atlasIds,
									  const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const;
		void	FillUVRemapsFromAtlasX2(const TStridedMemoryView<CFloat4> &out0, const TStridedMemoryView<CFloat4> &out1, const TRibbonIndexView &indices,
										const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const;
		void	FillUVRemapsFromAtlasTextureU(const TStridedMemoryView<CFloat4> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
											  const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const;
		void	FillUVRemapsFromAtlasTextureUX2(const TStridedMemoryView<CFloat4> &out0, const TStridedMemoryView<CFloat4> &out1, const TRibbonIndexView &indices,
												const TRibbonPageTable<float> &textureU, const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas,
												const SRibbonUVFlags &flags) const;
		void	FillPerVertexValues32(const TStridedMemoryView<u32> &out, const TRibbonIndexView &indices, const TRibbonPageTable<u32> &values) const;
	};

	//----------------------------------------------------------------------------
	// The multi-plane fills over a plane count.

	template<typename TCount>
	class TMultiPlaneRibbonFills : public TCount, public TRibbonBlockFills<TMultiPlaneRibbonFills<TCount>>
	{
	public:
		static constexpr bool	kTube = false;
		static constexpr u32	kMaxVertices = 4 * TCount::kMaxCount;

		explicit TMultiPlaneRibbonFills(const TCount &count) : TCount(count) {}
		TMultiPlaneRibbonFills() = default;

		u32		VerticesPerParticle() const { return 4 * this->Count(); }
		u32		IndicesPerParticle() const { return 6 * this->Count(); }

		void	FillIndexPattern(const TMemoryView<u32> &out) const;
		void	FillIndices32(u32 *out, u32 particleCount, u32 baseVertex) const;
		void	FillIndices16(u16 *out, u32 particleCount, u16 baseVertex) const;
		void	FillDefaultTexcoords(const TStridedMemoryView<CFloat2> &out) const;
		void	FillTexcoords(const TStridedMemoryView<CFloat2> &out, const SRibbonUVFlags &flags) const;
		void	FillTexcoordsFromTextureU(const TStridedMemoryView<CFloat2> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
										  const SRibbonUVFlags &flags) const;
		void	FillTexcoordsFromAtlas(const TStridedMemoryView<CFloat2> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &atlasIds,
									   const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const;
		void	FillTexcoordsFromAtlasX2(const TStridedMemoryView<CFloat2> &out0, const TStridedMemoryView<CFloat2> &out1, const TRibbonIndexView &indices,
										 const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const;
		void	FillTexcoordsFromAtlasTextureU(const TStridedMemoryView<CFloat2> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
											   const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const;
		void	FillTexcoordsFromAtlasTextureUX2(const TStridedMemoryView<CFloat2> &out0, const TStridedMemoryView<CFloat2> &out1, const TRibbonIndexView &indices,
												 const TRibbonPageTable<float> &textureU, const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas,
												 const SRibbonUVFlags &flags) const;
	};

	// N = 2, 3 or 4 planes.
	template<u32 _Planes>
	struct SStaticPlaneCountAccessor : public TMultiPlaneRibbonFills<TStaticRibbonCount<_Planes>>
	{
		static_assert(_Planes >= 2 && _Planes <= 4);
	};

	// Any other plane count, clamped to at most kRibbonMaxPlaneCount.
	struct SDynamicPlaneCountAccessor : public TMultiPlaneRibbonFills<TStoredRibbonCount<0, kRibbonMaxPlaneCount>>
	{
		explicit SDynamicPlaneCountAccessor(u32 planes)
		:	TMultiPlaneRibbonFills<TStoredRibbonCount<0, kRibbonMaxPlaneCount>>(TStoredRibbonCount<0, kRibbonMaxPlaneCount>(planes)) {}
	};

	//----------------------------------------------------------------------------
	// The tube fills over a segment count.

	template<typename TCount>
	class TTubeRibbonFills : public TCount, public TRibbonBlockFills<TTubeRibbonFills<TCount>>
	{
	public:
		static constexpr bool	kTube = true;
		static constexpr u32	kMaxVertices = 2 * TCount::kMaxCount + 2;

		explicit TTubeRibbonFills(const TCount &count) : TCount(count) {}
		TTubeRibbonFills() = default;

		u32		VerticesPerParticle() const { return 2 * this->Count() + 2; }
		u32		IndicesPerParticle() const { return 6 * this->Count(); }

		void	FillIndexPattern(const TMemoryView<u32> &out) const;
		void	FillIndices32(u32 *out, u32 particleCount, u32 baseVertex) const;
		void	FillIndices16(u16 *out, u32 particleCount, u16 baseVertex) const;
		// The default and flipped coordinates stream to a packed (8-byte
		// stride) output, FillTexcoords with non-temporal stores when it is
		// 16-byte aligned; other strides are written a vertex at a time.
		void	FillDefaultTexcoords(const TStridedMemoryView<CFloat2> &out) const;
		void	FillTexcoords(const TStridedMemoryView<CFloat2> &out, const SRibbonUVFlags &flags) const;
		void	FillTexcoordsFromTextureU(const TStridedMemoryView<CFloat2> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
										  const SRibbonUVFlags &flags) const;
		void	FillTexcoordsFromAtlas(const TStridedMemoryView<CFloat2> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &atlasIds,
									   const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const;
		void	FillTexcoordsFromAtlasX2(const TStridedMemoryView<CFloat2> &out0, const TStridedMemoryView<CFloat2> &out1, const TRibbonIndexView &indices,
										 const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const;
		void	FillTexcoordsFromAtlasTextureU(const TStridedMemoryView<CFloat2> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
											   const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const;
		void	FillTexcoordsFromAtlasTextureUX2(const TStridedMemoryView<CFloat2> &out0, const TStridedMemoryView<CFloat2> &out1, const TRibbonIndexView &indices,
												 const TRibbonPageTable<float> &textureU, const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas,
												 const SRibbonUVFlags &flags) const;
	};

	// N = 3 to 8 segments.
	template<u32 _Segments>
	struct SStaticSegmentCountAccessor : public TTubeRibbonFills<TStaticRibbonCount<_Segments>>
	{
		static_assert(_Segments >= 3 && _Segments <= 8);
	};

	// Any other segment count, clamped to [kRibbonMinSegmentCount, kRibbonMaxSegmentCount].
	struct SDynamicSegmentCountAccessor : public TTubeRibbonFills<TStoredRibbonCount<kRibbonMinSegmentCount, kRibbonMaxSegmentCount>>
	{
		explicit SDynamicSegmentCountAccessor(u32 segments)
		:	TTubeRibbonFills<TStoredRibbonCount<kRibbonMinSegmentCount, kRibbonMaxSegmentCount>>(TStoredRibbonCount<kRibbonMinSegmentCount, kRibbonMaxSegmentCount>(segments)) {}
	};
}
