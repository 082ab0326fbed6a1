// Event threads through node emission: payload elements appended, extracted,
// cleared; the lowering of a chain into its kicks; the event nodes' checks.
#include "emit_test_fixture.h"
#include "nodegraph_data_frontend_events.h"
#include "nodegraph_data_frontend_emit_builder.h"

#include "ps_nodegraph_frontend_args.h"
#include "ps_nodegraph_frontend_constants.h"
#include "ps_samplers_event_stream.h"
#include "ps_resource_simulation_cache.h"
#include "../samplers/resource_world.h"
#include "ps_nodegraph_frontend_output.h"
#include "ps_nodegraph_layer.h"
#include "ps_nodegraph_nodes_events.h"
#include "ps_nodegraph_nodes_payload.h"
#include "ps_nodegraph_nodes_spatial.h"

#include "cp_ast_nodes_operator.h"

namespace
{
	using namespace QwEmitTest;
	using namespace Flarewisp::Nodegraph;

	// Builds small node graphs, emits them, and checks the payload records, pin bindings, messages
	// and kick statements that result. Emit is given the nodes in wire order and fills m_Ctx,
	// which keeps its records between calls, so a later Emit can list just the new nodes and still
	// find the chains of those emitted before. The helpers here create and wire nodes, then look
	// up the chain behind an output pin. CEventKick skips the nodes and hands records it made
	// itself to EmitEventKick, while CChildRecords covers moving records from a child context to
	// its parent.
	class CEventEmit : public CEmitOutputsFixture
	{
	protected:
		// A source node whose output "Out" is bound to a constant.
		PParticleNode	Source(EDataType type, float value = 1.0f)
		{
			// The output is bound here and not by an emission, so tests can wire a source to other
			// nodes without listing it in Emit.
			PParticleNode	n = Plain({}, { { "Out", type } });
			// Only Int and Bool use the value: Source(DataType_Int, 3) binds 3, but for another
			// type, Float included, the argument is ignored and the type's default constant is
			// bound.
			CCompilerASTNode	*v = type == DataType_Int ? CCompilerASTNodeConstant<s32>::CreateScalar(&m_AST, SCompilerLocation(), s32(value))
									: type == DataType_Bool ? CCompilerASTNodeConstant<bool>::CreateScalar(&m_AST, SCompilerLocation(), value != 0)
									: MakeDefaultConstant(&m_AST, SCompilerLocation(), DataTypeInfo(type));
			EXPECT_TRUE(m_Ctx.BindOutputPin(n->OutputPin(0), v));
			return n;
		}

		TRefPtr<CParticleNodeEventTrigger>	Trigger()
		{
			TRefPtr<CParticleNodeEventTrigger>	t = CParticleNodeEventTrigger::CreateInGraph(m_Graph.Get());
			// EXPECT, not ASSERT: a gtest ASSERT returns void on failure and cannot be used in a
			// function that returns a value.
			EXPECT_NE(t, nullptr);
			return t;
		}

		// Wires the event thread into pin 0 and the value into pin 1. A null value leaves pin 1
		// open, as the EmittedCount appends do. The caller still has to emit the node, and can
		// change its other settings until then.
		TRefPtr<CParticleNodeEventPayloadAppend>	Append(CParticleNode *from, const char *name, EDataType type, CParticleNode *value)
		{
			TRefPtr<CParticleNodeEventPayloadAppend>	a = CParticleNodeEventPayloadAppend::CreateInGraph(m_Graph.Get());
			EXPECT_NE(a, nullptr);
			a->m_PayloadName = name;
			a->m_PayloadType = type;
			EXPECT_TRUE(Connect(from, 0, a.Get(), 0));
			if (value != nullptr)
			{
				EXPECT_TRUE(Connect(value, 0, a.Get(), 1));
			}
			return a;
		}

		// Gives the index of the first record on the pin's event thread, or kInvalidIndex if the
		// node put no chain there. Check it before using it as an index into m_Payloads.
		u32		Chain(const CParticleNode *node, u32 pin = 0) const { return FindPayloadChain(m_Ctx, node->OutputPin(pin)); }
		// Follows m_Next until it leaves the array. The last record's link is kInvalidIndex, which
		// ends the walk, and an invalid head gives 0. The links must not form a cycle, or the loop
		// would not end.
		u32		ChainLength(u32 head) const
		{
			u32	n = 0;
			for (u32 r = head; r < m_Ctx.m_Payloads.Count(); r = m_Ctx.m_Payloads[r].m_Next)
				++n;
			return n;
		}

		// The statements that are not local declarations (the kicks).
		std::vector<const CCompilerASTNode*>	Kicks() const
		{
			// Kicks are member accesses, so they have the operator subclass, which sets them apart
			// from declarations. Statement order is kept, so entry k is the k-th kick emitted.
			std::vector<const CCompilerASTNode*>	v;
			for (u32 i = 0; i < m_Scope->StatementCount(); ++i)
				if (m_Scope->Statement(i)->SubClass() == CCompilerASTNodeOperator::ASTNodeGUID())
					v.push_back(m_Scope->Statement(i));
			return v;
		}
		// Returns the right-hand side of a member access, for example the kick(...) of x.kick(...)
		// or the age of effect.age. Both casts are unchecked, so the argument must be a member
		// access whose second operand is a symbol name.
		static const CCompilerASTNodeSymbolName	*CallOf(const CCompilerASTNode *memberAccess)
		{
			const CCompilerASTNodeOperator	*op = static_cast<const CCompilerASTNodeOperator*>(memberAccess);
			return static_cast<const CCompilerASTNodeSymbolName*>(op->Operand(1));
		}
	};

