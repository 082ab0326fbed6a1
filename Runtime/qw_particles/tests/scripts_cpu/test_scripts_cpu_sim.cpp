// The self and sim functions over a hand-made page, medium and collection:
// the kill bit, LOD levels, biases and queries (through the test's own
// callbacks), the simulation unit, the wave's identity and sizes, the
// particle count, and the two tables' names against the declarations.
#include "ps_scripts_cpu_sim.h"
#include "ps_updater_cpu.h"

#include "ps_descriptor.h"
#include "ps_mediums.h"
#include "ps_scripts_model.h"
#include "ps_updater_cpu_eval_contexts.h"
#include "ps_test_scope.h"
#include "scripts_harness.h"

#include "cp_cpu_bindings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace Flarewisp;
namespace CPUFn = Flarewisp::ParticleScript::CPU;

namespace
{
	// A true lane has all bits set, yet the kill functions look only at bit 7 of the word, as the
	// tests with 0x80 and 0x7F show.
	constexpr u32	kTrue = 0xFFFFFFFFu;

	// A collection, a CPU medium of it and one page of 1024 particles with an
	// "EffectID" stream and a metadata stream of the given element size (none
	// for 0); the context evaluates [first, first + count).
	struct SSimWorld
	{
		explicit SSimWorld(u32 first = 0, u32 count = 1024, u32 metaSize = 1)
		{
			m_Collection = Mem::New<CParticleMediumCollection>();
			m_Medium = CParticleMedium::Create(m_Collection.Get(), nullptr);
			// The order fixes the stream indices: "EffectID" is stream 0 and the metadata, when
			// there is one, stream 1, which is what Meta() reads.
			std::vector<u32>		sizes = { 4 };
			std::vector<CStringId>	names = { CStringId("EffectID") };
			if (metaSize != 0)
			{
				sizes.push_back(metaSize);
				names.push_back(CStringId("self.metaData"));
			}
			m_Page = Mem::New<CParticlePage>(TMemoryView<const u32>(sizes.data(), u32(sizes.size())), 1024,
											 TMemoryView<const CStringId>(names.data(), u32(names.size())));
			m_Page->_SetCount(1024);
			m_View = CParticlePageView(m_Page.Get(), first, count);
			Setup();
		}
		// The context keeps the address of m_View, so a test can replace the view's contents
		// afterwards and the next call sees the new range without another Setup.
		void	Setup()
		{
			m_Context.Reset();		// ends the previous evaluation, as the updater's callers do
			m_Context.SetupEvCtx(nullptr, m_Medium.Get(), nullptr, TStridedMemoryView<const u32>(), &m_View, nullptr, TStridedMemoryView<const float>(),
								 TStridedMemoryView<const float>(), TStridedMemoryView<const float>(), SUpdateSimArgs(), false);
		}
		// Points at the first particle of the page, not of the evaluated range, and may be used
		// only when the world was made with a nonzero metaSize.
		u8		*Meta() { return m_Page->StreamData(1); }
		// The range's LOD bias as "effect.lodBiasMin" left it in the cache.
		void	SetRangeBias(float bias)
		{
			m_Context.m_ParticleContext.m_LodBiasMinCached = true;
			m_Context.m_ParticleContext.m_LodBiasMin = bias;
		}
		bool	KillRequested() const { return (m_Context.m_Flags & CParticleEvaluationContext::Flag_KillRequested) != 0; }

		TRefPtr<CParticleMediumCollection>	m_Collection;
		PParticleMedium						m_Medium;
		PParticlePage						m_Page;
		CParticlePageView					m_View;
		CParticleEvaluationContext			m_Context;
	};

	std::vector<u32>	ReadKill(SSimWorld &w, u32 lanes)
	{
		// The fill is neither true nor false, so a lane the function leaves unwritten fails the
		// comparison.
		std::vector<u32>	out(lanes, 0x5A5A5A5Au);
		CPUFn::_FnParticleSelf_ReadKillBit(TStridedMemoryView<u32>(out.data(), lanes), &w.m_Context);
		return out;
	}

	// The test's LOD callbacks: record the query and write `m_Levels`.
	struct SRecorder
	{
		u32					m_Calls = 0;
		SLODQueryPoints		m_Points;
		SLODQuerySpheres	m_Spheres;
		SLODQueryBoxes		m_Boxes;
		std::vector<float>	m_Levels;

