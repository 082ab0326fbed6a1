/*
 * Constructs, destroys, compares, assigns, swaps and checks values known only by a type word and
 * an untyped pointer. _Visit turns the word into a tag pointer of the concrete type, and the
 * lambda passed to it uses only the type of that tag to pick the TValueTraits to call. CheckValue
 * is the test for a new field value: it applies the limits first and the field's own callback
 * after them. The type word must match what the pointer really refers to, as nothing here can
 * verify it.
 */
#include "hbo_value_ops.h"
#include "hbo_base_object.h"
#include "kr_chartables.h"

namespace Flarewisp
{
	namespace HBO
	{
		namespace
		{
			// The callback is compiled for each element type and for its array form, so it must be
			// valid for both. A subtype the visitor does not handle gives false without calling
			// it.
			template<typename F>
			bool	_Visit(u32 typeWord, F &&f)
			{
				const CFieldType	type(typeWord);
				return VisitGenericType<bool>(type.SubType(), false, [&](auto *tag)
				{
					typedef std::remove_pointer_t<decltype(tag)>	T;
					if (type.IsArray())
						return f(static_cast<TFieldArray<T>*>(nullptr));
					return f(tag);
				});
			}

			// Both bounds are inclusive. A NaN passes, since every comparison with it is false.
			template<typename S>
			bool	_ComponentInRange(S v, S min, S max, u32 flags)
			{
				if ((flags & FieldFlag_HasMin) != 0 && min > v)
					return false;
				if ((flags & FieldFlag_HasMax) != 0 && v > max)
					return false;
				return true;
			}

			// Treats T as kCount scalars in a row and tests each against its own bound: (1, 5)
			// with a maximum of (4, 4) fails because of the 5.
			template<typename T>
			bool	_ValueInRange(u32 flags, const T &min, const T &max, const T &value)
			{
				typedef TComponents<T>	C;
				typedef typename C::Scalar	S;
				const S	*v = reinterpret_cast<const S*>(&value);
				const S	*mn = reinterpret_cast<const S*>(&min);
				const S	*mx = reinterpret_cast<const S*>(&max);
				for (u32 i = 0; i < C::kCount; ++i)
					if (!_ComponentInRange<S>(v[i], mn[i], mx[i], flags))
						return false;
				return true;
			}

			// The bounds of a field of element type T, single or array.
			template<typename T>
			void	_Bounds(const SFieldProperties &props, bool arrayField, const T *&min, const T *&max)
			{
				// The cast must follow the declared type of the field, not the shape of the value
				// being tested, as the two property types are unrelated. An array field has one
				// pair of bounds for all its elements.
				if (arrayField)
				{
					const TFieldProperties<TFieldArray<T>>	&typed = static_cast<const TFieldProperties<TFieldArray<T>>&>(props);
					min = &typed.m_Min;
					max = &typed.m_Max;
				}
				else
				{
					const TFieldProperties<T>	&typed = static_cast<const TFieldProperties<T>&>(props);
					min = &typed.m_Min;
					max = &typed.m_Max;
				}
			}

			// Keeps bool values and non-plain types away from _ValueInRange, which reads the value
			// as raw scalars.
			template<typename T>
			static constexpr bool	kHasRange = !std::is_same_v<typename TComponents<T>::Scalar, bool> && kIsPlainValue<T>;
		}

		// Builds the value in place, so the storage must be suitably sized and hold no live value;
		// DestroyValue with the same type word ends its life.
		bool	ConstructValue(u32 typeWord, void *storage)
		{
			return _Visit(typeWord, [&](auto *tag) { TValueTraits<std::remove_pointer_t<decltype(tag)>>::Construct(static_cast<std::remove_pointer_t<decltype(tag)>*>(storage)); return true; });
		}

		bool	DestroyValue(u32 typeWord, void *value)
		{
			return _Visit(typeWord, [&](auto *tag) { typedef std::remove_pointer_t<decltype(tag)> T; TValueTraits<T>::Destroy(*static_cast<T*>(value)); return true; });
		}

