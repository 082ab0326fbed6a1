// Sampler resources: the build of an inline event stream of 10k events with
// 8 payloads against a plain copy of the same values; the track binding of a
// 1000-track clip against a plain loop over the same links; a 64³ float4 grid
// rebuild against calloc of the same bytes.
#include "ps_bench_boot.h"
#include "ps_test_support.h"
#include "ps_samplers_animtrack.h"
#include "ps_samplers_event_stream.h"
#include "ps_samplers_grid.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Pairs three sampler resource builds with the least work that could produce similar data: a
	// memcpy, a pointer walk and a calloc. Set-up stays outside the timed loops, in SEventStream
	// for the events and in MakeClip() for the animation, so the loops repeat just the build or
	// its baseline. The constants size both sides of a pair, and changing one keeps the two
	// comparable. The benchmarks that create engine objects call Boot() first, while the memcpy
	// and calloc baselines need no libraries.
	constexpr u32	kEvents = 10000;
	constexpr u32	kPayloads = 8;
	constexpr u32	kTracks = 1000;
	constexpr u32	kGridSide = 64;

	typedef CResourceDescriptor_EventStream_Payload	P;

	struct SEventStream
	{
		// Fills the stream and builds it once. Each early return leaves m_Ok false, which the
		// benchmark tests before it uses m_Desc.
		SEventStream() : m_File("bench/events.qwfx")
		{
			m_Desc = m_File.New<CResourceDescriptor_EventStream>();
			if (m_Desc == nullptr)
				return;
			HBO::TFieldArray<float>	times;
			if (!times.Resize(kEvents))
				return;
			// Times rise in steps of 0.01, from 0 to 99.99, so the events are already in order.
			for (u32 i = 0; i < kEvents; ++i)
				times[i] = float(i) * 0.01f;
			// The times go in before the payloads. The writes to m_ValuesF4 below do no resizing
			// of their own, so they count on each payload already having an entry for every event.
			m_Desc->SetField(CResourceDescriptor_EventStream::FindFieldIndex(CStringView("Times")), &times);
			for (u32 p = 0; p < kPayloads; ++p)
			{
				const CString	name(("p" + std::to_string(p)).c_str());
				const u32	index = m_Desc->FindOrAddPayload(name, P::Type_Float4);
				if (index == kInvalidIndex)
					return;
				CResourceDescriptor_EventStream_Payload	*payload = m_Desc->m_Payload[index].Get();
				// The payload number shifts the values, so the payloads differ: event 5 holds 5 in
				// p0 and 7 in p2.
				for (u32 i = 0; i < kEvents; ++i)
					payload->m_ValuesF4[i] = CFloat4(float(i + p));
			}
			m_Ok = m_Desc->Build();
		}
		QwParticlesTest::CScratchFile		m_File;
		PResourceDescriptor_EventStream		m_Desc;
		bool								m_Ok = false;
	};

	void	BM_EventStreamBuildInline(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		SEventStream	stream;
		if (!stream.m_Ok)
		{
			state.SkipWithError("stream set-up failed");
			return;
		}
		for (auto _ : state)
		{
			stream.m_Desc->Build();
			benchmark::DoNotOptimize(stream.m_Desc->m_SamplerDescriptor.Get());
		}
	}
	BENCHMARK(BM_EventStreamBuildInline)->Unit(benchmark::kMicrosecond);

	// The same values copied: the times and every payload's entries.
	void	BM_EventStreamMemcpyOfTheValues(benchmark::State &state)
	{
		// Four bytes per time and 16 per float4 entry: 40000 + 8 * 160000 = 1320000 bytes.
		std::vector<u8>	source(kEvents * 4 + kPayloads * kEvents * 16, 1);
		std::vector<u8>	target(source.size());
		for (auto _ : state)
		{
			memcpy(target.data(), source.data(), source.size());
			benchmark::DoNotOptimize(target.data());
			// Makes the compiler treat the copied bytes as read, so that it can't drop the memcpy.
			benchmark::ClobberMemory();
		}
	}
	BENCHMARK(BM_EventStreamMemcpyOfTheValues)->Unit(benchmark::kMicrosecond);

	PAnimationClip	MakeClip()
	{
		PAnimationClip	clip = Mem::New<CAnimationClip>();
		for (u32 t = 0; t < kTracks; ++t)
		{
			PAnimationTrack	track = Mem::New<CAnimationTrack>();
			// Three channels on each of 1000 tracks make 3000 links for both animation benchmarks
			// to visit.
			for (const char *semantic : { "Translation", "Rotation", "Scale" })
			{
				PSamplerCurve	curve = Mem::New<CSamplerCurve>();
				curve->m_BindingSemantic = semantic;
				curve->m_TimeRange = CFloat2(0.0f, float(t));
				track->m_Channels.PushBack(HBO::TClassLink<CSamplerCurve>(curve.Get()));
			}
			track->m_TrackLength = 1.0f;
			clip->m_EntityStreams.PushBack(HBO::TClassLink<CAnimationTrack>(track.Get()));
		}
		return clip;
	}

	void	BM_AnimTrackSetupFromAnimation(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		const PAnimationClip	clip = MakeClip();
		const PParticleSamplerDescriptor_AnimTrack_Default	sd = Mem::New<CParticleSamplerDescriptor_AnimTrack_Default>();
		for (auto _ : state)
		{
			// The same descriptor is set up again on each pass, so from the second one on the
			// binding replaces an earlier result instead of filling a new object.
			sd->SetupFromAnimation(clip.Get());
			benchmark::DoNotOptimize(sd->m_Tracks.Data());
		}
	}
	BENCHMARK(BM_AnimTrackSetupFromAnimation)->Unit(benchmark::kMicrosecond);

	// The same links walked, one semantic test per channel, the pointers summed.
	void	BM_AnimTrackPlainLoopOverTheLinks(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		const PAnimationClip	clip = MakeClip();
		for (auto _ : state)
		{
			uintptr_t	sum = 0;
			for (const HBO::TClassLink<CAnimationTrack> &track : clip->m_EntityStreams)
			{
				for (const HBO::TClassLink<CSamplerCurve> &channel : track->m_Channels)
				{
					// MakeClip() gives every channel a semantic, so the test always passes here;
					// it stands for the check that a binding has to make.
					if (channel->m_BindingSemantic.Length() != 0)
						sum += uintptr_t(channel.Get());
				}
			}
			benchmark::DoNotOptimize(sum);
		}
	}
	BENCHMARK(BM_AnimTrackPlainLoopOverTheLinks)->Unit(benchmark::kMicrosecond);

	void	BM_GridRebuild64CubeFloat4(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		QwParticlesTest::CScratchFile	file("bench/grid.qwfx");
		const PResourceDescriptor_Grid	desc = file.New<CResourceDescriptor_Grid>();
		if (desc == nullptr)
		{
			state.SkipWithError("grid set-up failed");
			return;
		}
		const u32		order = 3;
		const u32		type = 12;
		// The grid is three-dimensional, so the fourth size stays 1 and the cell count is 64 * 64
		// * 64 = 262144.
		const CUint4	dims(kGridSide, kGridSide, kGridSide, 1);
		desc->SetField(CResourceDescriptor_Grid::FindFieldIndex(CStringView("Dimensions4")), &dims);
		desc->SetField(CResourceDescriptor_Grid::FindFieldIndex(CStringView("Type")), &type);
		desc->SetField(CResourceDescriptor_Grid::FindFieldIndex(CStringView("Order")), &order);
		for (auto _ : state)
		{
			desc->Build();
			benchmark::DoNotOptimize(static_cast<CParticleSamplerDescriptor_Grid_Default*>(desc->m_SamplerDescriptor.Get())->m_Data);
		}
		// At 16 bytes a cell this is 4194304 bytes per pass, the same amount as the calloc below.
		state.SetBytesProcessed(state.iterations() * i64(kGridSide) * kGridSide * kGridSide * 16);
	}
	BENCHMARK(BM_GridRebuild64CubeFloat4)->Unit(benchmark::kMicrosecond);

	void	BM_GridCallocOfTheSameBytes(benchmark::State &state)
	{
		const size_t	bytes = size_t(kGridSide) * kGridSide * kGridSide * 16;
		for (auto _ : state)
		{
			// The block is never written or read, and calloc may hand out pages the system has
			// already zeroed, so this can cost far less than clearing 4 MiB.
			void	*p = calloc(1, bytes);
			benchmark::DoNotOptimize(p);
			free(p);
		}
		state.SetBytesProcessed(state.iterations() * i64(bytes));
	}
	BENCHMARK(BM_GridCallocOfTheSameBytes)->Unit(benchmark::kMicrosecond);
}
