// The layer-graph front end on small event graphs: the traversal's slots
// and wiring, templates, timeline tracks, messages, the entry and its result.
#include "../holders_test_world.h"

#include "ps_nodegraph_event_frontend.h"
#include "ps_nodegraph_template.h"
#include "ps_nodegraph_nodes_events.h"
#include "ps_nodegraph_simple_nodes.h"
#include "ps_samplers_event_stream.h"
#include "ps_samplers_curve.h"
#include "ps_samplers_image.h"

#include <functional>
#include <map>
#include <set>

using namespace QwParticlesTest;

namespace
{
	std::vector<u32>	Vec(const TArray<u32> &a) { return std::vector<u32>(a.begin(), a.end()); }

	// A multiset keeps repeated codes, so tests can check how often a message was given, but not
	// in which order.
	std::multiset<u32>	Codes(const CCompilerMessageStream &s)
	{
		std::multiset<u32>	codes;
		for (u32 i = 0; i < s.Count(); ++i)
			codes.insert(s[i].m_Code);
		return codes;
	}

	// Each test gets a file with an effect, an event graph m_Events as the usual root, and a data
	// graph m_Sparks that its layers run. Traverse walks a root and fills m_Map and m_Debug side
	// by side: index i in m_LayerSlots and in m_Layers is the same layer, which is how tests get
	// from a node to its slot.
	class LayerGraph : public HolderTest
	{
	protected:
		void	SetUp() override
		{
			HolderTest::SetUp();
			m_File = m_World->NewFile("fx/qw_layers.qwfx");
			m_Effect = CHolderWorld::New<CParticleEffect>(m_File.Get());
			m_Events = EventGraph("Layers");
			m_Sparks = CHolderWorld::Graph(m_File.Get(), "Sparks");
			// The export gives every layer made from this graph its "OnDeath" output pin, so it
			// has to exist before Layer() is called.
			CHolderWorld::Export(m_Sparks.Get(), "OnDeath", true, T::DataType_Event);
			ASSERT_TRUE(m_Sparks->Build());
		}
		void	TearDown() override
		{
			m_Fe.m_ConnectionMap = nullptr;
			m_Map = nullptr;
			m_Debug = nullptr;
			m_Effect = nullptr;
			m_Events = nullptr;
			m_Sparks = nullptr;
			m_File = nullptr;
			HolderTest::TearDown();
		}

		PParticleNodeGraph	EventGraph(const char *name)
		{
			PParticleNodeGraph	g = CHolderWorld::Graph(m_File.Get(), name);
			CHolderWorld::Set(g.Get(), "GraphType", CParticleNodeGraph::GraphType_Event);
			return g;
		}

	public:
		PParticleNodeLayer	Layer(CParticleNodeGraph *in) { return CParticleNodeLayer::CreateInGraph(in, m_Sparks.Get()); }

		// An instance in `root` of a template graph `name`, deprecated or not.
		void	Deprecated(CParticleNodeGraph *root, const char *name, bool deprecated, const char *reason)
		{
			PParticleNodeGraph	tmpl = EventGraph(name);
			CHolderWorld::Set(tmpl.Get(), "Deprecated", deprecated);
			if (deprecated)
				CHolderWorld::Set(tmpl.Get(), "DeprecationMessage", CHolderWorld::Wide(reason));
			ASSERT_TRUE(tmpl->Build());
			// The instance below finds its template by name, so the template has to be in the file
			// first.
			CHolderWorld::AddTemplate(m_File.Get(), tmpl.Get());
			ASSERT_NE(CParticleNodeTemplate::CreateInGraph(root, CString(""), CHolderWorld::Wide(name)), nullptr);
		}

		// An instance in `root` of a template with an event input "Go" and an
		// event output "Done".
		TRefPtr<CParticleNodeTemplate>	GoTemplate(CParticleNodeGraph *root)
		{
			// The counter gives each call a template name of its own ("Go0", "Go1"), so a later
			// instance cannot resolve to an earlier template.
			const std::string	name = "Go" + std::to_string(m_Templates++);
			PParticleNodeGraph	tmpl = EventGraph(name.c_str());
			TRefPtr<CParticleNodeTemplateExport>	in = CHolderWorld::Export(tmpl.Get(), "Go", false, T::DataType_Event);
			// An event input has to be of the link kind; an event export of the property kind
			// stops the walk with error 366, as TemplateExportErrors shows.
			CHolderWorld::Set(in.Get(), "InputType", CParticleNodeTemplateExport::InputType_Link);
			CHolderWorld::Export(tmpl.Get(), "Done", true, T::DataType_Event);
			// EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
			// returns a value.
			EXPECT_TRUE(tmpl->Build());
			CHolderWorld::AddTemplate(m_File.Get(), tmpl.Get());
			return CParticleNodeTemplate::CreateInGraph(root, CString(""), CHolderWorld::Wide(name.c_str()));
		}
	protected:

		// Links an output pin to an input pin by name. A failed ASSERT leaves only this helper:
		// the calling test carries on without the wire.
		static void	Wire(CParticleNode *from, const char *out, CParticleNode *to, const char *in)
		{
			ASSERT_NE(from->FindOutputPin(out), nullptr) << out;
			ASSERT_NE(to->FindInputPin(in), nullptr) << in;
			ASSERT_TRUE(to->FindInputPin(in)->LinkTo(from->FindOutputPin(out)));
		}

		// The front end is a member and outlives the walk, so tests that walk several times and
		// count messages clear m_Messages in between. The result says whether the walk got
		// through; warnings do not make it false.
		bool	Traverse(CParticleNodeGraph *graph)
		{
			m_Fe.m_Effect = m_Effect.Get();
			return m_Fe._Traverse(graph, m_Map, m_Debug);
		}

		// The timeline of the root graph with tracks of those names (an
		// event channel with `keys` keyframes each, none when negative).
		void	Timeline(std::initializer_list<const char*> names, int keys)
		{
			TRefPtr<CParticleTimeline>	timeline = CHolderWorld::New<CParticleTimeline>(m_File.Get());
			HBO::TFieldArray<HBO::PLinkValue>	tracks;
			for (const char *n : names)
			{
				TRefPtr<CParticleTimelineTrack>	t = CHolderWorld::New<CParticleTimelineTrack>(m_File.Get());
				t->m_Name = CHolderWorld::Wide(n);
				// A negative count leaves the track without a channel, and 0 gives it a channel
				// with no keyframes. The walk tells the two apart: 1412 is the warning for a
				// missing channel, 2361 the one for missing keyframes.
				if (keys >= 0)
				{
					t->m_EventChannel = CHolderWorld::New<CResourceDescriptor_EventStream>(m_File.Get());
					for (int k = 0; k < keys; ++k)
						t->m_EventChannel->m_Times.PushBack(float(k));
				}
				// Kept so that a test can alter a track or compare it with a layer's record later.
				m_Tracks.push_back(t);
				tracks.PushBack(HBO::PLinkValue(t.Get()));
			}
			CHolderWorld::Set(timeline.Get(), "Tracks", tracks);
			// Only m_Events gets the timeline. A test that walks another root has to link it there
			// itself.
			CHolderWorld::Set(m_Events.Get(), "Timeline", HBO::PLinkValue(timeline.Get()));
		}

		PBaseObjectFile						m_File;
		TRefPtr<CParticleEffect>			m_Effect;
		PParticleNodeGraph					m_Events;
		PParticleNodeGraph					m_Sparks;
		std::vector<TRefPtr<CParticleTimelineTrack>>	m_Tracks;
		CLayerGraphFrontend					m_Fe;
		// Filled by Traverse. It stays null when a first walk stops on an error, which the tests
		// for errors 362 and 364 check.
		PCEventConnectionMap				m_Map;
		Nodegraph::PCEventConnectionMapDebug	m_Debug;
		u32									m_Templates = 0;
	};

