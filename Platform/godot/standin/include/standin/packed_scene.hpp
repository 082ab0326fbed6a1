// PackedScene: a node tree packed and instantiated again, as the engine's
// PackedScene does it, for a game and for the editor's edit states.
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
// A node below the root that an instance of another scene made (its scene
// file path names a scene ResourceLoader gives) is packed as that instance:
// its name, transform and visibility, and, for it and the nodes of the
// instanced scene below it, only the stored properties whose value differs
// from the one that scene gives them, as the engine's editor saves a
// sub-scene in the scene that instances it. A resource local to scene that
// the instance was given is another object than the sub-scene's, so it is
// kept. Nodes added below an instance are left out.
//
// instantiate() makes the nodes, sets each one's properties in the packed
// order, then adds it to its parent (the root stays out of any tree); an
// instance of a sub-scene is made whole first, then given what this scene
// keeps for its nodes. The root is given the scene's path as its scene file
// path when the scene has one. A resource local to scene is handled as the
// engine does:
// - given to a node of this scene's own, under GEN_EDIT_STATE_MAIN (the
//   editor opening the scene) the scene's own is set as it is; under every
//   other state (a game's GEN_EDIT_STATE_DISABLED, GEN_EDIT_STATE_INSTANCE
//   for a scene instanced in the one the editor edits, and
//   GEN_EDIT_STATE_MAIN_INHERITED) a duplicate of its own for the instance
//   (Resource::duplicate_for_local_scene, one per resource and instance,
//   whichever nodes hold it); once every node is made, each is set up
//   (setup_local_to_scene), once, in the order they were first set;
// - given to a node of an instanced sub-scene, under every edit state, the
//   node keeps the object its sub-scene gave it, refilled with the saved
//   values (Resource::remap_for_local_scene), and is given it again; once
//   that node has its values, each resource so remapped for it is set up a
//   second time. So a game and the editor alike hand such a node one object,
//   set up twice.
// Sub-scenes are instantiated as GEN_EDIT_STATE_INSTANCE under every edit
// state but DISABLED, which they keep, and set up their own before the
// instancing scene's are set.
//
// reload_instances() is what the editor does, once a scene it instances was
// saved, with the scene it edits: every instance of it is made again from
// the scene as saved now (GEN_EDIT_STATE_INSTANCE), given the stored
// properties its old nodes held that differ from what the new ones were
// given, and put in the old one's place, which is freed.
#pragma once

#include <functional>
#include <memory>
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
		enum GenEditState
		{
			GEN_EDIT_STATE_DISABLED = 0,
			GEN_EDIT_STATE_INSTANCE = 1,
			GEN_EDIT_STATE_MAIN = 2,
			GEN_EDIT_STATE_MAIN_INHERITED = 3,
		};

		// OK (0); ERR_INVALID_PARAMETER (31), with the engine's error, for no node.
		int64_t	pack(Node *p_root);
		// The new root, or null (with the engine's error) when nothing is packed.
		Node	*instantiate(int64_t p_edit_state = GEN_EDIT_STATE_DISABLED) const;

		// Every value the scene gives its nodes, in packed order (what a save
		// of the scene writes).
		std::vector<Variant>	values() const;

		// What a save keeps of the scene: its nodes as plain data, each value
		// they are given, and each scene instanced (as a resource value), as
		// `p_map` gives it. A load makes the scene again from it, `p_map`
		// turning those back into values.
		class Saved;
		using ValueMap = std::function<Variant(const Variant &)>;
		std::shared_ptr<const Saved>	saved(const ValueMap &p_map) const;
		void	load_saved(const Saved &p_saved, const ValueMap &p_map);

		// The instances of the scene at `p_path` below `p_edited` (the root
		// stays), made again; how many.
		static int64_t	reload_instances(Node *p_edited, const String &p_path);

	private:
		struct Override
		{
			int64_t		node = 0;		// among the instance's nodes, in tree order; 0 is its root
			StringName	name;
			Variant		value;
		};
		struct PackedNode
		{
			StringName	class_name;
			StringName	name;
			int64_t		parent = -1;	// position of the parent, -1 for the root
			bool		is_3d = false;
			Transform3D	transform;
			bool		visible = true;
			std::vector<std::pair<StringName, Variant>>	properties;
			// For an instance of another scene: that scene, and what this
			// one gives its nodes.
			Ref<Resource>			instance;
			std::vector<Override>	overrides;
		};

		// Every value a packed node gives (its properties, its overrides),
		// through `p_map`: to a save's, or back.
		static void	map_values(PackedNode &r_node, const ValueMap &p_map);

		// One new object of each class packed, for its default values.
		class Defaults;

		void	pack_node(Node *p_node, int64_t p_parent, Defaults &r_defaults);
		// How many nodes an instance of the scene has.
		int64_t	node_count() const;
		// The value the scene gives property `p_name` of its node `p_node`
		// (in tree order): the one packed, else a new object's.
		Variant	value_of(int64_t p_node, const StringName &p_name, Defaults &r_defaults) const;

		std::vector<PackedNode>	m_Nodes;
	};
}
