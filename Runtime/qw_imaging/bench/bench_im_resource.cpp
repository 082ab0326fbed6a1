// A cached image load and its unload through the resource handler, against a
// std::unordered_map under a std::mutex doing the same bookkeeping.
#include <benchmark/benchmark.h>

#include "im_bench_boot.h"
#include "im_resource.h"
#include "im_imaging.h"
#include "im_test_codec.h"

#include "kr_kernel.h"
#include "kr_file_controller.h"

#include <mutex>
#include <string>
#include <unordered_map>

using namespace Flarewisp;
using namespace QwImagingTest;

namespace
{
	// Everything both benchmarks need to hit the cache: a temporary directory mounted as a pack, a
	// manager, a handler, a codec and one loaded image.
	struct SWorld
	{
		CTempDir			m_Dir;
		CFileSystem_LibC	*m_Fs = nullptr;
		CResourceManager	*m_Manager = nullptr;
		CResourceHandlerImage	*m_Handler = nullptr;
		CTestCodec			*m_Codec = nullptr;
		CImage				*m_Image = nullptr;

		SWorld()
		{
			// An early return leaves m_Image null, and that null is what both benchmarks test
			// before they use any other member.
			if (!QwImagingBench::Boot())
				return;
			m_Fs = new CFileSystem_LibC;
			m_Fs->MountPack(CString(m_Dir.Path().c_str()), CString(), true);
			m_Manager = new CResourceManager(m_Fs);
			m_Handler = new CResourceHandlerImage(m_Fs);
			m_Handler->Setup();
			m_Codec = new CTestCodec;
			// The codec must be registered and the file written before the load below, which needs
			// both.
			CPluginsInternals::AddPlugin(m_Codec, true, CString(), nullptr);
			// A 2 x 2 BGRA8 image, hence 16 bytes of pixels; the file is tiny because only the
			// cached path is measured.
			WriteBytes(m_Dir / "cached.tst", CTestCodec::Encode(CImage::Format_BGRA8, 2, 2, 1, std::vector<u8>(16, 1)));
			CMessageStream	messages;
			// Keeps one load for the whole run, so the entry stays cached.
			m_Image = static_cast<CImage*>(m_Handler->Load(m_Manager, TResourceRouter<CImage>::ResourceTypeID(), CString("cached.tst"), false, SResourceLoadControl(), messages));
		}
	};

	SWorld	&World()
	{
		// A function-local static, so the first benchmark to ask builds the world and the other
		// shares it.
		static SWorld	*world = new SWorld;		// lives until the process ends
		return *world;
	}
}

static void	BM_CachedLoadHandler(benchmark::State &state)
{
	SWorld	&w = World();
	if (w.m_Image == nullptr)
	{
		state.SkipWithError("no world");
		return;
	}
	// Resolved once before the loop, so turning a name into a path is not part of the timing.
	const SFilePackPath	path = CResourceHandlerImage::ResolvePath(w.m_Fs, CString("cached.tst"), false);
	const u32	typeId = TResourceRouter<CImage>::ResourceTypeID();
	for (auto _ : state)
	{
		CMessageStream	messages;
		CImage	*image = w.m_Handler->LoadFile(w.m_Fs, path, SResourceLoadControl(), messages);
		benchmark::DoNotOptimize(image);
		// Balances the LoadFile above, so the use count does not grow from pass to pass. The
		// world's own load keeps it from reaching zero, which would turn the next pass into a real
		// load.
		w.m_Handler->Unload(w.m_Manager, typeId, image);
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CachedLoadHandler);

static void	BM_CachedLoadUnorderedMap(benchmark::State &state)
{
	SWorld	&w = World();
	struct SEntry { PImage m_Image; u32 m_Count; };
	std::unordered_map<std::string, SEntry>	map;
	std::mutex	lock;
	map.reserve(256);
	const SFilePackPath	path = CResourceHandlerImage::ResolvePath(w.m_Fs, CString("cached.tst"), false);
	const std::string	key = path.FullPath().Str();
	// The count starts at 1 for the world's own load, so each pass goes from 1 to 2 and back to 1.
	map[key] = SEntry{ PImage(w.m_Image), 1 };
	for (auto _ : state)
	{
		CImage	*image = nullptr;
		{
			std::lock_guard<std::mutex>	guard(lock);
			// The same key work as the handler: the full path built per call.
			auto	it = map.find(std::string(path.FullPath().Str()));
			// The iterator is not compared with end() because the key was inserted before the loop
			// and nothing erases it.
			++it->second.m_Count;
			image = it->second.m_Image.Get();
		}
		benchmark::DoNotOptimize(image);
		{
			std::lock_guard<std::mutex>	guard(lock);
			// An unload is given only the image, not its path, so the entry is searched by
			// pointer. With one entry the search ends at once. The lock is taken a second time
			// because load and unload are separate calls in the handler.
			for (auto &entry : map)
				if (entry.second.m_Image.Get() == image)
				{
					--entry.second.m_Count;
					break;
				}
		}
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CachedLoadUnorderedMap);
