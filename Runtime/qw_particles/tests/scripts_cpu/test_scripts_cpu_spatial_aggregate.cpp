// The spatial-layer aggregate queries (sum, average, minimum, maximum): the
// neighbourhood's edges, float and int arithmetic, the empty and failed
// results, the table's bindings through their call stubs, and agreement
// with a brute-force reference over random point sets.
#include "spatial_aggregate_fixture.h"

#include "ps_scripts_cpu.h"

#include "ps_test_spatial.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace SpatialAggregateTest;

namespace
{
	// The template arguments are the component count and whether the scalar is s32. Storing the
	// instances in typed pointers lets one helper or loop run any of the four reductions.
	const FAggregate<false>	kSumF1 = &CPUFn::_FnSpatialLayer_Sum_Impl<1, false>, kAvgF1 = &CPUFn::_FnSpatialLayer_Average_Impl<1, false>,
							kMinF1 = &CPUFn::_FnSpatialLayer_Min_Impl<1, false>, kMaxF1 = &CPUFn::_FnSpatialLayer_Max_Impl<1, false>;
	const FAggregate<true>	kSumI1 = &CPUFn::_FnSpatialLayer_Sum_Impl<1, true>, kAvgI1 = &CPUFn::_FnSpatialLayer_Average_Impl<1, true>,
							kMinI1 = &CPUFn::_FnSpatialLayer_Min_Impl<1, true>, kMaxI1 = &CPUFn::_FnSpatialLayer_Max_Impl<1, true>;

	// The four float results of one query over f1.
	struct SFloat4Results { float m_Sum, m_Avg, m_Min, m_Max; };

	// Makes four separate one-lane calls with the same position and radius. Element [0] is the
	// whole result, since one lane of one component is one float.
	SFloat4Results	QueryF1(const SAggLayer &layer, const float q[3], float r)
	{
		const std::vector<float>	p(q, q + 3), radius(1, r);
		return { RunAggregate<1, false>(kSumF1, &layer.m_Record, p, radius, 1)[0], RunAggregate<1, false>(kAvgF1, &layer.m_Record, p, radius, 1)[0],
				 RunAggregate<1, false>(kMinF1, &layer.m_Record, p, radius, 1)[0], RunAggregate<1, false>(kMaxF1, &layer.m_Record, p, radius, 1)[0] };
	}

	// Comparing bits tells -0 from +0 and lets no rounding difference through. NaN is tested by
	// class instead, because many bit patterns are NaN and a NaN never equals itself.
	void	ExpectSame(float got, float want, const char *what)
	{
		if (std::isnan(want))
			EXPECT_TRUE(std::isnan(got)) << what;
		else
			EXPECT_EQ(Bits(got), Bits(want)) << what << ": " << got << " vs " << want;
	}
}

