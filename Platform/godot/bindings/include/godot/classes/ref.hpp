// Ref<T>: a counted reference to a RefCounted object; the object is freed
// (memdelete) when the last one goes.
#pragma once

#include "godot/classes/ref_counted.hpp"
#include "godot/core/binder_common.hpp"

namespace godot
{
	// Keeps one counted reference for as long as a Ref is not empty, and carries such references
	// through engine calls and Variants. Raw pointers and Variants enter through take(), copies
	// through ref(), while moves and _adopt() hand a count over without touching it. unref() gives
	// the count back and frees the object if it was the last. The templates after the class let
	// bound methods take and return a Ref<T>.
	template <class T>
	class Ref
	{
	public:
		Ref() = default;
		Ref(T *p_object) { take(p_object); }
		Ref(const Ref &p_other) { ref(p_other.m_Object); }
		Ref(Ref &&p_other) noexcept : m_Object(p_other.m_Object) { p_other.m_Object = nullptr; }
		// When the object is not a T the cast gives null, and this Ref stays empty.
		template <class U>
		Ref(const Ref<U> &p_other) { ref(Object::cast_to<T>(p_other.ptr())); }
		Ref(const Variant &p_value) { take(Object::cast_to<T>(static_cast<Object *>(p_value))); }
		~Ref() { unref(); }

		Ref	&operator=(const Ref &p_other)
		{
			// Also covers self-assignment: with a single count left, unref() would free the object
			// before ref() could take it again.
			if (m_Object != p_other.m_Object)
			{
				unref();
				ref(p_other.m_Object);
			}
			return *this;
		}
		Ref	&operator=(Ref &&p_other) noexcept
		{
			if (this != &p_other)
			{
				unref();
				m_Object = p_other.m_Object;
				p_other.m_Object = nullptr;
			}
			return *this;
		}

		void	instantiate() { unref(); take(memnew(T)); }
		void	unref()
		{
			// m_Object is cleared before the count drops, so code run by the object's destruction
			// finds this Ref already empty.
			T	*object = m_Object;
			m_Object = nullptr;
			if (object && object->unreference())
				memdelete(object);
		}

		T		*ptr() const { return m_Object; }
		T		*operator->() const { return m_Object; }
		T		&operator*() const { return *m_Object; }
		bool	is_valid() const { return m_Object != nullptr; }
		bool	is_null() const { return m_Object == nullptr; }
		bool	operator==(const Ref &p_other) const { return m_Object == p_other.m_Object; }
		bool	operator!=(const Ref &p_other) const { return m_Object != p_other.m_Object; }
		bool	operator==(const T *p_object) const { return m_Object == p_object; }
		bool	operator!=(const T *p_object) const { return m_Object != p_object; }
		operator Variant() const { return Variant(static_cast<const Object *>(m_Object)); }

		// Wraps a reference already taken (what the engine hands back in a
		// return slot); no new reference.
		static Ref	_adopt(T *p_object)
		{
			Ref	r;
			r.m_Object = p_object;
			return r;
		}

	private:
		// Like take(), expects m_Object to be null on entry: an older object would be overwritten
		// without its count being given back.
		void	ref(T *p_object)
		{
			if (p_object && p_object->reference())
				m_Object = p_object;
		}
		// Uses init_ref() so that a new object's starting count is taken over; reference() would
		// add a second one that no Ref gives back.
		void	take(T *p_object)
		{
			if (p_object && p_object->init_ref())
				m_Object = p_object;
		}

		T	*m_Object = nullptr;
	};

	template <class T>
	struct PtrToArg<Ref<T>>
	{
		using EncodeT = GDExtensionObjectPtr;
		static Ref<T>	convert(const void *p_slot)
		{
			return Ref<T>(PtrToArg<T *>::wrap(internal::gdextension.ref_get_object(p_slot)));
		}
		static void		encode(const Ref<T> &p_value, void *p_slot)
		{
			internal::gdextension.ref_set_object(p_slot, p_value.is_valid() ? p_value->_get_owner() : nullptr);
		}
		static EncodeT	to_slot(const Ref<T> &p_value) { return p_value.is_valid() ? p_value->_get_owner() : nullptr; }
		// The returned slot already carries a count for the caller, so taking another here would
		// keep the object alive for good.
		static Ref<T>	adopt_return(EncodeT &p_slot) { return Ref<T>::_adopt(PtrToArg<T *>::wrap(p_slot)); }
	};

	template <class T>
	struct GetTypeInfo<Ref<T>>
	{
		static constexpr GDExtensionVariantType	VARIANT_TYPE = GDEXTENSION_VARIANT_TYPE_OBJECT;
		static constexpr GDExtensionClassMethodArgumentMetadata	METADATA = GDEXTENSION_METHOD_ARGUMENT_METADATA_NONE;
		static PropertyInfo	get_class_info()
		{
			return PropertyInfo(Variant::OBJECT, StringName(), PROPERTY_HINT_RESOURCE_TYPE, String(T::get_class_static()),
					PROPERTY_USAGE_DEFAULT, T::get_class_static());
		}
	};

	template <class T>
	struct VariantCaster<Ref<T>>
	{
		static bool		can_cast(const Variant &p_value) { return VariantCaster<T *>::can_cast(p_value); }
		static Ref<T>	cast(const Variant &p_value) { return Ref<T>(p_value); }
	};
}
