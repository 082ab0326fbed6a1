// The image-atlas resource descriptor: procedural and external atlases, the
// reload subscription, the views of its runtime descriptor and equivalence.
#include "resource_world.h"

#include "ps_samplers_grid.h"
#include "ps_samplers_image_atlas.h"

namespace
{
	using namespace QwResourceTest;
	typedef CResourceDescriptor_ImageAtlas	A;
	typedef CParticleSamplerDescriptor_ImageAtlas_Default	V;

	class ImageAtlasDesc : public ResourceDescTest
	{
	protected:
		// The handler serves a 4 x 1 atlas of four rectangles from memory, so external paths need
		// no file on disk.
		void	SetUp() override
		{
			ResourceDescTest::SetUp();
			ASSERT_TRUE(m_Manager.Mapper().RegisterHandler<CRectangleList>(&m_Handler));
			m_Handler.m_Files["atlas/fire.qwat"] = CRectangleList::CreateFromSubdivisions(CUint2(4, 1));
			m_Desc = New<A>();
			ASSERT_NE(m_Desc, nullptr);
		}
		// The descriptor goes first, since it may still sit in the reload list of an atlas held by
		// the handler.
		void	TearDown() override
		{
			m_Desc = nullptr;
			ResourceDescTest::TearDown();
			m_Manager.Mapper().UnregisterHandler<CRectangleList>(&m_Handler);
		}

		static V	*Views(const A &desc) { return static_cast<V*>(desc.m_SamplerDescriptor.Get()); }
		// Sets the path before the source, so that the change to External already finds the path
		// to load.
		static void	External(A &desc, const char *path)
		{
			Set(&desc, "AtlasDefinition", CString(path));
			Set(&desc, "AtlasSource", u32(A::AtlasSource_External));
		}

		TTestHandler<CRectangleList>	m_Handler;
		PResourceDescriptor_ImageAtlas	m_Desc;
	};

	TEST_F(ImageAtlasDesc, ProceduralSubdivisions)
	{
		// m_Rects is the expected rectangle count, with 0 standing for no atlas at all.
		struct SCase { CInt2 m_Subdiv; u32 m_Rects; };
		const SCase	cases[] = {
			{ CInt2(1, 1), 0 }, { CInt2(3, 2), 6 }, { CInt2(2, 1), 2 }, { CInt2(1, 5), 5 },
			{ CInt2(16383, 1), 16383 }, { CInt2(16383, 2), 0 }, { CInt2(-4, 3), 0 }, { CInt2(0, 3), 0 },
		};
		for (const SCase &c : cases)
		{
			// Stored directly: values outside the field's limits come from files.
			m_Desc->m_AtlasSubdiv = c.m_Subdiv;
			// The direct write above runs no edit callback, so the callback is called by hand to
			// rebuild the atlas and the views.
			ASSERT_TRUE(m_Desc->_OnAtlasFieldModified());
			const V	*views = Views(*m_Desc);
			ASSERT_NE(views, nullptr);
			EXPECT_EQ(views->m_RectCount, c.m_Rects) << c.m_Subdiv.x() << "x" << c.m_Subdiv.y();
			EXPECT_EQ(m_Desc->Atlas() != nullptr, c.m_Rects != 0) << c.m_Subdiv.x() << "x" << c.m_Subdiv.y();
			if (c.m_Rects != 0)
			{
				EXPECT_EQ(views->m_Rects, m_Desc->Atlas()->m_Rects.Data());
				// Each rectangle adds 16 bytes to the footprint: a 3 x 2 grid has 6 and adds 96.
				EXPECT_EQ(views->MemoryFootprint(), sizeof(V) + 16u * c.m_Rects);
			}
		}
		// The product alone does not decide: 8192 x 8192 passes here, while 16383 x 2 in the table
		// above gives no atlas.
		EXPECT_TRUE(A::_SubdivisionsGiveAtlas(CInt2(8192, 8192)));
		EXPECT_FALSE(A::_SubdivisionsGiveAtlas(CInt2(8192, 8193)));
		EXPECT_EQ(m_Handler.m_Loads, 0u);
		// The same runtime descriptor throughout.
		const V	*views = Views(*m_Desc);
		ASSERT_TRUE(m_Desc->Build());
		EXPECT_EQ(Views(*m_Desc), views);
	}

