// The event payload functions over a hand-made layer: element handles,
// interpolation per event (inline records) and value arrays per particle
// (deferred records), uniform elements, event numbers, the payload table,
// reading back in a spawned layer, and the table's names.
#include "ps_scripts_cpu_events_payload.h"
#include "events_fixture.h"
#include "scripts_cpu_events_internal.h"
#include "ps_scripts_cpu_events.h"

#include "ps_descriptor.h"
#include "ps_mediums.h"
#include "ps_scripts_model.h"
#include "ps_updater_cpu_eval_contexts.h"
#include "ps_test_scope.h"
#include "scripts_harness.h"

#include "cp_cpu_bindings.h"
#include "kr_assert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace Flarewisp;
namespace CPUFn = Flarewisp::ParticleScript::CPU;

namespace
{
	u32		g_Asserts = 0;
	std::vector<std::string>	g_AssertTexts;
	int		RecordAssert(const char *, const char *, u32, const char *failed, const char *, const char *message)
	{
		++g_Asserts;
		g_AssertTexts.push_back(std::string(failed) + "|" + message);
		return int(Assert::Action_Skip);
	}
	struct SAssertScope
	{
		SAssertScope() { g_Asserts = 0; g_AssertTexts.clear(); m_Previous = Assert::Handler(); Assert::SetHandler(&RecordAssert); }
		~SAssertScope() { Assert::SetHandler(m_Previous); }
		Assert::FHandler	m_Previous;
	};

	template<typename T> TStridedMemoryView<const T>	View(const std::vector<T> &v) { return TStridedMemoryView<const T>(v.data(), u32(v.size())); }
	template<typename T> TStridedMemoryView<const T>	Uniform(const T &v, u32 count) { return TStridedMemoryView<const T>(&v, count, 0); }

	CStringId	EventCacheKey() { return CStringId("_EventCache"); }

	// A collection and a medium whose layer declares one event with three
	// payloads; the evaluation context as the updater sets it up.
	struct SPayloadWorld
	{
		SPayloadWorld()
		{
			m_Collection = Mem::New<CParticleMediumCollection>();
			m_Descriptor = Mem::New<CParticleDescriptor>();
			SParticleDeclaration	&d = m_Descriptor->m_Declaration;
			const u32	e = d.AddEvent(CStringId("qw_burst"));
			for (const char *name : { "qw_heat", "qw_spin", "qw_tint" })
			{
				SParticleDeclaration::SEvent::SPayload	p;
				p.m_NameId = CStringId(name);
				p.m_Type = 33;
				d.m_Events[e].m_Payloads.PushBack(p);
			}
			m_Medium = CParticleMedium::Create(m_Collection.Get(), m_Descriptor);
			Setup();
		}
		void	Setup()
		{
			m_Context.Reset();		// ends the previous evaluation, as the updater's callers do
			m_Context.SetupEvCtx(nullptr, m_Medium.Get(), nullptr, TStridedMemoryView<const u32>(), nullptr, nullptr, TStridedMemoryView<const float>(),
								 TStridedMemoryView<const float>(), TStridedMemoryView<const float>(), SUpdateSimArgs(), false);
		}

		// The "_EventCache" record of an event call as trigger and generate
		// leave it: inline (particle index and fraction per event) or deferred
		// (n particles).
		void	InlineRecord(u32 slot, const std::vector<std::pair<u32, float>> &events)
		{
			const u32	n = u32(events.size()), padded = (n + 3) & ~3u;
			u32	*w = Record(slot, 16 + 12 * padded);
			w[0] = n;
			w[2] = n;
			for (u32 k = 0; k < n; ++k)
			{
				w[4 + k] = events[k].first;
				memcpy(&w[4 + padded + k], &events[k].second, 4);
			}
		}
		void	DeferredRecord(u32 slot, u32 particles, u32 total)
		{
			u32	*w = Record(slot, 16 + 24 * ((particles + 3) & ~3u));
			w[0] = particles;
			w[2] = total;
			w[3] = 1;
		}
		u32		*Record(u32 slot, u32 size)
		{
			TMemoryView<u8>	b;
			EXPECT_TRUE(m_Context.AcquireTempBuffer(EventCacheKey(), size, b, slot));
			memset(b.Data(), 0, size);
			return reinterpret_cast<u32*>(b.Data());
		}
		// The element record of a handle: header words, then the values.
		const u32	*Element(s32 handle) const
		{
			TMemoryView<u8>	b;
			return m_Context.FindBoundTempBuffer(CPUFn::EventPayloadCacheKey(), b, u32(handle)) ? reinterpret_cast<const u32*>(b.Data()) : nullptr;
		}
		template<typename T>
		std::vector<T>	Values(s32 handle, u32 count) const
		{
			const u32	*e = Element(handle);
			std::vector<T>	v(count);
			if (e != nullptr)
				memcpy(static_cast<void*>(v.data()), e + 4, count * sizeof(T));
			return v;
		}

		TRefPtr<CParticleMediumCollection>	m_Collection;
		TRefPtr<CParticleDescriptor>		m_Descriptor;
		PParticleMedium						m_Medium;
		CParticleEvaluationContext			m_Context;
	};

	// Element 0 of the handles names the event slot.
	typedef CPUFn::SEventHandle	SHandle;
	std::vector<SHandle>	Handles(s32 slot, const std::vector<s32> &counts = { 1 })
	{
		std::vector<SHandle>	h;
		for (s32 y : counts)
			h.push_back(SHandle{ 0, y, slot });
		return h;
	}

	template<typename T, u32 K>
	s32		Build(SPayloadWorld &w, const std::vector<SHandle> &handles, const TStridedMemoryView<const T> &a, const TStridedMemoryView<const T> &b, s32 mode)
	{
		s32	out = -7;
		CPUFn::_FnBuildPayloadElement<T, K>(TStridedMemoryView<s32>(&out, 1), View(handles), a, b, mode, &w.m_Context);
		return out;
	}
	template<typename T, u32 K>
	s32		BuildD(SPayloadWorld &w, const std::vector<SHandle> &handles, const TStridedMemoryView<const T> &a, const TStridedMemoryView<const T> &b,
				   const TStridedMemoryView<const T> &c, const TStridedMemoryView<const T> &d, s32 mode)
	{
		s32	out = -7;
		CPUFn::_FnBuildPayloadElementD<T, K>(TStridedMemoryView<s32>(&out, 1), View(handles), a, b, c, d, mode, &w.m_Context);
		return out;
	}

	CFloat4	AxisAngleZ(float angle) { return CFloat4(0.0f, 0.0f, std::sin(angle * 0.5f), std::cos(angle * 0.5f)); }

	void	ExpectNear4(const CFloat4 &a, const CFloat4 &b, const char *what)
	{
		for (u32 k = 0; k < 4; ++k)
			EXPECT_NEAR(a[k], b[k], 1e-6f) << what << " component " << k;
	}
}

//----------------------------------------------------------------------------
// Build

TEST(CPUEventPayload, HandlesCountElementsPerEventCall)
{
	SPayloadWorld	w;
	w.InlineRecord(2, { { 0, 0.5f } });
	const std::vector<CFloat3>	a = { CFloat3(1.0f, 2.0f, 3.0f) };
	const std::vector<SHandle>	h = Handles(2);
	EXPECT_EQ((Build<CFloat3, CPUFn::PayloadKind_Float>(w, h, View(a), View(a), 0)), 2 * 65536);
	EXPECT_EQ((Build<CFloat3, CPUFn::PayloadKind_Float>(w, h, View(a), View(a), 0)), 2 * 65536 + 1);
	// No events: the "none" handle, and the record's counter stays.
	EXPECT_EQ((Build<CFloat3, CPUFn::PayloadKind_Float>(w, Handles(-1), View(a), View(a), 0)), CPUFn::kNoPayloadElement);
	EXPECT_EQ((Build<CFloat3, CPUFn::PayloadKind_Float>(w, h, View(a), View(a), 0)), 2 * 65536 + 2);

	// A slot without record: reported, nothing written.
	SAssertScope	asserts;
	EXPECT_EQ((Build<CFloat3, CPUFn::PayloadKind_Float>(w, Handles(5), View(a), View(a), 0)), -7);
	EXPECT_EQ(g_Asserts, 1u);
	EXPECT_EQ(g_AssertTexts[0], "false|Control point shouldn't be reached.");

	// An empty record counts the element and stores nothing.
	w.InlineRecord(3, {});
	EXPECT_EQ((Build<CFloat3, CPUFn::PayloadKind_Float>(w, Handles(3), View(a), View(a), 0)), 3 * 65536);
	EXPECT_EQ(w.Element(3 * 65536), nullptr);
}

