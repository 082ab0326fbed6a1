/*
 * Holds one compiled function's module state: its externals, external functions, pooled constants,
 * messages, and either the instruction list or the bytecode encoded from it. Instructions refer to
 * the tables by index, so a pass that drops entries first marks what is used, then renumbers
 * operands and tables together through a map from old to new index. The find-or-add methods return
 * an existing equal entry before they append, and report failure with kInvalidIndex or an empty
 * register. EncodeBytecode comes last, since it releases the instruction list that the strip
 * passes walk. The reporting methods take m_Lock around the message stream; the tables have no
 * such lock.
 */
#include "cp_ir_module.h"
#include "cp_ir_bytecode.h"

#include "kr_mem.h"

#include <new>

namespace Flarewisp
{
	using namespace Compiler::IR;

	//----------------------------------------------------------------------------
	// Externals

	u32		CCompilerIRExternalsDef::AddExternal()
	{
		return Append(SExternal(), SCompilerIRExternalRange());
	}

	// Entry i of m_Externals and entry i of m_Ranges describe the same external, so both lists
	// must keep the same length and order.
	u32		CCompilerIRExternalsDef::Append(const SExternal &external, const SCompilerIRExternalRange &range)
	{
		const u32	index = m_Externals.PushBack(external);
		if (index == kInvalidIndex)
			return kInvalidIndex;
		if (m_Ranges.PushBack(range) == kInvalidIndex)
		{
			// Without this, a failed range append would leave the lists one apart, and later
			// externals would pair with the wrong ranges.
			m_Externals.PopBack();
			return kInvalidIndex;
		}
		return index;
	}

	// Later externals move down by one, so indices held by instructions and functions have to be
	// remapped by the caller, as _ApplyExternalMaps does.
	void	CCompilerIRExternalsDef::RemoveAt(u32 index)
	{
		m_Externals.Remove(index);
		m_Ranges.Remove(index);
	}

	// If the second reservation fails, the first list keeps its extra room, but neither length has
	// changed and the pairing still holds.
	bool	CCompilerIRExternalsDef::Reserve(u32 count)
	{
		return m_Externals.Reserve(count) && m_Ranges.Reserve(count);
	}

	void	CCompilerIRExternalsDef::Clear()
	{
		m_Externals.Clear();
		m_Ranges.Clear();
	}

	// Both copies are made into local arrays and moved in only once both have succeeded, so a
	// failure leaves this object as it was.
	bool	CCompilerIRExternalsDef::CopyFrom(const CCompilerIRExternalsDef &other)
	{
		TArray<SExternal>					externals;
		TArray<SCompilerIRExternalRange>	ranges;
		if (!externals.Copy(other.m_Externals) || !ranges.Copy(other.m_Ranges))
			return false;
		m_Externals = std::move(externals);
		m_Ranges = std::move(ranges);
		return true;
	}

	bool	SCompilerIRExternalFunction::CopyFrom(const SCompilerIRExternalFunction &other)
	{
		if (this == &other)
			return true;
		// The argument list is the one step that can fail, so it goes first: on false, the name,
		// types and flags below have not been touched.
		if (!m_Arguments.CopyFrom(other.m_Arguments))
			return false;
		m_Name = other.m_Name;
		m_External = other.m_External;
		m_ReturnType = other.m_ReturnType;
		m_Flags = other.m_Flags;
		m_Words[0] = other.m_Words[0];
		m_Words[1] = other.m_Words[1];
		m_Used = other.m_Used;
		for (u32 i = 0; i < 4; ++i)
			m_Callbacks[i] = other.m_Callbacks[i];
		return true;
	}

