// The compile-target names, read from the back-end target table.
#include "ps_compile_targets.h"
#include "ps_compile_cache_build_args.h"

namespace Flarewisp
{
	namespace Compiler
	{
		static_assert(u32(Target__Count) == u32(BackendTarget__Count) && u32(Target_Prospero) == u32(BackendTarget_Prospero),
					  "the compile targets and the back-end targets are one list");

		CStringView	GPUTargetName(u32 target)
		{
			return target < Target__Count ? CStringView(BackendTargetInfo(target).m_TargetName) : CStringView();
		}

		CStringView	BackendName(u32 target)
		{
			return target < Target__Count ? CStringView(BackendTargetInfo(target).m_RegistryName) : CStringView();
		}

		CString	BackendEntryName(u32 target)
		{
			if (target >= Target__Count)
				return CString();
			const SBackendTargetInfo	&info = BackendTargetInfo(target);
			return CString::Format("%s/%s", info.m_TargetName, info.m_RegistryName);
		}
	}
}
