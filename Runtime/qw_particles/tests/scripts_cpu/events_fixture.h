// The event functions' test world: a collection with a host scene, one
// medium whose layer declares one event, a page with the "SelfID",
// "EffectID" and "_DRandCtx" streams, a pool that records what is submitted
// and runs it on demand, the evaluating job, and an evaluation context set
// up over a range of the page.
#pragma once

#include "ps_test_scope.h"

#include "ps_descriptor.h"
#include "ps_mediums.h"
#include "ps_particle_scene.h"
#include "ps_particles.h"
#include "ps_particles_internals.h"
#include "ps_scripts_cpu.h"
#include "ps_scripts_cpu_events.h"
#include "ps_updater_cpu_eval_contexts.h"
#include "ps_updater_cpu_kick_event.h"

#include "eu_particle_random.h"
#include "kr_assert.h"
#include "kr_jobs.h"
#include "kr_log.h"
#include "kr_thread_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QwEventsTest
{
	using namespace Flarewisp;
	using namespace Flarewisp::ParticleScript::CPU;

	enum EStream : u32 { Stream_SelfID, Stream_EffectID, Stream_RandCtx, Stream_Count };
	constexpr u32	kPageCapacity = 4096;

	inline float	BitsToFloat(s32 bits) { float f; memcpy(&f, &bits, 4); return f; }
	inline s32		FloatToBits(float f) { s32 b; memcpy(&b, &f, 4); return b; }

	// Keeps what is submitted; RunAll launches it on the calling thread (the
	// jobs made ready meanwhile come back here and run too).
	class CRecordingPool : public Threads::CAbstractPool
	{
	public:
		void	SubmitTask(CAsynchronousJob *job) override
		{
			std::lock_guard<std::mutex>	lock(m_Lock);
			m_Queue.push_back(PAsynchronousJob(job));
			++m_Submitted;
		}
		void	RunAll(Threads::SThreadContext &context)
		{
			for (;;)
			{
				PAsynchronousJob	job;
				{
					std::lock_guard<std::mutex>	lock(m_Lock);
					if (m_Queue.empty())
						return;
					job = m_Queue.front();
					m_Queue.erase(m_Queue.begin());
				}
				job->Launch(context);
			}
		}
		u32		Queued() { std::lock_guard<std::mutex> lock(m_Lock); return u32(m_Queue.size()); }
		void	Drop() { std::lock_guard<std::mutex> lock(m_Lock); m_Queue.clear(); }

		std::mutex						m_Lock;
		std::vector<PAsynchronousJob>	m_Queue;
		u32								m_Submitted = 0;
	};

	// Records every launched kick task's chunk, in launch order.
	struct SLaunched
	{
		u32		m_Events;
		u32		m_FirstEvent;
		bool	m_Deferred;
	};

	class CTestJob : public CAsynchronousJob
	{
	public:
		bool	m_Ran = false;
	protected:
		void	_VirtualLaunch(Threads::SThreadContext &) override { m_Ran = true; }
	};

	class CTestScene : public IParticleScene
	{
	};

	class CCapture : public ILogListener
	{
	public:
		void	Notify(s32 level, u32 logClass, const char *text) override
		{
			std::lock_guard<std::mutex>	lock(m_Lock);
			if (logClass == Particles::LogClass())
				m_Lines.push_back(std::to_string(level) + ":" + text);
		}
		std::mutex					m_Lock;
		std::vector<std::string>	m_Lines;
	};

	inline u32	g_Asserts = 0;
	inline int	CountAssert(const char *, const char *, u32, const char *, const char *, const char *)
	{
		++g_Asserts;
		return int(Assert::Action_Skip);
	}
	class CAssertCounter
	{
	public:
		CAssertCounter() { g_Asserts = 0; m_Previous = Assert::Handler(); Assert::SetHandler(&CountAssert); }
		~CAssertCounter() { Assert::SetHandler(m_Previous); }
	private:
		Assert::FHandler	m_Previous;
	};

	class EventsTest : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			m_Collection = Mem::New<CParticleMediumCollection>();
			m_Collection->SetScene(&m_Scene);
			m_Descriptor = Mem::New<CParticleDescriptor>();
			m_Descriptor->m_Declaration.m_Events.PushBack(SParticleDeclaration::SEvent());
			m_Descriptor->m_Declaration.m_RandomSeedModifier = 1000;
			m_Medium = Mem::New<CParticleMedium>(m_Collection.Get(), m_Descriptor);
			const u32		sizes[Stream_Count] = { 8, 4, 4 };
			const CStringId	names[Stream_Count] = { CStringId("SelfID"), CStringId("EffectID"), CStringId("_DRandCtx") };
			m_Page = Mem::New<CParticlePage>(TMemoryView<const u32>(sizes, Stream_Count), kPageCapacity, TMemoryView<const CStringId>(names, Stream_Count));
			ASSERT_TRUE(m_Page->Valid());
			for (u32 i = 0; i < kPageCapacity; ++i)
			{
				SelfIDs()[i] = 0x100000000ull + i;
				EffectIDs()[i] = 7000 + i;
				RandStates()[i] = 3 * i + 1;
			}
			m_Pool = Mem::New<CRecordingPool>();
			m_Thread = std::make_unique<Threads::SThreadContext>(m_Pool.Get(), 0u);
			m_Job = Mem::New<CTestJob>();
		}
		void	TearDown() override
		{
			// Tasks go back to their pool before the library stops.
			if (m_Pool != nullptr)
				m_Pool->Drop();
			// Tasks waiting in the collection for their update states go with it.
			m_Medium = nullptr;
			m_Collection = nullptr;
		}

		u64		*SelfIDs() { return reinterpret_cast<u64*>(m_Page->StreamData(Stream_SelfID)); }
		u32		*EffectIDs() { return reinterpret_cast<u32*>(m_Page->StreamData(Stream_EffectID)); }
		u32		*RandStates() { return reinterpret_cast<u32*>(m_Page->StreamData(Stream_RandCtx)); }

		// The context over particles [first, first + count), step times
		// [start, end] for every particle.
		void	SetupRange(u32 first, u32 count, float start = 1.0f, float end = 3.0f, CParticleMedium *medium = nullptr)
		{
			m_Start = start;
			m_End = end;
			m_View = CParticlePageView(m_Page.Get(), first, count);
			m_Context.Reset();		// ends the previous evaluation, as the updater's callers do
			m_Context.SetupEvCtx(m_Thread.get(), medium != nullptr ? medium : m_Medium.Get(), m_Job.Get(), TStridedMemoryView<const u32>(EffectIDs() + first, count),
								 &m_View, nullptr, TStridedMemoryView<const float>(&m_Start, 1, 0), TStridedMemoryView<const float>(&m_End, 1, 0),
								 TStridedMemoryView<const float>(&m_One, 1, 0), SUpdateSimArgs(), true);
		}

		// The record bound to a slot, or null.
		const u8	*Record(u32 slot)
		{
			TMemoryView<u8>	view;
			return m_Context.FindBoundTempBuffer(CStringId(kEventCacheKey), view, slot) ? view.Data() : nullptr;
		}

		// trigger over n lanes of conditions and fractions.
		std::vector<SEventHandle>	Trigger(const std::vector<s32> &condition, const std::vector<float> &fraction)
		{
			std::vector<SEventHandle>	h(condition.size());
			_FnTriggerEvent(TStridedMemoryView<SEventHandle>(h.data(), u32(h.size())), TStridedMemoryView<const s32>(condition.data(), u32(condition.size())),
							TStridedMemoryView<const float>(fraction.data(), u32(fraction.size())), &m_Context);
			return h;
		}

		// generate over n lanes with uniform amount, spacing and fractions.
		std::vector<SEventHandle>	Generate(u32 lanes, float carry, float amount, float spacing, float startFraction = 0.0f, float endFraction = 1.0f, s32 count = 0)
		{
			std::vector<SEventGeneratorState>	state(lanes, SEventGeneratorState{ FloatToBits(carry), count });
			return Generate(state, std::vector<float>(lanes, amount), spacing, startFraction, endFraction);
		}
		std::vector<SEventHandle>	Generate(const std::vector<SEventGeneratorState> &state, const std::vector<float> &amount, float spacing,
											 float startFraction = 0.0f, float endFraction = 1.0f)
		{
			std::vector<SEventHandle>	h(state.size());
			_FnGenerateEvent(TStridedMemoryView<SEventHandle>(h.data(), u32(h.size())),
							 TStridedMemoryView<const SEventGeneratorState>(state.data(), u32(state.size())),
							 TStridedMemoryView<const float>(amount.data(), u32(amount.size())), TStridedMemoryView<const float>(&spacing, 1, 0),
							 TStridedMemoryView<const float>(&startFraction, 1, 0), TStridedMemoryView<const float>(&endFraction, 1, 0), &m_Context);
			return h;
		}

		// A baked payload table at `handle` naming the event slot, with
		// `entries` payload slots (zero entries: none filled).
		SEventBakedEntry	*Bake(u32 handle, u32 eventSlot, u32 recordCount, u32 entries = 0)
		{
			TMemoryView<u8>	view;
			const u32		size = 16 + 24 * entries;
			EXPECT_TRUE(m_Context.AcquireTempBuffer(CStringId(kEventBakedCacheKey), size, view, handle));
			memset(view.Data(), 0, size);
			SEventBakedHeader	&h = *reinterpret_cast<SEventBakedHeader*>(view.Data());
			h.m_SlotCount = entries;
			h.m_RecordCount = recordCount;
			h.m_EventSlot = eventSlot;
			return reinterpret_cast<SEventBakedEntry*>(view.Data() + 16);
		}

		void	Kick(s32 handle, const CParticleRandomContext *random = nullptr)
		{
			_FnKickEventMember(CGuid(0), TStridedMemoryView<const s32>(&handle, 1, 0), random, &m_Context);
		}

		// The kick tasks waiting in the recording pool, in submission order.
		std::vector<CParticleTask_KickEvent*>	QueuedTasks()
		{
			std::vector<CParticleTask_KickEvent*>	out;
			for (const PAsynchronousJob &job : m_Pool->m_Queue)
				out.push_back(static_cast<CParticleTask_KickEvent*>(job.Get()));
			return out;
		}

		QwParticlesTest::CParticlesScope	m_Scope;
		CTestScene							m_Scene;
		PParticleMediumCollection			m_Collection;
		TRefPtr<CParticleDescriptor>		m_Descriptor;
		PParticleMedium						m_Medium;
		PParticlePage						m_Page;
		TRefPtr<CRecordingPool>				m_Pool;
		std::unique_ptr<Threads::SThreadContext>	m_Thread;
		TRefPtr<CTestJob>					m_Job;
		CParticleEvaluationContext			m_Context;
		CParticlePageView					m_View;
		float								m_Start = 0.0f, m_End = 0.0f, m_One = 1.0f;
	};
}
