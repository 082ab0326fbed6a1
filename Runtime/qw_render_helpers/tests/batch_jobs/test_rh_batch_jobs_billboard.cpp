// The CPU billboard batch drawer: generated inputs, view dependence, batch
// compatibility, per-view inputs, a whole render through a host-like drawer
// over plain memory (per-view sorted indices and depth slices), and the
// slice helpers.
#include "rh_billboard_scene.h"
#include "rh_batch_jobs_billboard.h"

#include <array>

namespace RhBillboardTest
{
	namespace
	{
		typedef TTestRenderer<0>	SRenderer;		// billboards

		// The host: buffers in plain memory, mapped into every exec output.
		class CHostDrawer : public CRendererBatchJobs_Billboard_CPUBB
		{
		public:
			// Reads the billboarder's vertex and index totals, so those must be known by the time
			// the step calls it. Every set gets the full size, whether or not all its inputs will
			// be generated.
			bool	AllocBuffers(SRenderContext &) override
			{
				const u32	views = m_DrawPass->m_ToGenerate.m_PerViewGeneratedInputs.Count();
				m_Shared.Allocate(m_BB_Billboard.m_TotalVertices, m_BB_Billboard.m_TotalIndices, m_Wide);
				// MapBuffers stores raw pointers into these vectors, so they must not be
				// reassigned or resized between mapping and the end of the tasks.
				m_PerView.assign(views, SBuffers());
				for (SBuffers &b : m_PerView)
					b.Allocate(m_BB_Billboard.m_TotalVertices, m_BB_Billboard.m_TotalIndices, m_Wide);
				return true;
			}
			// Maps only what the masks ask for: the shared mask decides for the shared buffers,
			// and each view's own mask for that view's buffers.
			bool	MapBuffers(SRenderContext &) override
			{
				const u64	g = m_DrawPass->m_ToGenerate.m_GeneratedInputs;
				if (g & GenInput_Indices)
					MapIndices(m_Exec_Indices, m_Shared);
				if (g & GenInput_Position)
					MapPositions(m_Exec_Geometry, m_Shared);
				for (SBillboardViewOutputs &o : m_PerViewOutputs)
				{
					// The cast keeps the low 32 bits, which hold the input flags. The upper half
					// carries the view index, as the per-view inputs test below expects.
					const u32	vg = u32(m_DrawPass->m_ToGenerate.m_PerViewGeneratedInputs[o.m_ViewIndex]);
					if (vg & GenInput_Indices)
						MapIndices(o.m_Exec_Indices, m_PerView[o.m_ViewIndex]);
					if (vg & GenInput_Position)
						MapPositions(o.m_Exec_Geometry, m_PerView[o.m_ViewIndex]);
				}
				return true;
			}
			void	MapIndices(Drawers::CBillboard_Exec_Indices &exec, SBuffers &b)
			{
				// The exec takes an untyped pointer, so the m_Indices32 flag is what tells it the
				// element width. It must agree with the width used in Allocate.
				exec.m_Indices = m_Wide ? static_cast<void*>(b.m_Indices32.data()) : static_cast<void*>(b.m_Indices16.data());
				exec.m_IndexCount = u32(m_Wide ? b.m_Indices32.size() : b.m_Indices16.size());
				exec.m_Indices32 = m_Wide;
			}
			static void	MapPositions(Drawers::CBillboard_Exec_Geometry &exec, SBuffers &b)
			{
				exec.m_Positions.m_Data = b.m_Positions.data();
				exec.m_Positions.m_Count = u32(b.m_Positions.size());
			}

			SBuffers				m_Shared;
			std::vector<SBuffers>	m_PerView;
			// Set this before Step_AllocBuffers, since allocation and mapping both depend on it.
			bool					m_Wide = true;
		};

		class BillboardBatchJobs : public CBillboardWorldTest {};
	}

