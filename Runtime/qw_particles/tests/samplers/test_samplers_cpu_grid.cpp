// The runtime CPU grid sampler: its 896 bindings, creation and fallbacks,
// the runs that per-instance substitutes cut a range into, the cell reads,
// writes and atomics with their index clamps, and the region reduction with
// its float sums in the fixed vector order.
#include "ps_sampler_test_context.h"

#include "ps_samplers_grid.h"
#include "ps_scripts_cpu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace QwSamplersTest;

namespace
{
	// Inputs and results reach the bindings as strided views. With no stride given the elements
	// are packed, while a stride of 0 repeats one element for the whole count, which is how these
	// tests build uniform arguments.
	typedef TStridedMemoryView<const s32>	CIn;
	typedef TStridedMemoryView<const CInt4>	CIn4;
	typedef TStridedMemoryView<s32>			COut;

	// A grid descriptor over a zeroed block of `bytes` (0: exactly its cells).
	struct SGrid
	{
		// Holds the reference that keeps the grid alive. A sampler made over it uses the same
		// descriptor, so a test can change cells here and see the change through a binding.
		PParticleSamplerDescriptor_Grid_Default	m_Desc;

		// Passing a size other than 0 makes the block larger than the cells need. Without it an
		// int4 grid of 2 x 1 x 1 x 1 gets 2 * 16 = 32 bytes. The memset matters because several
		// tests fill only part of the block, or none of it.
		SGrid(const CUint4 &dims, u32 type, u32 bytes = 0)
		{
			m_Desc = Mem::New<CParticleSamplerDescriptor_Grid_Default>();
			m_Desc->m_Dimensions = dims;
			m_Desc->m_ElementType = type;
			const u32	size = bytes != 0 ? bytes : dims.x() * dims.y() * dims.z() * dims.w() * EvaluationTypeSize(type);
			m_Desc->m_DataBuffer = CRefCountedMemoryBuffer::Alloc(size, 16);
			memset(m_Desc->m_DataBuffer->Data(), 0, size);
			// The raw pointer and the byte size are kept beside the buffer reference and must
			// agree with it. The block bounds test later clears the pointer alone to get a shape
			// without data.
			m_Desc->m_Data = m_Desc->m_DataBuffer->Data();
			m_Desc->m_DataSizeInBytes = size;
		}

		// Both accessors view the same bytes without checking the element type, so the test must
		// pick the one that fits. On an int4 grid, Ints()[5] is component y of cell 1.
		s32		*Ints() const { return static_cast<s32*>(m_Desc->m_Data); }
		float	*Floats() const { return static_cast<float*>(m_Desc->m_Data); }
		// Returns a copy of the whole block, kept bytes past the cells included, so one comparison
		// also shows that neighbouring words were left alone.
		std::vector<s32>	Words() const { return std::vector<s32>(Ints(), Ints() + m_Desc->m_DataSizeInBytes / 4); }
	};

	// Builds a sampler directly around a descriptor, which may be null. The run test passes index
	// 0 so that the context's substitutes apply; the other tests keep the invalid index and work
	// on the descriptor given here.
	PParticleSamplerCPU_Grid	SamplerOver(const PParticleSamplerDescriptor &desc, u32 index = kInvalidIndex)
	{
		PParticleSamplerCPU_Grid	s = Mem::New<CParticleSamplerCPU_Grid>(nullptr, nullptr, index, 0u);
		s->m_SamplerDescriptor = desc;
		return s;
	}

	// The reduction mode travels by value in a pointer-sized slot, so this is a number in pointer
	// form and must not be dereferenced.
	void	*Mode(u32 mode) { return reinterpret_cast<void*>(uintptr_t(mode)); }

	// Calls "<type>:<name>" with the slots; the result is checked by the caller.
	void	Call(const std::string &key, std::initializer_list<void*> slots)
	{
		// A failed ASSERT leaves only this helper, not the test that called it, so the caller goes
		// on to its own checks. Slots follow the script signature: the result view first if there
		// is one, then the sampler, the arguments and, for the _pCtxI forms, the context.
		ASSERT_TRUE(CallBinding(key.c_str(), slots)) << key;
	}

	class GridSamplerCPU : public ::testing::Test
	{
	protected:
		// Runs after the members are constructed, so the binding scope already exists when the
		// context is set up. The tests use instances 0 and 1 of this context.
		void	SetUp() override { ASSERT_TRUE(m_Ctx.Setup(2)); }
		CSamplerTestContext	m_Ctx;
		CBindingTableScope	m_Bindings{ &ParticleScript::CPU::RegisterGridSamplerFunctions };
	};

	TEST_F(GridSamplerCPU, BindingsAreTheGoldenListAndRegisterOnce)
	{
		// The order of the names is part of the check, as entries are compared by position. With
		// 14 names and two suffixes, one cell type and dimension takes 28 consecutive entries.
		const char	*const names[14] = { "dimensions", "read1_int", "read2_int", "read3_int", "read4_int", "write1_int_int_bool", "write2_int_int2_bool",
										 "write3_int_int3_bool", "write4_int_int4_bool", "atomicAdd1_int_int_bool", "atomicMin1_int_int_bool",
										 "atomicMax1_int_int_bool", "atomicFetchAdd1_int_int_bool", "reduce_int_int4_int" };
		const char	*const cells[8] = { "I1", "I2", "I3", "I4", "F1", "F2", "F3", "F4" };
		// The nesting fixes the position: 28 * (4 * cell + d - 1), plus 14 for the _pCtxI form,
		// plus the name's index. The total is 8 * 4 * 2 * 14 = 896.
		std::vector<std::string>	golden;
		for (const char *cell : cells)
			for (u32 d = 1; d <= 4; ++d)
				for (const char *suffix : { "", "_pCtxI" })
					for (const char *name : names)
						golden.push_back("samplerGrid" + std::to_string(d) + "D" + cell + ":" + name + suffix);
		const TMemoryView<const ParticleScript::CPU::SFunctionEntry>	entries = ParticleScript::CPU::GridFunctionEntries();
		ASSERT_EQ(entries.Count(), 896u);
		ASSERT_EQ(golden.size(), 896u);
		for (u32 i = 0; i < entries.Count(); ++i)
		{
			// The position is asserted, not just expected, because the function comparisons below
			// pick entries by computed index and mean nothing once the order has slipped.
			ASSERT_EQ(std::string(entries[i].m_Prefix) + ":" + entries[i].m_Name, golden[i]) << i;
			Compiler::SCPUBinding	b;
			EXPECT_TRUE(Compiler::FindCPUBinding(CStringView(golden[i].c_str()), b)) << golden[i];
			EXPECT_EQ(b.m_Word, -1);
		}
		// Only the reductions differ by cell type; the other names share one entry.
		EXPECT_EQ(entries[1].m_Binding.m_Function, entries[28 * 31 + 1].m_Binding.m_Function);
		// Name 13 is the reduction. Entry 28 * 4 + 13 is the 1D one for I2, which must differ from
		// I1, while 28 * 3 + 13 is still I1, in 4D, and shares the function: the dimension makes
		// no difference.
		EXPECT_NE(entries[13].m_Binding.m_Function, entries[28 * 4 + 13].m_Binding.m_Function);
		EXPECT_EQ(entries[13].m_Binding.m_Function, entries[28 * 3 + 13].m_Binding.m_Function);
		// The registration result counts only if the scope made the table itself. The call below
		// comes after the bindings are in place, so it has to report false.
		EXPECT_TRUE(m_Bindings.m_Registered || !m_Bindings.m_Made);
		EXPECT_FALSE(ParticleScript::CPU::RegisterGridSamplerFunctions());
	}