		// Repeats m_Levels to fill `count` results: four levels over eight results are written
		// twice. m_Levels must not be empty, since its size is the divisor.
		void	Write(float *results, u32 count) const
		{
			for (u32 i = 0; i < count; ++i)
				results[i] = m_Levels[i % m_Levels.size()];
		}
	};
	// The function pointer of the callback carries the recorder itself. Q has to be the query type
	// of the slot it is installed in, because the query arrives untyped and is cast without a
	// check.
	template<typename Q>
	void	Record(void *function, const void *query, bool)
	{
		SRecorder	*r = static_cast<SRecorder*>(function);
		const Q		&q = *static_cast<const Q*>(query);
		r->m_Calls += 1;
		if constexpr (std::is_same_v<Q, SLODQueryPoints>)
			r->m_Points = q;
		else if constexpr (std::is_same_v<Q, SLODQuerySpheres>)
			r->m_Spheres = q;
		else
			r->m_Boxes = q;
		// The levels are written into the query's own result buffer, so whatever the caller does
		// to them afterwards, such as adding a bias, shows in the final results.
		r->Write(q.m_Results, q.m_ResultCount);
	}
	// The collection stores bare pointers to `r`, so the recorder must stay alive for as long as
	// queries can be made.
	void	Install(CParticleMediumCollection &c, SRecorder &r)
	{
		// The adjustment is added to the function pointer before the call.
		c.m_LODQueryPoint = { reinterpret_cast<u8*>(&r) - 8, &Record<SLODQueryPoints>, 8 };
		c.m_LODQuerySphere = { &r, &Record<SLODQuerySpheres>, 0 };
		c.m_LODQueryBox = { &r, &Record<SLODQueryBoxes>, 0 };
	}

	// An updater of another class (the CPU updater's behaviour, another name).
	struct SForeignUpdater : public CParticleUpdater_CPU
	{
		SForeignUpdater() : CParticleUpdater_CPU(nullptr) {}
		// The class name is what sets this updater apart from its base, whose behaviour it
		// otherwise inherits.
		CStringId	UpdaterClass() const override { return CStringId("Foreign"); }
	};

	// Finds a sim function by its link name and calls it through its stub, as the VM would. The
	// context is untyped: names ending in _pCtxS take the evaluation context and those ending in
	// _pCtxN the particle context, and a mix-up is not detected here.
	template<typename R>
	R	CallValue(const char *name, void *context)
	{
		for (const CPUFn::SFunctionEntry &e : CPUFn::SimFunctionEntries())
		{
			if (std::string(e.m_Name) != name)
				continue;
			u8		out[16];
			// Filling the buffer first makes a stub that writes too few bytes return a visibly
			// wrong value. R has to fit in these 16 bytes and be copyable byte by byte.
			memset(out, 0xAB, sizeof(out));
			void	*slots[1] = { context };
			reinterpret_cast<Compiler::FCPUCallStub>(e.m_Binding.m_CallStub)(slots, 1, e.m_Binding.m_Function, out);
			R	r;
			memcpy(&r, out, sizeof(R));
			return r;
		}
		ADD_FAILURE() << name;
		return R();
	}
}

//----------------------------------------------------------------------------
// self

TEST(CPUSelf, KillMarksTheRangeAndRaisesTheFlag)
{
	// A single value: every byte of the range (3 .. 39) or none.
	for (const u32 value : { kTrue, 0u, 0x80u, 0x7Fu })
	{
		SSimWorld	w(3, 37);
		memset(w.Meta(), 0x11, 1024);
		// Stride 0 gives all 37 lanes the same value, which takes the single-value path rather
		// than the per-lane one.
		CPUFn::_FnParticleSelf_Kill(TStridedMemoryView<const u32>(&value, 37, 0), &w.m_Context);
		// Bit 7 alone decides: 0x80 kills and 0x7F does not. The mark is OR-ed in, so 0x11 becomes
		// 0x91.
		const bool	kills = (value & 0x80u) != 0;
		for (u32 i = 0; i < 64; ++i)
			EXPECT_EQ(w.Meta()[i], (kills && i >= 3 && i < 40) ? 0x91 : 0x11) << value << " byte " << i;
		EXPECT_EQ(w.KillRequested(), kills) << value;
	}
	// Lane 5 only: its other bits stay; a false lane never clears a mark.
	{
		SSimWorld	w;
		memset(w.Meta(), 0, 1024);
		// The low bits check that the mark is added rather than stored: 0x23 | 0x80 is 0xA3.
		w.Meta()[5] = 0x23;
		w.Meta()[9] = 0x80;
		std::vector<u32>	k(24, 0);
		k[5] = kTrue;
		CPUFn::_FnParticleSelf_Kill(TStridedMemoryView<const u32>(k.data(), 24), &w.m_Context);
		EXPECT_EQ(w.Meta()[5], 0xA3);
		EXPECT_EQ(w.Meta()[9], 0x80);
		for (u32 i : { 0u, 4u, 6u, 23u })
			EXPECT_EQ(w.Meta()[i], 0) << i;
		EXPECT_TRUE(w.KillRequested());
		// Read back: the killed lane and the lane already marked.
		std::vector<u32>	expected(24, 0u);
		expected[5] = expected[9] = kTrue;
		EXPECT_EQ(ReadKill(w, 24), expected);
	}
	// All-false lanes leave the flag clear.
	{
		SSimWorld	w;
		const std::vector<u32>	k(40, 0u);
		CPUFn::_FnParticleSelf_Kill(TStridedMemoryView<const u32>(k.data(), 40), &w.m_Context);
		EXPECT_FALSE(w.KillRequested());
	}
}

