// The layer compile cache's fifteen record classes: their declared fields,
// the defaults of new records, and the classes' registration.
#include "ps_test_scope.h"
#include "ps_layer_compile_cache.h"
#include "ps_layer_graph_compile_cache.h"

#include "hbo_class_definition.h"
#include "hbo_handler.h"

#include <gtest/gtest.h>

#include <string.h>
#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	// Array bit of a field's type word; the remaining bits keep the element's code. kArray | 19 is
	// an array of links and kArray | 0 an array of strings, while a plain 0 is a single string, so
	// 0 does not mean "no type".
	constexpr u32	kArray = 0x80000000u;

	// The expected declaration of one field. Members left out of a row are expectations too: the
	// field must then have no semantic and no link handler, and an int field (code 7) must have no
	// value list.
	struct SFieldRow
	{
		const char		*m_Name;
		u32				m_Code;
		// 0 stands for no semantic, in which case the field's HasSemantic flag must be clear as
		// well.
		s32				m_Semantic = 0;
		// Address of the linked class's static handler pointer, not the handler itself. It is
		// compared as an address, so it holds whether or not the class is registered at the time
		// the table is built.
		HBO::CHandler	**m_Link = nullptr;
		const char		*m_Enum = nullptr;		// "Name=value,..." of a value list
	};

	// The expected declaration of one class. The definition and handler are kept as addresses of
	// the class's static pointers and dereferenced inside each test, because registration fills
	// those pointers and unregistration sets them back to null.
	struct SClassRow
	{
		const char					*m_Name;
		HBO::CClassDefinition		**m_Definition;
		HBO::CHandler				**m_Handler;
		std::vector<SFieldRow>		m_Fields;
	};

