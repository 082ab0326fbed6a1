// CCompilerIRFunctionEditor: the one way everything after the IR builder
// changes an IR function (optimizer stages, expanders, splitters).
//
// The editor is bound to a module and one of its functions. It keeps one
// register table per meta type (0 Transparent, 1 Constant, 2 Normal,
// 3 Instance, 4 Stream) indexed by register index; each entry records an
// alias (the register that now holds the same value, or none), the position
// of the first instruction mentioning the register and a mark byte the
// stages own. Killing an instruction makes its result an alias of the
// replacement, so readers are redirected without touching their operands;
// FlattenRegisters rewrites every operand to its alias root once, at the end.
//
// Alias order: a register may only alias one of the same or a lower class
// (Constant < Normal < Instance < Stream) unless the relaxed rule is asked
// for. Constant registers never get a defining position: their values live
// in the module's constant pool.
//
// The typed inserters create the result register with the right type and
// class: the highest meta type among the operands, a constant or absent
// operand counting as Normal.
//
// Failures are results: out of memory is the generic error in the message
// stream and an invalid register, 0xFFFFFFFF or false.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"

#include "cp_message_stream.h"
#include "cp_value_types.h"
#include "cp_ir_function.h"
#include "cp_ir_module.h"
#include "cp_ir_optimizer_stats.h"

namespace Flarewisp
{
	class CCompilerIRFunctionEditor
	{
	public:
		typedef Compiler::IR::CRegID	CRegID;

		static constexpr u32	kMaxRegisters = Compiler::IR::CRegID::kMaxIndex + 1;	// per table

		// The defining instruction is held as its slot in the function, which
		// moves with the instruction when others are inserted in front, so an
		// insertion does not visit every entry. A position that named no
		// instruction when it was recorded is held as the position itself (and
		// shifted the old way).
		struct SRegisterEntry
		{
			CRegID	m_Alias;
			u32		m_Defining = kInvalidIndex;	// slot, or position; 0xFFFFFFFF: none
			u8		m_Mark = 0;
			u8		m_DefiningIsSlot = 0;
		};

		// Load/store elimination's record of one external. The first three
		// positions are kept in step with insertions.
		struct SExternalRecord
		{
			u32		m_FirstLoad = kInvalidIndex;
			u32		m_LastStoreSeen = 0;
			u32		m_LastStore = kInvalidIndex;
			CRegID	m_Known;
		};

		// One external replaced by a constant: its index, whether the value is
		// the undefined default, and the 32-byte pool entry.
		struct SLoadConstant
		{
			u32							m_External = kInvalidIndex;
			bool						m_Undefined = false;
			const SCompilerIRConstant	*m_Entry = nullptr;
		};

		explicit CCompilerIRFunctionEditor(CCompilerMessageStream *messages);
		~CCompilerIRFunctionEditor();

		CCompilerIRFunctionEditor(const CCompilerIRFunctionEditor &) = delete;
		CCompilerIRFunctionEditor	&operator=(const CCompilerIRFunctionEditor &) = delete;

		//--------------------------------------------------------------------------
		// Set-up and end

		// Binds the module and function, clears the statistics and rebuilds the
		// register tables from the function's instructions.
		bool	Begin(CCompilerIR *ir, const Compiler::IR::PFunction &function);
		// Every result, operand and dependency to its alias root (every
		// position); then no entry has an alias.
		void	FlattenRegisters();
		// Flattens, writes the five table counts into the function and drops
		// the NOP instructions from its order table.
		void	CommitRegisterCounts();

		CCompilerIR					*IR() const { return m_IR; }
		Compiler::IR::CFunction		*Function() const { return m_Function.Get(); }
		CCompilerMessageStream		*Messages() const { return m_Messages; }
		SOptimizerStats				&Stats() { return m_Stats; }
		const SOptimizerStats		&Stats() const { return m_Stats; }

		//--------------------------------------------------------------------------
		// Registers

