// The class definitions: every class's own fields in order with their type
// codes, categories, flags, semantic codes, help texts, callbacks and named
// values; the defaults of new objects; the field states; the shared
// descriptions and helpers.
#include "ps_test_scope.h"

#include "hbo_class_definition.h"

#include <gtest/gtest.h>

using namespace QwParticlesTest;

namespace
{
	// Comparing two of these checks order as well as content, so a row passes only when the names
	// come in the order in which the field declares them.
	typedef std::vector<std::pair<std::string, s32>>	CNamedValues;

	// One expected field. ExpectOwnFields pairs rows with the class's fields by position, so a row
	// belongs exactly where the class declares that field.
	struct SFieldRow
	{
		const char		*m_Name;
		// Compared as a whole word, so a list field needs kArray added to its element code: 19 |
		// kArray for ConnectedPins, plain 19 for Owner.
		u32				m_TypeWord;
		const char		*m_Category;
		u32				m_Flags;			// HBO::EFieldFlags (semantic, always-save, default, ...) as declared
		// Compared only when the row also has kSem; in the other rows the 0 is a filler.
		s32				m_Semantic;
		// A lone "*" accepts any help text as long as there is one, for texts too long or too
		// changeable to pin down.
		const char		*m_Help;			// null: none
		// The letters must stand in the order M, C, I, because CallbacksOf appends them that way:
		// a field with a modified callback and an ignore query is "MI", and "IM" would not match.
		const char		*m_Callbacks;		// "M" modified, "C" changed, "I" ignore query
		// Left empty for a field without named values, which is also what ValuesOf returns when
		// the field has no list.
		CNamedValues	m_Values;
	};

	constexpr u32	kArray = HBO::kTypeArrayBit;
	// Recorded in the rows for the reader, but left out of the mask in ExpectOwnFields, so it does
	// not affect the comparison.
	constexpr u32	kDef = HBO::FieldFlag_HasDefault;
	constexpr u32	kSem = HBO::FieldFlag_HasSemantic;
	constexpr u32	kAlways = HBO::FieldFlag_AlwaysSave;

	// Builds the expected list from the shared data type tables instead of spelling it out, so
	// adding a data type there needs no edit in these rows.
	CNamedValues	DataTypeValues()
	{
		CNamedValues	v;
		// The loop walks the declaration order while the info table is indexed by the enum value
		// itself. The result therefore keeps declared order, and each name still carries its own
		// number.
		for (Nodegraph::EDataType t : Nodegraph::kDataTypeDeclarationOrder)
			v.emplace_back(Nodegraph::kDataTypeInfos[t].m_Name, s32(t));
		return v;
	}

	// Turns a field's named values into the same form as the rows, so that one equality check
	// covers names, numbers, count and order.
	CNamedValues	ValuesOf(const HBO::CFieldDefinition &field)
	{
		CNamedValues	v;
		// The list is read as s32 entries whatever the field's own type is: ExecStage, for
		// example, is set from a u32, yet its names are compared as s32 numbers. A list stored
		// with another value type would be misread here.
		const auto	*list = static_cast<const TArray<HBO::SFieldEnumValue<s32>>*>(field.Properties().m_EnumValues);
		if (list != nullptr)
			for (const auto &e : *list)
				v.emplace_back(e.m_Name, e.m_Value);
		return v;
	}

	// Reports only which callbacks are present, not which functions they point to; what the
	// callbacks do is checked by the tests that set fields.
	std::string	CallbacksOf(const HBO::CFieldDefinition &field)
	{
		const HBO::SFieldProperties	&p = field.Properties();
		std::string	s;
		if (p.m_OnModified.Present())
			s += "M";
		if (p.m_OnChanged.Present())
			s += "C";
		if (p.m_IsIgnored.Present())
			s += "I";
		return s;
	}