// Every lane count around the 16- and 8-lane steps, with odd lane values,
// against the byte-by-byte rule; both strides of the condition.
TEST(CPUSelf, EveryLaneCountMatchesTheByteRule)
{
	// Bit 7 is set in kTrue, 0x80 and 0x180 only. The others are nonzero words that must not kill,
	// such as 0xFFFFFF00, whose low byte is 0, so a test of the whole word against zero would
	// fail.
	const u32	pattern[] = { 0u, kTrue, 1u, 0x80u, 0x7Fu, 0x100u, 0xFFFFFF00u, 0x180u };
	for (u32 count : { 1u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 25u, 31u, 33u, 40u, 1000u })
		for (u32 stride : { 4u, 8u })
		{
			// Starting at particle 2 keeps the range off a 16-byte boundary relative to the page,
			// and leaves bytes on both sides to check for stray writes.
			SSimWorld	w(2, count);
			// With a stride of 8 every other word keeps this filler. Its low byte 0xEF has bit 7
			// set, so reading a gap as a condition would mark a wrong particle.
			std::vector<u32>	k(count * stride / 4, 0xDEADBEEFu);
			u32	any = 0;
			for (u32 i = 0; i < count; ++i)
			{
				// 5 and 8 share no factor, so any eight lanes in a row take each pattern value
				// once; adding the count shifts which value falls on the last, partial step.
				const u32	v = pattern[(i * 5 + count) % 8];
				k[i * stride / 4] = v;
				any |= v;
			}
			for (u32 i = 0; i < 1024; ++i)
				w.Meta()[i] = u8(i * 37);
			CPUFn::_FnParticleSelf_Kill(TStridedMemoryView<const u32>(k.data(), count, stride), &w.m_Context);
			for (u32 i = 0; i < 1024; ++i)
			{
				const bool	inRange = i >= 2 && i < 2 + count;
				// Maps a page byte back to its condition word: byte 5 is lane 3, which is k[6] at
				// stride 8. Bytes outside the range must keep their starting value.
				const u8	want = u8(u8(i * 37) | (inRange ? (k[(i - 2) * stride / 4] & 0x80u) : 0u));
				ASSERT_EQ(w.Meta()[i], want) << count << " stride " << stride << " byte " << i;
			}
			EXPECT_EQ(w.KillRequested(), any != 0) << count;
			const std::vector<u32>	read = ReadKill(w, count);
			// Expected from the bytes as they are now, so lanes marked by the starting pattern
			// read true along with those just killed.
			for (u32 i = 0; i < count; ++i)
				ASSERT_EQ(read[i], (w.Meta()[2 + i] & 0x80) != 0 ? kTrue : 0u) << count << " lane " << i;
		}
}

