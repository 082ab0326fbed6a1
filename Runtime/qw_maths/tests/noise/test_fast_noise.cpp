/*
 * Checks a lattice value noise against table lookups worked out by hand, against finite
 * differences, and against other routes through the same evaluator. The fixture owns a seeded
 * generator and a noise instance drawn from it, so a second generator with the same seeds can
 * reproduce the table. The tests first pin down the permutation and value tables, then build
 * expected results from them, and go on to periodicity, memory layouts, single-point calls and
 * gradients. Where two routes should do the same arithmetic, bits are compared instead of using a
 * tolerance. The last tests pass out-of-range cells and non-finite coordinates.
 */
#include <gtest/gtest.h>

#include "noise_test_utils.h"

#include <cmath>

using namespace Flarewisp;
using namespace Flarewisp::NoiseTest;
using EI = EFastNoiseInterpolation;

namespace
{
	class CFastNoiseTest : public ::testing::Test
	{
	protected:
		CFastNoiseTest() : m_Generator(kStartupSeed, kStartupSeed), m_Noise(&m_Generator) {}

		// Raw entry of the value table. Combined with P it gives the noise at a whole coordinate:
		// at x = 5 that is V(P(5)).
		float	V(u32 i) const { return m_Noise.Values()[i]; }
		static u32	P(u32 i) { return FastNoisePermutation()[i]; }

		// Sends a single point through the stream interface by wrapping the two locals in
		// one-element views.
		template<EI _I>
		float	Eval1(float x) const
		{
			float	r = 0.0f;
			m_Noise.Eval1<_I>(TStridedMemoryView<float>(&r, 1), TStridedMemoryView<const float>(&x, 1));
			return r;
		}

		// Must stay declared before m_Noise: members are constructed in declaration order, and the
		// noise draws its table from this generator while it is being constructed.
		CMersenneTwisterRandomGenerators	m_Generator;
		CFastNoise3							m_Noise;
	};
}

TEST(FastNoisePermutation, IsTheDoubledClassicPermutation)
{
	const u32	*p = FastNoisePermutation();
	const u32	head[6] = { 151, 160, 137, 91, 90, 15 };
	for (u32 i = 0; i < 6; ++i)
		EXPECT_EQ(p[i], head[i]);
	// 256 entries, all below 256 and none repeated, must hit every value once, so the first half
	// is a true permutation.
	bool	seen[256] = {};
	for (u32 i = 0; i < 256; ++i)
	{
		// Fatal on purpose: the entry indexes seen[] on the next lines, and a larger one would run
		// past the array.
		ASSERT_LT(p[i], 256u);
		EXPECT_FALSE(seen[p[i]]) << i;
		seen[p[i]] = true;
		EXPECT_EQ(p[i + 256], p[i]);
	}
	// One entry beyond the two copies wraps to the start again, so index 512 reads the same as
	// index 0.
	EXPECT_EQ(p[512], 151u);
}

TEST_F(CFastNoiseTest, TableIsDrawnOnceFromTheGeneratorAndWrapped)
{
	CMersenneTwisterRandomGenerators	replay(kStartupSeed, kStartupSeed);
	float								expected[256];
	// Equal bits are possible only if the noise made this same draw as the first use of its
	// generator: 256 floats, same bounds.
	replay.FillRandomFloat(TMemoryView<float>(expected, 256), -1.0f, 1.0f);
	for (u32 i = 0; i < 256; ++i)
	{
		EXPECT_TRUE(SameBits(V(i), expected[i])) << i;
		EXPECT_GE(V(i), -1.0f);
		EXPECT_LT(V(i), 1.0f);
		EXPECT_TRUE(SameBits(V(i + 256), V(i)));
	}
	EXPECT_TRUE(SameBits(V(512), V(0)));
	EXPECT_TRUE(m_Noise.Valid());

	// Same seed, same table; copies keep it; Reseed(null) keeps it.
	CMersenneTwisterRandomGenerators	other(kStartupSeed, kStartupSeed);
	CFastNoise3							twin(&other);
	CFastNoise3							copy(twin);
	twin.Reseed(nullptr);
	// Comparing kTableSize entries instead of 256 covers the wrapped tail as well.
	EXPECT_EQ(memcmp(twin.Values(), m_Noise.Values(), CFastNoise3::kTableSize * sizeof(float)), 0);
	EXPECT_EQ(memcmp(copy.Values(), m_Noise.Values(), CFastNoise3::kTableSize * sizeof(float)), 0);

	// Reseeding draws the next values; assignment copies them back.
	twin.Reseed(&other);
	// The constructor of twin already consumed the first 256 values of this generator, so the
	// second draw yields a different table.
	EXPECT_NE(memcmp(twin.Values(), m_Noise.Values(), 256 * sizeof(float)), 0);
	EXPECT_TRUE(SameBits(twin.Values()[512], twin.Values()[0]));
	twin = m_Noise;
	EXPECT_EQ(memcmp(twin.Values(), m_Noise.Values(), CFastNoise3::kTableSize * sizeof(float)), 0);
}

