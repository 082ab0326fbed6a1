// The deferred calls: call_deferred and CONNECT_DEFERRED signals queue here,
// and the frame (or a test) runs them with flush().
#pragma once

#include "standin/callable.hpp"

namespace standin
{
	namespace MessageQueue
	{
		void	push(const Callable &p_callable, std::vector<Variant> p_arguments);
		// Runs the queued calls in order, those queued meanwhile included;
		// answers how many ran.
		size_t	flush();
		size_t	pending();
	}
}
