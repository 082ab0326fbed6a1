// The end of a medium's update: the final task, the page collection and
// render-stream switch it runs, the bounds of the frame and the page levels
// of detail the next frame's evolve reads.
#include "updater_cpu_internal.h"
#include "ps_updater_cpu_tasks.h"
#include "ps_descriptor.h"

#include "kr_profiler_scope.h"

#include <cstring>

namespace Flarewisp
{
	using namespace UpdaterCPU;

	namespace
	{
		CParticleTask_UpdateFinal::CPool	g_FinalPool;

		// The timing entry of a medium's final update.
		constexpr u32	kFinalUpdateStatsEntry = 28;
	}

	//----------------------------------------------------------------------------
	// LOD buffer

	CParticleLODBuffer::~CParticleLODBuffer()
	{
		if (m_Data != nullptr)
			Mem::_RawFree(m_Data, Mem::Alloc_Default);
	}

	u64	CParticleLODBuffer::ByteSize(u32 pageCount)
	{
		return 2 * Align64(12ull * pageCount) + Align64(4ull * pageCount);
	}

	bool	CParticleLODBuffer::Resize(u32 pageCount)
	{
		const u64	size = ByteSize(pageCount);
		if (size > 0xFFFFFFFFull)
			return false;
		if (size > m_Capacity)
		{
			// Exact the first time, then by half steps: page counts creep.
			const u64	grown = m_Data == nullptr ? size : u64(m_Capacity) + m_Capacity / 2 + 8;
			const u64	capacity = grown > size ? grown : size;
			if (capacity > 0xFFFFFFFFull)
				return false;
			u8	*data = static_cast<u8*>(Mem::_RawAlloc(capacity, 64));
			if (data == nullptr)
				return false;
			if (m_Data != nullptr)
				Mem::_RawFree(m_Data, Mem::Alloc_Default);
			m_Data = data;
			m_Capacity = u32(capacity);
		}
		m_PageCount = pageCount;
		m_UsedSize = u32(size);
		return true;
	}

	//----------------------------------------------------------------------------
	// The final update

	void	CParticleUpdater_CPU::_ComputeLODLevelsAsync(CParticleStorage_MainMemory &storage) const
	{
		CParticleMediumCollection	*collection = MediumCollection();
		if (collection == nullptr || !collection->m_LODQueryBox.IsSet())
		{
			m_LODBuffer.Reset();
			return;
		}
		CParticleStream_MainMemory	&main = *storage.MainStream();
		main.LockPages();
		const u32	n = main.PageCount();
		// A buffer that cannot grow keeps the previous frame's bounds, and the
		// levels come from them.
		if (m_LODBuffer.Resize(n))
		{
			CFloat3	*lo = m_LODBuffer.Min();
			CFloat3	*hi = m_LODBuffer.Max();
			for (u32 p = 0; p < n; ++p)
			{
				const CParticlePage	&page = *main.Page(p);
				lo[p] = page.m_BoundsMin.xyz();
				hi[p] = page.m_BoundsMax.xyz();
			}
		}
		main.UnlockPages();
		if (n == 0)
		{
			m_LODBuffer.Reset();
			return;
		}
		const u32	count = m_LODBuffer.PageCount();
		SLODQueryBoxes	query;
		query.m_Min = TStridedMemoryView<const CFloat3>(m_LODBuffer.Min(), count, 12);
		query.m_Max = TStridedMemoryView<const CFloat3>(m_LODBuffer.Max(), count, 12);
		query.m_Results = m_LODBuffer.Levels();
		query.m_ResultCount = count;
		query.m_Medium = Medium();
		// The collection's hooks finish on return: no job to wait for.
		collection->m_LODQueryBox.Call(&query);
		m_LODJob = nullptr;
	}

	void	CParticleUpdater_CPU::_ApplyLODLevels(CParticleStream_MainMemory &main) const
	{
		const u32	n = m_LODBuffer.PageCount() < main.PageCount() ? m_LODBuffer.PageCount() : main.PageCount();
		const float	*levels = m_LODBuffer.Levels();
		for (u32 p = 0; p < n; ++p)
			main.Page(p)->m_LODValue = levels[p];
	}

	void	CParticleUpdater_CPU::_PerformFinalUpdate(CParticleStorage_MainMemory &storage, bool renderers) const
	{
		QW_PROFILE_SCOPE("PerformFinalUpdateOnMedium");
		CMediumStatsTimer	timer;
		const CParticleMedium	*medium = Medium();
		const bool	localized = renderers && medium != nullptr && medium->UseLocalizedPages();
		// A localized collection places pages by their drawn bounds.
		storage.SetPageBoundsCallback(localized ? medium->PageBoundsCallback() : SPageBoundsCallback());
		storage.CollectPages(localized);
		storage.SwitchRenderStream();
		if (storage.BoundsEnabled())
		{
			storage.ResetEmptyBounds();
			if (renderers)
				_ComputeLODLevelsAsync(storage);
		}
		const u32	particles = storage.MainStream()->ParticleCount();
		AddCounter(this, Counter_Particles, particles);
		AddCounter(this, Counter_FinalUpdates, 1);
		if (medium != nullptr && medium->Stats() != nullptr)
			timer.Stop(medium->Stats()->ThreadLocalStatsForWriting(), kFinalUpdateStatsEntry, float(particles));
	}

	CParticleTask_UpdateFinal::CPool	&CParticleTask_UpdateFinal::Pool() { return g_FinalPool; }

	void	CParticleTask_UpdateFinal::Setup(const CParticleUpdater_CPU *updater, CParticleStorage_MainMemory *storage)
	{
		_HoldUpdater(updater);
		m_Storage = storage;
		AddCounter(updater, Counter_Tasks, 1);
	}

	void	CParticleTask_UpdateFinal::_VirtualLaunch(Threads::SThreadContext &)
	{
		const CAssetScope	asset(m_Updater);
		QW_PROFILE_SCOPE_ARG("PerformFinalUpdateOnMedium", asset.Annotation());
		if (m_Storage != nullptr && m_Updater != nullptr)
			m_Updater->PerformFinalUpdateOnMedium(*m_Storage);
	}

	namespace CPUTasks
	{
		bool	SetupFinalPool() { return g_FinalPool.Setup(); }
		void	DestroyFinalPool() { g_FinalPool.Destroy(); }
	}
}
