// Keyed curves: the refusal rules of the batch evaluation, clamping of times
// and values, and the curve object's class, defaults and change handlers.
#include <gtest/gtest.h>

#include "eu_engine_utils.h"
#include "eu_sampler_curve.h"
#include "hbo_context.h"
#include "hbo_file.h"
#include "hbo_module.h"

#include <math.h>

using namespace Flarewisp;

namespace
{
	// A failed ASSERT_TRUE returns from this helper only, so the calling test carries on.
	void	Fill(HBO::TFieldArray<float> &array, std::initializer_list<float> values)
	{
		ASSERT_TRUE(array.Resize(u32(values.size())));
		u32	i = 0;
		for (float v : values)
			array[i++] = v;
	}

	// Three keys at 0, 1, 2 of (0, 0, 0), (1, 2, 3), (1, 2, 3) plus w = 10 k.
	void	MakeCurve(CCurveDescriptor &curve, u32 dimension)
	{
		// Values are stored key by key, so their count is 3 times the dimension. Any dimension
		// other than 3 gets the four-component list, in which the last two keys differ in w alone.
		curve.m_Dimension = dimension;
		Fill(curve.m_Times, { 0.0f, 1.0f, 2.0f });
		if (dimension == 3)
			Fill(curve.m_FloatValues, { 0, 0, 0, 1, 2, 3, 1, 2, 3 });
		else
			Fill(curve.m_FloatValues, { 0, 0, 0, 0, 1, 2, 3, 10, 1, 2, 3, 20 });
	}
}

TEST(CurveDescriptor, BatchEvaluationRefusesBadCurvesAndViewsWithoutWriting)
{
	struct SCase
	{
		const char	*m_Name;
		void		(*m_Break)(CCurveDescriptor &c);
	};
	// Each change breaks the layout in its own way. Three keys of three components need 9 values,
	// and tangents, if present, need two per value, here 18; so 8 values, 1 tangent float or 9 are
	// refused.
	const SCase	cases[] =
	{
		{ "no keys", [](CCurveDescriptor &c) { c.m_Times.Clear(); c.m_FloatValues.Clear(); } },
		{ "dimension 4", [](CCurveDescriptor &c) { c.m_Dimension = 4; } },
		{ "dimension 0", [](CCurveDescriptor &c) { c.m_Dimension = 0; } },
		{ "values short", [](CCurveDescriptor &c) { ASSERT_TRUE(c.m_FloatValues.Resize(8)); } },
		{ "one tangent float", [](CCurveDescriptor &c) { ASSERT_TRUE(c.m_FloatTangents.Resize(1)); } },
		{ "tangents not twice the values", [](CCurveDescriptor &c) { ASSERT_TRUE(c.m_FloatTangents.Resize(9)); } },
	};
	const float	times[2] = { 0.5f, 1.5f };
	for (const SCase &test : cases)
	{
		CCurveDescriptor	curve;
		MakeCurve(curve, 3);
		test.m_Break(curve);
		// The value 7 marks output that a refused call must leave alone.
		CFloat3	out[2] = { CFloat3(7.0f), CFloat3(7.0f) };
		EXPECT_FALSE(curve.EvalClamped3(TMemoryView<const float>(times, 2), TStridedMemoryView<CFloat3>(out, 2, 12))) << test.m_Name;
		EXPECT_EQ(out[0].x(), 7.0f) << test.m_Name;
	}
	CCurveDescriptor	curve;
	MakeCurve(curve, 3);
	CFloat3	out[2];
	EXPECT_FALSE(curve.EvalClamped3(TMemoryView<const float>(times, 2), TStridedMemoryView<CFloat3>(out, 1, 12)));	// counts differ
	EXPECT_FALSE(curve.EvalClamped3(TMemoryView<const float>(times, 0), TStridedMemoryView<CFloat3>(out, 0, 12)));	// empty
	CFloat4	out4;
	EXPECT_FALSE(curve.EvalClamped4(TMemoryView<const float>(times, 1), TStridedMemoryView<CFloat4>(&out4, 1, 16)));	// a 3D curve
	CCurveDescriptor	fresh;
	EXPECT_FALSE(fresh.EvalClamped3(TMemoryView<const float>(times, 1), TStridedMemoryView<CFloat3>(out, 1, 12)));
}

