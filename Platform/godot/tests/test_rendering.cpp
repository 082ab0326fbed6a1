// The recording RenderingServer and RenderingDevice through the bindings:
// surface strides and size checks, region updates, instances, multimesh
// buffers, device textures and shader parameters.
#include <godot/classes/array_mesh.hpp>
#include <godot/classes/rd_texture_format.hpp>
#include <godot/classes/rd_texture_view.hpp>
#include <godot/classes/rendering_device.hpp>
#include <godot/classes/rendering_server.hpp>
#include <godot/classes/shader.hpp>
#include <godot/classes/shader_material.hpp>
#include <godot/classes/texture2drd.hpp>

#include "godot_test_support.hpp"

using godot::Ref;
using godot::RenderingServer;
using godot_test::standin_rid;

namespace
{
	// Short names for the surface format bits, so that the cases below read as sums of the arrays
	// a surface carries.
	constexpr uint64_t	V = RenderingServer::ARRAY_FORMAT_VERTEX;
	constexpr uint64_t	N = RenderingServer::ARRAY_FORMAT_NORMAL;
	constexpr uint64_t	T = RenderingServer::ARRAY_FORMAT_TANGENT;
	constexpr uint64_t	C = RenderingServer::ARRAY_FORMAT_COLOR;
	constexpr uint64_t	U = RenderingServer::ARRAY_FORMAT_TEX_UV;
	constexpr uint64_t	U2 = RenderingServer::ARRAY_FORMAT_TEX_UV2;
	constexpr uint64_t	I = RenderingServer::ARRAY_FORMAT_INDEX;
	// Kept apart from the array bits because surface() takes the version as a parameter, and one
	// test leaves it out to have the surface refused.
	constexpr uint64_t	VERSION_2 = RenderingServer::ARRAY_FLAG_FORMAT_VERSION_2;

	// Gives each test a new empty mesh and an emptied error log, but the RenderingServer is the
	// process's singleton. Server objects a test creates by RID therefore outlive it unless it
	// frees them. The helpers build surface data of exact size, and record() reads back what the
	// server kept.
	class GodotRendering : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(godot_test::in_process());
			standin::ErrorLog::clear();
			m_Server = RenderingServer::get_singleton();
			m_Mesh.instantiate();
		}

		// Byte i holds p_first + i, wrapping past 255, so a test can tell from a value where a
		// byte came from. For example bytes(40, 200) runs from 200 to 239.
		godot::PackedByteArray	bytes(int64_t p_size, uint8_t p_first = 0)
		{
			godot::PackedByteArray	b;
			b.resize(p_size);
			uint8_t	*data = b.ptrw();
			for (int64_t i = 0; i < p_size; ++i)
				data[i] = static_cast<uint8_t>(p_first + i);
			return b;
		}

		// Positions, normals and tangents, one UV set and 16-bit indices.
		godot::Dictionary	surface(int32_t p_vertices, int32_t p_indices, int64_t p_vertex_bytes_short = 0, uint64_t p_version = VERSION_2)
		{
			// Passing 0 as p_version leaves the version bits out while the arrays stay the same.
			const uint64_t		format = V | N | T | U | I | p_version;
			godot::Dictionary	d;
			d["format"] = static_cast<int64_t>(format);
			d["primitive"] = static_cast<int64_t>(RenderingServer::PRIMITIVE_TRIANGLES);
			d["vertex_count"] = p_vertices;
			d["index_count"] = p_indices;
			// The buffer sizes come from the server's own strides, so they fit whatever format is
			// asked for. Positions and normal-tangent data share vertex_data: 4 vertices need 4 *
			// (12 + 8) = 80 bytes, and p_vertex_bytes_short = 4 leaves 76.
			d["vertex_data"] = bytes(p_vertices * (m_Server->mesh_surface_get_format_vertex_stride(format, p_vertices)
					+ m_Server->mesh_surface_get_format_normal_tangent_stride(format, p_vertices)) - p_vertex_bytes_short);
			d["attribute_data"] = bytes(p_vertices * m_Server->mesh_surface_get_format_attribute_stride(format, p_vertices));
			// The index stride depends on the vertex count, not the index count: 3 indices take 6
			// bytes in a small mesh and 12 in one of 65537 vertices.
			d["index_data"] = bytes(p_indices * m_Server->mesh_surface_get_format_index_stride(format, p_vertices));
			d["aabb"] = godot::AABB(godot::Vector3(-1, -1, -1), godot::Vector3(2, 2, 2));
			d["uv_scale"] = godot::Vector4(0, 0, 0, 0);
			return d;
		}

		// Answers a copy taken at the moment of the call, so a test must call it again after a
		// change to see the new state.
		std::optional<standin::MeshRecord>	record() const
		{
			return standin::Recorder::mesh(standin_rid(m_Mesh->get_rid()));
		}

		RenderingServer			*m_Server = nullptr;
		Ref<godot::ArrayMesh>	m_Mesh;
	};
}

