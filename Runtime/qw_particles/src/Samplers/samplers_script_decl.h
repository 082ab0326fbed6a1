// What the sampler kinds' script declarations share: the type ids they read
// from the library, parameter records with their default-value nodes, member
// records, and the IR helpers their optimiser hooks use to retarget a call.
#pragma once

#include "cp_type_library.h"
#include "cp_symbol_registry.h"
#include "cp_ir_function_editor.h"
#include "cp_ir_module.h"
#include "cp_ir_ranges_builder.h"

namespace Flarewisp
{
	namespace SamplerScript
	{
		typedef Compiler::IR::CRegID	CRegID;

		// Attribute words of sampler members (the call flags of a declaration).
		enum : u32
		{
			Attr_Inline = 0,
			Attr_Pure = 44,			// evaluated at compile time and merged, read from sampler data
			Attr_Impure = 40,		// read from sampler data, never evaluated at compile time
			Attr_Write = 144,		// changes sampler data, never removed
			Attr_FetchWrite = 176,	// changes and reads sampler data
		};

		// The built-in and context type ids a declaration reads; invalid ids
		// where the library lacks the type.
		struct STypes
		{
			u32		m_Void, m_Bool, m_Int, m_Int2, m_Int3, m_Int4, m_Float, m_Float2, m_Float3, m_Float4;
			u32		m_CtxI, m_RandCtx;

			explicit STypes(const CCompilerTypeLibrary &library);
			u32		OfBaseType(s32 baseType) const;
		};

		// Appends a parameter; a non-null default value (owned from here on,
		// destroyed when the parameter cannot be added) counts as defaulted.
		bool	AddParam(SCompilerFunctionDecl &decl, u32 type, u32 flags, CCompilerASTNode *defaultValue = nullptr);
		// Destroys the default values, keeps the storage.
		void	ClearParams(SCompilerFunctionDecl &decl);
		// The hidden particle context: stream "pCtxI" defaulting to "ParticleContextI".
		bool	AddContextParam(SCompilerFunctionDecl &decl, const STypes &types);
		// Default-value nodes without context or location; null when out of memory.
		CCompilerASTNode	*IntConstant(const STypes &types, s32 value);
		CCompilerASTNode	*BoolConstant(const STypes &types, bool value);
		CCompilerASTNode	*SymbolNode(const char *name);

		// A member function with its documentation (the first word points to the
		// text, the second holds its length) and the internal mark; its single
		// overload after Init and an emptied parameter list, or null.
		SCompilerFunctionDecl	*AddMember(CCompilerTypeClass &cls, const char *name, const char *doc, bool internal);
		// A named int constant of the class (an enumeration value).
		bool	AddConstant(CCompilerTypeClass &cls, const char *name, u32 intType, s32 value);

		// The external function a call instruction names, or null.
		const SCompilerIRExternalFunction	*CalledFunction(const CCompilerIR &ir, const Compiler::IR::SOp_Generic &op);
		// The call's sampler external (its object), or null.
		const CCompilerIRExternalsDef::SExternal	*CallSampler(const CCompilerIR &ir, const Compiler::IR::SOp_Generic &op);
		// The CPU sampler bound to the call's sampler external when static
		// resource optimisations are allowed; null otherwise.
		const void	*BoundSamplerObject(const CCompilerIR &ir, u32 switches, const Compiler::IR::SOp_Generic &op);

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
