// Images and textures: Image with the engine's formats 0-38 (FORMAT_L8 ...
// FORMAT_ASTC_8x8_HDR), its data size over the mipmap chain and its
// conversions between the uncompressed formats; the textures the plug-in
// meets (ImageTexture, AtlasTexture, NoiseTexture2D, Texture2DRD).
//
// A texture made from an image gives the rendering server that image
// (texture_2d_get answers a copy of it); an ImageTexture of an empty image
// stands for one whose pixels the server does not hold.
#pragma once

#include <mutex>

#include "standin/resources.hpp"

namespace standin
{
	class Image : public Resource
	{
		STANDIN_CLASS(Image, Resource)

	public:
		enum Format
		{
			FORMAT_L8 = 0, FORMAT_LA8, FORMAT_R8, FORMAT_RG8, FORMAT_RGB8, FORMAT_RGBA8, FORMAT_RGBA4444, FORMAT_RGB565,
			FORMAT_RF, FORMAT_RGF, FORMAT_RGBF, FORMAT_RGBAF, FORMAT_RH, FORMAT_RGH, FORMAT_RGBH, FORMAT_RGBAH,
			FORMAT_RGBE9995, FORMAT_DXT1, FORMAT_DXT3, FORMAT_DXT5, FORMAT_RGTC_R, FORMAT_RGTC_RG, FORMAT_BPTC_RGBA,
			FORMAT_BPTC_RGBF, FORMAT_BPTC_RGBFU, FORMAT_ETC, FORMAT_ETC2_R11, FORMAT_ETC2_R11S, FORMAT_ETC2_RG11,
			FORMAT_ETC2_RG11S, FORMAT_ETC2_RGB8, FORMAT_ETC2_RGBA8, FORMAT_ETC2_RGB8A1, FORMAT_ETC2_RA_AS_RG,
			FORMAT_DXT5_RA_AS_RG, FORMAT_ASTC_4x4, FORMAT_ASTC_4x4_HDR, FORMAT_ASTC_8x8, FORMAT_ASTC_8x8_HDR,
			FORMAT_MAX
		};

		// The bytes of a width x height image of the format, with its mipmap
		// chain (down to 1 x 1) when asked; -1 for an unknown format.
		static int64_t	data_size(int64_t p_width, int64_t p_height, int64_t p_format, bool p_mipmaps);
		// Null, with an error, when the data does not have that size.
		static Ref<Image>	create(int64_t p_width, int64_t p_height, bool p_mipmaps, int64_t p_format, const PackedByteArray &p_data);

		int64_t			get_width() const;
		int64_t			get_height() const;
		int64_t			get_format() const;
		PackedByteArray	get_data() const;
		int64_t			get_data_size() const;
		bool			has_mipmaps() const;
		bool			is_empty() const;
		// Between uncompressed formats other than RGBA4444, RGB565 and
		// RGBE9995 (RGBF to RGBAF, RGBH to RGBAH, ...), in place; anything
		// else is refused with an error.
		void			convert(int64_t p_format);

		Ref<Image>		copy() const;
		// As the engine's get_region: an image of the region's size, wherever
		// the region lies, holding this image's pixels where the region covers
		// it and zeros (transparent black) where it does not (uncompressed
		// formats, no mipmaps). A size out of the engine's bounds (each side 1
		// to 2^24 pixels, 2^28 pixels in all) is an error and an empty image.
		Ref<Image>		region(int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height) const;

		static constexpr int32_t	kMaxSide = 1 << 24;
		static constexpr int64_t	kMaxPixels = int64_t(1) << 28;
		// image_ptr / image_ptrw.
		const uint8_t	*ptr() const;
		uint8_t			*ptrw();

	private:
		static Ref<Image>	make(int64_t p_width, int64_t p_height, bool p_mipmaps, int64_t p_format, const PackedByteArray &p_data);

		mutable std::mutex	m_Lock;
		int64_t				m_Width = 0;
		int64_t				m_Height = 0;
		int64_t				m_Format = FORMAT_L8;
		bool				m_Mipmaps = false;
		PackedByteArray		m_Data;
	};

	class Texture : public Resource
	{
		STANDIN_CLASS(Texture, Resource)
	};

	class Texture2D : public Texture
	{
		STANDIN_CLASS(Texture2D, Texture)

	public:
		Ref<Image>		get_image() const { return image(); }
		virtual Ref<Image>	image() const { return Ref<Image>(); }
	};

	class ImageTexture : public Texture2D
	{
		STANDIN_CLASS(ImageTexture, Texture2D)

	public:
		~ImageTexture() override;
		static Ref<ImageTexture>	create_from_image(const Ref<Image> &p_image);
		Ref<Image>	image() const override;
		RID			rid() const override { return m_Rid; }

	private:
		Ref<Image>	m_Image;
		RID			m_Rid;
	};

	// Its server texture is its atlas's, as in the engine; get_image gives
	// the region (a width or height of 0 being the atlas's), of its full size
	// even where it reaches past the atlas, whose missing pixels are zeros.
	class AtlasTexture : public Texture2D
	{
		STANDIN_CLASS(AtlasTexture, Texture2D)

	public:
		void		set_atlas(const Ref<Texture2D> &p_atlas) { m_Atlas = p_atlas; }
		void		set_region(const Rect2 &p_region) { m_Region = p_region; }
		Ref<Image>	image() const override;
		RID			rid() const override;

	private:
		Ref<Texture2D>	m_Atlas;
		Rect2			m_Region;
	};

	// An L8 image of deterministic noise, made when asked.
	class NoiseTexture2D : public Texture2D
	{
		STANDIN_CLASS(NoiseTexture2D, Texture2D)

	public:
		void		set_size(int64_t p_width, int64_t p_height) { m_Width = p_width; m_Height = p_height; }
		Ref<Image>	image() const override;

	private:
		int64_t	m_Width = 512;
		int64_t	m_Height = 512;
	};

	class Texture2DRD : public Texture2D
	{
		STANDIN_CLASS(Texture2DRD, Texture2D)

	public:
		// A valid RID must be a device texture.
		void	set_texture_rd_rid(RID p_rid);
		RID		get_texture_rd_rid() const;

	private:
		mutable std::mutex	m_Lock;
		RID					m_TextureRid;
	};
}
