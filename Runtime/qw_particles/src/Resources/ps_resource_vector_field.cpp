/*
 * Maintains the state of a vector-field grid and finds the smallest and largest value of each of
 * its three components. GetVector3MinMax first asks ReadableComponents whether the buffer covers
 * the dimensions, then picks a pass by storage format. Each pass compares integer keys in SSE2
 * blocks, folds the lanes into one SExtremes and finishes the leftover elements one by one. The
 * winning keys are then decoded into the field's value range. The passes tell components apart by
 * position alone, so they depend on the data being tightly interleaved x y z vectors.
 */
#include "ps_resource_vector_field.h"

#include "kr_profiler_scope.h"
#include "kr_half_float.h"

#include <emmintrin.h>
#include <utility>

namespace Flarewisp
{
	void	CVectorField::Clear()
	{
		m_Data = nullptr;
		m_Format = DataType_Fp32;
		m_HasValueRange = 0;
		m_ValueMin = CFloat3(0.0f);
		m_ValueMax = CFloat3(0.0f);
		m_Dimensions = CUint4(0u);
		m_BoundsMin = CFloat4(0.0f);
		m_BoundsMax = CFloat4(0.0f);
		m_ValueScale = 1.0f;
		// An empty field takes the global frame's axes, so a later SetCoordinateFrame to that
		// frame finds nothing to convert.
		m_CoordinateFrame = CCoordinateFrame::GlobalFrame();
		m_FrameAxes = CCoordinateFrame::AxisSystemOf(m_CoordinateFrame);
		m_DataAxes = m_FrameAxes;
	}

	// Exchanges content only. The frame-change listeners stay with their object, so subscribers
	// keep following the field they registered on.
	void	CVectorField::Swap(CVectorField &other)
	{
		std::swap(m_Data, other.m_Data);
		std::swap(m_Format, other.m_Format);
		std::swap(m_CoordinateFrame, other.m_CoordinateFrame);
		std::swap(m_DataAxes, other.m_DataAxes);
		std::swap(m_HasValueRange, other.m_HasValueRange);
		std::swap(m_ValueMin, other.m_ValueMin);
		std::swap(m_ValueMax, other.m_ValueMax);
		std::swap(m_Dimensions, other.m_Dimensions);
		std::swap(m_BoundsMin, other.m_BoundsMin);
		std::swap(m_BoundsMax, other.m_BoundsMax);
		std::swap(m_ValueScale, other.m_ValueScale);
	}

	bool	CVectorField::CopyFrom(const CVectorField &other)
	{
		if (&other == this)
			return true;
		m_Data = other.m_Data;
		m_Format = other.m_Format;
		m_CoordinateFrame = other.m_CoordinateFrame;
		m_DataAxes = other.m_DataAxes;
		m_HasValueRange = other.m_HasValueRange;
		m_ValueMin = other.m_ValueMin;
		m_ValueMax = other.m_ValueMax;
		m_Dimensions = other.m_Dimensions;
		m_BoundsMin = other.m_BoundsMin;
		m_BoundsMax = other.m_BoundsMax;
		m_ValueScale = other.m_ValueScale;
		return true;
	}

	// Declares which axes the data is already in and moves no cell. It belongs after reading saved
	// data, before SetCoordinateFrame, which converts from m_DataAxes.
	void	CVectorField::SetSavedFrame(ECoordinateFrame frame, const SAxisSystem &axes)
	{
		m_CoordinateFrame = frame;
		m_FrameAxes = axes;
		m_DataAxes = axes;
	}

	// An unknown format gives 0. Callers divide by this size, so they must test for 0 first.
	u32		CVectorField::ComponentSize(u32 format)
	{
		switch (format)
		{
		case DataType_Fp32:	return 4;
		case DataType_Fp16:	return 2;
		case DataType_U8SN:	return 1;
		default:			return 0;
		}
	}

	u64		CVectorField::VectorCount() const
	{
		// Saturates: hand-made dimensions may overflow 64 bits.
		u64	count = m_Dimensions.x();
		for (u32 a = 1; a < 4; ++a)
			if (__builtin_mul_overflow(count, u64(m_Dimensions[a]), &count))
				return ~u64(0);
		// The saturated value is larger than any buffer could hold, so the size tests in
		// ReadableComponents and SetCoordinateFrame turn such a field away.
		return count;
	}

