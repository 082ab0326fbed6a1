// How the sampler kinds declare their script types, and the IR helpers their
// optimiser hooks share.
//
// A declaration reads its type ids from the library (STypes), registers its
// class (RegisterClass), then adds members with their documentation
// (AddMember, AddOverload), explicit parameters (AddParam, optionally with a
// default-value node), the hidden context parameters (AddContextParam) and
// the compiler hooks of each overload (SetHook). Hooks that retarget a call
// find its external function and its sampler (CalledFunction, CallSampler,
// BoundObject), add the signature they call instead (MakeSignature,
// AddArgument, FindOrAddFunction) and drop the context (DropContext).
#pragma once

#include "ps_script_type_ids.h"

#include "cp_type_library.h"
#include "cp_symbol_registry.h"
#include "cp_ir_constant_fold.h"
#include "cp_ir_function_editor.h"
#include "cp_ir_module.h"
#include "cp_ir_ranges_builder.h"

namespace Flarewisp
{
	namespace SamplerScript
	{
		typedef Compiler::IR::CRegID	CRegID;

		constexpr u32	kArgStream = SCompilerParamDecl::Flag_Stream;

		// Attribute words of sampler members (the call flags of a declaration).
		enum : u32
		{
			Attr_Inline = 0,
			Attr_Pure = 44,			// 0x2C: evaluated at compile time and merged, read from sampler data
			Attr_Impure = 40,		// 0x28: read from sampler data, never evaluated at compile time nor merged
			Attr_Write = 144,		// changes sampler data, never removed
			Attr_FetchWrite = 176,	// changes and reads sampler data
		};

		// The callback slots of a declaration.
		enum ESlot : u32 { Slot_Fold = 0, Slot_Expand = 1, Slot_Range = 2, Slot_FixedRange = 3 };

		// The shared type-id table; the sampler kinds look up only the bool, int
		// and float scalars and vectors by base type (invalid for the others).
		struct STypes : SScriptTypeIds
		{
			using SScriptTypeIds::SScriptTypeIds;
			u32		OfBaseType(s32 baseType) const;
		};

		// A valid id of the library (below 0x40000000).
		inline bool	IsValidType(u32 typeId) { return typeId < 0x40000000u; }

		// A new class registered under `name`; null when it cannot be made or
		// registered (the name is not looked up first).
		PCompilerTypeClass	RegisterClass(CCompilerTypeLibrary &library, CStringView name);

		// A member function with its documentation (the first word points to the
		// text, which must outlive the library, the second holds its length) and
		// the internal mark; its first overload, without parameter, or null.
		SCompilerFunctionDecl	*AddMember(CCompilerTypeClass &cls, const char *name, const char *doc, bool internal = false);
		// A further overload of the last member; null when out of memory.
		SCompilerFunctionDecl	*AddOverload(CCompilerTypeClass &cls);
		// A named int constant of the class (an enumeration value), with its
		// documentation when `help` is not null.
		bool	AddConstant(CCompilerTypeClass &cls, const char *name, u32 intType, s32 value, const char *help = nullptr);

		// Appends a parameter; a non-null default value (owned from here on,
		// destroyed when the parameter cannot be added) counts as defaulted.
		bool	AddParam(SCompilerFunctionDecl &decl, u32 type, u32 flags, CCompilerASTNode *defaultValue = nullptr);
		// Appends a parameter that must have its default: false when the
		// default node is null (it could not be made) or the parameter cannot
		// be added, so that no call can omit an argument the function reads.
		bool	AddDefaultedParam(SCompilerFunctionDecl &decl, u32 type, u32 flags, CCompilerASTNode *defaultValue);
		// Destroys the default values, keeps the storage.
		void	ClearParams(SCompilerFunctionDecl &decl);
		// A hidden context parameter defaulting to the symbol `defaultSymbol`;
		// false when its default node cannot be made or the parameter added.
		bool	AddContextParam(SCompilerFunctionDecl &decl, u32 type, u32 flags, const char *defaultSymbol);
		// The hidden particle context: stream "pCtxI" defaulting to "ParticleContextI".
		bool	AddContextParam(SCompilerFunctionDecl &decl, const STypes &types);
		// Default-value nodes without context or location; null when out of memory.
		CCompilerASTNode	*IntConstant(const STypes &types, s32 value);
		CCompilerASTNode	*BoolConstant(const STypes &types, bool value);
		CCompilerASTNode	*SymbolNode(const char *name);

