// Billboarders: the CPU kernels that turn pages of billboard particles into
// vertices and indices, straight into mapped vertex and index buffers.
//
// One billboarder exists per billboard mode; it holds nothing but its family
// and its vertex and index counts per particle, never changes after
// construction, and is shared by every draw request of its mode and by every
// worker thread at once. Each call writes only the output range it is given;
// concurrent calls get disjoint ranges. Nothing locks, allocates, fails or
// throws: preconditions (output sizes, non-zero strides, non-empty atlases)
// are the caller's, and the few checks report through Assert and go on.
//
// Quad conventions (every quad mode):
//   - vertices V0, V1, V2, V3 with the default texture coordinates (0, 1),
//     (1, 1), (1, 0), (0, 0); indices 0, 1, 2, 2, 3, 0 from the particle's
//     first vertex, the triangles (V0, V1, V2) and (V2, V3, V0);
//   - the first vertex of particle k of a range is the range's first vertex
//     plus k x vertices per particle;
//   - flipU replaces u by 1 - u (V0 <-> V1, V2 <-> V3), flipV replaces v by
//     1 - v (V0 <-> V3, V1 <-> V2); both exchange V0 <-> V2 and V1 <-> V3.
//
// Views: output views count vertices (or index entries), input views count
// source particles. A fill processes whole particles and stops at the end of
// its output, even when source particles remain; it never reads past a
// source stream. An output is shrunk when it holds fewer vertices than the
// source particles need and the enabled view is present and not virtual:
// then a particle whose enabled byte is 0 produces no vertices and the
// following ones are packed behind the last one written. Otherwise every
// particle is written in order.
//
// Routes: each fill has a fast route for contiguous (and mostly 16-byte
// aligned) outputs with 16-byte stores, often non-temporal ones, and a
// general route for the rest. Both write the same bytes. A route that leaves
// its fast path may record a message once per site key with
// CPerfMonitor::NotifySlowPath (the slow-path monitor of the profiler) and
// add 1 to the calling thread's slow-path counter (Profiler::ThreadCounters()
// ->m_Counter0) or unaligned-output counter (m_Counter2). Non-temporal stores
// are fenced at the end of the index fills, FillTexcoords and the streamed
// two-frame atlas fills; the additional-field copies leave that to the
// completion of the task that called them.
//
// Atlas ids are floats. On the routes with the finite test an infinite or
// NaN id counts as 0; then the id is clamped to [0, last rectangle] (a NaN to
// 0) and truncated. The streamed fast routes skip the finite test, so +inf
// selects the last rectangle there. The two-frame ("X2") fills write the
// rectangle min(index + 1, last) into their second output.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"
#include "mt_vector.h"
#include "ge_rectangle_list.h"

#include "rh_billboarding_batch.h"

namespace Flarewisp
{
	enum EBillboarderFamily : u32
	{
		BillboarderFamily_Point = 0,		// screen-aligned and view-aligned quads
		BillboarderFamily_Axial = 1,		// axial quad, spheroid, capsule
		BillboarderFamily_Plane = 2,		// planar quad
	};

	// The billboard modes of the factory.
	enum EBillboardMode : u32
	{
		BillboardMode_ScreenAlignedQuad = 0,
		BillboardMode_ViewAlignedQuad = 1,
		BillboardMode_AxialQuad = 2,
		BillboardMode_AxialSpheroid = 3,
		BillboardMode_AxialCapsule = 4,
		BillboardMode_PlanarQuad = 5,
		__MaxBillboardModes = 6,
	};

	class CBillboarderPoint;
	class CBillboarderAxial;
	class CBillboarderPlane;

	// The interface. Its virtual slots, in order: 0 and 1 the destructors, then
	// slots 2 to 16 as declared below. The base implements slots 2 to 15 for
	// quads of four vertices (FillPerVertexValues32 and FillAdditionalField for
	// any vertex count); Billboard is each mode's own.
	class CBillboarder
	{
	public:
		virtual ~CBillboarder() {}

		// The owner releases a billboarder with Mem::Delete: its destructor, then
		// Mem::_RawFree with the object flag. The deleting destructor frees the
		// same way.
		static void	operator delete(void *ptr);

