// The spatial-layer functions: the table's names, the usable-layer test and
// the shared reads and writes (payload reads, cleared results, cells, the
// cell walk, copies into page ranges), and insertion: keys, slots across
// page ranges, payload copies and clears, records never closed.
#include "spatial_layer_fixture.h"
#include "cpu_evaluator_fixture.h"

#include "cp_cpu_bindings.h"
#include "kr_perf_monitor.h"
#include "kr_profiler.h"

#include "ps_test_spatial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace SpatialTest;
using QwEvaluatorTest::CAssertCounter;
using QwEvaluatorTest::g_Asserts;
using QwEvaluatorTest::g_AssertTexts;

namespace
{
	constexpr float	kInf = std::numeric_limits<float>::infinity();
	constexpr float	kNaN = std::numeric_limits<float>::quiet_NaN();

	u32		Bits(float f) { u32 b; memcpy(&b, &f, 4); return b; }

	// The names the table must register, built from its patterns.
	std::vector<std::string>	GoldenNames()
	{
		std::vector<std::string>	names = { "neighborCount_float3_float", "neighborCount2_float3_float_float", "countInCell_float3",
											  "allocatePayload_pCtxS", "insert_int_float3_pCtxS" };
		const char	*types[] = { "float", "float2", "float3", "float4", "int", "int2", "int3", "int4" };
		const char	*letters[] = { "F1", "F2", "F3", "F4", "I1", "I2", "I3", "I4" };
		for (u32 t = 0; t < 8; ++t)
		{
			const std::string	l = letters[t];
			names.push_back(std::string("appendPayloadSL_int_") + types[t] + "_int_pCtxS");
			names.push_back("closest" + l + "_float3_float_int_SceneCtx");
			names.push_back("closest" + l + "_float3_float_int_int_int_int_SceneCtx");
			names.push_back("closest2" + l + "_float3_float_float_int_SceneCtx");
			names.push_back("getFromCell" + l + "_float3_int_int_SceneCtx");
			names.push_back("sum" + l + "_float3_float_int_SceneCtx");
			names.push_back("average" + l + "_float3_float_int_SceneCtx");
			names.push_back("min" + l + "_float3_float_int_SceneCtx");
			names.push_back("max" + l + "_float3_float_int_SceneCtx");
			names.push_back("sumKernel" + l + "_float3_float_samplerCurve1_int_SceneCtx_pCtxI");
			names.push_back("averageKernel" + l + "_float3_float_samplerCurve1_int_SceneCtx_pCtxI");
		}
		names.push_back("sumDirectionalF3_float3_float_int_SceneCtx");
		names.push_back("sumDirectionalKernelF3_float3_float_samplerCurve1_int_SceneCtx_pCtxI");
		return names;
	}

	// The particle of the back storage's page `page`, index `index`, stream `s`.
	template<typename T>
	T	Slot(const SLayer &layer, u32 page, u32 index, u32 s, u32 component = 0)
	{
		CParticleStream_MainMemory	&side = layer.m_Storage->BackStream();
		side.LockPages();
		const CParticlePage	*p = side.Pages()[page].Get();
		side.UnlockPages();
		T	v;
		memcpy(&v, p->StreamData(s) + u64(p->ElementSize(s)) * index + 4 * component, sizeof(T));
		return v;
	}

	u32		PageCount(CParticleStream_MainMemory &stream)
	{
		stream.LockPages();
		const u32	n = stream.PageCount();
		stream.UnlockPages();
		return n;
	}
}

