// What the frame collector, render medium, draw-call and draw-request tests
// share: the libraries, a medium collection whose mediums hold particles in
// main memory, renderer declarations, a renderer cache, a batch drawer that
// counts its hooks, and a frame collector with factories for both.
#pragma once

#include "rh_module_test.h"
#include "rh_frame_collector.h"
#include "rh_renderer_cache.h"

#include "ps_particles.h"
#include "ps_mediums.h"
#include "ps_descriptor.h"
#include "ps_effect_instance.h"
#include "hbo_module.h"
#include "cp_value_types.h"
#include "kr_assert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace RhFrameTest
{
	using namespace Flarewisp;

	// Base objects, particles (with or without renderer statistics) and the
	// render helpers, for one test.
	class CLibraries
	{
	public:
		explicit CLibraries(bool statistics = false)
		{
			CQWParticlesBase::Config	particles;
			particles.m_RendererStatistics = statistics;
			m_Ok = BaseObject::Startup(CQWBaseObject::Config()) && CQWParticles::Startup(particles) && CQWRenderHelpers::Startup(RhTest::FeatureConfig(false));
		}
		~CLibraries()
		{
			CQWRenderHelpers::Shutdown();
			CQWParticles::Shutdown();
			BaseObject::Shutdown();
		}
		bool	m_Ok = false;
	};

	class CTestCache : public CRendererCacheBase
	{
	public:
		void	UpdateThread_BuildBillboardingFlags(const CRendererDataBase &) override { m_Flags = s_Flags; }
		static inline u16	s_Flags = 2;		// the merge bit
	};

	// A renderer property holding one 32-bit value.
	template<typename T>
	SRendererProperty	ScalarProperty(CStringId name, u32 type, T value)
	{
		static_assert(sizeof(T) == 4);
		SRendererProperty	p;
		p.m_Name = name;
		p.m_Type = type;
		memcpy(p.m_Value, &value, 4);
		return p;
	}
	inline SRendererProperty	IntProperty(CStringId name, s32 value) { return ScalarProperty(name, PropertyType_Int, value); }
	inline SRendererProperty	FloatProperty(CStringId name, float value) { return ScalarProperty(name, PropertyType_Float, value); }

	// A renderer of a declaration of those properties (class kClass unless
	// told otherwise), with a test cache of those flags.
	template<u32 kClass>
	struct TTestRenderer
	{
		SRendererDeclaration			m_Declaration;
		TRefPtr<CRendererDataBase>		m_Renderer;

		explicit TTestRenderer(u16 flags, std::initializer_list<SRendererProperty> properties = {}, u32 rendererClass = kClass)
		{
			for (const SRendererProperty &p : properties)
				m_Declaration.m_Properties.PushBack(p);
			m_Renderer = CRendererDataBase::Create(rendererClass, m_Declaration);
			TRefPtr<CTestCache>	cache = Mem::New<CTestCache>();
			cache->m_Flags = flags;
			m_Renderer->m_RendererCache = cache.Get();
		}
	};

	// Counts every hook; a step can be made to fail.
	class CCountingDrawer : public CRendererBatchDrawer_Std
	{
	public:
		struct SEmitted
		{
			u32	m_ViewIndex;
			u32	m_IndexStart;
			u32	m_Tag;
		};

		bool	AreRenderersCompatible(const CRendererDataBase *, const CRendererDataBase *) const override { return true; }
		void	OnRendererAdded(CRendererDataBase *) override { ++m_RenderersAdded; }
		void	OnNewFrame(SRenderContext &, u32) override { ++m_NewFrames; }
		bool	AllocBuffers(SRenderContext &) override { ++m_Allocs; return true; }
		bool	MapBuffers(SRenderContext &) override { ++m_Maps; return !m_FailMap; }
		bool	LaunchCustomTasks() override { ++m_Launches; return true; }
		bool	WaitForCustomTasks() override { ++m_Waits; return true; }
		bool	UnmapBuffers(SRenderContext &) override { ++m_Unmaps; m_EmittedBeforeUnmap = m_EmitSteps; return true; }
		bool	Step_EmitDrawCalls(TArray<SDrawCallDesc> &drawCalls, TArray<u32> &viewMasks) override
		{
			++m_EmitSteps;
			return CRendererBatchDrawer_Std::Step_EmitDrawCalls(drawCalls, viewMasks);
		}
		bool	EmitDrawCall(SRenderContext &, const SDrawCallDesc &dc) override
		{
			m_Emitted.push_back(SEmitted{ dc.m_ViewIndex, dc.m_IndexStart, dc.m_VertexCount });
			if (m_Log != nullptr)
				m_Log->push_back(SEmitted{ dc.m_ViewIndex, dc.m_IndexStart, dc.m_VertexCount });
			return true;
		}

		u32		m_RenderersAdded = 0, m_NewFrames = 0, m_Allocs = 0, m_Maps = 0, m_Launches = 0, m_Waits = 0, m_Unmaps = 0, m_EmitSteps = 0;
		u32		m_EmittedBeforeUnmap = 0;
		bool	m_FailMap = false;
		std::vector<SEmitted>	m_Emitted;
		std::vector<SEmitted>	*m_Log = nullptr;		// shared by several drawers
	};

	class CTestCollector : public CFrameCollector
	{
	public:
		// Post-render jobs of successive frames may run on different workers at once.
		void	OnPostRender(SFrameData *frame) override { __atomic_add_fetch(&m_PostRenders, 1u, __ATOMIC_ACQ_REL); __atomic_store_n(&m_LastPostRender, frame, __ATOMIC_RELEASE); }
		bool	CullTest(const CAABB &box) override { ++m_CullTests; return m_CullAll || box.m_Min.x() > m_CullBeyondX; }
		bool	LateCullTest(const CAABB &box) override { ++m_LateCullTests; return box.m_Min.x() > m_LateCullBeyondX; }
		void	OnRendererCollected(CParticleMedium *, CRendererDataBase *) override { ++m_Collected; }

		u32			m_PostRenders = 0;
		SFrameData	*m_LastPostRender = nullptr;
		u32			m_CullTests = 0, m_LateCullTests = 0, m_Collected = 0;
		bool		m_CullAll = false;
		float		m_CullBeyondX = 3.4028235e38f;
		float		m_LateCullBeyondX = 3.4028235e38f;
	};

	// Makes counting drawers for classes the test allows and caches for every
	// renderer; remembers what it made.
	class CFactories
	{
	public:
		PRendererBatchDrawer	MakeDrawer(u32 rendererClass, const TRefPtr<IRendererCacheBase> &, bool gpuStorage)
		{
			if (gpuStorage || rendererClass > 2)
				return nullptr;
			TRefPtr<CCountingDrawer>	drawer = Mem::New<CCountingDrawer>();
			m_Drawers.push_back(drawer);
			return PRendererBatchDrawer(drawer.Get());
		}
		TRefPtr<CRendererCacheBase>	MakeCache(CRendererDataBase *, const CParticleDescriptor *)
		{
			++m_Caches;
			return TRefPtr<CRendererCacheBase>(Mem::New<CTestCache>());
		}

		std::vector<TRefPtr<CCountingDrawer>>	m_Drawers;
		u32		m_Caches = 0;
	};

	// Stream ids of the test layer.
	enum EStream : u32 { S_EffectID = 0, S_Position, S_Size, S_Enabled, S__Count };

	// A collection, layers with renderers, mediums with particles, and an
	// initialised collector (not installed).
	class CWorld
	{
	public:
		explicit CWorld(u32 classMask = 7, u32 frameCount = 2, u32 sortMode = CFrameCollector::SortMode_PerView)
		{
			m_Collection = Mem::New<CParticleMediumCollection>();
			m_Collector = Mem::New<CTestCollector>();
			CFrameCollector::SFrameCollectorInit	init;
			init.m_RendererClassMask = classMask;
			init.m_FrameCount = frameCount;
			init.m_SortMode = sortMode;
			init.m_BatchDrawerFactory = CFrameCollector::FBatchDrawerFactory::Make<CFactories, &CFactories::MakeDrawer>(&m_Factories);
			init.m_RendererCacheFactory = CFrameCollector::FRendererCacheFactory::Make<CFactories, &CFactories::MakeCache>(&m_Factories);
			m_InitOk = m_Collector->Initialize(init);
			Bind(m_Billboard, S_Position, S_Enabled);
			Bind(m_Sound, S_Position, kInvalidIndex);
			m_Views[0].m_InvViewMatrix = CFloat4x4::Identity();
			m_Views[1].m_InvViewMatrix = CFloat4x4::Identity();
			m_Context.m_Views = TStridedMemoryView<const SRenderViewDesc>(m_Views, 1);
		}
		~CWorld()
		{
			if (m_Installed)
				m_Collector->UninstallFromMediumCollection(m_Collection.Get());
			m_Collector->ReleaseNewFrame();
			m_Collector->Destroy();
			m_Factories.m_Drawers.clear();		// drawers point back at the collector
			m_Collector = nullptr;
			m_Instances.clear();
			m_Collection = nullptr;
			for (TRefPtr<CParticleDescriptor> &d : m_Descriptors)
				d->m_RendererDatas.Clean();
		}

		static void	Bind(SRendererDeclaration &d, u32 position, u32 enabled)
		{
			d.m_Inputs.PushBack(SRendererInput{ 0, position });
			if (enabled != kInvalidIndex)
				d.m_Inputs.PushBack(SRendererInput{ 2, enabled });
		}

		// A usable layer of the test streams (effect id, position, size,
		// enabled), left for the caller to extend and build.
		static TRefPtr<CParticleDescriptor>	BaseLayer()
		{
			TRefPtr<CParticleDescriptor>	d = Mem::New<CParticleDescriptor>();
			d->m_State = CParticleDescriptor::State_Built;
			d->m_Usable = true;
			SParticleDeclaration	&decl = d->m_Declaration;
			decl.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("EffectID"), BaseType_Int, 4, 0));
			decl.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("pos"), BaseType_Float3, 12, 0));
			decl.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("size"), BaseType_Float, 4, 0));
			decl.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("on"), BaseType_Bool, 1, 0));
			return d;
		}

		// A built layer of the test streams with one renderer per declaration.
		CParticleDescriptor	*Layer(std::initializer_list<std::pair<u32, const SRendererDeclaration*>> renderers)
		{
			TRefPtr<CParticleDescriptor>	d = BaseLayer();
			EXPECT_TRUE(d->BuildStreamDef());
			for (const auto &r : renderers)
				d->m_RendererDatas.PushBack(CRendererDataBase::Create(r.first, *r.second));
			m_Descriptors.push_back(d);
			return d.Get();
		}

		// The collection's medium of `layer`, with `count` particles (enabled
		// bytes set to `enabled`) when count is not 0 (else asleep).
		CParticleMedium	*Medium(CParticleDescriptor *layer, u32 count, u8 enabled = 1)
		{
			CParticleMedium	*medium = m_Collection->FindOrCreateCompatibleMedium(layer);
			EXPECT_NE(medium, nullptr);
			if (medium != nullptr && count != 0)
				AddParticles(medium, count, enabled);
			return medium;
		}

		void	AddParticles(CParticleMedium *medium, u32 count, u8 enabled = 1)
		{
			PParticleEffectInstance	instance = CParticleEffectInstance::Create(nullptr, m_Collection.Get());
			m_Instances.push_back(instance);
			const CEffectID	id = m_Collection->RegisterEffectInstance(instance.Get(), false, 0.0f, 0.0f);
			EXPECT_TRUE(medium->AppendParticles(id, count));
			CParticleStorage_MainMemory	*storage = static_cast<CParticleStorage_MainMemory*>(medium->Storage());
			CParticleStream_MainMemory	&main = *storage->MainStream();
			main.LockPages();
			for (u32 p = 0; p < main.PageCount(); ++p)
			{
				CParticlePage	*page = main.Page(p);
				memset(page->StreamData(S_Enabled), enabled, page->Count());
			}
			main.UnlockPages();
		}

		void	Install() { m_Collector->InstallToMediumCollection(m_Collection.Get()); m_Installed = true; }

		// Collect, take, publish.
		SFrameData	*CollectAndPublish()
		{
			EXPECT_TRUE(m_Collector->CollectFrame());
			SFrameData	*frame = m_Collector->TakeCollectedFrame();
			if (frame != nullptr)
			{
				EXPECT_EQ(m_Collector->BuildNewFrame(frame, true), nullptr);
			}
			return frame;
		}

		CCountingDrawer	*Drawer(u32 i) const { return i < m_Factories.m_Drawers.size() ? m_Factories.m_Drawers[i].Get() : nullptr; }

		TRefPtr<CParticleMediumCollection>		m_Collection;
		TRefPtr<CTestCollector>					m_Collector;
		CFactories								m_Factories;
		bool									m_InitOk = false;
		bool									m_Installed = false;
		SRendererDeclaration					m_Billboard;
		SRendererDeclaration					m_Sound;
		std::vector<TRefPtr<CParticleDescriptor>>	m_Descriptors;
		std::vector<PParticleEffectInstance>	m_Instances;
		SRenderViewDesc							m_Views[2];
		SRenderContext							m_Context;
	};

	// The libraries and a world for each test.
	class CWorldTest : public ::testing::Test
	{
	public:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Libraries.m_Ok);
			m_World = std::make_unique<CWorld>();
			ASSERT_TRUE(m_World->m_InitOk);
		}
		void	TearDown() override { m_World.reset(); }

		CFrameCollector	&Fc() { return *m_World->m_Collector; }

		CLibraries					m_Libraries;
		std::unique_ptr<CWorld>		m_World;
	};

	// Counts failed assertions (skipping them) and keeps the last site.
	class CAssertRecorder
	{
	public:
		CAssertRecorder() : m_Previous(Assert::Handler()) { s_Count = 0; Assert::SetHandler(&Handle); }
		~CAssertRecorder() { Assert::SetHandler(m_Previous); }
		static int	Handle(const char *file, const char *function, u32 line, const char *failed, const char *, const char *)
		{
			++s_Count;
			s_File = file;
			s_Function = function;
			s_Line = line;
			s_Failed = failed;
			return 2;
		}
		Assert::FHandler	m_Previous;
		static inline u32			s_Count = 0;
		static inline std::string	s_File, s_Function, s_Failed;
		static inline u32			s_Line = 0;
	};
}
