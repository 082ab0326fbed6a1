// Curve and double-curve sampler kinds: the script types and intrinsic
// signatures they declare, the node's hash, title and post-build, the symbols,
// and the compiler hooks on a bound curve, whose folded and inlined values
// are checked against the curve's own evaluation.
#include "sampler_script.h"
#include "samplers_test_support.h"

#include "ps_nodegraph_build_options.h"

#include "cp_ast_nodes_symbols.h"
#include "cp_intrinsic_signatures.h"
#include "cp_ir_function_editor.h"
#include "cp_ir_value_range.h"
#include "cp_ir_ranges_builder.h"
#include "kr_checksum.h"

#include <math.h>

using namespace QwSamplersTest;
using namespace Flarewisp::Compiler::IR;

namespace
{
	// The keys and settings from which MakeCurve fills a resource. By default it is a
	// one-dimensional Step curve; interpolator 1 is Linear.
	struct SCurve
	{
		u32					m_Dimension = 1;
		u32					m_Interpolator = 0;
		std::vector<float>	m_Times;
		std::vector<float>	m_Values;
		// Infinite limits clip nothing; tests that need clipping lower m_Max.
		CFloat4				m_Min = CFloat4(-INFINITY);
		CFloat4				m_Max = CFloat4(INFINITY);
		u32					m_Optimization = CResourceDescriptor_Curve::Optimization_Auto;
		// This matters with Manual optimisation; Auto uses its own tolerance of 0.01.
		float				m_MaxError = 0.01f;
	};

	class CurveSamplers : public SamplersTest
	{
	protected:
		static void	SetUpTestSuite() { CSamplerScript::SetUpProcess(); }

		void	SetUp() override
		{
			SamplersTest::SetUp();
			// These four names are the inputs and outputs that the test scripts can use. Run looks
			// up inF by name and reads back outF by default.
			ASSERT_TRUE(m_Compiler.Init({
				{ "inF", BaseType_Float, Compiler::Frequency_PerParticle },
				{ "inG", BaseType_Float, Compiler::Frequency_PerParticle },
				{ "outF", BaseType_Float, Compiler::Frequency_PerParticle },
				{ "outF3", BaseType_Float3, Compiler::Frequency_PerParticle },
			}));
		}
		// The nodes were created in the base fixture's graph, so their references are dropped
		// before the base tears down.
		void	TearDown() override { m_Nodes.clear(); SamplersTest::TearDown(); }


		// A curve node of the graph with these keys, built and post-built, its
		// sampler declared as `name` in the script registry.
		CParticleNodeSamplerData_Curve	*MakeCurve(const SCurve &c, const char *name = "curve", bool neverOptimize = false)
		{
			TRefPtr<CParticleNodeSamplerData_Curve>	node = CParticleNodeSamplerData_Curve::CreateNode(m_Graph.Get());
			EXPECT_NE(node, nullptr);
			if (node == nullptr)
				return nullptr;
			CResourceDescriptor_Curve	*desc = node->ResourceDesc_Curve();
			// The curve's dimension and the descriptor's value type are set together, as the
			// declared script type and the stored values must agree on the width.
			desc->m_Curve.m_Dimension = desc->m_ValueType = c.m_Dimension;
			desc->m_Curve.m_Interpolator = c.m_Interpolator;
			// Values are copied flat, with no check that their number is the key count times the
			// dimension; the caller must keep that.
			EXPECT_TRUE(desc->m_Curve.m_Times.Resize(u32(c.m_Times.size())) && desc->m_Curve.m_FloatValues.Resize(u32(c.m_Values.size())));
			for (u32 i = 0; i < c.m_Times.size(); ++i)
				desc->m_Curve.m_Times[i] = c.m_Times[i];
			for (u32 i = 0; i < c.m_Values.size(); ++i)
				desc->m_Curve.m_FloatValues[i] = c.m_Values[i];
			desc->m_Curve.SetLimits(c.m_Min, c.m_Max);
			desc->m_CurveOptimization = c.m_Optimization;
			desc->m_MaxError = c.m_MaxError;
			// The order matters: the keys and limits are in place before Build, and PostBuild
			// creates the cached sampler that Declare puts into the symbol.
			EXPECT_TRUE(desc->Build());
			// Must be set before Declare, which then gives the symbol no sampler to fold from.
			node->m_NeverOptimize = neverOptimize;
			node->PostBuild();
			EXPECT_NE(node->m_CachedSampler, nullptr);
			SEffectBuildOptions	options;
			m_Compiler.Declare(*node, name, false, options);
			// Keeps the node, and so its cached sampler, alive until TearDown. The returned raw
			// pointer and the one held by the symbol rely on this.
			m_Nodes.push_back(node);
			return node.Get();
		}

		// Lowers and optimises one script against the curves declared so far. It returns null when
		// lowering left no module. A modelWord of 0 leaves model inlining off.
		PCompilerIR	Compile(const char *script, u32 switches = kAllStagesAndSamplers, u32 modelWord = 0, const SEffectBuildOptions *build = nullptr)
		{
			EXPECT_TRUE(m_Compiler.Lower(script)) << script << "\n" << m_Compiler.MessageText();
			return m_Compiler.m_IR != nullptr ? m_Compiler.Optimized(switches, modelWord, build) : PCompilerIR();
		}

