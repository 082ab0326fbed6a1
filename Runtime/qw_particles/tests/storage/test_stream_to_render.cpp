// The stream-to-render hand-over: acquisition on a storage's render or main
// stream, culling, enabled streams, stream offsets, releases and the render
// locks that keep the simulation's writes off the listed blocks.
#include "storage_test_world.h"
#include "ps_stream_to_render.h"
#include "ps_mediums.h"
#include "ps_effect_instance.h"
#include "ps_descriptor.h"
#include "ps_updater_cpu.h"

#include "containers_failing_alloc.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace QwStorageTest;

namespace
{
	class StreamToRender : public StorageTest
	{
	public:
		// "EffectID", "pos", "w", then "on" (bool) and a virtual bool "virt".
		CParticleStorage_MainMemory	&Make(u8 virtualValue = 255)
		{
			m_Declaration.m_Fields.Clear();
			m_Declaration.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("EffectID"), BaseType_Int, 4, 0));
			m_Declaration.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("pos"), BaseType_Float3, 12, 0));
			m_Declaration.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("w"), BaseType_Float, 4, 0));
			m_Declaration.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("on"), BaseType_Bool, 1, 0));
			m_Declaration.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("virt"), BaseType_Bool, 1, 0));
			m_Declaration.m_Fields[4].m_ConstantSlot = 0;
			SCompilerIRConstant	value = {};
			memset(&value, virtualValue, sizeof(value));
			if (m_Declaration.m_ConstantData.Empty())
				m_Declaration.m_ConstantData.PushBack(value);
			else
				m_Declaration.m_ConstantData[0] = value;
			MakeDef(m_Def, { { 4, BaseType_Int, "EffectID" }, { 12, BaseType_Float3, "pos" }, { 4, BaseType_Float, "w" }, { 1, BaseType_Bool, "on" },
							 { 0, BaseType_Bool, "virt" } });
			return Bind(m_Def, CParticleStorage_MainMemory::SizeHint_Tiny, &m_Declaration);
		}

		// Main pages of `count` particles each at x = page, "on" set per `on`.
		void	Pages(std::initializer_list<u32> counts, u8 (*on)(u32 page, u32 i) = nullptr)
		{
			// Whole pages first, then each trimmed to its count.
			CParticleStream_MainMemory	&main = *m_Storage->MainStream();
			std::vector<SParticleRange>	ranges(counts.size());
			for (SParticleRange &r : ranges)
				main.AllocateParticlesIFP(r, main.PageSize(), 0);
			u32	p = 0;
			for (u32 count : counts)
			{
				SParticleRange	&r = ranges[p];
				r.m_Page->TrashFrom(count);
				main._AddParticleCount(s64(count) - main.PageSize());
				r.m_Page->SetBounds(CAABB(CFloat3(float(p), 0.0f, 0.0f), CFloat3(float(p) + 0.5f, 1.0f, 1.0f)));
				for (u32 i = 0; i < count; ++i)
				{
					const float	w = float(p * 100 + i);
					memcpy(r.m_Page->StreamData(2) + 4 * i, &w, 4);
					r.m_Page->StreamData(3)[i] = on != nullptr ? on(p, i) : 255;
				}
				++p;
			}
		}

		const CParticleStreamToRender_MainMemory	*Acquire()
		{
			return static_cast<const CParticleStreamToRender_MainMemory*>(m_Container.AcquireStream(*m_Storage));
		}

		u32	LockCount(u32 page)
		{
			CParticleStream_MainMemory	&main = *m_Storage->MainStream();
			main.LockPages();
			const u32	n = main.Page(page)->RawPage()->RenderLockCount();
			main.UnlockPages();
			return n;
		}

		void	TearDown() override
		{
			m_Container.ReleaseAll();
			StorageTest::TearDown();
		}

		SParticleDeclaration				m_Declaration;
		CParticleStreamToRenderContainer	m_Container;
	};

	bool	CullAboveOne(void *, const CAABB &box) { return box.m_Min.x() >= 1.0f; }
	bool	CullAll(void *, const CAABB &) { return true; }
}