	// Checks one class against its rows. A failed ASSERT returns from this helper only, so the
	// calling test goes on to the next class and one run can report several classes.
	void	ExpectOwnFields(const HBO::CClassDefinition *def, const std::vector<SFieldRow> &rows)
	{
		ASSERT_NE(def, nullptr);
		const TMemoryView<HBO::CFieldDefinition* const>	own = def->OwnFields();
		// The loop below indexes both lists with the same counter, so unequal counts must stop
		// here or it could read past the end of rows.
		ASSERT_EQ(own.Count(), rows.size()) << def->Name();
		for (u32 i = 0; i < own.Count(); ++i)
		{
			const HBO::CFieldDefinition	&f = *own[i];
			const SFieldRow				&r = rows[i];
			// The trace uses the expected name. When a field was inserted or moved, the messages
			// then say which row was being checked, while the name comparison shows what the class
			// really has there.
			SCOPED_TRACE(std::string(def->Name()) + "." + r.m_Name);
			EXPECT_STREQ(f.Name(), r.m_Name);
			EXPECT_EQ(f.Type().Word(), r.m_TypeWord);
			EXPECT_STREQ(f.Category(), r.m_Category);
			// Finalising gives every single-value field a default: defaults are
			// checked on new objects instead.
			const u32	mask = kSem | kAlways | HBO::FieldFlag_HasMin | HBO::FieldFlag_HasMax;
			// Both sides are masked, so other flags, such as the transient one on NodeGraph, go
			// unnoticed here and need a check of their own.
			EXPECT_EQ(f.Flags() & mask, r.m_Flags & mask);
			if ((r.m_Flags & kSem) != 0)
			{
				EXPECT_EQ(f.Properties().m_Semantic, r.m_Semantic);
			}
			// Three cases: a null row demands that there is no help text at all, "*" demands some
			// text, and anything else must match to the letter. The null test comes first because
			// std::string must not be built from a null pointer.
			if (r.m_Help == nullptr)
				EXPECT_EQ(f.Properties().m_Description, nullptr);
			else if (std::string(r.m_Help) == "*")		// some help text
				EXPECT_NE(f.Properties().m_Description, nullptr);
			else
				EXPECT_STREQ(f.Properties().m_Description, r.m_Help);
			EXPECT_EQ(CallbacksOf(f), r.m_Callbacks);
			EXPECT_EQ(ValuesOf(f), r.m_Values);
			// Own fields are numbered after the inherited ones. ConnectedPins is the first own
			// field of the input pin (i = 0) and six fields are inherited, so its index is 6.
			// Adding a field to a base class shifts every index behind it, which is why callers
			// look indices up by name.
			EXPECT_EQ(u32(f.Index()), def->InheritedFieldCount() + i);
		}
	}
}

