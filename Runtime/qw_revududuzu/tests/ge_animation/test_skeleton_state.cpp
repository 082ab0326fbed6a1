// Skeleton poses: construction, version rules, matrices, SetPose, copies,
// the timeline attachment and the empty state.
#include <gtest/gtest.h>

#include "ge_skeleton_state.h"
#include "skeleton_test_utils.h"
#include "containers_failing_alloc.h"
#include "kr_mem.h"

using namespace Flarewisp;
using namespace GeTest;

namespace
{
	class CIdleTask : public CTimelineTask
	{
	public:
		void	Update(double) override {}
	};

	// A tolerance of 0 asks for equal elements; callers pass a small one where rounding is
	// expected.
	void	ExpectMatrixNear(const CFloat4x4 &a, const CFloat4x4 &b, float tolerance)
	{
		for (u32 r = 0; r < 4; ++r)
			for (u32 c = 0; c < 4; ++c)
				EXPECT_NEAR(a[r][c], b[r][c], tolerance) << r << "," << c;
	}

	// Root at (0, 1, 0) with child "mid" at (0, 2, 0), itself with child "tip" at (1, 0, 0).
	PSkeleton	Chain()
	{
		// Parents come before their children, and each link is given from both sides: the parent
		// index and the list of children have to agree. The quarter turn of "mid" about z puts the
		// x offset of "tip" on the y axis, so a wrong multiplication order shows.
		return MakeSkeleton({ MakeBone("root", kInvalidIndex, { 1 }, CFloat3(0, 1, 0)),
							  MakeBone("mid", 0, { 2 }, CFloat3(0, 2, 0), CQuaternion(0, 0, 0.70710678f, 0.70710678f)),
							  MakeBone("tip", 1, {}, CFloat3(1, 0, 0), CQuaternion(), CFloat3(2.0f)) });
	}
}

TEST(SkeletonState, BuiltFromASkeletonHoldsItsBindPoseAtVersionFive)
{
	CSkeletonState	single(MakeSkeleton({ MakeBone("root", kInvalidIndex, {}) }));
	// A reset to the bind pose adds 5 to the version and a rebuild after a pose change adds 1.
	// Construction counts as a reset, so 0 becomes 5.
	EXPECT_EQ(single.Version(), 5u);
	ASSERT_EQ(single.BoneCount(), 1u);
	ExpectMatrixNear(single.ModelMatrices()[0], CFloat4x4::Identity(), 0.0f);
	ExpectMatrixNear(single.SkinningMatrices()[0], CFloat4x4::Identity(), 0.0f);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(single.ModelMatrices().Data()) % 64, 0u);

	CSkeletonState	chain(Chain());
	ASSERT_EQ(chain.BoneCount(), 3u);
	EXPECT_EQ(chain.Poses()[0].m_Children.Count(), 1u);
	// Children are pointers into the state's own pose array, not indices, so they hold only for
	// the state they were built in.
	EXPECT_EQ(chain.Poses()[0].m_Children[0], &chain.Poses()[1]);
	EXPECT_EQ(chain.Poses()[2].m_Scale.x(), 2.0f);
	// The model matrices are the skeleton's bind matrices; the palette is the identity.
	for (u32 i = 0; i < 3; ++i)
	{
		ExpectMatrixNear(chain.ModelMatrices()[i], chain.Skeleton()->BindMatrices()[i], 0.0f);
		ExpectMatrixNear(chain.SkinningMatrices()[i], CFloat4x4::Identity(), 1e-5f);
	}
	EXPECT_EQ(chain.FindBoneIndex(CString("tip")), 2u);
}

