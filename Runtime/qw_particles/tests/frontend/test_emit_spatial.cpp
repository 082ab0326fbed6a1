// Spatial layers through node emission: layer declarations, insertions and
// queries recorded by the walk, then bound to the layer's spatial layers.
#include "emit_test_fixture.h"
#include "nodegraph_data_frontend_events.h"

#include "ps_nodegraph_frontend_constants.h"
#include "ps_nodegraph_frontend_output.h"
#include "ps_nodegraph_nodes_spatial.h"

#include "cp_ast_nodes_operator.h"

#include <cmath>

namespace
{
	using namespace QwEmitTest;
	using namespace Flarewisp::Nodegraph;
	typedef CParticleNodeSpatialQuery	Q;

	class CSpatialEmit : public CEmitOutputsFixture
	{
	protected:
		// The pin is bound to a default constant right here, so a source node never has to be in
		// the list given to Emit; the node under test finds its input value already in the
		// context.
		PParticleNode	Source(EDataType type)
		{
			PParticleNode	n = Plain({}, { { "Out", type } });
			EXPECT_TRUE(m_Ctx.BindOutputPin(n->OutputPin(0), MakeDefaultConstant(&m_AST, SCompilerLocation(), DataTypeInfo(type))));
			return n;
		}

		// The expectation on AddStorage catches a refused element at the point where it is
		// declared. An empty storage list is valid and gives a layer whose payload can only grow
		// through insertions.
		TRefPtr<CParticleNodeSpatialLayer>	Layer(const char *name, std::vector<std::pair<const char*, EDataType>> storage)
		{
			TRefPtr<CParticleNodeSpatialLayer>	l = CParticleNodeSpatialLayer::CreateInGraph(m_Graph.Get());
			EXPECT_NE(l, nullptr);
			l->m_SelfName = name;
			l->m_Global = true;
			for (const auto &s : storage)
				EXPECT_NE(l->AddStorage(CStringView(s.first), s.second), kInvalidIndex);
			return l;
		}

		// Builds a query with input 0 as the layer and input 1 as the position. A null layer
		// leaves input 0 open, which is how the tests reach the defaults used without a layer.
		// Further inputs depend on the query type and are left for the caller to connect.
		TRefPtr<Q>	Query(CParticleNode *layer, s32 type, const char *payload, EDataType payloadType)
		{
			TRefPtr<Q>	q = Q::CreateInGraph(m_Graph.Get());
			EXPECT_NE(q, nullptr);
			q->m_QueryType = Q::ESpatialQueryType(type);
			q->m_PayloadName = payload;
			q->m_PayloadType = payloadType;
			// The type, payload name and payload type must be set before this call, since the pins
			// are derived from them; the connections below need those pins to exist.
			q->_RefreshQueryPins();
			if (layer != nullptr)
			{
				EXPECT_TRUE(Connect(layer, 0, q.Get(), 0));
			}
			EXPECT_TRUE(Connect(Source(DataType_Float3).Get(), 0, q.Get(), 1));
			return q;
		}

		// The value the query's count output holds after the binding.
		const CCompilerASTNode	*Result(const Q *q) const { return InitialValue(BoundName(q->OutputPin(1))); }
		// Takes the call out of an access such as layer.insert(...): the access is an operator
		// node and the call is its operand 1. Null and nodes of another class give null, so a
		// caller can assert on the result. Operand 1 itself is cast without a test, so pass only
		// accesses whose right side is a symbol name.
		static const CCompilerASTNodeSymbolName	*CallOf(const CCompilerASTNode *access)
		{
			if (access == nullptr || access->SubClass() != CCompilerASTNodeOperator::ASTNodeGUID())
				return nullptr;
			return static_cast<const CCompilerASTNodeSymbolName*>(static_cast<const CCompilerASTNodeOperator*>(access)->Operand(1));
		}
		// Second half of each scenario: Emit records declarations, insertions and queries, and
		// this turns the recorded ones into calls or default values. Call it after Emit, as the
		// results read by the tests are set here.
		bool	Bind() { return BindSpatialLayers(m_Ctx, m_Output, m_Scope); }
	};

