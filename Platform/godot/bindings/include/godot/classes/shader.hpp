// Shader: shader code.
#pragma once

#include "godot/classes/resource.hpp"

namespace godot
{
	// Holds shader source as a resource, read and replaced as one String.
	class Shader : public Resource
	{
		GDNATIVE_CLASS(Shader, Resource)

	public:
		Shader() = default;

		String	get_code() const;
		void	set_code(const String &p_code);
	};
}
