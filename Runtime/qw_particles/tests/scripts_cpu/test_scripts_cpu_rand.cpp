// The random functions against a reference built from the lane generator:
// s <- s * 855957 + 13737667, the angle draw first, then the 32-bit draw.
#include "ps_scripts_cpu.h"

#include "eu_particle_random.h"
#include "mt_fastmaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace Flarewisp;
namespace CPUFn = Flarewisp::ParticleScript::CPU;

namespace
{
	u32		Step(u32 s) { return s * 855957u + 13737667u; }
	float	Unit(u32 v)
	{
		const u32	bits = (v >> 9) | 0x3F800000u;
		float		f;
		memcpy(&f, &bits, 4);
		return f - 1.0f;
	}

	// Lane states and the context over them.
	struct SLanes
	{
		explicit SLanes(u32 n)
		:	m_States(n)
		{
			for (u32 i = 0; i < n; ++i)
				m_States[i] = 0x9E3779B9u * (i + 1);
			m_Initial = m_States;
			m_Context = CParticleRandomContext(nullptr, m_States.data(), n);
		}
		// The k-th draw of lane i (k = 1: its first).
		u32		Draw(u32 i, u32 k) const
		{
			u32	s = m_Initial[i];
			for (u32 j = 0; j < k; ++j)
				s = Step(s);
			return s;
		}
		std::vector<u32>		m_States, m_Initial;
		CParticleRandomContext	m_Context;
	};

