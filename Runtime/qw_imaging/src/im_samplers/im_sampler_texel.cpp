// The per-texel path of the point sampler: any size, any alignment, one
// texel at a time (the slow paths' per-format switches).
#include "im_sampler_texels.h"

namespace Flarewisp
{
	using namespace ImSampler;

	// The six index readers clamp i to the last texel, so a 4 x 4 image answers index 20 with
	// texel 15, and an s32 of -1 also becomes 15 because the comparison is unsigned. The index is
	// widened to u64 before it is scaled to bytes, which keeps the offset of a very large image
	// from wrapping at 32 bits.
	CFloat4	CImageSampler::_ReadTexelBGRA8(u32 i) const { return DecodeBGRA8(LoadAny<u32>(m_Image.m_Texels + u64(ClampIndex(SView(m_Image), s32(i))) * 4)); }
	CFloat4	CImageSampler::_ReadTexelBGRA4(u32 i) const { return DecodeBGRA4(LoadAny<u16>(m_Image.m_Texels + u64(ClampIndex(SView(m_Image), s32(i))) * 2)); }
	float	CImageSampler::_ReadTexelFp32Lum(u32 i) const { return LoadAny<float>(m_Image.m_Texels + u64(ClampIndex(SView(m_Image), s32(i))) * 4); }
	CFloat4	CImageSampler::_ReadTexelFp32RGBA(u32 i) const { return LoadAny<CFloat4>(m_Image.m_Texels + u64(ClampIndex(SView(m_Image), s32(i))) * 16); }
	// The software decode treats exponent 31 as an ordinary one: the half 0x7C00 gives 65536, not
	// infinity.
	CFloat4	CImageSampler::_ReadTexelFp16RGBA(u32 i) const { return DecodeFp16RGBASoft(m_Image.m_Texels + u64(ClampIndex(SView(m_Image), s32(i))) * 8); }

	CFloat4	CImageSampler::_ReadTexelBC1(u32 i) const
	{
		// The index counts texels row by row, not blocks, so it has to be split into column and
		// row before the block is found.
		const u32	index = ClampIndex(SView(m_Image), s32(i));
		const u32	w = m_Image.m_Size.x();
		const u32	x = index % w, y = index / w;
		// Widths round up to whole 4-texel blocks of 8 bytes. With w = 6 there are 2 blocks per
		// row, so index 29 is x = 5, y = 4, block 1 * 2 + 1 = 3, byte 24. DecodeBC1 uses just the
		// low two bits of x and y, so image coordinates can be passed as they are.
		const u8	*block = m_Image.m_Texels + (u64(y >> 2) * ((w + 3) >> 2) + (x >> 2)) * 8;
		return DecodeBC1(block, x, y);
	}

	// Only AddressMode_Wrap repeats the image; another mode clamps. On a width of 4, u = 1.25
	// gives column 1 when wrapped and column 3 when clamped.
	CFloat4	CImageSampler::_SampleTexelBGRA8(const CFloat2 *uv, EAddressMode address) const { return DecodeBGRA8(LoadAny<u32>(m_Image.m_Texels + u64(TexelIndex(m_Image, uv, address)) * 4)); }
	CFloat4	CImageSampler::_SampleTexelBGRA4(const CFloat2 *uv, EAddressMode address) const { return DecodeBGRA4(LoadAny<u16>(m_Image.m_Texels + u64(TexelIndex(m_Image, uv, address)) * 2)); }
	float	CImageSampler::_SampleTexelFp32Lum(const CFloat2 *uv, EAddressMode address) const { return LoadAny<float>(m_Image.m_Texels + u64(TexelIndex(m_Image, uv, address)) * 4); }
	CFloat4	CImageSampler::_SampleTexelFp32RGBA(const CFloat2 *uv, EAddressMode address) const { return LoadAny<CFloat4>(m_Image.m_Texels + u64(TexelIndex(m_Image, uv, address)) * 16); }
	CFloat4	CImageSampler::_SampleTexelFp16RGBA(const CFloat2 *uv, EAddressMode address) const { return DecodeFp16RGBASoft(m_Image.m_Texels + u64(TexelIndex(m_Image, uv, address)) * 8); }

	CFloat4	CImageSampler::_SampleTexelBC1(const CFloat2 *uv, EAddressMode address) const
	{
		u32	x, y;
		TexelColRow(m_Image, uv, address, x, y);
		const u8	*block = m_Image.m_Texels + (u64(y >> 2) * ((m_Image.m_Size.x() + 3) >> 2) + (x >> 2)) * 8;
		return DecodeBC1(block, x, y);
	}

	CFloat4	CImageSampler::_SampleTexel(const CFloat2 *uv, EAddressMode address) const
	{
		switch (m_Image.m_Format)
		{
		case CImage::Format_BC1:
		case CImage::Format_BC1_sRGB:	return _SampleTexelBC1(uv, address);
		case CImage::Format_BGRA4:
		case CImage::Format_BGRA4_sRGB:	return _SampleTexelBGRA4(uv, address);
		case CImage::Format_Fp16RGBA:	return _SampleTexelFp16RGBA(uv, address);
		case CImage::Format_Fp32RGBA:	return _SampleTexelFp32RGBA(uv, address);
		// Fp32Lum has no case here and would be decoded as four colour bytes, which is why the
		// channel functions test for it first.
		default:						return _SampleTexelBGRA8(uv, address);
		}
	}

	CFloat4	CImageSampler::_ReadTexel(u32 i) const
	{
		switch (m_Image.m_Format)
		{
		case CImage::Format_BC1:
		case CImage::Format_BC1_sRGB:	return _ReadTexelBC1(i);
		case CImage::Format_BGRA4:
		case CImage::Format_BGRA4_sRGB:	return _ReadTexelBGRA4(i);
		case CImage::Format_Fp16RGBA:	return _ReadTexelFp16RGBA(i);
		case CImage::Format_Fp32RGBA:	return _ReadTexelFp32RGBA(i);
		default:						return _ReadTexelBGRA8(i);
		}
	}

	float	CImageSampler::_SampleTexelChannel(const CFloat2 *uv, EChannel channel, EAddressMode address) const
	{
		// The single stored float answers for each colour channel, and alpha reads as opaque.
		if (m_Image.m_Format == CImage::Format_Fp32Lum)
			return channel < Channel_A ? _SampleTexelFp32Lum(uv, address) : 1.0f;
		return _SampleTexel(uv, address)[u32(channel) & 3];
	}

	float	CImageSampler::_ReadTexelChannel(u32 i, EChannel channel) const
	{
		if (m_Image.m_Format == CImage::Format_Fp32Lum)
			return channel < Channel_A ? _ReadTexelFp32Lum(i) : 1.0f;
		// The decoders all put red, green, blue and alpha in components 0 to 3, and the mask keeps
		// the subscript within them.
		return _ReadTexel(i)[u32(channel) & 3];
	}
}
