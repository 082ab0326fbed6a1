// Mesh import: configuration defaults, the codec dispatch (first started
// accepting codec wins), and the import output's write with its order, its
// deletes of stale outputs and its refusals outside the output root.
#include "mesh_file_test_utils.h"
#include "ge_mesh_import.h"

#include "hbo_context.h"
#include "hbo_module.h"
#include "kr_file_controller.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace MeshFileTest;

namespace
{
	// A codec of one test extension that builds its mesh in memory.
	class CTestCodec : public CMeshCodecModule, public IMeshCodec
	{
	public:
		// With startOk false the module registers like the others but fails to start, which lets a
		// test see that the dispatch passes it over.
		CTestCodec(const char *name, bool startOk) : CMeshCodecModule(name, "test mesh codec", 1, 0), m_StartOk(startOk) {}
		~CTestCodec() = default;

		bool	Startup() override { return m_StartOk; }
		void	Shutdown() override {}
		// The handler reaches the codec interface through the module, and here one object is both.
		IMeshCodec	*CodecPart() override { return this; }

		bool	AcceptsExtension(CStringView extension) override { return extension == CStringView("qwtestmesh"); }
		// The source is never opened, so a path that does not exist will do. The mesh is named
		// after the codec, which shows afterwards which of several equal codecs ran, and the call
		// is counted as well.
		PMeshImportOut	Import(const SMeshImportConfig &config, CMeshCodecMessageStream *, CMessageStream &) override
		{
			++m_Imports;
			PResourceMesh	r = Mem::New<CResourceMesh>();
			PMeshNew		mesh = MakeGrid(4, { kPosSlot, kNrmSlot, kUv }, false);
			mesh->SetName(CString(Name()));
			// Sub-mesh 1 rather than 0, so a written file that lost the sub-mesh table would be
			// noticed.
			r->AddMeshBatch(CString("mat"), mesh, 1);
			return Mem::New<CMeshImportOut>(r, PBaseObjectFile(), PBaseObjectFile(), config.m_StreamFormats, ECoordinateFrame(config.m_CoordinateFrame), nullptr);
		}
		// Adding 1 tells an answer from the codec apart from the handler's 0 when no codec takes
		// the path.
		u64		Inspect(const CString &, u64 a, u64, u64) override { return a + 1; }

		u32		m_Imports = 0;
		bool	m_StartOk;
	};

	// Gives each test its own temporary folder and three codecs for the same extension, registered
	// in the order failing, first, second. That order decides which one the dispatch picks.
	class CMeshImportTest : public CModulesTest
	{
	protected:
		void	SetUp() override
		{
			CModulesTest::SetUp();
			// mkdtemp replaces the X characters in place, so the pattern has to be a writable
			// array and not a literal.
			char	pattern[] = "/tmp/qw_ge_meshimport_XXXXXX";
			ASSERT_NE(mkdtemp(pattern), nullptr);
			m_Root = pattern;
			for (CTestCodec *c : { &m_Failing, &m_First, &m_Second })
			{
				ASSERT_TRUE(Revududuzu::MeshCodecHandler()->RegisterModule(c));
				// The result is not asserted, because the failing codec is meant to fail here.
				c->StartupModule();
			}
		}
		void	TearDown() override
		{
			// The handler outlives the fixture while the codecs are its members, so they must be
			// unregistered before they are destroyed.
			for (CTestCodec *c : { &m_Failing, &m_First, &m_Second })
			{
				c->ShutdownModule();
				Revududuzu::MeshCodecHandler()->UnregisterModule(c);
			}
			std::filesystem::remove_all(m_Root);
			CModulesTest::TearDown();
		}
		std::string	Path(const char *name) const { return m_Root + "/" + name; }
		// Leaves a file of exactly 3 bytes, a size that a later test uses to see that nothing was
		// written into it.
		void		Touch(const char *name) { FILE *f = fopen(Path(name).c_str(), "wb"); ASSERT_NE(f, nullptr); fputs("old", f); fclose(f); }
		// symlink_status looks at the entry itself, so a link counts as present even if its target
		// is gone. Folders count too.
		bool		Exists(const char *name) const { return std::filesystem::exists(std::filesystem::symlink_status(Path(name))); }

