// Local-variable tables and their process-wide pool.
#include "cp_ast_scope.h"

#include "kr_hash_murmur3.h"
#include "kr_locks.h"
#include "kr_mem.h"

#include <new>

namespace Flarewisp
{
	namespace
	{
		// Slots hold node pointers as integers, and these two values are never node addresses. A
		// probe stops at an empty slot but continues past a deleted one.
		constexpr ureg	kEmpty = 0;
		constexpr ureg	kDeleted = 1;

		u32		HashName(CStringView name) { return CRawHasher_Murmur3::HashBytes(name.Data(), name.Length()); }

		// Idle tables, shared by every compilation.
		struct STablePool
		{
			CCriticalSection		m_Lock;
			CCompilerLocalTable		**m_Tables = nullptr;
			u32						m_Count = 0;
			u32						m_Capacity = 0;
		};
		STablePool	g_Pool;
	}

	CCompilerLocalTable::~CCompilerLocalTable()
	{
		// Only the slot array is owned; the locals it points to are left alone.
		Mem::_RawFree(m_Entries);
	}

	CCompilerASTNodeDataViewLocal	*CCompilerLocalTable::Find(CStringView name) const
	{
		if (m_Count == 0 || m_Entries == nullptr)
			return nullptr;
		// The mask needs a capacity that is a power of two, which _Grow keeps by doubling from 32.
		const u32	mask = m_Capacity - 1;
		u32			index = HashName(name) & mask;
		for (u32 k = 0; k < m_Capacity; ++k)
		{
			const ureg	e = m_Entries[index];
			if (e == kEmpty)
				return nullptr;
			if (e != kDeleted)
			{
				CCompilerASTNodeDataViewLocal	*local = reinterpret_cast<CCompilerASTNodeDataViewLocal*>(e);
				if (local->Name() == name)
					return local;
			}
			// The step grows by one each time, giving offsets 0, 1, 3, 6 from the first slot. With
			// a power-of-two capacity this reaches each slot once in m_Capacity steps, so the loop
			// bound is enough even without an empty slot.
			index = (index + k + 1) & mask;
		}
		return nullptr;
	}

	// Moves the live entries to a larger array and drops the deleted marks on the way. The old
	// array stays in place when the allocation fails.
	bool	CCompilerLocalTable::_Grow()
	{
		u64	capacity = u64(m_Capacity) * 2;
		if (capacity < 32)
			capacity = 32;
		if (capacity > 0x40000000ull)
			return false;
		ureg	*entries = static_cast<ureg*>(Mem::_RawAlloc(capacity * sizeof(ureg)));
		if (entries == nullptr)
			return false;
		for (u64 i = 0; i < capacity; ++i)
			entries[i] = kEmpty;
		const u32	mask = u32(capacity - 1);
		for (u32 i = 0; i < m_Capacity; ++i)
		{
			const ureg	e = m_Entries[i];
			if (e == kEmpty || e == kDeleted)
				continue;
			u32	index = HashName(reinterpret_cast<CCompilerASTNodeDataViewLocal*>(e)->Name()) & mask;
			// Needs no bound: the new array has at least twice the old capacity and no deleted
			// marks, so an empty slot is always met.
			for (u32 k = 0; entries[index] != kEmpty; ++k)
				index = (index + k + 1) & mask;
			entries[index] = e;
		}
		Mem::_RawFree(m_Entries);
		m_Entries = entries;
		m_Capacity = u32(capacity);
		return true;
	}

	bool	CCompilerLocalTable::Insert(CCompilerASTNodeDataViewLocal *local)
	{
		// Live entries fill at most half the table: with capacity 32 the 16th local still fits,
		// and the 17th makes it grow to 64.
		if (m_Capacity < 2 * u64(m_Count) + 1 && !_Grow())
			return false;
		const u32	mask = m_Capacity - 1;
		u32			index = HashName(local->Name()) & mask;
		for (u32 k = 0; k < m_Capacity; ++k)
		{
			// Takes the first reusable slot without looking for an equal name. With two locals of
			// one name, Find answers the one it meets first on the probe path.
			if (m_Entries[index] == kEmpty || m_Entries[index] == kDeleted)
			{
				m_Entries[index] = reinterpret_cast<ureg>(local);
				++m_Count;
				return true;
			}
			index = (index + k + 1) & mask;
		}
		return false;
	}

