// RefCounted: the engine's counting, with its first-reference rule.
#include "standin/object.hpp"

namespace standin
{
	bool	RefCounted::init_ref()
	{
		if (!reference())
			return false;
		// A new object starts at one; the first Ref takes that one over.
		int64_t	initial = 1;
		if (m_Initial.compare_exchange_strong(initial, 0, std::memory_order_acq_rel))
			unreference();
		return true;
	}

	bool	RefCounted::reference()
	{
		int64_t	count = m_Count.load(std::memory_order_acquire);
		do
		{
			if (count == 0)
				return false;	// already on its way out
		} while (!m_Count.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel));
		reference_bindings(true);
		return true;
	}

	bool	RefCounted::unreference()
	{
		const int64_t	count = m_Count.fetch_sub(1, std::memory_order_acq_rel) - 1;
		const bool		let_go = reference_bindings(false);
		return count == 0 && let_go;
	}
}
