// CSimulationInterfaceMapper: the open-addressing table of definitions keyed
// by (effect file path, graph name), its lock and its change chain.
#include "ps_simulation_interface.h"

#include "ps_nodegraph_graph.h"
#include "ps_nodegraph_template.h"

#include "hbo_file.h"
#include "kr_hash_murmur3.h"

#include <atomic>

namespace Flarewisp
{
	namespace
	{
		// Keeps definitions in a power-of-two hash table guarded by a read-write lock, with one
		// installed mapper reachable from the whole process. Register and Unregister find their
		// bucket under the write lock, change it, release the lock and then announce the change;
		// Find, Count and DeclareFunctions take the read lock. Removed buckets carry a mark so
		// that searches continue past them, and growth moves just the live entries.
		// FindSimulationInterface derives the key from a node and passes it to Find.
		std::atomic<CSimulationInterfaceMapper*>	g_Mapper{ nullptr };

		// Must be a power of two: slots are computed by masking with the count minus one, and
		// growth only doubles.
		constexpr u32	kMinBuckets = 32;

		struct SReadScope
		{
			pthread_rwlock_t	*m_Lock;
			explicit SReadScope(pthread_rwlock_t *lock) : m_Lock(lock) { pthread_rwlock_rdlock(m_Lock); }
			~SReadScope() { pthread_rwlock_unlock(m_Lock); }
		};
		struct SWriteScope
		{
			pthread_rwlock_t	*m_Lock;
			explicit SWriteScope(pthread_rwlock_t *lock) : m_Lock(lock) { pthread_rwlock_wrlock(m_Lock); }
			~SWriteScope() { pthread_rwlock_unlock(m_Lock); }
		};
	}

	CSimulationInterfaceMapper	*CSimulationInterfaceMapper::Instance() { return g_Mapper.load(); }
	// Swaps the pointer and nothing else: the previous mapper is not deleted, so its owner still
	// has to do that.
	void	CSimulationInterfaceMapper::Install(CSimulationInterfaceMapper *mapper) { g_Mapper.store(mapper); }

	CSimulationInterfaceMapper::CSimulationInterfaceMapper()
	{
		pthread_rwlock_init(&m_Lock, nullptr);
	}

	CSimulationInterfaceMapper::~CSimulationInterfaceMapper()
	{
		m_Entries.Clean();
		pthread_rwlock_destroy(&m_Lock);
	}

	u32	CSimulationInterfaceMapper::_Hash(const CString &path, const CStringUnicode &name)
	{
		const u32	first = path.Empty() ? 0u : CRawHasher_Murmur3::HashBytes(path.Data(), path.Length());
		// The path's hash seeds the name's hash, so both parts of the key affect the start slot.
		// The length is doubled because the hasher counts bytes and each character takes two.
		return name.Empty() ? first : CRawHasher_Murmur3::Hash(name.Data(), s32(name.Length() * 2), first);
	}

	u32	CSimulationInterfaceMapper::_FindSlot(const CString &path, const CStringUnicode &name) const
	{
		const u32	count = m_Entries.Count();
		if (count == 0)
			return kInvalidIndex;
		const u32	mask = count - 1;
		// With 32 buckets and a start of 30, the probes go to 30, 31, 1, 4 and so on, the step
		// growing by one each time.
		u32			slot = _Hash(path, name) & mask;
		// Triangular steps visit every bucket of a power-of-two table.
		for (u32 step = 1; step <= count; ++step)
		{
			const SEntry	&e = m_Entries[slot];
			// A bucket that was never used ends the chain, while a removed one is passed over. It
			// cannot match by accident, since callers refuse empty paths and names.
			if (_IsFree(e) && !_IsRemoved(e))
				return kInvalidIndex;
			if (e.m_Path == path && e.m_Name == name)
				return slot;
			slot = (slot + step) & mask;
		}
		return kInvalidIndex;
	}

	u32	CSimulationInterfaceMapper::_FreeSlot(const TArray<SEntry> &entries, u32 hash)
	{
		const u32	mask = entries.Count() - 1;
		u32			slot = hash & mask;
		for (u32 step = 1; step <= entries.Count(); ++step)
		{
			if (_IsFree(entries[slot]))
				return slot;
			slot = (slot + step) & mask;
		}
		return kInvalidIndex;
	}