	// Two wires into one layer give one slot listing each event once per wire.
	TEST_F(LayerGraph, TwoWiresShareOneLayerSlot)
	{
		PParticleNodeLayer	a = Layer(m_Events.Get()), b = Layer(m_Events.Get()), c = Layer(m_Events.Get());
		Wire(a.Get(), "OnDeath", c.Get(), "Spawn");
		Wire(b.Get(), "OnDeath", c.Get(), "Spawn");
		ASSERT_TRUE(m_Events->Build());
		ASSERT_TRUE(Traverse(m_Events.Get()));
		ASSERT_EQ(m_Map->m_LayerSlots.Count(), 3u);
		ASSERT_EQ(m_Debug->m_Layers.Count(), 3u);
		ASSERT_EQ(m_Map->m_EventSlots.Count(), 3u);		// one OnDeath per layer
		// The order in which layers get their slots is not assumed here, so c is looked up by its
		// node.
		u32	cSlot = kInvalidIndex;
		for (u32 i = 0; i < 3; ++i)
		{
			if (m_Debug->m_Layers[i].m_Node.Get() == c.Get())
				cSlot = i;
		}
		ASSERT_NE(cSlot, kInvalidIndex);
		std::multiset<u32>	parents(m_Map->m_LayerSlots[cSlot].m_ParentEventSlots.begin(), m_Map->m_LayerSlots[cSlot].m_ParentEventSlots.end());
		EXPECT_EQ(parents.size(), 2u);
		for (u32 e : parents)
		{
			EXPECT_EQ(m_Map->m_EventSlots[e].m_Name, CStringId("__e_OnDeath"));
			// The event lists c once, and the next line closes the loop: the layer that the event
			// names as its parent lists this event as its own. A wire is only complete when the
			// lists on all sides agree.
			EXPECT_EQ(Vec(m_Map->m_EventSlots[e].m_LayerTargets), std::vector<u32>{ cSlot });
			EXPECT_EQ(Vec(m_Map->m_LayerSlots[m_Map->m_EventSlots[e].m_ParentLayerSlot].m_EventSlots), std::vector<u32>{ e });
		}
		// Without a timeline there is no entry that could start the effect, so the entry point
		// stays unset.
		EXPECT_EQ(m_Map->m_EntryPointID, kInvalidIndex);
	}

	// A layer inside a template instantiated twice gets a slot per instance;
	// events leave the template through its output exports.
	TEST_F(LayerGraph, TemplateInstancesGiveOneSlotEach)
	{
		PParticleNodeGraph	tmpl = EventGraph("Burst");
		PParticleNodeLayer	inner = Layer(tmpl.Get());
		TRefPtr<CParticleNodeTemplateExport>	out = CHolderWorld::Export(tmpl.Get(), "Done", true, T::DataType_Event);
		TRefPtr<CParticleNodeTemplateExport>	in = CHolderWorld::Export(tmpl.Get(), "Go", false, T::DataType_Event);
		CHolderWorld::Set(in.Get(), "InputType", CParticleNodeTemplateExport::InputType_Link);
		// The pins of an export node are looked up by their own names, since the exported name
		// "Done" is that of the pin on the template instance, not of the pin here.
		Wire(inner.Get(), "OnDeath", out.Get(), out->InputPin(0)->SelfName().Str());
		Wire(in.Get(), in->OutputPin(0)->SelfName().Str(), inner.Get(), "Spawn");
		ASSERT_TRUE(tmpl->Build());
		CHolderWorld::AddTemplate(m_File.Get(), tmpl.Get());
		TRefPtr<CParticleNodeTemplate>	t1 = CParticleNodeTemplate::CreateInGraph(m_Events.Get(), CString(""), CHolderWorld::Wide("Burst"));
		TRefPtr<CParticleNodeTemplate>	t2 = CParticleNodeTemplate::CreateInGraph(m_Events.Get(), CString(""), CHolderWorld::Wide("Burst"));
		ASSERT_NE(t1, nullptr);
		ASSERT_NE(t2, nullptr);
		// An instance mirrors the exports of its template: inputs become input pins, outputs
		// become output pins.
		ASSERT_EQ(CHolderWorld::PinNames(t1.Get(), true), std::vector<std::string>{ "Go" });
		ASSERT_EQ(CHolderWorld::PinNames(t1.Get(), false), std::vector<std::string>{ "Done" });
		PParticleNodeLayer	source = Layer(m_Events.Get()), sink = Layer(m_Events.Get());
		Wire(source.Get(), "OnDeath", t1.Get(), "Go");
		Wire(t1.Get(), "Done", sink.Get(), "Spawn");
		ASSERT_TRUE(m_Events->Build());
		ASSERT_TRUE(Traverse(m_Events.Get())) << m_Fe.m_Messages.Count();
		// Two layers of the root plus the inner layer once for each of the two instances.
		ASSERT_EQ(m_Map->m_LayerSlots.Count(), 4u);
		u32	innerSlots = 0, sinkSlot = kInvalidIndex, t1Slot = kInvalidIndex;
		for (u32 i = 0; i < m_Debug->m_Layers.Count(); ++i)
		{
			const Nodegraph::SLayerInstance	&r = m_Debug->m_Layers[i];
			if (r.m_Node.Get() == inner.Get())
			{
				++innerSlots;
				// Both records point to the same node `inner`, so the template path is the only
				// thing that tells the two instances apart.
				ASSERT_EQ(r.m_TemplatePath.Count(), 1u);
				EXPECT_TRUE(r.m_TemplatePath[0] == t1.Get() || r.m_TemplatePath[0] == t2.Get());
				if (r.m_TemplatePath[0] == t1.Get())
					t1Slot = i;
			}
			if (r.m_Node.Get() == sink.Get())
				sinkSlot = i;
		}
		EXPECT_EQ(innerSlots, 2u);
		ASSERT_NE(t1Slot, kInvalidIndex);
		ASSERT_NE(sinkSlot, kInvalidIndex);
		// source -> t1's inner layer -> sink.
		ASSERT_EQ(m_Map->m_LayerSlots[t1Slot].m_ParentEventSlots.Count(), 1u);
		ASSERT_EQ(m_Map->m_LayerSlots[sinkSlot].m_ParentEventSlots.Count(), 1u);
		// Only t1 is wired, so the sink's single parent event must belong to the inner layer's
		// slot under t1 and not to the one under t2.
		EXPECT_EQ(m_Map->m_EventSlots[m_Map->m_LayerSlots[sinkSlot].m_ParentEventSlots[0]].m_ParentLayerSlot, t1Slot);
		EXPECT_EQ(m_Debug->FindDescriptor(t1.Get(), {}), nullptr);		// nothing compiled yet
	}

	// A previous build's descriptor is found for the same node under the
	// same template path, or the same track; not under another path.
	TEST_F(LayerGraph, FindPreviousDescriptor)
	{
		PParticleNodeLayer	a = Layer(m_Events.Get()), outerA = Layer(m_Events.Get()), outerB = Layer(m_Events.Get());
		TRefPtr<CParticleDescriptor>	d = Mem::New<CParticleDescriptor>(), t = Mem::New<CParticleDescriptor>();
		TRefPtr<CParticleTimelineTrack>	track = CHolderWorld::New<CParticleTimelineTrack>(m_File.Get());
		TArray<Nodegraph::SLayerInstance>	records;
		records.PushBack(Nodegraph::SLayerInstance());		// no descriptor: never matches
		// Record 0 has the same node and path as record 1 but no descriptor, so the search has to
		// pass over it and go on to the next match.
		records[0].m_Node = a;
		records[0].m_TemplatePath.PushBack(outerA.Get());
		records.PushBack(Nodegraph::SLayerInstance());
		records[1].m_Node = a;
		records[1].m_TemplatePath.PushBack(outerA.Get());
		records[1].m_Descriptor = d;
		records.PushBack(Nodegraph::SLayerInstance());
		records[2].m_Track = track;
		records[2].m_Descriptor = t;
		// Only the first row finds record 1. The same node under outerB, or under no path at all,
		// counts as a different layer. The last row matches record 2 through its track.
		struct { CParticleNode *pathNode; bool withTrack; CParticleDescriptor *expected; } const cases[] = {
			{ outerA.Get(), false, d.Get() },
			{ outerB.Get(), false, nullptr },
			{ nullptr, false, nullptr },
			{ nullptr, true, t.Get() },
		};
		for (const auto &c : cases)
		{
			Nodegraph::SLayerInstance	sought;
			if (c.withTrack)
				sought.m_Track = track;
			else
				sought.m_Node = a;
			if (c.pathNode != nullptr)
				sought.m_TemplatePath.PushBack(c.pathNode);
			EXPECT_EQ(Nodegraph::CEventConnectionMapDebug::FindPreviousDescriptor(records.View(), sought), c.expected);
		}
	}

