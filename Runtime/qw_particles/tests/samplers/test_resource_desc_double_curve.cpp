// The double-curve resource descriptor: the repair a build makes, the edits
// that keep both curves in step, and what each edit assigns.
#include "resource_world.h"

#include "ps_samplers_curve.h"

#include <math.h>
#include <vector>

namespace
{
	using namespace QwResourceTest;
	typedef CResourceDescriptor_DoubleCurve	D;
	typedef HBO::TFieldArray<float>	FloatArray;

	// Copies into a vector so that whole arrays can be compared in one check; an empty array gives
	// an empty vector.
	std::vector<float>	Floats(const FloatArray &a) { return std::vector<float>(a.Data(), a.Data() + a.Count()); }
	FloatArray	Array(std::initializer_list<float> values)
	{
		FloatArray	a;
		// EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and
		// cannot be used in a function that returns one.
		EXPECT_TRUE(a.Resize(u32(values.size())));
		u32	i = 0;
		for (float v : values)
			a[i++] = v;
		return a;
	}

	class DoubleCurveDesc : public ResourceDescTest
	{
	protected:
		void	SetUp() override
		{
			ResourceDescTest::SetUp();
			m_Desc = New<D>();
			// A fatal failure in SetUp makes gtest skip the test body, so the tests use m_Desc
			// without checking it again.
			ASSERT_NE(m_Desc, nullptr);
		}
		void	TearDown() override
		{
			// Released before the base class tears down. As a member it would otherwise live until
			// the fixture is destroyed, after TearDown has finished.
			m_Desc = nullptr;
			ResourceDescTest::TearDown();
		}

		PResourceDescriptor_DoubleCurve	m_Desc;
	};

	TEST_F(DoubleCurveDesc, BuildGivesBothCurvesTheDefaultShape)
	{
		// The first curve alone has a listener, through which a change made to it from outside
		// reaches the resource. The second curve has none.
		EXPECT_EQ(m_Desc->m_Curve0.m_Listeners.m_Entries.Count(), 1u);
		EXPECT_EQ(m_Desc->m_Curve1.m_Listeners.m_Entries.Count(), 0u);
		EXPECT_EQ(m_Desc->m_SamplerDescriptor, nullptr);
		// Sets the sizes checked below: 2 keys * 3 components = 6 values, and two tangents per
		// key, so 12 tangent floats.
		Set(m_Desc.Get(), "ValueType", 3u);
		ASSERT_TRUE(m_Desc->Build());
		for (const CCurveDescriptor *c : { &m_Desc->m_Curve0, &m_Desc->m_Curve1 })
		{
			EXPECT_EQ(Floats(c->m_Times), (std::vector<float>{ 0.0f, 1.0f }));
			EXPECT_EQ(c->m_Interpolator, u32(CurveInterpolator_Spline));
			EXPECT_EQ(c->m_Dimension, 3u);
			EXPECT_EQ(Floats(c->m_FloatValues), std::vector<float>(6, 0.0f));
			EXPECT_EQ(Floats(c->m_FloatTangents), std::vector<float>(12, 0.0f));
			EXPECT_EQ(c->m_TimeRange, CFloat2(0.0f, 1.0f));
		}
		const CParticleSamplerDescriptor_DoubleCurve_Default	*runtime = static_cast<CParticleSamplerDescriptor_DoubleCurve_Default*>(m_Desc->m_SamplerDescriptor.Get());
		ASSERT_NE(runtime, nullptr);
		EXPECT_EQ(runtime->SamplerKindID(), CParticleSamplerDescriptor_DoubleCurve_Default::SamplerKindID());
		// The runtime descriptor points at the curves inside the resource and does not copy them,
		// so it shows their edits directly and must not be used after the resource is gone.
		EXPECT_EQ(runtime->m_Curve0, &m_Desc->m_Curve0);
		EXPECT_EQ(runtime->m_Curve1, &m_Desc->m_Curve1);
		// A later build keeps the same runtime descriptor.
		ASSERT_TRUE(m_Desc->Build());
		EXPECT_EQ(m_Desc->m_SamplerDescriptor.Get(), runtime);

		// Never equivalent, not even to itself.
		EXPECT_FALSE(m_Desc->IsEquivalent(m_Desc.Get()));
		const u32	types[5] = { 0, 31, 32, 33, 34 };
		for (u32 v = 0; v <= 4; ++v)
		{
			// Written straight to the member, so the curves are not laid out again;
			// SamplerTypeId() depends on the value type alone. Types 1 to 4 give 30 plus the type,
			// and 0 gives 0.
			m_Desc->m_ValueType = v;
			EXPECT_EQ(m_Desc->SamplerTypeId(), types[v]) << v;
		}
	}