TEST(NodegraphFields, EveryClassDeclaresItsFieldsExactly)
{
	CParticlesScope	scope;
	// Leaves the test when set-up failed, before any class definition is read.
	ASSERT_TRUE(scope.m_Ok);
	const CNamedValues	types = DataTypeValues();
	// Type and BaseType share one list of named values, so both must offer the same data types in
	// the same order.
	ExpectOwnFields(CParticleNodePinAbstract::m_ClassDefinition, {
		{ "SelfName", 0, "General", 0, 0, "Pin name", "M", {} },
		{ "Type", 7, "General", kDef, 0, "Pin type", "M", types },
		{ "Visible", 3, "General", kDef, 0, "Pin visibility", "M", {} },
		{ "ExportInParent", 3, "General", 0, 0, nullptr, "M", {} },
		{ "Owner", 19, "Internal", 0, 0, nullptr, "", {} },
		{ "BaseType", 7, "Internal", kDef, 0, "Pin base type", "M", types },
	});
	// ConnectedPins is declared here and again in the output pin instead of in the abstract pin.
	// The value fields have an ignore query, whereas the connections do not. ValueF takes a
	// CFloat4 and ValueD a string path, as the round trip in the graph tests shows.
	ExpectOwnFields(CParticleNodePinIn::m_ClassDefinition, {
		{ "ConnectedPins", 19 | kArray, "Internal", 0, 0, nullptr, "M", {} },
		{ "ValueF", 18, "Internal", 0, 0, nullptr, "MI", {} },
		{ "ValueI", 10, "Internal", 0, 0, nullptr, "MI", {} },
		{ "ValueB", 6, "Internal", 0, 0, nullptr, "MI", {} },
		{ "ValueD", 0, "Internal", kSem, 13, nullptr, "MI", {} },
	});
	ExpectOwnFields(CParticleNodePinOut::m_ClassDefinition, {
		{ "ConnectedPins", 19 | kArray, "Internal", 0, 0, nullptr, "M", {} },
	});
	// The two pin lists use the changed callback, which receives the previous value, and not the
	// modified one. ExecStage and ExecFrequency are the only fields here with an ignore query.
	ExpectOwnFields(CParticleNode::m_ClassDefinition, {
		{ "CustomName", 2, "General", kSem, 27, "Name of the node", "", {} },
		{ "Description", 2, "General", kSem, 28, "Description of the node", "", {} },
		{ "Active", 3, "General", kDef, 0, "Determines if the node is enabled or disabled (acts as a pass-through when disabled)", "M", {} },
		{ "ExecStage", 11, "General", kDef, 0, "Desired evolve behavior of the node", "MI", { { "Auto", 0 }, { "Spawn", 1 }, { "Evolve", 2 } } },
		{ "ExecFrequency", 11, "General", kDef, 0, "Desired update rate of the node. Determines how frequently the node update will tick, based on the current LOD.", "MI",
		  { { "Auto", 0 }, { "Low", 1 }, { "Medium", 2 }, { "High", 3 }, { "Full", 4 } } },
		{ "InputPins", 19 | kArray, "Internal", 0, 0, nullptr, "C", {} },
		{ "OutputPins", 19 | kArray, "Internal", 0, 0, nullptr, "C", {} },
		{ "WorkspacePosition", 8, "Internal", 0, 0, nullptr, "", {} },
		{ "WorkspaceRollupState", 7, "Internal", 0, 0, nullptr, "", {} },
		{ "FenceParents", 19 | kArray, "Internal", 0, 0, nullptr, "M", {} },
	});
	// WorkspaceZoom is the one row with kAlways: it is written even at its default, which the
	// round trip test looks for in the text. The three "I" fields are those whose state depends on
	// Deprecated or SimulationInterface.
	ExpectOwnFields(CParticleNodeGraph::m_ClassDefinition, {
		{ "CustomName", 1, "General", kSem, 27, "Name of the template", "M", {} },
		{ "Description", 2, "General", kSem, 28, "Description of the template", "", {} },
		{ "Public", 3, "General", 0, 0, "Whether or not the template is visible by external files", "M", {} },
		{ "SimulationInterface", 3, "General", 0, 0, "Whether or not the template is a runtime simulation interface", "M", {} },
		{ "AutoInline", 3, "General", 0, 0, "When enabled, dropping the template in a graph pastes its contents into that graph instead of creating a template node", "MI", {} },
		{ "GraphUsage", 7, "General", kDef, 0, "The kind of graph in which the template is offered for creation", "",
		  { { "Any", 0 }, { "EventGraph", 1 }, { "SimulationGraph", 2 }, { "RenderingAdapterGraph", 3 }, { "TextureGraph", 4 }, { "GeometryGraph", 5 }, { "VectorFieldGraph", 6 } } },
		{ "ClassType", 11, "General", kDef, 0, "The built-in node class whose look a template node dropped from this template takes", "",
		  { { "Template", 0 }, { "Math", 1 }, { "Sampler", 2 }, { "Event", 3 }, { "Renderer", 4 } } },
		{ "IconKey", 0, "General", 0, 0, "Icon to display in template nodes", "M", {} },
		{ "Category", 0, "General", 0, 0, "Template category", "M", {} },
		{ "SearchKeywords", 1, "General", 0, 0, "Keyword seperated by a space", "M", {} },
		{ "Deprecated", 3, "General", 0, 0, "When enabled, the node will not be visible in the editor's node creation menu", "M", {} },
		{ "DeprecationMessage", 1, "General", 0, 0, "Message shown to users of the deprecated template: why it is deprecated and what to use instead", "I", {} },
		{ "EmitDeprecationWarning", 3, "General", kDef, 0, "When enabled, any graph using this template will emit a deprecation warning with the deprecation message", "MI", {} },
		{ "Nodes", 19 | kArray, "Internal", 0, 0, nullptr, "M", {} },
		{ "Timeline", 19, "Internal", 0, 0, nullptr, "M", {} },
		{ "WorkspacePosition", 8, "Internal", 0, 0, nullptr, "", {} },
		{ "WorkspaceZoom", 7, "Internal", kDef | kAlways, 0, nullptr, "", {} },
		{ "HasExplicitWorkspaceCoords", 3, "Internal", 0, 0, nullptr, "", {} },
		{ "GraphType", 7, "Internal", kDef, 0, nullptr, "", { { "Data", 0 }, { "Event", 1 } } },
		{ "Collapsed", 3, "Internal", 0, 0, nullptr, "", {} },
	});

	// Inherited fields come first: a concrete pin numbers the abstract pin's six.
	EXPECT_EQ(CParticleNodePinIn::m_ClassDefinition->InheritedFieldCount(), CParticleNodePinAbstract::m_ClassDefinition->FieldCount());
	// The lookup by name must agree with the numbering checked above: the first own field sits
	// right after the last inherited one.
	EXPECT_EQ(CParticleNodePinIn::FindFieldIndex("ConnectedPins"), CParticleNodePinAbstract::m_ClassDefinition->FieldCount());
}

