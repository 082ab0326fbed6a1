// The CPU mesh batch drawer: set-up, batch compatibility, which execs a launch
// registers, and a whole render through a host-like drawer over plain memory.
#include "rh_mesh_scene.h"
#include "rh_batch_jobs_mesh.h"
#include "rh_renderer_property_names.h"

namespace RhMeshTest
{
	namespace
	{
		namespace Ids = RendererPropertyIds::Module;

		class MeshBatchJobs : public CWorldTest {};

		// A mesh renderer with a cache of these submesh counts per level.
		struct SMeshRenderer
		{
			SRendererDeclaration		m_Declaration;
			TRefPtr<CRendererDataBase>	m_Renderer;
			CString						m_Path;

			// A null path leaves the mesh property out altogether, while an empty string still
			// adds it with an empty value. The compatibility test relies on this difference. Each
			// number in levels is the submesh count of one level, so { 2, 3 } means two levels.
			SMeshRenderer(std::initializer_list<u32> levels, const char *path, bool atlas)
			:	m_Path(path)
			{
				if (path != nullptr)
				{
					SRendererProperty	p;
					p.m_Name = Ids::General_Mesh;
					p.m_Type = PropertyType_GeometryPath;
					p.m_Path = m_Path;
					m_Declaration.m_Properties.PushBack(p);
				}
				if (atlas)
				{
					SRendererProperty	p;
					p.m_Name = Ids::MeshAtlas;
					p.m_Type = PropertyType_Bool;
					// The bool is stored as an integer in the first component of the value.
					p.m_Value[0] = 1;
					m_Declaration.m_Properties.PushBack(p);
				}
				m_Renderer = CRendererDataBase::Create(Renderer_Mesh, m_Declaration);
				TRefPtr<CTestCache>	cache = Mem::New<CTestCache>();
				cache->m_Flags = 0;
				for (u32 l : levels)
					cache->m_SubMeshCounts.PushBack(l);
				m_Renderer->m_RendererCache = cache.Get();
			}
		};

		// The host: per-instance buffers in plain memory.
		class CHostDrawer : public CRendererBatchJobs_Mesh_CPUBB
		{
		public:
			bool	AllocBuffers(SRenderContext &) override
			{
				// The filler -7 marks slots that no task has written, so a skipped particle shows
				// up when the buffers are compared with the expected data.
				m_Transforms.assign(m_BB_Mesh.TotalParticleCount(), CFloat4x4(-7.0f));
				m_Transforms4x3.assign(m_BB_Mesh.TotalParticleCount(), CMeshTransform4x3(-7.0f));
				m_Colors.assign(m_BB_Mesh.TotalParticleCount(), CFloat4(-7.0f));
				return true;
			}
			bool	MapBuffers(SRenderContext &) override
			{
				// The step must have cleared the previous mapping by now, or stale views into old
				// buffers could survive.
				EXPECT_TRUE(m_Exec_Matrices.m_Matrices.Empty());		// reset before the host maps
				const u32	n = m_BB_Mesh.TotalParticleCount();
				m_Exec_Matrices.m_Matrices = TStridedMemoryView<CFloat4x4>(m_Transforms.data(), n);
				// Mapping a second transform output makes the target ambiguous, which the test
				// uses to check that no matrix exec is registered.
				if (m_Both)
					m_Exec_Matrices.m_Matrices4x3 = TStridedMemoryView<CMeshTransform4x3>(m_Transforms4x3.data(), n);
				// Must equal the scale passed to ReferenceTransforms in the render test.
				m_Exec_Matrices.m_MeshScale = 2.0f;
				// Refers to the first entry of each request's m_AdditionalInputs, the colour
				// stream that the test adds.
				m_Field.m_AdditionalInputIndex = 0;
				// The stride of 16 bytes is one CFloat4 of four floats, the width of the colour
				// input.
				m_Field.m_Output = TStridedMemoryView<u8>(reinterpret_cast<u8*>(m_Colors.data()), n, 16);
				// The view points at a member rather than a local, because the tasks read it after
				// this function has returned.
				m_Exec_CopyField.m_FieldsToCopy = TStridedMemoryView<const Drawers::SMesh_CopyFieldOutput>(&m_Field, 1);
				return true;
			}

			std::vector<CFloat4x4>			m_Transforms;
			std::vector<CMeshTransform4x3>	m_Transforms4x3;
			std::vector<CFloat4>			m_Colors;
			Drawers::SMesh_CopyFieldOutput	m_Field;
			bool	m_Both = false;
		};
	}

