// Meshes, scene import and shapes through the bindings.
#include <godot/classes/array_mesh.hpp>
#include <godot/classes/box_shape3d.hpp>
#include <godot/classes/capsule_shape3d.hpp>
#include <godot/classes/concave_polygon_shape3d.hpp>
#include <godot/classes/fbx_document.hpp>
#include <godot/classes/fbx_state.hpp>
#include <godot/classes/gltf_mesh.hpp>
#include <godot/classes/gltf_node.hpp>
#include <godot/classes/importer_mesh.hpp>
#include <godot/classes/rendering_server.hpp>
#include <godot/classes/shader_material.hpp>
#include <godot/classes/sphere_shape3d.hpp>

#include "godot_test_support.hpp"

using godot::Ref;

namespace
{
	class GodotMeshes : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			// A fatal failure in SetUp keeps the test body from running, so no test calls the
			// bindings when they are not set up in this process.
			ASSERT_TRUE(godot_test::in_process());
			standin::ErrorLog::clear();
		}
	};

	// Fills the vertex and index slots and leaves the others null. The points lie on a line,
	// (0,0,0), (1,0,0) and so on, with indices 0, 1, 2: the tests look at counts and formats, not
	// at the shape. It serves for a line as well, with two vertices.
	godot::Array	triangle_arrays(int p_vertices)
	{
		godot::Array	arrays;
		arrays.resize(godot::Mesh::ARRAY_MAX);
		godot::PackedVector3Array	positions;
		godot::PackedInt32Array		indices;
		for (int i = 0; i < p_vertices; ++i)
		{
			positions.push_back(godot::Vector3(float(i), 0, 0));
			indices.push_back(i);
		}
		arrays[godot::Mesh::ARRAY_VERTEX] = positions;
		arrays[godot::Mesh::ARRAY_INDEX] = indices;
		return arrays;
	}

	template <class T>
	Ref<T>	wrap(const standin::Object *p_object)
	{
		return Ref<T>(godot::Object::cast_to<T>(godot::ObjectDB::get_instance(p_object->get_instance_id())));
	}
}

TEST_F(GodotMeshes, ArrayMeshSurfacesKeepTheirArraysPrimitivesAndMaterials)
{
	Ref<godot::ArrayMesh>	mesh;
	mesh.instantiate();
	mesh->add_surface_from_arrays(godot::Mesh::PRIMITIVE_TRIANGLES, triangle_arrays(3));
	mesh->add_surface_from_arrays(godot::Mesh::PRIMITIVE_LINES, triangle_arrays(2));
	// The two surfaces differ in primitive and in vertex count, so mixing up their indices would
	// show in the checks below.
	EXPECT_EQ(mesh->get_surface_count(), 2);
	const godot::Array	arrays = mesh->surface_get_arrays(0);
	ASSERT_EQ(arrays.size(), godot::Mesh::ARRAY_MAX);
	EXPECT_EQ(godot::PackedVector3Array(arrays[godot::Mesh::ARRAY_VERTEX]).size(), 3);

	godot::RenderingServer	*server = godot::RenderingServer::get_singleton();
	EXPECT_EQ(int64_t(server->mesh_get_surface(mesh->get_rid(), 0)["primitive"]), godot::Mesh::PRIMITIVE_TRIANGLES);
	EXPECT_EQ(int64_t(server->mesh_get_surface(mesh->get_rid(), 1)["primitive"]), godot::Mesh::PRIMITIVE_LINES);
	// Goes through int64_t because a Variant holds signed integers; the second cast makes it
	// comparable with the unsigned flags.
	const uint64_t	format = uint64_t(int64_t(server->mesh_get_surface(mesh->get_rid(), 0)["format"]));
	// An exact match: one bit for each of the two filled slots plus the version flag, so a null
	// slot must not set a bit.
	EXPECT_EQ(format, godot::RenderingServer::ARRAY_FORMAT_VERTEX | godot::RenderingServer::ARRAY_FORMAT_INDEX
			| godot::RenderingServer::ARRAY_FLAG_FORMAT_VERSION_2);

	Ref<godot::ShaderMaterial>	material;
	material.instantiate();
	mesh->surface_set_material(1, material);
	// Looks past the bindings into what the recorder keeps for the mesh. The material is stored
	// there by RID, and the next line checks that this RID leads back to the engine object behind
	// the wrapper.
	EXPECT_EQ(standin::Recorder::mesh(godot_test::engine_object<standin::ArrayMesh>(mesh.ptr())->rid())->surfaces[1].material, godot_test::standin_rid(material->get_rid()));
	EXPECT_EQ(standin::Recorder::material(godot_test::standin_rid(material->get_rid())), material->_get_owner());

	mesh->clear_surfaces();
	EXPECT_EQ(mesh->get_surface_count(), 0);
	// An empty Array has size 0 and not ARRAY_MAX, so it is refused and adds no surface. Reading
	// surface 0 right after is therefore out of bounds too, which gives the second error.
	mesh->add_surface_from_arrays(godot::Mesh::PRIMITIVE_TRIANGLES, godot::Array());
	mesh->surface_get_arrays(0);
	const auto	errors = godot_test::take_error_texts();
	EXPECT_TRUE(godot_test::contains(errors, "p_arrays.size() != ARRAY_MAX"));
	EXPECT_TRUE(godot_test::contains(errors, "Index p_surface = 0 is out of bounds"));
}

