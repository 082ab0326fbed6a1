// The runtime CPU curve sampler: its bindings, the runs that per-instance
// overrides cut a range into, the bake and the baked and exact sampling,
// derivatives and integrals, and the inline sampler's placeholder curves.
#include "ps_sampler_test_context.h"
#include "samplers_test_support.h"

#include "ps_samplers_curve.h"
#include "ps_scripts_cpu.h"
#include "kr_profiler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace QwSamplersTest;

namespace
{
	typedef TStridedMemoryView<const float>	CIn;

	// Derives the element count from the vector's size: 200 floats at stride 8 are 100 elements.
	// Stride 0 means one element and is handled first, as it would divide by zero.
	SParticleEvaluationBuffer	Floats(std::vector<float> &v, u32 stride = 4, u32 type = BaseType_Float)
	{
		return SParticleEvaluationBuffer(v.data(), stride == 0 ? 1 : u32(v.size() * 4 / stride), stride, type);
	}

	// A runtime curve descriptor over a curve it keeps.
	struct SCurveDesc
	{
		// Both curves are declared before the descriptor, which is built from their addresses, so
		// they are destroyed after it. A copy of this struct would share a descriptor that still
		// refers to the original's curves.
		CCurveDescriptor	m_Curve;
		CCurveDescriptor	m_Distribution;
		PParticleSamplerDescriptor_Curve_Default	m_Desc;

		// Each key is a row holding its time and then one value per dimension.
		SCurveDesc(u32 dimension, std::initializer_list<std::vector<float>> keys, u32 quality, u32 interpolator = u32(CurveInterpolator_Linear), bool distribution = false)
		{
			FillCurve(m_Curve, dimension, keys, interpolator);
			FillCurve(m_Distribution, 1, { { 0.0f, 0.0f }, { 1.0f, 1.0f } });
			m_Desc = Mem::New<CParticleSamplerDescriptor_Curve_Default>(&m_Curve, distribution ? &m_Distribution : nullptr);
			m_Desc->m_Quality = quality;
			// Rebuild has to follow the quality, because the quality decides how many samples are
			// baked, or that none are.
			m_Desc->Rebuild();
		}
	};

	// Reads a running count of this thread, so a test has to compare the values before and after a
	// call.
	u32	FallbackCount()
	{
		return Profiler::ThreadCounters()->m_Counter0;
	}

	class CurveSamplerCPU : public ::testing::Test
	{
	protected:
		void	SetUp() override { ASSERT_TRUE(m_Ctx.Setup(2)); }
		CSamplerTestContext	m_Ctx;
		CBindingTableScope	m_Bindings{ &ParticleScript::CPU::RegisterCurveFunctions };
	};

	TEST_F(CurveSamplerCPU, BindingsAreTheGoldenListAndRegisterOnce)
	{
		// The rows without a context come first, then the same six with one. The order matters, as
		// the entries are compared index by index.
		const char	*rows1[] = { "sample_float", "derive_float", "integrate_float_float", "sampleCDF_float", "geodesicCursor_float", "geodesicLength",
								 "sample_float_pCtxI", "derive_float_pCtxI", "integrate_float_float_pCtxI", "sampleCDF_float_pCtxI",
								 "geodesicCursor_float_pCtxI", "geodesicLength_pCtxI" };
		std::vector<std::string>	golden;
		for (u32 d = 1; d <= 4; ++d)
			for (const char *row : rows1)
			{
				// sampleCDF exists for one dimension alone: 12 rows for the first prefix and 10
				// for each of the other three make 42.
				if (d > 1 && std::string(row).find("sampleCDF") == 0)
					continue;
				golden.push_back("samplerCurve" + std::to_string(d) + ":" + row);
			}
		const TMemoryView<const ParticleScript::CPU::SFunctionEntry>	entries = ParticleScript::CPU::CurveFunctionEntries();
		ASSERT_EQ(entries.Count(), 42u);
		ASSERT_EQ(golden.size(), 42u);
		for (u32 i = 0; i < entries.Count(); ++i)
		{
			EXPECT_EQ(std::string(entries[i].m_Prefix) + ":" + entries[i].m_Name, golden[i]) << i;
			Compiler::SCPUBinding	b;
			EXPECT_TRUE(Compiler::FindCPUBinding(CStringView(golden[i].c_str()), b)) << golden[i];
			EXPECT_EQ(b.m_Word, -1);
		}
		// Registered once (by start-up when the compiler is up); a second registration is refused.
		EXPECT_TRUE(m_Bindings.m_Registered || !m_Bindings.m_Made);
		EXPECT_FALSE(ParticleScript::CPU::RegisterCurveFunctions());
	}

