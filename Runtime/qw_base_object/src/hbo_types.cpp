/*
 * Gives a subtype's value size in bytes, 0 for unhandled subtypes.
 */
#include "hbo_types.h"

namespace Flarewisp
{
	namespace HBO
	{
		u32		ValueWidth(u32 subType)
		{
			return VisitGenericType<u32>(subType, 0u, [](auto *tag) { return u32(sizeof(*tag)); });
		}
	}
}
