// SCurveRange and SCurveModel: what a curve tells its samplers about itself
// over an interval of time, filled by CCurveDescriptor::ComputeRange and
// ComputeRangeIn.
//
// The record holds the part of the time axis where the curve changes
// (m_ActiveRange: the interval clamped into the curve's time range without
// its flat ends), the per-component value range clipped to the curve's limits
// (with flags telling whether the limits clipped it), and an analytic model
// that may stand in for the keyed curve.
//
// The caller sets the settings (m_Tolerance, m_ExactQuality,
// m_UnlimitedBudget) before asking; filling keeps them. A tolerance above 0
// fits a model: the search tries, within a budget (+inf at tolerance 0, 100
// when unlimited, 18 + 0.15 x keys with exact quality, 7.5 otherwise), the
// polynomials of 1 to 5 coefficients (costs 2.25 to 4.85), the sine series
// (18), the Gaussian (11), the rational bump (11) and the hinge (7), keeps the
// most accurate so far and stops at the first whose error is strictly below
// the tolerance. A tolerance of 0 fits nothing: the model stays kind 0, or is
// kind 1 (the constant) when every key holds the first key's value with zero
// tangents.
//
// m_Model.m_MaxError is the model's largest absolute error, over the 65 fitting
// samples and also at every key time and segment midpoint inside
// m_ActiveRange, so that a user comparing it with m_Tolerance can trust the
// model at the keys too. +inf means untested.
#pragma once

#include "mt_vector.h"

namespace Flarewisp
{
	enum ECurveModelKind : s32
	{
		CurveModel_None = 0,
		CurveModel_Constant = 1,		// K
		CurveModel_Polynomial = 2,		// K + A x + B x^2 + C x^3 + D x^4
		CurveModel_SineSeries = 3,		// K + A s + B c + C 2sc + D s(4c^2 - 1), s, c of pi x
		CurveModel_Gaussian = 4,		// K + A exp(B (x - C)^2)
		CurveModel_Rational = 5,		// K + A x + (C x + B) / (1 + (D (x - E))^2)
		CurveModel_Hinge = 6,			// K + A x + B max(0, x - C)
	};

	// An analytic approximation of a curve, x = t + m_TimeOffset. Components
	// beyond the curve's dimension are ignored. Sines, cosines and exponentials
	// are the maths library's fast four-lane forms (FastSin, FastCos, FastExp),
	// the very ones the fits used.
	struct SCurveModel
	{
		s32			m_Kind = CurveModel_None;
		float		m_TimeOffset = 0.0f;
		CFloat4		m_K;
		CFloat4		m_A;
		CFloat4		m_B;
		CFloat4		m_C;
		CFloat4		m_D;
		CFloat4		m_E;
		float		m_MaxError = __builtin_inff();

		// The zero vector for kind 0 and unknown kinds.
		CFloat4		Eval(float t) const;
	};

	struct SCurveRange
	{
		u8			m_Flag = 0;					// cleared by Reset, free for the owner
		u8			m_ClippedBelow = 0;			// the lower limit clipped the value range
		u8			m_ClippedAbove = 0;			// the upper limit clipped the value range
		CFloat2		m_ActiveRange;				// the interval the model was fitted over
		CFloat4		m_ValueMin;					// over the requested interval, clipped to the limits
		CFloat4		m_ValueMax;
		u32			m_ValueDimension = 0;		// non-zero once filled
		// Settings, kept by Reset and by filling.
		float		m_Tolerance = 0.0f;			// largest acceptable model error; 0 fits no model
		u8			m_ExactQuality = 0;			// widens the model budget
		u8			m_UnlimitedBudget = 0;		// budget 100
		SCurveModel	m_Model;

		// Every field back to its empty state but the three settings.
		void	Reset();
		// Same tolerance (NaN never matches) and the same two flags.
		bool	HasSameSettings(const SCurveRange &other) const;
	};
}
