// The spatial-layer kernel queries and the curve's batch sampling they use:
// weights from the curve at distance / radius, weighted sums and averages
// for float and int payloads, empty and zero-weight results, batches of 64
// curve samples, failures, agreement with a brute-force reference, and the
// curves of instances that override the curve sampler.
#include "spatial_aggregate_fixture.h"
#include "../samplers/ps_sampler_test_context.h"

#include "ps_samplers_curve.h"
#include "ps_test_scope.h"
#include "ps_test_support.h"

#include <gtest/gtest.h>

#include <random>

using namespace SpatialAggregateTest;

namespace
{
	template<bool IsInt>
	using FKernel = void (*)(const TStridedMemoryView<TScalar<IsInt>> &, const SParticleImplementationSpatial *, const TStridedMemoryView<const float> &,
							 const TStridedMemoryView<const float> &, const CParticleSamplerCPU_Curve *, u32, CParticleContextScene *, CParticleContext *);

	// A scene and particle context as the evaluator binds them, with one
	// effect ID for every lane.
	struct SContexts
	{
		u32						m_EffectID = 0;
		CParticleContextScene	m_Scene;
		CParticleContext		m_Particle;

		SContexts()
		{
			m_Scene.m_EffectIDs = TStridedMemoryView<const u32>(&m_EffectID, 1, 0);
			m_Particle.m_SceneContext = &m_Scene;
		}
	};

	// `given`: the contexts of the lanes' instances; else one effect ID for
	// all (or none at all without `withContexts`).
	template<u32 N, bool IsInt>
	std::vector<TScalar<IsInt>>	RunKernel(FKernel<IsInt> fn, const SParticleImplementationSpatial *layer, const CParticleSamplerCPU_Curve *curve,
										  const std::vector<float> &positions, const std::vector<float> &radii, u32 lanes,
										  u32 payloadIndex = PayloadIndex<N, IsInt>(), bool withContexts = true, QwSamplersTest::CSamplerTestContext *given = nullptr)
	{
		std::vector<TScalar<IsInt>>	out(lanes * N, TScalar<IsInt>(0x55));
		SContexts	contexts;
		CParticleContextScene	*scene = given != nullptr ? &given->m_Scene : &contexts.m_Scene;
		CParticleContext		*particle = given != nullptr ? given->Context() : &contexts.m_Particle;
		fn(TStridedMemoryView<TScalar<IsInt>>(out.data(), lanes, 4 * N), layer,
		   TStridedMemoryView<const float>(positions.data(), lanes, positions.size() == 3 ? 0u : 12u),
		   TStridedMemoryView<const float>(radii.data(), lanes, radii.size() == 1 ? 0u : 4u), curve, payloadIndex,
		   withContexts ? scene : nullptr, withContexts ? particle : nullptr);
		return out;
	}

	const FKernel<false>	kSumF1 = &CPUFn::_FnSpatialLayer_SumKernel<1, false>, kAvgF1 = &CPUFn::_FnSpatialLayer_AverageKernel<1, false>;
	const FKernel<true>		kSumI1 = &CPUFn::_FnSpatialLayer_SumKernel<1, true>, kAvgI1 = &CPUFn::_FnSpatialLayer_AverageKernel<1, true>;

	// A one-component curve through the keys (t, value), linear; the sampler
	// of attribute sampler `samplerIndex` (instances may override it).
	PParticleSamplerCPU_Curve	MakeCurve(QwParticlesTest::CScratchFile &file, std::initializer_list<std::pair<float, float>> keys, u32 samplerIndex = kInvalidIndex)
	{
		const PResourceDescriptor_Curve	desc = file.New<CResourceDescriptor_Curve>();
		if (desc == nullptr)
			return nullptr;
		if (keys.size() != 0)
		{
			desc->m_Curve.m_Dimension = 1;
			if (!desc->m_Curve.m_Times.Resize(u32(keys.size())) || !desc->m_Curve.m_FloatValues.Resize(u32(keys.size())))
				return nullptr;
			u32	k = 0;
			for (const auto &key : keys)
			{
				desc->m_Curve.m_Times[k] = key.first;
				desc->m_Curve.m_FloatValues[k++] = key.second;
			}
		}
		// The build makes the runtime descriptor the sampler reads.
		if (!desc->Build())
			return nullptr;
		return CParticleSamplerCPU_Curve::CreateFromResource(nullptr, desc.Get(), samplerIndex, 0);
	}

