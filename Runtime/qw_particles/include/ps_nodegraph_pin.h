// Pins: the typed inputs and outputs of graph nodes.
//
// A pin is a base object saved beside its node. The node lists it in its
// InputPins or OutputPins; the pin names the node in Owner. A connection
// between an output O and an input I is recorded on both sides: O's
// ConnectedPins lists I and I's lists O. Neither list is kept free of
// duplicates or sorted; an unlink moves the peer's last entry into the freed
// place. Every change goes through the field setter, so that the owner hears
// of it (its built pin lists, its content hash, its referencers).
//
// Files are outside input and the object model does not check the class of a
// link's target: every accessor here that hands out a linked object checks
// its class (HBO::Cast) and treats an object of the wrong class as absent.
#pragma once

#include "ps_nodegraph_types.h"

#include "hbo_declaration.h"
#include "mt_vector.h"

namespace Flarewisp
{
	class CParticleNode;
	class CParticleNodeTemplateExport;
	class CParticleNodePinIn;
	class CParticleNodePinOut;

	namespace Nodegraph
	{
		// The object a link holds, not yet cast to the link's class: files may
		// put an object of any class there, so it is checked (HBO::Cast) first.
		inline CBaseObject	*LinkedObject(const HBO::PLinkValue &link) { return link.Get(); }
	}

