// Skeletal animation: class defaults, frame conversion on load and on frame
// changes, rotation keys, binding and sampling into skeleton poses.
#include <gtest/gtest.h>

#include "animation_test_utils.h"
#include "frame_test_utils.h"
#include "skeleton_test_utils.h"
#include "qw_test_env.h"

#include <math.h>

using namespace Flarewisp;
using namespace GeTest;

namespace
{
	class SkeletalAnimations : public CFrameTest
	{
	protected:
		CAnimationClassesScope	m_Classes;
		void	SetUp() override { CFrameTest::SetUp(); ASSERT_TRUE(m_Classes.m_Ok); }
		void	TearDown() override
		{
			// Loaded animations follow the global frame, so the files go before the base
			// tear-down. The class scope is a member and outlives this call, so the classes are
			// still there while the files unload.
			HBO::DefaultContext()->UnloadAllFiles();
			CFrameTest::TearDown();
		}
	};

	// The number given to Bone and Curve is the one the links repeat in hexadecimal: the animation
	// links to bone 2, and the bone to curves 3 and 4. The second rotation key has unit length,
	// 0.36 + 0.64 = 1.
	const std::string	kTranslationFile = Animation("\"$00000002\",", 2.0f, 0) + Bone(2, "root", "\"$00000003\", \"$00000004\",") +
		Curve(3, "Translation", 3, "0, 1", "1, 2, 3, 4, 5, 6") +
		Curve(4, "Rotation", 4, "0, 1", "0, 0, 0, 1, 0.6, 0, 0, 0.8");

	// Lays the keys end to end: component c of key k is at k * dimension + c. The tests compare
	// the result exactly, without a tolerance.
	std::vector<float>	Values(const CSamplerCurve *curve)
	{
		return std::vector<float>(curve->m_FloatValues.begin(), curve->m_FloatValues.end());
	}
}

TEST_F(SkeletalAnimations, NewAnimationsHoldTheDefaults)
{
	PBaseObjectFile		file = HBO::DefaultContext()->FindOrCreateFile(CString("tests/new.qwan"));
	PSkeletonAnimation	animation = HBO::CContext::NewObject<CSkeletonAnimation>(file.Get());
	ASSERT_NE(animation, nullptr);
	EXPECT_EQ(animation->m_LengthInSeconds, 0.0f);
	EXPECT_EQ(animation->m_PlaybackSpeed, 1.0f);
	EXPECT_EQ(animation->m_CoordinateFrame, 0u);
	EXPECT_EQ(animation->m_CoordinateFrameAxisX, 1u);
	EXPECT_EQ(animation->m_CoordinateFrameAxisY, 3u);
	EXPECT_EQ(animation->m_CoordinateFrameAxisZ, 4u);
	// The setter refuses a speed this close to zero and reports it by returning false.
	const float	tooSlow = 1e-8f;
	EXPECT_FALSE(animation->SetField(CSkeletonAnimation::FindFieldIndex("PlaybackSpeed"), &tooSlow));
	EXPECT_EQ(CSkeletonAnimation::FindFieldIndex("CoordinateFrameAxisZ"), 7u);
}