// One event's stored value, by type and mode, against the value it must
// have: float3 and int rows, the cubic tangents, the integer truncations.
TEST(CPUEventPayload, InlineValuesAtTheEventsFraction)
{
	SPayloadWorld	w;
	struct SCase { float m_U; s32 m_Mode; float m_A, m_B, m_C, m_D; float m_Float; s32 m_Int; };
	const SCase	cases[] =
	{
		{ 0.25f, 1, 0.0f, 4.0f, 0.0f, 0.0f, 1.0f, 1 },
		{ 0.5f, 1, 0.0f, 3.0f, 0.0f, 0.0f, 1.5f, 1 },			// 1.5 truncated
		{ 0.5f, 1, 0.0f, -3.0f, 0.0f, 0.0f, -1.5f, -1 },		// toward zero
		{ 0.5f, 2, 2.0f, 6.0f, 0.0f, 0.0f, 4.0f, 4 },			// linear too, but for orientations
		{ 0.7f, 0, 5.0f, 9.0f, 0.0f, 0.0f, 5.0f, 5 },
		{ 0.5f, 3, 0.0f, 1.0f, 1.0f, 0.0f, 0.625f, 0 },		// 0.5 + 0.125 x 2 - 0.125 x 1; the int 0.625 truncated
		{ 0.5f, 3, 0.0f, 8.0f, 4.0f, -4.0f, 5.0f, 5 },
		{ 1.0f, 3, 1.0f, 2.0f, 7.0f, 3.0f, 2.0f, 2 },
		{ 0.5f, 0x201, 0.0f, 4.0f, 0.0f, 0.0f, 2.0f, 2 },		// a sub-mode other than 3 changes nothing
	};
	for (const SCase &c : cases)
	{
		w.Setup();
		w.InlineRecord(0, { { 1, c.m_U } });
		const std::vector<SHandle>	h = Handles(0, { 1, 1 });
		const std::vector<CFloat1>	fa = { CFloat1(-100.0f), CFloat1(c.m_A) }, fb = { CFloat1(-100.0f), CFloat1(c.m_B) };
		const std::vector<CFloat1>	fc = { CFloat1(0.0f), CFloat1(c.m_C) }, fd = { CFloat1(0.0f), CFloat1(c.m_D) };
		const s32	hf = BuildD<CFloat1, CPUFn::PayloadKind_Float>(w, h, View(fa), View(fb), View(fc), View(fd), c.m_Mode);
		EXPECT_EQ(w.Values<float>(hf, 1)[0], c.m_Float) << c.m_U << " mode " << c.m_Mode;
		EXPECT_EQ(w.Element(hf)[2], u32(c.m_Mode & 0xFF00) | u32(c.m_Mode & 0xFF)) << c.m_Mode;

		const std::vector<CInt1>	ia = { CInt1(-100), CInt1(s32(c.m_A)) }, ib = { CInt1(-100), CInt1(s32(c.m_B)) };
		const std::vector<CInt1>	ic = { CInt1(0), CInt1(s32(c.m_C)) }, id = { CInt1(0), CInt1(s32(c.m_D)) };
		const s32	hi = BuildD<CInt1, CPUFn::PayloadKind_Int>(w, h, View(ia), View(ib), View(ic), View(id), c.m_Mode);
		EXPECT_EQ(w.Values<s32>(hi, 1)[0], c.m_Int) << c.m_U << " mode " << c.m_Mode;
	}

	// float3, mode 1, u = 0.25 between (0, 0, 0) and (4, 8, 12).
	w.Setup();
	w.InlineRecord(0, { { 0, 0.25f } });
	const std::vector<CFloat3>	a = { CFloat3(0.0f, 0.0f, 0.0f) }, b = { CFloat3(4.0f, 8.0f, 12.0f) };
	const s32	h3 = Build<CFloat3, CPUFn::PayloadKind_Float>(w, Handles(0), View(a), View(b), 1);
	const u32	*e = w.Element(h3);
	ASSERT_NE(e, nullptr);
	EXPECT_EQ((std::vector<u32>(e, e + 4)), (std::vector<u32>{ 1, 12, 1, 0 }));
	EXPECT_EQ(w.Values<CFloat3>(h3, 1)[0], CFloat3(1.0f, 2.0f, 3.0f));
	// Integer differences wrap in 32 bits rather than overflow.
	w.Setup();
	w.InlineRecord(0, { { 0, 0.0f }, { 0, 1.0f } });
	const std::vector<CInt2>	ia = { CInt2(2147483647, -5) }, ib = { CInt2(-2147483647 - 1, 5) };
	const s32	hw = Build<CInt2, CPUFn::PayloadKind_Int>(w, Handles(0), View(ia), View(ib), 1);
	EXPECT_EQ(w.Values<CInt2>(hw, 2), (std::vector<CInt2>{ CInt2(2147483647, -5), CInt2(2147483647, 5) }));
}

// Mode 3 with uniform zero tangents is mode 1, bit for bit; any other
// tangent keeps the cubic (whose values differ in their last bits).
TEST(CPUEventPayload, ZeroTangentsAreTheLinearMode)
{
	SPayloadWorld	w;
	std::vector<std::pair<u32, float>>	events;
	for (u32 k = 0; k < 16; ++k)
		events.push_back({ k % 4, float(k) / 15.0f * 0.9f + 0.03f });
	w.InlineRecord(0, events);
	const std::vector<SHandle>	h = Handles(0, { 1, 1, 1, 1 });
	const std::vector<CFloat2>	a = { CFloat2(0.1f, -3.3f), CFloat2(7.7f, 1.1f), CFloat2(-2.9f, 0.3f), CFloat2(1e3f, 5.5f) };
	const std::vector<CFloat2>	b = { CFloat2(9.1f, 2.3f), CFloat2(-1.7f, 4.1f), CFloat2(3.9f, -0.7f), CFloat2(1e-3f, 3.5f) };
	const s32	linear = Build<CFloat2, CPUFn::PayloadKind_Float>(w, h, View(a), View(b), 1);
	const s32	viaCubic = Build<CFloat2, CPUFn::PayloadKind_Float>(w, h, View(a), View(b), 3);
	EXPECT_EQ(w.Element(viaCubic)[2], 1u);
	EXPECT_EQ(w.Values<CFloat2>(viaCubic, 16), w.Values<CFloat2>(linear, 16));
	const CFloat2	zero(0.0f), nan(std::nanf(""));
	const s32	cubic = BuildD<CFloat2, CPUFn::PayloadKind_Float>(w, h, View(a), View(b), Uniform(zero, 4), Uniform(nan, 4), 3);
	EXPECT_EQ(w.Element(cubic)[2], 3u);		// NaN is not zero
	const s32	strided = BuildD<CFloat2, CPUFn::PayloadKind_Float>(w, h, View(a), View(b), View(std::vector<CFloat2>(4, zero)), Uniform(zero, 4), 3);
	EXPECT_EQ(w.Element(strided)[2], 3u);	// zero values, but not a uniform view
	const std::vector<CFloat2>	cv = w.Values<CFloat2>(strided, 16), lv = w.Values<CFloat2>(linear, 16);
	for (u32 k = 0; k < 16; ++k)
		EXPECT_NEAR(cv[k][0], lv[k][0], 1e-3f) << k;
	// The orientation's zero tangent is the identity.
	const std::vector<CFloat4>	qa(4, AxisAngleZ(0.0f)), qb(4, AxisAngleZ(1.0f));
	const CFloat4	identity(0.0f, 0.0f, 0.0f, 1.0f);
	EXPECT_EQ(w.Element(BuildD<CFloat4, CPUFn::PayloadKind_Orientation>(w, h, View(qa), View(qb), Uniform(identity, 4), Uniform(identity, 4), 3))[2], 1u);
	EXPECT_EQ(w.Element(Build<CFloat4, CPUFn::PayloadKind_Orientation>(w, h, View(qa), View(qb), 3))[2], 3u);
}

