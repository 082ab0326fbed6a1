// What the render-helpers benchmarks share: the libraries started once, and a
// medium collection with one layer of n particles, a frame collector over it
// installed with the benchmark's factories, one view, and the whole frame
// they time.
#pragma once

#include "bench_kernel_boot.h"
#include "rh_render_helpers.h"
#include "rh_frame_collector.h"

#include "hbo_module.h"
#include "ps_particles.h"

#include "ps_mediums.h"
#include "ps_descriptor.h"
#include "ps_effect_instance.h"
#include "ps_storage.h"

#include <initializer_list>
#include <utility>

namespace QwBench
{
	// The kernel, base objects, particles and render helpers, started on first
	// use and stopped at exit.
	inline bool	StartRenderHelpers()
	{
		using namespace Flarewisp;
		static bool	s_Started = []
		{
			if (!BootKernel())
				return false;
			const bool	ok = BaseObject::Startup(CQWBaseObject::Config()) && CQWParticles::Startup(CQWParticlesBase::Config()) &&
							 CQWRenderHelpers::Startup(CQWRenderHelpersBase::Config());
			if (ok)
				std::atexit([] { CQWRenderHelpers::Shutdown(); CQWParticles::Shutdown(); BaseObject::Shutdown(); });
			return ok;
		}();
		return s_Started;
	}

	class CFrameScene
	{
	public:
		// The collector with its factories, a layer of `fields` (name, base
		// type, size) drawn by one renderer of `rendererClass`, n particles.
		template<typename _Factories>
		CFrameScene(_Factories &factories, Flarewisp::u32 classMask, Flarewisp::u32 rendererClass, const Flarewisp::SRendererDeclaration &renderer,
					std::initializer_list<std::pair<const char*, std::pair<Flarewisp::u32, Flarewisp::u32>>> fields, Flarewisp::u32 n)
		{
			using namespace Flarewisp;
			m_Collection = Mem::New<CParticleMediumCollection>();
			m_Collector = Mem::New<CFrameCollector>();
			CFrameCollector::SFrameCollectorInit	init;
			init.m_RendererClassMask = classMask;
			init.m_BatchDrawerFactory = CFrameCollector::FBatchDrawerFactory::Make<_Factories, &_Factories::Drawer>(&factories);
			init.m_RendererCacheFactory = CFrameCollector::FRendererCacheFactory::Make<_Factories, &_Factories::Cache>(&factories);
			m_Ok = m_Collector->Initialize(init);
			m_Descriptor = Mem::New<CParticleDescriptor>();
			m_Descriptor->m_State = CParticleDescriptor::State_Built;
			m_Descriptor->m_Usable = true;
			for (const auto &f : fields)
				m_Descriptor->m_Declaration.m_Fields.PushBack(SParticleDeclaration::SField(CStringId(f.first), f.second.first, f.second.second, 0));
			m_Ok = m_Ok && m_Descriptor->BuildStreamDef();
			m_Descriptor->m_RendererDatas.PushBack(CRendererDataBase::Create(rendererClass, renderer));
			CParticleMedium	*medium = m_Collection->FindOrCreateCompatibleMedium(m_Descriptor.Get());
			m_Instance = CParticleEffectInstance::Create(nullptr, m_Collection.Get());
			m_Ok = m_Ok && medium != nullptr && medium->AppendParticles(m_Collection->RegisterEffectInstance(m_Instance.Get(), false, 0.0f, 0.0f), n);
			if (m_Ok)
				m_Medium = medium;
			m_Collector->InstallToMediumCollection(m_Collection.Get());
			m_View.m_InvViewMatrix[3] = CFloat4(0.0f, 0.0f, 120.0f, 1.0f);
			m_Context.m_Views = TStridedMemoryView<const SRenderViewDesc>(&m_View, 1);
		}
		~CFrameScene()
		{
			StopCollector();
			m_Collector = nullptr;
			m_Instance = nullptr;
			m_Collection = nullptr;
			m_Descriptor->m_RendererDatas.Clean();
		}

		// Destroys the collector (before the owner drops its drawers).
		void	StopCollector()
		{
			if (m_Collector == nullptr || m_Stopped)
				return;
			m_Collector->UninstallFromMediumCollection(m_Collection.Get());
			m_Collector->ReleaseNewFrame();
			m_Collector->Destroy();
			m_Stopped = true;
		}

		// The main stream of the scene's medium, pages locked while `fn` runs
		// on each page.
		template<typename _Fn>
		void	ForEachPage(_Fn &&fn)
		{
			using namespace Flarewisp;
			CParticleStream_MainMemory	&main = *static_cast<CParticleStorage_MainMemory*>(m_Medium->Storage())->MainStream();
			main.LockPages();
			for (u32 p = 0; p < main.PageCount(); ++p)
				fn(*main.Page(p));
			main.UnlockPages();
		}

		// Collect, publish, batch steps and tasks, wait for the post-render job.
		bool	Frame()
		{
			using namespace Flarewisp;
			if (!m_Collector->CollectFrame())
				return false;
			SFrameData	*frame = m_Collector->TakeCollectedFrame();
			if (frame == nullptr)
				return false;
			m_Collector->BuildNewFrame(frame, true);
			const bool	ok = m_Collector->BeginCollectingDrawCalls(m_Context) && m_Collector->EndCollectingDrawCalls(m_Context, true);
			m_Collector->WaitForPostRenderTasks(CEvent::Infinite);
			return ok;
		}

		// The timed loop of a frame benchmark over n particles, once the scene
		// drew its first frame (`ready`).
		template<typename _State>
		void	TimeFrames(_State &state, bool ready, Flarewisp::u32 n)
		{
			if (!ready)
				return state.SkipWithError("no scene");
			for (auto _ : state)
			{
				if (!Frame())
					state.SkipWithError("frame failed");
			}
			state.SetItemsProcessed(state.iterations() * n);
		}

		bool	m_Ok = false;
		bool	m_Stopped = false;
		Flarewisp::TRefPtr<Flarewisp::CParticleDescriptor>			m_Descriptor;
		Flarewisp::PParticleEffectInstance							m_Instance;
		Flarewisp::CParticleMedium									*m_Medium = nullptr;
		Flarewisp::TRefPtr<Flarewisp::CParticleMediumCollection>	m_Collection;
		Flarewisp::TRefPtr<Flarewisp::CFrameCollector>				m_Collector;
		Flarewisp::SRenderViewDesc									m_View;
		Flarewisp::SRenderContext									m_Context;
	};
}
