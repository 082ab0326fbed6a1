// Fuzz entry over effect files holding node graphs: the bytes are loaded as
// an object file (text or binary, as the serializer decides) into a context
// over an in-memory file system that also serves the input under its own
// path, an effect whose templates name the input's and each other, and
// files outside the pack root (which templates must never reach); then every
// graph is built, post-built, hashed and checked for consistency, every node
// hashed and marked, every pin's type resolved and its rules evaluated, every
// template export's field states, value range and keywords read, every core
// node's titles, keywords, display name and own queries asked (the node
// library's classes too, fuzz_nodegraph_library.cpp and fuzz_nodegraph_library3.h,
// with their field states, and their pin rebuilds and renames run on what
// the file holds), every flow, spatial and renderer node's queries asked
// (renderers load the material the file names, which may be the file itself,
// gather its properties and fill a description of every kind); then the
// pins of one node are rebuilt from a graph's exports, one node (picked by the
// input's size) is deleted, another deleted with reconnection, the graphs
// checked again, and the file unloaded.
//
// Built as a libFuzzer target with clang. With other compilers the
// deterministic driver (main below) feeds it graphs made by the writers, each
// truncated at every length and with bits flipped; "--write-corpus <folder>"
// refreshes the seed corpus from the same graphs. Script nodes whose text is
// 1 MB of "/*" or of "\\" are read once each (too long to cut at every
// length). Template, layer and portal nodes resolve, refuse and bind as they
// build.
#include "qw_fuzz_boot.h"
#include "fuzz_nodegraph_library3.h"
#include "ps_test_support.h"
#include "fuzz_nodegraph_library.h"
#include "ps_particles.h"
#include "ps_effect_attributes.h"
#include "ps_layer_compile_cache.h"
#include "ps_samplers_animtrack.h"
#include "ps_samplers_audio.h"
#include "ps_samplers_curve.h"
#include "ps_samplers_event_stream.h"
#include "ps_samplers_grid.h"
#include "ps_samplers_image.h"
#include "ps_samplers_image_atlas.h"
#include "ps_samplers_shape.h"
#include "ps_samplers_text.h"
#include "ps_samplers_vectorfield.h"
#include "ps_nodegraph_nodes_flow.h"
#include "ps_nodegraph_nodes_spatial.h"
#include "ps_nodegraph_nodes_render.h"

#include "cp_symbol_registry.h"
#include "cp_type_library.h"
#include "hbo_fake_file_system.h"

#include "hbo_module.h"
#include "cp_ast_context.h"
#include "cp_ast_node.h"
#include "cp_symbol_registry.h"
#include "cp_type_library.h"
#include "ps_nodegraph_build_options.h"
#include "kr_message_stream.h"
#include "kr_resources.h"
#include "kr_stream.h"
#include "kr_assert.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace QwParticlesTest;

namespace
{
	const char	*const kInputPath = "fuzz/input.qwfx";
	const char	*const kOtherPath = "fuzz/other.qwfx";

	// The template node `name` in `path`, unbuilt, appended to `graph`.
	void	AddTemplateNode(CScratchFile &scratch, CParticleNodeGraph *graph, const char *path, const char *name)
	{
		PParticleNodeTemplate	node = scratch.New<CParticleNodeTemplate>();
		const CString			p(path);
		const CStringUnicode	n = CStringUnicode::FromUTF8(name);
		node->SetField(CParticleNodeTemplate::SubGraphFilePathFieldIndex(), &p);
		node->SetField(CParticleNodeTemplate::SubGraphNameFieldIndex(), &n);
		graph->AddNode(node.Get());
	}

	PParticleNodeGraph	NamedGraph(CScratchFile &scratch, const char *name, bool isPublic)
	{
		PParticleNodeGraph	graph = scratch.New<CParticleNodeGraph>();
		const CStringUnicode	n = CStringUnicode::FromUTF8(name);
		graph->SetField(CParticleNodeGraph::FindFieldIndex("CustomName"), &n);
		graph->SetField(CParticleNodeGraph::FindFieldIndex("Public"), &isPublic);
		return graph;
	}

	void	SetTemplates(CScratchFile &scratch, std::initializer_list<CParticleNodeGraph*> graphs)
	{
		TRefPtr<CParticleEffect>	effect = scratch.New<CParticleEffect>();
		HBO::TFieldArray<HBO::PLinkValue>	templates;
		for (CParticleNodeGraph *g : graphs)
			templates.PushBack(HBO::PLinkValue(g));
		effect->SetField(CParticleEffect::FindFieldIndex("Templates"), &templates);
	}

	// The effect the input's templates may name: "O" names the input's "A"
	// and itself, "P" (private) names "O".
	std::vector<u8>	OtherFile()
	{
		CScratchFile		scratch(kOtherPath);
		PParticleNodeGraph	o = NamedGraph(scratch, "O", true);
		PParticleNodeGraph	p = NamedGraph(scratch, "P", false);
		CParticleNodeTemplateExport::CreateInGraph(o.Get(), false, Nodegraph::DataType_Float);
		AddTemplateNode(scratch, o.Get(), kInputPath, "A");
		AddTemplateNode(scratch, o.Get(), kOtherPath, "O");
		AddTemplateNode(scratch, p.Get(), "", "O");
		SetTemplates(scratch, { o.Get(), p.Get() });
		return WriteFile(scratch.Get(), false);
	}

	QwHboTest::CFakeFileSystem	&FileSystem()
	{
		static QwHboTest::CFakeFileSystem	fs;
		return fs;
	}

	HBO::CContext	*&Context()
	{
		static HBO::CContext	*context = nullptr;
		return context;
	}

	bool	Boot()
	{
		static bool	booted = false;
		if (!booted)
		{
			booted = QwFuzz::BootQuietKernel() && BaseObject::Startup(CQWBaseObject::Config()) && CQWParticles::Startup(CQWParticlesBase::Config());
			if (booted)
			{
				static CResourceManager	manager(&FileSystem());
				Context() = Mem::New<HBO::CContext>(&manager);
				const std::vector<u8>	other = OtherFile();
				FileSystem().Put(kOtherPath, std::string(other.begin(), other.end()));
				FileSystem().Put("../escape.qwfx", std::string(other.begin(), other.end()));
				FileSystem().Put("/escape.qwfx", std::string(other.begin(), other.end()));
				booted = Context() != nullptr;
			}
		}
		return booted;
	}

