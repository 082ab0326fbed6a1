// Inside the HDR codec: the header reader, the RGBE <-> float pixel rules
// and the scanline encoders.
#pragma once

#include "hdr_codec.h"

namespace Flarewisp
{
	namespace HDR
	{
		struct SHeader
		{
			u32		m_Width = 0;
			u32		m_Height = 0;
			bool	m_TopFirst = false;		// the first value was negative: the first scanline is the top row
			bool	m_RightToLeft = false;	// the second value was negative
			bool	m_Rotated = false;		// the resolution line began with X
			bool	m_FormatSeen = false;	// an accepted format value
			bool	m_XYZ = false;
			bool	m_Complete = false;		// the resolution line was read
			float	m_Exposure = 1.0f;		// the scale loaded values get
			u64		m_DataOffset = 0;		// after the resolution line
		};
		// False when the header is refused (the reason in `messages` when it has one).
		bool	ReadHeader(const u8 *data, u64 size, CMessageStream &messages, SHeader &out);

		// Interleaved RGBE pixels, or the four planes of a component-encoded
		// scanline, to Fp16RGBA texels.
		void	PixelsToHalf(const u8 *rgbe, u16 *dst, u32 count, float scale);
		void	PlanesToHalf(const u8 *planes, u32 planeStride, u16 *dst, u32 count, float scale);

		// One pixel ready for encoding: its premultiplied colour and squared
		// alpha (what runs compare) and its RGBE bytes.
		struct SEncodedPixel
		{
			float	m_Key[4];
			u8		m_RGBE[4];
		};
		void	PrepareScanline(const float *rgba, SEncodedPixel *out, u32 count);

		// The bytes one scanline takes in a scheme, written into `out` (room
		// for MaxScanlineBytes). `planes` is scratch of 4 x width bytes.
		u64		EncodeScanline(EScheme scheme, const SEncodedPixel *pixels, u32 width, u8 *planes, u8 *out);
		u64		MaxScanlineBytes(EScheme scheme, u32 width);
	}
}
