// The placement helpers: the storage helper's matrix from authored angles
// and position in every global frame, and the instance helper's veto.
#include "ps_updaters_transforms_instance.h"
#include "ps_updaters_transforms_storage.h"

#include "ge_coordinate_frame.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
	using namespace Flarewisp;

	// Compares exactly, without tolerance, so it suits matrices that must equal the identity or
	// stay untouched. Computed rotations are checked per component with EXPECT_NEAR instead.
	bool	SameMatrix(const CFloat4x4 &a, const CFloat4x4 &b)
	{
		for (u32 r = 0; r < 4; ++r)
			if (!(a[r] == b[r]))
				return false;
		return true;
	}

	// The global frame is shared by the whole process. The guard saves it when constructed and
	// restores it when destroyed, so a failing ASSERT, which returns early from the test, cannot
	// leave another frame set for later tests. Declare it before the first SetGlobalFrame.
	struct SFrameGuard
	{
		ECoordinateFrame	m_Saved = CCoordinateFrame::GlobalFrame();
		~SFrameGuard() { CCoordinateFrame::SetGlobalFrame(m_Saved); }
	};

	TEST(BasicTransforms, StorageHelperBuildsFromAnglesAndPosition)
	{
		SFrameGuard	guard;
		for (ECoordinateFrame frame : { Right_Handed_Y_Up, Right_Handed_Z_Up })
		{
			CCoordinateFrame::SetGlobalFrame(frame);
			CBasicTransformsStorageHelper	fresh;
			CFloat4x4	built;
			fresh.BuildTransforms(built);
			EXPECT_TRUE(SameMatrix(built, CFloat4x4::Identity())) << "frame " << u32(frame);
		}
		CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
		CBasicTransformsStorageHelper	t;
		t.m_Orientation = CFloat3(0.0f, 90.0f, 0.0f);
		ASSERT_TRUE(t.RebuildOrientation());
		// For 90 degrees the half angle is 45, whose sine and cosine are both sqrt(0.5), about
		// 0.7071. The expected quaternion is therefore (0, 0.7071, 0, 0.7071).
		const float	half = std::sqrt(0.5f);
		EXPECT_NEAR(t.m_Quaternion.x(), 0.0f, 1e-7f);
		EXPECT_NEAR(t.m_Quaternion.y(), half, 1e-6f);
		EXPECT_NEAR(t.m_Quaternion.z(), 0.0f, 1e-7f);
		EXPECT_NEAR(t.m_Quaternion.w(), half, 1e-6f);
		const CFloat4	row0(0.0f, 0.0f, -1.0f, 0.0f);
		for (u32 i = 0; i < 4; ++i)
			EXPECT_NEAR(t.m_Transforms[0][i], row0[i], 1e-6f) << "x turns into -z, component " << i;

		// Tiny angles snap to zero and are stored back; 2e-8 is above the limit.
		t.m_Orientation = CFloat3(5e-9f, -5e-9f, 2e-8f);
		ASSERT_TRUE(t.RebuildOrientation());
		// Compared exactly: 5e-9 and -5e-9 must both end as zero, while 2e-8 must come back
		// unchanged.
		EXPECT_EQ(t.m_Orientation.x(), 0.0f);
		EXPECT_EQ(t.m_Orientation.y(), 0.0f);
		EXPECT_EQ(t.m_Orientation.z(), 2e-8f);

		t.m_Orientation = CFloat3(0.0f);
		t.m_Position = CFloat3(1.0f, 2.0f, 3.0f);
		ASSERT_TRUE(t.RebuildOrientation());
		EXPECT_EQ(t.m_Transforms[3], CFloat4(1.0f, 2.0f, 3.0f, 1.0f));
		// The frame changes after the position was authored. RebuildTransforms must derive the
		// matrix again from the stored Y-up position, so the expected translation is that position
		// converted from Y-up to Z-up.
		CCoordinateFrame::SetGlobalFrame(Right_Handed_Z_Up);
		ASSERT_TRUE(t.RebuildTransforms());
		const CFloat3	p = CCoordinateFrame::TransposeVector(Right_Handed_Y_Up, Right_Handed_Z_Up, CFloat3(1.0f, 2.0f, 3.0f));
		EXPECT_EQ(t.m_Transforms[3], CFloat4(p.x(), p.y(), p.z(), 1.0f));
	}

	// A quaternion (60 degrees about y) is kept as given, with its angles, and
	// turns the matrix; the position stays.
	TEST(BasicTransforms, StorageHelperSetOrientationKeepsTheQuaternion)
	{
		SFrameGuard	guard;
		CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up);
		CBasicTransformsStorageHelper	t;
		t.m_Position = CFloat3(1.0f, 2.0f, 3.0f);
		// Half of 60 degrees is 30: the sine is 0.5 and the cosine sqrt(0.75), about 0.866.
		const CQuaternion	q(0.0f, 0.5f, 0.0f, std::sqrt(0.75f));
		t.SetOrientation(q);
		// Exact equality shows the quaternion is stored as given. The angles are derived from it,
		// hence their tolerance of 1e-3 degrees.
		EXPECT_EQ(t.m_Quaternion.x(), q.x());
		EXPECT_EQ(t.m_Quaternion.y(), q.y());
		EXPECT_EQ(t.m_Quaternion.z(), q.z());
		EXPECT_EQ(t.m_Quaternion.w(), q.w());
		EXPECT_NEAR(t.m_Orientation.x(), 0.0f, 1e-3f);
		EXPECT_NEAR(t.m_Orientation.y(), 60.0f, 1e-3f);
		EXPECT_NEAR(t.m_Orientation.z(), 0.0f, 1e-3f);
		const CFloat4	row0(0.5f, 0.0f, -std::sqrt(0.75f), 0.0f);
		for (u32 i = 0; i < 4; ++i)
			EXPECT_NEAR(t.m_Transforms[0][i], row0[i], 1e-6f) << "component " << i;
		EXPECT_EQ(t.m_Transforms[3], CFloat4(1.0f, 2.0f, 3.0f, 1.0f));
	}

	// A matrix built in a Z-up global frame gives back the authored angles and
	// position (both in RightHand_Y_Up) and rebuilds into itself; a scale in
	// the given matrix is not kept.
	TEST(BasicTransforms, StorageHelperSetTransformsTakesRotationAndPosition)
	{
		SFrameGuard	guard;
		CCoordinateFrame::SetGlobalFrame(Right_Handed_Z_Up);
		CBasicTransformsStorageHelper	authored;
		authored.m_Orientation = CFloat3(30.0f, -45.0f, 60.0f);
		authored.m_Position = CFloat3(1.0f, 2.0f, 3.0f);
		ASSERT_TRUE(authored.RebuildOrientation());
		// Doubles the three rotation rows and leaves the translation row alone, so the position
		// can still be compared directly. The final loop compares with the unscaled matrix, which
		// fails if any scale survives.
		CFloat4x4	scaled = authored.m_Transforms;
		for (u32 r = 0; r < 3; ++r)
			scaled[r] = scaled[r] * 2.0f;

		CBasicTransformsStorageHelper	t;
		t.SetTransforms(scaled);
		for (u32 k = 0; k < 3; ++k)
		{
			EXPECT_NEAR(t.m_Orientation[k], authored.m_Orientation[k], 1e-3f) << k;
			EXPECT_NEAR(t.m_Position[k], authored.m_Position[k], 1e-6f) << k;
		}
		for (u32 r = 0; r < 4; ++r)
			for (u32 k = 0; k < 4; ++k)
				EXPECT_NEAR(t.m_Transforms[r][k], authored.m_Transforms[r][k], 1e-5f) << "row " << r << ", column " << k;
	}

	// Answers each proposed change with m_Accept and counts the proposals. It starts by refusing,
	// so the test can check the refused path first.
	class CVetoedTransforms : public CBasicTransformsInstanceHelper
	{
	public:
		bool	m_Accept = false;
		u32		m_Proposals = 0;

	protected:
		bool	_OnTransformsChanged(const CFloat4x4 &proposed) override
		{
			(void)proposed;
			++m_Proposals;
			return m_Accept;
		}
	};

	TEST(BasicTransforms, InstanceHelperKeepsOnlyAcceptedChanges)
	{
		CBasicTransformsInstanceHelper	base;
		CFloat4x4	shifted = CFloat4x4::Identity();
		shifted[3] = CFloat4(4.0f, 5.0f, 6.0f, 1.0f);
		EXPECT_FALSE(base.SetTransforms(shifted)) << "the base refuses every change";
		EXPECT_TRUE(SameMatrix(base.Transforms(), CFloat4x4::Identity()));

		CVetoedTransforms	t;
		EXPECT_FALSE(t.SetPosition(CFloat3(1.0f, 2.0f, 3.0f)));
		EXPECT_FALSE(t.SetEulerAngles(CFloat3(0.0f, 90.0f, 0.0f)));
		EXPECT_FALSE(t.SetOrientation(CQuaternion(0.0f, 1.0f, 0.0f, 1.0f)));
		EXPECT_TRUE(SameMatrix(t.Transforms(), CFloat4x4::Identity()));
		// Three setters were refused, and each must have asked the hook exactly once.
		EXPECT_EQ(t.m_Proposals, 3u);

		t.m_Accept = true;
		ASSERT_TRUE(t.SetPosition(CFloat3(1.0f, 2.0f, 3.0f)));
		EXPECT_EQ(t.Transforms()[3], CFloat4(1.0f, 2.0f, 3.0f, 1.0f));
		// An unnormalised quaternion is normalised: (0, 1, 0, 1) is 90 degrees about y.
		ASSERT_TRUE(t.SetOrientation(CQuaternion(0.0f, 1.0f, 0.0f, 1.0f)));
		EXPECT_NEAR(t.Transforms()[0].z(), -1.0f, 1e-6f);
		EXPECT_EQ(t.Transforms()[3], CFloat4(1.0f, 2.0f, 3.0f, 1.0f)) << "the translation stays";

		// A general rotation, one at the pole (y = 90), and one with large x and z angles but a
		// small y.
		struct SCase { CFloat3 m_Degrees; };
		for (const SCase &c : { SCase{ CFloat3(30.0f, -45.0f, 60.0f) }, SCase{ CFloat3(0.0f, 90.0f, 0.0f) }, SCase{ CFloat3(-120.0f, 10.0f, 170.0f) } })
		{
			ASSERT_TRUE(t.SetEulerAngles(c.m_Degrees));
			CFloat3	back;
			t.GetEulerAngles(back);
			// Starts as a copy because WriteRotationRows is wanted just for the rotation; the loop
			// then compares the upper three by three part.
			CFloat4x4	again = t.Transforms();
			CBasicTransformsStorageHelper::WriteRotationRows(CBasicTransformsStorageHelper::QuaternionFromDegrees(back), again);
			for (u32 r = 0; r < 3; ++r)
				for (u32 k = 0; k < 3; ++k)
					EXPECT_NEAR(again[r][k], t.Transforms()[r][k], 1e-3f) << "the angles given back rebuild the rotation (the pole loses digits in asin), row " << r;
			// At the pole different x and z angles can describe the same rotation, so the 90
			// degree case is checked through its matrix alone.
			if (std::fabs(c.m_Degrees.y()) < 80.0f)
			{
				for (u32 k = 0; k < 3; ++k)
					EXPECT_NEAR(back[k], c.m_Degrees[k], 1e-3f) << "away from the poles the angles come back";
			}
		}
	}
}
