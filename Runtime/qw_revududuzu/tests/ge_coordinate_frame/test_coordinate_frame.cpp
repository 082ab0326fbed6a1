// Coordinate frames: the tables, the built-in transition table against the
// general rule, single-value conversions (signs, round trips, quaternions,
// Euler angles, matrices), user frames, names, the axis-system forms and the
// invalid frame id.
#include "frame_test_utils.h"

#include <cmath>
#include <string>

using namespace Flarewisp;
using GeTest::CFrameTest;

namespace
{
	// The test loops pair each entry with each other and with itself, so an algorithm is tried on
	// equal ids and in both directions of a pair. The last two ids have whatever axes the running
	// test gave them last.
	const ECoordinateFrame	kAllFrames[] = { Right_Handed_Y_Up, Right_Handed_Z_Up, Left_Handed_Y_Up, Left_Handed_Z_Up, User_Frame_0, User_Frame_1 };

	// Copies the three entries into a value that EXPECT_EQ can compare and print. Each entry is
	// the one-based component that holds Right, Up and Backward in turn, negative when the
	// opposite direction is stored: RFU gives (1, 3, -2) because Forward sits in y.
	CInt3	Mapping(ECoordinateFrame f) { const s32 *m = CCoordinateFrame::AxisMapping(f); return CInt3(m[0], m[1], m[2]); }

	// The general rule written out independently: S[|to_j| - 1] = from_j * sign(to_j).
	CInt3	ReferenceSwizzle(const CInt3 &from, const CInt3 &to, bool ignoreSigns)
	{
		CInt3	s;
		for (u32 j = 0; j < 3; ++j)
		{
			// Entries count from 1 so that the sign can also mark the first component, which an
			// index of 0 could not do. From (1, 2, 3) to (1, 3, -2), j = 1 puts 2 into s[2] and j
			// = 2 puts -3 into s[1], giving (1, -3, 2).
			const int	k = std::abs(to[j]) - 1;
			// A valid mapping has the magnitudes 1, 2 and 3 once each, so the three passes fill
			// the three slots of s. Ignoring signs drops those of both frames.
			s[k] = ignoreSigns ? std::abs(from[j]) : from[j] * (to[j] < 0 ? -1 : 1);
		}
		return s;
	}

	CFloat3	RowTimes(const CFloat3 &v, const CFloat4x4 &m) { return m.TransformDirection(v).xyz(); }
}