TEST_F(GodotRendering, StridesFollowTheVersion2LayoutAndSurfacesOfOtherSizesAreRefused)
{
	struct Case
	{
		uint64_t	format;
		int32_t		vertices;
		uint32_t	index, vertex, normal_tangent, attribute;
	};
	// Indices take 2 bytes up to 65536 vertices, whose highest index 65535 still fits 16 bits, and
	// 4 beyond that; a count of 0 also answers 4. Normal and tangent take 4 bytes each. Colour
	// takes 4 and each UV set 8, so the full format has 4 + 8 + 8 = 20 attribute bytes. 2D
	// vertices drop one float, from 12 bytes to 8.
	const Case	kCases[] = {
		{ V | I, 1, 2, 12, 0, 0 },
		{ V | I, 65536, 2, 12, 0, 0 },
		{ V | I, 65537, 4, 12, 0, 0 },
		{ V | I, 0, 4, 12, 0, 0 },
		{ V | N, 4, 2, 12, 4, 0 },
		{ V | N | T | C | U | U2, 4, 2, 12, 8, 20 },
		{ V | RenderingServer::ARRAY_FLAG_USE_2D_VERTICES, 4, 2, 8, 0, 0 },
	};
	for (const Case &c : kCases)
	{
		// Names the format and vertex count in a failure, since the loop shares the same four
		// checks among the cases.
		SCOPED_TRACE(std::to_string(c.format) + " x " + std::to_string(c.vertices));
		EXPECT_EQ(m_Server->mesh_surface_get_format_index_stride(c.format | VERSION_2, c.vertices), c.index);
		EXPECT_EQ(m_Server->mesh_surface_get_format_vertex_stride(c.format | VERSION_2, c.vertices), c.vertex);
		EXPECT_EQ(m_Server->mesh_surface_get_format_normal_tangent_stride(c.format | VERSION_2, c.vertices), c.normal_tangent);
		EXPECT_EQ(m_Server->mesh_surface_get_format_attribute_stride(c.format | VERSION_2, c.vertices), c.attribute);
	}

	Ref<godot::ShaderMaterial>	material;
	material.instantiate();
	godot::Dictionary	good = surface(4, 6);
	good["material"] = material->get_rid();
	m_Server->mesh_add_surface(m_Mesh->get_rid(), good);
	// Taking the texts also empties the log, so the errors collected further down come from the
	// refused surfaces alone.
	ASSERT_TRUE(godot_test::take_error_texts().empty());
	std::optional<standin::MeshRecord>	mesh = record();
	// Both conditions are fatal, because the reference to surfaces[0] below needs a record with a
	// surface in it.
	ASSERT_TRUE(mesh && mesh->surfaces.size() == 1);
	const standin::SurfaceRecord	&s = mesh->surfaces[0];
	EXPECT_EQ(s.format, V | N | T | U | I | VERSION_2);
	EXPECT_EQ(s.vertex_count, 4);
	EXPECT_EQ(s.index_count, 6);
	// The same sums as in surface(): 80 bytes of vertices, 32 of UVs at 8 per vertex, and 12 of
	// 16-bit indices.
	EXPECT_EQ(s.vertex_data.size(), 4 * (12 + 8));
	EXPECT_EQ(s.attribute_data.size(), 4 * 8);
	EXPECT_EQ(s.index_data.size(), 6 * 2);
	EXPECT_EQ(s.material, standin_rid(material->get_rid()));
	EXPECT_EQ(s.uv_scale, standin::Variant(standin::Vector4{ 0, 0, 0, 0 }));

	// A vertex array 4 bytes short, and a surface of the old format version.
	m_Server->mesh_add_surface(m_Mesh->get_rid(), surface(4, 6, 4));
	m_Server->mesh_add_surface(m_Mesh->get_rid(), surface(4, 6, 0, 0));
	const auto	errors = godot_test::take_error_texts();
	EXPECT_TRUE(godot_test::contains(errors, "vertex_data holds 76 bytes, the format and counts need 80"));
	EXPECT_TRUE(godot_test::contains(errors, "format version 2"));
	// Both bad surfaces were refused whole: a new record still shows just the first one.
	EXPECT_EQ(record()->surfaces.size(), 1u);
	// Past 65536 vertices indices take 4 bytes each.
	m_Server->mesh_add_surface(m_Mesh->get_rid(), surface(65537, 3));
	EXPECT_TRUE(godot_test::take_error_texts().empty());
	// The refused surfaces took no slot, so this one is surface 1, with 12 index bytes.
	EXPECT_EQ(record()->surfaces.at(1).index_data.size(), 3 * 4);
}