		// The value `ir` stores to `field` when the external `input` holds `x`:
		// the loads of `input` become that constant and the module folds.
		std::array<u32, 4>	Run(const CCompilerIR &source, const char *input, float x, const char *field = "outF")
		{
			// Read as a float, all bits set is a NaN, so a result that didn't fold can't compare
			// equal to an expected value.
			std::array<u32, 4>	lanes = { ~0u, ~0u, ~0u, ~0u };
			// Works on a clone, so one compiled module can be run at many inputs.
			PCompilerIR	ir = CCompilerIR::Clone(source);
			// If the input isn't among the externals, no load is replaced and the module has to
			// fold as it stands.
			u32			external = kInvalidIndex;
			for (u32 i = 0; i < ir->Externals().Count(); ++i)
			{
				if (ir->Externals()[i].m_Name == CStringId(input))
					external = i;
			}
			if (external != kInvalidIndex)
			{
				SCompilerIRConstant	entry;
				// All eight lanes get the same bits, so the constant fits whichever lane or width
				// a load reads.
				for (u32 l = 0; l < 8; ++l)
					entry.m_Lanes[l] = AsBits(x);
				CCompilerMessageStream		messages;
				CCompilerIRFunctionEditor	editor(&messages);
				const CCompilerIRFunctionEditor::SLoadConstant	load = { external, false, &entry };
				EXPECT_TRUE(editor.Begin(ir.Get(), ir->Function()));
				EXPECT_TRUE(editor.ReplaceLoadsByConstants(TMemoryView<const CCompilerIRFunctionEditor::SLoadConstant>(&load, 1)));
				editor.CommitRegisterCounts();
			}
			SIROptimizerOptions	options;
			// The sampler bit is left out on purpose. This pass folds only arithmetic that Compile
			// already produced, so a sampler call still in the module shows up as not folded.
			options.m_Switches = kAllStages;
			ir->Optimize(options, false);
			EXPECT_TRUE(ConstantLanes(*ir, StoredValue(*ir, field), lanes)) << "not folded at " << x;
			return lanes;
		}

		static float	Eval(const CParticleNodeSamplerData_Curve &node, float t)
		{
			// Starting at NaN keeps a failed evaluation from matching anything.
			float	out = NAN;
			EXPECT_TRUE(node.ResourceDesc_Curve()->Curve().EvalClamped1(TMemoryView<const float>(&t, 1), TStridedMemoryView<float>(&out, 1)));
			return out;
		}

		CSamplerScript	m_Compiler;
		std::vector<TRefPtr<CParticleNodeSamplerData_Curve>>	m_Nodes;
	};

	// A key's value holds up to and including the next key's time: 1 at t = 0.5, and 2 just after
	// it.
	SCurve	StepCurve()
	{
		SCurve	c;
		c.m_Times = { 0.0f, 0.5f, 1.0f };
		c.m_Values = { 1.0f, 2.0f, 3.0f };
		return c;
	}

	// Equal values on unevenly spaced Linear keys: constant in effect, though not a single key.
	SCurve	ConstantCurve(float k)
	{
		SCurve	c;
		c.m_Interpolator = 1;
		c.m_Times = { 0.0f, 0.25f, 1.0f };
		c.m_Values = { k, k, k };
		return c;
	}

	SCurve	RampCurve(u32 optimization = CResourceDescriptor_Curve::Optimization_Auto, float maxError = 0.01f)
	{
		SCurve	c;
		c.m_Interpolator = 1;
		c.m_Times = { 0.0f, 1.0f };
		c.m_Values = { 1.0f, 3.0f };
		c.m_Optimization = optimization;
		c.m_MaxError = maxError;
		return c;
	}
}

//----------------------------------------------------------------------------
// Declarations

TEST_F(CurveSamplers, ScriptTypesAndMembers)
{
	const CCompilerTypeLibrary	&lib = *m_Compiler.m_Env.m_TypeLibrary;
	const u32	context = lib.FindTypeId(CStringView("pCtxI"));
	const char	*const members[6] = { "sample", "derive", "integrate", "sampleCDF", "geodesicCursor", "geodesicLength" };
	// Entries go by row with members and explicitArgs, and are compared with the second word of
	// each member function. A change to the declared members must keep all three tables in step.
	const u32	docLengths[6] = { 214, 273, 283, 282, 276, 105 };
	const u32	explicitArgs[6] = { 1, 1, 2, 1, 1, 0 };
	for (u32 d = 1; d <= 4; ++d)
	{
		const std::string	name = "samplerCurve" + std::to_string(d);
		const u32			type = lib.FindTypeId(CStringView(name.c_str()));
		// Checked before the id is used to fetch the class.
		ASSERT_LE(type, 0x3FFFFFFFu) << name;
		const CCompilerTypeClass	*cls = lib.TypeClass(type);
		// Counts the members really declared, apart from the table row, because sampleCDF is
		// skipped above one dimension. That gives six members for samplerCurve1 and five for the
		// others.
		u32	m = 0;
		for (u32 row = 0; row < 6; ++row)
		{
			if (row == 3 && d != 1)
				continue;		// sampleCDF: 1D only
			ASSERT_LT(m, cls->MemberFunctions().Count());
			const CCompilerTypeClass::SMemberFunction	&f = cls->MemberFunctions()[m++];
			EXPECT_STREQ(f.m_Name.Str(), members[row]);
			EXPECT_EQ(f.m_Words[1], docLengths[row]) << members[row];
			ASSERT_EQ(f.m_Overloads.Count(), 1u);
			const SCompilerFunctionDecl	&o = f.m_Overloads[0];
			EXPECT_EQ(o.m_CallFlags, 0x2Cu);
			// The first three members return a value as wide as the curve, so for d = 3 a float3;
			// the CDF and geodesic members return a single float in every dimension.
			EXPECT_EQ(u32(o.m_ResultType), lib.TypeIdOfValueType(row < 3 ? BaseType_Float + s32(d) - 1 : BaseType_Float));
			// Each member has one parameter beyond its explicit ones: the trailing context, which
			// scripts may omit because it has a default.
			ASSERT_EQ(o.m_Params.Count(), explicitArgs[row] + 1);
			for (const SCompilerParamDecl &p : o.m_Params)
				EXPECT_EQ(p.m_Flags, 4u);
			EXPECT_EQ(u32(o.m_Params.Last().m_Type), context);
			ASSERT_NE(o.m_Params.Last().m_DefaultValue, nullptr);
			EXPECT_EQ(static_cast<const CCompilerASTNodeSymbolName*>(o.m_Params.Last().m_DefaultValue)->Name(), CStringView("ParticleContextI"));
			EXPECT_EQ(o.m_DefaultCount, 1u);
			EXPECT_NE(o.m_Binding[1], nullptr) << members[row];
			// A fixed result range is declared only where it holds for any curve. The ranges of
			// sample, derive and integrate depend on the keys, so their slot is null.
			const SValueRange	*fixed = static_cast<const SValueRange*>(o.m_Binding[3]);
			if (row == 3)
				EXPECT_EQ(*fixed, SValueRange::Floats(0.0f, 1.0f));
			else if (row == 4)
				EXPECT_EQ(*fixed, SValueRange::Floats(-INFINITY, INFINITY));
			else if (row == 5)
				EXPECT_EQ(*fixed, SValueRange::Floats(0.0f, INFINITY));
			else
				EXPECT_EQ(fixed, nullptr);
		}
		// Catches members declared beyond those in the table.
		EXPECT_EQ(cls->MemberFunctions().Count(), m);

		const std::string	doubleName = "samplerDoubleCurve" + std::to_string(d);
		const u32			doubleType = lib.FindTypeId(CStringView(doubleName.c_str()));
		ASSERT_LE(doubleType, 0x3FFFFFFFu);
		const CCompilerTypeClass	*dcls = lib.TypeClass(doubleType);
		ASSERT_EQ(dcls->MemberFunctions().Count(), 1u);
		const CCompilerTypeClass::SMemberFunction	&sample = dcls->MemberFunctions()[0];
		EXPECT_STREQ(sample.m_Name.Str(), "sample");
		ASSERT_EQ(sample.m_Overloads.Count(), 2u);
		for (u32 o = 0; o < 2; ++o)
		{
			EXPECT_EQ(sample.m_Overloads[o].m_CallFlags, 0x2Cu);
			// The two overloads differ by one parameter: two for the first and three for the
			// second.
			EXPECT_EQ(sample.m_Overloads[o].m_Params.Count(), o + 2);
			// Unlike the curve members checked above, the double curve declares nothing in this
			// slot.
			EXPECT_EQ(sample.m_Overloads[o].m_Binding[1], nullptr);
		}
	}
	// Value types with no matching sampler give an empty name instead of a made-up one.
	EXPECT_EQ(CParticleSamplerDescriptor_Curve::SamplerTypeName(0), CStringView());
	EXPECT_EQ(CParticleSamplerDescriptor_DoubleCurve::SamplerTypeName(35), CStringView());
}

