// Renderer descriptions: built-in inputs per kind, feature and property
// records, the type codes, additional inputs and their semantics, pins left
// out or ruled out, and failures leaving the array as it was.
#include "renderer_test_util.h"

#include "kr_string_id.h"
#include "qw_test_env.h"

using namespace QwNodesTest;

namespace
{
	typedef CParticleNodeTemplateExport	CExport;
	const s32	kLink = CExport::InputType_Link;
	// An empty skip list: no pin is left out.
	const CParticleNodeRendererBase::CSkippedPins	kNone;

	u32		Id(const char *name) { return CStringId(name).Id(); }

	// "id:semantic" of every particle input, by name where the id is known.
	std::vector<std::string>	InputList(const T::CRendererBase &d, std::initializer_list<const char*> names)
	{
		std::vector<std::string>	v;
		for (u32 i = 0; i < d.m_ParticleInputs.Count(); ++i)
		{
			const T::SRendererParticleInput	&input = d.m_ParticleInputs[i];
			// Stays "?" for an input whose id is not among the given names, so an unexpected input
			// breaks the comparison instead of passing unnoticed.
			std::string	name = "?";
			for (const char *n : names)
			{
				// An input is identified by a pin name or by a stream name. Those with a stream
				// name get a "stream " prefix, so the expected lists also fix which of the two is
				// used.
				if (Id(n) == input.m_PinNameId || Id(n) == input.m_StreamNameId)
					name = (input.m_StreamNameId != 0 ? "stream " : "") + std::string(n);
			}
			// m_InputSemantics runs parallel to m_ParticleInputs, one entry per input at the same
			// index. A fresh description has no storage index assigned yet.
			EXPECT_EQ(d.m_InputSemantics[i].m_StorageIndex, kInvalidIndex);
			v.push_back(name + ":" + std::to_string(d.m_InputSemantics[i].m_Semantic));
		}
		return v;
	}
}

TEST(RendererDescriptions, BuiltInInputs)
{
	CParticlesScope	scope;		// the string ids
	ASSERT_TRUE(scope.m_Ok);
	// Names from all kinds in one list; the order here does not matter, whereas the order of each
	// expected list below does.
	const std::initializer_list<const char*>	names = { "General.Position", "General.Size", "General.Enabled", "Transparent.SortKey", "General.Axis", "General.NormalAxis",
													  "General.Rotation", "General.Size2", "SelfID", "ParentID", "General.Scale", "General.MeshID", "General.Orientation",
													  "General.Position1", "General.Position2", "General.Position3" };
	// The semantic cannot be told from the name alone: "General.Axis" is 4 for a billboard and 8
	// for a ribbon, and "General.Size" here shares number 1 with "General.Scale" of a mesh.
	EXPECT_EQ(InputList(T::CRendererBillboard(), names), (std::vector<std::string>{ "General.Position:0", "General.Size:1", "General.Enabled:2", "Transparent.SortKey:3",
																					"General.Axis:4", "General.NormalAxis:5", "General.Rotation:6", "General.Size2:7" }));
	EXPECT_EQ(InputList(T::CRendererRibbon(), names), (std::vector<std::string>{ "General.Position:0", "General.Size:1", "General.Enabled:2", "Transparent.SortKey:3",
																				 "General.Axis:8", "stream SelfID:9", "stream ParentID:10" }));
	EXPECT_EQ(InputList(T::CRendererMesh(), names), (std::vector<std::string>{ "General.Position:0", "General.Scale:1", "General.Enabled:2", "Transparent.SortKey:3",
																			   "General.MeshID:13", "General.Orientation:14" }));
	// The three corners have semantics 0, 11 and 12, the same slots that make triangle renderer
	// data usable.
	EXPECT_EQ(InputList(T::CRendererTriangle(), names), (std::vector<std::string>{ "General.Position1:0", "General.Position2:11", "General.Position3:12", "General.Enabled:2",
																				   "Transparent.SortKey:3" }));
	EXPECT_EQ(InputList(T::CRendererDecal(), names), (std::vector<std::string>{ "General.Position:0", "General.Scale:1", "General.Enabled:2", "Transparent.SortKey:3",
																				"General.Orientation:14" }));
	EXPECT_EQ(InputList(T::CRendererLight(), names), (std::vector<std::string>{ "General.Position:0", "General.Enabled:2" }));
	EXPECT_EQ(InputList(T::CRendererSound(), names), (std::vector<std::string>{ "General.Position:0", "General.Enabled:2" }));
	const T::SRendererProperty	record;
	EXPECT_EQ(record.m_Type, 16u);
	EXPECT_TRUE(record.m_Name.Empty());
	EXPECT_EQ(record.m_Semantic, 0u);
}

