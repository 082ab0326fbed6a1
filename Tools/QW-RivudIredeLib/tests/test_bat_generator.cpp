// The bone-animation texture generator over a mesh codec of these tests: a
// skeleton of 5 bones of which 3 are real ("arm", "hand", "head"), walk
// (arm translated from x 0 to 3 over 3 s, hand mirrored by a scale of -1 in
// x) and idle (no stream) animations; the layout, sample times, ranges,
// frame conversion, shared pose, messages and the reuse of the mesh.
#include "generator_test_world.h"

#include "RivudIrede_AssetGeneratorTexture_BAT.h"

#include "ge_coordinate_frame.h"
#include "ge_revududuzu.h"

#include <map>

using namespace QwBakerTest;

namespace
{
	// Meshes (".qwtestmesh": the skeleton registered for the path, or no mesh
	// at all for a path without one) and animations (".qwtestanim": the
	// object file at the path, loaded through the import's context).
	class CTestMeshCodec : public CMeshCodecModule, public IMeshCodec
	{
	public:
		CTestMeshCodec() : CMeshCodecModule("bat test codec", "test mesh codec", 1, 0) {}
		~CTestMeshCodec() = default;

		bool	Startup() override { return true; }
		void	Shutdown() override {}
		// The module is its own codec, so the skeletons a test registers and the import count it
		// reads sit on the same object that serves the imports.
		IMeshCodec	*CodecPart() override { return this; }
		// Meshes and animations both come through this codec, so both add to the one import count.
		bool	AcceptsExtension(CStringView extension) override { return extension == CStringView("qwtestmesh") || extension == CStringView("qwtestanim"); }

		// Counts the call, reports its two fixed messages, then goes by the path's ending: an
		// animation is loaded as an object file, anything else is looked up in m_Skeletons. A null
		// result means the import failed.
		PMeshImportOut	Import(const SMeshImportConfig &config, CMeshCodecMessageStream *codecMessages, CMessageStream &messages) override
		{
			// Counted before any return, so a failed import counts as well.
			++m_Imports;
			if (codecMessages != nullptr)
			{
				// Two levels on purpose: MeshIsKeptUntilEndGeneration expects the warning in the
				// bake log and the information message to stay out of it.
				codecMessages->Report(CMessageStream::Level_Info, CString("read"));
				codecMessages->Report(CMessageStream::Level_Warning, CString("no normals"));
			}
			const std::string	path(config.m_SourcePath.Str());
			// 11 is the length of ".qwtestanim". The size test comes first so that the subtraction
			// can't wrap on a short path.
			if (path.size() > 11 && path.compare(path.size() - 11, 11, ".qwtestanim") == 0)
			{
				// An animation needs both the import flag and a context to load through; without
				// either the import fails with no message of its own.
				if (!config.m_ImportAnimation || config.m_Context == nullptr)
					return nullptr;
				// The loaded file goes into the result's third slot and the mesh slot stays empty,
				// the reverse of a mesh import.
				const PBaseObjectFile	file = config.m_Context->LoadFileFromPath(config.m_SourcePath, true, nullptr, &messages);
				return Mem::New<CMeshImportOut>(PResourceMesh(), PBaseObjectFile(), file, config.m_StreamFormats, ECoordinateFrame(config.m_CoordinateFrame), nullptr);
			}
			// The lookup takes the path exactly as the import received it, so the keys must be
			// spelled as in the generator's MeshResource field.
			const auto	found = m_Skeletons.find(path);
			// No entry and a null entry differ: "nomesh" has no entry and fails here, "rock" has a
			// null skeleton and goes on to give a mesh without bones.
			if (found == m_Skeletons.end())
			{
				codecMessages->Report(CMessageStream::Level_Error, CString("no geometry"));
				return nullptr;
			}
			PResourceMesh	mesh = Mem::New<CResourceMesh>();
			mesh->SetSkeleton(found->second);
			return Mem::New<CMeshImportOut>(mesh, PBaseObjectFile(), PBaseObjectFile(), config.m_StreamFormats, ECoordinateFrame(config.m_CoordinateFrame), nullptr);
		}

