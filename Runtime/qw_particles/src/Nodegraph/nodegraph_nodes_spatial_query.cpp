// The spatial query node: its fields, hash share, and the optional pins that
// follow the query type.
#include "ps_nodegraph_nodes_spatial.h"
#include "nodegraph_library.h"
#include "nodegraph_nodes_shared.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	namespace
	{
		using namespace Nodegraph;
		typedef CParticleNodeSpatialQuery	CQuery;

		// Dereferences the pin unchecked, so a caller must have ruled out null first, as Retire
		// does before it calls this.
		bool	IsConnected(const CParticleNodePinAbstract *pin) { return !pin->AbstractConnectedPins().Empty(); }

		// Clears the override that disabled the pin. The flag is read first, so a pin that is
		// already enabled gets no write.
		void	Enable(CParticleNodePinAbstract *pin)
		{
			if (pin->RuleOverride())
				pin->SetRuleOverride(false);
		}

		// A pin the query type does not use is disabled, unless a connection
		// keeps it (the front end warns about it then).
		void	Retire(CParticleNodePinAbstract *pin)
		{
			// The order of the tests matters: the null check must come first. The last test leaves
			// a pin that is already disabled alone, so repeated refreshes write nothing here.
			if (pin != nullptr && !IsConnected(pin) && !pin->RuleOverride())
				pin->SetRuleOverride(true);
		}

		// Makes sure a pin exists and is enabled. The type, visibility and position count only
		// when the pin is missing; an existing pin keeps its own and just loses its override.
		void	Require(CParticleNode *node, CParticleNodePinIn *pin, const char *name, EDataType type, bool visible, u32 position)
		{
			if (pin == nullptr)
				node->AddInputPin(CStringView(name), type, visible, position);
			else
				Enable(pin);
		}

		// Position for a pin that belongs right after Radius. With Layer, Location, Radius the
		// index is 2 and the result 3; with InnerRadius placed before Radius the result is 4.
		// Without a Radius pin it falls back to 3.
		u32		AfterRadius(const CParticleNode *node)
		{
			const u32	radius = node->FindInputPinIndex("Radius");
			return radius != kInvalidIndex ? radius + 1 : 3;
		}
	}

	// QueryType and PayloadType share a callback that refreshes the pins, because both feed
	// _RefreshQueryPins. PayloadName only notifies, since no pin depends on it.
	HBO::CClassDefinition	*CQuery::BuildClassDefinition(CQuery *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CQuery>("CParticleNodeSpatialQuery");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("Query")
			.AddField("QueryType", p->m_QueryType,
					  EnumFieldDesc<ESpatialQueryType>(Query_Closest, { { "NeighborCount", Query_NeighborCount }, { "NeighborCount2", Query_NeighborCount2 },
																		{ "CountInCell", Query_CountInCell }, { "Closest", Query_Closest },
																		{ "Closest2", Query_Closest2 }, { "GetFromCell", Query_GetFromCell },
																		{ "Sum", Query_Sum }, { "Average", Query_Average }, { "Min", Query_Min },
																		{ "Max", Query_Max }, { "SumDirectional", Query_SumDirectional } }) |
					  HBO::FieldProp_OnModified(&CQuery::_OnQueryPinsFieldModified) | HBO::FieldProp_Description("Type of the query to perform"))
			.SetCategory("Payload")
			.AddField("PayloadName", p->m_PayloadName, FieldProp_Notify() |
													   FieldProp_State<CQuery, &CQuery::_PayloadFieldState>() |
													   HBO::FieldProp_Description("Name of the payload data element"))
			.AddField("PayloadType", p->m_PayloadType, PayloadTypeFieldDesc(DataType_Float, false) | HBO::FieldProp_OnModified(&CQuery::_OnQueryPinsFieldModified) |
													   FieldProp_State<CQuery, &CQuery::_PayloadFieldState>() |
													   HBO::FieldProp_Description("Type of the payload data element"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeSpatialQuery)

	CStringUnicode	CQuery::StaticTitle() { return FromWide(L"SpatialQuery"); }
	CStringUnicode	CQuery::StaticDocumentation() { return CStringUnicode(); }
	CParticleNode::SKeywords	CQuery::StaticKeywords() { return ConstantKeywords("spatial query ?"); }

	// Tests the raw number: 0 to 2, the counting queries, give an integer whatever the payload
	// type is. A larger value, even one outside the enumeration, gives the payload type.
	EDataType	CQuery::ValueType() const
	{
		return u32(m_QueryType) <= 2 ? DataType_Int : m_PayloadType;
	}

	// MD5 depends on the order of its input, so moving these calls changes the hash of every such
	// node. The query type goes in as stored, without the fallback to "Min" that the pins use.
	void	CQuery::HashSpecificData(CMD5 &md5)
	{
		CParticleNode::HashSpecificData(md5);
		HashWord(md5, u32(m_QueryType));
		HashWord(md5, u32(m_PayloadType));
		HashString(md5, m_PayloadName);
	}

	bool	CQuery::_OnQueryPinsFieldModified()
	{
		// Before the node is built there is nothing to refresh, because Build does it with the
		// field values of that moment.
		if (IsBuilt())
			_RefreshQueryPins();
		return _NotifyModified();
	}

	bool	CQuery::Build()
	{
		// Must run before the base Build, so that the base class works on the pins that fit the
		// stored query type.
		_RefreshQueryPins();
		return CParticleNode::Build();
	}

	// A pin the query does not use stays enabled while it is connected. When a change reaches a
	// pin without connections, the refresh can retire it. Connected pins are skipped, as Retire
	// would leave them as they are.
	void	CQuery::_OnFieldModified(CParticleNodePinAbstract *pin)
	{
		if (IsBuilt() && pin != nullptr && !IsConnected(pin))
			_RefreshQueryPins();
		CParticleNode::_OnFieldModified(pin);
	}

	// Brings the pins in line with the query type. The writes to existing pins are guarded by a
	// check of the current state, so a second run with the same fields changes nothing. For
	// GetFromCell it disables Radius, retires InnerRadius and Kernel, and needs NeighborIndex and
	// HasData.
	void	CQuery::_RefreshQueryPins()
	{
		// A stored type outside the enumeration takes the pins of "Min".
		const u32	q = u32(m_QueryType) <= 10 ? u32(m_QueryType) : u32(Query_Min);

		// Radius: off for the cell queries, even while connected.
		CParticleNodePinIn	*radius = FindInputPin("Radius");
		if (q == Query_CountInCell || q == Query_GetFromCell)
		{
			if (radius != nullptr && !radius->RuleOverride())
				radius->SetRuleOverride(true);
		}
		else
			Require(this, radius, "Radius", DataType_Float, true, FindInputPin("InnerRadius") != nullptr ? 3 : 2);

		// Handled after Radius but placed at 2, in front of it. If NeighborCount2 finds neither
		// pin, Radius is added at 2 first and InnerRadius then takes 2, which moves Radius to 3.
		CParticleNodePinIn	*inner = FindInputPin("InnerRadius");
		if (q == Query_NeighborCount2 || q == Query_Closest2)
			Require(this, inner, "InnerRadius", DataType_Float, true, 2);
		else
			Retire(inner);

		// AfterRadius looks the index up again here, so it already counts an InnerRadius pin added
		// just above.
		CParticleNodePinIn	*neighbor = FindInputPin("NeighborIndex");
		if (q == Query_Closest || q == Query_GetFromCell)
			Require(this, neighbor, "NeighborIndex", DataType_Int, false, AfterRadius(this));
		else
			Retire(neighbor);

		CParticleNodePinIn	*kernel = FindInputPin("Kernel");
		if (q == Query_Sum || q == Query_SumDirectional || q == Query_Average)
			Require(this, kernel, "Kernel", DataType_DataCurve, true, AfterRadius(this));
		else
			Retire(kernel);

		CParticleNodePinOut	*hasData = FindOutputPin("HasData");
		// Relies on the order of the enumeration: the counting queries must come first, up to
		// CountInCell, and every later query gets the pin.
		if (q > Query_CountInCell)
		{
			if (hasData == nullptr)
				AddOutputPin("HasData", DataType_Bool, true);
			else
				Enable(hasData);
		}
		else
			Retire(hasData);

		const EDataType	type = ValueType();
		if (CParticleNodePinOut *value = FindOutputPin("Value"))
		{
			if (value->m_Type != type)
			{
				// Type and base type are set together so that the two fields of the pin agree. A
				// node without a Value output is left without one.
				value->SetField(CParticleNodePinAbstract::TypeFieldIndex(), &type);
				value->SetField(CParticleNodePinAbstract::BaseTypeFieldIndex(), &type);
			}
		}
	}

	TRefPtr<CQuery>	CQuery::CreateInGraph(CParticleNodeGraph *graph)
	{
		// These pins suit the default query, Closest, which needs NeighborIndex but neither
		// InnerRadius nor Kernel. The refresh adds those two when another query type calls for
		// them.
		return CreateCoreNode<CQuery>(graph, { { "Layer", DataType_SpatialLayer }, { "Location", DataType_Auto }, { "Radius", DataType_Float }, { "NeighborIndex", DataType_Int, false } },
									  { { "Payload", DataType_SpatialPayload, false }, { "Value", DataType_Auto }, { "HasData", DataType_Bool } });
	}
}