TEST_F(CFastNoiseTest, OneDimensionalCornerAndMidpointValues)
{
	for (float x : { 0.0f, 5.0f, 17.0f, 255.0f })
	{
		// At a whole coordinate the fraction is 0, so the neighbouring corner has no weight and
		// every fade must return this corner's value exactly.
		const float	corner = V(P(u32(x)));
		EXPECT_TRUE(SameBits(Eval1<EI::Linear>(x), corner)) << x;
		EXPECT_TRUE(SameBits(Eval1<EI::Cubic>(x), corner)) << x;
		EXPECT_TRUE(SameBits(Eval1<EI::Quintic>(x), corner)) << x;
	}
	// All three fades pass through 0.5 at t = 0.5: cubic gives 3 * 0.25 - 2 * 0.125 = 0.5, quintic
	// 6/32 - 15/16 + 10/8 = 0.5. One expected midpoint therefore serves them all.
	const float	mid = (V(P(1)) - V(P(0))) * 0.5f + V(P(0));
	EXPECT_FLOAT_EQ(Eval1<EI::Linear>(0.5f), mid);
	EXPECT_FLOAT_EQ(Eval1<EI::Cubic>(0.5f), mid);
	EXPECT_FLOAT_EQ(Eval1<EI::Quintic>(0.5f), mid);
	// -0.5 lies in cell 255, as 255.5 does.
	EXPECT_TRUE(SameBits(Eval1<EI::Quintic>(-0.5f), Eval1<EI::Quintic>(255.5f)));
	// floor(-0.5) is -1, which masks to cell 255, and the fraction is 0.5. The right-hand corner
	// is index 256, which relies on the doubled permutation.
	EXPECT_FLOAT_EQ(Eval1<EI::Linear>(-0.5f), (V(P(256)) - V(P(255))) * 0.5f + V(P(255)));
}

TEST_F(CFastNoiseTest, PeriodicWithPeriod256OnEveryAxis)
{
	// Each coordinate is a multiple of 1/8, so adding 256 is exact in a float and the fraction is
	// unchanged. Arbitrary decimals could round in the sum and lose the bit equality.
	const CFloat4	base(0.25f, 3.75f, -7.5f, 11.125f);
	for (u32 axis = 0; axis < 3; ++axis)
	{
		CFloat4	shifted = base;
		shifted[axis] += 256.0f;
		EXPECT_TRUE(SameBits(m_Noise.Sample3<EI::Quintic>(base), m_Noise.Sample3<EI::Quintic>(shifted))) << axis;
	}
	// Sample3 covers three axes only, so the period of the fourth is checked through Eval4.
	const CFloat4	pts[2] = { base, CFloat4(base.x(), base.y(), base.z(), base.w() + 256.0f) };
	float			out[2];
	m_Noise.Eval4<EI::Cubic>(TStridedMemoryView<float>(out, 2), TStridedMemoryView<const CFloat4>(pts, 2));
	EXPECT_TRUE(SameBits(out[0], out[1]));
}