	namespace
	{
		// The old contents of dst go first, so src must not view dst, and after a failure dst
		// holds only the functions copied so far.
		bool	CopyFunctions(TArray<SCompilerIRExternalFunction> &dst, TMemoryView<const SCompilerIRExternalFunction> src)
		{
			dst.Clear();
			if (!dst.Reserve(src.Count()))
				return false;
			for (const SCompilerIRExternalFunction &f : src)
			{
				SCompilerIRExternalFunction	copy;
				if (!copy.CopyFrom(f))
					return false;
				// Room for every element was reserved above, which is why the result is not
				// checked.
				dst.PushBack(std::move(copy));
			}
			return true;
		}
	}

	//----------------------------------------------------------------------------
	// Module

	CCompilerIR::~CCompilerIR()
	{
		// The constant pool is a raw block obtained through _RawRealloc, so it has to be released
		// by hand.
		Mem::_RawFree(m_Constants);
	}

	PCompilerIR	CCompilerIR::Create()
	{
		return PCompilerIR(Mem::New<CCompilerIR>());
	}

	PCompilerIR	CCompilerIR::CreateFromExternals(const CCompilerIRExternalsDef &externals, TMemoryView<const SExternalFunction> functions,
												 TMemoryView<const SCompilerIRConstant> constants, const PFunction &function)
	{
		PCompilerIR	ir = Create();
		if (ir == nullptr)
			return nullptr;
		// Copies are best effort: the module is still returned, as its creator
		// checks what it needs.
		ir->m_Externals.CopyFrom(externals);
		// Functions are copied in order, so call instructions in the given function can go on
		// using their indices.
		CopyFunctions(ir->m_ExternalFunctions, functions);
		for (const SCompilerIRConstant &c : constants)
		{
			// Constants are appended without looking for duplicates, so each keeps its given
			// position and the register indices in the function stay valid. When growing fails,
			// the pool holds the leading entries only.
			if (ir->m_ConstantCount == ir->m_ConstantCapacity && !ir->_GrowConstants())
				break;
			ir->m_Constants[ir->m_ConstantCount++] = c;
		}
		// The function is shared with the caller through the pointer, where Clone makes a separate
		// one; a change to its instructions is seen from both sides.
		ir->m_Function = function;
		return ir;
	}

	// All or nothing, unlike CreateFromExternals: any failed copy gives null, and the partly
	// filled module is dropped with the local pointer.
	PCompilerIR	CCompilerIR::Clone(const CCompilerIR &source)
	{
		PCompilerIR	ir = Create();
		if (ir == nullptr)
			return nullptr;
		CCompilerIR	&dst = *ir;
		if (!dst.m_Externals.CopyFrom(source.m_Externals) ||
			!dst.m_StrippedExternals.CopyFrom(source.m_StrippedExternals) ||
			!dst.m_Bytecode.Copy(source.m_Bytecode) ||
			!CopyFunctions(dst.m_ExternalFunctions, source.m_ExternalFunctions.View()))
			return nullptr;
		// The count of dst is still zero here, so growth proceeds from the capacity alone. For 30
		// constants the capacity goes 9, 23, 44 and the loop stops after three calls.
		while (dst.m_ConstantCapacity < source.m_ConstantCount)
		{
			if (!dst._GrowConstants())
				return nullptr;
		}
		for (u32 i = 0; i < source.m_ConstantCount; ++i)
			dst.m_Constants[i] = source.m_Constants[i];
		dst.m_ConstantCount = source.m_ConstantCount;
		for (u32 i = 0; i < MetaType_Count; ++i)
			dst.m_RegisterCounts[i] = source.m_RegisterCounts[i];
		{
			// Other threads may be reporting to the source while it is copied; dst needs no lock,
			// as nobody else has it yet.
			CCriticalSectionScope	lock(source.m_Lock);
			dst.m_Messages = source.m_Messages;
		}
		if (source.m_Function != nullptr)
		{
			dst.m_Function = source.m_Function->Clone();
			if (dst.m_Function == nullptr)
				return nullptr;
		}
		return ir;
	}

