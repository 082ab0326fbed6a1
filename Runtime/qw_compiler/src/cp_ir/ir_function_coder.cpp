/*
 * Turns a function's instructions into a flat byte stream and steps through such a stream to check
 * it. Encode takes the instructions in order, skips NOPs, converts each generic instruction into
 * the typed form for its opcode and appends the bytes; calls, whose length depends on their
 * arguments, are written straight into the array. WalkBytecode uses the size of each instruction
 * to find the next and stops at the first one that is not valid.
 */
#include "cp_ir_bytecode.h"
#include "cp_ir_ops.h"
#include "cp_log.h"

#include "kr_assert.h"
#include "kr_log.h"

namespace Flarewisp
{
	using namespace Compiler::IR;

	namespace
	{
		// Room for `size` more bytes, growing to n + n/2 + 8 for n needed.
		u8	*Extend(TArray<u8> &bytes, u32 size)
		{
			// Summed in 64 bits so that it cannot wrap before the limit is tested. The pointer
			// returned is good until the next call, which may move the array.
			const u64	needed = u64(bytes.Count()) + size;
			if (needed > 0xFFFFFFFFull)
				return nullptr;
			if (needed > bytes.Capacity() && !bytes.Reserve(TArrayStaticController<>::GrowCapacity(u32(needed))))
				return nullptr;
			const u32	at = bytes.Count();
			bytes.Resize(needed);	// within capacity: cannot fail
			return bytes.Data() + at;
		}

		u32		LineOf(const SCompilerLocation &loc)
		{
			return loc.IsNodeForm() ? 0u : loc.Line();
		}

		// The bytes of one encodable instruction into a scratch buffer; 0 when the
		// opcode has no encoding. Calls are written straight into the array.
		u32		EncodeFixed(const SOp_Generic &g, u8 *out)
		{
			switch (g.m_Opcode)
			{
#define QW_ENCODE_CASE(opcode, Type)					\
			case opcode:								\
			{											\
				Type	op;								\
				Type::FromGeneric(g, op);				\
				return Type::EncodeBytecode(out, op);	\
			}
			QW_ENCODE_CASE(Opcode_LoadExternal, SOp_LoadExternal)
			QW_ENCODE_CASE(Opcode_StoreToExternal, SOp_StoreToExternal)
			QW_ENCODE_CASE(Opcode_DisableOpts, SOp_DisableOpts)
			QW_ENCODE_CASE(Opcode_Debug, SOp_Debug)
			QW_ENCODE_CASE(Opcode_Reinterpret, SOp_Reinterpret)
			QW_ENCODE_CASE(Opcode_TypeConverter, SOp_TypeConverter)
			QW_ENCODE_CASE(Opcode_VectorConstructor, SOp_VectorConstructor)
			QW_ENCODE_CASE(Opcode_VectorSwizzler, SOp_VectorSwizzler)
			QW_ENCODE_CASE(Opcode_VectorPermute, SOp_VectorPermute)
			QW_ENCODE_CASE(Opcode_MathOp, SOp_MathOp)
			QW_ENCODE_CASE(Opcode_MathFunc1, SOp_MathFunc)
			QW_ENCODE_CASE(Opcode_MathFunc2, SOp_MathFunc)
			QW_ENCODE_CASE(Opcode_MathFunc3, SOp_MathFunc3)
			QW_ENCODE_CASE(Opcode_Select, SOp_Select)
#undef QW_ENCODE_CASE
			default:
				// Discretization points, partial derivatives and integrations have no case above,
				// so a function that still holds one fails to encode.
				return 0;
			}
		}

		bool	EncodeCall(const SOp_Generic &g, TMemoryView<const SCompilerIRExternalFunction> functions, TArray<u8> &bytes)
		{
			SOp_FunctionCall	op;
			SOp_FunctionCall::FromGeneric(g, op);
			const u32	n = op.m_ArgCount > 255 ? 255 : op.m_ArgCount;
			op.m_ArgCount = n;
			// Header and arguments get their room in one go, because a second Extend could move
			// the array under the out pointer. The count in the header and the loop below both use
			// n, so they agree.
			u8			*out = Extend(bytes, SOp_FunctionCall::kHeaderSize + SOp_FunctionCall::kArgSize * n);
			if (out == nullptr)
				return false;
			out += SOp_FunctionCall::EncodeBytecode(out, op);
			const SCompilerIRExternalFunction	*callee = op.m_FunctionIndex < functions.Count() ? &functions[op.m_FunctionIndex] : nullptr;
			for (u32 i = 0; i < n; ++i)
			{
				SCallArgument	arg;
				arg.m_Register = g.m_Operands[i];
				// Needs a known callee that declares this argument with flag 4; an argument past
				// the declared ones gets false.
				arg.m_ViewFlag = callee != nullptr && i < callee->m_Arguments.Count() && (callee->m_Arguments[i].m_Flags & 4u) != 0;
				out += EncodeCallArgument(out, arg);
			}
			return true;
		}
	}

