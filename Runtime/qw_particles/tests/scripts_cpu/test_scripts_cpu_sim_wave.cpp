// The sim.wave functions: each family's cases, every layout and wave size
// against a lane-by-lane reference, and calls through the registered
// bindings' stubs.
#include "ps_scripts_cpu_sim.h"

#include "cp_cpu_bindings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace Flarewisp;
namespace CPUFn = Flarewisp::ParticleScript::CPU;

namespace
{
	// A script bool is a whole 32-bit word with every bit set for true, so the integer or and and
	// implementations also serve any and all.
	constexpr u32	kTrue = 0xFFFFFFFFu;

	// Views v as elements of n components, with a stride of 4 * n bytes, so T has to be four bytes
	// wide. Six values with n = 3 give two elements 12 bytes apart. The view borrows the vector's
	// memory; a temporary vector lasts only until the end of the full expression.
	template<typename T>
	TStridedMemoryView<const T>	Packed(const std::vector<T> &v, u32 n = 1) { return TStridedMemoryView<const T>(v.data(), u32(v.size()) / n, 4 * n); }
	// Stride 0 makes every lane read the same element, while count still says how many lanes the
	// wave has. v must hold as many components as the function under test reads.
	template<typename T>
	TStridedMemoryView<const T>	Single(const T *v, u32 count) { return TStridedMemoryView<const T>(v, count, 0); }

	// The same elements with two junk lanes after each.
	template<typename T>
	struct TPadded
	{
		TPadded(const std::vector<T> &packed, u32 n)
		:	m_N(n), m_Count(u32(packed.size()) / n), m_Data(m_Count * (n + 2), T(77))
		{
			// With n = 3 and two elements, m_Data has ten slots: element 1 starts at index 5, and
			// slots 3, 4, 8 and 9 keep the junk 77. A function that ignored the stride would pull
			// those into its result.
			for (u32 e = 0; e < m_Count; ++e)
				for (u32 c = 0; c < n; ++c)
					m_Data[e * (n + 2) + c] = packed[e * n + c];
		}
		TStridedMemoryView<const T>	View() const { return TStridedMemoryView<const T>(m_Data.data(), m_Count, 4 * (m_N + 2)); }
		// Members initialize in declaration order, and the size of m_Data is computed from
		// m_Count, so m_Count has to stay ahead of m_Data.
		u32				m_N, m_Count;
		std::vector<T>	m_Data;
	};

	// Copies the components into a vector so that one EXPECT_EQ compares and prints them all.
	template<typename T, u32 N>
	std::vector<T>	Lanes(const TVector<T, N> &v) { return std::vector<T>(v.Data(), v.Data() + N); }

	// Comparing bit patterns catches a difference in the last place and tells -0 from 0, both of
	// which a plain float comparison can miss or blur.
	u32		Bits(float f) { u32 b; memcpy(&b, &f, 4); return b; }

	// Deterministic values, some negative, a few large.
	std::vector<u32>	Ints(u32 count, u32 seed)
	{
		std::vector<u32>	v(count);
		u32	s = seed;
		for (u32 i = 0; i < count; ++i)
		{
			// Unsigned arithmetic wraps modulo 2^32, so one seed gives the same sequence on every
			// platform.
			s = s * 1664525u + 1013904223u;
			// s >> 20 leaves 0 to 4095, and subtracting 2048 gives -2048 to 2047 when read as s32.
			// Indices 3, 10, 17 and so on keep all 32 bits, which lets sums wrap and puts extreme
			// values into min and max.
			v[i] = (i % 7 == 3) ? s : (s >> 20) - 2048u;
		}
		return v;
	}

