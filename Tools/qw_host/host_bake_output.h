// Where the host's bake writes (host_bake.h): what an output may be, whether
// the bake would play there as its source plays, and the staging folder the
// whole bake (the baked effect and the meshes it names) is written into
// before any of it takes its place.
//
// A bake replaces only a bake: an output that is the source, a folder, no
// regular file, below a file, or an existing file that is not a bake (a
// source, a material, a file an effect reads) is refused before anything is
// written. An output that is a symbolic link is followed: the bake is
// checked and written as the file the link leads to (the link stays, and
// leads to the new bake), so that what is checked is what is replaced; a
// link that leads nowhere is refused.
//
// Its play runs under the pack that holds the output (CEffectFolder::
// FindPack, its folders made or not). The output is never, in that pack, a
// path the bake writes (a mesh it bakes) or its play reads, nor a folder of
// one. When that pack is not its source's, the bake is refused if that
// pack's project sets other settings than its source's (frame, unit, LOD or
// teleport distances: a runtime refuses a bake of another frame, rescales
// distances under another unit, and measures its levels of detail and
// teleports by the others; and, for a bake that kept its source without
// compile caches, which its play compiles, the constants and the
// spatial-layer switch), or if at a path the bake reads at run time (an
// atlas, a font, an image, a baked mesh ... by pack path) that pack lacks a
// file its source's pack holds, or holds another file than the one its
// source's pack holds or its bake writes there; a baked mesh there that is
// an earlier bake of the same mesh source (which that pack does not hold,
// and whose name the mesh stores) is the bake's to replace. Refusals exit 1
// with the reason on the error stream; nothing of the bake is left.
#pragma once

#include "host_effect_file.h"
#include "host_signals.h"

#include "kr_containers_array.h"
#include "kr_string.h"

#include <cstdio>

namespace QwHost
{
	using namespace Flarewisp;

	// The file a bake of `output` (as given) writes: `output`, or the file
	// it leads to when it is a symbolic link (resolved whole). False, with
	// the reason on `errors`, for a link that leads to nothing.
	bool	ResolveBakeOutput(const char *output, CString &outPath, FILE *errors);

	// False, with the reason on `errors`, when a bake of `source` may not
	// write `output`.
	bool	CheckBakeOutput(const char *source, const char *output, FILE *errors);

	// False, with the reason on `errors`, when the bake written at `output`,
	// played under `played`, would not play under the settings its source is
	// baked under (`folder`, open).
	bool	CheckPlayedSettings(const char *output, const CEffectFolder &folder, const SEffectPack &played, FILE *errors);

	// What a written bake holds that decides whether and where it plays, read
	// from its file as it is (no resource loaded).
	struct SBakeContents
	{
		TArray<CString>	m_Files;		// pack paths it reads at run time: what it names but the materials (carried compiled) and mesh sources
		TArray<CString>	m_Outside;		// the meshes it names outside any pack: absolute, or above its root
		TArray<CString>	m_Versions;		// the build versions of its compile caches
	};
	// False, with the reason on `errors`, when the bake in `bytes` (named
	// `name`, written for `output`) does not read back.
	bool	ReadBakeContents(const char *output, const TArray<u8> &bytes, const CString &name, SBakeContents &out, FILE *errors);

	class CBakeStaging;

	// False, with the reason on `errors`, when the output is, in the pack
	// `played` it is played from, a path the bake writes (a mesh it bakes)
	// or its play reads, or a folder of one: the bake would replace it, or
	// be replaced.
	bool	CheckOutputPlace(const char *output, const SBakeContents &contents, const CBakeStaging &staging, const SEffectPack &played, FILE *errors);

	// False, with the reason on `errors`, when the bake holds no compile
	// cache (it kept its source, compiled as it is played) and a compile
	// under `played` would apply other constants or features than its
	// source's (`folder`, open) compile applies.
	bool	CheckPlayedCompile(const char *output, const SBakeContents &contents, const CEffectFolder &folder, const SEffectPack &played, FILE *errors);

	// False, with the reasons on `errors`, when `played` lacks a file its
	// source's pack (`folder`, open) holds at a path the bake reads, or holds
	// another file there than that one or than the baked mesh `staging`
	// holds for that path. A baked mesh there that stores the name of its
	// source, which `played` does not hold, is an earlier bake of that mesh:
	// its path goes to `outReplaceable`, and the bake replaces it; the
	// pack's own mesh (its source there) is not replaced.
	bool	CheckPlayedFiles(const char *output, const SBakeContents &contents, const CBakeStaging &staging, const CEffectFolder &folder,
							 const SEffectPack &played, TArray<CString> &outReplaceable, FILE *errors);

	// A hidden folder beside the output (".<name>.XXXXXX", made with the
	// output's missing folders): the baker writes the baked effect into its
	// "bake" folder and the meshes into its "pack" folder, at their paths in
	// the pack the output is played from. Commit moves them into their
	// places. The destructor removes it, and, when nothing was committed, the
	// folders it made; a signal that ends the run removes them too
	// (host_signals.h).
	class CBakeStaging : public CNonCopyable
	{
	public:
		~CBakeStaging();

		// False, with the reason on `errors`, when the folders cannot be made.
		// `packRoot` is the played pack's root (made or not).
		bool	Setup(const CString &outFolder, const CString &outName, const CString &packRoot, FILE *errors);
		const CString	&BakeFolder() const { return m_BakeFolder; }
		CString			File() const { return m_BakeFolder + "/" + m_Name; }
		const CString	&MeshRoot() const { return m_MeshRoot; }
		// The baked mesh staged for the pack path `path`, empty when none.
		CString			StagedMesh(const CString &path) const;

		// The staged meshes of `contents` moved to their places in the pack
		// (the folders they need made), then the staged bake moved to
		// `outPath`, replacing a bake there at once. A mesh already at its
		// place is replaced only with `replaceMeshes` (a bake into its
		// source's pack) or when its path is in `replaceable` (an earlier
		// bake of the same mesh, CheckPlayedFiles); elsewhere it holds the
		// same bytes. On a failure the meshes moved so far and the folders
		// made for them are removed again, and the meshes they replaced put
		// back. A signal's cleanup waits until it returns.
		bool	Commit(const char *outPath, const SBakeContents &contents, bool replaceMeshes, const TArray<CString> &replaceable, FILE *errors);

	private:
		// What a commit changed in the pack so far.
		struct SCommitted
		{
			struct SKept
			{
				CString	m_Place;
				CString	m_Aside;	// the mesh that was there, in the staging folder
			};
			TArray<CString>	m_Moved;	// meshes put where none was
			TArray<SKept>	m_Kept;		// meshes replaced
			TArray<CString>	m_Made;		// folders made for them, outermost first
		};
		bool	_CommitMeshes(const SBakeContents &contents, bool replaceMeshes, const TArray<CString> &replaceable, SCommitted &done, FILE *errors);

		CString				m_Staging;
		CString				m_BakeFolder;
		CString				m_MeshRoot;
		CString				m_PackRoot;
		CString				m_Name;
		TArray<CString>		m_Made;		// the output's folders made, outermost first
		bool				m_Committed = false;
		CRemovedOnSignal	m_Held;
	};
}
