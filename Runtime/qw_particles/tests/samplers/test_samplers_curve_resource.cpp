// The curve resource descriptor: its defaults, build, usage flags,
// equivalence and key reads; edits through its fields and key setters; the
// optimisation request and its cache; the distribution and arc-length curves
// it derives, checked against the curve's own integral and path.
#include "samplers_test_support.h"

#include "ps_annotation.h"

#include "hbo_field_definition.h"
#include "kr_log.h"

#include <functional>
#include <math.h>

using namespace QwSamplersTest;

namespace
{
	// Fixture for the tests below. Its helpers are static where they need no descriptor file, so
	// the table lambdas can call them without capturing anything.
	class CurveResource : public SamplersTest
	{
	protected:
		// A gtest ASSERT returns from a void function, so a helper that hands back a value checks
		// with EXPECT instead.
		TRefPtr<CResourceDescriptor_Curve>	New()
		{
			TRefPtr<CResourceDescriptor_Curve>	d = m_File->New<CResourceDescriptor_Curve>();
			EXPECT_NE(d, nullptr);
			return d;
		}

		// Edits by field index, the route that runs the field's edit handling; writing the member
		// directly skips it. SetField receives a bare pointer, so T must be the field's exact
		// type: hence the u32 casts and literals such as 3u in the callers.
		template<typename T>
		static bool	Set(CResourceDescriptor_Curve &d, const char *field, const T &value)
		{
			const u32	index = CResourceDescriptor_Curve::FieldIndex(CStringView(field));
			EXPECT_NE(index, kInvalidIndex) << field;
			return index != kInvalidIndex && d.SetField(index, &value);
		}

		// Value type, interpolator and keys, then built.
		TRefPtr<CResourceDescriptor_Curve>	Make(u32 valueType, u32 interpolator, std::vector<float> times, std::vector<float> values,
												 std::vector<float> tangents = {}, u32 usage = 0)
		{
			// The keys go in after the value type and interpolator, because editing either of
			// those refits the arrays already present. Set last, the arrays stay as given, even a
			// tangent array that is too short for a Spline curve.
			TRefPtr<CResourceDescriptor_Curve>	d = New();
			Set(*d, "ValueType", valueType);
			Set(*d, "Interpolator", interpolator);
			d->SetCurveKeys(View(times), View(values), View(tangents));
			// Recorded before Build so that the build itself makes the derived curves. Later tests
			// pass 2 to get the distribution curve and 4 to get the arc-length curve.
			d->AddUsageFlags(usage);
			EXPECT_TRUE(d->Build());
			return d;
		}

		// The view borrows the vector's storage. A temporary such as View({ 0.0f, 1.0f }) lives
		// until the end of the full call expression, long enough for SetCurveKeys but not for
		// keeping the view.
		static TMemoryView<const float>	View(const std::vector<float> &v) { return TMemoryView<const float>(v.empty() ? nullptr : v.data(), u32(v.size())); }
		static std::vector<float>	Vec(const HBO::TFieldArray<float> &a) { return std::vector<float>(a.begin(), a.end()); }

		// Evaluates one time as a batch of one. The NAN start value makes a later comparison fail
		// if nothing is written, since NAN compares false with everything.
		static float	Eval(const CCurveDescriptor &c, float t)
		{
			float	out = NAN;
			EXPECT_TRUE(c.EvalClamped1(TMemoryView<const float>(&t, 1), TStridedMemoryView<float>(&out, 1)));
			return out;
		}
		// Area under a one-dimensional curve from a to b, the reference that the distribution
		// tests measure against.
		static float	Integral(const CCurveDescriptor &c, float a, float b)
		{
			float	out = NAN;
			EXPECT_TRUE(c.Integrate1(TMemoryView<const float>(&a, 1), TMemoryView<const float>(&b, 1), TMemoryView<float>(&out, 1)));
			return out;
		}
	};

	// Counts the broadcasts of one event.
	struct SCounter
	{
		u32		m_Calls = 0;
		void	Hit(void *) { ++m_Calls; }
		// The callback is bound to this counter's address, so the counter must stay where it is
		// while the event can fire.
		void	Listen(CResourceDescriptor_Curve::CEvent &event) { event.Add(CResourceDescriptor_Curve::CEvent::Make<SCounter, &SCounter::Hit>(this)); }
	};

	// Keeps the text of particle warnings and drops other levels and log classes. Each line is
	// copied into a std::string, so it outlasts the callback.
	class CWarnings : public ILogListener
	{
	public:
		void	Notify(s32 level, u32 logClass, const char *text) override
		{
			if (logClass == Particles::LogClass() && level == LogLevel_Warning)
				m_Lines.push_back(text);
		}
		std::vector<std::string>	m_Lines;
	};

	// Interpolator numbers as u32, so they can be passed to Set and compared with the descriptor's
	// and the derived curves' interpolator.
	constexpr u32	kStep = 0, kLinear = 1, kSpline = 2;
}

//----------------------------------------------------------------------------
// Descriptor

