// The flow nodes: If, Pick and Switch. All three are selects on numbers, not
// branches: every input is evaluated.
//
// - CParticleNodeIf: inputs Condition, Value, ValueIfFalse; output Value.
// - CParticleNodePick: input 0 Selector, 1+k "CompareValue<k>", 1+n+k
//   "Value<k>", 2n+1 DefaultValue; output Value. The lowest matching case wins.
// - CParticleNodeSwitch: input 0 Selector, 1+k "CompareValue<k>"; outputs k
//   "Case<k>" (bool), n DefaultCase (bool).
//
// n is the case count field (InputCount / OutputCount) clamped to 2..32, what
// files hold included; the front end reads the raw field and refuses a node
// whose pins disagree with it. Test pins are hidden int pins whose default
// value (ValueI) is their case number. Build reconciles the case pins with n
// (adds missing cases, deletes surplus unconnected ones, renumbers); on a
// built node a count change does so at once. Connected pins are never
// deleted: Pick stops at the first connected pair from the end, Switch skips
// connected pins and goes on below them, so the pin lists can stay longer
// than the count asks. Neither count enters the content hash.
#pragma once

#include "ps_nodegraph_node.h"

namespace Flarewisp
{
	class CParticleNodeGraph;

	class CParticleNodeIf : public HBO::TBaseObjectConstructor<CParticleNodeIf>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeIf);
	public:
		CStringUnicode	Title() const override { return StaticTitle(); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		SKeywords		Keywords() const override { return StaticKeywords(); }
		CStringUnicode	PinDescription(u32 pinIndex, bool input) const override;

		static TRefPtr<CParticleNodeIf>	CreateInGraph(CParticleNodeGraph *graph);
		static CStringUnicode	StaticTitle();
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords();
	};

	class CParticleNodePick : public HBO::TBaseObjectConstructor<CParticleNodePick>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodePick);
	public:
		static constexpr u32	kMinCases = 2;
		static constexpr u32	kMaxCases = 32;

		bool			Build() override;
		CStringUnicode	Title() const override { return StaticTitle(); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		SKeywords		Keywords() const override { return StaticKeywords(); }
		CStringUnicode	PinDescription(u32 pinIndex, bool input) const override;

		static TRefPtr<CParticleNodePick>	CreateInGraph(CParticleNodeGraph *graph);
		static CStringUnicode	StaticTitle();
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords();

		u32				CaseCount() const;		// the clamped InputCount
		void			_ResizeCasePins(u32 count);
		bool			_OnInputCountModified();

		u32				m_InputCount = 2;
	};

	class CParticleNodeSwitch : public HBO::TBaseObjectConstructor<CParticleNodeSwitch>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeSwitch);
	public:
		bool			Build() override;
		CStringUnicode	Title() const override { return StaticTitle(); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		SKeywords		Keywords() const override { return StaticKeywords(); }
		CStringUnicode	PinDescription(u32 pinIndex, bool input) const override;

		static TRefPtr<CParticleNodeSwitch>	CreateInGraph(CParticleNodeGraph *graph);
		static CStringUnicode	StaticTitle();
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords();

		u32				CaseCount() const;		// the clamped OutputCount
		void			_ResizeCasePins(u32 count);
		bool			_OnOutputCountModified();

		u32				m_OutputCount = 2;
	};

	typedef TRefPtr<CParticleNodeIf>		PParticleNodeIf;
	typedef TRefPtr<CParticleNodePick>		PParticleNodePick;
	typedef TRefPtr<CParticleNodeSwitch>	PParticleNodeSwitch;
}
