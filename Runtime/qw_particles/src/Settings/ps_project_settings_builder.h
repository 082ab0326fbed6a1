// The class-definition builder of the sections declared from generated
// field tables: each row of the table included after QW_SETTINGS_BUILD
// declares its field, in table order, under its category.
#pragma once

#include "ps_project_settings_sections.h"

#include "hbo_class_definition.h"

// Inside Class::BuildClassDefinition(Class *p): `C` names the class, `def`
// the definition under construction.
#define QW_SETTINGS_FIELD(_Category, _Name, _Type, _Desc)		\
	def->SetCategory(_Category);								\
	def->AddField(#_Name, p->m_##_Name, _Desc);

#define QW_SETTINGS_DEFINITION_BEGIN(_Class)													\
	::Flarewisp::HBO::CClassDefinition	*_Class::BuildClassDefinition(_Class *p)				\
	{																							\
		typedef _Class	C;																		\
		::Flarewisp::HBO::CClassDefinition	*def = ::Flarewisp::HBO::NewClassDefinition<C>(#_Class);	\
		if (def == nullptr)																		\
			return nullptr;

// A second registration of the name builds nothing and reports what the
// first one left.
#define QW_SETTINGS_DEFINITION_END(_Class)														\
		return ::Flarewisp::HBO::FinalizeClassDefinition(def, p);								\
	}																							\
	::Flarewisp::HBO::CHandler			*_Class::m_Handler = nullptr;							\
	::Flarewisp::HBO::CClassDefinition	*_Class::m_ClassDefinition = nullptr;					\
	bool	_Class::RegisterHandler()															\
	{																							\
		(void)::Flarewisp::HBO::RegisterClass<_Class>(#_Class);									\
		return m_ClassDefinition != nullptr;													\
	}
