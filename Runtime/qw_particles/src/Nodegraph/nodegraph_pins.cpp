// The pin classes: their class definitions, connections on both sides, the
// factories and the type resolution through pass-through nodes.
#include "ps_nodegraph_node.h"
#include "ps_nodegraph_fields.h"
#include "ps_nodegraph_simple_nodes.h"

#include "hbo_class_definition.h"
#include "hbo_context.h"
#include "hbo_internals.h"
#include "kr_assert.h"
#include "kr_containers_small_array.h"

namespace Flarewisp
{
	namespace
	{
		// Stores and edits the wires between graph pins. A wire is kept as a link in the
		// ConnectedPins field of both its ends, so linking and unlinking build changed copies of
		// both arrays and put them in with SetField, whose change handler tells the owner node.
		// The abstract pin holds what both directions share, while the input and output classes
		// supply the array and its field index. Create makes a pin in the owner's file and fills
		// its fields. ResolvedType follows the wires to find the type that reaches a pin through
		// pass-through nodes.
		typedef HBO::TFieldArray<HBO::PLinkValue>	CLinkArray;

		// Views a pin's typed link array as an array of plain links, so one set of helpers serves
		// both directions. The cast converts nothing: it holds only while a typed link has exactly
		// the layout of PLinkValue.
		template<typename _Links>
		const CLinkArray	&AsLinks(const _Links &array) { return *reinterpret_cast<const CLinkArray*>(&array); }
		template<typename _Links>
		CLinkArray			&AsLinks(_Links &array) { return *reinterpret_cast<CLinkArray*>(&array); }

		// A counted copy, sized exactly; false (and empty) when out of memory.
		bool	CopyLinks(CLinkArray &dst, const CLinkArray &src)
		{
			return HBO::TValueTraits<CLinkArray>::Assign(dst, src);
		}

		// Compares by object identity and gives the first match, or kInvalidIndex when no link
		// points at the object.
		u32		FindLink(const CLinkArray &array, const CBaseObject *object)
		{
			for (u32 i = 0; i < array.Count(); ++i)
			{
				if (array[i].Get() == object)
					return i;
			}
			return kInvalidIndex;
		}
	}

	//----------------------------------------------------------------------------
	// CParticleNodePinAbstract

	CParticleNodePinAbstract	*CParticleNodePinAbstract::_ViewOfAbstractConnectedObjects::operator[](u32 i) const
	{
		// A connection is stored as a plain link, so the class is checked here: a link to an
		// object that is no pin gives null. The index must be below the view's count.
		return HBO::Cast<CParticleNodePinAbstract>(m_Data[i].Get());
	}

	CParticleNodePinAbstract::CParticleNodePinAbstract() {}
	CParticleNodePinAbstract::~CParticleNodePinAbstract() {}

