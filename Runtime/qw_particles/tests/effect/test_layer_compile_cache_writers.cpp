// Writers of layer compile cache records, resource copies, interface paths,
// payload reading, a whole tree's text and binary round trip and its removal.
#include "ps_test_scope.h"
#include "ps_layer_compile_cache_writers.h"
#include "ps_compile_cache_names.h"
#include "ps_renderer_material.h"
#include "ps_samplers_curve.h"
#include "ps_samplers_event_stream.h"

#include "hbo_class_definition.h"
#include "cp_compiler.h"
#include "kr_stream.h"

#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;
	typedef SParticleDeclaration	SDecl;

	// Sets a field by its serialised name. The name is looked up in X, so X must be the object's
	// own record class. The value is handed over by address, so its type has to be the field's
	// storage type: callers write 99u for an unsigned field, s32(3) for an int and CString(...)
	// for a string, where a bare literal would have another type.
	template<typename X, typename V>
	bool	Set(X *object, const char *field, const V &value)
	{
		return object->SetField(X::FindFieldIndex(CStringView(field)), &value);
	}

	// Builds a typed link array in the order given. Null pointers are kept as empty links, which
	// the payload reading test uses to make a hole.
	template<typename C>
	HBO::TFieldArray<HBO::TClassLink<C>>	Links(std::initializer_list<C*> objects)
	{
		HBO::TFieldArray<HBO::TClassLink<C>>	list;
		for (C *o : objects)
			list.PushBack(HBO::TClassLink<C>(o));
		return list;
	}

	// Compares handlers for identity, so an object of a derived class is not counted. Empty slots
	// in the file's object list are skipped.
	u32		CountOf(const CBaseObjectFile *file, const HBO::CHandler *handler)
	{
		u32	n = 0;
		for (const PBaseObject &o : file->Objects())
			n += o != nullptr && o->GetHandler() == handler ? 1 : 0;
		return n;
	}

	// Compares pointers without touching the object, so it can be asked about an object already
	// removed, as long as the caller still holds a reference to it. Do not pass null: it would
	// match an empty slot.
	bool	InFile(const CBaseObjectFile *file, const CBaseObject *object)
	{
		for (const PBaseObject &o : file->Objects())
			if (o.Get() == object)
				return true;
		return false;
	}

	// The particles library and the compiler, whose blob caches the trees hold.
	struct SCacheScope
	{
		// Declared first, so the particles library starts before the compiler. The destructor body
		// runs before the members are destroyed, so the compiler also shuts down first.
		CParticlesScope	m_Particles;
		bool			m_Compiler = CQWCompiler::Startup(CQWCompilerBase::Config());
		~SCacheScope()
		{
			// Shut down only what was started; a failed startup leaves the flag false, and Ok()
			// then stops the test.
			if (m_Compiler)
				CQWCompiler::Shutdown();
		}
		bool	Ok() const { return m_Particles.m_Ok && m_Compiler; }
	};

	// Str() may be null, and constructing a std::string from a null pointer is undefined, so null
	// becomes an empty text.
	std::string	Text(const CString &s) { return std::string(s.Str() != nullptr ? s.Str() : ""); }

	struct SStageCase
	{
		u32		m_Spatial;
		u32		m_Events;
	};

	// Writes a stage with each combination of empty and filled usage lists, so a mix-up between
	// the two lists or a wrongly handled empty list shows up.
	TEST(LayerCompileCacheWriters, StagesWriteTheirUsagesAndCounters)
	{
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		const SStageCase	cases[] = { { 0, 0 }, { 3, 0 }, { 0, 2 }, { 3, 2 } };
		for (const SStageCase &c : cases)
		{
			// Labels the case in failure messages: 3 spatial usages and 2 event usages read as 32.
			SCOPED_TRACE(c.m_Spatial * 10 + c.m_Events);
			// A new file for each case, so that the object count at the end covers this case's
			// records alone.
			CScratchFile	file;
			SDecl::SStage	stage;
			// Spatial counts start at 10 and event counts at 20, so a value written to the wrong
			// list cannot pass by chance.
			for (u32 i = 0; i < c.m_Spatial; ++i)
				stage.m_SpatialLayerUsage.PushBack(SDecl::SStage::SSpatialLayerUsage{ 10 + i, (i & 1) != 0 });
			for (u32 i = 0; i < c.m_Events; ++i)
				stage.m_EventUsage.PushBack(SDecl::SStage::SEventUsage{ 20 + i, i == 0 });
			stage.m_EventBuiltPayloadsCount = 7;
			stage.m_EventGeneratorCount = 9;
			const PLayerCompileCacheStage	record = file.New<CLayerCompileCacheStage>();
			ASSERT_TRUE(LayerCompileCache::WriteStage(record.Get(), stage, file.Get()));
			ASSERT_EQ(record->m_SpatialLayerUsage.Count(), c.m_Spatial);
			ASSERT_EQ(record->m_EventUsage.Count(), c.m_Events);
			for (u32 i = 0; i < c.m_Spatial; ++i)
			{
				EXPECT_EQ(record->m_SpatialLayerUsage[i]->m_InsertCount, 10 + i);
				EXPECT_EQ(record->m_SpatialLayerUsage[i]->m_HasQuery, (i & 1) != 0);
				// The writer creates the usage records itself, and they must belong to the file
				// passed in.
				EXPECT_EQ(record->m_SpatialLayerUsage[i]->File(), file.Get());
			}
			for (u32 i = 0; i < c.m_Events; ++i)
			{
				EXPECT_EQ(record->m_EventUsage[i]->m_InitPayloadCount, 20 + i);
				EXPECT_EQ(record->m_EventUsage[i]->m_BuildsAllPayloads, i == 0);
			}
			EXPECT_EQ(record->m_EventBuiltPayloadsCount, 7u);
			EXPECT_EQ(record->m_EventGeneratorCount, 9u);
			// The stage plus one record for each usage: 1 + 3 + 2 = 6 in the last case. A stray
			// record would raise the count.
			EXPECT_EQ(file.Get()->ObjectCount(), 1 + c.m_Spatial + c.m_Events);
		}
	}

	// Payloads are written in order until one has a range slot outside the declaration's range
	// data. The writer then returns false but leaves the payloads before it in the record, and
	// those must still read back correctly.
	TEST(LayerCompileCacheWriters, EventsKeepThePayloadsBeforeTheFirstBadRangeSlot)
	{
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		SDecl	decl;
		// Two ranges make slots 0 and 1 valid and 2 the first bad one. kInvalidIndex means no
		// range and is accepted.
		ASSERT_TRUE(decl.m_RangeData.Resize(2));
		struct { u32 m_BadAt; } const cases[] = { { kInvalidIndex }, { 0 }, { 1 }, { 2 } };
		for (const auto &c : cases)
		{
			SCOPED_TRACE(c.m_BadAt);
			CScratchFile	file;
			SDecl::SEvent	event(CStringId("qw_event"));
			event.m_Flags = 5;
			for (u32 i = 0; i < 3; ++i)
			{
				SDecl::SEvent::SPayload	p;
				p.m_NameId = CStringId(("qw_payload" + std::to_string(i)).c_str());
				p.m_Type = 31 + i;
				p.m_Flags = 0x10 + i;
				p.m_Kind = i + 2;
				// With the bad slot at 1 the three payloads get kInvalidIndex, 2 and 1. Only the
				// first is kept: the third has a good slot but comes after the bad one.
				p.m_RangeSlot = i == c.m_BadAt ? 2 : (i == 0 ? kInvalidIndex : 1);
				event.m_Payloads.PushBack(p);
			}
			const PLayerCompileCacheEvent	record = file.New<CLayerCompileCacheEvent>();
			// A stale value, to show that the writer resets the size to 0 and does not merely
			// leave it alone.
			ASSERT_TRUE(Set(record.Get(), "EventPayloadSizeInBytes", 99u));
			const bool	ok = LayerCompileCache::WriteEvent(record.Get(), event, decl, file.Get());
			// The position of the bad payload equals the number of payloads before it, so it is
			// also the number kept.
			const u32	kept = c.m_BadAt == kInvalidIndex ? 3 : c.m_BadAt;
			EXPECT_EQ(ok, c.m_BadAt == kInvalidIndex);
			EXPECT_EQ(Text(record->m_EventName), "qw_event");
			EXPECT_EQ(record->m_EventFlags, 5u);
			EXPECT_EQ(record->m_EventPayloadSizeInBytes, 0u);
			ASSERT_EQ(record->m_EventPayload.Count(), kept);
			// Counts the records in the file, not the links, so a payload record created for the
			// refused slot and left behind would be noticed.
			EXPECT_EQ(CountOf(file.Get(), CLayerCompileCacheEventPayload::m_Handler), kept);
			for (u32 i = 0; i < kept; ++i)
			{
				const CLayerCompileCacheEventPayload	*p = record->m_EventPayload[i].Get();
				EXPECT_EQ(Text(p->m_PayloadName), "qw_payload" + std::to_string(i));
				EXPECT_EQ(p->m_PayloadType, 31 + i);
				EXPECT_EQ(p->m_PayloadFootprintInBytes, 0u);
				EXPECT_EQ(p->m_PayloadFlags, 0x10 + i);
				EXPECT_EQ(p->m_PayloadKind, i + 2);
				EXPECT_EQ(p->m_PayloadRangeSlot, event.m_Payloads[i].m_RangeSlot);
			}

			// Read back into a declaration event.
			SDecl::SEvent	back;
			// Reading succeeds even after a failed write, because the record holds only payloads
			// that passed the check. Their kinds, 2 to 4, are within what the reader accepts.
			EXPECT_TRUE(LayerCompileCache::ReadEventPayloads(decl, back, record.Get()));
			EXPECT_EQ(back.m_Flags, 5u);
			ASSERT_EQ(back.m_Payloads.Count(), kept);
			for (u32 i = 0; i < kept; ++i)
				EXPECT_TRUE(back.m_Payloads[i] == event.m_Payloads[i]) << i;
		}
	}

	// Each refused case has a single fault: kind 5, slot 3 or an empty link. The accepted cases
	// sit right at the limits, kind 4 and slot 2.
	TEST(LayerCompileCacheWriters, PayloadReadingRefusesBadKindsSlotsAndSlots)
	{
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		CScratchFile	file;
		SDecl	decl;
		// Three ranges, so slot 2 is the last valid one and slot 3 the first refused.
		ASSERT_TRUE(decl.m_RangeData.Resize(3));
		struct { u32 m_Kind; u32 m_Slot; bool m_Null; bool m_Ok; } const cases[] = {
			{ 4, kInvalidIndex, false, true }, { 0, 2, false, true }, { 5, kInvalidIndex, false, false },
			{ 1, 3, false, false }, { 0, 0, true, false },
		};
		for (const auto &c : cases)
		{
			SCOPED_TRACE(c.m_Kind * 100 + c.m_Slot);
			const PLayerCompileCacheEvent			record = file.New<CLayerCompileCacheEvent>();
			const PLayerCompileCacheEventPayload	payload = file.New<CLayerCompileCacheEventPayload>();
			ASSERT_TRUE(Set(payload.Get(), "PayloadKind", c.m_Kind));
			ASSERT_TRUE(Set(payload.Get(), "PayloadRangeSlot", c.m_Slot));
			ASSERT_TRUE(Set(payload.Get(), "PayloadName", CString("qw_p")));
			// In the null case the payload's own kind and slot are both 0 and valid, so the empty
			// link is the one reason left for the refusal.
			ASSERT_TRUE(Set(record.Get(), "EventPayload", Links<CLayerCompileCacheEventPayload>({ c.m_Null ? nullptr : payload.Get() })));
			SDecl::SEvent	event;
			EXPECT_EQ(LayerCompileCache::ReadEventPayloads(decl, event, record.Get()), c.m_Ok);
			// After a refusal the contents of the event are left unchecked; callers should go by
			// the return value.
			if (c.m_Ok)
			{
				ASSERT_EQ(event.m_Payloads.Count(), 1u);
				EXPECT_EQ(event.m_Payloads[0].m_Kind, c.m_Kind);
				EXPECT_EQ(event.m_Payloads[0].m_RangeSlot, c.m_Slot);
				EXPECT_EQ(event.m_Payloads[0].m_NameId, CStringId("qw_p"));
			}
		}
	}

	// The full name and the local name are different texts here, so writing one into both fields
	// would fail.
	TEST(LayerCompileCacheWriters, SpatialLayersWriteNamesCellSizeAndPayloads)
	{
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		CScratchFile	file;
		SDecl::SSpatialLayer	layer(CStringId("qw_local"));
		layer.m_Name = CString("qw_full.qwfx/Layer");
		// 2.5 has an exact binary form, so the check below can compare floats for equality.
		layer.m_CellSize = 2.5f;
		layer.m_Payloads.PushBack(SDecl::SSpatialLayer::SPayload{ CStringId("qw_a"), 31 });
		layer.m_Payloads.PushBack(SDecl::SSpatialLayer::SPayload{ CStringId("qw_b"), 33 });
		const PLayerCompileCacheSpatialLayer	record = file.New<CLayerCompileCacheSpatialLayer>();
		ASSERT_TRUE(LayerCompileCache::WriteSpatialLayer(record.Get(), layer, file.Get()));
		EXPECT_EQ(Text(record->m_SpatialLayerName), "qw_full.qwfx/Layer");
		EXPECT_EQ(Text(record->m_SpatialLayerLocalName), "qw_local");
		EXPECT_EQ(record->m_SpatialLayerCellSize, 2.5f);
		ASSERT_EQ(record->m_SpatialLayerPayload.Count(), 2u);
		// The second payload is checked, which shows that the order is kept and that each payload
		// has a record of its own.
		EXPECT_EQ(Text(record->m_SpatialLayerPayload[1]->m_PayloadName), "qw_b");
		EXPECT_EQ(record->m_SpatialLayerPayload[1]->m_PayloadType, 33u);
	}

	// Semantics from 100 upwards index the renderer's additional inputs, at semantic minus 100.
	// With one additional input, 100 gives index 0 and is accepted, while 101 gives index 1 and is
	// refused. Lower values, up to 99, are written without a name.
	TEST(LayerCompileCacheWriters, RendererStreamsTakeAdditionalFieldsFromSemantic100)
	{
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		SDecl::SRenderer	renderer;
		// The single additional input; its name and type must turn up in the stream record for
		// semantic 100.
		renderer.m_AdditionalInputs.PushBack(Nodegraph::SRendererAdditionalField{ CStringId("qw_extra"), 33 });
		struct { u32 m_Semantic; bool m_Ok; bool m_Additional; } const cases[] = {
			{ 3, true, false }, { 99, true, false }, { 100, true, true }, { 101, false, false }, { 0xFFFFFFFFu, false, false },
		};
		for (const auto &c : cases)
		{
			SCOPED_TRACE(c.m_Semantic);
			CScratchFile	file;
			HBO::TFieldArray<HBO::TClassLink<CLayerCompileCacheRendererParticleInput>>	streams;
			const SRendererInput	input{ c.m_Semantic, 12 };
			EXPECT_EQ(LayerCompileCache::WriteRendererStream(file.Get(), streams, input, renderer), c.m_Ok);
			ASSERT_EQ(streams.Count(), c.m_Ok ? 1u : 0u);
			// A refused stream must leave neither a link in the list nor a record in the file.
			EXPECT_EQ(file.Get()->ObjectCount(), c.m_Ok ? 1u : 0u);
			if (!c.m_Ok)
				continue;
			EXPECT_EQ(streams[0]->m_Semantic, c.m_Semantic);
			EXPECT_EQ(streams[0]->m_IndexInStorage, 12u);
			EXPECT_EQ(Text(streams[0]->m_AdditionalFieldName), c.m_Additional ? "qw_extra" : "");
			// An ordinary stream keeps the additional type at 0 along with the empty name.
			EXPECT_EQ(streams[0]->m_AdditionalFieldType, c.m_Additional ? 33 : 0);
		}
	}

	// The property's type decides where its value goes. Types 0 and 1 look at the first byte and
	// store all ones or zero, 2 and 11 copy the four words, 12 and 15 store the text, and 16
	// stores neither.
	TEST(LayerCompileCacheWriters, RendererPropertiesStoreValuesByType)
	{
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		const u32	ones = 0xFFFFFFFFu;
		struct { u32 m_Type; u32 m_Value0; bool m_Named; CUint4 m_Numeric; const char *m_String; } const cases[] = {
			{ 0, 1, true, CUint4(ones), "" },
			{ 0, 0, true, CUint4(0u), "" },
			{ 0, 0x100, true, CUint4(0u), "" },		// only the first byte counts
			{ 1, 0xFF, true, CUint4(ones), "" },
			{ 2, 7, true, CUint4(7u, 8u, 9u, 10u), "" },
			{ 11, 7, true, CUint4(7u, 8u, 9u, 10u), "" },
			{ 12, 7, true, CUint4(0u), "qw_text" },
			{ 15, 7, true, CUint4(0u), "qw_text" },
			{ 16, 7, true, CUint4(0u), "" },
			{ 3, 7, false, CUint4(0u), "" },
		};
		for (const auto &c : cases)
		{
			SCOPED_TRACE(c.m_Type * 1000 + c.m_Value0);
			CScratchFile	file;
			Nodegraph::SRendererProperty	property;
			property.m_Name = c.m_Named ? CStringId("qw_prop") : CStringId();
			// Every case fills both the four words and the text, so a value that stays empty in
			// the record was left out because of the type and not for lack of input.
			property.m_Value[0] = c.m_Value0;
			property.m_Value[1] = 8;
			property.m_Value[2] = 9;
			property.m_Value[3] = 10;
			property.m_Path = CString("qw_text");
			property.m_Type = c.m_Type;
			property.m_Semantic = 4;
			HBO::TFieldArray<HBO::TClassLink<CLayerCompileCacheRendererProperty>>	properties;
			// A property without a name is skipped, not refused: the call still returns true, but
			// adds neither a link nor a record.
			EXPECT_TRUE(LayerCompileCache::WriteRendererProperty(file.Get(), properties, property));
			ASSERT_EQ(properties.Count(), c.m_Named ? 1u : 0u);
			EXPECT_EQ(file.Get()->ObjectCount(), properties.Count());
			if (!c.m_Named)
				continue;
			const CLayerCompileCacheRendererProperty	*p = properties[0].Get();
			EXPECT_EQ(Text(p->m_PropertyName), "qw_prop");
			EXPECT_EQ(p->m_PropertyType, s32(c.m_Type));
			EXPECT_EQ(p->m_PropertySemantic, 4);
			// Checked for every type, so a text property must also leave the numeric value at
			// zero, and the reverse holds for the string check that follows.
			EXPECT_TRUE(p->m_PropertyValueNumeric == c.m_Numeric);
			EXPECT_EQ(Text(p->m_PropertyValueStr), c.m_String);
		}
	}

	// Gathering goes through the material named by MaterialPath and collects the interface path of
	// each of its features. Empty paths, empty links and repeats are left out, and the order of
	// first appearance is kept.
	TEST(LayerCompileCacheWriters, InterfacePathsComeOnceEachFromTheMaterial)
	{
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		// The path matters: the renderer record knows the material by this text alone, set as
		// MaterialPath further down.
		CScratchFile	material("tests/materials/qw_material.qwmat");
		CScratchFile	file;
		const TRefPtr<CParticleRendererMaterial>	m = material.New<CParticleRendererMaterial>();
		// Holds references to the feature records while the material is being put together.
		std::vector<TRefPtr<CParticleRendererFeatureDesc>>	features;
		HBO::TFieldArray<HBO::TClassLink<CParticleRendererFeatureDesc>>	list;
		// Four paths of which two remain. The empty one is skipped, and the one with a double
		// slash names the same file as the first, so paths must be normalised before they are
		// compared for repeats.
		for (const char *path : { "Interfaces/qw_billboard.qwri", "", "Interfaces//qw_billboard.qwri", "Interfaces/qw_light.qwri" })
		{
			features.push_back(material.New<CParticleRendererFeatureDesc>());
			ASSERT_TRUE(Set(features.back().Get(), "RendererInterfacePath", CString(path)));
			list.PushBack(HBO::TClassLink<CParticleRendererFeatureDesc>(features.back().Get()));
		}
		// An empty link among the features must be passed over without being followed.
		list.PushBack(HBO::TClassLink<CParticleRendererFeatureDesc>());
		ASSERT_TRUE(Set(m.Get(), "RendererFeatures", list));

		const PLayerCompileCacheRenderer	renderer = file.New<CLayerCompileCacheRenderer>();
		// No path, or a file that cannot be loaded: nothing to gather.
		EXPECT_TRUE(renderer->GatherInterfacePaths());
		// A material that cannot be loaded counts as having no interfaces: the result is true and
		// the list stays empty.
		ASSERT_TRUE(Set(renderer.Get(), "MaterialPath", CString("tests/materials/qw_missing.qwmat")));
		EXPECT_TRUE(renderer->GatherInterfacePaths());
		EXPECT_EQ(renderer->m_InterfacePaths.Count(), 0u);

		ASSERT_TRUE(Set(renderer.Get(), "MaterialPath", CString("tests/materials/qw_material.qwmat")));
		EXPECT_TRUE(renderer->GatherInterfacePaths());
		// The billboard path once, under the spelling of its first appearance, then the light
		// path.
		ASSERT_EQ(renderer->m_InterfacePaths.Count(), 2u);
		EXPECT_EQ(Text(renderer->m_InterfacePaths[0]), "Interfaces/qw_billboard.qwri");
		EXPECT_EQ(Text(renderer->m_InterfacePaths[1]), "Interfaces/qw_light.qwri");
	}

	// A copy is a new object of the same class in the target file. Its own fields are copied but
	// the objects it links to are not, so source and copy then refer to the same payload.
	TEST(LayerCompileCacheWriters, ResourceCopiesCopyEveryFieldIntoTheCacheFile)
	{
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		CScratchFile	source("tests/qw_source.qwfx");
		CScratchFile	file;
		// Copying nothing gives nothing, so callers may pass a sampler without a descriptor.
		EXPECT_EQ(LayerCompileCache::CloneResourceDescriptor(nullptr, file.Get()), nullptr);

		const PResourceDescriptor_EventStream	stream = source.New<CResourceDescriptor_EventStream>();
		const TRefPtr<CResourceDescriptor_EventStream_Payload>	payload = source.New<CResourceDescriptor_EventStream_Payload>();
		ASSERT_TRUE(Set(stream.Get(), "EventStreamResource", CString("qw_stream.qwsc")));
		ASSERT_TRUE(Set(stream.Get(), "Payload", Links<CResourceDescriptor_EventStream_Payload>({ payload.Get() })));
		const TRefPtr<CResourceDescriptor>	copy = LayerCompileCache::CloneResourceDescriptor(stream.Get(), file.Get());
		ASSERT_NE(copy, nullptr);
		EXPECT_NE(copy.Get(), stream.Get());
		// The function returns the base type, but the copy must keep the concrete event stream
		// class, or the fields below would not line up.
		EXPECT_EQ(copy->GetHandler(), stream->GetHandler());
		EXPECT_EQ(copy->File(), file.Get());
		// Compares by index, which is valid because both objects have the same handler and so the
		// same field order.
		for (u32 i = 0; i < stream->FieldCount(); ++i)
			EXPECT_TRUE(copy->GetFieldDefinition(i)->Equals(copy.Get(), stream->FieldData(i))) << copy->GetFieldDefinition(i)->Name();
		// Links are shared: the payload has both descriptors as referencers.
		EXPECT_EQ(payload->Referencers().Count(), 2u);
	}

	//----------------------------------------------------------------------------
	// A whole tree

	// Objects outside the tree that the tree refers to.
	struct SOutside
	{
		// Linked from the tree's attribute sampler alone, yet it must outlive the tree's removal.
		TRefPtr<CResourceDescriptor_Curve>	m_AttribDefault;	// an attribute sampler's default
		TRefPtr<CResourceDescriptor_Curve>	m_Shared;			// also linked by m_Keeper
		// A sampler record that belongs to no tree. Its link is what must keep m_Shared in the
		// file when the tree goes.
		PLayerCompileCacheSampler			m_Keeper;
	};

	// Fills one tree with records of every kind for the removal and round trip tests, all created
	// in the given file. It uses EXPECT throughout because gtest's ASSERT macros return without a
	// value and do not compile in a function that returns one. The local references end with the
	// call; the root is what the caller gets.
	PLayerCompileCache	BuildTree(CScratchFile &file, const SOutside &outside, bool withEventStreamCopy)
	{
		CBaseObjectFile	*f = file.Get();
		SDecl	decl;
		// Makes range slots 0 and 1 valid, which WriteEvent needs to accept the payload with slot
		// 1 below.
		decl.m_RangeData.Resize(2);
		const PLayerCompileCache	root = file.New<CLayerCompileCache>();

		// Stages: a spawn stage and two stages of three spatial-layer usages.
		std::vector<PLayerCompileCacheStage>	stages;
		// Insert counts run from 0 to 8 across the three stages, so no two usages are alike and
		// swapped stages show up in the round trip.
		for (u32 s = 0; s < 3; ++s)
		{
			SDecl::SStage	stage;
			for (u32 i = 0; i < 3; ++i)
				stage.m_SpatialLayerUsage.PushBack(SDecl::SStage::SSpatialLayerUsage{ s * 3 + i, i == 1 });
			stage.m_EventUsage.PushBack(SDecl::SStage::SEventUsage{ s, true });
			stage.m_EventGeneratorCount = s + 1;
			stages.push_back(file.New<CLayerCompileCacheStage>());
			EXPECT_TRUE(LayerCompileCache::WriteStage(stages.back().Get(), stage, f));
		}
		// The first stage goes into the single SpawnStage link and the other two into the Stages
		// array, so both kinds of link lead to stage records with children.
		EXPECT_TRUE(Set(root.Get(), "SpawnStage", HBO::PLinkValue(stages[0].Get())));
		EXPECT_TRUE(Set(root.Get(), "Stages", Links<CLayerCompileCacheStage>({ stages[1].Get(), stages[2].Get() })));

		// Fields and an attribute.
		std::vector<PLayerCompileCacheField>	fields;
		for (u32 i = 0; i < 2; ++i)
		{
			fields.push_back(file.New<CLayerCompileCacheField>());
			EXPECT_TRUE(Set(fields.back().Get(), "FieldNameID", 0x80000004u + i));
			EXPECT_TRUE(Set(fields.back().Get(), "FieldType", 33u));
			EXPECT_TRUE(Set(fields.back().Get(), "FieldStorageSize", 12u));
			// One field without a constant slot and one with slot 0. The values must be signed
			// here, unlike the unsigned fields set above.
			EXPECT_TRUE(Set(fields.back().Get(), "FieldConstantSlot", i == 0 ? -1 : 0));
			EXPECT_TRUE(Set(fields.back().Get(), "FieldRangeSlot", 1));
		}
		EXPECT_TRUE(Set(root.Get(), "Fields", Links<CLayerCompileCacheField>({ fields[0].Get(), fields[1].Get() })));
		const PLayerCompileCacheAttrib	attrib = file.New<CLayerCompileCacheAttrib>();
		EXPECT_TRUE(Set(attrib.Get(), "AttrName", CString("qw_attr")));
		EXPECT_TRUE(Set(attrib.Get(), "AttrDescription", CStringLocalized(CStringLocalized::MakeTag('e', 'n', 'g'), CStringUnicode::FromAscii("qw description"))));
		EXPECT_TRUE(Set(attrib.Get(), "AttrType", 28u));
		EXPECT_TRUE(Set(attrib.Get(), "AttrMinI4", CInt4(-3)));
		EXPECT_TRUE(Set(attrib.Get(), "AttrDefaultValueI4", CInt4(1, 2, 3, 4)));
		EXPECT_TRUE(Set(root.Get(), "Attribs", Links<CLayerCompileCacheAttrib>({ attrib.Get() })));
		const PLayerCompileCacheAttribSampler	attribSampler = file.New<CLayerCompileCacheAttribSampler>();
		// A link that leads out of the tree. Removal must drop the link and leave the descriptor.
		EXPECT_TRUE(Set(attribSampler.Get(), "AttrDefaultDefinition", HBO::PLinkValue(outside.m_AttribDefault.Get())));
		EXPECT_TRUE(Set(attribSampler.Get(), "AttrDefaultType", s32(3)));
		EXPECT_TRUE(Set(root.Get(), "AttribSamplers", Links<CLayerCompileCacheAttribSampler>({ attribSampler.Get() })));

		// Events and the root event.
		SDecl::SEvent	event(CStringId("qw_event"));
		// The first payload has no range and the second uses slot 1, so both forms of the slot go
		// through the round trip.
		for (u32 i = 0; i < 2; ++i)
			event.m_Payloads.PushBack(SDecl::SEvent::SPayload{ CStringId(i == 0 ? "qw_p0" : "qw_p1"), 31, i, i, i == 0 ? kInvalidIndex : 1 });
		// Two separate records filled from the same event: each WriteEvent call creates payload
		// records of its own, so Events and RootEvent share nothing.
		const PLayerCompileCacheEvent	events[2] = { file.New<CLayerCompileCacheEvent>(), file.New<CLayerCompileCacheEvent>() };
		EXPECT_TRUE(LayerCompileCache::WriteEvent(events[0].Get(), event, decl, f));
		EXPECT_TRUE(LayerCompileCache::WriteEvent(events[1].Get(), event, decl, f));
		EXPECT_TRUE(Set(root.Get(), "Events", Links<CLayerCompileCacheEvent>({ events[0].Get() })));
		EXPECT_TRUE(Set(root.Get(), "RootEvent", HBO::PLinkValue(events[1].Get())));

		// A spatial layer.
		SDecl::SSpatialLayer	layer(CStringId("qw_grid"));
		layer.m_Name = CString("qw_grid_full");
		layer.m_CellSize = 0.5f;
		layer.m_Payloads.PushBack(SDecl::SSpatialLayer::SPayload{ CStringId("qw_sp"), 31 });
		const PLayerCompileCacheSpatialLayer	spatial = file.New<CLayerCompileCacheSpatialLayer>();
		EXPECT_TRUE(LayerCompileCache::WriteSpatialLayer(spatial.Get(), layer, f));
		EXPECT_TRUE(Set(root.Get(), "SpatialLayers", Links<CLayerCompileCacheSpatialLayer>({ spatial.Get() })));

		// Samplers: one owning its descriptor, one sharing it, one without, and
		// an event-stream copy whose payload the copy alone links.
		std::vector<CLayerCompileCacheSampler*>	samplerList;
		std::vector<PLayerCompileCacheSampler>	samplers;
		const TRefPtr<CResourceDescriptor_Curve>	own = file.New<CResourceDescriptor_Curve>();
		// The casts give the list one common pointer type. The first descriptor is linked by its
		// sampler alone and must go with the tree; the second is also linked by the keeper and
		// must stay; the third is empty, and that sampler carries data text in its place.
		for (CBaseObject *descriptor : { static_cast<CBaseObject*>(own.Get()), static_cast<CBaseObject*>(outside.m_Shared.Get()), static_cast<CBaseObject*>(nullptr) })
		{
			samplers.push_back(file.New<CLayerCompileCacheSampler>());
			EXPECT_TRUE(Set(samplers.back().Get(), "Sampler", HBO::PLinkValue(descriptor)));
			EXPECT_TRUE(Set(samplers.back().Get(), "SamplerName", CString("qw_sampler")));
			EXPECT_TRUE(Set(samplers.back().Get(), "SamplerData", CString(descriptor == nullptr ? "qw_data" : "")));
			samplerList.push_back(samplers.back().Get());
		}
		// Adds a third level below the root: sampler, event stream, payload. The payload is
		// reached through the descriptor and through nothing else, so a removal that stops at the
		// descriptor would leave it behind.
		if (withEventStreamCopy)
		{
			const PResourceDescriptor_EventStream	stream = file.New<CResourceDescriptor_EventStream>();
			const TRefPtr<CResourceDescriptor_EventStream_Payload>	payload = file.New<CResourceDescriptor_EventStream_Payload>();
			EXPECT_TRUE(Set(stream.Get(), "Payload", Links<CResourceDescriptor_EventStream_Payload>({ payload.Get() })));
			samplers.push_back(file.New<CLayerCompileCacheSampler>());
			EXPECT_TRUE(Set(samplers.back().Get(), "Sampler", HBO::PLinkValue(stream.Get())));
			// 4 is EventStream in the sampler type list, matching the descriptor linked above.
			EXPECT_TRUE(Set(samplers.back().Get(), "SamplerType", s32(4)));
			samplerList.push_back(samplers.back().Get());
		}
		HBO::TFieldArray<HBO::TClassLink<CLayerCompileCacheSampler>>	samplerLinks;
		for (CLayerCompileCacheSampler *s : samplerList)
			samplerLinks.PushBack(HBO::TClassLink<CLayerCompileCacheSampler>(s));
		EXPECT_TRUE(Set(root.Get(), "Samplers", samplerLinks));

		// A renderer with two streams and two properties.
		SDecl::SRenderer	renderer;
		// Needed by the stream with semantic 100 below, which would be refused without an
		// additional input at index 0.
		renderer.m_AdditionalInputs.PushBack(Nodegraph::SRendererAdditionalField{ CStringId("qw_color"), 34 });
		const PLayerCompileCacheRenderer	rendererRecord = file.New<CLayerCompileCacheRenderer>();
		HBO::TFieldArray<HBO::TClassLink<CLayerCompileCacheRendererParticleInput>>	streams;
		HBO::TFieldArray<HBO::TClassLink<CLayerCompileCacheRendererProperty>>		properties;
		EXPECT_TRUE(LayerCompileCache::WriteRendererStream(f, streams, SRendererInput{ 1, 0 }, renderer));
		EXPECT_TRUE(LayerCompileCache::WriteRendererStream(f, streams, SRendererInput{ 100, 3 }, renderer));
		// One type that is stored as numbers and one that is stored as text, so both value fields
		// of a property record are in use.
		for (u32 type : { 2u, 12u })
		{
			Nodegraph::SRendererProperty	property;
			property.m_Name = CStringId("qw_prop");
			property.m_Type = type;
			property.m_Value[2] = 0x3F800000u;
			property.m_Path = CString("qw_value");
			EXPECT_TRUE(LayerCompileCache::WriteRendererProperty(f, properties, property));
		}
		EXPECT_TRUE(Set(rendererRecord.Get(), "Streams", streams));
		EXPECT_TRUE(Set(rendererRecord.Get(), "Properties", properties));
		EXPECT_TRUE(Set(rendererRecord.Get(), "RendererClass", s32(2)));
		EXPECT_TRUE(Set(rendererRecord.Get(), "MaterialPath", CString("qw_materials/qw_mesh.qwmat")));
		HBO::TFieldArray<CString>	interfaces;
		interfaces.PushBack(CString("qw_interfaces/qw_mesh.qwri"));
		EXPECT_TRUE(Set(rendererRecord.Get(), "InterfacePaths", interfaces));
		EXPECT_TRUE(Set(root.Get(), "Renderers", Links<CLayerCompileCacheRenderer>({ rendererRecord.Get() })));

		// Blob caches with binding points.
		std::vector<PCompilerBlobCache>	blobs;
		for (u32 i = 0; i < 3; ++i)
		{
			blobs.push_back(file.New<CCompilerBlobCache>());
			// The last byte differs from blob to blob, so blobs that swap places are noticed.
			const u8	bytes[6] = { 1, 2, 3, 4, 5, u8(i) };
			EXPECT_TRUE(blobs.back()->SetBlob(bytes, sizeof(bytes)));
			EXPECT_TRUE(Set(blobs.back().Get(), "Identifier", i | (1u << 16)));
			SCompilerGPUBindingPoint	points[2];
			points[0].m_Name = CStringId("qw_buffer");
			points[0].m_Slot = 3;
			// The first two blobs get two binding points, the second of them left at its defaults,
			// and the third blob gets one. The points become records of their own, one level below
			// the blob cache.
			EXPECT_TRUE(blobs.back()->SetGPUBindingPoints(TMemoryView<const SCompilerGPUBindingPoint>(points, i == 2 ? 1 : 2)));
		}
		EXPECT_TRUE(Set(root.Get(), "BlobCache_Backends", Links<CCompilerBlobCache>({ blobs[0].Get(), blobs[1].Get() })));
		EXPECT_TRUE(Set(root.Get(), "BlobCache_EventBackends", Links<CCompilerBlobCache>({ blobs[2].Get() })));

		// Root values.
		HBO::TFieldArray<CUint4>	constants;
		constants.PushBack(CUint4(1u, 2u, 3u, 4u));
		constants.PushBack(CUint4(5u, 6u, 7u, 8u));
		EXPECT_TRUE(Set(root.Get(), "ConstantData", constants));
		EXPECT_TRUE(Set(root.Get(), "RangeData", constants));
		HBO::TFieldArray<u32>	waiting;
		for (u32 i = 0; i < 12; ++i)
			waiting.PushBack(i * 3);
		EXPECT_TRUE(Set(root.Get(), "WaitingStates_StageCount", 2u));
		EXPECT_TRUE(Set(root.Get(), "WaitingStates_FlattenValues", waiting));
		// Uses the same twelve values, 0 to 33 in steps of 3, as the waiting states; here they
		// only serve as array contents.
		EXPECT_TRUE(Set(root.Get(), "LayerSimulationFenceDependsOn", waiting));
		EXPECT_TRUE(Set(root.Get(), "LayerName", CString("qw_layer")));
		// The enumerated fields are set by number: 2 is GPU here, and the next three are Large,
		// Localized and Disabled. All differ from the zero default.
		EXPECT_TRUE(Set(root.Get(), "PreferredSimLocation", s32(2)));
		EXPECT_TRUE(Set(root.Get(), "PreferredStorageSize", s32(5)));
		EXPECT_TRUE(Set(root.Get(), "PreferredLocalization", s32(1)));
		EXPECT_TRUE(Set(root.Get(), "PrewarmPreferredSubdivision", s32(2)));
		EXPECT_TRUE(Set(root.Get(), "GPUMaxSpawnCount", 4096u));
		EXPECT_TRUE(Set(root.Get(), "FeatureFlags", 1u));
		EXPECT_TRUE(Set(root.Get(), "UsageFlags", 0x30u));
		EXPECT_TRUE(Set(root.Get(), "IsFrameSubdividable", true));
		EXPECT_TRUE(Set(root.Get(), "LODMetricOverride", true));
		EXPECT_TRUE(Set(root.Get(), "LODDistanceMin", 2.5f));
		EXPECT_TRUE(Set(root.Get(), "LODDistanceMax", 40.0f));
		// 0.0125 has no exact binary form, unlike the two LOD distances, so it shows whether the
		// text form writes enough digits.
		EXPECT_TRUE(Set(root.Get(), "MicroUpdatesTargetDt", 0.0125f));
		EXPECT_TRUE(Set(root.Get(), "MicroUpdatesMaxCount", 4u));
		EXPECT_TRUE(Set(root.Get(), "MicroUpdatesFixedDt", true));
		EXPECT_TRUE(Set(root.Get(), "LayerSimulationFenceId", 7u));
		EXPECT_TRUE(Set(root.Get(), "RandomSeedModifier", 0xDEADu));
		return root;
	}

	// Creates the outside objects. Call it before taking the object count, so that they are part
	// of the number the removal has to return to.
	SOutside	MakeOutside(CScratchFile &file)
	{
		SOutside	o;
		o.m_AttribDefault = file.New<CResourceDescriptor_Curve>();
		o.m_Shared = file.New<CResourceDescriptor_Curve>();
		o.m_Keeper = file.New<CLayerCompileCacheSampler>();
		EXPECT_TRUE(Set(o.m_Keeper.Get(), "Sampler", HBO::PLinkValue(o.m_Shared.Get())));
		return o;
	}

	// Builds the tree twice. The recursive removal must bring the file back to its earlier count,
	// while removing the root by itself must take exactly one object.
	TEST(LayerCompileCacheTree, RemovalLeavesNothingOfTheTreeAndKeepsSharedDescriptors)
	{
		SCacheScope	scope;
		ASSERT_TRUE(scope.Ok());
		for (bool recursive : { true, false })
		{
			SCOPED_TRACE(recursive);
			CScratchFile	file;
			const SOutside	outside = MakeOutside(file);
			// Includes the three outside objects, which the removal must leave in place.
			const u32		before = file.Get()->ObjectCount();
			const PLayerCompileCache	root = BuildTree(file, outside, true);
			ASSERT_NE(root, nullptr);
			const u32	built = file.Get()->ObjectCount();
			// Makes sure that a tree of some size was built; without it the count after removal
			// would prove little.
			ASSERT_GT(built, before + 30);
			if (!recursive)
			{
				// Removing the root alone leaves its children.
				root->RemoveFromFile();
				EXPECT_FALSE(InFile(file.Get(), root.Get()));
				EXPECT_EQ(file.Get()->ObjectCount(), built - 1);
				continue;
			}
			CLayerCompileCache::RemoveFromFileRecursive(root);
			// A null root is accepted and changes nothing, as the count on the next line confirms.
			CLayerCompileCache::RemoveFromFileRecursive(nullptr);
			EXPECT_EQ(file.Get()->ObjectCount(), before);
			EXPECT_TRUE(InFile(file.Get(), outside.m_AttribDefault.Get()));
			EXPECT_TRUE(InFile(file.Get(), outside.m_Shared.Get()));
			// The shared descriptor is still in the file and the keeper's link to it is untouched.
			// Its one remaining referencer is the keeper, so the tree's sampler has let go of it.
			EXPECT_EQ(outside.m_Keeper->m_Sampler.Get(), outside.m_Shared.Get());
			EXPECT_EQ(outside.m_Shared->Referencers().Count(), 1u);
			// Nothing links the attribute default any more, yet it is still in the file. Having no
			// referencers left is therefore not enough for it to be removed, unlike the descriptor
			// that a sampler had to itself.
			EXPECT_EQ(outside.m_AttribDefault->Referencers().Count(), 0u);
			// Mostly classes found below the root's direct children, where a removal that stops
			// too early would leave records behind.
			for (const HBO::CHandler *h : { CLayerCompileCacheStage::m_Handler, CLayerCompileCacheStageSpatialLayerUsage::m_Handler,
											CLayerCompileCacheEventPayload::m_Handler, CCompilerBlobCache::m_Handler,
											CCompilerGPUBindingPointCache::m_Handler, CResourceDescriptor_EventStream_Payload::m_Handler })
				EXPECT_EQ(CountOf(file.Get(), h), 0u);
		}
	}

	// A loaded tree may link records of other classes, twice, or back to the
	// root: the removal still takes everything and stops.
	TEST(LayerCompileCacheTree, RemovalOfAMalformedTreeStops)
	{
		SCacheScope	scope;
		ASSERT_TRUE(scope.Ok());
		CScratchFile	file;
		const PLayerCompileCache		root = file.New<CLayerCompileCache>();
		const PLayerCompileCacheField	field = file.New<CLayerCompileCacheField>();
		const PLayerCompileCacheStage	stage = file.New<CLayerCompileCacheStage>();
		// The raw lists as a loaded file may hold them: any class in any slot.
		HBO::TFieldArray<HBO::PLinkValue>	mixed;
		mixed.PushBack(HBO::PLinkValue(field.Get()));
		mixed.PushBack(HBO::PLinkValue());
		mixed.PushBack(HBO::PLinkValue(root.Get()));
		mixed.PushBack(HBO::PLinkValue(field.Get()));
		mixed.PushBack(HBO::PLinkValue(stage.Get()));
		for (const char *list : { "Stages", "Events", "Samplers", "Renderers", "BlobCache_Backends" })
			ASSERT_TRUE(Set(root.Get(), list, mixed)) << list;
		// The stage is in its own usage list too, and the root is reachable from it, so there are
		// loops of one and of two steps.
		ASSERT_TRUE(Set(stage.Get(), "SpatialLayerUsage", mixed));
		ASSERT_TRUE(Set(root.Get(), "RootEvent", HBO::PLinkValue(stage.Get())));
		CLayerCompileCache::RemoveFromFileRecursive(root);
		// All three records are gone although they sat in lists meant for other classes, so the
		// removal cannot depend on a link's declared class.
		EXPECT_EQ(file.Get()->ObjectCount(), 0u);
	}

	// One level of removal: the root and what its link fields point at (single
	// links, link arrays with holes and repeats, a link to itself) go; the
	// children's own children and an outside referencer stay, the referencer
	// losing its link.
	TEST(LayerCompileCacheTree, RemoveWithChildrenTakesOneLevel)
	{
		SCacheScope	scope;
		ASSERT_TRUE(scope.Ok());
		CScratchFile	file;
		const PLayerCompileCache		root = file.New<CLayerCompileCache>();
		const PLayerCompileCacheStage	stage = file.New<CLayerCompileCacheStage>();
		const PLayerCompileCacheStage	spawn = file.New<CLayerCompileCacheStage>();
		const PLayerCompileCacheEvent	event = file.New<CLayerCompileCacheEvent>();
		const TRefPtr<CLayerCompileCacheStageSpatialLayerUsage>	usage = file.New<CLayerCompileCacheStageSpatialLayerUsage>();
		// A second cache outside the removed one, linking the same spawn stage. It shows what
		// happens to a link whose target is removed.
		const PLayerCompileCache		outsider = file.New<CLayerCompileCache>();
		ASSERT_TRUE(Set(stage.Get(), "SpatialLayerUsage", Links<CLayerCompileCacheStageSpatialLayerUsage>({ usage.Get() })));
		HBO::TFieldArray<HBO::PLinkValue>	stages;
		// The array holds a stage, a hole, the same stage again and the root itself.
		for (CBaseObject *o : { (CBaseObject*)stage.Get(), (CBaseObject*)nullptr, (CBaseObject*)stage.Get(), (CBaseObject*)root.Get() })
			stages.PushBack(HBO::PLinkValue(o));
		ASSERT_TRUE(Set(root.Get(), "Stages", stages));
		ASSERT_TRUE(Set(root.Get(), "SpawnStage", HBO::PLinkValue(spawn.Get())));
		ASSERT_TRUE(Set(root.Get(), "RootEvent", HBO::PLinkValue(event.Get())));
		ASSERT_TRUE(Set(outsider.Get(), "SpawnStage", HBO::PLinkValue(spawn.Get())));
		// Root, stage, spawn stage, event, usage and outsider.
		ASSERT_EQ(file.Get()->ObjectCount(), 6u);

		CParticleCompileCacheNames::RemoveWithChildren(nullptr);
		EXPECT_EQ(file.Get()->ObjectCount(), 6u);
		CParticleCompileCacheNames::RemoveWithChildren(root.Get());
		// The local references keep the removed objects alive, so their pointers can still be
		// compared with the file's list.
		for (const CBaseObject *gone : { (const CBaseObject*)root.Get(), (const CBaseObject*)stage.Get(), (const CBaseObject*)spawn.Get(), (const CBaseObject*)event.Get() })
			EXPECT_FALSE(InFile(file.Get(), gone));
		EXPECT_TRUE(InFile(file.Get(), usage.Get()));
		EXPECT_TRUE(InFile(file.Get(), outsider.Get()));
		// The usage, a child of the removed stage, and the outsider. An outside link does not
		// protect the spawn stage here, whereas the recursive removal spares a sampler's
		// descriptor that is linked from elsewhere.
		EXPECT_EQ(file.Get()->ObjectCount(), 2u);
		EXPECT_EQ(outsider->m_SpawnStage.Get(), nullptr);
		// A removed object lets go of its links: the grandchild is left unlinked.
		EXPECT_EQ(usage->Referencers().Count(), 0u);
	}

	// Field by field, following links into the linked records.
	void	ExpectSameTree(const CBaseObject *a, const CBaseObject *b, const std::string &path, u32 depth)
	{
		// Ends the descent if links form a loop. The built tree stays well below the limit: root,
		// sampler, event stream and payload are depths 0 to 3.
		ASSERT_LT(depth, 8u);
		if (a == nullptr || b == nullptr)
		{
			// Two empty links are equal, and one empty link against a filled one is reported.
			// Either way there is nothing further to follow.
			EXPECT_EQ(a == nullptr, b == nullptr) << path;
			return;
		}
		// Classes are compared before fields, since the fields of b are read by a's indices and
		// types.
		ASSERT_EQ(Text(a->HandlerName()), Text(b->HandlerName())) << path;
		ASSERT_EQ(a->FieldCount(), b->FieldCount()) << path;
		for (u32 i = 0; i < a->FieldCount(); ++i)
		{
			const HBO::CFieldDefinition	&field = *a->GetFieldDefinition(i);
			const std::string			at = path + "/" + field.Name();
			// SubType looks past the array bit, so arrays of links are also kept away from the
			// plain comparison. Links have to be followed, because a loaded file has objects of
			// its own at other addresses.
			if (field.Type().SubType() != HBO::GenericType_Link)
			{
				EXPECT_TRUE(b->GetFieldDefinition(i)->Equals(b, a->FieldData(i))) << at;
				continue;
			}
			if (!field.Type().IsArray())
			{
				ExpectSameTree(static_cast<const HBO::PLinkValue*>(a->FieldData(i))->Get(), static_cast<const HBO::PLinkValue*>(b->FieldData(i))->Get(), at, depth + 1);
				continue;
			}
			// Reads the typed link array as an array of plain links, which gives access to the
			// elements whatever class the field declares.
			const auto	&la = *static_cast<const HBO::TFieldArray<HBO::PLinkValue>*>(a->FieldData(i));
			const auto	&lb = *static_cast<const HBO::TFieldArray<HBO::PLinkValue>*>(b->FieldData(i));
			// Fatal, because the loop indexes both arrays by the count of the first.
			ASSERT_EQ(la.Count(), lb.Count()) << at;
			for (u32 e = 0; e < la.Count(); ++e)
				ExpectSameTree(la[e].Get(), lb[e].Get(), at + "[" + std::to_string(e) + "]", depth + 1);
		}
	}

	// Writes the file, loads it under another name and compares the whole tree, first through the
	// text form and then through the binary one.
	TEST(LayerCompileCacheTree, TextAndBinaryRoundTripsKeepEveryValue)
	{
		SCacheScope	scope;
		ASSERT_TRUE(scope.Ok());
		CScratchFile	file;
		const SOutside				outside = MakeOutside(file);
		const PLayerCompileCache	root = BuildTree(file, outside, true);
		for (bool binary : { false, true })
		{
			SCOPED_TRACE(binary);
			const std::vector<u8>	bytes = WriteFile(file.Get(), binary);
			ASSERT_FALSE(bytes.empty());
			// A context of its own, so the loaded objects cannot be the ones that were written.
			HBO::CContext		context;
			CMessageStream		messages;
			// Reads straight from the bytes vector, which has to stay alive and unchanged while
			// the file is loaded.
			CConstMemoryStream	stream(bytes.data(), u32(bytes.size()));
			const PBaseObjectFile	loaded = context.LoadFile(stream, CString("tests/qw_loaded.qwfx"), false, &messages);
			ASSERT_NE(loaded, nullptr);
			// Covers the objects outside the tree as well, some of which the comparison from the
			// root does not reach.
			EXPECT_EQ(loaded->ObjectCount(), file.Get()->ObjectCount());
			// The file holds a single cache root, so the first object of that class is the one to
			// compare.
			const PBaseObject	back = loaded->FindFirstObjectOfClass(CLayerCompileCache::m_Handler);
			ASSERT_NE(back, nullptr);
			ExpectSameTree(root.Get(), back.Get(), "root", 0);
			const CLayerCompileCache	*r = static_cast<const CLayerCompileCache*>(back.Get());
			// Reads a few values through the typed members, against the numbers set in BuildTree.
			// This does not depend on the generic field comparison above.
			EXPECT_EQ(r->m_GPUMaxSpawnCount, 4096u);
			EXPECT_EQ(r->m_PreferredStorageSize, 5);
			EXPECT_EQ(r->m_LODDistanceMin, 2.5f);
			ASSERT_EQ(r->m_Stages.Count(), 2u);
			EXPECT_EQ(r->m_Stages[1]->m_SpatialLayerUsage.Count(), 3u);
			// Unloaded inside the loop, before the context that loaded it goes out of scope.
			loaded->Unload();
		}
	}

	// The text form names the fields in their declared order.
	TEST(LayerCompileCacheTree, TextFormListsGPUMaxSpawnCountBetweenLocalizationAndFeatureFlags)
	{
		SCacheScope	scope;
		ASSERT_TRUE(scope.Ok());
		CScratchFile	file;
		const PLayerCompileCache	root = file.New<CLayerCompileCache>();
		// All three fields get values other than zero, and 2 is NotLocalized in the value list.
		ASSERT_TRUE(Set(root.Get(), "PreferredLocalization", s32(2)));
		ASSERT_TRUE(Set(root.Get(), "GPUMaxSpawnCount", 8u));
		ASSERT_TRUE(Set(root.Get(), "FeatureFlags", 3u));
		const std::vector<u8>	bytes = WriteFile(file.Get(), false);
		const std::string		text(bytes.begin(), bytes.end());
		// Takes the first occurrence of each name and compares the offsets, so the order in the
		// text must follow the declared indices 27, 28 and 29.
		const size_t	localization = text.find("PreferredLocalization");
		const size_t	spawn = text.find("GPUMaxSpawnCount");
		const size_t	flags = text.find("FeatureFlags");
		ASSERT_NE(spawn, std::string::npos);
		EXPECT_LT(localization, spawn);
		EXPECT_LT(spawn, flags);
		// The int value 2 must appear as its name, which shows that the text form writes
		// enumerated fields by name.
		EXPECT_NE(text.find("NotLocalized"), std::string::npos) << text;
	}
}
