// Shared between the CRC-32 files; not a public header.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	namespace CRC32Internal
	{
		// The running value (complemented CRC) after `count` bytes, count >= 64
		// and a multiple of 16. Only on CPUs with PCLMULQDQ and SSE4.1.
		u32		FoldCLMUL(const u8 *p, u64 count, u32 v);
	}
}
