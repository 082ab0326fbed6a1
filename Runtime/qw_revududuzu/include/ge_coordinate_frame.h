// Coordinate frames: the axis systems data is authored in, and the conversion
// of values and arrays between them.
//
// A frame says where its +X, +Y and +Z axes point (one of six directions
// each). Frames 0 to 3 are built in; frames 4 and 5 are user frames that the
// host or the project settings may redefine (SetUserFrame). Frame 0, right
// handed with Y up, is the reference of every table: a frame's axis mapping
// holds, for frame 0's Right, Up and Backward axes, the 1-based component of
// this frame that carries it, negated when it points the other way.
//
// The runtime works in one process-wide global frame. Loaders convert what
// they read into it, and holders of converted data register a listener that
// is called after the global frame changes (each listener once per change, no
// lock held during the call).
//
// A frame change is a swizzle S of three signed entries: output component k
// is input component |S[k]| - 1, negated when S[k] < 0. Between built-in
// frames it comes from a constant table, otherwise from the two mappings.
//
// Loaders never redefine a user frame to describe a file (another thread may
// be converting with it): every conversion also exists in a form that takes
// the file's axis system (SAxisSystem) in place of a frame id. An invalid
// axis system (an id above 5, two axes on one line) converts nothing.
//
// Frame ids must lie in 0..5. A larger id never indexes a table: the
// accessors assert and use frame 0.
//
// Tables and the global frame are plain process-wide memory: redefine user
// frames and change the global frame at start-up or from the settings,
// between conversions.
#pragma once

#include "kr_types.h"
#include "kr_string.h"
#include "kr_callback_chain.h"
#include "kr_memoryviews.h"
#include "mt_vector.h"
#include "mt_matrix.h"
#include "mt_quaternion.h"

namespace Flarewisp
{
	enum ECoordinateFrame : u32
	{
		Right_Handed_Y_Up = 0,		// RUB
		Right_Handed_Z_Up = 1,		// RFU
		Left_Handed_Y_Up = 2,		// RUF
		Left_Handed_Z_Up = 3,		// RBU
		User_Frame_0 = 4,
		User_Frame_1 = 5,

		__MaxCoordinateFrames = 6,
		__MaxBuiltinCoordinateFrames = 4,
	};

	// The six directions; their letters are "LRDUBF" by id. Two directions lie
	// on the same line when their ids shifted right by one are equal.
	enum EAxis : u32
	{
		Axis_Left = 0,
		Axis_Right = 1,
		Axis_Down = 2,
		Axis_Up = 3,
		Axis_Backward = 4,
		Axis_Forward = 5,

		__MaxAxes = 6,
	};

	// An axis system given by value: the directions of +X, +Y and +Z.
	struct SAxisSystem
	{
		EAxis	m_Axes[3] = { Axis_Right, Axis_Up, Axis_Backward };

		SAxisSystem() = default;
		constexpr SAxisSystem(EAxis x, EAxis y, EAxis z) : m_Axes{ x, y, z } {}

		// Every id at most 5 and the three on three different lines.
		bool	Valid() const;
		bool	operator==(const SAxisSystem &other) const { return m_Axes[0] == other.m_Axes[0] && m_Axes[1] == other.m_Axes[1] && m_Axes[2] == other.m_Axes[2]; }
	};

	class CCoordinateFrame
	{
	public:
		//--------------------------------------------------------------------------
		// Frame queries.

		static ECoordinateFrame	GlobalFrame();
		static SAxisSystem		AxisSystemOf(ECoordinateFrame frame);		// a copy of the frame's axes
		static const EAxis		*AxisSystem(ECoordinateFrame frame);		// three ids
		static const s32		*AxisMapping(ECoordinateFrame frame);		// three signed entries

