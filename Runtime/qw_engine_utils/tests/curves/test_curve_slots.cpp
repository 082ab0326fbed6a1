// The descriptor's slots: the interface defaults, the null curve, the
// refusal rules of every batch family, end values, memory and sizing, time
// ranges and value bounds, raw sampling and step ties.
#include "curve_test_utils.h"

#include "eu_curve_maths.h"
#include "qw_failing_alloc.h"

#include <math.h>

using namespace Flarewisp;
using namespace Flarewisp::CurveTest;

namespace
{
	// Implements only the pure slots, to see the interface's defaults.
	class CBareCurve : public CCurveSamplerInterface
	{
	public:
		u32		Dimension() const override { return 1; }
		bool	EvalClamped1(const TMemoryView<const float>&, const TStridedMemoryView<float>&) const override { return false; }
		bool	EvalClamped2(const TMemoryView<const float>&, const TStridedMemoryView<CFloat2>&) const override { return false; }
		bool	EvalClamped3(const TMemoryView<const float>&, const TStridedMemoryView<CFloat3>&) const override { return false; }
		bool	EvalClamped4(const TMemoryView<const float>&, const TStridedMemoryView<CFloat4>&) const override { return false; }
		bool	Derive1(const TMemoryView<const float>&, const TStridedMemoryView<float>&) const override { return false; }
		bool	Derive2(const TMemoryView<const float>&, const TStridedMemoryView<CFloat2>&) const override { return false; }
		bool	Derive3(const TMemoryView<const float>&, const TStridedMemoryView<CFloat3>&) const override { return false; }
		bool	Derive4(const TMemoryView<const float>&, const TStridedMemoryView<CFloat4>&) const override { return false; }
		bool	Integrate1(const TMemoryView<const float>&, const TMemoryView<const float>&, const TMemoryView<float>&) const override { return false; }
		bool	Integrate2(const TMemoryView<const float>&, const TMemoryView<const float>&, const TMemoryView<CFloat2>&) const override { return false; }
		bool	Integrate3(const TMemoryView<const float>&, const TMemoryView<const float>&, const TMemoryView<CFloat3>&) const override { return false; }
		bool	Integrate4(const TMemoryView<const float>&, const TMemoryView<const float>&, const TMemoryView<CFloat4>&) const override { return false; }
		// Counts its calls and marks the record with 7, so the test can tell that the default
		// ComputeRangeIn passed its own record on to this slot exactly once. The counter is
		// mutable because the slot is const.
		bool	ComputeRange(SCurveRange &range) const override { ++m_RangeCalls; range.m_Flag = 7; return true; }
		mutable u32	m_RangeCalls = 0;
	};

	// Calls every batch slot of `dimension` components on two cursors;
	// returns how many accepted, and checks that refusals wrote nothing.
	u32	CallEveryFamily(const CCurveDescriptor &curve, u32 dimension, u32 cursorCount, u32 outCount)
	{
		// The integral slots pair these with the ends below, giving the intervals 0.25 to 0.5 and
		// 0.75 to 1.
		const float			cursors[2] = { 0.25f, 0.75f };
		const float			ends[2] = { 0.5f, 1.0f };
		// Eight floats hold two results of four components, the largest request, so outCount must
		// not exceed 2. The alignment is there for the casts to CFloat4.
		alignas(16) float	out[8];
		// 7 is the mark for "not written". It is compared exactly after a refusal.
		for (float &f : out)
			f = 7.0f;
		const TMemoryView<const float>	c(cursors, cursorCount), b(ends, cursorCount);
		u32	accepted = 0;
		for (u32 family = 0; family < 3; ++family)
		{
			bool	ok = false;
			// Three consecutive numbers belong to each dimension: values, derivatives, integrals.
			// Dimension 2 gives 6, 7 and 8; dimension 4 gives 12, 13 and then 14, which takes the
			// default. Callers must stay within 1 to 4, since dimension 0 would also end in the
			// default and call Integrate4.
			switch (dimension * 3 + family)
			{
			case 3:		ok = curve.EvalClamped1(c, TStridedMemoryView<float>(out, outCount)); break;
			case 4:		ok = curve.Derive1(c, TStridedMemoryView<float>(out, outCount)); break;
			case 5:		ok = curve.Integrate1(c, b, TMemoryView<float>(out, outCount)); break;
			case 6:		ok = curve.EvalClamped2(c, TStridedMemoryView<CFloat2>(reinterpret_cast<CFloat2*>(out), outCount)); break;
			case 7:		ok = curve.Derive2(c, TStridedMemoryView<CFloat2>(reinterpret_cast<CFloat2*>(out), outCount)); break;
			case 8:		ok = curve.Integrate2(c, b, TMemoryView<CFloat2>(reinterpret_cast<CFloat2*>(out), outCount)); break;
			case 9:		ok = curve.EvalClamped3(c, TStridedMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(out), outCount)); break;
			case 10:	ok = curve.Derive3(c, TStridedMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(out), outCount)); break;
			case 11:	ok = curve.Integrate3(c, b, TMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(out), outCount)); break;
			case 12:	ok = curve.EvalClamped4(c, TStridedMemoryView<CFloat4>(reinterpret_cast<CFloat4*>(out), outCount)); break;
			case 13:	ok = curve.Derive4(c, TStridedMemoryView<CFloat4>(reinterpret_cast<CFloat4*>(out), outCount)); break;
			default:	ok = curve.Integrate4(c, b, TMemoryView<CFloat4>(reinterpret_cast<CFloat4*>(out), outCount)); break;
			}
			if (ok)
				++accepted;
			else
			{
				// The whole buffer is checked, not just the part inside the output view, so a
				// write past a short view shows up too.
				for (float f : out)
					EXPECT_EQ(f, 7.0f);
			}
			// An accepted call leaves results behind. Without this reset, a refusal by the next
			// family would be blamed for them.
			for (float &f : out)
				f = 7.0f;
		}
		return accepted;
	}
}

