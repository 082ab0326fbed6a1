/*
 * Zero-fills the buffer bound to one external, strides included, so any gap between elements is
 * cleared too. Whenever there is nothing to clear, it still returns the instruction length so that
 * execution can move on.
 */
#include "cbvm_meta_ops.h"
#include "cbvm_program.h"

#include <cstring>

namespace Flarewisp
{
	u32		CMetaOp_ExternalClear::_ExecBytecode(const CBytecodeExecContext &context, const u8 *instruction)
	{
		QW_CBVM_EXEC_SCOPE("_ExecBytecode");
		constexpr u32				kClearLength = 3;
		const u32					k = CBVM::ReadExt(instruction + 1);
		const CRuntimeCPUBindings	&bindings = *context.m_Externals;
		const TMemoryView<const SRuntimeExternal>	externals = context.m_Program->Externals();
		if (k >= bindings.m_BindingCount || k >= externals.Count())
			return kClearLength;
		const SRuntimeExternal			&external = externals[k];
		const CBVM::SExternalBinding	&binding = bindings.m_Bindings[k];
		const u64						stride = binding.Stride();
		if ((external.m_SkipFlags & 2u) != 0 || stride == 0 || binding.m_Data == nullptr)
			return kClearLength;
		// A meta type above 2 covers the batch, any other a single element: stride 16 with 100
		// elements clears 1600 bytes.
		const u64	n = external.m_MetaType > 2 ? context.m_Cache->m_Count : 1u;
		if (n != 0)
			memset(binding.m_Data, 0, stride * n);
		return kClearLength;
	}

	// The clear has no register: any external it may name is fine.
	bool	CMetaOp_ExternalClear::_AcceptsOperands(const u8 *, const CBVM::SProgramLimits &) { return true; }
}