	namespace Helpers
	{
		namespace
		{
			// Every format is reduced on keys that order like the decoded values
			// (a total order: -0 below +0), so the lanes of the vectorised pass and
			// the scalar tail combine in any order to the same extremes. Only the
			// two extremes are decoded.
			//   Fp32: the float bits with the magnitude flipped below zero, as s32;
			//         NaNs never win.
			//   Fp16: the same on 16 bits (halves have no NaN: exponent 31 is finite
			//         in the runtime's half rules).
			//   U8SN: the byte itself, (b - 128) / 127 grows with b.
			struct SExtremes
			{
				// Indexed by component and held as keys, not values. Each pass sets starting
				// values before folding anything in.
				s32		m_Min[3];
				s32		m_Max[3];
			};

			// For a negative number the shifts build the mask 0x7FFFFFFF: -1.0 (0xBF800000)
			// becomes 0xC07FFFFF and -2.0 (0xC0000000) becomes 0xBFFFFFFF, which is smaller as
			// s32, as it should be. Positive numbers pass unchanged.
			QW_FORCEINLINE s32	FloatKey(u32 bits) { return s32(bits ^ (u32(s32(bits) >> 31) >> 1)); }
			// The sign bit is never flipped, so applying the same mask again restores the original
			// bits.
			QW_FORCEINLINE u32	FloatFromKey(s32 key) { return u32(key) ^ (u32(key >> 31) >> 1); }
			QW_FORCEINLINE s32	HalfKey(u16 h) { return s16(u16(h ^ (u16(s16(h) >> 15) >> 1))); }
			QW_FORCEINLINE u16	HalfFromKey(s32 key) { return u16(u16(key) ^ (u16(s16(key) >> 15) >> 1)); }

			// These are the keys of the infinities: 0xFF800000 with its magnitude flipped is
			// 0x807FFFFF.
			constexpr u32	kFloatPlusInfKey = 0x7F800000u;
			constexpr u32	kFloatMinusInfKey = 0x807FFFFFu;

			// Folds the lanes of three 128-bit accumulators, holding `lanes`
			// elements each in the interleaved x y z order, into the extremes.
			template<typename _Lane>
			void	FoldLanes(SExtremes &out, const __m128i (&mins)[3], const __m128i (&maxs)[3])
			{
				constexpr u32	kLanes = 16 / sizeof(_Lane);
				for (u32 r = 0; r < 3; ++r)
				{
					_Lane	lo[kLanes], hi[kLanes];
					_mm_storeu_si128(reinterpret_cast<__m128i*>(lo), mins[r]);
					_mm_storeu_si128(reinterpret_cast<__m128i*>(hi), maxs[r]);
					for (u32 j = 0; j < kLanes; ++j)
					{
						// Three registers hold a multiple of three elements, so a lane means the
						// same component in every block. With four lanes, register 1 lane 0 is
						// element 4, and 4 % 3 = 1 makes it y.
						const u32	c = (r * kLanes + j) % 3;
						out.m_Min[c] = s32(lo[j]) < out.m_Min[c] ? s32(lo[j]) : out.m_Min[c];
						out.m_Max[c] = s32(hi[j]) > out.m_Max[c] ? s32(hi[j]) : out.m_Max[c];
					}
				}
			}

			// Picks a where the mask is set and b elsewhere, bit by bit, so each mask lane must be
			// all ones or all zeros, as the SSE2 comparisons produce.
			QW_FORCEINLINE __m128i	Select(__m128i mask, __m128i a, __m128i b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }

			// One stored element; the data of a buffer need not be aligned to it.
			template<typename _Element>
			QW_FORCEINLINE _Element	LoadElement(const u8 *data, u64 index)
			{
				_Element	e;
				__builtin_memcpy(&e, data + index * sizeof(_Element), sizeof(_Element));
				return e;
			}