TEST(CPUSelf, ReadKillBitAndMissingStreams)
{
	{
		SSimWorld	w(0, 4);
		const u8	bytes[4] = { 0x7F, 0x80, 0xFF, 0x00 };
		memcpy(w.Meta(), bytes, 4);
		EXPECT_EQ(ReadKill(w, 4), (std::vector<u32>{ 0u, kTrue, kTrue, 0u }));
		// Lanes past the range read false; a stride-0 result gets lane 0.
		EXPECT_EQ(ReadKill(w, 6), (std::vector<u32>{ 0u, kTrue, kTrue, 0u, 0u, 0u }));
		u32	one[2] = { 7, 7 };
		// Lane 0 is now particle 1, whose byte is 0x80. Particle 0 holds 0x7F and would read
		// false, so a true result proves that the range's start is applied.
		w.m_View = CParticlePageView(w.m_Page.Get(), 1, 4);
		CPUFn::_FnParticleSelf_ReadKillBit(TStridedMemoryView<u32>(one, 4, 0), &w.m_Context);
		EXPECT_EQ(one[0], kTrue);
		// The guard value shows that four lanes at stride 0 touch one element only.
		EXPECT_EQ(one[1], 7u);
	}
	// No metadata stream, metadata of two bytes a particle, no page, an empty
	// range: the kill writes nothing and raises nothing; every lane reads false.
	struct SCase { u32 m_MetaSize; bool m_NoPage; u32 m_Count; };
	for (const SCase &c : { SCase{ 0, false, 8 }, SCase{ 2, false, 8 }, SCase{ 1, true, 8 }, SCase{ 1, false, 0 } })
	{
		SSimWorld	w(0, c.m_Count, c.m_MetaSize);
		// Cleared after construction because the world needs its page for the setup; the context
		// sees the change through its pointer to the view.
		if (c.m_NoPage)
			w.m_View.m_Page = nullptr;
		std::vector<u8>	before;
		// Sixteen bytes are the first eight particles at two bytes each, so a write at either
		// one-byte or two-byte spacing would be noticed.
		if (c.m_MetaSize != 0)
			before.assign(w.Meta(), w.Meta() + 16);
		const u32	yes = kTrue;
		CPUFn::_FnParticleSelf_Kill(TStridedMemoryView<const u32>(&yes, 8, 0), &w.m_Context);
		EXPECT_FALSE(w.KillRequested()) << c.m_MetaSize;
		if (c.m_MetaSize != 0)
		{
			EXPECT_EQ(std::vector<u8>(w.Meta(), w.Meta() + 16), before) << c.m_MetaSize;
		}
		EXPECT_EQ(ReadKill(w, 8), std::vector<u32>(8, 0u)) << c.m_MetaSize;
	}
}

TEST(CPUSelf, TableNamesAndStubs)
{
	const TMemoryView<const CPUFn::SFunctionEntry>	entries = CPUFn::SelfFunctionEntries();
	ASSERT_EQ(entries.Count(), 2u);
	EXPECT_STREQ(entries[0].m_Name, "self.kill_bool_pCtxS");
	EXPECT_STREQ(entries[1].m_Name, "self.readKillBit_pCtxS");
	SSimWorld	w(0, 3);
	memset(w.Meta(), 0, 8);
	const u32	k[3] = { 0, kTrue, 0 };
	Compiler::SCPUStreamView	kv = { const_cast<u32*>(k), 3, 4 };
	// The stream comes first and the context second, in the order of the arguments. The return
	// pointer is null because these functions write through memory, not through a return value.
	void	*slots[2] = { &kv, &w.m_Context };
	reinterpret_cast<Compiler::FCPUCallStub>(entries[0].m_Binding.m_CallStub)(slots, 2, entries[0].m_Binding.m_Function, nullptr);
	EXPECT_EQ(w.Meta()[1], 0x80);
	u32	r[3] = { 9, 9, 9 };
	Compiler::SCPUStreamView	rv = { r, 3, 4 };
	slots[0] = &rv;
	reinterpret_cast<Compiler::FCPUCallStub>(entries[1].m_Binding.m_CallStub)(slots, 2, entries[1].m_Binding.m_Function, nullptr);
	EXPECT_EQ(std::vector<u32>(r, r + 3), (std::vector<u32>{ 0u, kTrue, 0u }));
}

//----------------------------------------------------------------------------
// sim

