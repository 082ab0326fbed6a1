// The layer descriptor's settings, program lookup and derived objects, and
// the spatial descriptors it owns.
#include "ps_test_scope.h"
#include "ps_descriptor.h"
#include "ps_descriptor_spatial.h"
#include "ps_bytecode_cache.h"
#include "ps_units.h"
#include "ps_nodegraph_nodes_render.h"

#include "cp_ir_module.h"

#include "kr_caps_cpu.h"
#include "kr_mem.h"
#include "qw_failing_alloc.h"
#include "kr_units.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	// Counts the broadcasts of one listener list.
	struct SCounter
	{
		// Both handlers raise this one count, so a counter added to two lists could not tell their
		// broadcasts apart; the tests give each list its own.
		u32		m_Calls = 0;
		// The argument is ignored. Two handlers exist because descriptor lists and spatial
		// descriptor lists pass different pointer types.
		void	OnCall(CParticleDescriptor*) { ++m_Calls; }
		void	OnSpatial(CParticleSpatialDescriptor*) { ++m_Calls; }
	};

	// Builds a spatial layer record in memory, with payloads given as name and type pairs. The
	// defaults give a record without payloads under the local name "qw_grid", so tests that care
	// about local names or payloads must pass them.
	SParticleDeclaration::SSpatialLayer	SpatialRecord(const char *name, float cellSize, const char *localName = "qw_grid",
													  std::vector<std::pair<const char*, u32>> payloads = {})
	{
		SParticleDeclaration::SSpatialLayer	r;
		r.m_LocalNameId = CStringId(localName);
		r.m_Name = CString(name);
		r.m_CellSize = cellSize;
		for (const auto &p : payloads)
		{
			SParticleDeclaration::SSpatialLayer::SPayload	payload;
			payload.m_NameId = CStringId(p.first);
			payload.m_Type = p.second;
			r.m_Payloads.PushBack(payload);
		}
		return r;
	}

	// Members are destroyed in reverse order: the effect reference goes first, then the file, then
	// the scope. Descriptors made in a test body get the raw effect pointer and are locals there,
	// so they are gone before the fixture releases the effect.
	class LayerDescriptor : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			// A fatal failure in SetUp makes gtest skip the test body, so the tests can use
			// m_Effect without checking it again.
			ASSERT_TRUE(m_Scope.m_Ok);
			m_Effect = m_File.New<CParticleEffect>();
			ASSERT_NE(m_Effect, nullptr);
		}

		CParticlesScope				m_Scope;
		CScratchFile				m_File;
		TRefPtr<CParticleEffect>	m_Effect;
	};

	TEST_F(LayerDescriptor, SpatialCompatibilityAndMatching)
	{
		const float	nan = std::nanf("");
		// This descriptor has a payload while the ones in the table below have none, so the first
		// row shows that both the local name and the payloads are ignored.
		PParticleSpatialDescriptor	a = CParticleSpatialDescriptor::Create(m_Effect.Get(), SpatialRecord("qw/grid", 2.0f, "qw_a", { { "qw_p", 31 } }));
		ASSERT_NE(a, nullptr);
		EXPECT_EQ(a->m_Declaration.m_Payloads.Count(), 1u);
		EXPECT_TRUE(a->IsCompatible(a.Get()));
		EXPECT_FALSE(a->IsCompatible(nullptr));

		// Local names and payloads do not matter for sharing a medium; the
		// name, the cell size and the GPU flag do.
		struct { const char *name; float cell; const char *local; bool gpu; bool compatible; } const cases[] = {
			{ "qw/grid", 2.0f, "qw_b", false, true },
			{ "qw/grid", 2.0f, "qw_a", true, false },
			{ "qw/other", 2.0f, "qw_a", false, false },
			{ "qw/grid", 3.0f, "qw_a", false, false },
			{ "qw/grid", nan, "qw_a", false, false },
		};
		for (const auto &c : cases)
		{
			PParticleSpatialDescriptor	b = CParticleSpatialDescriptor::Create(m_Effect.Get(), SpatialRecord(c.name, c.cell, c.local));
			ASSERT_NE(b, nullptr);
			// The record built here carries no GPU flag; it is set on the descriptor after
			// creation. That is how the second row differs from an otherwise equal descriptor.
			b->SetGPU(c.gpu);
			EXPECT_EQ(a->IsCompatible(b.Get()), c.compatible) << c.name << " " << c.cell << " " << c.gpu;
			// Checked in both directions, because the answer must not depend on which descriptor
			// is asked.
			EXPECT_EQ(b->IsCompatible(a.Get()), c.compatible) << c.name;
		}

		// NaN cells: compatible with itself only, never matching a record.
		PParticleSpatialDescriptor	n1 = CParticleSpatialDescriptor::Create(m_Effect.Get(), SpatialRecord("qw/grid", nan));
		PParticleSpatialDescriptor	n2 = CParticleSpatialDescriptor::Create(m_Effect.Get(), SpatialRecord("qw/grid", nan));
		// NaN compares unequal even to itself, so this can hold only if the same object is
		// accepted before cell sizes are compared.
		EXPECT_TRUE(n1->IsCompatible(n1.Get()));
		EXPECT_FALSE(n1->IsCompatible(n2.Get()));
		EXPECT_FALSE(n1->MatchesDeclaration(SpatialRecord("qw/grid", nan)));

		// Matching a record is stricter than compatibility: the local name, the payload types and
		// the number of payloads count too. Each of the three failing records below differs from
		// the matching one in just one of these.
		EXPECT_TRUE(a->MatchesDeclaration(SpatialRecord("qw/grid", 2.0f, "qw_a", { { "qw_p", 31 } })));
		EXPECT_FALSE(a->MatchesDeclaration(SpatialRecord("qw/grid", 2.0f, "qw_b", { { "qw_p", 31 } })));
		EXPECT_FALSE(a->MatchesDeclaration(SpatialRecord("qw/grid", 2.0f, "qw_a", { { "qw_p", 28 } })));
		EXPECT_FALSE(a->MatchesDeclaration(SpatialRecord("qw/grid", 2.0f, "qw_a")));
	}

	TEST_F(LayerDescriptor, SpatialCreateSetGPUSetupAndDestroy)
	{
		const SParticleDeclaration::SSpatialLayer	record = SpatialRecord("qw/grid", 1.0f, "qw_a", { { "qw_p", 31 } });
		// The statistics switch is global, so its state is kept here and put back once the
		// allocation count has been read.
		const bool	stats = Mem::StatisticsEnabled();
		Mem::SetStatisticsEnabled(true);
		const u32	before = Mem::Stats().m_AllocCalls;
		// A null effect must be refused before anything is allocated, which the unchanged
		// allocation count on the next line shows.
		EXPECT_EQ(CParticleSpatialDescriptor::Create(nullptr, record), nullptr);
		EXPECT_EQ(Mem::Stats().m_AllocCalls, before);
		Mem::SetStatisticsEnabled(stats);

		SCounter	changed, destroyed;
		{
			// The inner scope ends the only reference held here while both counters are still
			// alive, so the destruction broadcast has a valid target.
			PParticleSpatialDescriptor	d = CParticleSpatialDescriptor::Create(m_Effect.Get(), SpatialRecord("qw/grid", 1.0f));
			ASSERT_NE(d, nullptr);
			EXPECT_EQ(d->m_Self, d.Get());
			d->m_OnChanged.Add(CParticleSpatialDescriptor::CListeners::Make<SCounter, &SCounter::OnSpatial>(&changed));
			d->m_OnDestroyed.Add(CParticleSpatialDescriptor::CListeners::Make<SCounter, &SCounter::OnSpatial>(&destroyed));
			// The same value still tells the mediums.
			d->SetGPU(false);
			d->SetGPU(false);
			// Two calls with an equal value give two broadcasts: SetGPU does not filter out
			// unchanged values, unlike SetSimulationPreferences and SetLODSettings on the layer
			// descriptor.
			EXPECT_EQ(changed.m_Calls, 2u);
			EXPECT_FALSE(d->m_IsSetup);
			EXPECT_TRUE(d->SetupIFN());
			EXPECT_TRUE(d->m_IsSetup);
			// Setup may be asked for again: a second call on a descriptor that is already set up
			// succeeds as well.
			EXPECT_TRUE(d->SetupIFN());
			EXPECT_GE(d->MemoryFootprint(), sizeof(CParticleSpatialDescriptor));
			// Still zero after the GPU and setup calls, so the single call counted after the scope
			// comes from the destruction itself.
			EXPECT_EQ(destroyed.m_Calls, 0u);
		}
		EXPECT_EQ(destroyed.m_Calls, 1u);
	}

	TEST_F(LayerDescriptor, SimulationPreferencesTellSpatialDescriptors)
	{
		CParticleDescriptor	d(m_Effect.Get());
		// PushBack returns the index of the new element, or kInvalidIndex when it could not be
		// added.
		ASSERT_TRUE(d.m_Declaration.m_SpatialLayers.PushBack(SpatialRecord("qw/a", 1.0f)) != kInvalidIndex);
		ASSERT_TRUE(d.m_Declaration.m_SpatialLayers.PushBack(SpatialRecord("qw/b", 1.0f)) != kInvalidIndex);
		ASSERT_TRUE(d.CreateSpatialDescriptors());
		ASSERT_EQ(d.m_SpatialDescriptors.Count(), 2u);
		SCounter	rebuilt, spatialChanged;
		d.m_OnRebuilt.Add(CParticleDescriptor::CListeners::Make<SCounter, &SCounter::OnCall>(&rebuilt));
		// The listener sits on the second spatial descriptor, so its count also shows that the
		// change is passed on beyond the first one.
		d.m_SpatialDescriptors[1]->m_OnChanged.Add(CParticleSpatialDescriptor::CListeners::Make<SCounter, &SCounter::OnSpatial>(&spatialChanged));

		d.SetSimulationPreferences(0, 0, 0);		// the initial values: nothing happens
		EXPECT_EQ(rebuilt.m_Calls, 0u);
		EXPECT_EQ(spatialChanged.m_Calls, 0u);
		d.SetSimulationPreferences(CParticleDescriptor::SimLocation_GPU, 3, 1);
		// All three values change in this one call, yet the rebuild is announced once per call and
		// not once per value.
		EXPECT_EQ(rebuilt.m_Calls, 1u);
		EXPECT_EQ(spatialChanged.m_Calls, 1u);
		EXPECT_TRUE(d.m_SpatialDescriptors[0]->m_IsGPU);
		EXPECT_TRUE(d.m_SpatialDescriptors[1]->m_IsGPU);
		d.SetSimulationPreferences(CParticleDescriptor::SimLocation_CPU, 3, 1);
		EXPECT_EQ(rebuilt.m_Calls, 2u);
		// Going back to the CPU must clear the flag again; the spatial descriptors follow the
		// location in both directions.
		EXPECT_FALSE(d.m_SpatialDescriptors[0]->m_IsGPU);
		EXPECT_EQ(d.m_PreferredStorageSize, 3u);
		EXPECT_EQ(d.m_PreferredLocalization, 1u);
	}

	TEST_F(LayerDescriptor, SpatialDescriptorsReusedWhenUnchanged)
	{
		CParticleDescriptor	d(m_Effect.Get());
		// A declaration without spatial layers is a success with an empty list, not a failure.
		ASSERT_TRUE(d.CreateSpatialDescriptors());
		EXPECT_EQ(d.m_SpatialDescriptors.Count(), 0u);
		d.m_Declaration.m_SpatialLayers.PushBack(SpatialRecord("qw/a", 1.0f));
		d.m_Declaration.m_SpatialLayers.PushBack(SpatialRecord("qw/nan", std::nanf("")));
		ASSERT_TRUE(d.CreateSpatialDescriptors());
		ASSERT_EQ(d.m_SpatialDescriptors.Count(), 2u);
		// Both raw pointers serve only to compare addresses. The second must not be dereferenced
		// after the next call, since its descriptor may have been released by then.
		const CParticleSpatialDescriptor	*a = d.m_SpatialDescriptors[0].Get();
		const CParticleSpatialDescriptor	*n = d.m_SpatialDescriptors[1].Get();
		ASSERT_TRUE(d.CreateSpatialDescriptors());
		ASSERT_EQ(d.m_SpatialDescriptors.Count(), 2u);
		// The same address means that the descriptor was reused, so whoever refers to it, such as
		// its listeners, is not cut off by a repeated call.
		EXPECT_EQ(d.m_SpatialDescriptors[0].Get(), a);
		// A NaN cell size never matches: a new descriptor every time.
		EXPECT_NE(d.m_SpatialDescriptors[1].Get(), n);
		// The list is sized to the number of records, with no spare room from growing.
		EXPECT_EQ(d.m_SpatialDescriptors.Capacity(), 2u);

		// Without an effect nothing can be created: the old list stays.
		CParticleDescriptor	orphan;
		orphan.m_Declaration.m_SpatialLayers.PushBack(SpatialRecord("qw/a", 1.0f));
		EXPECT_FALSE(orphan.CreateSpatialDescriptors());
		EXPECT_EQ(orphan.m_SpatialDescriptors.Count(), 0u);
	}

	TEST_F(LayerDescriptor, LODSettingsFollowTheDistanceUnit)
	{
		// The distance unit is global state. Starting from metres makes the stored distances equal
		// to their base copies, and the last line of the test sets metres again.
		Units::SetGlobalDistanceUnit(Units::Distance_Meter);
		Units::CDistanceUnitListeners	&listeners = Units::DistanceUnitListeners();
		// Other objects may be listening already, so later checks compare with this count instead
		// of with fixed numbers.
		const u32	listening = listeners.Count();
		SCounter	changed;
		{
			CParticleDescriptor	d(m_Effect.Get());
			d.m_OnLODSettingsChanged.Add(CParticleDescriptor::CListeners::Make<SCounter, &SCounter::OnCall>(&changed));
			d.SetLODSettings(true, -5.0f, 20.0f);
			// The minimum of -5 is stored as -1, in the base copy too. That is why passing -1 in
			// the next call counts as unchanged.
			EXPECT_EQ(d.m_LODDistanceMin, -1.0f);
			EXPECT_EQ(d.m_LODDistanceMinBase, -1.0f);
			EXPECT_EQ(d.m_LODDistanceMax, 20.0f);
			EXPECT_EQ(d.m_LODDistanceMaxBase, 20.0f);
			EXPECT_EQ(listeners.Count(), listening + 1);
			EXPECT_EQ(changed.m_Calls, 1u);
			// Same override: no second registration; same values: no fire.
			d.SetLODSettings(true, -1.0f, 20.0f);
			EXPECT_EQ(listeners.Count(), listening + 1);
			EXPECT_EQ(changed.m_Calls, 1u);
			d.SetLODSettings(true, 10.0f, 20.0f);
			EXPECT_EQ(changed.m_Calls, 2u);
			EXPECT_EQ(listeners.Count(), listening + 1);

			// A unit change rescales from the base copies.
			Units::SetGlobalDistanceUnit(Units::Distance_Centimeter);
			// The base of 10 m becomes 10 * 100 = 1000 cm, and 20 m becomes 2000 cm. The base copy
			// stays at 20, so repeated unit changes do not build up rounding errors.
			EXPECT_FLOAT_EQ(d.m_LODDistanceMin, 1000.0f);
			EXPECT_FLOAT_EQ(d.m_LODDistanceMax, 2000.0f);
			EXPECT_FLOAT_EQ(d.m_LODDistanceMaxBase, 20.0f);
			// The unit change counts as one settings change although both distances were rescaled.
			EXPECT_EQ(changed.m_Calls, 3u);
			// Distances given in centimetres keep their base in metres.
			d.SetLODSettings(true, 50.0f, 300.0f);
			// The unit is now centimetres, so 50 / 100 = 0.5 m and 300 / 100 = 3 m go to the base
			// copies.
			EXPECT_FLOAT_EQ(d.m_LODDistanceMinBase, 0.5f);
			EXPECT_FLOAT_EQ(d.m_LODDistanceMaxBase, 3.0f);

			// Override off: unregistered, later unit changes leave it alone.
			d.SetLODSettings(false, 50.0f, 300.0f);
			EXPECT_EQ(listeners.Count(), listening);
			EXPECT_FALSE(d.m_LODMetricsOverride);
			const u32	calls = changed.m_Calls;
			Units::SetGlobalDistanceUnit(Units::Distance_Meter);
			// The value stays 300 instead of becoming 3: without the override the descriptor no
			// longer hears of unit changes, and its listeners are not told either.
			EXPECT_EQ(d.m_LODDistanceMax, 300.0f);
			EXPECT_EQ(changed.m_Calls, calls);
			d.SetLODSettings(true, 1.0f, 2.0f);
			// Turning the override on again must register again, which also leaves a registration
			// for the destructor to remove below.
			EXPECT_EQ(listeners.Count(), listening + 1);
			// A NaN never equals the stored value: every call counts.
			const u32	before = changed.m_Calls;
			d.SetLODSettings(true, 1.0f, std::nanf(""));
			d.SetLODSettings(true, 1.0f, std::nanf(""));
			EXPECT_EQ(changed.m_Calls, before + 2);
		}
		// The destructor removes the registration.
		EXPECT_EQ(listeners.Count(), listening);
		Units::SetGlobalDistanceUnit(Units::Distance_Meter);
	}

	TEST_F(LayerDescriptor, PlainSettersAndFenceDependencies)
	{
		CParticleDescriptor	d(m_Effect.Get());
		// These are the values of a fresh descriptor, checked before the setters change anything.
		EXPECT_EQ(d.m_PrewarmPreferredSubdivision, 2u);
		EXPECT_EQ(d.m_PrewarmMaxTickDelta, 1.0f);
		EXPECT_EQ(d.m_MicroUpdatesMaxCount, 1u);
		d.SetMicroUpdates(4, true, 0.25f);
		d.SetGPUMaxSpawnCount(4096);
		d.SetPrewarmSettings(1, 10, 0.2f);
		EXPECT_EQ(d.m_MicroUpdatesMaxCount, 4u);
		EXPECT_TRUE(d.m_MicroUpdatesFixedDt);
		EXPECT_EQ(d.m_MicroUpdatesTargetDt, 0.25f);
		EXPECT_EQ(d.m_GPUMaxSpawnCount, 4096u);
		EXPECT_EQ(d.m_PrewarmMaxTickCount, 10u);
		EXPECT_TRUE(d.AddSimulationFenceDependency(3));
		EXPECT_TRUE(d.AddSimulationFenceDependency(5));
		// Adding 3 a second time reports success but stores nothing, so the list ends as 3, 5 in
		// the order of first insertion.
		EXPECT_TRUE(d.AddSimulationFenceDependency(3));
		ASSERT_EQ(d.LayerSimulationFenceDependsOn.Count(), 2u);
		EXPECT_EQ(d.LayerSimulationFenceDependsOn[0], 3u);
		EXPECT_EQ(d.LayerSimulationFenceDependsOn[1], 5u);
	}

	TEST(LayerDescriptorKeys, ProgramKeysPackTheirNumbers)
	{
		// The first number fills the low bits and the second starts at bit 16: 2 << 16 | 3 =
		// 0x20003.
		EXPECT_EQ(MakeProgramKey(3, 2), 0x20003u);
		EXPECT_EQ(ProgramKeySecond(MakeProgramKey(7, 0x1234)), 0x1234u);
		// Only the low four bits are kept: 0x1F becomes 0xF.
		EXPECT_EQ(ProgramKeyLow4(MakeProgramKey(0x1F, 1)), 0xFu);
		// An ISPC key puts the variant at bit 8 and also sets bit 13, here giving 0x22301. The
		// plain key for the same two numbers is 0x20001, so both kinds can share a list without
		// clashing.
		EXPECT_EQ(MakeISPCProgramKey(1, 3, 2), 0x1u | 0x300u | 0x2000u | 0x20000u);
	}

	// Programs of one back end, by key.
	SBackendPrograms	Backend(const char *name, std::initializer_list<u32> keys)
	{
		// The programs are bare caches that carry just their key, which is enough for testing the
		// lookup.
		SBackendPrograms	b;
		b.m_Name = CStringId(name);
		for (u32 key : keys)
			b.m_Programs.PushBack(TRefPtr<CBytecodeCache>(Mem::New<CBytecodeCache>(key)));
		return b;
	}

	TEST(LayerDescriptorPrograms, FindProgramByBackendAndCapabilities)
	{
		CPU::CCaps	*caps = CPU::MutableCaps();
		ASSERT_NE(caps, nullptr);
		// The capability record is shared by the whole process; the test overwrites its features
		// and writes this value back at the end.
		const u64	saved = caps->m_EnabledFeatures;

		SParticleImplementationCache	cache;
		cache.m_Backends.PushBack(Backend("CPU_VM", { MakeProgramKey(0, 0), MakeProgramKey(1, 2) }));
		cache.m_Backends.PushBack(Backend("CPU_ISPC", {
			MakeProgramKey(1, 2),
			MakeISPCProgramKey(1, 1, 2), MakeISPCProgramKey(1, 2, 2), MakeISPCProgramKey(1, 3, 2), MakeISPCProgramKey(1, 4, 2) }));

		// With no features at all the CPU_VM program is still found, so that back end does not
		// depend on the processor.
		caps->m_EnabledFeatures = 0;
		TRefPtr<CBytecodeCache>	vm = cache.FindProgram("CPU_VM", 1, 2);
		ASSERT_NE(vm, nullptr);
		EXPECT_EQ(vm->ProgramKey(), MakeProgramKey(1, 2));
		EXPECT_EQ(vm->RefCount(), 2u);		// the list's and the caller's
		// The order of the two numbers matters: (2, 1) packs to 0x10002, while the stored program
		// has 0x20001.
		EXPECT_EQ(cache.FindProgram("CPU_VM", 2, 1), nullptr);
		// Back end names must match in full; neither a longer name nor a mere prefix finds the
		// CPU_VM programs.
		EXPECT_EQ(cache.FindProgram("CPU_VMX", 1, 2), nullptr);
		EXPECT_EQ(cache.FindProgram("CPU", 1, 2), nullptr);

		// ISPC: the best variant the processor has, never the plain key.
		struct { u64 features; u32 variant; } const cases[] = {
			{ 0, 0 },
			{ CPU::FeatureBit(32), 1 },
			{ CPU::FeatureBit(34) | CPU::FeatureBit(32), 2 },
			{ CPU::FeatureBit(45) | CPU::FeatureBit(34), 3 },
			{ CPU::FeatureBit(36) | CPU::FeatureBit(45), 4 },
			{ CPU::FeatureBit(33) | CPU::FeatureBit(35) | CPU::FeatureBit(44), 0 },
		};
		// The highest variant wins: bit 36 gives 4, bit 45 gives 3, bit 34 gives 2 and bit 32
		// gives 1. Bits 33, 35 and 44 in the last row select nothing, although they lie next to
		// bits that do.
		for (const auto &c : cases)
		{
			caps->m_EnabledFeatures = c.features;
			TRefPtr<CBytecodeCache>	p = cache.FindProgram("CPU_ISPC", 1, 2);
			// Variant 0 stands for no result. The back end does hold the plain key for (1, 2), so
			// a null here shows that it is not used as a fallback.
			if (c.variant == 0)
				EXPECT_EQ(p, nullptr) << std::hex << c.features;
			else
			{
				ASSERT_NE(p, nullptr) << std::hex << c.features;
				EXPECT_EQ(p->ProgramKey(), MakeISPCProgramKey(1, c.variant, 2)) << std::hex << c.features;
			}
		}
		// A missing best variant falls back to the next one the processor has.
		SParticleImplementationCache	partial;
		// Only variant 1 is stored. Bit 36 asks for variant 4 first, which is missing, and bit 32
		// then allows variant 1, so the search must go on after the first miss.
		partial.m_Backends.PushBack(Backend("CPU_ISPC", { MakeISPCProgramKey(0, 1, 0) }));
		caps->m_EnabledFeatures = CPU::FeatureBit(36) | CPU::FeatureBit(32);
		ASSERT_NE(partial.FindProgram("CPU_ISPC", 0, 0), nullptr);

		// Event programs of a back end replace its layer programs.
		cache.m_EventBackends.PushBack(Backend("CPU_VM", { MakeProgramKey(5, 0) }));
		// The event list has a CPU_VM entry without this key, and the search does not go on to the
		// layer list, where the key still exists.
		EXPECT_EQ(cache.FindProgram("CPU_VM", 1, 2), nullptr);
		EXPECT_NE(cache.FindProgram("CPU_VM", 5, 0), nullptr);
		caps->m_EnabledFeatures = saved;
	}

	TEST_F(LayerDescriptor, StreamDefinitionListsEveryField)
	{
		CParticleDescriptor	d(m_Effect.Get());
		// A slot of 0 is a valid constant slot; kInvalidIndex is what marks a field as not
		// constant.
		struct { const char *name; u32 type; u32 size; u32 constantSlot; } const fields[] = {
			{ "self.lifeRatio", 31, 4, kInvalidIndex },
			{ "qw_constant", 31, 4, 0 },
			{ "qw_flag", 3, 1, kInvalidIndex },
		};
		for (const auto &f : fields)
		{
			SParticleDeclaration::SField	field;
			field.m_NameId = CStringId(f.name);
			field.m_Type = f.type;
			field.m_StorageSize = f.size;
			field.m_ConstantSlot = f.constantSlot;
			d.m_Declaration.m_Fields.PushBack(field);
		}
		ASSERT_TRUE(d.BuildStreamDef());
		ASSERT_NE(d.m_StreamDef, nullptr);
		// The constant field gets a stream as well, so a stream has the same index as its field.
		ASSERT_EQ(d.m_StreamDef->m_Streams.Count(), 3u);
		for (u32 i = 0; i < 3; ++i)
		{
			const SParticleStreamDef::SStream	&s = d.m_StreamDef->m_Streams[i];
			EXPECT_EQ(s.m_NameId, CStringId(fields[i].name));
			EXPECT_EQ(s.m_Type, fields[i].type);
			// A constant field takes no storage per particle: qw_constant declares 4 bytes but its
			// stream has 0, while the other two keep their 4 and 1.
			EXPECT_EQ(s.m_StorageSize, fields[i].constantSlot != kInvalidIndex ? 0u : fields[i].size) << fields[i].name;
		}
		EXPECT_EQ(d.m_StreamDef->FindStream(CStringId("qw_flag")), 2u);
		EXPECT_EQ(d.m_StreamDef->FindStream(CStringId("qw_none")), kInvalidIndex);
		// A rebuild replaces it.
		d.m_Declaration.m_Fields.PopBack();
		ASSERT_TRUE(d.BuildStreamDef());
		// Two streams and not five: the second build starts from the declaration instead of adding
		// to the earlier streams.
		EXPECT_EQ(d.m_StreamDef->m_Streams.Count(), 2u);
	}

	TEST_F(LayerDescriptor, DestructionFiresOnDestroyedFirst)
	{
		struct SWatch
		{
			const CParticleEffect	*m_EffectSeen = nullptr;
			u32						m_Calls = 0;
			// Reading the effect through the pointer during the broadcast shows that the
			// descriptor's members are still intact when its listeners are called.
			void	OnDestroyed(CParticleDescriptor *d) { ++m_Calls; m_EffectSeen = d->m_Effect; }
		} watch;
		{
			CParticleDescriptor	*d = Mem::New<CParticleDescriptor>(m_Effect.Get());
			// This is the only counted reference, so leaving the scope destroys the descriptor.
			// The watch is declared outside and outlives it.
			TRefPtr<CParticleDescriptor>	ref(d);
			d->m_OnDestroyed.Add(CParticleDescriptor::CListeners::Make<SWatch, &SWatch::OnDestroyed>(&watch));
		}
		EXPECT_EQ(watch.m_Calls, 1u);
		EXPECT_EQ(watch.m_EffectSeen, m_Effect.Get());
	}
}