// Setup lists the non-empty pages with a reference and a render lock each,
// the stream entries, one layout per capacity and the totals; the bounds add
// the storage's exact box.
TEST_F(StreamToRender, SetupListsThePages)
{
	Make();
	Pages({ 10, 0, 20 });
	m_Storage->StorageBounds().m_Bounds = CAABB(CFloat3(-5.0f), CFloat3(-4.0f));
	const CParticleStreamToRender_MainMemory	*view = Acquire();
	ASSERT_NE(view, nullptr);
	EXPECT_EQ(view->StorageClass(), CStringId("MainMemory"));
	EXPECT_EQ(view->ParticleCount(), 30u);
	ASSERT_EQ(view->PageCount(), 2u);
	EXPECT_EQ(view->Page(0)->m_PageIndex, 0u);
	EXPECT_EQ(view->Page(1)->m_PageIndex, 2u);
	EXPECT_EQ(view->Page(1)->m_Owner, view);
	EXPECT_EQ(view->StreamDefs().Count(), 5u);
	EXPECT_EQ(LockCount(0), 1u);
	EXPECT_EQ(view->m_Bounds.m_Min.x(), -5.0f);
	EXPECT_EQ(view->m_Bounds.m_Max.x(), 2.5f);

	// Offsets: bytes into the block, the virtual value's slot as a complement.
	const CParticleStreamToRender_MainMemory::SPage	&page = *view->Page(1);
	EXPECT_EQ(view->FindStreamField(page, 1), 32 * 4);
	EXPECT_EQ(view->FindStreamField(page, 4), -1);
	EXPECT_EQ(view->FindLayout(32).Count(), 5u);
	EXPECT_TRUE(view->FindLayout(64).Empty());
	const TStridedMemoryView<const u8>	w = view->StreamView(page, 2);
	ASSERT_EQ(w.Count(), 20u);
	float	w5;
	memcpy(&w5, &w[5], 4);
	EXPECT_EQ(w5, 205.0f);
	EXPECT_EQ(view->StreamView(page, 4).Stride(), 0u);
	EXPECT_EQ(view->StreamView(page, 4).Data()[0], 255);

	m_Container.ReleaseBack(view);
	EXPECT_EQ(LockCount(0), 0u);
	EXPECT_EQ(m_Container.AcquiredCount(), 0u);
	m_Container.ReleaseBack(view);		// nothing acquired: nothing happens
	EXPECT_EQ(m_Container.AcquiredCount(), 0u);
}

// Null answers: another storage class (one assertion), no particle (the page
// lock is not even taken), every page culled (the view reset).
TEST_F(StreamToRender, NullAnswers)
{
	class COther : public CParticleStorage
	{
	public:
		COther() : CParticleStorage(CStringId("Elsewhere")) {}
	};
	COther	other;
	{
		CAssertCount	asserts;
		EXPECT_EQ(m_Container.AcquireStream(other), nullptr);
		EXPECT_EQ(asserts.Count(), 1u);
	}

	Make();
	// Another thread holds the page lock: an empty stream answers at once.
	std::atomic<bool>	held{ false }, answered{ false }, answeredWhileHeld{ false };
	std::thread	holder([&]
	{
		m_Storage->MainStream()->LockPages();
		held = true;
		for (u32 i = 0; i < 2000 && !answered; ++i)
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		answeredWhileHeld = answered.load();
		m_Storage->MainStream()->UnlockPages();
	});
	while (!held)
		std::this_thread::yield();
	EXPECT_EQ(Acquire(), nullptr);
	answered = true;
	holder.join();
	EXPECT_TRUE(answeredWhileHeld);

	Pages({ 5, 6 });
	m_Container.m_PageCullCallback.m_Function = &CullAll;
	EXPECT_EQ(Acquire(), nullptr);
	EXPECT_EQ(m_Container.AcquiredCount(), 0u);
	EXPECT_EQ(LockCount(0), 0u);
	m_Container.m_PageCullCallback.m_Function = &CullAboveOne;
	const CParticleStreamToRender_MainMemory	*view = Acquire();
	ASSERT_NE(view, nullptr);
	EXPECT_EQ(view->PageCount(), 1u);
	EXPECT_EQ(view->ParticleCount(), 5u);

	// Out of memory: no view (its pool cannot grow), or a view whose arrays
	// cannot grow gives back what it took; the first view keeps its lock.
	{
		CScopedFailingAlloc					failing;
		CParticleStreamToRenderContainer	fresh;
		EXPECT_EQ(fresh.AcquireStream(*m_Storage), nullptr);
		EXPECT_EQ(Acquire(), nullptr);
	}
	EXPECT_EQ(m_Container.AcquiredCount(), 1u);
	EXPECT_EQ(LockCount(0), 1u);
}

