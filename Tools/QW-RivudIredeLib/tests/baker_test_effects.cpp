/*
 * Starts the libraries that effect compilation needs and writes effect sources into a test world,
 * reporting failed steps through the test framework's expectations. The library object records
 * each started part in a member, so its destructor can undo a partial startup. A source file owns
 * a context, creates graphs and nodes in it, links them, and is serialized by Write. Graph
 * contents go in before SetLayers, which builds the graphs and turns them into layers. The
 * material writer runs before the effect that names its path.
 */
#include "baker_test_effects.h"

#include "ps_nodegraph_layer.h"
#include "ps_nodegraph_nodes_events.h"
#include "ps_nodegraph_nodes_math.h"
#include "ps_nodegraph_simple_nodes.h"
#include "ps_nodegraph_template_export.h"
#include "ps_samplers_event_stream.h"
#include "ps_timeline.h"

#include "cbvm_backend.h"
#include "cp_backend.h"
#include "cp_compiler.h"
#include "hbo_file.h"
#include "hbo_internals.h"
#include "im_imaging.h"
#include "im_resource.h"
#include "kr_plugins.h"

#include <filesystem>

namespace QwBakerTest
{
	// Starts compiler, imaging and CPU back end in that order. m_Ok turns true only at the end, so
	// an early return leaves it false while the other members tell the destructor what is running.
	CEffectLibraries::CEffectLibraries()
	{
		if (!m_Libraries.m_Ok)
			return;
		m_Compiler = CQWCompiler::Startup(CQWCompilerBase::Config());
		// Imaging is started only if the compiler came up, so a false m_Imaging covers a failure
		// of either.
		m_Imaging = m_Compiler && CQWImaging::Startup(CQWImagingBase::Config());
		if (!m_Imaging)
			return;
		// A back end that is already registered is used as it is. m_VM then stays null, and the
		// destructor leaves that back end to its owner.
		if (CCompilerBackendHandler::FindBackendByName("CPU_VM") == nullptr)
		{
			CCompilerBackendCPU_VM	*vm = CCompilerBackendCPU_VM::GetOrCreate();
			if (vm == nullptr || !CPluginsInternals::AddPlugin(vm, true, CString(CCompilerBackendCPU_VM::kPluginPath), nullptr))
				return;
			// Set only once the plugin has been added, so the destructor never unloads one that
			// was not.
			m_VM = vm;
		}
		m_Ok = true;
	}

	// Undoes the startup in reverse order and skips whatever was not started, so it also handles a
	// constructor that returned early.
	CEffectLibraries::~CEffectLibraries()
	{
		if (m_VM != nullptr)
		{
			// The plugin is unregistered before its instance is destroyed, so the plugin list
			// never refers to a destroyed back end.
			CPluginsInternals::UnloadPlugin(static_cast<CCompilerBackendCPU_VM*>(m_VM));
			CCompilerBackendCPU_VM::Destroy();
		}
		if (m_Imaging)
			CQWImaging::Shutdown();
		if (m_Compiler)
			CQWCompiler::Shutdown();
	}

	//----------------------------------------------------------------------------

	bool	Connect(CParticleNode *from, u32 out, CParticleNode *to, u32 in)
	{
		// A null node gives a null pin, so null nodes and missing pins return false like a refused
		// link. Callers put the result in an expectation.
		CParticleNodePinOut	*o = from != nullptr ? from->OutputPin(out) : nullptr;
		CParticleNodePinIn	*i = to != nullptr ? to->InputPin(in) : nullptr;
		return o != nullptr && i != nullptr && i->LinkTo(o);
	}

	// Opens or creates the file in a context over the world's resources. With `fresh` the old file
	// is removed first, so nothing from an earlier write is loaded.
	CSourceFile::CSourceFile(CBakeWorld &world, const char *virtualPath, bool fresh)
	:	m_World(world)
	,	m_Path(virtualPath)
	{
		if (fresh)
			std::filesystem::remove(world.PackPath(virtualPath));
		m_Context = Mem::New<HBO::CContext>(&world.Resources());
		m_File = m_Context->LoadOrCreateFileFromPath(CString(virtualPath));
	}

