// An effect's own mesh shape, baked and played as the host bakes and plays
// it. shape_mesh.qwfx spawns 16 particles on the surface of its shape, a
// mesh named by its source: the geometry generator shape_mesh/box.qwgo, a
// box of 4 x 2 x 2 about the origin. The runtime reads meshes only as
// baked files: the bake bakes the mesh beside it, where its play finds it.
// (Its source names no runtime mesh, so it is left out of the samples that
// play the same from their source and their bake.)
#include "host_bake.h"
#include "host_drawn_quads.h"
#include "host_sample_bake.h"
#include "host_scene.h"
#include "host_test_files.h"
#include "qw_captured_stream.h"

#include "kr_locks.h"
#include "kr_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

namespace
{
	using namespace Flarewisp;
	using namespace QwHost;
	using namespace QwHostCheck;

	int		Bake(const std::string &source, const std::string &baked, std::string &errors)
	{
		SBakeOptions	options;
		options.m_SourcePath = source.c_str();
		options.m_OutPath = baked.c_str();
		QwTest::CCapturedStream	out, err;
		const int	code = BakeEffect(options, out.File(), err.File());
		errors = err.Text();
		return code;
	}

	// The texts logged while it is listening.
	class CLogged : public ILogListener
	{
	public:
		void	Notify(s32, u32, const char *text) override
		{
			CCriticalSectionScope	lock(m_Lock);
			m_Text += text != nullptr ? text : "";
			m_Text += "\n";
		}
		std::string	Text() { CCriticalSectionScope lock(m_Lock); return m_Text; }

	private:
		CCriticalSection	m_Lock;
		std::string			m_Text;
	};

	class HostMeshShapes : public ::testing::Test
	{
	protected:
		const CTestFolder	m_Folder{"qw_host_mesh_shapes"};
		const std::string	&m_Root = m_Folder.Path();
	};
}

TEST_F(HostMeshShapes, AnEffectsMeshIsBakedBesideItsBakeAndSampledFromThere)
{
	const std::string	baked = m_Root + "/out/shape_mesh.qwb";
	std::string			errors;
	ASSERT_EQ(Bake(SamplePath("shape_mesh"), baked, errors), 0) << errors;
	EXPECT_EQ(errors, "") << "the compile read the baked mesh";
	EXPECT_TRUE(std::filesystem::is_regular_file(m_Root + "/out/shape_mesh/box.ruvo"));
	EXPECT_FALSE(std::filesystem::exists(std::string(QW_HOST_SAMPLES_DIR) + "/shape_mesh/box.ruvo")) << "nothing is written beside the source";

	CHostScene	scene;
	ASSERT_TRUE(scene.Read(baked.c_str(), stderr) && scene.Start(stderr));
	for (u32 frame = 0; frame < 2; ++frame)
	{
		scene.Collection().UpdateDt(1.0f / 60.0f);
		scene.Collection().UpdateFence(CEvent::Infinite);
	}
	const std::vector<SQuad>	quads = DrawnQuads(scene);
	ASSERT_EQ(quads.size(), 16u);
	const float	half[3] = { 2.0f, 1.0f, 1.0f };
	for (const SQuad &q : quads)
	{
		const float	p[3] = { q.m_X, q.m_Y, q.m_Z };
		SCOPED_TRACE(::testing::Message() << p[0] << ", " << p[1] << ", " << p[2]);
		float	onFace = 0.0f;
		for (u32 c = 0; c < 3; ++c)
		{
			EXPECT_LE(std::fabs(p[c]), half[c] + 1e-3f);
			onFace = std::max(onFace, std::fabs(p[c]) / half[c]);
		}
		EXPECT_NEAR(onFace, 1.0f, 1e-3f) << "on a face of the box, not at its centre";
	}
}

// A mesh that does not bake fails the bake, with the mesh's own reasons.
TEST_F(HostMeshShapes, AMeshThatDoesNotBakeFailsTheEffectsBake)
{
	namespace fs = std::filesystem;
	fs::create_directories(m_Root + "/pack/shape_mesh");
	fs::copy_file(SamplePath("shape_mesh"), m_Root + "/pack/shape_mesh.qwfx");
	fs::copy_file(std::string(QW_HOST_SAMPLES_DIR) + "/billboard.qwma", m_Root + "/pack/billboard.qwma");
	ASSERT_TRUE(WriteText(m_Root + "/pack/shape_mesh/box.qwgo",
						  "Version = 2.24.0.1;\nCAssetGeneratorGeometry_Graph\t$00000001\n{\n\tSourceType = Cube;\n\tSubdivisionsWidth = 0;\n}\n"));
	std::string	errors;
	EXPECT_EQ(Bake(m_Root + "/pack/shape_mesh.qwfx", m_Root + "/out/shape_mesh.qwb", errors), 1);
	EXPECT_NE(errors.find("Invalid procedural mesh: SubdivisionsWidth is 0"), std::string::npos) << errors;
	EXPECT_NE(errors.find("failed baking the mesh \"shape_mesh/box.qwgo\" that the effect names"), std::string::npos) << errors;
	EXPECT_FALSE(fs::exists(m_Root + "/out/shape_mesh/box.ruvo"));
}

// The host has no mesh codec: a mesh file its shape names ("rock.fbx") is
// not baked, and the effect bakes with its warning that the mesh did not
// load (its particles then sample the shape's origin).
TEST_F(HostMeshShapes, AMeshFileWithoutACodecKeepsItsWarning)
{
	namespace fs = std::filesystem;
	fs::create_directories(m_Root + "/pack/shape_mesh");
	std::string	effect = ReadText(SamplePath("shape_mesh"));
	const std::string	generator = "MeshResource = \"shape_mesh/box.qwgo\";";
	ASSERT_NE(effect.find(generator), std::string::npos);
	effect.replace(effect.find(generator), generator.size(), "MeshResource = \"shape_mesh/rock.fbx\";");
	ASSERT_TRUE(WriteText(m_Root + "/pack/shape_mesh.qwfx", effect));
	fs::copy_file(std::string(QW_HOST_SAMPLES_DIR) + "/billboard.qwma", m_Root + "/pack/billboard.qwma");
	ASSERT_TRUE(WriteText(m_Root + "/pack/shape_mesh/rock.fbx", "scene bytes"));
	const TRefPtr<CLogged>	logged = Mem::New<CLogged>();
	CLog::AddListener(logged);
	std::string	errors;
	EXPECT_EQ(Bake(m_Root + "/pack/shape_mesh.qwfx", m_Root + "/out/shape_mesh.qwb", errors), 0) << errors;
	CLog::RemoveListener(logged);
	EXPECT_NE(logged->Text().find("W1611: could not load mesh asset \"shape_mesh/rock.fbx\""), std::string::npos) << logged->Text();
	EXPECT_FALSE(fs::exists(m_Root + "/out/shape_mesh/rock.ruvo"));
}
