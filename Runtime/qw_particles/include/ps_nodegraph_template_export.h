// CParticleNodeTemplateExport: one value that crosses the boundary of a graph
// used as a sub-graph (a template, a layer's graph, a portal's event graph).
//
// An input export ("Input") is a source inside its graph: an input pin
// "DefaultValue" (through which the graph may compute the default) and an
// output pin "Value" that the graph reads. An output export ("Output") is a
// sink: one input pin "Value". The node holding the graph shows the exports
// as its pins and properties (ps_nodegraph_binding.h).
//
// Values: seven storages (float, int default / minimum / maximum, four bool
// defaults) presented through many field views, one per type, width and
// semantic; every view reads and writes the leading components of its
// storage, so changing ExportedType keeps what was entered. Only seven views
// are saved (DefaultValueF4, DefaultValueI4, DefaultValueB4, MinValueF4,
// MinValueI4, MaxValueF4, MaxValueI4). Field states (0 shown, 1 disabled,
// 2 hidden) say which fields apply: FieldState(index) answers them.
//
// Content hash (after the node part): twenty little-endian words (effective
// type mask, semantic, type, input type, drop-down mode, HasMin | HasMax << 1,
// transform space and mode, then default, minimum and maximum lanes by the
// scalar type of ExportedType), then DefaultValueData for sampler-data types,
// then ExportedName for attribute exports. Names of pin and property exports,
// Order, visibility, categories, drop-down lists and pin rules do not enter.
//
// Values read from files are outside input: an ExportedType outside 0-26
// reads as "auto" everywhere, ExportedTypeMask bits above 26 are ignored.
#pragma once

#include "ps_nodegraph_node.h"

namespace Flarewisp
{
	class CParticleNodeGraph;

