// The bounds kernels' SSE blocks (four lanes): the baseline table.
#include "ps_bounds_lanes_sse.h"

// The baseline four-lane kernels: the shared block source is instantiated for SSE and gathered in
// a table, whose blocks WideThenSSE also runs on what the eight-lane blocks leave.
#define QW_BOUNDS_LANES		SLanesSSE
#define QW_BOUNDS_NAMESPACE	SSE
#define QW_BOUNDS_TARGET
#include "ps_bounds_blocks.inl"
#undef QW_BOUNDS_TARGET
#undef QW_BOUNDS_NAMESPACE
#undef QW_BOUNDS_LANES

namespace Flarewisp
{
	namespace BoundsKernels
	{
		const STable	&SSETable()
		{
			// Entries follow EKernel order because m_Blocks is indexed by kernel; all share one
			// function type, so a swapped pair would still compile.
			static const STable	kTable =
			{
				{
					&SSE::PointsBlocks, &SSE::RadiusBlocks, &SSE::Size2Blocks, &SSE::TrianglesBlocks,
					&SSE::AxisAlignedBlocks, &SSE::PlanarBlocks, &SSE::PlanarSize2Blocks, &SSE::MeshesBlocks,
				}
			};
			return kTable;
		}
	}
}
