// Mesh, ArrayMesh, ImporterMesh and the scene-file import classes.
#include <map>

#include "standin/error_log.hpp"
#include "standin/meshes.hpp"
#include "standin/rendering.hpp"
#include "standin/threads.hpp"

namespace standin
{
	// Keeps mesh surfaces in memory and stands in for scene-file import. ArrayMesh stores its
	// surfaces itself and repeats each change to the RenderingServer under one mesh id, while the
	// Mesh versions only report that there are no surfaces. For import, register_scene files
	// meshes and nodes under a path, and append_from_file later wraps them in GLTF objects and
	// adds them to the caller's state. The scene table is shared by all documents and guarded by
	// one lock.
	Array	Mesh::surface_arrays(int64_t p_surface) const
	{
		STANDIN_ERROR("Mesh::surface_get_arrays: this mesh has no surfaces.");
		return Array();
	}

	void	Mesh::set_surface_material(int64_t p_surface, const Ref<Material> &p_material)
	{
		STANDIN_ERROR("Mesh::surface_set_material: this mesh has no surfaces.");
	}

	ArrayMesh::ArrayMesh() : m_Mesh(RenderingServer::get()->mesh_create())
	{
	}

	ArrayMesh::~ArrayMesh()
	{
		// The server's mesh is made in the constructor and released here, so its id is valid for
		// exactly the life of this object.
		RenderingServer::get()->release(m_Mesh);
	}

	bool	ArrayMesh::valid_surface(int64_t p_surface, const char *p_function) const
	{
		if (p_surface >= 0 && p_surface < static_cast<int64_t>(m_Surfaces.size()))
			return true;
		// Reports under the name the caller passes in. With two surfaces, index 2 fails and the
		// message gives both the index and the size.
		report_error(p_function, __FILE__, __LINE__, "Index p_surface = " + std::to_string(p_surface) + " is out of bounds (surfaces.size() = "
				+ std::to_string(m_Surfaces.size()) + ").");
		return false;
	}

	void	ArrayMesh::add_surface_from_arrays(int64_t p_primitive, const Array &p_arrays, const Array &p_blend_shapes, const Dictionary &p_lods,
				int64_t p_flags)
	{
		// Must come first, since the code below indexes the slots by their ARRAY_ constants
		// without further checks.
		if (p_arrays.size() != ARRAY_MAX)
		{
			STANDIN_ERROR("Condition \"p_arrays.size() != ARRAY_MAX\" is true.");
			return;
		}
		const PackedVector3Array	*vertices = p_arrays[ARRAY_VERTEX].get_if<PackedVector3Array>();
		if (!vertices || vertices->is_empty() || p_primitive < PRIMITIVE_POINTS || p_primitive > PRIMITIVE_TRIANGLE_STRIP)
		{
			STANDIN_ERROR("The arrays need a vertex array (PackedVector3Array) and a known primitive.");
			return;
		}
		using RS = RenderingServer;
		// The vertex bit is set at once because the check above has already required vertices; the
		// format version is shifted into its own bits.
		uint64_t	format = RS::ARRAY_FORMAT_VERTEX | (RS::kFormatVersion2 << RS::kFormatVersionShift);
		// Indexed by the ARRAY_ constants, so the order must follow them. Slot 0 is the vertex
		// array, whose bit is already set, and the loop starts after it.
		const uint64_t	kFlags[] = { 0, RS::ARRAY_FORMAT_NORMAL, RS::ARRAY_FORMAT_TANGENT, RS::ARRAY_FORMAT_COLOR, RS::ARRAY_FORMAT_TEX_UV,
			RS::ARRAY_FORMAT_TEX_UV2 };
		for (int i = ARRAY_NORMAL; i <= ARRAY_TEX_UV2; ++i)
			if (!p_arrays[i].is_nil())
				format |= kFlags[i];
		// A slot that is empty or of another type adds no index bit and a count of 0. Arrays with
		// vertices, normals and six indices give the vertex, normal and index bits and a count of
		// 6.
		const PackedInt32Array	*indices = p_arrays[ARRAY_INDEX].get_if<PackedInt32Array>();
		if (indices && !indices->is_empty())
			format |= RS::ARRAY_FORMAT_INDEX;
		// Duplicated so that a caller who goes on changing the outer array does not alter the
		// stored surface.
		m_Surfaces.push_back({ p_primitive, p_arrays.duplicate(), Ref<Material>() });
		RenderingServer::get()->mesh_add_arrays_surface(m_Mesh, p_primitive, format, *vertices, indices ? indices->size() : 0);
	}

	void	ArrayMesh::clear_surfaces()
	{
		// Both sides are emptied together, because a surface index must mean the same surface here
		// and on the server.
		m_Surfaces.clear();
		RenderingServer::get()->mesh_clear(m_Mesh);
	}

	void	ArrayMesh::set_custom_aabb(const AABB &p_aabb)
	{
		RenderingServer::get()->mesh_set_custom_aabb(m_Mesh, p_aabb);
	}

	int64_t	ArrayMesh::surface_count() const
	{
		return static_cast<int64_t>(m_Surfaces.size());
	}

	int64_t	ArrayMesh::surface_primitive(int64_t p_surface) const
	{
		return valid_surface(p_surface, "surface_get_primitive_type") ? m_Surfaces[static_cast<size_t>(p_surface)].primitive : 0;
	}

