// Kernel memory: the allocator, its hooks and statistics, page-level virtual
// memory, thread-stack queries, the fill and copy routines, and reference-
// counted memory buffers.
//
// Every block of runtime memory goes through _RawAlloc / _RawRealloc /
// _RawFree. The host either replaces the whole allocator with three hooks, or
// keeps the default allocator and only replaces the system functions under it
// (malloc / realloc / free by default). Hooks are installed once, by the first
// kernel module, before any runtime allocation; a block must be released
// through the same path that allocated it.
//
// The default allocator gives any power-of-two alignment by over-allocating
// size + alignment + 23 bytes and writing a 24-byte SAllocUnit header right
// in front of the pointer it returns. It holds no lock and keeps no free lists:
// one system call per operation.
//
// Failures are results: a null pointer, after the out-of-memory report (the
// host's hook, which may ask for exactly one retry, or a line on stderr).
#pragma once

#include "kr_types.h"
#include "kr_boot.h"
#include "kr_refcounter.h"

#include <new>
#include <utility>

namespace Flarewisp
{
	namespace Mem
	{
		// Passed unchanged to the hooks and system functions; the allocator itself
		// gives it no meaning.
		enum EAllocType : u32
		{
			Alloc_Default = 0,
			Alloc_WorkBuffer = 1,
			Alloc_WorkBuffer2 = 2,
		};

		// Allocation/release flags.
		enum : u32
		{
			AllocFlag_Object = 0x80000000u,		// memory of a runtime object (Mem::New, reference-counted objects)
		};

		// The header the default allocator keeps in the 24 bytes before each block.
		struct SAllocUnit
		{
			u64		m_Size;				// size the caller asked for
			u64		m_RawBlock;			// address returned by the system function
			u32		m_AlignAndFlags;	// alignment in bits 0..30, object flag in bit 31
			u32		m_Unused;			// never written

			u32		Alignment() const { return m_AlignAndFlags & 0x7FFFFFFFu; }
			bool	IsObject() const { return (m_AlignAndFlags & AllocFlag_Object) != 0; }
		};
		static_assert(sizeof(SAllocUnit) == 24);

		// Header of a block returned by the default allocator, read as bytes: with
		// alignments below 8 and a system block at an odd address the header is
		// not 8-byte aligned.
		QW_FORCEINLINE SAllocUnit	AllocUnitOf(const void *ptr)
		{
			SAllocUnit	unit;
			__builtin_memcpy(&unit, reinterpret_cast<const u8*>(ptr) - sizeof(SAllocUnit), sizeof(SAllocUnit));
			return unit;
		}

		// Bytes the default allocator asks of the system for a block; 0 when the
		// request cannot be represented (treated as out of memory).
		QW_FORCEINLINE u64	RawSizeFor(u64 size, u32 alignment)
		{
			const u32	slack = alignment + 23u;
			return size > ~u64(0) - slack ? 0 : size + slack;
		}

		//--------------------------------------------------------------------------
		// Entry points. alignment: a power of two, 0 means 8. Size 0 allocates
		// nothing and returns null. A reallocation to size 0 releases the block.
		// A failed reallocation returns null and leaves the old block untouched.

		void	*_RawAlloc(u64 size, u32 alignment = 0, EAllocType allocType = Alloc_Default, u32 flags = 0);
		void	*_RawRealloc(void *ptr, u64 size, u32 alignment = 0, EAllocType allocType = Alloc_Default);
		void	_RawFree(void *ptr, EAllocType allocType = Alloc_Default, u32 flags = 0);

		// Typed helpers over the entry points. New returns null when out of memory.
		template<typename T, typename... Args>
		T		*New(Args&&... args)
		{
			void	*mem = _RawAlloc(sizeof(T), alignof(T) < 8 ? 8 : u32(alignof(T)), Alloc_Default, AllocFlag_Object);
			return mem != nullptr ? new (mem) T(std::forward<Args>(args)...) : nullptr;
		}

		template<typename T>
		void	Delete(T *object)
		{
			if (object == nullptr)
				return;
			object->~T();
			_RawFree(object, Alloc_Default, AllocFlag_Object);
		}

		//--------------------------------------------------------------------------
		// Hooks and system functions (same signatures as the kernel configuration).

		typedef void	*(*FSysMalloc)(u64 rawSize, u32 allocType);
		typedef void	*(*FSysRealloc)(void *rawBlock, u64 rawSize, u32 allocType);
		typedef void	(*FSysFree)(void *rawBlock, u32 allocType);
		// retry flag (false on entry), raw size, alignment, type, type again, caller's size.
		typedef void	(*FOutOfMemory)(bool *retry, u64 rawSize, u32 alignment, u32 allocType, u32 allocType2, u64 size);
		typedef void	*(*FAllocHook)(u64 size, u32 alignment, u32 allocType);
		typedef void	*(*FReallocHook)(void *ptr, u64 size, u32 alignment, u32 allocType);
		typedef void	(*FFreeHook)(void *ptr, u32 allocType);

