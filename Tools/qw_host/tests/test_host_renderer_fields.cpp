// What a layer keeps for its renderers, compiled from its source as the host
// plays it: the fields the renderers read keep their stores (the frame still
// draws), a renderer that is never enabled is dropped with the fields only it
// read, and every renderer left has the source location of its node, in the
// flat order of the descriptions (billboards before ribbons).
#include "host_scene.h"
#include "host_test_files.h"

#include "ps_descriptor.h"
#include "ps_mediums.h"
#include "ps_nodegraph_frontend.h"
#include "ps_nodegraph_frontend_output.h"
#include "ps_nodegraph_nodes_render.h"

#include "cp_ir_function.h"
#include "cp_ir_module.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace
{
	using namespace Flarewisp;
	using namespace QwHost;
	using namespace QwHostCheck;

	// The samples' billboard material with a "General.Enabled" input.
	std::string	BillboardMaterialWithEnable(const std::string &sample)
	{
		// Adds the input in two places, since the material lists its templates by id and declares
		// each as an object of its own: the id goes into the list, the object at the end of the
		// text. The two billboards of kEffect have a pin of this name.
		std::string	text = sample;
		const std::string	list = "\t\t\"$00000021\",\n\t\t\"$00000022\",\n";
		const size_t		at = text.find(list);
		// The anchor must match the sample's ids, tabs and line ends exactly. If the sample
		// changes, the empty string returned here fails the test's assertion instead of letting it
		// run on a material without the input.
		if (at == std::string::npos)
			return std::string();
		// Inserting at the end of the anchor puts the new id right after $00000022 and leaves the
		// rest of the list in place.
		text.insert(at + list.size(), "\t\t\"$00000025\",\n");
		text += "CParticleNodeTemplateExport\t$00000025\n{\n\tExportedName = \"General.Enabled\";\n\tExportedType = bool;\n\tType = Input;\n"
				"\tInputType = Link;\n\tCategoryName = {\n\t\t\"@eng:General\",\n\t};\n}\n";
		return text;
	}

	// A ribbon, then a billboard and a billboard whose enable input is the
	// constant false, over 8 particles; only the last reads q.
	const char	*const kEffect = R"(Version = 2.24.0.1;
CParticleNodeGraph	$00000100
{
	CustomName = "Fields";
	Public = true;
	Nodes = {
		"$00000101",
		"$00000102",
		"$00000103",
		"$00000104",
		"$00000105",
	};
}
CParticleNodeScript	$00000101
{
	OutputPins = {
		"$00000111",
		"$00000112",
		"$00000113",
		"$00000114",
		"$00000115",
		"$00000116",
		"$00000117",
	};
	Expression = "int i = sim.selfId().x;\np = float3(float(i) * 0.5 - 2.0, 0.0, 0.0);\nq = p + float3(0.0, 1.0, 0.0);\ns = 0.2;\nc = float4(1.0, 0.5, 0.25, 1.0);\nl = 10.0;\non = true;\noff = false;\n";
	ExecStage = Spawn;
}
CParticleNodePinOut	$00000111
{
	SelfName = "p";
	Owner = "$00000101";
	ConnectedPins = {
		"$00000121",
		"$00000131",
	};
}
CParticleNodePinOut	$00000112
{
	SelfName = "q";
	Owner = "$00000101";
	ConnectedPins = {
		"$00000141",
	};
}
CParticleNodePinOut	$00000113
{
	SelfName = "s";
	Owner = "$00000101";
	ConnectedPins = {
		"$00000122",
		"$00000132",
		"$00000142",
	};
}
CParticleNodePinOut	$00000114
{
	SelfName = "c";
	Owner = "$00000101";
	ConnectedPins = {
		"$00000123",
		"$00000133",
		"$00000143",
	};
}
CParticleNodePinOut	$00000115
{
	SelfName = "l";
	Owner = "$00000101";
	ConnectedPins = {
		"$00000151",
	};
}
CParticleNodePinOut	$00000116
{
	SelfName = "on";
	Owner = "$00000101";
	ConnectedPins = {
		"$00000134",
	};
}
CParticleNodePinOut	$00000117
{
	SelfName = "off";
	Owner = "$00000101";
	ConnectedPins = {
		"$00000144",
	};
}
CParticleNodeRendererRibbon	$00000102
{
	InputPins = {
		"$00000121",
		"$00000122",
		"$00000123",
	};
	Material = "ribbon.qwma";
	RendererFeatures = {
		"GeometryRibbon",
		"Diffuse",
		"Transparent",
	};
}
CParticleNodePinIn	$00000121
{
	SelfName = "General.Position";
	Type = float3;
	Owner = "$00000102";
	BaseType = float3;
	ConnectedPins = {
		"$00000111",
	};
}
CParticleNodePinIn	$00000122
{
	SelfName = "General.Size";
	Type = float;
	Owner = "$00000102";
	BaseType = float;
	ConnectedPins = {
		"$00000113",
	};
}
CParticleNodePinIn	$00000123
{
	SelfName = "Diffuse.Color";
	Type = float4;
	Owner = "$00000102";
	BaseType = float4;
	ConnectedPins = {
		"$00000114",
	};
}
CParticleNodeRendererBillboard	$00000103
{
	InputPins = {
		"$00000131",
		"$00000132",
		"$00000133",
		"$00000134",
	};
	Material = "billboard.qwma";
	RendererFeatures = {
		"GeometryBillboard",
		"Diffuse",
		"Transparent",
	};
}
CParticleNodePinIn	$00000131
{
	SelfName = "General.Position";
	Type = float3;
	Owner = "$00000103";
	BaseType = float3;
	ConnectedPins = {
		"$00000111",
	};
}
CParticleNodePinIn	$00000132
{
	SelfName = "General.Size";
	Type = float;
	Owner = "$00000103";
	BaseType = float;
	ConnectedPins = {
		"$00000113",
	};
}
CParticleNodePinIn	$00000133
{
	SelfName = "Diffuse.Color";
	Type = float4;
	Owner = "$00000103";
	BaseType = float4;
	ConnectedPins = {
		"$00000114",
	};
}
CParticleNodePinIn	$00000134
{
	SelfName = "General.Enabled";
	Type = bool;
	Owner = "$00000103";
	BaseType = bool;
	ConnectedPins = {
		"$00000116",
	};
}
CParticleNodeRendererBillboard	$00000104
{
	InputPins = {
		"$00000141",
		"$00000142",
		"$00000143",
		"$00000144",
	};
	Material = "billboard.qwma";
	RendererFeatures = {
		"GeometryBillboard",
		"Diffuse",
		"Transparent",
	};
}
CParticleNodePinIn	$00000141
{
	SelfName = "General.Position";
	Type = float3;
	Owner = "$00000104";
	BaseType = float3;
	ConnectedPins = {
		"$00000112",
	};
}
CParticleNodePinIn	$00000142
{
	SelfName = "General.Size";
	Type = float;
	Owner = "$00000104";
	BaseType = float;
	ConnectedPins = {
		"$00000113",
	};
}
CParticleNodePinIn	$00000143
{
	SelfName = "Diffuse.Color";
	Type = float4;
	Owner = "$00000104";
	BaseType = float4;
	ConnectedPins = {
		"$00000114",
	};
}
CParticleNodePinIn	$00000144
{
	SelfName = "General.Enabled";
	Type = bool;
	Owner = "$00000104";
	BaseType = bool;
	ConnectedPins = {
		"$00000117",
	};
}
CParticleNodeSetLife	$00000105
{
	InputPins = {
		"$00000151",
	};
	InfiniteLifeCheck = false;
}
CParticleNodePinIn	$00000151
{
	SelfName = "Life";
	Type = float;
	Owner = "$00000105";
	BaseType = float;
	ConnectedPins = {
		"$00000115",
	};
}
CParticleNodeGraph	$00000200
{
	CustomName = "Layers";
	Public = true;
	Nodes = {
		"$00000201",
		"$00000202",
	};
	Timeline = "$00000230";
	GraphType = Event;
}
CResourceDescriptor_EventStream	$00000231
{
	Times = {
		0.0000000e+00,
		0.0000000e+00,
		0.0000000e+00,
		0.0000000e+00,
		0.0000000e+00,
		0.0000000e+00,
		0.0000000e+00,
		0.0000000e+00,
	};
}
CParticleTimelineTrack	$00000232
{
	CustomName = "Start";
	EventStream = "$00000231";
}
CParticleTimeline	$00000230
{
	Tracks = {
		"$00000232",
	};
}
CParticleNodeEventStart	$00000201
{
	OutputPins = {
		"$00000211",
	};
	EventName = "Start";
}
CParticleNodePinOut	$00000211
{
	SelfName = "Signal";
	Type = event;
	Owner = "$00000201";
	BaseType = event;
	ConnectedPins = {
		"$00000221",
	};
}
CParticleNodeLayer	$00000202
{
	InputPins = {
		"$00000221",
	};
	NodeGraph = "$00000100";
}
CParticleNodePinIn	$00000221
{
	SelfName = "Spawn";
	Type = event;
	Owner = "$00000202";
	BaseType = event;
	ConnectedPins = {
		"$00000211",
	};
}
CParticleEffect	$00000300
{
	LayerGraph = "$00000200";
}
)";

	// The scene's one layer with renderers.
	const CParticleMedium	*RenderedMedium(CParticleMediumCollection &collection)
	{
		// Walks the mediums under the read lock and returns null if none has renderers; of
		// several, the last would win. The pointer is a plain one that holds no reference, so
		// callers use it while the scene that owns the collection is alive.
		const CParticleMedium	*found = nullptr;
		collection.LockMediumsRead();
		for (const PParticleMedium &medium : collection.MediumsLocked())
		{
			// A medium may have no descriptor, so that is tested before its renderer count.
			if (medium->Descriptor() != nullptr && medium->Descriptor()->RendererCount() != 0)
				found = medium.Get();
		}
		collection.UnlockMediumsRead();
		return found;
	}

	// The fields whose name ends with `suffix` that some compiled program
	// stores into.
	u32		StoredFieldsNamed(const CParticleDescriptor &layer, const char *suffix)
	{
		// Goes through the IR of each stage program the layer has and gathers the names of the
		// external fields it stores into. Names are kept in a set, so a field stored by several
		// stages, or several times in one, counts once.
		const std::string		end(suffix);
		std::set<std::string>	stored;
		const Nodegraph::CFrontendStageTable	&programs = layer.Programs();
		for (Nodegraph::SStageSlot s = programs.First(); !programs.IsEnd(s); s = programs.Next(s))
		{
			const CCompilerIR	*ir = programs.At(s).Get();
			// A program without a function is passed over, as the loop condition tests for it
			// before reading its count.
			for (u32 i = 0; ir->Function() != nullptr && i < ir->Function()->Count(); ++i)
			{
				const Compiler::IR::SOp_Generic	&op = ir->Function()->At(i);
				// The index is checked against the externals before it is used to look up the name
				// below.
				if (op.m_Opcode != Compiler::IR::Opcode_StoreToExternal || op.m_ExternalIndex >= ir->Externals().Count())
					continue;
				const std::string	name = ir->Externals()[op.m_ExternalIndex].m_Name.ToString().Str();
				// The length is compared first, because the unsigned subtraction would wrap for a
				// name shorter than the suffix.
				if (name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0)
					stored.insert(name);
			}
		}
		return u32(stored.size());
	}

	// The node a location names first.
	const CBaseObject	*FirstOrigin(const SCompilerLocation &location)
	{
		// An origin is stored as an integer that holds the node's address, so the result may be
		// used while the effect's nodes are loaded, here as long as the scene lives. A location
		// without origins gives null.
		return location.m_Origins.Count() != 0 ? reinterpret_cast<const CBaseObject*>(uintptr_t(location.m_Origins[0])) : nullptr;
	}
}