TEST_F(CurveResource, NewDescriptorTakesTheDeclaredDefaults)
{
	const TRefPtr<CResourceDescriptor_Curve>	d = New();
	EXPECT_EQ(d->RemapTypeIndex(), 0u);
	EXPECT_EQ(d->ValueType(), 1u);
	EXPECT_EQ(d->Interpolator(), kSpline);
	for (u32 c = 0; c < 4; ++c)
	{
		EXPECT_EQ(d->MinLimits()[c], -INFINITY);
		EXPECT_EQ(d->MaxLimits()[c], INFINITY);
	}
	EXPECT_TRUE(d->m_HasTimeBounds);
	EXPECT_EQ(d->m_Quality, u32(CResourceDescriptor_Curve::Quality_Auto));
	EXPECT_EQ(d->m_CurveOptimization, u32(CResourceDescriptor_Curve::Optimization_Auto));
	EXPECT_EQ(d->m_MaxError, 0.0f);
	EXPECT_FALSE(d->m_IsLoopedCurve);
	EXPECT_TRUE(d->Curve().m_Times.Empty() && d->Curve().m_FloatValues.Empty() && d->Curve().m_FloatTangents.Empty() && d->m_Annotations.Empty());
	EXPECT_EQ(d->SamplerDescriptor(), nullptr);

	// Field numbers follow the declaration; MaxError applies only in Manual mode.
	const char	*names[] = { "ValueType", "Interpolator", "MinLimits", "MaxLimits", "HasTimeBounds", "Quality", "CurveOptimization", "MaxError",
							 "IsLoopedCurve", "Times", "FloatValues", "FloatTangents", "Annotations" };
	// The position in this list is the expected index, so moving a field breaks the test. MaxError
	// stands at 7, which the OwnFields lookup below depends on.
	for (u32 i = 0; i < QW_ARRAY_COUNT(names); ++i)
		EXPECT_EQ(CResourceDescriptor_Curve::FieldIndex(CStringView(names[i])), i) << names[i];
	EXPECT_EQ(CResourceDescriptor_Curve::FieldIndex(CStringView("Value")), kInvalidIndex);
	const HBO::CFieldDefinition	*maxError = CResourceDescriptor_Curve::m_ClassDefinition->OwnFields()[7];
	// The callback reports the same state as _MaxErrorFieldState and follows the optimisation
	// mode: 1 in Auto, 0 in Manual, 2 in Disabled.
	EXPECT_EQ(maxError->InvokeCallback(d.Get()), 1u);
	ASSERT_TRUE(Set(*d, "CurveOptimization", u32(CResourceDescriptor_Curve::Optimization_Manual)));
	EXPECT_EQ(d->_MaxErrorFieldState(), 0u);
	EXPECT_EQ(maxError->InvokeCallback(d.Get()), 0u);
	ASSERT_TRUE(Set(*d, "CurveOptimization", u32(CResourceDescriptor_Curve::Optimization_Disabled)));
	EXPECT_EQ(d->_MaxErrorFieldState(), 2u);
}

TEST_F(CurveResource, BuildMakesTheSamplerDescriptorAndReusesIt)
{
	const TRefPtr<CResourceDescriptor_Curve>	d = New();
	ASSERT_TRUE(Set(*d, "ValueType", 3u));
	EXPECT_TRUE(d->Build());
	EXPECT_TRUE(d->IsBuilt());
	EXPECT_EQ(d->Curve().m_Dimension, 3u);
	// No usage flag was added, so even a successful build leaves both derived curves null.
	EXPECT_EQ(d->DistributionCurve(), nullptr);
	EXPECT_EQ(d->GeodesicCurve(), nullptr);
	CParticleSamplerDescriptor_Curve_Default	*s = d->CurveSamplerDescriptor();
	ASSERT_NE(s, nullptr);
	EXPECT_EQ(s->SamplerKindID(), CParticleSamplerDescriptor_Curve_Default::ClassSamplerKindID());
	// The sampler descriptor points at the resource's own curve and holds no copy, which ties it
	// to that curve's address.
	EXPECT_EQ(s->m_Curve, &d->Curve());
	// A lower bound: the footprint has to include the keys of the curve it points at, not just the
	// object itself.
	EXPECT_GE(s->MemoryFootprint(), sizeof(*s) + d->Curve().MemoryFootprint());

	// A holder keeps the same object, which changes in place.
	const PParticleSamplerDescriptor	held = d->m_SamplerDescriptor;
	ASSERT_TRUE(Set(*d, "Quality", u32(CResourceDescriptor_Curve::Quality_Low)));
	// ValueType is 3, so two keys take six floats, key by key: 1 2 3, then 4 5 6.
	d->SetCurveKeys(View({ 0.0f, 1.0f }), View({ 1, 2, 3, 4, 5, 6 }), View({}));
	EXPECT_TRUE(d->Build());
	EXPECT_EQ(d->m_SamplerDescriptor.Get(), held.Get());
	EXPECT_EQ(s->m_Quality, u32(CResourceDescriptor_Curve::Quality_Low));

	// A separate one over the same curves.
	const PParticleSamplerDescriptor_Curve_Default	other = CResourceDescriptor_Curve::NewDefaultDescriptor(*d);
	ASSERT_NE(other, nullptr);
	EXPECT_NE(other.Get(), s);
	EXPECT_EQ(other->m_Curve, &d->Curve());
	EXPECT_EQ(other->m_Quality, s->m_Quality);
}