// The bare curve shows what an implementation gets when it overrides only the pure slots. The null
// curve is then called through the interface pointer, where the slots are reached by virtual
// dispatch.
TEST(CurveSlots, InterfaceDefaultsAndTheNullCurve)
{
	CBareCurve	bare;
	EXPECT_TRUE(bare.IsContinuous());
	EXPECT_EQ(bare.MemoryFootprint(), 0u);
	EXPECT_TRUE(bare.FirstValue() == 0.0f);
	EXPECT_TRUE(bare.LastValue() == 0.0f);
	SCurveRange	range;
	EXPECT_TRUE(bare.ComputeRangeIn(range, 3.0f, 4.0f));	// ignores the interval, asks slot 16
	EXPECT_EQ(bare.m_RangeCalls, 1u);
	EXPECT_EQ(range.m_Flag, 7);
	EXPECT_EQ(bare.m_TimeRange.x(), 0.0f);
	EXPECT_EQ(bare.m_Length, 0.0f);

	PCurveDescriptorNull	null = Mem::New<CCurveDescriptorNull>();
	ASSERT_NE(null, nullptr);
	const CCurveSamplerInterface	*sampler = null.Get();
	EXPECT_EQ(sampler->Dimension(), 0u);
	EXPECT_TRUE(sampler->IsContinuous());
	// The views are well formed, two cursors and two outputs, so the refusals come from the curve
	// and not from the arguments.
	for (u32 d = 1; d <= 4; ++d)
		EXPECT_EQ(CallEveryFamily(*null, d, 2, 2), 0u) << d;
	SCurveRange	untouched;
	// A value other than the default makes a write by the refusing call visible.
	untouched.m_Flag = 3;
	EXPECT_FALSE(sampler->ComputeRange(untouched));
	EXPECT_EQ(untouched.m_Flag, 3);
	EXPECT_TRUE(sampler->FirstValue() == 0.0f);		// no keys: nothing is read
	// With no keys there is no array storage to add, which leaves the size of the descriptor
	// alone.
	EXPECT_EQ(sampler->MemoryFootprint(), sizeof(CCurveDescriptor));
}

