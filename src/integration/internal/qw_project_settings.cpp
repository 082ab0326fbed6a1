#include "internal/qw_project_settings.h"
#include "internal/qw_file_system.h"

#include "core/qw_runtime_string.h"
#include "engine/qw_logs.h"

#include "kr_path.h"

#include "ps_project_settings.h"

#include <godot/classes/dir_access.hpp>
#include <godot/core/error_macros.hpp>
#include <godot/variant/string.hpp>

namespace Flarewisp
{
	namespace
	{
		constexpr const char	*kSource = "src/integration/internal/qw_project_settings";
		constexpr const char	*kFunction = "load_ifn";
		constexpr char			kGodotPrefix[] = "res://";

		CString	_Joined(CStringView directory, const CString &component)
		{
			CString	path(directory);
			CFilePath::JoinString(path, component);
			return path;
		}

		// The holder and the project file's directory, which the General
		// section's directories are joined to.
		struct STakeDirectories
		{
			QWProjectSettings	*m_Holder;
			CStringView			m_Directory;
		};

		bool	_TakeDirectories(void *user, const CProjectSettings &settings)
		{
			const STakeDirectories			&take = *static_cast<const STakeDirectories*>(user);
			const CProjectSettingsGeneral	&general = *settings.m_General.Get();
			take.m_Holder->m_PackRoot = _Joined(take.m_Directory, general.m_RootDir);
			take.m_Holder->m_LibraryDir = _Joined(take.m_Directory, general.m_LibraryDir);
			take.m_Holder->m_ThumbnailsDir = _Joined(take.m_Directory, general.m_ThumbnailsDir);
			take.m_Holder->m_EditorCacheDir = _Joined(take.m_Directory, general.m_EditorCacheDir);
			return true;
		}

		// The project file a source pack names: the path itself, or for a
		// folder of the project the file of the fixed name in it.
		CString	_ProjectFilePath(const CString &sourcePack)
		{
			const godot::String	path = QWFileSystemController::Of(File::DefaultFileSystem())->ToGodotPath(sourcePack, false);
			if (!path.begins_with(godot::String(kGodotPrefix)) || godot::DirAccess::open(path).is_null())
				return sourcePack;
			return ToRuntimeString(path.path_join(godot::String(CProjectSettings::kFileName)));
		}
	}

	QWProjectSettings::QWProjectSettings(bool readsProjectFile)
	:	m_ReadsProjectFile(readsProjectFile)
	{
	}

	QWProjectSettings::~QWProjectSettings()
	{
		if (m_Pack == nullptr)
			return;
		if (QWFileSystemController *fileSystem = QWFileSystemController::Of(File::DefaultFileSystem()))
			fileSystem->UnmountPack(m_Pack.Get());
	}

	bool	QWProjectSettings::load_ifn()
	{
		if (m_Loaded)
			return true;
		if (QWFileSystemController::Of(File::DefaultFileSystem()) == nullptr)
		{
			QWLogs::PrintConditionFalse(kFunction, kSource, __LINE__, "file_system != nullptr");
			return false;
		}
		if (m_ReadsProjectFile)
		{
			if (!_ReadProjectFile())
				return false;
		}
		else
			_ApplyExportedProjectFile();
		return _MountPackRoot();
	}

	// False when the project file gives nothing to go on; true also when only
	// the private context could not be made (the pack root is then the one set).
	bool	QWProjectSettings::_ReadProjectFile()
	{
		if (m_SourcePack.Empty())
		{
			godot::_err_print_error(kFunction, kSource, __LINE__, "Flarewisp: No Source Pack set. Please set this setting under Flarewisp/Editor.", false, true);
			return false;
		}
		const CString	projectFile = _ProjectFilePath(m_SourcePack);
		const CString	text = _ReadText(projectFile);
		if (text.Empty())
		{
			QW_LOG_ERROR(QWLogs::GodotLogClass(), "Failed to read project settings file at \"%s\"", projectFile.Str());
			return false;
		}
		return _LoadProjectFile(projectFile, text, true);
	}