TEST_F(CurveResource, UsageFlagsAreRecordedUntilBuiltThenRebuildOnce)
{
	const TRefPtr<CResourceDescriptor_Curve>	d = New();
	d->SetCurveKeys(View({ 0.0f, 1.0f }), View({ 1.0f, 3.0f }), View({}));
	d->AddUsageFlags(CResourceDescriptor_Curve::Usage_Distribution);
	// Before the first build a flag is only remembered; Build below acts on it.
	EXPECT_EQ(d->DistributionCurve(), nullptr);
	EXPECT_TRUE(d->Build());
	ASSERT_NE(d->DistributionCurve(), nullptr);
	EXPECT_EQ(d->CurveSamplerDescriptor()->m_DistributionCurve, d->DistributionCurve());

	// Attached after the first flag and the build, so the counts cover only what follows: the
	// repeated Geodesic bit adds nothing new and leaves the count at 1, and Sampling raises it to
	// 2.
	SCounter	usage;
	usage.Listen(d->m_OnUsageModified);
	d->AddUsageFlags(CResourceDescriptor_Curve::Usage_Geodesic);
	d->AddUsageFlags(CResourceDescriptor_Curve::Usage_Geodesic);
	EXPECT_EQ(usage.m_Calls, 1u);
	// No second Build call was made: on a built descriptor the new bit produced the curve and
	// linked it into the sampler descriptor.
	ASSERT_NE(d->GeodesicCurve(), nullptr);
	EXPECT_EQ(d->CurveSamplerDescriptor()->m_GeodesicCurve, d->GeodesicCurve());
	// Rebuilds keep the derived objects, so the pointers stay valid.
	const CCurveDescriptor	*distribution = d->DistributionCurve(), *geodesic = d->GeodesicCurve();
	// A key edit regenerates both derived curves inside the existing objects, so a sampler that
	// holds their addresses does not need to be told.
	d->SetCurveKeys(View({ 0.0f, 2.0f }), View({ 2.0f, 1.0f }), View({}));
	EXPECT_EQ(d->DistributionCurve(), distribution);
	EXPECT_EQ(d->GeodesicCurve(), geodesic);
	d->AddUsageFlags(CResourceDescriptor_Curve::Usage_Sampling);
	EXPECT_EQ(usage.m_Calls, 2u);

	// On a built descriptor a new bit builds at once.
	const TRefPtr<CResourceDescriptor_Curve>	built = Make(1, kLinear, { 0.0f, 1.0f }, { 1.0f, 3.0f });
	EXPECT_EQ(built->DistributionCurve(), nullptr);
	built->AddUsageFlags(CResourceDescriptor_Curve::Usage_Distribution);
	ASSERT_NE(built->DistributionCurve(), nullptr);
	EXPECT_EQ(built->CurveSamplerDescriptor()->m_DistributionCurve, built->DistributionCurve());
}

// Each case edits one aspect of a copy of the same curve and states whether the pair still counts
// as equivalent.
TEST_F(CurveResource, EquivalenceComparesWhatShapesTheSampler)
{
	const TRefPtr<CResourceDescriptor_Curve>	a = Make(1, kLinear, { 0.0f, 1.0f }, { 1.0f, 2.0f });
	struct SCase { const char *m_Name; std::function<void(CResourceDescriptor_Curve &)> m_Edit; bool m_Equivalent; };
	const SCase	cases[] =
	{
		{ "identical", [](CResourceDescriptor_Curve &) {}, true },
		{ "MaxError and HasTimeBounds", [](CResourceDescriptor_Curve &b) { Set(b, "MaxError", 0.5f); Set(b, "HasTimeBounds", false); }, true },
		{ "optimisation mode", [](CResourceDescriptor_Curve &b) { Set(b, "CurveOptimization", 2u); }, true },
		{ "one key time", [](CResourceDescriptor_Curve &b) { b.SetCurveKeys(View({ 0.0f, 0.9f }), b.Curve().m_FloatValues.View(), View({})); }, false },
		{ "IsLoopedCurve", [](CResourceDescriptor_Curve &b) { Set(b, "IsLoopedCurve", true); }, false },
		{ "Quality", [](CResourceDescriptor_Curve &b) { Set(b, "Quality", 1u); }, false },
		{ "MinLimits", [](CResourceDescriptor_Curve &b) { Set(b, "MinLimits", CFloat4(0.0f)); }, false },
		{ "Interpolator", [](CResourceDescriptor_Curve &b) { Set(b, "Interpolator", kStep); }, false },
	};
	for (const SCase &c : cases)
	{
		// A fresh copy for each case, so that edits do not pile up from one row to the next.
		const TRefPtr<CResourceDescriptor_Curve>	b = Make(1, kLinear, { 0.0f, 1.0f }, { 1.0f, 2.0f });
		c.m_Edit(*b);
		// Asked in both directions, because the relation has to be symmetric.
		EXPECT_EQ(a->IsEquivalent(b.Get()), c.m_Equivalent) << c.m_Name;
		EXPECT_EQ(b->IsEquivalent(a.Get()), c.m_Equivalent) << c.m_Name;
	}
	const TRefPtr<CResourceDescriptor_Curve>	nan = Make(1, kLinear, { 0.0f, NAN }, { 1.0f, 2.0f });
	const TRefPtr<CResourceDescriptor_Curve>	twin = Make(1, kLinear, { 0.0f, NAN }, { 1.0f, 2.0f });
	EXPECT_FALSE(nan->IsEquivalent(twin.Get()));
	// NAN is unequal to itself, so a curve with a NAN key time is not equivalent even to the same
	// object. A shortcut that returned true for equal pointers would break this.
	EXPECT_FALSE(nan->IsEquivalent(nan.Get()));
	// A descriptor of another class, or null, is an ordinary false and not an error.
	EXPECT_FALSE(a->IsEquivalent(m_File->New<CResourceDescriptor_DoubleCurve>().Get()));
	EXPECT_FALSE(a->IsEquivalent(nullptr));
}