TEST(NodegraphFields, SharedDescriptionsKeepTheirDeclaredOrder)
{
	// The determinism hint is declared out of numeric order.
	auto	values = [](const auto &desc)
	{
		CNamedValues	v;
		for (const auto &e : desc.m_EnumValueList)
			v.emplace_back(e.m_Name, e.m_Value);
		return v;
	};
	// Sorting by number would move Disabled (3) to the end, and this comparison would then fail.
	EXPECT_EQ(values(Nodegraph::DeterminismHintFieldDesc()), (CNamedValues{ { "Auto", 0 }, { "Disabled", 3 }, { "Enabled", 1 }, { "Enabled_Fixed", 2 } }));
	EXPECT_EQ(values(Nodegraph::SimLocationHintFieldDesc()), (CNamedValues{ { "Auto", 0 }, { "CPU", 1 }, { "GPU", 2 } }));
	EXPECT_EQ(values(Nodegraph::StorageSizeHintFieldDesc()),
			  (CNamedValues{ { "Auto", 0 }, { "TinyGrowable", 1 }, { "Tiny", 2 }, { "Small", 3 }, { "Medium", 4 }, { "Large", 5 } }));
	EXPECT_EQ(values(Nodegraph::LocalizationHintFieldDesc()), (CNamedValues{ { "Default", 0 }, { "Localized", 1 }, { "NotLocalized", 2 } }));
	const auto	determinism = Nodegraph::DeterminismHintFieldDesc();
	// The flag is checked apart from the value, since a default of 0 could not otherwise be told
	// from no default at all.
	EXPECT_NE(determinism.m_Flags & HBO::FieldFlag_HasDefault, 0u);
	EXPECT_EQ(determinism.m_Default, 0);
	// A later default wins over an earlier one; a description without one keeps it.
	const auto	d = HBO::FieldProp_Default<s32>(1) | HBO::FieldProp_Default<s32>(2) | HBO::FieldProp_Description("x");
	EXPECT_EQ(d.m_Default, 2);
}

TEST(NodegraphFields, WideLiteralsGiveNullStringsWhenEmpty)
{
	// Null and empty input both end up without a container, so code that uses Container() has to
	// expect null for an empty string.
	EXPECT_EQ(Nodegraph::FromWide(nullptr).Container(), nullptr);
	EXPECT_EQ(Nodegraph::FromWide(L"").Container(), nullptr);
	const CStringUnicode	s = Nodegraph::FromWide(L"a\U0001F600");
	// Length counts 16-bit units, not characters. U+1F600 becomes the pair 0xD83D, 0xDE00, so
	// together with the "a" there are 1 + 2 = 3 units.
	ASSERT_EQ(s.Length(), 3u);		// a surrogate pair above 0xFFFF
	EXPECT_EQ(s.Data()[0], u16('a'));
	CStringUnicode	kept = Nodegraph::FromWide(L"x");
	// Assigning an empty literal must drop the old "x" and its storage, leaving the same null
	// state as a string that was never set.
	Nodegraph::SetFromWide(kept, L"");
	EXPECT_EQ(kept.Container(), nullptr);
}

