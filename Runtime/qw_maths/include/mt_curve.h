// Batch evaluation of keyframed curves.
//
// A TInterpolableVectorArrayView<T> borrows one curve's arrays (key times,
// values, optional tangents, limits) for the duration of one call; Eval fills
// an output stream with the curve's values at a list of sample times.
//
// Element types: CFloat1, CFloat2 and CFloat4 have hand-vectorised kernels
// that take 4 samples per SSE group; CFloat3 and CQuaternion (interpolated as a
// plain four-component vector, never normalised) use the generic kernels.
//
// Evaluation of one sample s, with n >= 2 keys t0 <= ... <= t(n-1):
// - w = min(max(s, t0), t(n-1)), the maximum first: a NaN time becomes t0;
// - segment i = the number of keys k in 1 .. n-2 with t(k) < w, so a sample at
//   an interior key time t(k) lies at the end of segment k-1. Every path
//   (4-sample groups located by compare-and-count up to 16 keys or by a
//   4-lane halving search beyond, the leftover samples located by the search
//   alone, the generic kernels) applies this one rule, so for sorted keys a
//   sample's result never depends on its place in the batch (unsorted keys
//   still evaluate some segment, never read outside the arrays);
// - x = (w - t(i)) / (t(i+1) - t(i)), clamped into [0, 1] with NaN taken as 0:
//   a zero-length segment evaluates at its first key;
// - Step: V(i), or V(n-1) when w = t(n-1). A step curve therefore changes value
//   just after each key time: at an interior key time it still holds the
//   previous key's value.
// - Linear: V(i) + (V(i+1) - V(i)) * x.
// - Spline (Hermite, tangents per unit of x, not scaled by the duration), with
//   h11 = x^3 - x^2, h10 = x^3 - 2x^2 + x, h01 = 3x^2 - 2x^3, and T(2i+1), T(2i+2)
//   the outgoing tangent of key i and the incoming tangent of key i+1:
//   V(i) + (V(i+1) - V(i)) * h01 + h10 * T(2i+1) + h11 * T(2i+2).
// - With limits (any finite component in m_MinLimits or m_MaxLimits), each
//   result component is clamped: min(max(r, lo), hi) for CFloat1/2/4,
//   max(min(r, hi), lo) for the generic kernels (a lower limit above the upper
//   one wins there).
//
// Interpolator 2 ("Spline") without tangents evaluates linearly, as does any
// value other than 0 ("Step") and 2.
//
// Output: sample j goes to element j of targetSamples, at data + j * stride.
// CFloat1/2/4 are fastest with a dense stream (stride = element size); any
// other stride with more than one sample is reported once per kernel and key-
// count branch through the assertion handler, then honoured. Nothing is
// written outside the elements the stream describes, nor between them.
//
// The kernels read Count() sample times, keep no state, take no lock and
// allocate nothing; any number of threads may evaluate at once.
#pragma once

#include "kr_memoryviews.h"
#include "mt_vector.h"
#include "mt_quaternion.h"

#include <type_traits>

namespace Flarewisp
{
	enum ECurveInterpolator : s32
	{
		CurveInterpolator_Step = 0,
		CurveInterpolator_Linear = 1,
		CurveInterpolator_Spline = 2,
	};

	template<typename _Type>
	class TInterpolableVectorArrayView
	{
	public:
		typedef std::remove_const_t<_Type>	ElementType;

		const s32			*m_Interpolator = nullptr;	// read only by Eval
		u32					m_KeyCount = 0;				// at least 2
		const float			*m_Times = nullptr;			// m_KeyCount, non-decreasing
		const ElementType	*m_Values = nullptr;		// m_KeyCount
		const ElementType	*m_Tangents = nullptr;		// 2 * m_KeyCount (in, out per key), or null
		ElementType			m_MinLimits;				// per component; -inf: no limit
		ElementType			m_MaxLimits;				// per component; +inf: no limit

		// True when a limit component is finite (neither infinite nor NaN).
		bool	UsesLimits() const;