TEST_F(CurveSamplers, DeclaringTwiceDeclaresOnceAndSkipsExistingTypes)
{
	// An environment of its own, because the fixture's library already has the sampler types and
	// would hide what a first declaration does.
	SCompilerEnvironment	env;
	env.m_TypeLibrary = CCompilerTypeLibrary::Create();
	ASSERT_TRUE(env.RegisterBuiltins());
	// The member signatures name the context type, so it is registered before the samplers are
	// declared.
	ASSERT_NE(env.m_TypeLibrary->RegisterType(CStringView("pCtxI"), CCompilerTypeClass::Create(-1), nullptr), Compiler::kInvalidTypeId);
	PCompilerTypeClass	existing = CCompilerTypeClass::Create(BaseType_Class);
	// Stands for a type that someone declared earlier under the same name. The declaration must
	// succeed and leave this class as it is, with no members added.
	ASSERT_NE(env.m_TypeLibrary->RegisterType(CStringView("samplerCurve2"), existing, nullptr), Compiler::kInvalidTypeId);
	ASSERT_TRUE(CParticleNodeSamplerData_Curve::DeclareScriptType(env));
	const u32	entries = env.m_TypeLibrary->EntryCount();
	ASSERT_TRUE(CParticleNodeSamplerData_Curve::DeclareScriptType(env));
	ASSERT_TRUE(CParticleNodeSamplerData_DoubleCurve::DeclareScriptType(env));
	ASSERT_TRUE(CParticleNodeSamplerData_DoubleCurve::DeclareScriptType(env));
	// The second curve declaration adds nothing, and the double curves add four types once, one
	// for each dimension.
	EXPECT_EQ(env.m_TypeLibrary->EntryCount(), entries + 4);
	EXPECT_TRUE(existing->MemberFunctions().Empty());
	EXPECT_EQ(env.m_TypeLibrary->TypeClass(env.m_TypeLibrary->FindTypeId(CStringView("samplerCurve3")))->MemberFunctions().Count(), 5u);
}

TEST_F(CurveSamplers, IntrinsicSignaturesNameDeriveAndIntegrate)
{
	ASSERT_TRUE(CParticleNodeSamplerData_Curve::DeclareIntrinsicSignatures());
	for (u32 d = 1; d <= 4; ++d)
	{
		const s32	type = BaseType_Float + s32(d) - 1;
		const u32	owner = CStringId(CParticleSamplerDescriptor_Curve::SamplerTypeName(type)).Id();
		for (u32 withContext = 0; withContext < 2; ++withContext)
		{
			// The context is the second entry. The view below takes one or two of them, so both
			// the call without a context and the one with it are looked up.
			const s32	args[2] = { BaseType_Float, -1 };
			const Compiler::SIntrinsicSignature	*s = Compiler::FindIntrinsicSignature(owner, CStringId("sample").Id(), type,
																				  TStridedMemoryView<const s32>(args, 1 + withContext));
			ASSERT_NE(s, nullptr) << d << " " << withContext;
			ASSERT_EQ(s->m_Derivatives.Count(), 1u);
			ASSERT_EQ(s->m_Antiderivatives.Count(), 1u);
			EXPECT_EQ(s->m_Derivatives[0].m_Name, CStringId("derive").Id());
			EXPECT_EQ(s->m_Derivatives[0].m_Arguments.Count(), 1u + withContext);
			EXPECT_EQ(s->m_Antiderivatives[0].m_Name, CStringId("integrate").Id());
			// The antiderivative takes one argument more than sample, because it needs both a
			// start and an end cursor.
			EXPECT_EQ(s->m_Antiderivatives[0].m_Arguments.Count(), 2u + withContext);
			EXPECT_EQ(s->m_Antiderivatives[0].m_TimesDerivative, 1u);
		}
	}
}

//----------------------------------------------------------------------------
// Nodes and symbols