	TEST_F(GridSamplerCPU, CreationDimensionsAndFallbacks)
	{
		// Inline: an empty own descriptor, so no cells until an instance substitutes some.
		SParticleDeclaration::SSampler	entry(CStringId(), nullptr);
		entry.m_UsageFlags = 3;
		PParticleSamplerCPU	made;
		// Created with no resource at all. The sampler still gets a descriptor of its own, which
		// is what separates this case from the sampler over a null descriptor below.
		CParticleSamplerCPU_Grid::Create(made, nullptr, 0u, entry, nullptr);
		ASSERT_NE(made, nullptr);
		// A borrowed pointer: `made` holds the reference and has to stay in scope for as long as
		// `inl` is used in the table below.
		CParticleSamplerCPU_Grid	*inl = static_cast<CParticleSamplerCPU_Grid*>(made.Get());
		EXPECT_STREQ(inl->KindName(), "Grid");
		EXPECT_FALSE(inl->HasNoOwnDescriptor());
		EXPECT_EQ(inl->UsageFlags(), 3u);
		EXPECT_TRUE(inl->NotifyResourceUsage());
		ASSERT_NE(inl->SamplerDescriptor(), nullptr);
		EXPECT_EQ(inl->SamplerDescriptor()->SamplerKindID(), CParticleSamplerDescriptor_Grid_Default::ClassSamplerKindID());
		EXPECT_EQ(inl->MemoryFootprint().m_Counters[0], sizeof(CParticleSamplerCPU_Grid));
		EXPECT_EQ(inl->MemoryFootprint().m_Counters[6], 0u);
		const PParticleSamplerCPU_Grid	none = SamplerOver(nullptr);
		EXPECT_TRUE(none->HasNoOwnDescriptor());

		struct SCase { const char *m_Name; CParticleSamplerCPU_Grid *m_Sampler; CInt4 m_Dims; };
		// An own descriptor without cells reports its true counts, all 0, whereas a missing
		// descriptor or sampler reports 1 in each dimension. Reads, fetch-adds and sums give 0 in
		// all three cases.
		const SCase	cases[] =
		{
			{ "empty own descriptor", inl, CInt4(0, 0, 0, 0) },
			{ "no descriptor at all", none.Get(), CInt4(1, 1, 1, 1) },
			{ "null sampler", nullptr, CInt4(1, 1, 1, 1) },
		};
		// Script booleans are s32 masks, with -1 (all bits set) for true and 0 for false.
		const s32	index = 0, one = 1, yes = -1;
		const CIn	idx(&index, 3, 0), val(&one, 3, 0), cond(&yes, 3, 0);
		for (const SCase &c : cases)
		{
			for (const char *name : { "samplerGrid2DI1:dimensions", "samplerGrid2DI1:dimensions_pCtxI" })
			{
				// The -7 fill is neither 0 nor 1, so a result that was never written can't pass
				// for a fallback. The same holds for the refills before the later calls.
				std::vector<CInt4>	dims(3, CInt4(-7));
				TStridedMemoryView<CInt4>	r(dims.data(), 3);
				// Both forms get the same slots. The plain form takes no context and leaves the
				// last slot unread.
				Call(name, { &r, c.m_Sampler, m_Ctx.Context() });
				EXPECT_EQ(dims, std::vector<CInt4>(3, c.m_Dims)) << c.m_Name << " " << name;
			}
			std::vector<s32>	out(3, -7);
			COut	r(out.data(), 3);
			Call("samplerGrid1DI1:read1_int", { &r, c.m_Sampler, const_cast<CIn*>(&idx) });
			EXPECT_EQ(out, std::vector<s32>(3, 0)) << c.m_Name;
			out.assign(3, -7);
			Call("samplerGrid1DI1:atomicFetchAdd1_int_int_bool", { &r, c.m_Sampler, const_cast<CIn*>(&idx), const_cast<CIn*>(&val), const_cast<CIn*>(&cond) });
			EXPECT_EQ(out, std::vector<s32>(3, 0)) << c.m_Name;
			out.assign(3, -7);
			const CInt4	ext(1, 1, 1, 1);
			const CIn4	e(&ext, 3, 0);
			Call("samplerGrid1DI1:reduce_int_int4_int", { &r, c.m_Sampler, const_cast<CIn*>(&idx), const_cast<CIn4*>(&e), Mode(0) });
			EXPECT_EQ(out, std::vector<s32>(3, 0)) << c.m_Name;
			// Writes and atomics have nothing to change (and no result).
			Call("samplerGrid1DI1:write1_int_int_bool", { c.m_Sampler, const_cast<CIn*>(&idx), const_cast<CIn*>(&val), const_cast<CIn*>(&cond) });
			// With no result slot the sampler comes first. Nothing is compared here: the point is
			// that the calls are found and return with no cell to work on.
			Call("samplerGrid1DI1:atomicAdd1_int_int_bool", { c.m_Sampler, const_cast<CIn*>(&idx), const_cast<CIn*>(&val), const_cast<CIn*>(&cond) });
		}

		// A stride-0 result is one int4, the fallback included.
		CInt4	lone[2] = { CInt4(-7), CInt4(-7) };
		// The count is 2 but the stride is 0, so both particles share lone[0]. The second int4 is
		// a guard that must keep its -7.
		TStridedMemoryView<CInt4>	r0(lone, 2, 0);
		Call("samplerGrid1DI1:dimensions", { &r0, none.Get() });
		EXPECT_EQ(lone[0], CInt4(1));
		EXPECT_EQ(lone[1], CInt4(-7));

		// A 4 x 3 grid: counts (4, 3, 1, 1); cell (1, 2) is flat index 9.
		SGrid	g(CUint4(4, 3, 1, 1), BaseType_Int);
		for (s32 i = 0; i < 12; ++i)
			g.Ints()[i] = i * 10;
		const PParticleSamplerCPU_Grid	s = SamplerOver(g.m_Desc);
		// Starts at 0 so that the two trailing counts of 1 have to be written by the call and
		// can't be left over.
		CInt4	d4 = CInt4(0);
		TStridedMemoryView<CInt4>	one4(&d4, 1);
		Call("samplerGrid2DI1:dimensions", { &one4, s.Get() });
		EXPECT_EQ(d4, CInt4(4, 3, 1, 1));
		// Scripts address cells by flat index, x running fastest: x + 4 * y gives 1 + 8 = 9. That
		// cell was filled with 9 * 10 = 90.
		const s32	cell = 1 + 4 * 2;
		s32			got = 0;
		COut		gr(&got, 1);
		const CIn	ci(&cell, 1);
		Call("samplerGrid2DI1:read1_int", { &gr, s.Get(), const_cast<CIn*>(&ci) });
		EXPECT_EQ(got, 90);

		// The descriptor's own rule: a count of 1 takes any stride; more need 16.
		std::vector<CInt4>	dd(2, CInt4(-7));
		// Called directly, the descriptor is stricter than the binding, which took a count of 2 at
		// stride 0 above. It returns false and leaves the destination untouched, as the -7 values
		// show.
		EXPECT_FALSE(g.m_Desc->Dimensions(TStridedMemoryView<CInt4>(dd.data(), 2, 0)));
		EXPECT_FALSE(g.m_Desc->Dimensions(TStridedMemoryView<CInt4>(dd.data(), 2, 8)));
		EXPECT_EQ(dd, std::vector<CInt4>(2, CInt4(-7)));
		EXPECT_TRUE(g.m_Desc->Dimensions(TStridedMemoryView<CInt4>(dd.data(), 1, 0)));
		EXPECT_EQ(dd[0], CInt4(4, 3, 1, 1));
		EXPECT_EQ(dd[1], CInt4(-7));
		// Only the descriptor object is counted, although this grid also refers to a 48-byte cell
		// block.
		EXPECT_EQ(g.m_Desc->MemoryFootprint(), sizeof(CParticleSamplerDescriptor_Grid_Default));
		EXPECT_TRUE(g.m_Desc->IsCPUDescriptor());
	}

