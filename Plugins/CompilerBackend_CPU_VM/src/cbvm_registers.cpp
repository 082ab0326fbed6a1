/*
 * Keeps one reusable evaluation buffer per thread and lays out the register table and register
 * storage of an evaluation inside it. The start-up call publishes a table indexed by thread ID;
 * until then, and after shutdown, acquiring a buffer fails. AcquireEvaluationCache sizes the
 * layout, takes the calling thread's buffer and fills in the pointers. ReleaseEvaluationCache
 * gives the buffer back without freeing it, so later evaluations on that thread can reuse the
 * memory. Acquire and release must happen on the same thread.
 */
#include "cbvm_registers.h"

#include "kr_mem.h"
#include "kr_threads.h"
#include "kr_profiler_scope.h"

#include <cstring>

namespace Flarewisp
{
	namespace CBVM
	{
		namespace
		{
			struct SThreadBuffer
			{
				u8		*m_Data;
				u32		m_Capacity;
				u8		m_InUse;
			};
			static_assert(sizeof(SThreadBuffer) == 16);

			// Set at plug-in start-up and shutdown; each thread touches only its
			// own entry, so no lock.
			SThreadBuffer	*g_Table = nullptr;

			// Null before start-up, after shutdown, and for a thread whose ID is beyond the table.
			SThreadBuffer	*ThreadEntry()
			{
				SThreadBuffer	*table = __atomic_load_n(&g_Table, __ATOMIC_ACQUIRE);
				const u32		id = CCurrentThread::ThreadID();
				if (table == nullptr || id >= kThreadBufferSlots)
					return nullptr;
				return &table[id];
			}

			constexpr u64	RoundUp64(u64 v) { return (v + 63) & ~u64(63); }
		}

		bool	StartupThreadBuffers()
		{
			if (__atomic_load_n(&g_Table, __ATOMIC_ACQUIRE) != nullptr)
				return true;
			SThreadBuffer	*table = static_cast<SThreadBuffer*>(Mem::_RawAlloc(sizeof(SThreadBuffer) * kThreadBufferSlots, 64));
			if (table == nullptr)
				return false;
			memset(table, 0, sizeof(SThreadBuffer) * kThreadBufferSlots);
			// Published only after the memset, so a thread that sees the pointer also sees zeroed
			// entries.
			__atomic_store_n(&g_Table, table, __ATOMIC_RELEASE);
			return true;
		}

		// Frees the buffers of all threads but keeps the table, so a later acquire allocates
		// again. It does not look at m_InUse: no thread may be holding a buffer.
		void	ReleaseThreadBuffers()
		{
			SThreadBuffer	*table = __atomic_load_n(&g_Table, __ATOMIC_ACQUIRE);
			if (table == nullptr)
				return;
			for (u32 i = 0; i < kThreadBufferSlots; ++i)
			{
				Mem::_RawFree(table[i].m_Data);
				table[i] = SThreadBuffer{};
			}
		}

		void	ShutdownThreadBuffers()
		{
			// The buffers go first, as they are reached through g_Table.
			ReleaseThreadBuffers();
			SThreadBuffer	*table = __atomic_exchange_n(&g_Table, nullptr, __ATOMIC_ACQ_REL);
			Mem::_RawFree(table);
		}

		// Returns null if this thread already holds its buffer, so acquires do not nest. The
		// contents are not cleared.
		u8		*AcquireThreadEvalBuffer(u64 size)
		{
			SThreadBuffer	*entry = ThreadEntry();
			if (entry == nullptr || entry->m_InUse != 0)
				return nullptr;
			const u64	need = size > kMinThreadBufferSize ? size : kMinThreadBufferSize;
			if (need > 0xFFFFFFFFu)
				return nullptr;
			if (entry->m_Capacity < need)
			{
				// Grows by half until it fits: from c, a need of 2c gives 1.5c, then 2.25c. If
				// that passes 32 bits, the exact need is used, which was checked above.
				u64	capacity = entry->m_Capacity > kMinThreadBufferSize ? entry->m_Capacity : kMinThreadBufferSize;
				while (capacity < need)
					capacity += capacity / 2;
				if (capacity > 0xFFFFFFFFu)
					capacity = need;
				u8	*data = static_cast<u8*>(Mem::_RawRealloc(entry->m_Data, capacity, 64));
				if (data == nullptr)
					return nullptr;
				entry->m_Data = data;
				entry->m_Capacity = u32(capacity);
			}
			entry->m_InUse = 1;
			return entry->m_Data;
		}