		// Keyed by source path. A null value gives a mesh without a skeleton, an absent key a
		// failed import.
		std::map<std::string, PSkeleton>	m_Skeletons;
		// Meshes and animations together. The tests set it back to 0 before the generations they
		// measure.
		u32									m_Imports = 0;
	};

	// The parent and the children are indices into the skeleton's bone array. Nothing here derives
	// one from the other, so the caller must keep both directions in agreement.
	CSkeleton::SBone	Bone(const char *name, u32 parent, std::initializer_list<u32> children, bool real)
	{
		CSkeleton::SBone	b;
		b.m_Name = CString(name);
		b.m_ParentIndex = parent;
		for (u32 c : children)
			b.m_Children.PushBack(c);
		b.m_IsSkinningBone = real ? 1 : 0;
		return b;
	}

	// Indices: root 0, arm 1, spine 2, hand 3, head 4. Root and spine are never real, so the
	// texture's rows go arm, hand, head. With `real` false the skeleton still has five bones, but
	// none that can be exported.
	PSkeleton	Skeleton(bool real)
	{
		CSkeleton::SBone	bones[5] =
		{
			Bone("root", kInvalidIndex, { 1, 2 }, false), Bone("arm", 0, {}, real), Bone("spine", 0, { 3, 4 }, false),
			Bone("hand", 2, {}, real), Bone("head", 2, {}, real),
		};
		// The skeleton takes the global frame of the moment, so a test must set the frame before
		// it builds one.
		return CSkeleton::Create(TMemoryView<const CSkeleton::SBone>(bones, 5), CCoordinateFrame::GlobalFrame());
	}

	// `values` holds three floats for each entry of `times`. The uid must be the one a bone's
	// Channels field refers to, such as 3 for "$00000003".
	std::string	Curve(u32 uid, const char *semantic, const char *times, const char *values)
	{
		return ObjectText("CSamplerCurve", uid, std::string("\tBindingSemantic = \"") + semantic + "\";\n\tValueType = 3;\n\tInterpolator = 1;\n" +
						  "\tTimes = { " + times + " };\n\tFloatValues = { " + values + " };\n");
	}

	// Registers the test codec with the engine and writes one set of meshes and animations for
	// each test, all in a known global frame.
	class BatGenerator : public CGeneratorTest
	{
	protected:
		void	SetUp() override
		{
			CGeneratorTest::SetUp();
			// The frame is global state that outlives the test, so the old one is kept for
			// TearDown.
			m_Frame = CCoordinateFrame::GlobalFrame();
			// Must come before WriteFixtures, which puts the current frame into the skeletons and
			// the animation files.
			CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
			ASSERT_NE(Revududuzu::MeshCodecHandler(), nullptr);
			// The handler is given the address of a fixture member, so TearDown has to unregister
			// it before the fixture is destroyed.
			ASSERT_TRUE(Revududuzu::MeshCodecHandler()->RegisterModule(&m_Codec));
			m_Codec.StartupModule();
			WriteFixtures();
		}

		// Undoes SetUp in reverse order: the codec, then the frame, then the base fixture.
		void	TearDown() override
		{
			m_Codec.ShutdownModule();
			Revududuzu::MeshCodecHandler()->UnregisterModule(&m_Codec);
			CCoordinateFrame::SetGlobalFrame(m_Frame);
			CGeneratorTest::TearDown();
		}