// The neighbourhood: strict radius, the querying particle itself, radii and
// positions that select nothing (an infinite radius included), and the
// empty layer; every empty float result is +infinity, maxima included.
TEST(SpatialLayerAggregate, NeighbourhoodEdges)
{
	// Seen from the origin the points lie at distances 0, 1 and 0.999. Radius 1 therefore keeps
	// the values 5 and -2: sum 3, average 1.5, minimum -2, maximum 5.
	const SAggLayer	layer({ { 0, 0, 0, 5.0f }, { 1, 0, 0, 3.0f }, { 0, 0.999f, 0, -2.0f } });
	// The average of three is written as 6 * (1/3) because results are compared bit by bit, and
	// multiplying by a rounded reciprocal need not give the same bits as dividing.
	const struct { float m_Q[3]; float m_R; SFloat4Results m_Want; const char *m_What; }	cases[] =
	{
		{ { 0, 0, 0 }, 1.0f, { 3.0f, 1.5f, -2.0f, 5.0f }, "at distance r excluded, just below r included, itself counted" },
		{ { 0, 0, 0 }, 1.0001f, { 6.0f, 6.0f * (1.0f / 3.0f), -2.0f, 5.0f }, "all three" },
		{ { 1, 0, 0 }, 0.5f, { 3.0f, 3.0f, 3.0f, 3.0f }, "one neighbour: its value in every result" },
		{ { 0, 0, 0 }, 0.0f, { kInf, kInf, kInf, kInf }, "radius 0" },
		{ { 0, 0, 0 }, -1.0f, { kInf, kInf, kInf, kInf }, "negative radius" },
		{ { 0, 0, 0 }, kInf, { kInf, kInf, kInf, kInf }, "infinite radius selects nothing" },
		{ { 0, 0, 0 }, kNaN, { kInf, kInf, kInf, kInf }, "NaN radius" },
		{ { kNaN, 0, 0 }, 2.0f, { kInf, kInf, kInf, kInf }, "NaN position" },
		{ { 0, 0, -kInf }, 2.0f, { kInf, kInf, kInf, kInf }, "infinite position" },
		{ { 9, 9, 9 }, 1.0f, { kInf, kInf, kInf, kInf }, "nobody near" },
	};
	for (const auto &c : cases)
	{
		const SFloat4Results	got = QueryF1(layer, c.m_Q, c.m_R);
		ExpectSame(got.m_Sum, c.m_Want.m_Sum, c.m_What);
		ExpectSame(got.m_Avg, c.m_Want.m_Avg, c.m_What);
		ExpectSame(got.m_Min, c.m_Want.m_Min, c.m_What);
		ExpectSame(got.m_Max, c.m_Want.m_Max, c.m_What);
	}

	// A layer without points must give the same results as a query that finds nobody.
	const SAggLayer	empty({});
	const float	origin[3] = { 0, 0, 0 };
	const SFloat4Results	got = QueryF1(empty, origin, 5.0f);
	for (float v : { got.m_Sum, got.m_Avg, got.m_Min, got.m_Max })
		EXPECT_EQ(Bits(v), Bits(kInf));
	// Ints have no infinity, so an empty int result is 0 and cannot be told from neighbours whose
	// values really reduce to 0.
	for (FAggregate<true> fn : { kSumI1, kAvgI1, kMinI1, kMaxI1 })
		EXPECT_EQ((RunAggregate<1, true>(fn, &empty.m_Record, { 0, 0, 0 }, { 5.0f }, 1)[0]), 0);
}

// Int sums wrap, averages truncate toward zero, extrema compare as ints; a
// float NaN replaces the running extremum and the next value replaces it.
TEST(SpatialLayerAggregate, IntArithmeticAndNaNOrder)
{
	// In the third row 2147483647 + 1 wraps to -2147483648, and the average is taken from that
	// wrapped sum: half of it is -1073741824. In the second, -7 / 2 = -3.5 truncates to -3, where
	// rounding down would give -4.
	const struct { std::vector<s32> m_Values; s32 m_Sum, m_Avg, m_Min, m_Max; }	ints[] =
	{
		{ { 3, 4 }, 7, 3, 3, 4 },
		{ { -3, -4 }, -7, -3, -4, -3 },
		{ { 2147483647, 1 }, -2147483647 - 1, -1073741824, 1, 2147483647 },
	};
	for (const auto &c : ints)
	{
		std::vector<SPoint>	points;
		// The size is read before the push, so the points sit at x = 0, 0.25 and so on, all well
		// inside the query radius of 2. The float payload stays 0 because only the int one is read
		// here.
		for (s32 v : c.m_Values)
			points.push_back({ 0.25f * float(points.size()), 0, 0, 0.0f, v });
		const SAggLayer	layer(points);
		const s32	results[] =
		{
			RunAggregate<1, true>(kSumI1, &layer.m_Record, { 0, 0, 0 }, { 2.0f }, 1)[0], RunAggregate<1, true>(kAvgI1, &layer.m_Record, { 0, 0, 0 }, { 2.0f }, 1)[0],
			RunAggregate<1, true>(kMinI1, &layer.m_Record, { 0, 0, 0 }, { 2.0f }, 1)[0], RunAggregate<1, true>(kMaxI1, &layer.m_Record, { 0, 0, 0 }, { 2.0f }, 1)[0],
		};
		EXPECT_EQ(results[0], c.m_Sum) << c.m_Values[0];
		EXPECT_EQ(results[1], c.m_Avg) << c.m_Values[0];
		EXPECT_EQ(results[2], c.m_Min) << c.m_Values[0];
		EXPECT_EQ(results[3], c.m_Max) << c.m_Values[0];
	}

	// One cell: the walk visits the values in insertion order.
	const struct { float m_Values[3]; float m_Max; float m_Min; }	orders[] =
	{
		{ { 1.0f, kNaN, 2.0f }, 2.0f, 2.0f },
		{ { 1.0f, 2.0f, kNaN }, kNaN, kNaN },
		{ { kNaN, 2.0f, 1.0f }, 2.0f, 1.0f },
	};
	// With 1, NaN, 2 the running minimum goes 1, NaN, 2: the NaN wipes out the 1, so both extrema
	// end at 2. With the NaN last nothing follows to replace it, and the result is NaN.
	for (const auto &c : orders)
	{
		// The points must stay in one cell. Spread over several, they would be visited in cell
		// order, and the expected values depend on insertion order.
		const SAggLayer	layer({ { 0.1f, 0.1f, 0.1f, c.m_Values[0] }, { 0.2f, 0.1f, 0.1f, c.m_Values[1] }, { 0.3f, 0.1f, 0.1f, c.m_Values[2] } });
		const float	q[3] = { 0.2f, 0.1f, 0.1f };
		const SFloat4Results	got = QueryF1(layer, q, 0.5f);
		ExpectSame(got.m_Max, c.m_Max, "max");
		ExpectSame(got.m_Min, c.m_Min, "min");
	}
}

