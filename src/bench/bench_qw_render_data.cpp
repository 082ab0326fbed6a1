// What the renderer bridge pays per frame: the simulation data upload through
// a storage buffer (resize, map, write, unmap into the stand-in's device)
// beside writing the same bytes into a plain array and copying them once, and
// cached material lookups from eight threads through the scene's lock beside
// an unguarded map.
#include "qw_godot_env.h"

#include "core/qw_buffer.h"
#include "internal/qw_scene.h"
#include "internal/qw_startup.h"

#include "kr_mem.h"
#include "ps_renderer_data.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

using namespace Flarewisp;

namespace
{
	// The writer's side of a frame: every byte of the mapped range.
	void	_Write(u8 *bytes, size_t count, u8 frame)
	{
		std::memset(bytes, frame, count);
		// Makes the compiler assume the bytes are read here, so the memset can't be dropped as a
		// store that nothing uses.
		benchmark::ClobberMemory();
	}

	void	BM_SimDataUpload(benchmark::State &state)
	{
		if (!QwGodotTest::EnterGodot())
		{
			state.SkipWithError("no Godot stand-in");
			return;
		}
		const u32	bytes = u32(state.range(0));
		QWBuffer	buffer;
		buffer.init();
		u8			frame = 0;
		for (auto _ : state)
		{
			// The resize is repeated every frame although the size stays the same, so its cost is
			// part of the timing. A refused resize skips map() and ends in the same null check as
			// a refused map.
			u8	*mapped = buffer.resize(bytes) ? buffer.map() : nullptr;
			if (mapped == nullptr)
			{
				state.SkipWithError("map refused");
				// Leaves the loop instead of returning, so that destroy() below still runs.
				break;
			}
			_Write(mapped, bytes, ++frame);
			buffer.unmap();
		}
		buffer.destroy();
		// The product is taken in 64 bits: at 16 MiB, 256 iterations already make 2^32 bytes.
		state.SetBytesProcessed(s64(state.iterations()) * bytes);
		state.SetLabel("resize + map + write + unmap");
	}
	BENCHMARK(BM_SimDataUpload)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMicrosecond);

	void	BM_SimDataPlainCopy(benchmark::State &state)
	{
		const size_t	bytes = size_t(state.range(0));
		// Both arrays are allocated and zeroed before the loop, so the timing holds neither
		// allocation nor first-touch page faults.
		std::vector<u8>	staging(bytes), device(bytes);
		u8				frame = 0;
		for (auto _ : state)
		{
			_Write(staging.data(), bytes, ++frame);
			std::memcpy(device.data(), staging.data(), bytes);
			benchmark::DoNotOptimize(device.data());
		}
		state.SetBytesProcessed(s64(state.iterations()) * s64(bytes));
		state.SetLabel("write into an array + one memcpy");
	}
	BENCHMARK(BM_SimDataPlainCopy)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMicrosecond);

	// Shared by the threads of one lookup benchmark, set up by thread 0.
	struct SLookupWorld
	{
		static constexpr u32	kRenderers = 64;

		std::unique_ptr<QwGodotTest::CResourceFolder>	m_Folder;
		// Made with Mem::New and not owned by this struct: _TearDownLookups must delete it before
		// the struct goes.
		QWScene											*m_Scene = nullptr;
		SRendererDeclaration							m_Declaration;
		std::vector<PRendererDataBase>					m_Renderers;
		// Keyed by renderer address, which stays valid because m_Renderers holds the references.
		std::unordered_map<u64, const QWRendererMaterial*>	m_Plain;
	};
	SLookupWorld	*g_Lookup = nullptr;

	bool	_SetUpLookups()
	{
		// On failure g_Lookup stays null, which is how the threads other than 0 learn of it.
		if (!QwGodotTest::EnterGodot() || !flarewisp_startup())
			return false;
		g_Lookup = new SLookupWorld;
		g_Lookup->m_Folder = std::make_unique<QwGodotTest::CResourceFolder>();
		g_Lookup->m_Folder->Write(QWRendererMaterial::shader_path(0), "shader_type spatial;\n");
		g_Lookup->m_Scene = Mem::New<QWScene>();
		for (u32 i = 0; i < SLookupWorld::kRenderers; ++i)
		{
			g_Lookup->m_Renderers.push_back(CRendererDataBase::Create(Renderer_Billboard, g_Lookup->m_Declaration));
			const CRendererDataBase	*renderer = g_Lookup->m_Renderers.back().Get();
			// The first request for each renderer happens here, outside the timing, so the guarded
			// loop finds its material already made. Both variants then look up the same records.
			g_Lookup->m_Plain[u64(reinterpret_cast<uintptr_t>(renderer))] = g_Lookup->m_Scene->GetOrCreateMaterial(renderer);
		}
		return true;
	}

	void	_TearDownLookups()
	{
		// The scene goes while its renderers are still alive, and the runtime is shut down last,
		// once everything built on it is gone.
		Mem::Delete(g_Lookup->m_Scene);
		g_Lookup->m_Renderers.clear();
		delete g_Lookup;
		g_Lookup = nullptr;
		flarewisp_shutdown();
	}

	template<bool Guarded>
	void	BM_CachedMaterialLookups(benchmark::State &state)
	{
		bool	ready = true;
		if (state.thread_index() == 0)
			ready = _SetUpLookups();
		// Staggers the threads: thread 1 starts at renderer 7, thread 7 at 49. The index wraps at
		// 64.
		u32		i = u32(state.thread_index()) * 7;
		for (auto _ : state)
		{
			// Tested inside the loop because the library holds all threads at its start until
			// thread 0 has finished the set-up; read any earlier, g_Lookup could still be
			// changing.
			if (!ready || g_Lookup == nullptr)
			{
				state.SkipWithError("start-up failed");
				break;
			}
			const CRendererDataBase		*renderer = g_Lookup->m_Renderers[i++ % SLookupWorld::kRenderers].Get();
			const QWRendererMaterial	*record;
			// The plain find needs no end check, as the set-up inserted every renderer, and no
			// lock, as nothing writes to the map during the loop.
			if constexpr (Guarded)
				record = g_Lookup->m_Scene->GetOrCreateMaterial(renderer);
			else
				record = g_Lookup->m_Plain.find(u64(reinterpret_cast<uintptr_t>(renderer)))->second;
			benchmark::DoNotOptimize(record);
		}
		state.SetItemsProcessed(state.iterations());
		state.SetLabel(Guarded ? "QWScene::GetOrCreateMaterial, cached" : "unguarded std::unordered_map");
		if (state.thread_index() == 0 && g_Lookup != nullptr)
			_TearDownLookups();
	}
	// Wall time is used because a thread waiting for a lock spends little CPU time, which would
	// hide the contention.
	BENCHMARK_TEMPLATE(BM_CachedMaterialLookups, true)->Threads(8)->UseRealTime();
	BENCHMARK_TEMPLATE(BM_CachedMaterialLookups, false)->Threads(8)->UseRealTime();
}