	TEST_F(GridSamplerCPU, RunsFollowTheInstancesSubstitutesOfTheGridKind)
	{
		// The sampler's own grid holds 1 everywhere; instance 1 substitutes one of 5s.
		SGrid	own(CUint4(4, 1, 1, 1), BaseType_Int), other(CUint4(4, 1, 1, 1), BaseType_Int), broken(CUint4(4, 1, 1, 1), BaseType_Int);
		for (u32 i = 0; i < 4; ++i)
		{
			own.Ints()[i] = 1;
			other.Ints()[i] = 5;
		}
		// The block stays valid but the element type is no grid type, so operations on this
		// descriptor refuse. That tests a failing run without any missing memory.
		broken.m_Desc->m_ElementType = 0;
		const PParticleSamplerCPU_Grid	s = SamplerOver(own.m_Desc, 0);
		// Instance IDs per particle. Neighbours with the same ID form a run, here particles 0-1,
		// 2-3 and 4, so instance 0 is visited in two separate runs.
		m_Ctx.SetParticles({ 0, 0, 1, 1, 0 });
		const s32	indices[5] = { 0, 1, 2, 3, 0 };
		const CIn	idx(indices, 5);

		// A null override means that instance 1 falls back to the sampler's own grid.
		struct SCase { const char *m_Name; PParticleSamplerDescriptor m_Override; std::vector<s32> m_Expected; };
		const SCase	cases[] =
		{
			{ "no substitute", nullptr, { 1, 1, 1, 1, 1 } },
			{ "B substitutes", other.m_Desc, { 1, 1, 5, 5, 1 } },
			{ "another kind is ignored", Mem::New<CParticleSamplerDescriptor>(SamplerKinds::KindID(SamplerKind_Curve)), { 1, 1, 1, 1, 1 } },
			{ "a refusing run is zeroed alone", broken.m_Desc, { 1, 1, 0, 0, 1 } },
		};
		for (const SCase &k : cases)
		{
			// Replaces the substitute left by the previous case. A substitute of the curve kind is
			// skipped in favour of the own grid (1s), while a grid that refuses is still used and
			// gives zeros for particles 2 and 3 only.
			ASSERT_TRUE(m_Ctx.Override(1, k.m_Override)) << k.m_Name;
			// Filled with -1 so that a zeroed run can be told from one that was never written.
			std::vector<s32>	ctx(5, -1), plain(5, -1);
			COut	cv(ctx.data(), 5), pv(plain.data(), 5);
			Call("samplerGrid1DI1:read1_int_pCtxI", { &cv, s.Get(), const_cast<CIn*>(&idx), m_Ctx.Context() });
			EXPECT_EQ(ctx, k.m_Expected) << k.m_Name;
			// The plain form never reads the effect IDs, even with a context in the next slot.
			Call("samplerGrid1DI1:read1_int", { &pv, s.Get(), const_cast<CIn*>(&idx), m_Ctx.Context() });
			EXPECT_EQ(plain, std::vector<s32>(5, 1)) << k.m_Name;
		}

		// Writes and atomics land in the descriptor of each particle's run.
		ASSERT_TRUE(m_Ctx.Override(1, other.m_Desc));
		const s32	values[5] = { 10, 20, 30, 40, 50 }, yes = -1;
		const CIn	val(values, 5), cond(&yes, 5, 0);
		Call("samplerGrid1DI1:write1_int_int_bool_pCtxI", { s.Get(), const_cast<CIn*>(&idx), const_cast<CIn*>(&val), const_cast<CIn*>(&cond), m_Ctx.Context() });
		// Particles 0 and 4 both write cell 0 of the own grid, in different runs, and the later
		// value 50 stays. Particles 2 and 3 go to cells 2 and 3 of the substitute.
		EXPECT_EQ(own.Words(), (std::vector<s32>{ 50, 20, 1, 1 }));
		EXPECT_EQ(other.Words(), (std::vector<s32>{ 5, 5, 30, 40 }));
		Call("samplerGrid1DI1:atomicAdd1_int_int_bool_pCtxI", { s.Get(), const_cast<CIn*>(&idx), const_cast<CIn*>(&val), const_cast<CIn*>(&cond), m_Ctx.Context() });
		// Cell 0 gets two adds, 50 + 10 + 50 = 110, and cell 1 gets 20 + 20 = 40. In the
		// substitute 30 and 40 double to 60 and 80.
		EXPECT_EQ(own.Words(), (std::vector<s32>{ 110, 40, 1, 1 }));
		EXPECT_EQ(other.Words(), (std::vector<s32>{ 5, 5, 60, 80 }));
		// Without context, one descriptor for the whole range.
		Call("samplerGrid1DI1:atomicMax1_int_int_bool", { s.Get(), const_cast<CIn*>(&idx), const_cast<CIn*>(&val), const_cast<CIn*>(&cond), m_Ctx.Context() });
		// All five particles now hit the own grid: cells 2 and 3 rise from 1 to 30 and 40, while
		// cell 0 keeps 110 over 10 and 50, and cell 1 keeps 40 over 20. The substitute of instance
		// 1 is left as it was.
		EXPECT_EQ(own.Words(), (std::vector<s32>{ 110, 40, 30, 40 }));
		EXPECT_EQ(other.Words(), (std::vector<s32>{ 5, 5, 60, 80 }));
	}

