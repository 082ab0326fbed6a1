// The view accessors (position, velocity, axes, orientation, LOD bias,
// resolution, aspect, fields of view) and the view functions' table.
#include "ps_scripts_cpu.h"
#include "ps_scripts_cpu_view.h"

#include "ps_mediums.h"
#include "ps_updater_cpu_eval_contexts.h"

#include "ge_coordinate_frame.h"

#include <cmath>

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				// Each lane: `read` of its view, or the default for an index out of
				// range (every lane without views).
				template<typename T, u32 N, typename FRead>
				void	Accessor(const TStridedMemoryView<T> &result, const TIntStream &index, PSceneCtx ctx, const T (&defaults)[N], FRead read)
				{
					// Stays empty without a context or a medium collection, so both cases take the
					// same path as a collection that has no views.
					TMemoryView<const SCollectionView>	views;
					if (ctx != nullptr && ctx->m_MediumCollection != nullptr)
						views = ctx->m_MediumCollection->Views();
					for (u32 i = 0; i < result.Count(); ++i)
					{
						// The conversion to unsigned lets one comparison reject both ends: an
						// index of -1 becomes 0xFFFFFFFF, which is not below the view count.
						// Without views the index stream is not read at all. A stride of 0 uses
						// index 0 of the stream for every lane.
						const u32	k = views.Empty() ? 0xFFFFFFFFu : u32(index[index.Stride() == 0 ? 0 : i]);
						// The result is typed by scalar but each lane holds N of them, so the
						// stride of the result has to leave room for N values from here on.
						T			*dst = &result[i];
						if (k < views.Count())
							read(views[k], dst);
						else
						{
							for (u32 c = 0; c < N; ++c)
								dst[c] = defaults[c];
						}
					}
				}

				// s times row |c| - 1 of the inverse view matrix (of the identity
				// without a view), for a signed component number c.
				void	Axis(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx, s32 c)
				{
					// c counts from 1 so that it can carry a sign, and must not be 0, which would
					// wrap to a huge row. For c = -3 the row is 2 and s is -1, so the default is
					// (0, 0, -1) and a view gives minus row 2 of its matrix.
					const u32	row = u32(c < 0 ? -c : c) - 1;
					const float	s = c < 0 ? -1.0f : 1.0f;
					float		unit[3] = { 0.0f, 0.0f, 0.0f };
					unit[row] = s;
					// The default vector is the same row of an identity matrix with the same sign,
					// so a lane without a view still gets a unit axis.
					Accessor(result, index, ctx, unit, [row, s](const SCollectionView &v, float *dst)
					{
						// Only x, y and z of the row are used; they are copied as stored, without
						// normalizing.
						const CFloat4	&r = v.m_InvViewMatrix[row];
						dst[0] = s * r.x();
						dst[1] = s * r.y();
						dst[2] = s * r.z();
					});
				}

				// The signed component number of an axis in the global coordinate frame, in the
				// form Axis takes. The frame is read at each call, not kept.
				s32		Component(EAxis axis) { return CCoordinateFrame::AxisComponentIndex(axis, CCoordinateFrame::GlobalFrame()); }
				// Drops the sign of a component number, so that Axis gives the matrix row as
				// stored: -3 becomes 3, which is row 2 unflipped.
				s32		Unsigned(s32 c) { return c < 0 ? -c : c; }

				// In radians, 90 degrees: the field of view reported for a lane that has no view.
				const float	kHalfPi = 1.5707964f;
			}

			void	_FnViewPosition(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx)
			{
				// Infinity marks a missing view, where the origin could be mistaken for a real
				// position.
				const float	defaults[3] = { INFINITY, INFINITY, INFINITY };
				Accessor(result, index, ctx, defaults, [](const SCollectionView &v, float *dst)
				{
					// Row 3 of the inverse view matrix is its translation, the place of the view
					// in the world; rows 0 to 2 are the axes read by Axis.
					dst[0] = v.m_InvViewMatrix[3].x();
					dst[1] = v.m_InvViewMatrix[3].y();
					dst[2] = v.m_InvViewMatrix[3].z();
				});
			}

			void	_FnViewVelocity(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx)
			{
				// A missing view counts as one at rest.
				const float	defaults[3] = { 0.0f, 0.0f, 0.0f };
				Accessor(result, index, ctx, defaults, [](const SCollectionView &v, float *dst)
				{
					dst[0] = v.m_Velocity.x();
					dst[1] = v.m_Velocity.y();
					dst[2] = v.m_Velocity.z();
				});
			}

			// Side, vertical and depth ignore the sign of their axis in the frame and give the
			// stored row. The six named directions below keep the sign: if Right is component 1
			// and Left is -1, Left is minus row 0, while side is plus row 0 in either case.
			void	_FnViewAxisSide(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx) { Axis(result, index, ctx, Unsigned(Component(Axis_Right))); }
			void	_FnViewAxisVertical(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx) { Axis(result, index, ctx, Unsigned(Component(Axis_Up))); }
			// Asking for Backward or Forward makes no difference here once the sign is dropped, as
			// both lie on the same row.
			void	_FnViewAxisDepth(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx) { Axis(result, index, ctx, Unsigned(Component(Axis_Backward))); }
			void	_FnViewAxisLeft(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx) { Axis(result, index, ctx, Component(Axis_Left)); }
			void	_FnViewAxisRight(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx) { Axis(result, index, ctx, Component(Axis_Right)); }
			void	_FnViewAxisDown(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx) { Axis(result, index, ctx, Component(Axis_Down)); }
			void	_FnViewAxisUp(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx) { Axis(result, index, ctx, Component(Axis_Up)); }
			void	_FnViewAxisBackward(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx) { Axis(result, index, ctx, Component(Axis_Backward)); }
			void	_FnViewAxisForward(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx) { Axis(result, index, ctx, Component(Axis_Forward)); }

			void	_FnViewDirection(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx)
			{
				// The depth row, signed so that it points Forward.
				const ECoordinateFrame	frame = CCoordinateFrame::GlobalFrame();
				// The depth component number without its sign, from 1 to 3; k - 1 is then its
				// place in the frame's list of axes.
				const s32	k = Unsigned(Component(Axis_Backward));
				// Tells which way the positive depth row points. If it is Backward, -k makes Axis
				// negate the row: with k = 3 the result is minus row 2. Otherwise the row already
				// points Forward and is taken as it is.
				const bool	backward = CCoordinateFrame::AxisSystem(frame)[k - 1] == Axis_Backward;
				Axis(result, index, ctx, backward ? -k : k);
			}

			void	_FnViewOrientation(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx)
			{
				// The identity quaternion, with w as the last component.
				const float	defaults[4] = { 0.0f, 0.0f, 0.0f, 1.0f };
				Accessor(result, index, ctx, defaults, [](const SCollectionView &v, float *dst)
				{
					// The four components are copied in the order in which the view stores them,
					// which has to match the default above with w last.
					for (u32 c = 0; c < 4; ++c)
						dst[c] = v.m_Orientation[c];
				});
			}

			void	_FnViewLODBias(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx)
			{
				// A missing view adds no bias.
				const float	defaults[1] = { 0.0f };
				Accessor(result, index, ctx, defaults, [](const SCollectionView &v, float *dst) { dst[0] = v.m_LODBias; });
			}

			void	_FnViewResolution(const TStridedMemoryView<s32> &result, const TIntStream &index, PSceneCtx ctx)
			{
				// 1 by 1 rather than 0 by 0, so that a division by either size is defined, and the
				// ratio agrees with the default of _FnViewAspect.
				const s32	defaults[2] = { 1, 1 };
				Accessor(result, index, ctx, defaults, [](const SCollectionView &v, s32 *dst)
				{
					dst[0] = v.m_Resolution.x();
					dst[1] = v.m_Resolution.y();
				});
			}

			void	_FnViewAspect(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx)
			{
				const float	defaults[1] = { 1.0f };
				Accessor(result, index, ctx, defaults, [](const SCollectionView &v, float *dst)
				{
					// Both sizes are converted before the division, which would otherwise drop the
					// fraction: 1920 by 1080 gives about 1.778, where an integer division gives 1.
					dst[0] = float(v.m_Resolution.x()) / float(v.m_Resolution.y());
				});
			}

			void	_FnViewFov(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx)
			{
				const float	defaults[1] = { kHalfPi };
				// The wider of the two angles, whichever direction it belongs to: 1.6 horizontally
				// and 1.0 vertically give 1.6, and so does the reverse.
				Accessor(result, index, ctx, defaults, [](const SCollectionView &v, float *dst) { dst[0] = v.m_FovH > v.m_FovV ? v.m_FovH : v.m_FovV; });
			}

			void	_FnViewFovHorizontal(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx)
			{
				const float	defaults[1] = { kHalfPi };
				// The stored angle is passed on unchanged; the same quarter turn as for the other
				// two stands in for a missing view.
				Accessor(result, index, ctx, defaults, [](const SCollectionView &v, float *dst) { dst[0] = v.m_FovH; });
			}

			void	_FnViewFovVertical(const TStridedMemoryView<float> &result, const TIntStream &index, PSceneCtx ctx)
			{
				const float	defaults[1] = { kHalfPi };
				Accessor(result, index, ctx, defaults, [](const SCollectionView &v, float *dst) { dst[0] = v.m_FovV; });
			}

			//----------------------------------------------------------------------------

			TMemoryView<const SFunctionEntry>	ViewFunctionEntries()
			{
				// The prefix is empty and "view." is part of each name. The rest of the name
				// spells out the arguments, which is what separates overloads: view.distance with
				// an int binds another function than without it. A name and its bound function
				// therefore have to change together. The array is static because the returned view
				// points into it.
				static const SFunctionEntry	kEntries[] =
				{
					{ "", "view.distance_float3_SceneCtx", Bind(&_FnViewDistance) },
					{ "", "view.distance_float3_int_SceneCtx", Bind(&_FnViewDistanceIndexed) },
					{ "", "view.closest_float3_SceneCtx", Bind(&_FnViewClosest) },
					{ "", "view.closest_float3_int_SceneCtx", Bind(&_FnViewClosestRank) },
					{ "", "view.count_SceneCtx", Bind(&_FnViewCount) },
					{ "", "view.position_int_SceneCtx", Bind(&_FnViewPosition) },
					{ "", "view.velocity_int_SceneCtx", Bind(&_FnViewVelocity) },
					{ "", "view.axisSide_int_SceneCtx", Bind(&_FnViewAxisSide) },
					{ "", "view.axisVertical_int_SceneCtx", Bind(&_FnViewAxisVertical) },
					{ "", "view.axisDepth_int_SceneCtx", Bind(&_FnViewAxisDepth) },
					{ "", "view.axisLeft_int_SceneCtx", Bind(&_FnViewAxisLeft) },
					{ "", "view.axisRight_int_SceneCtx", Bind(&_FnViewAxisRight) },
					{ "", "view.axisDown_int_SceneCtx", Bind(&_FnViewAxisDown) },
					{ "", "view.axisUp_int_SceneCtx", Bind(&_FnViewAxisUp) },
					{ "", "view.axisBackward_int_SceneCtx", Bind(&_FnViewAxisBackward) },
					{ "", "view.axisForward_int_SceneCtx", Bind(&_FnViewAxisForward) },
					{ "", "view.direction_int_SceneCtx", Bind(&_FnViewDirection) },
					{ "", "view.orientation_int_SceneCtx", Bind(&_FnViewOrientation) },
					{ "", "view.lodBias_int_SceneCtx", Bind(&_FnViewLODBias) },
					{ "", "view.unproject_float3_int_SceneCtx", Bind(&_FnViewUnproject) },
					{ "", "view.unprojectedAxis_float2_int_SceneCtx", Bind(&_FnViewUnprojectedAxis) },
					{ "", "view.project_float3_int_SceneCtx", Bind(&_FnViewProject) },
					{ "", "view.projectW_float3_int_SceneCtx", Bind(&_FnViewProjectW) },
					{ "", "view.isVisiblePoint_float3_int_SceneCtx", Bind(&_FnViewIsVisiblePoint) },
					{ "", "view.isPointOutsidePlane_float3_int_int_SceneCtx", Bind(&_FnViewIsPointOutsidePlane) },
					{ "", "view.isVisibleSphere_float3_float_int_SceneCtx", Bind(&_FnViewIsVisibleSphere) },
					{ "", "view.isSphereOutsidePlane_float3_float_int_int_SceneCtx", Bind(&_FnViewIsSphereOutsidePlane) },
					{ "", "view.isVisibleBox_float3_float3_int_SceneCtx", Bind(&_FnViewIsVisibleBox) },
					{ "", "view.isBoxOutsidePlane_float3_float3_int_int_SceneCtx", Bind(&_FnViewIsBoxOutsidePlane) },
					{ "", "view.resolution_int_SceneCtx", Bind(&_FnViewResolution) },
					{ "", "view.aspect_int_SceneCtx", Bind(&_FnViewAspect) },
					{ "", "view.fov_int_SceneCtx", Bind(&_FnViewFov) },
					{ "", "view.fovHorizontal_int_SceneCtx", Bind(&_FnViewFovHorizontal) },
					{ "", "view.fovVertical_int_SceneCtx", Bind(&_FnViewFovVertical) },
				};
				// The size is derived from the array, so rows can be added or removed without
				// touching this line.
				return TMemoryView<const SFunctionEntry>(kEntries, sizeof(kEntries) / sizeof(kEntries[0]));
			}

			// Registers the table as a whole; the result is that of RegisterFunctionTable.
			bool	RegisterViewFunctions() { return RegisterFunctionTable(ViewFunctionEntries()); }
		}
	}
}
