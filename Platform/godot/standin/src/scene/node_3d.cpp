// Node3D, Camera3D, MeshInstance3D, Viewport and World3D.
#include <algorithm>

#include "standin/meshes.hpp"
#include "standin/physics.hpp"
#include "standin/rendering.hpp"
#include "standin/scene.hpp"

namespace standin
{
	namespace
	{
		// Each result component is one basis row dotted with the vector, so rows (0,-1,0),
		// (1,0,0), (0,0,1) turn (1,0,0) into (0,1,0). The origin plays no part here; compose()
		// adds it.
		Vector3	xform(const Basis &p_b, const Vector3 &p_v)
		{
			auto	row = [&](int i) { return p_b.rows[i].x * p_v.x + p_b.rows[i].y * p_v.y + p_b.rows[i].z * p_v.z; };
			return { row(0), row(1), row(2) };
		}

		// The result applies p_b first and p_a second, so a parent goes in as p_a. With p_a
		// scaling by 2 at origin (1,0,0) and p_b at origin (3,0,0), the origin becomes 2*3+1 = 7
		// on x.
		Transform3D	compose(const Transform3D &p_a, const Transform3D &p_b)
		{
			Transform3D	t;
			for (int i = 0; i < 3; ++i)
			{
				const Vector3	&r = p_a.basis.rows[i];
				const Vector3	*b = p_b.basis.rows;
				t.basis.rows[i] = { r.x * b[0].x + r.y * b[1].x + r.z * b[2].x, r.x * b[0].y + r.y * b[1].y + r.z * b[2].y,
					r.x * b[0].z + r.y * b[1].z + r.z * b[2].z };
			}
			const Vector3	o = xform(p_a.basis, p_b.origin);
			t.origin = { o.x + p_a.origin.x, o.y + p_a.origin.y, o.z + p_a.origin.z };
			return t;
		}
	}

	Transform3D	Node3D::get_global_transform() const
	{
		Transform3D	global = m_Transform;
		// An ancestor that is no Node3D is passed over and the climb goes on, whereas
		// is_visible_in_tree() stops at one.
		for (const Node *p = get_parent(); p; p = p->get_parent())
			if (p->is_class_info(Node3D::class_info_static()))
				global = compose(static_cast<const Node3D *>(p)->m_Transform, global);
		return global;
	}

	void	Node3D::entered_tree()
	{
		notification(NOTIFICATION_ENTER_WORLD);
	}

	void	Node3D::exiting_tree()
	{
		notification(NOTIFICATION_EXIT_WORLD, true);
	}

	bool	Node3D::is_visible_in_tree() const
	{
		const Node3D	*node = this;
		while (node)
		{
			if (!node->m_Visible)
				return false;
			// Outside the tree the parent is not asked, so the node's own flag decides alone.
			const Node	*parent = node->is_inside_tree() ? node->get_parent() : nullptr;
			node = parent && parent->is_class_info(Node3D::class_info_static()) ? static_cast<const Node3D *>(parent) : nullptr;
		}
		return true;
	}

	void	Node3D::set_visible(bool p_visible)
	{
		if (m_Visible == p_visible)
			return;
		// Stored before the notification goes out, so a handler that asks for visibility gets the
		// new state.
		m_Visible = p_visible;
		if (is_inside_tree())
			propagate_visibility_changed();
	}

	// A hidden child ends the descent: nothing below it was visible before or is now.
	void	Node3D::propagate_visibility_changed()
	{
		notification(NOTIFICATION_VISIBILITY_CHANGED);
		for (Node *child : children())
			if (child->is_class_info(Node3D::class_info_static()) && static_cast<Node3D *>(child)->m_Visible)
				static_cast<Node3D *>(child)->propagate_visibility_changed();
	}

	void	Camera3D::entered_tree()
	{
		Node3D::entered_tree();
		if (Viewport *viewport = get_viewport())
			viewport->camera_entered(this);
	}

	void	Camera3D::exiting_tree()
	{
		// The reverse of entering: the viewport drops this camera and picks its successor before
		// the exit notification is sent.
		if (Viewport *viewport = get_viewport())
			viewport->camera_exited(this);
		Node3D::exiting_tree();
	}

	void	Camera3D::make_current()
	{
		if (Viewport *viewport = get_viewport())
			viewport->make_current(this);
	}

	MeshInstance3D::~MeshInstance3D() = default;

	Ref<Mesh>	MeshInstance3D::get_mesh() const
	{
		// The downcast relies on set_mesh() storing nothing but a Mesh.
		return Ref<Mesh>(static_cast<Mesh *>(m_Mesh.ptr()));
	}

	void	MeshInstance3D::set_mesh(const Ref<Mesh> &p_mesh)
	{
		m_Mesh = Ref<Resource>(p_mesh.ptr());
	}

	Viewport::~Viewport() = default;

	// A world of its own wins; otherwise the nearest enclosing viewport answers by the same rule,
	// and the result is null when none has one.
	Ref<World3D>	Viewport::find_world_3d() const
	{
		if (m_World.is_valid())
			return m_World;
		for (const Node *p = get_parent(); p; p = p->get_parent())
			if (p->is_class_info(Viewport::class_info_static()))
				return static_cast<const Viewport *>(p)->find_world_3d();
		return Ref<World3D>();
	}

	void	Viewport::camera_entered(Camera3D *p_camera)
	{
		m_Cameras.push_back(p_camera);
		if (!m_Current)
			m_Current = p_camera;
	}

	void	Viewport::camera_exited(Camera3D *p_camera)
	{
		// Erased before the successor is chosen, or front() could be the leaving camera. If A, B
		// and C entered in that order and A was current, B takes over.
		std::erase(m_Cameras, p_camera);
		if (m_Current == p_camera)
			m_Current = m_Cameras.empty() ? nullptr : m_Cameras.front();
	}

	World3D::World3D() : m_Scenario(RenderingServer::get()->scenario_create()), m_State(create<PhysicsDirectSpaceState3D>())
	{
	}

	World3D::~World3D()
	{
		RenderingServer::get()->release(m_Scenario);
		destroy(m_State);
	}

	PhysicsSpace	&World3D::space() const
	{
		return m_State->space();
	}
}
