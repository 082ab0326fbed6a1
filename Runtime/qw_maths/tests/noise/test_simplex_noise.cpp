/*
 * Checks simplex noise and its analytic derivatives in one to four dimensions. Two helpers
 * evaluate a single point through the stream functions, and these single results serve as the
 * reference for batches, other layouts and strides. Derivatives are compared with central
 * differences of the values. In one dimension the vector and element paths use slightly different
 * scales, so their results are related by a factor there, while the two-dimensional paths must
 * agree bit for bit.
 */
#include <gtest/gtest.h>

#include "noise_test_utils.h"

#include <cmath>

using namespace Flarewisp;
using namespace Flarewisp::NoiseTest;

namespace
{
	// Maps a dimension to the point type its stream functions take, so the helpers below can be
	// written once for all four.
	template<u32 D> struct TPointOf;
	template<> struct TPointOf<1> { typedef float T; };
	template<> struct TPointOf<2> { typedef CFloat2 T; };
	template<> struct TPointOf<3> { typedef CFloat3 T; };
	template<> struct TPointOf<4> { typedef CFloat4 T; };

	// Reads exactly D floats from p. A lone point runs through the element path, which the
	// one-dimensional test depends on for its scale.
	template<u32 D>
	float	Value(const float *p)
	{
		typedef typename TPointOf<D>::T	TP;
		TP		pt;
		memcpy(static_cast<void *>(&pt), p, sizeof(TP));
		float	r = 0.0f;
		const TStridedMemoryView<float>	out(&r, 1);
		const TStridedMemoryView<const TP>	in(&pt, 1);
		if constexpr (D == 1) Noise::Noise1(out, in);
		if constexpr (D == 2) Noise::Noise2(out, in);
		if constexpr (D == 3) Noise::Noise3(out, in);
		if constexpr (D == 4) Noise::Noise4(out, in);
		return r;
	}

	// Writes D floats to g, one slope per axis, since the derivative has the same type as the
	// point.
	template<u32 D>
	void	Derivative(const float *p, float *g)
	{
		typedef typename TPointOf<D>::T	TP;
		TP	pt, r;
		memcpy(static_cast<void *>(&pt), p, sizeof(TP));
		const TStridedMemoryView<TP>		out(&r, 1);
		const TStridedMemoryView<const TP>	in(&pt, 1);
		if constexpr (D == 1) Noise::NoiseDerivative1(out, in);
		if constexpr (D == 2) Noise::NoiseDerivative2(out, in);
		if constexpr (D == 3) Noise::NoiseDerivative3(out, in);
		if constexpr (D == 4) Noise::NoiseDerivative4(out, in);
		memcpy(g, &r, sizeof(TP));
	}

	template<u32 D>
	void	CheckDerivativeAndRange()
	{
		const float	h = 1.0f / 1024.0f;
		float		maxAbs = 0.0f;
		u32			skipped = 0;
		for (u32 i = 0; i < 400; ++i)
		{
			float	p[4];
			for (u32 a = 0; a < D; ++a)
				p[a] = Coord(i * 4 + a + D * 7919, 20.0f);
			const float	v = Value<D>(p);
			maxAbs = std::fmax(maxAbs, std::fabs(v));
			float	g[4];
			Derivative<D>(p, g);
			for (u32 a = 0; a < D; ++a)
			{
				float	lo[4], hi[4];
				memcpy(lo, p, sizeof(lo));
				memcpy(hi, p, sizeof(hi));
				lo[a] -= h;
				hi[a] += h;
				const float	vl = Value<D>(lo), vh = Value<D>(hi);
				// With a kernel radius above the simplex inradius, 3D and 4D noise
				// has small jumps where a corner leaves the kernel: skip points
				// where the two one-sided slopes disagree.
				if (std::fabs((vh - v) - (v - vl)) / h > 0.05f)
				{
					// Both slopes are close when the function is smooth, but a jump is divided by
					// h: one of 0.0001 gives a disagreement of about 0.1, above the limit of 0.05.
					++skipped;
					continue;
				}
				const float	fd = (vh - vl) / (2.0f * h);
				// The tolerance grows with the slope: for a difference quotient of 5 it is 0.02 +
				// 0.01 = 0.03.
				EXPECT_NEAR(g[a], fd, 0.02f + 0.002f * std::fabs(fd)) << "dim " << D << " point " << i << " axis " << a;
			}
		}
		// The count is per axis, not per point. Keeping it small stops the skip above from hiding
		// a wrong derivative.
		EXPECT_LE(skipped, 8u) << D;
		EXPECT_LE(maxAbs, 1.1f) << D;
		EXPECT_GT(maxAbs, 0.3f) << D;	// not flat
	}
}

TEST(SimplexNoise, AnalyticDerivativeMatchesCentralDifferences)
{
	CheckDerivativeAndRange<1>();
	CheckDerivativeAndRange<2>();
	CheckDerivativeAndRange<3>();
	CheckDerivativeAndRange<4>();
}

