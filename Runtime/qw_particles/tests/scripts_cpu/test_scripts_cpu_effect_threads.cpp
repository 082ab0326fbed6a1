// The effect functions called from eight threads at once through one
// evaluator, each thread with its own context, over one collection's
// instance data.
#include "cpu_evaluator_fixture.h"

#include "ps_scripts_cpu_debug_effect.h"

#include "kr_threads.h"

using namespace QwEvaluatorTest;

namespace
{
	// Evaluates one range of the shared page over and over. The evaluator, the page and the
	// instance data are shared, while the context and the random state belong to the thread. The
	// world and the evaluator are borrowed and must outlive it.
	class CEffectThread : public CThread
	{
	public:
		CEffectThread(const CParticleEvaluator_CPU *evaluator, SWorld *world, u32 first, u32 count, float end)
		:	m_Evaluator(evaluator), m_World(world), m_First(first), m_Count(count), m_End(end) {}

	protected:
		void	Run() override
		{
			SUpdateSimArgs	args;
			args.m_TimeArgs.m_Dt = 0.5f;
			const float	one = 1.0f;
			// One value at stride 0 serves the whole range. The same view is passed as start and
			// end of the window.
			const TStridedMemoryView<const float>	end(&m_End, 1, 0), scales(&one, 1, 0);
			const CParticlePageView	view(m_World->m_Page.Get(), m_First, m_Count);
			for (u32 k = 0; k < 20; ++k)
			{
				// The IDs are offset by m_First to match the page view, so lane 0 is the range's
				// first particle in both.
				m_Context.SetupEvCtx(nullptr, m_World->m_Medium.Get(), nullptr, TStridedMemoryView<const u32>(m_World->Words(Stream_EffectID) + m_First, m_Count),
									 &view, nullptr, end, end, scales, args, true);
				m_Evaluator->Eval(m_Context, m_Random);
				// Ends this evaluation before the next round sets the context up again.
				m_Context.Reset();
			}
		}

	private:
		const CParticleEvaluator_CPU	*m_Evaluator;
		SWorld							*m_World;
		u32								m_First, m_Count;
		float							m_End;
		CParticleEvaluationContext		m_Context;
		CParticleRandomContext			m_Random;
	};
}

TEST_F(CPUEvaluator, EffectFunctionsFromEightThreads)
{
	// Already there when an earlier case registered them.
	ParticleScript::CPU::RegisterDebugFunctions();
	ParticleScript::CPU::RegisterEffectFunctions();
	SWorld	w;
	CEffectInstanceData	&data = w.m_Collection->EffectData();
	data.LockWrite();
	ASSERT_TRUE(data._ResizeToDefaultRows(CEffectInstanceData::kInstancesPerPage));
	data.UnlockWrite();
	// The records take addresses into this array, which therefore has to last until the threads
	// have finished.
	CFloat4x4	transforms[3];
	// Each row gets its own height, age and spawn order, so all three outputs tell which row a
	// particle read.
	for (u32 r = 0; r < 3; ++r)
	{
		transforms[r] = CFloat4x4::Identity();
		transforms[r][3] = CFloat4(0.0f, float(r), 0.0f, 1.0f);
		SEffectInstanceTransforms	record;
		record.m_Transforms = &transforms[r];
		data.SetTransforms(r, record);
		data.ReadGeneration().m_Ages[r] = float(r + 1);
		data.ReadGeneration().m_SpawnOrder[r] = 500 + r;
	}
	for (u32 i = 0; i < kPageCapacity; ++i)
		w.Words(Stream_EffectID)[i] = i % 3;
	PParticleEvaluator_CPU	e = CreateBound(w, "outI = effect.uniqueId(); outA = effect.age(); outB = effect.position().y;");
	ASSERT_NE(e, nullptr);
	// The ranges do not overlap, so no two threads write the same particle. The capacity has to
	// divide by eight for the final loop to find every particle evaluated.
	constexpr u32	kThreads = 8, kRange = kPageCapacity / kThreads;
	TRefPtr<CEffectThread>	threads[kThreads];
	for (u32 t = 0; t < kThreads; ++t)
	{
		// Thread 7 has end 0.875, so row 0 with age 1 gives 0.125. Multiples of 0.125 are exact in
		// binary, which allows the exact comparison below.
		threads[t] = Mem::New<CEffectThread>(e.Get(), &w, t * kRange, kRange, 0.125f * float(t));
		ASSERT_NE(threads[t], nullptr);
		threads[t]->Start();
	}
	// All threads must be done before the streams are read and before the locals they point to go
	// away.
	for (u32 t = 0; t < kThreads; ++t)
		threads[t]->WaitForExit();
	for (u32 i = 0; i < kPageCapacity; ++i)
	{
		const u32	r = i % 3;
		const float	age = float(r + 1) - 0.125f * float(i / kRange);
		ASSERT_EQ(w.Words(Stream_OutI)[i], 500 + r) << i;
		ASSERT_EQ(w.Floats(Stream_OutA)[i], age > 0.0f ? age : 0.0f) << i;
		ASSERT_EQ(w.Floats(Stream_OutB)[i], float(r)) << i;
	}
}
