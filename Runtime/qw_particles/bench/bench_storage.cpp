// Particle storage in main memory.
// - PoolAcquireRelease against MallocFree: 64 page-sized blocks (20 KiB)
//   taken and given back, steady state. Time per block. Goal: 2x faster.
// - MergePlain, MergeHashGrid against CopyColumns: 100k newborns merged into
//   a 1M main stream (pages of 2048), plainly or localized (a main stream of
//   more than 63 pages takes the hash grid), against a memcpy of the same
//   columns. Time per newborn. Goal: plain within 2x of the copy.
//   MergePlainEmpty: the same newborns into an empty main stream, where no
//   existing page is visited.
//   MergeNearestCentre: the nearest-centre placement where the merge picks it
//   (60 main pages, 2k newborns). Time per newborn.
// - BoundsRadius/<path>: the radius bounds of 1M packed positions with a size
//   stream through the lane blocks and through the scalar loop. Time per
//   particle. Goal: the lanes at least 3x faster.
// - BoundsPages<kernel>/<path>: a frame's bounds of a 100k-particle layer in
//   pages of 1024, one call per page as the update tasks make them (packed,
//   aligned streams, no mask). Radius is what billboards take; RadiusMasked
//   adds an enabled stream with one particle in 64 off. Time per particle.
// - AcquireRelease: a stream-to-render acquisition and release of a storage of
//   1000 pages. Time per frame.
// - CopyOnWritePage against MemcpyPage: a render-locked full page moved to a
//   fresh block before a write, against a memcpy of the block.
#include <benchmark/benchmark.h>

#include "ps_bench_boot.h"
#include "ps_storage.h"
#include "ps_page_pool.h"
#include "ps_bounds.h"
#include "ps_stream_to_render.h"

#include "cp_value_types.h"
#include "kr_caps_cpu.h"
#include "kr_mem.h"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Flarewisp;

namespace
{
	constexpr u32	kBlockBytes = 20480;
	constexpr u32	kBlocks = 64;

	void	PoolAcquireRelease(benchmark::State &state)
	{
		QwParticlesBench::Boot();
		CParticleRawPagePool	&pool = *CParticleRawPagePool::Global();
		void	*blocks[kBlocks];
		for (auto _ : state)
		{
			for (u32 i = 0; i < kBlocks; ++i)
				blocks[i] = pool.Acquire(kBlockBytes);
			benchmark::DoNotOptimize(blocks);
			for (u32 i = 0; i < kBlocks; ++i)
				pool.Release(blocks[i], kBlockBytes);
		}
		state.SetItemsProcessed(state.iterations() * kBlocks);
	}

	void	MallocFree(benchmark::State &state)
	{
		void	*blocks[kBlocks];
		for (auto _ : state)
		{
			for (u32 i = 0; i < kBlocks; ++i)
				blocks[i] = std::malloc(kBlockBytes);
			benchmark::DoNotOptimize(blocks);
			for (u32 i = 0; i < kBlocks; ++i)
				std::free(blocks[i]);
		}
		state.SetItemsProcessed(state.iterations() * kBlocks);
	}

	//----------------------------------------------------------------------------

	void	Define(SParticleStreamDef &def)
	{
		const struct { u32 m_Stride, m_Type; const char *m_Name; }	entries[] =
		{
			{ 4, BaseType_Int, "EffectID" }, { 12, BaseType_Float3, "pos" }, { 4, BaseType_Float, "w" },
		};
		for (const auto &e : entries)
		{
			SParticleStreamDef::SStream	s;
			s.m_StorageSize = e.m_Stride;
			s.m_Type = e.m_Type;
			s.m_NameId = CStringId(e.m_Name);
			def.m_Streams.PushBack(s);
		}
	}

	// Fills `count` particles spread over a 100 x 100 x 100 box, each page's
	// bounds set to its particles' box.
	void	Fill(CParticleStream_MainMemory &stream, u32 count, u32 seed)
	{
		u32	done = 0;
		while (done < count)
		{
			SParticleRange	r;
			stream.AllocateParticlesIFP(r, count - done, 1);
			if (r.m_Count == 0)
				return;
			float	*pos = reinterpret_cast<float*>(r.m_Page->StreamData(1)) + 3 * r.m_FirstIndex;
			CAABB	box = CParticleStorageBounds::Degenerate();
			for (u32 i = 0; i < 3 * r.m_Count; ++i)
			{
				seed = seed * 1664525u + 1013904223u;
				pos[i] = float(seed >> 8) * (100.0f / 16777216.0f);
				box.m_Min[i % 3] = pos[i] < box.m_Min[i % 3] ? pos[i] : box.m_Min[i % 3];
				box.m_Max[i % 3] = pos[i] > box.m_Max[i % 3] ? pos[i] : box.m_Max[i % 3];
			}
			r.m_Page->ExtendBounds(box);
			done += r.m_Count;
		}
	}

