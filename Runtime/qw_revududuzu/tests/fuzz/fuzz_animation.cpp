// Fuzz entry over skeletal animation and animation clip files: the bytes are
// loaded as an object file through the base-object context (linking converts
// the animation and the clip's tracks into the global frame and fixes
// rotation keys), then the first animation is bound to a skeleton pose and
// sampled by a player and by an animation instance on a timeline, in every
// wrap mode, across a global frame change; the first clip's tracks are
// converted into every frame.
//
// Built as a libFuzzer target with clang. With other compilers a small
// deterministic driver (main below) feeds it random bytes, every truncation
// of valid files and bit-flipped copies of them.
#include "qw_fuzz_boot.h"
#include "animation_test_utils.h"
#include "ge_skeleton_animation_instance.h"
#include "skeleton_test_utils.h"
#include "kr_mem.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace Flarewisp;
using namespace GeTest;

namespace
{
	CAnimationClassesScope	*g_Classes = nullptr;
	PSkeleton				g_Skeleton;
	u64						g_Played = 0;		// animations that reached the players

	bool	Boot()
	{
		static bool	booted = false;
		if (!booted)
		{
			if (!QwFuzz::BootQuietKernel())
				return false;
			g_Classes = new CAnimationClassesScope();
			g_Skeleton = MakeSkeleton({ MakeBone("root", kInvalidIndex, { 1, 2 }), MakeBone("mid", 0, {}, CFloat3(0, 1, 0)), MakeBone("tip", 0, {}) });
			booted = g_Classes->m_Ok && g_Skeleton != nullptr;
		}
		return booted;
	}

	void	Play(const PSkeletonAnimation &animation)
	{
		PSkeletonState	state = Mem::New<CSkeletonState>(g_Skeleton);
		if (state == nullptr)
			return;
		{
			SSkeletonAnimationPlayer	player;
			player.Bind(animation, state.Get());
			for (float t : { -1.0f, 0.0f, 0.37f, 1.0f, 1e30f })
				player.Evaluate(t);
		}
		CTimelineTrackDomainList	timeline;
		state->SetTimeline(&timeline);
		for (u32 mode = 0; mode < 3; ++mode)
		{
			PSkeletonAnimationInstance	instance = Mem::New<CSkeletonAnimationInstance>();
			if (instance == nullptr)
				break;
			instance->Setup(animation, state.Get());
			instance->m_WrapMode = mode;
			state->PlayTask(instance);
			for (double dt : { 0.0, 0.25, 1.5, 100.0 })
			{
				timeline.Update(dt);
				state->UpdateMatricesIFN();
			}
			instance->SetNormalizedTime(0.5f);
			instance->SetCursorAndEvaluate(-3.0f, true);
		}
		state->StopTasks();
		state->SetTimeline(nullptr);
	}
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 0x7FFFFFFF || !Boot())
		return 0;
	CMessageStream		messages;
	CConstMemoryStream	stream(data, u32(size));
	PBaseObjectFile		file = HBO::DefaultContext()->LoadFile(stream, CString("fuzz/input.qwan"), true, &messages);
	if (file == nullptr)
		return 0;
	const PSkeletonAnimation	animation = FirstAnimation(file);
	if (animation != nullptr)
	{
		++g_Played;
		Play(animation);
		CCoordinateFrame::SetGlobalFrame(Left_Handed_Z_Up);
		Play(animation);
		CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
		animation->CountBoundBones(*g_Skeleton);
	}
	if (const CAnimationClip *clip = HBO::Cast<CAnimationClip>(file->FindFirstObjectOfClass(CAnimationClip::m_Handler).Get()))
	{
		++g_Played;
		for (const HBO::TClassLink<CAnimationTrack> &link : clip->m_EntityStreams)
		{
			CAnimationTrack	*track = HBO::Cast<CAnimationTrack>(static_cast<const TRefPtr<CBaseObject>&>(link).Get());
			for (u32 frame = 0; track != nullptr && frame <= 6; ++frame)
				track->_ConvertToFrame(ECoordinateFrame(frame));
		}
	}
	file->Unload();
	return 0;
}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	Boot();
	return 0;
}

#ifndef QW_LIBFUZZER
namespace
{
	std::vector<std::vector<u8>>	ValidFiles()
	{
		const std::string	files[] =
		{
			Animation("\"$00000002\", null, \"$00000003\",", 2.0f, 1) + Bone(2, "root", "\"$00000004\", \"$00000005\", \"$00000006\",") + Bone(3, "mid", "\"$00000004\",") +
				Curve(4, "Translation", 3, "0, 1, 2", "1, 2, 3, 4, 5, 6, 7, 8, 9") +
				Curve(5, "Rotation", 4, "0, 2", "0, 0, 0, 1, 0, 0, 0.7071068, -0.7071068", 2) +
				Curve(6, "Scale", 3, "0, 1", "1, 1, 1, 2, 2, 2", 0),
			Animation("\"$00000002\",", 0.5f, 4, 5, 0, 3, 3.0f) + Bone(2, "tip", "\"$00000003\", \"$00000002\",") +
				Curve(3, "Rotation", 4, "0, 0.25, 0.5", "0, 0, 0, 1, 0, 0, 0, -1, 1, 0, 0, 0"),
			Clip("\"$00000002\", null, \"$00000003\", \"$00000004\",", 2.0f, 0.5f) +
				Track(2, "\"$00000005\", \"$00000006\", \"$00000007\", \"$00000001\",", 4, 1, 5, 3) + Track(3, "\"$00000008\",", 2) + Track(4, "\"$00000005\",", 9) +
				Curve(5, "Rotation", 3, "0, 1, 2", "190, 0, 0, 350, 10, 0, 10, 200, 0") +
				Curve(6, "Scale", 3, "0, 1", "1, 2, 3, -4, 5, 6, 7") +
				Curve(7, "Position", 3, "0", "1, 2, 3") +
				Curve(8, "Position", 4, "0", "1, 2, 3, 4"),
		};
		std::vector<std::vector<u8>>	out;
		for (const std::string &f : files)
			out.push_back(std::vector<u8>(f.begin(), f.end()));
		return out;
	}
}

// Arguments: folders of seed files, mutated like the built-in valid files.
int		main(int argc, char **argv)
{
	if (!Boot())
		return 1;
	std::mt19937		rng(33);
	std::vector<u8>		input;
	u64					runs = 0;
	for (u32 i = 0; i < 2000; ++i)
	{
		input.resize(1 + rng() % 300);
		for (u8 &b : input)
			b = u8(rng());
		LLVMFuzzerTestOneInput(input.data(), input.size());
		++runs;
	}
	std::vector<std::vector<u8>>	valid = ValidFiles();
	QwFuzz::AppendSeedFiles(valid, argc, argv);
	runs += QwFuzz::RunTruncationsAndBitFlips(valid, rng, 1500);
	printf("%llu inputs from %u seeds read without fault, %llu animations played\n", (unsigned long long)runs, unsigned(valid.size()), (unsigned long long)g_Played);
	if (g_Played < valid.size())
		return 1;		// the valid files must load
	g_Skeleton = nullptr;
	delete g_Classes;
	Kernel::Shutdown();
	return 0;
}
#endif