TEST(CPUEventPayload, OrientationsTakeTheShortArc)
{
	SPayloadWorld	w;
	w.InlineRecord(0, { { 0, 0.5f }, { 1, 0.5f }, { 2, 0.25f }, { 3, 0.5f } });
	const std::vector<SHandle>	h = Handles(0, { 1, 1, 1, 1 });
	const CFloat4	quarter = AxisAngleZ(1.5707963f);
	const CFloat4	minusQuarter(-quarter[0], -quarter[1], -quarter[2], -quarter[3]);
	const CFloat4	identity(0.0f, 0.0f, 0.0f, 1.0f);
	const std::vector<CFloat4>	a = { identity, identity, identity, quarter };
	const std::vector<CFloat4>	b = { quarter, minusQuarter, quarter, quarter };
	const std::vector<CFloat4>	slerp = w.Values<CFloat4>(Build<CFloat4, CPUFn::PayloadKind_Orientation>(w, h, View(a), View(b), 2), 4);
	ExpectNear4(slerp[0], AxisAngleZ(0.78539816f), "eighth turn");
	// -q is the same rotation: A is negated, the path stays the short one.
	ExpectNear4(slerp[1], CFloat4(-AxisAngleZ(0.78539816f)[0], 0.0f, -AxisAngleZ(0.78539816f)[2], -AxisAngleZ(0.78539816f)[3]), "short arc");
	ExpectNear4(slerp[2], AxisAngleZ(0.39269908f), "quarter of the way");
	EXPECT_EQ(slerp[3], quarter);	// equal ends: A itself
	// Modes 1 and 3: normalised linear, on the short arc too.
	const std::vector<CFloat4>	nlerp = w.Values<CFloat4>(Build<CFloat4, CPUFn::PayloadKind_Orientation>(w, h, View(a), View(b), 1), 4);
	ExpectNear4(nlerp[0], AxisAngleZ(0.78539816f), "normalised midpoint");
	ExpectNear4(nlerp[1], slerp[1], "normalised short arc");
	const CFloat4	q = nlerp[2];
	EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-6f);
}

// One uniform view as A and B: one value for all events; one strided view
// as both: mode 0, one value per event.
TEST(CPUEventPayload, SameViewAsBothEndsStoresOnce)
{
	SPayloadWorld	w;
	w.InlineRecord(0, { { 0, 0.1f }, { 1, 0.9f }, { 1, 0.2f }, { 2, 0.5f }, { 2, 0.6f } });
	const std::vector<SHandle>	h = Handles(0, { 1, 2, 2 });
	const CInt3		u(7, -8, 9);
	const s32		uniform = Build<CInt3, CPUFn::PayloadKind_Int>(w, h, Uniform(u, 3), Uniform(u, 3), 1);
	const u32		*e = w.Element(uniform);
	EXPECT_EQ((std::vector<u32>(e, e + 4)), (std::vector<u32>{ 5, 0, 0, 0 }));
	EXPECT_EQ(w.Values<CInt3>(uniform, 2), (std::vector<CInt3>{ u, CInt3(0, 0, 0) }));
	// A uniform element is one value even for a deferred record.
	w.DeferredRecord(1, 3, 500);
	const s32	deferred = Build<CInt3, CPUFn::PayloadKind_Int>(w, Handles(1, { 100, 200, 200 }), Uniform(u, 3), Uniform(u, 3), 2);
	EXPECT_EQ(w.Element(deferred)[1], 0u);
	EXPECT_EQ(w.Values<CInt3>(deferred, 1)[0], u);

	const std::vector<CInt3>	v = { CInt3(1, 1, 1), CInt3(2, 2, 2), CInt3(3, 3, 3) };
	const s32	same = Build<CInt3, CPUFn::PayloadKind_Int>(w, h, View(v), View(v), 3);
	e = w.Element(same);
	EXPECT_EQ((std::vector<u32>(e, e + 4)), (std::vector<u32>{ 5, 12, 0, 0 }));
	EXPECT_EQ(w.Values<CInt3>(same, 5), (std::vector<CInt3>{ v[0], v[1], v[1], v[2], v[2] }));
}

// Deferred records keep the mode's value arrays per particle, each pad(n)
// long; a uniform source fills its whole array.
TEST(CPUEventPayload, DeferredRecordsKeepTheValueArrays)
{
	SPayloadWorld	w;
	w.DeferredRecord(0, 5, 300);
	const std::vector<SHandle>	h = Handles(0, { 60, 60, 60, 60, 60 });
	const std::vector<CFloat1>	a = { CFloat1(1), CFloat1(2), CFloat1(3), CFloat1(4), CFloat1(5) };
	std::vector<CFloat1>		b(5);
	for (u32 i = 0; i < 5; ++i)
		b[i] = CFloat1(10.0f * float(i + 1));
	const CFloat1	c(-1.0f), d(-2.0f);
	struct SCase { s32 m_Mode; u32 m_Arrays; std::vector<float> m_Expected; };
	const SCase	cases[] =
	{
		{ 0, 1, { 1, 2, 3, 4, 5, 0, 0, 0 } },
		{ 1, 2, { 1, 2, 3, 4, 5, 0, 0, 0, 10, 20, 30, 40, 50, 0, 0, 0 } },
		{ 0x302, 2, { 1, 2, 3, 4, 5, 0, 0, 0, 10, 20, 30, 40, 50, 0, 0, 0 } },
		{ 3, 4, { 1, 2, 3, 4, 5, 0, 0, 0, 10, 20, 30, 40, 50, 0, 0, 0, -1, -1, -1, -1, -1, 0, 0, 0, -2, -2, -2, -2, -2, 0, 0, 0 } },
	};
	for (const SCase &k : cases)
	{
		const s32	handle = BuildD<CFloat1, CPUFn::PayloadKind_Float>(w, h, View(a), View(b), Uniform(c, 5), Uniform(d, 5), k.m_Mode);
		const u32	*e = w.Element(handle);
		ASSERT_NE(e, nullptr);
		EXPECT_EQ((std::vector<u32>(e, e + 4)), (std::vector<u32>{ 5, 4, u32(k.m_Mode), 0 })) << k.m_Mode;
		const std::vector<float>	values = w.Values<float>(handle, 8 * k.m_Arrays);
		EXPECT_EQ(values, k.m_Expected) << k.m_Mode;
	}
	// Views with a stride of their own are gathered.
	struct SPadded { CFloat3 m_Value; float m_Pad; };
	std::vector<SPadded>	padded(5);
	for (u32 i = 0; i < 5; ++i)
		padded[i] = { CFloat3(float(i), -float(i), 0.5f), 99.0f };
	const TStridedMemoryView<const CFloat3>	pv(&padded[0].m_Value, 5, sizeof(SPadded));
	const s32	gathered = Build<CFloat3, CPUFn::PayloadKind_Float>(w, h, pv, pv, 0);
	EXPECT_EQ(w.Values<CFloat3>(gathered, 5)[4], CFloat3(4.0f, -4.0f, 0.5f));
}

