// The files ResourceSaver wrote, kept by file-system path, and their reading.
#include "resource_files.hpp"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>

#include "standin/array.hpp"
#include "standin/class_db.hpp"
#include "standin/error_log.hpp"
#include "standin/files.hpp"

namespace standin::resource_files
{
	namespace
	{
		// Keeps saved resource files in memory and rebuilds resources from them. store and find
		// share one locked table, and read hands a file to a Reader, which makes each resource by
		// id and then fills in its values. Nested values are saved as handles into the file's held
		// list, and decode turns them back into resources, arrays or dictionaries. Files are
		// shared and constant, so a reader keeps its own even when the table entry is replaced.
		struct Store
		{
			std::mutex	lock;
			std::unordered_map<std::string, std::shared_ptr<const File>>	files;
		};

		Store	&store_of()
		{
			static Store	*s = new Store();
			return *s;
		}

		// A "res://" path under the folder it is in now; the path itself
		// without a folder.
		std::string	key_of(const String &p_path)
		{
			std::string	system;
			return ResourceFolder::resolve(p_path, system) ? system : p_path.utf8();
		}

		class Reader
		{
		public:
			// Splits the cache mode into three choices: whether the cache is used, whether cached
			// objects are refilled, and how other files are loaded. CACHE_MODE_REPLACE refills
			// this file's resources but loads dependencies with REUSE; only the two DEEP modes are
			// passed on.
			Reader(const String &p_path, const File &p_file, int64_t p_cache_mode)
			:	m_Path(p_path),
				m_File(p_file),
				m_Keep(p_cache_mode != ResourceLoader::CACHE_MODE_IGNORE && p_cache_mode != ResourceLoader::CACHE_MODE_IGNORE_DEEP),
				m_Replace(p_cache_mode == ResourceLoader::CACHE_MODE_REPLACE || p_cache_mode == ResourceLoader::CACHE_MODE_REPLACE_DEEP),
				m_Dependencies(p_cache_mode == ResourceLoader::CACHE_MODE_IGNORE_DEEP || p_cache_mode == ResourceLoader::CACHE_MODE_REPLACE_DEEP
						? p_cache_mode : int64_t(ResourceLoader::CACHE_MODE_REUSE))
			{
			}

			Ref<Resource>	read()
			{
				for (const Entry &entry : m_File.entries)
				{
					// The resource may exist already, because an earlier entry referred to it; it
					// is then filled here, in its own turn.
					Made	*made = resource(entry.id, entry.class_name);
					if (!made || made->reused)
						continue;
					// Refers to the object itself and not to its Made record: decode can make more
					// resources, and growing m_Made would leave the record pointer dangling.
					Resource	&resource = *made->resource.ptr();
					resource.set_name(entry.name);
					for (const auto &[name, value] : entry.values)
						resource.set(name, decode(value));
					// The scene gets decode as a callback, so references inside it resolve to the
					// same objects as those in the property values.
					if (entry.scene && resource.is_class("PackedScene"))
						static_cast<PackedScene &>(resource).load_saved(*entry.scene, [this](const Variant &p_value) { return decode(p_value); });
				}
				Ref<Resource>	main;
				for (const Made &made : m_Made)
				{
					// What the user marked on a cached one stays marked.
					if (!made.reused)
						made.resource->set_edited(false);
					// The empty id marks the main resource of the file, the one returned.
					if (made.id.is_empty())
						main = made.resource;
				}
				return main;
			}

		private:
			struct Made
			{
				String			id;
				Ref<Resource>	resource;
				bool			reused = false;
			};

			// The resource of that id, made when first met; null (reported)
			// for a class that cannot be made.
			Made	*resource(const String &p_id, const StringName &p_class)
			{
				// Failures are remembered too, with a null resource, so a class that cannot be
				// made is reported once per id.
				for (Made &made : m_Made)
					if (made.id == p_id)
						return made.resource.is_valid() ? &made : nullptr;
				const String	path = p_id.is_empty() ? m_Path : m_Path + "::" + p_id;
				if (m_Keep)
				{
					const Ref<Resource>	cached = ResourceLoader::get()->cached(path);
					if (cached.is_valid() && cached->get_class_name() == p_class)
					{
						// In replace mode the cached object is kept but not marked as reused, so
						// read fills it again and existing references see the new values.
						m_Made.push_back(Made{ p_id, cached, !m_Replace });
						return &m_Made.back();
					}
				}
				Object	*object = ClassDB::instantiate(p_class);
				if (object && !object->is_class("Resource"))
				{
					destroy(object);
					object = nullptr;
				}
				Ref<Resource>	made(static_cast<Resource *>(object));
				if (made.is_null())
					STANDIN_ERROR("Cannot create a resource of class '" + p_class.utf8() + "' for '" + path.utf8() + "'.");
				else if (m_Keep && !p_id.is_empty())
				{
					// A cached resource of another class may still hold the path, and replacing
					// has to win over it.
					if (m_Replace)
						made->take_over_path(path);
					else
						made->set_path(path);
				}
				m_Made.push_back(Made{ p_id, made, false });
				return made.is_valid() ? &m_Made.back() : nullptr;
			}

