// AudioFrame: the engine's native struct of one stereo frame. The entry
// checks its size against the engine's (get_native_struct_size).
#pragma once

namespace godot
{
	struct AudioFrame
	{
		float	left;
		float	right;
	};
}
