// Wrapped: the C++ side of an engine object.
//
// Every engine object the library touches has one C++ object bound to it
// (an instance binding under the library's token):
// - an object of one of the library's classes (GDCLASS) is its own C++
//   instance, made by memnew or by the engine's create-instance callback,
//   with the engine object of its nearest engine class made first;
// - any other object gets a wrapper of the most derived engine class the
//   bindings know (GDNATIVE_CLASS), made on first use and freed with it.
//
// GDCLASS(Class, Parent) goes first in a class of the library:
//
//   class QWThing : public godot::RefCounted {
//       GDCLASS(QWThing, godot::RefCounted)
//   protected:
//       static void _bind_methods();      // methods, properties, signals, constants
//       void _notification(int p_what);   // optional
//   public:
//       godot::String _to_string() const; // optional
//   };
//
// An engine class's wrapper (classes/*.hpp) uses GDNATIVE_CLASS(Class,
// Parent), calls the engine only through internal::call with the rows of
// the method table, lists its engine virtual methods in _register_virtuals
// with BIND_VIRTUAL_METHOD, and is registered in src/classes/engine_classes.cpp.
// Overrides of engine virtual methods must be public.
#pragma once

#include <atomic>
#include <type_traits>

#include "godot/core/memory.hpp"
#include "godot/variant/string_name.hpp"

namespace godot
{
	class ClassDB;
	class Object;
	class Wrapped;

	namespace internal
	{
		struct ClassRecord;

		// What the next Wrapped constructor builds on (set by memnew and by
		// the engine's callbacks, read once).
		struct Construction
		{
			const char									*native_name = nullptr;	// engine class to construct
			ClassRecord									*record = nullptr;		// extension class record
			const char									*extension_name = nullptr;
			const GDExtensionInstanceBindingCallbacks	*callbacks = nullptr;
			GDExtensionObjectPtr						owner = nullptr;		// an existing engine object
		};
		void	set_construction(const Construction &p_construction);

		// The instance-binding callbacks of the library's own classes: create
		// nothing, free nothing, always let references go.
		extern const GDExtensionInstanceBindingCallbacks	extension_binding_callbacks;

		// The C++ object bound to an engine object, made when it has none.
		Wrapped	*get_object_instance_binding(GDExtensionObjectPtr p_object);

		// An engine class's tag (classdb_get_class_tag), asked once.
		void	*class_tag(const char *p_class, std::atomic<void *> &r_cache);

		// The engine classes' wrappers, by name, for choosing an object's wrapper.
		void	register_engine_class(const char *p_class, const GDExtensionInstanceBindingCallbacks *p_callbacks);
		template <class T> void	register_engine_class() { register_engine_class(T::_gde_class_name(), T::_gde_binding_callbacks()); }
		void	register_engine_classes();
		// The engine's native structs have the bindings' sizes.
		bool	check_native_structs();
	}

	class Wrapped
	{
		friend class ClassDB;

	public:
		virtual ~Wrapped() = default;
		Wrapped(const Wrapped &) = delete;
		Wrapped	&operator=(const Wrapped &) = delete;

		GDExtensionObjectPtr	_get_owner() const { return _owner; }
		internal::ClassRecord	*_get_record() const { return _gde_record; }

		// What every class may replace.
		static constexpr bool	_gde_is_extension = false;
		static const char		*_gde_class_name() { return "Wrapped"; }
		template <class T> static void	_register_virtuals() {}

		// memnew and memdelete.
		void	_gde_post_initialize();
		void	_gde_destroy();

	protected:
		Wrapped();
		static void	_bind_methods() {}
		void		_notification(int p_what) {}

		GDExtensionObjectPtr	_owner = nullptr;
		internal::ClassRecord	*_gde_record = nullptr;
	};

