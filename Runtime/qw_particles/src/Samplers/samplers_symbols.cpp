// What the kinds share with the compiler: the sampler symbol record and the
// call rewrite that drops a member call's trailing particle context.
//
// The symbol record in the registry's terms: the symbol class is the value
// size word (8), the binding kind the symbol kind (1 fixed, 2 replaceable),
// the category the restriction word (2: a script may not assign it), the
// bound CPU sampler the value pointer. The binding kind is also the register
// class the sampler is loaded in ("vr" fixed, "ir" replaceable), which the
// symbol's frequency, the register class plus one, carries to the external.
#include "ps_samplers.h"
#include "ps_nodegraph_build_options.h"

#include "cp_ast_context.h"
#include "cp_type_library.h"
#include "cp_ir_function_editor.h"

namespace Flarewisp
{
	using namespace Compiler::IR;

	namespace
	{
		constexpr u32	kMaxValidTypeId = 0x3FFFFFFFu;

		u32		BindingKind(bool overridable)
		{
			return overridable ? u32(CParticleNodeSamplerData::Binding_Replaceable) : u32(CParticleNodeSamplerData::Binding_Fixed);
		}
	}

	CParticleSamplerCPU	*CParticleNodeSamplerData::_StaticSampler(const SEffectBuildOptions &options, bool overridable, CParticleSamplerCPU *cached) const
	{
		if (m_NeverOptimize || overridable || !options.m_SamCfl)
			return nullptr;
		return cached;
	}

	void	CParticleNodeSamplerData::_AddSamplerSymbol(CCompilerASTContext &context, bool allowStatic, CCompilerSymbolRegistry *registry, CStringId nameId,
												 bool overridable, CStringView typeName, CParticleSamplerCPU *sampler)
	{
		if (nameId.Id() == 0 || registry == nullptr || context.TypeLibrary() == nullptr)
			return;
		// A missing type means the script built-ins were not declared: nothing
		// to declare and nothing to report.
		const u32	typeId = context.TypeLibrary()->FindTypeId(typeName);
		if (typeId > kMaxValidTypeId)
			return;
		const u32		binding = BindingKind(overridable);
		SCompilerSymbol	symbol;
		symbol.m_Name = nameId;
		symbol.m_Type = typeId;
		symbol.m_Size = kSymbolClass;
		symbol.m_Kind = binding;
		symbol.m_Restrictions = kSymbolCategory;
		symbol.m_LocationWord = 0;
		symbol.m_Value = sampler != nullptr && allowStatic && !overridable ? sampler : nullptr;
		symbol.m_ValueRange = nullptr;
		symbol.m_Help = "";
		symbol.m_Restricted = 0;
		symbol.m_Frequency = u8(binding + 1);
		// The registry keeps the first symbol of a name.
		registry->AddSymbolIFN(symbol);
	}

	bool	CParticleNodeSamplerData::_StripContextArgument(CCompilerIRFunctionEditor &editor, u32 position, u32 arity)
	{
		CCompilerIR	*ir = editor.IR();
		CFunction	*fn = editor.Function();
		if (ir == nullptr || fn == nullptr || position >= fn->Count() || arity == 0)
			return false;
		SOp_Generic	&call = fn->At(position);
		if (call.m_Opcode != Opcode_FunctionCall || call.m_SubOp >= ir->ExternalFunctions().Count() ||
			call.m_ExternalIndex >= ir->Externals().Count())
			return false;
		const u32	n = call.OperandCount();
		if (n != arity && n != arity - 1)
			return false;
		// Only a sampler fixed at build time binds to the context-free form.
		if (n == 0 || ir->Externals()[call.m_ExternalIndex].m_MetaType != Binding_Fixed + 1)
			return false;
		const CRegID	last = call.Operand(n - 1);
		if (!last.Valid() || last.Class() != RegClass_Instance)
			return false;
		if (n == arity - 1)
			return false;
		CCompilerIR::SExternalFunction	shortened;
		if (!shortened.CopyFrom(ir->ExternalFunctions()[call.m_SubOp]) || shortened.m_Arguments.Count() == 0)
			return false;
		shortened.m_Arguments.PopBack();
		u32	index = ir->FindExternalFunction(shortened);
		if (index == kInvalidIndex)
			index = ir->AddExternalFunction(shortened);
		if (index == kInvalidIndex)
			return false;
		call.m_SubOp = index;
		call.m_Operands.PopBack();
		return true;
	}
}
