// Events per second: trigger + kick of 1024 particles (inline records), and
// generate with 100 events per particle + kick (deferred records), each
// against a plain loop writing the same records and chunk copies. The kick
// tasks run as they are submitted, as a worker would take them.
#include "ps_bench_boot.h"
#include "ps_descriptor.h"
#include "ps_mediums.h"
#include "ps_particle_scene.h"
#include "ps_scripts_cpu_events.h"
#include "ps_updater_cpu_eval_contexts.h"
#include "ps_updater_cpu_kick_event.h"

#include "kr_thread_pool.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace Flarewisp;
namespace CPUFn = Flarewisp::ParticleScript::CPU;

namespace
{
	constexpr u32	kLanes = 1024;
	constexpr u32	kPerParticle = 100;

	// Runs each submitted job at once on the submitting thread, so the kick's work falls inside
	// the timed loop. m_Context is dereferenced with no test for null and must be set before the
	// first submission.
	class CInlinePool : public Threads::CAbstractPool
	{
	public:
		void	SubmitTask(CAsynchronousJob *job) override { job->Launch(*m_Context); }
		Threads::SThreadContext	*m_Context = nullptr;
	};

	// Launching it does nothing; it only gives SetupEvCtx a job to be passed.
	class CBenchJob : public CAsynchronousJob
	{
	protected:
		void	_VirtualLaunch(Threads::SThreadContext &) override {}
	};

	class CBenchScene : public IParticleScene
	{
	};

	struct SWorld
	{
		SWorld()
		{
			m_Collection = Mem::New<CParticleMediumCollection>();
			m_Collection->SetScene(&m_Scene);
			TRefPtr<CParticleDescriptor>	descriptor = Mem::New<CParticleDescriptor>();
			// The event is declared before the medium is built from the descriptor. Its fields
			// keep their defaults.
			descriptor->m_Declaration.m_Events.PushBack(SParticleDeclaration::SEvent());
			m_Medium = Mem::New<CParticleMedium>(m_Collection.Get(), descriptor);
			// Sizes and names pair up by index: stream 0 is the 8-byte SelfID, stream 1 the 4-byte
			// EffectID. The loop below and Setup() address them by those numbers, so a new order
			// must be carried over to both.
			const u32		sizes[3] = { 8, 4, 4 };
			const CStringId	names[3] = { CStringId("SelfID"), CStringId("EffectID"), CStringId("_DRandCtx") };
			m_Page = Mem::New<CParticlePage>(TMemoryView<const u32>(sizes, 3), kLanes, TMemoryView<const CStringId>(names, 3));
			for (u32 i = 0; i < kLanes; ++i)
				reinterpret_cast<u64*>(m_Page->StreamData(0))[i] = i;
			m_Pool = Mem::New<CInlinePool>();
			// The thread context needs the pool to exist, and the pool needs the context to launch
			// jobs, so the pool's pointer is filled in last. The pool does not own it.
			m_Thread = std::make_unique<Threads::SThreadContext>(m_Pool.Get(), 0u);
			m_Pool->m_Context = m_Thread.get();
			m_Job = Mem::New<CBenchJob>();
			m_View = CParticlePageView(m_Page.Get(), 0, kLanes);
			m_Handles.resize(kLanes);
		}
		~SWorld()
		{
			// Drops this reference to the job while m_Context still exists; left to member
			// destruction, the context would go first.
			m_Job = nullptr;
		}

		// Called inside the timed loop, so its cost is part of the measured result.
		void	Setup()
		{
			m_Context.Reset();		// ends the previous evaluation, as the updater's callers do
			// The three float views have a count of 1 and a stride of 0, so every lane reads the
			// same value. Start 1 and end 0 are the figures the plain loops use as constants.
			m_Context.SetupEvCtx(m_Thread.get(), m_Medium.Get(), m_Job.Get(), TStridedMemoryView<const u32>(reinterpret_cast<const u32*>(m_Page->StreamData(1)), kLanes),
								 &m_View, nullptr, TStridedMemoryView<const float>(&m_Start, 1, 0), TStridedMemoryView<const float>(&m_End, 1, 0),
								 TStridedMemoryView<const float>(&m_One, 1, 0), SUpdateSimArgs(), true);
		}

