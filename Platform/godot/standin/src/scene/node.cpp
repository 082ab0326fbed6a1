// Node: children, names, paths, the tree notifications and processing.
#include <algorithm>
#include <atomic>

#include "standin/error_log.hpp"
#include "standin/native_bind.hpp"
#include "standin/scene.hpp"

namespace standin
{
	namespace api = godot::api;

	// Keeps nodes in a tree and tells them of their changes in it. A parent holds its children in
	// three lists (front internal, ordinary, back internal), and m_Parent points back. Adding
	// links a child first and then runs its enter and ready passes if the parent's state calls for
	// them; removing runs the exit pass first and then unlinks. The passes call both notifications
	// and the extension's virtuals, which may change the tree meanwhile, so they walk copies of
	// the lists. Deleting a node unlinks it and destroys its children.
	Node::Node() = default;

	std::vector<Node *>	Node::children() const
	{
		std::vector<Node *>	all = m_Front;
		all.insert(all.end(), m_Children.begin(), m_Children.end());
		all.insert(all.end(), m_Back.begin(), m_Back.end());
		return all;
	}

	// Falls back to the ordinary list without looking in it, so callers check first that the child
	// is this node's.
	std::vector<Node *>	&Node::list_of(Node *p_child)
	{
		if (std::find(m_Front.begin(), m_Front.end(), p_child) != m_Front.end())
			return m_Front;
		if (std::find(m_Back.begin(), m_Back.end(), p_child) != m_Back.end())
			return m_Back;
		return m_Children;
	}

	StringName	Node::get_name() const
	{
		return StringName(m_Name);
	}

	void	Node::set_name(const String &p_name)
	{
		m_Name = p_name;
		// The new name is stored first and then altered by the parent if a sibling has it.
		if (m_Parent)
			m_Parent->unique_name(this, true);
	}

	// p_child itself is left out of the comparison, since on a rename it is already among the
	// children. A name that is set and free is kept as it is.
	void	Node::unique_name(Node *p_child, bool p_readable)
	{
		auto	taken = [&](const String &p_name) {
			for (Node *sibling : children())
				if (sibling != p_child && sibling->m_Name == p_name)
					return true;
			return false;
		};
		const String	base = p_child->m_Name.is_empty() ? p_child->get_class_name().string() : p_child->m_Name;
		if (!p_child->m_Name.is_empty() && !taken(p_child->m_Name))
			return;
		if (p_readable)
		{
			// Tries the plain name first, then numbers from a counter that this parent uses for
			// all names. With the counter at 4, a second "Box" becomes "Box5", and a clash over
			// "Lamp" after that gives "Lamp6".
			String	name = base;
			while (taken(name))
				name = base + String::num_int64(++m_ReadableCounter);
			p_child->m_Name = name;
			return;
		}
		// Shared by all parents and atomic, as nodes may be named on several threads. The first
		// node named this way, an unnamed one of class Node, becomes "@Node@2".
		static std::atomic<int64_t>	s_Serial{ 2 };
		String	name;
		do
			name = String("@") + base + String("@") + String::num_int64(s_Serial.fetch_add(1));
		while (taken(name));
		p_child->m_Name = name;
	}

	void	Node::add_child(Node *p_child, bool p_force_readable_name, int64_t p_internal)
	{
		if (!p_child)
		{
			STANDIN_ERROR("Parameter \"p_child\" is null.");
			return;
		}
		if (p_child == this)
		{
			STANDIN_ERROR("Can't add child '" + p_child->m_Name.utf8() + "' to itself.");
			return;
		}
		if (p_child->m_Parent)
		{
			STANDIN_ERROR("Can't add child '" + p_child->m_Name.utf8() + "' to '" + m_Name.utf8() + "', already has a parent '"
					+ p_child->m_Parent->m_Name.utf8() + "'.");
			return;
		}
		// Walks up from this node: a child found among its ancestors would close a loop, and walks
		// along m_Parent would not end.
		for (const Node *ancestor = this; ancestor; ancestor = ancestor->m_Parent)
			if (ancestor == p_child)
			{
				STANDIN_ERROR("Can't add child '" + p_child->m_Name.utf8() + "' to '" + m_Name.utf8() + "' as it would result in a cyclic dependency.");
				return;
			}
		// The name is settled before the child is linked, so the notifications below already see
		// the final one.
		unique_name(p_child, p_force_readable_name);
		(p_internal == INTERNAL_MODE_FRONT ? m_Front : p_internal == INTERNAL_MODE_BACK ? m_Back : m_Children).push_back(p_child);
		p_child->m_Parent = this;
		p_child->notification(NOTIFICATION_PARENTED);
		// Outside the tree the child is only linked, and enters later with its parent.
		if (m_InsideTree)
		{
			p_child->propagate_enter_tree(m_Tree);
			// A parent that has not begun its ready pass reaches the child in that pass, so it is
			// not readied here.
			if (m_ReadyNotified)
				p_child->propagate_ready();
		}
	}

