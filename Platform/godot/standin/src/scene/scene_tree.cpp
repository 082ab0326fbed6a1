// The SceneTree and its frame, Engine and OS.
#include <algorithm>
#include <atomic>

#include "standin/class_db.hpp"
#include "standin/editor.hpp"
#include "standin/error_log.hpp"
#include "standin/message_queue.hpp"
#include "standin/rendering.hpp"
#include "standin/scene.hpp"
#include "standin/threads.hpp"

namespace standin
{
	namespace
	{
		// Release on store and acquire on load: a thread that reads the new hint also sees what
		// the setter wrote before it.
		std::atomic<bool>	g_EditorHint{ false };
	}

	// Built on first use, once even when threads race for it. Nothing run by make_root() may call
	// get(), which would re-enter the unfinished initialisation; that is why the tree is handed on
	// as `this`.
	SceneTree	*SceneTree::get()
	{
		static SceneTree	*tree = [] {
			SceneTree	*t = create<SceneTree>();
			t->make_root();
			return t;
		}();
		return tree;
	}

	void	SceneTree::make_root()
	{
		m_Root = create<Window>();
		m_Root->set_name("root");
		// The world is set before the root enters the tree, so find_world_3d() already has an
		// answer during the enter callbacks.
		m_Root->set_world_3d(Ref<World3D>(create<World3D>()));
		m_Root->propagate_enter_tree(this);
		m_Root->propagate_ready();
	}

	void	SceneTree::node_added(Node *p_node)
	{
		// The root enters before the classes are registered: no signal yet.
		if (has_signal(StringName("node_added")))
			emit_signal("node_added", { Variant(p_node) });
	}

	void	SceneTree::application_focus_in()
	{
		// Ids are gathered before the first notification, since a handler may free nodes or change
		// the tree while the walk would still be using it.
		std::vector<uint64_t>	ids;
		std::vector<Node *>		stack{ m_Root };
		while (!stack.empty())
		{
			Node	*node = stack.back();
			stack.pop_back();
			ids.push_back(node->get_instance_id());
			const std::vector<Node *>	children = node->children();
			// Pushed in reverse so the first child is popped first: for children A and B, all of
			// A's subtree comes before B.
			stack.insert(stack.end(), children.rbegin(), children.rend());
		}
		for (const uint64_t id : ids)
			if (Object *node = ObjectDB::get_instance(id))
				node->notification(Node::NOTIFICATION_APPLICATION_FOCUS_IN);
		if (Engine::editor_hint())
			EditorInterface::get()->get_resource_filesystem()->scan();
	}

	std::vector<Node *>	SceneTree::processing(bool p_physics) const
	{
		std::vector<Node *>	nodes;
		std::vector<Node *>	stack{ m_Root };
		while (!stack.empty())
		{
			Node	*node = stack.back();
			stack.pop_back();
			if (p_physics ? node->is_physics_processing() : node->is_processing())
				nodes.push_back(node);
			const std::vector<Node *>	children = node->children();
			stack.insert(stack.end(), children.rbegin(), children.rend());
		}
		// The stable sort keeps tree order among equal priorities: A, B, C with 0, -1, 0 run as B,
		// A, C. Physics keeps plain tree order.
		if (!p_physics)
			std::stable_sort(nodes.begin(), nodes.end(), [](const Node *a, const Node *b) { return a->get_process_priority() < b->get_process_priority(); });
		return nodes;
	}