TEST_F(CFrameTest, BuiltinTables)
{
	struct SCase { ECoordinateFrame m_Frame; EAxis m_Axes[3]; CInt3 m_Mapping; CFloat3 m_Up; bool m_Right; const char *m_Long; const char *m_Short; };
	// The mapping column follows from the axes column. The two user frames are expected as RUB
	// before any redefinition, and their long name equals the short one because it is made of the
	// axis letters alone.
	const SCase	cases[] = {
		{ Right_Handed_Y_Up, { Axis_Right, Axis_Up, Axis_Backward }, CInt3(1, 2, 3), CFloat3(0, 1, 0), true, "Right handed Y-up (RUB)", "RUB" },
		{ Right_Handed_Z_Up, { Axis_Right, Axis_Forward, Axis_Up }, CInt3(1, 3, -2), CFloat3(0, 0, 1), true, "Right handed Z-up (RFU)", "RFU" },
		{ Left_Handed_Y_Up, { Axis_Right, Axis_Up, Axis_Forward }, CInt3(1, 2, -3), CFloat3(0, 1, 0), false, "Left handed Y-up (RUF)", "RUF" },
		{ Left_Handed_Z_Up, { Axis_Right, Axis_Backward, Axis_Up }, CInt3(1, 3, 2), CFloat3(0, 0, 1), false, "Left handed Z-up (RBU)", "RBU" },
		{ User_Frame_0, { Axis_Right, Axis_Up, Axis_Backward }, CInt3(1, 2, 3), CFloat3(0, 1, 0), true, "RUB", "RUB" },
		{ User_Frame_1, { Axis_Right, Axis_Up, Axis_Backward }, CInt3(1, 2, 3), CFloat3(0, 1, 0), true, "RUB", "RUB" },
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Short);
		const EAxis	*axes = CCoordinateFrame::AxisSystem(c.m_Frame);
		EXPECT_TRUE(axes[0] == c.m_Axes[0] && axes[1] == c.m_Axes[1] && axes[2] == c.m_Axes[2]);
		EXPECT_EQ(Mapping(c.m_Frame), c.m_Mapping);
		EXPECT_EQ(CCoordinateFrame::AbsUpAxis(c.m_Frame), c.m_Up);
		EXPECT_EQ(CCoordinateFrame::AbsSideAxis(c.m_Frame), CFloat3(1, 0, 0));
		EXPECT_EQ(CCoordinateFrame::IsRightHanded(c.m_Frame), c.m_Right);
		// This query answers with 1 or 0 and HandednessSign with 1 or -1, so the three handedness
		// queries are compared with different values for the same frame.
		EXPECT_EQ(CCoordinateFrame::IsAxisPositive(c.m_Frame), c.m_Right ? 1 : 0);
		EXPECT_EQ(CCoordinateFrame::HandednessSign(c.m_Frame), c.m_Right ? 1.0f : -1.0f);
		EXPECT_STREQ(CCoordinateFrame::FrameName(c.m_Frame), c.m_Long);
		EXPECT_STREQ(CCoordinateFrame::FrameShortName(c.m_Frame), c.m_Short);
		// The overload that takes axes has no frame id to look up, so it must find the same
		// handedness from the three directions.
		EXPECT_EQ(CCoordinateFrame::IsRightHanded(SAxisSystem(c.m_Axes[0], c.m_Axes[1], c.m_Axes[2])), c.m_Right);
	}
	// Forward has no mapping entry of its own: it shares a component with Backward, whose entry
	// here is -2, hence y.
	EXPECT_EQ(CCoordinateFrame::AbsForwardAxis(Right_Handed_Z_Up), CFloat3(0, 1, 0));
	const EAxis	rub[3] = { Axis_Right, Axis_Up, Axis_Backward };
	EXPECT_EQ(CCoordinateFrame::AxisLetters(rub), "RUB");
	CCoordinateFrame::SetGlobalFrame(Right_Handed_Z_Up);
	EXPECT_STREQ(CCoordinateFrame::GlobalFrameName(), "Right handed Z-up (RFU)");
	EXPECT_STREQ(CCoordinateFrame::GlobalFrameShortName(), "RFU");
}