TEST_F(CurveSamplers, HashBlockTitleAndPostBuild)
{
	TRefPtr<CParticleNodeSamplerData_Curve>			curve = CParticleNodeSamplerData_Curve::CreateNode(m_Graph.Get());
	TRefPtr<CParticleNodeSamplerData_DoubleCurve>	twin = CParticleNodeSamplerData_DoubleCurve::CreateNode(m_Graph.Get());
	ASSERT_NE(curve, nullptr);
	ASSERT_NE(twin, nullptr);
	EXPECT_EQ(Utf8(curve->Title()), "Curve");
	EXPECT_EQ(Keywords(*curve), "sampler data curve");
	EXPECT_EQ(Utf8(twin->Title()), "DoubleCurve");
	EXPECT_EQ(curve->SamplerDataType(), 14u);
	EXPECT_EQ(twin->SamplerDataType(), 14u);

	CResourceDescriptor_Curve		*desc = curve->ResourceDesc_Curve();
	CResourceDescriptor_DoubleCurve	*twinDesc = twin->ResourceDesc_DoubleCurve();
	// Both descriptors get the same dimension, interpolator and limits, so the two node kinds can
	// be compared by digest below.
	desc->m_Curve.m_Dimension = desc->m_ValueType = twinDesc->m_ValueType = 3;
	desc->m_Curve.m_Interpolator = twinDesc->m_Curve0.m_Interpolator = 2;
	desc->m_Curve.SetLimits(CFloat4(-1.0f, -2.0f, -3.0f, -4.0f), CFloat4(5.0f));
	twinDesc->m_Curve0.m_MinLimits = CFloat4(-1.0f, -2.0f, -3.0f, -4.0f);
	twinDesc->m_Curve0.m_MaxLimits = CFloat4(5.0f);
	// The raw digest bytes go into a string so that the test macros can compare them.
	auto	digest = [](CParticleNode &n) { CMD5 md5; md5.Init(); n.HashSpecificData(md5); SDigest128 d; md5.Finalize(d); return std::string(reinterpret_cast<const char*>(&d), sizeof(d)); };
	auto	expected = [&](u32 quality, u32 looped)
	{
		std::vector<u8>	bytes;
		// The expected block is four words and two 16-byte limits: 16 + 32 = 48 bytes. The order
		// of the fields is part of the digest, so reordering them would change the hash of every
		// curve node.
		AppendWords(bytes, { 3, 2, quality, looped });
		AppendBytes(bytes, &desc->MinLimits(), 16);
		AppendBytes(bytes, &desc->MaxLimits(), 16);
		EXPECT_EQ(bytes.size(), 48u);
		CMD5	md5;
		md5.Init();
		md5.Update(bytes.data(), u32(bytes.size()));
		SDigest128	d;
		md5.Finalize(d);
		return std::string(reinterpret_cast<const char*>(&d), sizeof(d));
	};
	EXPECT_EQ(digest(*curve), expected(0, 0));
	// Equal only while the curve keeps quality 0 and isn't looped. The two settings changed next
	// are set on the curve alone, so the digests must then part.
	EXPECT_EQ(digest(*curve), digest(*twin));
	desc->m_Quality = 1;
	desc->m_IsLoopedCurve = true;
	EXPECT_EQ(digest(*curve), expected(1, 1));
	EXPECT_NE(digest(*curve), digest(*twin));

	curve->PostBuild();
	ASSERT_NE(curve->m_CachedSampler, nullptr);
	EXPECT_EQ(curve->m_CachedSampler->UsageFlags(), 7u);
	EXPECT_EQ(desc->m_Creating, 0u);
	CParticleSamplerCPU_Curve	*first = curve->m_CachedSampler.Get();
	// A second post-build must reuse the cached sampler, since symbols hold its raw pointer.
	curve->PostBuild();
	EXPECT_EQ(curve->m_CachedSampler.Get(), first);
	twin->PostBuild();
	ASSERT_NE(twin->m_CachedSampler, nullptr);
	// The double curve's sampler carries no usage flags, where the plain curve's has 7.
	EXPECT_EQ(twin->m_CachedSampler->UsageFlags(), 0u);
}

TEST_F(CurveSamplers, SymbolsByDimensionAndBinding)
{
	CParticleNodeSamplerData_Curve	*node = MakeCurve(StepCurve(), "bound");
	ASSERT_NE(node, nullptr);
	MakeCurve(StepCurve(), "never", true);
	const CCompilerSymbolRegistry	&r = *m_Compiler.m_Script;
	const SCompilerSymbol	&bound = r.GetSymbol(r.FindSymbol(CStringId("bound")));
	EXPECT_EQ(bound.m_Type, m_Compiler.m_Env.m_TypeLibrary->FindTypeId(CStringView("samplerCurve1")));
	EXPECT_EQ(bound.m_Value, node->m_CachedSampler.Get());
	EXPECT_EQ(bound.m_Kind, 1u);
	// The symbol exists, so scripts still compile, but it carries no sampler for the compiler to
	// read keys from.
	EXPECT_EQ(r.GetSymbol(r.FindSymbol(CStringId("never"))).m_Value, nullptr);

	CCompilerASTContext	&ctx = m_Compiler.m_DeclContext;
	SEffectBuildOptions	options;
	CCompilerSymbolRegistry	*registry = m_Compiler.m_Script.Get();
	CParticleSamplerCPU		*sampler = node->m_CachedSampler.Get();
	// The sampler is passed here too, yet the symbol must come out with kind 2 and no value: with
	// this flag set, the curve isn't known when the script is compiled.
	CParticleNodeSamplerData_Curve::DeclareSamplerSymbol(ctx, options, registry, CStringId("attr4"), true, 4, sampler);
	// Dimensions 0 and 5 fall outside 1 to 4. The calls must then add no symbol at all, as the two
	// lookups below check.
	CParticleNodeSamplerData_Curve::DeclareSamplerSymbol(ctx, options, registry, CStringId("attr0"), false, 0, sampler);
	CParticleNodeSamplerData_Curve::DeclareSamplerSymbol(ctx, options, registry, CStringId("attr5"), false, 5, sampler);
	CParticleNodeSamplerData_DoubleCurve::DeclareSamplerSymbol(ctx, options, registry, CStringId("twin2"), false, 2);
	const SCompilerSymbol	&attr = r.GetSymbol(r.FindSymbol(CStringId("attr4")));
	EXPECT_EQ(attr.m_Type, m_Compiler.m_Env.m_TypeLibrary->FindTypeId(CStringView("samplerCurve4")));
	EXPECT_EQ(attr.m_Kind, 2u);
	EXPECT_EQ(attr.m_Value, nullptr);
	EXPECT_EQ(r.FindSymbol(CStringId("attr0")), kInvalidIndex);
	EXPECT_EQ(r.FindSymbol(CStringId("attr5")), kInvalidIndex);
	const SCompilerSymbol	&twin = r.GetSymbol(r.FindSymbol(CStringId("twin2")));
	EXPECT_EQ(twin.m_Type, m_Compiler.m_Env.m_TypeLibrary->FindTypeId(CStringView("samplerDoubleCurve2")));
	EXPECT_EQ(twin.m_Value, nullptr);
}

