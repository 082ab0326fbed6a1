// Image: formats, sizes over the mipmap chain, conversions, regions.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "standin/error_log.hpp"
#include "standin/images.hpp"

namespace standin
{
	namespace
	{
		// How a format stores its channels. U8, F32 and F16 hold separate values that decode() and
		// encode() can walk one by one; Packed and Block mark the formats that convertible() turns
		// away.
		enum class Channel { U8, F32, F16, Packed, Block };

		struct FormatInfo
		{
			int64_t	bytes;		// per pixel, or per block
			int64_t	block;		// block side (1 for pixels)
			int		channels;
			Channel	channel;
		};

		// Indexed by Image::Format.
		constexpr FormatInfo	kFormats[Image::FORMAT_MAX] = {
			{ 1, 1, 1, Channel::U8 }, { 2, 1, 2, Channel::U8 }, { 1, 1, 1, Channel::U8 }, { 2, 1, 2, Channel::U8 },
			{ 3, 1, 3, Channel::U8 }, { 4, 1, 4, Channel::U8 }, { 2, 1, 4, Channel::Packed }, { 2, 1, 3, Channel::Packed },
			{ 4, 1, 1, Channel::F32 }, { 8, 1, 2, Channel::F32 }, { 12, 1, 3, Channel::F32 }, { 16, 1, 4, Channel::F32 },
			{ 2, 1, 1, Channel::F16 }, { 4, 1, 2, Channel::F16 }, { 6, 1, 3, Channel::F16 }, { 8, 1, 4, Channel::F16 },
			{ 4, 1, 3, Channel::Packed },	// RGBE9995
			{ 8, 4, 4, Channel::Block }, { 16, 4, 4, Channel::Block }, { 16, 4, 4, Channel::Block },	// DXT1, DXT3, DXT5
			{ 8, 4, 1, Channel::Block }, { 16, 4, 2, Channel::Block },	// RGTC
			{ 16, 4, 4, Channel::Block }, { 16, 4, 3, Channel::Block }, { 16, 4, 3, Channel::Block },	// BPTC
			{ 8, 4, 3, Channel::Block },	// ETC
			{ 8, 4, 1, Channel::Block }, { 8, 4, 1, Channel::Block }, { 16, 4, 2, Channel::Block }, { 16, 4, 2, Channel::Block },
			{ 8, 4, 3, Channel::Block }, { 16, 4, 4, Channel::Block }, { 8, 4, 4, Channel::Block },	// ETC2 RGB8, RGBA8, RGB8A1
			{ 16, 4, 2, Channel::Block }, { 16, 4, 2, Channel::Block },	// ETC2_RA_AS_RG, DXT5_RA_AS_RG
			{ 16, 4, 4, Channel::Block }, { 16, 4, 4, Channel::Block }, { 16, 8, 4, Channel::Block }, { 16, 8, 4, Channel::Block },	// ASTC
		};

		// Guards the index into kFormats, since formats arrive as plain integers. Call it before
		// reading the table.
		bool	known(int64_t p_format)
		{
			return p_format >= 0 && p_format < Image::FORMAT_MAX;
		}

		// decode() and encode() treat whatever is neither U8 nor F32 as half floats, so packed and
		// block formats must be stopped here. known() comes first because the other tests index
		// the table.
		bool	convertible(int64_t p_format)
		{
			return known(p_format) && kFormats[p_format].channel != Channel::Packed && kFormats[p_format].channel != Channel::Block;
		}

