#include "hbo_field_definition.h"
#include "hbo_class_definition.h"
#include "hbo_value_ops.h"
#include "hbo_base_object.h"
#include "hbo_context.h"

namespace Flarewisp
{
	namespace HBO
	{
		namespace
		{
			const CFieldDefinition_Null	g_NullField;

			// Address of m_Min (0), m_Max (1) or m_Default (2) of the typed record.
			const void	*_TypedMember(const CFieldDefinition &field, u32 which)
			{
				const CFieldType	type = field.Type();
				return VisitGenericType<const void*>(type.SubType(), nullptr, [&](auto *tag) -> const void*
				{
					typedef std::remove_pointer_t<decltype(tag)>	T;
					if (type.IsArray())
					{
						const TFieldProperties<TFieldArray<T>>	&p = static_cast<const TFieldProperties<TFieldArray<T>>&>(field.Properties());
						return which == 0 ? static_cast<const void*>(&p.m_Min) : which == 1 ? static_cast<const void*>(&p.m_Max) : static_cast<const void*>(&p.m_Default);
					}
					const TFieldProperties<T>	&p = static_cast<const TFieldProperties<T>&>(field.Properties());
					return which == 0 ? static_cast<const void*>(&p.m_Min) : which == 1 ? static_cast<const void*>(&p.m_Max) : static_cast<const void*>(&p.m_Default);
				});
			}

			// Element type word of a field's bounds.
			u32		_BoundType(const CFieldDefinition &field) { return field.Type().SubType(); }
		}

		const CFieldDefinition	&NullField() { return g_NullField; }

		CFieldDefinition::CFieldDefinition(CClassDefinition *classDef, const char *name, SFieldProperties *props, u32 typeWord, const void *memberInPrototype)
		:	m_Type(typeWord)
		,	m_MemberOffset(reinterpret_cast<sreg>(memberInPrototype))
		,	m_Properties(props)
		,	m_ClassDefinition(classDef)
		,	m_Name(name)
		,	m_Category(classDef != nullptr ? classDef->CurrentCategory() : nullptr)
		{
		}

		CFieldDefinition	&CFieldDefinition::SetCategory(const char *name)
		{
			if (m_ClassDefinition != nullptr)
				m_ClassDefinition->SetCategory(name);
			return *this;
		}

		void	CFieldDefinition::Rebase(const void *prototype)
		{
			m_MemberOffset -= reinterpret_cast<sreg>(prototype);
		}

		void	CFieldDefinition::Bind(const void *prototype)
		{
			Rebase(prototype);
			const CFieldType	type = Type();
			// The named-value list is reachable through the record only when it has entries.
			bool	hasValues = false;
			VisitGenericType<bool>(type.SubType(), false, [&](auto *tag)
			{
				typedef std::remove_pointer_t<decltype(tag)>	T;
				if (type.IsArray())
					hasValues = static_cast<TFieldProperties<TFieldArray<T>>&>(*m_Properties).m_EnumValueList.Count() != 0;
				else
				{
					TFieldProperties<T>	&p = static_cast<TFieldProperties<T>&>(*m_Properties);
					hasValues = p.m_EnumValueList.Count() != 0;
					if ((p.m_Flags & FieldFlag_HasDefault) == 0)
					{
						p.m_Flags |= FieldFlag_HasDefault;
						if constexpr (kIsPlainValue<T>)
						{
							// The first named value, else the zero value: never what the
							// prototype's constructor left in the member.
							if (hasValues)
								p.m_Default = p.m_EnumValueList[0].m_Value;
							else
								p.m_Default = T();
						}
						else if constexpr (std::is_same_v<T, CString>)
						{
							if (hasValues)
								p.m_Default = p.m_EnumValueList[0].m_Value;
						}
					}
				}
				return true;
			});
			if (!hasValues)
				m_Properties->m_EnumValues = nullptr;
			const u32	sub = type.SubType();
			m_PlainWidth = !type.IsArray() && sub >= GenericType_Bool && sub <= GenericType_Float4 ? ValueWidth(sub) : 0;
			m_BoundDefault = DefaultValuePtr();
		}

		const void	*CFieldDefinition::DefaultValuePtr() const
		{
			return _TypedMember(*this, 2);
		}

		bool	CFieldDefinition::ApplyDefault(CBaseObject *object) const
		{
			const void	*def = DefaultValuePtr();
			return def != nullptr && CInternals::SetField(object, *this, def);
		}

		bool	CFieldDefinition::ResetToDefault(CBaseObject *object) const
		{
			const void	*def = m_BoundDefault != nullptr ? m_BoundDefault : DefaultValuePtr();
			return def != nullptr && AssignValue(m_Type, ValueAddress(object), def);
		}

		bool	CFieldDefinition::IsDefault(const CBaseObject *object) const
		{
			const void	*def = DefaultValuePtr();
			return def != nullptr && EqualValues(m_Type, ValueAddress(object), def);
		}

		bool	CFieldDefinition::Equals(const CBaseObject *object, const void *value) const
		{
			return EqualValues(m_Type, ValueAddress(object), value);
		}

		bool	CFieldDefinition::SetValue(CBaseObject *object, const void *value) const
		{
			return CInternals::SetField(object, *this, value);
		}

		const void	*CFieldDefinition::MinMaxPtr(u32 i) const
		{
			if (Type().SubType() > GenericType_Float4 || i > 2)
				return nullptr;
			if ((i == 0 && (Flags() & FieldFlag_HasMin) == 0) || (i == 1 && (Flags() & FieldFlag_HasMax) == 0))
				return nullptr;
			return _TypedMember(*this, i);
		}

		bool	CFieldDefinition::GetMin(void *out) const
		{
			const void	*p = MinMaxPtr(0);
			return p != nullptr && AssignValue(_BoundType(*this), out, p);
		}

		bool	CFieldDefinition::GetMax(void *out) const
		{
			const void	*p = MinMaxPtr(1);
			return p != nullptr && AssignValue(_BoundType(*this), out, p);
		}

		void	CFieldDefinition::GetRange(SRange &out) const
		{
			out.m_Flags = Flags() & (FieldFlag_HasMin | FieldFlag_HasMax);
			out.m_Min = MinMaxPtr(0);
			out.m_Max = MinMaxPtr(1);
		}

		bool	CFieldDefinition::NotifyModifiedInPlace(CBaseObject *object, const void *address) const
		{
			if (address == nullptr)
				address = ValueAddress(object);
			if (m_Properties->m_OnChanged.Present() && !m_Properties->m_OnChanged.Invoke(object, address))
				return false;
			if (m_Properties->m_OnModified.Present() && !m_Properties->m_OnModified.Invoke(object))
				return false;
			if (object->Context() != nullptr && object->Context()->ListenerCount() != 0)
				object->Context()->_BroadcastFieldEvent(object, *this, FieldEvent_Done);
			return true;
		}

		bool	CFieldDefinition::IsIgnored(const CBaseObject *object) const
		{
			return m_Properties->m_IsIgnored.Present() && m_Properties->m_IsIgnored.Invoke(const_cast<CBaseObject*>(object));
		}
	}
}