	// Constants and externals do not count: a module that has them but neither bytecode nor an
	// instruction is empty.
	bool	CCompilerIR::Empty() const
	{
		return m_Bytecode.Empty() && (m_Function == nullptr || m_Function->Count() == 0);
	}

	//----------------------------------------------------------------------------
	// Messages

	bool	CCompilerIR::HasErrors() const
	{
		CCriticalSectionScope	lock(m_Lock);
		return m_Messages.HasErrors();
	}

	// The text is passed as an argument to "%s", here and in the methods below, so a percent sign
	// inside it is printed and not read as a format.
	void	CCompilerIR::ReportError(u32 code, const CString &text)
	{
		CCriticalSectionScope	lock(m_Lock);
		m_Messages.Error(code, "%s", text.Str());
	}

	void	CCompilerIR::ReportErrorAt(u32 code, const SCompilerLocation &location, const CString &text)
	{
		CCriticalSectionScope	lock(m_Lock);
		m_Messages.ErrorCodeAt(code, location, "%s", text.Str());
	}

	void	CCompilerIR::ReportMessageAt(u32 code, u32 severityClass, const SCompilerLocation &location, const CString &text)
	{
		CCriticalSectionScope	lock(m_Lock);
		m_Messages.MessageAt(code, s32(severityClass), location, "%s", text.Str());
	}

	void	CCompilerIR::ReportErrorKindAt(u32 code, u32 kind, const SCompilerLocation &location, const CString &text)
	{
		CCriticalSectionScope	lock(m_Lock);
		m_Messages.ErrorAt(code, kind, location, "%s", text.Str());
	}

	void	CCompilerIR::ReportGenericError(u32 kind)
	{
		CCriticalSectionScope	lock(m_Lock);
		m_Messages.PushGenericError(kind);
	}

	// Adds to what the stream already holds, where AssignMessagesTo replaces it. Only this
	// module's lock is taken, so the caller must keep other threads off the target stream.
	void	CCompilerIR::CopyMessagesTo(CCompilerMessageStream &stream) const
	{
		CCriticalSectionScope	lock(m_Lock);
		stream.AppendStream(m_Messages);
	}

	void	CCompilerIR::AssignMessagesTo(CCompilerMessageStream &stream) const
	{
		CCriticalSectionScope	lock(m_Lock);
		stream.Assign(m_Messages);
	}

	void	CCompilerIR::ClearMessages()
	{
		CCriticalSectionScope	lock(m_Lock);
		m_Messages.Clear();
	}

	void	CCompilerIR::SetMessageLevels(const SCompilerMessageLevels *levels)
	{
		CCriticalSectionScope	lock(m_Lock);
		m_Messages.SetLevels(levels);
	}

	//----------------------------------------------------------------------------
	// Constants

	bool	CCompilerIR::_GrowConstants()
	{
		// Grown from the larger of count and capacity: a copy reserving room
		// before it fills in its entries must still get more each call.
		const u64	n = m_ConstantCount > m_ConstantCapacity ? m_ConstantCount : m_ConstantCapacity;
		// The first block holds 9 entries; later ones add half the size, rounded up, plus 9, so 9
		// becomes 23 and 23 becomes 44. The sum is done in 64 bits so that the check below can see
		// a capacity that no longer fits in 32.
		const u64	capacity = m_Constants == nullptr && m_ConstantCapacity == 0 ? 9 : n + (n + 1) / 2 + 9;
		if (capacity > 0xFFFFFFFFull)
			return false;
		// Growing can move the pool, so a pointer to an entry or its lanes must not be kept across
		// a call that may add a constant. On failure the members still describe the old block.
		void	*block = Mem::_RawRealloc(m_Constants, capacity * sizeof(SCompilerIRConstant), kConstantAlignment);
		if (block == nullptr)
			return false;
		m_Constants = static_cast<SCompilerIRConstant*>(block);
		m_ConstantCapacity = u32(capacity);
		return true;
	}