//----------------------------------------------------------------------------
// Hooks

TEST_F(CurveSamplers, StepKeysInlineToSelectsThatMatchTheCurve)
{
	SCurve	clipped = StepCurve();
	// Clips only the last key, from 3 to 2.5, so the inlined constants must include the limits and
	// not just the raw keys.
	clipped.m_Max = CFloat4(2.5f);
	CParticleNodeSamplerData_Curve	*open = MakeCurve(StepCurve(), "curve");
	CParticleNodeSamplerData_Curve	*capped = MakeCurve(clipped, "capped");
	for (const auto &[node, script] : { std::pair{ open, "outF = curve.sample(inF);" }, std::pair{ capped, "outF = capped.sample(inF);" } })
	{
		// The key inliner does not depend on the model-inlining word.
		PCompilerIR	ir = Compile(script);
		ASSERT_NE(ir, nullptr);
		EXPECT_TRUE(CallKeys(*ir).empty()) << script;
		// Three steps need two choices, one fewer than there are keys.
		EXPECT_EQ(CountOps(*ir, Opcode_Select), 2u);
		// The cursors lie on both sides of each key, on the keys themselves and past both ends.
		// The comparison is exact because selects only pick stored values.
		for (float t : { -1.0f, 0.0f, 0.25f, 0.49f, 0.5f, 0.51f, 0.99f, 1.0f, 2.0f })
			EXPECT_EQ(AsFloat(Run(*ir, "inF", t)[0]), Eval(*node, t)) << script << " at " << t;
	}
	// Pins down which side of a key is closed: at 0.5 the first value still holds, and the second
	// begins just after.
	EXPECT_EQ(Eval(*open, 0.5f), 1.0f);
	EXPECT_EQ(Eval(*open, 0.51f), 2.0f);
	EXPECT_EQ(Eval(*capped, 1.0f), 2.5f);

	// Without optimisation the keys still inline.
	SCurve	disabled = StepCurve();
	disabled.m_Optimization = CResourceDescriptor_Curve::Optimization_Disabled;
	MakeCurve(disabled, "disabled");
	// Disabled stops the approximating model, but the selects reproduce the curve exactly and so
	// need no tolerance.
	EXPECT_EQ(CountOps(*Compile("outF = disabled.sample(inF);"), Opcode_Select), 2u);

	// Unsorted key times (file data): left to the sampler.
	SCurve	unsorted = StepCurve();
	// A chain of selects relies on ascending times, so these keys must not be turned into one.
	unsorted.m_Times = { 0.0f, 1.0f, 0.5f };
	MakeCurve(unsorted, "unsorted");
	EXPECT_EQ(CountOps(*Compile("outF = unsorted.sample(inF);"), Opcode_Select), 0u);

	// Five Step keys, or two Linear keys, are not the key inliner's.
	SCurve	five = StepCurve();
	// Five keys are too many for the chain of selects, so the call stays and no select is made.
	five.m_Times = { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };
	five.m_Values = { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f };
	MakeCurve(five, "five");
	MakeCurve(RampCurve(), "ramp");
	for (const char *script : { "outF = five.sample(inF);", "outF = ramp.sample(inF);" })
	{
		PCompilerIR	ir = Compile(script);
		// Compile is given no model word here, so the ramp isn't inlined as a model either.
		EXPECT_EQ(CallKeys(*ir).size(), 1u) << script;
		EXPECT_EQ(CountOps(*ir, Opcode_Select), 0u) << script;
	}
}

// What the build folds is what the run samples, at the default quality, bit
// for bit: at, just beside and around every key, and past both ends, for a
// Step curve (its keys inline as selects) and a Linear one (with and without
// the model inlining).
TEST_F(CurveSamplers, FoldedEqualsRunAroundEveryKey)
{
	SCurve	linear = StepCurve();
	linear.m_Interpolator = 1;
	struct SCase { const char *m_Name; SCurve m_Curve; u32 m_ModelWord; bool m_Folded; };
	// The same Linear keys appear twice. With word 0 the call must stay, and with word 1 the model
	// must replace it.
	const SCase	cases[] = { { "step", StepCurve(), 0, true }, { "linear", linear, 0, false }, { "linearModel", linear, 1, true } };
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		CParticleNodeSamplerData_Curve	*node = MakeCurve(c.m_Curve, c.m_Name);
		// The match is claimed for the default quality, so this fails early if that default
		// changes.
		ASSERT_EQ(node->ResourceDesc_Curve()->m_Quality, u32(CResourceDescriptor_Curve::Quality_Auto));
		// The folded result is compared with the descriptor that the cached sampler itself uses,
		// not with a second evaluation of the keys.
		const CParticleSamplerDescriptor_Curve	*run = static_cast<const CParticleSamplerDescriptor_Curve*>(node->m_CachedSampler->SamplerDescriptor());
		ASSERT_NE(run, nullptr);
		const std::string	script = std::string("outF = ") + c.m_Name + ".sample(inF);";
		PCompilerIR	ir = Compile(script.c_str(), kAllStagesAndSamplers, c.m_ModelWord);
		ASSERT_NE(ir, nullptr);
		ASSERT_EQ(CallKeys(*ir).empty(), c.m_Folded);
		if (!c.m_Folded)
			continue;		// the run alone samples
		// Two cursors past the ends, plus five offsets on both sides of each of the three keys,
		// give 32 cursors. At offset 0 the key is simply tested twice.
		std::vector<float>	cursors = { -1.0f, 2.0f };
		for (float k : c.m_Curve.m_Times)
			for (float d : { 0.0f, 1e-6f, 1e-3f, 4e-3f, 1e-2f })
			{
				cursors.push_back(k - d);
				cursors.push_back(k + d);
			}
		for (float x : cursors)
		{
			// NaN makes a sampler that reports success without writing fail the comparison.
			float	sampled = NAN;
			ASSERT_TRUE(run->Sample(SParticleEvaluationBuffer(&sampled, 1, 4, BaseType_Float), TStridedMemoryView<const float>(&x, 1)));
			const float	folded = AsFloat(Run(*ir, "inF", x)[0]);
			// Step selects return stored values, so they must match exactly. The model computes
			// its result, so rounding of up to 1e-6 is allowed.
			if (c.m_ModelWord == 0)
				EXPECT_EQ(folded, sampled) << "at " << x;
			else
				EXPECT_NEAR(folded, sampled, 1e-6f) << "at " << x << ": the model's fit";
		}
	}
}

