// The compiler's log class ("Compiler"). The library's start-up registers it
// and stores it here; until then the compiler logs under the kernel's unknown
// class.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	namespace Compiler
	{
		u32		LogClass();
		void	SetLogClass(u32 logClass);
	}
}
