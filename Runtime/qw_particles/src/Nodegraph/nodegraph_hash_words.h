// The byte order of the node classes' content-hash shares: settings as
// little-endian 32-bit words, strings as their bytes without terminator.
// Words are staged and fed to the MD5 context in blocks (the digest is the
// same as word by word).
#pragma once

#include "kr_checksum.h"
#include "kr_string.h"

#include <initializer_list>
#include <string.h>

namespace Flarewisp
{
	namespace Nodegraph
	{
		inline void	HashWords(CMD5 &md5, const u32 *words, u32 count)
		{
			u8	bytes[64];
			for (u32 done = 0; done < count; )
			{
				const u32	n = count - done < 16 ? count - done : 16;
				for (u32 i = 0; i < n; ++i)
				{
					const u32	w = words[done + i];
					bytes[i * 4 + 0] = u8(w);
					bytes[i * 4 + 1] = u8(w >> 8);
					bytes[i * 4 + 2] = u8(w >> 16);
					bytes[i * 4 + 3] = u8(w >> 24);
				}
				md5.Update(bytes, n * 4);
				done += n;
			}
		}

		inline void	HashWords(CMD5 &md5, std::initializer_list<u32> words) { HashWords(md5, words.begin(), u32(words.size())); }
		inline void	HashWord(CMD5 &md5, u32 w) { HashWords(md5, &w, 1); }

		inline void	HashFloat(CMD5 &md5, float f)
		{
			u32	bits;
			memcpy(&bits, &f, 4);
			HashWord(md5, bits);
		}

		// By length: a string may begin with a NUL byte.
		inline void	HashString(CMD5 &md5, const CString &text)
		{
			if (text.Length() != 0)
				md5.Update(reinterpret_cast<const u8*>(text.Data()), text.Length());
		}
	}
}
