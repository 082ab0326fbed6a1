// One evaluator shared by eight kernel threads, each with its own context.
#include "cpu_evaluator_fixture.h"

#include "kr_threads.h"

using namespace QwEvaluatorTest;

namespace
{
	class CEvalThread : public CThread
	{
	public:
		CEvalThread(const CParticleEvaluator_CPU *evaluator, SWorld *world, u32 first, u32 count, float end)
		:	m_Evaluator(evaluator), m_World(world), m_First(first), m_Count(count), m_End(end) {}

	protected:
		void	Run() override
		{
			SUpdateSimArgs	args;
			args.m_TimeArgs.m_TotalTime = 100.0f;
			// Stride 0 makes all m_Count particles read the same m_End, so one float stands in for
			// a whole time stream.
			const TStridedMemoryView<const float>	time(&m_End, 1, 0);
			const CParticlePageView	view(m_World->m_Page.Get(), m_First, m_Count);
			for (u32 k = 0; k < 20; ++k)
			{
				// The effect IDs are offset by m_First by hand to line up with the page view,
				// which starts at that particle.
				m_Context.SetupEvCtx(nullptr, m_World->m_Medium.Get(), nullptr, TStridedMemoryView<const u32>(m_World->Words(Stream_EffectID) + m_First, m_Count),
									 &view, nullptr, time, time, time, args, true);
				m_Evaluator->Eval(m_Context, m_Random);
				// Each of the 20 passes rewrites the same outputs, so the context is reset before
				// it is set up again.
				m_Context.Reset();
			}
		}

	private:
		const CParticleEvaluator_CPU	*m_Evaluator;
		SWorld							*m_World;
		u32								m_First, m_Count;
		float							m_End;
		// Per-thread scratch state; only the const evaluator and the world are shared.
		CParticleEvaluationContext		m_Context;
		CParticleRandomContext			m_Random;
	};
}

// Eight threads, each with its own context, evaluate disjoint ranges of one
// page with one evaluator.
TEST_F(CPUEvaluator, EightThreadsShareOneEvaluator)
{
	SWorld	w;
	PParticleEvaluator_CPU	e = CreateBound(w, "outA = inA * 2 + scene.time;");
	ASSERT_NE(e, nullptr);
	for (u32 i = 0; i < kPageCapacity; ++i)
		w.Floats(Stream_InA)[i] = float(i);
	// kPageCapacity must be a multiple of 8, or the tail checked below would belong to no thread.
	constexpr u32	kThreads = 8, kRange = kPageCapacity / kThreads;
	TRefPtr<CEvalThread>	threads[kThreads];
	for (u32 t = 0; t < kThreads; ++t)
	{
		threads[t] = Mem::New<CEvalThread>(e.Get(), &w, t * kRange, kRange, float(t));
		ASSERT_NE(threads[t], nullptr);
		threads[t]->Start();
	}
	// The threads hold raw pointers to w and e, so all must exit before the outputs are read.
	for (u32 t = 0; t < kThreads; ++t)
		threads[t]->WaitForExit();
	// i / kRange recovers the thread index: in thread 3's range scene.time is 100 - 3 = 97.
	for (u32 i = 0; i < kPageCapacity; ++i)
		ASSERT_EQ(w.Floats(Stream_OutA)[i], 2.0f * float(i) + 100.0f - float(i / kRange)) << i;
}
