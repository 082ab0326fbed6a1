// The CPU ribbon batch drawer: generated inputs, view dependence, shape and
// batch compatibility, and a whole render through a host-like drawer over
// plain memory (per-view sorted indices, depth slices, the shared scratch).
#include "rh_ribbon_scene.h"
#include "rh_batch_jobs_ribbon.h"

namespace RhRibbonTest
{
	namespace
	{
		namespace Ids = RendererPropertyIds::Module;

		typedef TTestRenderer<1>	SRenderer;		// ribbons

		// The host: per-view positions and indices in plain memory.
		class CHostDrawer : public CRendererBatchJobs_Ribbon_CPUBB
		{
		public:
			// Every view gets buffers for the whole batch, so m_BB_Ribbon's totals must be set by
			// the time this hook runs. The last argument matches the 32-bit indices that
			// MapBuffers hands out.
			bool	AllocBuffers(SRenderContext &) override
			{
				m_PerView.assign(m_DrawPass->m_ToGenerate.m_PerViewGeneratedInputs.Count(), SBuffers());
				for (SBuffers &b : m_PerView)
					b.Allocate(m_BB_Ribbon.m_TotalVertices, m_BB_Ribbon.m_TotalIndices, true);
				return true;
			}
			bool	MapBuffers(SRenderContext &) override
			{
				// A view's outputs are bound only for the inputs its own mask asks for; the other
				// pointers stay as the drawer left them. Buffers and masks are looked up by
				// m_ViewIndex, not by the position in m_PerViewOutputs.
				for (SRibbonViewOutputs &o : m_PerViewOutputs)
				{
					SBuffers	&b = m_PerView[o.m_ViewIndex];
					const u32	g = u32(m_DrawPass->m_ToGenerate.m_PerViewGeneratedInputs[o.m_ViewIndex]);
					if (g & GenInput_Indices)
					{
						o.m_Exec_Indices.m_Indices = b.m_Indices32.data();
						o.m_Exec_Indices.m_IndexCount = u32(b.m_Indices32.size());
						o.m_Exec_Indices.m_Indices32 = true;
					}
					if (g & GenInput_Position)
					{
						o.m_Exec_Geometry.m_Positions.m_Data = b.m_Positions.data();
						o.m_Exec_Geometry.m_Positions.m_Count = u32(b.m_Positions.size());
					}
				}
				return true;
			}
			std::vector<SBuffers>	m_PerView;
		};

		class RibbonBatchJobs : public CWorldTest {};
	}

	TEST_F(RibbonBatchJobs, SetupGeneratesInputsFromCacheFlags)
	{
		// Each pair is the renderer's cache flags and the input mask Setup must derive from them.
		// The pass-wide mask is the same one without the bits of 0x10E: flags 0x144 require 0x1D3,
		// of which 0xD1 remains in m_GeneratedInputs, and 0x600 requires 0xF, of which 0x1
		// remains.
		const std::pair<u16, u32>	cases[] = {
			{ 0x0, 0x3 }, { 0x4, 0x13 }, { 0x44, 0x33 }, { 0x144, 0x1D3 }, { 0x84, 0x20013 }, { 0x600, 0xF }, { 0x100, 0x143 },
		};
		for (const auto &c : cases)
		{
			SRenderer	r(c.first);
			TRefPtr<CRendererBatchJobs_Ribbon_CPUBB>	drawer = Mem::New<CRendererBatchJobs_Ribbon_CPUBB>();
			ASSERT_TRUE(drawer->Setup(r.m_Renderer.Get(), nullptr, nullptr, CParticleStorage_MainMemory::StaticStorageClass()));
			EXPECT_EQ(drawer->m_RequiredInputs, c.second) << c.first;
			EXPECT_EQ(drawer->DrawPass()->m_ToGenerate.m_GeneratedInputs, c.second & ~0x10Eu) << c.first;
			// The storage class is checked too: the same renderer that was just accepted is
			// refused when the class is not main memory.
			EXPECT_FALSE(drawer->Setup(r.m_Renderer.Get(), nullptr, nullptr, CStringId("GPU")));
		}
		// This renderer is refused with the storage class accepted above, so the refusal comes
		// from the renderer itself.
		SRenderer	billboard(0, {}, 0);
		TRefPtr<CRendererBatchJobs_Ribbon_CPUBB>	drawer = Mem::New<CRendererBatchJobs_Ribbon_CPUBB>();
		EXPECT_FALSE(drawer->Setup(billboard.m_Renderer.Get(), nullptr, nullptr, CParticleStorage_MainMemory::StaticStorageClass()));
	}

