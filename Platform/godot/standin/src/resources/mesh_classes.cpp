// Registration of the mesh, scene-import and shape classes.
#include "../classdb/registration.hpp"
#include "standin/meshes.hpp"
#include "standin/native_bind.hpp"

namespace standin
{
	namespace api = godot::api;

	// Registers the mesh classes, the scene-import classes and the 3D shapes with ClassDB, and
	// binds the methods that may be called by name. The variable c is reused from class to class,
	// so each bind belongs to the nearest assignment above it. Classes registered without keeping
	// the record get no bindings of their own here.
	void	register_mesh_classes()
	{
		ClassInfo	*c = ClassDB::register_native_class<Mesh>(false);
		bind_method<api::Mesh::get_surface_count, &Mesh::get_surface_count>(c);
		bind_method<api::Mesh::surface_get_arrays, &Mesh::surface_get_arrays>(c, { "surf_idx" });
		// The surface getters and the material setter are bound on Mesh alone; the ArrayMesh block
		// below adds only what builds, clears or bounds a mesh.
		bind_method<api::Mesh::surface_set_material, &Mesh::surface_set_material>(c, { "surf_idx", "material" });

		c = ClassDB::register_native_class<ArrayMesh>();
		// The three defaults belong to the last three arguments. A call with just primitive and
		// arrays therefore gets an empty blend shape array, an empty lods dictionary and flags 0.
		bind_method<api::ArrayMesh::add_surface_from_arrays, &ArrayMesh::add_surface_from_arrays>(c,
				{ "primitive", "arrays", "blend_shapes", "lods", "flags" }, { Array(), Dictionary(), int64_t(0) });
		bind_method<api::ArrayMesh::clear_surfaces, &ArrayMesh::clear_surfaces>(c);
		bind_method<api::ArrayMesh::set_custom_aabb, &ArrayMesh::set_custom_aabb>(c, { "aabb" });

		c = ClassDB::register_native_class<ImporterMesh>();
		bind_method<api::ImporterMesh::get_surface_count, &ImporterMesh::get_surface_count>(c);
		bind_method<api::ImporterMesh::get_surface_arrays, &ImporterMesh::get_surface_arrays>(c, { "surface_idx" });
		bind_method<api::ImporterMesh::get_surface_primitive_type, &ImporterMesh::get_surface_primitive_type>(c, { "surface_idx" });
		c = ClassDB::register_native_class<GLTFMesh>();
		bind_method<api::GLTFMesh::get_mesh, &GLTFMesh::get_mesh>(c);
		c = ClassDB::register_native_class<GLTFNode>();
		bind_method<api::GLTFNode::get_mesh, &GLTFNode::get_mesh>(c);
		bind_method<api::GLTFNode::get_xform, &GLTFNode::get_xform>(c);
		bind_method<api::GLTFNode::get_parent, &GLTFNode::get_parent>(c);
		c = ClassDB::register_native_class<GLTFState>();
		bind_method<api::GLTFState::get_meshes, &GLTFState::get_meshes>(c);
		bind_method<api::GLTFState::get_nodes, &GLTFState::get_nodes>(c);
		ClassDB::register_native_class<FBXState>();
		c = ClassDB::register_native_class<GLTFDocument>();
		// The defaults fill flags with 0 and base_path with an empty string, so path and state
		// must be given.
		bind_method<api::GLTFDocument::append_from_file, &GLTFDocument::append_from_file>(c, { "path", "state", "flags", "base_path" },
				{ int64_t(0), String() });
		ClassDB::register_native_class<FBXDocument>();

		c = ClassDB::register_native_class<Shape3D>(false);
		bind_method<api::Shape3D::get_debug_mesh, &Shape3D::get_debug_mesh>(c);
		c = ClassDB::register_native_class<BoxShape3D>();
		bind_method<api::BoxShape3D::get_size, &BoxShape3D::get_size>(c);
		bind_method<api::BoxShape3D::set_size, &BoxShape3D::set_size>(c, { "size" });
		// Stored, as the engine's: a box saved in a file loads at its size.
		add_property(c, make_property(Variant::VECTOR3, "size", ""), "set_size", "get_size");
		// Capsule and cylinder get only getters here, so their sizes cannot be changed through the
		// methods bound in this function.
		c = ClassDB::register_native_class<CapsuleShape3D>();
		bind_method<api::CapsuleShape3D::get_radius, &CapsuleShape3D::get_radius>(c);
		bind_method<api::CapsuleShape3D::get_height, &CapsuleShape3D::get_height>(c);
		c = ClassDB::register_native_class<CylinderShape3D>();
		bind_method<api::CylinderShape3D::get_radius, &CylinderShape3D::get_radius>(c);
		bind_method<api::CylinderShape3D::get_height, &CylinderShape3D::get_height>(c);
		c = ClassDB::register_native_class<SphereShape3D>();
		bind_method<api::SphereShape3D::get_radius, &SphereShape3D::get_radius>(c);
		// The radius gets a getter and a setter but, unlike the box size, no property is added for
		// it.
		bind_method<api::SphereShape3D::set_radius, &SphereShape3D::set_radius>(c, { "radius" });
		ClassDB::register_native_class<ConvexPolygonShape3D>();
		c = ClassDB::register_native_class<ConcavePolygonShape3D>();
		bind_method<api::ConcavePolygonShape3D::get_faces, &ConcavePolygonShape3D::get_faces>(c);
	}
}
