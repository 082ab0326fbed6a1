// The spatial-layer functions' table: its names under the prefix
// "SpatialLayerType" in this order: five fixed names, eleven names for each
// element type (float to float4, then int to int4), then the two directional
// sums. Every entry is bound.
#include "scripts_cpu_spatial_layers.h"
#include "scripts_cpu_spatial_layers_neighbors.h"
#include "scripts_cpu_spatial_layers_aggregate.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			namespace
			{
				// First field of each entry of the table, kept apart from the function name that
				// follows it.
				constexpr const char	*kPrefix = "SpatialLayerType";
				// The element kind of a typed name's letters ("F1".."I4").
				constexpr bool	IsFloatOf(const char *letters) { return letters[0] == 'F'; }
			}

// The eleven entries of one element type. `letters` and `type` must be string literals, as they
// are pasted into the names: "closest" "F3" "_float3_float_int_SceneCtx" becomes
// closestF3_float3_float_int_SceneCtx. `size` is in bytes, so 12 gives N = 3. The template
// arguments differ by family: the neighbour queries take <IsFloat, N>, the aggregates and kernels
// <N, IsInt>, so the flag is inverted as well as moved. The last entry has no trailing comma; the
// use supplies it.
#define QW_SPATIAL_TYPED_ENTRIES(type, letters, size)																	\
				{ kPrefix, "appendPayloadSL_int_" type "_int_pCtxS", Bind(&_FnSpatialLayer_AppendPayloadOf<size>) },		\
				{ kPrefix, "closest" letters "_float3_float_int_SceneCtx", Bind(&_FnSpatialLayer_Closest<IsFloatOf(letters), size / 4>) },										\
				{ kPrefix, "closest" letters "_float3_float_int_int_int_int_SceneCtx", Bind(&_FnSpatialLayer_ClosestNth_Impl<IsFloatOf(letters), size / 4>) },							\
				{ kPrefix, "closest2" letters "_float3_float_float_int_SceneCtx", Bind(&_FnSpatialLayer_Closest2_Impl<IsFloatOf(letters), size / 4>) },								\
				{ kPrefix, "getFromCell" letters "_float3_int_int_SceneCtx", Bind(&_FnSpatialLayer_GetFromCell_Impl<IsFloatOf(letters), size / 4>) },									\
				{ kPrefix, "sum" letters "_float3_float_int_SceneCtx", Bind(&_FnSpatialLayer_Sum_Impl<size / 4, letters[0] == 'I'>) },											\
				{ kPrefix, "average" letters "_float3_float_int_SceneCtx", Bind(&_FnSpatialLayer_Average_Impl<size / 4, letters[0] == 'I'>) },										\
				{ kPrefix, "min" letters "_float3_float_int_SceneCtx", Bind(&_FnSpatialLayer_Min_Impl<size / 4, letters[0] == 'I'>) },											\
				{ kPrefix, "max" letters "_float3_float_int_SceneCtx", Bind(&_FnSpatialLayer_Max_Impl<size / 4, letters[0] == 'I'>) },											\
				{ kPrefix, "sumKernel" letters "_float3_float_samplerCurve1_int_SceneCtx_pCtxI", Bind(&_FnSpatialLayer_SumKernel<size / 4, letters[0] == 'I'>) },				\
				{ kPrefix, "averageKernel" letters "_float3_float_samplerCurve1_int_SceneCtx_pCtxI", Bind(&_FnSpatialLayer_AverageKernel<size / 4, letters[0] == 'I'>) }

			// Gives a view of the table, not a copy. The array is a function-local static, built
			// on the first call, so the view stays valid after the return.
			TMemoryView<const SFunctionEntry>	SpatialLayerFunctionEntries()
			{
				// 5 + 8 * 11 + 2 = 95 entries. The append entries depend on the byte size alone,
				// so float2 and int2 both bind the instance for 8 bytes.
				static const SFunctionEntry	kEntries[] =
				{
					{ kPrefix, "neighborCount_float3_float", Bind(&_FnSpatialLayer_NeighborCount) },
					{ kPrefix, "neighborCount2_float3_float_float", Bind(&_FnSpatialLayer_NeighborCount2_Impl) },
					{ kPrefix, "countInCell_float3", Bind(&_FnSpatialLayer_CountInCell_Impl) },
					{ kPrefix, "allocatePayload_pCtxS", Bind(&_FnSpatialLayer_AllocatePayload) },
					{ kPrefix, "insert_int_float3_pCtxS", Bind(&_FnSpatialLayer_Insert) },
					QW_SPATIAL_TYPED_ENTRIES("float", "F1", 4),
					QW_SPATIAL_TYPED_ENTRIES("float2", "F2", 8),
					QW_SPATIAL_TYPED_ENTRIES("float3", "F3", 12),
					QW_SPATIAL_TYPED_ENTRIES("float4", "F4", 16),
					QW_SPATIAL_TYPED_ENTRIES("int", "I1", 4),
					QW_SPATIAL_TYPED_ENTRIES("int2", "I2", 8),
					QW_SPATIAL_TYPED_ENTRIES("int3", "I3", 12),
					QW_SPATIAL_TYPED_ENTRIES("int4", "I4", 16),
					{ kPrefix, "sumDirectionalF3_float3_float_int_SceneCtx", Bind(&_FnSpatialLayer_SumDirectional_Impl) },
					{ kPrefix, "sumDirectionalKernelF3_float3_float_samplerCurve1_int_SceneCtx_pCtxI", Bind(&_FnSpatialLayer_SumDirectionalKernel) },
				};
				// The count comes from the array itself, so a new row needs no other change here.
				return TMemoryView<const SFunctionEntry>(kEntries, QW_ARRAY_COUNT(kEntries));
			}

#undef QW_SPATIAL_TYPED_ENTRIES

			// Hands the whole table over in one call and passes on its result.
			bool	RegisterSpatialLayerFunctions() { return RegisterFunctionTable(SpatialLayerFunctionEntries()); }
		}
	}
}
