// The curve descriptor's layout checks, array sizing, end values, time
// ranges and the clamped batch evaluation over the maths library's kernels.
#include "eu_curve_descriptor.h"
#include "eu_curve_maths.h"
#include "curve_view.h"

#include <math.h>

namespace Flarewisp
{
	// The limits start at minus and plus infinity, so cutting against them changes no finite value
	// until SetLimits narrows them.
	CCurveDescriptor::CCurveDescriptor()
	:	m_MinLimits(-INFINITY)
	,	m_MaxLimits(INFINITY)
	{
	}

	CCurveDescriptor::~CCurveDescriptor()
	{
	}

	// Returns false when the count does not fit or an allocation fails. Callers must then expect
	// the array to have kept a size that no longer matches its siblings.
	bool	CCurveDescriptor::_ResizeArray(HBO::TFieldArray<float> &array, u64 count)
	{
		// Callers compute counts in 64 bits. This test comes before the cast to u32 below, which
		// would otherwise wrap.
		if (count > 0xFFFFFFFFull)
			return false;
		// An array with storage grows with room to spare; the first allocation is exact.
		if (count > array.Capacity() && array.Capacity() != 0 &&
			!array.Reserve(HBO::CFieldArrayController::GrowCapacity(u32(count))))
			return false;
		return array.Resize(count);
	}

	// Each key needs one float per component, and tangents are either absent or two per float.
	// Three keys of dimension 2 need 6 values and 0 or 12 tangents. A curve without keys passes if
	// its dimension is valid.
	bool	CCurveDescriptor::ValidateLayout() const
	{
		if (m_Dimension < 1 || m_Dimension > 4)
			return false;
		const u64	values = u64(m_Times.Count()) * m_Dimension;
		if (m_FloatValues.Count() != values)
			return false;
		return m_FloatTangents.Count() == 0 || m_FloatTangents.Count() == 2 * values;
	}

	// The tolerant counterpart of ValidateLayout: it counts keys that have both a time and a
	// complete value. Five times with 7 floats of dimension 2 give 3 keys.
	u32	CCurveDescriptor::_UsableKeyCount() const
	{
		// Also keeps the division below from dividing by zero.
		if (m_Dimension < 1 || m_Dimension > 4)
			return 0;
		const u32	byValues = m_FloatValues.Count() / m_Dimension;
		return byValues < m_Times.Count() ? byValues : m_Times.Count();
	}

	bool	CCurveDescriptor::_HasUsableTangents() const
	{
		return !m_FloatTangents.Empty() && u64(m_FloatTangents.Count()) == 2ull * m_FloatValues.Count();
	}

	//----------------------------------------------------------------------------
	// End values, memory, sizing.

	CFloat4	CCurveDescriptor::_KeyValue(u32 key) const
	{
		const u32	d = m_Dimension;
		// A key without a complete value reads as zero instead of running past the array.
		if (d < 1 || d > 4 || u64(key + 1) * d > m_FloatValues.Count())
			return CFloat4(0.0f);
		const float	*v = m_FloatValues.Data() + u64(key) * d;
		// Narrow values are spread over the four lanes: one component fills them all, two repeat
		// as x, y, x, y, and three leave the last lane at zero.
		switch (d)
		{
		case 1:		return CFloat4(v[0]);
		case 2:		return CFloat4(v[0], v[1], v[0], v[1]);
		case 3:		return CFloat4(v[0], v[1], v[2], 0.0f);
		default:	return CFloat4(v[0], v[1], v[2], v[3]);
		}
	}

	CFloat4	CCurveDescriptor::FirstValue() const
	{
		return _KeyValue(0);
	}

	CFloat4	CCurveDescriptor::LastValue() const
	{
		// Keys are counted from the values, not the times. The zero case is handled apart because
		// keys - 1 would wrap.
		const u32	keys = m_Dimension >= 1 && m_Dimension <= 4 ? m_FloatValues.Count() / m_Dimension : 0;
		return keys != 0 ? _KeyValue(keys - 1) : CFloat4(0.0f);
	}

	// Counts reserved capacity rather than used elements, at 4 bytes per float, plus the object
	// itself.
	u64	CCurveDescriptor::MemoryFootprint() const
	{
		const u64	capacity = u64(m_Times.Capacity()) + m_FloatValues.Capacity() + m_FloatTangents.Capacity();
		return sizeof(CCurveDescriptor) + 4 * capacity;
	}