	TEST_F(CurveSamplerCPU, RunsFollowTheInstancesOverridesOfTheCurveKind)
	{
		// The sampler's own curve is 1; instance 1 overrides it with 5.
		SCurveDesc	own(1, { { 0.0f, 1.0f }, { 1.0f, 1.0f } }, CResourceDescriptor_Curve::Quality_Exact);
		SCurveDesc	other(1, { { 0.0f, 5.0f }, { 1.0f, 5.0f } }, CResourceDescriptor_Curve::Quality_Exact);
		// Its two dimensions do not fit the float result, so sampling this curve fails for the run
		// that uses it.
		SCurveDesc	broken(2, { { 0.0f, 7.0f, 7.0f }, { 1.0f, 7.0f, 7.0f } }, CResourceDescriptor_Curve::Quality_Exact);
		PParticleSamplerCPU_Curve	sampler = Mem::New<CParticleSamplerCPU_Curve>(nullptr, nullptr, 0u, 1u);
		sampler->m_SamplerDescriptor = own.m_Desc;
		const float	cursor[5] = { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f };
		const CIn	c(cursor, 5);
		// Three runs: particles 0 and 1, particles 2 and 3, particle 4. An override on instance 1
		// must change the middle run alone.
		m_Ctx.SetParticles({ 0, 0, 1, 1, 0 });

		struct SCase { const char *m_Name; PParticleSamplerDescriptor m_Override; std::vector<float> m_Expected; };
		const SCase	cases[] =
		{
			{ "no override", nullptr, { 1, 1, 1, 1, 1 } },
			{ "B overrides", other.m_Desc, { 1, 1, 5, 5, 1 } },
			{ "another kind is ignored", Mem::New<CParticleSamplerDescriptor>(SamplerKinds::KindID(SamplerKind_Grid)), { 1, 1, 1, 1, 1 } },
			{ "a failing run is zeroed alone", broken.m_Desc, { 1, 1, 0, 0, 1 } },
		};
		for (const SCase &k : cases)
		{
			ASSERT_TRUE(m_Ctx.Override(1, k.m_Override)) << k.m_Name;
			std::vector<float>	out(5, -1.0f);
			// Goes through the context and so sees the overrides, as the binding with pCtxI does
			// further down; both must give the same expected values.
			sampler->SampleRange(m_Ctx.Context(), Floats(out), c);
			EXPECT_EQ(out, k.m_Expected) << k.m_Name;
			// The plain binding never reads the effect IDs, even with a context in the next slot.
			std::vector<float>	plain(5, -1.0f);
			TStridedMemoryView<float>	rv(plain.data(), 5);
			ASSERT_TRUE(CallBinding("samplerCurve1:sample_float", { &rv, sampler.Get(), const_cast<CIn*>(&c), m_Ctx.Context() }));
			EXPECT_EQ(plain, std::vector<float>(5, 1.0f)) << k.m_Name;
			std::vector<float>	ctx(5, -1.0f);
			TStridedMemoryView<float>	cv(ctx.data(), 5);
			ASSERT_TRUE(CallBinding("samplerCurve1:sample_float_pCtxI", { &cv, sampler.Get(), const_cast<CIn*>(&c), m_Ctx.Context() }));
			EXPECT_EQ(ctx, k.m_Expected) << k.m_Name;
		}
		// Single-instance sampling takes the instance's override.
		ASSERT_TRUE(m_Ctx.Override(1, other.m_Desc));
		std::vector<float>	one(3, -1.0f);
		// The effect ID is passed directly here, so one lookup decides the curve for the whole
		// call: 5 for instance 1, then 1 for instance 0.
		sampler->Sample(m_Ctx.Collection(), m_Ctx.ID(1), Floats(one), CIn(cursor, 3));
		EXPECT_EQ(one, std::vector<float>(3, 5.0f));
		sampler->Sample(m_Ctx.Collection(), m_Ctx.ID(0), Floats(one), CIn(cursor, 3));
		EXPECT_EQ(one, std::vector<float>(3, 1.0f));
	}

	TEST_F(CurveSamplerCPU, EmptyAndStrideZeroResultsAndFootprint)
	{
		PParticleSamplerCPU_Curve	sampler = Mem::New<CParticleSamplerCPU_Curve>(nullptr, nullptr, kInvalidIndex, 0u);
		const float	cursor[4] = { 0.5f, 0.5f, 0.5f, 0.5f };
		// No descriptor: a stride-0 result clears exactly one element.
		std::vector<float>	out(4, -1.0f);
		// One Float2 element is cleared, which is two floats, although the count says four.
		sampler->SampleRange(nullptr, SParticleEvaluationBuffer(out.data(), 4, 0, BaseType_Float2), CIn(cursor, 4));
		EXPECT_EQ(out, (std::vector<float>{ 0.0f, 0.0f, -1.0f, -1.0f }));
		// An empty range writes nothing.
		sampler->SampleRange(nullptr, SParticleEvaluationBuffer(out.data() + 2, 0, 4, BaseType_Float), CIn(cursor, 4));
		EXPECT_EQ(out[2], -1.0f);
		// A descriptor of another kind as the sampler's own is never read as a curve.
		sampler->m_SamplerDescriptor = Mem::New<CParticleSamplerDescriptor>(SamplerKinds::KindID(SamplerKind_Grid));
		// The kind is checked before the descriptor is used as a curve, and the range is zeroed
		// when it does not match.
		std::vector<float>	other(4, -1.0f);
		sampler->SampleRange(nullptr, Floats(other), CIn(cursor, 4));
		EXPECT_EQ(other, std::vector<float>(4, 0.0f));
		sampler->m_SamplerDescriptor = nullptr;
		EXPECT_STREQ(sampler->KindName(), "Curve");
		EXPECT_EQ(sampler->MemoryFootprint().m_Counters[0], sizeof(CParticleSamplerCPU_Curve));
		EXPECT_EQ(sampler->MemoryFootprint().m_Counters[6], 0u);
		SCurveDesc	own(1, { { 0.0f, 1.0f }, { 1.0f, 1.0f } }, CResourceDescriptor_Curve::Quality_Low);
		sampler->m_SamplerDescriptor = own.m_Desc;
		EXPECT_EQ(sampler->MemoryFootprint().m_Counters[6], own.m_Desc->MemoryFootprint());
		// The 64 bytes are the baked block of a one-dimensional low-quality curve, as in the table
		// of the bake test below; the curve's own memory is added to it.
		EXPECT_EQ(own.m_Desc->MemoryFootprint(), sizeof(CParticleSamplerDescriptor_Curve_Default) + 64 + own.m_Curve.MemoryFootprint());
	}