TEST_F(CurveResource, KeyReadsAndScriptType)
{
	// In two dimensions key 1 starts at float 2, giving 3 and 4. Components beyond the dimension
	// read as 0, and so does a tangent of a curve that has none.
	const TRefPtr<CResourceDescriptor_Curve>	d2 = Make(2, kLinear, { 0.0f, 1.0f }, { 1.0f, 2.0f, 3.0f, 4.0f });
	const CFloat4	v = d2->GetKeyValue(1);
	EXPECT_TRUE(v.x() == 3.0f && v.y() == 4.0f && v.z() == 0.0f && v.w() == 0.0f);
	EXPECT_TRUE(d2->GetKeyTangent(1, 1).x() == 0.0f);

	const TRefPtr<CResourceDescriptor_Curve>	d1 = Make(1, kSpline, { 0.0f, 1.0f }, { 1.0f, 2.0f }, { 10.0f, 20.0f, 30.0f, 40.0f });
	// Tangents are stored in pairs per key, so side s of key k starts at float (2 * k + s) *
	// dimension. Key 1, side 1 is float 3, which is 40; key 0, side 1 is float 1, which is 20.
	const CFloat4	t = d1->GetKeyTangent(1, 1);
	EXPECT_TRUE(t.x() == 40.0f && t.y() == 0.0f && t.z() == 0.0f && t.w() == 0.0f);
	EXPECT_EQ(d1->GetKeyTangent(0, 1).x(), 20.0f);

	// Indexed by value type: 1 to 4 map to 31 to 34, and the out-of-range types 0 and 5 give 0.
	const u32	expected[] = { 0, 31, 32, 33, 34, 0 };
	for (u32 vt = 0; vt < QW_ARRAY_COUNT(expected); ++vt)
	{
		// Written directly, so the keys are not laid out again and an invalid type can be tried.
		d1->m_ValueType = vt;
		EXPECT_EQ(d1->SamplerTypeId(), expected[vt]) << vt;
	}
}

TEST_F(CurveResource, EachDescriptorFollowsItsOwnCurve)
{
	TRefPtr<CResourceDescriptor_Curve>	a = New();
	const TRefPtr<CResourceDescriptor_Curve>	b = New();
	// One listener entry per curve. Destroying the other descriptor must leave this entry in
	// place, or the broadcast below would not reach b.
	ASSERT_EQ(b->Curve().m_Listeners.m_Entries.Count(), 1u);
	a->RemoveFromFile();
	a = nullptr;
	ASSERT_EQ(b->Curve().m_Listeners.m_Entries.Count(), 1u);
	// An outside change of the curve's dimension becomes the value type.
	b->m_Curve.m_Dimension = 3;
	// The direct write above notifies nobody, so the broadcast is made by hand. The curve wins
	// here: its 3 goes to the value type, and the old value type 1 is not written back over it.
	CResourceDescriptor_Curve::_BroadcastCurveChange(b->Curve());
	EXPECT_EQ(b->ValueType(), 3u);
	EXPECT_EQ(b->Curve().m_Dimension, 3u);
}

TEST_F(CurveResource, RemovalTakesTheAnnotations)
{
	const TRefPtr<CResourceDescriptor_Curve>	d = New();
	const TRefPtr<CAnnotation>	note = m_File->New<CAnnotation>();
	ASSERT_NE(note, nullptr);
	HBO::TFieldArray<HBO::TClassLink<CAnnotation>>	links;
	ASSERT_NE(links.PushBack(HBO::TClassLink<CAnnotation>(note.Get())), kInvalidIndex);
	ASSERT_TRUE(Set(*d, "Annotations", links));
	// The annotations leave the file together with the descriptor. The note object survives
	// through the test's own reference, which is what allows its File() to be read afterwards.
	d->_DeleteFromFile();
	EXPECT_TRUE(d->m_Annotations.Empty());
	EXPECT_EQ(note->File(), nullptr);
	EXPECT_EQ(d->File(), nullptr);
}

//----------------------------------------------------------------------------
// Edits

TEST_F(CurveResource, InterpolatorEditsFitTheTangents)
{
	const TRefPtr<CResourceDescriptor_Curve>	d = Make(2, kLinear, { 0.0f, 0.5f, 1.0f }, { 1, 2, 3, 4, 5, 6 });
	ASSERT_TRUE(Set(*d, "Interpolator", kSpline));
	// A Spline curve needs two tangents per key: 3 keys * 2 sides * 2 components = 12 floats, all
	// zero because there was nothing to keep.
	EXPECT_EQ(Vec(d->Curve().m_FloatTangents), std::vector<float>(12, 0.0f));
	ASSERT_TRUE(Set(*d, "Interpolator", kLinear));
	EXPECT_TRUE(d->Curve().m_FloatTangents.Empty());

	// A Spline curve short of tangents keeps its own and is padded with zeros.
	const TRefPtr<CResourceDescriptor_Curve>	s = Make(2, kSpline, { 0.0f, 0.5f, 1.0f }, { 1, 2, 3, 4, 5, 6 }, { 7, 8, 9, 10 });
	s->_FixupTangents();
	std::vector<float>	expected = { 7, 8, 9, 10 };
	expected.resize(12, 0.0f);
	EXPECT_EQ(Vec(s->Curve().m_FloatTangents), expected);
	EXPECT_TRUE(s->Curve().ValidateLayout());
}

