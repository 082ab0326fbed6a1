// Layout checks and the clamped batch evaluation of keyed curves, over the
// maths library's interpolation kernels.
#include "eu_curve_descriptor.h"

#include <math.h>

namespace Flarewisp
{
	namespace
	{
		template<typename _Type> struct TDimensionOf;
		template<> struct TDimensionOf<CFloat3> { static constexpr u32 kValue = 3; };
		template<> struct TDimensionOf<CFloat4> { static constexpr u32 kValue = 4; };
		template<> struct TDimensionOf<CQuaternion> { static constexpr u32 kValue = 4; };

		// Limits may be given swapped: each component is ordered before use.
		void	OrderLimits(const CFloat4 &a, const CFloat4 &b, float *lo, float *hi, u32 count)
		{
			for (u32 c = 0; c < count; ++c)
			{
				lo[c] = a[c] < b[c] ? a[c] : b[c];
				hi[c] = a[c] < b[c] ? b[c] : a[c];
				if (a[c] != a[c] || b[c] != b[c])		// NaN: keep them as given
				{
					lo[c] = a[c];
					hi[c] = b[c];
				}
			}
		}
	}

	CCurveDescriptor::CCurveDescriptor()
	:	m_MinLimits(-INFINITY)
	,	m_MaxLimits(INFINITY)
	{
	}

	CCurveDescriptor::~CCurveDescriptor()
	{
	}

	bool	CCurveDescriptor::ValidateLayout() const
	{
		if (m_Dimension < 1 || m_Dimension > 4)
			return false;
		const u64	values = u64(m_Times.Count()) * m_Dimension;
		if (m_FloatValues.Count() != values)
			return false;
		return m_FloatTangents.Count() == 0 || m_FloatTangents.Count() == 2 * values;
	}

	CFloat2	CCurveDescriptor::ComputeTimeRange() const
	{
		if (m_Times.Empty())
			return CFloat2(0.0f);
		return CFloat2(m_Times[0], m_Times[m_Times.Count() - 1]);
	}

	CFloat2	CCurveDescriptor::UpdateCachedRange()
	{
		m_TimeRange = ComputeTimeRange();
		return m_TimeRange;
	}

	bool	CCurveDescriptor::_CanEval(u32 dimension, u32 cursorCount, u32 outCount) const
	{
		return m_Times.Count() >= 2 && cursorCount != 0 && cursorCount == outCount && m_Dimension == dimension && ValidateLayout();
	}

	template<typename _Type>
	void	CCurveDescriptor::_Eval(const TMemoryView<const float> &cursors, const TStridedMemoryView<_Type> &out) const
	{
		constexpr u32	kDim = TDimensionOf<_Type>::kValue;
		TInterpolableVectorArrayView<_Type>	view;
		view.m_Interpolator = reinterpret_cast<const s32*>(&m_Interpolator);
		view.m_KeyCount = m_Times.Count();
		view.m_Times = m_Times.Data();
		view.m_Values = reinterpret_cast<const _Type*>(m_FloatValues.Data());
		view.m_Tangents = m_FloatTangents.Empty() ? nullptr : reinterpret_cast<const _Type*>(m_FloatTangents.Data());
		float	lo[4], hi[4];
		OrderLimits(m_MinLimits, m_MaxLimits, lo, hi, kDim);
		float	*minLimits = reinterpret_cast<float*>(&view.m_MinLimits);
		float	*maxLimits = reinterpret_cast<float*>(&view.m_MaxLimits);
		for (u32 c = 0; c < kDim; ++c)
		{
			minLimits[c] = lo[c];
			maxLimits[c] = hi[c];
		}
		view.Eval(out, cursors);
	}

	bool	CCurveDescriptor::EvalClamped3(const TMemoryView<const float> &cursors, const TStridedMemoryView<CFloat3> &out) const
	{
		if (!_CanEval(3, cursors.Count(), out.Count()))
			return false;
		_Eval(cursors, out);
		return true;
	}

	bool	CCurveDescriptor::EvalClamped4(const TMemoryView<const float> &cursors, const TStridedMemoryView<CFloat4> &out) const
	{
		if (!_CanEval(4, cursors.Count(), out.Count()))
			return false;
		// A strided output of several elements is reported by the kernel itself.
		_Eval(cursors, out);
		return true;
	}

	bool	CCurveDescriptor::EvalQuaternions(const TMemoryView<const float> &cursors, const TStridedMemoryView<CQuaternion> &out) const
	{
		if (!_CanEval(4, cursors.Count(), out.Count()))
			return false;
		_Eval(cursors, out);
		return true;
	}
}
