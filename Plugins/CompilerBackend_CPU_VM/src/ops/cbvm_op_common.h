// Helpers the register-to-register handlers share: operand steps, the
// slow-path report and count, the family of a register's type and the
// replicated blocks that stand in for a uniform operand inside a vector loop.
#pragma once

#include "kr_perf_monitor.h"
#include "kr_profiler.h"

#include "cp_value_types.h"

#include "cbvm_bytecode.h"
#include "cbvm_exec.h"
#include "cbvm_meta_ops.h"

#include <cstring>

namespace Flarewisp
{
	namespace CBVM
	{
		// A source is read at `elementSize` per element when it is varying or
		// the handler computes a single element, else at 0 (one value for all).
		inline u32	SourceStep(u32 word, u32 elementSize, u32 count) { return RegIsVarying(word) || count == 1 ? elementSize : 0u; }

		inline u32	ElementSizeOf(u32 word) { return kTypeElementSize[RegTypeRow(word)]; }
		inline u32	ComponentsOf(u32 word) { return TypeRowComponents(RegTypeRow(word)); }
		// The one-component type of the register's family (BaseType_Float for
		// "float3"...); "void" for rows past the table.
		inline s32	FamilyOf(u32 word) { return RegTypeRow(word) < u32(BaseType_Count) ? Compiler::IR::TypeTable[RegTypeRow(word)].m_ScalarType : s32(BaseType_Void); }

		// Operand shapes the accept checks share, over register words that passed
		// the layout checks (0xFFFFFFFF or a row of the type table).
		// 1 to 4 components of 32 bits each (bool, int, uint, float, quaternion).
		inline bool	Lanes32(u32 word) { return word != kNoRegister && TypeRowLanes32(RegTypeRow(word)) != 0; }
		inline bool	SameElementSize(u32 a, u32 b) { return a != kNoRegister && b != kNoRegister && ElementSizeOf(a) == ElementSizeOf(b); }

		// The monitor's notice of a site, and the count (CountSlowPath,
		// cbvm_meta_ops.h).
		inline void	ReportSlowPath(const char *key, const char *message)
		{
			CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), key, message);
			CountSlowPath();
		}

		// `bytes` of `block` filled with copies of the `elementSize`-byte value at
		// `src` (bytes a multiple of elementSize).
		inline void	Replicate(u8 *block, const u8 *src, u32 elementSize, u32 bytes)
		{
			for (u32 o = 0; o < bytes; o += elementSize)
				memcpy(block + o, src, elementSize);
		}

		inline u32	LoadLane(const u8 *p) { u32 v; memcpy(&v, p, 4); return v; }
		inline void	StoreLane(u8 *p, u32 v) { memcpy(p, &v, 4); }

		// A kernel that returns nothing, as the handler kernel of an instruction
		// of a fixed `length` in bytes.
		template<void (&exec)(const CBytecodeExecContext &, const u8 *), u32 length>
		inline u32	WithLength(const CBytecodeExecContext &context, const u8 *instruction)
		{
			exec(context, instruction);
			return length;
		}
	}
}

// The two table entries of an op: the generic entry runs `exec` (context,
// instruction) -> length inside the profiler scope `scope`, the small-batch
// entry runs `execSmall` without one. Expanded in the op's own file.
#define QW_CBVM_DEFINE_HANDLER_PAIR(op, scope, exec, execSmall)								\
	u32		op::_ExecBytecode(const CBytecodeExecContext &context, const u8 *instruction)		\
	{																						\
		QW_CBVM_EXEC_SCOPE(scope);															\
		return exec(context, instruction);													\
	}																						\
	u32		op::_ExecBytecodeSmall(const CBytecodeExecContext &context, const u8 *instruction)	\
	{																						\
		return execSmall(context, instruction);												\
	}

// The two entries of an op whose one kernel `exec` serves both tables.
#define QW_CBVM_DEFINE_HANDLERS(op, exec)	QW_CBVM_DEFINE_HANDLER_PAIR(op, "_ExecBytecode", exec, exec)

// The same for an instruction of a fixed `length` whose kernels return nothing.
#define QW_CBVM_DEFINE_FIXED_HANDLERS(op, scope, length, exec, execSmall)					\
	QW_CBVM_DEFINE_HANDLER_PAIR(op, scope, (::Flarewisp::CBVM::WithLength<exec, length>),	\
								(::Flarewisp::CBVM::WithLength<execSmall, length>))