TEST_F(SkeletalAnimations, LoadingConvertsTranslationsAndRotationsIntoTheGlobalFrame)
{
	PSkeletonAnimation	same = FirstAnimation(LoadText(kTranslationFile, "tests/same.qwan"));
	ASSERT_NE(same, nullptr);
	EXPECT_EQ(Values(Channel(same, 0, 0)), (std::vector<float>{ 1, 2, 3, 4, 5, 6 }));

	// Frame 0 is right, up, backward and frame 1 is right, forward, up. In the key (1, 2, 3) the
	// up value 2 moves to z, and 3 backward becomes -3 forward in y, which gives (1, -3, 2).
	CCoordinateFrame::SetGlobalFrame(Right_Handed_Z_Up);
	// The loaded animation follows the change.
	EXPECT_EQ(Values(Channel(same, 0, 0)), (std::vector<float>{ 1, -3, 2, 4, -6, 5 }));
	// The frame number and the axes have to change together with the keys. If the old ones stayed,
	// the next frame change would convert from the wrong frame.
	EXPECT_EQ(same->m_CoordinateFrame, 1u);
	EXPECT_EQ(same->m_CoordinateFrameAxisX, 1u);
	EXPECT_EQ(same->m_CoordinateFrameAxisY, 5u);
	EXPECT_EQ(same->m_CoordinateFrameAxisZ, 3u);

	PSkeletonAnimation	loaded = FirstAnimation(LoadText(kTranslationFile, "tests/zup.qwan"));
	ASSERT_NE(loaded, nullptr);
	EXPECT_EQ(Values(Channel(loaded, 0, 0)), (std::vector<float>{ 1, -3, 2, 4, -6, 5 }));
	// The expected key comes from the library's own function, so it can be compared exactly. This
	// checks that loading applies the function, not the function's arithmetic.
	const CQuaternion	q = CCoordinateFrame::TransposeQuaternion(Right_Handed_Y_Up, Right_Handed_Z_Up, CQuaternion(0.6f, 0, 0, 0.8f));
	const std::vector<float>	rotation = Values(Channel(loaded, 0, 1));
	EXPECT_EQ(rotation, (std::vector<float>{ 0, 0, 0, 1, q.x(), q.y(), q.z(), q.w() }));
	EXPECT_EQ(loaded->m_CoordinateFrame, 1u);
	EXPECT_EQ(loaded->m_CoordinateFrameAxisY, 5u);
}

TEST_F(SkeletalAnimations, UserFramesAreReadFromTheFilesAxes)
{
	const std::string	channels = Bone(2, "root", "\"$00000003\",") + Curve(3, "Translation", 3, "0, 1", "1, 2, 3, 4, 5, 6");
	// The axes of the global frame: nothing changes, the fields stay.
	PSkeletonAnimation	same = FirstAnimation(LoadText(Animation("\"$00000002\",", 1, 4, 1, 3, 4) + channels, "tests/user_same.qwan"));
	ASSERT_NE(same, nullptr);
	EXPECT_EQ(same->m_CoordinateFrame, 4u);
	EXPECT_EQ(Values(Channel(same, 0, 0)), (std::vector<float>{ 1, 2, 3, 4, 5, 6 }));

	// A frame above 5 reads as a user frame; RFU axes convert to frame 0 without
	// touching the process's user frames.
	PSkeletonAnimation	zup = FirstAnimation(LoadText(Animation("\"$00000002\",", 1, 9, 1, 5, 3) + channels, "tests/user_zup.qwan"));
	ASSERT_NE(zup, nullptr);
	// Axes 1, 5, 3 are right, forward, up, so this is the reverse of the conversion in the
	// previous test: 2 forward and 3 up become y = 3 and z = -2.
	EXPECT_EQ(Values(Channel(zup, 0, 0)), (std::vector<float>{ 1, 3, -2, 4, 6, -5 }));
	EXPECT_EQ(zup->m_CoordinateFrame, 0u);
	EXPECT_EQ(CCoordinateFrame::AxisSystemOf(User_Frame_0), SAxisSystem());

	// Axes that name no frame: unconverted, with a warning.
	const struct { u32 x, y, z; } bad[] = { { 1, 1, 4 }, { 1, 3, 9 } };
	// The first set uses axis 1 for both x and y, and the second gives z the value 9. In both
	// cases the frame number and the keys stay as written.
	for (const auto &axes : bad)
	{
		// Opened before the load, during which the warning is logged, and anew for each case, so
		// that the first warning cannot satisfy the second case.
		QwTest::CScopedCapture	log;
		PSkeletonAnimation	broken = FirstAnimation(LoadText(Animation("\"$00000002\",", 1, 4, axes.x, axes.y, axes.z) + channels, "tests/user_bad.qwan"));
		ASSERT_NE(broken, nullptr);
		EXPECT_EQ(Values(Channel(broken, 0, 0)), (std::vector<float>{ 1, 2, 3, 4, 5, 6 }));
		EXPECT_EQ(broken->m_CoordinateFrame, 4u);
		bool	warned = false;
		for (const auto &m : log->Messages())
			warned |= m.m_Level == LogLevel_Warning && m.m_Text.find("name no coordinate frame") != std::string::npos;
		EXPECT_TRUE(warned) << axes.x << axes.y << axes.z;
	}
}

