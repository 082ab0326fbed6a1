// Renderer node base and classes: pins from materials (mandatory and
// optional features, enabled defaults, vanished exports, the material's
// graph), the messages, the material sources (cache, text file, confined
// paths, a graph reaching back), the rebuild triggers, and the seven classes.
#include "renderer_test_util.h"
#include "ps_nodegraph_subgraph_guard.h"

#include "qw_test_env.h"

using namespace QwNodesTest;

namespace
{
	// Most tests here share this pair. kPosition is a link input and gets a visible pin, while
	// kSize leaves the input type at its default, which is why it appears as
	// "General.Size:float:hidden" in the expected lists.
	const SExportSpec	kPosition{ "General.Position", T::DataType_Float3, CParticleNodeTemplateExport::InputType_Link };
	const SExportSpec	kSize{ "General.Size", T::DataType_Float };

	std::vector<std::string>	Names(const TMemoryView<const CString> names)
	{
		std::vector<std::string>	v;
		for (const CString &n : names)
			v.push_back(Str(n));
		return v;
	}

	// Counts messages that match text, level and class "Particles" exactly. The tests compare the
	// result with 1, so a message logged twice by a repeated rebuild fails just like one never
	// logged.
	size_t	CountOf(const std::vector<QwTest::CCaptureListener::SMessage> &messages, const std::string &text, s32 level)
	{
		size_t	n = 0;
		// The whole && chain is evaluated before +=, so each message adds 0 or 1.
		for (const auto &m : messages)
			n += m.m_Text == text && m.m_Level == level && m.m_ClassName == "Particles";
		return n;
	}
}

// Without a material there is nothing to derive pins from. A fresh node therefore has none, and a
// node that already holds pins must get through a build with them intact, or its connections would
// be lost.
TEST_F(RendererTest, NoMaterialKeepsSavedPins)
{
	PParticleNodeRendererBillboard	created = NewRenderer(nullptr);
	ASSERT_NE(created, nullptr);
	EXPECT_EQ(created->InputPinCount(), 0u);
	EXPECT_EQ(created->OutputPinCount(), 0u);

	// As loaded: fields and pins set, then built without a material.
	PBaseObject	object = HBO::CContext::NewObjectFromHandler(CParticleNodeRendererMesh::m_Handler, nullptr, m_File->Get());
	// The mesh node is made through its handler instead of CreateInGraph, so that its pin can be
	// added before the graph knows the node. Build then meets it in the state a load would leave.
	CParticleNodeRendererMesh	*mesh = HBO::Cast<CParticleNodeRendererMesh>(object.Get());
	ASSERT_NE(mesh, nullptr);
	ASSERT_NE(mesh->AddInputPin("General.Position", T::DataType_Float3, true), kInvalidIndex);
	ASSERT_TRUE(m_Graph->AddNode(mesh));
	ASSERT_TRUE(m_Graph->Build());
	EXPECT_EQ(Inputs(mesh), (std::vector<std::string>{ "General.Position:float3" }));
	EXPECT_EQ(mesh->SubGraph(), nullptr);
	EXPECT_FALSE(mesh->LoadMaterial());
	EXPECT_EQ(mesh->_ExecStageState(), 2u);
	EXPECT_EQ(mesh->_ExecFrequencyState(), 2u);
}