			StringName	class_of(const String &p_id) const
			{
				for (const Entry &entry : m_File.entries)
					if (entry.id == p_id)
						return entry.class_name;
				return StringName();
			}

			Variant	decode(const Variant &p_value)
			{
				size_t	index = 0;
				// A value that is no handle, or whose index lies past the held list, is returned
				// unchanged.
				if (!File::is_held(p_value, index) || index >= m_File.held.size())
					return p_value;
				const Held	&held = m_File.held[index];
				switch (held.kind)
				{
				case Held::BUILT_IN:
				{
					// Creates the resource if its entry has not been reached yet. Its values
					// follow later, so built-in resources can refer to each other in a circle.
					const Made	*made = resource(held.path, class_of(held.path));
					return made ? Variant(made->resource.ptr()) : Variant();
				}
				case Held::FILE:
					return Variant(ResourceLoader::get()->load(held.path, held.type.string(), m_Dependencies).ptr());
				case Held::ARRAY:
				{
					Array	array;
					// The element type is set while the array is still empty, before the items go
					// in.
					if (held.array_type != Variant::NIL)
						array.set_typed(held.array_type, held.type);
					for (const Variant &item : held.items)
						array.push_back(decode(item));
					return Variant(array);
				}
				case Held::DICTIONARY:
				{
					Dictionary	dictionary;
					// Items alternate between key and value. The bound i + 1 drops a last key
					// without a value, so three items give one pair.
					for (size_t i = 0; i + 1 < held.items.size(); i += 2)
						dictionary[decode(held.items[i])] = decode(held.items[i + 1]);
					return Variant(dictionary);
				}
				}
				return Variant();
			}

			String			m_Path;
			const File		&m_File;
			bool			m_Keep;
			bool			m_Replace;
			int64_t			m_Dependencies;
			// Only appended: a pointer into it serves until the next resource is made.
			std::vector<Made>	m_Made;
		};
	}

	Variant	File::held_value(size_t p_index)
	{
		// Shifted by one because an RID of 0 is invalid: index 0 is saved as id 1, and is_held
		// subtracts the 1 again.
		return Variant(RID{ uint64_t(p_index) + 1 });
	}

	bool	File::is_held(const Variant &p_value, size_t &r_index)
	{
		const RID	*rid = p_value.get_if<RID>();
		if (!rid || !rid->is_valid())
			return false;
		r_index = size_t(rid->id - 1);
		return true;
	}

	void	store(const String &p_path, std::shared_ptr<const File> p_file)
	{
		Store	&s = store_of();
		std::lock_guard<std::mutex>	guard(s.lock);
		s.files[key_of(p_path)] = std::move(p_file);
	}

	std::shared_ptr<const File>	find(const String &p_path)
	{
		Store	&s = store_of();
		std::lock_guard<std::mutex>	guard(s.lock);
		const auto	it = s.files.find(key_of(p_path));
		return it == s.files.end() ? nullptr : it->second;
	}

	Ref<Resource>	read(const String &p_path, const File &p_file, int64_t p_cache_mode)
	{
		if (p_file.entries.empty())
			return Ref<Resource>();
		// Files that reference each other would be read without end: the
		// engine refuses the file met again.
		thread_local std::vector<std::string>	reading;
		// Compared by key instead of the path as given, so two spellings that resolve to the same
		// file are recognised as one.
		const std::string	key = key_of(p_path);
		if (std::find(reading.begin(), reading.end(), key) != reading.end())
		{
			STANDIN_ERROR("Another resource is loaded from path '" + p_path.utf8() + "' (possible cyclic resource inclusion).");
			return Ref<Resource>();
		}
		// The list belongs to the thread, so two threads may read the same file at once. It works
		// as a stack, and the key must be popped after reading or the next read of this file on
		// the thread would be refused.
		reading.push_back(key);
		Ref<Resource>	made = Reader(p_path, p_file, p_cache_mode).read();
		reading.pop_back();
		return made;
	}
}
