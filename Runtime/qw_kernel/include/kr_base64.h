// Base64 (RFC 4648, standard alphabet, '=' padding, no line breaks).
//
// Encoding goes through a 4096-entry table of character pairs (12 input bits
// per lookup), built by the kernel's Buffer module at start-up and released at
// its shutdown; Encode must only run in between. Decoding needs no table built
// at run time.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	namespace Base64
	{
		// Characters written by Encode for `count` bytes.
		constexpr u32	EncodedLength(u32 count) { return (count + 2) / 3 * 4; }

		// Writes 4 * ceil(count / 3) characters, no terminator.
		void	Encode(char *out, const u8 *data, u32 count);
		// Bytes written; 0 (nothing written) for an empty text or a count that
		// is not a multiple of 4. Only the last group honours '=' padding;
		// characters outside the alphabet are not checked.
		u32		Decode(u8 *out, const char *text, u32 count);

		// Buffer-module hooks. Build returns false when its 8 KiB allocation fails.
		bool	BuildEncodeTable();
		void	ReleaseEncodeTable();
		bool	EncodeTableReady();
	}
}
