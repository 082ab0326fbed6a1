// Drawer tasks: what each task class's run calls and with which offsets, the
// callback lists' invoke rule, the module's pools across threads, and the two
// stream operations.
#include "rh_module_test.h"
#include "rh_billboarders.h"
#include "containers_failing_alloc.h"

#include "kr_scheduler.h"
#include "kr_thread_pool.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace Flarewisp;
using namespace RhTest;

namespace
{
	// Records without vertex or index offsets leave those places at 0, so one tuple type and one
	// vector comparison serve the billboard, mesh, decal, triangle and copy callbacks.
	typedef std::tuple<const Drawers::SPageEntry*, u32, u32, u32>	TCall;	// page, particle, vertex, index offsets

	// Records the record each page callback gets.
	struct SRecorder
	{
		// Kept in call order and compared as a whole, so the page order is checked too. No lock is
		// needed because the tests call _Run directly on their own thread.
		std::vector<TCall>	m_Calls;

		void	Billboard(SBillboard_ExecPage *r) { m_Calls.emplace_back(r->m_Page, r->m_ParticleOffset, r->m_VertexOffset, r->m_IndexOffset); }
		void	Mesh(Drawers::SMesh_ExecPage *r) { m_Calls.emplace_back(r->m_Page, r->m_ParticleOffset, 0, 0); }
		void	Decal(Drawers::SDecal_ExecPage *r) { m_Calls.emplace_back(r->m_Page, r->m_ParticleOffset, 0, 0); }
		void	Triangle(Drawers::STriangle_ExecPage *r) { m_Calls.emplace_back(r->m_Page, r->m_ParticleOffset, r->m_VertexOffset, 0); }
		void	Copy(Drawers::SCopyStream_ExecPage *r) { m_Calls.emplace_back(r->m_Page, r->m_ParticleOffset, 0, 0); }
	};

	// Three pages of 5, 0 and 3 enabled particles.
	struct SPages
	{
		// The empty page sits in the middle on purpose: it must still get its callback, and the
		// page after it must see the same offsets as the empty one. Both counts of an entry are
		// equal, so these tests do not tell which of the two moves the offsets.
		Drawers::SPageEntry	m_Entries[3];
		SPages()
		{
			const u32	counts[3] = { 5, 0, 3 };
			for (u32 i = 0; i < 3; ++i)
				m_Entries[i].m_ParticleCount = m_Entries[i].m_RenderedCount = counts[i];
		}
		template<typename _Task>
		void	Fill(_Task &task, bool withNull = false)
		{
			// Tasks come from pools and may have been used before, so the list restarts at zero
			// instead of being appended to.
			task.m_Pages.m_PageCount = 0;
			for (u32 i = 0; i < 3; ++i)
			{
				ASSERT_TRUE(task.m_Pages.Add(&m_Entries[i]));
				// Puts the null between the first and second page, giving p0, null, p1, p2. A task
				// that stopped at the null would miss the last two pages.
				if (withNull && i == 0)
				{
					ASSERT_TRUE(task.m_Pages.Add(nullptr));
				}
			}
		}
	};

	u32	CountText(const std::vector<std::string> &texts, const char *text)
	{
		u32	n = 0;
		for (const std::string &t : texts)
			n += t == text ? 1 : 0;
		return n;
	}

	// Returns the same object on each call. The probe in the callback test compares addresses with
	// it to see that a task hands on the context it was run with.
	Threads::SThreadContext	&Context()
	{
		static Threads::SThreadContext	context(nullptr, 0);
		return context;
	}
}

