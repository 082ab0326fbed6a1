// The colour and blend functions: bilinear blends of corner values, the
// black-body colours of temperatures and the HSV conversions.
#include "ps_scripts_cpu_maths.h"
#include "scripts_cpu_maths_lanes.h"

#include "kr_perf_monitor.h"
#include "kr_profiler.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace ParticleScript
	{
		namespace CPU
		{
			using namespace SIMD;
			using MathsLanes::Clamp;

			namespace
			{
				//--------------------------------------------------------------
				// Bilinear blends: one float4 of corners per result component.

				template<u32 N, typename R, typename... C>
				void	HBLerp(const TStridedMemoryView<R> &result, const TStridedMemoryView<const CFloat2> &t, const C &...corners)
				{
					// t stands before the pack here so that the corners can be deduced, but its
					// Arg goes last, which puts it after the 4 N corner registers.
					MathsLanes::Run(MathsLanes::Result(result), [](const Float4 *in, Float4 *out)
					{
						const Float4	tx = in[N * 4], ty = in[N * 4 + 1];
						for (u32 k = 0; k < N; ++k)
						{
							// Corners 0 and 1 are the x edge at ty = 0, corners 2 and 3 the one at
							// ty = 1. Corners 0, 1, 2, 3 with t = (0.5, 0.5) give a = 0.5, b = 2.5
							// and a result of 1.5. t is not clamped, so values outside 0 to 1
							// extrapolate.
							const Float4	*c = in + k * 4;
							const Float4	a = Add(c[0], Mul(Sub(c[1], c[0]), tx));
							const Float4	b = Add(c[2], Mul(Sub(c[3], c[2]), tx));
							out[k] = Add(a, Mul(Sub(b, a), ty));
						}
					}, MathsLanes::Arg(corners)..., MathsLanes::Arg(t));
				}

				//--------------------------------------------------------------
				// Black bodies.

				QW_FORCEINLINE void	BlackbodyAccurateLanes(const Float4 *in, Float4 *out)
				{
					// Temperatures outside the range take the colour of the nearer limit. The
					// operand order matters: Max returns its second operand when the first is NaN,
					// so a NaN temperature becomes the lower limit.
					const Float4	t = Min(Max(in[0], Splat(963.6841f)), Splat(80000.0f));
					const Float4	t2 = Mul(t, t);
					// The Planckian locus in CIE 1960 as u/4 and 2/v (Krystek).
					const Float4	u4 = Div(Add(Add(Splat(0.21502943f), Mul(Splat(3.8529564e-5f), t)), Mul(Splat(3.2160305e-8f), t2)),
											 Add(Add(Splat(1.0f), Mul(Splat(0.0008424202f), t)), Mul(Splat(7.0814514e-7f), t2)));
					const Float4	v2 = Div(Add(Sub(Splat(1.0f), Mul(Splat(2.8974182e-5f), t)), Mul(Splat(1.6145606e-7f), t2)),
											 Add(Add(Splat(0.15869936f), Mul(Splat(2.1140313e-5f), t)), Mul(Splat(2.1024084e-8f), t2)));
					// X = 3q, Y = 1, Z = (2/v - q) - 5 through the sRGB matrix, folded.
					const Float4	q = Mul(u4, v2);
					// The - 5 of Z is left out here and sits in the constants below instead: the
					// one for red, for example, includes 5 x 0.4985314 = 2.492657.
					const Float4	z = Sub(v2, q);
					const Float4	zero = Splat(0.0f);
					// Colours outside the sRGB gamut come out with a negative component, which is
					// cut to 0 before the length is taken.
					const Float4	r = Max(Sub(Add(Mul(Splat(9.721363f), q), Splat(0.9555185f)), Mul(Splat(0.4985314f), z)), zero);
					const Float4	g = Max(Add(Add(Mul(Splat(-2.907798f), q), Splat(1.6682308f)), Mul(Splat(0.041556f), z)), zero);
					const Float4	b = Max(Add(Sub(Mul(Splat(0.1669302f), q), Splat(5.490152f)), Mul(Splat(1.0572252f), z)), zero);
					// Divides out the brightness: the result has a Euclidean length of 1, not a
					// largest component of 1, so an even grey would be about 0.577 in each
					// component.
					const Float4	length = Sqrt(Add(Add(Mul(r, r), Mul(g, g)), Mul(b, b)));
					out[0] = Div(r, length);
					out[1] = Div(g, length);
					out[2] = Div(b, length);
				}

				// Polynomials in the temperature in place of the divisions and square root of the
				// accurate form. The range ends at 15000, so hotter bodies all get the colour of
				// that limit. Unlike the accurate form, the result is not scaled to unit length.
				QW_FORCEINLINE void	BlackbodyFastLanes(const Float4 *in, Float4 *out)
				{
					const Float4	t = Min(Max(in[0], Splat(956.1565f)), Splat(15000.0f));
					const Float4	t2 = Mul(t, t), t3 = Mul(t2, t), t4 = Mul(t3, t);
					const Float4	r = Sub(Add(Sub(Sub(Splat(1.0751545f), Mul(Splat(2.8861075e-5f), t)), Mul(Splat(1.6562925e-8f), t2)), Mul(Splat(1.8548032e-12f), t3)),
											Mul(Splat(5.525e-17f), t4));
					// This polynomial is about 0 at the lower temperature limit, so green starts
					// from black there.
					const Float4	g = Sub(Add(Sub(Add(Splat(-0.3366089f), Mul(Splat(0.00040988906f), t)), Mul(Splat(6.434743e-8f), t2)), Mul(Splat(4.1159706e-12f), t3)),
											Mul(Splat(9.388e-17f), t4));
					const Float4	b = Add(Sub(Add(Splat(-0.43821603f), Mul(Splat(0.000251733f), t)), Mul(Splat(1.7547904e-8f), t2)), Mul(Splat(4.1805586e-13f), t3));
					const Float4	zero = Splat(0.0f), one = Splat(1.0f);
					// The polynomials leave 0 to 1 inside the allowed range: at the lower limit
					// blue is about -0.213 and is cut to 0.
					out[0] = Clamp(r, zero, one);
					out[1] = Clamp(g, zero, one);
					out[2] = Clamp(b, zero, one);
				}

				// Runs the four-lane kernel on one repeated value and reads lane 0, so the scalar
				// functions share the arithmetic and limits of the stream functions.
				CFloat3	OneLane(void (*kernel)(const Float4 *, Float4 *), float temperature)
				{
					const Float4	in[1] = { Splat(temperature) };
					Float4			out[3];
					kernel(in, out);
					return CFloat3(Lane0(out[0]), Lane0(out[1]), Lane0(out[2]));
				}

				//--------------------------------------------------------------
				// HSV: hue in turns, the hexcone model.

				template<bool kAlpha>
				QW_FORCEINLINE void	RGBToHSVLanes(const Float4 *in, Float4 *out)
				{
					const Float4	r = in[0], g = in[1], b = in[2];
					// The largest component, ties going to r, then g: Max(a, b) is
					// a > b ? a : b and Min(a, b) a < b ? a : b, lane by lane.
					const Float4	gOverR = CmpGt(g, r);
					const Float4	m1 = Max(g, r);
					const Float4	bLargest = CmpGt(b, m1);
					const Float4	hi = Max(b, m1);
					const Float4	lo = Min(b, Min(g, r));
					const Float4	d = Sub(hi, lo);
					// AndNot clears from its second operand the bits set in its first. Together
					// with the next line, this leaves exactly one of the three masks set in each
					// lane.
					const Float4	gLargest = AndNot(bLargest, gOverR);
					const Float4	rLargest = AndNot(Or(bLargest, gOverR), SplatBits(0xFFFFFFFFu));
					// The difference of the two components that are not the largest, in the order
					// that makes hue grow from red to green to blue.
					const Float4	numerator = Select(bLargest, Sub(r, g), Select(gLargest, Sub(b, r), Sub(g, b)));
					// For equal components this divides by zero. The grey mask below clears the
					// result, so no test is needed here.
					const Float4	q = Div(numerator, d);
					const Float4	offset = Add(Splat(2.0f), And(bLargest, Splat(2.0f)));		// 4 for b, 2 for g
					// The red sector wraps by adding 6 when it is negative.
					const Float4	wrapped = Select(CmpLt(q, Splat(0.0f)), Add(q, Splat(6.0f)), q);
					// For (1, 0, 0.5), red is largest, q = (0 - 0.5) / 1 = -0.5 wraps to 5.5, and
					// the hue is 5.5 / 6 = 0.917. For pure blue q is 0, the offset 4 and the hue
					// 0.667.
					const Float4	h6 = Select(rLargest, wrapped, Add(q, offset));
					const Float4	grey = CmpLe(d, Splat(1e-6f));
					// Masking clears all the bits, so even a NaN or infinite quotient becomes 0.
					// Greys, and black with them, get hue 0 and saturation 0.
					out[0] = AndNot(grey, Div(h6, Splat(6.0f)));
					out[1] = AndNot(grey, Div(d, hi));
					// The value is not limited, so colours brighter than 1 keep their brightness.
					out[2] = hi;
					if constexpr (kAlpha)
						out[3] = in[3];
				}

				// floor on SSE2: truncate, step down where that rounded up. From
				// 2^23 on every float is whole (and NaN stays NaN).
				QW_FORCEINLINE Float4	Floor(Float4 x)
				{
					// For -0.25 truncation gives 0, which is greater than x, so the next line
					// steps down to -1. For 3.7 it gives 3 and stays.
					const Float4	t = IntToFloat(TruncToInt(x));
					const Float4	f = Sub(t, And(CmpGt(t, x), Splat(1.0f)));
					return Select(CmpLt(Abs(x), Splat(8388608.0f)), f, x);
				}

				template<bool kAlpha>
				QW_FORCEINLINE void	HSVToRGBLanes(const Float4 *in, Float4 *out)
				{
					const Float4	zero = Splat(0.0f), one = Splat(1.0f);
					const Float4	h = in[0];
					// Saturation is held to 0 to 1, but value only from below, so bright colours
					// above 1 pass through.
					const Float4	s = Clamp(in[1], zero, one);
					const Float4	v = Max(in[2], zero);
					const Float4	chroma = Mul(v, s);
					// Subtracting the floor makes hue periodic: -0.25 becomes 0.75 turns, then 4.5
					// sixths.
					const Float4	h6 = Mul(Splat(6.0f), Sub(h, Floor(h)));
					// kr, kg and kb are the shares of the chroma to take away from each component.
					// Red is full at both ends of the hue circle, 0 and 6, hence its inverted
					// form; green is full around 2 and blue around 4. With h6 = 0.5 the shares are
					// 0, 0.5 and 1, so s = v = 1 gives (1, 0.5, 0).
					const Float4	kr = Clamp(Sub(Splat(2.0f), Abs(Sub(h6, Splat(3.0f)))), zero, one);
					const Float4	kg = Clamp(Sub(Abs(Sub(h6, Splat(2.0f))), one), zero, one);
					const Float4	kb = Clamp(Sub(Abs(Sub(h6, Splat(4.0f))), one), zero, one);
					out[0] = Sub(v, Mul(chroma, kr));
					out[1] = Sub(v, Mul(chroma, kg));
					out[2] = Sub(v, Mul(chroma, kb));
					if constexpr (kAlpha)
						out[3] = in[3];
				}

				// Views the same memory as four-float records, keeping count and stride. This is
				// valid only where IsFloat4Storage has held, as each record is then 16 bytes long.
				template<typename T>
				TStridedMemoryView<T>	AsFloat4(const TStridedMemoryView<CFloat3> &v) { return TStridedMemoryView<T>(reinterpret_cast<T*>(v.Data()), v.Count(), v.Stride()); }
				template<typename T>
				TStridedMemoryView<T>	AsFloat4(const TStridedMemoryView<const CFloat3> &v) { return TStridedMemoryView<T>(reinterpret_cast<T*>(v.Data()), v.Count(), v.Stride()); }

				// A float3 form over 16-byte records of both streams is the float4
				// form: the fourth float of each colour goes through as alpha.
				// Other colour strides would be read past their 12 bytes.
				bool	IsFloat4Storage(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat3> &colour)
				{
					return result.Stride() == 16 && colour.Stride() == 16;
				}
			}

			void	_FnMathsHBLerp1(const TStridedMemoryView<float> &result, const TStridedMemoryView<const CFloat4> &c, const TStridedMemoryView<const CFloat2> &t)
			{
				HBLerp<1>(result, t, c);
			}

			void	_FnMathsHBLerp2(const TStridedMemoryView<CFloat2> &result, const TStridedMemoryView<const CFloat4> &c1,
									const TStridedMemoryView<const CFloat4> &c2, const TStridedMemoryView<const CFloat2> &t)
			{
				HBLerp<2>(result, t, c1, c2);
			}

			// Each corner argument holds one component at all four corners: c1 the x values, c2
			// the y values and c3 the z values. None of them is the colour of one corner.
			void	_FnMathsHBLerp3(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat4> &c1,
									const TStridedMemoryView<const CFloat4> &c2, const TStridedMemoryView<const CFloat4> &c3,
									const TStridedMemoryView<const CFloat2> &t)
			{
				HBLerp<3>(result, t, c1, c2, c3);
			}

			void	_FnMathsHBLerp4(const TStridedMemoryView<CFloat4> &result, const TStridedMemoryView<const CFloat4> &c1,
									const TStridedMemoryView<const CFloat4> &c2, const TStridedMemoryView<const CFloat4> &c3,
									const TStridedMemoryView<const CFloat4> &c4, const TStridedMemoryView<const CFloat2> &t)
			{
				HBLerp<4>(result, t, c1, c2, c3, c4);
			}

			void	_FnMathsBlackbody(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const float> &temperature)
			{
				MathsLanes::Run(MathsLanes::Result(result), [](const Float4 *in, Float4 *out) { BlackbodyAccurateLanes(in, out); }, MathsLanes::Arg(temperature));
			}

			void	_FnMathsBlackbodyFast(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const float> &temperature)
			{
				MathsLanes::Run(MathsLanes::Result(result), [](const Float4 *in, Float4 *out) { BlackbodyFastLanes(in, out); }, MathsLanes::Arg(temperature));
			}

			// A lambda without captures converts to the plain function pointer that OneLane takes.
			CFloat3	BlackbodyAccurate(float temperature) { return OneLane([](const Float4 *in, Float4 *out) { BlackbodyAccurateLanes(in, out); }, temperature); }
			CFloat3	BlackbodyFast(float temperature) { return OneLane([](const Float4 *in, Float4 *out) { BlackbodyFastLanes(in, out); }, temperature); }

			void	_FnMathsRGBA2HSVA(const TStridedMemoryView<CFloat4> &result, const TStridedMemoryView<const CFloat4> &rgba)
			{
				QW_PROFILE_SCOPE("_FnMathsRGBA2HSVA");
				// A sparse result is only reported; the conversion still runs and gives the same
				// values.
				if (result.Stride() != 16)
					CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY, "RGBA 2 HSVA: Unexpected strides");
				MathsLanes::Run(MathsLanes::Result(result), [](const Float4 *in, Float4 *out) { RGBToHSVLanes<true>(in, out); }, MathsLanes::Arg(rgba));
			}

			void	_FnMathsRGB2HSV(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat3> &rgb)
			{
				QW_PROFILE_SCOPE("_FnMathsRGB2HSV");
				// With this layout the fourth float of each result record is overwritten by that
				// of the source. The return keeps the float3 path from running as well.
				if (IsFloat4Storage(result, rgb))
				{
					_FnMathsRGBA2HSVA(AsFloat4<CFloat4>(result), AsFloat4<const CFloat4>(rgb));
					return;
				}
				// A 16-byte result with a source of another stride also arrives here, since both
				// strides must match for the float4 path.
				if (result.Stride() != 12)
					CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY, "RGB 2 HSV: Unexpected strides");
				MathsLanes::Run(MathsLanes::Result(result), [](const Float4 *in, Float4 *out) { RGBToHSVLanes<false>(in, out); }, MathsLanes::Arg(rgb));
			}

			void	_FnMathsHSVA2RGBA(const TStridedMemoryView<CFloat4> &result, const TStridedMemoryView<const CFloat4> &hsva)
			{
				QW_PROFILE_SCOPE("_FnMathsHSVA2RGBA");
				if (result.Stride() != 16)
					CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY, "HSVA 2 RGBA: Unexpected strides");
				MathsLanes::Run(MathsLanes::Result(result), [](const Float4 *in, Float4 *out) { HSVToRGBLanes<true>(in, out); }, MathsLanes::Arg(hsva));
			}

			void	_FnMathsHSV2RGB(const TStridedMemoryView<CFloat3> &result, const TStridedMemoryView<const CFloat3> &hsv)
			{
				QW_PROFILE_SCOPE("_FnMathsHSV2RGB");
				// The same choice as in _FnMathsRGB2HSV: the fourth float is carried along when
				// both streams are 16 bytes apart.
				if (IsFloat4Storage(result, hsv))
				{
					_FnMathsHSVA2RGBA(AsFloat4<CFloat4>(result), AsFloat4<const CFloat4>(hsv));
					return;
				}
				if (result.Stride() != 12)
					CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY, "HSV 2 RGB: Unexpected strides");
				MathsLanes::Run(MathsLanes::Result(result), [](const Float4 *in, Float4 *out) { HSVToRGBLanes<false>(in, out); }, MathsLanes::Arg(hsv));
			}
		}
	}
}