	TEST_F(DoubleCurveDesc, BuildRepairsCurvesWithTooFewKeysOrValues)
	{
		Set(m_Desc.Get(), "ValueType", 2u);
		Set(m_Desc.Get(), "Interpolator", u32(CurveInterpolator_Linear));
		Set(m_Desc.Get(), "MinLimits", CFloat4(-1.0f));
		// First curve: 3 keys, 3 values (fewer than 4); second: 3 keys, 6 values.
		m_Desc->m_Curve0.m_Times = Array({ 0.0f, 0.5f, 1.0f });
		m_Desc->m_Curve0.m_FloatValues = Array({ 1.0f, 2.0f, 3.0f });
		m_Desc->m_Curve1.m_Times = Array({ 0.0f, 2.0f, 4.0f });
		m_Desc->m_Curve1.m_FloatValues = Array({ 1, 2, 3, 4, 5, 6 });
		m_Desc->m_Curve1.m_FloatTangents = Array({ 9.0f });
		ASSERT_TRUE(m_Desc->Build());
		EXPECT_EQ(Floats(m_Desc->m_Curve0.m_Times), (std::vector<float>{ 0.0f, 1.0f }));
		EXPECT_EQ(Floats(m_Desc->m_Curve0.m_FloatValues), std::vector<float>(4, 0.0f));
		EXPECT_EQ(Floats(m_Desc->m_Curve1.m_Times), (std::vector<float>{ 0.0f, 2.0f, 4.0f }));
		EXPECT_EQ(Floats(m_Desc->m_Curve1.m_FloatValues), (std::vector<float>{ 1, 2, 3, 4, 5, 6 }));
		// The repaired curve is a Spline, and the second curve follows it.
		EXPECT_EQ(m_Desc->m_Curve1.m_Interpolator, u32(CurveInterpolator_Spline));
		EXPECT_EQ(m_Desc->m_Curve1.m_FloatTangents.Count(), 12u);
		EXPECT_EQ(m_Desc->m_Curve1.m_FloatTangents[0], 9.0f);
		EXPECT_EQ(m_Desc->m_Curve1.m_MinLimits, CFloat4(-1.0f));
		EXPECT_EQ(m_Desc->m_Curve1.m_TimeRange, CFloat2(0.0f, 4.0f));

		// 3 keys and 5 values stay: the layout is invalid, the time range kept.
		m_Desc->m_Curve1.m_Times = Array({ 0.0f, 7.0f, 8.0f });
		m_Desc->m_Curve1.m_FloatValues = Array({ 1, 2, 3, 4, 5 });
		ASSERT_TRUE(m_Desc->Build());
		EXPECT_EQ(m_Desc->m_Curve1.KeyCount(), 3u);
		EXPECT_EQ(m_Desc->m_Curve1.m_FloatValues.Count(), 5u);
		EXPECT_FALSE(m_Desc->m_Curve1.ValidateLayout());
		EXPECT_EQ(m_Desc->m_Curve1.m_TimeRange, CFloat2(0.0f, 4.0f));
	}