// Each task is taken from its pool, filled by hand and run here without the scheduler. After the
// run its m_ExecPage can still be read, which shows where the running offsets ended.
TEST(DrawerTasks, PagesBatchesCallEachPageWithItsOffsets)
{
	CRenderHelpersScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	CDrawerTaskPools	&pools = *CRenderHelpersInternals::m_TaskPools;
	SPages				pages;
	const Drawers::SPageEntry	*p0 = &pages.m_Entries[0], *p1 = &pages.m_Entries[1], *p2 = &pages.m_Entries[2];

	// Billboards, on a capsule (6 vertices, 12 indices a particle), from
	// offsets (10, 100, 1000); the after-pages batch reports the empty page.
	CBillboarder	*capsule = CreateBillboarder(4);
	ASSERT_NE(capsule, nullptr);
	for (bool after : { false, true })
	{
		SRecorder	rec;
		Drawers::SBillboard_PageCallbacks	lists;
		const auto	cb = TBoundCallback<SBillboard_ExecPage*>::Make<SRecorder, &SRecorder::Billboard>(&rec);
		// The callback goes into just one of the two lists, the one this batch has to read. A
		// batch that read the other list would record no calls.
		ASSERT_TRUE((after ? lists.m_ExecAfterPage : lists.m_ExecPage).Add(cb));
		// Both pools' tasks are held through the pages-batch type, so the rest of the loop body is
		// the same for the two variants.
		TRefPtr<Drawers::Task::CBillboard_CPU_PagesBatch>	task;
		if (after)
			task = pools.m_BillboardAfterPagesBatch.Take().Get();
		else
			task = pools.m_BillboardPagesBatch.Take();
		ASSERT_NE(task, nullptr);
		pages.Fill(*task);
		task->m_ExecPage = SBillboard_ExecPage{ nullptr, capsule, nullptr, 10, 100, 1000, &lists };
		QwTest::CScopedCapture	log;
		EXPECT_TRUE(task->_Run(Context()));
		// The 5 particles of p0 move the offsets to 10 + 5 = 15, 100 + 5 * 6 = 130 and 1000 + 5 *
		// 12 = 1060. The empty p1 adds nothing, so p2 starts at the same place.
		const std::vector<TCall>	expected = { { p0, 10, 100, 1000 }, { p1, 15, 130, 1060 }, { p2, 15, 130, 1060 } };
		EXPECT_EQ(rec.m_Calls, expected) << after;
		// The task advances its own record after the last page as well: 15 + 3 = 18, 130 + 18 =
		// 148 and 1060 + 36 = 1096.
		EXPECT_EQ(task->m_ExecPage.m_ParticleOffset, 18u);
		EXPECT_EQ(task->m_ExecPage.m_VertexOffset, 148u);
		EXPECT_EQ(task->m_ExecPage.m_IndexOffset, 1096u);
		EXPECT_EQ(CountText(log->Texts(), "Page is now empty somehow..."), after ? 1u : 0u);
		// Any other message caught during the run must have this level and class too, so an
		// unexpected warning fails the test.
		for (const QwTest::CCaptureListener::SMessage &m : log->Messages())
		{
			EXPECT_EQ(m.m_Level, LogLevel_Info);
			EXPECT_EQ(m.m_ClassName, "RenderHelpers");
		}
	}
	// The billboarder is torn down in two steps, destructor first and then the raw block, with the
	// allocation kind and flag named. A plain delete would not go through this allocator call.
	capsule->~CBillboarder();
	Mem::_RawFree(capsule, Mem::Alloc_Default, Mem::AllocFlag_Object);

	// Meshes and decals add particles; triangles 3 vertices a particle, the
	// after-pages batch from the owner's second list; copied streams skip a
	// null entry.
	{
		SRecorder	rec;
		Drawers::SMesh_PageCallbacks	lists;
		ASSERT_TRUE(lists.m_ExecPage.Add(TBoundCallback<Drawers::SMesh_ExecPage*>::Make<SRecorder, &SRecorder::Mesh>(&rec)));
		auto	task = pools.m_MeshPagesBatch.Take();
		pages.Fill(*task);
		task->m_ExecPage = Drawers::SMesh_ExecPage{ &lists, nullptr, nullptr, 7 };
		EXPECT_TRUE(task->_Run(Context()));
		// From 7 the offset goes to 7 + 5 = 12, stays there for the empty page, and ends at 12 + 3
		// = 15.
		EXPECT_EQ(rec.m_Calls, (std::vector<TCall>{ { p0, 7, 0, 0 }, { p1, 12, 0, 0 }, { p2, 12, 0, 0 } }));
		EXPECT_EQ(task->m_ExecPage.m_ParticleOffset, 15u);
	}
	{
		SRecorder	rec;
		Drawers::SDecal_PageCallbacks	lists;
		ASSERT_TRUE(lists.m_ExecPage.Add(TBoundCallback<Drawers::SDecal_ExecPage*>::Make<SRecorder, &SRecorder::Decal>(&rec)));
		auto	task = pools.m_DecalPagesBatch.Take();
		pages.Fill(*task);
		task->m_ExecPage = Drawers::SDecal_ExecPage{ &lists, nullptr, nullptr, 0 };
		EXPECT_TRUE(task->_Run(Context()));
		EXPECT_EQ(rec.m_Calls, (std::vector<TCall>{ { p0, 0, 0, 0 }, { p1, 5, 0, 0 }, { p2, 5, 0, 0 } }));
	}
	for (bool after : { false, true })
	{
		// rec sits in the list the batch has to use and other in the remaining one. An empty other
		// shows that a batch never runs both lists.
		SRecorder	rec, other;
		Drawers::STriangle_PageCallbacks	lists;
		ASSERT_TRUE(lists.m_ExecPage.Add(TBoundCallback<Drawers::STriangle_ExecPage*>::Make<SRecorder, &SRecorder::Triangle>(after ? &other : &rec)));
		ASSERT_TRUE(lists.m_ExecAfterPage.Add(TBoundCallback<Drawers::STriangle_ExecPage*>::Make<SRecorder, &SRecorder::Triangle>(after ? &rec : &other)));
		TRefPtr<Drawers::Task::CTriangle_CPU_PagesBatch>	task;
		if (after)
			task = pools.m_TriangleAfterPagesBatch.Take().Get();
		else
			task = pools.m_TrianglePagesBatch.Take();
		pages.Fill(*task);
		// Triangle batches find their callback lists through m_Owner, while the mesh and decal
		// tasks above get them inside the page record.
		task->m_Owner = &lists;
		task->m_ExecPage = Drawers::STriangle_ExecPage{ { nullptr, nullptr }, nullptr, 2, 6 };
		EXPECT_TRUE(task->_Run(Context()));
		// The particle offset goes from 2 to 2 + 5 = 7 and the vertex offset from 6 to 6 + 5 * 3 =
		// 21.
		EXPECT_EQ(rec.m_Calls, (std::vector<TCall>{ { p0, 2, 6, 0 }, { p1, 7, 21, 0 }, { p2, 7, 21, 0 } })) << after;
		EXPECT_TRUE(other.m_Calls.empty()) << after;
	}
	{
		SRecorder	rec;
		TCallbackList<Drawers::SCopyStream_ExecPage*>	list;
		ASSERT_TRUE(list.Add(TBoundCallback<Drawers::SCopyStream_ExecPage*>::Make<SRecorder, &SRecorder::Copy>(&rec)));
		auto	task = pools.m_CopyStreamPagesBatch.Take();
		pages.Fill(*task, true);
		task->m_ExecPage = Drawers::SCopyStream_ExecPage{ nullptr, &list, nullptr, nullptr, 1 };
		EXPECT_TRUE(task->_Run(Context()));
		// Four entries give three calls. The null one neither calls back nor moves the offset,
		// which goes 1, 6, 6.
		EXPECT_EQ(rec.m_Calls, (std::vector<TCall>{ { p0, 1, 0, 0 }, { p1, 6, 0, 0 }, { p2, 6, 0, 0 } }));
	}

	// A batch without pages calls nothing.
	SRecorder	rec;
	Drawers::SMesh_PageCallbacks	lists;
	ASSERT_TRUE(lists.m_ExecPage.Add(TBoundCallback<Drawers::SMesh_ExecPage*>::Make<SRecorder, &SRecorder::Mesh>(&rec)));
	auto	empty = pools.m_MeshPagesBatch.Take();
	// The pool may hand back the task that the mesh block above released, pages included, so the
	// count has to be cleared here.
	empty->m_Pages.m_PageCount = 0;
	empty->m_ExecPage = Drawers::SMesh_ExecPage{ &lists, nullptr, nullptr, 0 };
	EXPECT_TRUE(empty->_Run(Context()));
	EXPECT_TRUE(rec.m_Calls.empty());
}