	bool	CCompilerLocalTable::Remove(CCompilerASTNodeDataViewLocal *local)
	{
		// Along the probe sequence of the local's name: every assignment renames
		// a binding, so a scan of the whole table would make long bodies quadratic.
		if (m_Count == 0 || m_Entries == nullptr || local == nullptr)
			return false;
		const u32	mask = m_Capacity - 1;
		// The local must still have the name it was inserted under; after a rename the probe would
		// start elsewhere. Remove it first, then rename and insert again.
		u32			index = HashName(local->Name()) & mask;
		for (u32 k = 0; k < m_Capacity; ++k)
		{
			const ureg	e = m_Entries[index];
			if (e == kEmpty)
				return false;
			if (e == reinterpret_cast<ureg>(local))
			{
				// Not set to empty, because that would end the search for locals placed further
				// along the same probe path.
				m_Entries[index] = kDeleted;
				--m_Count;
				return true;
			}
			index = (index + k + 1) & mask;
		}
		return false;
	}

	void	CCompilerLocalTable::Reset()
	{
		for (u32 i = 0; i < m_Capacity; ++i)
			m_Entries[i] = kEmpty;
		m_Count = 0;
	}

	// Locals come out in slot order, which follows the hashes and not the order of insertion.
	// Space is reserved first, so failure is reported before anything is appended.
	bool	CCompilerLocalTable::AppendLocalsTo(TArray<CCompilerASTNodeDataViewLocal*> &out) const
	{
		if (!out.Reserve(u64(out.Count()) + m_Count))
			return false;
		for (u32 i = 0; i < m_Capacity; ++i)
		{
			const ureg	e = m_Entries[i];
			if (e != kEmpty && e != kDeleted)
				out.PushBack(reinterpret_cast<CCompilerASTNodeDataViewLocal*>(e));
		}
		return true;
	}

	// Reuses the table released last, which keeps its grown capacity, or makes a new one. The
	// allocation happens outside the lock.
	CCompilerLocalTable	*CCompilerLocalTable::Acquire()
	{
		{
			CCriticalSectionScope	lock(g_Pool.m_Lock);
			if (g_Pool.m_Count != 0)
				return g_Pool.m_Tables[--g_Pool.m_Count];
		}
		return Mem::New<CCompilerLocalTable>();
	}

	void	CCompilerLocalTable::Release(CCompilerLocalTable *table)
	{
		if (table == nullptr)
			return;
		// Emptied before the lock is taken, so clearing a large table does not hold up other
		// threads. An already empty table may keep deleted marks, whose slots Insert reuses.
		if (table->m_Count != 0)
			table->Reset();
		CCriticalSectionScope	lock(g_Pool.m_Lock);
		if (g_Pool.m_Count == g_Pool.m_Capacity)
		{
			// Capacities run 8, 21, 41 and so on.
			const u64	capacity = g_Pool.m_Capacity == 0 ? 8 : u64(g_Pool.m_Capacity) + (g_Pool.m_Capacity + 1) / 2 + 9;
			void		*block = Mem::_RawRealloc(g_Pool.m_Tables, capacity * sizeof(CCompilerLocalTable*));
			if (block == nullptr)
			{
				Mem::Delete(table);		// no room in the pool: the table goes
				return;
			}
			g_Pool.m_Tables = static_cast<CCompilerLocalTable**>(block);
			g_Pool.m_Capacity = u32(capacity);
		}
		g_Pool.m_Tables[g_Pool.m_Count++] = table;
	}

	// Frees idle tables only; one still in use can be released later and starts the pool again
	// from zero capacity.
	void	CCompilerLocalTable::ReleasePool()
	{
		CCriticalSectionScope	lock(g_Pool.m_Lock);
		for (u32 i = 0; i < g_Pool.m_Count; ++i)
			Mem::Delete(g_Pool.m_Tables[i]);
		Mem::_RawFree(g_Pool.m_Tables);
		g_Pool.m_Tables = nullptr;
		g_Pool.m_Count = 0;
		g_Pool.m_Capacity = 0;
	}

	u32		CCompilerLocalTable::PooledCount()
	{
		CCriticalSectionScope	lock(g_Pool.m_Lock);
		return g_Pool.m_Count;
	}
}
