// The payload clear and copy nodes: class definitions, hash share and
// documentation.
#include "ps_nodegraph_nodes_payload.h"
#include "nodegraph_library.h"
#include "nodegraph_hash_words.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	using namespace Nodegraph;

	HBO::CClassDefinition	*CParticleNodeEventPayloadClear::BuildClassDefinition(CParticleNodeEventPayloadClear *p)
	{
		typedef CParticleNodeEventPayloadClear	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNodeEventPayloadClear");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("Event")
			.AddField("ClearAll", p->m_ClearAll, HBO::FieldProp_Default<bool>(true) | FieldProp_Notify() |
					  HBO::FieldProp_Description("If enabled, will remove all payload elements"))
			.AddField("PayloadName", p->m_PayloadName, FieldProp_Notify() | Nodegraph::FieldProp_State<C, &C::_PayloadNameState>() |
					  HBO::FieldProp_Description("Name of the payload element to remove. Ignored if <c>ClearAll</c> is enabled"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeEventPayloadClear)

	void	CParticleNodeEventPayloadClear::HashSpecificData(CMD5 &md5)
	{
		CParticleNode::HashSpecificData(md5);
		HashWords(md5, { m_ClearAll ? 1u : 0u });
		// Hashed even while ClearAll hides it.
		if (m_PayloadName.Length() != 0)
			md5.Update(m_PayloadName.Data(), m_PayloadName.Length());
	}

	CStringUnicode	CParticleNodeEventPayloadClear::StaticTitle() { return FromWide(L"EventPayloadClear"); }
	CStringUnicode	CParticleNodeEventPayloadClear::StaticDocumentation() { return FromWide(L"Erases one or all payload elements from the incoming event wire"); }
	CParticleNode::SKeywords	CParticleNodeEventPayloadClear::StaticKeywords() { return ConstantKeywords("payload clear event signal - -="); }

	TRefPtr<CParticleNodeEventPayloadClear>	CParticleNodeEventPayloadClear::CreateInGraph(CParticleNodeGraph *graph)
	{
		return CreateCoreNode<CParticleNodeEventPayloadClear>(graph, { { "Signal", DataType_Event } }, { { "Signal", DataType_Event } });
	}

	//----------------------------------------------------------------------------

	HBO::CClassDefinition	*CParticleNodeEventPayloadCopy::BuildClassDefinition(CParticleNodeEventPayloadCopy *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeEventPayloadCopy>("CParticleNodeEventPayloadCopy");
		return def != nullptr ? HBO::FinalizeClassDefinition(def, p) : nullptr;
	}
	HBO_DEFINE_CLASS(CParticleNodeEventPayloadCopy)

	CStringUnicode	CParticleNodeEventPayloadCopy::StaticTitle() { return FromWide(L"EventPayloadCopy"); }
	CStringUnicode	CParticleNodeEventPayloadCopy::StaticDocumentation() { return FromWide(L"Copies all payloads from one event wire to another"); }
	CParticleNode::SKeywords	CParticleNodeEventPayloadCopy::StaticKeywords() { return ConstantKeywords("payload copy event signal + +="); }

	CStringUnicode	CParticleNodeEventPayloadCopy::PinDescription(u32 pinIndex, bool input) const
	{
		if (input)
			return pinIndex == 0 ? FromWide(L"Event to copy the payloads **into**") : pinIndex == 1 ? FromWide(L"Event to copy the payloads **from**") : CStringUnicode();
		return pinIndex == 0 ? FromWide(L"Processed event.\nWhen `Signal` and `SignalB` both have payloads with identical names, "
										L"**the payloads of `SignalB` are always force-copied, and overwrite those that were in `Signal`**")
							 : CStringUnicode();
	}

	TRefPtr<CParticleNodeEventPayloadCopy>	CParticleNodeEventPayloadCopy::CreateInGraph(CParticleNodeGraph *graph)
	{
		return CreateCoreNode<CParticleNodeEventPayloadCopy>(graph, { { "Signal", DataType_Event }, { "SignalB", DataType_Event } }, { { "Signal", DataType_Event } });
	}
}