// 95 names under "SpatialLayerType", in the table's order; the insertion
// rows have their functions, registered once.
TEST(SpatialLayerTable, NamesAndRegistration)
{
	const std::vector<std::string>	golden = GoldenNames();
	const TMemoryView<const CPUFn::SFunctionEntry>	entries = CPUFn::SpatialLayerFunctionEntries();
	ASSERT_EQ(entries.Count(), 95u);
	ASSERT_EQ(golden.size(), 95u);
	u32	withFunction = 0;
	for (u32 i = 0; i < entries.Count(); ++i)
	{
		EXPECT_STREQ(entries[i].m_Prefix, "SpatialLayerType") << i;
		EXPECT_EQ(entries[i].m_Name, golden[i]) << i;
		const bool	insertion = golden[i].rfind("appendPayloadSL_", 0) == 0 || golden[i] == "allocatePayload_pCtxS" || golden[i] == "insert_int_float3_pCtxS";
		// The aggregates and kernels of the eight element types (not the directional sums).
		bool	aggregate = false;
		for (const char *head : { "sumF", "sumI", "averageF", "averageI", "minF", "minI", "maxF", "maxI", "sumKernelF", "sumKernelI", "averageKernelF", "averageKernelI" })
			aggregate |= golden[i].rfind(head, 0) == 0;
		// The counting, neighbour and closest rows.
		const bool	neighbours = golden[i].rfind("neighborCount", 0) == 0 || golden[i] == "countInCell_float3" || golden[i].rfind("closest", 0) == 0 ||
								 golden[i].rfind("getFromCell", 0) == 0 || golden[i].rfind("sumDirectional", 0) == 0;
		const bool	built = insertion || aggregate || neighbours;
		EXPECT_EQ(entries[i].m_Binding.m_Function != nullptr, built) << golden[i];
		EXPECT_EQ(entries[i].m_Binding.m_CallStub != nullptr, built) << golden[i];
		withFunction += built ? 1 : 0;
	}
	EXPECT_EQ(withFunction, 95u) << "every row is built";
	EXPECT_EQ(golden[5], "appendPayloadSL_int_float_int_pCtxS");
	EXPECT_EQ(golden[6], "closestF1_float3_float_int_SceneCtx");
	EXPECT_EQ(golden[7], "closestF1_float3_float_int_int_int_int_SceneCtx");
	EXPECT_EQ(golden[92], "averageKernelI4_float3_float_samplerCurve1_int_SceneCtx_pCtxI");

	const bool	hadTable = Compiler::CPUBindingTableExists();
	if (hadTable)
		Compiler::DestroyCPUBindingTable();
	ASSERT_TRUE(Compiler::CreateCPUBindingTable());
	EXPECT_TRUE(CPUFn::RegisterSpatialLayerFunctions());
	Compiler::SCPUBinding	b;
	EXPECT_TRUE(Compiler::FindCPUBinding(CStringView("SpatialLayerType:insert_int_float3_pCtxS"), b));
	EXPECT_EQ(b.m_Function, reinterpret_cast<void*>(&CPUFn::_FnSpatialLayer_Insert));
	EXPECT_TRUE(Compiler::FindCPUBinding(CStringView("SpatialLayerType:appendPayloadSL_int_int4_int_pCtxS"), b));
	EXPECT_FALSE(CPUFn::RegisterSpatialLayerFunctions()) << "the keys are taken";
	Compiler::DestroyCPUBindingTable();
	if (hadTable)
		Compiler::CreateCPUBindingTable();
}

// The usable-layer test fails for every missing piece, in its order.
TEST(SpatialLayerAccess, UsableLayer)
{
	SLayer	ok;
	ok.Publish();
	SLayer	noDatabase;		// a storage never set up
	noDatabase.m_Medium->SetStorage(Mem::New<CParticleSpatialStorage_MainMemory>(PParticleSpatialStorageManager(Mem::New<CParticleSpatialStorageManager_MainMemory>())));
	SLayer	noStorage;
	noStorage.m_Medium->SetStorage(PParticleSpatialStorage());
	SLayer	gpu;
	gpu.m_Medium->SetStorage(QwParticlesTest::NewForeignSpatialStorage());
	SLayer	noMedium;
	noMedium.m_Record.m_Layer = nullptr;
	SLayer	noSelf;
	noSelf.m_Record.m_Self = nullptr;

	const struct { const SParticleImplementationSpatial *m_Layer; u32 m_Payload; bool m_Usable; const char *m_What; }	cases[] =
	{
		{ &ok.m_Record, kInvalidIndex, true, "usable" },
		{ &ok.m_Record, Payload_Absent, true, "a payload index in range" },
		{ &ok.m_Record, 4, false, "a payload index out of range" },
		{ nullptr, kInvalidIndex, false, "no layer" },
		{ &noMedium.m_Record, kInvalidIndex, false, "no medium" },
		{ &noSelf.m_Record, kInvalidIndex, false, "no self reference" },
		{ &noStorage.m_Record, kInvalidIndex, false, "no storage" },
		{ &gpu.m_Record, kInvalidIndex, false, "not main memory" },
		{ &noDatabase.m_Record, kInvalidIndex, false, "no database" },
	};
	for (const auto &c : cases)
	{
		CPUFn::SSpatialLayerAccess	access;
		EXPECT_EQ(CPUFn::SpatialUsableLayer(c.m_Layer, c.m_Payload, access), c.m_Usable) << c.m_What;
		EXPECT_EQ(access.m_Database != nullptr, c.m_Usable) << c.m_What;
	}
	CPUFn::SSpatialLayerAccess	access;
	ASSERT_TRUE(CPUFn::SpatialUsableLayer(&ok.m_Record, kInvalidIndex, access));
	EXPECT_EQ(CPUFn::SpatialPayloadStream(access, Payload_V), u32(Stream_V));
	EXPECT_EQ(CPUFn::SpatialPayloadStream(access, Payload_Absent), kInvalidIndex);
	EXPECT_EQ(CPUFn::SpatialPayloadStream(access, 9), kInvalidIndex);
}

