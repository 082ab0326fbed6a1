// The codec and the pixel format a texture configuration exports with.
#include "RivudIrede_BakeConfig_Texture.h"

#include "dds_codec.h"
#include "hdr_codec.h"
#include "jpg_codec.h"
#include "pkm_codec.h"
#include "png_codec.h"
#include "pvr_codec.h"
#include "qwim_codec.h"
#include "tga_codec.h"
#include "tiff_codec.h"

#include "im_codec.h"
#include "kr_message_stream.h"

namespace Flarewisp
{
	namespace
	{
		typedef CImage	I;

		// Per image format: the uncompressed, BCn, ETC and PVRTC choices (Invalid:
		// none). The sRGB formats have no ETC twin and stay in 8-bit sRGB.
		const u8	kBestFit[I::Format_Count][4] =
		{
			/* Invalid */			{ I::Format_Invalid, I::Format_Invalid, I::Format_Invalid, I::Format_Invalid },
			/* Lum8 */				{ I::Format_Lum8, I::Format_BC1, I::Format_ETC1, I::Format_PVRTC1_RGB4 },
			/* LumAlpha8 */			{ I::Format_LumAlpha8, I::Format_BC1, I::Format_ETC1, I::Format_PVRTC1_RGB4 },
			/* BGR8 */				{ I::Format_BGR8, I::Format_BC1, I::Format_ETC1, I::Format_PVRTC1_RGB4 },
			/* BGRA8 */				{ I::Format_BGRA8, I::Format_BC3, I::Format_ETC2_RGBA, I::Format_PVRTC1_RGBA4 },
			/* BGRA8_sRGB */		{ I::Format_BGRA8_sRGB, I::Format_BC3_sRGB, I::Format_BGRA8_sRGB, I::Format_PVRTC1_RGBA4_sRGB },
			/* BGRA4 */				{ I::Format_BGRA4, I::Format_BC3, I::Format_ETC2_RGBA, I::Format_PVRTC1_RGBA4 },
			/* BGRA4_sRGB */		{ I::Format_BGRA4_sRGB, I::Format_BC3_sRGB, I::Format_BGRA8_sRGB, I::Format_PVRTC1_RGBA4_sRGB },
			/* BC1 */				{ I::Format_BGRA8, I::Format_BC1, I::Format_ETC2_RGB_Alpha1, I::Format_PVRTC1_RGBA4 },
			/* BC1_sRGB */			{ I::Format_BGRA8_sRGB, I::Format_BC1_sRGB, I::Format_BGRA8_sRGB, I::Format_PVRTC1_RGBA4_sRGB },
			/* BC2 */				{ I::Format_BGRA8, I::Format_BC2, I::Format_ETC2_RGBA, I::Format_PVRTC1_RGBA4 },
			/* BC2_sRGB */			{ I::Format_BGRA8_sRGB, I::Format_BC2_sRGB, I::Format_BGRA8_sRGB, I::Format_PVRTC1_RGBA4_sRGB },
			/* BC3 */				{ I::Format_BGRA8, I::Format_BC3, I::Format_ETC2_RGBA, I::Format_PVRTC1_RGBA4 },
			/* BC3_sRGB */			{ I::Format_BGRA8_sRGB, I::Format_BC3_sRGB, I::Format_BGRA8_sRGB, I::Format_PVRTC1_RGBA4_sRGB },
			/* BC5_UNorm */			{ I::Format_BGR8, I::Format_BC5_UNorm, I::Format_ETC1, I::Format_PVRTC1_RGB4 },
			/* BC5_SNorm */			{ I::Format_BGR8, I::Format_BC5_SNorm, I::Format_ETC1, I::Format_PVRTC1_RGB4 },
			/* ETC1 */				{ I::Format_BGR8, I::Format_BC1, I::Format_ETC1, I::Format_PVRTC1_RGB4 },
			/* ETC2_RGB */			{ I::Format_BGR8, I::Format_BC1, I::Format_ETC2_RGB, I::Format_PVRTC1_RGB4 },
			/* ETC2_RGBA */			{ I::Format_BGRA8, I::Format_BC3, I::Format_ETC2_RGBA, I::Format_PVRTC1_RGBA4 },
			/* ETC2_RGB_Alpha1 */	{ I::Format_BGRA8, I::Format_BC1, I::Format_ETC2_RGB_Alpha1, I::Format_PVRTC1_RGBA4 },
			/* PVRTC1_RGB4 */		{ I::Format_BGR8, I::Format_BC1, I::Format_ETC1, I::Format_PVRTC1_RGB4 },
			/* PVRTC1_RGB4_sRGB */	{ I::Format_BGRA8_sRGB, I::Format_BC1_sRGB, I::Format_BGRA8_sRGB, I::Format_PVRTC1_RGB4_sRGB },
			/* PVRTC1_RGB2 */		{ I::Format_BGR8, I::Format_BC1, I::Format_ETC1, I::Format_PVRTC1_RGB2 },
			/* PVRTC1_RGB2_sRGB */	{ I::Format_BGRA8_sRGB, I::Format_BC1_sRGB, I::Format_BGRA8_sRGB, I::Format_PVRTC1_RGB2_sRGB },
			/* PVRTC1_RGBA4 */		{ I::Format_BGRA8, I::Format_BC3, I::Format_ETC2_RGBA, I::Format_PVRTC1_RGBA4 },
			/* PVRTC1_RGBA4_sRGB */	{ I::Format_BGRA8_sRGB, I::Format_BC3_sRGB, I::Format_BGRA8_sRGB, I::Format_PVRTC1_RGBA4_sRGB },
			/* PVRTC1_RGBA2 */		{ I::Format_BGRA8, I::Format_BC3, I::Format_ETC2_RGBA, I::Format_PVRTC1_RGBA2 },
			/* PVRTC1_RGBA2_sRGB */	{ I::Format_BGRA8_sRGB, I::Format_BC3_sRGB, I::Format_BGRA8_sRGB, I::Format_PVRTC1_RGBA2_sRGB },
			/* Fp32Lum */			{ I::Format_Fp32Lum, I::Format_Invalid, I::Format_Invalid, I::Format_Invalid },
			/* Fp32LumAlpha */		{ I::Format_Fp32LumAlpha, I::Format_Invalid, I::Format_Invalid, I::Format_Invalid },
			/* Fp32RGBA */			{ I::Format_Fp32RGBA, I::Format_Invalid, I::Format_Invalid, I::Format_Invalid },
			/* Fp16Lum */			{ I::Format_Fp16Lum, I::Format_Invalid, I::Format_Invalid, I::Format_Invalid },
			/* Fp16LumAlpha */		{ I::Format_Fp16LumAlpha, I::Format_Invalid, I::Format_Invalid, I::Format_Invalid },
			/* Fp16RGBA */			{ I::Format_Fp16RGBA, I::Format_Invalid, I::Format_Invalid, I::Format_Invalid },
		};

