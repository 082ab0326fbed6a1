// The per-frame tables, frame queries, single-value conversions, the global
// frame and the redefinition of user frames.
#include "coordinate_frame_internal.h"

#include <math.h>

#include "kr_assert.h"

namespace Flarewisp
{
	namespace
	{
		using CoordinateFrameInternal::SFrameDesc;

		// Indexed by EAxis value. Opposite directions are neighbours (L/R, D/U, B/F), the same
		// pairing that the "axis >> 1" comparisons below rely on.
		const char	kAxisLetters[] = "LRDUBF";

		// Frames 0 to 3 never change; 4 and 5 start as copies of frame 0.
		struct SFrameTables
		{
			// The direction in which x, y and z of each frame point. The mapping, reference
			// vectors and handedness below are derived from this and must change together with it.
			EAxis		m_Axes[__MaxCoordinateFrames][3];
			// The inverse view: for right, up and backward in that order, the component that
			// carries it, counted from 1 so that a sign can mark the opposite direction. Frame 1
			// (right, forward, up) has {1, 3, -2}: up is z, backward is -y. No entry is ever 0.
			s32			m_Mapping[__MaxCoordinateFrames][3];
			// The mapping again as unit vectors in the frame's own components; frame 1 has
			// backward = (0, -1, 0).
			CFloat4		m_RefRight[__MaxCoordinateFrames];
			CFloat4		m_RefUp[__MaxCoordinateFrames];
			CFloat4		m_RefBackward[__MaxCoordinateFrames];
			u8			m_RightHanded[__MaxCoordinateFrames];
			char		m_UserNames[2][4];
			// The last two entries of both name tables point into m_UserNames, so rewriting those
			// letters renames a user frame without touching the pointers.
			const char	*m_LongNames[__MaxCoordinateFrames];
			const char	*m_ShortNames[__MaxCoordinateFrames];
		};

		SFrameTables	g_Tables =
		{
			{
				{ Axis_Right, Axis_Up, Axis_Backward },
				{ Axis_Right, Axis_Forward, Axis_Up },
				{ Axis_Right, Axis_Up, Axis_Forward },
				{ Axis_Right, Axis_Backward, Axis_Up },
				{ Axis_Right, Axis_Up, Axis_Backward },
				{ Axis_Right, Axis_Up, Axis_Backward },
			},
			{ { 1, 2, 3 }, { 1, 3, -2 }, { 1, 2, -3 }, { 1, 3, 2 }, { 1, 2, 3 }, { 1, 2, 3 } },
			{ CFloat4(1, 0, 0, 0), CFloat4(1, 0, 0, 0), CFloat4(1, 0, 0, 0), CFloat4(1, 0, 0, 0), CFloat4(1, 0, 0, 0), CFloat4(1, 0, 0, 0) },
			{ CFloat4(0, 1, 0, 0), CFloat4(0, 0, 1, 0), CFloat4(0, 1, 0, 0), CFloat4(0, 0, 1, 0), CFloat4(0, 1, 0, 0), CFloat4(0, 1, 0, 0) },
			{ CFloat4(0, 0, 1, 0), CFloat4(0, -1, 0, 0), CFloat4(0, 0, -1, 0), CFloat4(0, 1, 0, 0), CFloat4(0, 0, 1, 0), CFloat4(0, 0, 1, 0) },
			{ 1, 1, 0, 0, 1, 1 },
			{ { 'R', 'U', 'B', '\0' }, { 'R', 'U', 'B', '\0' } },
			{ "Right handed Y-up (RUB)", "Right handed Z-up (RFU)", "Left handed Y-up (RUF)", "Left handed Z-up (RBU)", g_Tables.m_UserNames[0], g_Tables.m_UserNames[1] },
			{ "RUB", "RFU", "RUF", "RBU", g_Tables.m_UserNames[0], g_Tables.m_UserNames[1] },
		};

		// Holds the id only and is accessed atomically; the axes behind the id are in g_Tables.
		u32		g_GlobalFrame = Right_Handed_Y_Up;

