// The GPU simulation path's shells. This system has no GPU back end: no
// concrete GPU update manager exists, CreateGPUUpdateManager answers null for
// every back-end selector, so the Auto manager's CPU manager makes every
// updater. What is here is what a GPU back end would build on:
//
// - the three stage jobs a GPU back end launches to record its command
//   lists, each from its own pool (8 jobs a page, set up at the particles
//   library's start-up). A launch records nothing: it releases the mediums
//   the job holds (under the profiler scope "<job name>: [Record commands]"
//   when there is one) and the job goes back to its pool;
// - CParticleUpdateManager_GPU, abstract: its four upload entry points check
//   their destination (an owner and a non-null destination, "m_Owner != null
//   && dst != null"; 16-byte alignment, "Mem::IsAligned<0x10>(dst)", both
//   failed assertions answering false) and write nothing; the view data
//   upload answers false even then.
#pragma once

#include "ps_updater.h"
#include "ps_updater_tasks.h"
#include "ps_updater_cpu.h"

#include "kr_containers_small_array.h"

namespace Flarewisp
{
	// Records the main evolve of its mediums (any number of them).
	class CSimStageTaskGPU_MainEvolve : public CUpdatePooledJob
	{
	public:
		typedef TJobPool<CSimStageTaskGPU_MainEvolve, 8>	CPool;
		static CPool	&Pool();

		bool		AddMedium(CParticleMedium *medium) { return m_Mediums.PushBack(PParticleMedium(medium)) != kInvalidIndex; }
		u32			MediumCount() const { return m_Mediums.Count(); }
		CStringView	JobName() const override { return CStringView("CSimStageTaskGPU_MainEvolve"); }

	protected:
		void	_VirtualLaunch(Threads::SThreadContext &context) override;
		void	_ClearMembers() override { m_Mediums.Clean(); }

	private:
		TSmallArray<PParticleMedium, 4>	m_Mediums;
	};

	// The two jobs of at most kMaxMediums mediums with the frame's arguments.
	class CSimStageTaskGPU_Bounded : public CUpdatePooledJob
	{
	public:
		static constexpr u32	kMaxMediums = 32;

		// False when the job is full.
		bool		AddMedium(CParticleMedium *medium);
		u32			MediumCount() const { return m_MediumCount; }

		SUpdateSimArgs		m_SimArgs;

	protected:
		void	_ReleaseMediums();
		void	_ClearMembers() override;

		PParticleMedium		m_Mediums[kMaxMediums];
		u32					m_MediumCount = 0;
	};

	class CSimStageTaskGPU_NewbornEvolve : public CSimStageTaskGPU_Bounded
	{
	public:
		typedef TJobPool<CSimStageTaskGPU_NewbornEvolve, 8>	CPool;
		static CPool	&Pool();
		CStringView	JobName() const override { return CStringView("CSimStageTaskGPU_NewbornEvolve"); }
	protected:
		void	_VirtualLaunch(Threads::SThreadContext &context) override;
	};

	class CSimStageTaskGPU_PostUpdate : public CSimStageTaskGPU_Bounded
	{
	public:
		typedef TJobPool<CSimStageTaskGPU_PostUpdate, 8>	CPool;
		static CPool	&Pool();
		CStringView	JobName() const override { return CStringView("CSimStageTaskGPU_PostUpdate"); }
	protected:
		void	_VirtualLaunch(Threads::SThreadContext &context) override;
	};

	class CParticleUpdateManager_GPU : public CParticleUpdateManager
	{
	public:
		explicit CParticleUpdateManager_GPU(CStringId updaterClass) : CParticleUpdateManager(updaterClass) {}
		~CParticleUpdateManager_GPU() override;

		// The collection served (m_Owner).
		CParticleMediumCollection	*Owner() const { return Collection(); }

		// True (nothing written) for a valid destination; false, reported,
		// without an owner or for a null or misaligned one.
		bool	UpdateEffectTransforms(void *dst);
		bool	UpdateEffectStateData(void *dst);
		bool	UpdateEffectLodBiases(void *dst);
		// False even for a valid destination: there are no view data to write.
		bool	UpdateViewData(void *dst);

	protected:
		// The sampler remappers by resource descriptor class, as a GPU back
		// end would build them; nothing does here.
		TArray<CParticleUpdateManager_CPU::SRemapper>	m_SamplerRemapper;

	private:
		bool	_CheckDestination(const void *dst) const;
	};

	// Null for every back-end selector: no GPU back end exists.
	TRefPtr<CParticleUpdateManager_GPU>	CreateGPUUpdateManager(u32 backendSelector);

	namespace UpdateJobs
	{
		// The three GPU stage job pools (inside SetupPools/DestroyPools).
		bool	SetupGPUPools();
		void	DestroyGPUPools();
	}
}