	// Entries carry no type: a float 1.0 and an integer with the same bits share one entry, and
	// the registers made by FindOrAddConstant differ in their type bits only.
	u32		CCompilerIR::FindOrAddRawConstant(const SCompilerIRConstant &entry)
	{
		const u32	found = m_ConstantIndex.Find(m_Constants, m_ConstantCount, entry);
		if (found != kInvalidIndex)
			return found;
		if (m_ConstantCount == m_ConstantCapacity && !_GrowConstants())
			return kInvalidIndex;
		// The new entry goes at the end, so indices already given out stay valid.
		m_Constants[m_ConstantCount] = entry;
		return m_ConstantCount++;
	}

	CRegID	CCompilerIR::FindOrAddConstant(s32 type, const void *value, u32 size)
	{
		if (value == nullptr)
			return CRegID();
		// A bool type's size counts one byte per lane, but the value is read as 32-bit masks. A
		// three-lane bool of size 3 therefore reads 12 bytes, and the caller must supply that
		// many.
		if (Compiler::IsBoolType(type))
			size = size * 4 < 16 ? size * 4 : 16;
		u32	lanes[4] = {};
		u32	laneCount;
		if (size >= 16)
			laneCount = 4;
		else if (size == 12)
			laneCount = 3;
		else if (size == 4)
			laneCount = 1;
		else
			laneCount = 2;
		// Read no more than the caller gave: a short value leaves lanes at zero.
		__builtin_memcpy(lanes, value, size < laneCount * 4 ? size : laneCount * 4);
		// The lanes are repeated to fill all eight, so equal values always give equal entries: one
		// lane a becomes a,a,a,a,a,a,a,a and three lanes become a,b,c,a,b,c,a,b.
		SCompilerIRConstant	entry;
		for (u32 i = 0; i < 8; ++i)
			entry.m_Lanes[i] = lanes[i % laneCount];
		const u32	index = FindOrAddRawConstant(entry);
		// An index above the limit cannot be expressed in a register, so the caller gets an empty
		// one even though the pool entry exists.
		if (index == kInvalidIndex || index > kMaxConstantIndex)
			return CRegID();
		// The type is stored plus one, so type -1 is encoded as 0 and type 0 as 1.
		return CRegID(u64(index) | (u64(u32(type + 1) & 0x3Fu) << CRegID::kTypeShift));
	}

	// For callers whose bools are one byte per lane; FindOrAddConstant itself expects bools
	// already widened to masks.
	CRegID	CCompilerIR::FindOrAddTypedConstant(const PCompilerIR &ir, s32 type, const void *value, u32 size)
	{
		if (ir == nullptr || value == nullptr)
			return CRegID();
		if (!Compiler::IsBoolType(type))
			return ir->FindOrAddConstant(type, value, size);
		u32			masks[4] = {};
		const u8	*bytes = static_cast<const u8*>(value);
		const u32	lanes = Compiler::DimensionOf(type);
		// Subtracting from zero turns a byte of 1 into 0xFFFFFFFF and leaves 0 as 0, so bytes
		// 1,0,1 become the masks FFFFFFFF, 0, FFFFFFFF.
		for (u32 i = 0; i < lanes && i < size && i < 4; ++i)
			masks[i] = 0u - u32(bytes[i]);
		// The size is still the one in bytes per lane, because FindOrAddConstant multiplies it by
		// four for bool types.
		return ir->FindOrAddConstant(type, masks, size);
	}

	//----------------------------------------------------------------------------
	// External functions

	u32		CCompilerIR::FindExternalFunction(const SExternalFunction &function) const
	{
		const TStridedMemoryView<const SExternalArg>	arguments(function.m_Arguments.Data(), function.m_Arguments.Count());
		return FindExternalFunction(function.m_Name, function.m_External, function.m_ReturnType, arguments);
	}