TEST(DrawerTasks, CallbackTasksAndThePostRenderJob)
{
	CRenderHelpersScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	CDrawerTaskPools	&pools = *CRenderHelpersInternals::m_TaskPools;
	// One list of strings for the different task kinds, so a single comparison checks both which
	// callbacks ran and in what order.
	struct SProbe
	{
		std::vector<std::string>	m_Calls;
		// The member hides the free function of the same name, hence the :: in front of the call.
		void	Context(Threads::SThreadContext &c) { m_Calls.push_back(&c == &::Context() ? "context" : "?"); }
		void	Work(Drawers::SRibbon_WorkRecord *w) { m_Calls.push_back("work " + std::to_string(w->m_ParticleStart)); }
		// The drawer pointer is really the probe's own address. It is only compared, never
		// dereferenced, so no mesh drawer has to exist.
		void	Drawer(Drawers::CMesh_CPU *d) { m_Calls.push_back(d == reinterpret_cast<Drawers::CMesh_CPU*>(this) ? "drawer" : "?"); }
		void	A(void *arg) { m_Calls.push_back("A " + std::to_string(reinterpret_cast<uintptr_t>(arg))); }
		void	B(void *arg) { m_Calls.push_back("B " + std::to_string(reinterpret_cast<uintptr_t>(arg))); }
	}	probe;

	auto	exec = pools.m_ExecCallback.Take();
	exec->m_Callback = TBoundCallback<Threads::SThreadContext&>();
	EXPECT_TRUE(exec->_Run(Context()));			// unset: nothing
	exec->m_Callback = TBoundCallback<Threads::SThreadContext&>::Make<SProbe, &SProbe::Context>(&probe);
	EXPECT_TRUE(exec->_Run(Context()));

	// The ribbon task runs a whole list through its one callback.
	TCallbackList<Drawers::SRibbon_WorkRecord*>	batch;
	ASSERT_TRUE(batch.Add(TBoundCallback<Drawers::SRibbon_WorkRecord*>::Make<SProbe, &SProbe::Work>(&probe)));
	ASSERT_TRUE(batch.Add(TBoundCallback<Drawers::SRibbon_WorkRecord*>::Make<SProbe, &SProbe::Work>(&probe)));
	auto	ribbon = pools.m_RibbonExecCb.Take();
	// InvokeCallback wraps the list in a single callback, which is what the task can hold. The
	// same entry was added twice, so one run of the task gives "work 4096" twice.
	ribbon->m_Callback = batch.InvokeCallback();
	ribbon->m_Work.m_ParticleStart = 4096;
	EXPECT_TRUE(ribbon->_Run(Context()));

	// An exec-callback task runs its own copy of the list with its drawer.
	TCallbackList<Drawers::CMesh_CPU*>	once;
	ASSERT_TRUE(once.Add(TBoundCallback<Drawers::CMesh_CPU*>::Make<SProbe, &SProbe::Drawer>(&probe)));
	auto	meshCb = pools.m_MeshExecCb.Take();
	ASSERT_TRUE(meshCb->m_Callbacks.CopyFrom(once));
	meshCb->m_Drawer = reinterpret_cast<Drawers::CMesh_CPU*>(&probe);
	// Emptying the source before the run proves that the task does not look at the original list
	// any more.
	once.Clear();
	EXPECT_TRUE(meshCb->_Run(Context()));

	EXPECT_EQ(probe.m_Calls, (std::vector<std::string>{ "context", "work 4096", "work 4096", "drawer" }));

	// Post-render: A before B, either with its argument; the event in every case.
	struct SCase { bool m_A, m_B; const char *m_Call; };
	// B is a fallback: with both callbacks set only A runs, so the first case expects "A 1" alone.
	// B gets its turn when A is unset, and with neither set there is no call.
	const SCase	cases[] = { { true, true, "A 1" }, { false, true, "B 2" }, { true, false, "A 1" }, { false, false, nullptr } };
	for (const SCase &c : cases)
	{
		probe.m_Calls.clear();
		// A fresh event for each case, so a signal from the case before cannot pass for this one.
		// It is declared before the job that points to it and therefore outlives the local
		// reference.
		CEvent	done;
		auto	post = pools.m_PostRenderTasks.Take();
		post->m_Event = &done;
		post->m_CallbackA = c.m_A ? TBoundCallback<void*>::Make<SProbe, &SProbe::A>(&probe) : TBoundCallback<void*>();
		post->m_CallbackB = c.m_B ? TBoundCallback<void*>::Make<SProbe, &SProbe::B>(&probe) : TBoundCallback<void*>();
		post->m_ArgA = reinterpret_cast<void*>(1);
		post->m_ArgB = reinterpret_cast<void*>(2);
		EXPECT_TRUE(post->_Run(Context()));
		EXPECT_TRUE(done.TryWait());
		EXPECT_EQ(probe.m_Calls, c.m_Call != nullptr ? std::vector<std::string>{ c.m_Call } : std::vector<std::string>{});
	}
	EXPECT_TRUE(pools.m_Empty.Take()->_Run(Context()));
}

