// The spatial-layer reductions of one payload over the neighbourhood of each
// lane's query position (every particle of the layer strictly within the
// lane's radius, the querying particle included when it is in the layer):
//   - sum, average, minimum and maximum (one implementation each, instanced
//     for the eight element types);
//   - the kernel: the payloads weighted by a curve of the normalised distance
//     (distance / radius), giving the weighted sum or the weighted average.
//
// `N` is the element's component count and `IsInt` picks int components
// (s32, wrapping sums) over float ones. An empty neighbourhood gives
// +infinity in every component for floats and 0 for ints; a layer that
// cannot be served (no usable record, payload index out of range, no
// main-memory storage or database, no stream of the payload, or no contexts
// for a kernel) clears the whole result the same way.
#pragma once

#include "scripts_cpu_spatial_layers.h"

#include <type_traits>

namespace Flarewisp
{
	class CParticleContextScene;
	class CParticleContext;
	class CParticleSamplerCPU_Curve;

	namespace ParticleScript
	{
		namespace CPU
		{
			template<bool IsInt>
			using TSpatialScalar = std::conditional_t<IsInt, s32, float>;

			template<u32 N, bool IsInt>
			void	_FnSpatialLayer_Sum_Impl(const TStridedMemoryView<TSpatialScalar<IsInt>> &result, const SParticleImplementationSpatial *layer,
											 const TStridedMemoryView<const float> &position, const TStridedMemoryView<const float> &radius,
											 u32 payloadIndex, CParticleContextScene *scene);
			template<u32 N, bool IsInt>
			void	_FnSpatialLayer_Average_Impl(const TStridedMemoryView<TSpatialScalar<IsInt>> &result, const SParticleImplementationSpatial *layer,
												 const TStridedMemoryView<const float> &position, const TStridedMemoryView<const float> &radius,
												 u32 payloadIndex, CParticleContextScene *scene);
			template<u32 N, bool IsInt>
			void	_FnSpatialLayer_Min_Impl(const TStridedMemoryView<TSpatialScalar<IsInt>> &result, const SParticleImplementationSpatial *layer,
											 const TStridedMemoryView<const float> &position, const TStridedMemoryView<const float> &radius,
											 u32 payloadIndex, CParticleContextScene *scene);
			template<u32 N, bool IsInt>
			void	_FnSpatialLayer_Max_Impl(const TStridedMemoryView<TSpatialScalar<IsInt>> &result, const SParticleImplementationSpatial *layer,
											 const TStridedMemoryView<const float> &position, const TStridedMemoryView<const float> &radius,
											 u32 payloadIndex, CParticleContextScene *scene);

			// The kernel over payload `payloadName`; false (nothing written) when
			// the query cannot be resolved. `average` writes the weighted average,
			// else the weighted sum.
			template<u32 N, bool IsInt>
			bool	_FnSpatialLayer_Kernel_Impl(const TStridedMemoryView<TSpatialScalar<IsInt>> &result, const SParticleImplementationSpatial *layer,
												const TStridedMemoryView<const float> &position, const TStridedMemoryView<const float> &radius,
												const CParticleSamplerCPU_Curve *curve, CStringId payloadName, const CParticleContextScene *scene,
												const CParticleContext *context, bool average);
			// The registered kernel entries: the layer test, then the kernel, the
			// result cleared when either fails.
			template<u32 N, bool IsInt>
			void	_FnSpatialLayer_SumKernel(const TStridedMemoryView<TSpatialScalar<IsInt>> &result, const SParticleImplementationSpatial *layer,
											  const TStridedMemoryView<const float> &position, const TStridedMemoryView<const float> &radius,
											  const CParticleSamplerCPU_Curve *curve, u32 payloadIndex, CParticleContextScene *scene, CParticleContext *context);
			template<u32 N, bool IsInt>
			void	_FnSpatialLayer_AverageKernel(const TStridedMemoryView<TSpatialScalar<IsInt>> &result, const SParticleImplementationSpatial *layer,
												  const TStridedMemoryView<const float> &position, const TStridedMemoryView<const float> &radius,
												  const CParticleSamplerCPU_Curve *curve, u32 payloadIndex, CParticleContextScene *scene, CParticleContext *context);

			// The eight instances of each live in their units.
#define QW_SPATIAL_AGGREGATE_EXTERN(n, isInt)	\
			extern template void	_FnSpatialLayer_Sum_Impl<n, isInt>(const TStridedMemoryView<TSpatialScalar<isInt>> &, const SParticleImplementationSpatial *, const TStridedMemoryView<const float> &, const TStridedMemoryView<const float> &, u32, CParticleContextScene *);		\
			extern template void	_FnSpatialLayer_Average_Impl<n, isInt>(const TStridedMemoryView<TSpatialScalar<isInt>> &, const SParticleImplementationSpatial *, const TStridedMemoryView<const float> &, const TStridedMemoryView<const float> &, u32, CParticleContextScene *);	\
			extern template void	_FnSpatialLayer_Min_Impl<n, isInt>(const TStridedMemoryView<TSpatialScalar<isInt>> &, const SParticleImplementationSpatial *, const TStridedMemoryView<const float> &, const TStridedMemoryView<const float> &, u32, CParticleContextScene *);		\
			extern template void	_FnSpatialLayer_Max_Impl<n, isInt>(const TStridedMemoryView<TSpatialScalar<isInt>> &, const SParticleImplementationSpatial *, const TStridedMemoryView<const float> &, const TStridedMemoryView<const float> &, u32, CParticleContextScene *);		\
			extern template bool	_FnSpatialLayer_Kernel_Impl<n, isInt>(const TStridedMemoryView<TSpatialScalar<isInt>> &, const SParticleImplementationSpatial *, const TStridedMemoryView<const float> &, const TStridedMemoryView<const float> &, const CParticleSamplerCPU_Curve *, CStringId, const CParticleContextScene *, const CParticleContext *, bool);	\
			extern template void	_FnSpatialLayer_SumKernel<n, isInt>(const TStridedMemoryView<TSpatialScalar<isInt>> &, const SParticleImplementationSpatial *, const TStridedMemoryView<const float> &, const TStridedMemoryView<const float> &, const CParticleSamplerCPU_Curve *, u32, CParticleContextScene *, CParticleContext *);	\
			extern template void	_FnSpatialLayer_AverageKernel<n, isInt>(const TStridedMemoryView<TSpatialScalar<isInt>> &, const SParticleImplementationSpatial *, const TStridedMemoryView<const float> &, const TStridedMemoryView<const float> &, const CParticleSamplerCPU_Curve *, u32, CParticleContextScene *, CParticleContext *);

			QW_SPATIAL_AGGREGATE_EXTERN(1, false) QW_SPATIAL_AGGREGATE_EXTERN(2, false) QW_SPATIAL_AGGREGATE_EXTERN(3, false) QW_SPATIAL_AGGREGATE_EXTERN(4, false)
			QW_SPATIAL_AGGREGATE_EXTERN(1, true) QW_SPATIAL_AGGREGATE_EXTERN(2, true) QW_SPATIAL_AGGREGATE_EXTERN(3, true) QW_SPATIAL_AGGREGATE_EXTERN(4, true)
#undef QW_SPATIAL_AGGREGATE_EXTERN
		}
	}
}
