// The TIFF codec's libtiff side: the stream client every handle is opened
// over, and the tables of both directions.
#pragma once

#include "tiff_codec.h"

#include <tiffio.h>

namespace Flarewisp
{
	namespace Tiff
	{
		// What a handle's client data points to.
		struct SClient
		{
			CStreamReadOnly	*m_Stream;
			CStream			*m_Writable;	// null while reading
			const char		*m_Path;
			u64				m_WrittenEnd = 0;
		};

		// A handle over the client's stream ("r" or "w"); null when libtiff
		// refuses it. Reading caps every allocation of libtiff at `maxAllocation`.
		::TIFF	*Open(SClient &client, const char *name, const char *mode, u64 maxAllocation);

		// Pixels of `count` elements `step` samples apart: the first and third
		// samples exchanged (4 bits: the low halves of each pixel's two bytes).
		void	SwapSamples(u8 *pixels, u64 pixelCount, u32 bits, u32 step);

		// The save table: what a format is written as.
		struct SLayout
		{
			u32		m_Format;			// converted to before writing
			u32		m_Bits;
			u32		m_SampleFormat;
			bool	m_Swap;
		};
		bool	SaveLayout(u32 format, SLayout &out);
	}
}
