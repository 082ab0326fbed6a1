// One decoded mfn3 instruction (lerp, clamp, within), shared by the generic
// handler and the wide ones: the checks every table makes, the element
// count and the three sources as lane-loop sources. Private to the plug-in's
// sources.
#pragma once

#include "cbvm_lane_blocks.h"

namespace Flarewisp
{
	namespace CBVM
	{
		struct SFunction3Call
		{
			u32				m_Function = 0;		// SOp_MathFunc3::EFunc
			bool			m_IsFloat = false;
			u8				*m_Dst = nullptr;
			u32				m_Lanes = 0;		// count x components
			Lanes::SSource	m_Src[3];
		};

		// False when the instruction computes nothing: an unknown function, a
		// missing register, a type other than int..int4 and float..float4, lerp on
		// integers, or a three-component result whose stride is not 12 (reported
		// once per site, nothing written).
		bool	PrepareFunction3(const CBytecodeExecContext &context, const u8 *instruction, SFunction3Call &call);
		// The four-lane kernels of every function and type.
		void	RunFunction3(SFunction3Call &call);
	}
}