	struct SCurves
	{
		QwParticlesTest::CParticlesScope	m_Scope;
		QwParticlesTest::CScratchFile		m_File{ "tests/cpu_spatial_kernel.qwfx" };
		PParticleSamplerCPU_Curve			m_Falloff = MakeCurve(m_File, { { 0.0f, 1.0f }, { 1.0f, 0.0f } });		// 1 - t
		PParticleSamplerCPU_Curve			m_Bump = MakeCurve(m_File, { { 0.0f, 0.3f }, { 0.4f, 1.7f }, { 1.0f, 0.1f } });
		PParticleSamplerCPU_Curve			m_One = MakeCurve(m_File, { { 0.0f, 1.0f }, { 1.0f, 1.0f } });
		PParticleSamplerCPU_Curve			m_NoData = MakeCurve(m_File, {});

		bool	Ok() const { return m_Scope.m_Ok && m_Falloff != nullptr && m_Bump != nullptr && m_One != nullptr && m_NoData != nullptr; }
	};
}

// The batch sampling: the curve's value at each input in order (a stride-0
// input serves every output), zeros without curve data.
TEST(SpatialLayerKernel, CurveSample)
{
	SCurves	curves;
	ASSERT_TRUE(curves.Ok());
	const u32	n = 70;
	std::vector<float>	t(n), w(n, 9.0f);
	for (u32 k = 0; k < n; ++k)
		t[k] = float(k) / 64.0f - 0.05f;
	curves.m_Falloff->Sample(nullptr, 0, SParticleEvaluationBuffer(TStridedMemoryView<float>(w.data(), n), BaseType_Float), TStridedMemoryView<const float>(t.data(), n));
	for (u32 k = 0; k < n; ++k)
	{
		const float	clamped = t[k] < 0.0f ? 0.0f : (t[k] > 1.0f ? 1.0f : t[k]);
		EXPECT_NEAR(w[k], 1.0f - clamped, 1e-6f) << k;
	}
	EXPECT_FLOAT_EQ(w[32 + 3], 1.0f - t[35]);
	const float	half = 0.5f;
	curves.m_Falloff->Sample(nullptr, 0, SParticleEvaluationBuffer(TStridedMemoryView<float>(w.data(), 3), BaseType_Float), TStridedMemoryView<const float>(&half, 3, 0));
	EXPECT_EQ(w[0], 0.5f);
	EXPECT_EQ(w[2], 0.5f);
	curves.m_NoData->Sample(nullptr, 0, SParticleEvaluationBuffer(TStridedMemoryView<float>(w.data(), n), BaseType_Float), TStridedMemoryView<const float>(t.data(), n));
	for (float v : w)
		EXPECT_EQ(v, 0.0f);
}