		// Can be called again after a change of the global frame: it replaces the skeletons and
		// writes the animation files anew with the new frame's number.
		void	WriteFixtures()
		{
			m_Codec.m_Skeletons.clear();
			m_Codec.m_Skeletons["Meshes/hero.qwtestmesh"] = Skeleton(true);
			m_Codec.m_Skeletons["Meshes/statue.qwtestmesh"] = Skeleton(false);
			m_Codec.m_Skeletons["Meshes/rock.qwtestmesh"] = PSkeleton();
			// "nomesh" exists on disk but has no skeleton entry, so its import is tried and fails.
			// This is another case than "missing", which has no file.
			for (const char *mesh : { "hero", "statue", "rock", "nomesh" })
				m_World.Write(std::string("Meshes/") + mesh + ".qwtestmesh", "mesh");
			char	frame[16];
			// The files store the frame as a number. Taking it from the global frame keeps the
			// animations in the same frame as the skeletons.
			snprintf(frame, sizeof(frame), "%u", u32(CCoordinateFrame::GlobalFrame()));
			const std::string	header = "Version = 2.0.0.1;\n";
			// Object 1 refers to the bone streams 2 and 4, which refer to the curves 3 and 5. The
			// arm's x goes from 0 to 3 over 3 seconds, so at s seconds it is s; the hand's scale
			// is the same at both keys.
			m_World.Write("Animations/walk.qwtestanim", header +
				ObjectText("CSkeletonAnimation", 1, std::string("\tLengthInSeconds = 3;\n\tCoordinateFrame = ") + frame + ";\n\tBoneStreams = { \"$00000002\", \"$00000004\" };\n") +
				ObjectText("CSkeletonAnimationBone", 2, "\tTargetBone = \"arm\";\n\tChannels = { \"$00000003\" };\n") +
				Curve(3, "Translation", "0, 3", "0, 0, 0, 3, 0, 0") +
				ObjectText("CSkeletonAnimationBone", 4, "\tTargetBone = \"hand\";\n\tChannels = { \"$00000005\" };\n") +
				Curve(5, "Scale", "0, 3", "-1, 1, 1, -1, 1, 1"));
			// No BoneStreams field: the animation is valid but moves no bone.
			m_World.Write("Animations/idle.qwtestanim", header +
				ObjectText("CSkeletonAnimation", 1, std::string("\tLengthInSeconds = 1;\n\tCoordinateFrame = ") + frame + ";\n"));
			// Drives a bone that the skeletons lack, for the mismatch message.
			m_World.Write("Animations/tail.qwtestanim", header +
				ObjectText("CSkeletonAnimation", 1, std::string("\tLengthInSeconds = 1;\n\tCoordinateFrame = ") + frame + ";\n\tBoneStreams = { \"$00000002\" };\n") +
				ObjectText("CSkeletonAnimationBone", 2, "\tTargetBone = \"tail\";\n"));
			// A file that loads but holds no animation object.
			m_World.Write("Animations/empty.qwtestanim", header);
		}

		// Writes a generator's text and loads it. The default fields ask for floats so that texels
		// compare exactly; passing an empty string leaves the Format line out and gives the
		// default format.
		CAssetGeneratorTexture_BAT	*Generator(const char *mesh, std::initializer_list<const char*> animations, const std::string &fields = "\tFormat = Fp32RGBA;\n")
		{
			std::string	list = "\tAnimationResources = {\n";
			for (const char *a : animations)
				list += std::string("\t\t\"Animations/") + a + ".qwtestanim\",\n";
			list += "\t};\n";
			return LoadGenerator<CAssetGeneratorTexture_BAT>("Textures/bat.qwtx", ObjectText("CAssetGeneratorTexture_BAT", 1,
				std::string("\tMeshResource = \"") + mesh + "\";\n" + (animations.size() != 0 ? list : "") + fields));
		}

		// Rows of 4 texels, one column for each sample: (3, 0) is texel 3 and (0, 1) is texel 4.
		static CFloat4	At(const std::vector<CFloat4> &texels, u32 x, u32 y) { return texels[y * 4u + x]; }