// Writes a pack of one effect and two materials, plays one frame of it, then checks in turn what
// the compiler kept, where each kept renderer came from, and what is drawn.
TEST(HostRendererFields, RenderersKeepTheirFieldsAndLocations)
{
	const CTestFolder	folder("qw_host_renderer_fields");
	const std::string	samples = QW_HOST_SAMPLES_DIR;
	const std::string	&root = folder.Path();
	// The changed material is written under the sample's own name, which is the one both billboard
	// nodes of kEffect refer to.
	const std::string	material = BillboardMaterialWithEnable(ReadText(samples + "/billboard.qwma"));
	ASSERT_FALSE(material.empty());
	ASSERT_TRUE(WriteText(root + "/billboard.qwma", material));
	ASSERT_TRUE(WriteText(root + "/ribbon.qwma", ReadText(samples + "/ribbon.qwma")));
	ASSERT_TRUE(WriteText(root + "/fields.qwfx", kEffect));
	{
		// The scene ends with this block, before the test folder it was read from goes.
		CHostScene	scene;
		ASSERT_TRUE(scene.Read((root + "/fields.qwfx").c_str(), stderr) && scene.Start(stderr));
		// One short step is enough: the Start track holds eight events at time 0, one for each
		// particle, and a life of 10 seconds keeps them alive well past 1/60 s.
		scene.Collection().UpdateDt(1.0f / 60.0f);
		// Waits without a time limit for the update to end, so that the storage read below is no
		// longer being written.
		scene.Collection().UpdateFence(CEvent::Infinite);
		const CParticleMedium		*medium = RenderedMedium(scene.Collection());
		ASSERT_NE(medium, nullptr);
		const CParticleDescriptor	*layer = medium->Descriptor();
		const Nodegraph::CFrontendOutput	*output = layer->FrontendOutput();
		ASSERT_NE(output, nullptr);

		// The billboard that is never enabled is gone, and so are the stores of
		// q, which only it read; the two renderers left share the field of p.
		ASSERT_EQ(output->m_Renderers.Count(), 2u);
		EXPECT_EQ(output->m_Renderers.m_Billboards.Count(), 1u);
		EXPECT_EQ(output->m_Renderers.m_Ribbons.Count(), 1u);
		// The names are matched by their end, so whatever stands before the pin's name does not
		// matter. A count of 2 would mean that the store of q was kept, or that the two renderers
		// had each been given a position field of their own.
		EXPECT_EQ(StoredFieldsNamed(*layer, "General.Position"), 1u);

		// One location per description: the billboard's node, then the ribbon's.
		ASSERT_EQ(output->m_RendererLocations.Count(), 2u);
		// The graph lists the ribbon's node before the billboards', so this order comes from the
		// descriptions and not from the source. The cast gives null for a node of another class,
		// so a swapped pair fails the two assertions below.
		const CParticleNodeRendererBillboard	*billboard = HBO::Cast<CParticleNodeRendererBillboard>(FirstOrigin(output->m_RendererLocations[0]));
		const CParticleNodeRendererRibbon		*ribbon = HBO::Cast<CParticleNodeRendererRibbon>(FirstOrigin(output->m_RendererLocations[1]));
		ASSERT_NE(billboard, nullptr);
		ASSERT_NE(ribbon, nullptr);
		// The class alone would also accept the node of the billboard that was dropped. Comparing
		// the UIDs ties each location to the very node its description was made from.
		EXPECT_EQ(billboard->UID(), output->m_Renderers.m_Billboards[0].m_RendererUID);
		EXPECT_EQ(ribbon->UID(), output->m_Renderers.m_Ribbons[0].m_RendererUID);

		// Both draw the 8 particles, each in a batch of its own.
		ASSERT_NE(medium->Storage(), nullptr);
		// Nothing has died and nothing was spawned twice: eight events, eight particles.
		EXPECT_EQ(medium->Storage()->ParticleCount(), 8u);
		SCamera	camera;
		// The particles stand at x = i * 0.5 - 2.0, so from -2 to 1.5 for ids 0 to 7, well inside
		// the view, which reaches about 5.8 to each side at a distance of 10.
		ASSERT_TRUE(BuildCamera(CFloat3(0.0f, 0.0f, 10.0f), CFloat3(0.0f), 60.0f, 64, 64, camera));
		CTriangleCapture	capture;
		ASSERT_TRUE(scene.Renderer().RenderFrame(camera, capture));
		// One batch for the billboard and one for the ribbon. A third would come from the renderer
		// that should be gone, and a single one would mean that a renderer lost a field it reads.
		ASSERT_EQ(capture.BatchCount(), 2u);
		// It is enough here that each batch has geometry, as the number of indices differs between
		// ribbons and billboards.
		for (u32 b = 0; b < capture.BatchCount(); ++b)
			EXPECT_NE(capture.Indices(b).Count(), 0u) << b;
	}
}