	// The lane-by-lane references of the integer reductions, per component.
	struct SIntRefs { std::vector<u32> m_Or, m_And, m_Min, m_Max, m_Sum, m_True; };
	// Walks one component at a time through packed data. Every result is kept as u32, signed ones
	// included, so callers cast before comparing.
	SIntRefs	IntReferences(const std::vector<u32> &v, u32 n)
	{
		SIntRefs	r;
		for (u32 c = 0; c < n; ++c)
		{
			// Each accumulator starts at the identity of its operation: all bits set for and, zero
			// for the others.
			u32	o = 0, a = ~0u, s = 0, t = 0;
			s32	mn = std::numeric_limits<s32>::max(), mx = std::numeric_limits<s32>::min();
			for (u32 e = 0; e * n + c < v.size(); ++e)
			{
				const u32	x = v[e * n + c];
				o |= x;
				a &= x;
				// The sum is unsigned because it is expected to wrap, and signed overflow would be
				// undefined.
				s += x;
				// Counts lanes whose sign bit is set, the rule by which ratio takes a lane as
				// true.
				t += x >> 31;
				// The comparison has to be signed: as u32, -1 would be the largest value instead
				// of one below zero.
				mn = s32(x) < mn ? s32(x) : mn;
				mx = s32(x) > mx ? s32(x) : mx;
			}
			r.m_Or.push_back(o);
			r.m_And.push_back(a);
			r.m_Sum.push_back(s);
			r.m_True.push_back(t);
			r.m_Min.push_back(u32(mn));
			r.m_Max.push_back(u32(mx));
		}
		return r;
	}

	// Reads the same lanes as s32 without copying. The result refers to the argument itself, so it
	// must not outlive the view passed in.
	template<typename T>
	const TStridedMemoryView<const s32>	&AsInts(const TStridedMemoryView<const T> &v) { return reinterpret_cast<const TStridedMemoryView<const s32>&>(v); }
	template<typename T>
	const TStridedMemoryView<const float>	&AsFloats(const TStridedMemoryView<const T> &v) { return reinterpret_cast<const TStridedMemoryView<const float>&>(v); }

	// Runs the integer reductions on one view against references computed from packed data. Since
	// the references do not depend on the stride, the same ref serves every layout of the same
	// elements.
	template<u32 N>
	void	CheckIntLayout(const TStridedMemoryView<const u32> &view, const SIntRefs &ref, const std::string &where)
	{
		const u32	count = view.Count();
		EXPECT_EQ(Lanes(CPUFn::_FnSimWaveOr<N>(view)), ref.m_Or) << where;
		EXPECT_EQ(Lanes(CPUFn::_FnSimWaveAnd<N>(view)), ref.m_And) << where;
		const TVector<s32, N>	mn = CPUFn::_FnSimWaveMinInt<N>(AsInts(view)), mx = CPUFn::_FnSimWaveMaxInt<N>(AsInts(view));
		const TVector<s32, N>	sum = CPUFn::_FnSimWaveSumInt<N>(AsInts(view), nullptr);
		const TVector<float, N>	ratio = CPUFn::_FnSimWaveRatio<N>(view);
		for (u32 c = 0; c < N; ++c)
		{
			EXPECT_EQ(u32(mn[c]), ref.m_Min[c]) << where << " c" << c;
			EXPECT_EQ(u32(mx[c]), ref.m_Max[c]) << where << " c" << c;
			EXPECT_EQ(u32(sum[c]), ref.m_Sum[c]) << where << " c" << c;
			// Up to two components the ratio is a true division; from three on it multiplies by
			// the reciprocal. The two can round differently, and the check is bit for bit, so the
			// expected value has to follow the same form.
			const float	expected = N <= 2 ? float(ref.m_True[c]) / float(count) : float(ref.m_True[c]) * (1.0f / float(count));
			EXPECT_EQ(Bits(ratio[c]), Bits(expected)) << where << " c" << c;
		}
	}

