// The static conditional nodes: class definitions, hash shares, the build
// tag list's cleaning and display name, and the build-tag selection.
#include "ps_nodegraph_static_nodes.h"
#include "ps_project_settings.h"
#include "nodegraph_core_create.h"
#include "nodegraph_hash_words.h"
#include "ps_nodegraph_fields.h"

#include "hbo_class_definition.h"
#include "kr_text_match.h"

namespace Flarewisp
{
	namespace
	{
		using namespace Nodegraph;

	}

	//----------------------------------------------------------------------------
	// TypeIf

	HBO::CClassDefinition	*CParticleNodeStaticTypeIf::BuildClassDefinition(CParticleNodeStaticTypeIf *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeStaticTypeIf>("CParticleNodeStaticTypeIf");
		if (def == nullptr)
			return nullptr;
		// The first argument of EnumFieldDesc is the default, float. The list holds the only types
		// offered for the test: one to four components of float, int and bool, plus orientation. A
		// type added to EDataType stays out of reach here until it gets a pair of its own.
		def->SetCategory("General")
			.AddField("TypeEqualTo", p->m_TypeEqualTo,
					  Nodegraph::EnumFieldDesc<EDataType>(DataType_Float, { { "float", DataType_Float }, { "float2", DataType_Float2 }, { "float3", DataType_Float3 },
															{ "float4", DataType_Float4 }, { "int", DataType_Int }, { "int2", DataType_Int2 },
															{ "int3", DataType_Int3 }, { "int4", DataType_Int4 }, { "bool", DataType_Bool },
															{ "bool2", DataType_Bool2 }, { "bool3", DataType_Bool3 }, { "bool4", DataType_Bool4 },
															{ "orientation", DataType_Orientation } }) |
					  HBO::FieldProp_OnModified(&CParticleNode::_NotifyModified) |
					  HBO::FieldProp_Description("Like a 'select'. If the 'TestType' pin's type is equal to 'TypeEqualTo', outputs 'ValueB', otherwise, outputs 'Value'."));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeStaticTypeIf)

	void	CParticleNodeStaticTypeIf::HashSpecificData(CMD5 &md5)
	{
		CParticleNode::HashSpecificData(md5);
		// Comes after the base class's share. Without this word, two nodes that differ only in the
		// type they test for would add the same data to the hash, although they can select
		// different inputs.
		HashWord(md5, u32(m_TypeEqualTo));
	}

	CStringUnicode	CParticleNodeStaticTypeIf::StaticTitle() { return FromWide(L"TypeIf"); }
	CStringUnicode	CParticleNodeStaticTypeIf::StaticDocumentation()
	{
		return FromWide(L"Similar to an If node.\n"
						L"Checks the type of an input test value against a specified type, and uses the result to select two input values at compile time.\n"
						L"Only the selected value will be evaluated, the test value, and the other non-selected value will never be evaluated at runtime, and will be removed from the compiled graph.");
	}
	CParticleNode::SKeywords	CParticleNodeStaticTypeIf::StaticKeywords() { return ConstantKeywords("static type switch conditional"); }

	TRefPtr<CParticleNodeStaticTypeIf>	CParticleNodeStaticTypeIf::CreateInGraph(CParticleNodeGraph *graph)
	{
		// The three inputs are untyped at creation. "TestType" is there for its type alone, while
		// "Value" and "ValueB" are the two candidates for the single output. The names have to
		// agree with those quoted in the field description.
		return CreateCoreNode<CParticleNodeStaticTypeIf>(graph, { { "Value", DataType_Auto }, { "ValueB", DataType_Auto }, { "TestType", DataType_Auto } },
														 { { "Value", DataType_Auto } });
	}

	//----------------------------------------------------------------------------
	// BuildTagIf

