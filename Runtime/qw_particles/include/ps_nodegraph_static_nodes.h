// The static conditional nodes: answers settled while a graph compiles, so
// nothing of them is left in the compiled simulation.
//
// - CParticleNodeStaticTypeIf ("TypeIf"): inputs Value, ValueB, TestType,
//   output Value. Selects ValueB when TestType's data type is TypeEqualTo,
//   else Value. Hash share: the 4 bytes of TypeEqualTo.
// - CParticleNodeStaticBuildTagIf ("BuildTagIf"): inputs Value,
//   ValueIfFalse, output Value. Selects Value when an entry of Versions is
//   among the compile's build tags (SelectsValue). Versions assigned through
//   the object system are cleaned with SanitizeBuildTag; entries read from a
//   file are kept as stored. Hash share: the entry count (4 bytes), then each
//   entry's characters and one zero byte.
// - CParticleNodeStaticTest ("StaticTest"): input and output Value. Compares
//   the input's exec stage (Test 0: CompareOp, TestExecStage) or exec
//   frequency (Test 1: CompareOp_, TestExecFrequency, input on the left) and
//   outputs a constant bool. Hash share: four words, Test, the active
//   comparison and value (CompareOp and 0 for any other Test), 0; the fields
//   of the test not in use never reach it.
#pragma once

#include "ps_nodegraph_node.h"
#include "ps_nodegraph_fields.h"

namespace Flarewisp
{
	class CParticleNodeGraph;

	class CParticleNodeStaticTypeIf : public HBO::TBaseObjectConstructor<CParticleNodeStaticTypeIf>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeStaticTypeIf);
	public:
		void			HashSpecificData(CMD5 &md5) override;
		CStringUnicode	Title() const override { return StaticTitle(); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		SKeywords		Keywords() const override { return StaticKeywords(); }

		static TRefPtr<CParticleNodeStaticTypeIf>	CreateInGraph(CParticleNodeGraph *graph);
		static CStringUnicode	StaticTitle();
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords();

		Nodegraph::EDataType	m_TypeEqualTo = Nodegraph::DataType_Float;
	};

	class CParticleNodeStaticBuildTagIf : public HBO::TBaseObjectConstructor<CParticleNodeStaticBuildTagIf>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeStaticBuildTagIf);
	public:
		bool			VirtualLink() override;
		void			HashSpecificData(CMD5 &md5) override;
		CStringUnicode	Title() const override { return StaticTitle(); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		const CStringLocalized	*DisplayName() const override;
		SKeywords		Keywords() const override { return StaticKeywords(); }

		static TRefPtr<CParticleNodeStaticBuildTagIf>	CreateInGraph(CParticleNodeGraph *graph);
		static CStringUnicode	StaticTitle();
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords();

		// The compile's answer for these Versions against the active tags, in
		// entry order: "none" (any case) or "0" ends with false; "all" (any
		// case) or "1" gives true; an entry with '*' or '?' is a whole-name,
		// case-sensitive pattern; any other entry must equal a tag. False when
		// the entries run out.
		static bool		SelectsValue(TMemoryView<const CString> versions, TMemoryView<const CString> activeTags);
		bool			SelectsValue(TMemoryView<const CString> activeTags) const { return SelectsValue(m_Versions.View(), activeTags); }

		void			_RebuildDisplayName();
		bool			_OnVersionsModified();

		HBO::TFieldArray<CString>	m_Versions;
		CStringLocalized			m_DisplayName;		// not saved: Versions joined by ", "
	};

	class CParticleNodeStaticTest : public HBO::TBaseObjectConstructor<CParticleNodeStaticTest>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeStaticTest);
	public:
		enum ETest : u32 { Test_ExecStage = 0, Test_ExecFrequency = 1 };
		enum ECompareOp : u32
		{
			CompareOp_Equal = 0, CompareOp_NotEqual, CompareOp_LowerOrEqual, CompareOp_Lower, CompareOp_GreaterOrEqual, CompareOp_Greater,
		};

		void			HashSpecificData(CMD5 &md5) override;
		CStringUnicode	Title() const override { return StaticTitle(); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		SKeywords		Keywords() const override { return StaticKeywords(); }

		static TRefPtr<CParticleNodeStaticTest>	CreateInGraph(CParticleNodeGraph *graph);
		static CStringUnicode	StaticTitle();
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords();

		// CompareOp_ for the frequency test, else CompareOp.
		u32				ActiveCompareOp() const { return m_Test == Test_ExecFrequency ? m_CompareOpFrequency : m_CompareOp; }

		u32				_StageTestFieldState() const { return m_Test == Test_ExecStage ? Nodegraph::FieldState_Shown : Nodegraph::FieldState_Hidden; }
		u32				_FrequencyTestFieldState() const { return m_Test == Test_ExecFrequency ? Nodegraph::FieldState_Shown : Nodegraph::FieldState_Hidden; }

		u32				m_Test = Test_ExecStage;
		u32				m_CompareOp = CompareOp_Equal;
		u32				m_CompareOpFrequency = CompareOp_Equal;		// field "CompareOp_"
		u32				m_TestExecStage = ExecStage_Spawn;
		u32				m_TestExecFrequency = ExecFrequency_Full;

	private:
		template<u32 (CParticleNodeStaticTest::*_State)() const>
		bool			_IsIgnored() { return (this->*_State)() != Nodegraph::FieldState_Shown; }
	};

	typedef TRefPtr<CParticleNodeStaticTypeIf>		PParticleNodeStaticTypeIf;
	typedef TRefPtr<CParticleNodeStaticBuildTagIf>	PParticleNodeStaticBuildTagIf;
	typedef TRefPtr<CParticleNodeStaticTest>		PParticleNodeStaticTest;
}
