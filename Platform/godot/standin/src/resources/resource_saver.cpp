// ResourceSaver: a save's paths, as a later load sees them, and the file it
// writes.
#include <mutex>
#include <string>

#include "standin/array.hpp"
#include "standin/class_db.hpp"
#include "standin/error_log.hpp"
#include "standin/packed_scene.hpp"
#include "standin/recorder.hpp"
#include "standin/resources.hpp"

#include "resource_files.hpp"

namespace standin
{
	namespace
	{
		using resource_files::Entry;
		using resource_files::File;
		using resource_files::Held;

		// A resource of a file of its own: a save references it by path.
		bool	is_file(const String &p_path)
		{
			return !p_path.is_empty() && !p_path.contains("::");
		}

		// The file a save writes at a path: the main resource and every
		// built-in resource it embeds (one without a path, or one built into
		// another file, that its stored values or, for a PackedScene, the
		// values it gives its nodes hold, in arrays and dictionaries too),
		// each after those it embeds in turn. One without a path is given
		// one in the file, "<path>::<class>_<n>", as the engine's loader
		// names built-in resources; one built into another file keeps its
		// path (the file names it anew). A resource of a file of its own is
		// referenced by path.
		class FileWriter
		{
		public:
			explicit FileWriter(const String &p_path) : m_Path(p_path) {}

			std::shared_ptr<File>	write(Resource &p_main)
			{
				m_Ids.emplace_back(&p_main, String());
				add(p_main, String());
				return m_File;
			}

			// The resources the file holds, the main one first.
			std::vector<Resource *>	written() const
			{
				std::vector<Resource *>	out;
				for (const auto &[resource, id] : m_Ids)
					out.push_back(resource);
				return out;
			}

		private:
			void	add(Resource &p_resource, const String &p_id)
			{
				Entry	entry;
				entry.id = p_id;
				entry.class_name = p_resource.get_class_name();
				entry.name = p_resource.get_name();
				for (const ClassPropertyRecord *property : ClassDB::get_stored_properties(p_resource.get_class_info()))
					entry.values.emplace_back(property->name, encode(p_resource.get(property->name)));
				if (p_resource.is_class("PackedScene"))
					entry.scene = static_cast<const PackedScene &>(p_resource).saved([this](const Variant &p_value) { return encode(p_value); });
				m_File->entries.push_back(std::move(entry));
			}

			Variant	hold(Held p_held)
			{
				m_File->held.push_back(std::move(p_held));
				return File::held_value(m_File->held.size() - 1);
			}

			Variant	encode(const Variant &p_value)
			{
				switch (p_value.get_type())
				{
				case Variant::ARRAY:
				{
					const Array	&array = *p_value.get_if<Array>();
					Held		saved;
					saved.kind = Held::ARRAY;
					if (array.is_typed())
					{
						saved.array_type = array.get_typed_builtin();
						saved.type = array.get_typed_class_name();
					}
					for (int64_t i = 0; i < array.size(); ++i)
						saved.items.push_back(encode(array[i]));
					return hold(std::move(saved));
				}
				case Variant::DICTIONARY:
				{
					const Dictionary	&dictionary = *p_value.get_if<Dictionary>();
					const Array			keys = dictionary.keys();
					Held				saved;
					saved.kind = Held::DICTIONARY;
					for (int64_t i = 0; i < keys.size(); ++i)
					{
						saved.items.push_back(encode(keys[i]));
						saved.items.push_back(encode(dictionary.get(keys[i])));
					}
					return hold(std::move(saved));
				}
				case Variant::RID:
					return Variant(RID());		// the engine saves none
				case Variant::CALLABLE:
				case Variant::SIGNAL:
					return Variant();
				case Variant::OBJECT:
				{
					Object	*object = p_value.get_object();
					if (!object || !object->is_class("Resource"))
						return Variant();		// a node, a freed object: saved empty
					Resource		*resource = static_cast<Resource *>(object);
					const String	path = resource->get_path();
					Held			saved;
					if (is_file(path) && path != m_Path)
					{
						saved.kind = Held::FILE;
						saved.path = path;
						saved.type = resource->get_class_name();
					}
					else
						saved.path = id_of(*resource);		// BUILT_IN
					return hold(std::move(saved));
				}
				default:
					return p_value;
				}
			}

			// The id of a built-in resource in the file, which is written (with
			// what it embeds) when first met.
			String	id_of(Resource &p_resource)
			{
				for (const auto &[resource, id] : m_Ids)
					if (resource == &p_resource)
						return id;
				const String	path = p_resource.get_path();
				const String	own = m_Path + "::";
				String			id = path.begins_with(own) ? path.substr(own.length()) : String();
				if (id.is_empty() || taken(id))
				{
					// A name no live resource has.
					do
						id = p_resource.get_class_name().string() + "_" + String(std::to_string(++m_Counter).c_str());
					while (taken(id) || ResourceLoader::get()->cached(own + id).is_valid());
					if (path.is_empty())
						p_resource.set_path(own + id);
				}
				m_Ids.emplace_back(&p_resource, id);
				add(p_resource, id);
				return id;
			}

			bool	taken(const String &p_id) const
			{
				for (const auto &[resource, id] : m_Ids)
					if (id == p_id)
						return true;
				return false;
			}

			String									m_Path;
			std::shared_ptr<File>					m_File = std::make_shared<File>();
			std::vector<std::pair<Resource *, String>>	m_Ids;		// the main resource's is empty
			int64_t									m_Counter = 0;
		};

		struct Saves
		{
			std::mutex			lock;
			std::vector<String>	paths;
		};

		Saves	&saves()
		{
			static Saves	*s = new Saves();
			return *s;
		}
	}

	int64_t	ResourceSaver::save(const Ref<Resource> &p_resource, const String &p_path)
	{
		if (p_resource.is_null() || p_path.is_empty())
		{
			STANDIN_ERROR("Condition \"p_resource.is_null()\" is true. Returning: ERR_INVALID_PARAMETER");
			return 31;	// ERR_INVALID_PARAMETER
		}
		p_resource->take_over_path(p_path);
		FileWriter	writer(p_path);
		resource_files::store(p_path, writer.write(*p_resource.ptr()));
		// What the file holds is saved as it is now.
		for (Resource *resource : writer.written())
			resource->set_edited(false);
		Saves	&s = saves();
		std::lock_guard<std::mutex>	guard(s.lock);
		s.paths.push_back(p_path);
		return 0;
	}

	std::vector<String>	Recorder::take_saved_files()
	{
		Saves	&s = saves();
		std::lock_guard<std::mutex>	guard(s.lock);
		std::vector<String>	paths;
		paths.swap(s.paths);
		return paths;
	}
}
