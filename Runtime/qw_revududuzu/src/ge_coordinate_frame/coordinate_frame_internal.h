// What the value and array conversions share: frame descriptions, the
// built-in transition table and the swizzle rules (library-internal).
#pragma once

#include "ge_coordinate_frame.h"

namespace Flarewisp
{
	namespace CoordinateFrameInternal
	{
		// How a frame carries frame 0's Right, Up and Backward axes.
		struct SFrameDesc
		{
			s32		m_Mapping[3];
			u8		m_RightHanded;
		};

		// One pair of built-in frames: x stays, y and z come from the source
		// components m_SrcY and m_SrcZ with the signs m_SignY and m_SignZ.
		struct STransition
		{
			s8		m_SignY;
			s8		m_SignZ;
			u8		m_SrcY;
			u8		m_SrcZ;
		};
		extern const STransition	g_BuiltinTransitions[4 * 4];

		// The frame id itself, or frame 0 (after an assertion) when above 5.
		ECoordinateFrame	Checked(ECoordinateFrame frame);
		// Frame 0's axes, in frame 0: Right, Up, Backward.
		SFrameDesc			DescOf(ECoordinateFrame frame);
		// False for an invalid axis system.
		bool				DescOf(const SAxisSystem &axes, SFrameDesc &outDesc);

		// The signed swizzle between two descriptions (the general rule).
		void	GeneralSwizzle(const SFrameDesc &from, const SFrameDesc &to, bool ignoreSigns, s32 outSwizzle[3]);
		// The signed swizzle between two frames: the table for built-in pairs.
		void	FrameSwizzle(ECoordinateFrame from, ECoordinateFrame to, bool ignoreSigns, s32 outSwizzle[3]);

		// A swizzle and the handedness change of one conversion, or nothing to do.
		struct SConversion
		{
			s32		m_Swizzle[3];
			bool	m_FlipHandedness;
		};
		// False when the conversion changes nothing: equal frames, or frames (one
		// of them a user frame) with the same axes.
		bool	ResolveArrayConversion(ECoordinateFrame from, ECoordinateFrame to, SConversion &out);
		// False for equal or invalid axis systems.
		bool	ResolveArrayConversion(const SAxisSystem &from, const SAxisSystem &to, SConversion &out);

		// The global-frame listener broadcast (coordinate_frame_listeners.cpp).
		void	NotifyGlobalFrameListeners();
	}
}
