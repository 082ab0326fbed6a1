// The CPU function registry: keys, call stubs and the slots they unpack,
// table registration and the start-up order, the random table's names, and
// compile-time folding through the same slots as the VM.
#include "ps_scripts_cpu.h"
#include "ps_scripts_cpu_events.h"
#include "ps_scripts_cpu_sim.h"
#include "ps_scripts_cpu_debug_effect.h"
#include "ps_scripts_cpu_xform.h"
#include "ps_scripts_cpu_maths.h"
#include "ps_scripts_cpu_events_payload.h"

#include "ps_particles.h"

#include "cp_cpu_bindings.h"
#include "hbo_module.h"
#include "cp_ir_constant_fold.h"
#include "cp_value_types.h"
#include "mt_vector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Flarewisp;
namespace CPUFn = Flarewisp::ParticleScript::CPU;

namespace
{
	// A binding table of the test's own for every case.
	class CPURegistry : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			m_HadTable = Compiler::CPUBindingTableExists();
			if (m_HadTable)
				Compiler::DestroyCPUBindingTable();
			ASSERT_TRUE(Compiler::CreateCPUBindingTable());
		}
		// A table the compiler library made is there again (empty) for its shutdown.
		void	TearDown() override
		{
			Compiler::DestroyCPUBindingTable();
			if (m_HadTable)
				Compiler::CreateCPUBindingTable();
		}

		bool	m_HadTable = false;

		static bool	Has(const std::string &key)
		{
			Compiler::SCPUBinding	b;
			return Compiler::FindCPUBinding(CStringView(key.c_str()), b);
		}
	};

	s32		g_Calls = 0;
	void	FnA(const TStridedMemoryView<float> &) { g_Calls += 1; }
	void	FnB(const TStridedMemoryView<float> &) { g_Calls += 10; }
	void	FnC(const TStridedMemoryView<s32> &) {}

	// The values each kind of parameter is read as.
	struct SSeen
	{
		s32		m_Int = 0;
		float	m_Float = 0.0f;
		bool	m_Bool = false;
		CFloat3	m_Wide;
		void	*m_Object = nullptr;
		float	m_Lanes[8] = {};
	};
	SSeen	g_Seen;
	void	FnArgs(const TStridedMemoryView<float> &result, s32 i, float f, bool b, const CFloat3 &wide, void *object, const TStridedMemoryView<const float> &stream)
	{
		g_Seen.m_Int = i;
		g_Seen.m_Float = f;
		g_Seen.m_Bool = b;
		g_Seen.m_Wide = wide;
		g_Seen.m_Object = object;
		for (u32 k = 0; k < result.Count() && k < 8; ++k)
			g_Seen.m_Lanes[k] = stream[k];
	}

	bool		ReturnTrue(void *) { return true; }
	s32			Return4(void *) { return 0x11223344; }
	CFloat2		Return8(void *) { return CFloat2(1.0f, 2.0f); }
	CFloat3		Return12(void *) { return CFloat3(3.0f, 4.0f, 5.0f); }
	CFloat4		Return16(void *) { return CFloat4(6.0f, 7.0f, 8.0f, 9.0f); }

	// Calls the stub of `binding` into a guarded result: how many bytes it wrote.
	u32		StoredBytes(const Compiler::SCPUBinding &binding, u8 (&out)[32])
	{
		memset(out, 0xAB, sizeof(out));
		void	*slots[1] = { nullptr };
		reinterpret_cast<Compiler::FCPUCallStub>(binding.m_CallStub)(slots, 1, binding.m_Function, out);
		u32	n = 32;
		while (n > 0 && out[n - 1] == 0xAB)
			--n;
		return n;
	}

	// The names the start-up registers: every entry of the filled tables
	// with an implementation (the others are skipped).
	u32		StartUpNameCount()
	{
		u32	n = 0;
		const TMemoryView<const CPUFn::SFunctionEntry>	lists[] =
		{
			CPUFn::RandomFunctionEntries(), CPUFn::DebugFunctionEntries(), CPUFn::EffectFunctionEntries(), CPUFn::SelfFunctionEntries(), CPUFn::SimFunctionEntries(),
			CPUFn::MathsFunctionEntries(), CPUFn::XFormFunctionEntries(), CPUFn::SceneFunctionEntries(), CPUFn::ViewFunctionEntries(),
			CPUFn::AudioFunctionEntries(), CPUFn::ImageAtlasFunctionEntries(),
			CPUFn::SpatialLayerFunctionEntries(), CPUFn::CurveFunctionEntries(), CPUFn::DoubleCurveFunctionEntries(),
			CPUFn::ShapeFunctionEntries(),
			CPUFn::GridFunctionEntries(),
			CPUFn::EventSourceFunctionEntries(), CPUFn::EventPayloadFunctionEntries(), CPUFn::EventKickFunctionEntries(),
			CPUFn::ImageSamplerFunctionEntries(),
			CPUFn::VectorFieldFunctionEntries(),
			CPUFn::AnimTrackFunctionEntries(),
			CPUFn::TextSamplerFunctionEntries(),
		};
		for (const TMemoryView<const CPUFn::SFunctionEntry> &list : lists)
			for (const CPUFn::SFunctionEntry &e : list)
				n += e.m_Binding.m_Function != nullptr ? 1u : 0u;
		return n;
	}

	std::vector<std::string>	g_Order;
	bool	TableOk1() { g_Order.push_back("1"); return true; }
	bool	TableFails() { g_Order.push_back("2"); return false; }
	bool	TableOk3() { g_Order.push_back("3"); return true; }
}

