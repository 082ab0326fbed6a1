// What the scene, sim, self and view built-in groups share beyond the
// declaration toolkit (ps_scripts_model.h): the type ids a group reads, the
// words of an overload by name, static
// ranges, and the IR look-ups their hooks repeat (external functions,
// wave-uniform registers, the readers of a value).
#pragma once

#include "ps_scripts_model.h"
#include "ps_script_type_ids.h"

#include "cp_symbol_registry.h"
#include "cp_type_library.h"
#include "cp_ir_function_editor.h"
#include "cp_ir_module.h"
#include "cp_ir_value_range.h"
#include "cp_ir_ops.h"

namespace Flarewisp
{
	namespace BuiltinDecl
	{
		typedef Compiler::IR::CRegID	CRegID;

		using ParticleScript::Property_Foldable;
		using ParticleScript::Property_ReadOnlyObject;
		using ParticleScript::Property_VaryingResult;
		using ParticleScript::Property_KillsParticle;
		// A parameter that accepts per-particle values.
		constexpr u32	kVarying = ParticleScript::ParamFlag_Varying;
		// A value affected by scale only, its space unknown.
		constexpr u32	kSemanticsScale = ParticleScript::Semantics_PartsKnown | ParticleScript::Semantics_Scale;

		enum ESlot : u32 { Slot_Fold = 0, Slot_Expand = 1, Slot_Range = 2, Slot_FixedRange = 3 };

		typedef SScriptTypeIds	STypes;

		inline void	SetHook(SCompilerFunctionDecl &decl, ESlot slot, const void *hook) { decl.m_Binding[slot] = const_cast<void*>(hook); }
		template<typename _Fn>
		void		SetHookFn(SCompilerFunctionDecl &decl, ESlot slot, _Fn *fn) { decl.m_Binding[slot] = reinterpret_cast<void*>(fn); }
		inline void	SetSemantics(SCompilerFunctionDecl &decl, u32 semantics) { decl.m_SecondWord = semantics; }
		inline void	SetRuntimeUsage(SCompilerFunctionDecl &decl, u32 usage) { decl.m_FurtherWords[0] = usage; }
		inline void	SetAliasArgument(SCompilerFunctionDecl &decl, s32 argument) { decl.m_BindingWord = argument; }

		// Ranges with the same bounds in all four lanes, every flag given.
		SValueRange	FloatRange(float lo, float hi, bool loIncluded = true, bool hiIncluded = true);
		SValueRange	IntRange(s32 lo, s32 hi);

		//--------------------------------------------------------------------------
		// IR helpers of the hooks.

		// The external function a call instruction names, or null.
		const SCompilerIRExternalFunction	*CalledFunction(const CCompilerIR &ir, const Compiler::IR::SOp_Generic &op);
		// The callee's interned name equals `name`.
		bool	CallsName(const CCompilerIR &ir, const Compiler::IR::SOp_Generic &op, CStringView name);
		// Constant or per-frame: the same value for every particle of a wave
		// (none counts as uniform).
		inline bool	IsWaveUniform(CRegID reg) { return !reg.Valid() || reg.Class() <= Compiler::IR::RegClass_Normal; }
		// The first external function named `name` with `paramCount` arguments
		// (and, when `firstArgType` is not -2, that type for its first argument),
		// or kInvalidIndex.
		u32		FindFunctionByName(const CCompilerIR &ir, CStringId name, u32 paramCount, s32 firstArgType = -2);
		// Points the call at another external function.
		void	Retarget(Compiler::IR::SOp_Generic &op, const CCompilerIR &ir, u32 function);
		// Removes one operand of an instruction; the later ones move down.
		void	RemoveOperand(Compiler::IR::SOp_Generic &op, u32 index);

		// The readers of every register of the editor's function, by the
		// register their operand resolves to, as instruction slots (which
		// insertions do not move): what the rewrites that follow a value to all
		// its readers use instead of walking the rest of the function at every
		// call, which grows with the square of its size. Kept in the editor and
		// rebuilt at each new walk of the inline-call stage (a call at or before
		// the last one seen) and when a stage other than that walk changed the
		// function (its counters moved). The walk rewrites the instruction it
		// stands on, so the readers of a value defined at the hook's call, all
		// after it, are as they were when the walk began, unless a rewrite
		// killed one of them (its readers then read the value through an
		// alias): a listed reader that no longer reads the value says so, and a
		// rewrite that must see every reader then walks the function.
		class CReaderIndex : public CCompilerIRFunctionEditor::CCallbackCache
		{
		public:
			struct SReader
			{
				u64		m_Register;
				u32		m_Slot;
			};

			// The editor's index for a hook called at `position`, built or
			// rebuilt as needed; null when out of memory (callers then walk).
			static CReaderIndex	*Of(CCompilerIRFunctionEditor &editor, u32 position);
			// The slots reading `reg` (resolved when the index was built), one
			// entry per reading operand.
			TMemoryView<const SReader>	Readers(CRegID reg) const;
			// Every listed reader of `reg` still reads it, and there is one:
			// the list is then whole. A killed reader redirects its readers,
			// which the list misses; a register made after the index (an
			// instruction rewritten with a new result) has no list, and only
			// a walk tells it from a value nothing reads.
			bool	Current(const CCompilerIRFunctionEditor &editor, CRegID reg) const;

		private:
			bool	_Build(CCompilerIRFunctionEditor &editor);
			static u64	_Version(const CCompilerIRFunctionEditor &editor);

			TArray<SReader>		m_Readers;
			const void			*m_Function = nullptr;
			u64					m_Version = 0;
			u32					m_LastPosition = 0;
			bool				m_Valid = false;
		};

		// Turns the instruction in `slot` into a no-op whose readers read
		// `replacement` (none: nothing redirected).
		void	KillSlot(CCompilerIRFunctionEditor &editor, u32 slot, CRegID replacement);
	}
}