		bool	EqualValues(u32 typeWord, const void *a, const void *b)
		{
			return _Visit(typeWord, [&](auto *tag) { typedef std::remove_pointer_t<decltype(tag)> T; return TValueTraits<T>::Equal(*static_cast<const T*>(a), *static_cast<const T*>(b)); });
		}

		bool	AssignValueChecked(u32 typeWord, void *dst, const void *src)
		{
			return _Visit(typeWord, [&](auto *tag) { typedef std::remove_pointer_t<decltype(tag)> T; return TValueTraits<T>::Assign(*static_cast<T*>(dst), *static_cast<const T*>(src)); });
		}

		// Returns whether the type is known, not whether the copy worked; AssignValueChecked
		// reports the latter.
		bool	AssignValue(u32 typeWord, void *dst, const void *src)
		{
			if (CFieldType(typeWord).SubType() > kLastValueType)
				return false;
			AssignValueChecked(typeWord, dst, src);
			return true;
		}

		bool	SwapValues(u32 typeWord, void *a, void *b)
		{
			return _Visit(typeWord, [&](auto *tag) { typedef std::remove_pointer_t<decltype(tag)> T; TValueTraits<T>::Swap(*static_cast<T*>(a), *static_cast<T*>(b)); return true; });
		}

		// The value is always one element, even when the properties belong to an array field.
		// Without limits, or for a type that has no range, the result is true.
		bool	_InRange(u32 typeWord, const SFieldProperties &props, const void *value)
		{
			if ((props.m_Flags & (FieldFlag_HasMin | FieldFlag_HasMax)) == 0)
				return true;
			const CFieldType	type(typeWord);
			return VisitGenericType<bool>(type.SubType(), true, [&](auto *tag)
			{
				typedef std::remove_pointer_t<decltype(tag)>	T;
				if constexpr (kHasRange<T>)
				{
					const T	*min, *max;
					_Bounds<T>(props, type.IsArray(), min, max);
					return _ValueInRange<T>(props.m_Flags, *min, *max, *static_cast<const T*>(value));
				}
				else
					return true;
			});
		}

		// The isArray argument describes the value, while type.IsArray() describes the field. One
		// element meant for an array field comes with isArray false and is tested against that
		// field's element bounds.
		bool	CheckValue(const CFieldDefinition &field, CBaseObject *object, const void *value, bool isArray)
		{
			const CFieldType	type = field.Type();
			const u32			sub = type.SubType();
			if (sub > kLastValueType)
				return false;
			const SFieldProperties	&props = field.Properties();
			if ((props.m_Flags & (FieldFlag_HasMin | FieldFlag_HasMax)) != 0)
			{
				const bool	inRange = VisitGenericType<bool>(sub, true, [&](auto *tag)
				{
					typedef std::remove_pointer_t<decltype(tag)>	T;
					if constexpr (kHasRange<T>)
					{
						const T	*min, *max;
						_Bounds<T>(props, type.IsArray(), min, max);
						if (isArray)
						{
							for (const T &v : *static_cast<const TFieldArray<T>*>(value))
								if (!_ValueInRange<T>(props.m_Flags, *min, *max, v))
									return false;
							return true;
						}
						return _ValueInRange<T>(props.m_Flags, *min, *max, *static_cast<const T*>(value));
					}
					else
						return true;
				});
				if (!inRange)
					return false;
			}
			// Runs last, so the callback sees only values that passed the limits, and its answer
			// is final.
			if (props.m_OnAccept.Present())
				return props.m_OnAccept.Invoke(object, value, isArray);
			return true;
		}

		// Null fails, but empty text passes because the loop finds nothing to reject. The first
		// character has no rule of its own, so "9a" passes.
		bool	IsValidName(const char *text)
		{
			if (text == nullptr)
				return false;
			for (const char *c = text; *c != '\0'; ++c)
				if (!Strings::HasCharClass(*c, Strings::IdentLetter | Strings::Digit))
					return false;
			return true;
		}
	}
}
