// Shared by the animation tests: the libraries and classes the animation
// objects need, and animation files written as text.
#pragma once

#include "ge_skeleton_animation.h"
#include "ge_animation_track.h"
#include "eu_engine_utils.h"
#include "hbo_context.h"
#include "hbo_file.h"
#include "hbo_module.h"
#include "kr_message_stream.h"
#include "kr_stream.h"

#include <string>

namespace GeTest
{
	using namespace Flarewisp;

	// Base objects, the curve class, both skeletal animation classes and the
	// track and clip classes.
	class CAnimationClassesScope
	{
	public:
		CAnimationClassesScope()
		{
			// The && chain stops at the first step that fails, so nothing after it is started or
			// registered. The base objects come first because the class handlers are registered
			// with them.
			m_Ok = BaseObject::Startup(CQWBaseObject::Config()) && EngineUtils::Startup(CQWEngineUtilsBase::Config()) &&
				   CSkeletonAnimationBone::RegisterHandler() && CSkeletonAnimation::RegisterHandler() &&
				   CAnimationTrack::RegisterHandler() && CAnimationClip::RegisterHandler();
		}
		~CAnimationClassesScope()
		{
			// Reverse order of the constructor: the handlers go while the libraries they were
			// registered with are still up.
			CAnimationClip::UnregisterHandler();
			CAnimationTrack::UnregisterHandler();
			CSkeletonAnimation::UnregisterHandler();
			CSkeletonAnimationBone::UnregisterHandler();
			EngineUtils::Shutdown();
			BaseObject::Shutdown();
		}
		// False when a step of the start-up failed. The constructor reports it no other way, so a
		// test asserts this before it loads anything.
		bool	m_Ok;
	};

	// Times and values are comma-separated lists pasted in as they are, with dimension floats for
	// each time: times "0, 2" with dimension 3 need six values.
	inline std::string	Curve(u32 uid, const char *semantic, u32 dimension, const std::string &times, const std::string &values, u32 interpolator = 1)
	{
		char	head[160];
		// Just the fixed-size head goes through the buffer; the lists are appended as strings, so
		// a long curve isn't cut off.
		snprintf(head, sizeof(head), "CSamplerCurve\t$%08X\n{\n\tBindingSemantic = \"%s\";\n\tValueType = %u;\n\tInterpolator = %u;\n", uid, semantic, dimension, interpolator);
		return std::string(head) + "\tTimes = { " + times + " };\n\tFloatValues = { " + values + " };\n}\n";
	}

	// Channel links are quoted ids, each followed by a comma. The id is printed as eight hex
	// digits, so uid 3 is linked as "$00000003". An empty string gives a bone without channels.
	inline std::string	Bone(u32 uid, const char *target, const std::string &channelLinks)
	{
		char	head[128];
		snprintf(head, sizeof(head), "CSkeletonAnimationBone\t$%08X\n{\n\tTargetBone = \"%s\";\n", uid, target);
		return std::string(head) + "\tChannels = { " + channelLinks + " };\n}\n";
	}

	// The animation is object $00000001.
	inline std::string	Animation(const std::string &streamLinks, float length, u32 frame, u32 ax = 1, u32 ay = 3, u32 az = 4, float speed = 1.0f)
	{
		// The Version line is written here, so this text goes first and the bones and curves it
		// links to are appended after it.
		char	text[512];
		snprintf(text, sizeof(text),
				 "Version = 2.0.0.1;\nCSkeletonAnimation\t$00000001\n{\n\tLengthInSeconds = %g;\n\tPlaybackSpeed = %g;\n\tAnimationName = \"walk\";\n"
				 "\tCoordinateFrame = %u;\n\tCoordinateFrameAxisX = %u;\n\tCoordinateFrameAxisY = %u;\n\tCoordinateFrameAxisZ = %u;\n",
				 length, speed, frame, ax, ay, az);
		return std::string(text) + "\tBoneStreams = { " + streamLinks + " };\n}\n";
	}

	// A track (its channel links given) and a clip holding tracks; the clip is
	// object $00000001.
	inline std::string	Track(u32 uid, const std::string &channelLinks, u32 frame, u32 ax = 1, u32 ay = 3, u32 az = 4)
	{
		char	head[256];
		// The uid also makes the track's name, so uid 2 is called "t2". The length is fixed at 2.
		snprintf(head, sizeof(head), "CAnimationTrack\t$%08X\n{\n\tTrackName = \"t%u\";\n\tCoordinateFrame = %u;\n\tCoordinateFrameAxisX = %u;\n"
				 "\tCoordinateFrameAxisY = %u;\n\tCoordinateFrameAxisZ = %u;\n\tTrackLength = 2;\n", uid, uid, frame, ax, ay, az);
		return std::string(head) + "\tChannels = { " + channelLinks + " };\n}\n";
	}

	inline std::string	Clip(const std::string &trackLinks, float length, float speed = 1.0f)
	{
		char	text[256];
		snprintf(text, sizeof(text), "Version = 2.0.0.1;\nCAnimationClip\t$00000001\n{\n\tLengthInSeconds = %g;\n\tPlaybackSpeed = %g;\n", length, speed);
		return std::string(text) + "\tEntityStreams = { " + trackLinks + " };\n}\n";
	}

	// Loads text into the default context under a path of its own.
	inline PBaseObjectFile	LoadText(const std::string &text, const char *path)
	{
		// Load messages are collected here and dropped; a caller learns of a failure from the
		// returned file.
		CMessageStream		messages;
		CConstMemoryStream	stream(text.data(), u32(text.size()));
		return HBO::DefaultContext()->LoadFile(stream, CString(path), true, &messages);
	}

	inline PSkeletonAnimation	FirstAnimation(const PBaseObjectFile &file)
	{
		if (file == nullptr)
			return nullptr;
		// The static cast relies on the search being by this class's handler.
		return PSkeletonAnimation(static_cast<CSkeletonAnimation*>(file->FindFirstObjectOfClass(CSkeletonAnimation::m_Handler).Get()));
	}

	inline CSamplerCurve	*Channel(const PSkeletonAnimation &animation, u32 stream, u32 channel)
	{
		// Both indices must exist; they are not checked here.
		return HBO::Cast<CSamplerCurve>(animation->m_BoneStreams[stream]->m_Channels[channel].Get());
	}
}
