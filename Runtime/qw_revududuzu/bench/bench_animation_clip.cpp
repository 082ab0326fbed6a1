// Animation clips: loading a clip of one track with 1000 Float3 channels (16
// keys each) from memory, text and binary, when linking converts the track
// from a user frame, against the same file with the track already in the
// global frame, where the read is the plain object-file read.
#include "bench_kernel_boot.h"
#include "ge_animation_track.h"
#include "ge_revududuzu.h"
#include "eu_engine_utils.h"

#include "hbo_context.h"
#include "hbo_file.h"
#include "hbo_module.h"
#include "hbo_serializer.h"
#include "kr_message_stream.h"
#include "kr_stream.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

using namespace Flarewisp;

namespace
{
	constexpr u32	kChannels = 1000;
	constexpr u32	kKeys = 16;
	typedef std::vector<u8>	Bytes;

	bool	Boot()
	{
		static bool	s_Booted = []
		{
			const bool	ok = QwBench::BootKernel() && BaseObject::Startup(CQWBaseObject::Config()) &&
							 EngineUtils::Startup(CQWEngineUtilsBase::Config()) && CQWRevududuzu::Startup(CQWRevududuzuBase::Config());
			std::atexit([] { CQWRevududuzu::Shutdown(); EngineUtils::Shutdown(); BaseObject::Shutdown(); });
			return ok && CAnimationClip::m_Handler != nullptr;
		}();
		return s_Booted;
	}

	Bytes	MakeClip(bool converted, bool binary)
	{
		const PBaseObjectFile	file = HBO::DefaultContext()->FindOrCreateFile(CString("bench/make.qwan"));
		const PAnimationClip	clip = HBO::CContext::NewObject<CAnimationClip>(file.Get());
		const PAnimationTrack	track = HBO::CContext::NewObject<CAnimationTrack>(file.Get());
		const char	*semantics[] = { "Position", "Rotation", "Scale" };
		for (u32 c = 0; c < kChannels; ++c)
		{
			const PSamplerCurve	curve = HBO::CContext::NewObject<CSamplerCurve>(file.Get());
			curve->m_BindingSemantic = CString(semantics[c % 3]);
			curve->m_Dimension = 3;
			curve->m_Times.Resize(kKeys);
			curve->m_FloatValues.Resize(3 * kKeys);
			for (u32 k = 0; k < kKeys; ++k)
				curve->m_Times[k] = float(k);
			for (u32 i = 0; i < 3 * kKeys; ++i)
				curve->m_FloatValues[i] = float((i * 37 + c) % 400) - 200.0f;
			track->m_Channels.PushBack(HBO::TClassLink<CSamplerCurve>(curve.Get()));
		}
		// Written as members: the track was linked (and found in the global
		// frame) when it was made.
		if (converted)
		{
			track->m_CoordinateFrame = 4;
			track->m_CoordinateFrameAxisX = Axis_Right;
			track->m_CoordinateFrameAxisY = Axis_Forward;
			track->m_CoordinateFrameAxisZ = Axis_Up;
		}
		clip->m_EntityStreams.PushBack(HBO::TClassLink<CAnimationTrack>(track.Get()));
		file->SetLoadedFromBinary(binary);
		CDynamicMemoryStream	out;
		CMessageStream			messages;
		HBO::CSerializerQWBO	serializer;
		serializer.WriteFile(out, file.Get(), messages, false);
		file->Unload();
		return Bytes(out.Data(), out.Data() + out.Tell());
	}

	void	BM_LoadClip(benchmark::State &state)
	{
		if (!Boot())
		{
			state.SkipWithError("boot failed");
			return;
		}
		const bool	converted = state.range(0) != 0, binary = state.range(1) != 0;
		const Bytes	bytes = MakeClip(converted, binary);
		for (auto _ : state)
		{
			CMessageStream		messages;
			CConstMemoryStream	stream(bytes.data(), u32(bytes.size()));
			PBaseObjectFile		file = HBO::DefaultContext()->LoadFile(stream, CString("bench/clip.qwan"), true, &messages);
			if (file == nullptr)
			{
				state.SkipWithError("load failed");
				return;
			}
			file->Unload();
		}
		state.SetLabel(std::string(converted ? "converted" : "plain") + (binary ? " binary" : " text"));
		state.SetBytesProcessed(state.iterations() * i64(bytes.size()));
	}
	BENCHMARK(BM_LoadClip)->ArgsProduct({ { 0, 1 }, { 0, 1 } })->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