		// IEEE binary16, rounded to nearest even.
		uint16_t	to_half(float p_value)
		{
			uint32_t	bits;
			std::memcpy(&bits, &p_value, 4);
			const uint32_t	sign = (bits >> 16) & 0x8000u;
			// Moves the exponent from the float bias of 127 to the half bias of 15: 1.0 is stored
			// as 127, becomes 15, and ends as 0x3C00.
			const int32_t	exponent = static_cast<int32_t>((bits >> 23) & 0xFF) - 127 + 15;
			uint32_t		mantissa = bits & 0x7FFFFFu;
			// Infinity and NaN are told by the raw exponent. Left to the overflow test below, a
			// NaN would come out as infinity; here it keeps a mantissa bit.
			if (((bits >> 23) & 0xFF) == 0xFF)
				return static_cast<uint16_t>(sign | 0x7C00u | (mantissa ? 0x200u : 0));
			if (exponent >= 31)
				return static_cast<uint16_t>(sign | 0x7C00u);
			if (exponent <= 0)
			{
				// Less than half the smallest subnormal, 2^-24, so it rounds to a signed zero.
				// This also keeps the shift below at 24 or less.
				if (exponent < -10)
					return static_cast<uint16_t>(sign);
				// Subnormal halves have no implied leading one, so it is made explicit before
				// shifting. For 2^-24 the exponent is -9, the shift 23, and the result 1.
				mantissa |= 0x800000u;
				const int		shift = 14 - exponent;
				uint32_t		half = mantissa >> shift;
				const uint32_t	rest = mantissa & ((1u << shift) - 1);
				const uint32_t	midpoint = 1u << (shift - 1);
				if (rest > midpoint || (rest == midpoint && (half & 1)))
					++half;
				return static_cast<uint16_t>(sign | half);
			}
			uint32_t	half = (static_cast<uint32_t>(exponent) << 10) | (mantissa >> 13);
			const uint32_t	rest = mantissa & 0x1FFFu;
			// For 65520 the kept bits are 0x7BFF and the rest is exactly 0x1000; the odd value
			// rounds up to 0x7C00, infinity.
			if (rest > 0x1000u || (rest == 0x1000u && (half & 1)))
				++half;	// may carry into the exponent, as rounding should
			return static_cast<uint16_t>(sign | half);
		}

		float	from_half(uint16_t p_half)
		{
			const uint32_t	sign = (p_half & 0x8000u) << 16;
			const uint32_t	exponent = (p_half >> 10) & 0x1F;
			const uint32_t	mantissa = p_half & 0x3FFu;
			float			value;
			// Zero and subnormals count in steps of 2^-24. Normal values get their implied bit
			// 0x400 back: 0x3C00 gives 1024 * 2^(15 - 25) = 1.
			if (exponent == 0)
				value = std::ldexp(static_cast<float>(mantissa), -24);
			else if (exponent == 31)
				value = mantissa ? std::nanf("") : INFINITY;
			else
				value = std::ldexp(static_cast<float>(mantissa | 0x400u), static_cast<int>(exponent) - 25);
			uint32_t	bits;
			std::memcpy(&bits, &value, 4);
			// The sign is set as a bit, not by negation, so that negative zero keeps it too.
			bits |= sign;
			std::memcpy(&value, &bits, 4);
			return value;
		}

		// One pixel as RGBA (missing channels: colour 0, alpha 1; L and LA
		// spread their luminance).
		void	decode(int64_t p_format, const uint8_t *p_pixel, float r_rgba[4])
		{
			const FormatInfo	&f = kFormats[p_format];
			float	c[4] = { 0, 0, 0, 1 };
			for (int i = 0; i < f.channels; ++i)
			{
				if (f.channel == Channel::U8)
					c[i] = p_pixel[i] / 255.0f;
				else if (f.channel == Channel::F32)
					std::memcpy(&c[i], p_pixel + 4 * i, 4);
				else
				{
					uint16_t	h;
					std::memcpy(&h, p_pixel + 2 * i, 2);
					c[i] = from_half(h);
				}
			}
			if (p_format == Image::FORMAT_L8 || p_format == Image::FORMAT_LA8)
			{
				// For LA8 the second stored channel is alpha, so it is saved before the luminance
				// overwrites that slot.
				const float	alpha = p_format == Image::FORMAT_LA8 ? c[1] : 1.0f;
				c[1] = c[2] = c[0];
				c[3] = alpha;
			}
			std::copy(c, c + 4, r_rgba);
		}

