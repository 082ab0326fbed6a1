/*
 * Copies a register into the buffer bound to an external. The entry points share ExecStore and
 * differ in the stream copier they pass: the counted one, the uncounted one, or one supplied by
 * the caller. Register type, strides and element count are settled once, then the copier does the
 * whole batch.
 */
#include "cbvm_meta_ops.h"
#include "cbvm_program.h"
#include "cbvm_stream_copier.h"

namespace Flarewisp
{
	namespace
	{
		// One opcode byte, a four-byte register word and a two-byte external index.
		constexpr u32	kStoreLength = 7;

		template<bool _Counted>
		u32		ExecStore(const CBytecodeExecContext &context, const u8 *in, CBVM::FStoreStream store)
		{
			const u32					source = CBVM::ReadU32(in + 1);
			const u32					k = CBVM::ReadExt(in + 5);
			const CRuntimeCPUBindings	&bindings = *context.m_Externals;
			const TMemoryView<const SRuntimeExternal>	externals = context.m_Program->Externals();
			// The index must lie in both lists, since the caller's bindings and the program's
			// externals can differ in length.
			if (k >= bindings.m_BindingCount || k >= externals.Count())
				return kStoreLength;
			const SRuntimeExternal			&external = externals[k];
			const CBVM::SExternalBinding	&binding = bindings.m_Bindings[k];
			const u32						stride = binding.Stride();
			// An external without a buffer (unknown to the caller) keeps nothing.
			if ((external.m_SkipFlags & 2u) != 0 || stride == 0 || binding.m_Data == nullptr)
				return kStoreLength;

			// The external's rate decides how many elements it receives.
			const u32	n = external.m_MetaType > 2 ? context.m_Cache->m_Count : 1u;
			// Source and destination step separately, so a packed register can fill a buffer with
			// wider spacing. With n = 1 only the first element is stored.
			store(CBVM::RegTypeRow(source), static_cast<u8*>(binding.m_Data), stride,
				  context.Register(source), CBVM::OperandStride(source), n);
			return kStoreLength;
		}
	}

	u32		CMetaOp_ExternalStore::_ExecBytecode(const CBytecodeExecContext &context, const u8 *instruction)
	{
		QW_CBVM_EXEC_SCOPE("_ExecBytecode");
		return ExecStore<true>(context, instruction, &CBVM::StoreStream<true>);
	}

	u32		CMetaOp_ExternalStore::_ExecBytecodeSmall(const CBytecodeExecContext &context, const u8 *instruction)
	{
		return ExecStore<false>(context, instruction, &CBVM::StoreStream<false>);
	}

	// Runs the same checks and element count as the ordinary handlers, with the copy itself left
	// to `store`.
	u32		CBVM::ExecStoreWith(const CBytecodeExecContext &context, const u8 *instruction, FStoreStream store)
	{
		return ExecStore<true>(context, instruction, store);
	}

	bool	CMetaOp_ExternalStore::_AcceptsOperands(const u8 *instruction, const CBVM::SProgramLimits &limits)
	{
		return CBVM::RegisterFitsExternal(CBVM::ReadU32(instruction + 1), CBVM::ReadExt(instruction + 5), false, limits);
	}
}
