// Object: identity, class, extension instance, notifications, bindings,
// properties, calls and signals.
#include "standin/object.hpp"

#include <algorithm>

#include "standin/class_db.hpp"
#include "standin/error_log.hpp"
#include "standin/message_queue.hpp"

namespace standin
{
	namespace ObjectDB
	{
		uint64_t	add(Object *p_object);
		void		remove(uint64_t p_id);
	}

	const ClassInfo	*Object::class_info_static()
	{
		static const ClassInfo	*info = find_native_class("Object");
		return info;
	}

	Object::Object()
	{
		m_InstanceId = ObjectDB::add(this);
	}

	Object::~Object()
	{
		// Objects normally end through destroy(); one deleted directly still
		// lets its extension instance and bindings go.
		release_extension_and_bindings();
		ObjectDB::remove(m_InstanceId);
	}

	void	destroy(Object *p_object)
	{
		if (!p_object)
			return;
		p_object->notification(Object::NOTIFICATION_PREDELETE, true);
		// The extension instance goes while the native object is still whole,
		// so that its destructor may still call the engine on it.
		p_object->release_extension_and_bindings();
		delete p_object;
	}

	void	Object::release_extension_and_bindings()
	{
		if (m_ExtensionInstance)
		{
			const ClassInfo	*extension = m_ExtensionClass;
			void			*instance = m_ExtensionInstance;
			m_ExtensionInstance = nullptr;
			if (extension->extension.free_instance_func)
				extension->extension.free_instance_func(extension->extension.class_userdata, instance);
			extension->live_instances.fetch_sub(1, std::memory_order_acq_rel);
		}
		m_ExtensionClass = nullptr;
		std::vector<Binding>	bindings;
		{
			std::lock_guard<std::recursive_mutex>	guard(m_Lock);
			bindings.swap(m_Bindings);
		}
		for (const Binding &b : bindings)
			if (b.callbacks && b.callbacks->free_callback)
				b.callbacks->free_callback(b.token, this, b.binding);
	}

	const ClassInfo	*Object::get_class_info() const
	{
		if (m_ExtensionClass)
			return m_ExtensionClass;
		return m_NativeClass ? m_NativeClass : class_info_static();
	}

	StringName	Object::get_class_name() const
	{
		return get_class_info()->name;
	}

	bool	Object::is_class(const StringName &p_class) const
	{
		for (const ClassInfo *c = get_class_info(); c; c = c->parent)
			if (c->name == p_class)
				return true;
		return false;
	}

	bool	Object::is_class_info(const ClassInfo *p_class) const
	{
		return p_class && get_class_info()->inherits(p_class);
	}

	bool	Object::set_extension_instance(const ClassInfo *p_class, void *p_instance)
	{
		if (!p_class || !p_class->is_extension)
		{
			STANDIN_ERROR("object_set_instance: the class is not an extension class.");
			return false;
		}
		if (m_ExtensionInstance)
		{
			STANDIN_ERROR("object_set_instance: the object already has an extension instance.");
			return false;
		}
		if (!p_class->inherits(get_native_class_info()))
		{
			STANDIN_ERROR("object_set_instance: class '" + p_class->name.utf8() + "' does not extend the object's class '"
					+ get_native_class_info()->name.utf8() + "'.");
			return false;
		}
		m_ExtensionClass = p_class;
		m_ExtensionInstance = p_instance;
		p_class->live_instances.fetch_add(1, std::memory_order_acq_rel);
		return true;
	}

	bool	Object::recreate_extension_instance()
	{
		const ClassInfo	*c = m_ExtensionClass;
		if (!c || !m_ExtensionInstance || !c->extension.free_instance_func || !c->extension.recreate_instance_func)
			return false;
		c->extension.free_instance_func(c->extension.class_userdata, m_ExtensionInstance);
		c->live_instances.fetch_sub(1, std::memory_order_acq_rel);
		m_ExtensionInstance = nullptr;
		m_ExtensionClass = nullptr;
		void	*fresh = c->extension.recreate_instance_func(c->extension.class_userdata, this);
		return fresh != nullptr && fresh == m_ExtensionInstance;
	}

