// The lane-wise engine of the bitwise handlers (andn, orn, and select with a
// mask per component): a flat run of 32-bit lanes in 48-byte blocks, then the
// last lanes one at a time.
//
// A varying operand is read in place and advances 48 bytes per block; a
// uniform one is first copied into a 48-byte block repeating its element
// (4, 8, 12 or 16 bytes: 48 is a multiple of each), which every block reads
// again. Blocks start on element boundaries, so the replicated copies stay in
// phase with the streams. Each 16-byte piece is loaded whole before it is
// stored: a result that is one of its sources is computed correctly.
#pragma once

#include "cbvm_op_common.h"

#include "mt_simd_sse2.h"

namespace Flarewisp
{
	namespace CBVM
	{
		constexpr u32	kLaneBlockBytes = 48;

		struct SLaneOperand
		{
			const u8	*m_Data;
			bool		m_Advance;
		};

		// Sets up `operand` for the engine: in place when `step` is non-zero,
		// otherwise replicated into `block` (kLaneBlockBytes, 16-byte aligned).
		inline SLaneOperand	LaneOperand(const u8 *src, u32 step, u32 elementSize, u8 *block)
		{
			if (step != 0)
				return SLaneOperand{ src, true };
			Replicate(block, src, elementSize, kLaneBlockBytes);
			return SLaneOperand{ block, false };
		}

		// _Op has `SIMD::Int4 operator()(Int4...)` and `u32 operator()(u32...)`
		// over _N operands.
		template<u32 _N, typename _Op>
		void	LanewiseRun(u8 *dst, SLaneOperand (&ops)[_N], u32 lanes, const _Op &op)
		{
			using SIMD::Int4;
			const u8	*p[_N];
			for (u32 k = 0; k < _N; ++k)
				p[k] = ops[k].m_Data;
			u32	done = 0;
			for (; done + 12 <= lanes; done += 12)
			{
				for (u32 v = 0; v < kLaneBlockBytes; v += 16)
				{
					Int4	r;
					if constexpr (_N == 2)
						r = op(SIMD::LoadInt(p[0] + v), SIMD::LoadInt(p[1] + v));
					else
						r = op(SIMD::LoadInt(p[0] + v), SIMD::LoadInt(p[1] + v), SIMD::LoadInt(p[2] + v));
					SIMD::StoreInt(dst + v, r);
				}
				dst += kLaneBlockBytes;
				for (u32 k = 0; k < _N; ++k)
					p[k] += ops[k].m_Advance ? kLaneBlockBytes : 0;
			}
			for (u32 j = 0; done < lanes; ++done, ++j)
			{
				u32	r;
				if constexpr (_N == 2)
					r = op(LoadLane(p[0] + 4 * j), LoadLane(p[1] + 4 * j));
				else
					r = op(LoadLane(p[0] + 4 * j), LoadLane(p[1] + 4 * j), LoadLane(p[2] + 4 * j));
				StoreLane(dst + 4 * j, r);
			}
		}
	}
}