		CTestMeshCodec		m_Codec;
		ECoordinateFrame	m_Frame = Right_Handed_Y_Up;
	};

	// Read as c * 2 - 1 this is the quaternion (0, 0, 0, -1), the same rotation as (0, 0, 0, 1).
	// The left-handed test expects the other sign, a w of 1.
	const CFloat4	kRest(0.5f, 0.5f, 0.5f, 0.0f);		// the identity rotation, right-handed global frame

	// Rotations go through a square root and a normalisation: a few ulps.
	::testing::AssertionResult	Near(const CFloat4 &a, const CFloat4 &b)
	{
		for (u32 i = 0; i < 4; ++i)
		{
			// Written as a negated "<=" so that a NaN component fails too.
			if (!(fabsf(a[i] - b[i]) <= 1e-6f))
				return ::testing::AssertionFailure() << "(" << a.x() << ", " << a.y() << ", " << a.z() << ", " << a.w() << ") component " << i;
		}
		return ::testing::AssertionSuccess();
	}
	// A translation whose components all normalise to 0, with the alpha of 1 that translation and
	// scale rows carry.
	const CFloat4	kZero(0.0f, 0.0f, 0.0f, 1.0f);
}

// Each real bone takes a translation row, a rotation row and, with UseBoneScale, a scale row.
TEST_F(BatGenerator, LayoutOfOneAnimation)
{
	for (bool scale : { false, true })
	{
		CAssetGeneratorTexture_BAT	*generator = Generator("Meshes/hero.qwtestmesh", { "walk" }, scale ? "\tFormat = Fp32RGBA;\n\tUseBoneScale = true;\n" : "\tFormat = Fp32RGBA;\n");
		ASSERT_NE(generator, nullptr);
		// 3 bones of 2 rows make 6, of 3 rows 9. The width is the number of samples.
		EXPECT_EQ(generator->GetDimensions(), CUint3(4, scale ? 9 : 6, 1));
		CMessageStream	messages;
		const PImage	image = generator->Generate(messages, nullptr);
		ASSERT_NE(image, nullptr);
		EXPECT_EQ(messages.Count(), 0u);
		const std::vector<CFloat4>	t = Texels(Face(*image));
		ASSERT_EQ(t.size(), scale ? 36u : 24u);
		// Rows per bone: the arm starts at row 0, the hand at r, the head at 2 * r.
		const u32	r = scale ? 3 : 2;
		// The samples include both ends, so 4 of them over 3 seconds are 1 second apart.
		for (u32 s = 0; s < 4; ++s)
		{
			// Sample s at s seconds: the arm's x over its range [0, 3]; the
			// constant components normalise to 0.
			EXPECT_EQ(At(t, s, 0), CFloat4(float(s) / 3.0f, 0, 0, 1)) << s;
			EXPECT_TRUE(Near(At(t, s, 1), kRest)) << s;
			EXPECT_EQ(At(t, s, r), kZero) << s;
			EXPECT_TRUE(Near(At(t, s, r + 1), kRest)) << s;
			EXPECT_EQ(At(t, s, 2 * r), kZero) << s;
			EXPECT_TRUE(Near(At(t, s, 2 * r + 1), kRest)) << s;
			if (scale)
			{
				// The mirrored hand has the lowest x scale, -1.
				EXPECT_EQ(At(t, s, 2), CFloat4(1, 0, 0, 1)) << s;
				// The x scale ranges over [-1, 1]: the hand's -1 gives 0, while the arm's and the
				// head's 1 give (1 + 1) / 2 = 1. The y and z scales are 1 throughout, a range of
				// no width, which gives 0.
				EXPECT_EQ(At(t, s, 5), CFloat4(0, 0, 0, 1)) << s;
				EXPECT_EQ(At(t, s, 8), CFloat4(1, 0, 0, 1)) << s;
			}
		}
		EXPECT_EQ(generator->TranslationMin(), CFloat3(0.0f));
		EXPECT_EQ(generator->TranslationMax(), CFloat3(3, 0, 0));
		// Expected in both passes: the scale range is computed even when no scale rows are
		// written.
		EXPECT_EQ(generator->ScaleMin(), CFloat3(-1, 1, 1));
		EXPECT_EQ(generator->ScaleMax(), CFloat3(1, 1, 1));
	}
}