	// Four appends leave three elements: the second "Size" replaces the first in slot 0, while
	// "Count" and "Count2" keep a slot each although both are EmittedCount and the second one is
	// reported.
	TEST_F(CEventEmit, AppendsOverrideAndBuildElements)
	{
		PParticleNode	f3 = Source(DataType_Float3);
		PParticleNode	f = Source(DataType_Float);
		TRefPtr<CParticleNodeEventTrigger>	t = Trigger();
		ASSERT_TRUE(Connect(Source(DataType_Bool).Get(), 0, t.Get(), 0));
		auto	first = Append(t.Get(), "Size", DataType_Float3, f3.Get());
		auto	second = Append(first.Get(), "Size", DataType_Float, f.Get());
		auto	count1 = Append(second.Get(), "Count", DataType_Int, nullptr);
		// Set before Emit, because the emission is what reads the kind; it also explains why this
		// append has no value wired.
		count1->m_PayloadKind = PayloadKind_EmittedCount;
		auto	count2 = Append(count1.Get(), "Count2", DataType_Int, nullptr);
		count2->m_PayloadKind = PayloadKind_EmittedCount;
		ASSERT_TRUE(Emit({ t.Get(), first.Get(), second.Get(), count1.Get(), count2.Get() }));

		EXPECT_EQ(Texts(1316), std::vector<std::string>{ "'EventPayloadAppend' node: overriding element \"Size\" already in payload with a different type: overriding 'float3' with 'float'" });
		EXPECT_EQ(Texts(2302), std::vector<std::string>{ "'EventPayloadAppend' node: overriding builtin \"EmittedCount\" already in payload" });

		// The last chain: one built record with all three elements, each built
		// with four arguments (no C and D).
		const u32	head = Chain(count2.Get());
		// One trigger means one thread, hence one record however many appends follow. This has to
		// hold before head is used as an index below.
		ASSERT_EQ(ChainLength(head), 1u);
		const SPayloadRecord	&r = m_Ctx.m_Payloads[head];
		ASSERT_EQ(r.m_Elements.Count(), 3u);
		// The slot took the type of the later append, Float, and not the Float3 it was first
		// given.
		EXPECT_EQ(r.m_Elements[0].m_Type, DataType_Float);
		for (const SPayloadRecordElement &e : r.m_Elements)
		{
			EXPECT_EQ(Name(e.m_Built), "buildPayloadElement");
			EXPECT_EQ(static_cast<const CCompilerASTNodeSymbolName*>(e.m_Built)->ArgumentCount(), 4u);
			EXPECT_EQ(e.m_Flags & PayloadFlag_Written, PayloadFlag_Written);
		}
		// Slot 1 is "Count": the overridden "Size" did not take a second slot.
		EXPECT_EQ(r.m_Elements[1].m_Builtin, u32(PayloadBuiltin_EmittedCount));

		// With both overrides the type change is silent.
		m_AST.CCompilerMessageStream::Clear();
		// Emitted alone, on top of the chain left by the first Emit. "Size" is a float there by
		// now, so float3 is a type change again and would be reported without the two flags set
		// below.
		auto	quiet = Append(count2.Get(), "Size", DataType_Float3, f3.Get());
		quiet->m_ForceOverride = true;
		quiet->m_ForceTypeOverride = true;
		ASSERT_TRUE(Emit({ quiet.Get() }));
		EXPECT_TRUE(Codes().empty());
	}

	// The append messages that name no type change: unnamed elements and same-type overrides.
	TEST_F(CEventEmit, AppendMessages)
	{
		TRefPtr<CParticleNodeEventTrigger>	t = Trigger();
		PParticleNode	f = Source(DataType_Float);
		// Rejected for its empty name, yet it must still pass the event thread on, since the next
		// append is wired to its output.
		auto	unnamed = Append(t.Get(), "", DataType_Float, f.Get());
		auto	first = Append(unnamed.Get(), "A", DataType_Float, f.Get());
		auto	again = Append(first.Get(), "A", DataType_Float, f.Get());
		// These messages do not fail the walk: Emit still returns true.
		ASSERT_TRUE(Emit({ t.Get(), unnamed.Get(), first.Get(), again.Get() }));
		EXPECT_EQ(Texts(1315), std::vector<std::string>{ "'EventPayloadAppend' node: unnamed payload element, cannot append to event" });
		EXPECT_EQ(Texts(2303), std::vector<std::string>{ "'EventPayloadAppend' node: overriding element \"A\" already in payload" });
		// Three appends, one element: the unnamed one added nothing and the repeated "A" reused
		// its slot.
		EXPECT_EQ(m_Ctx.m_Payloads[Chain(again.Get())].m_Elements.Count(), 1u);

		// Spatial appends: unnamed, then a type change.
		TRefPtr<CParticleNodeSpatialPayloadAppend>	s0 = CParticleNodeSpatialPayloadAppend::CreateInGraph(m_Graph.Get());
		TRefPtr<CParticleNodeSpatialPayloadAppend>	s1 = CParticleNodeSpatialPayloadAppend::CreateInGraph(m_Graph.Get());
		TRefPtr<CParticleNodeSpatialPayloadAppend>	s2 = CParticleNodeSpatialPayloadAppend::CreateInGraph(m_Graph.Get());
		s1->m_PayloadName = "M";
		s1->m_PayloadType = DataType_Float;
		s2->m_PayloadName = "M";
		s2->m_PayloadType = DataType_Int;
		// On spatial appends too, pin 1 takes the value and pin 0 the incoming thread. The pin 0
		// of s0 stays open, which makes it the start of the wire.
		for (auto *n : { s0.Get(), s1.Get(), s2.Get() })
			ASSERT_TRUE(Connect(f.Get(), 0, n, 1));
		ASSERT_TRUE(Connect(s0.Get(), 0, s1.Get(), 0));
		ASSERT_TRUE(Connect(s1.Get(), 0, s2.Get(), 0));
		ASSERT_TRUE(Emit({ s0.Get(), s1.Get(), s2.Get() }, "s"));
		EXPECT_EQ(Texts(1318), std::vector<std::string>{ "'SpatialPayloadAppend' node: cannot append unnamed payload element" });
		EXPECT_EQ(Texts(1319), std::vector<std::string>{ "'SpatialPayloadAppend' node: overriding element \"M\" already in payload with a different type: overriding 'float' with 'int'" });
		// The records follow the wire: the first starts with only its output pin.
		ASSERT_EQ(m_Ctx.m_SpatialPayloads.Count(), 3u);
		EXPECT_EQ(m_Ctx.m_SpatialPayloads[0].m_Pins.Count(), 1u);
		// The last of three linked nodes has 3 pins where the first has 1, so the pins of the
		// nodes before it are included, even those of the unnamed append.
		EXPECT_EQ(m_Ctx.m_SpatialPayloads[2].m_Pins.Count(), 3u);
	}

