// The event payload nodes: the elements that travel with an event.
//
// - CParticleNodeEventPayloadClear: Signal in and out; removes one named
//   element (PayloadName) or all of them (ClearAll, default true, which
//   hides PayloadName). Hash share: ClearAll as 0/1, then the name's bytes.
// - CParticleNodeEventPayloadCopy: Signal and SignalB in, Signal out; copies
//   SignalB's elements into Signal's. No fields.
//
// The payload node family works on one element, named by PayloadName, typed
// by PayloadType (the value types, "auto" to "orientation") and of a builtin
// kind, PayloadKind ("Generic", "XFormsPositions", "XFormsOrientations",
// "EmittedCount"). A builtin kind forces its type (float3, orientation, int)
// at the next Build or kind change, and names the element when PayloadName
// is empty ("XFormsPosition", "XFormsOrientation", "EmittedCount"): that
// effective name is the display name unless CustomName is set. The value
// pins follow PayloadType (Type and BaseType, set only where they differ).
// Hash share of the family: PayloadType, PayloadKind, the name's bytes, then
// each class's words.
//
// - CParticleNodeEventPayloadBase: the three fields; no pins of its own.
// - ...AppendBase: ForceOverride, ForceTypeOverride (shown under
//   ForceOverride), IgnoreWarningsUnused; hash word: bits 0-2 in that order.
// - ...Append: inputs Signal, Value; output Signal.
// - ...AppendInterp: Interpolation ("None", "Linear", "Cubic") sets the value
//   inputs (ValueStart, ValueEnd, and TangentStart, TangentEnd for Cubic)
//   after Signal; HighQualityInterpolation. Hash: the base word,
//   Interpolation, then HighQualityInterpolation as 0/1 (it changes what
//   is compiled).
// - ...ExtractBase: IgnoreWarningsMissing, ExtractEventMask (the trigger
//   mask instead of an element: hides the element fields), RemoveFromPayload;
//   hash word: bits 0-2 in that order.
// - ...Extract: inputs Signal, DefaultValue; outputs Signal, Value, Found
//   (all hidden but Value).
// - ...ExtractInterp: Interpolation sets the value outputs between Signal
//   and Found. Hash: the base word, then Interpolation.
//
// The interpolation rebuild keeps the listed pins that exist (the first of
// a name), creates the missing ones (value pins auto and visible; Signal
// and Found with the type and visibility creation gives them), keeps every
// other connected pin after them and deletes the other unconnected ones,
// same-named extras included.
#pragma once

#include "ps_nodegraph_node.h"
#include "ps_nodegraph_fields.h"

namespace Flarewisp
{
	class CParticleNodeGraph;

	enum EPayloadKind : s32
	{
		PayloadKind_Generic = 0,
		PayloadKind_XFormsPositions = 1,
		PayloadKind_XFormsOrientations = 2,
		PayloadKind_EmittedCount = 3,
	};

	enum EPayloadInterpolation : s32
	{
		PayloadInterpolation_None = 0,
		PayloadInterpolation_Linear = 1,
		PayloadInterpolation_Cubic = 2,
	};