TEST(NodegraphFields, NewObjectsTakeTheirDefaultsAndStates)
{
	CParticlesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	// Declared after the scope and before the object references, so destruction runs in reverse:
	// references, then the file, then the scope.
	CScratchFile	file;
	PParticleNodeGraph	graph = file.New<CParticleNodeGraph>();
	PParticleNode		node = file.New<CParticleNode>();
	ASSERT_NE(graph, nullptr);
	ASSERT_NE(node, nullptr);

	EXPECT_TRUE(graph->m_EmitDeprecationWarning);
	// The same default reappears as "WorkspaceZoom = -4;" in the round trip test; change both
	// together.
	EXPECT_EQ(graph->m_WorkspaceZoom, -4);
	EXPECT_EQ(graph->m_GraphType, CParticleNodeGraph::GraphType_Data);
	// A new object starts with a dirty hash and not built, so the first GetHash or Build has to do
	// its work.
	EXPECT_TRUE(graph->IsHashDirty());
	EXPECT_FALSE(graph->IsBuilt());

	EXPECT_TRUE(node->m_Active);
	EXPECT_EQ(node->m_ExecStage, 0u);
	EXPECT_EQ(node->m_ExecFrequency, 0u);
	EXPECT_EQ(node->m_WorkspacePosition, CInt2(0));
	EXPECT_EQ(node->InputPinCount() + node->OutputPinCount(), 0u);
	EXPECT_TRUE(node->IsHashDirty());
	EXPECT_FALSE(node->IsBuilt());
	// Compares addresses: the name is returned as a pointer into the node, not as a copy, so it is
	// valid only while the node lives.
	EXPECT_EQ(node->DisplayName(), &node->m_CustomName);		// even when empty

	// Graph states: the deprecation fields are hidden until Deprecated,
	// AutoInline is disabled while the graph is a simulation interface.
	const HBO::CFieldDefinition	*message = graph->GetFieldDefinition(CParticleNodeGraph::FindFieldIndex("DeprecationMessage"));
	const HBO::CFieldDefinition	*warning = graph->GetFieldDefinition(CParticleNodeGraph::FindFieldIndex("EmitDeprecationWarning"));
	const HBO::CFieldDefinition	*inlined = graph->GetFieldDefinition(CParticleNodeGraph::FindFieldIndex("AutoInline"));
	// The state codes are 0 for usable, 1 for disabled and 2 for hidden. IsIgnored answers true
	// for both 1 and 2, so only the state function tells them apart.
	EXPECT_EQ(graph->_DeprecationFieldState(), 2u);
	// The query needs the object, because the answer depends on that object's other fields and not
	// on the definition alone.
	EXPECT_TRUE(message->IsIgnored(graph.Get()));
	EXPECT_TRUE(warning->IsIgnored(graph.Get()));
	const bool	on = true;
	// SetField reads the value through an untyped pointer, so the variable must have the field's
	// own type, here bool.
	ASSERT_TRUE(graph->SetField(CParticleNodeGraph::FindFieldIndex("Deprecated"), &on));
	EXPECT_EQ(graph->_DeprecationFieldState(), 0u);
	EXPECT_FALSE(message->IsIgnored(graph.Get()));
	EXPECT_EQ(graph->_AutoInlineState(), 0u);
	EXPECT_FALSE(inlined->IsIgnored(graph.Get()));
	// Deprecated stays set from above, and AutoInline was still usable with it; only this second
	// field switches it to disabled.
	ASSERT_TRUE(graph->SetField(CParticleNodeGraph::FindFieldIndex("SimulationInterface"), &on));
	EXPECT_EQ(graph->_AutoInlineState(), 1u);
	EXPECT_TRUE(inlined->IsIgnored(graph.Get()));

	// ExecFrequency is disabled exactly while ExecStage is "Spawn".
	const HBO::CFieldDefinition	*frequency = node->GetFieldDefinition(CParticleNode::FindFieldIndex("ExecFrequency"));
	// 7 has no name in the ExecStage list. It is still accepted and leaves ExecFrequency usable,
	// because only the exact value 1 disables it.
	for (u32 stage : { 0u, 1u, 2u, 7u })
	{
		ASSERT_TRUE(node->SetField(CParticleNode::FindFieldIndex("ExecStage"), &stage));
		EXPECT_EQ(node->_ExecFrequencyState(), stage == 1 ? 1u : 0u) << stage;
		EXPECT_EQ(frequency->IsIgnored(node.Get()), stage == 1) << stage;
		// ExecStage has an ignore query of its own, but it stays usable for each of these values.
		EXPECT_EQ(node->_ExecStageState(), 0u);
	}
}

