/*
 * Builds effect, material and renderer-interface files from runtime objects and writes them into a
 * source pack. Each source file owns an object context; graphs, nodes and resources are created in
 * it, wired together, then serialized by Write. Failures gather in one flag per file, so most
 * building steps need no check by the caller and Write reports the outcome. Graph contents must be
 * complete before SetLayers, which builds each graph and makes a layer from it. The effect writers
 * at the end first write the shared material, then an effect that refers to it by pack path.
 */
#include "baker_effect_sources.h"

#include "ps_nodegraph_layer.h"
#include "ps_nodegraph_nodes_events.h"
#include "ps_nodegraph_nodes_math.h"
#include "ps_nodegraph_simple_nodes.h"
#include "ps_nodegraph_template_export.h"
#include "ps_samplers_event_stream.h"
#include "ps_timeline.h"

#include "hbo_file.h"
#include "hbo_internals.h"
#include "kr_resources.h"

#include <cstring>
#include <filesystem>
#include <fstream>

namespace QwBakerTest
{
	// Starts the runtime on a kernel that is already running and keeps the result in m_Ok, which
	// users must test before building effects.
	CEffectLibraries::CEffectLibraries()
	{
		SEditorRuntimeOptions	options;
		options.m_AboveKernel = true;
		m_Ok = m_Runtime.Start(options, stderr);
	}

	//----------------------------------------------------------------------------

	namespace
	{
		// Sets a reflected field by name. SetField receives only the address of the value, so V
		// has to be the field's own storage type; this is why enum values are passed as s32 below.
		template<typename V>
		bool	Set(CBaseObject &object, const char *field, const V &value)
		{
			return object.SetField(object.FindFieldIndex(CStringView(field)), &value);
		}
	}

	// Opens or creates the object file in a context of its own. A null file is recorded as a
	// failure here, and Write tests that flag before it uses the file.
	CSourceFile::CSourceFile(const SSourcePack &pack, const char *virtualPath, bool fresh)
	:	m_Pack(pack)
	,	m_Path(virtualPath)
	{
		// The error code keeps remove from throwing. A file that doesn't exist yet is no error, so
		// `fresh` also works on the first run.
		std::error_code	ec;
		if (fresh)
			std::filesystem::remove(m_Pack.m_Root + "/" + m_Path, ec);
		m_Context = Mem::New<HBO::CContext>(m_Pack.m_Resources);
		m_File = m_Context->LoadOrCreateFileFromPath(CString(virtualPath));
		m_Failed = m_File == nullptr;
	}