namespace
{
	TEST(LayerDescriptorRenderers, MarkRendererStreams)
	{
		// Makes a renderer record whose inputs carry nothing but stream indices, the part the
		// marking reads in this test.
		auto	renderer = [](std::initializer_list<u32> inputs) {
			SParticleDeclaration::SRenderer	r;
			for (u32 i : inputs)
			{
				SRendererInput	in;
				in.m_StreamId = i;
				r.m_Inputs.PushBack(in);
			}
			return r;
		};
		// The order fixes the indices used in the masks: self.lifeRatio is 0, qw_color 1, SelfID
		// 2, self.invLife 3 and qw_size 4.
		SParticleStreamDef	streams;
		for (const char *name : { "self.lifeRatio", "qw_color", "SelfID", "self.invLife", "qw_size" })
		{
			SParticleStreamDef::SStream	s;
			s.m_NameId = CStringId(name);
			streams.m_Streams.PushBack(s);
		}

		CParticleDescriptor	none;
		std::vector<u8>		mask(5, 0);
		// The result tells whether the layer has any renderer; without one it is false.
		EXPECT_FALSE(none.MarkRendererStreams(streams, TMemoryView<u8>(mask.data(), 5)));

		// Inputs past the mask, or invalid, are skipped.
		CParticleDescriptor	billboard;
		// With a mask of five entries, 1 and 4 are marked while 7 and kInvalidIndex fall outside
		// it. The mesh renderer below names stream 1 again, which changes nothing.
		billboard.m_Declaration.m_Renderers[Renderer_Billboard].PushBack(renderer({ 1, 4, 7, kInvalidIndex }));
		billboard.m_Declaration.m_Renderers[Renderer_Mesh].PushBack(renderer({ 1 }));
		EXPECT_TRUE(billboard.MarkRendererStreams(streams, TMemoryView<u8>(mask.data(), 5)));
		EXPECT_EQ(mask, (std::vector<u8>{ 0, 1, 0, 0, 1 }));

		// A sound renderer marks the life and identity streams it reads.
		CParticleDescriptor	sound;
		sound.m_Declaration.m_Renderers[Renderer_Sound].PushBack(renderer({}));
		// Cleared so that the marks expected next can come only from this call.
		std::fill(mask.begin(), mask.end(), 0);
		EXPECT_TRUE(sound.MarkRendererStreams(streams, TMemoryView<u8>(mask.data(), 5)));
		// The renderer lists no inputs, so entries 0, 2 and 3 are marked because of its class,
		// with the streams found by name.
		EXPECT_EQ(mask, (std::vector<u8>{ 1, 0, 1, 1, 0 }));
		SParticleStreamDef	noStreams;
		std::fill(mask.begin(), mask.end(), 0);
		// Still true with nothing marked: the names are not found in an empty definition, but the
		// layer does have a renderer.
		EXPECT_TRUE(sound.MarkRendererStreams(noStreams, TMemoryView<u8>(mask.data(), 5)));
		EXPECT_EQ(mask, std::vector<u8>(5, 0));
	}

