// ShaderMaterial: a material of a shader and its parameters.
#pragma once

#include "godot/classes/material.hpp"

namespace godot
{
	class Shader;

	class ShaderMaterial : public Material
	{
		GDNATIVE_CLASS(ShaderMaterial, Material)

	public:
		ShaderMaterial() = default;

		void	set_shader(const Ref<Shader> &p_shader);
		void	set_shader_parameter(const StringName &p_param, const Variant &p_value);
	};
}