		u32		TableCount(u32 metaType) const { return metaType < Compiler::IR::MetaType_Count ? m_Tables[metaType].Count() : 0; }
		// The entry of a register, null when outside its table (or none).
		SRegisterEntry			*Entry(CRegID reg) { return const_cast<SRegisterEntry*>(static_cast<const CCompilerIRFunctionEditor*>(this)->Entry(reg)); }
		const SRegisterEntry	*Entry(CRegID reg) const
		{
			if (!reg.Valid())
				return nullptr;
			const TArray<SRegisterEntry>	&table = m_Tables[reg.MetaType()];
			return reg.Index() < table.Count() ? &table[reg.Index()] : nullptr;
		}

		// A new register of meta type 1 to 4; error 509 past 2097152 entries.
		CRegID	NewRegister(u32 metaType, s32 type, u32 definingPosition);
		// The root of the alias chain; none stays none. Most registers have no
		// alias: they answer without a call.
		CRegID	ResolveRegister(CRegID reg) const
		{
			const SRegisterEntry	*e = Entry(reg);
			return e == nullptr || !e->m_Alias.Valid() ? reg : _ResolveAlias(reg);
		}
		u32		GetDefiningInstruction(CRegID reg) const;
		// Makes `reg` an alias of the root of `target`'s chain.
		bool	AliasRegister(CRegID reg, CRegID target, bool relaxed);
		bool	IsSameRegister(CRegID a, CRegID b) const;
		// Grows the register's table to hold it and records the position as its
		// definition when it has none (not for constants). True for none.
		bool	TouchRegister(CRegID reg, u32 position);
		// No operand of a live instruction is none or aliased.
		bool	AreOperandsResolved() const;

		//--------------------------------------------------------------------------
		// Constants

		CRegID	NewConstant(s32 type, const void *bytes, u32 size);
		CRegID	NewConstantInt(s32 type, s32 value);
		CRegID	NewConstantFloat(s32 type, float value);

		//--------------------------------------------------------------------------
		// Instructions (positions in the function's order table)

		// The unresolved result of the instruction is read by a live instruction
		// after it, other than the one at `excluded`.
		bool	IsResultUsedAfter(u32 position, u32 excluded) const;
		// A vector constructor with exactly one operand.
		bool	IsCopy(u32 position) const;
		// The instruction becomes a NOP; its result aliases `replacement`.
		void	KillInstruction(u32 position, CRegID replacement, bool relaxed = true);
		// The killed instruction's result aliases the kept one's; it becomes a NOP.
		void	ReplaceInstruction(u32 keptPosition, u32 killedPosition);
		// A copy right after the instruction, with a new result register. Its
		// position, or 0xFFFFFFFF.
		u32		DuplicateInstruction(u32 position);
		void	KillStoresToExternals(TStridedMemoryView<const u32> externals);
		bool	ReplaceLoadsByConstants(TMemoryView<const SLoadConstant> loads);

		//--------------------------------------------------------------------------
		// Insertion of typed instructions before `position`. Each returns the
		// result register, or none when anything failed.