	TEST_F(ImageAtlasDesc, ExternalAtlasesAndTheirReloadList)
	{
		// Has no effect while the source is External, but gives the 4 x 4 = 16 rectangles expected
		// once it returns to Procedural.
		Set(m_Desc.Get(), "AtlasSubdiv", CInt2(4, 4));
		External(*m_Desc, "");
		EXPECT_EQ(m_Desc->Atlas(), nullptr);
		EXPECT_EQ(Views(*m_Desc)->m_RectCount, 0u);
		EXPECT_EQ(m_Desc->_AtlasSubdivFieldState(), 2u);
		EXPECT_EQ(m_Desc->_AtlasDefinitionFieldState(), 0u);
		EXPECT_EQ(m_Desc->GetFieldDefinition(A::FindFieldIndex(CStringView("AtlasSubdiv")))->InvokeCallback(m_Desc.Get()), 1u);

		External(*m_Desc, "atlas/fire.qwat");
		CRectangleList	*fire = m_Handler.m_Files["atlas/fire.qwat"].Get();
		ASSERT_EQ(m_Desc->Atlas(), fire);
		EXPECT_EQ(Views(*m_Desc)->m_RectCount, 4u);
		// One entry per descriptor, even after the several edits that led here.
		EXPECT_EQ(fire->m_OnReloaded.Count(), 1u);

		// A second descriptor shares the list and keeps its own entry.
		PResourceDescriptor_ImageAtlas	twin = New<A>();
		External(*twin, "atlas/fire.qwat");
		EXPECT_EQ(twin->Atlas(), fire);
		EXPECT_EQ(fire->m_OnReloaded.Count(), 2u);
		EXPECT_EQ(m_Handler.Held(), 2);

		// Back to Procedural: the entry leaves the list before the grid is built.
		const u32	unloads = m_Handler.m_Unloads;
		Set(m_Desc.Get(), "AtlasSource", u32(A::AtlasSource_Procedural));
		EXPECT_EQ(fire->m_OnReloaded.Count(), 1u);
		EXPECT_EQ(m_Handler.m_Unloads, unloads + 1);
		EXPECT_EQ(m_Handler.Held(), 1);
		ASSERT_NE(m_Desc->Atlas(), nullptr);
		EXPECT_EQ(Views(*m_Desc)->m_RectCount, 16u);

		// Unlinking leaves the list and clears the views that point into it.
		twin->VirtualUnlink();
		EXPECT_EQ(fire->m_OnReloaded.Count(), 0u);
		EXPECT_EQ(twin->Atlas(), nullptr);
		EXPECT_EQ(Views(*twin)->m_Rects, nullptr);
		EXPECT_EQ(Views(*twin)->m_RectCount, 0u);
	}

