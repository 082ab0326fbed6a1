// ClassDB: records, registration with the engine, members, virtual methods
// and unregistration.
#include "godot/core/class_db.hpp"

#include "godot/core/error_macros.hpp"
#include "godot/godot.hpp"

#include <new>

namespace godot
{
	// Registers extension classes with the engine and takes them down again. A ClassRecord per
	// class holds its name, parent, level, method binds and virtual methods; register_record lists
	// it, and binding calls add to the thread's current record. The engine later calls back with
	// the pointers it was given: a MethodBind reaches bind_call or bind_ptrcall, and a record
	// reaches get_virtual. These must therefore live until deinitialize unregisters the class at
	// its level.
	static_assert(std::is_standard_layout_v<internal::ClassRecord>, "the class user data points at a record's first member");

	namespace
	{
		// Never destroyed: an extension may be deinitialized from an exit
		// handler, after the statics' destructors ran. The last deinitialized
		// level gives its storage back.
		LocalVector<internal::ClassRecord *>	&all_records()
		{
			using Records = LocalVector<internal::ClassRecord *>;
			alignas(Records) static unsigned char	storage[sizeof(Records)];
			// Placement new into static bytes means that no destructor is registered for exit; the
			// static pointer makes the construction happen once.
			static Records	*const records = new (storage) Records();
			return *records;
		}
	}

	const LocalVector<internal::ClassRecord *>	&ClassDB::records()
	{
		return all_records();
	}

	// Returns a reference to the pointer itself, so that registration code can set it; add_method
	// and add_virtual treat null as being outside a class's registration.
	internal::ClassRecord	*&ClassDB::current_record()
	{
		// Initial-exec, as the construction record (wrapped.cpp).
		static thread_local internal::ClassRecord	*record __attribute__((tls_model("initial-exec"))) = nullptr;
		return record;
	}

	void	ClassDB::register_record(internal::ClassRecord *p_record, const GDExtensionClassCreationInfo4 &p_info)
	{
		// Recorded now because deinitialize later picks out the records by this level.
		p_record->level = static_cast<GDExtensionInitializationLevel>(GDExtensionBinding::current_level());
		all_records().push_back(p_record);
		*p_record->slot = p_record;
		internal::gdextension.classdb_register_extension_class5(internal::library, p_record->name._native_ptr(),
				p_record->parent_name._native_ptr(), &p_info);
	}

	// Takes ownership of p_method: it is deleted on the failing paths, and otherwise belongs to
	// the record until deinitialize.
	MethodBind	*ClassDB::add_method(MethodBind *p_method)
	{
		internal::ClassRecord	*record = current_record();
		if (!record)
		{
			memdelete(p_method);
			ERR_FAIL_V_MSG(nullptr, "ClassDB::bind_method is called from a class's _bind_methods.");
		}
		const int	count = p_method->argument_count();
		// A wrong number of names is only reported; registration goes on with the argument count
		// from the method's signature.
		if (static_cast<int>(p_method->argument_names.size()) != count)
			ERR_PRINT(String("Method '") + String(record->name) + "::" + String(p_method->name) + "' names "
					+ String::num_int64(p_method->argument_names.size()) + " arguments of " + String::num_int64(count) + ".");
		// Defaults fill the last parameters, so there can't be more than parameters: two
		// parameters allow at most two defaults.
		if (static_cast<int>(p_method->default_arguments.size()) > count)
		{
			memdelete(p_method);
			ERR_FAIL_V_MSG(nullptr, "A method has more defaults than arguments.");
		}
		record->methods.push_back(p_method);

		LocalVector<PropertyInfo>							arguments;
		LocalVector<GDExtensionPropertyInfo>				engine_arguments;
		LocalVector<GDExtensionClassMethodArgumentMetadata>	metadata;
		LocalVector<GDExtensionVariantPtr>					defaults;
		for (int i = 0; i < count; ++i)
		{
			arguments.push_back(p_method->get_argument_info(i));
			metadata.push_back(p_method->get_argument_metadata(i));
		}
		// The engine's property structs hold pointers instead of text, so the PropertyInfo list is
		// completed first; converting while it still grew could leave pointers to moved elements.
		for (const PropertyInfo &argument : arguments)
			engine_arguments.push_back(argument.to_engine());
		for (Variant &value : p_method->default_arguments)
			defaults.push_back(value._native_ptr());
		// Index -1 stands for the return value, here and for its metadata below.
		const PropertyInfo		result = p_method->get_argument_info(-1);
		GDExtensionPropertyInfo	engine_result = result.to_engine();

		GDExtensionClassMethodInfo	info = {};
		info.name = p_method->name._native_ptr();
		// The engine hands this pointer back as the first parameter of bind_call and bind_ptrcall.
		info.method_userdata = p_method;
		info.call_func = &MethodBind::bind_call;
		info.ptrcall_func = &MethodBind::bind_ptrcall;
		info.method_flags = GDEXTENSION_METHOD_FLAG_NORMAL | (p_method->is_const() ? GDEXTENSION_METHOD_FLAG_CONST : 0)
				| (p_method->is_static() ? GDEXTENSION_METHOD_FLAG_STATIC : 0);
		info.has_return_value = p_method->has_return();
		info.return_value_info = p_method->has_return() ? &engine_result : nullptr;
		info.return_value_metadata = p_method->get_argument_metadata(-1);
		info.argument_count = static_cast<uint32_t>(count);
		info.arguments_info = engine_arguments.ptr();
		info.arguments_metadata = metadata.ptr();
		info.default_argument_count = defaults.size();
		info.default_arguments = defaults.ptr();
		internal::gdextension.classdb_register_extension_class_method(internal::library, record->name._native_ptr(), &info);
		return p_method;
	}

