// The CPU ribbon execs on hand-made work records of a sorted batch: vertex
// windows, index limits, field copies per vertex and per particle, texture
// coordinate choices, and the scratch and registration of index execs.
#include "rh_ribbon_scene.h"

namespace RhRibbonTest
{
	namespace
	{
		class RibbonExecs : public CWorldTest
		{
		public:
			// One request of chains (5, 3), sorted by an inline launch.
			void	SetUp() override
			{
				CWorldTest::SetUp();
				std::mt19937	rng(2);
				m_Scene = std::make_unique<SScene>(*m_World);
				m_Scene->Add({ 5, 3 }, 64, rng);
				m_Scene->Acquire();
				m_Requests = m_Scene->Pointers();
				m_Drawer.m_UseWorkerPool = false;
				ASSERT_TRUE(Prepare(m_Drawer, m_Requests));
				m_Scratch.Give(m_Drawer);
				m_Drawer.LaunchTasks(nullptr, false);
				m_Drawer.WaitTasks(false);
			}
			void	TearDown() override
			{
				m_Drawer.ClearAndFree();
				m_Scene.reset();
				CWorldTest::TearDown();
			}

			Drawers::SRibbon_WorkRecord	Work(u32 start, u32 count)
			{
				return Drawers::SRibbon_WorkRecord{ &m_Drawer.Batches()[0], &m_Drawer, start, start * 4, start * 6, count, count * 4, count * 6 };
			}
			// The field value of sorted particle k.
			template<typename T>
			T	Sorted(u32 k, u32 stream) const
			{
				const Drawers::SRibbon_Batch	&b = m_Drawer.Batches()[0];
				const SRibbonParticleIndex		&e = b.m_Sorter->m_SortedEntries[k];
				const CParticleStreamToRender_MainMemory	*s = m_Requests[0]->StreamToRender_MainMemory();
				const TStridedMemoryView<const u8>	v = s->StreamView(*s->Page(e.m_Page), stream);
				T	out;
				memcpy(&out, v.Data() + u64(e.m_Particle) * v.Stride(), sizeof(T));
				return out;
			}

			std::unique_ptr<SScene>		m_Scene;
			std::vector<const SRibbon_DrawRequest*>	m_Requests;
			Drawers::CRibbon_CPU		m_Drawer;
			SSortScratch				m_Scratch;
		};
	}

	TEST_F(RibbonExecs, GeometryAndIndexWindows)
	{
		std::vector<CFloat3>	positions(32, CFloat3(-7.0f));
		Drawers::CRibbon_Exec_Geometry	geometry;
		geometry.m_Positions.m_Data = positions.data();
		geometry.m_Positions.m_Count = 8;		// the record below starts at vertex 8
		Drawers::SRibbon_WorkRecord	work = Work(2, 3);
		geometry(&work);
		for (const CFloat3 &p : positions)
			EXPECT_EQ(p.x(), -7.0f);
		geometry.m_Positions.m_Count = 32;
		geometry(&work);
		EXPECT_NE(positions[8].x(), -7.0f);
		EXPECT_EQ(positions[20].x(), -7.0f);		// 3 particles, 12 vertices

		// A vertex limit that admits 3 of 5 particles: 2 x 6 zeros after them.
		for (const bool wide : { true, false })
		{
			std::vector<u32>	i32(48, 0xAAAAAAAAu);
			std::vector<u16>	i16(48, 0xAAAA);
			Drawers::CRibbon_Exec_Indices	indices;
			indices.m_Indices32 = wide;
			indices.m_Indices = wide ? static_cast<void*>(i32.data()) : static_cast<void*>(i16.data());
			indices.m_IndexCount = 48;
			indices.m_VertexLimit = 3 * 4 + 2;
			Drawers::SRibbon_WorkRecord	five = Work(0, 5);
			indices(&five);
			for (u32 k = 0; k < 30; ++k)
			{
				const u32	value = wide ? i32[k] : i16[k];
				if (k < 18)
				{
					EXPECT_LT(value, 12u) << k;
				}
				else
					EXPECT_EQ(value, 0u) << k;
			}
			EXPECT_EQ(wide ? i32[30] : i16[30], wide ? 0xAAAAAAAAu : 0xAAAAu);
		}
	}

