/*
 * Calls a bound native function from bytecode, and encodes, describes and checks that instruction.
 * Execution turns each argument into one pointer-sized slot, holding a view, an address or a
 * value, and passes the slot array to the link's stub. Encode derives the argument flags from the
 * register words, and _ExecBytecode and Slots later read those same flags. The slot order is
 * fixed: result view, object, then arguments. A change to how an argument travels must be made in
 * both _ExecBytecode and Slots.
 */
#include "cbvm_meta_ops.h"
#include "cbvm_program.h"

#include "cp_cpu_bindings.h"

#include <cstring>

namespace Flarewisp
{
	u32		CMetaOp_FunctionCall::_ExecBytecode(const CBytecodeExecContext &context, const u8 *in)
	{
		const u32	flags = in[1];
		const u32	k = CBVM::ReadExt(in + 2);
		const u32	slot = CBVM::ReadU16(in + 4);
		const u32	argCount = in[6];
		const u32	result = CBVM::ReadU32(in + 7);
		// Computed before any check, because each early exit must still step over the header and
		// all the arguments.
		const u32	length = CBVM::kCallHeaderSize + CBVM::kCallArgSize * argCount;
		// Validated programs never carry more; the lists below have no room for them.
		if (argCount > kMaxCallArgs)
			return length;

		const TMemoryView<const Compiler::SCPUBinding>	links = context.m_Program->Bindings();
		if (slot >= links.Count())
			return length;
		const Compiler::SCPUBinding	&link = links[slot];
		if (link.m_CallStub == nullptr || link.m_Function == nullptr)
			return length;
		const CRuntimeCPUBindings	&bindings = *context.m_Externals;
		// kInvalidIndex means a call without an object, so it skips the range check.
		if (k != kInvalidIndex && k >= bindings.m_BindingCount)
			return length;

		const u32	c = (flags & CallFlag_BatchCount) != 0 ? context.m_Cache->m_Count : 1u;
		// Two spare slots sit in front for the result view and the object; `views` needs one
		// spare, for the result. The slots point into `views`, so both arrays must live until the
		// stub returns.
		void		*slots[kMaxCallArgs + 2];
		SStridedMemoryViewRawStorage	views[kMaxCallArgs + 1];
		u32			viewCount = 0;

		for (u32 j = 0; j < argCount; ++j)
		{
			const u8	*arg = in + CBVM::kCallHeaderSize + CBVM::kCallArgSize * j;
			const u32	argFlags = arg[0];
			const u32	word = CBVM::ReadU32(arg + 1);
			// The low three bits are flags and the rest the element size: a size of 12 is stored
			// as 96.
			const u32	elementSize = argFlags >> 3;
			u8			*address = word != CBVM::kNoRegister ? context.Register(word) : nullptr;
			void		*&out = slots[2 + j];
			if ((argFlags & ArgFlag_View) != 0)
			{
				SStridedMemoryViewRawStorage	&view = views[viewCount++];
				// Stride 0 lets a uniform register pose as c equal elements.
				view = { address, c, (argFlags & ArgFlag_Varying) != 0 ? elementSize : 0u };
				out = &view;
			}
			else if ((argFlags & ArgFlag_ByAddress) != 0 || elementSize > 8)
				out = address;
			else
			{
				// Scalars and handles travel by value in the slot.
				out = nullptr;
				// The register's content goes into the slot, not its address; without a register
				// the slot stays null.
				if (address != nullptr)
					memcpy(&out, address, sizeof(out));
			}
		}

		// Arguments already start at slot 2, and the optional leading slots are filled backwards
		// from there. With three arguments, an object alone gives first = 1 and four slots; adding
		// a result view gives first = 0 and five.
		u32	first = 2;
		if (k != kInvalidIndex)
		{
			memcpy(&slots[--first], bindings.m_Bindings[k].m_Data, sizeof(void*));
		}
		void	*resultPointer = nullptr;
		if (result != CBVM::kNoRegister)
		{
			u8	*storage = context.Register(result);
			if ((flags & CallFlag_ResultView) != 0)
			{
				SStridedMemoryViewRawStorage	&view = views[viewCount++];
				view = { storage, c, CBVM::kTypeElementSize[CBVM::RegTypeRow(result)] };
				slots[--first] = &view;
			}
			else
				resultPointer = storage;
		}
		// resultPointer stays null both for a call without a result and for one whose result is a
		// view in the slots.
		reinterpret_cast<FCallStub>(link.m_CallStub)(slots + first, argCount + (2 - first), link.m_Function, resultPointer);
		return length;
	}
}

namespace Flarewisp
{
	u8		CMetaOp_FunctionCall::CallFlags(bool irBatch, bool resultView, bool anyVaryingArgument)
	{
		// One varying argument is enough to give views the batch count, even if the call itself is
		// not a batch one.
		return u8((irBatch ? CallFlag_Batch : 0u) | (resultView ? CallFlag_ResultView : 0u) | (irBatch || anyVaryingArgument ? CallFlag_BatchCount : 0u));
	}

