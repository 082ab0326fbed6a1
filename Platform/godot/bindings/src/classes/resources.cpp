// The resource classes and ResourceLoader, through their method binds.
#include "godot/classes/array_mesh.hpp"
#include "godot/classes/atlas_texture.hpp"
#include "godot/classes/box_shape3d.hpp"
#include "godot/classes/capsule_shape3d.hpp"
#include "godot/classes/concave_polygon_shape3d.hpp"
#include "godot/classes/convex_polygon_shape3d.hpp"
#include "godot/classes/cylinder_shape3d.hpp"
#include "godot/classes/fbx_document.hpp"
#include "godot/classes/fbx_state.hpp"
#include "godot/classes/gltf_document.hpp"
#include "godot/classes/gltf_mesh.hpp"
#include "godot/classes/gltf_node.hpp"
#include "godot/classes/gltf_state.hpp"
#include "godot/classes/image.hpp"
#include "godot/classes/image_texture.hpp"
#include "godot/classes/importer_mesh.hpp"
#include "godot/classes/material.hpp"
#include "godot/classes/mesh.hpp"
#include "godot/classes/noise_texture2d.hpp"
#include "godot/classes/resource.hpp"
#include "godot/classes/resource_format_loader.hpp"
#include "godot/classes/resource_loader.hpp"
#include "godot/classes/shader.hpp"
#include "godot/classes/shader_material.hpp"
#include "godot/classes/shape3d.hpp"
#include "godot/classes/sphere_shape3d.hpp"
#include "godot/classes/texture.hpp"
#include "godot/classes/texture2d.hpp"
#include "godot/classes/texture2drd.hpp"

namespace godot
{
	// The mode decides which subresources are copied along and which stay shared with the
	// original, so a later edit to a shared one shows in both.
	Ref<Resource>	Resource::duplicate_deep(DeepDuplicateMode p_deep_subresources_mode) const
	{
		return internal::call<api::Resource::duplicate_deep, Ref<Resource>>(_owner, p_deep_subresources_mode);
	}

	// The path is also the key in the resource cache, and the engine refuses one that another
	// cached resource holds.
	void	Resource::set_path(const String &p_path) { internal::call<api::Resource::set_path>(_owner, p_path); }
	String	Resource::get_path() const { return internal::call<api::Resource::get_path, String>(_owner); }
	String	Resource::get_name() const { return internal::call<api::Resource::get_name, String>(_owner); }
	RID	Resource::get_rid() const { return internal::call<api::Resource::get_rid, RID>(_owner); }
	// Tells users of the resource to refresh, for changes the engine cannot notice by itself.
	void	Resource::emit_changed() { internal::call<api::Resource::emit_changed>(_owner); }
	// Takes effect when a scene is instantiated: each instance then gets its own copy instead of
	// sharing one.
	void	Resource::set_local_to_scene(bool p_enable) { internal::call<api::Resource::set_local_to_scene>(_owner, p_enable); }
	bool	Resource::is_local_to_scene() const { return internal::call<api::Resource::is_local_to_scene, bool>(_owner); }

	ResourceLoader	*ResourceLoader::get_singleton() { return internal::singleton<ResourceLoader>("ResourceLoader"); }

	// A failed load gives a null Ref. The cache mode decides whether an already loaded copy is
	// returned or the file is read anew, so callers that load the same path can hold the same
	// object.
	Ref<Resource>	ResourceLoader::load(const String &p_path, const String &p_type_hint, CacheMode p_cache_mode)
	{
		return internal::call<api::ResourceLoader::load, Ref<Resource>>(_owner, p_path, p_type_hint, p_cache_mode);
	}

	// With p_at_front the loader is asked before the built-in ones, which is needed to take over
	// an extension they handle as well. Remove it with the same Ref before the extension unloads,
	// or the engine calls into code that is gone.
	void	ResourceLoader::add_resource_format_loader(const Ref<ResourceFormatLoader> &p_format_loader, bool p_at_front)
	{
		internal::call<api::ResourceLoader::add_resource_format_loader>(_owner, p_format_loader, p_at_front);
	}

	void	ResourceLoader::remove_resource_format_loader(const Ref<ResourceFormatLoader> &p_format_loader)
	{
		internal::call<api::ResourceLoader::remove_resource_format_loader>(_owner, p_format_loader);
	}

	// Reads the dependencies from the file without loading the resource. An entry may carry a UID
	// and a type beside the path, separated by "::", so split it before using it as a path.
	PackedStringArray	ResourceLoader::get_dependencies(const String &p_path)
	{
		return internal::call<api::ResourceLoader::get_dependencies, PackedStringArray>(_owner, p_path);
	}