	// Reads, writes and atomics on an int4 grid of 2 cells (8 words).
	TEST_F(GridSamplerCPU, CellOperationsAndTheirIndexClamps)
	{
		// An index counts elements of the operation's own width over the whole block, not cells.
		// These 32 bytes hold 8 elements for read1, 4 for read2, 2 whole ones for read3 and 2 for
		// read4.
		SGrid	g(CUint4(2, 1, 1, 1), BaseType_Int4);
		const PParticleSamplerCPU_Grid	s = SamplerOver(g.m_Desc);
		// Word i holds 100 + i, so a result names the word it was read from. It is called before
		// each update case because the updates change the block.
		auto	reset = [&]() { for (s32 i = 0; i < 8; ++i) g.Ints()[i] = 100 + i; };
		const s32	yes = -1, no = 0;

		// Reads: the element of the read's width that the index (clamped) addresses.
		struct SRead { const char *m_Name; s32 m_Index; std::vector<s32> m_Expected; };
		// An index outside the range goes to the last whole element, negative ones included. For
		// read3 that is element 1, words 3 to 5; words 6 and 7 are too few for a third.
		const SRead	reads[] =
		{
			{ "read4_int", 1, { 104, 105, 106, 107 } },
			{ "read1_int", 1, { 101 } },				// component y of cell 0
			{ "read2_int", 3, { 106, 107 } },
			{ "read3_int", 1, { 103, 104, 105 } },		// 12-byte elements; the last whole one is 1
			{ "read3_int", 2, { 103, 104, 105 } },
			{ "read1_int", -1, { 107 } },				// negative: the last element
			{ "read4_int", 1000, { 104, 105, 106, 107 } },
		};
		reset();
		for (const SRead &k : reads)
		{
			// One word more than the result needs, as a guard: a read that writes wider than its
			// own width would overwrite the trailing -1.
			std::vector<s32>	out(k.m_Expected.size() + 1, -1);
			// The view is typed s32 for all widths, so the stride has to state the real element
			// size, for example 12 bytes for read3.
			COut		r(out.data(), 1, u32(k.m_Expected.size() * 4));
			const CIn	i(&k.m_Index, 1);
			Call(std::string("samplerGrid1DI4:") + k.m_Name, { &r, s.Get(), const_cast<CIn*>(&i) });
			std::vector<s32>	expected = k.m_Expected;
			expected.push_back(-1);
			EXPECT_EQ(out, expected) << k.m_Name << " " << k.m_Index;
		}
		// A stride-0 result is one element, for index 0; a non-zero stride spaces them.
		{
			const s32	both[2] = { 0, 1 };
			std::vector<s32>	out(8, -1);
			COut		r0(out.data(), 2, 0);
			const CIn	i2(both, 2);
			Call("samplerGrid1DI4:read1_int", { &r0, s.Get(), const_cast<CIn*>(&i2) });
			EXPECT_EQ(out, (std::vector<s32>{ 100, -1, -1, -1, -1, -1, -1, -1 }));
			// A stride of 8 leaves a word between the results, so 101 lands in word 2 and word 1
			// keeps its -1.
			COut		r8(out.data(), 2, 8);
			Call("samplerGrid1DI4:read1_int", { &r8, s.Get(), const_cast<CIn*>(&i2) });
			EXPECT_EQ(out, (std::vector<s32>{ 100, -1, 101, -1, -1, -1, -1, -1 }));
		}

		// Writes and atomics over 4 particles: (operation, indices, values,
		// conditions) -> the eight words afterwards.
		struct SUpdate { const char *m_Name; const char *m_Op; std::vector<s32> m_Indices, m_Values, m_Conditions; std::vector<s32> m_Words; };
		// A single index, value or condition serves all four particles, and the plain atomicAdd
		// still adds once per particle: 105 + 4 * 1 = 109 in the first case, 107 + 4 * 2 = 115 for
		// index -3. In the per-particle case word 0 gets 1 and 4 but not the masked 2, giving 105.
		const SUpdate	updates[] =
		{
			{ "add y of cell 1", "atomicAdd1_int_int_bool", { 5 }, { 1 }, { -1 }, { 100, 101, 102, 103, 104, 109, 106, 107 } },
			{ "add past the end: word 7", "atomicAdd1_int_int_bool", { 9 }, { 1 }, { -1 }, { 100, 101, 102, 103, 104, 105, 106, 111 } },
			{ "add negative: word 7", "atomicAdd1_int_int_bool", { -3 }, { 2 }, { -1 }, { 100, 101, 102, 103, 104, 105, 106, 115 } },
			{ "add per particle", "atomicAdd1_int_int_bool", { 0, 0, 1, 0 }, { 1, 2, 3, 4 }, { -1, 0, -1, -1 }, { 105, 104, 102, 103, 104, 105, 106, 107 } },
			{ "uniform false", "atomicAdd1_int_int_bool", { 0 }, { 1 }, { 0 }, { 100, 101, 102, 103, 104, 105, 106, 107 } },
			{ "min", "atomicMin1_int_int_bool", { 0, 0, 1, 1 }, { 150, 90, 101, 120 }, { -1 }, { 90, 101, 102, 103, 104, 105, 106, 107 } },
			{ "max", "atomicMax1_int_int_bool", { 0, 0, 1, 2 }, { 50, 130, 101, -200 }, { -1 }, { 130, 101, 102, 103, 104, 105, 106, 107 } },
			{ "max false", "atomicMax1_int_int_bool", { 0 }, { 500 }, { 0 }, { 100, 101, 102, 103, 104, 105, 106, 107 } },
			{ "write: the last writer wins", "write1_int_int_bool", { 2, 2, 3, 2 }, { 7, 8, 9, 10 }, { -1, -1, -1, 0 }, { 100, 101, 8, 9, 104, 105, 106, 107 } },
			{ "write4 of cell -1", "write4_int_int4_bool", { -1 }, { 1, 2, 3, 4 }, { -1 }, { 100, 101, 102, 103, 1, 2, 3, 4 } },
			{ "write false", "write2_int_int2_bool", { 0 }, { 1, 2 }, { 0 }, { 100, 101, 102, 103, 104, 105, 106, 107 } },
		};
		for (const SUpdate &k : updates)
		{
			reset();
			const std::string	op = k.m_Op;
			// The width is read from the name: character 5 of "write4_..." is the digit 4. The
			// atomics work on single ints, so their width is 1.
			const u32	width = op[0] == 'w' ? u32(op[5] - '0') : 1u;
			// A list holding one element gets stride 0 and is shared by the four particles; a
			// longer list is read packed and must hold four elements. The four values of write4
			// are one element of width 4, so they are shared too.
			auto	view = [](const std::vector<s32> &v, u32 w) { return CIn(v.data(), 4, v.size() > w ? w * 4 : 0); };
			const CIn	i = view(k.m_Indices, 1), v = view(k.m_Values, width), c = view(k.m_Conditions, 1);
			Call("samplerGrid1DI4:" + op, { s.Get(), const_cast<CIn*>(&i), const_cast<CIn*>(&v), const_cast<CIn*>(&c) });
			EXPECT_EQ(g.Words(), k.m_Words) << k.m_Name;
		}

		// Fetch-adds on a word holding 5: fully uniform adds once; per-particle
		// indices add per particle; a uniform false keeps the results.
		struct SFetch { const char *m_Name; u32 m_IndexStride; s32 m_Condition; std::vector<s32> m_Results; s32 m_Word; };
		// Only the index stride decides between the first two cases. At stride 0 the four
		// particles share one add, and each result is the old value 5. At stride 4 the same zero
		// indices make four adds in particle order, so the results climb from 5 to 8.
		const SFetch	fetches[] =
		{
			{ "uniform", 0, -1, { 5, 5, 5, 5 }, 6 },
			{ "per-particle indices", 4, -1, { 5, 6, 7, 8 }, 9 },
			{ "uniform false", 0, 0, { -1, -1, -1, -1 }, 5 },
		};
		for (const SFetch &k : fetches)
		{
			reset();
			g.Ints()[0] = 5;
			// The value and the condition stay uniform in all cases, so a per-particle index
			// stride alone is enough to leave the single-add case.
			const s32	zeros[4] = {}, oneValue = 1;
			const CIn	i(zeros, 4, k.m_IndexStride), v(&oneValue, 4, 0), c(&k.m_Condition, 4, 0);
			std::vector<s32>	out(4, -1);
			COut	r(out.data(), 4);
			Call("samplerGrid1DI4:atomicFetchAdd1_int_int_bool", { &r, s.Get(), const_cast<CIn*>(&i), const_cast<CIn*>(&v), const_cast<CIn*>(&c) });
			EXPECT_EQ(out, k.m_Results) << k.m_Name;
			EXPECT_EQ(g.Ints()[0], k.m_Word) << k.m_Name;
		}
		{
			// A per-particle condition leaves the others' results as they were.
			reset();
			// Word 1 starts at 101. Particle 0 gets 101 and adds 1, particle 1 is masked and keeps
			// -1, and particle 2 gets 102 and adds 3, leaving 105. Particle 3 works on word 7: it
			// gets 107 and leaves 111.
			const s32	idx[4] = { 1, 1, 1, 7 }, vals[4] = { 1, 2, 3, 4 }, conds[4] = { -1, 0, -1, -1 };
			const CIn	i(idx, 4), v(vals, 4), c(conds, 4);
			std::vector<s32>	out(4, -1);
			COut	r(out.data(), 4);
			Call("samplerGrid1DI4:atomicFetchAdd1_int_int_bool", { &r, s.Get(), const_cast<CIn*>(&i), const_cast<CIn*>(&v), const_cast<CIn*>(&c) });
			EXPECT_EQ(out, (std::vector<s32>{ 101, -1, 102, 107 }));
			EXPECT_EQ(g.Ints()[1], 105);
			EXPECT_EQ(g.Ints()[7], 111);
		}

		// Values tagged other than int are refused by the atomics (the entries
		// tag int; the descriptor checks it).
		reset();
		const s32	one = 1, zero = 0;
		const CIn	i0(&zero, 1), c1(&yes, 1);
		// The descriptor is called directly because a mismatched tag can't be produced through the
		// bindings. The refusal comes back as false and the word keeps its value.
		EXPECT_FALSE(g.m_Desc->AtomicAdd(i0, SParticleEvaluationBuffer(const_cast<s32*>(&one), 1, 4, BaseType_Float), c1));
		EXPECT_EQ(g.Ints()[0], 100);
		// A write whose condition is false still succeeds: false as a return value is for
		// refusals, not for particles that were masked out.
		EXPECT_TRUE(g.m_Desc->Write(i0, SParticleEvaluationBuffer(const_cast<s32*>(&one), 1, 4, BaseType_Int), CIn(&no, 1, 0)));
		EXPECT_EQ(g.Ints()[0], 100);
	}