TEST_F(CurveResource, ValueTypeEditsRelayTheKeys)
{
	const TRefPtr<CResourceDescriptor_Curve>	d = Make(1, kLinear, { 0.0f, 1.0f }, { 5.0f, 7.0f });
	SCounter	curve;
	curve.Listen(d->m_OnCurveModified);
	ASSERT_TRUE(Set(*d, "ValueType", 3u));
	// Each key keeps its components and gains zeros, so the 7 of key 1 moves from float 1 to float
	// 3. Resizing the array alone would leave it inside key 0.
	EXPECT_EQ(Vec(d->Curve().m_FloatValues), (std::vector<float>{ 5, 0, 0, 7, 0, 0 }));
	EXPECT_EQ(d->Curve().m_Dimension, 3u);
	// At least one event, as the test does not fix how many a single edit may send.
	EXPECT_GE(curve.m_Calls, 1u);
	ASSERT_TRUE(Set(*d, "ValueType", 1u));
	EXPECT_EQ(Vec(d->Curve().m_FloatValues), (std::vector<float>{ 5, 7 }));
	EXPECT_TRUE(d->Curve().ValidateLayout());

	// Tangents follow the values.
	const TRefPtr<CResourceDescriptor_Curve>	s = Make(1, kSpline, { 0.0f, 1.0f }, { 5.0f, 7.0f }, { 1, 2, 3, 4 });
	ASSERT_TRUE(Set(*s, "ValueType", 2u));
	// Two keys have four tangents, and each one is widened separately from one float to two, so
	// every old number is followed by a 0.
	EXPECT_EQ(Vec(s->Curve().m_FloatTangents), (std::vector<float>{ 1, 0, 2, 0, 3, 0, 4, 0 }));

	// Without keys only the dimension changes.
	const TRefPtr<CResourceDescriptor_Curve>	empty = New();
	ASSERT_TRUE(Set(*empty, "ValueType", 4u));
	EXPECT_EQ(empty->Curve().m_Dimension, 4u);
	EXPECT_TRUE(empty->Curve().m_FloatValues.Empty());
}

TEST_F(CurveResource, KeySettersAndWhatEachEditFires)
{
	const TRefPtr<CResourceDescriptor_Curve>	d = Make(1, kLinear, { 0.0f, 1.0f }, { 1.0f, 2.0f });
	SCounter	curve, limits, loop;
	curve.Listen(d->m_OnCurveModified);
	limits.Listen(d->m_OnLimitsModified);
	loop.Listen(d->m_OnLoopModified);

	// The curve's own arrays: nothing assigned, one event.
	const float	*times = d->Curve().m_Times.Data();
	// The views point into the very arrays that would be written, so an ordinary assignment could
	// free the storage it is reading. The unchanged data pointer shows that the copy was skipped.
	d->SetCurveKeys(d->Curve().m_Times.View(), d->Curve().m_FloatValues.View(), d->Curve().m_FloatTangents.View());
	EXPECT_EQ(d->Curve().m_Times.Data(), times);
	EXPECT_EQ(curve.m_Calls, 1u);

	// The value carries four components but the curve has one, so only float 1 may change; key 0
	// keeps its 1.
	d->SetKeyValue(1, CFloat4(9.0f));
	EXPECT_EQ(Vec(d->Curve().m_FloatValues), (std::vector<float>{ 1, 9 }));
	d->SetKeyTangent(0, CFloat4(1.0f));		// no tangents: nothing
	EXPECT_TRUE(d->Curve().m_FloatTangents.Empty());
	ASSERT_TRUE(Set(*d, "MaxLimits", CFloat4(5.0f)));
	ASSERT_TRUE(Set(*d, "IsLoopedCurve", true));
	EXPECT_EQ(limits.m_Calls, 1u);
	EXPECT_EQ(loop.m_Calls, 1u);

	// HasTimeBounds neither fires nor rebuilds: the cached analysis stays.
	SCurveRange	request;
	d->OptimizationSettings(request);
	EXPECT_TRUE(d->GetOptimizedCurve(request, false));
	// Sampled after the earlier edits and the first analysis, so a difference below can come only
	// from HasTimeBounds.
	const u32	calls = curve.m_Calls, analyses = d->AnalysisCount();
	ASSERT_TRUE(Set(*d, "HasTimeBounds", false));
	EXPECT_TRUE(d->GetOptimizedCurve(request, false));
	EXPECT_EQ(d->AnalysisCount(), analyses);
	EXPECT_EQ(curve.m_Calls, calls);

	const TRefPtr<CResourceDescriptor_Curve>	s = Make(1, kSpline, { 0.0f, 1.0f }, { 1.0f, 2.0f }, { 0, 0, 0, 0 });
	// Sets both sides of key 1, floats 2 and 3, and leaves key 0 alone.
	s->SetKeyTangent(1, CFloat4(3.0f));
	EXPECT_EQ(Vec(s->Curve().m_FloatTangents), (std::vector<float>{ 0, 0, 3, 3 }));
}

//----------------------------------------------------------------------------
// Optimisation request and cache