// Each case starts from the same usable curve of two keys and two components, breaks one thing,
// and then calls all three families. A refusal has to leave both the output and the curve's arrays
// as they were.
TEST(CurveSlots, EveryBatchFamilyRefusesWithoutWritingOrChangingTheCurve)
{
	struct SCase
	{
		const char	*m_Name;
		// The dimension of the slots that are called, which is not the curve's own: every curve
		// here is built with two components, so 3 asks for a mismatch.
		u32			m_SlotDimension;
		u32			m_Cursors;
		u32			m_Out;
		// Applied after the curve is built. A plain function pointer is enough because the lambdas
		// capture nothing.
		void		(*m_Break)(CCurveDescriptor &c);
	};
	// Two keys of two components need 4 values and, when tangents are present, 8 tangent floats.
	// "values short" therefore has 3 of 4, and the tangent cases have 1 and 6 of 8. "one key"
	// shrinks times and values together, so it stays usable, while "no keys" is consistent but
	// still refused.
	const SCase	cases[] =
	{
		{ "valid", 2, 2, 2, [](CCurveDescriptor &) {} },
		{ "one key", 2, 2, 2, [](CCurveDescriptor &c) { Fill(c.m_Times, { 0 }); Fill(c.m_FloatValues, { 1, 2 }); } },
		{ "no keys", 2, 2, 2, [](CCurveDescriptor &c) { c.m_Times.Clear(); c.m_FloatValues.Clear(); } },
		{ "counts differ", 2, 2, 1, [](CCurveDescriptor &) {} },
		{ "zero count", 2, 0, 0, [](CCurveDescriptor &) {} },
		{ "wrong dimension", 3, 2, 2, [](CCurveDescriptor &) {} },
		{ "dimension 5", 2, 2, 2, [](CCurveDescriptor &c) { c.m_Dimension = 5; } },
		{ "values short", 2, 2, 2, [](CCurveDescriptor &c) { Fill(c.m_FloatValues, { 0, 0, 1 }); } },
		{ "one tangent float", 2, 2, 2, [](CCurveDescriptor &c) { Fill(c.m_FloatTangents, { 1 }); } },
		{ "tangents not twice the values", 2, 2, 2, [](CCurveDescriptor &c) { Fill(c.m_FloatTangents, { 1, 1, 1, 1, 1, 1 }); } },
	};
	for (const SCase &test : cases)
	{
		CCurveDescriptor	curve;
		Make(curve, 2, CurveInterpolator_Spline, { 0, 1 }, { 0, 0, 1, 2 });
		test.m_Break(curve);
		// Copied after the break, so the comparison below is with the broken arrays and would
		// catch a slot that tried to repair them.
		const std::vector<float>	times = Copy(curve.m_Times), values = Copy(curve.m_FloatValues), tangents = Copy(curve.m_FloatTangents);
		const u32	accepted = CallEveryFamily(curve, test.m_SlotDimension, test.m_Cursors, test.m_Out);
		// The usable cases are recognised by name. A new case that should be accepted has to be
		// added here, or it is expected to be refused. The 3 stands for one acceptance from each
		// family.
		const bool	usable = std::string(test.m_Name) == "valid" || std::string(test.m_Name) == "one key";
		EXPECT_EQ(accepted, usable ? 3u : 0u) << test.m_Name;
		EXPECT_EQ(Copy(curve.m_Times), times) << test.m_Name;
		EXPECT_EQ(Copy(curve.m_FloatValues), values) << test.m_Name;
		EXPECT_EQ(Copy(curve.m_FloatTangents), tangents) << test.m_Name;
	}
	// The integrals also need the two cursor views to agree.
	CCurveDescriptor	curve;
	Make(curve, 1, CurveInterpolator_Linear, { 0, 1 }, { 0, 1 });
	// Two starts and two outputs but one end: only the view of the ends disagrees, so that check
	// alone can cause the refusal.
	const float	a[2] = { 0, 0 }, b[1] = { 1 };
	float		out[2] = { 7, 7 };
	EXPECT_FALSE(curve.Integrate1(TMemoryView<const float>(a, 2), TMemoryView<const float>(b, 1), TMemoryView<float>(out, 2)));
	EXPECT_EQ(out[0], 7.0f);
}