		QW_FORCEINLINE s32	Sign(s32 v) { return v < 0 ? -1 : 1; }
		QW_FORCEINLINE s32	Abs(s32 v) { return v < 0 ? -v : v; }
		QW_FORCEINLINE bool	IsBuiltin(ECoordinateFrame frame) { return u32(frame) < __MaxBuiltinCoordinateFrames; }

		// Steps shared by SetUserFrame and the axis-system forms: mapping,
		// reference vectors and handedness of three valid axes.
		void	Describe(const EAxis *axes, s32 *outMapping, CFloat4 *outRefs, u8 &outRightHanded)
		{
			// For each reference direction, finds the component lying on the same line and records
			// its sign. With axes right, forward, up, backward (j = 2) meets forward at k = 1:
			// same line, opposite way, so the mapping is -2 and the reference vector (0, -1, 0).
			// The three axes must lie on three different lines, or some outputs are never written.
			const EAxis	*reference = g_Tables.m_Axes[Right_Handed_Y_Up];
			for (u32 j = 0; j < 3; ++j)
			{
				for (u32 k = 0; k < 3; ++k)
				{
					if ((u32(axes[k]) >> 1) != (u32(reference[j]) >> 1))
						continue;
					const s32	s = axes[k] == reference[j] ? 1 : -1;
					outMapping[j] = s * s32(k + 1);
					outRefs[j] = CFloat4(0.0f);
					outRefs[j][k] = float(s);
					break;
				}
			}
			// The frame is right-handed when right x up points along backward. For right, forward,
			// up: (1,0,0) x (0,0,1) = (0,-1,0), which equals backward, so the dot product is 1.
			// For right, up, forward the cross product is (0,0,1) against a backward of (0,0,-1),
			// giving -1 and a left-handed frame.
			const CFloat3	side = outRefs[0].xyz();
			const CFloat3	up = outRefs[1].xyz();
			const CFloat3	backward = outRefs[2].xyz();
			outRightHanded = Dot(Cross(side, up), backward) > 0.0f ? 1 : 0;
		}

		template<typename T>
		TVector<T, 3>	ApplySwizzle(const s32 *s, const TVector<T, 3> &v)
		{
			// Each swizzle entry names the source component, counted from 1, and its sign. {1, -3,
			// 2} turns (1, 2, 3) into (1, -3, 2). With an unsigned T the negation wraps modulo
			// 2^32, which TransposeInt3() depends on.
			TVector<T, 3>	out;
			for (u32 k = 0; k < 3; ++k)
			{
				const T	c = v[u32(Abs(s[k]) - 1)];
				out[k] = s[k] < 0 ? T(-c) : c;
			}
			return out;
		}

		// Built-in pairs read the table directly; the rest takes the general rule.
		template<typename T>
		TVector<T, 3>	TransposeTriplet(ECoordinateFrame from, ECoordinateFrame to, const TVector<T, 3> &v, bool ignoreSigns)
		{
			from = CoordinateFrameInternal::Checked(from);
			to = CoordinateFrameInternal::Checked(to);
			if (from == to)
				return v;
			if (IsBuiltin(from) && IsBuiltin(to))
			{
				// The built-in frames all have x pointing right, so x is copied and only y and z
				// need a source and a sign.
				const CoordinateFrameInternal::STransition	&t = CoordinateFrameInternal::g_BuiltinTransitions[from * 4 + to];
				const T	y = v[t.m_SrcY];
				const T	z = v[t.m_SrcZ];
				return TVector<T, 3>(v[0], (ignoreSigns || t.m_SignY > 0) ? y : T(-y), (ignoreSigns || t.m_SignZ > 0) ? z : T(-z));
			}
			s32	s[3];
			CoordinateFrameInternal::GeneralSwizzle(CoordinateFrameInternal::DescOf(from), CoordinateFrameInternal::DescOf(to), ignoreSigns, s);
			return ApplySwizzle(s, v);
		}