// A call that cannot run clears its whole result: +infinity in every word
// for floats, 0 for ints; inputs of stride 0 give every lane one query.
TEST(SpatialLayerAggregate, FailuresAndUniformInputs)
{
	const SAggLayer	layer({ { 0, 0, 0, 1.0f, 1 }, { 0.5f, 0, 0, 2.0f, 2 } });
	// The final false leaves this layer without a proximity database, although it holds a point
	// that the query would otherwise reach.
	const SAggLayer	unpublished({ { 0, 0, 0, 1.0f, 1 } }, 1.0f, false);
	SAggLayer	noStorage({});
	noStorage.m_Medium->SetStorage(PParticleSpatialStorage());
	SAggLayer	gpu({});
	gpu.m_Medium->SetStorage(QwParticlesTest::NewForeignSpatialStorage());
	SAggLayer	noSelf({ { 0, 0, 0, 1.0f, 1 } });
	// The point, storage and medium stay in place, so the null self reference is the one thing
	// that can make this call fail.
	noSelf.m_Record.m_Self = nullptr;
	SAggLayer	unnamed({ { 0, 0, 0, 1.0f, 1 } });
	// Index 2 is the float3 payload and index 6 the int3 one. Both names are cleared because each
	// failure is run once for each type.
	unnamed.m_Record.m_PayloadNames[2] = CStringId();
	unnamed.m_Record.m_PayloadNames[6] = CStringId();
	const struct { const SParticleImplementationSpatial *m_Layer; u32 m_Payload; const char *m_What; }	failures[] =
	{
		{ nullptr, 2, "no layer" },
		{ &noSelf.m_Record, 2, "no self reference" },
		{ &layer.m_Record, 9, "payload index past the names" },
		{ &layer.m_Record, kAbsentPayload, "a payload without a stream" },
		{ &unnamed.m_Record, 2, "a payload named 0" },
		{ &unpublished.m_Record, 2, "no proximity database" },
		{ &noStorage.m_Record, 2, "no storage" },
		{ &gpu.m_Record, 2, "a storage that is not in main memory" },
	};
	for (const auto &c : failures)
	{
		// Four lanes of three components give twelve words, and all of them are checked, so a
		// clear that stops after the first lane or component is caught.
		std::vector<float>	f3 = RunAggregate<3, false>(&CPUFn::_FnSpatialLayer_Sum_Impl<3, false>, c.m_Layer, { 0, 0, 0 }, { 1.0f }, 4, c.m_Payload);
		for (float v : f3)
			EXPECT_EQ(Bits(v), Bits(kInf)) << c.m_What;
		// The int3 run needs its own payload, so 2 becomes 6. The indices that are themselves the
		// failure pass unchanged, as they are wrong for either type.
		const u32	intPayload = c.m_Payload == 2 ? 6u : c.m_Payload;
		std::vector<s32>	i3 = RunAggregate<3, true>(&CPUFn::_FnSpatialLayer_Max_Impl<3, true>, c.m_Layer, { 0, 0, 0 }, { 1.0f }, 4, intPayload);
		for (s32 v : i3)
			EXPECT_EQ(v, 0) << c.m_What;
	}

	// Stride-0 position and radius: four lanes, one query, float3 and int3.
	const std::vector<float>	f3 = RunAggregate<3, false>(&CPUFn::_FnSpatialLayer_Sum_Impl<3, false>, &layer.m_Record, { 0.25f, 0, 0 }, { 1.0f }, 4);
	const std::vector<s32>	i3 = RunAggregate<3, true>(&CPUFn::_FnSpatialLayer_Sum_Impl<3, true>, &layer.m_Record, { 0.25f, 0, 0 }, { 1.0f }, 4);
	// Both points are 0.25 from the query and count in every lane. Component c of a payload holds
	// the point's value plus c, so the sum is (1 + c) + (2 + c) = 3 + 2c, which is 3, 5, 7.
	for (u32 lane = 0; lane < 4; ++lane)
		for (u32 c = 0; c < 3; ++c)
		{
			EXPECT_EQ(f3[lane * 3 + c], 3.0f + 2.0f * float(c)) << lane;
			EXPECT_EQ(i3[lane * 3 + c], 3 + 2 * s32(c)) << lane;
		}
}