	// Two functions are the same when name, external, return type and the argument types in order
	// agree. Flags, words, callbacks and the arguments' other fields are not compared.
	u32		CCompilerIR::FindExternalFunction(CStringId name, u32 external, s32 returnType, TStridedMemoryView<const SExternalArg> arguments) const
	{
		for (u32 i = 0; i < m_ExternalFunctions.Count(); ++i)
		{
			const SExternalFunction	&f = m_ExternalFunctions[i];
			if (f.m_Name != name || f.m_External != external || f.m_ReturnType != returnType || f.m_Arguments.Count() != arguments.Count())
				continue;
			bool	same = true;
			for (u32 a = 0; a < f.m_Arguments.Count() && same; ++a)
				same = f.m_Arguments[a].m_Type == arguments[a].m_Type;
			if (same)
				return i;
		}
		return kInvalidIndex;
	}

	namespace
	{
		// Appends one function; a failed argument reservation takes the new
		// entry back out, which leaves every other index as it was since it
		// was appended last.
		u32		AppendExternalFunction(TArray<SCompilerIRExternalFunction> &functions, CStringId name, u32 external, s32 returnType,
									   TStridedMemoryView<const SCompilerIRExternalArg> arguments, u32 flags, u32 word0, u32 word1)
		{
			const u32	index = functions.Emplace();
			if (index == kInvalidIndex)
				return kInvalidIndex;
			SCompilerIRExternalFunction	&f = functions[index];
			f.m_Name = name;
			f.m_External = external;
			f.m_ReturnType = returnType;
			f.m_Flags = flags;
			f.m_Words[0] = word0;
			f.m_Words[1] = word1;
			if (!f.m_Arguments.Reserve(arguments.Count()))
			{
				functions.RemoveUnordered(index);
				return kInvalidIndex;
			}
			for (u32 a = 0; a < arguments.Count(); ++a)
				f.m_Arguments.PushBack(arguments[a]);
			return index;
		}
	}

	u32		CCompilerIR::FindOrAddExternalFunction(CStringId name, u32 external, s32 returnType, TStridedMemoryView<const SExternalArg> arguments,
												   u32 flags, const void *functionData, u32 word0, u32 word1)
	{
		const u32	found = FindExternalFunction(name, external, returnType, arguments);
		// The existing function keeps its own flags, words and callbacks; the ones passed in are
		// ignored.
		if (found != kInvalidIndex)
			return found;
		const u32	index = AppendExternalFunction(m_ExternalFunctions, name, external, returnType, arguments, flags, word0, word1);
		if (index == kInvalidIndex)
			return kInvalidIndex;
		SExternalFunction	&f = m_ExternalFunctions[index];
		static_assert(sizeof(f.m_Callbacks) == 32, "the function data fills the four callback slots");
		// The source must have 32 readable bytes, whatever number of callbacks the caller really
		// uses.
		if (functionData != nullptr)
			__builtin_memcpy(f.m_Callbacks, functionData, sizeof(f.m_Callbacks));
		return index;
	}

	// Appends without looking for an equal function. The copy is completed before the push, so a
	// failed argument copy leaves the list unchanged.
	u32		CCompilerIR::AddExternalFunction(const SExternalFunction &function)
	{
		SExternalFunction	copy;
		if (!copy.CopyFrom(function))
			return kInvalidIndex;
		return m_ExternalFunctions.PushBack(std::move(copy));
	}

	// Always adds a new entry, even if the signature is already declared. The binding lands in the
	// first word, and the callbacks are not filled in.
	u32		CCompilerIR::DeclareExternalFunction(CStringId name, u32 external, u32 flags, s32 returnType,
												 const SExternalArg *arguments, u32 argumentCount, u32 binding)
	{
		if (argumentCount != 0 && arguments == nullptr)
			return kInvalidIndex;
		const TStridedMemoryView<const SExternalArg>	view(arguments, argumentCount);
		return AppendExternalFunction(m_ExternalFunctions, name, external, returnType, view, flags, binding, 0);
	}

