// Attribute records of reflected fields.
//
// SFieldProperties holds what every field may carry: flags, four member
// callbacks, the class a link must point to, a semantic code, a help text and
// (through m_EnumValues) the field's list of named values. TFieldProperties<T>
// adds the typed minimum, maximum and default and the named-value list; for
// an array field (T = TFieldArray<E>) the bounds are of the element type and
// the default is a whole array.
//
// Declarations build records with the FieldProp_* builders and join them with
// `|` (Combine): the right side's description, semantic code and present
// callbacks win, flags are OR-ed, the right side's flagged typed values are
// taken and the named-value lists are joined (the longer list first, the left
// one on a tie). m_LinkHandler and m_EnumValues always come from the left.
//
//   HBO::FieldProp_Default<float>(1.0f) | HBO::FieldProp_MinMax<float>(0.0f, 10.0f)
//     | HBO::FieldProp_Description("Spawn rate") | HBO::FieldProp_OnModified(&CMyClass::_OnRateModified)
//
// Semantic codes: 27 marks the display-name field, 28 the description field;
// every other code is carried for other subsystems.
#pragma once

#include "hbo_value_traits.h"

namespace Flarewisp
{
	class CBaseObject;

	namespace HBO
	{
		class CHandler;

		enum EFieldFlags : u32
		{
			FieldFlag_HasMin = 1,
			FieldFlag_HasMax = 2,
			FieldFlag_HasDefault = 4,
			FieldFlag_HasSemantic = 8,
			FieldFlag_AlwaysSave = 16,		// written even when equal to the default
			FieldFlag_Transient = 32,		// never written, not reset when absent, skipped by link walks of merges
			FieldFlag_NoSave = 64,			// never written, not reset when absent
			FieldFlag_Reserved128 = 128,	// carried, combined and merged; nothing reads it
			// Link fields: an entry the text reader leaves empty (its UID names no
			// object the file kept: one of a class the runtime does not know,
			// which the reader dropped, or none at all) is one the declaring
			// class copes with, so the reader warns of it. In any other link
			// field it is an error: the read lost what the file says.
			FieldFlag_LostLinksTolerated = 256,
		};

		static constexpr s32	kSemantic_DisplayName = 27;
		static constexpr s32	kSemantic_Description = 28;

		//----------------------------------------------------------------------------
		// A member function of the declaring class, called on the object whose
		// field is concerned. Three words: the typed trampoline, then the member
		// function pointer itself (function word and this-adjustment). Present
		// when the trampoline is set. The four uses and their signatures:
		//   m_OnModified  bool C::f()                               after a store
		//   m_OnChanged   bool C::f(const void *previous)           after a store
		//   m_OnAccept    bool C::f(const void *value, bool array)  before a store
		//   m_IsIgnored   bool C::f()                               field-ignore query

		struct SFieldCallback
		{
			typedef bool	(*FThunk)(CBaseObject *object, const SFieldCallback &callback, const void *arg, bool flag);

			FThunk	m_Thunk = nullptr;
			u64		m_Method[2] = {};

			bool	Present() const { return m_Thunk != nullptr; }
			bool	Invoke(CBaseObject *object, const void *arg = nullptr, bool flag = false) const { return m_Thunk(object, *this, arg, flag); }

			template<typename C>
			static SFieldCallback	Make(bool (C::*method)()) { return _Make<C>(method, &_Call0<C>); }
			template<typename C>
			static SFieldCallback	Make(bool (C::*method)(const void*)) { return _Make<C>(method, &_Call1<C>); }
			template<typename C>
			static SFieldCallback	Make(bool (C::*method)(const void*, bool)) { return _Make<C>(method, &_Call2<C>); }

		private:
			template<typename C, typename M>
			static SFieldCallback	_Make(M method, FThunk thunk)
			{
				static_assert(sizeof(M) <= sizeof(m_Method));
				SFieldCallback	cb;
				cb.m_Thunk = thunk;
				memcpy(cb.m_Method, &method, sizeof(M));
				return cb;
			}
			template<typename M>
			static M	_Method(const SFieldCallback &cb) { M m; memcpy(static_cast<void*>(&m), cb.m_Method, sizeof(M)); return m; }