// Float results become +inf over the span, int results 0 at their stride;
// a stride of 0 is one element.
TEST(SpatialLayerAccess, ClearResults)
{
	std::vector<float>	f(12, 1.0f);
	CPUFn::SpatialClearFloats(TStridedMemoryView<float>(f.data(), 3, 16), 3);		// the span: 3 x 16 bytes
	for (float v : f)
		EXPECT_EQ(Bits(v), 0x7F800000u);
	f.assign(12, 1.0f);
	CPUFn::SpatialClearFloats(TStridedMemoryView<float>(f.data(), 5, 0), 2);
	EXPECT_EQ(Bits(f[1]), 0x7F800000u);
	EXPECT_EQ(f[2], 1.0f);

	std::vector<s32>	i(12, 7);
	CPUFn::SpatialClearInts(TStridedMemoryView<s32>(i.data(), 3, 16), 2);			// two words every four
	EXPECT_EQ(i, std::vector<s32>({ 0, 0, 7, 7, 0, 0, 7, 7, 0, 0, 7, 7 }));
	i.assign(12, 7);
	CPUFn::SpatialClearInts(TStridedMemoryView<s32>(i.data(), 4, 12), 3);
	EXPECT_EQ(i, std::vector<s32>(12, 0));
	i.assign(12, 7);
	CPUFn::SpatialClearInts(TStridedMemoryView<s32>(i.data(), 9, 0), 1);
	EXPECT_EQ(i[0], 0);
	EXPECT_EQ(i[1], 7);
}

// Entries read their particle's payload; entry -1 and fields that cannot
// hold the element read the missing-particle value.
TEST(SpatialLayerAccess, PayloadRead)
{
	SLayer	layer;
	SEval	eval(3);
	const SLanes	lanes(3);
	const s32	key = eval.Allocate(layer);
	eval.Append(layer, key, lanes.m_V.data(), 12, Payload_V, 12);
	eval.Append(layer, key, lanes.m_I.data(), 4, Payload_I, 4);
	eval.Insert(layer, key, lanes.m_Positions);
	layer.Publish();
	CPUFn::SSpatialLayerAccess	access;
	ASSERT_TRUE(CPUFn::SpatialUsableLayer(&layer.m_Record, kInvalidIndex, access));
	ASSERT_EQ(access.m_Database->m_LiveEntryCount, 3u);

	u32	out[4];
	CPUFn::SpatialReadPayload(access, Stream_V, 2, 3, true, out);
	EXPECT_EQ(out[0], Bits(2.0f));
	EXPECT_EQ(out[2], Bits(2.0f));
	CPUFn::SpatialReadPayload(access, Stream_I, 1, 1, false, out);
	EXPECT_EQ(out[0], 10u);
	const struct { u32 m_Stream; s32 m_Entry; u32 m_Components; bool m_Float; u32 m_Missing; const char *m_What; }	missing[] =
	{
		{ Stream_V, -1, 3, true, 0x7F800000u, "entry -1, float" },
		{ Stream_I, -1, 4, false, 0u, "entry -1, int" },
		{ Stream_W, 7, 1, true, 0x7F800000u, "an entry past the pool" },
		{ Stream_W, 0, 2, true, 0x7F800000u, "a field narrower than the element" },
		{ 9, 0, 1, false, 0u, "a stream the page lacks" },
	};
	for (const auto &c : missing)
	{
		memset(out, 0x55, sizeof(out));
		CPUFn::SpatialReadPayload(access, c.m_Stream, c.m_Entry, c.m_Components, c.m_Float, out);
		for (u32 k = 0; k < c.m_Components; ++k)
			EXPECT_EQ(out[k], c.m_Missing) << c.m_What;
	}
}

