// The records a billboard position kernel (CBillboarder::Billboard) receives:
// the view it builds for and one page of particles with the vertex outputs
// they are written to.
//
// Streams are strided views. A stream is present when its pointer is set and
// its count non-zero; a stream of stride 0 is virtual and gives its one value
// to every particle. Output views count vertices (vertices per particle x the
// particles to write), input views count the page's particles.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"
#include "mt_vector.h"
#include "mt_matrix.h"

namespace Flarewisp
{
	// A strided output of 3-float vectors with its footprint: the bytes that may
	// be written at each element. From 16 bytes on, each vector is one 16-byte
	// store whose fourth float is 0; below, it is written as 8 + 4 bytes.
	template<typename T>
	class TStridedMemoryViewWithFootprint : public TStridedMemoryView<T>
	{
	public:
		constexpr TStridedMemoryViewWithFootprint() : TStridedMemoryView<T>(nullptr, 0, 0) {}
		constexpr TStridedMemoryViewWithFootprint(T *data, u32 count, u32 strideInBytes, u32 footprint)
		:	TStridedMemoryView<T>(data, count, strideInBytes), m_Footprint(footprint) {}

		constexpr u32	Footprint() const { return m_Footprint; }

	private:
		u32		m_Footprint = 12;
	};

	// One view of the frame: the billboarders read the billboarding matrix,
	// whose rows are the camera's side axis, up axis, depth axis and position
	// (the inverse of the view matrix). The screen-aligned quad reads the side,
	// up and depth rows, the view-aligned quad the up and position rows, the
	// axial billboarders the position row.
	struct SBillboardingView
	{
		CFloat4x4	m_BillboardingMatrix;
	};

	// One page of one draw request for one view. The render pipeline builds it
	// with the outputs offset to the page's first vertex; unbound axis and size
	// streams are one-element zero constants of stride 0 counting the page's
	// particles; an unbound rotation stream, or one whose only value is 0.0, and
	// an unbound enabled stream are left empty.
	struct SBillboardingBatch
	{
		TStridedMemoryViewWithFootprint<CFloat3>	m_OutPositions;
		TStridedMemoryViewWithFootprint<CFloat3>	m_OutNormals;
		TStridedMemoryView<CFloat4>					m_OutTangents;		// xyz and the sign in w, 16 bytes each
		TStridedMemoryView<const CFloat3>			m_Positions;		// its count is the batch's particle count
		TStridedMemoryView<const CFloat3>			m_Axis0;			// the particle's axis
		TStridedMemoryView<const CFloat3>			m_Axis1;			// a second axis (the planar quad's normal)
		TStridedMemoryView<const float>				m_Sizes;			// present when the size stream is one float
		TStridedMemoryView<const CFloat2>			m_Sizes2;			// present when it is two floats
		TStridedMemoryView<const float>				m_Rotations;		// radians
		TStridedMemoryView<const u8>				m_Enabled;			// 0: the particle produces no vertices
		CFloat2		m_ScreenScale = CFloat2(1.0f);
		float		m_NormalsBendingFactor = 0.0f;
		u8			m_FlipU = 0;
		u8			m_FlipV = 0;

		// True when the present normal and tangent outputs count the vertices of
		// the positions output, the present axis, rotation and enabled streams
		// count the particles of the positions stream, and at least one size
		// stream is present, each present one with that particle count. The
		// positions' own presence is not tested.
		bool	IsValid() const;

		// Narrows the batch in place to the particles [firstParticle,
		// firstParticle + particleCount) and to the output vertices of the output
		// particles [firstOutputParticle, firstOutputParticle +
		// outputParticleCount). The positions output is sliced unconditionally;
		// an absent normal or tangent output, or input stream, becomes null with
		// count and stride 0 (normals with footprint 12). A stride-0 stream keeps
		// its pointer. The bending factor, the flips and the screen scale stay.
		void	Slice(u32 firstParticle, u32 particleCount, u32 firstOutputParticle, u32 outputParticleCount, u32 verticesPerParticle);
	};
}