	TEST(CurveDescriptorBake, SampleCountsBlockSizesAndTables)
	{
		struct SCase { u32 m_Quality; u32 m_Dimension; u32 m_N; u32 m_Block; u32 m_Table; };
		// With two or more dimensions a sample takes 16 bytes: 8 samples make 128 and 512 make
		// 8192. In one dimension 128 floats are 512 bytes and the block is 576. The unknown
		// quality 9 acts as Low. Auto bakes 128 samples like Medium but makes no distribution
		// table, and neither do curves above one dimension.
		const SCase	cases[] =
		{
			{ CResourceDescriptor_Curve::Quality_Auto, 1, 128, 576, 0 },
			{ CResourceDescriptor_Curve::Quality_Exact, 1, 0, 0, 0 },
			{ CResourceDescriptor_Curve::Quality_High, 1, 512, 2112, 1024 },
			{ CResourceDescriptor_Curve::Quality_Medium, 1, 128, 576, 512 },
			{ CResourceDescriptor_Curve::Quality_Low, 1, 8, 64, 32 },
			{ 9, 1, 8, 64, 32 },
			{ CResourceDescriptor_Curve::Quality_Low, 2, 8, 128, 0 },
			{ CResourceDescriptor_Curve::Quality_Medium, 3, 128, 2048, 0 },
			{ CResourceDescriptor_Curve::Quality_High, 4, 512, 8192, 0 },
		};
		for (const SCase &k : cases)
		{
			// A row of equal numbers serves as both time and values: the first key is all 0 at
			// time 0 and the second all 1 at time 1, in any dimension.
			const std::vector<float>	a(1 + k.m_Dimension, 0.0f), b(1 + k.m_Dimension, 1.0f);
			SCurveDesc	d(k.m_Dimension, { a, b }, k.m_Quality, u32(CurveInterpolator_Linear), true);
			const CParticleSamplerDescriptor_Curve_Default	&desc = *d.m_Desc;
			EXPECT_EQ(desc.m_Samples != nullptr, k.m_N != 0) << k.m_Quality << " d" << k.m_Dimension;
			EXPECT_EQ(desc.m_SampleSectionSize, k.m_Block) << k.m_Quality << " d" << k.m_Dimension;
			EXPECT_EQ(desc.m_SampleContent, k.m_N != 0 ? 7u : 0u);
			EXPECT_EQ(desc.m_DistributionSampleCount, k.m_Table) << k.m_Quality << " d" << k.m_Dimension;
			if (k.m_N != 0)
			{
				EXPECT_EQ(desc.m_SampleCount, k.m_N);
				// The first sample is the first key's value, the last the last's.
				EXPECT_EQ(desc.ValueBlock()[0], 0.0f);
				// From two dimensions on, a sample occupies four floats, so the last of 8 samples
				// starts at float 28; in one dimension it is simply float 7.
				const u32	lastEntry = k.m_Dimension == 1 ? k.m_N - 1 : (k.m_N - 1) * 4;
				EXPECT_EQ(desc.ValueBlock()[lastEntry], 1.0f);
			}
		}
	}

