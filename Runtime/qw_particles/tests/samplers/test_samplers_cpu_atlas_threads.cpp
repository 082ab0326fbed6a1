// Threads sampling one inline atlas sampler while another thread creates
// and releases samplers of the same rectangle list (each joining and leaving
// the list's reload listeners): the readers see the whole atlas every time.
#include "resource_world.h"

#include "ps_samplers_image_atlas.h"

#include <atomic>
#include <thread>
#include <vector>

namespace
{
	using namespace QwResourceTest;

	// Readers work on a raw pointer to one sampler while the churn thread makes the rectangle
	// list's listener set grow and shrink. Failures go into one atomic counter, and the listener
	// count is checked after the joins.
	class AtlasSamplerThreads : public ResourceDescTest
	{
	protected:
		void	SetUp() override
		{
			ResourceDescTest::SetUp();
			ASSERT_TRUE(m_Manager.Mapper().RegisterHandler<CRectangleList>(&m_Handler));
			// Four columns by one row: rectangle r starts at 0.25 * r horizontally and is 0.25
			// wide, which the readers' checks rely on.
			m_Handler.m_Files["atlas/fire.qwat"] = CRectangleList::CreateFromSubdivisions(CUint2(4, 1));
		}
		void	TearDown() override
		{
			ResourceDescTest::TearDown();
			m_Manager.Mapper().UnregisterHandler<CRectangleList>(&m_Handler);
			m_Handler.Clear();
		}

		PParticleSamplerCPU	Inline()
		{
			PParticleSamplerCPU	sampler;
			const SParticleDeclaration::SSampler	entry(CString("atlas/fire.qwat"), SParticleDeclaration::SSampler::SamplerType_ImageAtlas);
			CParticleSamplerCPU_TextureAtlas::Create(sampler, nullptr, kInvalidIndex, entry, &m_Manager);
			return sampler;
		}

		TTestHandler<CRectangleList>	m_Handler;
	};

	TEST_F(AtlasSamplerThreads, ReadersSampleWhileSamplersComeAndGo)
	{
		// This reference keeps the sampler alive until the joins are done; the threads hold just
		// the raw pointer taken from it.
		const PParticleSamplerCPU	shared = Inline();
		ASSERT_NE(shared, nullptr);
		const CParticleSamplerCPU_TextureAtlas	*atlas = static_cast<const CParticleSamplerCPU_TextureAtlas*>(shared.Get());
		CRectangleList	*list = m_Handler.m_Files["atlas/fire.qwat"].Get();

		constexpr u32	kReaders = 3;
		constexpr u32	kRounds = 300;
		std::atomic<u32>	wrong{ 0 };
		std::vector<std::thread>	readers;
		for (u32 t = 0; t < kReaders; ++t)
		{
			// t is captured by value because the loop changes it while earlier threads already
			// run; the rest is shared by reference.
			readers.emplace_back([&, t]
			{
				s32		indices[64];
				CFloat4	rects[64];
				CFloat2	uvs[64];
				CFloat2	out[64];
				for (u32 i = 0; i < 64; ++i)
				{
					// Gives -1 to 4, so a negative index and one past the last rectangle are
					// sampled too.
					indices[i] = s32((i + t) % 6) - 1;
					uvs[i] = CFloat2(0.5f, 0.5f);
				}
				for (u32 round = 0; round < kRounds; ++round)
				{
					atlas->SampleStatic_Entry(SParticleEvaluationBuffer(rects, 64, 16, BaseType_Float4), TStridedMemoryView<const s32>(indices, 64));
					atlas->TexelSubUVToGlobalUVStatic_Entry(SParticleEvaluationBuffer(out, 64, 8, BaseType_Float2), TStridedMemoryView<const s32>(indices, 64), TStridedMemoryView<const CFloat2>(uvs, 64));
					s32	count = -1;
					atlas->GetterAtlasRectCountStatic_Entry(SParticleEvaluationBuffer(&count, 1, 4, BaseType_Int));
					u32	bad = count == 4 ? 0u : 1u;
					for (u32 i = 0; i < 64; ++i)
					{
						// Expected rectangle: a negative index is negated and one past the end
						// takes the last, so -1 gives 1 and 4 gives 3.
						const u32	r = indices[i] < 0 ? u32(-indices[i]) : u32(indices[i]) < 3 ? u32(indices[i]) : 3u;
						bad += rects[i].z() == 0.25f * float(r) && rects[i].x() == 0.25f ? 0u : 1u;
						bad += out[i].x() == 0.125f + 0.25f * float(r) && out[i].y() == 0.5f ? 0u : 1u;
					}
					// Relaxed order is enough, since the joins come before the final load.
					wrong.fetch_add(bad, std::memory_order_relaxed);
				}
			});
		}
		// The only thread using the handler while the readers run.
		std::thread	churn([&]
		{
			for (u32 round = 0; round < kRounds; ++round)
			{
				PParticleSamplerCPU	a = Inline();
				PParticleSamplerCPU	b = Inline();
				if (a == nullptr || b == nullptr)
					wrong.fetch_add(1, std::memory_order_relaxed);
				// Releases a before b, which lives to the end of the round; scope exit alone would
				// release them the other way round.
				a = nullptr;
			}
		});
		for (std::thread &r : readers)
			r.join();
		churn.join();
		EXPECT_EQ(wrong.load(), 0u);
		// The churned samplers are gone by now, so the one listener left belongs to the shared
		// sampler.
		EXPECT_EQ(list->m_OnReloaded.Count(), 1u);
		EXPECT_EQ(m_Handler.Held(), 1);
	}
}