	TEST_F(RibbonBatchJobs, ViewDependenceAndCompatibility)
	{
		SRenderer	axis(0, { IntProperty(Ids::General_BillboardingMode, 1) });
		SRenderer	facing(0, { IntProperty(Ids::General_BillboardingMode, 0) });
		SRenderer	none(0);
		TRefPtr<CRendererBatchJobs_Ribbon_CPUBB>	drawer = Mem::New<CRendererBatchJobs_Ribbon_CPUBB>();
		drawer->OnRendererAdded(axis.m_Renderer.Get());
		EXPECT_FALSE(drawer->m_IsViewDependent);
		drawer->OnRendererAdded(facing.m_Renderer.Get());
		// View dependence accumulates over the added renderers: one facing renderer sets it, and
		// adding an axis renderer afterwards must not clear it.
		drawer->OnRendererAdded(axis.m_Renderer.Get());
		EXPECT_TRUE(drawer->m_IsViewDependent);
		TRefPtr<CRendererBatchJobs_Ribbon_CPUBB>	other = Mem::New<CRendererBatchJobs_Ribbon_CPUBB>();
		ASSERT_TRUE(other->Setup(none.m_Renderer.Get(), nullptr, nullptr, CParticleStorage_MainMemory::StaticStorageClass()));
		other->OnRendererAdded(none.m_Renderer.Get());
		// A renderer that declares no billboarding mode counts as view-dependent, although the
		// table below finds it compatible with mode 1, which is not.
		EXPECT_TRUE(other->m_IsViewDependent);
		SRenderContext	ctx;
		EXPECT_FALSE(other->Step_AllocBuffers(ctx));		// view-dependent without views: logged, fails

		auto	mode = [](s32 m) { return IntProperty(Ids::General_BillboardingMode, m); };
		// m_FlagsB goes to the second renderer only, the first one having flags 0. An absent
		// property is compared as its default, so an explicit PlaneCount of 2 matches a mode 4
		// renderer that declares none, while SegmentCount 3 against 4 splits the batch.
		struct SCase { std::vector<SRendererProperty> m_A, m_B; u16 m_FlagsB; bool m_Compatible; };
		const SCase	cases[] = {
			{ { mode(3), IntProperty(Ids::General_SegmentCount, 8) }, { mode(3) }, 0, true },		// 8 is the default
			{ { mode(3), IntProperty(Ids::General_SegmentCount, 3) }, { mode(3), IntProperty(Ids::General_SegmentCount, 4) }, 0, false },
			{ { mode(3) }, { mode(4) }, 0, false },
			{ { mode(4), IntProperty(Ids::General_PlaneCount, 2) }, { mode(4) }, 0, true },
			{ { mode(1) }, {}, 0, true },
			{ { mode(3) }, {}, 0, false },
			{ { mode(0) }, { mode(2) }, 0, true },
			{ { mode(0) }, { mode(4) }, 0, false },
			{ { mode(0) }, { mode(0) }, 0x40, false },		// cache flags still count
		};
		for (const SCase &c : cases)
		{
			SRenderer	a(0), b(c.m_FlagsB);
			for (const SRendererProperty &p : c.m_A)
				a.m_Declaration.m_Properties.PushBack(p);
			for (const SRendererProperty &p : c.m_B)
				b.m_Declaration.m_Properties.PushBack(p);
			// Compatibility must be symmetric, so both orders are checked. The printed index works
			// because c is a reference into cases.
			EXPECT_EQ(drawer->AreRenderersCompatible(a.m_Renderer.Get(), b.m_Renderer.Get()), c.m_Compatible) << &c - cases;
			EXPECT_EQ(drawer->AreRenderersCompatible(b.m_Renderer.Get(), a.m_Renderer.Get()), c.m_Compatible) << &c - cases;
		}
	}