	// Node, effect and file references go first, then the files are unloaded and the context is
	// deleted. Reversing this would release objects after their context had gone.
	CSourceFile::~CSourceFile()
	{
		m_Keep.clear();
		m_Effect = nullptr;
		m_File = nullptr;
		m_Context->UnloadAllFiles();
		Mem::Delete(m_Context);
	}

	CParticleEffect	&CSourceFile::Effect()
	{
		// Prefers an effect the file already holds and creates one only when there is none. The
		// pointer is cached, so every caller edits the same object.
		if (m_Effect == nullptr)
			m_Effect = HBO::Cast<CParticleEffect>(m_File->FindFirstObjectOfClass(CParticleEffect::m_Handler).Get());
		if (m_Effect == nullptr)
			m_Effect = New<CParticleEffect>();
		return *m_Effect;
	}

	PParticleNodeGraph	CSourceFile::Graph(const char *name, bool eventGraph)
	{
		PParticleNodeGraph	graph = New<CParticleNodeGraph>();
		// The field values are named locals because SetField takes their addresses; the graph type
		// is an s32 rather than the enum for the same reason.
		const CStringUnicode	wide = CStringUnicode::FromUTF8(name);
		const bool				isPublic = true;
		const s32				type = eventGraph ? CParticleNodeGraph::GraphType_Event : CParticleNodeGraph::GraphType_Data;
		EXPECT_TRUE(graph->SetField(graph->FindFieldIndex("CustomName"), &wide));
		EXPECT_TRUE(graph->SetField(graph->FindFieldIndex("Public"), &isPublic));
		EXPECT_TRUE(graph->SetField(graph->FindFieldIndex("GraphType"), &type));
		return graph;
	}

	// Makes the event graph that starts the given graphs as layers and links it into the effect.
	// Each graph must already have its exports and nodes, since it is built here.
	void	CSourceFile::SetLayers(std::initializer_list<CParticleNodeGraph*> graphs)
	{
		PParticleNodeGraph	layers = Graph("Layers", true);
		// One burst at the start: a timeline track and the node starting from it.
		TRefPtr<CResourceDescriptor_EventStream>	burst = New<CResourceDescriptor_EventStream>();
		burst->m_Times.PushBack(0.0f);
		TRefPtr<CParticleTimelineTrack>	track = New<CParticleTimelineTrack>();
		track->m_Name = CStringUnicode::FromUTF8("Start");
		track->m_EventChannel = burst.Get();
		TRefPtr<CParticleTimeline>	timeline = New<CParticleTimeline>();
		timeline->m_Tracks.PushBack(track.Get());
		const HBO::PLinkValue	timelineLink(timeline.Get());
		EXPECT_TRUE(layers->SetField(layers->FindFieldIndex("Timeline"), &timelineLink));
		TRefPtr<CParticleNodeEventStart>	start = CParticleNodeEventStart::CreateInGraph(layers.Get());
		// ASSERT_NE returns from the function on failure, which works only because SetLayers
		// returns void. The layer graph is then never linked to the effect.
		ASSERT_NE(start, nullptr);
		// Matches the track name set above, which connects the node to the burst at time 0.
		const CStringUnicode	startName = CStringUnicode::FromUTF8("Start");
		EXPECT_TRUE(start->SetField(start->FindFieldIndex("EventName"), &startName));
		m_Keep.push_back(PBaseObject(start.Get()));
		for (CParticleNodeGraph *graph : graphs)
		{
			// Built before the layer node is created from it, as the layer is made from the
			// finished graph.
			EXPECT_TRUE(graph->Build());
			TRefPtr<CParticleNodeLayer>	layer = CParticleNodeLayer::CreateInGraph(layers.Get(), graph);
			EXPECT_NE(layer, nullptr);
			m_Keep.push_back(PBaseObject(layer.Get()));
			// Every layer hangs on the same output of the start node, so all of them start with
			// the one burst.
			EXPECT_TRUE(Connect(start.Get(), 0, layer.Get(), 0));
		}
		EXPECT_TRUE(layers->Build());
		// The link value wraps the layer graph and is stored through the reflected field. It is
		// set after the build, when all layers are in place.
		const HBO::PLinkValue	link(layers.Get());
		EXPECT_TRUE(Effect().SetField(CParticleEffect::FindFieldIndex("LayerGraph"), &link));
	}

