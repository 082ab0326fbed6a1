// Shared by the shape resource-descriptor tests and benchmarks: meshes built
// in memory (a strip of quads with a weighting colour stream) and a resource
// manager whose mesh handler serves resources from memory, with an object
// context loading through it.
#pragma once

#include "ps_samplers_shape.h"

#include "hbo_context.h"
#include "hbo_file.h"

#include "ge_mesh_resource.h"
#include "ge_vertex_semantics.h"
#include "kr_file_controller.h"
#include "kr_resources.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace QwShapeTest
{
	using namespace Flarewisp;

	// `quads` quads along X (two triangles each), positions and the stream
	// "ColorStream0" (F32x4) whose every component is 1 on the vertex columns
	// below `weighted` and 0 from there: the triangles of quads `weighted` and
	// beyond weigh nothing.
	inline PMeshNew	MakeStrip(u32 quads, u32 weighted)
	{
		const u32	codes[2] = { 0x11Eu, (VertexSemantics::ColorStreamName(0) << 8) | 0x1Fu };
		SMeshStreams	s(4, CMeshIStream::TriangleList, TMemoryView<const u32>(codes, 2), false);
		const u32	columns = quads + 1;
		if (!s.m_VStream.Resize(2 * columns))
			return nullptr;
		for (u32 k = 0; k < s.m_VStream.m_Descriptor.Count(); ++k)
		{
			u32	stride = 0, count = 0;
			u8	*p = s.m_VStream.StreamData(k, stride, count);
			for (u32 i = 0; i < count; ++i)
			{
				const u32	column = i % columns;
				if (k == 0)
				{
					const float	f[3] = { float(column), float(i / columns), 0.0f };
					memcpy(p + u64(i) * stride, f, 12);
				}
				else
				{
					const float	w = column < weighted ? 1.0f : 0.0f;
					const float	f[4] = { w, w, w, w };
					memcpy(p + u64(i) * stride, f, 16);
				}
			}
		}
		std::vector<u32>	idx;
		for (u32 q = 0; q < quads; ++q)
		{
			const u32	a = q, b = q + 1, c = q + columns, d = c + 1;
			idx.insert(idx.end(), { a, c, b, b, c, d });
		}
		s.m_IStream.AppendIndices(idx.data(), u32(idx.size()), 0, CMeshIStream::TriangleList);
		return Mem::New<CMeshNew>(s);
	}

	// A resource of `levels[i]` batches in LOD level i, each a strip.
	inline PResourceMesh	MakeResource(std::initializer_list<u32> levels, u32 quads = 4, u32 weighted = 2)
	{
		PResourceMesh	r = Mem::New<CResourceMesh>();
		u32	level = 0;
		for (u32 count : levels)
		{
			for (u32 b = 0; b < count; ++b)
				r->AddMeshBatch(CString("m"), MakeStrip(quads, weighted), level);
			++level;
		}
		return r;
	}

	// Serves meshes from memory by pack-relative path; a missing one becomes a
	// cached empty resource, as the real handler does with the load control
	// descriptors use. A path flagged physical names no file of the pack.
	class CMemoryMeshHandler : public IResourceHandler
	{
	public:
		CRefCountedObject	*Load(CResourceManager *, u32, const CString &path, bool physical, const SResourceLoadControl &control, CMessageStream &) override
		{
			if (physical)
				return nullptr;
			PResourceMesh	&slot = m_Meshes[path.Str()];
			if (slot == nullptr)
			{
				if (!control.m_KeepFailed)
					return nullptr;
				slot = Mem::New<CResourceMesh>();
			}
			++m_Loads;
			return slot.Get();
		}
		void	Unload(CResourceManager *, u32, CRefCountedObject *) override { ++m_Unloads; }

		// The content of `fresh` moves into the resource held for the path,
		// whose listeners are then told, as a file reload does.
		void	ReloadWith(const char *path, const PResourceMesh &fresh)
		{
			PResourceMesh	&slot = m_Meshes[path];
			if (slot == nullptr)
				slot = Mem::New<CResourceMesh>();
			slot->SwapContents(*fresh);
			slot->m_OnReloaded.Broadcast(slot.Get());
		}

		std::map<std::string, PResourceMesh>	m_Meshes;
		u32		m_Loads = 0;
		u32		m_Unloads = 0;
	};

	// A context loading meshes through the memory handler; its descriptors
	// must go before it does.
	class CMeshWorld
	{
	public:
		CMeshWorld() : m_Manager(&m_FileSystem), m_Context(&m_Manager)
		{
			m_Manager.Mapper().RegisterHandler<CResourceMesh>(&m_Handler);
			m_File = m_Context.FindOrCreateFile(CString("tests/shapes.qwfx"));
		}
		~CMeshWorld()
		{
			if (m_File != nullptr)
				m_File->Unload();
			m_File = nullptr;
			m_Manager.Mapper().UnregisterHandler<CResourceMesh>(&m_Handler);
		}

		PResourceDescriptor_Shape	NewShape() { return HBO::CContext::NewObject<CResourceDescriptor_Shape>(m_File.Get()); }

		CMemoryMeshHandler	m_Handler;
		CFileSystem_LibC	m_FileSystem;
		CResourceManager	m_Manager;
		HBO::CContext		m_Context;
		PBaseObjectFile		m_File;
	};

	template<typename T>
	bool	SetShapeField(CResourceDescriptor_Shape &desc, const char *name, const T &value)
	{
		return desc.SetField(CResourceDescriptor_Shape::FieldIndex(CStringView(name)), &value);
	}
}