TEST_F(GodotMeshes, ShapesAnswerTheirDimensionsFacesAndHulls)
{
	const standin::Ref<standin::BoxShape3D>	box(standin::create<standin::BoxShape3D>());
	box->set_size({ 2, 4, 6 });
	EXPECT_EQ(wrap<godot::BoxShape3D>(box.ptr())->get_size(), godot::Vector3(2, 4, 6));
	Ref<godot::CapsuleShape3D>	capsule;
	capsule.instantiate();
	EXPECT_FLOAT_EQ(capsule->get_radius(), 0.5f) << "the engine's defaults";
	EXPECT_FLOAT_EQ(capsule->get_height(), 2.0f);
	Ref<godot::SphereShape3D>	sphere;
	sphere.instantiate();
	sphere->set_radius(1.5f);
	EXPECT_FLOAT_EQ(sphere->get_radius(), 1.5f);

	const standin::Ref<standin::ConcavePolygonShape3D>	concave(standin::create<standin::ConcavePolygonShape3D>());
	standin::PackedVector3Array	faces;
	for (int i = 0; i < 6; ++i)
		faces.push_back({ float(i), 0, 0 });
	concave->set_faces(faces);
	// Faces are counted in points, three to a triangle: six points are two triangles.
	EXPECT_EQ(wrap<godot::ConcavePolygonShape3D>(concave.ptr())->get_faces().size(), 6);

	// A tetrahedron's hull: a lines surface, then four triangles; flat points
	// enclose nothing, so no triangles surface.
	const standin::Ref<standin::ConvexPolygonShape3D>	convex(standin::create<standin::ConvexPolygonShape3D>());
	standin::PackedVector3Array	points;
	for (const standin::Vector3 &p : { standin::Vector3{ 0, 0, 0 }, { 1, 0, 0 }, { 0, 1, 0 }, { 0, 0, 1 } })
		points.push_back(p);
	convex->set_points(points);
	const Ref<godot::ArrayMesh>	hull = wrap<godot::Shape3D>(convex.ptr())->get_debug_mesh();
	// Fatal, because surface 1 is read below.
	ASSERT_EQ(hull->get_surface_count(), 2);
	godot::RenderingServer	*server = godot::RenderingServer::get_singleton();
	EXPECT_EQ(int64_t(server->mesh_get_surface(hull->get_rid(), 0)["primitive"]), godot::Mesh::PRIMITIVE_LINES);
	EXPECT_EQ(int64_t(server->mesh_get_surface(hull->get_rid(), 1)["primitive"]), godot::Mesh::PRIMITIVE_TRIANGLES);
	// Four triangles of three indices each make 12.
	const godot::PackedInt32Array	indices(hull->surface_get_arrays(1)[godot::Mesh::ARRAY_INDEX]);
	ASSERT_EQ(indices.size(), 12);
	// Clockwise seen from outside, as Godot's front faces: every triangle's
	// counter-clockwise normal points into the hull (towards its centre).
	for (int64_t t = 0; t < 12; t += 3)
	{
		// Uses the mesh's indices directly on the points given above, so it relies on the hull
		// keeping its vertices in that order.
		const standin::Vector3	a = points[indices[t]], b = points[indices[t + 1]], c = points[indices[t + 2]];
		const standin::Vector3	e1{ b.x - a.x, b.y - a.y, b.z - a.z }, e2{ c.x - a.x, c.y - a.y, c.z - a.z };
		// The cross product of e1 and e2, the counter-clockwise normal.
		const standin::Vector3	n{ e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x };
		// From the corner a to the centre, which is 0.25 on each axis: (0 + 1 + 0 + 0) / 4. For a
		// = (0,0,0), b = (1,0,0), c = (0,1,0) the normal is (0,0,1) and the product 0.25, so it
		// passes; with b and c swapped it is -0.25.
		const standin::Vector3	in{ 0.25f - a.x, 0.25f - a.y, 0.25f - a.z };
		EXPECT_GT(n.x * in.x + n.y * in.y + n.z * in.z, 0.0f) << "triangle " << t / 3;
	}
	standin::PackedVector3Array	flat = points;
	// Keeps the three points with z = 0 and adds a fourth in the same plane, so there are still
	// four points but no volume.
	flat.resize(3);
	flat.push_back({ 1, 1, 0 });
	convex->set_points(flat);
	EXPECT_EQ(wrap<godot::Shape3D>(convex.ptr())->get_debug_mesh()->get_surface_count(), 1);
}