	TEST(CurveDescriptorBake, BakedLookupsAndTheExactFallback)
	{
		SCurveDesc	d(1, { { 0.0f, 0.0f }, { 1.0f, 2.0f } }, CResourceDescriptor_Curve::Quality_Low);
		const CParticleSamplerDescriptor_Curve_Default	&desc = *d.m_Desc;
		const float	half = 0.5f;
		float		r = -1.0f;
		// The eight samples rise from 0 to 2 in steps of 2/7. Cursor 0.5 is position 3.5, halfway
		// between 6/7 and 8/7, which gives 1.
		ASSERT_TRUE(SBakedArraySampler::SampleLinear(desc.ValueBlock(), 8, 1, SParticleEvaluationBuffer(&r, 1, 4, BaseType_Float), CIn(&half, 1), d.m_Curve.m_TimeRange));
		EXPECT_FLOAT_EQ(r, 1.0f);
		// The point lookup takes a whole entry: position 3.5 goes up to entry 4, which is 8/7.
		ASSERT_TRUE(SBakedArraySampler::SamplePoint(desc.ValueBlock(), 8, 1, SParticleEvaluationBuffer(&r, 1, 4, BaseType_Float), CIn(&half, 1), d.m_Curve.m_TimeRange));
		EXPECT_EQ(r, desc.ValueBlock()[4]);
		EXPECT_FLOAT_EQ(r, 2.0f * 4.0f / 7.0f);

		// Cursors past either end give the end samples exactly.
		const float	ends[4] = { -3.0f, 0.0f, 1.0f, 9.0f };
		std::vector<float>	out(4);
		ASSERT_TRUE(desc.Sample(Floats(out), CIn(ends, 4)));
		EXPECT_EQ(out, (std::vector<float>{ 0.0f, 0.0f, 2.0f, 2.0f }));

		// A constant cursor over 100 particles, at a result stride of 8.
		std::vector<float>	wide(200, -1.0f);
		// The cursor has stride 0 and the result stride 8, so one value is repeated in the even
		// floats and the odd ones keep their -1.
		ASSERT_TRUE(desc.Sample(SParticleEvaluationBuffer(wide.data(), 100, 8, BaseType_Float), CIn(&half, 100, 0)));
		for (u32 i = 0; i < 100; ++i)
		{
			EXPECT_FLOAT_EQ(wide[2 * i], 1.0f) << i;
			EXPECT_EQ(wide[2 * i + 1], -1.0f) << i;
		}

		// A cursor stride of 8: the lookup refuses (counted once), the exact
		// path fails and the entry zero-fills.
		PParticleSamplerCPU_Curve	sampler = Mem::New<CParticleSamplerCPU_Curve>(nullptr, nullptr, kInvalidIndex, 1u);
		sampler->m_SamplerDescriptor = d.m_Desc;
		// The 9.0 values fill the gaps between the real cursors.
		const float	spaced[8] = { 0.5f, 9.0f, 0.5f, 9.0f, 0.5f, 9.0f, 0.5f, 9.0f };
		std::vector<float>	z(4, -1.0f);
		const u32	before = FallbackCount();
		sampler->SampleRange(nullptr, Floats(z), CIn(spaced, 4, 8));
		EXPECT_EQ(FallbackCount() - before, 1u);
		EXPECT_EQ(z, std::vector<float>(4, 0.0f));

		// A step curve's bake holds the exact kernel's values at the sample times.
		SCurveDesc	step(1, { { 0.0f, 1.0f }, { 0.5f, 3.0f }, { 1.0f, 4.0f } }, CResourceDescriptor_Curve::Quality_Low, u32(CurveInterpolator_Step));
		SCurveDesc	stepExact(1, { { 0.0f, 1.0f }, { 0.5f, 3.0f }, { 1.0f, 4.0f } }, CResourceDescriptor_Curve::Quality_Exact, u32(CurveInterpolator_Step));
		// The times i / 7 fall on the eight baked samples, so no lookup blends the two sides of a
		// step and the results can be compared exactly.
		float	times[8];
		for (u32 i = 0; i < 8; ++i)
			times[i] = float(i) / 7.0f;
		std::vector<float>	baked(8), exact(8);
		ASSERT_TRUE(step.m_Desc->Sample(Floats(baked), CIn(times, 8)));
		ASSERT_TRUE(stepExact.m_Desc->Sample(Floats(exact), CIn(times, 8)));
		EXPECT_EQ(baked, exact);

		// Two dimensions: the pair layout interpolates both components.
		SCurveDesc	d2(2, { { 0.0f, 0.0f, 4.0f }, { 1.0f, 2.0f, 0.0f } }, CResourceDescriptor_Curve::Quality_Low);
		std::vector<float>	v2(2);
		// Halfway between the keys the components are (0 + 2) / 2 = 1 and (4 + 0) / 2 = 2;
		// different values show that they are not mixed up.
		ASSERT_TRUE(d2.m_Desc->Sample(SParticleEvaluationBuffer(v2.data(), 1, 8, BaseType_Float2), CIn(&half, 1)));
		EXPECT_FLOAT_EQ(v2[0], 1.0f);
		EXPECT_FLOAT_EQ(v2[1], 2.0f);
		// A float result from a two-dimensional curve is refused.
		EXPECT_FALSE(d2.m_Desc->Sample(Floats(v2), CIn(&half, 1)));
	}

