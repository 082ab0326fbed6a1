// Class database interface functions.
#include "interface_functions.hpp"
#include "standin/class_db.hpp"
#include "standin/error_log.hpp"
#include "standin/extension.hpp"

namespace standin::iface
{
	namespace
	{
		// Carries the C interface's class calls over to ClassDB. The lookups answer with a
		// pointer, or null when nothing fits; the registration calls return nothing and first pass
		// the library token through known_library(), so one with an unknown token is logged and
		// dropped. Names arrive as untyped pointers to StringName, which as_name() dereferences
		// without a test; the few that may be null are tested before it is called.
		const StringName	&as_name(const void *p) { return *static_cast<const StringName *>(p); }

		bool	known_library(GDExtensionClassLibraryPtr p_library)
		{
			if (Extension::from_token(p_library))
				return true;
			STANDIN_ERROR("An interface call with an unknown library token.");
			return false;
		}

		// Copies the C struct into a record that owns its strings, so the caller may free its own
		// afterwards. Null name, class name or hint string leave the record's default.
		PropertyRecord	record_of(const GDExtensionPropertyInfo &p_info)
		{
			PropertyRecord	r;
			r.type = static_cast<Variant::Type>(p_info.type);
			if (p_info.name)
				r.name = as_name(p_info.name);
			if (p_info.class_name)
				r.class_name = as_name(p_info.class_name);
			r.hint = p_info.hint;
			if (p_info.hint_string)
				r.hint_string = *static_cast<const String *>(p_info.hint_string);
			r.usage = p_info.usage;
			return r;
		}
	}

	GDExtensionObjectPtr	classdb_construct_object2(GDExtensionConstStringNamePtr p_classname)
	{
		const ClassInfo	*info = ClassDB::find(as_name(p_classname));
		// The creator comes from what nearest_native() returns, not from the named class's own
		// record. An unknown class, no native class and a missing creator all end in the same
		// error.
		const ClassInfo	*native = info ? info->nearest_native() : nullptr;
		if (!native || !native->creator)
		{
			STANDIN_ERROR("classdb_construct_object2: class '" + as_name(p_classname).utf8() + "' can't be constructed.");
			return nullptr;
		}
		return native->creator();
	}

	GDExtensionMethodBindPtr	classdb_get_method_bind(GDExtensionConstStringNamePtr p_classname, GDExtensionConstStringNamePtr p_methodname, GDExtensionInt p_hash)
	{
		const StringName	&class_name = as_name(p_classname);
		const StringName	&method_name = as_name(p_methodname);
		const ClassInfo		*info = ClassDB::find(class_name);
		const MethodBind	*method = info ? ClassDB::get_method(info, method_name) : nullptr;
		if (!method)
		{
			STANDIN_ERROR("Method '" + class_name.utf8() + "::" + method_name.utf8() + "' does not exist.");
			return nullptr;
		}
		// A differing hash means the caller was built for another signature, and calling through
		// it would misread the arguments. Only the low 32 bits of p_hash are compared, though the
		// message prints all of it.
		if (method->hash != static_cast<uint32_t>(p_hash))
		{
			STANDIN_ERROR("Method '" + class_name.utf8() + "::" + method_name.utf8() + "' has hash " + std::to_string(method->hash)
					+ ", not the " + std::to_string(p_hash) + " asked for.");
			return nullptr;
		}
		return method;
	}

	void	*classdb_get_class_tag(GDExtensionConstStringNamePtr p_classname)
	{
		// The tag is the address of the class's record, so it is null for an unknown class, with
		// no error logged here. The const_cast only fits the void pointer of the interface.
		return const_cast<ClassInfo *>(ClassDB::find(as_name(p_classname)));
	}

	void	classdb_register_extension_class5(GDExtensionClassLibraryPtr p_library, GDExtensionConstStringNamePtr p_class_name,
				GDExtensionConstStringNamePtr p_parent_class_name, const GDExtensionClassCreationInfo5 *p_extension_funcs)
	{
		// known_library() is tested first, so a bad token is logged even when the info pointer is
		// null; a null info alone is ignored silently. The method and property calls keep the same
		// order.
		if (known_library(p_library) && p_extension_funcs)
			ClassDB::register_extension_class(p_library, as_name(p_class_name), as_name(p_parent_class_name), *p_extension_funcs);
	}

	void	classdb_register_extension_class_method(GDExtensionClassLibraryPtr p_library, GDExtensionConstStringNamePtr p_class_name,
				const GDExtensionClassMethodInfo *p_method_info)
	{
		if (known_library(p_library) && p_method_info)
			ClassDB::register_extension_method(p_library, as_name(p_class_name), *p_method_info);
	}

	void	classdb_register_extension_class_integer_constant(GDExtensionClassLibraryPtr p_library, GDExtensionConstStringNamePtr p_class_name,
				GDExtensionConstStringNamePtr p_enum_name, GDExtensionConstStringNamePtr p_constant_name, GDExtensionInt p_constant_value,
				GDExtensionBool p_is_bitfield)
	{
		if (known_library(p_library))
			ClassDB::register_extension_constant(p_library, as_name(p_class_name),
					{ p_enum_name ? as_name(p_enum_name) : StringName(), as_name(p_constant_name), p_constant_value, p_is_bitfield != 0 });
	}

	void	classdb_register_extension_class_property(GDExtensionClassLibraryPtr p_library, GDExtensionConstStringNamePtr p_class_name,
				const GDExtensionPropertyInfo *p_info, GDExtensionConstStringNamePtr p_setter, GDExtensionConstStringNamePtr p_getter)
	{
		if (known_library(p_library) && p_info)
			ClassDB::register_extension_property(p_library, as_name(p_class_name), record_of(*p_info),
					p_setter ? as_name(p_setter) : StringName(), p_getter ? as_name(p_getter) : StringName());
	}

	void	classdb_register_extension_class_signal(GDExtensionClassLibraryPtr p_library, GDExtensionConstStringNamePtr p_class_name,
				GDExtensionConstStringNamePtr p_signal_name, const GDExtensionPropertyInfo *p_argument_info, GDExtensionInt p_argument_count)
	{
		if (!known_library(p_library))
			return;
		SignalRecord	signal;
		signal.name = as_name(p_signal_name);
		// With a count of zero the loop doesn't run, so p_argument_info may be null for a signal
		// without arguments.
		for (GDExtensionInt i = 0; i < p_argument_count; ++i)
			signal.arguments.push_back(record_of(p_argument_info[i]));
		ClassDB::register_extension_signal(p_library, as_name(p_class_name), signal);
	}

	void	classdb_unregister_extension_class(GDExtensionClassLibraryPtr p_library, GDExtensionConstStringNamePtr p_class_name)
	{
		if (known_library(p_library))
			ClassDB::unregister_extension_class(p_library, as_name(p_class_name));
	}
}
