// The constant node and the arithmetic and compare operator nodes.
//
// CParticleNodeConstant ("Constant"): one output Value (auto) carrying a
// literal of Type (bool to float4, orientation). The value lives in three
// four-component storages (float, int, bool) that every value field views
// (ValueF1..F4, ValueF3D/S/C, ValueF4C and ValueO the float one; ValueI*
// the int one; ValueB* the bool one): changing Type keeps all of them, and
// only the four-component views are saved. Field states follow Type and
// Semantic; the transform fields apply to 3D coordinates and scales (and
// TransformSpace to orientations). Type 0 or above 13 is refused; Semantic 5
// (visibility) raises an assertion and is kept. Hash share (64 bytes): Type,
// Semantic, TransformSpace, TransformMode, then every component of the three
// storages (bools as 0/1 words).
//
// CParticleNodeArithmetic (titles "Add" ... "Bitwise_Xor"): inputs Value,
// ValueB, Value3...Value32, output Value. The chaining operators (Add, Sub,
// Mul, Div, And, Or, Xor) take InputCount inputs (2 to 32, also when a file
// holds another count); Mod and the shifts, and any value outside the
// enumeration, take two. Build brings the inputs in line (Nodegraph's input
// resizing: connected inputs are never deleted, so a node may keep more);
// once built, a change of InputCount or Operation that leaves the input
// count different from InputCount resizes at once. Sub and Div never delete
// their first input. Hash share: Operation (InputCount reaches the hash
// through the pins).
//
// CParticleNodeCompare (titles "Equal" ... "GreaterOrEqual"): inputs Value
// and ValueB, output Result. Hash share: Operation.
//
// Keywords of both are built: a prefix, OperationName and a class suffix.
#pragma once

#include "ps_nodegraph_node.h"
#include "ps_nodegraph_template_export.h"

#include <utility>

namespace Flarewisp
{
	class CParticleNodeGraph;

