// Skeletons in memory: bind matrices and their inverses, the walk of bone 0's
// subtree, skinning indices, bone equality, and the global-frame listener.
#include "frame_test_utils.h"
#include "skeleton_test_utils.h"

#include <cmath>

using namespace Flarewisp;
namespace { class CSkeletonTest : public GeTest::CFrameTest {}; }
using GeTest::MakeBone;
using GeTest::MakeSkeleton;

namespace
{
	// Sine and cosine of 45 degrees, half of a quarter turn, so the quaternion (0, 0, kR, kR)
	// turns by 90 degrees about z.
	const float	kR = 0.7071068f;

	void	ExpectRow(const CFloat4 &row, const CFloat4 &want, float tolerance = 1e-6f)
	{
		EXPECT_TRUE(row.Equals(want, tolerance)) << row[0] << " " << row[1] << " " << row[2] << " " << row[3];
	}
}

TEST_F(CSkeletonTest, BoneDefaults)
{
	const CSkeleton::SBone	b = CSkeleton::SBone();
	EXPECT_EQ(b.m_Scale, CFloat3(1, 1, 1));
	EXPECT_TRUE(b.m_Rotation.ToVector() == CFloat4(0, 0, 0, 1));
	EXPECT_EQ(b.m_ParentIndex, kInvalidIndex);
	EXPECT_TRUE(b.m_Children.Empty());
}

TEST_F(CSkeletonTest, BindMatricesOfSimpleBones)
{
	PSkeleton	root = MakeSkeleton({ MakeBone("root", kInvalidIndex, {}, CFloat3(1, 2, 3)) });
	ASSERT_NE(root, nullptr);
	ASSERT_EQ(root->BindMatrices().Count(), 1u);
	const CFloat4x4	&m = root->BindMatrices()[0];
	ExpectRow(m[0], CFloat4(1, 0, 0, 0));
	ExpectRow(m[1], CFloat4(0, 1, 0, 0));
	ExpectRow(m[2], CFloat4(0, 0, 1, 0));
	ExpectRow(m[3], CFloat4(1, 2, 3, 1));
	// Without rotation or scale, the inverse is just the opposite translation.
	ExpectRow(root->InverseBindMatrices()[0][3], CFloat4(-1, -2, -3, 1));

	// Scale (2, 1, 1) after a quarter turn about z: the scale multiplies columns.
	PSkeleton	turned = MakeSkeleton({ MakeBone("root", kInvalidIndex, {}, CFloat3(), CQuaternion(0, 0, kR, kR), CFloat3(2, 1, 1)) });
	ASSERT_NE(turned, nullptr);
	// The turn alone gives the rows (0, 1, 0) and (-1, 0, 0). Doubling the x column changes only
	// the second, to (-2, 0, 0); scaling rows instead would have made the first (0, 2, 0).
	ExpectRow(turned->BindMatrices()[0][0], CFloat4(0, 1, 0, 0));
	ExpectRow(turned->BindMatrices()[0][1], CFloat4(-2, 0, 0, 0));

	// A child composes with its parent: its local matrix times the parent's.
	PSkeleton	chain = MakeSkeleton({
		MakeBone("root", kInvalidIndex, { 1 }, CFloat3(0, 0, 5), CQuaternion(0, 0, kR, kR)),
		MakeBone("arm", 0, {}, CFloat3(1, 0, 0)) });
	ASSERT_NE(chain, nullptr);
	ExpectRow(chain->BindMatrices()[1][3], CFloat4(0, 1, 5, 1));	// (1, 0, 0) turned onto +y, then moved
	const CFloat4x4	&inv = chain->InverseBindMatrices()[1];
	// The inverse bind matrix takes the arm's place in the skeleton's space back to the arm's own
	// origin.
	const CFloat4	p = inv.TransformPosition(CFloat3(0, 1, 5));
	ExpectRow(p, CFloat4(0, 0, 0, 1), 1e-5f);

	// A zero scale has no inverse: the identity stands in.
	PSkeleton	flat = MakeSkeleton({ MakeBone("root", kInvalidIndex, {}, CFloat3(1, 1, 1), CQuaternion(), CFloat3(0, 1, 1)) });
	ASSERT_NE(flat, nullptr);
	for (u32 r = 0; r < 4; ++r)
		ExpectRow(flat->InverseBindMatrices()[0][r], CFloat4x4::Identity()[r]);
}

