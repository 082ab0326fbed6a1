// The event-stream sampler: "generate" for 1024 particles over 1000 inline
// events (ascending times: a binary search to each window; the same times
// flagged unordered: a scan from the first) against a std::lower_bound count
// of each window; "sampleFieldF3" of 1024 consecutive points of a half-float
// field against a scalar half-to-float loop.
#include "ps_bench_boot.h"
#include "ps_samplers_event_stream.h"
#include "kr_half_float.h"
#include "mt_array_half_float.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

using namespace Flarewisp;

namespace
{
	constexpr u32	kParticles = 1024;
	constexpr u32	kEvents = 1000;

	// Arg: 0 generate (ascending), 1 generate (scanned), 2 lower_bound reference.
	void	BM_Generate(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		std::vector<float>	times(kEvents);
		// Event i sits at i * 0.01 s, so the stream runs from 0 to 9.99 s, about the range the
		// window starts below are drawn from.
		for (u32 i = 0; i < kEvents; ++i)
			times[i] = float(i) * 0.01f;
		PParticleSamplerDescriptor_EventStream_Default	desc = Mem::New<CParticleSamplerDescriptor_EventStream_Default>();
		desc->SetTimes(times.data(), kEvents);
		// Set after SetTimes so that it has the last word. The times themselves stay sorted, so
		// args 0 and 1 find the same events and differ only in the search.
		if (state.range(0) == 1)
			desc->m_TimesAscending = false;
		PParticleSamplerCPU_EventStream	sampler = Mem::New<CParticleSamplerCPU_EventStream>(nullptr, nullptr, kInvalidIndex, 0u);
		sampler->m_SamplerDescriptor = desc;
		// Windows of 1/60 s spread over the stream.
		std::vector<float>	start(kParticles), endOffset(kParticles, 0.0f), windowEnd(kParticles);
		for (u32 i = 0; i < kParticles; ++i)
		{
			// The product wraps modulo 2^32 and scatters the starts over 0 to 9.999 s, so
			// neighbouring particles look at distant parts of the stream. Particle 1 gives
			// 2654435761 % 10000 = 5761, a start of 5.761 s.
			start[i] = float((i * 2654435761u) % 10000u) * 0.001f;
			// A window of about 0.0167 s over events 0.01 s apart holds one or two of them, or
			// none when the start lies past the last event.
			windowEnd[i] = start[i] + 1.0f / 60.0f;
		}
		std::vector<CInt2>	previous(kParticles, CInt2(0));
		std::vector<CInt3>	result(kParticles);
		CParticleEvaluationContext	eval;
		eval.m_TimeWindowEnd = TStridedMemoryView<const float>(windowEnd.data(), kParticles);
		const TStridedMemoryView<const float>	sv(start.data(), kParticles), ev(endOffset.data(), kParticles);
		for (auto _ : state)
		{
			if (state.range(0) == 2)
			{
				for (u32 i = 0; i < kParticles; ++i)
				{
					const float	e = endOffset[i] + windowEnd[i];
					const float	*begin = times.data(), *end = times.data() + kEvents;
					// Two lower bounds give the half-open window [start, e): an event exactly at
					// the start counts, one exactly at e does not. The second search can begin at
					// first because e is not before the start. For a start of 5.761 s, first is
					// event 577 and last is event 578, so the result is (577, 1, 0).
					const float	*first = std::lower_bound(begin, end, start[i]);
					const float	*last = std::lower_bound(first, end, e);
					// An empty window is marked by -1 as its first event, while its count still
					// carries over the previous one.
					result[i] = CInt3(first != last ? s32(first - times.data()) : -1, s32(last - first) + previous[i].y(), 0);
				}
			}
			else
			{
				sampler->Generate(&eval, TStridedMemoryView<CInt3>(result.data(), kParticles), TStridedMemoryView<const CInt2>(previous.data(), kParticles), sv, ev);
				// Inside the timed loop, so the release is part of what cases 0 and 1 cost.
				eval.ReleaseTempBuffers();
			}
			benchmark::DoNotOptimize(result.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kParticles);
	}
	BENCHMARK(BM_Generate)->Arg(0)->Arg(1)->Arg(2);

	// Arg: 0 the "sampleFieldF3" entry, 1 a scalar loop over HalfFloat::ToFloat.
	void	BM_SampleFieldF3Half(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		std::vector<u16>	halves(kParticles * 3);
		// Bit patterns 0x3000 to 0x3FFF are the half floats from 0.125 to just under 2, so the
		// input has no denormal, infinity or NaN that could change the cost of a conversion.
		for (u32 i = 0; i < halves.size(); ++i)
			halves[i] = u16(0x3000 + (i * 37) % 0x1000);
		CSimulationCache::SField	field;
		field.m_Name = CStringId("position");
		field.m_ChannelCount = 3;
		field.m_BaseType = BaseType_Float;
		field.m_Half = 1;
		CSimulationCache::SFrame	frame;
		frame.m_PointCount = kParticles;
		frame.m_RecordCount = kParticles;
		CSimulationCache	cache;
		// The cache takes plain pointers to the field, the frame and the half-float data. These
		// are locals of this function, declared before the cache, and have to stay alive and
		// unmoved while the sampler is in use.
		cache.m_Fields = &field;
		cache.m_FieldCount = 1;
		cache.m_Frames = &frame;
		cache.m_FrameCount = 1;
		cache.m_PointData = reinterpret_cast<const u8*>(halves.data());
		PParticleSamplerDescriptor_EventStream_DefaultExternal	desc = Mem::New<CParticleSamplerDescriptor_EventStream_DefaultExternal>();
		desc->BindSimulationCache(cache);
		PParticleSamplerCPU_EventStream	sampler = Mem::New<CParticleSamplerCPU_EventStream>(nullptr, nullptr, kInvalidIndex, 0u);
		sampler->m_SamplerDescriptor = desc;
		std::vector<u32>	elements(kParticles);
		for (u32 i = 0; i < kParticles; ++i)
			elements[i] = i;
		const float			time = 0.0f;
		std::vector<CFloat3>	out(kParticles);
		// A stride of 12 bytes is three packed floats, the layout of the CFloat3 vector behind it.
		const SParticleEvaluationBuffer	result(out.data(), kParticles, 12, BaseType_Float3);
		for (auto _ : state)
		{
			// Arg 2 converts all 3072 halves as one flat array and ignores the element list, which
			// gives a bound for a conversion without any lookup. The time view of arg 0 has stride
			// 0, so all particles read the same single time.
			if (state.range(0) == 2)
				HalfFloat::ToFloatArray(halves.data(), reinterpret_cast<float*>(out.data()), kParticles * 3);
			else if (state.range(0) == 0)
				sampler->SampleField(nullptr, result, 0, TStridedMemoryView<const u32>(elements.data(), kParticles), TStridedMemoryView<const float>(&time, kParticles, 0));
			else
			{
				for (u32 i = 0; i < kParticles; ++i)
				{
					// Goes through the element list as the sampler has to, although the list is
					// the identity here.
					const u16	*h = halves.data() + 3 * elements[i];
					out[i] = CFloat3(HalfFloat::ToFloat(h[0]), HalfFloat::ToFloat(h[1]), HalfFloat::ToFloat(h[2]));
				}
			}
			benchmark::DoNotOptimize(out.data());
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kParticles);
	}
	BENCHMARK(BM_SampleFieldF3Half)->Arg(0)->Arg(1)->Arg(2);
}