	void	ClassDB::add_property(const StringName &p_class, const PropertyInfo &p_property, const StringName &p_setter, const StringName &p_getter)
	{
		const GDExtensionPropertyInfo	info = p_property.to_engine();
		internal::gdextension.classdb_register_extension_class_property(internal::library, p_class._native_ptr(), &info,
				p_setter._native_ptr(), p_getter._native_ptr());
	}

	void	ClassDB::add_signal(const StringName &p_class, const MethodInfo &p_signal)
	{
		LocalVector<GDExtensionPropertyInfo>	arguments;
		for (const PropertyInfo &argument : p_signal.arguments)
			arguments.push_back(argument.to_engine());
		internal::gdextension.classdb_register_extension_class_signal(internal::library, p_class._native_ptr(), p_signal.name._native_ptr(),
				arguments.ptr(), arguments.size());
	}

	void	ClassDB::bind_integer_constant(const StringName &p_class, const StringName &p_enum, const StringName &p_name, GDExtensionInt p_value,
				bool p_is_bitfield)
	{
		internal::gdextension.classdb_register_extension_class_integer_constant(internal::library, p_class._native_ptr(), p_enum._native_ptr(),
				p_name._native_ptr(), p_value, p_is_bitfield);
	}

	void	ClassDB::add_virtual(const char *p_name, uint32_t p_hash, GDExtensionClassCallVirtual p_function)
	{
		internal::ClassRecord	*record = current_record();
		ERR_FAIL_NULL_MSG(record, "Virtual methods are bound while their class is registered.");
		record->virtuals.push_back({ StringName(p_name), p_hash, p_function });
	}

	// Walks from the class up through its parents, so the nearest override wins. Both name and
	// hash must match, which keeps a method with the same name but another signature from being
	// called; null means that no class in the chain implements it.
	GDExtensionClassCallVirtual	ClassDB::get_virtual(void *p_class, GDExtensionConstStringNamePtr p_name, uint32_t p_hash)
	{
		const StringName	&name = *static_cast<const StringName *>(p_name);
		for (const internal::ClassRecord *record = static_cast<const internal::ClassRecord *>(p_class); record; record = record->parent)
			for (const internal::VirtualEntry &entry : record->virtuals)
				if (entry.name == name && entry.hash == p_hash)
					return entry.function;
		return nullptr;
	}

	void	ClassDB::deinitialize(GDExtensionInitializationLevel p_level)
	{
		LocalVector<internal::ClassRecord *>	&records = all_records();
		// Goes backwards so that later registrations, such as derived classes, are removed before
		// the classes they build on. Removing entry i also leaves the lower, unvisited indices
		// valid: of three records, 2, 1 and 0 are visited.
		for (uint32_t i = records.size(); i-- > 0;)
		{
			internal::ClassRecord	*record = records[i];
			if (record->level != p_level)
				continue;
			// Unregistering comes first, while the record's name and its binds still exist,
			// because the engine holds pointers to them.
			internal::gdextension.classdb_unregister_extension_class(internal::library, record->name._native_ptr());
			for (MethodBind *method : record->methods)
				memdelete(method);
			*record->slot = nullptr;
			records.remove_at(i);
			memdelete(record);
		}
		// The last level gone, the list gives its storage back to the engine's
		// allocator: an unloaded extension holds nothing of it.
		if (records.size() == 0)
			records = LocalVector<internal::ClassRecord *>();
	}

	void	MethodBind::bind_call(void *p_method, GDExtensionClassInstancePtr p_instance, const GDExtensionConstVariantPtr *p_arguments,
				GDExtensionInt p_count, GDExtensionVariantPtr r_return, GDExtensionCallError *r_error)
	{
		const MethodBind	*method = static_cast<const MethodBind *>(p_method);
		GDExtensionCallError	error = { GDEXTENSION_CALL_OK, 0, 0 };
		// A static method needs no instance; for any other, null is reported through the error and
		// nothing is called.
		if (!p_instance && !method->is_static())
			error.error = GDEXTENSION_CALL_ERROR_INSTANCE_IS_NULL;
		else
		{
			// The result is assigned, not constructed, so r_return must already hold a valid
			// Variant. It is written even when the call itself reports an error.
			Variant	result = method->call(static_cast<Wrapped *>(p_instance),
					reinterpret_cast<const Variant **>(const_cast<GDExtensionConstVariantPtr *>(p_arguments)), static_cast<int>(p_count), error);
			*static_cast<Variant *>(r_return) = result;
		}
		if (r_error)
			*r_error = error;
	}

	void	MethodBind::bind_ptrcall(void *p_method, GDExtensionClassInstancePtr p_instance, const GDExtensionConstTypePtr *p_arguments,
				GDExtensionTypePtr r_return)
	{
		const MethodBind	*method = static_cast<const MethodBind *>(p_method);
		if (!p_instance && !method->is_static())
		{
			// This call form has no error parameter, so the failure is printed and r_return stays
			// untouched.
			ERR_FAIL_MSG(String("Method '") + String(method->name) + "' called on a null instance.");
		}
		method->ptrcall(static_cast<Wrapped *>(p_instance), p_arguments, r_return);
	}
}