	// A type library with the sampler types the nodes declare symbols of.
	CCompilerASTContext	*SamplerContext()
	{
		static SCompilerEnvironment	env;
		static CCompilerASTContext	*context = []() -> CCompilerASTContext*
		{
			env.m_TypeLibrary = CCompilerTypeLibrary::Create();
			if (!Compiler::RegisterASTNodeClasses() || env.m_TypeLibrary == nullptr || !env.RegisterBuiltins())
				return nullptr;
			for (const char *type : { "pCtxI", "RandCtx" })
				env.m_TypeLibrary->RegisterType(CStringView(type), CCompilerTypeClass::Create(BaseType_Class), nullptr);
			CParticleNodeSamplerData_Image::DeclareTextureEnums(env);
			CParticleNodeSamplerData_Image::DeclareScriptType(env);
			CParticleNodeSamplerData_ImageAtlas::DeclareScriptType(env);
			CParticleNodeSamplerData_Grid::DeclareScriptType(env);
			CCompilerASTContext	*c = new CCompilerASTContext();
			c->SetTypeLibrary(env.m_TypeLibrary);
			return c;
		}();
		return context;
	}

	void	ExerciseExport(CParticleNodeTemplateExport *e)
	{
		for (u32 f = 0; f < e->FieldCount(); ++f)
			e->FieldState(f);
		e->ValueRange();
		e->Keywords();
		e->Title();
		e->IsPlainInputExport();
	}

	void	ExerciseCoreNode(CParticleNode *node)
	{
		QwParticlesFuzz::ExerciseLibraryIIINode(node);
		node->Title();
		node->Documentation();
		node->Keywords();
		node->DisplayName();
		if (CParticleNodeStaticBuildTagIf *tags = HBO::Cast<CParticleNodeStaticBuildTagIf>(node))
		{
			const CString	active[] = { CString("desktop"), CString("mobile") };
			tags->SelectsValue(TMemoryView<const CString>(active, 2));
		}
		else if (CParticleNodeStaticTest *test = HBO::Cast<CParticleNodeStaticTest>(node))
			test->ActiveCompareOp();
		else if (CParticleNodeAnnotation *a = HBO::Cast<CParticleNodeAnnotation>(node))
		{
			a->ScaleFactor();
			a->SetDisplaySize(a->DisplaySize());
		}
		else if (CParticleNodeDebugCheck *check = HBO::Cast<CParticleNodeDebugCheck>(node))
		{
			CCompilerMessageStream	messages;
			check->AcceptedMessageID(&messages);
		}
		else if (CParticleNodeTemplate *t = HBO::Cast<CParticleNodeTemplate>(node))
		{
			t->Resolution();
			t->_HintFieldState();
			t->_MicroUpdateSettingState();
			t->_GPUMaxSpawnCountState();
			t->_ExecStageState();
			t->PostBuild();
		}
		else if (CParticleNodeLayer *layer = HBO::Cast<CParticleNodeLayer>(node))
		{
			layer->_GPUMaxSpawnCountState();
			layer->_RebuildPins();
			layer->PostBuild();
		}
		else if (CParticleNodeEventGraphPortal *portal = HBO::Cast<CParticleNodeEventGraphPortal>(node))
		{
			portal->_RebuildPins();
			portal->PostBuild();
		}
		else if (CParticleNodeSamplerData *sampler = HBO::Cast<CParticleNodeSamplerData>(node))
		{
			// A node without its kind's descriptor (cut or relinked data) must
			// never reach the accessors' "desc != null": that stops a host.
			// Other checks skip and go on, as before.
			const Assert::FHandler	previous = Assert::Handler();
			Assert::SetHandler([](const char *, const char *, u32, const char *, const char *, const char *message)
			{
				if (message != nullptr && strcmp(message, "desc != null") == 0)
					__builtin_trap();
				return int(Assert::Action_Skip);
			});
			CCompilerMessageStream	messages;
			sampler->_CheckResource(messages);
			CMD5	md5;
			md5.Init();
			sampler->HashSpecificData(md5);
			if (CCompilerASTContext *context = SamplerContext())
			{
				PCompilerSymbolRegistry	registry = CCompilerSymbolRegistry::Create();
				for (bool overridable : { false, true })
					sampler->_DeclareSamplerSymbol(*context, SEffectBuildOptions(), registry.Get(), CStringId("s"), overridable);
			}
			Assert::SetHandler(previous);
			sampler->SamplerDataType();
			sampler->_ExecStageState();
			CParticleNodeSamplerData::FindReferencingNode(sampler->ResourceDesc());
			if (CResourceDescriptor *desc = sampler->ResourceDesc())
				desc->IsEquivalent(desc);
			// What the curve hooks read of a bound curve: its key values and records.
			if (CParticleNodeSamplerData_Curve *curve = HBO::Cast<CParticleNodeSamplerData_Curve>(node))
			{
				if (CResourceDescriptor_Curve *desc = curve->ResourceDesc_Curve())
				{
					for (u32 k = 0; k <= desc->Times().Count(); ++k)
					{
						desc->KeyValue(k);
						desc->GetKeyTangent(k, 1);
					}
					// The derived curves and the tangent fix-up over the loaded keys.
					desc->AddUsageFlags(7);
					desc->Build();
					desc->_FixupTangents();
				}
				if (curve->m_CachedSampler != nullptr)
				{
					SCurveRange	record;
					record.m_Tolerance = 0.01f;
					curve->m_CachedSampler->GetOptimizedCurve(record, false);
					curve->m_CachedSampler->GetOptimizedCurveInRange(record, false, 0.25f, 0.75f);
				}
			}
		}
	}