	struct SVec { float x, y, z; };
	float	Length(const SVec &v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

	std::vector<SVec>	Vrand(SLanes &lanes, u32 count)
	{
		std::vector<SVec>	out(count);
		CPUFn::_FnMathsVrand(TStridedMemoryView<float>(&out[0].x, count, 12), &lanes.m_Context);
		return out;
	}
	std::vector<SVec>	VrandParam(SLanes &lanes, u32 count, const std::vector<float> &A, const std::vector<float> &B)
	{
		std::vector<SVec>	out(count);
		CPUFn::_FnMathsVrandParam(TStridedMemoryView<float>(&out[0].x, count, 12),
								TStridedMemoryView<const float>(A.data(), count, A.size() == 1 ? 0 : 4),
								TStridedMemoryView<const float>(B.data(), count, B.size() == 1 ? 0 : 4), &lanes.m_Context);
		return out;
	}
}

TEST(CPURandom, RandBoundsStridesAndLaneStates)
{
	// min = max gives min exactly, for every width; N steps per lane.
	for (u32 n = 1; n <= 4; ++n)
	{
		SLanes	lanes(8);
		std::vector<float>	out(8 * 4 + 1, -9.0f);
		const float	bound[4] = { 1.5f, -2.0f, 3.25f, 0.0f };
		const TStridedMemoryView<const float>	b(bound, 8, 0);
		void (*const fns[])(const TStridedMemoryView<float> &, const TStridedMemoryView<const float> &, const TStridedMemoryView<const float> &,
							const CParticleRandomContext *) = { &CPUFn::_FnMathsRand1, &CPUFn::_FnMathsRand2, &CPUFn::_FnMathsRand3, &CPUFn::_FnMathsRand4 };
		fns[n - 1](TStridedMemoryView<float>(out.data(), 8, 4 * n), b, b, &lanes.m_Context);
		for (u32 i = 0; i < 8 * n; ++i)
			EXPECT_EQ(out[i], bound[i % n]) << n << " " << i;
		EXPECT_EQ(out[8 * n], -9.0f);		// nothing past the result
		for (u32 i = 0; i < 8; ++i)
			EXPECT_EQ(lanes.m_States[i], lanes.Draw(i, n));
	}
	// min = 1, max = 0: in (0, 1], lane i from its own first draw; per-lane bounds.
	{
		SLanes	lanes(70);
		std::vector<float>	out(70), lo(70), hi(70);
		for (u32 i = 0; i < 70; ++i)
		{
			lo[i] = 1.0f;
			hi[i] = 0.0f;
		}
		CPUFn::_FnMathsRand1(TStridedMemoryView<float>(out.data(), 70), TStridedMemoryView<const float>(lo.data(), 70), TStridedMemoryView<const float>(hi.data(), 70), &lanes.m_Context);
		for (u32 i = 0; i < 70; ++i)
		{
			EXPECT_GT(out[i], 0.0f);
			EXPECT_LE(out[i], 1.0f);
			EXPECT_NEAR(out[i], 1.0f - Unit(lanes.Draw(i, 1)), 1e-6f) << i;
		}
	}
	// Count 0 draws nothing; lanes without a state stay untouched, in the
	// packed and in the strided layout.
	{
		SLanes	lanes(3);
		const float	zero = 0.0f, one = 1.0f;
		float	out[10];
		CPUFn::_FnMathsRand1(TStridedMemoryView<float>(out, 0), TStridedMemoryView<const float>(&zero, 0, 0), TStridedMemoryView<const float>(&one, 0, 0), &lanes.m_Context);
		EXPECT_EQ(lanes.m_States, lanes.m_Initial);
		for (u32 stride : { 4u, 8u })
		{
			for (float &f : out)
				f = -1.0f;
			CPUFn::_FnMathsRand1(TStridedMemoryView<float>(out, 5, stride), TStridedMemoryView<const float>(&zero, 5, 0), TStridedMemoryView<const float>(&one, 5, 0), &lanes.m_Context);
			const u32	step = stride / 4;
			for (u32 i = 0; i < 3; ++i)
				EXPECT_GE(out[i * step], 0.0f) << stride;
			for (u32 i = 3; i < 5; ++i)
				EXPECT_EQ(out[i * step], -1.0f) << stride;
			if (stride == 8)
			{
				EXPECT_EQ(out[1], -1.0f);	// between the elements
			}
		}
	}
}

TEST(CPURandom, VrandUnitVectorsFromTheAngleThenTheBitsDraw)
{
	// 100 lanes: chunks of 64 and 36, groups of four and a one-lane tail (99).
	SLanes	lanes(103);
	const std::vector<SVec>	v = Vrand(lanes, 103);
	for (u32 i = 0; i < 103; ++i)
	{
		const float	u0 = Unit(lanes.Draw(i, 1));
		const u32	w = lanes.Draw(i, 2);
		EXPECT_EQ(v[i].y, 1.0f - 2.0f * (float(w & 0x7FFFFFu) / 8388608.0f)) << i;
		EXPECT_NEAR(Length(v[i]), 1.0f, 2e-3f) << i;
		const float	rho = std::sqrt(1.0f - v[i].y * v[i].y);
		const double	phi = 2.0 * 3.14159265358979 * (double(u0) - 0.5);
		EXPECT_NEAR(v[i].x, rho * std::cos(phi), 2e-3) << i;
		EXPECT_NEAR(v[i].z, rho * std::sin(phi), 2e-3) << i;
		EXPECT_EQ(lanes.m_States[i], lanes.Draw(i, 2));		// two steps per lane
	}
}

TEST(CPURandom, VrandBetweenRadii)
{
	const u32	n = 101;
	// A = B = 5: on the sphere of radius 5. A = B = 0: the origin.
	{
		SLanes	lanes(n);
		for (const SVec &p : VrandParam(lanes, n, { 5.0f }, { 5.0f }))
			EXPECT_NEAR(Length(p), 5.0f, 1e-2f);
		SLanes	zero(n);
		for (const SVec &p : VrandParam(zero, n, { 0.0f }, { 0.0f }))
		{
			EXPECT_EQ(p.x, 0.0f);
			EXPECT_EQ(p.y, 0.0f);
			EXPECT_EQ(p.z, 0.0f);
		}
	}
	// A = -3 per lane is A = 0 per lane (the general form, e = 1/3), not the ball form.
	{
		SLanes	l1(n), l2(n), l3(n);
		const std::vector<float>	minus(n, -3.0f), zeros(n, 0.0f), two(n, 2.0f);
		const std::vector<SVec>	a = VrandParam(l1, n, minus, two), b = VrandParam(l2, n, zeros, two), ball = VrandParam(l3, n, { 0.0f }, two);
		u32	differ = 0;
		for (u32 i = 0; i < n; ++i)
		{
			EXPECT_EQ(memcmp(&a[i], &b[i], sizeof(SVec)), 0) << i;
			EXPECT_LE(Length(a[i]), 2.0f * 1.001f);
			differ += a[i].y != ball[i].y;
			const u32	w = l1.Draw(i, 2);
			const float	R = 2.0f * FastMaths::Pow(float((w >> 16) & 0x7FFFu) / 32768.0f, i == 100 ? 1.0f / 3.0f : 0.33333334f);
			EXPECT_EQ(a[i].y, R - (2.0f * (float(w & 0x7FFFu) / 32768.0f)) * R) << i;
		}
		EXPECT_GT(differ, 90u);
		// Uniform A = 0 over 101 lanes: chunks of 64 and 37; the first 100 lanes
		// take the ball form, lane 100 (after the last group of four) the general one.
		for (u32 i = 0; i < n; ++i)
		{
			const u32	w = l3.Draw(i, 2);
			const float	u1 = float(w & 0x7FFFu) / 32768.0f, u2 = float((w >> 16) & 0x7FFFu) / 32768.0f;
			float	y;
			if (i < 100)
			{
				const float	E = 1.0f - 2.0f * u1;
				const float	k = std::sqrt(std::fmax(1.0f - E * E, 0.0f));
				y = 2.0f * std::sqrt(std::fmax(1.0f - k, 0.0f));
				y = E >= 0.0f ? y : -y;
				const float	rho = 2.0f * std::sqrt(u2 * k);
				EXPECT_NEAR(std::sqrt(ball[i].x * ball[i].x + ball[i].z * ball[i].z), rho, 2e-3f * 2.0f) << i;
			}
			else
			{
				const float	R = 2.0f * FastMaths::Pow(u2, 1.0f / 3.0f);
				y = R - (2.0f * u1) * R;
			}
			EXPECT_EQ(ball[i].y, y) << i;
		}
	}
	// Without a curve the curve forms are the general form, never the ball form.
	{
		SLanes	l1(n), l2(n);
		const std::vector<float>	zeros(n, 0.0f), one(n, 1.0f);
		const float	uniformZero = 0.0f;
		std::vector<SVec>	curved(n);
		CPUFn::_FnMathsVrandParamCDF(TStridedMemoryView<float>(&curved[0].x, n, 12), TStridedMemoryView<const float>(&uniformZero, n, 0),
								   TStridedMemoryView<const float>(one.data(), n), nullptr, &l1.m_Context, nullptr);
		const std::vector<SVec>	general = VrandParam(l2, n, zeros, one);
		for (u32 i = 0; i < n; ++i)
			EXPECT_EQ(memcmp(&curved[i], &general[i], sizeof(SVec)), 0) << i;
		EXPECT_EQ(l1.m_States, l2.m_States);
	}
}

TEST(CPURandom, MaddLoop)
{
	struct SCase { s32 a, b, n; s32 x; s32 expected; };
	const SCase	cases[] =
	{
		{ 2, 1, 3, 5, 8 * 5 + 7 },
		{ 2, 1, 3, -4, 8 * -4 + 7 },
		{ 7, 3, 0, 11, 11 },
		{ 7, 3, -5, 11, 11 },
		{ 1, 1, 5, 11, 16 },
		{ 2, 0, 31, 3, s32(0x80000000u) },		// 3 * 2^31, wrapped
		{ 3, 5, 1, 2, 11 },
	};
	for (const SCase &c : cases)
	{
		s32	out[3] = { 0, 0, 0x5A5A };
		const s32	xs[2] = { c.x, c.x };
		CPUFn::_FnMathsMaddLoop(TStridedMemoryView<s32>(out, 2), TStridedMemoryView<const s32>(xs, 2), c.a, c.b, c.n);
		EXPECT_EQ(out[0], c.expected) << c.a << " " << c.b << " " << c.n;
		EXPECT_EQ(out[1], c.expected);
		EXPECT_EQ(out[2], 0x5A5A);
		// x with stride 0 serves every lane.
		s32	wide[8] = {};
		CPUFn::_FnMathsMaddLoop(TStridedMemoryView<s32>(wide, 8), TStridedMemoryView<const s32>(xs, 8, 0), c.a, c.b, c.n);
		for (s32 v : wide)
			EXPECT_EQ(v, c.expected);
	}
	// Brute force agrees on a few n.
	for (s32 n = 0; n < 40; ++n)
	{
		u32	x = 12345;
		for (s32 k = 0; k < n; ++k)
			x = x * 0x9E3779B1u + 77u;
		s32	out = 0;
		const s32	x0 = 12345;
		CPUFn::_FnMathsMaddLoop(TStridedMemoryView<s32>(&out, 1), TStridedMemoryView<const s32>(&x0, 1), s32(0x9E3779B1u), 77, n);
		EXPECT_EQ(u32(out), x) << n;
	}
}

#include "ps_samplers_curve.h"
#include "ps_test_scope.h"
#include "ps_test_support.h"

// A curve as a radial density: a ramp f(r) = r on [0, 1] has the inverse
// distribution sqrt(t); without curve data every t becomes 0.
TEST(CPURandom, CurveShapedRadius)
{
	QwParticlesTest::CParticlesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	{
		QwParticlesTest::CScratchFile	file("tests/cpu_rand_curve.qwfx");
		const PResourceDescriptor_Curve	ramp = file.New<CResourceDescriptor_Curve>();
		ASSERT_NE(ramp, nullptr);
		ramp->m_Curve.m_Dimension = 1;
		ASSERT_TRUE(ramp->m_Curve.m_Times.Resize(2) && ramp->m_Curve.m_FloatValues.Resize(2));
		ramp->m_Curve.m_Times[0] = 0.0f;
		ramp->m_Curve.m_Times[1] = 1.0f;
		ramp->m_Curve.m_FloatValues[0] = 0.0f;
		ramp->m_Curve.m_FloatValues[1] = 1.0f;
		const PParticleSamplerCPU_Curve	sampler = CParticleSamplerCPU_Curve::CreateFromResource(nullptr, ramp.Get(), kInvalidIndex, 7);
		ASSERT_NE(sampler, nullptr);
		float	t[5] = { 0.0f, 0.25f, 0.5f, 1.0f, 2.0f };
		sampler->SampleCDF(nullptr, TStridedMemoryView<float>(t, 5), TStridedMemoryView<const float>(t, 5));
		const float	expected[5] = { 0.0f, 0.5f, 0.70710678f, 1.0f, 1.0f };
		for (u32 i = 0; i < 5; ++i)
			EXPECT_NEAR(t[i], expected[i], 2e-3f) << i;

		// Through vrand over the shell [1, 2]: e = (1 + 1/2) / 3 = 0.5 and the
		// radius inner + (outer - inner) * sqrt(u2^e).
		const u32	n = 70;
		SLanes	lanes(n);
		std::vector<SVec>	out(n);
		const float	one = 1.0f, two = 2.0f;
		ParticleScript::CPU::_FnMathsVrandParamCDF(TStridedMemoryView<float>(&out[0].x, n, 12), TStridedMemoryView<const float>(&one, n, 0),
												   TStridedMemoryView<const float>(&two, n, 0), sampler.Get(), &lanes.m_Context, nullptr);
		for (u32 i = 0; i < n; ++i)
		{
			const u32	w = lanes.Draw(i, 2);
			const float	u2 = float((w >> 16) & 0x7FFFu) / 32768.0f;
			const float	r = 1.0f + std::sqrt(std::pow(u2, 0.5f));
			EXPECT_NEAR(Length(out[i]), r, 1e-2f) << i;
		}

		// No curve data: zeros.
		const PResourceDescriptor_Curve	empty = file.New<CResourceDescriptor_Curve>();
		const PParticleSamplerCPU_Curve	none = CParticleSamplerCPU_Curve::CreateFromResource(nullptr, empty.Get(), kInvalidIndex, 7);
		ASSERT_NE(none, nullptr);
		float	z[2] = { 0.3f, 0.9f };
		none->SampleCDF(nullptr, TStridedMemoryView<float>(z, 2), TStridedMemoryView<const float>(z, 2));
		EXPECT_EQ(z[0], 0.0f);
		EXPECT_EQ(z[1], 0.0f);
	}
}
