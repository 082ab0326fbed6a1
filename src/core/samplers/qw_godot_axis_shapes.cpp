#include "qw_godot_axis_shapes.h"

#include "ge_coordinate_frame.h"

namespace Flarewisp
{
	void	GodotAxisShapes::ShapeMatrix(const CFloat4x4 &node, CFloat4x4 &out)
	{
		// The shapes read the frame's axis i (Right, Up, Backward) from row
		// |mapping[i]| - 1, signs playing no part in that read: the node's
		// axis i goes there.
		const s32	*mapping = CCoordinateFrame::AxisMapping(CCoordinateFrame::GlobalFrame());
		out = node;
		for (u32 i = 0; i < 3; ++i)
		{
			const s32	row = (mapping[i] < 0 ? -mapping[i] : mapping[i]) - 1;
			if (row >= 0 && row < 3)
				out[u32(row)] = node[i];
		}
	}
}
