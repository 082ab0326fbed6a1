// The geometry generator base: its field and the generation entry.
#include "RivudIrede_AssetGeneratorGeometry.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	// Gives geometry generators a common entry, Generate, which calls GenerateMesh and tells a
	// refused generation from one that simply made no mesh. The versions here are fallbacks for
	// derived generators to replace: GetMeshStats gives reset statistics and GenerateMesh refuses.
	// Messages pass through a stream of their own before they reach the caller's.
	CAssetGeneratorGeometry::CAssetGeneratorGeometry() {}
	CAssetGeneratorGeometry::~CAssetGeneratorGeometry() {}

	HBO::CClassDefinition	*CAssetGeneratorGeometry::BuildClassDefinition(CAssetGeneratorGeometry *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CAssetGeneratorGeometry>("CAssetGeneratorGeometry");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("General")
			.AddField("Description", p->m_Description, HBO::FieldProp_Semantic(HBO::kSemantic_Description) |
					  HBO::FieldProp_Description("Description of the mesh. If set, overrides the description in the bake config file (.qwcf file)"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CAssetGeneratorGeometry)

	bool	CAssetGeneratorGeometry::GetMeshStats(CResourceManager *, SMeshGeneratorStats &stats)
	{
		stats = SMeshGeneratorStats();
		return true;
	}

	bool	CAssetGeneratorGeometry::GenerateMesh(PResourceMesh &, CMessageStream &)
	{
		return false;
	}

	PResourceMesh	CAssetGeneratorGeometry::Generate(CMessageStream &messages, bool *outRefused)
	{
		PResourceMesh	out;
		bool			refused = false;
		if (GeneratesMesh())
		{
			// The generation's own messages, told apart from those the caller's
			// stream already holds.
			CMessageStream	generation;
			const bool		answered = GenerateMesh(out, generation);
			messages.Append(generation);
			// A null mesh is a refusal only if GenerateMesh returned false or reported an error.
			// Returning true with no mesh and no error means there was nothing to make, and a mesh
			// that came with errors is still handed out.
			refused = out == nullptr && (!answered || generation.HasErrors());
		}
		if (outRefused != nullptr)
			*outRefused = refused;
		return out;
	}
}
