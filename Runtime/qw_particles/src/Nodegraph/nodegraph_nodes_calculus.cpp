// The derivative and integral nodes: class definitions, hash shares and
// documentation.
#include "ps_nodegraph_nodes_compiler.h"
#include "nodegraph_library.h"
#include "nodegraph_hash_words.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	namespace
	{
		using namespace Nodegraph;

	}

	// Describes the two editable fields through members of the instance p, then passes the same p
	// to the finalize step. CreateInGraph finds these fields again by the strings "Base" and
	// "PersistentMode", so a rename here must be repeated there.
	HBO::CClassDefinition	*CParticleNodePartialDerivative::BuildClassDefinition(CParticleNodePartialDerivative *p)
	{
		typedef CParticleNodePartialDerivative	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNodePartialDerivative");
		if (def == nullptr)
			return nullptr;
		// The same three base values drive the switches in StaticTitle and StaticKeywords. A base
		// added here without a case in both falls through to their generic defaults.
		def->AddField("Base", p->m_Base,
					  Nodegraph::EnumFieldDesc<u32>(Base_Frame, { { "Frame", Base_Frame }, { "Time", Base_Time }, { "TimeDiscretized", Base_TimeDiscretized } }) |
					  FieldProp_Notify())
			.AddField("PersistentMode", p->m_PersistentMode, HBO::FieldProp_Default<bool>(true) | FieldProp_Notify() |
					  Nodegraph::FieldProp_State<C, &C::_PersistentModeState>() |
					  HBO::FieldProp_Description("If enabled, the derivative keeps its last valid value when the time step goes to zero.\n"
												 "If disabled, the derivative is set to zero when the time step goes to zero.\n"
												 "Only matters when the derivative is not computed analytically."));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodePartialDerivative)

	void	CParticleNodePartialDerivative::HashSpecificData(CMD5 &md5)
	{
		// An MD5 digest depends on input order, so moving the base class share after the node's
		// own words would change the resulting hash.
		CParticleNode::HashSpecificData(md5);
		// The flag is hashed as a word so that nodes differing only in PersistentMode do not hash
		// alike: Base_Time with the flag set contributes the pair Base_Time, 1.
		HashWords(md5, { m_Base, m_PersistentMode ? 1u : 0u });
	}

	CStringUnicode	CParticleNodePartialDerivative::StaticTitle(u32 base)
	{
		// The base comes in as a parameter because a static method has no instance whose m_Base it
		// could read. An unlisted value yields the title without a suffix.
		switch (base)
		{
		case Base_Frame:			return FromWide(L"DuDv_Frame");
		case Base_Time:				return FromWide(L"DuDv_Time");
		case Base_TimeDiscretized:	return FromWide(L"DuDv_TimeDiscretized");
		default:					return FromWide(L"DuDv");
		}
	}

	CStringUnicode	CParticleNodePartialDerivative::StaticDocumentation()
	{
		return FromWide(L"Performs an **analytical time-based derivative** of the input graph when possible, otherwise uses a per-frame finite difference.\n"
						L"Also automatically and efficiently computes the frame-based derivative of the input: how much the input changed since the last frame.");
	}

	CParticleNode::SKeywords	CParticleNodePartialDerivative::StaticKeywords(u32 base)
	{
		switch (base)
		{
		case Base_Frame:			return ConstantKeywords("dxdf dx/df derive derivative partial dudv du/dv");
		case Base_Time:
		case Base_TimeDiscretized:	return ConstantKeywords("dxdt dx/dt derive derivative partial dudv du/dv");
		default:					return ConstantKeywords("dudv du/dv derive derivative partial");
		}
	}

	CStringUnicode	CParticleNodePartialDerivative::PinDescription(u32 pinIndex, bool input) const
	{
		// Index 0 is valid on both sides because CreateInGraph declares one input and one output.
		// A higher index gives an empty string.
		if (pinIndex != 0)
			return CStringUnicode();
		return FromWide(input ? L"Value to derive across `Base`" : L"Derivative of the input `Function` across `Base`");
	}

	TRefPtr<CParticleNodePartialDerivative>	CParticleNodePartialDerivative::CreateInGraph(CParticleNodeGraph *graph, u32 base, bool persistentMode)
	{
		return CreateCoreNode<CParticleNodePartialDerivative>(graph, { { "Function", DataType_Auto } }, { { "Derivative", DataType_Auto } },
															  [base, persistentMode](CParticleNodePartialDerivative &n)
															  {
																  // The index is looked up the first time the lambda
																  // runs and reused for later nodes, which relies on
																  // the field order staying fixed after the class is
																  // defined.
																  static const u32	s_Base = FindFieldIndex("Base");
																  static const u32	s_Persistent = FindFieldIndex("PersistentMode");
																  // SetField takes an address, so the captured
																  // variables must keep the types of the fields, u32
																  // and bool. If setting Base fails, the && skips
																  // PersistentMode and the lambda returns false to
																  // CreateCoreNode.
																  return n.SetField(s_Base, &base) && n.SetField(s_Persistent, &persistentMode);
															  });
	}

	//----------------------------------------------------------------------------

	HBO::CClassDefinition	*CParticleNodeIntegrate::BuildClassDefinition(CParticleNodeIntegrate *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeIntegrate>("CParticleNodeIntegrate");
		if (def == nullptr)
			return nullptr;
		def->AddField("Base", p->m_Base,
					  Nodegraph::EnumFieldDesc<u32>(Base_Time, { { "Time", Base_Time }, { "TimeDiscretized", Base_TimeDiscretized } }) | FieldProp_Notify() |
					  HBO::FieldProp_Description("Integration base.<ul>"
												 "<li><c>Time</c>: tries to integrate analytically if possible.</li>"
												 "<li><c>TimeDiscretized</c>: integrates by discretized, frame-based accumulation.</li></ul>"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeIntegrate)

	void	CParticleNodeIntegrate::HashSpecificData(CMD5 &md5)
	{
		CParticleNode::HashSpecificData(md5);
		HashWords(md5, { m_Base });
	}

	CStringUnicode	CParticleNodeIntegrate::StaticTitle(u32 base)
	{
		switch (base)
		{
		case Base_Time:				return FromWide(L"Integrate_Time");
		case Base_TimeDiscretized:	return FromWide(L"Integrate_TimeDiscretized");
		default:					return FromWide(L"Integrate");
		}
	}

	CStringUnicode	CParticleNodeIntegrate::StaticDocumentation()
	{
		return FromWide(L"Performs a time-based integration of the input graph, analytically if possible, otherwise by per-frame accumulation.");
	}

	CParticleNode::SKeywords	CParticleNodeIntegrate::StaticKeywords() { return ConstantKeywords("ixdt integrate integral intg"); }

	CStringUnicode	CParticleNodeIntegrate::PinDescription(u32 pinIndex, bool input) const
	{
		// Inputs and outputs are numbered separately: index 1 is the integration constant on the
		// input side, but has no text on the output side, which has a single pin.
		if (input)
			return pinIndex == 0 ? FromWide(L"Value to integrate along time") : pinIndex == 1 ? FromWide(L"Integration base constant (initial value)") : CStringUnicode();
		return pinIndex == 0 ? FromWide(L"Integration result") : CStringUnicode();
	}

	TRefPtr<CParticleNodeIntegrate>	CParticleNodeIntegrate::CreateInGraph(CParticleNodeGraph *graph, u32 base)
	{
		// The order of this pin list is what the indices in PinDescription refer to: Function is
		// input 0 and Constant is input 1.
		return CreateCoreNode<CParticleNodeIntegrate>(graph, { { "Function", DataType_Auto }, { "Constant", DataType_Auto } }, { { "Integral", DataType_Auto } },
													  [base](CParticleNodeIntegrate &n)
													  {
														  static const u32	s_Base = FindFieldIndex("Base");
														  return n.SetField(s_Base, &base);
													  });
	}
}