	class CParticleNodeEventPayloadClear : public HBO::TBaseObjectConstructor<CParticleNodeEventPayloadClear>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeEventPayloadClear);
	public:
		void			HashSpecificData(CMD5 &md5) override;
		CStringUnicode	Title() const override { return StaticTitle(); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		SKeywords		Keywords() const override { return StaticKeywords(); }

		static TRefPtr<CParticleNodeEventPayloadClear>	CreateInGraph(CParticleNodeGraph *graph);
		static CStringUnicode	StaticTitle();
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords();

		u32				_PayloadNameState() const { return m_ClearAll ? Nodegraph::FieldState_Disabled : Nodegraph::FieldState_Shown; }

		bool			m_ClearAll = true;
		CString			m_PayloadName;
	};

	class CParticleNodeEventPayloadCopy : public HBO::TBaseObjectConstructor<CParticleNodeEventPayloadCopy>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeEventPayloadCopy);
	public:
		CStringUnicode	Title() const override { return StaticTitle(); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		SKeywords		Keywords() const override { return StaticKeywords(); }
		CStringUnicode	PinDescription(u32 pinIndex, bool input) const override;

		static TRefPtr<CParticleNodeEventPayloadCopy>	CreateInGraph(CParticleNodeGraph *graph);
		static CStringUnicode	StaticTitle();
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords();
	};

	//----------------------------------------------------------------------------

	class CParticleNodeEventPayloadBase : public HBO::TBaseObjectConstructor<CParticleNodeEventPayloadBase>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeEventPayloadBase);
	public:
		bool			VirtualLink() override;
		void			HashSpecificData(CMD5 &md5) override;
		bool			Build() override;
		const CStringLocalized	*DisplayName() const override { return m_CustomName.Empty() ? &m_DisplayName : &m_CustomName; }

		// Makes the value pins' types follow PayloadType (nothing here).
		virtual void	_RefreshPayloadPinTypes() {}
		// Whether the node addresses an element through the three fields.
		virtual bool	_UsesPayloadElement() const { return true; }

		// PayloadName, else the builtin name of the kind, else empty.
		CStringView		EffectivePayloadName() const;
		// The type a builtin kind forces; "auto" for "Generic" and other values.
		static Nodegraph::EDataType	ForcedPayloadType(s32 kind);

		void			_RefreshDisplayName();
		bool			_ApplyPayloadKind();
		bool			_OnPayloadNameModified();
		bool			_OnPayloadTypeModified();

		u32				_ElementFieldState() const { return _UsesPayloadElement() ? Nodegraph::FieldState_Shown : Nodegraph::FieldState_Disabled; }
		u32				_PayloadTypeState() const;

		CString					m_PayloadName;
		Nodegraph::EDataType	m_PayloadType = Nodegraph::DataType_Auto;
		EPayloadKind			m_PayloadKind = PayloadKind_Generic;

		// One pin of an interpolation list, and the type and visibility it is
		// created with when missing.
		struct SListedPin
		{
			const char				*m_Name;
			Nodegraph::EDataType	m_Type;
			bool					m_Visible;
		};

	protected:
		// The rebuild of the inputs (or outputs) after a list of names, then
		// _RefreshPayloadPinTypes.
		void			_RebuildPins(bool inputs, TMemoryView<const SListedPin> listed);
		// Type, then BaseType, to PayloadType where Type differs.
		void			_FollowPayloadType(CParticleNodePinAbstract *pin);

	private:
		CStringLocalized	m_DisplayName;		// not saved
	};

	class CParticleNodeEventPayloadAppendBase : public HBO::TBaseObjectConstructor<CParticleNodeEventPayloadAppendBase>, public CParticleNodeEventPayloadBase
	{
		HBO_DECLARE_CLASS(CParticleNodeEventPayloadAppendBase);
	public:
		void			HashSpecificData(CMD5 &md5) override;

		u32				OptionWord() const { return (m_ForceOverride ? 1u : 0u) | (m_ForceTypeOverride ? 2u : 0u) | (m_IgnoreWarningsUnused ? 4u : 0u); }
		u32				_ForceTypeOverrideState() const { return m_ForceOverride ? Nodegraph::FieldState_Shown : Nodegraph::FieldState_Disabled; }

		bool			m_ForceOverride = false;
		bool			m_ForceTypeOverride = false;
		bool			m_IgnoreWarningsUnused = false;
	};

	class CParticleNodeEventPayloadExtractBase : public HBO::TBaseObjectConstructor<CParticleNodeEventPayloadExtractBase>, public CParticleNodeEventPayloadBase
	{
		HBO_DECLARE_CLASS(CParticleNodeEventPayloadExtractBase);
	public:
		void			HashSpecificData(CMD5 &md5) override;
		bool			_UsesPayloadElement() const override { return !m_ExtractEventMask; }

		u32				OptionWord() const { return (m_IgnoreWarningsMissing ? 1u : 0u) | (m_ExtractEventMask ? 2u : 0u) | (m_RemoveFromPayload ? 4u : 0u); }

		bool			m_IgnoreWarningsMissing = false;
		bool			m_ExtractEventMask = false;
		bool			m_RemoveFromPayload = false;
	};

	// The element nodes of both directions: a plain one and one that
	// interpolates (its value pins follow Interpolation; the interpolating
	// append also has HighQualityInterpolation).
