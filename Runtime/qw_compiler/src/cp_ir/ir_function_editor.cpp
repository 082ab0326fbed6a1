// The IR function editor: register tables, aliases, constants, kills and the
// bookkeeping that keeps defining positions right across insertions.
#include "cp_ir_function_editor.h"
#include "kr_mem.h"
#include "cp_ir_ops.h"

#include "kr_profiler_scope.h"

namespace Flarewisp
{
	using namespace Compiler::IR;

	CCompilerIRFunctionEditor::CCompilerIRFunctionEditor(CCompilerMessageStream *messages)
	:	m_Messages(messages)
	{
	}

	CCompilerIRFunctionEditor::~CCompilerIRFunctionEditor()
	{
		// The editor owns the cache, so this deletes it.
		SetCallbackCache(nullptr);
		m_Function = nullptr;
		for (TArray<SRegisterEntry> &table : m_Tables)
			table.Clean();
		for (TArray<u32> &readers : m_ReaderSlots)
			readers.Clean();
		m_ExternalRecords.Clean();
		m_SlotPositions.Clean();
	}

	// Only reports: the caller still has to return its own failure, and without a message stream
	// nothing is said at all.
	void	CCompilerIRFunctionEditor::_OutOfMemory()
	{
		if (m_Messages != nullptr)
			m_Messages->PushGenericError(SCompilerMessage::Kind_OutOfMemory);
	}

	// Makes sure that the table of one meta type has an entry for the index. The first request
	// reserves exactly what it needs and later ones reserve extra: index 5 on an empty table
	// reserves 6 entries, and index 6 after that reserves 7 + 3 + 8 = 18. Growth can move the
	// table, so a reference to an entry must not be kept across a call.
	bool	CCompilerIRFunctionEditor::_GrowTable(u32 metaType, u32 index)
	{
		if (metaType >= MetaType_Count || index > CRegID::kMaxIndex)
			return false;
		TArray<SRegisterEntry>	&table = m_Tables[metaType];
		const u32				needed = index + 1;
		if (needed <= table.Count())
			return true;
		if (needed > table.Capacity())
		{
			const u64	capacity = table.Capacity() == 0 ? u64(needed) : u64(needed) + needed / 2 + 8;
			if (!table.Reserve(capacity))
				return false;
		}
		return table.Resize(needed);
	}

	// Records where a register is defined. Normally the entry holds the slot of the instruction,
	// which stays the same when others are inserted before it. If no instruction stands at the
	// position, the entry holds the bare number and m_LoosePositions goes up, which tells
	// _InsertAt that there are numbers to shift. kInvalidIndex records that there is no
	// definition.
	bool	CCompilerIRFunctionEditor::_SetDefining(SRegisterEntry &entry, u32 position)
	{
		entry.m_DefiningIsSlot = 0;
		entry.m_Defining = position;
		if (position == kInvalidIndex)
			return true;
		if (m_Function == nullptr || position >= m_Function->Count())
		{
			++m_LoosePositions;
			return true;
		}
		const u32	slot = m_Function->SlotAt(position);
		if (slot >= m_SlotPositions.Count())
		{
			// New slots: their positions are not known yet, so the walk starts
			// over (the table grows geometrically, so this stays rare).
			const u64	count = u64(slot) + 1 + (u64(slot) + 1) / 2 + 8;
			// Slot 300 asks for 301 + 150 + 8 = 459 entries. On failure the entry keeps its bare
			// position and counts as loose, so later insertions still shift it.
			if (!m_SlotPositions.Resize(count))
			{
				++m_LoosePositions;
				return false;
			}
			_ForgetPositions();
		}
		// In table positions: without the far insertions standing before it.
		m_SlotPositions[slot] = position - _FarInsertionsBefore(position);
		entry.m_Defining = slot;
		entry.m_DefiningIsSlot = 1;
		return true;
	}

	// Table positions leave out the insertions listed in m_FarInsertions, so that one insertion
	// early in a long function does not renumber all that follows. The real position is the table
	// position plus the number of listed insertions whose m_Before is not above it. With
	// insertions at 10 and 50, table position 20 is really 21 and 60 is really 62. The answer is
	// kInvalidIndex when only a walk could tell.
	u32		CCompilerIRFunctionEditor::_KnownPositionOfSlot(u32 slot) const
	{
		// Every answer is checked against the order table, so a stale entry
		// only costs the walk.
		const CFunction	&fn = *m_Function;
		const u32		n = fn.Count();
		if (slot < m_SlotPositions.Count())
		{
			const u32	r = m_SlotPositions[slot];
			if (r < m_SlotsValidBelow)
			{
				// Usually every far insertion stands before it.
				u32	p = r + m_FarInsertionCount;
				// Below the largest m_Before some of the insertions may stand after the slot, so
				// they are compared one by one.
				if (r < m_FarInsertionsLastBefore)
				{
					p = r;
					for (u32 k = 0; k < m_FarInsertionCount; ++k)
						p += m_FarInsertions[k].m_Before <= r ? 1u : 0u;
				}
				if (p < n && fn.SlotAt(p) == slot)
					return p;
			}
		}
		// Finds an instruction that is itself a far insertion. Computed from its table position,
		// its place would count the insertion itself and come out too high, so the test above
		// rejects it.
		for (u32 k = 0; k < m_FarInsertionCount; ++k)
		{
			const SFarInsertion	&f = m_FarInsertions[k];
			if (f.m_Slot == slot && f.m_Position < n && fn.SlotAt(f.m_Position) == slot)
				return f.m_Position;
		}
		return kInvalidIndex;
	}

	// Finds where a slot stands now, walking on from the last known position if it has to. The
	// walk stores what it passes and raises the mark with each step, so the next lookup resumes
	// there instead of starting over. Although const, the method therefore changes the cached
	// positions. The function must not be null.
	u32		CCompilerIRFunctionEditor::_PositionOfSlot(u32 slot) const
	{
		const CFunction	&fn = *m_Function;
		const u32		n = fn.Count();
		if (m_FarInsertionCount == 0)
		{
			// The common case, without the far insertions to account for.
			const u32	r = slot < m_SlotPositions.Count() ? m_SlotPositions[slot] : kInvalidIndex;
			if (r < m_SlotsValidBelow && r < n && fn.SlotAt(r) == slot)
				return r;
		}
		else
		{
			const u32	p = _KnownPositionOfSlot(slot);
			if (p != kInvalidIndex)
				return p;
		}
		const u32		known = m_SlotPositions.Count();
		// Past the mark every far insertion stands before: table positions are
		// the order's less their count.
		const u32		far = m_FarInsertionCount;
		for (u32 q = m_SlotsValidBelow + far; q < n; ++q)
		{
			const u32	s = fn.SlotAt(q);
			if (s < known)
				m_SlotPositions[s] = q - far;
			// Slots past the table are never asked for: every anchored slot is
			// inside it, and growing the table restarts the walk.
			m_SlotsValidBelow = q - far + 1;
			if (s == slot)
				return q;
		}
		return kInvalidIndex;
	}