	// Builds one wave of count lanes with N components and runs it through the reductions and
	// prefix sums, packed and padded.
	template<u32 N>
	void	CheckLayouts(u32 count)
	{
		// The seed depends only on the number of values, so a failure repeats exactly. Four lanes
		// of one component and two lanes of two both use seed 21 and the same four values.
		const std::vector<u32>	v = Ints(count * N, 17 + count * N);
		const SIntRefs			ref = IntReferences(v, N);
		const TPadded<u32>		padded(v, N);
		const std::string		where = "N" + std::to_string(N) + " n" + std::to_string(count);
		CheckIntLayout<N>(Packed(v, N), ref, where + " packed");
		CheckIntLayout<N>(padded.View(), ref, where + " padded");

		// Floats: min and max are exact in any order; the packed and padded
		// sums go through the same groups and agree bit for bit.
		std::vector<float>	f(v.size());
		// The remainder keeps the sign of the dividend, so inputs lie between -999 and 999 and the
		// floats within about 370 of zero. Small magnitudes keep the rounding error of the sum
		// within the tolerance below.
		for (size_t i = 0; i < v.size(); ++i)
			f[i] = float(s32(v[i]) % 1000) * 0.37f;
		const TPadded<float>	fp(f, N);
		const TVector<float, N>	mn = CPUFn::_FnSimWaveMinFloat<N>(Packed(f, N)), mx = CPUFn::_FnSimWaveMaxFloat<N>(Packed(f, N));
		const TVector<float, N>	sum = CPUFn::_FnSimWaveSumFloat<N>(Packed(f, N), nullptr), sumPadded = CPUFn::_FnSimWaveSumFloat<N>(fp.View(), nullptr);
		const TVector<float, N>	avg = CPUFn::_FnSimWaveAverage<N>(fp.View());
		EXPECT_EQ(Lanes(mn), Lanes(CPUFn::_FnSimWaveMinFloat<N>(fp.View()))) << where;
		EXPECT_EQ(Lanes(mx), Lanes(CPUFn::_FnSimWaveMaxFloat<N>(fp.View()))) << where;
		for (u32 c = 0; c < N; ++c)
		{
			float	rmn = INFINITY, rmx = -INFINITY;
			// Accumulating in double keeps the reference's own rounding far below that of the
			// float sum it judges.
			double	rsum = 0.0;
			for (u32 e = 0; e < count; ++e)
			{
				const float	x = f[e * N + c];
				rmn = x < rmn ? x : rmn;
				rmx = x > rmx ? x : rmx;
				rsum += x;
			}
			EXPECT_EQ(mn[c], rmn) << where;
			EXPECT_EQ(mx[c], rmx) << where;
			EXPECT_EQ(Bits(sum[c]), Bits(sumPadded[c])) << where;
			// The float sum adds in groups, not lane by lane, so it can only be near the
			// reference. The tolerance is relative, with an absolute floor of 1e-3 for sums close
			// to zero.
			EXPECT_NEAR(sum[c], rsum, 1e-3 * (1.0 + std::fabs(rsum))) << where;
			// The average came from the padded view but is checked against the packed sum, which
			// holds because both sums were just required to have the same bits.
			EXPECT_EQ(Bits(avg[c]), Bits(N <= 2 ? sum[c] / float(count) : sum[c] * (1.0f / float(count)))) << where;
		}

		// Prefix sums: ints exact in every layout, floats lane after lane.
		std::vector<u32>	ip(v.size(), 0xABABABABu), ipp(v.size(), 0xABABABABu);
		std::vector<float>	fq(v.size(), -1.0f);
		// Only the input layout varies between the two integer calls; both results are written
		// packed, so one index k reads either of them.
		CPUFn::_FnSimWavePrefixSumInt<N>(TStridedMemoryView<s32>(reinterpret_cast<s32*>(ip.data()), count, 4 * N), AsInts(Packed(v, N)), nullptr);
		CPUFn::_FnSimWavePrefixSumInt<N>(TStridedMemoryView<s32>(reinterpret_cast<s32*>(ipp.data()), count, 4 * N), AsInts(padded.View()), nullptr);
		CPUFn::_FnSimWavePrefixSumFloat<N>(TStridedMemoryView<float>(fq.data(), count, 4 * N), Packed(f, N), nullptr);
		// Running totals of the lanes before the current one, since the prefix sum excludes the
		// lane itself: 1, 2, 3 gives 0, 1, 3.
		u32		iacc[N] = {};
		float	facc[N] = {};
		for (u32 e = 0; e < count; ++e)
			for (u32 c = 0; c < N; ++c)
			{
				const u32	k = e * N + c;
				// ASSERT leaves only this function, so the first bad lane ends this size and width
				// without a flood of messages, and the caller goes on to the next.
				ASSERT_EQ(ip[k], iacc[c]) << where << " lane " << e;
				ASSERT_EQ(ipp[k], iacc[c]) << where << " lane " << e;
				ASSERT_EQ(Bits(fq[k]), Bits(facc[c])) << where << " lane " << e;
				// The lane is added after the comparison; adding it first would turn the reference
				// into an inclusive sum.
				iacc[c] += v[k];
				facc[c] = facc[c] + f[k];
			}
	}

