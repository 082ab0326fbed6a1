// RenderingDevice: textures and buffers on the GPU.
#pragma once

#include "godot/classes/object.hpp"
#include "godot/classes/ref.hpp"

namespace godot
{
	// Creates GPU textures from a format and a view, and changes texture and buffer contents from
	// bytes. The RID from texture_create names the texture in later updates, until free_rid ends
	// it.
	class RDTextureFormat;
	class RDTextureView;

	class RenderingDevice : public Object
	{
		GDNATIVE_CLASS(RenderingDevice, Object)

	public:
		enum DataFormat
		{
			DATA_FORMAT_R32_SFLOAT = 99,
		};
		// Each value is a bit of its own, so uses are combined with OR: sampling, storage and
		// update give 1 | 8 | 64 = 73.
		enum TextureUsageBits
		{
			TEXTURE_USAGE_SAMPLING_BIT = 1,
			TEXTURE_USAGE_COLOR_ATTACHMENT_BIT = 2,
			TEXTURE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT = 4,
			TEXTURE_USAGE_STORAGE_BIT = 8,
			TEXTURE_USAGE_STORAGE_ATOMIC_BIT = 16,
			TEXTURE_USAGE_CPU_READ_BIT = 32,
			TEXTURE_USAGE_CAN_UPDATE_BIT = 64,
			TEXTURE_USAGE_CAN_COPY_FROM_BIT = 128,
			TEXTURE_USAGE_CAN_COPY_TO_BIT = 256,
		};

		RenderingDevice() = default;

		RID	texture_create(const Ref<RDTextureFormat> &p_format, const Ref<RDTextureView> &p_view,
				const TypedArray<PackedByteArray> &p_data = TypedArray<PackedByteArray>());
		Error	texture_update(const RID &p_texture, uint32_t p_layer, const PackedByteArray &p_data);
		Error	buffer_update(const RID &p_buffer, uint32_t p_offset, uint32_t p_size_bytes, const PackedByteArray &p_data);
		void	free_rid(const RID &p_rid);
	};
}