	void	Node::remove_child(Node *p_child)
	{
		if (!p_child || p_child->m_Parent != this)
		{
			STANDIN_ERROR("Cannot remove child node: it is not a child of '" + m_Name.utf8() + "'.");
			return;
		}
		// Runs while the child is still linked, so that exit callbacks can still use its parent
		// and path.
		if (p_child->m_InsideTree)
			p_child->propagate_exit_tree();
		std::vector<Node *>	&list = list_of(p_child);
		list.erase(std::find(list.begin(), list.end(), p_child));
		p_child->m_Parent = nullptr;
		p_child->notification(NOTIFICATION_UNPARENTED);
	}

	void	Node::move_child(Node *p_child, int64_t p_index)
	{
		if (!p_child || p_child->m_Parent != this)
		{
			STANDIN_ERROR("Parameter \"p_child\" is not a child of '" + m_Name.utf8() + "'.");
			return;
		}
		std::vector<Node *>	&list = list_of(p_child);
		const int64_t	count = static_cast<int64_t>(list.size());
		// Negative indices count from the end of the child's own list: with three children, -1
		// becomes 2.
		const int64_t	index = p_index < 0 ? p_index + count : p_index;
		if (index < 0 || index >= count)
		{
			STANDIN_ERROR("Index p_index = " + std::to_string(p_index) + " is out of bounds (" + std::to_string(count) + ").");
			return;
		}
		// The index is the final position, counted with the child taken out: moving A to 2 in A,
		// B, C gives B, C, A. The check above keeps it within the shortened list.
		list.erase(std::find(list.begin(), list.end(), p_child));
		list.insert(list.begin() + index, p_child);
	}

	Node	*Node::get_child(int64_t p_index, bool p_include_internal) const
	{
		// With internal children included, the index runs through the front list, then the
		// ordinary one, then the back one.
		const std::vector<Node *>	list = p_include_internal ? children() : m_Children;
		const int64_t	count = static_cast<int64_t>(list.size());
		const int64_t	index = p_index < 0 ? p_index + count : p_index;
		if (index < 0 || index >= count)
		{
			STANDIN_ERROR("Index p_index = " + std::to_string(p_index) + " is out of bounds (" + std::to_string(count) + ").");
			return nullptr;
		}
		return list[static_cast<size_t>(index)];
	}

	int64_t	Node::get_child_count(bool p_include_internal) const
	{
		return static_cast<int64_t>(p_include_internal ? m_Front.size() + m_Children.size() + m_Back.size() : m_Children.size());
	}

	String	Node::get_path() const
	{
		if (!m_InsideTree)
			return String();
		String	path;
		// Built from this node upward, each ancestor's name put in front, as in "/root/Main/Box".
		for (const Node *n = this; n; n = n->m_Parent)
			path = String("/") + n->m_Name + path;
		return path;
	}

	// Reports nothing when the path leads nowhere; get_node adds the error.
	Node	*Node::find_node(const NodePath &p_path) const
	{
		const Node	*current = this;
		if (p_path.is_absolute())
		{
			if (!m_InsideTree)
				return nullptr;
			// The first name of an absolute path must be the root's own, which is why the loop
			// below starts at 1 for such paths.
			current = m_Tree->get_root();
			if (p_path.get_name_count() == 0 || StringName(current->m_Name) != p_path.get_name(0))
				return nullptr;
		}
		for (int64_t i = p_path.is_absolute() ? 1 : 0; current && i < p_path.get_name_count(); ++i)
		{
			const StringName	name = p_path.get_name(i);
			if (name == StringName("."))
				continue;
			if (name == StringName(".."))
			{
				// Going above the topmost node gives null, which ends the loop and is the result.
				current = current->m_Parent;
				continue;
			}
			const Node	*next = nullptr;
			for (Node *child : current->children())
				if (StringName(child->m_Name) == name)
					next = child;
			current = next;
		}
		return const_cast<Node *>(current);
	}

