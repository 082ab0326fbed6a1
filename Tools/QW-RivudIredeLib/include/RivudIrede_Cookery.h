// CCookery: the bake driver. It owns the ovens, maps file extensions to
// them, holds the global configuration file, the build targets, the flags
// and folders, gives every oven the object context and file system it works
// with, and dispatches bakes, dependency queries and output names by
// extension. One cookery serves a host: the editor's baker, or a command-line
// baker (BakeAndReport, the verbosity, the per-thread contexts and the bake
// log's file serve the latter).
//
// Setting up, before any bake (nothing of it is synchronised):
//   SetHBOContext (null: the object model's default context), the targets
//   and flags, optionally SetConfigPath and SetPerThreadContexts; TurnOn
//   loads the configuration; then AddOven for each oven (which puts the
//   oven's default configuration into the global file) and AddExtension for
//   its extensions. Reset goes back to before TurnOn (ovens, targets and
//   configuration dropped).
// Baking: BakeAsset, BakeAndReport, GetAssetDependencies, from any number of
// threads; the ovens, the map and the global configuration file are only
// read then.
//
// The extension map: keys in lower case, at most 31 characters; an open-
// addressing table of a power-of-two size (at least 32 once used, doubled
// whenever it would be more than half full), probed from the key's Murmur3
// bucket with a step growing by one at each collision. A lookup copies and
// lower-cases the path's extension into a 32-byte buffer: it allocates
// nothing. An entry holds the oven and, optionally, a remap of output names
// used in place of the oven's GetOutputPath.
//
// Per-thread contexts (SetPerThreadContexts(true)): every kernel thread below
// id 256 loads through an object context of its own, made at its first use
// over the main context's environment, so concurrent bakes share no loaded
// file; other threads, and a thread whose context cannot be made, use the
// main context.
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

	namespace HBO
	{
		class ISerializer;
	}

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
		static constexpr u32		kMaxExtensionLength = 31;
		static constexpr u32		kThreadContextSlots = 256;

		// Colours of BakeAndReport: on a terminal only (asked once), never, always.
		enum EReportColours : u32
		{
			ReportColours_Auto = 0,
			ReportColours_Never,
			ReportColours_Always,
		};

		CCookery();
		~CCookery();		// Reset, then the per-thread contexts go

		// Destroys the ovens and empties the map's ovens with them, forgets the
		// targets, unloads and releases the configuration file, zeroes its times.
		void				Reset();

		// Context, file system and resource manager of the calling thread.
		// Changing the main context deletes the per-thread contexts.
		void				SetHBOContext(HBO::CContext *context);
		// False when the slot table cannot be made (the mode stays off).
		bool				SetPerThreadContexts(bool on);
		bool				PerThreadContexts() const { return m_PerThread; }
		HBO::CContext		*HBOContext() const;
		// The environment ovens build private contexts over.
		CResourceManager	*HBOEnvironment() const;
		IFileSystem			*FileSystem() const;
		CResourceManager	*ResourceManager() const { return HBOEnvironment(); }

		u32					Flags() const { return m_Flags; }
		void				SetFlags(u32 flags) { m_Flags = flags; }
		const SBakeFolders	&Folders() const { return m_Folders; }
		SBakeFolders		&Folders() { return m_Folders; }
		// BakeAndReport lists errors (0), warnings too (1), everything (2 or more).
		u32					Verbosity() const { return m_Verbosity; }
		void				SetVerbosity(u32 verbosity) { m_Verbosity = verbosity; }
		void				SetReportColours(EReportColours colours) { m_ReportColours = colours; }

		// With a serializer, the object-file ovens write through it with this
		// mode (EBakeMode), in place of each configuration's own serializer and mode.
		void				SetSerializerOverride(HBO::ISerializer *serializer, u32 bakeMode) { m_SerializerOverride = serializer; m_BakeModeOverride = bakeMode; }
		HBO::ISerializer	*SerializerOverride() const { return m_SerializerOverride; }
		u32					BakeModeOverride() const { return m_BakeModeOverride; }

		bool				AddTarget(const CString &name, const CString &outputDir);
		CBakeTargets		Targets() const { return m_Targets.View(); }

		// The global configuration file: SetConfigPath names one (virtual);
		// TurnOn loads it, else (with a warning) loads or creates
		// "Config/RivudIrede.qwcf" (in memory when there is none: a missing
		// default file is usual and says nothing), and records
		// its file times (the up-to-date test's reference: zero for a file only
		// in memory). Unless BakeFlag_Quiet, TurnOn lists the targets on the
		// bake log ("    %7s ( %s )\n").
		void				SetConfigPath(const CString &path) { m_ConfigPath = path; }
		bool				TurnOn();
		const PBaseObjectFile	&ConfigFile() const { return m_ConfigFile; }
		const SFileTimes	&ConfigFileTimes() const { return m_ConfigFileTimes; }

		// Takes ownership of a Mem::New oven; its index, or kInvalidIndex (the
		// oven is then not taken) for null or when the list cannot grow.
		u32					AddOven(COven *oven);
		COven				*Oven(u32 index) const { return index < m_Ovens.Count() ? m_Ovens[index] : nullptr; }
		u32					OvenCount() const { return m_Ovens.Count(); }

		// Maps the extension (stored in lower case) to the oven at the index. An
		// extension mapped already keeps its oven unless `replace`. False for an
		// empty extension, an index without oven, or when the map cannot grow.
		bool				AddExtension(const CString &extension, u32 ovenIndex, const SOutputPathRemap &remap = SOutputPathRemap(), bool replace = false);
		// Both compare the text exactly as given (keys are lower case).
		void				RemoveExtension(CStringView extension);
		bool				HasExtension(CStringView extension) const;
		u32					ExtensionCount() const { return m_ExtensionCount; }
		u32					ExtensionBucketCount() const { return m_Buckets.Count(); }
		// The oven of the path's extension (case-insensitive, its first 31
		// characters), or null; none for a path without extension or ending in '.'.
		COven				*FindOven(CStringView path) const;
		COven				*FindOven(const CString &path) const { return FindOven(path.View()); }
		// The output file name of a source file name: the extension's remap,
		// else its oven's GetOutputPath; unchanged without an entry.
		CString				RemapOutputPath(const CString &fileName) const;

		// Bakes through the oven of the path's extension (purified) with the
		// cookery's flags and folders, for its targets or the given ones, with
		// the given configuration file (the cookery's own in the short form).
		// "bake failed for \"%s\": Unknown asset type" without an oven.
		bool				BakeAsset(const CString &path, CMessageStream &messages, const SBakeDependencyDelegate &dependencies = SBakeDependencyDelegate());
		bool				BakeAsset(const CString &path, const PBaseObjectFile &configFile, CMessageStream &messages, const SBakeDependencyDelegate &dependencies);
		bool				BakeAssetForTargets(const CString &path, const PBaseObjectFile &configFile, CMessageStream &messages, CBakeTargets targets,
												const SBakeDependencyDelegate &dependencies);
		// The command-line baker's bake: on the bake log, "    [    ]- Baking
		// asset \"%s\"" (left out in per-thread mode), then once the bake ends
		// "\r    [FAIL]" (it failed), "[SKIP]" (a message says "Skipped bake",
		// in any case) or "[ OK ]", "- Baking asset \"%s\"\n" and the messages
		// the verbosity lets through, twelve spaces in. Colours (red, blue,
		// green; messages red, yellow, blue) per SetReportColours. In per-thread
		// mode a whole report is printed under the log's lock. True, printing
		// nothing, when no oven takes the path.
		bool				BakeAndReport(const CString &path, const PBaseObjectFile &configFile, const SBakeDependencyDelegate &dependencies = SBakeDependencyDelegate());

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
		// Records, through AddAssetDependency, the non-empty paths the file's
		// objects hold in path fields (BakeObjectFiles::IsDependencyField: 8-
		// and 16-bit strings and their arrays, path semantics, not transient),
		// passing over editor-only objects unless BakeFlag_EditorObjects.
		bool				GatherFileDependencies(const CBaseObjectFile &file, TArray<CString> &dependencies);

		void				SetBakeCommandsAllowed(bool allowed) { __atomic_store_n(&m_BakeCommandsAllowed, allowed, __ATOMIC_RELAXED); }
		bool				BakeCommandsAllowed() const { return __atomic_load_n(&m_BakeCommandsAllowed, __ATOMIC_RELAXED); }

	private:
		struct SExtension
		{
			enum EState : u8 { State_Empty = 0, State_Live, State_Removed };
			CString				m_Key;
			COven				*m_Oven = nullptr;
			SOutputPathRemap	m_Remap;
			u8					m_State = State_Empty;
		};
		// A running gathering: its list (the key) and the paths it refused.
		struct SGathering
		{
			const TArray<CString>	*m_List = nullptr;
			TArray<CString>			*m_Refused = nullptr;
		};

		// The bucket of the live key, or kInvalidIndex.
		u32					_FindKey(CStringView key) const;
		const SExtension	*_FindExtension(CStringView path) const;
		bool				_GrowExtensionsIFN();
		void				_DeleteThreadContexts();

		// The refused paths of the gathering running over the list, or null.
		TArray<CString>		*_RefusedPathsOf(const TArray<CString> &list);
		bool				_BeginGathering(const TArray<CString> &list, TArray<CString> &refusedPaths);
		void				_EndGathering(const TArray<CString> &list);
		void				_ExpandFrom(u32 first, TArray<CString> &dependencies);

		u32						m_Flags = 0;
		HBO::CContext			*m_Context = nullptr;
		bool					m_PerThread = false;
		// kThreadContextSlots entries in per-thread mode, each written by its
		// own thread only (lazily, so the table is mutable behind HBOContext).
		mutable TArray<HBO::CContext*>	m_ThreadContexts;
		SFileTimes				m_ConfigFileTimes;
		HBO::ISerializer		*m_SerializerOverride = nullptr;
		u32						m_BakeModeOverride = BakeMode_LeaveAsIs;
		CString					m_ConfigPath;
		PBaseObjectFile			m_ConfigFile;
		SBakeFolders			m_Folders;
		u32						m_Verbosity = 1;
		EReportColours			m_ReportColours = ReportColours_Auto;
		TArray<SBakeTarget>		m_Targets;
		TArray<COven*>			m_Ovens;
		TArray<SExtension>		m_Buckets;
		u32						m_ExtensionCount = 0;	// live keys
		u32						m_UsedBuckets = 0;		// live and removed
		bool					m_BakeCommandsAllowed = false;
		CCriticalSection		m_GatheringsLock;
		TArray<SGathering>		m_Gatherings;
	};
}
