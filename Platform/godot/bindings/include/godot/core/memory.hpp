// Memory through the engine's allocator, and memnew / memdelete.
//
// memnew(T) or memnew(T(arguments)) allocates from the engine and
// constructs; for an engine or extension class it makes the engine object
// first (see classes/wrapped.hpp) and sends NOTIFICATION_POSTINITIALIZE
// after the constructor. memdelete(p) frees what memnew made; for an object
// it asks the engine to destroy it (object_destroy), which frees the C++
// object in turn.
#pragma once

#include <new>
#include <type_traits>

#include "godot/core/defs.hpp"

namespace godot
{
	class Memory
	{
	public:
		static void	*alloc_static(size_t p_bytes, bool p_pad_align = false);
		static void	*realloc_static(void *p_memory, size_t p_bytes, bool p_pad_align = false);
		static void	free_static(void *p_memory, bool p_pad_align = false);
	};

	namespace internal
	{
		struct AllocTag {};

		// Before and after the constructor of an object memnew makes: an
		// engine or extension class prepares its engine object and, once
		// built, is sent NOTIFICATION_POSTINITIALIZE.
		template <class T>
		void	pre_initialize()
		{
			if constexpr (requires { T::_gde_prepare_construction(); })
				T::_gde_prepare_construction();
		}

		template <class T>
		T	*post_initialize(T *p_object)
		{
			if constexpr (requires { p_object->_gde_post_initialize(); })
				p_object->_gde_post_initialize();
			return p_object;
		}
	}

	template <class T>
	void	memdelete(T *p_object)
	{
		if (!p_object)
			return;
		if constexpr (requires { p_object->_gde_destroy(); })
			p_object->_gde_destroy();
		else
		{
			p_object->~T();
			Memory::free_static(p_object);
		}
	}
}

void	*operator new(size_t p_size, godot::internal::AllocTag);
void	operator delete(void *p_memory, godot::internal::AllocTag);

#define memnew(m_class) \
	(::godot::internal::pre_initialize<std::remove_pointer_t<decltype(new m_class)>>(), \
	 ::godot::internal::post_initialize(new (::godot::internal::AllocTag{}) m_class))
