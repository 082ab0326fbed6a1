// The Godot renderer against the stand-in: the frame collector's install and
// frame, the renderer cache's flags and atlas buffer, the simulation data
// streams, and the billboard batch drawer's surfaces, regions, packing,
// parameters and refusals.
#include "qw_render_world.h"

#include "engine/render/qw_batch_drawer_billboard_cpu.h"
#include "engine/render/qw_normal_packing.h"
#include "engine/render/qw_renderer_cache.h"
#include "engine/render/qw_sim_data_streams.h"

#include "kr_file.h"
#include "ge_rectangle_list.h"

#include <cmath>
#include <limits>

#include <godot/classes/shader_material.hpp>

#include "standin/meshes.hpp"
#include "standin/rendering.hpp"
#include "standin/resources.hpp"

using namespace QwRenderTest;

namespace
{
	// The middle of an expected error line: the function's name goes in front and the failed
	// condition behind.
	const std::string	kBillboardLabel = "|[Flarewisp] src/integration/engine/render/qw_batch_drawer_billboard_cpu|";
	const std::string	kNoPass = "Condition \"m_DrawPass != nullptr\" is false.|";

	class RenderTest : public CRenderTest {};

	// The cast is unchecked, so pass only renderers whose cache is a QWRendererCache.
	const QWRendererCache	*CacheOf(const CRendererDataBase *renderer) { return static_cast<const QWRendererCache*>(renderer->m_RendererCache.Get()); }

	std::optional<standin::MeshRecord>	MeshOf(const QWBatchDrawerBillboardCPU *drawer) { return standin::Recorder::mesh(StandinRid(drawer->m_Surface.mesh_rid())); }

	// Counts since the last clear_server_calls, which the callers run just before the frame they
	// want to measure.
	size_t	CountCalls(const std::string &method)
	{
		size_t	n = 0;
		for (const standin::ServerCall &call : standin::Recorder::server_calls())
			n += call.method == method ? 1 : 0;
		return n;
	}

	const standin::Object	*Engine(const godot::Ref<godot::ShaderMaterial> &material) { return material.is_valid() ? static_cast<const standin::Object*>(material->_get_owner()) : nullptr; }

	s64	IntParameter(const godot::Ref<godot::ShaderMaterial> &material, const char *name)
	{
		const standin::Variant	v = standin::Recorder::shader_parameter(Engine(material), name);
		const int64_t	*i = v.get_if<int64_t>();
		// A parameter that was never set, or is no integer, reads -1000. That keeps it apart from
		// -1, a value the code really sends for an absent stream.
		return i != nullptr ? *i : s64(-1000);
	}

}

TEST_F(RenderTest, InstallMakesCachesForThreeKindsAndFramesGoOutUnsorted)
{
	QWFrameCollector	*collector = Install();
	const CFrameCollector::SFrameCollectorInit	init = collector->InitRecord();
	// 7 sets bits 0 to 2, the same three kinds that get a cache in the loop below.
	EXPECT_EQ(init.m_RendererClassMask, 7u);
	EXPECT_EQ(init.m_FrameCount, 2u);
	EXPECT_FALSE(init.m_LateCullDebug);
	// Installed with sorting per view; the first frame then turns it off, as checked after Render.
	EXPECT_EQ(init.m_SortMode, u32(CFrameCollector::SortMode_PerView));
	EXPECT_TRUE(init.m_BatchDrawerFactory.IsSet() && init.m_BatchDrawerFactory.m_Object == collector);
	EXPECT_TRUE(init.m_RendererCacheFactory.IsSet() && init.m_RendererCacheFactory.m_Object == collector);
	EXPECT_EQ(collector->SortMode(), u32(CFrameCollector::SortMode_PerView));
	EXPECT_EQ(collector->Frames().Count(), 2u);
	EXPECT_EQ(collector->Collection(), m_Scene->MediumCollection());
	std::vector<SRendererDesc>	kinds;
	for (u32 kind = 0; kind < 7; ++kind)
		kinds.push_back(SRendererDesc{ kind });
	Layer(kinds, 3);
	const TArray<PRendererDataBase>	&renderers = m_Layers.back()->m_RendererDatas;
	for (u32 kind = 0; kind < 7; ++kind)
		EXPECT_EQ(renderers[kind]->m_RendererCache != nullptr, kind < 3) << kind;
	// Renderable from construction, before any update.
	EXPECT_EQ(CacheOf(renderers[0].Get())->m_Renderable, 1);

	Render();
	EXPECT_EQ(collector->SortMode(), u32(CFrameCollector::SortMode_None));
	EXPECT_EQ(collector->ActiveSortMode(), u32(CFrameCollector::SortMode_None));
	const SQWRenderContext	&ctx = collector->RenderContext();
	EXPECT_EQ(ctx.m_Views.Count(), 1u);
	EXPECT_EQ(ctx.m_Views.Stride(), sizeof(SQWSceneView));
	// The context points at the scene's own view array. No copy is made, so the views must stay in
	// place while the frame uses them.
	EXPECT_EQ(static_cast<const void*>(ctx.m_Views.Data()), static_cast<const void*>(m_Scene->SceneViews().Data()));
	EXPECT_EQ(ctx.m_Scenario, m_Scenario);
	EXPECT_FALSE(collector->CullTest(CAABB(CFloat3(-1.0f), CFloat3(1.0f))));
	// Even an inverted box, its minimum far above its maximum, gets the same answer as an ordinary
	// one.
	EXPECT_FALSE(collector->LateCullTest(CAABB(CFloat3(1e30f), CFloat3(-1e30f))));

	// Drawers only for main-memory kinds the integration draws.
	const struct { u32 m_Kind; bool m_NotMain; bool m_Drawer; } rows[] =
	{
		{ 0, false, true }, { 0, true, false }, { 1, false, true }, { 1, true, false }, { 2, false, true }, { 3, false, false }, { 4, false, false }, { 5, false, false }, { 6, false, false }, { 7, false, false },
	};
	// The cache passed is null, so the choice rests on the kind and the memory flag alone.
	for (const auto &row : rows)
		EXPECT_EQ(collector->CreateBatchDrawer(row.m_Kind, TRefPtr<IRendererCacheBase>(), row.m_NotMain) != nullptr, row.m_Drawer) << row.m_Kind;
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());

	collector->Uninstall();
	EXPECT_EQ(collector->Collection(), nullptr);
	EXPECT_EQ(collector->RenderMediumCount(), 0u);
	// Without frames nothing is collected: the instance drawn before stays attached.
	Mem::Delete(m_Collector);
	// Cleared so that nothing later reaches the deleted collector.
	m_Collector = nullptr;
}

