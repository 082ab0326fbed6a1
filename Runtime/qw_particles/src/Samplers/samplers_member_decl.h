// How the anim-track, audio, event-stream, text and vector-field kinds declare
// their script types: the type ids they read, member records with their
// documentation, parameters with the hidden context arguments, and the
// folding hook of members whose calls never fold by themselves.
#pragma once

#include "cp_type_library.h"
#include "cp_symbol_registry.h"
#include "cp_ir_constant_fold.h"

namespace Flarewisp
{
	class CMD5;

	namespace SamplerMembers
	{
		constexpr u32	kArgStream = SCompilerParamDecl::Flag_Stream;

		// Attribute words: evaluated at compile time and merged, read from
		// sampler data (0x2C); read from sampler data, never evaluated at
		// compile time nor merged (0x28).
		constexpr u32	kAttrPure = 0x2C;
		constexpr u32	kAttrLive = 0x28;

		// The callback slots of a declaration.
		enum ESlot : u32 { Slot_Fold = 0, Slot_Expand = 1, Slot_Range = 2, Slot_FixedRange = 3 };

		// The ids a declaration reads: built-in value types and context types,
		// invalid where the library lacks one.
		struct STypes
		{
			u32		m_Int, m_Int2, m_Int3, m_Int4, m_Float, m_Float2, m_Float3, m_Float4, m_Orientation;
			u32		m_CtxI, m_CtxS, m_SceneCtx;

			explicit STypes(const CCompilerTypeLibrary &library);
		};

		// A valid id of the library (below 0x40000000).
		inline bool	IsValidType(u32 typeId) { return typeId < 0x40000000u; }

		// A new class registered under `name`; null when it cannot be made or
		// registered (the name is not looked up first).
		PCompilerTypeClass	RegisterClass(CCompilerTypeLibrary &library, const char *name);

		// A member with its documentation (the text must outlive the library:
		// a literal) and its first overload, initialised and without parameter;
		// null when out of memory.
		SCompilerFunctionDecl	*AddMember(CCompilerTypeClass &cls, const char *name, const char *doc);
		// A further overload of the last member; null when out of memory.
		SCompilerFunctionDecl	*AddOverload(CCompilerTypeClass &cls);

		// An explicit parameter, without default value.
		bool	AddArg(SCompilerFunctionDecl &decl, u32 type, u32 flags);
		// A hidden context parameter defaulting to the symbol `defaultSymbol`; the
		// default counts as one defaulted argument when its node could be made.
		bool	AddContextArg(SCompilerFunctionDecl &decl, u32 type, u32 flags, const char *defaultSymbol);

		inline void	SetHook(SCompilerFunctionDecl &decl, ESlot slot, const void *hook) { decl.m_Binding[slot] = const_cast<void*>(hook); }
		template<typename _Fn>
		void		SetHookFn(SCompilerFunctionDecl &decl, ESlot slot, _Fn *fn) { decl.m_Binding[slot] = reinterpret_cast<void*>(fn); }

		// The folding hook of members that cannot fold: asks the bound CPU
		// sampler, when the call's sampler external carries one, for its
		// effective descriptor, ignores the answer and folds nothing.
		bool	FoldNothing(CCompilerIR &ir, const SIROptimizerOptions &options, const Compiler::IR::SOp_Generic &op,
							const Compiler::IR::CRegID *operands, const SCompilerIRConstant *const *constants, u32 operandCount,
							u32 out[4], u32 &outOperand);

		// The CPU sampler bound to the call's sampler external, or null.
		const void	*BoundObject(const CCompilerIR &ir, const Compiler::IR::SOp_Generic &op);

		// Feeds `count` elements of `size` bytes, in pieces the hash takes (a
		// 32-bit byte count each).
		void	HashElements(CMD5 &md5, const void *data, u32 count, u32 size);

		// The location of a resource warning: the node as its origin, no pin.
		SCompilerLocation	NodeLocation(const void *node);
	}
}
