// Non-owning views of element arrays: (pointer, count) and (pointer, count,
// byte stride). The viewed memory must outlive the view.
//
// A strided view with a stride of 0 is virtual: its one element stands for
// every index (a value shared by a whole stream).
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	template<typename T>
	class TMemoryView
	{
	public:
		constexpr TMemoryView() = default;
		constexpr TMemoryView(T *data, u32 count) : m_Data(data), m_Count(data != nullptr ? count : 0) {}
		template<u32 N>
		constexpr TMemoryView(T (&array)[N]) : m_Data(array), m_Count(N) {}
		// A view of const elements from a view of mutable ones.
		template<typename U, typename = std::enable_if_t<std::is_same_v<const U, T>>>
		constexpr TMemoryView(const TMemoryView<U> &other) : m_Data(other.Data()), m_Count(other.Count()) {}

		constexpr T		*Data() const { return m_Data; }
		constexpr u32	Count() const { return m_Count; }
		constexpr bool	Empty() const { return m_Count == 0; }
		constexpr u64	CoveredBytes() const { return u64(m_Count) * sizeof(T); }
		constexpr T		&operator[](u32 i) const { return m_Data[i]; }
		constexpr T		*begin() const { return m_Data; }
		constexpr T		*end() const { return m_Data + m_Count; }

		// Elements [first, first + count) clamped to the view.
		constexpr TMemoryView	Slice(u32 first, u32 count = kInvalidIndex) const
		{
			if (first >= m_Count)
				return TMemoryView();
			const u32	left = m_Count - first;
			return TMemoryView(m_Data + first, count < left ? count : left);
		}

		u32		IndexOf(const T &value) const
		{
			for (u32 i = 0; i < m_Count; ++i)
				if (m_Data[i] == value)
					return i;
			return kInvalidIndex;
		}
		bool	Contains(const T &value) const { return IndexOf(value) != kInvalidIndex; }

	private:
		T		*m_Data = nullptr;
		u32		m_Count = 0;
	};

	// Elements `stride` bytes apart (one field of an array of records, one
	// component stream of interleaved vertices).
	template<typename T>
	class TStridedMemoryView
	{
	public:
		constexpr TStridedMemoryView() = default;
		constexpr TStridedMemoryView(T *data, u32 count, u32 strideInBytes = sizeof(T))
		:	m_Data(data), m_Count(data != nullptr ? count : 0), m_Stride(strideInBytes) {}
		constexpr TStridedMemoryView(const TMemoryView<T> &view) : TStridedMemoryView(view.Data(), view.Count()) {}

		constexpr T		*Data() const { return m_Data; }
		constexpr u32	Count() const { return m_Count; }
		constexpr u32	Stride() const { return m_Stride; }
		constexpr bool	Empty() const { return m_Count == 0; }
		constexpr bool	Contiguous() const { return m_Stride == sizeof(T); }
		constexpr bool	Virtual() const { return m_Stride == 0; }
		T				&operator[](u32 i) const { return *reinterpret_cast<T*>(reinterpret_cast<u8*>(const_cast<std::remove_const_t<T>*>(m_Data)) + u64(i) * m_Stride); }

	private:
		T		*m_Data = nullptr;
		u32		m_Count = 0;
		u32		m_Stride = sizeof(T);
	};

	// A strided view without an element type, as handed through untyped
	// interfaces (native calls of the CPU VM, the additional vertex fields of
	// the billboarders): the layout of TStridedMemoryView.
	struct SStridedMemoryViewRawStorage
	{
		void	*m_Data;
		u32		m_Count;
		u32		m_Stride;
	};
	static_assert(sizeof(SStridedMemoryViewRawStorage) == sizeof(TStridedMemoryView<u8>));
}