	TEST_F(BillboardBatchJobs, SetupGeneratesInputsFromCacheFlags)
	{
		// Cache flags and the inputs they require. 0x2 is present in every row; 0x4 adds 0x10,
		// 0x40 adds 0x20, and 0x600 adds 0xC. 0x80 adds 0x20000 within 0xC4 but nothing when it
		// stands alone.
		const std::pair<u16, u32>	cases[] = {
			{ 0x0, 0x2 }, { 0x4, 0x12 }, { 0x44, 0x32 }, { 0xC4, 0x20032 }, { 0x80, 0x2 }, { 0x600, 0xE },
		};
		for (const auto &c : cases)
		{
			SRenderer	r(c.first);
			TRefPtr<CRendererBatchJobs_Billboard_CPUBB>	drawer = Mem::New<CRendererBatchJobs_Billboard_CPUBB>();
			ASSERT_TRUE(drawer->Setup(r.m_Renderer.Get(), nullptr, nullptr, CParticleStorage_MainMemory::StaticStorageClass()));
			EXPECT_EQ(drawer->m_RequiredInputs, c.second) << c.first;
			// The bits in 0xE are kept out of the shared inputs, as they are handed out per view:
			// 0x20032 leaves 0x20030, and 0xE leaves 0.
			EXPECT_EQ(drawer->DrawPass()->m_ToGenerate.m_GeneratedInputs, c.second & ~0xEu);
			// The same renderer is refused when its particles live in another storage class.
			EXPECT_FALSE(drawer->Setup(r.m_Renderer.Get(), nullptr, nullptr, CStringId("GPU")));
		}
		SRendererDeclaration	ribbon;
		// Renderer class 1 is not a billboard, so Setup must refuse it even with main-memory
		// storage.
		TRefPtr<CRendererDataBase>	r = CRendererDataBase::Create(1, ribbon);
		TRefPtr<CRendererBatchJobs_Billboard_CPUBB>	drawer = Mem::New<CRendererBatchJobs_Billboard_CPUBB>();
		EXPECT_FALSE(drawer->Setup(r.Get(), nullptr, nullptr, CParticleStorage_MainMemory::StaticStorageClass()));
	}

	// View dependence only grows as renderers are added: planar quads leave it off, one
	// screen-facing renderer turns it on, and a further planar one does not turn it off again.
	TEST_F(BillboardBatchJobs, ViewDependenceGrowsAndNeedsViews)
	{
		namespace Ids = RendererPropertyIds::Module;
		SRenderer	planar(0, { IntProperty(Ids::General_BillboardingMode, 5) });
		SRenderer	screen(0, { IntProperty(Ids::General_BillboardingMode, 0) });
		// Has no mode property, to check that the default mode counts as view dependent.
		SRenderer	none(0);
		TRefPtr<CRendererBatchJobs_Billboard_CPUBB>	drawer = Mem::New<CRendererBatchJobs_Billboard_CPUBB>();
		ASSERT_TRUE(drawer->Setup(planar.m_Renderer.Get(), nullptr, nullptr, CParticleStorage_MainMemory::StaticStorageClass()));
		drawer->OnRendererAdded(planar.m_Renderer.Get());
		drawer->OnRendererAdded(planar.m_Renderer.Get());
		EXPECT_FALSE(drawer->m_IsViewDependent);
		drawer->OnRendererAdded(screen.m_Renderer.Get());
		drawer->OnRendererAdded(planar.m_Renderer.Get());
		EXPECT_TRUE(drawer->m_IsViewDependent);
		SRenderContext	ctx;
		// The pass has no views, and a view-dependent drawer cannot size its per-view outputs
		// without them.
		EXPECT_FALSE(drawer->Step_AllocBuffers(ctx));		// logs the missing views
		TRefPtr<CRendererBatchJobs_Billboard_CPUBB>	other = Mem::New<CRendererBatchJobs_Billboard_CPUBB>();
		other->OnRendererAdded(none.m_Renderer.Get());
		EXPECT_TRUE(other->m_IsViewDependent);
	}

