// AudioStreamPlayer: a node playing a sound.
#pragma once

#include "godot/classes/node.hpp"

namespace godot
{
	class AudioStreamPlayer : public Node
	{
		GDNATIVE_CLASS(AudioStreamPlayer, Node)

	public:
		AudioStreamPlayer() = default;
	};
}
