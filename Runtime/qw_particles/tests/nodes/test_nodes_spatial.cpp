// Spatial layers: layer names, storage entries, what enters the hash, the
// script declaration, deletion with the entries; the payload-append pins and
// hash; the query pins for every query type.
#include "nodes_test_util.h"
#include "ps_nodegraph_nodes_spatial.h"

#include "cp_symbol_registry.h"
#include "cp_type_library.h"

#include <functional>

using namespace QwNodesTest;

namespace
{
	// Tests the spatial layer, payload append and query nodes by setting fields on them and
	// reading back pins, names and hashes. The fixture adds three helpers: one gives a node's hash
	// as text, one tells whether a rule has disabled a named pin, and one wires a new float source
	// into a named input. Field changes take effect on built nodes at once, so a test can set a
	// field and check the pins on the next line. The hash tests take a value before a change and
	// compare it with the value after, so the order of the steps matters in them.
	class SpatialNodesTest : public NodesTest
	{
	protected:
		static std::string	Hash(CParticleNode *node) { return HashHex(node->GetHash()); }
		// A pin that does not exist also gives false, so an expected false proves nothing about
		// the pin being there; a true result proves both. The cast gives the two branches of the
		// conditional a common base type.
		static bool	Disabled(const CParticleNode *node, const char *name, bool input = true)
		{
			const CParticleNodePinAbstract	*pin = input ? static_cast<const CParticleNodePinAbstract*>(node->FindInputPin(name)) : node->FindOutputPin(name);
			return pin != nullptr && pin->RuleOverride();
		}
		// The local reference to the source ends with this function, yet the wire stays, as the
		// IsLinked check in a later test relies on. A failed ASSERT leaves only this helper, not
		// the calling test.
		void	Feed(CParticleNode *target, const char *input)
		{
			PParticleNode	source = m_File->NewNode(m_Graph.Get(), {}, { { "o", T::DataType_Float } });
			ASSERT_TRUE(Connect(source.Get(), 0, target, target->FindInputPinIndex(input)));
		}
	};
}

TEST_F(SpatialNodesTest, LayerNamesAndStorage)
{
	PParticleNodeSpatialLayer	layer = CParticleNodeSpatialLayer::CreateInGraph(m_Graph.Get());
	ASSERT_NE(layer, nullptr);
	EXPECT_EQ(PinNames(layer.Get(), false), (std::vector<std::string>{ "Value:spatialLayer" }));
	EXPECT_EQ(layer->InputPinCount(), 0u);
	EXPECT_EQ(layer->_ExecStageState(), 2u);
	EXPECT_EQ(layer->_ExecFrequencyState(), 2u);
	EXPECT_EQ(Keywords(*layer), "spatial layer");

	ASSERT_TRUE(Set(layer.Get(), "Global", true));
	EXPECT_EQ(layer->LayerName().Data(), nullptr);		// no name, whatever Global says
	ASSERT_TRUE(Set(layer.Get(), "SelfName", CString("Boids")));
	// With a name set and Global on, the layer name is the bare SelfName; with Global off, as
	// next, the file path and a slash come before it.
	EXPECT_EQ(Str(layer->LayerName()), "Boids");
	ASSERT_TRUE(Set(layer.Get(), "Global", false));
	EXPECT_EQ(Str(layer->LayerName()), Str(layer->FilePath()) + "/Boids");
	EXPECT_EQ(DisplayName(*layer), "Boids");
	CStringLocalized	custom(CStringLocalized::kEnglish, CStringUnicode::FromUTF8("Mine"));
	ASSERT_TRUE(Set(layer.Get(), "CustomName", custom));
	// CustomName wins over SelfName for the display name.
	EXPECT_EQ(DisplayName(*layer), "Mine");

	// An empty entry name is refused with kInvalidIndex and adds nothing.
	EXPECT_EQ(layer->AddStorage("", T::DataType_Float), kInvalidIndex);
	EXPECT_EQ(layer->StorageCount(), 0u);
	// AddStorage returns the index of the entry. The second call with the same name finds entry 0
	// and returns it instead of adding another.
	EXPECT_EQ(layer->AddStorage("Heat", T::DataType_Float), 0u);
	EXPECT_EQ(layer->AddStorage("Heat", T::DataType_Float3), 0u);
	EXPECT_EQ(layer->Storage(0)->m_Type, T::DataType_Float);		// an existing entry keeps its type
	EXPECT_EQ(layer->AddStorage("heat", T::DataType_Int), 1u);		// bytes, not letter case
	EXPECT_EQ(layer->FindStorage("heat"), 1u);
	EXPECT_EQ(layer->FindStorage("Cold"), kInvalidIndex);

	// Deleting the layer removes its entries from the file.
	const TRefPtr<CParticleNodeSpatialLayerStorage>	entry(layer->Storage(0));
	// The reference taken above keeps the entry object alive past the deletion, so that its File
	// can still be read and seen to be null.
	layer->DeleteNode();
	EXPECT_EQ(entry->File(), nullptr);
	EXPECT_EQ(layer->StorageCount(), 0u);
}

