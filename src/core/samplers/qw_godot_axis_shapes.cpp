#include "qw_godot_axis_shapes.h"

#include "ge_coordinate_frame.h"

namespace Flarewisp
{
	namespace
	{
		// The shapes read the frame's axis i (Right, Up, Backward) from row
		// |mapping[i]| - 1 (signs play no part in that read): the node's
		// axis i goes there, and comes back from there.
		void	_Arrange(const CFloat4x4 &in, CFloat4x4 &out, bool toShape)
		{
			const s32	*mapping = CCoordinateFrame::AxisMapping(CCoordinateFrame::GlobalFrame());
			out = in;
			for (u32 i = 0; i < 3; ++i)
			{
				const s32	row = (mapping[i] < 0 ? -mapping[i] : mapping[i]) - 1;
				if (row < 0 || row >= 3)
					continue;
				if (toShape)
					out[u32(row)] = in[i];
				else
					out[i] = in[u32(row)];
			}
		}
	}

	void	GodotAxisShapes::ShapeMatrix(const CFloat4x4 &node, CFloat4x4 &out)
	{
		_Arrange(node, out, true);
	}

	void	GodotAxisShapes::NodeMatrix(const CFloat4x4 &arranged, CFloat4x4 &out)
	{
		_Arrange(arranged, out, false);
	}

	void	QWGodotCylinder::RayTracePacket(const CFloat4x4 &transform, const SRayPacket &packet, const SRayTraceResults &results) const
	{
		CFloat4x4	node;
		GodotAxisShapes::NodeMatrix(transform, node);
		CShapeDescriptor_Cylinder::RayTracePacket(node, packet, results);
	}

	void	QWGodotCapsule::RayTracePacket(const CFloat4x4 &transform, const SRayPacket &packet, const SRayTraceResults &results) const
	{
		CFloat4x4	node;
		GodotAxisShapes::NodeMatrix(transform, node);
		CShapeDescriptor_Capsule::RayTracePacket(node, packet, results);
	}
}