TEST_F(BatGenerator, SecondAnimationFollowsAndKeepsThePose)
{
	// idle drives nothing: its rows start at row 6 and hold the pose walk left.
	CAssetGeneratorTexture_BAT	*generator = Generator("Meshes/hero.qwtestmesh", { "walk", "idle" });
	ASSERT_NE(generator, nullptr);
	CMessageStream	messages;
	const PImage	image = generator->Generate(messages, nullptr);
	ASSERT_NE(image, nullptr);
	// 2 animations x 3 bones x 2 rows. Idle lasts 1 second, not 3, yet fills the same 4 columns.
	EXPECT_EQ(image->m_Frames[0].m_Maps[0].m_Size, CUint3(4, 12, 1));
	const std::vector<CFloat4>	t = Texels(Face(*image));
	for (u32 s = 0; s < 4; ++s)
	{
		// The arm's translation in idle: walk's last sample left x at 3, which over the shared
		// range [0, 3] gives 1 in each column.
		EXPECT_EQ(At(t, s, 6), CFloat4(1, 0, 0, 1)) << s;
		EXPECT_TRUE(Near(At(t, s, 7), kRest)) << s;
		EXPECT_EQ(At(t, s, 8), kZero) << s;
	}

	// Stored as bytes in the default BGRA8 (blue first).
	CAssetGeneratorTexture_BAT	*bytes = Generator("Meshes/hero.qwtestmesh", { "walk" }, "");
	const PImage	bgra = bytes->Generate(messages, nullptr);
	ASSERT_NE(bgra, nullptr);
	EXPECT_EQ(bgra->m_Format, u32(CImage::Format_BGRA8));
	const std::vector<u8>	b = Bytes(Face(*bgra));
	// Sample 0 of the arm's translation: all components 0, alpha 255.
	EXPECT_EQ(std::vector<u8>(b.begin(), b.begin() + 4), std::vector<u8>({ 0, 0, 0, 255 }));
	// Bytes 12 to 15 are the fourth texel, sample 3: x is 1, so red, the third byte, is 255.
	EXPECT_EQ(std::vector<u8>(b.begin() + 12, b.begin() + 16), std::vector<u8>({ 0, 0, 255, 255 }));
}

TEST_F(BatGenerator, RestRotationFollowsTheGlobalHandedness)
{
	CCoordinateFrame::SetGlobalFrame(Left_Handed_Y_Up);
	// SetUp wrote the fixtures in the right-handed frame; the skeletons and animation files have
	// to be made again for this one.
	WriteFixtures();
	CAssetGeneratorTexture_BAT	*generator = Generator("Meshes/hero.qwtestmesh", { "walk" });
	ASSERT_NE(generator, nullptr);
	CMessageStream	messages;
	const PImage	image = generator->Generate(messages, nullptr);
	ASSERT_NE(image, nullptr);
	const std::vector<CFloat4>	t = Texels(Face(*image));
	// Row 3 is the hand's rotation. Only w differs from kRest.
	EXPECT_TRUE(Near(At(t, 0, 3), CFloat4(0.5f, 0.5f, 0.5f, 1.0f)));
	EXPECT_EQ(At(t, 3, 0), CFloat4(1, 0, 0, 1));
}

