// The compile-target name tables.
#include "ps_compile_targets.h"

namespace Flarewisp
{
	namespace Compiler
	{
		namespace
		{
			struct STargetNames
			{
				const char	*m_Target;
				const char	*m_Backend;
			};
			constexpr STargetNames	kNames[Target__Count] =
			{
				{ "CPU", "CPU_VM" },
				{ "CPU", "CPU_ISPC" },
				{ "D3D11", "GPU_D3D" },
				{ "D3D12", "GPU_D3D" },
				{ "D3D12U", "GPU_D3D" },
				{ "D3D11X", "GPU_D3D" },
				{ "D3D12X", "GPU_D3D" },
				{ "D3D12XS", "GPU_D3D" },
				{ "Prospero", "GPU_PSSLC" },
			};
		}

		CStringView	GPUTargetName(u32 target)
		{
			return target < Target__Count ? CStringView(kNames[target].m_Target) : CStringView();
		}

		CStringView	BackendName(u32 target)
		{
			return target < Target__Count ? CStringView(kNames[target].m_Backend) : CStringView();
		}

		CString	BackendEntryName(u32 target)
		{
			if (target >= Target__Count)
				return CString();
			return CString::Format("%s/%s", kNames[target].m_Target, kNames[target].m_Backend);
		}
	}
}
