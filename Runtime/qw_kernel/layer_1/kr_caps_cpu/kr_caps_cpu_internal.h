// Shared between the files of the CPU capabilities module; not a public header.
#pragma once

#include "kr_caps_cpu.h"

#include "kr_log.h"

#define QW_CAPS_LOG(level, ...)	::Flarewisp::CLog::Log(level, ::Flarewisp::CPU::Internal::LogClass(), __VA_ARGS__)

namespace Flarewisp
{
	namespace CPU
	{
		namespace Internal
		{
			enum : s32
			{
				Level_Info = 1,
				Level_Warn = 2,
				Level_Error = 3,
				Level_Critical = 4,
			};

			u32		LogClass();
			// Installs (or clears) the global record.
			void	SetGlobalCaps(CCaps *caps);
		}
	}
}