	TEST_F(BillboardBatchJobs, RenderersCompatibility)
	{
		namespace Ids = RendererPropertyIds::Module;
		// m_SortModeOnA sets the property on the first renderer only, so that an explicit default
		// is compared with an absent one.
		struct SCase { u16 m_FlagsA, m_FlagsB; bool m_NaN; bool m_SortModeOnA; bool m_Compatible; };
		const SCase	cases[] = {
			{ 0x4, 0x4 | 0x8, false, false, true },		// flip U is per request
			{ 0x4, 0x4 | 0x40, false, false, false },		// second UV set
			{ 0x4, 0x4, true, false, false },				// NaN camera offsets never match
			{ 0x4, 0x4, false, true, true },				// sort mode 0 is the default
		};
		for (const SCase &c : cases)
		{
			std::vector<SRendererProperty>	pa, pb;
			if (c.m_NaN)
			{
				// NaN compares unequal to itself, so two renderers with the same NaN offset are
				// still kept apart.
				pa.push_back(FloatProperty(Ids::Transparent_CameraSortOffset, NAN));
				pb.push_back(FloatProperty(Ids::Transparent_CameraSortOffset, NAN));
			}
			if (c.m_SortModeOnA)
				pa.push_back(IntProperty(Ids::Transparent_SortMode, 0));
			SRenderer	a(c.m_FlagsA), b(c.m_FlagsB);
			// The properties are added after the renderer was created. The NaN row can only give
			// its expected result if the compatibility check sees these late additions.
			for (const SRendererProperty &p : pa)
				a.m_Declaration.m_Properties.PushBack(p);
			for (const SRendererProperty &p : pb)
				b.m_Declaration.m_Properties.PushBack(p);
			TRefPtr<CRendererBatchJobs_Billboard_CPUBB>	drawer = Mem::New<CRendererBatchJobs_Billboard_CPUBB>();
			// The drawer had no Setup; the answer has to come from the two renderers alone.
			EXPECT_EQ(drawer->AreRenderersCompatible(a.m_Renderer.Get(), b.m_Renderer.Get()), c.m_Compatible);
		}
	}

	// Covers who gets indices of their own. A sorted request gives them to each sorting view, and
	// per-view draw calls give them to every view even when nothing is sorted. The shared indices
	// remain as long as one view still relies on them, as in the second row, where view 1 does not
	// sort.
	TEST_F(BillboardBatchJobs, PerViewInputsGiveSortingViewsTheirIndices)
	{
		struct SCase { u16 m_RequestFlags; bool m_SecondSorts; bool m_PerViewCalls; u32 m_View0, m_View1; bool m_Shared; };
		const SCase	cases[] = {
			{ 1, true, false, 0xF, 0xF, false },
			{ 1, false, false, 0xF, 0xE, true },
			{ 0, true, false, 0xE, 0xE, true },
			{ 0, true, true, 0xF, 0xF, false },
		};
		for (const SCase &c : cases)
		{
			SRenderer	r(0);
			TRefPtr<CRendererBatchJobs_Billboard_CPUBB>	drawer = Mem::New<CRendererBatchJobs_Billboard_CPUBB>();
			ASSERT_TRUE(drawer->Setup(r.m_Renderer.Get(), nullptr, nullptr, CParticleStorage_MainMemory::StaticStorageClass()));
			SRendererBatchDrawPass	&pass = *drawer->DrawPass();
			SBillboard_DrawRequest	request;
			request.m_Flags = c.m_RequestFlags;
			pass.m_DrawRequests.PushBack(&request);
			SRenderViewDesc	views[2];
			// Only the second view is varied. The first keeps its default, which sorts: the second
			// row still expects 0xF for it.
			views[1].m_SortDrawCalls = c.m_SecondSorts;
			pass.m_Views = TStridedMemoryView<const SRenderViewDesc>(views, 2);
			pass.m_PerViewDrawCalls = c.m_PerViewCalls;
			pass.m_ToGenerate.m_PerViewGeneratedInputs.Resize(2);
			// Starts with the shared index bit set, so the last check shows whether the call
			// cleared it.
			pass.m_ToGenerate.m_GeneratedInputs = GenInput_Indices;
			// 0xE is the set of view-dependent inputs that each view receives; the index bit 0x1
			// comes on top, giving 0xF.
			drawer->BuildPerViewGeneratedInputs(pass, true, 0xE);
			EXPECT_EQ(pass.m_ToGenerate.m_PerViewGeneratedInputs[0], u64(c.m_View0));
			// The view index sits above bit 31, so view 1 in the second row is 0x10000000E. For
			// view 0 that part is zero.
			EXPECT_EQ(pass.m_ToGenerate.m_PerViewGeneratedInputs[1], u64(c.m_View1) | (1ull << 32));
			EXPECT_EQ((pass.m_ToGenerate.m_GeneratedInputs & GenInput_Indices) != 0, c.m_Shared);
		}
	}