	// The flow, spatial and renderer nodes' own queries; renderers also fill
	// a description of every kind and gather their properties again.
	void	ExerciseRenderNode(CParticleNode *node)
	{
		for (u32 i = 0; i < 40; ++i)
		{
			node->PinDescription(i, true);
			node->PinDescription(i, false);
		}
		if (CParticleNodeSpatialLayer *layer = HBO::Cast<CParticleNodeSpatialLayer>(node))
		{
			layer->LayerName();
			layer->FindStorage("a");
			layer->AddStorage("fuzz", Nodegraph::DataType_Float2);
			static PCompilerTypeLibrary		types = CCompilerTypeLibrary::Create();
			static const u32	registered = types != nullptr ? types->RegisterType("SpatialLayerType", PCompilerTypeClass(), nullptr) : 0;
			(void)registered;
			PCompilerSymbolRegistry	symbols = CCompilerSymbolRegistry::Create();
			if (types != nullptr && symbols != nullptr)
				layer->DeclareLayerSymbol(types.Get(), symbols.Get(), CStringId(layer->LayerName()));
		}
		else if (CParticleNodeSpatialQuery *query = HBO::Cast<CParticleNodeSpatialQuery>(node))
		{
			query->ValueType();
			query->_RefreshQueryPins();
		}
		else if (CParticleNodeSpatialPayloadAppend *append = HBO::Cast<CParticleNodeSpatialPayloadAppend>(node))
			append->_RefreshValuePinType();
		else if (CParticleNodeRendererBase *renderer = HBO::Cast<CParticleNodeRendererBase>(node))
		{
			if (renderer->GetHandler() != CParticleNodeRendererBase::m_Handler)
				renderer->RendererClass();
			CParticleNodeRendererBase::CGatheredProperties	gathered;
			renderer->GatherProperties(gathered);
			renderer->RebuildPins(true);
			CParticleNodePinIn	*first = renderer->InputPin(0);
			const CParticleNodeRendererBase::CSkippedPins	skipped(&first, first != nullptr ? 1 : 0);
			TArray<Nodegraph::CRendererBillboard>	billboards;
			TArray<Nodegraph::CRendererRibbon>		ribbons;
			TArray<Nodegraph::CRendererMesh>		meshes;
			TArray<Nodegraph::CRendererTriangle>	triangles;
			TArray<Nodegraph::CRendererDecal>		decals;
			TArray<Nodegraph::CRendererLight>		lights;
			TArray<Nodegraph::CRendererSound>		sounds;
			renderer->AddRendererBillboard(billboards, skipped);
			renderer->AddRendererRibbon(ribbons, skipped);
			renderer->AddRendererMesh(meshes, skipped);
			renderer->AddRendererTriangle(triangles, skipped);
			renderer->AddRendererDecal(decals, skipped);
			renderer->AddRendererLight(lights, skipped);
			renderer->AddRendererSound(sounds, skipped);
			renderer->ComputeInputPinsFingerprint();
			renderer->SubGraph();
		}
	}

	void	Delete(CBaseObjectFile *file, size_t seed)
	{
		std::vector<PParticleNode>		nodes;
		std::vector<PParticleNodeGraph>	graphs;
		for (const PBaseObject &object : file->Objects())
		{
			if (CParticleNode *node = HBO::Cast<CParticleNode>(object.Get()))
				nodes.push_back(PParticleNode(node));
			else if (CParticleNodeGraph *graph = HBO::Cast<CParticleNodeGraph>(object.Get()))
				graphs.push_back(PParticleNodeGraph(graph));
		}
		if (!nodes.empty() && !graphs.empty())
			Nodegraph::RebuildPins(nodes[seed % nodes.size()].Get(), graphs[seed % graphs.size()].Get(), (seed & 1) != 0);
		if (!nodes.empty())
			nodes[seed % nodes.size()]->DeleteNode();
		if (nodes.size() > 1)
			nodes[(seed / 7 + 1) % nodes.size()]->DeleteAndReconnect();
		for (const PParticleNodeGraph &graph : graphs)
			graph->IsConsistent();
	}

	void	Exercise(CBaseObjectFile *file)
	{
		// A copy of the list: building may create objects in the file.
		std::vector<PBaseObject>	objects(file->Objects().begin(), file->Objects().end());
		for (const PBaseObject &object : objects)
		{
			if (CParticleNodeGraph *graph = HBO::Cast<CParticleNodeGraph>(object.Get()))
			{
				graph->IsConsistent();
				graph->Build();
				graph->PostBuild();
				graph->GetHash();
			}
		}
		for (const PBaseObject &object : objects)
		{
			if (CParticleNode *node = HBO::Cast<CParticleNode>(object.Get()))
			{
				node->GetHash();
				node->MarkHashDirty();
				node->Build();
				if (CParticleNodeTemplateExport *e = HBO::Cast<CParticleNodeTemplateExport>(node))
					ExerciseExport(e);
				ExerciseCoreNode(node);
				QwParticlesFuzz::ExerciseLibraryNode(node);
				ExerciseRenderNode(node);
			}
			else if (CParticleNodePinAbstract *pin = HBO::Cast<CParticleNodePinAbstract>(object.Get()))
			{
				if (HBO::Cast<CParticleNodePinIn>(pin) != nullptr || HBO::Cast<CParticleNodePinOut>(pin) != nullptr)
					pin->ResolvedType(false);
				pin->EvaluatePinRules();
				pin->IndexInOwner();
				pin->IsConsistent();
				pin->IsVisibleByDefault();
				SCompilerLocation	location;
				Nodegraph::MakePinRef(location, pin);
			}
		}
	}
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 0x7FFFFFFF)
		return 0;
	CMessageStream		messages;
	CConstMemoryStream	stream(data, u32(size));
	// Templates that name the input's own path find the loaded file.
	FileSystem().Put(kInputPath, std::string(reinterpret_cast<const char*>(data), size));
	PBaseObjectFile		file = Context()->LoadFile(stream, CString(kInputPath), true, &messages);
	if (file != nullptr)
	{
		Exercise(file.Get());
		Delete(file.Get(), size);
	}
	file = nullptr;
	Context()->UnloadAllFiles();		// the input and what its templates loaded
	return 0;
}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	Boot();
	return 0;
}