// The table's aggregate entries reach the implementations through their
// call stubs with the six slots the VM passes.
TEST(SpatialLayerAggregate, TableBindings)
{
	const SAggLayer	layer({ { 0, 0, 0, 1.0f, 4 }, { 0.5f, 0, 0, 2.0f, 6 } });
	const TMemoryView<const CPUFn::SFunctionEntry>	entries = CPUFn::SpatialLayerFunctionEntries();
	// Expected words are raw bits, so float and int rows share one table. A 0 in the second place
	// means that word is not checked. For minI2 the values are 4 and 6, with second components 5
	// and 7, hence 4 and 5.
	const struct { const char *m_Name; u32 m_Payload; bool m_Int; u32 m_Want[2]; }	calls[] =
	{
		{ "sumF2_float3_float_int_SceneCtx", 1, false, { Bits(3.0f), Bits(5.0f) } },
		{ "averageF1_float3_float_int_SceneCtx", 0, false, { Bits(1.5f), 0 } },
		{ "minI2_float3_float_int_SceneCtx", 5, true, { 4u, 5u } },
		{ "maxI4_float3_float_int_SceneCtx", 7, true, { 6u, 7u } },
		{ "averageI1_float3_float_int_SceneCtx", 4, true, { 5u, 0 } },
	};
	for (const auto &c : calls)
	{
		const CPUFn::SFunctionEntry	*entry = nullptr;
		for (const CPUFn::SFunctionEntry &e : entries)
			if (std::string(e.m_Name) == c.m_Name)
				entry = &e;
		// Must stop the test here, since the entry is dereferenced next.
		ASSERT_NE(entry, nullptr) << c.m_Name;
		ASSERT_NE(entry->m_Binding.m_Function, nullptr) << c.m_Name;
		// Four words hold the widest element, int4. The 0x55 filling differs from every expected
		// value, so a word the call does not write fails the comparison.
		u32	out[4] = { 0x55, 0x55, 0x55, 0x55 };
		const float	position[3] = { 0, 0, 0 }, radius = 1.0f;
		// The view is typed float for int entries too; the result is read back from out as raw
		// words, so only the address, count and 16-byte stride matter.
		TStridedMemoryView<float>		resultView(reinterpret_cast<float*>(out), 1, 16);
		TStridedMemoryView<const float>	positionView(position, 1, 12), radiusView(&radius, 1, 4);
		CParticleContextScene	scene;
		void	*payloadSlot = nullptr;
		// The payload index travels by value inside the slot's first four bytes, while the other
		// slots hold addresses. Starting from nullptr keeps the remaining bytes zero.
		memcpy(&payloadSlot, &c.m_Payload, 4);
		// The slot order is fixed: result, layer, position, radius, payload index, scene context.
		// The views and the scene are locals and must outlive the stub call.
		void	*const slots[6] = { &resultView, const_cast<SParticleImplementationSpatial*>(&layer.m_Record), &positionView, &radiusView, payloadSlot, &scene };
		reinterpret_cast<Compiler::FCPUCallStub>(entry->m_Binding.m_CallStub)(slots, 6, entry->m_Binding.m_Function, nullptr);
		EXPECT_EQ(out[0], c.m_Want[0]) << c.m_Name;
		if (c.m_Want[1] != 0)
		{
			EXPECT_EQ(out[1], c.m_Want[1]) << c.m_Name;
		}
	}
}