	// Compares real positions, whereas _KnownPositionOfSlot compares table positions with
	// m_Before.
	u32		CCompilerIRFunctionEditor::_FarInsertionsBefore(u32 position) const
	{
		u32	count = 0;
		for (u32 k = 0; k < m_FarInsertionCount; ++k)
			count += m_FarInsertions[k].m_Position < position ? 1u : 0u;
		return count;
	}

	// Gives up the list and lowers the mark to the smallest m_Before. With the mark at 100 and
	// insertions at 30 and 70, the mark drops to 30; below it table and real positions are the
	// same, and the next walk fills in the rest.
	void	CCompilerIRFunctionEditor::_DropFarInsertions() const
	{
		// Below the first far insertion's place nothing moved.
		for (u32 k = 0; k < m_FarInsertionCount; ++k)
		{
			if (m_FarInsertions[k].m_Before < m_SlotsValidBelow)
				m_SlotsValidBelow = m_FarInsertions[k].m_Before;
		}
		m_FarInsertionCount = 0;
		m_FarInsertionsLastBefore = 0;
	}

	// Has to run once for each insertion, after the instruction is in the order, because it reads
	// the slot that now stands at the position. An insertion far below the mark goes on the list;
	// one close to it just lowers the mark, since only a short stretch has to be walked again.
	void	CCompilerIRFunctionEditor::_NoteInsertion(u32 position)
	{
		const u32	unknown = _FirstUnknownPosition();
		// Nothing from here on is known yet, so no stored position changes.
		if (position >= unknown)
			return;
		const u32	farBelow = _FarInsertionsBefore(position);
		const bool	farAtOrAfter = farBelow != m_FarInsertionCount;
		if (unknown - position > kFarInsertionDistance && m_FarInsertionCount < kMaxFarInsertions)
		{
			// The entries at or after the position move up before the new one is added, or it
			// would shift itself too. If the list has an insertion at 200 and the next comes at
			// 150, the first now stands at 201 while its m_Before stays 200.
			for (u32 k = 0; k < m_FarInsertionCount; ++k)
				m_FarInsertions[k].m_Position += m_FarInsertions[k].m_Position >= position ? 1u : 0u;
			SFarInsertion	&f = m_FarInsertions[m_FarInsertionCount++];
			// With two listed insertions standing before position 300, this is 298.
			f.m_Before = position - farBelow;
			f.m_Slot = m_Function->SlotAt(position);
			f.m_Position = position;
			m_FarInsertionsLastBefore = f.m_Before > m_FarInsertionsLastBefore ? f.m_Before : m_FarInsertionsLastBefore;
			return;
		}
		// Close to the mark: the mark comes down to it, and the walk finds the
		// positions again from there.
		if (farAtOrAfter || m_FarInsertionCount == kMaxFarInsertions)
		{
			// The mark can be lowered with the list intact only if each listed insertion stands
			// before the new one. With one at or after it, or with a full list, the list goes
			// first.
			_DropFarInsertions();
			if (position < m_SlotsValidBelow)
				m_SlotsValidBelow = position;
			return;
		}
		// The listed insertions all stand before the position here, so with two of them an
		// insertion at 500 puts the mark at table position 498.
		m_SlotsValidBelow = position - m_FarInsertionCount;
	}

	// Turns slots back into bare positions, which count as loose from then on. It has to run
	// before the order table is compacted, since a slot dropped from the order no longer has a
	// position to find.
	void	CCompilerIRFunctionEditor::_FreezeDefiningPositions()
	{
		if (m_Function == nullptr)
			return;
		for (TArray<SRegisterEntry> &table : m_Tables)
		{
			for (SRegisterEntry &e : table)
			{
				if (e.m_DefiningIsSlot == 0)
					continue;
				e.m_Defining = _PositionOfSlot(e.m_Defining);
				e.m_DefiningIsSlot = 0;
				m_LoosePositions += e.m_Defining != kInvalidIndex ? 1u : 0u;
			}
		}
	}

	void	CCompilerIRFunctionEditor::_ClearMarks()
	{
		for (TArray<SRegisterEntry> &table : m_Tables)
		{
			for (SRegisterEntry &e : table)
				e.m_Mark = 0;
		}
	}

	//----------------------------------------------------------------------------
	// Set-up and end

	void	CCompilerIRFunctionEditor::SetCallbackCache(CCallbackCache *cache)
	{
		// The editor takes ownership of the cache. Setting the one it already holds must not
		// delete it, hence the comparison.
		if (m_CallbackCache != cache)
			Mem::Delete(m_CallbackCache);
		m_CallbackCache = cache;
	}

	// Binds the editor to a function and rebuilds what it knows about it. Instructions are read in
	// order, so the defining position of a non-constant register is the first one that names it,
	// be it as a result or as an operand. After a false result the editor still holds the
	// function, but its tables may be incomplete.
	bool	CCompilerIRFunctionEditor::Begin(CCompilerIR *ir, const PFunction &function)
	{
		SetCallbackCache(nullptr);
		m_IR = ir;
		m_Function = function;
		m_Stats.Clear();
		for (TArray<SRegisterEntry> &table : m_Tables)
			table.Clear();
		m_ExternalRecords.Clear();
		m_SlotPositions.Clear();
		_ForgetPositions();
		m_LoosePositions = 0;
		for (TArray<u32> &readers : m_ReaderSlots)
			readers.Clear();
		if (m_Function == nullptr)
			return false;

		bool			ok = true;
		CFunction		&fn = *m_Function;
		const u32		n = fn.Count();
		// Includes one page more than the function has, so that the next page of slots fits
		// without growing the table and starting the walk over.
		if (!m_SlotPositions.Resize(u64(fn.PageCount()) * CFunction::kPageSize + CFunction::kPageSize))
			ok = false;
		for (u32 p = 0; ok && p < n; ++p)
			m_SlotPositions[fn.SlotAt(p)] = p;
		// All n positions have just been stored, so they count as known before the registers are
		// touched.
		m_SlotsValidBelow = ok ? n : 0;
		for (u32 p = 0; p < n; ++p)
		{
			const SOp_Generic	&op = fn.At(p);
			if (op.m_Opcode == Opcode_NOP)
				continue;
			if (!TouchRegister(op.m_Result, p))
				ok = false;
			for (u32 i = 0; i < op.OperandCount(); ++i)
			{
				if (!TouchRegister(op.m_Operands[i], p))
					ok = false;
			}
		}
		if (!ok)
		{
			_OutOfMemory();
			return false;
		}
		if (m_IR != nullptr && !m_ExternalRecords.Reserve(m_IR->Externals().Count()))
		{
			_OutOfMemory();
			return false;
		}
		return true;
	}

