// The host's PNG frames: 8-bit RGBA images written through libpng.
#pragma once

#include "kr_types.h"

#include <cstdio>

namespace QwHost
{
	using namespace Flarewisp;

	// Four bytes per pixel (R, G, B, A), rows of width * 4 bytes, the top first.
	struct SImageRGBA8
	{
		u32			m_Width = 0;
		u32			m_Height = 0;
		const u8	*m_Pixels = nullptr;
	};

	// Writes `image` to `path` as a non-interlaced 8-bit RGBA PNG. The bytes go
	// to a new file beside `path` that replaces it only once complete, so a
	// failure leaves neither a partial image nor a changed `path`: the new file
	// is removed and the reason ("qw_host: error: <path>: <what failed>")
	// printed on `errors`; so is the new file when a signal ends the run
	// before it is in place (host_signals.h).
	bool	WritePng(const char *path, const SImageRGBA8 &image, FILE *errors);
}