TEST_F(GodotRendering, RegionUpdatesAreBoundsCheckedAppliedAndLogged)
{
	// The surface holds 80 vertex bytes, 32 attribute bytes and 12 index bytes, which set the
	// limits for the regions below.
	m_Server->mesh_add_surface(m_Mesh->get_rid(), surface(4, 6));
	// Three regions that fit exactly: the whole index buffer, vertex bytes 40 to 79, and attribute
	// bytes 8 to 31. The distinct first values 100, 200 and 50 show which update wrote where.
	m_Server->mesh_surface_update_index_region(m_Mesh->get_rid(), 0, 0, bytes(12, 100));
	m_Server->mesh_surface_update_vertex_region(m_Mesh->get_rid(), 0, 40, bytes(40, 200));
	m_Server->mesh_surface_update_attribute_region(m_Mesh->get_rid(), 0, 8, bytes(24, 50));
	EXPECT_TRUE(godot_test::take_error_texts().empty());
	// Two updates that must fail: 60 + 40 = 100 runs past the 80 vertex bytes, and the mesh has no
	// surface 1.
	m_Server->mesh_surface_update_vertex_region(m_Mesh->get_rid(), 0, 60, bytes(40));
	m_Server->mesh_surface_update_index_region(m_Mesh->get_rid(), 1, 0, bytes(2));
	EXPECT_EQ(godot_test::take_error_texts().size(), 2u);

	const standin::MeshRecord	mesh = *record();
	// The refused updates are not logged, so three entries remain, in call order.
	ASSERT_EQ(mesh.updates.size(), 3u);
	using Region = standin::RegionUpdate;
	EXPECT_EQ(mesh.updates[0].kind, Region::INDEX);
	EXPECT_EQ(mesh.updates[1].kind, Region::VERTEX);
	EXPECT_EQ(mesh.updates[1].offset, 40);
	EXPECT_EQ(mesh.updates[1].size, 40);
	EXPECT_EQ(mesh.updates[2].kind, Region::ATTRIBUTE);
	const standin::SurfaceRecord	&s = mesh.surfaces[0];
	EXPECT_EQ(s.index_data[0], 100);
	// Byte 39 is the last one before the region and still has the value 39 that bytes() gave it at
	// creation.
	EXPECT_EQ(s.vertex_data[39], 39) << "bytes before the region stay";
	EXPECT_EQ(s.vertex_data[40], 200);
	EXPECT_EQ(s.attribute_data[8], 50);
	// Reads through the server's public call as well, so the recorder and the bindings are shown
	// to agree on the bytes.
	const godot::PackedByteArray	vertices = m_Server->mesh_get_surface(m_Mesh->get_rid(), 0)["vertex_data"];
	EXPECT_EQ(vertices[40], 200) << "mesh_get_surface answers the updated bytes";
}