	TEST_F(RibbonExecs, FieldCopies)
	{
		// Per vertex (v = 4) over a, b, c: a a b b b b c c c c c c; a lone
		// particle fills its whole block.
		std::vector<float>	out(16, -1.0f);
		Drawers::CRibbon_Exec_CopyField::SField	field;
		field.m_Output.m_Data = reinterpret_cast<u8*>(out.data());
		field.m_Output.m_Count = 16;
		field.m_Output.m_Stride = 4;
		Drawers::CRibbon_Exec_CopyField	copy;
		copy.m_Fields = TStridedMemoryView<const Drawers::CRibbon_Exec_CopyField::SField>(&field, 1);
		Drawers::SRibbon_WorkRecord	abc = Work(0, 3);
		copy(&abc);
		const float	a = Sorted<float>(0, R_Size), b = Sorted<float>(1, R_Size), c = Sorted<float>(2, R_Size);
		const float	expected[12] = { a, a, b, b, b, b, c, c, c, c, c, c };
		for (u32 j = 0; j < 12; ++j)
			EXPECT_EQ(out[j], expected[j]) << j;
		EXPECT_EQ(out[12], -1.0f);
		Drawers::SRibbon_WorkRecord	lone = Work(3, 1);
		copy(&lone);
		for (u32 j = 12; j < 16; ++j)
			EXPECT_EQ(out[j], Sorted<float>(3, R_Size)) << j;

		// Slices of a run: a slice inside its run gives its last half block to
		// the run's next particle, as the whole run would, unless that block
		// is past the output's end; slices of a split run give the run's bytes.
		struct SSliceCase { u32 m_Start, m_Count, m_RunEnd, m_OutputCount; float m_Last[2]; };
		const SSliceCase	slices[] = {
			{ 0, 2, 3, 16, { c, c } },		// inside its run: c's value on its last half block
			{ 0, 2, 2, 16, { b, b } },		// ends its run: b repeats
			{ 0, 2, 3, 8, { b, b } },		// c's block is past the output: b repeats
			{ 0, 2, 0, 16, { b, b } },		// no run end: the slice is its run
		};
		for (const SSliceCase &k : slices)
		{
			std::vector<float>	values(16, -1.0f);
			field.m_Output.m_Data = reinterpret_cast<u8*>(values.data());
			field.m_Output.m_Count = k.m_OutputCount;
			Drawers::SRibbon_WorkRecord	slice = Work(k.m_Start, k.m_Count);
			slice.m_RunEnd = k.m_RunEnd;
			copy(&slice);
			const float	head[6] = { a, a, b, b, b, b };
			for (u32 j = 0; j < 6; ++j)
				EXPECT_EQ(values[j], head[j]) << k.m_RunEnd << " " << k.m_OutputCount << " " << j;
			EXPECT_EQ(values[6], k.m_Last[0]) << k.m_RunEnd << " " << k.m_OutputCount;
			EXPECT_EQ(values[7], k.m_Last[1]) << k.m_RunEnd << " " << k.m_OutputCount;
			EXPECT_EQ(values[8], -1.0f) << k.m_RunEnd << " " << k.m_OutputCount;
		}
		Drawers::SRibbon_WorkRecord	first = Work(0, 2), second = Work(2, 1);
		first.m_RunEnd = second.m_RunEnd = 3;
		std::fill(out.begin(), out.end(), -1.0f);
		field.m_Output.m_Data = reinterpret_cast<u8*>(out.data());
		field.m_Output.m_Count = 16;
		copy(&second);
		copy(&first);
		for (u32 j = 0; j < 12; ++j)
			EXPECT_EQ(out[j], expected[j]) << j;

		// Per particle, by element size; an unsupported size asserts and is skipped.
		struct SCase { u32 m_Type; u32 m_Stream; u32 m_Size; bool m_Copied; };
		const SCase	cases[] = {
			{ BaseType_Float, R_Size, 4, true }, { BaseType_Int2, R_Self, 8, true }, { BaseType_Float3, R_Position, 12, true }, { BaseType_Bool3, R_Enabled, 3, false },
		};
		SRibbon_DrawRequest	&request = m_Scene->m_Requests[0];
		for (const SCase &k : cases)
		{
			request.m_AdditionalInputs[0] = SAdditionalInput{ k.m_Type, k.m_Stream, 0 };
			std::vector<u8>	bytes(8 * 16, 0xCD);
			field.m_Output.m_Data = bytes.data();
			field.m_Output.m_Count = 8;
			field.m_Output.m_Stride = 16;		// elements addressed by the output's stride
			copy.m_PerVertex = false;
			CAssertRecorder	asserts;
			Drawers::SRibbon_WorkRecord	tail = Work(5, 3);
			copy(&tail);
			EXPECT_EQ(asserts.s_Count, k.m_Copied ? 0u : 1u) << k.m_Size;
			for (u32 p = 0; p < 8; ++p)
			{
				if (p < 5 || !k.m_Copied)
				{
					EXPECT_EQ(bytes[p * 16], 0xCD) << k.m_Size << " " << p;
					continue;
				}
				const TStridedMemoryView<const u8>	v = request.StreamToRender_MainMemory()->StreamView(*request.StreamToRender_MainMemory()->Page(0), k.m_Stream);
				const SRibbonParticleIndex	&e = m_Drawer.Batches()[0].m_Sorter->m_SortedEntries[p];
				EXPECT_EQ(0, memcmp(&bytes[p * 16], v.Data() + u64(e.m_Particle) * v.Stride(), k.m_Size)) << k.m_Size << " " << p;
				EXPECT_EQ(bytes[p * 16 + k.m_Size], 0xCD);
			}
		}
		// A constant (stride 0) stream fills the window with its value, per
		// particle and per vertex.
		request.m_AdditionalInputs[0] = SAdditionalInput{ BaseType_Float, R_Constant, 0 };
		EXPECT_EQ(request.StreamToRender_MainMemory()->StreamView(*request.StreamToRender_MainMemory()->Page(0), R_Constant).Stride(), 0u);
		for (const bool perVertex : { false, true })
		{
			std::vector<float>	values(16, -1.0f);
			field.m_Output.m_Data = reinterpret_cast<u8*>(values.data());
			field.m_Output.m_Count = 16;
			field.m_Output.m_Stride = 4;
			copy.m_PerVertex = perVertex;
			Drawers::SRibbon_WorkRecord	two = Work(1, 2);
			copy(&two);
			const u32	from = perVertex ? 4 : 1, to = perVertex ? 12 : 3;
			for (u32 j = 0; j < 16; ++j)
				EXPECT_EQ(values[j], j >= from && j < to ? 0.25f : -1.0f) << perVertex << " " << j;
		}
		request.m_AdditionalInputs[0] = SAdditionalInput{ BaseType_Float, R_Size, 0 };
	}

