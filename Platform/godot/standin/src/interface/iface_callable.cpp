// Custom callables.
#include "interface_functions.hpp"
#include "standin/callable.hpp"
#include "standin/error_log.hpp"

namespace standin::iface
{
	// Creates custom callables in the caller's storage and looks up their userdata by token,
	// refusing to create one without call_func or token.
	void	callable_custom_create2(GDExtensionUninitializedTypePtr r_callable, GDExtensionCallableCustomInfo2 *p_callable_custom_info)
	{
		if (!p_callable_custom_info || !p_callable_custom_info->call_func || !p_callable_custom_info->token)
		{
			STANDIN_ERROR("callable_custom_create2: a custom callable needs call_func and token.");
			// The storage is uninitialised, so the failure path must construct a Callable too.
			new (r_callable) Callable();
			return;
		}
		new (r_callable) Callable(Callable::custom(*p_callable_custom_info));
	}

	void	*callable_custom_get_userdata(GDExtensionConstTypePtr p_callable, void *p_token)
	{
		return p_callable ? static_cast<const Callable *>(p_callable)->get_custom_userdata(p_token) : nullptr;
	}
}
