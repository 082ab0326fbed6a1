// HalfFloat: conversion between 32-bit floats and 16-bit half floats.
//
// The scalar conversions (FromFloatBits, FromFloat, ToFloatBits, ToFloat)
// and their rules are in the kernel's kr_half_float.h, included here.
//
// - s_ToFloatTable holds the float bits of the halves 0x0000-0x7FFF (sign
//   clear), for bulk conversion with one load per element; OR in
//   (half & 0x8000) << 16 for the sign. It is a compile-time constant, so it
//   is complete before any code of the process runs and is never released.
#pragma once

#include "kr_half_float.h"

namespace Flarewisp
{
	namespace HalfFloat
	{
		inline constexpr u32 kToFloatTableSize = 32768;

		// Fills 32768 words with the float bits of the halves 0x0000 to 0x7FFF.
		QW_FORCEINLINE constexpr void BuildToFloatTable(u32 *table)
		{
			for (u32 i = 0; i < kToFloatTableSize; ++i)
				table[i] = ToFloatBits(static_cast<u16>(i));
		}

		struct SToFloatTableStorage
		{
			u32		m_Bits[kToFloatTableSize];

			constexpr SToFloatTableStorage() : m_Bits{} { BuildToFloatTable(m_Bits); }
		};

		inline constexpr SToFloatTableStorage s_ToFloatTableStorage{};
		// Indexed by the 15 magnitude bits of a half; usable as a plain array.
		inline constexpr const u32 (&s_ToFloatTable)[kToFloatTableSize] = s_ToFloatTableStorage.m_Bits;
	}
}