	TEST_F(CEventEmit, InterpolatedAppends)
	{
		// m_Args is the argument count of the build call and m_Word its last argument, a constant.
		// The interpolation mode sits in the low bits (Cubic 3, Linear 1), and EmittedCount
		// contributes 3 << 8 = 768. In the third case the Linear mode is dropped with a warning,
		// so its word equals that of the None case: 768, not 769.
		struct SCase { EPayloadInterpolation m_Mode; EPayloadKind m_Kind; const char *m_Call; u32 m_Args; u32 m_Word; u32 m_Warnings; };
		const SCase	cases[] =
		{
			{ PayloadInterpolation_Cubic, PayloadKind_Generic, "buildPayloadElementD", 6, 3, 0 },
			{ PayloadInterpolation_Linear, PayloadKind_Generic, "buildPayloadElement", 4, 1, 0 },
			{ PayloadInterpolation_Linear, PayloadKind_EmittedCount, "buildPayloadElement", 4, 3u << 8, 1 },
			{ PayloadInterpolation_None, PayloadKind_EmittedCount, "buildPayloadElement", 4, 3u << 8, 0 },
		};
		for (const SCase &c : cases)
		{
			m_AST.CCompilerMessageStream::Clear();
			// Each case gets its own trigger and append. Records of earlier cases stay in m_Ctx,
			// but the chain is looked up by output pin, so they do not mix.
			TRefPtr<CParticleNodeEventTrigger>	t = Trigger();
			TRefPtr<CParticleNodeEventPayloadAppendInterp>	a = CParticleNodeEventPayloadAppendInterp::CreateInGraph(m_Graph.Get(), c.m_Mode);
			ASSERT_NE(a, nullptr);
			a->m_PayloadName = "P";
			a->m_PayloadKind = c.m_Kind;
			ASSERT_TRUE(Connect(t.Get(), 0, a.Get(), 0));
			// Every pin after the event pin is a value. Asking the node for its pin count lets one
			// loop serve all interpolation modes.
			for (u32 i = 1; i < a->InputPinCount(); ++i)
				ASSERT_TRUE(Connect(Source(DataType_Float).Get(), 0, a.Get(), i));
			ASSERT_TRUE(Emit({ t.Get(), a.Get() }));
			EXPECT_EQ(Count(1376), c.m_Warnings);
			const u32	head = Chain(a.Get());
			ASSERT_NE(head, kInvalidIndex);
			const CCompilerASTNodeSymbolName	*built = static_cast<const CCompilerASTNodeSymbolName*>(m_Ctx.m_Payloads[head].m_Elements[0].m_Built);
			EXPECT_EQ(Name(built), c.m_Call);
			ASSERT_EQ(built->ArgumentCount(), c.m_Args);
			u32	word[4] = {};
			// The word is the last argument, at index 5 for the cubic call and 3 for the others.
			ReadConstantValue(built->Argument(c.m_Args - 1), word);
			EXPECT_EQ(word[0], c.m_Word);
		}
	}

	// An interpolating append has exactly one output: with a second one it
	// reports 305 and appends nothing.
	TEST_F(CEventEmit, AnInterpolatedAppendWithTwoOutputsIsSkipped)
	{
		TRefPtr<CParticleNodeEventTrigger>	t = Trigger();
		TRefPtr<CParticleNodeEventPayloadAppendInterp>	a = CParticleNodeEventPayloadAppendInterp::CreateInGraph(m_Graph.Get(), PayloadInterpolation_Linear);
		ASSERT_NE(a, nullptr);
		a->m_PayloadName = "P";
		ASSERT_TRUE(Connect(t.Get(), 0, a.Get(), 0));
		for (u32 i = 1; i < a->InputPinCount(); ++i)
			ASSERT_TRUE(Connect(Source(DataType_Float).Get(), 0, a.Get(), i));
		// The pin is added by hand to a node that was otherwise wired correctly, so the output
		// count is the one thing wrong with it.
		ASSERT_NE(a->AddOutputPin(CStringView("Extra"), DataType_Event, true), kInvalidIndex);
		ASSERT_EQ(a->OutputPinCount(), 2u);
		// The wrong pin count is reported as a message but does not fail the walk, unlike the pin
		// type and name errors in WrongPinsFailTheWalk.
		ASSERT_TRUE(Emit({ t.Get(), a.Get() }));
		EXPECT_EQ(Texts(305), std::vector<std::string>{ "'EventPayloadAppend' node: incorrect number of input/output pins" });
		EXPECT_EQ(Chain(a.Get()), kInvalidIndex);
	}