	TEST_F(MeshBatchJobs, SetupGeneratesTransformsForMeshesInMainMemory)
	{
		SMeshRenderer	r({ 1 }, nullptr, false);
		TRefPtr<CRendererBatchJobs_Mesh_CPUBB>	drawer = Mem::New<CRendererBatchJobs_Mesh_CPUBB>();
		ASSERT_TRUE(drawer->Setup(r.m_Renderer.Get(), nullptr, nullptr, CParticleStorage_MainMemory::StaticStorageClass()));
		// Transforms are the one input generated for this plain renderer. The next check pins the
		// value of the flag itself.
		EXPECT_EQ(drawer->DrawPass()->m_ToGenerate.m_GeneratedInputs, u64(GenInput_MeshTransforms));
		EXPECT_EQ(GenInput_MeshTransforms, 0x200u);
		// Mesh drawers, too, accept only particles in main memory.
		EXPECT_FALSE(drawer->Setup(r.m_Renderer.Get(), nullptr, nullptr, CStringId("GPU")));
		SRendererDeclaration	billboard;
		TRefPtr<CRendererDataBase>	other = CRendererDataBase::Create(Renderer_Billboard, billboard);
		// A fresh drawer, so the refusal can only come from the renderer class and not from the
		// earlier Setup calls.
		TRefPtr<CRendererBatchJobs_Mesh_CPUBB>	d2 = Mem::New<CRendererBatchJobs_Mesh_CPUBB>();
		EXPECT_FALSE(d2->Setup(other.Get(), nullptr, nullptr, CParticleStorage_MainMemory::StaticStorageClass()));
	}

	TEST_F(MeshBatchJobs, RenderersCompatibility)
	{
		struct SCase { const char *m_Name; SMeshRenderer m_A, m_B; bool m_Compatible; };
		// Paths match without regard to case, and a missing path equals an empty one. The submesh
		// counts must agree level by level: { 2, 3 } and { 2, 2 } differ in the second level, { 2
		// } and { 2, 2 } in the number of levels.
		const SCase	cases[] = {
			{ "same", { { 2, 3 }, "Meshes/Rock.fbx", false }, { { 2, 3 }, "Meshes/Rock.fbx", false }, true },
			{ "path differs in case", { { 2 }, "Meshes/Rock.fbx", false }, { { 2 }, "meshes/ROCK.FBX", false }, true },
			{ "path differs in length", { { 2 }, "Meshes/Rock.fbx", false }, { { 2 }, "Meshes/Rocks.fbx", false }, false },
			{ "absent path is empty", { { 2 }, nullptr, false }, { { 2 }, "", false }, true },
			{ "submesh counts", { { 2, 3 }, nullptr, false }, { { 2, 2 }, nullptr, false }, false },
			{ "level counts", { { 2 }, nullptr, false }, { { 2, 2 }, nullptr, false }, false },
			{ "mesh atlas", { { 2 }, nullptr, true }, { { 2 }, nullptr, false }, false },
		};
		TRefPtr<CRendererBatchJobs_Mesh_CPUBB>	drawer = Mem::New<CRendererBatchJobs_Mesh_CPUBB>();
		for (const SCase &c : cases)
			EXPECT_EQ(drawer->AreRenderersCompatible(c.m_A.m_Renderer.Get(), c.m_B.m_Renderer.Get()), c.m_Compatible) << c.m_Name;
	}