// A curve of one key is that key's value at every time, whatever its
// interpolator (Spline with its tangents or without): values within the
// limits before, at and after the key, in groups of four and alone, packed
// and strided; a derivative of 0; an integral of the value times b - a.
TEST(CurveSlots, OneKeyCurvesHoldTheirKeyInEverySlot)
{
	const float	inf = INFINITY;
	struct SCase
	{
		// m_Expected is the key after the limits and applies to the value slots only. The
		// derivative and integral checks further down do not read it.
		ECurveInterpolator	m_Interpolator;
		bool				m_Tangents;
		CFloat4				m_Min, m_Max;
		CFloat4				m_Expected;
	};
	// Four different components, so that one read from the wrong place is noticed. Dimension d
	// uses the first d of them.
	const CFloat4	key(2.0f, -3.0f, 0.5f, 7.0f);
	// In the limited cases the third component has 1 and -inf, which are swapped to [-inf, 1] and
	// leave 0.5 alone. The first is cut from 2 to 1.5 and the fourth from 7 to 6.5, while -3
	// already lies above -4.
	const SCase	cases[] =
	{
		{ CurveInterpolator_Step, false, CFloat4(-inf), CFloat4(inf), key },
		{ CurveInterpolator_Linear, false, CFloat4(-inf), CFloat4(inf), key },
		{ CurveInterpolator_Spline, false, CFloat4(-inf), CFloat4(inf), key },
		{ CurveInterpolator_Spline, true, CFloat4(-inf), CFloat4(inf), key },
		// Limits, one pair given swapped: (1.5, -3, 0.5, 6.5).
		{ CurveInterpolator_Linear, false, CFloat4(-inf, -4.0f, 1.0f, 6.0f), CFloat4(1.5f, inf, -inf, 6.5f), CFloat4(1.5f, -3.0f, 0.5f, 6.5f) },
		{ CurveInterpolator_Spline, true, CFloat4(-inf, -4.0f, 1.0f, 6.0f), CFloat4(1.5f, inf, -inf, 6.5f), CFloat4(1.5f, -3.0f, 0.5f, 6.5f) },
	};
	// The key is at 0.75, so the first four cursors lie before, at, at and after it. NAN falls in
	// the tail of two and must give the key as well.
	const float	cursors[6] = { -5.0f, 0.75f, 0.75f, 9.0f, NAN, 0.5f };
	// The first interval spans the key with length 3, the second runs backwards with length -2.5.
	// For the key's first component, 2, the integrals are 6 and -5.
	const float	a[2] = { -1.0f, 3.0f }, b[2] = { 2.0f, 0.5f };
	for (u32 d = 1; d <= 4; ++d)
		for (const SCase &c : cases)
		{
			const std::string	at = "dimension " + std::to_string(d) + ", interpolator " + std::to_string(c.m_Interpolator) + (c.m_Tangents ? " with tangents" : "");
			CCurveDescriptor	curve;
			const std::vector<float>	values(&key[0], &key[0] + d);
			std::vector<float>	tangents;
			// Two tangents per component, none of them zero, so a slot that used them on a single
			// key would give a wrong value or slope.
			if (c.m_Tangents)
				for (u32 i = 0; i < 2 * d; ++i)
					tangents.push_back(float(i) + 1.0f);
			Make(curve, d, c.m_Interpolator, { 0.75f }, values, tangents);
			curve.SetLimits(c.m_Min, c.m_Max);
			// Six cursors packed (a group of four and a tail), then one alone,
			// then strided (three components honour any stride).
			alignas(16) float	out[24 + 4];
			for (u32 pass = 0; pass < 3; ++pass)
			{
				const u32	n = pass == 1 ? 1 : 6;
				// In bytes. Only three components get a wider stride, 16 instead of 12, which
				// leaves one float unused after each result. For the other dimensions the third
				// pass repeats the packed one.
				const u32	stride = pass == 2 && d == 3 ? 16 : 4 * d;
				// No expected component is -7, so a result that was never written fails the
				// comparison.
				for (float &f : out)
					f = -7.0f;
				const TMemoryView<const float>	t(cursors, n);
				bool	ok = false;
				switch (d)
				{
				case 1:		ok = curve.EvalClamped1(t, TStridedMemoryView<float>(out, n, stride)); break;
				case 2:		ok = curve.EvalClamped2(t, TStridedMemoryView<CFloat2>(reinterpret_cast<CFloat2*>(out), n, stride)); break;
				case 3:		ok = curve.EvalClamped3(t, TStridedMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(out), n, stride)); break;
				default:	ok = curve.EvalClamped4(t, TStridedMemoryView<CFloat4>(reinterpret_cast<CFloat4*>(out), n, stride)); break;
				}
				ASSERT_TRUE(ok) << at;
				// The stride is in bytes, hence the division by 4 to index floats: at stride 16,
				// result 2 starts at float 8.
				for (u32 i = 0; i < n; ++i)
					for (u32 k = 0; k < d; ++k)
						EXPECT_EQ(out[i * stride / 4 + k], c.m_Expected[k]) << at << ", pass " << pass << ", cursor " << cursors[i] << ", component " << k;
			}
			float	derived[8], integrated[8];
			// The expected derivative is 0, so the buffer starts at something else to prove that
			// the slot wrote it.
			for (float &f : derived)
				f = -7.0f;
			const TMemoryView<const float>	t(cursors, 2), av(a, 2), bv(b, 2);
			bool	derives = false, integrates = false;
			switch (d)
			{
			case 1:		derives = curve.Derive1(t, TStridedMemoryView<float>(derived, 2)); integrates = curve.Integrate1(av, bv, TMemoryView<float>(integrated, 2)); break;
			case 2:		derives = curve.Derive2(t, TStridedMemoryView<CFloat2>(reinterpret_cast<CFloat2*>(derived), 2)); integrates = curve.Integrate2(av, bv, TMemoryView<CFloat2>(reinterpret_cast<CFloat2*>(integrated), 2)); break;
			case 3:		derives = curve.Derive3(t, TStridedMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(derived), 2)); integrates = curve.Integrate3(av, bv, TMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(integrated), 2)); break;
			default:	derives = curve.Derive4(t, TStridedMemoryView<CFloat4>(reinterpret_cast<CFloat4*>(derived), 2)); integrates = curve.Integrate4(av, bv, TMemoryView<CFloat4>(reinterpret_cast<CFloat4*>(integrated), 2)); break;
			}
			ASSERT_TRUE(derives && integrates) << at;
			for (u32 i = 0; i < 2; ++i)
				for (u32 k = 0; k < d; ++k)
				{
					EXPECT_EQ(derived[i * d + k], 0.0f) << at << ", derivative " << i;
					// Integrals take no limits: the key's own value.
					EXPECT_FLOAT_EQ(integrated[i * d + k], (b[i] - a[i]) * key[k]) << at << ", integral " << i;
				}
		}
}

