// Sort keys from particle pages: the key builders of one page run (a dense
// four-wide path when every slot is drawn, a compacting path over the enabled
// mask otherwise) and the builders' widening steps.
#include "ge_triangle_sorter.h"

#include "kr_perf_monitor.h"
#include "kr_profiler.h"

#include <emmintrin.h>

namespace Flarewisp
{
	namespace
	{
		// Keys from the float bits of four squared distances or sort values.
		struct SPositionKeys
		{
			static constexpr u32	kInvalid = SortKeys::kInvalidPosition;
			static QW_FORCEINLINE __m128i	Map(__m128i bits) { return _mm_xor_si128(bits, _mm_set1_epi32(-1)); }
			static QW_FORCEINLINE u32		Map(u32 bits) { return ~bits; }
		};
		struct SSortValueKeys
		{
			static constexpr u32	kInvalid = SortKeys::kInvalidSortValue;
			static QW_FORCEINLINE __m128i	Map(__m128i bits)
			{
				const __m128i	flip = _mm_or_si128(_mm_srai_epi32(bits, 31), _mm_set1_epi32(s32(0x80000000u)));
				return _mm_xor_si128(bits, flip);
			}
			static QW_FORCEINLINE u32		Map(u32 bits) { return bits ^ ((bits & 0x80000000u) != 0 ? 0xFFFFFFFFu : 0x80000000u); }
		};

		// Values first + k x step.
		struct SLinearValues
		{
			u32		m_First;
			u32		m_Step;

			QW_FORCEINLINE void	Emit4(SSortEntry *out, u32 k, __m128i keys) const
			{
				const u32		v = m_First + k * m_Step;
				const __m128i	values = _mm_add_epi32(_mm_set1_epi32(s32(v)), _mm_setr_epi32(0, s32(m_Step), s32(2 * m_Step), s32(3 * m_Step)));
				_Store4(out + k, keys, values);
			}
			QW_FORCEINLINE void	Emit1(SSortEntry *out, u32 k, u32 key) const { out[k] = SSortEntry{ key, m_First + k * m_Step }; }

