// What the TGA loader, writer and estimates share: the save classes and the
// run-length encoder.
#pragma once

#include "tga_codec.h"

namespace Flarewisp
{
	namespace TGA
	{
		// How an image format is written.
		struct SSaveClass
		{
			u32		m_Format = CImage::Format_Invalid;		// BGRA8, BGR8 or Lum8
			u32		m_Depth = 0;							// bits per pixel
			u32		m_AlphaBits = 0;						// of the descriptor
		};
		// False for a format in no class.
		bool	SaveClassOf(u32 format, SSaveClass &out);

		// The run-length encoding of `height` rows of `width` pixels of
		// `pixelBytes` (1, 3 or 4), row by row: its length, and its bytes in `out`
		// when that is not null (at most `capacity` of them: a longer encoding
		// gives 0).
		u64		RunLengthEncode(const u8 *pixels, u32 width, u32 height, u32 pixelBytes, u8 *out, u64 capacity);
		// A buffer that always holds the encoding.
		u64		RunLengthCapacity(u32 width, u32 height, u32 pixelBytes);
	}
}
