// COven: the baker of one kind of source asset, and what crosses its
// interface.
//
// The cookery (RivudIrede_Cookery.h) owns its ovens: it creates nothing
// itself, the host allocates each oven with Mem::New and hands it over with
// CCookery::AddOven, which sets m_Cookery and calls CreateDefaultConfigIFN
// with the cookery's global configuration file. The cookery then calls, for
// an asset whose extension maps to the oven:
//   - Bake: bake the asset (a virtual, pack-relative path) once per build
//     target, into the target's output directory; errors, warnings and
//     notices go to the messages (level 2, 1, 0), the result is false when
//     any target failed;
//   - GetAssetDependencies: append what the asset needs (through
//     CCookery::AddAssetDependency, which follows the dependencies of each
//     dependency and keeps every path inside the pack);
//   - GetOutputPath: the output file name of a source file name (the
//     cookery's extension map may remap it, CCookery::RemapOutputPath).
//
// Ovens keep no state between calls: one oven serves bakes one after another
// and, on the cookery's threads, at the same time. Everything a bake needs
// comes from its arguments and the cookery (the calling thread's object
// context and file system).
//
// Most ovens do not implement Bake themselves: they derive from
// CBakeRoadOven (RivudIrede_BakeRoad.h), which walks the common road and asks
// the oven only for its configurations and its production step.
#pragma once

#include "kr_types.h"
#include "kr_string.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"
#include "kr_file.h"

namespace Flarewisp
{
	class CCookery;
	class CMessageStream;
	class CBaseObjectFile;
	typedef TRefPtr<CBaseObjectFile>	PBaseObjectFile;

	// One build target: its name (what a configuration's BakeTarget selects,
	// compared without case) and the physical directory under which its
	// outputs go. No output, deletion or directory of a bake ever lies outside
	// m_OutputDir. "$(BakeTarget)" in a command line is not this name but the
	// BakeTarget field of the configuration whose line runs (empty for a
	// file's default configuration, which names no target).
	struct SBakeTarget
	{
		CString		m_Name;
		CString		m_OutputDir;
	};
	typedef TMemoryView<const SBakeTarget>	CBakeTargets;

	// The cookery's bake flags, handed unchanged to every Bake.
	enum EBakeFlags : u32
	{
		BakeFlag_Quiet = 0x01,				// TurnOn lists no targets
		BakeFlag_Force = 0x02,				// no up-to-date test, no cached output: every target is baked
		BakeFlag_RewriteObjectFiles = 0x08,	// object-file ovens always rewrite through the serializer
		BakeFlag_EditorObjects = 0x10,		// editor-only objects count when gathering dependencies
		BakeFlag_FlatOutput = 0x40,			// outputs directly in each target's directory, not mirroring the source's
	};

	// How an object-file oven encodes what it writes: as the source was, text
	// or binary (a configuration's "BakeMode", the cookery's override).
	enum EBakeMode : u32
	{
		BakeMode_LeaveAsIs = 0,
		BakeMode_Text = 1,
		BakeMode_Binary = 2,
	};

	// The cookery's folders, handed to every Bake. Only the cache directory
	// (where pre-baked outputs are looked up) is read by the ovens built so far.
	struct SBakeFolders
	{
		CString		m_CacheDir = CString("Cache/");
		CString		m_ConfigDir = CString("Config/");
		CString		m_LibraryDir = CString("Library/");
		CString		m_Extra;
	};

	// Told each dependency path of a processed file (object-file ovens);
	// empty when the caller does not ask.
	struct SBakeDependencyDelegate
	{
		typedef void	(*FFunction)(void *object, const CString &dependencyPath);

		void		*m_Object = nullptr;
		FFunction	m_Function = nullptr;

		bool	Empty() const { return m_Function == nullptr; }
		void	operator()(const CString &path) const { if (m_Function != nullptr) m_Function(m_Object, path); }
	};

	class COven : public CNonCopyable
	{
	public:
		COven() = default;
		virtual ~COven() = default;

		// Makes sure the global configuration file holds an object of exactly
		// this oven's configuration class, creating one with the declared
		// defaults (the global default) when there is none; false when that fails.
		virtual bool	CreateDefaultConfigIFN(const PBaseObjectFile &configFile) = 0;

		virtual bool	Bake(CBakeTargets targets, const CString &sourcePath, const PBaseObjectFile &configFile, u32 bakeFlags,
							 const SBakeFolders &folders, CMessageStream &messages, const SBakeDependencyDelegate &dependencies) = 0;

		// False when the asset cannot be read or the list cannot grow. `extra`:
		// names of build versions (effect ovens only); the cookery's own
		// following of dependencies passes none.
		virtual bool	GetAssetDependencies(CBakeTargets targets, const CString &sourcePath, const PBaseObjectFile &configFile,
											 TArray<CString> &dependencies, TMemoryView<const CStringView> extra) = 0;

		// The output file name of a source file name; the name unchanged here.
		virtual CString	GetOutputPath(const CString &sourceFileName);

		// False when the output's last write precedes the cookery's global
		// configuration file or any non-empty input (virtual paths; an input
		// that cannot be read counts as time 0). Equal times are up to date.
		virtual bool	IsOutputTimeUpToDate(const SFileTimes &outputTimes, TMemoryView<const CString> inputs);
		// The same for a physical output path; false when it has no times (no file).
		virtual bool	IsOutputUpToDate(const CString &outputPath, TMemoryView<const CString> inputs);

		// Set by CCookery::AddOven; never null while the oven bakes.
		CCookery	*m_Cookery = nullptr;
	};

	// The oven that does nothing: no configuration, no message, no file.
	class COven_NOP : public COven
	{
	public:
		bool	CreateDefaultConfigIFN(const PBaseObjectFile &) override { return true; }
		bool	Bake(CBakeTargets, const CString &, const PBaseObjectFile &, u32, const SBakeFolders &, CMessageStream &, const SBakeDependencyDelegate &) override { return true; }
		bool	GetAssetDependencies(CBakeTargets, const CString &, const PBaseObjectFile &, TArray<CString> &, TMemoryView<const CStringView>) override { return true; }
	};
}
