// Animation instances: loading, cursor wrapping, speed, late starts, seeking
// and playing on a skeleton state's timeline.
#include <gtest/gtest.h>

#include "animation_test_utils.h"
#include "ge_skeleton_animation_instance.h"
#include "skeleton_test_utils.h"
#include "qw_test_env.h"

using namespace Flarewisp;
using namespace GeTest;

namespace
{
	class AnimationInstance : public ::testing::Test
	{
	protected:
		// Being a member, this is built before SetUp and destroyed after TearDown, so the files
		// are unloaded while their classes are still registered. It stands before m_State, which
		// is therefore released first.
		CAnimationClassesScope	m_Classes;
		PSkeletonState			m_State;

		void	SetUp() override
		{
			ASSERT_TRUE(m_Classes.m_Ok);
			// A single bone, so the stream that targets "root" must bind to index 0.
			m_State = Mem::New<CSkeletonState>(MakeSkeleton({ MakeBone("root", kInvalidIndex, {}) }));
			// Translation x follows the time over [0, 2].
			const std::string	text = Animation("\"$00000002\",", 2.0f, 0, 1, 3, 4, 1.0f) + Bone(2, "root", "\"$00000003\",") +
				Curve(3, "Translation", 3, "0, 2", "0, 0, 0, 2, 0, 0");
			// The ids chain the objects: animation 1 links bone 2, which links curve 3.
			ASSERT_NE(LoadText(text, "tests/instance.qwan"), nullptr);
			// Loads without error but holds just a bone, which gives Create a file with no
			// animation to find.
			ASSERT_NE(LoadText(Bone(2, "root", ""), "tests/no_animation.qwan"), nullptr);
		}
		void	TearDown() override
		{
			HBO::DefaultContext()->UnloadAllFiles();
		}

		PSkeletonAnimationInstance	Make(u32 wrapMode = 0)
		{
			// Finds the file by the path SetUp loaded it under. A null result is passed on for the
			// test to assert.
			PSkeletonAnimationInstance	instance = CSkeletonAnimationInstance::Create(nullptr, CString("tests/instance.qwan"), m_State.Get(), false);
			if (instance != nullptr)
				instance->m_WrapMode = wrapMode;
			return instance;
		}
	};
}

TEST_F(AnimationInstance, CreateBindsTheFilesAnimationOrLogsOnce)
{
	PSkeletonAnimationInstance	instance = Make();
	ASSERT_NE(instance, nullptr);
	EXPECT_TRUE(instance->IsValid());
	// A live instance counts as one user of the state.
	EXPECT_EQ(m_State->UserCount(), 1u);
	ASSERT_EQ(instance->m_Interpolators.Count(), 1u);
	EXPECT_EQ(instance->m_Interpolators[0].m_BoneIndex, 0u);

	for (const char *path : { "tests/missing.qwan", "tests/no_animation.qwan" })
	{
		// A new capture for each path, so messages of the first failure can't be counted for the
		// second.
		QwTest::CScopedCapture	log;
		EXPECT_EQ(CSkeletonAnimationInstance::Create(nullptr, CString(path), m_State.Get(), false), nullptr);
		u32	count = 0;
		// Adds one for each warning with exactly this text; a missing file and a file without an
		// animation must give the same message.
		for (const auto &m : log->Messages())
			count += m.m_Level == LogLevel_Warning && m.m_Text == std::string("Could not load animation file \"") + path + "\"";
		EXPECT_EQ(count, 1u) << path;
	}
	EXPECT_EQ(m_State->UserCount(), 1u);		// the failed instances let the state go
	instance = nullptr;
	EXPECT_EQ(m_State->UserCount(), 0u);
}

