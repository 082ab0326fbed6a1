// The event-stream sampler: inline windows, the generator and payload
// element records it leaves in the evaluation context, the per-event index
// row, payload rows, duration, override runs; recorded streams from a
// simulation cache written here byte by byte: new points as events, the age
// row and the field reads (runs, bounds, strides, halves).
#include "ps_sampler_test_context.h"
#include "event_stream_cache.h"

#include "ps_samplers_event_stream.h"
#include "ps_scripts_cpu.h"
#include "ps_scripts_cpu_events.h"
#include "ge_coordinate_frame.h"
#include "kr_half_float.h"
#include "kr_message_stream.h"

#include "qw_failing_alloc.h"
#include "kr_assert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace QwSamplersTest;
using namespace QwEventStreamTest;

namespace
{
	typedef CParticleSamplerDescriptor_EventStream_Default			CInline;
	typedef CParticleSamplerDescriptor_EventStream_DefaultExternal	CExternal;
	typedef TStridedMemoryView<const float>							CFloatIn;
	namespace EventsCPU = ParticleScript::CPU;

	void	*IntSlot(s32 v) { void *slot = nullptr; memcpy(&slot, &v, 4); return slot; }

	// Counts the assertion reports while in scope.
	u32		g_Reports = 0;
	std::string	g_LastReport;
	int		CountReport(const char *, const char *, u32, const char *failed, const char *, const char *message)
	{
		++g_Reports;
		g_LastReport = std::string(failed) + "|" + message;
		return int(Assert::Action_Skip);
	}
	struct SReportScope
	{
		SReportScope() { g_Reports = 0; g_LastReport.clear(); m_Previous = Assert::Handler(); Assert::SetHandler(&CountReport); }
		~SReportScope() { Assert::SetHandler(m_Previous); }
		Assert::FHandler	m_Previous;
	};

	// What one "generate" call left: its per-particle results and its record.
	struct SGenerated
	{
		std::vector<CInt3>	m_Result;
		u32					m_Header[4] = {};
		std::vector<u32>	m_Particles;
		std::vector<u32>	m_Events;
		std::vector<float>	m_Offsets;
	};

	class EventStreamCPU : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Ctx.Setup(2));
			m_Sampler = Mem::New<CParticleSamplerCPU_EventStream>(nullptr, nullptr, 0u, 0u);
			m_Inline = Mem::New<CInline>();
			m_Sampler->m_SamplerDescriptor = m_Inline;
		}

		void	SetTimes(std::vector<float> times)
		{
			m_Times = std::move(times);
			m_Inline->SetTimes(m_Times.data(), u32(m_Times.size()));
		}

		// Windows [start, endOffset + windowEnd), with windowEnd the context's.
		SGenerated	Generate(std::vector<float> start, std::vector<float> endOffset, std::vector<float> windowEnd, std::vector<CInt2> previous)
		{
			SGenerated	g;
			const u32	n = u32(start.size());
			g.m_Result.assign(n, CInt3(-7));
			m_WindowEnd = std::move(windowEnd);
			m_Eval.m_TimeWindowEnd = CFloatIn(m_WindowEnd.data(), u32(m_WindowEnd.size()), m_WindowEnd.size() == 1 ? 0u : 4u);
			TStridedMemoryView<CInt3>			rv(g.m_Result.data(), n);
			TStridedMemoryView<const CInt2>		pv(previous.data(), u32(previous.size()));
			CFloatIn							sv(start.data(), n), ev(endOffset.data(), n);
			EXPECT_TRUE(CallBinding("samplerEventStream:generate_int2_float_float_pCtxS", { &rv, m_Sampler.Get(), &pv, &sv, &ev, &m_Eval }));
			TMemoryView<u8>	record;
			if (g.m_Result[0].z() >= 0 && m_Eval.FindBoundTempBuffer(CStringId(EventsCPU::kEventCacheKey), record, u32(g.m_Result[0].z())))
			{
				memcpy(g.m_Header, record.Data(), 16);
				const u32	count = g.m_Header[0], pad = (count + 3) & ~3u;
				const u32	*words = reinterpret_cast<const u32*>(record.Data() + 16);
				g.m_Particles.assign(words, words + count);
				g.m_Events.assign(words + pad, words + pad + count);
				g.m_Offsets.assign(reinterpret_cast<const float*>(words + 2 * pad), reinterpret_cast<const float*>(words + 2 * pad) + count);
			}
			return g;
		}

		// "buildPayloadElement" over a generate result: the handle and the
		// element's header and values (as bytes).
		s32		BuildPayload(const std::vector<CInt3> &generated, s32 row, u32 outHeader[4], std::vector<u8> *values = nullptr)
		{
			std::vector<s32>	handles(generated.size(), -7);
			TStridedMemoryView<s32>				rv(handles.data(), u32(handles.size()));
			TStridedMemoryView<const CInt3>		gv(generated.data(), u32(generated.size()));
			EXPECT_TRUE(CallBinding("samplerEventStream:buildPayloadElement_int3_int_pCtxS", { &rv, m_Sampler.Get(), &gv, IntSlot(row), &m_Eval }));
			for (size_t i = 1; i < handles.size(); ++i)
				EXPECT_EQ(handles[i], -7) << "only the first element holds the handle";
			TMemoryView<u8>	element;
			if (m_Eval.FindBoundTempBuffer(CStringId(EventsCPU::kEventPayloadCacheKey), element, u32(handles[0])))
			{
				memcpy(outHeader, element.Data(), 16);
				if (values != nullptr)
					values->assign(element.Data() + 16, element.Data() + 16 + u64(outHeader[0]) * outHeader[1]);
			}
			return handles[0];
		}

		CSamplerTestContext					m_Ctx;
		CBindingTableScope					m_Bindings{ &ParticleScript::CPU::RegisterEventStreamSamplerFunctions };
		CParticleEvaluationContext			m_Eval;
		PParticleSamplerCPU_EventStream		m_Sampler;
		PParticleSamplerDescriptor_EventStream_Default	m_Inline;
		std::vector<float>					m_Times;
		std::vector<float>					m_WindowEnd;
	};

	template<typename T>
	std::vector<T>	FromBytes(const std::vector<u8> &bytes)
	{
		std::vector<T>	v(bytes.size() / sizeof(T));
		memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
		return v;
	}
}

