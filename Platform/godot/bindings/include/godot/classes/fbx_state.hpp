// FBXState: the state of an FBX import.
#pragma once

#include "godot/classes/gltf_state.hpp"

namespace godot
{
	class FBXState : public GLTFState
	{
		GDNATIVE_CLASS(FBXState, GLTFState)

	public:
		FBXState() = default;
	};
}