	TEST_F(GridSamplerCPU, BlockBoundsAndKeptBlocks)
	{
		// A one-cell int grid has no int4 element: read4 refuses (zeros), read1 reads it.
		SGrid	tiny(CUint4(1, 1, 1, 1), BaseType_Int);
		tiny.Ints()[0] = 42;
		const PParticleSamplerCPU_Grid	s = SamplerOver(tiny.m_Desc);
		const s32	zero = 0;
		const CIn	i(&zero, 1);
		s32			out4[4] = { -1, -1, -1, -1 }, out1 = -1;
		// One result of 16 bytes for read4 and one packed int for read1. Both start at -1 so that
		// the zeros of a refusal are seen to be written.
		COut		r4(out4, 1, 16), r1(&out1, 1);
		// The block is 4 bytes and an int4 takes 16, so there is no last element to clamp to and
		// the read can't fall back on a neighbour.
		Call("samplerGrid1DI1:read4_int", { &r4, s.Get(), const_cast<CIn*>(&i) });
		EXPECT_EQ(std::vector<s32>(out4, out4 + 4), std::vector<s32>(4, 0));
		Call("samplerGrid1DI1:read1_int", { &r1, s.Get(), const_cast<CIn*>(&i) });
		EXPECT_EQ(out1, 42);

		// A block kept from a larger grid (20 bytes for a 1-cell int grid):
		// indices past the cells address the kept words, the partial int4 at
		// the end is never an element.
		SGrid	kept(CUint4(1, 1, 1, 1), BaseType_Int, 20);
		for (s32 k = 0; k < 5; ++k)
			kept.Ints()[k] = k + 1;
		const PParticleSamplerCPU_Grid	ks = SamplerOver(kept.m_Desc);
		const s32	four = 4, one = 1;
		// The clamp follows the block size, not the dimensions: 20 bytes are 5 ints, so index 4 is
		// valid for read1. They hold only one whole int4, so read4 clamps the same index to
		// element 0.
		const CIn	i4(&four, 1);
		Call("samplerGrid1DI1:read1_int", { &r1, ks.Get(), const_cast<CIn*>(&i4) });
		EXPECT_EQ(out1, 5);
		Call("samplerGrid1DI1:read4_int", { &r4, ks.Get(), const_cast<CIn*>(&i4) });
		EXPECT_EQ(std::vector<s32>(out4, out4 + 4), (std::vector<s32>{ 1, 2, 3, 4 }));
		// The condition here is 1 instead of -1 and still counts as true: the add goes through and
		// takes word 4 from 5 to 6.
		const CIn	v(&one, 1), c(&one, 1);
		Call("samplerGrid1DI1:atomicAdd1_int_int_bool", { ks.Get(), const_cast<CIn*>(&i4), const_cast<CIn*>(&v), const_cast<CIn*>(&c) });
		EXPECT_EQ(kept.Ints()[4], 6);

		// A shape that has data over a missing block refuses.
		kept.m_Desc->m_Data = nullptr;
		out1 = -1;
		Call("samplerGrid1DI1:read1_int", { &r1, ks.Get(), const_cast<CIn*>(&i4) });
		EXPECT_EQ(out1, 0);
	}

	//----------------------------------------------------------------------------
	// Reduction