		EBillboarderFamily	Family() const { return m_Family; }
		u32		VerticesPerParticle() const { return m_VerticesPerParticle; }
		u32		IndicesPerParticle() const { return m_IndicesPerParticle; }

		// The object as its family's type, or null for another family.
		CBillboarderPoint		*AsPoint();
		const CBillboarderPoint	*AsPoint() const;
		CBillboarderAxial		*AsAxial();
		const CBillboarderAxial	*AsAxial() const;
		CBillboarderPlane		*AsPlane();
		const CBillboarderPlane	*AsPlane() const;

		// 2: the index entries of one particle, relative to its first vertex, into
		// the first IndicesPerParticle() entries of `out` (its count is ignored).
		virtual void	FillIndexPattern(const TMemoryView<u32> &out) const;
		// 3: particleCount x IndicesPerParticle() indices, particle k from
		// firstVertex + k x VerticesPerParticle().
		virtual void	FillIndices32(u32 *out, u32 particleCount, u32 firstVertex) const;
		// 4: the same in 16 bits; every index wraps modulo 65536 on every route
		// (callers use 16-bit indices only below 65536 vertices).
		virtual void	FillIndices16(u16 *out, u32 particleCount, u16 firstVertex) const;
		// 5: the default texture coordinates, flipped, of every whole particle of
		// `out` (remaining vertices are left alone).
		virtual void	FillTexcoords(const TStridedMemoryView<CFloat2> &out, bool flipU, bool flipV) const;
		// 6, 7: the same as packed 16-bit pairs, u in the low half; 1.0 is 0xFFFF
		// (unorm) or 0x7FFF (snorm).
		virtual void	FillTexcoordsUnorm16(const TStridedMemoryView<u32> &out, bool flipU, bool flipV) const;
		virtual void	FillTexcoordsSnorm16(const TStridedMemoryView<u32> &out, bool flipU, bool flipV) const;
		// 8: each written particle's vertices get the flipped corners of its
		// atlas rectangle. Asserts "!outTexcoords.Empty()" and
		// "!outTexcoords.Virtual()" and goes on.
		virtual void	FillTexcoordsFromAtlas(const TStridedMemoryView<CFloat2> &outTexcoords, const TStridedMemoryView<const float> &atlasIds,
											   const TStridedMemoryView<const u8> &enabled, const TRectangleMapper<float> &mapper, bool flipU, bool flipV) const;
		// 9, 10: slot 8 with the packed table; the snorm form is the unorm one
		// (the packed corners are copied as they are).
		virtual void	FillTexcoordsFromAtlasUnorm16(const TStridedMemoryView<u32> &out, const TStridedMemoryView<const float> &atlasIds,
													  const TStridedMemoryView<const u8> &enabled, const TRectangleMapper<u16> &mapper, bool flipU, bool flipV) const;
		virtual void	FillTexcoordsFromAtlasSnorm16(const TStridedMemoryView<u32> &out, const TStridedMemoryView<const float> &atlasIds,
													  const TStridedMemoryView<const u8> &enabled, const TRectangleMapper<u16> &mapper, bool flipU, bool flipV) const;
		// 11, 12: the rectangle of each particle into `out` and the next one into
		// `out2`, at the same vertices, packed.
		virtual void	FillTexcoordsFromAtlasX2Unorm16(const TStridedMemoryView<u32> &out, const TStridedMemoryView<u32> &out2, const TStridedMemoryView<const float> &atlasIds,
														const TStridedMemoryView<const u8> &enabled, const TRectangleMapper<u16> &mapper, bool flipU, bool flipV) const;
		virtual void	FillTexcoordsFromAtlasX2Snorm16(const TStridedMemoryView<u32> &out, const TStridedMemoryView<u32> &out2, const TStridedMemoryView<const float> &atlasIds,
														const TStridedMemoryView<const u8> &enabled, const TRectangleMapper<u16> &mapper, bool flipU, bool flipV) const;
		// 13: the float form of slot 11.
		virtual void	FillTexcoordsFromAtlasX2(const TStridedMemoryView<CFloat2> &out, const TStridedMemoryView<CFloat2> &out2, const TStridedMemoryView<const float> &atlasIds,
												 const TStridedMemoryView<const u8> &enabled, const TRectangleMapper<float> &mapper, bool flipU, bool flipV) const;
		// 14: each written particle's value into each of its vertices (`out`
		// counts vertices, `src` particles).
		virtual void	FillPerVertexValues32(const TMemoryView<u32> &out, const TMemoryView<const u32> &src, const TStridedMemoryView<const u8> &enabled) const;
		// 15: FillAdditionalType with this object's vertices per particle.
		virtual void	FillAdditionalField(const SStridedMemoryViewRawStorage &dst, const SStridedMemoryViewRawStorage &src, u32 elementSize,
											const TStridedMemoryView<const u8> &enabled) const;
		// 16: the positions of every enabled particle of the batch, and its
		// normals and tangents when those outputs are present. Tangents are xyz
		// negated with FlipU and w = -1 when FlipU equals FlipV, else +1.
		virtual void	Billboard(const SBillboardingView &view, const SBillboardingBatch &batch) const = 0;