	//----------------------------------------------------------------------------
	// Usage and stripping

	void	CCompilerIR::UpdateExternalsUsage()
	{
		// Bit 0 of m_Access means read and bit 1 written; both are recomputed from the
		// instructions, and the higher bits are kept.
		for (u32 i = 0; i < m_Externals.Count(); ++i)
			m_Externals[i].m_Access &= ~3u;
		for (SExternalFunction &f : m_ExternalFunctions)
			f.m_Used = 0;
		// With no function, everything stays marked unused, so a strip at this point would remove
		// all externals and functions.
		if (m_Function == nullptr)
			return;
		const CFunction	&fn = *m_Function;
		for (u32 pos = 0; pos < fn.Count(); ++pos)
		{
			const SOp_Generic	&op = fn.At(pos);
			const u32			ext = op.m_ExternalIndex;
			switch (op.m_Opcode)
			{
			case Opcode_LoadExternal:
				if (ext < m_Externals.Count())
					m_Externals[ext].m_Access |= 1;
				break;
			case Opcode_StoreToExternal:
				if (ext < m_Externals.Count())
					m_Externals[ext].m_Access |= 2;
				break;
			case Opcode_FunctionCall:
				// For a call, m_SubOp is the index into the external functions, while
				// m_ExternalIndex names the external the call goes through.
				if (op.m_SubOp < m_ExternalFunctions.Count())
				{
					SExternalFunction	&f = m_ExternalFunctions[op.m_SubOp];
					f.m_Used = 1;
					// A call can do anything to its external unless the function is flagged as
					// read-only, so it counts as both a read and a write.
					if (ext < m_Externals.Count())
						m_Externals[ext].m_Access |= (f.m_Flags & SExternalFunction::Flag_ReadsOnly) != 0 ? 1u : 3u;
				}
				break;
			default:
				break;
			}
		}
	}

	// Maps give the new index for each old one, or kInvalidIndex to drop it. Kept entries must be
	// numbered in their present order, since the tables are only closed up, never sorted. Callers
	// reserve the stripped list beforehand.
	void	CCompilerIR::_ApplyExternalMaps(const u32 *externalsMap, const u32 *functionsMap)
	{
		// The old sizes are taken before anything is removed, as the maps are indexed by old
		// positions.
		const u32	externalCount = m_Externals.Count();
		const u32	functionCount = m_ExternalFunctions.Count();
		if (m_Function != nullptr)
		{
			CFunction	&fn = *m_Function;
			for (u32 pos = 0; pos < fn.Count(); ++pos)
			{
				SOp_Generic	&op = fn.At(pos);
				if (op.m_Opcode != Opcode_LoadExternal && op.m_Opcode != Opcode_StoreToExternal && op.m_Opcode != Opcode_FunctionCall)
					continue;
				if (op.m_ExternalIndex < externalCount)
					op.m_ExternalIndex = externalsMap[op.m_ExternalIndex];
				if (op.m_Opcode == Opcode_FunctionCall && op.m_SubOp < functionCount)
					op.m_SubOp = functionsMap[op.m_SubOp];
			}
		}
		// Functions: drop the unmapped ones, remap the bound externals of the rest.
		for (u32 i = functionCount; i-- > 0; )
		{
			// Going from the end keeps the positions below i unchanged, so they still match the
			// map.
			if (functionsMap[i] == kInvalidIndex)
				m_ExternalFunctions.Remove(i);
		}
		for (SExternalFunction &f : m_ExternalFunctions)
		{
			if (f.m_External < externalCount)
				f.m_External = externalsMap[f.m_External];
		}
		// Externals: the unmapped ones move to the stripped list, in order.
		for (u32 i = 0, src = 0; i < externalCount; ++i)
		{
			// i walks old positions and src the shrinking list. With the map 0, invalid, 1, the
			// middle entry is moved out at src 1, and the old third entry is then found at that
			// same src.
			if (externalsMap[i] != kInvalidIndex)
			{
				++src;
				continue;
			}
			m_StrippedExternals.Append(m_Externals[src], m_Externals.RangeAt(src));
			m_Externals.RemoveAt(src);
		}
	}