		// Inverse of decode(): writes as many leading channels as the format has and drops the
		// others. L8 therefore takes red alone as its luminance, with no weighting of green and
		// blue.
		void	encode(int64_t p_format, const float p_rgba[4], uint8_t *r_pixel)
		{
			const FormatInfo	&f = kFormats[p_format];
			float	c[4] = { p_rgba[0], p_rgba[1], p_rgba[2], p_rgba[3] };
			if (p_format == Image::FORMAT_LA8)
				c[1] = p_rgba[3];
			for (int i = 0; i < f.channels; ++i)
			{
				// Clamped first, so values beyond 0 to 1 saturate instead of wrapping; then
				// rounded, so 0.5 becomes 128. The float formats below keep values out of that
				// range.
				if (f.channel == Channel::U8)
					r_pixel[i] = static_cast<uint8_t>(std::lround(std::clamp(c[i], 0.0f, 1.0f) * 255.0f));
				else if (f.channel == Channel::F32)
					std::memcpy(r_pixel + 4 * i, &c[i], 4);
				else
				{
					const uint16_t	h = to_half(c[i]);
					std::memcpy(r_pixel + 2 * i, &h, 2);
				}
			}
		}
	}

	// Bytes for the image, plus its whole mipmap chain if asked; -1 for an unknown format or a
	// negative side. A 4x2 image of 4-byte pixels with mipmaps takes 32 + 8 + 4 = 44.
	int64_t	Image::data_size(int64_t p_width, int64_t p_height, int64_t p_format, bool p_mipmaps)
	{
		if (!known(p_format) || p_width < 0 || p_height < 0)
			return -1;
		const FormatInfo	&f = kFormats[p_format];
		int64_t	size = 0;
		int64_t	w = p_width;
		int64_t	h = p_height;
		while (true)
		{
			// Partial blocks count as whole ones: 5x5 pixels in 4x4 blocks of 8 bytes need 2 * 2 *
			// 8 = 32 bytes.
			size += ((w + f.block - 1) / f.block) * ((h + f.block - 1) / f.block) * f.bytes;
			if (!p_mipmaps || (w <= 1 && h <= 1))
				break;
			// A side stops at 1 while the other goes on halving, so 8x1 is followed by 4x1, 2x1
			// and 1x1.
			w = std::max<int64_t>(1, w / 2);
			h = std::max<int64_t>(1, h / 2);
		}
		return size;
	}

	Ref<Image>	Image::create(int64_t p_width, int64_t p_height, bool p_mipmaps, int64_t p_format, const PackedByteArray &p_data)
	{
		const int64_t	size = data_size(p_width, p_height, p_format, p_mipmaps);
		// The data must match the computed size exactly, mipmaps included; otherwise the caller
		// gets a null reference.
		if (size < 0 || p_data.size() != size)
		{
			STANDIN_ERROR("Expected Image data size of " + std::to_string(p_width) + "x" + std::to_string(p_height) + " in format "
					+ std::to_string(p_format) + " = " + std::to_string(size) + " bytes, got " + std::to_string(p_data.size()) + " bytes instead.");
			return Ref<Image>();
		}
		return make(p_width, p_height, p_mipmaps, p_format, p_data);
	}

	// Fills in the fields without checking them, so callers must pass data that fits the sizes and
	// format. No lock is taken, as nobody else holds the new image yet.
	Ref<Image>	Image::make(int64_t p_width, int64_t p_height, bool p_mipmaps, int64_t p_format, const PackedByteArray &p_data)
	{
		// Qualified because the plain name would find Image::create() first.
		Ref<Image>	image(standin::create<Image>());
		image->m_Width = p_width;
		image->m_Height = p_height;
		image->m_Mipmaps = p_mipmaps;
		image->m_Format = p_format;
		image->m_Data = p_data;
		return image;
	}

	int64_t	Image::get_width() const { std::lock_guard<std::mutex> guard(m_Lock); return m_Width; }
	int64_t	Image::get_height() const { std::lock_guard<std::mutex> guard(m_Lock); return m_Height; }
	int64_t	Image::get_format() const { std::lock_guard<std::mutex> guard(m_Lock); return m_Format; }
	PackedByteArray	Image::get_data() const { std::lock_guard<std::mutex> guard(m_Lock); return m_Data; }
	int64_t	Image::get_data_size() const { std::lock_guard<std::mutex> guard(m_Lock); return m_Data.size(); }
	bool	Image::has_mipmaps() const { std::lock_guard<std::mutex> guard(m_Lock); return m_Mipmaps; }
	bool	Image::is_empty() const { std::lock_guard<std::mutex> guard(m_Lock); return m_Data.is_empty(); }
	const uint8_t	*Image::ptr() const { std::lock_guard<std::mutex> guard(m_Lock); return m_Data.ptr(); }
	uint8_t	*Image::ptrw() { std::lock_guard<std::mutex> guard(m_Lock); return m_Data.ptrw(); }