TEST_F(SpatialNodesTest, LayerHashShares)
{
	PParticleNodeSpatialLayer	layer = CParticleNodeSpatialLayer::CreateInGraph(m_Graph.Get());
	ASSERT_NE(layer, nullptr);
	ASSERT_EQ(layer->AddStorage("A", T::DataType_Float), 0u);
	ASSERT_EQ(layer->AddStorage("B", T::DataType_Int), 1u);
	// Baseline with entries A and B in place. The changes up to the next comparison must all leave
	// it as it is.
	std::string	hash = Hash(layer.Get());
	// Global, an entry's description and null entries leave it.
	ASSERT_TRUE(Set(layer.Get(), "Global", true));
	ASSERT_TRUE(Set(layer->Storage(0), "Description", CStringUnicode::FromUTF8("warm")));
	HBO::TFieldArray<HBO::TClassLink<CParticleNodeSpatialLayerStorage>>	withNull;
	withNull.PushBack(layer->Storage(0));
	// The list becomes A, null, B, so from here on B is at index 2 and no longer at 1.
	withNull.PushBack(HBO::TClassLink<CParticleNodeSpatialLayerStorage>());
	withNull.PushBack(layer->Storage(1));
	ASSERT_TRUE(Set(layer.Get(), "Storage", withNull));
	EXPECT_EQ(Hash(layer.Get()), hash);
	// Everything else moves it.
	const auto	changes = std::vector<std::function<bool()>>
	{
		[&] { return Set(layer.Get(), "CellSize", 1.5f); },
		[&] { return Set(layer.Get(), "SelfName", CString("L")); },
		[&] { return Set(layer->Storage(0), "SelfName", CString("A2")); },
		[&] { return Set(layer->Storage(0), "Type", T::DataType_Float2); },
		[&]
		{
			// Runs last, when the list is A2, null, B, and makes it B, A2. The null entry goes as
			// well, but it was shown above not to count, so the new order is what moves the hash.
			HBO::TFieldArray<HBO::TClassLink<CParticleNodeSpatialLayerStorage>>	swapped;
			swapped.PushBack(layer->Storage(2));
			swapped.PushBack(layer->Storage(0));
			return Set(layer.Get(), "Storage", swapped);
		},
	};
	// The changes add up: each one is applied on top of those before it, and its hash is compared
	// with the one just before, not with the first.
	for (size_t i = 0; i < changes.size(); ++i)
	{
		ASSERT_TRUE(changes[i]()) << i;
		const std::string	next = Hash(layer.Get());
		EXPECT_NE(next, hash) << i;
		hash = next;
	}
}