// A cursor exactly on an inner key still reads the key before it: 0.5 gives 1 and 0.51 gives 2.
// The last key is the exception, as 1.0 gives 3, and cursors at or before the first key give the
// first value.
TEST(CurveSlots, StepTiesHoldThePreviousKeyInGroupsAndAlone)
{
	CCurveDescriptor	curve;
	Make(curve, 1, CurveInterpolator_Step, { 0, 0.5f, 1 }, { 1, 2, 3 });
	EXPECT_FALSE(curve.IsContinuous());
	// The tie at 0.5 appears in the first group, in the second and in the tail, so each must treat
	// it alike.
	const float	cursors[9] = { 0.5f, 0.51f, 1.0f, 0.0f, 0.5f, 0.51f, 1.0f, -1.0f, 0.5f };	// two groups of four and a tail
	const float	expected[9] = { 1, 2, 3, 1, 1, 2, 3, 1, 1 };
	float		out[9];
	ASSERT_TRUE(curve.EvalClamped1(TMemoryView<const float>(cursors, 9), TStridedMemoryView<float>(out, 9)));
	for (u32 i = 0; i < 9; ++i)
	{
		EXPECT_EQ(out[i], expected[i]) << i;
		// The same cursor sampled alone must agree with its result in the batch.
		float	one = -1.0f;
		ASSERT_TRUE(curve.EvalClamped1(TMemoryView<const float>(cursors + i, 1), TStridedMemoryView<float>(&one, 1)));
		EXPECT_EQ(one, expected[i]) << i;
	}
}

