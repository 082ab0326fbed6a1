// Fuzz entry over effect files holding node graphs: the bytes are loaded as
// an object file (text or binary, as the serializer decides) into a context
// over an in-memory file system that also serves the input under its own
// path, an effect whose templates name the input's and each other, and
// files outside the pack root (which templates must never reach); then every
// graph is built, post-built, hashed and checked for consistency, every node
// hashed and marked, every pin's type resolved and its rules evaluated, every
// template export's field states, value range and keywords read, every core
// node's titles, keywords, display name and own queries asked; then the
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
#include "ps_test_support.h"
#include "ps_particles.h"
#include "hbo_fake_file_system.h"

#include "hbo_module.h"
#include "kr_message_stream.h"
#include "kr_resources.h"
#include "kr_stream.h"

#include <cstdint>
#include <cstdio>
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
		for (size_t i = 0; i < files.size(); ++i)
		{
			const std::string	path = std::string(argv[2]) + "/seed_" + std::to_string(i) + (i >= files.size() / 2 ? ".qwb" : ".qwfx");
			FILE	*f = fopen(path.c_str(), "wb");
			if (f == nullptr)
				return 1;
			fwrite(files[i].data(), 1, files[i].size(), f);
			fclose(f);
		}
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
