// Scheduling and storage slots.
#include "compile_fixture.h"

#include <algorithm>

using namespace QwCBVMCompileTest;

namespace
{
	// Checks three backend steps on small hand-built modules: the order the scheduler gives
	// instructions, the slots the allocator gives registers, and the bytes the encoder writes.
	// Each module first goes through Rewrite, which yields the descriptor list. ScheduledOrder
	// reads the new order from that list, while Allocate assigns slots on it, after which a test
	// can encode it. Expected orders are written as IR indices, that is, the position at which an
	// instruction was added to the module.
	class CBVMSchedule : public QwCBVMTest::CVMTest {};

	constexpr s32	F = BaseType_Float, F2 = BaseType_Float2, F4 = BaseType_Float4;

	// The IR index of each descriptor after scheduling.
	std::vector<u32>	ScheduledOrder(SModule &m)
	{
		SRewritten	r;
		Rewrite(m, 0, r, true);
		// EXPECT is used because ASSERT needs a function returning void. Entry i of the result is
		// the IR index of the instruction now at place i.
		EXPECT_TRUE(r.m_Ok);
		std::vector<u32>	order;
		for (const SMetaOp_GenericDesc &d : r.m_Descs)
			order.push_back(d.m_IRIndex);
		return order;
	}

	// Keeps the descriptors next to the allocation made from them, since encoding needs both. Slot
	// takes the register as the module named it.
	struct SAllocated
	{
		SRewritten					m_R;
		CBVM::SRegisterAllocation	m_Alloc;
		bool						m_Ok = false;

		u32		Slot(CRegID reg) const { return m_Alloc.SlotOf(reg); }
	};

	void	Allocate(SModule &m, SAllocated &out)
	{
		Rewrite(m, 0, out.m_R);
		const u32	*counts = m.m_Fn->RegisterCounts();
		// Each step runs only if the one before succeeded, so m_Ok is true only when the
		// allocation is complete. Callers must check it before asking for slots.
		out.m_Ok = out.m_R.m_Ok && out.m_Alloc.Init(counts) && CBVM::AllocateStorage(out.m_Alloc, out.m_R.m_Descs.View(), counts);
	}
}

TEST_F(CBVMSchedule, InstructionsMoveAsLateAsTheirReadersAllow)
{
	{
		SModule		m;
		const u32	a = m.External("a", F, MetaType_Stream), b = m.External("b", F, MetaType_Stream), s = m.External("s", F, MetaType_Stream);
		m.Ld(SR(0, F), a);
		m.Ld(SR(1, F), b);
		m.Op(SOp_MathOp::Mul, SR(2, F), SR(1, F), SR(1, F));
		m.Op(SOp_MathOp::Add, SR(3, F), SR(0, F), SR(2, F));
		m.St(SR(3, F), s);
		// Load 0 has one reader, the addition, so it moves down past the multiplication: load b,
		// mul, load a, add, store. Load 1 has to stay ahead of the multiplication that reads it.
		EXPECT_EQ(ScheduledOrder(m), (std::vector<u32>{ 1, 2, 0, 3, 4 }));
	}
	{
		SModule		m;
		const u32	a = m.External("a", F, MetaType_Stream), b = m.External("b", F, MetaType_Stream), s = m.External("s", F, MetaType_Stream);
		m.Ld(SR(0, F), a);
		m.Ld(SR(1, F), b);
		m.Op(SOp_MathOp::Add, SR(2, F), SR(0, F), SR(1, F));
		m.St(SR(2, F), s);
		// Both loads are read by the same addition, so neither has room to move and they keep
		// their order.
		EXPECT_EQ(ScheduledOrder(m), (std::vector<u32>{ 0, 1, 2, 3 }));
	}
}