// Weights, sums and averages, float and int, with the empty and zero-weight
// results and the queries that find nothing.
TEST(SpatialLayerKernel, WeightsAndResults)
{
	SCurves	curves;
	ASSERT_TRUE(curves.Ok());
	// Payload 10 at the query, 20 at half the radius 2: weights 1 and 0.5.
	const SAggLayer	layer({ { 0, 0, 0, 10.0f, 3 }, { 1, 0, 0, 20.0f, 3 } });
	const CParticleSamplerCPU_Curve	*w = curves.m_Falloff.Get();
	EXPECT_EQ((RunKernel<1, false>(kSumF1, &layer.m_Record, w, { 0, 0, 0 }, { 2.0f }, 1)[0]), 20.0f);
	EXPECT_EQ((RunKernel<1, false>(kAvgF1, &layer.m_Record, w, { 0, 0, 0 }, { 2.0f }, 1)[0]), 20.0f * (1.0f / 1.5f));
	// Int 3 at weights 1 and 0.5: 3 + 1 (1.5 truncated); the average 4 * (1 / 1.5) truncated.
	EXPECT_EQ((RunKernel<1, true>(kSumI1, &layer.m_Record, w, { 0, 0, 0 }, { 2.0f }, 1)[0]), 4);
	EXPECT_EQ((RunKernel<1, true>(kAvgI1, &layer.m_Record, w, { 0, 0, 0 }, { 2.0f }, 1)[0]), 2);
	// Two 3s at weight 0.5 each (t = 0.5 exactly): 1 + 1, not 3.
	const SAggLayer	pair({ { 1, 0, 0, 0.0f, 3 }, { -1, 0, 0, 0.0f, 3 } });
	EXPECT_EQ((RunKernel<1, true>(kSumI1, &pair.m_Record, w, { 0, 0, 0 }, { 2.0f }, 1)[0]), 2);
	// Float3: every component weighted; the vector average.
	const std::vector<float>	f3 = RunKernel<3, false>(&CPUFn::_FnSpatialLayer_SumKernel<3, false>, &layer.m_Record, w, { 0, 0, 0 }, { 2.0f }, 1);
	EXPECT_EQ(f3, (std::vector<float>{ 20.0f, 21.5f, 23.0f }));

	const struct { const CParticleSamplerCPU_Curve *m_Curve; float m_Q[3]; float m_R; float m_Sum, m_Avg; s32 m_ISum, m_IAvg; const char *m_What; }	cases[] =
	{
		{ w, { 9, 9, 9 }, 2.0f, kInf, kInf, 0, 0, "no neighbour" },
		{ w, { 0, 0, 0 }, 0.0f, kInf, kInf, 0, 0, "radius 0" },
		{ w, { 0, 0, 0 }, -2.0f, kInf, kInf, 0, 0, "negative radius" },
		{ w, { 0, 0, 0 }, kInf, kInf, kInf, 0, 0, "infinite radius" },
		{ w, { 0, kNaN, 0 }, 2.0f, kInf, kInf, 0, 0, "NaN position" },
		{ curves.m_NoData.Get(), { 0, 0, 0 }, 2.0f, 0.0f, kInf, 0, 0, "a curve without data: zero weights" },
		{ nullptr, { 0, 0, 0 }, 2.0f, 0.0f, kInf, 0, 0, "no curve: zero weights" },
		{ curves.m_One.Get(), { 0, 0, 0 }, 2.0f, 30.0f, 15.0f, 6, 3, "weight 1: the plain sum and average" },
	};
	for (const auto &c : cases)
	{
		const std::vector<float>	q(c.m_Q, c.m_Q + 3), r(1, c.m_R);
		EXPECT_EQ((Bits(RunKernel<1, false>(kSumF1, &layer.m_Record, c.m_Curve, q, r, 1)[0])), Bits(c.m_Sum)) << c.m_What;
		EXPECT_EQ((Bits(RunKernel<1, false>(kAvgF1, &layer.m_Record, c.m_Curve, q, r, 1)[0])), Bits(c.m_Avg)) << c.m_What;
		EXPECT_EQ((RunKernel<1, true>(kSumI1, &layer.m_Record, c.m_Curve, q, r, 1)[0]), c.m_ISum) << c.m_What;
		EXPECT_EQ((RunKernel<1, true>(kAvgI1, &layer.m_Record, c.m_Curve, q, r, 1)[0]), c.m_IAvg) << c.m_What;
	}

	// Failures clear the whole result, without contexts included.
	const struct { const SParticleImplementationSpatial *m_Layer; u32 m_Payload; bool m_Contexts; const char *m_What; }	failures[] =
	{
		{ nullptr, 0, true, "no layer" },
		{ &layer.m_Record, 9, true, "payload index past the names" },
		{ &layer.m_Record, kAbsentPayload, true, "a payload without a stream" },
		{ &layer.m_Record, 0, false, "no contexts" },
	};
	for (const auto &c : failures)
	{
		for (float v : RunKernel<2, false>(&CPUFn::_FnSpatialLayer_AverageKernel<2, false>, c.m_Layer, w, { 0, 0, 0 }, { 2.0f }, 3, c.m_Payload == 0 ? 1u : c.m_Payload, c.m_Contexts))
			EXPECT_EQ(Bits(v), Bits(kInf)) << c.m_What;
		for (s32 v : RunKernel<4, true>(&CPUFn::_FnSpatialLayer_SumKernel<4, true>, c.m_Layer, w, { 0, 0, 0 }, { 2.0f }, 3, c.m_Payload == 0 ? 7u : c.m_Payload, c.m_Contexts))
			EXPECT_EQ(v, 0) << c.m_What;
	}
}