TEST(SkeletonState, MatricesAreRebuiltOnlyAfterAPoseChange)
{
	CSkeletonState	state(Chain());
	const u32	v = state.UpdateMatricesIFN();
	EXPECT_EQ(v, 5u);
	EXPECT_EQ(state.UpdateMatricesIFN(), v);

	// Writing through Poses() leaves the version alone. MarkDirty has to follow, or
	// UpdateMatricesIFN returns early with the old matrices.
	state.Poses()[0].m_Translation = CFloat3(10, 1, 0);
	state.MarkDirty();
	EXPECT_EQ(state.Version() & CSkeletonState::kDirtyBit, CSkeletonState::kDirtyBit);
	// The rebuild clears the dirty bit and counts one step, from 5 to 6.
	EXPECT_EQ(state.UpdateMatricesIFN(), 6u);
	// The root and every descendant moved by (10, 0, 0).
	for (u32 i = 0; i < 3; ++i)
	{
		EXPECT_FLOAT_EQ(state.ModelMatrices()[i][3].x(), state.Skeleton()->BindMatrices()[i][3].x() + 10.0f) << i;
		EXPECT_FLOAT_EQ(state.SkinningMatrices()[i][3].x(), 10.0f) << i;
	}
	// 6 + 5 = 11. The reset leaves the matrices current, with no update call needed, and the
	// MarkReset below adds another 5 without setting the dirty bit.
	EXPECT_EQ(state.ResetToBindPose(), 11u);
	ExpectMatrixNear(state.SkinningMatrices()[2], CFloat4x4::Identity(), 1e-5f);
	state.MarkReset();
	EXPECT_EQ(state.Version(), 16u);
}

TEST(SkeletonState, SetPoseCopiesTranslationAndRotationOfAsManyBonesAsBoth)
{
	CSkeletonState	state(Chain());
	CSkeletonState::SBonePose	poses[5];
	// Each record carries its index in x, so bone 2 must read 2. The scale of 9 differs from the
	// bones' own, which makes a copied scale visible.
	for (u32 i = 0; i < 5; ++i)
	{
		poses[i].m_Translation = CFloat3(float(i), 0, 0);
		poses[i].m_Scale = CFloat3(9.0f);
		poses[i].m_Rotation = CQuaternion(0, 1, 0, 0);
	}
	state.SetPose(TMemoryView<const CSkeletonState::SBonePose>(poses, 5));		// more records than bones
	EXPECT_EQ(state.Poses()[2].m_Translation.x(), 2.0f);
	EXPECT_EQ(state.Poses()[2].m_Rotation.y(), 1.0f);
	EXPECT_EQ(state.Poses()[2].m_Scale.x(), 2.0f);		// the scale stays
	EXPECT_EQ(state.Poses()[0].m_Scale.x(), 1.0f);
	// SetPose marks the state dirty by itself, unlike a write through Poses().
	EXPECT_NE(state.Version() & CSkeletonState::kDirtyBit, 0u);
}

TEST(SkeletonState, EmptyStatesBuildNothing)
{
	CSkeletonState	empty;
	EXPECT_EQ(empty.Version(), 0u);
	empty.MarkDirty();
	EXPECT_EQ(empty.UpdateMatricesIFN(), 1u);
	EXPECT_EQ(empty.ResetToBindPose(), 6u);
	CSkeletonState::SBonePose	pose;
	empty.SetPose(TMemoryView<const CSkeletonState::SBonePose>(&pose, 1));
	EXPECT_EQ(empty.BoneCount(), 0u);
	// A skeleton without bones is not counted as a reset: the version stays 0, not 5.
	CSkeletonState	noBones(MakeSkeleton({}));
	EXPECT_EQ(noBones.Version(), 0u);
	EXPECT_EQ(noBones.BoneCount(), 0u);
	{
		// The guard is active while the state is built. Without its memory the state ends up empty
		// at version 0, not half built.
		CScopedFailingAlloc	fail;
		CSkeletonState	failed(Chain());
		EXPECT_EQ(failed.BoneCount(), 0u);
		EXPECT_EQ(failed.Version(), 0u);
	}
}