	bool	CCompilerIR::StripUnusedExternals()
	{
		UpdateExternalsUsage();
		TArray<u32>	externalsMap, functionsMap;
		if (!externalsMap.Resize(m_Externals.Count()) || !functionsMap.Resize(m_ExternalFunctions.Count()))
			return false;
		u32	next = 0;
		// Used externals are numbered consecutively: if only the middle one of three is unused,
		// the map is 0, invalid, 1.
		for (u32 i = 0; i < m_Externals.Count(); ++i)
			externalsMap[i] = (m_Externals[i].m_Access & 3u) != 0 ? next++ : kInvalidIndex;
		next = 0;
		for (u32 i = 0; i < m_ExternalFunctions.Count(); ++i)
		{
			const SExternalFunction	&f = m_ExternalFunctions[i];
			// An index outside the external list counts as no binding and does not hold the
			// function back; otherwise the function stays only if its external does.
			const bool	boundOk = f.m_External >= m_Externals.Count() || externalsMap[f.m_External] != kInvalidIndex;
			functionsMap[i] = f.m_Used != 0 && boundOk ? next++ : kInvalidIndex;
		}
		// Room for the moved externals first, so that applying cannot fail half-way.
		if (!m_StrippedExternals.Reserve(m_StrippedExternals.Count() + m_Externals.Count()))
			return false;
		_ApplyExternalMaps(externalsMap.Data(), functionsMap.Data());
		return true;
	}

	bool	CCompilerIR::RemapExternals(const TArray<u32> &externalsMap, const TArray<u32> &functionsMap)
	{
		// Longer maps are accepted, but a shorter one would be read past its end. The contents are
		// not checked, so the caller answers for the numbering that _ApplyExternalMaps needs.
		if (externalsMap.Count() < m_Externals.Count() || functionsMap.Count() < m_ExternalFunctions.Count())
			return false;
		if (!m_StrippedExternals.Reserve(m_StrippedExternals.Count() + m_Externals.Count()))
			return false;
		_ApplyExternalMaps(externalsMap.Data(), functionsMap.Data());
		return true;
	}

