#include "host_scene.h"

#include "host_bake.h"
#include "host_messages.h"

#include "RivudIrede_Oven_Particle.h"

#include "pt_effect_compiler.h"
#include "ps_effect_loading.h"
#include "ps_layer_graph_compile_cache.h"
#include "ps_mediums.h"
#include "ps_project_settings.h"
#include "ps_nodegraph_build_options.h"
#include "ps_nodegraph_event_frontend.h"
#include "ps_storage.h"
#include "ge_coordinate_frame.h"
#include "hbo_file.h"
#include "kr_file.h"
#include "kr_mem.h"
#include "kr_stream.h"

namespace QwHost
{
	namespace
	{
		// The compile cache a baked effect plays: "Default", the one a runtime
		// host loads, else the first one the baker wrote.
		CStringView	_PlayedBuildVersion(const CParticleEffect &effect)
		{
			const CStringView	runtimeName("Default");
			if (effect.FindLayerGraphCompileCache(runtimeName) != nullptr)
				return runtimeName;
			for (const auto &cache : effect.LayerGraphCompileCaches)
			{
				if (cache != nullptr)
					return cache->m_BuildVersionName.View();
			}
			return CStringView();
		}
	}

	PParticleEffect	LoadEffect(const char *path, const TArray<u8> &bytes, const CEffectFolder &folder, FILE *errors)
	{
		// Sources are what the samples are: unbaked files are accepted. The
		// connection map is a bake's: it is asked for once the file shows
		// compile caches.
		SEffectLoadCtl	ctl = SEffectLoadCtl::Runtime();
		ctl.m_AllowUnbaked = true;
		ctl.m_ExpectedEncoding = SEffectLoadCtl::kEncoding_Any;
		ctl.m_LoadConnectionMap = false;
		SEffectLoadRefusal	refusal;
		ctl.m_Refusal = &refusal;
		CConstMemoryStream	stream(bytes.Data(), bytes.Count());
		PParticleEffect		effect = CParticleEffect::Load(stream, folder.m_Name, ctl, folder.m_Context, CStringView());
		if (effect == nullptr && refusal.m_OtherCoordinateSystem)
		{
			// A sound bake of another pack, not a damaged file: what differs
			// and what mends it.
			const auto		axes = [](const u32 (&ids)[3]) { return SAxisSystem(EAxis(ids[0]), EAxis(ids[1]), EAxis(ids[2])); };
			const CString	baked = FrameName(axes(refusal.m_EffectAxes));
			const CString	played = FrameName(axes(refusal.m_CurrentAxes));
			const CString	pack = DescribePack(folder.m_Folder, folder.m_ProjectFile);
			fprintf(errors, "qw_host: \"%s\" was baked under %s but is played under %s (%s): play it from the pack it was baked in, "
							"or bake it again under this one\n", path, baked.Data(), played.Data(), pack.Data());
			return nullptr;
		}
		if (effect == nullptr)
		{
			fprintf(errors, "qw_host: \"%s\" is not a readable effect (truncated, corrupt or of another version)\n", path);
			return nullptr;
		}
		if (effect->HasLayerGraphCompileCaches())
		{
			// Loaded again for that version: its coordinate system checked,
			// its samplers prepared, its map built from its cache.
			const CString	version(_PlayedBuildVersion(*effect));
			ctl.m_LoadConnectionMap = true;
			effect = CParticleEffect::LoadFromBaseObjectFile(PBaseObjectFile(effect->File()), ctl, version.View());
			if (effect == nullptr || effect->ConnectionMap() == nullptr)
			{
				fprintf(errors, "qw_host: \"%s\" is a baked effect whose build version \"%s\" does not load (the messages are above)\n", path, version.Str());
				return nullptr;
			}
			return effect;
		}

		// Compiled as its default bake compiles the version a runtime plays
		// (the mode, switches and tags of the configuration --bake uses):
		// the programs played, measured and drawn from a source are those of
		// its bake, version blocks and build-tag nodes taking its branches.
		SEffectBuildOptions		options;
		SEffectCompilerConfig	config;
		config.m_BuildOptions = &options;
		CEffectCompiler	compiler;
		if (!DefaultBakeOptions(folder, options, errors) || !effect->SetCompilerConfig(config) ||
			!compiler.SetupBytecodeCache(folder.m_Name, File::DefaultFileSystem()) || !compiler.AddBackendTarget(false, 1))
		{
			fprintf(errors, "qw_host: cannot set up the compiler for \"%s\"\n", path);
			return nullptr;
		}
		compiler.BindCacheCallbacks();
		SEffectBuildResult	result;
		if (!compiler.CompileEffect(effect.Get(), &result))
		{
			// The build keeps its messages: the baker's lines for them.
			CMessageStream	messages;
			ParticleOven::PushBuildErrors(result, messages);
			PrintMessages(messages, CMessageStream::Level_Error, errors);
			fprintf(errors, "qw_host: \"%s\" does not compile (the compiler's messages are above)\n", path);
			return nullptr;
		}
		return effect;
	}

