// The utility functions, and the names the class database records use.
#include "godot/variant/utility_functions.hpp"

#include <cstring>

#include "godot/core/engine_call.hpp"
#include "godot/core/type_info.hpp"

namespace godot
{
	// Forwards printing and instance checks to the engine's utility functions, and turns C++ type
	// and enum names into the forms that class registration uses.
	void	UtilityFunctions::print_internal(const Variant **p_arguments, int p_count)
	{
		internal::utility_call_vararg<api::utility::print>(p_arguments, p_count);
	}

	void	UtilityFunctions::printerr_internal(const Variant **p_arguments, int p_count)
	{
		internal::utility_call_vararg<api::utility::printerr>(p_arguments, p_count);
	}

	bool	UtilityFunctions::is_instance_id_valid(uint64_t p_id)
	{
		return internal::utility_call<api::utility::is_instance_id_valid, bool>(static_cast<int64_t>(p_id));
	}

	bool	UtilityFunctions::is_instance_valid(const Variant &p_instance)
	{
		return internal::utility_call<api::utility::is_instance_valid, bool>(p_instance);
	}

	namespace internal
	{
		String	variant_type_name(GDExtensionVariantType p_type)
		{
			return String(api::variant_type_name(p_type));
		}

		StringName	enum_class_name(const char *p_qualified)
		{
			// "Node::ProcessMode" becomes "Node.ProcessMode", the engine's spelling for a nested
			// enum.
			return StringName(String(p_qualified).replace("::", "."));
		}

		StringName	enum_short_name(const char *p_qualified)
		{
			// Starting at the whole text leaves a name without "::" unchanged. In "A::B::C", last
			// moves to "B::C" and then "C"; the step of 2 skips the separator just found.
			const char	*last = p_qualified;
			for (const char *p = p_qualified; (p = std::strstr(p, "::")); p += 2)
				last = p + 2;
			return StringName(last);
		}
	}
}