	// Four packed cursors go through vector lookups, the others one by one:
	// every cursor, edge values included, reads the same bits either way.
	TEST(CurveDescriptorBake, VectorAndElementLookupsAgree)
	{
		const float	nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
		// Covers both sides of the curve's ends, both zeros, a tiny value, one sample time, a
		// value just below 1, and the non-finite ones.
		const float	values[] = { -1.0f, -0.0f, 0.0f, 1e-30f, 1.0f / 7.0f, 0.5f, 0.9999999f, 1.0f, 1.5f, nan, inf, -inf };
		// The first value is -0 on purpose: a path that turned it into 0 would pass a float
		// comparison but fail the bit comparison below.
		SCurveDesc	linear(1, { { 0.0f, -0.0f }, { 0.3f, 5.0f }, { 1.0f, 2.0f } }, CResourceDescriptor_Curve::Quality_Low);
		SCurveDesc	step(1, { { 0.0f, 1.0f }, { 0.5f, 3.0f }, { 1.0f, 4.0f } }, CResourceDescriptor_Curve::Quality_Medium, u32(CurveInterpolator_Step));
		SCurveDesc	linear4(4, { { 0.0f, 0.0f, 1.0f, -2.0f, 8.0f }, { 1.0f, 2.0f, -1.0f, 6.0f, 0.0f } }, CResourceDescriptor_Curve::Quality_High);
		for (const SCurveDesc *d : { &linear, &step, &linear4 })
		{
			const u32	dim = d->m_Curve.m_Dimension;
			for (const float v : values)
			{
				// Five equal cursors: four in a vector step and one alone, at a
				// packed result and at a padded one.
				const float	cursors[5] = { v, v, v, v, v };
				std::vector<float>	packed(5 * dim, -7.0f), padded(5 * (dim + 1), -7.0f);
				// Adding dim - 1 to BaseType_Float relies on the float types following each other,
				// so 4 dimensions give BaseType_Float4.
				ASSERT_TRUE(d->m_Desc->Sample(SParticleEvaluationBuffer(packed.data(), 5, 4 * dim, BaseType_Float + dim - 1), CIn(cursors, 5)));
				// One extra float per element makes the stride differ from the element's size, and
				// the values must not change.
				ASSERT_TRUE(d->m_Desc->Sample(SParticleEvaluationBuffer(padded.data(), 5, 4 * (dim + 1), BaseType_Float + dim - 1), CIn(cursors, 5)));
				for (u32 i = 0; i < 5; ++i)
					for (u32 j = 0; j < dim; ++j)
					{
						u32	a, b, first;
						// The bits are compared because NaN never equals itself and -0 equals 0 as
						// floats.
						memcpy(&a, &packed[i * dim + j], 4);
						memcpy(&b, &padded[i * (dim + 1) + j], 4);
						memcpy(&first, &packed[j], 4);
						EXPECT_EQ(a, b) << v << " " << i << " " << j;
						// All five cursors are equal, so the fifth, which has no group of four,
						// must match the first.
						EXPECT_EQ(a, first) << v << " " << i << " " << j;
					}
			}
		}
	}

	// Every result stride the baked lookups accept works on the exact path too,
	// bit for bit the packed results: values and derivatives of each dimension,
	// at a padded stride of 64 bytes, over more elements than one scratch chunk,
	// and no assertion raised.
	TEST(CurveDescriptorBake, ExactPathTakesPaddedResults)
	{
		// Has to exist before the first sampling call, as the check at the end covers assertions
		// raised during the catcher's lifetime.
		const CAssertCatcher	asserts;
		const u32	n = 300, stride = 64;
		std::vector<float>	cursors(n);
		// Runs from -0.1 to 1.1, so cursors before the first key and after the last are included.
		for (u32 i = 0; i < n; ++i)
			cursors[i] = -0.1f + 1.2f * float(i) / float(n - 1);
		for (u32 dim = 1; dim <= 4; ++dim)
		{
			std::vector<float>	k0 = { 0.0f }, k1 = { 0.4f }, k2 = { 1.0f };
			for (u32 j = 0; j < dim; ++j)
			{
				// Gives each component its own slope, so a swapped or repeated component changes
				// the result.
				k0.push_back(float(j));
				k1.push_back(3.0f - float(j));
				k2.push_back(2.0f * float(j) + 1.0f);
			}
			SCurveDesc	d(dim, { k0, k1, k2 }, CResourceDescriptor_Curve::Quality_Exact);
			const u32	type = BaseType_Float + dim - 1;
			for (bool derive : { false, true })
			{
				// Each padded element takes 16 floats, of which the first dim are written.
				std::vector<float>	packed(n * dim, -7.0f), padded(n * stride / 4, -7.0f);
				// One call for both passes: values first, then derivatives, with the same cursors
				// and result layouts.
				const auto	run = [&](const SParticleEvaluationBuffer &r) { return derive ? d.m_Desc->Derive(r, CIn(cursors.data(), n)) : d.m_Desc->Sample(r, CIn(cursors.data(), n)); };
				ASSERT_TRUE(run(SParticleEvaluationBuffer(packed.data(), n, 4 * dim, type))) << dim;
				ASSERT_TRUE(run(SParticleEvaluationBuffer(padded.data(), n, stride, type))) << dim;
				for (u32 i = 0; i < n; ++i)
				{
					ASSERT_EQ(memcmp(&packed[i * dim], &padded[i * stride / 4], 4 * dim), 0) << dim << " " << derive << " " << i;
					// Looks at the float right after the value, the first one that a too wide
					// write would hit.
					EXPECT_EQ(padded[i * stride / 4 + dim], -7.0f) << "the padding is kept";
				}
			}
		}
		EXPECT_TRUE(asserts.Caught().empty());
	}