TEST_F(RenderTest, ARenderWithoutCollectedFrameLeavesInstancesAsTheyWere)
{
	Install();
	Layer({ SRendererDesc{} }, 2);
	Render();
	QWBatchDrawerBillboardCPU	*drawer = Drawer<QWBatchDrawerBillboardCPU>();
	ASSERT_NE(drawer, nullptr);
	// The scene keeps its instances by mesh, so asking with the drawer's mesh finds the instance
	// this frame drew.
	const SQWSceneInstance	*instance = m_Scene->GetOrCreateInstance(drawer->m_Surface.mesh_rid());
	EXPECT_EQ(standin::Recorder::instance(StandinRid(instance->m_Instance))->scenario.id, StandinRid(m_Scenario).id);
	standin::Recorder::clear_server_calls();
	// A collector with no frame pool collects nothing.
	QWFrameCollector	idle;
	// A null scenario is passed on purpose: had the idle collector touched the instance, its
	// scenario would no longer be the one compared below.
	idle.RenderFrame(m_Scene->SceneViews(), godot::RID());
	EXPECT_EQ(standin::Recorder::server_calls().size(), 0u);
	EXPECT_EQ(standin::Recorder::instance(StandinRid(instance->m_Instance))->scenario.id, StandinRid(m_Scenario).id);
}

TEST_F(RenderTest, CacheFlagsFollowTheRendererAndItsMaterial)
{
	const struct
	{
		u32					m_Kind;
		std::vector<SProp>	m_Props;
		// Starting values differ so that the rows show which bits are rewritten. 0x038 holds bits
		// 3, 4 and 5; with FlipV and RotateUV it becomes 0x034, so bit 3 goes for want of a FlipU,
		// 4 and 5 stay, and bit 2 comes on, as in the other rows.
		u16					m_Before;
		u16					m_After;
	} rows[] =
	{
		{ Renderer_Billboard, {}, 1, 0x004 },
		{ Renderer_Billboard, { On("FlipUVs") }, 1, 0x014 },
		{ Renderer_Billboard, { On("FlipUVs"), On("BasicTransformUVs.FlipU") }, 1, 0x01C },
		{ Renderer_Billboard, { On("BasicTransformUVs.FlipV"), On("BasicTransformUVs.RotateUV") }, 0x038, 0x034 },
		{ Renderer_Billboard, { On("Lit") }, 1, 0x604 },
		{ Renderer_Billboard, { On("LegacyLit") }, 0x200, 0x604 },
		{ Renderer_Billboard, { On("Transparent"), Int("Transparent.Type", 2) }, 0, 0x005 },
		{ Renderer_Billboard, { On("Transparent"), Int("Transparent.Type", 3) }, 0, 0x005 },
		{ Renderer_Billboard, { On("Transparent"), Int("Transparent.Type", 0) }, 1, 0x004 },
		{ Renderer_Billboard, { On("Atlas"), Int("Atlas.Blending", 2) }, 0, 0x044 },
		{ Renderer_Billboard, { On("CorrectDeformation") }, 0x182, 0x084 },	// bit 7 kept, bit 1 and bit 8 cleared
		{ Renderer_Ribbon, { On("TextureUVs.FlipU"), On("CorrectDeformation") }, 1, 0x10C },
		{ Renderer_Ribbon, { On("BasicTransformUVs.FlipV"), On("TextureUVs.RotateTexture") }, 1, 0x034 },
		{ Renderer_Triangle, { On("BasicTransformUVs.FlipU"), On("FlipUVs") }, 1, 0x00C },
		{ Renderer_Mesh, { On("FlipUVs") }, 1, 0x004 },
	};
	// The scene keeps records by renderer: every renderer lives to the end.
	std::vector<std::unique_ptr<SRendererDeclaration>>	declarations;
	std::vector<PRendererDataBase>	renderers;
	for (const auto &row : rows)
	{
		declarations.push_back(std::make_unique<SRendererDeclaration>());
		SRendererDeclaration	&d = *declarations.back();
		FillDeclaration(d, SRendererDesc{ row.m_Kind, row.m_Props });
		const PRendererDataBase	renderer = CRendererDataBase::Create(row.m_Kind, d);
		renderers.push_back(renderer);
		TRefPtr<QWRendererCache>	cache = Mem::New<QWRendererCache>();
		// Overwrites the new cache's flags, so a bit the build fails to clear is still there in
		// the comparison.
		cache->m_Flags = row.m_Before;
		cache->UpdateThread_BuildBillboardingFlags(*renderer);
		EXPECT_EQ(cache->m_Flags, row.m_After) << row.m_Kind << " " << (row.m_Props.empty() ? "" : row.m_Props[0].m_Name);
		// None of these renderers names a mesh file, the mesh one included, so there is nothing to
		// count.
		EXPECT_TRUE(cache->m_SubMeshCounts.Empty());
	}
	TRefPtr<QWRendererCache>	cache = Mem::New<QWRendererCache>();
	// A null renderer is reported and builds nothing. The error carries the name of the inner
	// function, which is where the check sits.
	cache->BuildBillboardingFlags(nullptr);
	EXPECT_EQ(cache->m_Flags, 1);
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>{
		"UpdateThread_BuildBillboardingFlags|[Flarewisp] src/integration/engine/render/qw_renderer_cache|Condition \"p_renderer != null\" is false.|" });
}

