// The engine's utility functions the library uses (@GlobalScope).
#pragma once

#include "godot/variant/variant.hpp"

namespace godot
{
	class UtilityFunctions
	{
	public:
		// One line of the arguments' texts, on the engine's output.
		template <class... A>
		static void	print(const A &...p_arguments)
		{
			VariantArguments<sizeof...(A)>	arguments(p_arguments...);
			print_internal(arguments.pointers, static_cast<int>(sizeof...(A)));
		}
		template <class... A>
		static void	printerr(const A &...p_arguments)
		{
			VariantArguments<sizeof...(A)>	arguments(p_arguments...);
			printerr_internal(arguments.pointers, static_cast<int>(sizeof...(A)));
		}
		static bool	is_instance_id_valid(uint64_t p_id);
		static bool	is_instance_valid(const Variant &p_instance);

	private:
		static void	print_internal(const Variant **p_arguments, int p_count);
		static void	printerr_internal(const Variant **p_arguments, int p_count);
	};
}
