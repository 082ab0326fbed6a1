/*
 * Describes two test classes to the runtime's reflection. Each builder creates a definition under
 * the class name, adds any fields, and finalizes it with the prototype object it was given.
 */
#include "baker_test_classes.h"

#include "hbo_class_definition.h"

namespace QwBakerTest
{
	HBO::CClassDefinition	*CBakeTestObject::BuildClassDefinition(CBakeTestObject *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CBakeTestObject>("CBakeTestObject");
		if (def == nullptr)
			return nullptr;
		// The string names are what field lookups match. Origin combines a path semantic with the
		// transient flag, while Link and Links carry no semantic.
		def->AddField("Name", p->m_Name)
			.AddField("Texture", p->m_Texture, HBO::FieldProp_Semantic(13))
			.AddField("Textures", p->m_Textures, HBO::FieldProp_Semantic(1))
			.AddField("Sound", p->m_Sound, HBO::FieldProp_Semantic(16))
			.AddField("Origin", p->m_Origin, HBO::FieldProp_Semantic(13) | HBO::FieldProp_Transient())
			.AddField("Label", p->m_Label, HBO::FieldProp_Semantic(17))
			.AddField("Link", p->m_Link)
			.AddField("Links", p->m_Links);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CBakeTestObject)

	HBO::CClassDefinition	*CEditorTestNote::BuildClassDefinition(CEditorTestNote *p)
	{
		// Adds no fields of its own; only the class name sets it apart from its base.
		return HBO::FinalizeClassDefinition(HBO::NewClassDefinition<CEditorTestNote>("CEditorTestNote"), p);
	}
	HBO_DEFINE_CLASS(CEditorTestNote)
}