	// An extract node accepts several wires on its event pin, each one a thread. It looks for the
	// element in each thread and passes all of them on through its output.
	TEST_F(CEventEmit, ExtractsAcrossThreads)
	{
		// Thread 1 lacks "A", thread 2 appends it: 2309 (1 of 2), value from thread 2.
		TRefPtr<CParticleNodeEventTrigger>	t1 = Trigger();
		TRefPtr<CParticleNodeEventTrigger>	t2 = Trigger();
		PParticleNode	value = Source(DataType_Float);
		auto	append = Append(t2.Get(), "A", DataType_Float, value.Get());
		TRefPtr<CParticleNodeEventPayloadExtract>	x = CParticleNodeEventPayloadExtract::CreateInGraph(m_Graph.Get());
		ASSERT_NE(x, nullptr);
		x->m_PayloadName = "A";
		x->m_PayloadType = DataType_Float;
		// The order of these two connections numbers the threads: t1 becomes the first and the
		// append on t2 the second.
		ASSERT_TRUE(Connect(t1.Get(), 0, x.Get(), 0));
		ASSERT_TRUE(Connect(append.Get(), 0, x.Get(), 0));
		// The sink is never emitted. It is there to give the value pin (1) and the found pin (2) a
		// consumer.
		PParticleNode	sink = Plain({ { "v", DataType_Float }, { "f", DataType_Bool } }, {});
		ASSERT_TRUE(Connect(x.Get(), 1, sink.Get(), 0));
		ASSERT_TRUE(Connect(x.Get(), 2, sink.Get(), 1));
		ASSERT_TRUE(Emit({ t1.Get(), t2.Get(), append.Get(), x.Get() }));
		EXPECT_EQ(Texts(2309), std::vector<std::string>{ "'EventPayloadExtract' node: element \"A\" not found in payload of 1 out of 2 input event threads" });
		EXPECT_EQ(Count(1378), 0u);
		// The two incoming threads are joined into one chain, one record per trigger, including
		// the thread that lacks "A".
		EXPECT_EQ(ChainLength(Chain(x.Get())), 2u);
		// A value pin is bound to a local variable's name, so the test looks up that local and
		// inspects its initial value.
		EXPECT_EQ(Name(InitialValue(BoundName(x->OutputPin(1)))), "<none>");		// a conversion of the appended value
		EXPECT_NE(InitialValue(BoundName(x->OutputPin(1))), nullptr);

		// Two threads that both carry it: 1378 once, for the second.
		m_AST.CCompilerMessageStream::Clear();
		TRefPtr<CParticleNodeEventPayloadExtract>	y = CParticleNodeEventPayloadExtract::CreateInGraph(m_Graph.Get());
		y->m_PayloadName = "A";
		// A new append on t1, so both threads now carry "A". Its trigger and the other append were
		// emitted above, which is why the next Emit lists only the two new nodes.
		auto	append1 = Append(t1.Get(), "A", DataType_Float, value.Get());
		ASSERT_TRUE(Connect(append1.Get(), 0, y.Get(), 0));
		ASSERT_TRUE(Connect(append.Get(), 0, y.Get(), 0));
		ASSERT_TRUE(Emit({ append1.Get(), y.Get() }));
		EXPECT_EQ(Count(1378), 1u);
		EXPECT_EQ(Count(2309), 0u);

		// The event mask of a trigger thread: its condition, found.
		m_AST.CCompilerMessageStream::Clear();
		TRefPtr<CParticleNodeEventPayloadExtract>	mask = CParticleNodeEventPayloadExtract::CreateInGraph(m_Graph.Get());
		// In this mode the node needs no payload name: it reads the trigger's condition and not an
		// element.
		mask->m_ExtractEventMask = true;
		PParticleNode	condition = Source(DataType_Bool);
		TRefPtr<CParticleNodeEventTrigger>	t3 = Trigger();
		ASSERT_TRUE(Connect(condition.Get(), 0, t3.Get(), 0));
		ASSERT_TRUE(Connect(t3.Get(), 0, mask.Get(), 0));
		PParticleNode	sink2 = Plain({ { "v", DataType_Auto }, { "f", DataType_Bool } }, {});
		ASSERT_TRUE(Connect(mask.Get(), 1, sink2.Get(), 0));
		ASSERT_TRUE(Connect(mask.Get(), 2, sink2.Get(), 1));
		ASSERT_TRUE(Emit({ t3.Get(), mask.Get() }));
		const SPayloadRecord	&trig = m_Ctx.m_Payloads[Chain(t3.Get())];
		// Compares node pointers: the extracted mask is the very node passed as the first argument
		// of the trigger's builder call, not a conversion of it.
		EXPECT_EQ(InitialValue(BoundName(mask->OutputPin(1))), static_cast<const CCompilerASTNodeSymbolName*>(trig.m_Builder)->Argument(0));
		u32	found[4] = {};
		ReadConstantValue(InitialValue(BoundName(mask->OutputPin(2))), found);
		EXPECT_EQ(found[0], 1u);
		EXPECT_TRUE(Codes().empty());
	}

