// The curve units' shared helpers: the kernel view over a descriptor's
// arrays, ordered limits and clamping. Private to src/eu_curves.
#pragma once

#include "eu_curve_descriptor.h"

namespace Flarewisp
{
	namespace CurveView
	{
		// min(hi, max(lo, v)): NaN becomes lo.
		inline float	Clamp(float v, float lo, float hi)
		{
			const float	w = v > lo ? v : lo;
			return w < hi ? w : hi;
		}

		// Limits may be given swapped: each component is ordered before use.
		// A NaN component keeps the limits as given.
		inline void	OrderLimits(const CFloat4 &a, const CFloat4 &b, CFloat4 &lo, CFloat4 &hi)
		{
			for (u32 c = 0; c < 4; ++c)
			{
				const bool	swap = b[c] < a[c];
				lo[c] = swap ? b[c] : a[c];
				hi[c] = swap ? a[c] : b[c];
			}
		}

		template<typename _Type> struct TDimensionOf { static constexpr u32 kValue = sizeof(_Type) / sizeof(float); };

		// The kernel view over `keys` keys of `curve`. Tangents only when there
		// are exactly twice as many as values; limits ordered, or infinite.
		template<typename _Type>
		TInterpolableVectorArrayView<_Type>	Build(const CCurveDescriptor &curve, u32 keys, bool withLimits)
		{
			constexpr u32	kDim = TDimensionOf<_Type>::kValue;
			TInterpolableVectorArrayView<_Type>	view;
			view.m_Interpolator = reinterpret_cast<const s32*>(&curve.m_Interpolator);
			view.m_KeyCount = keys;
			view.m_Times = curve.m_Times.Data();
			view.m_Values = reinterpret_cast<const _Type*>(curve.m_FloatValues.Data());
			const bool	tangents = !curve.m_FloatTangents.Empty() && u64(curve.m_FloatTangents.Count()) == 2ull * curve.m_FloatValues.Count();
			view.m_Tangents = tangents ? reinterpret_cast<const _Type*>(curve.m_FloatTangents.Data()) : nullptr;
			CFloat4	lo(-__builtin_inff()), hi(__builtin_inff());
			if (withLimits)
				OrderLimits(curve.m_MinLimits, curve.m_MaxLimits, lo, hi);
			float	*minLimits = reinterpret_cast<float*>(&view.m_MinLimits);
			float	*maxLimits = reinterpret_cast<float*>(&view.m_MaxLimits);
			for (u32 c = 0; c < kDim; ++c)
			{
				minLimits[c] = lo[c];
				maxLimits[c] = hi[c];
			}
			return view;
		}

		// A curve of one key runs the kernels as two keys at the key's time:
		// the zero-length segment evaluates at its first key, so every
		// interpolator gives the key's value (limits applied), the derivative
		// is 0 and the integral the value times the interval's length.
		template<typename _Type>
		struct TOneKeyPair
		{
			float	m_Times[2];
			_Type	m_Values[2];
			_Type	m_Tangents[4];
		};

		// Build over the curve's keys, a curve of one key through `pair`.
		template<typename _Type>
		TInterpolableVectorArrayView<_Type>	BuildAny(const CCurveDescriptor &curve, u32 keys, bool withLimits, TOneKeyPair<_Type> &pair)
		{
			TInterpolableVectorArrayView<_Type>	view = Build<_Type>(curve, keys, withLimits);
			if (keys != 1)
				return view;
			pair.m_Times[0] = pair.m_Times[1] = view.m_Times[0];
			pair.m_Values[0] = pair.m_Values[1] = view.m_Values[0];
			if (view.m_Tangents != nullptr)
			{
				pair.m_Tangents[0] = pair.m_Tangents[2] = view.m_Tangents[0];
				pair.m_Tangents[1] = pair.m_Tangents[3] = view.m_Tangents[1];
				view.m_Tangents = pair.m_Tangents;
			}
			view.m_KeyCount = 2;
			view.m_Times = pair.m_Times;
			view.m_Values = pair.m_Values;
			return view;
		}
	}
}