	namespace
	{
		// The triangles of an index buffer, in any order.
		template<typename _Index>
		std::vector<std::array<u32, 3>>	Triangles(const std::vector<_Index> &indices)
		{
			// Sorting the triples removes the drawing order but keeps the order within each
			// triangle, so a flipped winding still shows up as a difference. Trailing indices that
			// do not fill a triangle are dropped.
			std::vector<std::array<u32, 3>>	out;
			for (size_t i = 0; i + 2 < indices.size(); i += 3)
				out.push_back({ indices[i], indices[i + 1], indices[i + 2] });
			std::sort(out.begin(), out.end());
			return out;
		}
	}

	// A whole render: two sorting views with per-view draw calls, quads alone
	// or mixed with capsules. Each view's positions equal the reference and its
	// indices the sorted reference (the same triangles, for mixed batches); the
	// slices of the slicing view split the index range in order.
	TEST_F(BillboardBatchJobs, RenderThroughHostWithSortedSlicingViews)
	{
		// Quads alone run with 32-bit indices only, which is why their exact comparison below
		// looks at m_Indices32 alone.
		const std::pair<bool, bool>	cases[] = { { false, true }, { true, true }, { true, false } };	// mixed, 32-bit indices
		for (const auto &[mixed, wide] : cases)
		{
			SCOPED_TRACE(testing::Message() << (mixed ? "quads and capsules" : "quads") << (wide ? ", 32-bit" : ", 16-bit"));
			// The fixed seed makes the generated particles repeat from run to run within each
			// case.
			std::mt19937	rng(21);
			SScene	scene(*m_World);
			scene.Add(0, { 32, 32, 17 }, rng, 5);
			if (mixed)
				scene.Add(4, { 32, 9 }, rng, 3);
			scene.Acquire();
			SRenderer	r(0x2);
			TRefPtr<CHostDrawer>	host = Mem::New<CHostDrawer>();
			host->m_Wide = wide;
			ASSERT_TRUE(host->Setup(r.m_Renderer.Get(), nullptr, nullptr, CParticleStorage_MainMemory::StaticStorageClass()));
			host->OnRendererAdded(r.m_Renderer.Get());
			SRendererBatchDrawPass	&pass = *host->DrawPass();
			for (SBillboard_DrawRequest &request : scene.m_Requests)
			{
				request.m_Flags = 0x3;		// sorted, sliceable
				request.m_MaxSize = 1.5f;
				// The pass keeps pointers into scene.m_Requests, so no request may be added to the
				// scene after this loop.
				pass.m_DrawRequests.PushBack(&request);
				pass.m_TotalParticleCount += request.m_EnabledParticleCount;
			}
			pass.m_Bounds = CAABB(CFloat3(-10.0f), CFloat3(10.0f));
			SRenderViewDesc	views[2];
			// Row 3 of the inverse view matrix is the camera position. The cameras sit on opposite
			// sides along z, so their back-to-front orders differ and one view's indices cannot
			// pass for the other's.
			views[0].m_InvViewMatrix[3] = CFloat4(0.0f, 0.0f, 30.0f, 1.0f);
			views[1].m_InvViewMatrix[3] = CFloat4(5.0f, -3.0f, -40.0f, 1.0f);
			views[1].m_MaxSliceCount = 0;		// sorted, but one draw call
			pass.m_Views = TStridedMemoryView<const SRenderViewDesc>(views, 2);
			pass.m_PerViewDrawCalls = true;
			// One mask per view; the host sizes its per-view buffers from this count.
			pass.m_ToGenerate.m_PerViewGeneratedInputs.Resize(2);
			SRenderContext	ctx;
			PPostRenderJob	job;
			// The steps depend on this order: allocation uses the totals, mapping hands out the
			// pointers, launching starts the writers, and waiting must finish before the buffers
			// are read.
			ASSERT_TRUE(host->Step_AllocBuffers(ctx));
			// Both views sort and have draw calls of their own, so no shared indices are left to
			// generate.
			EXPECT_EQ(pass.m_ToGenerate.m_GeneratedInputs & GenInput_Indices, 0u);
			ASSERT_TRUE(host->Step_MapBuffers(ctx));
			ASSERT_TRUE(host->Step_LaunchTasks(ctx, job));
			ASSERT_TRUE(host->Step_WaitForBillboardingTasks(ctx));
			TArray<SDrawCallDesc>	drawCalls;
			TArray<u32>				masks;
			ASSERT_TRUE(host->Step_EmitDrawCalls(drawCalls, masks));
			ASSERT_EQ(drawCalls.Count(), masks.Count());

			const Drawers::CBillboard_CPU	&bb = host->m_BB_Billboard;
			EXPECT_EQ(bb.m_MixedIndexCounts, mixed);
			for (u32 v = 0; v < 2; ++v)
			{
				SBuffers	reference;
				reference.Allocate(bb.m_TotalVertices, bb.m_TotalIndices, wide);
				const CFloat3	origin(views[v].m_InvViewMatrix[3].x(), views[v].m_InvViewMatrix[3].y(), views[v].m_InvViewMatrix[3].z());
				// Filled from the same billboarder layout with this view's matrix and origin, so
				// any difference lies in the generated data and not in the offsets.
				ReferenceFill(bb, reference, views[v].m_InvViewMatrix, true, origin);
				// Compares bits, so even a rounding difference in a position fails.
				EXPECT_EQ(0, memcmp(host->m_PerView[v].m_Positions.data(), reference.m_Positions.data(), reference.m_Positions.size() * sizeof(CFloat3))) << v;
				if (mixed)
				{
					// With mixed index counts only the set of triangles is checked; their order
					// may differ from the reference.
					EXPECT_EQ(Triangles(host->m_PerView[v].m_Indices32), Triangles(reference.m_Indices32)) << v;
					EXPECT_EQ(Triangles(host->m_PerView[v].m_Indices16), Triangles(reference.m_Indices16)) << v;
				}
				else
					EXPECT_EQ(host->m_PerView[v].m_Indices32, reference.m_Indices32) << v;
				// next is where the following slice must start. Beginning at 0 and ending at the
				// total, it shows that the slices have neither gaps nor overlaps.
				u32	next = 0, calls = 0, particles = 0;
				for (u32 d = 0; d < drawCalls.Count(); ++d)
				{
					// Each draw call belongs to exactly one view, so its mask must be that view's
					// single bit.
					if (masks[d] != (1u << v))
						continue;
					EXPECT_EQ(drawCalls[d].m_IndexStart, next);
					next += drawCalls[d].m_IndexCount;
					particles += drawCalls[d].m_ParticleCount;
					++calls;
				}
				EXPECT_EQ(next, bb.m_TotalIndices);
				EXPECT_EQ(particles, bb.m_TotalParticles);
				// View 0 must be cut into several slices, while view 1, with a slice count of 0,
				// must come out as a single call.
				EXPECT_EQ(calls > 1, v == 0) << calls;
				EXPECT_LE(calls, 5u);
			}
		}
	}

