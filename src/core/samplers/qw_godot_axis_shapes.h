// The runtime shapes of a Godot CylinderShape3D and CapsuleShape3D: the
// runtime's cylinder and capsule, given the matrices that
// QWEmitter3D::ToAxisShapeMatrix arranges (the node's X, Y and Z rows where
// the global frame's Right, Up and Backward are read), under which their
// sampling, projection, distance field and containment stand along the
// node's Y whatever the pack's up axis.
//
// Ray tracing reads its transform as it stands, its axis always row 1: these
// shapes hand it the node's matrix back (NodeMatrix), so that a ray meets the
// shape where every other query puts it, in every coordinate frame, with
// its normal and parametric coordinates in the frame sampling reads them in.
// Const, any thread, as the runtime's shapes.
#pragma once

#include "ge_shape_capsule.h"
#include "ge_shape_cylinder.h"

namespace Flarewisp
{
	namespace GodotAxisShapes
	{
		// A node's matrix as the runtime's axis shapes take it
		// (QWEmitter3D::ToAxisShapeMatrix), and the node's matrix back from
		// one so arranged, under the current global frame.
		void	ShapeMatrix(const CFloat4x4 &node, CFloat4x4 &out);
		void	NodeMatrix(const CFloat4x4 &arranged, CFloat4x4 &out);
	}

	class QWGodotCylinder : public CShapeDescriptor_Cylinder
	{
	public:
		QWGodotCylinder(float radius, float height) : CShapeDescriptor_Cylinder(radius, height, 0.0f) {}

		void	RayTracePacket(const CFloat4x4 &transform, const SRayPacket &packet, const SRayTraceResults &results) const override;
	};

	// Its height is the runtime's, between the cap centres.
	class QWGodotCapsule : public CShapeDescriptor_Capsule
	{
	public:
		QWGodotCapsule(float radius, float height) : CShapeDescriptor_Capsule(radius, height, 0.0f) {}

		void	RayTracePacket(const CFloat4x4 &transform, const SRayPacket &packet, const SRayTraceResults &results) const override;
	};
}