	// Every reference is checked before the first change, so when this returns false the pool and
	// the operands are as they were.
	bool	CCompilerIR::StripUnusedConstants()
	{
		// Each mark is kInvalidIndex while its constant is unused and 0 once a use is found;
		// during compaction it becomes the constant's new index.
		TArray<u32>	marks;
		if (!marks.Resize(m_ConstantCount))
			return false;
		if (m_ConstantCount != 0)
			Mem::Fill32(marks.Data(), kInvalidIndex, m_ConstantCount);
		const auto	mark = [&](CRegID r) -> bool
		{
			if (!r.IsConstant())
				return true;
			if (r.Index() >= m_ConstantCount)
				return false;
			marks[r.Index()] = 0;
			return true;
		};
		CFunction	*fn = m_Function.Get();
		if (fn != nullptr)
		{
			for (u32 pos = 0; pos < fn->Count(); ++pos)
			{
				for (const CRegID &r : fn->At(pos).m_Operands)
				{
					if (!mark(r))
						return false;
				}
			}
		}
		for (u32 i = 0; i < m_Externals.Count(); ++i)
		{
			// Initial values of externals refer to the pool too, by plain index and not through a
			// register, so they keep their constants alive as well.
			const u32	init = m_Externals[i].m_InitialValue;
			if (init == kInvalidIndex)
				continue;
			if (init >= m_ConstantCount)
				return false;
			marks[init] = 0;
		}
		// Compact the pool; a kept entry maps to its new position.
		u32	kept = 0;
		for (u32 i = 0; i < m_ConstantCount; ++i)
		{
			if (marks[i] == kInvalidIndex)
				continue;
			marks[i] = kept;
			// Compacting in place works because kept never exceeds i. With constant 1 of three
			// unused, entry 2 moves to position 1 and the marks end as 0, invalid, 1.
			m_Constants[kept++] = m_Constants[i];
		}
		m_ConstantCount = kept;
		// The lookup index was built for the old positions and could return a wrong entry for the
		// compacted pool.
		m_ConstantIndex.Reset();
		const u64	keepBits = ~u64(CRegID::kIndexMask);
		if (fn != nullptr)
		{
			for (u32 pos = 0; pos < fn->Count(); ++pos)
			{
				for (CRegID &r : fn->At(pos).m_Operands)
				{
					// Only the index bits are replaced, so the type stays in the register. The
					// mark is valid, because the first pass visited these same operands.
					if (r.IsConstant())
						r = CRegID((r.Value() & keepBits) | marks[r.Index()]);
				}
			}
			// The function keeps its own constant count, which EncodeBytecode later copies into
			// the module.
			fn->RegisterCounts()[MetaType_Constant] = kept;
		}
		for (u32 i = 0; i < m_Externals.Count(); ++i)
		{
			u32	&init = m_Externals[i].m_InitialValue;
			if (init != kInvalidIndex)
				init = marks[init];
		}
		return true;
	}

	//----------------------------------------------------------------------------
	// Encoding

	bool	CCompilerIR::EncodeBytecode()
	{
		m_Bytecode.Clear();
		if (m_Bytecode.Capacity() < 256)
			m_Bytecode.Reserve(256);
		// Cleared first, so that after a failed encoding the counts are zero and not those of an
		// earlier run.
		for (u32 &c : m_RegisterCounts)
			c = 0;
		bool	outOfMemory = false;
		// The result goes into the bytecode on success and into the messages on failure: the
		// return value is true either way, so callers must look at HasErrors or the bytecode.
		if (CFunctionCoder::Encode(this, m_Function.Get(), m_Bytecode, &outOfMemory))
		{
			for (u32 i = 0; i < MetaType_Count; ++i)
				m_RegisterCounts[i] = m_Function->RegisterCounts()[i];
		}
		else
		{
			const char	*name = m_Function != nullptr ? m_Function->Name().ToStringView().Data() : nullptr;
			m_Messages.Error(500, "error encoding function \"%s\" to bytecode", name != nullptr ? name : "");
			if (outOfMemory)
				m_Messages.PushGenericError(SCompilerMessage::Kind_OutOfMemory);
			// Half-written bytecode must never reach a back end.
			m_Bytecode.Clear();
		}
		// The instruction list is released on both paths, so the register counts and the name for
		// the error have to be read before this.
		m_Function = nullptr;
		return true;
	}

	// Adds to both totals without resetting them, so several modules can be summed. Capacities are
	// counted, not used entries. The first total takes the object and its live tables, the second
	// the stripped externals, bytecode and function.
	void	CCompilerIR::AddMemoryFootprint(u64 &first, u64 &second) const
	{
		first += sizeof(CCompilerIR) +
				 u64(m_Externals.Capacity()) * (sizeof(CCompilerIRExternalsDef::SExternal) + sizeof(SCompilerIRExternalRange)) +
				 u64(m_ConstantCapacity) * sizeof(SCompilerIRConstant) +
				 u64(m_ExternalFunctions.Capacity()) * sizeof(SExternalFunction);
		second += u64(m_StrippedExternals.Capacity()) * (sizeof(CCompilerIRExternalsDef::SExternal) + sizeof(SCompilerIRExternalRange)) +
				  m_Bytecode.Capacity();
		if (m_Function != nullptr)
			second += m_Function->MemoryFootprint();
	}
}
