// The host's baker: one effect source baked the way the editor bakes it
// (RivudIrede_EditorBake.h: no source kept, compiled for the CPU VM, binary,
// the build version "Default" with the tags of the editor build version
// "Editor", or of the one the options name), with the source's pack as the
// pack (host_effect_file.h: its project's root, under its project's settings,
// else the source's folder; its "Config/RivudIrede.qwcf" is not read: the
// editor's configuration replaces it), written to the output file. A
// per-asset configuration (the source's ".qwcf") that the bake chooses
// replaces the editor's configuration and the host's options with it: the
// bake says so ("info", or a warning naming --keep-source when it was given).
// The meshes its shapes name are baked for the pack the output file is
// played from (CEffectFolder::FindPack: its project's root when a project
// holds it, else its folder), at their places in the pack
// (RivudIrede_EditorMeshBake.h), where its play finds them; nothing else in
// that pack is read by the bake. The output replaces only a bake, never a
// file the bake writes (its mesh) or its play reads, and is refused where
// its play would differ from its source's: under other settings (other
// constants or spatial-layer switch too, for a bake compiled as it is
// played), or in a pack without the files it reads or with others at their
// paths (host_bake_output.h). The bake fails when an error is said on the
// way (by the baker or on the log), when a build version of its
// configuration gets no compile cache, when a mesh does not bake, when it
// names a mesh outside its pack, or when the bake, loaded as its play loads
// it (LoadEffect, host_scene.h), would not play: a file its samplers read
// that is not in its packs or does not load (an image, an atlas or a
// vector field the baker only warns of). The baked effect and its meshes are
// written beside the output and moved into their places only once every
// check has passed: a refused, failed or interrupted bake leaves what was
// there.
//
// Needs every library started, the CPU VM plug-in loaded and the baker's
// classes registered (RivudIrede_EditorRuntime.h).
#pragma once

#include "host_options.h"

#include <cstdio>

namespace Flarewisp
{
	struct SEffectBuildOptions;
}

namespace QwHost
{
	class CEffectFolder;

	// What a played source needs of the baker, while it is loaded and
	// compiled (host_scene.h): the meshes its shapes name, baked as
	// BakeEffect bakes them, and the build options of its default bake.
	//
	// The meshes go into a temporary folder of the play's own
	// ("$TMPDIR/qw_host_meshes_XXXXXX", /tmp without TMPDIR), never into the
	// source's pack: while this lives, the loads of the folder's resource
	// manager that name a mesh source read its mesh from there
	// (CEditorMeshBake), so that the compile and the particles sample what a
	// bake samples. The folder is made at the first such load (a play whose
	// shapes name no mesh needs no usable TMPDIR; without one, that is said
	// first, and the mesh sources load nothing); it, and all it holds, goes
	// with this object, or with the run on a signal that ends it
	// (host_signals.h); the meshes loaded stay in memory with the effect that
	// holds them (the host never reloads a mesh). Loads of anything else, a
	// bake's meshes among them, are left as they are.
	class CPlayedSourceBake : public CNonCopyable
	{
	public:
		CPlayedSourceBake();
		~CPlayedSourceBake();

		// The baker over the pack open in `folder`, set up as BakeEffect sets
		// it up, and the mesh bake waiting on its resource manager for the
		// first mesh source; false, with the reason on `errors`, when the
		// baker cannot be made.
		bool	Start(const CEffectFolder &folder, FILE *errors);
		// The build options of the program a runtime host plays from the
		// default bake of the effect source (BakeEffect without options): the
		// configuration that bake uses (the source's per-asset one, else the
		// editor's), its mode and "CompilerSwitches", and the tags of the
		// build version a bake plays ("Default", else its first). False, with
		// the reasons on `errors`, when the bake would have no configuration
		// or its switches do not parse.
		bool	DefaultBakeOptions(SEffectBuildOptions &out, FILE *errors);
		// Whether a mesh did not bake, or their folder could not be made: the
		// effect is then compiled no further (ReportMeshes says why).
		bool	Failed() const;
		// The meshes' bake messages (warnings and errors) printed on `errors`;
		// false when a mesh did not bake (said, naming the effect `path`), or
		// their folder could not be made (said, and nothing after it).
		bool	ReportMeshes(const char *path, FILE *errors);

	private:
		struct SState;
		SState	*m_State = nullptr;
	};

	// The process exit code: 0 when the baked file was written ("baked
	// \"%s\" into \"%s\"" on `out`, with the bake's warnings on `errors`), 1
	// on a failure or a refused output, whose reason and the bake's messages
	// are printed on `errors`; nothing is then written in the output's place.
	int		BakeEffect(const SBakeOptions &options, FILE *out, FILE *errors);
}