#ifndef QW_LIBFUZZER
namespace
{
	// Random code points (UTF-16 units of both widths, the comment and
	// literal characters among them).
	CStringUnicode	RandomText(size_t size)
	{
		std::mt19937		rng(58);
		std::vector<u32>	points(size + 1, 0);
		const u32			specials[] = { '/', '*', '"', '\\', '\r', '\n' };
		for (size_t i = 0; i < size; ++i)
			points[i] = rng() % 3 == 0 ? specials[rng() % 6] : 1 + rng() % 0x2FFFF;
		for (u32 &p : points)
			if (p >= 0xD800 && p < 0xE000)
				p = 'x';
		return CStringUnicode::FromUTF32(points.data());
	}

	void	CoreNodes(CParticleNodeGraph *graph, const CStringUnicode &script)
	{
		auto	set = [](CBaseObject *o, const char *field, const auto &value) { o->SetField(o->FindFieldIndex(field), &value); };
		PParticleNodeStaticTypeIf		typeIf = CParticleNodeStaticTypeIf::CreateInGraph(graph);
		PParticleNodeStaticBuildTagIf	tags = CParticleNodeStaticBuildTagIf::CreateInGraph(graph);
		PParticleNodeStaticTest			test = CParticleNodeStaticTest::CreateInGraph(graph);
		PParticleNodePassThrough		through = CParticleNodePassThrough::CreateInGraph(graph);
		PParticleNodeSetLife			life = CParticleNodeSetLife::CreateInGraph(graph);
		PParticleNodeScript				code = CParticleNodeScript::CreateInGraph(graph);
		PParticleNodeAnnotation			note = CParticleNodeAnnotation::CreateInGraph(graph);
		PParticleNodeDebugCheck			check = CParticleNodeDebugCheck::CreateInGraph(graph, IParticleScene::DebugCheck_Error);
		if (typeIf == nullptr || tags == nullptr || test == nullptr || through == nullptr || life == nullptr || code == nullptr || note == nullptr || check == nullptr)
			return;
		set(typeIf.Get(), "TypeEqualTo", s32(Nodegraph::DataType_Float3));
		HBO::TFieldArray<CString>	versions;
		versions.PushBack(CString("desk*"));
		versions.PushBack(CString("none"));
		set(tags.Get(), "Versions", versions);
		tags->m_Versions[0] = CString("desk*");		// patterns come from files: the setter cleans them
		set(test.Get(), "Test", u32(1));
		set(test.Get(), "CompareOp_", u32(4));
		set(through.Get(), "Portal", true);
		set(life.Get(), "InfiniteLifeCheck", false);
		set(code.Get(), "Expression", script);
		set(note.Get(), "PostIt", true);
		set(note.Get(), "Scale", s32(3));
		CStringLocalized	description(CStringLocalized::kEnglish, CStringUnicode::FromUTF8("a note"));
		set(note.Get(), "Description", description);
		set(check.Get(), "Message", CStringUnicode::FromUTF8("bad"));
		set(check.Get(), "CustomMessageID", u32(950));
		Connect(typeIf.Get(), 0, through.Get(), 0);
		Connect(through.Get(), 0, tags.Get(), 0);
		Connect(tags.Get(), 0, life.Get(), 0);
		Connect(test.Get(), 0, check.Get(), 0);
	}

