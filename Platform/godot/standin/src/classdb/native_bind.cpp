// Native binding helpers that need no template.
#include "standin/native_bind.hpp"

#include "standin/error_log.hpp"

namespace standin
{
	// Never returns, and callers count on that: register_native uses the parent iterator straight
	// after the test that leads here. The flush gets the message out before abort, which needn't
	// flush streams.
	void	abort_registration(const std::string &p_message)
	{
		std::fprintf(stderr, "FATAL: stand-in class registration: %s\n", p_message.c_str());
		std::fflush(stderr);
		std::abort();
	}

	PropertyRecord	make_property(Variant::Type p_type, const char *p_name, const std::string &p_class_name)
	{
		PropertyRecord	record;
		record.type = p_type;
		// A null name becomes an empty one, as for an unnamed argument or return value.
		record.name = StringName(p_name ? p_name : "");
		record.class_name = StringName(String(p_class_name));
		// The value contains the storage bit that get_stored_properties tests: 6 & 2 is 2. A
		// property made here is thus stored if it also has a setter.
		record.usage = 6;	// PROPERTY_USAGE_DEFAULT
		return record;
	}

	// Compares a binding with its row in the method table, first the class and then the full
	// signature. Any difference ends the process during registration, before a call with
	// mismatched types could happen.
	void	check_row(const ClassInfo *p_class, const char *p_row_class, const char *p_row_name,
				const char *p_row_signature, const std::string &p_signature)
	{
		if (p_class->name.utf8() != p_row_class)
			abort_registration(std::string(p_row_class) + "::" + p_row_name + " is bound on class '" + p_class->name.utf8() + "'");
		if (p_signature != p_row_signature)
			abort_registration("the method table says \"" + std::string(p_row_signature) + "\" but the stand-in binds \"" + p_signature + "\"");
	}

	// Reports the call and does nothing else; r_return is not written.
	void	VarargMethodBind::ptrcall(Object *p_object, const void *const *p_arguments, void *r_return) const
	{
		STANDIN_ERROR("Vararg method '" + owner->name.utf8() + "::" + name.utf8() + "' has no pointer call; call it with Variants.");
	}

	void	add_signal(ClassInfo *p_class, const char *p_name, std::vector<PropertyRecord> p_arguments)
	{
		p_class->signals.push_back({ StringName(p_name), std::move(p_arguments) });
	}

	void	add_property(ClassInfo *p_class, const PropertyRecord &p_property, const char *p_setter, const char *p_getter)
	{
		ClassPropertyRecord	record;
		static_cast<PropertyRecord &>(record) = p_property;
		// A null accessor becomes an empty name. With an empty setter the property is left out of
		// get_stored_properties.
		record.setter = StringName(p_setter ? p_setter : "");
		record.getter = StringName(p_getter ? p_getter : "");
		p_class->properties.push_back(record);
	}

	void	add_constant(ClassInfo *p_class, const char *p_enum, const char *p_name, int64_t p_value)
	{
		p_class->constants.push_back({ StringName(p_enum), StringName(p_name), p_value, false });
	}
}