	TEST(CurveDescriptorBake, DerivativesAndIntegrals)
	{
		// The same expectations hold for the baked and the unbaked curve, so both integration
		// paths run here.
		for (u32 quality : { u32(CResourceDescriptor_Curve::Quality_Low), u32(CResourceDescriptor_Curve::Quality_Exact) })
		{
			SCurveDesc	two(1, { { 0.0f, 2.0f }, { 1.0f, 2.0f } }, quality);
			struct SCase { float m_From; float m_To; float m_Expected; };
			// The curve is a constant 2, so the integral is twice the distance: 0.5 * 2 = 1 from
			// 0.25 to 0.75. With the ends swapped the result is negated.
			const SCase	cases[] = { { 0.25f, 0.75f, 1.0f }, { 0.0f, 1.0f, 2.0f } };
			for (const SCase &k : cases)
			{
				float	r = 0.0f;
				ASSERT_TRUE(two.m_Desc->Integrate(SParticleEvaluationBuffer(&r, 1, 4, BaseType_Float), CIn(&k.m_From, 1), CIn(&k.m_To, 1)));
				EXPECT_FLOAT_EQ(r, k.m_Expected) << quality << " " << k.m_From;
				ASSERT_TRUE(two.m_Desc->Integrate(SParticleEvaluationBuffer(&r, 1, 4, BaseType_Float), CIn(&k.m_To, 1), CIn(&k.m_From, 1)));
				EXPECT_FLOAT_EQ(r, -k.m_Expected) << quality << " swapped " << k.m_From;
			}
		}
		// Baked: the first and last values extend the curve outside its keys;
		// swapping negates also with a constant side.
		SCurveDesc	two(1, { { 0.0f, 2.0f }, { 1.0f, 2.0f } }, CResourceDescriptor_Curve::Quality_Low);
		// The first two ranges lie wholly outside the keys, and each is 1 long; with the end
		// values extended they integrate to 2 like any range of that length inside.
		const float	from[3] = { -1.0f, 2.0f, 0.25f };
		const float	to[3] = { 0.0f, 3.0f, 0.75f };
		std::vector<float>	r(3);
		ASSERT_TRUE(two.m_Desc->Integrate(Floats(r), CIn(from, 3), CIn(to, 3)));
		EXPECT_EQ(r, (std::vector<float>{ 2.0f, 2.0f, 1.0f }));
		const float	zero = 0.0f;
		// A stride of 0 holds "from" at 0 against three ends: 2 * 0, 2 * 3 and 2 * 0.75 give 0, 6
		// and 1.5.
		ASSERT_TRUE(two.m_Desc->Integrate(Floats(r), CIn(&zero, 3, 0), CIn(to, 3)));
		EXPECT_EQ(r, (std::vector<float>{ 0.0f, 6.0f, 1.5f }));
		ASSERT_TRUE(two.m_Desc->Integrate(Floats(r), CIn(to, 3), CIn(&zero, 3, 0)));
		// -0 and 0 compare equal here, so the sign of the first result is not part of the check.
		EXPECT_EQ(r, (std::vector<float>{ -0.0f, -6.0f, -1.5f }));
		// Different counts refuse.
		EXPECT_FALSE(two.m_Desc->Integrate(Floats(r), CIn(from, 3), CIn(to, 2)));

		// Unbaked, a constant "from" against 1000 "to" values, in chunks.
		SCurveDesc	exact(1, { { 0.0f, 2.0f }, { 1.0f, 2.0f } }, CResourceDescriptor_Curve::Quality_Exact);
		// From 0 to t the integral of the constant 2 is 2t, so a wrong offset at a chunk's start
		// would show as a jump away from that line.
		std::vector<float>	many(1000), out(1000, -1.0f);
		for (u32 i = 0; i < 1000; ++i)
			many[i] = float(i) / 999.0f;
		ASSERT_TRUE(exact.m_Desc->Integrate(Floats(out), CIn(&zero, 1000, 0), CIn(many.data(), 1000)));
		for (u32 i = 0; i < 1000; i += 111)
			EXPECT_NEAR(out[i], 2.0f * many[i], 1e-5f) << i;
		EXPECT_NEAR(out[999], 2.0f, 1e-5f);

		// Baked derivatives are zero just outside the keys, kept at them.
		SCurveDesc	ramp(1, { { 0.0f, 0.0f }, { 1.0f, 2.0f } }, CResourceDescriptor_Curve::Quality_Low);
		// The ramp's slope is 2, kept at both keys themselves and dropped to 0 a thousandth
		// outside them.
		const float	at[4] = { -0.001f, 0.0f, 1.0f, 1.001f };
		std::vector<float>	dv(4);
		ASSERT_TRUE(ramp.m_Desc->Derive(Floats(dv), CIn(at, 4)));
		EXPECT_EQ(dv, (std::vector<float>{ 0.0f, 2.0f, 2.0f, 0.0f }));
	}