		// Requires m_KeyCount >= 2 and at least targetSamples.Count() times.
		void	Eval(const TStridedMemoryView<ElementType> &targetSamples, const TMemoryView<const float> &sampleTimes) const;
	};

	template<typename _Type, bool _UseLimits>
	struct TInterpolableVectorArrayView_EvalCore
	{
		typedef std::remove_const_t<_Type>							ElementType;
		typedef TInterpolableVectorArrayView<ElementType>			View;

		static void	_InternalEval_Point(const View *view, const TStridedMemoryView<ElementType> &targetSamples, const TMemoryView<const float> &sampleTimes);
		static void	_InternalEval_Linear(const View *view, const TStridedMemoryView<ElementType> &targetSamples, const TMemoryView<const float> &sampleTimes);
		static void	_InternalEval_Hermite(const View *view, const TStridedMemoryView<ElementType> &targetSamples, const TMemoryView<const float> &sampleTimes);
	};

	//----------------------------------------------------------------------------

	namespace CurveInternals
	{
		template<typename _Type> struct TComponents { static constexpr u32 kCount = sizeof(_Type) / sizeof(float); };

		QW_FORCEINLINE bool	IsFinite(float v)
		{
			return v - v == 0.0f;	// false for infinities and NaN
		}
	}

	template<typename _Type>
	bool	TInterpolableVectorArrayView<_Type>::UsesLimits() const
	{
		const u32	n = CurveInternals::TComponents<ElementType>::kCount;
		const float	*lo = reinterpret_cast<const float*>(&m_MinLimits);
		const float	*hi = reinterpret_cast<const float*>(&m_MaxLimits);
		for (u32 c = 0; c < n; ++c)
		{
			if (CurveInternals::IsFinite(lo[c]) || CurveInternals::IsFinite(hi[c]))
				return true;
		}
		return false;
	}

	template<typename _Type>
	void	TInterpolableVectorArrayView<_Type>::Eval(const TStridedMemoryView<ElementType> &targetSamples, const TMemoryView<const float> &sampleTimes) const
	{
		const s32	interpolator = m_Interpolator != nullptr ? *m_Interpolator : s32(CurveInterpolator_Linear);
		if (UsesLimits())
		{
			typedef TInterpolableVectorArrayView_EvalCore<ElementType, true>	Core;
			if (interpolator == CurveInterpolator_Spline && m_Tangents != nullptr)
				Core::_InternalEval_Hermite(this, targetSamples, sampleTimes);
			else if (interpolator == CurveInterpolator_Step)
				Core::_InternalEval_Point(this, targetSamples, sampleTimes);
			else
				Core::_InternalEval_Linear(this, targetSamples, sampleTimes);
		}
		else
		{
			typedef TInterpolableVectorArrayView_EvalCore<ElementType, false>	Core;
			if (interpolator == CurveInterpolator_Spline && m_Tangents != nullptr)
				Core::_InternalEval_Hermite(this, targetSamples, sampleTimes);
			else if (interpolator == CurveInterpolator_Step)
				Core::_InternalEval_Point(this, targetSamples, sampleTimes);
			else
				Core::_InternalEval_Linear(this, targetSamples, sampleTimes);
		}
	}

	// Instantiated in the maths library.
	extern template struct TInterpolableVectorArrayView_EvalCore<CFloat1, false>;
	extern template struct TInterpolableVectorArrayView_EvalCore<CFloat1, true>;
	extern template struct TInterpolableVectorArrayView_EvalCore<CFloat2, false>;
	extern template struct TInterpolableVectorArrayView_EvalCore<CFloat2, true>;
	extern template struct TInterpolableVectorArrayView_EvalCore<CFloat3, false>;
	extern template struct TInterpolableVectorArrayView_EvalCore<CFloat3, true>;
	extern template struct TInterpolableVectorArrayView_EvalCore<CFloat4, false>;
	extern template struct TInterpolableVectorArrayView_EvalCore<CFloat4, true>;
	extern template struct TInterpolableVectorArrayView_EvalCore<CQuaternion, false>;
	extern template struct TInterpolableVectorArrayView_EvalCore<CQuaternion, true>;
}