TEST_F(GodotRendering, InstancesRecordBaseScenarioShadowsAndPivotAndFreeingUnknownIdsIsAnError)
{
	// The scenario belongs to the root window's world, which this test neither creates nor frees.
	const standin::RID	scenario = standin::SceneTree::get()->get_root()->get_world_3d()->get_scenario();
	const godot::RID	instance = m_Server->instance_create();
	m_Server->instance_set_base(instance, m_Mesh->get_rid());
	m_Server->instance_set_scenario(instance, godot_test::bindings_rid(scenario));
	m_Server->instance_geometry_set_cast_shadows_setting(instance, RenderingServer::SHADOW_CASTING_SETTING_OFF);
	m_Server->instance_set_pivot_data(instance, 0.5f, true);
	std::optional<standin::InstanceRecord>	record = standin::Recorder::instance(standin_rid(instance));
	ASSERT_TRUE(record);
	EXPECT_EQ(record->base, standin_rid(m_Mesh->get_rid()));
	EXPECT_EQ(record->scenario, scenario);
	// SHADOW_CASTING_SETTING_OFF has the value 0.
	EXPECT_EQ(record->cast_shadows, 0);
	EXPECT_TRUE(record->has_pivot && record->pivot_use_aabb_center);
	EXPECT_DOUBLE_EQ(record->pivot_sorting_offset, 0.5);
	m_Server->instance_set_scenario(instance, godot::RID());
	EXPECT_FALSE(standin::Recorder::instance(standin_rid(instance))->scenario.is_valid()) << "an empty RID detaches";
	// Empties the log before the calls that are meant to fail.
	EXPECT_TRUE(godot_test::take_error_texts().empty());

	// Sets a base that the server has to reject as invalid; the instance itself stays valid and
	// can be freed next.
	m_Server->instance_set_base(instance, godot_test::bindings_rid(standin::RID{ 0x7FFFFFFF }));
	m_Server->free_rid(instance);
	EXPECT_TRUE(standin::Recorder::freed(standin_rid(instance)));
	// Once freed, the instance has no record, while freed() still remembers its id. That is how a
	// test tells a freed id from one that never existed.
	EXPECT_FALSE(standin::Recorder::instance(standin_rid(instance)));
	// The second free of the same id is the error looked for below.
	m_Server->free_rid(instance);
	const auto	errors = godot_test::take_error_texts();
	EXPECT_TRUE(godot_test::contains(errors, "Invalid instance base"));
	EXPECT_TRUE(godot_test::contains(errors, "Attempted to free invalid ID"));
	const auto	calls = standin::Recorder::server_calls();
	ASSERT_FALSE(calls.empty());
	// The log keeps the thread along with the method, which lets a test check where a server call
	// was made.
	EXPECT_EQ(calls.back().method, "free_rid");
	EXPECT_EQ(calls.back().thread, standin::Threads::main_thread_id());
}

