// PackedScene: pack a node tree, instantiate it again.
#include <utility>
#include <vector>

#include "standin/class_db.hpp"
#include "standin/error_log.hpp"
#include "standin/packed_scene.hpp"
#include "standin/scene.hpp"

namespace standin
{
	class PackedScene::Defaults
	{
	public:
		Defaults() = default;
		Defaults(const Defaults &) = delete;
		Defaults	&operator=(const Defaults &) = delete;

		~Defaults()
		{
			for (const auto &[name, object] : m_Objects)
				if (object)
					destroy(object);
		}

		// Null for a class that cannot be instantiated.
		Object	*of(const StringName &p_class)
		{
			// A scene has few classes: a list serves.
			for (const auto &[name, object] : m_Objects)
				if (name == p_class)
					return object;
			Object	*fresh = ClassDB::instantiate(p_class);
			m_Objects.emplace_back(p_class, fresh);
			return fresh;
		}

	private:
		std::vector<std::pair<StringName, Object *>>	m_Objects;
	};

	int64_t	PackedScene::pack(Node *p_root)
	{
		if (!p_root)
		{
			STANDIN_ERROR("Condition \"p_scene == nullptr\" is true. Returning: ERR_INVALID_PARAMETER");
			return 31;	// ERR_INVALID_PARAMETER
		}
		m_Nodes.clear();
		Defaults	defaults;
		pack_node(p_root, -1, defaults);
		return 0;
	}

	void	PackedScene::pack_node(Node *p_node, int64_t p_parent, Defaults &r_defaults)
	{
		PackedNode	packed;
		packed.class_name = p_node->get_class_name();
		packed.name = p_node->get_name();
		packed.parent = p_parent;
		if (p_node->is_class(StringName(Node3D::class_name_static())))
		{
			const Node3D	*node = static_cast<const Node3D *>(p_node);
			packed.is_3d = true;
			packed.transform = node->get_transform();
			packed.visible = node->is_visible();
		}
		// What a new object of the class holds is left out, as the engine
		// leaves out default values.
		const Object	*fresh = r_defaults.of(packed.class_name);
		for (const ClassPropertyRecord *property : ClassDB::get_stored_properties(p_node->get_class_info()))
		{
			const Variant	value = p_node->get(property->name);
			if (!fresh || !(fresh->get(property->name) == value))
				packed.properties.emplace_back(property->name, value);
		}
		const int64_t	at = int64_t(m_Nodes.size());
		m_Nodes.push_back(std::move(packed));
		for (int64_t i = 0; i < p_node->get_child_count(false); ++i)
			pack_node(p_node->get_child(i, false), at, r_defaults);
	}

	Node	*PackedScene::instantiate() const
	{
		if (m_Nodes.empty())
		{
			STANDIN_ERROR("Condition \"nodes.is_empty()\" is true. Returning: nullptr");
			return nullptr;
		}
		std::vector<Node *>	made;
		std::vector<std::pair<const Resource *, Ref<Resource>>>	local;
		for (const PackedNode &packed : m_Nodes)
		{
			Node	*node = static_cast<Node *>(ClassDB::instantiate(packed.class_name));
			if (!node)
				return made.empty() ? nullptr : made[0];
			node->set_name(packed.name.string());
			if (packed.is_3d)
			{
				Node3D	*spatial = static_cast<Node3D *>(node);
				spatial->set_transform(packed.transform);
				spatial->set_visible(packed.visible);
			}
			for (const auto &[name, value] : packed.properties)
			{
				const Object	*object = value.get_object();
				const Resource	*resource = object && object->is_class("Resource") ? static_cast<const Resource *>(object) : nullptr;
				node->set(name, resource && resource->is_local_to_scene() ? Variant(resource->duplicate_for_local_scene(local).ptr()) : value);
			}
			if (packed.parent >= 0)
				made[size_t(packed.parent)]->add_child(node, false, 0);
			made.push_back(node);
		}
		for (const auto &[original, copy] : local)
			if (copy.is_valid())
				copy->setup_local_to_scene();
		return made[0];
	}
}