TEST_F(CPURegistry, KeysDuplicatesPrefixesAndLongKeys)
{
	const Compiler::SCPUBinding	a = CPUFn::Bind(&FnA), b = CPUFn::Bind(&FnB);
	EXPECT_TRUE(Compiler::RegisterCPUFunction(CStringView(""), CStringView("dup_float"), a));
	EXPECT_FALSE(Compiler::RegisterCPUFunction(CStringView(""), CStringView("dup_float"), b));
	Compiler::SCPUBinding	found;
	ASSERT_TRUE(Compiler::FindCPUBinding(CStringView("dup_float"), found));
	EXPECT_EQ(found.m_Function, a.m_Function);	// the first binding stays

	EXPECT_TRUE(Compiler::RegisterCPUFunction(CStringView("samplerAudio"), CStringView("sample_float_int_SceneCtx"), a));
	EXPECT_TRUE(Has("samplerAudio:sample_float_int_SceneCtx"));
	EXPECT_FALSE(Has("sample_float_int_SceneCtx"));
	EXPECT_FALSE(Has(":sample_float_int_SceneCtx"));

	const std::string	longName(300, 'k');
	EXPECT_TRUE(Compiler::RegisterCPUFunction(CStringView(""), CStringView(longName.c_str()), b));
	ASSERT_TRUE(Compiler::FindCPUBinding(CStringView(longName.c_str()), found));
	EXPECT_EQ(found.m_Function, b.m_Function);
	EXPECT_FALSE(Has(longName.substr(0, 299)));
}

TEST_F(CPURegistry, OneStubPerSignatureAndTheSlotsItReads)
{
	const Compiler::SCPUBinding	a = CPUFn::Bind(&FnA), b = CPUFn::Bind(&FnB), c = CPUFn::Bind(&FnC);
	EXPECT_EQ(a.m_CallStub, b.m_CallStub);		// same signature, one stub
	EXPECT_NE(a.m_CallStub, c.m_CallStub);		// a float view is not an int view
	EXPECT_EQ(a.m_Word, -1);

	// The stub hands over the binding's function, not one of its own.
	g_Calls = 0;
	Compiler::SCPUStreamView	rv;
	void	*slots1[1] = { &rv };
	reinterpret_cast<Compiler::FCPUCallStub>(a.m_CallStub)(slots1, 1, b.m_Function, nullptr);
	EXPECT_EQ(g_Calls, 10);

	// [result view][int][float][bool][float3 by pointer][object][stream of stride 0 over 8 lanes]
	float	out[8] = {};
	const float	uniform = 2.5f;
	const CFloat3	wide(1.0f, 2.0f, 3.0f);
	int		object = 0;
	Compiler::SCPUStreamView	result = { out, 8, 4 }, stream = { const_cast<float*>(&uniform), 8, 0 };
	void	*slots[7] = {};
	slots[0] = &result;
	const s32	i = -7;
	const float	f = 0.75f;
	const s32	t = -1;
	memcpy(&slots[1], &i, 4);
	memcpy(&slots[2], &f, 4);
	memcpy(&slots[3], &t, 4);
	slots[4] = const_cast<CFloat3*>(&wide);
	slots[5] = &object;
	slots[6] = &stream;
	// High bytes of a 4-byte slot are not part of the value.
	reinterpret_cast<u8*>(&slots[1])[4] = 0xFF;
	const Compiler::SCPUBinding	args = CPUFn::Bind(&FnArgs);
	reinterpret_cast<Compiler::FCPUCallStub>(args.m_CallStub)(slots, 7, args.m_Function, nullptr);
	EXPECT_EQ(g_Seen.m_Int, -7);
	EXPECT_EQ(g_Seen.m_Float, 0.75f);
	EXPECT_TRUE(g_Seen.m_Bool);
	EXPECT_EQ(g_Seen.m_Wide.z(), 3.0f);
	EXPECT_EQ(g_Seen.m_Object, &object);
	for (u32 k = 0; k < 8; ++k)
		EXPECT_EQ(g_Seen.m_Lanes[k], 2.5f) << k;

	// Value stubs store the whole value and nothing past it; bools are -1.
	u8	stored[32];
	const struct { Compiler::SCPUBinding m_Binding; u32 m_Bytes; } cases[] =
	{
		{ CPUFn::Bind(&ReturnTrue), 4 }, { CPUFn::Bind(&Return4), 4 }, { CPUFn::Bind(&Return8), 8 },
		{ CPUFn::Bind(&Return12), 12 }, { CPUFn::Bind(&Return16), 16 },
	};
	for (const auto &k : cases)
		EXPECT_EQ(StoredBytes(k.m_Binding, stored), k.m_Bytes);
	StoredBytes(cases[0].m_Binding, stored);
	s32	boolValue;
	memcpy(&boolValue, stored, 4);
	EXPECT_EQ(boolValue, -1);
	StoredBytes(cases[3].m_Binding, stored);
	float	f3[3];
	memcpy(f3, stored, 12);
	EXPECT_EQ(f3[0], 3.0f);
	EXPECT_EQ(f3[2], 5.0f);
}

