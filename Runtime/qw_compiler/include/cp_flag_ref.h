// A reference to a cancel flag owned elsewhere: running programs test it
// between instructions, while the owner may set it under its lock. The flag
// is read atomically.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	class CCriticalSection;

	struct SFlagRef
	{
		u32					*m_Flag = nullptr;	// non-zero: set
		CCriticalSection	*m_Lock = nullptr;	// the owner's, or null
		u32					m_Word = 0;

		void	Clear() { m_Flag = nullptr; m_Lock = nullptr; m_Word = 0; }
		void	Bind(u32 *flag, CCriticalSection *lock) { m_Flag = flag; m_Lock = lock; }

		// False without a flag, or while the flag is 0. A set flag with
		// `synchronise` and a bound lock waits for the owner (takes and releases
		// its lock), then reads the flag again.
		bool	IsSet(bool synchronise) const;
	};
}