TEST_F(RendererTest, MandatoryFeatureGivesItsProperties)
{
	CMaterialFile	material;
	// The second argument makes the feature mandatory: it gets no bool toggle pin and its
	// properties are listed at once. The third says whether the feature is enabled by default.
	material.AddFeature("Basic", true, false, { kPosition, kSize });
	PParticleNodeRendererBillboard	node = NewRenderer(material.Path());
	ASSERT_NE(node, nullptr);
	EXPECT_EQ(Inputs(node.Get()), (std::vector<std::string>{ "General.Position:float3", "General.Size:float:hidden" }));
	EXPECT_EQ(Names(node->m_RendererFeatures.View()), (std::vector<std::string>{ "Basic" }));
	EXPECT_EQ(node->Material(), material.Material());
	// The pin points at the very export object held in FeatureProperties, not at an equal one, and
	// both lists follow the order of the material's properties.
	EXPECT_EQ(node->InputPin(0)->BoundExport(), node->FeatureProperties()[0].Get());
	EXPECT_EQ(node->FindFeatureProperty("General.Size"), node->FeatureProperties()[1].Get());
	EXPECT_TRUE(node->HasRendererFeature("Basic"));
	// Feature names are compared with case.
	EXPECT_FALSE(node->HasRendererFeature("basic"));
	// Only "Link" exports shown by default become visible pins.
	EXPECT_TRUE(node->InputPin(0)->Visible());
	EXPECT_FALSE(node->InputPin(1)->Visible());
}

// An optional feature adds a hidden bool pin named after itself, and its properties follow once
// that toggle counts as on. A true first component of ValueB does that, and so does exporting the
// toggle to the parent, even though its value is left alone.
TEST_F(RendererTest, OptionalFeatureTogglesItsProperties)
{
	for (const char *how : { "ValueB", "ExportInParent" })
	{
		CMaterialFile	material;
		material.AddFeature("Basic", true, false, { kPosition });
		material.AddFeature("Glow", false, false, { { "Glow.Color", T::DataType_Float4 }, { "Glow.Power", T::DataType_Float } });
		PParticleNodeRendererBillboard	node = NewRenderer(material.Path());
		ASSERT_NE(node, nullptr);
		// Glow is not enabled by default, so the toggle stands alone and neither Glow.Color nor
		// Glow.Power has a pin yet.
		EXPECT_EQ(Inputs(node.Get()), (std::vector<std::string>{ "General.Position:float3", "Glow:bool:hidden" })) << how;
		CParticleNodePinIn	*toggle = node->FindInputPin("Glow");
		ASSERT_NE(toggle, nullptr);
		if (std::string(how) == "ValueB")
			ASSERT_TRUE(Set(toggle, "ValueB", CBool4(true, false, false, false)));
		else
			ASSERT_TRUE(Set(toggle, "ExportInParent", true));
		EXPECT_EQ(Inputs(node.Get()), (std::vector<std::string>{ "General.Position:float3", "Glow:bool:hidden", "Glow.Color:float4:hidden", "Glow.Power:float:hidden" })) << how;
		// A property of an optional feature carries the name of its toggle, whereas one of a
		// mandatory feature carries an empty name, as there is no toggle to look up.
		EXPECT_EQ(Str(node->FindFeatureProperty("Glow.Power")->m_RendererFeatureName), "Glow");
		EXPECT_EQ(Str(node->FindFeatureProperty("General.Position")->m_RendererFeatureName), "");
		EXPECT_EQ(Names(node->m_RendererFeatures.View()), (std::vector<std::string>{ "Basic", "Glow" }));
		// The next pass starts on an empty graph, so this pass's renderer is not in it when a new
		// material file is made under the same default path.
		m_Graph = m_File->New<CParticleNodeGraph>();
	}
}

