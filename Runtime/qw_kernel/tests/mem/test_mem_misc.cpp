// Reference-counted memory buffers, virtual memory, the page probe and the
// thread-stack queries.
#include "mem_fake_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <unistd.h>

using namespace Flarewisp;

// Setup builds the buffer object at the very start of a block that the caller provides, with the
// data at least 32 bytes further on. The reference count starts at 0 here, whereas a buffer from
// Alloc is already held by the pointer that receives it.
TEST(MemBuffer, SetupPlacesAlignedDataInsideTheBlock)
{
	// The source may be shorter than the buffer, longer than it, or absent, and 12 is an alignment
	// that is not a power of two.
	struct { u32 size, alignment, sourceLength; } const cases[] = {
		{ 100, 16, 100 }, { 100, 16, 40 }, { 10, 16, 500 }, { 64, 1, 64 }, { 33, 64, 0 }, { 20, 12, 20 }, { 0, 8, 0 },
	};
	for (const auto &c : cases)
	{
		// Moving the block in steps of 8 changes its address modulo 64, so the data position has
		// to be worked out from the real address, not from a fixed distance to the block start.
		for (u32 shift = 0; shift < 64; shift += 8)
		{
			SCOPED_TRACE(testing::Message() << "size " << c.size << " alignment " << c.alignment << " shift " << shift);
			alignas(64) u8	storage[64 + 1024];
			u8			source[512];
			for (u32 i = 0; i < sizeof(source); ++i)
				source[i] = u8(i ^ 0x5A);
			// Zeroing first makes it possible to tell that the tail is left alone: with size 100
			// and 40 source bytes, bytes 40 to 99 must still be 0 after Setup.
			std::memset(storage, 0, sizeof(storage));
			u8			*block = storage + shift;
			// The size is computed without knowing the block address, so it has to leave room for
			// the padding at any shift; the check against block + blockSize below relies on that.
			const u64	blockSize = CRefCountedMemoryBuffer::AllocationSize(c.size, c.alignment);
			CRefCountedMemoryBuffer	*buffer = CRefCountedMemoryBuffer::Setup(block, c.size, c.alignment, c.sourceLength != 0 ? source : nullptr, c.sourceLength);
			ASSERT_NE(buffer, nullptr);
			EXPECT_EQ(static_cast<void*>(buffer), block);
			EXPECT_EQ(buffer->RefCount(), 0u);
			EXPECT_EQ(buffer->DataSize(), c.size);
			EXPECT_EQ(reinterpret_cast<ureg>(buffer->Data()) % c.alignment, 0u);
			EXPECT_GE(buffer->Data(), block + 32);
			EXPECT_LE(buffer->Data() + c.size, block + blockSize);
			// The copy is limited to the smaller length, so 500 source bytes for a buffer of 10
			// copy only 10.
			const u32	copied = c.sourceLength < c.size ? c.sourceLength : c.size;
			EXPECT_EQ(std::memcmp(buffer->Data(), source, copied), 0);
			for (u32 i = copied; i < c.size; ++i)
				ASSERT_EQ(buffer->Data()[i], 0) << "byte " << i << " was written";
			// The object lives in stack storage, so only its destructor is run and no memory is
			// released.
			buffer->~CRefCountedMemoryBuffer();
		}
	}
	EXPECT_EQ(CRefCountedMemoryBuffer::Setup(nullptr, 10, 16), nullptr);
}