	TEST_F(CEventEmit, ReceivedPayloadExtracts)
	{
		// Elements are addressed by their position in this list: "Img" is 0 and "Life" is 1 in the
		// direct calls below.
		m_Output.m_ReceivedPayload.m_Payload.Append(CStringId("Img"), DataType_DataImage, 0);
		m_Output.m_ReceivedPayload.m_Payload.Append(CStringId("Life"), DataType_Float, 0);
		TRefPtr<CParticleNodeEventParent>	parent = CParticleNodeEventParent::CreateInGraph(m_Graph.Get());
		ASSERT_NE(parent, nullptr);
		SCompilerLocation	location;
		// Assembled by hand so that ExtractPayloadElement can be called directly, without wiring
		// an extract node and running Emit.
		SNodeEmission	emission = { m_Ctx, parent.Get(), location, 0, 0, nullptr, nullptr, 0, nullptr };
		// A data image cannot be carried by an event, so the call reports 1317 and returns null
		// instead of a node.
		EXPECT_EQ(ExtractPayloadElement(emission, 0), nullptr);
		EXPECT_EQ(Texts(1317), std::vector<std::string>{ "'EventPayloadExtract' node: unsupported type 'dataImage', cannot extract from event" });
		// With no event stream set, "Life" is read from the received payload. Once the stream is
		// set below, the same name becomes a cache sample.
		const CCompilerASTNode	*life = ExtractPayloadElement(emission, 1);
		EXPECT_EQ(Name(life), "extractPayloadElementF1");

		// The layer spawned by an event stream samples the fields its cache
		// records: sampleFieldF1(field, the event's emitted index, the
		// effect's age). Without the "EmittedCount" element: error 1.
		QwResourceTest::TTestHandler<CSimulationCache>	handler;
		QwHboTest::CFakeFileSystem	fs;
		CResourceManager	manager(&fs);
		// Must come before the stream is built, because the cache path set on it is resolved
		// through this handler.
		ASSERT_TRUE(manager.Mapper().RegisterHandler<CSimulationCache>(&handler));
		HBO::CContext	*context = Mem::New<HBO::CContext>(&manager);
		ASSERT_NE(context, nullptr);
		{
			PBaseObjectFile	file = context->FindOrCreateFile(CString("tests/qw_stream_extract.qwfx"));
			ASSERT_NE(file, nullptr);
			// "Life" is deliberately not the first field: its index of 1 is what the sample call
			// must pass, and a 0 would name "Heat".
			CSimulationCache::SField	fields[2];
			fields[0].m_Name = CStringId("Heat");
			fields[0].m_ChannelCount = 2;
			fields[0].m_BaseType = BaseType_Float;
			fields[1].m_Name = CStringId("Life");
			fields[1].m_ChannelCount = 1;
			fields[1].m_BaseType = BaseType_Float;
			CSimulationCache::SFrame	frame;
			u8							points[16] = {};
			const PSimulationCache		cache = Mem::New<CSimulationCache>();
			ASSERT_NE(cache, nullptr);
			cache->m_FileBuffer = CRefCountedMemoryBuffer::Alloc(16);
			cache->m_Duration = 1.0f;
			// The cache points to arrays that are local to this block, so no one may still hold it
			// when the block ends. That is why handler.Clear() is called inside it.
			cache->m_Fields = fields;
			cache->m_FieldCount = 2;
			cache->m_Frames = &frame;
			cache->m_FrameCount = 1;
			cache->m_PointData = points;
			handler.m_Files["caches/heat.qwsc"] = cache;
			TRefPtr<CResourceDescriptor_EventStream>	stream = HBO::CContext::NewObject<CResourceDescriptor_EventStream>(file.Get());
			ASSERT_NE(stream, nullptr);
			const CString	path("caches/heat.qwsc");
			const CResourceDescriptor_EventStream::ESource	source = CResourceDescriptor_EventStream::Source_External;
			// Fields are set through their reflected index and a pointer to the value, so the
			// variable must have the field's own type. Both are set before Build, which exposes
			// the two cache fields as the payload view.
			ASSERT_TRUE(stream->SetField(stream->FindFieldIndex("EventStreamResource"), &path));
			ASSERT_TRUE(stream->SetField(stream->FindFieldIndex("EventSource"), &source));
			ASSERT_TRUE(stream->Build());
			ASSERT_EQ(stream->PayloadView().Count(), 2u);
			SDescriptorBuildArgs	args;
			args.m_SpawnEvent.m_BuildData = stream.Get();
			// args is a local of this block, so the pointer is reset before the block ends.
			m_Ctx.m_BuildArgs = &args;
			TRefPtr<CParticleNodeEventPayloadExtract>	x = CParticleNodeEventPayloadExtract::CreateInGraph(m_Graph.Get());
			x->m_PayloadName = "Life";
			ASSERT_TRUE(Connect(parent.Get(), 0, x.Get(), 0));
			PParticleNode	sink = Plain({ { "v", DataType_Auto } }, {});
			ASSERT_TRUE(Connect(x.Get(), 1, sink.Get(), 0));
			// Supplies the emitted index that the sample call needs. It is appended last, so the
			// PopBack further down removes exactly this element.
			ASSERT_NE(m_Output.m_ReceivedPayload.m_Payload.Append(CStringId("EmittedCount"), DataType_Int, SParticleDeclaration::SEvent::PayloadKind_EmittedCount), kInvalidIndex);
			ASSERT_TRUE(Emit({ parent.Get(), x.Get() }));
			EXPECT_EQ(Count(1), 0u);
			const CCompilerASTNode	*sample = InitialValue(BoundName(x->OutputPin(1)));
			ASSERT_NE(sample, nullptr);
			ASSERT_EQ(sample->SubClass(), CCompilerASTNodeOperator::ASTNodeGUID());
			const CCompilerASTNodeSymbolName	*call = CallOf(sample);
			EXPECT_EQ(Name(call), "sampleFieldF1");
			ASSERT_EQ(call->ArgumentCount(), 3u);
			u32	field[4] = {};
			ReadConstantValue(call->Argument(0), field);
			// The first argument is the field's position in the cache, 1 for "Life".
			EXPECT_EQ(field[0], 1u);
			EXPECT_EQ(Name(call->Argument(1)), "extractPayloadElementI1");
			ASSERT_EQ(call->Argument(2)->SubClass(), CCompilerASTNodeOperator::ASTNodeGUID());
			EXPECT_EQ(Name(CallOf(call->Argument(2))), "age");		// effect.age

			// Removes "EmittedCount" again and emits the same nodes. No clearing of messages is
			// needed in between, since no error 1 had been counted up to here.
			m_Output.m_ReceivedPayload.m_Payload.m_Elements.PopBack();
			ASSERT_TRUE(Emit({ parent.Get(), x.Get() }));
			EXPECT_EQ(Texts(1), std::vector<std::string>{ "internal error" });
			m_Ctx.m_BuildArgs = nullptr;
			// Everything that refers to the file's objects or the cache is released first, and the
			// inner block ends before the context is deleted.
			stream = nullptr;
			handler.Clear();
			file->Unload();
		}
		Mem::Delete(context);
		// Unregistered last, once the context that used the manager is gone and while the handler
		// still exists.
		manager.Mapper().UnregisterHandler<CSimulationCache>(&handler);
	}