// The enabled defaults of a material are written into the pins when the Material field changes. A
// rebuild caused by the material's own notification must not do so, since the pins may hold values
// set by the user.
TEST_F(RendererTest, EnabledDefaultsOnMaterialChangeOnly)
{
	CMaterialFile	first("tests/materials/first.qwma");
	first.AddFeature("Basic", true, true, { kPosition });
	CMaterialFile	second("tests/materials/second.qwma");
	second.AddFeature("Glow", false, true, { { "Glow.On", T::DataType_Bool } });
	PParticleNodeRendererBillboard	node = NewRenderer(first.Path());
	ASSERT_NE(node, nullptr);
	// Going from first to second removes General.Position and switches Glow on in the same step:
	// the toggle already counts as enabled when the properties are gathered, so Glow.On is listed
	// without another rebuild.
	ASSERT_TRUE(Set(node.Get(), "Material", CString(second.Path())));
	ASSERT_EQ(Inputs(node.Get()), (std::vector<std::string>{ "Glow:bool:hidden", "Glow.On:bool:hidden" }));
	for (u32 i = 0; i < 2; ++i)
		EXPECT_EQ(node->InputPin(i)->m_ValueB, CBool4(true, false, false, false)) << i;

	// A listener rebuild adds the new feature's pins with their own defaults.
	second.AddFeature("Soft", false, true, { { "Soft.On", T::DataType_Bool } });
	ASSERT_EQ(Inputs(node.Get()), (std::vector<std::string>{ "Glow:bool:hidden", "Glow.On:bool:hidden", "Soft:bool:hidden", "Soft.On:bool:hidden" }));
	// Soft is enabled by default and its property is already listed, yet the new toggle pin holds
	// false, because this rebuild did not come from a change of the Material field.
	EXPECT_EQ(node->InputPin(2)->m_ValueB, CBool4(false));
}

TEST_F(RendererTest, VanishedExportPinStaysWhileConnected)
{
	CMaterialFile	material;
	material.AddFeature("Basic", true, false, { kPosition, kSize });
	PParticleNodeRendererBillboard	node = NewRenderer(material.Path());
	ASSERT_NE(node, nullptr);
	// The connection is what protects the pin: General.Position stays because the material still
	// lists it, General.Size because something feeds it.
	Feed(node.Get(), "General.Size");
	// Popping the property straight from the array tells nobody, so the listeners have to be
	// notified by hand before the node can react.
	material.Feature(0)->m_Properties.PopBack();
	material.Material()->NotifyListeners();
	EXPECT_EQ(Inputs(node.Get()), (std::vector<std::string>{ "General.Position:float3", "General.Size:float:hidden" }));
	// This reference keeps the pin object alive after the node drops it, so that its File() can
	// still be read below.
	const TRefPtr<CParticleNodePinIn>	size(node->InputPin(1));
	// Disconnecting is itself a rebuild trigger: the pin goes without another notification from
	// the material.
	size->UnlinkAll();
	EXPECT_EQ(Inputs(node.Get()), (std::vector<std::string>{ "General.Position:float3" }));
	EXPECT_EQ(size->File(), nullptr);
}

// Exports of the material's graph are merged into the properties by name. An output removes the
// property of that name, an input of the same name replaces it in place, and an input with a new
// name goes at the end.
TEST_F(RendererTest, MaterialGraphAdjustsProperties)
{
	CMaterialFile	material;
	material.AddFeature("Basic", true, false, { kPosition, kSize, { "General.Color", T::DataType_Float4 } });
	// The graph computes the color (an output export) and takes the size as a
	// float2 input (replacing the property) plus an input of its own.
	PParticleNodeGraph	graph = HBO::CContext::NewObject<CParticleNodeGraph>(material.File());
	auto	addExport = [&](bool output, const char *name, T::EDataType type)
	{
		PParticleNodeTemplateExport	e = CParticleNodeTemplateExport::CreateInGraph(graph.Get(), output, type);
		ASSERT_NE(e, nullptr);
		ASSERT_TRUE(Set(e.Get(), "ExportedName", CString(name)));
	};
	addExport(true, "General.Color", T::DataType_Float4);
	addExport(false, "General.Size", T::DataType_Float2);
	addExport(false, "Wobble", T::DataType_Float);
	// The graph is built and linked to the material before the renderer exists, so the renderer's
	// first gathering already sees the exports.
	ASSERT_TRUE(graph->Build());
	ASSERT_TRUE(Set(material.Material(), "NodeGraph", HBO::TClassLink<CParticleNodeGraph>(graph.Get())));
	PParticleNodeRendererBillboard	node = NewRenderer(material.Path());
	ASSERT_NE(node, nullptr);
	// Three properties go in: Position is untouched, Size changes from float to float2 at its old
	// position, Color is dropped because the graph outputs it, and Wobble is appended. That gives
	// three pins again, but not the same three.
	EXPECT_EQ(Inputs(node.Get()), (std::vector<std::string>{ "General.Position:float3", "General.Size:float2:hidden", "Wobble:float:hidden" }));
	EXPECT_EQ(node->SubGraph(), graph.Get());
	// The feature properties stay the material's own.
	EXPECT_EQ(node->FeatureProperties().Count(), 3u);
}