TEST(MemBuffer, AllocAlignedCopiesAtTheSourceAlignment)
{
	// The inner scope drops every buffer reference before the allocation and free counters are
	// compared.
	SFakeSystem	&sys = SFakeSystem::Install();
	{
		u8	bytes[300];
		for (u32 i = 0; i < sizeof(bytes); ++i)
			bytes[i] = u8(i * 3);
		PRefCountedMemoryBuffer	source = CRefCountedMemoryBuffer::Alloc(sizeof(bytes), 64, bytes, sizeof(bytes));
		ASSERT_NE(source, nullptr);
		EXPECT_EQ(source->RefCount(), 1u);
		EXPECT_TRUE(Mem::AllocUnitOf(source.Get()).IsObject());
		EXPECT_EQ(reinterpret_cast<ureg>(source->Data()) % 64, 0u);

		// Alignment 0 means that the copy takes over the alignment of the source, here 64. Any
		// other value is used as requested, even when it is lower than the source's or not a power
		// of two.
		struct { u32 alignment, atLeast; } const cases[] = { { 0, 64 }, { 16, 16 }, { 128, 128 }, { 24, 24 } };
		for (const auto &c : cases)
		{
			PRefCountedMemoryBuffer	copy;
			CRefCountedMemoryBuffer::AllocAligned(copy, source, c.alignment);
			ASSERT_NE(copy, nullptr);
			EXPECT_NE(copy.Get(), source.Get());
			EXPECT_EQ(copy->RefCount(), 1u);
			EXPECT_EQ(reinterpret_cast<ureg>(copy->Data()) % c.atLeast, 0u) << "alignment " << c.alignment;
			ASSERT_EQ(copy->DataSize(), source->DataSize());
			EXPECT_EQ(std::memcmp(copy->Data(), source->Data(), source->DataSize()), 0);
		}

		PRefCountedMemoryBuffer	none;
		CRefCountedMemoryBuffer::AllocAligned(none, PRefCountedMemoryBuffer(), 16);
		EXPECT_EQ(none, nullptr);

		// The next allocation is made to fail. The output pointer starts out holding the source,
		// so the test can see that a failure clears it and gives that reference back: the source
		// count goes from 2 to 1.
		sys.m_FailNext = 1;
		PRefCountedMemoryBuffer	failed = source;
		testing::internal::CaptureStderr();
		CRefCountedMemoryBuffer::AllocAligned(failed, source, 16);
		testing::internal::GetCapturedStderr();
		EXPECT_EQ(failed, nullptr);
		EXPECT_EQ(source->RefCount(), 1u);
	}
	// Every buffer went back as one block.
	EXPECT_EQ(sys.m_Mallocs, sys.m_Frees + 1);	// + the failed allocation
	SFakeSystem::Uninstall();
}

TEST(MemBuffer, WrapFreesOnlyItsHeader)
{
	SFakeSystem	&sys = SFakeSystem::Install();
	// The counters are compared with these starting values, so the checks below see only what the
	// wrapping itself allocates and frees.
	const u32	mallocs = sys.m_Mallocs, frees = sys.m_Frees;
	u8	memory[100];
	for (u32 i = 0; i < sizeof(memory); ++i)
		memory[i] = u8(i * 7);
	{
		PRefCountedMemoryBuffer	wrapped = CRefCountedMemoryBuffer::Wrap(memory, sizeof(memory));
		ASSERT_NE(wrapped, nullptr);
		EXPECT_EQ(sys.m_Mallocs, mallocs + 1);		// the header, not a copy of the data
		// A block smaller than the 100 data bytes cannot contain a copy of them.
		EXPECT_LT(sys.m_LastRawSize.load(), u64(sizeof(memory)));
		EXPECT_TRUE(Mem::AllocUnitOf(wrapped.Get()).IsObject());
		EXPECT_EQ(wrapped->RefCount(), 1u);
		EXPECT_EQ(wrapped->Data(), memory);
		EXPECT_EQ(wrapped->DataSize(), u32(sizeof(memory)));

		// Writes through the buffer reach the caller's memory; shared references
		// keep the one header alive.
		wrapped->Data()[3] = 0xEE;
		PRefCountedMemoryBuffer	shared = wrapped;
		EXPECT_EQ(wrapped->RefCount(), 2u);
		// Dropping the first reference must free nothing, because shared still holds the header;
		// the single free comes when shared leaves the scope.
		wrapped = nullptr;
		EXPECT_EQ(sys.m_Frees, frees);
		EXPECT_EQ(shared->Data(), memory);
	}
	EXPECT_EQ(sys.m_Mallocs, mallocs + 1);
	EXPECT_EQ(sys.m_Frees, frees + 1);
	// The wrapped bytes belong to the caller and stay usable after the header is gone, with byte 3
	// still holding the value written through the buffer.
	for (u32 i = 0; i < sizeof(memory); ++i)
		ASSERT_EQ(memory[i], i == 3 ? 0xEE : u8(i * 7)) << "byte " << i;

	// Nothing to wrap, or no room for the header: no buffer and nothing leaked.
	EXPECT_EQ(CRefCountedMemoryBuffer::Wrap(nullptr, 16), nullptr);
	sys.m_FailNext = 1;
	testing::internal::CaptureStderr();
	EXPECT_EQ(CRefCountedMemoryBuffer::Wrap(memory, sizeof(memory)), nullptr);
	testing::internal::GetCapturedStderr();
	EXPECT_EQ(sys.m_Frees, frees + 1);
	SFakeSystem::Uninstall();
}