	// One sampler-data node of each kind, and the records that keep a
	// descriptor when its node goes.
	void	SamplerNodes(CScratchFile &scratch, CParticleNodeGraph *graph)
	{
		const PParticleNodeSamplerData	nodes[] =
		{
			CParticleNodeSamplerData_Curve::CreateNode(graph).Get(), CParticleNodeSamplerData_DoubleCurve::CreateNode(graph).Get(),
			CParticleNodeSamplerData_Shape::CreateNode(graph).Get(), CParticleNodeSamplerData_AnimTrack::CreateNode(graph).Get(),
			CParticleNodeSamplerData_Image::CreateNode(graph).Get(), CParticleNodeSamplerData_ImageAtlas::CreateNode(graph).Get(),
			CParticleNodeSamplerData_VectorField::CreateNode(graph).Get(), CParticleNodeSamplerData_Audio::CreateNode(graph).Get(),
			CParticleNodeSamplerData_Text::CreateNode(graph).Get(), CParticleNodeSamplerData_EventStream::CreateNode(graph).Get(),
			CParticleNodeSamplerData_Grid::CreateNode(graph).Get(),
		};
		for (const PParticleNodeSamplerData &node : nodes)
		{
			if (node == nullptr)
				return;
		}
		const bool	on = true;
		nodes[0]->SetField(CParticleNodeSamplerData::NeverOptimizeFieldIndex(), &on);
		auto	link = [](CBaseObject *o, const char *field, CBaseObject *target) { const HBO::PLinkValue v(target); o->SetField(o->FindFieldIndex(field), &v); };
		link(scratch.New<CParticleAttributeSamplerDeclaration>().Get(), "AttribSamplerDefaultValue", nodes[0]->m_ResourceDesc.Get());
		link(scratch.New<CLayerCompileCacheAttribSampler>().Get(), "AttrDefaultDefinition", nodes[4]->m_ResourceDesc.Get());
		link(scratch.New<CLayerCompileCacheSampler>().Get(), "Sampler", nodes[2]->m_ResourceDesc.Get());
		// The image, atlas and grid settings the checks read.
		auto	set = [](CBaseObject *o, const char *field, const auto &value) { o->SetField(o->FindFieldIndex(field), &value); };
		CBaseObject	*image = nodes[4]->m_ResourceDesc.Get(), *atlas = nodes[5]->m_ResourceDesc.Get(), *grid = nodes[10]->m_ResourceDesc.Get();
		set(image, "TextureResource", CString("textures/flame.png"));
		set(image, "AtlasSource", u32(1));
		set(image, "AtlasDefinition", CString("textures/flame.qwat"));
		set(image, "OutputType", u32(1));
		set(image, "DensityRGBAWeights", CFloat4(0.25f, 0.5f, 0.75f, 1.0f));
		set(atlas, "AtlasSubdiv", CInt2(129, 128));
		set(grid, "Dimension", u32(3));
		set(grid, "Type", u32(7));
		set(grid, "Dimensions4", CInt4(1024, 1024, 2048, 1));
		// Keys for the curve hooks to read, and a shape to build.
		if (CResourceDescriptor_Curve *curve = HBO::Cast<CResourceDescriptor_Curve>(nodes[0]->m_ResourceDesc.Get()))
		{
			const float	times[3] = { 0.0f, 0.5f, 1.0f }, values[3] = { 1.0f, 2.0f, 3.0f };
			curve->m_Curve.m_Interpolator = 0;
			if (curve->m_Curve.m_Times.Resize(3) && curve->m_Curve.m_FloatValues.Resize(3))
			{
				for (u32 i = 0; i < 3; ++i)
				{
					curve->m_Curve.m_Times[i] = times[i];
					curve->m_Curve.m_FloatValues[i] = values[i];
				}
			}
		}
		if (CResourceDescriptor_Shape *shape = HBO::Cast<CResourceDescriptor_Shape>(nodes[2]->m_ResourceDesc.Get()))
		{
			shape->m_ShapeType = 6;
			shape->m_MeshResource = CString("meshes/rock.ruvo");
		}
		// Two nodes sharing one descriptor.
		link(nodes[1].Get(), "ResourceDesc", nodes[10]->m_ResourceDesc.Get());
		// Settings that the anim-track, vector-field, audio, text and event-stream
		// nodes hash, check and declare.
		CBaseObject	*track = nodes[3]->m_ResourceDesc.Get();
		set(track, "AnimResource", CString("tracks/path.fbx"));
		set(track, "TransformScale", false);
		set(track, "Position", CFloat3(1.0f, 2.0f, 3.0f));
		CBaseObject	*field = nodes[6]->m_ResourceDesc.Get();
		set(field, "Octaves", u32(0xFFFFFFFFu));
		set(field, "GainMultiplier", 1.0001f);
		set(field, "FastFakeFlow", true);
		set(field, "VectorFieldResource", CString("fields/wind.qwvf"));
		set(nodes[7]->m_ResourceDesc.Get(), "ChannelGroup", CString("Music"));
		CBaseObject	*text = nodes[8]->m_ResourceDesc.Get();
		set(text, "DataSource", s32(1));
		set(text, "ExternalResource", CString("texts/credits.txt"));
		set(text, "FontFile", CString("fonts/credits.qwfm"));
		CBaseObject	*stream = nodes[9]->m_ResourceDesc.Get();
		HBO::TFieldArray<float>	times;
		times.PushBack(0.5f);
		times.PushBack(1.5f);
		set(stream, "Times", times);
		HBO::TFieldArray<HBO::PLinkValue>	payloads;
		for (s32 type : { 33, 26, 1 })
		{
			const PBaseObject	payload = scratch.New<CResourceDescriptor_EventStream_Payload>();
			set(payload.Get(), "SelfName", CString("value"));
			set(payload.Get(), "Type", type);
			HBO::TFieldArray<CFloat4>	f4;
			f4.PushBack(CFloat4(1.0f));
			f4.PushBack(CFloat4(2.0f));
			set(payload.Get(), "ValuesF4", f4);
			HBO::TFieldArray<CBool4>	b4;
			b4.PushBack(CBool4(true));
			set(payload.Get(), "ValuesB4", b4);
			payloads.PushBack(HBO::PLinkValue(payload.Get()));
		}
		payloads.PushBack(HBO::PLinkValue());
		set(stream, "Payload", payloads);
		Connect(nodes[0].Get(), 0, scratch.NewNode(graph, { { "curve", Nodegraph::DataType_DataCurve } }, {}).Get(), 0);
	}

