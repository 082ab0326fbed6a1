// The view queries: distances and the closest views, projections and the
// frustum tests, over the scene context's views.
#include "scripts_cpu_view_builds.h"
#include "scripts_cpu_view_kernels.h"

#include "kr_caps_cpu.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace ViewKernels
			{
				// The reference stays good for the whole run, since kValue is a static constexpr
				// table.
				const SBuild	&BaselineBuild() { return TBuild<Lanes::SSSE>::kValue; }

				// Without caps the four-lane table is used, so AVXBuild() is reached only after
				// UseAVXPath() has said yes.
				const SBuild	&CurrentBuild()
				{
					const ::Flarewisp::CPU::CCaps	*caps = ::Flarewisp::CPU::Caps();
					return caps != nullptr && caps->UseAVXPath() ? AVXBuild() : BaselineBuild();
				}
			}

			namespace
			{
				typedef ViewKernels::TViews						TViews;
				// Serves the queries that have no entry in SBuild (indexed distance and the
				// frustum tests): they run on four lanes whatever the CPU offers.
				typedef ViewKernels::TKernels<Lanes::SSSE>		K;

				// A null context and a missing collection both become an empty array, so the
				// queries need only one test before they call a kernel.
				TViews	ViewsOf(PSceneCtx ctx)
				{
					if (ctx == nullptr || ctx->m_MediumCollection == nullptr)
						return TViews();
					return ctx->m_MediumCollection->Views();
				}

				// N comes from the array passed in, so it must match the number of components in
				// one result element. Each element is addressed through result[i], which honours
				// the stride.
				template<typename T, u32 N>
				void	Fill(const TStridedMemoryView<T> &result, const T (&value)[N])
				{
					for (u32 i = 0; i < result.Count(); ++i)
					{
						T	*dst = &result[i];
						for (u32 c = 0; c < N; ++c)
							dst[c] = value[c];
					}
				}

				// Zeros answer only for an empty view array. With views present, an index out of
				// range gives infinity from the projection kernels instead.
				const float	kZero3[3] = { 0.0f, 0.0f, 0.0f };
				const float	kZero4[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
				const float	kInf1[1] = { INFINITY };
				const float	kInf3[3] = { INFINITY, INFINITY, INFINITY };
				const s32	kMinus1[1] = { -1 };
				const s32	kFalse[1] = { 0 };
				// True is all bits set, the same value the kernels' comparison masks leave in an
				// s32.
				const s32	kTrue[1] = { -1 };
			}

			void	_FnViewDistance(const TStridedMemoryView<float> &result, const TFloatStream &position, PSceneCtx ctx)
			{
				const TViews	views = ViewsOf(ctx);
				if (views.Empty())
					return Fill(result, kInf1);
				ViewKernels::CurrentBuild().m_Distance(result, position, views);
			}

			void	_FnViewDistanceIndexed(const TStridedMemoryView<float> &result, const TFloatStream &position, const TIntStream &index, PSceneCtx ctx)
			{
				const TViews	views = ViewsOf(ctx);
				if (views.Empty())
					return Fill(result, kInf1);
				K::DistanceIndexed(result, position, index, views);
			}

			// A lone view wins without its distance being computed, so even a NaN position gets 0
			// here, while with two or more views it gets -1.
			void	_FnViewClosest(const TStridedMemoryView<s32> &result, const TFloatStream &position, PSceneCtx ctx)
			{
				const TViews	views = ViewsOf(ctx);
				if (views.Count() <= 1)
				{
					const s32	only[1] = { views.Empty() ? -1 : 0 };
					return Fill(result, only);
				}
				ViewKernels::CurrentBuild().m_Closest(result, position, views);
			}

			void	_FnViewClosestRank(const TStridedMemoryView<s32> &result, const TFloatStream &position, s32 rank, PSceneCtx ctx)
			{
				const TViews	views = ViewsOf(ctx);
				const u32		n = views.Count();
				// Past this line there are at least two views, which also proves ctx non-null for
				// the dereference below.
				if (rank == 0 || n <= 1)
					return _FnViewClosest(result, position, ctx);
				// A negative rank wraps to a huge u32 and is clamped like any rank too large: with
				// 5 views, both -1 and 9 select rank 4, the farthest view.
				const u32	r = u32(rank) < n ? u32(rank) : n - 1;
				constexpr u32	kStackViews = 16;
				ViewKernels::SViewPair	stackPairs[kStackViews * 4];
				ViewKernels::SViewPair	*pairs = stackPairs;
				CScratchAllocator::SHandle	handle;
				CScratchAllocator	*scratch = ctx->m_EvalContext != nullptr ? &ctx->m_EvalContext->m_Scratch : nullptr;
				// The kernel handles four lanes at a time in both builds, so it needs 4 pairs per
				// view: 17 views take 68 pairs, or 544 bytes of scratch. With no evaluation
				// context or a failed allocation, every result is -1.
				if (n > kStackViews)
				{
					if (scratch != nullptr)
						handle = scratch->Alloc(n * u32(4 * sizeof(ViewKernels::SViewPair)));
					if (!handle.Valid())
						return Fill(result, kMinus1);
					pairs = static_cast<ViewKernels::SViewPair*>(handle.m_Data);
				}
				ViewKernels::CurrentBuild().m_ClosestRank(result, position, r, views, pairs);
				// Must follow the kernel, which works in this memory. It also runs when the stack
				// array was used, with the handle as constructed.
				if (scratch != nullptr)
					scratch->Release(handle);
			}

			s32		_FnViewCount(PSceneCtx ctx) { return s32(ViewsOf(ctx).Count()); }

			void	_FnViewUnproject(const TStridedMemoryView<float> &result, const TFloatStream &point, const TIntStream &index, PSceneCtx ctx)
			{
				const TViews	views = ViewsOf(ctx);
				if (views.Empty())
					return Fill(result, kZero3);
				ViewKernels::CurrentBuild().m_Unproject(result, point, index, views);
			}

			// The screen point is unprojected at depth 0, then the view position is subtracted and
			// the difference normalised. No views gives infinity here, not the zeros of
			// _FnViewUnproject.
			void	_FnViewUnprojectedAxis(const TStridedMemoryView<float> &result, const TFloatStream &screenPoint, const TIntStream &index, PSceneCtx ctx)
			{
				const TViews	views = ViewsOf(ctx);
				if (views.Empty())
					return Fill(result, kInf3);
				ViewKernels::CurrentBuild().m_UnprojectedAxis(result, screenPoint, index, views);
			}

			void	_FnViewProject(const TStridedMemoryView<float> &result, const TFloatStream &point, const TIntStream &index, PSceneCtx ctx)
			{
				const TViews	views = ViewsOf(ctx);
				if (views.Empty())
					return Fill(result, kZero3);
				ViewKernels::CurrentBuild().m_Project(result, point, index, views);
			}

			// Writes four floats per element, before any division by w, so the caller has to
			// divide.
			void	_FnViewProjectW(const TStridedMemoryView<float> &result, const TFloatStream &point, const TIntStream &index, PSceneCtx ctx)
			{
				const TViews	views = ViewsOf(ctx);
				if (views.Empty())
					return Fill(result, kZero4);
				ViewKernels::CurrentBuild().m_ProjectW(result, point, index, views);
			}

			//----------------------------------------------------------------------------

			void	_FnViewIsVisiblePoint(const TStridedMemoryView<s32> &result, const TFloatStream &point, const TIntStream &index, PSceneCtx ctx)
			{
				const TViews	views = ViewsOf(ctx);
				if (views.Empty())
					return Fill(result, kFalse);
				// The Point shape never reads the second input, so null is fine.
				K::IsVisible<K::Point>(result, K::SShapeInputs{ point, nullptr }, index, views);
			}

			// A value of exactly 0 is not outside, which agrees with the visibility test. A NaN
			// value is neither outside nor visible.
			void	_FnViewIsPointOutsidePlane(const TStridedMemoryView<s32> &result, const TFloatStream &point, const TIntStream &plane,
											   const TIntStream &index, PSceneCtx ctx)
			{
				const TViews	views = ViewsOf(ctx);
				if (views.Empty())
					return Fill(result, kTrue);
				K::IsOutsidePlane<K::Point>(result, K::SShapeInputs{ point, nullptr }, plane, index, views);
			}

			// The radius is added to the centre's signed distance: a centre at -2 with radius 3
			// gives 1, so the sphere still passes that plane.
			void	_FnViewIsVisibleSphere(const TStridedMemoryView<s32> &result, const TFloatStream &center, const TFloatStream &radius,
										   const TIntStream &index, PSceneCtx ctx)
			{
				const TViews	views = ViewsOf(ctx);
				if (views.Empty())
					return Fill(result, kFalse);
				K::IsVisible<K::Sphere>(result, K::SShapeInputs{ center, &radius }, index, views);
			}

			void	_FnViewIsSphereOutsidePlane(const TStridedMemoryView<s32> &result, const TFloatStream &center, const TFloatStream &radius,
												const TIntStream &plane, const TIntStream &index, PSceneCtx ctx)
			{
				const TViews	views = ViewsOf(ctx);
				if (views.Empty())
					return Fill(result, kTrue);
				K::IsOutsidePlane<K::Sphere>(result, K::SShapeInputs{ center, &radius }, plane, index, views);
			}

			// The corners may come in any order, as only their sum and absolute difference are
			// used. For normal (1, 0, 0), d = 0 and corner x of -1 and 3, the value is 2 + 4 = 6,
			// twice the furthest corner's distance.
			void	_FnViewIsVisibleBox(const TStridedMemoryView<s32> &result, const TFloatStream &cornerA, const TFloatStream &cornerB,
										const TIntStream &index, PSceneCtx ctx)
			{
				const TViews	views = ViewsOf(ctx);
				if (views.Empty())
					return Fill(result, kFalse);
				K::IsVisible<K::Box>(result, K::SShapeInputs{ cornerA, &cornerB }, index, views);
			}

			// True only when the whole box is behind the plane: with the same plane and corner x
			// of -3 and -1, the value is -4 + 2 = -2.
			void	_FnViewIsBoxOutsidePlane(const TStridedMemoryView<s32> &result, const TFloatStream &cornerA, const TFloatStream &cornerB,
											 const TIntStream &plane, const TIntStream &index, PSceneCtx ctx)
			{
				const TViews	views = ViewsOf(ctx);
				if (views.Empty())
					return Fill(result, kTrue);
				K::IsOutsidePlane<K::Box>(result, K::SShapeInputs{ cornerA, &cornerB }, plane, index, views);
			}
		}
	}
}