TEST(CPUSim, LODOfThePageAndLODBias)
{
	// m_Lod is scene + range + page clamped to [0, 1], and m_Bias is scene + range clamped to [-1,
	// 1]. The LOD adds the bias before that clamp: 1.5 + 0 - 1 gives 0.5, where a bias already cut
	// to 1 would give 0.
	struct SCase { float m_Scene, m_Range, m_Page, m_Lod, m_Bias; };
	const SCase	cases[] =
	{
		{ 0.25f, 0.5f, 0.5f, 1.0f, 0.75f },		// clamped to 1
		{ -2.0f, 0.5f, 0.5f, 0.0f, -1.0f },		// clamped to 0
		{ -3.0f, 0.0f, 0.0f, 0.0f, -1.0f },
		{ 0.2f, 0.3f, 0.25f, 0.75f, 0.5f },
		{ 0.0f, 0.0f, 0.375f, 0.375f, 0.0f },
		{ 1.5f, 0.0f, -1.0f, 0.5f, 1.0f },
	};
	for (const SCase &c : cases)
	{
		SSimWorld	w;
		w.m_Collection->m_LODBias = c.m_Scene;
		w.m_Page->m_LODValue = c.m_Page;
		w.SetRangeBias(c.m_Range);
		EXPECT_FLOAT_EQ(CPUFn::_FnSimLOD(&w.m_Context), c.m_Lod) << c.m_Scene << " " << c.m_Range;
		EXPECT_FLOAT_EQ(CPUFn::_FnSimLODBias(&w.m_Context.m_ParticleContext), c.m_Bias) << c.m_Scene << " " << c.m_Range;
	}
	// Through the stubs: one float each, from the context of its type word.
	SSimWorld	w;
	w.m_Collection->m_LODBias = 0.125f;
	w.SetRangeBias(0.0f);
	w.m_Page->m_LODValue = 0.25f;
	// Eighths are exact in binary, so 0.125 + 0 + 0.25 can be compared for equality with 0.375.
	EXPECT_EQ(CallValue<float>("sim.lod_pCtxS", &w.m_Context), 0.375f);
	EXPECT_EQ(CallValue<float>("sim.lodBias_pCtxN", &w.m_Context.m_ParticleContext), 0.125f);
	// Without a cached value the range's bias comes from its instances (no
	// instance in the range: 1) and stays cached for the evaluation.
	SSimWorld	fresh;
	EXPECT_EQ(CPUFn::_FnSimLODBias(&fresh.m_Context.m_ParticleContext), 1.0f);
	EXPECT_TRUE(fresh.m_Context.m_ParticleContext.m_LodBiasMinCached);
}

TEST(CPUSim, LODDistancesOfTheMediumOrItsLayer)
{
	SSimWorld	w;
	SLODSettings	lod;
	lod.m_MinDistance = 10.0f;
	lod.m_MaxDistance = 100.0f;
	w.m_Collection->SetLODSettings(&lod);
	// The world's medium was created without a descriptor, so there is no layer override and the
	// collection's distances apply.
	EXPECT_EQ(CallValue<float>("sim.lodDistanceMin_pCtxN", &w.m_Context.m_ParticleContext), 10.0f);
	EXPECT_EQ(CallValue<float>("sim.lodDistanceMax_pCtxN", &w.m_Context.m_ParticleContext), 100.0f);
	TRefPtr<CParticleDescriptor>	layer = Mem::New<CParticleDescriptor>();
	ASSERT_NE(layer, nullptr);
	layer->m_LODMetricsOverride = true;
	layer->m_LODDistanceMin = 5.0f;
	layer->m_LODDistanceMax = 50.0f;
	PParticleMedium	own = CParticleMedium::Create(w.m_Collection.Get(), layer);
	ASSERT_NE(own, nullptr);
	// The context is pointed at the second medium directly, without a new setup, and `own` keeps
	// that medium alive during the calls.
	w.m_Context.m_ParticleContext.m_Medium = own.Get();
	EXPECT_EQ(CPUFn::_FnSimLODDistanceMin(&w.m_Context.m_ParticleContext), 5.0f);
	EXPECT_EQ(CPUFn::_FnSimLODDistanceMax(&w.m_Context.m_ParticleContext), 50.0f);
}