	namespace internal
	{
		template <class T>
		struct NativeBinding
		{
			static void	*create(void *p_token, void *p_instance)
			{
				Construction	c;
				c.owner = p_instance;
				set_construction(c);
				return static_cast<Wrapped *>(new (AllocTag{}) T());
			}
			static void	free(void *p_token, void *p_instance, void *p_binding)
			{
				Wrapped	*wrapper = static_cast<Wrapped *>(p_binding);
				wrapper->~Wrapped();
				Memory::free_static(wrapper);
			}
			static GDExtensionBool	reference(void *p_token, void *p_binding, GDExtensionBool p_reference) { return true; }

			static constexpr GDExtensionInstanceBindingCallbacks	callbacks = { &create, &free, &reference };
		};

	}
}

#define GODOT_WRAPPED_COMMON(m_class, m_inherits)                                   \
	friend class ::godot::ClassDB;                                                  \
                                                                                    \
public:                                                                             \
	using self_type = m_class;                                                      \
	using parent_type = m_inherits;                                                 \
	static const char				*_gde_class_name() { return #m_class; }         \
	static ::godot::StringName		get_class_static() { return ::godot::StringName(#m_class); }

// A class of the library.
#define GDCLASS(m_class, m_inherits)                                                                          \
	GODOT_WRAPPED_COMMON(m_class, m_inherits)                                                                 \
	static constexpr bool			_gde_is_extension = true;                                                 \
	static const char				*_gde_native_class_name() { return m_inherits::_gde_native_class_name(); } \
	static ::godot::internal::ClassRecord *&_gde_record_slot()                                                \
	{                                                                                                         \
		static ::godot::internal::ClassRecord	*record = nullptr;                                            \
		return record;                                                                                        \
	}                                                                                                         \
	static void						_gde_prepare_construction()                                               \
	{                                                                                                         \
		::godot::internal::Construction	c;                                                                    \
		c.native_name = _gde_native_class_name();                                                             \
		c.record = _gde_record_slot();                                                                        \
		c.extension_name = #m_class;                                                                          \
		c.callbacks = &::godot::internal::extension_binding_callbacks;                                        \
		::godot::internal::set_construction(c);                                                               \
	}                                                                                                         \
                                                                                                              \
private:

// An engine class's wrapper.
#define GDNATIVE_CLASS(m_class, m_inherits)                                                                   \
	GODOT_WRAPPED_COMMON(m_class, m_inherits)                                                                 \
	static constexpr bool			_gde_is_extension = false;                                                \
	static const char				*_gde_native_class_name() { return #m_class; }                            \
	static const GDExtensionInstanceBindingCallbacks *_gde_binding_callbacks()                                \
	{                                                                                                         \
		return &::godot::internal::NativeBinding<m_class>::callbacks;                                         \
	}                                                                                                         \
	static void						*_gde_class_tag()                                                         \
	{                                                                                                         \
		static std::atomic<void *>	cache{ nullptr };                                                         \
		return ::godot::internal::class_tag(#m_class, cache);                                                 \
	}                                                                                                         \
	static void						_gde_prepare_construction()                                               \
	{                                                                                                         \
		::godot::internal::Construction	c;                                                                    \
		c.native_name = #m_class;                                                                             \
		c.callbacks = _gde_binding_callbacks();                                                               \
		::godot::internal::set_construction(c);                                                               \
	}                                                                                                         \
                                                                                                              \
private:

// In a wrapper's _register_virtuals<T>(): binds T's override of an engine
// virtual method declared by m_declaring, under its name and the method
// table's hash, when T itself declares one:
//
//   template <class T> static void _register_virtuals()
//   {
//       Object::_register_virtuals<T>();
//       BIND_VIRTUAL_METHOD(Node, _process);
//   }
#define BIND_VIRTUAL_METHOD(m_declaring, m_method) BIND_VIRTUAL_METHOD_ROW(::godot::api::m_declaring::m_method, m_method)
// The same with the row named outright.
#define BIND_VIRTUAL_METHOD_ROW(m_row, m_method)                                                  \
	if constexpr (!std::is_same_v<decltype(&T::m_method), decltype(&T::parent_type::m_method)>)    \
		::godot::ClassDB::bind_virtual_method<T, &T::m_method>(m_row::kName, m_row::kHash)
