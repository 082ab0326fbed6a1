// CParticleNode: the base class of every graph node.
//
// A node holds a user name and description, an enable switch, the stage and
// rate it asks to be evaluated at, its ordered input and output pins, the
// editor's workspace state and the nodes it must follow without a connection
// (FenceParents). It keeps its pins' Owner links in step with its pin lists,
// keeps two run-time lists of the pins in use (built pins: linked, or
// visible with a rule state of 0 or 1), its build state and its content hash.
//
// Content hash: the MD5 of, in order, the header words Active (0/1) and
// ExecFrequency * 3 + ExecStage; per input pin its default value when one
// applies and is not all zero (16 bytes: ValueF, ValueI, or ValueB as four
// 0/1 words; the bytes of ValueD for sampler-data types, fed at once, ahead
// of the 16-byte chunks still staged), then the hash of each upstream node it
// is connected to; then HashSpecificData. Chunks are staged 16 at a time per
// MD5 update. Names, descriptions, workspace fields, FenceParents and output
// pins do not enter it. Hashes are computed when read while dirty; upstream
// nodes are brought up to date first (an explicit walk, however long the
// chain); on a cycle the node met again gives its previous hash.
//
// Marking dirty travels downstream and outward only: to the nodes the outputs
// feed, to the graphs that list the node and to the nodes that hold those
// graphs, stopping at everything already dirty (an explicit walk too).
//
// Threads: none of this locks; one thread works on a graph at a time.
#pragma once

#include "ps_nodegraph_pin.h"

#include "kr_checksum.h"

namespace Flarewisp
{
	class CParticleNodeGraph;