		// The signed 1-based component of a direction: Left -m[0], Right m[0],
		// Down -m[1], Up m[1], Backward m[2], Forward -m[2]; 1 for anything else.
		static s32		AxisComponentIndex(EAxis axis, ECoordinateFrame frame);
		// The unit vector of a direction; (1, 0, 0) for an invalid direction.
		static CFloat3	AxisVector(EAxis axis, ECoordinateFrame frame);
		// Component masks of frame 0's Right, Up and Backward axes in the frame.
		static CFloat3	AbsSideAxis(ECoordinateFrame frame);
		static CFloat3	AbsUpAxis(ECoordinateFrame frame);
		static CFloat3	AbsForwardAxis(ECoordinateFrame frame);
		// The xyz of the matrix row that carries a direction, signed; row 0
		// unchanged for an invalid direction.
		static CFloat3	MatrixAxis(const CFloat4x4 &matrix, EAxis axis, ECoordinateFrame frame);
		// The rows that carry Right, Up and Backward, unsigned.
		static CFloat3	MatrixSideAxis(const CFloat4x4 &matrix, ECoordinateFrame frame);
		static CFloat3	MatrixUpAxis(const CFloat4x4 &matrix, ECoordinateFrame frame);
		static CFloat3	MatrixForwardAxis(const CFloat4x4 &matrix, ECoordinateFrame frame);

		// The live handedness byte: 1 right-handed, 0 left-handed (a redefined
		// user frame reports its own).
		static bool		IsRightHanded(ECoordinateFrame frame);
		static u8		IsAxisPositive(ECoordinateFrame frame);
		static float	HandednessSign(ECoordinateFrame frame);		// +1 or -1
		static bool		IsRightHanded(const SAxisSystem &axes);		// false when invalid
		static float	HandednessSign(const SAxisSystem &axes);

		static const char	*FrameName(ECoordinateFrame frame);			// "Right handed Y-up (RUB)"
		static const char	*FrameShortName(ECoordinateFrame frame);	// "RUB"
		static const char	*GlobalFrameName();
		static const char	*GlobalFrameShortName();
		// The letters of three axis ids ("LRDUBF" by id); '?' for an id above 5.
		static CString		AxisLetters(const EAxis *axes);

		//--------------------------------------------------------------------------
		// Single values. Forms taking SAxisSystem convert from and to explicit
		// axis systems; an invalid one leaves the value unchanged.

		static CInt3	TransitionSwizzle(ECoordinateFrame from, ECoordinateFrame to, bool ignoreSigns);
		static CInt3	TransitionSwizzle(const SAxisSystem &from, const SAxisSystem &to, bool ignoreSigns);
		// The 0-based source component of each output component.
		static CUint3	AxisPermutation(ECoordinateFrame from, ECoordinateFrame to);
		static CUint3	AxisPermutation(const SAxisSystem &from, const SAxisSystem &to);

		// The matrix converting row vectors (v x M) from one frame to the other.
		static void		BuildTransitionFrame(ECoordinateFrame from, ECoordinateFrame to, CFloat4x4 &outMatrix);
		static void		BuildTransitionFrame(const SAxisSystem &from, const SAxisSystem &to, CFloat4x4 &outMatrix);

		static CFloat3	TransposeVector(ECoordinateFrame from, ECoordinateFrame to, const CFloat3 &v, bool ignoreSigns = false);
		static CFloat3	TransposeVector(const SAxisSystem &from, const SAxisSystem &to, const CFloat3 &v, bool ignoreSigns = false);
		static CInt3	TransposeInt3(ECoordinateFrame from, ECoordinateFrame to, const CInt3 &v, bool ignoreSigns = false);
		static CInt3	TransposeInt3(const SAxisSystem &from, const SAxisSystem &to, const CInt3 &v, bool ignoreSigns = false);
		// Reorders without any sign (sizes, extents, cell counts).
		static CUint3	PermuteAxes(ECoordinateFrame from, ECoordinateFrame to, const CUint3 &v);
		static CUint3	PermuteAxes(const SAxisSystem &from, const SAxisSystem &to, const CUint3 &v);
		// The vector part as a signed vector; w negated when the handedness differs.
		static CQuaternion	TransposeQuaternion(ECoordinateFrame from, ECoordinateFrame to, const CQuaternion &q);
		static CQuaternion	TransposeQuaternion(const SAxisSystem &from, const SAxisSystem &to, const CQuaternion &q);

		// Euler angles in radians about X, then Y, then Z (q = qz qy qx), given in
		// a frame, and back. A quaternion that is not normalised may give a NaN
		// angle y.
		static CQuaternion	QuaternionFromEulerAngles(const CFloat3 &angles, ECoordinateFrame frame);
		static CFloat3		EulerAnglesFromQuaternion(const CQuaternion &q, ECoordinateFrame frame);

