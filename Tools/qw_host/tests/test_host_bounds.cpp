// The bounds of compiled samples played as the host plays them: loaded from
// their source, compiled for the CPU VM, simulated frame by frame and drawn
// through the host's render side. A medium's box is what an engine culls by;
// it must hold everything drawn every frame, and not only in the frames that
// spawn.
#include "host_renderer.h"

#include "hbo_module.h"
#include "eu_engine_utils.h"
#include "cp_compiler.h"
#include "im_imaging.h"
#include "ge_revududuzu.h"
#include "ps_particles.h"
#include "ps_mediums.h"
#include "ps_descriptor.h"
#include "ps_effect.h"
#include "ps_effect_instance.h"
#include "ps_effect_loading.h"
#include "pt_particles_toolbox.h"
#include "pt_effect_compiler.h"
#include "rh_render_helpers.h"
#include "cbvm_backend.h"
#include "cp_backend.h"
#include "kr_file.h"
#include "kr_plugins.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
	using namespace Flarewisp;
	using namespace QwHost;

	// The libraries the player needs, in the host's boot order, and the CPU
	// VM plug-in.
	class CPlayLibraries
	{
	public:
		CPlayLibraries()
		{
			m_Started[0] = BaseObject::Startup(CQWBaseObject::Config());
			m_Started[1] = m_Started[0] && EngineUtils::Startup(CQWEngineUtilsBase::Config());
			m_Started[2] = m_Started[1] && CQWCompiler::Startup(CQWCompilerBase::Config());
			m_Started[3] = m_Started[2] && CQWImaging::Startup(CQWImagingBase::Config());
			m_Started[4] = m_Started[3] && CQWRevududuzu::Startup(CQWRevududuzuBase::Config());
			m_Started[5] = m_Started[4] && CQWParticles::Startup(CQWParticlesBase::Config());
			m_Started[6] = m_Started[5] && ParticlesToolbox::Startup();
			m_Started[7] = m_Started[6] && CQWRenderHelpers::Startup(CQWRenderHelpersBase::Config());
			CCompilerBackendCPU_VM	*vm = m_Started[7] ? CCompilerBackendCPU_VM::GetOrCreate() : nullptr;
			if (vm != nullptr && CCompilerBackendHandler::FindBackendByName(CStringView("CPU_VM")) == nullptr)
				m_Plugin = CPluginsInternals::AddPlugin(vm, true, CString(CCompilerBackendCPU_VM::kPluginPath), nullptr);
			m_Ok = vm != nullptr && CCompilerBackendHandler::FindBackendByName(CStringView("CPU_VM")) != nullptr;
		}
		~CPlayLibraries()
		{
			if (m_Plugin)
				CPluginsInternals::UnloadPlugin(CCompilerBackendCPU_VM::Instance());
			if (m_Started[7]) CQWRenderHelpers::Shutdown();
			if (m_Started[6]) ParticlesToolbox::Shutdown();
			if (m_Started[5]) CQWParticles::Shutdown();
			if (m_Started[4]) CQWRevududuzu::Shutdown();
			if (m_Started[3]) CQWImaging::Shutdown();
			if (m_Started[2]) CQWCompiler::Shutdown();
			if (m_Started[1]) EngineUtils::Shutdown();
			if (m_Started[0]) BaseObject::Shutdown();
		}
		bool	m_Ok = false;

	private:
		bool	m_Started[8] = {};
		bool	m_Plugin = false;
	};

	// A sample of the host loaded from its source, compiled, installed in a
	// collection drawn by the host's render side, and started at the origin.
	class CPlayedSample
	{
	public:
		explicit CPlayedSample(const char *name)
		{
			// The samples' folder as a pack, as the player mounts an effect's
			// folder: the effect and the materials it names resolve in it.
			IFileSystem	*fs = File::DefaultFileSystem();
			m_Pack = fs != nullptr ? fs->MountPack(CString(QW_HOST_SAMPLES_DIR), CString(), true) : nullptr;
			const CString	path(name);
			SEffectLoadCtl	ctl = SEffectLoadCtl::Runtime();
			ctl.MakePermissive();
			m_Effect = m_Pack != nullptr ? CParticleEffect::Load(path, ctl, nullptr, CStringView()) : nullptr;
			m_Failure = "load";
			if (m_Effect == nullptr)
				return;
			CEffectCompiler	compiler;
			m_Failure = "compile";
			if (!compiler.SetupBytecodeCache(path, fs) || !compiler.AddBackendTarget(false, 1))
				return;
			compiler.BindCacheCallbacks();
			if (!compiler.CompileEffect(m_Effect.Get()))
				return;
			m_Collection = Mem::New<CParticleMediumCollection>();
			m_Failure = "install";
			if (m_Collection == nullptr || !m_Renderer.Setup(m_Collection.Get()) || !m_Effect->InstallInMediumCollection(m_Collection.Get(), false))
				return;
			m_Instance = m_Effect->Instantiate(m_Collection.Get());
			m_Failure = "start";
			m_Ok = m_Instance != nullptr && m_Instance->Start(SEffectStartArgs());
		}
		~CPlayedSample()
		{
			if (m_Collection != nullptr)
				m_Collection->UpdateFence(CEvent::Infinite);
			m_Renderer.Teardown();
			m_Instance = nullptr;
			m_Collection = nullptr;
			if (m_Effect != nullptr)
				m_Effect->Unload();
			m_Effect = nullptr;
			if (m_Pack != nullptr)
				File::DefaultFileSystem()->UnmountPack(m_Pack.Get());
		}

		void	Frame(float dt)
		{
			m_Collection->UpdateDt(dt);
			m_Collection->UpdateFence(CEvent::Infinite);
		}

		// The medium of the sample's one layer with renderers.
		CParticleMedium	*Medium() const
		{
			CParticleMedium	*found = nullptr;
			u32				count = 0;
			m_Collection->LockMediumsRead();
			for (const PParticleMedium &medium : m_Collection->MediumsLocked())
			{
				if (medium->Descriptor() != nullptr && medium->Descriptor()->RendererCount() != 0)
				{
					found = medium.Get();
					++count;
				}
			}
			m_Collection->UnlockMediumsRead();
			return count == 1 ? found : nullptr;
		}

		bool								m_Ok = false;
		const char							*m_Failure = "";	// the step that failed
		PFilePack							m_Pack;
		PParticleEffect						m_Effect;
		TRefPtr<CParticleMediumCollection>	m_Collection;
		CHostRenderer						m_Renderer;
		PParticleEffectInstance				m_Instance;
	};

	bool	Inside(const CAABB &box, const CFloat3 &p)
	{
		for (u32 c = 0; c < 3; ++c)
		{
			if (!(box.m_Min[c] <= p[c] && p[c] <= box.m_Max[c]))
				return false;
		}
		return true;
	}
}