	TEST(BillboardSlices, SliceCountAndBounds)
	{
		// Depth range 10 along z.
		const CAABB	bounds(CFloat3(-1.0f, -2.0f, 0.0f), CFloat3(1.0f, 2.0f, 10.0f));
		// Minimum slice depth, then the expected count and depth for a range of 10. 3 fits three
		// times and stays the depth; 1 would give ten slices, so the cap of 5 applies with depth
		// 10 / 5 = 2; 0 also ends at the cap; 20 exceeds the range and still gives one slice.
		const std::pair<float, SSliceCount>	cases[] = {
			{ 3.0f, { 3, 3.0f } }, { 1.0f, { 5, 2.0f } }, { 0.0f, { 5, 2.0f } }, { 20.0f, { 1, 20.0f } },
		};
		for (const auto &c : cases)
		{
			const SSliceCount	sc = ComputeSliceCount(5, bounds, CFloat3(0.0f, 0.0f, 20.0f), CFloat3(0.0f, 0.0f, 1.0f), c.first);
			EXPECT_EQ(sc.m_Count, c.second.m_Count) << c.first;
			EXPECT_EQ(sc.m_Depth, c.second.m_Depth) << c.first;
		}
		// World-aligned view at z = 20: x and y extents stay; the depth spans
		// twice the farther face from the mid-distance plane.
		SRenderViewDesc	view;
		view.m_InvViewMatrix[3] = CFloat4(0.0f, 0.0f, 20.0f, 1.0f);
		// The two distances enclose one slice; their mean, 13, is the mid-distance plane.
		const CAABB	slice = ComputeSliceBounds(bounds, view, 14.0f, 12.0f);
		EXPECT_EQ(slice.m_Min.x(), -1.0f);
		EXPECT_EQ(slice.m_Max.x(), 1.0f);
		EXPECT_EQ(slice.m_Min.y(), -2.0f);
		EXPECT_EQ(slice.m_Max.y(), 2.0f);
		// d = -20 + 13 = -7; faces at cz +- 5 = -5 +- 5: farther one 7 away.
		EXPECT_EQ(slice.m_Max.z() - slice.m_Min.z(), 14.0f);
	}

