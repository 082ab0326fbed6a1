// PackedScene: pack a node tree, instantiate it again.
#include <algorithm>
#include <utility>
#include <vector>

#include "standin/class_db.hpp"
#include "standin/error_log.hpp"
#include "standin/packed_scene.hpp"
#include "standin/scene.hpp"

#include "scene_nodes.hpp"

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

	void	scene_nodes::in_tree_order(Node *p_node, std::vector<Node *> &r_nodes)
	{
		r_nodes.push_back(p_node);
		for (int64_t i = 0; i < p_node->get_child_count(false); ++i)
			in_tree_order(p_node->get_child(i, false), r_nodes);
	}

	Ref<Resource>	scene_nodes::packed_scene_at(const String &p_path)
	{
		const Ref<Resource>	scene = ResourceLoader::get()->load(p_path, "PackedScene", ResourceLoader::CACHE_MODE_REUSE);
		return scene.is_valid() && scene->is_class("PackedScene") ? scene : Ref<Resource>();
	}

	namespace
	{
		// What nodes are given for a packed value that is a resource local to
		// scene, as the engine's instantiation does it.
		// - A node of the scene's own: under GEN_EDIT_STATE_MAIN (the editor
		//   opening the scene) the scene's own resource as it is; under every
		//   other state (MAIN_INHERITED included) a duplicate of it for the
		//   instance. One per resource, whichever nodes hold it; all set up
		//   once every node is made.
		// - A node of an instanced sub-scene, given what the scene instancing
		//   it saved: the object its sub-scene gave it, refilled with the
		//   saved values (Resource::remap_for_local_scene), under every edit
		//   state; set up (a second time) once the node has its values.
		class LocalResources
		{
		public:
			explicit LocalResources(int64_t p_edit_state)
			:	m_UseOwn(p_edit_state == PackedScene::GEN_EDIT_STATE_MAIN)
			{
			}

			Variant	own(const Variant &p_value)
			{
				Resource	*resource = Resource::local_resource_of(p_value);
				if (!resource)
					return p_value;
				if (!m_UseOwn)
					return Variant(resource->duplicate_for_local_scene(m_Own).ptr());
				resource->configure_for_local_scene(m_Own);
				return p_value;
			}

			// What node `p_node` of a sub-scene is given for `p_name`, noted in
			// `r_map`, the node's own map.
			static Variant	remapped(const Variant &p_value, Node *p_node, const StringName &p_name, Resource::LocalMap &r_map)
			{
				const Resource	*resource = Resource::local_resource_of(p_value);
				if (!resource)
					return p_value;
				Object	*held = p_node->get(p_name).get_object();
				const Ref<Resource>	current(held && held->is_class("Resource") ? static_cast<Resource *>(held) : nullptr);
				return Variant(resource->remap_for_local_scene(current, r_map).ptr());
			}

			static void	set_up(const Resource::LocalMap &p_map)
			{
				for (const auto &[original, made] : p_map)
					if (made.is_valid())
						made->setup_local_to_scene();
			}

			void	set_up() const { set_up(m_Own); }

		private:
			bool				m_UseOwn;
			Resource::LocalMap	m_Own;
		};
	}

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
		// A node below the root made by an instance of a scene ResourceLoader gives.
		const String		path = p_parent >= 0 ? p_node->get_scene_file_path() : String();
		const Ref<Resource>	instance = path.is_empty() ? Ref<Resource>() : scene_nodes::packed_scene_at(path);
		if (instance.is_valid())
		{
			// What the sub-scene gives its nodes is left out.
			const PackedScene	&scene = *static_cast<const PackedScene *>(instance.ptr());
			std::vector<Node *>	nodes;
			scene_nodes::in_tree_order(p_node, nodes);
			const int64_t	count = std::min<int64_t>(scene.node_count(), int64_t(nodes.size()));
			for (int64_t k = 0; k < count; ++k)
				for (const ClassPropertyRecord *property : ClassDB::get_stored_properties(nodes[size_t(k)]->get_class_info()))
				{
					const Variant	value = nodes[size_t(k)]->get(property->name);
					if (!(scene.value_of(k, property->name, r_defaults) == value))
						packed.overrides.push_back(Override{ k, property->name, value });
				}
			packed.instance = instance;
			m_Nodes.push_back(std::move(packed));
			return;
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

	int64_t	PackedScene::node_count() const
	{
		int64_t	count = 0;
		for (const PackedNode &packed : m_Nodes)
			count += packed.instance.is_valid() ? static_cast<const PackedScene *>(packed.instance.ptr())->node_count() : 1;
		return count;
	}

	Variant	PackedScene::value_of(int64_t p_node, const StringName &p_name, Defaults &r_defaults) const
	{
		// Packed nodes in tree order, an instance standing for its nodes.
		for (const PackedNode &packed : m_Nodes)
		{
			if (packed.instance.is_valid())
			{
				const PackedScene	&scene = *static_cast<const PackedScene *>(packed.instance.ptr());
				const int64_t		count = scene.node_count();
				if (p_node < count)
				{
					for (const Override &o : packed.overrides)
						if (o.node == p_node && o.name == p_name)
							return o.value;
					return scene.value_of(p_node, p_name, r_defaults);
				}
				p_node -= count;
				continue;
			}
			if (p_node == 0)
			{
				for (const auto &[name, value] : packed.properties)
					if (name == p_name)
						return value;
				const Object	*fresh = r_defaults.of(packed.class_name);
				return fresh ? fresh->get(p_name) : Variant();
			}
			--p_node;
		}
		return Variant();
	}

	class PackedScene::Saved
	{
	public:
		struct Node
		{
			PackedNode	packed;		// its instance left null
			Variant		instance;	// that instance, mapped
		};
		std::vector<Node>	nodes;
	};

	void	PackedScene::map_values(PackedNode &r_node, const ValueMap &p_map)
	{
		for (auto &[name, value] : r_node.properties)
			value = p_map(value);
		for (Override &o : r_node.overrides)
			o.value = p_map(o.value);
	}

	std::shared_ptr<const PackedScene::Saved>	PackedScene::saved(const ValueMap &p_map) const
	{
		auto	out = std::make_shared<Saved>();
		for (const PackedNode &packed : m_Nodes)
		{
			Saved::Node	node{ packed, packed.instance.is_valid() ? p_map(Variant(packed.instance.ptr())) : Variant() };
			node.packed.instance = Ref<Resource>();
			map_values(node.packed, p_map);
			out->nodes.push_back(std::move(node));
		}
		return out;
	}

	void	PackedScene::load_saved(const Saved &p_saved, const ValueMap &p_map)
	{
		m_Nodes.clear();
		for (const Saved::Node &node : p_saved.nodes)
		{
			PackedNode	packed = node.packed;
			map_values(packed, p_map);
			if (!node.instance.is_nil())
			{
				// A sub-scene that no longer loads (its loader reported why)
				// leaves a bare node of its root's class in its place.
				const Variant	scene = p_map(node.instance);
				Object			*object = scene.get_object();
				if (object && object->is_class("PackedScene"))
					packed.instance = Ref<Resource>(static_cast<Resource *>(object));
			}
			m_Nodes.push_back(std::move(packed));
		}
	}

	std::vector<Variant>	PackedScene::values() const
	{
		std::vector<Variant>	out;
		for (const PackedNode &packed : m_Nodes)
		{
			for (const auto &[name, value] : packed.properties)
				out.push_back(value);
			for (const Override &o : packed.overrides)
				out.push_back(o.value);
		}
		return out;
	}

	Node	*PackedScene::instantiate(int64_t p_edit_state) const
	{
		if (m_Nodes.empty())
		{
			STANDIN_ERROR("Condition \"nodes.is_empty()\" is true. Returning: nullptr");
			return nullptr;
		}
		const int64_t	inner = p_edit_state == GEN_EDIT_STATE_DISABLED ? GEN_EDIT_STATE_DISABLED : GEN_EDIT_STATE_INSTANCE;
		std::vector<Node *>	made;
		LocalResources		local(p_edit_state);
		for (const PackedNode &packed : m_Nodes)
		{
			Node	*node = nullptr;
			if (packed.instance.is_valid())
			{
				// The sub-scene's instance, whole and set up, then what this
				// scene gives its nodes.
				node = static_cast<const PackedScene *>(packed.instance.ptr())->instantiate(inner);
				if (!node)
					return made.empty() ? nullptr : made[0];
				std::vector<Node *>	nodes;
				scene_nodes::in_tree_order(node, nodes);
				// Node by node (they are packed in tree order), each with a
				// map of its own, set up once it has its values.
				for (size_t at = 0; at < packed.overrides.size(); )
				{
					const int64_t		k = packed.overrides[at].node;
					Resource::LocalMap	map;
					for (; at < packed.overrides.size() && packed.overrides[at].node == k; ++at)
						if (k < int64_t(nodes.size()))
						{
							const Override	&o = packed.overrides[at];
							nodes[size_t(k)]->set(o.name, LocalResources::remapped(o.value, nodes[size_t(k)], o.name, map));
						}
					if (k < int64_t(nodes.size()))
						LocalResources::set_up(map);
				}
			}
			else
			{
				node = static_cast<Node *>(ClassDB::instantiate(packed.class_name));
				if (!node)
					return made.empty() ? nullptr : made[0];
			}
			node->set_name(packed.name.string());
			if (packed.is_3d)
			{
				Node3D	*spatial = static_cast<Node3D *>(node);
				spatial->set_transform(packed.transform);
				spatial->set_visible(packed.visible);
			}
			for (const auto &[name, value] : packed.properties)
				node->set(name, local.own(value));
			if (packed.parent >= 0)
				made[size_t(packed.parent)]->add_child(node, false, 0);
			made.push_back(node);
		}
		if (!get_path().is_empty())
			made[0]->set_scene_file_path(get_path());
		local.set_up();
		return made[0];
	}
}