	// Every effect of the game was baked under the pack's global settings: its
	// compile caches carry the coordinate frame (an effect baked for another
	// one is refused), and the distance unit scales what the runtime reads of
	// them. The export carries the project file for them (QWExportPlugin);
	// the pack root stays the one the editor stored. An export made without
	// the file keeps the defaults, which its effects were baked under only if
	// the pack kept them too: a warning says so.
	void	QWProjectSettings::_ApplyExportedProjectFile()
	{
		const CString	projectFile = m_SourcePack.Empty() ? CString() : _ProjectFilePath(m_SourcePack);
		const CString	text = _ReadText(projectFile);
		if (text.Empty())
		{
			QW_LOG_WARNING(QWLogs::GodotLogClass(), "Flarewisp: the source pack's project file \"%s\" is not in the exported game; its scene settings "
						   "(coordinate frame, distance unit) fall back to the defaults, and effects baked under others will not play as in the editor",
						   projectFile.Str());
			return;
		}
		_LoadProjectFile(projectFile, text, false);
	}

	// Taken as physical: the setting is a "res://" path, and the file
	// system refuses any other. A folder (the setting's default, "res://")
	// is never read as a file: it stands for the project file it holds.
	CString	QWProjectSettings::_ReadText(const CString &projectFile)
	{
		IFileSystem	*fileSystem = File::DefaultFileSystem();
		if (projectFile.Empty() || !fileSystem->Exists(projectFile, true))
			return CString();
		return fileSystem->BufferizeToString(projectFile, true);
	}

	// Applies the project's global settings; with `takeDirectories`, the pack
	// root and the directories come from its General section.
	bool	QWProjectSettings::_LoadProjectFile(const CString &projectFile, const CString &text, bool takeDirectories)
	{
		STakeDirectories						take{ this, CFilePath::DirectoryView(projectFile.View()) };
		const CProjectSettings::ELoadAndApply	loaded = CProjectSettings::LoadAndApply(text.Data(), text.Length(), takeDirectories ? &_TakeDirectories : nullptr, &take);
		if (loaded == CProjectSettings::LoadAndApply_NoContext)
		{
			QWLogs::PrintConditionFalse(kFunction, kSource, __LINE__, "local_bo_context != nullptr");
			return true;
		}
		if (loaded != CProjectSettings::LoadAndApply_Applied)
		{
			QW_LOG_ERROR(QWLogs::GodotLogClass(), "Failed to load project settings file at \"%s\"", projectFile.Str());
			return false;
		}
		m_ProjectFile = projectFile;
		return true;
	}

	bool	QWProjectSettings::_MountPackRoot()
	{
		QWFileSystemController	*fileSystem = QWFileSystemController::Of(File::DefaultFileSystem());
		if (!m_PackRoot.Empty())
		{
			// Every effect path resolves inside the pack root: it must not
			// leave the project.
			const godot::String	root = fileSystem->ToGodotPath(m_PackRoot, false);
			if (!root.begins_with(godot::String(kGodotPrefix)))
			{
				QWLogs::PrintFailure(kFunction, kSource, __LINE__, "false",
									 godot::vformat(godot::String("Flarewisp pack root \"%s\" leads outside \"res://\": refused."), ToGodotString(m_PackRoot)));
				m_PackRoot = CString();
			}
			else
				m_PackRoot = ToRuntimeString(root);
		}
		if (m_PackRoot.Empty())
		{
			QWLogs::PrintFailure(kFunction, kSource, __LINE__, "false", "Flarewisp pack root setting is empty. Was this project ever loaded in the Godot editor?");
			return false;
		}
		const godot::String	root = ToGodotString(m_PackRoot);
		fileSystem->SetPackRoot(root);
		const PFilePack	pack = fileSystem->MountPack(m_PackRoot, CString(), false);
		if (pack == nullptr)
		{
			QWLogs::PrintFailure(kFunction, kSource, __LINE__, "false", godot::vformat(godot::String("Could not mount the Flarewisp pack: %s"), root));
			return false;
		}
		m_Pack = pack;
		m_Loaded = true;
		return true;
	}
}