	// Appends to what the array already holds. Encoding goes on after a failure so that each bad
	// instruction is reported, which means that a false result can still leave bytes behind.
	// outOfMemory tells a lack of memory from an unknown opcode.
	bool	Compiler::IR::CFunctionCoder::Encode(const CCompilerIR *ir, const CFunction *function, TArray<u8> &bytes, bool *outOfMemory)
	{
		if (outOfMemory != nullptr)
			*outOfMemory = false;
		if (function == nullptr)
			return false;
		const u32	count = function->Count();
		if (count == 0)
			return true;
		TMemoryView<const SCompilerIRExternalFunction>	functions;
		if (ir != nullptr)
			functions = ir->ExternalFunctions();

		u32		failures = 0;
		bool	noMemory = false;
		for (u32 pos = 0; pos < count; ++pos)
		{
			const SOp_Generic	&g = function->At(pos);
			if (g.m_Opcode == Opcode_NOP)
				continue;
			if (g.m_Opcode == Opcode_FunctionCall)
			{
				if (!EncodeCall(g, functions, bytes))
					noMemory = true;
				continue;
			}
			// EncodeBytecode is given no buffer size, so each encoding listed in EncodeFixed has
			// to fit in these 32 bytes.
			u8			scratch[32];
			const u32	size = EncodeFixed(g, scratch);
			if (size == 0)
			{
				++failures;
				CLog::Log(LogLevel_Warning, Compiler::LogClass(), "CFunctionCoder::Encode : Unknown IR instruction (l.%d):  %d @ %d/%d",
						  s32(LineOf(g.m_Location)), s32(g.m_Opcode), s32(pos), s32(count));
				continue;
			}
			u8	*out = Extend(bytes, size);
			if (out == nullptr)
			{
				noMemory = true;
				continue;
			}
			__builtin_memcpy(out, scratch, size);
		}
		if (noMemory && outOfMemory != nullptr)
			*outOfMemory = true;
		if (failures != 0)
		{
			const char	*name = function->Name().ToStringView().Data();
			CLog::Log(LogLevel_Warning, Compiler::LogClass(), "CFunctionCoder::Encode : Failed encoding %d/%d instructions (function \"%s\")",
					  s32(failures), s32(count), name != nullptr ? name : "");
		}
		return failures == 0 && !noMemory;
	}

	namespace Compiler
	{
		namespace IR
		{
			bool	CFunctionCoder::Decode(const CCompilerIR *, TMemoryView<const u8>, CFunction *)
			{
				QW_RELEASE_ASSERT_MESSAGE(false, "<Not implemented>");
				return false;
			}

			// The offset must lie inside the bytecode, since the opcode byte is read before any
			// size check. A result of 0 means corrupt data and has been logged.
			u32		WalkStep(TMemoryView<const u8> bytecode, u32 offset)
			{
				const u8	*in = bytecode.Data() + offset;
				const u32	b = in[0];
				if (!IsOpcode(b))
				{
					CLog::Log(LogLevel_Error, Compiler::LogClass(), "corrupt IR bytecode @%05X ! (illegal instruction %02X)", offset, b);
					return 0;
				}
				const u32	size = CheckedInstructionSize(in, bytecode.Count() - offset);
				if (size == 0)
					CLog::Log(LogLevel_Error, Compiler::LogClass(), "corrupt IR bytecode @%05X ! (could not decode instruction %02X)", offset, b);
				return size;
			}

			bool	WalkBytecode(TMemoryView<const u8> bytecode, SBytecodeWalkStats *outStats)
			{
				u32	offset = 0;
				while (offset < bytecode.Count())
				{
					const u32	size = WalkStep(bytecode, offset);
					// A size of 0 has to end the walk, or the offset would stop moving.
					if (size == 0)
						return false;
					if (outStats != nullptr)
					{
						// WalkStep has accepted the byte as an opcode, so the index is at least 0.
						// The counts are added to what outStats holds, and after a failure they
						// cover the instructions before the bad one.
						const u32	op = bytecode[offset] - Opcode_First;
						++outStats->m_InstructionCount;
						++outStats->m_Counts[op];
						outStats->m_Bytes[op] += size;
					}
					offset += size;
				}
				return true;
			}
		}
	}
}
