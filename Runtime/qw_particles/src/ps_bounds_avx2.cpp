// The bounds kernels' AVX2 blocks: eight lanes, then one SSE block of four
// for what is left, so that the scalar loop sees fewer than four particles.
#include "ps_bounds_lanes_avx2.h"

#define QW_BOUNDS_LANES		SLanesAVX2
#define QW_BOUNDS_NAMESPACE	AVX2
#define QW_BOUNDS_TARGET	QW_TARGET_AVX2
#include "ps_bounds_blocks.inl"
#undef QW_BOUNDS_TARGET
#undef QW_BOUNDS_NAMESPACE
#undef QW_BOUNDS_LANES

namespace Flarewisp
{
	namespace BoundsKernels
	{
		namespace
		{
			template<FBlocks _Wide, u32 _Kernel>
			QW_TARGET_AVX2 u32	WideThenSSE(const SArgs &args, u32 first, u32 count, SBox &box)
			{
				const u32	wide = _Wide(args, first, count, box);
				return wide + SSETable().m_Blocks[_Kernel](args, first + wide, count - wide, box);
			}
		}

		const STable	&WideTable()
		{
			static const STable	kTable =
			{
				{
					&WideThenSSE<&AVX2::PointsBlocks, Kernel_Points>,
					&WideThenSSE<&AVX2::RadiusBlocks, Kernel_Radius>,
					&WideThenSSE<&AVX2::Size2Blocks, Kernel_Size2>,
					&WideThenSSE<&AVX2::TrianglesBlocks, Kernel_Triangles>,
					&WideThenSSE<&AVX2::AxisAlignedBlocks, Kernel_AxisAligned>,
					&WideThenSSE<&AVX2::PlanarBlocks, Kernel_Planar>,
					&WideThenSSE<&AVX2::PlanarSize2Blocks, Kernel_PlanarSize2>,
					&WideThenSSE<&AVX2::MeshesBlocks, Kernel_Meshes>,
				}
			};
			return kTable;
		}
	}
}
