// Animation tracks and clips: their registration by the library's start-up,
// their field tables, and a track's conversion into another frame (on link,
// and directly): positions, continuous rotations, positive scales, what is
// left alone, and a user target frame.
#include "animation_test_utils.h"
#include "ge_animation_track.h"
#include "ge_revududuzu.h"
#include "hbo_class_definition.h"
#include "hbo_field_definition.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>
#include <vector>

using namespace Flarewisp;
using namespace GeTest;

namespace
{
	// Base objects, the engine utilities (the curve class) and the geometry
	// library, whose start-up registers the track and clip classes.
	class AnimationTrack : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			// The object model has to be up before the geometry library, which otherwise starts
			// without registering the track and clip classes.
			ASSERT_TRUE(BaseObject::Startup(CQWBaseObject::Config()) && EngineUtils::Startup(CQWEngineUtilsBase::Config()) &&
						CQWRevududuzu::Startup(CQWRevududuzuBase::Config()));
			// An empty file that serves as the owner of the objects made by NewChannel and
			// NewTrack.
			m_File = HBO::DefaultContext()->FindOrCreateFile(CString("tests/track.qwan"));
			ASSERT_NE(m_File, nullptr);
		}
		void	TearDown() override
		{
			// Null when SetUp stopped early; TearDown runs even then.
			if (m_File != nullptr)
				m_File->Unload();
			// Released here because the member would otherwise hold its reference until the
			// fixture is destroyed, after the libraries have shut down.
			m_File = nullptr;
			CQWRevududuzu::Shutdown();
			EngineUtils::Shutdown();
			BaseObject::Shutdown();
		}

		// Sets no times, since the conversion is checked on the values alone. The number of values
		// need not be a multiple of the dimension, which lets a test pass a partial key.
		PSamplerCurve	NewChannel(const char *semantic, u32 dimension, const std::vector<float> &values)
		{
			PSamplerCurve	curve = HBO::CContext::NewObject<CSamplerCurve>(m_File.Get());
			curve->m_BindingSemantic = CString(semantic);
			curve->m_Dimension = dimension;
			curve->m_FloatValues.Resize(u32(values.size()));
			for (u32 i = 0; i < values.size(); ++i)
				curve->m_FloatValues[i] = values[i];
			return curve;
		}

		// The default axes 1, 3, 4 are those of Right_Handed_Y_Up. They count for the user frames
		// 4 and 5; for a built-in frame such as 2 the number alone decides. Tests call
		// _ConvertToFrame on the result themselves.
		PAnimationTrack	NewTrack(u32 frame, const std::vector<PSamplerCurve> &channels, u32 ax = 1, u32 ay = 3, u32 az = 4)
		{
			PAnimationTrack	track = HBO::CContext::NewObject<CAnimationTrack>(m_File.Get());
			track->m_CoordinateFrame = frame;
			track->m_CoordinateFrameAxisX = ax;
			track->m_CoordinateFrameAxisY = ay;
			track->m_CoordinateFrameAxisZ = az;
			for (const PSamplerCurve &c : channels)
				track->m_Channels.PushBack(HBO::TClassLink<CSamplerCurve>(c.Get()));
			return track;
		}

		// Returns a copy, so a comparison doesn't hold on to the curve's own array.
		static std::vector<float>	Values(const CSamplerCurve &c) { return std::vector<float>(c.m_FloatValues.Data(), c.m_FloatValues.Data() + c.m_FloatValues.Count()); }

		PBaseObjectFile	m_File;
	};

	const HBO::CFieldDefinition	*OwnField(const HBO::CClassDefinition *def, u32 i) { return def->OwnFields()[i]; }

	// Gives a float by its exact bits, so a limit can be compared without rounding from a decimal.
	// memcpy avoids reading the integer through a float pointer.
	float	Bits(u32 bits) { float f; memcpy(&f, &bits, 4); return f; }
}