			void	ExtremesF32(SExtremes &out, const u8 *data, u64 count)
			{
				QW_PROFILE_SCOPE("_GetVector3MinMaxF32");
				for (u32 c = 0; c < 3; ++c)
				{
					// The minimum starts at the top and the maximum at the bottom. If they are
					// still crossed at the end, no number was seen for that component.
					out.m_Min[c] = s32(kFloatPlusInfKey);
					out.m_Max[c] = s32(kFloatMinusInfKey);
				}
				const __m128i	magnitude = _mm_set1_epi32(0x7FFFFFFF);
				const __m128i	plusInf = _mm_set1_epi32(s32(kFloatPlusInfKey));
				const __m128i	minusInf = _mm_set1_epi32(s32(kFloatMinusInfKey));
				__m128i	mins[3] = { plusInf, plusInf, plusInf };
				__m128i	maxs[3] = { minusInf, minusInf, minusInf };
				// Twelve floats are four whole vectors and fill exactly three registers.
				const u64	blocks = count / 12;
				for (u64 b = 0; b < blocks; ++b)
				{
					for (u32 r = 0; r < 3; ++r)
					{
						const __m128i	bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + (b * 12 + r * 4) * 4));
						const __m128i	key = _mm_xor_si128(bits, _mm_srli_epi32(_mm_srai_epi32(bits, 31), 1));
						// A NaN has magnitude bits above those of infinity. It is replaced by the
						// starting value of each side, which cannot improve on what is already
						// there.
						const __m128i	nan = _mm_cmpgt_epi32(_mm_and_si128(bits, magnitude), plusInf);
						const __m128i	forMin = Select(nan, plusInf, key);
						const __m128i	forMax = Select(nan, minusInf, key);
						// SSE2 has no 32-bit signed minimum or maximum, hence the comparison and
						// Select.
						mins[r] = Select(_mm_cmpgt_epi32(mins[r], forMin), forMin, mins[r]);
						maxs[r] = Select(_mm_cmpgt_epi32(forMax, maxs[r]), forMax, maxs[r]);
					}
				}
				FoldLanes<s32>(out, mins, maxs);
				// Finishes what does not fill a block: 125 vectors give 375 components, 31 blocks
				// cover 372 and three remain. Blocks end on a whole vector, so i % 3 is still the
				// component.
				for (u64 i = blocks * 12; i < count; ++i)
				{
					const u32	bits = LoadElement<u32>(data, i);
					if ((bits & 0x7FFFFFFFu) > kFloatPlusInfKey)
						continue;
					const u32	c = u32(i % 3);
					const s32	key = FloatKey(bits);
					out.m_Min[c] = key < out.m_Min[c] ? key : out.m_Min[c];
					out.m_Max[c] = key > out.m_Max[c] ? key : out.m_Max[c];
				}
			}

