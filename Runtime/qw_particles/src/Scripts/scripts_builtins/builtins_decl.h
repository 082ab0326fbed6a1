// What the scene, sim, self and view built-in groups share beyond the
// declaration toolkit (ps_scripts_model.h): the type ids a group reads, the
// default-value constant nodes, the words of an overload by name, static
// ranges, and the IR look-ups their hooks repeat (constants, external
// functions, wave-uniform registers).
#pragma once

#include "ps_scripts_model.h"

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

		// Type ids of the library; invalid where a type is missing.
		struct STypes
		{
			const CCompilerTypeLibrary	&m_Library;
			u32		m_Void, m_Auto, m_Bool, m_Int, m_Int2, m_Int3, m_Int4, m_Float, m_Float2, m_Float3, m_Float4, m_Orientation;
			u32		m_SceneCtx, m_CtxN, m_CtxI, m_CtxS;

			explicit STypes(const CCompilerTypeLibrary &library);
			// Any value type (bool2, orientation, ...); invalid when not registered.
			u32		OfBaseType(s32 baseType) const;
		};

		// Default-value nodes made without a syntax-tree context.
		CCompilerASTNode	*SymbolNode(const char *name);
		CCompilerASTNode	*IntConstant(const STypes &types, s32 value);
		CCompilerASTNode	*BoolConstant(const STypes &types, bool value);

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
		// The constant-pool entry of a constant register (resolved first), or null.
		const SCompilerIRConstant	*ConstantOf(const CCompilerIRFunctionEditor &editor, CRegID reg);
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
	}
}
