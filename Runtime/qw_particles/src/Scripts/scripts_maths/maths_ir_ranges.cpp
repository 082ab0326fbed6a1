// Range hooks of the maths built-ins, and the black-body colours they bound.
#include "maths_internal.h"
#include "maths_ir_util.h"
#include "ps_scripts_cpu_maths.h"

#include "cp_value_types.h"

#include "hbo_color_space.h"

#include <cmath>

namespace Flarewisp
{
	namespace ParticleScript
	{
		using namespace Compiler::IR;
		using namespace MathsIR;

		//--------------------------------------------------------------------------
		// Black body: the CPU functions' own lanes, so a folded range holds
		// exactly the colours the run time computes.

		void	MathsBlackbody(float temperature, float outRgb[3])
		{
			const CFloat3	c = CPU::BlackbodyAccurate(temperature);
			outRgb[0] = c.x();
			outRgb[1] = c.y();
			outRgb[2] = c.z();
		}

		void	MathsFastBlackbody(float temperature, float outRgb[3])
		{
			const CFloat3	c = CPU::BlackbodyFast(temperature);
			outRgb[0] = c.x();
			outRgb[1] = c.y();
			outRgb[2] = c.z();
		}

		namespace
		{
			// Fails when there is no call or builder, the operand count differs, or no range is
			// known for operand i. The hooks return that false before they write anything to out.
			bool	ArgumentRange(const CCompilerIRRangesBuilder *builder, const SOp_Generic *op, u32 expected, u32 i, const SValueRange *&out)
			{
				if (op == nullptr || builder == nullptr || op->OperandCount() != expected)
					return false;
				out = nullptr;
				builder->GetRange(op->Operand(i), out);
				return out != nullptr;
			}

			// Compares bit patterns in all four lanes, whatever the width of the value, and the
			// inclusive flags too. A lane running from -0 to +0 is therefore a range, not a single
			// value.
			bool	IsSingleValue(const SValueRange &r)
			{
				for (u32 i = 0; i < 4; ++i)
				{
					if (r.Min[i] != r.Max[i] || r.MinInclusive[i] != r.MaxInclusive[i])
						return false;
				}
				return true;
			}

			typedef void	(*FBlackbody)(float, float[3]);

			// Relies on red falling and blue rising with temperature, so red's minimum is taken at
			// hi and blue's at lo. The peak arguments must belong to the curve passed as colour.
			bool	BlackbodyRange(const CCompilerIRRangesBuilder *builder, const SOp_Generic *op, SValueRange *out, FBlackbody colour,
								   u32 peakTemperatureBits, u32 peakGreenBits)
			{
				const SValueRange	*a = nullptr;
				if (!ArgumentRange(builder, op, 1, 0, a))
					return false;
				const float	lo = a->MinFloat(0), hi = a->MaxFloat(0);
				float	ca[3], cb[3];
				colour(lo, ca);
				colour(hi, cb);
				const float	peakT = Float(peakTemperatureBits);
				// Green climbs to one peak and then falls. With the peak between lo and hi,
				// neither end shows the maximum, so the stored peak value is used; the minimum is
				// still at one of the ends.
				const float	green = lo <= peakT && peakT <= hi ? Float(peakGreenBits) : std::fmax(ca[1], cb[1]);
				const float	mins[4] = { cb[0], std::fmin(ca[1], cb[1]), ca[2], 0.0f };
				const float	maxs[4] = { ca[0], green, cb[2], 0.0f };
				for (u32 i = 0; i < 4; ++i)
				{
					out->Min[i] = Bits(mins[i]);
					out->Max[i] = Bits(maxs[i]);
					out->MinInclusive[i] = i < 3 ? a->MinInclusive[0] : 0;
					out->MaxInclusive[i] = i < 3 ? a->MaxInclusive[0] : 0;
				}
				return true;
			}

			// A single colour converted, its flags the largest of lanes 0 to 2.
			void	SingleColour(const SValueRange &a, CFloat4 (*convert)(const CFloat4 &), SValueRange *out)
			{
				const CFloat4	c = convert(CFloat4(Float(a.Min[0]), Float(a.Min[1]), Float(a.Min[2]), Float(a.Min[3])));
				// A converted lane can depend on all three inputs, so they share one flag: input
				// flags 0, 1, 0 give 1 for lanes 0 to 2, while lane 3 keeps its own.
				s32	flag = a.MaxInclusive[0];
				for (u32 i = 1; i < 3; ++i)
					flag = a.MaxInclusive[i] > flag ? a.MaxInclusive[i] : flag;
				for (u32 i = 0; i < 4; ++i)
				{
					out->Min[i] = out->Max[i] = Bits(c[i]);
					out->MinInclusive[i] = out->MaxInclusive[i] = i < 3 ? flag : a.MaxInclusive[3];
				}
			}