TEST_F(EventStreamCPU, ElevenBindingsInOrder)
{
	const char	*golden[] =
	{
		"generate_int2_float_float_pCtxS", "buildPayloadElement_int3_int_pCtxS", "duration_pCtxI",
		"sampleFieldF1_int_int_float_pCtxI", "sampleFieldF2_int_int_float_pCtxI", "sampleFieldF3_int_int_float_pCtxI", "sampleFieldF4_int_int_float_pCtxI",
		"sampleFieldI1_int_int_float_pCtxI", "sampleFieldI2_int_int_float_pCtxI", "sampleFieldI3_int_int_float_pCtxI", "sampleFieldI4_int_int_float_pCtxI",
	};
	const TMemoryView<const EventsCPU::SFunctionEntry>	entries = EventsCPU::EventStreamSamplerFunctionEntries();
	ASSERT_EQ(entries.Count(), 11u);
	for (u32 i = 0; i < entries.Count(); ++i)
	{
		EXPECT_STREQ(entries[i].m_Prefix, "samplerEventStream");
		EXPECT_STREQ(entries[i].m_Name, golden[i]);
		Compiler::SCPUBinding	b;
		EXPECT_TRUE(Compiler::FindCPUBinding(CStringView((std::string("samplerEventStream:") + golden[i]).c_str()), b)) << golden[i];
	}
	EXPECT_TRUE(m_Bindings.m_Registered || !m_Bindings.m_Made);
}

TEST_F(EventStreamCPU, WindowsCountFromTheirStartToBeforeTheirEndAndAddThePreviousCounts)
{
	SetTimes({ 1.0f, 2.0f, 3.0f, 4.0f, 5.0f });
	m_Eval.m_EventCallCounter = 6;
	// Window ends are endOffset + the context's windowEnd (2 for all).
	//   p0 [1, 3): 1 and 2 (the start counts, the end does not);
	//   p1 [3.5, 3.9): none; p2 [4, 6) after 3 earlier events: 4 and 5;
	//   p3 [0, 1): none.
	const SGenerated	g = Generate({ 1.0f, 3.5f, 4.0f, 0.0f }, { 1.0f, 1.9f, 4.0f, -1.0f }, { 2.0f }, { CInt2(9, 0), CInt2(9, 1), CInt2(9, 3), CInt2(9, 0) });
	EXPECT_EQ(g.m_Result, (std::vector<CInt3>{ CInt3(0, 2, 6), CInt3(-1, 1, 6), CInt3(3, 5, 6), CInt3(-1, 0, 6) }));
	EXPECT_EQ(m_Eval.m_EventCallCounter, 7u);
	EXPECT_EQ(std::vector<u32>(g.m_Header, g.m_Header + 4), (std::vector<u32>{ 4, 0, 4, 0 }));
	EXPECT_EQ(g.m_Particles, (std::vector<u32>{ 0, 0, 2, 2 }));
	EXPECT_EQ(g.m_Events, (std::vector<u32>{ 0, 1, 3, 4 }));
	EXPECT_EQ(g.m_Offsets, (std::vector<float>{ 2.0f, 1.0f, 2.0f, 1.0f }));

	// The index row (the row past the payloads): each event's index among
	// all its particle's events; successive elements take handles g << 16 | i.
	u32					header[4] = {};
	std::vector<u8>		values;
	EXPECT_EQ(BuildPayload(g.m_Result, 0, header, &values), 6 << 16);
	EXPECT_EQ(std::vector<u32>(header, header + 4), (std::vector<u32>{ 4, 4, 0, 0 }));
	EXPECT_EQ(FromBytes<s32>(values), (std::vector<s32>{ 0, 1, 3, 4 }));
	EXPECT_EQ(BuildPayload(g.m_Result, 0, header), (6 << 16) | 1);
	// A row past the index row builds nothing: zeros of no size.
	EXPECT_EQ(BuildPayload(g.m_Result, 1, header), (6 << 16) | 2);
	EXPECT_EQ(std::vector<u32>(header, header + 4), (std::vector<u32>{ 4, 0, 0, 0 }));
}