// Cells of positions, and the walk: bounded, z then y then x ascending,
// nothing for non-finite positions or radii that are 0, negative, +inf or NaN.
TEST(SpatialLayerAccess, CellsAndWalk)
{
	SLayer	layer;
	layer.m_Storage->SetCellSize(0.5f);
	SEval	eval(4);
	// p / c = 2.0 lies in cell 2, -0.5 in cell -1.
	const std::vector<float>	xyz = { 1.0f, 0.0f, 0.0f, -0.25f, 0.0f, 0.0f, 0.2f, 0.7f, 0.0f, 0.2f, 0.2f, 0.6f };
	const s32	key = eval.Allocate(layer);
	eval.Insert(layer, key, xyz);
	layer.Publish();
	const SProximityDatabase	&db = *layer.m_Storage->ProximityDatabase();
	const float	p0[3] = { 1.0f, 0.0f, 0.0f }, p1[3] = { -0.25f, 0.0f, 0.0f };
	s32	c[3];
	CPUFn::SpatialCellOf(db, p0, c);
	EXPECT_EQ(c[0], 2);
	CPUFn::SpatialCellOf(db, p1, c);
	EXPECT_EQ(c[0], -1);
	EXPECT_NE(db.FindCell(2, 0, 0), nullptr);
	EXPECT_NE(db.FindCell(-1, 0, 0), nullptr);

	std::vector<s32>	visited;
	const auto	walk = [&](const float q[3], float r)
	{
		visited.clear();
		CPUFn::SpatialWalkCells(db, q, r, [&](const SProximityCell &cell)
		{
			for (u32 i = 0; i < cell.m_Count; ++i)
				visited.push_back(cell.m_Items[i].m_EntryIndex);
		});
	};
	const float	origin[3] = { 0.0f, 0.0f, 0.0f };
	walk(origin, 100.0f);
	// Cells (-1,0,0), (0,0,0)? none, (2,0,0), (0,1,0), then z = 1: (0,0,1).
	EXPECT_EQ(visited, std::vector<s32>({ 1, 0, 2, 3 }));
	walk(origin, 0.1f);
	EXPECT_EQ(visited, std::vector<s32>({ 1 })) << "cells, not distances: (-1, 0, 0) is in reach";
	const float	far[3] = { 5.0f, 5.0f, 5.0f };
	walk(far, 0.1f);
	EXPECT_TRUE(visited.empty()) << "clamped to the bounds' corner, an empty cell";
	const float	nanPos[3] = { 0.0f, kNaN, 0.0f }, infPos[3] = { kInf, 0.0f, 0.0f };
	const struct { const float *m_Q; float m_R; const char *m_What; }	none[] =
	{
		{ nanPos, 1.0f, "NaN position" }, { infPos, 1.0f, "infinite position" },
		{ origin, 0.0f, "radius 0" }, { origin, kInf, "radius +inf" }, { origin, kNaN, "radius NaN" }, { origin, -5.0f, "negative radius" },
	};
	for (const auto &n : none)
	{
		walk(n.m_Q, n.m_R);
		EXPECT_TRUE(visited.empty()) << n.m_What;
	}
	// An empty database visits nothing.
	layer.Publish();
	walk(origin, 100.0f);
	EXPECT_TRUE(visited.empty());
}