TEST_F(CBVMSchedule, StoresMoveUpToTheirValue)
{
	// The two products are independent; the first store follows its value.
	SModule		m;
	const u32	a = m.External("a", F, MetaType_Stream), o1 = m.External("o1", F, MetaType_Stream), o2 = m.External("o2", F, MetaType_Stream);
	m.Ld(SR(0, F), a);
	m.Op(SOp_MathOp::Mul, SR(1, F), SR(0, F), SR(0, F));
	m.Op(SOp_MathOp::Mul, SR(2, F), SR(1, F), SR(1, F));
	m.Op(SOp_MathOp::Add, SR(3, F), SR(0, F), SR(0, F));
	m.St(SR(3, F), o1);
	m.St(SR(2, F), o2);
	// In module order, store 5 comes three places after its value, instruction 2. The checks ask
	// only that each store directly follows its value, so either product may come first: 0 1 2 5 3
	// 4 and 0 3 4 1 2 5 both pass.
	const std::vector<u32>	order = ScheduledOrder(m);
	ASSERT_EQ(order.size(), 6u);
	for (u32 i = 0; i < order.size(); ++i)
	{
		if (order[i] == 4)
		{
			EXPECT_EQ(order[i - 1], 3u);
		}
		if (order[i] == 5)
		{
			EXPECT_EQ(order[i - 1], 2u);
		}
	}
}

TEST_F(CBVMSchedule, AccessesToOneExternalKeepTheirOrder)
{
	// Without the order a store then a load of "b" could swap: the load must see the store.
	SModule		m;
	const u32	a = m.External("a", F, MetaType_Stream), b = m.External("b", F, MetaType_Stream);
	const u32	c = m.External("c", F, MetaType_Stream), d = m.External("d", F, MetaType_Stream);
	m.Ld(SR(0, F), a);
	m.St(SR(0, F), b);
	m.Ld(SR(1, F), c);
	m.Ld(SR(2, F), b);
	m.Op(SOp_MathOp::Add, SR(3, F), SR(2, F), SR(1, F));
	m.St(SR(3, F), d);
	m.St(SR(1, F), b);
	const std::vector<u32>	order = ScheduledOrder(m);
	auto	at = [&](u32 ir) { return std::find(order.begin(), order.end(), ir) - order.begin(); };
	EXPECT_LT(at(1), at(3));
	// Load 3 also has to stay ahead of the second store to b, or it would read the value loaded
	// from c instead of the one loaded from a.
	EXPECT_LT(at(3), at(6));
	EXPECT_LT(at(1), at(6));

	// A register written twice keeps the order it came in.
	SModule		twice;
	const u32	x = twice.External("x", F, MetaType_Stream);
	twice.Ld(SR(0, F), x);
	twice.Op(SOp_MathOp::Mul, SR(1, F), SR(0, F), SR(0, F));
	twice.St(SR(1, F), x);
	twice.Op(SOp_MathOp::Add, SR(1, F), SR(0, F), SR(0, F));
	twice.St(SR(1, F), x);
	// If the addition moved above the first store, that store would write the sum instead of the
	// product, because both go to register 1.
	EXPECT_EQ(ScheduledOrder(twice), (std::vector<u32>{ 0, 1, 2, 3, 4 }));
}

TEST_F(CBVMSchedule, SlotsFollowLiveRanges)
{
	SModule		m;
	const u32	a = m.External("a", F4, MetaType_Stream), o = m.External("o", F2, MetaType_Stream);
	m.Ld(SR(0, F4), a);									// 0: never read
	m.Ld(SR(1, F4), a);									// 1
	m.Op(SOp_MathOp::Add, SR(2, F4), SR(1, F4), SR(1, F4));	// 2: not in its operand's slot
	m.Swz(SR(3, F2), SR(2, F4), { 1, 2 });				// 3: narrowing, may reuse its source's slot
	m.Add(Opcode_Select, SR(4, F2), { SR(3, F2), VR(0, F2), VR(1, BaseType_Bool2) });	// 4: may reuse its first operand's slot
	m.St(SR(4, F2), o);
	m.Ld(SR(5, F), a);									// 6: the slot freed last comes first
	m.St(SR(5, F), o);
	SAllocated	r;
	Allocate(m, r);
	ASSERT_TRUE(r.m_Ok);
	// Register 0 has no reader, so its slot is free again at once and register 1 gets slot 0 too.
	EXPECT_EQ(r.Slot(SR(0, F4)), 0u);
	EXPECT_EQ(r.Slot(SR(1, F4)), 0u);
	// Register 1 is still being read while the sum is written, so the sum needs slot 1. Slot 0 is
	// free afterwards.
	EXPECT_EQ(r.Slot(SR(2, F4)), 1u);
	EXPECT_EQ(r.Slot(SR(3, F2)), 1u);
	EXPECT_EQ(r.Slot(SR(4, F2)), 1u);
	// Slot 0 was freed after the addition and slot 1 after the first store, so the most recently
	// freed one, 1, is handed out. Two stream slots therefore serve all six stream registers.
	EXPECT_EQ(r.Slot(SR(5, F)), 1u);
	EXPECT_EQ(r.Slot(VR(0, F2)), 0u);
	EXPECT_EQ(r.Slot(VR(1, BaseType_Bool2)), 0u);	// sel's mask lives one instruction longer
	u32	counts[5];
	CBVM::CopyCounts(r.m_Alloc, counts);
	EXPECT_EQ(counts[CBVM::RegisterCount_Normal], 1u);
	EXPECT_EQ(counts[CBVM::RegisterCount_Instance], 0u);
	EXPECT_EQ(counts[CBVM::RegisterCount_Stream], 2u);

	// A widening swizzle never shares its source's slot.
	SModule		w;
	const u32	f = w.External("f", F2, MetaType_Stream), g = w.External("g", F4, MetaType_Stream);
	w.Ld(SR(0, F2), f);
	w.Swz(SR(1, F4), SR(0, F2), { 1, 2, 1, 2 });
	w.St(SR(1, F4), g);
	SAllocated	wr;
	Allocate(w, wr);
	ASSERT_TRUE(wr.m_Ok);
	// An element of four floats takes the room of two source elements, so writing element 0 in
	// place would destroy source element 1 before it was read.
	EXPECT_NE(wr.Slot(SR(1, F4)), wr.Slot(SR(0, F2)));
}