// An int payload with sub-mode 3 holds event numbers, whatever its views;
// a bool payload with it stores zeros.
TEST(CPUEventPayload, EventNumbers)
{
	SPayloadWorld	w;
	// Particle 0 emits two events (count 5 after the call), particle 1 none,
	// particle 2 three (count 9).
	w.InlineRecord(0, { { 0, 0.2f }, { 0, 0.7f }, { 2, 0.1f }, { 2, 0.4f }, { 2, 0.9f } });
	const std::vector<SHandle>	h = Handles(0, { 5, 3, 9 });
	const CInt1	any(42);
	const s32	numbers = Build<CInt1, CPUFn::PayloadKind_Int>(w, h, Uniform(any, 3), Uniform(any, 3), 0x301);
	const u32	*e = w.Element(numbers);
	EXPECT_EQ((std::vector<u32>(e, e + 4)), (std::vector<u32>{ 5, 4, 0x300, 0 }));
	EXPECT_EQ(w.Values<s32>(numbers, 5), (std::vector<s32>{ 3, 4, 6, 7, 8 }));
	const s32	flags = Build<CInt1, CPUFn::PayloadKind_Bool>(w, h, Uniform(any, 3), Uniform(any, 3), 0x300);
	EXPECT_EQ(w.Element(flags)[1], 4u);
	EXPECT_EQ(w.Values<s32>(flags, 5), std::vector<s32>(5, 0));
	// Wider ints keep interpolating.
	const std::vector<CInt2>	i2 = { CInt2(1, 1), CInt2(2, 2), CInt2(3, 3) };
	EXPECT_EQ(w.Element(Build<CInt2, CPUFn::PayloadKind_Int>(w, h, View(i2), View(i2), 0x303))[2], 0x300u);

	// Deferred: each particle's count.
	w.DeferredRecord(1, 3, 1500);
	const s32	deferred = Build<CInt1, CPUFn::PayloadKind_Int>(w, Handles(1, { 600, 0, 900 }), Uniform(any, 3), Uniform(any, 3), 0x300);
	EXPECT_EQ(w.Values<s32>(deferred, 4), (std::vector<s32>{ 600, 0, 900, 0 }));
}

TEST(CPUEventPayload, ModesAboveThreeBuildNothing)
{
	SPayloadWorld	w;
	w.InlineRecord(0, { { 0, 0.5f } });
	const std::vector<CFloat1>	a = { CFloat1(1.0f) }, b = { CFloat1(2.0f) };
	const s32	handle = Build<CFloat1, CPUFn::PayloadKind_Float>(w, Handles(0), View(a), View(b), 4);
	EXPECT_EQ(handle, 0);
	EXPECT_EQ(w.Element(handle), nullptr);
	// Nor with one view at both ends, which is mode 0 only for modes up to 2.
	EXPECT_EQ(w.Element(Build<CFloat1, CPUFn::PayloadKind_Float>(w, Handles(0), View(a), View(a), 9)), nullptr);
	EXPECT_EQ(w.Element(Build<CFloat1, CPUFn::PayloadKind_Float>(w, Handles(0), View(a), View(a), 2))[2], 0u);
}

// The records trigger and generate leave, as the builds read them: the
// triggering particles' fractions, clamped; generate's events of a particle
// in a row (their event numbers), and its deferred form past the threshold.
TEST(CPUEventPayload, BuildsOverTriggerAndGenerateRecords)
{
	SPayloadWorld	w;
	const std::vector<s32>		condition = { -1, 0, -1, -1 };
	const std::vector<float>	fraction = { 0.25f, 0.5f, -1.0f, 3.0f };
	std::vector<SHandle>		h(4);
	CPUFn::_FnTriggerEvent(TStridedMemoryView<SHandle>(h.data(), 4), View(condition), View(fraction), &w.m_Context);
	ASSERT_EQ(h[0].m_Slot, 0);
	const std::vector<CFloat3>	a(4, CFloat3(0.0f)), b = { CFloat3(4.0f, 8.0f, 12.0f), CFloat3(1.0f), CFloat3(2.0f), CFloat3(3.0f) };
	const s32	triggered = Build<CFloat3, CPUFn::PayloadKind_Float>(w, h, View(a), View(b), 1);
	EXPECT_EQ(triggered, 0);
	EXPECT_EQ(w.Values<CFloat3>(triggered, 3), (std::vector<CFloat3>{ CFloat3(1.0f, 2.0f, 3.0f), CFloat3(0.0f), CFloat3(3.0f) }));

	// carry 0.5, amount 2, spacing 1: two events at u = 0.25 and 0.75, the
	// running count 7 + 2.
	const float	carry = 0.5f;
	CPUFn::SEventGeneratorState	state;
	memcpy(&state.m_Carry, &carry, 4);
	state.m_Count = 7;
	const float	two = 2.0f, one = 1.0f, zero = 0.0f;
	std::vector<SHandle>	g(2);
	CPUFn::_FnGenerateEvent(TStridedMemoryView<SHandle>(g.data(), 2), Uniform(state, 2), Uniform(two, 2), Uniform(one, 2), Uniform(zero, 2), Uniform(one, 2), &w.m_Context);
	ASSERT_EQ(g[0].m_Slot, 1);
	const CInt1	any(0);
	const s32	numbers = Build<CInt1, CPUFn::PayloadKind_Int>(w, g, Uniform(any, 2), Uniform(any, 2), 0x300);
	EXPECT_EQ(w.Values<s32>(numbers, 4), (std::vector<s32>{ 7, 8, 7, 8 }));
	const std::vector<CFloat1>	fa = { CFloat1(0.0f), CFloat1(10.0f) }, fb = { CFloat1(4.0f), CFloat1(20.0f) };
	const s32	linear = Build<CFloat1, CPUFn::PayloadKind_Float>(w, g, View(fa), View(fb), 1);
	EXPECT_EQ(w.Values<float>(linear, 4), (std::vector<float>{ 1.0f, 3.0f, 12.5f, 17.5f }));

	// 128 particles emitting 200 events: deferred, the mode's arrays per particle.
	std::vector<float>	amounts(128, 1.0f);
	amounts[0] = 73.0f;
	std::vector<CPUFn::SEventGeneratorState>	states(128);
	std::vector<SHandle>	many(128);
	CPUFn::_FnGenerateEvent(TStridedMemoryView<SHandle>(many.data(), 128), View(states), View(amounts), Uniform(one, 128), Uniform(zero, 128),
							Uniform(one, 128), &w.m_Context);
	std::vector<CFloat2>	va(128), vb(128);
	for (u32 i = 0; i < 128; ++i)
	{
		va[i] = CFloat2(float(i), 0.0f);
		vb[i] = CFloat2(0.0f, float(i));
	}
	const s32	deferred = BuildD<CFloat2, CPUFn::PayloadKind_Float>(w, many, View(va), View(vb), View(vb), View(va), 3);
	const u32	*e = w.Element(deferred);
	ASSERT_NE(e, nullptr);
	EXPECT_EQ((std::vector<u32>(e, e + 4)), (std::vector<u32>{ 128, 8, 3, 0 }));
	const std::vector<CFloat2>	arrays = w.Values<CFloat2>(deferred, 4 * 128);
	EXPECT_EQ(arrays[127], va[127]);
	EXPECT_EQ(arrays[128 + 5], vb[5]);
	EXPECT_EQ(arrays[256 + 9], vb[9]);
	EXPECT_EQ(arrays[384 + 127], va[127]);
	const s32	counts = Build<CInt1, CPUFn::PayloadKind_Int>(w, many, Uniform(any, 128), Uniform(any, 128), 0x300);
	EXPECT_EQ(w.Values<s32>(counts, 2), (std::vector<s32>{ 73, 1 }));
}

//----------------------------------------------------------------------------
// Payload table