	class CParticleNodeTemplateExport : public HBO::TBaseObjectConstructor<CParticleNodeTemplateExport>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeTemplateExport);
	public:
		enum ENodeExportType : s32 { ExportType_Input = 0, ExportType_Output = 1 };
		enum EInputType : s32 { InputType_Property = 0, InputType_Attribute = 1, InputType_Link = 2, InputType_LinkAndAttribute = 3 };
		enum EDataSemantic : s32 { Semantic_None = 0, Semantic_3DCoordinate, Semantic_3DScale, Semantic_Color, Semantic_Angle, Semantic_Visibility };
		enum ETransformSpace : s32 { TransformSpace_Auto = 0, TransformSpace_Local = 1, TransformSpace_World = 2 };
		enum ETransformMode : s32 { TransformMode_Auto = 0, TransformMode_Direction = 6, TransformMode_Position = 7 };
		enum EEnumDropDownMode : s32 { DropDown_None = 0, DropDown_SingleSelect, DropDown_MultiSelect };
		enum EPinRuleMode : s32 { PinRules_None = 0, PinRules_Rule1, PinRules_Rule2, PinRules_Rule3 };
		enum EPinRuleResult : s32 { RuleResult_Visible = 0, RuleResult_Disabled = 1, RuleResult_Hidden = 2 };
		enum EPinRuleOp : s32
		{
			RuleOp_Equal = 0, RuleOp_NotEqual, RuleOp_Lower, RuleOp_LowerEqual, RuleOp_Greater, RuleOp_GreaterEqual,
			RuleOp_Visible, RuleOp_Disabled, RuleOp_Hidden,
		};
		enum EPinRuleCombineOp : s32 { RuleCombine_AND = 0, RuleCombine_OR = 1 };

		// Sixteen lanes: minimum, minimum flags, maximum, maximum flags (floats
		// for float exports, signed integers otherwise; flags are integers).
		struct alignas(16) SValueRange
		{
			u32		m_Min[4];
			u32		m_MinFlags[4];
			u32		m_Max[4];
			u32		m_MaxFlags[4];
		};
		static const SValueRange	&FloatFullRange();
		static const SValueRange	&IntFullRange();
		static const SValueRange	&BoolFullRange();
		static const SValueRange	&ColorRange();

		CParticleNodeTemplateExport();
		~CParticleNodeTemplateExport() override;

		bool			VirtualLink() override;
		void			HashSpecificData(CMD5 &md5) override;
		CStringUnicode	Title() const override;
		CStringUnicode	Documentation() const override;
		const CStringLocalized	*DisplayName() const override;
		SKeywords		Keywords() const override;

		// A complete export node in `graph` (pins, Type, ExportedType, built,
		// listed); null on failure.
		static TRefPtr<CParticleNodeTemplateExport>	CreateInGraph(CParticleNodeGraph *graph, bool isOutput, Nodegraph::EDataType type);
		static CStringUnicode	StaticTitle(bool isOutput, EInputType inputType, const CString &name);
		static CStringUnicode	StaticDocumentation(bool isOutput, EInputType inputType);
		static SKeywords		StaticKeywords(bool isOutput, EInputType inputType, const CString &name);

		// Accessors of the graph front end and the pin rules.
		Nodegraph::EDataType	ExportedType() const { return Nodegraph::IsValidDataType(m_ExportedType) ? m_ExportedType : Nodegraph::DataType_Auto; }
		bool			IsOutput() const { return m_Type == ExportType_Output; }
		bool			ExportsPin() const;
		bool			IsPlainInputExport() const;
		bool			IsAttributeExport() const;
		bool			IsPropertyExport() const;
		bool			IsPureAttributeExport() const;
		u32				EffectiveTypeMask() const;
		EDataSemantic	ResolvedSemantic() const;
		ETransformSpace	GetTransformSpace() const { return m_TransformSpace; }
		ETransformMode	ResolvedTransformMode() const;
		const SValueRange	*ValueRange() const;
		// The editable-default term of the field states.
		bool			HasEditableDefault() const;

		// Field state of the field at `index` (0 shown, 1 disabled, 2 hidden; 0
		// for fields without a rule, the inherited ones included).
		u32				FieldState(u32 index) const;
		u32				DefaultViewState(Nodegraph::EDataType type) const;
		u32				MinViewState(Nodegraph::EDataType type) const;
		u32				MaxViewState(Nodegraph::EDataType type) const;

		static u32		TypeFieldIndex();
		static u32		ExportedTypeFieldIndex();
		static u32		ExportedNameFieldIndex();

		// Saved fields.
		CString				m_ExportedName;
		Nodegraph::EDataType	m_ExportedType = Nodegraph::DataType_Auto;
		u32					m_ExportedTypeMask = 0;
		EDataSemantic		m_Semantic = Semantic_None;
		ENodeExportType		m_Type = ExportType_Input;
		EInputType			m_InputType = InputType_Property;
		s32					m_Order = 0;
		bool				m_VisibleByDefault = false;
		ETransformSpace		m_TransformSpace = TransformSpace_Auto;
		ETransformMode		m_TransformMode = TransformMode_Auto;
		CStringLocalized	m_CategoryName;
		EEnumDropDownMode	m_DropDownMode = DropDown_None;
		bool				m_HasMin = false;
		bool				m_HasMax = false;
		bool				m_UseSlider = false;
		bool				m_IsPrivate = false;
		CString				m_PassthroughInput;
		EPinRuleMode		m_PinRules = PinRules_None;
		EPinRuleResult		m_BaseVisibility = RuleResult_Visible;
		EPinRuleResult		m_RuleResult = RuleResult_Visible;
		CString				m_DependentProperty;
		EPinRuleOp			m_RuleFunction = RuleOp_Equal;
		CString				m_RuleValue;
		EPinRuleCombineOp	m_RuleCombine12 = RuleCombine_AND;
		CString				m_DependentProperty2;
		EPinRuleOp			m_RuleFunction2 = RuleOp_Equal;
		CString				m_RuleValue2;
		EPinRuleCombineOp	m_RuleCombine23 = RuleCombine_AND;
		CString				m_DependentProperty3;
		EPinRuleOp			m_RuleFunction3 = RuleOp_Equal;
		CString				m_RuleValue3;
		CString				m_DefaultValueData;
		HBO::TFieldArray<CString>	m_EnumList;
		// The value storages behind the views.
		CFloat4				m_DefaultF = CFloat4(0.0f);
		CFloat4				m_MinF = CFloat4(0.0f);
		CFloat4				m_MaxF = CFloat4(0.0f);
		CInt4				m_DefaultI = CInt4(0);
		CInt4				m_MinI = CInt4(0);
		CInt4				m_MaxI = CInt4(0);
		CBool4				m_DefaultB = CBool4(false);
		// Not saved: the optional renderer feature whose property this export
		// is (the renderer nodes write it when they gather a material), else empty.
		CString				m_RendererFeatureName;

		// Field-state queries of the main fields.
		u32				_ExportedTypeMaskState() const;
		u32				_SemanticState() const;
		u32				_InputTypeState() const;
		u32				_VisibleByDefaultState() const;
		u32				_TransformSpaceState() const;
		u32				_TransformModeState() const;
		u32				_DropDownModeState() const;
		u32				_LimitsState() const;
		u32				_EnumListState() const;
		u32				_PassthroughInputState() const;
		u32				_IsPrivateState() const;
		u32				_DefaultValueDataState() const;
		u32				_Rule1State() const;
		u32				_Rule2State() const;
		u32				_Rule3State() const;
		u32				_RuleValue1State() const;
		u32				_RuleValue2State() const;
		u32				_RuleValue3State() const;
		// The view at position `view` of the view table.
		u32				_ViewState(u32 view) const;

	private:
		template<u32 (CParticleNodeTemplateExport::*_State)() const>
		bool			_IsIgnored() { return (this->*_State)() != Nodegraph::FieldState_Shown; }
		template<u32 _View>
		bool			_IsViewIgnored() { return _ViewState(_View) != Nodegraph::FieldState_Shown; }
		template<u32 _View>
		static void		_AddView(HBO::CClassDefinition *def, CParticleNodeTemplateExport *p);
		template<u32... _Views>
		static void		_AddViews(HBO::CClassDefinition *def, CParticleNodeTemplateExport *p, std::integer_sequence<u32, _Views...>);

		bool			_OnExportChanged();
		bool			_OnExportedNameChanged();
		bool			_OnTypeChanged();
		void			_RebuildValueRange();
		void			_RebuildDisplayName();
		bool			_RenameFirstPin(bool input, const char *name);
		void			_ClearPins(bool input);

		SValueRange			*m_ValueRange = nullptr;
		CStringLocalized	m_DisplayName;
	};

	typedef TRefPtr<CParticleNodeTemplateExport>	PParticleNodeTemplateExport;
}
