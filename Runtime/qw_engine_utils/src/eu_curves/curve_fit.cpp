// Analytic models of curves: their evaluation, the weighted least-squares and
// damped Gauss-Newton fits, and the search that picks a model within a cost
// budget. Everything works in fixed-size areas (65 samples of up to four
// components, systems of at most 24 variables) and allocates nothing.
#include "eu_curve_maths.h"
#include "curve_view.h"

#include "mt_fastmaths.h"
#include "mt_fastmaths_parabolic.h"

namespace Flarewisp
{
	namespace
	{
		constexpr float	kPi = 3.1415927f;
		// Each model kind uses its own subset of these slots, but the systems keep room for all of
		// them, so their size depends only on the dimension.
		constexpr u32	kCoefficients = 6;		// K, A, B, C, D, E

		// Maps a solver index to a named field. Unknown k * d + j is component j of slot k, so the
		// bases and Partials must list their terms in this same order. k must stay below
		// kCoefficients.
		CFloat4	&Coefficient(SCurveModel &m, u32 k)
		{
			CFloat4	*c[kCoefficients] = { &m.m_K, &m.m_A, &m.m_B, &m.m_C, &m.m_D, &m.m_E };
			return *c[k];
		}

		// The sine-series basis, shared by the fit and the model so that both
		// compute the very same bits.
		void	TrigBasis(float x, float *phi)
		{
			const float	theta = kPi * x;
			const float	s = FastMaths::FastSin(theta);
			const float	c = FastMaths::FastCos(theta);
			phi[0] = 1.0f;
			phi[1] = s;
			phi[2] = c;
			// This is sin(2 theta), and the next line is sin(3 theta), both derived from s and c
			// by identities instead of further sine calls.
			phi[3] = 2.0f * s * c;
			phi[4] = s * (4.0f * c * c - 1.0f);
		}

		// Largest |a - b| over the components, NaN if any difference is NaN.
		struct SMaxError
		{
			float	m_Value = 0.0f;
			bool	m_NaN = false;
			void	Add(float e)
			{
				// NaN must be caught explicitly: e > m_Value would be false and the bad sample
				// would vanish from the result.
				if (e != e)
					m_NaN = true;
				else if (e > m_Value)
					m_Value = e;
			}
			// A NaN error fails every "less than" test, so such a model can never replace another
			// in the search.
			float	Get() const { return m_NaN ? __builtin_nanf("") : m_Value; }
		};

		float	Abs(float v) { return v < 0.0f ? -v : v; }
	}

	CFloat4	SCurveModel::Eval(float t) const
	{
		// Fitting may shift times towards zero; the stored offset applies the same shift to the
		// caller's time.
		const float	x = t + m_TimeOffset;
		CFloat4		r(0.0f);
		switch (m_Kind)
		{
		case CurveModel_Constant:
			return m_K;
		case CurveModel_Polynomial:
			// Horner form of K + A x + B x^2 + C x^3 + D x^4. With K = 1, A = 2, the rest 0 and x
			// = 3, the result is 7.
			for (u32 j = 0; j < 4; ++j)
				r[j] = (((m_D[j] * x + m_C[j]) * x + m_B[j]) * x + m_A[j]) * x + m_K[j];
			return r;
		case CurveModel_SineSeries:
		{
			float	phi[5];
			TrigBasis(x, phi);
			for (u32 j = 0; j < 4; ++j)
				r[j] = m_K[j] + m_A[j] * phi[1] + m_B[j] * phi[2] + m_C[j] * phi[3] + m_D[j] * phi[4];
			return r;
		}
		case CurveModel_Gaussian:
			for (u32 j = 0; j < 4; ++j)
			{
				// A bump of height A centred at C on the base level K; a negative B makes it fall
				// off on both sides.
				const float	z = x - m_C[j];
				r[j] = m_K[j] + m_A[j] * FastMaths::FastExp(m_B[j] * (z * z));
			}
			return r;
		case CurveModel_Rational:
			for (u32 j = 0; j < 4; ++j)
			{
				// A straight line plus a linear term divided by 1 + w^2. For finite w the divisor
				// is at least 1, so it cannot vanish.
				const float	w = m_D[j] * (x - m_E[j]);
				r[j] = m_K[j] + m_A[j] * x + (m_C[j] * x + m_B[j]) / (1.0f + w * w);
			}
			return r;
		case CurveModel_Hinge:
			for (u32 j = 0; j < 4; ++j)
			{
				// The slope is A before C and A + B after it. With K = 0, A = 1, B = 2, C = 0.5, x
				// = 1 gives 1 + 2 * 0.5 = 2.
				const float	z = x - m_C[j];
				r[j] = m_K[j] + m_A[j] * x + m_B[j] * (z > 0.0f ? z : 0.0f);
			}
			return r;
		default:
			return r;
		}
	}