	TEST_F(CSpatialEmit, LayersAreDeclaredOncePerName)
	{
		auto	a = Layer("A", { { "Mass", DataType_Float } });
		auto	a2 = Layer("A", {});
		auto	b = Layer("B", {});
		auto	empty = Layer("", {});
		// Emission succeeds as a whole although the unnamed layer is refused: that one reports 309
		// and leaves its output unbound.
		ASSERT_TRUE(Emit({ a.Get(), a2.Get(), b.Get(), empty.Get() }));
		ASSERT_EQ(m_Output.m_SpatialLayers.Count(), 2u);
		// Numbers follow the first use of each name. The second "A" takes no number of its own, so
		// "B" gets 1, and both "A" nodes read back __spatialLayer_0 below.
		EXPECT_EQ(m_Output.m_SpatialLayers[0].m_Id, CStringId("__spatialLayer_0").Id());
		EXPECT_EQ(m_Output.m_SpatialLayers[1].m_Id, CStringId("__spatialLayer_1").Id());
		// The single element comes from the first "A"; the second declares no storage and must not
		// reset it.
		EXPECT_EQ(m_Output.m_SpatialLayers[0].m_Payload.Count(), 1u);
		EXPECT_EQ(Name(InitialValue(BoundName(a->OutputPin(0)))), "__spatialLayer_0");
		EXPECT_EQ(Name(InitialValue(BoundName(a2->OutputPin(0)))), "__spatialLayer_0");
		EXPECT_EQ(Texts(309), std::vector<std::string>{ "'SpatialLayer' node: cannot declare spatial layer with empty 'SelfName' property" });
		EXPECT_EQ(BoundName(empty->OutputPin(0)), "<none>");
	}

	TEST_F(CSpatialEmit, InsertionAppendsItsPayload)
	{
		auto	layer = Layer("L", {});
		TRefPtr<CParticleNodeSpatialPayloadAppend>	append = CParticleNodeSpatialPayloadAppend::CreateInGraph(m_Graph.Get());
		TRefPtr<CParticleNodeSpatialPayloadAppend>	again = CParticleNodeSpatialPayloadAppend::CreateInGraph(m_Graph.Get());
		TRefPtr<CParticleNodeSpatialInsert>	insert = CParticleNodeSpatialInsert::CreateInGraph(m_Graph.Get());
		TRefPtr<CParticleNodeSpatialInsert>	orphan = CParticleNodeSpatialInsert::CreateInGraph(m_Graph.Get());
		ASSERT_TRUE(append != nullptr && again != nullptr && insert != nullptr && orphan != nullptr);
		append->m_PayloadName = "Heat";
		append->m_PayloadType = DataType_Float;
		again->m_PayloadName = "Heat";
		again->m_PayloadType = DataType_Float;
		ASSERT_TRUE(Connect(Source(DataType_Float).Get(), 0, append.Get(), 1));
		// Chains the two appends on the same element name: input 0 carries the payload built so
		// far and input 1 the value. The later one overrides the earlier, so one element and one
		// append call remain.
		ASSERT_TRUE(Connect(append.Get(), 0, again.Get(), 0));
		ASSERT_TRUE(Connect(Source(DataType_Float).Get(), 0, again.Get(), 1));
		ASSERT_TRUE(Connect(layer.Get(), 0, insert.Get(), 0));
		ASSERT_TRUE(Connect(again.Get(), 0, insert.Get(), 1));
		ASSERT_TRUE(Connect(Source(DataType_Float3).Get(), 0, insert.Get(), 2));
		// Only the position is connected here, so this insertion has no layer to go to and must
		// report 1374.
		ASSERT_TRUE(Connect(Source(DataType_Float3).Get(), 0, orphan.Get(), 2));
		ASSERT_TRUE(Emit({ layer.Get(), append.Get(), again.Get(), insert.Get(), orphan.Get() }));
		EXPECT_EQ(Texts(2304), std::vector<std::string>{ "'SpatialPayloadAppend' node: overriding element \"Heat\" already in payload" });
		EXPECT_EQ(Texts(1374), std::vector<std::string>{ "'SpatialInsert' node: no spatial layer plugged in" });

		// Counted after Emit, so the difference is what the binding alone adds: one statement for
		// the connected insertion and none for the orphan.
		const u32	before = m_Scope->StatementCount();
		ASSERT_TRUE(Bind());
		ASSERT_EQ(m_Scope->StatementCount(), before + 1);
		// The layer was declared without storage, so this element was added by the insertion.
		EXPECT_EQ(m_Output.m_SpatialLayers[0].m_Payload.Count(), 1u);
		// layer.insert(layer.appendPayloadSL(layer.allocatePayload(), value, 0), position)
		const CCompilerASTNodeSymbolName	*call = CallOf(m_Scope->Statement(before));
		ASSERT_NE(call, nullptr);
		EXPECT_EQ(Name(call), "insert");
		EXPECT_EQ(call->Location().m_Trailing[LocationWord_Tag], 1u + 0x48000000u);
		ASSERT_EQ(call->ArgumentCount(), 2u);
		const CCompilerASTNodeSymbolName	*appendCall = CallOf(call->Argument(0));
		EXPECT_EQ(Name(appendCall), "appendPayloadSL");
		EXPECT_EQ(appendCall->Location().m_Trailing[LocationWord_Tag], 1u + 0x60000000u);
		EXPECT_EQ(Name(CallOf(appendCall->Argument(0))), "allocatePayload");
	}

