// Reading DDS headers: the two header records and the choice of the image
// format from the FourCC, the DXGI number of the DX10 header, or the
// luminance and RGB masks of a legacy header.
#include "dds_codec.h"

namespace Flarewisp
{
	namespace DDS
	{
		namespace
		{
			// The 128-byte header is 32 words and the DX10 header 5.
			constexpr u32	kHeaderWords = kHeaderSize / 4;
			constexpr u32	kDX10Words = kHeaderDX10Size / 4;
			// The word copies below treat each struct as a bare array of u32. A field added,
			// removed or padded would shift every word after it, so the build stops instead.
			static_assert(sizeof(SDDSHeader) == kHeaderSize && sizeof(SDDSHeaderDX10) == kHeaderDX10Size, "headers are plain words");

			// Turns the raw bytes into words one at a time, then copies them over the struct in
			// one go. The members must therefore stay declared in file order.
			template<u32 kWords, typename T>
			void	DecodeWords(const u8 *raw, T &out)
			{
				u32	words[kWords];
				for (u32 i = 0; i < kWords; ++i)
					words[i] = ImageCodec::LoadU32(raw + i * 4);
				memcpy(&out, words, sizeof(words));
			}

			// The exact reverse of DecodeWords: a decoded header encodes back to the same bytes,
			// reserved words included.
			template<u32 kWords, typename T>
			void	EncodeWords(const T &in, u8 *raw)
			{
				u32	words[kWords];
				memcpy(words, &in, sizeof(words));
				for (u32 i = 0; i < kWords; ++i)
					ImageCodec::StoreU32(raw + i * 4, words[i]);
			}

			// What has to happen to the stored texels before they have the byte order and layout
			// of the row's image format.
			enum EHandling : u8
			{
				Handling_None,
				Handling_Swap,			// stored red first
				Handling_Convert,		// stored in another layout: the DXGI number is the conversion code
			};

			// One run of DXGI numbers, both ends included, that load the same way.
			struct SDXGIRow
			{
				u16		m_First;
				u16		m_Last;
				u8		m_Format;
				u8		m_Handling;
			};

			// The runs do not overlap, so their order does not affect the result. Numbers in the
			// gaps, such as 33 or 53, are refused. Typeless, signed and integer variants share a
			// row with the unorm one where the texel size is the same, and a row without handling
			// leaves their bits as stored.
			const SDXGIRow	kDXGIRows[] =
			{
				{ 2, 2, CImage::Format_Fp32RGBA, Handling_None },
				{ 10, 10, CImage::Format_Fp16RGBA, Handling_None },
				{ 16, 16, CImage::Format_Fp32LumAlpha, Handling_None },
				{ 27, 28, CImage::Format_BGRA8, Handling_Swap },			// R8G8B8A8 typeless, unorm
				{ 29, 29, CImage::Format_BGRA8_sRGB, Handling_Swap },
				{ 30, 32, CImage::Format_BGRA8, Handling_Swap },			// uint, snorm, sint
				{ 34, 34, CImage::Format_Fp16LumAlpha, Handling_None },
				{ 40, 41, CImage::Format_Fp32Lum, Handling_None },			// D32 float, R32 float
				{ 48, 52, CImage::Format_LumAlpha8, Handling_None },		// R8G8
				{ 54, 54, CImage::Format_Fp16Lum, Handling_None },
				{ 60, 65, CImage::Format_Lum8, Handling_None },				// R8, A8
				{ 70, 71, CImage::Format_BC1, Handling_None },
				{ 72, 72, CImage::Format_BC1_sRGB, Handling_None },
				{ 73, 74, CImage::Format_BC2, Handling_None },
				{ 75, 75, CImage::Format_BC2_sRGB, Handling_None },
				{ 76, 77, CImage::Format_BC3, Handling_None },
				{ 78, 78, CImage::Format_BC3_sRGB, Handling_None },
				{ 79, 81, CImage::Format_Lum8, Handling_Convert },			// BC4
				{ 82, 83, CImage::Format_BC5_UNorm, Handling_None },
				{ 84, 84, CImage::Format_BC5_SNorm, Handling_None },
				{ 85, 85, CImage::Format_BGR8, Handling_Convert },			// B5G6R5
				{ 86, 86, CImage::Format_BGRA8, Handling_Convert },			// B5G5R5A1
				{ 87, 88, CImage::Format_BGRA8, Handling_None },			// B8G8R8A8, B8G8R8X8
				{ 90, 90, CImage::Format_BGRA8, Handling_None },
				{ 91, 91, CImage::Format_BGRA8_sRGB, Handling_None },
				{ 92, 92, CImage::Format_BGRA8, Handling_None },
				{ 93, 93, CImage::Format_BGRA8_sRGB, Handling_None },
				{ 97, 98, CImage::Format_BGRA8, Handling_Convert },			// BC7
				{ 99, 99, CImage::Format_BGRA8_sRGB, Handling_Convert },
				{ 115, 115, CImage::Format_BGRA4, Handling_None },			// B4G4R4A4
			};