	TEST_F(DoubleCurveDesc, ValueTypeInterpolatorAndLimitsKeepBothCurvesInStep)
	{
		Set(m_Desc.Get(), "ValueType", 3u);
		ASSERT_TRUE(m_Desc->Build());
		m_Desc->SetCurve0Keys(Array({ 0.0f, 1.0f }).View(), Array({ 1, 2, 3, 4, 5, 6 }).View(), Array({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }).View());
		m_Desc->SetCurve1Keys(Array({ 0.0f, 2.0f }).View(), Array({ 6, 5, 4, 3, 2, 1 }).View(), Array({ 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1 }).View());
		EXPECT_EQ(m_Desc->m_Curve1.m_TimeRange, CFloat2(0.0f, 2.0f));

		// Narrowing keeps the first component of each group of three: values (1, 2, 3) and (4, 5,
		// 6) become 1 and 4, and the four tangent groups become 1, 4, 7, 10.
		Set(m_Desc.Get(), "ValueType", 1u);
		EXPECT_EQ(Floats(m_Desc->m_Curve0.m_FloatValues), (std::vector<float>{ 1, 4 }));
		EXPECT_EQ(Floats(m_Desc->m_Curve0.m_FloatTangents), (std::vector<float>{ 1, 4, 7, 10 }));
		EXPECT_EQ(Floats(m_Desc->m_Curve1.m_FloatValues), (std::vector<float>{ 6, 3 }));
		EXPECT_EQ(Floats(m_Desc->m_Curve1.m_FloatTangents), (std::vector<float>{ 12, 9, 6, 3 }));
		// Widening pads with zeros; the components dropped before do not come back. Tangents are
		// now in groups of four, so index 4 holds the second group's first component, 9.
		Set(m_Desc.Get(), "ValueType", 4u);
		EXPECT_EQ(Floats(m_Desc->m_Curve0.m_FloatValues), (std::vector<float>{ 1, 0, 0, 0, 4, 0, 0, 0 }));
		EXPECT_EQ(m_Desc->m_Curve1.m_Dimension, 4u);
		EXPECT_EQ(m_Desc->m_Curve1.m_FloatTangents.Count(), 16u);
		EXPECT_EQ(m_Desc->m_Curve1.m_FloatTangents[4], 9.0f);

		Set(m_Desc.Get(), "Interpolator", u32(CurveInterpolator_Linear));
		EXPECT_EQ(m_Desc->m_Curve1.m_Interpolator, u32(CurveInterpolator_Linear));
		EXPECT_EQ(m_Desc->m_Curve0.m_FloatTangents.Count(), 0u);
		EXPECT_EQ(m_Desc->m_Curve1.m_FloatTangents.Count(), 0u);
		// Going through Linear loses the tangents for good: the return to Spline gives 2 * 4 * 2 =
		// 16 zeros and not the earlier values.
		Set(m_Desc.Get(), "Interpolator", u32(CurveInterpolator_Spline));
		EXPECT_EQ(Floats(m_Desc->m_Curve0.m_FloatTangents), std::vector<float>(16, 0.0f));
		EXPECT_EQ(Floats(m_Desc->m_Curve1.m_FloatTangents), std::vector<float>(16, 0.0f));

		u32	limitEvents = 0;
		struct SCounter { u32 *m_Count; void	Call(void *) { ++*m_Count; } };
		SCounter	counter{ &limitEvents };
		ASSERT_TRUE(m_Desc->m_OnLimitsModified.Add(D::CEvent::Make<SCounter, &SCounter::Call>(&counter)));
		Set(m_Desc.Get(), "MinLimits", CFloat4(0.0f));
		Set(m_Desc.Get(), "MaxLimits", CFloat4(2.0f));
		EXPECT_EQ(m_Desc->m_Curve1.m_MinLimits, CFloat4(0.0f));
		EXPECT_EQ(m_Desc->m_Curve1.m_MaxLimits, CFloat4(2.0f));
		EXPECT_EQ(limitEvents, 2u);
		// The counter is a local, while m_Desc lives on until TearDown, so the event must let go
		// of it before the test body ends.
		m_Desc->m_OnLimitsModified.Clear();
	}