	// Messages of the walk: a table of small faulty graphs.
	TEST_F(LayerGraph, WalkMessages)
	{
		// EventStart naming a missing track, a root output of type float, an
		// unnamed one, a root input export, two auto-entrypoint templates.
		PParticleNodeGraph	tmpl = EventGraph("Empty");
		ASSERT_TRUE(tmpl->Build());
		TRefPtr<CParticleNodeEventStart>	start = CParticleNodeEventStart::CreateInGraph(m_Events.Get());
		CHolderWorld::Set(start.Get(), "EventName", CHolderWorld::Wide("Nope"));
		CHolderWorld::Export(m_Events.Get(), "Value", true, T::DataType_Float);
		CHolderWorld::Export(m_Events.Get(), "", true, T::DataType_Event);
		CHolderWorld::Export(m_Events.Get(), "In", false, T::DataType_Event);
		for (int i = 0; i < 2; ++i)
		{
			// The instance is linked to the graph object directly and not by name, so this
			// template needs no AddTemplate.
			TRefPtr<CParticleNodeTemplate>	t = CParticleNodeTemplate::CreateInGraph(m_Events.Get(), tmpl.Get());
			CHolderWorld::Set(t.Get(), "AutoEntrypoint", true);
		}
		ASSERT_TRUE(m_Events->Build());
		// All of these are warnings: the graph builds, the walk gets to its end and only the
		// messages tell of them.
		ASSERT_TRUE(Traverse(m_Events.Get()));
		const std::multiset<u32>	codes = Codes(m_Fe.m_Messages);
		EXPECT_EQ(codes.count(1405), 1u);
		EXPECT_EQ(codes.count(1408), 1u);
		EXPECT_EQ(codes.count(1407), 1u);
		EXPECT_EQ(codes.count(1406), 1u);
		EXPECT_EQ(codes.count(1409), 2u);
		// None of the root's exports above leaves a broad slot behind.
		EXPECT_TRUE(m_Map->m_BroadSlots.Empty());
	}

	// Faults inside a template: each stops the walk with its error.
	TEST_F(LayerGraph, TemplateExportErrors)
	{
		// Each row is one input export that the walk cannot accept: an event given as a property,
		// and an attribute whose type is still automatic.
		struct { CParticleNodeTemplateExport::EInputType inputType; T type; u32 code; } const cases[] = {
			{ CParticleNodeTemplateExport::InputType_Property, T::DataType_Event, 366 },
			{ CParticleNodeTemplateExport::InputType_Attribute, T::DataType_Auto, 365 },
		};
		u32	n = 0;
		for (const auto &c : cases)
		{
			const std::string		name = "Bad" + std::to_string(n++);
			PParticleNodeGraph	tmpl = EventGraph(name.c_str());
			TRefPtr<CParticleNodeTemplateExport>	in = CHolderWorld::Export(tmpl.Get(), "X", false, c.type);
			CHolderWorld::Set(in.Get(), "InputType", c.inputType);
			ASSERT_TRUE(tmpl->Build());
			CHolderWorld::AddTemplate(m_File.Get(), tmpl.Get());
			// Each case has its own root. With a shared one, the second walk would meet the
			// template of the first case as well.
			PParticleNodeGraph	root = EventGraph(("Root" + name).c_str());
			ASSERT_NE(CParticleNodeTemplate::CreateInGraph(root.Get(), CString(""), CHolderWorld::Wide(name.c_str())), nullptr);
			ASSERT_TRUE(root->Build());
			// The front end is shared by the cases, so messages and map of the last case are
			// dropped before the walk; the checks below count on exactly one message.
			m_Fe.m_Messages.Clear();
			m_Map = nullptr;
			EXPECT_FALSE(Traverse(root.Get())) << c.code;
			EXPECT_EQ(Codes(m_Fe.m_Messages).count(c.code), 1u) << c.code;
			// The message carries the export, then the template node.
			ASSERT_EQ(m_Fe.m_Messages.Count(), 1u);
			EXPECT_EQ(m_Fe.m_Messages[0].m_Location.m_Origins.Count(), 2u);
		}
	}

	// Pins without export in the child graph (1400, 1401), an unresolved
	// template (363, the walk goes on), a disallowed sampler kind (1312).
	TEST_F(LayerGraph, PinChecksAndSkippedNodes)
	{
		PParticleNodeLayer	a = Layer(m_Events.Get()), b = Layer(m_Events.Get());
		// Both pins are added by hand and have no export of that name in the "Sparks" graph, which
		// is what the two pin checks look for.
		b->AddInputPin("Stray", T::DataType_Event, true);
		a->AddOutputPin("Gone", T::DataType_Event, true);
		Wire(a.Get(), "Gone", b.Get(), "Stray");
		TRefPtr<CParticleNodeTemplate>	missing = CParticleNodeTemplate::CreateInGraph(m_Events.Get(), CString(""), CHolderWorld::Wide("Nowhere"));
		ASSERT_NE(missing, nullptr);
		TRefPtr<CParticleNodeSamplerData_Curve>	curve = CHolderWorld::New<CParticleNodeSamplerData_Curve>(m_File.Get());
		ASSERT_TRUE(m_Events->AddNode(curve.Get()));
		SEffectBuildOptions	options;
		// Every sampler kind is switched off, so the curve node above is a disallowed one
		// whichever entry belongs to it.
		for (bool &allowed : options.m_FxSamplers)
			allowed = false;
		m_Fe.m_BuildOptions = options;
		m_Events->Build();		// fails on the unresolved template; the walk does not need it
		ASSERT_TRUE(Traverse(m_Events.Get()));
		const std::multiset<u32>	codes = Codes(m_Fe.m_Messages);
		EXPECT_EQ(codes.count(1400), 1u);
		EXPECT_GE(codes.count(1401), 1u);
		EXPECT_EQ(codes.count(363), 1u);
		EXPECT_EQ(codes.count(1312), 1u);
		// Just the layers a and b: the unresolved template is skipped and adds no slot.
		EXPECT_EQ(m_Map->m_LayerSlots.Count(), 2u);
		// "Gone" is an event output of a: its slot reaches b.
		EXPECT_EQ(m_Map->m_LayerSlots[m_Debug->m_Layers[0].m_Node.Get() == b.Get() ? 0 : 1].m_ParentEventSlots.Count(), 1u);
	}

	// A sampler-data node of the layer graph runs its kind's resource checks
	// there too: an image whose texture does not load warns once.
	TEST_F(LayerGraph, SamplerNodesCheckTheirResources)
	{
		Layer(m_Events.Get());
		TRefPtr<CParticleNodeSamplerData_Image>	image = CParticleNodeSamplerData_Image::CreateNode(m_Events.Get());
		ASSERT_NE(image, nullptr);
		image->ResourceDesc_Image()->m_TextureResource = CString("tex/missing.png");
		m_Events->Build();
		ASSERT_TRUE(Traverse(m_Events.Get()));
		EXPECT_EQ(Codes(m_Fe.m_Messages).count(1604), 1u);
		// An empty path means that no texture was chosen, which is not the same as one that fails
		// to load, and gives no warning.
		image->ResourceDesc_Image()->m_TextureResource = CString();
		// Without this the 1604 of the first walk could still be counted after the second.
		m_Fe.m_Messages.Clear();
		m_Map = nullptr;
		ASSERT_TRUE(Traverse(m_Events.Get()));
		EXPECT_EQ(Codes(m_Fe.m_Messages).count(1604), 0u);
	}

