// The editor's bake of effect sources, set up once for every host that bakes
// the way the editor does: the Godot plug-in's baker, and the headless
// host's --bake. On a cookery that is turned on (CCookery::TurnOn):
//   AddOvens: the effect oven (COven_Particle, its path-remap delegate
//     leaving paths as they are), the texture oven (COven_Texture) and the
//     mesh oven (COven_Mesh), the editor's image extensions mapped to the
//     texture oven ("dds", "png", "jpg", "jpeg", "tga", "tif", "tiff",
//     "pkm", "pvr", "hdr"), the geometry generators ("qwgo") to the mesh
//     oven, and the mesh files of the given extensions ("fbx", ...) that a
//     started mesh codec of the "ge_mesh" handler takes (a host without
//     such a codec, as the headless host, bakes none: a shape naming one
//     keeps its warning W1611 that the mesh did not load), then "qwfx" to
//     the effect oven (with the given output-name remap; none: the source's
//     name), and the bake flags Force, RewriteObjectFiles and FlatOutput
//     added. An effect's mesh paths with the mesh oven's extensions are
//     baked under the mesh oven's output name (rock.qwgo: rock.qwgo.ruvo,
//     rock.fbx: rock.fbx.ruvo), which the effect oven's path remap writes
//     into the baked effect where the runtime loads the mesh: in the samplers' resource
//     descriptors (a shape's MeshResource); a mesh file named anywhere else
//     (a mesh renderer's, which Godot imports and draws itself) keeps its
//     name. RivudIrede_EditorMeshBake.h bakes the meshes;
//   ResetEffectConfig: the configuration file's objects unloaded and one
//     COvenBakeConfig_Particle made in it: NoSource, compiled, editor nodes
//     removed, binary (text on request), no extension remap; and the mesh
//     oven's default configuration (COvenBakeConfig_Mesh: geometry with
//     its kd-tree and surface-sampling structures, no tetrahedra), which a
//     mesh's own ".qwcf" beside it may replace;
//   SetBuildVersion: its one build version, "Default: " and the tags of an
//     editor build version name (PlatformTags).
// Baked effects then hold the compile cache of the build version "Default",
// the one a runtime host loads. A host that compiles a source in memory
// instead takes its build options from the configuration that bake would
// use (ChosenEffectConfig; the headless host's QwHost::CPlayedSourceBake),
// and builds what that bake builds.
#pragma once

#include "RivudIrede_Cookery.h"

namespace Flarewisp
{
	class COvenBakeConfig_Particle;

	namespace EditorBake
	{
		// The build target of every bake (a configuration's BakeTarget selects it).
		static constexpr const char	*kTargetName = "Godot_Generic";
		// The editor's build version name, and the compiled version's name.
		static constexpr const char	*kEditorBuildVersion = "Editor";
		static constexpr const char	*kBuildVersionName = "Default";
		// The mesh sources the mesh oven bakes for an effect in every host:
		// geometry generators (no mesh codec ships with the system; a host
		// that has one names its extensions to AddOvens).
		static constexpr const char	*kMeshSourceExtension = "qwgo";

		// "Editor": "editor, desktop, windows, macos, linux"; "AllDesktop":
		// "desktop, windows, macos, linux"; "AllMobile": "mobile, android,
		// ios"; any other name: none.
		CString	PlatformTags(const CString &buildVersion);

		// False when an oven or an extension cannot be added (an oven not
		// taken by the cookery is deleted).
		bool	AddOvens(CCookery &cookery, const SOutputPathRemap &effectOutputName = SOutputPathRemap(),
						 TMemoryView<const CStringView> meshFileExtensions = TMemoryView<const CStringView>());
		// The new configuration, or null when the cookery has no configuration
		// file or the object cannot be made.
		COvenBakeConfig_Particle	*ResetEffectConfig(CCookery &cookery, bool textBake);
		// "BuildVersions" set to the one entry "Default: <tags>"; false when
		// the entry or the field cannot be set.
		bool	SetBuildVersion(COvenBakeConfig_Particle &config, const CString &buildVersion);

		// On a cookery set up by AddOvens (and ResetEffectConfig), with the
		// target kTargetName added: the configuration the effect oven bakes
		// `sourcePath` (a pack path) with for that target, the source's
		// per-asset one (its ".qwcf") or the cookery's own, and which of the
		// two (`outPerAsset`). Null, said in the messages, when the bake
		// would find none, or the cookery lacks the oven or the target.
		const COvenBakeConfig_Particle	*ChosenEffectConfig(CCookery &cookery, const CString &sourcePath, CMessageStream &messages, bool &outPerAsset);
	}
}
