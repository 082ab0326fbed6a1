// The back-end targets a layer compile cache is written for: a view over
// target records, each one a Compiler::ETarget id followed by that target's
// bytecode-cache callback data.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"

namespace Flarewisp
{
	struct SCompileCacheTarget
	{
		u32		m_Target = 0;				// Compiler::ETarget
		void	*m_CallbackData = nullptr;	// the target's bytecode-cache data, not owned
	};

	struct SCompileCacheBuildArgs
	{
		TMemoryView<const SCompileCacheTarget>	m_Targets;
	};
}