	// Writes the end of each alias chain into the instructions and only then clears the aliases.
	// Clearing them earlier would lose the replacements for instructions not yet reached.
	void	CCompilerIRFunctionEditor::FlattenRegisters()
	{
		QW_PROFILE_SCOPE("FlattenRegisters");
		if (m_Function != nullptr)
		{
			CFunction	&fn = *m_Function;
			// Every position, the first one included: a stage may have aliased
			// a register that the first instruction names.
			for (u32 p = 0; p < fn.Count(); ++p)
			{
				SOp_Generic	&op = fn.At(p);
				if (op.m_Opcode == Opcode_NOP)
					continue;
				op.m_Result = ResolveRegister(op.m_Result);
				op.m_Dependency = ResolveRegister(op.m_Dependency);
				for (u32 i = 0; i < op.OperandCount(); ++i)
					op.m_Operands[i] = ResolveRegister(op.m_Operands[i]);
			}
		}
		for (TArray<SRegisterEntry> &table : m_Tables)
		{
			for (SRegisterEntry &e : table)
				e.m_Alias = CRegID();
		}
	}

	// Ends the editing: aliases are written out, register counts are stored and killed
	// instructions leave the order. A count is the size of the table, one more than the highest
	// index entered, even if some registers are no longer read.
	void	CCompilerIRFunctionEditor::CommitRegisterCounts()
	{
		FlattenRegisters();
		if (m_Function == nullptr)
			return;
		for (u32 i = 0; i < MetaType_Count; ++i)
			m_Function->RegisterCounts()[i] = m_Tables[i].Count();
		// The positions the entries name stay the ones they were.
		_FreezeDefiningPositions();
		m_Function->RemoveOpcodeFromOrder(Opcode_NOP);
		// Taking out NOPs moved the instructions behind them, so the stored positions no longer
		// hold.
		_ForgetPositions();
	}

	//----------------------------------------------------------------------------
	// Registers

	CRegID	CCompilerIRFunctionEditor::NewRegister(u32 metaType, s32 type, u32 definingPosition)
	{
		// The register class made below is the meta type less one, so meta type 0 would wrap and
		// is refused.
		if (metaType < MetaType_Constant || metaType > MetaType_Stream)
			return CRegID();
		TArray<SRegisterEntry>	&table = m_Tables[metaType];
		// The table size is the next index: with 12 entries the new register gets index 12.
		// Indices are not reused before the next Begin, even when the register is dropped.
		const u32				index = table.Count();
		if (index >= kMaxRegisters)
		{
			if (m_Messages != nullptr)
				m_Messages->Error(509, "overflowed max register/instruction count (max=%d): graph too large, please contact support", s32(kMaxRegisters));
			return CRegID();
		}
		if (!_GrowTable(metaType, index))
		{
			_OutOfMemory();
			return CRegID();
		}
		// The entry has to exist before its defining position can be set, so the table grows
		// first. Constants have no defining instruction.
		if (metaType != MetaType_Constant && !_SetDefining(table[index], definingPosition))
		{
			_OutOfMemory();
			return CRegID();
		}
		return CRegID::Make(index, metaType - 1, type);
	}

	// Follows the aliases to the register that now stands for this one. It can have another class
	// and type, as when a loaded value was replaced by a constant.
	CRegID	CCompilerIRFunctionEditor::_ResolveAlias(CRegID reg) const
	{
		// Bounded by the table sizes: a chain never visits more entries than
		// exist, so a corrupt cycle cannot hang the compiler.
		u32		steps = 0;
		const u32	limit = m_Tables[1].Count() + m_Tables[2].Count() + m_Tables[3].Count() + m_Tables[4].Count() + 1;
		while (reg.Valid())
		{
			const SRegisterEntry	*e = Entry(reg);
			if (e == nullptr || !e->m_Alias.Valid() || ++steps > limit)
				break;
			reg = e->m_Alias;
		}
		return reg;
	}

	// An entry tied to a slot may need a walk through the order, while a bare position is returned
	// at once. kInvalidIndex means that the register is unknown or has no definition.
	u32		CCompilerIRFunctionEditor::GetDefiningInstruction(CRegID reg) const
	{
		const SRegisterEntry	*e = Entry(reg);
		if (e == nullptr)
			return kInvalidIndex;
		return e->m_DefiningIsSlot != 0 ? _PositionOfSlot(e->m_Defining) : e->m_Defining;
	}

	// Makes reg stand for target from now on. Unless relaxed is set, no register on the chain of
	// target may have a higher meta type than reg: an Instance register may become a Normal or a
	// Constant one but not a Stream one. What is stored is the end of the chain, so if vr3 already
	// stands for vr1, aliasing vr5 to vr3 stores vr1. False means that nothing was changed.
	bool	CCompilerIRFunctionEditor::AliasRegister(CRegID reg, CRegID target, bool relaxed)
	{
		SRegisterEntry	*e = Entry(reg);
		if (e == nullptr || Entry(target) == nullptr)
			return false;
		const u32	meta = reg.MetaType();
		if (!relaxed && target.MetaType() > meta)
			return false;
		CRegID		root = target;
		u32			steps = 0;
		const u32	limit = m_Tables[1].Count() + m_Tables[2].Count() + m_Tables[3].Count() + m_Tables[4].Count() + 1;
		for (;;)
		{
			const SRegisterEntry	*t = Entry(root);
			if (t == nullptr || (!relaxed && root.MetaType() > meta) || ++steps > limit)
				return false;
			if (!t->m_Alias.Valid())
				break;
			root = t->m_Alias;
		}
		// A register never becomes its own alias: the chain would loop.
		if (root.Class() == reg.Class() && root.Index() == reg.Index())
			return false;
		e->m_Alias = root;
		if (m_AliasLog != nullptr)
			m_AliasLog->PushBack(reg);		// out of memory: the stage's index misses a merge
		return true;
	}

