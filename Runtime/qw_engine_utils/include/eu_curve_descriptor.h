// CCurveDescriptor: the runtime's keyed curve, the engine behind every curve
// object the runtime samples.
//
// A curve has n keys: ascending times (m_Times), m_Dimension value floats per
// key (m_FloatValues) and, for spline curves, an in-tangent and an
// out-tangent vector per key (m_FloatTangents: 2 x dimension floats per key,
// or empty). Layout rules: a dimension of 1 to 4, exactly dimension x n
// values, and 0 or twice that many tangent floats.
//
// The batch evaluations sample the curve at a list of times into a strided
// view, clamping each time into [first key time, last key time], with the
// curve's interpolator (Step, Linear, or Spline when tangents exist, else
// Linear), then clamping each component into [min(m_MinLimits, m_MaxLimits),
// max(m_MinLimits, m_MaxLimits)] when any limit component is finite. They
// refuse (false, nothing written) a curve with fewer than 2 keys, another
// dimension than the call's, a broken layout, or empty or mismatched views.
// Four-component outputs must be packed (16 bytes) unless they hold a single
// element; three-component ones honour any stride.
//
// The descriptor owns its arrays and takes no lock: sampling only reads, and
// any number of threads may sample one curve; changing keys, limits,
// interpolator or dimension needs the owner's exclusive access.
#pragma once

#include "hbo_types.h"
#include "kr_memoryviews.h"
#include "mt_curve.h"
#include "mt_vector.h"
#include "mt_quaternion.h"

namespace Flarewisp
{
	class CCurveDescriptor
	{
	public:
		CCurveDescriptor();
		virtual ~CCurveDescriptor();

		virtual u32		Dimension() const { return m_Dimension; }
		virtual bool	IsContinuous() const { return m_Interpolator != u32(CurveInterpolator_Step); }
		virtual bool	EvalClamped3(const TMemoryView<const float> &cursors, const TStridedMemoryView<CFloat3> &out) const;
		virtual bool	EvalClamped4(const TMemoryView<const float> &cursors, const TStridedMemoryView<CFloat4> &out) const;

		// The four-component sampling into quaternions (x, y, z, w), component
		// by component and not normalised.
		bool	EvalQuaternions(const TMemoryView<const float> &cursors, const TStridedMemoryView<CQuaternion> &out) const;

		bool	ValidateLayout() const;
		u32		KeyCount() const { return m_Times.Count(); }
		// (first key time, last key time); (0, 0) without keys.
		CFloat2	ComputeTimeRange() const;
		// Stores ComputeTimeRange into m_TimeRange; owners call it after changing keys.
		CFloat2	UpdateCachedRange();

		CFloat2						m_TimeRange = CFloat2(0.0f);
		float						m_Length = 0.0f;			// free for the curve's owner
		u32							m_Interpolator = u32(CurveInterpolator_Linear);
		u32							m_Dimension = 0;			// 1 to 4 once set
		HBO::TFieldArray<float>		m_Times;
		HBO::TFieldArray<float>		m_FloatValues;
		HBO::TFieldArray<float>		m_FloatTangents;
		CFloat4						m_MinLimits;
		CFloat4						m_MaxLimits;

	private:
		bool	_CanEval(u32 dimension, u32 cursorCount, u32 outCount) const;
		template<typename _Type>
		void	_Eval(const TMemoryView<const float> &cursors, const TStridedMemoryView<_Type> &out) const;
	};
}
