// Resource: path and cache, name, "changed", duplication (deep or not).
#include <unordered_map>

#include "standin/class_db.hpp"
#include "standin/error_log.hpp"
#include "standin/native_bind.hpp"
#include "standin/resources.hpp"
#include "standin/threads.hpp"

namespace standin
{
	namespace api = godot::api;

	namespace
	{
		// Live resources by path. Entries never hold a reference: a resource
		// leaves when it ends, and a look-up that meets one on its way out
		// (no reference left to take) treats it as absent.
		struct Cache
		{
			// Where both are needed, this lock is taken before a resource's own m_Lock, as
			// change_path does. The opposite order elsewhere could deadlock.
			std::mutex								lock;
			std::unordered_map<std::string, Resource *>	entries;
		};

		Cache	&cache()
		{
			// Never deleted, because the Resource destructor uses the cache and may still run
			// during static destruction.
			static Cache	*c = new Cache();
			return *c;
		}
	}

	Ref<Resource>	ResourceLoader::cached(const String &p_path)
	{
		Cache	&c = cache();
		std::lock_guard<std::mutex>	guard(c.lock);
		const auto	it = c.entries.find(p_path.utf8());
		// The reference is taken while the lock is held. The destructor needs the same lock, so
		// the object cannot disappear between the look-up and the Ref.
		return it == c.entries.end() ? Ref<Resource>() : Ref<Resource>(it->second);
	}

	std::vector<String>	ResourceLoader::cached_paths()
	{
		Cache	&c = cache();
		std::lock_guard<std::mutex>	guard(c.lock);
		std::vector<String>	paths;
		for (const auto &[path, resource] : c.entries)
			if (resource->get_reference_count() > 0)
				paths.push_back(String(path.c_str()));
		return paths;
	}

	Resource::~Resource()
	{
		Cache	&c = cache();
		std::lock_guard<std::mutex>	guard(c.lock);
		const auto	it = c.entries.find(m_Path.utf8());
		// The entry may belong to another resource by now. If B took over A's path, A still has
		// that path in m_Path, and its end must not remove B's entry.
		if (it != c.entries.end() && it->second == this)
			c.entries.erase(it);
	}

	// Moves this resource from its old cache entry to a new one, with the cache and the path
	// changed under both locks. A path held by another live resource is refused unless p_take_over
	// is set; on refusal the old path and entry stay.
	void	Resource::change_path(const String &p_path, bool p_take_over)
	{
		Cache	&c = cache();
		std::lock_guard<std::mutex>	guard(c.lock);
		std::lock_guard<std::mutex>	own(m_Lock);
		if (p_path == m_Path)
			return;
		if (!p_path.is_empty())
		{
			const auto	it = c.entries.find(p_path.utf8());
			if (it != c.entries.end() && it->second != this && it->second->get_reference_count() > 0 && !p_take_over)
			{
				STANDIN_ERROR("Another resource is loaded from path '" + p_path.utf8() + "' (possible cyclic resource inclusion).");
				return;
			}
		}
		// Without this step the old path would go on finding this resource. The owner is checked
		// for the same reason as in the destructor.
		const auto	old = c.entries.find(m_Path.utf8());
		if (old != c.entries.end() && old->second == this)
			c.entries.erase(old);
		m_Path = p_path;
		// An empty path is never entered, so resources without a path do not displace each other.
		if (!p_path.is_empty())
			c.entries[p_path.utf8()] = this;
	}

	void	Resource::set_path(const String &p_path)
	{
		change_path(p_path, false);
	}

	void	Resource::take_over_path(const String &p_path)
	{
		change_path(p_path, true);
	}