TEST_F(CPURegistry, TablesTryEveryNameSubTablesStopAtAFailure)
{
	const CPUFn::SFunctionEntry	entries[] =
	{
		{ "", "t_one", CPUFn::Bind(&FnA) },
		{ "", "t_one", CPUFn::Bind(&FnB) },		// a duplicate fails the table...
		{ "", "t_missing", Compiler::SCPUBinding() },	// an unbuilt entry is skipped
		{ "p", "t_two", CPUFn::Bind(&FnB) },		// ...but the rest is still registered
	};
	EXPECT_FALSE(CPUFn::RegisterFunctionTable(TMemoryView<const CPUFn::SFunctionEntry>(entries)));
	EXPECT_TRUE(Has("p:t_two"));
	EXPECT_FALSE(Has("t_missing"));
	EXPECT_TRUE(CPUFn::RegisterFunctionTable(TMemoryView<const CPUFn::SFunctionEntry>(entries + 2, 1)));

	g_Order.clear();
	bool (*const tables[])() = { &TableOk1, &TableFails, &TableOk3 };
	EXPECT_FALSE(CPUFn::RegisterSubTables(TMemoryView<bool (*const)()>(tables)));
	EXPECT_EQ(g_Order, (std::vector<std::string>{ "1", "2" }));
}

// The names are a persisted contract: byte for byte, in order.
TEST_F(CPURegistry, RandomTableNamesAndStartUp)
{
	const char	*const golden[] =
	{
		"rand_float_float_RandCtx", "rand_float2_float2_RandCtx", "rand_float3_float3_RandCtx", "rand_float4_float4_RandCtx",
		"vrand_RandCtx", "vrand_float_float_RandCtx", "vrand_float_float_samplerCurve1_RandCtx",
		"vrand_float_float_samplerCurve1_RandCtx_pCtxI", "madd_loop_int_int_int_int",
	};
	const TMemoryView<const CPUFn::SFunctionEntry>	entries = CPUFn::RandomFunctionEntries();
	ASSERT_EQ(entries.Count(), sizeof(golden) / sizeof(golden[0]));
	for (u32 i = 0; i < entries.Count(); ++i)
	{
		EXPECT_STREQ(entries[i].m_Name, golden[i]);
		EXPECT_STREQ(entries[i].m_Prefix, "");
	}
	// The four rand forms share one stub; the two curve forms do not.
	EXPECT_EQ(entries[0].m_Binding.m_CallStub, entries[3].m_Binding.m_CallStub);
	EXPECT_NE(entries[6].m_Binding.m_CallStub, entries[7].m_Binding.m_CallStub);

	ASSERT_TRUE(CPUFn::SetupScriptBindings());
	for (const char *name : golden)
		EXPECT_TRUE(Has(name)) << name;
	EXPECT_EQ(Compiler::CPUBindingCount(), StartUpNameCount());
	// Everything is bound already: the first filled table fails, and start-up with it.
	EXPECT_FALSE(CPUFn::SetupScriptBindings());
}