TEST_F(EventStreamCPU, TimesOutOfOrderAreScannedFromTheFirstUpToOneAtOrPastTheEnd)
{
	// Ascending lists start at their window (binary search); any other list
	// is read from its first time and stops at the first time past the end.
	struct SCase { std::vector<float> m_Times; bool m_Ascending; CInt3 m_Expected; };
	const SCase	cases[] =
	{
		{ { 0.0f, 1.0f, 1.0f, 2.0f, 3.0f }, true, CInt3(1, 3, 0) },
		{ { 1.5f, 0.0f, 1.0f, 3.0f, 2.0f }, false, CInt3(0, 2, 0) },
		{ { 3.0f, 1.0f, 2.0f }, false, CInt3(-1, 0, 0) },
		{ { 1.0f, std::numeric_limits<float>::quiet_NaN(), 2.0f }, false, CInt3(0, 2, 0) },
	};
	for (const SCase &k : cases)
	{
		SetTimes(k.m_Times);
		EXPECT_EQ(m_Inline->m_TimesAscending, k.m_Ascending);
		m_Eval.m_EventCallCounter = 0;
		// The window [1, 2.5).
		EXPECT_EQ(Generate({ 1.0f }, { 0.0f }, { 2.5f }, { CInt2(0, 0) }).m_Result[0], k.m_Expected) << k.m_Times.size();
	}
}

TEST_F(EventStreamCPU, WithoutEventsTheRecordHoldsItsHeaderAndPayloadsStillGetAHandle)
{
	// No time at all (an inline sampler's own descriptor) and times outside
	// every window generate the same: (-1, previous, g).
	for (const std::vector<float> &times : { std::vector<float>{}, std::vector<float>{ 10.0f, 20.0f } })
	{
		SetTimes(times);
		const u32			slot = m_Eval.m_EventCallCounter;
		const SGenerated	g = Generate({ 0.0f, 0.0f }, { 0.0f, 0.0f }, { 1.0f, 1.0f }, { CInt2(0, 0), CInt2(0, 2) });
		EXPECT_EQ(g.m_Result, (std::vector<CInt3>{ CInt3(-1, 0, s32(slot)), CInt3(-1, 2, s32(slot)) }));
		EXPECT_EQ(std::vector<u32>(g.m_Header, g.m_Header + 4), (std::vector<u32>{ 0, 0, 0, 0 }));
		u32	header[4] = { 9, 9, 9, 9 };
		EXPECT_EQ(BuildPayload(g.m_Result, 0, header), s32(slot << 16));
		EXPECT_EQ(header[0], 0u);
	}
	SetTimes({});
	std::vector<float>	d(2, -1.0f);
	TStridedMemoryView<float>	dv(d.data(), 2);
	ASSERT_TRUE(CallBinding("samplerEventStream:duration_pCtxI", { &dv, m_Sampler.Get(), m_Ctx.Context() }));
	EXPECT_EQ(d, std::vector<float>(2, 0.0f));

	// The inline factory gives the same empty descriptor.
	SParticleDeclaration::SSampler	entry(CStringId("e"), nullptr);
	PParticleSamplerCPU				made;
	CParticleSamplerCPU_EventStream::Create(made, nullptr, 0u, entry, nullptr);
	ASSERT_NE(made, nullptr);
	ASSERT_NE(made->SamplerDescriptor(), nullptr);
	EXPECT_EQ(made->SamplerDescriptor()->SamplerKindID(), CInline::ClassSamplerKindID());
	EXPECT_EQ(static_cast<CInline*>(made->SamplerDescriptor())->m_TimeCount, 0u);
	EXPECT_STREQ(made->KindName(), "EventStream");
}