	// Clears results only. The tolerance, quality and budget settings survive because
	// _ComputeRange reads them right after the reset.
	void	SCurveRange::Reset()
	{
		m_Flag = 0;
		m_ClippedBelow = 0;
		m_ClippedAbove = 0;
		m_ActiveRange = CFloat2(0.0f);
		m_ValueMin = CFloat4(0.0f);
		m_ValueMax = CFloat4(0.0f);
		m_ValueDimension = 0;
		m_Model = SCurveModel();
	}

	bool	SCurveRange::HasSameSettings(const SCurveRange &other) const
	{
		return m_Tolerance == other.m_Tolerance && m_ExactQuality == other.m_ExactQuality && m_UnlimitedBudget == other.m_UnlimitedBudget;
	}

	namespace CurveMaths
	{
		// Fills the samples that every fit works from. The result is false for a bad dimension or
		// when the curve has fewer than two usable keys.
		bool	SampleForFit(SFitSamples &samples, const CCurveDescriptor &curve, const CFloat2 &interval, float endWeight)
		{
			const u32	d = curve.m_Dimension;
			if (d < 1 || d > 4)
				return false;
			const float	t0 = interval.x(), t1 = interval.y();
			// The samples include both ends, so there is one step fewer than samples: an interval
			// of 2 gives 2 / 64 = 0.03125.
			const float	step = (t1 - t0) / float(kFitSampleCount - 1);
			samples.m_Dimension = d;
			// An interval that excludes zero is centred on it, which keeps the powers in the
			// linear systems small. For 100 to 102 the offset is -101 and the fit sees times from
			// -1 to 1.
			samples.m_TimeOffset = t0 <= 0.0f && 0.0f <= t1 ? 0.0f : -((t0 + t1) * 0.5f);
			float	times[kFitSampleCount];
			for (u32 i = 0; i < kFitSampleCount; ++i)
			{
				times[i] = t0 + float(i) * step;
				// The model is fitted on shifted times, while the curve itself is sampled at the
				// original ones.
				samples.m_Times[i] = times[i] + samples.m_TimeOffset;
				samples.m_Weights[i] = 1.0f;
			}
			// A heavier weight pulls the fit towards the curve at the interval's ends; a weight of
			// 40 counts like 40 equal samples there.
			samples.m_Weights[0] = endWeight;
			samples.m_Weights[kFitSampleCount - 1] = endWeight;
			TMemoryView<float>	out(samples.m_Values, kFitSampleCount * d);
			curve.EvalRaw(TMemoryView<const float>(times, kFitSampleCount), out);
			// EvalRaw empties the view when it cannot evaluate.
			return !out.Empty();
		}

