// Geometry generators: a mesh described instead of stored.
//
// A geometry generator is a base object kept in a ".qwgo" file. The mesh
// oven (RivudIrede_Oven_Mesh.h) takes the file's first object of this class
// or of one of its kinds and asks it for a mesh resource with Generate; it
// bakes that resource like an imported mesh. The base class is registered
// and creatable itself; it generates nothing (Generate gives null without
// asking it). Its one field, category "General":
//   Description  CStringLocalized, semantic 28 (nothing here reads it).
//
// GetMeshStats tells what a generation would produce without building it;
// the base clears the record and answers true.
//
// One generator object runs one generation at a time; different objects may
// generate on different threads at once.
#pragma once

#include "ge_mesh_resource.h"

#include "hbo_declaration.h"
#include "kr_message_stream.h"
#include "kr_string_localized.h"

namespace Flarewisp
{
	class CResourceManager;

	struct SMeshGeneratorStats
	{
		u32		m_BatchCount = 0;		// mesh batches over every level of detail
		u32		m_LODCount = 0;
		u32		m_TriangleCount = 0;	// over every batch
		u32		m_VertexCount = 0;
	};

	class CAssetGeneratorGeometry : public HBO::TBaseObjectConstructor<CAssetGeneratorGeometry>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CAssetGeneratorGeometry);
	public:
		CAssetGeneratorGeometry();
		~CAssetGeneratorGeometry() override;

		// `resources` null: the manager of the object's context.
		virtual bool	GetMeshStats(CResourceManager *resources, SMeshGeneratorStats &stats);
		// The base generates nothing: false, `out` untouched.
		virtual bool	GenerateMesh(PResourceMesh &out, CMessageStream &messages);
		// Whether the class has a generation of its own (GenerateMesh overridden).
		virtual bool	GeneratesMesh() const { return false; }

		// A new mesh the caller owns, or null: nothing asked of a class without
		// a generation; otherwise what GenerateMesh left. `outRefused`, when
		// given, tells a null that is a failure: GenerateMesh answered false (an
		// effect that does not compile, or a generation already under way), or
		// left no mesh after reporting an error (a shape it cannot build, out
		// of memory). A class without a generation refuses nothing.
		PResourceMesh	Generate(CMessageStream &messages, bool *outRefused = nullptr);

		CStringLocalized	m_Description;
	};
	typedef TRefPtr<CAssetGeneratorGeometry>	PAssetGeneratorGeometry;
}