	// A portal expansion binds the given slots to the graph's input exports;
	// names and slots of different lengths change nothing.
	TEST_F(LayerGraph, ExpandPortal)
	{
		PParticleNodeGraph	portal = EventGraph("Portal");
		TRefPtr<CParticleNodeTemplateExport>	in = CHolderWorld::Export(portal.Get(), "Hit", false, T::DataType_Event);
		CHolderWorld::Set(in.Get(), "InputType", CParticleNodeTemplateExport::InputType_Link);
		PParticleNodeLayer	inner = Layer(portal.Get());
		Wire(in.Get(), in->OutputPin(0)->SelfName().Str(), inner.Get(), "Spawn");
		ASSERT_TRUE(portal->Build());
		PCEventConnectionMap	map = Mem::New<CEventConnectionMap>();
		Nodegraph::PCEventConnectionMapDebug	debug = Mem::New<Nodegraph::CEventConnectionMapDebug>();
		// The slot is made up front and has the kind of name the portal queue generates: "__e_",
		// the portal's name, then the event's.
		const u32	slot = map->AddEventSlot(CStringId("__e_qw_portalHit"), kInvalidIndex);
		const CString	names[] = { CString("Hit"), CString("Miss"), CString("Far") };
		// Two slots against the three names above: the first call must refuse the pair.
		const u32		slots[] = { slot, slot };
		// The portal node's path (here a layer node of the root graph).
		PParticleNodeLayer	holder = Layer(m_Events.Get());
		// The path holds node addresses as integers. The pointer is cast to CBaseObject first, so
		// that the number is the address of that base and can be turned back into the same object.
		const u64		path[] = { u64(reinterpret_cast<uintptr_t>(static_cast<CBaseObject*>(holder.Get()))) };
		EXPECT_FALSE(m_Fe._ExpandPortal(portal.Get(), *map, *debug, TMemoryView<const CString>(names, 3), slots, path));
		// The lengths are checked before anything is added, so a refused expansion leaves the map
		// empty.
		EXPECT_TRUE(map->m_LayerSlots.Empty());
		// One name and one slot: "Hit" is bound to the given slot, and the wire from the export
		// carries it to the inner layer.
		ASSERT_TRUE(m_Fe._ExpandPortal(portal.Get(), *map, *debug, TMemoryView<const CString>(names, 1), TMemoryView<const u32>(slots, 1), path));
		ASSERT_EQ(map->m_LayerSlots.Count(), 1u);
		EXPECT_EQ(Vec(map->m_LayerSlots[0].m_ParentEventSlots), std::vector<u32>{ slot });
		EXPECT_EQ(Vec(map->m_EventSlots[slot].m_LayerTargets), std::vector<u32>{ 0 });
		ASSERT_EQ(debug->m_Layers[0].m_TemplatePath.Count(), 1u);
		// The node from the path becomes the inner layer's template path, just as a template
		// instance would, although here it is a layer node.
		EXPECT_EQ(debug->m_Layers[0].m_TemplatePath[0], holder.Get());
	}

