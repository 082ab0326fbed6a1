// Callable, and the custom callables of member functions (callable_mp).
#include "godot/variant/callable.hpp"

#include "godot/classes/object.hpp"
#include "godot/core/engine_call.hpp"
#include "godot/templates/hashfuncs.hpp"
#include "godot/variant/callable_method_pointer.hpp"

namespace godot
{
	using internal::builtin_call;

	// Wraps the engine's Callable and lets C++ functions act as one. The Callable methods pass
	// their opaque storage to the engine's built-in calls. For C++ functions,
	// create_callable_method_pointer packs a CallableMethodPointerBase and a set of static
	// functions into an info record, and create_custom turns that into a Callable. The engine
	// later calls those functions with the pointer as userdata to call, check, hash, compare and
	// free it.
	GODOT_BUILTIN_CLASS_IMPL(Callable)

	Callable::Callable(const Object *p_object, const StringName &p_method)
	{
		// A null object is allowed and gives a null owner. The constructor receives the address of
		// this local, since arguments are passed by pointer.
		const GDExtensionObjectPtr	owner = p_object ? p_object->_get_owner() : nullptr;
		internal::construct<api::Callable::ctor_from_object_method>(m_Opaque, { &owner, p_method._native_ptr() });
	}

	Callable	Callable::create_custom(GDExtensionCallableCustomInfo2 &p_info)
	{
		// Left unconstructed because the engine writes a whole new Callable into the storage; a
		// value built here first would be overwritten without being destroyed.
		Callable	result(internal::kUninitialized);
		internal::gdextension.callable_custom_create2(result.m_Opaque, &p_info);
		return result;
	}

	Variant	Callable::callv(const Variant **p_arguments, int p_count) const
	{
		return internal::builtin_call_vararg<api::Callable::call, Variant>(m_Opaque, p_arguments, p_count);
	}

	void	Callable::call_deferredv(const Variant **p_arguments, int p_count) const
	{
		internal::builtin_call_vararg<api::Callable::call_deferred>(m_Opaque, p_arguments, p_count);
	}

	Callable	Callable::bindv(const Variant **p_arguments, int p_count) const
	{
		return internal::builtin_call_vararg<api::Callable::bind, Callable>(m_Opaque, p_arguments, p_count);
	}

	bool		Callable::is_valid() const { return builtin_call<api::Callable::is_valid, bool>(m_Opaque); }
	bool		Callable::is_null() const { return builtin_call<api::Callable::is_null, bool>(m_Opaque); }
	uint64_t	Callable::get_object_id() const { return static_cast<uint64_t>(builtin_call<api::Callable::get_object_id, int64_t>(m_Opaque)); }
	// Goes through the id rather than a stored pointer, so an object that has since been freed
	// gives null.
	Object		*Callable::get_object() const { return ObjectDB::get_instance(get_object_id()); }
	StringName	Callable::get_method() const { return builtin_call<api::Callable::get_method, StringName>(m_Opaque); }

	void	*Callable::get_custom_userdata() const
	{
		// The token shows the engine that the callable was made by this library; for another's
		// callable the result is null, so its userdata is never mistaken for ours.
		return internal::gdextension.callable_custom_get_userdata(m_Opaque, internal::token);
	}

	bool	Callable::operator==(const Callable &p_other) const
	{
		return internal::compare<GDEXTENSION_VARIANT_OP_EQUAL, GDEXTENSION_VARIANT_TYPE_CALLABLE, GDEXTENSION_VARIANT_TYPE_CALLABLE>(m_Opaque, p_other.m_Opaque);
	}

	namespace internal
	{
		namespace
		{
			CallableMethodPointerBase	*pointer_of(void *p_userdata)
			{
				return static_cast<CallableMethodPointerBase *>(p_userdata);
			}

			void	call_pointer(void *p_userdata, const GDExtensionConstVariantPtr *p_arguments, GDExtensionInt p_count,
						GDExtensionVariantPtr r_return, GDExtensionCallError *r_error)
			{
				*r_error = { GDEXTENSION_CALL_OK, 0, 0 };
				// The error was set to OK beforehand, so the target has to write it only on
				// failure.
				pointer_of(p_userdata)->call(reinterpret_cast<const Variant **>(const_cast<GDExtensionConstVariantPtr *>(p_arguments)),
						static_cast<int>(p_count), *static_cast<Variant *>(r_return), *r_error);
			}

			// A free function's (callable_static) lives with the library; a
			// member function's needs its object, so one made for no object
			// is never valid.
			GDExtensionBool	pointer_is_valid(void *p_userdata)
			{
				const CallableMethodPointerBase	*p = pointer_of(p_userdata);
				return p->is_static || ObjectDB::get_instance(p->object_id) != nullptr;
			}

			void	free_pointer(void *p_userdata)
			{
				// The engine calls this when the last copy of the callable goes, so the pointer
				// object must have come from memnew and must not be freed elsewhere.
				memdelete(pointer_of(p_userdata));
			}

			uint32_t	hash_pointer(void *p_userdata)
			{
				const CallableMethodPointerBase	*p = pointer_of(p_userdata);
				// Starts from the object id and then mixes in each element of the method pointer,
				// with the multiplication wrapping at 32 bits. Everything hashed is also compared
				// in equal_pointers, so equal callables always hash alike; is_static is only
				// compared, which at worst gives two unequal ones the same hash.
				uint32_t						h = hash_murmur3_one_64(p->object_id);
				for (size_t i = 0; i < p->method_size; ++i)
					h = (h ^ p->method[i]) * 0x01000193u;
				return h;
			}

			GDExtensionBool	equal_pointers(void *p_a, void *p_b)
			{
				const CallableMethodPointerBase	*a = pointer_of(p_a);
				const CallableMethodPointerBase	*b = pointer_of(p_b);
				// The sizes are compared before memcmp, which therefore never reads past the
				// shorter of the two method pointers.
				return a->object_id == b->object_id && a->is_static == b->is_static && a->method_size == b->method_size
					&& std::memcmp(a->method, b->method, a->method_size) == 0;
			}
		}

		// Ownership of p_pointer passes to the resulting callable, which releases it through
		// free_pointer.
		Callable	create_callable_method_pointer(CallableMethodPointerBase *p_pointer)
		{
			// Zeroed first, so that the optional functions not set below stay null.
			GDExtensionCallableCustomInfo2	info = {};
			info.callable_userdata = p_pointer;
			info.token = token;
			info.object_id = p_pointer->object_id;
			info.call_func = &call_pointer;
			info.is_valid_func = &pointer_is_valid;
			info.free_func = &free_pointer;
			info.hash_func = &hash_pointer;
			info.equal_func = &equal_pointers;
			return Callable::create_custom(info);
		}
	}
}