		PMeshImportOut	Import()
		{
			SMeshImportConfig	config;
			config.Init();
			// Init chooses reduced stream forms. Default-constructed formats replace them so that
			// the written file can be compared with a plain Write of the same mesh.
			config.m_StreamFormats = SMeshStreamFormats();
			config.m_SourcePath = CString("assets/rock.qwtestmesh");
			CMessageStream	messages;
			return CMeshImportOut::Init(config, nullptr, messages);
		}

		std::string			m_Root;
		CFileSystem_LibC	m_FileSystem;
		CTestCodec			m_Failing{ "failing", false };
		CTestCodec			m_First{ "first", true };
		CTestCodec			m_Second{ "second", true };
	};
}

TEST_F(CMeshImportTest, ConfigurationDefaults)
{
	// The global frame is set before Init, which takes the configuration's frame from it. The two
	// fields below get other values first, to show that Init overwrites them.
	CCoordinateFrame::SetGlobalFrame(Right_Handed_Z_Up);
	SMeshImportConfig	c;
	c.m_Scale = 3.0f;
	c.m_ImportLevelOfDetail = 9;
	c.Init();
	EXPECT_EQ(c.m_Scale, 1.0f);
	EXPECT_EQ(c.m_CoordinateFrame, u32(Right_Handed_Z_Up));
	EXPECT_EQ(c.m_ImportLevelOfDetail, 0u);
	EXPECT_EQ(std::vector<u32>({ c.m_StreamFormats.m_GeometryCompression, c.m_StreamFormats.m_Positions, c.m_StreamFormats.m_Normals, c.m_StreamFormats.m_Tangents, c.m_StreamFormats.m_Texcoords }),
			  (std::vector<u32>{ 0, 7, 8, 8, 8 }));
	EXPECT_TRUE(c.m_WriteBinaryAnim);
	EXPECT_TRUE(c.m_MergeDuplicatedAnimationPaths);
	EXPECT_TRUE(c.m_SortLargestTriangleFirst);
	EXPECT_EQ(c.m_AnimationIdxToImport, 0xFFFFFFFFu);
	EXPECT_EQ(c.m_MaxBonesPerVertex, 8u);
	EXPECT_EQ(c.m_KdTreeMaxDepth, 32u);
	EXPECT_EQ(c.m_AccelUV2PCMaxLeafTriangles, 4u);
	EXPECT_EQ(c.m_Context, nullptr);
	// isinf accepts both signs, so the sign is checked apart: the minimum is minus infinity and
	// the maximum plus infinity.
	EXPECT_TRUE(std::isinf(c.m_TexcoordMin[0]) && c.m_TexcoordMin[0] < 0.0f);
	EXPECT_TRUE(std::isinf(c.m_ColorMax[3]) && c.m_ColorMax[3] > 0.0f);
}

TEST_F(CMeshImportTest, FirstStartedAcceptingCodecImports)
{
	// The codec that failed to start is still registered, and comes first, so only its state keeps
	// the dispatch from using it.
	EXPECT_EQ(m_Failing.State(), u32(IPluginModule::State_StartFailed));
	PMeshImportOut	out = Import();
	ASSERT_NE(out, nullptr);
	EXPECT_EQ(m_Failing.m_Imports, 0u);
	EXPECT_EQ(m_First.m_Imports, 1u);
	EXPECT_EQ(m_Second.m_Imports, 0u);
	EXPECT_STREQ(out->m_Mesh->Batches()[0]->m_Mesh->Name().Str(), "first");
	const CMeshCodecHandler	*h = Revududuzu::MeshCodecHandler();
	EXPECT_TRUE(h->IsExtensionSupported(CStringView("qwtestmesh")));
	EXPECT_FALSE(h->IsExtensionSupported(CStringView("qwfx")));
	// The codec answers 4 + 1 = 5. An empty path reaches no codec and gives 0.
	EXPECT_EQ(h->Inspect(CString("a.qwtestmesh"), 4, 0, 0), 5u);
	EXPECT_EQ(h->Inspect(CString(), 4, 0, 0), 0u);
	EXPECT_TRUE(CMeshImportOut::GatherDependencies(nullptr, nullptr, CString("a.qwtestmesh"), false));
	EXPECT_FALSE(CMeshImportOut::GatherDependencies(nullptr, nullptr, CString("a.other"), false));
	SMeshImportConfig	other;
	other.Init();
	other.m_SourcePath = CString("rock.other");
	CMessageStream	messages;
	// An extension no codec accepts gives null without a message, so a caller has to test the
	// pointer and not the message count.
	EXPECT_EQ(CMeshImportOut::Init(other, nullptr, messages), nullptr);
	EXPECT_EQ(messages.Count(), 0u);
	EXPECT_EQ(CMeshImportOut::InitFromConfig(nullptr, nullptr, messages), nullptr);
}