	HBO::CClassDefinition	*CParticleNodePinAbstract::BuildClassDefinition(CParticleNodePinAbstract *p)
	{
		typedef CParticleNodePinAbstract	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNodePinAbstract");
		if (def == nullptr)
			return nullptr;
		// The FieldIndex functions below look these fields up by the same names, so a rename must
		// be made in both places.
		def->SetCategory("General")
			.AddField("SelfName", p->m_SelfName, HBO::FieldProp_Description("Pin name") | HBO::FieldProp_OnModified(&C::_CallOnFieldModified))
			.AddField("Type", p->m_Type, Nodegraph::DataTypeFieldDesc() | HBO::FieldProp_OnModified(&C::_OnFieldModified) |
										 HBO::FieldProp_Description("Pin type"))
			.AddField("Visible", p->m_Visible, HBO::FieldProp_Default<bool>(true) | HBO::FieldProp_Description("Pin visibility") |
											   HBO::FieldProp_OnModified(&C::_OnVisibleModified))
			.AddField("ExportInParent", p->m_ExportInParent, HBO::FieldProp_OnModified(&C::_CallOnFieldModified))
			.SetCategory("Internal")
			.AddField("Owner", p->m_Owner)
			.AddField("BaseType", p->m_BaseType, Nodegraph::DataTypeFieldDesc() | HBO::FieldProp_OnModified(&C::_OnFieldModified) |
												 HBO::FieldProp_Description("Pin base type"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodePinAbstract)

	u32		CParticleNodePinAbstract::SelfNameFieldIndex() { static const u32 s_Index = FindFieldIndex("SelfName"); return s_Index; }
	// Looked up by name on the first call and kept in the static, so later calls need no search.
	u32		CParticleNodePinAbstract::TypeFieldIndex() { static const u32 s_Index = FindFieldIndex("Type"); return s_Index; }
	u32		CParticleNodePinAbstract::BaseTypeFieldIndex() { static const u32 s_Index = FindFieldIndex("BaseType"); return s_Index; }
	u32		CParticleNodePinAbstract::VisibleFieldIndex() { static const u32 s_Index = FindFieldIndex("Visible"); return s_Index; }
	u32		CParticleNodePinAbstract::OwnerFieldIndex() { static const u32 s_Index = FindFieldIndex("Owner"); return s_Index; }

	void	CParticleNodePinAbstract::VirtualUnlink()
	{
		// The bound export is not one of the fields of the class definition, so it is dropped by
		// hand before the base class unlinks the object.
		m_BoundExport = nullptr;
		CBaseObject::VirtualUnlink();
	}

	bool	CParticleNodePinAbstract::_OnFieldModified()
	{
		NotifyReferencers();
		return true;
	}

	bool	CParticleNodePinAbstract::_CallOnFieldModified()
	{
		// The qualified call stays with this class's version, whatever a derived pin defines: a
		// change of SelfName or ExportInParent only notifies the referencers.
		return CParticleNodePinAbstract::_OnFieldModified();
	}

	bool	CParticleNodePinAbstract::IsInput() const
	{
		QW_ASSERT_MESSAGE(false, "CParticleNodePinAbstract::IsInput() called on an unspecialized abstract pin.");
		return false;
	}

	bool	CParticleNodePinAbstract::IsLinked() const
	{
		QW_ASSERT_MESSAGE(false, "CParticleNodePinAbstract::IsLinked() called on an unspecialized abstract pin.");
		return false;
	}

	CParticleNodePinAbstract::_ViewOfAbstractConnectedObjects	CParticleNodePinAbstract::AbstractConnectedPins() const
	{
		QW_ASSERT_MESSAGE(false, "CParticleNodePinAbstract::AbstractConnectedPins() called on an unspecialized abstract pin.");
		return _ViewOfAbstractConnectedObjects();
	}

	void	CParticleNodePinAbstract::UnlinkAll() {}
	void	CParticleNodePinAbstract::UnlinkFrom(CParticleNodePinAbstract *) {}

	CParticleNode	*CParticleNodePinAbstract::Owner() const
	{
		return HBO::Cast<CParticleNode>(Nodegraph::LinkedObject(m_Owner));
	}

	// The values go in through SetField and not straight into the members, so the fields' change
	// handlers run as for any edit. The owner comes first, so a handler of a later field can
	// already find it. Type and base type start out equal.
	void	CParticleNodePinAbstract::_InitFields(CParticleNode *owner, const CString &name, Nodegraph::EDataType type, bool visible)
	{
		const HBO::PLinkValue	ownerLink(owner);
		const s32				typeValue = type;
		SetField(OwnerFieldIndex(), &ownerLink);
		SetField(SelfNameFieldIndex(), &name);
		SetField(TypeFieldIndex(), &typeValue);
		SetField(BaseTypeFieldIndex(), &typeValue);
		SetField(VisibleFieldIndex(), &visible);
	}

	// Removes one entry for `pin` from this side only; the caller looks after the other side. True
	// means that the pin was found, even when there was no memory to remove it.
	bool	CParticleNodePinAbstract::_RemoveOnePeer(const CParticleNodePinAbstract *pin)
	{
		CLinkArray	*own = _ConnectedArray();
		if (own == nullptr)
			return false;
		const u32	at = FindLink(*own, pin);
		if (at == kInvalidIndex)
			return false;
		// The change is made on a copy and set as a whole, because editing the array in place
		// would bypass the field's change handler.
		CLinkArray	copy;
		if (!CopyLinks(copy, *own))
			return true;		// out of memory: the peer keeps its entry
		// The change may make the owner drop this pin (a holder node deletes a pin
		// left without wires): it lives until its field change is over.
		const TRefPtr<CParticleNodePinAbstract>	hold(this);
		// The last entry fills the gap, so the order is not kept: taking B out of [A, B, C, D]
		// gives last = 3, then [A, D, C, D], and the pop leaves [A, D, C].
		const u32	last = copy.Count() - 1;
		if (at != last)
			copy[at] = copy[last];
		copy.PopBack();
		SetField(_ConnectedPinsFieldIndex(), &copy);
		return true;
	}

	namespace
	{
		// The type of `pin` as the resolution reads it.
		Nodegraph::EDataType	ResolveStep(const CParticleNodePinAbstract *pin, bool useBaseType)
		{
			// The base type counts only for a pin bound to an export; any other pin gives its
			// current type even when useBaseType is set.
			return useBaseType && pin->BoundExport() != nullptr ? pin->BaseType() : pin->Type();
		}
	}

	// Walks upstream from this pin, along the first input of each node and the first connection of
	// that input, until a node that is no pass-through or a missing link ends the walk. A loop of
	// pass-through nodes gives DataType_Auto. A pin that is neither input nor output gives its own
	// type.
	Nodegraph::EDataType	CParticleNodePinAbstract::ResolvedType(bool useBaseType) const
	{
		auto	isPassThrough = [](const CParticleNode *node) { return node != nullptr && HBO::Cast<CParticleNodePassThrough>(node) != nullptr; };
		TSmallArray<const CParticleNodePinAbstract*, 16>	visited;
		// False when the pin was met before, which means a loop, and also when the list cannot
		// grow. Both make the caller return DataType_Auto, so the walk ends in either case.
		auto	visit = [&visited](const CParticleNodePinAbstract *pin)
		{
			for (const CParticleNodePinAbstract *v : visited)
				if (v == pin)
					return false;
			return visited.PushBack(pin) != kInvalidIndex;
		};

		if (const CParticleNodePinIn *input = HBO::Cast<CParticleNodePinIn>(this))
		{
			// An input that is not on a pass-through node, or that has no wire, keeps this first
			// answer.
			Nodegraph::EDataType	result = ResolveStep(input, useBaseType);
			const CParticleNodePinIn	*p = input;
			while (isPassThrough(p->Owner()) && p->ConnectedCount() != 0)
			{
				if (!visit(p))
					return Nodegraph::DataType_Auto;
				const CParticleNodePinOut	*o = p->ConnectedPin(0);
				if (o == nullptr)
					break;
				// Say an input of pass-through P is wired to pass-through Q, and Q's first input
				// to a Float3 output of a plain node. The first round reads Q's output type and
				// steps to Q's input; the second reads Float3, and the walk stops at the plain
				// node with Float3 as the result.
				result = ResolveStep(o, useBaseType);
				const CParticleNode	*owner = o->Owner();
				if (owner == nullptr || owner->InputPinCount() == 0)
					break;
				p = owner->InputPin(0);
				if (p == nullptr)
					break;
			}
			return result;
		}
		const CParticleNodePinOut	*p = HBO::Cast<CParticleNodePinOut>(this);
		if (p == nullptr)
			return Type();
		// Here no type is read on the way: p moves from output to output, and only the one where
		// the walk stops is asked. For a pass-through without a wired input that is its own
		// output.
		for (;;)
		{
			const CParticleNode	*owner = p->Owner();
			if (!isPassThrough(owner) || owner->InputPinCount() == 0)
				break;
			if (!visit(p))
				return Nodegraph::DataType_Auto;
			const CParticleNodePinIn	*i = owner->InputPin(0);
			if (i == nullptr || i->ConnectedCount() == 0)
				break;
			const CParticleNodePinOut	*next = i->ConnectedPin(0);
			if (next == nullptr)
				break;
			p = next;
		}
		return ResolveStep(p, useBaseType);
	}

	//----------------------------------------------------------------------------
	// Both directions share the connection operations; `_Peer` is the class on
	// the other side. Both pins are held while their fields change: a holder
	// node deletes a pin that is left without wires from the pin's own change.

	namespace
	{
		template<typename _Self, typename _Peer>
		bool	LinkPins(_Self *self, _Peer *peer)
		{
			if (peer == nullptr)
				return false;
			const TRefPtr<_Self>	holdSelf(self);
			const TRefPtr<_Peer>	holdPeer(peer);
			// Out of memory for a copy: nothing changes (an empty copy would drop
			// the existing connections). A copy that cannot grow is set as it is.
			CLinkArray	mine, theirs;
			if (!CopyLinks(mine, AsLinks(self->m_ConnectedPins)) || !CopyLinks(theirs, AsLinks(peer->m_ConnectedPins)))
				return false;
			mine.PushBack(HBO::PLinkValue(peer));
			theirs.PushBack(HBO::PLinkValue(self));
			// This side changes first; if its field refuses the value, the peer is not touched.
			// The handlers of this first change run while the peer does not list the new wire yet.
			if (!self->SetField(_Self::ConnectedPinsFieldIndex(), &mine))
				return false;
			return peer->SetField(_Peer::ConnectedPinsFieldIndex(), &theirs);
		}

		template<typename _Self, typename _Peer>
		void	UnlinkAllPins(_Self *self)
		{
			// A snapshot: the peers' changes run callbacks that may reach this pin.
			// Without one nothing is unlinked, rather than one side alone.
			const TRefPtr<_Self>	hold(self);
			CLinkArray	peers;
			if (!CopyLinks(peers, AsLinks(self->m_ConnectedPins)))
				return;
			for (const HBO::PLinkValue &link : peers)
			{
				_Peer	*peer = HBO::Cast<_Peer>(link.Get());
				// A peer that a callback has emptied in the meantime has nothing left to remove.
				if (peer == nullptr || peer->m_ConnectedPins.Empty())
					continue;
				peer->_RemoveOnePeer(self);
			}
			const CLinkArray	empty;
			// This side is emptied last and in a single change, so its owner is told once and not
			// for each wire.
			self->SetField(_Self::ConnectedPinsFieldIndex(), &empty);
		}

		template<typename _Self, typename _Peer>
		void	UnlinkPinFrom(_Self *self, CParticleNodePinAbstract *other)
		{
			_Peer	*peer = HBO::Cast<_Peer>(other);
			if (peer == nullptr)
				return;		// same direction (or not a pin): nothing changes
			const TRefPtr<_Self>	holdSelf(self);
			const TRefPtr<_Peer>	holdPeer(peer);
			CLinkArray	kept;
			const CLinkArray	&own = AsLinks(self->m_ConnectedPins);
			// Room for the whole list is reserved before anything changes, so the pushes below
			// cannot fail halfway.
			if (!kept.Reserve(own.Count()))
				return;		// out of memory: both sides stay as they are
			for (const HBO::PLinkValue &link : own)
			{
				// Each entry for the peer is left out, not just the first.
				if (link.Get() != peer)
					kept.PushBack(link);
			}
			// The kept list is filled before this call, since the peer's change runs callbacks
			// that may alter the array being read.
			peer->_RemoveOnePeer(self);
			self->SetField(_Self::ConnectedPinsFieldIndex(), &kept);
		}
	}

	//----------------------------------------------------------------------------
	// CParticleNodePinIn

	CParticleNodePinIn::CParticleNodePinIn() {}
	CParticleNodePinIn::~CParticleNodePinIn() {}

	HBO::CClassDefinition	*CParticleNodePinIn::BuildClassDefinition(CParticleNodePinIn *p)
	{
		typedef CParticleNodePinIn	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNodePinIn");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("Internal")
			// A stale connection (a pin the file no longer holds) is dropped
			// before the compile; a pin left without the one it needs is
			// refused there.
			.AddField("ConnectedPins", p->m_ConnectedPins, HBO::FieldProp_LostLinksTolerated() | HBO::FieldProp_OnModified(&C::_OnConnectedPinsModified))
			.AddField("ValueF", p->m_ValueF, HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_ValueFState>) | HBO::FieldProp_OnModified(&C::_OnValueModified))
			.AddField("ValueI", p->m_ValueI, HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_ValueIState>) | HBO::FieldProp_OnModified(&C::_OnValueModified))
			.AddField("ValueB", p->m_ValueB, HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_ValueBState>) | HBO::FieldProp_OnModified(&C::_OnValueModified))
			.AddField("ValueD", p->m_ValueD, HBO::FieldProp_Semantic(13) | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_ValueDState>) |
											 HBO::FieldProp_OnModified(&C::_OnValueModified));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodePinIn)

	u32		CParticleNodePinIn::ConnectedPinsFieldIndex() { static const u32 s_Index = FindFieldIndex("ConnectedPins"); return s_Index; }

	// Hands this direction's array to the shared _RemoveOnePeer. It must be the array that
	// ConnectedPinsFieldIndex names, as the changed copy is set through that index.
	CLinkArray	*CParticleNodePinIn::_ConnectedArray() { return &AsLinks(m_ConnectedPins); }

	CParticleNodePinAbstract::_ViewOfAbstractConnectedObjects	CParticleNodePinIn::AbstractConnectedPins() const
	{
		// The view points into the array and owns nothing, so a change of the connections can
		// leave it stale. Code that unlinks while it walks needs a copy, such as the one
		// UnlinkAllPins takes.
		return _ViewOfAbstractConnectedObjects(AsLinks(m_ConnectedPins).Data(), m_ConnectedPins.Count());
	}

	CParticleNodePinOut	*CParticleNodePinIn::ConnectedPin(u32 i) const
	{
		// Null for an index past the end and also for a link that does not lead to an output pin,
		// so a nonzero count does not promise a pin.
		return i < m_ConnectedPins.Count() ? HBO::Cast<CParticleNodePinOut>(Nodegraph::LinkedObject(m_ConnectedPins[i])) : nullptr;
	}

	bool	CParticleNodePinIn::LinkTo(CParticleNodePinOut *output) { return LinkPins(this, output); }
	// The peer class cannot be deduced from the arguments, so both classes are named here, this
	// pin's own first.
	void	CParticleNodePinIn::UnlinkAll() { UnlinkAllPins<CParticleNodePinIn, CParticleNodePinOut>(this); }
	void	CParticleNodePinIn::UnlinkFrom(CParticleNodePinAbstract *other) { UnlinkPinFrom<CParticleNodePinIn, CParticleNodePinOut>(this, other); }

	bool	CParticleNodePinIn::_OnConnectedPinsModified()
	{
		// Each end reports to its own node, so linking two pins tells both nodes, one after the
		// other. A pin without an owner tells no one.
		if (CParticleNode *owner = Owner())
			owner->_OnFieldModified(this);
		return true;
	}

	// State 0 goes to the value field that fits the pin's type and 2 to the others; the class
	// definition feeds it to the field's ignored property. The scalar type is compared, so a
	// Float3 pin uses ValueF just as a Float pin does.
	u32		CParticleNodePinIn::_ValueFState() const { return Nodegraph::DataTypeInfo(m_Type).m_ScalarType == Nodegraph::DataType_Float ? 0u : 2u; }
	u32		CParticleNodePinIn::_ValueIState() const { return Nodegraph::DataTypeInfo(m_Type).m_ScalarType == Nodegraph::DataType_Int ? 0u : 2u; }
	u32		CParticleNodePinIn::_ValueBState() const { return Nodegraph::DataTypeInfo(m_Type).m_ScalarType == Nodegraph::DataType_Bool ? 0u : 2u; }
	u32		CParticleNodePinIn::_ValueDState() const { return (Nodegraph::DataTypeInfo(m_Type).m_Flags & Nodegraph::DataTypeFlag_SamplerData) != 0 ? 0u : 2u; }

	TRefPtr<CParticleNodePinIn>	CParticleNodePinIn::Create(const CString &name, Nodegraph::EDataType type, CParticleNode *owner, bool visible)
	{
		// The object is created in the owner's file, so an owner outside a file cannot get a pin.
		if (owner == nullptr || owner->File() == nullptr)
			return nullptr;
		TRefPtr<CParticleNodePinIn>	pin = HBO::CContext::NewObject<CParticleNodePinIn>(owner->File());
		if (pin != nullptr)
			pin->_InitFields(owner, name, type, visible);
		return pin;
	}

	//----------------------------------------------------------------------------
	// CParticleNodePinOut

	CParticleNodePinOut::CParticleNodePinOut() {}
	CParticleNodePinOut::~CParticleNodePinOut() {}

	HBO::CClassDefinition	*CParticleNodePinOut::BuildClassDefinition(CParticleNodePinOut *p)
	{
		typedef CParticleNodePinOut	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNodePinOut");
		if (def == nullptr)
			return nullptr;
		// Both directions name this field ConnectedPins, but each class looks it up in its own
		// definition, so the two indexes need not be equal.
		def->SetCategory("Internal")
			.AddField("ConnectedPins", p->m_ConnectedPins, HBO::FieldProp_LostLinksTolerated() | HBO::FieldProp_OnModified(&C::_OnConnectedPinsModified));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodePinOut)

	u32		CParticleNodePinOut::ConnectedPinsFieldIndex() { static const u32 s_Index = FindFieldIndex("ConnectedPins"); return s_Index; }

	CLinkArray	*CParticleNodePinOut::_ConnectedArray() { return &AsLinks(m_ConnectedPins); }

	CParticleNodePinAbstract::_ViewOfAbstractConnectedObjects	CParticleNodePinOut::AbstractConnectedPins() const
	{
		return _ViewOfAbstractConnectedObjects(AsLinks(m_ConnectedPins).Data(), m_ConnectedPins.Count());
	}

	CParticleNodePinIn	*CParticleNodePinOut::ConnectedPin(u32 i) const
	{
		return i < m_ConnectedPins.Count() ? HBO::Cast<CParticleNodePinIn>(Nodegraph::LinkedObject(m_ConnectedPins[i])) : nullptr;
	}

	bool	CParticleNodePinOut::LinkTo(CParticleNodePinIn *input) { return LinkPins(this, input); }
	void	CParticleNodePinOut::UnlinkAll() { UnlinkAllPins<CParticleNodePinOut, CParticleNodePinIn>(this); }
	void	CParticleNodePinOut::UnlinkFrom(CParticleNodePinAbstract *other) { UnlinkPinFrom<CParticleNodePinOut, CParticleNodePinIn>(this, other); }

	bool	CParticleNodePinOut::_OnConnectedPinsModified()
	{
		if (CParticleNode *owner = Owner())
			owner->_OnFieldModified(this);
		return true;
	}

	TRefPtr<CParticleNodePinOut>	CParticleNodePinOut::Create(const CString &name, Nodegraph::EDataType type, CParticleNode *owner, bool visible)
	{
		// As for inputs, a null owner, an owner without a file and a failed creation all end in a
		// null result, which the caller must check.
		if (owner == nullptr || owner->File() == nullptr)
			return nullptr;
		TRefPtr<CParticleNodePinOut>	pin = HBO::CContext::NewObject<CParticleNodePinOut>(owner->File());
		if (pin != nullptr)
			pin->_InitFields(owner, name, type, visible);
		return pin;
	}
}
