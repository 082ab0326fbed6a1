// Object, reference and singleton interface functions.
#include "interface_functions.hpp"
#include "standin/class_db.hpp"
#include "standin/error_log.hpp"
#include "standin/scene.hpp"
#include "standin/threads.hpp"

namespace standin::iface
{
	namespace
	{
		// The ABI passes objects as untyped pointers. This cast checks nothing, so the pointer
		// must be that of the Object base itself; null passes through as null.
		Object	*as_object(const void *p) { return static_cast<Object *>(const_cast<void *>(p)); }
		const StringName	&as_name(const void *p) { return *static_cast<const StringName *>(p); }

		// The engine's node thread guard: a node inside the tree belongs to the
		// main thread, and its own methods (those of Node and the classes
		// below it, but a few plain reads the engine leaves unguarded) refuse
		// other callers. Object's methods, and nodes out of the tree, answer
		// any thread.
		bool	accessible_from_caller(const MethodBind *p_method, Object *p_object)
		{
			// The test looks at the class that declares the method, not at the object's class. A
			// method declared by Object is therefore let through even when it is called on a node
			// inside the tree.
			if (Threads::is_main_thread() || !p_method->owner->inherits(Node::class_info_static()))
				return true;
			for (const char *unguarded : { "get_name", "is_inside_tree", "is_node_ready" })
				if (p_method->name == StringName(unguarded))
					return true;
			// No check is needed for this cast: the method's owner is Node or below, and
			// callable_on has already made sure that the object is of the owner's class. Calling
			// this function before that check would make the cast invalid.
			const Node	*node = static_cast<const Node *>(p_object);
			if (!node->is_inside_tree())
				return true;
			STANDIN_ERROR("Caller thread can't call this function in this node (" + node->get_path().utf8()
					+ "). Use call_deferred() or call_thread_group() instead.");
			return false;
		}

		// The method bind may be called on this object: its class has it.
		bool	callable_on(const MethodBind *p_method, Object *p_object)
		{
			// The order of the tests matters. The method must exist before its fields are read,
			// the object must exist before its class is asked for, and the class must match before
			// the thread guard casts the object to a Node.
			if (!p_method)
			{
				STANDIN_ERROR("A method call without a method bind.");
				return false;
			}
			// A static method needs no instance, so it passes with a null object and skips the
			// class and thread tests.
			if (p_method->is_static)
				return true;
			if (!p_object)
			{
				STANDIN_ERROR("Method '" + p_method->owner->name.utf8() + "::" + p_method->name.utf8() + "' called on a null instance.");
				return false;
			}
			if (!p_object->is_class_info(p_method->owner))
			{
				STANDIN_ERROR("Method '" + p_method->owner->name.utf8() + "::" + p_method->name.utf8() + "' called on an object of class '"
						+ p_object->get_class_name().utf8() + "'.");
				return false;
			}
			return accessible_from_caller(p_method, p_object);
		}
	}

	void	object_method_bind_call(GDExtensionMethodBindPtr p_method_bind, GDExtensionObjectPtr p_instance, const GDExtensionConstVariantPtr *p_args,
				GDExtensionInt p_arg_count, GDExtensionUninitializedVariantPtr r_ret, GDExtensionCallError *r_error)
	{
		const MethodBind	*method = static_cast<const MethodBind *>(p_method_bind);
		// Starts as OK with a nil result, so a refused call has only to set the error code. Each
		// refusal by callable_on, whether for a null object, a wrong class or a wrong thread,
		// gives the same code; the logged message tells them apart.
		CallError			error = { GDEXTENSION_CALL_OK, 0, 0 };
		Variant				result;
		if (callable_on(method, as_object(p_instance)))
			result = method->call(as_object(p_instance), reinterpret_cast<const Variant **>(const_cast<GDExtensionConstVariantPtr *>(p_args)),
					static_cast<int>(p_arg_count), error);
		else
			error.error = GDEXTENSION_CALL_ERROR_INSTANCE_IS_NULL;
		// r_ret is raw memory, so the Variant is constructed in place instead of assigned. This
		// happens on failure too, because the caller will destroy the value either way.
		new (r_ret) Variant(std::move(result));
		if (r_error)
			*r_error = error;
	}

	void	object_method_bind_ptrcall(GDExtensionMethodBindPtr p_method_bind, GDExtensionObjectPtr p_instance, const GDExtensionConstTypePtr *p_args,
				GDExtensionTypePtr r_ret)
	{
		const MethodBind	*method = static_cast<const MethodBind *>(p_method_bind);
		// This call has no error result. When it is refused, r_ret keeps whatever it held and the
		// logged error is the sole sign.
		if (callable_on(method, as_object(p_instance)))
			method->ptrcall(as_object(p_instance), p_args, r_ret);
	}