// Copies into ranges: a stride of 0 fills, the destination's stride copies,
// any other stride clears (as does a uniform element of another size); lanes
// advance across ranges, past fields without data too.
TEST(SpatialLayerAccess, CopyIntoRanges)
{
	const u32	sizes[] = { 8, 0 };
	PParticlePage	a = Mem::New<CParticlePage>(TMemoryView<const u32>(sizes, 2), 8);
	PParticlePage	b = Mem::New<CParticlePage>(TMemoryView<const u32>(sizes, 2), 8);
	a->_SetCount(8);
	b->_SetCount(8);
	SParticleRange	ranges[2];
	ranges[0].m_Page = a; ranges[0].m_FirstIndex = 5; ranges[0].m_Count = 3;
	ranges[1].m_Page = b; ranges[1].m_FirstIndex = 0; ranges[1].m_Count = 2;
	const TMemoryView<const SParticleRange>	view(ranges, 2);
	std::vector<u32>	input;
	for (u32 k = 0; k < 10; ++k)
		input.push_back(100 + k);
	const auto	word = [](const PParticlePage &p, u32 index, u32 w) { u32 v; memcpy(&v, p->StreamData(0) + 8 * index + 4 * w, 4); return v; };

	struct SCase { u32 m_Stride, m_ElementSize, m_Count; bool m_Copy, m_Fill; const char *m_What; };
	const SCase	cases[] =
	{
		{ 8, 8, 5, true, false, "equal strides: one copy per range" },
		{ 0, 8, 5, false, true, "stride 0: element 0 everywhere" },
		{ 4, 4, 5, false, false, "another stride: zeros" },
		{ 0, 4, 5, false, false, "a uniform element of another size: zeros" },
		{ 8, 8, 4, true, false, "lanes past the input: zeros" },
	};
	for (const SCase &c : cases)
	{
		memset(a->StreamData(0), 0xEE, 64);
		memset(b->StreamData(0), 0xEE, 64);
		CPUFn::SpatialCopyIntoRanges(reinterpret_cast<const u8*>(input.data()), c.m_Count, c.m_Stride, c.m_ElementSize, view, 0);
		EXPECT_EQ(word(a, 4, 0), 0xEEEEEEEEu) << c.m_What << ": before the range";
		for (u32 lane = 0; lane < 5; ++lane)
		{
			const PParticlePage	&p = lane < 3 ? a : b;
			const u32	index = lane < 3 ? 5 + lane : lane - 3;
			const u32	expect0 = c.m_Fill ? 100u : (c.m_Copy && lane < c.m_Count ? 100u + 2 * lane : 0u);
			EXPECT_EQ(word(p, index, 0), expect0) << c.m_What << " lane " << lane;
			EXPECT_EQ(word(p, index, 1), expect0 == 0 ? 0u : expect0 + 1) << c.m_What << " lane " << lane;
		}
		EXPECT_EQ(word(b, 2, 0), 0xEEEEEEEEu) << c.m_What << ": after the range";
	}
	// Stream 1 has no data: nothing written, nothing read.
	CPUFn::SpatialCopyIntoRanges(reinterpret_cast<const u8*>(input.data()), 5, 8, 8, view, 1);
}

// Keys come from the context's call counter, one per allocation; without a
// thread context, a usable layer or a main-memory storage the key is 0 and
// nothing is allocated.
TEST(SpatialLayerInsertion, KeysAndRefusals)
{
	SLayer	layer;
	SEval	eval(16);
	EXPECT_EQ(eval.Allocate(layer), 0);
	EXPECT_EQ(eval.Allocate(layer), 1);
	eval.m_Context->m_EventCallCounter += 3;		// an event call in between
	EXPECT_EQ(eval.Allocate(layer), 5);
	EXPECT_EQ(layer.m_Storage->BackStream().ParticleCount(), 48u);
	eval.Setup();
	EXPECT_EQ(eval.Allocate(layer), 0) << "a new evaluation counts from 0";

	SLayer	gpu;
	gpu.m_Medium->SetStorage(QwParticlesTest::NewForeignSpatialStorage());
	SLayer	noMedium;
	noMedium.m_Record.m_Layer = nullptr;
	SEval	noThread(16, false);
	const struct { SEval *m_Eval; const SLayer *m_Layer; const char *m_What; }	cases[] =
	{
		{ &noThread, &layer, "no thread context" }, { &eval, &gpu, "not main memory" }, { &eval, &noMedium, "no medium" },
	};
	for (const auto &c : cases)
	{
		const u32	before = c.m_Eval->m_Context->m_EventCallCounter;
		EXPECT_EQ(c.m_Eval->Allocate(*c.m_Layer), 0) << c.m_What;
		EXPECT_EQ(c.m_Eval->m_Context->m_EventCallCounter, before) << c.m_What;
		std::vector<s32>	out(16, 9);
		const s32	key = 3;
		const float	w = 1.0f;
		CPUFn::_FnSpatialLayer_AppendPayload(TStridedMemoryView<s32>(out.data(), 16, 4), &c.m_Layer->m_Record, TStridedMemoryView<const s32>(&key, 1, 0),
											 TStridedMemoryView<const u8>(reinterpret_cast<const u8*>(&w), 16, 0), Payload_W, c.m_Eval->m_Context.get(), 4);
		EXPECT_EQ(out[15], c.m_Layer == &gpu ? 3 : 0) << c.m_What << ": appendPayloadSL does not test the storage";
	}
	EXPECT_EQ(layer.m_Storage->BackStream().ParticleCount(), 64u);
}