TEST(DrawerTasks, CallbackListInvokeRule)
{
	// Entries add or remove entries while the list is invoked.
	struct SEntry;
	struct SScene
	{
		TCallbackList<int>		m_List;
		std::vector<int>		m_Order;
	};
	struct SEntry
	{
		SScene	*m_Scene = nullptr;
		int		m_Id = 0;
		SEntry	*m_Remove = nullptr;
		SEntry	*m_Add = nullptr;
		// Built anew on each use from the same object and method, so removal depends on two such
		// callbacks comparing equal.
		TBoundCallback<int>	Callback() { return TBoundCallback<int>::Make<SEntry, &SEntry::Call>(this); }
		void	Call(int)
		{
			// The id is noted before the list is touched, and the removal comes before the
			// addition. The expected orders below rely on both steps.
			m_Scene->m_Order.push_back(m_Id);
			if (m_Remove != nullptr)
				m_Scene->m_List.Remove(m_Remove->Callback());
			if (m_Add != nullptr)
				m_Scene->m_List.Add(m_Add->Callback());
		}
	};
	struct SCase
	{
		const char			*m_Name;
		std::vector<int>	m_List;			// entry ids in list order
		int					m_Remover, m_Removed, m_Adder, m_Added;		// -1: none
		std::vector<int>	m_Calls;
	};
	// In the third case entry 1 removes entry 0, which has already run, and then adds 3. The list
	// shrinks to { 1 } and grows to { 1, 3 }, yet 1 is not called again although its place has
	// moved, and 3 is still reached in the same Invoke. In the second case entry 2 is gone before
	// its turn, so the calls end at 1.
	const SCase	cases[] =
	{
		{ "empty", {}, -1, -1, -1, -1, {} },
		{ "removed before it is reached", { 0, 1, 2 }, 0, 2, -1, -1, { 0, 1 } },
		{ "added during the call, once", { 0, 1 }, 1, 0, 1, 3, { 0, 1, 3 } },
		{ "added by an unchanged list", { 0, 1 }, -1, -1, 0, 3, { 0, 1, 3 } },
		{ "held twice, unchanged", { 0, 1, 0 }, -1, -1, -1, -1, { 0, 1, 0 } },
	};
	for (const SCase &c : cases)
	{
		SScene	scene;
		// Ids equal array places. Entry 3 is in no starting list, so its id can appear in the
		// order only if it was added during the call.
		SEntry	entries[4];
		for (int i = 0; i < 4; ++i)
			entries[i] = SEntry{ &scene, i, nullptr, nullptr };
		if (c.m_Remover >= 0)
			entries[c.m_Remover].m_Remove = &entries[c.m_Removed];
		if (c.m_Adder >= 0)
			entries[c.m_Adder].m_Add = &entries[c.m_Added];
		for (int id : c.m_List)
			ASSERT_TRUE(scene.m_List.Add(entries[id].Callback()));
		scene.m_List.Invoke(5);
		EXPECT_EQ(scene.m_Order, c.m_Calls) << c.m_Name;
	}

	// Sixteen callbacks need no heap memory; a copy keeps entries and stamp.
	TCallbackList<int>	list;
	// The sixteen entries are identical, and a count of 16 shows that the list neither merges them
	// nor skips repeats in an unchanged list.
	int	calls = 0;
	for (u32 i = 0; i < 16; ++i)
		ASSERT_TRUE(list.Add(TBoundCallback<int>::Make(&calls, [](void *o, int) { ++*static_cast<int*>(o); })));
	list.SetStamp(7);
	TCallbackList<int>	copy;
	ASSERT_TRUE(copy.CopyFrom(list));
	{
		// Only Invoke runs inside this scope. Zero failures means that it made no allocation
		// request, rather than that it coped with a refused one.
		CScopedFailingAlloc	noHeap;
		copy.Invoke(0);
		EXPECT_EQ(CScopedFailingAlloc::Failures(), 0u);
	}
	EXPECT_EQ(calls, 16);
	EXPECT_EQ(copy.Stamp(), 7u);
	EXPECT_EQ(copy.Count(), 16u);
}