	String	Resource::get_path() const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		return m_Path;
	}

	String	Resource::get_name() const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		return m_Name;
	}

	void	Resource::set_name(const String &p_name)
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		m_Name = p_name;
	}

	void	Resource::emit_changed()
	{
		emit_signal("changed");
	}

	void	Resource::set_local_to_scene(bool p_enable)
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		m_LocalToScene = p_enable;
	}

	bool	Resource::is_local_to_scene() const
	{
		std::lock_guard<std::mutex>	guard(m_Lock);
		return m_LocalToScene;
	}

	// Gives the resource held in a value only if it is marked local to scene. For the callers,
	// null means the value is to be used as it is and not followed.
	Resource	*Resource::local_resource_of(const Variant &p_value)
	{
		Object	*object = p_value.get_object();
		if (!object || !object->is_class("Resource"))
			return nullptr;
		Resource	*resource = static_cast<Resource *>(object);
		return resource->is_local_to_scene() ? resource : nullptr;
	}

	namespace
	{
		Ref<Resource>	mapped(const Resource *p_original, const Resource::LocalMap &p_map)
		{
			for (const auto &[original, made] : p_map)
				if (original == p_original)
					return made;
			return Ref<Resource>();
		}
	}

	Ref<Resource>	Resource::duplicate_for_local_scene(LocalMap &r_map) const
	{
		// A resource met before gives the copy made then, so two properties that share a
		// sub-resource still share one in the copy.
		if (const Ref<Resource> made = mapped(this, r_map); made.is_valid())
			return made;
		Ref<Resource>	copy = blank_copy();
		if (copy.is_null())
			return copy;
		// Entered before the properties are walked. If A holds B and B holds A, the inner visit
		// finds A's copy here and the recursion ends.
		r_map.emplace_back(this, copy);
		for (const ClassPropertyRecord *property : stored_properties())
		{
			Variant	value = get(property->name);
			if (const Resource *sub = local_resource_of(value))
				value = Variant(sub->duplicate_for_local_scene(r_map).ptr());
			copy->set(property->name, value);
		}
		return copy;
	}

	// Makes no copies: it maps this resource and the local ones it reaches to themselves. A later
	// duplicate or remap with the same map then returns the originals.
	void	Resource::configure_for_local_scene(LocalMap &r_map)
	{
		if (mapped(this, r_map).is_valid())
			return;
		r_map.emplace_back(this, Ref<Resource>(this));
		for (const ClassPropertyRecord *property : stored_properties())
			if (Resource *sub = local_resource_of(get(property->name)))
				sub->configure_for_local_scene(r_map);
	}

	Ref<Resource>	Resource::remap_for_local_scene(const Ref<Resource> &p_current, LocalMap &r_map) const
	{
		if (const Ref<Resource> made = mapped(this, r_map); made.is_valid())
			return made;
		// Only a local resource of the same class can be refilled in place; in the other cases a
		// fresh duplicate is made.
		if (p_current.is_null() || !p_current->is_local_to_scene() || p_current->get_class_name() != get_class_name())
			return duplicate_for_local_scene(r_map);
		// The object the node holds stays; what it holds is this one's. The
		// engine resets it first (reset_state), which an extension class
		// without its own reset leaves as it is.
		r_map.emplace_back(this, p_current);
		for (const ClassPropertyRecord *property : stored_properties())
		{
			Variant	value = get(property->name);
			if (const Resource *sub = local_resource_of(value))
			{
				// Pairs the sub-resource with what the current object holds in the same property,
				// so nested objects are kept too where they fit. Anything but a Resource becomes
				// null and leads to a duplicate.
				const Variant	held = p_current->get(property->name);
				Object			*object = held.get_object();
				const Ref<Resource>	into(object && object->is_class("Resource") ? static_cast<Resource *>(object) : nullptr);
				value = Variant(sub->remap_for_local_scene(into, r_map).ptr());
			}
			p_current->set(property->name, value);
		}
		return p_current;
	}

	void	Resource::setup_local_to_scene()
	{
		call_virtual<api::Resource::_setup_local_to_scene, void>(this, nullptr);
	}

	// Makes a new object of the same class carrying only the name. The path is left out, so the
	// copy does not compete for the cache entry. Null when the class cannot be instantiated, which
	// the callers pass on.
	Ref<Resource>	Resource::blank_copy() const
	{
		Object	*made = ClassDB::instantiate(get_class_name());
		if (!made)
			return Ref<Resource>();
		Ref<Resource>	copy(static_cast<Resource *>(made));
		copy->set_name(get_name());
		return copy;
	}

	Ref<Resource>	Resource::duplicate_deep(int64_t p_mode) const
	{
		Threads::count_call("Resource::duplicate_deep");
		Ref<Resource>	copy = blank_copy();
		if (copy.is_null())
			return copy;
		for (const ClassPropertyRecord *property : stored_properties())
		{
			Variant		value = get(property->name);
			Resource	*sub = nullptr;
			if (Object *object = value.get_object(); object && object->is_class("Resource"))
				sub = static_cast<Resource *>(object);
			if (sub)
			{
				const String	path = sub->get_path();
				const bool		internal = path.is_empty() || path.contains("::");
				if (p_mode == DEEP_DUPLICATE_ALL || (p_mode == DEEP_DUPLICATE_INTERNAL && internal))
					value = Variant(sub->duplicate_deep(p_mode).ptr());
			}
			copy->set(property->name, value);
		}
		return copy;
	}

	Ref<Resource>	Resource::duplicate() const
	{
		Ref<Resource>	copy = blank_copy();
		if (copy.is_null())
			return copy;
		// Sub-resources stay shared with the original, except in properties whose usage asks for a
		// duplicate.
		for (const ClassPropertyRecord *property : stored_properties())
			copy->set(property->name, duplicated_value(property, get(property->name)));
		return copy;
	}

	Variant	Resource::duplicated_value(const ClassPropertyRecord *p_property, const Variant &p_value)
	{
		constexpr uint32_t	kAlwaysDuplicate = 1u << 19;	// PROPERTY_USAGE_ALWAYS_DUPLICATE
		Object	*object = p_value.get_object();
		if ((p_property->usage & kAlwaysDuplicate) && object && object->is_class("Resource"))
			return Variant(static_cast<Resource *>(object)->duplicate().ptr());
		return p_value;
	}

	std::vector<const ClassPropertyRecord *>	Resource::stored_properties() const
	{
		return ClassDB::get_stored_properties(get_class_info());
	}

	std::vector<Variant>	Resource::stored_values() const
	{
		std::vector<Variant>	values;
		for (const ClassPropertyRecord *property : stored_properties())
			values.push_back(get(property->name));
		return values;
	}

	// Overwrites the stored properties with those of a resource of exactly the same class.
	// Sub-resources are handed over, not duplicated. A null argument is reported, while a
	// different class only returns the error code.
	int64_t	Resource::copy_from(const Ref<Resource> &p_resource)
	{
		if (p_resource.is_null())
		{
			STANDIN_ERROR("Condition \"p_resource.is_null()\" is true. Returning: ERR_INVALID_PARAMETER");
			return 31;	// ERR_INVALID_PARAMETER
		}
		if (p_resource->get_class_name() != get_class_name())
			return 31;
		for (const ClassPropertyRecord *property : stored_properties())
			set(property->name, p_resource->get(property->name));
		return 0;
	}

	void	Resource::reload_from_file()
	{
		const String	path = get_path();
		// Only a resource with a file of its own can be reloaded; a path with "::" is a part
		// inside another file.
		if (!path.begins_with("res://") || path.contains("::"))
			return;
		// The cache must be ignored here: a cached look-up could return this very object, which
		// would then be copied onto itself.
		const Ref<Resource>	loaded = ResourceLoader::get()->load(path, get_class_name().string(), ResourceLoader::CACHE_MODE_IGNORE);
		// The edited mark is cleared only after the values were really copied, so a failed reload
		// keeps it.
		if (loaded.is_valid() && copy_from(loaded) == 0)
			set_edited(false);		// what its file holds again
	}
}