TEST(MemVirtual, MapProtectAndUnmap)
{
	SFakeSystem::Install();
	const u32	page = Mem::PageSize();
	EXPECT_EQ(page, u32(sysconf(_SC_PAGESIZE)));
	EXPECT_EQ(Mem::PageCaps() & 3u, 3u);
	EXPECT_EQ(Mem::LargePageSize(), 0u);

	// A non-null starting value shows that the call really sets this output: to the block address
	// on success, and to null for the zero-sized request further down.
	void	*physical = reinterpret_cast<void*>(1);
	u8		*block = static_cast<u8*>(Mem::VirtualAlloc(2 * page, Mem::Access_ReadWrite, Mem::Location_Any, &physical));
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(physical, block);
	EXPECT_EQ(reinterpret_cast<ureg>(block) % page, 0u);
	// The first and last byte of the two pages are written, so both pages must be mapped. They
	// must keep their contents once the range becomes read-only, which the sum 1 + 2 = 3 confirms.
	block[0] = 1;
	block[2 * page - 1] = 2;
	EXPECT_TRUE(Mem::VirtualProtect(block, 2 * page, Mem::Access_Read));
	EXPECT_EQ(block[0] + block[2 * page - 1], 3);
	EXPECT_FALSE(Mem::VirtualProtect(nullptr, page, Mem::Access_Read));
	Mem::VirtualFree(block, 2 * page);

	physical = reinterpret_cast<void*>(1);
	EXPECT_EQ(Mem::VirtualAlloc(0, Mem::Access_ReadWrite, Mem::Location_Any, &physical), nullptr);
	EXPECT_EQ(physical, nullptr);
	SFakeSystem::Uninstall();
}

TEST(MemStack, BoundsOfTheCallingThread)
{
	// The same checks run on the main thread and on a second one, since each thread has its own
	// stack and bounds.
	auto	check = []
	{
		int		local = 0;
		void	*heap = Mem::_RawAlloc(16);
		ureg	low = 0, high = 0;
		EXPECT_EQ(Mem::ThreadStackBounds(&low, &high), high);
		EXPECT_LT(low, high);
		EXPECT_TRUE(Mem::IsInThreadStack(&local));
		EXPECT_FALSE(Mem::IsInThreadStack(heap));
		const ureg	a = reinterpret_cast<ureg>(&local);
		// The stack grows down from high, so the used part lies above the address and the free
		// part below it; for one address the two add up to high - low.
		EXPECT_EQ(Mem::StackUsedBytes(&local), high - a);
		EXPECT_EQ(Mem::StackFreeBytes(&local), a - low);
		EXPECT_GT(Mem::StackUsedBytes(), 0u);
		EXPECT_GT(Mem::StackFreeBytes(), 0u);
		// An address outside the calling thread's stack gives 0 for both queries instead of a
		// meaningless distance.
		EXPECT_EQ(Mem::StackUsedBytes(heap), 0u);
		EXPECT_EQ(Mem::StackFreeBytes(heap), 0u);
		// The upper bound is exclusive: high itself no longer belongs to the stack.
		EXPECT_FALSE(Mem::IsInThreadStack(reinterpret_cast<void*>(high)));
		Mem::_RawFree(heap);
	};
	check();
	std::thread	other(check);
	other.join();
}