	// Once aliases are resolved, class and index decide and the type is ignored. Registers of
	// different classes are told apart before any alias is followed.
	bool	CCompilerIRFunctionEditor::IsSameRegister(CRegID a, CRegID b) const
	{
		if (a == b)
			return true;
		if (Entry(a) == nullptr || Entry(b) == nullptr || a.Class() != b.Class())
			return false;
		const CRegID	ra = ResolveRegister(a);
		const CRegID	rb = ResolveRegister(b);
		return ra.Class() == rb.Class() && ra.Index() == rb.Index();
	}

	// Makes the entry for a register met at a position. Only a register without a defining
	// position gets one, so the first call wins, and constants do not get any. An invalid register
	// is no error, because results may be absent.
	bool	CCompilerIRFunctionEditor::TouchRegister(CRegID reg, u32 position)
	{
		if (!reg.Valid())
			return true;
		if (!_GrowTable(reg.MetaType(), reg.Index()))
			return false;
		SRegisterEntry	&e = m_Tables[reg.MetaType()][reg.Index()];
		if (!reg.IsConstant() && e.m_Defining == kInvalidIndex)
			return _SetDefining(e, position);
		return true;
	}

	// True when the operands are all valid registers without an alias, as they should be after
	// FlattenRegisters. An absent operand also makes the answer false; results and dependencies
	// are not looked at.
	bool	CCompilerIRFunctionEditor::AreOperandsResolved() const
	{
		if (m_Function == nullptr)
			return true;
		const CFunction	&fn = *m_Function;
		for (u32 p = 0; p < fn.Count(); ++p)
		{
			const SOp_Generic	&op = fn.At(p);
			if (op.m_Opcode == Opcode_NOP)
				continue;
			for (u32 i = 0; i < op.OperandCount(); ++i)
			{
				const CRegID			r = op.m_Operands[i];
				const SRegisterEntry	*e = Entry(r);
				if (!r.Valid() || (e != nullptr && e->m_Alias.Valid()))
					return false;
			}
		}
		return true;
	}

	//----------------------------------------------------------------------------
	// Constants

	CRegID	CCompilerIRFunctionEditor::NewConstant(s32 type, const void *bytes, u32 size)
	{
		if (m_IR == nullptr)
			return CRegID();
		// The constant belongs to the IR, which may return one it already has. Its index can lie
		// past the end of the editor's table, so the entry is made here and the register can be
		// looked up and aliased like others.
		const CRegID	reg = m_IR->FindOrAddConstant(type, bytes, size);
		if (!reg.Valid() || !_GrowTable(MetaType_Constant, reg.Index()))
		{
			_OutOfMemory();
			return CRegID();
		}
		return reg;
	}

	CRegID	CCompilerIRFunctionEditor::NewConstantInt(s32 type, s32 value)
	{
		// The pool reads bool lanes as one byte each, four bytes of mask.
		return NewConstant(type, &value, Compiler::IsBoolType(type) ? 1u : 4u);
	}

	CRegID	CCompilerIRFunctionEditor::NewConstantFloat(s32 type, float value)
	{
		return NewConstant(type, &value, Compiler::IsBoolType(type) ? 1u : 4u);
	}

	//----------------------------------------------------------------------------
	// Instructions

	bool	CCompilerIRFunctionEditor::IsResultUsedAfter(u32 position, u32 excluded) const
	{
		// The answer comes from the reader remembered by an earlier call if that one still serves,
		// and otherwise from a search that remembers what it finds. Pass an excluded position past
		// the end to leave nothing out.
		if (m_Function == nullptr || position >= m_Function->Count())
			return false;
		const CFunction	&fn = *m_Function;
		const CRegID	r = fn.At(position).m_Result;
		// A live instruction naming the value (through any alias).
		auto	readsValue = [&](const SOp_Generic &op) -> bool
		{
			if (op.m_Opcode == Opcode_NOP || op.m_Opcode == Opcode_Free)
				return false;
			for (u32 i = 0; i < op.OperandCount(); ++i)
			{
				if (ResolveRegister(op.m_Operands[i]) == r)
					return true;
			}
			return false;
		};
		auto	reads = [&](u32 p) -> bool { return p != excluded && readsValue(fn.At(p)); };
		// The remembered reader, when it still reads the value after the
		// instruction. Where it stands is known at once below the mark of valid
		// positions; a live instruction not found there stands at or past the
		// mark, so it is after any instruction below the mark. Only otherwise is
		// it looked for.
		const TArray<u32>	*readers = r.Valid() ? &m_ReaderSlots[r.MetaType()] : nullptr;
		if (readers != nullptr && r.Index() < readers->Count())
		{
			const u32	slot = (*readers)[r.Index()];
			// The slot has to lie on an existing page, and the excluded instruction does not count
			// even when it is the remembered reader.
			if (slot != kInvalidIndex && u64(slot) < u64(fn.PageCount()) * CFunction::kPageSize &&
				(excluded >= fn.Count() || fn.SlotAt(excluded) != slot))
			{
				// The instruction may have been killed or given other operands since it was
				// remembered, so it is tested again.
				if (readsValue(fn.AtSlot(slot)))
				{
					const u32	known = _KnownPositionOfSlot(slot);
					bool		after;
					if (known != kInvalidIndex)
						after = known > position;
					else if (position < _FirstUnknownPosition())
						after = true;
					else
					{
						const u32	p = _PositionOfSlot(slot);
						after = p != kInvalidIndex && p > position;
					}
					if (after)
						return true;
				}
			}
		}
		// Any reader answers: the walk goes from both ends of the range, so a
		// reader right after the instruction and one among the last
		// instructions (where expansions and later uses gather) are both
		// found in a few steps.
		u32	lo = position + 1;
		u32	hi = fn.Count();
		u32	found = kInvalidIndex;
		// For position 10 among 100 instructions the tests go 11, 99, 12, 98 and so on until the
		// two ends meet.
		while (lo < hi && found == kInvalidIndex)
		{
			if (reads(lo++))
				found = lo - 1;
			else if (lo < hi && reads(--hi))
				found = hi;
		}
		if (found == kInvalidIndex)
			return false;
		_RememberReader(r, fn.SlotAt(found));
		return true;
	}

