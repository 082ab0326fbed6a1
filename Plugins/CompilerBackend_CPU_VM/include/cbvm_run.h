// The run loop's choice of handler table: batches of at most 7 elements run
// the small-batch handlers; larger ones the AVX2 table when the enabled
// features have "AVX2*G" (bit 45), else the AVX table with "AVX*" (bit 43),
// else the generic one. The wide choice follows CCaps::SetEnabledFeatures.
#pragma once

#include "kr_types.h"

#include "cbvm_exec.h"

namespace Flarewisp
{
	namespace CBVM
	{
		constexpr u32	kSmallBatchMaxCount = 7;

		// The table a run over `count` elements uses.
		const FExecBytecode	*ExecTableFor(u32 count);
	}
}
