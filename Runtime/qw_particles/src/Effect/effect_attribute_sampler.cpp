// The abstract attribute declaration and the attribute-sampler declaration:
// their class definitions, the name id and the sampler-type mapping.
#include "ps_attributes.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	CParticleAttributeDeclarationAbstract::CParticleAttributeDeclarationAbstract() {}
	CParticleAttributeDeclarationAbstract::~CParticleAttributeDeclarationAbstract() {}

	HBO::CClassDefinition	*CParticleAttributeDeclarationAbstract::BuildClassDefinition(CParticleAttributeDeclarationAbstract *p)
	{
		typedef CParticleAttributeDeclarationAbstract	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleAttributeDeclarationAbstract");
		if (def == nullptr)
			return nullptr;
		const HBO::SFieldProperties	notify = HBO::FieldProp_OnModified(&C::_NotifyModified);
		// The name has its own callback because its id must be refreshed as well; category,
		// privacy and pinning share the plain notification. Description has no callback, so
		// editing it does not notify referencers from here.
		def->AddField("ExportedName", p->m_ExportedName, HBO::FieldProp_Semantic(HBO::kSemantic_DisplayName) | HBO::FieldProp_OnModified(&C::_OnExportedNameModified))
			.AddField("CategoryName", p->m_CategoryName, notify | HBO::FieldProp_Description("Attribute category"))
			.AddField("Description", p->m_Description, HBO::FieldProp_Semantic(HBO::kSemantic_Description) |
					  HBO::FieldProp_Description("Just a \"user-to-user\" hint about what your attribute is"))
			.AddField("IsPrivate", p->m_IsPrivate, HBO::FieldProp_Default<bool>(false) | notify)
			.SetCategory("Internal")
			.AddField("Pinned", p->m_Pinned, HBO::FieldProp_Default<bool>(false) | notify |
					  HBO::FieldProp_Description("When enabled, this attribute will not be automatically removed when no more nodegraphs reference it"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleAttributeDeclarationAbstract)

	bool	CParticleAttributeDeclarationAbstract::VirtualLink()
	{
		const bool	linked = CBaseObject::VirtualLink();
		// The id is not a class field, so it has to be derived from the name once the object is
		// linked. If the base link fails, the id is left as it was.
		if (linked)
			_RefreshNameId();
		return linked;
	}

	bool	CParticleAttributeDeclarationAbstract::IsSampler() const
	{
		// Concrete declarations override this. The return value only matters where the assert does
		// not stop execution.
		QW_RELEASE_ASSERT_MESSAGE(false, "CParticleAttributeDeclarationAbstract::IsSampler() called on an unspecialized abstract attribute.");
		return false;
	}

	bool	CParticleAttributeDeclarationAbstract::_NotifyModified()
	{
		NotifyReferencers();
		return true;
	}

	bool	CParticleAttributeDeclarationAbstract::_OnExportedNameModified()
	{
		// The id is refreshed before the notification, so a referencer that looks it up in
		// response sees the new name.
		_RefreshNameId();
		return _NotifyModified();
	}

	void	CParticleAttributeDeclarationAbstract::_RefreshNameId()
	{
		m_ExportedNameId = CStringId(m_ExportedName);
	}

	//----------------------------------------------------------------------------

	namespace
	{
		// Script sampler type id of each sampler type, 1 to 10.
		constexpr u32	kSamplerScriptTypes[] = { 0, 22, 18, 14, 23, 15, 16, 17, 20, 21, 19 };
		// Eleven entries, counting the unused one at index 0. The name table in
		// BuildClassDefinition is walked with this same count, so both tables must grow together.
		constexpr u32	kSamplerTypeCount = sizeof(kSamplerScriptTypes) / sizeof(kSamplerScriptTypes[0]);

		const PParticleSamplerDescriptor	&EmptySamplerDescriptor()
		{
			// Lets the accessor return a reference even when there is no descriptor; what it
			// refers to is a null pointer that lives until program exit.
			static const PParticleSamplerDescriptor	kEmpty;
			return kEmpty;
		}
	}

	CParticleAttributeSamplerDeclaration::CParticleAttributeSamplerDeclaration() {}
	CParticleAttributeSamplerDeclaration::~CParticleAttributeSamplerDeclaration() {}

	HBO::CClassDefinition	*CParticleAttributeSamplerDeclaration::BuildClassDefinition(CParticleAttributeSamplerDeclaration *p)
	{
		typedef CParticleAttributeSamplerDeclaration	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleAttributeSamplerDeclaration");
		if (def == nullptr)
			return nullptr;
		const HBO::SFieldProperties	notify = HBO::FieldProp_OnModified(&C::_NotifyModified);
		HBO::TFieldDesc<ESamplerType>	type = HBO::FieldProp_Default<ESamplerType>(SamplerType_None);
		// Indexed by the ESamplerType value, so the order matters: entry 3, "Curve", is registered
		// as ESamplerType(3). Reordering the names would change what a stored name loads as.
		static const char	*const	kNames[] = { "None", "Animtrack", "Audio", "Curve", "EventStream", "Geometry", "Image", "ImageAtlas", "Grid", "Text", "VectorField" };
		for (u32 i = 0; i < kSamplerTypeCount; ++i)
			type = type | HBO::FieldProp_EnumValue<ESamplerType>(kNames[i], ESamplerType(i));
		def->AddField("ExportedType", p->m_ExportedType, type | notify | HBO::FieldProp_Description("Attribute sampler type"))
			.SetCategory("Internal")
			.AddField("AttribSamplerDefaultValue", p->m_AttribSamplerDefaultValue)
			.AddField("UsageFlags", p->m_UsageFlags, HBO::FieldProp_Default<u32>(0u) | notify);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleAttributeSamplerDeclaration)

	const PParticleSamplerDescriptor	&CParticleAttributeSamplerDeclaration::GetDefaultSamplerDescriptor() const
	{
		// An object of another class yields the empty descriptor. The reference returned otherwise
		// points into the resource, so a caller that outlives the resource must copy the pointer.
		const CResourceDescriptor	*desc = HBO::Cast<CResourceDescriptor>(m_AttribSamplerDefaultValue.TRefPtr<CBaseObject>::Get());
		return desc != nullptr ? desc->m_SamplerDescriptor : EmptySamplerDescriptor();
	}

	u32		CParticleAttributeSamplerDeclaration::SamplerTypeToScriptType(s32 samplerType)
	{
		// The sign is checked before the cast to unsigned. Type 3 gives 14, while 0, negative
		// values and 11 or more give 0.
		return samplerType > 0 && u32(samplerType) < kSamplerTypeCount ? kSamplerScriptTypes[samplerType] : 0;
	}

	s32		CParticleAttributeSamplerDeclaration::ScriptTypeToSamplerType(u32 scriptType)
	{
		// The inverse of SamplerTypeToScriptType: 14 gives 3. Index 0 is left out because it
		// stands for no type; script type 0 or an unknown one ends in SamplerType_None.
		for (u32 i = 1; i < kSamplerTypeCount; ++i)
		{
			if (kSamplerScriptTypes[i] == scriptType)
				return s32(i);
		}
		return SamplerType_None;
	}
}