TEST(CurveDescriptor, TimesClampToTheKeysAndStridedOutputsSkipTheirGaps)
{
	CCurveDescriptor	curve;
	MakeCurve(curve, 3);
	// One time lies before the first key, one halfway between keys 0 and 1, and one after the last
	// key at 2.
	const float	times[3] = { -5.0f, 0.5f, 9.0f };
	float		out[12];
	for (float &f : out)
		f = -1.0f;
	// A stride of 16 bytes places each 12-byte result on four floats, so the fourth float of each
	// group must stay -1.
	ASSERT_TRUE(curve.EvalClamped3(TMemoryView<const float>(times, 3), TStridedMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(out), 3, 16)));
	const float	expected[12] = { 0, 0, 0, -1, 0.5f, 1, 1.5f, -1, 1, 2, 3, -1 };
	for (u32 i = 0; i < 12; ++i)
		EXPECT_EQ(out[i], expected[i]) << i;

	// A spline curve without tangents samples as the linear one.
	curve.m_Interpolator = CurveInterpolator_Spline;
	CFloat3	spline;
	ASSERT_TRUE(curve.EvalClamped3(TMemoryView<const float>(times + 1, 1), TStridedMemoryView<CFloat3>(&spline, 1, 12)));
	EXPECT_EQ(spline.y(), 1.0f);
}

TEST(CurveDescriptor, LimitsClampEachComponentEvenWhenGivenSwapped)
{
	CCurveDescriptor	curve;
	MakeCurve(curve, 4);
	curve.m_MinLimits = CFloat4(-INFINITY, 1.5f, -INFINITY, 15.0f);		// swapped in w: [5, 15]
	curve.m_MaxLimits = CFloat4(INFINITY, INFINITY, 2.5f, 5.0f);
	// At time 1 the key is (1, 2, 3, 10): only z is cut, to 2.5. At time 2, w is 20 and falls to
	// 15, the larger of the two w limits.
	const float	times[2] = { 1.0f, 2.0f };
	alignas(16) CFloat4	out[2];
	ASSERT_TRUE(curve.EvalClamped4(TMemoryView<const float>(times, 2), TStridedMemoryView<CFloat4>(out, 2, 16)));
	EXPECT_EQ(out[0].x(), 1.0f);
	EXPECT_EQ(out[0].y(), 2.0f);
	EXPECT_EQ(out[0].z(), 2.5f);
	EXPECT_EQ(out[0].w(), 10.0f);
	EXPECT_EQ(out[1].w(), 15.0f);
}

namespace
{
	// Keeps both modules running for the length of a test and shuts them down in reverse order,
	// even when a failed ASSERT returns early.
	class CCurveClassesScope
	{
	public:
		CCurveClassesScope()
		{
			// Base objects come first because the curve class is registered only when they are
			// running. The result is kept in m_Ok since ASSERT macros cannot be used in a
			// constructor.
			m_Ok = BaseObject::Startup(CQWBaseObject::Config()) && EngineUtils::Startup(CQWEngineUtilsBase::Config());
		}
		~CCurveClassesScope()
		{
			EngineUtils::Shutdown();
			BaseObject::Shutdown();
		}
		bool	m_Ok;
	};
}

