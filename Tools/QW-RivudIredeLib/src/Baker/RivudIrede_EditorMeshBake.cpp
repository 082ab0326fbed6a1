// The meshes an effect names, baked on their first load during its bake.
#include "RivudIrede_EditorMeshBake.h"
#include "RivudIrede_EditorBake.h"

#include "kr_path.h"
#include "kr_resources.h"

namespace Flarewisp
{
	namespace
	{
		// The oven the cookery maps the mesh sources' extension to.
		const COven	*_MeshOven(const CCookery &cookery)
		{
			return cookery.FindOven(CString("mesh.") + EditorBake::kMeshSourceExtension);
		}
	}

	CEditorMeshBake::CEditorMeshBake(CCookery &cookery, CResourceManager *manager, const CString &outputRoot, CMessageStream &messages)
	:	m_Cookery(cookery)
	,	m_Manager(manager)
	,	m_OutputRoot(outputRoot)
	,	m_Messages(messages)
	{
		if (m_Manager != nullptr)
			m_Manager->SetRemapDelegate(this, &_Remap);
	}

	CEditorMeshBake::~CEditorMeshBake()
	{
		if (m_Manager != nullptr)
			m_Manager->SetRemapDelegate(nullptr, nullptr);
	}

	bool	CEditorMeshBake::IsMeshSource(const CCookery &cookery, const CString &path)
	{
		const COven	*oven = _MeshOven(cookery);
		return oven != nullptr && cookery.FindOven(path) == oven;
	}

	CString	CEditorMeshBake::BakedPath(const CCookery &cookery, const CString &path)
	{
		CString	baked(CFilePath::DirectoryView(path.View()));
		CFilePath::JoinString(baked, cookery.RemapOutputPath(CString(CFilePath::FilenameView(path.View()))));
		return baked;
	}

	void	CEditorMeshBake::_Remap(void *object, CString &path, bool &physical, CMessageStream &)
	{
		CEditorMeshBake	&self = *static_cast<CEditorMeshBake*>(object);
		CString	source(path);
		CFilePath::Purify(source);
		// Host paths, and paths that would leave the pack, are no mesh of it.
		if (physical || source.Empty() || CFilePath::IsAbsolute(source.View()) || CFilePath::ClimbsAboveRoot(source.View()) ||
			!IsMeshSource(self.m_Cookery, source))
			return;
		if (!self.m_Sources.Contains(source) && self.m_Sources.PushBack(source) != kInvalidIndex)
			self._Bake(source);
		path = BakedPath(self.m_Cookery, source);
	}

	void	CEditorMeshBake::_Bake(const CString &source)
	{
		CString	folder(m_OutputRoot);
		CFilePath::JoinString(folder, CString(CFilePath::DirectoryView(source.View())));
		const SBakeTarget	target{ CString(EditorBake::kTargetName), folder };
		CMessageStream		messages;
		const bool			baked = m_Cookery.BakeAssetForTargets(source, m_Cookery.ConfigFile(), messages, CBakeTargets(&target, 1), SBakeDependencyDelegate());
		m_Messages.Append(messages);
		if (!baked)
		{
			m_Messages.Error("[Mesh] failed baking the mesh \"%s\" that the effect names", source.Str());
			m_Failed = true;
			return;
		}
		m_Baked.PushBack(BakedPath(m_Cookery, source));
	}
}