		// Writes the baked header by hand, in place of the payload calls that would yield a handle
		// to one, then kicks with handle 0. The literal 16 is used for both the buffer and the
		// copy and has to match the header's size.
		void	Kick(u32 records)
		{
			TMemoryView<u8>	view;
			m_Context.AcquireTempBuffer(CStringId(CPUFn::kEventBakedCacheKey), 16, view, 0);
			const CPUFn::SEventBakedHeader	header = { 0, records, 0, 0 };
			memcpy(view.Data(), &header, 16);
			const s32	handle = 0;
			CPUFn::_FnKickEventMember(CGuid(0), TStridedMemoryView<const s32>(&handle, 1, 0), nullptr, &m_Context);
		}

		CBenchScene					m_Scene;
		PParticleMediumCollection	m_Collection;
		PParticleMedium				m_Medium;
		PParticlePage				m_Page;
		TRefPtr<CInlinePool>		m_Pool;
		std::unique_ptr<Threads::SThreadContext>	m_Thread;
		TRefPtr<CBenchJob>			m_Job;
		CParticleEvaluationContext	m_Context;
		CParticlePageView			m_View;
		std::vector<CPUFn::SEventHandle>	m_Handles;
		float						m_Start = 1.0f, m_End = 0.0f, m_One = 1.0f;
	};

