// The effect object: its saved fields and their states, defaults, accessors,
// listener lists, compiled state and layer-graph preparation.
#include "ps_test_scope.h"
#include "ps_effect.h"
#include "ps_attribute_list.h"
#include "ps_descriptor.h"
#include "ps_nodegraph_graph.h"
#include "ps_samplers_curve.h"
#include "ps_nodegraph_event_frontend.h"

#include "hbo_class_definition.h"
#include "hbo_file.h"
#include "hbo_serializer_text.h"
#include "hbo_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	// Or-ed onto a base type word to describe an array of that type: 19 is a single object link in
	// the table below, and 19 | kArray is an array of such links.
	constexpr u32	kArray = HBO::kTypeArrayBit;

	// One expected row of a class definition, compared by position with the field that the class
	// itself declares at that index.
	struct SOwnField
	{
		const char	*m_Name;
		u32			m_Type;
		const char	*m_Category;
	};

	// Compares the fields position by position, so a reordered field fails as well as a renamed
	// one. The ASSERT lines return from this helper alone; the calling test goes on with its next
	// statement.
	void	ExpectOwnFields(const HBO::CClassDefinition *def, const std::vector<SOwnField> &rows)
	{
		ASSERT_NE(def, nullptr);
		const TMemoryView<HBO::CFieldDefinition* const>	own = def->OwnFields();
		// The counts must match before the loop, since one index is used for both lists. A field
		// added to the class without a row fails here instead of reading past the end of rows.
		ASSERT_EQ(own.Count(), rows.size()) << def->Name();
		for (u32 i = 0; i < own.Count(); ++i)
		{
			EXPECT_STREQ(own[i]->Name(), rows[i].m_Name) << def->Name();
			EXPECT_EQ(own[i]->Type().Word(), rows[i].m_Type) << rows[i].m_Name;
			EXPECT_STREQ(own[i]->Category(), rows[i].m_Category) << rows[i].m_Name;
		}
	}

	// Counts the broadcasts of one list and records the effect it was given.
	struct SCounter
	{
		u32					m_Calls = 0;
		CParticleEffect		*m_Last = nullptr;
		void	OnCall(CParticleEffect *effect) { ++m_Calls; m_Last = effect; }
		// Binds this counter by address, so the counter has to be alive whenever the list is
		// broadcast. Two calls on the same counter give callbacks that compare equal, which lets a
		// test remove a registration with a freshly made one.
		CParticleEffect::CEffectCallbacks::SCallback	Callback() { return CParticleEffect::CEffectCallbacks::Make<SCounter, &SCounter::OnCall>(this); }
	};

	// Each test gets a fresh scratch file with one new effect in it. The tests reach into members
	// directly when they only need a state, and go through SetField when the reaction to an
	// assignment is what they check.
	class EffectObject : public ::testing::Test
	{
	public:
		void	SetUp() override
		{
			// A fatal failure in SetUp skips the test body but still runs TearDown, which copes
			// because m_File starts as null and deleting null does nothing.
			ASSERT_TRUE(m_Scope.m_Ok);
			m_File = new CScratchFile("tests/effect.qwfx");
			m_Effect = m_File->New<CParticleEffect>();
			ASSERT_NE(m_Effect, nullptr);
		}
		void	TearDown() override
		{
			// The fixture lets go of the effect before the file is deleted, so it does not keep an
			// object of that file beyond the file itself.
			m_Effect = nullptr;
			delete m_File;
		}

		// Assigns a link through the generic field setter, which runs the reaction to the change,
		// such as a broadcast. Writing the member directly is how the tests avoid that reaction.
		// Returns what SetField reports.
		bool	SetLink(CBaseObject *object, u32 index, CBaseObject *target)
		{
			const HBO::PLinkValue	link(target);
			return object->SetField(index, &link);
		}

		// A built descriptor in a layer slot of `map`.
		void	AddLayer(CEventConnectionMap &map, bool built, u32 usage, u32 features)
		{
			const u32	slot = map.AddLayerSlot();
			ASSERT_NE(slot, kInvalidIndex);
			TRefPtr<CParticleDescriptor>	d(Mem::New<CParticleDescriptor>(m_Effect.Get()));
			ASSERT_NE(d, nullptr);
			d->m_State = CParticleDescriptor::State_Built;
			// The state is built in either case; the parameter decides only whether the descriptor
			// is usable. With false, the slot holds a descriptor whose flags the effect must leave
			// out of its totals.
			d->m_Usable = built;
			d->UsageFlags = usage;
			d->FeatureFlags = features;
			map.m_LayerSlots[slot].m_Descriptor = d;
		}

		// The name field is looked up on the abstract base, so the same index serves both
		// attribute and sampler declarations. Only the name is set, and the rest keeps the class
		// defaults. The check is an EXPECT because the ASSERT macros cannot be used in a function
		// that returns a value.
		template<typename _Decl>
		TRefPtr<_Decl>	Declaration(const char *name)
		{
			TRefPtr<_Decl>	d = m_File->New<_Decl>();
			const CString	text(name);
			EXPECT_TRUE(d->SetField(CParticleAttributeDeclarationAbstract::FindFieldIndex("ExportedName"), &text));
			return d;
		}

		// A list of float "Size", int "Count", a second "Size", null, sampler
		// "Shape" and sampler "Mask".
		TRefPtr<CParticleAttributeList>	AttributeList()
		{
			TRefPtr<CParticleAttributeList>	list = m_File->New<CParticleAttributeList>();
			// The entries mix both kinds of declaration, and the list sorts them into separate
			// index ranges: Size 0 and Count 1 as attributes, Shape 0 and Mask 1 as samplers. The
			// repeated name and the null entry take up no index in either.
			HBO::TFieldArray<HBO::PLinkValue>	entries;
			entries.PushBack(HBO::PLinkValue(Declaration<CParticleAttributeDeclaration>("Size").Get()));
			entries.PushBack(HBO::PLinkValue(Declaration<CParticleAttributeDeclaration>("Count").Get()));
			entries.PushBack(HBO::PLinkValue(Declaration<CParticleAttributeDeclaration>("Size").Get()));
			entries.PushBack(HBO::PLinkValue(nullptr));
			entries.PushBack(HBO::PLinkValue(Declaration<CParticleAttributeSamplerDeclaration>("Shape").Get()));
			entries.PushBack(HBO::PLinkValue(Declaration<CParticleAttributeSamplerDeclaration>("Mask").Get()));
			// The whole array is set in one assignment, so the list sees all six entries together.
			EXPECT_TRUE(list->SetField(CParticleAttributeList::FindFieldIndex("AttributeAndSamplerList"), &entries));
			return list;
		}

		// Declared first and therefore destroyed last, after the effect reference, so the scope is
		// still open while the other members go away.
		CParticlesScope				m_Scope;
		CScratchFile				*m_File = nullptr;
		TRefPtr<CParticleEffect>	m_Effect;
	};

	TEST_F(EffectObject, DeclaresItsFieldsInOrder)
	{
		// Each row is name, type word and category. A deliberate change to the saved fields has to
		// be repeated here, in declaration order.
		ExpectOwnFields(CParticleEffect::m_ClassDefinition, {
			{ "LayerGraph", 19, "Internal" }, { "LayerGraphCompileCaches", 19 | kArray, "Internal" }, { "Templates", 19 | kArray, "Internal" },
			{ "AttributeFlatList", 19, "Internal" },
			{ "BoundsMode", 7, "Bounds" }, { "StaticBoundsMin", 17, "Bounds" }, { "StaticBoundsMax", 17, "Bounds" },
			{ "LODMetricOverride", 3, "LOD" }, { "LODDistanceMin", 15, "LOD" }, { "LODDistanceMax", 15, "LOD" },
			{ "EnablePrewarm", 3, "Prewarm" }, { "PrewarmTime", 15, "Prewarm" }, { "PrewarmQuality", 7, "Prewarm" },
			{ "PrewarmMaxTickDelta", 15, "Prewarm" }, { "PrewarmMaxTickCount", 11, "Prewarm" },
		});
		// The index counts over the full class definition, inherited fields included, and the last
		// field declared by the effect is also the last one overall.
		EXPECT_EQ(CParticleEffect::FindFieldIndex("PrewarmMaxTickCount"), CParticleEffect::m_ClassDefinition->FieldCount() - 1);
		// Field names are matched with their exact case.
		EXPECT_EQ(CParticleEffect::FindFieldIndex("prewarmmaxtickcount"), kInvalidIndex);
		const HBO::CFieldDefinition	*lod = CParticleEffect::m_ClassDefinition->Field(CParticleEffect::FindFieldIndex("LODDistanceMin"));
		// This 19 is a property of the field and has nothing to do with the link type word 19 in
		// the table above; the type word of LODDistanceMin is 15.
		EXPECT_EQ(lod->Properties().m_Semantic, 19);
	}

	TEST_F(EffectObject, NewEffectHoldsTheDefaults)
	{
		const CParticleEffect	&e = *m_Effect;
		EXPECT_EQ(e.BoundsMode, CParticleEffect::BoundsMode_None);
		for (u32 i = 0; i < 3; ++i)
		{
			// Exact comparison works here because the default and the expected value are the same
			// float literal, with no arithmetic in between.
			EXPECT_EQ(e.StaticBoundsMin[i], -0.1f);
			EXPECT_EQ(e.StaticBoundsMax[i], 0.1f);
		}
		EXPECT_FALSE(e.LODMetricOverride);
		EXPECT_EQ(e.LODDistanceMin, -1.0f);
		EXPECT_EQ(e.LODDistanceMax, -1.0f);
		EXPECT_FALSE(e.EnablePrewarm);
		EXPECT_EQ(e.PrewarmTime, 0.0f);
		EXPECT_EQ(e.PrewarmQuality, CParticleEffect::PrewarmQuality_Auto);
		EXPECT_EQ(e.PrewarmMaxTickDelta, 0.2f);
		EXPECT_EQ(e.PrewarmMaxTickCount, 1u);
		EXPECT_FALSE(e.m_RebuildingAttributes);
		EXPECT_EQ(e.m_LayersUsageFlags, 0u);
		EXPECT_EQ(e.m_LayersFeatureFlagsAny, 0u);
		// The neutral start for a value that is narrowed with AND: with no layers all bits stay
		// set, while the two flags gathered with OR start at 0.
		EXPECT_EQ(e.m_LayersFeatureFlagsAll, 0xFFFFFFFFu);
		EXPECT_EQ(e.m_ConnectionMap, nullptr);
		EXPECT_FALSE(e.HasLayerGraph());
		EXPECT_FALSE(e.HasLayerGraphCompileCaches());
	}

	// A state of 0 means that the field is in use; 1 and 2 both mean ignored. The states are
	// worked out from the switch members at each call, so plain member writes are enough to change
	// them.
	TEST_F(EffectObject, FieldStatesFollowTheirSwitches)
	{
		// The tick state looks at the quality first: Auto gives 2 whether or not prewarm is
		// enabled. With Custom it follows the switch, 1 when prewarm is off and 0 when it is on.
		// The third row has Custom with prewarm off and therefore expects 1.
		struct { CParticleEffect::EBoundsMode bounds; bool lod; bool prewarm; CParticleEffect::EPrewarmQuality quality; u32 boundsState, lodState, prewarmState, tickState; } const cases[] = {
			{ CParticleEffect::BoundsMode_None, false, false, CParticleEffect::PrewarmQuality_Auto, 1, 1, 1, 2 },
			{ CParticleEffect::BoundsMode_ExplicitLocal, true, true, CParticleEffect::PrewarmQuality_Auto, 0, 0, 0, 2 },	// Auto wins over an enabled prewarm
			{ CParticleEffect::BoundsMode_ExplicitWorld, false, false, CParticleEffect::PrewarmQuality_Custom, 0, 1, 1, 1 },
			{ CParticleEffect::BoundsMode_None, true, true, CParticleEffect::PrewarmQuality_Custom, 1, 0, 0, 0 },
		};
		const HBO::CClassDefinition	*def = CParticleEffect::m_ClassDefinition;
		for (const auto &c : cases)
		{
			m_Effect->BoundsMode = c.bounds;
			m_Effect->LODMetricOverride = c.lod;
			m_Effect->EnablePrewarm = c.prewarm;
			m_Effect->PrewarmQuality = c.quality;
			EXPECT_EQ(m_Effect->_StaticBoundsState(), c.boundsState);
			EXPECT_EQ(m_Effect->_LODDistanceState(), c.lodState);
			EXPECT_EQ(m_Effect->_PrewarmState(), c.prewarmState);
			EXPECT_EQ(m_Effect->_PrewarmTickState(), c.tickState);
			// Walks over fields skip every state that is not 0.
			const std::pair<const char*, u32>	fields[] = {
				{ "StaticBoundsMax", c.boundsState }, { "LODDistanceMax", c.lodState }, { "PrewarmQuality", c.prewarmState }, { "PrewarmMaxTickCount", c.tickState },
			};
			// Asks the same question through the class definition, using one field from each
			// group, to show that the state methods are really attached to their fields.
			for (const auto &f : fields)
				EXPECT_EQ(def->Field(CParticleEffect::FindFieldIndex(f.first))->IsIgnored(m_Effect.Get()), f.second != 0) << f.first;
		}
	}

	TEST_F(EffectObject, StaticBoundsAreZeroWithoutABoundsMode)
	{
		m_Effect->StaticBoundsMin = CFloat3(-3.0f, -2.0f, -1.0f);
		m_Effect->StaticBoundsMax = CFloat3(1.0f, 2.0f, 3.0f);
		// None comes first on purpose: the two explicit modes after it must still return the
		// stored corners, so asking for the box without a mode may not wipe them. For None the
		// minimum x of -3 reads as 0, and for the other two it reads as -3.
		for (CParticleEffect::EBoundsMode mode : { CParticleEffect::BoundsMode_None, CParticleEffect::BoundsMode_ExplicitLocal, CParticleEffect::BoundsMode_ExplicitWorld })
		{
			m_Effect->BoundsMode = mode;
			const CAABB	box = m_Effect->GetStaticBounds();
			const bool	none = mode == CParticleEffect::BoundsMode_None;
			for (u32 i = 0; i < 3; ++i)
			{
				EXPECT_EQ(box.m_Min[i], none ? 0.0f : m_Effect->StaticBoundsMin[i]);
				EXPECT_EQ(box.m_Max[i], none ? 0.0f : m_Effect->StaticBoundsMax[i]);
			}
		}
	}

	TEST_F(EffectObject, LookupsWithoutAnAttributeListFindNothing)
	{
		EXPECT_EQ(m_Effect->AttributeCount(), 0u);
		EXPECT_EQ(m_Effect->AttributeSamplerCount(), 0u);
		EXPECT_EQ(m_Effect->FindAttributeId("Color"), kInvalidIndex);
		EXPECT_EQ(m_Effect->FindAttributeSamplerId("Shape"), kInvalidIndex);
		// kInvalidIndex is included because it is what a failed lookup returns. A caller can pass
		// the result of a Find call straight on and get null.
		for (u32 index : { 0u, 1u, kInvalidIndex })
		{
			EXPECT_EQ(m_Effect->AttributeDeclaration(index), nullptr);
			EXPECT_EQ(m_Effect->AttributeSamplerDeclaration(index), nullptr);
		}
	}

	TEST_F(EffectObject, IsBakedReadsTheFileGenerator)
	{
		// Created with no file, so there is no generator to read; the answer has to be false
		// rather than a failure.
		TRefPtr<CParticleEffect>	loose = HBO::CContext::NewObject<CParticleEffect>(nullptr);
		ASSERT_NE(loose, nullptr);
		EXPECT_FALSE(loose->IsBaked());
		const std::pair<u32, bool>	cases[] = { { 0, false }, { HBO::CSerializerText::kTagEdit, false }, { HBO::CSerializerText::kTagBake, true } };
		for (const auto &c : cases)
		{
			// The same effect is asked after each change of the generator, so an answer remembered
			// from the first call would fail on the last case.
			m_File->Get()->SetGenerator(c.first);
			EXPECT_EQ(m_Effect->IsBaked(), c.second) << c.first;
		}
	}

	TEST_F(EffectObject, FindsCompileCachesByBuildVersion)
	{
		TRefPtr<CLayerGraphCompileCache>	def = m_File->New<CLayerGraphCompileCache>();
		TRefPtr<CLayerGraphCompileCache>	mobile = m_File->New<CLayerGraphCompileCache>();
		TRefPtr<CLayerGraphCompileCache>	mobile2 = m_File->New<CLayerGraphCompileCache>();
		mobile->m_BuildVersionName = "Mobile";
		mobile2->m_BuildVersionName = "Mobile";
		HBO::TFieldArray<HBO::PLinkValue>	caches;
		// The null link in front makes the search step over an empty entry before it reaches a
		// match. The casts give the braced list a single element type, which the range loop needs.
		for (CBaseObject *c : { (CBaseObject*)nullptr, (CBaseObject*)def.Get(), (CBaseObject*)mobile.Get(), (CBaseObject*)mobile2.Get() })
			caches.PushBack(HBO::PLinkValue(c));
		ASSERT_TRUE(m_Effect->SetField(CParticleEffect::FindFieldIndex("LayerGraphCompileCaches"), &caches));
		EXPECT_TRUE(m_Effect->HasLayerGraphCompileCaches());
		EXPECT_EQ(m_Effect->FindLayerGraphCompileCache(CStringView("")), def.Get());
		EXPECT_EQ(m_Effect->FindLayerGraphCompileCache(CStringView("Mobile")), mobile.Get());		// the first one
		// The name must match in full and in case: neither a different case nor a shorter prefix
		// finds the Mobile caches.
		EXPECT_EQ(m_Effect->FindLayerGraphCompileCache(CStringView("mobile")), nullptr);
		EXPECT_EQ(m_Effect->FindLayerGraphCompileCache(CStringView("Mobil")), nullptr);
	}

	TEST_F(EffectObject, AssignmentsBroadcastTheirLists)
	{
		SCounter	source, templates;
		ASSERT_TRUE(m_Effect->m_OnSourceModified.Add(source.Callback()));
		ASSERT_TRUE(m_Effect->m_OnTemplatesModified.Add(templates.Callback()));
		TRefPtr<CParticleNodeGraph>	layerGraph = m_File->New<CParticleNodeGraph>();
		TRefPtr<CParticleNodeGraph>	tpl = m_File->New<CParticleNodeGraph>();
		// Assigning the layer graph broadcasts the source list but does not build the graph,
		// unlike the templates further down.
		ASSERT_TRUE(SetLink(m_Effect.Get(), CParticleEffect::FindFieldIndex("LayerGraph"), layerGraph.Get()));
		EXPECT_EQ(source.m_Calls, 1u);
		EXPECT_EQ(source.m_Last, m_Effect.Get());
		EXPECT_TRUE(m_Effect->HasLayerGraph());
		EXPECT_FALSE(layerGraph->IsBuilt());
		HBO::TFieldArray<HBO::PLinkValue>	list;
		// A null template must be passed over when the assigned templates are built.
		list.PushBack(HBO::PLinkValue(nullptr));
		list.PushBack(HBO::PLinkValue(tpl.Get()));
		ASSERT_TRUE(m_Effect->SetField(CParticleEffect::FindFieldIndex("Templates"), &list));
		EXPECT_EQ(templates.m_Calls, 1u);
		EXPECT_TRUE(tpl->IsBuilt());		// templates are built as they are assigned
		// Still 1 from the layer graph: a change of the templates is announced on its own list and
		// not on the source list as well.
		EXPECT_EQ(source.m_Calls, 1u);
	}

	TEST_F(EffectObject, UnlinkClearsTheCompiledStateBeforeItsBroadcast)
	{
		struct SUnlinkProbe
		{
			u32		m_Calls = 0;
			bool	m_MapGone = false;
			// The members are sampled during the broadcast. Looking at them after RemoveFromFile
			// returns would show that they were cleared, but not that this happened before the
			// listeners ran.
			void	OnUnlink(CParticleEffect *effect) { ++m_Calls; m_MapGone = effect->m_ConnectionMap == nullptr && effect->m_LastBuildState == nullptr; }
		}	probe;
		// Both members are filled by hand, so that the probe sees null only if the unlink itself
		// cleared them.
		m_Effect->m_ConnectionMap = Mem::New<CEventConnectionMap>(m_Effect.Get());
		m_Effect->m_LastBuildState = Mem::New<Nodegraph::CEventConnectionMapDebug>(m_Effect.Get());
		ASSERT_TRUE(m_Effect->m_OnUnlink.Add(CParticleEffect::CEffectCallbacks::Make<SUnlinkProbe, &SUnlinkProbe::OnUnlink>(&probe)));
		m_Effect->RemoveFromFile();
		EXPECT_EQ(probe.m_Calls, 1u);
		EXPECT_TRUE(probe.m_MapGone);
		EXPECT_EQ(m_Effect->File(), nullptr);
	}

	TEST_F(EffectObject, InstalledMapSetsTheLayerFlags)
	{
		TRefPtr<CEventConnectionMap>	map(Mem::New<CEventConnectionMap>(m_Effect.Get()));
		// Over the two usable layers, usage is 0x01 | 0x04 = 0x05, the any flags are 0x3 | 0x6 =
		// 0x7 and the all flags are 0x3 & 0x6 = 0x2. Had the unusable layer counted, usage would
		// be 0x15 and the all flags would be 0.
		AddLayer(*map, true, 0x01, 0x3);
		AddLayer(*map, false, 0x10, 0x0);		// not usable: does not count
		AddLayer(*map, true, 0x04, 0x6);
		// The three layers above took slots 0 to 2, so this one is 3. A slot left without a
		// descriptor must be skipped when the flags are gathered.
		ASSERT_EQ(map->AddLayerSlot(), 3u);		// no descriptor
		// The caller takes the write lock around the exchange of the map; readers on other threads
		// fetch the map under the read lock.
		m_Effect->m_Lock.LockWrite();
		m_Effect->_SetConnectionMap(map.Get());
		m_Effect->m_Lock.UnlockWrite();
		EXPECT_EQ(m_Effect->ConnectionMap(), map.Get());
		EXPECT_EQ(m_Effect->m_LayersUsageFlags, 0x05u);
		EXPECT_EQ(m_Effect->m_LayersFeatureFlagsAny, 0x7u);
		EXPECT_EQ(m_Effect->m_LayersFeatureFlagsAll, 0x2u);
		// Removing the map puts the three flag words back to the values of a new effect, so no
		// flags of the old layers linger.
		m_Effect->_SetConnectionMap(nullptr);
		EXPECT_EQ(m_Effect->m_LayersUsageFlags, 0u);
		EXPECT_EQ(m_Effect->m_LayersFeatureFlagsAny, 0u);
		EXPECT_EQ(m_Effect->m_LayersFeatureFlagsAll, 0xFFFFFFFFu);
	}

	TEST_F(EffectObject, AttributesRebuildNeedsAMapAndAList)
	{
		SCounter	rebuild, rebuilt, exported;
		ASSERT_TRUE(m_Effect->m_OnAttributesRebuild.Add(rebuild.Callback()));
		ASSERT_TRUE(m_Effect->m_OnAttributesRebuilt.Add(rebuilt.Callback()));
		// No map: nothing runs.
		EXPECT_FALSE(m_Effect->_NotifyAttributesRebuild());
		EXPECT_EQ(rebuild.m_Calls, 0u);
		// With a map present the rebuild gets as far as its callbacks. This effect still has no
		// attribute list, so it stops after them and the rebuilt list stays silent.
		m_Effect->m_ConnectionMap = Mem::New<CEventConnectionMap>(m_Effect.Get());
		// No list after the first broadcast: false, the flag cleared, so the
		// next call runs it again.
		ASSERT_TRUE(m_Effect->RegisterAttributeExportCallback(exported.Callback()));
		for (u32 round = 1; round <= 2; ++round)
		{
			EXPECT_FALSE(m_Effect->_NotifyAttributesRebuild());
			// The flag must be cleared on the failing path too, otherwise the second round would
			// be refused as a nested rebuild.
			EXPECT_FALSE(m_Effect->m_RebuildingAttributes);
			EXPECT_EQ(rebuild.m_Calls, round);
			EXPECT_EQ(exported.m_Calls, round);
			EXPECT_EQ(rebuilt.m_Calls, 0u);
		}
		EXPECT_TRUE(m_Effect->UnregisterAttributeExportCallback(exported.Callback()));
		// The first call already removed it, so a second removal reports false.
		EXPECT_FALSE(m_Effect->UnregisterAttributeExportCallback(exported.Callback()));
		EXPECT_FALSE(m_Effect->_NotifyAttributesRebuild());
		EXPECT_EQ(exported.m_Calls, 2u);
		// The third call still reaches the rebuild listener, while the removed export callback
		// stays at 2.
		EXPECT_EQ(rebuild.m_Calls, 3u);
	}

	TEST_F(EffectObject, ARebuildListenerCannotStartAnotherRebuild)
	{
		struct SReentrant
		{
			u32		m_Calls = 0;
			// Starts as true, so the false expected at the end can only come from the nested call.
			bool	m_Inner = true;
			bool	m_Flag = false;
			void	OnRebuild(CParticleEffect *effect) { ++m_Calls; m_Flag = effect->m_RebuildingAttributes; m_Inner = effect->_NotifyAttributesRebuild(); }
		}	listener;
		m_Effect->m_ConnectionMap = Mem::New<CEventConnectionMap>(m_Effect.Get());
		ASSERT_TRUE(m_Effect->m_OnAttributesRebuild.Add(CParticleEffect::CEffectCallbacks::Make<SReentrant, &SReentrant::OnRebuild>(&listener)));
		// The outer call returns false for a different reason than the nested one: the nested call
		// is refused by the flag, and the outer one finds no attribute list after its broadcast.
		EXPECT_FALSE(m_Effect->_NotifyAttributesRebuild());
		// One call proves that the nested attempt was turned away before it broadcast; otherwise
		// the listener would have called itself again.
		EXPECT_EQ(listener.m_Calls, 1u);
		EXPECT_TRUE(listener.m_Flag);
		EXPECT_FALSE(listener.m_Inner);
	}

	TEST_F(EffectObject, PrepareBuildsTheGraphsWithoutCaches)
	{
		TRefPtr<CParticleNodeGraph>	layerGraph = m_File->New<CParticleNodeGraph>();
		TRefPtr<CParticleNodeGraph>	tpl = m_File->New<CParticleNodeGraph>();
		// The members are written directly because assigning Templates through its field would
		// already build them, and the test could not tell what _PrepareLayerGraph did.
		m_Effect->m_LayerGraph = layerGraph;
		m_Effect->m_Templates.PushBack(HBO::TClassLink<CParticleNodeGraph>());
		m_Effect->m_Templates.PushBack(HBO::TClassLink<CParticleNodeGraph>(tpl.Get()));
		EXPECT_TRUE(m_Effect->_PrepareLayerGraph(nullptr));
		EXPECT_TRUE(layerGraph->IsBuilt());
		EXPECT_TRUE(tpl->IsBuilt());
		m_Effect->m_LayerGraph = nullptr;
		m_Effect->m_Templates.Clear();
	}

	TEST_F(EffectObject, PrepareReloadsTheResourcesOfTheCache)
	{
		TRefPtr<CLayerGraphCompileCache>			cache = m_File->New<CLayerGraphCompileCache>();
		TRefPtr<CLayerGraphCompileCache_LayerSlot>	slot = m_File->New<CLayerGraphCompileCache_LayerSlot>();
		TRefPtr<CLayerGraphCompileCache_LayerSlot>	empty = m_File->New<CLayerGraphCompileCache_LayerSlot>();
		TRefPtr<CLayerCompileCache>					layer = m_File->New<CLayerCompileCache>();
		TRefPtr<CLayerCompileCacheSampler>			sampler = m_File->New<CLayerCompileCacheSampler>();
		TRefPtr<CLayerCompileCacheSampler>			noResource = m_File->New<CLayerCompileCacheSampler>();
		TRefPtr<CLayerCompileCacheAttribSampler>	attrib = m_File->New<CLayerCompileCacheAttribSampler>();
		TRefPtr<CResourceDescriptor_Curve>			curveA = m_File->New<CResourceDescriptor_Curve>();
		TRefPtr<CResourceDescriptor_Curve>			curveB = m_File->New<CResourceDescriptor_Curve>();
		TRefPtr<CParticleNodeGraph>					layerGraph = m_File->New<CParticleNodeGraph>();
		// The resources are reached along a chain: cache, layer slot, layer cache, then a sampler
		// or attribute sampler that points at a curve. One curve hangs on each of the two sampler
		// kinds, so both have to be walked.
		sampler->m_Sampler = curveA.Get();
		attrib->m_AttrDefaultDefinition = curveB.Get();
		// Ahead of the usable sampler stand a null link and a sampler without a resource.
		// Preparation must pass over both and still report success.
		layer->m_Samplers.PushBack(HBO::TClassLink<CLayerCompileCacheSampler>());
		layer->m_Samplers.PushBack(HBO::TClassLink<CLayerCompileCacheSampler>(noResource.Get()));
		layer->m_Samplers.PushBack(HBO::TClassLink<CLayerCompileCacheSampler>(sampler.Get()));
		layer->m_AttribSamplers.PushBack(HBO::TClassLink<CLayerCompileCacheAttribSampler>(attrib.Get()));
		slot->m_LayerCache = layer.Get();
		// The same pattern one level up: a null slot, a slot without a layer cache, and then the
		// slot that leads to the curves.
		cache->m_LayerSlots.PushBack(HBO::TClassLink<CLayerGraphCompileCache_LayerSlot>());
		cache->m_LayerSlots.PushBack(HBO::TClassLink<CLayerGraphCompileCache_LayerSlot>(empty.Get()));
		cache->m_LayerSlots.PushBack(HBO::TClassLink<CLayerGraphCompileCache_LayerSlot>(slot.Get()));
		// The cache is also listed on the effect, not just passed as the argument, because having
		// caches of its own is what keeps the effect from building its graphs.
		m_Effect->LayerGraphCompileCaches.PushBack(HBO::TClassLink<CLayerGraphCompileCache>(cache.Get()));
		m_Effect->m_LayerGraph = layerGraph;
		// The curves have to start out unbuilt, or the checks after the call would prove nothing.
		ASSERT_FALSE(curveA->IsBuilt());
		ASSERT_FALSE(curveB->IsBuilt());
		EXPECT_TRUE(m_Effect->_PrepareLayerGraph(cache.Get()));
		EXPECT_TRUE(curveA->IsBuilt());
		EXPECT_TRUE(curveB->IsBuilt());
		EXPECT_FALSE(layerGraph->IsBuilt());		// an effect with caches does not build its graphs
		m_Effect->m_LayerGraph = nullptr;
	}

	TEST_F(EffectObject, LookupsReadTheAttributeList)
	{
		TRefPtr<CParticleAttributeList>	list = AttributeList();
		SCounter	source;
		ASSERT_TRUE(m_Effect->m_OnSourceModified.Add(source.Callback()));
		ASSERT_TRUE(SetLink(m_Effect.Get(), CParticleEffect::FindFieldIndex("AttributeFlatList"), list.Get()));
		EXPECT_EQ(source.m_Calls, 1u);
		ASSERT_EQ(m_Effect->AttributeCount(), 2u);		// the second "Size" is not an attribute of its own
		ASSERT_EQ(m_Effect->AttributeSamplerCount(), 2u);
		// Attributes and samplers are numbered separately, so Size and Shape are both 0 in their
		// own range, and a name of one kind is not found by the lookup of the other.
		struct { const char *name; u32 attribute, sampler; } const cases[] = {
			{ "Size", 0, kInvalidIndex }, { "Count", 1, kInvalidIndex }, { "Shape", kInvalidIndex, 0 }, { "Mask", kInvalidIndex, 1 },
			{ "size", kInvalidIndex, kInvalidIndex }, { "Siz", kInvalidIndex, kInvalidIndex }, { "", kInvalidIndex, kInvalidIndex },
		};
		for (const auto &c : cases)
		{
			EXPECT_EQ(m_Effect->FindAttributeId(c.name), c.attribute) << c.name;
			EXPECT_EQ(m_Effect->FindAttributeSamplerId(c.name), c.sampler) << c.name;
		}
		EXPECT_EQ(m_Effect->AttributeDeclaration(1), list->m_AttributeList[1]);
		EXPECT_EQ(m_Effect->AttributeSamplerDeclaration(1), list->m_SamplerList[1]);
		// 2 is the first index past the end of both lists, so it catches a bound that is off by
		// one.
		for (u32 index : { 2u, kInvalidIndex })
		{
			EXPECT_EQ(m_Effect->AttributeDeclaration(index), nullptr);
			EXPECT_EQ(m_Effect->AttributeSamplerDeclaration(index), nullptr);
		}
		// A change of a declaration reaches the effect through the list.
		const CString	renamed("Width");
		// Entry 0 is the first Size. Renaming it must refresh the lookup without the list being
		// assigned to the effect again.
		ASSERT_TRUE(list->m_AttributeList[0]->SetField(CParticleAttributeDeclarationAbstract::FindFieldIndex("ExportedName"), &renamed));
		EXPECT_EQ(m_Effect->FindAttributeId("Width"), 0u);
		// One call came from the assignment and at least one more must come from the rename. The
		// test leaves open how many times a rename broadcasts.
		EXPECT_GE(source.m_Calls, 2u);
	}

	TEST_F(EffectObject, ARebuildListenerCreatesTheListQuietly)
	{
		struct SExport
		{
			EffectObject	*m_Test = nullptr;
			u32				m_Calls = 0;
			void	OnRebuild(CParticleEffect *effect)
			{
				++m_Calls;
				TRefPtr<CParticleAttributeList>	list = m_Test->AttributeList();
				// The same assignment broadcasts the source list when it is made outside a
				// rebuild. Here it happens while the effect is rebuilding its attributes.
				EXPECT_TRUE(m_Test->SetLink(effect, CParticleEffect::FindFieldIndex("AttributeFlatList"), list.Get()));
			}
		}	exporter;
		exporter.m_Test = this;
		SCounter	source, rebuilt;
		ASSERT_TRUE(m_Effect->m_OnSourceModified.Add(source.Callback()));
		ASSERT_TRUE(m_Effect->m_OnAttributesRebuilt.Add(rebuilt.Callback()));
		const CParticleEffect::CEffectCallbacks::SCallback	callback = CParticleEffect::CEffectCallbacks::Make<SExport, &SExport::OnRebuild>(&exporter);
		ASSERT_TRUE(m_Effect->RegisterAttributeExportCallback(callback));
		m_Effect->m_ConnectionMap = Mem::New<CEventConnectionMap>(m_Effect.Get());
		// The list is looked for after the callbacks have run, so one that is created by a
		// callback is enough for success and for the rebuilt broadcast.
		EXPECT_TRUE(m_Effect->_NotifyAttributesRebuild());
		EXPECT_EQ(exporter.m_Calls, 1u);
		EXPECT_EQ(rebuilt.m_Calls, 1u);
		// A broadcast here would report the effect's own rebuild as an edit of its source, so the
		// assignment made by the exporter must stay silent.
		EXPECT_EQ(source.m_Calls, 0u);
		EXPECT_EQ(m_Effect->AttributeCount(), 2u);
		EXPECT_TRUE(m_Effect->UnregisterAttributeExportCallback(callback));
	}

	TEST_F(EffectObject, EffectFileReloadsEqualInBothEncodings)
	{
		// Attribute list, timeline with a track and an annotation, two compile
		// caches sharing a layer slot and its layer cache.
		TRefPtr<CParticleAttributeList>	list = AttributeList();
		TRefPtr<CParticleNodeGraph>		graph = m_File->New<CParticleNodeGraph>();
		TRefPtr<CParticleTimeline>		timeline = m_File->New<CParticleTimeline>();
		TRefPtr<CParticleTimelineTrack>	track = m_File->New<CParticleTimelineTrack>();
		TRefPtr<CAnnotation>			note = m_File->New<CAnnotation>();
		track->m_Name = CStringUnicode::FromAscii("Intro");
		track->m_EditorColor = CUint3(10u, 20u, 30u);
		// A negative scale has to survive both encodings, and is checked after loading through
		// RelativeScale(), which gives 0.5 for -2.
		note->m_Scale = -2;
		note->m_PostItType = CAnnotation::PostIt_Custom;
		note->m_Color = CFloat4(0.5f, 0.25f, 1.0f, 1.0f);
		note->m_Size = CFloat3(3.0f, 4.0f, 0.0f);
		timeline->m_Tracks.PushBack(HBO::TClassLink<CParticleTimelineTrack>(track.Get()));
		timeline->m_Annotations.PushBack(HBO::TClassLink<CAnnotation>(note.Get()));
		timeline->m_WorkspaceZoom = 7;
		ASSERT_TRUE(SetLink(graph.Get(), CParticleNodeGraph::FindFieldIndex("Timeline"), timeline.Get()));
		TRefPtr<CLayerCompileCache>					layer = m_File->New<CLayerCompileCache>();
		layer->m_UsageFlags = 0x11;
		layer->m_FeatureFlags = 0x1;
		TRefPtr<CLayerGraphCompileCache_LayerSlot>	layerSlot = m_File->New<CLayerGraphCompileCache_LayerSlot>();
		layerSlot->m_LayerCache = layer.Get();
		layerSlot->m_EventSlots.PushBack(0);
		TRefPtr<CLayerGraphCompileCache_EntrySlot>	entry = m_File->New<CLayerGraphCompileCache_EntrySlot>();
		// The three escaped bytes are the UTF-8 form of one character outside ASCII, so the name
		// tests that wide text survives both encodings.
		entry->m_EntryName = CStringUnicode::FromUTF8("Intro \xE2\x82\xAC");
		TRefPtr<CLayerGraphCompileCache_EventSlot>	event = m_File->New<CLayerGraphCompileCache_EventSlot>();
		event->m_EventName = "OnSpawn";
		// Negative indices such as this one and the entry point below must come back signed, as
		// -1, and not as a large positive number.
		event->m_ParentLayerSlot = -1;
		event->m_LayerTargets.PushBack(0);
		event->m_BroadTargets.PushBack(0);
		TRefPtr<CLayerGraphCompileCache_BroadSlot>	broad = m_File->New<CLayerGraphCompileCache_BroadSlot>();
		broad->m_BroadName = "Hit";
		// Both caches link to the same entry, event, layer and broad slot objects, and each lists
		// the layer slot twice, which makes four links to one object in the file.
		for (const char *version : { "", "Mobile" })
		{
			TRefPtr<CLayerGraphCompileCache>	cache = m_File->New<CLayerGraphCompileCache>();
			cache->m_BuildVersionName = version;
			cache->m_EntryPointID = -1;
			cache->m_CoordinateSystem = CUint4(1u, 3u, 5u, 4u);
			cache->m_EntrySlots.PushBack(HBO::TClassLink<CLayerGraphCompileCache_EntrySlot>(entry.Get()));
			cache->m_EventSlots.PushBack(HBO::TClassLink<CLayerGraphCompileCache_EventSlot>(event.Get()));
			cache->m_LayerSlots.PushBack(HBO::TClassLink<CLayerGraphCompileCache_LayerSlot>(layerSlot.Get()));
			cache->m_LayerSlots.PushBack(HBO::TClassLink<CLayerGraphCompileCache_LayerSlot>(layerSlot.Get()));
			cache->m_BroadSlots.PushBack(HBO::TClassLink<CLayerGraphCompileCache_BroadSlot>(broad.Get()));
			m_Effect->LayerGraphCompileCaches.PushBack(HBO::TClassLink<CLayerGraphCompileCache>(cache.Get()));
		}
		m_Effect->m_LayerGraph = graph;
		m_Effect->AttributeFlatList = list.Get();
		m_Effect->BoundsMode = CParticleEffect::BoundsMode_ExplicitWorld;
		m_Effect->StaticBoundsMax = CFloat3(2.0f, 3.0f, 4.0f);
		m_Effect->PrewarmQuality = CParticleEffect::PrewarmQuality_Custom;
		// EnablePrewarm is still false, so with Custom quality the tick state is 1 and walks over
		// fields skip this one. The value 6 must be saved and loaded all the same, because an
		// ignored field still keeps its data.
		m_Effect->PrewarmMaxTickCount = 6;

		for (bool binary : { false, true })
		{
			const std::vector<u8>	bytes = WriteFile(m_File->Get(), binary);
			ASSERT_FALSE(bytes.empty());
			PBaseObjectFile	loaded = LoadFile(bytes, binary ? "tests/effect_copy.qwb" : "tests/effect_copy.qwfx");
			ASSERT_NE(loaded, nullptr);
			// Writing the loaded file again must give the same bytes, which also covers fields
			// that have no check of their own below.
			EXPECT_EQ(WriteFile(loaded.Get(), binary), bytes) << binary;
			const PBaseObject	found = loaded->FindFirstObjectOfClass(CParticleEffect::m_Handler);
			const CParticleEffect	*e = HBO::Cast<CParticleEffect>(found.Get());
			ASSERT_NE(e, nullptr);
			EXPECT_EQ(e->BoundsMode, CParticleEffect::BoundsMode_ExplicitWorld);
			EXPECT_EQ(e->StaticBoundsMax, CFloat3(2.0f, 3.0f, 4.0f));
			EXPECT_EQ(e->PrewarmMaxTickCount, 6u);
			// The loaded list again sorts its six entries into two attributes and two samplers, so
			// the lookups work straight after a load.
			EXPECT_EQ(e->AttributeCount(), 2u);
			EXPECT_EQ(e->FindAttributeSamplerId("Mask"), 1u);
			const CLayerGraphCompileCache	*mobile = e->FindLayerGraphCompileCache(CStringView("Mobile"));
			ASSERT_NE(mobile, nullptr);
			EXPECT_EQ(mobile->m_EntryPointID, -1);
			EXPECT_EQ(mobile->m_CoordinateSystem, CUint4(1u, 3u, 5u, 4u));
			ASSERT_EQ(mobile->m_LayerSlots.Count(), 2u);
			EXPECT_EQ(mobile->m_LayerSlots[0].Get(), mobile->m_LayerSlots[1].Get());		// one slot object at two places
			// Pointer equality across the two caches: a loader that made a copy for each link
			// would keep the values right but lose the sharing.
			EXPECT_EQ(mobile->m_LayerSlots[0].Get(), e->FindLayerGraphCompileCache(CStringView(""))->m_LayerSlots[0].Get());
			EXPECT_EQ(mobile->m_LayerSlots[0]->m_LayerCache->m_UsageFlags, 0x11u);
			EXPECT_TRUE(mobile->m_EntrySlots[0]->m_EntryName == entry->m_EntryName);
			EXPECT_EQ(mobile->m_EventSlots[0]->m_ParentLayerSlot, -1);
			const CParticleTimeline	*t = e->m_LayerGraph->Timeline();
			ASSERT_NE(t, nullptr);
			EXPECT_EQ(t->m_WorkspaceZoom, 7);
			ASSERT_EQ(t->m_Annotations.Count(), 1u);
			EXPECT_EQ(t->m_Annotations[0]->m_Color, note->m_Color);
			EXPECT_FLOAT_EQ(t->m_Annotations[0]->RelativeScale(), 0.5f);
			ASSERT_EQ(t->m_Tracks.Count(), 1u);
			EXPECT_EQ(t->m_Tracks[0]->m_EditorColor, CUint3(10u, 20u, 30u));
			loaded->Unload();
		}
		// The direct links are dropped again before the local references and the fixture's file go
		// away.
		m_Effect->m_LayerGraph = nullptr;
		m_Effect->AttributeFlatList = nullptr;
		m_Effect->LayerGraphCompileCaches.Clear();
	}

	TEST_F(EffectObject, UnloadFormsEmptyTheirFiles)
	{
		// The static form reports false both for a path that is not loaded and for a null context.
		EXPECT_FALSE(CParticleEffect::Unload(CString("tests/absent.qwfx"), HBO::DefaultContext()));
		EXPECT_FALSE(CParticleEffect::Unload(CString("tests/effect.qwfx"), nullptr));
		// Text: its objects are heap blocks of their own, which outlive the file
		// while referenced (a binary file's objects live in the file's block).
		const std::vector<u8>	bytes = WriteFile(m_File->Get(), false);
		// Form 0 unloads through the effect, form 1 by path and context, and form 2 by file
		// pointer, which also sets the caller's pointer to null. The file is loaded afresh for
		// each under the same path.
		for (u32 form = 0; form < 3; ++form)
		{
			PBaseObjectFile	file = LoadFile(bytes, "tests/effect_unload.qwfx");
			ASSERT_NE(file, nullptr);
			// This reference keeps the effect alive after its file is emptied, so its state can
			// still be checked.
			TRefPtr<CParticleEffect>	effect(HBO::Cast<CParticleEffect>(file->FindFirstObjectOfClass(CParticleEffect::m_Handler).Get()));
			ASSERT_NE(effect, nullptr);
			SCounter	unlinked;
			ASSERT_TRUE(effect->m_OnUnlink.Add(unlinked.Callback()));
			if (form == 0)
				effect->Unload();
			else if (form == 1)
				EXPECT_TRUE(CParticleEffect::Unload(CString("tests/effect_unload.qwfx"), HBO::DefaultContext()));
			else
			{
				CParticleEffect::Unload(file);
				EXPECT_EQ(file, nullptr);
			}
			// Exactly one broadcast in each form: the listener must not be left out, nor called
			// twice on the way through the file.
			EXPECT_EQ(unlinked.m_Calls, 1u) << form;
			EXPECT_EQ(effect->File(), nullptr) << form;
			// The counter is declared after the effect reference and is destroyed before it, so
			// its callback is taken off while both still exist. Success also shows that unloading
			// leaves the listener list intact.
			EXPECT_TRUE(effect->m_OnUnlink.Remove(unlinked.Callback()));
		}
		TRefPtr<CParticleEffect>	loose = HBO::CContext::NewObject<CParticleEffect>(nullptr);
		loose->Unload();		// no file: nothing to do
	}

	TEST_F(EffectObject, MapReadersHoldTheirReferenceWhileItIsReplaced)
	{
		// Readers take the map under the read lock and use it after; the writer
		// installs and clears maps under the write lock.
		std::atomic<bool>	stop{ false };
		// Only gives the readers something to do with each map. It is not checked, since how often
		// a reader meets an installed map depends on scheduling, and relaxed order is enough for a
		// plain count.
		std::atomic<u32>	seen{ 0 };
		std::vector<std::thread>	readers;
		for (u32 t = 0; t < 4; ++t)
		{
			readers.emplace_back([&]
			{
				while (!stop.load(std::memory_order_relaxed))
				{
					// The local reference keeps the map alive for the read on the next line, even
					// if the writer has replaced it on the effect in the meantime.
					const TRefPtr<CEventConnectionMap>	map = m_Effect->ConnectionMap();
					if (map != nullptr && map->m_Effect == m_Effect.Get())
						seen.fetch_add(1, std::memory_order_relaxed);
				}
			});
		}
		for (u32 i = 0; i < 200; ++i)
		{
			TRefPtr<CEventConnectionMap>	map(Mem::New<CEventConnectionMap>(m_Effect.Get()));
			m_Effect->m_Lock.LockWrite();
			// Every third round, i = 2, 5, 8 and so on, clears the map, so readers meet null as
			// well as a replaced map. The last round is i = 199, where 199 % 3 is 1, so a map is
			// still installed for the final clear to remove.
			m_Effect->_SetConnectionMap((i % 3) == 2 ? nullptr : map.Get());
			m_Effect->m_Lock.UnlockWrite();
		}
		stop.store(true);
		// The threads capture locals of this test by reference, so they must be joined before
		// those go out of scope.
		for (std::thread &t : readers)
			t.join();
		m_Effect->m_Lock.LockWrite();
		// Clearing the compiled state follows the same rule as installing a map: the caller holds
		// the write lock around it.
		m_Effect->_ClearCompiledState();
		m_Effect->m_Lock.UnlockWrite();
		EXPECT_EQ(m_Effect->ConnectionMap(), nullptr);
	}
}