	CHostScene::CHostScene() = default;
	CHostScene::~CHostScene() { Close(); }

	bool	CHostScene::Read(const char *path, FILE *errors)
	{
		Close();
		m_Path = CString(path);
		return ReadEffectFile(path, m_Bytes, errors) && m_Folder.Open(path, errors);
	}

	bool	CHostScene::Start(FILE *errors)
	{
		const char	*path = m_Path.Data();
		if (m_Folder.m_Context == nullptr || m_Effect != nullptr)
		{
			fprintf(errors, "qw_host: no effect read to start, or one started already\n");
			return false;
		}
		m_Effect = LoadEffect(path, m_Bytes, m_Folder, errors);
		if (m_Effect == nullptr)
			return false;
		m_Collection = Mem::New<CParticleMediumCollection>();
		m_AppliedProjectScene = kInvalidIndex;
		// View 0 is the camera's (Update): a collection without a view has no
		// camera for the view built-ins or the level of detail.
		if (m_Collection == nullptr || m_Collection->AddView() != 0 || !m_Renderer.Setup(m_Collection.Get()))
		{
			fprintf(errors, "qw_host: cannot set up the particle scene\n");
			return false;
		}
		if (!m_Effect->InstallInMediumCollection(m_Collection.Get(), false))
		{
			fprintf(errors, "qw_host: \"%s\" cannot start (no layer to spawn)\n", path);
			return false;
		}
		return _StartInstance(errors);
	}

	bool	CHostScene::_StartInstance(FILE *errors)
	{
		m_Instance = m_Effect->Instantiate(m_Collection.Get());
		SEffectStartArgs	start;
		if (m_Instance == nullptr || !m_Instance->Start(start))
		{
			fprintf(errors, "qw_host: \"%s\" cannot start (no layer to spawn)\n", m_Path.Data());
			m_Instance = nullptr;
			return false;
		}
		return true;
	}

	bool	CHostScene::Restart(FILE *errors)
	{
		if (m_Collection == nullptr || m_Effect == nullptr)
			return false;
		m_Collection->UpdateFence(CEvent::Infinite);
		if (m_Instance != nullptr)
			m_Instance->KillImmediate();
		m_Instance = nullptr;
		return _StartInstance(errors);
	}

	bool	CHostScene::Update(const SCamera &camera, float dt)
	{
		if (m_Collection == nullptr)
			return false;
		CProjectSettings::ConfigureCollection(*m_Collection, m_AppliedProjectScene);
		m_Collection->UpdateView(0, camera.m_WorldToView, camera.m_ViewProj, CUint2(1), nullptr, 0, 0.0f, u32(CCoordinateFrame::GlobalFrame()));
		m_Collection->UpdateDt(dt);
		m_Collection->UpdateFence(CEvent::Infinite);
		return true;
	}

	u64		CHostScene::ParticleCount() const
	{
		if (m_Collection == nullptr)
			return 0;
		u64	count = 0;
		m_Collection->LockMediumsRead();
		for (const PParticleMedium &medium : m_Collection->MediumsLocked())
		{
			if (medium != nullptr && medium->Storage() != nullptr)
				count += medium->Storage()->ParticleCount();
		}
		m_Collection->UnlockMediumsRead();
		return count;
	}

	void	CHostScene::Close()
	{
		if (m_Collection != nullptr)
			m_Collection->UpdateFence(CEvent::Infinite);
		m_Renderer.Teardown();
		m_Instance = nullptr;
		m_Collection = nullptr;
		m_Effect = nullptr;
		m_Folder.Close();
		m_Bytes.Clear();
	}
}
