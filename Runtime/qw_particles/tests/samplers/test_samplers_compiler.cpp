// What the kinds share with the compiler: the sampler symbol record and the
// rewrite that drops a member call's trailing context argument; the order of
// the sampler declaration steps.
#include "samplers_test_support.h"
#include "ps_nodegraph_build_options.h"
#include "ps_scripts_samplers.h"

#include "cp_ast_context.h"
#include "cp_type_library.h"
#include "cp_ir_function_editor.h"
#include "cp_ir_module.h"

using namespace QwSamplersTest;
using namespace Flarewisp::Compiler::IR;

namespace
{
	// Fixture for symbol declaration: one node with its cached sampler, one registered type and an
	// empty registry. Declare runs the two steps in their order, choosing the static sampler first
	// and then recording the symbol, and hands back what the registry holds afterwards.
	class SamplerSymbols : public SamplersTest
	{
	protected:
		void	SetUp() override
		{
			SamplersTest::SetUp();
			m_Types = CCompilerTypeLibrary::Create();
			ASSERT_NE(m_Types, nullptr);
			m_TypeId = m_Types->RegisterType(CStringView("samplerAnimPath"), CCompilerTypeClass::Create(BaseType_Class), nullptr);
			ASSERT_LT(m_TypeId, 0x40000000u);
			m_Context.SetTypeLibrary(m_Types);
			m_Registry = CCompilerSymbolRegistry::Create();
			m_Node = CParticleNodeSamplerData_AnimTrack::CreateNode(m_Graph.Get());
			ASSERT_NE(m_Node, nullptr);
			// PostBuild has to come before any Declare, which passes m_CachedSampler on as the
			// sampler that may be bound.
			m_Node->PostBuild();
			ASSERT_NE(m_Node->m_CachedSampler, nullptr);
		}

		// The plain declaration of a kind: the static sampler the node may
		// bind, then the symbol.
		const SCompilerSymbol	*Declare(const char *name, bool overridable, const SEffectBuildOptions &options, const char *type = "samplerAnimPath")
		{
			// The result is null when the symbol must stay unbound, and that null travels on as
			// the symbol's value; the symbol itself is still declared.
			CParticleSamplerCPU	*sampler = m_Node->_StaticSampler(options, overridable, m_Node->m_CachedSampler.Get());
			// A null name stands for the id zero, which skips the lookup below and returns null.
			const CStringId		id = name != nullptr ? CStringId(name) : CStringId();
			CParticleNodeSamplerData::_AddSamplerSymbol(m_Context, options.m_SamCfl, m_Registry.Get(), id, overridable, CStringView(type), sampler);
			// The symbol is looked up by name instead of being taken from the call above, so a
			// name that was already taken yields the earlier record.
			const u32	slot = id.Id() != 0 ? m_Registry->FindSymbol(id) : kInvalidIndex;
			return slot != kInvalidIndex ? &m_Registry->GetSymbol(slot) : nullptr;
		}

		PCompilerTypeLibrary	m_Types;
		u32						m_TypeId = kInvalidIndex;
		CCompilerASTContext		m_Context;
		PCompilerSymbolRegistry	m_Registry;
		TRefPtr<CParticleNodeSamplerData_AnimTrack>	m_Node;
	};
}

