// The PVR codec's format tables.
#include "pvr_format.h"

namespace Flarewisp
{
	namespace PVR
	{
		namespace
		{
			// Compressed-format codes and what they load as (linear, sRGB twin).
			struct SCode { u32 m_Code; u32 m_Linear; u32 m_SRGB; };
			// Translates between the fields of a PVR header and the runtime's formats, using
			// constant tables and no other state. LoadFormat first tries the low 32 bits as a
			// compressed code, then the whole 64 bits as channel names and bit counts, and also
			// reports whether the pixels need swapping or widening. SaveFormat goes the other way,
			// and LegacyFormat handles the old pixel types. What SaveFormat produces is found
			// again by LoadFormat, so a new saved format needs an entry on both sides.
			const SCode	kCodes[] =
			{
				{ 0, CImage::Format_PVRTC1_RGB2, CImage::Format_PVRTC1_RGB2_sRGB },
				{ 1, CImage::Format_PVRTC1_RGBA2, CImage::Format_PVRTC1_RGBA2_sRGB },
				{ 2, CImage::Format_PVRTC1_RGB4, CImage::Format_PVRTC1_RGB4_sRGB },
				{ 3, CImage::Format_PVRTC1_RGBA4, CImage::Format_PVRTC1_RGBA4_sRGB },
				{ 4, CImage::Format_Invalid, CImage::Format_Invalid },		// PVRTC II
				{ 5, CImage::Format_Invalid, CImage::Format_Invalid },
				{ 6, CImage::Format_ETC1, CImage::Format_ETC1 },
				{ 7, CImage::Format_BC1, CImage::Format_BC1_sRGB },
				{ 8, CImage::Format_BC2, CImage::Format_BC2_sRGB },
				{ 9, CImage::Format_BC2, CImage::Format_BC2_sRGB },
				{ 10, CImage::Format_BC3, CImage::Format_BC3_sRGB },
				{ 11, CImage::Format_BC3, CImage::Format_BC3_sRGB },
				{ 13, CImage::Format_BC5_SNorm, CImage::Format_BC5_SNorm },
				{ 22, CImage::Format_ETC2_RGB, CImage::Format_ETC2_RGB },
				{ 23, CImage::Format_ETC2_RGBA, CImage::Format_ETC2_RGBA },
				{ 24, CImage::Format_ETC2_RGB_Alpha1, CImage::Format_ETC2_RGB_Alpha1 },
			};

			// WidenSwap stands for both steps, as LoadFormat turns it into the swap flag and the
			// widen flag.
			enum ELoadAction : u8 { Keep, Swap, WidenSwap };

			// Uncompressed layouts (names and bits compared whole) and their formats.
			struct SLayout { u64 m_Channels; bool m_Float; u32 m_Linear; u32 m_SRGB; ELoadAction m_Action; };
			// The channels are compared as one number, so order and bit counts must match exactly.
			// "rgb" with 5, 6, 5 is 0x00626772 in the low half and 0x00050605 in the high half.
			// Formats without an sRGB twin name the linear one twice, so an sRGB header still
			// loads.
			const SLayout	kLayouts[] =
			{
				{ Channels("la", 8, 8), false, CImage::Format_LumAlpha8, CImage::Format_LumAlpha8, Keep },
				{ Channels("rgb", 8, 8, 8), false, CImage::Format_BGR8, CImage::Format_BGR8, Swap },
				{ Channels("rgb", 5, 6, 5), false, CImage::Format_BGR8, CImage::Format_BGR8, WidenSwap },
				{ Channels("bgr", 8, 8, 8), false, CImage::Format_BGR8, CImage::Format_BGR8, Keep },
				{ Channels("rgba", 8, 8, 8, 8), false, CImage::Format_BGRA8, CImage::Format_BGRA8_sRGB, Swap },
				{ Channels("rgba", 4, 4, 4, 4), false, CImage::Format_BGRA4, CImage::Format_BGRA4_sRGB, Swap },
				{ Channels("rgba", 5, 5, 5, 1), false, CImage::Format_BGRA8, CImage::Format_BGRA8_sRGB, WidenSwap },
				{ Channels("rgba", 32, 32, 32, 32), true, CImage::Format_Fp32RGBA, CImage::Format_Fp32RGBA, Keep },
				{ Channels("rgba", 16, 16, 16, 16), true, CImage::Format_Fp16RGBA, CImage::Format_Fp16RGBA, Keep },
				{ Channels("bgra", 8, 8, 8, 8), false, CImage::Format_BGRA8, CImage::Format_BGRA8_sRGB, Keep },
				{ Channels("bgra", 4, 4, 4, 4), false, CImage::Format_BGRA4, CImage::Format_BGRA4_sRGB, Keep },
				// The float luminance forms the writer produces.
				{ Channels("l", 32), true, CImage::Format_Fp32Lum, CImage::Format_Fp32Lum, Keep },
				{ Channels("l", 16), true, CImage::Format_Fp16Lum, CImage::Format_Fp16Lum, Keep },
				{ Channels("la", 32, 32), true, CImage::Format_Fp32LumAlpha, CImage::Format_Fp32LumAlpha, Keep },
				{ Channels("la", 16, 16), true, CImage::Format_Fp16LumAlpha, CImage::Format_Fp16LumAlpha, Keep },
			};
		}