	u8		CMetaOp_FunctionCall::ArgumentFlags(u32 word, bool asView)
	{
		const u32	view = asView ? ArgFlag_View : 0u;
		if (word == CBVM::kNoRegister)
			return u8(view);
		const u32	row = CBVM::RegTypeRow(word);
		const u32	size = CBVM::kTypeElementSize[row];
		// Row 0 holds handles, which stay by value whatever their size; other types above 4 bytes
		// go by address, so a float2 does too.
		const u32	byAddress = size > 4 && row != 0 ? ArgFlag_ByAddress : 0u;
		return u8(view | (CBVM::RegIsVarying(word) ? ArgFlag_Varying : 0u) | byAddress | (size << 3));
	}

	u32		CMetaOp_FunctionCall::Encode(u8 *out, const CBVM::SMetaOp_GenericDesc &desc, u8 callFlags, const bool *asView)
	{
		const u32	count = desc.OperandCount();
		if (count > kMaxCallArgs)
			return 0;
		u8	argFlags[kMaxCallArgs];
		for (u32 j = 0; j < count; ++j)
			argFlags[j] = ArgumentFlags(desc.m_Op.Operand(j).Word(), asView != nullptr && asView[j]);
		const u32	length = CBVM::EncodeInstruction(out, desc, argFlags);
		// The call flags go in only after a successful encode; a length of 0 reports failure, as
		// does having too many arguments.
		if (length != 0)
			out[1] = callFlags;
		return length;
	}

	// Lists the kind of each slot in the order _ExecBytecode lays them out, testing the flags in
	// the same sequence: view first, then address, then handle or value.
	u64		CMetaOp_FunctionCall::Slots(const u8 *in)
	{
		const u32	flags = in[1];
		const u32	k = CBVM::ReadExt(in + 2);
		const u32	argCount = in[6];
		const u32	result = CBVM::ReadU32(in + 7);
		u64	slots = 0;
		if (result != CBVM::kNoRegister && (flags & CallFlag_ResultView) != 0)
			slots = Compiler::AddCallSlot(slots, Compiler::CallSlot_View);
		if (k != kInvalidIndex)
			slots = Compiler::AddCallSlot(slots, Compiler::CallSlot_Object);
		for (u32 j = 0; j < argCount && j < kMaxCallArgs; ++j)
		{
			const u8	*arg = in + CBVM::kCallHeaderSize + CBVM::kCallArgSize * j;
			const u32	argFlags = arg[0];
			const u32	word = CBVM::ReadU32(arg + 1);
			if ((argFlags & ArgFlag_View) != 0)
				slots = Compiler::AddCallSlot(slots, Compiler::CallSlot_View);
			else if ((argFlags & ArgFlag_ByAddress) != 0 || (argFlags >> 3) > 8)
				slots = Compiler::AddCallSlot(slots, Compiler::CallSlot_Address);
			else if (word != CBVM::kNoRegister && CBVM::RegTypeRow(word) == 0)
				slots = Compiler::AddCallSlot(slots, Compiler::CallSlot_Object);	// a handle travels as the object's pointer
			else
				slots = Compiler::AddCallSlot(slots, Compiler::CallSlot_Value);
		}
		return slots;
	}

	// The argument flags say how each register travels; they must say what the
	// register is: a varying view only of a varying register at its element
	// size, and no element size but the register's. A result given as a view
	// of the whole batch must be varying (a uniform slot holds one element).
	// The bound object is the content of its external's cell: only an object
	// external (the class type) holds one, a value's storage would be called
	// through as a pointer.
	bool	CMetaOp_FunctionCall::_AcceptsOperands(const u8 *in, const CBVM::SProgramLimits &limits)
	{
		const u32	k = CBVM::ReadExt(in + 2);
		if (k != kInvalidIndex && limits.m_Externals != nullptr && k < limits.m_ExternalCount && limits.m_Externals[k].m_TypeIndex != ~0u)
			return false;
		const u32	flags = in[1];
		const u32	argCount = in[6];
		const u32	result = CBVM::ReadU32(in + 7);
		if (result != CBVM::kNoRegister && (flags & CallFlag_ResultView) != 0 && (flags & CallFlag_BatchCount) != 0 && !CBVM::RegIsVarying(result))
			return false;
		for (u32 j = 0; j < argCount; ++j)
		{
			const u8	*arg = in + CBVM::kCallHeaderSize + CBVM::kCallArgSize * j;
			const u32	argFlags = arg[0];
			const u32	word = CBVM::ReadU32(arg + 1);
			const u32	elementSize = argFlags >> 3;
			if (word == CBVM::kNoRegister)
			{
				// Without a register only the view bit may be set, which is just what
				// ArgumentFlags produces for it.
				if ((argFlags & ~u32(ArgFlag_View)) != 0)
					return false;
				continue;
			}
			// A nonzero size must match the register's type exactly, because it becomes the view's
			// stride and decides between value and address.
			if (elementSize != 0 && elementSize != CBVM::kTypeElementSize[CBVM::RegTypeRow(word)])
				return false;
			if ((argFlags & ArgFlag_Varying) != 0 && !CBVM::RegIsVarying(word))
				return false;
		}
		return true;
	}
}