TEST(NodegraphFields, HolderClassesDeclareTheirFieldsExactly)
{
	CParticlesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	constexpr u32	kMin = HBO::FieldFlag_HasMin;
	// These lists and texts are shared by the holder classes below, so their hint fields must keep
	// the same names, order and category.
	const char		*hints = "Simulation Hints.Advanced";
	const CNamedValues	location = { { "Auto", 0 }, { "CPU", 1 }, { "GPU", 2 } };
	const CNamedValues	storage = { { "Auto", 0 }, { "TinyGrowable", 1 }, { "Tiny", 2 }, { "Small", 3 }, { "Medium", 4 }, { "Large", 5 } };
	const CNamedValues	localization = { { "Default", 0 }, { "Localized", 1 }, { "NotLocalized", 2 } };
	const CNamedValues	determinism = { { "Auto", 0 }, { "Disabled", 3 }, { "Enabled", 1 }, { "Enabled_Fixed", 2 } };
	const char		*microUpdates = "Enables the split of the simulation update into multiple updates.";
	const char		*targetFPS = "Defines the target dt (timestep), in frame-per-second [1/s].";
	// Every hint field of a template has an ignore query, while a layer keeps it on only a few.
	// RandomSeedModifier has no kDef here, unlike in the layer and the portal, and a new template
	// indeed starts it at 0 and not 1.
	ExpectOwnFields(CParticleNodeTemplate::m_ClassDefinition, {
		{ "AutoEntrypoint", 3, "General", 0, 0, "*", "M", {} },
		{ "SubGraphFilePath", 0, "Template.Advanced", kSem, 1, "Path to the effect containing the template. (empty means local template in this effect file).", "M", {} },
		{ "SubGraphName", 1, "Template.Advanced", 0, 0, "Name of the template in the <c>SubGraphFilePath</c> file.", "M", {} },
		{ "PreferredSimLocation", 7, hints, kDef, 0, "*", "MI", location },
		{ "PreferredStorageSize", 7, hints, kDef, 0, "*", "MI", storage },
		{ "PreferredLocalization", 7, hints, kDef, 0, "*", "MI", localization },
		{ "Determinism", 7, hints, kDef, 0, "*", "MI", determinism },
		{ "RandomSeedModifier", 7, hints, kMin, 0, "*", "MI", {} },
		{ "GPUMaxSpawnCountPerFrame", 11, hints, kDef | kMin, 0, "*", "MI", {} },
		{ "MicroUpdates", 3, hints, 0, 0, microUpdates, "MI", {} },
		{ "MicroUpdatesTargetFPS", 15, hints, kDef | kMin, 0, targetFPS, "MI", {} },
		{ "MicroUpdatesMaxCount", 11, hints, kDef | kMin, 0, "*", "MI", {} },
		{ "MicroUpdatesFixedDt", 3, hints, 0, 0, "*", "MI", {} },
		{ "NodeGraph", 19, "Internal", 0, 0, nullptr, "C", {} },
	});
	const HBO::CFieldDefinition	*held = CParticleNodeTemplate::m_ClassDefinition->Field(CParticleNodeTemplate::NodeGraphFieldIndex());
	// These flags lie outside the mask used by ExpectOwnFields. Comparing the masked result with
	// both bits demands both of them; a test for non-zero would accept either one.
	EXPECT_EQ(held->Flags() & (HBO::FieldFlag_Transient | HBO::FieldFlag_Reserved128), u32(HBO::FieldFlag_Transient | HBO::FieldFlag_Reserved128));
	const char	*lodHelp[2] = { "Distance below which the LOD level is at highest detail (lod = 0.0). A negative value will use the effect's default value.",
							    "Distance above which the LOD level is at lowest detail (lod = 1.0). A negative value will use the effect's default value." };
	// The ignore queries remain on the LOD distances, the prewarm limits, GPUMaxSpawnCountPerFrame
	// and the micro-update details: the fields that make sense only along with another setting.
	ExpectOwnFields(CParticleNodeLayer::m_ClassDefinition, {
		{ "AutoEntrypoint", 3, "General", 0, 0, "*", "M", {} },
		{ "LODMetricOverride", 3, "LOD", 0, 0, "If enabled, will override the layer's LOD metrics. Otherwise, will use the effect's default settings", "M", {} },
		{ "LODDistanceMin", 15, "LOD", kDef | kSem, 19, lodHelp[0], "MI", {} },
		{ "LODDistanceMax", 15, "LOD", kDef | kSem, 19, lodHelp[1], "MI", {} },
		{ "PrewarmPreferredSubdivision", 7, "Prewarm", kDef, 0, "*", "M", { { "Default", 0 }, { "Enabled", 1 }, { "Disabled", 2 } } },
		{ "PrewarmMaxTickDelta", 15, "Prewarm", kDef | kMin, 0, "Maximum delta time used to subdivide and compute the first frame to prewarm the layer.", "MI", {} },
		{ "PrewarmMaxTickCount", 11, "Prewarm", kDef | kMin, 0, "*", "MI", {} },
		{ "PreferredSimLocation", 7, hints, kDef, 0, "*", "M", location },
		{ "PreferredStorageSize", 7, hints, kDef, 0, "*", "M", storage },
		{ "PreferredLocalization", 7, hints, kDef, 0, "*", "M", localization },
		{ "Determinism", 7, hints, kDef, 0, "*", "M", determinism },
		{ "RandomSeedModifier", 7, hints, kDef | kMin, 0, "*", "M", {} },
		{ "GPUMaxSpawnCountPerFrame", 11, hints, kDef | kMin, 0, "*", "MI", {} },
		{ "MicroUpdates", 3, hints, 0, 0, microUpdates, "M", {} },
		{ "MicroUpdatesTargetFPS", 15, hints, kDef | kMin, 0, targetFPS, "MI", {} },
		{ "MicroUpdatesMaxCount", 11, hints, kDef | kMin, 0, "*", "MI", {} },
		{ "MicroUpdatesFixedDt", 3, hints, 0, 0, "*", "MI", {} },
		{ "NodeGraph", 19, "Internal", 0, 0, nullptr, "C", {} },
	});
	// The portal has the placement hints and the seed but no LOD, prewarm or micro-update fields.
	ExpectOwnFields(CParticleNodeEventGraphPortal::m_ClassDefinition, {
		{ "AutoEntrypoint", 3, "General", 0, 0, "*", "M", {} },
		{ "PreferredSimLocation", 7, hints, kDef, 0, "*", "M", location },
		{ "PreferredStorageSize", 7, hints, kDef, 0, "*", "M", storage },
		{ "PreferredLocalization", 7, hints, kDef, 0, "*", "M", localization },
		{ "Determinism", 7, hints, kDef, 0, "*", "M", determinism },
		{ "RandomSeedModifier", 7, hints, kDef | kMin, 0, "*", "M", {} },
		{ "GPUMaxSpawnCountPerFrame", 11, hints, kDef | kMin, 0, "*", "MI", {} },
		{ "NodeGraph", 19, "Internal", 0, 0, nullptr, "C", {} },
	});

	// Defaults of new objects, and NodeGraph left out of a written template.
	CScratchFile	file;
	PParticleNodeTemplate			t = file.New<CParticleNodeTemplate>();
	PParticleNodeLayer				layer = file.New<CParticleNodeLayer>();
	PParticleNodeEventGraphPortal	portal = file.New<CParticleNodeEventGraphPortal>();
	EXPECT_EQ(t->m_GPUMaxSpawnCountPerFrame, 4096u);
	EXPECT_EQ(t->m_MicroUpdatesTargetFPS, 60.0f);
	EXPECT_EQ(t->m_MicroUpdatesMaxCount, 4u);
	EXPECT_EQ(t->m_RandomSeedModifier, 0);
	EXPECT_EQ(layer->m_RandomSeedModifier, 1);
	// Negative on purpose: by the help text above, any negative distance falls back to the
	// effect's own value.
	EXPECT_EQ(layer->m_LODDistanceMin, -1.0f);
	EXPECT_EQ(layer->m_PrewarmMaxTickDelta, 0.2f);
	EXPECT_EQ(layer->m_PrewarmMaxTickCount, 10u);
	EXPECT_EQ(portal->m_RandomSeedModifier, 1);
	EXPECT_EQ(portal->m_GPUMaxSpawnCountPerFrame, 4096u);
	PParticleNodeGraph	graph = file.New<CParticleNodeGraph>();
	// One link value serves both holders, so the template and the layer point to the same graph
	// when the file is written.
	const HBO::PLinkValue	link(graph.Get());
	ASSERT_TRUE(t->SetField(CParticleNodeTemplate::NodeGraphFieldIndex(), &link));
	ASSERT_TRUE(layer->SetField(CParticleNodeLayer::NodeGraphFieldIndex(), &link));
	const std::vector<u8>	text = WriteFile(file.Get(), false);
	const std::string		written(text.begin(), text.end());
	// With a single match the first and last positions are equal. They are also equal when nothing
	// is found, since both are then npos, so the next check is needed to prove that the layer's
	// entry is there.
	EXPECT_EQ(written.find("NodeGraph ="), written.rfind("NodeGraph ="));		// the layer's alone
	EXPECT_NE(written.find("NodeGraph ="), std::string::npos);
}