namespace
{
	// Evaluates `count` points of dimension D through every layout and checks
	// they all give the bits of the packed aligned evaluation.
	template<u32 D, EI _I>
	void	CheckLayouts(const CFastNoise3 &noise)
	{
		constexpr u32	kCount = 11;	// two vector steps and three elements
		std::vector<float>	pts(kCount * D);
		// The range of 300 exceeds one period on both sides of zero, so cells wrap for negative
		// and positive coordinates. The D * 1000 term gives each dimension different points.
		for (u32 i = 0; i < pts.size(); ++i)
			pts[i] = Coord(i + D * 1000, 300.0f);

		// Single entry point for all dimensions: D selects the call at compile time. Strides are
		// in bytes, so 4 means packed floats and D * 4 packed points.
		auto	eval = [&](float *out, u32 outStride, const u8 *in, u32 inStride, u32 count)
		{
			const TStridedMemoryView<float>	o(out, count, outStride);
			if constexpr (D == 1) noise.Eval1<_I>(o, TStridedMemoryView<const float>(reinterpret_cast<const float *>(in), count, inStride));
			if constexpr (D == 2) noise.Eval2<_I>(o, TStridedMemoryView<const CFloat2>(reinterpret_cast<const CFloat2 *>(in), count, inStride));
			if constexpr (D == 3) noise.Eval3<_I>(o, TStridedMemoryView<const CFloat3>(reinterpret_cast<const CFloat3 *>(in), count, inStride));
			if constexpr (D == 4) noise.Eval4<_I>(o, TStridedMemoryView<const CFloat4>(reinterpret_cast<const CFloat4 *>(in), count, inStride));
		};

		// Reference: packed and aligned.
		SBuffer	inRef(kCount * D * 4, 0), outRef(kCount * 4, 0);
		memcpy(inRef.Data(), pts.data(), kCount * D * 4);
		float	*ref = reinterpret_cast<float *>(outRef.Data());
		eval(ref, 4, inRef.Data(), D * 4, kCount);

		struct SLayout { u32 m_InOffset, m_InStride, m_OutOffset, m_OutStride; };
		// Each row changes one property of the reference layout. An offset of 4 breaks 16-byte
		// alignment but keeps the floats themselves aligned.
		const SLayout	layouts[] =
		{
			{ 4, D * 4, 0, 4 },				// unaligned input
			{ 0, D * 4, 4, 4 },				// unaligned output
			{ 0, D * 4 + 4, 0, 4 },			// padded input
			{ 0, D * 4, 0, 12 },			// strided output
		};
		for (const SLayout &l : layouts)
		{
			// SBuffer adds 32 spare bytes, enough for up to 15 bytes of rounding plus an offset of
			// 4.
			SBuffer	in(kCount * l.m_InStride, l.m_InOffset), out(kCount * l.m_OutStride, l.m_OutOffset);
			for (u32 i = 0; i < kCount; ++i)
				memcpy(in.Data() + i * l.m_InStride, &pts[i * D], D * 4);
			eval(reinterpret_cast<float *>(out.Data()), l.m_OutStride, in.Data(), l.m_InStride, kCount);
			for (u32 i = 0; i < kCount; ++i)
			{
				float	v;
				memcpy(&v, out.Data() + i * l.m_OutStride, 4);
				EXPECT_TRUE(SameBits(v, ref[i])) << "dim " << D << " point " << i << " layout " << l.m_InOffset << "/" << l.m_InStride << "/" << l.m_OutOffset << "/" << l.m_OutStride;
				// The result is a blend of table values from [-1, 1), so it cannot leave that
				// interval beyond its closed ends.
				EXPECT_GE(v, -1.0f);
				EXPECT_LE(v, 1.0f);
			}
		}

		// Input stride 0 repeats the first point.
		float	rep[6];
		// Six outputs cover one vector step of four and two single elements, so both must repeat
		// the point.
		eval(rep, 4, inRef.Data(), 0, 6);
		for (float v : rep)
			EXPECT_TRUE(SameBits(v, ref[0]));
		// Output stride 0: exactly one element written.
		float	single[2] = { 42.0f, 42.0f };
		// Eight points are offered, but the first result has to be the one kept, not the last. The
		// 42 in the second element reveals a write past the first.
		eval(single, 0, inRef.Data(), D * 4, 8);
		EXPECT_TRUE(SameBits(single[0], ref[0]));
		EXPECT_EQ(single[1], 42.0f);
	}

