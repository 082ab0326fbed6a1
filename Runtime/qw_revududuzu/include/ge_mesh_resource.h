// Mesh resources: the runtime asset made from one baked mesh file (".ruvo").
//
// A CResourceMesh holds an ordered list of batches (each a CMeshNew with its
// material name, skinning streams and sparse morph targets), a table grouping
// consecutive batches into at most 16 sub-meshes, an optional skeleton, the
// coordinate frame of all its geometry and four listener chains. It keeps its
// identity for its whole life: a reload or a change of the global frame
// rewrites its contents in place (under the resource handler's lock), and
// holders learn of it through the chains.
//
// An empty resource (no batch, no skeleton) stands for a failed load; it is a
// valid object. Loads report problems with the file as a whole to the
// caller's message stream, problems inside a chunk to the log under
// "Revududuzu|MeshResource".
#pragma once

#include "ge_coordinate_frame.h"
#include "ge_mesh_file.h"
#include "ge_mesh.h"
#include "ge_skeleton.h"
#include "ge_skinning_streams.h"
#include "ge_sparse_morph.h"

#include "kr_callback_chain.h"
#include "kr_containers_array.h"
#include "kr_file.h"
#include "kr_message_stream.h"
#include "kr_refcounter.h"
#include "kr_stream.h"
#include "kr_string.h"

namespace Flarewisp
{
	class CResourceMeshBatch : public CRefCountedObject
	{
	public:
		explicit CResourceMeshBatch(const PMeshNew &mesh) : m_Mesh(mesh) {}
		~CResourceMeshBatch() override;

		// A batch holding a copy (Clone) of the streams; null without memory.
		static TRefPtr<CResourceMeshBatch>	Create(const PMeshNew &mesh, const CBaseSkinningStreams *skinning);

		// The morph's index, or kInvalidIndex when the array cannot grow.
		u32		AddMorph(const PSparseMorph &morph) { return m_Morphs.PushBack(morph); }
		// Takes ownership; the streams held before are destroyed.
		void	SetSkinningStreams(CBaseSkinningStreams *streams);
		// Stores a copy; false (nothing changed) when the copy fails.
		bool	CopySkinningStreams(const CBaseSkinningStreams &streams);
		// Exchanges morphs, meshes and skinning streams; material names stay.
		void	Swap(CResourceMeshBatch &other);

		const CBaseSkinningStreams	*SkinningStreams() const { return m_SkinningStreams; }

		TArray<PSparseMorph>	m_Morphs;
		PMeshNew				m_Mesh;
		CString					m_MaterialName;

	private:
		CBaseSkinningStreams	*m_SkinningStreams = nullptr;
	};
	typedef TRefPtr<CResourceMeshBatch>	PResourceMeshBatch;

	class CResourceMesh : public CRefCountedObject
	{
	public:
		typedef TCallbackChain<CResourceMesh*>	CListenerChain;

		struct SSubMesh
		{
			u32		m_FirstBatch = 0;
			u32		m_BatchCount = 0;
		};
		static constexpr u32	kMaxSubMeshes = 16;
		static constexpr u8		kFileVersion = 1;

		// Empty, in the current global frame.
		CResourceMesh();
		~CResourceMesh() override;

		// A resource loaded from a whole ".ruvo" stream or file; null when the
		// load fails (the messages say why).
		static TRefPtr<CResourceMesh>	NewFromStream(CStreamReadOnly &stream, CMessageStream &messages);
		static TRefPtr<CResourceMesh>	NewFromFile(IFileSystem *fileSystem, const SFilePackPath &path, CMessageStream &messages);
		// Consumes 8 bytes: true when all came and the first is the version 1.
		static bool	CheckFileHeader(CStreamReadOnly &stream);

		// The file at the pack path's full path (physical, not remapped); a file
		// that does not open empties the resource, without a message.
		virtual bool	_VirtualLoadFromFile(IFileSystem *fileSystem, const SFilePackPath &path, CMessageStream &messages);
		// A whole file from the stream: "failed reading RUVO file header",
		// "unsupported RUVO file version: v%d, expecting v%d", or the chunk
		// reader's messages. A failure leaves the resource empty.
		virtual bool	_VirtualLoad(CStreamReadOnly &stream, CMessageStream &messages);

		// Releases every batch and the skeleton; the chains and the frame stay.
		void	Clear();
		// Exchanges batches, sub-mesh tables and skeletons; frames and chains stay.
		void	SwapContents(CResourceMesh &other);
		bool	Empty() const { return m_Batches.Empty() && m_Skeleton == nullptr; }

		// Inserts the batch at the end of sub-mesh min(subMesh, 15) (a new
		// sub-mesh after skipped empty ones is appended); its index in the
		// batch list, or kInvalidIndex (nothing changed) when the list cannot grow.
		u32		AddBatch(const PResourceMeshBatch &batch, u32 subMesh);
		// A new batch of the mesh (with a copy of the skinning streams when
		// given) and its material name, added to the sub-mesh.
		u32		AddMeshBatch(const CString &materialName, const PMeshNew &mesh, u32 subMesh, const CBaseSkinningStreams *skinning = nullptr);

		// kInvalidIndex: every batch; otherwise the batches of sub-mesh
		// min(k, count - 1), nothing without a sub-mesh table.
		TMemoryView<const PResourceMeshBatch>	BatchesOfSubMesh(u32 subMesh) const;
		// Writes a resource as a baked mesh file in `frame` at a physical path
		// (a pack path with a pack); false when nothing opens or the write fails.
		static bool	Save(const CResourceMesh &resource, IFileSystem *fileSystem, const CString &path, CMessageStream &messages,
						 const SMeshStreamFormats &formats, const PFilePack &pack, ECoordinateFrame frame);

		// Every batch's mesh into another frame; the skeleton and morphs stay.
		void	ConvertToCoordinateSystem(ECoordinateFrame frame);

		ECoordinateFrame						CoordinateFrame() const { return ECoordinateFrame(m_CoordinateFrame); }
		TMemoryView<const PResourceMeshBatch>	Batches() const { return m_Batches.View(); }
		u32										SubMeshCount() const { return m_SubMeshCount; }
		const SSubMesh							&SubMesh(u32 i) const { return m_SubMeshes[i]; }
		const PSkeleton							&Skeleton() const { return m_Skeleton; }
		void									SetSkeleton(const PSkeleton &skeleton) { m_Skeleton = skeleton; }

		u32							m_CoordinateFrame;
		CListenerChain				m_OnReloading;
		CListenerChain				m_OnReloaded;
		CListenerChain				m_OnCoordinateFrameChanging;
		CListenerChain				m_OnCoordinateFrameChanged;

	private:
		TArray<PResourceMeshBatch>	m_Batches;
		u32							m_SubMeshCount = 0;
		SSubMesh					m_SubMeshes[kMaxSubMeshes];
		PSkeleton					m_Skeleton;
	};
	typedef TRefPtr<CResourceMesh>	PResourceMesh;
}