	// Calls a registered name's stub with these slots into a guarded result;
	// returns the bytes written.
	const CPUFn::SFunctionEntry	*Entry(const char *name)
	{
		for (const CPUFn::SFunctionEntry &e : CPUFn::SimFunctionEntries())
			if (std::string(e.m_Name) == name)
				return &e;
		return nullptr;
	}
	u32		CallValue(const char *name, void **slots, u32 count, u8 (&out)[32])
	{
		const CPUFn::SFunctionEntry	*e = Entry(name);
		// Returns 0 for an unknown name too, the same as for a stub that stores no value, so a
		// caller expecting 0 needs another sign that the call happened.
		if (e == nullptr || e->m_Binding.m_CallStub == nullptr)
			return 0;
		memset(out, 0xAB, sizeof(out));
		reinterpret_cast<Compiler::FCPUCallStub>(e->m_Binding.m_CallStub)(slots, count, e->m_Binding.m_Function, out);
		// The size is found by stepping back over the untouched 0xAB fill. A result whose last
		// byte is itself 0xAB would be counted short, so test values must not end in that byte.
		u32	n = 32;
		while (n > 0 && out[n - 1] == 0xAB)
			--n;
		return n;
	}
}

TEST(CPUSimWave, ReductionsOfEachFamily)
{
	const std::vector<u32>	tftf = { kTrue, 0, kTrue, 0 }, allFalse(5, 0u), allTrue(6, kTrue);
	const u32	t = kTrue, f = 0;
	EXPECT_EQ(CPUFn::_FnSimWaveRatio<1>(Packed(tftf))[0], 0.5f);
	EXPECT_EQ(CPUFn::_FnSimWaveRatio<1>(Single(&t, 7))[0], 1.0f);
	EXPECT_EQ(CPUFn::_FnSimWaveRatio<1>(Single(&f, 7))[0], 0.0f);
	// Only the sign bit makes a lane true.
	const std::vector<u32>	odd = { 1u, 0x80000000u, 0x7FFFFFFFu, 0xFFu };
	// Only 0x80000000 has its top bit set, one lane in four, although all four words are nonzero.
	EXPECT_EQ(CPUFn::_FnSimWaveRatio<1>(Packed(odd))[0], 0.25f);
	// ratio_bool3 over three lanes: 1 / 3 as a product, 2 / 3 likewise.
	const std::vector<u32>	b3 = { t, t, f, f, t, f, t, t, f };
	const TVector<float, 3>	r3 = CPUFn::_FnSimWaveRatio<3>(Packed(b3, 3));
	// Component 0 is true in lanes 0 and 2, so its count is 2; component 2 is false in all three.
	EXPECT_EQ(Bits(r3[0]), Bits(2.0f * (1.0f / 3.0f)));
	EXPECT_EQ(Bits(r3[2]), Bits(0.0f));

	EXPECT_EQ(CPUFn::_FnSimWaveOr<1>(Packed(allFalse))[0], 0u);
	EXPECT_EQ(CPUFn::_FnSimWaveAnd<1>(Packed(allTrue))[0], kTrue);
	EXPECT_EQ(Lanes(CPUFn::_FnSimWaveOr<2>(Packed(std::vector<u32>{ t, f, f, f }, 2))), (std::vector<u32>{ t, f }));
	EXPECT_EQ(CPUFn::_FnSimWaveOr<1>(Packed(std::vector<u32>{ 1, 2, 4 }))[0], 7u);
	EXPECT_EQ(CPUFn::_FnSimWaveAnd<1>(Packed(std::vector<u32>{ 7, 5 }))[0], 5u);

	const std::vector<s32>	ints = { 3, -5, 7 };
	const s32	minus2 = -2;
	EXPECT_EQ(CPUFn::_FnSimWaveMinInt<1>(Packed(ints))[0], -5);
	EXPECT_EQ(CPUFn::_FnSimWaveMaxInt<1>(Packed(ints))[0], 7);
	EXPECT_EQ(CPUFn::_FnSimWaveMinInt<1>(Single(&minus2, 9))[0], -2);
	EXPECT_EQ(CPUFn::_FnSimWaveMaxInt<1>(Single(&minus2, 9))[0], -2);

	const std::vector<float>	floats = { 2.0f, -1.5f, 0.25f };
	EXPECT_EQ(CPUFn::_FnSimWaveMinFloat<1>(Packed(floats))[0], -1.5f);
	EXPECT_EQ(CPUFn::_FnSimWaveMaxFloat<1>(Packed(floats))[0], 2.0f);
	EXPECT_EQ(CPUFn::_FnSimWaveAverage<1>(Packed(std::vector<float>{ 1, 2, 3, 4 }))[0], 2.5f);
	// A single value: (v n) / n, or (v n) (1 / n) from three components on.
	const float	tenth[4] = { 0.1f, 0.1f, 0.1f, 0.1f };
	EXPECT_EQ(Bits(CPUFn::_FnSimWaveAverage<1>(Single(tenth, 3))[0]), Bits((0.1f * 3.0f) / 3.0f));
	EXPECT_EQ(Bits(CPUFn::_FnSimWaveAverage<4>(Single(tenth, 3))[3]), Bits((0.1f * 3.0f) * (1.0f / 3.0f)));
	// A single value is summed as one product, rounded once, where adding it three times could
	// round differently.
	EXPECT_EQ(Bits(CPUFn::_FnSimWaveSumFloat<2>(Single(tenth, 3), nullptr)[1]), Bits(0.1f * 3.0f));

	const s32	three = 3;
	EXPECT_EQ(CPUFn::_FnSimWaveSumInt<1>(Single(&three, 1000), nullptr)[0], 3000);
	EXPECT_EQ(u32(CPUFn::_FnSimWaveSumInt<1>(Packed(std::vector<s32>{ 0x7FFFFFFF, 1 }), nullptr)[0]), 0x80000000u);
	// Four times 2^30 is 2^32, which leaves 0 in 32 bits.
	const s32	big = 0x40000000;
	EXPECT_EQ(CPUFn::_FnSimWaveSumInt<1>(Single(&big, 4), nullptr)[0], 0);		// n v wraps too
}

