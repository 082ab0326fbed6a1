// The hooks that look at a curve argument, over real curve samplers: kernel
// queries over constant curves and vrand's curve form.
#include "scripts_ir_fixture.h"

#include "ps_scripts_random.h"
#include "ps_scripts_spatial.h"
#include "ps_samplers_curve.h"
#include "ps_test_scope.h"

#include <cmath>
#include <memory>

using namespace QwScriptsTest;
using namespace Flarewisp::ParticleScript;

namespace
{
	// Puts real curve samplers behind IR registers, so that the hooks can examine the curve while
	// compiling. The IR holds only a raw sampler address, so m_Samplers and m_Curves keep the
	// objects alive for the whole test.
	class CurveHooks : public CScriptsIRFixture
	{
	protected:
		// Declared first, so it is constructed before the other members and destroyed after them.
		QwParticlesTest::CParticlesScope				m_Scope;
		std::unique_ptr<QwParticlesTest::CScratchFile>	m_File;
		std::vector<TRefPtr<CResourceDescriptor_Curve>>	m_Curves;
		std::vector<TRefPtr<CParticleSamplerCPU_Curve>>	m_Samplers;

		void	SetUp() override
		{
			// A fatal failure here makes gtest skip the test body, so no test runs without the
			// engine scope.
			ASSERT_TRUE(m_Scope.m_Ok);
			CScriptsIRFixture::SetUp();
			m_File.reset(new QwParticlesTest::CScratchFile());
		}
		void	TearDown() override
		{
			// Released in reverse order of creation: samplers are made from the curves, and the
			// curves were created in the scratch file.
			m_Samplers.clear();
			m_Curves.clear();
			m_File.reset();
		}

		// An external holding a CPU sampler over a curve with these values
		// (linear, at times 0, 0.25 and 1), loaded into a register.
		CRegID	CurveArgument(std::initializer_list<float> values)
		{
			TRefPtr<CResourceDescriptor_Curve>	desc = m_File->New<CResourceDescriptor_Curve>();
			// The helper returns a value, so it can only use EXPECT; gtest's ASSERT macros need a
			// void function.
			EXPECT_NE(desc, nullptr);
			desc->m_Curve.m_Dimension = 1;
			desc->m_Curve.m_Interpolator = 1;
			// Pass at most three values, as there are only three times. With fewer, the curve ends
			// before time 1.
			const float	times[3] = { 0.0f, 0.25f, 1.0f };
			// Both arrays must have their final size before the loop writes to them by index.
			EXPECT_TRUE(desc->m_Curve.m_Times.Resize(u32(values.size())) && desc->m_Curve.m_FloatValues.Resize(u32(values.size())));
			u32	i = 0;
			for (float v : values)
			{
				desc->m_Curve.m_Times[i] = times[i];
				desc->m_Curve.m_FloatValues[i] = v;
				++i;
			}
			// Infinite limits keep the range from restricting the values given. The curve is built
			// only after its data and limits are set.
			desc->m_Curve.SetLimits(CFloat4(-INFINITY), CFloat4(INFINITY));
			EXPECT_TRUE(desc->Build());
			TRefPtr<CParticleSamplerCPU_Curve>	sampler = CParticleSamplerCPU_Curve::CreateFromResource(nullptr, desc.Get(), 0, 0);
			EXPECT_NE(sampler, nullptr);
			const u32	ext = External("curve", BaseType_Int, MetaType_Constant);
			// The external carries the sampler's address as a constant, which is what lets a hook
			// reach the curve at compile time.
			m_IR->Externals()[ext].m_Value = u64(ureg(sampler.Get()));
			m_Curves.push_back(desc);
			m_Samplers.push_back(sampler);
			return Load(ext);
		}

		// Declares a kernel query with its two hooks. The first is the same for both forms, while
		// sum picks the expansion. The name doesn't select it, so the directional sum has to pass
		// true as well.
		u32		Kernel(const char *name, bool sum)
		{
			return Function(name, BaseType_Float3, { { BaseType_Float3, "float3", 4 }, { BaseType_Float, "float", 4 }, { BaseType_Void, "samplerCurve1", 0 },
													 { BaseType_Int, "int", 0 }, { BaseType_Void, "SceneCtx", 0 }, { BaseType_Void, "pCtxI", 4 } }, 0x2c,
							{ reinterpret_cast<void*>(&SpatialFoldKernel), reinterpret_cast<void*>(sum ? &SpatialSumKernelExpand : &SpatialAverageKernelExpand) });
		}
	};
}

