// Event kicks: a parent layer's chunk of events becomes particles in every
// layer its event feeds, inline chunks lose killed instances' events, deferred
// chunks are spread over the step with their payloads interpolated, and the
// limit on due events per particle holds.
#include "updaters_test_world.h"
#include "../common/ps_test_support.h"

#include "ps_effect.h"
#include "ps_event_connection_map.h"
#include "ps_particles_internals.h"
#include "ps_updater_cpu_kick_event.h"
#include "kr_log.h"
#include "kr_perf_monitor.h"
#include "kr_profiler.h"
#include "qw_failing_alloc.h"
#include "ps_page_pool.h"
#include "kr_thread_pool.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace
{
	using namespace Flarewisp;
	using namespace QwUpdatersTest;
	using namespace Flarewisp::ParticleScript::CPU;

	// What the targets' spawns saw, per spawned range.
	struct SSeen
	{
		u32					m_Medium;
		std::vector<float>	m_Times;
		std::vector<u32>	m_Seeds;
		// Base of the self IDs handed to the range, or ~0u when the context carried no spawner
		// fields.
		u32					m_SelfBase;
		// First word of each element of each BaseType_Float stream, appended stream after stream.
		std::vector<float>	m_FloatPayload;
		// First word of each element of every stream that is not BaseType_Float, read as an
		// integer. It reads cleanly only where the layout has a single integer field; mixed
		// layouts are checked through m_Words.
		std::vector<s32>	m_IntPayload;
		std::vector<std::vector<float>>	m_Words;		// per element, every 4-byte word as a float (ints converted)
	};
	// Guards g_Seen, since spawns of an update may run on several workers. The tests read the list
	// without it, after the fence or after a launch on their own thread.
	std::mutex			g_Lock;
	std::vector<SSeen>	g_Seen;

	// Native spawn function of the target layers. It copies what it needs out of the context into
	// a record of its own, so nothing in g_Seen points at event memory once the spawn has
	// returned.
	void	Capture(CParticleEvaluationContext &context)
	{
		SSeen	s;
		s.m_Medium = context.m_Medium->IndexInCollection();
		const u32	n = context.ParticleCount();
		for (u32 i = 0; i < n; ++i)
			s.m_Times.push_back(context.m_TimeWindowEnd[i]);
		const SSpawnerFields	*f = context.m_SpawnerFields;
		s.m_SelfBase = f != nullptr ? f->m_SelfIDBase : ~0u;
		for (u32 i = 0; f != nullptr && i < f->m_Seeds.Count(); ++i)
			s.m_Seeds.push_back(f->m_Seeds[i]);
		if (const SEventPayloadView *p = context.m_EventPayloadView)
		{
			for (u32 e = 0; e < p->m_Streams.Count(); ++e)
			{
				const SEventPayloadView::SStream	&st = p->m_Streams[e];
				const u32	type = p->m_Elements[e].m_Type;
				// Number of 4-byte words in one element, from its type code: codes 1 to 4 and 25
				// to 28 give one to four integer words, 31 and up give code - 30 float words. The
				// quaternion is tested first so that its code does not reach the subtractions.
				const u32	words = type == BaseType_Quaternion ? 4u : type <= 4 ? type : type <= 28 ? type - 24 : type - 30;
				s.m_Words.emplace_back();
				for (u32 i = 0; st.m_Data != nullptr && i < p->m_ElementCount; ++i)
				{
					for (u32 w = 0; w < words; ++w)
					{
						// The view may start inside the stream, so m_FirstElement is added before
						// the stride is applied; word w lies 4 x w bytes further. The bytes are
						// copied out with memcpy because a u8 pointer promises no alignment.
						const u8	*v = st.m_Data + u64(st.m_Stride) * (p->m_FirstElement + i) + 4 * w;
						float		f;
						s32			x;
						memcpy(&f, v, 4);
						memcpy(&x, v, 4);
						// Both readings come from the same four bytes and the type picks one. An
						// integer 3 is stored as 3.0, so one list of floats can be compared for
						// every type.
						s.m_Words.back().push_back((type >= 25 && type <= 28) || type <= 4 ? float(x) : f);
					}
				}
				// Second pass over the same stream, for the two flat lists: only the first word of
				// each element is taken.
				for (u32 i = 0; st.m_Data != nullptr && i < p->m_ElementCount; ++i)
				{
					const u8	*v = st.m_Data + u64(st.m_Stride) * (p->m_FirstElement + i);
					if (p->m_Elements[e].m_Type == BaseType_Float)
					{
						float	x;
						memcpy(&x, v, 4);
						s.m_FloatPayload.push_back(x);
					}
					else
					{
						s32	x;
						memcpy(&x, v, 4);
						s.m_IntPayload.push_back(x);
					}
				}
			}
		}
		// Locked only for the append; the record is complete by then, so concurrent spawns hold
		// each other up briefly.
		std::lock_guard<std::mutex>	lock(g_Lock);
		g_Seen.push_back(s);
	}

	// Counts the particles library's log lines holding a text.
	class QwEventsCapture
	{
	public:
		// Listening starts here and ends with the object, so a capture declared inside a loop
		// counts the lines of that pass alone.
		QwEventsCapture() : m_Listener(Mem::New<CListener>()) { CLog::AddListener(m_Listener); }
		~QwEventsCapture() { CLog::RemoveListener(m_Listener); }
		// Counts lines, not occurrences: a line holding the text twice adds one.
		u32		Count(const char *text)
		{
			std::lock_guard<std::mutex>	lock(m_Listener->m_Lock);
			u32	n = 0;
			for (const std::string &l : m_Listener->m_Lines)
				n += l.find(text) != std::string::npos ? 1u : 0u;
			return n;
		}
	private:
		class CListener : public ILogListener
		{
		public:
			// May be called from whichever thread logs, hence the lock. Lines of other log classes
			// are dropped here.
			void	Notify(s32, u32 logClass, const char *text) override
			{
				std::lock_guard<std::mutex>	lock(m_Lock);
				if (logClass == Particles::LogClass())
					m_Lines.push_back(text);
			}
			std::mutex					m_Lock;
			std::vector<std::string>	m_Lines;
		};
		TRefPtr<CListener>	m_Listener;
	};

	// Fixture around a parent layer at medium 0 and its targets from medium 1 on. A test either
	// sets up a kick task by hand and runs it with Launch, or lets a whole update do so through
	// KickingParents; the targets' spawns report to g_Seen.
	class KickEvents : public ::testing::Test, public CKickWorld
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Libraries.m_Ok);
			ASSERT_TRUE(m_S.InitInstalled({ { "Position", BaseType_Float3 }, { "Velocity", BaseType_Float3 } }));
			// The list is global and outlives each test, so records of the previous one must go
			// before anything spawns.
			g_Seen.clear();
			m_Target.m_Name = "qw_child";
			m_Target.m_NativeSpawn = &Capture;
		}
		void	TearDown() override
		{
			// The fence comes first: jobs of a running update still use the mediums and the effect
			// that the next lines release.
			if (m_Collection != nullptr)
				m_Collection->UpdateFence(CEvent::Infinite);
			m_Instance = nullptr;
			m_Effect = nullptr;
			m_Collection = nullptr;
			m_File.reset();
			// The limit is global to the library. A test that lowered it to 4 would otherwise make
			// later tests drop their events.
			CParticlesInternals::SetMaxEventsPerParticle(__builtin_huge_valf());
		}

		// A parent layer whose event 0 (payloads "Heat" float and "Left" int
		// counter) feeds `targets` child layers, installed in a collection.
		void	Build(u32 targets, const std::vector<std::pair<const char*, u32>> &fields = { { "Heat", BaseType_Float }, { "Left", BaseType_Int } })
		{
			// Holds pointers into m_Targets or to m_Target, so m_Targets must be filled before
			// Build and left alone during it. Targets beyond the end of m_Targets share the one
			// m_Target spec.
			std::vector<const SLayerSpec*>	specs;
			for (u32 l = 0; l < targets; ++l)
				specs.push_back(l < m_Targets.size() ? &m_Targets[l] : &m_Target);
			std::string	failure;
			ASSERT_TRUE(BuildKickEffect(m_S, m_Parent, specs, fields, failure)) << failure;
		}

		// n parents whose stage kicks one child each, spawned into one
		// target layer and updated over 0.1 s.
		void	KickingParents(u32 n)
		{
			// The null script and TriggerAndKick share index 0: the parent has one stage, run by
			// the native function.
			m_Parent.m_Stages = { nullptr };
			m_Parent.m_NativeStages = { &TriggerAndKick };
			Build(1);
			m_Instance = CParticleEffectInstance::Create(nullptr, m_Collection.Get());
			const CEffectID	id = m_Collection->RegisterEffectInstance(m_Instance.Get(), false, 0.0f, 0.0f);
			std::vector<float>	times(n, 0.0f);
			std::vector<u32>	ids(n, id);
			// One reference per parent about to be spawned, taken before SpawnStream uses the ID n
			// times.
			m_Collection->IncrementEffectIDRefs(id, n, true);
			m_Mediums[0]->Updater()->SpawnStream(TStridedMemoryView<const float>(times.data(), n), TStridedMemoryView<const u32>(ids.data(), n), TStridedMemoryView<const u32>());
			m_Collection->UpdateDt(0.1f);
			// Waiting here lets callers read the storages and g_Seen without racing the update's
			// jobs.
			m_Collection->UpdateFence(CEvent::Infinite);
		}

		// Runs the task to its end on the calling thread, so results can be checked as soon as it
		// returns. The pool lives until then, as the context refers to it.
		void	Launch(CParticleTask_KickEvent *task)
		{
			TRefPtr<QwEventsPool>	pool = Mem::New<QwEventsPool>();
			Threads::SThreadContext	context(pool.Get(), 0u);
			task->Launch(context);
		}

		class QwEventsPool : public Threads::CAbstractPool
		{
		public:
			// Jobs submitted during a launch are dropped; a test sees only what the task did
			// itself.
			void	SubmitTask(CAsynchronousJob *) override {}
		};

		CUpdaterLibraries						m_Libraries;
		QwScriptsTest::CScriptHarness			m_S;
		SLayerSpec								m_Parent, m_Target;
		std::vector<SLayerSpec>					m_Targets;		// per target when set, else m_Target
		PParticleEffectInstance					m_Instance;
	};

	TEST_F(KickEvents, InlineEventsSpawnInEveryTargetWithTheirPayloadsAndKilledRunsDrop)
	{
		Build(2);
		PParticleEffectInstance	a = CParticleEffectInstance::Create(nullptr, m_Collection.Get());
		PParticleEffectInstance	b = CParticleEffectInstance::Create(nullptr, m_Collection.Get());
		const CEffectID	ida = m_Collection->RegisterEffectInstance(a.Get(), false, 0.0f, 0.0f);
		const CEffectID	idb = m_Collection->RegisterEffectInstance(b.Get(), false, 0.0f, 0.0f);
		// Events 0-2 of instance a, 3-4 of the killed instance b, 5 of a.
		const float	times[6] = { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f };
		// Three runs of equal IDs: a, b, a. The killed run lies in the middle, so dropping it
		// requires moving event 5 down behind event 2 in every stream.
		const u32	ids[6] = { ida, ida, ida, idb, idb, ida };
		const u32	seeds[6] = { 11, 12, 13, 14, 15, 16 };
		const u64	selfs[6] = { 1, 2, 3, 4, 5, 6 };
		float		heat[6] = { 10, 20, 30, 40, 50, 60 };
		s32			left[6] = { 1, 2, 3, 4, 5, 6 };
		SEventBakedEntry	entries[2] = { { reinterpret_cast<const u8*>(heat), 6, 4, 0, 0 }, { reinterpret_cast<const u8*>(left), 6, 4, 0, 0 } };
		SEventKickPayloads	payloads;
		payloads.m_Entries = entries;
		payloads.m_EntryCount = 2;
		payloads.m_EventCount = 6;
		// Killed after the events exist but before the task is set up, as when an instance dies
		// between its events and their kick.
		m_Collection->KillEffectInstances(TMemoryView<const CEffectID>(&idb, 1));

		// Reserving zero IDs reads the counter without moving it.
		const u32	before = m_Mediums[0]->ReserveSpawnCounter(0);
		CParticleTask_KickEvent::PTask	task = CParticleTask_KickEvent::Pool().Take();
		ASSERT_NE(task, nullptr);
		ASSERT_TRUE(task->Setup(nullptr, m_Mediums[0], nullptr, 0, SUpdateSimArgs(), TStridedMemoryView<const float>(times, 6),
								TStridedMemoryView<const u32>(ids, 6), TStridedMemoryView<const u64>(selfs, 6), TStridedMemoryView<const u32>(seeds, 6), payloads, 0));
		Launch(task.Get());

		// Two targets: each gets the four events left. The set-up reserved the
		// self IDs of both targets' six events, the dropped ones included.
		EXPECT_EQ(Newborns(1), 4u);
		EXPECT_EQ(Newborns(2), 4u);
		EXPECT_EQ(task->FirstSpawnIndex(), before);
		EXPECT_EQ(m_Mediums[0]->ReserveSpawnCounter(0) - before, 12u);
		// One range per target, not one per surviving run: the events left were packed together
		// before spawning.
		ASSERT_EQ(g_Seen.size(), 2u);
		for (u32 t = 0; t < 2; ++t)
		{
			EXPECT_EQ(g_Seen[t].m_Times, (std::vector<float>{ 0.1f, 0.2f, 0.3f, 0.6f }));
			EXPECT_EQ(g_Seen[t].m_Seeds, (std::vector<u32>{ 11, 12, 13, 16 }));
			EXPECT_EQ(g_Seen[t].m_FloatPayload, (std::vector<float>{ 10, 20, 30, 60 }));
			EXPECT_EQ(g_Seen[t].m_IntPayload, (std::vector<s32>{ 1, 2, 3, 6 }));
			// The bases are packed by surviving events: the first target starts at before, the
			// second at before + 4. Of the 12 IDs reserved, the last four stay unused.
			EXPECT_EQ(g_Seen[t].m_SelfBase, before + 4 * t);
		}
	}

	TEST_F(KickEvents, DeferredEventsSpreadOverTheStepWithInterpolatedPayloadsAndCounters)
	{
		Build(1);
		struct SCase
		{
			float				m_Phase, m_Elapsed, m_Period;
			u32					m_Budget;
			float				m_Limit;
			std::vector<float>	m_Times;		// time left = the fraction (start 0, end 1)
			std::vector<s32>	m_Counters;
			bool				m_Logged;
		};
		// The first event falls at (1 - phase) x period = 0.5 x 0.25 = 0.125, the next ones a
		// period apart, up to 0.875. The counter of 100 is the value after all four, so they get
		// 100 - 4 = 96 up to 99. A period of 0 gives no event, and reaching the limit drops them
		// all instead of clipping them.
		const SCase	cases[] = {
			{ 0.5f, 1.0f, 0.25f, 256, __builtin_huge_valf(), { 0.125f, 0.375f, 0.625f, 0.875f }, { 96, 97, 98, 99 }, false },
			// A budget of two: the run also counts the two events left to later chunks.
			{ 0.5f, 1.0f, 0.25f, 2, __builtin_huge_valf(), { 0.125f, 0.375f }, { 96, 97 }, false },
			{ 0.5f, 1.0f, 0.0f, 256, __builtin_huge_valf(), {}, {}, false },
			{ 0.5f, 1.0f, 0.25f, 256, 4.0f, {}, {}, true },
		};
		for (const SCase &c : cases)
		{
			g_Seen.clear();
			CParticlesInternals::SetMaxEventsPerParticle(c.m_Limit);
			QwEventsCapture	capture;
			const float	start = 0.0f, end = 1.0f;
			// No instance is registered in this test, so the event belongs to none and no killed
			// run comes into play.
			const u32	id = 0xFFFFFFFFu;
			// Heat: K = 1 (rows start 0 and end 8); Left: K = 0 counter of 100.
			float	heat[8] = { 0.0f, 0, 0, 0, 8.0f, 0, 0, 0 };
			s32		left[4] = { 100, 0, 0, 0 };
			// The fourth field tells how a payload varies: 0 is one constant row, 1 a start and an
			// end row, and 3 << 8 marks the counter.
			SEventBakedEntry	entries[2] = { { reinterpret_cast<const u8*>(heat), 1, 4, 1, 0 }, { reinterpret_cast<const u8*>(left), 1, 4, 3u << 8, 0 } };
			SEventKickPayloads	payloads;
			payloads.m_Entries = entries;
			payloads.m_EntryCount = 2;
			payloads.m_EventCount = 1;
			CParticleTask_KickEvent::PTask	task = CParticleTask_KickEvent::Pool().Take();
			ASSERT_NE(task, nullptr);
			// The chunk holds one particle, so the addresses of single values serve as arrays of
			// length one. Self IDs and seeds are left empty.
			ASSERT_TRUE(task->SetupWithPayloads(nullptr, m_Mediums[0], nullptr, 0, SUpdateSimArgs(), c.m_Budget, 0, 0, 0,
												&c.m_Phase, &c.m_Elapsed, &c.m_Period, &start, &end, TStridedMemoryView<const u32>(&id, 1),
												TStridedMemoryView<const u64>(), TStridedMemoryView<const u32>(), payloads, 0));
			// Newborns of earlier cases are still waiting in the target, so each case measures the
			// difference.
			const u32	before = Newborns(1);
			Launch(task.Get());
			EXPECT_EQ(Newborns(1) - before, u32(c.m_Times.size()));
			std::vector<float>	times, heats;
			std::vector<s32>	counters;
			// The ranges are joined before comparing: the order of the events matters here, not
			// how many ranges carried them.
			for (const SSeen &s : g_Seen)
			{
				times.insert(times.end(), s.m_Times.begin(), s.m_Times.end());
				heats.insert(heats.end(), s.m_FloatPayload.begin(), s.m_FloatPayload.end());
				counters.insert(counters.end(), s.m_IntPayload.begin(), s.m_IntPayload.end());
			}
			EXPECT_EQ(times, c.m_Times);
			ASSERT_EQ(heats.size(), c.m_Times.size());
			for (u32 i = 0; i < heats.size(); ++i)
				EXPECT_FLOAT_EQ(heats[i], 8.0f * c.m_Times[i]);
			EXPECT_EQ(counters, c.m_Counters);
			EXPECT_EQ(capture.Count("overflowed max SDK limit, configured to 4.000e+00"), c.m_Logged ? 1u : 0u);
		}
	}

	TEST_F(KickEvents, DeferredPayloadsInterpolatePerType)
	{
		Build(1, { { "Curve", BaseType_Float }, { "Steps", BaseType_Int }, { "Turn", BaseType_Quaternion }, { "Fixed", BaseType_Float2 }, { "Flag", BaseType_Bool } });
		// One particle, two events at fractions 0.5 and 1.0. Rows are four values apart.
		const float	phase = 0.0f, elapsed = 1.0f, period = 0.5f, start = 0.0f, end = 1.0f;
		const u32	id = 0xFFFFFFFFu;
		float	curve[16] = { 0.0f, 0, 0, 0, 1.0f, 0, 0, 0, 4.0f, 0, 0, 0, 2.0f, 0, 0, 0 };		// start, end, tangents
		s32		steps[8] = { 0, 0, 0, 0, 3, 0, 0, 0 };
		float	turn[32] = { 0.0f, 0.0f, -0.6f, -0.8f };		// the start on the far hemisphere of the end
		// A row is four values, and a quaternion is four floats, so the end row starts at float
		// 16; this sets its w.
		turn[16 + 3] = 1.0f;
		float	fixed[8] = { 5.0f, 6.0f };
		s32		flag[8] = { 1, 0, 0, 0, 0, 0, 0, 0 };
		const SEventBakedEntry	entries[5] = {
			{ reinterpret_cast<const u8*>(curve), 1, 4, 3, 0 }, { reinterpret_cast<const u8*>(steps), 1, 4, 1, 0 },
			{ reinterpret_cast<const u8*>(turn), 1, 16, 1, 0 }, { reinterpret_cast<const u8*>(fixed), 1, 8, 0, 0 },
			{ reinterpret_cast<const u8*>(flag), 1, 4, 1, 0 } };
		SEventKickPayloads	payloads;
		payloads.m_Entries = entries;
		payloads.m_EntryCount = 5;
		payloads.m_EventCount = 1;
		CParticleTask_KickEvent::PTask	task = CParticleTask_KickEvent::Pool().Take();
		ASSERT_NE(task, nullptr);
		ASSERT_TRUE(task->SetupWithPayloads(nullptr, m_Mediums[0], nullptr, 0, SUpdateSimArgs(), 256, 0, 0, 0, &phase, &elapsed, &period, &start, &end,
											TStridedMemoryView<const u32>(&id, 1), TStridedMemoryView<const u64>(), TStridedMemoryView<const u32>(), payloads, 0));
		Launch(task.Get());
		ASSERT_EQ(g_Seen.size(), 1u);
		const std::vector<std::vector<float>>	&w = g_Seen[0].m_Words;
		ASSERT_EQ(w.size(), 5u);
		EXPECT_EQ(g_Seen[0].m_Times, (std::vector<float>{ 0.5f, 1.0f }));
		// Cubic: 0.5 + (t^3 - 2t^2 + t) x 4 + (t^3 - t^2) x 2 at 0.5; the end at 1.
		EXPECT_FLOAT_EQ(w[0][0], 0.75f);
		// At 0.5 the tangent terms are 0.125 x 4 and -0.125 x 2, giving 0.5 + 0.5 - 0.25 = 0.75.
		// At 1 both vanish and the end value is left.
		EXPECT_FLOAT_EQ(w[0][1], 1.0f);
		EXPECT_EQ(w[1], (std::vector<float>{ 1.0f, 3.0f }));		// 1.5 truncated, 3
		// The dot product of start and end is -0.8, so the start is negated to (0, 0, 0.6, 0.8) to
		// take the short way round. Halfway to (0, 0, 0, 1) lies (0, 0, 0.3, 0.9), which is then
		// normalised.
		const float	r = 1.0f / std::sqrt(0.09f + 0.81f);
		ASSERT_EQ(w[2].size(), 8u);
		EXPECT_NEAR(w[2][2], 0.3f * r, 1e-6f);
		EXPECT_NEAR(w[2][3], 0.9f * r, 1e-6f);
		EXPECT_NEAR(w[2][7], 1.0f, 1e-6f);
		EXPECT_EQ(w[3], (std::vector<float>{ 5.0f, 6.0f, 5.0f, 6.0f }));
		// The flag goes from 1 to 0, yet both events get 1: a bool keeps its start value, even at
		// fraction 1.0.
		EXPECT_EQ(w[4], (std::vector<float>{ 1.0f, 1.0f }));
	}

	TEST_F(KickEvents, AParentLayersKicksSpawnItsChildrenInTheUpdate)
	{
		const u32	n = 300;
		KickingParents(n);
		const u32	parents = Storage(0)->ParticleCount();
		EXPECT_EQ(parents, n);
		// One child per parent, its time left within the step.
		std::vector<float>	seen;
		for (const SSeen &s : g_Seen)
			seen.insert(seen.end(), s.m_Times.begin(), s.m_Times.end());
		EXPECT_EQ(u32(seen.size()), parents);
		// Children may be merged into the storage or still wait as newborns when the update ends,
		// so only the sum is fixed.
		EXPECT_EQ(Storage(1)->ParticleCount() + Newborns(1), parents);
		for (float t : seen)
		{
			EXPECT_GE(t, 0.0f);
			EXPECT_LE(t, 0.1f);
		}
	}

	// A target storage that cannot allocate: the notice is recorded once, and
	// the other target still gets every particle.
	TEST_F(KickEvents, AFailingTargetIsNotedOnceWhileTheOthersSpawn)
	{
		m_Targets.resize(2, m_Target);
		m_Targets[0].m_PageCapacity = 1024;		// pages far larger than the other target's
		m_Targets[1].m_PageCapacity = 32;
		Build(2);
		PParticleEffectInstance	a = CParticleEffectInstance::Create(nullptr, m_Collection.Get());
		const CEffectID	id = m_Collection->RegisterEffectInstance(a.Get(), false, 0.0f, 0.0f);
		const float	times[4] = { 0.1f, 0.2f, 0.3f, 0.4f };
		const u32	ids[4] = { id, id, id, id };
		const u32	seeds[4] = { 1, 2, 3, 4 };
		const u64	selfs[4] = { 1, 2, 3, 4 };
		float		heat[4] = { 10, 20, 30, 40 };
		s32			left[4] = { 1, 2, 3, 4 };
		SEventBakedEntry	entries[2] = { { reinterpret_cast<const u8*>(heat), 4, 4, 0, 0 }, { reinterpret_cast<const u8*>(left), 4, 4, 0, 0 } };
		SEventKickPayloads	payloads;
		payloads.m_Entries = entries;
		payloads.m_EntryCount = 2;
		payloads.m_EventCount = 4;
		CPerfMonitor	*monitor = Profiler::SlowPathMonitor();
		ASSERT_NE(monitor, nullptr);
		// The monitor is shared, so notices left by earlier code would show up in the exact
		// comparison below.
		CPerfMonitor::Clear(monitor);
		// Two rounds tell a repeated notice from a repeated entry: the second failure must raise
		// the hit count of the first.
		for (u32 round = 0; round < 2; ++round)
		{
			CParticleTask_KickEvent::PTask	task = CParticleTask_KickEvent::Pool().Take();
			ASSERT_NE(task, nullptr);
			ASSERT_TRUE(task->Setup(nullptr, m_Mediums[0], nullptr, 0, SUpdateSimArgs(), TStridedMemoryView<const float>(times, 4),
									TStridedMemoryView<const u32>(ids, 4), TStridedMemoryView<const u64>(selfs, 4), TStridedMemoryView<const u32>(seeds, 4),
									payloads, 0));
			// No cached page blocks: the large target's page must be allocated, and cannot be.
			CParticleRawPagePool::Global()->Purge();
			{
				CScopedFailingAlloc	fail(0, 32768);
				Launch(task.Get());
				// Proves that the allocation really failed; without it, an empty first target
				// could have another cause.
				EXPECT_GT(CScopedFailingAlloc::Failures(), 0u);
			}
			EXPECT_EQ(Newborns(1), 0u);
			EXPECT_EQ(Newborns(2), 4u * (round + 1));
		}
		std::vector<std::pair<std::string, s32>>	notices;
		CPerfMonitor::ForEach(monitor, [](void *user, const CString &, const CString &message, s32 hits)
		{
			static_cast<std::vector<std::pair<std::string, s32>>*>(user)->emplace_back(message.Data(), hits);
		}, &notices);
		EXPECT_EQ(notices, (std::vector<std::pair<std::string, s32>>{ { "Event generator : failed allocating particles", 2 } })) << "one entry, two hits";
	}

	// Children kicked by the parents of one update draw independently: the
	// seeds each parent's event hands its child go through the target's
	// seeding, so neighbouring children do not draw in lockstep.
	TEST_F(KickEvents, KickedChildrenDrawIndependently)
	{
		m_Parent.m_PageCapacity = 1024;
		m_Target.m_PageCapacity = 1024;
		const u32	n = 4096;
		KickingParents(n);
		// The children's states, wherever they wait (merged or newborn).
		std::vector<u32>	states;
		CParticleStorage_MainMemory	&storage = *Storage(1);
		// A child sits in exactly one of these three streams, depending on whether its spawn has
		// been merged yet.
		for (CParticleStream_MainMemory *stream : { storage.MainStream(), &storage.SpawnStream(0), &storage.SpawnStream(1) })
		{
			stream->LockPages();
			for (u32 p = 0; p < stream->PageCount(); ++p)
			{
				const CParticlePage	&page = *stream->Pages()[p];
				const u32	*ctx = reinterpret_cast<const u32*>(page.StreamData(page.StreamId(CStringId("_DRandCtx"))));
				if (ctx != nullptr)
					states.insert(states.end(), ctx, ctx + page.Count());
			}
			stream->UnlockPages();
		}
		// One state per child: a lost or doubly counted child fails here, before the statistics
		// can blur it.
		ASSERT_EQ(states.size(), n);
		std::vector<u32>	first, second;
		Draws(states, first, second);
		EXPECT_LT(PairChiSquare(first, first), kPairChiSquareBound);
		// The first test compares first draws among themselves, this one second draws with first
		// draws, which also catches sequences that are shifted copies of each other.
		EXPECT_LT(PairChiSquare(second, first), kPairChiSquareBound);
	}
}