// The render stream is read when it holds particles, the main stream
// otherwise.
TEST_F(StreamToRender, RenderStreamWhenItHoldsParticles)
{
	Make();
	Pages({ 7 });
	const u8	flags[] = { 0, 1, 1, 1, 0 };
	ASSERT_TRUE(m_Storage->SetRenderStreams(TMemoryView<const u8>(flags, 5)));
	const CParticleStreamToRender_MainMemory	*view = Acquire();
	ASSERT_NE(view, nullptr);
	EXPECT_EQ(view->StreamDefs().Count(), 5u) << "the main stream";
	m_Container.ReleaseAll();

	CParticleStream_MainMemory	&main = *m_Storage->MainStream();
	main.LockPages();
	CParticlePage	*page = main.Page(0);
	main.UnlockPages();
	ASSERT_TRUE(m_Storage->CollectPageToRenderStream(nullptr, CParticlePageView(page, 0, 7), m_Storage->CurrentRenderStream(), 0));
	m_Storage->SwitchRenderStream();
	view = Acquire();
	ASSERT_NE(view, nullptr);
	EXPECT_EQ(view->StreamDefs().Count(), 7u) << "the render stream, with its id";
	EXPECT_EQ(view->StreamDefs()[6].m_NameId, CStringId("_ParticleIdInSim"));
	EXPECT_EQ(view->FindStreamField(*view->Page(0), 0), -8) << "an emptied entry has no data";
}

// Enabled streams: the invalid index changes nothing, a bool stream counts
// the enabled particles and drops the pages without any (the last entry
// moves into the hole), another type counts all, a virtual 0 removes every
// page; counts and bounds keep describing the setup.
TEST_F(StreamToRender, EnabledStreams)
{
	for (const u8 virtualValue : { u8(255), u8(0) })
	{
		SCOPED_TRACE(int(virtualValue));
		m_Container.ReleaseAll();
		m_Storage = nullptr;
		Make(virtualValue);
		Pages({ 8, 8, 8, 8 }, [](u32 page, u32 i) -> u8 { return page == 1 ? 0 : (i < page ? 255 : 0); });
		CParticleStreamToRender_MainMemory	*view = const_cast<CParticleStreamToRender_MainMemory*>(Acquire());
		ASSERT_NE(view, nullptr);
		EXPECT_TRUE(view->RecordEnabledStreamId(kInvalidIndex));
		EXPECT_EQ(view->Page(1)->m_RenderedCount, 8u);
		EXPECT_TRUE(view->RecordEnabledStreamId(2));
		EXPECT_EQ(view->Page(0)->m_RenderedCount, 8u) << "not a bool: every particle";
		// Pages 0 and 1 have none on: page 3 takes 0's place, page 2 keeps its own.
		EXPECT_TRUE(view->RecordEnabledStreamId(3));
		ASSERT_EQ(view->PageCount(), 2u);
		EXPECT_EQ(view->Page(0)->m_PageIndex, 3u);
		EXPECT_EQ(view->Page(0)->m_RenderedCount, 3u);
		EXPECT_EQ(view->Page(1)->m_PageIndex, 2u);
		EXPECT_EQ(view->Page(1)->m_RenderedCount, 2u);
		EXPECT_EQ(view->ParticleCount(), 32u);
		EXPECT_EQ(view->m_Bounds.m_Max.x(), 3.5f);
		EXPECT_EQ(LockCount(0), 0u) << "a dropped page gives its lock back";
		EXPECT_EQ(view->RecordEnabledStreamId(4), virtualValue != 0);
		EXPECT_EQ(view->PageCount(), virtualValue != 0 ? 2u : 0u);
		EXPECT_EQ(view->Empty(), virtualValue == 0);
	}
}

// Culling marks pages; resetting clears the marks.
TEST_F(StreamToRender, CullAndReset)
{
	Make();
	Pages({ 3, 3, 3 });
	CParticleStreamToRender_MainMemory	*view = const_cast<CParticleStreamToRender_MainMemory*>(Acquire());
	ASSERT_NE(view, nullptr);
	SPageCullCallback	cull;
	EXPECT_FALSE(view->CullPages(cull));
	cull.m_Function = &CullAboveOne;
	EXPECT_TRUE(view->CullPages(cull));
	EXPECT_FALSE(view->Page(0)->m_Culled);
	EXPECT_TRUE(view->Page(2)->m_Culled);
	view->ResetCulling();
	EXPECT_FALSE(view->Page(2)->m_Culled);
}

