// The back-end targets an effect compiles for, and their two names.
//
//   id  GPUTargetName  BackendName
//   0   "CPU"          "CPU_VM"
//   1   "CPU"          "CPU_ISPC"
//   2   "D3D11"        "GPU_D3D"
//   3   "D3D12"        "GPU_D3D"
//   4   "D3D12U"       "GPU_D3D"
//   5   "D3D11X"       "GPU_D3D"
//   6   "D3D12X"       "GPU_D3D"
//   7   "D3D12XS"      "GPU_D3D"
//   8   "Prospero"     "GPU_PSSLC"
//
// Ids above 1 are GPU targets. A layer's programs are listed per back end
// under the back end's name ("CPU_VM", "CPU_ISPC", "GPU_D3D"), the name the
// back-end compile files them under and the CPU evaluator looks them up by.
// Both lookups answer the empty view (null text, length 0) for any other id.
#pragma once

#include "kr_types.h"
#include "kr_string.h"

namespace Flarewisp
{
	namespace Compiler
	{
		enum ETarget : u32
		{
			Target_CPU_VM = 0,
			Target_CPU_ISPC,
			Target_D3D11,
			Target_D3D12,
			Target_D3D12U,
			Target_D3D11X,
			Target_D3D12X,
			Target_D3D12XS,
			Target_Prospero,
			Target__Count,
		};

		constexpr bool	IsGPUTarget(u32 target) { return target > Target_CPU_ISPC; }

		CStringView		GPUTargetName(u32 target);
		CStringView		BackendName(u32 target);
		// "<GPUTargetName>/<BackendName>"; empty for an unknown id. Older
		// compile caches name their program lists so.
		CString			BackendEntryName(u32 target);
		// The list name of a stored program list: a back end's name stays as
		// it is; the older "<GPUTargetName>/<BackendName>" form of a known
		// target reads as that back end's name; any other name is kept.
		CStringView		ProgramListName(CStringView stored);
	}
}