	class CParticleNodeConstant : public HBO::TBaseObjectConstructor<CParticleNodeConstant>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeConstant);
	public:
		typedef CParticleNodeTemplateExport::EDataSemantic		EDataSemantic;
		typedef CParticleNodeTemplateExport::ETransformSpace	ETransformSpace;
		typedef CParticleNodeTemplateExport::ETransformMode		ETransformMode;
		enum : s32 { DataSemantic_Visibility = CParticleNodeTemplateExport::Semantic_Visibility };

		bool			VirtualLink() override;
		void			HashSpecificData(CMD5 &md5) override;
		CStringUnicode	Title() const override { return StaticTitle(); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		SKeywords		Keywords() const override { return StaticKeywords(m_Type); }

		// Null for a type outside bool..orientation (1-13).
		static TRefPtr<CParticleNodeConstant>	CreateInGraph(CParticleNodeGraph *graph, u32 type);
		static CStringUnicode	StaticTitle();
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords(u32 type);

		Nodegraph::EDataType	Type() const { return m_Type; }
		s32				Semantic() const { return m_Semantic; }
		// Orientations are 3D coordinates transformed as directions.
		s32				EffectiveSemantic() const;
		s32				TransformSpace() const { return m_TransformSpace; }
		s32				EffectiveTransformMode() const;

		bool			_OnTypeModified();
		bool			_OnSemanticModified();
		u32				_SemanticState() const;
		// Value views, numbered in declaration order from ValueF1.
		u32				_ViewState(u32 view) const;
		template<u32 _View>
		u32				_ViewStateOf() const { return _ViewState(_View); }
		u32				_TransformSpaceState() const;
		u32				_TransformModeState() const;

		Nodegraph::EDataType	m_Type = Nodegraph::DataType_Float;
		EDataSemantic	m_Semantic = CParticleNodeTemplateExport::Semantic_None;
		ETransformSpace	m_TransformSpace = CParticleNodeTemplateExport::TransformSpace_Auto;
		ETransformMode	m_TransformMode = CParticleNodeTemplateExport::TransformMode_Auto;
		CFloat4			m_ValueF = CFloat4(0.0f);
		CInt4			m_ValueI = CInt4(0);
		CBool4			m_ValueB = CBool4(false);

	private:
		template<u32... _Views>
		static void		_AddViews(HBO::CClassDefinition *def, CParticleNodeConstant *p, std::integer_sequence<u32, _Views...>);
	};

	class CParticleNodeArithmetic : public HBO::TBaseObjectConstructor<CParticleNodeArithmetic>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeArithmetic);
	public:
		enum EOperation : u32
		{
			Op_Add = 0, Op_Sub, Op_Mul, Op_Div, Op_Mod, Op_ShiftLeft, Op_ShiftRight, Op_ShiftRightLogical, Op_And, Op_Or, Op_Xor,
			Op__Count,
		};
		static constexpr u32	kMinInputCount = 2;
		static constexpr u32	kMaxInputCount = 32;

		void			HashSpecificData(CMD5 &md5) override;
		bool			Build() override;
		CStringUnicode	Title() const override { return StaticTitle(m_Operation); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(m_Operation); }
		SKeywords		Keywords() const override { return StaticKeywords(m_Operation); }

		static TRefPtr<CParticleNodeArithmetic>	CreateInGraph(CParticleNodeGraph *graph, u32 operation);
		// "UnknownOp", "Unknown Op" and the suffix alone outside the enumeration.
		static CStringUnicode	StaticTitle(u32 operation);
		static CStringUnicode	StaticDocumentation(u32 operation);
		static SKeywords		StaticKeywords(u32 operation);
		// "add" ... "bitwise_xor"; null outside the enumeration.
		static const char		*OperationName(u32 operation);
		static bool				IsMultiInput(u32 operation);

		bool			IsMultiInput() const { return IsMultiInput(m_Operation); }
		// InputCount (2 to 32) for a chaining operator, else 2; with `clamp`, at
		// most the number of input pins.
		u32				EffectiveInputCount(bool clamp) const;
		u32				Operation() const { return m_Operation; }

		bool			_OnArithmeticModified();
		u32				_InputCountState() const { return IsMultiInput() ? Nodegraph::FieldState_Shown : Nodegraph::FieldState_Hidden; }

		u32				m_Operation = Op_Add;
		u32				m_InputCount = 2;

	private:
		void			_ResizeInputs();
	};

	class CParticleNodeCompare : public HBO::TBaseObjectConstructor<CParticleNodeCompare>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeCompare);
	public:
		enum EOperation : u32 { Op_Equal = 0, Op_NotEqual, Op_Lower, Op_LowerOrEqual, Op_Greater, Op_GreaterOrEqual, Op__Count };

		void			HashSpecificData(CMD5 &md5) override;
		CStringUnicode	Title() const override { return StaticTitle(m_Operation); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(m_Operation); }
		SKeywords		Keywords() const override { return StaticKeywords(m_Operation); }

		static TRefPtr<CParticleNodeCompare>	CreateInGraph(CParticleNodeGraph *graph, u32 operation);
		// "UnknownCmpOp" (title and documentation) outside the enumeration.
		static CStringUnicode	StaticTitle(u32 operation);
		static CStringUnicode	StaticDocumentation(u32 operation);
		static SKeywords		StaticKeywords(u32 operation);
		// "cmp_equal" ... "cmp_greater_or_equal"; null outside the enumeration.
		static const char		*OperationName(u32 operation);

		u32				Operation() const { return m_Operation; }

		u32				m_Operation = Op_Equal;
	};

	typedef TRefPtr<CParticleNodeConstant>		PParticleNodeConstant;
	typedef TRefPtr<CParticleNodeArithmetic>	PParticleNodeArithmetic;
	typedef TRefPtr<CParticleNodeCompare>		PParticleNodeCompare;
}
