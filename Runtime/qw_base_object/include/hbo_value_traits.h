// Typed value rules behind the field value operations: construction,
// destruction, equality, copy and exchange of one value of each generic type,
// and of TFieldArray<T> of them. hbo_value_ops.h dispatches to these by type
// code; typed declaration code (attribute records, defaults) calls them
// directly.
//
// Equality of numbers is bit for bit: 0.0 and -0.0 differ, a NaN equals the
// same NaN. Array copies size the destination storage exactly (16-byte
// aligned); a copy whose allocation fails leaves the destination empty and
// reports false.
#pragma once

#include "hbo_types.h"

#include <cstring>
#include <new>
#include <utility>

namespace Flarewisp
{
	namespace HBO
	{
		template<typename T>
		struct TValueTraits
		{
			static void	Construct(T *storage)
			{
				if constexpr (kIsPlainValue<T> && TComponents<T>::kCount == 1)
					(void)storage;					// scalars are not written
				else
					new (storage) T();
			}
			static void	Destroy(T &value) { value.~T(); }

			static bool	Equal(const T &a, const T &b)
			{
				if constexpr (std::is_same_v<T, PLinkValue>)
					return a.Get() == b.Get();
				else if constexpr (kIsPlainValue<T>)
					return memcmp(&a, &b, sizeof(T)) == 0;
				else
					return a == b;
			}

			// True; false only when a localized copy could not be stored.
			static bool	Assign(T &dst, const T &src)
			{
				if constexpr (std::is_same_v<T, CStringLocalized>)
					return dst.Assign(src);
				else if constexpr (kIsPlainValue<T>)
				{
					memcpy(static_cast<void*>(&dst), &src, sizeof(T));
					return true;
				}
				else
				{
					dst = src;
					return true;
				}
			}

			static void	Swap(T &a, T &b)
			{
				// A localized string never points into itself: its bytes exchange
				// as they are, with no copy that could fail.
				if constexpr (kIsPlainValue<T> || std::is_same_v<T, CStringLocalized>)
				{
					u8	tmp[sizeof(T)];
					memcpy(tmp, &a, sizeof(T));
					memcpy(static_cast<void*>(&a), &b, sizeof(T));
					memcpy(static_cast<void*>(&b), tmp, sizeof(T));
				}
				else
					std::swap(a, b);	// reference swaps: counts unchanged
			}
		};

		template<typename T>
		struct TValueTraits<TFieldArray<T>>
		{
			typedef TFieldArray<T>	Array;

			static void	Construct(Array *storage) { new (storage) Array(); }
			static void	Destroy(Array &value) { value.~Array(); }

			static bool	Equal(const Array &a, const Array &b)
			{
				if (a.Count() != b.Count())
					return false;
				if constexpr (kIsPlainValue<T>)
					return a.Count() == 0 || memcmp(a.Data(), b.Data(), sizeof(T) * a.Count()) == 0;
				else
				{
					for (u32 i = 0; i < a.Count(); ++i)
						if (!TValueTraits<T>::Equal(a[i], b[i]))
							return false;
					return true;
				}
			}

			// Exact sizing: the storage grows to exactly the source's count. A
			// failed allocation leaves the destination empty (false).
			static bool	Assign(Array &dst, const Array &src)
			{
				if (&dst == &src || (dst.Data() == src.Data() && dst.Data() != nullptr))
					return true;
				dst.Clear();
				const u32	n = src.Count();
				if (n == 0)
					return true;
				if (!dst.Reserve(n))
					return false;
				if constexpr (kIsPlainValue<T>)
				{
					dst.PushBack(src.View());		// no allocation: the capacity holds n
					return true;
				}
				else if constexpr (std::is_same_v<T, CStringLocalized>)
				{
					bool	ok = true;
					for (u32 i = 0; i < n; ++i)
					{
						dst.Emplace();
						ok &= dst.Last().Assign(src[i]);
					}
					return ok;
				}
				else
				{
					for (u32 i = 0; i < n; ++i)
						dst.Emplace(src[i]);
					return true;
				}
			}

			static void	Swap(Array &a, Array &b) { std::swap(a, b); }
		};
	}
}