	// Reduces through the descriptor into `n` results of `T` (C components).
	template<typename T, u32 C>
	bool	ReduceInto(const SGrid &g, const std::vector<s32> &starts, const std::vector<CInt4> &extents, u32 mode, std::vector<T> &out, u32 type)
	{
		// There is one result per start. `T` and `C` must match `type`, because the stride of the
		// result buffer is computed as C * 4.
		const u32	n = u32(starts.size());
		out.assign(size_t(n) * C, T(-99));
		const CIn	s(starts.data(), n, 4);
		// A single extent is passed at stride 0, even for one start. To reach the per-particle
		// path a caller needs at least two starts and as many extents.
		const CIn4	e(extents.data(), n, extents.size() == 1 ? 0 : 16);
		return g.m_Desc->Reduce(SParticleEvaluationBuffer(out.data(), n, C * 4, type), s, e, mode);
	}

	TEST_F(GridSamplerCPU, ReduceRegionsOnFlatIndices)
	{
		// A 4 x 4 int grid whose cell i holds 1 << i: a sum names the cells it covered.
		SGrid	g(CUint4(4, 4, 1, 1), BaseType_Int);
		// Powers of two make sums unambiguous as long as no cell is counted twice; the largest, 1
		// << 15, leaves ample room in an s32.
		for (s32 i = 0; i < 16; ++i)
			g.Ints()[i] = 1 << i;
		// Combines with OR, so it only describes regions that cover a cell at most once. The huge
		// extents case overlaps its rows and therefore spells out its sum.
		auto	bits = [](std::initializer_list<s32> cells) { s32 v = 0; for (s32 c : cells) v |= 1 << c; return v; };
		struct SCase { const char *m_Name; s32 m_Start; CInt4 m_Extent; s32 m_Sum; };
		// A row covers flat indices from its start r up to r + x, cut at 16, with the end computed
		// as if unsigned. For r = 5 and x = -3 the end is 2, which is empty; for r = 2 it wraps to
		// a huge number and is cut to 16. Rows step by 4 and planes by 16.
		const SCase	cases[] =
		{
			{ "2 x 2 from 1", 1, CInt4(2, 2, 1, 1), bits({ 1, 2, 5, 6 }) },
			{ "row runs into the next", 3, CInt4(2, 1, 1, 1), bits({ 3, 4 }) },
			{ "start -1 is the last cell", -1, CInt4(1, 1, 1, 1), bits({ 15 }) },
			{ "start N is the last cell", 16, CInt4(1, 1, 1, 1), bits({ 15 }) },
			{ "rows stop at the end", 13, CInt4(5, 2, 1, 1), bits({ 13, 14, 15 }) },
			{ "z planes step by 16: past the end", 0, CInt4(1, 1, 3, 1), bits({ 0 }) },
			{ "negative x, r at least |x|: empty", 5, CInt4(-3, 1, 1, 1), 0 },
			{ "negative x, r below |x|: wraps, runs to the end", 2, CInt4(-3, 1, 1, 1), bits({ 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }) },
			{ "y of 0 is empty", 0, CInt4(4, 0, 1, 1), 0 },
			{ "w of -1 is empty", 0, CInt4(4, 1, 1, -1), 0 },
			// Rows from 0, 4, 8 and 12 to the end; the next plane starts past it.
			{ "huge extents end at the block", 0, CInt4(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF), s32(0xFFFF + 0xFFF0 + 0xFF00 + 0xF000) },
		};
		for (const SCase &k : cases)
		{
			// Extents once (stride 0) and per particle (the general path) agree.
			std::vector<s32>	once, each;
			// The start is given twice so that the second call, with two equal extents, really
			// goes through the per-particle path and can be compared with the shared extent.
			ASSERT_TRUE((ReduceInto<s32, 1>(g, { k.m_Start, k.m_Start }, { k.m_Extent }, 0, once, BaseType_Int))) << k.m_Name;
			ASSERT_TRUE((ReduceInto<s32, 1>(g, { k.m_Start, k.m_Start }, { k.m_Extent, k.m_Extent }, 0, each, BaseType_Int))) << k.m_Name;
			EXPECT_EQ(once, std::vector<s32>(2, k.m_Sum)) << k.m_Name;
			EXPECT_EQ(each, once) << k.m_Name;
		}
	}