TEST_F(RendererTest, Messages)
{
	QwTest::CScopedCapture	log;
	CMaterialFile	material;
	// The last value of the second property is its category name. Left empty, it makes the
	// gathering skip that property with a level 2 message and carry on with the others.
	material.AddFeature("Basic", true, false, { kPosition, { "General.NoCategory", T::DataType_Float, 0, "" } });
	PParticleNodeRendererBillboard	node = CParticleNodeRendererBillboard::CreateInGraph(m_Graph.Get());
	ASSERT_NE(node, nullptr);
	HBO::TFieldArray<CString>	saved;
	// The saved list has unknown names on both sides of the valid one, so removing an entry must
	// neither skip its neighbour nor disturb Basic. The list is set before Material because
	// setting the material is what checks it.
	saved.PushBack(CString("Gone"));
	saved.PushBack(CString("Basic"));
	saved.PushBack(CString("Lost"));
	ASSERT_TRUE(Set(node.Get(), "RendererFeatures", saved));
	ASSERT_TRUE(Set(node.Get(), "Material", CString(material.Path())));
	// This is a copy, so clearing the log further down does not affect it.
	const auto	messages = log->Messages();
	const std::string	path = material.Path();
	EXPECT_EQ(CountOf(messages, "Missing Feature Gone in Material '" + path + "', removed on renderer.", 3), 1u);
	EXPECT_EQ(CountOf(messages, "Missing Feature Lost in Material '" + path + "', removed on renderer.", 3), 1u);
	EXPECT_EQ(CountOf(messages, "Rendering feature property 'General.NoCategory' of rendering feature 'Basic' has no 'CategoryName': property will be ignored.", 2), 1u);
	EXPECT_EQ(Names(node->m_RendererFeatures.View()), (std::vector<std::string>{ "Basic" }));
	EXPECT_EQ(Inputs(node.Get()), (std::vector<std::string>{ "General.Position:float3" }));

	// An empty entry in the material's list.
	log->Clear();
	// A null entry is reported and passed over, and the gathering still succeeds. The proof is
	// that General.Position stays although nothing is connected to it; a failed gathering would
	// have removed it.
	material.AppendDesc(nullptr);
	EXPECT_EQ(CountOf(log->Messages(), "Material '" + path + "' contains invalid rendering features.", 3), 1u);
	EXPECT_EQ(Inputs(node.Get()), (std::vector<std::string>{ "General.Position:float3" }));
}

