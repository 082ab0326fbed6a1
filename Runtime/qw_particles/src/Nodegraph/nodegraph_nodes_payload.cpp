// The payload append and extract nodes and their base: the element fields,
// the display name, the value pins following the element's type, the
// interpolation pin lists, hash shares and documentation.
#include "ps_nodegraph_nodes_payload.h"
#include "nodegraph_library.h"
#include "nodegraph_hash_words.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	namespace
	{
		using namespace Nodegraph;
		typedef HBO::TFieldArray<HBO::PLinkValue>	CLinkArray;
		typedef CParticleNodeEventPayloadBase		CPayloadBase;

		const char	*const kBuiltinNames[4] = { nullptr, "XFormsPosition", "XFormsOrientation", "EmittedCount" };
		const EDataType	kForcedTypes[4] = { DataType_Auto, DataType_Float3, DataType_Orientation, DataType_Int };

		HBO::TFieldDesc<EPayloadInterpolation>	InterpolationFieldDesc()
		{
			return Nodegraph::EnumFieldDesc<EPayloadInterpolation>(PayloadInterpolation_Linear, { { "None", PayloadInterpolation_None },
																								  { "Linear", PayloadInterpolation_Linear },
																								  { "Cubic", PayloadInterpolation_Cubic } });
		}

		// The pins a rebuild lists, by interpolation: the linear list for None
		// and Linear, the cubic one for Cubic, none for other values.
		TMemoryView<const CPayloadBase::SListedPin>	ListFor(s32 interpolation, const CPayloadBase::SListedPin *linear, u32 linearCount,
															const CPayloadBase::SListedPin *cubic, u32 cubicCount)
		{
			if (interpolation == PayloadInterpolation_None || interpolation == PayloadInterpolation_Linear)
				return TMemoryView<const CPayloadBase::SListedPin>(linear, linearCount);
			if (interpolation == PayloadInterpolation_Cubic)
				return TMemoryView<const CPayloadBase::SListedPin>(cubic, cubicCount);
			return TMemoryView<const CPayloadBase::SListedPin>();
		}

		bool	ListHolds(const CLinkArray &list, const CBaseObject *object)
		{
			for (const HBO::PLinkValue &link : list)
			{
				if (link.Get() == object)
					return true;
			}
			return false;
		}

		template<typename _Pin, typename _Links>
		void	RebuildPinList(CParticleNode &node, const _Links &current, u32 fieldIndex, TMemoryView<const CPayloadBase::SListedPin> listed)
		{
			CLinkArray	list;
			CLinkArray	created;
			CLinkArray	doomed;
			bool		ok = true;
			for (const CPayloadBase::SListedPin &entry : listed)
			{
				_Pin	*pin = nullptr;
				for (u32 i = 0; i < current.Count() && pin == nullptr; ++i)
				{
					_Pin	*candidate = HBO::Cast<_Pin>(LinkedObject(current[i]));
					if (candidate != nullptr && candidate->SelfName() == entry.m_Name)
						pin = candidate;
				}
				TRefPtr<_Pin>	fresh;
				if (pin == nullptr)
				{
					fresh = _Pin::Create(CString(entry.m_Name), entry.m_Type, &node, entry.m_Visible);
					if (fresh == nullptr)
						continue;		// left out; the other names go on
					pin = fresh.Get();
					ok = ok && created.PushBack(HBO::PLinkValue(pin)) != kInvalidIndex;
				}
				ok = ok && list.PushBack(HBO::PLinkValue(pin)) != kInvalidIndex;
			}
			// Connected pins that are not listed stay after the listed ones.
			for (u32 i = 0; i < current.Count() && ok; ++i)
			{
				_Pin	*pin = HBO::Cast<_Pin>(LinkedObject(current[i]));
				if (pin == nullptr || ListHolds(list, pin) || ListHolds(doomed, pin))
					continue;
				ok = (pin->IsLinked() ? list.PushBack(HBO::PLinkValue(pin)) : doomed.PushBack(HBO::PLinkValue(pin))) != kInvalidIndex;
			}
			bool	same = list.Count() == current.Count();
			for (u32 i = 0; i < list.Count() && same; ++i)
				same = list[i].Get() == LinkedObject(current[i]);
			if (ok && !same)
				ok = node.SetField(fieldIndex, &list);
			if (!ok)
			{
				// Out of memory or refused: the node keeps its pins, and the pins
				// made for it do not stay behind in the file.
				for (const HBO::PLinkValue &link : created)
					CParticleNode::_DeletePinObject(HBO::Cast<CParticleNodePinAbstract>(link.Get()));
				return;
			}
			for (const HBO::PLinkValue &link : doomed)
				CParticleNode::_DeletePinObject(HBO::Cast<CParticleNodePinAbstract>(link.Get()));
		}

		bool	IsNamed(const CParticleNodePinAbstract *pin, const char *name) { return pin->SelfName() == name; }
	}

	//----------------------------------------------------------------------------
	// Base

	HBO::CClassDefinition	*CParticleNodeEventPayloadBase::BuildClassDefinition(CParticleNodeEventPayloadBase *p)
	{
		typedef CParticleNodeEventPayloadBase	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNodeEventPayloadBase");
		if (def == nullptr)
			return nullptr;
		HBO::TFieldDesc<EDataType>	types = HBO::FieldProp_EnumValue<EDataType>("auto", DataType_Auto);
		const EDataType	offered[] =
		{
			DataType_Float, DataType_Float2, DataType_Float3, DataType_Float4, DataType_Int, DataType_Int2, DataType_Int3, DataType_Int4,
			DataType_Bool, DataType_Bool2, DataType_Bool3, DataType_Bool4, DataType_Orientation,
		};
		for (EDataType type : offered)
			types = types | HBO::FieldProp_EnumValue<EDataType>(kDataTypeInfos[type].m_Name, type);
		const HBO::TFieldDesc<EPayloadKind>	kinds = HBO::FieldProp_EnumValue<EPayloadKind>("Generic", PayloadKind_Generic) |
													HBO::FieldProp_EnumValue<EPayloadKind>("XFormsPositions", PayloadKind_XFormsPositions) |
													HBO::FieldProp_EnumValue<EPayloadKind>("XFormsOrientations", PayloadKind_XFormsOrientations) |
													HBO::FieldProp_EnumValue<EPayloadKind>("EmittedCount", PayloadKind_EmittedCount);
		def->SetCategory("Event")
			.AddField("PayloadName", p->m_PayloadName, HBO::FieldProp_OnModified(&C::_OnPayloadNameModified) |
					  Nodegraph::FieldProp_State<C, &C::_ElementFieldState>() | HBO::FieldProp_Description("Name of the payload data element"))
			.AddField("PayloadType", p->m_PayloadType, types | HBO::FieldProp_OnModified(&C::_OnPayloadTypeModified) |
					  Nodegraph::FieldProp_State<C, &C::_PayloadTypeState>() | HBO::FieldProp_Description("Type of the payload data element"))
			.AddField("PayloadKind", p->m_PayloadKind, kinds | HBO::FieldProp_OnModified(&C::_ApplyPayloadKind) |
					  Nodegraph::FieldProp_State<C, &C::_ElementFieldState>() | HBO::FieldProp_Description("Payload builtin kind"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeEventPayloadBase)

	u32		CParticleNodeEventPayloadBase::_PayloadTypeState() const
	{
		return _UsesPayloadElement() && m_PayloadKind == PayloadKind_Generic ? FieldState_Shown : FieldState_Disabled;
	}

	EDataType	CParticleNodeEventPayloadBase::ForcedPayloadType(s32 kind)
	{
		return kind > 0 && kind < 4 ? kForcedTypes[kind] : DataType_Auto;
	}

	CStringView	CParticleNodeEventPayloadBase::EffectivePayloadName() const
	{
		if (!m_PayloadName.Empty())
			return m_PayloadName.View();
		if (m_PayloadKind > 0 && m_PayloadKind < 4)
			return CStringView(kBuiltinNames[m_PayloadKind]);
		return CStringView();
	}

	void	CParticleNodeEventPayloadBase::_RefreshDisplayName()
	{
		const CStringView	name = EffectivePayloadName();
		const CStringLocalized	fresh(CStringLocalized::kEnglish, CStringUnicode::FromUTF8(name.Data(), name.Length()));
		m_DisplayName.Assign(fresh);
	}

	bool	CParticleNodeEventPayloadBase::_ApplyPayloadKind()
	{
		static const u32	s_PayloadTypeIndex = CParticleNodeEventPayloadBase::FindFieldIndex("PayloadType");
		_RefreshDisplayName();
		const EDataType	forced = ForcedPayloadType(m_PayloadKind);
		if (forced != DataType_Auto && m_PayloadType != forced)
			SetField(s_PayloadTypeIndex, &forced);		// its own callback refreshes the pins and notifies
		else
			_NotifyModified();
		return true;
	}

	bool	CParticleNodeEventPayloadBase::_OnPayloadNameModified()
	{
		_RefreshDisplayName();
		_NotifyModified();
		return true;
	}

	bool	CParticleNodeEventPayloadBase::_OnPayloadTypeModified()
	{
		_RefreshPayloadPinTypes();
		_NotifyModified();
		return true;
	}

	bool	CParticleNodeEventPayloadBase::VirtualLink()
	{
		if (!CParticleNode::VirtualLink())
			return false;
		_RefreshDisplayName();
		return true;
	}

	bool	CParticleNodeEventPayloadBase::Build()
	{
		_ApplyPayloadKind();
		_RefreshPayloadPinTypes();
		return CParticleNode::Build();
	}

	void	CParticleNodeEventPayloadBase::HashSpecificData(CMD5 &md5)
	{
		CParticleNode::HashSpecificData(md5);
		HashWords(md5, { u32(m_PayloadType), u32(m_PayloadKind) });
		if (m_PayloadName.Length() != 0)
			md5.Update(m_PayloadName.Data(), m_PayloadName.Length());
	}

	void	CParticleNodeEventPayloadBase::_FollowPayloadType(CParticleNodePinAbstract *pin)
	{
		if (pin == nullptr || pin->m_Type == m_PayloadType)
			return;
		const EDataType	type = m_PayloadType;
		pin->SetField(CParticleNodePinAbstract::TypeFieldIndex(), &type);
		pin->SetField(CParticleNodePinAbstract::BaseTypeFieldIndex(), &type);
	}

	void	CParticleNodeEventPayloadBase::_RebuildPins(bool inputs, TMemoryView<const SListedPin> listed)
	{
		if (inputs)
			RebuildPinList<CParticleNodePinIn>(*this, m_InputPins, InputPinsFieldIndex(), listed);
		else
			RebuildPinList<CParticleNodePinOut>(*this, m_OutputPins, OutputPinsFieldIndex(), listed);
		_RefreshPayloadPinTypes();
	}

	//----------------------------------------------------------------------------
	// Append

	HBO::CClassDefinition	*CParticleNodeEventPayloadAppendBase::BuildClassDefinition(CParticleNodeEventPayloadAppendBase *p)
	{
		typedef CParticleNodeEventPayloadAppendBase	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNodeEventPayloadAppendBase");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("Event")
			.AddField("ForceOverride", p->m_ForceOverride, HBO::FieldProp_Default<bool>(false) | FieldProp_Notify() |
					  HBO::FieldProp_Description("If enabled, no warning will be emitted when overriding a payload element of the same name and the same type. "
												 "A warning is still emitted when the existing element has a different type."))
			.AddField("ForceTypeOverride", p->m_ForceTypeOverride, HBO::FieldProp_Default<bool>(false) | FieldProp_Notify() |
					  Nodegraph::FieldProp_State<C, &C::_ForceTypeOverrideState>() |
					  HBO::FieldProp_Description("If enabled, no warning will be emitted when overriding a payload element of the same name but different type"))
			.AddField("IgnoreWarningsUnused", p->m_IgnoreWarningsUnused, HBO::FieldProp_Default<bool>(false) | FieldProp_Notify() |
					  HBO::FieldProp_Description("If enabled, no warning will be emitted if this payload element is unused by the layers it triggers in the layergraph."));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeEventPayloadAppendBase)

	void	CParticleNodeEventPayloadAppendBase::HashSpecificData(CMD5 &md5)
	{
		CParticleNodeEventPayloadBase::HashSpecificData(md5);
		HashWords(md5, { OptionWord() });
	}

	//----------------------------------------------------------------------------

	HBO::CClassDefinition	*CParticleNodeEventPayloadAppend::BuildClassDefinition(CParticleNodeEventPayloadAppend *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeEventPayloadAppend>("CParticleNodeEventPayloadAppend");
		return def != nullptr ? HBO::FinalizeClassDefinition(def, p) : nullptr;
	}
	HBO_DEFINE_CLASS(CParticleNodeEventPayloadAppend)

	void	CParticleNodeEventPayloadAppend::_RefreshPayloadPinTypes()
	{
		for (u32 i = 0; i < InputPinCount(); ++i)
		{
			CParticleNodePinIn	*pin = InputPin(i);
			if (pin != nullptr && !IsNamed(pin, "Signal"))
				_FollowPayloadType(pin);
		}
	}

	CStringUnicode	CParticleNodeEventPayloadAppend::StaticTitle() { return FromWide(L"EventPayloadAppend"); }
	CStringUnicode	CParticleNodeEventPayloadAppend::StaticDocumentation() { return FromWide(L"Injects a new payload into an event, or replaces an existing one."); }
	CParticleNode::SKeywords	CParticleNodeEventPayloadAppend::StaticKeywords() { return ConstantKeywords("payload append + += event signal"); }

	CStringUnicode	CParticleNodeEventPayloadAppend::PinDescription(u32 pinIndex, bool input) const
	{
		if (input)
			return pinIndex == 0 ? FromWide(L"Event to process") : pinIndex == 1 ? FromWide(L"Value to add to the payload of `Signal`") : CStringUnicode();
		return pinIndex == 0 ? FromWide(L"Processed event with the payload added") : CStringUnicode();
	}

	TRefPtr<CParticleNodeEventPayloadAppend>	CParticleNodeEventPayloadAppend::CreateInGraph(CParticleNodeGraph *graph)
	{
		return CreateCoreNode<CParticleNodeEventPayloadAppend>(graph, { { "Signal", DataType_Event }, { "Value", DataType_Auto } }, { { "Signal", DataType_Event } });
	}

	//----------------------------------------------------------------------------

	namespace
	{
		const CPayloadBase::SListedPin	kAppendLinear[] =
		{
			{ "Signal", DataType_Event, true }, { "ValueStart", DataType_Auto, true }, { "ValueEnd", DataType_Auto, true },
		};
		const CPayloadBase::SListedPin	kAppendCubic[] =
		{
			{ "Signal", DataType_Event, true }, { "ValueStart", DataType_Auto, true }, { "ValueEnd", DataType_Auto, true },
			{ "TangentStart", DataType_Auto, true }, { "TangentEnd", DataType_Auto, true },
		};
	}

	HBO::CClassDefinition	*CParticleNodeEventPayloadAppendInterp::BuildClassDefinition(CParticleNodeEventPayloadAppendInterp *p)
	{
		typedef CParticleNodeEventPayloadAppendInterp	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNodeEventPayloadAppendInterp");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("Event")
			.AddField("Interpolation", p->m_Interpolation, InterpolationFieldDesc() | HBO::FieldProp_OnModified(&C::_OnInterpolationModified) |
					  HBO::FieldProp_Description("Controls how the payload will be interpolated"))
			.AddField("HighQualityInterpolation", p->m_HighQualityInterpolation, HBO::FieldProp_Default<bool>(false) | FieldProp_Notify() |
					  Nodegraph::FieldProp_State<CPayloadBase, &CPayloadBase::_ElementFieldState>() |
					  HBO::FieldProp_Description("If enabled, orientation payloads are interpolated with a higher-quality algorithm: "
												 "spherical linear interpolation instead of normalized linear interpolation of the quaternions."));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeEventPayloadAppendInterp)

	bool	CParticleNodeEventPayloadAppendInterp::_OnInterpolationModified()
	{
		_RebuildPins(true, ListFor(m_Interpolation, kAppendLinear, QW_ARRAY_COUNT(kAppendLinear), kAppendCubic, QW_ARRAY_COUNT(kAppendCubic)));
		_NotifyModified();
		return true;
	}

	void	CParticleNodeEventPayloadAppendInterp::_RefreshPayloadPinTypes()
	{
		for (u32 i = 0; i < InputPinCount(); ++i)
		{
			CParticleNodePinIn	*pin = InputPin(i);
			if (pin != nullptr && !IsNamed(pin, "Signal"))
				_FollowPayloadType(pin);
		}
	}

	void	CParticleNodeEventPayloadAppendInterp::HashSpecificData(CMD5 &md5)
	{
		CParticleNodeEventPayloadBase::HashSpecificData(md5);
		HashWords(md5, { OptionWord(), u32(m_Interpolation), m_HighQualityInterpolation ? 1u : 0u });
	}

	CStringUnicode	CParticleNodeEventPayloadAppendInterp::StaticTitle(s32 interpolation)
	{
		switch (interpolation)
		{
		case PayloadInterpolation_Linear:	return FromWide(L"EventPayloadAppendLinear");
		case PayloadInterpolation_Cubic:	return FromWide(L"EventPayloadAppendCubic");
		default:							return FromWide(L"EventPayloadAppend");
		}
	}

	CStringUnicode	CParticleNodeEventPayloadAppendInterp::StaticDocumentation(s32 interpolation)
	{
		if (interpolation == PayloadInterpolation_None)
			return CParticleNodeEventPayloadAppend::StaticDocumentation();
		if (interpolation == PayloadInterpolation_Linear)
			return FromWide(L"Injects a new payload into an event, or replaces an existing one.\n"
							L"The payload is interpolated between the start and end values, at the time fraction within the current frame at which the event was pulsed. "
							L"For example, this smoothly interpolates a spawn position along a trail.\n"
							L"Use `Cubic` for non-linear interpolation with tangents.");
		return FromWide(L"Injects a new payload into an event, or replaces an existing one.\n"
						L"The payload is interpolated between the start and end values, using the start and end tangents, at the time fraction within the current frame at which the event was pulsed. "
						L"For example, this gives bent trajectories that follow the parent particle's start and end velocity.\n"
						L"Values of type `orientation` cannot use the cubic mode, only linear.");
	}

	CParticleNode::SKeywords	CParticleNodeEventPayloadAppendInterp::StaticKeywords() { return ConstantKeywords("payload append interpolate + += event signal"); }

	CStringUnicode	CParticleNodeEventPayloadAppendInterp::PinDescription(u32 pinIndex, bool input) const
	{
		if (!input)
			return pinIndex == 0 ? FromWide(L"Processed event with the payload added") : CStringUnicode();
		switch (pinIndex)
		{
		case 0:		return FromWide(L"Event to process");
		case 1:		return FromWide(L"Value of the payload at the start of the time-window (frame)");
		case 2:		return FromWide(L"Value of the payload at the end of the time-window (frame)");
		case 3:		return FromWide(L"Tangent of the payload at the start of the time-window (frame).\nSetting it to `ValueEnd - ValueStart` gives a linear interpolation, even when `Interpolation` is `Cubic`.");
		case 4:		return FromWide(L"Tangent of the payload at the end of the time-window (frame).\nSetting it to `ValueEnd - ValueStart` gives a linear interpolation, even when `Interpolation` is `Cubic`.");
		default:	return CStringUnicode();
		}
	}

	TRefPtr<CParticleNodeEventPayloadAppendInterp>	CParticleNodeEventPayloadAppendInterp::CreateInGraph(CParticleNodeGraph *graph, EPayloadInterpolation interpolation)
	{
		return CreateCoreNode<CParticleNodeEventPayloadAppendInterp>(graph, { { "Signal", DataType_Event } }, { { "Signal", DataType_Event } },
																	 [interpolation](CParticleNodeEventPayloadAppendInterp &n)
																	 {
																		 // Its callback makes the value pins; the answer does not matter.
																		 static const u32	s_Index = FindFieldIndex("Interpolation");
																		 n.SetField(s_Index, &interpolation);
																	 });
	}

	//----------------------------------------------------------------------------
	// Extract

	HBO::CClassDefinition	*CParticleNodeEventPayloadExtractBase::BuildClassDefinition(CParticleNodeEventPayloadExtractBase *p)
	{
		typedef CParticleNodeEventPayloadExtractBase	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNodeEventPayloadExtractBase");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("Event")
			.AddField("IgnoreWarningsMissing", p->m_IgnoreWarningsMissing, HBO::FieldProp_Default<bool>(false) | FieldProp_Notify() |
					  HBO::FieldProp_Description("If enabled, no warning will be emitted when the element is not found in the incoming event link. "
												 "A numeric element that is extracted but not found evaluates to zero."))
			.AddField("ExtractEventMask", p->m_ExtractEventMask, FieldProp_Notify() |
					  HBO::FieldProp_Description("If checked, overrides <c>PayloadName</c>, and the node will return the event mask (trigger condition), of type <c>bool</c>"))
			.AddField("RemoveFromPayload", p->m_RemoveFromPayload, FieldProp_Notify() | Nodegraph::FieldProp_State<CPayloadBase, &CPayloadBase::_ElementFieldState>() |
					  HBO::FieldProp_Description("Removes that element from the payload"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeEventPayloadExtractBase)

	void	CParticleNodeEventPayloadExtractBase::HashSpecificData(CMD5 &md5)
	{
		CParticleNodeEventPayloadBase::HashSpecificData(md5);
		HashWords(md5, { OptionWord() });
	}

	//----------------------------------------------------------------------------

	namespace
	{
		const wchar_t	*const kExtractPlainText =
			L"Performs the reverse operation of the `EventPayloadAppend` node: extracts a payload from an existing event.\n"
			L"Used inside a layer, to extract the payload carried by the parent event.";
		const wchar_t	*const kFoundText = L"`true` if the payload was found in the parent event, `false` otherwise.\nThis is constant-folded at compile-time.";
	}

	HBO::CClassDefinition	*CParticleNodeEventPayloadExtract::BuildClassDefinition(CParticleNodeEventPayloadExtract *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeEventPayloadExtract>("CParticleNodeEventPayloadExtract");
		return def != nullptr ? HBO::FinalizeClassDefinition(def, p) : nullptr;
	}
	HBO_DEFINE_CLASS(CParticleNodeEventPayloadExtract)

	void	CParticleNodeEventPayloadExtract::_RefreshPayloadPinTypes()
	{
		_FollowPayloadType(FindOutputPin("Value"));
		_FollowPayloadType(FindInputPin("DefaultValue"));
	}

	CStringUnicode	CParticleNodeEventPayloadExtract::StaticTitle() { return FromWide(L"EventPayloadExtract"); }
	CStringUnicode	CParticleNodeEventPayloadExtract::StaticDocumentation() { return FromWide(kExtractPlainText); }
	CParticleNode::SKeywords	CParticleNodeEventPayloadExtract::StaticKeywords() { return ConstantKeywords("payload extract xtract - event signal"); }

	CStringUnicode	CParticleNodeEventPayloadExtract::PinDescription(u32 pinIndex, bool input) const
	{
		if (input)
		{
			switch (pinIndex)
			{
			case 0:		return FromWide(L"Event to process.\nOptional, when nothing is wired in, extracts from the parent event.");
			case 1:		return FromWide(L"Value to output in the output `Value` pin when the payload is not found in the parent event");
			default:	return CStringUnicode();
			}
		}
		switch (pinIndex)
		{
		case 0:		return FromWide(L"Input event passed-through, with the payload removed if RemoveFromPayload is `true`");
		case 1:		return FromWide(L"Value extracted from the event payload");
		case 2:		return FromWide(L"`true` if the payload was found in the parent event, `false` otherwise.\n"
									L"This is usually folded to a constant at compile-time, except when the layer is triggered by several parent layers, of which only some append the element.");
		default:	return CStringUnicode();
		}
	}

	TRefPtr<CParticleNodeEventPayloadExtract>	CParticleNodeEventPayloadExtract::CreateInGraph(CParticleNodeGraph *graph)
	{
		return CreateCoreNode<CParticleNodeEventPayloadExtract>(graph, { { "Signal", DataType_Event, false }, { "DefaultValue", DataType_Auto, false } },
																{ { "Signal", DataType_Event, false }, { "Value", DataType_Auto, true }, { "Found", DataType_Bool, false } });
	}

	//----------------------------------------------------------------------------

	namespace
	{
		const CPayloadBase::SListedPin	kExtractLinear[] =
		{
			{ "Signal", DataType_Event, false }, { "ValueStart", DataType_Auto, true }, { "ValueEnd", DataType_Auto, true }, { "Found", DataType_Bool, false },
		};
		const CPayloadBase::SListedPin	kExtractCubic[] =
		{
			{ "Signal", DataType_Event, false }, { "ValueStart", DataType_Auto, true }, { "ValueEnd", DataType_Auto, true },
			{ "TangentStart", DataType_Auto, true }, { "TangentEnd", DataType_Auto, true }, { "Found", DataType_Bool, false },
		};
	}

	HBO::CClassDefinition	*CParticleNodeEventPayloadExtractInterp::BuildClassDefinition(CParticleNodeEventPayloadExtractInterp *p)
	{
		typedef CParticleNodeEventPayloadExtractInterp	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNodeEventPayloadExtractInterp");
		if (def == nullptr)
			return nullptr;
		def->SetCategory("Event")
			.AddField("Interpolation", p->m_Interpolation, InterpolationFieldDesc() | HBO::FieldProp_OnModified(&C::_OnInterpolationModified) |
					  HBO::FieldProp_Description("Controls which interpolation parameters to extract"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeEventPayloadExtractInterp)

	bool	CParticleNodeEventPayloadExtractInterp::_OnInterpolationModified()
	{
		_RebuildPins(false, ListFor(m_Interpolation, kExtractLinear, QW_ARRAY_COUNT(kExtractLinear), kExtractCubic, QW_ARRAY_COUNT(kExtractCubic)));
		_NotifyModified();
		return true;
	}

	void	CParticleNodeEventPayloadExtractInterp::_RefreshPayloadPinTypes()
	{
		for (u32 i = 0; i < OutputPinCount(); ++i)
		{
			CParticleNodePinOut	*pin = OutputPin(i);
			if (pin != nullptr && !IsNamed(pin, "Signal") && !IsNamed(pin, "Found"))
				_FollowPayloadType(pin);
		}
		_FollowPayloadType(FindInputPin("DefaultValue"));
	}

	void	CParticleNodeEventPayloadExtractInterp::HashSpecificData(CMD5 &md5)
	{
		CParticleNodeEventPayloadBase::HashSpecificData(md5);
		HashWords(md5, { OptionWord(), u32(m_Interpolation) });
	}

	CStringUnicode	CParticleNodeEventPayloadExtractInterp::StaticTitle(s32 interpolation)
	{
		switch (interpolation)
		{
		case PayloadInterpolation_Linear:	return FromWide(L"EventPayloadExtractLinear");
		case PayloadInterpolation_Cubic:	return FromWide(L"EventPayloadExtractCubic");
		default:							return FromWide(L"EventPayloadExtract");
		}
	}

	CStringUnicode	CParticleNodeEventPayloadExtractInterp::StaticDocumentation(s32 interpolation)
	{
		if (interpolation == PayloadInterpolation_None)
			return FromWide(kExtractPlainText);
		if (interpolation == PayloadInterpolation_Linear)
			return FromWide(L"Performs the reverse operation of the `EventPayloadAppendLinear` node: extracts the interpolation parameters of a payload from an existing event.\n"
							L"Can only extract a payload coming from an `EventGenerator` node of the same layer, so its use is limited: "
							L"it serves to grab interpolation parameters added inside a template node you cannot modify, such as one from a shared template library.");
		return FromWide(L"Performs the reverse operation of the `EventPayloadAppendCubic` node: extracts the interpolation parameters of a payload from an existing event.\n"
						L"Can only extract a payload coming from an `EventGenerator` node of the same layer, so its use is limited: "
						L"it serves to grab interpolation parameters added inside a template node you cannot modify, such as one from a shared template library.");
	}

	CParticleNode::SKeywords	CParticleNodeEventPayloadExtractInterp::StaticKeywords() { return ConstantKeywords("payload extract xtract interpolate - event signal"); }

	CStringUnicode	CParticleNodeEventPayloadExtractInterp::PinDescription(u32 pinIndex, bool input) const
	{
		if (input)
		{
			switch (pinIndex)
			{
			case 0:		return FromWide(L"Event to process");
			case 1:		return FromWide(L"Value to output in the output `Value` pin when the payload is not found in the parent event");
			default:	return CStringUnicode();
			}
		}
		switch (pinIndex)
		{
		case 0:		return FromWide(L"Input event passed-through, with the payload removed if RemoveFromPayload is `true`");
		case 1:		return FromWide(L"Start value extracted from the event payload");
		case 2:		return FromWide(L"End value extracted from the event payload");
		case 3:		return m_Interpolation == PayloadInterpolation_Cubic ? FromWide(L"Start tangent extracted from the event payload") : FromWide(kFoundText);
		case 4:		return FromWide(L"End tangent extracted from the event payload");
		case 5:		return FromWide(kFoundText);
		default:	return CStringUnicode();
		}
	}

	TRefPtr<CParticleNodeEventPayloadExtractInterp>	CParticleNodeEventPayloadExtractInterp::CreateInGraph(CParticleNodeGraph *graph, EPayloadInterpolation interpolation)
	{
		return CreateCoreNode<CParticleNodeEventPayloadExtractInterp>(graph, { { "Signal", DataType_Event, false }, { "DefaultValue", DataType_Auto, false } },
																	  { { "Signal", DataType_Event, false }, { "Found", DataType_Bool, false } },
																	  [interpolation](CParticleNodeEventPayloadExtractInterp &n)
																	  {
																		  static const u32	s_Index = FindFieldIndex("Interpolation");
																		  n.SetField(s_Index, &interpolation);
																	  });
	}
}