		//--------------------------------------------------------------------------
		// Arrays, converted in place (ge_coordinate_frame_arrays.cpp). Nothing
		// happens when the frames are equal, when both are described by the same
		// axes, for a null or empty view, and, for the packed forms, when the
		// count is not a multiple of 3. Values only move and change sign, so a
		// conversion and its reverse restore every bit.

		// 32-bit triplets at any stride (only the first 12 bytes of each element
		// are touched; stride 0 is one element).
		static void		TransposeFrame(ECoordinateFrame from, ECoordinateFrame to, const TStridedMemoryView<CFloat3> &view, bool ignoreSigns = false);
		static void		TransposeFrame(ECoordinateFrame from, ECoordinateFrame to, const TStridedMemoryView<CFloat4> &view, bool ignoreSigns = false);
		static void		TransposeFrame(const SAxisSystem &from, const SAxisSystem &to, const TStridedMemoryView<CFloat3> &view, bool ignoreSigns = false);
		static void		TransposeFrame(const SAxisSystem &from, const SAxisSystem &to, const TStridedMemoryView<CFloat4> &view, bool ignoreSigns = false);
		// Packed float triplets (count = number of floats).
		static void		TransposeFrameFp32(ECoordinateFrame from, ECoordinateFrame to, const TMemoryView<float> &view, bool ignoreSigns = false);
		static void		TransposeFrameFp32(const SAxisSystem &from, const SAxisSystem &to, const TMemoryView<float> &view, bool ignoreSigns = false);
		// Packed half-float triplets: positions and sign bits only.
		static void		TransposeFrameFp16(ECoordinateFrame from, ECoordinateFrame to, const TMemoryView<u16> &view, bool ignoreSigns = false);
		static void		TransposeFrameFp16(const SAxisSystem &from, const SAxisSystem &to, const TMemoryView<u16> &view, bool ignoreSigns = false);
		// Packed signed-normalised byte triplets, b standing for (b - 128) / 127:
		// a negated byte is 256 - b (0, below -1, becomes 255).
		static void		TransposeFrameU8SN(ECoordinateFrame from, ECoordinateFrame to, const TMemoryView<u8> &view, bool ignoreSigns = false);
		static void		TransposeFrameU8SN(const SAxisSystem &from, const SAxisSystem &to, const TMemoryView<u8> &view, bool ignoreSigns = false);
		// Quaternions (x, y, z, w) at a stride, each as TransposeQuaternion.
		static void		TransposeQuaternions(ECoordinateFrame from, ECoordinateFrame to, const TStridedMemoryView<CQuaternion> &view);
		static void		TransposeQuaternions(const SAxisSystem &from, const SAxisSystem &to, const TStridedMemoryView<CQuaternion> &view);

		//--------------------------------------------------------------------------
		// Global frame and user frames.

		// A new value becomes the global frame and the listeners are called on
		// the caller's thread before the call returns; the current value does nothing.
		static void		SetGlobalFrame(ECoordinateFrame frame);
		// Redefines user frame 4 or 5; anything else, an invalid axis system or
		// the frame's current axes change nothing. A redefinition calls the
		// listeners, also when the redefined frame is the global frame (whose
		// id then stays while its axes move: listeners compare axes, not ids).
		static void		SetUserFrame(ECoordinateFrame frame, const EAxis *axes);
		static void		SetUserFrame(ECoordinateFrame frame, EAxis x, EAxis y, EAxis z);

		// Listeners get the global frame at the time of the broadcast; one that
		// converts data should read GlobalFrame() again (a listener before it may
		// have changed the frame once more). Owners add themselves in their
		// constructor or start-up and remove themselves in their destructor or
		// shutdown. Adding fails (false) only when the list cannot grow.
		typedef TCallbackChain<ECoordinateFrame>	CListenerChain;
		typedef CListenerChain::SCallback			SListener;

		template<typename T, void (T::*_Method)(ECoordinateFrame)>
		static SListener	MakeListener(T *object) { return CListenerChain::template Make<T, _Method>(object); }

		static bool		AddGlobalFrameListener(const SListener &listener);
		// Removes the last entry equal to the listener; the ones registered after
		// it move down, so the others keep their calling order.
		static void		RemoveGlobalFrameListener(const SListener &listener);
		static u32		GlobalFrameListenerCount();
	};
}