// A burst spawns once and then only evolves: in every one of 60 frames its
// medium's box and expanded box hold every vertex the frame draws. Drift's
// one particle moves right, grid16's sixteen stand still.
TEST(HostBounds, BurstsKeepBoundsThatHoldWhatIsDrawn)
{
	CPlayLibraries	libraries;
	ASSERT_TRUE(libraries.m_Ok);
	const struct { const char *m_Sample; u32 m_Quads; }	samples[] = { { "drift.qwfx", 1 }, { "grid16.qwfx", 16 } };
	for (const auto &sample : samples)
	{
		SCOPED_TRACE(sample.m_Sample);
		CPlayedSample	played(sample.m_Sample);
		ASSERT_TRUE(played.m_Ok) << played.m_Failure;
		SCamera	camera;
		ASSERT_TRUE(BuildCamera(CFloat3(0.0f, 0.0f, 10.0f), CFloat3(0.0f), 60.0f, 64, 64, camera));
		CTriangleCapture	capture;
		for (u32 frame = 1; frame <= 60; ++frame)
		{
			SCOPED_TRACE(frame);
			played.Frame(1.0f / 60.0f);
			const CParticleMedium	*medium = played.Medium();
			ASSERT_NE(medium, nullptr);
			ASSERT_NE(medium->Storage(), nullptr);
			ASSERT_EQ(medium->Storage()->ParticleCount(), sample.m_Quads);
			ASSERT_TRUE(played.m_Renderer.RenderFrame(camera, capture));
			u32	vertices = 0;
			for (u32 b = 0; b < capture.BatchCount(); ++b)
			{
				for (const CFloat3 &p : capture.Positions(b))
				{
					ASSERT_TRUE(Inside(medium->Bounds(), p)) << p.x() << ", " << p.y() << ", " << p.z();
					ASSERT_TRUE(Inside(medium->ExpandedBounds(), p)) << p.x() << ", " << p.y() << ", " << p.z();
					++vertices;
				}
			}
			ASSERT_EQ(vertices, 4 * sample.m_Quads);
		}
	}
}