// Slots across two ranges (100 left in a page, then 200 in a new one) take
// the lanes in order; positions and appended payloads land there, payloads
// never appended are cleared, a uniform payload fills every slot.
TEST(SpatialLayerInsertion, RangesPayloadsAndClears)
{
	SLayer	layer(300);
	SParticleRange	taken;
	layer.m_Storage->BackStream().AllocateParticlesIFP(taken, 200, 1);
	ASSERT_EQ(taken.m_Count, 200u);
	SEval	eval(300);
	const SLanes	lanes(300);
	const s32	key = eval.Allocate(layer);
	ASSERT_EQ(PageCount(layer.m_Storage->BackStream()), 2u);
	// Garbage in the slots' "w" stream: insert must clear it.
	for (u32 page = 0; page < 2; ++page)
	{
		CParticleStream_MainMemory	&side = layer.m_Storage->BackStream();
		side.LockPages();
		memset(side.Pages()[page]->StreamData(Stream_W), 0x3C, page == 0 ? 1200 : 800);
		side.UnlockPages();
	}
	EXPECT_TRUE(std::isnan(Slot<float>(layer, 0, 200, Stream_Key))) << "positions are NaN until insert";
	eval.Append(layer, key, lanes.m_V.data(), 12, Payload_V, 12);
	const s32	uniform = -42;
	eval.Append(layer, key, &uniform, 0, Payload_I, 4);
	eval.Append(layer, key, lanes.m_W.data(), 4, 7, 4);		// out of range: nothing
	eval.Append(layer, key, lanes.m_W.data(), 4, Payload_Absent, 4);		// no such stream: nothing
	eval.Insert(layer, key, lanes.m_Positions);

	for (u32 lane = 0; lane < 300; ++lane)
	{
		const u32	page = lane < 100 ? 0 : 1, index = lane < 100 ? 200 + lane : lane - 100;
		ASSERT_EQ(Slot<float>(layer, page, index, Stream_Key, 1), 2.0f * float(lane)) << lane;
		ASSERT_EQ(Slot<float>(layer, page, index, Stream_V, 2), float(lane)) << lane;
		ASSERT_EQ(Slot<s32>(layer, page, index, Stream_I), -42) << lane;
		ASSERT_EQ(Slot<u32>(layer, page, index, Stream_W), 0u) << lane;
	}
	EXPECT_EQ(Slot<u32>(layer, 0, 199, Stream_W), 0x3C3C3C3Cu) << "slots of other insertions are left alone";

	// Indexed and published: every inserted particle is found with its payload.
	layer.Publish();
	CPUFn::SSpatialLayerAccess	access;
	ASSERT_TRUE(CPUFn::SpatialUsableLayer(&layer.m_Record, kInvalidIndex, access));
	ASSERT_EQ(access.m_Database->m_LiveEntryCount, 500u) << "the 200 slots taken directly are zeroed: a finite position";
	u32	v[3];
	CPUFn::SpatialReadPayload(access, Stream_V, 350, 3, true, v);		// entries in page order: lane 150 is entry 200 + 150
	EXPECT_EQ(v[1], Bits(150.0f));
}