TEST(CPUSim, LODQueriesThroughTheCollectionsCallbacks)
{
	alignas(16) float	positions[8 * 4] = {};
	alignas(16) float	radii[8] = {};
	// Nine floats, so that results + 1 still has room for eight while being off the 16-byte
	// boundary.
	alignas(16) float	results[9];
	const TStridedMemoryView<const float>	packed(positions, 8, 12), radiiView(radii, 8, 4);
	struct SCase
	{
		const char	*m_What;
		float		m_Bias;			// scene bias (range bias 0)
		TStridedMemoryView<const float>	m_Positions;
		float		*m_Results;
		bool		m_Called;
		std::vector<float>	m_Out;
	};
	const std::vector<float>	levels = { 1.5f, -0.5f, 0.25f, 0.75f };
	// When the callback runs, a nonzero bias is added and the sum clamped: 1.5 + 0.25 gives 1 and
	// -0.5 + 0.25 gives 0. When the views do not qualify, the levels start from 0, so the outcome
	// is the clamped bias: 0.25 stays, -0.5 becomes 0.
	const SCase	cases[] =
	{
		// A bias of 0 keeps the callback's values, even outside [0, 1].
		{ "bias 0", 0.0f, packed, results, true, { 1.5f, -0.5f, 0.25f, 0.75f, 1.5f, -0.5f, 0.25f, 0.75f } },
		{ "bias 0.25", 0.25f, packed, results, true, { 1.0f, 0.0f, 0.5f, 1.0f, 1.0f, 0.0f, 0.5f, 1.0f } },
		{ "stride 16", 0.25f, TStridedMemoryView<const float>(positions, 8, 16), results, false, std::vector<float>(8, 0.25f) },
		{ "count", -0.5f, TStridedMemoryView<const float>(positions, 7, 12), results, false, std::vector<float>(8, 0.0f) },
		{ "misaligned results", 0.0f, packed, results + 1, false, std::vector<float>(8, 0.0f) },
		{ "misaligned positions", 0.0f, TStridedMemoryView<const float>(positions + 1, 8, 12), results, false, std::vector<float>(8, 0.0f) },
	};
	for (const SCase &c : cases)
	{
		SSimWorld	w;
		SRecorder	r;
		r.m_Levels = levels;
		Install(*w.m_Collection, r);
		w.m_Collection->m_LODBias = c.m_Bias;
		w.SetRangeBias(0.0f);
		// 9 is not among the expected values, so an element left unwritten cannot pass.
		for (float &f : results)
			f = 9.0f;
		CPUFn::_FnSimLODQueryPoint(TStridedMemoryView<float>(c.m_Results, 8), c.m_Positions, &w.m_Context.m_ParticleContext);
		EXPECT_EQ(r.m_Calls, c.m_Called ? 1u : 0u) << c.m_What;
		EXPECT_EQ(std::vector<float>(c.m_Results, c.m_Results + 8), c.m_Out) << c.m_What;
		if (c.m_Called)
		{
			// The callback gets the script's own positions, not a copy, which is why alignment and
			// tight packing are conditions for calling it.
			EXPECT_EQ(r.m_Points.m_Positions, reinterpret_cast<const CFloat3*>(positions)) << c.m_What;
			EXPECT_EQ(r.m_Points.m_ResultCount, 8u) << c.m_What;
			EXPECT_EQ(r.m_Points.m_Medium, w.m_Medium.Get()) << c.m_What;
		}
	}
	// Spheres and boxes hand their views over as they are; no callback, zeros.
	{
		SSimWorld	w;
		SRecorder	r;
		r.m_Levels = { 0.5f };
		Install(*w.m_Collection, r);
		w.SetRangeBias(0.0f);
		CPUFn::_FnSimLODQuerySphere(TStridedMemoryView<float>(results, 8), packed, radiiView, &w.m_Context.m_ParticleContext);
		EXPECT_EQ(r.m_Calls, 1u);
		EXPECT_EQ(r.m_Spheres.m_Centers.Stride(), 12u);
		EXPECT_EQ(r.m_Spheres.m_Radii.Data(), radii);
		EXPECT_EQ(results[7], 0.5f);
		// A stride of 16 is accepted here, though it stops a point query: the box and sphere
		// queries carry strided views, while the point query carries a bare CFloat3 pointer.
		const TStridedMemoryView<const float>	wide(positions, 8, 16);
		CPUFn::_FnSimLODQueryBox(TStridedMemoryView<float>(results, 8), wide, wide, &w.m_Context.m_ParticleContext);
		EXPECT_EQ(r.m_Calls, 2u);
		EXPECT_EQ(r.m_Boxes.m_Min.Stride(), 16u);
		EXPECT_EQ(r.m_Boxes.m_Max.Count(), 8u);
		// Six maxima for eight results: the counts must agree, otherwise the callback is skipped
		// and zeros are written.
		CPUFn::_FnSimLODQueryBox(TStridedMemoryView<float>(results, 8), wide, TStridedMemoryView<const float>(positions, 6, 16), &w.m_Context.m_ParticleContext);
		EXPECT_EQ(r.m_Calls, 2u);
		EXPECT_EQ(results[0], 0.0f);
		w.m_Collection->m_LODQuerySphere = SLODQueryCallback();
		// The previous call already left zeros, so a nonzero value is planted to prove that this
		// call writes them again.
		results[3] = 9.0f;
		CPUFn::_FnSimLODQuerySphere(TStridedMemoryView<float>(results, 8), packed, radiiView, &w.m_Context.m_ParticleContext);
		EXPECT_EQ(r.m_Calls, 2u);
		EXPECT_EQ(results[3], 0.0f);
	}
	// Results that are not consecutive floats: no callback, zeros and the
	// bias at the result's stride, nothing between the elements.
	{
		SSimWorld	w;
		SRecorder	r;
		r.m_Levels = { 0.5f };
		Install(*w.m_Collection, r);
		w.m_Collection->m_LODBias = 0.5f;
		w.SetRangeBias(0.0f);
		float	spread[8] = { 9, 9, 9, 9, 9, 9, 9, 9 };
		// Stride 8 puts a result in every other float. The 9s in between must survive, and each
		// result is 0 plus the bias of 0.5.
		CPUFn::_FnSimLODQueryPoint(TStridedMemoryView<float>(spread, 4, 8), TStridedMemoryView<const float>(positions, 4, 12), &w.m_Context.m_ParticleContext);
		EXPECT_EQ(r.m_Calls, 0u);
		EXPECT_EQ(std::vector<float>(spread, spread + 8), (std::vector<float>{ 0.5f, 9, 0.5f, 9, 0.5f, 9, 0.5f, 9 }));
	}
}