	String	Shader::get_code() const { return internal::call<api::Shader::get_code, String>(_owner); }
	// The engine parses the new source, and materials using the shader pick up its parameters, so
	// this is too costly for per-frame changes.
	void	Shader::set_code(const String &p_code) { internal::call<api::Shader::set_code>(_owner, p_code); }

	// Valid from -128 to 127; higher values are drawn later and so on top among transparent
	// objects.
	void	Material::set_render_priority(int32_t p_priority) { internal::call<api::Material::set_render_priority>(_owner, p_priority); }

	void	ShaderMaterial::set_shader(const Ref<Shader> &p_shader) { internal::call<api::ShaderMaterial::set_shader>(_owner, p_shader); }

	// The name has to match the uniform in the shader code, capitals included. Passing null goes
	// back to the shader's default.
	void	ShaderMaterial::set_shader_parameter(const StringName &p_param, const Variant &p_value)
	{
		internal::call<api::ShaderMaterial::set_shader_parameter>(_owner, p_param, p_value);
	}

	int32_t	Image::get_width() const { return internal::call<api::Image::get_width, int32_t>(_owner); }
	int32_t	Image::get_height() const { return internal::call<api::Image::get_height, int32_t>(_owner); }
	Image::Format	Image::get_format() const { return internal::call<api::Image::get_format, Image::Format>(_owner); }
	PackedByteArray	Image::get_data() const { return internal::call<api::Image::get_data, PackedByteArray>(_owner); }
	// The byte length that goes with ptr and ptrw, mipmaps included, so width times height times
	// pixel size falls short when has_mipmaps is true.
	int64_t	Image::get_data_size() const { return internal::call<api::Image::get_data_size, int64_t>(_owner); }
	bool	Image::has_mipmaps() const { return internal::call<api::Image::has_mipmaps, bool>(_owner); }
	bool	Image::is_empty() const { return internal::call<api::Image::is_empty, bool>(_owner); }
	// Converts in place and may change the size: 4 x 4 pixels take 48 bytes as RGB8 and 64 as
	// RGBA8. Pointers taken from ptr or ptrw earlier are then invalid.
	void	Image::convert(Format p_format) { internal::call<api::Image::convert>(_owner, p_format); }

	// Borrows the image's own memory without the array that get_data returns. It holds while the
	// image lives and is not changed; read no more than get_data_size bytes.
	const uint8_t	*Image::ptr() const
	{
		return internal::gdextension.image_ptr(_owner);
	}

	// Asking for write access may make the engine split shared data into a private copy, so a
	// pointer from an earlier ptr call can be out of date afterwards.
	uint8_t	*Image::ptrw()
	{
		return internal::gdextension.image_ptrw(_owner);
	}

	// For a texture held on the GPU this is a readback that waits for it, so keep the result
	// rather than asking again. The Ref can be null when there is no image.
	Ref<Image>	Texture2D::get_image() const { return internal::call<api::Texture2D::get_image, Ref<Image>>(_owner); }

	// Shows a texture made by RenderingDevice::texture_create as an ordinary Texture2D. The RID
	// must come from the main rendering device.
	void	Texture2DRD::set_texture_rd_rid(const RID &p_texture_rd_rid)
	{
		internal::call<api::Texture2DRD::set_texture_rd_rid>(_owner, p_texture_rd_rid);
	}

	RID	Texture2DRD::get_texture_rd_rid() const { return internal::call<api::Texture2DRD::get_texture_rd_rid, RID>(_owner); }

	int32_t	Mesh::get_surface_count() const { return internal::call<api::Mesh::get_surface_count, int32_t>(_owner); }
	// One slot per array type, in the order of the engine's array enum; slots the surface does not
	// use are null. The index runs from 0 to get_surface_count() - 1.
	Array	Mesh::surface_get_arrays(int32_t p_surf_idx) const { return internal::call<api::Mesh::surface_get_arrays, Array>(_owner, p_surf_idx); }

	void	Mesh::surface_set_material(int32_t p_surf_idx, const Ref<Material> &p_material)
	{
		internal::call<api::Mesh::surface_set_material>(_owner, p_surf_idx, p_material);
	}

	// Appends, so the new surface's index is the count before the call: the third surface gets
	// index 2. That is the index to give surface_set_material.
	void	ArrayMesh::add_surface_from_arrays(PrimitiveType p_primitive, const Array &p_arrays,
			const TypedArray<Array> &p_blend_shapes, const Dictionary &p_lods, int64_t p_flags)
	{
		internal::call<api::ArrayMesh::add_surface_from_arrays>(_owner, p_primitive, p_arrays, p_blend_shapes, p_lods, p_flags);
	}