TEST_F(CurveHooks, KernelQueriesOverConstantCurves)
{
	struct SCase
	{
		const char	*m_Name;
		const char	*m_Function;
		bool		m_Sum;
		float		m_Value;
		bool		m_Bit;
		const char	*m_Query;		// the call left, or null for the count form
		bool		m_Scaled;
	};
	// With a constant weight k, a weighted sum is k times the plain sum, so k = 2 leaves a
	// multiply and k = 1 needs none. In an average the weight cancels out: 2 gives the plain
	// average unscaled. With 0 there is nothing to cancel, so both forms depend only on whether
	// there are neighbours.
	const SCase	cases[] =
	{
		{ "sum over 2", "sumKernelF3", true, 2.0f, true, "sumF3", true },
		{ "average over 2", "averageKernelF3", false, 2.0f, true, "averageF3", false },
		{ "sum over 1", "sumKernelF3", true, 1.0f, true, "sumF3", false },
		{ "directional sum over 2", "sumDirectionalKernelF3", true, 2.0f, true, "sumDirectionalF3", true },
		{ "sum over 0", "sumKernelF3", true, 0.0f, true, nullptr, false },
		{ "average over 0", "averageKernelF3", false, 0.0f, true, nullptr, false },
		{ "without the optimiser bit", "sumKernelF3", true, 2.0f, false, "sumKernelF3", false },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		Reset();
		const u32	out = External("out", BaseType_Float3);
		const CRegID	p = Load(External("p", BaseType_Float3)), r = Load(External("r", BaseType_Float));
		const CRegID	scene = Load(External("SceneContext", BaseType_Int)), instance = Load(External("ParticleContextI", BaseType_Int));
		// Three equal values make the curve constant over its whole length.
		const CRegID	curve = CurveArgument({ c.m_Value, c.m_Value, c.m_Value });
		Store(out, Call(Kernel(c.m_Function, c.m_Sum), { p, r, curve, I(1), scene, instance }));
		m_Options.m_Switches = c.m_Bit ? u32(SIROptimizerOptions::Switch_SamplerCFL) : 0u;
		// The count is the number of calls expanded: the one call with the switch on, none with it
		// off.
		EXPECT_EQ(Expand(), c.m_Bit ? 1u : 0u);
		// The result is checked backwards, from the register stored in out to the operation that
		// wrote it.
		const SOp_Generic	&last = m_Fn->At(Writer(Stored(out)));
		if (c.m_Query == nullptr)
		{
			// The select takes its second operand when the condition holds and its first
			// otherwise: a nonzero neighbour count gives 0, a zero count gives +inf.
			ASSERT_EQ(last.m_Opcode, u32(Opcode_Select));
			EXPECT_EQ(Lanes(last.Operand(0))[0], 0x7F800000u) << "+inf without neighbours";
			EXPECT_EQ(Lanes(last.Operand(1))[0], 0u);
			const SOp_Generic	&test = m_Fn->At(Writer(last.Operand(2)));
			EXPECT_EQ(test.m_SubOp, u32(SOp_MathOp::CmpNe));
			const SOp_Generic	&count = m_Fn->At(Writer(test.Operand(0)));
			EXPECT_EQ(count.m_NameWord, CStringId("neighborCount").Id());
			EXPECT_EQ(std::vector<CRegID>(count.m_Operands.begin(), count.m_Operands.end()), std::vector<CRegID>({ p, r }));
			// The count form has no query call left, so the checks below don't apply.
			continue;
		}
		// A scaled result ends in a multiply with the call as its first operand and the curve's
		// value as its second. For 2 that is sumF3(...) * 2.
		const SOp_Generic	&call = c.m_Scaled ? m_Fn->At(Writer(last.Operand(0))) : last;
		if (c.m_Scaled)
		{
			EXPECT_EQ(last.m_SubOp, u32(SOp_MathOp::Mul));
			EXPECT_EQ(Float(Lanes(last.Operand(1))[0]), c.m_Value);
		}
		ASSERT_EQ(call.m_Opcode, u32(Opcode_FunctionCall));
		EXPECT_EQ(call.m_NameWord, CStringId(c.m_Query).Id());
		if (c.m_Bit)
		{
			// The expanded call loses the curve and the instance context and keeps the other
			// operands in order.
			EXPECT_EQ(std::vector<CRegID>(call.m_Operands.begin(), call.m_Operands.end()), std::vector<CRegID>({ p, r, I(1), scene }));
			EXPECT_EQ(m_IR->ExternalFunctions()[call.m_SubOp].m_Callbacks[0], reinterpret_cast<void*>(&SpatialFoldQuery));
		}
	}
}