	// Drops the references to nodes, effect and file before the context unloads its files and is
	// deleted. Otherwise they would be released after the context that made the objects had gone.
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
		// The first call looks for an effect already in the file, as when an existing source is
		// reopened, and creates one only if there is none. Later calls return the cached object.
		if (m_Effect == nullptr)
			m_Effect = HBO::Cast<CParticleEffect>(m_File->FindFirstObjectOfClass(CParticleEffect::m_Handler).Get());
		if (m_Effect == nullptr)
			m_Effect = New<CParticleEffect>();
		return *m_Effect;
	}

	// Null nodes and missing pins are accepted and mark the file as failed, so callers can pass
	// the result of a creation step without testing it.
	void	CSourceFile::Connect(CParticleNode *from, u32 out, CParticleNode *to, u32 in)
	{
		CParticleNodePinOut	*o = from != nullptr ? from->OutputPin(out) : nullptr;
		CParticleNodePinIn	*i = to != nullptr ? to->InputPin(in) : nullptr;
		_Check(o != nullptr && i != nullptr && i->LinkTo(o));
	}

	PParticleNodeGraph	CSourceFile::Graph(const char *name, bool eventGraph)
	{
		PParticleNodeGraph	graph = New<CParticleNodeGraph>();
		// New has already recorded the failure, so returning the null pointer is enough.
		if (graph == nullptr)
			return graph;
		// Held as s32 because Set passes the address of the value on to the reflected field.
		const s32	type = eventGraph ? CParticleNodeGraph::GraphType_Event : CParticleNodeGraph::GraphType_Data;
		_Check(Set(*graph, "CustomName", CStringUnicode::FromUTF8(name)) && Set(*graph, "Public", true) && Set(*graph, "GraphType", type));
		return graph;
	}

	// Builds an event graph whose start node feeds one layer node per given graph, then makes it
	// the effect's layer graph. The chain is timeline, track, event stream with one time at 0,
	// then the start node.
	void	CSourceFile::SetLayers(TMemoryView<CParticleNodeGraph* const> graphs)
	{
		PParticleNodeGraph	layers = Graph("Layers", true);
		TRefPtr<CResourceDescriptor_EventStream>	burst = New<CResourceDescriptor_EventStream>();
		TRefPtr<CParticleTimelineTrack>	track = New<CParticleTimelineTrack>();
		TRefPtr<CParticleTimeline>		timeline = New<CParticleTimeline>();
		if (layers == nullptr || burst == nullptr || track == nullptr || timeline == nullptr)
			return;
		burst->m_Times.PushBack(0.0f);
		track->m_Name = CStringUnicode::FromUTF8("Start");
		track->m_EventChannel = burst.Get();
		timeline->m_Tracks.PushBack(track.Get());
		_Check(Set(*layers, "Timeline", HBO::PLinkValue(timeline.Get())));
		TRefPtr<CParticleNodeEventStart>	start = _Check(CParticleNodeEventStart::CreateInGraph(layers.Get()));
		if (start == nullptr)
			return;
		// The same text as the track's name above; the two must stay equal for the track to drive
		// this node.
		_Check(Set(*start, "EventName", CStringUnicode::FromUTF8("Start")));
		// m_Keep holds a reference to each created node until the file object is destroyed, beyond
		// the life of the local pointer.
		m_Keep.push_back(PBaseObject(start.Get()));
		for (CParticleNodeGraph *graph : graphs)
		{
			// The graph is built before a layer is made from it, so its exports and nodes have to
			// be added before SetLayers is called.
			_Check(graph->Build());
			TRefPtr<CParticleNodeLayer>	layer = _Check(CParticleNodeLayer::CreateInGraph(layers.Get(), graph));
			m_Keep.push_back(PBaseObject(layer.Get()));
			// Output 0 of the start node is linked to input 0 of every layer, so one burst starts
			// them all.
			Connect(start.Get(), 0, layer.Get(), 0);
		}
		// The link is set only when the build succeeds; a failure of either marks the file.
		_Check(layers->Build() && Set(Effect(), "LayerGraph", HBO::PLinkValue(layers.Get())));
	}

	// Creates an export node in the graph and names it. Without `attribute` the InputType field is
	// left at its default, and an empty or null category leaves the category name unset.
	TRefPtr<CParticleNodeTemplateExport>	CSourceFile::Export(CParticleNodeGraph *graph, const char *name, T type, bool attribute, const char *category)
	{
		TRefPtr<CParticleNodeTemplateExport>	e = _Check(CParticleNodeTemplateExport::CreateInGraph(graph, false, type));
		if (e == nullptr)
			return e;
		_Check(Set(*e, "ExportedName", CString(name)));
		if (attribute)
			_Check(Set(*e, "InputType", s32(CParticleNodeTemplateExport::InputType_Attribute)));
		if (category != nullptr && category[0] != '\0')
			e->m_CategoryName.Set(CStringLocalized::kEnglish, CStringUnicode::FromUTF8(category));
		m_Keep.push_back(PBaseObject(e.Get()));
		return e;
	}

	void	CSourceFile::SetLife(CParticleNodeGraph *graph, CParticleNode *life)
	{
		// The 1.0 is used only when `life` is null; otherwise the given node supplies the value.
		_SetLife(graph, life, 1.0f);
	}

	// Shared by both SetLife overloads. A null `life` is replaced by a constant node holding
	// `seconds`, and output 0 of whichever node results feeds the set-life node.
	void	CSourceFile::_SetLife(CParticleNodeGraph *graph, CParticleNode *life, float seconds)
	{
		TRefPtr<CParticleNodeSetLife>	set = _Check(CParticleNodeSetLife::CreateInGraph(graph));
		if (set == nullptr)
			return;
		set->m_InfiniteLifeCheck = false;
		m_Keep.push_back(PBaseObject(set.Get()));
		if (life == nullptr)
		{
			TRefPtr<CParticleNodeConstant>	c = _Check(CParticleNodeConstant::CreateInGraph(graph, Nodegraph::DataType_Float));
			if (c == nullptr)
				return;
			c->m_ValueF = CFloat4(seconds);
			m_Keep.push_back(PBaseObject(c.Get()));
			life = c.Get();
		}
		Connect(life, 0, set.Get(), 0);
	}

	void	CSourceFile::SetLife(CParticleNodeGraph *graph, float seconds)
	{
		// The null node selects the constant branch, so `seconds` becomes the particle life.
		_SetLife(graph, nullptr, seconds);
	}

	TRefPtr<CParticleNodeSamplerData_Image>	CSourceFile::ImageNode(CParticleNodeGraph *graph, const char *texture)
	{
		TRefPtr<CParticleNodeSamplerData_Image>	node = _Check(CParticleNodeSamplerData_Image::CreateNode(graph));
		// A failed node creation also gives a null descriptor, so both cases pass through the
		// checks below without a dereference.
		CResourceDescriptor_Image	*desc = node != nullptr ? HBO::Cast<CResourceDescriptor_Image>(node->ResourceDesc()) : nullptr;
		_Check(desc != nullptr);
		if (desc != nullptr)
			desc->m_TextureResource = CString(texture);
		m_Keep.push_back(PBaseObject(node.Get()));
		return node;
	}

	TRefPtr<CParticleNodeRendererBillboard>	CSourceFile::Billboard(CParticleNodeGraph *graph, const char *material)
	{
		TRefPtr<CParticleNodeRendererBillboard>	node = _Check(CParticleNodeRendererBillboard::CreateInGraph(graph));
		if (node == nullptr)
			return node;
		// A named CString is needed because SetField takes the address of the value.
		const CString	path(material);
		_Check(node->SetField(CParticleNodeRendererBase::MaterialFieldIndex(), &path));
		m_Keep.push_back(PBaseObject(node.Get()));
		return node;
	}

	void	CSourceFile::AddTemplate(CParticleNodeGraph *graph)
	{
		// Copies the current links, appends the new graph and sets the whole list through the
		// reflected field: two templates become a list of three.
		HBO::TFieldArray<HBO::PLinkValue>	list;
		for (const auto &link : Effect().m_Templates)
			list.PushBack(HBO::PLinkValue(link.Get()));
		list.PushBack(HBO::PLinkValue(graph));
		_Check(Set(Effect(), "Templates", list));
	}

	bool	CSourceFile::Write()
	{
		// Any failed step since construction stops here, before the disk is touched.
		if (m_Failed)
			return false;
		const std::string	physical = m_Pack.m_Root + "/" + m_Path;
		std::error_code		ec;
		// The error code is not examined: if the folder can't be made, the file write below fails
		// and reports it.
		std::filesystem::create_directories(std::filesystem::path(physical).parent_path(), ec);
		// Clears the binary mark so that a file loaded from binary is still written as text.
		m_File->SetLoadedFromBinary(false);
		return m_File->Write(CString(physical.c_str()), true);
	}

	//----------------------------------------------------------------------------

	bool	WriteMaterial(const SSourcePack &pack, const char *materialPath, const char *interfacePath, std::initializer_list<const char*> features)
	{
		// The interface goes first, because the material's feature descriptions refer to it by
		// path.
		CSourceFile	ri(pack, interfacePath, true);
		TRefPtr<CEngineRendererInterface>	rendererInterface = ri.New<CEngineRendererInterface>();
		if (rendererInterface == nullptr)
			return false;
		rendererInterface->m_InterfaceName = CString("Flarewisp");
		for (const char *name : features)
		{
			TRefPtr<CParticleRendererFeature>		feature = ri.New<CParticleRendererFeature>();
			TRefPtr<CParticleNodeTemplateExport>	value = ri.New<CParticleNodeTemplateExport>();
			if (feature == nullptr || value == nullptr)
				return false;
			feature->m_FeatureName = CString(name);
			// The property name is derived from the feature: "Diffuse" gives "Diffuse.Value".
			value->m_ExportedName = CString((std::string(name) + ".Value").c_str());
			value->m_ExportedType = T::DataType_Float;
			feature->m_Properties.PushBack(value.Get());
			rendererInterface->m_RendererFeatures.PushBack(feature.Get());
		}
		if (!ri.Write())
			return false;

		CSourceFile	ma(pack, materialPath, true);
		TRefPtr<CParticleRendererMaterial>	material = ma.New<CParticleRendererMaterial>();
		if (material == nullptr)
			return false;
		// Walks the same list as the interface did, so each description names a feature that the
		// interface file holds.
		for (const char *name : features)
		{
			TRefPtr<CParticleRendererFeatureDesc>	desc = ma.New<CParticleRendererFeatureDesc>();
			if (desc == nullptr)
				return false;
			desc->m_RendererInterfacePath = CString(interfacePath);
			desc->m_RendererFeatureName = CString(name);
			desc->m_Mandatory = true;
			desc->m_EnabledByDefault = true;
			material->m_RendererFeatures.PushBack(desc.Get());
		}
		return ma.Write();
	}

	namespace
	{
		// One constant for both the written material and the billboards that use it, so the two
		// paths can't drift apart.
		const char	kMaterial[] = "Materials/Flame.qwma";

		bool	WriteFlameMaterial(const SSourcePack &pack)
		{
			return WriteMaterial(pack, kMaterial, "Materials/Flame.qwri", { "GeometryBillboard", "Diffuse", "Glow" });
		}

		// A layer graph reading the attribute "Life" for its particles' life,
		// drawn as billboards.
		PParticleNodeGraph	BurningLayer(CSourceFile &fx, const char *name, float life)
		{
			PParticleNodeGraph	graph = fx.Graph(name);
			// A failed graph skips the export, and the null attribute then covers both failures
			// with one test.
			TRefPtr<CParticleNodeTemplateExport>	attribute = graph != nullptr ? fx.Export(graph.Get(), "Life", T::DataType_Float, true, "Timing") : nullptr;
			if (attribute == nullptr)
				return nullptr;
			attribute->m_DefaultF = CFloat4(life);
			// The attribute is known to be non-null here. A null would make SetLife fall back to a
			// constant of 1 and ignore the attribute.
			fx.SetLife(graph.Get(), attribute.Get());
			fx.Billboard(graph.Get(), kMaterial);
			return graph;
		}
	}

	bool	WriteFireEffect(const SSourcePack &pack, const char *path, const std::function<void(CSourceFile &fx)> &more)
	{
		if (!WriteFlameMaterial(pack))
			return false;
		CSourceFile	fx(pack, path, true);
		PParticleNodeGraph	sparks = BurningLayer(fx, "Sparks", 2.0f);
		PParticleNodeGraph	smoke = BurningLayer(fx, "Smoke", 3.0f);
		if (sparks == nullptr || smoke == nullptr)
			return false;
		TRefPtr<CParticleNodeTemplateExport>	mask = fx.Export(smoke.Get(), "Mask", T::DataType_DataImage, true);
		// The image node feeds the export's input, giving the sampler attribute its default. A
		// null from either call is caught by Connect.
		fx.Connect(fx.ImageNode(smoke.Get(), "Textures/mask.png").Get(), 0, mask.Get(), 0);
		fx.SetLayers({ sparks.Get(), smoke.Get() });
		// Runs after the layers are built and before the file is written, so the callback can
		// extend a complete effect.
		if (more != nullptr)
			more(fx);
		return fx.Write();
	}

	bool	WriteLayeredEffect(const SSourcePack &pack, const char *path, u32 layers)
	{
		if (!WriteFlameMaterial(pack))
			return false;
		CSourceFile	fx(pack, path, true);
		// This vector owns the graphs, while `list` holds the plain pointers that SetLayers takes;
		// the owners must outlive that call.
		std::vector<PParticleNodeGraph>		graphs;
		std::vector<CParticleNodeGraph*>	list;
		for (u32 i = 0; i < layers; ++i)
		{
			// Names and lifetimes follow the index: three layers are "Layer0", "Layer1" and
			// "Layer2" with default lives of 1, 2 and 3.
			graphs.push_back(BurningLayer(fx, ("Layer" + std::to_string(i)).c_str(), 1.0f + float(i)));
			if (graphs.back() == nullptr)
				return false;
			list.push_back(graphs.back().Get());
		}
		fx.SetLayers(TMemoryView<CParticleNodeGraph* const>(list.data(), u32(list.size())));
		return fx.Write();
	}
}
