// RDTextureFormat: how a RenderingDevice texture is laid out.
#pragma once

#include "godot/classes/ref_counted.hpp"
#include "godot/classes/rendering_device.hpp"

namespace godot
{
	// Describes a texture for RenderingDevice::texture_create, so the setters are called before
	// the Ref is passed there; the usage is a plain uint32_t that holds several TextureUsageBits
	// at once.
	class RDTextureFormat : public RefCounted
	{
		GDNATIVE_CLASS(RDTextureFormat, RefCounted)

	public:
		RDTextureFormat() = default;

		void	set_format(RenderingDevice::DataFormat p_member);
		void	set_width(uint32_t p_member);
		uint32_t	get_width() const;
		void	set_height(uint32_t p_member);
		void	set_depth(uint32_t p_member);
		void	set_mipmaps(uint32_t p_member);
		void	set_usage_bits(uint32_t p_member);
	};
}