// Expands to the first three members of a class row. The name comes from the C++ identifier
// itself, so renaming a class without changing its registered name makes the name checks fail.
#define QW_CLASS(_Class)	#_Class, &_Class::m_ClassDefinition, &_Class::m_Handler

	// Shared by the two sampler type fields, AttrDefaultType and SamplerType. The numbering begins
	// at 1, so a zeroed field matches none of the listed names.
	const char	*const kSamplerTypes = "AnimTrack=1,Audio=2,Curve=3,EventStream=4,Geometry=5,Image=6,ImageAtlas=7,Grid=8,Text=9,VectorField=10";

	// Registration order, with every field in serialised order.
	const std::vector<SClassRow>	&Classes()
	{
		// Built on the first call and shared by the tests; it stores addresses only, so it may be
		// built before anything is registered. Row and field positions are part of the
		// expectation: row c is compared with kCacheClassNames[c] and field i with the
		// definition's field i. Record classes stand before the ones that link to them, and the
		// root class comes last.
		static const std::vector<SClassRow>	classes =
		{
			{ QW_CLASS(CLayerCompileCacheStageSpatialLayerUsage), { { "InsertCount", 11 }, { "HasQuery", 3 } } },
			{ QW_CLASS(CLayerCompileCacheStageEventUsage), { { "InitPayloadCount", 11 }, { "BuildsAllPayloads", 3 } } },
			{ QW_CLASS(CLayerCompileCacheStage), {
				{ "SpatialLayerUsage", kArray | 19, 0, &CLayerCompileCacheStageSpatialLayerUsage::m_Handler },
				{ "EventUsage", kArray | 19, 0, &CLayerCompileCacheStageEventUsage::m_Handler },
				{ "EventBuiltPayloadsCount", 11 }, { "EventGeneratorCount", 11 } } },
			{ QW_CLASS(CLayerCompileCacheField), {
				{ "FieldNameID", 11 }, { "FieldType", 11 }, { "FieldStorageSize", 11 }, { "FieldFlags", 11 },
				{ "FieldConstantSlot", 7 }, { "FieldRangeSlot", 7 } } },
			{ QW_CLASS(CLayerCompileCacheAttrib), {
				{ "AttrName", 0 }, { "AttrDescription", 2 }, { "AttrType", 11 }, { "AttrDataSemantic", 7 }, { "AttrFlags", 11 },
				{ "AttrMinI4", 10 }, { "AttrMaxI4", 10 }, { "AttrDefaultValueI4", 10 },
				{ "AttrMinF4", 18 }, { "AttrMaxF4", 18 }, { "AttrDefaultValueF4", 18 } } },
			{ QW_CLASS(CLayerCompileCacheAttribSampler), {
				{ "AttrName", 0 }, { "AttrDescription", 2 },
				{ "AttrDefaultDefinition", 19, 0, &CResourceDescriptor::m_Handler },
				{ "AttrDefaultData", 0, 13 }, { "AttrDefaultType", 7, 0, nullptr, kSamplerTypes }, { "AttrUsageFlags", 11 } } },
			{ QW_CLASS(CLayerCompileCacheEventPayload), {
				{ "PayloadName", 0 }, { "PayloadType", 11 }, { "PayloadFootprintInBytes", 11 }, { "PayloadFlags", 11 },
				{ "PayloadKind", 11 }, { "PayloadRangeSlot", 11 } } },
			{ QW_CLASS(CLayerCompileCacheEvent), {
				{ "EventName", 0 }, { "EventFlags", 11 },
				{ "EventPayload", kArray | 19, 0, &CLayerCompileCacheEventPayload::m_Handler }, { "EventPayloadSizeInBytes", 11 } } },
			{ QW_CLASS(CLayerCompileCacheSpatialLayerPayload), { { "PayloadName", 0 }, { "PayloadType", 11 } } },
			{ QW_CLASS(CLayerCompileCacheSpatialLayer), {
				{ "SpatialLayerName", 0 }, { "SpatialLayerLocalName", 0 }, { "SpatialLayerCellSize", 15 },
				{ "SpatialLayerPayload", kArray | 19, 0, &CLayerCompileCacheSpatialLayerPayload::m_Handler } } },
			{ QW_CLASS(CLayerCompileCacheSampler), {
				{ "SamplerName", 0 }, { "Sampler", 19, 0, &CResourceDescriptor::m_Handler }, { "SamplerData", 0, 13 },
				{ "SamplerType", 7, 0, nullptr, kSamplerTypes }, { "SamplerUsageFlags", 11 } } },
			{ QW_CLASS(CLayerCompileCacheRendererParticleInput), {
				{ "Semantic", 11 }, { "IndexInStorage", 11 }, { "AdditionalFieldName", 0 }, { "AdditionalFieldType", 7 } } },
			{ QW_CLASS(CLayerCompileCacheRendererProperty), {
				{ "PropertyName", 0 }, { "PropertyType", 7 }, { "PropertyValueNumeric", 14 }, { "PropertyValueStr", 0, 13 }, { "PropertySemantic", 7 } } },
			{ QW_CLASS(CLayerCompileCacheRenderer), {
				{ "RendererClass", 7 },
				{ "Streams", kArray | 19, 0, &CLayerCompileCacheRendererParticleInput::m_Handler },
				{ "Properties", kArray | 19, 0, &CLayerCompileCacheRendererProperty::m_Handler },
				{ "RendererUID", 11 }, { "MaterialPath", 0 }, { "InterfacePaths", kArray | 0 } } },
			{ QW_CLASS(CLayerCompileCache), {
				{ "ConstantData", kArray | 14 }, { "RangeData", kArray | 14 },
				{ "SpawnStage", 19, 0, &CLayerCompileCacheStage::m_Handler },
				{ "Stages", kArray | 19, 0, &CLayerCompileCacheStage::m_Handler },
				{ "Fields", kArray | 19, 0, &CLayerCompileCacheField::m_Handler },
				{ "Attribs", kArray | 19, 0, &CLayerCompileCacheAttrib::m_Handler },
				{ "AttribSamplers", kArray | 19, 0, &CLayerCompileCacheAttribSampler::m_Handler },
				{ "Events", kArray | 19, 0, &CLayerCompileCacheEvent::m_Handler },
				{ "SpatialLayers", kArray | 19, 0, &CLayerCompileCacheSpatialLayer::m_Handler },
				{ "Samplers", kArray | 19, 0, &CLayerCompileCacheSampler::m_Handler },
				{ "Renderers", kArray | 19, 0, &CLayerCompileCacheRenderer::m_Handler },
				{ "BlobCache_Backends", kArray | 19, 0, &CCompilerBlobCache::m_Handler },
				{ "BlobCache_EventBackends", kArray | 19, 0, &CCompilerBlobCache::m_Handler },
				{ "StringTable", kArray | 0 },
				{ "RootEvent", 19, 0, &CLayerCompileCacheEvent::m_Handler },
				{ "DebugDrawLineCountMax", 11 }, { "DebugDrawValueCountMax", 11 }, { "UsageFlags", 11 },
				{ "HasEvolutionSideEffects", 3 }, { "NeedsEvolveOnDeath", 3 }, { "IsFrameSubdividable", 3 },
				{ "ActiveEvaluatorMask", 11 }, { "WaitingStates_StageCount", 11 }, { "WaitingStates_FlattenValues", kArray | 11 },
				{ "LayerName", 0 },
				{ "PreferredSimLocation", 7, 0, nullptr, "Auto=0,CPU=1,GPU=2" },
				{ "PreferredStorageSize", 7, 0, nullptr, "Auto=0,TinyGrow=1,Tiny=2,Small=3,Medium=4,Large=5" },
				{ "PreferredLocalization", 7, 0, nullptr, "Default=0,Localized=1,NotLocalized=2" },
				{ "GPUMaxSpawnCount", 11 }, { "FeatureFlags", 11 }, { "RandomSeedModifier", 11 }, { "LODMetricOverride", 3 },
				{ "LODDistanceMin", 15, 19 }, { "LODDistanceMax", 15, 19 },
				{ "PrewarmPreferredSubdivision", 7, 0, nullptr, "Default=0,Enabled=1,Disabled=2" },
				{ "PrewarmMaxTickDelta", 15 }, { "PrewarmMaxTickCount", 11 }, { "LayerSimulationFenceId", 11 },
				{ "LayerSimulationFenceDependsOn", kArray | 11 }, { "MicroUpdatesTargetDt", 15 }, { "MicroUpdatesMaxCount", 11 },
				{ "MicroUpdatesFixedDt", 3 } } },
		};
		return classes;
	}
