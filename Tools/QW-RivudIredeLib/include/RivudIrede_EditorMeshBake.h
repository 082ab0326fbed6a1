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
// ("rocks/rock.qwgo" into <root>/rocks/rock.ruvo); that load, and every
// later one, reads the baked file. The effect's compile therefore sees the
// mesh, and the effect oven's path remap writes the baked name into the
// baked effect (the same name: the mesh oven's output name), which the
// runtime loads by that path from the pack it plays from.
//
// The output root is the folder the runtime's pack is read from: the
// editor's pack root (its meshes beside their sources), or a bake's own
// output folder when that is the pack it is played from (qw_host --bake).
// The delegate's own path must then resolve there: its host mounts the
// root first.
//
// A mesh is baked once per CEditorMeshBake; a source that a bake of it
// loads again is not baked again (no cycle). Its messages join the effect
// bake's, and a mesh that does not bake makes Failed() true (the effect
// then cannot sample it). Only one CEditorMeshBake may be installed on a
// manager at a time, and the bake runs on one thread.
#pragma once

#include "RivudIrede_Cookery.h"

#include "kr_containers_array.h"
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

		bool						Failed() const { return m_Failed; }
		// The virtual paths of the meshes baked, in the order they were.
		TMemoryView<const CString>	Baked() const { return m_Baked.View(); }

	private:
		static void	_Remap(void *object, CString &path, bool &physical, CMessageStream &messages);
		void		_Bake(const CString &source);

		CCookery			&m_Cookery;
		CResourceManager	*m_Manager;
		CString				m_OutputRoot;
		CMessageStream		&m_Messages;
		TArray<CString>		m_Sources;		// every mesh source seen, baked or not
		TArray<CString>		m_Baked;
		bool				m_Failed = false;
	};
}