	class CParticleNodePinAbstract : public HBO::TBaseObjectConstructor<CParticleNodePinAbstract>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CParticleNodePinAbstract);
	public:
		// The entries of a pin's ConnectedPins, seen as pins: an entry of the
		// wrong class (or an emptied link) reads as null. Valid until the array
		// next changes.
		class _ViewOfAbstractConnectedObjects
		{
		public:
			_ViewOfAbstractConnectedObjects() = default;
			_ViewOfAbstractConnectedObjects(const HBO::PLinkValue *data, u32 count) : m_Data(data), m_Count(count) {}
			u32			Count() const { return m_Count; }
			bool		Empty() const { return m_Count == 0; }
			CParticleNodePinAbstract	*operator[](u32 i) const;
		private:
			const HBO::PLinkValue	*m_Data = nullptr;
			u32						m_Count = 0;
		};

		CParticleNodePinAbstract();
		~CParticleNodePinAbstract() override;

		void			VirtualUnlink() override;

		// Notifies the pin's referencers (its owner, its peers); true.
		virtual bool	_OnFieldModified();
		// The abstract class asserts and answers false / empty.
		virtual bool	IsInput() const;
		virtual bool	IsLinked() const;
		virtual _ViewOfAbstractConnectedObjects	AbstractConnectedPins() const;
		// Remove every connection of this pin on both sides (each entry removes
		// one occurrence of this pin from its peer), or the connections with one
		// peer of the other direction (all of them here, one on the peer).
		virtual void	UnlinkAll();
		virtual void	UnlinkFrom(CParticleNodePinAbstract *other);

		// The type carried once pass-through nodes are looked through; "auto" on
		// a cycle. With `useBaseType`, pins bound to an export give BaseType.
		Nodegraph::EDataType	ResolvedType(bool useBaseType) const;

		CParticleNode	*Owner() const;								// null when unset or not a node
		const CString	&SelfName() const { return m_SelfName; }
		Nodegraph::EDataType	Type() const { return Nodegraph::IsValidDataType(m_Type) ? m_Type : Nodegraph::DataType_Auto; }
		Nodegraph::EDataType	BaseType() const { return Nodegraph::IsValidDataType(m_BaseType) ? m_BaseType : Nodegraph::DataType_Auto; }
		bool			Visible() const { return m_Visible; }
		bool			ExportInParent() const { return m_ExportInParent; }

		// Run-time state of the sub-graph binding (not saved; see
		// ps_nodegraph_binding.h). Binding a pin to its first export evaluates
		// its rules; a change of the override re-evaluates them.
		CParticleNodeTemplateExport	*BoundExport() const;
		void			SetBoundExport(CParticleNodeTemplateExport *exportNode);
		u32				RuleState() const { return m_RuleState; }
		void			SetRuleState(u32 state) { m_RuleState = state; }
		bool			RuleOverride() const { return m_RuleOverride; }
		void			SetRuleOverride(bool value);
		// Recomputes the rule state (0 pin, 2 property, 3 disabled, 4 hidden);
		// a changed state is announced to the pin's referencers.
		void			EvaluatePinRules();

		// Queries against the owner: the first position of this pin in the
		// owner's list of its side (the invalid index without owner or when not
		// listed); whether a template shows it by default (true unless the owner
		// is a template whose graph's matching export says otherwise, false when
		// no export matches); whether its name, owner and connections agree.
		u32				IndexInOwner() const;
		bool			IsVisibleByDefault() const;
		bool			IsConsistent() const;

		// Removes the first occurrence of `pin` from this pin's ConnectedPins
		// through the field setter (the last entry takes its place). False when
		// it is not there.
		bool			_RemoveOnePeer(const CParticleNodePinAbstract *pin);

		// Field indices, looked up once.
		static u32		SelfNameFieldIndex();
		static u32		TypeFieldIndex();
		static u32		BaseTypeFieldIndex();
		static u32		VisibleFieldIndex();
		static u32		OwnerFieldIndex();

		// Saved fields.
		CString								m_SelfName;
		Nodegraph::EDataType				m_Type = Nodegraph::DataType_Auto;
		bool								m_Visible = true;
		bool								m_ExportInParent = false;
		HBO::TClassLink<CParticleNode>		m_Owner;
		Nodegraph::EDataType				m_BaseType = Nodegraph::DataType_Auto;

	protected:
		// The field setter's work of the pin factories: Owner, SelfName, Type,
		// BaseType, Visible, in that order.
		void			_InitFields(CParticleNode *owner, const CString &name, Nodegraph::EDataType type, bool visible);
		// The link array behind ConnectedPins (both subclasses keep one).
		virtual HBO::TFieldArray<HBO::PLinkValue>	*_ConnectedArray() { return nullptr; }
		virtual u32		_ConnectedPinsFieldIndex() const { return kInvalidIndex; }

	private:
		bool			_OnVisibleModified();
		bool			_CallOnFieldModified();		// the base handler, called directly

		HBO::PLinkValue		m_BoundExport;
		u32					m_RuleState = 0;
		bool				m_RuleOverride = false;
	};

	class CParticleNodePinIn : public HBO::TBaseObjectConstructor<CParticleNodePinIn>, public CParticleNodePinAbstract
	{
		HBO_DECLARE_CLASS(CParticleNodePinIn);
	public:
		CParticleNodePinIn();
		~CParticleNodePinIn() override;

		bool			IsInput() const override { return true; }
		bool			IsLinked() const override { return !m_ConnectedPins.Empty(); }
		_ViewOfAbstractConnectedObjects	AbstractConnectedPins() const override;
		void			UnlinkAll() override;
		void			UnlinkFrom(CParticleNodePinAbstract *other) override;

		// Records one connection on both sides (this side first); no check of
		// direction, types or an existing connection. True when both were set.
		bool			LinkTo(CParticleNodePinOut *output);
		// The peer at `i`, null when emptied or not an output pin.
		CParticleNodePinOut	*ConnectedPin(u32 i) const;
		u32				ConnectedCount() const { return m_ConnectedPins.Count(); }

		// A new pin in the owner's file with its fields set; null on failure.
		// The caller puts it into the owner's InputPins.
		static TRefPtr<CParticleNodePinIn>	Create(const CString &name, Nodegraph::EDataType type, CParticleNode *owner, bool visible);

		// Which default-value field applies to the pin's type (0) or not (2).
		u32				_ValueFState() const;
		u32				_ValueIState() const;
		u32				_ValueBState() const;
		u32				_ValueDState() const;

		static u32		ConnectedPinsFieldIndex();

		HBO::TFieldArray<HBO::TClassLink<CParticleNodePinOut>>	m_ConnectedPins;
		CFloat4			m_ValueF;
		CInt4			m_ValueI;
		CBool4			m_ValueB;
		CString			m_ValueD;

	protected:
		HBO::TFieldArray<HBO::PLinkValue>	*_ConnectedArray() override;
		u32				_ConnectedPinsFieldIndex() const override { return ConnectedPinsFieldIndex(); }

	private:
		template<u32 (CParticleNodePinIn::*_State)() const>
		bool			_IsIgnored() { return (this->*_State)() != Nodegraph::FieldState_Shown; }
		bool			_OnConnectedPinsModified();
		bool			_OnValueModified() { NotifyReferencers(); return true; }
	};

	class CParticleNodePinOut : public HBO::TBaseObjectConstructor<CParticleNodePinOut>, public CParticleNodePinAbstract
	{
		HBO_DECLARE_CLASS(CParticleNodePinOut);
	public:
		CParticleNodePinOut();
		~CParticleNodePinOut() override;

		bool			IsInput() const override { return false; }
		bool			IsLinked() const override { return !m_ConnectedPins.Empty(); }
		_ViewOfAbstractConnectedObjects	AbstractConnectedPins() const override;
		void			UnlinkAll() override;
		void			UnlinkFrom(CParticleNodePinAbstract *other) override;

		// The mirror of CParticleNodePinIn::LinkTo: this side is set first.
		bool			LinkTo(CParticleNodePinIn *input);
		CParticleNodePinIn	*ConnectedPin(u32 i) const;
		u32				ConnectedCount() const { return m_ConnectedPins.Count(); }

		static TRefPtr<CParticleNodePinOut>	Create(const CString &name, Nodegraph::EDataType type, CParticleNode *owner, bool visible);

		static u32		ConnectedPinsFieldIndex();

		HBO::TFieldArray<HBO::TClassLink<CParticleNodePinIn>>	m_ConnectedPins;

	protected:
		HBO::TFieldArray<HBO::PLinkValue>	*_ConnectedArray() override;
		u32				_ConnectedPinsFieldIndex() const override { return ConnectedPinsFieldIndex(); }

	private:
		bool			_OnConnectedPinsModified();
	};

	typedef TRefPtr<CParticleNodePinAbstract>	PParticleNodePinAbstract;
	typedef TRefPtr<CParticleNodePinIn>			PParticleNodePinIn;
	typedef TRefPtr<CParticleNodePinOut>		PParticleNodePinOut;
}