// The engine's order of transparent instances: by the render priority of
// their material, then farthest first along the camera's view, each moved
// nearer by its sorting offset; a per-instance shader parameter is kept by name.
TEST_F(GodotRendering, TransparentInstancesDrawByPriorityThenFarthestFirstLessTheirSortingOffset)
{
	const standin::RID	scenario = standin::SceneTree::get()->get_root()->get_world_3d()->get_scenario();
	Ref<godot::ShaderMaterial>	material;
	material.instantiate();
	// The instances refer to their meshes by RID alone; this second list holds the references that
	// keep the meshes alive for the whole test.
	std::vector<godot::RID>		instances;
	std::vector<Ref<godot::ArrayMesh>>	meshes;
	// Three boxes at depths 10, 10 and 4 (the camera at the origin looks down -z).
	for (const float z : { -10.0f, -10.0f, -4.0f })
	{
		Ref<godot::ArrayMesh>	mesh;
		mesh.instantiate();
		// A custom box gives the mesh bounds without any surface. It reaches from z - 1 to z + 1,
		// so its centre lies at the wanted depth.
		mesh->set_custom_aabb(godot::AABB(godot::Vector3(-1, -1, z - 1), godot::Vector3(2, 2, 2)));
		const godot::RID	instance = m_Server->instance_create();
		m_Server->instance_set_base(instance, mesh->get_rid());
		m_Server->instance_set_scenario(instance, godot_test::bindings_rid(scenario));
		meshes.push_back(mesh);
		instances.push_back(instance);
	}
	// With the centre flag set, the sort depth is the depth of the box centre less the offset: 10
	// - 0 = 10, 10 - 1 = 9 and 4 + 7 = 11.
	m_Server->instance_set_pivot_data(instances[0], 0.0f, true);
	m_Server->instance_set_pivot_data(instances[1], 1.0f, true);
	m_Server->instance_set_pivot_data(instances[2], -7.0f, true);
	// Asks the recorder anew on each call, so the same lambda shows the order after each change.
	// The identity transform puts the camera at the origin.
	const auto	order = [&] {
		std::vector<godot::RID>	out;
		for (const standin::RID rid : standin::Recorder::transparent_order(scenario, standin::Transform3D()))
			out.push_back(godot_test::bindings_rid(rid));
		return out;
	};
	// Depths 10, 9 and 11: the offset of 1 draws the second after the first.
	EXPECT_EQ(order(), (std::vector<godot::RID>{ instances[2], instances[0], instances[1] }));
	// A negative offset draws behind: depth 12, before the other two.
	m_Server->instance_set_pivot_data(instances[1], -2.0f, true);
	EXPECT_EQ(order(), (std::vector<godot::RID>{ instances[1], instances[2], instances[0] }));

	// A higher render priority draws after every lower one, whatever the depth.
	Ref<godot::ShaderMaterial>	later;
	later.instantiate();
	later->set_render_priority(1);
	// A material set on a surface needs a surface, so the second mesh gets one triangle. The array
	// must have ARRAY_MAX slots; those other than the positions stay empty.
	godot::Array	arrays;
	arrays.resize(godot::Mesh::ARRAY_MAX);
	godot::PackedVector3Array	positions;
	for (int i = 0; i < 3; ++i)
		positions.push_back(godot::Vector3(float(i), 0, 0));
	arrays[godot::Mesh::ARRAY_VERTEX] = positions;
	meshes[1]->add_surface_from_arrays(godot::Mesh::PRIMITIVE_TRIANGLES, arrays);
	meshes[1]->surface_set_material(0, later);
	// The second instance still has depth 12 and led the previous order, but now comes last. The
	// other two keep their order of 11 before 10.
	EXPECT_EQ(order(), (std::vector<godot::RID>{ instances[2], instances[0], instances[1] }));

	m_Server->instance_geometry_set_shader_parameter(instances[0], godot::StringName("in_instance_offset"), godot::Variant(int64_t(5)));
	// Setting the same name again replaces the value, so one entry with 7 remains and not a list
	// of both.
	m_Server->instance_geometry_set_shader_parameter(instances[0], godot::StringName("in_instance_offset"), godot::Variant(int64_t(7)));
	const auto	record = standin::Recorder::instance(standin_rid(instances[0]));
	ASSERT_EQ(record->shader_parameters.size(), 1u);
	EXPECT_EQ(record->shader_parameters[0].second.as<int64_t>(), 7);
	// The scenario outlives the test, so instances left in it would turn up in any later query of
	// its drawing order.
	for (const godot::RID &instance : instances)
		m_Server->free_rid(instance);
	EXPECT_TRUE(godot_test::take_error_texts().empty());
}