	TEST_F(ImageAtlasDesc, AReloadOfTheFileRefreshesTheViewsAndTellsTheListeners)
	{
		// Empties the log, so that the check below covers only the load of the missing file.
		m_Log->Take();
		External(*m_Desc, "atlas/missing.qwat");
		CRectangleList	*kept = m_Desc->Atlas();
		ASSERT_NE(kept, nullptr);			// the handler kept the failure as an empty list
		EXPECT_TRUE(kept->Empty());
		EXPECT_EQ(Views(*m_Desc)->m_Rects, nullptr);
		EXPECT_EQ(kept->m_OnReloaded.Count(), 1u);
		EXPECT_TRUE(m_Log->Take().empty());

		u32	rebuilds = 0;
		struct SCounter { u32 *m_Count; void	Call(CResourceDescriptor_ImageAtlas *) { ++*m_Count; } };
		SCounter	counter{ &rebuilds };
		ASSERT_TRUE(m_Desc->m_RebuildListeners.Add(TCallbackChain<CResourceDescriptor_ImageAtlas*>::Make<SCounter, &SCounter::Call>(&counter)));

		// The file arrives: the handler fills the list in place and broadcasts.
		PRectangleList	fresh = CRectangleList::CreateFromSubdivisions(CUint2(3, 3));
		// The contents are swapped into the list already held. The object keeps its address, and
		// with it the subscription, while the rectangle storage changes, so the views have to be
		// refilled.
		kept->SwapContents(*fresh);
		m_Handler.m_Files["atlas/missing.qwat"] = kept;
		kept->m_OnReloaded.Broadcast(kept);
		EXPECT_EQ(m_Desc->Atlas(), kept);
		EXPECT_EQ(Views(*m_Desc)->m_RectCount, 9u);
		EXPECT_EQ(Views(*m_Desc)->m_Rects, kept->m_Rects.Data());
		EXPECT_EQ(kept->m_OnReloaded.Count(), 1u);
		// One broadcast leads to one notice, although the descriptor sets up its views again.
		EXPECT_EQ(rebuilds, 1u);

		Views(*m_Desc)->ClearAtlasData();
		const V	*views = Views(*m_Desc);
		EXPECT_EQ(views->m_Rects, nullptr);
		EXPECT_EQ(views->m_RectCount, 0u);
		EXPECT_EQ(views->m_TrimmedVertexCount, 0u);
		EXPECT_EQ(views->m_TrimData0, nullptr);
		EXPECT_EQ(views->m_TrimData0Count, 0u);
		EXPECT_EQ(views->m_TrimData1, nullptr);
		EXPECT_EQ(views->m_TrimData1Count, 0u);
		// The listener points at the local counter, and m_Desc lives on until TearDown, so it is
		// removed before the counter goes out of scope.
		m_Desc->m_RebuildListeners.Clear();
	}

	TEST_F(ImageAtlasDesc, Equivalence)
	{
		struct SSide { u32 m_Source; CInt2 m_Subdiv; const char *m_Path; };
		struct SCase { SSide m_A, m_B; bool m_Equivalent; };
		// Only the field used by the source counts: the path for source 1, the subdivisions for
		// source 0. Different sources are never equivalent here, even with equal fields.
		const SCase	cases[] = {
			{ { 1, CInt2(2, 2), "a.qwat" }, { 1, CInt2(5, 3), "a.qwat" }, true },
			{ { 1, CInt2(2, 2), "a.qwat" }, { 1, CInt2(2, 2), "b.qwat" }, false },
			{ { 0, CInt2(2, 2), "a.qwat" }, { 0, CInt2(2, 2), "b.qwat" }, true },
			{ { 0, CInt2(2, 2), "a.qwat" }, { 0, CInt2(2, 3), "a.qwat" }, false },
			{ { 0, CInt2(2, 2), "a.qwat" }, { 1, CInt2(2, 2), "a.qwat" }, false },
		};
		PResourceDescriptor_ImageAtlas	b = New<A>();
		for (const SCase &c : cases)
		{
			m_Desc->m_AtlasSource = c.m_A.m_Source;
			m_Desc->m_AtlasSubdiv = c.m_A.m_Subdiv;
			m_Desc->m_AtlasDefinition = c.m_A.m_Path;
			b->m_AtlasSource = c.m_B.m_Source;
			b->m_AtlasSubdiv = c.m_B.m_Subdiv;
			b->m_AtlasDefinition = c.m_B.m_Path;
			// The streamed value is the index of the failing case in the table.
			EXPECT_EQ(m_Desc->IsEquivalent(b.Get()), c.m_Equivalent) << (&c - cases);
		}
		EXPECT_FALSE(m_Desc->IsEquivalent(nullptr));
		const PResourceDescriptor	grid = New<CResourceDescriptor_Grid>();
		EXPECT_FALSE(m_Desc->IsEquivalent(grid.Get()));
	}
}
