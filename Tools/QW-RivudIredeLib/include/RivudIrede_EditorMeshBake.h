// The meshes an effect names, baked for the runtime while the effect bakes
// the editor's way (RivudIrede_EditorBake.h).
//
// The runtime reads meshes only as baked ".ruvo" files, and an effect's
// shapes name their mesh by its source ("rocks/rock.qwgo"). While an
// CEditorMeshBake lives it is the path-remap delegate of the resource
// manager the bake loads through: the first load of a mesh source that the
// cookery's mesh oven takes (a geometry generator ".qwgo", or a mesh file
// of a codec the host registered, "rocks/rock.fbx") bakes it, for the
// build target kTargetName, into the output root at the source's own place
// ("rocks/rock.qwgo" into <root>/rocks/rock.qwgo.ruvo: the mesh oven's
// output name keeps the source's extension, so that sources of one stem
// beside each other keep their own meshes); that load, every later one, and
// every load by the baked name ("rocks/rock.qwgo.ruvo") read the baked
// file by its physical path there, so that no other file of the search (an
// older one in the source pack) stands in for it. The effect's compile
// therefore sees the mesh, and the effect oven's path remap writes the baked
// name into the baked effect (the same name: the mesh oven's output name),
// which the runtime loads by that path from the pack it plays from.
//
// The output root is the folder the runtime's pack is read from, in the
// file system's own physical form: the editor's pack root (its meshes
// beside their sources), or the pack a bake's output is played from
// (qw_host --bake: its project's root, else the output's folder). The
// resource handlers read a physical path only inside a mounted pack: when
// none holds the output root, the delegate mounts it while it lives,
// read-only, under a mount path of its own that no path an effect names
// begins with, so the search for every other file stays the source pack's.
//
// A mesh is baked once per CEditorMeshBake; a source that a bake of it
// loads again is not baked again (no cycle). Its messages join the effect
// bake's, and a mesh that does not bake makes Failed() true (the effect
// then cannot sample it): its loads load nothing, and say nothing more. Only one CEditorMeshBake may be installed on a
// manager at a time, and the bake runs on one thread.
#pragma once

#include "RivudIrede_Cookery.h"

#include "kr_containers_array.h"
#include "kr_file.h"
#include "kr_message_stream.h"

namespace Flarewisp
{
	class CResourceManager;

	class CEditorMeshBake : public CNonCopyable
	{
	public:
		// Installs the delegate on `manager` (none installed before).
		CEditorMeshBake(CCookery &cookery, CResourceManager *manager, const CString &outputRoot, CMessageStream &messages);
		// Uninstalls it.
		~CEditorMeshBake();

		// True when the cookery's mesh oven takes the (virtual) path.
		static bool		IsMeshSource(const CCookery &cookery, const CString &path);
		// The baked mesh's virtual path: the source's folder and its output name.
		static CString	BakedPath(const CCookery &cookery, const CString &path);
		// Whether `named`, the path by which a baked effect names a mesh
		// (virtual), is a bake of the mesh source `source`: by the name a bake
		// gives it now (BakedPath), or by the one bakes gave it before baked
		// meshes kept their source's extension, which effects baked then still
		// name until they are baked again: the source's name without its
		// extension ("rocks/rock.ruvo", of rock.fbx, rock.glb or rock.qwgo).
		static bool		IsBakeOf(const CCookery &cookery, const CString &named, const CString &source);

		bool	Failed() const { return m_Failed; }

	private:
		static void	_Remap(void *object, CString &path, bool &physical, CMessageStream &messages);
		void		_Bake(const CString &source);
		// Mounts the output root when no mounted pack holds `file`, a physical path in it.
		void		_MountOutputRootIFN(const CString &file);

		CCookery			&m_Cookery;
		CResourceManager	*m_Manager;
		CString				m_OutputRoot;
		CMessageStream		&m_Messages;
		TArray<CString>		m_Sources;		// every mesh source seen, baked or not
		TArray<CString>		m_Baked;		// the baked names of those that baked
		PFilePack			m_OutputPack;	// mounted by _MountOutputRootIFN, or null
		bool				m_Failed = false;
	};
}