	void	Object::notification(int p_what, bool p_reversed)
	{
		std::vector<const ClassInfo *>	natives;
		for (const ClassInfo *c = get_native_class_info(); c; c = c->parent)
			natives.insert(natives.begin(), c);
		const ClassInfo	*extension = m_ExtensionInstance ? m_ExtensionClass : nullptr;
		auto			notify_extension = [&]() {
			if (extension && extension->extension.notification_func)
				extension->extension.notification_func(m_ExtensionInstance, p_what, p_reversed);
		};
		if (p_reversed)
		{
			notify_extension();
			for (auto it = natives.rbegin(); it != natives.rend(); ++it)
				if ((*it)->notify)
					(*it)->notify(this, p_what);
		}
		else
		{
			for (const ClassInfo *c : natives)
				if (c->notify)
					c->notify(this, p_what);
			notify_extension();
		}
	}

	void	*Object::get_instance_binding(void *p_token, const GDExtensionInstanceBindingCallbacks *p_callbacks)
	{
		std::lock_guard<std::recursive_mutex>	guard(m_Lock);
		for (const Binding &b : m_Bindings)
			if (b.token == p_token)
				return b.binding;
		if (!p_callbacks || !p_callbacks->create_callback)
			return nullptr;
		void	*binding = p_callbacks->create_callback(p_token, this);
		if (binding)
			m_Bindings.push_back({ p_token, binding, p_callbacks });
		return binding;
	}

	void	Object::set_instance_binding(void *p_token, void *p_binding, const GDExtensionInstanceBindingCallbacks *p_callbacks)
	{
		std::lock_guard<std::recursive_mutex>	guard(m_Lock);
		for (Binding &b : m_Bindings)
			if (b.token == p_token)
			{
				b.binding = p_binding;
				b.callbacks = p_callbacks;
				return;
			}
		m_Bindings.push_back({ p_token, p_binding, p_callbacks });
	}

	void	Object::free_instance_binding(void *p_token)
	{
		Binding	freed;
		{
			std::lock_guard<std::recursive_mutex>	guard(m_Lock);
			for (auto it = m_Bindings.begin(); it != m_Bindings.end(); ++it)
				if (it->token == p_token)
				{
					freed = *it;
					m_Bindings.erase(it);
					break;
				}
		}
		if (freed.callbacks && freed.callbacks->free_callback)
			freed.callbacks->free_callback(freed.token, this, freed.binding);
	}

	bool	Object::reference_bindings(bool p_reference)
	{
		std::vector<Binding>	bindings;
		{
			std::lock_guard<std::recursive_mutex>	guard(m_Lock);
			bindings = m_Bindings;
		}
		bool	let_go = true;
		for (const Binding &b : bindings)
			if (b.callbacks && b.callbacks->reference_callback)
				let_go = b.callbacks->reference_callback(b.token, b.binding, p_reference) && let_go;
		return let_go;
	}

	bool	Object::set(const StringName &p_property, const Variant &p_value)
	{
		// The extension's own callback first, then the bound properties.
		if (m_ExtensionInstance && m_ExtensionClass->extension.set_func
				&& m_ExtensionClass->extension.set_func(m_ExtensionInstance, &p_property, &p_value))
		{
			set_edited(true);
			return true;
		}
		const ClassPropertyRecord	*property = ClassDB::get_property(get_class_info(), p_property);
		if (!property || property->setter.is_empty())
			return false;
		set_edited(true);
		const Variant	*arguments[] = { &p_value };
		CallError		error;
		callp(property->setter, arguments, 1, error);
		if (error.error != GDEXTENSION_CALL_OK)
			STANDIN_ERROR("Error setting property '" + p_property.utf8() + "' with setter '" + property->setter.utf8() + "'.");
		return true;
	}