// The particles library binds its tables at start-up and takes them back at
// shutdown, so the compiler's table, which outlives it, accepts the next
// start-up; a key bound by someone else is never taken and fails the start-up.
TEST_F(CPURegistry, ParticlesStartUpBindsAndShutdownUnbinds)
{
	const char	*const kName = "rand_float_float_RandCtx";
	ASSERT_TRUE(BaseObject::Startup(CQWBaseObject::Config()));
	const u32	startUpCount = StartUpNameCount();
	for (u32 round = 0; round < 3; ++round)
	{
		ASSERT_TRUE(CQWParticles::Startup(CQWParticlesBase::Config())) << round;
		EXPECT_TRUE(Has(kName)) << round;
		EXPECT_EQ(Compiler::CPUBindingCount(), startUpCount) << round;
		EXPECT_TRUE(CQWParticles::Shutdown());
		EXPECT_EQ(Compiler::CPUBindingCount(), 0u) << round;
	}
	// A foreign binding under one of the names: the start-up fails, its
	// own keys are withdrawn, the foreign one stays.
	Compiler::SCPUBinding	foreign;
	foreign.m_CallStub = reinterpret_cast<void*>(&FnA);
	foreign.m_Function = reinterpret_cast<void*>(&FnB);
	ASSERT_TRUE(Compiler::RegisterCPUFunction(CStringView(), CStringView("vrand_RandCtx"), foreign));
	EXPECT_FALSE(CQWParticles::Startup(CQWParticlesBase::Config()));
	EXPECT_FALSE(CQWParticles::IsStarted());
	EXPECT_EQ(Compiler::CPUBindingCount(), 1u);
	Compiler::SCPUBinding	found;
	ASSERT_TRUE(Compiler::FindCPUBinding(CStringView("vrand_RandCtx"), found));
	EXPECT_EQ(found.m_Function, foreign.m_Function);
	BaseObject::Shutdown();
}

// A pure call folded at compile time runs the stub with the VM's slots, so
// it gives the VM's value: madd_loop(x = 3 as a stream, a = 2, b = 1, n = 3).
TEST_F(CPURegistry, FoldedPureCallEqualsTheVMCall)
{
	ASSERT_TRUE(CPUFn::SetupScriptBindings());
	Compiler::SCPUBinding	binding;
	ASSERT_TRUE(Compiler::FindCPUBinding(CStringView("madd_loop_int_int_int_int"), binding));

	// The VM: result view of one varying lane, x as a view of stride 0, the
	// three ints in their slots.
	s32	vmResult = 0;
	const s32	x = 3, a = 2, b = 1, n = 3;
	Compiler::SCPUStreamView	rv = { &vmResult, 1, 4 }, xv = { const_cast<s32*>(&x), 1, 0 };
	void	*slots[5] = { &rv, &xv, nullptr, nullptr, nullptr };
	memcpy(&slots[2], &a, 4);
	memcpy(&slots[3], &b, 4);
	memcpy(&slots[4], &n, 4);
	reinterpret_cast<Compiler::FCPUCallStub>(binding.m_CallStub)(slots, 5, binding.m_Function, nullptr);
	EXPECT_EQ(vmResult, 31);

	SCompilerIRExternalFunction	fn;
	fn.m_Flags = SCompilerIRExternalFunction::Flag_Pure | 0x20u;	// result through a view
	for (u32 i = 0; i < 4; ++i)
	{
		SCompilerIRExternalArg	arg;
		arg.m_Type = BaseType_Int;
		arg.m_Flags = i == 0 ? 4u : 0u;		// x streams
		fn.m_Arguments.PushBack(arg);
	}
	Compiler::IR::SOp_Generic	op;
	SCompilerIRConstant	constants[4] = {};
	const SCompilerIRConstant	*pointers[4];
	const s32	values[4] = { x, a, b, n };
	for (u32 i = 0; i < 4; ++i)
	{
		ASSERT_TRUE(op.AppendOperand(Compiler::IR::CRegID::Make(i, Compiler::IR::RegClass_Normal, BaseType_Int)));
		memcpy(constants[i].m_Lanes, &values[i], 4);
		pointers[i] = &constants[i];
	}
	alignas(16) u32	folded[4] = { 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF };
	ASSERT_TRUE(Compiler::IR::_EvalPureExternalFunctionFromConstantsIFP(op, fn, binding, folded, 4, nullptr, pointers));
	EXPECT_EQ(s32(folded[0]), vmResult);
	EXPECT_EQ(folded[1], 0xDEADBEEFu);		// one lane, nothing past it
}