	class CParticleNode : public HBO::TBaseObjectConstructor<CParticleNode>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CParticleNode);
	public:
		enum EExecStage : u32 { ExecStage_Auto = 0, ExecStage_Spawn = 1, ExecStage_Evolve = 2 };
		enum EExecFrequency : u32 { ExecFrequency_Auto = 0, ExecFrequency_Low, ExecFrequency_Medium, ExecFrequency_High, ExecFrequency_Full };
		enum ERollupState : s32 { RollupState_Default = 0 };

		// A keyword text: either a counted string or constant characters.
		struct SKeywords
		{
			CString		m_String;
			const char	*m_Text = nullptr;
			u32			m_Length = 0;
			const char	*Data() const { return m_Text != nullptr ? m_Text : m_String.Data(); }
		};

		CParticleNode();
		~CParticleNode() override;

		void			VirtualUnlink() override;

		// Virtual operations, in their order.
		virtual u32		_ExecStageState() const;			// 0
		virtual u32		_ExecFrequencyState() const;		// 1 while ExecStage is "Spawn", else 0
		virtual bool	_FixupInputPinOwners(const void *previous);
		virtual bool	_FixupOutputPinOwners(const void *previous);
		virtual void	ComputeHash();
		virtual void	HashSpecificData(CMD5 &md5);
		virtual bool	Build();
		virtual void	PostBuild();
		virtual CParticleNodeGraph		*SubGraph() const;
		virtual CStringUnicode			Title() const;
		virtual CStringUnicode			Documentation() const;
		virtual const CStringLocalized	*DisplayName() const;
		virtual SKeywords				Keywords() const;
		// Removes the node, its pins and every link to them from the file (the
		// objects live on while references remain). Classes that own other
		// objects clean them up first, then run this.
		virtual void	DeleteNode();
		// Wires passing through the node (an input and an output of the same
		// name) are joined from the input's sources to the output's
		// destinations, then the node is deleted; other wires go with it.
		virtual void	DeleteAndReconnect();
		virtual CStringUnicode			PinDescription(u32 pinIndex, bool input) const;
		// A pin of this node changed its connections (null: no particular pin).
		virtual void	_OnFieldModified(CParticleNodePinAbstract *pin);

		// Pins. AddInputPin returns the position of the pin named `name`
		// (creating and inserting it at `position` when there is none, appending
		// for the invalid index or a position above the count), or the invalid
		// index: empty name, no file or context, creation or growth failure.
		u32				AddInputPin(CStringView name, Nodegraph::EDataType type, bool visible, u32 position = kInvalidIndex);
		u32				AddOutputPin(CStringView name, Nodegraph::EDataType type, bool visible, u32 position = kInvalidIndex);
		CParticleNodePinIn		*FindInputPin(CStringView name) const;
		CParticleNodePinOut		*FindOutputPin(CStringView name) const;
		u32				FindInputPinIndex(CStringView name) const;
		u32				FindOutputPinIndex(CStringView name) const;
		// The entry at `index`: null beyond the count, for an empty entry and for
		// an object of the wrong class.
		CParticleNodePinIn		*InputPin(u32 index) const;
		CParticleNodePinOut		*OutputPin(u32 index) const;
		u32				InputPinCount() const { return m_InputPins.Count(); }
		u32				OutputPinCount() const { return m_OutputPins.Count(); }
		TMemoryView<const PParticleNodePinIn>	BuiltInputPins() const { return m_BuiltInputPins.View(); }
		TMemoryView<const PParticleNodePinOut>	BuiltOutputPins() const { return m_BuiltOutputPins.View(); }
		void			_RefreshBuiltInputPins();
		// Empty one pin list, then remove its former pins from the file (only
		// when the list could be emptied).
		void			_DeleteAllInputPins();
		void			_DeleteAllOutputPins();
		static void		_DeletePinObject(CParticleNodePinAbstract *pin);
		void			_RefreshBuiltOutputPins();

		// Content hash and change announcement.
		const u8		*GetHash();
		const u8		*StoredHash() const { return m_Hash; }
		bool			IsHashDirty() const { return m_HashDirty; }
		void			MarkHashDirty();
		void			MarkHashDirtyIFN() { if (!m_HashDirty) MarkHashDirty(); }
		// The flag alone, for the marking walk.
		void			_SetHashDirtyFlag() { m_HashDirty = true; }
		// Marks (when clean) and announces the change to the node's referencers;
		// true. Announcements nested 256 deep are queued and run, in order, by
		// the outermost one.
		bool			_NotifyModified();

		// The object model's ignore query over a state query of a node class C
		// (see Nodegraph::FieldProp_State): ignored whenever not "shown".
		template<typename C, u32 (C::*_State)() const>
		bool			_IsStateNotShown() { return (static_cast<const C*>(this)->*_State)() != Nodegraph::FieldState_Shown; }

		bool			IsBuilt() const { return m_Built; }
		bool			Active() const { return m_Active; }
		u32				ExecStage() const { return m_ExecStage; }
		u32				ExecFrequency() const { return m_ExecFrequency; }

		static u32		InputPinsFieldIndex();
		static u32		OutputPinsFieldIndex();

		// Saved fields.
		CStringLocalized	m_CustomName;
		CStringLocalized	m_Description;
		bool				m_Active = true;
		u32					m_ExecStage = ExecStage_Auto;
		u32					m_ExecFrequency = ExecFrequency_Auto;
		HBO::TFieldArray<HBO::TClassLink<CParticleNodePinIn>>	m_InputPins;
		HBO::TFieldArray<HBO::TClassLink<CParticleNodePinOut>>	m_OutputPins;
		CInt2				m_WorkspacePosition = CInt2(0);
		ERollupState		m_WorkspaceRollupState = RollupState_Default;
		HBO::TFieldArray<HBO::TClassLink<CParticleNode>>		m_FenceParents;

	protected:
		bool			m_Built = false;
		bool			m_HashDirty = true;

	private:
		friend class CParticleNodeGraph;
		template<u32 (CParticleNode::*_State)() const>
		bool			_IsIgnored() { return (this->*_State)() != Nodegraph::FieldState_Shown; }
		template<typename _Pin>
		u32				_AddPin(HBO::TFieldArray<HBO::TClassLink<_Pin>> &list, u32 fieldIndex, CStringView name, Nodegraph::EDataType type, bool visible, u32 position);
		void			_HashOwnBytes();

		HBO::TFieldArray<PParticleNodePinIn>	m_BuiltInputPins;
		HBO::TFieldArray<PParticleNodePinOut>	m_BuiltOutputPins;
		u8				m_Hash[Nodegraph::kHashSize] = {};
	};

	typedef TRefPtr<CParticleNode>	PParticleNode;
}