		namespace
		{
			// Accumulates w phi_k phi_l and w phi_k y_j per component; the
			// variables past p coefficients solve to 0.
			template<u32 P, typename _Basis>
			s32	BuildLinear(const SFitSamples &samples, float *matrix, float *rhs, s32 kind, _Basis basis)
			{
				const u32	d = samples.m_Dimension;
				const u32	n = kCoefficients * d;
				// The callers pass uninitialised stack arrays, and the loops below only add to
				// them.
				for (u32 i = 0; i < n * n; ++i)
					matrix[i] = 0.0f;
				for (u32 i = 0; i < n; ++i)
					rhs[i] = 0.0f;
				for (u32 i = 0; i < kFitSampleCount; ++i)
				{
					float	phi[5];
					basis(samples.m_Times[i], phi);
					const float	w = samples.m_Weights[i];
					const float	*y = samples.m_Values + i * d;
					for (u32 j = 0; j < d; ++j)
					{
						for (u32 k = 0; k < P; ++k)
						{
							// Components never mix: row k * d + j only receives columns l * d + j
							// of the same j. With d = 2, k = 1, l = 2 and j = 0, that is row 2,
							// column 4.
							const float	wk = w * phi[k];
							for (u32 l = 0; l < P; ++l)
								matrix[(k * d + j) * n + l * d + j] += wk * phi[l];
							rhs[k * d + j] += wk * y[j];
						}
					}
				}
				// Unused unknowns get the equation 1 * v = 0. Without it their rows would be all
				// zero and the solver would divide by a zero pivot.
				for (u32 v = P * d; v < n; ++v)
					matrix[v * n + v] = 1.0f;
				// The builder names the model kind, so a solution is tagged to match the basis
				// that produced it.
				return kind;
			}

			// Fills all five powers whatever P is; the builder reads only the first P. The order
			// matches the K, A, B, C, D of the polynomial model.
			void	PowerBasis(float u, float *phi)
			{
				phi[0] = 1.0f;
				for (u32 k = 1; k < 5; ++k)
					phi[k] = phi[k - 1] * u;
			}

			void	ModelFromSolution(SCurveModel &model, const float *solution, u32 d)
			{
				for (u32 k = 0; k < kCoefficients; ++k)
				{
					CFloat4	&c = Coefficient(model, k);
					// Lanes beyond the curve's dimension are zeroed, so they add nothing when Eval
					// runs over all four.
					for (u32 j = 0; j < 4; ++j)
						c[j] = j < d ? solution[k * d + j] : 0.0f;
				}
			}

			// Sample error (model at offset 0 on the shifted times), then the
			// offset is stored and, when the result could still win, the keys
			// and midpoints are measured too.
			void	FinishModel(SCurveModel &model, const SFitSamples &samples, const CCurveDescriptor &curve, const CFloat2 &interval, float errorToBeat)
			{
				// The sample times are already shifted, so a stored offset would be applied twice
				// during this measurement.
				model.m_TimeOffset = 0.0f;
				float	error = ModelSampleError(model, samples);
				model.m_TimeOffset = samples.m_TimeOffset;
				// The final error can only be larger than the sample error, so a model that
				// already loses skips the costlier key check. A NaN error also skips it and stays
				// NaN.
				if (error < errorToBeat)
				{
					const float	keyError = ModelKeyError(model, curve, interval);
					// The second test lets a NaN key error win, which a plain maximum would drop.
					error = keyError > error || keyError != keyError ? keyError : error;
				}
				model.m_MaxError = error;
			}
		}

		// The number is the count of coefficients, so these five run from a constant to a
		// fourth-degree polynomial.
		s32	BuildPolynomialSystem1(const SFitSamples &s, float *m, float *r) { return BuildLinear<1>(s, m, r, CurveModel_Polynomial, PowerBasis); }
		s32	BuildPolynomialSystem2(const SFitSamples &s, float *m, float *r) { return BuildLinear<2>(s, m, r, CurveModel_Polynomial, PowerBasis); }
		s32	BuildPolynomialSystem3(const SFitSamples &s, float *m, float *r) { return BuildLinear<3>(s, m, r, CurveModel_Polynomial, PowerBasis); }
		s32	BuildPolynomialSystem4(const SFitSamples &s, float *m, float *r) { return BuildLinear<4>(s, m, r, CurveModel_Polynomial, PowerBasis); }
		s32	BuildPolynomialSystem5(const SFitSamples &s, float *m, float *r) { return BuildLinear<5>(s, m, r, CurveModel_Polynomial, PowerBasis); }
		s32	BuildTrigSystem(const SFitSamples &s, float *m, float *r) { return BuildLinear<5>(s, m, r, CurveModel_SineSeries, TrigBasis); }