TEST(DrawerTasks, PoolPagesPerThreadAndReleasesElsewhere)
{
	CRenderHelpersScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	CDrawerTaskPools::CEmptyPool	&pool = CRenderHelpersInternals::m_TaskPools->m_Empty;
	const u32	self = CCurrentThread::ThreadID();
	ASSERT_LT(self, 256u);

	// Seventeen takes of a 16-job pool: a second page after this thread's first.
	std::vector<CDrawerTaskPools::CEmptyPool::PJob>	held(17);
	for (auto &job : held)
	{
		job = pool.Take();
		ASSERT_NE(job, nullptr);
	}
	// Of this thread's two pages one counts as shared, so the first page is not part of the shared
	// count.
	EXPECT_EQ(pool.PageCount(self), 2u);
	EXPECT_EQ(pool.SharedPageCount(), 1u);

	// Released on another thread, a job goes back to its page, where this
	// thread's next take finds it.
	Drawers::Task::CEmpty	*job = held[3].Get();
	std::thread	([&] { held[3] = nullptr; }).join();
	// The second page still has 15 unused jobs, so getting this very one shows that the released
	// job was found again, not merely that some job was free. The count below confirms that no
	// third page was opened.
	EXPECT_EQ(pool.Take().Get(), job);
	EXPECT_EQ(pool.PageCount(self), 2u);
}

