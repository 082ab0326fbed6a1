// Event payloads over 1024 events of 1024 particles: a float3 element built
// and listed in the call's payload table (inline record, linear mode), read
// back in a spawned layer, and the whole event node (trigger + one float3
// payload + kick, its tasks run as they are submitted), each against the
// plain loop writing the same values.
#include "ps_scripts_cpu_events_payload.h"

#include "ps_bench_boot.h"
#include "ps_descriptor.h"
#include "ps_mediums.h"
#include "ps_particle_scene.h"
#include "ps_updater_cpu_eval_contexts.h"
#include "ps_updater_cpu_kick_event.h"

#include "kr_thread_pool.h"
#include "mt_vector.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace Flarewisp;
namespace CPUFn = Flarewisp::ParticleScript::CPU;

namespace
{
	constexpr u32	kLanes = 1024;

	// The inputs shared by the payload benchmarks: a layer with one declared payload, two values
	// per particle to interpolate between, and a fraction and handle for each event. SKickLayer
	// adds what a kick needs.
	struct SBenchLayer
	{
		SBenchLayer()
		{
			// Comes first because the allocations below go through the engine's memory functions.
			QwBench::BootKernel();
			m_Collection = Mem::New<CParticleMediumCollection>();
			m_Descriptor = Mem::New<CParticleDescriptor>();
			SParticleDeclaration	&d = m_Descriptor->m_Declaration;
			const u32	e = d.AddEvent(CStringId("qw_burst"));
			SParticleDeclaration::SEvent::SPayload	p;
			p.m_NameId = CStringId("qw_heat");
			// The same number is used for the element and for the template argument in
			// BM_PayloadReadFloat3; the three have to change together.
			p.m_Type = 33;
			d.m_Events[e].m_Payloads.PushBack(p);
			// The payload is declared on the named event and on the root event alike, and both
			// before the medium is created from the descriptor.
			d.m_RootEvent.m_Payloads.PushBack(p);
			m_Medium = CParticleMedium::Create(m_Collection.Get(), m_Descriptor);
			// No thread, job or page is given, since the benchmarks that use this setup directly
			// never kick. SKickLayer::Setup() replaces it with a full one.
			m_Context.SetupEvCtx(nullptr, m_Medium.Get(), nullptr, TStridedMemoryView<const u32>(), nullptr, nullptr, TStridedMemoryView<const float>(),
								 TStridedMemoryView<const float>(), TStridedMemoryView<const float>(), SUpdateSimArgs(), false);
			m_A.resize(kLanes);
			m_B.resize(kLanes);
			m_Handles.resize(kLanes);
			for (u32 i = 0; i < kLanes; ++i)
			{
				// The two ends differ in every component, so no part of the interpolation is
				// trivial. Lane 8 has (8, 1, -8) and (16, 3, 0.5) with a fraction of 8/16, which
				// gives (12, 2, -3.75).
				m_A[i] = CFloat3(float(i), 1.0f, -float(i));
				m_B[i] = CFloat3(float(i) * 2.0f, 3.0f, 0.5f);
				// One event for each particle, the same handle the plain loop further down writes
				// for a triggered lane.
				m_Handles[i] = CPUFn::SEventHandle{ 0, 1, 0 };
				m_Fractions[i] = float(i % 17) / 16.0f;
			}
		}

		// The trigger's record of one event per particle, bound again after
		// the context released its buffers.
		void	BindRecord()
		{
			// The release comes before the acquire so that each iteration starts from a fresh
			// record and the buffers of the previous pass do not pile up.
			m_Context.ReleaseTempBuffers();
			TMemoryView<u8>	b;
			const u32	size = CPUFn::CEventRecord::InlineSize(kLanes);
			m_Context.AcquireTempBuffer(CStringId(CPUFn::kEventCacheKey), size, b, 0);
			const CPUFn::CEventRecord	record(b.Data());
			record.Header() = CPUFn::SEventRecordHeader{ kLanes, 0, kLanes, 0 };
			for (u32 k = 0; k < kLanes; ++k)
			{
				// Record k belongs to particle k, as when every particle triggers, so events and
				// particles share one index here.
				record.ParticleIndices()[k] = k;
				record.Fractions()[k] = m_Fractions[k];
			}
		}