TEST_F(EventStreamCPU, PayloadRowsCopyTheirEventsValuesAndZerosPastTheirArray)
{
	SetTimes({ 0.0f, 1.0f, 2.0f, 3.0f });
	const std::vector<CFloat4>	f4 = { CFloat4(1, 2, 3, 4), CFloat4(5, 6, 7, 8), CFloat4(9, 10, 11, 12) };	// one value short
	const std::vector<u8>		b4 = { 1, 0, 1, 1, 0, 1, 0, 0, 1, 1, 1, 1, 0, 0, 0, 1 };
	const std::vector<CFloat4>	degrees = { CFloat4(0, 90, 0, 0), CFloat4(0, 0, 0, 0), CFloat4(0, 0, 0, 0), CFloat4(0, 0, 0, 0) };
	m_Inline->m_Payloads.PushBack({ u32(BaseType_Float3), 16u, f4.data(), u32(f4.size()) });
	m_Inline->m_Payloads.PushBack({ u32(BaseType_Bool2), 4u, b4.data(), 4u });
	m_Inline->m_Payloads.PushBack({ u32(BaseType_Float), 0u, nullptr, 0u });		// no values: constant
	m_Inline->m_Payloads.PushBack({ u32(BaseType_Quaternion), 16u, degrees.data(), 4u });
	m_Inline->m_Payloads.PushBack({ u32(BaseType_UWord3), 16u, f4.data(), 3u });		// unsupported size (6 bytes)
	// p0 gets events 1, 2 and 3, p1 event 2.
	const SGenerated	g = Generate({ 0.5f, 1.5f }, { 0.0f, 0.0f }, { 3.5f, 2.5f }, { CInt2(0, 0), CInt2(0, 0) });
	ASSERT_EQ(g.m_Events, (std::vector<u32>{ 1, 2, 3, 2 }));
	EXPECT_EQ(g.m_Particles, (std::vector<u32>{ 0, 0, 0, 1 }));

	u32				header[4] = {};
	std::vector<u8>	values;
	BuildPayload(g.m_Result, 0, header, &values);
	EXPECT_EQ(header[1], 12u);
	EXPECT_EQ(FromBytes<float>(values), (std::vector<float>{ 5, 6, 7, 9, 10, 11, 0, 0, 0, 9, 10, 11 }));
	BuildPayload(g.m_Result, 1, header, &values);
	EXPECT_EQ(header[1], 2u);
	EXPECT_EQ(values, (std::vector<u8>{ 0, 1, 1, 1, 0, 0, 1, 1 }));
	BuildPayload(g.m_Result, 2, header, &values);
	EXPECT_EQ(std::vector<u32>(header, header + 2), (std::vector<u32>{ 4, 0 }));
	BuildPayload(g.m_Result, 4, header, &values);
	EXPECT_EQ(header[1], 6u);
	EXPECT_EQ(values, std::vector<u8>(24, 0)) << "an unsupported size is cleared";

	// Orientation: Euler degrees in the Y-up right-handed frame, through the
	// float of bits 0x3C8EFA36 per degree, as a quaternion of the global
	// frame. Only event 0 has an angle here; use a window holding it.
	const SGenerated	q = Generate({ 0.0f }, { 0.0f }, { 0.5f }, { CInt2(0, 0) });
	ASSERT_EQ(q.m_Events, (std::vector<u32>{ 0 }));
	const float	kDeg = 0.017453294f;
	u32			bits;
	memcpy(&bits, &kDeg, 4);
	EXPECT_EQ(bits, 0x3C8EFA36u);
	const ECoordinateFrame	saved = CCoordinateFrame::GlobalFrame();
	struct SFrameCase { ECoordinateFrame m_Frame; CFloat4 m_Expected; };
	const float	h = std::sqrt(0.5f);
	// 90 degrees about the up axis: Y in the authoring frame, Z in a Z-up one.
	for (const SFrameCase &k : { SFrameCase{ Right_Handed_Y_Up, CFloat4(0, h, 0, h) }, SFrameCase{ Right_Handed_Z_Up, CFloat4(0, 0, h, h) } })
	{
		CCoordinateFrame::SetGlobalFrame(k.m_Frame);
		BuildPayload(q.m_Result, 3, header, &values);
		ASSERT_EQ(header[1], 16u);
		const std::vector<float>	v = FromBytes<float>(values);
		ASSERT_EQ(v.size(), 4u);
		for (u32 i = 0; i < 4; ++i)
			EXPECT_NEAR(v[i], k.m_Expected[i], 1e-6f) << k.m_Frame << " " << i;
	}
	CCoordinateFrame::SetGlobalFrame(saved);
}

