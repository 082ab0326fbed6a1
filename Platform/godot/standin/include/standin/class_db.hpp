// The class database: native classes of the stand-in and the classes
// extensions register, with their methods, properties, signals, constants
// and virtual methods.
//
// Native classes are registered once per process, parents first, by
// register_standin_classes() (src/classdb/native_classes.cpp): the one
// place a new native class is added. Extension classes come and go with
// their library; an unregistered class record is retired, never freed, so
// a class tag or method bind handed out earlier never dangles.
#pragma once

#include <map>
#include <memory>
#include <shared_mutex>

#include "standin/object.hpp"

namespace standin
{
	struct PropertyRecord
	{
		StringName		name;
		Variant::Type	type = Variant::NIL;
		StringName		class_name;
		uint32_t		hint = 0;
		String			hint_string;
		uint32_t		usage = 0;
	};

	struct ClassPropertyRecord : PropertyRecord
	{
		StringName		setter;
		StringName		getter;
	};

	struct SignalRecord
	{
		StringName					name;
		std::vector<PropertyRecord>	arguments;
	};

	struct ConstantRecord
	{
		StringName	enum_name;
		StringName	name;
		int64_t		value = 0;
		bool		is_bitfield = false;
	};

	// An engine virtual method an extension may implement: called through
	// the extension's get-virtual callback with this name and hash.
	struct VirtualRecord
	{
		StringName	name;
		uint32_t	hash = 0;
		String		signature;
	};

	// A method of a class, native or extension, as object_method_bind_call
	// and object_method_bind_ptrcall reach it.
	class MethodBind
	{
	public:
		virtual ~MethodBind() = default;

		StringName					name;
		const struct ClassInfo		*owner = nullptr;
		uint32_t					hash = 0;
		String						signature;
		uint32_t					flags = GDEXTENSION_METHOD_FLAGS_DEFAULT;
		bool						is_vararg = false;
		bool						is_static = false;
		bool						has_return = false;
		PropertyRecord				return_info;
		std::vector<PropertyRecord>	arguments;
		std::vector<Variant>		defaults;	// of the last arguments

		// Checks the argument count (the defaults fill missing ones) and the
		// object's class, then calls.
		Variant			call(Object *p_object, const Variant **p_arguments, int p_count, CallError &r_error) const;
		virtual void	ptrcall(Object *p_object, const void *const *p_arguments, void *r_return) const = 0;

	protected:
		virtual Variant	call_checked(Object *p_object, const Variant **p_arguments, int p_count, CallError &r_error) const = 0;
	};

	struct ClassInfo
	{
		StringName			name;
		const ClassInfo		*parent = nullptr;
		bool				is_extension = false;
		bool				is_virtual = false;
		bool				is_abstract = false;
		bool				is_exposed = true;
		bool				is_runtime = false;
		bool				retired = false;

		// Native classes: makes the object (without POSTINITIALIZE), null
		// when the class cannot be instantiated; and this class's own
		// notification handler.
		Object				*(*creator)() = nullptr;
		void				(*notify)(Object *p_object, int p_what) = nullptr;

		// Extension classes.
		void								*library = nullptr;
		GDExtensionClassCreationInfo4		extension = {};
		const ClassInfo						*native_base = nullptr;
		mutable std::atomic<int64_t>		live_instances{ 0 };

		std::map<StringName, std::unique_ptr<MethodBind>>	methods;
		std::vector<ClassPropertyRecord>	properties;
		std::vector<SignalRecord>			signals;
		std::vector<ConstantRecord>			constants;
		std::vector<VirtualRecord>			virtuals;

		// The class and its parents, nearest first.
		bool		inherits(const ClassInfo *p_class) const;
		const ClassInfo	*nearest_native() const;
	};

	class ClassDB
	{
	public:
		// Native registration (under register_standin_classes, or a test's own
		// class): the record to bind members into. Aborts on a second class of
		// the same name or an unknown parent.
		static ClassInfo			*register_native(const char *p_name, const char *p_parent, Object *(*p_creator)(),
											void (*p_notify)(Object *, int) = nullptr);
		template <class T>
		static ClassInfo			*register_native_class(bool p_instantiable = true, void (*p_notify)(Object *, int) = nullptr)
		{
			return register_native(T::class_name_static(), T::parent_type::class_name_static(),
					p_instantiable ? +[]() -> Object * { return create_uninitialized<T>(); } : nullptr, p_notify);
		}
		// The class is registered (native, or extension and not retired).
		static const ClassInfo		*find(const StringName &p_name);
		static bool					class_exists(const StringName &p_name) { return find(p_name) != nullptr; }
		static StringName			get_parent_class(const StringName &p_name);
		static bool					is_parent_class(const StringName &p_class, const StringName &p_parent);

		// Construction by name, with POSTINITIALIZE: a native class through
		// its creator, an extension class through its create-instance
		// callback. Null (with an error) for an unknown, virtual or abstract
		// class.
		static Object				*instantiate(const StringName &p_class);

		// The method, property or signal of the class or its nearest parent
		// that has it.
		static const MethodBind		*get_method(const ClassInfo *p_class, const StringName &p_method);
		static const ClassPropertyRecord *get_property(const ClassInfo *p_class, const StringName &p_property);
		static const SignalRecord	*get_signal(const ClassInfo *p_class, const StringName &p_signal);
		static const ConstantRecord	*get_constant(const ClassInfo *p_class, const StringName &p_constant);
		// The properties the engine stores (usage STORAGE, with a setter) of
		// the class and its parents, the root class's first, each class's in order.
		static std::vector<const ClassPropertyRecord *>	get_stored_properties(const ClassInfo *p_class);
		// The extension's implementation of a virtual method of the object's
		// class, asked once per class, name and hash; null for none.
		static GDExtensionClassCallVirtual	get_virtual(const Object *p_object, const StringName &p_name, uint32_t p_hash);

		// The classes a library registered, in registration order.
		static std::vector<StringName>	get_extension_classes(void *p_library);

		// Engine singletons (global_get_singleton).
		static void					register_singleton(const StringName &p_name, Object *p_object);
		static void					unregister_singleton(const StringName &p_name);
		static Object				*get_singleton(const StringName &p_name);

		// Extension registration, as the interface functions do it; each
		// refusal is an error print.
		static void		register_extension_class(void *p_library, const StringName &p_name, const StringName &p_parent, const GDExtensionClassCreationInfo4 &p_info);
		static void		register_extension_method(void *p_library, const StringName &p_class, const GDExtensionClassMethodInfo &p_info);
		static void		register_extension_property(void *p_library, const StringName &p_class, const PropertyRecord &p_property, const StringName &p_setter, const StringName &p_getter);
		static void		register_extension_signal(void *p_library, const StringName &p_class, const SignalRecord &p_signal);
		static void		register_extension_constant(void *p_library, const StringName &p_class, const ConstantRecord &p_constant);
		// Refused while a class registered after it derives from it, or while
		// instances of it live.
		static bool		unregister_extension_class(void *p_library, const StringName &p_name);
		// A library going away: every class it left registered is reported and
		// retired, so that nothing reaches its code once it is closed.
		static void		retire_library(void *p_library);

		// Adds a member to a class being registered.
		static void		add_method(ClassInfo *p_class, std::unique_ptr<MethodBind> p_method);

	private:
		friend struct ClassInfo;
		static std::shared_mutex	&lock();
	};

	// A fault in how the stand-in binds its classes: reported, then the process stops.
	[[noreturn]] void	abort_registration(const std::string &p_message);

	// Registers the stand-in's own native classes, once per process.
	void	register_standin_classes();
}
