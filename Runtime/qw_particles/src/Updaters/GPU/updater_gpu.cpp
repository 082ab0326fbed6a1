// The GPU simulation path's shells: stage jobs that release what they were
// given and an abstract manager whose uploads only check their destination.
#include "ps_updater_gpu.h"
#include "ps_mediums.h"

#include "kr_assert.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace
	{
		// One pool per job type, shared by the whole process. SetupGPUPools has to succeed before
		// jobs are taken from them, and DestroyGPUPools ends their use.
		CSimStageTaskGPU_MainEvolve::CPool		g_MainEvolvePool;
		CSimStageTaskGPU_NewbornEvolve::CPool	g_NewbornEvolvePool;
		CSimStageTaskGPU_PostUpdate::CPool		g_PostUpdatePool;

		// Returns false in every case, so a failed check can report and leave in one statement.
		bool	Report(const char *condition)
		{
			(void)Assert::Handle(QW_SOURCE_FILE, __PRETTY_FUNCTION__, __LINE__, condition, condition, condition);
			return false;
		}
	}

	CSimStageTaskGPU_MainEvolve::CPool		&CSimStageTaskGPU_MainEvolve::Pool() { return g_MainEvolvePool; }
	CSimStageTaskGPU_NewbornEvolve::CPool	&CSimStageTaskGPU_NewbornEvolve::Pool() { return g_NewbornEvolvePool; }
	CSimStageTaskGPU_PostUpdate::CPool		&CSimStageTaskGPU_PostUpdate::Pool() { return g_PostUpdatePool; }

	void	CSimStageTaskGPU_MainEvolve::_VirtualLaunch(Threads::SThreadContext &)
	{
		// Leaves before the profiler scope opens, so a job without mediums does not show up as
		// recorded work.
		if (m_Mediums.Empty())
			return;
		QW_PROFILE_SCOPE("CSimStageTaskGPU_MainEvolve: [Record commands]");
		m_Mediums.Clean();
	}

	// The list has a fixed size. False means the medium was not taken, and the caller has to place
	// it elsewhere.
	bool	CSimStageTaskGPU_Bounded::AddMedium(CParticleMedium *medium)
	{
		if (m_MediumCount >= kMaxMediums)
			return false;
		m_Mediums[m_MediumCount++] = medium;
		return true;
	}

	void	CSimStageTaskGPU_Bounded::_ReleaseMediums()
	{
		// The slots are set to null before the count drops, as later loops stop at the count and
		// would not reach them.
		for (u32 i = 0; i < m_MediumCount; ++i)
			m_Mediums[i] = nullptr;
		m_MediumCount = 0;
	}

	void	CSimStageTaskGPU_Bounded::_ClearMembers()
	{
		// Also covers a job that was filled but never launched; after a launch the list is already
		// empty and this does nothing.
		_ReleaseMediums();
		m_SimArgs = SUpdateSimArgs();
	}

	void	CSimStageTaskGPU_NewbornEvolve::_VirtualLaunch(Threads::SThreadContext &)
	{
		if (m_MediumCount == 0)
			return;
		QW_PROFILE_SCOPE("CSimStageTaskGPU_NewbornEvolve: [Record commands]");
		_ReleaseMediums();
	}

	void	CSimStageTaskGPU_PostUpdate::_VirtualLaunch(Threads::SThreadContext &)
	{
		if (m_MediumCount == 0)
			return;
		QW_PROFILE_SCOPE("CSimStageTaskGPU_PostUpdate: [Record commands]");
		_ReleaseMediums();
	}

	//----------------------------------------------------------------------------

	CParticleUpdateManager_GPU::~CParticleUpdateManager_GPU()
	{
		m_SamplerRemapper.Clean();
	}

	bool	CParticleUpdateManager_GPU::_CheckDestination(const void *dst) const
	{
		// Null is tested first because it would pass the alignment test below.
		if (Owner() == nullptr || dst == nullptr)
			return Report("m_Owner != null && dst != null");
		// The low four bits must be zero for 16-byte alignment: an address ending in 0x10 passes,
		// one ending in 0x18 leaves 8 and is reported.
		if ((reinterpret_cast<uintptr_t>(dst) & 0xF) != 0)
			return Report("Mem::IsAligned<0x10>(dst)");
		return true;
	}

	bool	CParticleUpdateManager_GPU::UpdateEffectTransforms(void *dst)
	{
		QW_PROFILE_SCOPE("UpdateEffectTransforms");
		// True means only that the destination is acceptable; its memory is not written.
		return _CheckDestination(dst);
	}

	bool	CParticleUpdateManager_GPU::UpdateEffectStateData(void *dst)
	{
		QW_PROFILE_SCOPE("UpdateEffectStateData");
		return _CheckDestination(dst);
	}

	bool	CParticleUpdateManager_GPU::UpdateEffectLodBiases(void *dst)
	{
		QW_PROFILE_SCOPE("UpdateEffectLodBiases");
		return _CheckDestination(dst);
	}

	bool	CParticleUpdateManager_GPU::UpdateViewData(void *dst)
	{
		QW_PROFILE_SCOPE("UpdateViewData");
		// Called for its report alone: the result is false for a good destination as well.
		_CheckDestination(dst);
		return false;
	}

	TRefPtr<CParticleUpdateManager_GPU>	CreateGPUUpdateManager(u32)
	{
		// No manager is created for any argument, so callers must cope with null.
		return nullptr;
	}

	namespace UpdateJobs
	{
		bool	SetupGPUPools()
		{
			// Stops at the first pool that fails, leaving those after it without set-up.
			return g_MainEvolvePool.Setup() && g_NewbornEvolvePool.Setup() && g_PostUpdatePool.Setup();
		}

		void	DestroyGPUPools()
		{
			// The reverse of the set-up order.
			g_PostUpdatePool.Destroy();
			g_NewbornEvolvePool.Destroy();
			g_MainEvolvePool.Destroy();
		}
	}
}
