// PackedScene: a node tree packed and instantiated again, as the engine's
// PackedScene does it.
//
// pack() keeps, for the node and its children (internal ones left out),
// each node's class and name, a Node3D's transform and visibility, and the
// stored properties (usage STORAGE, with a setter) whose value differs from
// the one a new object of the class has, the root class's first, each
// class's in its order. Values are kept as they are: a resource held by a
// property is the same object in every instance, as the engine shares a
// packed scene's sub-resources between its instances, unless it is local
// to scene (resource_local_to_scene).
//
// instantiate() makes the nodes, sets each one's properties in the packed
// order, then adds it to its parent (the root stays out of any tree). A
// resource local to scene is set as a duplicate of its own for the instance
// (Resource::duplicate_for_local_scene, one per resource and instance,
// whichever nodes hold it); once every node is made, each duplicate is set
// up (setup_local_to_scene), in the order they were made.
#pragma once

#include <vector>

#include "standin/resources.hpp"
#include "standin/value_types.hpp"

namespace standin
{
	class Node;

	class PackedScene : public Resource
	{
		STANDIN_CLASS(PackedScene, Resource)

	public:
		// OK (0); ERR_INVALID_PARAMETER (31), with the engine's error, for no node.
		int64_t	pack(Node *p_root);
		// The new root, or null (with the engine's error) when nothing is packed.
		Node	*instantiate() const;

	private:
		struct PackedNode
		{
			StringName	class_name;
			StringName	name;
			int64_t		parent = -1;	// position of the parent, -1 for the root
			bool		is_3d = false;
			Transform3D	transform;
			bool		visible = true;
			std::vector<std::pair<StringName, Variant>>	properties;
		};

		// One new object of each class packed, for its default values.
		class Defaults;

		void	pack_node(Node *p_node, int64_t p_parent, Defaults &r_defaults);

		std::vector<PackedNode>	m_Nodes;
	};
}