TEST_F(CBVMSchedule, EncodingWritesEveryDescriptorWithItsSlots)
{
	SModule		m;
	const u32	a = m.External("a", F, MetaType_Stream), o = m.External("o", F, MetaType_Normal);
	// The register numbers have gaps on purpose: 7, 9 and 3 must come out as slots 0, 1 and 0,
	// which shows that the bytes carry slots and not the module's own numbers.
	m.Ld(SR(7, F), a);
	m.Op(SOp_MathOp::Mod, SR(9, F), SR(7, F), VR(3, F));
	m.St(SR(9, F), o);
	SAllocated	r;
	Allocate(m, r);
	ASSERT_TRUE(r.m_Ok);
	const u64	size = CBVM::BytecodeSize(r.m_R.m_Descs.View());
	// A load and a store take 7 bytes each and the binary operation 14, so the buffer must hold
	// 28.
	EXPECT_EQ(size, 7u + 14u + 7u);
	std::vector<u8>	out(size);
	TArray<u32>		sourceIndex;
	ASSERT_TRUE(CBVM::EncodeBytecode(r.m_Alloc, r.m_R.m_Descs, out.data(), size, TMemoryView<const SCompilerIRExternalFunction>(), sourceIndex));
	QwCBVMTest::SCode	expected;
	expected.Ld(QwCBVMTest::Reg(0, QwCBVMTest::SR, F), a)
			.Mop(SOp_MathOp::Mod, QwCBVMTest::Reg(1, QwCBVMTest::SR, F), QwCBVMTest::Reg(0, QwCBVMTest::SR, F), QwCBVMTest::Reg(0, QwCBVMTest::VR, F))
			.St(QwCBVMTest::Reg(1, QwCBVMTest::SR, F), o);
	EXPECT_EQ(out, expected.m_Bytes);
	// There is one entry per instruction, leading back to the descriptor it came from.
	EXPECT_EQ(std::vector<u32>(sourceIndex.Data(), sourceIndex.Data() + sourceIndex.Count()), (std::vector<u32>{ 0, 1, 2 }));

	// A null buffer is refused when there are bytes to write, but accepted for an empty list,
	// which also clears the entries left in sourceIndex by the earlier call.
	EXPECT_FALSE(CBVM::EncodeBytecode(r.m_Alloc, r.m_R.m_Descs, nullptr, size, TMemoryView<const SCompilerIRExternalFunction>(), sourceIndex));
	CBVM::TDescArray	none;
	EXPECT_TRUE(CBVM::EncodeBytecode(r.m_Alloc, none, nullptr, 0, TMemoryView<const SCompilerIRExternalFunction>(), sourceIndex));
	EXPECT_EQ(sourceIndex.Count(), 0u);
}