	void	MaterialNodes(CScratchFile &scratch, CParticleNodeGraph *graph, bool cached)
	{
		typedef CParticleNodeTemplateExport	CExport;
		auto	set = [](CBaseObject *o, const char *field, const auto &value) { o->SetField(o->FindFieldIndex(field), &value); };
		const CString	self("fuzz/input.qwfx");
		auto	exportOf = [&](const char *name, Nodegraph::EDataType type, s32 inputType)
		{
			TRefPtr<CExport>	e = scratch.New<CExport>();
			set(e.Get(), "ExportedName", CString(name));
			set(e.Get(), "ExportedType", type);
			set(e.Get(), "InputType", inputType);
			set(e.Get(), "VisibleByDefault", true);
			set(e.Get(), "CategoryName", CStringLocalized(CStringLocalized::kEnglish, CStringUnicode::FromUTF8("General")));
			return e;
		};
		PParticleRendererMaterial	material = scratch.New<CParticleRendererMaterial>();
		// The file is its own interface file; a baked one answers from its feature caches.
		TRefPtr<CEngineRendererInterface>	rendererInterface = scratch.New<CEngineRendererInterface>();
		HBO::TFieldArray<HBO::PLinkValue>	interfaceFeatures;
		HBO::TFieldArray<HBO::PLinkValue>	featureCaches;
		HBO::TFieldArray<HBO::PLinkValue>	descs;
		const char	*featureNames[] = { "Basic", "Glow", "Twice" };
		for (u32 f = 0; f < (cached ? 3u : 2u); ++f)
		{
			PParticleRendererFeature	feature = scratch.New<CParticleRendererFeature>();
			set(feature.Get(), "FeatureName", CString(featureNames[f]));
			HBO::TFieldArray<HBO::PLinkValue>	properties;
			properties.PushBack(HBO::PLinkValue(exportOf("General.Position", Nodegraph::DataType_Float3, CExport::InputType_Link).Get()));
			if (f == 1)
			{
				set(feature.Get(), "Feature", HBO::PLinkValue(exportOf("Glow", Nodegraph::DataType_Bool, CExport::InputType_Property).Get()));
				properties.Clear();
				properties.PushBack(HBO::PLinkValue(exportOf("Glow.Image", Nodegraph::DataType_DataImage, CExport::InputType_Property).Get()));
				properties.PushBack(HBO::PLinkValue(exportOf("Glow.Turn", Nodegraph::DataType_Orientation, CExport::InputType_Link).Get()));
			}
			if (f == 2)
				properties.PushBack(HBO::PLinkValue());
			set(feature.Get(), "Properties", properties);
			interfaceFeatures.PushBack(HBO::PLinkValue(feature.Get()));
			TRefPtr<CRendererFeatureCache>	featureCache = scratch.New<CRendererFeatureCache>();
			set(featureCache.Get(), "RendererInterfacePath", self);
			set(featureCache.Get(), "FeatureName", CString(featureNames[f]));
			set(featureCache.Get(), "RendererFeature", HBO::PLinkValue(feature.Get()));
			featureCaches.PushBack(HBO::PLinkValue(featureCache.Get()));
			PParticleRendererFeatureDesc	desc = scratch.New<CParticleRendererFeatureDesc>();
			set(desc.Get(), "RendererInterfacePath", self);
			set(desc.Get(), "RendererFeatureName", CString(featureNames[f]));
			set(desc.Get(), "Mandatory", f != 1);
			set(desc.Get(), "EnabledByDefault", true);
			descs.PushBack(HBO::PLinkValue(desc.Get()));
		}
		descs.PushBack(HBO::PLinkValue());
		set(rendererInterface.Get(), "RendererFeatures", interfaceFeatures);
		set(material.Get(), "RendererFeatures", descs);
		if (cached)
		{
			set(material.Get(), "NodeGraph", HBO::PLinkValue(graph));
			TRefPtr<CRendererMaterialCache>	entry = scratch.New<CRendererMaterialCache>();
			set(entry.Get(), "MaterialPath", self);
			set(entry.Get(), "Material", HBO::PLinkValue(material.Get()));
			set(entry.Get(), "RendererFeaturesCache", featureCaches);
			TRefPtr<CEffectMaterialsCache>	cache = scratch.New<CEffectMaterialsCache>();
			HBO::TFieldArray<HBO::PLinkValue>	entries;
			entries.PushBack(HBO::PLinkValue(entry.Get()));
			entries.PushBack(HBO::PLinkValue());
			set(cache.Get(), "Materials", entries);
		}
		// The paths are written as members: the scratch file is not at that path.
		PParticleNodeRendererBillboard	billboard = CParticleNodeRendererBillboard::CreateInGraph(graph);
		PParticleNodeRendererRibbon		ribbon = CParticleNodeRendererRibbon::CreateInGraph(graph);
		PParticleNodeRendererMesh		mesh = CParticleNodeRendererMesh::CreateInGraph(graph);
		PParticleNodeRendererTriangle	triangle = CParticleNodeRendererTriangle::CreateInGraph(graph);
		PParticleNodeRendererDecal		decal = CParticleNodeRendererDecal::CreateInGraph(graph);
		PParticleNodeRendererLight		light = CParticleNodeRendererLight::CreateInGraph(graph);
		PParticleNodeRendererSound		sound = CParticleNodeRendererSound::CreateInGraph(graph);
		CParticleNodeRendererBase	*renderers[] = { billboard.Get(), ribbon.Get(), mesh.Get(), triangle.Get(), decal.Get(), light.Get(), sound.Get() };
		for (CParticleNodeRendererBase *r : renderers)
		{
			if (r == nullptr)
				return;
			r->m_Material = self;
			r->m_RendererFeatures.PushBack(CString("Gone"));
			r->AddInputPin("General.Position", Nodegraph::DataType_Float3, true);
			r->AddInputPin("Glow", Nodegraph::DataType_Bool, true);
		}
		PParticleNodeSpatialLayer	layer = CParticleNodeSpatialLayer::CreateInGraph(graph);
		PParticleNodeSpatialInsert	insert = CParticleNodeSpatialInsert::CreateInGraph(graph);
		PParticleNodeSpatialPayloadAppend	append = CParticleNodeSpatialPayloadAppend::CreateInGraph(graph);
		PParticleNodeSpatialQuery	query = CParticleNodeSpatialQuery::CreateInGraph(graph);
		PParticleNodePick			pick = CParticleNodePick::CreateInGraph(graph);
		PParticleNodeSwitch			sw = CParticleNodeSwitch::CreateInGraph(graph);
		PParticleNodeIf				ifNode = CParticleNodeIf::CreateInGraph(graph);
		if (layer == nullptr || insert == nullptr || append == nullptr || query == nullptr || pick == nullptr || sw == nullptr || ifNode == nullptr)
			return;
		set(layer.Get(), "SelfName", CString("Boids"));
		layer->AddStorage("Heat", Nodegraph::DataType_Float);
		layer->AddStorage("Speed", Nodegraph::DataType_Float3);
		set(append.Get(), "PayloadName", CString("Heat"));
		set(append.Get(), "PayloadType", Nodegraph::DataType_Float);
		set(query.Get(), "QueryType", s32(CParticleNodeSpatialQuery::Query_Sum));
		set(pick.Get(), "InputCount", u32(5));
		set(sw.Get(), "OutputCount", u32(4));
		Connect(layer.Get(), 0, insert.Get(), 0);
		Connect(append.Get(), 0, insert.Get(), 1);
		Connect(layer.Get(), 0, query.Get(), 0);
		Connect(query.Get(), 1, pick.Get(), 4);
		Connect(sw.Get(), 2, ifNode.Get(), 0);
		Connect(pick.Get(), 0, billboard.Get(), 0);
	}

	// Script texts too long to cut at every length, read once each.
	void	RunLongScripts()
	{
		for (const char *unit : { "/*", "\\" })
		{
			std::string	text;
			while (text.size() < (1u << 20))
				text += unit;
			CScratchFile		scratch("fuzz/long_script.qwfx");
			PParticleNodeGraph	graph = scratch.New<CParticleNodeGraph>();
			CoreNodes(graph.Get(), CStringUnicode::FromUTF8(text.c_str()));
			for (bool binary : { false, true })
			{
				const std::vector<u8>	bytes = WriteFile(scratch.Get(), binary);
				LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
			}
		}
	}

