// Class definitions: the field table of one reflected class.
//
// Built once, while the class declares itself (hbo_declaration.h), by the
// class's builder: construct, declare each own field with AddField (which
// allocates the typed field definition, appends it and merges its
// description), switch categories with SetCategory, then Finalize against
// the prototype. The end of the declaration then prefixes the direct base's
// list of all fields and numbers the own fields after it.
//
//   CClassDefinition	*def = Mem::New<CClassDefinition>("CMyClass", u32(sizeof(CMyClass)));
//   def->AddField("Rate", proto->m_Rate, HBO::FieldProp_Default<float>(1.0f))
//       .AddField("Name", proto->m_Name, HBO::FieldProp_Semantic(27));
//   def->Finalize(proto);
//
// A field that cannot be allocated or appended marks the definition failed:
// the registration then fails instead of losing the field from saved files.
#pragma once

#include "hbo_field_definition.h"
#include "kr_mem.h"

namespace Flarewisp
{
	namespace HBO
	{
		class CHandler;

		class CClassDefinition
		{
		public:
			CClassDefinition() = default;
			CClassDefinition(const char *name, u32 objectSize) : m_Name(name), m_ObjectSize(objectSize) {}
			~CClassDefinition();
			CClassDefinition(const CClassDefinition &) = delete;
			CClassDefinition	&operator=(const CClassDefinition &) = delete;

			const char			*Name() const { return m_Name; }
			const char			*CurrentCategory() const { return m_CurrentCategory; }
			s32					DisplayNameIndex() const { return m_DisplayNameIndex; }
			s32					DescriptionIndex() const { return m_DescriptionIndex; }
			u32					ObjectSize() const { return m_ObjectSize; }
			u32					InheritedFieldCount() const { return m_InheritedCount; }
			TMemoryView<CFieldDefinition* const>	OwnFields() const { return TMemoryView<CFieldDefinition* const>(m_OwnFields.Data(), m_OwnFields.Count()); }
			TMemoryView<CFieldDefinition* const>	AllFields() const { return TMemoryView<CFieldDefinition* const>(m_AllFields.Data(), m_AllFields.Count()); }
			u32					FieldCount() const { return m_AllFields.Count(); }
			CFieldDefinition	*Field(u32 index) const { return m_AllFields[index]; }
			bool				Failed() const { return m_Failed; }

			void				SetName(const char *name) { m_Name = name; }
			void				SetObjectSize(u32 size) { m_ObjectSize = size; }
			CClassDefinition	&SetCategory(const char *name) { m_CurrentCategory = name; return *this; }

			// Appends an own field (growth N + N/2 + 8). False, and the definition
			// is marked failed, when the list cannot grow.
			bool				AddField(CFieldDefinition *field);

			// Declares a field of member type T: allocates its typed definition
			// (object allocation), appends it, merges `desc` into its record and,
			// for links, records the target class. Returns the new field, or the
			// null field when out of memory (the definition is then failed), so
			// declarations chain either way.
			template<typename T>
			CFieldDefinition	&AddField(const char *name, T &member, const TFieldDesc<T> &desc = TFieldDesc<T>());

			// Shrinks the own list, binds every own field to the prototype and
			// records the fields with semantic codes 27 and 28 (own positions).
			void				Finalize(const void *prototype);

			// End of declaration (see HBO::CInternals::EndClassDefinition).
			void				_CompleteFrom(const CClassDefinition *base);
			void				_MarkFailed() { m_Failed = true; }

		private:
			template<typename T> struct TLinkTarget { static CHandler **Handler() { return nullptr; } };
			template<typename C> struct TLinkTarget<TClassLink<C>> { static CHandler **Handler() { return &C::m_Handler; } };
			template<typename C> struct TLinkTarget<TFieldArray<TClassLink<C>>> { static CHandler **Handler() { return &C::m_Handler; } };

			const char					*m_Name = nullptr;
			const char					*m_CurrentCategory = "General";
			s32							m_DisplayNameIndex = -1;
			s32							m_DescriptionIndex = -1;
			u32							m_ObjectSize = 0;
			u32							m_InheritedCount = 0;
			TArray<CFieldDefinition*>	m_OwnFields;
			TArray<CFieldDefinition*>	m_AllFields;
			bool						m_Failed = false;
			bool						m_Completed = false;
		};

		template<typename T>
		CFieldDefinition	&CClassDefinition::AddField(const char *name, T &member, const TFieldDesc<T> &desc)
		{
			TFieldDefinition_Impl<T>	*field = Mem::New<TFieldDefinition_Impl<T>>(this, name, member);
			if (field == nullptr)
			{
				m_Failed = true;
				return const_cast<CFieldDefinition&>(NullField());
			}
			field->TypedProperties().m_LinkHandler = TLinkTarget<T>::Handler();
			if (!AddField(field))
			{
				Mem::Delete(field);
				return const_cast<CFieldDefinition&>(NullField());
			}
			field->Apply(desc);
			return *field;
		}

		template<typename T>
		CFieldDefinition	&CFieldDefinition::AddField(const char *name, T &member, const TFieldDesc<T> &desc)
		{
			// The null field has no class: a chain broken by a failure stays broken
			// (the class definition is already marked failed).
			if (m_ClassDefinition == nullptr)
				return *this;
			return m_ClassDefinition->AddField(name, member, desc);
		}
	}
}
