// Small helpers the node library's classes share: the little-endian words
// and strings of the content-hash shares, and the value-type enumeration of
// spatial payload elements.
#pragma once

#include "ps_nodegraph_types.h"

#include "hbo_field_properties.h"
#include "kr_checksum.h"
#include "kr_string.h"

#include <string.h>

namespace Flarewisp
{
	namespace Nodegraph
	{
		inline void	HashWord(CMD5 &md5, u32 w)
		{
			const u8	bytes[4] = { u8(w), u8(w >> 8), u8(w >> 16), u8(w >> 24) };
			md5.Update(bytes, 4);
		}
		inline void	HashFloat(CMD5 &md5, float f)
		{
			u32	bits;
			memcpy(&bits, &f, 4);
			HashWord(md5, bits);
		}
		// The bytes of a string, without terminator; nothing when empty.
		inline void	HashString(CMD5 &md5, const CString &text)
		{
			if (!text.Empty())
				md5.Update(reinterpret_cast<const u8*>(text.Data()), text.Length());
		}

		// "float" to "float4", "int" to "int4", "orientation" (after "auto"
		// when `withAuto`), with `defaultValue` as the default.
		HBO::TFieldDesc<EDataType>	PayloadTypeFieldDesc(EDataType defaultValue, bool withAuto);
	}
}