namespace
{
	// The fixed seed repeats the same set on each run with a given standard library. Adding,
	// removing or reordering draws changes every later point.
	std::vector<SPoint>	RandomPoints(u32 n, bool clustered, u32 seed)
	{
		std::mt19937	rng(seed);
		std::uniform_real_distribution<float>	u(-4.0f, 4.0f), near(-0.4f, 0.4f), value(-10.0f, 10.0f);
		std::uniform_int_distribution<s32>		iv(-1000, 1000);
		const float	centres[4][3] = { { -2, -2, 1 }, { 1.5f, 0.5f, -1 }, { 3, 3, 3 }, { 0.1f, -3, 0 } };
		std::vector<SPoint>	points;
		for (u32 k = 0; k < n; ++k)
		{
			SPoint	p;
			if (clustered)
			{
				// Points are dealt to the four centres in turn, so 600 points give 150 each,
				// within 0.4 of the centre on each axis.
				const float	*c = centres[k % 4];
				p.x = c[0] + near(rng);
				p.y = c[1] + near(rng);
				p.z = c[2] + near(rng);
			}
			else
			{
				p.x = u(rng);
				p.y = u(rng);
				p.z = u(rng);
			}
			p.f = value(rng);
			p.i = iv(rng);
			points.push_back(p);
		}
		return points;
	}

	// The reference reduction of component `c` over the neighbours in walk order.
	template<bool IsInt>
	TScalar<IsInt>	Reference(const std::vector<SPoint> &points, const std::vector<u32> &found, u32 c, u32 op)
	{
		using S = TScalar<IsInt>;
		// Must match how the layer fills its payloads: component c is the point's value plus c.
		const auto	value = [&](u32 k) -> S { if constexpr (IsInt) return points[k].i + s32(c); else return points[k].f + float(c); };
		if (found.empty())
		{
			if constexpr (IsInt)
				return 0;
			else
				return kInf;
		}
		// Here op is 0 for sum, 1 for average, 2 for minimum and 3 for maximum. Extrema start from
		// the first neighbour, so no sentinel can leak into the result; the loop visits that
		// neighbour again without effect.
		S		acc = op < 2 ? S(0) : value(found[0]);
		for (u32 k : found)
		{
			// The extrema below assume numbers, which is all RandomPoints produces; the order
			// rules for NaN are tested in IntArithmeticAndNaNOrder.
			const S	v = value(k);
			if (op < 2)
			{
				// Adding as u32 gives the wrapping sum without signed overflow, which is undefined
				// in C++. Float addition depends on order, so found has to be in walk order for
				// the bits to agree.
				if constexpr (IsInt)
					acc = s32(u32(acc) + u32(v));
				else
					acc = acc + v;
			}
			else if (op == 2)
				acc = v < acc ? v : acc;
			else
				acc = v > acc ? v : acc;
		}
		if (op != 1)
			return acc;
		// Multiplies by the reciprocal instead of dividing, and for ints goes through float before
		// truncating: a sum of -7 over two neighbours gives -3.5, then -3. An exact integer
		// division could differ for large sums.
		const float	rcp = 1.0f / float(found.size());
		if constexpr (IsInt)
			return s32(float(acc) * rcp);
		else
			return acc * rcp;
	}

