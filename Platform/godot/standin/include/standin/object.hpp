// The engine's objects: Object, RefCounted and the engine-side Ref.
//
// Every object has an instance id in the object database until it is
// destroyed, its native class (set when the class database creates it) and,
// for an extension class, the extension's instance. Instance bindings are
// kept per library token. Signals hold their connections on the emitting
// object.
//
// Objects are made by ClassDB::instantiate, create<T>() or, from an
// extension, classdb_construct_object2, and end through destroy() (which
// sends PREDELETE, frees the extension instance, then the bindings, then the
// object). A RefCounted ends when its last reference goes.
//
// A native class of the stand-in derives from Object (or a descendant) and
// names itself with STANDIN_CLASS(Class, Parent); its members are bound in
// the class database (class_db.hpp, native_bind.hpp).
#pragma once

#include <atomic>
#include <mutex>

#include "standin/callable.hpp"

namespace standin
{
	struct ClassInfo;

#define STANDIN_CLASS(m_class, m_parent)                                                     \
public:                                                                                      \
	using parent_type = m_parent;                                                            \
	static const char				*class_name_static() { return #m_class; }                \
	static const ::standin::ClassInfo *class_info_static()                                    \
	{                                                                                        \
		static const ::standin::ClassInfo	*info = ::standin::find_native_class(#m_class); \
		return info;                                                                         \
	}                                                                                        \
                                                                                             \
private:

	// The registered native class of that name (registering the stand-in's
	// classes first if needed); aborts when there is none.
	const ClassInfo	*find_native_class(const char *p_name);

	class Object
	{
	public:
		enum
		{
			NOTIFICATION_POSTINITIALIZE = 0,
			NOTIFICATION_PREDELETE = 1,
		};
		enum ConnectFlags : uint32_t
		{
			CONNECT_DEFERRED = 1,
			CONNECT_PERSIST = 2,
			CONNECT_ONE_SHOT = 4,
			CONNECT_REFERENCE_COUNTED = 8,
		};
		struct Connection
		{
			Callable	callable;
			uint32_t	flags = 0;
		};

		static const char		*class_name_static() { return "Object"; }
		static const ClassInfo	*class_info_static();

		Object();
		virtual ~Object();
		Object(const Object &) = delete;
		Object	&operator=(const Object &) = delete;

		uint64_t			get_instance_id() const { return m_InstanceId; }
		virtual bool		is_ref_counted() const { return false; }

		// The most derived class: the extension class when there is one.
		const ClassInfo		*get_class_info() const;
		const ClassInfo		*get_native_class_info() const { return m_NativeClass; }
		StringName			get_class_name() const;
		bool				is_class(const StringName &p_class) const;
		bool				is_class_info(const ClassInfo *p_class) const;

		const ClassInfo		*get_extension_class() const { return m_ExtensionClass; }
		void				*get_extension_instance() const { return m_ExtensionInstance; }
		// object_set_instance: once, with a class derived from the native one.
		bool				set_extension_instance(const ClassInfo *p_class, void *p_instance);
		// What the editor does to the object when it reloads the extension
		// library: the extension instance freed, then a new one asked of the
		// class's recreate callback over this same object. False when the
		// object has none or the class cannot recreate.
		bool				recreate_extension_instance();

		// Native handlers from the root class down (up when reversed), and
		// the extension's handler after them (before them when reversed).
		void				notification(int p_what, bool p_reversed = false);

		void				*get_instance_binding(void *p_token, const GDExtensionInstanceBindingCallbacks *p_callbacks);
		void				set_instance_binding(void *p_token, void *p_binding, const GDExtensionInstanceBindingCallbacks *p_callbacks);
		void				free_instance_binding(void *p_token);
		// Tells every binding of a reference taken or dropped; true when all
		// of them let the object go.
		bool				reference_bindings(bool p_reference);

		// Bound properties (their setter and getter methods), then the
		// extension's own set and get callbacks. A property set marks the
		// object edited, as an editor build of the engine does.
		bool				set(const StringName &p_property, const Variant &p_value);
		Variant				get(const StringName &p_property, bool *r_valid = nullptr) const;

		bool				has_method(const StringName &p_method) const;
		Variant				callp(const StringName &p_method, const Variant **p_arguments, int p_count, CallError &r_error);
		Variant				call(const StringName &p_method, const std::vector<Variant> &p_arguments = {});
		void				call_deferredp(const StringName &p_method, const Variant **p_arguments, int p_count);

		bool				has_signal(const StringName &p_signal) const;
		// OK (0); ERR_INVALID_PARAMETER (31) with an error for an unknown
		// signal, an invalid callable or a second connection of the same one.
		int64_t				connect(const StringName &p_signal, const Callable &p_callable, uint32_t p_flags = 0);
		void				disconnect(const StringName &p_signal, const Callable &p_callable);
		bool				is_connected(const StringName &p_signal, const Callable &p_callable) const;
		// OK (0), or ERR_UNAVAILABLE (2) with an error for an unknown signal.
		int64_t				emit_signalp(const StringName &p_signal, const Variant **p_arguments, int p_count);
		int64_t				emit_signal(const StringName &p_signal, const std::vector<Variant> &p_arguments = {});
		std::vector<Connection>	get_signal_connections(const StringName &p_signal) const;
		// Emits "property_list_changed".
		void				notify_property_list_changed();

		// The engine's edited mark: set by every property set() takes (a C++
		// setter called directly sets nothing), read by the editor's scene
		// save on the resources of their own file; what a save writes and
		// what a load gives are unmarked.
		bool				is_edited() const { return m_Edited.load(std::memory_order_acquire); }
		void				set_edited(bool p_edited) { m_Edited.store(p_edited, std::memory_order_release); }

		// The extension's text, or "<Class#id>".
		String				to_string();

		// What record-only engine setters were given (controls and the
		// like), by property name; tests read them through Recorder.
		void				set_recorded(const StringName &p_name, const Variant &p_value);
		Variant				get_recorded(const StringName &p_name, const Variant &p_default = Variant()) const;

		// The forms the class database binds (Object's methods as the engine names them).
		String				bound_get_class() const { return get_class_name().string(); }
		bool				bound_is_class(const String &p_class) const { return is_class(StringName(p_class)); }
		void				bound_set(const StringName &p_property, const Variant &p_value) { set(p_property, p_value); }
		Variant				bound_get(const StringName &p_property) const { return get(p_property); }

	private:
		friend class ClassDB;
		friend void destroy(Object *);
		template <class T, class... A> friend T *create_uninitialized(A &&...);

		struct Binding
		{
			void										*token = nullptr;
			void										*binding = nullptr;
			const GDExtensionInstanceBindingCallbacks	*callbacks = nullptr;
		};

		void	release_extension_and_bindings();

		uint64_t					m_InstanceId = 0;
		const ClassInfo				*m_NativeClass = nullptr;
		const ClassInfo				*m_ExtensionClass = nullptr;
		void						*m_ExtensionInstance = nullptr;
		mutable std::recursive_mutex	m_Lock;
		std::vector<Binding>		m_Bindings;
		std::vector<std::pair<StringName, std::vector<Connection>>>	m_Signals;
		std::vector<std::pair<StringName, Variant>>	m_Recorded;
		std::atomic<bool>			m_Edited{ false };
	};

	class RefCounted : public Object
	{
		STANDIN_CLASS(RefCounted, Object)

	public:
		bool	is_ref_counted() const override { return true; }
		// The first reference taken by a Ref; later ones are plain references.
		bool	init_ref();
		bool	reference();
		// True when the count reached zero: the caller then destroys it.
		bool	unreference();
		int64_t	get_reference_count() const { return m_Count.load(std::memory_order_acquire); }

	private:
		std::atomic<int64_t>	m_Count{ 1 };
		std::atomic<int64_t>	m_Initial{ 1 };
	};

	// Makes a native object of class T without sending POSTINITIALIZE (what
	// classdb_construct_object2 does), or with it (create).
	template <class T, class... A>
	T	*create_uninitialized(A &&...p_args)
	{
		T	*object = new T(std::forward<A>(p_args)...);
		object->m_NativeClass = T::class_info_static();
		return object;
	}

	template <class T, class... A>
	T	*create(A &&...p_args)
	{
		T	*object = create_uninitialized<T>(std::forward<A>(p_args)...);
		object->notification(Object::NOTIFICATION_POSTINITIALIZE);
		return object;
	}

	void	destroy(Object *p_object);

	// The engine's reference to a RefCounted. One pointer: the form a
	// reference takes in pointer calls (ref_get_object, ref_set_object).
	template <class T>
	class Ref
	{
	public:
		Ref() = default;
		Ref(T *p_object) { reset(p_object); }
		Ref(const Ref &p_other) { assign(p_other.m_Object); }
		template <class U> Ref(const Ref<U> &p_other) { assign(p_other.ptr()); }
		~Ref() { unref(); }
		Ref	&operator=(const Ref &p_other) { if (m_Object != p_other.m_Object) { unref(); assign(p_other.m_Object); } return *this; }

		// Takes the object as a new first reference (init_ref).
		void	reset(T *p_object)
		{
			if (p_object == m_Object)
				return;
			unref();
			if (p_object && p_object->init_ref())
				m_Object = p_object;
		}
		void	unref()
		{
			T	*object = m_Object;
			m_Object = nullptr;
			if (object && object->unreference())
				destroy(object);
		}
		T		*ptr() const { return m_Object; }
		T		*operator->() const { return m_Object; }
		bool	is_null() const { return m_Object == nullptr; }
		bool	is_valid() const { return m_Object != nullptr; }
		bool	operator==(const Ref &p_other) const { return m_Object == p_other.m_Object; }

	private:
		void	assign(T *p_object)
		{
			if (p_object && p_object->reference())
				m_Object = p_object;
		}
		T	*m_Object = nullptr;
	};

	static_assert(sizeof(Ref<RefCounted>) == sizeof(void *));

	namespace ObjectDB
	{
		Object		*get_instance(uint64_t p_id);
		bool		is_valid(uint64_t p_id);
		size_t		count();
		// Frees every live object's instance binding under the token (its
		// library is closing: no object may keep a pointer into its code).
		void		free_bindings_of(void *p_token);
	}
}