TEST_F(SkeletalAnimations, RotationKeysBecomeSignContinuous)
{
	// q and -q are the same rotation, but interpolating from one to the other does not hold it. A
	// key is negated when its dot product with the key before it is negative. In curve 4 the
	// second key flips (dot -1); the third is compared with the flipped key (dot 1) and stays.
	const std::string	text = Animation("\"$00000002\",", 1, 0) + Bone(2, "root", "\"$00000003\", \"$00000004\", \"$00000005\",") +
		Curve(3, "Rotation", 4, "0, 1", "0, 0, 0, 1, 0, 0, 0, -1") +
		Curve(4, "Rotation", 4, "0, 1, 2", "0.6, 0, 0, 0.8, -0.6, 0, 0, -0.8, 0.6, 0, 0, 0.8") +
		Curve(5, "Rotation", 4, "0, 1", "1, 0, 0, 0, 0, 1, 0, 0");
	PSkeletonAnimation	animation = FirstAnimation(LoadText(text, "tests/keys.qwan"));
	ASSERT_NE(animation, nullptr);
	EXPECT_EQ(Values(Channel(animation, 0, 0)), (std::vector<float>{ 0, 0, 0, 1, 0, 0, 0, 1 }));
	EXPECT_EQ(Values(Channel(animation, 0, 1)), (std::vector<float>{ 0.6f, 0, 0, 0.8f, 0.6f, 0, 0, 0.8f, 0.6f, 0, 0, 0.8f }));
	EXPECT_EQ(Values(Channel(animation, 0, 2)), (std::vector<float>{ 1, 0, 0, 0, 0, 1, 0, 0 }));		// a dot of 0 keeps the key

	// Assigning the channels runs the fix-up again.
	CSamplerCurve	*curve = Channel(animation, 0, 0);
	// Index 7 is w of the second key, 1 * 4 + 3. A direct write runs no fix-up, so the key is now
	// (0, 0, 0, -1) until the channels are assigned.
	curve->m_FloatValues[7] = -1.0f;
	CSkeletonAnimationBone	*bone = animation->m_BoneStreams[0].Get();
	HBO::TFieldArray<HBO::TClassLink<CSamplerCurve>>	channels;
	channels.PushBack(HBO::TClassLink<CSamplerCurve>(curve));
	ASSERT_TRUE(bone->SetField(CSkeletonAnimationBone::FindFieldIndex("Channels"), &channels));
	EXPECT_EQ(curve->m_FloatValues[7], 1.0f);
}

