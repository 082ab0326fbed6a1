// Object: the engine's base class, as the library sees it. Every method
// goes through the engine (method binds of the method table).
#pragma once

#include "godot/classes/wrapped.hpp"
#include "godot/core/defs.hpp"
#include "godot/core/engine_call.hpp"
#include "godot/variant/variant.hpp"

namespace godot
{
	class Object : public Wrapped
	{
		GDNATIVE_CLASS(Object, Wrapped)

	public:
		enum
		{
			NOTIFICATION_POSTINITIALIZE = 0,
			NOTIFICATION_PREDELETE = 1,
		};
		enum ConnectFlags
		{
			CONNECT_DEFERRED = 1,
			CONNECT_PERSIST = 2,
			CONNECT_ONE_SHOT = 4,
			CONNECT_REFERENCE_COUNTED = 8,
		};

		Object() = default;

		String		get_class() const;
		// Walks the parents, the library's classes included.
		bool		is_class(const String &p_class) const;
		uint64_t	get_instance_id() const;
		void		set(const StringName &p_property, const Variant &p_value);
		Variant		get(const StringName &p_property) const;
		bool		has_method(const StringName &p_method) const;
		bool		has_signal(const StringName &p_signal) const;
		Error		connect(const StringName &p_signal, const Callable &p_callable, uint32_t p_flags = 0);
		void		disconnect(const StringName &p_signal, const Callable &p_callable);
		bool		is_connected(const StringName &p_signal, const Callable &p_callable) const;
		void		notify_property_list_changed();
		void		notification(int p_what, bool p_reversed = false);
		String		to_string();

		template <class... A>
		Variant	call(const StringName &p_method, const A &...p_arguments)
		{
			return internal::call_vararg<api::Object::call>(_owner, p_method, p_arguments...);
		}
		template <class... A>
		void	call_deferred(const StringName &p_method, const A &...p_arguments)
		{
			internal::call_vararg<api::Object::call_deferred>(_owner, p_method, p_arguments...);
		}
		template <class... A>
		Error	emit_signal(const StringName &p_signal, const A &...p_arguments)
		{
			return static_cast<Error>(static_cast<int64_t>(internal::call_vararg<api::Object::emit_signal>(_owner, p_signal, p_arguments...)));
		}

		// p_object as a T, or null when it is not one. Engine classes are
		// asked of the engine (class tags); the library's own by its records.
		template <class T>
		static T	*cast_to(Object *p_object);
		template <class T>
		static const T	*cast_to(const Object *p_object) { return cast_to<T>(const_cast<Object *>(p_object)); }
	};

	namespace internal
	{
		bool	is_record_of(const ClassRecord *p_record, const ClassRecord *p_ancestor);
	}

	template <class T>
	T	*Object::cast_to(Object *p_object)
	{
		if (!p_object)
			return nullptr;
		if constexpr (T::_gde_is_extension)
		{
			return internal::is_record_of(p_object->_get_record(), T::_gde_record_slot()) ? static_cast<T *>(p_object) : nullptr;
		}
		else
		{
			void	*tag = T::_gde_class_tag();
			if (!tag || !internal::gdextension.object_cast_to(p_object->_get_owner(), tag))
				return nullptr;
			return static_cast<T *>(p_object);
		}
	}

	namespace ObjectDB
	{
		// The object with that instance id, or null when it no longer lives.
		Object	*get_instance(uint64_t p_id);
	}

	namespace internal
	{
		// The engine singleton of that name (global_get_singleton), or null.
		Object	*get_singleton(const char *p_name);

		// What an engine class's get_singleton() returns.
		template <class T>
		T	*singleton(const char *p_name)
		{
			return Object::cast_to<T>(get_singleton(p_name));
		}
	}
}