TEST(DrawerTasks, EightThreadsTakeRunAndReleaseThroughThePools)
{
	// Registered threads take tasks of three pools from their own pages and
	// submit them; workers run and release them.
	CRenderHelpersScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	CDrawerTaskPools	&pools = *CRenderHelpersInternals::m_TaskPools;
	Threads::PAbstractPool	workers = Scheduler::DefaultPool();
	ASSERT_NE(workers, nullptr);
	std::atomic<u32>	runs{ 0 };
	struct SCounter
	{
		std::atomic<u32>	*m_Runs;
		void	Run(Threads::SThreadContext &) { m_Runs->fetch_add(1); }
		void	RunPost(void *) { m_Runs->fetch_add(1); }
	}	counter{ &runs };
	constexpr u32	kThreads = 8, kRounds = 40;
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < kThreads; ++t)
	{
		threads.emplace_back([&, t] {
			// Threads with an even number register and the odd ones do not, so both kinds of
			// thread use the pools at once.
			if (t % 2 == 0)
				CCurrentThread::RegisterUserThread();
			for (u32 r = 0; r < kRounds; ++r)
			{
				auto	a = pools.m_ExecCallback.Take();
				auto	b = pools.m_Empty.Take();
				auto	post = pools.m_PostRenderTasks.Take();
				// A failed take ends this thread's rounds early. The total then stays below the
				// expected one and the last check fails.
				if (a == nullptr || b == nullptr || post == nullptr)
					return;
				// The fields are set again in each round because a reused task may still hold the
				// values of an earlier one.
				a->m_Callback = TBoundCallback<Threads::SThreadContext&>::Make<SCounter, &SCounter::Run>(&counter);
				post->m_CallbackA = TBoundCallback<void*>::Make<SCounter, &SCounter::RunPost>(&counter);
				post->m_CallbackB = TBoundCallback<void*>();
				post->m_Event = nullptr;
				// Both dependencies are tied before any of the three tasks is submitted. Otherwise
				// a or b could finish before post was linked to it. This is also why post can be
				// submitted first.
				post->AddDependency(a.Get());
				post->AddDependency(b.Get());
				post->m_LaunchInline = true;
				post->RemoveDependentRefAndSubmit(workers);
				a->RemoveDependentRefAndSubmit(workers);
				b->RemoveDependentRefAndSubmit(workers);
				workers->WakeIfPending();
			}
			if (t % 2 == 0)
				CCurrentThread::UnregisterUserThread();
		});
	}
	for (std::thread &thread : threads)
		thread.join();
	// Joining the threads shows only that the tasks were submitted. The workers may still be
	// running them, so the test polls, with a limit that turns a lost task into a failed check
	// instead of a hang. Each round counts twice, once for a and once for post: 2 * 8 * 40 = 640.
	const auto	limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while (runs.load() != 2 * kThreads * kRounds && std::chrono::steady_clock::now() < limit)
		std::this_thread::yield();
	EXPECT_EQ(runs.load(), 2 * kThreads * kRounds);
	// The scope's shutdown waits for every task to come back.
}

