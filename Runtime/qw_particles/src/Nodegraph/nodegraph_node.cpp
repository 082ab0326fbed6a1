// The node base class: its class definition, pin lists, built pin lists,
// build and the change hooks of its pins.
#include "ps_nodegraph_graph.h"
#include "nodegraph_links.h"

#include "hbo_class_definition.h"
#include "hbo_context.h"
#include "hbo_file.h"

namespace Flarewisp
{
	namespace
	{
		using Nodegraph::AsLinks;
		using Nodegraph::CLinkArray;
		using Nodegraph::ContainsLink;
	}

	CParticleNode::CParticleNode() {}
	CParticleNode::~CParticleNode() {}

	HBO::CClassDefinition	*CParticleNode::BuildClassDefinition(CParticleNode *p)
	{
		typedef CParticleNode	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNode");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("General")
			.AddField("CustomName", p->m_CustomName, HBO::FieldProp_Semantic(HBO::kSemantic_DisplayName) | HBO::FieldProp_Description("Name of the node"))
			.AddField("Description", p->m_Description, HBO::FieldProp_Semantic(HBO::kSemantic_Description) | HBO::FieldProp_Description("Description of the node"))
			.AddField("Active", p->m_Active, HBO::FieldProp_Default<bool>(true) | HBO::FieldProp_OnModified(&C::_NotifyModified) |
											 HBO::FieldProp_Description("Determines if the node is enabled or disabled (acts as a pass-through when disabled)"))
			.AddField("ExecStage", p->m_ExecStage,
					  HBO::FieldProp_EnumValue<u32>("Auto", u32(ExecStage_Auto)) | HBO::FieldProp_EnumValue<u32>("Spawn", u32(ExecStage_Spawn)) |
					  HBO::FieldProp_EnumValue<u32>("Evolve", u32(ExecStage_Evolve)) | HBO::FieldProp_Default<u32>(u32(ExecStage_Auto)) |
					  HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_ExecStageState>) | HBO::FieldProp_OnModified(&C::_NotifyModified) |
					  HBO::FieldProp_Description("Desired evolve behavior of the node"))
			.AddField("ExecFrequency", p->m_ExecFrequency,
					  HBO::FieldProp_EnumValue<u32>("Auto", u32(ExecFrequency_Auto)) | HBO::FieldProp_EnumValue<u32>("Low", u32(ExecFrequency_Low)) |
					  HBO::FieldProp_EnumValue<u32>("Medium", u32(ExecFrequency_Medium)) | HBO::FieldProp_EnumValue<u32>("High", u32(ExecFrequency_High)) |
					  HBO::FieldProp_EnumValue<u32>("Full", u32(ExecFrequency_Full)) | HBO::FieldProp_Default<u32>(u32(ExecFrequency_Auto)) |
					  HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_ExecFrequencyState>) | HBO::FieldProp_OnModified(&C::_NotifyModified) |
					  HBO::FieldProp_Description("Desired update rate of the node. Determines how frequently the node update will tick, based on the current LOD."))
			.SetCategory("Internal")
			.AddField("InputPins", p->m_InputPins, HBO::FieldProp_OnChanged(&C::_FixupInputPinOwners))
			.AddField("OutputPins", p->m_OutputPins, HBO::FieldProp_OnChanged(&C::_FixupOutputPinOwners))
			.AddField("WorkspacePosition", p->m_WorkspacePosition)
			.AddField("WorkspaceRollupState", p->m_WorkspaceRollupState)
			.AddField("FenceParents", p->m_FenceParents, HBO::FieldProp_OnModified(&C::_NotifyModified));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNode)

	u32		CParticleNode::InputPinsFieldIndex() { static const u32 s_Index = FindFieldIndex("InputPins"); return s_Index; }
	u32		CParticleNode::OutputPinsFieldIndex() { static const u32 s_Index = FindFieldIndex("OutputPins"); return s_Index; }

	void	CParticleNode::VirtualUnlink()
	{
		m_Built = false;
		m_BuiltInputPins.Clear();
		m_BuiltOutputPins.Clear();
		CBaseObject::VirtualUnlink();
	}

	u32		CParticleNode::_ExecStageState() const { return Nodegraph::FieldState_Shown; }
	u32		CParticleNode::_ExecFrequencyState() const { return m_ExecStage == ExecStage_Spawn ? Nodegraph::FieldState_Disabled : Nodegraph::FieldState_Shown; }

	void	CParticleNode::HashSpecificData(CMD5 &) {}
	void	CParticleNode::PostBuild() {}
	CParticleNodeGraph	*CParticleNode::SubGraph() const { return nullptr; }
	CStringUnicode		CParticleNode::Title() const { return CStringUnicode(); }
	CStringUnicode		CParticleNode::Documentation() const { return CStringUnicode(); }
	const CStringLocalized	*CParticleNode::DisplayName() const { return &m_CustomName; }
	CStringUnicode		CParticleNode::PinDescription(u32, bool) const { return CStringUnicode(); }

	CParticleNode::SKeywords	CParticleNode::Keywords() const
	{
		SKeywords	keywords;
		keywords.m_String = Title().ToAscii();
		keywords.m_Length = keywords.m_String.Length();
		return keywords;
	}

	bool	CParticleNode::Build()
	{
		_RefreshBuiltInputPins();
		_RefreshBuiltOutputPins();
		m_Built = true;
		return true;
	}

	//----------------------------------------------------------------------------
	// Pins

	CParticleNodePinIn	*CParticleNode::InputPin(u32 index) const
	{
		return index < m_InputPins.Count() ? HBO::Cast<CParticleNodePinIn>(Nodegraph::LinkedObject(m_InputPins[index])) : nullptr;
	}

	CParticleNodePinOut	*CParticleNode::OutputPin(u32 index) const
	{
		return index < m_OutputPins.Count() ? HBO::Cast<CParticleNodePinOut>(Nodegraph::LinkedObject(m_OutputPins[index])) : nullptr;
	}

	u32		CParticleNode::FindInputPinIndex(CStringView name) const
	{
		for (u32 i = 0; i < m_InputPins.Count(); ++i)
		{
			const CParticleNodePinIn	*pin = InputPin(i);
			if (pin != nullptr && pin->m_SelfName == name)
				return i;
		}
		return kInvalidIndex;
	}

	u32		CParticleNode::FindOutputPinIndex(CStringView name) const
	{
		for (u32 i = 0; i < m_OutputPins.Count(); ++i)
		{
			const CParticleNodePinOut	*pin = OutputPin(i);
			if (pin != nullptr && pin->m_SelfName == name)
				return i;
		}
		return kInvalidIndex;
	}

	CParticleNodePinIn	*CParticleNode::FindInputPin(CStringView name) const { return InputPin(FindInputPinIndex(name)); }
	CParticleNodePinOut	*CParticleNode::FindOutputPin(CStringView name) const { return OutputPin(FindOutputPinIndex(name)); }

	template<typename _Pin>
	u32		CParticleNode::_AddPin(HBO::TFieldArray<HBO::TClassLink<_Pin>> &list, u32 fieldIndex, CStringView name, Nodegraph::EDataType type, bool visible, u32 position)
	{
		TRefPtr<_Pin>	pin = _Pin::Create(CString::FromRange(name.Data(), name.Length()), type, this, visible);
		if (pin == nullptr)
			return kInvalidIndex;
		CLinkArray	copy;
		u32			result = kInvalidIndex;
		if (HBO::TValueTraits<CLinkArray>::Assign(copy, AsLinks(list)))
		{
			const HBO::PLinkValue	link(pin.Get());
			result = position >= copy.Count() ? copy.PushBack(link) : copy.Insert(position, link);
		}
		if (result != kInvalidIndex && !SetField(fieldIndex, &copy))
			result = kInvalidIndex;
		// A pin that found no place in the list is not left behind in the file.
		if (result == kInvalidIndex)
			pin->Unlink();
		return result;
	}

	u32		CParticleNode::AddInputPin(CStringView name, Nodegraph::EDataType type, bool visible, u32 position)
	{
		if (name.Empty())
			return kInvalidIndex;
		if (File() == nullptr || File()->Context() == nullptr)
			return kInvalidIndex;
		const u32	existing = FindInputPinIndex(name);
		if (existing != kInvalidIndex)
			return existing;
		return _AddPin(m_InputPins, InputPinsFieldIndex(), name, type, visible, position);
	}

	u32		CParticleNode::AddOutputPin(CStringView name, Nodegraph::EDataType type, bool visible, u32 position)
	{
		if (name.Empty())
			return kInvalidIndex;
		const u32	existing = FindOutputPinIndex(name);
		if (existing != kInvalidIndex)
			return existing;
		if (File() == nullptr || File()->Context() == nullptr)
			return kInvalidIndex;
		return _AddPin(m_OutputPins, OutputPinsFieldIndex(), name, type, visible, position);
	}

	namespace
	{
		// Linked pins, and visible pins whose rule state shows them (0 or 1).
		template<typename _Pin>
		bool	IsPinInUse(const _Pin *pin)
		{
			return pin->IsLinked() || (pin->Visible() && pin->RuleState() <= 1);
		}

		// A rule compares the current values of other pins, which may have
		// changed since it last ran: every pin's state is brought up to date
		// before the list is taken. All of them first, then the list: a pin
		// whose state changes announces it, and the node answers with a
		// refresh of its own; the list taken afterwards is whole either way
		// (taken pin by pin, the inner refresh would leave the outer one
		// appending the pins behind it a second time).
		template<typename _Pin, typename _Links, typename _Built>
		void	RefreshBuiltPins(const _Links &pins, _Built &built, _Pin *(CParticleNode::*at)(u32) const, const CParticleNode *node)
		{
			for (u32 i = 0; i < pins.Count(); ++i)
			{
				// Held: the node's answer to the announcement may rebuild its pins.
				const TRefPtr<_Pin>	pin((node->*at)(i));
				if (pin != nullptr)
					pin->EvaluatePinRules();
			}
			built.Clear();
			for (u32 i = 0; i < pins.Count(); ++i)
			{
				_Pin	*pin = (node->*at)(i);
				if (pin != nullptr && IsPinInUse(pin))
					built.PushBack(TRefPtr<_Pin>(pin));		// left out when out of memory
			}
		}
	}

	void	CParticleNode::_RefreshBuiltInputPins()
	{
		RefreshBuiltPins<CParticleNodePinIn>(m_InputPins, m_BuiltInputPins, &CParticleNode::InputPin, this);
	}

	void	CParticleNode::_RefreshBuiltOutputPins()
	{
		RefreshBuiltPins<CParticleNodePinOut>(m_OutputPins, m_BuiltOutputPins, &CParticleNode::OutputPin, this);
	}

	namespace
	{
		// Pins dropped from the list lose their owner; listed pins gain it.
		template<typename _Pin, typename _Links>
		void	FixupOwners(CParticleNode *node, const CLinkArray &previous, const _Links &current)
		{
			const HBO::PLinkValue	none;
			const HBO::PLinkValue	self(node);
			for (u32 i = 0; i < previous.Count(); ++i)
			{
				_Pin	*pin = HBO::Cast<_Pin>(previous[i].Get());
				if (pin != nullptr && pin->Owner() == node && !ContainsLink(AsLinks(current), pin))
					pin->SetField(_Pin::OwnerFieldIndex(), &none);
			}
			for (u32 i = 0; i < current.Count(); ++i)
			{
				_Pin	*pin = HBO::Cast<_Pin>(Nodegraph::LinkedObject(current[i]));
				if (pin != nullptr && pin->Owner() != node)
					pin->SetField(_Pin::OwnerFieldIndex(), &self);
			}
		}
	}

	bool	CParticleNode::_FixupInputPinOwners(const void *previous)
	{
		// `previous` may be the list itself (a listed pin announced a change):
		// nothing below changes the list while it is read.
		FixupOwners<CParticleNodePinIn>(this, *static_cast<const CLinkArray*>(previous), m_InputPins);
		_RefreshBuiltInputPins();
		_RefreshBuiltOutputPins();
		if (!m_HashDirty)
			MarkHashDirty();
		NotifyReferencers();
		return true;
	}

	bool	CParticleNode::_FixupOutputPinOwners(const void *previous)
	{
		FixupOwners<CParticleNodePinOut>(this, *static_cast<const CLinkArray*>(previous), m_OutputPins);
		_RefreshBuiltOutputPins();
		if (!m_HashDirty)
			MarkHashDirty();
		NotifyReferencers();
		return true;
	}

	void	CParticleNode::_OnFieldModified(CParticleNodePinAbstract *pin)
	{
		_RefreshBuiltInputPins();
		_RefreshBuiltOutputPins();
		// An output's connections belong to the hash of the node on their other side.
		if (pin != nullptr && HBO::Cast<CParticleNodePinIn>(pin) != nullptr && !m_HashDirty)
			MarkHashDirty();
		NotifyReferencers();
	}
}
