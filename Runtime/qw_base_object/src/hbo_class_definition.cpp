#include "hbo_class_definition.h"
#include "hbo_declaration.h"

namespace Flarewisp
{
	namespace HBO
	{
		CClassDefinition::~CClassDefinition()
		{
			m_AllFields.Clean();
			for (CFieldDefinition *field : m_OwnFields)
				Mem::Delete(field);
			m_OwnFields.Clean();
		}

		bool	CClassDefinition::AddField(CFieldDefinition *field)
		{
			if (field == nullptr || m_OwnFields.PushBack(field) == kInvalidIndex)
			{
				m_Failed = true;
				return false;
			}
			return true;
		}

		void	CClassDefinition::Finalize(const void *prototype)
		{
			m_OwnFields.Compact();
			for (u32 i = 0; i < m_OwnFields.Count(); ++i)
			{
				CFieldDefinition	*field = m_OwnFields[i];
				field->Bind(prototype);
				const SFieldProperties	&props = field->Properties();
				if ((props.m_Flags & FieldFlag_HasSemantic) == 0)
					continue;
				if (props.m_Semantic == kSemantic_DisplayName)
					m_DisplayNameIndex = s32(i);
				else if (props.m_Semantic == kSemantic_Description)
					m_DescriptionIndex = s32(i);
			}
		}

		void	CClassDefinition::_CompleteFrom(const CClassDefinition *base)
		{
			// Always rebuilt from the base's list (or nothing), so a definition
			// completed twice does not count its own fields as inherited.
			if (base == nullptr || base != this)
			{
				m_AllFields.Clear();
				if (base != nullptr && base->m_AllFields.Count() != 0)
				{
					if (m_AllFields.Reserve(base->m_AllFields.Count()))
						m_AllFields.PushBack(base->m_AllFields.View());
					else
						m_Failed = true;
				}
			}
			m_InheritedCount = m_AllFields.Count();
			if (m_OwnFields.Count() != 0)
			{
				if (m_AllFields.Reserve(u64(m_InheritedCount) + m_OwnFields.Count()) &&
					m_AllFields.PushBack(m_OwnFields.View()) != kInvalidIndex)
				{
					for (u32 i = m_InheritedCount; i < m_AllFields.Count(); ++i)
						m_AllFields[i]->_SetIndex(s32(i));
				}
				else
					m_Failed = true;
			}
			// Own special fields move up by the inherited count; otherwise the base's.
			if (m_DisplayNameIndex >= 0 && !m_Completed)
				m_DisplayNameIndex += s32(m_InheritedCount);
			else if (m_DisplayNameIndex < 0)
				m_DisplayNameIndex = base != nullptr ? base->m_DisplayNameIndex : -1;
			if (m_DescriptionIndex >= 0 && !m_Completed)
				m_DescriptionIndex += s32(m_InheritedCount);
			else if (m_DescriptionIndex < 0)
				m_DescriptionIndex = base != nullptr ? base->m_DescriptionIndex : -1;
			m_Completed = true;
		}

		CClassDefinition	*FinalizeClassDefinition(CClassDefinition *def, const void *prototype)
		{
			if (def == nullptr)
				return nullptr;
			def->Finalize(prototype);
			if (def->Failed())
			{
				Mem::Delete(def);
				return nullptr;
			}
			return def;
		}
	}
}