	void	CCompilerIRFunctionEditor::_RememberReader(CRegID reg, u32 slot) const
	{
		// Only when there is room: a lookup speed-up, never needed for the answer.
		if (!reg.Valid() || m_SlotPositions.Count() <= slot)
			return;
		TArray<u32>	&readers = m_ReaderSlots[reg.MetaType()];
		const u32	old = readers.Count();
		// Index 20 in an empty table makes 21 + 10 + 8 = 39 entries.
		if (reg.Index() >= old && !readers.Resize(u64(reg.Index()) + 1 + reg.Index() / 2 + 8))
			return;
		// New entries must read as having no reader, because 0 is a real slot number.
		for (u32 i = old; i < readers.Count(); ++i)
			readers[i] = kInvalidIndex;
		readers[reg.Index()] = slot;
	}

	// A vector constructor with one operand has nothing to combine, so it just passes that operand
	// on.
	bool	CCompilerIRFunctionEditor::IsCopy(u32 position) const
	{
		if (m_Function == nullptr || position >= m_Function->Count())
			return false;
		const SOp_Generic	&op = m_Function->At(position);
		return op.m_Opcode == Opcode_VectorConstructor && op.OperandCount() == 1;
	}

	// Turns the instruction into a NOP and lets the replacement stand for its result. The NOP
	// stays in the order so that no position shifts while a caller is walking the function;
	// CommitRegisterCounts removes it later. If the replacement has no table entry, the
	// instruction is killed without an alias.
	void	CCompilerIRFunctionEditor::KillInstruction(u32 position, CRegID replacement, bool relaxed)
	{
		if (m_Function == nullptr || position >= m_Function->Count())
			return;
		SOp_Generic		&op = m_Function->At(position);
		const CRegID	c = op.m_Result;
		SRegisterEntry	*ce = Entry(c);
		const SRegisterEntry	*re = Entry(replacement);
		if (ce != nullptr && re != nullptr && !(c.Class() == replacement.Class() && c.Index() == replacement.Index()))
		{
			// A replacement without an alias is the end of its chain and is not c, so linking
			// straight to it cannot form a loop. For one with an alias, AliasRegister follows the
			// chain and checks that.
			if (!re->m_Alias.Valid())
			{
				ce->m_Alias = replacement;
				if (m_AliasLog != nullptr)
					m_AliasLog->PushBack(c);
			}
			else
				AliasRegister(c, re->m_Alias, relaxed);
		}
		op.m_Opcode = Opcode_NOP;
		op.m_Result = CRegID();
	}

	// The kept instruction is not changed. Its result takes over for the killed one whatever the
	// two meta types are, since the alias is relaxed.
	void	CCompilerIRFunctionEditor::ReplaceInstruction(u32 keptPosition, u32 killedPosition)
	{
		if (m_Function == nullptr || keptPosition >= m_Function->Count() || killedPosition >= m_Function->Count())
			return;
		SOp_Generic	&kept = m_Function->At(keptPosition);
		SOp_Generic	&killed = m_Function->At(killedPosition);
		if (kept.m_Result.Valid() && killed.m_Result.Valid())
			AliasRegister(killed.m_Result, kept.m_Result, true);
		killed.m_Opcode = Opcode_NOP;
		killed.m_Result = CRegID();
	}

	// Puts a copy right behind the original, with the same operands but a new result register of
	// the same meta type and type.
	u32		CCompilerIRFunctionEditor::DuplicateInstruction(u32 position)
	{
		if (m_Function == nullptr || position >= m_Function->Count())
			return kInvalidIndex;
		const u32	at = position + 1;
		// The location is a reference into the function that is being changed. That works because
		// instructions do not move in memory when the order or the page table grows. The copy
		// starts as a NOP and gets its opcode last, so a failure on the way leaves an instruction
		// that later steps skip.
		SOp_Generic	*copy = _InsertAt(at, m_Function->At(position).m_Location, Opcode_NOP);
		if (copy == nullptr)
			return kInvalidIndex;
		const SOp_Generic	&src = m_Function->At(position);
		copy->m_Aux = src.m_Aux;
		copy->m_NameWord = src.m_NameWord;
		copy->m_ExternalIndex = src.m_ExternalIndex;
		copy->m_SubOp = src.m_SubOp;
		copy->m_LaneCount = src.m_LaneCount;
		for (u32 i = 0; i < 4; ++i)
			copy->m_Lanes[i] = src.m_Lanes[i];
		copy->m_Streamed = src.m_Streamed;
		copy->m_Dependency = src.m_Dependency;
		for (u32 i = 0; i < src.OperandCount(); ++i)
		{
			if (!copy->AppendOperand(src.m_Operands[i]))
			{
				_OutOfMemory();
				return kInvalidIndex;
			}
		}
		if (src.m_Result.Valid())
		{
			copy->m_Result = NewRegister(src.m_Result.MetaType(), src.m_Result.TypeID(), at);
			if (!copy->m_Result.Valid())
				return kInvalidIndex;
		}
		copy->m_Opcode = src.m_Opcode;
		return at;
	}

	void	CCompilerIRFunctionEditor::KillStoresToExternals(TStridedMemoryView<const u32> externals)
	{
		if (m_Function == nullptr || externals.Count() == 0)
			return;
		CFunction	&fn = *m_Function;
		for (u32 p = 0; p < fn.Count(); ++p)
		{
			SOp_Generic	&op = fn.At(p);
			if (op.m_Opcode != Opcode_StoreToExternal)
				continue;
			for (u32 i = 0; i < externals.Count(); ++i)
			{
				if (externals[i] == op.m_ExternalIndex)
				{
					// A store gives no value for others to read, so no alias is needed.
					op.m_Opcode = Opcode_NOP;
					op.m_Result = CRegID();
					break;
				}
			}
		}
	}

