// ClassDB: registering the library's classes with the engine.
//
//   ClassDB::register_class<QWThing>();   // at its level, parents first
//
// Registering a class (the engine's classdb_register_extension_class5):
//   1. its instance-binding callbacks are recorded;
//   2. its record (name, parent name, the current level, the record of a
//      parent that is one of ours) is kept, in registration order;
//   3. the engine is given the class: not virtual, not abstract, exposed, not
//      runtime-only, no icon, the instance callbacks below, no reference
//      callbacks, no virtual call data, its name as the class user data;
//   4. it is initialised once per load: a parent of ours first, then its
//      _bind_methods (methods, properties, signals, constants), then the
//      engine virtual methods it overrides (BIND_VIRTUAL_METHOD in the
//      engine classes' _register_virtuals).
//
// The instance callbacks: create (the engine object of the nearest engine
// class, then the C++ object; POSTINITIALIZE when asked), recreate (a new C++
// object over the existing engine object), free (the C++ object), set and get
// (not handled), a property list (empty, for classes whose parent is an
// engine class), property revert (not handled), validate property (nothing
// changed), notification (to each class of ours that declares
// _notification, parents first, children first when reversed), to-string
// (_to_string when declared) and get-virtual (by name and hash, then the
// parents of ours).
//
// When the engine deinitialises a level, its classes are unregistered in the
// reverse order of their registration.
//
// In _bind_methods:
//   ClassDB::bind_method(D_METHOD("add", "a", "b"), &QWThing::add, DEFVAL(5));
//   ADD_PROPERTY(PropertyInfo(Variant::INT, "amount"), "set_amount", "get_amount");
//   ADD_SIGNAL(MethodInfo("poked", PropertyInfo(Variant::INT, "value")));
//   BIND_CONSTANT(LIMIT);
//   BIND_ENUM_CONSTANT(MODE_A);   // with VARIANT_ENUM_CAST(QWThing::Mode)
#pragma once

#include "godot/classes/object.hpp"
#include "godot/core/method_bind.hpp"
#include "godot/core/property_info.hpp"

namespace godot
{
	struct MethodDefinition
	{
		StringName				name;
		LocalVector<StringName>	arguments;
	};

	template <class... A>
	MethodDefinition	D_METHOD(const char *p_name, const A &...p_arguments)
	{
		MethodDefinition	definition{ StringName(p_name), {} };
		(definition.arguments.push_back(StringName(p_arguments)), ...);
		return definition;
	}

#define DEFVAL(m_value) ::godot::Variant(m_value)

	namespace internal
	{
		struct VirtualEntry
		{
			StringName					name;
			uint32_t					hash = 0;
			GDExtensionClassCallVirtual	function = nullptr;
		};

		struct ClassRecord
		{
			StringName					name;	// first: the class user data points at it
			StringName					parent_name;
			ClassRecord					*parent = nullptr;	// a parent of ours
			GDExtensionInitializationLevel	level = GDEXTENSION_INITIALIZATION_CORE;
			const GDExtensionInstanceBindingCallbacks	*binding_callbacks = nullptr;
			LocalVector<VirtualEntry>	virtuals;
			LocalVector<MethodBind *>	methods;
			ClassRecord					**slot = nullptr;
			bool						initialized = false;
		};
	}

	class ClassDB
	{
	public:
		template <class T>
		static void	register_class();

		// A member function (or a static one) under the definition's name and
		// argument names; the defaults are those of the last arguments.
		template <class M, class... D>
		static MethodBind	*bind_method(const MethodDefinition &p_definition, M p_method, const D &...p_defaults)
		{
			MethodBind	*bind = memnew(MethodBindT<M>(p_method));
			bind->name = p_definition.name;
			bind->argument_names = p_definition.arguments;
			(bind->default_arguments.push_back(Variant(p_defaults)), ...);
			return add_method(bind);
		}