	TEST(CurveSamplerInline, PlaceholderCurvesByUsage)
	{
		QwParticlesTest::CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		const float	cursor[3] = { -0.5f, 0.25f, 1.5f };
		struct SCase { u32 m_Usage; std::vector<float> m_Sample; std::vector<float> m_CDF; };
		// Usage 0 leaves the sampler without a curve: samples are 0 and the CDF hands the cursor
		// back as it is. With usage 7 there are placeholders, and the CDF cursor is held to [0,
		// 1], so -0.5 becomes 0 and 1.5 becomes 1.
		const SCase	cases[] =
		{
			{ 0, { 0, 0, 0 }, { -0.5f, 0.25f, 1.5f } },
			{ 7, { 0, 0, 0 }, { 0.0f, 0.25f, 1.0f } },
		};
		for (const SCase &k : cases)
		{
			SParticleDeclaration::SSampler	entry(CStringId("c"), nullptr);
			// The flags must be set before Create, which decides from them whether to make
			// placeholder curves.
			entry.m_UsageFlags = k.m_Usage;
			PParticleSamplerCPU	made;
			CParticleSamplerCPU_Curve::Create(made, nullptr, kInvalidIndex, entry, nullptr);
			ASSERT_NE(made, nullptr);
			const CParticleSamplerCPU_Curve	*s = static_cast<const CParticleSamplerCPU_Curve*>(made.Get());
			EXPECT_EQ(s->ResourceDescriptor(), nullptr);
			std::vector<float>	out(3, -1.0f);
			s->SampleRange(nullptr, Floats(out), CIn(cursor, 3));
			EXPECT_EQ(out, k.m_Sample) << k.m_Usage;
			s->Derive(nullptr, Floats(out), CIn(cursor, 3));
			EXPECT_EQ(out, k.m_Sample) << k.m_Usage;
			// Both bounds are the same cursors, so the integral is 0 with or without a curve.
			s->Integrate(nullptr, Floats(out), CIn(cursor, 3), CIn(cursor, 3));
			EXPECT_EQ(out, k.m_Sample) << k.m_Usage;
			s->SampleCDF(static_cast<const CParticleContext*>(nullptr), Floats(out), CIn(cursor, 3));
			EXPECT_EQ(out, k.m_CDF) << k.m_Usage;
			// Without a real curve the geodesic cursor follows the same rule as the CDF, so it
			// shares the expected values.
			s->GeodesicCursor(nullptr, Floats(out), CIn(cursor, 3));
			EXPECT_EQ(out, k.m_CDF) << k.m_Usage;
			s->GeodesicLength(nullptr, Floats(out));
			EXPECT_EQ(out, std::vector<float>(3, 0.0f)) << k.m_Usage;
			// Range records come from the placeholder curve when there is one.
			SCurveRange	record;
			EXPECT_EQ(s->GetOptimizedCurve(record, false), k.m_Usage != 0) << k.m_Usage;
			EXPECT_EQ(s->GetOptimizedCurveInRange(record, false, 0.25f, 0.5f), k.m_Usage != 0) << k.m_Usage;
			// As a two-dimensional sampler the one-dimensional placeholder does not match.
			std::vector<float>	two(6, -1.0f);
			// The dimensions do not match, so the failure path must clear six floats, two for each
			// of the three results.
			s->SampleRange(nullptr, SParticleEvaluationBuffer(two.data(), 3, 8, BaseType_Float2), CIn(cursor, 3));
			EXPECT_EQ(two, std::vector<float>(6, 0.0f));
		}
	}
}

