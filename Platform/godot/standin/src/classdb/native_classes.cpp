// The stand-in's native classes, registered parents first: Object,
// RefCounted and ClassDB here, then each area's classes (registration.hpp).
// Another native class is added to its area: registered with
// ClassDB::register_native_class<T>(), its methods bound by their rows of
// the method table (native_bind.hpp).
#include "registration.hpp"
#include "standin/class_db.hpp"
#include "standin/native_bind.hpp"

namespace standin
{
	namespace api = godot::api;

	// The ClassDB singleton ("ClassDB"): the class database as scripts and
	// extensions query it.
	class ClassDBSingleton : public Object
	{
		STANDIN_CLASS(ClassDB, Object)

	public:
		StringName	get_parent_class(const StringName &p_class) const { return ClassDB::get_parent_class(p_class); }
		bool		class_exists(const StringName &p_class) const { return ClassDB::class_exists(p_class); }
		bool		is_parent_class(const StringName &p_class, const StringName &p_parent) const { return ClassDB::is_parent_class(p_class, p_parent); }
		Variant		instantiate(const StringName &p_class) const
		{
			// For an unknown class, or one that can't be made, this logs an error and gives null,
			// which is then wrapped like any other result.
			Object	*object = ClassDB::instantiate(p_class);
			Variant	result(object);
			return result;
		}
	};

	namespace
	{
		// Takes the method name from the first Variant and passes the rest to callp. The bind's
		// fixed argument is checked by count in MethodBind::call, but its type is not, so the test
		// here must come before the conversion to StringName.
		Variant	object_call(Object *p_self, const Variant **p_arguments, int p_count, CallError &r_error)
		{
			if (p_count < 1 || (p_arguments[0]->get_type() != Variant::STRING_NAME && p_arguments[0]->get_type() != Variant::STRING))
			{
				// A first argument of the wrong type is reported as argument 0 with STRING_NAME as
				// the expected type, although a String is accepted as well.
				r_error = { p_count < 1 ? GDEXTENSION_CALL_ERROR_TOO_FEW_ARGUMENTS : GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT, 0, Variant::STRING_NAME };
				return Variant();
			}
			// Steps past the name: for call("set", "x", 5) the count is 3, so callp gets "set" and
			// two arguments. Errors from the called method come back through r_error.
			return p_self->callp(p_arguments[0]->as<StringName>(), p_arguments + 1, p_count - 1, r_error);
		}

		Variant	object_call_deferred(Object *p_self, const Variant **p_arguments, int p_count, CallError &r_error)
		{
			if (p_count < 1 || (p_arguments[0]->get_type() != Variant::STRING_NAME && p_arguments[0]->get_type() != Variant::STRING))
			{
				r_error = { p_count < 1 ? GDEXTENSION_CALL_ERROR_TOO_FEW_ARGUMENTS : GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT, 0, Variant::STRING_NAME };
				return Variant();
			}
			// The outcome of the deferred call can't be reported here, so the caller gets nil and
			// r_error keeps the OK that MethodBind::call set.
			p_self->call_deferredp(p_arguments[0]->as<StringName>(), p_arguments + 1, p_count - 1);
			return Variant();
		}

		Variant	object_emit_signal(Object *p_self, const Variant **p_arguments, int p_count, CallError &r_error)
		{
			if (p_count < 1 || (p_arguments[0]->get_type() != Variant::STRING_NAME && p_arguments[0]->get_type() != Variant::STRING))
			{
				r_error = { p_count < 1 ? GDEXTENSION_CALL_ERROR_TOO_FEW_ARGUMENTS : GDEXTENSION_CALL_ERROR_INVALID_ARGUMENT, 0, Variant::STRING_NAME };
				return Variant();
			}
			// The result of the emission is wrapped as a Variant because vararg methods share one
			// function type; the binding below declares it as int64_t.
			return Variant(p_self->emit_signalp(p_arguments[0]->as<StringName>(), p_arguments + 1, p_count - 1));
		}