TEST_F(GodotRendering, MultimeshBuffersHoldFortyEightBytesPerInstance)
{
	const godot::RID	multimesh = m_Server->multimesh_create();
	// Ten instances of 12 floats, a 3 by 4 transform each, make the 480 bytes checked below.
	m_Server->multimesh_allocate_data(multimesh, 10, RenderingServer::MULTIMESH_TRANSFORM_3D);
	m_Server->multimesh_set_mesh(multimesh, m_Mesh->get_rid());
	m_Server->multimesh_set_custom_aabb(multimesh, godot::AABB(godot::Vector3(0, 0, 0), godot::Vector3(1, 2, 3)));
	const godot::RID	buffer = m_Server->multimesh_get_buffer_rd_rid(multimesh);
	ASSERT_TRUE(buffer.is_valid());
	EXPECT_EQ(standin::Recorder::device_buffer(standin_rid(buffer))->data.size(), 480);
	const auto	record = standin::Recorder::multimesh(standin_rid(multimesh));
	EXPECT_EQ(record->instances, 10);
	// MULTIMESH_TRANSFORM_3D has the value 1.
	EXPECT_EQ(record->transform_format, 1);
	EXPECT_EQ(record->mesh, standin_rid(m_Mesh->get_rid()));
	EXPECT_TRUE(record->has_custom_aabb);

	godot::RenderingDevice	*device = m_Server->get_rendering_device();
	ASSERT_NE(device, nullptr);
	// Offset 432 is 9 * 48, the start of the last instance, so this write ends exactly at 480. The
	// next one starts 8 bytes later, would end at 488, and is refused.
	EXPECT_EQ(device->buffer_update(buffer, 432, 48, bytes(48, 7)), godot::OK);
	EXPECT_EQ(device->buffer_update(buffer, 440, 48, bytes(48)), godot::ERR_INVALID_PARAMETER);
	EXPECT_TRUE(godot_test::contains(godot_test::take_error_texts(), "into a buffer of 480 bytes"));
	EXPECT_EQ(standin::Recorder::device_buffer(standin_rid(buffer))->data[432], 7);

	// As in the engine: the same layout again keeps the buffer and its bytes;
	// another count makes a new, zeroed buffer and frees the old one.
	m_Server->multimesh_allocate_data(multimesh, 10, RenderingServer::MULTIMESH_TRANSFORM_3D);
	EXPECT_EQ(m_Server->multimesh_get_buffer_rd_rid(multimesh), buffer);
	EXPECT_EQ(standin::Recorder::device_buffer(standin_rid(buffer))->data[432], 7);
	// The count of allocations tells a kept buffer from one replaced, which the matching RID and
	// surviving byte confirm.
	EXPECT_EQ(standin::Recorder::multimesh(standin_rid(multimesh))->allocations, 1);
	// Set one below the count so that the change to 8 instances has something to clamp.
	m_Server->multimesh_set_visible_instances(multimesh, 9);
	EXPECT_EQ(standin::Recorder::multimesh(standin_rid(multimesh))->visible_instances, 9);
	// The count goes from 10 to 8, so the buffer called grown is in fact the smaller one, at 8 *
	// 48 = 384 bytes. The RID has to be fetched again, because the old one is freed.
	m_Server->multimesh_allocate_data(multimesh, 8, RenderingServer::MULTIMESH_TRANSFORM_3D);
	const godot::RID	grown = m_Server->multimesh_get_buffer_rd_rid(multimesh);
	EXPECT_NE(grown, buffer);
	EXPECT_TRUE(standin::Recorder::freed(standin_rid(buffer)));
	EXPECT_EQ(standin::Recorder::device_buffer(standin_rid(grown))->data.size(), 384);
	// A zeroed buffer means the caller has to write all transforms again after a change of count.
	EXPECT_EQ(standin::Recorder::device_buffer(standin_rid(grown))->data[0], 0);
	EXPECT_EQ(standin::Recorder::multimesh(standin_rid(multimesh))->allocations, 2);
	EXPECT_EQ(standin::Recorder::multimesh(standin_rid(multimesh))->visible_instances, 8) << "clamped to the instances";
	// Asking for more visible instances than there are is an error here, unlike the silent clamp
	// on reallocation. The value -1 is accepted and kept as it is; in Godot it stands for all
	// instances.
	m_Server->multimesh_set_visible_instances(multimesh, 9);
	EXPECT_TRUE(godot_test::contains(godot_test::take_error_texts(), "p_visible > multimesh->instances"));
	m_Server->multimesh_set_visible_instances(multimesh, -1);
	EXPECT_EQ(standin::Recorder::multimesh(standin_rid(multimesh))->visible_instances, -1);
	m_Server->free_rid(multimesh);
	EXPECT_TRUE(standin::Recorder::freed(standin_rid(grown))) << "a multimesh's buffer goes with it";
}