		// Serves only the warning in ChoosePixelFormat. Strategy_Custom and unknown numbers have
		// no case of their own and read as "BestFit".
		const char	*StrategyName(u32 strategy)
		{
			switch (strategy)
			{
			case COvenBakeConfig_Texture::Strategy_BestFitUncompressed:		return "Uncompressed";
			case COvenBakeConfig_Texture::Strategy_BestFitCompressed_BCn:	return "BCn";
			case COvenBakeConfig_Texture::Strategy_BestFitCompressed_ETC:	return "ETC";
			case COvenBakeConfig_Texture::Strategy_BestFitCompressed_PVRTC:	return "PVRTC";
			default:														return "BestFit";
			}
		}

		// The cast is unchecked, so the module passed in must really be an image codec. A null
		// module stays null through it, and ChooseCodec then treats it as no codec.
		IImageCodec	*CodecOf(IPluginModule *module) { return static_cast<IImageCodec*>(module); }

		// Gives null when there is no codec handler or the extension is empty, which ChooseCodec
		// passes on as "no codec".
		IImageCodec	*FirstCodecTaking(CStringView extension)
		{
			const CImageCodecHandler	*handler = CImageCodecHandler::Instance();
			return handler != nullptr && !extension.Empty() ? handler->FindCodec(extension) : nullptr;
		}
	}