// A mesh renderer's buckets and boxes come from its file, two meshes here
// (the second a triangle one unit up): one bucket drawing the whole file,
// one level of both meshes with "MeshAtlas", a level each with "MeshLOD".
TEST_F(RenderTest, MeshRenderersCountTheMeshesOfTheirFileAndTheirBoxes)
{
	const PFilePack	pack = File::DefaultFileSystem()->MountPack(CString("res://fx"), CString(), true);
	ASSERT_NE(pack, nullptr);
	// An empty file is enough to exist on disk; the meshes come from the scene registered for the
	// same path.
	m_Folder.Write("res://fx/two.fbx", "");
	standin::GLTFDocument::register_scene("res://fx/two.fbx", { QwGodotTest::ImportedMesh({ { 0, 0, 0 }, { 1, 0, 0 }, { 2, 0, 0 } }),
																QwGodotTest::ImportedMesh({ { 0, 1, 0 }, { 1, 1, 0 }, { 2, 1, 0 } }) });
	const struct
	{
		std::vector<SProp>	m_Props;
		// One entry for each level, holding the meshes it draws. With both switches on the atlas
		// decides: { 2 } is one level of two meshes, not two levels.
		std::vector<u32>	m_Counts;
	} rows[] =
	{
		{ {}, { 1 } },
		{ { On("MeshAtlas") }, { 2 } },
		{ { On("MeshLOD") }, { 1, 1 } },
		{ { On("MeshAtlas"), On("MeshLOD") }, { 2 } },
	};
	for (const auto &row : rows)
	{
		SRendererDeclaration	d;
		std::vector<SProp>		props = row.m_Props;
		props.push_back(Path("General.Mesh", "two.fbx"));
		FillDeclaration(d, SRendererDesc{ Renderer_Mesh, props });
		const PRendererDataBase	renderer = CRendererDataBase::Create(Renderer_Mesh, d);
		TRefPtr<QWRendererCache>	cache = Mem::New<QWRendererCache>();
		// Stale counts, which the build has to replace. Appending to them would give { 3, 4, 1 }
		// in the first row.
		cache->m_SubMeshCounts.PushBack(3);
		cache->m_SubMeshCounts.PushBack(4);
		cache->UpdateThread_BuildBillboardingFlags(*renderer);
		EXPECT_EQ(std::vector<u32>(cache->m_SubMeshCounts.begin(), cache->m_SubMeshCounts.end()), row.m_Counts);
		EXPECT_EQ(cache->m_MeshBounds.m_Min, CFloat3(0.0f));
		// The union of both triangles: x runs from 0 to 2 in each, and y is 0 in one and 1 in the
		// other.
		EXPECT_EQ(cache->m_MeshBounds.m_Max, CFloat3(2.0f, 1.0f, 0.0f));
		// The boxes are kept for each mesh of the file, however the counts group them.
		ASSERT_EQ(cache->m_SubMeshBounds.Count(), 2u);
		EXPECT_EQ(cache->m_SubMeshBounds[1].m_Min, CFloat3(0.0f, 1.0f, 0.0f));
		EXPECT_EQ(cache->m_SubMeshBounds[1].m_Max, CFloat3(2.0f, 1.0f, 0.0f));
	}
	// The registration and the mount outlive the loop's objects, so both are undone here for the
	// tests that follow.
	standin::GLTFDocument::unregister_scene("res://fx/two.fbx");
	File::DefaultFileSystem()->UnmountPack(pack.Get());
}