TEST_F(CFrameTest, TransitionTableMatchesTheGeneralRule)
{
	// The swizzles of every built-in pair.
	const CInt3	table[4][4] = {
		{ CInt3(1, 2, 3), CInt3(1, -3, 2), CInt3(1, 2, -3), CInt3(1, 3, 2) },
		{ CInt3(1, 3, -2), CInt3(1, 2, 3), CInt3(1, 3, 2), CInt3(1, -2, 3) },
		{ CInt3(1, 2, -3), CInt3(1, 3, 2), CInt3(1, 2, 3), CInt3(1, -3, 2) },
		{ CInt3(1, 3, 2), CInt3(1, -2, 3), CInt3(1, 3, -2), CInt3(1, 2, 3) },
	};
	// Stores the opposite of each mapped direction, which gives the mapping (-2, -3, -1) and makes
	// signs in both the source and the destination matter.
	CCoordinateFrame::SetUserFrame(User_Frame_0, Axis_Forward, Axis_Left, Axis_Down);
	// Gives the mapping (3, 1, 2), a cyclic order. Unlike a swap of two axes it is not its own
	// inverse, so mixing up source and destination shows: RUB to this frame is (2, 3, 1), the way
	// back (3, 1, 2).
	CCoordinateFrame::SetUserFrame(User_Frame_1, Axis_Up, Axis_Backward, Axis_Right);
	for (ECoordinateFrame from : kAllFrames)
		for (ECoordinateFrame to : kAllFrames)
			for (bool ignoreSigns : { false, true })
			{
				SCOPED_TRACE(testing::Message() << from << " -> " << to << " ignoreSigns " << ignoreSigns);
				const CInt3	s = CCoordinateFrame::TransitionSwizzle(from, to, ignoreSigns);
				// The reference reads the live mappings, so it also covers pairs with a user
				// frame, for which the table above has no row.
				EXPECT_EQ(s, ReferenceSwizzle(Mapping(from), Mapping(to), ignoreSigns));
				if (from < 4 && to < 4)
				{
					// Rows are the source and columns the destination. The entry [0][1] = (1, -3,
					// 2) reads: the new y is the old z negated, the new z is the old y.
					const CInt3	&t = table[from][to];
					EXPECT_EQ(s, ignoreSigns ? CInt3(std::abs(t[0]), std::abs(t[1]), std::abs(t[2])) : t);
				}
				// The permutation counts from 0 and has no signs, so adding 1 must give the
				// swizzle with its signs ignored: (0, 2, 1) becomes (1, 3, 2).
				const CUint3	p = CCoordinateFrame::AxisPermutation(from, to);
				EXPECT_EQ(CInt3(int(p[0]) + 1, int(p[1]) + 1, int(p[2]) + 1), CCoordinateFrame::TransitionSwizzle(from, to, true));
				// The axis-system forms agree with the frame-id forms.
				EXPECT_EQ(CCoordinateFrame::TransitionSwizzle(CCoordinateFrame::AxisSystemOf(from), CCoordinateFrame::AxisSystemOf(to), ignoreSigns), s);
			}
}

TEST_F(CFrameTest, VectorConversions)
{
	// With component k holding the value k, the converted vector spells out the swizzle itself.
	const CFloat3	v(1, 2, 3);
	EXPECT_EQ(CCoordinateFrame::TransposeVector(Right_Handed_Y_Up, Right_Handed_Z_Up, v), CFloat3(1, -3, 2));
	EXPECT_EQ(CCoordinateFrame::TransposeVector(Right_Handed_Z_Up, Right_Handed_Y_Up, v), CFloat3(1, 3, -2));
	// Without signs this pair just swaps y and z, so both directions give the same result.
	EXPECT_EQ(CCoordinateFrame::TransposeVector(Right_Handed_Y_Up, Right_Handed_Z_Up, v, true), CFloat3(1, 3, 2));
	EXPECT_EQ(CCoordinateFrame::TransposeVector(Right_Handed_Z_Up, Right_Handed_Y_Up, v, true), CFloat3(1, 3, 2));
	EXPECT_EQ(CCoordinateFrame::TransposeInt3(Right_Handed_Y_Up, Right_Handed_Z_Up, CInt3(1, 2, 3)), CInt3(1, -3, 2));
	// Unsigned components cannot hold a negated value, so the result matches the sign-free
	// conversion.
	EXPECT_EQ(CCoordinateFrame::PermuteAxes(Right_Handed_Y_Up, Right_Handed_Z_Up, CUint3(1, 2, 3)), CUint3(1, 3, 2));

	// Frame 0 becomes left-handed with the mapping (-2, -3, -1) and frame 1 right-handed with (2,
	// -1, 3), so the loops cross handedness among user frames too.
	CCoordinateFrame::SetUserFrame(User_Frame_0, Axis_Forward, Axis_Left, Axis_Down);
	CCoordinateFrame::SetUserFrame(User_Frame_1, Axis_Down, Axis_Right, Axis_Backward);
	const CFloat3	w(0.5f, -7.25f, 3.0f);
	for (ECoordinateFrame from : kAllFrames)
		for (ECoordinateFrame to : kAllFrames)
		{
			SCOPED_TRACE(testing::Message() << from << " -> " << to);
			const CFloat3	there = CCoordinateFrame::TransposeVector(from, to, w);
			// Exact equality is right here: a conversion moves components and flips signs, with no
			// rounding to undo.
			EXPECT_EQ(CCoordinateFrame::TransposeVector(to, from, there), w);
			const CInt3		i = CCoordinateFrame::TransposeInt3(from, to, CInt3(5, -6, 7));
			EXPECT_EQ(CCoordinateFrame::TransposeInt3(to, from, i), CInt3(5, -6, 7));
			// The matrix of the change converts row vectors the same way.
			CFloat4x4	m;
			CCoordinateFrame::BuildTransitionFrame(from, to, m);
			// The matrix holds just 0, 1 and -1, so its products and sums are exact for these
			// values and need no tolerance.
			EXPECT_EQ(RowTimes(w, m), there);
			// A change of frame moves no origin, so the last row stays that of the identity.
			EXPECT_EQ(m[3], CFloat4(0, 0, 0, 1));
			// The axis-system forms give the same values.
			const SAxisSystem	a = CCoordinateFrame::AxisSystemOf(from), b = CCoordinateFrame::AxisSystemOf(to);
			EXPECT_EQ(CCoordinateFrame::TransposeVector(a, b, w), there);
			EXPECT_EQ(CCoordinateFrame::TransposeInt3(a, b, CInt3(5, -6, 7)), i);
			CFloat4x4	n;
			CCoordinateFrame::BuildTransitionFrame(a, b, n);
			for (u32 r = 0; r < 4; ++r)
				EXPECT_EQ(n[r], m[r]);
		}

	// An invalid axis system converts nothing.
	const SAxisSystem	bad(Axis_Right, Axis_Left, Axis_Up);
	// Right and Left lie on one line, so these axes leave the forward direction without a
	// component.
	EXPECT_FALSE(bad.Valid());
	// An invalid source hands the input back unchanged; the next check does the same for an
	// invalid destination.
	EXPECT_EQ(CCoordinateFrame::TransposeVector(bad, CCoordinateFrame::AxisSystemOf(Right_Handed_Z_Up), w), w);
	EXPECT_EQ(CCoordinateFrame::TransposeVector(CCoordinateFrame::AxisSystemOf(Right_Handed_Z_Up), SAxisSystem(Axis_Right, Axis_Up, EAxis(6)), w), w);
}