	struct SMergeWorld
	{
		SMergeWorld()
		{
			QwParticlesBench::Boot();
			Define(m_Def);
			m_Storage = Mem::New<CParticleStorage_MainMemory>();
			m_Storage->BindStreamDef(&m_Def, nullptr, nullptr, CParticleStorage_MainMemory::SizeHint_Auto);
			m_Storage->SetPageSize(2048);
			const u32	pos = 1;
			m_Storage->SetLocalizationStreams(TMemoryView<const u32>(&pos, 1));
		}
		void	Reset(u32 main, u32 newborns)
		{
			m_Storage->Clear();
			Fill(m_Storage->SpawnStream(0), newborns, 2);
			Fill(*m_Storage->MainStream(), main, 1);
		}
		SParticleStreamDef						m_Def;
		TRefPtr<CParticleStorage_MainMemory>	m_Storage;
	};

	void	Merge(benchmark::State &state, bool localized, u32 main, u32 newborns)
	{
		SMergeWorld	world;
		for (auto _ : state)
		{
			state.PauseTiming();
			world.Reset(main, newborns);
			state.ResumeTiming();
			world.m_Storage->MergeStream(world.m_Storage->SpawnStream(0), localized);
		}
		state.SetItemsProcessed(state.iterations() * newborns);
		world.m_Storage->Clear();
	}

	void	MergePlain(benchmark::State &state) { Merge(state, false, 1000000, 100000); }
	void	MergePlainEmpty(benchmark::State &state) { Merge(state, false, 0, 100000); }
	void	MergeHashGrid(benchmark::State &state) { Merge(state, true, 1000000, 100000); }
	void	MergeNearestCentre(benchmark::State &state) { Merge(state, true, 60 * 2048 - 4096, 2048); }

	// The copy starts from the caches a merge meets: 20 MB written since the
	// source was (the merge's main stream is filled after its newborns).
	void	CopyColumns(benchmark::State &state)
	{
		constexpr u32	kCount = 100000;
		std::vector<u8>	from(kCount * 20), to(kCount * 20), other(20 << 20);
		for (auto _ : state)
		{
			state.PauseTiming();
			memset(from.data(), 1, from.size());
			memset(other.data(), 2, other.size());
			state.ResumeTiming();
			memcpy(to.data(), from.data(), kCount * 4);
			memcpy(to.data() + kCount * 4, from.data() + kCount * 4, kCount * 12);
			memcpy(to.data() + kCount * 16, from.data() + kCount * 16, kCount * 4);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kCount);
	}

	//----------------------------------------------------------------------------

	void	BoundsRadius(benchmark::State &state)
	{
		QwParticlesBench::Boot();
		constexpr u32	kCount = 1000000;
		float	*pos = static_cast<float*>(Mem::_RawAlloc(u64(kCount) * 12, 64));
		float	*size = static_cast<float*>(Mem::_RawAlloc(u64(kCount) * 4, 64));
		for (u32 i = 0; i < kCount; ++i)
		{
			pos[3 * i] = float(i % 1000);
			pos[3 * i + 1] = float(i % 777) * 0.5f;
			pos[3 * i + 2] = -float(i % 333);
			size[i] = float(i % 17) * 0.25f;
		}
		const CPU::CCaps	*caps = CPU::Caps();
		if (state.range(0) == CParticleBounds::Path_Wide && (caps == nullptr || !caps->UseAVX2Path()))
		{
			state.SkipWithError("no AVX2 path on this processor");
			return;
		}
		const u32	previous = CParticleBounds::KernelPath();
		CParticleBounds::_SetKernelPath(u32(state.range(0)));
		for (auto _ : state)
		{
			const CAABB	box = CParticleBounds::ComputeBounds_Radius(TStridedMemoryView<const CFloat3>(reinterpret_cast<const CFloat3*>(pos), kCount, 12),
																	TStridedMemoryView<const float>(size, kCount, 4), TStridedMemoryView<const u8>(), false);
			benchmark::DoNotOptimize(box);
		}
		CParticleBounds::_SetKernelPath(previous);
		state.SetItemsProcessed(state.iterations() * kCount);
		Mem::_RawFree(pos);
		Mem::_RawFree(size);
	}