			// Fills format, swap flag and conversion code from the first row that covers the
			// number. Number 29 gives BGRA8_sRGB with the swap and code 0; number 98 gives BGRA8
			// without the swap and code 98.
			bool	FromDXGI(u32 dxgi, SFileLayout &out, CMessageStream &messages)
			{
				for (const SDXGIRow &row : kDXGIRows)
				{
					if (dxgi < row.m_First || dxgi > row.m_Last)
						continue;
					out.m_Format = row.m_Format;
					out.m_SwapRedBlue = row.m_Handling == Handling_Swap;
					// The file's own number is kept rather than one per row, because the decoder
					// has to tell the members of a run apart: 81 is signed BC4, 79 and 80 are
					// unsigned.
					out.m_ConversionCode = row.m_Handling == Handling_Convert ? dxgi : 0;
					return true;
				}
				// No row matched, so the format stays Invalid from the reset in _ReadHeader. The
				// known but unsupported numbers get a message of their own; the rest are reported
				// by number.
				if (dxgi == 6)
					messages.Error("DDS loader: RGB-float32 format not supported. Please use RGBA-float32 instead\n%s", ImageCodec::kSupportLine);
				else if (dxgi == 56)
					messages.Error("DDS loader: R16_UNORM format not supported\n%s", ImageCodec::kSupportLine);
				else if (dxgi >= 94 && dxgi <= 96)
					messages.Error("DDS loader: BC6 format not supported\n%s", ImageCodec::kSupportLine);
				else
					messages.Error("DDS loader: Unsupported DDS pixel format: %d\n%s", s32(dxgi), ImageCodec::kSupportLine);
				return false;
			}

			// A FourCC word and the format it loads as. The conversion code is again a DXGI
			// number, so files with and without the DX10 header share the same converters.
			struct SFourCCRow
			{
				u32		m_FourCC;
				u8		m_Format;
				u8		m_ConversionCode;
			};

			// The last rows match plain numbers stored in the FourCC word instead of four
			// characters. DXT2 and DXT4 differ from DXT3 and DXT5 only in having premultiplied
			// alpha; they load as the same formats, and nothing here records the difference.
			const SFourCCRow	kFourCCRows[] =
			{
				{ FourCC('D', 'X', 'T', '1'), CImage::Format_BC1, 0 },
				{ FourCC('D', 'X', 'T', '2'), CImage::Format_BC2, 0 },
				{ FourCC('D', 'X', 'T', '3'), CImage::Format_BC2, 0 },
				{ FourCC('D', 'X', 'T', '4'), CImage::Format_BC3, 0 },
				{ FourCC('D', 'X', 'T', '5'), CImage::Format_BC3, 0 },
				{ FourCC('A', 'T', 'I', '1'), CImage::Format_Lum8, 80 },
				{ FourCC('B', 'C', '4', 'U'), CImage::Format_Lum8, 80 },
				{ FourCC('B', 'C', '4', 'S'), CImage::Format_Lum8, 81 },
				{ FourCC('A', 'T', 'I', '2'), CImage::Format_BC5_UNorm, 0 },
				{ FourCC('B', 'C', '5', 'U'), CImage::Format_BC5_UNorm, 0 },
				{ FourCC('B', 'C', '5', 'S'), CImage::Format_BC5_SNorm, 0 },
				{ FourCC('E', 'T', 'C', '1'), CImage::Format_ETC1, 0 },
				{ FourCC('E', 'T', 'C', '2'), CImage::Format_ETC2_RGB, 0 },
				{ FourCC('E', 'T', 'C', 'A'), CImage::Format_ETC2_RGBA, 0 },
				{ FourCC('E', 'T', 'C', 'P'), CImage::Format_ETC2_RGB_Alpha1, 0 },
				{ 111, CImage::Format_Fp16Lum, 0 },
				{ 112, CImage::Format_Fp16LumAlpha, 0 },
				{ 113, CImage::Format_Fp16RGBA, 0 },
				{ 114, CImage::Format_Fp32Lum, 0 },
				{ 115, CImage::Format_Fp32LumAlpha, 0 },
				{ 116, CImage::Format_Fp32RGBA, 0 },
				{ 117, CImage::Format_LumAlpha8, 0 },
			};

