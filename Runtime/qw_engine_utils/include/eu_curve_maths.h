// CurveMaths: the kernels behind the curve descriptor's derivatives,
// integrals, value ranges and analytic fits, over a curve view (the same
// TInterpolableVectorArrayView the value sampling builds; its limits are not
// read here).
//
// Every kernel takes its counts from the view and the cursors and reads only
// inside them: unsorted or NaN key times give meaningless results, never a
// read outside the arrays. None allocates.
#pragma once

#include "eu_curve_descriptor.h"

namespace Flarewisp
{
	namespace CurveMaths
	{
		// Derivative in time units at each cursor, into out[i] (any stride).
		// out.Count() cursors are read. Zero outside [t0, tn], for Step curves,
		// on a zero-length segment and for a NaN cursor. Spline with tangents:
		// dH/dx / dt; otherwise the segment's slope.
		void	Derive(const TInterpolableVectorArrayView<CFloat1> &view, const TMemoryView<const float> &cursors, const TStridedMemoryView<float> &out);
		void	Derive(const TInterpolableVectorArrayView<CFloat2> &view, const TMemoryView<const float> &cursors, const TStridedMemoryView<CFloat2> &out);
		void	Derive(const TInterpolableVectorArrayView<CFloat3> &view, const TMemoryView<const float> &cursors, const TStridedMemoryView<CFloat3> &out);
		void	Derive(const TInterpolableVectorArrayView<CFloat4> &view, const TMemoryView<const float> &cursors, const TStridedMemoryView<CFloat4> &out);

		// Integral from a[i] to b[i] into out[i]; out.Count() pairs are read.
		// Before the first key the curve is its first value, after the last its
		// last value; b < a negates.
		void	Integrate(const TInterpolableVectorArrayView<CFloat1> &view, const TMemoryView<const float> &a, const TMemoryView<const float> &b, const TMemoryView<float> &out);
		void	Integrate(const TInterpolableVectorArrayView<CFloat2> &view, const TMemoryView<const float> &a, const TMemoryView<const float> &b, const TMemoryView<CFloat2> &out);
		void	Integrate(const TInterpolableVectorArrayView<CFloat3> &view, const TMemoryView<const float> &a, const TMemoryView<const float> &b, const TMemoryView<CFloat3> &out);
		void	Integrate(const TInterpolableVectorArrayView<CFloat4> &view, const TMemoryView<const float> &a, const TMemoryView<const float> &b, const TMemoryView<CFloat4> &out);

		// Per-component minimum and maximum of the curve over [t0, t1] (either
		// order), limits not applied; components beyond the dimension are 0.
		// Uses the keys that times and values both hold, and tangents when they
		// cover those keys. Spline segments also count their interior extrema.
		// Without keys the components stay at +inf and -inf.
		void	ComputeValueRange(CFloat4 &outMin, CFloat4 &outMax, u32 dimension, u32 interpolator,
								  const TMemoryView<const float> &times, const TMemoryView<const float> &values,
								  float t0, float t1, const TMemoryView<const float> &tangents);

		//----------------------------------------------------------------------
		// Fitting.

		static constexpr u32	kFitSampleCount = 65;
		static constexpr u32	kMaxFitVariables = 24;		// 6 coefficients x 4 components

		// The curve sampled for a fit: 65 times across an interval, shifted by
		// m_TimeOffset (0 when the interval holds 0, else minus its midpoint).
		struct SFitSamples
		{
			u32		m_Dimension = 0;
			float	m_TimeOffset = 0.0f;
			float	m_Times[kFitSampleCount];			// shifted
			float	m_Weights[kFitSampleCount];
			float	m_Values[kFitSampleCount * 4];		// m_Dimension floats per sample
		};

		// Samples `curve` without limits over `interval`, weight `endWeight` at
		// both ends and 1 elsewhere. False when the curve cannot be sampled.
		bool	SampleForFit(SFitSamples &samples, const CCurveDescriptor &curve, const CFloat2 &interval, float endWeight);

		// A linear least-squares builder fills the 6d x 6d system (row-major,
		// variable k x d + j is coefficient k of component j) and its right-hand
		// side, and returns the model kind its coefficients describe.
		typedef s32	(*FBuildLinearSystem)(const SFitSamples &samples, float *matrix, float *rhs);
		s32		BuildPolynomialSystem1(const SFitSamples &samples, float *matrix, float *rhs);
		s32		BuildPolynomialSystem2(const SFitSamples &samples, float *matrix, float *rhs);
		s32		BuildPolynomialSystem3(const SFitSamples &samples, float *matrix, float *rhs);
		s32		BuildPolynomialSystem4(const SFitSamples &samples, float *matrix, float *rhs);
		s32		BuildPolynomialSystem5(const SFitSamples &samples, float *matrix, float *rhs);
		s32		BuildTrigSystem(const SFitSamples &samples, float *matrix, float *rhs);

		// Fits `model` by the builder's weighted least squares over `interval`,
		// its error measured as SCurveModel::m_MaxError says. False when the
		// curve cannot be sampled (model untouched). With `errorToBeat`, a model
		// whose sample error already reaches it is not measured at the keys
		// (the search would not take it anyway).
		bool	FitLinearModel(FBuildLinearSystem builder, const CCurveDescriptor &curve, SCurveModel &model, const CFloat2 &interval);
		bool	FitLinearModel(FBuildLinearSystem builder, const CCurveDescriptor &curve, SCurveModel &model, const CFloat2 &interval, float errorToBeat);

		// Damped Gauss-Newton fits of the nonlinear kinds (Gaussian, rational,
		// hinge), 16 steps from fixed start values. False when the curve cannot
		// be sampled or the result is not finite (model untouched).
		bool	FitNonLinearModel(s32 kind, const CCurveDescriptor &curve, SCurveModel &model, const CFloat2 &interval);
		bool	FitNonLinearModel(s32 kind, const CCurveDescriptor &curve, SCurveModel &model, const CFloat2 &interval, float errorToBeat);

		// The largest error of `model` against the samples, then at every key
		// time and segment midpoint of `curve` inside `interval`.
		float	ModelSampleError(const SCurveModel &model, const SFitSamples &samples);
		float	ModelKeyError(const SCurveModel &model, const CCurveDescriptor &curve, const CFloat2 &interval);

		// Gaussian elimination with partial pivoting (the first largest
		// magnitude at or below the diagonal), in place; no singularity check:
		// a zero pivot gives non-finite values.
		void	SolveLinearSystem(u32 n, float *matrix, float *rhs, float *solution);
	}
}
