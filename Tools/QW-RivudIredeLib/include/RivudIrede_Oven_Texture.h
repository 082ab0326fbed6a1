// The texture oven: an image (or a texture generator's ".qwtx" file) baked
// per build target into a copy of the source, an exported image, both or
// neither, along the common road (RivudIrede_BakeRoad.h) with the kind
// "Texture", the global command lines imposed, and the output directory made
// only for a target that writes (or with AlwaysMkdirTarget). Configurations:
// COvenBakeConfig_Texture (RivudIrede_BakeConfig_Texture.h) of exactly that
// class. The editor maps "dds", "png", "jpg", "jpeg", "tga", "tif", "tiff",
// "pkm", "pvr" and "hdr" to it; a cookery may add "qwtx".
//
// What a target does, in order of the rows (Decide):
//   OverrideDefaultBakeWithCmdline        nothing (the road runs the commands)
//   target "Editor cache" (any case)      export as QWIM, whatever ExportFormat
//   ".qwtx" source                        export: None and BestFit as QWIM
//   ExportFormat None, unlisted extension copy
//   ExportFormat None, no command line    copy
//   ExportFormat None, command lines      copy only with AlsoCopyOriginalFile
//   other, unlisted extension             export and copy
//   other                                 export; copy with AlsoCopyOriginalFile
// "Unlisted": none of qwim, jpeg, tga, tif, tiff, exr, hdr, pkm, pvr, qwtx,
// dds, png, jpg (any case). "Command lines": the target runs a pre- or
// post-bake line. The copy is the source file to the target path unchanged
// ("[Texture][%8s] file Copy failed \"%s\" \"%s\"").
//
// An export (COvenBakeConfig_Texture::ChooseCodec; no codec: nothing, without
// a word) writes the target path with its extension replaced by the codec's
// main one, or followed by it with AppendExportExtToOriginalExt (never for
// "Editor cache"): fx/smoke.png as DDS is fx/smoke.dds, or fx/smoke.png.dds.
// The source image is loaded (the physical path through the image resources
// of the cookery's environment, load messages to the log) or generated
// (CAssetGeneratorTexture::Generate of the file's first generator, with the
// configuration of the first target that needs it) once per bake, on first
// need, and shared by the targets; one without frames gives "[Texture][%8s]
// failed loading source image \"%s\"" once per bake (later targets try again
// silently) and no export. The preparation is RivudIrede_TextureExport.h.
// A failed save reports each error of the codec as "[Texture][%8s] %s" and
// then "[Texture][%8s] export failed \"%s\" \"%s\"" (physical source, target
// path) when the codec said anything (warnings alone included), nothing when
// it said nothing; the output is removed either way and the target fails. A
// save that succeeds says nothing of the codec's messages.
//
// Up to date: the road's test (source, per-asset configuration, global
// configuration file) of every file the target writes: its copy, its export
// (the codec's name, not the source's), or, writing neither, the target
// path. For a ".qwtx" source a target is baked again when any dependency of
// the generator file (CCookery::GatherFileDependencies), or that
// dependency's own ".qwcf", was written at or after the oldest of those.
//
// Every output lies below its target's directory (the road's check; the
// export path is checked again after its extension changes).
#pragma once

#include "RivudIrede_BakeRoad.h"
#include "RivudIrede_BakeConfig_Texture.h"

namespace Flarewisp
{
	class COven_Texture : public TBakeRoadOven<COvenBakeConfig_Texture>
	{
	public:
		static constexpr const char	*kEditorCacheTarget = "Editor cache";

		struct SDecision
		{
			bool	m_Export = false;
			u32		m_ExportFormat = COvenBakeConfig_Texture::Export_None;
			bool	m_Copy = false;
		};

		// ".qwtx", and "none of the image extensions", ignoring case.
		static bool			IsGeneratorExtension(CStringView extension);
		static bool			IsUnlistedExtension(CStringView extension);
		static SDecision	Decide(const COvenBakeConfig_Texture &config, const CString &targetName, bool generatorSource, bool unlistedExtension, bool commandLines);

		bool	Bake(CBakeTargets targets, const CString &sourcePath, const PBaseObjectFile &configFile, u32 bakeFlags,
					 const SBakeFolders &folders, CMessageStream &messages, const SBakeDependencyDelegate &dependencies) override;
		bool	GetAssetDependencies(CBakeTargets, const CString &, const PBaseObjectFile &, TArray<CString> &, TMemoryView<const CStringView>) override { return true; }

	protected:
		SRoad	_Road() const override;
		bool	_IsTargetUpToDate(const SBakeRoadAsset &asset, u32 targetIndex, const CString &outputPath) override;
		bool	_ProduceTarget(const SBakeRoadTarget &target, CMessageStream &messages) override;

	private:
		struct SSource;
		struct SAsset : public SBakeRoadAsset
		{
			SSource	*m_Source = nullptr;
			bool	m_Generator = false;
			bool	m_Unlisted = false;
		};

		SDecision	_Decide(const SBakeRoadAsset &asset, u32 targetIndex) const;
		// The export's codec and output path for a target path; null without a codec.
		static IImageCodec	*_ExportPath(const SBakeTarget &target, const COvenBakeConfig_Texture &config, u32 exportFormat, const CString &targetPath, CString &outPath);
		// The shared source image, loaded or generated on first need; null
		// (said once per bake) without frames.
		PImage	_SourceImage(const SBakeRoadTarget &target, const COvenBakeConfig_Texture &config, CMessageStream &messages);
		bool	_Export(const SBakeRoadTarget &target, const COvenBakeConfig_Texture &config, u32 exportFormat, CMessageStream &messages);
	};
}