		u32		InsertOp(u32 position, const SCompilerLocation &location, u32 opcode);
		CRegID	InsertLoadExternal(u32 position, const SCompilerLocation &location, u32 external);
		bool	InsertStoreExternal(u32 position, const SCompilerLocation &location, u32 external, CRegID value);
		CRegID	InsertDiscretizationPoint(u32 position, const SCompilerLocation &location, CRegID source);
		CRegID	InsertPartialDerivative(u32 position, const SCompilerLocation &location, u32 code, u32 order, CRegID source);
		CRegID	InsertIntegrate(u32 position, const SCompilerLocation &location, u32 code, CRegID source);
		CRegID	InsertReinterpret(u32 position, const SCompilerLocation &location, CRegID source, s32 type);
		CRegID	InsertTypeConverter(u32 position, const SCompilerLocation &location, CRegID source, s32 type);
		CRegID	InsertVectorConstructor(u32 position, const SCompilerLocation &location, CRegID a, CRegID b = CRegID(), CRegID c = CRegID(), CRegID d = CRegID());
		CRegID	InsertSwizzle(u32 position, const SCompilerLocation &location, CRegID source, TMemoryView<const u8> lanes);
		CRegID	InsertSwizzleIndex(u32 position, const SCompilerLocation &location, CRegID source, s32 type);
		CRegID	InsertVectorPermute(u32 position, const SCompilerLocation &location, CRegID source, CRegID permutation);
		CRegID	InsertMathOp(u32 position, const SCompilerLocation &location, u32 op, CRegID a, CRegID b);
		CRegID	InsertMathOpUnary(u32 position, const SCompilerLocation &location, u32 op, CRegID a);
		CRegID	InsertMathFunc(u32 position, const SCompilerLocation &location, u32 function, CRegID a, CRegID b);
		CRegID	InsertMathFunc1(u32 position, const SCompilerLocation &location, u32 function, CRegID a);
		CRegID	InsertMathFunc3(u32 position, const SCompilerLocation &location, u32 function, CRegID a, CRegID b, CRegID c);
		CRegID	InsertSelect(u32 position, const SCompilerLocation &location, CRegID a, CRegID b, CRegID mask);
		// A call of the module's external function `function`; `outAllArgs`
		// (optional) tells whether every argument was appended.
		CRegID	InsertFunctionCall(u32 position, const SCompilerLocation &location, u32 function, s32 resultType,
								   TMemoryView<const CRegID> arguments, u32 aux, bool *outAllArgs = nullptr);
		CRegID	InsertFunctionCallNoArgs(u32 position, const SCompilerLocation &location, u32 function, s32 resultType, u32 aux);

		//--------------------------------------------------------------------------
		// Optimizer stages (one source file each). They count what they change in
		// Stats().

		// Canonicalisation. Rewrite form (checkOnly false); the check form changes
		// nothing and answers whether the function is already canonical.
		bool	_CanonicalizeIFN(bool checkOnly = false);
		void	CFL(const SIROptimizerOptions &options);
		void	CPR();
		void	CSE();
		void	DCE(bool aggressive);
		void	DRE();
		void	LSE();
		void	MTP(bool raise);
		// Value-range propagation (its own ranges builder, one pass).
		void	VRP(const SIROptimizerOptions &options);
		// Instruction combining: one walk rewriting each instruction from the
		// instructions that define its operands; external functions with a
		// call-expansion callback (second callback slot) rewrite their own calls.
		void	ICB(const SIROptimizerOptions &options);

		// The call-expansion callback of an external function: may insert at or
		// before `position` and rewrite or kill the call there; true when it
		// changed the function.
		typedef bool	(*FnCallExpansion)(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &options, u32 position, CCompilerIR *ir);

		// The per-external records of load/store elimination.
		TArray<SExternalRecord>	&ExternalRecords() { return m_ExternalRecords; }

		// Scratch state that call-expansion callbacks keep for one run of the
		// editor (an index they would otherwise rebuild at every call). The
		// editor owns it: Begin and the destructor free it. The callbacks check
		// it against the function themselves.
		class CCallbackCache
		{
		public:
			virtual	~CCallbackCache() = default;
		};
		CCallbackCache	*CallbackCache() const { return m_CallbackCache; }
		// While set, every register that AliasRegister or KillInstruction makes
		// an alias is appended to the log (a stage's index by register root follows the
		// roots that merge); null stops it.
		void			SetAliasLog(TArray<CRegID> *log) { m_AliasLog = log; }
		// Takes `cache` (allocated with Mem::New), freeing the one held.
		void			SetCallbackCache(CCallbackCache *cache);