	TRefPtr<CParticleNodeTemplateExport>	CSourceFile::Export(CParticleNodeGraph *graph, const char *name, T type, bool attribute, const char *category)
	{
		TRefPtr<CParticleNodeTemplateExport>	e = CParticleNodeTemplateExport::CreateInGraph(graph, false, type);
		// EXPECT_NE followed by a return stands in for ASSERT_NE, which can't be used in a
		// function that returns a value.
		EXPECT_NE(e, nullptr);
		if (e == nullptr)
			return e;
		const CString	text(name);
		EXPECT_TRUE(e->SetField(e->FindFieldIndex("ExportedName"), &text));
		// Only attributes set InputType; a plain input keeps the default of the created node.
		if (attribute)
		{
			const s32	input = CParticleNodeTemplateExport::InputType_Attribute;
			EXPECT_TRUE(e->SetField(e->FindFieldIndex("InputType"), &input));
		}
		if (category != nullptr && category[0] != '\0')
			e->m_CategoryName.Set(CStringLocalized::kEnglish, CStringUnicode::FromUTF8(category));
		m_Keep.push_back(PBaseObject(e.Get()));
		return e;
	}

	// Adds a set-life node fed by output 0 of `life`. With a null `life` it first creates a
	// constant of 1, so the particles still get a finite life.
	void	CSourceFile::SetLife(CParticleNodeGraph *graph, CParticleNode *life)
	{
		TRefPtr<CParticleNodeSetLife>	set = CParticleNodeSetLife::CreateInGraph(graph);
		ASSERT_NE(set, nullptr);
		// Turns the infinite-life option off so that the linked value is the one that counts.
		set->m_InfiniteLifeCheck = false;
		m_Keep.push_back(PBaseObject(set.Get()));
		if (life == nullptr)
		{
			TRefPtr<CParticleNodeConstant>	c = CParticleNodeConstant::CreateInGraph(graph, Nodegraph::DataType_Float);
			ASSERT_NE(c, nullptr);
			c->m_ValueF = CFloat4(1.0f);
			m_Keep.push_back(PBaseObject(c.Get()));
			life = c.Get();
		}
		EXPECT_TRUE(Connect(life, 0, set.Get(), 0));
	}

	TRefPtr<CParticleNodeSamplerData_Image>	CSourceFile::ImageNode(CParticleNodeGraph *graph, const char *texture)
	{
		TRefPtr<CParticleNodeSamplerData_Image>	node = CParticleNodeSamplerData_Image::CreateNode(graph);
		EXPECT_NE(node, nullptr);
		if (node == nullptr)
			return node;
		// The texture path belongs to the node's resource descriptor, not to the node. If the
		// descriptor isn't an image, the expectation fails but the node is still returned.
		CResourceDescriptor_Image	*desc = HBO::Cast<CResourceDescriptor_Image>(node->ResourceDesc());
		EXPECT_NE(desc, nullptr);
		if (desc != nullptr)
			desc->m_TextureResource = CString(texture);
		m_Keep.push_back(PBaseObject(node.Get()));
		return node;
	}

	TRefPtr<CParticleNodeRendererBillboard>	CSourceFile::Billboard(CParticleNodeGraph *graph, const char *material)
	{
		TRefPtr<CParticleNodeRendererBillboard>	node = CParticleNodeRendererBillboard::CreateInGraph(graph);
		EXPECT_NE(node, nullptr);
		if (node == nullptr)
			return node;
		const CString	path(material);
		EXPECT_TRUE(node->SetField(CParticleNodeRendererBase::MaterialFieldIndex(), &path));
		// Kept until the file object is destroyed, so the node stays referenced after the caller
		// drops the returned pointer.
		m_Keep.push_back(PBaseObject(node.Get()));
		return node;
	}

	void	CSourceFile::AddTemplate(CParticleNodeGraph *graph)
	{
		// Rebuilds the list from the existing templates plus the new one, then replaces the field
		// in a single SetField call.
		HBO::TFieldArray<HBO::PLinkValue>	list;
		for (const auto &link : Effect().m_Templates)
			list.PushBack(HBO::PLinkValue(link.Get()));
		list.PushBack(HBO::PLinkValue(graph));
		EXPECT_TRUE(Effect().SetField(CParticleEffect::FindFieldIndex("Templates"), &list));
	}

