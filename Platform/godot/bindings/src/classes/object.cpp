// Object and RefCounted, through their method binds.
#include "godot/classes/object.hpp"

#include "godot/classes/ref_counted.hpp"

namespace godot
{
	String	Object::get_class() const { return internal::call<api::Object::get_class, String>(_owner); }
	bool	Object::is_class(const String &p_class) const { return internal::call<api::Object::is_class, bool>(_owner, p_class); }
	// Goes through the extension interface and not a method bind. The id can be kept after the
	// object may have died and given to ObjectDB::get_instance later.
	uint64_t	Object::get_instance_id() const { return internal::gdextension.object_get_instance_id(_owner); }
	void	Object::set(const StringName &p_property, const Variant &p_value) { internal::call<api::Object::set>(_owner, p_property, p_value); }
	Variant	Object::get(const StringName &p_property) const { return internal::call<api::Object::get, Variant>(_owner, p_property); }
	bool	Object::has_method(const StringName &p_method) const { return internal::call<api::Object::has_method, bool>(_owner, p_method); }
	bool	Object::has_signal(const StringName &p_signal) const { return internal::call<api::Object::has_signal, bool>(_owner, p_signal); }
	void	Object::disconnect(const StringName &p_signal, const Callable &p_callable) { internal::call<api::Object::disconnect>(_owner, p_signal, p_callable); }
	void	Object::notify_property_list_changed() { internal::call<api::Object::notify_property_list_changed>(_owner); }
	// With p_reversed the notification runs from the most derived class up to Object, the order
	// suited to teardown.
	void	Object::notification(int p_what, bool p_reversed) { internal::call<api::Object::notification>(_owner, p_what, p_reversed); }
	String	Object::to_string() { return internal::call<api::Object::to_string, String>(_owner); }

	// The bind's result is taken as the 64-bit integer it is sent as and narrowed to Error here.
	Error	Object::connect(const StringName &p_signal, const Callable &p_callable, uint32_t p_flags)
	{
		return static_cast<Error>(internal::call<api::Object::connect, int64_t>(_owner, p_signal, p_callable, p_flags));
	}

	bool	Object::is_connected(const StringName &p_signal, const Callable &p_callable) const
	{
		return internal::call<api::Object::is_connected, bool>(_owner, p_signal, p_callable);
	}

	// Two steps: the engine turns the id into its own object pointer, then the binding lookup
	// turns that into the wrapper. Ids are not reused in practice, so a stale one finds no object,
	// where a stored pointer would dangle.
	Object	*ObjectDB::get_instance(uint64_t p_id)
	{
		return static_cast<Object *>(internal::get_object_instance_binding(internal::gdextension.object_get_instance_from_id(p_id)));
	}

	// The same engine-pointer-to-wrapper lookup, starting from a singleton's registered name.
	Object	*internal::get_singleton(const char *p_name)
	{
		// Owns the engine-side name and has to live until the lookup below has used its pointer.
		const TempName	name(p_name);
		return static_cast<Object *>(get_object_instance_binding(gdextension.global_get_singleton(name.ptr())));
	}

	bool	RefCounted::init_ref() { return internal::call<api::RefCounted::init_ref, bool>(_owner); }
	bool	RefCounted::reference() { return internal::call<api::RefCounted::reference, bool>(_owner); }
	// True means the count has reached zero and the caller must now destroy the object; ignoring
	// it leaks.
	bool	RefCounted::unreference() { return internal::call<api::RefCounted::unreference, bool>(_owner); }
	int64_t	RefCounted::get_reference_count() const { return internal::call<api::RefCounted::get_reference_count, int64_t>(_owner); }
}