	// Loads of a listed external become NOPs, and their results stand for a constant register from
	// then on. If the loads at 3 and 9 both read external 2, the first makes the register and the
	// second reuses it, with the type of the first result. If memory runs out midway, the loads
	// already replaced stay replaced.
	bool	CCompilerIRFunctionEditor::ReplaceLoadsByConstants(TMemoryView<const SLoadConstant> loads)
	{
		if (m_Function == nullptr || m_IR == nullptr)
			return false;
		CFunction	&fn = *m_Function;
		// One constant register per listed external, made at its first load.
		TArray<CRegID>	made;
		if (!made.Resize(loads.Count()))
		{
			_OutOfMemory();
			return false;
		}
		for (u32 p = 0; p < fn.Count(); ++p)
		{
			SOp_Generic	&op = fn.At(p);
			if (op.m_Opcode != Opcode_LoadExternal)
				continue;
			for (u32 i = 0; i < loads.Count(); ++i)
			{
				const SLoadConstant	&rec = loads[i];
				// A record without an entry is passed over, so a later record for the same
				// external can still match.
				if (rec.m_External != op.m_ExternalIndex || rec.m_Entry == nullptr)
					continue;
				if (!made[i].Valid())
				{
					const u32	index = m_IR->FindOrAddRawConstant(*rec.m_Entry);
					const s32	type = op.m_Result.Valid() ? op.m_Result.TypeID() : s32(BaseType_Void);
					if (index == kInvalidIndex || index > CRegID::kMaxIndex || !_GrowTable(MetaType_Constant, index))
					{
						_OutOfMemory();
						return false;
					}
					made[i] = CRegID::Make(index, RegClass_Constant, type, rec.m_Undefined);
				}
				if (op.m_Result.Valid())
					AliasRegister(op.m_Result, made[i], true);
				op.m_Opcode = Opcode_NOP;
				op.m_Result = CRegID();
				break;
			}
		}
		_CanonicalizeIFN(false);
		return true;
	}

	//----------------------------------------------------------------------------
	// Insertion

	SOp_Generic	*CCompilerIRFunctionEditor::_InsertAt(u32 position, const SCompilerLocation &location, u32 opcode)
	{
		// A position equal to the count is allowed and appends.
		if (m_Function == nullptr || position == kInvalidIndex || position > m_Function->Count())
			return nullptr;
		if (m_Function->InsertInstruction(position, Opcode_NOP, location) == kInvalidIndex)
		{
			_OutOfMemory();
			return nullptr;
		}
		// Slots move with their instructions: only the positions from here on
		// are to be found again.
		_NoteInsertion(position);
		// Only entries that hold a bare position need this, as the others follow their slot; the
		// scan is skipped when there are none. After an insertion at 5, a stored 5 becomes 6 and a
		// stored 4 stays.
		for (u32 t = 0; m_LoosePositions != 0 && t < MetaType_Count; ++t)
		{
			if (t == MetaType_Constant)
				continue;
			for (SRegisterEntry &e : m_Tables[t])
			{
				if (e.m_DefiningIsSlot == 0 && e.m_Defining != kInvalidIndex && e.m_Defining >= position)
					++e.m_Defining;
			}
		}
		// External records hold bare positions too and are shifted by the same rule.
		for (SExternalRecord &r : m_ExternalRecords)
		{
			u32	*positions[3] = { &r.m_FirstLoad, &r.m_LastStoreSeen, &r.m_LastStore };
			for (u32 *pos : positions)
			{
				if (*pos != kInvalidIndex && *pos >= position)
					++*pos;
			}
		}
		// The instruction keeps its address when others are inserted later, so callers can go on
		// filling it through this pointer.
		SOp_Generic	&op = m_Function->At(position);
		op.m_Opcode = opcode;
		return &op;
	}

	// Inserts a bare instruction: result, operands and the other fields are left for the caller to
	// fill in.
	u32		CCompilerIRFunctionEditor::InsertOp(u32 position, const SCompilerLocation &location, u32 opcode)
	{
		return _InsertAt(position, location, opcode) != nullptr ? position : kInvalidIndex;
	}

	namespace
	{
		// Meta type of an operand for the result class: constants and absent
		// operands count as Normal.
		u32		ClassOf(CRegID r)
		{
			const u32	m = r.MetaType();
			return m < MetaType_Normal ? u32(MetaType_Normal) : m;
		}

		// A result varies as much as the most varying of its operands. Meta types rank by their
		// value, so a Constant, an Instance and a Normal operand together give Instance.
		u32		HighestClass(std::initializer_list<CRegID> regs)
		{
			u32	m = MetaType_Normal;
			for (const CRegID &r : regs)
			{
				const u32	c = ClassOf(r);
				m = c > m ? c : m;
			}
			return m;
		}

		s32		TypeOf(CRegID r) { return r.Valid() ? r.TypeID() : s32(BaseType_Void); }
	}

	// Last step shared by most of the Insert functions: makes the result register and appends the
	// operands in the order given. A null op is accepted, so the result of _InsertAt can be passed
	// straight in. The instruction must already stand at the position, because NewRegister ties
	// the register to the slot it finds there.
	CRegID	CCompilerIRFunctionEditor::_Finish(SOp_Generic *op, u32 position, u32 metaType, s32 type, std::initializer_list<CRegID> operands)
	{
		if (op == nullptr)
			return CRegID();
		const CRegID	result = NewRegister(metaType, type, position);
		if (!result.Valid())
			return CRegID();
		op->m_Result = result;
		for (const CRegID &r : operands)
		{
			if (!op->AppendOperand(r))
			{
				_OutOfMemory();
				return CRegID();
			}
		}
		return result;
	}

	// The index is tested before anything is inserted, so a bad one leaves the function as it was.
	// Meta type and type of the result come from the declaration of the external.
	CRegID	CCompilerIRFunctionEditor::InsertLoadExternal(u32 position, const SCompilerLocation &location, u32 external)
	{
		if (m_IR == nullptr || external >= m_IR->Externals().Count())
			return CRegID();
		SOp_Generic	*op = _InsertAt(position, location, Opcode_LoadExternal);
		if (op == nullptr)
			return CRegID();
		op->m_ExternalIndex = external;
		op->m_Aux = kInvalidIndex;
		const CCompilerIRExternalsDef::SExternal	&ext = m_IR->Externals()[external];
		return _Finish(op, position, ext.m_MetaType, ext.m_Type, {});
	}

