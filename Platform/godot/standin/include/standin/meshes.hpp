// Meshes, scene-file import and shapes.
//
// An ArrayMesh owns a rendering-server mesh: add_surface_from_arrays keeps
// the arrays (surface_get_arrays answers them) and gives the server a
// surface of that primitive, so mesh_get_surface tells its "primitive".
//
// GLTFDocument and FBXDocument load only the scene files a test registered
// (register_scene: the meshes the file holds and the nodes that place them;
// without nodes, one root node at the identity per mesh); any other path
// answers ERR_FILE_UNRECOGNIZED.
//
// The shapes keep what tests give them; a convex shape's debug mesh has a
// lines surface, then, when its points enclose a volume, a triangles
// surface over their hull, wound clockwise seen from outside as Godot's
// front faces are.
#pragma once

#include "standin/resources.hpp"

namespace standin
{
	class ArrayMesh;

	class Mesh : public Resource
	{
		STANDIN_CLASS(Mesh, Resource)

	public:
		enum PrimitiveType
		{
			PRIMITIVE_POINTS = 0,
			PRIMITIVE_LINES = 1,
			PRIMITIVE_LINE_STRIP = 2,
			PRIMITIVE_TRIANGLES = 3,
			PRIMITIVE_TRIANGLE_STRIP = 4,
		};
		enum ArrayType
		{
			ARRAY_VERTEX = 0,
			ARRAY_NORMAL = 1,
			ARRAY_TANGENT = 2,
			ARRAY_COLOR = 3,
			ARRAY_TEX_UV = 4,
			ARRAY_TEX_UV2 = 5,
			ARRAY_INDEX = 12,
			ARRAY_MAX = 13,
		};

		int64_t			get_surface_count() const { return surface_count(); }
		Array			surface_get_arrays(int64_t p_surface) const { return surface_arrays(p_surface); }
		void			surface_set_material(int64_t p_surface, const Ref<Material> &p_material) { set_surface_material(p_surface, p_material); }

		virtual int64_t	surface_count() const { return 0; }
		virtual Array	surface_arrays(int64_t p_surface) const;
		virtual void	set_surface_material(int64_t p_surface, const Ref<Material> &p_material);
		virtual Ref<Material>	surface_material(int64_t p_surface) const { return Ref<Material>(); }
	};

	class ArrayMesh : public Mesh
	{
		STANDIN_CLASS(ArrayMesh, Mesh)

	public:
		ArrayMesh();
		~ArrayMesh() override;

		// The arrays need ARRAY_MAX entries with a vertex array.
		void	add_surface_from_arrays(int64_t p_primitive, const Array &p_arrays, const Array &p_blend_shapes, const Dictionary &p_lods, int64_t p_flags);
		void	clear_surfaces();
		void	set_custom_aabb(const AABB &p_aabb);
		int64_t	surface_primitive(int64_t p_surface) const;

		int64_t	surface_count() const override;
		Array	surface_arrays(int64_t p_surface) const override;
		void	set_surface_material(int64_t p_surface, const Ref<Material> &p_material) override;
		Ref<Material>	surface_material(int64_t p_surface) const override;
		RID		rid() const override { return m_Mesh; }

	private:
		struct Surface
		{
			int64_t			primitive = 0;
			Array			arrays;
			Ref<Material>	material;
		};
		bool	valid_surface(int64_t p_surface, const char *p_function) const;

		RID						m_Mesh;
		std::vector<Surface>	m_Surfaces;
	};

	class ImporterMesh : public Resource
	{
		STANDIN_CLASS(ImporterMesh, Resource)

	public:
		void	add_surface(int64_t p_primitive, const Array &p_arrays);
		int64_t	get_surface_count() const { return static_cast<int64_t>(m_Surfaces.size()); }
		Array	get_surface_arrays(int64_t p_surface) const;
		int64_t	get_surface_primitive_type(int64_t p_surface) const;

	private:
		std::vector<std::pair<int64_t, Array>>	m_Surfaces;
	};

	class GLTFMesh : public Resource
	{
		STANDIN_CLASS(GLTFMesh, Resource)

	public:
		void				set_mesh(const Ref<ImporterMesh> &p_mesh) { m_Mesh = p_mesh; }
		Ref<ImporterMesh>	get_mesh() const { return m_Mesh; }

	private:
		Ref<ImporterMesh>	m_Mesh;
	};