	Node	*Node::get_node(const NodePath &p_path) const
	{
		Node	*node = find_node(p_path);
		if (!node)
			STANDIN_ERROR("Node not found: \"" + p_path.to_string().utf8() + "\" (relative to \"" + get_path().utf8() + "\").");
		return node;
	}

	void	Node::queue_free()
	{
		SceneTree::get()->queue_delete(this);
	}

	void	Node::propagate_enter_tree(SceneTree *p_tree)
	{
		m_Tree = p_tree;
		m_InsideTree = true;
		// A viewport is its own; other nodes take their parent's, which is already set because
		// parents enter before their children.
		m_Viewport = is_class_info(Viewport::class_info_static()) ? static_cast<Viewport *>(this) : m_Parent ? m_Parent->m_Viewport : nullptr;
		notification(NOTIFICATION_ENTER_TREE);
		entered_tree();
		call_virtual<api::Node::_enter_tree, void>(this, nullptr);
		p_tree->node_added(this);
		// m_InsideTree is set before the callbacks, so a child added by one of them has already
		// entered through add_child. The test keeps it from entering twice.
		for (Node *child : children())
			if (!child->m_InsideTree)
				child->propagate_enter_tree(p_tree);
	}

	// Children become ready before their parent, the reverse of the entering order.
	void	Node::propagate_ready()
	{
		for (Node *child : children())
			child->propagate_ready();
		// Set before the notifications, so that a child added from _ready gets its own ready pass
		// through add_child.
		m_ReadyNotified = true;
		notification(NOTIFICATION_POST_ENTER_TREE);
		// m_Ready is not cleared on leaving the tree: a node that enters again gets
		// POST_ENTER_TREE anew, but not READY.
		if (!m_Ready)
		{
			m_Ready = true;
			notification(NOTIFICATION_READY);
		}
	}

	void	Node::propagate_exit_tree()
	{
		// Leaves in the opposite order to entering: the last child first, and children before
		// their parent.
		const std::vector<Node *>	all = children();
		for (auto it = all.rbegin(); it != all.rend(); ++it)
			(*it)->propagate_exit_tree();
		call_virtual<api::Node::_exit_tree, void>(this, nullptr);
		exiting_tree();
		notification(NOTIFICATION_EXIT_TREE, true);
		// Cleared only after the callbacks, which can still reach the tree and the viewport.
		m_InsideTree = false;
		m_ReadyNotified = false;
		m_Tree = nullptr;
		m_Viewport = nullptr;
	}

	void	Node::notify(Object *p_object, int p_what)
	{
		Node	*node = static_cast<Node *>(p_object);
		switch (p_what)
		{
			case NOTIFICATION_READY:
				// Overriding the process callbacks turns processing on, as in the engine.
				if (ClassDB::get_virtual(node, StringName(api::Node::_process::kName), api::Node::_process::kHash))
					node->m_Process = true;
				if (ClassDB::get_virtual(node, StringName(api::Node::_physics_process::kName), api::Node::_physics_process::kHash))
					node->m_PhysicsProcess = true;
				// Called after the flags are set, so a _ready that turns processing off has the
				// last word.
				call_virtual<api::Node::_ready, void>(node, nullptr);
				break;
			case NOTIFICATION_PROCESS:
				call_virtual<api::Node::_process, void>(node, nullptr, SceneTree::get()->process_delta());
				break;
			case NOTIFICATION_PHYSICS_PROCESS:
				call_virtual<api::Node::_physics_process, void>(node, nullptr, SceneTree::kPhysicsDelta);
				break;
			case NOTIFICATION_PREDELETE:
				// Goes through remove_child, so that a node deleted inside the tree still gets its
				// exit pass, with its whole branch.
				if (node->m_Parent)
					node->m_Parent->remove_child(node);
				// The children are listed anew each round, because each one destroyed takes itself
				// out of this node through the case above; that is also what ends the loop.
				while (true)
				{
					const std::vector<Node *>	all = node->children();
					if (all.empty())
						break;
					destroy(all.back());
				}
				break;
			default:
				break;
		}
	}
}