TEST(SimplexNoise, ZerosAtLatticeAndOrigin)
{
	// Gradient noise is zero at its own lattice points, which in one dimension are the whole
	// numbers. In higher dimensions the lattice is skewed, so only the origin is tested.
	for (float x : { -3.0f, 0.0f, 1.0f, 7.0f, 255.0f, 1000.0f })
		EXPECT_EQ(Value<1>(&x), 0.0f) << x;
	const float	origin[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
	EXPECT_EQ(Value<2>(origin), 0.0f);
	EXPECT_EQ(Value<3>(origin), 0.0f);
	EXPECT_EQ(Value<4>(origin), 0.0f);
}

TEST(SimplexNoise, OneDimensionalPathsAndTheirScales)
{
	// P[0] = 151 gives the gradient 8: the derivative at 0 is 8 times the scale.
	const float	zero = 0.0f;
	float		d;
	Derivative<1>(&zero, &d);
	// 8 * 0.395 = 3.16 on the element path; the batch below expects 8 * 0.395061 = 3.160488 from
	// the vector path.
	EXPECT_FLOAT_EQ(d, 3.16f);

	// Eight packed aligned points take the vector path, the ninth the element path.
	alignas(16) float	x[9];
	alignas(16) float	value[9], deriv[9];
	// The first point stays at 0 because its derivative is known exactly; the others are spread
	// over [-30, 30).
	for (u32 i = 0; i < 9; ++i)
		x[i] = i == 0 ? 0.0f : Coord(i, 30.0f);
	Noise::Noise1(TStridedMemoryView<float>(value, 9), TStridedMemoryView<const float>(x, 9));
	Noise::NoiseDerivative1(TStridedMemoryView<float>(deriv, 9), TStridedMemoryView<const float>(x, 9));
	EXPECT_FLOAT_EQ(deriv[0], 3.160488f);
	for (u32 i = 0; i < 9; ++i)
	{
		// The ratio is about 1.00015. For a value of 0.5 it moves the result by roughly 0.00008,
		// far more than the tolerance, so using the wrong path's scale would fail.
		const float	factor = i < 8 ? 0.395061f / 0.395f : 1.0f;
		EXPECT_NEAR(value[i], Value<1>(&x[i]) * factor, 1e-6f) << i;
		float	dScalar;
		Derivative<1>(&x[i], &dScalar);
		EXPECT_NEAR(deriv[i], dScalar * factor, 1e-5f) << i;
	}

	// Both numbers are exact floats one period of 256 apart, so the fraction and the result keep
	// their bits.
	const float	a = 0.25f, b = 256.25f;
	EXPECT_TRUE(SameBits(Value<1>(&a), Value<1>(&b)));
}

TEST(SimplexNoise, TwoDimensionalLayoutsGiveTheSameBits)
{
	constexpr u32	kCount = 11;
	alignas(16) CFloat2	pts[kCount];
	for (u32 i = 0; i < kCount; ++i)
		pts[i] = CFloat2(Coord(2 * i, 40.0f), Coord(2 * i + 1, 40.0f));
	pts[3] = CFloat2(2.5f, 2.5f);		// tie x0 == y0 on the diagonal

	alignas(16) float	value[kCount];
	alignas(16) CFloat2	deriv[kCount];
	Noise::Noise2(TStridedMemoryView<float>(value, kCount), TStridedMemoryView<const CFloat2>(pts, kCount));
	Noise::NoiseDerivative2(TStridedMemoryView<CFloat2>(deriv, kCount), TStridedMemoryView<const CFloat2>(pts, kCount));
	for (u32 i = 0; i < kCount; ++i)
	{
		// Each batch result is compared with the same point evaluated alone, so the vector and
		// element paths must round alike.
		EXPECT_TRUE(SameBits(value[i], Value<2>(pts[i].Data()))) << i;
		float	g[2];
		Derivative<2>(pts[i].Data(), g);
		EXPECT_TRUE(SameBits(deriv[i].x(), g[0]) && SameBits(deriv[i].y(), g[1])) << i;
	}

	// Unaligned input and output fall back to the element path.
	SBuffer	in(kCount * 8, 4), out(kCount * 8, 8);
	memcpy(in.Data(), pts, sizeof(pts));
	Noise::NoiseDerivative2(TStridedMemoryView<CFloat2>(reinterpret_cast<CFloat2 *>(out.Data()), kCount),
							TStridedMemoryView<const CFloat2>(reinterpret_cast<const CFloat2 *>(in.Data()), kCount));
	EXPECT_EQ(memcmp(out.Data(), deriv, sizeof(deriv)), 0);
}

TEST(SimplexNoise, StrideZeroRepeatsAndSingleOutput)
{
	const CFloat3	p(1.3f, -2.7f, 8.1f);
	CFloat3			outs[5];
	// The explicit input stride of 0 reads p five times, so the single CFloat3 is never overrun.
	Noise::NoiseDerivative3(TStridedMemoryView<CFloat3>(outs, 5), TStridedMemoryView<const CFloat3>(&p, 5, 0));
	for (u32 i = 1; i < 5; ++i)
		EXPECT_EQ(memcmp(&outs[i], &outs[0], sizeof(CFloat3)), 0);

	const CFloat4	q[3] = { CFloat4(0.3f, 0.6f, 0.9f, 1.2f), CFloat4(5.0f), CFloat4(6.0f) };
	float			single[2] = { 9.0f, 9.0f };
	// Only the first of the three points may reach the output. The 9 in the second element shows a
	// stray write, and the final check shows that the match is not between two zeros.
	Noise::Noise4(TStridedMemoryView<float>(single, 3, 0), TStridedMemoryView<const CFloat4>(q, 3));
	EXPECT_TRUE(SameBits(single[0], Value<4>(q[0].Data())));
	EXPECT_EQ(single[1], 9.0f);
	EXPECT_NE(single[0], 0.0f);
}

TEST(SimplexNoise, NonFiniteAndHugeCoordinatesStayInBounds)
{
	const float	bad[] = { NAN, INFINITY, -INFINITY, 3.0e9f, -3.0e38f };
	for (float b : bad)
	{
		// One ordinary coordinate stays among the bad ones. Results are not compared; the calls
		// only have to return.
		const float	p[4] = { b, b, 1.0f, b };
		float		g[4];
		(void)Value<1>(p);
		(void)Value<2>(p);
		(void)Value<3>(p);
		(void)Value<4>(p);
		Derivative<3>(p, g);
		Derivative<4>(p, g);
	}
}