		// Passes the shifted times straight to Eval, so the model's own offset must be 0 during
		// the call.
		float	ModelSampleError(const SCurveModel &model, const SFitSamples &samples)
		{
			SMaxError	error;
			const u32	d = samples.m_Dimension;
			for (u32 i = 0; i < kFitSampleCount; ++i)
			{
				const CFloat4	v = model.Eval(samples.m_Times[i]);
				for (u32 j = 0; j < d; ++j)
					error.Add(Abs(samples.m_Values[i * d + j] - v[j]));
			}
			return error.Get();
		}

		// Checks keys and the midpoints between them, where a narrow peak can hide between the
		// evenly spaced samples. It uses original times, so the model's offset must already be
		// set. If no point lies in the interval, the result is 0.
		float	ModelKeyError(const SCurveModel &model, const CCurveDescriptor &curve, const CFloat2 &interval)
		{
			constexpr u32	kChunk = 32;
			const u32		d = curve.m_Dimension;
			const u32		n = curve.m_Times.Count();
			const float		*t = curve.m_Times.Data();
			const float		t0 = interval.x(), t1 = interval.y();
			SMaxError		error;
			float			times[kChunk];
			float			values[kChunk * 4];
			u32				count = 0;
			auto	flush = [&]()
			{
				TMemoryView<float>	out(values, count * d);
				curve.EvalRaw(TMemoryView<const float>(times, count), out);
				// A failed evaluation becomes a NaN error, so the model is rejected rather than
				// passed as exact.
				if (out.Empty())
				{
					error.Add(__builtin_nanf(""));
					count = 0;
					return;
				}
				for (u32 i = 0; i < count; ++i)
				{
					const CFloat4	v = model.Eval(times[i]);
					for (u32 j = 0; j < d; ++j)
						error.Add(Abs(values[i * d + j] - v[j]));
				}
				count = 0;
			};
			auto	add = [&](float time)
			{
				// Written as a negation so that a NaN time is skipped too.
				if (!(time >= t0 && time <= t1))
					return;
				times[count++] = time;
				// Flushing as soon as the batch is full keeps the next write inside the arrays.
				if (count == kChunk)
					flush();
			};
			for (u32 k = 0; k < n; ++k)
			{
				add(t[k]);
				if (k + 1 < n)
					add((t[k] + t[k + 1]) * 0.5f);
			}
			// An empty batch must not be flushed: EvalRaw answers no cursors with an empty view,
			// which would count as a NaN error.
			if (count != 0)
				flush();
			return error.Get();
		}

		// Gaussian elimination with row swaps, then back substitution. It works in place and
		// destroys matrix and rhs. For rows (2, 1) and (1, 3) with rhs 3 and 5, the factor is 0.5,
		// the second row becomes (0, 2.5) with 3.5, and the solution is 0.8 and 1.4.
		void	SolveLinearSystem(u32 n, float *matrix, float *rhs, float *solution)
		{
			for (u32 col = 0; col < n; ++col)
			{
				u32		pivot = col;
				float	best = Abs(matrix[col * n + col]);
				// Choosing the largest entry in the column keeps the factors at or below 1 in
				// size, which limits rounding growth.
				for (u32 r = col + 1; r < n; ++r)
				{
					const float	v = Abs(matrix[r * n + col]);
					if (v > best)
					{
						best = v;
						pivot = r;
					}
				}
				if (pivot != col)
				{
					for (u32 c = 0; c < n; ++c)
					{
						const float	tmp = matrix[col * n + c];
						matrix[col * n + c] = matrix[pivot * n + c];
						matrix[pivot * n + c] = tmp;
					}
					const float	tmp = rhs[col];
					rhs[col] = rhs[pivot];
					rhs[pivot] = tmp;
				}
				// A zero pivot is not reported here. It shows up as infinite or NaN results, which
				// the callers reject through AllFinite or through the error comparison.
				const float	diag = matrix[col * n + col];
				for (u32 r = col + 1; r < n; ++r)
				{
					const float	f = matrix[r * n + col] / diag;
					for (u32 c = col; c < n; ++c)
						matrix[r * n + c] -= f * matrix[col * n + c];
					rhs[r] -= f * rhs[col];
				}
			}
			// Runs from the last row up, since each row needs the unknowns to its right. The
			// decrement inside the condition lets an unsigned index reach 0 and stop.
			for (u32 i = n; i-- > 0; )
			{
				float	s = rhs[i];
				for (u32 c = i + 1; c < n; ++c)
					s -= matrix[i * n + c] * solution[c];
				solution[i] = s / matrix[i * n + i];
			}
		}