	Variant	Object::get(const StringName &p_property, bool *r_valid) const
	{
		Object	*self = const_cast<Object *>(this);
		if (r_valid)
			*r_valid = true;
		if (m_ExtensionInstance && m_ExtensionClass->extension.get_func)
		{
			Variant	value;
			if (m_ExtensionClass->extension.get_func(m_ExtensionInstance, &p_property, &value))
				return value;
		}
		const ClassPropertyRecord	*property = ClassDB::get_property(get_class_info(), p_property);
		if (property && !property->getter.is_empty())
		{
			CallError	error;
			return self->callp(property->getter, nullptr, 0, error);
		}
		if (r_valid)
			*r_valid = false;
		return Variant();
	}

	bool	Object::has_method(const StringName &p_method) const
	{
		return ClassDB::get_method(get_class_info(), p_method) != nullptr;
	}

	Variant	Object::callp(const StringName &p_method, const Variant **p_arguments, int p_count, CallError &r_error)
	{
		const MethodBind	*method = ClassDB::get_method(get_class_info(), p_method);
		if (!method)
		{
			r_error = { GDEXTENSION_CALL_ERROR_INVALID_METHOD, 0, 0 };
			return Variant();
		}
		return method->call(this, p_arguments, p_count, r_error);
	}

	Variant	Object::call(const StringName &p_method, const std::vector<Variant> &p_arguments)
	{
		std::vector<const Variant *>	pointers;
		for (const Variant &argument : p_arguments)
			pointers.push_back(&argument);
		CallError	error;
		Variant		result = callp(p_method, pointers.data(), static_cast<int>(pointers.size()), error);
		if (error.error != GDEXTENSION_CALL_OK)
			STANDIN_ERROR("Error calling method '" + get_class_name().utf8() + "::" + p_method.utf8() + "' (call error "
					+ std::to_string(error.error) + ", argument " + std::to_string(error.argument) + ").");
		return result;
	}

	void	Object::call_deferredp(const StringName &p_method, const Variant **p_arguments, int p_count)
	{
		Callable(this, p_method).call_deferredp(p_arguments, p_count);
	}

	bool	Object::has_signal(const StringName &p_signal) const
	{
		return ClassDB::get_signal(get_class_info(), p_signal) != nullptr;
	}

	int64_t	Object::connect(const StringName &p_signal, const Callable &p_callable, uint32_t p_flags)
	{
		if (!has_signal(p_signal))
		{
			STANDIN_ERROR("In Object of type '" + get_class_name().utf8() + "': Attempt to connect nonexistent signal '"
					+ p_signal.utf8() + "' to callable '" + p_callable.to_string().utf8() + "'.");
			return 31;
		}
		if (p_callable.is_null())
		{
			STANDIN_ERROR("Cannot connect to '" + p_signal.utf8() + "': the provided callable is null.");
			return 31;
		}
		std::lock_guard<std::recursive_mutex>	guard(m_Lock);
		auto	it = std::find_if(m_Signals.begin(), m_Signals.end(), [&](const auto &s) { return s.first == p_signal; });
		if (it == m_Signals.end())
			it = m_Signals.insert(m_Signals.end(), { p_signal, {} });
		for (const Connection &c : it->second)
			if (c.callable == p_callable)
			{
				STANDIN_ERROR("Signal '" + p_signal.utf8() + "' is already connected to given callable '"
						+ p_callable.to_string().utf8() + "' in that object.");
				return 31;
			}
		it->second.push_back({ p_callable, p_flags });
		return 0;
	}

	void	Object::disconnect(const StringName &p_signal, const Callable &p_callable)
	{
		{
			std::lock_guard<std::recursive_mutex>	guard(m_Lock);
			for (auto &s : m_Signals)
				if (s.first == p_signal)
					for (auto c = s.second.begin(); c != s.second.end(); ++c)
						if (c->callable == p_callable)
						{
							s.second.erase(c);
							return;
						}
		}
		STANDIN_ERROR("Attempt to disconnect a nonexistent connection from '" + to_string().utf8() + "'. Signal: '"
				+ p_signal.utf8() + "', callable: '" + p_callable.to_string().utf8() + "'.");
	}