TEST_F(SkeletalAnimations, BindingAndSamplingWriteTheBonePoses)
{
	PSkeletonState	state = Mem::New<CSkeletonState>(MakeSkeleton({ MakeBone("root", kInvalidIndex, { 1 }, CFloat3(9, 9, 9)), MakeBone("mid", 0, {}, CFloat3(0, 1, 0)) }));
	const std::string	text = Animation("\"$00000002\", \"$00000003\", null, \"$00000004\",", 2, 0) +
		Bone(2, "root", "\"$00000010\", \"$00000011\", \"$00000012\", \"$00000013\",") +
		Bone(3, "ghost", "\"$00000010\",") +
		Bone(4, "mid", "\"$00000014\", \"$00000015\",") +
		Curve(0x10, "Rotation", 4, "0, 1", "1, 0, 0, 0, 1, 0, 0, 0") +
		Curve(0x11, "Rotation", 4, "0, 1", "0, 0, 0, 1, 0, 0, 0.7071068, 0.7071068") +		// the later one wins
		Curve(0x12, "Translation", 3, "0, 1", "0, 0, 0, 2, 4, 6") +
		Curve(0x13, "Position", 3, "0, 1", "5, 5, 5, 5, 5, 5") +								// not a channel
		Curve(0x14, "Translation", 3, "0", "7, 7, 7") +											// one key: held
		Curve(0x15, "Scale", 4, "0, 1", "2, 2, 2, 2, 2, 2, 2, 2");								// wrong dimension: (1, 1, 1)
	PSkeletonAnimation	animation = FirstAnimation(LoadText(text, "tests/bind.qwan"));
	ASSERT_NE(animation, nullptr);
	EXPECT_EQ(animation->CountBoundBones(*state->Skeleton()), 2u);

	TArray<CSkeletonBoneInterpolator>	interpolators;
	// False means that not every stream found a bone. The array is filled all the same, with one
	// entry per stream, so the null link and "ghost" keep their places and hold kInvalidIndex.
	EXPECT_FALSE(animation->BindInterpolators(interpolators, *state));
	ASSERT_EQ(interpolators.Count(), 4u);
	EXPECT_EQ(interpolators[0].m_BoneIndex, 0u);
	EXPECT_EQ(interpolators[1].m_BoneIndex, kInvalidIndex);
	EXPECT_EQ(interpolators[2].m_BoneIndex, kInvalidIndex);
	EXPECT_EQ(interpolators[3].m_BoneIndex, 1u);

	{
		SSkeletonAnimationPlayer	player;
		EXPECT_FALSE(player.Bind(nullptr, state.Get()));
		// The player accepts a partial binding: two of the four streams are enough here, although
		// BindInterpolators returned false.
		ASSERT_TRUE(player.Bind(animation, state.Get()));
		EXPECT_EQ(state->UserCount(), 1u);
		const u32	version = state->Version();
		player.Evaluate(0.5f);
		EXPECT_EQ(state->Version(), version + 1);
		const CSkeletonState::SBonePose	&root = state->Poses()[0];
		// Halfway from the identity to 90 degrees about z is 45 degrees: sin(22.5) = 0.38268 and
		// cos(22.5) = 0.92388. Had the first rotation channel won, x would be 1 and z 0.
		EXPECT_NEAR(root.m_Rotation.z(), 0.38268f, 1e-5f);
		EXPECT_NEAR(root.m_Rotation.w(), 0.92388f, 1e-5f);
		EXPECT_EQ(root.m_Translation.y(), 2.0f);
		EXPECT_EQ(root.m_Scale.x(), 1.0f);								// no scale channel: the bind scale
		EXPECT_EQ(state->Poses()[1].m_Translation.x(), 7.0f);
		EXPECT_EQ(state->Poses()[1].m_Scale.y(), 1.0f);
		EXPECT_FLOAT_EQ(state->ModelMatrices()[0][3].z(), 3.0f);
		player.Evaluate(7.0f);												// clamped to the last key
		EXPECT_EQ(root.m_Translation.z(), 6.0f);
		player.Clear();
		EXPECT_EQ(state->UserCount(), 0u);
		EXPECT_TRUE(player.Bind(animation, state.Get()));
	}
	// The player was bound again after Clear, so here it is its destructor that gives up its use
	// of the state.
	EXPECT_EQ(state->UserCount(), 0u);
}

