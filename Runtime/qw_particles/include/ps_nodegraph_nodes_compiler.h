// The compiler-control nodes: values passed through with a directive to the
// compiler, calculus over time, and the introspection of the compiled IR.
//
// - CParticleNodeDiscretizationPoint (input and output Value): the value
//   takes a load/store path from one frame to the next.
// - CParticleNodeEvaluateAtSpawn (Value): the input's value at spawn for
//   the rest of the particle's life; both stage queries answer 2.
// - CParticleNodeAssign (inputs Value, NewValue; output Value): NewValue,
//   keeping Value's load/store path.
// - CParticleNodeDisableOptimizations (Value): one wire shielded from the
//   optimiser; both stage queries answer 2.
// - CParticleNodePartialDerivative (Function -> Derivative): Base "Frame" 0,
//   "Time" 1, "TimeDiscretized" 2; PersistentMode (default true, applies to
//   the time bases). Hash share: Base, then PersistentMode as 0/1.
// - CParticleNodeIntegrate (Function, Constant -> Integral): Base "Time" 0,
//   "TimeDiscretized" 1. Hash share: Base.
// - CParticleNodeCompilerIntrospection (Data -> Value): names one kind of IR
//   instruction (Opcode, and for the maths opcodes 81-84 the operator or
//   function, in the IR's own codes); compiled, the output counts those
//   instructions in the optimised code of Data. Its key: Opcode in bits 0-7,
//   the selection plus one in bits 8-23 (opcodes 81-84 only), Operation in
//   bits 24-31; a stored value too wide for its bits gives a key that counts
//   nothing. Displays the selection's IR name in lower case ("nop", "step",
//   " + "). Hash share: the key.
#pragma once

#include "ps_nodegraph_node.h"
#include "ps_nodegraph_fields.h"

namespace Flarewisp
{
	class CParticleNodeGraph;