			template<typename C>
			static bool	_Call0(CBaseObject *o, const SFieldCallback &cb, const void *, bool) { return (static_cast<C*>(o)->*_Method<bool (C::*)()>(cb))(); }
			template<typename C>
			static bool	_Call1(CBaseObject *o, const SFieldCallback &cb, const void *a, bool) { return (static_cast<C*>(o)->*_Method<bool (C::*)(const void*)>(cb))(a); }
			template<typename C>
			static bool	_Call2(CBaseObject *o, const SFieldCallback &cb, const void *a, bool f) { return (static_cast<C*>(o)->*_Method<bool (C::*)(const void*, bool)>(cb))(a, f); }
		};
		static_assert(sizeof(SFieldCallback) == 24);

		//----------------------------------------------------------------------------

		struct SFieldProperties
		{
			u32				m_Flags = 0;
			SFieldCallback	m_OnModified;
			SFieldCallback	m_OnChanged;
			SFieldCallback	m_OnAccept;
			SFieldCallback	m_IsIgnored;
			CHandler		**m_LinkHandler = nullptr;	// link fields: address of the target class's handler static
			s32				m_Semantic = 0;
			const char		*m_Description = nullptr;
			void			*m_EnumValues = nullptr;	// the typed record's named-value list, null when empty

			SFieldProperties() = default;
			explicit SFieldProperties(void *enumValueList) : m_EnumValues(enumValueList) {}

			static SFieldProperties	Combine(const SFieldProperties &left, const SFieldProperties &right)
			{
				SFieldProperties	r = left;
				r.Merge(right);
				return r;
			}
			// Right's description, semantic code and present callbacks override;
			// flags are OR-ed; m_LinkHandler and m_EnumValues stay.
			void	Merge(const SFieldProperties &other)
			{
				if (other.m_Description != nullptr)
					m_Description = other.m_Description;
				if ((other.m_Flags & FieldFlag_HasSemantic) != 0)
					m_Semantic = other.m_Semantic;
				MergeCallbacks(other);
				m_Flags |= other.m_Flags;
			}
			void	MergeCallbacks(const SFieldProperties &other)
			{
				if (other.m_OnModified.Present())
					m_OnModified = other.m_OnModified;
				if (other.m_OnChanged.Present())
					m_OnChanged = other.m_OnChanged;
				if (other.m_OnAccept.Present())
					m_OnAccept = other.m_OnAccept;
				if (other.m_IsIgnored.Present())
					m_IsIgnored = other.m_IsIgnored;
			}
		};

		inline SFieldProperties	operator|(const SFieldProperties &left, const SFieldProperties &right) { return SFieldProperties::Combine(left, right); }

		//----------------------------------------------------------------------------

		template<typename T>
		struct SFieldEnumValue
		{
			const char	*m_Name = nullptr;
			T			m_Value{};
		};

		template<typename T> struct TElementOf { typedef T Type; };
		template<typename E> struct TElementOf<TFieldArray<E>> { typedef E Type; };

		// The typed record; T is a storage type (see TGenericType<>::Storage).
		template<typename T>
		struct TFieldProperties : public SFieldProperties
		{
			typedef typename TElementOf<T>::Type	Element;
			typedef SFieldEnumValue<Element>		EnumValue;

			Element				m_Min{};
			Element				m_Max{};
			T					m_Default{};
			TArray<EnumValue>	m_EnumValueList;

			TFieldProperties() : SFieldProperties(&m_EnumValueList) {}
			TFieldProperties(const SFieldProperties &base) : SFieldProperties(base) { m_EnumValues = &m_EnumValueList; }
			TFieldProperties(const TFieldProperties &other) : SFieldProperties(other)
			{
				m_EnumValues = &m_EnumValueList;
				CopyTypedValues(other, FieldFlag_HasMin | FieldFlag_HasMax | FieldFlag_HasDefault);
				_CopyList(other);
			}
			TFieldProperties	&operator=(const TFieldProperties &other)
			{
				if (this != &other)
				{
					static_cast<SFieldProperties&>(*this) = other;
					m_EnumValues = &m_EnumValueList;
					CopyTypedValues(other, FieldFlag_HasMin | FieldFlag_HasMax | FieldFlag_HasDefault);
					_CopyList(other);
				}
				return *this;
			}