TEST_F(CSkeletonTest, OnlyBoneZerosSubtreeIsWalked)
{
	// Bone 3 is nobody's child; bone 0 lists bone 1 twice in a row (one visit)
	// and a child index beyond the bones (skipped).
	PSkeleton	s = MakeSkeleton({
		MakeBone("root", kInvalidIndex, { 1, 1, 9, 2 }, CFloat3(1, 0, 0)),
		MakeBone("a", 0, {}, CFloat3(0, 1, 0)),
		MakeBone("b", 0, {}, CFloat3(0, 0, 1)),
		MakeBone("loose", kInvalidIndex, {}, CFloat3(7, 7, 7)) });
	ASSERT_NE(s, nullptr);
	// Each child adds its parent's translation: (0, 1, 0) + (1, 0, 0).
	ExpectRow(s->BindMatrices()[1][3], CFloat4(1, 1, 0, 1));
	ExpectRow(s->BindMatrices()[2][3], CFloat4(1, 0, 1, 1));
	// The walk never reaches the loose bone, so its bind matrix stays the identity and its
	// translation of (7, 7, 7) does not appear.
	for (u32 r = 0; r < 4; ++r)
		ExpectRow(s->BindMatrices()[3][r], CFloat4x4::Identity()[r]);

	// Converting the frame leaves bone 3 as it was.
	CCoordinateFrame::SetGlobalFrame(Right_Handed_Z_Up);
	// This change of frame maps (x, y, z) to (x, -z, y). It also proves the single visit to bone
	// 1: converted twice, (0, 1, 0) would end as (0, -1, 0).
	EXPECT_EQ(s->Bones()[1].m_Translation, CFloat3(0, 0, 1));
	EXPECT_EQ(s->Bones()[2].m_Translation, CFloat3(0, -1, 0));
	EXPECT_EQ(s->Bones()[3].m_Translation, CFloat3(7, 7, 7));
}

TEST_F(CSkeletonTest, SkinningIndicesAndLookups)
{
	PSkeleton	s = MakeSkeleton({
		MakeBone("root", kInvalidIndex, { 1, 2 }, CFloat3(), CQuaternion(), CFloat3(1.0f), 0),
		MakeBone("a", 0, {}, CFloat3(), CQuaternion(), CFloat3(1.0f), 1),
		MakeBone("b", 0, {}, CFloat3(), CQuaternion(), CFloat3(1.0f), 1) });
	ASSERT_NE(s, nullptr);
	EXPECT_EQ(s->SkinningBoneCount(), 2u);
	// The argument is a bone index and the result a place among the skinning bones. Bone 2 is the
	// second of them, so it gets 1. Bone 0 is not a skinning bone and still yields 0; an index
	// past the bones yields kInvalidIndex.
	EXPECT_EQ(s->SkinningBoneIndex(0), 0u);
	EXPECT_EQ(s->SkinningBoneIndex(2), 1u);
	EXPECT_EQ(s->SkinningBoneIndex(3), kInvalidIndex);
	EXPECT_EQ(s->FindBoneIndex(CString("b")), 2u);
	EXPECT_EQ(s->FindBoneIndex(CString("zz")), kInvalidIndex);

	PSkeleton	empty = MakeSkeleton({});
	// A skeleton without bones is valid; its lookups answer with kInvalidIndex.
	ASSERT_NE(empty, nullptr);
	EXPECT_EQ(empty->SkinningBoneCount(), 0u);
	EXPECT_EQ(empty->SkinningBoneIndex(0), kInvalidIndex);
}

