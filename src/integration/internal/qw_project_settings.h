// QWProjectSettings: the Godot side of the source pack. The plug-in fills it
// from the Godot project settings ("flarewisp/editor/source_pack",
// "flarewisp/editor/debug_baked_effects", "flarewisp/internal/source_pack_root")
// and calls load_ifn, which mounts the pack root as the runtime's pack at its
// virtual root, so that every effect path resolves inside it.
//
// Editor builds read the project file (the source pack, a "res://" path; a
// folder, such as the setting's default "res://", stands for the
// "FlarewispProject.qwproj" in it, and is never read as a file) first: its
// global settings are applied to the runtime (coordinate frame, distance
// unit, constants, and the LOD and teleport distances the scene hands to
// its collection at its next update) and the pack root, library, thumbnails
// and editor-cache directories become its General section's RootDir,
// LibraryDir, ThumbnailsDir and EditorCacheDir joined to the project file's
// directory.
// The export template mounts the pack root the editor stored. It applies the
// global settings of the project file the export carries (QWExportPlugin),
// under which the editor baked every effect; a game exported without it
// keeps the defaults, with a warning. The directories stay empty there.
//
// The pack root must stay below "res://": one that leaves it (a hostile
// project's RootDir "../..", a hand-edited setting) is reported, by name, and
// then taken as empty, which is refused. Every failure is one message (Godot's
// error print, or the log class "Godot"), returns false and leaves the holder
// unloaded, so that the next load_ifn tries again; once loaded it stays so and
// load_ifn answers true without reading anything. Main thread only, while the
// runtime runs.
#pragma once

#include "kr_file.h"
#include "kr_string.h"

namespace Flarewisp
{
	class QWProjectSettings : public CNonCopyable
	{
	public:
		// readsProjectFile: the editor builds' behaviour, the pack root and
		// directories taken from the project file, which must be read
		// (QWStartup::SSteps::m_ReadsProjectFile).
		explicit QWProjectSettings(bool readsProjectFile);
		// Unmounts the pack it mounted from the runtime's file system, if still there.
		~QWProjectSettings();

		// True when the pack is mounted, now or earlier.
		bool	load_ifn();
		bool	is_loaded() const { return m_Loaded; }

		CString	m_SourcePack;			// the project file's "res://" path, or its folder
		bool	m_DebugBakedEffects = false;
		CString	m_PackRoot;				// mounted as the pack; "res://..." once loaded
		CString	m_ProjectFile;			// the project file that was read and applied
		CString	m_LibraryDir;
		CString	m_EditorCacheDir;
		CString	m_ThumbnailsDir;

	private:
		bool	_ReadProjectFile();
		void	_ApplyExportedProjectFile();
		static CString	_ReadText(const CString &projectFile);
		bool	_LoadProjectFile(const CString &projectFile, const CString &text, bool takeDirectories);
		bool	_MountPackRoot();

		const bool	m_ReadsProjectFile;
		bool		m_Loaded = false;
		PFilePack	m_Pack;
	};
}
