// Scene and view functions called from several kernel threads at once over
// one collection and one host scene, each thread with its own evaluation
// context: every thread gets the single-threaded results.
#include "ps_scripts_cpu_scene.h"
#include "ps_scripts_cpu_view.h"

#include "ps_mediums.h"
#include "ps_updater_cpu_eval_contexts.h"
#include "scene_fakes.h"

#include "kr_mem.h"
#include "kr_threads.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace Flarewisp;
namespace CPUFn = Flarewisp::ParticleScript::CPU;

namespace
{
	constexpr u32	kLanes = 300;

	struct SShared
	{
		SceneFakes::CPlaneSphereScene	m_Scene;
		PParticleMediumCollection		m_Collection;
		std::vector<float>				m_Origins, m_Directions, m_Lengths;
		std::vector<s32>				m_Mask;
	};

	// What one thread computes.
	struct SResults
	{
		// Every buffer gets its full length at construction, so Compute writes straight through
		// the pointers and never resizes, and a repeated call overwrites the same storage.
		std::vector<CUint4>		m_Hits = std::vector<CUint4>(kLanes);
		std::vector<s32>		m_Rank = std::vector<s32>(kLanes);
		std::vector<float>		m_Projected = std::vector<float>(3 * kLanes);
		std::vector<float>		m_Orientation = std::vector<float>(4 * kLanes);

		bool	operator==(const SResults &o) const
		{
			// Exact comparison with no tolerance: a single differing bit pattern that changes a
			// value, or a NaN in either float buffer, makes the results unequal.
			return m_Hits == o.m_Hits && m_Rank == o.m_Rank && m_Projected == o.m_Projected && m_Orientation == o.m_Orientation;
		}
	};

	// Reads the shared inputs and writes only to the caller's `eval` and `out`, so calls may
	// overlap as long as no two of them are given the same pair.
	void	Compute(const SShared &s, CParticleEvaluationContext &eval, SResults &out)
	{
		CParticleContextScene	ctx;
		ctx.m_EvalContext = &eval;
		ctx.m_MediumCollection = s.m_Collection.Get();
		ctx.m_Scene = const_cast<SceneFakes::CPlaneSphereScene*>(&s.m_Scene);
		const CPUFn::TFloatStream	o(s.m_Origins.data(), kLanes, 12), d(s.m_Directions.data(), kLanes, 12), l(s.m_Lengths.data(), kLanes, 4);
		// The view's element is one s32, but its stride of 16 bytes steps over a whole CUint4 for
		// each lane.
		CPUFn::_FnParticleSceneIntersectExt(TStridedMemoryView<s32>(reinterpret_cast<s32*>(&out.m_Hits[0].x()), kLanes, 16), o, d, l,
											CPUFn::TIntStream(s.m_Mask.data(), kLanes, 4), 1, &ctx);
		CPUFn::_FnViewClosestRank(TStridedMemoryView<s32>(out.m_Rank.data(), kLanes, 4), o, 3, &ctx);
		const s32	index = 2;
		// Stride 0 makes all 300 lanes read the one local index, so every point is projected by
		// view 2.
		CPUFn::_FnViewProject(TStridedMemoryView<float>(out.m_Projected.data(), kLanes, 12), o, CPUFn::TIntStream(&index, kLanes, 0), &ctx);
		CPUFn::_FnParticleSceneOrientationFUNorm(TStridedMemoryView<float>(out.m_Orientation.data(), kLanes, 16), d, o);
	}

	class CCallThread : public CThread
	{
	public:
		explicit CCallThread(const SShared *shared) : m_Shared(shared) {}
		SResults	m_Results;

	protected:
		void	Run() override
		{
			// Ten rounds make it likelier that the threads overlap. Each round overwrites the
			// last, so the comparison sees only the tenth.
			for (u32 k = 0; k < 10; ++k)
				Compute(*m_Shared, m_Context, m_Results);
		}

	private:
		const SShared				*m_Shared;
		CParticleEvaluationContext	m_Context;
	};
}

TEST(CPUSceneViewThreads, ConcurrentCallsGiveTheSingleThreadedResults)
{
	SShared	s;
	// Set before any thread starts, because all of them call into this one scene object.
	s.m_Scene.m_Record = false;
	s.m_Collection = Mem::New<CParticleMediumCollection>();
	std::vector<SCollectionView>	views(20);
	for (u32 v = 0; v < views.size(); ++v)
	{
		views[v].m_InvViewMatrix[3] = CFloat4(float(v) - 10.0f, std::sin(float(v)), 1.0f, 1.0f);
		views[v].m_ViewProj[3] = CFloat4(float(v), 0.0f, 0.0f, 1.0f);
	}
	for (const SCollectionView &view : views)
		*s.m_Collection->View(s.m_Collection->AddView()) = view;
	for (u32 i = 0; i < kLanes; ++i)
	{
		const float	a = float(i) * 0.21f;
		s.m_Origins.insert(s.m_Origins.end(), { std::cos(a), std::sin(a), 1.0f + float(i % 6) });
		s.m_Directions.insert(s.m_Directions.end(), { 0.1f * std::sin(a), 0.2f, (i % 2) != 0 ? 1.0f : -1.0f });
		s.m_Lengths.push_back(20.0f);
		// A zero mask on lanes 0, 9, 18 and so on mixes both mask values within the stream.
		s.m_Mask.push_back(i % 9 == 0 ? 0 : -1);
	}
	CParticleEvaluationContext	eval;
	SResults	reference;
	// The reference is finished before the first thread starts, from the very inputs the threads
	// will read.
	Compute(s, eval, reference);

	constexpr u32	kThreads = 4;
	TRefPtr<CCallThread>	threads[kThreads];
	for (u32 t = 0; t < kThreads; ++t)
	{
		threads[t] = Mem::New<CCallThread>(&s);
		ASSERT_NE(threads[t], nullptr);
		threads[t]->Start();
	}
	for (u32 t = 0; t < kThreads; ++t)
	{
		// The wait must come before the read: until the thread has ended, Run may still be writing
		// m_Results.
		threads[t]->WaitForExit();
		EXPECT_TRUE(threads[t]->m_Results == reference) << t;
	}
}