	void	Image::convert(int64_t p_format)
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		if (p_format == m_Format || m_Data.is_empty())
			return;
		if (!convertible(m_Format) || !convertible(p_format))
		{
			STANDIN_ERROR("Cannot convert image format " + std::to_string(m_Format) + " to " + std::to_string(p_format)
					+ ": the stand-in converts uncompressed 8-bit and float formats only.");
			return;
		}
		const int64_t	from = kFormats[m_Format].bytes;
		const int64_t	to = kFormats[p_format].bytes;
		// Pixels lie without padding, so the byte count covers every mipmap level: 44 bytes at 4
		// each are 11 pixels, 8 + 2 + 1. Width, height and the mipmap flag stay valid.
		const int64_t	pixels = m_Data.size() / from;
		PackedByteArray	converted;
		converted.resize(pixels * to);
		const uint8_t	*source = m_Data.ptr();
		uint8_t			*target = converted.ptrw();
		for (int64_t i = 0; i < pixels; ++i)
		{
			float	rgba[4];
			decode(m_Format, source + i * from, rgba);
			encode(p_format, rgba, target + i * to);
		}
		// Replaced only after the loop, which still reads the old data and format; both change
		// under one lock, so they always agree.
		m_Data = converted;
		m_Format = p_format;
	}

	Ref<Image>	Image::copy() const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		// Reads the fields directly: the getters would lock m_Lock again, which this thread
		// already holds.
		Ref<Image>	image = make(m_Width, m_Height, m_Mipmaps, m_Format, m_Data);
		image->set_name(get_name());
		return image;
	}

	Ref<Image>	Image::region(int32_t p_x, int32_t p_y, int32_t p_width, int32_t p_height) const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		// Offsets below are counted in pixels, so blocks are refused. Packed formats pass, since
		// their bytes are copied undecoded.
		if (!known(m_Format) || kFormats[m_Format].block != 1)
		{
			STANDIN_ERROR("Cannot get a region of a compressed image.");
			return Ref<Image>();
		}
		// The engine's bounds of a new image; past them it stays empty.
		if (p_width <= 0 || p_height <= 0 || p_width > kMaxSide || p_height > kMaxSide || int64_t(p_width) * p_height > kMaxPixels)
		{
			STANDIN_ERROR("Image region of " + std::to_string(p_width) + "x" + std::to_string(p_height) + " pixels: each side from 1 to "
					+ std::to_string(kMaxSide) + " pixels, at most " + std::to_string(kMaxPixels) + " pixels in all.");
			// A size out of bounds yields an empty 0x0 image of the same format, not the null
			// reference given for compressed ones.
			return make(0, 0, false, m_Format, PackedByteArray());
		}
		const int64_t	w = p_width;
		const int64_t	h = p_height;
		const int64_t	bytes = kFormats[m_Format].bytes;
		PackedByteArray	data;
		data.resize(w * h * bytes);		// zeros wherever the region leaves the image
		// The region's columns and rows that lie over the image.
		const int64_t	xBegin = std::clamp<int64_t>(-int64_t(p_x), 0, w);
		// Counted in region columns. With an image 10 wide, x = -3 and a region 8 wide, columns 3
		// to 7 are filled from image columns 0 to 4.
		const int64_t	xEnd = std::clamp<int64_t>(m_Width - p_x, 0, w);
		const int64_t	yBegin = std::clamp<int64_t>(-int64_t(p_y), 0, h);
		const int64_t	yEnd = std::clamp<int64_t>(m_Height - p_y, 0, h);
		// If the region misses the image sideways, xBegin equals xEnd and no row is copied.
		for (int64_t y = yBegin; y < yEnd && xBegin < xEnd; ++y)
			std::memcpy(data.ptrw() + (y * w + xBegin) * bytes, m_Data.ptr() + ((p_y + y) * m_Width + p_x + xBegin) * bytes, static_cast<size_t>((xEnd - xBegin) * bytes));
		// Only the base level, at the start of the data, was read, so the result has no mipmaps.
		return make(w, h, false, m_Format, data);
	}
}
