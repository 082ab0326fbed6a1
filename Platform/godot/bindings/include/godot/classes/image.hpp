// Image: pixels in one of the engine's formats, with their mipmaps.
#pragma once

#include "godot/classes/resource.hpp"

namespace godot
{
	// Binds the engine's pixel store, which can be read as a copied byte array or reached in place
	// through raw pointers.
	class Image : public Resource
	{
		GDNATIVE_CLASS(Image, Resource)

	public:
		enum Format
		{
			// Only the first value is written out and order gives the rest: FORMAT_RGBA8 is 5,
			// FORMAT_RF is 8 and FORMAT_MAX is 39. They must match the engine's numbers, so an
			// entry added in the middle would shift those after it.
			FORMAT_L8 = 0, FORMAT_LA8, FORMAT_R8, FORMAT_RG8, FORMAT_RGB8, FORMAT_RGBA8, FORMAT_RGBA4444, FORMAT_RGB565,
			FORMAT_RF, FORMAT_RGF, FORMAT_RGBF, FORMAT_RGBAF, FORMAT_RH, FORMAT_RGH, FORMAT_RGBH, FORMAT_RGBAH,
			FORMAT_RGBE9995, FORMAT_DXT1, FORMAT_DXT3, FORMAT_DXT5, FORMAT_RGTC_R, FORMAT_RGTC_RG, FORMAT_BPTC_RGBA,
			FORMAT_BPTC_RGBF, FORMAT_BPTC_RGBFU, FORMAT_ETC, FORMAT_ETC2_R11, FORMAT_ETC2_R11S, FORMAT_ETC2_RG11,
			FORMAT_ETC2_RG11S, FORMAT_ETC2_RGB8, FORMAT_ETC2_RGBA8, FORMAT_ETC2_RGB8A1, FORMAT_ETC2_RA_AS_RG,
			FORMAT_DXT5_RA_AS_RG, FORMAT_ASTC_4x4, FORMAT_ASTC_4x4_HDR, FORMAT_ASTC_8x8, FORMAT_ASTC_8x8_HDR,
			FORMAT_MAX
		};

		Image() = default;

		int32_t	get_width() const;
		int32_t	get_height() const;
		Image::Format	get_format() const;
		PackedByteArray	get_data() const;
		int64_t	get_data_size() const;
		bool	has_mipmaps() const;
		bool	is_empty() const;
		void	convert(Format p_format);

		// The pixel bytes in place (image_ptr, image_ptrw).
		const uint8_t	*ptr() const;
		// Writes must stay below get_data_size() bytes.
		uint8_t			*ptrw();
	};
}