			void	ExtremesF16(SExtremes &out, const u8 *data, u64 count)
			{
				QW_PROFILE_SCOPE("_GetVector3MinMaxF16");
				for (u32 c = 0; c < 3; ++c)
				{
					out.m_Min[c] = 0x7FFF;
					out.m_Max[c] = -0x8000;
				}
				__m128i	mins[3], maxs[3];
				for (u32 r = 0; r < 3; ++r)
				{
					mins[r] = _mm_set1_epi16(0x7FFF);
					maxs[r] = _mm_set1_epi16(-0x8000);
				}
				// 24 halves are eight vectors in three registers; here SSE2 does have the signed
				// minimum and maximum.
				const u64	blocks = count / 24;
				for (u64 b = 0; b < blocks; ++b)
				{
					for (u32 r = 0; r < 3; ++r)
					{
						const __m128i	bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + (b * 24 + r * 8) * 2));
						const __m128i	key = _mm_xor_si128(bits, _mm_srli_epi16(_mm_srai_epi16(bits, 15), 1));
						mins[r] = _mm_min_epi16(mins[r], key);
						maxs[r] = _mm_max_epi16(maxs[r], key);
					}
				}
				FoldLanes<s16>(out, mins, maxs);
				for (u64 i = blocks * 24; i < count; ++i)
				{
					const u32	c = u32(i % 3);
					const s32	key = HalfKey(LoadElement<u16>(data, i));
					out.m_Min[c] = key < out.m_Min[c] ? key : out.m_Min[c];
					out.m_Max[c] = key > out.m_Max[c] ? key : out.m_Max[c];
				}
			}

			void	ExtremesU8SN(SExtremes &out, const u8 *data, u64 count)
			{
				QW_PROFILE_SCOPE("_GetVector3MinMaxU8SN");
				for (u32 c = 0; c < 3; ++c)
				{
					out.m_Min[c] = 255;
					out.m_Max[c] = 0;
				}
				__m128i	mins[3], maxs[3];
				for (u32 r = 0; r < 3; ++r)
				{
					// All bits set is 255 in each unsigned byte, the highest start for a minimum.
					mins[r] = _mm_set1_epi8(-1);
					maxs[r] = _mm_setzero_si128();
				}
				// 48 bytes are sixteen vectors in three registers.
				const u64	blocks = count / 48;
				for (u64 b = 0; b < blocks; ++b)
				{
					for (u32 r = 0; r < 3; ++r)
					{
						const __m128i	bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + b * 48 + r * 16));
						mins[r] = _mm_min_epu8(mins[r], bytes);
						maxs[r] = _mm_max_epu8(maxs[r], bytes);
					}
				}
				FoldLanes<u8>(out, mins, maxs);
				for (u64 i = blocks * 48; i < count; ++i)
				{
					const u32	c = u32(i % 3);
					out.m_Min[c] = s32(data[i]) < out.m_Min[c] ? s32(data[i]) : out.m_Min[c];
					out.m_Max[c] = s32(data[i]) > out.m_Max[c] ? s32(data[i]) : out.m_Max[c];
				}
			}

			// Byte 128 decodes to 0, 255 to 1 and 1 to -1; byte 0 falls slightly below -1.
			float	DecodeU8SN(s32 byte) { return float(byte - 128) / 127.0f; }

			// The element count the field's data holds for its dimensions, or 0
			// when there is nothing to read or the buffer is too small for them.
			u64		ReadableComponents(const CVectorField &field)
			{
				const u32	size = CVectorField::ComponentSize(field.m_Format);
				const u64	vectors = field.VectorCount();
				if (field.m_Data == nullptr || size == 0 || vectors == 0)
					return 0;
				// Each factor is below 2^32: compare without multiplying past 64 bits.
				const u64	available = field.m_Data->DataSize() / (3u * size);
				// A 4 x 4 x 4 x 1 grid of halves has 64 vectors, needs 384 bytes and gives 192
				// components. Multiplying by three cannot overflow once the count is known to fit
				// the buffer.
				return vectors <= available ? vectors * 3 : 0;
			}

			void	ClearRange(CVectorField &field)
			{
				field.m_ValueMin = CFloat3(0.0f);
				field.m_ValueMax = CFloat3(0.0f);
				field.m_HasValueRange = 0;
			}
		}

		void	GetVector3MinMax(CVectorField &field)
		{
			const u64	count = ReadableComponents(field);
			if (count == 0)
			{
				// A field that cannot be read loses its old range, so no stale values are taken
				// for current ones.
				ClearRange(field);
				return;
			}
			SExtremes	e;
			const u8	*data = field.m_Data->Data();
			float		lo[3], hi[3];
			switch (field.m_Format)
			{
			case CVectorField::DataType_Fp32:
				ExtremesF32(e, data, count);
				for (u32 c = 0; c < 3; ++c)
				{
					// Nothing but NaNs along a component leaves the keys crossed.
					const bool	none = e.m_Min[c] > e.m_Max[c];
					// A component made only of NaNs gets the range 0 to 0 instead of decoded
					// starting keys.
					lo[c] = none ? 0.0f : std::bit_cast<float>(FloatFromKey(e.m_Min[c]));
					hi[c] = none ? 0.0f : std::bit_cast<float>(FloatFromKey(e.m_Max[c]));
				}
				break;
			case CVectorField::DataType_Fp16:
				ExtremesF16(e, data, count);
				for (u32 c = 0; c < 3; ++c)
				{
					// No such test is needed here: count is a nonzero multiple of three and no
					// half is skipped, so each component has a minimum and a maximum.
					lo[c] = HalfFloat::ToFloat(HalfFromKey(e.m_Min[c]));
					hi[c] = HalfFloat::ToFloat(HalfFromKey(e.m_Max[c]));
				}
				break;
			// Only U8SN gets here, because ReadableComponents gives 0 for formats without a size.
			default:
				ExtremesU8SN(e, data, count);
				for (u32 c = 0; c < 3; ++c)
				{
					lo[c] = DecodeU8SN(e.m_Min[c]);
					hi[c] = DecodeU8SN(e.m_Max[c]);
				}
				break;
			}
			field.m_ValueMin = CFloat3(lo[0], lo[1], lo[2]);
			field.m_ValueMax = CFloat3(hi[0], hi[1], hi[2]);
			field.m_HasValueRange = 1;
		}
	}
}
