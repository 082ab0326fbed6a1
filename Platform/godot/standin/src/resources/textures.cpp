// The textures: ImageTexture, AtlasTexture, NoiseTexture2D, Texture2DRD.
#include <algorithm>

#include "standin/error_log.hpp"
#include "standin/images.hpp"
#include "standin/rendering.hpp"

namespace standin
{
	namespace
	{
		// A coordinate in whole pixels, truncated; NaN is 0 and values past
		// 32 bits saturate (any such size is then refused).
		int32_t	pixels(float p_value)
		{
			// Only NaN differs from itself. It is caught first because std::clamp would let it
			// through, and converting it to an integer is undefined.
			if (!(p_value == p_value))
				return 0;
			// The bound is 2^31 - 128, the largest float below 2^31; 2147483647 would round up to
			// 2^31 as a float and overflow the conversion.
			return static_cast<int32_t>(std::clamp(p_value, -2147483520.0f, 2147483520.0f));
		}
	}

	ImageTexture::~ImageTexture()
	{
		if (m_Rid.is_valid())
			RenderingServer::get()->release(m_Rid);
	}

	Ref<ImageTexture>	ImageTexture::create_from_image(const Ref<Image> &p_image)
	{
		Ref<ImageTexture>	texture(create<ImageTexture>());
		// The texture keeps its own copy, so later edits to the caller's image do not reach it. A
		// null image becomes a new, empty one.
		texture->m_Image = p_image.is_valid() ? p_image->copy() : Ref<Image>(create<Image>());
		texture->m_Rid = RenderingServer::get()->texture_create(texture->m_Image);
		return texture;
	}

	Ref<Image>	ImageTexture::image() const
	{
		return m_Image.is_valid() ? m_Image->copy() : Ref<Image>();
	}

	Ref<Image>	AtlasTexture::image() const
	{
		if (m_Atlas.is_null())
			return Ref<Image>();
		const Ref<Image>	atlas = m_Atlas->get_image();
		if (atlas.is_null())
			return Ref<Image>();
		// As the engine: a size of 0 takes the atlas's, and the rectangle is
		// taken in whole pixels.
		const int32_t	width = m_Region.size.x != 0 ? pixels(m_Region.size.x) : static_cast<int32_t>(atlas->get_width());
		const int32_t	height = m_Region.size.y != 0 ? pixels(m_Region.size.y) : static_cast<int32_t>(atlas->get_height());
		return atlas->region(pixels(m_Region.position.x), pixels(m_Region.position.y), width, height);
	}

	RID	AtlasTexture::rid() const
	{
		// The atlas's own RID, which covers the whole atlas: the region shows only in image().
		return m_Atlas.is_valid() ? m_Atlas->get_rid() : RID();
	}

	Ref<Image>	NoiseTexture2D::image() const
	{
		PackedByteArray	data;
		data.resize(m_Width * m_Height);
		uint8_t	*pixels = data.ptrw();
		for (int64_t i = 0; i < m_Width * m_Height; ++i)
		{
			// The noise is a hash of the pixel index, so each call gives the same image for the
			// same size.
			uint32_t	h = static_cast<uint32_t>(i) * 2654435761u;
			h ^= h >> 15;
			// The product wraps at 32 bits and is formed before the shift, which keeps its top
			// byte.
			pixels[i] = static_cast<uint8_t>(h * 2246822519u >> 24);
		}
		return Image::create(m_Width, m_Height, false, Image::FORMAT_L8, data);
	}

	void	Texture2DRD::set_texture_rd_rid(RID p_rid)
	{
		// An empty RID is accepted and clears the texture. One that is no texture of the rendering
		// device is refused, and the former RID stays.
		if (p_rid.is_valid() && !RenderingServer::get()->get_rendering_device()->is_texture(p_rid))
		{
			STANDIN_ERROR("Condition \"!RD::get_singleton()->texture_is_valid(p_texture_rd_rid)\" is true.");
			return;
		}
		std::lock_guard<std::mutex>	guard(m_Lock);
		m_TextureRid = p_rid;
	}

	RID	Texture2DRD::get_texture_rd_rid() const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		return m_TextureRid;
	}
}