	// A whole render with two sorting views and per-view draw calls: the first
	// view is cut into depth slices, the second (no slices allowed) still gets
	// its one draw call. Sorted requests share the scratch behind the drawer's
	// own sorts; unsorted ones give the views no scratch.
	TEST_F(RibbonBatchJobs, RenderThroughHostWithSlicesAndSharedScratch)
	{
		for (const u16 flags : { u16(0x3), u16(0x0) })
		{
			SCOPED_TRACE(testing::Message() << "request flags " << flags);
			// The generator is seeded anew in each pass, so the sorted and the unsorted render get
			// the same scene.
			std::mt19937	rng(21);
			SScene	scene(*m_World);
			scene.Add({ 40, 80, 12, 150 }, 64, rng, 5);
			scene.Add({ 30, 30 }, 32, rng);
			scene.Acquire();
			SRenderer	r(0x2);
			TRefPtr<CHostDrawer>	host = Mem::New<CHostDrawer>();
			ASSERT_TRUE(host->Setup(r.m_Renderer.Get(), nullptr, nullptr, CParticleStorage_MainMemory::StaticStorageClass()));
			host->OnRendererAdded(r.m_Renderer.Get());
			SRendererBatchDrawPass	&pass = *host->DrawPass();
			for (SRibbon_DrawRequest &request : scene.m_Requests)
			{
				request.m_Flags = flags;
				// The pass keeps pointers to the scene's own requests, so the scene must outlive
				// the steps below and m_Requests must not grow after this loop.
				pass.m_DrawRequests.PushBack(&request);
				pass.m_TotalParticleCount += request.m_EnabledParticleCount;
			}
			pass.m_Bounds = CAABB(CFloat3(-1.0f, -1.0f, -6.0f), CFloat3(450.0f, 80.0f, -4.0f));
			SRenderViewDesc	views[2];
			// Row 3 of the inverse view matrix is the camera position. The cameras stand on
			// opposite sides of the bounds, at z 60 and z -40 around a batch between -6 and -4, so
			// mixing up the views' outputs would show.
			views[0].m_InvViewMatrix[3] = CFloat4(200.0f, 30.0f, 60.0f, 1.0f);
			views[0].m_InvViewMatrix[2] = CFloat4(0.0f, 0.0f, 1.0f, 0.0f);
			views[1].m_InvViewMatrix[3] = CFloat4(5.0f, -3.0f, -40.0f, 1.0f);
			views[1].m_MaxSliceCount = 0;
			pass.m_Views = TStridedMemoryView<const SRenderViewDesc>(views, 2);
			pass.m_PerViewDrawCalls = true;
			// One entry per view must exist before Step_AllocBuffers: the host sizes m_PerView
			// from this count, and MapBuffers indexes the array by view.
			pass.m_ToGenerate.m_PerViewGeneratedInputs.Resize(2);
			SRenderContext	ctx;
			PPostRenderJob	job;
			ASSERT_TRUE(host->Step_AllocBuffers(ctx));
			ASSERT_TRUE(host->Step_MapBuffers(ctx));
			ASSERT_TRUE(host->Step_LaunchTasks(ctx, job));
			// The tasks write into the mapped host buffers, so nothing below may read them before
			// this wait returns.
			ASSERT_TRUE(host->Step_WaitForBillboardingTasks(ctx));
			TArray<SDrawCallDesc>	drawCalls;
			TArray<u32>				masks;
			ASSERT_TRUE(host->Step_EmitDrawCalls(drawCalls, masks));
			ASSERT_EQ(drawCalls.Count(), masks.Count());

			const Drawers::CRibbon_CPU	&bb = host->m_BB_Ribbon;
			EXPECT_EQ(bb.m_SortScratch, host->m_IndicesScratch);
			for (u32 v = 0; v < 2; ++v)
			{
				const Drawers::CRibbon_Exec_Indices	&exec = host->m_PerViewOutputs[v].m_Exec_Indices;
				if (flags == 0)
					EXPECT_EQ(exec.m_Scratch, nullptr);
				else
					EXPECT_EQ(exec.m_Scratch, static_cast<u8*>(host->m_IndicesScratch) + bb.m_SortScratchSize + v * Drawers::IndicesScratchSize(exec, bb));
				SBuffers	reference;
				reference.Allocate(bb.m_TotalVertices, bb.m_TotalIndices, true);
				// The host maps only indices and positions, so the other streams are copied into
				// the reference to leave the comparison to what the drawer wrote.
				reference.m_Texcoords = host->m_PerView[v].m_Texcoords;
				reference.m_Sizes = host->m_PerView[v].m_Sizes;
				const SView	view(CFloat3(views[v].m_InvViewMatrix[3].x(), views[v].m_InvViewMatrix[3].y(), views[v].m_InvViewMatrix[3].z()), flags != 0);
				SView	matrixView = view;
				matrixView.m_Matrix = views[v].m_InvViewMatrix;
				ReferenceFill(scene.Pointers(), reference, matrixView, false);
				EXPECT_TRUE(host->m_PerView[v] == reference) << v;
				u32	next = 0, calls = 0, particles = 0;
				for (u32 d = 0; d < drawCalls.Count(); ++d)
				{
					// A call's mask holds exactly its view's bit, 1 for view 0 and 2 for view 1.
					if (masks[d] != (1u << v))
						continue;
					// Each call must start where the view's previous one ended. With the total
					// checked after the loop, this proves that the slices cover the index buffer
					// without gap or overlap.
					EXPECT_EQ(drawCalls[d].m_IndexStart, next);
					// Slicing cuts the index range only; each call still refers to all vertices of
					// the batch.
					EXPECT_EQ(drawCalls[d].m_VertexCount, bb.m_TotalVertices);
					next += drawCalls[d].m_IndexCount;
					particles += drawCalls[d].m_ParticleCount;
					++calls;
				}
				EXPECT_EQ(next, bb.m_TotalIndices);
				EXPECT_EQ(particles, bb.m_TotalParticles);
				// Only the sorted first view may have several calls. Having none would already
				// fail the index total above.
				EXPECT_EQ(calls > 1, v == 0 && flags != 0) << calls;
				EXPECT_LE(calls, 5u);
			}
			// The slices of view 0 come before view 1's one call.
			EXPECT_EQ(masks[masks.Count() - 1], 2u);
		}
	}

