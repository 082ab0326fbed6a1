// The compiler introspection node: its enumerations (the IR's own codes),
// key, display name and hash share.
#include "ps_nodegraph_nodes_compiler.h"
#include "nodegraph_library.h"
#include "nodegraph_hash_words.h"

#include "cp_ir_ops.h"
#include "hbo_class_definition.h"
#include "kr_string_utils.h"

namespace Flarewisp
{
	namespace
	{
		using namespace Nodegraph;
		namespace IR = Compiler::IR;

		// Describes a node that selects one kind of compiler IR instruction to count, and packs
		// that selection into a 32-bit key. The opcode decides which of the four operator or
		// function fields matters; the key, the display name and the hash all follow that choice.
		// Editing a setting or linking the node rebuilds the display name, while the key is
		// computed from the fields on request. The numbers in the enumerations below are also used
		// to index the IR's own name tables, so the two must agree.
		HBO::TFieldDesc<u32>	OpcodeFieldDesc()
		{
			return Nodegraph::EnumFieldDesc<u32>(IR::Opcode_NOP, {
				{ "Opcode_NOP", IR::Opcode_NOP }, { "Opcode_LoadExternal", IR::Opcode_LoadExternal }, { "Opcode_StoreToExternal", IR::Opcode_StoreToExternal },
				{ "Opcode_DisableOpts", IR::Opcode_DisableOpts }, { "Opcode_Reinterpret", IR::Opcode_Reinterpret },
				{ "Opcode_TypeConverter", IR::Opcode_TypeConverter }, { "Opcode_VectorConstructor", IR::Opcode_VectorConstructor },
				{ "Opcode_VectorSwizzler", IR::Opcode_VectorSwizzler }, { "Opcode_VectorPermute", IR::Opcode_VectorPermute },
				{ "Opcode_MathOp", IR::Opcode_MathOp }, { "Opcode_MathFunc1", IR::Opcode_MathFunc1 }, { "Opcode_MathFunc2", IR::Opcode_MathFunc2 },
				{ "Opcode_MathFunc3", IR::Opcode_MathFunc3 }, { "Opcode_Select", IR::Opcode_Select }, { "Opcode_FunctionCall", IR::Opcode_FunctionCall } });
		}

		HBO::TFieldDesc<u32>	MathOpFieldDesc()
		{
			// These literals are passed to SOp_MathOp::Row by GetSelectedOpName, so a renumbering
			// there has to be repeated here.
			return Nodegraph::EnumFieldDesc<u32>(0u, {
				{ "Add", 0u }, { "Sub", 1u }, { "Mul", 2u }, { "Div", 3u }, { "Mod", 4u }, { "Neg", 5u }, { "Bitwise_ShiftLeft", 6u },
				{ "Bitwise_ShiftRight", 7u }, { "Bitwise_ShiftRightLogical", 8u }, { "Bitwise_And", 9u }, { "Bitwise_Or", 10u },
				{ "Bitwise_Xor", 11u }, { "Bitwise_Not", 12u }, { "Cmp_Lower", 13u }, { "Cmp_LowerOrEqual", 14u }, { "Cmp_Greater", 15u },
				{ "Cmp_GreaterOrEqual", 16u }, { "Cmp_Equal", 17u }, { "Cmp_NotEqual", 18u } });
		}

		HBO::TFieldDesc<u32>	MathFunc1FieldDesc()
		{
			// One-argument functions share a numbering with the two-argument ones below, which
			// explains the holes at 12, 27 to 32 and 45. The list order is free, as with Hmin (57)
			// placed before IsFinite (55): the number carries the meaning.
			return Nodegraph::EnumFieldDesc<u32>(0u, {
				{ "Sqrt", 0u }, { "Rsqrt", 1u }, { "Cbrt", 2u }, { "Length", 3u }, { "Normalize", 4u }, { "Sin", 5u }, { "Cos", 6u },
				{ "SinCos", 7u }, { "Tan", 8u }, { "ArcSin", 9u }, { "ArcCos", 10u }, { "ArcTan", 11u }, { "Exp", 13u }, { "Exp2", 14u },
				{ "Log", 15u }, { "Log2", 16u }, { "Rcp", 17u }, { "Abs", 18u }, { "Sign", 19u }, { "Ceil", 20u }, { "Floor", 21u },
				{ "Trunc", 22u }, { "Round", 23u }, { "Frac", 24u }, { "FracSign", 25u }, { "Saturate", 26u }, { "FastSqrt", 33u },
				{ "FastRsqrt", 34u }, { "FastCbrt", 35u }, { "FastLength", 36u }, { "FastNormalize", 37u }, { "FastSin", 38u },
				{ "FastCos", 39u }, { "FastSinCos", 40u }, { "FastTan", 41u }, { "FastArcSin", 42u }, { "FastArcCos", 43u },
				{ "FastArcTan", 44u }, { "FastExp", 46u }, { "FastExp2", 47u }, { "FastLog", 48u }, { "FastLog2", 49u },
				{ "FastRcp", 50u }, { "All", 51u }, { "Any", 52u }, { "Hadd", 53u }, { "Hmul", 54u }, { "Hmin", 57u }, { "Hmax", 58u },
				{ "IsFinite", 55u }, { "IsInfinite", 56u } });
		}