// A failed gathering gives no list to trust, so unconnected pins go and connected ones stay to
// preserve the user's links. Each case starts from a good material and then adds one bad property:
// a name already taken by another feature, or an unsupported type.
TEST_F(RendererTest, BadGatheringKeepsOnlyConnectedPins)
{
	struct SCase { const char *m_Name; SExportSpec m_Extra; const char *m_Message; };
	const SCase	cases[] =
	{
		{ "duplicate", kSize, "Material 'tests/materials/m.qwma' contains duplicated rendering feature property 'General.Size'." },
		{ "bool2", { "General.Flags", T::DataType_Bool2 }, "Material 'tests/materials/m.qwma' rendering feature property 'General.Flags' has an unsupported type 'bool2'." },
		{ "dataCurve", { "General.Curve", T::DataType_DataCurve }, "Material 'tests/materials/m.qwma' rendering feature property 'General.Curve' has an unsupported type 'dataCurve'." },
	};
	for (const SCase &c : cases)
	{
		// Each pass has its own capture, so a count of 1 cannot come from an earlier case.
		QwTest::CScopedCapture	log;
		CMaterialFile	material;
		material.AddFeature("Basic", true, false, { kPosition, kSize });
		PParticleNodeRendererBillboard	node = NewRenderer(material.Path());
		ASSERT_NE(node, nullptr);
		// Position is connected and Size is not, so the two pins show both outcomes of the
		// failure.
		Feed(node.Get(), "General.Position");
		const TMemoryView<const PParticleNodeTemplateExport>	before = node->FeatureProperties();
		// The raw pointer is taken before AddFeature makes the node gather again. The later check
		// reads FeatureProperties afresh and compares the address, which shows that the old
		// exports were kept and not rebuilt.
		const CParticleNodeTemplateExport	*first = before[0].Get();
		material.AddFeature("More", true, false, { c.m_Extra });
		EXPECT_EQ(CountOf(log->Messages(), c.m_Message, 3), 1u) << c.m_Name;
		EXPECT_EQ(Inputs(node.Get()), (std::vector<std::string>{ "General.Position:float3" })) << c.m_Name;
		ASSERT_EQ(node->FeatureProperties().Count(), 2u);		// kept from the last good gathering
		EXPECT_EQ(node->FeatureProperties()[0].Get(), first);
		CParticleNodeRendererBase::CGatheredProperties	gathered;
		EXPECT_FALSE(node->GatherProperties(gathered));
		// The properties of Basic are valid, but a failure must not hand back a partial list.
		EXPECT_EQ(gathered.Count(), 0u);
		m_Graph = m_File->New<CParticleNodeGraph>();
	}
}

// Here the clash is between two toggles instead of two properties: the second Glow has no
// properties at all, and its name alone is enough to fail the gathering.
TEST_F(RendererTest, DuplicatedToggleFailsTheGathering)
{
	QwTest::CScopedCapture	log;
	CMaterialFile	material;
	material.AddFeature("Glow", false, true, { kSize });
	PParticleNodeRendererBillboard	node = NewRenderer(material.Path());
	ASSERT_NE(node, nullptr);
	// The two pins are the Glow toggle and General.Size. Neither is connected, so the failure
	// below leaves none.
	ASSERT_EQ(node->InputPinCount(), 2u);
	material.AddFeature("Glow", false, true, {});
	EXPECT_EQ(CountOf(log->Messages(), "Material 'tests/materials/m.qwma' contains duplicated rendering feature 'Glow'.", 3), 1u);
	EXPECT_EQ(node->InputPinCount(), 0u);
}

// Writing InputPins has two meanings. A changed list is an edit and is left as it is, while
// writing back the identical list asks for a rebuild, which then drops whatever the material does
// not provide.
TEST_F(RendererTest, RebuildTriggers)
{
	CMaterialFile	material;
	material.AddFeature("Basic", true, false, { kPosition });
	PParticleNodeRendererBillboard	node = NewRenderer(material.Path());
	ASSERT_NE(node, nullptr);
	ASSERT_EQ(node->InputPinCount(), 1u);
	// A pin the material does not provide, put in by hand.
	ASSERT_NE(node->AddInputPin("Stray", T::DataType_Float, true), kInvalidIndex);
	EXPECT_EQ(node->InputPinCount(), 2u);		// a different list: no rebuild
	// The copy has to include Stray, since a list without it would differ from the current one and
	// count as an edit.
	HBO::TFieldArray<HBO::TClassLink<CParticleNodePinIn>>	same;
	for (u32 i = 0; i < node->InputPinCount(); ++i)
		same.PushBack(node->InputPin(i));
	ASSERT_TRUE(Set(node.Get(), "InputPins", same));	// the very same list: rebuild
	EXPECT_EQ(Inputs(node.Get()), (std::vector<std::string>{ "General.Position:float3" }));
	// The rebuild itself shortened the list from two pins to one, so the stored fingerprint must
	// describe the list it left behind, not the one it started from.
	EXPECT_EQ(node->InputPinsFingerprint(), node->ComputeInputPinsFingerprint());
}

