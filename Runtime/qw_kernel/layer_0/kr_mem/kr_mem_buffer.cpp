// Reference-counted memory buffers: header and data in one object allocation.
#include "kr_mem.h"

#include <cstring>

namespace Flarewisp
{
	static_assert(sizeof(CRefCountedMemoryBuffer) == CRefCountedMemoryBuffer::kHeaderSize, "the data offset relies on a 32-byte header");

	CRefCountedMemoryBuffer	*CRefCountedMemoryBuffer::Setup(void *block, u32 size, u32 alignment, const void *source, u32 sourceLength)
	{
		if (block == nullptr)
			return nullptr;
		if (alignment == 0)
			alignment = 1;
		const ureg	start = reinterpret_cast<ureg>(block) + kHeaderSize;
		const ureg	aligned = (start + alignment - 1) / alignment * alignment;
		u8			*data = reinterpret_cast<u8*>(aligned);
		if (source != nullptr)
			std::memcpy(data, source, sourceLength < size ? sourceLength : size);
		return new (block) CRefCountedMemoryBuffer(data, size);
	}

	TRefPtr<CRefCountedMemoryBuffer>	CRefCountedMemoryBuffer::Alloc(u32 size, u32 alignment, const void *source, u32 sourceLength)
	{
		if (alignment == 0)
			alignment = 1;
		void	*block = Mem::_RawAlloc(AllocationSize(size, alignment), 0, Mem::Alloc_Default, Mem::AllocFlag_Object);
		return TRefPtr<CRefCountedMemoryBuffer>(Setup(block, size, alignment, source, sourceLength));
	}

	TRefPtr<CRefCountedMemoryBuffer>	CRefCountedMemoryBuffer::Wrap(void *memory, u32 size)
	{
		if (memory == nullptr)
			return nullptr;
		// The header alone is the object's allocation, so the release that frees
		// it leaves the caller's memory alone.
		void	*header = Mem::_RawAlloc(kHeaderSize, u32(alignof(CRefCountedMemoryBuffer)), Mem::Alloc_Default, Mem::AllocFlag_Object);
		if (header == nullptr)
			return nullptr;
		return TRefPtr<CRefCountedMemoryBuffer>(new (header) CRefCountedMemoryBuffer(static_cast<u8*>(memory), size));
	}

	void	CRefCountedMemoryBuffer::AllocAligned(TRefPtr<CRefCountedMemoryBuffer> &out, const TRefPtr<CRefCountedMemoryBuffer> &source, u32 alignment)
	{
		if (source == nullptr)
		{
			out = nullptr;
			return;
		}
		if (alignment == 0)
		{
			// The source's own alignment, capped at a page: an address that happens
			// to sit on a large boundary must not cost that much slack.
			const ureg	addr = reinterpret_cast<ureg>(source->Data());
			const ureg	lowest = addr & (~addr + 1);
			alignment = lowest == 0 || lowest > 4096 ? 4096u : u32(lowest);
		}
		TRefPtr<CRefCountedMemoryBuffer>	copy = Alloc(source->DataSize(), alignment, source->Data(), source->DataSize());
		out = copy;
	}
}