TEST_F(SpatialNodesTest, DeclaresTheLayerSymbol)
{
	PParticleNodeSpatialLayer	layer = CParticleNodeSpatialLayer::CreateInGraph(m_Graph.Get());
	ASSERT_NE(layer, nullptr);
	PCompilerTypeLibrary		types = CCompilerTypeLibrary::Create();
	PCompilerSymbolRegistry		symbols = CCompilerSymbolRegistry::Create();
	ASSERT_TRUE(types != nullptr && symbols != nullptr);
	const CStringId	name("fx/Boids");
	layer->DeclareLayerSymbol(types.Get(), symbols.Get(), name);		// no "SpatialLayerType" yet
	EXPECT_EQ(symbols->SymbolCount(), 0u);
	const u32	typeId = types->RegisterType("SpatialLayerType", PCompilerTypeClass(), nullptr);
	ASSERT_LT(typeId, 0x40000000u);
	// The type is registered by now, so the empty name is the one thing left that can stop the
	// declaration.
	layer->DeclareLayerSymbol(types.Get(), symbols.Get(), CStringId());		// name id 0
	EXPECT_EQ(symbols->SymbolCount(), 0u);
	layer->DeclareLayerSymbol(types.Get(), symbols.Get(), name);
	// Only with both the type and a name present does the call add a symbol, found here under the
	// name that was passed in.
	const u32	slot = symbols->FindSymbol(name);
	ASSERT_NE(slot, kInvalidIndex);
	const SCompilerSymbol	&symbol = symbols->GetSymbol(slot);
	EXPECT_EQ(symbol.m_Type, typeId);
	EXPECT_EQ(symbol.m_Size, 8u);
	EXPECT_EQ(symbol.m_Kind, 2u);
	EXPECT_EQ(symbol.m_Restrictions, 2u);
	EXPECT_EQ(symbol.m_Value, nullptr);
	EXPECT_EQ(symbol.m_Overloads.Count(), 0u);		// a value, not a function
}

TEST_F(SpatialNodesTest, PayloadAppend)
{
	PParticleNodeSpatialPayloadAppend	append = CParticleNodeSpatialPayloadAppend::CreateInGraph(m_Graph.Get());
	ASSERT_NE(append, nullptr);
	EXPECT_EQ(PinNames(append.Get(), true), (std::vector<std::string>{ "Payload:spatialPayload", "Value:auto" }));
	EXPECT_EQ(PinNames(append.Get(), false), (std::vector<std::string>{ "Payload:spatialPayload" }));
	EXPECT_EQ(Keywords(*append), "spatial payload append + +=");
	// PayloadType sets the type of the Value input at index 1, both Type and BaseType. The Payload
	// pins on either side keep the spatial payload type.
	ASSERT_TRUE(Set(append.Get(), "PayloadType", T::DataType_Float3));
	EXPECT_EQ(append->InputPin(1)->Type(), T::DataType_Float3);
	EXPECT_EQ(append->InputPin(1)->BaseType(), T::DataType_Float3);
	EXPECT_EQ(append->InputPin(0)->Type(), T::DataType_SpatialPayload);
	EXPECT_EQ(append->OutputPin(0)->Type(), T::DataType_SpatialPayload);

	// ForceTypeOverride stays hidden until ForceOverride is set, but its value can be changed and
	// counts in the hash all the while.
	EXPECT_TRUE(Hidden(append.Get(), "ForceTypeOverride"));
	const std::string	before = Hash(append.Get());
	ASSERT_TRUE(Set(append.Get(), "ForceTypeOverride", true));		// hidden, still hashed
	EXPECT_NE(Hash(append.Get()), before);
	ASSERT_TRUE(Set(append.Get(), "ForceOverride", true));
	EXPECT_FALSE(Hidden(append.Get(), "ForceTypeOverride"));
	ASSERT_TRUE(Set(append.Get(), "PayloadName", CString("Heat")));
	EXPECT_EQ(DisplayName(*append), "Heat");
}

TEST_F(SpatialNodesTest, QueryDefaultsAndHash)
{
	PParticleNodeSpatialQuery	query = CParticleNodeSpatialQuery::CreateInGraph(m_Graph.Get());
	ASSERT_NE(query, nullptr);
	EXPECT_EQ(PinNames(query.Get(), true), (std::vector<std::string>{ "Layer:spatialLayer", "Location:auto", "Radius:float", "NeighborIndex:int:hidden" }));
	EXPECT_EQ(PinNames(query.Get(), false), (std::vector<std::string>{ "Payload:spatialPayload:hidden", "Value:float", "HasData:bool" }));
	// The pin lists checked just above show that these pins exist, which Disabled alone would not
	// tell.
	EXPECT_FALSE(Disabled(query.Get(), "Radius") || Disabled(query.Get(), "NeighborIndex") || Disabled(query.Get(), "HasData", false));
	EXPECT_FALSE(Hidden(query.Get(), "PayloadName"));

	// Both payload fields enter the hash, even hidden.
	ASSERT_TRUE(Set(query.Get(), "QueryType", s32(CParticleNodeSpatialQuery::Query_NeighborCount)));
	EXPECT_TRUE(Hidden(query.Get(), "PayloadName"));
	EXPECT_TRUE(Hidden(query.Get(), "PayloadType"));
	// Taken after the switch of query type, so the payload name is the only difference between the
	// two hashes.
	const std::string	before = Hash(query.Get());
	ASSERT_TRUE(Set(query.Get(), "PayloadName", CString("Heat")));
	EXPECT_NE(Hash(query.Get()), before);
	EXPECT_EQ(query->ValueType(), T::DataType_Int);
}