	// A store has no result register to return, so success is reported as a bool.
	bool	CCompilerIRFunctionEditor::InsertStoreExternal(u32 position, const SCompilerLocation &location, u32 external, CRegID value)
	{
		SOp_Generic	*op = _InsertAt(position, location, Opcode_StoreToExternal);
		if (op == nullptr)
			return false;
		op->m_ExternalIndex = external;
		if (!op->AppendOperand(value))
		{
			_OutOfMemory();
			return false;
		}
		return true;
	}

	CRegID	CCompilerIRFunctionEditor::InsertDiscretizationPoint(u32 position, const SCompilerLocation &location, CRegID source)
	{
		return _Finish(_InsertAt(position, location, Opcode_DiscretizationPoint), position, ClassOf(source), TypeOf(source), { source });
	}

	CRegID	CCompilerIRFunctionEditor::InsertPartialDerivative(u32 position, const SCompilerLocation &location, u32 code, u32 order, CRegID source)
	{
		SOp_Generic	*op = _InsertAt(position, location, Opcode_PartialDerivative);
		// Packs two values into one word, the code in the low byte and the order in the next: code
		// 3 with order 2 gives 3 + 512 = 515. A code of 256 or more would run into the order.
		if (op != nullptr)
			op->m_SubOp = code + (order & 255u) * 256u;
		return _Finish(op, position, ClassOf(source), TypeOf(source), { source });
	}

	CRegID	CCompilerIRFunctionEditor::InsertIntegrate(u32 position, const SCompilerLocation &location, u32 code, CRegID source)
	{
		SOp_Generic	*op = _InsertAt(position, location, Opcode_Integrate);
		if (op != nullptr)
			op->m_SubOp = code;
		// The result is a float vector with the dimension of the source, so an int3 gives a
		// float3, and it is a Stream register whatever the source is.
		const s32	type = Compiler::VectorTypeOf(BaseType_Float, Compiler::DimensionOf(TypeOf(source))).m_TypeID;
		return _Finish(op, position, MetaType_Stream, type, { source });
	}

	// The meta type comes from the source and only the type changes. InsertTypeConverter does the
	// same under another opcode.
	CRegID	CCompilerIRFunctionEditor::InsertReinterpret(u32 position, const SCompilerLocation &location, CRegID source, s32 type)
	{
		return _Finish(_InsertAt(position, location, Opcode_Reinterpret), position, ClassOf(source), type, { source });
	}

	CRegID	CCompilerIRFunctionEditor::InsertTypeConverter(u32 position, const SCompilerLocation &location, CRegID source, s32 type)
	{
		return _Finish(_InsertAt(position, location, Opcode_TypeConverter), position, ClassOf(source), type, { source });
	}

	CRegID	CCompilerIRFunctionEditor::InsertVectorConstructor(u32 position, const SCompilerLocation &location, CRegID a, CRegID b, CRegID c, CRegID d)
	{
		SOp_Generic	*op = _InsertAt(position, location, Opcode_VectorConstructor);
		if (op == nullptr)
			return CRegID();
		// Absent sources add nothing, so the dimension is the sum of those present: a float2 and
		// two floats give a float4. The base type is that of a.
		u32		dims = 0;
		const CRegID	sources[4] = { a, b, c, d };
		for (const CRegID &r : sources)
		{
			if (r.Valid())
				dims += Compiler::DimensionOf(r.TypeID());
		}
		const s32		type = Compiler::VectorTypeOf(TypeOf(a), dims).m_TypeID;
		// _Finish would append absent sources as well, so it gets an empty list and only the valid
		// ones are appended below.
		const CRegID	result = _Finish(op, position, ClassOf(a), type, {});
		if (!result.Valid())
			return CRegID();
		for (const CRegID &r : sources)
		{
			if (r.Valid() && !op->AppendOperand(r))
			{
				_OutOfMemory();
				return CRegID();
			}
		}
		return result;
	}

	CRegID	CCompilerIRFunctionEditor::InsertSwizzle(u32 position, const SCompilerLocation &location, CRegID source, TMemoryView<const u8> lanes)
	{
		// An instruction holds at most four lanes. The number of lanes also sets the dimension of
		// the result, so two lanes of a float4 give a float2.
		if (lanes.Count() == 0 || lanes.Count() > 4)
			return CRegID();
		SOp_Generic	*op = _InsertAt(position, location, Opcode_VectorSwizzler);
		if (op == nullptr)
			return CRegID();
		op->m_LaneCount = u8(lanes.Count());
		for (u32 i = 0; i < lanes.Count(); ++i)
			op->m_Lanes[i] = lanes[i];
		const s32	type = Compiler::VectorTypeOf(TypeOf(source), lanes.Count()).m_TypeID;
		return _Finish(op, position, ClassOf(source), type, { source });
	}

	CRegID	CCompilerIRFunctionEditor::InsertSwizzleIndex(u32 position, const SCompilerLocation &location, CRegID source, s32 type)
	{
		const u32	dims = Compiler::DimensionOf(type);
		if (dims == 0 || dims > 4)
			return CRegID();
		SOp_Generic	*op = _InsertAt(position, location, Opcode_VectorSwizzler);
		if (op == nullptr)
			return CRegID();
		op->m_LaneCount = u8(dims);
		// Lane code 1 is x, so each component of the result repeats the first one of the source; a
		// float3 result reads xxx.
		for (u32 i = 0; i < dims; ++i)
			op->m_Lanes[i] = 1;
		return _Finish(op, position, ClassOf(source), type, { source });
	}

	CRegID	CCompilerIRFunctionEditor::InsertVectorPermute(u32 position, const SCompilerLocation &location, CRegID source, CRegID permutation)
	{
		return _Finish(_InsertAt(position, location, Opcode_VectorPermute), position, ClassOf(source), TypeOf(source), { source, permutation });
	}

	CRegID	CCompilerIRFunctionEditor::InsertMathOp(u32 position, const SCompilerLocation &location, u32 mathOp, CRegID a, CRegID b)
	{
		SOp_Generic	*op = _InsertAt(position, location, Opcode_MathOp);
		if (op == nullptr)
			return CRegID();
		op->m_SubOp = mathOp;
		// The test relies on the comparisons being one unbroken range from CmpLt to CmpNe. They
		// give a bool type, while the other operators keep the type of a.
		const bool	cmp = mathOp >= SOp_MathOp::CmpLt && mathOp <= SOp_MathOp::CmpNe;
		const s32	type = cmp ? Compiler::BoolTypeOf(TypeOf(a)) : TypeOf(a);
		// This is the path that InsertMathOpUnary takes: the instruction gets one operand instead
		// of a second, invalid one.
		if (!b.Valid())
			return _Finish(op, position, ClassOf(a), type, { a });
		return _Finish(op, position, HighestClass({ a, b }), type, { a, b });
	}