		template<typename T>
		TVector<T, 3>	TransposeTriplet(const SAxisSystem &from, const SAxisSystem &to, const TVector<T, 3> &v, bool ignoreSigns)
		{
			SFrameDesc	a, b;
			// An axis system that is not valid leaves the value unchanged, just as equal systems
			// do.
			if (from == to || !CoordinateFrameInternal::DescOf(from, a) || !CoordinateFrameInternal::DescOf(to, b))
				return v;
			s32	s[3];
			CoordinateFrameInternal::GeneralSwizzle(a, b, ignoreSigns, s);
			return ApplySwizzle(s, v);
		}

		void	BuildMatrix(const s32 *s, CFloat4x4 &out)
		{
			// Fills a matrix for row vectors: output component k is column k, with its single +1
			// or -1 in the row of the source component. {1, -3, 2} sets [0][0] = 1, [2][1] = -1
			// and [1][2] = 1. The rows are cleared first because only one entry per column is
			// written afterwards.
			for (u32 r = 0; r < 3; ++r)
				out[r] = CFloat4(0.0f);
			for (u32 k = 0; k < 3; ++k)
				out[u32(Abs(s[k]) - 1)][k] = float(Sign(s[k]));
			out[3] = CFloat4(0, 0, 0, 1);
		}

		CQuaternion	WithVector(const CFloat3 &v, float w) { return CQuaternion(v[0], v[1], v[2], w); }
	}

	//----------------------------------------------------------------------------

	namespace CoordinateFrameInternal
	{
		// (signY, signZ, srcY, srcZ) for from x 4 + to; equal to the general rule.
		const STransition	g_BuiltinTransitions[4 * 4] =
		{
			{ 1, 1, 1, 2 }, { -1, 1, 2, 1 }, { 1, -1, 1, 2 }, { 1, 1, 2, 1 },
			{ 1, -1, 2, 1 }, { 1, 1, 1, 2 }, { 1, 1, 2, 1 }, { -1, 1, 1, 2 },
			{ 1, -1, 1, 2 }, { 1, 1, 2, 1 }, { 1, 1, 1, 2 }, { -1, 1, 2, 1 },
			{ 1, 1, 2, 1 }, { -1, 1, 1, 2 }, { 1, -1, 2, 1 }, { 1, 1, 1, 2 },
		};

		ECoordinateFrame	Checked(ECoordinateFrame frame)
		{
			// The unsigned comparison also rejects negative ids. If execution continues past the
			// assertion, the caller works with the default frame, so the result can be used as a
			// table index.
			if (QW_LIKELY(u32(frame) < __MaxCoordinateFrames))
				return frame;
			QW_RELEASE_ASSERT_MESSAGE(u32(frame) < __MaxCoordinateFrames, "invalid coordinate frame %u", u32(frame));
			return Right_Handed_Y_Up;
		}

		SFrameDesc	DescOf(ECoordinateFrame frame)
		{
			frame = Checked(frame);
			SFrameDesc	desc;
			for (u32 j = 0; j < 3; ++j)
				desc.m_Mapping[j] = g_Tables.m_Mapping[frame][j];
			desc.m_RightHanded = g_Tables.m_RightHanded[frame];
			return desc;
		}

		bool	DescOf(const SAxisSystem &axes, SFrameDesc &outDesc)
		{
			// On failure outDesc is left unwritten, so callers must test the result before using
			// it.
			if (!axes.Valid())
				return false;
			CFloat4	refs[3];
			Describe(axes.m_Axes, outDesc.m_Mapping, refs, outDesc.m_RightHanded);
			return true;
		}

		void	GeneralSwizzle(const SFrameDesc &from, const SFrameDesc &to, bool ignoreSigns, s32 outSwizzle[3])
		{
			// Both mappings are indexed by physical direction, so entry j says where the same
			// direction sits in each frame. Going from frame 0 {1, 2, 3} to frame 1 {1, 3, -2}: up
			// (j = 1) gives out[2] = 2, and backward (j = 2) gives out[1] = 3 * -1 = -3, so the
			// swizzle is {1, -3, 2}. Equal frames yield {1, 2, 3}, since the two signs cancel.
			for (u32 j = 0; j < 3; ++j)
			{
				const u32	k = u32(Abs(to.m_Mapping[j]) - 1);
				outSwizzle[k] = ignoreSigns ? Abs(from.m_Mapping[j]) : from.m_Mapping[j] * Sign(to.m_Mapping[j]);
			}
		}