namespace
{
	class DoubleCurveSamplerCPU : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Ctx.Setup(2));
			// a = 1 + t, b = 3 + t.
			FillCurve(m_A, 1, { { 0.0f, 1.0f }, { 1.0f, 2.0f } });
			// The second curve lies 2 above the first at any t, so blending by a ratio r gives a +
			// 2r. At cursor 0.5 the curves are 1.5 and 3.5.
			FillCurve(m_B, 1, { { 0.0f, 3.0f }, { 1.0f, 4.0f } });
			m_Desc = Mem::New<CParticleSamplerDescriptor_DoubleCurve_Default>(&m_A, &m_B);
			m_Sampler = Mem::New<CParticleSamplerCPU_DoubleCurve>(nullptr, nullptr, 0u, 1u);
			m_Sampler->m_SamplerDescriptor = m_Desc;
		}

		CSamplerTestContext	m_Ctx;
		CBindingTableScope	m_Bindings{ &ParticleScript::CPU::RegisterCurveSamplerFunctions };
		// The curves come before m_Desc, which is built from their addresses, so they are
		// destroyed after it.
		CCurveDescriptor	m_A, m_B;
		PParticleSamplerDescriptor_DoubleCurve_Default	m_Desc;
		PParticleSamplerCPU_DoubleCurve	m_Sampler;
	};

	TEST_F(DoubleCurveSamplerCPU, BindingsAndRatios)
	{
		const TMemoryView<const ParticleScript::CPU::SFunctionEntry>	entries = ParticleScript::CPU::DoubleCurveFunctionEntries();
		ASSERT_EQ(entries.Count(), 16u);
		const char	*names[4] = { "sample_float", "sample_float_float", "sample_float_pCtxI", "sample_float_float_pCtxI" };
		// The entries come in four groups of four: i / 4 + 1 is the dimension in the prefix, and i
		// % 4 picks the name within the group.
		for (u32 i = 0; i < 16; ++i)
		{
			EXPECT_EQ(std::string(entries[i].m_Prefix), "samplerDoubleCurve" + std::to_string(i / 4 + 1)) << i;
			EXPECT_STREQ(entries[i].m_Name, names[i % 4]) << i;
		}
		EXPECT_FALSE(ParticleScript::CPU::RegisterCurveSamplerFunctions());

		// Ratios 0, 1, 0.5 and 2 (2b - a), with array and constant cursors.
		const float	cursor[4] = { 0.5f, 0.5f, 0.5f, 0.5f };
		const float	ratios[4] = { 0.0f, 1.0f, 0.5f, 2.0f };
		// 1.5 + 2r for the four ratios. The ratio is not clamped: 2 goes past the second curve to
		// 5.5.
		const std::vector<float>	expected = { 1.5f, 3.5f, 2.5f, 5.5f };
		// Stride 4 reads the cursor array and stride 0 repeats its first element; the cursors are
		// equal, so both give the same results.
		for (u32 stride : { 4u, 0u })
		{
			std::vector<float>	out(4, -1.0f);
			TStridedMemoryView<float>	rv(out.data(), 4);
			CIn	c(cursor, 4, stride), w(ratios, 4);
			ASSERT_TRUE(CallBinding("samplerDoubleCurve1:sample_float_float", { &rv, m_Sampler.Get(), &c, &w }));
			EXPECT_EQ(out, expected) << stride;
			// "sample" is the first curve.
			ASSERT_TRUE(CallBinding("samplerDoubleCurve1:sample_float", { &rv, m_Sampler.Get(), &c }));
			EXPECT_EQ(out, std::vector<float>(4, 1.5f)) << stride;
		}
		// A single-curve override is ignored; a double-curve one is taken.
		CCurveDescriptor	c0, c1;
		FillCurve(c0, 1, { { 0.0f, 10.0f }, { 1.0f, 10.0f } });
		FillCurve(c1, 1, { { 0.0f, 20.0f }, { 1.0f, 20.0f } });
		PParticleSamplerDescriptor_DoubleCurve_Default	other = Mem::New<CParticleSamplerDescriptor_DoubleCurve_Default>(&c0, &c1);
		// Built over the constant 10, so a result other than 2.5 would show that the wrong kind
		// had been used.
		PParticleSamplerDescriptor_Curve_Default	single = Mem::New<CParticleSamplerDescriptor_Curve_Default>(&c0, nullptr);
		m_Ctx.SetParticles({ 0, 1 });
		const float	half[2] = { 0.5f, 0.5f };
		for (const PParticleSamplerDescriptor &o : { PParticleSamplerDescriptor(single), PParticleSamplerDescriptor(other) })
		{
			ASSERT_TRUE(m_Ctx.Override(1, o));
			std::vector<float>	out(2, -1.0f);
			TStridedMemoryView<float>	rv(out.data(), 2);
			CIn	c(cursor, 2), w(half, 2);
			ASSERT_TRUE(CallBinding("samplerDoubleCurve1:sample_float_float_pCtxI", { &rv, m_Sampler.Get(), &c, &w, m_Ctx.Context() }));
			// Particle 0 keeps the sampler's own curves and stays at 2.5. Particle 1 gets halfway
			// between 10 and 20, which is 15, when the override is a double curve.
			EXPECT_EQ(out, (std::vector<float>{ 2.5f, o == other ? 15.0f : 2.5f }));
		}
		// A padded result gets the packed one's values, without an assertion.
		{
			const CAssertCatcher	asserts;
			// Four results 64 bytes apart take 16 floats each, so result i is read back at float
			// 16 * i.
			std::vector<float>	padded(4 * 16, -1.0f);
			CIn	c4(cursor, 4), w4(ratios, 4);
			ASSERT_TRUE(m_Desc->Sample(nullptr, SParticleEvaluationBuffer(padded.data(), 4, 64, BaseType_Float), c4, w4));
			for (u32 i = 0; i < 4; ++i)
				EXPECT_EQ(padded[i * 16], expected[i]) << i;
			EXPECT_TRUE(asserts.Caught().empty());
		}
		// A cursor stride of 8 zero-fills; so does a missing second curve.
		std::vector<float>	out(2, -1.0f);
		// Two cursors 8 bytes apart still lie within the four-element array; the call clears the
		// result because of the stride, not the length.
		m_Sampler->SampleWithRatios(nullptr, Floats(out), CIn(cursor, 2, 8), CIn(half, 2));
		EXPECT_EQ(out, std::vector<float>(2, 0.0f));
		EXPECT_STREQ(m_Sampler->KindName(), "DoubleCurve");
		// The descriptor's counter covers the object and both of its curves.
		EXPECT_EQ(m_Sampler->MemoryFootprint().m_Counters[6], sizeof(CParticleSamplerDescriptor_DoubleCurve_Default) + m_A.MemoryFootprint() + m_B.MemoryFootprint());
	}
}
