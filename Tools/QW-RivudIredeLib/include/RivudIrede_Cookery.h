// CCookery: the bake driver. It owns the ovens, maps file extensions to
// them, holds the global configuration file, the build targets, the flags
// and folders, gives every oven the object context and file system it works
// with, and dispatches bakes and dependency queries by extension.
//
// Setting up, before any bake (nothing of it is synchronised):
//   SetHBOContext (null: the object model's default context), the targets
//   and flags, optionally SetConfigPath; TurnOn loads the configuration;
//   then AddOven for each oven (which puts the oven's default configuration
//   into the global file) and AddExtension for its extensions.
// Baking: BakeAsset, GetAssetDependencies, from any number of threads; the
// ovens and the global configuration file are only read then.
//
// Bake commands come from pack files: they run only after
// SetBakeCommandsAllowed(true), which a host calls from a per-user setting
// of its own, never from a setting a pack or project carries. Off by default.
//
// Paths: every asset path handed in is virtual (inside the mounted packs).
// Dependencies outside the pack root (absolute, or climbing above it with
// "..") are never followed (AddAssetDependency).
#pragma once

#include "RivudIrede_Oven.h"

#include "hbo_context.h"
#include "kr_locks.h"

namespace Flarewisp
{
	class CResourceManager;

	// The output file name for a source file name, in place of the oven's
	// GetOutputPath, for one extension.
	struct SOutputPathRemap
	{
		typedef CString	(*FRemap)(void *object, const CString &fileName);
		void	*m_Object = nullptr;
		FRemap	m_Function = nullptr;

		bool	Empty() const { return m_Function == nullptr; }
	};

	class CCookery : public CNonCopyable
	{
	public:
		static constexpr const char	*kDefaultConfigPath = "Config/RivudIrede.qwcf";

		CCookery();
		~CCookery();		// destroys the ovens and releases the configuration file

		// Context, file system and resource manager of the calling thread.
		void				SetHBOContext(HBO::CContext *context);
		HBO::CContext		*HBOContext() const;
		IFileSystem			*FileSystem() const;
		CResourceManager	*ResourceManager() const;

		u32					Flags() const { return m_Flags; }
		void				SetFlags(u32 flags) { m_Flags = flags; }
		const SBakeFolders	&Folders() const { return m_Folders; }
		SBakeFolders		&Folders() { return m_Folders; }

		bool				AddTarget(const CString &name, const CString &outputDir);
		CBakeTargets		Targets() const { return m_Targets.View(); }

		// The global configuration file: SetConfigPath names one (virtual);
		// TurnOn loads it, else loads or creates "Config/RivudIrede.qwcf" (in
		// memory when there is none), and records its file times (the
		// up-to-date test's reference: zero for a file only in memory).
		// Unless BakeFlag_Quiet, TurnOn lists the targets on the bake log.
		void				SetConfigPath(const CString &path) { m_ConfigPath = path; }
		bool				TurnOn();
		const PBaseObjectFile	&ConfigFile() const { return m_ConfigFile; }
		const SFileTimes	&ConfigFileTimes() const { return m_ConfigFileTimes; }

		// Takes ownership of a Mem::New oven; its index, or kInvalidIndex (the
		// oven is then not taken) for null or when the list cannot grow.
		u32					AddOven(COven *oven);
		COven				*Oven(u32 index) const { return index < m_Ovens.Count() ? m_Ovens[index] : nullptr; }
		// Extensions are keys in lower case (at most 31 characters are
		// compared). A key registered already keeps its oven unless `replace`.
		// False for an empty extension or an index without oven.
		bool				AddExtension(const CString &extension, u32 ovenIndex, const SOutputPathRemap &remap = SOutputPathRemap(), bool replace = false);
		// The oven of the path's extension (case-insensitive), or null.
		COven				*FindOven(const CString &path) const;
		// The output file name of a source file name: the extension's remap,
		// else its oven's GetOutputPath; unchanged without an entry.
		CString				RemapOutputPath(const CString &fileName) const;

		// Bakes through the oven of the path's extension with the cookery's
		// targets, flags and folders; "bake failed for \"%s\": Unknown asset
		// type" without one.
		bool				BakeAsset(const CString &path, CMessageStream &messages, const SBakeDependencyDelegate &dependencies = SBakeDependencyDelegate());

		// Appends every file the asset needs, and what those need, each path
		// once: the oven of the path's extension lists the asset's own
		// dependencies (through AddAssetDependency), then every path appended
		// is asked the same, in list order, until nothing new comes (no
		// recursion: the list is the work list). True when no oven takes the
		// path; otherwise the asset's own oven's answer.
		bool				GetAssetDependencies(const CString &path, TArray<CString> &dependencies, TMemoryView<const CStringView> extra = TMemoryView<const CStringView>());
		// Records one dependency: an empty path is ignored, an equal path
		// (byte for byte) is not added twice, and a path outside the pack root
		// is not followed: "[<kind>] dependency \"%s\" lies outside the pack
		// root: ignored" on the bake log, once per gathering. A path appended
		// outside of a GetAssetDependencies gathers its own dependencies at
		// once. False when the list cannot grow.
		bool				AddAssetDependency(const CString &path, TArray<CString> &dependencies, const char *kind = "Cookery");
		// Records, through AddAssetDependency, the paths the file's objects
		// hold in their file-path fields (semantic 13; fields their class
		// declares irrelevant for the object are passed over).
		bool				GatherFileDependencies(const CBaseObjectFile &file, TArray<CString> &dependencies);

		void				SetBakeCommandsAllowed(bool allowed) { __atomic_store_n(&m_BakeCommandsAllowed, allowed, __ATOMIC_RELAXED); }
		bool				BakeCommandsAllowed() const { return __atomic_load_n(&m_BakeCommandsAllowed, __ATOMIC_RELAXED); }

	private:
		struct SExtension
		{
			CString				m_Key;
			COven				*m_Oven = nullptr;
			SOutputPathRemap	m_Remap;
		};
		// A running gathering: its list (the key) and the paths it refused.
		struct SGathering
		{
			const TArray<CString>	*m_List = nullptr;
			TArray<CString>			*m_Refused = nullptr;
		};

		const SExtension	*_FindExtension(CStringView path) const;
		// The refused paths of the gathering running over the list, or null.
		TArray<CString>		*_RefusedPathsOf(const TArray<CString> &list);
		bool				_BeginGathering(const TArray<CString> &list, TArray<CString> &refusedPaths);
		void				_EndGathering(const TArray<CString> &list);
		void				_ExpandFrom(u32 first, TArray<CString> &dependencies);

		u32						m_Flags = 0;
		HBO::CContext			*m_Context = nullptr;
		CString					m_ConfigPath;
		PBaseObjectFile			m_ConfigFile;
		SFileTimes				m_ConfigFileTimes;
		SBakeFolders			m_Folders;
		TArray<SBakeTarget>		m_Targets;
		TArray<COven*>			m_Ovens;
		TArray<SExtension>		m_Extensions;
		bool					m_BakeCommandsAllowed = false;
		CCriticalSection		m_GatheringsLock;
		TArray<SGathering>		m_Gatherings;
	};
}