// An empty wave: the identities, and 0 for ratio and average.
TEST(CPUSimWave, EmptyWaveGivesIdentities)
{
	const TStridedMemoryView<const u32>	none;
	const TStridedMemoryView<const float>	noFloats;
	const u32	one = 1;
	const TStridedMemoryView<const u32>	zeroCount(&one, 0, 0);
	// Covers both a default-constructed view and one with a valid pointer but no lanes, so
	// emptiness has to be judged by the count and not by the pointer.
	for (const TStridedMemoryView<const u32> &v : { none, zeroCount })
	{
		EXPECT_EQ(Lanes(CPUFn::_FnSimWaveOr<4>(v)), std::vector<u32>(4, 0u));
		// All bits set means that all over no lanes is true, while any over no lanes is false.
		EXPECT_EQ(Lanes(CPUFn::_FnSimWaveAnd<4>(v)), std::vector<u32>(4, kTrue));
		// Without a case of its own an empty wave would compute 0 / 0 and give NaN.
		EXPECT_EQ(Lanes(CPUFn::_FnSimWaveRatio<2>(v)), std::vector<float>(2, 0.0f));
		EXPECT_EQ(Lanes(CPUFn::_FnSimWaveMinInt<3>(AsInts(v))), std::vector<s32>(3, std::numeric_limits<s32>::max()));
		EXPECT_EQ(Lanes(CPUFn::_FnSimWaveMaxInt<3>(AsInts(v))), std::vector<s32>(3, std::numeric_limits<s32>::min()));
		EXPECT_EQ(Lanes(CPUFn::_FnSimWaveSumInt<2>(AsInts(v), nullptr)), std::vector<s32>(2, 0));
		EXPECT_EQ(Lanes(CPUFn::_FnSimWaveAverage<1>(AsFloats(v))), std::vector<float>(1, 0.0f));
		EXPECT_EQ(Lanes(CPUFn::_FnSimWaveAverage<3>(AsFloats(v))), std::vector<float>(3, 0.0f));
		EXPECT_EQ(Lanes(CPUFn::_FnSimWaveAtCst<2>(v, 0)), std::vector<u32>(2, 0u));
	}
	EXPECT_EQ(CPUFn::_FnSimWaveMinFloat<1>(noFloats)[0], INFINITY);
	EXPECT_EQ(CPUFn::_FnSimWaveMaxFloat<1>(noFloats)[0], -INFINITY);
	EXPECT_EQ(CPUFn::_FnSimWaveSumFloat<1>(noFloats, nullptr)[0], 0.0f);
	// Reading a lane of no lanes writes zeros.
	u32	out[3] = { 9, 9, 9 };
	const s32	idx = 0;
	CPUFn::_FnSimWaveAt<1>(TStridedMemoryView<u32>(out, 3), none, Single(&idx, 3));
	EXPECT_EQ(std::vector<u32>(out, out + 3), std::vector<u32>(3, 0u));
}