	TEST(LayerDescriptorRenderers, RendererDatasClassByClass)
	{
		CParticleDescriptor	none;
		// Having no renderers is a success with an empty list, and such a layer has no output.
		EXPECT_TRUE(none.CreateRendererDatas());
		EXPECT_EQ(none.m_RendererDatas.Count(), 0u);
		EXPECT_FALSE(none.HasOutput());

		CParticleDescriptor	d;
		// The classes are mixed on purpose, so that creation order and class order differ. The
		// UIDs count up in this order: the sound gets 1, the billboards 2 and 4, the mesh 3.
		const u32	classes[] = { Renderer_Sound, Renderer_Billboard, Renderer_Mesh, Renderer_Billboard };
		u32			uid = 1;
		for (u32 c : classes)
		{
			SParticleDeclaration::SRenderer	r;
			r.m_RendererUID = uid++;
			d.m_Declaration.m_Renderers[c].PushBack(std::move(r));
		}
		ASSERT_TRUE(d.CreateRendererDatas());
		ASSERT_EQ(d.m_RendererDatas.Count(), 4u);
		// Billboards first (in record order), then meshes, then sounds.
		const struct { u32 cls; u32 uid; } expected[] = { { Renderer_Billboard, 2 }, { Renderer_Billboard, 4 }, { Renderer_Mesh, 3 }, { Renderer_Sound, 1 } };
		for (u32 i = 0; i < 4; ++i)
		{
			ASSERT_NE(d.m_RendererDatas[i], nullptr);
			EXPECT_EQ(d.m_RendererDatas[i]->RendererClass(), expected[i].cls) << i;
			EXPECT_EQ(d.m_RendererDatas[i]->Declaration().m_RendererUID, expected[i].uid) << i;
		}
		EXPECT_TRUE(d.HasOutput());

		// An object that cannot be allocated leaves a null entry; the others follow.
		CParticleDescriptor	starved;
		for (u32 c : classes)
			starved.m_Declaration.m_Renderers[c].PushBack(SParticleDeclaration::SRenderer());
		{
			// The records are added before this scope, so their allocations do not use up the two
			// that may succeed.
			CScopedFailingAlloc	failing(2);		// the list, then the first object
			// A failed object does not fail the call, so callers must expect null entries in the
			// list.
			ASSERT_TRUE(starved.CreateRendererDatas());
		}
		// The list keeps its full length, so the position of an entry still tells which renderer
		// it belongs to.
		ASSERT_EQ(starved.m_RendererDatas.Count(), 4u);
		EXPECT_NE(starved.m_RendererDatas[0], nullptr);
		for (u32 i = 1; i < 4; ++i)
			EXPECT_EQ(starved.m_RendererDatas[i], nullptr) << i;
	}