TEST_F(RenderTest, AtlasBufferHoldsTheCountThenTheRectangles)
{
	SRendererDeclaration	d;
	const PRendererDataBase	renderer = CRendererDataBase::Create(Renderer_Billboard, d);
	// An atlas with no rectangles must still upload its count, so that 0 can be read from the
	// buffer.
	for (u32 n : { 0u, 3u })
	{
		TRefPtr<QWRendererCache>	cache = Mem::New<QWRendererCache>();
		EXPECT_FALSE(cache->UpdateAtlas(*renderer, nullptr));		// no atlas: nothing uploaded
		EXPECT_FALSE(cache->AtlasBuffer().is_resized());
		cache->m_AtlasDefinition = Mem::New<CRectangleList>();
		for (u32 i = 0; i < n; ++i)
			cache->m_AtlasDefinition->m_Rects.PushBack(CFloat4(float(i), 0.5f, 0.25f, float(i) + 1.0f));
		ASSERT_TRUE(cache->UpdateAtlas(*renderer, nullptr));
		const auto	texture = standin::Recorder::device_texture(StandinRid(cache->AtlasBuffer().get_texture_rid()));
		ASSERT_TRUE(texture);
		// A 4-byte count and 16 bytes for each rectangle: 52 bytes for three. The texture may be
		// larger, hence no exact comparison.
		ASSERT_GE(texture->data.size(), s64(16 * n + 4));
		EXPECT_EQ(texture->updates, 1);
		u32	count = 99;
		std::memcpy(&count, texture->data.ptr(), 4);
		EXPECT_EQ(count, n);
		for (u32 i = 0; i < n; ++i)
		{
			float	r[4];
			// The rectangles follow the count without padding, so the third one starts at byte 4 +
			// 32 = 36.
			std::memcpy(r, texture->data.ptr() + 4 + 16 * i, 16);
			EXPECT_EQ(r[0], float(i));
			EXPECT_EQ(r[1], 0.5f);
			EXPECT_EQ(r[2], 0.25f);
			EXPECT_EQ(r[3], float(i) + 1.0f);
		}
		EXPECT_FALSE(cache->AtlasRectsTexture().is_null());
	}
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());

	// A draw that could not make the buffer (no device to take it) leaves the
	// rectangles to the next draw, which uploads them.
	{
		TRefPtr<QWRendererCache>	cache = Mem::New<QWRendererCache>();
		cache->m_AtlasDefinition = Mem::New<CRectangleList>();
		cache->m_AtlasDefinition->m_Rects.PushBack(CFloat4(0, 0, 1, 1));
		// Succeeds as soon as the rectangles are taken over; the upload itself may still be
		// waiting.
		ASSERT_TRUE(cache->UpdateAtlas(*renderer, nullptr));
		standin::RenderingServer::get()->set_rendering_device_enabled(false);
		// AtlasBuffer is more than a getter: it tries the waiting upload. Here it fails for lack
		// of a device, and the rectangles must stay pending.
		EXPECT_FALSE(cache->AtlasBuffer().is_resized());
		standin::RenderingServer::get()->set_rendering_device_enabled(true);
		const auto	texture = standin::Recorder::device_texture(StandinRid(cache->AtlasBuffer().get_texture_rid()));
		ASSERT_TRUE(texture);
		// A single update shows that the failed try left nothing behind and that the retry did not
		// upload twice.
		EXPECT_EQ(texture->updates, 1);
		u32	count = 0;
		std::memcpy(&count, texture->data.ptr(), 4);
		EXPECT_EQ(count, 1u);
	}
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());

	// Under a separate render thread the atlas can be loaded on any other
	// (a renderer rebuilt by a reload, on the main thread): its rectangles
	// wait for the render thread, which uploads them when a draw takes the
	// buffer.
	QwGodotTest::CSeparateRenderThread	separate;
	TRefPtr<QWRendererCache>	cache = Mem::New<QWRendererCache>();
	cache->m_AtlasDefinition = Mem::New<CRectangleList>();
	cache->m_AtlasDefinition->m_Rects.PushBack(CFloat4(0, 0, 1, 1));
	// Called on the test's thread, which is not the render thread while the separate one exists.
	ASSERT_TRUE(cache->UpdateAtlas(*renderer, nullptr));
	standin::RID	rid;
	// Run executes this on the render thread, where taking the buffer performs the upload.
	QwGodotTest::CSeparateRenderThread::Run([&] { rid = StandinRid(cache->AtlasBuffer().get_texture_rid()); });
	const std::optional<standin::DeviceTexture>	texture = standin::Recorder::device_texture(rid);
	ASSERT_TRUE(texture);
	u32	count = 0;
	std::memcpy(&count, texture->data.ptr(), 4);
	EXPECT_EQ(count, 1u);
	// A cache that goes on another thread hands its texture to the render
	// thread, which frees it at its next step.
	cache = nullptr;
	// Dropping the last reference here only queues the release. The texture is still alive until
	// the queue is flushed.
	EXPECT_FALSE(standin::Recorder::freed(rid));
	standin::RenderingServer::get()->flush_render_queue();
	EXPECT_TRUE(standin::Recorder::freed(rid));
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