	template<EI _I>
	void	CheckAllDimensions(const CFastNoise3 &noise)
	{
		CheckLayouts<1, _I>(noise);
		CheckLayouts<2, _I>(noise);
		CheckLayouts<3, _I>(noise);
		CheckLayouts<4, _I>(noise);
	}
}

TEST_F(CFastNoiseTest, EveryLayoutGivesTheBitsOfThePackedAlignedPath)
{
	CheckAllDimensions<EI::Linear>(m_Noise);
	CheckAllDimensions<EI::Cubic>(m_Noise);
	CheckAllDimensions<EI::Quintic>(m_Noise);
}

TEST_F(CFastNoiseTest, SinglePointFormsAgreeWithTheStreams)
{
	for (u32 i = 0; i < 64; ++i)
	{
		const CFloat3	p3(Coord(3 * i, 50.0f), Coord(3 * i + 1, 50.0f), Coord(3 * i + 2, 50.0f));
		// The w of 123 must have no influence: the streamed CFloat3 carries no fourth coordinate,
		// yet the bits have to agree.
		const CFloat4	p(p3.x(), p3.y(), p3.z(), 123.0f);
		float			streamed;
		m_Noise.Eval3<EI::Quintic>(TStridedMemoryView<float>(&streamed, 1), TStridedMemoryView<const CFloat3>(&p3, 1));
		EXPECT_TRUE(SameBits(m_Noise.Sample3<EI::Quintic>(p), streamed));

		// Four points inside p0's cell give four single samples.
		const CFloat4	q[4] =
		{
			p,
			CFloat4(std::floor(p.x()) + 0.9f, p.y(), p.z(), 0.0f),
			CFloat4(p.x(), std::floor(p.y()) + 0.05f, p.z(), 0.0f),
			CFloat4(std::floor(p.x()) + 0.5f, std::floor(p.y()) + 0.5f, std::floor(p.z()) + 0.5f, 0.0f),
		};
		// The points share one cell because each changed coordinate is the floor plus a fraction
		// below 1. For x = -3.3 the second point gets -4 + 0.9 = -3.1, still in cell -4.
		const CFloat4	four = m_Noise.Sample3x4<EI::Cubic>(q[0], q[1], q[2], q[3]);
		for (u32 n = 0; n < 4; ++n)
			EXPECT_TRUE(SameBits(four[n], m_Noise.Sample3<EI::Cubic>(q[n]))) << i << " " << n;
	}
}

namespace
{
	// Compares the analytic gradient with central differences of Sample3, then requires the
	// precomputed-cell route to reproduce the analytic result bit for bit.
	template<EI _I>
	void	CheckGradient(const CFastNoise3 &noise)
	{
		const float	h = 1.0f / 512.0f;
		for (u32 i = 0; i < 48; ++i)
		{
			// Keep away from cell borders, where Linear is not differentiable.
			CFloat4	p;
			// The shifted Coord lies in [0, 1), so the fraction runs from 0.1 to about 0.9. The
			// step h is about 0.002, which keeps lo and hi in the same cell as p.
			for (u32 a = 0; a < 3; ++a)
				p[a] = std::floor(Coord(3 * i + a, 40.0f)) + 0.1f + 0.8f * (Coord(7 * i + a, 0.5f) + 0.5f);
			const CFloat4	g = noise.Gradient3<_I>(p);
			for (u32 a = 0; a < 3; ++a)
			{
				CFloat4	lo = p, hi = p;
				lo[a] -= h;
				hi[a] += h;
				const float	fd = (noise.Sample3<_I>(hi) - noise.Sample3<_I>(lo)) / (2.0f * h);
				EXPECT_NEAR(g[a], fd, 0.01f) << "point " << i << " axis " << a;
			}
			// The cell form gives the same bits.
			const SFastNoiseCell	cell = CFastNoise3::MakeCell(p);
			for (u32 a = 0; a < 3; ++a)
				EXPECT_EQ(cell.m_Fraction[a], p[a] - std::floor(p[a]));
			// Cells wrap by masking the floor: -3.2 gives -4, and -4 & 255 is 252. The casts
			// differ because m_X is signed and m_Z is unsigned.
			EXPECT_EQ(cell.m_X, s32(std::floor(p[0])) & 255);
			EXPECT_EQ(cell.m_Z, u32(s32(std::floor(p[2]))) & 255u);
			CFloat4	fromCell;
			noise.Gradient3Cells<_I>(TMemoryView<const SFastNoiseCell>(&cell, 1), TMemoryView<CFloat4>(&fromCell, 1));
			for (u32 a = 0; a < 3; ++a)
				EXPECT_TRUE(SameBits(fromCell[a], g[a]));
		}
	}
}