	class CParticleNodeDiscretizationPoint : public HBO::TBaseObjectConstructor<CParticleNodeDiscretizationPoint>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeDiscretizationPoint);
	public:
		CStringUnicode	Title() const override { return StaticTitle(); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		SKeywords		Keywords() const override { return StaticKeywords(); }
		CStringUnicode	PinDescription(u32 pinIndex, bool input) const override;

		static TRefPtr<CParticleNodeDiscretizationPoint>	CreateInGraph(CParticleNodeGraph *graph);
		static CStringUnicode	StaticTitle();
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords();
	};

	class CParticleNodeEvaluateAtSpawn : public HBO::TBaseObjectConstructor<CParticleNodeEvaluateAtSpawn>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeEvaluateAtSpawn);
	public:
		u32				_ExecStageState() const override { return Nodegraph::FieldState_Hidden; }
		u32				_ExecFrequencyState() const override { return Nodegraph::FieldState_Hidden; }
		CStringUnicode	Title() const override { return StaticTitle(); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		SKeywords		Keywords() const override { return StaticKeywords(); }
		CStringUnicode	PinDescription(u32 pinIndex, bool input) const override;

		static TRefPtr<CParticleNodeEvaluateAtSpawn>	CreateInGraph(CParticleNodeGraph *graph);
		static CStringUnicode	StaticTitle();
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords();
	};

	class CParticleNodeAssign : public HBO::TBaseObjectConstructor<CParticleNodeAssign>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeAssign);
	public:
		CStringUnicode	Title() const override { return StaticTitle(); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		SKeywords		Keywords() const override { return StaticKeywords(); }
		CStringUnicode	PinDescription(u32 pinIndex, bool input) const override;

		static TRefPtr<CParticleNodeAssign>	CreateInGraph(CParticleNodeGraph *graph);
		static CStringUnicode	StaticTitle();
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords();
	};

	class CParticleNodeDisableOptimizations : public HBO::TBaseObjectConstructor<CParticleNodeDisableOptimizations>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeDisableOptimizations);
	public:
		u32				_ExecStageState() const override { return Nodegraph::FieldState_Hidden; }
		u32				_ExecFrequencyState() const override { return Nodegraph::FieldState_Hidden; }
		CStringUnicode	Title() const override { return StaticTitle(); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		SKeywords		Keywords() const override { return StaticKeywords(); }

		static TRefPtr<CParticleNodeDisableOptimizations>	CreateInGraph(CParticleNodeGraph *graph);
		static CStringUnicode	StaticTitle();
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords();
	};

	//----------------------------------------------------------------------------

	class CParticleNodePartialDerivative : public HBO::TBaseObjectConstructor<CParticleNodePartialDerivative>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodePartialDerivative);
	public:
		enum EBase : u32 { Base_Frame = 0, Base_Time = 1, Base_TimeDiscretized = 2 };

		void			HashSpecificData(CMD5 &md5) override;
		CStringUnicode	Title() const override { return StaticTitle(m_Base); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		SKeywords		Keywords() const override { return StaticKeywords(m_Base); }
		CStringUnicode	PinDescription(u32 pinIndex, bool input) const override;

		static TRefPtr<CParticleNodePartialDerivative>	CreateInGraph(CParticleNodeGraph *graph, u32 base, bool persistentMode);
		// "DuDv_Frame", "DuDv_Time", "DuDv_TimeDiscretized"; "DuDv" outside.
		static CStringUnicode	StaticTitle(u32 base);
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords(u32 base);

		u32				_PersistentModeState() const { return m_Base == Base_Time || m_Base == Base_TimeDiscretized ? Nodegraph::FieldState_Shown : Nodegraph::FieldState_Hidden; }

		u32				m_Base = Base_Frame;
		bool			m_PersistentMode = true;
	};

	class CParticleNodeIntegrate : public HBO::TBaseObjectConstructor<CParticleNodeIntegrate>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeIntegrate);
	public:
		enum EBase : u32 { Base_Time = 0, Base_TimeDiscretized = 1 };

		void			HashSpecificData(CMD5 &md5) override;
		CStringUnicode	Title() const override { return StaticTitle(m_Base); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		SKeywords		Keywords() const override { return StaticKeywords(); }
		CStringUnicode	PinDescription(u32 pinIndex, bool input) const override;

		static TRefPtr<CParticleNodeIntegrate>	CreateInGraph(CParticleNodeGraph *graph, u32 base);
		// "Integrate_Time", "Integrate_TimeDiscretized"; "Integrate" outside.
		static CStringUnicode	StaticTitle(u32 base);
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords();

		u32				m_Base = Base_Time;
	};

	//----------------------------------------------------------------------------

	class CParticleNodeCompilerIntrospection : public HBO::TBaseObjectConstructor<CParticleNodeCompilerIntrospection>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeCompilerIntrospection);
	public:
		enum EOperation : u32 { Operation_CountInstructions = 0 };

		bool			VirtualLink() override;
		void			HashSpecificData(CMD5 &md5) override;
		CStringUnicode	Title() const override { return StaticTitle(); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		// The selection's name, whatever CustomName holds.
		const CStringLocalized	*DisplayName() const override { return &m_DisplayName; }
		SKeywords		Keywords() const override { return StaticKeywords(); }

		static TRefPtr<CParticleNodeCompilerIntrospection>	CreateInGraph(CParticleNodeGraph *graph);
		static CStringUnicode	StaticTitle();
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords();

		u32				GetIntrospectionKey() const;
		// The IR's name of the selection, before lower-casing: the operator's
		// display text (" + "), the function's name, or the opcode's mnemonic
		// ("???" outside 66-86); null for an operator or function code the IR
		// does not have.
		const char		*GetSelectedOpName() const;

		void			_RefreshDisplayName();
		bool			_OnSettingModified();
		template<u32 _Opcode>
		u32				_SelectionState() const { return m_Opcode == _Opcode ? Nodegraph::FieldState_Shown : Nodegraph::FieldState_Hidden; }

		u32				m_Operation = Operation_CountInstructions;
		u32				m_Opcode = 66;
		u32				m_MathOp = 0;
		u32				m_MathFunc1 = 0;
		u32				m_MathFunc2 = 27;
		u32				m_MathFunc3 = 0;

	private:
		CStringLocalized	m_DisplayName;		// not saved
	};

	typedef TRefPtr<CParticleNodeDiscretizationPoint>	PParticleNodeDiscretizationPoint;
	typedef TRefPtr<CParticleNodeEvaluateAtSpawn>		PParticleNodeEvaluateAtSpawn;
	typedef TRefPtr<CParticleNodeAssign>				PParticleNodeAssign;
	typedef TRefPtr<CParticleNodeDisableOptimizations>	PParticleNodeDisableOptimizations;
	typedef TRefPtr<CParticleNodePartialDerivative>		PParticleNodePartialDerivative;
	typedef TRefPtr<CParticleNodeIntegrate>				PParticleNodeIntegrate;
	typedef TRefPtr<CParticleNodeCompilerIntrospection>	PParticleNodeCompilerIntrospection;
}
