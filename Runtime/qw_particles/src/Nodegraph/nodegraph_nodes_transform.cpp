// The transform nodes: class definitions, hash shares and documentation.
#include "ps_nodegraph_nodes_transform.h"
#include "nodegraph_library.h"
#include "nodegraph_hash_words.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	namespace
	{
		using namespace Nodegraph;

		// One list of spaces for both transform nodes, so that a space has the same name and value
		// in each. The caller supplies the default because the input and output fields start with
		// different spaces.
		HBO::TFieldDesc<u32>	SpaceFieldDesc(u32 defaultValue)
		{
			return Nodegraph::EnumFieldDesc<u32>(defaultValue, { { "World", TransformSpace_World }, { "WorldPrev", TransformSpace_WorldPrev },
																  { "Local_Emitter", TransformSpace_Local_Emitter },
																  { "LocalPrev_Emitter", TransformSpace_LocalPrev_Emitter } });
		}
	}

	// With the defaults a new node converts from emitter space to world space, with rotation and
	// translation and without the emitter's scale. The four fields only notify when they change:
	// the pins are the same for every setting, so there is nothing to rebuild.
	HBO::CClassDefinition	*CParticleNodeTransform::BuildClassDefinition(CParticleNodeTransform *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeTransform>("CParticleNodeTransform");
		if (def == nullptr)
			return nullptr;
		// Built once and combined into each field below, so that no field is left without the
		// notification.
		const HBO::SFieldProperties	notify = FieldProp_Notify();
		def->SetCategory("Transforms")
			.AddField("InputSpace", p->m_InputSpace, SpaceFieldDesc(TransformSpace_Local_Emitter) | notify | HBO::FieldProp_Description("Coordinate-space to convert from."))
			.AddField("OutputSpace", p->m_OutputSpace, SpaceFieldDesc(TransformSpace_World) | notify | HBO::FieldProp_Description("Coordinate-space to convert to."))
			.AddField("TransformMode", p->m_TransformMode,
					  Nodegraph::EnumFieldDesc<u32>(TransformMode_Full, { { "Full", TransformMode_Full }, { "Rotate", TransformMode_Rotate },
																		  { "Translate", TransformMode_Translate } }) | notify |
					  HBO::FieldProp_Description("Whether or not to translate/rotate the input vector.\n'Full' performs full rotate+translate transformations."))
			.AddField("ApplyScale", p->m_ApplyScale, HBO::FieldProp_Default<bool>(false) | notify |
					  HBO::FieldProp_Description("If enabled, the transform will take into account the in-engine emitter scale & mirorring."));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeTransform)

	void	CParticleNodeTransform::HashSpecificData(CMD5 &md5)
	{
		CParticleNode::HashSpecificData(md5);
		// The position of a word tells the input space from the output space, so local to world
		// and world to local hash differently. The values go in as stored, without a range check,
		// and the flag becomes 1 or 0. A new node gives Local_Emitter, World, Full, 0.
		HashWords(md5, { m_InputSpace, m_OutputSpace, m_TransformMode, m_ApplyScale ? 1u : 0u });
	}

	// The orientation node below returns the same title, so the title alone does not tell the two
	// apart; their pin types and search keywords do.
	CStringUnicode	CParticleNodeTransform::StaticTitle() { return FromWide(L"XForm"); }
	CStringUnicode	CParticleNodeTransform::StaticDocumentation()
	{
		// The text separates its lines with markup tags, unlike the orientation node's text, which
		// uses line breaks.
		return FromWide(L"The transform node transforms an input 3D coordinate from a source space to a target space.<br/>"
						L"For example, a `float3` from local-space to world-space, or from world-space to local-space.<br/>"
						L"<br/>"
						L"Note: you should usually use the ready-made templates of the core template library instead of this raw node:"
						L"<ul><li>local position to world</li><li>local direction to world</li><li>world position to local</li>"
						L"<li>world direction to local</li><li>localspace</li></ul>");
	}
	CParticleNode::SKeywords	CParticleNodeTransform::StaticKeywords() { return ConstantKeywords("transform xform"); }

	// Each side has one pin, Value at index 0, so the flag alone picks the text. Any other index
	// gets an empty string. The texts refer to InputSpace and OutputSpace by their field names and
	// must follow if those are renamed.
	CStringUnicode	CParticleNodeTransform::PinDescription(u32 pinIndex, bool input) const
	{
		if (pinIndex != 0)
			return CStringUnicode();
		return FromWide(input ? L"3D vector in `InputSpace` coordinates" : L"Converted 3D vector in `OutputSpace` coordinates");
	}

	TRefPtr<CParticleNodeTransform>	CParticleNodeTransform::CreateInGraph(CParticleNodeGraph *graph)
	{
		// Both pins are fixed to Float3 instead of Auto, as the node works on 3D vectors only. No
		// setup function is passed, so the fields keep their defaults.
		return CreateCoreNode<CParticleNodeTransform>(graph, { { "Value", DataType_Float3 } }, { { "Value", DataType_Float3 } });
	}

	//----------------------------------------------------------------------------

	HBO::CClassDefinition	*CParticleNodeTransformOrientation::BuildClassDefinition(CParticleNodeTransformOrientation *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeTransformOrientation>("CParticleNodeTransformOrientation");
		if (def == nullptr)
			return nullptr;
		const HBO::SFieldProperties	notify = FieldProp_Notify();
		def->SetCategory("Transforms")
			.AddField("InputSpace", p->m_InputSpace, SpaceFieldDesc(TransformSpace_Local_Emitter) | notify | HBO::FieldProp_Description("Coordinate-space to convert from."))
			.AddField("OutputSpace", p->m_OutputSpace, SpaceFieldDesc(TransformSpace_World) | notify | HBO::FieldProp_Description("Coordinate-space to convert to."));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeTransformOrientation)

	void	CParticleNodeTransformOrientation::HashSpecificData(CMD5 &md5)
	{
		CParticleNode::HashSpecificData(md5);
		HashWords(md5, { m_InputSpace, m_OutputSpace });
	}

	CStringUnicode	CParticleNodeTransformOrientation::StaticTitle() { return FromWide(L"XForm"); }
	CStringUnicode	CParticleNodeTransformOrientation::StaticDocumentation()
	{
		return FromWide(L"The transform orientation node transforms an input orientation from a source space to a target space.\n"
						L"Like the `Transform` node, but for type `orientation`.");
	}
	CParticleNode::SKeywords	CParticleNodeTransformOrientation::StaticKeywords() { return ConstantKeywords("transform xform orientation"); }

	// Follows the same rule as the vector node: index 0 is the only pin on either side, and other
	// indices give an empty string.
	CStringUnicode	CParticleNodeTransformOrientation::PinDescription(u32 pinIndex, bool input) const
	{
		if (pinIndex != 0)
			return CStringUnicode();
		return FromWide(input ? L"Orientation in `InputSpace` coordinates" : L"Converted orientation in `OutputSpace` coordinates");
	}

	TRefPtr<CParticleNodeTransformOrientation>	CParticleNodeTransformOrientation::CreateInGraph(CParticleNodeGraph *graph)
	{
		// The pin type is what separates this node from the vector transform: both sides take an
		// orientation and do not adapt to what is connected.
		return CreateCoreNode<CParticleNodeTransformOrientation>(graph, { { "Value", DataType_Orientation } }, { { "Value", DataType_Orientation } });
	}
}