		struct SHooks
		{
			FAllocHook		m_Alloc = nullptr;		// the three full hooks go together
			FReallocHook	m_Realloc = nullptr;
			FFreeHook		m_Free = nullptr;
			FOutOfMemory	m_OutOfMemory = nullptr;
			FSysMalloc		m_SysMalloc = nullptr;	// null: keep the current system functions
			FSysRealloc		m_SysRealloc = nullptr;
			FSysFree		m_SysFree = nullptr;
		};

		// Installs hooks (the memory pre-init module does this from the kernel
		// configuration). Null full hooks are cleared. The system functions are
		// replaced only when all three are given, since a block must go back to
		// the system that made it; they never go back to the C library by
		// themselves. Not thread-safe: boot time only.
		void	InstallHooks(const SHooks &hooks);
		// Back to the C library under the default allocator, no hooks.
		void	ResetHooks();

		// The out-of-memory report: the host's hook, or a line on standard error.
		void	ReportOutOfMemory(bool *retry, u64 size, u64 rawSize, u32 alignment, EAllocType allocType);

		//--------------------------------------------------------------------------
		// Statistics of the default allocator (32-bit counters, atomic, wrapping).
		// Off unless switched on: with the switch off only the test is paid.

		struct SStats
		{
			u32		m_Footprint;		// sum of raw sizes of live blocks
			u32		m_Payload;			// sum of requested sizes of live blocks
			u32		m_AllocCalls;
			u32		m_ReallocCalls;
			u32		m_FreeCalls;
			u32		m_AllocCallsSnapshot;
			u32		m_ReallocCallsSnapshot;
			u32		m_FreeCallsSnapshot;
		};

		bool	StatisticsEnabled();
		void	SetStatisticsEnabled(bool enabled);
		SStats	Stats();
		void	ResetCallCounters();		// the three call counters and their snapshots to 0
		void	SnapshotCallCounters();		// each call counter into its snapshot

		//--------------------------------------------------------------------------
		// Page-level virtual memory.

		enum EAccessRights : u32
		{
			Access_None = 0,
			Access_Read = 1,
			Access_Write = 2,
			Access_Execute = 4,
			Access_ReadWrite = 3,
		};
		enum ELocation : u32
		{
			Location_Any = 0,	// not used on this platform
		};
		enum : u32
		{
			PageCap_Read = 1,
			PageCap_Write = 2,
			PageCap_ExecuteAfterProtect = 4,	// a page can be turned read+execute
		};

		// outPhysicalPtr is required (asserts when null); it is set to null, then to the block.
		void	*VirtualAlloc(u32 size, EAccessRights access, ELocation location, void **outPhysicalPtr);
		bool	VirtualProtect(void *block, u32 size, EAccessRights access);
		void	VirtualFree(void *block, u32 size);
		u32		PageSize();			// probed by the pre-init module, 0 while it is down
		u32		PageCaps();
		u32		LargePageSize();	// no large pages are used: always 0
		void	ProbePages();		// fills PageSize/PageCaps (the pre-init module calls it)
		void	ClearPageInfo();

		//--------------------------------------------------------------------------
		// The calling thread's stack, as the threading library reports it.

		bool	IsInThreadStack(const void *address);
		// Returns the high bound; low/high out-parameters may be null.
		ureg	ThreadStackBounds(ureg *outLow, ureg *outHigh);
		// Bytes between the address (null: the caller's position) and the high
		// bound, 0 when the address is outside the stack.
		ureg	StackUsedBytes(const void *address = nullptr);
		// Bytes between the low bound and the address, 0 when outside.
		ureg	StackFreeBytes(const void *address = nullptr);

		//--------------------------------------------------------------------------
		// Copy and fill. Results are byte-identical to plain loops; aligned data
		// takes 16-byte vector stores. Count 0 writes nothing.

		// memmove semantics: overlap-safe in both directions.
		void	CopyOverlapped(void *dst, const void *src, u64 byteCount);

		void	Fill16(void *dst, u16 value, u32 count);
		void	Fill24(void *dst, u16 low, u8 high, u32 count);		// 3-byte element: low u16 then the byte
		void	Fill32(void *dst, u32 value, u64 count);
		void	Fill32(void *dst, u32 value, u32 count);
		void	Fill48(void *dst, u16 a, u16 b, u16 c, u32 count);
		void	Fill48(void *dst, const void *pattern6, u32 count);
		void	Fill64(void *dst, u64 value, u32 count);
		void	Fill64(void *dst, const void *pointerValue, u32 count);	// fills with the pointer value itself
		void	Fill96(void *dst, const void *pattern12, u64 count);
		void	Fill96(void *dst, const void *pattern12, u32 count);
		void	Fill128(void *dst, const void *pattern16, u32 count);	// pattern: 16 bytes, any alignment
		void	Fill128FromPtr(void *dst, const void *pattern16, u32 count);
		void	Fill128FromInts(void *dst, s32 x, s32 y, s32 z, s32 w, u32 count);