TEST_F(CurveSamplers, ConstantCurvesFoldAndInline)
{
	CParticleNodeSamplerData_Curve	*node = MakeCurve(ConstantCurve(2.5f), "curve");
	SCurve	capped = ConstantCurve(2.5f);
	// The limit of 2 lies below the constant 2.5, so folding the raw keys would give the wrong
	// value.
	capped.m_Max = CFloat4(2.0f);
	MakeCurve(capped, "capped");
	struct SCase { const char *m_Script; float m_X; float m_Expected; };
	// The integrals run from 2 to 6, giving 4 × 2.5 = 10, and from -1 to 0.5, giving 1.5 × 2.5 =
	// 3.75. The CDF of a constant is the cursor itself, held to [0, 1], so 4 gives 1.
	const SCase	cases[] =
	{
		{ "outF = curve.sample(inF);", 7.0f, 2.5f },
		{ "outF = curve.derive(inF);", 0.5f, 0.0f },
		// The run time extends the curve by its end values: (b - a) K anywhere.
		{ "outF = curve.integrate(inF, inF * 3);", 2.0f, 10.0f },
		{ "outF = curve.integrate(inF, 0.5);", -1.0f, 3.75f },
		{ "outF = curve.sampleCDF(inF);", 0.25f, 0.25f },
		{ "outF = curve.sampleCDF(inF);", 4.0f, 1.0f },
		// A constant clipped by the limits folds to the clipped value.
		{ "outF = capped.sample(inF);", 0.5f, 2.0f },
	};
	for (const SCase &c : cases)
	{
		PCompilerIR	ir = Compile(c.m_Script);
		ASSERT_NE(ir, nullptr);
		// No sampler call may be left, even though the cursor is still an input at this point.
		EXPECT_TRUE(CallKeys(*ir).empty()) << c.m_Script;
		EXPECT_EQ(AsFloat(Run(*ir, "inF", c.m_X)[0]), c.m_Expected) << c.m_Script;
	}
	// The curve's own evaluation is checked at the same points, so the folded results above are
	// known to agree with the run time.
	EXPECT_EQ(Eval(*node, 7.0f), 2.5f);
	float	integral = 0.0f;
	const float	a = 2.0f, b = 6.0f;
	ASSERT_TRUE(node->ResourceDesc_Curve()->Curve().Integrate1(TMemoryView<const float>(&a, 1), TMemoryView<const float>(&b, 1), TMemoryView<float>(&integral, 1)));
	EXPECT_EQ(integral, 10.0f);
}

TEST_F(CurveSamplers, CursorClampsOutsideTheActiveRangeAreDropped)
{
	SCurve	unit = RampCurve();
	SCurve	wide = RampCurve();
	wide.m_Times = { -1.0f, 1.0f };
	unit.m_Interpolator = wide.m_Interpolator = 0;
	unit.m_Times = { 0.0f, 0.5f, 1.0f };
	// Equal first two values make the curve flat on [0, 0.5], so its active range starts at 0.5
	// and not at the first key.
	unit.m_Values = { 1.0f, 1.0f, 2.0f };
	// Disabled keeps the curves from being replaced by a model, so the operations counted below
	// are those left on the cursor.
	unit.m_Optimization = wide.m_Optimization = CResourceDescriptor_Curve::Optimization_Disabled;
	unit.m_Interpolator = wide.m_Interpolator = 1;
	MakeCurve(unit, "unit");
	MakeCurve(wide, "wide");
	struct SCase { const char *m_Script; u32 m_Saturates, m_Mins, m_Maxes; };
	// For unit, min at 2 and max at 0.25 never cut into [0.5, 1], so they go, while both bounds at
	// 0.75 lie inside and stay. A saturate ends exactly at 1, which isn't strictly outside, and
	// its 0 is inside the range of wide, [-1, 1], so both of those stay.
	const SCase	cases[] =
	{
		// derive: clamps strictly outside the active range [0.5, 1] go.
		{ "outF = unit.derive(saturate(inF * 0.5 + 0.6));", 1, 0, 0 },
		{ "outF = unit.derive(min(inF, 2.0));", 0, 0, 0 },
		{ "outF = unit.derive(min(inF, 0.75));", 0, 1, 0 },
		{ "outF = unit.derive(max(inF, 0.25));", 0, 0, 0 },
		{ "outF = unit.derive(max(inF, 0.75));", 0, 0, 1 },
		{ "outF = wide.derive(saturate(inF));", 1, 0, 0 },
		// sampleCDF works on [0, 1]: its saturate goes.
		{ "outF = unit.sampleCDF(saturate(inF));", 0, 0, 0 },
	};
	for (const SCase &c : cases)
	{
		PCompilerIR	ir = Compile(c.m_Script);
		ASSERT_NE(ir, nullptr);
		// The counts cover the whole module, so a clamp that was moved or rewritten into another
		// kind also fails the case.
		EXPECT_EQ(CountOps(*ir, Opcode_MathFunc1, SOp_MathFunc::Saturate), c.m_Saturates) << c.m_Script;
		EXPECT_EQ(CountOps(*ir, Opcode_MathFunc2, SOp_MathFunc::Min), c.m_Mins) << c.m_Script;
		EXPECT_EQ(CountOps(*ir, Opcode_MathFunc2, SOp_MathFunc::Max), c.m_Maxes) << c.m_Script;
	}
}