	HBO::CClassDefinition	*CParticleNodeStaticBuildTagIf::BuildClassDefinition(CParticleNodeStaticBuildTagIf *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeStaticBuildTagIf>("CParticleNodeStaticBuildTagIf");
		if (def == nullptr)
			return nullptr;
		// The list has its own callback instead of the plain _NotifyModified, because an edit must
		// also clean the tags and refresh the display name.
		def->SetCategory("General")
			.AddField("Versions", p->m_Versions, HBO::FieldProp_OnModified(&CParticleNodeStaticBuildTagIf::_OnVersionsModified) |
					  HBO::FieldProp_Description("If any of the versions in the list is active for the current compile, outputs 'Value'. Otherwise, outputs 'ValueIfFalse'"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeStaticBuildTagIf)

	bool	CParticleNodeStaticBuildTagIf::VirtualLink()
	{
		// The base class links first, and a failure there ends the call with the display name
		// untouched.
		if (!CParticleNode::VirtualLink())
			return false;
		// m_DisplayName is derived from m_Versions and is not a declared field, so it is built
		// again here and does not depend on someone editing the list.
		_RebuildDisplayName();
		return true;
	}

	// Joins the non-empty tags with ", " in list order: {"a", "", "b"} gives "a, b". An empty
	// list, or one of empty tags only, gives an empty name.
	void	CParticleNodeStaticBuildTagIf::_RebuildDisplayName()
	{
		CString	text;
		for (const CString &version : m_Versions)
		{
			if (version.Empty())
				continue;
			// Tests the text built so far and not the position in the list, so an empty first
			// entry leaves no leading comma: {"", "b"} gives "b".
			if (!text.Empty())
				text.AppendCStr(", ");
			text.AppendString(version);
		}
		m_DisplayName.Clear();
		m_DisplayName.Set(CStringLocalized::kEnglish, CStringUnicode::FromUTF8(text.Data(), text.Length()));
	}

	// The order matters: the tags are cleaned in place first, so that both the display name and
	// whatever reacts to the notification see the cleaned list. The entries are edited by
	// reference, not through the field setter, so this callback is not entered again.
	bool	CParticleNodeStaticBuildTagIf::_OnVersionsModified()
	{
		for (CString &version : m_Versions)
			SanitizeBuildTag(version);
		_RebuildDisplayName();
		_NotifyModified();
		return true;
	}

	// A custom name wins over the joined tags. The result points at a member of the node, so it
	// must not outlive the node, and its content changes when the tags are rebuilt.
	const CStringLocalized	*CParticleNodeStaticBuildTagIf::DisplayName() const
	{
		return m_CustomName.Empty() ? &m_DisplayName : &m_CustomName;
	}

	void	CParticleNodeStaticBuildTagIf::HashSpecificData(CMD5 &md5)
	{
		CParticleNode::HashSpecificData(md5);
		// The count goes in first, so an entry whose data is null, which adds no bytes below,
		// still alters the hash. {"ab"} adds 1 and then three bytes; {"a", "b"} adds 2 and then
		// four. List order counts as well, as it does in SelectsValue.
		HashWord(md5, m_Versions.Count());
		for (const CString &version : m_Versions)
		{
			// The zero byte keeps {"ab"} and {"a", "b"} apart.
			if (version.Data() != nullptr)
				md5.Update(version.Data(), version.Length() + 1);
		}
	}

	// Reads the list from the front and stops at the first entry that decides. With {"x", "none",
	// "all"} and "x" active, the first entry gives true; with only "y" active, "none" gives false
	// and "all" is never reached. Reordering the list can therefore change the result.
	bool	CParticleNodeStaticBuildTagIf::SelectsValue(TMemoryView<const CString> versions, TMemoryView<const CString> activeTags)
	{
		for (const CString &version : versions)
		{
			const CStringView	name = version.View();
			// These words end the whole search, not just this entry: tags listed after them are
			// not looked at. They are tested before the active tags, so an active tag that is
			// itself called "none" cannot be selected by that name.
			if (version.Equals("none", true) || version.Equals("0"))
				return false;
			if (version.Equals("all", true) || version.Equals("1"))
				return true;
			bool	pattern = false;
			// Only the listed entry is searched for wildcards, and the scan stops at the first
			// one. A '*' or '?' inside an active tag does not make it a pattern.
			for (u32 i = 0; i < name.Length() && !pattern; ++i)
				pattern = name[i] == '*' || name[i] == '?';
			for (const CString &tag : activeTags)
			{
				// The active tag is the text and the listed entry is the pattern. Without a
				// wildcard the whole names have to be equal: "win" does not select an active
				// "win32", whereas "win*" goes to the pattern matcher.
				if (pattern ? Strings::MatchText(tag.View(), name, false) : tag.View() == name)
					return true;
			}
		}
		// Reached when no entry decided, which includes an empty version list. With no active
		// tags, only "all" or "1" can still give true.
		return false;
	}

	CStringUnicode	CParticleNodeStaticBuildTagIf::StaticTitle() { return FromWide(L"BuildTagIf"); }
	CStringUnicode	CParticleNodeStaticBuildTagIf::StaticDocumentation()
	{
		return FromWide(L"Checks for the build versions active at bake / compile-time, and selects between two input values at compile-time based on if one of the specified versions is active in the current build.\n"
						L"Allows for example to conditionally turn on or off certain parts of the simulation graph based on the platform.\n"
						L"Similar to the If node.");
	}
	CParticleNode::SKeywords	CParticleNodeStaticBuildTagIf::StaticKeywords() { return ConstantKeywords("static build tag version switch conditional"); }

	TRefPtr<CParticleNodeStaticBuildTagIf>	CParticleNodeStaticBuildTagIf::CreateInGraph(CParticleNodeGraph *graph)
	{
		// "Value" comes first and "ValueIfFalse" second, both untyped. The output shares the name
		// "Value" with the first input, so a lookup by name has to say which side it means.
		return CreateCoreNode<CParticleNodeStaticBuildTagIf>(graph, { { "Value", DataType_Auto }, { "ValueIfFalse", DataType_Auto } }, { { "Value", DataType_Auto } });
	}

	//----------------------------------------------------------------------------
	// StaticTest

	HBO::CClassDefinition	*CParticleNodeStaticTest::BuildClassDefinition(CParticleNodeStaticTest *p)
	{
		typedef CParticleNodeStaticTest	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNodeStaticTest");
		if (def == nullptr)
			return nullptr;
		const HBO::SFieldProperties	notify = HBO::FieldProp_OnModified(&CParticleNode::_NotifyModified);
		// The stage settings and the frequency settings each get their own state function, so that
		// one group can be ignored while the other stays in use.
		const HBO::SFieldProperties	stage = HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_StageTestFieldState>);
		const HBO::SFieldProperties	frequency = HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_FrequencyTestFieldState>);
		// The two tests keep separate operators, which is why there is a "CompareOp" and a
		// "CompareOp_": each field needs a name of its own. The stage test offers only equality
		// and inequality, while the frequency test also offers the ordered comparisons. Each has
		// Equal as its default.
		def->SetCategory("StaticTest")
			.AddField("Test", p->m_Test, Nodegraph::EnumFieldDesc<u32>(Test_ExecStage, { { "ExecStage", Test_ExecStage }, { "ExecFrequency", Test_ExecFrequency } }) | notify |
					  HBO::FieldProp_Description("Which test to perform on the input value properties"))
			.AddField("CompareOp", p->m_CompareOp, Nodegraph::EnumFieldDesc<u32>(CompareOp_Equal, { { "Equal", CompareOp_Equal }, { "NotEqual", CompareOp_NotEqual } }) |
					  notify | stage | HBO::FieldProp_Description("How the input's exec stage is compared with 'TestExecStage'"))
			.AddField("CompareOp_", p->m_CompareOpFrequency,
					  Nodegraph::EnumFieldDesc<u32>(CompareOp_Equal, { { "Equal", CompareOp_Equal }, { "NotEqual", CompareOp_NotEqual }, { "LowerOrEqual", CompareOp_LowerOrEqual },
													   { "Lower", CompareOp_Lower }, { "GreaterOrEqual", CompareOp_GreaterOrEqual }, { "Greater", CompareOp_Greater } }) |
					  notify | frequency | HBO::FieldProp_Description("How the input's exec frequency (on the left) is compared with 'TestExecFrequency'"))
			.AddField("TestExecStage", p->m_TestExecStage, Nodegraph::EnumFieldDesc<u32>(ExecStage_Spawn, { { "Spawn", ExecStage_Spawn }, { "Evolve", ExecStage_Evolve } }) |
					  notify | stage | HBO::FieldProp_Description("The exec stage the input's exec stage is compared with"))
			.AddField("TestExecFrequency", p->m_TestExecFrequency,
					  Nodegraph::EnumFieldDesc<u32>(ExecFrequency_Full, { { "Full", ExecFrequency_Full }, { "High", ExecFrequency_High }, { "Medium", ExecFrequency_Medium },
														  { "Low", ExecFrequency_Low } }) |
					  notify | frequency | HBO::FieldProp_Description("The exec frequency the input's exec frequency is compared with"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeStaticTest)

	void	CParticleNodeStaticTest::HashSpecificData(CMD5 &md5)
	{
		CParticleNode::HashSpecificData(md5);
		// Starts from the stage operator and a value of zero. These stay as they are if m_Test
		// holds neither known test, so the hash is defined for that case too.
		u32	op = m_CompareOp;
		u32	value = 0;
		if (m_Test == Test_ExecStage)
			value = m_TestExecStage;
		else if (m_Test == Test_ExecFrequency)
		{
			op = m_CompareOpFrequency;
			value = m_TestExecFrequency;
		}
		// Only the settings of the chosen test enter the hash. While the stage test is chosen,
		// moving TestExecFrequency from High to Low leaves these four words unchanged. m_Test
		// itself is included, so a stage test and a frequency test whose operator and value happen
		// to have equal numbers still differ. The constant last word is part of the hashed data:
		// dropping it would change the hash of each such node.
		const u32	words[4] = { m_Test, op, value, 0 };
		for (u32 w : words)
			HashWord(md5, w);
	}

	CStringUnicode	CParticleNodeStaticTest::StaticTitle() { return FromWide(L"StaticTest"); }
	CStringUnicode	CParticleNodeStaticTest::StaticDocumentation()
	{
		return FromWide(L"Tests the **exec stage** or **exec frequency** of the input `Value` and outputs a compile-time `true` or `false` result.");
	}
	CParticleNode::SKeywords	CParticleNodeStaticTest::StaticKeywords() { return ConstantKeywords("static test conditional"); }

	TRefPtr<CParticleNodeStaticTest>	CParticleNodeStaticTest::CreateInGraph(CParticleNodeGraph *graph)
	{
		return CreateCoreNode<CParticleNodeStaticTest>(graph, { { "Value", DataType_Auto } }, { { "Value", DataType_Auto } });
	}
}