	void	object_destroy(GDExtensionObjectPtr p_o)
	{
		destroy(as_object(p_o));
	}

	GDExtensionObjectPtr	global_get_singleton(GDExtensionConstStringNamePtr p_name)
	{
		Object	*singleton = ClassDB::get_singleton(as_name(p_name));
		// A missing name is logged as well as returned as null, so a caller that probes for an
		// optional singleton leaves an entry in the error log.
		if (!singleton)
			STANDIN_ERROR("Failed to retrieve non-existent singleton '" + as_name(p_name).utf8() + "'.");
		return singleton;
	}

	void	*object_get_instance_binding(GDExtensionObjectPtr p_o, void *p_token, const GDExtensionInstanceBindingCallbacks *p_callbacks)
	{
		return p_o ? as_object(p_o)->get_instance_binding(p_token, p_callbacks) : nullptr;
	}

	void	object_set_instance_binding(GDExtensionObjectPtr p_o, void *p_token, void *p_binding, const GDExtensionInstanceBindingCallbacks *p_callbacks)
	{
		if (p_o)
			as_object(p_o)->set_instance_binding(p_token, p_binding, p_callbacks);
	}

	void	object_free_instance_binding(GDExtensionObjectPtr p_o, void *p_token)
	{
		if (p_o)
			as_object(p_o)->free_instance_binding(p_token);
	}

	void	object_set_instance(GDExtensionObjectPtr p_o, GDExtensionConstStringNamePtr p_classname, GDExtensionClassInstancePtr p_instance)
	{
		if (!p_o)
		{
			STANDIN_ERROR("object_set_instance on a null object.");
			return;
		}
		// The class is looked up by the given name, not taken from the object, so this is where
		// the object is tied to the extension's class and its instance pointer.
		as_object(p_o)->set_extension_instance(ClassDB::find(as_name(p_classname)), p_instance);
	}

	GDExtensionBool	object_get_class_name(GDExtensionConstObjectPtr p_object, GDExtensionClassLibraryPtr p_library, GDExtensionUninitializedStringNamePtr r_class_name)
	{
		if (!p_object)
		{
			// The output is raw memory, so an empty name is constructed even when the answer is
			// false. The caller can then destroy it in both cases.
			new (r_class_name) StringName();
			return false;
		}
		// The nearest class the library knows: a native one, or one of its own.
		const ClassInfo	*c = as_object(p_object)->get_class_info();
		// Say library X's class B derives from library Y's class A, which derives from Node. For a
		// B object, X is told B, Y is told A and a third library is told Node. The walk relies on
		// the chain of parents reaching a native class.
		while (c->is_extension && c->library != p_library)
			c = c->parent;
		new (r_class_name) StringName(c->name);
		return true;
	}

	GDExtensionObjectPtr	object_cast_to(GDExtensionConstObjectPtr p_object, void *p_class_tag)
	{
		Object	*object = as_object(p_object);
		// The tag is the ClassInfo pointer itself, so the test compares class records and not
		// names. On success the same address comes back unadjusted; a null object or a class that
		// does not match gives null.
		return object && object->is_class_info(static_cast<const ClassInfo *>(p_class_tag)) ? object : nullptr;
	}

	GDExtensionObjectPtr	object_get_instance_from_id(GDObjectInstanceID p_instance_id)
	{
		return ObjectDB::get_instance(p_instance_id);
	}

	GDObjectInstanceID	object_get_instance_id(GDExtensionConstObjectPtr p_object)
	{
		// A null object has the id 0, which is not reported as an error.
		return p_object ? as_object(p_object)->get_instance_id() : 0;
	}

	GDExtensionObjectPtr	ref_get_object(GDExtensionConstRefPtr p_ref)
	{
		return p_ref ? static_cast<const Ref<RefCounted> *>(p_ref)->ptr() : nullptr;
	}

	void	ref_set_object(GDExtensionRefPtr p_ref, GDExtensionObjectPtr p_object)
	{
		if (!p_ref)
			return;
		Object	*object = as_object(p_object);
		// The test must come before the downcast below, which is valid just for a RefCounted. A
		// null object is let through and resets the reference to null, while an object of the
		// wrong kind leaves the reference as it was.
		if (object && !object->is_ref_counted())
		{
			STANDIN_ERROR("ref_set_object: '" + object->get_class_name().utf8() + "' is not a RefCounted.");
			return;
		}
		static_cast<Ref<RefCounted> *>(p_ref)->reset(static_cast<RefCounted *>(object));
	}
}