// appendPayloadSL whose result is the key stream leaves it alone and still
// copies; an insertion without insert leaves its positions NaN, which the
// proximity build skips; an insert without record asserts.
TEST(SpatialLayerInsertion, SharedKeyStorageUnclosedAndMissingRecords)
{
	SLayer	layer;
	SEval	eval(8);
	const SLanes	lanes(8);
	const s32	key = eval.Allocate(layer);
	std::vector<s32>	shared(8, 77);
	shared[0] = key;
	CPUFn::_FnSpatialLayer_AppendPayload(TStridedMemoryView<s32>(shared.data(), 8, 4), &layer.m_Record, TStridedMemoryView<const s32>(shared.data(), 8, 4),
										 TStridedMemoryView<const u8>(reinterpret_cast<const u8*>(lanes.m_W.data()), 8, 4), Payload_W, eval.m_Context.get(), 4);
	EXPECT_EQ(shared[7], 77);
	EXPECT_EQ(Slot<float>(layer, 0, 7, Stream_W), 7.5f);
	for (u32 i = 0; i < 8; ++i)
		EXPECT_TRUE(std::isnan(Slot<float>(layer, 0, i, Stream_Key))) << i;
	{
		CAssertCounter	asserts;
		eval.Insert(layer, 12, lanes.m_Positions);
		EXPECT_EQ(g_Asserts, 1u);
		ASSERT_EQ(g_AssertTexts.size(), 1u);
		EXPECT_EQ(g_AssertTexts[0], "false");
	}
	layer.Publish();
	EXPECT_EQ(layer.m_Storage->ProximityDatabase()->m_LiveEntryCount, 0u);
	EXPECT_EQ(layer.m_Storage->FrontStream().ParticleCount(), 8u);

	// A second insert with the same key only closes the record again.
	SLayer	other;
	const s32	k2 = eval.Allocate(other);
	eval.Insert(other, k2, lanes.m_Positions);
	{
		CAssertCounter	asserts;
		eval.Insert(other, k2, std::vector<float>(3, 9.0f));
		EXPECT_EQ(g_Asserts, 0u);
	}
	EXPECT_EQ(Slot<float>(other, 0, 3, Stream_Key), 3.0f);
}

// Records never closed give their page references (and heap lists) back when
// the buffers are released or the context is destroyed, and when a key is
// taken again while its record is open.
TEST(SpatialLayerInsertion, UnclosedRecordsLeakNothing)
{
	SLayer	layer(16);
	std::unique_ptr<SEval>	eval = std::make_unique<SEval>(100);
	const s32	key = eval->Allocate(layer);		// 7 ranges: the range list is on the heap
	EXPECT_EQ(key, 0);
	CParticleStream_MainMemory	&side = layer.m_Storage->BackStream();
	ASSERT_EQ(PageCount(side), 7u);
	const auto	refs = [&side](u32 page) { side.LockPages(); const u32 n = side.Pages()[page]->RefCount(); side.UnlockPages(); return n; };
	EXPECT_EQ(refs(0), 2u) << "the stream's and the record's";
	eval->Setup();		// releases the buffers
	for (u32 p = 0; p < 7; ++p)
		EXPECT_EQ(refs(p), 1u) << p;

	EXPECT_EQ(eval->Allocate(layer), 0);
	eval->m_Context->m_EventCallCounter = 0;
	EXPECT_EQ(eval->Allocate(layer), 0) << "the same key again: the open record is closed first";
	EXPECT_EQ(refs(7), 1u);
	EXPECT_EQ(refs(13), 2u);
	eval.reset();
	for (u32 p = 0; p < PageCount(side); ++p)
		EXPECT_EQ(refs(p), 1u) << p;
}

// Pages without a "SpatialKey" stream: the slow-path notice, no position and
// no clear, the record closed.
TEST(SpatialLayerInsertion, NoSpatialKeyStream)
{
	SLayer	layer;
	const u32		sizes[] = { 4 };
	const CStringId	names[] = { CStringId("w") };
	ASSERT_TRUE(layer.m_Storage->BackStream().SetPageLayout(TMemoryView<const u32>(sizes, 1), TMemoryView<const CStringId>(names, 1), 64));
	SEval	eval(4);
	const s32	key = eval.Allocate(layer);
	CParticleStream_MainMemory	&side = layer.m_Storage->BackStream();
	side.LockPages();
	memset(side.Pages()[0]->StreamData(0), 0x11, 16);
	side.UnlockPages();
	CPerfMonitor	*monitor = Profiler::SlowPathMonitor();
	ASSERT_NE(monitor, nullptr);
	CPerfMonitor::Clear(monitor);
	eval.Insert(layer, key, SLanes(4).m_Positions);
	std::vector<std::string>	messages;
	CPerfMonitor::ForEach(monitor, [](void *user, const CString &, const CString &message, s32)
	{
		static_cast<std::vector<std::string>*>(user)->push_back(message.Data());
	}, &messages);
	ASSERT_EQ(messages.size(), 1u);
	EXPECT_EQ(messages[0], "Spatial insertion : 'spatialKey' not found in the dst storage");
	EXPECT_EQ(Slot<u32>(layer, 0, 3, 0), 0x11111111u) << "nothing cleared";
	CPerfMonitor::Clear(monitor);
}
