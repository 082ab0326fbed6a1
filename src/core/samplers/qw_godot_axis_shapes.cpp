#include "qw_godot_axis_shapes.h"

#include "ge_coordinate_frame.h"

namespace Flarewisp
{
	void	GodotAxisShapes::NodeMatrix(const CFloat4x4 &arranged, CFloat4x4 &out)
	{
		// ToAxisShapeMatrix put the node's axis i at row |mapping[i]| - 1.
		const s32	*mapping = CCoordinateFrame::AxisMapping(CCoordinateFrame::GlobalFrame());
		out = arranged;
		for (u32 i = 0; i < 3; ++i)
		{
			const s32	row = (mapping[i] < 0 ? -mapping[i] : mapping[i]) - 1;
			if (row >= 0 && row < 3)
				out[i] = arranged[u32(row)];
		}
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
