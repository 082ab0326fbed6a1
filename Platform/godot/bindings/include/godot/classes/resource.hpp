// Resource: a reference-counted asset with a path, a name, a "changed"
// signal, and the flag that has every instance of a packed scene given a
// duplicate of its own (resource_local_to_scene).
#pragma once

#include "godot/classes/ref.hpp"
#include "godot/classes/ref_counted.hpp"
#include "godot/core/class_db.hpp"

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
		void	set_local_to_scene(bool p_enable);
		bool	is_local_to_scene() const;

		// Engine virtual methods: bound when a class of the library overrides them.
		// On the duplicate a packed scene's instance was given, once the
		// instance is complete.
		virtual void	_setup_local_to_scene() {}

		template <class T>
		static void	_register_virtuals()
		{
			RefCounted::_register_virtuals<T>();
			BIND_VIRTUAL_METHOD(Resource, _setup_local_to_scene);
		}
	};
}
