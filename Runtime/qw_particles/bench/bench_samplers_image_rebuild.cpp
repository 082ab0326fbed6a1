// The image resource descriptor's rebuild (reload from the handler's cache,
// sRGB relabel and linearising conversion, bilinear sampler set-up, with or
// without the run-time density build) of 2k and 4k BGRA8 images; in the same
// binary, the conversion alone on a copy of the same surface.
#include "ps_bench_boot.h"
#include "ps_samplers_image.h"

#include "hbo_context.h"
#include "hbo_file.h"
#include "im_imaging.h"
#include "im_surface.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <string>

using namespace Flarewisp;

namespace
{
	// Serves the images made below by path.
	class CBenchImages : public IResourceHandler
	{
	public:
		// Times an image descriptor's rebuild on noise images held in memory, and the sRGB
		// conversion alone on the same texels. World() makes the images once and registers the
		// handler that finds them by path, then creates the context and file for the descriptors.
		// The rebuild benchmark reaches an image through its path and the manager, while the
		// conversion benchmark takes it straight from the handler's map. Both build the path from
		// the side length, so the names must agree with those World() stores.
		CRefCountedObject	*Load(CResourceManager *, u32, const CString &path, bool, const SResourceLoadControl &, CMessageStream &) override
		{
			auto	it = m_Images.find(path.Str());
			return it != m_Images.end() ? it->second.Get() : nullptr;
		}
		// Nothing is released here, because the map keeps its own reference to each image.
		void	Unload(CResourceManager *, u32, CRefCountedObject *) override {}
		std::map<std::string, PImage>	m_Images;
	};

	struct SWorld
	{
		CResourceManager		m_Manager{ nullptr };
		CBenchImages			m_Images;
		HBO::CContext			*m_Context = nullptr;
		PBaseObjectFile			m_File;
	};

	PImage	MakeImage(u32 side)
	{
		PImage	image = Mem::New<CImage>();
		image->m_Format = CImage::Format_BGRA8;
		PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(side * side * 4, 16);
		u32		state = 0x9E3779B9u;
		for (u32 i = 0; i < side * side * 4; ++i)
		{
			state = state * 1664525u + 1013904223u;
			// The top byte is taken because the low bits of a generator that wraps at a power of
			// two repeat after short periods.
			buffer->Data()[i] = u8(state >> 24);
		}
		image->m_Frames.Resize(1);
		image->m_Frames[0].m_Maps.PushBack(CImageMap(CUint3(side, side, 1), buffer));
		return image;
	}

	SWorld	*World()
	{
		static SWorld	*s_World = []() -> SWorld*
		{
			if (!QwParticlesBench::Boot() || !CQWImaging::Startup(CQWImagingBase::Config()))
				return nullptr;
			SWorld	*w = new SWorld();
			// A benchmark argument needs its image here: side 2048 is looked up as
			// "bench/2048.tst".
			w->m_Images.m_Images["bench/2048.tst"] = MakeImage(2048);
			w->m_Images.m_Images["bench/4096.tst"] = MakeImage(4096);
			if (!w->m_Manager.Mapper().RegisterHandler<CImage>(&w->m_Images))
				return nullptr;
			w->m_Context = new HBO::CContext(&w->m_Manager);
			w->m_File = w->m_Context->FindOrCreateFile(CString("bench/image_rebuild.qwfx"));
			// Runs before the libraries' own stop, registered earlier.
			std::atexit([]
			{
				SWorld	*world = s_World;
				if (world->m_File != nullptr)
					world->m_File->Unload();
				// The order matters: the file goes before the context that made it, the context
				// before the manager it was given, and imaging stops last, once the world's images
				// are gone.
				world->m_File = nullptr;
				delete world->m_Context;
				delete world;
				CQWImaging::Shutdown();
			});
			return w->m_File != nullptr ? w : nullptr;
		}();
		return s_World;
	}

	void	BM_ImageRebuild(benchmark::State &state)
	{
		SWorld	*w = World();
		if (w == nullptr)
		{
			state.SkipWithError("start-up failed");
			return;
		}
		const u32	side = u32(state.range(0));
		TRefPtr<CResourceDescriptor_Image>	desc = HBO::CContext::NewObject<CResourceDescriptor_Image>(w->m_File.Get());
		desc->m_SampleRawValues = false;
		desc->m_SourceGamma = CResourceDescriptor_Image::SourceGamma_sRGB;
		desc->m_TextureResource = CString::Format("bench/%u.tst", side);
		desc->m_UsesTexelSampling = true;
		desc->m_UsesDensitySampling = state.range(1) != 0;
		for (auto _ : state)
			benchmark::DoNotOptimize(desc->_RebuildSamplingData(true));
		// The cast comes first so that the product is 64-bit; one 4096 image is already 67108864
		// bytes, and 64 passes would overflow 32 bits.
		state.SetBytesProcessed(i64(state.iterations()) * side * side * 4);
		// The file outlives this run, so the descriptor is taken out of it or each run would leave
		// one behind.
		desc->RemoveFromFile();
	}
	BENCHMARK(BM_ImageRebuild)->ArgNames({ "side", "density" })->Args({ 2048, 0 })->Args({ 2048, 1 })->Args({ 4096, 0 })->Args({ 4096, 1 })->Unit(benchmark::kMillisecond);

	void	BM_ConvertAlone(benchmark::State &state)
	{
		SWorld	*w = World();
		if (w == nullptr)
		{
			state.SkipWithError("start-up failed");
			return;
		}
		const u32	side = u32(state.range(0));
		const CImage	&image = *w->m_Images.m_Images[std::string(CString::Format("bench/%u.tst", side).Str())];
		for (auto _ : state)
		{
			// A new surface on each pass makes every conversion start from texels labelled sRGB.
			// Its construction is part of the measured time.
			CImageSurface	surface(image.m_Frames[0].m_Maps[0], CImage::Format_BGRA8_sRGB);
			benchmark::DoNotOptimize(surface.Convert(CImage::Format_BGRA8));
		}
		state.SetBytesProcessed(i64(state.iterations()) * side * side * 4);
	}
	BENCHMARK(BM_ConvertAlone)->ArgNames({ "side" })->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond);
}