	TEST_F(CEventEmit, ClearAndPortal)
	{
		TRefPtr<CParticleNodeEventTrigger>	t = Trigger();
		auto	append = Append(t.Get(), "A", DataType_Float, Source(DataType_Float).Get());
		TRefPtr<CParticleNodeEventPayloadClear>	clear = CParticleNodeEventPayloadClear::CreateInGraph(m_Graph.Get());
		ASSERT_NE(clear, nullptr);
		// With m_ClearAll off and no element chosen, there is nothing to clear: the node reports
		// 1383 and the thread passes through with "A" still in it.
		clear->m_ClearAll = false;
		ASSERT_TRUE(Connect(append.Get(), 0, clear.Get(), 0));
		ASSERT_TRUE(Emit({ t.Get(), append.Get(), clear.Get() }));
		EXPECT_EQ(Count(1383), 1u);
		EXPECT_EQ(m_Ctx.m_Payloads[Chain(clear.Get())].m_Elements.Count(), 1u);

		TRefPtr<CParticleNodeEventGraphPortal>	portal = m_File.New<CParticleNodeEventGraphPortal>();
		ASSERT_NE(portal, nullptr);
		m_Graph->AddNode(portal.Get());
		// The portal has no event pin of its own here, so the test adds it by hand before wiring.
		portal->AddInputPin(CStringView("Out"), DataType_Event, true);
		ASSERT_TRUE(Connect(clear.Get(), 0, portal.Get(), 0));
		m_Options.m_FxEventPortals = false;
		// With portals disabled the walk still succeeds; the portal only reports 1385 and queues
		// no event.
		ASSERT_TRUE(Emit({ portal.Get() }));
		EXPECT_EQ(Texts(1385), std::vector<std::string>{ "Event-graph portals are not allowed in the current project settings" });
		EXPECT_EQ(m_Ctx.m_PendingEvents.Count(), 0u);
		m_Options.m_FxEventPortals = true;
		// The same portal again with the option on: now one event is queued, holding the
		// single-record chain that came through the clear node.
		ASSERT_TRUE(Emit({ portal.Get() }));
		ASSERT_EQ(m_Ctx.m_PendingEvents.Count(), 1u);
		EXPECT_EQ(ChainLength(m_Ctx.m_PendingEvents[0].m_ChainHead), 1u);
		EXPECT_EQ(m_Ctx.m_Payloads[m_Ctx.m_PendingEvents[0].m_ChainHead].m_Key, nullptr);
	}

	// Pins of the wrong type or name fail the walk.
	TEST_F(CEventEmit, WrongPinsFailTheWalk)
	{
		TRefPtr<CParticleNodeEventTrigger>	t = Trigger();
		// Changed directly on the pin. Emit itself returns false here, where the other checks in
		// these tests leave a message and return true.
		t->InputPin(1)->m_Type = DataType_Int;
		EXPECT_FALSE(Emit({ t.Get() }));
		TRefPtr<CParticleNodeEventGenerator>	g = CParticleNodeEventGenerator::CreateInGraph(m_Graph.Get());
		ASSERT_NE(g, nullptr);
		// Control case: the untouched generator emits with nothing wired, so the failure below
		// comes from the renamed pin alone.
		EXPECT_TRUE(Emit({ g.Get() }));
		g->InputPin(0)->m_SelfName = "Count";
		EXPECT_FALSE(Emit({ g.Get() }));
	}

	// Drives EmitEventKick without any nodes: Record makes the records of a chain, then Kick emits
	// an event from its head.
	class CEventKick : public CEventEmit
	{
	protected:
		SCompilerLocation	m_Nowhere;

		// A built record gets a trigger(true, 0) builder and a build call for each element; an
		// unbuilt one only lists its elements. The index returned is the new record's own, so a
		// test that makes a chain keeps the index of the first record as the head.
		u32		Record(bool built, std::vector<std::pair<const char*, EDataType>> elements, u32 after = kInvalidIndex, CCompilerASTNode *value = nullptr)
		{
			const SEmitBuilder	b(m_Ctx, m_Nowhere);
			const u32	r = built ? NewBuiltPayloadRecord(m_Ctx, nullptr, b.CallOf("trigger", false, b.Bool(true), b.Float(0))) : NewPayloadRecord(m_Ctx, nullptr);
			for (const auto &e : elements)
			{
				SPayloadRecordElement	el;
				el.m_NameId = CStringId(e.first);
				el.m_Type = e.second;
				// The same node serves as both values, by default the float 1. A test passes
				// another node to give an element a value of a different type.
				el.m_Values[0] = el.m_Values[1] = value != nullptr ? value : b.Float(1);
				// The element must be in the record first, because BuildPayloadElement finds it by
				// record index and element index.
				const u32	n = m_Ctx.m_Payloads[r].m_Elements.PushBack(el);
				if (built)
				{
					EXPECT_TRUE(BuildPayloadElement(m_Ctx, SCompilerLocation(), r, n, el.m_Values, 0, 0));
				}
			}
			// Overwrites the link of the given record, so that record should be the end of its
			// chain.
			if (after != kInvalidIndex)
				m_Ctx.m_Payloads[after].m_Next = r;
			return r;
		}
		// The counter is passed on by reference and grows by one per kick emitted; a chain of
		// unbuilt records leaves it as it was.
		bool	Kick(const char *name, u32 head, u32 &counter)
		{
			return EmitEventKick(m_Ctx, m_Output, *m_Registry, CString(name), head, 0, SCompilerLocation(), counter);
		}
	};