	Array	ArrayMesh::surface_arrays(int64_t p_surface) const
	{
		return valid_surface(p_surface, "surface_get_arrays") ? m_Surfaces[static_cast<size_t>(p_surface)].arrays.duplicate() : Array();
	}

	void	ArrayMesh::set_surface_material(int64_t p_surface, const Ref<Material> &p_material)
	{
		if (!valid_surface(p_surface, "surface_set_material"))
			return;
		m_Surfaces[static_cast<size_t>(p_surface)].material = p_material;
		// A null material is passed on as an empty RID.
		RenderingServer::get()->mesh_surface_set_material(m_Mesh, p_surface, p_material.is_valid() ? p_material->get_rid() : RID());
	}

	Ref<Material>	ArrayMesh::surface_material(int64_t p_surface) const
	{
		// Checks the range itself instead of using valid_surface, so a bad index gives a null
		// material without an error report.
		return p_surface >= 0 && p_surface < static_cast<int64_t>(m_Surfaces.size()) ? m_Surfaces[static_cast<size_t>(p_surface)].material
																					 : Ref<Material>();
	}

	void	ImporterMesh::add_surface(int64_t p_primitive, const Array &p_arrays)
	{
		m_Surfaces.emplace_back(p_primitive, p_arrays);
	}

	Array	ImporterMesh::get_surface_arrays(int64_t p_surface) const
	{
		if (p_surface < 0 || p_surface >= get_surface_count())
		{
			STANDIN_ERROR("Index p_surface = " + std::to_string(p_surface) + " is out of bounds.");
			return Array();
		}
		// Callers get a duplicate, so changing the returned array leaves the importer's surface
		// alone.
		return m_Surfaces[static_cast<size_t>(p_surface)].second.duplicate();
	}

	int64_t	ImporterMesh::get_surface_primitive_type(int64_t p_surface) const
	{
		if (p_surface < 0 || p_surface >= get_surface_count())
		{
			STANDIN_ERROR("Index p_surface = " + std::to_string(p_surface) + " is out of bounds.");
			return Mesh::PRIMITIVE_TRIANGLES;
		}
		return m_Surfaces[static_cast<size_t>(p_surface)].first;
	}

	GLTFState::GLTFState()
	{
		m_Meshes.set_typed(Variant::OBJECT, StringName("GLTFMesh"));
		m_Nodes.set_typed(Variant::OBJECT, StringName("GLTFNode"));
	}

	namespace
	{
		struct Scene
		{
			std::vector<Ref<ImporterMesh>>			meshes;
			std::vector<GLTFDocument::SceneNode>	nodes;
		};

		struct Scenes
		{
			std::mutex						lock;
			std::map<std::string, Scene>	files;
		};

		Scenes	&scenes()
		{
			// Never deleted, so the table stays usable while static objects are being destroyed at
			// exit.
			static Scenes	*s = new Scenes();
			return *s;
		}
	}

	void	GLTFDocument::register_scene(const String &p_path, const std::vector<Ref<ImporterMesh>> &p_meshes, const std::vector<SceneNode> &p_nodes)
	{
		Scene	scene{ p_meshes, p_nodes };
		// Without nodes, each mesh gets a node of its own with a default transform and no parent.
		// Two meshes give nodes for mesh 0 and mesh 1, both with parent -1.
		if (p_nodes.empty())
		{
			for (size_t m = 0; m < p_meshes.size(); ++m)
				scene.nodes.push_back({ int64_t(m), Transform3D(), -1 });
		}
		Scenes	&s = scenes();
		std::lock_guard<std::mutex>	guard(s.lock);
		s.files[p_path.utf8()] = std::move(scene);
	}

	void	GLTFDocument::unregister_scene(const String &p_path)
	{
		Scenes	&s = scenes();
		std::lock_guard<std::mutex>	guard(s.lock);
		s.files.erase(p_path.utf8());
	}

	int64_t	GLTFDocument::append_from_file(const String &p_path, GLTFState *p_state, int64_t p_flags, const String &p_base_path)
	{
		// Counted under the class name of the object, and before the checks, so failed calls count
		// too.
		Threads::count_call(get_class_name().utf8() + "::append_from_file");
		if (!p_state)
		{
			STANDIN_ERROR("Parameter \"p_state\" is null.");
			return 31;	// ERR_INVALID_PARAMETER
		}
		// Copied out under the lock, so the GLTF objects below are created without holding it. The
		// copy shares the ImporterMesh objects with the table.
		Scene	scene;
		{
			Scenes	&s = scenes();
			std::lock_guard<std::mutex>	guard(s.lock);
			const auto	it = s.files.find(p_path.utf8());
			if (it == s.files.end())
				return 15;	// ERR_FILE_UNRECOGNIZED
			scene = it->second;
		}
		// Array is a shared handle, so pushing to this local fills the state's own list and
		// nothing has to be written back.
		Array	list = p_state->get_meshes();
		for (const Ref<ImporterMesh> &mesh : scene.meshes)
		{
			Ref<GLTFMesh>	entry(create<GLTFMesh>());
			entry->set_mesh(mesh);
			list.push_back(Variant(entry.ptr()));
		}
		Array	nodes = p_state->get_nodes();
		for (const SceneNode &node : scene.nodes)
		{
			Ref<GLTFNode>	entry(create<GLTFNode>());
			entry->set(node.mesh, node.xform, node.parent);
			nodes.push_back(Variant(entry.ptr()));
		}
		return 0;
	}
}