TEST_F(AnimationTrack, StartUpRegistersBothClassesWithTheirFields)
{
	ASSERT_NE(CAnimationTrack::m_Handler, nullptr);
	ASSERT_NE(CAnimationClip::m_Handler, nullptr);
	// The order matters too: each name is compared with the field at the same index.
	const char	*trackFields[] = { "TrackName", "Channels", "CoordinateFrame", "CoordinateFrameAxisX", "CoordinateFrameAxisY", "CoordinateFrameAxisZ", "TrackLength" };
	const HBO::CClassDefinition	*track = CAnimationTrack::m_ClassDefinition;
	ASSERT_EQ(track->OwnFields().Count(), 7u);
	for (u32 i = 0; i < 7; ++i)
		EXPECT_STREQ(OwnField(track, i)->Name(), trackFields[i]);
	EXPECT_EQ(OwnField(track, 1)->Type().Word(), 19u | 0x80000000u);
	// A new track must describe frame 0 and carry the matching axes 1, 3, 4.
	const PAnimationTrack	t = HBO::CContext::NewObject<CAnimationTrack>(m_File.Get());
	EXPECT_EQ(t->m_CoordinateFrame, 0u);
	EXPECT_EQ(t->m_CoordinateFrameAxisX, 1u);
	EXPECT_EQ(t->m_CoordinateFrameAxisY, 3u);
	EXPECT_EQ(t->m_CoordinateFrameAxisZ, 4u);
	EXPECT_EQ(t->m_TrackLength, 0.0f);

	const HBO::CClassDefinition	*clip = CAnimationClip::m_ClassDefinition;
	ASSERT_EQ(clip->OwnFields().Count(), 3u);
	EXPECT_STREQ(OwnField(clip, 0)->Name(), "EntityStreams");
	EXPECT_STREQ(OwnField(clip, 1)->Name(), "LengthInSeconds");
	EXPECT_STREQ(OwnField(clip, 2)->Name(), "PlaybackSpeed");
	float	minimum = 0;
	ASSERT_TRUE(OwnField(clip, 1)->GetMin(&minimum));
	EXPECT_EQ(minimum, 0.0f);
	ASSERT_TRUE(OwnField(clip, 2)->GetMin(&minimum));
	EXPECT_EQ(minimum, Bits(0x33D6BF95u));
	const PAnimationClip	c = HBO::CContext::NewObject<CAnimationClip>(m_File.Get());
	EXPECT_EQ(c->m_PlaybackSpeed, 1.0f);
	// The limits hold against assignment.
	const float	below = -1.0f;
	// SetField is given a pointer to the value and applies the field's limits. The checks ask for
	// at least the minimum, not for an exact result.
	c->SetField(CAnimationClip::FindFieldIndex("PlaybackSpeed"), &below);
	c->SetField(CAnimationClip::FindFieldIndex("LengthInSeconds"), &below);
	EXPECT_GE(c->m_PlaybackSpeed, Bits(0x33D6BF95u));
	EXPECT_GE(c->m_LengthInSeconds, 0.0f);
}

TEST_F(AnimationTrack, LinkingConvertsEveryFloat3ChannelIntoTheGlobalFrame)
{
	// Linking converts into the global frame, so the numbers below hold only while that is
	// Right_Handed_Y_Up.
	ASSERT_EQ(CCoordinateFrame::GlobalFrame(), Right_Handed_Y_Up);
	// A user frame with X kept: rotations about X read straight through.
	const std::string	text = "Version = 2.0.0.1;\n"
		"CAnimationTrack\t$00000001\n{\n\tTrackName = \"t\";\n\tChannels = { \"$00000002\", \"$00000003\", \"$00000004\", };\n"
		"\tCoordinateFrame = 4;\n\tCoordinateFrameAxisX = 1;\n\tCoordinateFrameAxisY = 5;\n\tCoordinateFrameAxisZ = 3;\n}\n" +
		Curve(2, "Rotation", 3, "0, 1, 2", "190, 0, 0, 350, 0, 0, 10, 0, 0") +
		Curve(3, "Scale", 3, "0", "1, 2, 3") +
		Curve(4, "Position", 3, "0", "1, 2, 3");
	// Loading links the objects, and the track converts its channels then; the test makes no call
	// of its own for it.
	const PBaseObjectFile	file = LoadText(text, "tests/link_track.qwan");
	ASSERT_NE(file, nullptr);
	const PAnimationTrack	track(static_cast<CAnimationTrack*>(file->FindFirstObjectOfClass(CAnimationTrack::m_Handler).Get()));
	ASSERT_NE(track, nullptr);
	// The same axes as in the text, where 1, 5, 3 stand for Right, Forward, Up.
	const SAxisSystem	from(Axis_Right, Axis_Forward, Axis_Up), to = CCoordinateFrame::AxisSystemOf(Right_Handed_Y_Up);
	const CSamplerCurve	*rotation = track->m_Channels[0].Get(), *scale = track->m_Channels[1].Get(), *position = track->m_Channels[2].Get();
	// The first key is brought into the half turn around 0: 190 - 360 = -170. The next keys follow
	// it by the shorter way: 350 becomes -10, a step of 160, and 10 stays, a step of 20.
	EXPECT_EQ(Values(*rotation)[0], -170.0f);
	EXPECT_EQ(Values(*rotation)[3], -10.0f);
	EXPECT_EQ(Values(*rotation)[6], 10.0f);
	const CFloat3	p = CCoordinateFrame::TransposeVector(from, to, CFloat3(1, 2, 3));
	EXPECT_EQ(Values(*position), std::vector<float>({ p.x(), p.y(), p.z() }));
	// Scales go through the same axis change as positions, but lose their sign, since a mirrored
	// axis must not turn into a negative scale.
	EXPECT_EQ(Values(*scale), std::vector<float>({ fabsf(p.x()), fabsf(p.y()), fabsf(p.z()) }));
	EXPECT_LT(std::min({ p.x(), p.y(), p.z() }), 0.0f);		// the scale had a negative component to fix
	// The track now records the frame its values are in. Without this a second conversion would
	// turn them again.
	EXPECT_EQ(track->m_CoordinateFrame, 0u);
	EXPECT_EQ(track->m_CoordinateFrameAxisX, u32(to.m_Axes[0]));
	EXPECT_EQ(track->m_CoordinateFrameAxisY, u32(to.m_Axes[1]));
	EXPECT_EQ(track->m_CoordinateFrameAxisZ, u32(to.m_Axes[2]));
	// A second conversion into the same frame finds equal axes.
	track->_ConvertToFrame(Right_Handed_Y_Up);
	EXPECT_EQ(Values(*rotation)[0], -170.0f);
	// This file is separate from m_File, which is the one TearDown unloads.
	file->Unload();
}