			// Copies the typed values of `other` that `mask` selects among its flags.
			void	CopyTypedValues(const TFieldProperties &other, u32 mask)
			{
				const u32	flags = other.m_Flags & mask;
				if ((flags & FieldFlag_HasMin) != 0)
					TValueTraits<Element>::Assign(m_Min, other.m_Min);
				if ((flags & FieldFlag_HasMax) != 0)
					TValueTraits<Element>::Assign(m_Max, other.m_Max);
				if ((flags & FieldFlag_HasDefault) != 0)
					TValueTraits<T>::Assign(m_Default, other.m_Default);
			}

			// Merge of the typed record: the base merge, the right side's flagged
			// values, the joined named-value lists (longer list first, left on a
			// tie). A list that cannot grow stays as it was.
			void	Merge(const TFieldProperties &other)
			{
				CopyTypedValues(other, other.m_Flags);
				if constexpr (std::is_copy_constructible_v<EnumValue>)
				if (other.m_EnumValueList.Count() != 0)
				{
					TArray<EnumValue>	joined;
					const bool			otherFirst = other.m_EnumValueList.Count() > m_EnumValueList.Count();
					const TArray<EnumValue>	&a = otherFirst ? other.m_EnumValueList : m_EnumValueList;
					const TArray<EnumValue>	&b = otherFirst ? m_EnumValueList : other.m_EnumValueList;
					if (joined.Reserve(u64(a.Count()) + b.Count()) &&
						joined.PushBack(a.View()) != kInvalidIndex &&
						joined.PushBack(b.View()) != kInvalidIndex)
						m_EnumValueList = std::move(joined);
				}
				SFieldProperties::Merge(other);
			}
			void	Merge(const SFieldProperties &other) { SFieldProperties::Merge(other); }

			// A failed copy leaves the list empty. Localized strings carry no list.
			void	_CopyList(const TFieldProperties &other)
			{
				if constexpr (std::is_copy_constructible_v<EnumValue>)
					m_EnumValueList.Copy(other.m_EnumValueList);
			}

			// Merges a declaration's description into a field's own record (which
			// is a record of the same type): flagged typed values, named values
			// appended, then the base record.
			static void	Apply(SFieldProperties &fieldRecord, const TFieldProperties &desc)
			{
				TFieldProperties	&own = static_cast<TFieldProperties&>(fieldRecord);
				own.CopyTypedValues(desc, desc.m_Flags);
				if constexpr (std::is_copy_constructible_v<EnumValue>)
					own.m_EnumValueList.PushBack(desc.m_EnumValueList.View());
				own.SFieldProperties::Merge(desc);
				own.m_EnumValues = &own.m_EnumValueList;
			}

			static TFieldProperties	Combine(const TFieldProperties &left, const TFieldProperties &right)
			{
				TFieldProperties	r(left);
				r.Merge(right);
				return r;
			}
		};

		template<typename T>
		TFieldProperties<T>	operator|(const TFieldProperties<T> &left, const TFieldProperties<T> &right) { return TFieldProperties<T>::Combine(left, right); }
		template<typename T>
		TFieldProperties<T>	operator|(const TFieldProperties<T> &left, const SFieldProperties &right) { TFieldProperties<T> r(left); r.Merge(right); return r; }
		template<typename T>
		TFieldProperties<T>	operator|(const SFieldProperties &left, const TFieldProperties<T> &right) { TFieldProperties<T> r(left); r.Merge(right); return r; }

		// A declaration's description of a field of member type T.
		template<typename T>
		using TFieldDesc = TFieldProperties<typename TGenericType<T>::Storage>;
		// Enumerations are described on their int storage.
		template<typename E>
		using TFieldDescEnum = TFieldDesc<E>;

		//----------------------------------------------------------------------------
		// Builders.