TEST_F(SamplerSymbols, TheRecordBindsTheCachedSamplerOnlyWhenFixedAllowedAndOptimised)
{
	SEffectBuildOptions	allowed;
	ASSERT_TRUE(allowed.m_SamCfl);
	SEffectBuildOptions	forbidden;
	forbidden.SetMode(0);
	ASSERT_FALSE(forbidden.m_SamCfl);
	// The first row meets every condition for binding and each later row breaks exactly one of
	// them. The names differ because all rows share one registry, where a repeated name would
	// return the record of an earlier row.
	const struct { const char *m_Name; bool m_NeverOptimize; bool m_Overridable; const SEffectBuildOptions *m_Options; bool m_Bound; }	cases[] =
	{
		{ "fixed", false, false, &allowed, true },
		{ "neverOptimize", true, false, &allowed, false },
		{ "overridable", false, true, &allowed, false },
		{ "forbidden", false, false, &forbidden, false },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		// Set on every pass, since the node is shared and the true of the second row would
		// otherwise reach the rows after it.
		m_Node->m_NeverOptimize = c.m_NeverOptimize;
		const SCompilerSymbol	*symbol = Declare(c.m_Name, c.m_Overridable, *c.m_Options);
		ASSERT_NE(symbol, nullptr);
		EXPECT_EQ(symbol->m_Type, m_TypeId);
		EXPECT_EQ(symbol->m_Size, 8u);				// symbol class
		EXPECT_EQ(symbol->m_Kind, c.m_Overridable ? 2u : 1u);	// binding kind
		EXPECT_EQ(symbol->m_Restrictions, 2u);		// category
		EXPECT_EQ(symbol->m_LocationWord, 0u);
		EXPECT_EQ(symbol->m_Frequency, c.m_Overridable ? u8(MetaType_Instance) : u8(MetaType_Normal));
		// The value is the address of the cached sampler itself, so a bound symbol and the node
		// refer to the same object.
		EXPECT_EQ(symbol->m_Value, c.m_Bound ? static_cast<const void*>(m_Node->m_CachedSampler.Get()) : nullptr);
		EXPECT_EQ(symbol->m_ValueRange, nullptr);
		EXPECT_STREQ(symbol->m_Help, "");
		EXPECT_EQ(symbol->m_Restricted, 0u);
		EXPECT_FALSE(symbol->IsFunction());
	}
}

TEST_F(SamplerSymbols, NameIdZeroMissingTypeOrATakenNameDeclareNothing)
{
	const SEffectBuildOptions	options;
	// Declare returns null for id zero without asking the registry, so the symbol count below is
	// what shows that nothing was added.
	EXPECT_EQ(Declare(nullptr, false, options), nullptr);
	EXPECT_EQ(Declare("untyped", false, options, "samplerUnknown"), nullptr);
	EXPECT_EQ(m_Registry->SymbolCount(), 0u);
	// Without a type library nothing is declared either.
	CCompilerASTContext	bare;
	// The name and the type name are usable and the flag is on, which leaves the missing type
	// library as the reason for refusal. The null sampler is no obstacle, as overridable symbols
	// are declared without one.
	CParticleNodeSamplerData::_AddSamplerSymbol(bare, true, m_Registry.Get(), CStringId("bare"), false, CStringView("samplerAnimPath"), nullptr);
	EXPECT_EQ(m_Registry->SymbolCount(), 0u);

	const SCompilerSymbol	*first = Declare("__sampler_0", true, options);
	ASSERT_NE(first, nullptr);
	const SCompilerSymbol	*second = Declare("__sampler_0", false, options);
	EXPECT_EQ(second, first);
	// Kind 2 and the null value belong to the first, overridable declaration. Had the second one
	// replaced it, the kind would be 1 and the value the cached sampler.
	EXPECT_EQ(second->m_Kind, 2u);
	EXPECT_EQ(second->m_Value, nullptr);
	EXPECT_EQ(m_Registry->SymbolCount(), 1u);
}