TEST_F(RenderTest, SimulationDataLayoutMapAndParameters)
{
	const struct
	{
		std::vector<std::pair<const char*, u32>>	m_Inputs;
		u32				m_Particles;
		// Each stream takes particles times element size, rounded up to 8 bytes. Ten Float4 and
		// ten Float3 give 160 + 120 = 280, while three floats take 16 instead of 12. With no
		// stream the buffer still has 4 bytes.
		u32				m_Bytes;
		// Offsets count 4-byte floats, not bytes: a stream at byte 160 is sent as 40. A stream
		// that is absent, or whose type does not match, is sent as -1.
		s64				m_Parameters[8];		// in_offset_ colors ... uv_scales
		// Inputs that are not forwarded have no entry. "Other" is not a known name and a Float2
		// emissive colour has the wrong type, so that row has none.
		std::vector<u32>	m_Offsets;			// per forwarded record
	} rows[] =
	{
		{ {}, 10, 4, { -1, -1, -1, -1, -1, -1, -1, -1 }, {} },
		{ { { "Diffuse.Color", BaseType_Float4 }, { "Emissive.EmissiveColor", BaseType_Float3 } }, 10, 280, { 0, 40, -1, -1, -1, -1, -1, -1 }, { 0, 160 } },
		{ { { "AlphaRemap.Cursor", BaseType_Float }, { "Atlas.TextureID", BaseType_Float } }, 3, 32, { -1, -1, -1, 0, 4, -1, -1, -1 }, { 0, 16 } },
		{ { { "Emissive.EmissiveColor", BaseType_Float2 }, { "Other", BaseType_Float4 } }, 5, 4, { -1, -1, -1, -1, -1, -1, -1, -1 }, {} },
		// Two colours: both get space, the later one is bound.
		{ { { "Diffuse.Color", BaseType_Float4 }, { "Distortion.Color", BaseType_Float4 }, { "Emissive.EmissiveColor", BaseType_Float4 } }, 1, 48, { 4, -1, 8, -1, -1, -1, -1, -1 }, { 0, 16, 32 } },
		{ { { "TransformUVs.UVOffset", BaseType_Float2 }, { "TransformUVs.UVRotate", BaseType_Float }, { "TransformUVs.UVScale", BaseType_Float2 }, { "Diffuse.DiffuseColor", BaseType_Float4 } }, 3,
			24 + 16 + 24 + 48, { 16, -1, -1, -1, -1, 0, 6, 10 }, { 0, 24, 40, 64 } },
	};
	for (const auto &row : rows)
	{
		std::vector<SRendererAdditionalInput>	inputs;
		for (const auto &input : row.m_Inputs)
			inputs.push_back(SRendererAdditionalInput{ CStringId(input.first), input.second });
		SRendererBatchDrawPass	pass;
		// The pass receives a pointer and a count, so the vector is filled first; growing it
		// afterwards could move the elements.
		pass.m_ToGenerate.m_AdditionalInputs = TMemoryView<const SRendererAdditionalInput>(inputs.data(), u32(inputs.size()));
		QWSimDataStreams	streams;
		streams.setup("label");
		// The steps depend on each other: layout sizes the buffer and places the streams, map
		// hands out views into it, upload sends it and bind passes texture and offsets to the
		// material.
		ASSERT_TRUE(streams.layout(pass, row.m_Particles));
		EXPECT_EQ(streams.byte_size(), row.m_Bytes) << row.m_Bytes;
		ASSERT_EQ(streams.records().Count(), row.m_Offsets.size());
		for (u32 i = 0; i < row.m_Offsets.size(); ++i)
			EXPECT_EQ(streams.records()[i].m_Offset, row.m_Offsets[i]) << row.m_Bytes << " " << i;

		Drawers::CBillboard_Exec_CopyField	exec;
		ASSERT_TRUE(streams.map(pass, row.m_Particles, exec));
		EXPECT_EQ(exec.m_Fields.Count(), row.m_Offsets.size());
		for (u32 i = 0; i < exec.m_Fields.Count(); ++i)
		{
			EXPECT_EQ(exec.m_Fields[i].m_Output.m_Count, row.m_Particles);
			EXPECT_EQ(exec.m_Fields[i].m_Output.m_Stride, streams.records()[i].m_ElementSize);
			// Records skip the inputs that are not forwarded, so each field keeps the index of its
			// input in the pass to find its source data.
			EXPECT_EQ(exec.m_Fields[i].m_AdditionalInputIndex, streams.records()[i].m_InputIndex);
		}
		streams.upload();
		godot::Ref<godot::ShaderMaterial>	material;
		material.instantiate();
		QWShaderParameters	sent;
		streams.bind(material, sent);
		for (u32 k = 0; k < 8; ++k)
			EXPECT_EQ(IntParameter(material, QWSimDataStreams::offset_parameter(k)), row.m_Parameters[k]) << row.m_Bytes << " " << k;
		// The texture is bound even in the rows without a stream, which the 4-byte minimum makes
		// possible.
		EXPECT_FALSE(standin::Recorder::shader_parameter(Engine(material), "in_tex_sim_data").is_nil());

		// A pass that is not new keeps the layout, whatever its inputs.
		SRendererBatchDrawPass	old;
		old.m_IsNewFrame = false;
		// Had this pass been laid out, it would have no inputs and 1000 particles, and the size
		// would drop to 4 bytes in the rows that have streams.
		ASSERT_TRUE(streams.layout(old, 1000));
		EXPECT_EQ(streams.byte_size(), row.m_Bytes);
		streams.destroy();
	}
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());

	// A buffer that refuses its map fails the step and hands out no view.
	const SRendererAdditionalInput	colour{ CStringId("Diffuse.Color"), BaseType_Float4 };
	SRendererBatchDrawPass	pass;
	pass.m_ToGenerate.m_AdditionalInputs = TMemoryView<const SRendererAdditionalInput>(&colour, 1);
	// setup was never called, so the resize is refused. The map that follows finds an empty buffer
	// and is refused as well.
	QWSimDataStreams	unset;
	EXPECT_FALSE(unset.layout(pass, 4));
	Drawers::CBillboard_Exec_CopyField	exec;
	EXPECT_FALSE(unset.map(pass, 4, exec));
	EXPECT_EQ(exec.m_Fields.Count(), 0u);
	EXPECT_EQ(QwGodotTest::TakeFailures(), (std::vector<std::string>{ "resize|[Flarewisp] src/core/qw_buffer|Can't resize if buffer isn't init or is mapped!|",
		"map|[Flarewisp] src/core/qw_buffer|Shouldn't map if buffer is empty or already mapped!|" }));
}