TEST(CPUSimWave, PrefixSums)
{
	const s32	two = 2;
	std::vector<s32>	out(8, 99);
	// The result view covers four of the eight elements, so the 99 that follows shows nothing is
	// written past its count.
	CPUFn::_FnSimWavePrefixSumInt<1>(TStridedMemoryView<s32>(out.data(), 4), Packed(std::vector<s32>{ 1, 2, 3, 4 }), nullptr);
	EXPECT_EQ(std::vector<s32>(out.begin(), out.begin() + 5), (std::vector<s32>{ 0, 1, 3, 6, 99 }));
	CPUFn::_FnSimWavePrefixSumInt<1>(TStridedMemoryView<s32>(out.data(), 5), Single(&two, 5), nullptr);
	EXPECT_EQ(std::vector<s32>(out.begin(), out.begin() + 6), (std::vector<s32>{ 0, 2, 4, 6, 8, 99 }));
	// Components run apart; a single int2 value gives i v exactly.
	const s32	pair[2] = { 3, -1 };
	// Four int2 lanes fill all eight elements; lane 3 is 3 * (3, -1) = (9, -3).
	CPUFn::_FnSimWavePrefixSumInt<2>(TStridedMemoryView<s32>(out.data(), 4, 8), Single(pair, 4), nullptr);
	EXPECT_EQ(out, (std::vector<s32>{ 0, 0, 3, -1, 6, -2, 9, -3 }));

	// One float value: lanes in fours from v (0, 1, 2, 3) plus 4v per group,
	// the rest one v after another.
	const float	v = 0.1f;
	std::vector<float>	f(7, -1.0f);
	CPUFn::_FnSimWavePrefixSumFloat<1>(TStridedMemoryView<float>(f.data(), 7), Single(&v, 7), nullptr);
	// Seven lanes make one group of four and three left over. Lane 4 starts at 4v, and lanes 5 and
	// 6 each add one v to the lane before. The order matters because 4v + v need not have the bits
	// of 5v.
	const float	g1 = 0.0f * v + 4.0f * v;
	const float	expected[7] = { 0.0f * v, 1.0f * v, 2.0f * v, 3.0f * v, g1, 1.0f * v + 4.0f * v, (1.0f * v + 4.0f * v) + v };
	for (u32 i = 0; i < 7; ++i)
		EXPECT_EQ(Bits(f[i]), Bits(expected[i])) << i;
	// Three components: one v after another.
	const float	v3[3] = { 0.1f, 1.0f, -0.3f };
	std::vector<float>	f3(15, -1.0f);
	CPUFn::_FnSimWavePrefixSumFloat<3>(TStridedMemoryView<float>(f3.data(), 5, 12), Single(v3, 5), nullptr);
	float	acc[3] = {};
	for (u32 i = 0; i < 5; ++i)
		for (u32 c = 0; c < 3; ++c)
		{
			EXPECT_EQ(Bits(f3[i * 3 + c]), Bits(acc[c])) << i;
			acc[c] = acc[c] + v3[c];
		}
	// A result of stride 0 gets one zero element; input lanes past the
	// input's count add nothing.
	s32	lone[2] = { 5, 5 };
	// All four result lanes share one address, so only lone[0] may change and lone[1] guards the
	// word after it.
	CPUFn::_FnSimWavePrefixSumInt<1>(TStridedMemoryView<s32>(lone, 4, 0), Packed(std::vector<s32>{ 1, 2, 3, 4 }), nullptr);
	EXPECT_EQ(lone[0], 0);
	EXPECT_EQ(lone[1], 5);
	std::vector<s32>	longer(6, 99);
	// The total reaches 1 + 2 = 3 at lane 2 and stays there for the remaining result lanes.
	CPUFn::_FnSimWavePrefixSumInt<1>(TStridedMemoryView<s32>(longer.data(), 6), Packed(std::vector<s32>{ 1, 2 }), nullptr);
	EXPECT_EQ(longer, (std::vector<s32>{ 0, 1, 3, 3, 3, 3 }));
}

