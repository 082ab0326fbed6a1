// What the scene sources share: a node's tree in the order a packed scene
// keeps it, and the packed scene at a path.
#pragma once

#include <vector>

#include "standin/resources.hpp"

namespace standin
{
	class Node;
}

namespace standin::scene_nodes
{
	// The node and the nodes below it, internal ones left out, in tree
	// order: the order in which a scene packs and makes them.
	void			in_tree_order(Node *p_node, std::vector<Node *> &r_nodes);
	// The PackedScene ResourceLoader gives at the path (a cached one
	// reused), null for none.
	Ref<Resource>	packed_scene_at(const String &p_path);
}