TEST_F(CurveSamplers, ModelInliningFollowsTheWordAndTheTolerance)
{
	// A ramp fits exactly: inlined with a non-zero model word under every
	// tolerance but Disabled's, and then equal to the curve.
	CParticleNodeSamplerData_Curve	*ramp = MakeCurve(RampCurve(), "ramp");
	MakeCurve(RampCurve(CResourceDescriptor_Curve::Optimization_Disabled), "disabled");
	struct SCase { const char *m_Script; u32 m_Word; bool m_Inlined; };
	const SCase	cases[] =
	{
		{ "outF = ramp.sample(inF);", 0, false },
		{ "outF = ramp.sample(inF);", 1, true },
		{ "outF = disabled.sample(inF);", 1, false },
	};
	for (const SCase &c : cases)
	{
		PCompilerIR	ir = Compile(c.m_Script, kAllStagesAndSamplers, c.m_Word);
		ASSERT_NE(ir, nullptr);
		EXPECT_EQ(CallKeys(*ir).empty(), c.m_Inlined) << c.m_Script << " word " << c.m_Word;
		if (!c.m_Inlined)
			continue;
		// Cursors below 0 and above 1 check that the model holds the end values instead of
		// carrying the line on.
		for (float t : { -0.5f, 0.0f, 0.3f, 0.75f, 1.0f, 1.5f })
			EXPECT_NEAR(AsFloat(Run(*ir, "inF", t)[0]), Eval(*ramp, t), 1e-6f) << t;
	}

	// A curve the fits do not meet exactly: its model error decides against
	// the tolerance, Auto's 0.01 or a Manual one.
	SCurve	bumpy;
	bumpy.m_Interpolator = 1;
	// A zigzag between 0 and 1 over five segments, chosen so that a fit exists but misses by more
	// than 0.01.
	bumpy.m_Times = { 0.0f, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f };
	bumpy.m_Values = { 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f };
	CParticleNodeSamplerData_Curve	*probe = MakeCurve(bumpy, "probe");
	SCurveRange	record;
	record.m_Tolerance = 0.01f;
	// Fetches the model and the error it reaches, so the tolerances below can be set around the
	// measured error and not around a fixed number.
	ASSERT_TRUE(probe->m_CachedSampler->GetOptimizedCurve(record, false));
	const float	error = record.m_Model.m_MaxError;
	// The cases below mean something only if a model was found and its error exceeds Auto's 0.01;
	// otherwise the probe would be inlined as well.
	ASSERT_TRUE(record.m_Model.m_Kind != CurveModel_None && error > 0.01f && isfinite(error)) << record.m_Model.m_Kind << " " << error;
	bumpy.m_Optimization = CResourceDescriptor_Curve::Optimization_Manual;
	// Half the measured error must refuse the model, and one and a half times the error must
	// accept it. MakeCurve copies the settings, so one SCurve serves for both.
	bumpy.m_MaxError = error * 0.5f;
	MakeCurve(bumpy, "tight");
	bumpy.m_MaxError = error * 1.5f;
	MakeCurve(bumpy, "loose");
	EXPECT_EQ(CallKeys(*Compile("outF = probe.sample(inF);", kAllStagesAndSamplers, 1)).size(), 1u);
	EXPECT_EQ(CallKeys(*Compile("outF = tight.sample(inF);", kAllStagesAndSamplers, 1)).size(), 1u);
	EXPECT_TRUE(CallKeys(*Compile("outF = loose.sample(inF);", kAllStagesAndSamplers, 1)).empty());
	(void)ramp;
}

// The full build mode asks for the unlimited budget, which a curve
// resource's own settings replace: only a curve without a resource is fitted
// with it.
TEST_F(CurveSamplers, UnlimitedBudgetInTheFullBuildModeForCurvesWithoutSettings)
{
	// sin(3 pi t): beyond the polynomials, within the sine series, which only
	// the unlimited budget reaches.
	SCurve	wave;
	wave.m_Interpolator = 1;
	// 65 keys over one and a half periods keep the Linear curve close to the true sine.
	for (u32 i = 0; i <= 64; ++i)
	{
		const float	t = float(i) / 64.0f;
		wave.m_Times.push_back(t);
		wave.m_Values.push_back(sinf(3.0f * 3.14159265f * t));
	}
	CParticleNodeSamplerData_Curve	*node = MakeCurve(wave, "wave");
	// The same curve in a sampler of its own, without a resource.
	TRefPtr<CParticleSamplerCPU_Curve>	bare = Mem::New<CParticleSamplerCPU_Curve>(nullptr, nullptr, kInvalidIndex, SParticleDeclaration::SSampler::Usage_CurveSample);
	ASSERT_NE(bare, nullptr);
	// Built from the node's own curve, so wave and bare have the same shape and differ only in
	// whether a resource supplies the settings.
	PParticleSamplerDescriptor_Curve_Default	own = Mem::New<CParticleSamplerDescriptor_Curve_Default>(&node->ResourceDesc_Curve()->m_Curve, nullptr);
	ASSERT_NE(own, nullptr);
	// Done before the descriptor is handed to the sampler.
	own->Rebuild();
	bare->m_SamplerDescriptor = own;
	// With no node to declare it, the sampler is added by hand under its script type name.
	ASSERT_TRUE(m_Compiler.AddSampler("bare", "samplerCurve1", bare.Get()));
	SEffectBuildOptions	full, preview;
	preview.SetMode(1);
	// A default-built options object is already in the full mode; only preview has to be switched.
	ASSERT_EQ(full.m_Mode, 2u);
	for (const char *script : { "outF = wave.sample(inF);", "outF = bare.sample(inF);" })
		EXPECT_EQ(CallKeys(*Compile(script, kAllStagesAndSamplers, 1, &preview)).size(), 1u) << script;
	// The resource's Auto settings hold: the call stays.
	EXPECT_EQ(CallKeys(*Compile("outF = wave.sample(inF);", kAllStagesAndSamplers, 1, &full)).size(), 1u);
	PCompilerIR	ir = Compile("outF = bare.sample(inF);", kAllStagesAndSamplers, 1, &full);
	EXPECT_TRUE(CallKeys(*ir).empty());
	// The sine series (its sine and cosine may be fused into one sincos).
	EXPECT_GE(CountOps(*ir, Opcode_MathFunc1, SOp_MathFunc::FastSin) + CountOps(*ir, Opcode_MathFunc1, SOp_MathFunc::FastSinCos), 1u);
	// The series only approximates the curve, so the check allows 0.01 and not the 1e-6 used for
	// exact fits.
	for (float t : { 0.1f, 0.5f, 0.77f })
		EXPECT_NEAR(AsFloat(Run(*ir, "inF", t)[0]), Eval(*node, t), 0.01f) << t;
}

