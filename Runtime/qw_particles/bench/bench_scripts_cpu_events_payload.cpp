// Event payloads over 1024 events of 1024 particles: a float3 element built
// and listed in the call's payload table (inline record, linear mode), and
// read back in a spawned layer, each against the plain loop writing the same
// values.
#include "ps_scripts_cpu_events_payload.h"

#include "ps_descriptor.h"
#include "ps_mediums.h"
#include "ps_updater_cpu_eval_contexts.h"

#include "bench_kernel_boot.h"
#include "mt_vector.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace Flarewisp;
namespace CPUFn = Flarewisp::ParticleScript::CPU;

namespace
{
	constexpr u32	kLanes = 1024;

	struct SBenchLayer
	{
		SBenchLayer()
		{
			QwBench::BootKernel();
			m_Collection = Mem::New<CParticleMediumCollection>();
			m_Descriptor = Mem::New<CParticleDescriptor>();
			SParticleDeclaration	&d = m_Descriptor->m_Declaration;
			const u32	e = d.AddEvent(CStringId("qw_burst"));
			SParticleDeclaration::SEvent::SPayload	p;
			p.m_NameId = CStringId("qw_heat");
			p.m_Type = 33;
			d.m_Events[e].m_Payloads.PushBack(p);
			d.m_RootEvent.m_Payloads.PushBack(p);
			m_Medium = CParticleMedium::Create(m_Collection.Get(), m_Descriptor);
			m_Context.SetupEvCtx(nullptr, m_Medium.Get(), nullptr, TStridedMemoryView<const u32>(), nullptr, nullptr, TStridedMemoryView<const float>(),
								 TStridedMemoryView<const float>(), TStridedMemoryView<const float>(), SUpdateSimArgs(), false);
			m_A.resize(kLanes);
			m_B.resize(kLanes);
			m_Handles.resize(kLanes);
			for (u32 i = 0; i < kLanes; ++i)
			{
				m_A[i] = CFloat3(float(i), 1.0f, -float(i));
				m_B[i] = CFloat3(float(i) * 2.0f, 3.0f, 0.5f);
				m_Handles[i] = CPUFn::SEventHandle{ 0, 1, 0 };
				m_Fractions[i] = float(i % 17) / 16.0f;
			}
		}

		// The trigger's record of one event per particle, bound again after
		// the context released its buffers.
		void	BindRecord()
		{
			m_Context.ReleaseTempBuffers();
			TMemoryView<u8>	b;
			const u32	size = CPUFn::CEventRecord::InlineSize(kLanes);
			m_Context.AcquireTempBuffer(CStringId(CPUFn::kEventCacheKey), size, b, 0);
			const CPUFn::CEventRecord	record(b.Data());
			record.Header() = CPUFn::SEventRecordHeader{ kLanes, 0, kLanes, 0 };
			for (u32 k = 0; k < kLanes; ++k)
			{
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
			w.BindRecord();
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
		const SEventPayloadView::SElement	element = { CStringId("qw_heat"), 33, 0 };
		const SEventPayloadView::SStream	stream = { reinterpret_cast<const u8*>(w.m_A.data()), 12 };
		SEventPayloadView	spawn;
		spawn.m_Elements = TMemoryView<const SEventPayloadView::SElement>(&element, 1);
		spawn.m_Streams = TMemoryView<const SEventPayloadView::SStream>(&stream, 1);
		spawn.m_ElementCount = kLanes;
		w.m_Context.m_EventPayloadView = &spawn;
		std::vector<CFloat3>	out(kLanes);
		for (auto _ : state)
		{
			CPUFn::_FnExtractPayloadElement<33>(TStridedMemoryView<u8>(reinterpret_cast<u8*>(out.data()), kLanes, 12), 0, &w.m_Context);
			benchmark::DoNotOptimize(out.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kLanes);
	}
	BENCHMARK(BM_PayloadReadFloat3);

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
}

BENCHMARK_MAIN();