TEST(CPUSim, SimulationUnitWaveAndBackEnd)
{
	// The range is 40 of the page's 1024 particles, so the wave sizes below tell the page apart
	// from the evaluated range.
	SSimWorld	w(24, 40);
	// Indexed by m_ExecFreq: 1, 2 and 3 give 3, 2 and 1, and any other value tried here gives 0.
	const s32	rates[6] = { 0, 3, 2, 1, 0, 0 };
	for (u32 f = 0; f < 6; ++f)
	{
		w.m_Context.m_ExecFreq = f;
		EXPECT_EQ(CallValue<s32>("sim.updateRate_pCtxS", &w.m_Context), rates[f]) << f;
	}
	w.m_Context.m_StageId = 2;
	w.m_Context.m_FrameStep = 4;
	EXPECT_EQ(CallValue<s32>("sim.stageId_pCtxS", &w.m_Context), 2);
	EXPECT_EQ(CallValue<s32>("sim.frameStep_pCtxS", &w.m_Context), 4);
	EXPECT_EQ(CallValue<s32>("sim.wave.size_pCtxS", &w.m_Context), 1024);
	EXPECT_EQ(CallValue<s32>("sim.wave.size_live_pCtxS", &w.m_Context), 40);
	EXPECT_EQ(CallValue<s32>("sim.wave.size_active_pCtxS", &w.m_Context), 40);
	EXPECT_EQ(CallValue<s32>("sim.isRunningOnGPU_pCtxS", &w.m_Context), 0);
	EXPECT_EQ(CallValue<s32>("sim.backendType_pCtxS", &w.m_Context), 0);
	// Neither count is a multiple of 4 or 8, so the last lanes fall outside a full step; the extra
	// element catches a write past the end.
	for (u32 n : { 5u, 11u })
	{
		std::vector<s32>	ids(n + 1, -9);
		CPUFn::_FnSimWaveId(TStridedMemoryView<s32>(ids.data(), n), &w.m_Context);
		for (u32 i = 0; i < n; ++i)
			EXPECT_EQ(ids[i], s32(i));
		EXPECT_EQ(ids[n], -9);
	}
}

TEST(CPUSim, ParticleCountOfTheLayer)
{
	SSimWorld	w;
	CParticleStorage_MainMemory	*storage = static_cast<CParticleStorage_MainMemory*>(w.m_Medium->Storage());
	ASSERT_TRUE(w.m_Medium->AppendParticles(0, 7));
	// Set by hand to differ from the seven particles appended, so the two sources of the count
	// cannot be confused.
	storage->m_FrameStartParticleCount = 123;
	EXPECT_EQ(CallValue<s32>("sim.particleCount_pCtxS", &w.m_Context), 123);	// the CPU updater's: at the update's start
	w.m_Medium->SetUpdater(Mem::New<SForeignUpdater>());
	EXPECT_EQ(CPUFn::_FnSimParticleCount(&w.m_Context), 7);						// another's: what the storage holds now
}

