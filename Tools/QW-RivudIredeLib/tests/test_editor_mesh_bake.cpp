// The meshes effects' shapes name, baked as the editor's import bakes them
// (RivudIrede_EditorMeshBake.h over the editor's cookery set-up), with the
// tests' geometry codec standing for a mesh file format beside the
// geometry generators.
#include "mesh_test_world.h"

#include "RivudIrede_EditorBake.h"
#include "RivudIrede_EditorMeshBake.h"

#include "ps_samplers_shape.h"

using namespace QwBakerTest;

namespace
{
	class EditorMeshBake : public CMeshTest
	{
	protected:
		void	SetUp() override
		{
			CMeshTest::SetUp();
			m_World.AddTarget(EditorBake::kTargetName);
			ASSERT_TRUE(m_World.Start({}));
			const CStringView	extensions[] = { CStringView("qwtestgeo") };
			ASSERT_TRUE(EditorBake::AddOvens(m_World.Cookery(), SOutputPathRemap(), TMemoryView<const CStringView>(extensions)));
			ASSERT_NE(EditorBake::ResetEffectConfig(m_World.Cookery(), false), nullptr);
		}

		// One effect's import: its shape, naming `mesh`, loaded and built
		// while a mesh bake into the target's folder is installed; the vertex
		// count of the mesh its shape samples (0 without one, or when a mesh
		// did not bake), the bake's messages on `messages`.
		u32		Import(const std::string &effect, const std::string &mesh, CMessageStream &messages)
		{
			m_World.Write(effect, "Version = 2.0.0.1;\n" + ObjectText("CResourceDescriptor_Shape", 1, "\tShapeType = MESH;\n\tMeshResource = \"" + mesh + "\";\n"));
			CEditorMeshBake	meshes(m_World.Cookery(), &m_World.Resources(), CString(Root().c_str()), messages);
			const PBaseObjectFile	file = m_World.Context().LoadFileFromPath(CString(effect.c_str()));
			CResourceDescriptor_Shape	*shape = file != nullptr ? HBO::Cast<CResourceDescriptor_Shape>(file->FindFirstObjectOfKind(CResourceDescriptor_Shape::m_Handler).Get()) : nullptr;
			// Built as an effect's load builds its samplers' descriptors.
			const u32	vertices = shape != nullptr && shape->Build() ? VertexCount(shape->MeshResource()) : 0;
			if (file != nullptr)
				file->Unload();
			return meshes.Failed() ? 0 : vertices;
		}

		static u32	VertexCount(const CResourceMesh *mesh)
		{
			return mesh != nullptr && !mesh->Batches().Empty() ? mesh->Batches()[0]->m_Mesh->Streams().VertexCount() : 0;
		}

		std::string	Root() const { return m_World.OutPath(EditorBake::kTargetName); }

		CString	BakedPath(const char *source) { return CEditorMeshBake::BakedPath(m_World.Cookery(), CString(source)); }
	};
}

// A mesh file and a geometry generator of one name in one folder
// (rock.qwtestgeo, rock.qwgo), named by two effects imported one after the
// other: each effect keeps its own baked mesh, where a play of its bake reads
// it, and the second import leaves the first one's as it was.
TEST_F(EditorMeshBake, SourcesOfOneNameKeepTheirOwnBakedMeshes)
{
	m_World.Write("Meshes/rock.qwtestgeo", "quad\n");
	m_World.Write("Meshes/rock.qwgo", "Version = 2.0.0.1;\n" + ObjectText("CAssetGeneratorGeometry_Graph", 1, "\tSourceType = Cube;\n"));
	CMessageStream	messages;
	const u32	quad = Import("fx/quad_effect.qwfx", "Meshes/rock.qwtestgeo", messages);
	const u32	cube = Import("fx/cube_effect.qwfx", "Meshes/rock.qwgo", messages);
	EXPECT_FALSE(messages.HasErrors()) << testing::PrintToString(Messages(messages));
	EXPECT_EQ(quad, 4u);
	EXPECT_GT(cube, 4u);

	const CString	quadBaked = BakedPath("Meshes/rock.qwtestgeo"), cubeBaked = BakedPath("Meshes/rock.qwgo");
	EXPECT_NE(Text(quadBaked.View()), Text(cubeBaked.View()));
	const struct { const CString &m_Baked; u32 m_Vertices; } played[] = { { quadBaked, quad }, { cubeBaked, cube } };
	for (const auto &p : played)
	{
		SCOPED_TRACE(p.m_Baked.Str());
		CMessageStream		read;
		const PResourceMesh	mesh = CResourceMesh::NewFromFile(&m_World.FileSystem(), SFilePackPath(PFilePack(), CString((Root() + "/" + p.m_Baked.Str()).c_str())), read);
		EXPECT_EQ(VertexCount(mesh.Get()), p.m_Vertices);
	}
}

// The mesh paths a baked effect names, each a bake of a mesh source or not:
// by its baked name now, and by the name without the source's extension
// that bakes gave before (which stands for every source of that name in
// its folder). Neither another folder's nor a file that is no mesh source.
TEST_F(EditorMeshBake, ABakedMeshNameIsTheBakeOfTheSourcesItNames)
{
	const struct { const char *m_Named, *m_Source; bool m_Bake; }	kCases[] =
	{
		{ "Meshes/rock.qwgo.ruvo", "Meshes/rock.qwgo", true },
		{ "Meshes/rock.qwtestgeo.ruvo", "Meshes/rock.qwtestgeo", true },
		{ "Meshes/rock.ruvo", "Meshes/rock.qwgo", true },
		{ "Meshes/rock.ruvo", "Meshes/rock.qwtestgeo", true },
		{ "Meshes/a.b.ruvo", "Meshes/a.b.qwgo", true },
		{ "Meshes/rock.qwgo.ruvo", "Meshes/rock.qwtestgeo", false },
		{ "Meshes/rock.qwtestgeo.ruvo", "Meshes/rock.qwgo", false },
		{ "Other/rock.ruvo", "Meshes/rock.qwgo", false },
		{ "Meshes/rocks.ruvo", "Meshes/rock.qwgo", false },
		{ "Meshes/rock.qwgo", "Meshes/rock.qwgo", false },
		{ "Meshes/rock.png", "Meshes/rock.qwgo", false },
		{ "Meshes/rock.ruvo", "Meshes/rock.png", false },
		{ "", "Meshes/rock.qwgo", false },
	};
	for (const auto &c : kCases)
		EXPECT_EQ(CEditorMeshBake::IsBakeOf(m_World.Cookery(), CString(c.m_Named), CString(c.m_Source)), c.m_Bake) << c.m_Named << " of " << c.m_Source;
}
