// The CPU implementations of the view (camera) functions: the views of the
// scene context's medium collection (SCollectionView, ps_mediums.h), read
// without a lock (the host updates them between updates only).
// RegisterViewFunctions (ps_scripts_cpu.h) registers them.
//
// Streams are views whose element is the first component (stride 0: one
// value for every lane); each function writes its result view's count of
// lanes. Bools are 32-bit lanes, -1 for true and 0 for false.
//
// A view index selects a view when it is below the view count, compared
// unsigned; any other index gives the function's default for that lane:
//   position, unproject, unprojectedAxis, project (+inf, +inf, +inf),
//   projectW (+inf x 4), distance +inf, velocity (0, 0, 0), orientation
//   (0, 0, 0, 1), lodBias 0, resolution (1, 1), aspect 1, the three fields of
//   view pi/2, the visibility tests false, the outside-plane tests true
//   (also for a plane number outside 0..5), and the axes the unit vector of
//   their component, as if the view's inverse view matrix were the identity.
// Without views (a null scene context or collection included) every lane
// gets the same defaults, except that distance is +inf, closest -1, count 0,
// and project, projectW and unproject write zeros.
//
// The axes come from the global coordinate frame: axisLeft ... axisForward
// are the signed rows of the inverse view matrix that carry those
// directions, axisSide, axisVertical and axisDepth the same rows unsigned,
// direction the depth row signed towards Forward.
//
// distance and closest skip views at a NaN squared distance (closest keeps
// the lowest index on ties); closest with a rank gives the view of that rank
// by ascending distance (a rank at or above the count, negative ones too,
// gives the farthest), drawing n x 32 bytes from the evaluation context's
// scratch allocator for more than 16 views (-1 everywhere when that fails).
// distance, closest and the projections run an AVX build when
// CPU::Caps()->UseAVXPath(); both builds give the same bits.
#pragma once

#include "ps_scripts_cpu_scene.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			void	_FnViewDistance(const TStridedMemoryView<float> &result, const TFloatStream &position, PSceneCtx ctx);
			void	_FnViewDistanceIndexed(const TStridedMemoryView<float> &result, const TFloatStream &position, const TIntStream &index, PSceneCtx ctx);
			void	_FnViewClosest(const TStridedMemoryView<s32> &result, const TFloatStream &position, PSceneCtx ctx);
			void	_FnViewClosestRank(const TStridedMemoryView<s32> &result, const TFloatStream &position, s32 rank, PSceneCtx ctx);
			s32		_FnViewCount(PSceneCtx ctx);

			void	_FnViewPosition(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx);
			void	_FnViewVelocity(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx);
			void	_FnViewAxisSide(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx);
			void	_FnViewAxisVertical(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx);
			void	_FnViewAxisDepth(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx);
			void	_FnViewAxisLeft(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx);
			void	_FnViewAxisRight(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx);
			void	_FnViewAxisDown(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx);
			void	_FnViewAxisUp(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx);
			void	_FnViewAxisBackward(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx);
			void	_FnViewAxisForward(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx);
			void	_FnViewDirection(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx);
			void	_FnViewOrientation(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx);
			void	_FnViewLODBias(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx);

			void	_FnViewUnproject(const TStridedMemoryView<float> &result, const TFloatStream &point, const TIntStream &index, PSceneCtx ctx);
			void	_FnViewUnprojectedAxis(const TStridedMemoryView<float> &result, const TFloatStream &screenPoint, const TIntStream &index, PSceneCtx ctx);
			void	_FnViewProject(const TStridedMemoryView<float> &result, const TFloatStream &point, const TIntStream &index, PSceneCtx ctx);
			void	_FnViewProjectW(const TStridedMemoryView<float> &result, const TFloatStream &point, const TIntStream &index, PSceneCtx ctx);

			void	_FnViewIsVisiblePoint(const TStridedMemoryView<s32> &result, const TFloatStream &point, const TIntStream &index, PSceneCtx ctx);
			void	_FnViewIsPointOutsidePlane(const TStridedMemoryView<s32> &result, const TFloatStream &point, const TIntStream &plane,
											   const TIntStream &index, PSceneCtx ctx);
			void	_FnViewIsVisibleSphere(const TStridedMemoryView<s32> &result, const TFloatStream &center, const TFloatStream &radius,
										   const TIntStream &index, PSceneCtx ctx);
			void	_FnViewIsSphereOutsidePlane(const TStridedMemoryView<s32> &result, const TFloatStream &center, const TFloatStream &radius,
												const TIntStream &plane, const TIntStream &index, PSceneCtx ctx);
			void	_FnViewIsVisibleBox(const TStridedMemoryView<s32> &result, const TFloatStream &cornerA, const TFloatStream &cornerB,
										const TIntStream &index, PSceneCtx ctx);
			void	_FnViewIsBoxOutsidePlane(const TStridedMemoryView<s32> &result, const TFloatStream &cornerA, const TFloatStream &cornerB,
											 const TIntStream &plane, const TIntStream &index, PSceneCtx ctx);

			void	_FnViewResolution(const TStridedMemoryView<s32> &result, const TIntStream &index, PSceneCtx ctx);
			void	_FnViewAspect(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx);
			void	_FnViewFov(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx);
			void	_FnViewFovHorizontal(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx);
			void	_FnViewFovVertical(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx);
		}
	}
}