TEST(CPUEventPayload, PayloadTableEntries)
{
	SPayloadWorld	w;
	w.m_Context.m_EventCallCounter = 1;
	w.InlineRecord(1, { { 0, 0.5f }, { 1, 0.5f } });
	const std::vector<SHandle>	h = Handles(1, { 1, 1 });
	const std::vector<CFloat3>	a = { CFloat3(1.0f), CFloat3(2.0f) };
	const s32	element = Build<CFloat3, CPUFn::PayloadKind_Float>(w, h, View(a), View(a), 0);

	s32	baked = -7;
	CPUFn::_FnInitPayload(TStridedMemoryView<s32>(&baked, 1), 0, 4, View(h), &w.m_Context);
	EXPECT_EQ(baked, 4);
	TMemoryView<u8>	table;
	ASSERT_TRUE(w.m_Context.FindBoundTempBuffer(CPUFn::Internal::EventBakedCacheKey(), table, 4));
	const u32	*t = reinterpret_cast<const u32*>(table.Data());
	EXPECT_EQ((std::vector<u32>(t, t + 4)), (std::vector<u32>{ 3, 2, 1, 0 }));
	const std::vector<u8>	empty(table.Data() + 16, table.Data() + 16 + 72);
	EXPECT_EQ(empty, std::vector<u8>(72, 0));

	// Slot 1 of 3; out as another view gets the handle.
	s32	chained = -7;
	CPUFn::_FnAppendPayloadEventMember(TStridedMemoryView<s32>(&chained, 1), 0, TStridedMemoryView<const s32>(&baked, 1), 1,
										TStridedMemoryView<const s32>(&element, 1), &w.m_Context);
	EXPECT_EQ(chained, 4);
	CPUFn::SEventBakedEntry	entry;
	memcpy(&entry, table.Data() + 16 + 24, sizeof(entry));
	EXPECT_EQ(entry.m_Data, reinterpret_cast<const u8*>(w.Element(element)) + 16);
	EXPECT_EQ(entry.m_Count, 2u);
	EXPECT_EQ(entry.m_ValueSize, 12u);
	EXPECT_EQ(entry.m_Mode, 0u);
	EXPECT_EQ(std::vector<u8>(table.Data() + 16, table.Data() + 40), std::vector<u8>(24, 0));

	// A slot index equal to the count leaves the table as it was.
	const std::vector<u8>	before(table.Data(), table.Data() + 88);
	CPUFn::_FnAppendPayloadEventMember(TStridedMemoryView<s32>(&baked, 1), 0, TStridedMemoryView<const s32>(&baked, 1), 3,
										TStridedMemoryView<const s32>(&element, 1), &w.m_Context);
	EXPECT_EQ(std::vector<u8>(table.Data(), table.Data() + 88), before);

	// No events: the "none" handle passes through and nothing is looked up.
	s32	none = -7;
	CPUFn::_FnInitPayload(TStridedMemoryView<s32>(&none, 1), 0, 5, View(Handles(-1)), &w.m_Context);
	EXPECT_EQ(none, CPUFn::kNoBakedPayload);
	s32	passed = -7;
	SAssertScope	asserts;
	CPUFn::_FnAppendPayloadEventMember(TStridedMemoryView<s32>(&passed, 1), 0, TStridedMemoryView<const s32>(&none, 1), 0,
										TStridedMemoryView<const s32>(&CPUFn::kNoPayloadElement, 1), &w.m_Context);
	EXPECT_EQ(passed, CPUFn::kNoBakedPayload);
	EXPECT_EQ(g_Asserts, 0u);

	// An event index past the layer's events: nothing at all.
	s32	untouched = -7;
	CPUFn::_FnInitPayload(TStridedMemoryView<s32>(&untouched, 1), 1, 6, View(h), &w.m_Context);
	CPUFn::_FnAppendPayloadEventMember(TStridedMemoryView<s32>(&untouched, 1), 1, TStridedMemoryView<const s32>(&baked, 1), 0,
										TStridedMemoryView<const s32>(&element, 1), &w.m_Context);
	EXPECT_EQ(untouched, -7);

	// Missing records are reported: a table at an unbound slot, an element
	// of a mode that built nothing, an event slot without record.
	s32	unbound = 9;
	CPUFn::_FnAppendPayloadEventMember(TStridedMemoryView<s32>(&unbound, 1), 0, TStridedMemoryView<const s32>(&unbound, 1), 0,
										TStridedMemoryView<const s32>(&element, 1), &w.m_Context);
	EXPECT_EQ(g_Asserts, 1u);
	const std::vector<CFloat3>	b = { CFloat3(3.0f), CFloat3(4.0f) };
	const s32	nothing = Build<CFloat3, CPUFn::PayloadKind_Float>(w, h, View(a), View(b), 5);
	CPUFn::_FnAppendPayloadEventMember(TStridedMemoryView<s32>(&baked, 1), 0, TStridedMemoryView<const s32>(&baked, 1), 0,
										TStridedMemoryView<const s32>(&nothing, 1), &w.m_Context);
	EXPECT_EQ(g_Asserts, 2u);
	CPUFn::_FnInitPayload(TStridedMemoryView<s32>(&untouched, 1), 0, 6, View(Handles(7)), &w.m_Context);
	EXPECT_EQ(g_Asserts, 3u);
	EXPECT_EQ(untouched, -7);

	// A record of zero events: the table lists them, appending stops quietly.
	w.InlineRecord(2, {});
	s32	zero = -7;
	CPUFn::_FnInitPayload(TStridedMemoryView<s32>(&zero, 1), 0, 7, View(Handles(2)), &w.m_Context);
	EXPECT_EQ(zero, 7);
	CPUFn::_FnAppendPayloadEventMember(TStridedMemoryView<s32>(&zero, 1), 0, TStridedMemoryView<const s32>(&zero, 1), 0,
										TStridedMemoryView<const s32>(&CPUFn::kNoPayloadElement, 1), &w.m_Context);
	EXPECT_EQ(g_Asserts, 3u);
}

//----------------------------------------------------------------------------
// Reading back

namespace
{
	// A spawned layer reading "qw_a" (float3), "qw_b" (orientation) and
	// "qw_c" (int2), with the spawning event's payload view.
	struct SSpawnWorld : SPayloadWorld
	{
		SSpawnWorld()
		{
			for (const auto &p : { std::pair<const char*, u32>{ "qw_a", 33 }, { "qw_b", 36 }, { "qw_c", 26 } })
			{
				SParticleDeclaration::SEvent::SPayload	r;
				r.m_NameId = CStringId(p.first);
				r.m_Type = p.second;
				m_Descriptor->m_Declaration.m_RootEvent.m_Payloads.PushBack(r);
			}
		}
		void	Spawn(std::vector<SEventPayloadView::SElement> elements, std::vector<SEventPayloadView::SStream> streams, u32 first, u32 count)
		{
			m_Elements = elements;
			m_Streams = streams;
			m_View.m_Elements = TMemoryView<const SEventPayloadView::SElement>(m_Elements.data(), u32(m_Elements.size()));
			m_View.m_Streams = TMemoryView<const SEventPayloadView::SStream>(m_Streams.data(), u32(m_Streams.size()));
			m_View.m_FirstElement = first;
			m_View.m_ElementCount = count;
			m_Context.m_EventPayloadView = &m_View;
		}
		template<typename T, u32 _TypeId>
		std::vector<T>	Extract(u32 index, u32 lanes, const T &fill)
		{
			std::vector<T>	out(lanes, fill);
			CPUFn::_FnExtractPayloadElement<_TypeId>(TStridedMemoryView<u8>(reinterpret_cast<u8*>(out.data()), lanes, sizeof(T)), index, &m_Context);
			return out;
		}
		bool	Has(u32 index) { return CPUFn::_FnHasPayloadElement(index, &m_Context.m_ParticleContext); }

		std::vector<SEventPayloadView::SElement>	m_Elements;
		std::vector<SEventPayloadView::SStream>		m_Streams;
		SEventPayloadView							m_View;
	};