TEST_F(RendererTest, DescriptionRecords)
{
	CMaterialFile	material;
	// Covers the export types that have a property record. "General.Position" is a link, so it is
	// a per-particle input and gets no record.
	material.AddFeature("Basic", true, false, { { "General.Position", T::DataType_Float3, kLink }, { "Basic.Texture", T::DataType_DataImage },
												{ "Basic.Mesh", T::DataType_DataGeometry }, { "Basic.Count", T::DataType_Int2 }, { "Basic.B", T::DataType_Bool },
												{ "Basic.I", T::DataType_Int }, { "Basic.I3", T::DataType_Int3 }, { "Basic.I4", T::DataType_Int4 },
												{ "Basic.F2", T::DataType_Float2 }, { "Basic.F3", T::DataType_Float3 }, { "Basic.F4", T::DataType_Float4 },
												{ "Basic.Atlas", T::DataType_DataImageAtlas }, { "Basic.Audio", T::DataType_DataAudio } });
	material.AddFeature("Glow", false, true, { { "Glow.Power", T::DataType_Float } });
	material.AddFeature("Soft", false, false, { { "Soft.Depth", T::DataType_Float } });
	PParticleNodeRendererBillboard	node = NewRenderer(material.Path());
	ASSERT_NE(node, nullptr);
	TArray<T::CRendererBillboard>	out;
	// The call returns the index of the description it appended, here the first.
	ASSERT_EQ(node->AddRendererBillboard(out, kNone), 0u);
	const T::CRendererBase	&d = out[0];
	EXPECT_EQ(d.m_RendererUID, node->UID());
	EXPECT_EQ(Str(d.m_MaterialPath), material.Path());
	struct SRecord { const char *m_Name; u32 m_Word0; u32 m_Type; };
	// Every feature (off ones too), then the properties; toggles once only.
	const SRecord	expected[] =
	{
		{ "Basic", 1, 0 }, { "Glow", 1, 0 }, { "Soft", 1, 0 },
		{ "Basic.Texture", 0, 12 }, { "Basic.Mesh", 0, 14 }, { "Basic.Count", 0, 4 }, { "Basic.B", 0, 1 }, { "Basic.I", 0, 3 },
		{ "Basic.I3", 0, 5 }, { "Basic.I4", 0, 6 }, { "Basic.F2", 0, 8 }, { "Basic.F3", 0, 9 }, { "Basic.F4", 0, 10 },
		{ "Basic.Atlas", 0, 13 }, { "Basic.Audio", 0, 15 }, { "Glow.Power", 0, 7 },
	};
	// Three feature records and thirteen properties. "Soft.Depth" is not among them: a feature
	// with both flags false still gets its own record, but its properties are left out, while
	// "Glow", with the second flag set, keeps "Glow.Power".
	ASSERT_EQ(d.m_Properties.Count(), QW_ARRAY_COUNT(expected));
	for (u32 i = 0; i < QW_ARRAY_COUNT(expected); ++i)
	{
		EXPECT_EQ(d.m_Properties[i].m_Name.Id(), Id(expected[i].m_Name)) << i;
		// A feature record holds 1. The properties hold 0 here because each has a pin, whose value
		// is not part of the description.
		EXPECT_EQ(d.m_Properties[i].m_Value[0], expected[i].m_Word0) << i;
		EXPECT_EQ(d.m_Properties[i].m_Type, expected[i].m_Type) << i;
		EXPECT_EQ(d.m_Properties[i].m_Semantic, 0u) << i;
	}
	// The billboard reads "General.Position" itself.
	EXPECT_EQ(d.m_AdditionalFields.Count(), 0u);
	// Still the eight built-in inputs: a link whose name the billboard already reads adds no
	// second entry.
	EXPECT_EQ(d.m_ParticleInputs.Count(), 8u);
}

// A property whose export has no pin on the node holds the export's
// default: nothing else would write it.
TEST_F(RendererTest, DescriptionPropertyWithoutAPinHoldsTheDefault)
{
	CMaterialFile	material;
	material.AddFeature("Basic", true, false, { { "Basic.Power", T::DataType_Float }, { "Basic.Pinned", T::DataType_Float } });
	PParticleNodeRendererBillboard	node = NewRenderer(material.Path());
	ASSERT_NE(node, nullptr);
	// Both exports get the same default, so the different results below can come only from one
	// having a pin and the other not.
	for (const PParticleNodeTemplateExport &e : node->FeatureProperties())
		e->m_DefaultF = CFloat4(2.5f, 1.0f, 0.0f, 0.0f);
	// Unbinding leaves the export in the feature properties but without a pin that refers to it.
	node->FindInputPin("Basic.Power")->SetBoundExport(nullptr);
	TArray<T::CRendererBillboard>	out;
	ASSERT_EQ(node->AddRendererBillboard(out, kNone), 0u);
	// The records are copied into a declaration to read them through its typed look-ups. The
	// default of -1 passed there tells a missing property from a stored 0.
	SRendererDeclaration	declaration;
	for (const T::SRendererProperty &p : out[0].m_Properties)
		declaration.m_Properties.PushBack(p);
	EXPECT_EQ(declaration.GetPropertyValueF(CStringId("Basic.Power"), -1.0f), 2.5f);
	EXPECT_EQ(declaration.FindProperty(CStringId("Basic.Power"))->m_Type, 7u);
	EXPECT_EQ(declaration.GetPropertyValueF(CStringId("Basic.Pinned"), -1.0f), 0.0f) << "a pin's value comes with the compile";
}