TEST_F(RendererTest, MaterialSources)
{
	QwTest::CScopedCapture	log;
	CMaterialFile	material;
	material.AddFeature("Basic", true, false, { kPosition });

	// A path above the pack root never reaches a file.
	PParticleNodeRendererBillboard	node = NewRenderer("../outside/m.qwma");
	// A material that cannot be loaded does not prevent the node from being created; it just has
	// no material.
	ASSERT_NE(node, nullptr);
	EXPECT_EQ(node->Material(), nullptr);
	EXPECT_EQ(CountOf(log->Messages(), "Failed loading renderer material \"../outside/m.qwma\"", 3), 1u);
	// A file without material.
	ASSERT_TRUE(Set(node.Get(), "Material", CString(m_File->Get()->Path())));
	EXPECT_EQ(CountOf(log->Messages(), "Invalid renderer material file \"" + Str(m_File->Get()->Path()) + "\"", 3), 1u);

	// The text form of the material file, loaded back under another path.
	const std::vector<u8>	bytes = WriteFile(material.File(), false);
	ASSERT_FALSE(bytes.empty());
	// A different path keeps this file apart from the one it was written from, so the File() check
	// below can tell which of them supplied the material.
	PBaseObjectFile	text = LoadFile(bytes, "tests/materials/text.qwma");
	ASSERT_NE(text, nullptr);
	ASSERT_TRUE(Set(node.Get(), "Material", CString("tests/materials/text.qwma")));
	ASSERT_NE(node->Material(), nullptr);
	EXPECT_EQ(node->Material()->File(), text.Get());
	EXPECT_EQ(Inputs(node.Get()), (std::vector<std::string>{ "General.Position:float3" }));
	text->Unload();

	// A baked effect: only its materials cache is read.
	PEffectMaterialsCache	cache = m_File->New<CEffectMaterialsCache>();
	PRendererMaterialCache	entry = m_File->New<CRendererMaterialCache>();
	entry->m_MaterialPath = CString("baked.qwma");
	ASSERT_TRUE(Set(cache.Get(), "Materials", HBO::TFieldArray<HBO::TClassLink<CRendererMaterialCache>>{}));
	// Once the node's file holds a materials cache, the lookup goes by the entry's path and no
	// longer opens material files.
	cache->m_Materials.PushBack(entry.Get());
	ASSERT_TRUE(Set(node.Get(), "Material", CString("baked.qwma")));
	EXPECT_EQ(node->Material(), nullptr);		// a matching entry without material is not used
	entry->m_Material = material.Material();
	// The entry was filled in directly, without the node hearing of it, so the lookup has to be
	// repeated by hand.
	EXPECT_TRUE(node->LoadMaterial());
	EXPECT_EQ(node->Material(), material.Material());
	ASSERT_TRUE(Set(node.Get(), "Material", CString(material.Path())));
	EXPECT_EQ(node->Material(), nullptr);		// the cache has no entry of that path
	// The entry belongs to m_File, which outlives this function, so its link is cleared before the
	// material file goes out of scope.
	entry->m_Material = nullptr;
}

// The material's graph is the one the renderer sits in, so using it as the sub-graph would make
// the graph contain itself. The material is refused as a whole, and the node keeps its pins as if
// it had none.
TEST_F(RendererTest, MaterialGraphReachingTheNodeIsRefused)
{
	CMaterialFile	material;
	material.AddFeature("Basic", true, false, { kPosition });
	PParticleNodeRendererBillboard	node = NewRenderer(nullptr);
	ASSERT_NE(node, nullptr);
	ASSERT_NE(node->AddInputPin("Saved", T::DataType_Float, true), kInvalidIndex);
	ASSERT_TRUE(Set(material.Material(), "NodeGraph", HBO::TClassLink<CParticleNodeGraph>(m_Graph.Get())));
	// Setting the field succeeds even though the material is then refused; the refusal shows in
	// Material() and SubGraph().
	ASSERT_TRUE(Set(node.Get(), "Material", CString(material.Path())));
	EXPECT_EQ(node->Material(), nullptr);
	EXPECT_EQ(node->SubGraph(), nullptr);
	EXPECT_EQ(Inputs(node.Get()), (std::vector<std::string>{ "Saved:float" }));
	// Cuts the link from the material back to the test's graph before the two are torn down.
	ASSERT_TRUE(Set(material.Material(), "NodeGraph", HBO::TClassLink<CParticleNodeGraph>()));
}