	TEST_F(GridSamplerCPU, ReduceModesIdentitiesAndRefusals)
	{
		const s32	kMax = std::numeric_limits<s32>::max(), kMin = std::numeric_limits<s32>::min();
		const float	inf = std::numeric_limits<float>::infinity();
		SGrid	ints(CUint4(4, 1, 1, 1), BaseType_Int);
		const s32	cells[4] = { 5, -1, -2, 2000000000 };
		memcpy(ints.Ints(), cells, sizeof(cells));
		// With a width of 1 the rows step by one cell, so an extent in y walks the same four
		// values that x walks in the other grid.
		SGrid	column(CUint4(1, 4, 1, 1), BaseType_Int);		// the same cells as four rows
		memcpy(column.Ints(), cells, sizeof(cells));

		struct SCase { const char *m_Name; u32 m_Mode; CInt4 m_Extent; s32 m_Expected; };
		// An empty region gives the value that changes nothing when folded further: 0 for a sum,
		// the largest int for min, the smallest for max. An empty average is 0, with no division
		// by the zero cell count.
		const SCase	cases[] =
		{
			{ "min", 1, CInt4(4, 1, 1, 1), -2 },
			{ "max", 2, CInt4(4, 1, 1, 1), 2000000000 },
			{ "empty sum", 0, CInt4(4, 0, 1, 1), 0 },
			{ "empty min", 1, CInt4(4, 1, 0, 1), kMax },
			{ "empty max", 2, CInt4(4, 1, 1, 0), kMin },
			{ "empty average", 3, CInt4(0, 1, 1, 1), 0 },
		};
		for (const SCase &k : cases)
		{
			std::vector<s32>	row, rows;
			ASSERT_TRUE((ReduceInto<s32, 1>(ints, { 0 }, { k.m_Extent }, k.m_Mode, row, BaseType_Int))) << k.m_Name;
			EXPECT_EQ(row[0], k.m_Expected) << k.m_Name;
			// Moves the x extent into y, so (4, 1, 1, 1) becomes four rows of one cell. An extent
			// of 0 in either stays 0 in the product, and the empty cases remain empty.
			const CInt4	asRows(1, k.m_Extent.x() * k.m_Extent.y(), k.m_Extent.z(), k.m_Extent.w());
			ASSERT_TRUE((ReduceInto<s32, 1>(column, { 0 }, { asRows }, k.m_Mode, rows, BaseType_Int))) << k.m_Name;
			EXPECT_EQ(rows[0], k.m_Expected) << k.m_Name << " as rows";
		}

		// Sums wrap; averages truncate toward zero and divide by the requested extent.
		std::vector<s32>	r;
		ints.Ints()[0] = kMax;
		ints.Ints()[1] = 1;
		ASSERT_TRUE((ReduceInto<s32, 1>(ints, { 0 }, { CInt4(2, 1, 1, 1) }, 0, r, BaseType_Int)));
		EXPECT_EQ(r[0], kMin);
		ints.Ints()[0] = -3;
		ints.Ints()[1] = 0;
		// The sum is -3 over 2 cells. -1.5 becomes -1, where rounding down would give -2.
		ASSERT_TRUE((ReduceInto<s32, 1>(ints, { 0 }, { CInt4(2, 1, 1, 1) }, 3, r, BaseType_Int)));
		EXPECT_EQ(r[0], -1);
		// The second extent asks for two rows, but the next row starts at index 4, past the end of
		// this one-row grid. Its sum is cell 0 alone, still divided by the requested 2.
		ASSERT_TRUE((ReduceInto<s32, 1>(ints, { 0, 0 }, { CInt4(2, 1, 1, 1), CInt4(1, 2, 1, 1) }, 3, r, BaseType_Int)));
		EXPECT_EQ(r, (std::vector<s32>{ -1, -1 }));
		ints.Ints()[3] = 10;
		// Only cell 3 is inside the grid, yet the divisor is the requested 3: 10 / 3 truncates to
		// 3.
		ASSERT_TRUE((ReduceInto<s32, 1>(ints, { 3 }, { CInt4(3, 1, 1, 1) }, 3, r, BaseType_Int)));
		EXPECT_EQ(r[0], 3);		// the cut-off cells count as zeros

		// Float: identities are infinities; the last cell over 3 is that cell / 3.
		SGrid	f4(CUint4(2, 1, 1, 1), BaseType_Float4);
		const float	last[4] = { 3.0f, 6.0f, 1.0f, -9.0f };
		// Fills cell 1; four floats are skipped because each cell is a float4. Cell 0 stays zero
		// from the allocation.
		memcpy(f4.Floats() + 4, last, sizeof(last));
		std::vector<float>	fr;
		ASSERT_TRUE((ReduceInto<float, 4>(f4, { 1 }, { CInt4(3, 1, 1, 1) }, 3, fr, BaseType_Float4)));
		// Compared exactly, so the form of the expression matters: with one shared extent the
		// average multiplies by the reciprocal in all four components.
		EXPECT_EQ(fr, (std::vector<float>{ 3.0f * (1.0f / 3.0f), 6.0f * (1.0f / 3.0f), 1.0f * (1.0f / 3.0f), -9.0f * (1.0f / 3.0f) }));
		// The same region with per-particle extents takes the general path, where x and y are
		// expected as true quotients.
		ASSERT_TRUE((ReduceInto<float, 4>(f4, { 1, 1 }, { CInt4(3, 1, 1, 1), CInt4(3, 1, 1, 1) }, 3, fr, BaseType_Float4)));
		EXPECT_EQ(fr[0], 3.0f / 3.0f);
		EXPECT_EQ(fr[1], 6.0f / 3.0f);
		ASSERT_TRUE((ReduceInto<float, 4>(f4, { 0 }, { CInt4(2, 0, 1, 1) }, 1, fr, BaseType_Float4)));
		EXPECT_EQ(fr, std::vector<float>(4, inf));
		// Start 1 with x = -1 ends at 0, below the start, so the region is empty and max returns
		// its identity.
		ASSERT_TRUE((ReduceInto<float, 4>(f4, { 1 }, { CInt4(-1, 1, 1, 1) }, 2, fr, BaseType_Float4)));
		EXPECT_EQ(fr, std::vector<float>(4, -inf));
		// float3 divides z by multiplying with the reciprocal (general path).
		SGrid	f3(CUint4(1, 1, 1, 1), BaseType_Float3);
		const float	v3[3] = { 1.0f, 1.0f, 1.0f };
		memcpy(f3.Floats(), v3, sizeof(v3));
		ASSERT_TRUE((ReduceInto<float, 3>(f3, { 0, 0 }, { CInt4(7, 1, 1, 1), CInt4(7, 1, 1, 1) }, 3, fr, BaseType_Float3)));
		EXPECT_EQ(fr[0], 1.0f / 7.0f);
		EXPECT_EQ(fr[2], 1.0f * (1.0f / 7.0f));

		// Refusals: the entry then zeroes the run.
		const PParticleSamplerCPU_Grid	s = SamplerOver(ints.m_Desc);
		const s32	start = 0;
		const CInt4	ext(4, 1, 1, 1);
		const CIn	si(&start, 2, 0);
		const CIn4	se(&ext, 2, 0);
		struct SRefusal { const char *m_Key; u32 m_Mode; };
		// The first two keys name a cell type, F1 or I2, that the int grid doesn't have. The other
		// two pass a mode outside the range 0 to 3.
		for (const SRefusal &k : { SRefusal{ "samplerGrid1DF1:reduce_int_int4_int", 0 }, SRefusal{ "samplerGrid1DI2:reduce_int_int4_int", 0 },
								   SRefusal{ "samplerGrid1DI1:reduce_int_int4_int", 4 }, SRefusal{ "samplerGrid1DI1:reduce_int_int4_int", u32(-1) } })
		{
			// The view covers two results and the last two words are guards: the zeroing must stop
			// at the end of the run.
			std::vector<s32>	out(4, -1);
			COut	rv(out.data(), 2, 4);
			Call(k.m_Key, { &rv, s.Get(), const_cast<CIn*>(&si), const_cast<CIn4*>(&se), Mode(k.m_Mode) });
			EXPECT_EQ(out, (std::vector<s32>{ 0, 0, -1, -1 })) << k.m_Key << " " << k.m_Mode;
		}
		std::vector<s32>	out(2, -1);
		COut	rv(out.data(), 2, 4);
		// The same arguments with a valid mode, the context following in the last slot. The cells
		// are now -3, 0, -2 and 10, so the maximum is 10 for both particles.
		Call("samplerGrid1DI1:reduce_int_int4_int_pCtxI", { &rv, s.Get(), const_cast<CIn*>(&si), const_cast<CIn4*>(&se), Mode(2), m_Ctx.Context() });
		EXPECT_EQ(out, (std::vector<s32>{ 10, 10 }));
	}