// With values 1, 2 and 3 there is no single weight to take out. The switch is on, so only the
// curve can be what prevents the expansion, and out must still hold the register of the original
// call.
TEST_F(CurveHooks, KernelQueriesOverVaryingCurvesStay)
{
	const u32	out = External("out", BaseType_Float3);
	const CRegID	p = Load(External("p", BaseType_Float3)), r = Load(External("r", BaseType_Float));
	const CRegID	ctx = Load(External("ctx", BaseType_Int));
	const CRegID	call = Call(Kernel("sumKernelF3", true), { p, r, CurveArgument({ 1.0f, 2.0f, 3.0f }), I(1), ctx, ctx });
	Store(out, call);
	m_Options.m_Switches = SIROptimizerOptions::Switch_SamplerCFL;
	EXPECT_EQ(Expand(), 0u);
	EXPECT_EQ(Stored(out), call);
}

// The curve form of vrand loses its curve when that is constant, and stays as it was when the
// curve varies.
TEST_F(CurveHooks, VRandOverAConstantCurveDropsIt)
{
	SCompilerIRExternalFunction	f;
	f.m_Name = CStringId("vrand");
	f.m_ReturnType = BaseType_Float3;
	for (const SArg &a : { SArg{ BaseType_Float, "float", 4 }, SArg{ BaseType_Float, "float", 4 }, SArg{ BaseType_Void, "samplerCurve1", 0 },
						   SArg{ BaseType_Void, "RandCtx", 4 }, SArg{ BaseType_Void, "pCtxI", 4 } })
	{
		SCompilerIRExternalArg	arg;
		arg.m_Type = a.m_Type;
		arg.m_TypeName = CStringId(a.m_TypeName);
		arg.m_Flags = a.m_Flags;
		f.m_Arguments.PushBack(arg);
	}
	// The hooks are bound to the declaration before it is added to the IR, so that the added
	// function carries them.
	BindVRandCurveHooks(f);
	const u32	curved = m_IR->AddExternalFunction(f);
	const u32	flat = External("flat", BaseType_Float3), ramp = External("ramp", BaseType_Float3);
	const CRegID	ctx = Load(External("RandContext", BaseType_Int));
	const CRegID	a = Load(External("a", BaseType_Float)), b = Load(External("b", BaseType_Float));
	Store(flat, Call(curved, { a, b, CurveArgument({ 0.5f, 0.5f, 0.5f }), ctx, ctx }));
	// The ramp's register is remembered to show below that this very call survived.
	const CRegID	kept = Call(curved, { a, b, CurveArgument({ 0.0f, 0.5f, 1.0f }), ctx, ctx });
	Store(ramp, kept);
	// The count is 0 even though the flat call is rewritten, so it can't show the change; the
	// operands have to be compared.
	EXPECT_EQ(Expand(), 0u);
	const SOp_Generic	&bounded = m_Fn->At(Writer(Stored(flat)));
	// Five operands become three: the curve and one context are gone. Both contexts are the same
	// register here, so this doesn't tell which one was kept.
	EXPECT_EQ(std::vector<CRegID>(bounded.m_Operands.begin(), bounded.m_Operands.end()), std::vector<CRegID>({ a, b, ctx }));
	EXPECT_EQ(Stored(ramp), kept);
}