		HBO::TFieldDesc<u32>	MathFunc2FieldDesc()
		{
			// Fills the holes left by the one-argument list. The default is 27, Step, because 0 in
			// this shared numbering is Sqrt, which does not belong to this field.
			return Nodegraph::EnumFieldDesc<u32>(27u, {
				{ "Step", 27u }, { "Discretize", 28u }, { "Min", 29u }, { "Max", 30u }, { "Dot", 31u }, { "Cross", 32u },
				{ "ArcTan2", 12u }, { "FastArcTan2", 45u } });
		}

		HBO::TFieldDesc<u32>	MathFunc3FieldDesc()
		{
			// The three-argument functions have a numbering of their own, from 0, and are looked
			// up in a separate name table.
			return Nodegraph::EnumFieldDesc<u32>(0u, { { "Lerp", 0u }, { "Clamp", 1u }, { "Within", 2u } });
		}

		// Serves both the one- and two-argument fields, since they share one table. The bound
		// check comes before the lookup, and a code past the end gives null.
		const char	*MathFuncName(u32 code) { return code < IR::SOp_MathFunc::Count ? IR::SOp_MathFunc::GetFuncDesc(code)->m_Name : nullptr; }
	}

	HBO::CClassDefinition	*CParticleNodeCompilerIntrospection::BuildClassDefinition(CParticleNodeCompilerIntrospection *p)
	{
		typedef CParticleNodeCompilerIntrospection	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNodeCompilerIntrospection");
		if (def == nullptr)
			return nullptr;
		// Every field takes these properties, so an edit to one of them runs _OnSettingModified
		// and renews the display name.
		const HBO::SFieldProperties	common = HBO::FieldProp_OnModified(&C::_OnSettingModified) | HBO::FieldProp_Description("Internal (undocumented for now)");
		// Each of the four selection fields gets the state function instantiated for its own
		// opcode; a new selection field needs the matching opcode there and a case in both
		// switches below.
		def->SetCategory("Compiler Introspection")
			.AddField("Operation", p->m_Operation, Nodegraph::EnumFieldDesc<u32>(Operation_CountInstructions, { { "CountInstructions", Operation_CountInstructions } }) | common)
			.AddField("Opcode", p->m_Opcode, OpcodeFieldDesc() | common)
			.AddField("MathOp", p->m_MathOp, MathOpFieldDesc() | common | Nodegraph::FieldProp_State<C, &C::_SelectionState<IR::Opcode_MathOp>>())
			.AddField("MathFunc1", p->m_MathFunc1, MathFunc1FieldDesc() | common | Nodegraph::FieldProp_State<C, &C::_SelectionState<IR::Opcode_MathFunc1>>())
			.AddField("MathFunc2", p->m_MathFunc2, MathFunc2FieldDesc() | common | Nodegraph::FieldProp_State<C, &C::_SelectionState<IR::Opcode_MathFunc2>>())
			.AddField("MathFunc3", p->m_MathFunc3, MathFunc3FieldDesc() | common | Nodegraph::FieldProp_State<C, &C::_SelectionState<IR::Opcode_MathFunc3>>());
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeCompilerIntrospection)