TEST_F(EventStreamCPU, DurationIsTheLastEventsTime)
{
	SetTimes({ 1.0f, 2.0f, 5.0f });
	std::vector<float>	d(3, -1.0f);
	TStridedMemoryView<float>	dv(d.data(), 3);
	ASSERT_TRUE(CallBinding("samplerEventStream:duration_pCtxI", { &dv, m_Sampler.Get(), m_Ctx.Context() }));
	EXPECT_EQ(d, std::vector<float>(3, 5.0f));
	EXPECT_EQ(m_Inline->TimeRange(), CFloat2(1.0f, 5.0f));

	// The footprint: the times, and per row a value per time of at least its
	// type's size; the runtime sampler adds it to its descriptor counter.
	const std::vector<CFloat4>	values(3);
	ASSERT_TRUE(m_Inline->m_Payloads.Reserve(2));
	const u64	base = m_Inline->MemoryFootprint();
	m_Inline->m_Payloads.PushBack({ u32(BaseType_Float3), 16u, values.data(), 3u });
	m_Inline->m_Payloads.PushBack({ u32(BaseType_Float2), 0u, nullptr, 0u });
	EXPECT_EQ(m_Inline->MemoryFootprint(), base + 3 * 16 + 3 * 8);
	EXPECT_EQ(m_Sampler->MemoryFootprint().m_Counters[6], m_Inline->MemoryFootprint());
}

TEST_F(EventStreamCPU, BatchesSpanningTwoDescriptorsAreZeroFilledWhole)
{
	SetTimes({ 0.5f });
	PParticleSamplerDescriptor_EventStream_Default	other = Mem::New<CInline>();
	m_Eval.m_ParticleContext.m_SceneContext = &m_Ctx.m_Scene;
	m_Ctx.SetParticles({ 0, 1, 0 });

	// One descriptor for the batch: the override of instance 1 of the same
	// class as the sampler's own, or of the external class (same kind).
	ASSERT_TRUE(m_Ctx.Override(1, other));
	const SGenerated	split = Generate({ 0, 0, 0 }, { 0, 0, 0 }, { 1.0f }, { CInt2(0, 1), CInt2(0, 1), CInt2(0, 1) });
	EXPECT_EQ(split.m_Result, std::vector<CInt3>(3, CInt3(0)));
	EXPECT_EQ(m_Eval.m_EventCallCounter, 0u) << "no slot taken";
	std::vector<float>	d(3, -1.0f);
	TStridedMemoryView<float>	dv(d.data(), 3);
	ASSERT_TRUE(CallBinding("samplerEventStream:duration_pCtxI", { &dv, m_Sampler.Get(), m_Ctx.Context() }));
	EXPECT_EQ(d, (std::vector<float>{ 0.5f, 0.0f, 0.5f })) << "duration works run by run";

	// Every particle on one instance: one run, one descriptor.
	m_Ctx.SetParticles({ 1, 1, 1 });
	const SGenerated	whole = Generate({ 0, 0, 0 }, { 0, 0, 0 }, { 1.0f }, { CInt2(0, 1), CInt2(0, 1), CInt2(0, 1) });
	EXPECT_EQ(whole.m_Result, std::vector<CInt3>(3, CInt3(-1, 1, 0)));
	ASSERT_TRUE(m_Ctx.Override(1, Mem::New<CExternal>()));
	const SGenerated	ext = Generate({ 0, 0, 0 }, { 0, 0, 0 }, { 1.0f }, { CInt2(0, 1), CInt2(0, 1), CInt2(0, 1) });
	EXPECT_EQ(ext.m_Result, std::vector<CInt3>(3, CInt3(-1, 1, 1)));

	// A payload element naming a slot without record is refused: zeros.
	std::vector<s32>				handles(3, -7);
	std::vector<CInt3>				generated(3, CInt3(0, 0, 40));
	TStridedMemoryView<s32>			rv(handles.data(), 3);
	TStridedMemoryView<const CInt3>	gv(generated.data(), 3);
	{
		SReportScope	reports;
		ASSERT_TRUE(CallBinding("samplerEventStream:buildPayloadElement_int3_int_pCtxS", { &rv, m_Sampler.Get(), &gv, IntSlot(0), &m_Eval }));
		EXPECT_EQ(g_Reports, 1u);
		EXPECT_EQ(g_LastReport, "false|Control point shouldn't be reached.");
	}
	EXPECT_EQ(handles, std::vector<s32>(3, 0));
}

//----------------------------------------------------------------------------
// Recorded streams

namespace
{
	u32		FloatBits(float f) { u32 u; memcpy(&u, &f, 4); return u; }