		// Copies each written particle's value of elementSize bytes (4, 8, 12 or
		// 16) into each of its verticesPerParticle (3, 4 or 6) vertices of dst.
		// A virtual src fills the whole of dst. Another size asserts "Unsupported
		// type" and writes nothing.
		static void	FillAdditionalType(const SStridedMemoryViewRawStorage &dst, const SStridedMemoryViewRawStorage &src, u32 elementSize,
									   const TStridedMemoryView<const u8> &enabled, u32 verticesPerParticle);

	protected:
		CBillboarder(EBillboarderFamily family, u32 verticesPerParticle, u32 indicesPerParticle)
		:	m_Family(family), m_VerticesPerParticle(verticesPerParticle), m_IndicesPerParticle(indicesPerParticle) {}

	private:
		EBillboarderFamily	m_Family;
		u32					m_VerticesPerParticle;
		u32					m_IndicesPerParticle;
	};

	// The families: types only, no operation and no field of their own.
	class CBillboarderPoint : public CBillboarder
	{
	protected:
		CBillboarderPoint(u32 verticesPerParticle, u32 indicesPerParticle) : CBillboarder(BillboarderFamily_Point, verticesPerParticle, indicesPerParticle) {}
	};

	class CBillboarderAxial : public CBillboarder
	{
	protected:
		CBillboarderAxial(u32 verticesPerParticle, u32 indicesPerParticle) : CBillboarder(BillboarderFamily_Axial, verticesPerParticle, indicesPerParticle) {}
	};

	class CBillboarderPlane : public CBillboarder
	{
	protected:
		CBillboarderPlane(u32 verticesPerParticle, u32 indicesPerParticle) : CBillboarder(BillboarderFamily_Plane, verticesPerParticle, indicesPerParticle) {}
	};

	// A new billboarder for a billboard mode (EBillboardMode), allocated with
	// Mem::_RawAlloc and the object flag; null for a mode without a billboarder
	// or when memory runs out. Release it with Mem::Delete.
	//   0 screen-aligned quad: rectangles in the view plane along the camera's
	//     side and up axes, turned by the particle's rotation;
	//   1 view-aligned quad: each quad turned towards the camera position, with
	//     the camera's up as its up, turned by the particle's rotation;
	//   2 axial quad: stretched along the particle's axis, turned about it to
	//     face the camera;
	//   3 spheroid: the camera-facing outline of a spheroid about the axis,
	//     one radius beyond the axis ends;
	//   4 capsule: six vertices and twelve indices, a body along the axis
	//     closed by a triangular cap at each end, facing the camera; its own
	//     index and texture-coordinate fills (tangent signs reversed);
	//   5 planar quad: a rectangle in the plane perpendicular to the
	//     particle's normal axis, its up edge along the projected axis, turned
	//     in that plane by the particle's rotation; the view is not read.
	CBillboarder	*CreateBillboarder(u32 billboardMode);
}