		// Dispatch on the element size (1, 2, 3, 4, 6, 8, 12, 16); other sizes write nothing.
		void	FillPattern(void *dst, const void *pattern, u64 count, u32 elementSize);
		void	FillPatternU32(void *dst, const void *pattern, u32 count, u32 elementSize);

		// start, start + 1, ... (wrapping). Return the end pointer; outNext (may be
		// null) receives the value after the last one written.
		u16		*FillSequence16(void *dst, u32 count, u16 start, u16 *outNext = nullptr);
		s32		*FillSequence32(void *dst, u32 count, s32 start, s32 *outNext = nullptr);
	}

	//----------------------------------------------------------------------------
	// The two memory modules of the kernel table.

	// Module 0: installs the hooks from the configuration, resets the call
	// counters and probes the pages. Its shutdown, the very last of the kernel,
	// prints the memory state line on standard output: "Releasing kr_mem: Clean
	// memory state." or, with statistics on and blocks still live, "Releasing
	// kr_mem: <payload> (<footprint>) bytes still allocated". Hooks stay installed.
	class CMemPreInitInternals : public TSilentBootableModule<CQWKernelBase>
	{
	public:
		constexpr CMemPreInitInternals() = default;

		static bool	IsStarted();

	protected:
		bool	_Startup(const Config &config) override;
		void	_Shutdown() override;
	};

	// Module 5 ("Kernel|Mem"), and the default allocator under the entry points.
	class CMemInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		constexpr CMemInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|Mem") {}

		// alignment: a power of two, already defaulted. Null on failure.
		static u8	*DefaultAllocator_Alloc(u64 size, u32 alignment, Mem::EAllocType allocType, u32 flags);
		static u8	*DefaultAllocator_Realloc(void *oldPtr, u64 size, u32 alignment, Mem::EAllocType allocType);
		static void	DefaultAllocator_Free(void *ptr, Mem::EAllocType allocType, u32 flags);

	protected:
		bool	_Startup(const Config &config) override;
		void	_Shutdown() override;
	};

	//----------------------------------------------------------------------------
	// A reference-counted block of raw data (pixels, file contents): the 32-byte
	// object header and the data share one allocation, released as one block
	// when the last reference goes. A wrapped buffer (Wrap) owns only its header.

	class CRefCountedMemoryBuffer : public CRefCountedObject
	{
	public:
		static constexpr u32	kHeaderSize = 32;

		// Bytes to allocate (with Mem::AllocFlag_Object) for `size` data bytes at
		// `alignment`; 0 when that does not fit 64 bits.
		static u64	AllocationSize(u32 size, u32 alignment) { return u64(size) + u64(alignment) + (kHeaderSize - 1); }

		// Builds a buffer in a block the caller allocated (AllocationSize bytes).
		// Alignment >= 1, not necessarily a power of two. Copies min(sourceLength,
		// size) bytes from source when given. The count starts at 0: the caller
		// takes the first reference. A null block gives null.
		static CRefCountedMemoryBuffer	*Setup(void *block, u32 size, u32 alignment, const void *source = nullptr, u32 sourceLength = 0);

		// Allocates a new buffer of `size` bytes; null when out of memory.
		static TRefPtr<CRefCountedMemoryBuffer>	Alloc(u32 size, u32 alignment = 16, const void *source = nullptr, u32 sourceLength = 0);

		// A copy of source's bytes, aligned to `alignment` (0: the largest power of
		// two dividing source's data address). out is null on failure or when
		// source is null.
		static void	AllocAligned(TRefPtr<CRefCountedMemoryBuffer> &out, const TRefPtr<CRefCountedMemoryBuffer> &source, u32 alignment);

		// A buffer over memory the caller owns and keeps alive: only the header is
		// allocated, and the last release frees that header, never the memory.
		// Null when memory is null or the header cannot be allocated.
		static TRefPtr<CRefCountedMemoryBuffer>	Wrap(void *memory, u32 size);

		u8			*Data() { return m_Data; }
		const u8	*Data() const { return m_Data; }
		u32			DataSize() const { return m_DataSize; }

		template<typename T> T			*DataAs() { return reinterpret_cast<T*>(m_Data); }
		template<typename T> const T	*DataAs() const { return reinterpret_cast<const T*>(m_Data); }

		~CRefCountedMemoryBuffer() override = default;

	private:
		CRefCountedMemoryBuffer(u8 *data, u32 size) : m_Data(data), m_DataSize(size) {}

		u8		*m_Data;
		u32		m_DataSize;
	};
	typedef TRefPtr<CRefCountedMemoryBuffer>	PRefCountedMemoryBuffer;
}