namespace
{
	// A module with a fixed and a replaceable sampler external, the member
	// "sample(float, pCtxI)" and one call of it.
	class ContextDrop : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			m_Fn->SetSignature(CStringId("main"), 0);
			m_IR->SetFunction(m_Fn);
			m_Fixed = AddExternal("fixed", MetaType_Normal);
			m_Replaceable = AddExternal("replaceable", MetaType_Instance);
			SCompilerIRExternalFunction	f;
			f.m_Name = CStringId("sample");
			f.m_ReturnType = BaseType_Float;
			f.m_Arguments.PushBack(SCompilerIRExternalArg{ BaseType_Float, CStringId("float"), 4, 0 });
			// The context argument is declared last, with type -1 and size 0, where the float has
			// a real type and 4 bytes.
			f.m_Arguments.PushBack(SCompilerIRExternalArg{ -1, CStringId("pCtxI"), 0, 0 });
			// The hook is stored as an untyped pointer in callback slot 1 and must be cast back to
			// FnCallExpansion before use. Its template argument 2 equals the number of arguments
			// declared above, context included.
			f.m_Callbacks[1] = reinterpret_cast<void*>(&CParticleNodeSamplerData::_StripContext<2>);
			m_Sample = m_IR->AddExternalFunction(f);
			ASSERT_NE(m_Sample, kInvalidIndex);
		}

		// Apart from the name, the meta type is all that separates the two externals: the rewrite
		// accepts a call on the Normal one and refuses the Instance one.
		u32		AddExternal(const char *name, u32 metaType)
		{
			const u32	i = m_IR->Externals().AddExternal();
			m_IR->Externals()[i].m_Name = CStringId(name);
			m_IR->Externals()[i].m_Type = BaseType_Class;
			m_IR->Externals()[i].m_Size = 8;
			m_IR->Externals()[i].m_MetaType = metaType;
			return i;
		}

		// Appends a call of "sample" on the given external. The operands keep the order of the
		// list, so a context has to be listed last to sit where the rewrite looks for it.
		SOp_Generic	&Call(u32 external, std::initializer_list<CRegID> operands)
		{
			SOp_Generic	&op = m_Fn->At(m_Fn->AppendInstruction(Opcode_FunctionCall, SCompilerLocation()));
			op.m_Result = CRegID::Make(9, RegClass_Stream, BaseType_Float);
			op.m_SubOp = m_Sample;
			op.m_ExternalIndex = external;
			for (const CRegID &r : operands)
				op.AppendOperand(r);
			return op;
		}

		// Starts the editor again on the current function and tries instruction 0. The new Begin
		// matters to tests that replace m_Fn between calls. The arity counts the context, hence 2
		// for (float, pCtxI).
		bool	Strip(u32 arity = 2)
		{
			EXPECT_TRUE(m_Editor.Begin(m_IR.Get(), m_Fn));
			return CParticleNodeSamplerData::_StripContextArgument(m_Editor, 0, arity);
		}

		PCompilerIR					m_IR = CCompilerIR::Create();
		PFunction					m_Fn = CFunction::Create();
		CCompilerMessageStream		m_Messages;
		// Declared after m_Messages because it keeps that stream's address: members are built in
		// declaration order and destroyed in reverse.
		CCompilerIRFunctionEditor	m_Editor{ &m_Messages };
		u32		m_Fixed = kInvalidIndex, m_Replaceable = kInvalidIndex, m_Sample = kInvalidIndex;
		const CRegID	m_T = CRegID::Make(0, RegClass_Stream, BaseType_Float);
		// The register class Instance marks an operand as a context; a stream or constant register
		// in the last place is left alone.
		const CRegID	m_Ctx = CRegID::Make(1, RegClass_Instance, BaseType_Int);
	};
}

TEST_F(ContextDrop, AFixedSamplersCallLosesItsContextAndBindsTheShortSignature)
{
	SOp_Generic	&call = Call(m_Fixed, { m_T, m_Ctx });
	// The top bit of the raw count word tells where the operands are stored and the low bits hold
	// their count, so shortening must change the count and keep the bit.
	const u32	heapBit = call.m_Operands.RawCountWord() & 0x80000000u;
	// Through the hook the member declaration stores, as the ICB stage calls it.
	ASSERT_TRUE(m_Editor.Begin(m_IR.Get(), m_Fn));
	const CCompilerIRFunctionEditor::FnCallExpansion	hook = reinterpret_cast<CCompilerIRFunctionEditor::FnCallExpansion>(m_IR->ExternalFunctions()[m_Sample].m_Callbacks[1]);
	EXPECT_TRUE(hook(m_Editor, SIROptimizerOptions(), 0, m_IR.Get()));
	ASSERT_EQ(call.OperandCount(), 1u);
	EXPECT_EQ(call.m_Operands.RawCountWord() & 0x80000000u, heapBit);
	EXPECT_EQ(call.Operand(0), m_T);
	// The call is pointed at another entry of the function table; the two-argument entry is not
	// edited, since other calls may still use it.
	ASSERT_NE(call.m_SubOp, m_Sample);
	const SCompilerIRExternalFunction	&shortened = m_IR->ExternalFunctions()[call.m_SubOp];
	EXPECT_EQ(shortened.m_Name, CStringId("sample"));
	EXPECT_EQ(shortened.m_ReturnType, BaseType_Float);
	ASSERT_EQ(shortened.m_Arguments.Count(), 1u);
	EXPECT_EQ(shortened.m_Arguments[0].m_TypeName, CStringId("float"));
	// Already shortened: nothing more; a second call finds the same signature.
	EXPECT_FALSE(Strip());
	Call(m_Fixed, { m_T, m_Ctx });
	EXPECT_TRUE(m_Editor.Begin(m_IR.Get(), m_Fn));
	// Called directly because the second call is instruction 1, while Strip looks at instruction
	// 0.
	EXPECT_TRUE(CParticleNodeSamplerData::_StripContextArgument(m_Editor, 1, 2));
	EXPECT_EQ(m_Fn->At(1).m_SubOp, call.m_SubOp);
	// Two entries: the declared signature and one shortened one, shared by both calls.
	EXPECT_EQ(m_IR->ExternalFunctions().Count(), 2u);
}