TEST_F(CurveResource, OptimizationSettingsFromQualityAndMode)
{
	struct SCase { u32 m_Mode; u32 m_Quality; float m_MaxError; float m_Tolerance; u8 m_Exact; };
	// Mode 0 derives the tolerance from the quality, 0.0001 for quality 1 and 0.01 for quality 2.
	// Mode 1 takes MaxError. Mode 2 gives 0 whatever MaxError holds, and so does the unknown mode
	// 7. The exact flag depends on the quality alone and is set just for quality 1.
	const SCase	cases[] =
	{
		{ 0, 2, 0.0f, 0.01f, 0 },
		{ 0, 1, 0.0f, 0.0001f, 1 },
		{ 1, 1, 0.5f, 0.5f, 1 },
		{ 1, 0, 0.25f, 0.25f, 0 },
		{ 2, 1, 0.5f, 0.0f, 1 },
		{ 2, 4, 0.5f, 0.0f, 0 },
		{ 7, 0, 0.5f, 0.0f, 0 },
	};
	const TRefPtr<CResourceDescriptor_Curve>	d = New();
	for (const SCase &c : cases)
	{
		d->m_CurveOptimization = c.m_Mode;
		d->m_Quality = c.m_Quality;
		d->m_MaxError = c.m_MaxError;
		SCurveRange	request;
		// Starting values that no case expects, so the test notices if the call leaves either
		// field untouched.
		request.m_Tolerance = 3.0f;
		request.m_UnlimitedBudget = 1;
		d->OptimizationSettings(request);
		EXPECT_EQ(request.m_Tolerance, c.m_Tolerance) << c.m_Mode << " " << c.m_Quality;
		EXPECT_EQ(request.m_ExactQuality, c.m_Exact) << c.m_Mode << " " << c.m_Quality;
		EXPECT_EQ(request.m_UnlimitedBudget, 0u);
	}
}

TEST_F(CurveResource, OneRequestIsCachedUntilItChangesOrTheCurveDoes)
{
	const TRefPtr<CResourceDescriptor_Curve>	d = Make(1, kLinear, { 0.0f, 0.5f, 1.0f }, { 1.0f, 2.0f, 3.0f });
	SCurveRange	first, second;
	first.m_Tolerance = 0.01f;
	second.m_Tolerance = 0.1f;
	// The call writes its result into the record it is given, so each request starts from an
	// untouched copy.
	SCurveRange	r = first;
	EXPECT_TRUE(d->GetOptimizedCurve(r, false));
	EXPECT_EQ(r.m_Tolerance, 0.01f);
	r = first;
	EXPECT_TRUE(d->GetOptimizedCurve(r, false));
	EXPECT_EQ(d->AnalysisCount(), 1u);
	r = second;
	EXPECT_TRUE(d->GetOptimizedCurve(r, false));
	EXPECT_EQ(d->AnalysisCount(), 2u);
	r = first;
	EXPECT_TRUE(d->GetOptimizedCurve(r, false));
	// The cache holds a single request: the second one displaced the first, so returning to the
	// first costs a third analysis.
	EXPECT_EQ(d->AnalysisCount(), 3u);
	// Passing true analyses again even though the same request has just been cached.
	EXPECT_TRUE(d->GetOptimizedCurve(r, true));
	EXPECT_EQ(d->AnalysisCount(), 4u);
	// A key edit that keeps the layout valid drops the cache.
	d->SetKeyValue(0, CFloat4(0.5f));
	r = first;
	EXPECT_TRUE(d->GetOptimizedCurve(r, false));
	EXPECT_EQ(d->AnalysisCount(), 5u);
	// The values are now 0.5, 2 and 3, so the minimum shows that the new analysis read the edited
	// key.
	EXPECT_EQ(r.m_ValueMin.x(), 0.5f);

	// One key: false, a reset record that holds the request, cached as well.
	const TRefPtr<CResourceDescriptor_Curve>	one = Make(1, kLinear, { 0.0f }, { 1.0f });
	SCurveRange	q;
	q.m_Tolerance = 0.01f;
	q.m_ExactQuality = 1;
	q.m_ValueDimension = 3;
	EXPECT_FALSE(one->GetOptimizedCurve(q, false));
	EXPECT_EQ(q.m_ValueDimension, 0u);
	EXPECT_EQ(q.m_Tolerance, 0.01f);
	EXPECT_EQ(q.m_ExactQuality, 1u);
	EXPECT_FALSE(one->GetOptimizedCurve(q, false));
	// Two failed calls but one analysis: a false result is remembered like a good one.
	EXPECT_EQ(one->AnalysisCount(), 1u);
}

//----------------------------------------------------------------------------
// Distribution curve