			static QW_FORCEINLINE void		_Store4(SSortEntry *out, __m128i keys, __m128i values)
			{
				_mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(keys, values));
				_mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2), _mm_unpackhi_epi32(keys, values));
			}
		};

		// Values from the indirection list; a value not below the limit makes the
		// entry invalid (key kInvalid, value 0).
		template<typename _Keys>
		struct SIndirectValues
		{
			const u32	*m_Indirection;
			u32			m_Limit;

			QW_FORCEINLINE void	Emit4(SSortEntry *out, u32 k, __m128i keys) const
			{
				const __m128i	bias = _mm_set1_epi32(s32(0x80000000u));
				const __m128i	x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m_Indirection + k));
				const __m128i	valid = _mm_cmplt_epi32(_mm_xor_si128(x, bias), _mm_xor_si128(_mm_set1_epi32(s32(m_Limit)), bias));
				const __m128i	k4 = _mm_or_si128(_mm_and_si128(valid, keys), _mm_andnot_si128(valid, _mm_set1_epi32(s32(_Keys::kInvalid))));
				const __m128i	v4 = _mm_and_si128(valid, x);
				SLinearValues::_Store4(out + k, k4, v4);
			}
			QW_FORCEINLINE void	Emit1(SSortEntry *out, u32 k, u32 key) const
			{
				const u32	x = m_Indirection[k];
				out[k] = x < m_Limit ? SSortEntry{ key, x } : SSortEntry{ _Keys::kInvalid, 0 };
			}
		};

		// Four squared distances from four packed CFloat3 (48 bytes at p).
		QW_FORCEINLINE __m128	_SquaredDistances4(const float *p, __m128 vx, __m128 vy, __m128 vz)
		{
			const __m128	a = _mm_loadu_ps(p);		// x0 y0 z0 x1
			const __m128	b = _mm_loadu_ps(p + 4);	// y1 z1 x2 y2
			const __m128	c = _mm_loadu_ps(p + 8);	// z2 x3 y3 z3
			const __m128	x = _mm_shuffle_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 3, 0, 0)), _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 1, 2, 2)), _MM_SHUFFLE(2, 0, 2, 0));
			const __m128	y = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)), _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
			const __m128	z = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)), _mm_shuffle_ps(c, c, _MM_SHUFFLE(3, 3, 0, 0)), _MM_SHUFFLE(2, 0, 2, 0));
			const __m128	dx = _mm_sub_ps(x, vx);
			const __m128	dy = _mm_sub_ps(y, vy);
			const __m128	dz = _mm_sub_ps(z, vz);
			return _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
		}

		QW_FORCEINLINE u32	_Bits(float f) { return __builtin_bit_cast(u32, f); }

		// Entries from c floats (squared distances or sort values), written front
		// to back: the floats may lie in the upper half of the entries themselves
		// (from entry c / 2 on), each group being read before it is overwritten.
		template<typename _Keys, typename _Values>
		void	_Widen(SSortEntry *out, u32 c, const float *source, const _Values &values)
		{
			u32	k = 0;
			for (; k + 4 <= c; k += 4)
			{
				const __m128i	bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + k));
				values.Emit4(out, k, _Keys::Map(bits));
			}
			for (; k < c; ++k)
			{
				const u32	bits = _Bits(source[k]);
				values.Emit1(out, k, _Keys::Map(bits));
			}
		}

		// The compacting path: gathers the drawn slots' floats into the upper half
		// of the entries, then widens them. A mask that ends early (or runs out of
		// drawn slots) leaves the rest as keys of an infinite distance or -inf.
		template<typename _Keys, typename _Values, typename _Read>
		void	_Compact(TMemoryView<SSortEntry> out, u32 slotCount, TMemoryView<const u8> mask, const _Values &values, float pad, _Read &&read)
		{
			const u32	c = out.Count();
			float		*gathered = reinterpret_cast<float*>(out.Data() + c / 2);
			u32			k = 0;
			for (u32 slot = 0; slot < slotCount && k < c; ++slot)
			{
				if (slot < mask.Count() && mask[slot] == 0)
					continue;
				gathered[k++] = read(slot);
			}
			for (; k < c; ++k)
				gathered[k] = pad;
			_Widen<_Keys>(out.Data(), c, gathered, values);
		}

		// A stream of stride 0: one key for every entry.
		template<typename _Values>
		void	_SharedKey(SSortEntry *out, u32 c, u32 key, const _Values &values)
		{
			const __m128i	keys = _mm_set1_epi32(s32(key));
			u32	k = 0;
			for (; k + 4 <= c; k += 4)
				values.Emit4(out, k, keys);
			for (; k < c; ++k)
				values.Emit1(out, k, key);
		}

		template<typename _Values>
		void	_PositionKeys(TMemoryView<SSortEntry> out, const TStridedMemoryView<const CFloat3> &stream, const CFloat3 &view, TMemoryView<const u8> mask, const _Values &values)
		{
			const u32	c = out.Count();
			if (c == 0)
				return;
			const u32	s = stream.Count();
			const u32	stride = stream.Stride();
			if (c < s)
			{
				const float	inf = __builtin_inff();
				_Compact<SPositionKeys>(out, s, mask, values, inf, [&](u32 slot) { return SortKeys::SquaredDistance(stream[slot], view); });
				return;
			}
			SSortEntry	*dst = out.Data();
			if (stride == 0)
				return _SharedKey(dst, c, SortKeys::FromPosition(stream[0], view), values);
			u32	k = 0;
			if (stride == sizeof(CFloat3))
			{
				const float		*p = &stream.Data()->x();
				const __m128	vx = _mm_set1_ps(view.x());
				const __m128	vy = _mm_set1_ps(view.y());
				const __m128	vz = _mm_set1_ps(view.z());
				for (; k + 4 <= c; k += 4)
				{
					const __m128	d2 = _SquaredDistances4(p + 3 * k, vx, vy, vz);
					values.Emit4(dst, k, SPositionKeys::Map(_mm_castps_si128(d2)));
				}
			}
			else
				CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY, "Render sort: input positions have uncommon stride");
			for (; k < c; ++k)
				values.Emit1(dst, k, SortKeys::FromPosition(stream[k], view));
		}

		template<typename _Values>
		void	_SortValueKeys(TMemoryView<SSortEntry> out, const TStridedMemoryView<const float> &stream, TMemoryView<const u8> mask, const _Values &values)
		{
			const u32	c = out.Count();
			if (c == 0)
				return;
			const u32	s = stream.Count();
			const u32	stride = stream.Stride();
			if (c < s)
			{
				const float	negInf = -__builtin_inff();
				_Compact<SSortValueKeys>(out, s, mask, values, negInf, [&](u32 slot) { return stream[slot]; });
				return;
			}
			SSortEntry	*dst = out.Data();
			if (stride == sizeof(float))
			{
				_Widen<SSortValueKeys>(dst, c, stream.Data(), values);
				return;
			}
			if (stride == 0)
				return _SharedKey(dst, c, SortKeys::FromSortValue(stream[0]), values);
			CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY, "Render sort: input sort-values have uncommon stride");
			for (u32 k = 0; k < c; ++k)
				values.Emit1(dst, k, SortKeys::FromSortValue(stream[k]));
		}
	}

	//----------------------------------------------------------------------------

	void	CTriangleSorter::_BuildPositionKeys(TMemoryView<SSortEntry> out, const TStridedMemoryView<const CFloat3> &stream, const CFloat3 &viewPosition, TMemoryView<const u8> mask, u32 firstValue, u32 step)
	{
		_PositionKeys(out, stream, viewPosition, mask, SLinearValues{ firstValue, step });
	}

	void	CTriangleSorter::_BuildSortValueKeys(TMemoryView<SSortEntry> out, const TStridedMemoryView<const float> &stream, TMemoryView<const u8> mask, u32 firstValue, u32 step)
	{
		_SortValueKeys(out, stream, mask, SLinearValues{ firstValue, step });
	}

	void	CTriangleSorter::_BuildPositionKeysIndirect(TMemoryView<SSortEntry> out, const TStridedMemoryView<const CFloat3> &stream, const CFloat3 &viewPosition, TMemoryView<const u8> mask, const u32 *indirection, u32 limit)
	{
		_PositionKeys(out, stream, viewPosition, mask, SIndirectValues<SPositionKeys>{ indirection, limit });
	}

	void	CTriangleSorter::_BuildSortValueKeysIndirect(TMemoryView<SSortEntry> out, const TStridedMemoryView<const float> &stream, TMemoryView<const u8> mask, const u32 *indirection, u32 limit)
	{
		_SortValueKeys(out, stream, mask, SIndirectValues<SSortValueKeys>{ indirection, limit });
	}

	void	CTriangleSorter::_WidenSortValues(TMemoryView<SSortEntry> out, const float *values, u32 firstValue, u32 step)
	{
		_Widen<SSortValueKeys>(out.Data(), out.Count(), values, SLinearValues{ firstValue, step });
	}

	void	CTriangleSorter::_WidenSortValuesIndirect(TMemoryView<SSortEntry> out, const float *values, const u32 *indirection, u32 limit)
	{
		_Widen<SSortValueKeys>(out.Data(), out.Count(), values, SIndirectValues<SSortValueKeys>{ indirection, limit });
	}
}
