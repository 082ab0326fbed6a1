// The value-type enumeration of spatial payload elements, with the hash
// helpers the spatial nodes use.
#pragma once

#include "nodegraph_hash_words.h"
#include "ps_nodegraph_types.h"

#include "hbo_field_properties.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		// "float" to "float4", "int" to "int4", "orientation" (after "auto"
		// when `withAuto`), with `defaultValue` as the default.
		HBO::TFieldDesc<EDataType>	PayloadTypeFieldDesc(EDataType defaultValue, bool withAuto);
	}
}
