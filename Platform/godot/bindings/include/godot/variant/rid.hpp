// RID: a handle of a server's resource; the default one is not valid.
#pragma once

#include "godot/variant/builtin_common.hpp"

namespace godot
{
	class RID
	{
		GODOT_BUILTIN_CLASS(RID)

	public:
		bool		is_valid() const;
		int64_t		get_id() const;
		bool		operator==(const RID &p_other) const;
		bool		operator!=(const RID &p_other) const { return !(*this == p_other); }
		bool		operator<(const RID &p_other) const;
	};
}