			// False only when the DX10 header cannot be read.
			bool	FromFourCC(CStreamReadOnly &stream, SFileLayout &out, CMessageStream &messages)
			{
				const u32	fourCC = out.m_Header.m_FourCC;
				if (fourCC == FourCC('D', 'X', '1', '0'))
				{
					// The DX10 header directly follows the 128 bytes already read. Reading it here
					// leaves the stream at the first texel of the first level, where it also
					// stands for files without this header.
					u8	raw[kHeaderDX10Size];
					if (stream.Read(raw, kHeaderDX10Size) != kHeaderDX10Size)
					{
						messages.Error("DDS loader: Corrupt file: Failed reading DX10 header from file-stream");
						return false;
					}
					out.m_DX10.Decode(raw);
					// The result is not needed: on failure the error is already in the messages
					// and the format is still Invalid. Returning true only says that the headers
					// were read.
					FromDXGI(out.m_DX10.m_DXGIFormat, out, messages);
					return true;
				}
				for (const SFourCCRow &row : kFourCCRows)
				{
					if (row.m_FourCC == fourCC)
					{
						out.m_Format = row.m_Format;
						out.m_ConversionCode = row.m_ConversionCode;
						return true;
					}
				}
				messages.Error("DDS loader: Unsupported FourCC dds format: 0x%08X\n%s", fourCC, ImageCodec::kSupportLine);
				return true;
			}

			// Luminance files keep their value in the red mask. Bit count and all four masks must
			// match exactly: 16 bits with red 0xFF and alpha 0xFF00 is LumAlpha8, while 16 bits
			// with red 0xFFFF is a single wide channel and is refused. A refusal leaves the format
			// Invalid.
			void	FromLuminance(SFileLayout &out, CMessageStream &messages)
			{
				const SDDSHeader	&h = out.m_Header;
				if (h.m_RGBBitCount == 8 && h.m_RBitMask == 0xFF && h.m_GBitMask == 0 && h.m_BBitMask == 0 && h.m_ABitMask == 0)
					out.m_Format = CImage::Format_Lum8;
				else if (h.m_RGBBitCount == 16 && h.m_RBitMask == 0xFF && h.m_ABitMask == 0xFF00 && h.m_GBitMask == 0 && h.m_BBitMask == 0)
					out.m_Format = CImage::Format_LumAlpha8;
				else if (h.m_RGBBitCount == 16 && h.m_RBitMask == 0xFFFF && h.m_GBitMask == 0 && h.m_BBitMask == 0 && h.m_ABitMask == 0)
					messages.Error("DDS loader: 16-bit luminance format not supported\n%s", ImageCodec::kSupportLine);
				else
					messages.Error("DDS loader: Suspicious dds file. 8-bit luminance image has strange masks: %X %X %X %X\n%s", h.m_RBitMask, h.m_GBitMask, h.m_BBitMask, h.m_ABitMask, ImageCodec::kSupportLine);
			}

			bool	MasksAre(const SDDSHeader &h, u32 r, u32 g, u32 b, u32 a) { return h.m_RBitMask == r && h.m_GBitMask == g && h.m_BBitMask == b && h.m_ABitMask == a; }

