// Procedural turbulence: the potential, the lattice-gradient Jacobian (checked
// against finite differences of the potential), the curl mix by the flow and
// divergence factors, the fake flow, and the lattice period.
#include "ps_samplers_vectorfield.h"

#include "kr_random_generators.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
	using namespace Flarewisp;
	using namespace Flarewisp::VectorFieldNoise;

	constexpr EFastNoiseInterpolation	kCubic = EFastNoiseInterpolation::Cubic;
	constexpr EFastNoiseInterpolation	kQuintic = EFastNoiseInterpolation::Quintic;

	// Each pair is a frequency in x and an amplitude in y. The seeds are fixed, so equal octave
	// tables give equal noise. The generators and the table are destroyed on return, so the noise
	// must not need either of them afterwards.
	std::unique_ptr<CNoise>	MakeNoise(std::initializer_list<CFloat2> octaves)
	{
		CMersenneTwisterRandomGenerators	generators(0x4269CAFEu, 0x4269CAFEu);
		std::unique_ptr<CNoise>	noise(new CNoise(&generators));
		const std::vector<CFloat2>	table(octaves);
		noise->SetOctaves(TMemoryView<const CFloat2>(table.data(), u32(table.size())));
		return noise;
	}

	// Exact comparison of all four components, w included: a NaN on either side fails, while 0 and
	// -0 are equal.
	bool	Same(const CFloat4 &a, const CFloat4 &b) { return a.x() == b.x() && a.y() == b.y() && a.z() == b.z() && a.w() == b.w(); }

	const CFloat4	kPoints[] = { CFloat4(0.3f, 1.7f, -2.2f, 0.0f), CFloat4(13.61f, -4.05f, 7.3f, 0.0f), CFloat4(-100.4f, 55.55f, 0.05f, 0.0f) };

	TEST(VectorFieldNoise, NoOctaveGivesZeroInEveryMode)
	{
		const std::unique_ptr<CNoise>	noise = MakeNoise({});
		ASSERT_EQ(noise->OctaveCount(), 0u);
		// Starting from 9 shows that the zeros are written by the sampler and not left over.
		CFloat4	j0(9.0f), j1(9.0f), j2(9.0f);
		SampleJacobian<kCubic>(*noise, kPoints[0], j0, j1, j2);
		EXPECT_TRUE(Same(j0, CFloat4(0.0f)) && Same(j1, CFloat4(0.0f)) && Same(j2, CFloat4(0.0f)));
		EXPECT_TRUE(Same(SamplePotential<kCubic>(*noise, kPoints[0]), CFloat4(0.0f)));
		for (bool fake : { false, true })
			for (float flow : { 1.0f, 0.0f, 0.5f })
			{
				STurbulenceSettings	s;
				s.m_FastFakeFlow = fake;
				s.m_FlowFactor = flow;
				// The factors sum to 1, so the three flows cover curl alone, potential alone and
				// an even mix.
				s.m_DivergenceFactor = 1.0f - flow;
				CFloat4	v(9.0f);
				ASSERT_TRUE(TurbulenceVector(*noise, s, kPoints[1], v));
				EXPECT_TRUE(Same(v, CFloat4(0.0f))) << fake << " " << flow;
			}
	}

	// The Jacobian sums a_i times the lattice gradient at f_i·P + o_c, so for a
	// single octave it is (a / f) times the derivative of that octave's
	// potential with respect to P.
	TEST(VectorFieldNoise, JacobianIsTheLatticeGradientWithoutFrequency)
	{
		for (const CFloat2 octave : { CFloat2(1.0f, 1.0f), CFloat2(2.5f, 0.75f), CFloat2(0.4f, 2.0f) })
		{
			const std::unique_ptr<CNoise>	noise = MakeNoise({ octave });
			for (const CFloat4 &p : kPoints)
			{
				CFloat4	j[3];
				SampleJacobian<kQuintic>(*noise, p, j[0], j[1], j[2]);
				// Near -100.4 neighbouring floats are about 7.6e-6 apart, so a step of 1e-3 spans
				// roughly 130 of them; a much smaller step would drown the difference in rounding.
				const float	h = 1e-3f;
				for (u32 axis = 0; axis < 3; ++axis)
				{
					CFloat4	lo = p, hi = p;
					lo[axis] -= h;
					hi[axis] += h;
					const CFloat4	a = SamplePotential<kQuintic>(*noise, lo);
					const CFloat4	b = SamplePotential<kQuintic>(*noise, hi);
					for (u32 c = 0; c < 3; ++c)
					{
						const float	dFdP = (b[c] - a[c]) / (2.0f * h);
						// Rows are potential channels and columns are axes. For octave (2.5, 0.75)
						// the chain rule puts 2.5 · 0.75 = 1.875 in the derivative, and dividing
						// by 2.5 leaves the amplitude 0.75 that the Jacobian carries. The absolute
						// 0.02 keeps a derivative near zero from demanding a near-zero error.
						EXPECT_NEAR(j[c][axis], dFdP / octave.x(), 0.05f * std::fabs(dFdP / octave.x()) + 0.02f) << "octave " << octave.x() << " channel " << c << " axis " << axis;
					}
				}
			}
		}
	}

	TEST(VectorFieldNoise, FactorsMixCurlAndPotential)
	{
		const std::unique_ptr<CNoise>	noise = MakeNoise({ CFloat2(1.0f, 1.0f), CFloat2(2.0f, 0.5f), CFloat2(4.0f, 0.25f), CFloat2(8.0f, 0.125f), CFloat2(16.0f, 0.0625f) });
		for (const CFloat4 &p : kPoints)
		{
			CFloat4	j0, j1, j2;
			SampleJacobian<kCubic>(*noise, p, j0, j1, j2);
			// Twice the curl, built from the rows: x is 2(dF2/dy - dF1/dz), without the octave
			// frequency. The results are compared exactly, so this expression must round as the
			// sampler's does.
			const CFloat4	twoCurl(2.0f * (j2.y() - j1.z()), 2.0f * (j0.z() - j2.x()), 2.0f * (j1.x() - j0.y()), 0.0f);
			const CFloat4	potential = SamplePotential<kCubic>(*noise, p);
			struct SCase { float m_Flow, m_Divergence; CFloat4 m_Expected; };
			// The last case has factors that do not sum to 1, so a sampler that normalised them
			// would fail.
			const SCase	cases[] =
			{
				{ 1.0f, 0.0f, twoCurl },
				{ 0.0f, 1.0f, potential },
				{ 0.0f, 0.0f, CFloat4(0.0f) },
				{ 0.5f, 2.0f, CFloat4(0.5f * twoCurl.x() + 2.0f * potential.x(), 0.5f * twoCurl.y() + 2.0f * potential.y(), 0.5f * twoCurl.z() + 2.0f * potential.z(), 0.0f) },
			};
			for (const SCase &c : cases)
			{
				STurbulenceSettings	s;
				s.m_Interpolator = 1;
				s.m_FlowFactor = c.m_Flow;
				s.m_DivergenceFactor = c.m_Divergence;
				CFloat4	v;
				ASSERT_TRUE(TurbulenceVector(*noise, s, p, v));
				EXPECT_TRUE(Same(v, c.m_Expected)) << c.m_Flow << " " << c.m_Divergence;
			}
			// With a zero curl the flow factor would have no visible effect and the cases above
			// would prove little.
			EXPECT_NE(twoCurl.x(), 0.0f);
		}
	}

	TEST(VectorFieldNoise, FakeFlowIsTheForwardDifferenceOfChannelOne)
	{
		const std::unique_ptr<CNoise>	noise = MakeNoise({ CFloat2(0.5f, 1.0f), CFloat2(1.0f, 0.5f) });
		for (const CFloat4 &p : kPoints)
		{
			STurbulenceSettings	s;
			s.m_FastFakeFlow = true;
			CFloat4	first;
			ASSERT_TRUE(TurbulenceVector(*noise, s, p, first));
			// Fake flow ignores both factors: even (0, 0), which gives zero on the curl path, must
			// reproduce the vector obtained with the default factors.
			for (const CFloat2 factors : { CFloat2(0.0f, 1.0f), CFloat2(3.0f, -2.0f), CFloat2(0.0f, 0.0f) })
			{
				s.m_FlowFactor = factors.x();
				s.m_DivergenceFactor = factors.y();
				CFloat4	v;
				ASSERT_TRUE(TurbulenceVector(*noise, s, p, v));
				EXPECT_TRUE(Same(v, first));
			}
			EXPECT_TRUE(Same(first, SampleFakeFlow<kCubic>(*noise, p)));
			// Away from cell boundaries: the forward difference of channel 1 of the
			// potential over 2·step, scaled by 1 / (2·step).
			const float	h = 2.0f * noise->GradientStep();
			const float	f1 = SamplePotential<kCubic>(*noise, p).y();
			for (u32 axis = 0; axis < 3; ++axis)
			{
				CFloat4	q = p;
				q[axis] += h;
				const float	expected = (SamplePotential<kCubic>(*noise, q).y() - f1) * noise->GradientScale();
				EXPECT_NEAR(first[axis], expected, 0.05f + 0.02f * std::fabs(expected)) << axis;
			}
			EXPECT_EQ(first.w(), 0.0f);
		}
	}

	TEST(VectorFieldNoise, LatticeRepeatsEvery256Cells)
	{
		const std::unique_ptr<CNoise>	noise = MakeNoise({ CFloat2(1.0f, 1.0f) });
		// Quarter fractions stay exact in a float after adding 256, so the inputs differ by
		// exactly the period. At frequency 1 a shift of 256 in P is 256 cells; at frequency 2 it
		// would be 512.
		const CFloat4	atZero(0.0f), at256(256.0f, 256.0f, 256.0f, 0.0f), inside(0.25f, 0.5f, 0.75f, 0.0f), inside256(256.25f, 256.5f, 256.75f, 0.0f);
		EXPECT_EQ(SamplePotential<kCubic>(*noise, at256).x(), SamplePotential<kCubic>(*noise, atZero).x());
		EXPECT_EQ(SamplePotential<kCubic>(*noise, inside256).x(), SamplePotential<kCubic>(*noise, inside).x());
		CFloat4	a[3], b[3];
		SampleJacobian<kCubic>(*noise, at256, a[0], a[1], a[2]);
		SampleJacobian<kCubic>(*noise, atZero, b[0], b[1], b[2]);
		EXPECT_TRUE(Same(a[0], b[0]));
	}

	TEST(VectorFieldNoise, UnknownInterpolatorComputesNothing)
	{
		const std::unique_ptr<CNoise>	noise = MakeNoise({ CFloat2(1.0f, 1.0f) });
		STurbulenceSettings	s;
		// Indices 0 to 2 are accepted, as the loop below confirms; 3 must return false and leave
		// the output at its 7s.
		s.m_Interpolator = 3;
		CFloat4	v(7.0f);
		EXPECT_FALSE(TurbulenceVector(*noise, s, kPoints[0], v));
		EXPECT_TRUE(Same(v, CFloat4(7.0f)));
		for (u32 i = 0; i < 3; ++i)
		{
			s.m_Interpolator = i;
			EXPECT_TRUE(TurbulenceVector(*noise, s, kPoints[0], v));
		}
	}
}