		SLoadFormat	LoadFormat(u64 pixelFormat, u32 colourSpace, u32 channelType)
		{
			SLoadFormat	out;
			const u32	low = u32(pixelFormat);
			const bool	srgb = colourSpace != 0;
			// Comparing the low half alone cannot mistake a layout for a code: the codes end at
			// 24, while a single name such as "l" is already 108.
			for (const SCode &code : kCodes)
			{
				if (code.m_Code == low)
				{
					// Codes 4 and 5 are known but map to Invalid, and return here as unsupported.
					out.m_Format = srgb ? code.m_SRGB : code.m_Linear;
					return out;
				}
			}
			// Without bit counts this can only be a compressed code, and the table did not have
			// it.
			if ((pixelFormat >> 32) == 0)
				return out;
			// Only float is told apart; the other channel types all count as plain integers.
			const bool	isFloat = channelType == kChannelTypeFloat;
			// Luminance or alpha alone: the first channel's bits only.
			if (!isFloat && (low == u32(Channels("l", 0)) || low == u32(Channels("a", 0))) && u8(pixelFormat >> 32) == 8)
			{
				// Alpha alone also becomes luminance, and the colour space is ignored.
				out.m_Format = CImage::Format_Lum8;
				return out;
			}
			for (const SLayout &layout : kLayouts)
			{
				if (layout.m_Channels != pixelFormat || layout.m_Float != isFloat)
					continue;
				out.m_Format = srgb ? layout.m_SRGB : layout.m_Linear;
				// True for Swap and WidenSwap alike.
				out.m_SwapRedBlue = layout.m_Action != Keep;
				out.m_Widen = layout.m_Action == WidenSwap;
				// Filled for each layout though only widening needs it. For 5-6-5 the bits are 5,
				// 6, 5, 0 and the sum is 16.
				for (u32 c = 0; c < 4; ++c)
				{
					out.m_Bits[c] = u8(pixelFormat >> (32 + 8 * c));
					out.m_SourcePixelBits += out.m_Bits[c];
				}
				return out;
			}
			return out;
		}

		u32		LegacyFormat(u32 pixelType, u32 alphaMask)
		{
			// Only whether the mask is zero matters, not which bits it has; it picks between the
			// RGB and RGBA variants of the same pixel type.
			const bool	alpha = alphaMask != 0;
			switch (pixelType)
			{
			case 0x18:	return alpha ? CImage::Format_PVRTC1_RGBA2 : CImage::Format_PVRTC1_RGB2;
			case 0x19:	return alpha ? CImage::Format_PVRTC1_RGBA4 : CImage::Format_PVRTC1_RGB4;
			default:	return CImage::Format_Invalid;
			}
		}

		bool	SaveFormat(u32 format, SSaveFormat &out)
		{
			// Read from the original format, because the switch below folds sRGB twins into their
			// linear format and would lose it.
			const u32	space = CImage::IsSRGB(format) ? 1u : 0u;
			u64			pixel = 0;
			u32			type = 0;
			switch (CImage::LinearFormat(format))
			{
			case CImage::Format_Lum8:			pixel = Channels("l", 8); break;
			case CImage::Format_LumAlpha8:		pixel = Channels("la", 8, 8); break;
			case CImage::Format_BGR8:			pixel = Channels("bgr", 8, 8, 8); break;
			case CImage::Format_BGRA8:			pixel = Channels("bgra", 8, 8, 8, 8); break;
			case CImage::Format_BGRA4:			pixel = Channels("bgra", 4, 4, 4, 4); break;
			case CImage::Format_BC1:			pixel = 7; break;
			// Codes 8 and 9 both load as BC2, and 10 and 11 as BC3; the writer settles on the
			// higher of each pair.
			case CImage::Format_BC2:			pixel = 9; break;
			case CImage::Format_BC3:			pixel = 11; break;
			case CImage::Format_BC5_SNorm:		pixel = 13; break;
			case CImage::Format_ETC1:			pixel = 6; break;
			case CImage::Format_ETC2_RGB:		pixel = 22; break;
			case CImage::Format_ETC2_RGBA:		pixel = 23; break;
			case CImage::Format_ETC2_RGB_Alpha1:	pixel = 24; break;
			case CImage::Format_PVRTC1_RGB4:	pixel = 2; break;
			case CImage::Format_PVRTC1_RGB2:	pixel = 0; break;
			case CImage::Format_PVRTC1_RGBA4:	pixel = 3; break;
			case CImage::Format_PVRTC1_RGBA2:	pixel = 1; break;
			// From here on the channel type is needed as well: LoadFormat finds these layouts only
			// when it says float.
			case CImage::Format_Fp32Lum:		pixel = Channels("l", 32); type = kChannelTypeFloat; break;
			case CImage::Format_Fp16Lum:		pixel = Channels("l", 16); type = kChannelTypeFloat; break;
			case CImage::Format_Fp32LumAlpha:	pixel = Channels("la", 32, 32); type = kChannelTypeFloat; break;
			case CImage::Format_Fp16LumAlpha:	pixel = Channels("la", 16, 16); type = kChannelTypeFloat; break;
			case CImage::Format_Fp32RGBA:		pixel = Channels("rgba", 32, 32, 32, 32); type = kChannelTypeFloat; break;
			case CImage::Format_Fp16RGBA:		pixel = Channels("rgba", 16, 16, 16, 16); type = kChannelTypeFloat; break;
			default:							return false;	// Invalid, BC5_UNorm, no format
			}
			// The only place that writes out, so a false return leaves the caller's value as it
			// was.
			out = { pixel, space, type };
			return true;
		}
	}
}
