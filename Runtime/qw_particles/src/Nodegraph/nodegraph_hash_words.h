// The hash shares of node classes: settings as little-endian 32-bit words,
// staged and fed to the node's MD5 context together (the digest is the same
// as word by word).
#pragma once

#include "kr_checksum.h"

#include <initializer_list>

namespace Flarewisp
{
	namespace Nodegraph
	{
		inline void	HashWords(CMD5 &md5, std::initializer_list<u32> words)
		{
			u8	bytes[32];
			u32	n = 0;
			for (u32 w : words)
			{
				if (n == sizeof(bytes))
				{
					md5.Update(bytes, n);
					n = 0;
				}
				bytes[n++] = u8(w);
				bytes[n++] = u8(w >> 8);
				bytes[n++] = u8(w >> 16);
				bytes[n++] = u8(w >> 24);
			}
			if (n != 0)
				md5.Update(bytes, n);
		}
	}
}