	TEST_F(RibbonExecs, TexcoordChoices)
	{
		SRibbon_DrawRequest	&request = m_Scene->m_Requests[0];
		TRefPtr<CRectangleList>	atlas = Mem::New<CRectangleList>();
		CRectangleList::SCorners	r;
		r.m_Corners[0] = CFloat2(0.5f, 1.0f);
		r.m_Corners[1] = CFloat2(1.0f, 1.0f);
		r.m_Corners[2] = CFloat2(1.0f, 0.5f);
		r.m_Corners[3] = CFloat2(0.5f, 0.5f);
		atlas->m_Corners.PushBack(r);
		const CRibbonBillboarder	*bb = m_Drawer.Batches()[0].m_Billboarder;
		std::vector<CFloat2>	plain(32, CFloat2(-1.0f));
		bb->FillDefaultTexcoords(TStridedMemoryView<CFloat2>(plain.data(), 32));
		struct SCase { bool m_Atlas; bool m_Plain; bool m_Second; bool m_PlainResult; bool m_SecondZero; };
		const SCase	cases[] = {
			{ true, true, true, true, false },		// plain wins over the atlas; nothing else written
			{ true, false, false, false, false },
			{ false, false, true, true, true },		// unflipped corners are the plain ones; second zeroed
		};
		for (const SCase &c : cases)
		{
			request.m_Atlas = c.m_Atlas ? atlas : TRefPtr<CRectangleList>();
			std::vector<CFloat2>	tc(32, CFloat2(-1.0f)), tc2(32, CFloat2(-1.0f));
			Drawers::CRibbon_Exec_Texcoords	exec;
			exec.m_Texcoords.m_Data = tc.data();
			exec.m_Texcoords.m_Count = 32;
			exec.m_Plain = c.m_Plain;
			if (c.m_Second)
			{
				exec.m_Texcoords2.m_Data = tc2.data();
				exec.m_Texcoords2.m_Count = 32;
			}
			Drawers::SRibbon_WorkRecord	work = Work(0, 8);
			exec(&work);
			EXPECT_EQ(memcmp(tc.data(), plain.data(), 32 * sizeof(CFloat2)) == 0, c.m_PlainResult);
			EXPECT_EQ(tc2[31].x(), c.m_SecondZero ? 0.0f : -1.0f);
			EXPECT_EQ(tc2[0].y(), c.m_SecondZero ? 0.0f : -1.0f);
		}
		request.m_Atlas = nullptr;
	}

	TEST_F(RibbonExecs, IndexScratchAndRegistration)
	{
		// n = 8 particles: even(9) x 16 + (11 & ~3) x 4.
		struct SCase { s32 m_Mode; bool m_AutoSort; u32 m_Scratch; bool m_Sorted; };
		const SCase	cases[] = { { 0, true, 0, false }, { -1, false, 0, false }, { -1, true, 8 * 16 + 8 * 4, true }, { 1, false, 8 * 16 + 8 * 4, true } };
		for (const SCase &c : cases)
		{
			m_Drawer.ClearExecs();
			m_Drawer.m_AutoSort = c.m_AutoSort;
			Drawers::CRibbon_Exec_Indices	exec;
			exec.m_SortMode = c.m_Mode;
			EXPECT_EQ(Drawers::IndicesScratchSize(exec, m_Drawer), c.m_Scratch) << c.m_Mode;
			u8	scratch[16];
			EXPECT_TRUE(Drawers::AddIndicesExec(exec, m_Drawer, scratch, 16));
			EXPECT_EQ(m_Drawer.m_SortedIndicesExecs.Count(), c.m_Sorted ? 1u : 0u);
			EXPECT_EQ(m_Drawer.m_ExecBatch.Count(), c.m_Sorted ? 0u : 1u);
			EXPECT_EQ(exec.m_Scratch, c.m_Sorted ? static_cast<void*>(scratch) : nullptr);
		}
	}
}
