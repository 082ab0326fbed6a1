#include "cp_flag_ref.h"

#include "kr_locks.h"

namespace Flarewisp
{
	bool	SFlagRef::IsSet(bool synchronise) const
	{
		if (m_Flag == nullptr)
			return false;
		if (__atomic_load_n(m_Flag, __ATOMIC_ACQUIRE) == 0)
			return false;
		if (synchronise && m_Lock != nullptr)
		{
			// The owner sets the flag inside its update: waiting for its lock lets
			// that update finish before the flag is read again.
			m_Lock->Lock();
			m_Lock->Unlock();
		}
		return __atomic_load_n(m_Flag, __ATOMIC_ACQUIRE) != 0;
	}
}