// A multimesh's layout change and its freeing are server commands, which
// any thread may give: under the separate model, where the main thread is
// not the render thread, they still let go of the device buffers.
TEST_F(GodotRendering, MultimeshBuffersAreLetGoOfFromTheMainThreadUnderTheSeparateModel)
{
	// The thread model is a setting of the shared server, not of this test, so it must be put
	// back.
	standin::RenderingServer::get()->set_thread_model(standin::RenderingServer::THREAD_MODEL_SEPARATE);
	const godot::RID	multimesh = m_Server->multimesh_create();
	m_Server->multimesh_allocate_data(multimesh, 4, RenderingServer::MULTIMESH_TRANSFORM_3D);
	// Fetched before the layout changes, since afterwards the multimesh answers the new buffer and
	// the old RID could not be checked.
	const godot::RID	first = m_Server->multimesh_get_buffer_rd_rid(multimesh);
	m_Server->multimesh_allocate_data(multimesh, 2, RenderingServer::MULTIMESH_TRANSFORM_3D);
	const godot::RID	second = m_Server->multimesh_get_buffer_rd_rid(multimesh);
	m_Server->free_rid(multimesh);
	// Restored before the first fatal assertion, which would otherwise leave the test early with
	// the separate model still set for those that follow.
	standin::RenderingServer::get()->set_thread_model(standin::RenderingServer::THREAD_MODEL_SAFE);
	ASSERT_TRUE(first.is_valid() && second.is_valid());
	EXPECT_NE(first, second);
	// The two buffers go by different ways: the first when the count changes from 4 to 2, the
	// second when the multimesh is freed.
	for (const godot::RID &buffer : { first, second })
	{
		EXPECT_TRUE(standin::Recorder::freed(standin_rid(buffer)));
		EXPECT_FALSE(standin::Recorder::device_buffer(standin_rid(buffer)));
	}
	// Compared with an empty list rather than by empty(), so a failure prints the texts.
	EXPECT_EQ(godot_test::take_error_texts(), std::vector<std::string>());
}