	// Graphs of every shape the seed corpus holds, written both ways.
	std::vector<std::vector<u8>>	ValidFiles()
	{
		std::vector<std::vector<u8>>	files;
		for (bool binary : { false, true })
		{
			{
				// Three nodes, two wires, values of each kind, a timeline and an effect.
				CScratchFile		scratch("fuzz/seed_graph.qwfx");
				PParticleNodeGraph	graph = scratch.New<CParticleNodeGraph>();
				PParticleNode	a = scratch.NewNode(graph.Get(), { { "f", Nodegraph::DataType_Float2 } }, { { "o", Nodegraph::DataType_Float } });
				PParticleNode	b = scratch.NewNode(graph.Get(), { { "i", Nodegraph::DataType_Float }, { "d", Nodegraph::DataType_DataCurve },
																	{ "b", Nodegraph::DataType_Bool2 } }, { { "o", Nodegraph::DataType_Int } });
				PParticleNode	c = scratch.NewNode(graph.Get(), { { "n", Nodegraph::DataType_Int } }, {});
				Connect(a.Get(), 0, b.Get(), 0);
				Connect(b.Get(), 0, c.Get(), 0);
				const CString	path("curves/c.qwcf");
				const CFloat4	v(1, 2, 3, 4);
				b->InputPin(1)->SetField(CParticleNodePinIn::FindFieldIndex("ValueD"), &path);
				a->InputPin(0)->SetField(CParticleNodePinIn::FindFieldIndex("ValueF"), &v);
				HBO::TFieldArray<HBO::PLinkValue>	fence;
				fence.PushBack(HBO::PLinkValue(a.Get()));
				c->SetField(CParticleNode::FindFieldIndex("FenceParents"), &fence);
				TRefPtr<CParticleTimeline>	timeline = scratch.New<CParticleTimeline>();
				const HBO::PLinkValue	link(timeline.Get());
				graph->SetField(CParticleNodeGraph::FindFieldIndex("Timeline"), &link);
				TRefPtr<CParticleEffect>	effect = scratch.New<CParticleEffect>();
				HBO::TFieldArray<HBO::PLinkValue>	templates;
				templates.PushBack(HBO::PLinkValue(graph.Get()));
				effect->SetField(CParticleEffect::FindFieldIndex("Templates"), &templates);
				files.push_back(WriteFile(scratch.Get(), binary));
			}
			{
				// A cycle, an empty node entry and links of the wrong classes.
				CScratchFile		scratch("fuzz/seed_odd.qwfx");
				PParticleNodeGraph	graph = scratch.New<CParticleNodeGraph>();
				PParticleNode	a = scratch.NewNode(graph.Get(), { { "i", Nodegraph::DataType_Float } }, { { "o", Nodegraph::DataType_Float } });
				PParticleNode	b = scratch.NewNode(graph.Get(), { { "i", Nodegraph::DataType_Float } }, { { "o", Nodegraph::DataType_Float } });
				graph->AddNode(nullptr);
				Connect(a.Get(), 0, b.Get(), 0);
				Connect(b.Get(), 0, a.Get(), 0);
				HBO::TFieldArray<HBO::PLinkValue>	wrong;
				wrong.PushBack(HBO::PLinkValue(a->OutputPin(0)));
				wrong.PushBack(HBO::PLinkValue(graph.Get()));
				b->SetField(CParticleNode::FindFieldIndex("FenceParents"), &wrong);
				PParticleNode	c = scratch.NewNode(graph.Get(), {}, {});
				c->SetField(CParticleNode::InputPinsFieldIndex(), &wrong);
				files.push_back(WriteFile(scratch.Get(), binary));
			}
			{
				// Template exports of every kind with pin rules, a holder-like node
				// wired through same-named pins, and an effect carrying the graph.
				CScratchFile		scratch("fuzz/seed_exports.qwfx");
				PParticleNodeGraph	graph = scratch.New<CParticleNodeGraph>();
				typedef CParticleNodeTemplateExport	CExport;
				TRefPtr<CExport>	in = CExport::CreateInGraph(graph.Get(), false, Nodegraph::DataType_Float3);
				TRefPtr<CExport>	dep = CExport::CreateInGraph(graph.Get(), false, Nodegraph::DataType_Auto);
				TRefPtr<CExport>	out = CExport::CreateInGraph(graph.Get(), true, Nodegraph::DataType_Int);
				TRefPtr<CExport>	data = CExport::CreateInGraph(graph.Get(), false, Nodegraph::DataType_DataCurve);
				auto	set = [](CBaseObject *o, const char *field, const auto &value) { o->SetField(o->FindFieldIndex(field), &value); };
				set(in.Get(), "ExportedName", CString("Position"));
				set(in.Get(), "Semantic", s32(CExport::Semantic_3DCoordinate));
				set(in.Get(), "HasMin", true);
				set(in.Get(), "DefaultValueF4", CFloat4(1, 2, 3, 0));
				set(in.Get(), "MinValueF4", CFloat4(-1));
				set(in.Get(), "PinRules", s32(3));
				set(in.Get(), "DependentProperty", CString("Mode"));
				set(in.Get(), "RuleValue", CString("1"));
				set(in.Get(), "DependentProperty2", CString("Mode"));
				set(in.Get(), "RuleFunction2", s32(CExport::RuleOp_Greater));
				set(in.Get(), "RuleValue2", CString("0.5"));
				set(in.Get(), "RuleCombine12", s32(CExport::RuleCombine_OR));
				set(in.Get(), "RuleValue3", CString("true"));
				set(dep.Get(), "ExportedName", CString("Mode"));
				set(dep.Get(), "ExportedTypeMask", u32((1u << 5) | (1u << 6)));
				set(dep.Get(), "InputType", s32(CExport::InputType_Property));
				set(dep.Get(), "DropDownMode", s32(CExport::DropDown_SingleSelect));
				HBO::TFieldArray<CString>	names;
				names.PushBack(CString("A"));
				names.PushBack(CString("B"));
				set(dep.Get(), "EnumList", names);
				set(out.Get(), "ExportedName", CString("Result"));
				set(out.Get(), "PassthroughInput", CString("Position"));
				set(data.Get(), "ExportedName", CString("Curve"));
				set(data.Get(), "InputType", s32(CExport::InputType_LinkAndAttribute));
				set(data.Get(), "DefaultValueData", CString("curves/c.qwcf"));
				PParticleNode	through = scratch.NewNode(graph.Get(), { { "Value", Nodegraph::DataType_Float3 } }, { { "Value", Nodegraph::DataType_Float3 } });
				PParticleNode	sink = scratch.NewNode(graph.Get(), { { "v", Nodegraph::DataType_Float3 } }, {});
				Connect(in.Get(), 0, through.Get(), 0);
				Connect(through.Get(), 0, sink.Get(), 0);
				Connect(through.Get(), 0, out.Get(), 0);
				TRefPtr<CParticleEffect>	effect = scratch.New<CParticleEffect>();
				HBO::TFieldArray<HBO::PLinkValue>	templates;
				templates.PushBack(HBO::PLinkValue(graph.Get()));
				effect->SetField(CParticleEffect::FindFieldIndex("Templates"), &templates);
				files.push_back(WriteFile(scratch.Get(), binary));
			}
			{
				// Holders: templates naming each other in the file, the other file,
				// the input itself, paths outside the pack root and nothing; a layer
				// graph holding "A" whose portal holds the layer graph back.
				CScratchFile		scratch(kInputPath);
				PParticleNodeGraph	a = NamedGraph(scratch, "A", true);
				PParticleNodeGraph	b = NamedGraph(scratch, "B", false);
				PParticleNodeGraph	layers = NamedGraph(scratch, "Layers", false);
				TRefPtr<CParticleNodeTemplateExport>	x = CParticleNodeTemplateExport::CreateInGraph(a.Get(), false, Nodegraph::DataType_Float2);
				const CString	size("Size");
				x->SetField(CParticleNodeTemplateExport::ExportedNameFieldIndex(), &size);
				CParticleNodeTemplateExport::CreateInGraph(b.Get(), true, Nodegraph::DataType_Event);
				AddTemplateNode(scratch, a.Get(), "", "B");
				AddTemplateNode(scratch, b.Get(), "", "A");
				AddTemplateNode(scratch, a.Get(), kOtherPath, "O");
				AddTemplateNode(scratch, b.Get(), kOtherPath, "P");
				AddTemplateNode(scratch, a.Get(), kInputPath, "A");
				AddTemplateNode(scratch, b.Get(), "../escape.qwfx", "O");
				AddTemplateNode(scratch, b.Get(), "/escape.qwfx", "O");
				AddTemplateNode(scratch, a.Get(), "fuzz/missing.qwfx", "O");
				PParticleNodeLayer	layer = scratch.New<CParticleNodeLayer>();
				layer->AddInputPin("Spawn", Nodegraph::DataType_Event, true);
				const HBO::PLinkValue	holdA(a.Get()), holdLayers(layers.Get());
				layer->SetField(CParticleNodeLayer::NodeGraphFieldIndex(), &holdA);
				layers->AddNode(layer.Get());
				PParticleNodeEventGraphPortal	portal = scratch.New<CParticleNodeEventGraphPortal>();
				portal->SetField(CParticleNodeEventGraphPortal::NodeGraphFieldIndex(), &holdLayers);
				a->AddNode(portal.Get());
				SetTemplates(scratch, { a.Get(), b.Get(), nullptr, a.Get() });
				files.push_back(WriteFile(scratch.Get(), binary));
			}
			{
				// One node of each core class, wired, with their fields set and a
				// script of random bytes.
				CScratchFile		scratch("fuzz/seed_core.qwfx");
				PParticleNodeGraph	graph = scratch.New<CParticleNodeGraph>();
				CoreNodes(graph.Get(), RandomText(256));
				files.push_back(WriteFile(scratch.Get(), binary));
			}
			{
				// One node of each node-library class, counts and enumerations
				// far out of range.
				CScratchFile		scratch("fuzz/seed_library.qwfx");
				PParticleNodeGraph	graph = scratch.New<CParticleNodeGraph>();
				QwParticlesFuzz::LibraryNodes(graph.Get());
				files.push_back(WriteFile(scratch.Get(), binary));
			}
			{
				CScratchFile		scratch("fuzz/seed_samplers.qwfx");
				PParticleNodeGraph	graph = scratch.New<CParticleNodeGraph>();
				SamplerNodes(scratch, graph.Get());
				files.push_back(WriteFile(scratch.Get(), binary));
			}
			{
				// One node of each payload, transform, maths-function,
				// compiler-control, vector and type class, wired.
				CScratchFile		scratch("fuzz/seed_library3.qwfx");
				PParticleNodeGraph	graph = scratch.New<CParticleNodeGraph>();
				QwParticlesFuzz::LibraryIIINodes(graph.Get());
				files.push_back(WriteFile(scratch.Get(), binary));
			}
			{
				// A material in the effect file itself (the file is its own
				// interface file and the renderers' material): a mandatory and an
				// optional feature and a null description; renderers of every
				// kind, spatial and flow nodes.
				CScratchFile		scratch("fuzz/seed_render.qwfx");
				PParticleNodeGraph	graph = scratch.New<CParticleNodeGraph>();
				MaterialNodes(scratch, graph.Get(), false);
				files.push_back(WriteFile(scratch.Get(), binary));
			}
			{
				// The same with an effect materials cache naming the material, a
				// feature repeating a property name and holding a null one, and the
				// material's graph being the renderers' own.
				CScratchFile		scratch("fuzz/seed_render_cache.qwfx");
				PParticleNodeGraph	graph = scratch.New<CParticleNodeGraph>();
				MaterialNodes(scratch, graph.Get(), true);
				files.push_back(WriteFile(scratch.Get(), binary));
			}
		}
		return files;
	}
}

int		main(int argc, char **argv)
{
	if (!Boot())
		return 1;
	const std::vector<std::vector<u8>>	files = ValidFiles();
	if (argc == 3 && std::string(argv[1]) == "--write-corpus")
	{
		if (!QwFuzz::WriteSeeds(files, [&](size_t i) { return std::string(argv[2]) + "/seed_" + std::to_string(i) + (i >= files.size() / 2 ? ".qwb" : ".qwfx"); }))
			return 1;
	}
	else
	{
		std::mt19937	rng(12345);
		const u64		runs = QwFuzz::RunTruncationsAndBitFlips(files, rng, 3000);
		RunLongScripts();
		printf("%llu inputs read without fault\n", (unsigned long long)runs);
	}
	Mem::Delete(Context());
	CQWParticles::Shutdown();
	BaseObject::Shutdown();
	Flarewisp::Kernel::Shutdown();
	return 0;
}
#endif