	SEventPayloadView::SElement	Element(const char *name, u32 type) { SEventPayloadView::SElement e; e.m_NameId = CStringId(name); e.m_Type = type; return e; }
}

TEST(CPUEventPayload, ExtractReadsTheSpawningEventsValues)
{
	SSpawnWorld	w;
	const CFloat4	identity(0.0f, 0.0f, 0.0f, 1.0f), junk4(-9.0f);
	const CFloat3	junk3(-9.0f);
	// Without a spawning event: the defaults, and no payload.
	EXPECT_EQ((w.Extract<CFloat3, 33>(0, 3, junk3)), std::vector<CFloat3>(3, CFloat3(0.0f)));
	EXPECT_EQ((w.Extract<CFloat4, 36>(1, 3, junk4)), std::vector<CFloat4>(3, identity));
	EXPECT_FALSE(w.Has(0));

	// The event carries qw_c as int3 (another type), qw_a, and not qw_b;
	// the range starts at its element 2 and holds 3 of them.
	std::vector<CFloat3>	a(8);
	for (u32 i = 0; i < 8; ++i)
		a[i] = CFloat3(float(i), float(10 * i), 0.5f);
	const CInt3	c(1, 2, 3);
	w.Spawn({ Element("qw_c", 27), Element("qw_z", 33), Element("qw_a", 33) },
			{ { reinterpret_cast<const u8*>(&c), 0 }, { reinterpret_cast<const u8*>(a.data()), 12 }, { reinterpret_cast<const u8*>(a.data()), 12 } }, 2, 3);
	EXPECT_EQ((w.Extract<CFloat3, 33>(0, 5, junk3)),
			  (std::vector<CFloat3>{ a[2], a[3], a[4], CFloat3(0.0f), CFloat3(0.0f) }));		// lanes past the held elements: the default
	EXPECT_EQ((w.Extract<CFloat4, 36>(1, 2, junk4)), std::vector<CFloat4>(2, identity));
	EXPECT_EQ((w.Extract<CInt2, 26>(2, 2, CInt2(-9))), std::vector<CInt2>(2, CInt2(0)));
	EXPECT_EQ((std::vector<bool>{ w.Has(0), w.Has(1), w.Has(2), w.Has(3) }), (std::vector<bool>{ true, false, true, false }));	// by name only

	// A uniform stream serves every lane; a stride below the value size, no
	// data or no held element reads as absent.
	w.Spawn({ Element("qw_a", 33) }, { { reinterpret_cast<const u8*>(&a[5]), 0 } }, 7, 4);
	EXPECT_EQ((w.Extract<CFloat3, 33>(0, 4, junk3)), std::vector<CFloat3>(4, a[5]));
	for (const SEventPayloadView::SStream &s : { SEventPayloadView::SStream{ reinterpret_cast<const u8*>(a.data()), 8 }, SEventPayloadView::SStream{ nullptr, 12 } })
	{
		w.Spawn({ Element("qw_a", 33) }, { s }, 0, 4);
		EXPECT_EQ((w.Extract<CFloat3, 33>(0, 2, junk3)), std::vector<CFloat3>(2, CFloat3(0.0f)));
	}
	w.Spawn({ Element("qw_a", 33) }, { { reinterpret_cast<const u8*>(a.data()), 12 } }, 0, 0);
	EXPECT_EQ((w.Extract<CFloat3, 33>(0, 2, junk3)), std::vector<CFloat3>(2, CFloat3(0.0f)));
	// Strided out views are written at their stride.
	w.Spawn({ Element("qw_a", 33) }, { { reinterpret_cast<const u8*>(a.data()), 12 } }, 1, 8);
	std::vector<CFloat4>	wide(3, junk4);
	CPUFn::_FnExtractPayloadElement<33>(TStridedMemoryView<u8>(reinterpret_cast<u8*>(wide.data()), 3, 16), 0, &w.m_Context);
	EXPECT_EQ(wide[2], CFloat4(3.0f, 30.0f, 0.5f, -9.0f));
}

// The orientation default goes only to packed or single uniform outputs.
TEST(CPUEventPayload, OrientationDefaultNeedsPackedOutput)
{
	SSpawnWorld		w;
	SAssertScope	asserts;
	std::vector<float>	out(12, -9.0f);
	CPUFn::_FnExtractPayloadElement<36>(TStridedMemoryView<u8>(reinterpret_cast<u8*>(out.data()), 2, 24), 1, &w.m_Context);
	EXPECT_EQ(out, std::vector<float>(12, -9.0f));
	ASSERT_EQ(g_Asserts, 1u);
	EXPECT_EQ(g_AssertTexts[0], "outValues.Stride() == 0x10 || (outValues.Virtual() && outValues.Count() == 1)|"
								"outValues.Stride() == 0x10 || (outValues.Virtual() && outValues.Count() == 1)");
	CPUFn::_FnExtractPayloadElement<36>(TStridedMemoryView<u8>(reinterpret_cast<u8*>(out.data()), 1, 0), 1, &w.m_Context);
	EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 4), (std::vector<float>{ 0, 0, 0, 1 }));
	CPUFn::_FnExtractPayloadElement<36>(TStridedMemoryView<u8>(reinterpret_cast<u8*>(out.data()), 3, 0), 1, &w.m_Context);
	EXPECT_EQ(g_Asserts, 2u);
}