	// One page's streams in one block, each 64-byte aligned as pages lay them.
	struct SBoundsPage
	{
		u32		m_Count = 0;
		u8		*m_Block = nullptr;
		float	*m_Positions = nullptr;
		float	*m_Sizes = nullptr;		// float2 for Size2
		float	*m_Axes = nullptr;
		u8		*m_Enabled = nullptr;
	};

	enum EBoundsKernel { BoundsKernel_Points, BoundsKernel_Radius, BoundsKernel_RadiusMasked, BoundsKernel_Size2, BoundsKernel_AxisAligned };

	template<u32 _Kernel>
	void	BoundsPages(benchmark::State &state)
	{
		QwParticlesBench::Boot();
		constexpr u32	kParticles = 100000;
		constexpr u32	kPageSize = 1024;
		const CPU::CCaps	*caps = CPU::Caps();
		if (state.range(0) == CParticleBounds::Path_Wide && (caps == nullptr || !caps->UseAVX2Path()))
		{
			state.SkipWithError("no AVX2 path on this processor");
			return;
		}
		std::vector<SBoundsPage>	pages;
		for (u32 first = 0; first < kParticles; first += kPageSize)
		{
			SBoundsPage	page;
			page.m_Count = kParticles - first < kPageSize ? kParticles - first : kPageSize;
			const u64	p3 = u64(kPageSize) * 12, s2 = u64(kPageSize) * 8;
			page.m_Block = static_cast<u8*>(Mem::_RawAlloc(p3 + s2 + p3 + kPageSize, 64));
			page.m_Positions = reinterpret_cast<float*>(page.m_Block);
			page.m_Sizes = reinterpret_cast<float*>(page.m_Block + p3);
			page.m_Axes = reinterpret_cast<float*>(page.m_Block + p3 + s2);
			page.m_Enabled = page.m_Block + p3 + s2 + p3;
			for (u32 i = 0; i < page.m_Count; ++i)
			{
				const u32	n = first + i;
				page.m_Positions[3 * i] = float(n % 1000) - 500.0f;
				page.m_Positions[3 * i + 1] = float(n % 777) * 0.5f;
				page.m_Positions[3 * i + 2] = -float(n % 333);
				page.m_Sizes[2 * i] = float(n % 17) * 0.25f;
				page.m_Sizes[2 * i + 1] = float(n % 13) * 0.5f;
				for (u32 c = 0; c < 3; ++c)
					page.m_Axes[3 * i + c] = float((n + c) % 9) - 4.0f;
				page.m_Enabled[i] = n % 64 == 17 ? 0 : 255;
			}
			pages.push_back(page);
		}
		const u32	previous = CParticleBounds::KernelPath();
		CParticleBounds::_SetKernelPath(u32(state.range(0)));
		const TStridedMemoryView<const u8>	noMask;
		for (auto _ : state)
		{
			CAABB	frame = CParticleStorageBounds::Degenerate();
			for (const SBoundsPage &page : pages)
			{
				const TStridedMemoryView<const CFloat3>	positions(reinterpret_cast<const CFloat3*>(page.m_Positions), page.m_Count, 12);
				const TStridedMemoryView<const float>	sizes(page.m_Sizes, page.m_Count, 4);
				CAABB	box;
				switch (_Kernel)
				{
				case BoundsKernel_Points:
					box = CParticleBounds::ComputeBounds_Points(positions, noMask);
					break;
				case BoundsKernel_Radius:
					box = CParticleBounds::ComputeBounds_Radius(positions, sizes, noMask, true);
					break;
				case BoundsKernel_RadiusMasked:
					box = CParticleBounds::ComputeBounds_Radius(positions, sizes, TStridedMemoryView<const u8>(page.m_Enabled, page.m_Count, 1), true);
					break;
				case BoundsKernel_Size2:
					box = CParticleBounds::ComputeBounds_Size2(positions, TStridedMemoryView<const CFloat2>(reinterpret_cast<const CFloat2*>(page.m_Sizes), page.m_Count, 8), noMask);
					break;
				default:
					box = CParticleBounds::ComputeBounds_AxisAligned(positions, sizes, TStridedMemoryView<const CFloat3>(reinterpret_cast<const CFloat3*>(page.m_Axes), page.m_Count, 12), noMask, false);
					break;
				}
				CParticleStorageBounds::Widen(frame, box);
			}
			benchmark::DoNotOptimize(frame);
		}
		CParticleBounds::_SetKernelPath(previous);
		state.SetItemsProcessed(state.iterations() * kParticles);
		for (const SBoundsPage &page : pages)
			Mem::_RawFree(page.m_Block);
	}