	bool	Object::is_connected(const StringName &p_signal, const Callable &p_callable) const
	{
		std::lock_guard<std::recursive_mutex>	guard(m_Lock);
		for (const auto &s : m_Signals)
			if (s.first == p_signal)
				for (const Connection &c : s.second)
					if (c.callable == p_callable)
						return true;
		return false;
	}

	std::vector<Object::Connection>	Object::get_signal_connections(const StringName &p_signal) const
	{
		std::lock_guard<std::recursive_mutex>	guard(m_Lock);
		for (const auto &s : m_Signals)
			if (s.first == p_signal)
				return s.second;
		return {};
	}

	int64_t	Object::emit_signalp(const StringName &p_signal, const Variant **p_arguments, int p_count)
	{
		if (!has_signal(p_signal))
		{
			STANDIN_ERROR("Can't emit non-existing signal \"" + p_signal.utf8() + "\".");
			return 2;
		}
		std::vector<Connection>	connections = get_signal_connections(p_signal);
		for (const Connection &c : connections)
		{
			if (c.flags & CONNECT_ONE_SHOT)
				disconnect(p_signal, c.callable);
			// A connection to a freed object is dropped, as the engine does when the target goes.
			if (c.callable.get_object_id() && !ObjectDB::is_valid(c.callable.get_object_id()))
			{
				if (!(c.flags & CONNECT_ONE_SHOT) && is_connected(p_signal, c.callable))
				{
					std::lock_guard<std::recursive_mutex>	guard(m_Lock);
					for (auto &s : m_Signals)
						if (s.first == p_signal)
							std::erase_if(s.second, [&](const Connection &x) { return x.callable == c.callable; });
				}
				continue;
			}
			if (c.flags & CONNECT_DEFERRED)
			{
				c.callable.call_deferredp(p_arguments, p_count);
				continue;
			}
			CallError	error;
			c.callable.callp(p_arguments, p_count, error);
			if (error.error != GDEXTENSION_CALL_OK)
				STANDIN_ERROR("Error calling from signal '" + p_signal.utf8() + "' to callable: '" + c.callable.to_string().utf8()
						+ "' (call error " + std::to_string(error.error) + ").");
		}
		return 0;
	}

	int64_t	Object::emit_signal(const StringName &p_signal, const std::vector<Variant> &p_arguments)
	{
		std::vector<const Variant *>	pointers;
		for (const Variant &argument : p_arguments)
			pointers.push_back(&argument);
		return emit_signalp(p_signal, pointers.data(), static_cast<int>(pointers.size()));
	}

	void	Object::notify_property_list_changed()
	{
		emit_signal("property_list_changed");
	}

	void	Object::set_recorded(const StringName &p_name, const Variant &p_value)
	{
		std::lock_guard<std::recursive_mutex>	guard(m_Lock);
		for (auto &entry : m_Recorded)
			if (entry.first == p_name)
			{
				entry.second = p_value;
				return;
			}
		m_Recorded.emplace_back(p_name, p_value);
	}

	Variant	Object::get_recorded(const StringName &p_name, const Variant &p_default) const
	{
		std::lock_guard<std::recursive_mutex>	guard(m_Lock);
		for (const auto &entry : m_Recorded)
			if (entry.first == p_name)
				return entry.second;
		return p_default;
	}

	String	Object::to_string()
	{
		if (m_ExtensionInstance && m_ExtensionClass->extension.to_string_func)
		{
			GDExtensionBool	valid = 0;
			String			text;
			m_ExtensionClass->extension.to_string_func(m_ExtensionInstance, &valid, &text);
			if (valid)
				return text;
		}
		return String("<") + get_class_name().string() + String("#") + String::num_int64(static_cast<int64_t>(m_InstanceId)) + String(">");
	}
}