// Every element type carries its value from the emitting call to the
// spawned layer: built, listed in a table, then read back through the
// table entry's data as the event tasks hand it on.
TEST(CPUEventPayload, EveryElementTypeRoundTrips)
{
	struct SType { u32 m_TypeId; u32 m_Size; const char *m_Extract; };
	const SType	types[] =
	{
		{ 1, 4, "B1" }, { 2, 8, "B2" }, { 3, 12, "B3" }, { 4, 16, "B4" }, { 25, 4, "I1" }, { 26, 8, "I2" }, { 27, 12, "I3" }, { 28, 16, "I4" },
		{ 31, 4, "F1" }, { 32, 8, "F2" }, { 33, 12, "F3" }, { 34, 16, "F4" }, { 36, 16, "O" },
	};
	const TMemoryView<const CPUFn::SFunctionEntry>	entries = CPUFn::EventPayloadFunctionEntries();
	ASSERT_EQ(entries.Count(), 42u);
	for (u32 t = 0; t < 13; ++t)
	{
		SSpawnWorld	w;
		w.InlineRecord(0, { { 0, 0.0f }, { 1, 1.0f } });
		const std::vector<SHandle>	h = Handles(0, { 1, 1 });
		// Two particles' values with distinct bytes; an orientation of unit length.
		u32	a[8], b[8];
		for (u32 k = 0; k < 8; ++k)
		{
			a[k] = 0x40000000u + k * 0x100000u;
			b[k] = 0x3F000000u + k * 0x100000u;
		}
		if (types[t].m_TypeId == 36)
		{
			const float	qa[8] = { 0, 0, 0, 1, 0, 0, 0, 1 }, qb[8] = { 0, 0, 1, 0, 0, 0, 1, 0 };
			memcpy(a, qa, 32);
			memcpy(b, qb, 32);
		}
		const u32	size = types[t].m_Size;
		Compiler::SCPUStreamView	out = { nullptr, 1, 4 }, hv = { const_cast<SHandle*>(h.data()), 2, 12 };
		Compiler::SCPUStreamView	av = { a, 2, size }, bv = { b, 2, size };
		s32	handle = -7;
		out.m_Data = &handle;
		void	*slots[6] = { &out, &hv, &av, &bv, reinterpret_cast<void*>(uintptr_t(1)), &w.m_Context };
		const CPUFn::SFunctionEntry	&build = entries[t];
		reinterpret_cast<Compiler::FCPUCallStub>(build.m_Binding.m_CallStub)(slots, 6, build.m_Binding.m_Function, nullptr);
		ASSERT_EQ(handle, 0) << build.m_Name;
		// Event 0 at u = 0 is particle 0's A, event 1 at u = 1 particle 1's B.
		std::vector<u8>	expected(2 * size);
		memcpy(expected.data(), a, size);
		memcpy(expected.data() + size, reinterpret_cast<const u8*>(b) + size, size);
		const u32	*e = w.Element(handle);
		ASSERT_NE(e, nullptr);
		EXPECT_EQ(e[1], size) << build.m_Name;
		EXPECT_EQ(std::vector<u8>(reinterpret_cast<const u8*>(e + 4), reinterpret_cast<const u8*>(e + 4) + 2 * size), expected) << build.m_Name;
		// The form with tangents, cubic with zero tangents of its own: the same
		// values at u = 0 and 1 (normalised linear for orientations).
		const u32	zeros[8] = {};
		Compiler::SCPUStreamView	cv = { const_cast<u32*>(zeros), 2, size };
		s32	handleD = -7;
		out.m_Data = &handleD;
		void	*dslots[8] = { &out, &hv, &av, &bv, &cv, &cv, reinterpret_cast<void*>(uintptr_t(3)), &w.m_Context };
		const CPUFn::SFunctionEntry	&buildD = entries[13 + t];
		reinterpret_cast<Compiler::FCPUCallStub>(buildD.m_Binding.m_CallStub)(dslots, 8, buildD.m_Binding.m_Function, nullptr);
		ASSERT_EQ(handleD, 1) << buildD.m_Name;
		const u32	*eD = w.Element(handleD);
		ASSERT_NE(eD, nullptr);
		EXPECT_EQ(eD[2], 3u) << buildD.m_Name;
		EXPECT_EQ(std::vector<u8>(reinterpret_cast<const u8*>(eD + 4), reinterpret_cast<const u8*>(eD + 4) + 2 * size), expected) << buildD.m_Name;

		// The spawned layer reads what the table entry points at.
		SParticleDeclaration::SEvent::SPayload	r;
		r.m_NameId = CStringId("qw_r");
		r.m_Type = types[t].m_TypeId;
		w.m_Descriptor->m_Declaration.m_RootEvent.m_Payloads.PushBack(r);
		w.Spawn({ Element("qw_r", types[t].m_TypeId) }, { { reinterpret_cast<const u8*>(e + 4), size } }, 0, 2);
		const CPUFn::SFunctionEntry	&extract = entries[27 + t];
		ASSERT_EQ(std::string(extract.m_Name), std::string("extractPayloadElement") + types[t].m_Extract + "_int_pCtxS");
		std::vector<u8>	read(2 * size, 0xEE);
		Compiler::SCPUStreamView	rv = { read.data(), 2, size };
		void	*xslots[3] = { &rv, reinterpret_cast<void*>(uintptr_t(3)), &w.m_Context };
		reinterpret_cast<Compiler::FCPUCallStub>(extract.m_Binding.m_CallStub)(xslots, 3, extract.m_Binding.m_Function, nullptr);
		EXPECT_EQ(read, expected) << extract.m_Name;
		// Read as the type of the next row, it is absent: the next row's default.
		const u32	next = (t + 1) % 13;
		std::vector<u8>	none(types[next].m_Size, 0xEE), zero(types[next].m_Size, 0);
		if (types[next].m_TypeId == 36)
			zero[14] = 0x80, zero[15] = 0x3F;
		Compiler::SCPUStreamView	nv = { none.data(), 1, types[next].m_Size };
		xslots[0] = &nv;
		const CPUFn::SFunctionEntry	&other = entries[27 + next];
		reinterpret_cast<Compiler::FCPUCallStub>(other.m_Binding.m_CallStub)(xslots, 3, other.m_Binding.m_Function, nullptr);
		EXPECT_EQ(none, zero) << other.m_Name;
	}
}

// The 42 names in order, each declared and bound at start-up, and the table
// methods reached through their stubs with the bound event index.
TEST(CPUEventPayload, TableNamesInOrderAndDeclared)
{
	const char	*const types[13] = { "bool", "bool2", "bool3", "bool4", "int", "int2", "int3", "int4", "float", "float2", "float3", "float4", "orientation" };
	const char	*const extracts[13] = { "B1", "B2", "B3", "B4", "I1", "I2", "I3", "I4", "F1", "F2", "F3", "F4", "O" };
	std::vector<std::string>	golden;
	for (const char *t : types)
		golden.push_back(std::string("buildPayloadElement_int3_") + t + "_" + t + "_int_pCtxS");
	for (const char *t : types)
		golden.push_back(std::string("buildPayloadElementD_int3_") + t + "_" + t + "_" + t + "_" + t + "_int_pCtxS");
	golden.push_back("hasPayloadElement_int_pCtxN");
	for (const char *x : extracts)
		golden.push_back(std::string("extractPayloadElement") + x + "_int_pCtxS");
	golden.push_back("initPayload_int_int3_pCtxS");
	golden.push_back("appendPayload_int_int_int_pCtxS");
	const TMemoryView<const CPUFn::SFunctionEntry>	entries = CPUFn::EventPayloadFunctionEntries();
	ASSERT_EQ(entries.Count(), golden.size());
	for (u32 i = 0; i < entries.Count(); ++i)
	{
		EXPECT_EQ(entries[i].m_Name, golden[i]) << i;
		EXPECT_STREQ(entries[i].m_Prefix, i >= 40 ? "particleEvent" : "") << golden[i];
		EXPECT_NE(entries[i].m_Binding.m_Function, nullptr) << golden[i];
	}
	// The bool2 to bool4 rows are the int rows of their width; bool is not.
	EXPECT_EQ(entries[1].m_Binding.m_Function, entries[5].m_Binding.m_Function);
	EXPECT_EQ(entries[16].m_Binding.m_Function, entries[20].m_Binding.m_Function);
	EXPECT_NE(entries[0].m_Binding.m_Function, entries[4].m_Binding.m_Function);

	// initPayload and appendPayload through their stubs: result view, bound
	// event index, then the declared arguments.
	SPayloadWorld	w;
	w.InlineRecord(0, { { 0, 0.5f } });
	const std::vector<SHandle>	h = Handles(0);
	const std::vector<CFloat3>	a = { CFloat3(1.0f) };
	s32	element = Build<CFloat3, CPUFn::PayloadKind_Float>(w, h, View(a), View(a), 0);
	s32	baked = -7;
	Compiler::SCPUStreamView	bv = { &baked, 1, 4 }, hv = { const_cast<SHandle*>(h.data()), 1, 12 }, ev = { &element, 1, 4 };
	void	*init[5] = { &bv, reinterpret_cast<void*>(uintptr_t(0)), reinterpret_cast<void*>(uintptr_t(3)), &hv, &w.m_Context };
	reinterpret_cast<Compiler::FCPUCallStub>(entries[40].m_Binding.m_CallStub)(init, 5, entries[40].m_Binding.m_Function, nullptr);
	EXPECT_EQ(baked, 3);
	void	*append[6] = { &bv, reinterpret_cast<void*>(uintptr_t(0)), &bv, reinterpret_cast<void*>(uintptr_t(2)), &ev, &w.m_Context };
	reinterpret_cast<Compiler::FCPUCallStub>(entries[41].m_Binding.m_CallStub)(append, 6, entries[41].m_Binding.m_Function, nullptr);
	TMemoryView<u8>	table;
	ASSERT_TRUE(w.m_Context.FindBoundTempBuffer(CPUFn::Internal::EventBakedCacheKey(), table, 3));
	CPUFn::SEventBakedEntry	entry;
	memcpy(&entry, table.Data() + 16 + 2 * 24, sizeof(entry));
	EXPECT_EQ(entry.m_ValueSize, 12u);
	EXPECT_EQ(entry.m_Count, 1u);
	// hasPayloadElement returns its bool as all bits set.
	SEventPayloadView	spawn;
	const SEventPayloadView::SElement	e = Element("qw_heat", 31);
	spawn.m_Elements = TMemoryView<const SEventPayloadView::SElement>(&e, 1);
	SParticleDeclaration::SEvent::SPayload	r;
	r.m_NameId = CStringId("qw_heat");
	w.m_Descriptor->m_Declaration.m_RootEvent.m_Payloads.PushBack(r);
	w.m_Context.m_EventPayloadView = &spawn;
	s32	has = 0;
	void	*hasSlots[2] = { reinterpret_cast<void*>(uintptr_t(0)), &w.m_Context.m_ParticleContext };
	reinterpret_cast<Compiler::FCPUCallStub>(entries[26].m_Binding.m_CallStub)(hasSlots, 2, entries[26].m_Binding.m_Function, &has);
	EXPECT_EQ(has, -1);

	ASSERT_TRUE(QwScriptsTest::CScriptHarness::SetUpProcess());
	const bool	hadTable = Compiler::CPUBindingTableExists();
	ASSERT_TRUE(hadTable || Compiler::CreateCPUBindingTable());
	struct SDropTable { bool m_Drop; ~SDropTable() { if (m_Drop) Compiler::DestroyCPUBindingTable(); } }	dropTable = { !hadTable };
	QwParticlesTest::CParticlesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	QwScriptsTest::CScriptHarness	s;
	ASSERT_TRUE(s.InitInstalled());
	std::vector<std::string>	rootNames = { "buildPayloadElement", "buildPayloadElementD", "hasPayloadElement" };
	for (const char *x : extracts)
		rootNames.push_back(std::string("extractPayloadElement") + x);
	std::vector<CStringView>	roots;
	for (const std::string &n : rootNames)
		roots.push_back(CStringView(n.c_str()));
	TArray<CString>		lines;
	ASSERT_TRUE(ParticleScript::ListDeclarations(s.m_Env, TMemoryView<const CStringView>(roots.data(), u32(roots.size())), lines));
	std::set<std::string>	declared;
	for (const CString &l : lines)
		declared.insert(l.Data());
	for (u32 i = 0; i < entries.Count(); ++i)
	{
		const std::string	key = i >= 40 ? "particleEvent:" + golden[i] : golden[i];
		Compiler::SCPUBinding	b;
		EXPECT_TRUE(Compiler::FindCPUBinding(CStringView(key.c_str()), b)) << key;
		if (i < 40)
		{
			EXPECT_EQ(declared.count("function " + golden[i]), 1u) << golden[i];
		}
	}
}