	void	SceneTree::step(double p_delta, int p_physics_ticks)
	{
		// A node freed by an earlier one's callback is skipped.
		auto	notify_all = [](const std::vector<Node *> &p_nodes, int p_what) {
			std::vector<std::pair<Node *, uint64_t>>	ids;
			for (Node *node : p_nodes)
				ids.emplace_back(node, node->get_instance_id());
			// The id decides whether the pointer may be used. A node added by a callback is not in
			// the snapshot and waits for the next pass.
			for (const auto &[node, id] : ids)
				if (ObjectDB::get_instance(id) == node)
					node->notification(p_what);
		};
		// The list is rebuilt and deferred messages are flushed on every tick, so a tick sees what
		// the one before it changed. With zero ticks only the process pass runs.
		for (int tick = 0; tick < p_physics_ticks; ++tick)
		{
			notify_all(processing(true), Node::NOTIFICATION_PHYSICS_PROCESS);
			MessageQueue::flush();
		}
		m_ProcessDelta = p_delta;
		notify_all(processing(false), Node::NOTIFICATION_PROCESS);
		MessageQueue::flush();
		RenderingServer::get()->flush_render_queue();
		// Last, so an object queued during the frame stays alive through its callbacks, deferred
		// messages and the render flush.
		flush_delete_queue();
	}

	void	SceneTree::queue_delete(Object *p_object)
	{
		if (!p_object)
			return;
		std::lock_guard<std::mutex>	guard(m_DeleteLock);
		// Kept as an id: an object queued twice, or freed before the flush, is simply not found
		// then.
		m_DeleteQueue.push_back(p_object->get_instance_id());
	}

	void	SceneTree::flush_delete_queue()
	{
		std::vector<uint64_t>	queue;
		{
			std::lock_guard<std::mutex>	guard(m_DeleteLock);
			// Swapped out so that destruction runs without the lock. A destructor that calls
			// queue_delete() would otherwise deadlock; what it queues waits for the next flush.
			queue.swap(m_DeleteQueue);
		}
		for (uint64_t id : queue)
			if (Object *object = ObjectDB::get_instance(id))
				destroy(object);
	}

	bool	Engine::editor_hint()
	{
		return g_EditorHint.load(std::memory_order_acquire);
	}

	void	Engine::set_editor_hint(bool p_hint)
	{
		g_EditorHint.store(p_hint, std::memory_order_release);
	}

	void	Engine::register_singleton(const StringName &p_name, Object *p_object)
	{
		if (ClassDB::get_singleton(p_name))
		{
			STANDIN_ERROR("Can't register singleton '" + p_name.utf8() + "' because it already exists.");
			return;
		}
		ClassDB::register_singleton(p_name, p_object);
		std::lock_guard<std::mutex>	guard(m_Lock);
		m_UserSingletons.push_back(p_name);
	}

	// Only names added through register_singleton() can be removed. The lock covers just the list
	// and is released before ClassDB is called.
	void	Engine::unregister_singleton(const StringName &p_name)
	{
		{
			std::lock_guard<std::mutex>	guard(m_Lock);
			const auto	it = std::find(m_UserSingletons.begin(), m_UserSingletons.end(), p_name);
			if (it == m_UserSingletons.end())
			{
				STANDIN_ERROR("Attempt to remove unregistered singleton: " + p_name.utf8());
				return;
			}
			m_UserSingletons.erase(it);
		}
		ClassDB::unregister_singleton(p_name);
	}

	Object	*Engine::get_singleton(const StringName &p_name) const
	{
		Object	*singleton = ClassDB::get_singleton(p_name);
		if (!singleton)
			STANDIN_ERROR("Failed to retrieve non-existent singleton '" + p_name.utf8() + "'.");
		return singleton;
	}

	void	OS::alert(const String &p_text, const String &p_title)
	{
		// Nothing is shown: the alert is stored with the calling thread's id for
		// Recorder::alerts() to read.
		std::lock_guard<std::mutex>	guard(m_Lock);
		m_Alerts.push_back({ p_text, p_title, Threads::caller_id() });
	}

	int64_t	OS::get_main_thread_id() const
	{
		return static_cast<int64_t>(Threads::main_thread_id());
	}

	int64_t	OS::get_thread_caller_id() const
	{
		return static_cast<int64_t>(Threads::caller_id());
	}

	std::vector<AlertRecord>	Recorder::alerts()
	{
		OS	*os = static_cast<OS *>(ClassDB::get_singleton("OS"));
		std::lock_guard<std::mutex>	guard(os->m_Lock);
		// The returned copy is made while the lock is still held, so an alert raised meanwhile on
		// another thread cannot disturb it.
		return os->m_Alerts;
	}
}