	TEST_F(CSpatialEmit, QueriesBindByTypeAndElement)
	{
		auto	layer = Layer("L", { { "F", DataType_Float }, { "V", DataType_Float3 }, { "N", DataType_Int2 } });
		// A null m_Call stands for an element the layer lacks, where a default value replaces the
		// call. A null m_HasData skips that check. "<unspecified>" is the name left by a refused
		// query, and a nonzero m_Code is the message expected exactly once. In the 1308 case the
		// asked type is float but the element is int2, and the call is still minI2: the stored
		// type decides.
		struct SCase { s32 m_Type; const char *m_Payload; EDataType m_Asked; const char *m_Call; u32 m_Args; const char *m_HasData; u32 m_Code; };
		const SCase	cases[] =
		{
			{ Q::Query_Closest, "V", DataType_Float3, "closestF3", 6, "hasDataClosest", 0 },
			{ Q::Query_GetFromCell, "N", DataType_Int2, "getFromCellI2", 3, "hasDataInCell", 0 },
			{ Q::Query_SumDirectional, "F", DataType_Float, "sumDirectionalF3", 3, "hasData", 0 },
			{ Q::Query_Max, "F", DataType_Float, "maxF1", 3, "hasData", 0 },
			{ Q::Query_NeighborCount2, "", DataType_Float, "neighborCount2", 3, nullptr, 0 },
			{ Q::Query_SumDirectional, "V", DataType_Float3, "<unspecified>", 0, "<unspecified>", 314 },
			{ Q::Query_Min, "N", DataType_Float, "minI2", 3, "hasData", 1308 },
			{ Q::Query_Min, "Missing", DataType_Float, nullptr, 0, nullptr, 1309 },
			{ 11, "F", DataType_Float, "<unspecified>", 0, "<unspecified>", 43 },
		};
		// The layer is emitted once, ahead of the loop, and its declaration in m_Output serves
		// every case.
		ASSERT_TRUE(Emit({ layer.Get() }));
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(c.m_Call != nullptr ? c.m_Call : c.m_Payload);
			m_AST.CCompilerMessageStream::Clear();
			// Drops the queries recorded by earlier cases, so Bind handles only the current one.
			m_Ctx.m_SpatialQueries.Clean();
			// Type 11 is replaced by Query_Min while the pins are made, then stored raw on the
			// next line.
			TRefPtr<Q>	q = Query(layer.Get(), c.m_Type <= 10 ? c.m_Type : s32(Q::Query_Min), c.m_Payload, c.m_Asked);
			q->m_QueryType = Q::ESpatialQueryType(c.m_Type);		// a stored value outside the list keeps the pins it had
			// Inputs 0 and 1 were connected by Query. Curve inputs stay open, the others get a
			// source of their own type.
			for (u32 i = 2; i < q->InputPinCount(); ++i)
			{
				const CParticleNodePinIn	*pin = q->InputPin(i);
				if (pin->Type() != DataType_DataCurve)
				{
					ASSERT_TRUE(Connect(Source(pin->Type()).Get(), 0, q.Get(), i));
				}
			}
			PParticleNode	sink = Plain({ { "a", DataType_Auto }, { "b", DataType_Bool } }, {});
			ASSERT_TRUE(Connect(q.Get(), 1, sink.Get(), 0));
			if (q->OutputPinCount() > 2)
			{
				ASSERT_TRUE(Connect(q.Get(), 2, sink.Get(), 1));
			}
			// Each case under its own prefix: the locals of its pins keep their own names.
			const std::string	prefix = "q" + std::to_string(&c - cases) + "_";
			ASSERT_TRUE(Emit({ q.Get() }, prefix.c_str()));
			ASSERT_TRUE(Bind());
			EXPECT_EQ(Count(c.m_Code), c.m_Code != 0 ? 1u : 0u);
			if (c.m_Call == nullptr)
			{
				EXPECT_EQ(Texts(1309), std::vector<std::string>{ "payload \"Missing\" not found in spatial layer" });
				// Not found: the default of a float payload, has-data false.
				u32	words[4] = {};
				ReadConstantValue(Result(q.Get()), words);
				float	f;
				std::memcpy(&f, &words[0], 4);
				EXPECT_TRUE(std::isinf(f));
				continue;
			}
			const CCompilerASTNodeSymbolName	*call = CallOf(Result(q.Get()));
			ASSERT_NE(call, nullptr);
			EXPECT_EQ(Name(call), c.m_Call);
			EXPECT_EQ(call->ArgumentCount(), c.m_Args);
			if (c.m_HasData != nullptr)
			{
				EXPECT_EQ(Name(CallOf(InitialValue(BoundName(q->FindOutputPin(CStringView("HasData")))))), c.m_HasData);
			}
			// Types up to 2 and cases with a message are left out, because the tag is checked
			// against an element found by name. An element index of 2, for example, gives
			// 0x50020000 and, with the added 1, 0x50020001.
			if (c.m_Code == 0 && c.m_Type > 2)
			{
				const u32	element = m_Output.m_SpatialLayers[0].m_Payload.Find(CStringId(c.m_Payload));
				EXPECT_EQ(call->Location().m_Trailing[LocationWord_Tag], 1u + ((element << 16) | 0x50000000u));
			}
		}
	}

	TEST_F(CSpatialEmit, QueriesWithoutLayerAndUnusedPins)
	{
		// No layer, every query type: a count reads 0, a float payload value
		// +inf, any other 0; has-data false (when there is one); one 1307.
		for (s32 query = Q::Query_NeighborCount; query <= Q::Query_Max; ++query)
			for (EDataType type : { DataType_Float, DataType_Int })
			{
				SCOPED_TRACE(std::to_string(query) + (type == DataType_Float ? " float" : " int"));
				m_AST.CCompilerMessageStream::Clear();
				m_Ctx.m_SpatialQueries.Clean();
				TRefPtr<Q>	q = Query(nullptr, query, "P", type);
				const std::string	prefix = "q" + std::to_string(query) + (type == DataType_Float ? "f_" : "i_");
				ASSERT_TRUE(Emit({ q.Get() }, prefix.c_str()));
				ASSERT_TRUE(Bind());
				EXPECT_EQ(Count(1307), 1u);
				// Decides which default applies: counts read 0 whatever the payload type is, so
				// only a payload query on a float expects the bits of +inf.
				const bool	count = query <= Q::Query_CountInCell;
				const CCompilerASTNode	*value = Result(q.Get());
				ASSERT_NE(value, nullptr);
				u32	words[4] = {};
				ReadConstantValue(value, words);
				EXPECT_EQ(words[0], !count && type == DataType_Float ? 0x7f800000u : 0u);
				// The pin is looked up by name and the check is skipped for query types that have
				// none.
				if (const CParticleNodePinOut *hasData = q->FindOutputPin(CStringView("HasData")))
				{
					ReadConstantValue(InitialValue(BoundName(hasData)), words);
					EXPECT_EQ(words[0], 0u);
				}
			}

		// A Closest query with a connected kernel: 1375 naming it.
		m_AST.CCompilerMessageStream::Clear();
		TRefPtr<Q>	q = Query(nullptr, Q::Query_Closest, "P", DataType_Float);
		// The pin is added by hand and its returned index used for the connection. Emission alone
		// reports 1375, so no binding follows.
		const u32	kernel = q->AddInputPin(CStringView("Kernel"), DataType_DataCurve, true);
		ASSERT_TRUE(Connect(Plain({}, { { "Curve", DataType_DataCurve } }).Get(), 0, q.Get(), kernel));
		ASSERT_TRUE(Emit({ q.Get() }));
		EXPECT_EQ(Texts(1375), std::vector<std::string>{ "'SpatialQuery' node: 'Kernel' pin is unused by this query type" });
	}
}