TEST_F(SpatialNodesTest, QueryPinsFollowTheType)
{
	typedef CParticleNodeSpatialQuery	Q;
	// One expected pin layout. The type is a plain s32 so that rows can hold values outside the
	// enumeration, such as 11 and -1.
	struct SCase
	{
		s32			m_Type;
		const char	*m_Inputs;		// pin names in order, "!" after a disabled one
		const char	*m_Value;
		// Whether the HasData output is enabled; the pin is there either way.
		bool		m_HasData;
	};
	// Each row starts from a new "Closest" query.
	const SCase	cases[] =
	{
		{ Q::Query_NeighborCount, "Layer Location Radius NeighborIndex!", "int", false },
		{ Q::Query_NeighborCount2, "Layer Location InnerRadius Radius NeighborIndex!", "int", false },
		{ Q::Query_CountInCell, "Layer Location Radius! NeighborIndex!", "int", false },
		{ Q::Query_Closest2, "Layer Location InnerRadius Radius NeighborIndex!", "float", true },
		{ Q::Query_GetFromCell, "Layer Location Radius! NeighborIndex", "float", true },
		{ Q::Query_Sum, "Layer Location Radius Kernel NeighborIndex!", "float", true },
		{ Q::Query_SumDirectional, "Layer Location Radius Kernel NeighborIndex!", "float", true },
		{ Q::Query_Average, "Layer Location Radius Kernel NeighborIndex!", "float", true },
		{ Q::Query_Max, "Layer Location Radius NeighborIndex!", "float", true },
		{ 11, "Layer Location Radius NeighborIndex!", "float", true },		// outside the enumeration: as "Min"
		{ -1, "Layer Location Radius NeighborIndex!", "float", true },
	};
	for (const SCase &c : cases)
	{
		PParticleNodeSpatialQuery	query = Q::CreateInGraph(m_Graph.Get());
		ASSERT_NE(query, nullptr);
		ASSERT_TRUE(Set(query.Get(), "QueryType", c.m_Type));
		// Joins the input names in pin order, with "!" after each one whose RuleOverride is set. A
		// count in a cell gives "Layer Location Radius! NeighborIndex!", so one comparison covers
		// names, order and disabled state.
		std::string	inputs;
		for (u32 i = 0; i < query->InputPinCount(); ++i)
			inputs += (i != 0 ? " " : "") + Str(query->InputPin(i)->SelfName()) + (query->InputPin(i)->RuleOverride() ? "!" : "");
		EXPECT_EQ(inputs, c.m_Inputs) << c.m_Type;
		EXPECT_STREQ(T::DataTypeInfo(query->FindOutputPin("Value")->Type()).m_Name, c.m_Value) << c.m_Type;
		EXPECT_EQ(Disabled(query.Get(), "HasData", false), !c.m_HasData) << c.m_Type;
		// Kernel may be missing, but where it exists it must be visible.
		EXPECT_EQ(query->FindInputPin("Kernel") != nullptr && !query->FindInputPin("Kernel")->Visible(), false);
		EXPECT_EQ(Str(query->OutputPin(0)->SelfName()), "Payload");
	}
}

