// What the CPU batch-drawer benchmarks share: a renderer cache that reports
// fixed billboarding flags, a host over plain memory for the drawers that
// build positions, texcoords and indices (billboards, ribbons), the
// collector's factories making one host, and a pool of n workers.
#pragma once

#include "rh_renderer_cache.h"
#include "rh_frame_collector.h"
#include "rh_batch_jobs_cpu.h"

#include "kr_scheduler.h"
#include "kr_thread_pool.h"

#include <vector>

namespace QwBench
{
	// The flags the caches report; a benchmark sets them before its scene.
	inline Flarewisp::u16	g_CacheFlags = 0x4;

	class CFlagsCache : public Flarewisp::CRendererCacheBase
	{
	public:
		void	UpdateThread_BuildBillboardingFlags(const Flarewisp::CRendererDataBase &) override { m_Flags = g_CacheFlags; }
	};

	// The host: one plain-memory buffer per generated input, 32-bit indices.
	template<typename TBatchJobs>
	class TPlainHost : public TBatchJobs
	{
	public:
		bool	AreRenderersCompatible(const Flarewisp::CRendererDataBase *, const Flarewisp::CRendererDataBase *) const override { return true; }
		bool	AllocBuffers(Flarewisp::SRenderContext &) override
		{
			m_Positions.resize(this->m_Drawer.m_TotalVertices);
			m_Texcoords.resize(this->m_Drawer.m_TotalVertices);
			m_Indices.resize(this->m_Drawer.m_TotalIndices);
			return true;
		}
		bool	MapBuffers(Flarewisp::SRenderContext &) override
		{
			using namespace Flarewisp;
			const SRendererBatchToGenerate	&g = this->m_DrawPass->m_ToGenerate;
			Map(this->m_Exec_Geometry, this->m_Exec_Indices, g.m_GeneratedInputs);
			for (auto &o : this->m_PerViewOutputs)
				Map(o.m_Exec_Geometry, o.m_Exec_Indices, g.m_PerViewGeneratedInputs[o.m_ViewIndex]);
			if (g.m_GeneratedInputs & GenInput_UV0)
			{
				this->m_Exec_Texcoords.m_Texcoords.m_Data = m_Texcoords.data();
				this->m_Exec_Texcoords.m_Texcoords.m_Count = u32(m_Texcoords.size());
			}
			return true;
		}
		template<typename TGeometry, typename TIndices>
		void	Map(TGeometry &geometry, TIndices &indices, Flarewisp::u64 inputs)
		{
			using namespace Flarewisp;
			if (inputs & GenInput_Position)
			{
				geometry.m_Positions.m_Data = m_Positions.data();
				geometry.m_Positions.m_Count = u32(m_Positions.size());
			}
			if (inputs & GenInput_Indices)
			{
				indices.m_Indices = m_Indices.data();
				indices.m_IndexCount = u32(m_Indices.size());
				indices.m_Indices32 = true;
			}
		}

		std::vector<Flarewisp::CFloat3>	m_Positions;
		std::vector<Flarewisp::CFloat2>	m_Texcoords;
		std::vector<Flarewisp::u32>		m_Indices;
	};

	// The collector's factories: CPU drawers only, the last one kept.
	template<typename THost, typename TCache = CFlagsCache>
	struct TFactories
	{
		Flarewisp::PRendererBatchDrawer	Drawer(Flarewisp::u32, const Flarewisp::TRefPtr<Flarewisp::IRendererCacheBase> &, bool gpu)
		{
			if (gpu)
				return nullptr;
			m_Host = Flarewisp::Mem::New<THost>();
			return Flarewisp::PRendererBatchDrawer(m_Host.Get());
		}
		Flarewisp::TRefPtr<Flarewisp::CRendererCacheBase>	Cache(Flarewisp::CRendererDataBase *, const Flarewisp::CParticleDescriptor *)
		{
			return Flarewisp::TRefPtr<Flarewisp::CRendererCacheBase>(Flarewisp::Mem::New<TCache>());
		}
		Flarewisp::TRefPtr<THost>	m_Host;
	};

	// The default pool replaced by `count` workers for one benchmark. The frame
	// benchmarks run with 1 and 8. With one worker the render thread waits
	// without running queued jobs, so the frame runs on one thread at a time;
	// with more it helps while it waits, as a host's render thread does.
	class CWorkers
	{
	public:
		explicit CWorkers(Flarewisp::u32 count, Flarewisp::CThreadManager::EPriority priority = Flarewisp::CThreadManager::Priority_High)
		{
			using namespace Flarewisp;
			TRefPtr<CWorkerThreadPool>	pool = Mem::New<CWorkerThreadPool>();
			m_Ok = pool != nullptr && count != 0 && pool->AddWorkers(count, nullptr, priority);
			if (!m_Ok)
				return;
			pool->SetHelpWhileWaiting(count > 1);
			pool->StartWorkers();
			m_Pool = pool;
			m_Default.Replace(Threads::PAbstractPool(pool.Get()));
		}
		~CWorkers()
		{
			if (!m_Ok)
				return;
			m_Default.Restore();
			m_Pool->StopWorkers();
		}
		bool	m_Ok = false;

	private:
		Flarewisp::Scheduler::CScopedDefaultPool		m_Default;
		Flarewisp::TRefPtr<Flarewisp::CWorkerThreadPool>	m_Pool;
	};
}