TEST(SkeletonState, CopyTakesMatricesAndVersionButTheBindPose)
{
	CSkeletonState	source(Chain());
	source.Poses()[1].m_Translation = CFloat3(5, 5, 5);
	source.MarkDirty();
	source.UpdateMatricesIFN();							// version 6

	CSkeletonState	copy(MakeSkeleton({ MakeBone("other", kInvalidIndex, {}) }));
	ASSERT_TRUE(copy.CopyFrom(source));
	EXPECT_EQ(copy.Skeleton(), source.Skeleton());
	// The source's 6 plus the 5 of a reset.
	EXPECT_EQ(copy.Version(), 11u);
	ASSERT_EQ(copy.BoneCount(), 3u);
	// The matrices are the source's while the poses are the bind pose, so the two disagree until
	// the copy gets new poses and is rebuilt.
	ExpectMatrixNear(copy.ModelMatrices()[1], source.ModelMatrices()[1], 0.0f);
	EXPECT_EQ(copy.Poses()[1].m_Translation.x(), 0.0f);	// the bind pose, not the source's pose
	// The child links point into the copy's own array; links taken over from the source would
	// dangle once it is gone.
	EXPECT_EQ(copy.Poses()[1].m_Children[0], &copy.Poses()[2]);

	CSkeletonState	target(Chain());
	CSkeletonState	oneBone(MakeSkeleton({ MakeBone("b", kInvalidIndex, {}) }));
	{
		CScopedFailingAlloc	fail;
		EXPECT_FALSE(oneBone.CopyFrom(source));			// needs a bigger block
	}
	EXPECT_EQ(oneBone.BoneCount(), 0u);					// an empty state, nothing dangling
	EXPECT_EQ(oneBone.Skeleton(), nullptr);
	oneBone.MarkDirty();
	oneBone.UpdateMatricesIFN();
	CSkeletonState	empty;
	// A failed copy does not keep the old contents: the target had three bones and is empty
	// afterwards.
	EXPECT_FALSE(target.CopyFrom(empty));
	EXPECT_EQ(target.BoneCount(), 0u);
}

TEST(SkeletonState, TimelineAttachmentOwnsOneDomainWithOneTrack)
{
	CSkeletonState	state(Chain());
	TRefPtr<CIdleTask>	task = Mem::New<CIdleTask>();
	EXPECT_EQ(state.PlayTask(task), nullptr);			// no timeline
	state.StopTasks();

	CTimelineTrackDomainList	list;
	state.SetTimeline(&list);
	state.SetTimeline(&list);
	EXPECT_EQ(list.m_Domains.Count(), 1u);
	// Both SetTimeline calls count as a reset, even the repeated one: 5 + 5 + 5 = 15.
	EXPECT_EQ(state.Version(), 15u);
	ASSERT_NE(state.Domain(), nullptr);
	ASSERT_EQ(state.Domain()->m_Tracks.Count(), 1u);
	// This reference keeps the track alive after its domain is removed, so that it can still be
	// inspected below.
	const PTimelineTrack	track = state.Domain()->m_Tracks[0];

	list.Update(1.0);
	EXPECT_EQ(state.PlayTask(task), task);
	EXPECT_EQ(task->m_StartTime, 1.0);
	TRefPtr<CIdleTask>	other = Mem::New<CIdleTask>();
	EXPECT_EQ(state.PlayTask(other), other);			// replaces the first
	EXPECT_EQ(track->Head(), other);
	EXPECT_EQ(other->m_Next, nullptr);
	EXPECT_EQ(state.PlayTask(nullptr), nullptr);
	state.StopTasks();
	EXPECT_EQ(track->Head(), nullptr);

	state.PlayTask(task);
	state.SetTimeline(nullptr);
	EXPECT_EQ(list.m_Domains.Count(), 0u);
	EXPECT_EQ(track->Head(), nullptr);					// the old domain's tracks were cleared

	// A domain whose track could not be added: play and stop do nothing.
	CTimelineTrackDomainList	starved;
	{
		CScopedFailingAlloc	fail(2);					// the domain and the list entry, not the track
		state.SetTimeline(&starved);
	}
	EXPECT_EQ(state.PlayTask(task), nullptr);
	state.StopTasks();
	// The list is declared after the state and so is destroyed first; the state must be detached
	// before that.
	state.SetTimeline(nullptr);
	{
		CScopedFailingAlloc	fail;
		EXPECT_EQ(starved.AddDomain(), nullptr);
	}
	EXPECT_EQ(starved.m_Domains.Count(), 0u);			// no null entry stored
}