	class EventStreamExternal : public EventStreamCPU
	{
	protected:
		void	Load(const std::vector<SCacheField> &fields, const std::vector<SCacheFrame> &frames, u32 lead = 0)
		{
			const std::vector<u8>	bytes = CacheBytes(fields, frames, lead);
			m_Cache = Mem::New<CSimulationCache>();
			CMessageStream	messages;
			ASSERT_TRUE(m_Cache->LoadFromMemory(bytes.data(), bytes.size(), messages));
			m_External = Mem::New<CExternal>();
			m_External->Reset();
			m_External->BindSimulationCache(*m_Cache);
			m_Sampler->m_SamplerDescriptor = m_External;
		}

		// One sampleField call; `stride` in elements of T (0: uniform).
		template<typename T>
		std::vector<T>	Sample(const char *fn, s32 field, std::vector<s32> elements, std::vector<float> times, T fill, u32 strideElems = 1)
		{
			const u32	n = u32(elements.size());
			std::vector<T>	out(strideElems == 0 ? 1 : n * strideElems, fill);
			TStridedMemoryView<T>		rv(out.data(), n, u32(sizeof(T)) * strideElems);
			TStridedMemoryView<const s32>	ev(elements.data(), n);
			CFloatIn					tv(times.data(), u32(times.size()), times.size() == 1 ? 0u : 4u);
			EXPECT_TRUE(CallBinding((std::string("samplerEventStream:") + fn).c_str(), { &rv, m_Sampler.Get(), IntSlot(field), &ev, &tv, m_Ctx.Context() }));
			return out;
		}

		PSimulationCache		m_Cache;
		PParticleSamplerDescriptor_EventStream_DefaultExternal	m_External;
	};

	const std::vector<SCacheField>	kPosId = { { "position", 3, 1 }, { "id", 1, 0 } };

	// Field 0 channel k of record r: float 10 r + k (+ 100 per frame); field 1: int r.
	SCacheFrame	PosIdFrame(float time, u32 points, u32 records, u32 frame)
	{
		return { time, points, records, Block(kPosId, records, [frame](u32 f, u32 r, u32 k) { return f == 0 ? FloatBits(float(100 * frame + 10 * r + k)) : r; }) };
	}
}

TEST_F(EventStreamExternal, EveryNewPointOfAFrameIsOneEvent)
{
	Load(kPosId, { PosIdFrame(0.0f, 2, 2, 0), PosIdFrame(1.0f, 2, 2, 1), PosIdFrame(2.0f, 5, 5, 2) });
	EXPECT_EQ(m_External->m_IdFieldIndex, 1u);
	EXPECT_EQ(m_External->TimeRange(), CFloat2(0.0f, 2.0f));
	// p0 [0.5, 2.5): frame 2 adds 3 points; p1 [-1, 0.5): frame 0's 4...
	// here 2 points; p2 [1.5, 1.8): none.
	const SGenerated	g = Generate({ 0.5f, -1.0f, 1.5f }, { 0.0f, 0.0f, 0.0f }, { 2.5f, 0.5f, 1.8f }, { CInt2(0, 0), CInt2(0, 0), CInt2(0, 0) });
	EXPECT_EQ(g.m_Result, (std::vector<CInt3>{ CInt3(2, 3, 0), CInt3(0, 2, 0), CInt3(-1, 0, 0) }));
	EXPECT_EQ(g.m_Particles, (std::vector<u32>{ 0, 0, 0, 1, 1 }));
	EXPECT_EQ(g.m_Events, (std::vector<u32>{ 2, 2, 2, 0, 0 }));
	EXPECT_EQ(g.m_Offsets, (std::vector<float>{ 0.5f, 0.5f, 0.5f, 0.5f, 0.5f }));

	// Rows: the fields (read with sampleField only), the index row, the age row.
	EXPECT_EQ(m_External->PayloadType(0).m_Type, u32(BaseType_Float3));
	EXPECT_EQ(m_External->PayloadType(1).m_Type, u32(BaseType_Int));
	EXPECT_EQ(m_External->PayloadType(3).m_Type, u32(BaseType_Float));
	EXPECT_EQ(m_External->PayloadType(4).m_Type, 0u);
	u32				header[4] = {};
	std::vector<u8>	values;
	BuildPayload(g.m_Result, 2, header, &values);
	EXPECT_EQ(FromBytes<s32>(values), (std::vector<s32>{ 0, 1, 2, 0, 1 }));
	BuildPayload(g.m_Result, 3, header, &values);
	EXPECT_EQ(FromBytes<float>(values), (std::vector<float>{ 0, 0, 0, 2, 2 })) << "duration 2 minus the frame's time";
	BuildPayload(g.m_Result, 0, header, &values);
	EXPECT_EQ(FromBytes<float>(values), std::vector<float>(15, 0.0f));

	// A window holding only frame 0 of 4 points gives 4 events.
	Load(kPosId, { PosIdFrame(0.0f, 4, 4, 0), PosIdFrame(1.0f, 6, 6, 1) });
	const SGenerated	first = Generate({ 0.0f }, { 0.0f }, { 0.5f }, { CInt2(0, 0) });
	EXPECT_EQ(first.m_Result[0].y(), 4);
}