// A node is in its material's listener list exactly as long as it uses the material. An entry left
// behind would make the next notification call into a destroyed node.
TEST_F(RendererTest, ListenerLifetime)
{
	CMaterialFile	material;
	material.AddFeature("Basic", true, false, { kPosition });
	PParticleNodeRendererBillboard	node = NewRenderer(material.Path());
	ASSERT_NE(node, nullptr);
	EXPECT_EQ(material.Material()->Listeners().Count(), 1u);
	node->SetMaterial(nullptr);
	EXPECT_EQ(material.Material()->Listeners().Count(), 0u);
	node->SetMaterial(PParticleRendererMaterial(material.Material()));
	EXPECT_EQ(material.Material()->Listeners().Count(), 1u);
	{
		// A node destroyed without unlinking leaves the list too.
		PBaseObject	object = CParticleNodeRendererLight::m_Handler->CreateObject();
		CParticleNodeRendererLight	*light = HBO::Cast<CParticleNodeRendererLight>(object.Get());
		ASSERT_NE(light, nullptr);
		light->SetMaterial(PParticleRendererMaterial(material.Material()));
		EXPECT_EQ(material.Material()->Listeners().Count(), 2u);
	}
	EXPECT_EQ(material.Material()->Listeners().Count(), 1u);
	// The node, the local reference and the graph are all let go before counting, so that nothing
	// here keeps the renderer registered.
	node->DeleteNode();
	node = nullptr;
	m_Graph = nullptr;
	EXPECT_EQ(material.Material()->Listeners().Count(), 0u);
}

TEST(RendererMaterial, ListenerDroppingTheLastReference)
{
	CParticlesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	// The material lives in no file: the test holds its only reference, which
	// the listener drops while the material notifies.
	struct SDropper
	{
		PParticleRendererMaterial	m_Material;
		u32							m_Calls = 0;
		void	Drop(CParticleRendererMaterial *) { ++m_Calls; m_Material = nullptr; }
	};
	SDropper	dropper;
	// The object returned by CreateObject lives until the end of this statement, by which time
	// m_Material holds its own reference.
	dropper.m_Material = HBO::Cast<CParticleRendererMaterial>(CParticleRendererMaterial::m_Handler->CreateObject().Get());
	ASSERT_NE(dropper.m_Material, nullptr);
	// A raw pointer adds no reference, so the dropper's stays the only one. It must not be used
	// after NotifyListeners, as the material may be gone by then.
	CParticleRendererMaterial	*material = dropper.m_Material.Get();
	material->Listeners().Add(CParticleRendererMaterial::CListeners::Make<SDropper, &SDropper::Drop>(&dropper));
	// The same target and method are added twice on purpose. The first call drops the last
	// reference and the second must still arrive, so notifying has to keep the material and its
	// list alive until the loop ends.
	material->Listeners().Add(CParticleRendererMaterial::CListeners::Make<SDropper, &SDropper::Drop>(&dropper));
	material->NotifyListeners();
	EXPECT_EQ(dropper.m_Calls, 2u);
	EXPECT_EQ(dropper.m_Material, nullptr);
}