// The 97 names in order, every one a declared built-in, and bound at start-up.
TEST(CPUSim, TableNamesInOrderAndDeclared)
{
	std::vector<std::string>	golden =
	{
		"sim.lod_pCtxS", "sim.lodBias_pCtxN", "sim.lodDistanceMin_pCtxN", "sim.lodDistanceMax_pCtxN", "sim.lodQueryPoint_float3_pCtxN",
		"sim.lodQuerySphere_float3_float_pCtxN", "sim.lodQueryBox_float3_float3_pCtxN", "sim.updateRate_pCtxS", "sim.stageId_pCtxS", "sim.frameStep_pCtxS",
	};
	const char	*const widths[] = { "", "2", "3", "4" };
	// The nesting follows the table: all four widths of one family come before the next family. An
	// empty width stands for the scalar form.
	for (const char *family : { "ratio_bool", "any_bool", "all_bool", "or_int", "and_int", "min_float", "max_float", "min_int", "max_int", "average_float" })
		for (const char *n : widths)
			golden.push_back(std::string("sim.wave.") + family + n);
	// Here the type varies fastest, then the width, then the family, so "at_bool_int" is followed
	// by "at_int_int" and "at_float_int" before any width of 2.
	for (const char *family : { "at_", "at_cst_" })
		for (const char *n : widths)
			for (const char *type : { "bool", "int", "float" })
				golden.push_back(std::string("sim.wave.") + family + type + n + "_int");
	for (const char *family : { "sum_float", "sum_int", "prefixSum_float", "prefixSum_int" })
		for (const char *n : widths)
			golden.push_back(std::string("sim.wave.") + family + n + "_pCtxS");
	for (const char *name : { "sim.wave.id_pCtxS", "sim.wave.size_pCtxS", "sim.wave.size_live_pCtxS", "sim.wave.size_active_pCtxS",
							  "sim.isRunningOnGPU_pCtxS", "sim.backendType_pCtxS", "sim.particleCount_pCtxS" })
		golden.push_back(name);
	// 10 names up front, 40 reductions, 24 reads by index, 16 sums and 7 closing names make 97.
	ASSERT_EQ(golden.size(), 97u);
	const TMemoryView<const CPUFn::SFunctionEntry>	entries = CPUFn::SimFunctionEntries();
	ASSERT_EQ(entries.Count(), 97u);
	for (u32 i = 0; i < 97; ++i)
	{
		// The std::string on one side makes this a comparison of text, not of pointers.
		EXPECT_EQ(entries[i].m_Name, golden[i]) << i;
		EXPECT_STREQ(entries[i].m_Prefix, "");
		EXPECT_NE(entries[i].m_Binding.m_Function, nullptr) << golden[i];
	}

	ASSERT_TRUE(QwScriptsTest::CScriptHarness::SetUpProcess());
	// The particles library binds its tables into the compiler's table when
	// there is one; a table made here goes again at the end.
	const bool	hadTable = Compiler::CPUBindingTableExists();
	ASSERT_TRUE(hadTable || Compiler::CreateCPUBindingTable());
	// Declared before the scope and the harness, so it is destroyed after both, and an early
	// return from a failed ASSERT still drops the table. A table that was already there is left
	// alone.
	struct SDropTable { bool m_Drop; ~SDropTable() { if (m_Drop) Compiler::DestroyCPUBindingTable(); } }	dropTable = { !hadTable };
	// Must follow the creation of the table, since the library binds its functions only into one
	// that exists; the lookups at the end depend on it.
	QwParticlesTest::CParticlesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	QwScriptsTest::CScriptHarness	s;
	ASSERT_TRUE(s.InitInstalled());
	const CStringView	roots[] = { CStringView("sim"), CStringView("self") };
	TArray<CString>		lines;
	ASSERT_TRUE(ParticleScript::ListDeclarations(s.m_Env, TMemoryView<const CStringView>(roots, 2), lines));
	std::set<std::string>	declared;
	for (const CString &l : lines)
		declared.insert(l.Data());
	// Added only now because the self functions have a table of their own and would upset the
	// count and order checked above.
	golden.push_back("self.kill_bool_pCtxS");
	golden.push_back("self.readKillBit_pCtxS");
	for (const std::string &name : golden)
	{
		// The listing puts "function " before each link name, so it is added for the lookup. The
		// set holds a line at most once, so this checks presence, not duplicates.
		EXPECT_EQ(declared.count("function " + name), 1u) << name;
		Compiler::SCPUBinding	b;
		EXPECT_TRUE(Compiler::FindCPUBinding(CStringView(name.c_str()), b)) << name;
	}
}