	// Warnings of the walk, each with a graph that gives it and one that does
	// not: deprecated templates (1348), exported pins of layers (1402, 1403)
	// and of templates, an EventStart without track name (1404).
	TEST_F(LayerGraph, WarningsAndTheirNearMisses)
	{
		Timeline({ "Intro" }, 1);
		struct SCase
		{
			const char	*m_Name;
			u32			m_Code;
			// A plain function pointer, so the lambdas in the table cannot capture anything. They
			// reach the fixture through `self`, which is why the helpers called on it are public.
			void		(*m_Make)(LayerGraph &self, CParticleNodeGraph *root);
			// Null when the warning must not appear. The text is compared exactly, so a changed
			// wording in the front end has to be changed here too.
			const char	*m_Text;	// the message, when one is expected
		};
		static const SCase	cases[] =
		{
			{ "deprecated with reason", 1348, [](LayerGraph &self, CParticleNodeGraph *root) { self.Deprecated(root, "Old", true, "use New"); },
			  "template \"Old\" is deprecated: use New" },
			{ "deprecated, no reason", 1348, [](LayerGraph &self, CParticleNodeGraph *root) { self.Deprecated(root, "Older", true, ""); },
			  "template \"Older\" is deprecated" },
			{ "not deprecated", 1348, [](LayerGraph &self, CParticleNodeGraph *root) { self.Deprecated(root, "Fresh", false, "unused"); }, nullptr },
			{ "connected exported layer input", 1402, [](LayerGraph &self, CParticleNodeGraph *root)
			  {
				  PParticleNodeLayer	a = self.Layer(root), b = self.Layer(root);
				  Wire(a.Get(), "OnDeath", b.Get(), "Spawn");
				  // The pin is both wired and exported. The next row exports the same pin without
				  // a wire and expects no warning, so it takes the two together.
				  CHolderWorld::Set(b->FindInputPin("Spawn"), "ExportInParent", true);
			  }, "'ExportInput' node: pin \"Spawn\" exported in parent graph will be overridden by local input" },
			{ "unconnected exported layer input", 1402, [](LayerGraph &self, CParticleNodeGraph *root)
			  {
				  CHolderWorld::Set(self.Layer(root)->FindInputPin("Spawn"), "ExportInParent", true);
			  }, nullptr },
			{ "connected exported template input", 1402, [](LayerGraph &self, CParticleNodeGraph *root)
			  {
				  TRefPtr<CParticleNodeTemplate>	t = self.GoTemplate(root);
				  PParticleNodeLayer	a = self.Layer(root);
				  Wire(a.Get(), "OnDeath", t.Get(), "Go");
				  CHolderWorld::Set(t->FindInputPin("Go"), "ExportInParent", true);
			  }, "'ExportInput' node: pin \"Go\" exported in parent graph will be overridden by local input" },
			{ "exported event output of a layer", 1403, [](LayerGraph &self, CParticleNodeGraph *root)
			  {
				  CHolderWorld::Set(self.Layer(root)->FindOutputPin("OnDeath"), "ExportInParent", true);
			  }, "pin \"OnDeath\" will not be auto-exported: auto-exporting output pins in layergraph is not yet implemented" },
			{ "exported float output of a layer", 1403, [](LayerGraph &self, CParticleNodeGraph *root)
			  {
				  PParticleNodeLayer	a = self.Layer(root);
				  // Same flag as in the row before, but on a float pin: the warning is about event
				  // outputs only.
				  a->AddOutputPin("Heat", T::DataType_Float, true);
				  CHolderWorld::Set(a->FindOutputPin("Heat"), "ExportInParent", true);
			  }, nullptr },
			{ "exported event output of a template", 1403, [](LayerGraph &self, CParticleNodeGraph *root)
			  {
				  // The message for a template begins with a capital "Pin", the one for a layer
				  // with a small "pin". Both are matched as they are.
				  CHolderWorld::Set(self.GoTemplate(root)->FindOutputPin("Done"), "ExportInParent", true);
			  }, "Pin \"Done\" will not be auto-exported: auto-exporting output pins in layergraph is not yet implemented" },
			{ "EventStart without track", 1404, [](LayerGraph &, CParticleNodeGraph *root) { CParticleNodeEventStart::CreateInGraph(root); },
			  "layergraph: 'EventStart' node: timeline track unspecified" },
			{ "EventStart naming its track", 1404, [](LayerGraph &, CParticleNodeGraph *root)
			  {
				  CHolderWorld::Set(CParticleNodeEventStart::CreateInGraph(root).Get(), "EventName", CHolderWorld::Wide("Intro"));
			  }, nullptr },
		};
		u32	n = 0;
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(c.m_Name);
			PParticleNodeGraph	root = EventGraph(("Case" + std::to_string(n++)).c_str());
			// Each case walks a root of its own, so the timeline of m_Events is linked to it;
			// otherwise the EventStart that names "Intro" would find no track.
			CHolderWorld::Set(root.Get(), "Timeline", HBO::PLinkValue(m_Events->m_Timeline.Get()));
			c.m_Make(*this, root.Get());
			ASSERT_TRUE(root->Build());
			m_Fe.m_Messages.Clear();
			m_Map = nullptr;
			ASSERT_TRUE(Traverse(root.Get()));
			std::vector<std::string>	texts;
			for (u32 i = 0; i < m_Fe.m_Messages.Count(); ++i)
			{
				// Just the texts of the code under test are gathered. Other messages of the same
				// graph are ignored, while a warning given twice fails the comparison below.
				if (m_Fe.m_Messages[i].m_Code == c.m_Code)
					texts.push_back(m_Fe.m_Messages[i].m_Text.Str());
			}
			if (c.m_Text == nullptr)
				EXPECT_TRUE(texts.empty());
			else
				EXPECT_EQ(texts, std::vector<std::string>{ c.m_Text });
		}
	}

	// A template holding an instance of itself: refused when resolved by
	// name (error 363, the walk goes on), and, when a damaged graph links it
	// anyway, its inner instance is not walked again.
	TEST_F(LayerGraph, TemplateContainingItself)
	{
		PParticleNodeGraph	self = EventGraph("Self");
		Layer(self.Get());
		// Registered before the inner instance is made, so that the name "Self" can be found at
		// all and what refuses it is the check for a graph inside itself.
		CHolderWorld::AddTemplate(m_File.Get(), self.Get());
		TRefPtr<CParticleNodeTemplate>	inner = CParticleNodeTemplate::CreateInGraph(self.Get(), CString(""), CHolderWorld::Wide("Self"));
		ASSERT_NE(inner, nullptr);
		EXPECT_EQ(inner->SubGraph(), nullptr);
		// The result is ignored on purpose, since the graph holds an instance that was not
		// resolved.
		self->Build();
		TRefPtr<CParticleNodeTemplate>	outer = CParticleNodeTemplate::CreateInGraph(m_Events.Get(), CString(""), CHolderWorld::Wide("Self"));
		ASSERT_NE(outer, nullptr);
		ASSERT_EQ(outer->SubGraph(), self.Get());
		m_Events->Build();
		ASSERT_TRUE(Traverse(m_Events.Get()));
		// The outer instance resolves normally, so the layer inside it still gets its slot; the
		// refused inner instance adds none.
		EXPECT_EQ(m_Map->m_LayerSlots.Count(), 1u);
		ASSERT_EQ(Codes(m_Fe.m_Messages), std::multiset<u32>{ 363 });
		EXPECT_STREQ(m_Fe.m_Messages[0].m_Text.Str(), "layergraph: unresolved template \"Self\"");

		// Forced past the holders' guard: the walk enters the inner instance
		// once, then meets it on its own path and stops.
		inner->m_NodeGraph = self.Get();
		m_Fe.m_Messages.Clear();
		m_Map = nullptr;
		ASSERT_TRUE(Traverse(m_Events.Get()));
		std::vector<u32>	depths;
		for (const Nodegraph::SLayerInstance &r : m_Debug->m_Layers)
			depths.push_back(r.m_TemplatePath.Count());
		// Depth 1 is the layer reached through `outer`, depth 2 the same layer reached through
		// `outer` and then `inner`. A third level would mean that `inner` was entered while
		// already on the path, and the walk would not end.
		EXPECT_EQ(depths, (std::vector<u32>{ 1, 2 }));
		EXPECT_EQ(m_Fe.m_Messages.Count(), 0u);
		// The link is undone so that the graph no longer contains itself when the fixture is torn
		// down.
		inner->m_NodeGraph = nullptr;
	}

	// One warning per auto-entrypoint template after the first, plus one at
	// the first when the second is met.
	TEST_F(LayerGraph, AutoEntrypointWarnings)
	{
		PParticleNodeGraph	tmpl = EventGraph("Auto");
		ASSERT_TRUE(tmpl->Build());
		CHolderWorld::AddTemplate(m_File.Get(), tmpl.Get());
		// One instance gives no warning. The second brings two, one for itself and one for the
		// first. The third adds only its own, which makes three.
		const struct { u32 templates; u32 warnings; } cases[] = { { 1, 0 }, { 2, 2 }, { 3, 3 } };
		for (const auto &c : cases)
		{
			PParticleNodeGraph	root = EventGraph(("Root" + std::to_string(c.templates)).c_str());
			for (u32 i = 0; i < c.templates; ++i)
			{
				TRefPtr<CParticleNodeTemplate>	t = CParticleNodeTemplate::CreateInGraph(root.Get(), CString(""), CHolderWorld::Wide("Auto"));
				CHolderWorld::Set(t.Get(), "AutoEntrypoint", true);
			}
			ASSERT_TRUE(root->Build());
			m_Fe.m_Messages.Clear();
			ASSERT_TRUE(Traverse(root.Get()));
			EXPECT_EQ(Codes(m_Fe.m_Messages).count(1409), c.warnings) << c.templates;
		}
	}

	TEST_F(LayerGraph, LayerWithoutInputPinsIsError364)
	{
		PParticleNodeLayer	a = Layer(m_Events.Get());
		// This removes "Spawn" too. The root is never built here, so it is the walk itself that
		// has to notice the missing pins.
		a->_DeleteAllInputPins();
		ASSERT_EQ(a->InputPinCount(), 0u);
		EXPECT_FALSE(Traverse(m_Events.Get()));
		ASSERT_EQ(m_Fe.m_Messages.Count(), 1u);
		EXPECT_EQ(m_Fe.m_Messages[0].m_Code, 364u);
		// A walk that stops on an error hands out no map.
		EXPECT_EQ(m_Map, nullptr);
	}

	TEST_F(LayerGraph, LayerWithoutGraphIsError362)
	{
		PParticleNodeLayer	a = Layer(m_Events.Get());
		// The layer was made with the "Sparks" graph and loses the link afterwards. The root still
		// builds without it, so the walk is where this error is found.
		CHolderWorld::Set(a.Get(), "NodeGraph", HBO::PLinkValue());
		ASSERT_TRUE(m_Events->Build());
		EXPECT_FALSE(Traverse(m_Events.Get()));
		EXPECT_EQ(m_Map, nullptr);
		EXPECT_EQ(Codes(m_Fe.m_Messages).count(362), 1u);
	}

	// A disabled layer forwards the event to its namesake output; a
	// disabled pass-through stops it; a cycle ends.
	TEST_F(LayerGraph, InactiveNodesAndCycles)
	{
		PParticleNodeLayer	s = Layer(m_Events.Get()), a = Layer(m_Events.Get()), b = Layer(m_Events.Get());
		TRefPtr<CParticleNodePassThrough>	pass = CParticleNodePassThrough::CreateInGraph(m_Events.Get());
		ASSERT_NE(pass, nullptr);
		Wire(s.Get(), "OnDeath", a.Get(), "Spawn");
		Wire(a.Get(), "OnDeath", pass.Get(), pass->InputPin(0)->SelfName().Str());
		Wire(pass.Get(), pass->OutputPin(0)->SelfName().Str(), b.Get(), "Spawn");
		Wire(b.Get(), "OnDeath", a.Get(), "Spawn");		// a cycle through both layers
		ASSERT_TRUE(m_Events->Build());
		// Gives the slot of a node's layer, or kInvalidIndex when the node became no layer, which
		// the last part of the test relies on.
		auto	slotOf = [&](CParticleNode *n) {
			for (u32 i = 0; i < m_Debug->m_Layers.Count(); ++i)
			{
				if (m_Debug->m_Layers[i].m_Node.Get() == n)
					return i;
			}
			return kInvalidIndex;
		};
		// Layer a is triggered by s and by b, which makes 2; b only by a through the pass-through,
		// which makes 1. With the pass-through disabled b has no parent left, but a still has 2,
		// because b stays a layer and its "OnDeath" wire to a is untouched.
		struct { bool passActive; bool layerActive; u32 aParents; u32 bParents; } const cases[] = {
			{ true, true, 2, 1 },
			{ false, true, 2, 0 },		// a disabled pass-through stops the event
		};
		for (const auto &c : cases)
		{
			CHolderWorld::Set(pass.Get(), "Active", c.passActive);
			m_Map = nullptr;
			m_Debug = nullptr;
			ASSERT_TRUE(Traverse(m_Events.Get()));
			// The cycle from a through the pass-through to b and back adds nothing: each layer has
			// one slot however often the events lead to it.
			ASSERT_EQ(m_Map->m_LayerSlots.Count(), 3u);
			EXPECT_EQ(m_Map->m_LayerSlots[slotOf(a.Get())].m_ParentEventSlots.Count(), c.aParents);
			EXPECT_EQ(m_Map->m_LayerSlots[slotOf(b.Get())].m_ParentEventSlots.Count(), c.bParents);
		}
		// A disabled layer is no layer: its "Spawn" has no output namesake,
		// so nothing goes on to b.
		CHolderWorld::Set(pass.Get(), "Active", true);
		// The pass-through was switched on again just before, so the disabled layer is the only
		// thing that can keep the event from b.
		CHolderWorld::Set(a.Get(), "Active", false);
		m_Map = nullptr;
		m_Debug = nullptr;
		ASSERT_TRUE(Traverse(m_Events.Get()));
		EXPECT_EQ(slotOf(a.Get()), kInvalidIndex);
		ASSERT_NE(slotOf(b.Get()), kInvalidIndex);
		EXPECT_EQ(m_Map->m_LayerSlots[slotOf(b.Get())].m_ParentEventSlots.Count(), 0u);
	}

	TEST_F(LayerGraph, TimelineTracksBecomeLayers)
	{
		// Four tracks but two layers: both "Intro" tracks become one each, "Silent" loses its
		// channel on the next line, and the last track has no name. The timeline therefore takes
		// layer slots 0 and 1, and the node layer a comes after them in slot 2.
		Timeline({ "Intro", "Intro", "Silent", "" }, 1);
		// Timeline() gives every track the same channel setup, so the one without a channel is
		// made by hand.
		m_Tracks[2]->m_EventChannel = nullptr;
		TRefPtr<CParticleNodeEventStart>	start = CParticleNodeEventStart::CreateInGraph(m_Events.Get());
		CHolderWorld::Set(start.Get(), "EventName", CHolderWorld::Wide("Intro"));
		PParticleNodeLayer	a = Layer(m_Events.Get());
		Wire(start.Get(), start->OutputPin(0)->SelfName().Str(), a.Get(), "Spawn");
		ASSERT_TRUE(m_Events->Build());
		ASSERT_TRUE(Traverse(m_Events.Get()));
		// Entry 0 (no name) fires event 0; each named track: layer, event, entry.
		EXPECT_EQ(m_Map->m_EntryPointID, 0u);
		// The unnamed entry and one for each of the two "Intro" tracks. The entries share a name
		// but keep separate events, 1 and 2.
		ASSERT_EQ(m_Map->m_EntrySlots.Count(), 3u);
		EXPECT_TRUE(m_Map->m_EntrySlots[0].m_EntryName.Empty());
		EXPECT_EQ(m_Map->m_EntrySlots[0].m_EventSlot, 0u);
		EXPECT_EQ(m_Map->m_EntrySlots[1].m_EventSlot, 1u);
		EXPECT_EQ(m_Map->m_EntrySlots[2].m_EventSlot, 2u);
		// Event 0 starts both track layers at once, which is what firing the unnamed entry does.
		EXPECT_EQ(Vec(m_Map->m_EventSlots[0].m_LayerTargets), (std::vector<u32>{ 0, 1 }));
		EXPECT_EQ(m_Map->m_EventSlots[1].m_Name, CStringId("Signal"));
		EXPECT_EQ(m_Map->m_EventSlots[1].m_ParentLayerSlot, 0u);
		EXPECT_EQ(m_Debug->m_Layers[0].m_Track.Get(), m_Tracks[0].Get());
		// A layer made from a track has the track and no node. FindPreviousDescriptor relies on
		// this to match such a layer from one build to the next.
		EXPECT_EQ(m_Debug->m_Layers[0].m_Node, nullptr);
		// The EventStart's event reaches the layer through the first "Intro".
		ASSERT_EQ(m_Map->m_LayerSlots.Count(), 3u);
		// Only event 1, from the first of the two tracks with that name; the second "Intro" does
		// not trigger the layer.
		EXPECT_EQ(Vec(m_Map->m_LayerSlots[2].m_ParentEventSlots), std::vector<u32>{ 1 });
		const std::multiset<u32>	codes = Codes(m_Fe.m_Messages);
		EXPECT_EQ(codes.count(1412), 1u);
		// The tracks that became layers have one keyframe each, so the warning about missing
		// keyframes must not appear.
		EXPECT_EQ(codes.count(2361), 0u);
		// The warning is located at nothing (no EventStart names "Silent").
		for (u32 i = 0; i < m_Fe.m_Messages.Count(); ++i)
		{
			if (m_Fe.m_Messages[i].m_Code == 1412)
			{
				EXPECT_EQ(m_Fe.m_Messages[i].m_Location.m_Origins.Count(), 0u);
			}
		}
	}

	TEST_F(LayerGraph, TrackWithoutKeyframesIsReportedAtItsEventStarts)
	{
		// The channel exists but is empty, unlike the missing channel of the test above.
		Timeline({ "Intro" }, 0);
		for (int i = 0; i < 2; ++i)
		{
			TRefPtr<CParticleNodeEventStart>	start = CParticleNodeEventStart::CreateInGraph(m_Events.Get());
			CHolderWorld::Set(start.Get(), "EventName", CHolderWorld::Wide("Intro"));
		}
		ASSERT_TRUE(m_Events->Build());
		ASSERT_TRUE(Traverse(m_Events.Get()));
		// One warning for each EventStart that names the track, so two for a single track.
		EXPECT_EQ(Codes(m_Fe.m_Messages).count(2361), 2u);
		// The warning does not drop the track: it still becomes a layer.
		EXPECT_EQ(m_Map->m_LayerSlots.Count(), 1u);
	}

	// The entry: graph checks, levels, result flags and messages.
	TEST_F(LayerGraph, EntryChecksAndResult)
	{
		// One result is used for all the calls, which also checks that messages of an earlier call
		// do not stay in it.
		SEffectBuildResult	result;
		// No graph is not an error: the call succeeds and stores neither a map nor messages.
		EXPECT_TRUE(Nodegraph::BuildConnectionMap(m_Effect.Get(), nullptr, nullptr, nullptr, false, result, nullptr));
		EXPECT_EQ(result.m_ConnectionMap, nullptr);
		EXPECT_EQ(result.m_Messages, nullptr);

		// A data graph: 360; an event graph not built: 361.
		EXPECT_TRUE(Nodegraph::BuildConnectionMap(m_Effect.Get(), m_Sparks.Get(), nullptr, nullptr, false, result, nullptr));
		ASSERT_NE(result.m_Messages, nullptr);
		EXPECT_EQ(Codes(*result.m_Messages), std::multiset<u32>{ 360 });
		EXPECT_TRUE(result.HasErrors());
		PParticleNodeGraph	unbuilt = EventGraph("Unbuilt");
		EXPECT_TRUE(Nodegraph::BuildConnectionMap(m_Effect.Get(), unbuilt.Get(), nullptr, nullptr, false, result, nullptr));
		// Only 361 is left; the 360 of the call before is gone.
		EXPECT_EQ(Codes(*result.m_Messages), std::multiset<u32>{ 361 });

		// A built graph without entry point: a map and info 2360 (no location).
		Layer(m_Events.Get());
		ASSERT_TRUE(m_Events->Build());
		EXPECT_TRUE(Nodegraph::BuildConnectionMap(m_Effect.Get(), m_Events.Get(), nullptr, nullptr, false, result, nullptr));
		ASSERT_NE(result.m_ConnectionMap, nullptr);
		ASSERT_NE(result.m_ConnectionMapDebug, nullptr);
		EXPECT_EQ(result.m_ConnectionMap->m_LayerSlots.Count(), 1u);
		// Just the info message. The layer's compile error is not copied here but stays in its
		// descriptor's messages.
		ASSERT_EQ(result.m_Messages->Count(), 1u);
		EXPECT_EQ((*result.m_Messages)[0].m_Code, 2360u);
		EXPECT_EQ((*result.m_Messages)[0].m_Location.m_Origins.Count(), 0u);
		// Its layer's graph compiles to nothing: the compile stage leaves an
		// unbuilt descriptor whose error the result reports.
		EXPECT_FALSE(CParticleDescriptor::IsBuilt(result.m_ConnectionMap->m_LayerSlots[0].m_Descriptor.Get()));
		// The result's own stream holds no error, so this comes from the descriptor in the map's
		// slot.
		EXPECT_TRUE(result.HasErrors());
		// The intersection starts with all bits set and is narrowed by built layers; with none of
		// them it stays as it was.
		EXPECT_EQ(result.m_FeatureFlagsIntersection, 0xFFFFFFFFu);		// no built layer
	}

	// A cancelled progress: no map after the compile stage.
	TEST_F(LayerGraph, CancelledBuildStoresNoMap)
	{
		Layer(m_Events.Get());
		ASSERT_TRUE(m_Events->Build());
		SEffectCompilerProgress	progress;
		// Cancelled before the build begins, so the outcome does not depend on timing.
		progress.Cancel();
		SEffectBuildResult	result;
		// Cancelling is not a failure either: the call returns true, and only the missing map
		// tells that nothing was built.
		EXPECT_TRUE(Nodegraph::BuildConnectionMap(m_Effect.Get(), m_Events.Get(), nullptr, nullptr, false, result, &progress));
		EXPECT_EQ(result.m_ConnectionMap, nullptr);
		EXPECT_EQ(result.m_Messages, nullptr);
	}

	// What feeds a layer's inputs from the graphs around it is part of its
	// build: a changed default on the layer node, or on the template instance
	// that feeds it, rebuilds that layer alone; an unchanged graph reuses the
	// previous build's descriptors.
	TEST_F(LayerGraph, InputValuesAroundALayerDecideItsRebuild)
	{
		PParticleNodeGraph	flames = CHolderWorld::Graph(m_File.Get(), "Flames");
		CHolderWorld::Export(flames.Get(), "OnDeath", true, T::DataType_Event);
		CHolderWorld::Export(flames.Get(), "Size", false, T::DataType_Float);
		ASSERT_TRUE(flames->Build());
		PParticleNodeGraph	burst = EventGraph("Burst");
		PParticleNodeLayer	inner = CParticleNodeLayer::CreateInGraph(burst.Get(), flames.Get());
		TRefPtr<CParticleNodeTemplateExport>	scale = CHolderWorld::Export(burst.Get(), "Scale", false, T::DataType_Float);
		// A value set on the instance's "Scale" pin reaches the inner layer's "Size" through this
		// wire, while the outer layer is fed by its own pin alone.
		Wire(scale.Get(), scale->OutputPin(0)->SelfName().Str(), inner.Get(), "Size");
		ASSERT_TRUE(burst->Build());
		CHolderWorld::AddTemplate(m_File.Get(), burst.Get());
		PParticleNodeLayer	outer = CParticleNodeLayer::CreateInGraph(m_Events.Get(), flames.Get());
		TRefPtr<CParticleNodeTemplate>	instance = CParticleNodeTemplate::CreateInGraph(m_Events.Get(), CString(""), CHolderWorld::Wide("Burst"));
		ASSERT_NE(instance, nullptr);
		ASSERT_NE(outer->FindInputPin("Size"), nullptr);
		ASSERT_NE(instance->FindInputPin("Scale"), nullptr);

		// Builds the effect against the previous build; the descriptors of
		// the outer and inner layer.
		Nodegraph::PCEventConnectionMapDebug	previous;
		// Each call builds against the companion of the last one and then keeps the new one. The
		// old descriptors stay alive until the new build is done, so a new descriptor cannot get
		// the address of an old one and comparing pointers is enough to see a rebuild.
		auto	build = [&]() -> std::pair<const CParticleDescriptor*, const CParticleDescriptor*>
		{
			// A changed pin may leave the graph unbuilt, and the entry refuses an unbuilt event
			// graph with error 361.
			if (!m_Events->IsBuilt())
			{
				EXPECT_TRUE(m_Events->Build());
			}
			SEffectBuildResult	result;
			EXPECT_TRUE(Nodegraph::BuildConnectionMap(m_Effect.Get(), m_Events.Get(), previous.Get(), nullptr, false, result, nullptr));
			previous = result.m_ConnectionMapDebug;
			std::pair<const CParticleDescriptor*, const CParticleDescriptor*>	found(nullptr, nullptr);
			if (previous == nullptr)
				return found;
			for (const Nodegraph::SLayerInstance &r : previous->m_Layers)
			{
				if (r.m_Node.Get() == outer.Get())
					found.first = r.m_Descriptor.Get();
				if (r.m_Node.Get() == inner.Get())
					found.second = r.m_Descriptor.Get();
			}
			return found;
		};
		auto	setValue = [](CParticleNodePinIn *pin, float v) { CHolderWorld::Set(pin, "ValueF", CFloat4(v, 0.0f, 0.0f, 0.0f)); };
		auto	first = build();
		ASSERT_NE(first.first, nullptr);
		ASSERT_NE(first.second, nullptr);
		// The event pin takes no part; the float input does.
		const TArray<Nodegraph::SPinInputDigest>	&digests = first.first->BuildArgs().m_PinDigests;
		ASSERT_EQ(digests.Count(), 1u);
		EXPECT_EQ(digests[0].m_NameId, CStringId("Size"));
		EXPECT_EQ(digests[0].m_Type, T::DataType_Float);

		// The two flags say whether the outer and the inner layer get a new descriptor compared
		// with the row before, not with the first build.
		struct SCase { const char *m_Name; CParticleNodePinIn *m_Pin; float m_Value; bool m_Outer; bool m_Inner; };
		const SCase	cases[] =
		{
			{ "unchanged", nullptr, 0.0f, false, false },
			{ "outer layer's default", outer->FindInputPin("Size"), 2.0f, true, false },
			{ "template instance's input", instance->FindInputPin("Scale"), 3.0f, false, true },
			{ "same value again", instance->FindInputPin("Scale"), 3.0f, false, false },
			// A connected pin's own default is not what the layer reads.
			{ "inner layer's wired pin", inner->FindInputPin("Size"), 5.0f, false, false },
			{ "outer layer's default back to zero", outer->FindInputPin("Size"), 0.0f, true, false },
		};
		auto	last = first;
		// The rows build on each other. "Same value again" finds 3 already set and rebuilds
		// nothing, while the last row goes from 2 back to 0 and rebuilds, because only the build
		// just before it is compared.
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(c.m_Name);
			if (c.m_Pin != nullptr)
				setValue(c.m_Pin, c.m_Value);
			const auto	now = build();
			EXPECT_EQ(now.first != last.first, c.m_Outer);
			EXPECT_EQ(now.second != last.second, c.m_Inner);
			last = now;
		}
	}

	// A script feeding a layer's input: a changed expression changes the
	// graph's hash and rebuilds the layer, however it was changed (through
	// the field setter; assigned directly and then built; assigned directly
	// and then marked by a change that leaves the hash as it was).
	TEST_F(LayerGraph, ChangedScriptAroundALayerRebuildsIt)
	{
		PParticleNodeGraph	flames = CHolderWorld::Graph(m_File.Get(), "Flames");
		CHolderWorld::Export(flames.Get(), "OnDeath", true, T::DataType_Event);
		CHolderWorld::Export(flames.Get(), "Size", false, T::DataType_Float);
		ASSERT_TRUE(flames->Build());
		PParticleNodeLayer	layer = CParticleNodeLayer::CreateInGraph(m_Events.Get(), flames.Get());
		TRefPtr<CParticleNodeScript>	script = CParticleNodeScript::CreateInGraph(m_Events.Get());
		ASSERT_NE(script, nullptr);
		script->AddOutputPin(CStringView("y"), T::DataType_Float, true);
		// The layer's input is fed by the script's output, so the expression is the only thing
		// that varies in this test.
		Wire(script.Get(), "y", layer.Get(), "Size");
		CHolderWorld::Set(script.Get(), "Expression", CHolderWorld::Wide("y = 1;"));

		Nodegraph::PCEventConnectionMapDebug	previous;
		// As in the test above, the previous companion keeps the last descriptor alive during the
		// build, so a different pointer means a rebuilt layer.
		auto	build = [&]() -> const CParticleDescriptor*
		{
			if (!m_Events->IsBuilt())
			{
				EXPECT_TRUE(m_Events->Build());
			}
			SEffectBuildResult	result;
			EXPECT_TRUE(Nodegraph::BuildConnectionMap(m_Effect.Get(), m_Events.Get(), previous.Get(), nullptr, false, result, nullptr));
			previous = result.m_ConnectionMapDebug;
			if (previous == nullptr)
				return nullptr;
			for (const Nodegraph::SLayerInstance &r : previous->m_Layers)
				if (r.m_Node.Get() == layer.Get())
					return r.m_Descriptor.Get();
			return nullptr;
		};
		const CParticleDescriptor	*last = build();
		ASSERT_NE(last, nullptr);
		std::string	hash = HashHex(m_Events->GetHash());

		// The values also serve as indices into `texts`. Each round has its own text, so that
		// every change is a real one.
		enum EHow { How_Setter, How_DirectThenBuild, How_DirectThenMarked };
		const char	*texts[] = { "y = 2;", "y = 3;", "y = 4;" };
		for (EHow how : { How_Setter, How_DirectThenBuild, How_DirectThenMarked })
		{
			SCOPED_TRACE(int(how));
			const CStringUnicode	text = CHolderWorld::Wide(texts[how]);
			if (how == How_Setter)
				CHolderWorld::Set(script.Get(), "Expression", text);
			else
			{
				// The assignment goes past the field setter, so the change only becomes known
				// through the call that follows it.
				script->m_Expression = text;
				if (how == How_DirectThenBuild)
					script->Build();
				else
					script->_NotifyModified();
			}
			// Read before build(), so the new hash must come from the change itself and not from
			// building the root graph.
			const std::string	now = HashHex(m_Events->GetHash());
			EXPECT_NE(now, hash);
			const CParticleDescriptor	*d = build();
			EXPECT_NE(d, last);
			hash = now;
			last = d;
		}
	}

	// The digest walk: a pin exported to the parent reads the template
	// instance's pin of that name; a sampler-data default counts by its path;
	// a pin whose export computes its default inside the layer has no digest.
	TEST_F(LayerGraph, InputDigestsFollowWhatTheLayerReads)
	{
		PParticleNodeGraph	flames = CHolderWorld::Graph(m_File.Get(), "Flames");
		CHolderWorld::Export(flames.Get(), "OnDeath", true, T::DataType_Event);
		CHolderWorld::Export(flames.Get(), "Size", false, T::DataType_Float);
		CHolderWorld::Export(flames.Get(), "Path", false, T::DataType_DataCurve);
		TRefPtr<CParticleNodeTemplateExport>	inside = CHolderWorld::Export(flames.Get(), "Inside", false, T::DataType_Float);
		// "Source" feeds the input of the "Inside" export, so the default of "Inside" is worked
		// out within the layer's own graph.
		TRefPtr<CParticleNodeTemplateExport>	source = CHolderWorld::Export(flames.Get(), "Source", false, T::DataType_Float);
		Wire(source.Get(), source->OutputPin(0)->SelfName().Str(), inside.Get(), inside->InputPin(0)->SelfName().Str());
		ASSERT_TRUE(flames->Build());
		PParticleNodeGraph	burst = EventGraph("Burst");
		PParticleNodeLayer	inner = CParticleNodeLayer::CreateInGraph(burst.Get(), flames.Get());
		// This export is not wired to the inner layer's pin of the same name. The two are joined
		// only once that pin has ExportInParent set.
		CHolderWorld::Export(burst.Get(), "Size", false, T::DataType_Float);
		ASSERT_TRUE(burst->Build());
		CHolderWorld::AddTemplate(m_File.Get(), burst.Get());
		TRefPtr<CParticleNodeTemplate>	instance = CParticleNodeTemplate::CreateInGraph(m_Events.Get(), CString(""), CHolderWorld::Wide("Burst"));
		ASSERT_NE(instance, nullptr);
		CParticleNodePinIn	*size = inner->FindInputPin("Size");
		CParticleNodePinIn	*path = inner->FindInputPin("Path");
		CParticleNodePinIn	*outerSize = instance->FindInputPin("Size");
		ASSERT_NE(size, nullptr);
		ASSERT_NE(path, nullptr);
		ASSERT_NE(outerSize, nullptr);
		ASSERT_NE(inner->FindInputPin("Inside"), nullptr);

		// The inner layer's digests by pin name.
		auto	digests = [&]()
		{
			std::map<std::string, std::string>	out;
			// The walk fills in the digests by itself; the root graph is neither built nor
			// compiled for this.
			m_Map = nullptr;
			EXPECT_TRUE(Traverse(m_Events.Get()));
			for (const Nodegraph::SLayerInstance &r : m_Debug->m_Layers)
			{
				if (r.m_Node.Get() != inner.Get())
					continue;
				// The 16 bytes are copied into a string, so that digests can be compared after the
				// next walk has replaced the records.
				for (const Nodegraph::SPinInputDigest &d : r.m_PinDigests)
					out[d.m_NameId.ToStringData()] = std::string(reinterpret_cast<const char*>(d.m_Digest), 16);
			}
			return out;
		};
		const std::map<std::string, std::string>	before = digests();
		std::vector<std::string>	names;
		for (const auto &kv : before)
			names.push_back(kv.first);
		// "Inside" is missing because its default comes from "Source", which is listed instead,
		// and "Spawn" because events have no digest. The map sorts by name, so the order of the
		// pins does not matter.
		EXPECT_EQ(names, (std::vector<std::string>{ "Path", "Size", "Source" }));

		// The changes add up from row to row. Setting the instance's pin to 4 changes nothing
		// while the inner pin reads its own default. Exporting the inner pin makes it read that 4,
		// and the later 5 then reaches it as well.
		struct SCase { const char *m_Name; std::function<void()> m_Change; bool m_SizeChanges; bool m_PathChanges; };
		const SCase	cases[] =
		{
			{ "instance's pin, not exported to it", [&]() { CHolderWorld::Set(outerSize, "ValueF", CFloat4(4.0f, 0.0f, 0.0f, 0.0f)); }, false, false },
			{ "exported to the instance", [&]() { CHolderWorld::Set(size, "ExportInParent", true); }, true, false },
			{ "instance's pin, exported to it", [&]() { CHolderWorld::Set(outerSize, "ValueF", CFloat4(5.0f, 0.0f, 0.0f, 0.0f)); }, true, false },
			{ "sampler path", [&]() { CHolderWorld::Set(path, "ValueD", CString("curves/qw_flare.qwcurve")); }, false, true },
		};
		std::map<std::string, std::string>	last = before;
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(c.m_Name);
			c.m_Change();
			const std::map<std::string, std::string>	now = digests();
			// at() throws when a digest is missing, so a pin that drops out of the walk fails the
			// test and does not pass as unchanged.
			EXPECT_EQ(now.at("Size") != last.at("Size"), c.m_SizeChanges);
			EXPECT_EQ(now.at("Path") != last.at("Path"), c.m_PathChanges);
			// None of the rows touches "Source", so its digest must stay the same through all of
			// them.
			EXPECT_EQ(now.at("Source"), last.at("Source"));
			last = now;
		}
	}
}