namespace
{
	// The reference kernel: every neighbour's weight from one sampling of the
	// curve over all of them, then the sums in walk order.
	template<u32 N, bool IsInt>
	void	ReferenceKernel(const SAggLayer &layer, float cellSize, const CParticleSamplerCPU_Curve *curve, const float q[3], float r,
							TScalar<IsInt> sum[N], TScalar<IsInt> avg[N])
	{
		const std::vector<u32>	found = BruteNeighbours(layer.m_Points, cellSize, q, r);
		std::vector<float>	t, w(found.size());
		for (u32 k : found)
			t.push_back(BruteDistance(layer.m_Points[k], q) * (1.0f / r));
		if (!found.empty())
			curve->Sample(nullptr, 0, SParticleEvaluationBuffer(TStridedMemoryView<float>(w.data(), u32(w.size())), BaseType_Float), TStridedMemoryView<const float>(t.data(), u32(t.size())));
		float	weights = 0.0f;
		for (u32 c = 0; c < N; ++c)
			sum[c] = 0;
		for (u32 i = 0; i < found.size(); ++i)
		{
			const SPoint	&p = layer.m_Points[found[i]];
			for (u32 c = 0; c < N; ++c)
			{
				if constexpr (IsInt)
					sum[c] = s32(u32(sum[c]) + u32(s32(float(p.i + s32(c)) * w[i])));
				else
					sum[c] = sum[c] + (p.f + float(c)) * w[i];
			}
			weights = weights + w[i];
		}
		for (u32 c = 0; c < N; ++c)
		{
			if (weights != 0.0f)
			{
				if constexpr (IsInt)
					avg[c] = s32(float(sum[c]) * (1.0f / weights));
				else
					avg[c] = sum[c] * (1.0f / weights);
			}
			else
			{
				avg[c] = IsInt ? TScalar<IsInt>(0) : TScalar<IsInt>(kInf);
				if (found.empty())
					sum[c] = avg[c];
			}
		}
	}

	template<u32 N, bool IsInt>
	void	ExpectKernelAgreement(const SAggLayer &layer, float cellSize, const CParticleSamplerCPU_Curve *curve, const std::vector<float> &queries,
								  const std::vector<float> &radii, const char *what)
	{
		const u32	lanes = u32(radii.size());
		const std::vector<TScalar<IsInt>>	sums = RunKernel<N, IsInt>(&CPUFn::_FnSpatialLayer_SumKernel<N, IsInt>, &layer.m_Record, curve, queries, radii, lanes);
		const std::vector<TScalar<IsInt>>	avgs = RunKernel<N, IsInt>(&CPUFn::_FnSpatialLayer_AverageKernel<N, IsInt>, &layer.m_Record, curve, queries, radii, lanes);
		for (u32 lane = 0; lane < lanes; ++lane)
		{
			TScalar<IsInt>	sum[N], avg[N];
			ReferenceKernel<N, IsInt>(layer, cellSize, curve, &queries[lane * 3], radii[lane], sum, avg);
			for (u32 c = 0; c < N; ++c)
			{
				if constexpr (IsInt)
				{
					ASSERT_EQ(sums[lane * N + c], sum[c]) << what << " lane " << lane;
					ASSERT_EQ(avgs[lane * N + c], avg[c]) << what << " lane " << lane;
				}
				else
				{
					ASSERT_EQ(Bits(sums[lane * N + c]), Bits(sum[c])) << what << " lane " << lane << ": " << sums[lane * N + c] << " vs " << sum[c];
					ASSERT_EQ(Bits(avgs[lane * N + c]), Bits(avg[c])) << what << " lane " << lane;
				}
			}
		}
	}
}

// 65 neighbours take two samplings (64 and 1) and give what one sampling of
// all 65 gives; random uniform and clustered sets agree with the reference.
TEST(SpatialLayerKernel, BatchesAndBruteForceAgreement)
{
	SCurves	curves;
	ASSERT_TRUE(curves.Ok());
	std::vector<SPoint>	crowd;
	for (u32 k = 0; k < 65; ++k)
		crowd.push_back({ 0.01f * float(k), 0.005f * float(k % 7), 0.0f, 0.37f * float(k) - 9.0f, s32(k) * 13 - 400 });
	const SAggLayer	one(crowd, 4.0f);
	const float	centre[3] = { 0.3f, 0.01f, 0.0f };
	ASSERT_EQ(BruteNeighbours(crowd, 4.0f, centre, 1.0f).size(), 65u);
	ExpectKernelAgreement<1, false>(one, 4.0f, curves.m_Bump.Get(), { 0.3f, 0.01f, 0.0f }, { 1.0f }, "65 in one cell");
	ExpectKernelAgreement<2, true>(one, 4.0f, curves.m_Bump.Get(), { 0.3f, 0.01f, 0.0f }, { 1.0f }, "65 in one cell");

	std::mt19937	rng(5);
	std::uniform_real_distribution<float>	u(-3.0f, 3.0f), near(-0.3f, 0.3f), value(-10.0f, 10.0f), radius(0.1f, 1.8f);
	std::uniform_int_distribution<s32>		iv(-500, 500);
	for (const bool clustered : { false, true })
	{
		std::vector<SPoint>	points;
		for (u32 k = 0; k < 500; ++k)
		{
			const float	cx = clustered ? float(k % 3) - 1.0f : 0.0f;
			points.push_back(clustered ? SPoint{ cx + near(rng), near(rng), cx + near(rng), value(rng), iv(rng) } : SPoint{ u(rng), u(rng), u(rng), value(rng), iv(rng) });
		}
		const SAggLayer	layer(points, 0.5f);
		std::vector<float>	queries, radii;
		for (u32 k = 0; k < 32; ++k)
		{
			const SPoint	&p = points[k * 11];
			if (k % 2 == 0)
				queries.insert(queries.end(), { p.x, p.y, p.z });
			else
				queries.insert(queries.end(), { u(rng) * 0.5f, u(rng) * 0.2f, u(rng) * 0.5f });
			radii.push_back(radius(rng));
		}
		const char	*what = clustered ? "clustered" : "uniform";
		ExpectKernelAgreement<1, false>(layer, 0.5f, curves.m_Bump.Get(), queries, radii, what);
		ExpectKernelAgreement<4, false>(layer, 0.5f, curves.m_Falloff.Get(), queries, radii, what);
		ExpectKernelAgreement<1, true>(layer, 0.5f, curves.m_Bump.Get(), queries, radii, what);
		ExpectKernelAgreement<3, true>(layer, 0.5f, curves.m_Falloff.Get(), queries, radii, what);
	}
}