TEST_F(EventStreamExternal, TheAgeRowIsTheDurationPastTheEventsFrame)
{
	Load(kPosId, { PosIdFrame(0.0f, 1, 1, 0), PosIdFrame(3.0f, 2, 2, 1), PosIdFrame(10.0f, 3, 3, 2) });
	const SGenerated	g = Generate({ 2.5f }, { 0.0f }, { 3.5f }, { CInt2(0, 0) });
	ASSERT_EQ(g.m_Events, (std::vector<u32>{ 1 }));
	u32				header[4] = {};
	std::vector<u8>	values;
	BuildPayload(g.m_Result, 3, header, &values);
	EXPECT_EQ(FromBytes<float>(values), (std::vector<float>{ 7.0f }));
}

TEST_F(EventStreamExternal, FieldsReadTheirElementsOfTheFrameAtEachTime)
{
	// Frame 1 (t = 1) holds 6 records, frame 2 (t = 2) 3.
	Load(kPosId, { PosIdFrame(0.0f, 2, 2, 0), PosIdFrame(1.0f, 6, 6, 1), PosIdFrame(2.0f, 6, 3, 2) });
	const CFloat3	fill(-1.0f);
	struct SCase { const char *m_Name; std::vector<s32> m_Elements; std::vector<float> m_Times; std::vector<CFloat3> m_Expected; };
	const SCase	cases[] =
	{
		{ "one run", { 0, 1, 2 }, { 1.0f }, { CFloat3(100, 101, 102), CFloat3(110, 111, 112), CFloat3(120, 121, 122) } },
		{ "past the records", { 5, 6 }, { 1.0f }, { CFloat3(150, 151, 152), CFloat3(0) } },
		{ "the records, not the points", { 2, 3 }, { 2.0f }, { CFloat3(220, 221, 222), CFloat3(0) } },
		{ "negative index", { -1, 0 }, { 1.0f }, { CFloat3(0), CFloat3(100, 101, 102) } },
		{ "frame at or after the time", { 1, 1, 1 }, { 0.5f, -3.0f, 1.0f }, { CFloat3(110, 111, 112), CFloat3(10, 11, 12), CFloat3(110, 111, 112) } },
		{ "late and NaN read the last", { 0, 0 }, { 9.0f, std::numeric_limits<float>::quiet_NaN() }, { CFloat3(200, 201, 202), CFloat3(200, 201, 202) } },
		{ "runs broken by index and time", { 3, 1, 2, 0 }, { 1.0f, 1.0f, 1.0f, 2.0f }, { CFloat3(130, 131, 132), CFloat3(110, 111, 112), CFloat3(120, 121, 122), CFloat3(200, 201, 202) } },
	};
	for (const SCase &k : cases)
		EXPECT_EQ(Sample<CFloat3>("sampleFieldF3_int_int_float_pCtxI", 0, k.m_Elements, k.m_Times, fill), k.m_Expected) << k.m_Name;
	EXPECT_EQ(Sample<s32>("sampleFieldI1_int_int_float_pCtxI", 1, { 4, 2 }, { 1.0f }, -1), (std::vector<s32>{ 4, 2 }));

	// Only the function of the field's exact type reads it; fields out of
	// range read zeros.
	EXPECT_EQ(Sample<CFloat4>("sampleFieldF4_int_int_float_pCtxI", 0, { 0, 1 }, { 1.0f }, CFloat4(-1.0f)), std::vector<CFloat4>(2, CFloat4(0)));
	EXPECT_EQ(Sample<CInt3>("sampleFieldI3_int_int_float_pCtxI", 0, { 0 }, { 1.0f }, CInt3(-1)), std::vector<CInt3>(1, CInt3(0)));
	EXPECT_EQ(Sample<float>("sampleFieldF1_int_int_float_pCtxI", 1, { 0 }, { 1.0f }, -1.0f), std::vector<float>(1, 0.0f));
	EXPECT_EQ(Sample<s32>("sampleFieldI1_int_int_float_pCtxI", 2, { 0 }, { 1.0f }, -1), std::vector<s32>(1, 0));

	// The result's stride: every other element written; stride 0, one value.
	const std::vector<CFloat3>	strided = Sample<CFloat3>("sampleFieldF3_int_int_float_pCtxI", 0, { 0, 1 }, { 1.0f }, fill, 2);
	EXPECT_EQ(strided, (std::vector<CFloat3>{ CFloat3(100, 101, 102), fill, CFloat3(110, 111, 112), fill }));
	EXPECT_EQ(Sample<CFloat3>("sampleFieldF3_int_int_float_pCtxI", 0, { 2, 3, 4 }, { 1.0f }, fill, 0), (std::vector<CFloat3>{ CFloat3(120, 121, 122) }));

	// An inline stream samples nothing.
	m_Sampler->m_SamplerDescriptor = m_Inline;
	EXPECT_EQ(Sample<CFloat3>("sampleFieldF3_int_int_float_pCtxI", 0, { 0 }, { 1.0f }, fill), std::vector<CFloat3>(1, CFloat3(0)));
}