			// The masks of a legacy RGB header no layout matches, then its words:
			// header flags, caps, caps2, pixel-format flags and bit count. An info
			// line and an error, or two warnings when the file still loads.
			void	ReportMasks(const SDDSHeader &h, bool loads, CMessageStream &messages)
			{
				const u32	bits = h.m_RGBBitCount;
				const char	*kind = bits == 32 ? "32-bit " : bits == 16 ? "16-bit " : "";
				// Masks of a 16-bit texel fit four hex digits; every other bit count is printed
				// with eight, under the 32-bit wording.
				const CString	masks = bits == 16 ?
					CString::Format("DDS loader: 16-bit RGBA dds bitmasks: 0x%04X, 0x%04X, 0x%04X, 0x%04X", h.m_RBitMask, h.m_GBitMask, h.m_BBitMask, h.m_ABitMask) :
					CString::Format("DDS loader: 32-bit RGBA dds bitmasks: 0x%08X, 0x%08X, 0x%08X, 0x%08X", h.m_RBitMask, h.m_GBitMask, h.m_BBitMask, h.m_ABitMask);
				const CString	layout = CString::Format("DDS loader: Unknown %sRGB dds format: 0x%08X, 0x%08X, 0x%08X, 0x%08X, bitcount = %d\n%s", kind, h.m_Flags, h.m_Caps, h.m_Caps2, h.m_PixelFormatFlags, s32(bits), ImageCodec::kSupportLine);
				// Only the second message carries the error level, so a refused file reports one
				// error with the masks as information before it.
				messages.PushMessage(loads ? CMessageStream::Level_Warning : CMessageStream::Level_Info, masks);
				messages.PushMessage(loads ? CMessageStream::Level_Warning : CMessageStream::Level_Error, layout);
			}

			// Chooses by bit count first, then by masks. Each branch that calls ReportMasks with
			// false leaves the format Invalid, which is how the caller learns of the refusal.
			void	FromMasks(SFileLayout &out, CMessageStream &messages)
			{
				const SDDSHeader	&h = out.m_Header;
				const u32			bits = h.m_RGBBitCount;
				if (bits == 32)
				{
					// Texels are little-endian, so the mask 0xFF is the first byte in the file.
					// Blue there means the bytes already run B, G, R, A.
					const bool	bgr = h.m_RBitMask == 0xFF0000 && h.m_GBitMask == 0xFF00 && h.m_BBitMask == 0xFF;
					const bool	rgb = h.m_RBitMask == 0xFF && h.m_GBitMask == 0xFF00 && h.m_BBitMask == 0xFF0000;
					if (bgr || rgb)
					{
						out.m_Format = CImage::Format_BGRA8;
						// With red in the first byte the layout is the same except for bytes 0 and
						// 2, so a swap is enough and no conversion code is needed.
						out.m_SwapRedBlue = rgb;
						// The colour channels are known: the fourth byte loads as
						// alpha, whatever its mask says, with a warning.
						if (h.m_ABitMask != 0 && h.m_ABitMask != 0xFF000000u)
							ReportMasks(h, true, messages);
						return;
					}
					ReportMasks(h, false, messages);
				}
				else if (bits == 24)
					out.m_Format = CImage::Format_BGR8;
				else if (bits != 16)
					ReportMasks(h, false, messages);
				else if (MasksAre(h, 0xF00, 0xF0, 0xF, 0xF000))
					out.m_Format = CImage::Format_BGRA4;
				else if (MasksAre(h, 0xF800, 0x7E0, 0x1F, 0))
				{
					// The 5-6-5 texels have no alpha, so three bytes hold them. The code is the
					// one the DXGI table gives for the same layout.
					out.m_Format = CImage::Format_BGR8;
					out.m_ConversionCode = 85;
				}
				else if (MasksAre(h, 0x7C00, 0x3E0, 0x1F, 0x8000))
				{
					// The top bit of each 5-5-5-1 texel is alpha, so this layout widens to four
					// bytes where 5-6-5 needs three.
					out.m_Format = CImage::Format_BGRA8;
					out.m_ConversionCode = 86;
				}
				else if (MasksAre(h, 0xFF, 0xFF00, 0, 0) || MasksAre(h, 0xFF, 0, 0, 0xFF00))
					out.m_Format = CImage::Format_LumAlpha8;
				else
					ReportMasks(h, false, messages);
			}
		}