	bool	CSimulationInterfaceMapper::_GrowIFN()
	{
		const u32	oldCount = m_Entries.Count();
		// Keeps the table at most half full after the coming insert. With 32 buckets, 15 entries
		// pass (31 needed) but 16 do not (33 needed), and the table goes to 64.
		if (oldCount >= 2 * m_UsedCount + 1)
			return true;
		u32	newCount = kMinBuckets;
		while (newCount < 2 * oldCount)
			newCount *= 2;
		TArray<SEntry>	grown;
		if (!grown.Resize(newCount))
			return false;
		for (SEntry &e : m_Entries)
		{
			if (_IsFree(e))
				continue;		// empty or removed
			// Slots depend on the table size, so each entry is placed afresh by its hash. The new
			// table has more free buckets than live entries, so a slot is found.
			const u32	slot = _FreeSlot(grown, _Hash(e.m_Path, e.m_Name));
			grown[slot] = std::move(e);
		}
		m_Entries = std::move(grown);
		return true;
	}

	bool	CSimulationInterfaceMapper::Register(const CString &path, const CStringUnicode &name, const SSimulationInterfaceDefinition &definition)
	{
		if (path.Empty() || name.Empty() || !definition.Valid())
			return false;
		{
			SWriteScope	lock(&m_Lock);
			if (_FindSlot(path, name) != kInvalidIndex)
				return false;
			// Entries move only once the grown table exists: a failure leaves
			// the table as it was.
			if (!_GrowIFN())
				return false;
			// Searched after growth, because growing changes the slots. It may reuse a removed
			// bucket, which cannot hide a duplicate since the lookup above has already ruled one
			// out.
			const u32	slot = _FreeSlot(m_Entries, _Hash(path, name));
			if (slot == kInvalidIndex)
				return false;
			SEntry	&e = m_Entries[slot];
			if (!e.m_Definition.CopyFrom(definition))
			{
				e = SEntry();
				return false;
			}
			e.m_Path = path;
			e.m_Name = name;
			++m_UsedCount;
		}
		// Called after the block has released the write lock, so code it runs can call Find or
		// Count without blocking on this thread's own lock.
		NotifyChanged();
		return true;
	}

	bool	CSimulationInterfaceMapper::Unregister(const CString &path, const CStringUnicode &name)
	{
		if (path.Empty() || name.Empty())
			return false;
		{
			SWriteScope	lock(&m_Lock);
			const u32	slot = _FindSlot(path, name);
			if (slot == kInvalidIndex)
				return false;
			// A removed bucket keeps the probe chains through it unbroken.
			SEntry	&e = m_Entries[slot];
			e = SEntry();
			// The mark is set after the reset, which would otherwise erase it.
			e.m_Definition.m_ContextFlags = ~0u;
			--m_UsedCount;
		}
		NotifyChanged();
		return true;
	}

	void	CSimulationInterfaceMapper::UnregisterAll()
	{
		{
			SWriteScope	lock(&m_Lock);
			if (m_UsedCount == 0)
				return;
			// No removal marks are needed here: every entry goes at once, so no probe chain is
			// left to preserve. The bucket array keeps its size.
			for (SEntry &e : m_Entries)
				e = SEntry();
			m_UsedCount = 0;
		}
		NotifyChanged();
	}

	// The pointer leads into the table and the read lock ends on return, so callers must finish
	// with it before the table is next changed.
	const SSimulationInterfaceDefinition	*CSimulationInterfaceMapper::Find(const CString &path, const CStringUnicode &name) const
	{
		if (path.Empty() || name.Empty())
			return nullptr;
		SReadScope	lock(&m_Lock);
		const u32	slot = _FindSlot(path, name);
		return slot != kInvalidIndex ? &m_Entries[slot].m_Definition : nullptr;
	}

	u32	CSimulationInterfaceMapper::Count() const
	{
		SReadScope	lock(&m_Lock);
		return m_UsedCount;
	}

	bool	CSimulationInterfaceMapper::DeclareFunctions(SCompilerEnvironment &environment) const
	{
		// Held for the whole loop, so declaring a function must not register or unregister an
		// interface on this mapper.
		SReadScope	lock(&m_Lock);
		bool	ok = true;
		for (const SEntry &e : m_Entries)
			if (!_IsFree(e))
				ok &= SimulationInterface::DeclareInCompiler(e.m_Definition, environment);
		return ok;
	}

	const SSimulationInterfaceDefinition	*FindSimulationInterface(const CSimulationInterfaceMapper &mapper, const CParticleNodeTemplate *node)
	{
		if (node == nullptr)
			return nullptr;
		// The file of the resolved graph; the path as written when it did not resolve.
		const CParticleNodeGraph	*graph = node->SubGraph();
		const CBaseObjectFile		*file = graph != nullptr ? graph->File() : nullptr;
		const CString				path = file != nullptr ? file->Path() : node->m_SubGraphFilePath;
		// The path must equal the one given to Register, since keys are compared exactly.
		return mapper.Find(path, node->m_SubGraphName);
	}
}