	// Tangents are resized only for splines; other interpolators leave them as they are, and
	// SyncTangents clears them. New elements get no values here.
	bool	CCurveDescriptor::Resize(u32 keyCount)
	{
		bool	ok = _ResizeArray(m_Times, keyCount);
		// The call stands before "&& ok" so that it runs even after an earlier failure. On false,
		// the arrays may therefore differ in length.
		ok = _ResizeArray(m_FloatValues, u64(keyCount) * m_Dimension) && ok;
		if (m_Interpolator == u32(CurveInterpolator_Spline))
			ok = _ResizeArray(m_FloatTangents, 2ull * keyCount * m_Dimension) && ok;
		return ok;
	}

	// Call this after the interpolator or the value count changes, so that the tangents match what
	// ValidateLayout expects.
	void	CCurveDescriptor::SyncTangents()
	{
		if (m_Interpolator != u32(CurveInterpolator_Spline))
		{
			m_FloatTangents.Clear();
			return;
		}
		const u64	wanted = 2ull * m_FloatValues.Count();
		const u32	had = m_FloatTangents.Count();
		if (had == wanted || !_ResizeArray(m_FloatTangents, wanted))
			return;
		// Existing tangents are kept and only the added tail is zeroed. After shrinking, the loop
		// has nothing to do.
		for (u32 i = had; i < m_FloatTangents.Count(); ++i)
			m_FloatTangents[i] = 0.0f;
	}

	// Stored as given, without ordering them; the readers pass both through OrderLimits first.
	void	CCurveDescriptor::SetLimits(const CFloat4 &minLimits, const CFloat4 &maxLimits)
	{
		m_MinLimits = minLimits;
		m_MaxLimits = maxLimits;
	}

	//----------------------------------------------------------------------------
	// Time ranges.

	CFloat2	CCurveDescriptor::ComputeTimeRange(bool trimFlatEnds) const
	{
		const u32	n = m_Times.Count();
		if (n == 0)
			return CFloat2(0.0f);
		// The layout check also keeps the indexing in the lambda below within the arrays.
		if (!trimFlatEnds || n <= 2 || !ValidateLayout())
			return CFloat2(m_Times[0], m_Times[n - 1]);

		const u32	d = m_Dimension;
		const float	*values = m_FloatValues.Data();
		const float	*tangents = m_Interpolator == u32(CurveInterpolator_Spline) && !m_FloatTangents.Empty() ? m_FloatTangents.Data() : nullptr;
		// Segment j joins keys j and j + 1.
		auto	flat = [=](u32 j) -> bool
		{
			for (u32 c = 0; c < d; ++c)
			{
				if (values[j * d + c] != values[(j + 1) * d + c])
					return false;
				// Key k stores its tangents at slots 2k and 2k + 1. Segment j leaves key j by slot
				// 2j + 1 and reaches key j + 1 by slot 2j + 2, so segment 0 looks at slots 1 and
				// 2. Equal end values alone do not make a spline segment flat.
				if (tangents != nullptr && (tangents[(2 * j + 1) * d + c] != 0.0f || tangents[(2 * j + 2) * d + c] != 0.0f))
					return false;
			}
			return true;
		};
		// Values 5, 5, 7, 9, 9 at times 0 to 4 stop s at key 1 and e at key 3, giving the range 1
		// to 3.
		u32	s = 0;
		while (s + 1 < n && flat(s))
			++s;
		// Every segment is flat, so the range collapses to the last key's time.
		if (s + 1 == n)
			return CFloat2(m_Times[n - 1], m_Times[n - 1]);
		u32	e = n - 1;
		while (e > 0 && flat(e - 1))
			--e;
		return CFloat2(m_Times[s], m_Times[e]);
	}

	// Must run after key times change: the short ValueBounds and ComputeRange read the cached
	// range without checking it.
	CFloat2	CCurveDescriptor::UpdateCachedRange()
	{
		m_TimeRange = ComputeTimeRange(false);
		return m_TimeRange;
	}

	CFloat2	CCurveDescriptor::UpdateCachedRangeAt()
	{
		return UpdateCachedRange();
	}

	bool	CCurveDescriptor::IsTimeRangeUpToDate() const
	{
		// Exact comparison is enough, since both sides are copies of key times, not results of
		// arithmetic.
		const CFloat2	range = ComputeTimeRange(false);
		return m_TimeRange.x() == range.x() && m_TimeRange.y() == range.y();
	}

	CFloat2	CCurveDescriptor::ClampToActiveRange(float a, float b) const
	{
		const CFloat2	active = ComputeTimeRange(true);
		// The two ends may come in either order and are sorted before clamping.
		const float		lo = a < b ? a : b;
		const float		hi = a < b ? b : a;
		return CFloat2(CurveView::Clamp(lo, active.x(), active.y()), CurveView::Clamp(hi, active.x(), active.y()));
	}

