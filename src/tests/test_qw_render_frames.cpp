// The ribbon and mesh batch drawers against the stand-in (shader values per
// shape, the staged position copy, MultiMesh instances, growth, set-up
// refusal), and frames of a billboard, a tube ribbon and a mesh layer
// checked by a decoder of Godot's layouts of its own, with the detach and
// re-attach of an undrawn instance, and frames drawn on another thread than
// the main thread's updates.
#include "qw_render_world.h"

#include "engine/render/qw_batch_drawer_billboard_cpu.h"
#include "engine/render/qw_batch_drawer_mesh_cpu.h"
#include "engine/render/qw_batch_drawer_ribbon_cpu.h"

#include "kr_file.h"

#include <condition_variable>
#include <mutex>
#include <cmath>
#include <set>
#include <thread>

#include <godot/classes/rendering_server.hpp>
#include <godot/classes/shader_material.hpp>

#include "standin/meshes.hpp"
#include "standin/resources.hpp"

using namespace QwRenderTest;

namespace
{
	const standin::Object	*Engine(const godot::Ref<godot::ShaderMaterial> &material) { return material.is_valid() ? static_cast<const standin::Object*>(material->_get_owner()) : nullptr; }

	standin::Variant	Parameter(const QWRendererMaterial *record, const char *name) { return standin::Recorder::shader_parameter(Engine(record->material), name); }
	// Returns -1000 when the parameter holds no integer, whether it was not set or has another
	// type. The tests use this to tell a missing parameter from real values such as 0, or the -1
	// of an absent stream.
	s64	IntParameter(const QWRendererMaterial *record, const char *name)
	{
		const standin::Variant	v = Parameter(record, name);
		const int64_t	*i = v.get_if<int64_t>();
		return i != nullptr ? *i : s64(-1000);
	}

	// True when the recorded instance of this base sits in the given scenario. The validity test
	// matters: without it, an empty scenario id would equal that of an instance that belongs to no
	// scenario.
	bool	Attached(QWScene *scene, const godot::RID &base, const godot::RID &scenario)
	{
		const SQWSceneInstance	*instance = scene->GetOrCreateInstance(base);
		const auto	record = standin::Recorder::instance(StandinRid(instance->m_Instance));
		return record && record->scenario.id == StandinRid(scenario).id && scenario.is_valid();
	}

	// Renders with a mesh file "res://fx/cube.fbx" in the source pack.
	class RenderFramesTest : public CRenderTest
	{
	protected:
		// The base set-up has to come first. The pack is mounted before the mesh file is written
		// into its folder, and the scene is registered under the same path the mesh renderers will
		// resolve.
		void	SetUp() override
		{
			CRenderTest::SetUp();
			m_Pack = File::DefaultFileSystem()->MountPack(CString("res://fx"), CString(), true);
			ASSERT_NE(m_Pack, nullptr);
			// The file itself is empty. The geometry comes from the triangle mesh registered for
			// this path on the next line.
			m_Folder.Write("res://fx/cube.fbx", "");
			QwGodotTest::RegisterTriangleMesh("res://fx/cube.fbx");
			// Takes and drops the errors recorded during set-up, so that a test starts without
			// them.
			QwGodotTest::TakeErrors();
		}
		// Undoes SetUp in reverse: the scene registration goes first, then the pack, and the
		// fixture's reference is cleared before the base class tears down.
		void	TearDown() override
		{
			standin::GLTFDocument::unregister_scene("res://fx/cube.fbx");
			File::DefaultFileSystem()->UnmountPack(m_Pack.Get());
			m_Pack = nullptr;
			CRenderTest::TearDown();
		}

		static SRendererDesc	MeshDesc(std::vector<std::pair<const char*, u32>> inputs = {}) { return SRendererDesc(Renderer_Mesh, { Path("General.Mesh", "cube.fbx") }, std::move(inputs)); }

		PFilePack	m_Pack;
	};

	// An independent reading of one recorded surface: the strides come from
	// the stand-in's server for the surface's format and vertex count.
	struct SDecodedSurface
	{
		std::vector<CFloat3>	m_Positions;
		std::vector<u32>		m_Indices;
		std::vector<CFloat2>	m_UVs;
		bool					m_HasNormals = false;
		std::vector<CFloat3>	m_Normals;
	};

