// Expansion of the intermediate operations of an IR function: spawn-time
// duplicates, time derivatives and integrals become ordinary instructions
// (symbolic where the expression allows it, numerical forms built on
// discretization points otherwise). Discretization points and static tests
// stay for the later front-end passes.
//
// The builders walk the defining expressions with their own stack, so deep
// chains expand on small worker stacks. Results are cached per instruction,
// each kind in its own register (a spawn copy does not push out a cached
// derivative), so shared subexpressions are handled once. The entries follow
// their instructions by slot: an insertion adds one entry and moves none.
#pragma once

#include "kr_types.h"
#include "kr_containers_array.h"

#include "cp_message_stream.h"
#include "cp_ir_function_editor.h"

namespace Flarewisp
{
	namespace Compiler
	{
		struct SIntrinsicSignature;
		struct SIntrinsicCallTemplate;
	}

	class CCompilerIRExpander
	{
	public:
		typedef Compiler::IR::CRegID	CRegID;

		// State_Equivalent is transient, within one derivative walk: the register
		// holds an equivalent expression built in front, whose derivative is the
		// instruction's.
		enum EState : u16 { State_None = 0, State_Spawn = 1, State_Derivative = 2, State_Antiderivative = 3, State_Equivalent = 4 };
		enum : u16 { Flag_CountMask = 0x0FFF, Flag_Discretized = 1u << 12, Flag_NotSymbolic = 1u << 15 };
		enum EExternal : u32 { Ext_Context, Ext_SceneTime, Ext_SceneDt, Ext_EffectDt, Ext_LifeRatio, Ext_InvLife, Ext_Count };

		struct SEntry
		{
			CRegID	m_Reg;					// the last result built, of kind m_State
			u16		m_State = State_None;
			u16		m_Flags = 0;
			CRegID	m_Spawn;
			CRegID	m_Derivative;
			CRegID	m_Antiderivative[2];	// absolute, increment over one step
			CRegID	m_Equivalent;
		};

		CCompilerIRExpander(CCompilerMessageStream *messages, CCompilerIRFunctionEditor &editor);

		// Expands every intermediate instruction of the editor's function; true
		// when all were expanded (registers then flattened). The six time
		// externals are looked up first, whatever the function holds: false
		// (no message) when one is missing.
		bool	Expand();
		// The start of a run: binds the function, finds the six time externals
		// and sizes the per-instruction entries; false (no message) when an
		// external is missing or the entries cannot be allocated. Expand calls
		// it; the builders below need it.
		bool	Begin();

		// The register holding the value of the instruction at `position` as
		// evaluated at spawn; invalid on failure.
		CRegID	SpawnDuplicate(u32 position, const SCompilerLocation &location);
		// Time derivative of `reg`, inserted at `*cursor` (advanced per insertion).
		CRegID	Derivative(CRegID reg, u32 *cursor, const SCompilerLocation &location, bool precise);
		// Antiderivative of `reg` (or, with `step`, its increment over one step).
		CRegID	Antiderivative(CRegID reg, u32 *cursor, const SCompilerLocation &location, bool step);
		// Fills the analysis flags of the entries before `position`.
		void	Analyse(u32 position, bool integral);
		// The time value (step: the time step) splat to `reg`'s lane count.
		CRegID	TimeValue(CRegID reg, u32 *cursor, const SCompilerLocation &location, bool step);
		// "effect.timeScale" called on a newly loaded context object.
		CRegID	TimeScaleCall(u32 *cursor, const SCompilerLocation &location);

		u32				ExternalIndex(EExternal e) const { return m_Externals[e]; }
		const SEntry	&EntryAt(u32 position) const { return m_Entries[m_Fn->SlotAt(position)]; }

		static bool	IsSpawnMarked(const SCompilerLocation &location) { return location.m_Trailing[1] == 1; }
		// The one-argument maths functions whose antiderivative is built for an
		// argument linear in time (sqrt, rsqrt, cbrt, the trigonometric ones,
		// exp, exp2, log, log2, rcp and their fast variants).
		static bool	HasLinearAntiderivative(u32 function);

	private:
		bool	_FindExternals();
		SEntry	&_At(u32 position) { return m_Entries[m_Fn->SlotAt(position)]; }
		const SEntry	&_At(u32 position) const { return m_Entries[m_Fn->SlotAt(position)]; }
		// A fresh entry for the instruction just inserted at `position`.
		bool	_NewEntry(u32 position);
		// Fresh entries for the instructions inserted at `*cursor`, which
		// moves past them.
		bool	_Inserted(u32 *cursor);
		// Records a result in its kind's register and as the last one built.
		void	_Cache(u32 position, u16 state, CRegID reg);
		CRegID	_Zero(s32 type, bool undefined = false);
		CRegID	_IdentityQuaternion();
		CRegID	_Trace(CRegID reg, bool longForm) const;
		u32		_Def(CRegID reg) const;

		bool	_ExpandDerivative(u32 position);
		bool	_ExpandIntegrate(u32 position);

		// One derivative rule, its operands' derivatives already cached.
		CRegID	_DerivativeRule(u32 def, u32 *cursor, const SCompilerLocation &location, bool precise);
		CRegID	_AntiderivativeRule(CRegID reg, u32 def, u32 *cursor, const SCompilerLocation &location, bool step);
		// The derivative of an operand as the walk left it: zero for constants,
		// inputs, spawn values and non-float values, the cached register, or
		// invalid when it is not known yet.
		CRegID	_CachedDerivative(CRegID operand);
		// Length, normalize and saturate are differentiated through the
		// instructions of an equivalent expression, built at the cursor.
		static bool	_HasEquivalent(const Compiler::IR::SOp_Generic &op);
		CRegID	_BuildEquivalent(u32 def, u32 *cursor, const SCompilerLocation &location);

		// Calls of native functions, through their intrinsic signatures.
		const Compiler::SIntrinsicSignature	*_CallSignature(const Compiler::IR::SOp_Generic &call) const;
		// The signature of a call that can be differentiated symbolically.
		const Compiler::SIntrinsicSignature	*_DifferentiableCall(const Compiler::IR::SOp_Generic &call) const;
		// Inserts the call a template describes on the operands of the call at
		// `callPosition`, operand `replaced` read as `replacement` when that is
		// valid; the new result, of the call's class and the template's type.
		CRegID	_InsertTemplateCall(u32 callPosition, const Compiler::SIntrinsicCallTemplate &t, u32 replaced, CRegID replacement,
									u32 *cursor, const SCompilerLocation &location);
		CRegID	_DerivativeOfCall(u32 def, u32 *cursor, const SCompilerLocation &location);
		// False when the call has no antiderivative rule (the caller's fallback
		// applies); otherwise true with the result in `*out` (invalid on failure).
		bool	_AntiderivativeOfCall(u32 def, u32 *cursor, const SCompilerLocation &location, bool step, CRegID *out);
		// True when the analysis found no dependence on time for `reg`.
		bool	_Steady(CRegID reg) const;

		CCompilerMessageStream		*m_Messages;
		CCompilerIRFunctionEditor	&m_Editor;
		Compiler::IR::CFunction		*m_Fn = nullptr;
		TArray<SEntry>				m_Entries;		// by instruction slot
		u32							m_Known = 0;	// instructions with an entry
		u32							m_Externals[Ext_Count];
		// The interned name of "effect.age", whose integral has a rule of its own.
		u32							m_AgeName = 0;
	};
}
