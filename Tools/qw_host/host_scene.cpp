#include "host_scene.h"

#include "host_bake.h"
#include "host_messages.h"

#include "RivudIrede_Oven_Particle.h"

#include "pt_effect_compiler.h"
#include "ps_effect_dependencies.h"
#include "ps_effect_loading.h"
#include "ps_layer_compile_cache.h"
#include "ps_layer_graph_compile_cache.h"
#include "ps_event_connection_map.h"
#include "ps_descriptor.h"
#include "ps_mediums.h"
#include "ps_project_settings.h"
#include "ps_nodegraph_build_options.h"
#include "ps_nodegraph_event_frontend.h"
#include "ps_storage.h"
#include "ps_resource_font_metrics.h"
#include "ps_resource_simulation_cache.h"
#include "ps_resource_vector_field.h"
#include "ge_rectangle_list.h"
#include "im_image.h"
#include "ge_coordinate_frame.h"
#include "ge_mesh_resource.h"
#include "hbo_file.h"
#include "hbo_serializer_binary.h"
#include "kr_file.h"
#include "kr_locks.h"
#include "kr_log.h"
#include "kr_mem.h"
#include "kr_resources.h"
#include "kr_stream.h"
#include "kr_string_utils.h"

#include <cstring>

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

		// The errors the readers log while it listens: below their chunk
		// loops and codecs, readers say why a file does not read on the log
		// only. The handlers' own "[RESOURCE] : Failed loading ..." line names
		// no reason: it is left out.
		class CReaderErrors : public ILogListener
		{
		public:
			void	Notify(s32 level, u32, const char *text) override
			{
				if (level < LogLevel_Error || text == nullptr || strncmp(text, "[RESOURCE] :", 12) == 0)
					return;
				CCriticalSectionScope	lock(m_Lock);
				m_Text += CString(m_Text.Empty() ? "" : "; ") + CString(text);
			}
			CString	Text() { CCriticalSectionScope lock(m_Lock); return m_Text; }

		private:
			CCriticalSection	m_Lock;
			CString				m_Text;
		};

		// Whether the file of a sampled resource loads as a resource of T
		// with something in it. The effect's own load kept an empty resource
		// for a file that does not read: asked without that, the handler
		// reads it again.
		template<typename T>
		bool	_Loads(CResourceManager &manager, const CString &path, CMessageStream &messages)
		{
			const TResourcePtr<T>	resource = manager.Load<T>(path, false, SResourceLoadControl(false, false), messages);
			return resource.Get() != nullptr && !resource->Empty();
		}

		// The kinds of file an effect's samplers read at play, by dependency
		// type, with what the user calls them; a kind without a loader (an
		// external text) is only looked for.
		struct SSampledKind
		{
			u32			m_Type;
			const char	*m_Name;
			bool		(*m_Loads)(CResourceManager &manager, const CString &path, CMessageStream &messages);
		};
		constexpr SSampledKind	kSampledKinds[] =
		{
			{ SResourceDependency::Type_Mesh, "mesh", &_Loads<CResourceMesh> },
			{ SResourceDependency::Type_Image, "image", &_Loads<CImage> },
			{ SResourceDependency::Type_ImageAtlas, "atlas", &_Loads<CRectangleList> },
			{ SResourceDependency::Type_VectorField, "vector field", &_Loads<CVectorField> },
			{ SResourceDependency::Type_FontMetrics, "font", &_Loads<CFontMetrics> },
			{ SResourceDependency::Type_EventStream, "event stream", &_Loads<CSimulationCache> },
			{ SResourceDependency::Type_Text, "text", nullptr },
		};

		// Every file the effect's samplers read (its shapes' meshes, its
		// images, atlases, vector fields, fonts, event streams and texts) is
		// there and loads as the effect loaded it; false, naming each that does
		// not and why: a play whose sampler would sample nothing, and draw
		// other frames than the effect's.
		bool	_SampledFilesLoad(const CParticleEffect &effect, const CEffectFolder &folder, const char *path, FILE *errors)
		{
			CResourceDependencyList	dependencies;
			effect.CollectResourceDependencies(dependencies);
			bool	ok = true;
			for (const SResourceDependency &d : dependencies)
			{
				const SSampledKind	*kind = nullptr;
				for (const SSampledKind &k : kSampledKinds)
					kind = k.m_Type == d.m_Type ? &k : kind;
				if (kind == nullptr || (d.m_Flags & SResourceDependency::Flag_Sampler) == 0 || d.m_Path.Empty())
					continue;
				CString	why;
				if (SFilePackPath::Resolve(d.m_Path, folder.m_Manager->FileSystem()).Empty())
					why = CString("no such file in the packs it is played from");
				else if (kind->m_Loads != nullptr)
				{
					CMessageStream	messages;
					const TRefPtr<CReaderErrors>	reader = Mem::New<CReaderErrors>();
					if (reader != nullptr)
						CLog::AddListener(reader);
					const bool	loads = kind->m_Loads(*folder.m_Manager, d.m_Path, messages);
					if (reader != nullptr)
						CLog::RemoveListener(reader);
					if (loads)
						continue;
					why = reader != nullptr ? reader->Text() : CString();
					for (u32 i = 0; i < messages.Count(); ++i)
						why += CString(why.Empty() ? "" : "; ") + messages[i].m_Text;
					if (why.Empty())
						why = CString::Format("it holds no %s, or cannot be read", kind->m_Name);
				}
				else
					continue;
				fprintf(errors, "qw_host: error: the %s \"%s\" that \"%s\" samples does not load: %s\n", kind->m_Name, d.m_Path.Str(), path, why.Str());
				ok = false;
			}
			return ok;
		}

		// Every layer of the installed effect runs whole: one without an
		// updater, or whose updater's set-up reported errors (a program of
		// the bake that does not decode, link or bind: the medium keeps what
		// the set-up said), would play part of the effect, or nothing of it.
		// False, naming each such layer after what its set-up said (each
		// line once: a layer's programs often fail alike).
		bool	_LayersRun(CParticleMediumCollection &collection, const CParticleEffect &effect, const char *path, FILE *errors)
		{
			const SEffectRegistryEntry	*entry = collection.FindEffectRegistryEntry(&effect);
			const u32	count = entry != nullptr ? entry->m_MediumCount : 0;
			bool		ok = true;
			for (u32 layer = 0; layer < count; ++layer)
			{
				const CParticleMedium	*medium = entry->Medium(layer);
				const CMessageStream	*messages = medium != nullptr ? medium->Messages() : nullptr;
				if (medium != nullptr && medium->Updater() != nullptr && (messages == nullptr || !messages->HasErrors()))
					continue;
				for (u32 i = 0; messages != nullptr && i < messages->Count(); ++i)
				{
					const CMessageStream::SMessage	&m = (*messages)[i];
					bool	said = m.m_Level < CMessageStream::Level_Warning;
					for (u32 j = 0; j < i && !said; ++j)
						said = (*messages)[j].m_Level == m.m_Level && (*messages)[j].m_Text == m.m_Text;
					if (!said)
						fprintf(errors, "qw_host: %s: %s\n", m.m_Level >= CMessageStream::Level_Error ? "error" : "warning", Printable(m.m_Text).Str());
				}
				const CParticleDescriptor	*descriptor = medium != nullptr ? medium->Descriptor() : nullptr;
				const CString	name = descriptor != nullptr && !descriptor->LayerName.Empty() ? CString::Format(" \"%s\"", Printable(descriptor->LayerName).Str()) : CString();
				fprintf(errors, "qw_host: error: \"%s\" cannot play: its layer %u%s does not run (the messages above say why)%s\n", path, layer, name.Str(),
						effect.HasLayerGraphCompileCaches() ? ": bake it again from its source" : "");
				ok = false;
			}
			return ok;
		}
	}

	// Why an effect does not install: each layer whose compiled record did
	// not rebuild, named (the log said why), else no layer at all.
	static void	_SayLayersNotRebuilt(const CParticleEffect &effect, const char *path, FILE *errors)
	{
		const TRefPtr<CEventConnectionMap>	map = effect.ConnectionMap();
		const CLayerGraphCompileCache		*cache = effect.FindLayerGraphCompileCache(_PlayedBuildVersion(effect));
		bool	said = false;
		for (u32 i = 0; map != nullptr && i < map->m_LayerSlots.Count(); ++i)
		{
			if (map->m_LayerSlots[i].m_Descriptor != nullptr)
				continue;
			const CLayerGraphCompileCache_LayerSlot	*slot = cache != nullptr && i < cache->m_LayerSlots.Count() ? cache->m_LayerSlots[i].Get() : nullptr;
			const CLayerCompileCache	*layer = slot != nullptr ? slot->m_LayerCache.Get() : nullptr;
			const CString	name = layer != nullptr && !layer->m_LayerName.Empty() ? CString::Format(" \"%s\"", Printable(layer->m_LayerName).Data()) : CString();
			fprintf(errors, "qw_host: error: \"%s\" cannot start: its layer %u%s does not rebuild from its compiled record (the messages above say why): "
							"bake it again from its source\n", path, i, name.Data());
			said = true;
		}
		if (!said)
			fprintf(errors, "qw_host: error: \"%s\" cannot start (no layer to spawn)\n", path);
	}

	// A bake as it is, a source compiled with its default bake's options.
	static PParticleEffect	_LoadOrCompile(const char *path, const TArray<u8> &bytes, const CEffectFolder &folder, CPlayedSourceBake &sourceBake, FILE *errors)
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
		CMessageStream		reader;
		ctl.m_Messages = &reader;
		CConstMemoryStream	stream(bytes.Data(), bytes.Count());
		PParticleEffect		effect = CParticleEffect::Load(stream, folder.m_Name, ctl, folder.m_Context, CStringView());
		// The reader's messages name the file. A value it could not read
		// leaves its field at the default, and a link it left empty loses
		// what it named: the effect would play, and bake, other than its file
		// says, so it fails as a project file with such a value does. The
		// empty entries a graph copes with (an editor's node in its list, a
		// stale connection) are warnings: the source compiles without them,
		// or says what it lacks.
		PrintMessages(reader, CMessageStream::Level_Warning, errors);
		if (effect != nullptr && reader.HasErrors())
		{
			const CString	values = UnreadValues(bytes, reader);
			const CString	links = LostLinks(reader);
			if (!links.Empty())
				fprintf(errors, "qw_host: error: \"%s\" lost links to objects its reader did not keep: %s (the reader's messages are above); it would play other than it says\n",
						path, links.Data());
			if (!values.Empty() || links.Empty())
				fprintf(errors, "qw_host: error: \"%s\" has values it cannot read: %s (the reader's messages are above); it would play other than it says\n",
						path, values.Empty() ? "see above" : values.Data());
			return nullptr;
		}
		if (effect == nullptr && refusal.m_OtherCoordinateSystem)
		{
			// A sound bake of another pack, not a damaged file: what differs
			// and what mends it.
			const auto		axes = [](const u32 (&ids)[3]) { return SAxisSystem(EAxis(ids[0]), EAxis(ids[1]), EAxis(ids[2])); };
			const CString	baked = FrameName(axes(refusal.m_EffectAxes));
			const CString	played = FrameName(axes(refusal.m_CurrentAxes));
			const CString	pack = DescribePack(folder.m_Folder, folder.m_ProjectFile);
			fprintf(errors, "qw_host: error: \"%s\" was baked under %s but is played under %s (%s): play it from the pack it was baked in, "
							"or bake it again under this one\n", path, baked.Data(), played.Data(), pack.Data());
			return nullptr;
		}
		if (effect == nullptr)
		{
			fprintf(errors, "qw_host: error: \"%s\" is not a readable effect (truncated, corrupt or of another version)\n", path);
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
				fprintf(errors, "qw_host: error: \"%s\" is a baked effect whose build version \"%s\" does not load (the messages are above)\n", path, version.Str());
				return nullptr;
			}
			return effect;
		}

		// A source whose meshes did not bake is compiled no further: the
		// reason (ReportMeshes) is said next, and is the last word.
		if (sourceBake.Failed())
			return nullptr;

		// A bake that kept neither compile caches nor its source (its bake
		// failed): nothing to play, and nothing to compile either.
		if (!effect->HasLayerGraph() && effect->File() != nullptr && effect->File()->Generator() == HBO::CSerializerBinary::kGeneratorBake)
		{
			fprintf(errors, "qw_host: error: \"%s\" is a bake without compile caches or source: it cannot play (its bake failed); bake it again from its source\n", path);
			return nullptr;
		}

		// Compiled as its default bake compiles the version a runtime plays
		// (the mode, switches and tags of the configuration --bake uses):
		// the programs played, measured and drawn from a source are those of
		// its bake, version blocks and build-tag nodes taking its branches.
		SEffectBuildOptions		options;
		SEffectCompilerConfig	config;
		config.m_BuildOptions = &options;
		CEffectCompiler	compiler;
		if (!sourceBake.DefaultBakeOptions(options, errors))
		{
			fprintf(errors, "qw_host: error: \"%s\" has no bake configuration to compile it with (the baker's messages are above)\n", path);
			return nullptr;
		}
		if (!effect->SetCompilerConfig(config) || !compiler.SetupBytecodeCache(folder.m_Name, File::DefaultFileSystem()) || !compiler.AddBackendTarget(false, 1))
		{
			fprintf(errors, "qw_host: error: cannot set up the compiler for \"%s\"\n", path);
			return nullptr;
		}
		compiler.BindCacheCallbacks();
		SEffectBuildResult	result;
		const TRefPtr<CLoggedErrors>	logged = Mem::New<CLoggedErrors>();
		if (logged != nullptr)
			CLog::AddListener(logged);
		const bool	compiled = compiler.CompileEffect(effect.Get(), &result);
		if (logged != nullptr)
			CLog::RemoveListener(logged);
		if (!compiled)
		{
			// Each of the build's errors once: the log said most of them, with
			// their file, node and line; the build alone holds the others (a
			// layer's back-end errors), said in the baker's lines.
			CMessageStream	messages;
			ParticleOven::PushBuildErrors(result, messages);
			PrintMessages(messages, CMessageStream::Level_Error, errors, logged.Get());
			fprintf(errors, "qw_host: error: \"%s\" does not compile (the compiler's messages are above)\n", path);
			return nullptr;
		}
		return effect;
	}

	PParticleEffect	LoadEffect(const char *path, const TArray<u8> &bytes, const CEffectFolder &folder, FILE *errors)
	{
		// Whether the file is a source shows only once it is loaded, and its
		// load loads its meshes: the meshes a source names are baked for it
		// from the start (a bake's load leaves them be).
		CPlayedSourceBake	sourceBake;
		if (!sourceBake.Start(folder, errors))
			return nullptr;
		PParticleEffect	effect = _LoadOrCompile(path, bytes, folder, sourceBake, errors);
		if (!sourceBake.ReportMeshes(path, errors))
			return nullptr;
		if (effect == nullptr || !_SampledFilesLoad(*effect, folder, path, errors))
			return nullptr;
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
			fprintf(errors, "qw_host: error: no effect read to start, or one started already\n");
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
			fprintf(errors, "qw_host: error: cannot set up the particle scene\n");
			return false;
		}
		if (!m_Effect->InstallInMediumCollection(m_Collection.Get(), false))
		{
			_SayLayersNotRebuilt(*m_Effect, path, errors);
			return false;
		}
		if (!_LayersRun(*m_Collection, *m_Effect, path, errors))
			return false;
		return _StartInstance(errors);
	}

	bool	CHostScene::_StartInstance(FILE *errors)
	{
		m_Instance = m_Effect->Instantiate(m_Collection.Get());
		SEffectStartArgs	start;
		if (m_Instance == nullptr || !m_Instance->Start(start))
		{
			fprintf(errors, "qw_host: error: \"%s\" cannot start (no layer to spawn)\n", m_Path.Data());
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
