// The matrix a Godot CylinderShape3D or CapsuleShape3D is handed to the
// runtime's cylinder and capsule with. Those stand their axis along the
// transform row that carries the global frame's Up (Z in a Z-up pack) for
// every query; Godot's stand along their node's Y in every frame. The node's
// X, Y and Z rows are put where the frame's Right, Up and Backward are read,
// so that sampling, projection, distance, containment and rays all find the
// shape along the node's Y.
#pragma once

#include "mt_matrix.h"

namespace Flarewisp
{
	namespace GodotAxisShapes
	{
		// A node's matrix as the runtime's axis shapes take it, under the
		// current global frame.
		void	ShapeMatrix(const CFloat4x4 &node, CFloat4x4 &out);
	}
}