TEST_F(BatGenerator, Messages)
{
	// m_Image tells whether Generate still returns an image; m_Messages is the exact list in
	// order, each with its level's letter in front.
	struct SCase
	{
		const char					*m_Mesh;
		std::vector<const char*>	m_Animations;
		std::string					m_Fields;
		bool						m_Image;
		std::vector<std::string>	m_Messages;
	};
	// An animation that doesn't fit the skeleton is reported and left out, so "tail" with "walk"
	// still gives an image, while a failure of the mesh or of all the animations gives none.
	const SCase	kCases[] =
	{
		{ "Meshes/missing.qwtestmesh", { "walk" }, "", false, { "E:Failed generating texels" } },
		{ "", { "walk" }, "", false, { "E:Failed generating texels" } },
		{ "Meshes/hero.qwtestmesh", {}, "", false, { "E:Failed generating texels" } },
		{ "Meshes/hero.qwtestmesh", { "gone", "lost" }, "", false,
		  { "E:Unable to load animation Animations/gone.qwtestanim", "E:Unable to load animation Animations/lost.qwtestanim" } },
		{ "Meshes/hero.qwtestmesh", { "empty" }, "", false, { "E:Failed generating texels" } },
		{ "Meshes/hero.qwtestmesh", { "tail", "walk" }, "", true,
		  { "E:Animation Animations/tail.qwtestanim don't match skeleton of mesh Meshes/hero.qwtestmesh" } },
		{ "Meshes/nomesh.qwtestmesh", { "walk" }, "", false, { "E:Unable to load mesh Meshes/nomesh.qwtestmesh" } },
		{ "Meshes/rock.qwtestmesh", { "walk" }, "", false, { "E:Missing bind pose in current mesh, Could not find any skeleton data for the current mesh" } },
		{ "Meshes/statue.qwtestmesh", { "walk" }, "", false, { "E:Missing bones in current mesh: Could not find any bones data for the current mesh" } },
		{ "Meshes/hero.qwtestmesh", { "walk" }, "\tAnimationSampleCount = 1;\n", false, { "E:Cannot generate texture: AnimationSampleCount must be at least 2 (got 1)" } },
		{ "../outside.qwtestmesh", { "walk" }, "", false, { "E:Failed generating texels" } },
	};
	// The file exists and the codec knows its path, so the error expected for
	// "../outside.qwtestmesh" can't be put down to a missing file or an unknown mesh.
	WriteFile(m_World.Root() + "/outside.qwtestmesh", "mesh");
	m_Codec.m_Skeletons["../outside.qwtestmesh"] = Skeleton(true);
	for (const SCase &c : kCases)
	{
		// Built here because Generator takes an initializer list, which the vector of a case can't
		// be passed as.
		std::string	list = "\tAnimationResources = {\n";
		for (const char *a : c.m_Animations)
			list += std::string("\t\t\"Animations/") + a + ".qwtestanim\",\n";
		list += "\t};\n";
		auto	*generator = LoadGenerator<CAssetGeneratorTexture_BAT>("Textures/bat.qwtx", ObjectText("CAssetGeneratorTexture_BAT", 1,
						 std::string("\tMeshResource = \"") + c.m_Mesh + "\";\n" + (c.m_Animations.empty() ? "" : list) + c.m_Fields));
		ASSERT_NE(generator, nullptr);
		CMessageStream	messages;
		EXPECT_EQ(generator->Generate(messages, nullptr) != nullptr, c.m_Image) << c.m_Mesh;
		EXPECT_EQ(Messages(messages), c.m_Messages) << c.m_Mesh;
	}

	// The information message of an empty animation list.
	CAssetGeneratorTexture_BAT	*generator = Generator("Meshes/hero.qwtestmesh", { "walk" });
	// The size walk alone would need, 4 samples by 6 rows.
	CImageSurface	surface = NewSurface(CImage::Format_Fp32RGBA, CUint3(4, 6, 1));
	CMessageStream	messages;
	// Both calls pass no animations. The first reports the missing skeleton instead, which shows
	// that the mesh is checked before the list.
	EXPECT_FALSE(generator->WriteAnimationTexels(surface, Mem::New<CResourceMesh>(), TMemoryView<const PSkeletonAnimation>(), messages));
	PResourceMesh	hero = Mem::New<CResourceMesh>();
	hero->SetSkeleton(Skeleton(true));
	EXPECT_FALSE(generator->WriteAnimationTexels(surface, hero, TMemoryView<const PSkeletonAnimation>(), messages));
	EXPECT_EQ(Messages(messages), std::vector<std::string>({ "E:Missing bind pose in current mesh, Could not find any skeleton data for the current mesh",
															  "I:Nothing to export: No compatible animations are selected for export" }));
}