		bool	FitLinearModel(FBuildLinearSystem builder, const CCurveDescriptor &curve, SCurveModel &model, const CFloat2 &interval)
		{
			// With an infinite error to beat, the key check runs for any finite sample error.
			return FitLinearModel(builder, curve, model, interval, __builtin_inff());
		}

		// Returns false, leaving model untouched, only when sampling fails. True does not mean a
		// good fit: the caller must compare m_MaxError.
		bool	FitLinearModel(FBuildLinearSystem builder, const CCurveDescriptor &curve, SCurveModel &model, const CFloat2 &interval, float errorToBeat)
		{
			SFitSamples	samples;
			if (!SampleForFit(samples, curve, interval, 40.0f))
				return false;
			// Rows are packed at n entries, not at the maximum width, so the builder and the
			// solver must agree on n.
			const u32	n = kCoefficients * samples.m_Dimension;
			float		matrix[kMaxFitVariables * kMaxFitVariables];
			float		rhs[kMaxFitVariables];
			float		solution[kMaxFitVariables];
			SCurveModel	fitted;
			fitted.m_Kind = builder(samples, matrix, rhs);
			SolveLinearSystem(n, matrix, rhs, solution);
			ModelFromSolution(fitted, solution, samples.m_Dimension);
			FinishModel(fitted, samples, curve, interval, errorToBeat);
			model = fitted;
			return true;
		}

		namespace
		{
			// Partial derivatives of a nonlinear model in its parameters at x,
			// component j, Gauss-Newton step `step`.
			u32	Partials(s32 kind, const SCurveModel &m, u32 j, float x, u32 step, float *p)
			{
				// p[k] is the derivative with respect to coefficient slot k. Only the returned
				// number of entries is filled.
				switch (kind)
				{
				case CurveModel_Gaussian:
				{
					const float	z = x - m.m_C[j];
					const float	g = FastMaths::FastExp(m.m_B[j] * (z * z));
					p[0] = 1.0f;
					p[1] = g;
					// These two come from the chain rule on the exponent, for B and then for C;
					// both are zero while A is zero.
					p[2] = m.m_A[j] * (z * z) * g;
					p[3] = -2.0f * m.m_A[j] * m.m_B[j] * z * g;
					return 4;
				}
				case CurveModel_Rational:
				{
					const float	e = x - m.m_E[j];
					const float	dd = m.m_D[j] * m.m_D[j];
					const float	q = 1.0f / (1.0f + dd * (e * e));
					// The factor common to the derivatives in D and E: the numerator times q
					// squared, from differentiating 1 / (1 + dd e^2).
					const float	pp = (m.m_C[j] * x + m.m_B[j]) * (q * q);
					p[0] = 1.0f;
					p[1] = x;
					p[2] = q;
					p[3] = x * q;
					p[4] = -2.0f * m.m_D[j] * (e * e) * pp;
					p[5] = 2.0f * dd * e * pp;
					return 6;
				}
				default:	// hinge: the smooth ramp z sigma, sharper every step
				{
					const float	z = x - m.m_C[j];
					// The real hinge has a corner at C, so its derivative is smoothed. The
					// sharpness grows from 20 at step 0 to 320 at step 15, approaching the true
					// shape that Eval uses.
					const float	k = 20.0f * (1.0f + float(step));
					float		v = FastMaths::Exp(-k * z);
					// Far left of the corner the exponential can overflow to infinity, and
					// infinity times a zero sigma squared below would be NaN.
					v = v < 1e30f ? v : 1e30f;
					const float	sigma = 1.0f / (1.0f + v);
					p[0] = 1.0f;
					p[1] = x;
					p[2] = z * sigma;
					p[3] = m.m_B[j] * (-sigma - z * k * v * (sigma * sigma));
					return 4;
				}
				}
			}
		}