	// Removes the surfaces together with their materials, so indices start from 0 again.
	void	ArrayMesh::clear_surfaces() { internal::call<api::ArrayMesh::clear_surfaces>(_owner); }
	// Overrides the computed bounds used for culling, for meshes whose shader moves vertices
	// beyond them.
	void	ArrayMesh::set_custom_aabb(const AABB &p_aabb) { internal::call<api::ArrayMesh::set_custom_aabb>(_owner, p_aabb); }

	int32_t	ImporterMesh::get_surface_count() const { return internal::call<api::ImporterMesh::get_surface_count, int32_t>(_owner); }

	Array	ImporterMesh::get_surface_arrays(int32_t p_surface_idx) const
	{
		return internal::call<api::ImporterMesh::get_surface_arrays, Array>(_owner, p_surface_idx);
	}

	Mesh::PrimitiveType	ImporterMesh::get_surface_primitive_type(int32_t p_surface_idx)
	{
		return internal::call<api::ImporterMesh::get_surface_primitive_type, Mesh::PrimitiveType>(_owner, p_surface_idx);
	}

	// Returns the importer's form of the mesh, which has its own surface getters and is not a
	// Mesh.
	Ref<ImporterMesh>	GLTFMesh::get_mesh() { return internal::call<api::GLTFMesh::get_mesh, Ref<ImporterMesh>>(_owner); }

	// GLTFNode::get_mesh indexes this array, and GLTFNode::get_parent the one from get_nodes, so
	// their order has to be kept.
	TypedArray<GLTFMesh>	GLTFState::get_meshes() { return internal::call<api::GLTFState::get_meshes, TypedArray<GLTFMesh>>(_owner); }
	TypedArray<GLTFNode>	GLTFState::get_nodes() { return internal::call<api::GLTFState::get_nodes, TypedArray<GLTFNode>>(_owner); }

	// An index into GLTFState::get_meshes, not an object; -1 means the node has no mesh, so test
	// before indexing.
	int32_t		GLTFNode::get_mesh() { return internal::call<api::GLTFNode::get_mesh, int32_t>(_owner); }
	// Relative to the parent node. If node 3 has parent 1 and node 1 is a root, its place in the
	// scene is the transform of 1 times that of 3.
	Transform3D	GLTFNode::get_xform() { return internal::call<api::GLTFNode::get_xform, Transform3D>(_owner); }
	// An index into GLTFState::get_nodes, with -1 for a root, which is where a walk up the
	// hierarchy ends.
	int32_t		GLTFNode::get_parent() { return internal::call<api::GLTFNode::get_parent, int32_t>(_owner); }

	// Parses the file into p_state, which the caller creates and afterwards reads for meshes and
	// nodes. Check for OK first, as a failed parse can leave the state partly filled.
	Error	GLTFDocument::append_from_file(const String &p_path, const Ref<GLTFState> &p_state, uint32_t p_flags,
			const String &p_base_path)
	{
		return internal::call<api::GLTFDocument::append_from_file, Error>(_owner, p_path, p_state, p_flags, p_base_path);
	}

	Ref<ArrayMesh>	Shape3D::get_debug_mesh() { return internal::call<api::Shape3D::get_debug_mesh, Ref<ArrayMesh>>(_owner); }

	// Full edge lengths, not half extents: a size of 2, 2, 2 reaches 1 unit from the centre along
	// each axis.
	Vector3	BoxShape3D::get_size() const { return internal::call<api::BoxShape3D::get_size, Vector3>(_owner); }
	void	BoxShape3D::set_size(const Vector3 &p_size) { internal::call<api::BoxShape3D::set_size>(_owner, p_size); }

	float	CapsuleShape3D::get_radius() const { return internal::call<api::CapsuleShape3D::get_radius, float>(_owner); }
	// Includes both round caps: with a radius of 0.5 and a height of 2, the straight part is 2 - 2
	// * 0.5 = 1.
	float	CapsuleShape3D::get_height() const { return internal::call<api::CapsuleShape3D::get_height, float>(_owner); }

	float	CylinderShape3D::get_radius() const { return internal::call<api::CylinderShape3D::get_radius, float>(_owner); }
	float	CylinderShape3D::get_height() const { return internal::call<api::CylinderShape3D::get_height, float>(_owner); }

	float	SphereShape3D::get_radius() const { return internal::call<api::SphereShape3D::get_radius, float>(_owner); }
	void	SphereShape3D::set_radius(float p_radius) { internal::call<api::SphereShape3D::set_radius>(_owner, p_radius); }

	// Three points in a row make a triangle and there is no index list, so corners are repeated: a
	// box of 12 triangles gives 36 points.
	PackedVector3Array	ConcavePolygonShape3D::get_faces() const
	{
		return internal::call<api::ConcavePolygonShape3D::get_faces, PackedVector3Array>(_owner);
	}
}
