// ResourceSaver: a save's paths, as a later load sees them.
#include <string>

#include "standin/array.hpp"
#include "standin/error_log.hpp"
#include "standin/packed_scene.hpp"
#include "standin/resources.hpp"

namespace standin
{
	namespace
	{
		class Embedder
		{
		public:
			explicit Embedder(const String &p_path) : m_Path(p_path) {}

			// The resource's own values, and what they embed.
			void	embed_values_of(const Resource &p_resource)
			{
				const std::vector<Variant>	values = p_resource.is_class("PackedScene") ? static_cast<const PackedScene &>(p_resource).values() : p_resource.stored_values();
				for (const Variant &value : values)
					embed(value);
			}

		private:
			void	embed(const Variant &p_value)
			{
				if (const Array *array = p_value.get_if<Array>())
				{
					for (int64_t i = 0; i < array->size(); ++i)
						embed((*array)[i]);
					return;
				}
				Object	*object = p_value.get_object();
				if (!object || !object->is_class("Resource"))
					return;
				Resource		*resource = static_cast<Resource *>(object);
				const String	path = resource->get_path();
				if (!path.is_empty() && !path.begins_with(m_Path + "::"))
					return;		// a file of its own, or of another file: referenced
				for (const Resource *seen : m_Seen)
					if (seen == resource)
						return;
				m_Seen.push_back(resource);
				if (path.is_empty())
				{
					// A name no live resource has.
					String	named;
					do
						named = m_Path + "::" + resource->get_class_name().string() + "_" + String(std::to_string(++m_Counter).c_str());
					while (ResourceLoader::get()->cached(named).is_valid());
					resource->set_path(named);
				}
				embed_values_of(*resource);
			}

			String					m_Path;
			std::vector<Resource *>	m_Seen;
			int64_t					m_Counter = 0;
		};
	}

	int64_t	ResourceSaver::save(const Ref<Resource> &p_resource, const String &p_path)
	{
		if (p_resource.is_null() || p_path.is_empty())
		{
			STANDIN_ERROR("Condition \"p_resource.is_null()\" is true. Returning: ERR_INVALID_PARAMETER");
			return 31;	// ERR_INVALID_PARAMETER
		}
		p_resource->take_over_path(p_path);
		Embedder(p_path).embed_values_of(*p_resource.ptr());
		return 0;
	}
}