TEST_F(CFrameTest, QuaternionsAndEulerAngles)
{
	// Unit length to float precision: 0.01 + 0.04 + 0.09 + 0.86 = 1.
	const CQuaternion	q(0.1f, 0.2f, 0.3f, 0.927362f);
	for (ECoordinateFrame from : kAllFrames)
		for (ECoordinateFrame to : kAllFrames)
		{
			const CQuaternion	r = CCoordinateFrame::TransposeQuaternion(from, to, q);
			// A change of handedness mirrors space and so reverses the sense of a rotation.
			// Converting x, y, z as a plain vector and negating w expresses that, since (v, -w)
			// and (-v, w) are the same rotation.
			const bool			flip = CCoordinateFrame::IsRightHanded(from) != CCoordinateFrame::IsRightHanded(to);
			EXPECT_EQ(r.w(), flip ? -q.w() : q.w()) << from << " -> " << to;
			EXPECT_EQ(CFloat3(r.x(), r.y(), r.z()), CCoordinateFrame::TransposeVector(from, to, CFloat3(q.x(), q.y(), q.z())));
		}
	EXPECT_EQ(CCoordinateFrame::TransposeQuaternion(Right_Handed_Y_Up, Left_Handed_Y_Up, q).w(), -q.w());
	EXPECT_EQ(CCoordinateFrame::TransposeQuaternion(Right_Handed_Y_Up, Right_Handed_Z_Up, q).w(), q.w());

	// Makes one user frame left-handed while the other keeps its RUB axes.
	CCoordinateFrame::SetUserFrame(User_Frame_0, Axis_Left, Axis_Up, Axis_Backward);
	for (ECoordinateFrame f : kAllFrames)
	{
		const CQuaternion	z = CCoordinateFrame::QuaternionFromEulerAngles(CFloat3(0, 0, 0), f);
		// Compared with == so that a negative zero, which a sign flip can produce, also passes.
		EXPECT_TRUE(z.x() == 0 && z.y() == 0 && z.z() == 0) << f;
		EXPECT_EQ(std::fabs(z.w()), 1.0f) << f;		// a left-handed frame gives -1: the same rotation
		// Each angle is well below a quarter turn, so whichever axis comes second in a frame, the
		// angles stay clear of gimbal lock and can be recovered uniquely.
		const CFloat3	angles(0.3f, -0.4f, 1.1f);
		// The same frame must be given both ways, because the order and signs of the three
		// rotations depend on it. Trigonometry rounds, hence the tolerance below.
		const CFloat3	back = CCoordinateFrame::EulerAnglesFromQuaternion(CCoordinateFrame::QuaternionFromEulerAngles(angles, f), f);
		EXPECT_TRUE(back.Equals(angles, 1e-5f)) << f << ": " << back[0] << " " << back[1] << " " << back[2];
	}
	// Frame 0 uses the maths library's convention: X first, then Y, then Z.
	const CQuaternion	a = CCoordinateFrame::QuaternionFromEulerAngles(CFloat3(0.3f, -0.4f, 1.1f), Right_Handed_Y_Up);
	const CQuaternion	b = CQuaternion::FromEulerAngles(CFloat3(0.3f, -0.4f, 1.1f));
	EXPECT_TRUE(a.ToVector() == b.ToVector());
}