	//----------------------------------------------------------------------------

	void	AcquireRelease(benchmark::State &state)
	{
		SMergeWorld	world;
		world.m_Storage->SetPageSize(1024);
		world.m_Storage->Clear();
		Fill(*world.m_Storage->MainStream(), 1000 * 1024, 3);
		CParticleStreamToRenderContainer	container;
		for (auto _ : state)
		{
			const CParticleStreamToRender	*view = container.AcquireStream(*world.m_Storage);
			benchmark::DoNotOptimize(view);
			container.ReleaseAll();
		}
		state.SetItemsProcessed(state.iterations());
		world.m_Storage->Clear();
	}

	void	CopyOnWritePage(benchmark::State &state)
	{
		SMergeWorld	world;
		world.m_Storage->Clear();
		Fill(*world.m_Storage->MainStream(), 2048, 4);
		CParticleStream_MainMemory	&main = *world.m_Storage->MainStream();
		main.LockPages();
		CParticlePage	*page = main.Page(0);
		main.UnlockPages();
		for (auto _ : state)
		{
			state.PauseTiming();
			const PParticleRawPage_MainMemory	held = page->RawPage();
			held->_AddRenderLock();
			state.ResumeTiming();
			page->PrepareForWriting();
			state.PauseTiming();
			held->_RemoveRenderLock();
			state.ResumeTiming();
		}
		state.SetBytesProcessed(state.iterations() * int64_t(page->RawPage()->Size()));
		world.m_Storage->Clear();
	}

	void	MemcpyPage(benchmark::State &state)
	{
		const u32	bytes = 2048 * 20;
		std::vector<u8>	from(bytes), to(bytes);
		for (auto _ : state)
		{
			memcpy(to.data(), from.data(), bytes);
			benchmark::ClobberMemory();
		}
		state.SetBytesProcessed(state.iterations() * int64_t(bytes));
	}
}

BENCHMARK(PoolAcquireRelease);
BENCHMARK(MallocFree);
BENCHMARK(MergePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(MergePlainEmpty)->Unit(benchmark::kMillisecond);
BENCHMARK(MergeHashGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(MergeNearestCentre)->Unit(benchmark::kMicrosecond);
BENCHMARK(CopyColumns)->Unit(benchmark::kMicrosecond);
BENCHMARK(BoundsRadius)->Arg(CParticleBounds::Path_SSE)->Arg(CParticleBounds::Path_Wide)->Arg(CParticleBounds::Path_Scalar)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BoundsPages, BoundsKernel_Radius)->Arg(CParticleBounds::Path_SSE)->Arg(CParticleBounds::Path_Wide)->Arg(CParticleBounds::Path_Scalar)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BoundsPages, BoundsKernel_RadiusMasked)->Arg(CParticleBounds::Path_SSE)->Arg(CParticleBounds::Path_Wide)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BoundsPages, BoundsKernel_Points)->Arg(CParticleBounds::Path_SSE)->Arg(CParticleBounds::Path_Wide)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BoundsPages, BoundsKernel_Size2)->Arg(CParticleBounds::Path_SSE)->Arg(CParticleBounds::Path_Wide)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BoundsPages, BoundsKernel_AxisAligned)->Arg(CParticleBounds::Path_SSE)->Arg(CParticleBounds::Path_Wide)->Unit(benchmark::kMicrosecond);
BENCHMARK(AcquireRelease)->Unit(benchmark::kMicrosecond);
BENCHMARK(CopyOnWritePage);
BENCHMARK(MemcpyPage);
