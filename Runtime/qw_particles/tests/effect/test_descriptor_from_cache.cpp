// Layer descriptors rebuilt from hand-made layer compile cache trees: a
// complete tree, then each shape rule and limit a loaded file can break.
#include "ps_test_scope.h"
#include "ps_descriptor.h"
#include "ps_effect.h"
#include "ps_compile_cache_names.h"
#include "ps_layer_compile_cache.h"
#include "ps_units.h"
#include "ps_compile_cache_build_args.h"

#include "cp_compiler.h"
#include "cp_value_types.h"
#include "kr_units.h"
#include "kr_stream.h"
#include "kr_message_stream.h"
#include "hbo_context.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string.h>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;
	typedef SParticleDeclaration	SDecl;
	typedef TRefPtr<CLayerCompileCache>	PCache;

	// Built from pointer and length, so the view needs no terminator. As std::string, a failed
	// comparison prints the name itself.
	std::string	Text(CStringId id) { return std::string(id.ToStringView().Data(), id.ToStringView().Length()); }

	// Wraps the raw pointer in the link type the cache's lists hold. In calls such as Append(list,
	// Field(key).Get()) the temporary reference lives until the end of the statement, so the
	// object is still alive while its link is made.
	template<typename C>
	void	Append(HBO::TFieldArray<HBO::TClassLink<C>> &list, C *object) { list.PushBack(HBO::TClassLink<C>(object)); }

	// Shared setup for the tests below: builders that make cache objects inside m_File, and
	// Load(), which turns a tree into a descriptor. GoogleTest constructs a new fixture for each
	// test, so one test's changes to a tree or to the effect do not reach the next.
	class DescriptorFromCache : public ::testing::Test
	{
	protected:
		// The member initialisers have already started the library and the compiler. Their results
		// are checked here because a fatal assertion cannot be used in a constructor. If one
		// fails, the test body is skipped, but TearDown still runs.
		void	SetUp() override
		{
			ASSERT_TRUE(m_Particles.m_Ok);
			ASSERT_TRUE(m_Compiler);
			m_Effect = m_File.New<CParticleEffect>();
			ASSERT_NE(m_Effect, nullptr);
		}
		void	TearDown() override
		{
			// The effect is released while the compiler is still up, and m_File is destroyed later
			// with the fixture itself.
			m_Effect = nullptr;
			// Shutdown is paired with a Startup that succeeded. TearDown also runs after SetUp
			// found m_Compiler false, and then there is nothing to shut down.
			if (m_Compiler)
				CQWCompiler::Shutdown();
		}

	public:
		// The builders are public because the change functions in ShapeRulesAndLimits call them
		// through a DescriptorFromCache reference. A test body belongs to a derived class, which
		// may not reach protected members through a reference to the base.
		template<typename X>
		TRefPtr<X>	New() { return m_File.New<X>(); }

		// Numbers the counters from base so that each can be told from the others: spatial usages
		// start at base, event usages at base + 10, and the two totals are base + 20 and base +
		// 21. Stage(1, 1, 100) gives 100, 110, 120 and 121. The ranges stay apart as long as
		// neither list has more than ten entries.
		PLayerCompileCacheStage	Stage(u32 spatial, u32 events, u32 base)
		{
			PLayerCompileCacheStage	stage = New<CLayerCompileCacheStage>();
			for (u32 i = 0; i < spatial; ++i)
			{
				TRefPtr<CLayerCompileCacheStageSpatialLayerUsage>	u = New<CLayerCompileCacheStageSpatialLayerUsage>();
				u->m_InsertCount = base + i;
				u->m_HasQuery = true;
				Append(stage->m_SpatialLayerUsage, u.Get());
			}
			for (u32 i = 0; i < events; ++i)
			{
				TRefPtr<CLayerCompileCacheStageEventUsage>	u = New<CLayerCompileCacheStageEventUsage>();
				u->m_InitPayloadCount = base + 10 + i;
				u->m_BuildsAllPayloads = true;
				Append(stage->m_EventUsage, u.Get());
			}
			stage->m_EventBuiltPayloadsCount = base + 20;
			stage->m_EventGeneratorCount = base + 21;
			return stage;
		}

		// A float3 of 12 bytes, so type and size agree and a test can break one thing at a time. A
		// slot of -1 means the field has no constant or no range; other values are indices into
		// the descriptor's pools. The key picks the name, as FieldNameKeys shows.
		PLayerCompileCacheField	Field(u32 key, s32 constantSlot = -1, s32 rangeSlot = -1)
		{
			PLayerCompileCacheField	field = New<CLayerCompileCacheField>();
			field->m_FieldNameID = key;
			field->m_FieldType = BaseType_Float3;
			field->m_FieldStorageSize = 12;
			field->m_FieldFlags = 5;
			field->m_FieldConstantSlot = constantSlot;
			field->m_FieldRangeSlot = rangeSlot;
			return field;
		}

		// An event with exactly one payload. The default range slot, all bits set, means the
		// payload has no range; a real slot must be below the number of range entries. Kind 4
		// loads, while 5 and 9 are refused in the tests below.
		PLayerCompileCacheEvent	Event(const char *name, u32 kind = 1, u32 rangeSlot = 0xFFFFFFFFu)
		{
			PLayerCompileCacheEvent	event = New<CLayerCompileCacheEvent>();
			event->m_EventName = CString(name);
			event->m_EventFlags = 1;
			PLayerCompileCacheEventPayload	payload = New<CLayerCompileCacheEventPayload>();
			payload->m_PayloadName = CString("qw_payload");
			payload->m_PayloadType = BaseType_Float;
			payload->m_PayloadFlags = 2;
			payload->m_PayloadKind = kind;
			payload->m_PayloadRangeSlot = rangeSlot;
			Append(event->m_EventPayload, payload.Get());
			return event;
		}

		// A program blob with eight known bytes, so that the tests can recognise its contents
		// later. The class name selects the back end's list and the identifier is the program key.
		PCompilerBlobCache	Blob(const char *className, u32 identifier)
		{
			PCompilerBlobCache	blob = New<CCompilerBlobCache>();
			const u8	bytes[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
			// An EXPECT, since the fatal ASSERT form needs a function that returns void and this
			// one returns the blob.
			EXPECT_TRUE(blob->SetBlob(bytes, sizeof(bytes)));
			blob->m_ClassName = CString(className);
			blob->m_Identifier = identifier;
			return blob;
		}

		// A small complete layer: two stages, fields of both key kinds, one
		// of each declaration list, two renderers, programs for two back ends.
		PCache	Valid()
		{
			// The lists refer to each other by index, so they have to be changed together: field
			// and payload slots point into the two pools, renderer inputs point into the fields,
			// and the waiting states must match the number of stages.
			PCache	cache = New<CLayerCompileCache>();
			// Two 16-byte vectors make one constant entry of 32 bytes. The count has to be even: a
			// third vector gets the tree refused.
			for (u32 i = 0; i < 2; ++i)
				cache->m_ConstantData.PushBack(CUint4(i + 1, 0, 0, 0));
			// Four 16-byte vectors make one range entry of 64 bytes, so the count has to be a
			// multiple of four; six vectors are refused.
			for (u32 i = 0; i < 4; ++i)
				cache->m_RangeData.PushBack(CUint4(0x100 + i));
			// The spawn stage counts from 100 and the stage in the list from 200, so a mix-up of
			// the two shows in the values.
			cache->m_SpawnStage = Stage(1, 1, 100);
			Append(cache->m_Stages, Stage(1, 1, 200).Get());
			cache->m_StringTable.PushBack(CString("qw_tableName"));
			Append(cache->m_Fields, Field(0x80000004u).Get());		// SelfID
			// Slots count whole entries, not vectors. With one constant entry and one range entry,
			// 0 is the one valid index for either.
			Append(cache->m_Fields, Field(0x80000008u, 0, 0).Get());	// "1"
			Append(cache->m_Fields, Field(0u).Get());				// qw_tableName

			TRefPtr<CLayerCompileCacheAttrib>	attrib = New<CLayerCompileCacheAttrib>();
			attrib->m_AttrName = CString("qw_attr");
			attrib->m_AttrType = BaseType_Float2;
			attrib->m_AttrDataSemantic = 3;
			attrib->m_AttrFlags = 6;
			// A float2 attribute takes its bounds from the F4 members; the I4 members are left
			// alone here and would be ignored.
			attrib->m_AttrMaxF4 = CFloat4(1.5f);
			Append(cache->m_Attribs, attrib.Get());

			// This sampler and the plain one after it sit in separate lists but end up in one.
			// Their types and usage flags differ, so the test can tell which came from where.
			TRefPtr<CLayerCompileCacheAttribSampler>	attribSampler = New<CLayerCompileCacheAttribSampler>();
			attribSampler->m_AttrName = CString("qw_attrSampler");
			attribSampler->m_AttrDefaultType = SDecl::SSampler::SamplerType_Curve;
			attribSampler->m_AttrUsageFlags = 3;
			attribSampler->m_AttrDefaultData = CString("qw_data");
			Append(cache->m_AttribSamplers, attribSampler.Get());
			TRefPtr<CLayerCompileCacheSampler>	sampler = New<CLayerCompileCacheSampler>();
			sampler->m_SamplerName = CString("qw_sampler");
			sampler->m_SamplerType = SDecl::SSampler::SamplerType_Image;
			sampler->m_SamplerUsageFlags = 4;
			Append(cache->m_Samplers, sampler.Get());

			// Kind 4 is the highest kind these tests load, and range slot 0 uses the single range
			// entry. A case that empties the range pool must therefore remove this event too.
			Append(cache->m_Events, Event("qw_event", 4, 0).Get());

			TRefPtr<CLayerCompileCacheSpatialLayer>	spatial = New<CLayerCompileCacheSpatialLayer>();
			// Both the full name and the local name have to be filled in: a spatial layer with
			// either one empty makes the whole load fail.
			spatial->m_SpatialLayerName = CString("qw/grid");
			spatial->m_SpatialLayerLocalName = CString("grid");
			spatial->m_SpatialLayerCellSize = 2.0f;
			TRefPtr<CLayerCompileCacheSpatialLayerPayload>	spatialPayload = New<CLayerCompileCacheSpatialLayerPayload>();
			spatialPayload->m_PayloadName = CString("Position");
			spatialPayload->m_PayloadType = BaseType_Float3;
			Append(spatial->m_SpatialLayerPayload, spatialPayload.Get());
			Append(cache->m_SpatialLayers, spatial.Get());

			// Class 1 is left out so that a renderer's place in the file differs from its class:
			// the second renderer has class 2 and UID 42. Code that indexed by file order would be
			// caught.
			for (s32 rendererClass : { 0, 2 })
			{
				PLayerCompileCacheRenderer	renderer = New<CLayerCompileCacheRenderer>();
				renderer->m_RendererClass = rendererClass;
				renderer->m_RendererUID = 40 + u32(rendererClass);
				renderer->m_MaterialPath = CString("qw/material.qwmat");
				renderer->m_InterfacePaths.PushBack(CString("qw/interface"));
				// The position: a float3 field, as both kinds read it.
				PLayerCompileCacheRendererParticleInput	input = New<CLayerCompileCacheRendererParticleInput>();
				input->m_Semantic = 0;
				// An index into m_Fields. Entry 0 is a float3, the type a position is read as;
				// another type there would be a mismatch between the input and its field.
				input->m_IndexInStorage = 0;
				Append(renderer->m_Streams, input.Get());
				Append(cache->m_Renderers, renderer.Get());
			}

			// Lists are named after their back end; an older cache's
			// "<target>/<back end>" form reads as the same list.
			Append(cache->m_BlobCache_Backends, Blob("CPU_VM", MakeProgramKey(0, 0)).Get());
			Append(cache->m_BlobCache_Backends, Blob("CPU/CPU_VM", MakeProgramKey(1, 0)).Get());
			// Key (2, 1) occurs in the event list alone, so finding it later proves that the
			// lookup covers event programs as well as layer programs.
			Append(cache->m_BlobCache_EventBackends, Blob("CPU/CPU_VM", MakeProgramKey(2, 1)).Get());
			cache->m_ActiveEvaluatorMask = 0x21;
			// Must agree with m_Stages, which has one entry, and with the flattened list, which
			// holds six values a stage: 1 x 6 = 6. The values 10 to 15 become slots 0 to 5 of the
			// one stage.
			cache->m_WaitingStates_StageCount = 1;
			for (u32 i = 0; i < 6; ++i)
				cache->m_WaitingStates_FlattenValues.PushBack(10 + i);

			cache->m_DebugDrawLineCountMax = 3;
			cache->m_UsageFlags = 0x12;
			// Set without touching the frame subdivision flag, which the complete tree test
			// expects to be false, so swapping the two flags would show.
			cache->m_HasEvolutionSideEffects = true;
			cache->m_FeatureFlags = 1;
			cache->m_RandomSeedModifier = 77;
			cache->m_LayerName = CString("qw_layer");
			cache->m_PreferredStorageSize = 3;
			cache->m_GPUMaxSpawnCount = 500;
			cache->m_LayerSimulationFenceId = 9;
			cache->m_LayerSimulationFenceDependsOn.PushBack(4);
			cache->m_LayerSimulationFenceDependsOn.PushBack(5);
			cache->m_MicroUpdatesMaxCount = 4;
			cache->m_MicroUpdatesTargetDt = 0.25f;
			cache->m_PrewarmMaxTickCount = 8;
			cache->m_PrewarmMaxTickDelta = 0.5f;
			return cache;
		}

		// A null result means the tree was refused. A null cache is passed straight through, which
		// OptionalRecordsAndNullInputs relies on.
		TRefPtr<CParticleDescriptor>	Load(const CLayerCompileCache *cache) { return CParticleDescriptor::FromCache(m_Effect.Get(), cache); }

		// Members are initialised in the order they are declared, so the library scope comes up
		// before the compiler starts and before the file and effect are made. They are destroyed
		// in the reverse order, which leaves this scope for last. Keep it first.
		CParticlesScope				m_Particles;
		bool						m_Compiler = CQWCompiler::Startup(CQWCompilerBase::Config());
		CScratchFile				m_File;
		TRefPtr<CParticleEffect>	m_Effect;
	};

	// Follows each part of Valid() to its place in the descriptor. Counts are asserted before
	// elements are read, so a short list ends the test instead of being indexed past its end.
	TEST_F(DescriptorFromCache, CompleteTreeBecomesABuiltDescriptor)
	{
		const PCache	cache = Valid();
		const TRefPtr<CParticleDescriptor>	d = Load(cache.Get());
		ASSERT_NE(d, nullptr);
		EXPECT_EQ(d->m_State, u32(CParticleDescriptor::State_Built));
		EXPECT_TRUE(CParticleDescriptor::IsBuilt(d.Get()));
		EXPECT_EQ(d->m_Effect, m_Effect.Get());
		const SDecl	&decl = d->m_Declaration;
		EXPECT_TRUE(decl.m_Built);

		ASSERT_EQ(decl.m_ConstantData.Count(), 1u);
		ASSERT_EQ(decl.m_RangeData.Count(), 1u);
		// The single entry covers both vectors, 2 x 16 = 32 bytes, and the bytes must arrive
		// unchanged. The range entry below is 4 x 16 = 64 bytes.
		EXPECT_EQ(memcmp(&decl.m_ConstantData[0], cache->m_ConstantData.Data(), 32), 0);
		EXPECT_EQ(memcmp(&decl.m_RangeData[0], cache->m_RangeData.Data(), 64), 0);
		// The address itself is tested, since a pool with the right contents could still lie off
		// its 64-byte boundary.
		EXPECT_EQ(reinterpret_cast<uintptr_t>(decl.m_ConstantData.Data()) % 64, 0u);

		// Stage(1, 1, 100) put 100 in the insert count, 100 + 10 in the payload count and 100 + 21
		// in the generator count. The listed stage below, built from 200, has 200 + 20 in its
		// built payload count.
		EXPECT_EQ(decl.m_SpawnStage.m_SpatialLayerUsage[0].m_InsertCount, 100u);
		EXPECT_EQ(decl.m_SpawnStage.m_EventUsage[0].m_InitPayloadCount, 110u);
		EXPECT_EQ(decl.m_SpawnStage.m_EventGeneratorCount, 121u);
		ASSERT_EQ(decl.m_Stages.Count(), 1u);
		EXPECT_EQ(decl.m_Stages[0].m_EventBuiltPayloadsCount, 220u);
		EXPECT_TRUE(decl.m_Stages[0].m_EventUsage[0].m_BuildsAllPayloads);

		ASSERT_EQ(decl.m_Fields.Count(), 3u);
		EXPECT_EQ(Text(decl.m_Fields[0].m_NameId), "SelfID");
		EXPECT_EQ(Text(decl.m_Fields[1].m_NameId), "1");
		EXPECT_EQ(Text(decl.m_Fields[2].m_NameId), "qw_tableName");
		// The file's signed -1 becomes the unsigned "no index" value, while a real slot such as
		// field 1's 0 is kept as it is.
		EXPECT_EQ(decl.m_Fields[0].m_ConstantSlot, kInvalidIndex);
		EXPECT_EQ(decl.m_Fields[1].m_ConstantSlot, 0u);
		EXPECT_EQ(decl.m_Fields[1].m_RangeSlot, 0u);
		EXPECT_EQ(decl.m_Fields[1].m_Type, u32(BaseType_Float3));
		EXPECT_EQ(decl.m_Fields[1].m_StorageSize, 12u);
		EXPECT_EQ(decl.m_Fields[1].m_Flags, 5u);

		ASSERT_EQ(decl.m_Attributes.Count(), 1u);
		EXPECT_EQ(Text(decl.m_Attributes[0].m_NameId), "qw_attr");
		EXPECT_EQ(decl.m_Attributes[0].m_DataSemantic, 3u);
		EXPECT_EQ(decl.m_Attributes[0].m_Flags, 6u);
		float	max0 = 0.0f;
		// Copying the bytes reads the stored bits as a float whatever the element type of m_Max
		// is, without breaking the aliasing rules.
		memcpy(&max0, &decl.m_Attributes[0].m_Max[0], 4);
		EXPECT_EQ(max0, 1.5f);

		// Attribute samplers first, then the layer's own (flagged).
		ASSERT_EQ(decl.m_Samplers.Count(), 2u);
		EXPECT_EQ(Text(decl.m_Samplers[0].m_NameId), "qw_attrSampler");
		EXPECT_EQ(decl.m_Samplers[0].m_Flags & SDecl::SSampler::kFlag_Plain, 0u);
		EXPECT_EQ(decl.m_Samplers[0].m_Type, u32(SDecl::SSampler::SamplerType_Curve));
		EXPECT_EQ(decl.m_Samplers[0].m_Data, CString("qw_data"));
		EXPECT_EQ(decl.m_Samplers[1].m_Flags & SDecl::SSampler::kFlag_Plain, SDecl::SSampler::kFlag_Plain);
		EXPECT_EQ(decl.m_Samplers[1].m_UsageFlags, 4u);

		ASSERT_EQ(decl.m_Events.Count(), 1u);
		EXPECT_EQ(Text(decl.m_Events[0].m_NameId), "qw_event");
		ASSERT_EQ(decl.m_Events[0].m_Payloads.Count(), 1u);
		EXPECT_EQ(decl.m_Events[0].m_Payloads[0].m_Kind, 4u);
		EXPECT_EQ(decl.m_Events[0].m_Payloads[0].m_RangeSlot, 0u);

		ASSERT_EQ(decl.m_SpatialLayers.Count(), 1u);
		EXPECT_EQ(Text(decl.m_SpatialLayers[0].m_LocalNameId), "grid");
		EXPECT_EQ(decl.m_SpatialLayers[0].m_Name, CString("qw/grid"));
		EXPECT_EQ(decl.m_SpatialLayers[0].m_CellSize, 2.0f);
		ASSERT_EQ(decl.m_SpatialLayers[0].m_Payloads.Count(), 1u);
		EXPECT_EQ(Text(decl.m_SpatialLayers[0].m_Payloads[0].m_NameId), "Position");
		EXPECT_EQ(d->m_SpatialDescriptors.Count(), 1u);

		// Renderers are grouped by class, so the first index is the class and the second the
		// position within it. The file's second renderer is thus found at [2][0].
		ASSERT_EQ(decl.m_Renderers[0].Count(), 1u);
		ASSERT_EQ(decl.m_Renderers[2].Count(), 1u);
		EXPECT_EQ(decl.m_Renderers[2][0].m_RendererUID, 42u);
		EXPECT_EQ(decl.m_Renderers[0][0].m_MaterialPath, CString("qw/material.qwmat"));
		ASSERT_EQ(decl.m_Renderers[0][0].m_InterfacePaths.Count(), 1u);
		ASSERT_EQ(decl.m_Renderers[0][0].m_Inputs.Count(), 1u);
		EXPECT_EQ(decl.m_Renderers[0][0].m_Inputs[0].m_Semantic, 0u);
		// Counts renderers over the classes together: one of class 0 and one of class 2.
		EXPECT_EQ(d->m_RendererDatas.Count(), 2u);

		// One entry per back end, programs in file order, viewing the blobs.
		const SParticleImplementationCache	&impl = d->m_Implementation;
		ASSERT_EQ(impl.m_Backends.Count(), 1u);
		EXPECT_EQ(Text(impl.m_Backends[0].m_Name), "CPU_VM");
		// The two lists in the file had different names, "CPU_VM" and "CPU/CPU_VM", yet their
		// programs share one entry under the short name.
		ASSERT_EQ(impl.m_Backends[0].m_Programs.Count(), 2u);
		EXPECT_EQ(impl.m_Backends[0].m_Programs[1]->ProgramKey(), MakeProgramKey(1, 0));
		const CCompilerBlobCache	*blob1 = HBO::Cast<CCompilerBlobCache>(static_cast<const HBO::PLinkValue&>(cache->m_BlobCache_Backends[1]).Get());
		// The addresses are compared, not the bytes: the program has to point at the blob's own
		// storage, and an equal copy would fail here.
		EXPECT_EQ(static_cast<const void*>(impl.m_Backends[0].m_Programs[1]->m_Blob.Data()), static_cast<const void*>(blob1->m_Blob.Data()));
		ASSERT_EQ(impl.m_EventBackends.Count(), 1u);
		EXPECT_NE(impl.FindProgram(CStringView("CPU_VM"), 2, 1), nullptr);
		EXPECT_EQ(impl.m_ActiveEvaluatorMask, 0x21u);
		ASSERT_EQ(impl.m_WaitingStates.Count(), 1u);
		EXPECT_EQ(impl.m_WaitingStates[0].m_Slots[0], 10u);
		EXPECT_EQ(impl.m_WaitingStates[0].m_Slots[5], 15u);
		ASSERT_NE(d->m_StreamDef, nullptr);
		// One stream for each of the three fields.
		EXPECT_EQ(d->m_StreamDef->m_Streams.Count(), 3u);

		EXPECT_EQ(decl.m_DebugDrawLineCountMax, 3u);
		EXPECT_EQ(decl.m_UsageFlags, 0x12u);
		// The usage flags are held both in the declaration and on the descriptor, and the two must
		// agree.
		EXPECT_EQ(d->UsageFlags, 0x12u);
		EXPECT_TRUE(decl.m_HasEvolutionSideEffects);
		EXPECT_FALSE(decl.m_IsFrameSubdividable);
		EXPECT_EQ(d->FeatureFlags, 1u);
		EXPECT_EQ(decl.m_RandomSeedModifier, 77u);
		EXPECT_EQ(d->LayerName, CString("qw_layer"));
		EXPECT_EQ(d->m_PreferredStorageSize, 3u);
		EXPECT_EQ(d->m_GPUMaxSpawnCount, 500u);
		EXPECT_EQ(d->LayerSimulationFenceId, 9u);
		EXPECT_EQ(d->LayerSimulationFenceDependsOn.Count(), 2u);
		EXPECT_EQ(d->m_MicroUpdatesMaxCount, 4u);
		EXPECT_EQ(d->m_MicroUpdatesTargetDt, 0.25f);
		EXPECT_EQ(d->m_PrewarmMaxTickCount, 8u);
		EXPECT_EQ(d->m_PrewarmMaxTickDelta, 0.5f);

		// A descriptor outliving its tree keeps reading its bytecode.
		CLayerCompileCache::RemoveFromFileRecursive(cache);
		// Byte 7 is the last of the eight that Blob() stored, so it holds 8.
		EXPECT_EQ(impl.m_Backends[0].m_Programs[1]->m_Blob[7], 8);
	}

	// A key without the top bit is an index into the string table. With the top bit set, the low
	// part 0 to 6 selects a fixed name, and from 7 on the name is the low part minus 7 in
	// upper-case hexadecimal: 0x11 - 7 = 10 gives "A", and 0xFFFF - 7 gives "FFF8".
	TEST_F(DescriptorFromCache, FieldNameKeys)
	{
		struct SCase { u32 m_Key; u32 m_TableSize; const char *m_Name; };
		// A null name means the load must fail. Low parts above 0xFFFF are refused, not cut to 16
		// bits: 0x10010 would otherwise become 0x10 and pass as "9". A table index must be below
		// the table's size, so 2 works with three strings and fails with two.
		const SCase	cases[] =
		{
			{ 0x80000000u, 0, "self.lifeRatio" },
			{ 0x80000003u, 0, "EffectID" },
			{ 0x80000006u, 0, "_DRandCtx" },
			{ 0x80000007u, 0, "0" },
			{ 0x80000010u, 0, "9" },
			{ 0x80000011u, 0, "A" },
			{ 0x8000FFFFu, 0, "FFF8" },
			{ 0x80010010u, 0, nullptr },	// key 65552
			{ 2u, 3, "qw_s2" },
			{ 2u, 2, nullptr },
			{ 0xFFFFFFFFu, 3, nullptr },
		};
		for (const SCase &c : cases)
		{
			// A cache with nothing but one field and its string table is enough to load, so a
			// refusal here can be put down to the key.
			const PCache	cache = New<CLayerCompileCache>();
			for (u32 i = 0; i < c.m_TableSize; ++i)
				cache->m_StringTable.PushBack(CString::Format("qw_s%u", i));
			Append(cache->m_Fields, Field(c.m_Key).Get());
			const TRefPtr<CParticleDescriptor>	d = Load(cache.Get());
			if (c.m_Name == nullptr)
			{
				EXPECT_EQ(d, nullptr) << std::hex << c.m_Key;
				// There is no descriptor to look into after a refusal.
				continue;
			}
			ASSERT_NE(d, nullptr) << std::hex << c.m_Key;
			EXPECT_EQ(Text(d->m_Declaration.m_Fields[0].m_NameId), c.m_Name);
		}
		// A key that is in range but points at an empty string yields an empty name. The helper is
		// called directly here, with no layer around it.
		const CString	table[2] = { CString("qw_a"), CString() };
		EXPECT_TRUE(NameFromCacheKey(1, TMemoryView<const CString>(table, 2)).Empty());
	}

	// Each case breaks one rule of a valid tree, or checks a limit's edge.
	TEST_F(DescriptorFromCache, ShapeRulesAndLimits)
	{
		// m_Change edits a fresh valid tree in place. It also receives the fixture, because new
		// objects have to be made in the fixture's file.
		struct SCase { const char *m_What; std::function<void(DescriptorFromCache&, CLayerCompileCache&)> m_Change; bool m_Loads; };
		// These three helpers follow a link to the object inside the tree and return it writable.
		// The case functions capture them by reference, so they must be declared before the table
		// and live as long as it does.
		auto	field = [](CLayerCompileCache &c, u32 i) { return const_cast<CLayerCompileCacheField*>(HBO::Cast<CLayerCompileCacheField>(static_cast<const HBO::PLinkValue&>(c.m_Fields[i]).Get())); };
		auto	renderer = [](CLayerCompileCache &c) { return const_cast<CLayerCompileCacheRenderer*>(HBO::Cast<CLayerCompileCacheRenderer>(static_cast<const HBO::PLinkValue&>(c.m_Renderers[0]).Get())); };
		auto	attrib = [](CLayerCompileCache &c) { return const_cast<CLayerCompileCacheAttrib*>(HBO::Cast<CLayerCompileCacheAttrib>(static_cast<const HBO::PLinkValue&>(c.m_Attribs[0]).Get())); };
		// Most limits are tried on both sides: 128 events load and 129 do not, and slot 1 fails
		// where the pool has one entry. Slot -2 is refused although -1 means none. Renderer
		// semantics from 100 up are additional inputs numbered from 0: number 65535 is accepted
		// and 65536 is not. Emptying the pools also needs field 1's slots reset and the events
		// removed, since both refer to pool entries.
		const SCase	cases[] =
		{
			{ "unchanged", [](DescriptorFromCache&, CLayerCompileCache&) {}, true },
			{ "128 events", [](DescriptorFromCache &t, CLayerCompileCache &c) { while (c.m_Events.Count() < 128) Append(c.m_Events, t.Event(CString::Format("qw_e%u", c.m_Events.Count()).Str()).Get()); }, true },
			{ "129 events", [](DescriptorFromCache &t, CLayerCompileCache &c) { while (c.m_Events.Count() < 129) Append(c.m_Events, t.Event(CString::Format("qw_e%u", c.m_Events.Count()).Str()).Get()); }, false },
			{ "3 constant vectors", [](DescriptorFromCache&, CLayerCompileCache &c) { c.m_ConstantData.PushBack(CUint4(0u)); }, false },
			{ "6 range vectors", [](DescriptorFromCache&, CLayerCompileCache &c) { c.m_RangeData.PushBack(CUint4(0u)); c.m_RangeData.PushBack(CUint4(0u)); }, false },
			{ "empty pools, no slots", [&](DescriptorFromCache&, CLayerCompileCache &c) { c.m_ConstantData.Clear(); c.m_RangeData.Clear(); field(c, 1)->m_FieldConstantSlot = -1; field(c, 1)->m_FieldRangeSlot = -1; c.m_Events.Clear(); }, true },
			{ "constant slot = count", [&](DescriptorFromCache&, CLayerCompileCache &c) { field(c, 1)->m_FieldConstantSlot = 1; }, false },
			{ "constant slot -2", [&](DescriptorFromCache&, CLayerCompileCache &c) { field(c, 1)->m_FieldConstantSlot = -2; }, false },
			{ "range slot = count", [&](DescriptorFromCache&, CLayerCompileCache &c) { field(c, 1)->m_FieldRangeSlot = 1; }, false },
			{ "payload range slot = count", [](DescriptorFromCache &t, CLayerCompileCache &c) { Append(c.m_Events, t.Event("qw_e", 0, 1).Get()); }, false },
			{ "payload kind 5", [](DescriptorFromCache &t, CLayerCompileCache &c) { Append(c.m_Events, t.Event("qw_e", 5).Get()); }, false },
			{ "renderer class 7", [&](DescriptorFromCache&, CLayerCompileCache &c) { renderer(c)->m_RendererClass = 7; }, false },
			{ "renderer class -1", [&](DescriptorFromCache&, CLayerCompileCache &c) { renderer(c)->m_RendererClass = -1; }, false },
			{ "attribute type 37", [&](DescriptorFromCache&, CLayerCompileCache &c) { attrib(c)->m_AttrType = 37; }, false },
			{ "attribute type quaternion", [&](DescriptorFromCache&, CLayerCompileCache &c) { attrib(c)->m_AttrType = BaseType_Quaternion; }, true },
			{ "null field", [](DescriptorFromCache&, CLayerCompileCache &c) { c.m_Fields.PushBack(HBO::TClassLink<CLayerCompileCacheField>()); }, false },
			{ "null stage", [](DescriptorFromCache&, CLayerCompileCache &c) { c.m_Stages.PushBack(HBO::TClassLink<CLayerCompileCacheStage>()); }, false },
			{ "null stage usage", [](DescriptorFromCache &t, CLayerCompileCache &c) { PLayerCompileCacheStage s = t.Stage(0, 0, 0); s->m_EventUsage.PushBack(HBO::TClassLink<CLayerCompileCacheStageEventUsage>()); c.m_SpawnStage = s; }, false },
			{ "null attribute", [](DescriptorFromCache&, CLayerCompileCache &c) { c.m_Attribs.PushBack(HBO::TClassLink<CLayerCompileCacheAttrib>()); }, false },
			{ "null sampler", [](DescriptorFromCache&, CLayerCompileCache &c) { c.m_Samplers.PushBack(HBO::TClassLink<CLayerCompileCacheSampler>()); }, false },
			{ "null event", [](DescriptorFromCache&, CLayerCompileCache &c) { c.m_Events.PushBack(HBO::TClassLink<CLayerCompileCacheEvent>()); }, false },
			{ "null renderer stream", [&](DescriptorFromCache&, CLayerCompileCache &c) { renderer(c)->m_Streams.PushBack(HBO::TClassLink<CLayerCompileCacheRendererParticleInput>()); }, false },
			{ "null blobs are skipped", [](DescriptorFromCache&, CLayerCompileCache &c) { c.m_BlobCache_Backends.PushBack(HBO::TClassLink<CCompilerBlobCache>()); c.m_BlobCache_EventBackends.PushBack(HBO::TClassLink<CCompilerBlobCache>()); }, true },
			{ "empty spatial layer name", [](DescriptorFromCache&, CLayerCompileCache &c) { const_cast<CLayerCompileCacheSpatialLayer*>(HBO::Cast<CLayerCompileCacheSpatialLayer>(static_cast<const HBO::PLinkValue&>(c.m_SpatialLayers[0]).Get()))->m_SpatialLayerName = CString(); }, false },
			{ "empty spatial local name", [](DescriptorFromCache&, CLayerCompileCache &c) { const_cast<CLayerCompileCacheSpatialLayer*>(HBO::Cast<CLayerCompileCacheSpatialLayer>(static_cast<const HBO::PLinkValue&>(c.m_SpatialLayers[0]).Get()))->m_SpatialLayerLocalName = CString(); }, false },
			{ "5 waiting values for a stage", [](DescriptorFromCache&, CLayerCompileCache &c) { c.m_WaitingStates_FlattenValues.PopBack(); }, false },
			// 6 x 0x2AAAAAAB wraps to 2 in 32 bits.
			{ "stage count wrapping in 32 bits", [](DescriptorFromCache&, CLayerCompileCache &c) { c.m_WaitingStates_StageCount = 0x2AAAAAABu; }, false },
			{ "no waiting states, stages or layer programs", [](DescriptorFromCache&, CLayerCompileCache &c) { c.m_WaitingStates_StageCount = 0; c.m_Stages.Clear(); c.m_BlobCache_Backends.Clear(); }, true },
			{ "a stage without its waiting states", [](DescriptorFromCache&, CLayerCompileCache &c) { c.m_WaitingStates_StageCount = 0; }, false },
			{ "semantic 100 + 65535", [&](DescriptorFromCache &t, CLayerCompileCache &c) { PLayerCompileCacheRendererParticleInput i = t.New<CLayerCompileCacheRendererParticleInput>(); i->m_Semantic = 100 + 65535; i->m_AdditionalFieldType = BaseType_Float3; Append(renderer(c)->m_Streams, i.Get()); }, true },
			{ "semantic 100 + 65536", [&](DescriptorFromCache &t, CLayerCompileCache &c) { PLayerCompileCacheRendererParticleInput i = t.New<CLayerCompileCacheRendererParticleInput>(); i->m_Semantic = 100 + 65536; Append(renderer(c)->m_Streams, i.Get()); }, false },
			{ "negative semantic is no additional input", [&](DescriptorFromCache &t, CLayerCompileCache &c) { PLayerCompileCacheRendererParticleInput i = t.New<CLayerCompileCacheRendererParticleInput>(); i->m_Semantic = 0x80000000u; Append(renderer(c)->m_Streams, i.Get()); }, true },
		};
		for (const SCase &c : cases)
		{
			// Built anew for each case, so a change cannot leak into the next one and "unchanged"
			// really tests the plain tree.
			const PCache	cache = Valid();
			c.m_Change(*this, *cache);
			const TRefPtr<CParticleDescriptor>	d = Load(cache.Get());
			// Not fatal, so one wrong case does not hide the results of those after it; m_What
			// tells them apart.
			EXPECT_EQ(d != nullptr, c.m_Loads) << c.m_What;
		}
	}

	// The file stores every attribute's bounds twice, as floats and as integers, and the type
	// decides which set is taken. A quaternion counts as float and a bool as integer.
	TEST_F(DescriptorFromCache, AttributeBoundsFollowTheScalarType)
	{
		struct SCase { u32 m_Type; bool m_Float; };
		for (const SCase &c : { SCase{ BaseType_Float3, true }, SCase{ BaseType_Quaternion, true }, SCase{ BaseType_Int2, false }, SCase{ BaseType_Bool, false } })
		{
			const PCache	cache = New<CLayerCompileCache>();
			TRefPtr<CLayerCompileCacheAttrib>	attrib = New<CLayerCompileCacheAttrib>();
			attrib->m_AttrName = CString("qw_attr");
			attrib->m_AttrType = c.m_Type;
			// Both sets are filled with different values, so taking the wrong one shows. The
			// minimums also have four different components, which would reveal a wrong order or a
			// short copy.
			attrib->m_AttrMinF4 = CFloat4(1.0f, 2.0f, 3.0f, 4.0f);
			attrib->m_AttrMaxF4 = CFloat4(5.0f);
			attrib->m_AttrDefaultValueF4 = CFloat4(6.0f);
			attrib->m_AttrMinI4 = CInt4(-1, -2, -3, -4);
			attrib->m_AttrMaxI4 = CInt4(7);
			attrib->m_AttrDefaultValueI4 = CInt4(8);
			Append(cache->m_Attribs, attrib.Get());
			const TRefPtr<CParticleDescriptor>	d = Load(cache.Get());
			ASSERT_NE(d, nullptr) << c.m_Type;
			const SDecl::SAttribute	&a = d->m_Declaration.m_Attributes[0];
			// The cast gives the conditional a common type, as pointers to CFloat4 and CInt4 do
			// not convert to each other.
			const void	*min = c.m_Float ? static_cast<const void*>(&attrib->m_AttrMinF4) : &attrib->m_AttrMinI4;
			const void	*max = c.m_Float ? static_cast<const void*>(&attrib->m_AttrMaxF4) : &attrib->m_AttrMaxI4;
			const void	*def = c.m_Float ? static_cast<const void*>(&attrib->m_AttrDefaultValueF4) : &attrib->m_AttrDefaultValueI4;
			// The full 16 bytes are compared even for a two-component type: the four components
			// are copied bit for bit, with no conversion between integer and float.
			EXPECT_EQ(memcmp(a.m_Min, min, 16), 0) << c.m_Type;
			EXPECT_EQ(memcmp(a.m_Max, max, 16), 0) << c.m_Type;
			EXPECT_EQ(memcmp(a.m_Default, def, 16), 0) << c.m_Type;
			EXPECT_EQ(a.m_Type, c.m_Type);
		}
	}

	TEST_F(DescriptorFromCache, RendererAdditionalInputsAndProperties)
	{
		const PCache	cache = New<CLayerCompileCache>();
		// Field 2, the one the input reads, of the input's type.
		for (u32 key : { 0x80000007u, 0x80000008u })
			Append(cache->m_Fields, Field(key).Get());
		// An additional input must have the type of the field it reads, so this field is made a
		// float4 of 16 bytes to match. It is appended third, which gives it index 2.
		PLayerCompileCacheField	extra = Field(0x80000009u);
		extra->m_FieldType = BaseType_Float4;
		extra->m_FieldStorageSize = 16;
		Append(cache->m_Fields, extra.Get());
		PLayerCompileCacheRenderer	renderer = New<CLayerCompileCacheRenderer>();
		renderer->m_RendererClass = 1;
		PLayerCompileCacheRendererParticleInput	input = New<CLayerCompileCacheRendererParticleInput>();
		// Additional inputs start at semantic 100, so 103 is number 3. Numbers 0 to 2 are left
		// without an input on purpose.
		input->m_Semantic = 103;
		input->m_IndexInStorage = 2;
		input->m_AdditionalFieldName = CString("qw_extra");
		input->m_AdditionalFieldType = BaseType_Float4;
		Append(renderer->m_Streams, input.Get());
		struct SProp { s32 m_Type; CUint4 m_Numeric; const char *m_Str; };
		// The type decides which half of a property survives. Type 5 keeps the four numbers and
		// drops the string, type 12 keeps the string and zeroes the numbers, and type 16 loses
		// both but keeps its type number. Types 0 and 1 are checked on their first word.
		const SProp	props[] =
		{
			{ 0, CUint4(0u, 9u, 9u, 9u), nullptr },
			{ 1, CUint4(0xFFFFFFFFu, 0u, 0u, 0u), nullptr },
			{ 5, CUint4(1u, 2u, 3u, 4u), "qw_ignored" },
			{ 12, CUint4(1u, 2u, 3u, 4u), "qw_text" },
			{ 16, CUint4(1u, 2u, 3u, 4u), "qw_ignored" },
		};
		for (const SProp &p : props)
		{
			PLayerCompileCacheRendererProperty	property = New<CLayerCompileCacheRendererProperty>();
			property->m_PropertyName = CString::Format("qw_prop%d", p.m_Type);
			property->m_PropertyType = p.m_Type;
			property->m_PropertyValueNumeric = p.m_Numeric;
			property->m_PropertyValueStr = CString(p.m_Str != nullptr ? p.m_Str : "");
			property->m_PropertySemantic = 2;
			Append(renderer->m_Properties, property.Get());
		}
		Append(cache->m_Renderers, renderer.Get());

		const TRefPtr<CParticleDescriptor>	d = Load(cache.Get());
		ASSERT_NE(d, nullptr);
		ASSERT_EQ(d->m_Declaration.m_Renderers[1].Count(), 1u);
		const SDecl::SRenderer	&r = d->m_Declaration.m_Renderers[1][0];
		ASSERT_EQ(r.m_Inputs.Count(), 1u);
		EXPECT_EQ(r.m_Inputs[0].m_Semantic, 103u);
		// The input keeps its raw semantic, 103, and its index in storage becomes the stream id.
		EXPECT_EQ(r.m_Inputs[0].m_StreamId, 2u);
		// Number 3 needs a list of 103 - 100 + 1 = 4 entries. The three before it are fillers with
		// an empty name and type 37, an id that is refused as an attribute's type.
		ASSERT_EQ(r.m_AdditionalInputs.Count(), 4u);
		for (u32 i = 0; i < 3; ++i)
		{
			EXPECT_TRUE(r.m_AdditionalInputs[i].m_Name.Empty());
			EXPECT_EQ(r.m_AdditionalInputs[i].m_Type, 37u);
		}
		EXPECT_EQ(Text(r.m_AdditionalInputs[3].m_Name), "qw_extra");
		EXPECT_EQ(r.m_AdditionalInputs[3].m_Type, u32(BaseType_Float4));

		ASSERT_EQ(r.m_Properties.Count(), 5u);
		const u32	zero[4] = {};
		const u32	numeric[4] = { 1, 2, 3, 4 };
		EXPECT_EQ(r.m_Properties[0].m_Value[0], 0u);
		// Just non-zero is required: the input has all bits set, and the exact word it turns into
		// is left open.
		EXPECT_NE(r.m_Properties[1].m_Value[0], 0u);
		EXPECT_EQ(memcmp(r.m_Properties[2].m_Value, numeric, 16), 0);
		EXPECT_TRUE(r.m_Properties[2].m_Path.Empty());
		EXPECT_EQ(r.m_Properties[3].m_Path, CString("qw_text"));
		EXPECT_EQ(memcmp(r.m_Properties[3].m_Value, zero, 16), 0);
		EXPECT_EQ(memcmp(r.m_Properties[4].m_Value, zero, 16), 0);
		EXPECT_TRUE(r.m_Properties[4].m_Path.Empty());
		EXPECT_EQ(r.m_Properties[4].m_Type, 16u);
		EXPECT_EQ(r.m_Properties[3].m_Semantic, 2u);
		EXPECT_EQ(Text(r.m_Properties[3].m_Name), "qw_prop12");
	}

	// Distances are stored in metres and converted as they are loaded: with centimetres as the
	// global unit 2.5 becomes 250 and 10 becomes 1000, while unit 0 leaves them as they are.
	TEST_F(DescriptorFromCache, LODDistancesInTheGlobalUnit)
	{
		for (const u32 unit : { u32(Units::Distance_Centimeter), 0u })
		{
			// The unit is global state read during the load, so it has to be set before Load() is
			// called.
			Units::SetGlobalDistanceUnit(unit);
			const PCache	cache = New<CLayerCompileCache>();
			cache->m_LODMetricOverride = true;
			cache->m_LODDistanceMin = 2.5f;
			cache->m_LODDistanceMax = 10.0f;
			const TRefPtr<CParticleDescriptor>	d = Load(cache.Get());
			ASSERT_NE(d, nullptr);
			EXPECT_FLOAT_EQ(d->m_LODDistanceMin, unit == 0 ? 2.5f : 250.0f);
			EXPECT_FLOAT_EQ(d->m_LODDistanceMax, unit == 0 ? 10.0f : 1000.0f);
		}
		// Back to unit 0, which the other tests in this process expect when they compare
		// distances.
		Units::SetGlobalDistanceUnit(0);
	}

	// A negative distance means "none": written and read as -1 whatever the
	// units of the writing and reading hosts, while real distances convert.
	TEST_F(DescriptorFromCache, LODNoneSurvivesAUnitChange)
	{
		Units::SetGlobalDistanceUnit(Units::Distance_Centimeter);
		const PCache	source = New<CLayerCompileCache>();
		source->m_LODMetricOverride = true;
		source->m_LODDistanceMin = -1.0f;
		source->m_LODDistanceMax = 4.0f;
		const TRefPtr<CParticleDescriptor>	first = Load(source.Get());
		ASSERT_NE(first, nullptr);
		// An exact comparison: if -1 were converted like a real distance, it would come out as
		// -100. The maximum beside it does convert, from 4 to 400.
		EXPECT_EQ(first->m_LODDistanceMin, -1.0f);
		EXPECT_FLOAT_EQ(first->m_LODDistanceMax, 400.0f);

		CScratchFile				out("tests/qw_lod_none.qwfx");
		const SBackendTarget	target;
		SCompileCacheBuildArgs		targets;
		targets.m_Targets = TMemoryView<const SBackendTarget>(&target, 1);
		// Writing converts back from the host's unit, so 400 centimetres are stored as 4 again and
		// the -1 is left alone. The targets hold a view of the local target, which therefore has
		// to outlive this call.
		const PCache	written = CParticleDescriptor::BuildLayerCompileCache(first.Get(), targets, out.Get());
		ASSERT_NE(written, nullptr);
		EXPECT_EQ(written->m_LODDistanceMin, -1.0f);
		EXPECT_FLOAT_EQ(written->m_LODDistanceMax, 4.0f);

		// Plays a reading host whose unit differs from the writer's. The stored 4 now stays 4, and
		// "none" is still -1.
		Units::SetGlobalDistanceUnit(0);
		const TRefPtr<CParticleDescriptor>	second = Load(written.Get());
		ASSERT_NE(second, nullptr);
		EXPECT_EQ(second->m_LODDistanceMin, -1.0f);
		EXPECT_FLOAT_EQ(second->m_LODDistanceMax, 4.0f);
		// Any negative stored distance is "none" too.
		written->m_LODDistanceMax = -0.01f;
		const TRefPtr<CParticleDescriptor>	third = Load(written.Get());
		ASSERT_NE(third, nullptr);
		// The result is exactly -1, not the stored -0.01, so a test for "none" can rely on one
		// value.
		EXPECT_EQ(third->m_LODDistanceMax, -1.0f);
	}

	// A cache with nothing filled in is still a valid layer: missing records take their default
	// values and the descriptor counts as built.
	TEST_F(DescriptorFromCache, OptionalRecordsAndNullInputs)
	{
		const PCache	cache = New<CLayerCompileCache>();
		const TRefPtr<CParticleDescriptor>	d = Load(cache.Get());
		ASSERT_NE(d, nullptr);
		// A value-initialised stage is the reference for what a missing spawn stage must turn
		// into.
		const SDecl::SStage	fresh{};
		EXPECT_TRUE(d->m_Declaration.m_SpawnStage == fresh);
		EXPECT_TRUE(d->m_Declaration.m_RootEvent.m_NameId.Empty());
		EXPECT_TRUE(d->m_Declaration.m_RootEvent.m_Payloads.Empty());
		EXPECT_TRUE(d->m_Declaration.m_ConstantData.Empty());
		EXPECT_TRUE(d->m_Declaration.m_RangeData.Empty());
		EXPECT_TRUE(CParticleDescriptor::IsBuilt(d.Get()));

		cache->m_RootEvent = Event("qw_root");
		const TRefPtr<CParticleDescriptor>	withRoot = Load(cache.Get());
		ASSERT_NE(withRoot, nullptr);
		EXPECT_EQ(Text(withRoot->m_Declaration.m_RootEvent.m_NameId), "qw_root");
		EXPECT_EQ(withRoot->m_Declaration.m_RootEvent.m_Payloads.Count(), 1u);
		// The root event is optional, but once present its payloads obey the same rules as any
		// other event's, so kind 9 makes the load fail.
		cache->m_RootEvent = Event("qw_root", 9);
		EXPECT_EQ(Load(cache.Get()), nullptr);

		// A null effect or a null cache gives a null descriptor, not a crash.
		EXPECT_EQ(CParticleDescriptor::FromCache(nullptr, cache.Get()), nullptr);
		EXPECT_EQ(Load(nullptr), nullptr);
	}

	// Descriptor -> cache -> file (text and binary) -> new context -> descriptor.
	TEST_F(DescriptorFromCache, RoundTripThroughSavedFiles)
	{
		const PCache	cache = Valid();
		// Numbered names in the order the writer numbers them, so that the
		// names survive too.
		HBO::Cast<CLayerCompileCacheField>(static_cast<const HBO::PLinkValue&>(cache->m_Fields[1]).Get())->m_FieldNameID = 0x80000007u;
		// The fields are now "SelfID", "0" and "1": one fixed name, then the first two numbers in
		// order. With Valid()'s own "1" and "qw_tableName" the names would not come back the same.
		HBO::Cast<CLayerCompileCacheField>(static_cast<const HBO::PLinkValue&>(cache->m_Fields[2]).Get())->m_FieldNameID = 0x80000008u;
		cache->m_LODMetricOverride = true;
		cache->m_LODDistanceMin = 2.5f;
		cache->m_LODDistanceMax = 7.0f;
		const TRefPtr<CParticleDescriptor>	first = Load(cache.Get());
		ASSERT_NE(first, nullptr);

		// The rebuilt cache goes into a file of its own, apart from the hand-made tree in m_File,
		// so that file can be saved by itself.
		CScratchFile					out("tests/qw_roundtrip.qwfx");
		const SBackendTarget		target;
		SCompileCacheBuildArgs			targets;
		targets.m_Targets = TMemoryView<const SBackendTarget>(&target, 1);
		const PCache	written = CParticleDescriptor::BuildLayerCompileCache(first.Get(), targets, out.Get());
		ASSERT_NE(written, nullptr);
		for (bool binary : { false, true })
		{
			SCOPED_TRACE(binary);
			const std::vector<u8>	bytes = WriteFile(out.Get(), binary);
			ASSERT_FALSE(bytes.empty());
			// A new context for each pass, so the objects come from the saved bytes and not from
			// ones already loaded.
			HBO::CContext		context;
			CMessageStream		messages;
			// Reads straight from bytes, which must stay alive and unchanged until the load is
			// done.
			CConstMemoryStream	stream(bytes.data(), u32(bytes.size()));
			const PBaseObjectFile	loaded = context.LoadFile(stream, CString("tests/qw_roundtrip_loaded.qwfx"), false, &messages);
			ASSERT_NE(loaded, nullptr);
			// A plain pointer to an object of the loaded file, so it is of use until that file is
			// unloaded at the end of the pass.
			const CLayerCompileCache	*back = HBO::Cast<CLayerCompileCache>(loaded->FindFirstObjectOfClass(CLayerCompileCache::m_Handler).Get());
			ASSERT_NE(back, nullptr);
			const TRefPtr<CParticleDescriptor>	second = Load(back);
			ASSERT_NE(second, nullptr);

			const SDecl	&a = first->m_Declaration;
			const SDecl	&b = second->m_Declaration;
			// The parts are also compared one by one below, so a failure points at the part that
			// changed.
			EXPECT_TRUE(a == b);
			EXPECT_TRUE(a.m_SpawnStage == b.m_SpawnStage);
			EXPECT_TRUE(a.m_RootEvent == b.m_RootEvent);
			for (u32 c = 0; c < SDecl::kRendererClassCount; ++c)
			{
				// Fatal, because the loop below uses the first list's count to index both.
				ASSERT_EQ(a.m_Renderers[c].Count(), b.m_Renderers[c].Count()) << c;
				for (u32 r = 0; r < a.m_Renderers[c].Count(); ++r)
				{
					EXPECT_EQ(a.m_Renderers[c][r].m_RendererUID, b.m_Renderers[c][r].m_RendererUID);
					EXPECT_EQ(a.m_Renderers[c][r].m_MaterialPath, b.m_Renderers[c][r].m_MaterialPath);
					EXPECT_EQ(a.m_Renderers[c][r].m_Inputs.Count(), b.m_Renderers[c][r].m_Inputs.Count());
				}
			}
			for (u32 i = 0; i < a.m_Fields.Count(); ++i)
				EXPECT_EQ(Text(a.m_Fields[i].m_NameId), Text(b.m_Fields[i].m_NameId));
			EXPECT_EQ(a.m_UsageFlags, b.m_UsageFlags);
			EXPECT_EQ(a.m_RandomSeedModifier, b.m_RandomSeedModifier);
			EXPECT_EQ(a.m_DebugDrawLineCountMax, b.m_DebugDrawLineCountMax);
			EXPECT_EQ(a.m_HasEvolutionSideEffects, b.m_HasEvolutionSideEffects);
			EXPECT_EQ(first->FeatureFlags, second->FeatureFlags);
			EXPECT_EQ(first->LayerName, second->LayerName);
			EXPECT_EQ(first->m_PreferredStorageSize, second->m_PreferredStorageSize);
			EXPECT_EQ(first->m_GPUMaxSpawnCount, second->m_GPUMaxSpawnCount);
			EXPECT_EQ(first->LayerSimulationFenceId, second->LayerSimulationFenceId);
			EXPECT_EQ(first->LayerSimulationFenceDependsOn.Count(), second->LayerSimulationFenceDependsOn.Count());
			EXPECT_EQ(first->m_MicroUpdatesTargetDt, second->m_MicroUpdatesTargetDt);
			EXPECT_EQ(first->m_PrewarmMaxTickDelta, second->m_PrewarmMaxTickDelta);
			EXPECT_EQ(first->m_LODDistanceMin, second->m_LODDistanceMin);
			EXPECT_EQ(first->m_LODDistanceMax, second->m_LODDistanceMax);

			const SParticleImplementationCache	&pa = first->m_Implementation;
			const SParticleImplementationCache	&pb = second->m_Implementation;
			EXPECT_EQ(pa.m_ActiveEvaluatorMask, pb.m_ActiveEvaluatorMask);
			// Equal counts have to be established first: the comparison below takes its length
			// from the first list and reads that many bytes from both.
			ASSERT_EQ(pa.m_WaitingStates.Count(), pb.m_WaitingStates.Count());
			EXPECT_EQ(memcmp(pa.m_WaitingStates.Data(), pb.m_WaitingStates.Data(), pa.m_WaitingStates.Count() * sizeof(pa.m_WaitingStates[0])), 0);
			// A pointer to member lets one loop check the layer programs and the event programs in
			// the same way.
			typedef TArray<SBackendPrograms> SParticleImplementationCache::*	TTable;
			for (const TTable table : { &SParticleImplementationCache::m_Backends, &SParticleImplementationCache::m_EventBackends })
			{
				const TArray<SBackendPrograms>	&ta = pa.*table;
				const TArray<SBackendPrograms>	&tb = pb.*table;
				ASSERT_EQ(ta.Count(), tb.Count());
				for (u32 e = 0; e < ta.Count(); ++e)
				{
					EXPECT_EQ(ta[e].m_Name, tb[e].m_Name);
					ASSERT_EQ(ta[e].m_Programs.Count(), tb[e].m_Programs.Count());
					for (u32 p = 0; p < ta[e].m_Programs.Count(); ++p)
					{
						// The two descriptors view blobs in different files, so keys, sizes and
						// bytes are compared, not addresses. The size check is fatal because
						// memcmp then reads that many bytes from both.
						const CBytecodeCache	&x = *ta[e].m_Programs[p];
						const CBytecodeCache	&y = *tb[e].m_Programs[p];
						EXPECT_EQ(x.ProgramKey(), y.ProgramKey());
						ASSERT_EQ(x.m_Blob.Count(), y.m_Blob.Count());
						EXPECT_EQ(memcmp(x.m_Blob.Data(), y.m_Blob.Data(), x.m_Blob.Count()), 0);
					}
				}
			}
			// Comes after the comparisons, since the loaded cache and the bytecode that the second
			// descriptor views come from this file.
			loaded->Unload();
		}
	}
}