// Each lane samples the curve of its own instance: its override of the curve
// sampler, else the sampler's curve.
TEST(SpatialLayerKernel, LanesOfInstancesThatOverrideTheCurveUseTheirOwn)
{
	QwSamplersTest::CSamplerTestContext	instances;
	ASSERT_TRUE(instances.Setup(2));
	QwParticlesTest::CScratchFile	file{ "tests/cpu_spatial_kernel_override.qwfx" };
	const PParticleSamplerCPU_Curve	falloff = MakeCurve(file, { { 0.0f, 1.0f }, { 1.0f, 0.0f } }, 0);	// 1 - t
	ASSERT_NE(falloff, nullptr);
	CCurveDescriptor	twos;
	QwSamplersTest::FillCurve(twos, 1, { { 0.0f, 2.0f }, { 1.0f, 2.0f } });
	const PParticleSamplerDescriptor_Curve_Default	override = Mem::New<CParticleSamplerDescriptor_Curve_Default>(&twos, nullptr);
	ASSERT_NE(override, nullptr);
	override->m_Quality = CResourceDescriptor_Curve::Quality_Exact;
	override->Rebuild();
	ASSERT_TRUE(instances.Override(1, override));
	instances.SetParticles({ 0, 1, 0 });

	// Payload 10 at the query, 20 at half the radius 2: weights 1 and 0.5 from
	// the sampler's curve, 2 and 2 from the override.
	const SAggLayer	layer({ { 0, 0, 0, 10.0f, 3 }, { 1, 0, 0, 20.0f, 3 } });
	const CParticleSamplerCPU_Curve	*w = falloff.Get();
	EXPECT_EQ((RunKernel<1, false>(kSumF1, &layer.m_Record, w, { 0, 0, 0 }, { 2.0f }, 3, PayloadIndex<1, false>(), true, &instances)),
			  (std::vector<float>{ 20.0f, 60.0f, 20.0f }));
	EXPECT_EQ((RunKernel<1, false>(kAvgF1, &layer.m_Record, w, { 0, 0, 0 }, { 2.0f }, 3, PayloadIndex<1, false>(), true, &instances)),
			  (std::vector<float>{ 20.0f * (1.0f / 1.5f), 15.0f, 20.0f * (1.0f / 1.5f) }));
	// Int 3s: 3 + 1 with the sampler's curve, 6 + 6 with the override.
	EXPECT_EQ((RunKernel<1, true>(kSumI1, &layer.m_Record, w, { 0, 0, 0 }, { 2.0f }, 3, PayloadIndex<1, true>(), true, &instances)), (std::vector<s32>{ 4, 12, 4 }));
	// Without a collection the lanes' instances are unknown: the sampler's curve.
	instances.m_Scene.m_MediumCollection = nullptr;
	EXPECT_EQ((RunKernel<1, false>(kSumF1, &layer.m_Record, w, { 0, 0, 0 }, { 2.0f }, 3, PayloadIndex<1, false>(), true, &instances)),
			  (std::vector<float>{ 20.0f, 20.0f, 20.0f }));
}