TEST_F(CFrameTest, UserFrames)
{
	// Invalid redefinitions change nothing.
	CCoordinateFrame::SetUserFrame(User_Frame_0, Axis_Right, Axis_Right, Axis_Up);
	// Each of the four calls fails for a different reason: a repeated axis, a built-in frame, a
	// value that is no axis, and an id past the two user frames.
	CCoordinateFrame::SetUserFrame(Left_Handed_Z_Up, Axis_Up, Axis_Right, Axis_Backward);
	CCoordinateFrame::SetUserFrame(User_Frame_0, Axis_Right, Axis_Up, EAxis(6));
	CCoordinateFrame::SetUserFrame(ECoordinateFrame(6), Axis_Up, Axis_Right, Axis_Backward);
	EXPECT_EQ(Mapping(User_Frame_0), CInt3(1, 2, 3));
	EXPECT_EQ(Mapping(Left_Handed_Z_Up), CInt3(1, 3, 2));
	// The name is stored apart from the mapping, so it is checked separately for a partial update.
	EXPECT_STREQ(CCoordinateFrame::FrameName(User_Frame_0), "RUB");

	// Turning Right into Left reverses one axis of RUB, which changes the first mapping entry to
	// -1 and the handedness with it.
	CCoordinateFrame::SetUserFrame(User_Frame_0, Axis_Left, Axis_Up, Axis_Backward);
	EXPECT_FALSE(CCoordinateFrame::IsRightHanded(User_Frame_0));
	EXPECT_EQ(CCoordinateFrame::IsAxisPositive(User_Frame_0), 0);		// the live byte, not a constant table
	EXPECT_EQ(Mapping(User_Frame_0), CInt3(-1, 2, 3));
	EXPECT_STREQ(CCoordinateFrame::FrameName(User_Frame_0), "LUB");
	EXPECT_STREQ(CCoordinateFrame::FrameShortName(User_Frame_0), "LUB");

	// The array form takes the axes in component order x, y, z. Right in y and Up in z give 2 and
	// 3, and Forward in x gives Backward -1.
	const EAxis	fru[3] = { Axis_Forward, Axis_Right, Axis_Up };
	CCoordinateFrame::SetUserFrame(User_Frame_1, fru);
	EXPECT_EQ(Mapping(User_Frame_1), CInt3(2, 3, -1));
	EXPECT_EQ(CCoordinateFrame::AxisVector(Axis_Right, User_Frame_1), CFloat3(0, 1, 0));
	EXPECT_EQ(CCoordinateFrame::AxisVector(Axis_Up, User_Frame_1), CFloat3(0, 0, 1));
	EXPECT_EQ(CCoordinateFrame::AxisVector(Axis_Backward, User_Frame_1), CFloat3(-1, 0, 0));
	EXPECT_EQ(CCoordinateFrame::AbsForwardAxis(User_Frame_1), CFloat3(1, 0, 0));
	// Right is +y and Up is +z, whose cross product is +x, but Backward is -x here, so the frame
	// is left-handed.
	EXPECT_FALSE(CCoordinateFrame::IsRightHanded(User_Frame_1));
	EXPECT_EQ(CCoordinateFrame::FrameName(User_Frame_1), std::string("FRU"));
}