		void	ReleaseThreadEvalBuffer()
		{
			SThreadBuffer	*entry = ThreadEntry();
			if (entry != nullptr)
				entry->m_InUse = 0;
		}

		u32		ThreadEvalBufferCapacity()
		{
			const SThreadBuffer	*entry = ThreadEntry();
			return entry != nullptr ? entry->m_Capacity : 0u;
		}

		// Each row holds four 8-byte pointers. With 3 rows, a count of 10, one Normal, one
		// Instance and two Stream registers: 3 x 192 + 64 + 128 = 768 bytes.
		// AcquireEvaluationCache must lay out the same sizes.
		u64		EvaluationCacheSize(u32 count, const u32 *registerCounts, u32 rows)
		{
			const u64	tableBytes = RoundUp64(u64(rows) * 32);
			const u64	slotBytes = RoundUp64(u64(count) * 16);
			return (u64(registerCounts[RegisterCount_Instance]) + registerCounts[RegisterCount_Stream]) * slotBytes +
				   u64(registerCounts[RegisterCount_Normal]) * 64 + tableBytes;
		}

		bool	AcquireEvaluationCache(SEvaluationCache &cache, u32 count, const u32 *registerCounts, u32 rows,
									   TMemoryView<const SCompilerIRConstant> constants)
		{
			QW_PROFILE_SCOPE("AcquireEvaluationCache");
			const u64	tableBytes = RoundUp64(u64(rows) * 32);
			const u64	slotBytes = RoundUp64(u64(count) * 16);
			const u64	total = EvaluationCacheSize(count, registerCounts, rows);
			if (total > 0xFFFFFFFFu)
				return false;
			if (total != 0)
			{
				u8	*buffer = AcquireThreadEvalBuffer(total);
				if (buffer == nullptr)
					return false;
				cache.m_Buffer = buffer;
			}
			u8	**table = reinterpret_cast<u8**>(cache.m_Buffer);
			cache.m_Registers = table;
			cache.m_Count = count;
			if (table == nullptr)
				return true;	// nothing to point at: no rows, no slots

			// Row j holds the Constant, Normal, Instance and Stream pointers of index j, so `rows`
			// must cover the largest count. Entries past a class's count are not written.
			// Constants are not copied: the caller's array must outlive the cache.
			const u32	constantCount = registerCounts[RegisterCount_Constant] < constants.Count() ? registerCounts[RegisterCount_Constant] : constants.Count();
			for (u32 i = 0; i < constantCount; ++i)
				table[i * 4 + 0] = reinterpret_cast<u8*>(const_cast<SCompilerIRConstant*>(&constants[i]));
			u8	*data = cache.m_Buffer + tableBytes;
			for (u32 j = 0; j < registerCounts[RegisterCount_Normal]; ++j, data += 64)
				table[j * 4 + 1] = data;
			for (u32 j = 0; j < registerCounts[RegisterCount_Instance]; ++j, data += slotBytes)
				table[j * 4 + 2] = data;
			for (u32 j = 0; j < registerCounts[RegisterCount_Stream]; ++j, data += slotBytes)
				table[j * 4 + 3] = data;
			return true;
		}

		void	ReleaseEvaluationCache(SEvaluationCache &cache)
		{
			QW_PROFILE_SCOPE("ReleaseEvaluationCache");
			if (cache.m_Buffer != nullptr)
				ReleaseThreadEvalBuffer();
			// Cleared so that a second release cannot free up a buffer acquired since.
			cache.m_Buffer = nullptr;
			cache.m_Registers = nullptr;
		}
	}
}