TEST_F(GodotRendering, DeviceTexturesTakeUpdatesOfTheirExactSize)
{
	using godot::RenderingDevice;
	godot::RenderingDevice	*device = m_Server->get_rendering_device();
	// Creates a 2 by 2 texture with one mipmap, varying usage and format. A refused format comes
	// back as an invalid RID, so the caller has to check it.
	auto	make = [&](uint32_t p_usage, RenderingDevice::DataFormat p_format) {
		Ref<godot::RDTextureFormat>	format;
		format.instantiate();
		format->set_format(p_format);
		format->set_width(2);
		format->set_height(2);
		format->set_depth(1);
		format->set_mipmaps(1);
		format->set_usage_bits(p_usage);
		EXPECT_EQ(format->get_width(), 2u);
		Ref<godot::RDTextureView>	view;
		view.instantiate();
		return device->texture_create(format, view);
	};
	// Four texels of one 32-bit float each give the 16 bytes that an update must match.
	const godot::RID	texture = make(73, RenderingDevice::DATA_FORMAT_R32_SFLOAT);
	ASSERT_TRUE(texture.is_valid());
	std::optional<standin::DeviceTexture>	record = standin::Recorder::device_texture(standin_rid(texture));
	// 99 is the number of R32_SFLOAT, as the error text below also says.
	EXPECT_EQ(record->format, 99);
	EXPECT_EQ(record->usage, 73);
	EXPECT_EQ(record->data.size(), 16);
	EXPECT_EQ(device->texture_update(texture, 0, bytes(16, 9)), godot::OK);
	EXPECT_EQ(standin::Recorder::device_texture(standin_rid(texture))->data[0], 9);
	EXPECT_EQ(standin::Recorder::device_texture(standin_rid(texture))->updates, 1);
	// An update must cover the texture exactly: 12 bytes are refused, not applied to the first
	// three texels.
	EXPECT_EQ(device->texture_update(texture, 0, bytes(12)), godot::ERR_INVALID_PARAMETER);
	// The data has the right size this time, so the refusal comes from the usage bits alone.
	const godot::RID	fixed = make(RenderingDevice::TEXTURE_USAGE_SAMPLING_BIT, RenderingDevice::DATA_FORMAT_R32_SFLOAT);
	EXPECT_EQ(device->texture_update(fixed, 0, bytes(16)), godot::ERR_INVALID_PARAMETER);
	// The usage is the one accepted above, which leaves the format as the reason for the refusal.
	EXPECT_FALSE(make(73, static_cast<RenderingDevice::DataFormat>(8)).is_valid());
	const auto	errors = godot_test::take_error_texts();
	EXPECT_TRUE(godot_test::contains(errors, "Required size for texture update (16) does not match data supplied size (12)."));
	EXPECT_TRUE(godot_test::contains(errors, "TEXTURE_USAGE_CAN_UPDATE_BIT"));
	EXPECT_TRUE(godot_test::contains(errors, "data format 99 (R32_SFLOAT) only"));

	Ref<godot::Texture2DRD>	view;
	view.instantiate();
	// The view takes the device texture by RID, and the getter must answer that same RID.
	view->set_texture_rd_rid(texture);
	EXPECT_EQ(view->get_texture_rd_rid(), texture);
	device->free_rid(texture);
	device->free_rid(fixed);
	EXPECT_TRUE(standin::Recorder::freed(standin_rid(texture)));
	// A second free is reported as an error and not ignored, so an owner has to let go of its RID
	// after freeing it.
	device->free_rid(texture);
	EXPECT_TRUE(godot_test::contains(godot_test::take_error_texts(), "Attempted to free invalid ID"));
}

TEST_F(GodotRendering, ShaderMaterialsKeepEachParameterAndTheirCallLog)
{
	Ref<godot::ShaderMaterial>	material;
	material.instantiate();
	Ref<godot::Shader>	shader;
	shader.instantiate();
	material->set_shader(shader);
	// The first name is set twice with another between, so the checks can tell the current value
	// from the history of calls.
	material->set_shader_parameter("in_total_particle_count", 4);
	material->set_shader_parameter("in_roughness", 0.25);
	material->set_shader_parameter("in_total_particle_count", 8);
	// The recorder is keyed by the engine's object, not by the bindings' wrapper around it.
	const standin::Object	*engine = godot_test::engine_object<standin::Object>(material.ptr());
	// An int given through the bindings arrives as a 64-bit integer Variant, so the expected value
	// must have that type.
	EXPECT_EQ(standin::Recorder::shader_parameter(engine, "in_total_particle_count"), standin::Variant(int64_t(8)));
	EXPECT_EQ(standin::Recorder::shader_parameter(engine, "in_roughness"), standin::Variant(0.25));
	// A parameter that was not set answers nil rather than an error.
	EXPECT_TRUE(standin::Recorder::shader_parameter(engine, "in_absent").is_nil());
	const auto	log = standin::Recorder::shader_parameter_log(engine);
	// The log keeps one entry per call, three here, although only two parameters have a value.
	ASSERT_EQ(log.size(), 3u);
	EXPECT_EQ(log[2].first, standin::StringName("in_total_particle_count"));
	// Wrapper and engine object have different addresses, so identity is checked on the engine
	// side.
	EXPECT_EQ(godot_test::engine_object<standin::ShaderMaterial>(material.ptr())->shader().ptr(), shader->_get_owner());

	// 127 is the highest priority accepted. 128 is refused with an error and leaves the earlier
	// value in place, not clamped.
	material->set_render_priority(127);
	material->set_render_priority(128);
	EXPECT_EQ(godot_test::engine_object<standin::Material>(material.ptr())->render_priority(), 127);
	EXPECT_TRUE(godot_test::contains(godot_test::take_error_texts(), "RENDER_PRIORITY_MAX"));
}