	// Returns only the result of the final write. Earlier failed expectations are recorded by the
	// test framework and don't change this value.
	bool	CSourceFile::Write()
	{
		const std::string	physical = m_World.PackPath(m_Path);
		WriteFile(physical, "");		// the folders
		// Makes the file count as text, so a source loaded from binary isn't written back in that
		// form.
		m_File->SetLoadedFromBinary(false);
		return m_File->Write(CString(physical.c_str()), true);
	}

	//----------------------------------------------------------------------------

	bool	WriteMaterial(CBakeWorld &world, const char *materialPath, const char *interfacePath, std::initializer_list<const char*> features)
	{
		// Written and checked before the material, whose descriptions point to this file by its
		// pack path.
		CSourceFile	ri(world, interfacePath, true);
		TRefPtr<CEngineRendererInterface>	interface = ri.New<CEngineRendererInterface>();
		interface->m_InterfaceName = CString("Flarewisp");
		for (const char *name : features)
		{
			TRefPtr<CParticleRendererFeature>	feature = ri.New<CParticleRendererFeature>();
			feature->m_FeatureName = CString(name);
			TRefPtr<CParticleNodeTemplateExport>	value = ri.New<CParticleNodeTemplateExport>();
			// Derived from the feature name, so "Glow" exports the float property "Glow.Value".
			value->m_ExportedName = CString((std::string(name) + ".Value").c_str());
			value->m_ExportedType = T::DataType_Float;
			feature->m_Properties.PushBack(value.Get());
			interface->m_RendererFeatures.PushBack(feature.Get());
		}
		if (!ri.Write())
			return false;

		CSourceFile	ma(world, materialPath, true);
		TRefPtr<CParticleRendererMaterial>	material = ma.New<CParticleRendererMaterial>();
		for (const char *name : features)
		{
			TRefPtr<CParticleRendererFeatureDesc>	desc = ma.New<CParticleRendererFeatureDesc>();
			// Path and feature name together identify the feature, so both must match what was
			// written to the interface file.
			desc->m_RendererInterfacePath = CString(interfacePath);
			desc->m_RendererFeatureName = CString(name);
			desc->m_Mandatory = true;
			desc->m_EnabledByDefault = true;
			material->m_RendererFeatures.PushBack(desc.Get());
		}
		return ma.Write();
	}

	bool	WriteFireEffect(CBakeWorld &world, const char *path, const std::function<void(CSourceFile &fx)> &more)
	{
		// The material has to exist under this path first, since both billboards below name it.
		if (!WriteMaterial(world, "Materials/Flame.qwma", "Materials/Flame.qwri", { "GeometryBillboard", "Diffuse", "Glow" }))
			return false;
		CSourceFile	fx(world, path, true);
		PParticleNodeGraph	sparks = fx.Graph("Sparks");
		PParticleNodeGraph	smoke = fx.Graph("Smoke");
		TRefPtr<CParticleNodeTemplateExport>	life = fx.Export(sparks.Get(), "Life", T::DataType_Float, true, "Timing");
		life->m_DefaultF = CFloat4(2.0f);
		fx.SetLife(sparks.Get(), life.Get());
		fx.Billboard(sparks.Get(), "Materials/Flame.qwma");
		// The same attribute name and category as in "Sparks" but a default of 3 instead of 2, so
		// the two layers differ in their default life.
		TRefPtr<CParticleNodeTemplateExport>	life3 = fx.Export(smoke.Get(), "Life", T::DataType_Float, true, "Timing");
		life3->m_DefaultF = CFloat4(3.0f);
		fx.SetLife(smoke.Get(), life3.Get());
		TRefPtr<CParticleNodeTemplateExport>	mask = fx.Export(smoke.Get(), "Mask", T::DataType_DataImage, true);
		// Links the image node to the export's input, so the texture becomes the default of
		// "Mask". Connect returns false if either node is null.
		EXPECT_TRUE(Connect(fx.ImageNode(smoke.Get(), "Textures/mask.png").Get(), 0, mask.Get(), 0));
		fx.Billboard(smoke.Get(), "Materials/Flame.qwma");
		fx.SetLayers({ sparks.Get(), smoke.Get() });
		// The callback sees the effect with its layers already linked, and whatever it adds is
		// included in the write below.
		if (more != nullptr)
			more(fx);
		return fx.Write();
	}
}