	TEST(BillboardSlices, FindParticlePositionOverMaskedPages)
	{
		CFloat3	page0[4] = { CFloat3(0.0f), CFloat3(1.0f), CFloat3(2.0f), CFloat3(3.0f) };
		CFloat3	page1[3] = { CFloat3(10.0f), CFloat3(11.0f), CFloat3(12.0f) };
		const u8	mask0[4] = { 1, 0, 1, 1 };
		const u8	mask1[3] = { 1, 1, 1 };
		const TStridedMemoryView<const CFloat3>	positions[2] = { TStridedMemoryView<const CFloat3>(page0, 4), TStridedMemoryView<const CFloat3>(page1, 3) };
		const TStridedMemoryView<const u8>		enabled[2] = { TStridedMemoryView<const u8>(mask0, 4), TStridedMemoryView<const u8>(mask1, 3) };
		// Enabled particles per page, not slots: page 0 has four slots but counts three.
		const u32	counts[2] = { 3, 3 };
		// Two quads (vertices 0-7), then capsules of 6 vertices.
		const std::pair<u32, float>	cases[] = { { 0, 0.0f }, { 5, 2.0f }, { 8, 3.0f }, { 14, 10.0f }, { 26, 12.0f }, { 32, 0.0f } };
		for (const auto &c : cases)
		{
			const CFloat3	*p = FindParticlePosition(c.first, 2, TMemoryView<const TStridedMemoryView<const CFloat3>>(positions, 2),
												  TMemoryView<const TStridedMemoryView<const u8>>(enabled, 2), TMemoryView<const u32>(counts, 2));
			// The pointer is dereferenced for the out-of-range vertex too, so the function must
			// return a valid position there and not null.
			EXPECT_EQ(p->x(), c.second) << c.first;
		}
	}
}