TEST_F(CurveResource, DistributionOfLinearCurves)
{
	// Constant 2: the identity map with two keys, no extra sample.
	const TRefPtr<CResourceDescriptor_Curve>	flat = Make(1, kLinear, { 0.0f, 1.0f }, { 2.0f, 2.0f }, {}, 2);
	const CCurveDescriptor	*dist = flat->DistributionCurve();
	ASSERT_NE(dist, nullptr);
	EXPECT_EQ(Vec(dist->m_Times), (std::vector<float>{ 0, 1 }));
	EXPECT_EQ(Vec(dist->m_FloatValues), (std::vector<float>{ 0, 1 }));
	// The keys happen to form the identity map, yet they were computed from a real area. The flag
	// marks the fallback for curves without area, not the shape of the result.
	EXPECT_FALSE(flat->DistributionIsIdentity());

	// 1 to 3: three extra samples, five keys ending exactly at 1.
	const TRefPtr<CResourceDescriptor_Curve>	ramp = Make(1, kLinear, { 0.0f, 1.0f }, { 1.0f, 3.0f }, {}, 2);
	// The derived curve is the inverse: its times are fractions of the area and its values are
	// times on the source curve. For 1 + 2t the area up to t is t + t * t, 2 in total, so source
	// time 0.5 belongs at 0.75 / 2 = 0.375.
	dist = ramp->DistributionCurve();
	ASSERT_NE(dist, nullptr);
	EXPECT_EQ(dist->m_Interpolator, kSpline);
	ASSERT_EQ(dist->KeyCount(), 5u);
	EXPECT_EQ(dist->m_Times[0], 0.0f);
	EXPECT_EQ(dist->m_Times[4], 1.0f);
	for (u32 i = 0; i < 5; ++i)
		EXPECT_NEAR(dist->m_Times[i], Integral(ramp->Curve(), 0.0f, dist->m_FloatValues[i]) / 2.0f, 1e-6f) << i;
}

// Round trip: map u to a source time, then check that the area up to that time is the fraction u
// of the whole. The 65 probes also land between the derived keys, where interpolation error would
// show.
TEST_F(CurveResource, DistributionInvertsTheNormalisedIntegral)
{
	const TRefPtr<CResourceDescriptor_Curve>	curves[] =
	{
		Make(1, kLinear, { 0.0f, 1.0f }, { 1.0f, 3.0f }, {}, 2),
		Make(1, kLinear, { 0.0f, 0.3f, 2.0f }, { 0.2f, 5.0f, 0.5f }, {}, 2),
		Make(1, kSpline, { 0.0f, 0.5f, 1.0f }, { 1.0f, 4.0f, 0.5f }, { 0, 2, 2, -1, -1, 0 }, 2),
		Make(1, kStep, { 0.0f, 0.25f, 1.0f }, { 1.0f, 3.0f, 3.0f }, {}, 2),
	};
	for (u32 c = 0; c < QW_ARRAY_COUNT(curves); ++c)
	{
		const CResourceDescriptor_Curve	&d = *curves[c];
		ASSERT_NE(d.DistributionCurve(), nullptr) << c;
		// The source need not span 0 to 1, so its own range is used. The second curve ends at 2
		// and has the area 0.78 + 4.675 = 5.455.
		const float	t0 = d.Curve().m_TimeRange.x(), t1 = d.Curve().m_TimeRange.y();
		const float	h = Integral(d.Curve(), t0, t1);
		for (u32 i = 0; i <= 64; ++i)
		{
			const float	u = float(i) / 64.0f;
			const float	t = Eval(*d.DistributionCurve(), u);
			EXPECT_NEAR(Integral(d.Curve(), t0, t) / h, u, 1e-3f) << "curve " << c << " u " << u;
		}
	}
}

TEST_F(CurveResource, StepDistributionAndRepeatedTimes)
{
	const TRefPtr<CResourceDescriptor_Curve>	step = Make(1, kStep, { 0.0f, 0.5f, 1.0f }, { 1.0f, 3.0f, 3.0f }, {}, 2);
	const CCurveDescriptor	*dist = step->DistributionCurve();
	ASSERT_NE(dist, nullptr);
	// The area under a constant piece grows linearly, so straight segments are exact here. The
	// pieces have areas 0.5 and 1.5, which puts source time 0.5 at 0.5 / 2 = 0.25.
	EXPECT_EQ(dist->m_Interpolator, kLinear);
	EXPECT_EQ(Vec(dist->m_FloatValues), (std::vector<float>{ 0.0f, 0.5f, 1.0f }));
	EXPECT_EQ(dist->m_Times[0], 0.0f);
	EXPECT_NEAR(dist->m_Times[1], 0.25f, 1e-6f);
	EXPECT_EQ(dist->m_Times[2], 1.0f);

	// A step of value 0 leaves two equal inner times: the earlier key goes.
	const TRefPtr<CResourceDescriptor_Curve>	gap = Make(1, kStep, { 0.0f, 0.25f, 0.5f, 1.0f }, { 1.0f, 0.0f, 1.0f, 1.0f }, {}, 2);
	dist = gap->DistributionCurve();
	ASSERT_NE(dist, nullptr);
	// The areas are 0.25, 0 and 0.5, so source times 0.25 and 0.5 both fall at 1/3. Dropping the
	// first of them keeps the times strictly increasing, and the lookup jumps over the part that
	// has no weight.
	EXPECT_EQ(Vec(dist->m_FloatValues), (std::vector<float>{ 0.0f, 0.5f, 1.0f }));
	for (u32 i = 1; i < dist->KeyCount(); ++i)
		EXPECT_LT(dist->m_Times[i - 1], dist->m_Times[i]);
}

