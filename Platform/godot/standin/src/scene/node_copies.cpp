// Nodes made again from what other nodes hold: Node.duplicate() and the
// editor's reload of the instances of a scene it saved.
#include <vector>

#include "standin/class_db.hpp"
#include "standin/error_log.hpp"
#include "standin/packed_scene.hpp"
#include "standin/scene.hpp"

#include "scene_nodes.hpp"

namespace standin
{
	namespace
	{
		// A node made from its scene again, its nodes in tree order.
		Node	*made_from_scene(const String &p_path, int64_t p_edit_state)
		{
			const Ref<Resource>	scene = scene_nodes::packed_scene_at(p_path);
			if (scene.is_null())
			{
				STANDIN_ERROR("Condition \"res.is_null()\" is true. Returning: nullptr");
				return nullptr;
			}
			return static_cast<const PackedScene *>(scene.ptr())->instantiate(p_edit_state);
		}

		// Node.duplicate's copy of one node's stored properties into another:
		// a resource under an ALWAYS_DUPLICATE property is given as its
		// Resource.duplicate(), which shares the original's arrays.
		void	copy_properties(const Node *p_from, Node *p_to)
		{
			for (const ClassPropertyRecord *property : ClassDB::get_stored_properties(p_from->get_class_info()))
				p_to->set(property->name, Resource::duplicated_value(property, p_from->get(property->name)));
			if (p_from->is_class("Node3D") && p_to->is_class("Node3D"))
			{
				const Node3D	*from = static_cast<const Node3D *>(p_from);
				Node3D			*to = static_cast<Node3D *>(p_to);
				to->set_transform(from->get_transform());
				to->set_visible(from->is_visible());
			}
		}
	}

	Node	*Node::duplicate(bool p_from_editor) const
	{
		Node	*copy = nullptr;
		if (!get_scene_file_path().is_empty())
		{
			copy = made_from_scene(get_scene_file_path(), p_from_editor ? PackedScene::GEN_EDIT_STATE_INSTANCE : PackedScene::GEN_EDIT_STATE_DISABLED);
			if (!copy)
				return nullptr;
			// The instance's own nodes get what the ones they copy hold.
			std::vector<Node *>	from, to;
			scene_nodes::in_tree_order(const_cast<Node *>(this), from);
			scene_nodes::in_tree_order(copy, to);
			for (size_t i = 0; i < from.size() && i < to.size(); ++i)
				copy_properties(from[i], to[i]);
		}
		else
		{
			copy = static_cast<Node *>(ClassDB::instantiate(get_class_name()));
			if (!copy)
				return nullptr;
			copy_properties(this, copy);
			for (int64_t i = 0; i < get_child_count(false); ++i)
				if (Node *child = get_child(i, false)->duplicate(p_from_editor))
					copy->add_child(child, false, 0);
		}
		copy->set_name(get_name().string());
		return copy;
	}

	namespace
	{
		// The instances of the scene at `p_path` below `p_node`, not what lies below them.
		void	instances_of(Node *p_node, const String &p_path, std::vector<Node *> &r_found)
		{
			for (int64_t i = 0; i < p_node->get_child_count(false); ++i)
			{
				Node	*child = p_node->get_child(i, false);
				if (child->get_scene_file_path() == p_path)
					r_found.push_back(child);
				else
					instances_of(child, p_path, r_found);
			}
		}
	}

	int64_t	PackedScene::reload_instances(Node *p_edited, const String &p_path)
	{
		std::vector<Node *>	found;
		instances_of(p_edited, p_path, found);
		int64_t	count = 0;
		for (Node *old : found)
		{
			Node	*fresh = made_from_scene(p_path, GEN_EDIT_STATE_INSTANCE);
			if (!fresh)
				continue;
			// What the user changed on the old instance's nodes, as the editor
			// finds it: a stored value other than the one the new instance's
			// node was given.
			std::vector<Node *>	from, to;
			scene_nodes::in_tree_order(old, from);
			scene_nodes::in_tree_order(fresh, to);
			for (size_t i = 0; i < from.size() && i < to.size(); ++i)
			{
				for (const ClassPropertyRecord *property : ClassDB::get_stored_properties(from[i]->get_class_info()))
				{
					const Variant	value = from[i]->get(property->name);
					if (!(to[i]->get(property->name) == value))
						to[i]->set(property->name, value);
				}
				if (from[i]->is_class("Node3D") && to[i]->is_class("Node3D"))
					static_cast<Node3D *>(to[i])->set_transform(static_cast<const Node3D *>(from[i])->get_transform());
			}
			fresh->set_name(old->get_name().string());
			Node	*parent = old->get_parent();
			int64_t	index = 0;
			while (index < parent->get_child_count(false) && parent->get_child(index, false) != old)
				++index;
			parent->remove_child(old);
			parent->add_child(fresh, false, 0);
			parent->move_child(fresh, index);
			destroy(old);
			++count;
		}
		return count;
	}
}
