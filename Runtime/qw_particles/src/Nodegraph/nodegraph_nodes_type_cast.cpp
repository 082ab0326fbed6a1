// The type nodes: class definitions, hash share and documentation.
#include "ps_nodegraph_nodes_type_cast.h"
#include "nodegraph_library.h"
#include "nodegraph_hash_words.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	namespace
	{
		using namespace Nodegraph;

	}

	// Offers float and int only; the reinterpret node below also offers orientation. The entries
	// name a base type without a vector size.
	HBO::CClassDefinition	*CParticleNodeTypeCast::BuildClassDefinition(CParticleNodeTypeCast *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeTypeCast>("CParticleNodeTypeCast");
		if (def == nullptr)
			return nullptr;
		def->AddField("TargetType", p->m_TargetType,
					  Nodegraph::EnumFieldDesc<EScriptBaseType>(ScriptType_Float, { { "float", ScriptType_Float }, { "int", ScriptType_Int } }) |
					  FieldProp_Notify() | HBO::FieldProp_Description("Type to cast into."));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeTypeCast)

	void	CParticleNodeTypeCast::HashSpecificData(CMD5 &md5)
	{
		CParticleNode::HashSpecificData(md5);
		HashWords(md5, { u32(m_TargetType) });
	}

	CStringUnicode	CParticleNodeTypeCast::StaticTitle() { return FromWide(L"Cast"); }
	CStringUnicode	CParticleNodeTypeCast::StaticDocumentation()
	{
		return FromWide(L"This node converts a value to a different type.\nFor example, from `float` to `int`");
	}
	CParticleNode::SKeywords	CParticleNodeTypeCast::StaticKeywords() { return ConstantKeywords("type cast"); }

	TRefPtr<CParticleNodeTypeCast>	CParticleNodeTypeCast::CreateInGraph(CParticleNodeGraph *graph)
	{
		// Both pins start as Auto, as neither the input type nor the vector size is known yet. The
		// target type keeps its default, float.
		return CreateCoreNode<CParticleNodeTypeCast>(graph, { { "Value", DataType_Auto } }, { { "Value", DataType_Auto } });
	}

	//----------------------------------------------------------------------------

	HBO::CClassDefinition	*CParticleNodeReinterpret::BuildClassDefinition(CParticleNodeReinterpret *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeReinterpret>("CParticleNodeReinterpret");
		if (def == nullptr)
			return nullptr;
		def->AddField("TargetType", p->m_TargetType,
					  Nodegraph::EnumFieldDesc<EScriptBaseType>(ScriptType_Float, { { "float", ScriptType_Float }, { "int", ScriptType_Int },
																					{ "orientation", ScriptType_Orientation } }) |
					  FieldProp_Notify() | HBO::FieldProp_Description("Type to reinterpret into."));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeReinterpret)

	void	CParticleNodeReinterpret::HashSpecificData(CMD5 &md5)
	{
		CParticleNode::HashSpecificData(md5);
		HashWords(md5, { u32(m_TargetType) });
	}

	CStringUnicode	CParticleNodeReinterpret::StaticTitle() { return FromWide(L"Reinterpret"); }
	CStringUnicode	CParticleNodeReinterpret::StaticDocumentation()
	{
		// The first example can be checked by hand: 0x3FC00000 has exponent bits 127, which means
		// a factor of 1, and a fraction of one half, so the float is 1.5. In the second, 0.42
		// times 2^23 is about 3523215, or 0x35C28F, and adding 0x3F800000 gives 0x3FB5C28F.
		return FromWide(L"This node reinterprets the raw bits of the input value as the target type. It is **not** a type conversion: "
						L"to convert a value from `float` to `int`, use the `Cast` node.\n"
						L"For example, the integer `0x3FC00000` reinterpreted as a `float` gives `1.5`, "
						L"and the float `1.42` reinterpreted as an `int` gives the integer `0x3FB5C28F` (IEEE 754 single precision).");
	}
	CParticleNode::SKeywords	CParticleNodeReinterpret::StaticKeywords() { return ConstantKeywords("type reinterpret"); }

	TRefPtr<CParticleNodeReinterpret>	CParticleNodeReinterpret::CreateInGraph(CParticleNodeGraph *graph)
	{
		// Starts with the same Auto pins as the cast node; what differs is the class created and
		// its choice of targets.
		return CreateCoreNode<CParticleNodeReinterpret>(graph, { { "Value", DataType_Auto } }, { { "Value", DataType_Auto } });
	}
}