// ReleaseBack releases the latest view whatever it is given; ReleaseAll
// brings every render lock back; views come again from the pool, past one
// chunk of 32.
TEST_F(StreamToRender, ReleasesRestoreTheLocks)
{
	Make();
	Pages({ 4, 4 });
	const CParticleStreamToRender	*a = m_Container.AcquireStream(*m_Storage);
	const CParticleStreamToRender	*b = m_Container.AcquireStream(*m_Storage);
	ASSERT_NE(a, nullptr);
	ASSERT_NE(b, nullptr);
	EXPECT_EQ(LockCount(0), 2u);
	m_Container.ReleaseBack(a);
	EXPECT_FALSE(a->Empty());
	EXPECT_TRUE(b->Empty());
	EXPECT_EQ(LockCount(0), 1u);
	std::vector<const CParticleStreamToRender*>	views;
	for (u32 i = 0; i < 40; ++i)
	{
		views.push_back(m_Container.AcquireStream(*m_Storage));
		ASSERT_NE(views.back(), nullptr);
	}
	EXPECT_EQ(views[0], b) << "the pooled view again";
	EXPECT_EQ(LockCount(1), 41u);
	m_Container.ReleaseAll();
	EXPECT_EQ(LockCount(0), 0u);
	EXPECT_EQ(LockCount(1), 0u);
	EXPECT_EQ(m_Container.AcquiredCount(), 0u);
	EXPECT_EQ(m_Container.AcquireStream(*m_Storage), a) << "views never move";
}

// The simulation never writes a listed block: writes, kills and page copies
// move the page to a fresh block, and the view keeps the values it took.
TEST_F(StreamToRender, WritesUnderAViewGoToCopies)
{
	PParticleMediumCollection	collection = Mem::New<CParticleMediumCollection>();
	TRefPtr<CParticleDescriptor>	descriptor = Mem::New<CParticleDescriptor>();
	descriptor->m_State = CParticleDescriptor::State_Built;
	descriptor->m_Usable = true;
	CParticleMedium	*medium = collection->FindOrCreateCompatibleMedium(descriptor.Get());
	ASSERT_NE(medium, nullptr);
	std::vector<PParticleEffectInstance>	keep;
	for (u32 i = 0; i < 2; ++i)
		keep.push_back(CParticleEffectInstance::Create(nullptr, collection.Get()));
	const CEffectID	killed = collection->RegisterEffectInstance(keep[0].Get(), false, 0.0f, 0.0f);
	const CEffectID	other = collection->RegisterEffectInstance(keep[1].Get(), false, 0.0f, 0.0f);
	ASSERT_TRUE(medium->AppendParticles(killed, 5));
	ASSERT_TRUE(medium->AppendParticles(other, 5));

	CParticleStreamToRenderContainer	container;
	const CParticleStreamToRender_MainMemory	*view = static_cast<const CParticleStreamToRender_MainMemory*>(container.AcquireStream(*medium->Storage()));
	ASSERT_NE(view, nullptr);
	const TStridedMemoryView<const u8>	ids = view->StreamView(*view->Page(0), 0);
	collection->KillEffectInstances(TMemoryView<const CEffectID>(&killed, 1));
	CParticleStream_MainMemory	&main = *static_cast<CParticleStorage_MainMemory*>(medium->Storage())->MainStream();
	main.LockPages();
	const PParticlePage	killedPage = main.Page(0);
	main.UnlockPages();
	static_cast<CParticleUpdater_CPU*>(medium->Updater())->_KillAllPendingParticles(killedPage.Get());
	EXPECT_EQ(main.ParticleCount(), 5u);
	for (u32 i = 0; i < 10; ++i)
	{
		CEffectID	id;
		memcpy(&id, &ids[i], 4);
		EXPECT_EQ(id, i < 5 ? killed : other) << "the view keeps what it took";
	}
	main.LockPages();
	EXPECT_NE(main.Page(0)->RawPage(), view->Page(0)->m_RawPage.Get());
	EXPECT_TRUE(main.Page(0)->ReadyToWrite());
	main.UnlockPages();
	container.ReleaseAll();
	collection->UpdateDt(0.0f);
	collection = nullptr;
}