		bool	FitNonLinearModel(s32 kind, const CCurveDescriptor &curve, SCurveModel &model, const CFloat2 &interval)
		{
			return FitNonLinearModel(kind, curve, model, interval, __builtin_inff());
		}

		// Starts from a fixed guess and repeatedly solves for a correction to all coefficients at
		// once. On false the output model is left as it was.
		bool	FitNonLinearModel(s32 kind, const CCurveDescriptor &curve, SCurveModel &model, const CFloat2 &interval, float errorToBeat)
		{
			if (kind != CurveModel_Gaussian && kind != CurveModel_Rational && kind != CurveModel_Hinge)
				return false;
			SFitSamples	samples;
			// The hinge uses a much lighter end weight than the other two kinds.
			if (!SampleForFit(samples, curve, interval, kind == CurveModel_Hinge ? 2.0f : 40.0f))
				return false;
			const u32	d = samples.m_Dimension;
			const u32	n = kCoefficients * d;
			SCurveModel	fitted;
			fitted.m_Kind = kind;
			// Lists the slots that enter the model nonlinearly; only these are damped, since the
			// others would be solved directly by a linear fit.
			u32			damped[2];
			u32			dampedCount;
			float		lambdaPerStep;
			switch (kind)
			{
			case CurveModel_Gaussian:
				fitted.m_B = CFloat4(-1.0f);
				fitted.m_C = CFloat4(0.5f);
				damped[0] = 2; damped[1] = 3; dampedCount = 2;
				lambdaPerStep = 0.005f;
				break;
			case CurveModel_Rational:
				fitted.m_B = CFloat4(1.0f);
				// D must not start at zero: the derivatives in both D and E would vanish and
				// neither would ever move.
				fitted.m_D = CFloat4(5.0f);
				fitted.m_E = CFloat4(0.5f);
				damped[0] = 4; damped[1] = 5; dampedCount = 2;
				lambdaPerStep = 0.01f;
				break;
			default:
				fitted.m_C = CFloat4(0.5f);
				// The second entry is only a filler, as dampedCount is 1.
				damped[0] = 3; damped[1] = 3; dampedCount = 1;
				lambdaPerStep = 0.01f;
				break;
			}

			float	matrix[kMaxFitVariables * kMaxFitVariables];
			float	rhs[kMaxFitVariables];
			float	solution[kMaxFitVariables];
			// The step count is fixed, with no early exit, so the sharpening and damping schedules
			// always run to their end.
			for (u32 step = 0; step < 16; ++step)
			{
				for (u32 i = 0; i < n * n; ++i)
					matrix[i] = 0.0f;
				for (u32 i = 0; i < n; ++i)
					rhs[i] = 0.0f;
				u32	params = 4;
				for (u32 i = 0; i < kFitSampleCount; ++i)
				{
					const float		x = samples.m_Times[i];
					const float		w = samples.m_Weights[i];
					const CFloat4	current = fitted.Eval(x);		// offset 0: x is already shifted
					for (u32 j = 0; j < d; ++j)
					{
						float	p[6];
						params = Partials(kind, fitted, j, x, step, p);
						// The right side holds residuals rather than values, so the solution is a
						// change to the coefficients.
						const float	r = samples.m_Values[i * d + j] - current[j];
						for (u32 k = 0; k < params; ++k)
						{
							const float	wk = w * p[k];
							for (u32 l = 0; l < params; ++l)
								matrix[(k * d + j) * n + l * d + j] += wk * p[l];
							rhs[k * d + j] += wk * r;
						}
					}
				}
				// Slots the kind does not use receive a correction of zero.
				for (u32 v = params * d; v < n; ++v)
					matrix[v * n + v] = 1.0f;
				// Damping starts at zero and grows with each step: the Gaussian reaches 0.005 * 15
				// = 0.075 and the other two 0.15. Late corrections are held back more.
				const float	lambda = lambdaPerStep * float(step);
				for (u32 q = 0; q < dampedCount; ++q)
				{
					for (u32 j = 0; j < d; ++j)
					{
						const u32	v = damped[q] * d + j;
						// The small added term keeps the pivot nonzero when the derivative is zero
						// at all samples, as for the Gaussian's B and C while A is zero.
						matrix[v * n + v] = matrix[v * n + v] * (1.0f + lambda) + 1e-13f;
					}
				}
				SolveLinearSystem(n, matrix, rhs, solution);
				for (u32 k = 0; k < kCoefficients; ++k)
				{
					CFloat4	&c = Coefficient(fitted, k);
					for (u32 j = 0; j < d; ++j)
						c[j] += solution[k * d + j];
				}
			}
			for (u32 k = 0; k < kCoefficients; ++k)
			{
				// A diverged fit is dropped here, before its error is measured.
				if (!Coefficient(fitted, k).AllFinite())
					return false;
			}
			FinishModel(fitted, samples, curve, interval, errorToBeat);
			model = fitted;
			return true;
		}
	}