TEST_F(CurveSamplers, WithoutABoundSampler)
{
	// The last argument sets NeverOptimize, so this symbol has no sampler behind it, while the one
	// named curve does.
	MakeCurve(StepCurve(), "never", true);
	MakeCurve(StepCurve(), "curve");
	// NeverOptimize: only the context goes.
	PCompilerIR	ir = Compile("outF = never.sample(inF);");
	// The key has lost its _pCtxI suffix: the call now goes to the variant without a context, but
	// it is still a call.
	EXPECT_EQ(CallKeys(*ir), std::vector<std::string>{ "samplerCurve1:sample_float" });
	ir = Compile("outF = never.geodesicLength();");
	EXPECT_EQ(CallKeys(*ir), std::vector<std::string>{ "samplerCurve1:geodesicLength" });
	// Without the static-resource bit the calls stay whole, only the context
	// goes (geodesicLength keeps it: its rewrite needs the bit).
	ir = Compile("outF = curve.sample(inF);", kAllStages);
	EXPECT_EQ(CallKeys(*ir), std::vector<std::string>{ "samplerCurve1:sample_float" });
	ir = Compile("outF = curve.geodesicLength();", kAllStages);
	// The suffix is still there, which shows that this call was left exactly as it was lowered.
	EXPECT_EQ(CallKeys(*ir), std::vector<std::string>{ "samplerCurve1:geodesicLength_pCtxI" });
}

TEST_F(CurveSamplers, SampleRangeIsTheCurveRangeOverTheCursor)
{
	// Disabled keeps the call in place, since the test needs its result register.
	SCurve	ramp = RampCurve(CResourceDescriptor_Curve::Optimization_Disabled);
	MakeCurve(ramp, "ramp");
	// The cursor spans [0, 0.5], so the ramp 1 + 2t can only give values in [1, 2], not its full
	// [1, 3]. The script is lowered but not optimised, so the call is still there to analyse.
	ASSERT_TRUE(m_Compiler.Lower("outF = ramp.sample(saturate(inF) * 0.5);"));
	PCompilerIR	ir = CCompilerIR::Clone(*m_Compiler.m_IR);
	CCompilerMessageStream		messages;
	CCompilerIRFunctionEditor	editor(&messages);
	ASSERT_TRUE(editor.Begin(ir.Get(), ir->Function()));
	CCompilerIRRangesBuilder	ranges(&editor);
	SIROptimizerOptions	options;
	options.m_Switches = kAllStagesAndSamplers;
	ASSERT_TRUE(ranges.Analyze(options));
	const SValueRange	*r = nullptr;
	u32	call = kInvalidIndex;
	// Saturate and the product are operations of their own, so the only function call to find is
	// the sample.
	for (u32 p = 0; p < ir->Function()->Count(); ++p)
	{
		if (ir->Function()->At(p).m_Opcode == Opcode_FunctionCall)
			call = p;
	}
	ASSERT_NE(call, kInvalidIndex);
	// r stays null if no range was recorded, which the next check catches before it is read.
	ranges.GetRange(ir->Function()->At(call).m_Result, r);
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(r->MinFloat(0), 1.0f);
	EXPECT_EQ(r->MaxFloat(0), 2.0f);
	// Without the bit: no bound.
	options.m_Switches = kAllStages;
	// A second builder is analysed from scratch, so the bounds found with the sampler bit can't
	// carry over.
	CCompilerIRRangesBuilder	unbound(&editor);
	ASSERT_TRUE(unbound.Analyze(options));
	unbound.GetRange(ir->Function()->At(call).m_Result, r);
	EXPECT_EQ(r->MaxFloat(0), INFINITY);
}

TEST_F(CurveSamplers, AFileLinkToAnObjectOfAnotherClassLoadsEmpty)
{
	// ResourceDesc naming another node (a hostile or damaged file): the loaded
	// node has no descriptor rather than a node read as one.
	TRefPtr<CParticleNodeSamplerData_Curve>	node = CParticleNodeSamplerData_Curve::CreateNode(m_Graph.Get());
	TRefPtr<CParticleNodeSamplerData_Curve>	other = CParticleNodeSamplerData_Curve::CreateNode(m_Graph.Get());
	ASSERT_NE(node, nullptr);
	ASSERT_NE(other, nullptr);
	// Written through a reference to the base type, because the typed pointer wouldn't accept a
	// node. This gives the saved file a link to an object of the wrong class.
	static_cast<TRefPtr<CBaseObject>&>(node->m_ResourceDesc) = other.Get();
	// The text and the binary format must both reject the link.
	for (bool binary : { false, true })
	{
		const std::vector<u8>	bytes = WriteFile(m_File->Get(), binary);
		ASSERT_FALSE(bytes.empty());
		PBaseObjectFile	loaded = LoadFile(bytes, binary ? "tests/wrong_link.qwb" : "tests/wrong_link.qwfx");
		ASSERT_NE(loaded, nullptr);
		u32	nodes = 0, empty = 0;
		for (const PBaseObject &o : loaded->Objects())
		{
			if (CParticleNodeSamplerData_Curve *n = HBO::Cast<CParticleNodeSamplerData_Curve>(o.Get()))
			{
				++nodes;
				// Read through the base type as well, so a wrong object could be inspected without
				// being treated as a descriptor.
				const CBaseObject	*target = static_cast<const TRefPtr<CBaseObject>&>(n->m_ResourceDesc).Get();
				empty += target == nullptr ? 1 : 0;
				// Whatever is linked must be a real descriptor; a null link is fine.
				EXPECT_TRUE(target == nullptr || HBO::Cast<CResourceDescriptor>(const_cast<CBaseObject*>(target)) != nullptr);
			}
		}
		EXPECT_EQ(nodes, 2u);
		// Only the damaged link is dropped. The other node must keep its own descriptor, so
		// exactly one of the two is empty.
		EXPECT_EQ(empty, 1u);
		loaded->Unload();
	}
	// Removes the false link from the live node before teardown, so nothing there handles a node
	// as a descriptor.
	static_cast<TRefPtr<CBaseObject>&>(node->m_ResourceDesc) = nullptr;
}