	TEST(RibbonSlices, FindRibbonParticlePositionOverMaskedPages)
	{
		CFloat3	page0[4] = { CFloat3(0.0f), CFloat3(1.0f), CFloat3(2.0f), CFloat3(3.0f) };
		CFloat3	page1[3] = { CFloat3(10.0f), CFloat3(11.0f), CFloat3(12.0f) };
		const u8	mask0[4] = { 1, 0, 1, 1 };
		SRibbonPageStreams	pages[2] = {};
		pages[0].m_Positions = TStridedMemoryView<const CFloat3>(page0, 4);
		pages[0].m_Enabled = TStridedMemoryView<const u8>(mask0, 4);
		// The drawn count must agree with the mask: three of the four particles are enabled. Page
		// 1 has no mask, so all three of its particles count.
		pages[0].m_DrawnCount = 3;
		pages[1].m_Positions = TStridedMemoryView<const CFloat3>(page1, 3);
		pages[1].m_DrawnCount = 3;
		Drawers::SRibbon_Batch	batches[2];
		// With one page per batch, the lookup has to carry its count across batches: page-order
		// position 3 is the first particle of batch 1.
		batches[0].m_PageViews = &pages[0];
		batches[0].m_PageCount = 1;
		batches[1].m_PageViews = &pages[1];
		batches[1].m_PageCount = 1;
		// Page-order position i holds first vertex offsets[i].
		const u32	offsets[6] = { 8, 0, 20, 4, 12, 16 };
		// Offset 0 is at position 1, and the mask skips particle 1, so it finds particle 2 with x
		// 2. Offset 4 is at position 3, the first particle of page 1, with x 10. No entry holds
		// 24; the result must still be a readable position, with x 0.
		const std::pair<u32, float>	cases[] = { { 8, 0.0f }, { 0, 2.0f }, { 20, 3.0f }, { 4, 10.0f }, { 16, 12.0f }, { 24, 0.0f } };
		for (const auto &c : cases)
		{
			const CFloat3	*p = FindRibbonParticlePosition(c.first, TMemoryView<const u32>(offsets, 6), TMemoryView<const Drawers::SRibbon_Batch>(batches, 2));
			EXPECT_EQ(p->x(), c.second) << c.first;
		}
	}
}