	TEST_F(CEventKick, UnbuiltChainDeclaresOnly)
	{
		u32	counter = 0;
		ASSERT_TRUE(Kick("E", Record(false, { { "A", DataType_Float } }), counter));
		ASSERT_EQ(m_Output.m_Events.Count(), 1u);
		EXPECT_EQ(m_Output.m_Events[0].m_NameId, CStringId("__e_E"));
		// All bits set is the value left when no kick was emitted for the event.
		EXPECT_EQ(m_Output.m_Events[0].m_KickCount, ~0u);
		ASSERT_EQ(m_Output.m_Events[0].m_Payload.Count(), 1u);
		// Flag 0x100 marks an element that some record of the chain lacks; with a single record it
		// cannot be set.
		EXPECT_EQ(m_Output.m_Events[0].m_Payload.m_Elements[0].m_Flags & 0x100u, 0u);
		EXPECT_NE(m_Registry->FindSymbol(CStringId("__e_E")), kInvalidIndex);
		EXPECT_TRUE(Kicks().empty());
		EXPECT_EQ(counter, 0u);
	}

	TEST_F(CEventKick, BuiltRecordsKickInTurn)
	{
		// A second event of the layer: e = 1 in every tag.
		u32	counter = 5;
		// Unbuilt, so it emits no kick and leaves the counter at 5, but it takes event index 0 and
		// thereby makes "Second" index 1.
		ASSERT_TRUE(Kick("First", Record(false, {}), counter));
		const u32	head = Record(true, { { "A", DataType_Float }, { "B", DataType_Float } });
		Record(true, { { "A", DataType_Float } }, head);
		ASSERT_TRUE(Kick("Second", head, counter));
		// Two built records, two kicks: 5 + 2 = 7.
		EXPECT_EQ(counter, 7u);
		const SPayloadElementList	&list = m_Output.m_Events[1].m_Payload;
		ASSERT_EQ(list.Count(), 2u);
		EXPECT_EQ(list.m_Elements[0].m_Flags & 0x100u, 0u);
		EXPECT_EQ(list.m_Elements[1].m_Flags & 0x100u, 0x100u);		// missing from the second record

		const std::vector<const CCompilerASTNode*>	kicks = Kicks();
		ASSERT_EQ(kicks.size(), 2u);
		for (u32 k = 0; k < 2; ++k)
		{
			const CCompilerASTNodeSymbolName	*kick = CallOf(kicks[k]);
			EXPECT_EQ(Name(kick), "kick");
			// kick(appendPayload(... initPayload(k, builder) ...)): unwind to initPayload.
			const CCompilerASTNodeSymbolName	*call = CallOf(kick->Argument(0));
			u32	appends = 0;
			// The append calls are nested with the last element outermost, so stepping into
			// argument 0 goes back through the elements until initPayload is reached.
			while (Name(call) == "appendPayload")
			{
				++appends;
				// The top four bits of a tag tell the calls apart: 0x9 for an append, 0xc for
				// initPayload and 0x8 for the builder.
				EXPECT_EQ(call->Location().m_Trailing[LocationWord_Tag] & 0xf0000000u, 0x90000000u);
				call = CallOf(call->Argument(0));
			}
			EXPECT_EQ(appends, k == 0 ? 2u : 1u);
			ASSERT_EQ(Name(call), "initPayload");
			// The event index 1 is in the low bits and the stored tag is one higher: 0xc0000001 +
			// 1 = 0xc0000002.
			EXPECT_EQ(call->Location().m_Trailing[LocationWord_Tag], (1u | 0xc0000000u) + 1);
			u32	word[4] = {};
			ReadConstantValue(call->Argument(0), word);
			// The kicks take consecutive counter values from the starting one: 5 for the first
			// record and 6 for the second.
			EXPECT_EQ(word[0], 5u + k);
			EXPECT_EQ(call->Argument(1)->Location().m_Trailing[LocationWord_Tag], (1u | 0x80000000u) + 1);
		}
		// The outermost append of the first kick carries element 1 ("B").
		const CCompilerASTNodeSymbolName	*outer = CallOf(CallOf(kicks[0])->Argument(0));
		// An append's tag also holds the element index, from bit 16 up: 0x10000 | 1 | 0x90000000,
		// plus one, is 0x90010002.
		EXPECT_EQ(outer->Location().m_Trailing[LocationWord_Tag], ((1u << 16) | 1u | 0x90000000u) + 1);
	}