TEST_F(CSkeletonTest, BoneEquality)
{
	const CSkeleton::SBone	a = MakeBone("a", 0, {}, CFloat3(1, 2, 3), CQuaternion(0, 0, kR, kR));
	// Translations match within a tolerance, which lets 0.0005 pass and stops 0.002 below. The
	// scale of 5 against 1 shows that scales take no part in equality.
	EXPECT_TRUE(a == MakeBone("a", 0, {}, CFloat3(1.0005f, 2, 3), CQuaternion(0, 0, kR, kR), CFloat3(5.0f)));
	EXPECT_TRUE(a == MakeBone("a", 0, {}, CFloat3(1, 2, 3), CQuaternion(0, 0, -kR, -kR)));	// the same rotation
	EXPECT_FALSE(a == MakeBone("a", 0, {}, CFloat3(1.002f, 2, 3), CQuaternion(0, 0, kR, kR)));
	EXPECT_FALSE(a == MakeBone("b", 0, {}, CFloat3(1, 2, 3), CQuaternion(0, 0, kR, kR)));
	EXPECT_FALSE(a == MakeBone("a", 1, {}, CFloat3(1, 2, 3), CQuaternion(0, 0, kR, kR)));
	EXPECT_FALSE(a == MakeBone("a", 0, {}, CFloat3(1, 2, 3), CQuaternion(0, 0, 0, 1)));
	// Files hold rotations that are not unit length: a bone still equals
	// itself (the angle test alone took acos of a short dot product).
	for (const CQuaternion &q : { CQuaternion(0, 0, 0.5f, 0.5f), CQuaternion(0, 0, 0, 0), CQuaternion(0.1f, 0.2f, 0.3f, 0.4f), CQuaternion(NAN, 0, 0, 1) })
	{
		const CSkeleton::SBone	b = MakeBone("a", 0, {}, CFloat3(1, 2, 3), q);
		// A NaN is unequal to itself and a zero quaternion has no angle, so comparing rotations by
		// value or by angle alone could not give true for the whole list.
		EXPECT_TRUE(b == b) << q.x() << " " << q.w();
		PSkeleton	s = MakeSkeleton({ MakeBone("root", 0, {}, CFloat3(), q) });
		ASSERT_NE(s, nullptr);
		EXPECT_TRUE(*s == *s);
	}
}

TEST_F(CSkeletonTest, GlobalFrameChangesConvertLiveSkeletons)
{
	// Other listeners may already be registered, so the counts are checked against this starting
	// number.
	const u32	listenersBefore = CCoordinateFrame::GlobalFrameListenerCount();
	PSkeleton	s = MakeSkeleton({
		MakeBone("root", kInvalidIndex, { 1 }, CFloat3(1, 2, 3), CQuaternion(0.1f, 0.2f, 0.3f, 0.927362f), CFloat3(1, 2, 3)) ,
		MakeBone("child", 0, {}, CFloat3(0, 4, 0)) });
	ASSERT_NE(s, nullptr);
	{
		PSkeleton	gone = MakeSkeleton({ MakeBone("root", kInvalidIndex, {}) });
		// Each live skeleton registers one listener, and leaving the scope removes the second one
		// again.
		EXPECT_EQ(CCoordinateFrame::GlobalFrameListenerCount(), listenersBefore + 2);
	}
	EXPECT_EQ(CCoordinateFrame::GlobalFrameListenerCount(), listenersBefore + 1);

	CCoordinateFrame::SetGlobalFrame(Left_Handed_Z_Up);
	EXPECT_EQ(s->Frame(), Left_Handed_Z_Up);
	const CSkeleton::SBone	&root = s->Bones()[0];
	// Going from right-handed y-up to left-handed z-up swaps y and z.
	EXPECT_EQ(root.m_Translation, CFloat3(1, 3, 2));
	EXPECT_EQ(root.m_Scale, CFloat3(1, 2, 3));			// scales are not converted
	// The swap is a mirroring, which reverses the sense of a turn: y and z of the axis change
	// places and w changes sign.
	EXPECT_TRUE(root.m_Rotation.ToVector() == CFloat4(0.1f, 0.3f, 0.2f, -0.927362f));
	EXPECT_EQ(s->Bones()[1].m_Translation, CFloat3(0, 0, 4));

	// The matrices follow the bones.
	PSkeleton	fresh = MakeSkeleton({
		MakeBone("root", kInvalidIndex, { 1 }, root.m_Translation, root.m_Rotation, root.m_Scale),
		MakeBone("child", 0, {}, s->Bones()[1].m_Translation) }, Left_Handed_Z_Up);
	// This skeleton is built directly in the new frame from the converted bones. Exact equality
	// with it shows that the change of frame rebuilt both sets of matrices, not only the bones.
	ASSERT_NE(fresh, nullptr);
	for (u32 b = 0; b < 2; ++b)
		for (u32 r = 0; r < 4; ++r)
		{
			EXPECT_TRUE(s->BindMatrices()[b][r] == fresh->BindMatrices()[b][r]);
			EXPECT_TRUE(s->InverseBindMatrices()[b][r] == fresh->InverseBindMatrices()[b][r]);
		}

	// And back.
	CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
	// Swapping y and z twice restores the start without any rounding, so the values can be
	// compared exactly.
	EXPECT_EQ(s->Bones()[0].m_Translation, CFloat3(1, 2, 3));
	EXPECT_TRUE(s->Bones()[0].m_Rotation.ToVector() == CFloat4(0.1f, 0.2f, 0.3f, 0.927362f));
}