TEST(RendererClasses, KindsTextsAndCasts)
{
	CParticlesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	struct SRow
	{
		HBO::CHandler	*m_Handler;
		u32				m_Kind;
		const char		*m_Title;
		const char		*m_Keywords;
		u32				m_Length;
	};
	const SRow	rows[] =
	{
		{ CParticleNodeRendererBillboard::m_Handler, 0, "Billboard Renderer", "renderer billboard rendering draw", 33 },
		{ CParticleNodeRendererRibbon::m_Handler, 1, "Ribbon Renderer", "renderer ribbon rendering draw", 30 },
		{ CParticleNodeRendererMesh::m_Handler, 2, "Mesh Renderer", "renderer mesh rendering draw", 28 },
		{ CParticleNodeRendererTriangle::m_Handler, 3, "Triangle Renderer", "renderer triangle rendering draw", 32 },
		{ CParticleNodeRendererDecal::m_Handler, 4, "Decal Renderer", "renderer decal rendering draw", 29 },
		{ CParticleNodeRendererLight::m_Handler, 5, "Light Renderer", "renderer light rendering lighting", 33 },
		{ CParticleNodeRendererSound::m_Handler, 6, "Sound Renderer", "renderer audio sound rendering", 30 },
	};
	// The recorder is set up before any node is used, because a class that misses an override
	// shows up as an assert from the base method.
	CAssertRecorder	asserts;
	for (const SRow &row : rows)
	{
		// The objects have no file and no graph, so title, keywords and documentation must work
		// without either.
		PBaseObject	object = row.m_Handler->CreateObject();
		CParticleNodeRendererBase	*node = HBO::Cast<CParticleNodeRendererBase>(object.Get());
		ASSERT_NE(node, nullptr) << row.m_Title;
		EXPECT_EQ(u32(node->RendererClass()), row.m_Kind);
		EXPECT_EQ(Utf8(node->Title()), row.m_Title);
		const CParticleNode::SKeywords	keywords = node->Keywords();
		EXPECT_EQ(keywords.m_String.Data(), nullptr) << row.m_Title;		// static text, nothing allocated
		// The length counts the spaces but no terminator: "renderer mesh rendering draw" is 8 + 4
		// + 9 + 4 letters plus 3 spaces, which makes 28.
		EXPECT_EQ(keywords.m_Length, row.m_Length);
		EXPECT_EQ(KeywordText(keywords), row.m_Keywords);
		EXPECT_FALSE(Utf8(node->Documentation()).empty());
		// The class name must equal the first word of the title, for example "Billboard" from
		// "Billboard Renderer", so the name table and the titles have to change together.
		EXPECT_STREQ(RendererClassName(row.m_Kind), Utf8(node->Title()).substr(0, Utf8(node->Title()).find(' ')).c_str());
	}
	// Checked before the base class is used below, since that use asserts on purpose.
	EXPECT_TRUE(asserts.Messages().empty());
	EXPECT_STREQ(RendererClassName(7), "Unknown");

	PBaseObject	mesh = CParticleNodeRendererMesh::m_Handler->CreateObject();
	EXPECT_NE(HBO::Cast<CParticleNodeRendererBase>(mesh.Get()), nullptr);
	EXPECT_EQ(HBO::Cast<CParticleNodeRendererBillboard>(mesh.Get()), nullptr);

	PBaseObject	base = CParticleNodeRendererBase::m_Handler->CreateObject();
	// The base class has no kind of its own: it asserts and returns 7, one past the last real
	// kind, which RendererClassName turns into "Unknown".
	EXPECT_EQ(u32(HBO::Cast<CParticleNodeRendererBase>(base.Get())->RendererClass()), 7u);
	ASSERT_EQ(asserts.Messages().size(), 1u);
	EXPECT_EQ(asserts.Messages()[0], "false | Method not overridden");
	// The subclasses declare no field of their own.
	EXPECT_EQ(CParticleNodeRendererSound::m_ClassDefinition->OwnFields().Count(), 0u);
	// Inherited fields come first in the index order, so the first field the renderer base
	// declares has an index equal to the number of fields of CParticleNode. Declaring another
	// field ahead of Material would break this.
	EXPECT_EQ(CParticleNodeRendererBase::FindFieldIndex("Material"), CParticleNode::m_ClassDefinition->AllFields().Count());
}