TEST_F(CurveResource, IdentityDistributionForCurvesWithoutArea)
{
	const TRefPtr<CResourceDescriptor_Curve>	zero = Make(1, kLinear, { 0.0f, 1.0f }, { 0.0f, 0.0f }, {}, 2);
	ASSERT_NE(zero->DistributionCurve(), nullptr);
	EXPECT_TRUE(zero->DistributionIsIdentity());
	EXPECT_EQ(Vec(zero->DistributionCurve()->m_FloatValues), (std::vector<float>{ 0, 1 }));
	// The flag is worked out again on each rebuild: raising one key gives the area 0.5 and a real
	// distribution, and setting it back to 0 returns to the fallback.
	zero->SetKeyValue(1, CFloat4(1.0f));
	EXPECT_FALSE(zero->DistributionIsIdentity());
	zero->SetKeyValue(1, CFloat4(0.0f));
	EXPECT_TRUE(zero->DistributionIsIdentity());

	const TRefPtr<CResourceDescriptor_Curve>	one = Make(1, kLinear, { 0.5f }, { 2.0f }, {}, 2);
	EXPECT_TRUE(one->DistributionIsIdentity());
	// Other dimensions get no distribution.
	const TRefPtr<CResourceDescriptor_Curve>	plane = Make(2, kLinear, { 0.0f, 1.0f }, { 1, 1, 2, 2 }, {}, 2);
	EXPECT_EQ(plane->DistributionCurve(), nullptr);
}

TEST_F(CurveResource, NegativeValuesWarnBeyondTheTolerance)
{
	struct SCase { float m_Min; size_t m_Warnings; };
	// A dip to -0.5 warns once, while -0.0005 counts as rounding noise and stays silent.
	const SCase	cases[] = { { -0.5f, 1 }, { -0.0005f, 0 } };
	for (const SCase &c : cases)
	{
		TRefPtr<CWarnings>	warnings(Mem::New<CWarnings>());
		// Listening only around the build keeps warnings from elsewhere out of the count.
		CLog::AddListener(warnings);
		Make(1, kLinear, { 0.0f, 0.5f, 1.0f }, { 1.0f, c.m_Min, 1.0f }, {}, 2);
		CLog::RemoveListener(warnings);
		size_t	n = 0;
		// Matches the whole text, so another particle warning during the build does not count.
		for (const std::string &line : warnings->m_Lines)
			n += line == "Sampling curve as probability-distribution, but the curve has negative values. Result will be erroneous." ? 1 : 0;
		EXPECT_EQ(n, c.m_Warnings) << c.m_Min;
	}
}

//----------------------------------------------------------------------------
// Arc-length curve

TEST_F(CurveResource, ArcLengthOfAStraightPath)
{
	const TRefPtr<CResourceDescriptor_Curve>	d = Make(2, kLinear, { 0.0f, 1.0f }, { 0, 0, 3, 4 }, {}, 4);
	const CCurveDescriptor	*geo = d->GeodesicCurve();
	ASSERT_NE(geo, nullptr);
	// The path from (0, 0) to (3, 4) is 5 long, but the measured length is that of 256 steps of
	// 1/255 of the path each, about 5.02.
	EXPECT_NEAR(geo->m_Length, 5.0f * 256.0f / 255.0f, 1e-4f);
	EXPECT_EQ(geo->m_Times[0], 0.0f);
	EXPECT_EQ(geo->m_FloatValues[0], 0.0f);
	// The last time must be exactly 1 so that a lookup at the full length still falls on the
	// curve.
	EXPECT_EQ(geo->m_Times[geo->KeyCount() - 1], 1.0f);
	EXPECT_NEAR(geo->m_FloatValues[geo->KeyCount() - 1], 1.0f, 1e-6f);
	// Key i maps i/256 to i/255: within one step of the identity everywhere.
	for (u32 i = 1; i < 255; ++i)
		EXPECT_NEAR(Eval(*geo, float(i) / 256.0f), float(i) / 255.0f, 1e-4f) << i;
}

TEST_F(CurveResource, ArcLengthSkipsStillSteps)
{
	const TRefPtr<CResourceDescriptor_Curve>	d = Make(2, kLinear, { 0.0f, 0.5f, 1.0f }, { 0, 0, 0, 0, 1, 1 }, {}, 4);
	const CCurveDescriptor	*geo = d->GeodesicCurve();
	ASSERT_NE(geo, nullptr);
	ASSERT_GE(geo->KeyCount(), 2u);
	EXPECT_EQ(geo->m_Times[0], 0.0f);
	EXPECT_EQ(geo->m_FloatValues[0], 0.0f);
	// The path rests at the origin until 0.5, and those steps add no length. They would all repeat
	// time 0, so the key after the first already lies past the still half.
	EXPECT_GT(geo->m_Times[1], 0.0f);
	EXPECT_GE(geo->m_FloatValues[1], 0.5f);
	EXPECT_NEAR(geo->m_Length, sqrtf(2.0f), 0.02f);
	// Past the still half the path's fraction s is reached at 0.5 + s / 2.
	EXPECT_NEAR(Eval(*geo, 0.5f), 0.75f, 0.01f);

	// No length: the straight map from the first to the last key time.
	const TRefPtr<CResourceDescriptor_Curve>	still = Make(3, kLinear, { 0.25f, 2.0f }, { 1, 1, 1, 1, 1, 1 }, {}, 4);
	ASSERT_NE(still->GeodesicCurve(), nullptr);
	// The times are fractions of length and the values are source times, so with no length to
	// follow 0 to 1 spreads evenly over 0.25 to 2; the middle, 0.5, gives 1.125.
	EXPECT_EQ(Vec(still->GeodesicCurve()->m_Times), (std::vector<float>{ 0.0f, 1.0f }));
	EXPECT_EQ(Vec(still->GeodesicCurve()->m_FloatValues), (std::vector<float>{ 0.25f, 2.0f }));
}