	// Runs each reduction once over all lanes, then recomputes every lane by brute force. The
	// cellSize must be the one the layer was built with, because the reference order depends on
	// it.
	template<u32 N, bool IsInt>
	void	ExpectAgreement(const SAggLayer &layer, float cellSize, const std::vector<float> &queries, const std::vector<float> &radii, const char *what)
	{
		// The order must follow the op codes that Reference uses: sum, average, minimum, maximum.
		const FAggregate<IsInt>	fns[4] = { &CPUFn::_FnSpatialLayer_Sum_Impl<N, IsInt>, &CPUFn::_FnSpatialLayer_Average_Impl<N, IsInt>,
										   &CPUFn::_FnSpatialLayer_Min_Impl<N, IsInt>, &CPUFn::_FnSpatialLayer_Max_Impl<N, IsInt> };
		const u32	lanes = u32(radii.size());
		size_t		neighbours = 0;
		for (u32 lane = 0; lane < lanes; ++lane)
			neighbours += BruteNeighbours(layer.m_Points, cellSize, &queries[lane * 3], radii[lane]).size();
		// Requires more than four neighbours per lane on average. Without this, queries that find
		// nobody would agree on the empty result and prove little.
		EXPECT_GT(neighbours, 4u * lanes) << what << ": the queries find neighbours";
		for (u32 op = 0; op < 4; ++op)
		{
			const std::vector<TScalar<IsInt>>	got = RunAggregate<N, IsInt>(fns[op], &layer.m_Record, queries, radii, lanes);
			for (u32 lane = 0; lane < lanes; ++lane)
			{
				const std::vector<u32>	found = BruteNeighbours(layer.m_Points, cellSize, &queries[lane * 3], radii[lane]);
				for (u32 c = 0; c < N; ++c)
				{
					const TScalar<IsInt>	want = Reference<IsInt>(layer.m_Points, found, c, op);
					// Results are packed with N scalars per lane, so component c of a lane is at
					// lane * N + c. The assertions stop at the first mismatch rather than report
					// thousands.
					if constexpr (IsInt)
						ASSERT_EQ(got[lane * N + c], want) << what << " op " << op << " lane " << lane;
					else
						ASSERT_EQ(Bits(got[lane * N + c]), Bits(want)) << what << " op " << op << " lane " << lane << ": " << got[lane * N + c] << " vs " << want;
				}
			}
		}
	}
}

// Every aggregate of every sampled element type equals the brute-force
// reduction in walk order, over uniform and clustered sets, at radii from
// inside one cell to several cells.
TEST(SpatialLayerAggregate, BruteForceAgreement)
{
	for (const bool clustered : { false, true })
		for (const float cellSize : { 1.0f, 0.5f })
		{
			const SAggLayer	layer(RandomPoints(600, clustered, clustered ? 7u : 3u), cellSize);
			// Restarted for each layer, so all four combinations of point set and cell size get
			// the same random positions and radii.
			std::mt19937	rng(11);
			// Positions reach 0.5 beyond the uniform set's range of 4, so some queries can start
			// outside it. With cells of 0.5, a radius near 2 spans about four cells in each
			// direction.
			std::uniform_real_distribution<float>	u(-4.5f, 4.5f), r(0.05f, 2.0f);
			std::vector<float>	queries, radii;
			for (u32 k = 0; k < 48; ++k)
			{
				if (k % 3 == 0)		// at a point of the layer: it is its own neighbour
				{
					// The largest k divisible by 3 is 45, giving index 315, which is inside the
					// 600 points. Raising the query count or lowering the point count must keep k
					// * 7 in range.
					const SPoint	&p = layer.m_Points[k * 7];
					queries.insert(queries.end(), { p.x, p.y, p.z });
				}
				else
					queries.insert(queries.end(), { u(rng), u(rng), u(rng) });
				// One radius for every three position floats: ExpectAgreement takes its lane count
				// from the radii.
				radii.push_back(r(rng));
			}
			const char	*what = clustered ? "clustered" : "uniform";
			ExpectAgreement<1, false>(layer, cellSize, queries, radii, what);
			ExpectAgreement<3, false>(layer, cellSize, queries, radii, what);
			ExpectAgreement<4, false>(layer, cellSize, queries, radii, what);
			ExpectAgreement<1, true>(layer, cellSize, queries, radii, what);
			ExpectAgreement<2, true>(layer, cellSize, queries, radii, what);
		}
}
