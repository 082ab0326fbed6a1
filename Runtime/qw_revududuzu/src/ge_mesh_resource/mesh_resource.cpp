// Mesh resources: batches grouped by sub-mesh, loading from a baked mesh file
// and in-place changes (swap, clear, frame conversion).
#include "ge_mesh_resource.h"
#include "ge_mesh_file.h"

#include "kr_file.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	// Keeps a mesh as one flat batch list in which a sub-mesh is a contiguous run, given by a
	// first index and a count. Loading passes from a file or stream through _VirtualLoad to the
	// chunk reader, and a failed load leaves the mesh empty. AddBatch keeps the runs contiguous
	// and BatchesOfSubMesh slices the list by them, so the list and the run table must change
	// together. A batch owns its skinning streams.
	CResourceMeshBatch::~CResourceMeshBatch()
	{
		Mem::Delete(m_SkinningStreams);
	}

	TRefPtr<CResourceMeshBatch>	CResourceMeshBatch::Create(const PMeshNew &mesh, const CBaseSkinningStreams *skinning)
	{
		TRefPtr<CResourceMeshBatch>	batch = Mem::New<CResourceMeshBatch>(mesh);
		// A batch whose streams cannot be cloned is dropped, not returned without them; a null
		// `skinning` just skips the copy.
		if (batch == nullptr || (skinning != nullptr && !batch->CopySkinningStreams(*skinning)))
			return nullptr;
		return batch;
	}

	void	CResourceMeshBatch::SetSkinningStreams(CBaseSkinningStreams *streams)
	{
		// The batch takes ownership of `streams`. Setting the pointer it already holds must do
		// nothing, or the delete below would free the streams about to be stored.
		if (streams == m_SkinningStreams)
			return;
		Mem::Delete(m_SkinningStreams);
		m_SkinningStreams = streams;
	}

	bool	CResourceMeshBatch::CopySkinningStreams(const CBaseSkinningStreams &streams)
	{
		CBaseSkinningStreams	*copy = streams.Clone();
		if (copy == nullptr)
			return false;
		// Reached only with a finished clone, so a failed one leaves the current streams in place.
		SetSkinningStreams(copy);
		return true;
	}

	void	CResourceMeshBatch::Swap(CResourceMeshBatch &other)
	{
		std::swap(m_Morphs, other.m_Morphs);
		std::swap(m_Mesh, other.m_Mesh);
		std::swap(m_SkinningStreams, other.m_SkinningStreams);
	}

	//----------------------------------------------------------------------------

	CResourceMesh::CResourceMesh()
	:	m_CoordinateFrame(CCoordinateFrame::GlobalFrame())
	{
	}

	CResourceMesh::~CResourceMesh() = default;

	TRefPtr<CResourceMesh>	CResourceMesh::NewFromStream(CStreamReadOnly &stream, CMessageStream &messages)
	{
		TRefPtr<CResourceMesh>	resource = Mem::New<CResourceMesh>();
		if (resource == nullptr || !resource->_VirtualLoad(stream, messages))
			return nullptr;
		return resource;
	}

	TRefPtr<CResourceMesh>	CResourceMesh::NewFromFile(IFileSystem *fileSystem, const SFilePackPath &path, CMessageStream &messages)
	{
		TRefPtr<CResourceMesh>	resource = Mem::New<CResourceMesh>();
		if (resource == nullptr || !resource->_VirtualLoadFromFile(fileSystem, path, messages))
			return nullptr;
		return resource;
	}

	// Needs 8 readable bytes but compares only the first with the version; the stream is left past
	// what was read.
	bool	CResourceMesh::CheckFileHeader(CStreamReadOnly &stream)
	{
		u8	header[8];
		return stream.Read(header, 8) == 8 && header[0] == kFileVersion;
	}

	bool	CResourceMesh::_VirtualLoadFromFile(IFileSystem *fileSystem, const SFilePackPath &path, CMessageStream &messages)
	{
		PFileStream	file = fileSystem != nullptr ? fileSystem->OpenStream(path.FullPath(), Open_Read, true) : PFileStream();
		if (file == nullptr)
		{
			// A file that cannot be opened empties the mesh, just as a failed read does in
			// _VirtualLoad.
			Clear();
			return false;
		}
		const bool	ok = _VirtualLoad(*file, messages);
		file->Close();
		return ok;
	}

	bool	CResourceMesh::_VirtualLoad(CStreamReadOnly &stream, CMessageStream &messages)
	{
		QW_PROFILE_SCOPE("_VirtualLoad");
		CResourceMeshFileSerializer_V01::SFileHeader	header;
		bool	ok = false;
		if (!CResourceMeshFileSerializer_V01::ReadFileHeader(stream, header))
			messages.Error("failed reading RUVO file header");
		else
		{
			// Set anew at each load because Clear leaves the frame alone; the same value is then
			// passed to ReadChunks.
			m_CoordinateFrame = CCoordinateFrame::GlobalFrame();
			if (header.m_Version != kFileVersion)
				messages.Error("unsupported RUVO file version: v%d, expecting v%d", header.m_Version, kFileVersion);
			else
			{
				// Holds a reference during the read, so that others taken and dropped meanwhile
				// cannot bring the count to zero.
				TRefPtr<CResourceMesh>	self = this;
				ok = CResourceMeshFileSerializer_V01::ReadChunks(*this, stream, header, ECoordinateFrame(m_CoordinateFrame), &messages);
			}
		}
		if (!ok)
			Clear();
		return ok;
	}

	bool	CResourceMesh::Save(const CResourceMesh &resource, IFileSystem *fileSystem, const CString &path, CMessageStream &messages,
								const SMeshStreamFormats &formats, const PFilePack &pack, ECoordinateFrame frame)
	{
		if (fileSystem == nullptr)
			return false;
		// Written beside its place and moved there once whole: a write cut
		// short (a full disk, a killed bake) never leaves a mesh that reads
		// half of itself.
		CFileReplacement	file(fileSystem, pack != nullptr ? SFilePackPath(pack, path).FullPath() : path, true);
		return file.Stream() != nullptr && CResourceMeshFileSerializer_V01::WriteFile(*file.Stream(), resource, formats, frame) && file.Commit();
	}

	void	CResourceMesh::Clear()
	{
		m_Batches.Clean();
		// Old entries stay in m_SubMeshes but are out of reach at count 0; AddBatch rewrites each
		// one before the count covers it again.
		m_SubMeshCount = 0;
		m_Skeleton = nullptr;
	}

	void	CResourceMesh::SwapContents(CResourceMesh &other)
	{
		std::swap(m_Batches, other.m_Batches);
		std::swap(m_SubMeshCount, other.m_SubMeshCount);
		std::swap(m_SubMeshes, other.m_SubMeshes);
		std::swap(m_Skeleton, other.m_Skeleton);
	}

	// Returns the position in the whole list, not within the sub-mesh. An index past the limit
	// goes to the last allowed sub-mesh.
	u32		CResourceMesh::AddBatch(const PResourceMeshBatch &batch, u32 subMesh)
	{
		const u32	i = subMesh < kMaxSubMeshes ? subMesh : kMaxSubMeshes - 1;
		const u32	n = m_SubMeshCount;
		if (i < n)
		{
			// Inserts at the end of the run and shifts the later runs by one: with runs (first 0,
			// count 2) and (2, 3), adding to sub-mesh 0 inserts at 2 and gives (0, 3) and (3, 3).
			// The table changes only after the insert succeeds.
			const u32	position = m_SubMeshes[i].m_FirstBatch + m_SubMeshes[i].m_BatchCount;
			if (m_Batches.Insert(position, batch) == kInvalidIndex)
				return kInvalidIndex;
			++m_SubMeshes[i].m_BatchCount;
			for (u32 j = i + 1; j < n; ++j)
				++m_SubMeshes[j].m_FirstBatch;
			return position;
		}
		const u32	position = m_Batches.PushBack(batch);
		if (position == kInvalidIndex)
			return kInvalidIndex;
		// With one run (0, 2), adding to sub-mesh 2 puts the batch at 2, makes sub-mesh 1 the
		// empty run (2, 0) and sub-mesh 2 the run (2, 1).
		for (u32 j = n; j <= i; ++j)
		{
			// Skipped sub-meshes hold nothing and point at the end of the list.
			m_SubMeshes[j].m_FirstBatch = j == 0 ? 0 : m_SubMeshes[j - 1].m_FirstBatch + m_SubMeshes[j - 1].m_BatchCount;
			m_SubMeshes[j].m_BatchCount = 0;
		}
		m_SubMeshes[i].m_BatchCount = 1;
		m_SubMeshCount = i + 1;
		return position;
	}

	u32		CResourceMesh::AddMeshBatch(const CString &materialName, const PMeshNew &mesh, u32 subMesh, const CBaseSkinningStreams *skinning)
	{
		PResourceMeshBatch	batch = CResourceMeshBatch::Create(mesh, skinning);
		if (batch == nullptr)
			return kInvalidIndex;
		batch->m_MaterialName = materialName;
		return AddBatch(batch, subMesh);
	}

	TMemoryView<const PResourceMeshBatch>	CResourceMesh::BatchesOfSubMesh(u32 subMesh) const
	{
		// kInvalidIndex asks for the batches of the whole mesh.
		if (subMesh == kInvalidIndex)
			return m_Batches.View();
		// Without this test, the count minus one below would wrap around. Otherwise an index past
		// the end gives the last sub-mesh, not an empty view.
		if (m_SubMeshCount == 0)
			return TMemoryView<const PResourceMeshBatch>();
		const SSubMesh	&s = m_SubMeshes[subMesh < m_SubMeshCount ? subMesh : m_SubMeshCount - 1];
		return m_Batches.View().Slice(s.m_FirstBatch, s.m_BatchCount);
	}

	void	CResourceMesh::ConvertToCoordinateSystem(ECoordinateFrame frame)
	{
		QW_PROFILE_SCOPE("ConvertToCoordinateSystem");
		if (u32(frame) == m_CoordinateFrame)
			return;
		for (const PResourceMeshBatch &batch : m_Batches)
			if (batch->m_Mesh != nullptr)
				batch->m_Mesh->ConvertToCoordinateSystem(ECoordinateFrame(m_CoordinateFrame), frame);
		// Recorded after the loop, which still needs the old frame as the source of each
		// conversion.
		m_CoordinateFrame = frame;
	}
}
