// The CPU kernels (kill-dead, life ratios, the evolver's rates) and the
// evaluation context's scratch memory.
#include "updaters_recording.h"

#include "ps_updater_cpu_eval_contexts.h"

#include "kr_assert.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwUpdatersTest;

	using QwScriptsTest::AsBits;
	using QwScriptsTest::AsFloat;

	class CPUKernels : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Libraries.m_Ok);
			const u32		sizes[3] = { 4, 4, 4 };
			const CStringId	names[3] = { CStringId("self.lifeRatio"), CStringId("self.invLife"), CStringId("qw_tag") };
			ASSERT_TRUE(m_Stream.SetPageLayout(TMemoryView<const u32>(sizes, 3), TMemoryView<const CStringId>(names, 3), 64));
		}

		// A page of the given life ratios; inverse lives 1, tags 0, 1, 2...
		CParticlePage	*Page(std::initializer_list<float> ratios)
		{
			m_Stream.Clear();
			SParticleRange	range;
			m_Stream.AllocateParticlesIFP(range, u32(ratios.size()), 0);
			m_Page = range.m_Page;
			u32	i = 0;
			for (float r : ratios)
			{
				Ratios()[i] = r;
				Column(1)[i] = 1.0f;
				Column(2)[i] = float(i);
				++i;
			}
			return m_Page.Get();
		}
		float	*Column(u32 s) const { return reinterpret_cast<float*>(m_Page->StreamData(s)); }
		float	*Ratios() const { return Column(0); }

		CUpdaterLibraries			m_Libraries;
		CParticleStream_MainMemory	m_Stream;
		PParticlePage				m_Page;
	};

	// 40 life ratios of 0.5, those at `dead` 1.0.
	std::vector<float>	Ratios40(std::initializer_list<u32> dead)
	{
		std::vector<float>	ratios(40, 0.5f);
		for (u32 i : dead)
			ratios[i] = 1.0f;
		return ratios;
	}

	TEST_F(CPUKernels, KillDeadPacksTheLivingFirst)
	{
		const float	kNegNaN = AsFloat(0xFFC00000u), kPosNaN = AsFloat(0x7FC00000u);
		const struct { std::vector<float> m_In; u32 m_Alive; std::vector<float> m_Tags; } cases[] =
		{
			{ { 0.5f, 1.0f, 0.2f, 1.5f }, 2, { 0, 2, 1, 3 } },			// particle 1 swapped with particle 2
			{ { AsFloat(0x3F7FFFFFu), 1.0f }, 1, { 0, 1 } },			// just below 1.0 lives
			{ { kPosNaN, kNegNaN }, 1, { 1, 0 } },						// -NaN lives, +NaN dies
			{ { INFINITY, 2.0f, 1.0f }, 0, { 0, 1, 2 } },				// all dead: no swap
			{ { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 1.0f }, 8, { 0, 1, 2, 3, 4, 5, 6, 7, 8 } },
			// Groups of sixteen without a death are passed over whole: deaths in
			// the last, a middle and the first group of 40.
			{ Ratios40({ 5, 20, 39 }), 37, { 0, 1, 2, 3, 4, 37, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 38, 21, 22, 23, 24, 25, 26, 27, 28,
											 29, 30, 31, 32, 33, 34, 35, 36, 5, 20, 39 } },
		};
		for (const auto &c : cases)
		{
			m_Stream.Clear();
			SParticleRange	range;
			m_Stream.AllocateParticlesIFP(range, u32(c.m_In.size()), 0);
			CParticlePage	*page = range.m_Page.Get();
			m_Page = range.m_Page;
			std::vector<float>	side(c.m_In.size());
			for (u32 i = 0; i < c.m_In.size(); ++i)
			{
				Ratios()[i] = c.m_In[i];
				Column(2)[i] = float(i);
				side[i] = float(i);
			}
			const u32	alive = CParticleKernelCPU_KillDeadParticles::StaticRun(CParticlePageView(page, 0, page->Count()), nullptr, false,
																				TStridedMemoryView<float>(side.data(), u32(c.m_In.size())), TStridedMemoryView<float>());
			EXPECT_EQ(alive, c.m_Alive) << c.m_In.size();
			for (u32 i = 0; i < c.m_Tags.size(); ++i)
			{
				EXPECT_EQ(Column(2)[i], c.m_Tags[i]) << c.m_In.size() << " " << i;
				EXPECT_EQ(side[i], c.m_Tags[i]);
			}
		}
		// Without a life ratio nobody dies.
		const u32		sizes[1] = { 4 };
		const CStringId	names[1] = { CStringId("qw_tag") };
		CParticleStream_MainMemory	bare;
		ASSERT_TRUE(bare.SetPageLayout(TMemoryView<const u32>(sizes, 1), TMemoryView<const CStringId>(names, 1), 32));
		SParticleRange	range;
		bare.AllocateParticlesIFP(range, 5, 0);
		EXPECT_EQ(CParticleKernelCPU_KillDeadParticles::StaticRun(range.View(), nullptr, false, TStridedMemoryView<float>(), TStridedMemoryView<float>()), 5u);
		CParticleKernelCPU_UpdateLifeRatios::StaticRun(range.View(), 0.5f);
	}

	TEST_F(CPUKernels, LifeRatiosAdvanceByScaledSteps)
	{
		CParticlePage	*page = Page({ 0.25f, 0.5f });
		Column(1)[1] = 0.25f;
		const float	scales[2] = { 0.5f, 2.0f };
		CParticleKernelCPU_UpdateLifeRatios::StaticRun(CParticlePageView(page, 0, 2), TStridedMemoryView<const float>(scales, 2), 0.1f);
		EXPECT_FLOAT_EQ(Ratios()[0], 0.25f + 0.05f);
		EXPECT_FLOAT_EQ(Ratios()[1], 0.5f + 0.05f);
		CParticleKernelCPU_UpdateLifeRatios::StaticRun(CParticlePageView(page, 0, 2), 0.0f);
		EXPECT_FLOAT_EQ(Ratios()[1], 0.55f);
		// A uniform scale is the uniform form of scale x dt.
		const float	half = 0.5f;
		CParticleKernelCPU_UpdateLifeRatios::StaticRun(CParticlePageView(page, 0, 2), TStridedMemoryView<const float>(&half, 2, 0), 0.2f);
		EXPECT_FLOAT_EQ(Ratios()[0], 0.4f);

		// The wide steps give the scalar formula's bits, tail included.
		std::vector<float>	in;
		for (u32 i = 0; i < 37; ++i)
			in.push_back(float(i) * 0.013f);
		m_Stream.Clear();
		SParticleRange	range;
		m_Stream.AllocateParticlesIFP(range, 37, 0);
		m_Page = range.m_Page;
		std::vector<float>	steps(37);
		for (u32 i = 0; i < 37; ++i)
		{
			Ratios()[i] = in[i];
			Column(1)[i] = 1.0f / float(i + 3);
			steps[i] = 0.5f + float(i % 5) * 0.25f;
		}
		EXPECT_TRUE(CParticleKernelCPU_UpdateLifeRatios::StaticRun(range.View(), TStridedMemoryView<const float>(steps.data(), 37), 0.0137f));
		for (u32 i = 0; i < 37; ++i)
			EXPECT_EQ(AsBits(Ratios()[i]), AsBits(in[i] + (steps[i] * 0.0137f) * (1.0f / float(i + 3)))) << i;

		// The advance reports a ratio it leaves dead, by the kill-dead test,
		// wherever it lies: a wide block, the four-lane step, the scalar tail;
		// 1.0, +infinity and a positive NaN are dead, a negative NaN is not.
		const float	nan = __builtin_nanf("");
		const struct { u32 m_Index; float m_Ratio; bool m_NoneDead; } cases[] =
		{
			{ 3, 0.99f, true },  { 3, 1.0f, false },  { 20, 1.0f, false },  { 36, 1.0f, false },
			{ 5, __builtin_inff(), false },  { 33, nan, false },  { 33, -nan, true },  { 10, -3.0f, true },
		};
		for (const auto &c : cases)
		{
			for (u32 i = 0; i < 37; ++i)
			{
				Ratios()[i] = 0.25f;
				Column(1)[i] = 0.0f;	// no change: the ratios stay as set
			}
			Ratios()[c.m_Index] = c.m_Ratio;
			EXPECT_EQ(CParticleKernelCPU_UpdateLifeRatios::StaticRun(range.View(), 0.5f), c.m_NoneDead) << c.m_Index << " " << c.m_Ratio;
			EXPECT_EQ(CParticleKernelCPU_KillDeadParticles::StaticRun(range.View(), nullptr, false, TStridedMemoryView<float>(), TStridedMemoryView<float>()) == 37,
					  c.m_NoneDead) << c.m_Index << " " << c.m_Ratio;
		}
		// Nothing advanced (a step of 0) tells nothing.
		EXPECT_FALSE(CParticleKernelCPU_UpdateLifeRatios::StaticRun(range.View(), 0.0f));
	}

	// Rates fall back on the next higher rate that has a program of the stage.
	TEST_F(CPUKernels, EvolverEffectiveRates)
	{
		QwScriptsTest::CScriptHarness	harness;
		ASSERT_TRUE(harness.InitInstalled({ { "Position", BaseType_Float3 }, { "Velocity", BaseType_Float3 } }));
		const char	kScript[] = "Position = Position + Velocity * scene.dt;";
		const struct { std::vector<u32> m_Compiled; u32 m_Mask; u32 m_Expected[4]; } cases[] =
		{
			{ { 2 }, 0x24, { 2, 2, 3, 4 } },			// only rate 2: rates 3 and 4 run nothing
			{ { 4 }, 0x38, { 4, 4, 4, 4 } },			// rate 3 failed (not compiled): rate 4 stands in
		};
		for (const auto &c : cases)
		{
			TRefPtr<CParticleDescriptor>	layer = PlainLayer();
			std::string	failure;
			for (u32 slot : c.m_Compiled)
				ASSERT_TRUE(AddLayerProgram(harness, *layer, kScript, slot, 0, failure)) << failure;
			ASSERT_TRUE(AddLayerProgram(harness, *layer, kScript, 5, 0, failure)) << failure;
			layer->m_Implementation.m_ActiveEvaluatorMask = c.m_Mask;
			CParticleKernelCPU_Evolver_Nodegraph	*kernel = Mem::New<CParticleKernelCPU_Evolver_Nodegraph>(nullptr);
			const TRefPtr<CParticleKernelCPU_Evolver_Nodegraph>	hold(kernel);
			CMessageStream	messages;
			ASSERT_TRUE(kernel->Setup(layer->m_Declaration, *layer, messages));
			EXPECT_EQ(kernel->SimStageCount(), 1u);
			for (u32 r = 1; r <= 4; ++r)
			{
				EXPECT_EQ(kernel->EffectiveRate(r, 0), c.m_Expected[r - 1]) << c.m_Mask << " rate " << r;
				const bool	runs = kernel->Program(r, 0) != nullptr;
				EXPECT_EQ(runs, std::find(c.m_Compiled.begin(), c.m_Compiled.end(), c.m_Expected[r - 1]) != c.m_Compiled.end()) << r;
			}
			EXPECT_NE(kernel->VaryingTimeProgram(0), nullptr);
			EXPECT_EQ(kernel->EffectiveRate(5, 0), 5u);
		}
	}

	TEST(EvaluationContextScratch, StackAndHeapBlocks)
	{
		CScratchAllocator	scratch;
		// Two small blocks: consecutive 64-byte slots of the stack.
		EXPECT_EQ(scratch.Alloc(1).m_Handle, 0x10000u);
		EXPECT_EQ(scratch.Alloc(1).m_Handle, 0x10040u);
		EXPECT_EQ(scratch.StackCapacity(), CScratchAllocator::kBumpSize);
		while (scratch.StackPointer() + 64 < scratch.StackCapacity())
			scratch.Alloc(64);
		// 64 bytes left: 128 do not fit and take the heap.
		const CScratchAllocator::SHandle	big = scratch.Alloc(128);
		EXPECT_LT(big.m_Handle, 0x10000u);
		EXPECT_EQ(big.m_Size, 256u);
		CScratchAllocator::SHandle	h = big;
		scratch.Release(h);
		// The free block grows by halves: 256, 384, 576, 864, 1296 -> 1344.
		const CScratchAllocator::SHandle	grown = scratch.Alloc(1000);
		EXPECT_EQ(grown.m_Handle, big.m_Handle);
		EXPECT_EQ(grown.m_Size, 1344u);

		// No stack: small blocks come from the heap too.
		CScratchAllocator	heapOnly(0);
		EXPECT_LT(heapOnly.Alloc(1).m_Handle, 0x10000u);
		EXPECT_EQ(heapOnly.StackCapacity(), 0u);
	}

	TEST(EvaluationContextScratch, ResetFreesTheBuffersAndTheStack)
	{
		CParticleEvaluationContext	ctx;
		const CStringId	key("_EventCache");
		TMemoryView<u8>	a, b;
		ASSERT_TRUE(ctx.AcquireTempBuffer(key, 10, a, 0));
		ASSERT_TRUE(ctx.AcquireTempBuffer(key, 10, b, 0));
		EXPECT_NE(a.Data(), b.Data());
		ctx.m_Scratch.Alloc(8);
		ctx.Reset();
		EXPECT_EQ(ctx.m_Scratch.StackPointer(), 0u);
		TMemoryView<u8>	again;
		ASSERT_TRUE(ctx.AcquireTempBuffer(key, 10, again, 0));
		EXPECT_EQ(again.Data(), a.Data());
		EXPECT_EQ(ctx.TempBuffers().Count(), 2u);

		// A thousand equal IDs share one ID; one other at the end, none.
		std::vector<u32>	ids(1000, 42);
		ctx.SetupEvCtx(nullptr, nullptr, nullptr, TStridedMemoryView<const u32>(ids.data(), 1000), nullptr, 1u, TStridedMemoryView<const float>(),
					   TStridedMemoryView<const float>(), TStridedMemoryView<const float>(), SUpdateSimArgs(), true);
		EXPECT_EQ(ctx.m_SceneContext.m_EffectID, 42);
		EXPECT_EQ(ctx.m_Location, 1u);
		ids.back() = 43;
		ctx.SetupEvCtx(nullptr, nullptr, nullptr, TStridedMemoryView<const u32>(ids.data(), 1000), nullptr, 2u, TStridedMemoryView<const float>(),
					   TStridedMemoryView<const float>(), TStridedMemoryView<const float>(), SUpdateSimArgs(), true);
		EXPECT_EQ(ctx.m_SceneContext.m_EffectID, -1);
	}

	// A set-up while the stack is still in use (an evaluation that has not
	// ended on this context) is reported through the assertion handler and
	// takes nothing from under that evaluation: the stack keeps its pointer,
	// the bound buffer stays bound. Once Reset has run, set-up is silent.
	TEST(EvaluationContextScratch, SetupOnABusyStackReportsAndKeepsTheScratch)
	{
		static std::vector<std::string>	s_Failed;
		s_Failed.clear();
		struct SRestore { Assert::FHandler m_Previous = Assert::Handler(); ~SRestore() { Assert::SetHandler(m_Previous); } }	restore;
		Assert::SetHandler([](const char *, const char *, u32, const char *failed, const char *, const char *) { s_Failed.push_back(failed); return 2; });
		CParticleEvaluationContext	ctx;
		const CStringId	key("_EventCache");
		auto	setup = [&ctx]()
		{
			ctx.SetupEvCtx(nullptr, nullptr, nullptr, TStridedMemoryView<const u32>(), nullptr, 1u, TStridedMemoryView<const float>(),
						   TStridedMemoryView<const float>(), TStridedMemoryView<const float>(), SUpdateSimArgs(), true);
		};
		// An evaluation under way: a small block from the stack, a bound buffer.
		const CScratchAllocator::SHandle	small = ctx.m_Scratch.Alloc(8);
		ASSERT_GE(small.m_Handle, CScratchAllocator::kBumpHandleBase);
		TMemoryView<u8>	buffer;
		ASSERT_TRUE(ctx.AcquireTempBuffer(key, 10, buffer, 3));

		setup();
		EXPECT_EQ(s_Failed, std::vector<std::string>{ "m_ScratchStackPointer == 0" });
		EXPECT_EQ(ctx.m_Scratch.StackPointer(), 64u);
		TMemoryView<u8>	found;
		EXPECT_TRUE(ctx.FindBoundTempBuffer(key, found, 3));
		EXPECT_EQ(found.Data(), buffer.Data());
		// The next small block comes after the one still in use.
		EXPECT_EQ(ctx.m_Scratch.Alloc(8).m_Handle, small.m_Handle + 64);

		ctx.Reset();
		setup();
		EXPECT_EQ(s_Failed.size(), 1u);
		EXPECT_EQ(ctx.m_Scratch.StackPointer(), 0u);
		EXPECT_FALSE(ctx.FindBoundTempBuffer(key, found, 3));
	}
}