TEST(SamplerCurve, RegisteredByTheSamplersModuleWithItsDefaultsAndHandlers)
{
	{
		// The enclosing block ends this scope before the handler is checked again below.
		CCurveClassesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		ASSERT_NE(CSamplerCurve::m_Handler, nullptr);
		PBaseObjectFile			file = HBO::DefaultContext()->FindOrCreateFile(CString("tests/curve.qwan"));
		ASSERT_NE(file, nullptr);
		TRefPtr<CSamplerCurve>	curve = HBO::CContext::NewObject<CSamplerCurve>(file.Get());
		ASSERT_NE(curve, nullptr);
		EXPECT_EQ(curve->m_Dimension, 1u);
		EXPECT_EQ(curve->m_Interpolator, u32(CurveInterpolator_Linear));
		EXPECT_EQ(curve->m_MinLimits.x(), -INFINITY);
		EXPECT_EQ(curve->m_MaxLimits.w(), INFINITY);
		EXPECT_EQ(CSamplerCurve::FindFieldIndex("FloatValues"), 4u);

		HBO::TFieldArray<float>	times;
		Fill(times, { 1.0f, 3.0f });
		// Setting the field by index runs its change handler, which takes the range from the first
		// and last key.
		ASSERT_TRUE(curve->SetField(CSamplerCurve::FindFieldIndex("Times"), &times));
		EXPECT_EQ(curve->m_TimeRange.x(), 1.0f);
		EXPECT_EQ(curve->m_TimeRange.y(), 3.0f);

		// Going from one component to three makes the handler resize the values to 2 keys x 3 = 6.
		const u32	dimension = 3;
		ASSERT_TRUE(curve->SetField(CSamplerCurve::FindFieldIndex("ValueType"), &dimension));
		EXPECT_EQ(curve->m_FloatValues.Count(), 6u);
		EXPECT_TRUE(curve->ValidateLayout());
		// The object and its file are released before the scope shuts the modules down.
		curve = nullptr;
		file->Unload();
	}
	EXPECT_EQ(CSamplerCurve::m_Handler, nullptr);

	// Without the base objects the module starts, the class is not there.
	ASSERT_TRUE(EngineUtils::Startup(CQWEngineUtilsBase::Config()));
	EXPECT_EQ(CSamplerCurve::m_Handler, nullptr);
	EngineUtils::Shutdown();
}

TEST(SamplerCurve, ValueTypeOutsideOneToFourResizesNothing)
{
	CCurveClassesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	PBaseObjectFile			file = HBO::DefaultContext()->FindOrCreateFile(CString("tests/curve_types.qwan"));
	TRefPtr<CSamplerCurve>	curve = HBO::CContext::NewObject<CSamplerCurve>(file.Get());
	ASSERT_NE(curve, nullptr);
	// Two keys of one component: two values, and two tangent floats per value make four.
	HBO::TFieldArray<float>	times, values, tangents;
	Fill(times, { 0.0f, 1.0f });
	Fill(values, { 5.0f, 6.0f });
	Fill(tangents, { 0.0f, 0.0f, 0.0f, 0.0f });
	ASSERT_TRUE(curve->SetKeys(times.View(), values.View(), tangents.View()));
	const u32	field = CSamplerCurve::FindFieldIndex("ValueType");
	for (const u32 dimension : { 0u, 5u, 0xFFFFFFFFu })
	{
		// SetField itself succeeds for these; only the arrays are left as they were.
		ASSERT_TRUE(curve->SetField(field, &dimension)) << dimension;
		EXPECT_EQ(curve->m_FloatValues.Count(), 2u) << dimension;
		EXPECT_EQ(curve->m_FloatTangents.Count(), 4u) << dimension;
	}
	// A valid type still works after the ones out of range: 2 keys x 2 = 4 values and twice as
	// many tangents.
	const u32	two = 2;
	ASSERT_TRUE(curve->SetField(field, &two));
	EXPECT_EQ(curve->m_FloatValues.Count(), 4u);
	EXPECT_EQ(curve->m_FloatTangents.Count(), 8u);
	curve = nullptr;
	file->Unload();
}