	// Reads the surface's three byte arrays. The vertex data holds all positions first and then
	// all normal and tangent entries, so the two blocks are not interleaved. With 4 vertices and
	// strides of 12 and 8, the array has 80 bytes and the normal of vertex 1 starts at 4 * 12 + 1
	// * 8 = 56.
	SDecodedSurface	Decode(const standin::SurfaceRecord &s)
	{
		standin::RenderingServer	*server = standin::RenderingServer::get();
		const s64	format = s64(s.format);
		const s64	is = server->mesh_surface_get_format_index_stride(format, s.vertex_count);
		const s64	vs = server->mesh_surface_get_format_vertex_stride(format, s.vertex_count);
		const s64	ns = server->mesh_surface_get_format_normal_tangent_stride(format, s.vertex_count);
		const s64	as = server->mesh_surface_get_format_attribute_stride(format, s.vertex_count);
		SDecodedSurface	d;
		// These are EXPECT checks because gtest's ASSERT macros need a function returning void. A
		// wrong size is reported as a failure of the test that called Decode.
		EXPECT_EQ(s.vertex_data.size(), s.vertex_count * (vs + ns));
		EXPECT_EQ(s.index_data.size(), s.index_count * is);
		EXPECT_EQ(s.attribute_data.size(), s.vertex_count * as);
		for (s64 v = 0; v < s.vertex_count; ++v)
		{
			float	p[3];
			std::memcpy(p, s.vertex_data.ptr() + v * vs, 12);
			d.m_Positions.push_back(CFloat3(p[0], p[1], p[2]));
			// Bit 16 is Godot's flag for a UV array. Reading at the start of each attribute entry
			// relies on there being no vertex colour, which Godot would place ahead of the UV.
			if ((s.format & 16) != 0)
			{
				float	uv[2];
				std::memcpy(uv, s.attribute_data.ptr() + v * as, 8);
				d.m_UVs.push_back(CFloat2(uv[0], uv[1]));
			}
			// Bit 2 is Godot's flag for normals. Only the first 4 bytes of each entry are read,
			// two 16-bit octahedral values; a tangent behind them is stepped over by the stride.
			if ((s.format & 2) != 0 && ns != 0)
			{
				d.m_HasNormals = true;
				u16	n[2];
				std::memcpy(n, s.vertex_data.ptr() + s.vertex_count * vs + v * ns, 4);
				d.m_Normals.push_back(DecodeOctahedral(n[0], n[1]));
			}
		}
		for (s64 i = 0; i < s.index_count; ++i)
		{
			// The server's stride decides the index width, as Godot uses 16-bit indices for small
			// vertex counts and 32-bit ones above that. Both are widened to u32, so the callers
			// need not care.
			if (is == 2)
			{
				u16	v;
				std::memcpy(&v, s.index_data.ptr() + 2 * i, 2);
				d.m_Indices.push_back(v);
			}
			else
			{
				u32	v;
				std::memcpy(&v, s.index_data.ptr() + 4 * i, 4);
				d.m_Indices.push_back(v);
			}
		}
		return d;
	}
}

