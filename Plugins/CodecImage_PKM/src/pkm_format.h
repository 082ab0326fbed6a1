// The PKM format codes: their names, the ETC formats they hold and their
// block sizes; big-endian fields.
#pragma once

#include "pkm_codec.h"

namespace Flarewisp
{
	namespace PKM
	{
		struct SCode
		{
			const char	*m_Name;
			u32			m_Format;		// Invalid: not read or written
			u32			m_BlockBytes;
		};

		constexpr u32	kCodeCount = 9;
		extern const SCode	kCodes[kCodeCount];

		// The code that holds an ETC format; kCodeCount for none.
		u32		CodeOf(u32 format);

		inline u32	LoadU16BE(const u8 *p) { return (u32(p[0]) << 8) | p[1]; }
		inline void	StoreU16BE(u8 *p, u32 v) { p[0] = u8(v >> 8); p[1] = u8(v); }
		inline u32	RoundUp4(u32 v) { return (v + 3) & ~3u; }
	}
}