TEST_F(EventStreamExternal, HalfFieldsWidenEveryHalfExactly)
{
	// One half float2 field after a float one: its offset counts the float's 4 bytes.
	const std::vector<SCacheField>	fields = { { "size", 1, 1 }, { "uv", 2, 2 } };
	const std::vector<u16>	halves = { 0x0001, 0x03FF, 0x8000, 0x3C00, 0xC500, 0x7BFF, 0x7C00, 0x0400, 0x8001, 0x3555 };
	const u32	records = u32(halves.size() / 2);
	std::vector<s32>	elements;
	for (u32 r = 0; r < records; ++r)
		elements.push_back(s32(r));
	// A block at an odd offset too: its halves are read where they lie.
	for (u32 lead : { 0u, 1u })
	{
		Load(fields, { { 0.0f, records, records, Block(fields, records, [&](u32 f, u32 r, u32 k) { return f == 0 ? FloatBits(7.0f) : u32(halves[2 * r + k]); }) } }, lead);
		// Dense (one conversion for the run) and strided (value by value).
		for (u32 stride : { 1u, 3u })
		{
			const std::vector<CFloat2>	v = Sample<CFloat2>("sampleFieldF2_int_int_float_pCtxI", 1, elements, { 0.0f }, CFloat2(-1.0f), stride);
			for (u32 r = 0; r < records; ++r)
				for (u32 k = 0; k < 2; ++k)
				{
					const float	expected = HalfFloat::ToFloat(halves[2 * r + k]);
					EXPECT_EQ(FloatBits(v[r * stride][k]), FloatBits(expected)) << "lead " << lead << " stride " << stride << " half " << std::hex << halves[2 * r + k];
				}
		}
		EXPECT_EQ(Sample<float>("sampleFieldF1_int_int_float_pCtxI", 0, { 0, 4 }, { 0.0f }, -1.0f), (std::vector<float>{ 7.0f, 7.0f }));
	}
}

TEST_F(EventStreamExternal, AResetDescriptorGeneratesAndSamplesNothing)
{
	Load(kPosId, { PosIdFrame(0.0f, 2, 2, 0) });
	const u64	bound = m_External->MemoryFootprint();
	EXPECT_EQ(bound, sizeof(CExternal) + 8u);
	m_External->Reset();
	EXPECT_EQ(m_External->m_IdFieldIndex, kInvalidIndex);
	const SGenerated	g = Generate({ -1.0f }, { 0.0f }, { 1.0f }, { CInt2(0, 0) });
	EXPECT_EQ(g.m_Result, (std::vector<CInt3>{ CInt3(-1, 0, 0) }));
	EXPECT_EQ(Sample<CFloat3>("sampleFieldF3_int_int_float_pCtxI", 0, { 0 }, { 0.0f }, CFloat3(-1.0f)), std::vector<CFloat3>(1, CFloat3(0)));
}

TEST_F(EventStreamExternal, OffsetsThatCannotBeAllocatedLeaveTheDescriptorReset)
{
	Load(kPosId, { PosIdFrame(0.0f, 2, 2, 0) });
	PParticleSamplerDescriptor_EventStream_DefaultExternal	fresh = Mem::New<CExternal>();
	ASSERT_NE(fresh, nullptr);
	{
		CScopedFailingAlloc	failing;
		fresh->BindSimulationCache(*m_Cache);
	}
	EXPECT_EQ(fresh->m_FrameCount, 0u);
	EXPECT_EQ(fresh->m_FieldCount, 0u);
	EXPECT_EQ(fresh->m_PointData, nullptr);
	m_Sampler->m_SamplerDescriptor = fresh;
	EXPECT_EQ(Sample<CFloat3>("sampleFieldF3_int_int_float_pCtxI", 0, { 0 }, { 0.0f }, CFloat3(-1.0f)), std::vector<CFloat3>(1, CFloat3(0)));
}
