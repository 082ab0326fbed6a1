// RDTextureView: how a RenderingDevice texture is seen.
#pragma once

#include "godot/classes/ref_counted.hpp"

namespace godot
{
	class RDTextureView : public RefCounted
	{
		GDNATIVE_CLASS(RDTextureView, RefCounted)

	public:
		RDTextureView() = default;
	};
}