TEST_F(RendererTest, DescriptionAdditionalInputs)
{
	// Lights and sounds have only position and enabled built in, so "General.Size", a built-in
	// input of the billboard, is an additional one here.
	for (bool sound : { false, true })
	{
		CMaterialFile	material;
		material.AddFeature("Basic", true, false, { { "General.Position", T::DataType_Float3, kLink }, { "General.Size", T::DataType_Float, kLink },
													{ "General.Turn", T::DataType_Orientation, kLink }, { "General.Ruled", T::DataType_Float, kLink },
													{ "General.Left", T::DataType_Float4, kLink } });
		TRefPtr<CParticleNodeRendererBase>	node;
		if (sound)
			node = NewRenderer<CParticleNodeRendererSound>(material.Path());
		else
			node = NewRenderer<CParticleNodeRendererLight>(material.Path());
		ASSERT_NE(node, nullptr);
		ASSERT_EQ(node->InputPinCount(), 5u);
		// Rule states 3 and 4 leave an input out, as does the list of pins to skip.
		node->FindInputPin("General.Ruled")->SetRuleState(sound ? 4 : 3);
		CParticleNodePinIn	*left = node->FindInputPin("General.Left");
		const CParticleNodeRendererBase::CSkippedPins	skipped(&left, 1);
		TArray<T::CRendererLight>	lights;
		TArray<T::CRendererSound>	sounds;
		ASSERT_EQ(sound ? node->AddRendererSound(sounds, skipped) : node->AddRendererLight(lights, skipped), 0u);
		const T::CRendererBase	&d = sound ? static_cast<const T::CRendererBase&>(sounds[0]) : lights[0];
		// Of the five pins, position is built in, "General.Ruled" is ruled out and "General.Left"
		// is skipped, which leaves two.
		ASSERT_EQ(d.m_AdditionalFields.Count(), 2u);
		EXPECT_EQ(d.m_AdditionalFields[0].m_Name.Id(), Id("General.Size"));
		EXPECT_EQ(d.m_AdditionalFields[0].m_Type, 31u);
		EXPECT_EQ(d.m_AdditionalFields[1].m_Name.Id(), Id("General.Turn"));
		EXPECT_EQ(d.m_AdditionalFields[1].m_Type, 36u);
		// An additional input gets semantic 100 plus its index in m_AdditionalFields: size is 100
		// and turn 101. GetAdditionalInputStreamId relies on the same numbering, so the two must
		// change together.
		EXPECT_EQ(InputList(d, { "General.Position", "General.Enabled", "General.Size", "General.Turn" }),
				  (std::vector<std::string>{ "General.Position:0", "General.Enabled:2", "General.Size:100", "General.Turn:101" }));
		EXPECT_EQ(d.m_Properties.Count(), 1u);		// the feature record only
		// With state 0 the pin counts again. The second call appends another description at index
		// 1 with three additional fields; "General.Left" stays out because the skip list is the
		// same.
		node->FindInputPin("General.Ruled")->SetRuleState(0);
		ASSERT_EQ(sound ? node->AddRendererSound(sounds, skipped) : node->AddRendererLight(lights, skipped), 1u);
		EXPECT_EQ((sound ? static_cast<const T::CRendererBase&>(sounds[1]) : lights[1]).m_AdditionalFields.Count(), 3u);
		// A new graph, so that the second pass does not start with the first pass's node in it.
		m_Graph = m_File->New<CParticleNodeGraph>();
	}
}

TEST_F(RendererTest, DescriptionFailuresLeaveTheArray)
{
	// Created before the failing call so that its message is captured.
	QwTest::CScopedCapture	log;
	CMaterialFile	material;
	// Without kLink this is a property. The same type is accepted as a link, where it becomes an
	// additional input of type 36.
	material.AddFeature("Basic", true, false, { { "General.Turn", T::DataType_Orientation } });
	PParticleNodeRendererBillboard	node = NewRenderer(material.Path());
	ASSERT_NE(node, nullptr);
	TArray<T::CRendererBillboard>	out;
	// One entry is put in beforehand, so an array left alone can be told from one that was
	// cleared.
	ASSERT_TRUE(out.PushBack(T::CRendererBillboard()) != kInvalidIndex);
	// An orientation property (not a per-particle input) has no description type.
	EXPECT_EQ(node->AddRendererBillboard(out, kNone), kInvalidIndex);
	EXPECT_EQ(out.Count(), 1u);
	bool	logged = false;
	// Searches every captured message for the exact text, so other messages in the log do no harm.
	for (const std::string &text : log->Texts())
		logged |= text == "Material '" + std::string(material.Path()) + "' - 'General.Turn' has an unsupported type 'orientation'.";
	EXPECT_TRUE(logged);
	// No material path, no description.
	PParticleNodeRendererBillboard	empty = NewRenderer(nullptr);
	ASSERT_NE(empty, nullptr);
	EXPECT_EQ(empty->AddRendererBillboard(out, kNone), kInvalidIndex);
	EXPECT_EQ(out.Count(), 1u);
}