	// A node of a scene file: the mesh it places (-1 for none), its
	// transform relative to its parent, its parent (-1 for a root).
	class GLTFNode : public Resource
	{
		STANDIN_CLASS(GLTFNode, Resource)

	public:
		int64_t		get_mesh() const { return m_Mesh; }
		Transform3D	get_xform() const { return m_Xform; }
		int64_t		get_parent() const { return m_Parent; }
		void		set(int64_t p_mesh, const Transform3D &p_xform, int64_t p_parent) { m_Mesh = p_mesh; m_Xform = p_xform; m_Parent = p_parent; }

	private:
		int64_t		m_Mesh = -1;
		Transform3D	m_Xform;
		int64_t		m_Parent = -1;
	};

	class GLTFState : public Resource
	{
		STANDIN_CLASS(GLTFState, Resource)

	public:
		GLTFState();
		// Typed: GLTFMesh.
		Array	get_meshes() const { return m_Meshes; }
		// Typed: GLTFNode.
		Array	get_nodes() const { return m_Nodes; }

	private:
		Array	m_Meshes;
		Array	m_Nodes;
	};

	class FBXState : public GLTFState
	{
		STANDIN_CLASS(FBXState, GLTFState)
	};

	class GLTFDocument : public Resource
	{
		STANDIN_CLASS(GLTFDocument, Resource)

	public:
		struct SceneNode
		{
			int64_t		mesh = -1;
			Transform3D	xform;
			int64_t		parent = -1;
		};
		static void	register_scene(const String &p_path, const std::vector<Ref<ImporterMesh>> &p_meshes,
						const std::vector<SceneNode> &p_nodes = {});
		static void	unregister_scene(const String &p_path);

		// Appends a GLTFMesh per mesh and a GLTFNode per node of a registered
		// file to the state.
		int64_t	append_from_file(const String &p_path, GLTFState *p_state, int64_t p_flags, const String &p_base_path);
	};

	class FBXDocument : public GLTFDocument
	{
		STANDIN_CLASS(FBXDocument, GLTFDocument)
	};

	class Shape3D : public Resource
	{
		STANDIN_CLASS(Shape3D, Resource)

	public:
		Ref<ArrayMesh>			get_debug_mesh() const { return debug_mesh(); }
		virtual Ref<ArrayMesh>	debug_mesh() const;
	};

	class BoxShape3D : public Shape3D
	{
		STANDIN_CLASS(BoxShape3D, Shape3D)

	public:
		Vector3	get_size() const { return m_Size; }
		void	set_size(const Vector3 &p_size) { m_Size = p_size; }

	private:
		Vector3	m_Size{ 1, 1, 1 };
	};

	// What a capsule and a cylinder share (no class of the engine's).
	class RoundShape3D : public Shape3D
	{
	public:
		double	get_radius() const { return m_Radius; }
		double	get_height() const { return m_Height; }
		void	set_radius(double p_radius) { m_Radius = p_radius; }
		void	set_height(double p_height) { m_Height = p_height; }

	private:
		double	m_Radius = 0.5;
		double	m_Height = 2.0;
	};

	class CapsuleShape3D : public RoundShape3D
	{
		STANDIN_CLASS(CapsuleShape3D, Shape3D)
	};

	class CylinderShape3D : public RoundShape3D
	{
		STANDIN_CLASS(CylinderShape3D, Shape3D)
	};

	class SphereShape3D : public Shape3D
	{
		STANDIN_CLASS(SphereShape3D, Shape3D)

	public:
		double	get_radius() const { return m_Radius; }
		void	set_radius(double p_radius) { m_Radius = p_radius; }

	private:
		double	m_Radius = 0.5;
	};

	class ConvexPolygonShape3D : public Shape3D
	{
		STANDIN_CLASS(ConvexPolygonShape3D, Shape3D)

	public:
		void	set_points(const PackedVector3Array &p_points) { m_Points = p_points; }
		Ref<ArrayMesh>	debug_mesh() const override;

	private:
		PackedVector3Array	m_Points;
	};

	class ConcavePolygonShape3D : public Shape3D
	{
		STANDIN_CLASS(ConcavePolygonShape3D, Shape3D)

	public:
		// Three points per triangle.
		void				set_faces(const PackedVector3Array &p_faces) { m_Faces = p_faces; }
		PackedVector3Array	get_faces() const { return m_Faces; }

	private:
		PackedVector3Array	m_Faces;
	};
}