#undef QW_CLASS

	// The value list of an int field as "Name=value,...".
	std::string	EnumText(const HBO::CFieldDefinition &field)
	{
		// The definition keeps its value list behind a pointer that does not tell the element
		// type, and the cast is unchecked, so call this for int fields only. No list and an empty
		// list both give an empty text. Entries keep their order, so a list with the right values
		// in another order fails the comparison.
		std::string	text;
		const auto	*list = static_cast<const TArray<HBO::SFieldEnumValue<s32>>*>(field.Properties().m_EnumValues);
		if (list == nullptr)
			return text;
		for (const HBO::SFieldEnumValue<s32> &v : *list)
			text += (text.empty() ? "" : ",") + std::string(v.m_Name) + "=" + std::to_string(v.m_Value);
		return text;
	}

	// Walks the registered definitions against the table, class by class and field by field. Both
	// the position and the exact type word count, since a moved field changes the index that
	// FindFieldIndex returns.
	TEST(LayerCompileCacheRecords, ClassesDeclareTheirFieldsInSerialisedOrder)
	{
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		// Fatal, because the loop below uses the table's row number to index kCacheClassNames.
		ASSERT_EQ(Classes().size(), LayerCompileCache::kCacheClassCount);
		for (u32 c = 0; c < Classes().size(); ++c)
		{
			const SClassRow	&row = Classes()[c];
			SCOPED_TRACE(row.m_Name);
			EXPECT_STREQ(LayerCompileCache::kCacheClassNames[c], row.m_Name);
			// Read through the static pointer now, while the scope keeps the classes registered.
			const HBO::CClassDefinition	*def = *row.m_Definition;
			ASSERT_NE(def, nullptr);
			ASSERT_NE(*row.m_Handler, nullptr);
			EXPECT_STREQ(def->Name(), row.m_Name);
			// With no inherited fields, an index among the class's own fields is also its index in
			// the whole definition. The lookups further down compare the two directly.
			EXPECT_EQ(def->InheritedFieldCount(), 0u);
			// Fatal, so that Field(i) below stays within the definition.
			ASSERT_EQ(def->FieldCount(), row.m_Fields.size());
			for (u32 i = 0; i < row.m_Fields.size(); ++i)
			{
				const SFieldRow				&f = row.m_Fields[i];
				const HBO::CFieldDefinition	&field = *def->Field(i);
				SCOPED_TRACE(f.m_Name);
				EXPECT_STREQ(field.Name(), f.m_Name);
				// The whole word is compared, so an array in place of a single value fails even
				// when the element type is right.
				EXPECT_EQ(field.Type().Word(), f.m_Code);
				EXPECT_STREQ(field.Category(), "General");
				EXPECT_EQ(field.Properties().m_Description, nullptr);
				EXPECT_EQ(field.Flags() & (HBO::FieldFlag_HasMin | HBO::FieldFlag_HasMax), 0u);
				// The flag and the stored value are checked apart: a semantic without its flag, or
				// a flag with a zero semantic, fails one of the two checks.
				EXPECT_EQ((field.Flags() & HBO::FieldFlag_HasSemantic) != 0, f.m_Semantic != 0);
				EXPECT_EQ(field.Properties().m_Semantic, f.m_Semantic);
				EXPECT_EQ(field.Properties().m_LinkHandler, f.m_Link);
				// A field with a value list must also declare a default explicitly. An int field
				// without a list must give an empty text; for other types the list is not read,
				// since EnumText casts it to int values.
				if (f.m_Enum != nullptr)
				{
					EXPECT_EQ(EnumText(field), f.m_Enum);
					EXPECT_NE(field.Flags() & HBO::FieldFlag_HasDefault, 0u);
				}
				else if ((f.m_Code & ~kArray) == 7)
				{
					EXPECT_EQ(EnumText(field), "");
				}
				// The field's index is its position; the lookup is exact.
				const CStringView	name(f.m_Name);
				const u32			index = def->OwnFields().Count() != 0 ? HBO::FindNameIndex(name, def->OwnFields()) : kInvalidIndex;
				EXPECT_EQ(index, i);
				// Every field name in the table mixes upper and lower case, so both variants
				// differ from the real name and must not be found. A name written in one case
				// throughout would equal one of its own variants and fail here.
				std::string	upper(f.m_Name), lower(f.m_Name);
				for (char &ch : upper)
					ch = char(toupper(ch));
				for (char &ch : lower)
					ch = char(tolower(ch));
				EXPECT_EQ(HBO::FindNameIndex(CStringView(upper.c_str()), def->OwnFields()), kInvalidIndex);
				EXPECT_EQ(HBO::FindNameIndex(CStringView(lower.c_str()), def->OwnFields()), kInvalidIndex);
			}
			// An empty name must not match as if it were a prefix of the first field.
			EXPECT_EQ(HBO::FindNameIndex(CStringView(""), def->OwnFields()), kInvalidIndex);
			EXPECT_EQ(HBO::FindNameIndex(CStringView("NoSuchField"), def->OwnFields()), kInvalidIndex);
		}
		// The class lookups themselves.
		EXPECT_EQ(CLayerCompileCache::FindFieldIndex(CStringView("GPUMaxSpawnCount")), 28u);
		// Three neighbours pinned by number, 27, 28 and 29, counted from ConstantData at 0.
		// Inserting a field anywhere before them shifts all three.
		EXPECT_EQ(CLayerCompileCache::FindFieldIndex(CStringView("PreferredLocalization")), 27u);
		EXPECT_EQ(CLayerCompileCache::FindFieldIndex(CStringView("FeatureFlags")), 29u);
		EXPECT_EQ(CLayerCompileCache::FindFieldIndex(CStringView("gpumaxspawncount")), kInvalidIndex);
		EXPECT_EQ(CLayerCompileCache::FindFieldIndex(CStringView("")), kInvalidIndex);
		EXPECT_EQ(CLayerCompileCacheStage::FindFieldIndex(CStringView("EventGeneratorCount")), 3u);
		// The trailing space must count: names are not trimmed before the comparison.
		EXPECT_EQ(CLayerCompileCacheRenderer::FindFieldIndex(CStringView("Streams ")), kInvalidIndex);
	}

	// Creates one object of each class through its handler and checks every field twice: against
	// the declared default, and against zero in memory. The second check is what shows that the
	// declared defaults themselves are zero.
	TEST(LayerCompileCacheRecords, NewRecordsHoldZeroDefaults)
	{
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		CScratchFile	file;
		for (const SClassRow &row : Classes())
		{
			SCOPED_TRACE(row.m_Name);
			const PBaseObject	object = HBO::CContext::NewObjectFromHandler(*row.m_Handler, nullptr, file.Get());
			ASSERT_NE(object, nullptr);
			EXPECT_EQ(object->GetHandler(), *row.m_Handler);
			EXPECT_EQ(object->GetClassDefinition(), *row.m_Definition);
			// Fatal, because the field loop takes its definitions and data from the object by
			// index.
			ASSERT_EQ(object->FieldCount(), row.m_Fields.size());
			for (u32 i = 0; i < object->FieldCount(); ++i)
			{
				const HBO::CFieldDefinition	&field = *object->GetFieldDefinition(i);
				SCOPED_TRACE(field.Name());
				EXPECT_TRUE(field.IsDefault(object.Get()));
				const u8	*value = static_cast<const u8*>(object->FieldData(i));
				const u32	code = field.Type().Word();
				// Arrays are tested first, since their type word has the array bit set and would
				// match neither code 0 nor code 19 below. Only the count is read, so the element
				// type does not matter here.
				if (field.Type().IsArray())
				{
					EXPECT_EQ(reinterpret_cast<const HBO::SRawFieldArray*>(value)->m_Count, 0u);
				}
				else if (field._PlainWidth() != 0)
				{
					// A non-zero plain width marks a value that can be compared as raw bytes. All
					// bytes must be zero, which for a float also rules out negative zero.
					const std::vector<u8>	zero(field._PlainWidth(), 0);
					EXPECT_EQ(memcmp(value, zero.data(), zero.size()), 0);
				}
				else if (code == 0)
				{
					EXPECT_TRUE(static_cast<const CString*>(object->FieldData(i))->Empty());
				}
				else if (code == 19)
				{
					// Code 19 is a single link, which must point at nothing in a new record. A
					// type that none of these branches handles rests on the IsDefault check above.
					EXPECT_EQ(static_cast<const HBO::PLinkValue*>(object->FieldData(i))->Get(), nullptr);
				}
			}
		}
	}

	// Needs no scope, since it reads the library's class table without registering anything. Two
	// class names serve as anchors and the cache classes must fill the rows right after the first
	// one.
	TEST(LayerCompileCacheRecords, RegisteredAfterTheMaterialClassesAndBeforeTheLayerGraphCaches)
	{
		const TMemoryView<const Particles::SClassRow>	table = Particles::ClassTable();
		u32	materials = kInvalidIndex, layerGraph = kInvalidIndex;
		for (u32 i = 0; i < table.Count(); ++i)
		{
			if (strcmp(table[i].m_Name, "CEffectMaterialsCache") == 0)
				materials = i;
			if (strcmp(table[i].m_Name, "CLayerGraphCompileCache_EntrySlot") == 0)
				layerGraph = i;
		}
		// Both checks are fatal because the loop below indexes from this anchor. With the anchor
		// at row 10 and fifteen classes, rows 11 to 25 are read, so the table needs at least 26
		// rows.
		ASSERT_NE(materials, kInvalidIndex);
		ASSERT_LE(materials + 1 + LayerCompileCache::kCacheClassCount, table.Count());
		for (u32 c = 0; c < LayerCompileCache::kCacheClassCount; ++c)
			EXPECT_STREQ(table[materials + 1 + c].m_Name, LayerCompileCache::kCacheClassNames[c]);
		// With the same numbers the layer graph class must come after row 25, the last of the
		// cache classes.
		EXPECT_GT(layerGraph, materials + LayerCompileCache::kCacheClassCount);
		// Each class once.
		for (u32 c = 0; c < LayerCompileCache::kCacheClassCount; ++c)
		{
			// Scans the whole table, since the block checked above says nothing about a second
			// copy of a name elsewhere.
			u32	count = 0;
			for (u32 i = 0; i < table.Count(); ++i)
				count += strcmp(table[i].m_Name, LayerCompileCache::kCacheClassNames[c]) == 0 ? 1 : 0;
			EXPECT_EQ(count, 1u) << LayerCompileCache::kCacheClassNames[c];
		}
	}

	// Runs registration by hand, twice over, and checks that handlers and definitions appear, stay
	// put on a repeated call and disappear again.
	TEST(LayerCompileCacheRecords, RegistrationRoundsUnregisterBeforeRegisterAndRebuildDefinitions)
	{
		// Starts the base object library alone. CParticlesScope would not do here, because the
		// classes are already registered inside it.
		ASSERT_TRUE(BaseObject::Startup(CQWBaseObject::Config()));
		// Other classes may have handlers of their own, so every later count is taken relative to
		// this one.
		const u32	handlersBefore = HBO::CInternals::HandlerCount();
		// Nothing registered yet: unregistering does nothing.
		LayerCompileCache::UnregisterCacheClasses();
		EXPECT_EQ(HBO::CInternals::HandlerCount(), handlersBefore);
		for (const SClassRow &row : Classes())
		{
			EXPECT_EQ(*row.m_Handler, nullptr) << row.m_Name;
			EXPECT_EQ(*row.m_Definition, nullptr) << row.m_Name;
		}

		// The second round is the one that shows unregistering leaves nothing behind that would
		// block a new registration.
		for (u32 round = 0; round < 2; ++round)
		{
			SCOPED_TRACE(round);
			ASSERT_TRUE(LayerCompileCache::RegisterCacheClasses());
			EXPECT_EQ(HBO::CInternals::HandlerCount(), handlersBefore + LayerCompileCache::kCacheClassCount);
			// Kept so that the repeated registration can be checked for the same handler pointers,
			// not just for the same number of handlers.
			std::vector<HBO::CHandler*>	handlers;
			for (const SClassRow &row : Classes())
			{
				ASSERT_NE(*row.m_Definition, nullptr) << row.m_Name;
				EXPECT_EQ((*row.m_Definition)->FieldCount(), row.m_Fields.size());
				handlers.push_back(*row.m_Handler);
			}
			// Repeated in each round, so the lookup must also work on the definition rebuilt after
			// an unregistration.
			EXPECT_EQ(CLayerCompileCache::FindFieldIndex(CStringView("GPUMaxSpawnCount")), 28u);
			// A second registration keeps every class as it is.
			EXPECT_TRUE(LayerCompileCache::RegisterCacheClasses());
			EXPECT_EQ(HBO::CInternals::HandlerCount(), handlersBefore + LayerCompileCache::kCacheClassCount);
			for (u32 c = 0; c < Classes().size(); ++c)
				EXPECT_EQ(*Classes()[c].m_Handler, handlers[c]);

			LayerCompileCache::UnregisterCacheClasses();
			EXPECT_EQ(HBO::CInternals::HandlerCount(), handlersBefore);
			for (const SClassRow &row : Classes())
			{
				EXPECT_EQ(*row.m_Handler, nullptr) << row.m_Name;
				EXPECT_EQ(*row.m_Definition, nullptr) << row.m_Name;
			}
		}
		// Comes after the last unregistration, when no cache class holds a handler any more.
		BaseObject::Shutdown();
	}
}