	private:
		// ResolveRegister along the chain.
		CRegID	_ResolveAlias(CRegID reg) const;
		bool	_GrowTable(u32 metaType, u32 index);
		// The mark byte of every entry of every table back to 0.
		void	_ClearMarks();
		// Inserts a NOP at the position and keeps defining positions in step;
		// the instruction, or null.
		Compiler::IR::SOp_Generic	*_InsertAt(u32 position, const SCompilerLocation &location, u32 opcode);
		// Result register of a new instruction at `position`; appends operands.
		CRegID	_Finish(Compiler::IR::SOp_Generic *op, u32 position, u32 metaType, s32 type, std::initializer_list<CRegID> operands);
		void	_OutOfMemory();
		// Records `position` as the entry's defining instruction; false when
		// out of memory.
		bool	_SetDefining(SRegisterEntry &entry, u32 position);
		// The position of an instruction slot; kInvalidIndex when not in the order.
		u32		_PositionOfSlot(u32 slot) const;
		// The position of the slot when the table knows it without walking the
		// order; kInvalidIndex otherwise (the slot then stands at or past
		// _FirstUnknownPosition(), or is not in the order).
		u32		_KnownPositionOfSlot(u32 slot) const;
		// The first position the table does not vouch for.
		u32		_FirstUnknownPosition() const { return m_SlotsValidBelow + m_FarInsertionCount; }
		// Keeps the table right, or marks what it no longer knows, for an
		// instruction just inserted at `position`.
		void	_NoteInsertion(u32 position);
		// How many far insertions stand before the position (in the order).
		u32		_FarInsertionsBefore(u32 position) const;
		// Folds the far insertions into the mark: the table again holds plain
		// positions below it.
		void	_DropFarInsertions() const;
		// Nothing known: every lookup walks from the first instruction.
		void	_ForgetPositions() const { m_SlotsValidBelow = 0; m_FarInsertionCount = 0; m_FarInsertionsLastBefore = 0; }
		// Notes the slot of an instruction reading `reg` as IsResultUsedAfter's
		// first guess.
		void	_RememberReader(CRegID reg, u32 slot) const;
		// Every entry's defining instruction back to a plain position (before
		// the order table loses its NOPs).
		void	_FreezeDefiningPositions();

		TArray<SRegisterEntry>		m_Tables[Compiler::IR::MetaType_Count];
		// Position of each instruction slot, right for the positions below
		// m_SlotsValidBelow: an insertion near the mark lowers it to its
		// position, a lookup past it walks the order table on from there.
		// The table counts positions without the far insertions: an
		// insertion far below the mark (a rule rewriting an instruction long
		// before the one it works on) is noted instead, so the walk does not
		// start over from there. A noted position r stands at r plus the far
		// insertions made before it; past the mark, at r plus all of them.
		mutable TArray<u32>			m_SlotPositions;
		mutable u32					m_SlotsValidBelow = 0;
		struct SFarInsertion
		{
			u32		m_Before;		// in table positions: placed before this one
			u32		m_Slot;			// the inserted instruction
			u32		m_Position;		// where it stands now
		};
		static constexpr u32		kMaxFarInsertions = 32;
		// How far below the first unknown position an insertion must be to be
		// noted as far (closer ones cost a short walk).
		static constexpr u32		kFarInsertionDistance = 1024;
		mutable SFarInsertion		m_FarInsertions[kMaxFarInsertions];
		mutable u32					m_FarInsertionCount = 0;
		// The highest m_Before among them: table positions from there on
		// stand after all of them.
		mutable u32					m_FarInsertionsLastBefore = 0;
		// Entries holding a plain position: while there are any, insertions
		// shift them.
		u32							m_LoosePositions = 0;
		// Per register (by meta type and index), the slot of its last reader
		// when ICB began, or of the reader IsResultUsedAfter found last: checked
		// first, so the question does not walk the function while that reader
		// holds.
		mutable TArray<u32>			m_ReaderSlots[Compiler::IR::MetaType_Count];
		TArray<SExternalRecord>		m_ExternalRecords;
		CCompilerIR					*m_IR = nullptr;
		CCallbackCache				*m_CallbackCache = nullptr;
		TArray<CRegID>				*m_AliasLog = nullptr;
		Compiler::IR::PFunction		m_Function;
		CCompilerMessageStream		*m_Messages = nullptr;
		SOptimizerStats				m_Stats;
	};
}