	// The fold order of a row, written out lane by lane: what the float sums
	// must reproduce bit for bit.
	struct SRowModel
	{
		// Folds the cells r to e - 1, each of `c` floats. `e` must be above `r`, since the length
		// is an unsigned difference; ModelRegion checks that before it calls. Only the first `c`
		// lanes of `out` are written.
		static void	Row(const float *cells, u32 c, u32 r, u32 e, float (&out)[4])
		{
			const float	*p = cells + size_t(r) * c;
			u32			m = e - r;
			// Three accumulators of four lanes each. Cells are added to them in memory order,
			// whatever their component count, so for other widths than 4 a lane doesn't simply
			// stand for one component.
			float		A[4] = {}, B[4] = {}, C[4] = {};
			auto		add = [](float (&acc)[4], const float *v) { for (u32 k = 0; k < 4; ++k) acc[k] = acc[k] + v[k]; };
			if (c == 1)
			{
				// Eight cells per step, then at most one group of four, then single cells. A row
				// of 23 takes two steps (16), one group (4) and three singles.
				for (; m >= 8; m -= 8, p += 8) { add(A, p); add(B, p + 4); }
				add(A, B);
				if (m >= 4) { add(A, p); p += 4; m -= 4; }
				// The lanes are joined as (0 + 2) + (1 + 3) before the single cells are added.
				// Another pairing is the same sum on paper but can round differently.
				float	x = (A[0] + A[2]) + (A[1] + A[3]);
				for (; m > 0; --m) x = x + *p++;
				out[0] = x;
			}
			else if (c == 2)
			{
				// Four cells are eight floats, so lanes 0 and 2 hold x and lanes 1 and 3 hold y.
				// That is why the components are joined across alternate lanes.
				for (; m >= 4; m -= 4, p += 8) { add(A, p); add(B, p + 4); }
				add(A, B);
				float	x = A[0] + A[2], y = A[1] + A[3];
				for (; m > 0; --m, p += 2) { x = x + p[0]; y = y + p[1]; }
				out[0] = x;
				out[1] = y;
			}
			else if (c == 3)
			{
				for (; m >= 4; m -= 4, p += 12) { add(A, p); add(B, p + 4); add(C, p + 8); }
				// Four cells fill the accumulators as x y z x, y z x y, z x y z. So x sits in
				// A[0], A[3], B[2] and C[1], and the other two components are scattered likewise.
				// The grouping of the four terms is part of the order to reproduce.
				float	x = (A[3] + C[1]) + (A[0] + B[2]), y = (B[0] + C[2]) + (A[1] + B[3]), z = (B[1] + C[3]) + (A[2] + C[0]);
				for (; m > 0; --m, p += 3) { x = x + p[0]; y = y + p[1]; z = z + p[2]; }
				out[0] = x;
				out[1] = y;
				out[2] = z;
			}
			else
			{
				for (; m >= 2; m -= 2, p += 8) { add(A, p); add(B, p + 4); }
				add(A, B);
				// One cell fills all four lanes here, so an odd last cell is added after A and B
				// have been joined, not before.
				if (m == 1) add(A, p);
				memcpy(out, A, 16);
			}
		}
	};

	// The model's sum of a region on a grid of `side` x 12 x 2 cells, and the
	// plain running sum of the same cells.
	void	ModelRegion(const SGrid &g, u32 c, u32 side, u32 start, const CInt4 &e, float (&total)[4], float (&sequential)[4])
	{
		// The number of whole cells in the block, which is where rows are cut off.
		const u32	count = g.m_Desc->m_DataSizeInBytes / (c * 4);
		for (u32 k = 0; k < 4; ++k)
			total[k] = sequential[k] = 0.0f;
		// There is no loop over w, so callers must pass a w extent of 1.
		for (s32 z = 0; z < e.z(); ++z)
			for (s32 y = 0; y < e.y(); ++y)
			{
				// Rows step by the grid's width and planes by width * 12, which ties this model to
				// the 12 rows of the grid built in the test below.
				const u32	r = start + u32(y) * side + u32(z) * side * 12;
				const u32	end = r + u32(e.x()) < count ? r + u32(e.x()) : count;
				float		row[4] = {};
				if (end > r)
					SRowModel::Row(g.Floats(), c, r, end, row);
				// A row is folded on its own first and its finished sum is then added to the
				// total. Carrying the accumulators over from row to row would change the rounding.
				for (u32 k = 0; k < c; ++k)
					total[k] = total[k] + row[k];
				// The comparison sum adds cell after cell into one running value per component,
				// with no grouping by lane or row.
				for (u32 j = r; j < end; ++j)
					for (u32 k = 0; k < c; ++k)
						sequential[k] = sequential[k] + g.Floats()[j * c + k];
			}
	}

	TEST_F(GridSamplerCPU, FloatSumsFollowTheVectorOrderBitForBit)
	{
		// The seed is fixed, so a failure shows up again with the same cells on the next run.
		std::mt19937	rng(90);
		std::uniform_real_distribution<float>	mantissa(-1.0f, 1.0f);
		std::uniform_int_distribution<s32>		exponent(-12, 12);
		const u32	side = 23;		// rows of 0 to 23 cells: every main step and remainder
		u32			differsFromSequential = 0;
		for (u32 c = 1; c <= 4; ++c)
		{
			// Relies on the float types following one another in the enumeration, from one
			// component up to four.
			const u32	type = BaseType_Float + c - 1;
			SGrid		g(CUint4(side, 12, 2, 1), type);
			// Values spread over many powers of two make the rounding depend on the order of the
			// additions. With cells of similar size a wrong order could go unnoticed.
			for (u32 i = 0; i < side * 24 * c; ++i)
				g.Floats()[i] = std::ldexp(mantissa(rng), exponent(rng));
			for (u32 len = 0; len <= side; ++len)
			{
				// Per-particle extents (several rows, groups of four included) and
				// one single-row extent.
				const s32	starts[2] = { s32((len * 7) % side), s32((len * 5 + 3) % side) };
				// The second particle covers 9 rows in each of 2 planes, which is two groups of
				// four and one row left over. Even from start 22 with 23 cells a row, the last row
				// ends at 22 + 8 * 23 + 276 + 23 = 505 of 552 cells, so no row is cut off.
				const CInt4	perParticle[2] = { CInt4(s32(len), 1 + s32(len % 3), 1 + s32(len % 2), 1), CInt4(s32(len), 9, 2, 1) };
				const CInt4	single(s32(len), 1, 1, 1);
				struct SCall { const CInt4 *m_Extents; u32 m_Stride; };
				for (const SCall &call : { SCall{ perParticle, 16 }, SCall{ &single, 0 } })
				{
					// Room for two results of up to four components. They are packed at c * 4
					// bytes, so particle i starts at got[i * c].
					float	got[8];
					ASSERT_TRUE(g.m_Desc->Reduce(SParticleEvaluationBuffer(got, 2, c * 4, type), CIn(starts, 2), CIn4(call.m_Extents, 2, call.m_Stride), 0));
					for (u32 i = 0; i < 2; ++i)
					{
						float	total[4], sequential[4];
						ModelRegion(g, c, side, u32(starts[i]), call.m_Extents[call.m_Stride == 0 ? 0 : i], total, sequential);
						for (u32 k = 0; k < c; ++k)
						{
							u32	a, b;
							// The bits are compared instead of the values, because a float
							// comparison would accept -0.0 for 0.0.
							memcpy(&a, &got[i * c + k], 4);
							memcpy(&b, &total[k], 4);
							EXPECT_EQ(a, b) << "components " << c << " length " << len << " particle " << i << " lane " << k << " stride " << call.m_Stride;
							differsFromSequential += total[k] != sequential[k] ? 1 : 0;
						}
					}
				}
			}
		}
		// The order matters: a plain running sum would round differently somewhere.
		EXPECT_GT(differsFromSequential, 0u);
	}
}
