// get_proc_address: the table of interface functions by name, and the
// names extensions asked for.
#include "standin/interface.hpp"

#include <cstring>
#include <mutex>

#include "interface_functions.hpp"

namespace standin
{
	namespace
	{
		struct Entry
		{
			const char						*name;
			GDExtensionInterfaceFunctionPtr	function;
		};

		// Name and function come from one list, so they can't get out of step. The static_cast
		// checks the function's type before the reinterpret_cast erases it; the caller must cast
		// back to that type before calling.
		const Entry	kTable[] = {
#define QW_GODOT_INTERFACE(m_name, m_type) { #m_name, reinterpret_cast<GDExtensionInterfaceFunctionPtr>(static_cast<m_type>(&iface::m_name)) },
#include "godot/interface_names.inc"
		};

		struct Asked
		{
			std::mutex					lock;
			std::vector<std::string>	names;
		};

		Asked	&asked()
		{
			// Never deleted, so the list and its lock can still be used while other static objects
			// are being destroyed.
			static Asked	*a = new Asked();
			return *a;
		}
	}

	GDExtensionInterfaceFunctionPtr	get_proc_address(const char *p_name)
	{
		if (!p_name)
			return nullptr;
		{
			Asked	&a = asked();
			std::lock_guard<std::mutex>	guard(a.lock);
			// Recorded before the search, so names that are not in the table are kept too, as are
			// repeats. The lock covers just the list, since the table is constant.
			a.names.emplace_back(p_name);
		}
		for (const Entry &e : kTable)
			if (std::strcmp(e.name, p_name) == 0)
				return e.function;
		return nullptr;
	}

	std::vector<std::string>	asked_names()
	{
		Asked	&a = asked();
		std::lock_guard<std::mutex>	guard(a.lock);
		// The copy is made while the lock is held, so the caller can read it freely as other
		// threads add names.
		return a.names;
	}

	void	clear_asked_names()
	{
		Asked	&a = asked();
		std::lock_guard<std::mutex>	guard(a.lock);
		a.names.clear();
	}

	std::vector<std::string>	interface_names()
	{
		std::vector<std::string>	names;
		for (const Entry &e : kTable)
			names.emplace_back(e.name);
		return names;
	}
}