TEST_F(AnimationTrack, RotationsStayContinuous)
{
	// From (Right, Forward, Up) X reads through; Y and Z are zero.
	const struct { std::vector<float> m_In, m_Out; }	cases[] =
	{
		{ { 190 }, { -170 } },
		{ { 350, 10 }, { -10, 10 } },
		{ { 10, 200 }, { 10, -160 } },
		{ { 0, 170, 340, 510 }, { 0, 170, 340, 510 } },
		{ { 0, -190, -10 }, { 0, 170, -10 } },		// a step of exactly 180 turns back
	};
	// Each key after the first takes the turn nearest to the key before it. From 10, 200 would be
	// a step of 190, so it becomes -160, a step of -170. Steps of 170 are kept, so 340 and 510
	// stay although they exceed 180. In the last case -190 becomes 170; from there -10 and 350 are
	// equally far, and -10 is the result.
	for (const auto &c : cases)
	{
		std::vector<float>	values;
		for (float x : c.m_In)
			values.insert(values.end(), { x, 0, 0 });
		const PSamplerCurve		curve = NewChannel("Rotation", 3, values);
		const PAnimationTrack	track = NewTrack(4, { curve }, 1, 5, 3);
		// Called directly, so the curve is changed in place and can be read right after.
		track->_ConvertToFrame(Right_Handed_Y_Up);
		for (u32 k = 0; k < c.m_Out.size(); ++k)
			EXPECT_EQ(curve->m_FloatValues[3 * k], c.m_Out[k]) << c.m_In[0] << " key " << k;
	}
}