// Makes one layer per row, draws them all in a single frame and then compares drawer i with row i,
// so the layers must be added in row order.
TEST_F(RenderFramesTest, RibbonShapesPassTheirVerticesPerParticle)
{
	Install();
	// A tube has 2 * (segments + 1) vertices per particle: 6 segments give 14, and 127 are cut to
	// 16 and give 34. Crossed planes have 4 each: 3 give 12, and 130 are cut to 8 and give 32. The
	// row without properties has no fixed count per particle, so it expects 0 there and an offset
	// equal to its 50 particles.
	const struct { std::vector<SProp> m_Props; s64 m_Vpp; s64 m_Offset; } rows[] =
	{
		{ { Int("General.BillboardingMode", 3), Int("General.SegmentCount", 6) }, 14, 0 },
		{ { Int("General.BillboardingMode", 3) }, 18, 0 },
		{ { Int("General.BillboardingMode", 4), Int("General.PlaneCount", 3) }, 12, 0 },
		{ {}, 0, 50 },
		// The counts the runtime draws: at most 16 segments and 8 planes.
		{ { Int("General.BillboardingMode", 3), Int("General.SegmentCount", 127) }, 34, 0 },
		{ { Int("General.BillboardingMode", 4), Int("General.PlaneCount", 130) }, 32, 0 },
	};
	for (const auto &row : rows)
		Layer({ SRendererDesc(Renderer_Ribbon, row.m_Props) }, 50);
	Render();
	for (u32 i = 0; i < std::size(rows); ++i)
	{
		QWBatchDrawerRibbonCPU	*drawer = Drawer<QWBatchDrawerRibbonCPU>(i);
		ASSERT_NE(drawer, nullptr);
		EXPECT_EQ(drawer->m_VerticesPerParticle, rows[i].m_Vpp) << i;
		EXPECT_EQ(IntParameter(drawer->m_Material, "in_vpp"), rows[i].m_Vpp) << i;
		EXPECT_EQ(IntParameter(drawer->m_Material, "in_tubes_planes_offset"), rows[i].m_Offset) << i;
		// The value expected under this name is the vertex count of the whole surface, not the
		// number of particles.
		EXPECT_EQ(IntParameter(drawer->m_Material, "in_total_particle_count"), s64(drawer->m_Surface.total_vertex_count)) << i;
		EXPECT_FALSE(Parameter(drawer->m_Material, "in_tex_sim_data").is_nil()) << i;
		EXPECT_TRUE(Attached(m_Scene, drawer->m_Surface.mesh_rid(), m_Scenario)) << i;
	}
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// Draws an unlit and a lit ribbon and compares the bytes recorded for each surface with the arrays
// the drawer staged. Layer 1 is the lit one, which is why i == 1 selects the checks on normals.
TEST_F(RenderFramesTest, RibbonPositionsAreCopiedTwelveBytesAndLitOnesPacked)
{
	Install();
	Layer({ SRendererDesc(Renderer_Ribbon, { On("Distortion") }) }, 20);
	Layer({ SRendererDesc(Renderer_Ribbon, { On("Lit") }) }, 20);
	Render();
	for (u32 i = 0; i < 2; ++i)
	{
		QWBatchDrawerRibbonCPU	*drawer = Drawer<QWBatchDrawerRibbonCPU>(i);
		ASSERT_NE(drawer, nullptr);
		// Distortion ribbons draw.
		EXPECT_TRUE(Attached(m_Scene, drawer->m_Surface.mesh_rid(), m_Scenario)) << i;
		const auto	mesh = standin::Recorder::mesh(StandinRid(drawer->m_Surface.mesh_rid()));
		ASSERT_TRUE(mesh && mesh->surfaces.size() == 1) << i;
		EXPECT_TRUE(mesh->has_custom_aabb);
		const standin::SurfaceRecord	&s = mesh->surfaces[0];
		const u32	vertices = drawer->m_Surface.total_vertex_count;
		ASSERT_GT(vertices, 0u);
		// An unlit vertex takes 12 bytes, three floats of position. A lit one takes 8 more for the
		// packed normal and tangent, which makes 20.
		EXPECT_EQ(s.vertex_data.size(), s.vertex_count * (i == 0 ? 12 : 20)) << i;
		const float	*staged = drawer->StagedPositions();
		// Staged positions are four floats apart and surface positions three, so the fourth float
		// has to be dropped in the copy. Vertex 3 compares bytes 36 to 47 of the surface with
		// staged floats 12 to 14. The positions of the lit surface are also packed at 12 bytes, as
		// its normals lie in a block behind them.
		for (u32 v = 0; v < vertices; ++v)
			ASSERT_EQ(std::memcmp(s.vertex_data.ptr() + 12 * v, staged + 4 * v, 12), 0) << i << " " << v;
		EXPECT_EQ(drawer->StagedNormals() != nullptr, i == 1);
		if (i == 1)
		{
			const SDecodedSurface	d = Decode(s);
			ASSERT_TRUE(d.m_HasNormals);
			for (u32 v = 0; v < vertices; ++v)
			{
				const float	*n = drawer->StagedNormals() + 4 * v;
				if (n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f)
					continue;		// a ribbon's last block: zeros, no area
				// The surface stores the staged normal with its sign turned: a staged z of 1 must
				// decode to about -1. The tolerance leaves room for the rounding of the 16-bit
				// octahedral packing.
				ASSERT_NEAR(d.m_Normals[v].x(), -n[0], 2e-3f) << v;
				ASSERT_NEAR(d.m_Normals[v].z(), -n[2], 2e-3f) << v;
			}
		}
	}
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// Checks the matrix conversion by itself first, then follows one MultiMesh through three frames
// with 10, 11 and 24 particles: first allocation, reuse of the spare room, and a new allocation.
TEST_F(RenderFramesTest, MeshInstancesGoIntoTheMultiMeshBufferInGodotsLayout)
{
	// One matrix into Godot's rows: basis row then origin component.
	CFloat4x4	m(0.0f);
	m[0] = CFloat4(1, 0, 0, 0);
	m[1] = CFloat4(0, 2, 0, 0);
	m[2] = CFloat4(0, 0, 3, 0);
	m[3] = CFloat4(4, 5, 6, 1);
	float	out[12];
	// Output row r gathers component r of the four matrix rows, so the translation in m[3] ends up
	// as the fourth float of each output row: 1, 0, 0, 4 for x. The w components are left out,
	// which leaves 12 floats or 48 bytes per instance.
	QWBatchDrawerMeshCPU::write_instances(&m, 1, reinterpret_cast<u8*>(out));
	const float	expected[12] = { 1, 0, 0, 4, 0, 2, 0, 5, 0, 0, 3, 6 };
	for (u32 i = 0; i < 12; ++i)
		EXPECT_EQ(out[i], expected[i]) << i;

	Install();
	// The x of each particle is its own index, so the ten translations are distinct and a lost or
	// repeated instance shows up in the set below.
	CParticleMedium	*medium = Layer({ MeshDesc({ { "Diffuse.Color", BaseType_Float4 } }) }, 10, [](u32 k) { return CFloat3(float(k), 1.0f, -5.0f); });
	Render();
	QWBatchDrawerMeshCPU	*drawer = Drawer<QWBatchDrawerMeshCPU>();
	ASSERT_NE(drawer, nullptr);
	auto	multimesh = standin::Recorder::multimesh(StandinRid(drawer->m_MultiMesh));
	ASSERT_TRUE(multimesh);
	// Room for half as many more: 10 + 5 + 8, of which the 10 are drawn.
	EXPECT_EQ(multimesh->instances, 23);
	EXPECT_EQ(multimesh->visible_instances, 10);
	// 1 is Godot's TRANSFORM_3D, twelve floats per instance. Colours or custom data would widen
	// the entries, so the 48-byte stride used below depends on both being off.
	EXPECT_EQ(multimesh->transform_format, 1);
	EXPECT_FALSE(multimesh->colors || multimesh->custom_data || multimesh->indirect);
	EXPECT_EQ(multimesh->mesh.id, StandinRid(drawer->m_Material->mesh->get_rid()).id);
	EXPECT_TRUE(multimesh->has_custom_aabb);
	auto	buffer = standin::Recorder::device_buffer(multimesh->buffer);
	ASSERT_TRUE(buffer);
	EXPECT_EQ(buffer->updates, 1);
	// The buffer covers all 23 allocated instances, not just the 10 visible ones.
	ASSERT_EQ(buffer->data.size(), 23 * 48);
	// Collected in a set, so the test does not depend on the order of instances in the batch. Ten
	// distinct values from 0 to 9 mean that each particle is there once.
	std::set<float>	xs;
	for (u32 i = 0; i < 10; ++i)
	{
		float	t[12];
		std::memcpy(t, buffer->data.ptr() + 48 * i, 48);
		// No orientation or scale: the unit axes, the mesh at its own size.
		EXPECT_EQ(t[0], 1.0f);
		EXPECT_EQ(t[5], 1.0f);
		EXPECT_EQ(t[10], 1.0f);
		EXPECT_EQ(t[1] + t[2] + t[4] + t[6] + t[8] + t[9], 0.0f);
		EXPECT_EQ(t[7], 1.0f);
		EXPECT_EQ(t[11], -5.0f);
		xs.insert(t[3]);
	}
	EXPECT_EQ(xs.size(), 10u);
	EXPECT_EQ(*xs.begin(), 0.0f);
	EXPECT_EQ(*xs.rbegin(), 9.0f);
	// The first staging array fits the 10 particles exactly, while the MultiMesh already has spare
	// room. The two capacities grow separately.
	EXPECT_EQ(drawer->m_StagingCapacity, 10u);
	// -1000 is IntParameter's answer for a missing integer: unlike the ribbon drawer, the mesh
	// drawer does not set this parameter.
	EXPECT_EQ(IntParameter(drawer->m_Material, "in_total_particle_count"), -1000);
	EXPECT_FALSE(Parameter(drawer->m_Material, "in_tex_sim_data").is_nil());
	// The colour stream starts at 0 in the simulation data. The layer declares no UV scale input,
	// and -1 marks that stream as absent.
	EXPECT_EQ(IntParameter(drawer->m_Material, "in_offset_colors"), 0);
	EXPECT_EQ(IntParameter(drawer->m_Material, "in_offset_uv_scales"), -1);
	EXPECT_TRUE(Attached(m_Scene, drawer->m_MultiMesh, m_Scenario));

	// 11 particles: the same MultiMesh and buffer, one more visible; the
	// staging grown to 11 + 5 + 8.
	const standin::RID	firstBuffer = multimesh->buffer;
	Spawn(medium, 1);
	Render();
	multimesh = standin::Recorder::multimesh(StandinRid(drawer->m_MultiMesh));
	EXPECT_EQ(multimesh->instances, 23);
	EXPECT_EQ(multimesh->visible_instances, 11);
	EXPECT_EQ(multimesh->allocations, 1);
	EXPECT_EQ(drawer->m_StagingCapacity, 24u);
	EXPECT_EQ(multimesh->buffer, firstBuffer);
	// The same buffer is written a second time, one update per frame.
	EXPECT_EQ(standin::Recorder::device_buffer(multimesh->buffer)->updates, 2);

	// Outgrown: allocated again with room to spare (24 + 12 + 8), a new buffer.
	Spawn(medium, 13);
	// 11 + 13 = 24 particles, one more than the 23 instances allocated, so this frame cannot reuse
	// the buffer.
	Render();
	multimesh = standin::Recorder::multimesh(StandinRid(drawer->m_MultiMesh));
	EXPECT_EQ(multimesh->instances, 44);
	EXPECT_EQ(multimesh->visible_instances, 24);
	EXPECT_EQ(multimesh->allocations, 2);
	EXPECT_NE(multimesh->buffer, firstBuffer);
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// Covers two layers with nothing to show: one has particles but no mesh path, the other a mesh but
// no particles. Neither may record a failure.
TEST_F(RenderFramesTest, MeshDrawersNeedAMeshAndEmptyBatchesRunNoStep)
{
	Install();
	Layer({ SRendererDesc(Renderer_Mesh) }, 4);
	Layer({ MeshDesc() }, 0);
	QWBatchDrawerMeshCPU	*meshless = Drawer<QWBatchDrawerMeshCPU>(0);
	QWBatchDrawerMeshCPU	*empty = Drawer<QWBatchDrawerMeshCPU>(1);
	ASSERT_TRUE(meshless != nullptr && empty != nullptr);
	Render();
	// The meshless one keeps a MultiMesh without mesh: nothing of it shows.
	EXPECT_FALSE(standin::Recorder::multimesh(StandinRid(meshless->m_MultiMesh))->mesh.is_valid());
	const auto	multimesh = standin::Recorder::multimesh(StandinRid(empty->m_MultiMesh));
	// With no particles the frame does not even allocate the MultiMesh, and its instance is not
	// drawn.
	EXPECT_EQ(multimesh->allocations, 0);
	EXPECT_FALSE(m_Scene->GetOrCreateInstance(empty->m_MultiMesh)->Drawn());
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());

	// Released: instance and MultiMesh freed.
	const godot::RID	rid = empty->m_MultiMesh;
	// The RID was copied beforehand, so it can still be looked up whatever the release does to the
	// drawer's member.
	empty->ReleaseRenderResources();
	EXPECT_TRUE(standin::Recorder::freed(StandinRid(rid)));
	EXPECT_FALSE(standin::Recorder::multimesh(StandinRid(rid)));
}

// Runs four frames of three layers and rebuilds from the recorded engine data where each particle
// was drawn. Where batch order should not matter, the results are compared as multisets, which
// still catch missing and doubled entries.
TEST_F(RenderFramesTest, FramesOfThreeLayersDecodeAndUpdatesLeaveTheirInstances)
{
	Install();
	// A grid of 8 columns at depth -10: particle 10 lies at (-2, 1, -10). Each index gets its own
	// x and y, so a position identifies its particle.
	auto	place = [](u32 k) { return CFloat3(float(k % 8) - 4.0f, float(k / 8), -10.0f); };
	CParticleMedium	*billboards = Layer({ SRendererDesc(Renderer_Billboard, { On("Lit") }, { { "Diffuse.Color", BaseType_Float4 } }) }, 40, place);
	Layer({ SRendererDesc(Renderer_Ribbon, { Int("General.BillboardingMode", 3), Int("General.SegmentCount", 4) }) }, 12, place);
	Layer({ MeshDesc() }, 5, place);
	QWBatchDrawerBillboardCPU	*bb = Drawer<QWBatchDrawerBillboardCPU>(0);
	QWBatchDrawerRibbonCPU		*rb = Drawer<QWBatchDrawerRibbonCPU>(1);
	QWBatchDrawerMeshCPU		*mb = Drawer<QWBatchDrawerMeshCPU>(2);
	ASSERT_TRUE(bb != nullptr && rb != nullptr && mb != nullptr);
	const CFloat4x4	identity = CFloat4x4::Identity();
	for (u32 frame = 0; frame < 4; ++frame)
	{
		// The billboards grow from 40 to 48 between frames 1 and 2, so both the first size and a
		// larger one are drawn twice. The expected sets below run up to place(47), so the spawn
		// has to go on counting at 40.
		if (frame == 2)
			Spawn(billboards, 8, place);
		m_Scene->Update(identity, identity, 1.0f / 60.0f);
		Render();
		const u32	particles = frame < 2 ? 40 : 48;

		// Billboards: quads around their particles, indices in range, tail zero.
		const auto	mesh = standin::Recorder::mesh(StandinRid(bb->m_Surface.mesh_rid()));
		ASSERT_TRUE(mesh && mesh->surfaces.size() == 1) << frame;
		const SDecodedSurface	d = Decode(mesh->surfaces[0]);
		ASSERT_TRUE(d.m_HasNormals);
		std::multiset<std::pair<float, float>>	centres;
		// The mean of a quad's four corners is its particle's position, whatever the quad's size
		// or rotation. It is rounded to three decimals because the multisets compare floats
		// exactly.
		for (u32 q = 0; q < particles; ++q)
		{
			CFloat3	c(0.0f);
			for (u32 v = 0; v < 4; ++v)
				c += d.m_Positions[4 * q + v];
			c *= 0.25f;
			centres.insert({ std::round(c.x() * 1000.0f) / 1000.0f, std::round(c.y() * 1000.0f) / 1000.0f });
			EXPECT_NEAR(c.z(), -10.0f, 1e-4f);
		}
		std::multiset<std::pair<float, float>>	expected;
		for (u32 k = 0; k < particles; ++k)
			expected.insert({ place(k).x(), place(k).y() });
		EXPECT_EQ(centres, expected) << frame;
		// Goes over all the indices of the surface, not just those in use. For 40 particles the
		// first 240 must stay below 160 and the rest must be 0: a triangle with three equal
		// indices has no area, so the spare room draws nothing.
		for (u32 i = 0; i < d.m_Indices.size(); ++i)
		{
			if (i < particles * 6)
				ASSERT_LT(d.m_Indices[i], particles * 4) << frame << " " << i;
			else
				ASSERT_EQ(d.m_Indices[i], 0u) << frame << " " << i;
		}
		for (u32 v = 0; v < particles * 4; ++v)
		{
			ASSERT_NEAR(std::fabs(d.m_Normals[v].z()), 1.0f, 1e-3f) << v;		// camera-facing quads
			ASSERT_TRUE(d.m_UVs[v].x() >= 0.0f && d.m_UVs[v].x() <= 1.0f && d.m_UVs[v].y() >= 0.0f && d.m_UVs[v].y() <= 1.0f);
		}
		EXPECT_EQ(IntParameter(bb->m_Material, "in_offset_colors"), 0);
		// The colours reached the simulation data texture, one per particle in batch order.
		const auto	simData = standin::Recorder::device_texture(StandinRid(bb->m_SimData.buffer().get_texture_rid()));
		ASSERT_TRUE(simData && simData->data.size() >= s64(particles) * 16);
		// Particle k has 10 * k in its first channel, one more in its second and three more in its
		// fourth: 30, 31 and 33 for particle 3. The fixed differences show that the floats of one
		// colour stayed together, and the first channel tells which particle it came from.
		std::multiset<float>	reds;
		for (u32 q = 0; q < particles; ++q)
		{
			float	colour[4];
			std::memcpy(colour, simData->data.ptr() + 16 * q, 16);
			EXPECT_EQ(colour[1] - colour[0], 1.0f);
			EXPECT_EQ(colour[3] - colour[0], 3.0f);
			reds.insert(colour[0]);
		}
		std::multiset<float>	expectedReds;
		for (u32 k = 0; k < particles; ++k)
			expectedReds.insert(float(10 * k));
		EXPECT_EQ(reds, expectedReds) << frame;

		// Tube ribbon: every vertex a triangle uses lies near a particle; vpp 10.
		const auto	ribbon = standin::Recorder::mesh(StandinRid(rb->m_Surface.mesh_rid()));
		ASSERT_TRUE(ribbon && ribbon->surfaces.size() == 1);
		const SDecodedSurface	r = Decode(ribbon->surfaces[0]);
		std::set<u32>	used;
		// Only the indices the drawer counts as used are read, and the vertices they name are
		// gathered once each.
		for (u32 i = 0; i < rb->m_Surface.total_index_count; ++i)
		{
			ASSERT_LT(r.m_Indices[i], rb->m_Surface.total_vertex_count);
			used.insert(r.m_Indices[i]);
		}
		// 12 particles in a chain make 11 joined pieces, so at least 11 blocks of 10 vertices must
		// be in use.
		EXPECT_GE(used.size(), 11u * 10u) << frame;
		for (const u32 v : used)
		{
			// The chain's last particle (vertices 110 to 119) has no successor
			// to join: its block is all zeros, so its triangles have no area.
			if (v >= 110)
			{
				ASSERT_EQ(r.m_Positions[v].x(), 0.0f) << v;
				ASSERT_EQ(r.m_Positions[v].y(), 0.0f) << v;
				ASSERT_EQ(r.m_Positions[v].z(), 0.0f) << v;
				continue;
			}
			// Takes the distance to the closest of the 12 particles, starting from a value larger
			// than any real one. The limit of 2.5 is a loose one: it catches stray vertices, not
			// small errors in the tube's shape.
			float	nearest = 1e30f;
			for (u32 k = 0; k < 12; ++k)
			{
				const CFloat3	d3 = r.m_Positions[v] - place(k);
				nearest = std::min(nearest, std::sqrt(d3.x() * d3.x() + d3.y() * d3.y() + d3.z() * d3.z()));
			}
			ASSERT_LE(nearest, 2.5f) << frame << " " << v;
		}
		// 4 segments give 2 * (4 + 1) = 10 vertices per particle, the block size on which the
		// limits of 110 and 119 rest.
		EXPECT_EQ(IntParameter(rb->m_Material, "in_vpp"), 10);

		// Mesh: one translation per particle.
		const auto	multimesh = standin::Recorder::multimesh(StandinRid(mb->m_MultiMesh));
		const auto	buffer = standin::Recorder::device_buffer(multimesh->buffer);
		ASSERT_EQ(multimesh->visible_instances, 5);
		ASSERT_GE(buffer->data.size(), 5 * 48);
		std::multiset<std::pair<float, float>>	translations, placed;
		for (u32 i = 0; i < 5; ++i)
		{
			float	t[12];
			std::memcpy(t, buffer->data.ptr() + 48 * i, 48);
			// Floats 3 and 7 end the first two rows of the transform and hold the x and y of the
			// translation.
			translations.insert({ t[3], t[7] });
			placed.insert({ place(i).x(), place(i).y() });
		}
		EXPECT_EQ(translations, placed);
		// Checked in each frame, so an instance that fell out of the scenario between two draws
		// would be noticed.
		for (const godot::RID &rid : { bb->m_Surface.mesh_rid(), rb->m_Surface.mesh_rid(), mb->m_MultiMesh })
			EXPECT_TRUE(Attached(m_Scene, rid, m_Scenario)) << frame;
	}
	// Updates without a render leave the instances as they are.
	m_Scene->Update(identity, identity, 1.0f / 60.0f);
	m_Scene->Update(identity, identity, 1.0f / 60.0f);
	EXPECT_TRUE(Attached(m_Scene, bb->m_Surface.mesh_rid(), m_Scenario));
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// Uses larger layers than the other tests, and judges the run by its instances still being
// attached and by the list of failures staying empty. The contents of the arrays are not compared
// here.
TEST_F(RenderFramesTest, WorkersFillMappedArraysBetweenTheMainThreadsUpdates)
{
	Install();
	Layer({ SRendererDesc(Renderer_Billboard, { On("Lit") }, { { "Diffuse.Color", BaseType_Float4 } }) }, 300);
	Layer({ SRendererDesc(Renderer_Ribbon, { On("Lit") }) }, 200);
	Layer({ MeshDesc({ { "AlphaRemap.Cursor", BaseType_Float } }) }, 100);
	const CFloat4x4	identity = CFloat4x4::Identity();
	// Godot's frame under a separate render thread: the main thread's
	// update, then the render thread's draw (handed over and waited for, as
	// the engine syncs its threads); the runtime's workers fill the drawers'
	// mapped arrays during the draw.
	QwGodotTest::CSeparateRenderThread	separate;
	// The update returns before the draw is handed over, so the two do not overlap within a frame.
	// Twelve rounds repeat the change of threads on the same drawers.
	for (u32 frame = 1; frame <= 12; ++frame)
	{
		m_Scene->Update(identity, identity, 1.0f / 60.0f);
		QwGodotTest::CSeparateRenderThread::Run([this] { Render(); });
	}
	// Layers 0 and 1 draw through the mesh of their own surface and layer 2 through a MultiMesh,
	// so the base RID to look up differs.
	for (u32 i = 0; i < 3; ++i)
		EXPECT_TRUE(Attached(m_Scene, i < 2 ? (i == 0 ? Drawer<QWBatchDrawerBillboardCPU>(0)->m_Surface.mesh_rid() : Drawer<QWBatchDrawerRibbonCPU>(1)->m_Surface.mesh_rid())
											: Drawer<QWBatchDrawerMeshCPU>(2)->m_MultiMesh, m_Scenario)) << i;
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

// Provokes failed conditions on purpose and compares the recorded text, which names the function,
// the source and the condition. The lists are compared in order, so the calls must be made in the
// order in which they are listed.
TEST_F(RenderFramesTest, RibbonAndMeshStepsReportUnderTheirSources)
{
	Install();
	Layer({ SRendererDesc(Renderer_Ribbon) }, 6);
	Layer({ MeshDesc() }, 6);
	Render();
	QWBatchDrawerRibbonCPU	*ribbon = Drawer<QWBatchDrawerRibbonCPU>(0);
	QWBatchDrawerMeshCPU	*mesh = Drawer<QWBatchDrawerMeshCPU>(1);
	ASSERT_TRUE(ribbon != nullptr && mesh != nullptr);
	SQWRenderContext	ctx;
	// The frame above set up the batches for 6 particles. Changing only the draw pass to 7 makes
	// the two counts disagree.
	ribbon->DrawPass()->m_TotalParticleCount = 7;
	mesh->DrawPass()->m_TotalParticleCount = 7;
	// The mismatch is reported, yet the step still returns true. The instance count then follows
	// the draw pass, 7, and not the batch's 6.
	EXPECT_TRUE(ribbon->AllocBuffers(ctx));
	EXPECT_TRUE(mesh->AllocBuffers(ctx));
	EXPECT_EQ(mesh->m_InstanceCount, 7u);
	// A draw call description without a renderer cache is reported by both drawers, and again the
	// step counts as done.
	SDrawCallDesc	dc;
	EXPECT_TRUE(ribbon->EmitDrawCall(ctx, dc));
	EXPECT_TRUE(mesh->EmitDrawCall(ctx, dc));
	const std::string	ribbonLabel = "|[Flarewisp] src/integration/engine/render/qw_batch_drawer_ribbon_cpu|";
	const std::string	meshLabel = "|[Flarewisp] src/integration/engine/render/qw_batch_drawer_mesh_cpu|";
	// Taking the failures also empties the list, so the second comparison below sees only those of
	// the bare drawer.
	EXPECT_EQ(QwGodotTest::TakeFailures(), (std::vector<std::string>{
		"AllocBuffers" + ribbonLabel + "Condition \"m_DrawPass->m_TotalParticleCount == m_BB_Ribbon.TotalParticleCount()\" is false.|",
		"AllocBuffers" + meshLabel + "Condition \"m_DrawPass->m_TotalParticleCount == m_BB_Mesh.TotalParticleCount()\" is false.|",
		"EmitDrawCall" + ribbonLabel + "Condition \"renderer_cache != null\" is false.|",
		"EmitDrawCall" + meshLabel + "Condition \"renderer_cache != null\" is false.|" }));
	// This drawer was never given a draw pass. Unlike the mismatches above, that makes the steps
	// return false as well as report.
	TRefPtr<QWBatchDrawerMeshCPU>	bare = Mem::New<QWBatchDrawerMeshCPU>();
	EXPECT_FALSE(bare->AllocBuffers(ctx));
	EXPECT_FALSE(bare->MapBuffers(ctx));
	EXPECT_EQ(QwGodotTest::TakeFailures(), (std::vector<std::string>{ "AllocBuffers" + meshLabel + "Condition \"m_DrawPass != nullptr\" is false.|",
		"MapBuffers" + meshLabel + "Condition \"m_DrawPass != nullptr\" is false.|" }));
}