TEST_F(AnimationInstance, CursorsWrapByMode)
{
	struct SCase { u32 m_Mode; float m_In; float m_Out; };
	// The length is 2. Mode 0 clamps to [0, 2], mode 1 loops and mode 2 leaves the cursor as it
	// is. Looping takes 2.5 to 0.5 and -0.5 to 1.5, but 2.0 stays at the end and doesn't jump to
	// 0.
	const SCase	cases[] =
	{
		{ 0, -1.0f, 0.0f }, { 0, 1.5f, 1.5f }, { 0, 3.0f, 2.0f },
		{ 1, 2.5f, 0.5f }, { 1, -0.5f, 1.5f }, { 1, 2.0f, 2.0f },
		{ 2, 7.0f, 7.0f }, { 2, -3.0f, -3.0f },
	};
	PSkeletonAnimationInstance	instance = Make();
	ASSERT_NE(instance, nullptr);
	for (const SCase &c : cases)
	{
		instance->m_WrapMode = c.m_Mode;
		instance->SetCursor(c.m_In);
		EXPECT_EQ(instance->m_Cursor, c.m_Out) << c.m_Mode << " " << c.m_In;
	}
	// Looping over nothing stays at 0 instead of a NaN cursor.
	instance->m_Animation->m_LengthInSeconds = 0.0f;
	instance->m_WrapMode = 1;
	instance->SetCursor(5.0f);
	EXPECT_EQ(instance->m_Cursor, 0.0f);
	instance->SetCursor(-5.0f);
	EXPECT_EQ(instance->m_Cursor, 0.0f);
	// A looping instance has no end time, even with a length of 0.
	EXPECT_EQ(instance->EndTime(1.0), INFINITY);

	// Unbounded cursors hold the last key.
	instance->m_Animation->m_LengthInSeconds = 2.0f;
	instance->m_WrapMode = 2;
	// The cursor stays at 9, past the last key at time 2, so x reads that key's value, 2. The
	// dirty bit must be clear afterwards.
	instance->SetCursorAndEvaluate(9.0f, true);
	EXPECT_EQ(m_State->Poses()[0].m_Translation.x(), 2.0f);
	EXPECT_EQ(m_State->Version() & CSkeletonState::kDirtyBit, 0u);
}

TEST_F(AnimationInstance, PlaysOnTheStatesTrackWithItsSpeed)
{
	CTimelineTrackDomainList	timeline;
	m_State->SetTimeline(&timeline);
	PSkeletonAnimationInstance	clamp = Make();
	ASSERT_NE(clamp, nullptr);
	ASSERT_EQ(m_State->PlayTask(clamp), clamp);
	// Update takes a step, not a time: the calls bring the timeline to 0.5, 1.5 and 3.0.
	timeline.Update(0.5);
	EXPECT_EQ(clamp->m_Cursor, 0.5f);
	timeline.Update(1.0);
	EXPECT_EQ(clamp->m_Cursor, 1.5f);
	EXPECT_EQ(clamp->EndTime(1.5), 2.0f);
	timeline.Update(1.5);
	EXPECT_EQ(clamp->m_Cursor, 2.0f);
	EXPECT_EQ(m_State->Poses()[0].m_Translation.x(), 2.0f);
	// The end at 2.0 has already passed, so the time asked about comes back.
	EXPECT_EQ(clamp->EndTime(3.0), 3.0f);
	EXPECT_EQ(m_State->Domain()->m_Tracks[0]->Head(), clamp);		// an end time of 3.0 is not past 3.0
	timeline.Update(0.5);

	// Speed 0.5, inserted at 3.5, first updated at 3.75: a late start catches up.
	PSkeletonAnimationInstance	slow = Make();
	slow->m_PlaybackSpeed = 0.5f;
	ASSERT_EQ(m_State->PlayTask(slow), slow);
	EXPECT_EQ(slow->m_StartTime, 3.5);
	// The cursor comes from the time since the start, not from summed steps: (3.75 - 3.5) * 0.5 =
	// 0.125, then (4.75 - 3.5) * 0.5 = 0.625.
	timeline.Update(0.25);
	EXPECT_EQ(slow->m_Cursor, 0.125f);
	timeline.Update(1.0);
	EXPECT_EQ(slow->m_Cursor, 0.625f);

	// The timeline is a local and the state outlives it, so the state must let go of it before the
	// test returns.
	m_State->StopTasks();
	m_State->SetTimeline(nullptr);
}

TEST_F(AnimationInstance, SeekAndNormalizedTimeMoveTheCursor)
{
	PSkeletonAnimationInstance	instance = Make();
	ASSERT_NE(instance, nullptr);
	instance->m_StartTime = 1.0;
	instance->m_PlaybackSpeed = 2.0f;
	instance->Seek(3.0);
	EXPECT_EQ(instance->m_Cursor, 2.0f);			// speed not applied, clamped to the length
	// This seek shows that speed is left out: 1.5 - 1.0 = 0.5, where a speed of 2 would give 1.0.
	instance->Seek(1.5);
	EXPECT_EQ(instance->m_Cursor, 0.5f);

	instance->m_Animation->m_LengthInSeconds = 4.0f;
	instance->m_Cursor = 1.0f;
	// Half of length 4 puts the cursor at 2. It moved by 1, which takes 0.5 at speed 2, so the
	// start goes back from 1.0 to 0.5 and playback carries on from the new cursor.
	instance->SetNormalizedTime(0.5f);
	EXPECT_EQ(instance->m_Cursor, 2.0f);
	EXPECT_EQ(instance->m_StartTime, 0.5);
}