TEST_F(CFrameTest, AxisQueriesAndMatrixRows)
{
	// Frame 1: Right is +x, Up is +z, Backward is -y.
	EXPECT_EQ(CCoordinateFrame::AxisComponentIndex(Axis_Forward, Right_Handed_Z_Up), 2);
	// Up is the third component, so its opposite answers -3.
	EXPECT_EQ(CCoordinateFrame::AxisComponentIndex(Axis_Down, Right_Handed_Z_Up), -3);
	// A value that is no axis falls back to the first component, and AxisVector below agrees with
	// +x.
	EXPECT_EQ(CCoordinateFrame::AxisComponentIndex(EAxis(9), Right_Handed_Z_Up), 1);
	EXPECT_EQ(CCoordinateFrame::AxisVector(Axis_Backward, Right_Handed_Z_Up), CFloat3(0, -1, 0));
	EXPECT_EQ(CCoordinateFrame::AxisVector(EAxis(9), Right_Handed_Z_Up), CFloat3(1, 0, 0));

	// The fourth column (4, 8, 12) must not reach the results. Row 3 is left unset because no
	// query here reads it.
	CFloat4x4	m;
	m[0] = CFloat4(1, 2, 3, 4);
	m[1] = CFloat4(5, 6, 7, 8);
	m[2] = CFloat4(9, 10, 11, 12);
	// The component index picks the row and its sign: Down is -3, so row 2 comes back negated.
	EXPECT_EQ(CCoordinateFrame::MatrixAxis(m, Axis_Down, Right_Handed_Z_Up), CFloat3(-9, -10, -11));
	EXPECT_EQ(CCoordinateFrame::MatrixAxis(m, Axis_Forward, Right_Handed_Z_Up), CFloat3(5, 6, 7));
	// The fallback index 1 selects row 0 unnegated.
	EXPECT_EQ(CCoordinateFrame::MatrixAxis(m, EAxis(7), Right_Handed_Z_Up), CFloat3(1, 2, 3));
	EXPECT_EQ(CCoordinateFrame::MatrixUpAxis(m, Right_Handed_Z_Up), CFloat3(9, 10, 11));
	EXPECT_EQ(CCoordinateFrame::MatrixForwardAxis(m, Right_Handed_Z_Up), CFloat3(5, 6, 7));
	EXPECT_EQ(CCoordinateFrame::MatrixSideAxis(m, Right_Handed_Z_Up), CFloat3(1, 2, 3));
}

TEST_F(CFrameTest, AnIdAboveFiveAssertsAndUsesFrameZero)
{
	// Must be in scope before the first use of the bad id, since the last check reads what it
	// counted.
	GeTest::CScopedAssertCounter	asserts;
	const ECoordinateFrame	bad = ECoordinateFrame(8);
	EXPECT_EQ(Mapping(bad), CInt3(1, 2, 3));
	EXPECT_TRUE(CCoordinateFrame::IsRightHanded(bad));
	EXPECT_STREQ(CCoordinateFrame::FrameName(bad), "Right handed Y-up (RUB)");
	// Taken as frame 0, the bad source converts exactly like Right_Handed_Y_Up.
	EXPECT_EQ(CCoordinateFrame::TransposeVector(bad, Right_Handed_Z_Up, CFloat3(1, 2, 3)), CFloat3(1, -3, 2));
	// Four calls above use the bad id. This is a lower bound because one call may look the id up
	// more than once.
	EXPECT_GE(asserts.Count(), 4u);
}