TEST_F(RenderTest, BillboardSurfacesRoundUpAndUpdateRegionsWithinABand)
{
	Install();
	CParticleMedium	*medium = Layer({ SRendererDesc{} }, 1);
	Render();
	QWBatchDrawerBillboardCPU	*drawer = Drawer<QWBatchDrawerBillboardCPU>();
	ASSERT_NE(drawer, nullptr);
	auto	mesh = MeshOf(drawer);
	ASSERT_TRUE(mesh);
	ASSERT_EQ(mesh->surfaces.size(), 1u);
	const standin::SurfaceRecord	&s = mesh->surfaces[0];
	// One particle needs 4 vertices and 6 indices. Vertices round up to a multiple of 1024, and so
	// do indices, which then go on to a multiple of three: 6 becomes 1024, then 1026.
	EXPECT_EQ(s.vertex_count, 1024);
	EXPECT_EQ(s.index_count, 1026);
	EXPECT_EQ(s.format, 4096u | 1u | 16u | (1ull << 35));
	EXPECT_EQ(s.primitive, 3);
	EXPECT_EQ(s.material.id, StandinRid(drawer->m_Material->material->get_rid()).id);
	EXPECT_TRUE(s.uv_scale.get_if<standin::Vector4>() != nullptr);
	EXPECT_TRUE(mesh->has_custom_aabb);
	EXPECT_EQ(s.index_data.size(), 1026 * 2);
	// The indices after the batch's six read 0.
	for (s64 b = 12; b < s.index_data.size(); ++b)
		ASSERT_EQ(s.index_data.ptr()[b], 0) << b;
	const SQWSceneInstance	*instance = m_Scene->GetOrCreateInstance(drawer->m_Surface.mesh_rid());
	const auto	record = standin::Recorder::instance(StandinRid(instance->m_Instance));
	EXPECT_EQ(record->base.id, StandinRid(drawer->m_Surface.mesh_rid()).id);
	EXPECT_EQ(record->scenario.id, StandinRid(m_Scenario).id);
	EXPECT_EQ(instance->m_Scenario, m_Scenario);
	// The value sent is four for each particle, 4 for the single one here and 1024 for the 256
	// further down.
	EXPECT_EQ(IntParameter(drawer->m_Material->material, "in_total_particle_count"), 4);
	EXPECT_EQ(IntParameter(drawer->m_Material->material, "in_offset_colors"), -1);

	// Within the band: regions only, index then vertex then attribute.
	const size_t	updates = mesh->updates.size();
	// The update count is read first and the call log cleared after it, so both checks below cover
	// the second frame only.
	standin::Recorder::clear_server_calls();
	Render();
	mesh = MeshOf(drawer);
	EXPECT_EQ(CountCalls("mesh_add_surface"), 0u);
	ASSERT_EQ(mesh->updates.size(), updates + 3);
	const standin::RegionUpdate::Kind	order[3] = { standin::RegionUpdate::INDEX, standin::RegionUpdate::VERTEX, standin::RegionUpdate::ATTRIBUTE };
	// The regions cover the allocated arrays, not just the live quad: 2 bytes an index, 12 a
	// vertex position and 8 a vertex in the attribute array.
	const s64	sizes[3] = { 1026 * 2, 1024 * 12, 1024 * 8 };
	for (u32 i = 0; i < 3; ++i)
	{
		EXPECT_EQ(mesh->updates[updates + i].kind, order[i]);
		EXPECT_EQ(mesh->updates[updates + i].offset, 0);
		EXPECT_EQ(mesh->updates[updates + i].size, sizes[i]);
	}

	// 256 particles: 1024 vertices kept, 1536 indices round to 2049, rebuilt.
	Spawn(medium, 255);
	standin::Recorder::clear_server_calls();
	Render();
	mesh = MeshOf(drawer);
	// The vertex count still fits, so the indices alone force the rebuild: 1536 goes to 2048 and
	// then to 2049, the next multiple of three. The old surface is replaced, since only one
	// remains.
	EXPECT_EQ(CountCalls("mesh_add_surface"), 1u);
	ASSERT_EQ(mesh->surfaces.size(), 1u);
	EXPECT_EQ(mesh->surfaces[0].vertex_count, 1024);
	EXPECT_EQ(mesh->surfaces[0].index_count, 2049);
	EXPECT_EQ(IntParameter(drawer->m_Material->material, "in_total_particle_count"), 1024);
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

TEST_F(RenderTest, IndexWidthFollowsTheAllocatedVertexCount)
{
	Install();
	Layer({ SRendererDesc{} }, 16384);		// 65536 vertices: 16-bit
	Layer({ SRendererDesc(Renderer_Billboard, { On("Transparent") }) }, 16640);		// 66560 vertices: 32-bit (another material: another batch)
	Render();
	// With 65536 vertices the highest index is 65535, the last that fits in 16 bits. 16640
	// particles need 66560 vertices, already a multiple of 1024 and past that limit.
	const struct { u32 m_Vertices; s64 m_Stride; } rows[] = { { 65536, 2 }, { 66560, 4 } };
	for (u32 i = 0; i < 2; ++i)
	{
		QWBatchDrawerBillboardCPU	*drawer = Drawer<QWBatchDrawerBillboardCPU>(i);
		ASSERT_NE(drawer, nullptr);
		EXPECT_EQ(drawer->m_Surface.allocated_vertex_count, rows[i].m_Vertices);
		EXPECT_EQ(drawer->m_Surface.indices32, rows[i].m_Stride == 4);
		const auto	mesh = MeshOf(drawer);
		ASSERT_TRUE(mesh && mesh->surfaces.size() == 1);
		EXPECT_EQ(mesh->surfaces[0].index_data.size(), mesh->surfaces[0].index_count * rows[i].m_Stride);
		// The last particle's quad indexes its own vertices.
		const u32	last = rows[i].m_Vertices - 4;
		// Starts at zero because the 16-bit row copies only two of the four bytes.
		u32			index = 0;
		// Reads the last index in use, six for each quad: with 65536 vertices that is index 98303,
		// at byte 196606.
		std::memcpy(&index, mesh->surfaces[0].index_data.ptr() + (s64(rows[i].m_Vertices / 4) * 6 - 1) * rows[i].m_Stride, size_t(rows[i].m_Stride));
		EXPECT_GE(index, last);
		EXPECT_LT(index, rows[i].m_Vertices);
	}
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

TEST_F(RenderTest, NormalsAndTangentsPackIntoGodotsPairs)
{
	const struct
	{
		float	m_Normal[4];
		float	m_Tangent[4];
		// Unit values are scaled by 65535 and truncated, so 0.5 gives 32767. The tangent's sign
		// picks the half of the last value: 49151 is three quarters of the range for a positive
		// sign, 16383 a quarter for a negative one.
		u16		m_Packed[4];
	} rows[] =
	{
		{ { 0, 0, 1, 0 }, { 1, 0, 0, 1 }, { 65535, 65535, 65535, 49151 } },
		{ { 0, 0, -1, 0 }, { 1, 0, 0, -1 }, { 32767, 32767, 65535, 16383 } },
		{ { 0, 0, 0, 0 }, { 0, 0, 0, 1 }, { 0, 0, 0, 0 } },		// degenerate: NaN reads 0
	};
	for (const auto &row : rows)
	{
		u16	out[4];
		NormalPacking::pack(row.m_Normal, row.m_Tangent, out);
		for (u32 i = 0; i < 4; ++i)
			EXPECT_EQ(out[i], row.m_Packed[i]) << row.m_Normal[2] << " " << i;
	}
	// The four-wide loop gives the scalar bytes: random directions, then
	// zeros, signed zeros, infinities, NaN and tiny values, at two strides.
	std::vector<float>	directions(4 * 203);
	// A fixed seed, so a failure comes back with the same directions on each run.
	u32	seed = 12345;
	for (float &f : directions)
	{
		// The multiplication wraps around by design, which is well defined for unsigned integers.
		seed = seed * 1664525u + 1013904223u;
		// The upper 24 bits less 2^23, divided by 2^23, give values from -1 up to but not
		// including 1, and 24 bits convert to float exactly.
		f = float(s32(seed >> 8) - (1 << 23)) / float(1 << 23);
	}
	const float	inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
	const float	specials[] = { 0.0f, -0.0f, inf, -inf, nan, 1e-30f, -1e-30f, 1.0f, -1.0f };
	// Fills vectors 100 to 139: the last normal and the first 39 tangents. Since 7 and 9 share no
	// factor, each run of nine holds each special once, and i / 9 shifts the next run so that
	// neighbours change.
	for (u32 i = 0; i < 4 * 40; ++i)
		directions[4 * 100 + i] = specials[(i * 7 + i / 9) % 9];
	for (const u32 stride : { 8u, 12u })
	{
		// Both buffers start with the same filler. A stray write by one variant, into the gap that
		// stride 12 leaves after 8 packed bytes or past the last vertex, shows up as a difference.
		std::vector<u8>	wide(203 * stride, 0xCD), scalar(203 * stride, 0xCD);
		// 101 is no multiple of four, so the wide loop is left with a remainder of one. The
		// tangents start right after the 101 normals.
		NormalPacking::pack_range(directions.data(), directions.data() + 4 * 101, 101, wide.data(), stride);
		NormalPacking::pack_range_scalar(directions.data(), directions.data() + 4 * 101, 101, scalar.data(), stride);
		EXPECT_EQ(wide, scalar) << stride;
	}

	// The reserved tangent pair (0, 65535) is moved to (65535, 65535).
	const struct { float m_U, m_V; u16 m_First, m_Second; } tangents[] =
	{
		{ 0.0f, 1.0f, 65535, 65535 }, { 0.0f, 0.99f, 0, 64879 }, { 1e-6f, 1.0f, 65535, 65535 }, { 2e-5f, 1.0f, 1, 65535 }, { -1.0f, 2.0f, 65535, 65535 }, { 0.5f, 1.0f, 32767, 65535 },
	};
	for (const auto &t : tangents)
	{
		u16	out[2];
		// The reserved pair is recognised after clamping and truncation: 1e-6 * 65535 is below 1
		// and gives 0, so it is moved, while 2e-5 gives 1 and stays. (-1, 2) clamps to (0, 1) and
		// is moved too.
		NormalPacking::quantize_tangent(t.m_U, t.m_V, out);
		EXPECT_EQ(out[0], t.m_First) << t.m_U << " " << t.m_V;
		EXPECT_EQ(out[1], t.m_Second) << t.m_U << " " << t.m_V;
	}
}

TEST_F(RenderTest, LitBillboardsCarryPackedNormalsAfterThePositions)
{
	Install();
	Layer({ SRendererDesc{ Renderer_Billboard, { On("Lit") } } }, 3);
	Layer({ SRendererDesc{} }, 3);
	Render();
	// Lit and unlit need different materials, so the two layers land in two batches, found in the
	// order they were added.
	QWBatchDrawerBillboardCPU	*lit = Drawer<QWBatchDrawerBillboardCPU>(0);
	QWBatchDrawerBillboardCPU	*unlit = Drawer<QWBatchDrawerBillboardCPU>(1);
	ASSERT_NE(lit, nullptr);
	ASSERT_NE(unlit, nullptr);
	const auto	litMesh = MeshOf(lit);
	const auto	unlitMesh = MeshOf(unlit);
	ASSERT_TRUE(litMesh && unlitMesh);
	ASSERT_EQ(litMesh->surfaces.size(), 1u);
	ASSERT_EQ(unlitMesh->surfaces.size(), 1u);
	// The two bits of 6 go together: both set on the lit surface, both clear on the unlit one.
	EXPECT_EQ(litMesh->surfaces[0].format & 6u, 6u);
	EXPECT_EQ(unlitMesh->surfaces[0].format & 6u, 0u);
	EXPECT_EQ(unlitMesh->surfaces[0].vertex_data.size(), 1024 * 12);
	// Without lighting no normals are staged at all, and the vertex data above ends with the
	// positions.
	EXPECT_TRUE(unlit->m_NormalTangentStaging.is_empty());
	const standin::PackedByteArray	&bytes = litMesh->surfaces[0].vertex_data;
	ASSERT_EQ(bytes.size(), 1024 * (12 + 8));
	// Every vertex's normal decodes to the negated staged normal; the tangent
	// keeps its sign in the second value's half.
	const float	*staged = reinterpret_cast<const float*>(lit->m_NormalTangentStaging.ptr());
	// Three particles with four vertices each; the rest of the 1024 are padding and not compared.
	for (u32 v = 0; v < 12; ++v)
	{
		u16	packed[4];
		// The 1024 positions come first as one block of 12 bytes each, so vertex v has its 8
		// packed bytes at 12288 + 8 * v.
		std::memcpy(packed, bytes.ptr() + 1024 * 12 + 8 * v, 8);
		const CFloat3	n = DecodeOctahedral(packed[0], packed[1]);
		// The tolerance allows for what two 16-bit values lose when a direction is packed and
		// decoded again.
		EXPECT_NEAR(n.x(), -staged[4 * v + 0], 2e-3f) << v;
		EXPECT_NEAR(n.y(), -staged[4 * v + 1], 2e-3f) << v;
		EXPECT_NEAR(n.z(), -staged[4 * v + 2], 2e-3f) << v;
		// The staged tangents start after room for 1024 normals, the allocated count, not after
		// the 12 in use.
		const float	*t = staged + 4 * 1024 + 4 * v;
		EXPECT_EQ(packed[3] >= 32768, t[3] >= 0.0f) << v;
	}
	EXPECT_EQ(QwGodotTest::TakeFailures(), std::vector<std::string>());
}

TEST_F(RenderTest, DistortionBillboardsAreNotDrawn)
{
	Install();
	Layer({ SRendererDesc{ Renderer_Billboard, { On("Distortion") } } }, 3);
	Render();
	QWBatchDrawerBillboardCPU	*drawer = Drawer<QWBatchDrawerBillboardCPU>();
	ASSERT_NE(drawer, nullptr);
	// The drawer and its mesh exist, but no surface is added, and the scene's instance is left
	// undrawn.
	EXPECT_EQ(MeshOf(drawer)->surfaces.size(), 0u);
	EXPECT_FALSE(m_Scene->GetOrCreateInstance(drawer->m_Surface.mesh_rid())->Drawn());
}

TEST_F(RenderTest, BillboardStepsRefuseWithTheirMessages)
{
	const std::string	kCount = "AllocBuffers" + kBillboardLabel + "Condition \"m_DrawPass->m_TotalParticleCount == m_BB_Billboard.TotalParticleCount()\" is false.|";
	SQWRenderContext	ctx;
	{
		// Never set up and given no draw pass, so each step has to stop at that check instead of
		// reading through the null pass.
		TRefPtr<QWBatchDrawerBillboardCPU>	bare = Mem::New<QWBatchDrawerBillboardCPU>();
		EXPECT_FALSE(bare->AllocBuffers(ctx));
		EXPECT_FALSE(bare->MapBuffers(ctx));
		EXPECT_FALSE(bare->_should_gen_input(GenInput_Position));
		EXPECT_EQ(QwGodotTest::TakeErrors(), (std::vector<std::string>{ "AllocBuffers" + kBillboardLabel + kNoPass, "MapBuffers" + kBillboardLabel + kNoPass,
			"_should_gen_input" + kBillboardLabel + kNoPass }));
	}
	Install();
	Layer({ SRendererDesc{} }, 2);
	Render();
	QWBatchDrawerBillboardCPU	*drawer = Drawer<QWBatchDrawerBillboardCPU>();
	ASSERT_NE(drawer, nullptr);
	// A reference to the pass the last frame left in the drawer: the changes below reach the steps
	// called by hand.
	SRendererBatchDrawPass	&pass = *drawer->DrawPass();
	EXPECT_TRUE(drawer->_should_gen_input(GenInput_UV0));
	// An input that is not wanted is answered with a silent false. A view index past the inputs
	// generated for each view is reported as well, so three queries leave one error.
	EXPECT_FALSE(drawer->_should_gen_input(GenInput_Normal, 0));
	EXPECT_FALSE(drawer->_should_gen_input(GenInput_Position, 1));
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>{ "_should_gen_input" + kBillboardLabel
		+ "Condition \"p_view_idx < m_DrawPass->m_ToGenerate.m_PerViewGeneratedInputs.Count()\" is false.|" });

	// The pass's count wins over the drawer's.
	pass.m_TotalParticleCount = 7;
	// A mismatch is reported but does not fail the step; the surface takes the pass's 7 although
	// the drawer counts 2.
	EXPECT_TRUE(drawer->AllocBuffers(ctx));
	EXPECT_EQ(drawer->m_Surface.total_particle_count, 7u);
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>{ kCount });
	// Put back, so that the steps below do not print the same mismatch again.
	pass.m_TotalParticleCount = 2;

	// Two views fail both steps; none succeeds without sizing.
	const u32	allocated = drawer->m_Surface.allocated_index_count;
	// The steps accept one view or none, so two are enough to make both fail.
	pass.m_ToGenerate.m_PerViewGeneratedInputs.Resize(2);
	EXPECT_FALSE(drawer->AllocBuffers(ctx));
	EXPECT_FALSE(drawer->MapBuffers(ctx));
	pass.m_ToGenerate.m_PerViewGeneratedInputs.Clear();
	// Far more than the indices allocated for two particles. The allocation staying the same
	// proves that the step returned before any sizing.
	drawer->m_BB_Billboard.m_TotalIndices = 5000;
	EXPECT_TRUE(drawer->AllocBuffers(ctx));
	EXPECT_TRUE(drawer->MapBuffers(ctx));
	EXPECT_EQ(drawer->m_Surface.allocated_index_count, allocated);

	// A draw call without a renderer cache is reported and skipped.
	SDrawCallDesc	dc;
	// Returns true in spite of the error: only this draw call is dropped, and the step itself does
	// not count as failed.
	EXPECT_TRUE(drawer->EmitDrawCall(ctx, dc));
	EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>{ "EmitDrawCall" + kBillboardLabel + "Condition \"renderer_cache != null\" is false.|" });
}