#define QW_DECLARE_PAYLOAD_ELEMENT_NODE(_Class, _Base)												\
	class _Class : public HBO::TBaseObjectConstructor<_Class>, public _Base							\
	{																								\
		HBO_DECLARE_CLASS(_Class);																	\
	public:																							\
		CStringUnicode	Title() const override { return StaticTitle(); }							\
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }			\
		SKeywords		Keywords() const override { return StaticKeywords(); }						\
		CStringUnicode	PinDescription(u32 pinIndex, bool input) const override;					\
		void			_RefreshPayloadPinTypes() override;											\
																									\
		static TRefPtr<_Class>	CreateInGraph(CParticleNodeGraph *graph);							\
		static CStringUnicode	StaticTitle();														\
		static CStringUnicode	StaticDocumentation();												\
		static SKeywords		StaticKeywords();													\
	};

#define QW_DECLARE_PAYLOAD_INTERP_NODE(_Class, _Base, ...)											\
	class _Class : public HBO::TBaseObjectConstructor<_Class>, public _Base							\
	{																								\
		HBO_DECLARE_CLASS(_Class);																	\
	public:																							\
		void			HashSpecificData(CMD5 &md5) override;										\
		CStringUnicode	Title() const override { return StaticTitle(m_Interpolation); }				\
		CStringUnicode	Documentation() const override { return StaticDocumentation(m_Interpolation); }	\
		SKeywords		Keywords() const override { return StaticKeywords(); }						\
		CStringUnicode	PinDescription(u32 pinIndex, bool input) const override;					\
		void			_RefreshPayloadPinTypes() override;											\
																									\
		static TRefPtr<_Class>	CreateInGraph(CParticleNodeGraph *graph, EPayloadInterpolation interpolation);	\
		static CStringUnicode	StaticTitle(s32 interpolation);										\
		static CStringUnicode	StaticDocumentation(s32 interpolation);								\
		static SKeywords		StaticKeywords();													\
																									\
		bool			_OnInterpolationModified();													\
																									\
		EPayloadInterpolation	m_Interpolation = PayloadInterpolation_Linear;						\
		__VA_ARGS__																					\
	};

	QW_DECLARE_PAYLOAD_ELEMENT_NODE(CParticleNodeEventPayloadAppend, CParticleNodeEventPayloadAppendBase)
	QW_DECLARE_PAYLOAD_INTERP_NODE(CParticleNodeEventPayloadAppendInterp, CParticleNodeEventPayloadAppendBase,
								   bool m_HighQualityInterpolation = false;)
	QW_DECLARE_PAYLOAD_ELEMENT_NODE(CParticleNodeEventPayloadExtract, CParticleNodeEventPayloadExtractBase)
	QW_DECLARE_PAYLOAD_INTERP_NODE(CParticleNodeEventPayloadExtractInterp, CParticleNodeEventPayloadExtractBase)
#undef QW_DECLARE_PAYLOAD_ELEMENT_NODE
#undef QW_DECLARE_PAYLOAD_INTERP_NODE

	typedef TRefPtr<CParticleNodeEventPayloadClear>			PParticleNodeEventPayloadClear;
	typedef TRefPtr<CParticleNodeEventPayloadCopy>			PParticleNodeEventPayloadCopy;
	typedef TRefPtr<CParticleNodeEventPayloadBase>			PParticleNodeEventPayloadBase;
	typedef TRefPtr<CParticleNodeEventPayloadAppend>		PParticleNodeEventPayloadAppend;
	typedef TRefPtr<CParticleNodeEventPayloadAppendInterp>	PParticleNodeEventPayloadAppendInterp;
	typedef TRefPtr<CParticleNodeEventPayloadExtract>		PParticleNodeEventPayloadExtract;
	typedef TRefPtr<CParticleNodeEventPayloadExtractInterp>	PParticleNodeEventPayloadExtractInterp;
}
