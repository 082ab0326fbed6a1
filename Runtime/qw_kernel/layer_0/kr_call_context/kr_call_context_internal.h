// The per-thread note stacks behind CCallContext, created and destroyed by the
// "Kernel|CallContext" module.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	class CCallContext;

	namespace CallContext
	{
		// One thread's notes, alone on its 64-byte line.
		struct alignas(64) SThreadStack
		{
			const CCallContext	**m_Notes;
			u32					m_Count;
			u32					m_Capacity;
		};
		static_assert(sizeof(SThreadStack) == 64);

		struct STable
		{
			SThreadStack	*m_Stacks;
			u32				m_Count;
			u32				m_Capacity;
		};

		static constexpr u32	kThreadStackCount = 256;

		// False when an allocation failed (nothing is left allocated).
		bool	CreateTable();
		// Unpublishes the table first, then frees every stack.
		void	DestroyTable();
	}
}