// The curve runs from (0, 0) to (10, -10). The limited slots must put each component's limits in
// order by itself, and raw sampling must return the keys unchanged.
TEST(CurveSlots, LimitsSwapPerComponentAndRawSamplingIgnoresThem)
{
	CCurveDescriptor	curve;
	Make(curve, 2, CurveInterpolator_Linear, { 0, 1 }, { 0, 0, 10, -10 });
	curve.SetLimits(CFloat4(8, -INFINITY, 0, 0), CFloat4(2, -5, 0, 0));	// x swapped: [2, 8]; y [-inf, -5]
	const float	cursors[3] = { 0.0f, 0.5f, 1.0f };
	CFloat2		out[3];
	// At time 0 the raw (0, 0) becomes (2, -5): x is raised to its lower limit and y lowered to
	// its upper one. At time 1, (10, -10) becomes (8, -10), as y has no lower limit.
	ASSERT_TRUE(curve.EvalClamped2(TMemoryView<const float>(cursors, 3), TStridedMemoryView<CFloat2>(out, 3)));
	EXPECT_EQ(out[0].x(), 2.0f);
	EXPECT_EQ(out[1].x(), 5.0f);
	EXPECT_EQ(out[2].x(), 8.0f);
	EXPECT_EQ(out[0].y(), -5.0f);
	EXPECT_EQ(out[2].y(), -10.0f);

	EXPECT_EQ(Raw(curve, { 0.0f, 1.0f }), (std::vector<float>{ 0, 0, 10, -10 }));
	// A tangent array of the wrong size is absent for raw sampling.
	curve.m_Interpolator = CurveInterpolator_Spline;
	// Two keys of two components would need 8 tangents. With these 3 treated as absent the spline
	// has zero slopes, and halfway it gives the mean of the keys, (5, -5). The batch slots refuse
	// such a curve instead.
	Fill(curve.m_FloatTangents, { 5, 5, 5 });
	EXPECT_EQ(Raw(curve, { 0.5f }), (std::vector<float>{ 5, -5 }));
	// Outside 1 to 4 components, or too small an output, the output is emptied.
	for (u32 dimension : { 0u, 5u })
	{
		curve.m_Dimension = dimension;
		// Sixteen floats are more than one cursor needs even at five components, so only the
		// dimension can be the reason.
		float				buffer[16] = {};
		TMemoryView<float>	view(buffer, 16);
		// The result of EvalRaw is not a bool to test: the caller's view is reset to null and
		// zero, while the memory behind it stays untouched.
		curve.EvalRaw(TMemoryView<const float>(cursors, 1), view);
		EXPECT_EQ(view.Data(), nullptr);
		EXPECT_EQ(view.Count(), 0u);
		EXPECT_EQ(buffer[0], 0.0f);
	}
	curve.m_Dimension = 2;
	// Two cursors of two components need 4 floats, one more than offered.
	float				small[3];
	TMemoryView<float>	view(small, 3);
	curve.EvalRaw(TMemoryView<const float>(cursors, 2), view);
	EXPECT_EQ(view.Count(), 0u);
}

TEST(CurveSlots, EndValuesFootprintAndSizing)
{
	// End values fill all four components. One component is repeated four times, two are repeated
	// as a pair, and three are followed by 0.
	const struct { u32 m_Dimension; std::vector<float> m_Values; CFloat4 m_First; CFloat4 m_Last; } cases[] =
	{
		{ 1, { 3, 4 }, CFloat4(3), CFloat4(4) },
		{ 2, { 1, 2, 5, 6 }, CFloat4(1, 2, 1, 2), CFloat4(5, 6, 5, 6) },
		{ 3, { 1, 2, 3, 4, 5, 6 }, CFloat4(1, 2, 3, 0), CFloat4(4, 5, 6, 0) },
		{ 4, { 1, 2, 3, 4, 5, 6, 7, 8 }, CFloat4(1, 2, 3, 4), CFloat4(5, 6, 7, 8) },
	};
	for (const auto &c : cases)
	{
		CCurveDescriptor	curve;
		Make(curve, c.m_Dimension, CurveInterpolator_Linear, { 0, 1 }, c.m_Values);
		EXPECT_TRUE(curve.FirstValue() == c.m_First) << c.m_Dimension;
		EXPECT_TRUE(curve.LastValue() == c.m_Last) << c.m_Dimension;
	}

	CCurveDescriptor	curve;
	curve.m_Dimension = 3;
	curve.m_Interpolator = CurveInterpolator_Spline;
	// Four keys of three components take 4 times, 12 values and, for a spline, 24 tangents.
	ASSERT_TRUE(curve.Resize(4));						// first allocation: exact
	EXPECT_EQ(curve.m_Times.Capacity(), 4u);
	EXPECT_EQ(curve.m_FloatValues.Count(), 12u);
	EXPECT_EQ(curve.m_FloatTangents.Count(), 24u);
	EXPECT_EQ(curve.MemoryFootprint(), sizeof(CCurveDescriptor) + 4 * (4 + 12 + 24));
	// The rule applies to each array by its own new count, so the capacities become 23, 53 and 98
	// floats.
	ASSERT_TRUE(curve.Resize(10));						// growing: N + N/2 + 8
	EXPECT_EQ(curve.m_Times.Capacity(), 10u + 5u + 8u);
	EXPECT_EQ(curve.m_FloatValues.Capacity(), 30u + 15u + 8u);
	EXPECT_EQ(curve.m_FloatTangents.Capacity(), 60u + 30u + 8u);
	EXPECT_TRUE(curve.ValidateLayout());
	// The footprint follows the capacities and not the counts: 174 floats, 696 bytes, although
	// only 100 floats are in use.
	EXPECT_EQ(curve.MemoryFootprint(), sizeof(CCurveDescriptor) + 4 * (23 + 53 + 98));
	{
		// 200 keys exceed the capacity of 23, so Resize has to allocate and meets the failure. The
		// scope ends before the tangents are synced below.
		CScopedFailingAlloc	fail;
		EXPECT_FALSE(curve.Resize(200));
		EXPECT_EQ(curve.m_Times.Count(), 10u);			// a failed growth keeps the array
	}

	// SyncTangents: none for Linear (storage kept), zero-filled to twice the values for Spline.
	curve.m_Interpolator = CurveInterpolator_Linear;
	curve.SyncTangents();
	EXPECT_EQ(curve.m_FloatTangents.Count(), 0u);
	EXPECT_EQ(curve.m_FloatTangents.Capacity(), 98u);
	curve.m_Interpolator = CurveInterpolator_Spline;
	// The two existing tangents must survive the sync and the rest be filled with 0. Index 1 is
	// the last one kept and index 2 the first one added. The 60 is twice the 30 values, which the
	// failed Resize must have left in place.
	Fill(curve.m_FloatTangents, { 9, 9 });
	curve.SyncTangents();
	ASSERT_EQ(curve.m_FloatTangents.Count(), 60u);
	EXPECT_EQ(curve.m_FloatTangents[1], 9.0f);
	EXPECT_EQ(curve.m_FloatTangents[2], 0.0f);
	EXPECT_EQ(curve.m_FloatTangents[59], 0.0f);
}

