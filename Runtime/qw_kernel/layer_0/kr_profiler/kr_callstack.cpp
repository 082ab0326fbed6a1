#include "kr_callstack.h"

namespace Flarewisp
{
	// A frame starts with the caller's saved frame pointer, then the return
	// address. The walk stops at the first frame that does not lie above the
	// previous one, or lies too far above the first (a corrupt or foreign chain).
	__attribute__((noinline)) u32	Callstack::Capture(u32 skip, void **addresses, u32 max)
	{
		static constexpr ureg	kMaxStackSpan = 7999999;
		void	**const first = static_cast<void**>(__builtin_frame_address(0));
		void	**frame = first;
		auto	valid = [first](void **next, void **previous)
		{
			return next != nullptr && next > previous && reinterpret_cast<ureg>(next) < reinterpret_cast<ureg>(first) + kMaxStackSpan && (reinterpret_cast<ureg>(next) & (sizeof(void*) - 1)) == 0;
		};
		for (u32 i = 0; i < skip; ++i)
		{
			void	**next = static_cast<void**>(frame[0]);
			if (!valid(next, frame))
				return 0;
			frame = next;
		}
		u32	count = 0;
		while (count < max)
		{
			addresses[count++] = frame[1];
			void	**next = static_cast<void**>(frame[0]);
			if (!valid(next, frame))
				break;
			frame = next;
		}
		return count;
	}
}