	TEST_F(DoubleCurveDesc, EditsOfOneCurveNeverAssignTheOther)
	{
		Set(m_Desc.Get(), "ValueType", 2u);
		ASSERT_TRUE(m_Desc->Build());
		// Addresses are compared at the end and not just contents, because assigning equal values
		// into new storage would leave the contents looking untouched.
		const float	*times0 = m_Desc->m_Curve0.m_Times.Data();
		const float	*values0 = m_Desc->m_Curve0.m_FloatValues.Data();
		const float	*tangents0 = m_Desc->m_Curve0.m_FloatTangents.Data();
		u32	curveEvents = 0;
		struct SCounter { u32 *m_Count; void	Call(void *) { ++*m_Count; } };
		SCounter	counter{ &curveEvents };
		ASSERT_TRUE(m_Desc->m_OnCurvesModified.Add(D::CEvent::Make<SCounter, &SCounter::Call>(&counter)));

		// New keys, a tangent fix-up and a re-layout of the second curve.
		m_Desc->SetCurve1Keys(Array({ 0.0f, 1.0f, 2.0f }).View(), Array({ 1, 2, 3, 4, 5, 6 }).View(), TMemoryView<const float>());
		EXPECT_EQ(m_Desc->m_Curve1.m_TimeRange, CFloat2(0.0f, 2.0f));
		m_Desc->_FixupTangents(m_Desc->m_Curve1);
		EXPECT_EQ(m_Desc->m_Curve1.m_FloatTangents.Count(), 12u);
		// The member is written directly because setting the field would lay out both curves
		// again. Conforming the second alone turns (1, 2), (3, 4), (5, 6) into 1, 3, 5 and leaves
		// the first at dimension 2.
		m_Desc->m_ValueType = 1;
		m_Desc->_ConformCurve(m_Desc->m_Curve1);
		EXPECT_EQ(Floats(m_Desc->m_Curve1.m_FloatValues), (std::vector<float>{ 1, 3, 5 }));
		EXPECT_GT(curveEvents, 0u);
		// The first curve's arrays are the same storage as before.
		EXPECT_EQ(m_Desc->m_Curve0.m_Times.Data(), times0);
		EXPECT_EQ(m_Desc->m_Curve0.m_FloatValues.Data(), values0);
		EXPECT_EQ(m_Desc->m_Curve0.m_FloatTangents.Data(), tangents0);
		EXPECT_EQ(m_Desc->m_Curve0.m_Dimension, 2u);

		// A view of the curve's own array is not assigned again.
		m_Desc->SetCurve1Keys(m_Desc->m_Curve1.m_Times.View(), m_Desc->m_Curve1.m_FloatValues.View(), m_Desc->m_Curve1.m_FloatTangents.View());
		EXPECT_EQ(Floats(m_Desc->m_Curve1.m_FloatValues), (std::vector<float>{ 1, 3, 5 }));
		m_Desc->m_OnCurvesModified.Clear();
	}

	TEST_F(DoubleCurveDesc, AnOutsideDimensionChangeBecomesTheValueType)
	{
		Set(m_Desc.Get(), "ValueType", 3u);
		ASSERT_TRUE(m_Desc->Build());
		m_Desc->SetCurve1Keys(m_Desc->m_Curve1.m_Times.View(), Array({ 1, 2, 3, 4, 5, 6 }).View(), TMemoryView<const float>());
		// The first curve's owner-side change: a new dimension, then its listeners.
		CCurveDescriptor	&first = m_Desc->m_Curve0;
		// Just the dimension changes here; the arrays keep their three-component layout until the
		// listener runs.
		first.m_Dimension = 2;
		// Copied and not referenced, so the entry stays usable whatever the callback does to the
		// list.
		const SCurveListener	entry = first.m_Listeners.m_Entries[0];
		entry.m_OnChanged(entry.m_Owner, &first);
		EXPECT_EQ(m_Desc->m_ValueType, 2u);
		EXPECT_EQ(m_Desc->m_Curve1.m_Dimension, 2u);
		// The resource takes the first curve's new dimension as its value type and carries it to
		// the second curve, where (1, 2, 3), (4, 5, 6) loses its third components.
		EXPECT_EQ(Floats(m_Desc->m_Curve1.m_FloatValues), (std::vector<float>{ 1, 2, 4, 5 }));
		EXPECT_EQ(first.m_Listeners.m_Entries.Count(), 1u);
	}
}
