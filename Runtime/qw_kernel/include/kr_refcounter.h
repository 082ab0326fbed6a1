// Reference counting: the object bases and TRefPtr.
//
// A reference-counted object carries a u32 count, touched only by atomic
// read-modify-writes, so it may be shared between threads and released on any
// of them. A new object starts at 0; the first TRefPtr that takes it raises it
// to 1. The release that reaches 0:
//  - CRefCountedObject: runs the destructor and frees the memory as an object
//    allocation. Such objects are therefore always created with Mem::New (or
//    Mem::_RawAlloc with Mem::AllocFlag_Object); a static or stack object must
//    never be released to 0 through a TRefPtr.
//  - CRefCountedObjectWithDestructionNotification: calls _OnLastRelease()
//    instead, which decides what happens (a pooled job goes back to its pool).
//
// TRefPtr itself is not synchronised: a pointer that several threads modify
// needs its owner's lock. Every shared class Cxxx has the alias Pxxx.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	class CRefCountedObjectBase : public CNonCopyable
	{
	public:
		virtual ~CRefCountedObjectBase() = default;

		u32		RefCount() const { return __atomic_load_n(&m_RefCount, __ATOMIC_RELAXED); }
		void	_AddRef() const { __atomic_add_fetch(&m_RefCount, 1u, __ATOMIC_RELAXED); }

		// Runs the object's destructor, then frees `block` (the object's own
		// allocation) as an object allocation. Out of line: called only at 0.
		static void	_DestroyAndFree(CRefCountedObjectBase *object, void *block);

	protected:
		CRefCountedObjectBase() = default;

		// True for the release that brought the count to 0.
		bool	_Release() const { return __atomic_sub_fetch(&m_RefCount, 1u, __ATOMIC_ACQ_REL) == 0; }

	private:
		mutable u32		m_RefCount = 0;
	protected:
		u32				m_BaseWord = 0;	// free for the derived class (keeps the header at 16 bytes)
	};

	class CRefCountedObject : public CRefCountedObjectBase
	{
	public:
		void	_RemoveRef() const
		{
			if (_Release())
			{
				CRefCountedObjectBase	*self = const_cast<CRefCountedObject*>(this);
				_DestroyAndFree(self, self);
			}
		}

	protected:
		CRefCountedObject() = default;
	};

	class CRefCountedObjectWithDestructionNotification : public CRefCountedObjectBase
	{
	public:
		void	_RemoveRef() const
		{
			if (_Release())
				const_cast<CRefCountedObjectWithDestructionNotification*>(this)->_OnLastRelease();
		}

	protected:
		CRefCountedObjectWithDestructionNotification() = default;

		// Called once by the release that reached 0. The default destroys and frees
		// the object like CRefCountedObject does.
		virtual void	_OnLastRelease() { _DestroyAndFree(this, this); }
	};

	//----------------------------------------------------------------------------

	template<typename T>
	class TRefPtr
	{
	public:
		TRefPtr() = default;
		TRefPtr(decltype(nullptr)) {}
		TRefPtr(T *object) : m_Ptr(object) { if (m_Ptr != nullptr) m_Ptr->_AddRef(); }
		TRefPtr(const TRefPtr &other) : TRefPtr(other.m_Ptr) {}
		TRefPtr(TRefPtr &&other) : m_Ptr(other.m_Ptr) { other.m_Ptr = nullptr; }
		template<typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
		TRefPtr(const TRefPtr<U> &other) : TRefPtr(other.Get()) {}
		~TRefPtr() { Clear(); }

		// Assigning the object already held does nothing; otherwise the new object
		// gains its reference before the old one loses its own, so a chain that
		// keeps the new object alive only through the old one stays valid.
		TRefPtr	&operator=(T *object)
		{
			if (object != m_Ptr)
			{
				if (object != nullptr)
					object->_AddRef();
				T	*old = m_Ptr;
				m_Ptr = object;
				if (old != nullptr)
					old->_RemoveRef();
			}
			return *this;
		}
		TRefPtr	&operator=(const TRefPtr &other) { return *this = other.m_Ptr; }
		TRefPtr	&operator=(TRefPtr &&other)
		{
			if (this != &other)
			{
				T	*old = m_Ptr;
				m_Ptr = other.m_Ptr;
				other.m_Ptr = nullptr;
				if (old != nullptr)
					old->_RemoveRef();
			}
			return *this;
		}
		template<typename U, typename = std::enable_if_t<std::is_convertible_v<U*, T*>>>
		TRefPtr	&operator=(const TRefPtr<U> &other) { return *this = other.Get(); }
		TRefPtr	&operator=(decltype(nullptr)) { Clear(); return *this; }

		void	Clear()
		{
			T	*old = m_Ptr;
			m_Ptr = nullptr;
			if (old != nullptr)
				old->_RemoveRef();
		}

		T		*Get() const { return m_Ptr; }
		T		*operator->() const { return m_Ptr; }
		T		&operator*() const { return *m_Ptr; }
		explicit operator bool() const { return m_Ptr != nullptr; }
		bool	Null() const { return m_Ptr == nullptr; }

		template<typename U> bool	operator==(const TRefPtr<U> &other) const { return m_Ptr == other.Get(); }
		bool	operator==(const T *other) const { return m_Ptr == other; }
		bool	operator==(decltype(nullptr)) const { return m_Ptr == nullptr; }

	private:
		T		*m_Ptr = nullptr;
	};

	// Elements that stay valid when their bytes are moved elsewhere (no pointer
	// into themselves): containers may grow them with a plain reallocation.
	// Trivially copyable types qualify; other types opt in by specialising.
	template<typename T>
	struct TIsBitwiseRelocatable { static constexpr bool value = std::is_trivially_copyable_v<T>; };
	template<typename T>
	struct TIsBitwiseRelocatable<TRefPtr<T>> { static constexpr bool value = true; };
}