TEST_F(BatGenerator, MeshIsKeptUntilEndGeneration)
{
	CBakeLogFile	log;
	CAssetGeneratorTexture_BAT	*generator = Generator("Meshes/hero.qwtestmesh", { "walk" });
	ASSERT_NE(generator, nullptr);
	u32	raised = 0;
	// Counts only calls that carry a mesh, so a notification with a null mesh would not add to
	// `raised`.
	struct SCounter { u32 *m_Count; void On(const PResourceMesh &mesh) { *m_Count += mesh != nullptr ? 1 : 0; } } counter{ &raised };
	ASSERT_TRUE(generator->OnMeshChanged().Add(CAssetGeneratorTexture_BAT::CMeshChangedCallbacks::Make<SCounter, &SCounter::On>(&counter)));

	// Two successful generations: the mesh is imported again after EndGeneration released it.
	CMessageStream	messages;
	m_Codec.m_Imports = 0;
	ASSERT_NE(generator->Generate(messages, nullptr), nullptr);
	// One import for the mesh and one for walk.
	EXPECT_EQ(m_Codec.m_Imports, 2u);
	// A generation that succeeds leaves no mesh behind, hence the two further imports below.
	EXPECT_EQ(generator->LoadedMesh(), nullptr);
	ASSERT_NE(generator->Generate(messages, nullptr), nullptr);
	EXPECT_EQ(m_Codec.m_Imports, 4u);
	EXPECT_EQ(raised, 2u);

	EXPECT_EQ(messages.Count(), 0u);

	// The importer's errors and warnings go to the bake log, nothing else.
	const std::string	text = log.Text();
	EXPECT_NE(text.find("WARNING:     Mesh Importer WARNING: no normals\n"), std::string::npos);
	// "read" is the codec's information message.
	EXPECT_EQ(text.find("read"), std::string::npos);
	log.Clear();
	CAssetGeneratorTexture_BAT	*nomesh = Generator("Meshes/nomesh.qwtestmesh", { "walk" });
	EXPECT_EQ(nomesh->Generate(messages, nullptr), nullptr);
	EXPECT_NE(log.Text().find("ERROR:     Mesh Importer ERROR: no geometry\n"), std::string::npos);
}

TEST_F(BatGenerator, FailedFaceKeepsTheMeshLoaded)
{
	// No animation loads: the face fails, and the kept mesh is not imported again.
	CAssetGeneratorTexture_BAT	*generator = Generator("Meshes/hero.qwtestmesh", { "gone" });
	ASSERT_NE(generator, nullptr);
	CMessageStream	messages;
	m_Codec.m_Imports = 0;
	EXPECT_EQ(generator->Generate(messages, nullptr), nullptr);
	// The mesh alone: the missing animation never reaches the codec, which would have counted it.
	EXPECT_EQ(m_Codec.m_Imports, 1u);
	EXPECT_NE(generator->LoadedMesh(), nullptr);
	EXPECT_EQ(generator->Generate(messages, nullptr), nullptr);
	EXPECT_EQ(m_Codec.m_Imports, 1u);
	// One stream serves both calls, so the error appears once for each.
	EXPECT_EQ(Messages(messages), std::vector<std::string>(2, "E:Unable to load animation Animations/gone.qwtestanim"));
}