		static void	add_property(const StringName &p_class, const PropertyInfo &p_property, const StringName &p_setter, const StringName &p_getter);
		static void	add_signal(const StringName &p_class, const MethodInfo &p_signal);
		static void	bind_integer_constant(const StringName &p_class, const StringName &p_enum, const StringName &p_name, GDExtensionInt p_value,
						bool p_is_bitfield = false);

		// In _register_virtuals: T's override M under the engine's name and hash.
		template <class T, auto M>
		static void	bind_virtual_method(const char *p_name, uint32_t p_hash);

		// After the terminator of a level.
		static void	deinitialize(GDExtensionInitializationLevel p_level);
		// The records, in registration order.
		static const LocalVector<internal::ClassRecord *>	&records();

	private:
		template <class T> static void	initialize_class();
		static MethodBind	*add_method(MethodBind *p_method);
		static void			add_virtual(const char *p_name, uint32_t p_hash, GDExtensionClassCallVirtual p_function);
		static void			register_record(internal::ClassRecord *p_record, const GDExtensionClassCreationInfo4 &p_info);
		static internal::ClassRecord	*&current_record();

		template <class T, auto M>
		static void	forward_virtual(GDExtensionClassInstancePtr p_instance, const GDExtensionConstTypePtr *p_arguments, GDExtensionTypePtr r_return);
		template <class T>
		static GDExtensionObjectPtr	create_instance(void *p_class, GDExtensionBool p_notify_postinitialize);
		template <class T>
		static GDExtensionClassInstancePtr	recreate_instance(void *p_class, GDExtensionObjectPtr p_object);
		template <class T>
		static void	free_instance(void *p_class, GDExtensionClassInstancePtr p_instance);
		template <class T>
		static void	notification(GDExtensionClassInstancePtr p_instance, int32_t p_what, GDExtensionBool p_reversed);
		template <class T>
		static void	notify_chain(T *p_self, int32_t p_what, bool p_reversed);
		template <class T>
		static void	to_string(GDExtensionClassInstancePtr p_instance, GDExtensionBool *r_is_valid, GDExtensionStringPtr r_out);

		static GDExtensionClassCallVirtual	get_virtual(void *p_class, GDExtensionConstStringNamePtr p_name, uint32_t p_hash);
		static GDExtensionBool	set_property(GDExtensionClassInstancePtr, GDExtensionConstStringNamePtr, GDExtensionConstVariantPtr) { return false; }
		static GDExtensionBool	get_property(GDExtensionClassInstancePtr, GDExtensionConstStringNamePtr, GDExtensionVariantPtr) { return false; }
		static const GDExtensionPropertyInfo	*get_property_list(GDExtensionClassInstancePtr, uint32_t *r_count) { *r_count = 0; return nullptr; }
		static void	free_property_list(GDExtensionClassInstancePtr, const GDExtensionPropertyInfo *, uint32_t) {}
		static GDExtensionBool	property_can_revert(GDExtensionClassInstancePtr, GDExtensionConstStringNamePtr) { return false; }
		static GDExtensionBool	property_get_revert(GDExtensionClassInstancePtr, GDExtensionConstStringNamePtr, GDExtensionVariantPtr) { return false; }
		static GDExtensionBool	validate_property(GDExtensionClassInstancePtr, GDExtensionPropertyInfo *) { return false; }
	};
}

#define ADD_PROPERTY(m_property, m_setter, m_getter) ::godot::ClassDB::add_property(get_class_static(), m_property, m_setter, m_getter)
#define ADD_SIGNAL(m_signal) ::godot::ClassDB::add_signal(get_class_static(), m_signal)
#define BIND_CONSTANT(m_constant) ::godot::ClassDB::bind_integer_constant(get_class_static(), ::godot::StringName(), #m_constant, m_constant)
#define BIND_ENUM_CONSTANT(m_constant)                                                                      \
	::godot::ClassDB::bind_integer_constant(get_class_static(),                                             \
			::godot::internal::enum_short_name(::godot::GetTypeInfo<decltype(m_constant)>::enum_qualified_name()), \
			#m_constant, m_constant)

#include "godot/core/class_db.inl"
