// Field definitions: one per reflected member of a class.
//
// A field definition names a member, gives its type word, locates it in an
// object (its member offset) and carries its attribute record. It is built
// while its class declares itself (hbo_class_definition.h), bound to the
// class when the declaration ends (Bind: the prototype address becomes an
// offset, every single-value field gets a default), then stays read-only
// until the class unregisters.
//
// Defaults: ResetToDefault copies the default into the member with no
// callback, range check or listener (object creation does this);
// ApplyDefault assigns it through HBO::CInternals::SetField like any write;
// DefaultValuePtr gives the default's address.
//
// The null field definition (code 20) stands for "no field" wherever a
// definition is expected.
#pragma once

#include "hbo_field_properties.h"

namespace Flarewisp
{
	class CBaseObject;

	namespace HBO
	{
		class CClassDefinition;

		class CFieldDefinition
		{
		public:
			CFieldDefinition(CClassDefinition *classDef, const char *name, SFieldProperties *props, u32 typeWord, const void *memberInPrototype);
			virtual ~CFieldDefinition() = default;
			CFieldDefinition(const CFieldDefinition &) = delete;
			CFieldDefinition	&operator=(const CFieldDefinition &) = delete;

			CFieldType				Type() const { return CFieldType(m_Type); }
			s64						MemberOffset() const { return m_MemberOffset; }
			SFieldProperties		&Properties() { return *m_Properties; }
			const SFieldProperties	&Properties() const { return *m_Properties; }
			CClassDefinition		*ClassDefinition() const { return m_ClassDefinition; }
			s32						Index() const { return m_Index; }
			const char				*Name() const { return m_Name; }
			const char				*Category() const { return m_Category; }
			u32						Flags() const { return m_Properties->m_Flags; }

			// Sets the class definition's current category: fields declared
			// afterwards take it, this one keeps its own. Returns this field.
			CFieldDefinition		&SetCategory(const char *name);

			// Declares the next field of the same class (see CClassDefinition::AddField).
			template<typename T>
			CFieldDefinition		&AddField(const char *name, T &member, const TFieldDesc<T> &desc = TFieldDesc<T>());

			void					Bind(const void *prototype);
			void					Rebase(const void *prototype);

			void					*ValueAddress(void *object) const { return static_cast<u8*>(object) + m_MemberOffset; }
			const void				*ValueAddress(const void *object) const { return static_cast<const u8*>(object) + m_MemberOffset; }

			const void				*DefaultValuePtr() const;			// null for codes above 19
			bool					ApplyDefault(CBaseObject *object) const;
			bool					ResetToDefault(CBaseObject *object) const;
			bool					IsDefault(const CBaseObject *object) const;
			bool					Equals(const CBaseObject *object, const void *value) const;
			bool					SetValue(CBaseObject *object, const void *value) const;

			const void				*MinMaxPtr(u32 i) const;			// 0 min, 1 max (null unless flagged), 2 default
			bool					GetMin(void *out) const;
			bool					GetMax(void *out) const;
			struct SRange
			{
				u32			m_Flags;		// the record's flags & 3
				const void	*m_Min;			// null unless flagged
				const void	*m_Max;
			};
			void					GetRange(SRange &out) const;

			// For code that changed the member directly: changed callback (with
			// `address`, the member itself when null), modified callback, then
			// field event 3 to the context's listeners.
			bool					NotifyModifiedInPlace(CBaseObject *object, const void *address = nullptr) const;
			bool					IsIgnored(const CBaseObject *object) const;
			// The ignore query as a state: 0 when the field applies, non-zero otherwise.
			u32						InvokeCallback(const CBaseObject *object) const { return IsIgnored(object) ? 1u : 0u; }

			void					_SetIndex(s32 index) { m_Index = index; }
			// Bytes of a plain single value (codes 3 to 18), 0 for the others:
			// creation copies such defaults directly.
			u32						_PlainWidth() const { return m_PlainWidth; }
			const void				*_BoundDefault() const { return m_BoundDefault; }
			const u32				&_TypeWord() const { return m_Type; }

		protected:
			u32						m_Type;
			s64						m_MemberOffset;		// the member's address in the prototype until bound
			SFieldProperties		*m_Properties;
			CClassDefinition		*m_ClassDefinition;
			s32						m_Index = -1;
			const char				*m_Name;
			const char				*m_Category;
			u32						m_PlainWidth = 0;		// set by Bind
			const void				*m_BoundDefault = nullptr;
		};

		// The typed definition: the base part followed by its own record.
		template<typename T>
		class TFieldDefinition_Impl : public CFieldDefinition
		{
		public:
			typedef typename TGenericType<T>::Storage	Storage;

			TFieldDefinition_Impl(CClassDefinition *classDef, const char *name, T &member)
			:	CFieldDefinition(classDef, name, nullptr, TGenericType<T>::kWord, &member)
			{
				m_Properties = &m_Props;
			}

			TFieldProperties<Storage>		&TypedProperties() { return m_Props; }
			const TFieldProperties<Storage>	&TypedProperties() const { return m_Props; }

			// Merges a description into the field's own record.
			void	Apply(const TFieldProperties<Storage> &desc) { TFieldProperties<Storage>::Apply(m_Props, desc); }

		private:
			TFieldProperties<Storage>	m_Props;
		};

		class CFieldDefinition_Null : public CFieldDefinition
		{
		public:
			CFieldDefinition_Null() : CFieldDefinition(nullptr, nullptr, &m_Empty, GenericType_Null, nullptr) {}
		private:
			SFieldProperties	m_Empty;
		};

		// The process-wide null field.
		const CFieldDefinition	&NullField();
	}
}
