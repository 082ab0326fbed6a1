// The object database: instance ids, never reused, to live objects.
#include "standin/object.hpp"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace standin
{
	namespace
	{
		struct Database
		{
			std::mutex								lock;
			std::unordered_map<uint64_t, Object *>	objects;
			uint64_t								next_id = 1;
		};

		Database	&database()
		{
			static Database	*d = new Database();
			return *d;
		}
	}

	namespace ObjectDB
	{
		uint64_t	add(Object *p_object)
		{
			Database	&d = database();
			std::lock_guard<std::mutex>	guard(d.lock);
			const uint64_t	id = d.next_id++;
			d.objects.emplace(id, p_object);
			return id;
		}

		void	remove(uint64_t p_id)
		{
			Database	&d = database();
			std::lock_guard<std::mutex>	guard(d.lock);
			d.objects.erase(p_id);
		}

		Object	*get_instance(uint64_t p_id)
		{
			if (p_id == 0)
				return nullptr;
			Database	&d = database();
			std::lock_guard<std::mutex>	guard(d.lock);
			const auto	it = d.objects.find(p_id);
			return it == d.objects.end() ? nullptr : it->second;
		}

		bool	is_valid(uint64_t p_id)
		{
			return get_instance(p_id) != nullptr;
		}

		void	free_bindings_of(void *p_token)
		{
			std::vector<uint64_t>	ids;
			{
				Database	&d = database();
				std::lock_guard<std::mutex>	guard(d.lock);
				for (const auto &entry : d.objects)
					ids.push_back(entry.first);
			}
			for (const uint64_t id : ids)
				if (Object *object = get_instance(id))
					object->free_instance_binding(p_token);
		}

		size_t	count()
		{
			Database	&d = database();
			std::lock_guard<std::mutex>	guard(d.lock);
			return d.objects.size();
		}
	}
}