TEST_F(CFastNoiseTest, GradientMatchesCentralDifferences)
{
	CheckGradient<EI::Linear>(m_Noise);
	CheckGradient<EI::Cubic>(m_Noise);
	CheckGradient<EI::Quintic>(m_Noise);
	// At whole coordinates the fade slopes vanish, 6t(1 - t) and 30t²(1 - t)² both being 0 at t =
	// 0, so the gradient is exactly zero. Linear is left out because its slope there is the
	// difference between corners.
	for (const CFloat4 &p : { CFloat4(0.0f), CFloat4(3.0f, -7.0f, 255.0f, 0.0f) })
	{
		const CFloat4	c = m_Noise.Gradient3<EI::Cubic>(p);
		const CFloat4	q = m_Noise.Gradient3<EI::Quintic>(p);
		for (u32 a = 0; a < 3; ++a)
		{
			EXPECT_EQ(c[a], 0.0f);
			EXPECT_EQ(q[a], 0.0f);
		}
	}
}

TEST_F(CFastNoiseTest, HostileCellRecordsStayInsideTheTable)
{
	SFastNoiseCell	cells[2];
	// Masking with 255 turns -1 and 0xFFFFFFFF into 255 and 4096 into 0, which are the indices of
	// the second record.
	cells[0].m_X = -1;
	cells[0].m_Y = 0xFFFFFFFFu;
	cells[0].m_Z = 4096;
	cells[1].m_X = 255;
	cells[1].m_Y = 255;
	cells[1].m_Z = 0;
	CFloat4	out[2];
	m_Noise.Gradient3Cells<EI::Quintic>(TMemoryView<const SFastNoiseCell>(cells, 2), TMemoryView<CFloat4>(out, 2));
	for (u32 a = 0; a < 3; ++a)
		EXPECT_TRUE(SameBits(out[0][a], out[1][a]));
}

TEST_F(CFastNoiseTest, NonFiniteAndHugeCoordinatesStayInsideTheTable)
{
	// The last two are finite but lie outside the s32 range, which ends at 2147483647, so a floor
	// cannot simply be converted to an integer cell.
	const float	bad[] = { NAN, INFINITY, -INFINITY, 3.0e9f, -3.0e38f };
	for (float b : bad)
	{
		// Bad lanes are mixed with ordinary ones: all four, x alone, y and w, and none. The
		// sampled values are not compared; these calls only have to complete.
		alignas(16) CFloat4	pts[4] = { CFloat4(b), CFloat4(b, 1.0f, 2.0f, 3.0f), CFloat4(1.0f, b, 2.0f, b), CFloat4(0.5f) };
		alignas(16) float	out[4];
		m_Noise.Eval4<EI::Quintic>(TStridedMemoryView<float>(out, 4), TStridedMemoryView<const CFloat4>(pts, 4));
		// A stride of 16 bytes walks over the x of each point, giving b, b, 1 and 0.5.
		m_Noise.Eval1<EI::Cubic>(TStridedMemoryView<float>(out, 4), TStridedMemoryView<const float>(&pts[0][0], 4, 16));
		(void)m_Noise.Gradient3<EI::Linear>(pts[1]);
		(void)m_Noise.Sample3x4<EI::Cubic>(pts[2], pts[0], pts[1], pts[3]);
		const SFastNoiseCell	cell = CFastNoise3::MakeCell(pts[0]);
		// The cast makes a negative index huge, so one comparison checks both ends of the range.
		EXPECT_LT(u32(cell.m_X), 256u);
		EXPECT_LT(cell.m_Y, 256u);
	}
}