	TEST(LayerDescriptorPrograms, FinalizeStageIRsDropsEmptyPrograms)
	{
		CParticleDescriptor	d;
		// A reference to the descriptor's own table: the programs put in below are what
		// FinalizeStageIRs works on, and the results are read back through it.
		Nodegraph::CFrontendStageTable	&stages = d.StageIRs();
		ASSERT_TRUE(stages.Resize(2));
		stages[0].m_IRs[0] = CCompilerIR::Create();
		stages[1].m_IRs[3] = CCompilerIR::Create();
		stages[1].m_IRs[4] = CCompilerIR::Create();
		ASSERT_NE(stages[1].m_IRs[4], nullptr);
		// Bytecode makes a program worth keeping.
		stages[1].m_IRs[4]->BytecodeArray().PushBack(u8(1));
		EXPECT_TRUE(d.FinalizeStageIRs());
		// Dropped programs leave a null slot. The table is not compacted, so the program kept in
		// slot 4 stays in slot 4.
		EXPECT_EQ(stages[0].m_IRs[0], nullptr);
		EXPECT_EQ(stages[1].m_IRs[3], nullptr);
		EXPECT_NE(stages[1].m_IRs[4], nullptr);
	}
}

namespace
{
	TEST_F(LayerDescriptor, MemoryFootprintCountsWhatTheDescriptorHolds)
	{
		CParticleDescriptor	d(m_Effect.Get());
		// Taken before anything is added, as the baseline for the comparisons with the filled
		// descriptor.
		SMemoryFootprint	empty;
		d.GetMemoryFootprint(empty);
		EXPECT_GE(empty.m_Total, sizeof(CParticleDescriptor));
		EXPECT_EQ(empty.m_Programs, 0u);

		d.m_Declaration.m_SpatialLayers.PushBack(SpatialRecord("qw/a", 1.0f));
		ASSERT_TRUE(d.CreateSpatialDescriptors());
		d.m_Implementation.m_Backends.PushBack(Backend("CPU_VM", { 0, 1 }));
		ASSERT_TRUE(d.BuildStreamDef());
		SMemoryFootprint	full;
		d.GetMemoryFootprint(full);
		// A lower bound, because lists and other records add amounts that the test does not fix.
		// The program counter on the next line is exact, as these two caches hold no bytecode.
		EXPECT_GE(full.m_Total, empty.m_Total + sizeof(CParticleSpatialDescriptor) + 2 * sizeof(CBytecodeCache));
		EXPECT_EQ(full.m_Programs, 2 * sizeof(CBytecodeCache));
		EXPECT_GT(full.m_OwnedRecords, empty.m_OwnedRecords);
		// Gathering adds: a second pass doubles the counters.
		d.GetMemoryFootprint(full);
		// Two programs counted twice give four. A caller can therefore sum several descriptors
		// into one footprint, but must clear it before measuring afresh.
		EXPECT_EQ(full.m_Programs, 4 * sizeof(CBytecodeCache));
		full.Clear();
		EXPECT_EQ(full.m_Total, 0u);
	}
}
