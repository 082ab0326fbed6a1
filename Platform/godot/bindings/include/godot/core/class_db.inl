// ClassDB's templates: registration, the instance callbacks and virtual
// forwarding (see class_db.hpp).
#pragma once

#include "godot/core/error_macros.hpp"

namespace godot
{
	template <class T>
	void	ClassDB::register_class()
	{
		using Parent = typename T::parent_type;
		internal::ClassRecord	*record = memnew(internal::ClassRecord);
		record->binding_callbacks = &internal::extension_binding_callbacks;
		record->name = T::get_class_static();
		record->parent_name = Parent::get_class_static();
		if constexpr (Parent::_gde_is_extension)
		{
			record->parent = Parent::_gde_record_slot();
			if (!record->parent)
			{
				memdelete(record);
				ERR_FAIL_MSG(String("Class '") + String(T::get_class_static()) + "' is registered before its parent '"
						+ String(Parent::get_class_static()) + "'.");
			}
		}
		record->slot = &T::_gde_record_slot();

		GDExtensionClassCreationInfo4	info = {};
		info.is_virtual = false;
		info.is_abstract = false;
		info.is_exposed = true;
		info.is_runtime = false;
		info.icon_path = nullptr;
		info.set_func = &set_property;
		info.get_func = &get_property;
		// Only a class right above an engine class lists properties (none of its own).
		if constexpr (!Parent::_gde_is_extension)
		{
			info.get_property_list_func = &get_property_list;
			info.free_property_list_func = &free_property_list;
		}
		info.property_can_revert_func = &property_can_revert;
		info.property_get_revert_func = &property_get_revert;
		info.validate_property_func = &validate_property;
		info.notification_func = &notification<T>;
		info.to_string_func = &to_string<T>;
		info.create_instance_func = &create_instance<T>;
		info.free_instance_func = &free_instance<T>;
		info.recreate_instance_func = &recreate_instance<T>;
		info.get_virtual_func = &get_virtual;
		info.class_userdata = &record->name;
		register_record(record, info);
		initialize_class<T>();
	}

	template <class T>
	void	ClassDB::initialize_class()
	{
		internal::ClassRecord	*record = T::_gde_record_slot();
		if (!record || record->initialized)
			return;
		using Parent = typename T::parent_type;
		if constexpr (Parent::_gde_is_extension)
			initialize_class<Parent>();
		internal::ClassRecord	*previous = current_record();
		current_record() = record;
		if (&T::_bind_methods != &Parent::_bind_methods)
			T::_bind_methods();
		T::template _register_virtuals<T>();
		current_record() = previous;
		record->initialized = true;
	}

	template <class T, auto M>
	void	ClassDB::bind_virtual_method(const char *p_name, uint32_t p_hash)
	{
		add_virtual(p_name, p_hash, &forward_virtual<T, M>);
	}

	template <class T, auto M>
	void	ClassDB::forward_virtual(GDExtensionClassInstancePtr p_instance, const GDExtensionConstTypePtr *p_arguments, GDExtensionTypePtr r_return)
	{
		using Traits = internal::MethodTraits<decltype(M)>;
		using R = typename Traits::Return;
		using Args = typename Traits::Args;
		T	*self = static_cast<T *>(static_cast<Wrapped *>(p_instance));
		[&]<size_t... I>(std::index_sequence<I...>) {
			if constexpr (std::is_void_v<R>)
				(self->*M)(PtrToArg<std::tuple_element_t<I, Args>>::convert(p_arguments[I])...);
			else
			{
				R	result = (self->*M)(PtrToArg<std::tuple_element_t<I, Args>>::convert(p_arguments[I])...);
				if (r_return)
					PtrArgOf<R>::encode(result, r_return);
			}
		}(std::make_index_sequence<std::tuple_size_v<Args>>());
	}

	template <class T>
	GDExtensionObjectPtr	ClassDB::create_instance(void *p_class, GDExtensionBool p_notify_postinitialize)
	{
		internal::pre_initialize<T>();
		T	*object = new (internal::AllocTag{}) T();
		if (p_notify_postinitialize)
			internal::post_initialize(object);
		return object->_get_owner();
	}

	template <class T>
	GDExtensionClassInstancePtr	ClassDB::recreate_instance(void *p_class, GDExtensionObjectPtr p_object)
	{
		internal::Construction	c;
		c.record = T::_gde_record_slot();
		c.extension_name = T::_gde_class_name();
		c.callbacks = &internal::extension_binding_callbacks;
		c.owner = p_object;
		internal::set_construction(c);
		T	*object = new (internal::AllocTag{}) T();
		internal::post_initialize(object);
		return static_cast<Wrapped *>(object);
	}

	template <class T>
	void	ClassDB::free_instance(void *p_class, GDExtensionClassInstancePtr p_instance)
	{
		Wrapped	*object = static_cast<Wrapped *>(p_instance);
		object->~Wrapped();
		Memory::free_static(object);
	}

	template <class T>
	void	ClassDB::notify_chain(T *p_self, int32_t p_what, bool p_reversed)
	{
		using Parent = typename T::parent_type;
		constexpr bool	kOwn = !std::is_same_v<decltype(&T::_notification), decltype(&Parent::_notification)>;
		if (p_reversed)
		{
			if constexpr (kOwn)
				p_self->T::_notification(p_what);
			if constexpr (Parent::_gde_is_extension)
				notify_chain<Parent>(p_self, p_what, p_reversed);
		}
		else
		{
			if constexpr (Parent::_gde_is_extension)
				notify_chain<Parent>(p_self, p_what, p_reversed);
			if constexpr (kOwn)
				p_self->T::_notification(p_what);
		}
	}

	template <class T>
	void	ClassDB::notification(GDExtensionClassInstancePtr p_instance, int32_t p_what, GDExtensionBool p_reversed)
	{
		notify_chain<T>(static_cast<T *>(static_cast<Wrapped *>(p_instance)), p_what, p_reversed != 0);
	}

	template <class T>
	void	ClassDB::to_string(GDExtensionClassInstancePtr p_instance, GDExtensionBool *r_is_valid, GDExtensionStringPtr r_out)
	{
		if constexpr (requires(const T &t) { { t._to_string() } -> std::convertible_to<String>; })
		{
			*static_cast<String *>(r_out) = static_cast<const T *>(static_cast<Wrapped *>(p_instance))->_to_string();
			*r_is_valid = true;
		}
		else
			*r_is_valid = false;
	}
}
