// The CPU VM's log class ("ExecBackend|CPU|VM"). The plug-in's start-up
// registers it and stores it here; until then the VM logs under the kernel's
// unknown class.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	namespace CBVM
	{
		u32		LogClass();
		void	SetLogClass(u32 logClass);
	}
}