	//----------------------------------------------------------------------------
	// The search and the range record.

	void	CCurveDescriptor::_FitModel(SCurveModel &model, const CFloat2 &interval, float tolerance, bool exactQuality, bool unlimitedBudget) const
	{
		// Without keys or values the caller's model is left alone.
		if (m_Times.Empty() || m_FloatValues.Empty())
			return;
		float	budget;
		// No error is below zero, so with zero tolerance every model is tried and the best one
		// kept.
		if (tolerance == 0.0f)
			budget = __builtin_inff();
		else if (unlimitedBudget)
			budget = 100.0f;
		else if (exactQuality)
			budget = 18.0f + 0.15f * float(m_Times.Count());
		else
			budget = 7.5f;

		// True once the output meets the tolerance.
		auto	consider = [&](bool fitted, const SCurveModel &candidate) -> bool
		{
			// The strict comparison keeps the earlier model on a tie and never accepts a NaN
			// error. candidate is a reference, so it already holds the result of the fit call made
			// in the same argument list.
			if (fitted && candidate.m_MaxError < model.m_MaxError)
				model = candidate;
			return model.m_MaxError < tolerance;
		};
		const CurveMaths::FBuildLinearSystem	polynomials[5] =
		{
			CurveMaths::BuildPolynomialSystem1, CurveMaths::BuildPolynomialSystem2, CurveMaths::BuildPolynomialSystem3,
			CurveMaths::BuildPolynomialSystem4, CurveMaths::BuildPolynomialSystem5,
		};
		SCurveModel	candidate;
		// Simpler models come first and the search stops at the first that meets the tolerance, so
		// a later one is tried only when needed.
		for (u32 p = 1; p <= 5; ++p)
		{
			if (0.65f * float(p) + 1.6f > budget)
				continue;
			if (consider(CurveMaths::FitLinearModel(polynomials[p - 1], *this, candidate, interval, model.m_MaxError), candidate))
				return;
		}
		if (18.0f <= budget && consider(CurveMaths::FitLinearModel(CurveMaths::BuildTrigSystem, *this, candidate, interval, model.m_MaxError), candidate))
			return;
		if (11.0f <= budget && consider(CurveMaths::FitNonLinearModel(CurveModel_Gaussian, *this, candidate, interval, model.m_MaxError), candidate))
			return;
		if (11.0f <= budget && consider(CurveMaths::FitNonLinearModel(CurveModel_Rational, *this, candidate, interval, model.m_MaxError), candidate))
			return;
		// The last attempt, so whether it meets the tolerance no longer matters.
		if (7.0f <= budget)
			consider(CurveMaths::FitNonLinearModel(CurveModel_Hinge, *this, candidate, interval, model.m_MaxError), candidate);
	}

