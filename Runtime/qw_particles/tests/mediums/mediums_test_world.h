// What the medium-collection tests share: a particles scope, built layer
// descriptors, instances registered straight in a collection, a pool that
// only records what it is handed, and a job that counts its runs.
#pragma once

#include "ps_test_scope.h"
#include "ps_mediums.h"
#include "ps_effect_instance.h"
#include "ps_descriptor.h"

#include "kr_mem.h"
#include "kr_thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace QwMediumsTest
{
	using namespace Flarewisp;

	// A descriptor whose build completed with one stage and no program (the
	// CPU updater needs none): its pages are still aged and their killed
	// particles removed.
	inline TRefPtr<CParticleDescriptor>	BuiltDescriptor()
	{
		TRefPtr<CParticleDescriptor>	d = Mem::New<CParticleDescriptor>();
		d->m_State = CParticleDescriptor::State_Built;
		d->m_Usable = true;
		d->m_Declaration.AddStage();
		return d;
	}

	// An instance without effect, registered straight in the collection.
	inline CEffectID	Register(CParticleMediumCollection *collection, std::vector<PParticleEffectInstance> &keep, float age = 0.0f, bool queueStart = false)
	{
		PParticleEffectInstance	instance = CParticleEffectInstance::Create(nullptr, collection);
		keep.push_back(instance);
		return collection->RegisterEffectInstance(instance.Get(), queueStart, age, 0.0f);
	}

	class CRecordingPool : public Threads::CAbstractPool
	{
	public:
		void	SubmitTask(CAsynchronousJob *job) override { m_Jobs.push_back(PAsynchronousJob(job)); }
		void	WakeAll() override { ++m_Wakes; }
		u32		Queued() const { return u32(m_Jobs.size()); }

		std::vector<PAsynchronousJob>	m_Jobs;
		u32								m_Wakes = 0;
	};

	// Counts its runs and signals `done`, when given, after each.
	class CCountJob : public CAsynchronousJob
	{
	public:
		explicit CCountJob(std::atomic<u32> *runs, CEvent *done = nullptr) : m_Runs(runs), m_Done(done) {}
	protected:
		void	_VirtualLaunch(Threads::SThreadContext &) override
		{
			m_Runs->fetch_add(1);
			if (m_Done != nullptr)
				m_Done->Trigger();
		}
	private:
		std::atomic<u32>	*m_Runs;
		CEvent				*m_Done;
	};

	// Waits (running the pool's jobs meanwhile) for `count` signals of `done`.
	inline bool	WaitRuns(const Threads::PAbstractPool &pool, CEvent &done, u32 count)
	{
		Threads::CWaitObject_Event	waitObject(&done, "test jobs");
		for (u32 i = 0; i < count; ++i)
		{
			if (!pool->TimedWaitForObject(waitObject, 10000))
				return false;
		}
		return true;
	}

	class CollectionTest : public ::testing::Test
	{
	public:
		void	SetUp() override { ASSERT_TRUE(m_Scope.m_Ok); }
		void	TearDown() override
		{
			m_Instances.clear();
			m_Descriptors.clear();
			m_Collection = nullptr;
		}

		CEffectID	Register(float age = 0.0f, bool queueStart = false) { return QwMediumsTest::Register(m_Collection.Get(), m_Instances, age, queueStart); }
		CParticleMedium	*Medium()
		{
			m_Descriptors.push_back(BuiltDescriptor());
			return m_Collection->FindOrCreateCompatibleMedium(m_Descriptors.back().Get());
		}

		QwParticlesTest::CParticlesScope		m_Scope;
		PParticleMediumCollection				m_Collection = Mem::New<CParticleMediumCollection>();
		std::vector<TRefPtr<CParticleDescriptor>>	m_Descriptors;
		std::vector<PParticleEffectInstance>	m_Instances;
	};
}
