#include "host_bake.h"

#include "host_bake_output.h"
#include "host_effect_file.h"
#include "host_messages.h"

#include "RivudIrede_BakeConfig_Particle.h"
#include "RivudIrede_Cookery.h"
#include "RivudIrede_EditorBake.h"
#include "RivudIrede_EditorMeshBake.h"
#include "RivudIrede_Oven_Particle.h"

#include "ps_nodegraph_build_options.h"
#include "kr_file.h"
#include "kr_mem.h"
#include "kr_message_stream.h"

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
		CCookery		m_Cookery;
		const CEffectFolder	*m_Folder = nullptr;
		CString			m_Root;				// the temporary folder, empty until made
		CMessageStream	m_MeshMessages;
		CEditorMeshBake	*m_Meshes = nullptr;

		~SState()
		{
			// The delegate goes first: nothing loads from the folder once it is gone.
			Mem::Delete(m_Meshes);
			m_Cookery.Reset();
			IFileSystem	*fileSystem = File::DefaultFileSystem();
			if (!m_Root.Empty() && fileSystem != nullptr)
				fileSystem->DirectoryDeleteRecursive(m_Root, true);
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
			fprintf(errors, "qw_host: out of memory for the baker\n");
			return false;
		}
		m_State->m_Folder = &folder;
		const char	*base = getenv("TMPDIR");
		char		root[PATH_MAX];
		const int	length = snprintf(root, sizeof(root), "%s/qw_host_meshes_XXXXXX", base != nullptr && base[0] != '\0' ? base : "/tmp");
		if (length < 0 || size_t(length) >= sizeof(root) || mkdtemp(root) == nullptr)
		{
			fprintf(errors, "qw_host: cannot make a temporary folder \"%s\" for the meshes of the play: %s\n", root, strerror(length < 0 || size_t(length) >= sizeof(root) ? ENAMETOOLONG : errno));
			return false;
		}
		char	resolved[PATH_MAX];
		m_State->m_Root = CString(realpath(root, resolved) != nullptr ? resolved : root);
		if (!_SetupCookery(m_State->m_Cookery, folder, SBakeOptions(), SOutputPathRemap(), m_State->m_Root) ||
			(m_State->m_Meshes = Mem::New<CEditorMeshBake>(m_State->m_Cookery, folder.m_Manager, m_State->m_Root, m_State->m_MeshMessages)) == nullptr)
		{
			fprintf(errors, "qw_host: cannot set up the baker\n");
			return false;
		}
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

	bool	CPlayedSourceBake::ReportMeshes(FILE *errors)
	{
		if (m_State == nullptr)
			return false;
		PrintMessages(m_State->m_MeshMessages, CMessageStream::Level_Warning, errors);
		m_State->m_MeshMessages.Clear();
		return m_State->m_Meshes != nullptr && !m_State->m_Meshes->Failed();
	}

	int		BakeEffect(const SBakeOptions &options, FILE *out, FILE *errors)
	{
		const char	*source = options.m_SourcePath;
		CString		outFolder;
		CString		outName;
		if (!CheckRegularFile(source, errors))
			return 1;
		if (!_SplitOutput(options.m_OutPath, outFolder, outName))
		{
			fprintf(errors, "qw_host: the output \"%s\" names no file\n", options.m_OutPath);
			return 1;
		}
		if (!CheckBakeOutput(source, options.m_OutPath, errors))
			return 1;

		CEffectFolder	folder;
		if (!folder.Open(source, errors))
			return 1;
		// The meshes its effect names are baked into the pack the bake is
		// played from (its project's root, else its own folder), at their
		// places in it. Its play says what passes a project over: not said
		// here too. Outside its source's pack, that pack must play it as its
		// source plays.
		SEffectPack	played;
		if (!CEffectFolder::FindPack(options.m_OutPath, played, errors, nullptr))
			return 1;
		const bool	inItsPack = played.m_Folder == folder.m_Folder && played.m_ProjectFile == folder.m_ProjectFile;
		if (!inItsPack && !CheckPlayedSettings(options.m_OutPath, folder, played, errors))
			return 1;
		// Written beside the output, and put in its place once it is whole
		// and would play as its source plays: a refused or failed bake
		// leaves what was there.
		CBakeStaging	staging;
		if (!staging.Setup(outFolder, outName, errors))
			return 1;
		// Declared after the folder: it goes first, with the files it loaded.
		CCookery	cookery;
		const SOutputPathRemap	remap{ &outName, &_OutputName };
		if (!_SetupCookery(cookery, folder, options, remap, staging.Folder()))
		{
			fprintf(errors, "qw_host: cannot set up the baker\n");
			return 1;
		}

		// A per-asset configuration is the bake's whole configuration: the
		// host's options do not reach it.
		CMessageStream	messages;
		bool			perAsset = false;
		if (EditorBake::ChosenEffectConfig(cookery, folder.m_Name, messages, perAsset) != nullptr && perAsset)
		{
			const CString	assetConfig = BakeConfigs::PerAssetConfigPath(folder.m_Name);
			if (options.m_KeepSource)
				fprintf(errors, "qw_host: warning: --keep-source does not apply: \"%s\" replaces the host's bake configuration (its SourceConfig decides)\n", assetConfig.Str());
			else
				fprintf(errors, "qw_host: info: \"%s\" replaces the host's bake configuration\n", assetConfig.Str());
		}
		// The query's own messages come again from the bake.
		messages.Clear();
		bool	baked = false;
		{
			CEditorMeshBake	meshes(cookery, folder.m_Manager, played.m_Folder, messages);
			baked = cookery.BakeAsset(folder.m_Name, cookery.ConfigFile(), messages, SBakeDependencyDelegate()) && !meshes.Failed();
		}
		PrintMessages(messages, CMessageStream::Level_Warning, errors);
		cookery.Reset();
		if (!baked)
		{
			fprintf(errors, "qw_host: cannot bake \"%s\" (the baker's messages are above)\n", source);
			return 1;
		}
		if (!inItsPack)
		{
			TArray<u8>	bytes;
			if (!ReadEffectFile(staging.File().Data(), bytes, errors) || !CheckPlayedFiles(options.m_OutPath, bytes, outName, folder, played, errors))
				return 1;
		}
		if (!staging.Commit(options.m_OutPath, errors))
			return 1;
		fprintf(out, "baked \"%s\" into \"%s\"\n", source, options.m_OutPath);
		return 0;
	}
}