	// Expects a record that was just reset: the clip flags are only ever set here, never cleared.
	bool	CCurveDescriptor::_ComputeRange(SCurveRange &range, float t0, float t1) const
	{
		if (!ValidateLayout())
			return false;
		const float		lo = t0 < t1 ? t0 : t1;
		const float		hi = t0 < t1 ? t1 : t0;
		const CFloat2	trimmed = ComputeTimeRange(true);
		// The fit interval leaves out flat ends, so samples are spent where the curve changes.
		range.m_ActiveRange = CFloat2(CurveView::Clamp(lo, trimmed.x(), trimmed.y()), CurveView::Clamp(hi, trimmed.x(), trimmed.y()));
		range.m_ValueDimension = m_Dimension;
		// The value bounds use the cached full range instead of the trimmed one, so
		// UpdateCachedRange must have run since the last change of key times.
		CurveMaths::ComputeValueRange(range.m_ValueMin, range.m_ValueMax, m_Dimension, m_Interpolator, m_Times.View(), m_FloatValues.View(),
									  CurveView::Clamp(lo, m_TimeRange.x(), m_TimeRange.y()), CurveView::Clamp(hi, m_TimeRange.x(), m_TimeRange.y()),
									  m_FloatTangents.View());
		CFloat4	lower, upper;
		CurveView::OrderLimits(m_MinLimits, m_MaxLimits, lower, upper);
		for (u32 c = 0; c < 4; ++c)
		{
			// The flags must be taken before the bounds are cut below, which would hide the
			// excess. One lane beyond its limit is enough to set them.
			if (range.m_ValueMin[c] < lower[c])
				range.m_ClippedBelow = 1;
			if (upper[c] < range.m_ValueMax[c])
				range.m_ClippedAbove = 1;
			range.m_ValueMin[c] = range.m_ValueMin[c] > lower[c] ? range.m_ValueMin[c] : lower[c];
			range.m_ValueMax[c] = range.m_ValueMax[c] < upper[c] ? range.m_ValueMax[c] : upper[c];
		}

		if (range.m_Tolerance > 0.0f)
		{
			// The result is true even when no model meets the tolerance; the best one found is
			// then kept along with its error.
			_FitModel(range.m_Model, range.m_ActiveRange, range.m_Tolerance, range.m_ExactQuality != 0, range.m_UnlimitedBudget != 0);
			return true;
		}
		// No fit: only a constant curve gets a model.
		const u32	d = m_Dimension;
		const u32	values = m_FloatValues.Count();
		// Compares each value with the same component of the first key: with d = 3, value 7 is
		// checked against value 1.
		for (u32 i = d; i < values; ++i)
		{
			if (m_FloatValues[i] != m_FloatValues[i % d])
				return true;
		}
		if (m_Interpolator == u32(CurveInterpolator_Spline))
		{
			// Equal keys are not enough for a spline, because a nonzero tangent bends the curve
			// between them.
			for (float t : m_FloatTangents)
			{
				if (t != 0.0f)
					return true;
			}
		}
		range.m_Model.m_Kind = CurveModel_Constant;
		range.m_Model.m_K = CFloat4(0.0f);
		for (u32 c = 0; c < d; ++c)
			range.m_Model.m_K[c] = m_FloatValues[c];
		return true;
	}

	bool	CCurveDescriptor::ComputeRange(SCurveRange &range) const
	{
		// Checked before the reset, so a curve with fewer than two keys leaves the caller's record
		// untouched.
		if (m_Times.Count() < 2)
			return false;
		range.Reset();
		return _ComputeRange(range, m_TimeRange.x(), m_TimeRange.y());
	}

	// The same calculation for a caller's interval, whose ends may come in either order because
	// _ComputeRange sorts them.
	bool	CCurveDescriptor::ComputeRangeIn(SCurveRange &range, float t0, float t1) const
	{
		if (m_Times.Count() < 2)
			return false;
		range.Reset();
		return _ComputeRange(range, t0, t1);
	}
}