	u32		CParticleNodeCompilerIntrospection::GetIntrospectionKey() const
	{
		// A value too wide for its bits must not wrap onto a real code: an opcode
		// becomes 0 and an operation 255 (both count nothing), a selection 0xFFFE
		// (no IR operator or function has it).
		u32	key = m_Opcode <= 0xFFu ? m_Opcode : 0u;
		// kInvalidIndex marks an opcode that has no selection, and leaves bits 8 to 23 at zero.
		u32	selection = kInvalidIndex;
		// Picks the one field that belongs to the current opcode; values left in the other three
		// do not reach the key.
		switch (m_Opcode)
		{
		case IR::Opcode_MathOp:		selection = m_MathOp; break;
		case IR::Opcode_MathFunc1:	selection = m_MathFunc1; break;
		case IR::Opcode_MathFunc2:	selection = m_MathFunc2; break;
		case IR::Opcode_MathFunc3:	selection = m_MathFunc3; break;
		default:					break;
		}
		// The selection is stored plus one, so zero can mean "none". Mul, code 2, becomes 3 << 8 =
		// 0x300. Without the cap a selection of 70000 would spill into the operation bits.
		if (selection != kInvalidIndex)
			key |= (selection < 0xFFFEu ? selection + 1 : 0xFFFFu) << 8;
		// The top byte holds the operation, so the full layout is opcode in bits 0 to 7, selection
		// plus one in 8 to 23, operation in 24 to 31. An operation of 300 is stored as 0xFF.
		key |= (m_Operation <= 0xFFu ? m_Operation : 0xFFu) << 24;
		return key;
	}

	// Returns the text of the selected operator or function, or the opcode's mnemonic when the
	// opcode has no selection. A selection outside its table gives null instead of reading past
	// the end.
	const char	*CParticleNodeCompilerIntrospection::GetSelectedOpName() const
	{
		switch (m_Opcode)
		{
		case IR::Opcode_MathOp:		return m_MathOp < IR::SOp_MathOp::Count ? IR::SOp_MathOp::Row(m_MathOp).m_Text : nullptr;
		case IR::Opcode_MathFunc1:	return MathFuncName(m_MathFunc1);
		case IR::Opcode_MathFunc2:	return MathFuncName(m_MathFunc2);
		case IR::Opcode_MathFunc3:	return m_MathFunc3 < IR::SOp_MathFunc3::Count ? IR::SOp_MathFunc3::FuncName(m_MathFunc3) : nullptr;
		default:					return IR::OpcodeMnemonic(m_Opcode);
		}
	}

	void	CParticleNodeCompilerIntrospection::_RefreshDisplayName()
	{
		const CString	name = Strings::ToLower(CString(GetSelectedOpName()));
		// Old entries are cleared first, so the name set next for English is the one that remains.
		m_DisplayName.Clear();
		m_DisplayName.Set(CStringLocalized::kEnglish, CStringUnicode::FromUTF8(name.Data(), name.Length()));
	}

	bool	CParticleNodeCompilerIntrospection::_OnSettingModified()
	{
		// Done before the notification, so whoever reacts to it already finds the new name.
		_RefreshDisplayName();
		_NotifyModified();
		return true;
	}

	// Rebuilds the name at link time as well, so a node whose settings were not edited still gets
	// one. If the base class fails to link, the name is left as it was.
	bool	CParticleNodeCompilerIntrospection::VirtualLink()
	{
		if (!CParticleNode::VirtualLink())
			return false;
		_RefreshDisplayName();
		return true;
	}

	void	CParticleNodeCompilerIntrospection::HashSpecificData(CMD5 &md5)
	{
		CParticleNode::HashSpecificData(md5);
		// Hashing the key rather than the raw fields means settings that do not matter leave the
		// hash alone: with the opcode on MathOp, a change to m_MathFunc1 alters nothing here.
		HashWords(md5, { GetIntrospectionKey() });
	}

	CStringUnicode	CParticleNodeCompilerIntrospection::StaticTitle() { return FromWide(L"CompilerIntrospection"); }
	CStringUnicode	CParticleNodeCompilerIntrospection::StaticDocumentation() { return FromWide(L"Allows to introspect compiler IR output."); }
	CParticleNode::SKeywords	CParticleNodeCompilerIntrospection::StaticKeywords() { return ConstantKeywords("compiler introspection dbg debug"); }

	TRefPtr<CParticleNodeCompilerIntrospection>	CParticleNodeCompilerIntrospection::CreateInGraph(CParticleNodeGraph *graph)
	{
		return CreateCoreNode<CParticleNodeCompilerIntrospection>(graph, { { "Data", DataType_Auto } }, { { "Value", DataType_Auto } });
	}
}
