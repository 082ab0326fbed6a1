#include "host_bake.h"

#include "host_bake_output.h"
#include "host_effect_file.h"
#include "host_messages.h"
#include "host_scene.h"
#include "host_signals.h"

#include "RivudIrede_BakeConfig_Particle.h"
#include "RivudIrede_Cookery.h"
#include "RivudIrede_EditorBake.h"
#include "RivudIrede_EditorMeshBake.h"
#include "RivudIrede_Oven_Particle.h"

#include "ps_nodegraph_build_options.h"
#include "kr_file.h"
#include "kr_log.h"
#include "kr_mem.h"
#include "kr_path.h"
#include "kr_resources.h"
#include "kr_message_stream.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace QwHost
{
	namespace
	{
		// Every output of the bake is named as the caller asked.
		CString	_OutputName(void *name, const CString &)
		{
			return *static_cast<const CString*>(name);
		}

		// The output's folder (absolute) and file name; false when the path
		// names no file.
		bool	_SplitOutput(const char *path, CString &folder, CString &name)
		{
			const char	*slash = strrchr(path, '/');
			const char	*file = slash != nullptr ? slash + 1 : path;
			if (*file == '\0' || strcmp(file, ".") == 0 || strcmp(file, "..") == 0)
				return false;
			name = CString(file);
			if (slash == path)
				folder = CString("/");
			else if (slash != nullptr)
				folder = CString(CStringView(path, u32(slash - path)));
			else
				folder = CString(".");
			if (folder.View()[0] != '/')
			{
				char	cwd[PATH_MAX];
				if (getcwd(cwd, sizeof(cwd)) == nullptr)
					return false;
				folder = CString(cwd) + "/" + folder;
			}
			return true;
		}

		// The compile caches a bake under a configuration must hold: one per
		// build version it names (the unnamed one without any), none when
		// it does not compile. A version whose compile failed is left out of
		// the bake with only a warning: the bake is then no bake of it.
		struct SExpectedCaches
		{
			TArray<CString>	m_Versions;
			bool			m_Unnamed = false;		// an entry names no version: the versions after it are not compiled

			void	Read(const COvenBakeConfig_Particle &config)
			{
				if (!config.m_Compile)
					return;
				if (config.m_BuildVersions.Empty())
				{
					m_Versions.PushBack(CString());
					return;
				}
				CString			name;
				TArray<CString>	tags;
				for (const CString &entry : config.m_BuildVersions)
				{
					if (!ParticleOven::ParseBuildVersion(entry, name, tags))
					{
						m_Unnamed = true;
						return;
					}
					if (!m_Versions.Contains(name))
						m_Versions.PushBack(name);
				}
			}

			bool	Check(const char *source, const SBakeContents &contents, FILE *errors) const
			{
				bool	ok = !m_Unnamed;
				if (m_Unnamed)
					fprintf(errors, "qw_host: error: cannot bake \"%s\": an entry of its configuration's BuildVersions names no version\n", source);
				for (const CString &version : m_Versions)
				{
					if (contents.m_Versions.Contains(version))
						continue;
					fprintf(errors, "qw_host: error: cannot bake \"%s\": its build version \"%s\" has no compile cache (the baker's messages are above)\n",
							source, version.Data());
					ok = false;
				}
				return ok;
			}
		};

		// A runtime reads a mesh only from the pack it plays from: one named
		// by an absolute path, or above the pack's root, is never baked nor
		// read (CEditorMeshBake passes it over).
		bool	_MeshesInsideThePack(const char *source, const SBakeContents &contents, FILE *errors)
		{
			for (const CString &mesh : contents.m_Outside)
			{
				fprintf(errors, "qw_host: error: cannot bake \"%s\": the mesh \"%s\" it names lies outside its pack (an absolute path, or one above its root), "
								"where no runtime reads it: name it by its path in the pack\n", source, mesh.Data());
			}
			return contents.m_Outside.Empty();
		}

		// The bake plays once in place: loaded as its play loads it
		// (LoadEffect), from its source's pack (whose files the pack it is
		// played from holds: CheckPlayedFiles) with the meshes staged for it
		// over that pack, it finds and loads every file its samplers read.
		// The baker only warns of an image, an atlas or a vector field that
		// does not load (W1604, W1607, W1614), and writes a bake that samples
		// nothing there: the play refuses it, and so does the bake.
		bool	_BakePlays(const char *source, const char *output, const TArray<u8> &bytes, const CEffectFolder &folder, const CBakeStaging &staging,
						   FILE *errors)
		{
			IFileSystem		*fs = File::DefaultFileSystem();
			const PFilePack	meshes = fs != nullptr ? fs->MountPack(staging.MeshRoot(), CString(), true) : PFilePack();
			bool			plays = false;
			{
				CEffectFolder	beside;
				plays = meshes != nullptr && beside.OpenBeside(folder, errors) && LoadEffect(output, bytes, beside, errors) != nullptr;
			}
			if (meshes != nullptr)
				fs->UnmountPack(meshes.Get());
			else
				fprintf(errors, "qw_host: error: cannot open the folder beside the output \"%s\" to load its bake\n", output);
			if (!plays)
				fprintf(errors, "qw_host: error: cannot bake \"%s\": its bake would not play (the reasons are above)\n", source);
			return plays;
		}

		bool	_KeepSource(COvenBakeConfig_Particle &config)
		{
			const s32	keep = s32(COvenBakeConfig_Particle::KeepSource);
			return config.SetField(config.FindFieldIndex(CStringView("SourceConfig")), &keep);
		}

		// The cookery over the pack as the editor's baker sets it up, with
		// the host's options and one target writing into `outFolder`; false
		// when any step fails.
		bool	_SetupCookery(CCookery &cookery, const CEffectFolder &folder, const SBakeOptions &options, const SOutputPathRemap &remap,
							  const CString &outFolder)
		{
			cookery.SetHBOContext(folder.m_Context);
			COvenBakeConfig_Particle	*config = nullptr;
			return cookery.TurnOn() && EditorBake::AddOvens(cookery, remap) &&
				   (config = EditorBake::ResetEffectConfig(cookery, false)) != nullptr &&
				   EditorBake::SetBuildVersion(*config, CString(options.m_BuildVersion != nullptr ? options.m_BuildVersion : EditorBake::kEditorBuildVersion)) &&
				   (!options.m_KeepSource || _KeepSource(*config)) &&
				   cookery.AddTarget(CString(EditorBake::kTargetName), outFolder);
		}
	}

	struct CPlayedSourceBake::SState
	{
		CCookery			m_Cookery;
		const CEffectFolder	*m_Folder = nullptr;
		CString				m_Root;				// the temporary folder, empty until made
		CMessageStream		m_MeshMessages;
		CEditorMeshBake		*m_Meshes = nullptr;
		bool				m_Waiting = false;	// _Remap installed, waiting for the first mesh source
		bool				m_Failed = false;	// the folder could not be made
		CRemovedOnSignal	m_Held;

		~SState()
		{
			// The delegates go first: nothing loads from the folder once it is gone.
			if (m_Meshes != nullptr)
				Mem::Delete(m_Meshes);
			else if (m_Waiting)
				m_Folder->m_Manager->SetRemapDelegate(nullptr, nullptr);
			m_Cookery.Reset();
			IFileSystem	*fileSystem = File::DefaultFileSystem();
			if (!m_Root.Empty() && fileSystem != nullptr)
				fileSystem->DirectoryDeleteRecursive(m_Root, true);
			m_Held.Release();
		}

		// The folder and the mesh bake over it, for the first mesh source a
		// load names: a play whose shapes name no mesh makes no folder (and
		// needs no usable TMPDIR).
		void	_StartMeshes()
		{
			const char	*tmp = getenv("TMPDIR");
			const char	*base = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
			char		root[PATH_MAX];
			const int	length = snprintf(root, sizeof(root), "%s/qw_host_meshes_XXXXXX", base);
			{
				const CSignalsHeldBack	held;		// made and held at once
				if (length < 0 || size_t(length) >= sizeof(root) || mkdtemp(root) == nullptr)
				{
					m_MeshMessages.Error("cannot make a temporary folder in \"%s\"%s for the meshes the play bakes: %s", base,
										 tmp != nullptr && tmp[0] != '\0' ? " (TMPDIR)" : "",
										 strerror(length < 0 || size_t(length) >= sizeof(root) ? ENAMETOOLONG : errno));
					m_Failed = true;
					return;
				}
				m_Held.Hold(root);
			}
			char	resolved[PATH_MAX];
			m_Root = CString(realpath(root, resolved) != nullptr ? resolved : root);
			// It takes the manager's delegate over from _Remap; without it,
			// _Remap stays.
			m_Meshes = Mem::New<CEditorMeshBake>(m_Cookery, m_Folder->m_Manager, m_Root, m_MeshMessages);
			m_Waiting = m_Meshes == nullptr;
			if (m_Meshes == nullptr)
			{
				m_MeshMessages.Error("out of memory for the meshes of the play");
				m_Failed = true;
			}
		}

		// The manager's delegate until a load names a mesh source
		// (CEditorMeshBake takes the same paths), which then goes on to the
		// mesh bake made for it. Without a folder for them, a mesh source
		// loads nothing, and says nothing of it: the play stops at that
		// reason (Failed).
		static void	_Remap(void *object, CString &path, bool &physical, CMessageStream &messages)
		{
			SState	&self = *static_cast<SState*>(object);
			CString	name(path);
			CFilePath::Purify(name);
			if (self.m_Meshes != nullptr || physical || name.Empty() || CFilePath::IsAbsolute(name.View()) ||
				CFilePath::ClimbsAboveRoot(name.View()) || !CEditorMeshBake::IsMeshSource(self.m_Cookery, name))
				return;
			if (!self.m_Failed)
				self._StartMeshes();
			if (self.m_Meshes != nullptr)
				self.m_Folder->m_Manager->RemapPath(path, physical, messages);
			else
				path = CString();
		}
	};

	CPlayedSourceBake::CPlayedSourceBake() = default;

	CPlayedSourceBake::~CPlayedSourceBake()
	{
		Mem::Delete(m_State);
	}

	bool	CPlayedSourceBake::Start(const CEffectFolder &folder, FILE *errors)
	{
		Mem::Delete(m_State);
		m_State = Mem::New<SState>();
		if (m_State == nullptr)
		{
			fprintf(errors, "qw_host: error: out of memory for the baker\n");
			return false;
		}
		m_State->m_Folder = &folder;
		// The meshes are baked for their own target (CEditorMeshBake): the
		// cookery's is only named, for the configuration it chooses.
		if (folder.m_Manager == nullptr || !_SetupCookery(m_State->m_Cookery, folder, SBakeOptions(), SOutputPathRemap(), CString()))
		{
			fprintf(errors, "qw_host: error: cannot set up the baker\n");
			return false;
		}
		folder.m_Manager->SetRemapDelegate(m_State, &SState::_Remap);
		m_State->m_Waiting = true;
		return true;
	}

	bool	CPlayedSourceBake::DefaultBakeOptions(SEffectBuildOptions &out, FILE *errors)
	{
		CMessageStream	messages;
		bool			perAsset = false;
		const COvenBakeConfig_Particle	*config = m_State != nullptr ? EditorBake::ChosenEffectConfig(m_State->m_Cookery, m_State->m_Folder->m_Name, messages, perAsset) : nullptr;
		const bool	ok = config != nullptr && ParticleOven::ApplyConfigOptions(*config, out, &messages);
		if (ok)
			ParticleOven::BuildTagsOfVersion(*config, ParticleOven::PlayedBuildVersion(*config).View(), out.m_BuildTags);
		PrintMessages(messages, CMessageStream::Level_Warning, errors);
		return ok;
	}

	bool	CPlayedSourceBake::Failed() const
	{
		return m_State == nullptr || m_State->m_Failed || (m_State->m_Meshes != nullptr && m_State->m_Meshes->Failed());
	}

	bool	CPlayedSourceBake::ReportMeshes(const char *path, FILE *errors)
	{
		if (m_State == nullptr)
			return false;
		// An error said of a mesh fails the play, as it fails the bake.
		const u32	errorsSaid = PrintMessages(m_State->m_MeshMessages, CMessageStream::Level_Warning, errors);
		m_State->m_MeshMessages.Clear();
		// Without their folder, that reason is the last word.
		if (m_State->m_Failed)
			return false;
		if (errorsSaid != 0 || (m_State->m_Meshes != nullptr && m_State->m_Meshes->Failed()))
		{
			fprintf(errors, "qw_host: error: \"%s\" cannot play: a mesh its shapes name does not bake (the baker's messages are above)\n", path);
			return false;
		}
		return true;
	}

	int		BakeEffect(const SBakeOptions &options, FILE *out, FILE *errors)
	{
		const char	*source = options.m_SourcePath;
		const char	*output = options.m_OutPath;		// as given, in what is said
		CString		target;
		CString		outFolder;
		CString		outName;
		if (!CheckRegularFile(source, errors) || !ResolveBakeOutput(output, target, errors))
			return 1;
		if (!_SplitOutput(target.Data(), outFolder, outName))
		{
			fprintf(errors, "qw_host: error: the output \"%s\" names no file\n", output);
			return 1;
		}
		if (!CheckBakeOutput(source, output, errors))
			return 1;

		CEffectFolder	folder;
		if (!folder.Open(source, errors))
			return 1;
		// The meshes its effect names are baked for the pack the bake is
		// played from (its project's root, else its own folder), at their
		// places in it. Its play says what passes a project over: not said
		// here too. Outside its source's pack, that pack must play it as its
		// source plays.
		SEffectPack	played;
		if (!CEffectFolder::FindPack(target.Data(), played, errors, nullptr))
			return 1;
		const bool	inItsPack = played.m_Folder == folder.m_Folder && played.m_ProjectFile == folder.m_ProjectFile;
		if (!inItsPack && !CheckPlayedSettings(output, folder, played, errors))
			return 1;
		// The whole bake, meshes too, is written beside the output, and put
		// in place once it is whole and would play as its source plays: a
		// refused or failed bake leaves what was there.
		CBakeStaging	staging;
		if (!staging.Setup(outFolder, outName, played.m_Folder, errors))
			return 1;
		// What is said of the bake names the user's paths, not that folder's.
		const CShownAs	shownBake(staging.File(), CString(output));
		const CShownAs	shownBakeFolder(staging.BakeFolder(), outFolder);
		const CShownAs	shownMeshes(staging.MeshRoot(), played.m_Folder);
		// Declared after the folder: it goes first, with the files it loaded.
		CCookery	cookery;
		const SOutputPathRemap	remap{ &outName, &_OutputName };
		if (!_SetupCookery(cookery, folder, options, remap, staging.BakeFolder()))
		{
			fprintf(errors, "qw_host: error: cannot set up the baker\n");
			return 1;
		}

		// A per-asset configuration is the bake's whole configuration: the
		// host's options do not reach it.
		CMessageStream		messages;
		bool				perAsset = false;
		SExpectedCaches		caches;
		if (const COvenBakeConfig_Particle *config = EditorBake::ChosenEffectConfig(cookery, folder.m_Name, messages, perAsset))
		{
			caches.Read(*config);
			if (perAsset)
			{
				const CString	assetConfig = BakeConfigs::PerAssetConfigPath(folder.m_Name);
				if (options.m_KeepSource)
					fprintf(errors, "qw_host: warning: --keep-source does not apply: \"%s\" replaces the host's bake configuration (its SourceConfig decides)\n", assetConfig.Str());
				else
					fprintf(errors, "qw_host: info: \"%s\" replaces the host's bake configuration\n", assetConfig.Str());
			}
		}
		// The query's own messages come again from the bake.
		messages.Clear();
		bool	baked = false;
		const TRefPtr<CLoggedErrors>	logged = Mem::New<CLoggedErrors>();
		if (logged != nullptr)
			CLog::AddListener(logged);
		{
			CEditorMeshBake	meshes(cookery, folder.m_Manager, staging.MeshRoot(), messages);
			baked = cookery.BakeAsset(folder.m_Name, cookery.ConfigFile(), messages, SBakeDependencyDelegate()) && !meshes.Failed();
		}
		if (logged != nullptr)
			CLog::RemoveListener(logged);
		// The build's errors the log said, with their file, node and line,
		// are not said again in the baker's lines.
		PrintMessages(messages, CMessageStream::Level_Warning, errors, logged.Get());
		cookery.Reset();
		// An error said on the way is a fault of the bake, whatever it wrote.
		if (!baked || logged == nullptr || logged->Count() != 0 || messages.HasErrors())
		{
			fprintf(errors, "qw_host: error: cannot bake \"%s\" (the baker's messages are above)\n", source);
			return 1;
		}
		TArray<u8>		bytes;
		SBakeContents	contents;
		if (!ReadEffectFile(staging.File().Data(), bytes, errors) || !ReadBakeContents(output, bytes, outName, contents, errors) ||
			!caches.Check(source, contents, errors) || !_MeshesInsideThePack(source, contents, errors))
			return 1;
		TArray<CString>	replaceable;
		if (!CheckOutputPlace(output, contents, staging, played, errors) ||
			(!inItsPack && (!CheckPlayedCompile(output, contents, folder, played, errors) ||
							!CheckPlayedFiles(output, contents, staging, folder, played, replaceable, errors))) ||
			!_BakePlays(source, output, bytes, folder, staging, errors))
			return 1;
		if (!staging.Commit(target.Data(), contents, inItsPack, replaceable, errors))
			return 1;
		fprintf(out, "baked \"%s\" into \"%s\"\n", source, output);
		return 0;
	}
}