	// Looks up kBestFit with the image format as row and the strategy as column. BGRA8 gives BC3
	// under BCn and ETC2_RGBA under ETC. A format already in the wanted family keeps its own
	// entry: BC2 stays BC2 under BCn, and turns into BGRA8 when uncompressed is asked for.
	// Floating-point formats have an uncompressed entry only.
	u32	COvenBakeConfig_Texture::BestFitFormat(u32 strategy, u32 imageFormat)
	{
		// Both indices are checked here because both can come from stored data. The lower bound
		// matters as well: the subtraction below is unsigned and would wrap to a huge column.
		if (strategy < Strategy_BestFitUncompressed || strategy > Strategy_BestFitCompressed_PVRTC || imageFormat >= CImage::Format_Count)
			return CImage::Format_Invalid;
		// The four strategies must stay consecutive and in the order of the table's columns, and
		// the rows in the order of the CImage format numbers. A row left out at the end of the
		// table would compile and be filled with zeros, so a new format needs its row added by
		// hand.
		return kBestFit[imageFormat][strategy - Strategy_BestFitUncompressed];
	}

	// Settles on a candidate format first and validates it once at the end, whichever way it was
	// chosen. Fp16RGBA under BCn finds Format_Invalid in the table, so the warning is sent and
	// Fp16RGBA is returned.
	u32	COvenBakeConfig_Texture::ChoosePixelFormat(u32 imageFormat, CMessageStream &messages) const
	{
		const u32	strategy = m_ExportPixelFormatStrategy;
		// Strategies that match neither branch below keep the image's own format.
		u32			format = imageFormat;
		if (strategy == Strategy_Custom)
			format = m_ExportPixelFormat;	// a stored number past the formats is no format
		else if (strategy >= Strategy_BestFitUncompressed && strategy <= Strategy_BestFitCompressed_PVRTC)
			format = BestFitFormat(strategy, imageFormat);
		// The one check for all the paths above: a custom number read from the configuration, a
		// table entry without a match, and the source format itself.
		if (CImage::IsValidFormat(format))
			return format;
		messages.Warning("cannot convert convert texture from '%s' to '%s': formats are incompatible, will keep source format.",
						 CImage::GetFormatName(imageFormat), StrategyName(strategy));
		// Returned as it came in, so an image whose own format is invalid gets that invalid format
		// back, after the warning.
		return imageFormat;
	}

	// The extension is both input and output. It is read only for Export_BestFit, and replaced
	// only when a codec was found; with a null result the caller's text is unchanged.
	IImageCodec	*COvenBakeConfig_Texture::ChooseCodec(CStringView &inOutExtension, u32 exportFormat) const
	{
		IImageCodec	*codec = nullptr;
		switch (exportFormat)
		{
		// The target's current extension decides, so an empty one selects no codec.
		case Export_BestFit:	codec = FirstCodecTaking(inOutExtension); break;
		case Export_QWIM:		codec = CodecOf(GetPlugin_image_codec_qwim()); break;
		case Export_DDS:		codec = CodecOf(GetPlugin_image_codec_dds()); break;
		case Export_PNG:		codec = CodecOf(GetPlugin_image_codec_png()); break;
		case Export_TIFF:		codec = CodecOf(GetPlugin_image_codec_tiff()); break;
		case Export_TGA:		codec = CodecOf(GetPlugin_image_codec_tga()); break;
		case Export_HDR:		codec = CodecOf(GetPlugin_image_codec_hdr()); break;
		case Export_JPEG:		codec = CodecOf(GetPlugin_image_codec_jpeg()); break;
		case Export_PKM:		codec = CodecOf(GetPlugin_image_codec_pkm()); break;
		case Export_PVR:		codec = CodecOf(GetPlugin_image_codec_pvr()); break;
		// Here the extension stored in the configuration decides, and the one passed in is
		// ignored.
		case Export_Custom:		codec = FirstCodecTaking(m_ExportFormatCustomExtension.View()); break;
		default:				break;		// None, 7 and past 12: nothing exports
		}
		// The file name must follow the codec that will write it: a target named for one format
		// but exported as another takes the main extension of the chosen codec, as does one using
		// a secondary extension.
		if (codec != nullptr)
			inOutExtension = codec->MainExtension();
		return codec;
	}
}