// A renderer's constant input of the same value as another constant of the
// layer (the fall sample's size 0.25 with a life of 4, whose 1/life is 0.25
// too) keeps a field of its own: the two were once stored as one, and the
// layer failed to build without its renderer's stream.
TEST(HostRendererFields, AConstantInputEqualToAnotherConstantKeepsItsField)
{
	// Plays the fall sample with its life changed so that two constants of the layer meet, then
	// checks that its billboards are still drawn in full.
	const CTestFolder	folder("qw_host_renderer_constant");
	const std::string	samples = QW_HOST_SAMPLES_DIR;
	const std::string	&root = folder.Path();
	std::string			effect = ReadText(samples + "/fall.qwfx");
	const size_t		life = effect.find("l = 5.0;");
	// Should the sample's text change, the test stops here rather than pass without the two equal
	// constants it is about.
	ASSERT_NE(life, std::string::npos);
	// The text replaced is 8 characters long. With a life of 5 the inverse is 0.2 and differs from
	// the size; with 4 it is 0.25, the same value as the size.
	effect.replace(life, 8, "l = 4.0;");
	ASSERT_TRUE(WriteText(root + "/billboard.qwma", ReadText(samples + "/billboard.qwma")));
	ASSERT_TRUE(WriteText(root + "/fall.qwfx", effect));
	{
		CHostScene	scene;
		// Start has to succeed with the equal constants in place, so a layer that does not build
		// is caught here already.
		ASSERT_TRUE(scene.Read((root + "/fall.qwfx").c_str(), stderr) && scene.Start(stderr));
		scene.Collection().UpdateDt(1.0f / 60.0f);
		scene.Collection().UpdateFence(CEvent::Infinite);
		const CParticleMedium	*medium = RenderedMedium(scene.Collection());
		ASSERT_NE(medium, nullptr);
		ASSERT_NE(medium->Storage(), nullptr);
		EXPECT_EQ(medium->Storage()->ParticleCount(), 4u);
		SCamera	camera;
		// Eye and target are both raised by 2, so the view stays level and is centred on y = 2.
		ASSERT_TRUE(BuildCamera(CFloat3(0.0f, 2.0f, 10.0f), CFloat3(0.0f, 2.0f, 0.0f), 60.0f, 64, 64, camera));
		CTriangleCapture	capture;
		ASSERT_TRUE(scene.Renderer().RenderFrame(camera, capture));
		// The sample has one renderer to draw, so one batch is expected, and the index count below
		// reads batch 0.
		ASSERT_EQ(capture.BatchCount(), 1u);
		// A quad is two triangles, so 6 indices, and four particles give 24. A renderer without
		// its size stream would not reach this number.
		EXPECT_EQ(capture.Indices(0).Count(), 4u * 6u);
	}
}