	void	CCurveDescriptor::ValueBounds(CFloat4 &outMin, CFloat4 &outMax, float t0, float t1) const
	{
		// Only complete keys are passed on, so arrays of unequal length are not read past their
		// end.
		const u32	keys = _UsableKeyCount();
		const u32	d = m_Dimension;
		CurveMaths::ComputeValueRange(outMin, outMax, d, m_Interpolator,
									  TMemoryView<const float>(m_Times.Data(), keys),
									  TMemoryView<const float>(m_FloatValues.Data(), keys * d),
									  t0, t1, _HasUsableTangents() ? m_FloatTangents.View() : TMemoryView<const float>());
		CFloat4	lo, hi;
		CurveView::OrderLimits(m_MinLimits, m_MaxLimits, lo, hi);
		for (u32 c = 0; c < 4; ++c)
		{
			// The minimum can only rise and the maximum only fall. A NaN bound fails the
			// comparison and is replaced by the limit.
			outMin[c] = outMin[c] > lo[c] ? outMin[c] : lo[c];
			outMax[c] = outMax[c] < hi[c] ? outMax[c] : hi[c];
		}
	}

	void	CCurveDescriptor::ValueBounds(CFloat4 &outMin, CFloat4 &outMax) const
	{
		ValueBounds(outMin, outMax, m_TimeRange.x(), m_TimeRange.y());
	}

	//----------------------------------------------------------------------------
	// Value sampling.

	bool	CCurveDescriptor::_CanEval(u32 dimension, u32 cursorCount, u32 outCount) const
	{
		// One key is enough here, unlike EvalRaw, which needs two. An empty batch counts as
		// failure.
		return m_Times.Count() >= 1 && cursorCount != 0 && cursorCount == outCount && m_Dimension == dimension && ValidateLayout();
	}

	template<typename _Type>
	void	CCurveDescriptor::_Eval(const TMemoryView<const float> &cursors, const TStridedMemoryView<_Type> &out) const
	{
		CurveView::TOneKeyPair<_Type>		pair;
		TInterpolableVectorArrayView<_Type>	view = CurveView::BuildAny<_Type>(*this, m_Times.Count(), true, pair);
		view.Eval(out, cursors);
	}

	bool	CCurveDescriptor::EvalClamped1(const TMemoryView<const float> &cursors, const TStridedMemoryView<float> &out) const
	{
		if (!_CanEval(1, cursors.Count(), out.Count()))
			return false;
		// Viewing the floats as CFloat1 with the caller's stride lets scalars share the vector
		// template.
		_Eval(cursors, TStridedMemoryView<CFloat1>(reinterpret_cast<CFloat1*>(out.Data()), out.Count(), out.Stride()));
		return true;
	}

	bool	CCurveDescriptor::EvalClamped2(const TMemoryView<const float> &cursors, const TStridedMemoryView<CFloat2> &out) const
	{
		if (!_CanEval(2, cursors.Count(), out.Count()))
			return false;
		_Eval(cursors, out);
		return true;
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

	namespace
	{
		// Writes tightly packed elements, whereas the clamped functions keep the caller's stride.
		template<typename _Type>
		void	EvalRawAs(const CCurveDescriptor &curve, u32 keys, const TMemoryView<const float> &cursors, float *out)
		{
			const TInterpolableVectorArrayView<_Type>	view = CurveView::Build<_Type>(curve, keys, false);
			view.Eval(TStridedMemoryView<_Type>(reinterpret_cast<_Type*>(out), cursors.Count(), sizeof(_Type)), cursors);
		}
	}

	void	CCurveDescriptor::EvalRaw(const TMemoryView<const float> &cursors, TMemoryView<float> &out) const
	{
		const u32	keys = _UsableKeyCount();
		const u32	d = m_Dimension;
		// Failure is signalled by replacing the caller's view with an empty one, which the fitting
		// code tests for. Having two usable keys also proves the dimension is 1 to 4, so the
		// default case below means 4. For 65 cursors of dimension 3, out needs 195 floats.
		if (keys < 2 || u64(out.Count()) < u64(cursors.Count()) * d || cursors.Empty())
		{
			out = TMemoryView<float>();
			return;
		}
		switch (d)
		{
		case 1:		EvalRawAs<CFloat1>(*this, keys, cursors, out.Data()); break;
		case 2:		EvalRawAs<CFloat2>(*this, keys, cursors, out.Data()); break;
		case 3:		EvalRawAs<CFloat3>(*this, keys, cursors, out.Data()); break;
		default:	EvalRawAs<CFloat4>(*this, keys, cursors, out.Data()); break;
		}
	}
}