		template<typename T>
		typename TGenericType<T>::Storage	_ToStorage(const T &value)
		{
			if constexpr (std::is_enum_v<T>)
				return s32(value);
			else
				return typename TGenericType<T>::Storage(value);
		}
		// Bounds and named values of an array field are of its element type.
		template<typename T> struct TMemberElement { typedef T Type; };
		template<typename E> struct TMemberElement<TFieldArray<E>> { typedef E Type; };
		template<typename T, typename V>
		typename TFieldDesc<T>::Element	_ToElement(const V &value) { return _ToStorage<typename TMemberElement<T>::Type>(value); }

		template<typename T, typename V>
		TFieldDesc<T>	FieldProp_Default(const V &value)
		{
			TFieldDesc<T>	r;
			TValueTraits<typename TGenericType<T>::Storage>::Assign(r.m_Default, _ToStorage<T>(value));
			r.m_Flags = FieldFlag_HasDefault;
			return r;
		}
		// FieldProp_Default<CString>(text): a null or empty text gives the empty string.
		// CStringUnicode from a wide C string.
		TFieldDesc<CStringUnicode>	FieldProp_DefaultWide(const wchar_t *text);
		// CStringLocalized holding one entry.
		TFieldDesc<CStringLocalized>	FieldProp_DefaultLocalized(u32 language, const wchar_t *text);

		template<typename T, typename V>
		TFieldDesc<T>	FieldProp_Min(const V &value)
		{
			TFieldDesc<T>	r;
			r.m_Min = _ToElement<T>(value);
			r.m_Flags = FieldFlag_HasMin;
			return r;
		}
		template<typename T, typename V>
		TFieldDesc<T>	FieldProp_Max(const V &value)
		{
			TFieldDesc<T>	r;
			r.m_Max = _ToElement<T>(value);
			r.m_Flags = FieldFlag_HasMax;
			return r;
		}
		template<typename T, typename V>
		TFieldDesc<T>	FieldProp_MinMax(const V &min, const V &max)
		{
			TFieldDesc<T>	r;
			r.m_Min = _ToElement<T>(min);
			r.m_Max = _ToElement<T>(max);
			r.m_Flags = FieldFlag_HasMin | FieldFlag_HasMax;
			return r;
		}
		// One named value (the list's first growth makes room for nine).
		template<typename T, typename V>
		TFieldDesc<T>	FieldProp_EnumValue(const char *name, const V &value)
		{
			TFieldDesc<T>	r;
			r.m_EnumValueList.PushBack(typename TFieldDesc<T>::EnumValue{ name, _ToElement<T>(value) });
			return r;
		}

		inline SFieldProperties	FieldProp_Flag(u32 flags) { SFieldProperties r; r.m_Flags = flags; return r; }
		inline SFieldProperties	FieldProp_AlwaysSave() { return FieldProp_Flag(FieldFlag_AlwaysSave); }
		inline SFieldProperties	FieldProp_Transient() { return FieldProp_Flag(FieldFlag_Transient); }
		inline SFieldProperties	FieldProp_NoSave() { return FieldProp_Flag(FieldFlag_NoSave); }
		inline SFieldProperties	FieldProp_Reserved128() { return FieldProp_Flag(FieldFlag_Reserved128); }
		inline SFieldProperties	FieldProp_LostLinksTolerated() { return FieldProp_Flag(FieldFlag_LostLinksTolerated); }
		inline SFieldProperties	FieldProp_Description(const char *text) { SFieldProperties r; r.m_Description = text; return r; }
		inline SFieldProperties	FieldProp_Semantic(s32 code) { SFieldProperties r; r.m_Semantic = code; r.m_Flags = FieldFlag_HasSemantic; return r; }

		template<typename M>
		SFieldProperties	FieldProp_OnModified(M method) { SFieldProperties r; r.m_OnModified = SFieldCallback::Make(method); return r; }
		template<typename M>
		SFieldProperties	FieldProp_OnChanged(M method) { SFieldProperties r; r.m_OnChanged = SFieldCallback::Make(method); return r; }
		template<typename M>
		SFieldProperties	FieldProp_OnAccept(M method) { SFieldProperties r; r.m_OnAccept = SFieldCallback::Make(method); return r; }
		template<typename M>
		SFieldProperties	FieldProp_IsIgnored(M method) { SFieldProperties r; r.m_IsIgnored = SFieldCallback::Make(method); return r; }
	}
}