TEST(CPUSimWave, ReadingOtherLanes)
{
	const std::vector<u32>	lanes = { 10, 11, 12, 13 };
	struct SCase { std::vector<s32> m_Index; std::vector<u32> m_Out; };
	const SCase	cases[] =
	{
		{ { -1, 10, 0, 2 }, { 13, 13, 10, 12 } },		// negative and too large read the last lane
		{ { 1 }, { 11, 11, 11, 11 } },					// one index for every lane
	};
	for (const SCase &c : cases)
	{
		std::vector<u32>	out(4, 0);
		// A case with one index gets stride 0; a stride of 4 would read past the end of its
		// vector.
		const TStridedMemoryView<const s32>	idx(c.m_Index.data(), 4, c.m_Index.size() == 1 ? 0 : 4);
		CPUFn::_FnSimWaveAt<1>(TStridedMemoryView<u32>(out.data(), 4), Packed(lanes), idx);
		EXPECT_EQ(out, c.m_Out);
	}
	// A single value: every index reads it; int3 elements copied whole.
	const u32	v3[3] = { 1, 2, 3 };
	const std::vector<s32>	idx = { 0, 5, -7 };
	std::vector<u32>	out3(9, 0);
	// Indices 5 and -7 are out of range, yet with one shared element they land on the same three
	// words as index 0.
	CPUFn::_FnSimWaveAt<3>(TStridedMemoryView<u32>(out3.data(), 3, 12), Single(v3, 3), Packed(idx));
	EXPECT_EQ(out3, (std::vector<u32>{ 1, 2, 3, 1, 2, 3, 1, 2, 3 }));
	const std::vector<u32>	quads = { 1, 2, 3, 4, 5, 6, 7, 8 };
	std::vector<u32>	out4(8, 0);
	CPUFn::_FnSimWaveAt<4>(TStridedMemoryView<u32>(out4.data(), 2, 16), Packed(quads, 4), Packed(std::vector<s32>{ 1, 0 }));
	EXPECT_EQ(out4, (std::vector<u32>{ 5, 6, 7, 8, 1, 2, 3, 4 }));

	EXPECT_EQ(CPUFn::_FnSimWaveAtCst<1>(Packed(lanes), 2)[0], 12u);
	// The constant index is unsigned, so -1 arrives as the largest u32 and reads the last lane
	// like any other index that is too large.
	EXPECT_EQ(CPUFn::_FnSimWaveAtCst<1>(Packed(lanes), 0xFFFFFFFFu)[0], 13u);
	// Taken as int2, the eight values are four lanes; index 9 is past the end and reads lane 3,
	// (7, 8).
	EXPECT_EQ(Lanes(CPUFn::_FnSimWaveAtCst<2>(Packed(quads, 2), 9)), (std::vector<u32>{ 7, 8 }));
}

// Every wave size around the twelve-value groups, packed and padded, against
// the lane-by-lane references.
TEST(CPUSimWave, EveryLayoutAndSizeMatchesTheLaneByLaneReference)
{
	// Twelve values are 12, 6, 4 or 3 lanes for one to four components, so the small sizes fall on
	// and around a group boundary for the wider types, and 97 leaves one scalar lane after eight
	// groups.
	for (u32 count : { 1u, 2u, 3u, 4u, 5u, 6u, 7u, 11u, 12u, 13u, 23u, 24u, 25u, 40u, 97u, 1000u, 1024u })
	{
		CheckLayouts<1>(count);
		CheckLayouts<2>(count);
		CheckLayouts<3>(count);
		CheckLayouts<4>(count);
	}
}

