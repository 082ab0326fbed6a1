// The object-file oven COven_HBO and its configuration COvenBakeConfig_HBO:
// base-object files (text or binary) baked once per build target, re-encoded
// through a serializer or copied, with editor-only objects stripped and the
// file paths inside rewritten. The effect oven derives from it, replacing
// the configurations it gathers, its display name and ProcessFile.
//
// Bake: the common road's two halves (RivudIrede_BakeRoad.h) with the oven's
// display name as kind ("[BaseObject]", "[BaseObject][%8s]"), "unable to
// resolve config file: cannot bake asset" when neither file has a default,
// and around them:
//   - a private object context over the cookery's environment, so nothing
//     the bake loads is shared with any other context, deleted at the end;
//   - unless BakeFlag_Force, the source loaded once (its load messages go to
//     the bake's) and its dependencies gathered (CCookery::
//     GatherFileDependencies): an output is also out of date when older than
//     any of them or than its own ".qwcf" file;
//   - the production of a target: the source loaded afresh ("[%s] error
//     loading source asset file" deletes the output and fails), marked as
//     made by the baker ("BAKE"); when any chosen configuration
//     NeedsProcessing, ProcessFile with the target's (failing, or dropping
//     the file, deletes the output); then written or copied:
//       rewrite  = the target's configuration NeedsProcessing (strips or
//                  remaps: a copy would lose it), or BakeFlag_RewriteObjectFiles;
//       encoding = the source's; BakeMode (the cookery's override mode when
//                  it has a serializer override) Binary or Text sets it, and
//                  rewrites when the source was the other one;
//       a rewrite writes through the cookery's serializer override, else the
//       registered serializer named BakeSerializer (none: the context's
//       choice): "[%s][%8s] error writing %s QWBO file to \"%s\"" (BINARY or
//       TEXT); a copy is byte for byte: "[%s][%8s] error copying \"%s\" to
//       \"%s\"". Every output path is the road's, checked below its target.
//
// ProcessFile here: strip the editor-only objects when RemoveEditorNodes
// (BakeObjectFiles::RemoveEditorObjects); rewrite every path string
// (BakeObjectFiles::RemapPaths) by CCookery::RemapOutputPath, then the first
// ExtensionsRemap pair whose "from" equals its extension (ignoring case:
// "png=dds" turns "a/b.PNG" into "a/b.dds"), then the oven's path-remap
// delegate; a path the oven's keep delegate keeps (with the object holding
// it) goes to the path-remap delegate as it is; with a dependency delegate,
// tell it the processed file's dependencies in order.
//
// GetAssetDependencies: the paths of the file (as the cookery's context
// holds it, else loaded there for the call), through GatherFileDependencies.
#pragma once

#include "RivudIrede_BakeRoad.h"

namespace Flarewisp
{
	class COvenBakeConfig_HBO : public HBO::TBaseObjectConstructor<COvenBakeConfig_HBO>, public COvenBakeConfig_Base
	{
		HBO_DECLARE_CLASS(COvenBakeConfig_HBO);
	public:
		enum EEndianness : u32
		{
			Endianness_Little = 0,
			Endianness_Big = 1,
		};
		struct SExtensionRemap
		{
			CString	m_From;
			CString	m_To;
		};

		// The base's link, then the remap pairs from ExtensionsRemap.
		bool	VirtualLink() override;
		// RemoveEditorNodes, or remap pairs.
		virtual bool	NeedsProcessing() const;
		// Never with remap pairs on either side; else the same RemoveEditorNodes.
		virtual bool	HasSameProcessing(const COvenBakeConfig_HBO &other) const;

		// One pair per ExtensionsRemap entry "from=to" (split at the first '=';
		// an entry without '=', or with nothing before it, remaps nothing).
		TMemoryView<const SExtensionRemap>	ExtensionRemaps() const { return m_Remaps.View(); }
		bool	HasExtensionRemaps() const { return m_Remaps.Count() != 0; }

		bool	_OnExtensionsRemapModified() { _RebuildRemaps(); return true; }

		u32							m_BakeMode = BakeMode_Binary;		// EBakeMode
		bool						m_RemoveEditorNodes = true;
		HBO::TFieldArray<CString>	m_ExtensionsRemap;
		CString						m_BakeSerializer;
		u32							m_Endianness = Endianness_Little;	// stored, never read by the oven

	private:
		void	_RebuildRemaps();

		TArray<SExtensionRemap>		m_Remaps;
	};

	class COven_HBO : public CBakeRoadOven
	{
	public:
		// Asked last for each path string of a processed file: true when it
		// changed the path. Empty unless the owner sets it.
		struct SPathRemapDelegate
		{
			typedef bool	(*FRemap)(void *object, CString &path);
			void	*m_Object = nullptr;
			FRemap	m_Function = nullptr;
		};

		// Asked first for each path string of a processed file, with the
		// object whose field holds it: true keeps the path from the output
		// name and the extension remaps. Empty unless the owner sets it.
		struct SPathKeepDelegate
		{
			typedef bool	(*FKeep)(void *object, const CBaseObject &owner, const CString &path);
			void	*m_Object = nullptr;
			FKeep	m_Function = nullptr;
		};

		bool	CreateDefaultConfigIFN(const PBaseObjectFile &configFile) override;
		bool	Bake(CBakeTargets targets, const CString &sourcePath, const PBaseObjectFile &configFile, u32 bakeFlags,
					 const SBakeFolders &folders, CMessageStream &messages, const SBakeDependencyDelegate &dependencies) override;
		// False when the source cannot be found or loaded, or the list cannot grow.
		bool	GetAssetDependencies(CBakeTargets targets, const CString &sourcePath, const PBaseObjectFile &configFile,
									 TArray<CString> &dependencies, TMemoryView<const CStringView> extra) override;

		// The global and per-asset configurations: objects of exactly
		// COvenBakeConfig_HBO (the effect oven: its own class) taking the
		// source's extension, with the first of an empty BakeTarget as default.
		COvenBakeConfig_Base	*GatherGlobalConfigs(const PBaseObjectFile &file, const CString &sourcePath, CBakeConfigList &out) override;
		COvenBakeConfig_Base	*GatherAssetConfigs(const PBaseObjectFile &file, const CString &sourcePath, CBakeConfigList &out) override;

		// The first brackets of every message.
		virtual const char	*DisplayName() const { return "BaseObject"; }
		// What happens to a loaded source before it is written (see the header
		// comment); false fails the target. May release the file (`file` null
		// afterwards): nothing is written then.
		virtual bool	ProcessFile(PBaseObjectFile &file, COvenBakeConfig_HBO &config, CMessageStream &messages, const SBakeDependencyDelegate &dependencies);

		SPathRemapDelegate	m_PathRemap;
		SPathKeepDelegate	m_PathKeep;

	protected:
		SRoad	_Road() const override;
		bool	_ProduceTarget(const SBakeRoadTarget &target, CMessageStream &messages) override;
		// The source as the cookery's context holds it, else loaded there (told
		// by `outLoadedHere`); null when it cannot be found or loaded.
		PBaseObjectFile	_SourceInCookery(const CString &sourcePath, bool &outLoadedHere);

	private:
		// The road's asset with the bake's own context.
		struct SAsset : public SBakeRoadAsset
		{
			HBO::CContext	*m_Context = nullptr;
			bool			m_NeedsProcessing = false;
		};
	};
}
