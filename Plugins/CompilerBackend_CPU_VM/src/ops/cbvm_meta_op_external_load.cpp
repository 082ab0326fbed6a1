#include "cbvm_meta_ops.h"
#include "cbvm_program.h"
#include "cbvm_stream_copier.h"

namespace Flarewisp
{
	namespace
	{
		constexpr u32	kLoadLength = 7;

		// What an external without a buffer loads: zeros (a null handle, false,
		// 0), one element broadcast. A program may name an external its caller
		// does not know (a bytecode from a file, a caller older than the
		// program): it reads nothing outside its bindings.
		alignas(16) const u8	kNothingBound[16] = {};

		// `load` decides whether the copy keeps the thread's counters.
		u32		ExecLoad(const CBytecodeExecContext &context, const u8 *in, CBVM::FLoadStream load, CBVM::FGatherStream gather)
		{
			const u32					result = CBVM::ReadU32(in + 1);
			const u32					k = CBVM::ReadExt(in + 5);
			const CRuntimeCPUBindings	&bindings = *context.m_Externals;
			const TMemoryView<const SRuntimeExternal>	externals = context.m_Program->Externals();
			if (k >= bindings.m_BindingCount || k >= externals.Count())
				return kLoadLength;
			const SRuntimeExternal		&external = externals[k];
			if ((external.m_SkipFlags & 1u) != 0)
				return kLoadLength;

			const CBVM::SExternalBinding	&binding = bindings.m_Bindings[k];
			const u8		*data = static_cast<const u8*>(binding.m_Data);
			const u32		typeRow = CBVM::RegTypeRow(result);
			const u32		n = context.ElementCount(result);
			u8				*dst = context.Register(result);
			if (data == nullptr)
			{
				load(typeRow, dst, kNothingBound, 0, n);
				return kLoadLength;
			}
			if (external.m_MetaType == 3 && external.m_TypeIndex != ~0u)
			{
				// Per-instance tables: addressed at the stored element size, never
				// at the binding stride.
				const CBVM::SCopyKind	kind = CBVM::CopyKindOf(typeRow);
				if (bindings.m_InstanceIndex != ~0u)
				{
					const u8	*element = kind.m_Class == CBVM::CopyClass_Handle ? data : data + u64(bindings.m_InstanceIndex) * kind.m_StoredSize;
					load(typeRow, dst, element, 0, n);
				}
				else if (bindings.m_LaneIndexBinding < bindings.m_BindingCount)
				{
					const u32	*indices = static_cast<const u32*>(bindings.m_Bindings[bindings.m_LaneIndexBinding].m_Data);
					gather(typeRow, dst, data, indices, n);
				}
				return kLoadLength;
			}
			load(typeRow, dst, data, binding.Stride(), n);
			return kLoadLength;
		}
	}

	u32		CMetaOp_ExternalLoad::_ExecBytecode(const CBytecodeExecContext &context, const u8 *instruction)
	{
		QW_CBVM_EXEC_SCOPE("_ExecBytecode");
		return ExecLoad(context, instruction, &CBVM::LoadStream<true>, &CBVM::GatherStream<>);
	}

	u32		CMetaOp_ExternalLoad::_ExecBytecodeSmall(const CBytecodeExecContext &context, const u8 *instruction)
	{
		return ExecLoad(context, instruction, &CBVM::LoadStream<false>, &CBVM::GatherStream<>);
	}

	u32		CBVM::ExecLoadWith(const CBytecodeExecContext &context, const u8 *instruction, FLoadStream load, FGatherStream gather)
	{
		return ExecLoad(context, instruction, load, gather);
	}

	namespace CBVM
	{
		// The stream a register meets in ld and st: a register type with a copier
		// of the same class and stored size as the external's declared type, so
		// that a stream sized from the program's interface holds every element
		// the copy touches. The per-instance tables a load reads are addressed
		// by the register's own stored size: a table of the declared type's
		// rows is read only as that type, never past its rows as a wider one.
		bool	RegisterFitsExternal(u32 word, u32 external, bool load, const SProgramLimits &limits)
		{
			(void)load;
			const SCopyKind	kind = CopyKindOf(RegTypeRow(word));
			if (kind.m_Class == CopyClass_None)
				return false;
			if (limits.m_Externals == nullptr)
				return true;
			const SRuntimeExternal	&record = limits.m_Externals[external];
			const SCopyKind	declared = CopyKindOf(record.m_TypeIndex + 1);
			return declared.m_Class == kind.m_Class && declared.m_StoredSize == kind.m_StoredSize;
		}
	}

	bool	CMetaOp_ExternalLoad::_AcceptsOperands(const u8 *instruction, const CBVM::SProgramLimits &limits)
	{
		return CBVM::RegisterFitsExternal(CBVM::ReadU32(instruction + 1), CBVM::ReadExt(instruction + 5), true, limits);
	}
}