// The registered names reach the same implementations through their stubs:
// values stored whole, streams written through the result view.
TEST(CPUSimWave, CallsThroughTheRegisteredStubs)
{
	// any and or, all and and, and the three at (and at_cst) of one size share
	// their implementation.
	const char	*const shared[][3] =
	{
		{ "sim.wave.any_bool3", "sim.wave.or_int3", nullptr }, { "sim.wave.all_bool", "sim.wave.and_int", nullptr },
		{ "sim.wave.at_bool2_int", "sim.wave.at_int2_int", "sim.wave.at_float2_int" },
		{ "sim.wave.at_cst_bool4_int", "sim.wave.at_cst_int4_int", "sim.wave.at_cst_float4_int" },
	};
	for (const auto &group : shared)
	{
		ASSERT_NE(Entry(group[0]), nullptr) << group[0];
		for (u32 k = 1; k < 3 && group[k] != nullptr; ++k)
		{
			ASSERT_NE(Entry(group[k]), nullptr) << group[k];
			// Compares the function pointers and not the stubs: the names differ only in type, and
			// the work is the same on 32-bit words.
			EXPECT_EQ(Entry(group[k])->m_Binding.m_Function, Entry(group[0])->m_Binding.m_Function) << group[k];
		}
	}

	// The widest result is four components, 16 bytes, so the rest of the buffer stays as guard.
	u8	out[32];
	// any_bool2 over (true, false), (false, false): 8 bytes, (-1, 0).
	const u32	b2[4] = { kTrue, 0, 0, 0 };
	Compiler::SCPUStreamView	in2 = { const_cast<u32*>(b2), 2, 8 };
	// A stream argument is passed as the address of its view, given as data, lane count and stride
	// in bytes.
	void	*slots[4] = { &in2 };
	ASSERT_EQ(CallValue("sim.wave.any_bool2", slots, 1, out), 8u);
	u32	got[4];
	memcpy(got, out, 8);
	EXPECT_EQ(got[0], kTrue);
	EXPECT_EQ(got[1], 0u);
	// at_cst with the index in its slot, bit for bit whatever the type word.
	const float	f3[9] = { 1.0f, 2.0f, 3.0f, -0.0f, NAN, INFINITY, 7.0f, 8.0f, 9.0f };
	Compiler::SCPUStreamView	in3 = { const_cast<float*>(f3), 3, 12 };
	for (const char *name : { "sim.wave.at_cst_float3_int", "sim.wave.at_cst_int3_int", "sim.wave.at_cst_bool3_int" })
	{
		slots[0] = &in3;
		// Clearing the slot first leaves its remaining bytes zero where a pointer is wider than
		// the four index bytes copied in next.
		slots[1] = nullptr;
		const u32	index = 1;
		// A constant argument sits in the slot itself, not behind a pointer as a stream does.
		memcpy(&slots[1], &index, 4);
		ASSERT_EQ(CallValue(name, slots, 2, out), 12u) << name;
		// Lane 1 is (-0, NaN, infinity). Only a byte comparison works here, because NaN never
		// equals itself and -0 equals 0 as floats.
		EXPECT_EQ(memcmp(out, f3 + 3, 12), 0) << name;
	}
	// ratio_bool stores one float; prefixSum writes through its view and
	// takes the context last.
	const u32	tf[2] = { kTrue, 0 };
	Compiler::SCPUStreamView	in1 = { const_cast<u32*>(tf), 2, 4 };
	slots[0] = &in1;
	ASSERT_EQ(CallValue("sim.wave.ratio_bool", slots, 1, out), 4u);
	float	ratio;
	memcpy(&ratio, out, 4);
	EXPECT_EQ(ratio, 0.5f);
	s32	prefix[3] = { 9, 9, 9 };
	const s32	ones[3] = { 1, 1, 1 };
	Compiler::SCPUStreamView	rv = { prefix, 3, 4 }, iv = { const_cast<s32*>(ones), 3, 4 };
	// The result view takes the first slot, ahead of the input, and the context the last; it is
	// null here, as in the direct prefix sum calls.
	void	*pslots[3] = { &rv, &iv, nullptr };
	// Nothing lands in out because the result goes through rv. The prefix values checked next show
	// that the stub really ran.
	EXPECT_EQ(CallValue("sim.wave.prefixSum_int_pCtxS", pslots, 3, out), 0u);
	EXPECT_EQ(std::vector<s32>(prefix, prefix + 3), (std::vector<s32>{ 0, 1, 2 }));
}