	TEST_F(MeshBatchJobs, RenderThroughHost)
	{
		// A fixed seed keeps the scene the same on every run.
		std::mt19937	rng(8);
		SMeshScene	scene(*m_World);
		scene.Add({ 20, 9 }, RandomFill(rng, 4));
		scene.Add({ 13 }, RandomFill(rng));
		for (Drawers::SMesh_DrawRequest &r : scene.m_Requests)
		{
			// Two levels of two submeshes, the same layout as the renderer cache built inside the
			// loop.
			SMeshScene::SetLevels(r, { 2, 2 });
			r.m_MeshIDStreamId = M_MeshId;
			r.m_LODStreamId = M_Lod;
			SAdditionalInput	input;
			input.m_Type = BaseType_Float4;
			input.m_StreamId = M_Color;
			// This becomes additional input 0, the index that the host's field copy uses.
			r.m_AdditionalInputs.PushBack(input);
		}
		scene.Acquire();
		// All four combinations render the same acquired scene. The host is created anew each
		// time, so no requests or execs carry over from the previous pass.
		for (const bool perView : { false, true })
			for (const bool both : { false, true })
			{
				SCOPED_TRACE(testing::Message() << (perView ? "per-view draw calls" : "one draw call") << (both ? ", two transform outputs" : ""));
				SMeshRenderer	r({ 2, 2 }, nullptr, true);
				TRefPtr<CHostDrawer>	host = Mem::New<CHostDrawer>();
				host->m_Both = both;
				ASSERT_TRUE(host->Setup(r.m_Renderer.Get(), nullptr, nullptr, CParticleStorage_MainMemory::StaticStorageClass()));
				SRendererBatchDrawPass	&pass = *host->DrawPass();
				for (Drawers::SMesh_DrawRequest &request : scene.m_Requests)
				{
					// The pass stores the address of the request, so scene.m_Requests must stay
					// unchanged while the host is in use.
					pass.m_DrawRequests.PushBack(&request);
					pass.m_TotalParticleCount += request.m_EnabledParticleCount;
				}
				SRenderViewDesc	views[2];
				pass.m_Views = TStridedMemoryView<const SRenderViewDesc>(views, 2);
				pass.m_PerViewDrawCalls = perView;
				SRenderContext	ctx;
				PPostRenderJob	job;
				ASSERT_TRUE(host->Step_AllocBuffers(ctx));
				ASSERT_TRUE(host->Step_MapBuffers(ctx));
				ASSERT_TRUE(host->Step_LaunchTasks(ctx, job));
				EXPECT_EQ(host->m_BB_Mesh.m_ExecPage.Count(), both ? 0u : 1u);		// an ambiguous output registers nothing
				ASSERT_TRUE(host->Step_WaitForBillboardingTasks(ctx));
				TArray<SDrawCallDesc>	drawCalls;
				TArray<u32>				masks;
				ASSERT_TRUE(host->Step_EmitDrawCalls(drawCalls, masks));
				// With per-view draw calls, each of the two views gets one call and one mask;
				// otherwise a single call serves both views and the mask list stays empty.
				ASSERT_EQ(drawCalls.Count(), perView ? 2u : 1u);
				EXPECT_EQ(masks.Count(), perView ? 2u : 0u);
				for (u32 d = 0; d < drawCalls.Count(); ++d)
				{
					// The call carries no vertex or index count. The particle count is what it
					// delivers, and it covers all requests of the batch.
					EXPECT_EQ(drawCalls[d].m_VertexCount, 0u);
					EXPECT_EQ(drawCalls[d].m_IndexCount, 0u);
					EXPECT_EQ(drawCalls[d].m_ParticleCount, pass.m_TotalParticleCount);
					if (perView)
					{
						EXPECT_EQ(masks[d], 1u << d);
					}
				}
				const Drawers::CMesh_CPU	&mesh = host->m_BB_Mesh;
				// With two outputs mapped no matrix exec ran, so there are no transforms to
				// compare.
				if (!both)
				{
					const std::vector<CFloat4x4>	reference = ReferenceTransforms(mesh, 2.0f);
					EXPECT_EQ(0, memcmp(host->m_Transforms.data(), reference.data(), reference.size() * sizeof(CFloat4x4)));
				}
				// Colours through the output positions, in request and page order.
				u32	o = 0;
				// Runs for both settings, since the colour copy is expected to work even where the
				// transforms were not written. o counts enabled particles across requests and
				// pages, and m_Indices turns that count into an output slot.
				for (const Drawers::SMesh_DrawRequest &request : scene.m_Requests)
				{
					const CParticleStreamToRender_MainMemory	*s = request.StreamToRender_MainMemory();
					for (u32 p = 0; p < s->PageCount(); ++p)
					{
						const auto	color = Drawers::PageStream<CFloat4>(*s->Page(p), M_Color, BaseType_Float4);
						const auto	on = Drawers::PageStream<u8>(*s->Page(p), M_Enabled, BaseType_Bool);
						for (u32 i = 0; i < color.Count(); ++i)
						{
							// Disabled particles use up no index: with flags 1, 0, 1 the third
							// particle reads m_Indices[1].
							if (on[i] != 0)
							{
								EXPECT_EQ(0, memcmp(&host->m_Colors[mesh.m_Indices[o++]], &color[i], 16));
							}
						}
					}
				}
				// Reaching the total shows that every enabled particle was compared.
				EXPECT_EQ(o, mesh.TotalParticleCount());
			}
		// No request: the launch cannot register its execs and fails.
		SMeshRenderer	r({ 1 }, nullptr, false);
		TRefPtr<CHostDrawer>	host = Mem::New<CHostDrawer>();
		ASSERT_TRUE(host->Setup(r.m_Renderer.Get(), nullptr, nullptr, CParticleStorage_MainMemory::StaticStorageClass()));
		SRenderContext	ctx;
		PPostRenderJob	job;
		// Allocation already fails without requests, so MapBuffers is not reached.
		EXPECT_FALSE(host->Step_AllocBuffers(ctx));
		host->m_Transforms.resize(1);
		// Maps one matrix by hand, so that the launch has an output and its failure comes from the
		// missing request.
		host->m_Exec_Matrices.m_Matrices = TStridedMemoryView<CFloat4x4>(host->m_Transforms.data(), 1);
		EXPECT_FALSE(host->Step_LaunchTasks(ctx, job));
	}
}
