// What the mesh bake tests share: the generator libraries with the global
// frame pinned per test, a mesh codec of these tests (".qwtestgeo" files
// whose text names the geometry the codec builds), and streams read back
// from meshes.
#pragma once

#include "generator_test_world.h"

#include "ge_mesh_import.h"
#include "ge_mesh_resource_handler.h"

#include <map>

namespace QwBakerTest
{
	// ".qwtestgeo" sources. The file's first word chooses the import:
	//   "quad"      one batch of a unit quad (4 vertices, 2 triangles);
	//   "anim"      an animation object file, and a skeleton one with the
	//               import's skeleton switch, no mesh;
	//   "nan"       a quad whose first position is not finite;
	//   "unreadable" no import result, and an error in the bake's messages;
	//   anything else: no import result.
	// Each import counts itself; with a line "talk" the codec reports an
	// information, a warning and an error to its codec stream. The file's
	// "dep <path>" lines are its dependencies.
	class CTestGeometryCodec : public CMeshCodecModule, public IMeshCodec
	{
	public:
		CTestGeometryCodec() : CMeshCodecModule("geometry test codec", "test mesh codec", 1, 0) {}
		~CTestGeometryCodec() = default;

		bool	Startup() override { return true; }
		void	Shutdown() override {}
		IMeshCodec	*CodecPart() override { return this; }
		bool	AcceptsExtension(CStringView extension) override { return extension == CStringView("qwtestgeo"); }
		PMeshImportOut	Import(const SMeshImportConfig &config, CMeshCodecMessageStream *codecMessages, CMessageStream &messages) override;
		bool	GatherDependencies(void *context, void *list, const CString &path, bool flag) override;

		u32					m_Imports = 0;
		u32					m_LastFrame = 0;
		IFileSystem			*m_FileSystem = nullptr;
	};

	// A quad mesh of 4 vertices (positions only, or every procedural stream).
	PMeshNew	QuadMesh(bool nonFinite = false);

	class CMeshTest : public CGeneratorTest
	{
	protected:
		void	SetUp() override;
		void	TearDown() override;

		CTestGeometryCodec					m_GeometryCodec;
		std::unique_ptr<CResourceHandlerMesh>	m_Meshes;
		ECoordinateFrame					m_SavedFrame = Right_Handed_Y_Up;
	};

	std::vector<CFloat2>	Floats2(const CMeshNew &mesh, u32 semantic);
	std::vector<CFloat3>	Floats3(const CMeshNew &mesh, u32 semantic);
	std::vector<CFloat4>	Floats4(const CMeshNew &mesh, u32 semantic);
	std::vector<u32>		Indices(const CMeshNew &mesh);
	std::vector<u32>		StreamCodes(const CMeshNew &mesh);
}
