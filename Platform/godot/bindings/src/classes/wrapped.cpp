// Wrapped: building the C++ side of an engine object, and finding or making
// an object's wrapper.
#include "godot/classes/wrapped.hpp"

#include <cstring>

#include "godot/classes/object.hpp"
#include "godot/core/class_db.hpp"
#include "godot/core/error_macros.hpp"

namespace godot
{
	namespace internal
	{
		namespace
		{
			// Initial-exec: the library's thread state lives in the static TLS
			// block the loader reserves, not in a block of its own per thread,
			// which a dlclose leaves dangling in the thread's vector (leak
			// checkers walking that vector at exit then crash).
			thread_local Construction	t_Construction __attribute__((tls_model("initial-exec")));

			struct EngineClass
			{
				const char									*name = nullptr;
				const GDExtensionInstanceBindingCallbacks	*callbacks = nullptr;
			};

			// A fixed table: it outlives every wrapper without a destructor of its own.
			constexpr size_t	kMaxEngineClasses = 512;
			EngineClass			s_EngineClasses[kMaxEngineClasses];
			size_t				s_EngineClassCount = 0;

			const GDExtensionInstanceBindingCallbacks	*engine_class(const String &p_name)
			{
				const CharString	name = p_name.utf8();
				for (size_t i = 0; i < s_EngineClassCount; ++i)
					if (std::strcmp(s_EngineClasses[i].name, name.get_data()) == 0)
						return s_EngineClasses[i].callbacks;
				return nullptr;
			}

			GDExtensionObjectPtr	class_db_singleton()
			{
				static std::atomic<GDExtensionObjectPtr>	cache{ nullptr };
				return cached(cache, [] { return gdextension.global_get_singleton(TempName("ClassDB").ptr()); });
			}
		}

		void	set_construction(const Construction &p_construction)
		{
			t_Construction = p_construction;
		}

		const GDExtensionInstanceBindingCallbacks	extension_binding_callbacks = {
			[](void *, void *) -> void * { return nullptr; },
			[](void *, void *, void *) {},
			[](void *, void *, GDExtensionBool) -> GDExtensionBool { return true; },
		};

		void	register_engine_class(const char *p_class, const GDExtensionInstanceBindingCallbacks *p_callbacks)
		{
			for (size_t i = 0; i < s_EngineClassCount; ++i)
				if (std::strcmp(s_EngineClasses[i].name, p_class) == 0)
				{
					s_EngineClasses[i].callbacks = p_callbacks;
					return;
				}
			CRASH_COND(s_EngineClassCount == kMaxEngineClasses);
			s_EngineClasses[s_EngineClassCount++] = { p_class, p_callbacks };
		}

		Wrapped	*get_object_instance_binding(GDExtensionObjectPtr p_object)
		{
			if (!p_object)
				return nullptr;
			if (void *binding = gdextension.object_get_instance_binding(p_object, token, nullptr))
				return static_cast<Wrapped *>(binding);
			// The wrapper of the nearest class the bindings know.
			StringName	name(kUninitialized);
			gdextension.object_get_class_name(p_object, library, name._native_ptr());
			const GDExtensionInstanceBindingCallbacks	*callbacks = nullptr;
			for (int depth = 0; depth < 64 && !callbacks && !name.is_empty(); ++depth)
			{
				callbacks = engine_class(String(name));
				if (!callbacks)
					name = call<api::ClassDB::get_parent_class, StringName>(class_db_singleton(), name);
			}
			if (!callbacks)
				callbacks = Object::_gde_binding_callbacks();
			return static_cast<Wrapped *>(gdextension.object_get_instance_binding(p_object, token, callbacks));
		}

		void	*class_tag(const char *p_class, std::atomic<void *> &r_cache)
		{
			return cached(r_cache, [p_class] { return gdextension.classdb_get_class_tag(TempName(p_class).ptr()); });
		}

		bool	is_record_of(const ClassRecord *p_record, const ClassRecord *p_ancestor)
		{
			for (const ClassRecord *r = p_record; r && p_ancestor; r = r->parent)
				if (r == p_ancestor)
					return true;
			return false;
		}
	}

	Wrapped::Wrapped()
	{
		const internal::Construction	c = internal::t_Construction;
		internal::t_Construction = internal::Construction();
		_gde_record = c.record;
		if (!c.owner && !c.native_name)
		{
			ERR_PRINT("An object of an engine or extension class is made with memnew, never on its own.");
			return;
		}
		_owner = c.owner;
		if (!_owner)
		{
			const internal::TempName	native(c.native_name);
			_owner = internal::gdextension.classdb_construct_object2(native.ptr());
			ERR_FAIL_NULL_MSG(_owner, String("The engine made no object of class '") + c.native_name + "'.");
		}
		else if (!c.extension_name)
			return;	// a wrapper the engine asked for: it keeps the binding itself
		if (c.extension_name)
		{
			if (c.record)
				internal::gdextension.object_set_instance(_owner, c.record->name._native_ptr(), this);
			else
				ERR_PRINT(String("Class '") + c.extension_name + "' is not registered: its object has no instance.");
		}
		internal::gdextension.object_set_instance_binding(_owner, internal::token, this, c.callbacks);
	}

	void	Wrapped::_gde_post_initialize()
	{
		if (_owner)
			internal::call<api::Object::notification>(_owner, static_cast<int64_t>(Object::NOTIFICATION_POSTINITIALIZE), false);
	}

	void	Wrapped::_gde_destroy()
	{
		if (_owner)
			internal::gdextension.object_destroy(_owner);	// frees this, through the engine
		else
		{
			this->~Wrapped();
			Memory::free_static(this);
		}
	}
}