		void	FrameSwizzle(ECoordinateFrame from, ECoordinateFrame to, bool ignoreSigns, s32 outSwizzle[3])
		{
			from = Checked(from);
			to = Checked(to);
			if (IsBuiltin(from) && IsBuiltin(to))
			{
				// The table counts components from 0 while a swizzle counts from 1, as a sign
				// could not be put on 0. Entry 0 x 4 + 1 is { -1, 1, 2, 1 }, which gives {1, -3,
				// 2}.
				const STransition	&t = g_BuiltinTransitions[from * 4 + to];
				outSwizzle[0] = 1;
				outSwizzle[1] = (ignoreSigns ? 1 : t.m_SignY) * s32(t.m_SrcY + 1);
				outSwizzle[2] = (ignoreSigns ? 1 : t.m_SignZ) * s32(t.m_SrcZ + 1);
				return;
			}
			GeneralSwizzle(DescOf(from), DescOf(to), ignoreSigns, outSwizzle);
		}

		// False means that the array needs no work. The swizzle is resolved with its signs here; a
		// caller that ignores signs drops them later, when it builds its element rule.
		bool	ResolveArrayConversion(ECoordinateFrame from, ECoordinateFrame to, SConversion &out)
		{
			from = Checked(from);
			to = Checked(to);
			if (from == to)
				return false;
			if (!(IsBuiltin(from) && IsBuiltin(to)))
			{
				// Different ids can stand for the same axes once a user frame is involved: frame 4
				// starts equal to frame 0. The four built-in frames all differ, so they skip this
				// comparison.
				const EAxis	*a = g_Tables.m_Axes[from];
				const EAxis	*b = g_Tables.m_Axes[to];
				if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2])
					return false;
			}
			FrameSwizzle(from, to, false, out.m_Swizzle);
			out.m_FlipHandedness = g_Tables.m_RightHanded[from] != g_Tables.m_RightHanded[to];
			return true;
		}

		bool	ResolveArrayConversion(const SAxisSystem &from, const SAxisSystem &to, SConversion &out)
		{
			SFrameDesc	a, b;
			// Invalid axes report "nothing to convert", so the caller's array stays as it is.
			if (from == to || !DescOf(from, a) || !DescOf(to, b))
				return false;
			GeneralSwizzle(a, b, false, out.m_Swizzle);
			out.m_FlipHandedness = a.m_RightHanded != b.m_RightHanded;
			return true;
		}
	}

	//----------------------------------------------------------------------------

	bool	SAxisSystem::Valid() const
	{
		// The bounds are tested before the lines. Halving an axis value gives its line, so right
		// with left fails here, as does any direction used twice; the three that pass span all of
		// space.
		const u32	x = m_Axes[0], y = m_Axes[1], z = m_Axes[2];
		if (x >= __MaxAxes || y >= __MaxAxes || z >= __MaxAxes)
			return false;
		return (x >> 1) != (y >> 1) && (x >> 1) != (z >> 1) && (y >> 1) != (z >> 1);
	}

	//----------------------------------------------------------------------------
	// Queries.

	ECoordinateFrame	CCoordinateFrame::GlobalFrame()
	{
		return ECoordinateFrame(__atomic_load_n(&g_GlobalFrame, __ATOMIC_RELAXED));
	}

	SAxisSystem	CCoordinateFrame::AxisSystemOf(ECoordinateFrame frame)
	{
		// Returns a copy, which keeps its axes when SetUserFrame() later changes the frame.
		// AxisSystem() and AxisMapping() point into the live table instead.
		const EAxis	*a = AxisSystem(frame);
		return SAxisSystem(a[0], a[1], a[2]);
	}

	const EAxis	*CCoordinateFrame::AxisSystem(ECoordinateFrame frame)
	{
		return g_Tables.m_Axes[CoordinateFrameInternal::Checked(frame)];
	}

	const s32	*CCoordinateFrame::AxisMapping(ECoordinateFrame frame)
	{
		return g_Tables.m_Mapping[CoordinateFrameInternal::Checked(frame)];
	}

	s32	CCoordinateFrame::AxisComponentIndex(EAxis axis, ECoordinateFrame frame)
	{
		// The result is signed and counts from 1. Forward is stored as the negation of backward:
		// in frame 1, m[2] is -2, so forward gives 2, the positive y component. A value outside
		// the enum gives 1, positive x.
		const s32	*m = AxisMapping(frame);
		switch (axis)
		{
		case Axis_Left:		return -m[0];
		case Axis_Right:	return m[0];
		case Axis_Down:		return -m[1];
		case Axis_Up:		return m[1];
		case Axis_Backward:	return m[2];
		case Axis_Forward:	return -m[2];
		default:			return 1;
		}
	}

	CFloat3	CCoordinateFrame::AxisVector(EAxis axis, ECoordinateFrame frame)
	{
		if (u32(axis) >= __MaxAxes)
			return CFloat3(1, 0, 0);
		const s32	index = AxisComponentIndex(axis, frame);
		CFloat3		v;
		v[u32(Abs(index) - 1)] = float(Sign(index));
		return v;
	}

	namespace
	{
		CFloat3	AbsOf(const CFloat4 &v) { return CFloat3(fabsf(v[0]), fabsf(v[1]), fabsf(v[2])); }
	}

	CFloat3	CCoordinateFrame::AbsSideAxis(ECoordinateFrame frame) { return AbsOf(g_Tables.m_RefRight[CoordinateFrameInternal::Checked(frame)]); }
	CFloat3	CCoordinateFrame::AbsUpAxis(ECoordinateFrame frame) { return AbsOf(g_Tables.m_RefUp[CoordinateFrameInternal::Checked(frame)]); }
	// Backward and forward differ only in sign, so the absolute value of the backward vector
	// serves for forward.
	CFloat3	CCoordinateFrame::AbsForwardAxis(ECoordinateFrame frame) { return AbsOf(g_Tables.m_RefBackward[CoordinateFrameInternal::Checked(frame)]); }

	CFloat3	CCoordinateFrame::MatrixAxis(const CFloat4x4 &matrix, EAxis axis, ECoordinateFrame frame)
	{
		if (u32(axis) >= __MaxAxes)
			return matrix[0].xyz();
		// The matrix rows are its axes; the index picks the row and its sign tells whether the
		// requested direction runs against it. In frame 0 forward has index -3, so the result is
		// row 2 negated.
		const s32	index = AxisComponentIndex(axis, frame);
		const CFloat3	row = matrix[u32(Abs(index) - 1)].xyz();
		return index < 0 ? CFloat3(-row[0], -row[1], -row[2]) : row;
	}

	// These three return the row as stored, without the mapping's sign. MatrixForwardAxis()
	// therefore gives row 2 both in frame 0, where z points backward, and in frame 2, where z
	// points forward. MatrixAxis() is the one that applies the sign.
	CFloat3	CCoordinateFrame::MatrixSideAxis(const CFloat4x4 &matrix, ECoordinateFrame frame) { return matrix[u32(Abs(AxisMapping(frame)[0]) - 1)].xyz(); }
	CFloat3	CCoordinateFrame::MatrixUpAxis(const CFloat4x4 &matrix, ECoordinateFrame frame) { return matrix[u32(Abs(AxisMapping(frame)[1]) - 1)].xyz(); }
	CFloat3	CCoordinateFrame::MatrixForwardAxis(const CFloat4x4 &matrix, ECoordinateFrame frame) { return matrix[u32(Abs(AxisMapping(frame)[2]) - 1)].xyz(); }

	bool	CCoordinateFrame::IsRightHanded(ECoordinateFrame frame) { return g_Tables.m_RightHanded[CoordinateFrameInternal::Checked(frame)] != 0; }
	// The same flag as IsRightHanded(), as a number: 1 for right-handed, 0 for left-handed.
	u8		CCoordinateFrame::IsAxisPositive(ECoordinateFrame frame) { return g_Tables.m_RightHanded[CoordinateFrameInternal::Checked(frame)]; }
	float	CCoordinateFrame::HandednessSign(ECoordinateFrame frame) { return IsRightHanded(frame) ? 1.0f : -1.0f; }

	bool	CCoordinateFrame::IsRightHanded(const SAxisSystem &axes)
	{
		SFrameDesc	desc;
		// Invalid axes answer false, so HandednessSign() gives -1 for them as well.
		return CoordinateFrameInternal::DescOf(axes, desc) && desc.m_RightHanded != 0;
	}

	float	CCoordinateFrame::HandednessSign(const SAxisSystem &axes) { return IsRightHanded(axes) ? 1.0f : -1.0f; }

	// For a user frame the returned pointer stays the same when the frame is redefined, but the
	// letters behind it change.
	const char	*CCoordinateFrame::FrameName(ECoordinateFrame frame) { return g_Tables.m_LongNames[CoordinateFrameInternal::Checked(frame)]; }
	const char	*CCoordinateFrame::FrameShortName(ECoordinateFrame frame) { return g_Tables.m_ShortNames[CoordinateFrameInternal::Checked(frame)]; }
	const char	*CCoordinateFrame::GlobalFrameName() { return FrameName(GlobalFrame()); }
	const char	*CCoordinateFrame::GlobalFrameShortName() { return FrameShortName(GlobalFrame()); }

	CString	CCoordinateFrame::AxisLetters(const EAxis *axes)
	{
		char	text[4];
		// Reads exactly three axes; one out of range becomes '?' instead of indexing past the
		// letters.
		for (u32 i = 0; i < 3; ++i)
			text[i] = u32(axes[i]) < __MaxAxes ? kAxisLetters[axes[i]] : '?';
		text[3] = '\0';
		return CString(text);
	}

	//----------------------------------------------------------------------------
	// Single values.

	CInt3	CCoordinateFrame::TransitionSwizzle(ECoordinateFrame from, ECoordinateFrame to, bool ignoreSigns)
	{
		s32	s[3];
		CoordinateFrameInternal::FrameSwizzle(from, to, ignoreSigns, s);
		return CInt3(s[0], s[1], s[2]);
	}

	CInt3	CCoordinateFrame::TransitionSwizzle(const SAxisSystem &from, const SAxisSystem &to, bool ignoreSigns)
	{
		SFrameDesc	a, b;
		if (!CoordinateFrameInternal::DescOf(from, a) || !CoordinateFrameInternal::DescOf(to, b))
			return CInt3(1, 2, 3);
		s32	s[3];
		CoordinateFrameInternal::GeneralSwizzle(a, b, ignoreSigns, s);
		return CInt3(s[0], s[1], s[2]);
	}

	CUint3	CCoordinateFrame::AxisPermutation(ECoordinateFrame from, ECoordinateFrame to)
	{
		// Signs must be ignored here: the entries are then 1 to 3, and subtracting 1 gives indices
		// 0 to 2. A negative entry would wrap to a huge index.
		const CInt3	s = TransitionSwizzle(from, to, true);
		return CUint3(u32(s[0] - 1), u32(s[1] - 1), u32(s[2] - 1));
	}

	CUint3	CCoordinateFrame::AxisPermutation(const SAxisSystem &from, const SAxisSystem &to)
	{
		const CInt3	s = TransitionSwizzle(from, to, true);
		return CUint3(u32(s[0] - 1), u32(s[1] - 1), u32(s[2] - 1));
	}

	void	CCoordinateFrame::BuildTransitionFrame(ECoordinateFrame from, ECoordinateFrame to, CFloat4x4 &outMatrix)
	{
		const CInt3	s = TransitionSwizzle(from, to, false);
		BuildMatrix(s.Data(), outMatrix);
	}

	void	CCoordinateFrame::BuildTransitionFrame(const SAxisSystem &from, const SAxisSystem &to, CFloat4x4 &outMatrix)
	{
		const CInt3	s = TransitionSwizzle(from, to, false);
		BuildMatrix(s.Data(), outMatrix);
	}

	CFloat3	CCoordinateFrame::TransposeVector(ECoordinateFrame from, ECoordinateFrame to, const CFloat3 &v, bool ignoreSigns) { return TransposeTriplet(from, to, v, ignoreSigns); }
	CFloat3	CCoordinateFrame::TransposeVector(const SAxisSystem &from, const SAxisSystem &to, const CFloat3 &v, bool ignoreSigns) { return TransposeTriplet(from, to, v, ignoreSigns); }

	CInt3	CCoordinateFrame::TransposeInt3(ECoordinateFrame from, ECoordinateFrame to, const CInt3 &v, bool ignoreSigns)
	{
		// Negation wraps like the hardware (INT_MIN stays INT_MIN).
		const CUint3	u = TransposeTriplet(from, to, CUint3(v), ignoreSigns);
		return CInt3(u);
	}

	CInt3	CCoordinateFrame::TransposeInt3(const SAxisSystem &from, const SAxisSystem &to, const CInt3 &v, bool ignoreSigns)
	{
		// Unsigned for the same wrapping negation as in the frame id form.
		const CUint3	u = TransposeTriplet(from, to, CUint3(v), ignoreSigns);
		return CInt3(u);
	}

	// Without signs this suits unsigned quantities such as sizes per axis: from frame 0 to frame
	// 1, (1, 2, 3) becomes (1, 3, 2).
	CUint3	CCoordinateFrame::PermuteAxes(ECoordinateFrame from, ECoordinateFrame to, const CUint3 &v) { return TransposeTriplet(from, to, v, true); }
	CUint3	CCoordinateFrame::PermuteAxes(const SAxisSystem &from, const SAxisSystem &to, const CUint3 &v) { return TransposeTriplet(from, to, v, true); }

	CQuaternion	CCoordinateFrame::TransposeQuaternion(ECoordinateFrame from, ECoordinateFrame to, const CQuaternion &q)
	{
		from = CoordinateFrameInternal::Checked(from);
		to = CoordinateFrameInternal::Checked(to);
		if (from == to)
			return q;
		const CFloat3	v = TransposeTriplet(from, to, CFloat3(q.x(), q.y(), q.z()), false);
		// Changing handedness mirrors space, which reverses the sense of a rotation about a
		// converted axis; negating w makes up for it. From frame 0 to frame 2 a quarter turn about
		// z, (0, 0, 0.707, 0.707), becomes (0, 0, -0.707, -0.707). A quaternion and its negation
		// are the same rotation, so x still turns towards y.
		return WithVector(v, g_Tables.m_RightHanded[from] == g_Tables.m_RightHanded[to] ? q.w() : -q.w());
	}

	CQuaternion	CCoordinateFrame::TransposeQuaternion(const SAxisSystem &from, const SAxisSystem &to, const CQuaternion &q)
	{
		SFrameDesc	a, b;
		if (from == to || !CoordinateFrameInternal::DescOf(from, a) || !CoordinateFrameInternal::DescOf(to, b))
			return q;
		const CFloat3	v = TransposeTriplet(from, to, CFloat3(q.x(), q.y(), q.z()), false);
		return WithVector(v, a.m_RightHanded == b.m_RightHanded ? q.w() : -q.w());
	}

	CQuaternion	CCoordinateFrame::QuaternionFromEulerAngles(const CFloat3 &angles, ECoordinateFrame frame)
	{
		frame = CoordinateFrameInternal::Checked(frame);
		if (frame == Right_Handed_Y_Up)
			return CQuaternion::FromEulerAngles(angles);
		// The angles are carried to frame 0 like a vector, the rotation is built there, and the
		// quaternion is carried back. From frame 1, angles (1, 2, 3) become (1, 3, -2).
		const CQuaternion	q = CQuaternion::FromEulerAngles(TransposeVector(frame, Right_Handed_Y_Up, angles));
		return TransposeQuaternion(Right_Handed_Y_Up, frame, q);
	}

	CFloat3	CCoordinateFrame::EulerAnglesFromQuaternion(const CQuaternion &quat, ECoordinateFrame frame)
	{
		frame = CoordinateFrameInternal::Checked(frame);
		const CQuaternion	q = frame == Right_Handed_Y_Up ? quat : TransposeQuaternion(frame, Right_Handed_Y_Up, quat);
		// Both atan2f terms are unaffected by the quaternion's length, but the asinf term is not,
		// so the input must have unit length. A quarter turn about x, (0.707, 0, 0, 0.707), gives
		// atan2f(1, 0), which is pi/2. The middle angle lies between -pi/2 and pi/2.
		const float	x = q.x(), y = q.y(), z = q.z(), w = q.w();
		const float	xx = x * x, yy = y * y, zz = z * z, ww = w * w;
		const CFloat3	angles(atan2f(2.0f * (w * x + y * z), ((ww - xx) - yy) + zz),
							   asinf(-2.0f * (x * z - w * y)),
							   atan2f(2.0f * (x * y + w * z), ((xx + ww) - yy) - zz));
		return frame == Right_Handed_Y_Up ? angles : TransposeVector(Right_Handed_Y_Up, frame, angles);
	}

	//----------------------------------------------------------------------------
	// Global frame and user frames.

	void	CCoordinateFrame::SetGlobalFrame(ECoordinateFrame frame)
	{
		// The exchange returns the previous id, so setting the current frame again notifies
		// nobody. The new id is stored before the listeners run, so they already read it through
		// GlobalFrame().
		if (__atomic_exchange_n(&g_GlobalFrame, u32(frame), __ATOMIC_ACQ_REL) == u32(frame))
			return;
		CoordinateFrameInternal::NotifyGlobalFrameListeners();
	}

	void	CCoordinateFrame::SetUserFrame(ECoordinateFrame frame, EAxis x, EAxis y, EAxis z)
	{
		const EAxis	axes[3] = { x, y, z };
		SetUserFrame(frame, axes);
	}

	void	CCoordinateFrame::SetUserFrame(ECoordinateFrame frame, const EAxis *axes)
	{
		// The built-in frames are refused: their rows must match the constant transition table,
		// and Describe() uses frame 0 as its reference.
		if ((frame != User_Frame_0 && frame != User_Frame_1) || axes == nullptr)
			return;
		const SAxisSystem	system(axes[0], axes[1], axes[2]);
		// Rejecting invalid axes before any write keeps the old definition whole and meets the
		// precondition of Describe(). Unchanged axes return without a notification.
		if (!system.Valid() || system == AxisSystemOf(frame))
			return;
		for (u32 k = 0; k < 3; ++k)
			g_Tables.m_Axes[frame][k] = axes[k];
		// The three reference vectors live in separate arrays, so they are collected here first;
		// mapping and handedness go straight into the table.
		CFloat4	refs[3];
		Describe(axes, g_Tables.m_Mapping[frame], refs, g_Tables.m_RightHanded[frame]);
		g_Tables.m_RefRight[frame] = refs[0];
		g_Tables.m_RefUp[frame] = refs[1];
		g_Tables.m_RefBackward[frame] = refs[2];
		// Rewritten in place, because the long and short name tables point at this buffer.
		char	*name = g_Tables.m_UserNames[frame - User_Frame_0];
		for (u32 k = 0; k < 3; ++k)
			name[k] = kAxisLetters[axes[k]];
		name[3] = '\0';
		// Redefining the global frame moves the global axes although the global
		// frame's id stays: holders of converted data must hear of it too.
		CoordinateFrameInternal::NotifyGlobalFrameListeners();
	}
}