	TEST_F(CEventKick, DeclaredEventsFilterAndIntValuesWrap)
	{
		SDescriptorBuildArgs	args;
		SParticleDeclaration::SEvent	event;
		SParticleDeclaration::SEvent::SPayload	unused;
		unused.m_NameId = CStringId("Unused");
		SParticleDeclaration::SEvent::SPayload	read = unused;
		read.m_NameId = CStringId("Read");
		// Apart from the name, this flag is the only difference between the two declared payloads,
		// and it is what keeps "Read" in the event.
		read.m_Flags = 2;
		ASSERT_NE(event.m_Payloads.PushBack(unused), kInvalidIndex);
		ASSERT_NE(event.m_Payloads.PushBack(read), kInvalidIndex);
		ASSERT_NE(args.m_Events.PushBack(std::move(event)), kInvalidIndex);
		m_Ctx.m_BuildArgs = &args;
		const SEmitBuilder	b(m_Ctx, m_Nowhere);
		u32	counter = 0;
		// The elements are typed Float but given the int 3, which sets up the conversion checked
		// at the end.
		ASSERT_TRUE(Kick("E", Record(true, { { "Unused", DataType_Float }, { "Read", DataType_Float }, { "Other", DataType_Float } }, kInvalidIndex, b.Int(3)), counter));
		// args ends with this test body while m_Ctx belongs to the fixture, so the pointer is not
		// left behind.
		m_Ctx.m_BuildArgs = nullptr;
		const SPayloadElementList	&list = m_Output.m_Events[0].m_Payload;
		// "Unused" is dropped because it is declared without the flag. "Other" is not declared at
		// all and stays, and the original order is kept.
		ASSERT_EQ(list.Count(), 2u);
		EXPECT_EQ(list.m_Elements[0].m_NameId, CStringId("Read"));
		EXPECT_EQ(list.m_Elements[1].m_NameId, CStringId("Other"));

		// The int values of a float element are constructed as floats.
		const std::vector<const CCompilerASTNode*>	kicks = Kicks();
		ASSERT_EQ(kicks.size(), 1u);
		// The outermost append, so this is the last element, "Other".
		const CCompilerASTNodeSymbolName	*append = CallOf(CallOf(kicks[0])->Argument(0));
		const CCompilerASTNodeSymbolName	*built = static_cast<const CCompilerASTNodeSymbolName*>(append->Argument(2));
		ASSERT_EQ(built->ArgumentCount(), 4u);
		for (u32 i : { 1u, 2u })
			EXPECT_EQ(built->Argument(i)->SubClass(), CCompilerASTNodeLocalConstruction::ASTNodeGUID());
		// The last argument is the constant word that InterpolatedAppends reads, not a value, so
		// it must not be converted.
		EXPECT_NE(built->Argument(3)->SubClass(), CCompilerASTNodeLocalConstruction::ASTNodeGUID());
	}
}

namespace
{
	using namespace QwEmitTest;
	using namespace Flarewisp::Nodegraph;

	class CChildRecords : public CEmitFixture {};

	// A template's portal events and completed insertions reach the parent;
	// its other records stay behind.
	TEST_F(CChildRecords, PendingRecordsMoveToTheParent)
	{
		PParticleNode	owner = Plain({}, {});
		SASTGenerationContext	child;
		ASSERT_TRUE(child.InitChild(m_Ctx, m_Graph.Get(), owner.Get(), 0));
		// It takes index 0 in the parent, so the moved records cannot keep their child indices,
		// and a missed adjustment would show.
		NewPayloadRecord(m_Ctx, nullptr);		// the parent's own record keeps its place
		const u32	a = NewPayloadRecord(child, nullptr);
		const u32	b = NewPayloadRecord(child, nullptr);
		NewPayloadRecord(child, nullptr);		// on no chain
		// The pending event starts at a and reaches b through this link, so these two records must
		// move together.
		child.m_Payloads[a].m_Next = b;
		SPayloadRecordElement	e;
		e.m_NameId = CStringId("X");
		ASSERT_NE(child.m_Payloads[b].m_Elements.PushBack(e), kInvalidIndex);
		SPendingEvent	pending;
		pending.m_PinName = "Out";
		pending.m_ChainHead = a;
		ASSERT_NE(child.m_PendingEvents.PushBack(std::move(pending)), kInvalidIndex);
		SSpatialPayloadRecord	done;
		// A filled insertion slot is what marks a spatial record as complete and lets it move.
		done.m_Insertion[0] = MakeDefaultConstant(&m_AST, SCompilerLocation(), DataTypeInfo(DataType_Float));
		ASSERT_NE(child.m_SpatialPayloads.PushBack(std::move(done)), kInvalidIndex);
		ASSERT_NE(child.m_SpatialPayloads.PushBack(SSpatialPayloadRecord()), kInvalidIndex);		// no insertion yet

		ASSERT_TRUE(MoveChildPendingRecords(m_Ctx, child, owner.Get()));
		ASSERT_EQ(m_Ctx.m_PendingEvents.Count(), 1u);
		// The parent's own record plus a and b make 3; the child's third record, which no pending
		// event reaches, is not moved.
		ASSERT_EQ(m_Ctx.m_Payloads.Count(), 3u);
		const SPendingEvent	&moved = m_Ctx.m_PendingEvents[0];
		// Child indices 0 and 1 become 1 and 2, and both the chain head and the link between the
		// records are adjusted to match.
		EXPECT_EQ(moved.m_ChainHead, 1u);
		EXPECT_EQ(m_Ctx.m_Payloads[1].m_Next, 2u);
		// The end marker must stay as it is: adding the offset to it as if it were an index would
		// break the end of the chain.
		EXPECT_EQ(m_Ctx.m_Payloads[2].m_Next, kInvalidIndex);
		EXPECT_EQ(m_Ctx.m_Payloads[2].m_Elements.Count(), 1u);
		ASSERT_EQ(moved.m_Location.m_Origins.Count(), 1u);
		// The origin is the owner's address as a CBaseObject. The cast comes before the conversion
		// to an integer because a base class pointer can differ from the derived one.
		EXPECT_EQ(moved.m_Location.m_Origins[0], u64(reinterpret_cast<uintptr_t>(static_cast<const CBaseObject*>(owner.Get()))));
		EXPECT_EQ(m_Ctx.m_SpatialPayloads.Count(), 1u);
	}
}