			void	CopyLane3(const SValueRange &a, SValueRange *out)
			{
				out->Min[3] = a.Min[3];
				out->Max[3] = a.Max[3];
				out->MinInclusive[3] = a.MinInclusive[3];
				out->MaxInclusive[3] = a.MaxInclusive[3];
			}
		}

		bool	_RangeMathsRotateAxisAngle(const CCompilerIR *, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *, const SOp_Generic *op, SValueRange *out)
		{
			const SValueRange	*a = nullptr;
			if (!ArgumentRange(builder, op, 3, 0, a))
				return false;
			// A rotation can turn a vector's whole length into one lane: (3, 4, 0) may become (5,
			// 0, 0). The input's lane bounds therefore cannot be reused as they are.
			SValueRange::SymmetricLengthBound(*out, *a, BaseType_Float3);
			return true;
		}

		bool	_RangeMathsRotateOrientation(const CCompilerIR *, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *, const SOp_Generic *op, SValueRange *out)
		{
			const SValueRange	*a = nullptr, *q = nullptr;
			if (!ArgumentRange(builder, op, 2, 0, a) || !ArgumentRange(builder, op, 2, 1, q))
				return false;
			// Only an orientation known to be exactly (0, 0, 0, 1) lets the vector's range through
			// unchanged. The float comparison also takes -0 lanes as zero.
			const bool	identity = IsSingleValue(*q) && Float(q->Min[0]) == 0.0f && Float(q->Min[1]) == 0.0f && Float(q->Min[2]) == 0.0f &&
								   Float(q->Min[3]) == 1.0f;
			if (identity)
				*out = *a;
			else
				SValueRange::SymmetricLengthBound(*out, *a, BaseType_Float3);
			return true;
		}

		bool	_RangeMathsBlackbody(const CCompilerIR *, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *, const SOp_Generic *op, SValueRange *out)
		{
			return BlackbodyRange(builder, op, out, &MathsBlackbody, kBlackbodyPeakTemperatureBits, kBlackbodyPeakGreenBits);
		}

		bool	_RangeMathsFastBlackbody(const CCompilerIR *, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *, const SOp_Generic *op, SValueRange *out)
		{
			return BlackbodyRange(builder, op, out, &MathsFastBlackbody, kFastBlackbodyPeakTemperatureBits, kFastBlackbodyPeakGreenBits);
		}

		bool	_RangeMathsRgbToHsv(const CCompilerIR *, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *, const SOp_Generic *op, SValueRange *out)
		{
			const SValueRange	*a = nullptr;
			if (!ArgumentRange(builder, op, 1, 0, a))
				return false;
			if (IsSingleValue(*a))
			{
				SingleColour(*a, &ColorSpace::RGBToHSV, out);
				return true;
			}
			*out = kRange_FloatUnit;
			// V is the largest of the three lanes.
			SValueBound	lower = a->Lower(), upper = a->Upper();
			// The running maximum is kept in lane 0, which starts as red. With red in 0.1 to 0.4,
			// green in 0.3 to 0.5 and blue in 0 to 0.9, lo goes 0.1, 0.3, 0.3 and hi goes 0.4,
			// 0.5, 0.9, so V lies in 0.3 to 0.9.
			SValueBound	lo = lower, hi = upper;
			for (u32 i = 1; i < 3; ++i)
			{
				SValueBound	l = lower, u = upper;
				for (u32 k = 0; k < 4; ++k)
				{
					l.Value[k] = lower.Value[i];
					l.Inclusive[k] = lower.Inclusive[i];
					u.Value[k] = upper.Value[i];
					u.Inclusive[k] = upper.Inclusive[i];
				}
				SValueBound	nl, nu;
				SValueRange::BoundMax(nl, lo, l, BaseType_Float, false);
				SValueRange::BoundMax(nu, hi, u, BaseType_Float, true);
				lo = nl;
				hi = nu;
			}
			out->Min[2] = lo.Value[0];
			out->MinInclusive[2] = lo.Inclusive[0];
			out->Max[2] = hi.Value[0];
			out->MaxInclusive[2] = hi.Inclusive[0];
			CopyLane3(*a, out);
			return true;
		}

		bool	_RangeMathsHsvToRgb(const CCompilerIR *, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *, const SOp_Generic *op, SValueRange *out)
		{
			const SValueRange	*a = nullptr;
			if (!ArgumentRange(builder, op, 1, 0, a))
				return false;
			if (IsSingleValue(*a))
			{
				SingleColour(*a, &ColorSpace::HSVToRGB, out);
				return true;
			}
			// Each RGB lane is taken as V scaled by a factor from the unit range, so V in 0.2 to
			// 0.8 gives lanes in 0 to 0.8.
			SValueRange	v;
			SValueRange::SplatLane(v, *a, 2);
			SValueRange::Mul(*out, v, kRange_FloatUnit, BaseType_Float4);
			// The product filled lane 3 from V as well, so the input's own lane 3 has to be put
			// back afterwards.
			CopyLane3(*a, out);
			return true;
		}
	}
}