TEST(DrawerStreams, UniformScaleStream)
{
	// Elements 16 bytes apart: the 4 bytes after each float3 are never written.
	struct SCase { float m_Scale; float m_X; };
	const float	nan = std::nanf("");
	// m_X is the expected first float and is read only for the scales 0 and 2. The scales 1 and
	// NaN have their own checks below.
	const SCase	cases[] = { { 1.0f, 0.0f }, { 0.0f, 0.0f }, { 2.0f, 2.0f }, { nan, nan } };
	for (const SCase &c : cases)
	{
		float	data[8] = { 1.0f, -0.0f, 3.0f, 77.0f, nan, 5.0f, 6.0f, 88.0f };
		float	before[8];
		memcpy(before, data, sizeof(data));
		Drawers::UniformScaleStream(TStridedMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(data), 2, 16), c.m_Scale);
		// Bytes are compared because == would miss changes here: -0.0 equals 0.0, and the NaN in
		// the data does not equal itself.
		if (c.m_Scale == 1.0f)
			EXPECT_EQ(memcmp(data, before, sizeof(data)), 0);		// bit for bit
		else if (std::isnan(c.m_Scale))
			EXPECT_TRUE(std::isnan(data[0]) && std::isnan(data[5]));
		else
		{
			EXPECT_EQ(data[0], c.m_X);
			EXPECT_EQ(data[6], 6.0f * c.m_Scale);
		}
		EXPECT_EQ(data[3], 77.0f);
		EXPECT_EQ(data[7], 88.0f);
	}
}

