// The meshes an effect names, baked on their first load during its bake.
#include "RivudIrede_EditorMeshBake.h"
#include "RivudIrede_EditorBake.h"

#include "kr_file.h"
#include "kr_path.h"
#include "kr_resources.h"

namespace Flarewisp
{
	namespace
	{
		// The mount path of an output root no mounted pack holds: no path an
		// effect names begins with it ('<' is no path character), so only
		// the delegate's own paths reach the root through it.
		constexpr const char	*kOutputMountPath = "<baked meshes>";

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
		if (m_Manager == nullptr)
			return;
		m_Manager->SetRemapDelegate(nullptr, nullptr);
		if (m_OutputPack != nullptr && m_Manager->FileSystem() != nullptr)
			m_Manager->FileSystem()->UnmountPack(m_OutputPack.Get());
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

	bool	CEditorMeshBake::IsBakeOf(const CCookery &cookery, const CString &named, const CString &source)
	{
		if (named.Empty() || !IsMeshSource(cookery, source))
			return false;
		if (named == BakedPath(cookery, source))
			return true;
		// The older name is read off the path the effect stores: a ".ruvo"
		// whose name is the source's without its extension.
		const CStringView	baked = named.View();
		return CFilePath::ExtensionView(baked) == CStringView("ruvo") &&
			   CFilePath::StripExtensionView(baked) == CFilePath::StripExtensionView(source.View());
	}

	void	CEditorMeshBake::_Remap(void *object, CString &path, bool &physical, CMessageStream &)
	{
		CEditorMeshBake	&self = *static_cast<CEditorMeshBake*>(object);
		CString	name(path);
		CFilePath::Purify(name);
		// Host paths, and paths that would leave the pack, are no mesh of it.
		if (physical || name.Empty() || CFilePath::IsAbsolute(name.View()) || CFilePath::ClimbsAboveRoot(name.View()))
			return;
		CString	baked;
		if (IsMeshSource(self.m_Cookery, name))
		{
			if (!self.m_Sources.Contains(name) && self.m_Sources.PushBack(name) != kInvalidIndex)
				self._Bake(name);
			baked = BakedPath(self.m_Cookery, name);
			// A mesh that did not bake is not read: its bake's messages say
			// why, and no failed read of a file it did not write comes first.
			if (!self.m_Baked.Contains(baked))
			{
				path = CString();
				return;
			}
		}
		else if (self.m_Baked.Contains(name))		// the name the baked effect loads it by
			baked = name;
		else
			return;
		// Read where it was written: no file of the search (an older one in
		// the source pack) stands in for it.
		path = self.m_OutputRoot;
		CFilePath::JoinString(path, baked);
		physical = true;
		self._MountOutputRootIFN(path);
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

	void	CEditorMeshBake::_MountOutputRootIFN(const CString &file)
	{
		IFileSystem	*fileSystem = m_Manager->FileSystem();
		if (m_OutputPack != nullptr || fileSystem == nullptr || !SFilePackPath::FromPhysicalPath(file, fileSystem).Empty())
			return;
		m_OutputPack = fileSystem->MountPack(m_OutputRoot, CString(kOutputMountPath), true);
	}
}