TEST(RenderSetup, BillboardDrawersNeedTheScene)
{
	// The runtime is started by hand, without the render fixture, so there is no scene for the
	// drawer to find.
	ASSERT_TRUE(QwGodotTest::StartRuntime());
	{
		// The inner block lets go of the declaration, the renderer, its cache and the drawer
		// before StopRuntime.
		SRendererDeclaration	d;
		const PRendererDataBase	renderer = CRendererDataBase::Create(Renderer_Billboard, d);
		// The renderer gets its cache, so the missing scene is the one thing Setup reports.
		renderer->m_RendererCache = Mem::New<QWRendererCache>();
		TRefPtr<QWBatchDrawerBillboardCPU>	drawer = Mem::New<QWBatchDrawerBillboardCPU>();
		QwGodotTest::TakeErrors();
		EXPECT_FALSE(drawer->Setup(renderer.Get(), nullptr, nullptr, CParticleStorage_MainMemory::StaticStorageClass()));
		EXPECT_EQ(QwGodotTest::TakeErrors(), std::vector<std::string>{ "Setup" + kBillboardLabel + "Condition \"owner_scene != nullptr\" is false.|" });
		SQWRenderContext	ctx;
		SDrawCallDesc		dc;
		// Here the result is false: a drawer whose Setup was refused cannot emit, unlike the
		// set-up drawer that merely skips a bad call.
		EXPECT_FALSE(drawer->EmitDrawCall(ctx, dc));
	}
	QwGodotTest::StopRuntime();
}