// A channel of one key holds that key at every time, before, at and after its
// own time; a scale channel that cannot be sampled leaves the bone its size.
TEST_F(SkeletalAnimations, OneKeyChannelsHoldTheirKey)
{
	const float	inf = INFINITY;
	struct SCase
	{
		const char	*m_Semantic;
		u32			m_Dimension;
		const char	*m_Times;
		const char	*m_Values;
		u32			m_Interpolator;
		CFloat4		m_MinLimits;
		CFloat4		m_MaxLimits;
		CFloat4		m_Expected;		// x, y, z (and w for rotations)
	};
	// The rotation key has length 2, so it comes out as (0, 0, 0.6, 0.8). In the limited scale, x
	// drops from 2 to its maximum 1.5 and y rises from 3 to its minimum 3.5; z has minimum 6 above
	// maximum 5, and 4 becomes 5.
	const SCase	cases[] =
	{
		{ "Translation", 3, "0.5", "7, -8, 9", 1, CFloat4(-inf), CFloat4(inf), CFloat4(7, -8, 9, 0) },
		{ "Rotation", 4, "0.5", "0, 0, 1.2, 1.6", 2, CFloat4(-inf), CFloat4(inf), CFloat4(0, 0, 0.6f, 0.8f) },		// normalised
		{ "Scale", 3, "0.5", "2, 3, 4", 0, CFloat4(-inf), CFloat4(inf), CFloat4(2, 3, 4, 0) },
		{ "Scale", 3, "0.5", "2, 3, 4", 1, CFloat4(-inf, 3.5f, 6, -inf), CFloat4(1.5f, inf, 5, inf), CFloat4(1.5f, 3.5f, 5, 0) },	// limits, z swapped
		{ "Scale", 3, "", "", 1, CFloat4(-inf), CFloat4(inf), CFloat4(1, 1, 1, 0) },
	};
	for (u32 i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
	{
		const SCase	&c = cases[i];
		SCOPED_TRACE(std::string(c.m_Semantic) + " case " + std::to_string(i));
		// The bind scale is 5, so the case without keys shows that an empty scale channel gives 1
		// and does not fall back to the bind scale.
		PSkeletonState	state = Mem::New<CSkeletonState>(MakeSkeleton({ MakeBone("root", kInvalidIndex, {}, CFloat3(9, 9, 9), CQuaternion(), CFloat3(5)) }));
		const std::string	text = Animation("\"$00000002\",", 2, 0) + Bone(2, "root", "\"$00000003\",") +
			Curve(3, c.m_Semantic, c.m_Dimension, c.m_Times, c.m_Values, c.m_Interpolator);
		PSkeletonAnimation	animation = FirstAnimation(LoadText(text, ("tests/one_key_" + std::to_string(i) + ".qwan").c_str()));
		ASSERT_NE(animation, nullptr);
		CSamplerCurve	*curve = Channel(animation, 0, 0);
		// The limits are not part of the file's text; they are set on the loaded curve before the
		// player binds and samples it.
		curve->m_MinLimits = c.m_MinLimits;
		curve->m_MaxLimits = c.m_MaxLimits;

		SSkeletonAnimationPlayer	player;
		ASSERT_TRUE(player.Bind(animation, state.Get()));
		for (const float t : { -3.0f, 0.5f, 40.0f })
		{
			player.Evaluate(t);
			const CSkeletonState::SBonePose	&pose = state->Poses()[0];
			const bool	rotation = c.m_Dimension == 4;
			// The first letter of the semantic picks the pose member, and whatever is neither T
			// nor S is read as a rotation. A new case with another semantic needs its own branch.
			const CFloat3	v = c.m_Semantic[0] == 'T' ? pose.m_Translation : c.m_Semantic[0] == 'S' ? pose.m_Scale : CFloat3(pose.m_Rotation.x(), pose.m_Rotation.y(), pose.m_Rotation.z());
			for (u32 k = 0; k < 3; ++k)
				EXPECT_FLOAT_EQ(v[k], c.m_Expected[k]) << "t " << t << ", component " << k;
			if (rotation)
			{
				EXPECT_FLOAT_EQ(pose.m_Rotation.w(), c.m_Expected.w());
			}
		}
	}
}