TEST_F(ContextDrop, ACallWithItsOperandsOnTheHeapKeepsThatStorage)
{
	SCompilerIRExternalFunction	f;
	f.m_Name = CStringId("wide");
	f.m_ReturnType = BaseType_Float;
	for (u32 i = 0; i < 7; ++i)
		f.m_Arguments.PushBack(SCompilerIRExternalArg{ BaseType_Float, CStringId("float"), 4, 0 });
	f.m_Arguments.PushBack(SCompilerIRExternalArg{ -1, CStringId("pCtxI"), 0, 0 });
	const u32	wide = m_IR->AddExternalFunction(f);
	// Seven floats and the context make eight operands, which the assertion below requires to be
	// on the heap already before the rewrite.
	SOp_Generic	&call = Call(m_Fixed, { m_T, m_T, m_T, m_T, m_T, m_T, m_T, m_Ctx });
	// Call fills in the two-argument "sample", so the function index is replaced to match the
	// eight operands.
	call.m_SubOp = wide;
	ASSERT_NE(call.m_Operands.RawCountWord() & 0x80000000u, 0u);
	EXPECT_TRUE(Strip(8));
	// Going from 8 to 7 operands lowers the count but leaves the heap bit set; the operands do not
	// move back inline.
	EXPECT_EQ(call.m_Operands.RawCountWord(), 0x80000000u | 7u);
	EXPECT_EQ(m_IR->ExternalFunctions()[call.m_SubOp].m_Arguments.Count(), 7u);
}

TEST_F(ContextDrop, OtherCallsStayAsTheyAre)
{
	// A rewrite needs a fixed sampler, exactly as many operands as the arity and an instance
	// register in last place. Each row spoils one of these; the counts tried are 1 and 3 against
	// 2, and 0 against 1.
	const struct { const char *m_Name; bool m_Replaceable; std::initializer_list<CRegID> m_Operands; u32 m_Arity; }	cases[] =
	{
		{ "replaceable sampler", true, { m_T, m_Ctx }, 2 },
		{ "context already gone", false, { m_Ctx }, 2 },
		{ "last operand per particle", false, { m_T, m_T }, 2 },
		{ "last operand constant", false, { m_T, CRegID::Make(0, RegClass_Constant, BaseType_Int) }, 2 },
		{ "last operand none", false, { m_T, CRegID() }, 2 },
		{ "operand count beyond the arity", false, { m_T, m_T, m_Ctx }, 2 },
		{ "no operand", false, {}, 1 },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		// A fresh function per row puts the new call at instruction 0, the one Strip examines.
		m_Fn = CFunction::Create();
		m_IR->SetFunction(m_Fn);
		SOp_Generic	&call = Call(c.m_Replaceable ? m_Replaceable : m_Fixed, c.m_Operands);
		EXPECT_FALSE(Strip(c.m_Arity));
		EXPECT_EQ(call.OperandCount(), u32(c.m_Operands.size()));
		EXPECT_EQ(call.m_SubOp, m_Sample);
	}
	// A call on no sampler at all.
	m_Fn = CFunction::Create();
	m_IR->SetFunction(m_Fn);
	Call(kInvalidIndex, { m_T, m_Ctx });
	EXPECT_FALSE(Strip());
	// Still the single declared signature: a refused call must not leave a shortened one behind in
	// the table.
	EXPECT_EQ(m_IR->ExternalFunctions().Count(), 1u);
}

TEST_F(SamplersTest, SamplerDeclarationStepsRunInOrderOverAnEnvironment)
{
	SCompilerEnvironment	environment;
	environment.m_TypeLibrary = CCompilerTypeLibrary::Create();
	// Samplers are declared before their derivatives are registered; both steps report success
	// through their return value, which is all that is checked here.
	EXPECT_TRUE(ParticleScript::DeclareSamplers(environment));
	EXPECT_TRUE(ParticleScript::RegisterSamplerDerivatives());
}