TEST_F(AnimationTrack, WhatTheConversionLeavesAlone)
{
	QwTest::CScopedCapture	log;
	// m_Values is both the input and the reference for "changed". Two floats are less than one key
	// of three, so nothing happens and nothing is logged. The last case carries the target's own
	// axes but frame 2, and is still converted because a built-in frame doesn't read them.
	const struct { const char *m_Name; u32 m_Frame, m_Ax, m_Ay, m_Az; const char *m_Semantic; u32 m_Dimension; std::vector<float> m_Values; bool m_Changed; bool m_Warns; }	cases[] =
	{
		{ "same axes, other frame number", 4, 1, 3, 4, "Position", 3, { 1, 2, 3 }, false, false },
		{ "two floats", 2, 1, 3, 4, "Position", 3, { 1, 2 }, false, false },
		{ "a float4 channel", 2, 1, 3, 4, "Position", 4, { 1, 2, 3, 4 }, false, true },
		{ "an unknown frame", 9, 1, 3, 4, "Position", 3, { 1, 2, 3 }, false, true },
		{ "user axes on one line", 5, 1, 0, 4, "Position", 3, { 1, 2, 3 }, false, true },
		{ "an axis id above 5", 4, 1, 3, 6, "Position", 3, { 1, 2, 3 }, false, true },
		{ "converted", 2, 1, 3, 4, "Position", 3, { 1, 2, 3 }, true, false },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		// Without this the warnings of earlier cases would count for the later ones.
		log->Clear();
		const PSamplerCurve		curve = NewChannel(c.m_Semantic, c.m_Dimension, c.m_Values);
		const PAnimationTrack	track = NewTrack(c.m_Frame, { curve }, c.m_Ax, c.m_Ay, c.m_Az);
		track->_ConvertToFrame(Right_Handed_Y_Up);
		EXPECT_EQ(Values(*curve) != c.m_Values, c.m_Changed);
		u32	warnings = 0;
		for (const QwTest::CCaptureListener::SMessage &m : log->Messages())
			warnings += m.m_Level == LogLevel_Warning ? 1 : 0;
		// Checks whether there was a warning, not how many.
		EXPECT_EQ(warnings != 0, c.m_Warns);
	}
	// The floats after the last whole key keep their values.
	const PSamplerCurve		curve = NewChannel("Position", 3, { 1, 2, 3, 4, 5, 6, 7 });
	// Seven floats are two whole keys and one left over: indices 0 to 5 may change, index 6 must
	// not. The track is a temporary; the test's own reference keeps the curve for the checks.
	NewTrack(2, { curve })->_ConvertToFrame(Right_Handed_Y_Up);
	EXPECT_EQ(curve->m_FloatValues.Count(), 7u);
	EXPECT_EQ(curve->m_FloatValues[6], 7.0f);
	EXPECT_NE(Values(*curve), std::vector<float>({ 1, 2, 3, 4, 5, 6, 7 }));
}

TEST_F(AnimationTrack, AUserTargetFrameIsRecordedAsFrameFourWithItsAxes)
{
	// User frames are global state, so the old definition is put back at the end. The checks in
	// between are EXPECTs, which don't leave the test, so the restore is reached even when one
	// fails.
	const SAxisSystem	saved = CCoordinateFrame::AxisSystemOf(ECoordinateFrame(5));
	CCoordinateFrame::SetUserFrame(ECoordinateFrame(5), Axis_Left, Axis_Down, Axis_Forward);
	const SAxisSystem	user = CCoordinateFrame::AxisSystemOf(ECoordinateFrame(5));
	const PSamplerCurve		curve = NewChannel("Position", 3, { 1, 2, 3 });
	const PAnimationTrack	track = NewTrack(0, { curve });
	track->_ConvertToFrame(ECoordinateFrame(5));
	// Target frame 5 is stored as frame 4 plus its axes, so the track itself says how its values
	// are laid out.
	EXPECT_EQ(track->m_CoordinateFrame, 4u);
	EXPECT_EQ(track->m_CoordinateFrameAxisX, u32(user.m_Axes[0]));
	EXPECT_EQ(track->m_CoordinateFrameAxisY, u32(user.m_Axes[1]));
	EXPECT_EQ(track->m_CoordinateFrameAxisZ, u32(user.m_Axes[2]));
	const CFloat3	p = CCoordinateFrame::TransposeVector(CCoordinateFrame::AxisSystemOf(Right_Handed_Y_Up), user, CFloat3(1, 2, 3));
	EXPECT_EQ(Values(*curve), std::vector<float>({ p.x(), p.y(), p.z() }));
	// Frame 4's own definition was never touched.
	EXPECT_EQ(CCoordinateFrame::AxisSystemOf(ECoordinateFrame(5)), user);
	CCoordinateFrame::SetUserFrame(ECoordinateFrame(5), saved.m_Axes);
}

// Uses no fixture because it has to control what is started, and in which order.
TEST(AnimationTrackBoot, ClassesGoAtShutdownAndNeedTheObjectModel)
{
	ASSERT_TRUE(CQWRevududuzu::Startup(CQWRevududuzuBase::Config()));
	EXPECT_EQ(CAnimationTrack::m_Handler, nullptr);		// no object model: the library starts without them
	CQWRevududuzu::Shutdown();
	// The second round has the object model but not the engine utilities, and the classes are
	// registered all the same.
	ASSERT_TRUE(BaseObject::Startup(CQWBaseObject::Config()));
	ASSERT_TRUE(CQWRevududuzu::Startup(CQWRevududuzuBase::Config()));
	EXPECT_NE(CAnimationClip::m_Handler, nullptr);
	CQWRevududuzu::Shutdown();
	// The object model is still up here, so it is the library's own shutdown that clears the
	// handlers.
	EXPECT_EQ(CAnimationTrack::m_Handler, nullptr);
	EXPECT_EQ(CAnimationClip::m_Handler, nullptr);
	BaseObject::Shutdown();
}