TEST_F(SpatialNodesTest, QueryConnectedPinsAndUnbuiltNodes)
{
	typedef CParticleNodeSpatialQuery	Q;
	PParticleNodeSpatialQuery	query = Q::CreateInGraph(m_Graph.Get());
	ASSERT_NE(query, nullptr);
	// A connected Radius is disabled by a cell query all the same.
	Feed(query.Get(), "Radius");
	ASSERT_TRUE(Set(query.Get(), "QueryType", s32(Q::Query_CountInCell)));
	EXPECT_TRUE(Disabled(query.Get(), "Radius"));
	// Disabling a pin leaves its wire in place.
	EXPECT_TRUE(query->FindInputPin("Radius")->IsLinked());
	EXPECT_TRUE(Disabled(query.Get(), "HasData", false));

	// A connected NeighborIndex stays enabled under "Sum"; Kernel comes after Radius.
	ASSERT_TRUE(Set(query.Get(), "QueryType", s32(Q::Query_Closest)));
	Feed(query.Get(), "NeighborIndex");
	ASSERT_TRUE(Set(query.Get(), "QueryType", s32(Q::Query_Sum)));
	EXPECT_FALSE(Disabled(query.Get(), "NeighborIndex"));
	// Kernel is inserted directly behind Radius and not appended, so NeighborIndex moves up by
	// one.
	EXPECT_EQ(query->FindInputPinIndex("Kernel"), query->FindInputPinIndex("Radius") + 1);
	EXPECT_EQ(query->FindInputPin("Kernel")->Type(), T::DataType_DataCurve);
	// Back to "Closest": the unconnected Kernel is retired. Connected under
	// "Sum", it stays enabled under "Closest" until disconnected.
	ASSERT_TRUE(Set(query.Get(), "QueryType", s32(Q::Query_Closest)));
	// Disabled gives true only for a pin that exists, so the retired Kernel is still among the
	// inputs.
	EXPECT_TRUE(Disabled(query.Get(), "Kernel"));
	ASSERT_TRUE(Set(query.Get(), "QueryType", s32(Q::Query_Sum)));
	// Going back to "Sum" enables Kernel again.
	EXPECT_FALSE(Disabled(query.Get(), "Kernel"));
	Feed(query.Get(), "Kernel");
	ASSERT_TRUE(Set(query.Get(), "QueryType", s32(Q::Query_Closest)));
	EXPECT_FALSE(Disabled(query.Get(), "Kernel"));
	query->FindInputPin("Kernel")->UnlinkAll();
	// No field is set between the unlink and this check: removing the last wire is enough to make
	// the node apply its pin rules again.
	EXPECT_TRUE(Disabled(query.Get(), "Kernel"));

	// Without Radius and NeighborIndex, "GetFromCell" adds NeighborIndex at 3 and no Radius.
	PBaseObject	object = HBO::CContext::NewObjectFromHandler(Q::m_Handler, nullptr, m_File->Get());
	Q			*bare = HBO::Cast<Q>(object.Get());
	ASSERT_NE(bare, nullptr);
	// Adds the pins by hand to a node that has not been built, leaving out Radius, NeighborIndex
	// and HasData. Extra takes index 2, so a new input lands at 3.
	ASSERT_NE(bare->AddInputPin("Layer", T::DataType_SpatialLayer, true), kInvalidIndex);
	ASSERT_NE(bare->AddInputPin("Location", T::DataType_Auto, true), kInvalidIndex);
	ASSERT_NE(bare->AddInputPin("Extra", T::DataType_Auto, true), kInvalidIndex);
	ASSERT_NE(bare->AddOutputPin("Payload", T::DataType_SpatialPayload, false), kInvalidIndex);
	ASSERT_NE(bare->AddOutputPin("Value", T::DataType_Auto, true), kInvalidIndex);
	ASSERT_TRUE(Set(bare, "QueryType", s32(Q::Query_GetFromCell)));
	EXPECT_EQ(bare->InputPinCount(), 3u);			// not built: nothing changes
	// The build applies the query type stored earlier: it adds NeighborIndex and HasData, both
	// missing until now, and turns Value from auto to float.
	ASSERT_TRUE(bare->Build());
	EXPECT_EQ(PinNames(bare, true), (std::vector<std::string>{ "Layer:spatialLayer", "Location:auto", "Extra:auto", "NeighborIndex:int:hidden" }));
	EXPECT_EQ(PinNames(bare, false), (std::vector<std::string>{ "Payload:spatialPayload:hidden", "Value:float", "HasData:bool" }));
	bare->DeleteNode();
}
