// The graph texture generator's cost per dispatch.
//
// Dispatches: one face of a 2048 x 2048 graph texture (16 dispatches of 512 x
// 512 texels, the face cleared to its background first) on a generation begun
// outside the timing, against the same 16 bare Update / UpdateFence pairs on
// a medium collection running the same compiled effect: their difference is
// the clear and what a dispatch adds (eight attribute writes and the time
// arguments). Generate: the whole road, compile included.
#include "bench_baker_start.h"
#include "graph_generator_effects.h"

#include "RivudIrede_AssetGeneratorTexture_Graph.h"

#include "ps_effect_instance.h"
#include "ps_mediums.h"

#include "hbo_context.h"
#include "hbo_file.h"
#include "im_surface.h"
#include "kr_file_controller.h"
#include "kr_resources.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

using namespace Flarewisp;
using namespace QwBakerTest;

namespace
{
	const char	kGenerator[] = "Textures/Graph.qwtx";

	// A pack holding the generator file, loaded in its own context.
	struct SGeneratorPack
	{
		std::string			m_Root;
		CFileSystem_LibC	m_FileSystem;
		CResourceManager	m_Resources{ &m_FileSystem };
		HBO::CContext		m_Context{ &m_Resources };
		PBaseObjectFile		m_File;
		CAssetGeneratorTexture_Graph	*m_Generator = nullptr;

		SGeneratorPack()
		{
			char	root[] = "/tmp/qw_bench_graph_XXXXXX";
			m_Root = mkdtemp(root) != nullptr ? root : "/tmp/qw_bench_graph";
			std::filesystem::create_directories(m_Root + "/pack");
			m_FileSystem.MountPack(CString((m_Root + "/pack").c_str()), CString(), false);
			const CAttributeList	attributes = { { "TileBaseCoord", T::DataType_Int3 }, { "FrameID", T::DataType_Int } };
			if (!WriteGraphGenerator<CAssetGeneratorTexture_Graph>(SSourcePack{ &m_Resources, m_Root + "/pack" }, kGenerator, attributes))
				return;
			m_File = m_Context.LoadFileFromPath(CString(kGenerator), true);
			m_Generator = FindGenerator<CAssetGeneratorTexture_Graph>(m_File);
			if (m_Generator == nullptr)
				return;
			m_Generator->m_Dimensions = CUint3(2048, 2048, 1);
			m_Generator->m_Format = CImage::Format_Fp32RGBA;
		}
		~SGeneratorPack()
		{
			m_Generator = nullptr;
			m_File = nullptr;
			m_Context.UnloadAllFiles();
			m_FileSystem.UnmountAllPacks();
			std::error_code	ec;
			std::filesystem::remove_all(m_Root, ec);
		}
	};

	// Runs `body` with the generator of a fresh pack once the libraries have
	// started; with `begin`, between the begin and the end of its generation.
	// Skipped, with the reason, when any of that fails.
	template <class FBody>
	void	RunOnPack(benchmark::State &state, bool begin, FBody body)
	{
		if (!QwBakerBench::Start())
		{
			state.SkipWithError("libraries did not start");
			return;
		}
		SGeneratorPack	pack;
		CMessageStream	messages;
		if (pack.m_Generator == nullptr || (begin && !pack.m_Generator->BeginGeneration(messages, nullptr)))
		{
			state.SkipWithError("no generator");
			return;
		}
		body(*pack.m_Generator, messages);
		if (begin)
			pack.m_Generator->EndGeneration(messages);
	}

	void	BM_GraphTextureDispatches(benchmark::State &state)
	{
		RunOnPack(state, true, [&state](CAssetGeneratorTexture_Graph &generator, CMessageStream &messages)
		{
			const CUint3	size = generator.GetDimensions();
			CImageSurface	surface(size, CRefCountedMemoryBuffer::Alloc(CImage::ComputeSurfaceSize(CImage::Format_Fp32RGBA, size), 16), CImage::Format_Fp32RGBA);
			for (auto _ : state)
				generator.GenerateTexels(surface, 0, 0, nullptr, messages);
			state.counters["dispatches"] = double(generator.Context()->DispatchCount());
		});
	}

	void	BM_GraphTextureBareUpdates(benchmark::State &state)
	{
		RunOnPack(state, true, [&state](CAssetGeneratorTexture_Graph &generator, CMessageStream &)
		{
			// The generation's own collection and instance, driven without dispatches.
			CParticleMediumCollection	&collection = *generator.Context()->MediumCollection();
			const u32	dispatches = generator.Context()->DispatchCount();
			for (auto _ : state)
			{
				for (u32 i = 0; i < dispatches; ++i)
				{
					collection.Update(GraphGenerators::TimeArgs(1e-6f, 0.0f));
					collection.UpdateFence(CEvent::Infinite);
				}
			}
		});
	}

	void	BM_GraphTextureGenerate(benchmark::State &state)
	{
		RunOnPack(state, false, [&state](CAssetGeneratorTexture_Graph &generator, CMessageStream &)
		{
			for (auto _ : state)
			{
				CMessageStream	messages;
				benchmark::DoNotOptimize(generator.Generate(messages, nullptr));
			}
		});
	}
}

BENCHMARK(BM_GraphTextureDispatches)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphTextureBareUpdates)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GraphTextureGenerate)->Unit(benchmark::kMillisecond);
