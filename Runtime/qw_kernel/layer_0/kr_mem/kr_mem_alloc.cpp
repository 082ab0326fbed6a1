// The three allocation entry points, the default allocator under them, the
// out-of-memory report and the statistics counters.
#include "kr_mem.h"
#include "kr_assert.h"
#include "kr_profiler_scope.h"
#include "kr_profiler.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Flarewisp
{
	namespace
	{
		void	*CLibMalloc(u64 rawSize, u32) { return std::malloc(rawSize); }
		void	*CLibRealloc(void *raw, u64 rawSize, u32) { return std::realloc(raw, rawSize); }
		void	CLibFree(void *raw, u32) { std::free(raw); }

		// Written only at boot, before worker threads exist. m_Plain: no
		// allocation or release hook, the C library's system functions and the
		// statistics off, so allocation and release may take the short path.
		struct SMemState
		{
			Mem::SHooks	m_Hooks;
			bool		m_Statistics;
			bool		m_Plain;
		};
		SMemState	g_Mem = { { nullptr, nullptr, nullptr, nullptr, &CLibMalloc, &CLibRealloc, &CLibFree }, false, true };

		void	UpdatePlain()
		{
			g_Mem.m_Plain = g_Mem.m_Hooks.m_Alloc == nullptr && g_Mem.m_Hooks.m_Free == nullptr &&
							g_Mem.m_Hooks.m_SysMalloc == &CLibMalloc && g_Mem.m_Hooks.m_SysFree == &CLibFree &&
							!g_Mem.m_Statistics;
		}

		Mem::SStats	g_Stats = {};

		QW_FORCEINLINE void	StatAdd(u32 &counter, u32 value) { __atomic_add_fetch(&counter, value, __ATOMIC_RELAXED); }
		QW_FORCEINLINE u32	StatLoad(const u32 &counter) { return __atomic_load_n(&counter, __ATOMIC_RELAXED); }

		const Profiler::SNodeDescriptor	g_AllocNode = Profiler::SNodeDescriptor::Make("Mem::_RawAlloc", "Runtime/qw_kernel/layer_0/kr_mem/mem_alloc", 0.8f, 0.3f, 0.2f, 1.0f, 0);
		const Profiler::SNodeDescriptor	g_FreeNode = Profiler::SNodeDescriptor::Make("Mem::_RawFree", "Runtime/qw_kernel/layer_0/kr_mem/mem_free", 0.8f, 0.3f, 0.2f, 1.0f, 0);
		const Profiler::SNodeDescriptor	g_ReallocNode = Profiler::SNodeDescriptor::Make("Mem::_RawRealloc", "Runtime/qw_kernel/layer_0/kr_mem/mem_realloc", 0.8f, 0.3f, 0.2f, 1.0f, 0);

		QW_FORCEINLINE bool	IsValidAlignment(u32 alignment) { return alignment != 0 && (alignment & (alignment - 1)) == 0 && alignment <= 0x40000000u; }

		// Raw sizes go to a memory-tracking profiler; with none installed this is
		// the one pointer test.
		QW_FORCEINLINE void	TellProfiler(s64 amount)
		{
			if (QW_UNLIKELY(Profiler::GlobalProfiler() != nullptr))
				Profiler::ReportMemory(amount);
		}

		QW_FORCEINLINE u8	*AlignedPointer(u8 *raw, u32 alignment)
		{
			return reinterpret_cast<u8*>((reinterpret_cast<ureg>(raw) + alignment + 23u) & ~ureg(alignment - 1));
		}

		QW_FORCEINLINE void	WriteHeader(u8 *p, u64 size, u8 *raw, u32 alignAndFlags)
		{
			// 20 bytes: the last 4 of the header are never written.
			u8			*unit = p - sizeof(Mem::SAllocUnit);
			const u64	rawAddress = reinterpret_cast<ureg>(raw);
			__builtin_memcpy(unit + offsetof(Mem::SAllocUnit, m_Size), &size, 8);
			__builtin_memcpy(unit + offsetof(Mem::SAllocUnit, m_RawBlock), &rawAddress, 8);
			__builtin_memcpy(unit + offsetof(Mem::SAllocUnit, m_AlignAndFlags), &alignAndFlags, 4);
		}

		// The three header fields the release needs, each read on its own: a copy
		// of the whole header through the stack costs a store-forwarding stall
		// when the raw address is read back from it.
		struct SHeaderFields
		{
			u64		m_Size;
			u8		*m_Raw;
			u32		m_Alignment;
		};
		QW_FORCEINLINE SHeaderFields	ReadHeader(const void *ptr)
		{
			const u8		*unit = static_cast<const u8*>(ptr) - sizeof(Mem::SAllocUnit);
			SHeaderFields	h;
			u64				rawAddress;
			u32				alignAndFlags;
			__builtin_memcpy(&h.m_Size, unit + offsetof(Mem::SAllocUnit, m_Size), 8);
			__builtin_memcpy(&rawAddress, unit + offsetof(Mem::SAllocUnit, m_RawBlock), 8);
			__builtin_memcpy(&alignAndFlags, unit + offsetof(Mem::SAllocUnit, m_AlignAndFlags), 4);
			h.m_Raw = reinterpret_cast<u8*>(rawAddress);
			h.m_Alignment = alignAndFlags & 0x7FFFFFFFu;
			return h;
		}

		// The system functions, called directly while they are the C library's
		// defaults: the test of the pointer saves an indirect call and the
		// wrapper's jump on every operation.
		QW_FORCEINLINE u8	*SysMalloc(u64 rawSize, Mem::EAllocType allocType)
		{
			void	*(*sysMalloc)(u64, u32) = g_Mem.m_Hooks.m_SysMalloc;
			if (QW_LIKELY(sysMalloc == &CLibMalloc))
				return static_cast<u8*>(std::malloc(rawSize));
			return static_cast<u8*>(sysMalloc(rawSize, allocType));
		}

		QW_FORCEINLINE void	SysFree(void *raw, Mem::EAllocType allocType)
		{
			void	(*sysFree)(void*, u32) = g_Mem.m_Hooks.m_SysFree;
			if (QW_LIKELY(sysFree == &CLibFree))
				std::free(raw);
			else
				sysFree(raw, allocType);
		}

		// Out of line: the report, the one retry the report may ask for.
		QW_NOINLINE u8	*AllocAfterFailure(u64 size, u64 rawSize, u32 alignment, Mem::EAllocType allocType)
		{
			bool	retry = false;
			Mem::ReportOutOfMemory(&retry, size, rawSize, alignment, allocType);
			if (rawSize == ~u64(0) || !retry)
				return nullptr;
			return SysMalloc(rawSize, allocType);
		}

		// The short path's failure: the report, its retry, the header.
		QW_NOINLINE u8	*PlainAllocAfterFailure(u64 size, u32 alignAndFlags, Mem::EAllocType allocType)
		{
			const u32	alignment = alignAndFlags & 0x7FFFFFFFu;
			u8			*raw = AllocAfterFailure(size, size + alignment + 23u, alignment, allocType);
			if (raw == nullptr)
				return nullptr;
			u8	*p = AlignedPointer(raw, alignment);
			WriteHeader(p, size, raw, alignAndFlags);
			return p;
		}

		// The default allocation and release, with the raw sizes told to a
		// memory-tracking profiler.
		QW_FORCEINLINE u8	*DefaultAlloc(u64 size, u32 alignment, Mem::EAllocType allocType, u32 flags)
		{
			if (QW_UNLIKELY(!IsValidAlignment(alignment)))
				return nullptr;
			const u64	rawSize = Mem::RawSizeFor(size, alignment);
			if (QW_UNLIKELY(rawSize == 0))
				return AllocAfterFailure(size, ~u64(0), alignment, allocType);
			u8	*raw = SysMalloc(rawSize, allocType);
			if (QW_UNLIKELY(raw == nullptr))
			{
				raw = AllocAfterFailure(size, rawSize, alignment, allocType);
				if (raw == nullptr)
					return nullptr;
			}
			TellProfiler(s64(rawSize));
			if (QW_UNLIKELY(g_Mem.m_Statistics))
			{
				StatAdd(g_Stats.m_AllocCalls, 1);
				StatAdd(g_Stats.m_Payload, u32(size));
				StatAdd(g_Stats.m_Footprint, u32(rawSize));
			}
			u8	*p = AlignedPointer(raw, alignment);
			WriteHeader(p, size, raw, alignment | (flags & Mem::AllocFlag_Object));
			return p;
		}

		QW_FORCEINLINE void	DefaultFree(void *ptr, Mem::EAllocType allocType)
		{
			const SHeaderFields	h = ReadHeader(ptr);
			TellProfiler(-s64(h.m_Size + h.m_Alignment + 23u));
			if (QW_UNLIKELY(g_Mem.m_Statistics))
			{
				StatAdd(g_Stats.m_FreeCalls, 1);
				StatAdd(g_Stats.m_Payload, 0u - u32(h.m_Size));
				StatAdd(g_Stats.m_Footprint, 0u - u32(h.m_Size + h.m_Alignment + 23u));
			}
			SysFree(h.m_Raw, allocType);
		}

		// Everything but the short path: hooks, statistics, the profiler's scope
		// and memory report, every failure.
		QW_NOINLINE void	*AllocGeneral(u64 size, u32 alignment, Mem::EAllocType allocType, u32 flags)
		{
			Profiler::CScopedProfile	scope(&g_AllocNode);
			if (size == 0)
				return nullptr;
			if (alignment == 0)
				alignment = 8;
			if (g_Mem.m_Hooks.m_Alloc != nullptr)
				return g_Mem.m_Hooks.m_Alloc(size, alignment, allocType);
			return DefaultAlloc(size, alignment, allocType, flags);
		}

		QW_NOINLINE void	FreeGeneral(void *ptr, Mem::EAllocType allocType)
		{
			Profiler::CScopedProfile	scope(&g_FreeNode);
			if (ptr == nullptr)
				return;
			if (g_Mem.m_Hooks.m_Free != nullptr)
			{
				g_Mem.m_Hooks.m_Free(ptr, allocType);
				return;
			}
			DefaultFree(ptr, allocType);
		}
	}

	//----------------------------------------------------------------------------
	// Hooks

	void	Mem::InstallHooks(const SHooks &hooks)
	{
		g_Mem.m_Hooks.m_Alloc = hooks.m_Alloc;
		g_Mem.m_Hooks.m_Realloc = hooks.m_Realloc;
		g_Mem.m_Hooks.m_Free = hooks.m_Free;
		g_Mem.m_Hooks.m_OutOfMemory = hooks.m_OutOfMemory;
		if (hooks.m_SysMalloc != nullptr && hooks.m_SysRealloc != nullptr && hooks.m_SysFree != nullptr)
		{
			g_Mem.m_Hooks.m_SysMalloc = hooks.m_SysMalloc;
			g_Mem.m_Hooks.m_SysRealloc = hooks.m_SysRealloc;
			g_Mem.m_Hooks.m_SysFree = hooks.m_SysFree;
		}
		UpdatePlain();
	}

	void	Mem::ResetHooks()
	{
		g_Mem.m_Hooks = SHooks{ nullptr, nullptr, nullptr, nullptr, &CLibMalloc, &CLibRealloc, &CLibFree };
		UpdatePlain();
	}

	//----------------------------------------------------------------------------
	// Statistics

	bool	Mem::StatisticsEnabled() { return g_Mem.m_Statistics; }
	void	Mem::SetStatisticsEnabled(bool enabled)
	{
		g_Mem.m_Statistics = enabled;
		UpdatePlain();
	}

	Mem::SStats	Mem::Stats()
	{
		SStats	s;
		s.m_Footprint = StatLoad(g_Stats.m_Footprint);
		s.m_Payload = StatLoad(g_Stats.m_Payload);
		s.m_AllocCalls = StatLoad(g_Stats.m_AllocCalls);
		s.m_ReallocCalls = StatLoad(g_Stats.m_ReallocCalls);
		s.m_FreeCalls = StatLoad(g_Stats.m_FreeCalls);
		s.m_AllocCallsSnapshot = StatLoad(g_Stats.m_AllocCallsSnapshot);
		s.m_ReallocCallsSnapshot = StatLoad(g_Stats.m_ReallocCallsSnapshot);
		s.m_FreeCallsSnapshot = StatLoad(g_Stats.m_FreeCallsSnapshot);
		return s;
	}

	void	Mem::ResetCallCounters()
	{
		__atomic_store_n(&g_Stats.m_AllocCalls, 0u, __ATOMIC_RELAXED);
		__atomic_store_n(&g_Stats.m_ReallocCalls, 0u, __ATOMIC_RELAXED);
		__atomic_store_n(&g_Stats.m_FreeCalls, 0u, __ATOMIC_RELAXED);
		__atomic_store_n(&g_Stats.m_AllocCallsSnapshot, 0u, __ATOMIC_RELAXED);
		__atomic_store_n(&g_Stats.m_ReallocCallsSnapshot, 0u, __ATOMIC_RELAXED);
		__atomic_store_n(&g_Stats.m_FreeCallsSnapshot, 0u, __ATOMIC_RELAXED);
	}

	void	Mem::SnapshotCallCounters()
	{
		__atomic_store_n(&g_Stats.m_AllocCallsSnapshot, StatLoad(g_Stats.m_AllocCalls), __ATOMIC_RELAXED);
		__atomic_store_n(&g_Stats.m_ReallocCallsSnapshot, StatLoad(g_Stats.m_ReallocCalls), __ATOMIC_RELAXED);
		__atomic_store_n(&g_Stats.m_FreeCallsSnapshot, StatLoad(g_Stats.m_FreeCalls), __ATOMIC_RELAXED);
	}

	//----------------------------------------------------------------------------
	// Out of memory

	void	Mem::ReportOutOfMemory(bool *retry, u64 size, u64 rawSize, u32 alignment, EAllocType allocType)
	{
		if (g_Mem.m_Hooks.m_OutOfMemory != nullptr)
		{
			g_Mem.m_Hooks.m_OutOfMemory(retry, rawSize, alignment, allocType, allocType, size);
			return;
		}
		if (g_Mem.m_Statistics)
			std::fprintf(stderr, "out of memory, could not alloc buffer of length %llu bytes (%llu bytes needed) total memory allocated = %d Kb\n",
						 (unsigned long long)size, (unsigned long long)rawSize, int(StatLoad(g_Stats.m_Footprint) / 1024));
		else
			std::fprintf(stderr, "out of memory, could not alloc buffer of length %llu bytes (%llu bytes needed)\n",
						 (unsigned long long)size, (unsigned long long)rawSize);
	}

	//----------------------------------------------------------------------------
	// Default allocator

	u8	*CMemInternals::DefaultAllocator_Alloc(u64 size, u32 alignment, Mem::EAllocType allocType, u32 flags)
	{
		return DefaultAlloc(size, alignment, allocType, flags);
	}

	void	CMemInternals::DefaultAllocator_Free(void *ptr, Mem::EAllocType allocType, u32 flags)
	{
		DefaultFree(ptr, allocType);
	}

	u8	*CMemInternals::DefaultAllocator_Realloc(void *oldPtr, u64 size, u32 alignment, Mem::EAllocType allocType)
	{
		if (!IsValidAlignment(alignment))
			return nullptr;

		u64		oldSize = 0;
		u32		oldAlignment = 0;
		u8		*oldRaw = nullptr;
		if (oldPtr != nullptr)
		{
			const Mem::SAllocUnit	unit = Mem::AllocUnitOf(oldPtr);
			oldSize = unit.m_Size;
			oldAlignment = unit.Alignment();
			oldRaw = reinterpret_cast<u8*>(unit.m_RawBlock);
			if (QW_UNLIKELY(oldAlignment != alignment))
			{
				static bool	s_Ignored = false;
				if (!s_Ignored &&
					Assert::HandleSite(&s_Ignored, "Runtime/qw_kernel/layer_0/kr_mem/mem_realloc",
									   "static Flarewisp::u8* Flarewisp::CMemInternals::DefaultAllocator_Realloc(void*, Flarewisp::ureg, Flarewisp::u32, Flarewisp::Mem::EAllocType)",
									   105, "PTR_TO_ALLOC_UNIT(oldPtr)->Alignment() == alignment",
									   "((SAllocUnit*)((ureg)(oldPtr) - (0 + sizeof(SAllocUnit))))->Alignment() == alignment",
									   "PTR_TO_ALLOC_UNIT(oldPtr)->Alignment() == alignment"))
					QW_DEBUG_BREAK();
				// The block goes on with the larger of the two: a smaller alignment
				// would shrink the slack below the distance the data already sits at
				// from the raw start, and the move below would read past the new block.
				// The larger one satisfies both, as both are powers of two.
				if (oldAlignment > alignment)
					alignment = oldAlignment;
			}
		}

		const u64	oldRawSize = oldPtr != nullptr ? oldSize + oldAlignment + 23u : 0;
		const u64	rawSize = Mem::RawSizeFor(size, alignment);
		if (rawSize == 0)
		{
			bool	retry = false;
			Mem::ReportOutOfMemory(&retry, size, ~u64(0), alignment, allocType);
			return nullptr;
		}
		u8	*raw = static_cast<u8*>(g_Mem.m_Hooks.m_SysRealloc(oldRaw, rawSize, allocType));
		if (QW_UNLIKELY(raw == nullptr))
		{
			bool	retry = false;
			Mem::ReportOutOfMemory(&retry, size, rawSize, alignment, allocType);
			if (retry)
				raw = static_cast<u8*>(g_Mem.m_Hooks.m_SysRealloc(oldRaw, rawSize, allocType));
			if (raw == nullptr)
				return nullptr;
		}

		u8	*p = AlignedPointer(raw, alignment);
		if (oldPtr != nullptr)
		{
			// The system kept the bytes at their distance from the raw start.
			const ureg	oldDistance = reinterpret_cast<ureg>(oldPtr) - reinterpret_cast<ureg>(oldRaw);
			const ureg	newDistance = ureg(p - raw);
			if (oldDistance != newDistance)
				std::memmove(p, raw + oldDistance, size < oldSize ? size : oldSize);
		}

		if (oldPtr != nullptr)
			TellProfiler(-s64(oldRawSize));
		TellProfiler(s64(rawSize));
		if (g_Mem.m_Statistics)
		{
			StatAdd(g_Stats.m_ReallocCalls, 1);
			StatAdd(g_Stats.m_Payload, u32(size) - u32(oldSize));
			StatAdd(g_Stats.m_Footprint, u32(rawSize) - u32(oldRawSize));
		}
		WriteHeader(p, size, raw, alignment);
		return p;
	}

	//----------------------------------------------------------------------------
	// Entry points

	// The short path: no profiler installed (so no scope and no memory report
	// to make), a plain configuration, a valid request and a system that gives
	// the block. Anything else goes the general way, which checks it all again.
	void	*Mem::_RawAlloc(u64 size, u32 alignment, EAllocType allocType, u32 flags)
	{
		const u32	align = alignment != 0 ? alignment : 8u;
		if (QW_LIKELY(Profiler::GlobalProfiler() == nullptr && g_Mem.m_Plain &&
					  size - 1 < (u64(1) << 62) && (align & (align - 1)) == 0 && align <= 0x40000000u))
		{
			// The header word and the allocation type share a register across the
			// call: one callee-saved register fewer to save and restore.
			const u64	packed = (u64(allocType) << 32) | (align | (flags & AllocFlag_Object));
			u8			*raw = static_cast<u8*>(std::malloc(size + align + 23u));
			if (QW_UNLIKELY(raw == nullptr))
				return PlainAllocAfterFailure(size, u32(packed), EAllocType(packed >> 32));
			u8	*p = AlignedPointer(raw, u32(packed) & 0x7FFFFFFFu);
			WriteHeader(p, size, raw, u32(packed));
			return p;
		}
		return AllocGeneral(size, alignment, allocType, flags);
	}

	void	Mem::_RawFree(void *ptr, EAllocType allocType, u32 flags)
	{
		if (QW_LIKELY(Profiler::GlobalProfiler() == nullptr && g_Mem.m_Plain && ptr != nullptr))
		{
			u64	rawAddress;
			__builtin_memcpy(&rawAddress, static_cast<const u8*>(ptr) - sizeof(SAllocUnit) + offsetof(SAllocUnit, m_RawBlock), 8);
			std::free(reinterpret_cast<void*>(rawAddress));
			return;
		}
		FreeGeneral(ptr, allocType);
	}

	void	*Mem::_RawRealloc(void *ptr, u64 size, u32 alignment, EAllocType allocType)
	{
		Profiler::CScopedProfile	scope(&g_ReallocNode);
		if (size == 0)
		{
			if (ptr != nullptr)
				_RawFree(ptr, allocType, 0);
			return nullptr;
		}
		if (alignment == 0)
			alignment = 8;
		if (g_Mem.m_Hooks.m_Realloc != nullptr)
			return g_Mem.m_Hooks.m_Realloc(ptr, size, alignment, allocType);
		return CMemInternals::DefaultAllocator_Realloc(ptr, size, alignment, allocType);
	}
}