		void	SDDSHeader::Decode(const u8 raw[kHeaderSize]) { DecodeWords<kHeaderWords>(raw, *this); }
		void	SDDSHeader::Encode(u8 raw[kHeaderSize]) const { EncodeWords<kHeaderWords>(*this, raw); }
		void	SDDSHeaderDX10::Decode(const u8 raw[kHeaderDX10Size]) { DecodeWords<kDX10Words>(raw, *this); }
		void	SDDSHeaderDX10::Encode(u8 raw[kHeaderDX10Size]) const { EncodeWords<kDX10Words>(*this, raw); }

		CUint3	SFileLayout::LevelSize(u32 level) const
		{
			const u32	depth = m_Header.m_Depth != 0 ? m_Header.m_Depth : 1;
			// Shifting a 32-bit value by 32 or more is undefined in C++. Capping at 31 changes no
			// size, since by then the quotient is 0 or 1 and either one gives 1.
			const u32	shift = level < 31 ? level : 31;
			// Halving rounds down and stops at 1. A 256 x 64 surface is 2 x 1 at level 7: 256 >> 7
			// is 2, and 64 >> 7 is 0, raised to 1.
			const auto	halve = [shift](u32 v) { const u32 h = v >> shift; return h != 0 ? h : 1u; };
			// A zero width or height stays zero: such a level holds nothing.
			return CUint3(m_Header.m_Width != 0 ? halve(m_Header.m_Width) : 0, m_Header.m_Height != 0 ? halve(m_Header.m_Height) : 0, halve(depth));
		}

		bool	_ReadHeader(CStreamReadOnly &stream, SFileLayout &out, CMessageStream &messages)
		{
			// The functions below set only what they recognise, so a layout used before must not
			// keep its old format, swap flag or conversion code. The reset also supplies the
			// Invalid format that stands for no match.
			out = SFileLayout();
			u8	raw[kHeaderSize];
			if (stream.Read(raw, kHeaderSize) != kHeaderSize)
			{
				messages.Error("DDS loader: Failed reading file header from file-stream");
				return false;
			}
			out.m_Header.Decode(raw);
			const SDDSHeader	&h = out.m_Header;
			// The FourCC helper puts the first character in the lowest byte, as the decoded word
			// has it: "DDS " compares as 0x20534444.
			if (h.m_Magic != FourCC('D', 'D', 'S', ' ') && h.m_Magic != FourCC('Q', 'W', 'T', ' '))
			{
				messages.Error("DDS loader: Errorneous file tag, should be 'DDS ' got: '%c%c%c%c'", raw[0], raw[1], raw[2], raw[3]);
				return false;
			}
			if ((h.m_Caps2 & Caps2_CubeMap) != 0)
			{
				out.m_ImageFlags = CImage::Flag_CubeMap;
				out.m_FaceCount = 6;
			}
			// This flag is added to the others, so a header with both bits is marked as a cube map
			// and a volume. A volume bit with depth 0 or 1 sets nothing.
			if ((h.m_Caps2 & Caps2_Volume) != 0 && h.m_Depth >= 2)
				out.m_ImageFlags |= CImage::Flag_Volume;
			// The FourCC flag wins over the luminance and RGB flags when several are set. It is
			// also the only path that reads more of the stream, and so the only one past the magic
			// check that can return false.
			if ((h.m_PixelFormatFlags & PixelFormat_FourCC) != 0)
				return FromFourCC(stream, out, messages);
			// Luminance has to be tested before the masks: its headers have a bit count too, so
			// the next branch would take them, and FromMasks refuses 8-bit texels. That branch
			// also accepts headers with no RGB flag as long as they state a bit count.
			if ((h.m_PixelFormatFlags & PixelFormat_Luminance) != 0)
				FromLuminance(out, messages);
			else if ((h.m_PixelFormatFlags & PixelFormat_RGB) != 0 || h.m_RGBBitCount != 0)
				FromMasks(out, messages);
			else
				messages.Error("DDS loader: Unknown dds format: 0x%08X, bitcount = %d\n%s", h.m_PixelFormatFlags, 0, ImageCodec::kSupportLine);
			// True does not mean the file can be loaded. Callers must still check the format for
			// Invalid before they use the layout.
			return true;
		}
	}
}