TEST_F(CMeshImportTest, WriteToFolderWritesTheMeshAndDeletesStaleOutputs)
{
	// The import yields a mesh alone, so files left from an earlier import with an animation and a
	// skeleton under the same base name no longer belong to it.
	Touch("rock.qwan");
	Touch("rock.qwsa");
	PMeshImportOut	out = Import();
	ASSERT_NE(out, nullptr);
	CMessageStream	messages;
	ASSERT_TRUE(out->WriteToFolder(&m_FileSystem, CString(m_Root.c_str()), CString("rock"), messages));
	EXPECT_TRUE(Exists("rock.ruvo"));
	EXPECT_FALSE(Exists("rock.qwan"));
	EXPECT_FALSE(Exists("rock.qwsa"));

	// The written mesh loads back equal.
	std::vector<u8>	bytes(std::filesystem::file_size(Path("rock.ruvo")));
	FILE	*f = fopen(Path("rock.ruvo").c_str(), "rb");
	ASSERT_NE(f, nullptr);
	ASSERT_EQ(fread(bytes.data(), 1, bytes.size(), f), bytes.size());
	fclose(f);
	PResourceMesh	back = Read(bytes);
	ASSERT_NE(back, nullptr);
	// Both resources are serialised and the bytes compared, which covers the whole content without
	// a field by field check.
	EXPECT_EQ(Write(*back), Write(*out->m_Mesh));
	EXPECT_EQ(back->BatchesOfSubMesh(1).Count(), 1u);

	// Deleting goes through the same guard.
	ASSERT_TRUE(CMeshImportOut::DeleteFiles(&m_FileSystem, CString(m_Root.c_str()), CString("rock"), messages));
	EXPECT_FALSE(Exists("rock.ruvo"));
}

TEST_F(CMeshImportTest, WritesAndDeletesOutsideTheRootAreRefused)
{
	std::filesystem::create_directories(Path("inner"));
	Touch("victim.ruvo");
	Touch("victim.qwan");
	PMeshImportOut	out = Import();
	ASSERT_NE(out, nullptr);
	const CString	inner((m_Root + "/inner").c_str());
	// The base name must be a bare file name: a parent step, a subfolder, ".." alone and a
	// backslash are each refused.
	for (const char *base : { "../victim", "a/b", "..", "x\\y" })
	{
		CMessageStream	messages;
		EXPECT_FALSE(out->WriteToFolder(&m_FileSystem, inner, CString(base), messages)) << base;
		// Counted before DeleteFiles runs, as that call gets the same message stream.
		EXPECT_EQ(messages.Count(), 1u) << base;
		EXPECT_FALSE(CMeshImportOut::DeleteFiles(&m_FileSystem, inner, CString(base), messages)) << base;
	}
	EXPECT_TRUE(Exists("victim.ruvo"));
	EXPECT_TRUE(Exists("victim.qwan"));
	{
		// A target outside the given root, or with another extension.
		CMessageStream	messages;
		const CString	inside((m_Root + "/inner/a.ruvo").c_str());
		// The second path starts with the root as text but climbs out of it through "..", so
		// comparing prefixes would not be enough. The next call stays inside the root but has an
		// extension that is no output's.
		EXPECT_FALSE(out->Write(&m_FileSystem, inside, CString((m_Root + "/inner/../victim.qwan").c_str()), CString((m_Root + "/inner/a.qwsa").c_str()), messages, inner));
		EXPECT_FALSE(out->Write(&m_FileSystem, inside, CString((m_Root + "/inner/a.txt").c_str()), CString((m_Root + "/inner/a.qwsa").c_str()), messages, inner));
		EXPECT_EQ(messages.Count(), 2u);
		// The mesh path was acceptable in both calls, yet nothing was written: one bad target
		// stops the write before the first file.
		EXPECT_FALSE(std::filesystem::exists(Path("inner/a.ruvo")));
		EXPECT_TRUE(Exists("victim.qwan"));
	}
	{
		// A link named like an output is not followed nor deleted.
		ASSERT_EQ(symlink(Path("victim.ruvo").c_str(), Path("inner/link.ruvo").c_str()), 0);
		CMessageStream	messages;
		EXPECT_FALSE(out->WriteToFolder(&m_FileSystem, inner, CString("link"), messages));
		EXPECT_EQ(messages.Count(), 1u);
		EXPECT_TRUE(Exists("inner/link.ruvo"));
		EXPECT_TRUE(Exists("victim.ruvo"));
		std::error_code	ec;
		// Still the 3 bytes of "old". A write through the link would have changed the size. The
		// error code overload returns a huge value on failure instead of throwing, which fails the
		// check as well.
		EXPECT_EQ(std::filesystem::file_size(Path("victim.ruvo"), ec), 3u);
	}
	{
		CMessageStream	messages;
		// Without a file system nothing can be written, so the write fails, whereas the delete
		// reports success.
		EXPECT_FALSE(out->WriteToFolder(nullptr, inner, CString("rock"), messages));
		EXPECT_TRUE(CMeshImportOut::DeleteFiles(nullptr, inner, CString("rock"), messages));
	}
}