// Trimming drops the constant stretches at both ends of the curve. The cached range is a separate
// matter: it has to be refreshed after the keys are edited directly.
TEST(CurveSlots, TimeRangesTrimFlatEndsAndTheCacheTracksTheKeys)
{
	// With keys at 0, 1, 2 and 3, the values 5 5 7 7 change only between 1 and 2. When all are
	// equal the range collapses onto the last key. In the fifth case the first key's leaving
	// tangent is 1, so the first segment is not flat and the start stays at 0, while the end is
	// still trimmed to 2.
	const struct { const char *m_Name; ECurveInterpolator m_Interp; std::vector<float> m_Values; std::vector<float> m_Tangents; float m_Start, m_End; } cases[] =
	{
		{ "5 5 7 7", CurveInterpolator_Linear, { 5, 5, 7, 7 }, {}, 1, 2 },
		{ "all 5", CurveInterpolator_Linear, { 5, 5, 5, 5 }, {}, 3, 3 },
		{ "no flat end", CurveInterpolator_Linear, { 1, 5, 5, 7 }, {}, 0, 3 },
		{ "spline, zero tangents", CurveInterpolator_Spline, { 5, 5, 7, 7 }, std::vector<float>(8, 0.0f), 1, 2 },
		{ "spline, a tangent in the flat end", CurveInterpolator_Spline, { 5, 5, 7, 7 }, { 0, 1, 0, 0, 0, 0, 0, 0 }, 0, 2 },
		{ "step", CurveInterpolator_Step, { 5, 5, 7, 7 }, {}, 1, 2 },
	};
	for (const auto &c : cases)
	{
		CCurveDescriptor	curve;
		Make(curve, 1, c.m_Interp, { 0, 1, 2, 3 }, c.m_Values, c.m_Tangents);
		const CFloat2	trimmed = curve.ComputeTimeRange(true);
		EXPECT_EQ(trimmed.x(), c.m_Start) << c.m_Name;
		EXPECT_EQ(trimmed.y(), c.m_End) << c.m_Name;
		const CFloat2	full = curve.ComputeTimeRange();
		EXPECT_EQ(full.x(), 0.0f);
		EXPECT_EQ(full.y(), 3.0f);
	}

	CCurveDescriptor	curve;
	// A curve without keys gives the range (0, 0) and does not read a time.
	EXPECT_TRUE(curve.ComputeTimeRange(true) == CFloat2(0.0f));
	Make(curve, 1, CurveInterpolator_Linear, { 0, 1, 2, 3 }, { 5, 5, 7, 7 });
	EXPECT_TRUE(curve.IsTimeRangeUpToDate());
	// The active range is the trimmed one, [1, 2]. The arguments come in descending order and the
	// result is ascending: 2.5 is held to 2 and -4 to 1.
	EXPECT_TRUE(curve.ClampToActiveRange(2.5f, -4.0f) == CFloat2(1.0f, 2.0f));
	EXPECT_TRUE(curve.ClampToActiveRange(1.25f, 1.5f) == CFloat2(1.25f, 1.5f));
	// Writing to the array goes past the cache, which stays stale until the update below. That
	// update stores the full range, without trimming.
	curve.m_Times[3] = 9.0f;
	EXPECT_FALSE(curve.IsTimeRangeUpToDate());
	EXPECT_TRUE(curve.UpdateCachedRangeAt() == CFloat2(0.0f, 9.0f));
	EXPECT_TRUE(curve.IsTimeRangeUpToDate());
	curve.m_FloatValues.Resize(3);		// broken layout: no trimming
	EXPECT_TRUE(curve.ComputeTimeRange(true) == CFloat2(0.0f, 9.0f));
}