	void	BM_TriggerKickInline(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		SWorld	w;
		// A nonzero condition triggers, so all 1024 lanes write a record, which is why Kick() is
		// given kLanes.
		const std::vector<s32>		cond(kLanes, -1);
		std::vector<float>			frac(kLanes);
		for (u32 i = 0; i < kLanes; ++i)
			frac[i] = float(i % 7) / 7.0f;
		for (auto _ : state)
		{
			w.Setup();
			CPUFn::_FnTriggerEvent(TStridedMemoryView<CPUFn::SEventHandle>(w.m_Handles.data(), kLanes), TStridedMemoryView<const s32>(cond.data(), kLanes),
								   TStridedMemoryView<const float>(frac.data(), kLanes), &w.m_Context);
			w.Kick(kLanes);
			benchmark::DoNotOptimize(w.m_Handles.data());
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_TriggerKickInline);

	// The same records and per-chunk copies (times, ids, random numbers) by hand.
	void	BM_PlainInlineRecords(benchmark::State &state)
	{
		const std::vector<s32>	cond(kLanes, -1);
		std::vector<float>		frac(kLanes);
		for (u32 i = 0; i < kLanes; ++i)
			frac[i] = float(i % 7) / 7.0f;
		std::vector<u32>	idx(kLanes), rnd(kLanes), states(kLanes, 1), effect(kLanes, 3), effectCopy(kLanes);
		std::vector<float>	u(kLanes), t(kLanes), tCopy(kLanes);
		std::vector<u64>	self(kLanes), selfCopy(kLanes);
		std::vector<CPUFn::SEventHandle>	h(kLanes);
		for (auto _ : state)
		{
			u32	n = 0;
			for (u32 i = 0; i < kLanes; ++i)
			{
				// A handle is written for each lane, also for one that does not trigger (count 0),
				// while the records below are packed through n.
				h[i] = CPUFn::SEventHandle{ 0, cond[i] != 0 ? 1 : 0, 0 };
				if (cond[i] == 0)
					continue;
				float	f = frac[i] < 0.0f ? 0.0f : (frac[i] > 1.0f ? 1.0f : frac[i]);
				idx[n] = i;
				u[n] = f;
				// The time runs from start 1 to end 0: a fraction of 0.25 gives 1 - 0.25 = 0.75.
				t[n] = 1.0f + (0.0f - 1.0f) * f;
				++n;
			}
			for (u32 k = 0; k < n; ++k)
			{
				const u32	p = idx[k];
				// The random state belongs to the particle, so it is indexed by p and carries over
				// to the next iteration, while the outputs are indexed by record k. From state 1
				// the next is 855957 + 13737667 = 14593624, and the number stored is 14593735.
				// Arithmetic wraps at 32 bits.
				states[p] = states[p] * 855957u + 13737667u;
				rnd[k] = states[p] + 111u;
				selfCopy[k] = self[p];
				effectCopy[k] = effect[p];
				tCopy[k] = t[k];
			}
			benchmark::DoNotOptimize(rnd.data());
			benchmark::DoNotOptimize(selfCopy.data());
			benchmark::DoNotOptimize(tCopy.data());
			benchmark::DoNotOptimize(effectCopy.data());
			benchmark::DoNotOptimize(h.data());
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_PlainInlineRecords);

	void	BM_GenerateKickDeferred(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		SWorld	w;
		// Const, so every iteration generates from the same starting states.
		const std::vector<CPUFn::SEventGeneratorState>	gen(kLanes);
		const std::vector<float>	amount(kLanes, float(kPerParticle));
		const float	spacing = 1.0f, a = 0.0f, b = 1.0f;
		for (auto _ : state)
		{
			w.Setup();
			CPUFn::_FnGenerateEvent(TStridedMemoryView<CPUFn::SEventHandle>(w.m_Handles.data(), kLanes),
									TStridedMemoryView<const CPUFn::SEventGeneratorState>(gen.data(), kLanes),
									TStridedMemoryView<const float>(amount.data(), kLanes), TStridedMemoryView<const float>(&spacing, 1, 0),
									TStridedMemoryView<const float>(&a, 1, 0), TStridedMemoryView<const float>(&b, 1, 0), &w.m_Context);
			w.Kick(kLanes);
			benchmark::DoNotOptimize(w.m_Handles.data());
		}
		// Counts events, not particles: 1024 * 100 = 102400 per iteration.
		state.SetItemsProcessed(state.iterations() * kLanes * kPerParticle);
	}
	BENCHMARK(BM_GenerateKickDeferred);

	// The deferred record's per-particle arrays and the random-state jumps by hand.
	void	BM_PlainDeferredRecords(benchmark::State &state)
	{
		std::vector<float>	carry(kLanes), amount(kLanes), spacing(kLanes), ta(kLanes), tb(kLanes);
		std::vector<u32>	counts(kLanes), states(kLanes, 1);
		const std::vector<float>	in(kLanes, float(kPerParticle));
		for (auto _ : state)
		{
			for (u32 i = 0; i < kLanes; ++i)
			{
				// With an amount of 100 and a spacing of 1 the count is exactly 100 and nothing is
				// left over, so the carry can be a constant 0. Other figures would need the
				// remainder stored.
				const float	v = in[i] / 1.0f;
				counts[i] = u32(v);
				carry[i] = 0.0f;
				amount[i] = in[i];
				spacing[i] = 1.0f;
				ta[i] = 1.0f;
				tb[i] = 0.0f;
			}
			for (u32 i = 0; i < kLanes; ++i)
			{
				// Jump ahead by counts[i] steps (repeated squaring).
				u32	M = 1, K = 0, ca = 855957u, cb = 13737667u;
				// M and K hold the steps folded in so far as x -> M * x + K, while ca and cb hold
				// one jump of 1, 2, 4... steps. A count of 100 is 64 + 32 + 4, so seven passes do
				// it, three of which update M and K. A count of 0 leaves the state unchanged.
				for (u32 bits = counts[i]; bits != 0; bits >>= 1)
				{
					if (bits & 1u)
					{
						K = K * ca + cb;
						M = M * ca;
					}
					// Applying x -> a * x + b twice gives a * a * x + b * (a + 1), so cb must be
					// updated while ca still holds the old multiplier.
					cb = cb * (ca + 1u);
					ca = ca * ca;
				}
				states[i] = M * states[i] + K;
			}
			benchmark::DoNotOptimize(states.data());
			benchmark::DoNotOptimize(carry.data());
			benchmark::DoNotOptimize(ta.data());
		}
		state.SetItemsProcessed(state.iterations() * kLanes * kPerParticle);
	}
	BENCHMARK(BM_PlainDeferredRecords);
}