//----------------------------------------------------------------------------
// Through kick

namespace
{
	// The event functions' world, its event declaring two payloads.
	class CPUEventPayloadKick : public QwEventsTest::EventsTest
	{
	protected:
		void	SetUp() override
		{
			QwEventsTest::EventsTest::SetUp();
			for (const char *name : { "qw_heat", "qw_tint" })
			{
				SParticleDeclaration::SEvent::SPayload	p;
				p.m_NameId = CStringId(name);
				m_Descriptor->m_Declaration.m_Events[0].m_Payloads.PushBack(p);
			}
		}
		// initPayload at `table`, then each element appended to its slot.
		void	Table(const std::vector<CPUFn::SEventHandle> &h, s32 table, const std::vector<s32> &elements)
		{
			s32	baked = -7;
			CPUFn::_FnInitPayload(TStridedMemoryView<s32>(&baked, 1), 0, table, View(h), &m_Context);
			ASSERT_EQ(baked, table);
			for (u32 slot = 0; slot < elements.size(); ++slot)
				CPUFn::_FnAppendPayloadEventMember(TStridedMemoryView<s32>(&baked, 1), 0, TStridedMemoryView<const s32>(&baked, 1), slot,
													TStridedMemoryView<const s32>(&elements[slot], 1), &m_Context);
		}
		s32		BuildFloat3(const std::vector<CPUFn::SEventHandle> &h, const TStridedMemoryView<const CFloat3> &a, const TStridedMemoryView<const CFloat3> &b, s32 mode)
		{
			s32	out = -7;
			CPUFn::_FnBuildPayloadElement<CFloat3, CPUFn::PayloadKind_Float>(TStridedMemoryView<s32>(&out, 1), View(h), a, b, mode, &m_Context);
			return out;
		}
	};
}

// Inline: each task holds its chunk's interpolated values, and the uniform
// element's one value.
TEST_F(CPUEventPayloadKick, InlineElementsReachTheTasks)
{
	SetupRange(0, 300);
	std::vector<float>	fractions(300);
	std::vector<CFloat3>	a(300), b(300);
	for (u32 i = 0; i < 300; ++i)
	{
		fractions[i] = float(i % 5) * 0.25f;
		a[i] = CFloat3(float(i), 0.0f, 1.0f);
		b[i] = CFloat3(float(i), 4.0f, 1.0f);
	}
	const std::vector<CPUFn::SEventHandle>	h = Trigger(std::vector<s32>(300, -1), fractions);
	const CFloat3	tint(0.5f, 0.25f, 0.125f);
	const s32	heat = BuildFloat3(h, View(a), View(b), 1);
	const s32	uniform = BuildFloat3(h, Uniform(tint, 300), Uniform(tint, 300), 0);
	Table(h, 9, { heat, uniform });
	Kick(9);
	const std::vector<CParticleTask_KickEvent*>	tasks = QueuedTasks();
	ASSERT_EQ(tasks.size(), 2u);
	ASSERT_EQ(tasks[1]->Payloads().Count(), 2u);
	const CParticleTask_KickEvent::SPayloadCopy	&p = tasks[1]->Payloads()[0];
	EXPECT_EQ(p.m_ValueSize, 12u);
	EXPECT_EQ(p.m_Mode, 1u);
	const CFloat3	*values = reinterpret_cast<const CFloat3*>(p.m_Data);
	for (u32 k = 0; k < 44; ++k)
		EXPECT_EQ(values[k], CFloat3(float(256 + k), fractions[256 + k] * 4.0f, 1.0f)) << k;
	const CParticleTask_KickEvent::SPayloadCopy	&q = tasks[1]->Payloads()[1];
	EXPECT_EQ(q.m_ValueSize, 0u);
	EXPECT_EQ(*reinterpret_cast<const CFloat3*>(q.m_Data), tint);
}

// Deferred: the tasks get each of the element's value arrays for their
// particles, and its mode to interpolate with.
TEST_F(CPUEventPayloadKick, DeferredArraysReachTheTasks)
{
	SetupRange(0, 200);
	const std::vector<CPUFn::SEventHandle>	h = Generate(200, 0.0f, 2.0f, 1.0f);	// 400 events
	std::vector<CFloat3>	a(200), b(200);
	for (u32 i = 0; i < 200; ++i)
	{
		a[i] = CFloat3(float(i), 0.0f, 0.0f);
		b[i] = CFloat3(0.0f, float(i), 0.0f);
	}
	const s32	heat = BuildFloat3(h, View(a), View(b), 0x102);
	Table(h, 2, { heat });
	Kick(2);
	const std::vector<CParticleTask_KickEvent*>	tasks = QueuedTasks();
	ASSERT_EQ(tasks.size(), 2u);
	ASSERT_TRUE(tasks[1]->Deferred());
	EXPECT_EQ(tasks[1]->FirstParticle(), 128u);
	const CParticleTask_KickEvent::SPayloadCopy	&p = tasks[1]->Payloads()[0];
	EXPECT_EQ(p.m_Mode, 0x102u);
	ASSERT_EQ(p.m_ArrayCount, 2u);
	const CFloat3	*first = reinterpret_cast<const CFloat3*>(p.m_Data);
	const CFloat3	*second = reinterpret_cast<const CFloat3*>(p.m_Data + p.m_ArrayStride);
	EXPECT_EQ(first[0], a[128]);
	EXPECT_EQ(second[71], b[199]);
}