TEST_F(GodotMeshes, OnlyRegisteredSceneFilesImport)
{
	const standin::Ref<standin::ImporterMesh>	first(standin::create<standin::ImporterMesh>());
	const standin::Ref<standin::ImporterMesh>	second(standin::create<standin::ImporterMesh>());
	standin::Array	arrays;
	arrays.resize(13);
	// The primitive is passed as a number on this side; the 1 of the second surface comes back as
	// PRIMITIVE_LINES below.
	first->add_surface(3, arrays);
	first->add_surface(1, arrays);
	second->add_surface(3, arrays);
	// Stands in for a file on disk: the path is answered from this registry, which FBXDocument
	// reads although the call is on GLTFDocument. It outlives the test, hence the unregister
	// calls.
	standin::GLTFDocument::register_scene("res://meshes/two.fbx", { first, second });

	// The recorder counts for the whole process, so the test compares with the count at its start.
	const int64_t			appends = standin::Recorder::calls("FBXDocument::append_from_file").total;
	Ref<godot::FBXDocument>	document;
	document.instantiate();
	Ref<godot::FBXState>	state;
	state.instantiate();
	EXPECT_EQ(document->append_from_file("res://meshes/two.fbx", state), godot::OK);
	const godot::TypedArray<godot::GLTFMesh>	meshes = state->get_meshes();
	ASSERT_EQ(meshes.size(), 2);
	const Ref<godot::ImporterMesh>	mesh = Ref<godot::GLTFMesh>(meshes[0])->get_mesh();
	ASSERT_EQ(mesh->get_surface_count(), 2);
	EXPECT_EQ(mesh->get_surface_primitive_type(1), godot::Mesh::PRIMITIVE_LINES);
	EXPECT_EQ(mesh->get_surface_arrays(0).size(), 13);
	// Without nodes of its own, each mesh has a root node at the identity.
	const godot::TypedArray<godot::GLTFNode>	roots = state->get_nodes();
	ASSERT_EQ(roots.size(), 2);
	EXPECT_EQ(Ref<godot::GLTFNode>(roots[1])->get_mesh(), 1);
	EXPECT_EQ(Ref<godot::GLTFNode>(roots[1])->get_parent(), -1);
	EXPECT_EQ(Ref<godot::GLTFNode>(roots[1])->get_xform(), godot::Transform3D());
	EXPECT_EQ(document->append_from_file("res://meshes/other.fbx", state), godot::ERR_FILE_UNRECOGNIZED);
	// The refused call counts as well: one success and one refusal make 2.
	EXPECT_EQ(standin::Recorder::calls("FBXDocument::append_from_file").total - appends, 2);
	standin::GLTFDocument::unregister_scene("res://meshes/two.fbx");

	// Nodes given: each with its mesh, transform and parent, in order.
	standin::Transform3D	moved;
	moved.origin = { 1, 2, 3 };
	// Each entry is a mesh index, a transform and a parent index, with -1 for none: node 0 has no
	// mesh and no parent, node 1 has mesh 1 and hangs under node 0.
	standin::GLTFDocument::register_scene("res://meshes/placed.fbx", { first, second }, { { -1, moved, -1 }, { 1, moved, 0 } });
	// A fresh state, so the nodes read below cannot be those of the first import.
	Ref<godot::FBXState>	placed;
	placed.instantiate();
	EXPECT_EQ(document->append_from_file("res://meshes/placed.fbx", placed), godot::OK);
	const godot::TypedArray<godot::GLTFNode>	nodes = placed->get_nodes();
	ASSERT_EQ(nodes.size(), 2);
	EXPECT_EQ(Ref<godot::GLTFNode>(nodes[0])->get_mesh(), -1);
	EXPECT_EQ(Ref<godot::GLTFNode>(nodes[1])->get_mesh(), 1);
	EXPECT_EQ(Ref<godot::GLTFNode>(nodes[1])->get_parent(), 0);
	// The transform is the node's own, not added to its parent's: both are moved by (1, 2, 3), and
	// the child answers that and not (2, 4, 6).
	EXPECT_EQ(Ref<godot::GLTFNode>(nodes[1])->get_xform().origin, godot::Vector3(1, 2, 3));
	standin::GLTFDocument::unregister_scene("res://meshes/placed.fbx");
	// Covers the refused path too: it is reported by its return code, with nothing in the error
	// log.
	EXPECT_TRUE(godot_test::take_error_texts().empty());
}