	CRegID	CCompilerIRFunctionEditor::InsertMathOpUnary(u32 position, const SCompilerLocation &location, u32 mathOp, CRegID a)
	{
		return InsertMathOp(position, location, mathOp, a, CRegID());
	}

	namespace
	{
		// A reduction turns a vector into one scalar, so a float3 gives a float, and this is
		// tested before the sine and cosine case, which gives a float2 for any argument. A
		// function without a description keeps the type of its argument.
		s32		MathFuncResultType(u32 function, CRegID a)
		{
			const SOp_MathFunc::SFuncDesc	*desc = SOp_MathFunc::GetFuncDesc(function);
			const s32						type = TypeOf(a);
			if (desc != nullptr && (desc->m_Flags & SOp_MathFunc::Prop_Reduction) != 0)
				return Compiler::ScalarTypeOf(type);
			if (desc != nullptr && (desc->m_Flags & SOp_MathFunc::Prop_SinCos) != 0)
				return BaseType_Float2;
			return type;
		}
	}

	CRegID	CCompilerIRFunctionEditor::InsertMathFunc(u32 position, const SCompilerLocation &location, u32 function, CRegID a, CRegID b)
	{
		// An absent b selects the one-argument opcode, so that the opcode and the number of
		// operands agree.
		if (!b.Valid())
			return InsertMathFunc1(position, location, function, a);
		SOp_Generic	*op = _InsertAt(position, location, Opcode_MathFunc2);
		if (op != nullptr)
			op->m_SubOp = function;
		return _Finish(op, position, HighestClass({ a, b }), MathFuncResultType(function, a), { a, b });
	}

	CRegID	CCompilerIRFunctionEditor::InsertMathFunc1(u32 position, const SCompilerLocation &location, u32 function, CRegID a)
	{
		SOp_Generic	*op = _InsertAt(position, location, Opcode_MathFunc1);
		if (op != nullptr)
			op->m_SubOp = function;
		return _Finish(op, position, ClassOf(a), MathFuncResultType(function, a), { a });
	}

	CRegID	CCompilerIRFunctionEditor::InsertMathFunc3(u32 position, const SCompilerLocation &location, u32 function, CRegID a, CRegID b, CRegID c)
	{
		SOp_Generic	*op = _InsertAt(position, location, Opcode_MathFunc3);
		if (op == nullptr)
			return CRegID();
		op->m_SubOp = function;
		op->m_Aux = function == SOp_MathFunc3::Within ? kInvalidIndex : 0u;
		const u32	dims = Compiler::DimensionOf(TypeOf(a));
		s32			type = TypeOf(a);
		// Lerp gives floats whatever the type of a, and Within gives one bool per component. Both
		// keep the dimension of a; the other functions keep its whole type.
		if (function == SOp_MathFunc3::Lerp)
			type = Compiler::VectorTypeOf(BaseType_Float, dims).m_TypeID;
		else if (function == SOp_MathFunc3::Within)
			type = Compiler::VectorTypeOf(BaseType_Bool, dims).m_TypeID;
		return _Finish(op, position, HighestClass({ a, b, c }), type, { a, b, c });
	}

	// The mask counts for the meta type too, so choosing between two constants by a Stream mask
	// gives a Stream result. It is stored as the last operand.
	CRegID	CCompilerIRFunctionEditor::InsertSelect(u32 position, const SCompilerLocation &location, CRegID a, CRegID b, CRegID mask)
	{
		return _Finish(_InsertAt(position, location, Opcode_Select), position, HighestClass({ a, b, mask }), TypeOf(a), { a, b, mask });
	}

	// A void call returns an invalid register even when it succeeds. outAllArgs tells this from a
	// failure, as it turns true only once the last argument is in.
	CRegID	CCompilerIRFunctionEditor::InsertFunctionCall(u32 position, const SCompilerLocation &location, u32 function, s32 resultType,
														 TMemoryView<const CRegID> arguments, u32 aux, bool *outAllArgs)
	{
		if (outAllArgs != nullptr)
			*outAllArgs = false;
		if (m_IR == nullptr || function >= m_IR->ExternalFunctions().Count())
			return CRegID();
		const SCompilerIRExternalFunction	&fnDesc = m_IR->ExternalFunctions()[function];
		u32	meta = MetaType_Normal;
		// Only with this flag does the result follow the arguments; otherwise it stays Normal,
		// even for Stream arguments.
		if ((fnDesc.m_Flags & 0x20u) != 0)
		{
			for (u32 i = 0; i < arguments.Count(); ++i)
			{
				const u32	c = ClassOf(arguments[i]);
				meta = c > meta ? c : meta;
			}
		}
		SOp_Generic	*op = _InsertAt(position, location, Opcode_FunctionCall);
		if (op == nullptr)
			return CRegID();
		op->m_NameWord = fnDesc.m_Name.Id();
		op->m_ExternalIndex = fnDesc.m_External;
		op->m_SubOp = function;
		// As meta can rise above Normal only for a function with the flag tested above, no other
		// call is marked as streamed.
		op->m_Streamed = meta >= MetaType_Instance ? 1 : 0;
		op->m_Aux = aux;
		CRegID	result;
		if (resultType != BaseType_Void)
		{
			result = NewRegister(meta, resultType, position);
			if (!result.Valid())
				return CRegID();
			op->m_Result = result;
		}
		for (u32 i = 0; i < arguments.Count(); ++i)
		{
			if (!op->AppendOperand(arguments[i]))
			{
				_OutOfMemory();
				return CRegID();
			}
		}
		if (outAllArgs != nullptr)
			*outAllArgs = true;
		return result;
	}

	CRegID	CCompilerIRFunctionEditor::InsertFunctionCallNoArgs(u32 position, const SCompilerLocation &location, u32 function, s32 resultType, u32 aux)
	{
		// With no arguments to raise it, the meta type of the result is Normal here.
		return InsertFunctionCall(position, location, function, resultType, TMemoryView<const CRegID>(), aux);
	}
}