// Bounds cover the curve inside the interval, not only its keys: a spline may peak between two
// equal keys.
TEST(CurveSlots, ValueBoundsFollowSplineExtremaAndTheLimits)
{
	// Tangents are listed per key, arriving then leaving. Leaving at 1 and arriving at -1 gives t
	// - t*t, which peaks at 0.25 for t = 0.5 and reaches 0.1875 at t = 0.25. With 3 and 3 the
	// slope is zero twice, near t = 0.211 and 0.789, hence one bound on each side of 0. In "step,
	// inside" the key of -2 lies past 1.5 and must not count. The last case is too short to
	// interpolate and keeps the first value.
	const struct { const char *m_Name; ECurveInterpolator m_Interp; std::vector<float> m_Times; std::vector<float> m_Values; std::vector<float> m_Tangents; float m_T0, m_T1, m_Min, m_Max; } cases[] =
	{
		{ "spline bump", CurveInterpolator_Spline, { 0, 1 }, { 0, 0 }, { 0, 1, -1, 0 }, 0, 1, 0, 0.25f },
		{ "spline bump, interval before the peak", CurveInterpolator_Spline, { 0, 1 }, { 0, 0 }, { 0, 1, -1, 0 }, 0, 0.25f, 0, 0.1875f },
		{ "spline without tangents", CurveInterpolator_Spline, { 0, 1 }, { 0, 0 }, {}, 0, 1, 0, 0 },
		{ "two roots", CurveInterpolator_Spline, { 0, 1 }, { 0, 0 }, { 0, 3, 3, 0 }, 0, 1, -0.288675f, 0.288675f },
		{ "linear, swapped interval", CurveInterpolator_Linear, { 0, 2 }, { 0, 4 }, {}, 1.5f, 0.5f, 1, 3 },
		{ "before the keys", CurveInterpolator_Linear, { 0, 2 }, { 1, 4 }, {}, -3, -1, 1, 1 },
		{ "after the keys", CurveInterpolator_Linear, { 0, 2 }, { 1, 4 }, {}, 3, 5, 4, 4 },
		{ "step, to the end", CurveInterpolator_Step, { 0, 1, 2 }, { 1, 3, 2 }, {}, 0.5f, 2, 1, 3 },
		{ "step, inside", CurveInterpolator_Step, { 0, 1, 2 }, { 1, 3, -2 }, {}, 0.25f, 1.5f, 1, 3 },
		{ "duration not above 1e-6", CurveInterpolator_Linear, { 0, 1e-7f }, { 0, 1 }, {}, 0, 1e-7f, 0, 0 },
	};
	for (const auto &c : cases)
	{
		CCurveDescriptor	curve;
		Make(curve, 1, c.m_Interp, c.m_Times, c.m_Values, c.m_Tangents);
		CFloat4	mn, mx;
		curve.ValueBounds(mn, mx, c.m_T0, c.m_T1);
		// A tolerance is needed because the extrema come from rounded roots.
		EXPECT_NEAR(mn.x(), c.m_Min, 1e-5f) << c.m_Name;
		EXPECT_NEAR(mx.x(), c.m_Max, 1e-5f) << c.m_Name;
		EXPECT_EQ(mn.y(), 0.0f) << c.m_Name;		// beyond the dimension
		EXPECT_EQ(mx.w(), 0.0f) << c.m_Name;
	}
	CCurveDescriptor	curve;
	Make(curve, 1, CurveInterpolator_Linear, { 0, 1, 2 }, { -1, 2, 0 });
	// The x limits are given swapped and mean [0, 1]. The keys alone would give -1 and 2, so both
	// bounds are cut.
	curve.SetLimits(CFloat4(1, -INFINITY, -INFINITY, -INFINITY), CFloat4(0, INFINITY, INFINITY, INFINITY));
	CFloat4	mn, mx;
	curve.ValueBounds(mn, mx);
	EXPECT_EQ(mn.x(), 0.0f);
	EXPECT_EQ(mx.x(), 1.0f);
}