// A stale output the file system does not delete fails the write, saying so;
// a folder in an output's place is refused as no regular file.
TEST_F(CMeshImportTest, AStaleOutputThatIsNotDeletedFailsTheWriteSayingWhy)
{
	// Behaves like the normal file system except that this one delete overload reports failure.
	// The using line keeps the base class's other overloads visible, which the override would
	// hide.
	class CNoDeletes : public CFileSystem_LibC
	{
	public:
		using CFileSystem_LibC::FileDelete;
		bool	FileDelete(const CString &, bool) override { return false; }
	};
	PMeshImportOut	out = Import();
	ASSERT_NE(out, nullptr);
	// The mesh is about to replace this file, and still the write deletes it first, which is how
	// the first case comes to fail.
	Touch("rock.ruvo");
	// A folder named like the skeleton output serves the second case, which uses the real file
	// system.
	std::filesystem::create_directories(Path("inner/rock.qwsa"));
	const struct { const char *m_Folder; bool m_Deletes; std::string m_Why; } cases[] =
	{
		{ "", false, "[Mesh] failed deleting \"" + Path("rock.ruvo") + "\"" },
		{ "/inner", true, "[Mesh] refusing to delete \"" + Path("inner/rock.qwsa") + "\": not a regular file" },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Why);
		CNoDeletes		noDeletes;
		CMessageStream	messages;
		EXPECT_FALSE(out->WriteToFolder(c.m_Deletes ? static_cast<IFileSystem*>(&m_FileSystem) : &noDeletes, CString((m_Root + c.m_Folder).c_str()), CString("rock"), messages));
		ASSERT_EQ(messages.Count(), 1u);
		EXPECT_EQ(std::string(messages[0].m_Text.Str()), c.m_Why);
	}
	EXPECT_TRUE(Exists("rock.ruvo"));
	EXPECT_TRUE(std::filesystem::is_directory(Path("inner/rock.qwsa")));
	// The refusal over the skeleton name comes before the mesh is written, so no partial set of
	// outputs is left.
	EXPECT_FALSE(Exists("inner/rock.ruvo"));
}

TEST_F(CMeshImportTest, AnOutputWithOnlyASkeletonWritesOnlyItsFile)
{
	ASSERT_TRUE(BaseObject::Startup(CQWBaseObject::Config()));
	{
		// The inner scope makes the context, the file and the import output release their objects
		// before BaseObject::Shutdown.
		HBO::CContext	context;
		PBaseObjectFile	skeleton = context.FindOrCreateFile(CString((m_Root + "/source/rig.qwsa").c_str()));
		ASSERT_NE(skeleton, nullptr);
		Touch("rock.ruvo");
		Touch("rock.qwan");
		// Mesh and animation are null, so their old files count as stale and go, while the
		// skeleton is saved as rock.qwsa whatever its source path was.
		PMeshImportOut	out = Mem::New<CMeshImportOut>(PResourceMesh(), skeleton, PBaseObjectFile(), SMeshStreamFormats(), Right_Handed_Y_Up, nullptr);
		CMessageStream	messages;
		EXPECT_TRUE(out->WriteToFolder(&m_FileSystem, CString(m_Root.c_str()), CString("rock"), messages));
		EXPECT_EQ(messages.Count(), 0u);
		EXPECT_FALSE(Exists("rock.ruvo"));
		EXPECT_FALSE(Exists("rock.qwan"));
		EXPECT_TRUE(Exists("rock.qwsa"));
	}
	BaseObject::Shutdown();
}
