// Building a layer compile cache from a built layer descriptor: field name
// keys, the preconditions, a full layer written record by record, the back-end
// target switch, and failed builds that leave the file as it was.
#include "ps_test_scope.h"
#include "ps_descriptor.h"
#include "ps_compile_cache_names.h"
#include "ps_compile_cache_build_args.h"
#include "ps_layer_compile_cache.h"
#include "ps_samplers_curve.h"
#include "ps_samplers_event_stream.h"
#include "ps_units.h"

#include "cp_compiler.h"
#include "cp_value_types.h"
#include "kr_mem.h"
#include "kr_units.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;
	typedef SParticleDeclaration	SDecl;

	// Str() can be null, and building a std::string from a null pointer is undefined, so null
	// becomes "" and the comparisons below can treat both as an empty name.
	std::string	Text(const CString &s) { return std::string(s.Str() != nullptr ? s.Str() : ""); }
	std::string	Text(CStringId id) { return Text(id.ToString()); }

	// Brings up the particle scope and then the compiler, in member order. The destructor body
	// runs before the members are destroyed, so the compiler shuts down while m_Particles is still
	// alive. Keep m_Particles declared first.
	struct SCacheScope
	{
		CParticlesScope	m_Particles;
		bool			m_Compiler = CQWCompiler::Startup(CQWCompilerBase::Config());
		~SCacheScope()
		{
			// Shutdown is paired only with a Startup that succeeded; after a failed one there is
			// nothing to undo and Ok() reports false.
			if (m_Compiler)
				CQWCompiler::Shutdown();
		}
		bool	Ok() const { return m_Particles.m_Ok && m_Compiler; }
	};

	// Walks the three kinds of key: predefined and numbered ones with the top bit set, and plain
	// indices into the kept names. The steps share one map, so their order matters: each count and
	// key depends on the names added before it.
	TEST(LayerCacheBuild, FieldNameKeys)
	{
		SCacheScope	scope;
		ASSERT_TRUE(scope.Ok());
		SFieldNameKeyMap	map;
		// m_Mapped is the name that comes back from the key. A predefined name returns as itself,
		// while a numbered one returns as its number, so "Velocity" comes back as "0".
		struct SCase { const char *m_Name; u32 m_Key; const char *m_Mapped; };
		// Predefined names keep their number, others are numbered in order of
		// first use, and asking again gives the same key.
		const SCase	cases[] =
		{
			{ "SelfID", 0x80000004u, "SelfID" }, { "Velocity", 0x80000007u, "0" }, { "self.lifeRatio", 0x80000000u, "self.lifeRatio" },
			{ "Size", 0x80000008u, "1" }, { "Velocity", 0x80000007u, "0" }, { "_DRandCtx", 0x80000006u, "_DRandCtx" },
		};
		// KeyFromName has to run before FindKey, because only KeyFromName adds an unseen name.
		// "Velocity" is the first name that is not predefined and takes 0x80000007, "Size" takes
		// the next key, and the second "Velocity" finds its old one.
		for (const SCase &c : cases)
		{
			EXPECT_EQ(map.KeyFromName(CStringId(c.m_Name)), c.m_Key) << c.m_Name;
			EXPECT_EQ(map.FindKey(CStringId(c.m_Name)), c.m_Key) << c.m_Name;
			EXPECT_EQ(Text(map.NameFromKey(c.m_Key)), c.m_Mapped) << c.m_Name;
		}
		EXPECT_EQ(map.m_NumberedNames.Count(), 2u);
		// FindKey on an unknown name gives the invalid key and adds nothing, which is why the
		// count is checked again right after it.
		EXPECT_EQ(map.FindKey(CStringId("Color")), 0xFFFFFFFFu);
		EXPECT_EQ(map.m_NumberedNames.Count(), 2u);
		EXPECT_TRUE(map.NameFromKey(0xFFFFFFFFu).Empty());
		EXPECT_TRUE(map.NameFromKey(0u).Empty());			// no kept names
		// Kept names use keys without the top bit, equal to their index. The same key 0 that gave
		// an empty name just above now resolves to this entry.
		map.m_KeptNames.PushBack(CStringId("Kept"));
		EXPECT_EQ(map.FindKey(CStringId("Kept")), 0u);
		EXPECT_EQ(Text(map.NameFromKey(0u)), "Kept");

		EXPECT_EQ(Text(CParticlesInternals::MapFieldName(3)), "EffectID");
		// The first seven values are predefined names; from 7 on the name is the value minus 7 in
		// upper-case hexadecimal. 0x11 is 17, 17 - 7 = 10, hence "A"; 0xFFFF - 7 = 0xFFF8.
		EXPECT_EQ(Text(CParticlesInternals::MapFieldName(0x11)), "A");
		EXPECT_EQ(Text(CParticlesInternals::MapFieldName(0xFFFF)), "FFF8");

		const CString	table[] = { CString("First"), CString(), CString("Third") };
		const TMemoryView<const CString>	view(table, 3);
		// With the top bit set the string table is not consulted: the low part, 3, gives the
		// predefined name, as MapFieldName(3) does above. Key 2, without that bit, is an index
		// into the table.
		EXPECT_EQ(Text(NameFromCacheKey(0x80000003u, view)), "EffectID");
		EXPECT_EQ(Text(NameFromCacheKey(2u, view)), "Third");
		EXPECT_TRUE(NameFromCacheKey(1u, view).Empty());
		// Index 3 is one past the last entry and must give an empty name rather than read outside
		// the view. The invalid key also has its top bit set, yet must not be turned into a
		// numbered name.
		EXPECT_TRUE(NameFromCacheKey(3u, view).Empty());
		EXPECT_TRUE(NameFromCacheKey(0xFFFFFFFFu, view).Empty());
	}

	// A built layer: three fields, one constant and one range entry, two
	// stages, attributes of both kinds, an attribute sampler without a
	// descriptor, a curve and an event-stream sampler, one billboard and one
	// mesh renderer, and two back ends' programs.
	class LayerCacheBuildTest : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			// A fatal failure in SetUp makes gtest skip the test body, so the tests can rely on
			// the scope, the resources and the descriptor being there.
			ASSERT_TRUE(m_Scope.Ok());
			// The resources live in a file of their own, apart from m_File. That lets the tests
			// tell a link to the original from a copy made in the cache's file, and count the
			// objects of each separately.
			m_Curve = m_Resources.New<CResourceDescriptor_Curve>();
			m_Stream = m_Resources.New<CResourceDescriptor_EventStream>();
			m_Payload = m_Resources.New<CResourceDescriptor_EventStream_Payload>();
			m_Payload->m_SelfName = CString("qw_hit");
			HBO::TFieldArray<HBO::TClassLink<CResourceDescriptor_EventStream_Payload>>	payloads;
			payloads.PushBack(HBO::TClassLink<CResourceDescriptor_EventStream_Payload>(m_Payload.Get()));
			// The payload list is assigned through the field's index, looked up by name, and
			// SetField takes the address of a whole array of links.
			ASSERT_TRUE(m_Stream->SetField(CResourceDescriptor_EventStream::FindFieldIndex("Payload"), &payloads));
			// Must follow the creation of the curve and the stream, since the sampler declarations
			// take their pointers.
			MakeDescriptor();
			// The view does not own its element: it refers to the m_Target member, which lives as
			// long as m_Args.
			m_Args.m_Targets = TMemoryView<const SBackendTarget>(&m_Target, 1);
		}

		// Replaces m_Descriptor with a fresh, valid one on each call, so a test can damage it and
		// start again. The resources are reused, not recreated, which keeps the object count of
		// m_Resources at three.
		void	MakeDescriptor()
		{
			m_Descriptor = Mem::New<CParticleDescriptor>();
			CParticleDescriptor	&d = *m_Descriptor;
			// The state and the declaration's own flag are separate preconditions. The failure
			// test breaks them one at a time, so both have to be set here.
			d.m_State = CParticleDescriptor::State_Built;
			d.m_Declaration.m_Built = true;
			d.LayerName = CString("qw_sparks");
			d.UsageFlags = 0x21u;
			d.FeatureFlags = 0x4u;
			d.LayerSimulationFenceId = 3;
			d.LayerSimulationFenceDependsOn.PushBack(1u);
			d.LayerSimulationFenceDependsOn.PushBack(2u);
			d.m_LODDistanceMin = 250.0f;
			d.m_LODDistanceMax = 1000.0f;
			d.m_GPUMaxSpawnCount = 77;
			SDecl	&decl = d.m_Declaration;
			decl.m_RandomSeedModifier = 9;
			decl.m_DebugDrawLineCountMax = 5;
			// After the name and type come the storage size and the flags: "Velocity" takes 12
			// bytes and has flag 1. "Size" has no storage and is bound to a constant slot instead.
			decl.m_Fields.PushBack(SDecl::SField(CStringId("SelfID"), BaseType_Int, 4, 0));
			decl.m_Fields.PushBack(SDecl::SField(CStringId("Velocity"), BaseType_Float3, 12, 1));
			decl.m_Fields.PushBack(SDecl::SField(CStringId("Size"), BaseType_Float, 0, 0));
			// Slots index m_ConstantData and m_RangeData, which get one entry each below, so 0 is
			// the only valid slot. Fields without a slot are written with -1.
			decl.m_Fields[2].m_ConstantSlot = 0;
			decl.m_Fields[1].m_RangeSlot = 0;
			SCompilerIRConstant	constant;
			// A repeated byte makes each 32-bit word 0x5A5A5A5A whatever the struct's layout, so
			// the copy can be checked without knowing its members. The range entry is filled the
			// same way with another byte, to tell the two apart.
			memset(static_cast<void*>(&constant), 0x5A, sizeof(constant));
			decl.m_ConstantData.PushBack(constant);
			decl.m_RangeData.PushBackUninitialized(1);
			memset(static_cast<void*>(&decl.m_RangeData[0]), 0x3C, sizeof(SValueRange));
			ASSERT_TRUE(decl.m_Stages.Resize(2));
			decl.m_Stages[1].m_EventGeneratorCount = 4;
			decl.m_SpawnStage.m_EventBuiltPayloadsCount = 2;

			decl.m_Attributes.Emplace(CStringId("Speed"), u32(BaseType_Float2), 0u);
			// Attribute values are held as raw 32-bit words, so a float limit is given by its bit
			// pattern, while the integer default below is stored directly.
			decl.m_Attributes[0].m_Max[0] = 0x40000000u;		// 2.0f
			decl.m_Attributes.Emplace(CStringId("Count"), u32(BaseType_Int), 0u);
			decl.m_Attributes[1].m_Default[0] = 7;

			// This sampler has only a default data string and no descriptor, so it is expected
			// among the cache's m_AttribSamplers. The two that follow carry descriptors and go to
			// m_Samplers.
			decl.m_Samplers.Emplace(CString("qw_default"), u32(SDecl::SSampler::SamplerType_Curve));
			decl.m_Samplers[0].m_NameId = CStringId("Shape");
			const u32	curve = decl.m_Samplers.Emplace(CStringId("Fade"), m_Curve.Get());
			const u32	stream = decl.m_Samplers.Emplace(CStringId("Hits"), m_Stream.Get());
			decl.m_Samplers[curve].m_Flags = SDecl::SSampler::kFlag_Plain;
			decl.m_Samplers[stream].m_Flags = SDecl::SSampler::kFlag_Plain;
			decl.m_Samplers[stream].m_Type = SDecl::SSampler::SamplerType_EventStream;

			decl.m_Events.Emplace(CStringId("qw_burst"));
			decl.m_RootEvent.m_NameId = CStringId("qw_spawn");

			// Emplace returns the index of the new element and finishes before the outer subscript
			// is applied, so the reference is to the element just added. The first subscript is
			// the renderer class.
			SDecl::SRenderer	&billboard = decl.m_Renderers[0][decl.m_Renderers[0].Emplace()];
			billboard.m_RendererUID = 11;
			billboard.m_Inputs.PushBack(SRendererInput{ 2u, 1u });
			// An input pairs a semantic with a storage index. The invalid index here marks an
			// input the layer does not store, so only the first one becomes a stream.
			billboard.m_Inputs.PushBack(SRendererInput{ 3u, kInvalidIndex });
			SDecl::SRenderer	&mesh = decl.m_Renderers[2][decl.m_Renderers[2].Emplace()];
			mesh.m_RendererUID = 12;

			SParticleImplementationCache	&impl = d.m_Implementation;
			impl.m_ActiveEvaluatorMask = 0x23u;
			impl.m_WaitingStates.PushBackUninitialized(2);
			// Numbers the slots in flat order, six per state, so a wrong stride or order shows up:
			// flat index 7 is state 1, slot 1, and holds 107.
			for (u32 i = 0; i < 12; i++)
				impl.m_WaitingStates[i / 6].m_Slots[i % 6] = 100 + i;
			// Six bytes are deliberately not a multiple of four, so the last 32-bit word of the
			// written blob needs padding.
			const u8	bytes[6] = { 1, 2, 3, 4, 5, 6 };
			SCompilerRuntimeExternal	externals[3];
			externals[0].m_Name = CStringId("Velocity");
			externals[0].m_Words[0] = 12;
			externals[1].m_Name = CStringId("Size");
			externals[2].m_Name = CStringId("SelfID");
			const CStringId	calls[1] = { CStringId("qw_call") };
			impl.m_Backends.Emplace();
			impl.m_Backends[0].m_Name = CStringId("CPU_VM");
			const PBytecodeCache	program = Mem::New<CBytecodeCache>(MakeProgramKey(1, 0));
			ASSERT_TRUE(program->SetProgram(TMemoryView<const u8>(bytes, 6), TMemoryView<const SCompilerRuntimeExternal>(externals, 3), TMemoryView<const CStringId>(calls, 1)));
			program->m_BindingPoints.PushBack(SCompilerGPUBindingPoint{ CStringId("qw_buffer"), 2u, 3u, 1u });
			impl.m_Backends[0].m_Programs.PushBack(program);
			// SetProgram is not called on this one, so it has a key but no bytes.
			impl.m_Backends[0].m_Programs.PushBack(Mem::New<CBytecodeCache>(MakeProgramKey(2, 0)));		// no bytes
			impl.m_EventBackends.Emplace();
			impl.m_EventBackends[0].m_Name = CStringId("CPU_VM");
			const PBytecodeCache	eventProgram = Mem::New<CBytecodeCache>(MakeProgramKey(0, 1));
			ASSERT_TRUE(eventProgram->SetProgram(TMemoryView<const u8>(bytes, 4), TMemoryView<const SCompilerRuntimeExternal>(), TMemoryView<const CStringId>()));
			impl.m_EventBackends[0].m_Programs.PushBack(eventProgram);
		}
		// The distance unit is global state. Restoring it here, which gtest also does after a
		// failed assertion in the body, keeps a test that changes it from affecting later ones.
		void	TearDown() override
		{
			Units::SetGlobalDistanceUnit(Units::Distance_Meter);
		}

		PLayerCompileCache	Build() { return CParticleDescriptor::BuildLayerCompileCache(m_Descriptor.Get(), m_Args, m_File.Get()); }

		// Declared first so that it is constructed before the files, descriptors and resources
		// below and destroyed after them; they are all released while the runtime and compiler are
		// still up.
		SCacheScope									m_Scope;
		CScratchFile								m_File{ "tests/layer_cache_build.qwfx" };
		CScratchFile								m_Resources{ "tests/layer_cache_resources.qwfx" };
		TRefPtr<CParticleDescriptor>				m_Descriptor;
		TRefPtr<CResourceDescriptor_Curve>			m_Curve;
		PResourceDescriptor_EventStream				m_Stream;
		PResourceDescriptor_EventStream_Payload		m_Payload;
		SBackendTarget							m_Target;
		SCompileCacheBuildArgs						m_Args;
	};

	TEST_F(LayerCacheBuildTest, WritesEveryPartOfTheLayer)
	{
		// With centimetres as the global unit, the cache is expected to hold metres: 250 becomes
		// 2.5 and 1000 becomes 10.
		Units::SetGlobalDistanceUnit(Units::Distance_Centimeter);
		const PLayerCompileCache	cache = Build();
		ASSERT_NE(cache, nullptr);
		EXPECT_EQ(cache->File(), m_File.Get());
		EXPECT_EQ(Text(cache->m_LayerName), "qw_sparks");
		EXPECT_EQ(cache->m_UsageFlags, 0x21u);
		EXPECT_EQ(cache->m_FeatureFlags, 0x4u);
		EXPECT_EQ(cache->m_RandomSeedModifier, 9u);
		EXPECT_EQ(cache->m_DebugDrawLineCountMax, 5u);
		EXPECT_TRUE(cache->m_IsFrameSubdividable);
		EXPECT_FLOAT_EQ(cache->m_LODDistanceMin, 2.5f);
		EXPECT_FLOAT_EQ(cache->m_LODDistanceMax, 10.0f);
		EXPECT_EQ(cache->m_GPUMaxSpawnCount, 77u);
		EXPECT_EQ(cache->m_LayerSimulationFenceId, 3u);
		ASSERT_EQ(cache->m_LayerSimulationFenceDependsOn.Count(), 2u);
		EXPECT_EQ(cache->m_LayerSimulationFenceDependsOn[1], 2u);

		// 32-byte constants are two vectors, 64-byte ranges four.
		ASSERT_EQ(cache->m_ConstantData.Count(), 2u);
		ASSERT_EQ(cache->m_RangeData.Count(), 4u);
		// These lanes lie in the second constant vector and at the very end of the last range
		// vector, so a copy that stops early would be noticed.
		EXPECT_EQ(cache->m_ConstantData[1].x(), 0x5A5A5A5Au);
		EXPECT_EQ(cache->m_RangeData[3].w(), 0x3C3C3C3Cu);

		ASSERT_NE(cache->m_SpawnStage.Get(), nullptr);
		EXPECT_EQ(cache->m_SpawnStage->m_EventBuiltPayloadsCount, 2u);
		ASSERT_EQ(cache->m_Stages.Count(), 2u);
		EXPECT_EQ(cache->m_Stages[1]->m_EventGeneratorCount, 4u);

		ASSERT_EQ(cache->m_Fields.Count(), 3u);
		// "SelfID" has a predefined key. "Velocity" and "Size" are numbered in field order, which
		// gives the first two numbered keys.
		const u32	keys[3] = { 0x80000004u, 0x80000007u, 0x80000008u };
		for (u32 i = 0; i < 3; i++)
			EXPECT_EQ(cache->m_Fields[i]->m_FieldNameID, keys[i]);
		EXPECT_EQ(cache->m_Fields[1]->m_FieldType, u32(BaseType_Float3));
		EXPECT_EQ(cache->m_Fields[1]->m_FieldStorageSize, 12u);
		EXPECT_EQ(cache->m_Fields[1]->m_FieldFlags, 1u);
		EXPECT_EQ(cache->m_Fields[1]->m_FieldRangeSlot, 0);
		EXPECT_EQ(cache->m_Fields[1]->m_FieldConstantSlot, -1);
		EXPECT_EQ(cache->m_Fields[2]->m_FieldConstantSlot, 0);
		EXPECT_EQ(cache->m_Fields[2]->m_FieldRangeSlot, -1);

		// Float-based attributes fill the float vectors, the others the int ones.
		ASSERT_EQ(cache->m_Attribs.Count(), 2u);
		EXPECT_EQ(Text(cache->m_Attribs[0]->m_AttrName), "Speed");
		EXPECT_FLOAT_EQ(cache->m_Attribs[0]->m_AttrMaxF4.x(), 2.0f);
		// The vector of the other kind stays zero; the bits of 2.0f must not turn up here as an
		// integer.
		EXPECT_EQ(cache->m_Attribs[0]->m_AttrMaxI4.x(), 0);
		EXPECT_EQ(cache->m_Attribs[1]->m_AttrDefaultValueI4.x(), 7);
		EXPECT_FLOAT_EQ(cache->m_Attribs[1]->m_AttrDefaultValueF4.x(), 0.0f);

		ASSERT_EQ(cache->m_AttribSamplers.Count(), 1u);
		EXPECT_EQ(Text(cache->m_AttribSamplers[0]->m_AttrName), "Shape");
		EXPECT_EQ(Text(cache->m_AttribSamplers[0]->m_AttrDefaultData), "qw_default");
		EXPECT_EQ(cache->m_AttribSamplers[0]->m_AttrDefaultDefinition.Get(), nullptr);

		// The curve is linked where it lives; the event stream is copied into
		// the cache's file, payloads included.
		ASSERT_EQ(cache->m_Samplers.Count(), 2u);
		EXPECT_EQ(Text(cache->m_Samplers[0]->m_SamplerName), "Fade");
		EXPECT_EQ(cache->m_Samplers[0]->m_Sampler.Get(), m_Curve.Get());
		const CResourceDescriptor_EventStream	*clone = HBO::Cast<CResourceDescriptor_EventStream>(cache->m_Samplers[1]->m_Sampler.Get());
		ASSERT_NE(clone, nullptr);
		EXPECT_NE(clone, m_Stream.Get());
		EXPECT_EQ(clone->File(), m_File.Get());
		EXPECT_EQ(cache->m_Samplers[1]->m_SamplerType, s32(SDecl::SSampler::SamplerType_EventStream));
		ASSERT_EQ(clone->m_Payload.Count(), 1u);
		EXPECT_NE(clone->m_Payload[0].Get(), m_Payload.Get());
		EXPECT_EQ(clone->m_Payload[0]->File(), m_File.Get());
		EXPECT_EQ(Text(clone->m_Payload[0]->m_SelfName), "qw_hit");
		// Copying must not redirect the source: the original stream still links to its own payload
		// after the build.
		EXPECT_EQ(m_Stream->m_Payload[0].Get(), m_Payload.Get());

		ASSERT_EQ(cache->m_Events.Count(), 1u);
		EXPECT_EQ(Text(cache->m_Events[0]->m_EventName), "qw_burst");
		ASSERT_NE(cache->m_RootEvent.Get(), nullptr);
		EXPECT_EQ(Text(cache->m_RootEvent->m_EventName), "qw_spawn");

		// Renderers class by class; an input the layer does not store is left out.
		ASSERT_EQ(cache->m_Renderers.Count(), 2u);
		EXPECT_EQ(cache->m_Renderers[0]->m_RendererClass, 0);
		EXPECT_EQ(cache->m_Renderers[0]->m_RendererUID, 11u);
		ASSERT_EQ(cache->m_Renderers[0]->m_Streams.Count(), 1u);
		EXPECT_EQ(cache->m_Renderers[0]->m_Streams[0]->m_IndexInStorage, 1u);
		EXPECT_EQ(cache->m_Renderers[0]->m_Streams[0]->m_Semantic, 2u);
		EXPECT_EQ(cache->m_Renderers[1]->m_RendererClass, 2);
		EXPECT_EQ(cache->m_Renderers[1]->m_RendererUID, 12u);

		EXPECT_EQ(cache->m_ActiveEvaluatorMask, 0x23u);
		EXPECT_EQ(cache->m_WaitingStates_StageCount, 2u);
		ASSERT_EQ(cache->m_WaitingStates_FlattenValues.Count(), 12u);
		EXPECT_EQ(cache->m_WaitingStates_FlattenValues[7], 107u);

		// The empty program is skipped; 6 bytes are two words; the numbered
		// fields' externals carry the numbered names, the predefined one its own.
		ASSERT_EQ(cache->m_BlobCache_Backends.Count(), 1u);
		const CCompilerBlobCache	*blob = cache->m_BlobCache_Backends[0].Get();
		EXPECT_EQ(Text(blob->m_ClassName), "CPU_VM");
		EXPECT_EQ(blob->m_Identifier, MakeProgramKey(1, 0));
		ASSERT_EQ(blob->m_Blob.Count(), 2u);
		// The first byte goes into the lowest bits: 1, 2, 3, 4 give 0x04030201. The remaining 5
		// and 6 give 0x0605, with the upper half filled with zeros.
		EXPECT_EQ(blob->m_Blob[0], 0x04030201u);
		EXPECT_EQ(blob->m_Blob[1], 0x00000605u);
		ASSERT_EQ(blob->m_RuntimeExternalNames.Count(), 3u);
		// Externals are renamed with the numbering the layer's fields use, so "Velocity" is "0"
		// and "Size" is "1" here too, matching their field keys.
		EXPECT_EQ(Text(blob->m_RuntimeExternalNames[0]), "0");
		EXPECT_EQ(Text(blob->m_RuntimeExternalNames[1]), "1");
		EXPECT_EQ(Text(blob->m_RuntimeExternalNames[2]), "SelfID");
		// Three externals at five words each. The first one's m_Words[0], set to 12, lands at
		// index 1, after a leading word.
		ASSERT_EQ(blob->m_RuntimeExternalsBlob.Count(), 15u);
		EXPECT_EQ(blob->m_RuntimeExternalsBlob[0], 0u);
		EXPECT_EQ(blob->m_RuntimeExternalsBlob[1], 12u);
		ASSERT_EQ(blob->m_RuntimeExternalMangledCalls.Count(), 1u);
		EXPECT_EQ(Text(blob->m_RuntimeExternalMangledCalls[0]), "qw_call");
		ASSERT_EQ(blob->m_GPUBindingPoints.Count(), 1u);
		EXPECT_EQ(Text(blob->m_GPUBindingPoints[0]->m_Name), "qw_buffer");
		EXPECT_EQ(blob->m_GPUBindingPoints[0]->m_Slot, 2);
		ASSERT_EQ(cache->m_BlobCache_EventBackends.Count(), 1u);
		EXPECT_EQ(cache->m_BlobCache_EventBackends[0]->m_Identifier, MakeProgramKey(0, 1));
		EXPECT_TRUE(cache->m_StringTable.Empty());
	}

	TEST_F(LayerCacheBuildTest, NoTargetsNoStagesWriteEmptyLists)
	{
		// The descriptor still holds programs for both back-end lists; with no target to select
		// them, none is written and the build still succeeds.
		m_Args.m_Targets = TMemoryView<const SBackendTarget>();
		// Without stages the spawn stage is not written either, even though the declaration's
		// m_SpawnStage was filled in.
		m_Descriptor->m_Declaration.m_Stages.Clear();
		const PLayerCompileCache	cache = Build();
		ASSERT_NE(cache, nullptr);
		EXPECT_TRUE(cache->m_BlobCache_Backends.Empty());
		EXPECT_TRUE(cache->m_BlobCache_EventBackends.Empty());
		EXPECT_EQ(cache->m_SpawnStage.Get(), nullptr);
		EXPECT_TRUE(cache->m_Stages.Empty());
		EXPECT_EQ(cache->m_Fields.Count(), 3u);
	}

	// Every failure gives null and leaves the file exactly as it was.
	TEST_F(LayerCacheBuildTest, FailuresLeaveTheFileUnchanged)
	{
		// m_Break is a plain function pointer, so each lambda must be capture-free and work only
		// on the descriptor it is given.
		struct SCase
		{
			const char	*m_What;
			void		(*m_Break)(CParticleDescriptor &d);
		};
		// Each case breaks one thing. There is one constant and one range entry, so slot 1 is the
		// first invalid one, and 5 and 4 are well past the end. The renderer case uses a valid
		// storage index, 0, so that only its semantic, 100, can cause the failure.
		const SCase	cases[] =
		{
			{ "building", [](CParticleDescriptor &d) { d.m_State = CParticleDescriptor::State_Building; } },
			{ "flag clear", [](CParticleDescriptor &d) { d.m_Declaration.m_Built = false; } },
			{ "constant slot at count", [](CParticleDescriptor &d) { d.m_Declaration.m_Fields[0].m_ConstantSlot = 1; } },
			{ "range slot past count", [](CParticleDescriptor &d) { d.m_Declaration.m_Fields[2].m_RangeSlot = 5; } },
			{ "event payload range slot", [](CParticleDescriptor &d)
				{
					SDecl::SEvent::SPayload	payload;
					payload.m_NameId = CStringId("qw_bad");
					payload.m_RangeSlot = 4;
					d.m_Declaration.m_Events[0].m_Payloads.PushBack(payload);
				} },
			{ "renderer semantic", [](CParticleDescriptor &d) { d.m_Declaration.m_Renderers[0][0].m_Inputs.PushBack(SRendererInput{ 100u, 0u }); } },
		};
		for (const SCase &c : cases)
		{
			// Rebuilding first keeps the damage of one case from reaching the next, so each
			// failure comes from its own change alone.
			MakeDescriptor();
			c.m_Break(*m_Descriptor);
			const u32	before = m_File.Get()->ObjectCount();
			EXPECT_EQ(Build(), nullptr) << c.m_What;
			// The count is compared with one taken just before the build, so an object created
			// during the attempt and left behind in the file would show.
			EXPECT_EQ(m_File.Get()->ObjectCount(), before) << c.m_What;
			// The three are the curve, the event stream and its payload. A failed build must
			// neither add to the file holding the sources nor remove them from it.
			EXPECT_EQ(m_Resources.Get()->ObjectCount(), 3u) << c.m_What;
		}
		EXPECT_EQ(CParticleDescriptor::BuildLayerCompileCache(nullptr, m_Args, m_File.Get()), nullptr);
	}
}