		TRefPtr<CParticleMediumCollection>	m_Collection;
		TRefPtr<CParticleDescriptor>		m_Descriptor;
		PParticleMedium						m_Medium;
		CParticleEvaluationContext			m_Context;
		std::vector<CFloat3>				m_A, m_B;
		std::vector<CPUFn::SEventHandle>	m_Handles;
		float								m_Fractions[kLanes];
	};

	void	BM_PayloadAttachFloat3(benchmark::State &state)
	{
		SBenchLayer	w;
		const TStridedMemoryView<const CPUFn::SEventHandle>	handles(w.m_Handles.data(), kLanes);
		for (auto _ : state)
		{
			// Inside the timed loop on purpose: the plain loop binds the record too, so the
			// difference between the two is the payload work alone.
			w.BindRecord();
			// One handle for the whole call, not one per lane. The build writes element and the
			// init writes baked; the append then reads both and writes baked again, so the three
			// calls must stay in this order.
			s32	element = 0, baked = 0;
			CPUFn::_FnBuildPayloadElement<CFloat3, CPUFn::PayloadKind_Float>(TStridedMemoryView<s32>(&element, 1), handles,
																			 TStridedMemoryView<const CFloat3>(w.m_A.data(), kLanes),
																			 TStridedMemoryView<const CFloat3>(w.m_B.data(), kLanes), 1, &w.m_Context);
			CPUFn::_FnInitPayload(TStridedMemoryView<s32>(&baked, 1), 0, 0, handles, &w.m_Context);
			CPUFn::_FnAppendPayloadEventMember(TStridedMemoryView<s32>(&baked, 1), 0, TStridedMemoryView<const s32>(&baked, 1), 0,
												TStridedMemoryView<const s32>(&element, 1), &w.m_Context);
			benchmark::DoNotOptimize(baked);
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_PayloadAttachFloat3);

	// The same record bound, then the values interpolated into an array.
	void	BM_PlainLoopAttachFloat3(benchmark::State &state)
	{
		SBenchLayer	w;
		std::vector<CFloat3>	out(kLanes);
		for (auto _ : state)
		{
			w.BindRecord();
			for (u32 k = 0; k < kLanes; ++k)
			{
				// Interpolates by the fraction of the event: 0 gives m_A, 1 gives m_B.
				const float	u = w.m_Fractions[k];
				for (u32 c = 0; c < 3; ++c)
					out[k][c] = w.m_A[k][c] + (w.m_B[k][c] - w.m_A[k][c]) * u;
			}
			benchmark::DoNotOptimize(out.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_PlainLoopAttachFloat3);

	void	BM_PayloadReadFloat3(benchmark::State &state)
	{
		SBenchLayer	w;
		// Name and type repeat the payload declared in SBenchLayer, and the stream below lays m_A
		// out as that element's values, 12 bytes apart.
		const SEventPayloadView::SElement	element = { CStringId("qw_heat"), 33, 0 };
		const SEventPayloadView::SStream	stream = { reinterpret_cast<const u8*>(w.m_A.data()), 12 };
		SEventPayloadView	spawn;
		spawn.m_Elements = TMemoryView<const SEventPayloadView::SElement>(&element, 1);
		spawn.m_Streams = TMemoryView<const SEventPayloadView::SStream>(&stream, 1);
		spawn.m_ElementCount = kLanes;
		// The context is given a bare pointer, and the view points to the local element and
		// stream, so all three must stay in place while the loop runs.
		w.m_Context.m_EventPayloadView = &spawn;
		std::vector<CFloat3>	out(kLanes);
		for (auto _ : state)
		{
			// The output is passed as bytes, so the stride of 12 has to be given by hand; it is
			// the size of one CFloat3.
			CPUFn::_FnExtractPayloadElement<33>(TStridedMemoryView<u8>(reinterpret_cast<u8*>(out.data()), kLanes, 12), 0, &w.m_Context);
			benchmark::DoNotOptimize(out.data());
			// Makes the compiler treat memory as read and changed here, so the stores of each pass
			// have to be carried out.
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_PayloadReadFloat3);

	// The floor for the read: a straight copy of the array that the payload stream points to.
	void	BM_PlainLoopReadFloat3(benchmark::State &state)
	{
		SBenchLayer	w;
		std::vector<CFloat3>	out(kLanes);
		for (auto _ : state)
		{
			for (u32 i = 0; i < kLanes; ++i)
				out[i] = w.m_A[i];
			benchmark::DoNotOptimize(out.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_PlainLoopReadFloat3);

	//------------------------------------------------------------------------
	// trigger + payload + kick

	class CInlinePool : public Threads::CAbstractPool
	{
	public:
		// The kick's tasks finish before the submission returns, so their cost is counted.
		// m_Context must already be set.
		void	SubmitTask(CAsynchronousJob *job) override { job->Launch(*m_Context); }
		Threads::SThreadContext	*m_Context = nullptr;
	};

	class CBenchJob : public CAsynchronousJob
	{
	protected:
		void	_VirtualLaunch(Threads::SThreadContext &) override {}
	};

	class CBenchScene : public IParticleScene
	{
	};

	// The emitting page (SelfID, EffectID, "_DRandCtx") of a layer whose event
	// carries one float3 payload, evaluated by a worker whose pool runs the
	// kick tasks at once.
	struct SKickLayer : SBenchLayer
	{
		// The base constructor has already booted the kernel and made the collection and medium;
		// this adds the scene, page and worker.
		SKickLayer()
		{
			m_Collection->SetScene(&m_Scene);
			// Streams are addressed by position: Setup() reads stream 1 as the 4-byte EffectID, so
			// the order of these two arrays matters.
			const u32		sizes[3] = { 8, 4, 4 };
			const CStringId	names[3] = { CStringId("SelfID"), CStringId("EffectID"), CStringId("_DRandCtx") };
			m_Page = Mem::New<CParticlePage>(TMemoryView<const u32>(sizes, 3), kLanes, TMemoryView<const CStringId>(names, 3));
			// The page is told it holds 1024 particles before the view over all of them is made.
			m_Page->_SetCount(kLanes);
			m_View = CParticlePageView(m_Page.Get(), 0, kLanes);
			m_Pool = Mem::New<CInlinePool>();
			m_Thread = std::make_unique<Threads::SThreadContext>(m_Pool.Get(), 0u);
			// The context was built from the pool, so the pool can be pointed back at it only now.
			m_Pool->m_Context = m_Thread.get();
			m_Job = Mem::New<CBenchJob>();
		}
		void	Setup()
		{
			m_Context.Reset();		// ends the previous evaluation, as the updater's callers do
			// Start, end and the third float are single values with a stride of 0, read by every
			// lane. Unlike the base's setup, this passes the worker, the job and the page view
			// that the kick works with.
			m_Context.SetupEvCtx(m_Thread.get(), m_Medium.Get(), m_Job.Get(), TStridedMemoryView<const u32>(reinterpret_cast<const u32*>(m_Page->StreamData(1)), kLanes),
								 &m_View, nullptr, TStridedMemoryView<const float>(&m_Start, 1, 0), TStridedMemoryView<const float>(&m_End, 1, 0),
								 TStridedMemoryView<const float>(&m_One, 1, 0), SUpdateSimArgs(), true);
		}

		CBenchScene					m_Scene;
		PParticlePage				m_Page;
		CParticlePageView			m_View;
		TRefPtr<CInlinePool>		m_Pool;
		std::unique_ptr<Threads::SThreadContext>	m_Thread;
		TRefPtr<CBenchJob>			m_Job;
		float						m_Start = 1.0f, m_End = 0.0f, m_One = 1.0f;
	};

	void	BM_TriggerPayloadKickInline(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		SKickLayer	w;
		const std::vector<s32>	condition(kLanes, -1);
		// Two views of the same handles: the trigger writes through this one and the payload calls
		// read through the const one. They are made once, so m_Handles must not be resized during
		// the loop.
		const TStridedMemoryView<CPUFn::SEventHandle>	written(w.m_Handles.data(), kLanes);
		const TStridedMemoryView<const CPUFn::SEventHandle>	handles(w.m_Handles.data(), kLanes);
		for (auto _ : state)
		{
			w.Setup();
			// Takes the place of BindRecord(): the record the payload calls work on now comes from
			// the trigger itself.
			CPUFn::_FnTriggerEvent(written, TStridedMemoryView<const s32>(condition.data(), kLanes), TStridedMemoryView<const float>(w.m_Fractions, kLanes), &w.m_Context);
			s32	element = 0, baked = 0;
			CPUFn::_FnBuildPayloadElement<CFloat3, CPUFn::PayloadKind_Float>(TStridedMemoryView<s32>(&element, 1), handles,
																			 TStridedMemoryView<const CFloat3>(w.m_A.data(), kLanes),
																			 TStridedMemoryView<const CFloat3>(w.m_B.data(), kLanes), 1, &w.m_Context);
			CPUFn::_FnInitPayload(TStridedMemoryView<s32>(&baked, 1), 0, 0, handles, &w.m_Context);
			CPUFn::_FnAppendPayloadEventMember(TStridedMemoryView<s32>(&baked, 1), 0, TStridedMemoryView<const s32>(&baked, 1), 0,
												TStridedMemoryView<const s32>(&element, 1), &w.m_Context);
			// Runs last, because it takes the handle the append has just written; no header is
			// written by hand here.
			CPUFn::_FnKickEventMember(CGuid(0), TStridedMemoryView<const s32>(&baked, 1), nullptr, &w.m_Context);
			benchmark::DoNotOptimize(w.m_Handles.data());
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_TriggerPayloadKickInline);

	// The same records, payload values and per-chunk copies (times, ids,
	// random numbers, payload values) by hand.
	void	BM_PlainTriggerPayloadKickRecords(benchmark::State &state)
	{
		// The plain base is enough, as this loop needs only the input values and no page or
		// worker.
		SBenchLayer	w;
		std::vector<u32>	idx(kLanes), rnd(kLanes), states(kLanes, 1), effect(kLanes, 3), effectCopy(kLanes);
		std::vector<float>	u(kLanes), t(kLanes), tCopy(kLanes);
		std::vector<u64>	self(kLanes), selfCopy(kLanes);
		std::vector<CFloat3>	values(kLanes), valuesCopy(kLanes);
		std::vector<CPUFn::SEventHandle>	h(kLanes);
		for (auto _ : state)
		{
			for (u32 i = 0; i < kLanes; ++i)
			{
				// No condition is tested, since the benchmark it is compared with triggers every
				// lane.
				h[i] = CPUFn::SEventHandle{ 0, 1, 0 };
				const float	f = w.m_Fractions[i] < 0.0f ? 0.0f : (w.m_Fractions[i] > 1.0f ? 1.0f : w.m_Fractions[i]);
				idx[i] = i;
				u[i] = f;
				t[i] = 1.0f - f;
			}
			for (u32 k = 0; k < kLanes; ++k)
			{
				// The lookup goes through idx although it maps k to k, which keeps the cost of
				// reaching a particle from its record in the loop.
				const u32	i = idx[k];
				for (u32 c = 0; c < 3; ++c)
					values[k][c] = w.m_A[i][c] + (w.m_B[i][c] - w.m_A[i][c]) * u[k];
			}
			for (u32 k = 0; k < kLanes; ++k)
			{
				const u32	p = idx[k];
				// One step of the particle's own 32-bit generator, which wraps on overflow. The
				// state is kept between iterations, so each pass yields new numbers.
				states[p] = states[p] * 855957u + 13737667u;
				rnd[k] = states[p] + 111u;
				selfCopy[k] = self[p];
				effectCopy[k] = effect[p];
				tCopy[k] = t[k];
			}
			// The per-chunk copy of the payload. The cast to void* tells the compiler that a raw
			// copy into a class type is meant.
			memcpy(static_cast<void*>(valuesCopy.data()), values.data(), kLanes * sizeof(CFloat3));
			benchmark::DoNotOptimize(rnd.data());
			benchmark::DoNotOptimize(selfCopy.data());
			benchmark::DoNotOptimize(tCopy.data());
			benchmark::DoNotOptimize(effectCopy.data());
			benchmark::DoNotOptimize(valuesCopy.data());
			benchmark::DoNotOptimize(h.data());
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_PlainTriggerPayloadKickRecords);
}

BENCHMARK_MAIN();
