// The interface table, filled at entry from the engine's look-up function.
#include "godot/core/interface.hpp"

#include <cstdio>
#include <string>
#include <type_traits>

namespace godot::internal
{
	// Holds the engine's function table and the two pointers that identify this library to the
	// engine, and fills the table at entry. One list, interface_names.inc, is expanded several
	// times with different macros, giving the indices, the names and the look-ups. A function the
	// engine lacks gets a stub of the same signature, so its entry can still be called.
	Interface					gdextension;
	GDExtensionClassLibraryPtr	library = nullptr;
	void						*token = nullptr;

	namespace
	{
		// Expanded from the same list as kNames and so in the same order: k_print_error indexes
		// "print_error" there. The closing kInterfaceCount equals the number of entries.
		enum InterfaceIndex
		{
#define QW_GODOT_INTERFACE(m_name, m_type) k_##m_name,
#include "godot/interface_names.inc"
			kInterfaceCount
		};

		const char	*const kNames[kInterfaceCount] = {
#define QW_GODOT_INTERFACE(m_name, m_type) #m_name,
#include "godot/interface_names.inc"
		};


		// What a function the engine lacks points at: an error naming it, and
		// nothing done (a zero result).
		template <size_t kIndex, class F> struct Missing;
		// Takes the function pointer type apart into result and arguments, so that call matches
		// the table entry exactly and can be assigned to it without a cast.
		template <size_t kIndex, class R, class... A>
		struct Missing<kIndex, R (*)(A...)>
		{
			static R	call(A...)
			{
				std::fprintf(stderr, "ERROR: the engine has no interface function '%s'; this step does nothing.\n", kNames[kIndex]);
				if constexpr (!std::is_void_v<R>)
					return R{};
			}
		};
	}

	bool	load_interface(GDExtensionInterfaceGetProcAddress p_get_proc_address)
	{
		gdextension = Interface();
		// Missing names are only marked during the look-ups and reported after them, because
		// print_error may come later in the list than the function being reported.
		bool	missing[kInterfaceCount] = {};
		bool	complete = true;
#define QW_GODOT_INTERFACE(m_name, m_type)                                                         \
		if (GDExtensionInterfaceFunctionPtr function = p_get_proc_address(#m_name))                \
			gdextension.m_name = reinterpret_cast<m_type>(function);                               \
		else                                                                                       \
		{                                                                                          \
			gdextension.m_name = &Missing<k_##m_name, m_type>::call;                               \
			missing[k_##m_name] = true;                                                            \
			complete = false;                                                                      \
		}
#include "godot/interface_names.inc"
		// Each missing one once, through the engine's error print when it has one.
		for (size_t i = 0; i < kInterfaceCount; ++i)
		{
			if (!missing[i])
				continue;
			const std::string	text = std::string("The engine has no GDExtension interface function '") + kNames[i] + "'.";
			// If print_error itself is missing, its entry is a stub that would complain about
			// itself and drop the text, so stderr is used directly.
			if (!missing[k_print_error])
				gdextension.print_error(text.c_str(), "load_interface", __FILE__, __LINE__, false);
			else
				std::fprintf(stderr, "ERROR: %s\n", text.c_str());
		}
		// One missing function is enough for false, though the table is filled to the end either
		// way.
		return complete;
	}
}
