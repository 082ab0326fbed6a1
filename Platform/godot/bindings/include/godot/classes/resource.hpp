// Resource: a reference-counted asset with a path, a name and a "changed" signal.
#pragma once

#include "godot/classes/ref.hpp"
#include "godot/classes/ref_counted.hpp"

namespace godot
{
	class Resource : public RefCounted
	{
		GDNATIVE_CLASS(Resource, RefCounted)

	public:
		enum DeepDuplicateMode
		{
			DEEP_DUPLICATE_NONE = 0,
			DEEP_DUPLICATE_INTERNAL = 1,
			DEEP_DUPLICATE_ALL = 2,
		};

		Resource() = default;

		Ref<Resource>	duplicate_deep(DeepDuplicateMode p_deep_subresources_mode = DEEP_DUPLICATE_INTERNAL) const;
		void	set_path(const String &p_path);
		String	get_path() const;
		String	get_name() const;
		RID	get_rid() const;
		void	emit_changed();
	};
}