TEST(DrawerStreams, CopyEnabledElements)
{
	struct SCase
	{
		const char			*m_Name;
		std::vector<u8>		m_Mask;			// empty: no mask
		u32					m_Size, m_Stride, m_DstCount, m_SrcCount;
		// This is not the number of elements copied. "mask into 2" copies two and expects 4, and
		// "plain copy, short source" copies two and expects 3. Refused calls give 0.
		u32					m_Result;
		std::vector<u32>	m_Copied;		// source elements in the destination (first words)
	};
	// A stride of 0 repeats source element 0 in each destination slot. Any other stride has to
	// equal the element size, with or without a mask, or nothing is written.
	const SCase	cases[] =
	{
		{ "mask into 3", { 1, 0, 1, 1, 0 }, 4, 4, 3, 5, 4, { 0, 2, 3 } },
		{ "mask into 2", { 1, 0, 1, 1, 0 }, 4, 4, 2, 5, 4, { 0, 2 } },
		{ "mask, source ends", { 0, 0, 1, 1, 1 }, 4, 4, 4, 5, 5, { 2, 3, 4 } },
		{ "mask shorter than the source", { 1, 1 }, 8, 8, 3, 5, 5, { 0, 1 } },
		{ "stride 0 fills", {}, 8, 0, 3, 5, 3, { 0, 0, 0 } },
		{ "stride 0 fills odd sizes", {}, 20, 0, 2, 1, 2, { 0, 0 } },
		{ "plain copy", {}, 4, 4, 3, 5, 3, { 0, 1, 2 } },
		{ "plain copy, short source", { 1, 1 }, 4, 4, 3, 2, 3, { 0, 1 } },
		{ "size differs from stride", {}, 4, 8, 3, 5, 0, {} },
		{ "masked, size differs", { 1, 1, 1 }, 4, 8, 2, 3, 0, {} },
		{ "no source", { 1 }, 4, 4, 3, 0, 0, {} },
	};
	for (const SCase &c : cases)
	{
		// The test's own spacing of the source. A stride of 0 still needs room for whole elements
		// here, while the function is passed the stride of the case.
		const u32	stride = c.m_Stride != 0 ? c.m_Stride : c.m_Size;
		std::vector<u8>	source(std::max(1u, c.m_SrcCount) * stride + 32);
		for (u32 i = 0; i < std::max(1u, c.m_SrcCount); ++i)
		{
			// Each element gets its own byte pattern and its index in the first four bytes, so a
			// copy from the wrong place or of the wrong length shows up.
			memset(&source[i * stride], 0x40 + i, stride);
			memcpy(&source[i * stride], &i, 4);
		}
		std::vector<u8>	destination(c.m_DstCount * c.m_Size + 8, 0xEE);
		const TStridedMemoryView<const u8>	mask(c.m_Mask.empty() ? nullptr : c.m_Mask.data(), u32(c.m_Mask.size()), 1);
		EXPECT_EQ(Drawers::CopyEnabledElements(destination.data(), c.m_Size, c.m_DstCount, source.data(), c.m_Stride, c.m_SrcCount, mask), c.m_Result) << c.m_Name;
		for (u32 k = 0; k < c.m_Copied.size(); ++k)
			EXPECT_EQ(memcmp(&destination[k * c.m_Size], &source[c.m_Copied[k] * stride], c.m_Size), 0) << c.m_Name << " element " << k;
		// Whatever lies behind the copied elements must be untouched: unfilled slots as well as
		// the 8 extra bytes. In "mask, source ends" three of four slots are filled, so bytes 12 to
		// 23 are checked.
		for (u32 k = u32(c.m_Copied.size()) * c.m_Size; k < destination.size(); ++k)
			ASSERT_EQ(destination[k], 0xEE) << c.m_Name << " byte " << k;
	}
}