		void	register_object()
		{
			// Object has no parent, which makes it the root that later classes build on. The unary
			// plus turns the captureless lambda into a plain function pointer, as register_native
			// expects. The object comes back before its post-initialize notification, which
			// ClassDB::instantiate sends.
			ClassInfo	*c = ClassDB::register_native("Object", nullptr, +[]() -> Object * { return create_uninitialized<Object>(); });
			bind_method<api::Object::get_class, &Object::bound_get_class>(c);
			bind_method<api::Object::is_class, &Object::bound_is_class>(c, { "class" });
			bind_method<api::Object::set, &Object::bound_set>(c, { "property", "value" });
			bind_method<api::Object::get, &Object::bound_get>(c, { "property" });
			bind_method<api::Object::has_method, &Object::has_method>(c, { "method" });
			bind_method<api::Object::has_signal, &Object::has_signal>(c, { "signal" });
			// The template arguments after the table row give the return type and the fixed
			// arguments. Only the name is fixed; what follows it is passed on unchecked.
			// call_deferred and emit_signal are bound in the same way.
			bind_vararg_method<api::Object::call, Variant, StringName>(c, object_call, { "method" });
			bind_vararg_method<api::Object::call_deferred, Variant, StringName>(c, object_call_deferred, { "method" });
			// One default for three arguments, so it belongs to flags. A connect call with two
			// arguments passes the minimum of 3 - 1 = 2, and MethodBind::call adds the 0.
			bind_method<api::Object::connect, &Object::connect>(c, { "signal", "callable", "flags" }, { 0 });
			bind_method<api::Object::disconnect, &Object::disconnect>(c, { "signal", "callable" });
			bind_method<api::Object::is_connected, &Object::is_connected>(c, { "signal", "callable" });
			bind_vararg_method<api::Object::emit_signal, int64_t, StringName>(c, object_emit_signal, { "signal" });
			bind_method<api::Object::notify_property_list_changed, &Object::notify_property_list_changed>(c);
			bind_method<api::Object::notification, &Object::notification>(c, { "what", "reversed" }, { false });
			bind_method<api::Object::to_string, &Object::to_string>(c);
			add_signal(c, "script_changed");
			add_signal(c, "property_list_changed");
			add_constant(c, "", "NOTIFICATION_POSTINITIALIZE", Object::NOTIFICATION_POSTINITIALIZE);
			add_constant(c, "", "NOTIFICATION_PREDELETE", Object::NOTIFICATION_PREDELETE);
		}

		// Must follow register_object, since a class can't be registered before its parent.
		void	register_ref_counted()
		{
			ClassInfo	*c = ClassDB::register_native_class<RefCounted>();
			bind_method<api::RefCounted::init_ref, &RefCounted::init_ref>(c);
			bind_method<api::RefCounted::reference, &RefCounted::reference>(c);
			bind_method<api::RefCounted::unreference, &RefCounted::unreference>(c);
			bind_method<api::RefCounted::get_reference_count, &RefCounted::get_reference_count>(c);
		}

		void	register_class_db()
		{
			ClassInfo	*c = ClassDB::register_native_class<ClassDBSingleton>(false);
			bind_method<api::ClassDB::get_parent_class, &ClassDBSingleton::get_parent_class>(c, { "class" });
			bind_method<api::ClassDB::class_exists, &ClassDBSingleton::class_exists>(c, { "class" });
			bind_method<api::ClassDB::is_parent_class, &ClassDBSingleton::is_parent_class>(c, { "class", "inherits" });
			bind_method<api::ClassDB::instantiate, &ClassDBSingleton::instantiate>(c, { "class" });
			// The singleton is made after its class has been registered and bound. As a function
			// argument it is created before register_singleton takes the exclusive lock, so
			// creating it may still use ClassDB look-ups.
			ClassDB::register_singleton("ClassDB", create<ClassDBSingleton>());
		}
	}

	// Runs once, inside register_standin_classes, with the registering flag set on this thread.
	// The areas below can therefore call find_native_class for classes registered further up
	// without starting the registration again.
	void	register_standin_classes_once()
	{
		// The order matters: register_native aborts if a parent is absent, so an area must come
		// after those that hold its base classes.
		register_object();
		register_ref_counted();
		register_class_db();
		register_resource_classes();
		register_image_classes();
		register_mesh_classes();
		register_file_classes();
		register_rendering_classes();
		register_physics_classes();
		register_scene_classes();
		register_audio_classes();
		register_control_classes();
		register_editor_classes();
	}
}