		inline void	SetHook(SCompilerFunctionDecl &decl, ESlot slot, const void *hook) { decl.m_Binding[slot] = const_cast<void*>(hook); }
		template<typename _Fn>
		void		SetHookFn(SCompilerFunctionDecl &decl, ESlot slot, _Fn *fn) { decl.m_Binding[slot] = reinterpret_cast<void*>(fn); }
		// All four slots: fold, call expansion, range function, fixed range.
		inline void	SetHooks(SCompilerFunctionDecl &decl, void *fold, void *expand, void *range, const void *fixedRange)
		{
			decl.m_Binding[Slot_Fold] = fold;
			decl.m_Binding[Slot_Expand] = expand;
			decl.m_Binding[Slot_Range] = range;
			decl.m_Binding[Slot_FixedRange] = const_cast<void*>(fixedRange);
		}

		// The external function a call instruction names, or null.
		const SCompilerIRExternalFunction	*CalledFunction(const CCompilerIR &ir, const Compiler::IR::SOp_Generic &op);
		// The call's sampler external (its object), or null.
		const CCompilerIRExternalsDef::SExternal	*CallSampler(const CCompilerIR &ir, const Compiler::IR::SOp_Generic &op);
		// The CPU sampler bound to the instruction's sampler external, or null.
		const void	*BoundObject(const CCompilerIR &ir, const Compiler::IR::SOp_Generic &op);
		// The CPU sampler bound to the call's sampler external when static
		// resource optimisations are allowed; null otherwise.
		const void	*BoundSamplerObject(const CCompilerIR &ir, u32 switches, const Compiler::IR::SOp_Generic &op);

		// The folding hook of members that cannot fold: asks the bound CPU
		// sampler, when the call's sampler external carries one, for its
		// effective descriptor, ignores the answer and folds nothing.
		bool	FoldNothing(CCompilerIR &ir, const SIROptimizerOptions &options, const Compiler::IR::SOp_Generic &op,
							const CRegID *operands, const SCompilerIRConstant *const *constants, u32 operandCount,
							u32 out[4], u32 &outOperand);

		// The index of an external function equal to `function` (name, sampler,
		// result, arguments), added when there is none; kInvalidIndex on failure.
		u32		FindOrAddFunction(CCompilerIR &ir, const SCompilerIRExternalFunction &function);
		// A signature of `name` on `external` returning `returnType`, with the
		// given callbacks and call flags and no argument.
		bool	MakeSignature(SCompilerIRExternalFunction &out, const char *name, u32 external, s32 returnType, u32 flags,
							  void *fold, void *expand, void *range, const void *fixedRange);
		bool	AddArgument(SCompilerIRExternalFunction &function, s32 baseType, CStringId typeName, u32 flags);
		bool	AddArgument(SCompilerIRExternalFunction &function, const SCompilerIRExternalArg &arg);

		// The context-dropping rewrite of arity N shared by every kind.
		bool	StripContext(CCompilerIRFunctionEditor &editor, u32 position, u32 arity);
		template<u32 _Arity>
		bool	DropContext(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *)
		{
			return StripContext(editor, position, _Arity);
		}

		// The constant-pool entry of a constant register (resolved first), or null.
		const SCompilerIRConstant	*ConstantOf(const CCompilerIRFunctionEditor &editor, CRegID reg);
	}
}
