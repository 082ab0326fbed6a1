// Particle bounds: the boxes that hold a set of particles as they are drawn,
// and the dynamic box of a storage.
//
// CParticleBounds kernels: each returns the box of the particles of its
// views, every position widened by that particle's drawn extent. The views
// are strided (stride 0: one value for every particle); a view is absent
// when its pointer is null or its count is 0. The particle count is the
// positions' (the first vertex's for triangles), lowered to the count of any
// shorter non-constant view.
// - The result starts degenerate (minimum 3.4028235e38, maximum
//   -3.4028235e38) and stays so without the required views.
// - A constant size (or float2 size, or the meshes' constant scale) with a
//   non-finite component gives the degenerate box at once.
// - Masks hold one byte per particle (0 disabled). A uniform mask acts as a
//   constant: 0 gives the degenerate box, anything else enables every
//   particle.
// - A particle's component counts when both its value and its extent are
//   finite; sizes, scales and axes enter as absolute values.
// Extents: Points 0; Radius |size| * k (k = sqrt 2 with the flag, absent
// size 0); Size2 sqrt(sx^2 + sy^2) (absent (1, 1)); Triangles 0 around each
// vertex; AxisAligned 0.5 * |axis| + |size| * k (absent size 1); Planar and
// PlanarSize2 |X| + |A x X| with X the plane's side built from the axis A and
// the global frame's side and up axes (s = |size| * sqrt 2, or the length of
// the float2 size, absent (1, 0)); Meshes the particle's mesh box, scaled,
// rotated and moved (an empty mesh list gives the box of the positions).
//
// Each kernel checks the layout of its views (packed positions, 16-byte
// aligned data, sizes of stride 0 or their element size, masks of stride 0
// or 1) and runs blocks of lanes; the rest goes through the scalar loop,
// which gives the same bits. Another layout takes the scalar loop for every
// particle and reports the slow path once per kernel to the performance
// monitor (nothing is reported when every particle sits at one position).
// The lane width comes from the kernel table CParticleMedium::SelectKernels
// fills: AVX2 blocks of 8 (then 4) when the processor's AVX2 path is on,
// SSE blocks of 4 otherwise.
//
// CParticleRenderersExtents / Bounds: the union over a layer's renderers
// (see below).
//
// CParticleStorageBounds: the exact box of the latest update and an expanded
// box that grows at once with a margin of 10% of the exact size, shrinks an
// axis only once it has become more than twice the exact size, and snaps
// back to the exact box 5 seconds after the last snap.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"
#include "mt_vector.h"
#include "mt_aabb.h"

namespace Flarewisp
{
	class CParticleDescriptor;
	struct CParticlePageView;

	class CParticleStorageBounds
	{
	public:
		// The box of nothing: minimum 3.4028235e38, maximum -3.4028235e38.
		static const CAABB	&Degenerate();
		// Minimum at most maximum in every component (false with a NaN).
		static bool			IsValid(const CAABB &box);
		// Widens `box` by `other`, component by component.
		static void			Widen(CAABB &box, const CAABB &other)
		{
			for (u32 c = 0; c < 3; ++c)
			{
				box.m_Min[c] = other.m_Min[c] < box.m_Min[c] ? other.m_Min[c] : box.m_Min[c];
				box.m_Max[c] = other.m_Max[c] > box.m_Max[c] ? other.m_Max[c] : box.m_Max[c];
			}
		}

		void	Init();
		void	Reset() { ResetAt(Now()); }
		void	ResetAt(double now);
		// After the storage wrote m_Bounds.
		void	Update() { UpdateAt(Now()); }
		void	UpdateAt(double now);
		static double	Now();

		CAABB	m_Bounds;
		CAABB	m_ExpandedBounds;
		double	m_SnapTime = 0.0;
		double	m_TimeOffset = 0.0;
		float	m_LastAge = 0.0f;
	};

	namespace CParticleBounds
	{
		CAABB	ComputeBounds_Points(const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const u8> &mask);
		CAABB	ComputeBounds_Radius(const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const float> &sizes,
									 const TStridedMemoryView<const u8> &mask, bool sqrt2);
		CAABB	ComputeBounds_Size2(const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const CFloat2> &sizes,
									const TStridedMemoryView<const u8> &mask);
		CAABB	ComputeBounds_Triangles(const TStridedMemoryView<const CFloat3> &vertex1, const TStridedMemoryView<const CFloat3> &vertex2,
										const TStridedMemoryView<const CFloat3> &vertex3, const TStridedMemoryView<const u8> &mask);
		CAABB	ComputeBounds_AxisAligned(const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const float> &sizes,
										  const TStridedMemoryView<const CFloat3> &axes, const TStridedMemoryView<const u8> &mask, bool sqrt2);
		inline CAABB	ComputeBounds_AxisAlignedUnscaled(const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const float> &sizes,
														  const TStridedMemoryView<const CFloat3> &axes, const TStridedMemoryView<const u8> &mask)
		{
			return ComputeBounds_AxisAligned(positions, sizes, axes, mask, false);
		}
		CAABB	ComputeBounds_Planar(const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const float> &sizes,
									 const TStridedMemoryView<const CFloat3> &axes, const TStridedMemoryView<const u8> &mask);
		CAABB	ComputeBounds_PlanarSize2(const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<const CFloat2> &sizes,
										  const TStridedMemoryView<const CFloat3> &axes, const TStridedMemoryView<const u8> &mask);
		// Orientations are quaternions (x, y, z, w); indices pick the mesh
		// (absolute value, at most count - 0.5, truncated).
		CAABB	ComputeBounds_Meshes(TMemoryView<const CAABB> meshBoxes, const TStridedMemoryView<const CFloat3> &positions,
									 const TStridedMemoryView<const CFloat3> &scales, const TStridedMemoryView<const CFloat4> &orientations,
									 const TStridedMemoryView<const float> &meshIndices, const TStridedMemoryView<const u8> &mask);

		// The union of the boxes each renderer's cache computes for the range
		// (IRendererCacheBase::ComputeBounds); degenerate for an empty range or
		// a layer without renderers.
		CAABB	ComputeRenderersExtents(const CParticleDescriptor &descriptor, const CParticlePageView &range);
		// The union of ComputeBounds_Radius (no sqrt 2) over the renderers'
		// position, float size and enabled streams.
		CAABB	ComputeRenderersBounds(const CParticleDescriptor &descriptor, const CParticlePageView &range);

		// The kernel table. Path_Scalar runs every particle through the scalar
		// loop (the reference the lane paths equal).
		enum EKernelPath : u32 { Path_Scalar = 0, Path_SSE, Path_Wide };
		void	_SetKernelPath(u32 path);
		u32		KernelPath();
	}
}
