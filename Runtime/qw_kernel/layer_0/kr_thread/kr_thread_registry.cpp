// The registry of thread slots and the calling thread's cached id.
//
// Entry words are read without the lock by their own thread (ThreadID) while
// other threads register neighbours, so every access is an atomic word access.
#include "kr_thread_internal.h"
#include "kr_locks.h"
#include "kr_assert.h"
#include "kr_string_format.h"

namespace Flarewisp
{
	namespace
	{
		// One slot of the table. It counts as taken only while both m_SelfID and m_OsHandle are
		// nonzero. m_Thread is null for the main thread and for user threads, which have no
		// CThread object.
		struct SEntry
		{
			u64		m_SelfID;
			u64		m_ParentID;
			u64		m_OsHandle;
			CThread	*m_Thread;
		};

		// The index into this table is the thread's id, and slot 0 is treated as the main thread.
		SEntry				g_Entries[CThreadID::MaxThreads];
		u32					g_RegisteredCount = 0;
		// Where the search for a free slot begins. Registering moves it past taken slots,
		// unregistering lowers it to the freed one, and MaxThreads means full.
		u32					g_FreeHint = 0;
		u32					g_Revision = 0;
		// Serializes registering, unregistering and refreshing of slots; single fields are also
		// read without it.
		CCriticalSection	g_RegistryLock;

		// While set, a thread finds its id through its thread-local slot number, checked against
		// the table.
		bool				g_TLSInUse = false;
		bool				g_RegistryRunning = false;
		u32					g_DefaultStackSize = 65536;
		void				(*g_ThreadStartCallback)() = nullptr;
		void				(*g_ThreadEndCallback)() = nullptr;

		thread_local u32	g_TLS_SelfThreadID = CThreadID::INVALID;
		thread_local u32	g_TLS_SelfRevID = 0;

		// The answer of ThreadID() cached with the change count it was computed at.
		struct SIdCache
		{
			// The change count starts at 0, so this value makes a thread's first lookup miss the
			// cache.
			u64		m_Changes = ~u64(0);
			u32		m_ID = CThreadID::INVALID;
		};
		thread_local SIdCache	g_TLS_IdCache;

		// Every write that can change what ThreadID() answers on any thread is
		// followed by a count of the change (the thread-local writes too: they
		// change the writer's own answer).
		QW_FORCEINLINE void	CountChange() { __atomic_add_fetch(&ThreadsInternal::g_IdChanges, u64(1), __ATOMIC_RELEASE); }

		template<typename T> QW_FORCEINLINE T	Load(const T &v) { return __atomic_load_n(&v, __ATOMIC_ACQUIRE); }
		template<typename T> QW_FORCEINLINE void	Store(T &v, T x)
		{
			// The value is written before the change is counted. A reader that sees the new count
			// therefore also sees the value; the other way round it could cache an old answer
			// under the new count.
			__atomic_store_n(&v, x, __ATOMIC_RELEASE);
			CountChange();
		}

		bool	EntryInUse(const SEntry &e)
		{
			return Load(e.m_SelfID) != 0 && Load(e.m_OsHandle) != 0;
		}

		void	FreeEntry(SEntry &e)
		{
			// Clearing m_SelfID first makes the slot read as free before its other fields go.
			Store(e.m_SelfID, u64(0));
			Store(e.m_ParentID, u64(0));
			Store(e.m_OsHandle, u64(0));
			Store(e.m_Thread, (CThread*)nullptr);
		}

		// Under the lock: fills the first free slot at or above the hint.
		CThreadID	RegisterLocked(u64 selfID, u64 parentID, u64 osHandle, CThread *thread)
		{
			// A zero in either value would leave the slot looking free after it was filled.
			if (selfID == 0 || osHandle == 0)
				return CThreadID::INVALID;
			u32	slot = g_FreeHint;
			while (slot < CThreadID::MaxThreads && EntryInUse(g_Entries[slot]))
				++slot;
			if (slot >= CThreadID::MaxThreads)
			{
				// Later calls then fail at once instead of walking the full table, until a slot is
				// freed.
				g_FreeHint = CThreadID::MaxThreads;
				return CThreadID::INVALID;
			}
			SEntry	&e = g_Entries[slot];
			Store(e.m_ParentID, parentID);
			Store(e.m_Thread, thread);
			Store(e.m_OsHandle, osHandle);
			// m_SelfID goes last because it completes the entry: a reader without the lock that
			// sees it in use finds the other fields already set.
			Store(e.m_SelfID, selfID);
			u32	next = slot + 1;
			while (next < CThreadID::MaxThreads && EntryInUse(g_Entries[next]))
				++next;
			g_FreeHint = next;
			++g_RegisteredCount;
			return slot;
		}

		void	UnregisterLocked(u32 id)
		{
			// Freeing a slot twice must not lower the count twice.
			if (!EntryInUse(g_Entries[id]))
				return;
			FreeEntry(g_Entries[id]);
			--g_RegisteredCount;
			if (id < g_FreeHint)
				g_FreeHint = id;
		}
	}

	//----------------------------------------------------------------------------

	u64		ThreadsInternal::g_IdChanges = 0;

	namespace ThreadsInternal
	{
		// Has to run on the main thread, because the calling thread is registered first and takes
		// slot 0 of the empty table.
		void	StartRegistry(u32 defaultStackSize, void (*threadStart)(), void (*threadEnd)())
		{
			g_ThreadStartCallback = threadStart;
			g_ThreadEndCallback = threadEnd;
			g_DefaultStackSize = defaultStackSize != 0 ? defaultStackSize : 65536;
			__atomic_store_n(&g_RealTimeUnavailableSaid, false, __ATOMIC_RELEASE);
			Store(g_TLSInUse, true);
			{
				CCriticalSectionScope	scope(g_RegistryLock);
				const u64	self = Threads::CurrentOSHandle();
				// The main thread has no parent and no CThread, and its OS handle serves as its
				// own id as well.
				const CThreadID	id = RegisterLocked(self, 0, self, nullptr);
				g_TLS_SelfThreadID = id;
				g_TLS_SelfRevID = Load(g_Revision);
				CountChange();
			}
			Store(g_RegistryRunning, true);
		}

		void	StopRegistry()
		{
			Store(g_RegistryRunning, false);
			// One registered thread, the main one, is normal here. DumpRegistry takes the lock
			// itself, so it is called before the scope below.
			if (g_RegisteredCount > 1)
				DumpRegistry();
			{
				CCriticalSectionScope	scope(g_RegistryLock);
				// Slots of threads still running are freed too. Their thread-local numbers remain,
				// but the table lookup then rejects them.
				for (u32 i = 0; i < CThreadID::MaxThreads; ++i)
					FreeEntry(g_Entries[i]);
				g_RegisteredCount = 0;
				g_FreeHint = 0;
			}
			// Thread-local, so this clears only the number of the thread that stops the registry.
			g_TLS_SelfThreadID = CThreadID::INVALID;
			CountChange();
			Store(g_TLSInUse, false);
			g_ThreadStartCallback = nullptr;
			g_ThreadEndCallback = nullptr;
		}

		u32		DefaultStackSize() { return g_DefaultStackSize; }
		void	CallThreadStartCallback() { if (g_ThreadStartCallback != nullptr) g_ThreadStartCallback(); }
		void	CallThreadEndCallback() { if (g_ThreadEndCallback != nullptr) g_ThreadEndCallback(); }

		void	SetCurrentThreadSlot(CThreadID id)
		{
			// Must be called by the thread that owns the slot, since it writes thread-local
			// values. Outside the registry's running time the call does nothing.
			if (Load(g_TLSInUse))
			{
				g_TLS_SelfThreadID = id;
				g_TLS_SelfRevID = Load(g_Revision);
				CountChange();
			}
		}

		void	ClearCurrentThreadSlot()
		{
			g_TLS_SelfThreadID = CThreadID::INVALID;
			CountChange();
		}

		void	DumpRegistry()
		{
			CCriticalSectionScope	scope(g_RegistryLock);
			QW_THREADS_LOG(Level_Warn, "-- %d threads still registered:", g_RegisteredCount);
			QW_THREADS_LOG(Level_Warn, "   Id |           SelfID |         ParentID |         OsHandle |       CThreadPtr |                 Priority |                     Name | CPU affinity");
			for (u32 i = 0; i < CThreadID::MaxThreads; ++i)
			{
				const SEntry	&e = g_Entries[i];
				if (!EntryInUse(e))
					continue;
				CThread		*thread = Load(e.m_Thread);
				const char	*name = "";
				// Room for 129 digits and the NUL. Threads without a CThread keep "Unknown".
				char		affinity[130] = "Unknown";
				u32			priority = CThreadManager::Priority_Normal;
				if (thread != nullptr)
				{
					name = thread->Name();
					priority = thread->RequestedPriority();
					const CGenericAffinityMask	&mask = thread->Affinity();
					u32	len = 0;
					// Writes one digit per processor from 0 on the left, so processors 1 and 3
					// give "0101". The test for an empty mask is needed because its Last() is 0,
					// which would print a single digit.
					for (u32 c = 0; !mask.Empty() && c <= mask.Last() && len < 129; ++c)
						affinity[len++] = mask.Contains(c) ? '1' : '0';
					affinity[len] = '\0';
				}
				else if (i == 0)
					name = "Main-Thread";
				// A CThread reports the priority asked of it; for other threads the OS is queried.
				const char	*priorityName = thread != nullptr ? CThreadManager::PriorityName(priority) : CThreadManager::PriorityName(Threads::GetOSThreadPriority(Load(e.m_OsHandle)));
				QW_THREADS_LOG(Level_Warn, "   %2d | %16llX | %16llX | %016llX | %016llX | %24s | %24s | %s",
							   i, (unsigned long long)Load(e.m_SelfID), (unsigned long long)Load(e.m_ParentID),
							   (unsigned long long)Load(e.m_OsHandle), (unsigned long long)(ureg)thread,
							   priorityName, name, affinity);
			}
		}
	}

	//----------------------------------------------------------------------------
	// CThreadManager

	const char	*CThreadManager::PriorityName(u32 priority)
	{
		static const char	*const kNames[] = { "BackgroundLow", "BackgroundHigh", "Normal", "High", "Critical" };
		return priority < __MaxThreadPriorities ? kNames[priority] : "<Unknown Priority>";
	}

	char	CThreadManager::PriorityLetter(u32 priority)
	{
		// The letters stand in the same order as the names in PriorityName, so index 2 gives 'N'
		// for Normal.
		return priority < __MaxThreadPriorities ? "bBNHC"[priority] : '?';
	}

	const char	*CThreadManager::ProcessPriorityName(u32 priorityClass)
	{
		static const char	*const kNames[] = { "Low", "Normal", "High", "Critical" };
		return priorityClass < 4 ? kNames[priorityClass] : "<Unknown Priority>";
	}

	s32		CThreadManager::ProcessPriorityNice(u32 priorityClass)
	{
		static const s32	kNice[] = { 5, 0, -4, -10 };
		return priorityClass < 4 ? kNice[priorityClass] : 0;
	}

	// Sorts any nice value into a class, so values set elsewhere are accepted too: 3 counts as
	// Normal and -7 as Critical. The four values given by ProcessPriorityNice map back to their
	// own class.
	u32		CThreadManager::ProcessPriorityFromNice(s32 nice)
	{
		if (nice > 4)
			return ProcessPriority_Low;
		if (nice >= 0)
			return ProcessPriority_Normal;
		if (nice >= -4)
			return ProcessPriority_High;
		return ProcessPriority_Critical;
	}

	CThreadID	CThreadManager::RegisterThread(CThread *thread)
	{
		CCriticalSectionScope	scope(g_RegistryLock);
		// The thread's self id and handle must already be set; with either at 0 the result is
		// INVALID, as it is when the table is full.
		return RegisterLocked(thread->SelfID(), thread->ParentID(), thread->Handle(), thread);
	}

	void	CThreadManager::UnregisterThread(CThreadID id)
	{
		if (id >= CThreadID::MaxThreads)
			return;
		CCriticalSectionScope	scope(g_RegistryLock);
		// The freed thread's own cached number is not touched here. The counted change makes its
		// next ThreadID() look at the table again and find the slot free.
		UnregisterLocked(id);
	}

	bool	CThreadManager::UnsafeUnregisterUserThread(CThreadID id)
	{
		const u32	threadId = id;
		QW_RELEASE_ASSERT_MESSAGE(threadId != 0, "UnregisterUserThread called on main thread !");
		// Even when the assertion is skipped the main thread keeps its slot.
		if (threadId == 0 || threadId >= CThreadID::MaxThreads)
			return false;
		CCriticalSectionScope	scope(g_RegistryLock);
		UnregisterLocked(threadId);
		// True means only that the id was in range; a slot that was already free gives true as
		// well.
		return true;
	}

	void	CThreadManager::UnregisterAllUserThreads()
	{
		CCriticalSectionScope	scope(g_RegistryLock);
		// Starts at 1 because the main thread also has no CThread and would otherwise be removed
		// with the user threads.
		for (u32 i = 1; i < CThreadID::MaxThreads; ++i)
		{
			if (EntryInUse(g_Entries[i]) && Load(g_Entries[i].m_Thread) == nullptr)
				UnregisterLocked(i);
		}
		__atomic_add_fetch(&g_Revision, 1u, __ATOMIC_ACQ_REL);
		CountChange();
	}

	// Copies the ids and handle again after they changed in the CThread. Slots without a CThread
	// are left as they are.
	void	CThreadManager::RefreshThreadEntry(CThreadID id)
	{
		if (id >= CThreadID::MaxThreads)
			return;
		CCriticalSectionScope	scope(g_RegistryLock);
		SEntry	&e = g_Entries[id];
		CThread	*thread = Load(e.m_Thread);
		if (thread == nullptr)
			return;
		Store(e.m_ParentID, thread->ParentID());
		Store(e.m_OsHandle, thread->Handle());
		Store(e.m_SelfID, thread->SelfID());
	}

	CThreadID	CThreadManager::ParentThreadID(CThreadID id)
	{
		if (id >= CThreadID::MaxThreads)
			return CThreadID::INVALID;
		// Slots store the parent's self id, not its slot number, so the table is searched for it.
		// The main thread and user threads are registered with parent 0 and get INVALID, as does a
		// thread whose parent is no longer registered.
		const u64	parent = Load(g_Entries[id].m_ParentID);
		if (parent == 0)
			return CThreadID::INVALID;
		for (u32 i = 0; i < CThreadID::MaxThreads; ++i)
		{
			if (EntryInUse(g_Entries[i]) && Load(g_Entries[i].m_SelfID) == parent)
				return i;
		}
		return CThreadID::INVALID;
	}

	CThread	*CThreadManager::Thread(CThreadID id)
	{
		// Read without the lock, and the registry does not own the object. The caller must make
		// sure the thread is not destroyed while the pointer is in use.
		return id < CThreadID::MaxThreads ? Load(g_Entries[id].m_Thread) : nullptr;
	}

	u32		CThreadManager::RegisteredThreadCount()
	{
		CCriticalSectionScope	scope(g_RegistryLock);
		return g_RegisteredCount;
	}

	u32		CThreadManager::FreeThreadSlots() { return CThreadID::MaxThreads - RegisteredThreadCount(); }

	namespace
	{
		// Freed slots hold 0, so 0 tells the callers below that there is no thread to act on. They
		// read it without the lock, so the thread may end before the OS call is made.
		u64		OsHandleOf(CThreadID id)
		{
			return id < CThreadID::MaxThreads ? Load(g_Entries[id].m_OsHandle) : 0;
		}
	}

	void	CThreadManager::SetThreadPriority(CThreadID id, EPriority priority)
	{
		if (const u64 h = OsHandleOf(id))
			Threads::SetOSThreadPriority(h, priority);
	}

	CThreadManager::EPriority	CThreadManager::GetThreadPriority(CThreadID id)
	{
		const u64	h = OsHandleOf(id);
		// An unknown id reads as Normal rather than as an error.
		return h != 0 ? Threads::GetOSThreadPriority(h) : Priority_Normal;
	}

	bool	CThreadManager::SetThreadAffinity(CThreadID id, const CGenericAffinityMask &mask)
	{
		const u64	h = OsHandleOf(id);
		return h != 0 && Threads::SetOSThreadAffinity(h, mask);
	}

	void	CThreadManager::GetThreadAffinity(CThreadID id, CGenericAffinityMask &outMask)
	{
		if (const u64 h = OsHandleOf(id))
			Threads::GetOSThreadAffinity(h, outMask);
		else
			outMask.Clear();
	}

	bool	CThreadManager::SetThreadProcessor(CThreadID id, u32 processor)
	{
		const u64	h = OsHandleOf(id);
		return h != 0 && Threads::SetOSThreadProcessor(h, processor);
	}

	//----------------------------------------------------------------------------
	// CCurrentThread

	CThreadID	CCurrentThread::ThreadID()
	{
		// Read the count first: a change counted after it makes the next call
		// compute again, whichever state this one saw.
		const u64	changes = Load(ThreadsInternal::g_IdChanges);
		// The cache belongs to the calling thread, so no locking is needed. While nothing changes
		// in the registry, a call costs one atomic load and a comparison.
		SIdCache	&cache = g_TLS_IdCache;
		if (QW_LIKELY(cache.m_Changes == changes))
			return cache.m_ID;
		const u32	id = ThreadsInternal::ComputeThreadID();
		cache.m_ID = id;
		// Stores the count read at the start, not the current one. If it was 7 then and is 8 by
		// now, the next call sees a difference and computes again.
		cache.m_Changes = changes;
		return id;
	}

	u32		ThreadsInternal::ComputeThreadID()
	{
		if (Load(g_TLSInUse))
		{
			const u32	id = g_TLS_SelfThreadID;
			// Covers a thread that was never registered as well as one whose slot was cleared.
			if (id >= CThreadID::MaxThreads)
				return CThreadID::INVALID;
			const SEntry	&e = g_Entries[id];
			if (!EntryInUse(e))
				return CThreadID::INVALID;
			// A slot freed under us and taken by another thread must not be ours.
			if (Load(e.m_SelfID) != Threads::CurrentOSHandle())
				return CThreadID::INVALID;
			if (Load(e.m_Thread) != nullptr && Load(g_Revision) != g_TLS_SelfRevID)
				return CThreadID::INVALID;
			return id;
		}
		if (!Load(g_RegistryRunning))
			return CThreadID::INVALID;
		const u64	self = Threads::CurrentOSHandle();
		for (u32 i = 0; i < CThreadID::MaxThreads; ++i)
		{
			if (EntryInUse(g_Entries[i]) && Load(g_Entries[i].m_SelfID) == self)
				return i;
		}
		return CThreadID::INVALID;
	}

	CThread	*CCurrentThread::Thread()
	{
		const CThreadID	id = ThreadID();
		return id.Valid() ? Load(g_Entries[id].m_Thread) : nullptr;
	}

	CThreadID	CCurrentThread::ParentThreadID()
	{
		const CThreadID	id = ThreadID();
		return id.Valid() ? CThreadManager::ParentThreadID(id) : CThreadID(CThreadID::INVALID);
	}

	// Registering twice is harmless: a thread with a valid id gets it back and takes no second
	// slot.
	CThreadID	CCurrentThread::RegisterUserThread()
	{
		const CThreadID	current = ThreadID();
		if (current.Valid())
			return current;
		CCriticalSectionScope	scope(g_RegistryLock);
		const u64		self = Threads::CurrentOSHandle();
		const CThreadID	id = RegisterLocked(self, 0, self, nullptr);
		// With the table full, the thread-local values stay untouched and INVALID is returned.
		if (id.Valid())
		{
			g_TLS_SelfThreadID = id;
			g_TLS_SelfRevID = Load(g_Revision);
			CountChange();
		}
		return id;
	}

	bool	CCurrentThread::UnregisterUserThread()
	{
		QW_RELEASE_ASSERT_MESSAGE(!IsMainThread(), "UnregisterUserThread called on main thread !");
		const CThreadID	id = ThreadID();
		// Tested here as well as in the assertion, so the main thread keeps its slot even when the
		// assertion is skipped.
		if (!id.Valid() || id == 0u || Load(g_Entries[id].m_Thread) != nullptr)
			return false;		// the main thread and kernel threads keep their slots
		{
			CCriticalSectionScope	scope(g_RegistryLock);
			UnregisterLocked(id);
		}
		// Slot and number are cleared together, so this thread can register again later and take
		// whichever slot is free then.
		g_TLS_SelfThreadID = CThreadID::INVALID;
		CountChange();
		return true;
	}

	void	CCurrentThread::SetName(const char *name)
	{
		// A thread with a CThread is named through that object. Others are named directly in the
		// OS.
		if (CThread *thread = Thread())
		{
			thread->SetName(name);
			return;
		}
		const CThreadID	id = ThreadID();
		const u64		self = Threads::CurrentOSHandle();
		if (id.Valid())
		{
			char	buffer[CThread::MaxNameLength + 1];
			// The id goes in front, so a user thread in slot 3 named Loader shows as "QW[3]
			// Loader". A null name counts as empty.
			Strings::SNPrintf(buffer, sizeof(buffer), "QW[%d] %s", int(id.Value()), name != nullptr ? name : "");
			Threads::SetOSThreadName(self, buffer);
		}
		else
			Threads::SetOSThreadName(self, name != nullptr ? name : "");
	}

	// This and the calls below go by the current OS handle instead of a slot, so they also work on
	// threads that were never registered.
	CThreadManager::EPriority	CCurrentThread::GetPriority() { return Threads::GetOSThreadPriority(Threads::CurrentOSHandle()); }
	void	CCurrentThread::SetPriority(CThreadManager::EPriority priority) { Threads::SetOSThreadPriority(Threads::CurrentOSHandle(), priority); }
	void	CCurrentThread::GetAffinity(CGenericAffinityMask &outMask) { Threads::GetOSThreadAffinity(Threads::CurrentOSHandle(), outMask); }
	bool	CCurrentThread::SetAffinity(const CGenericAffinityMask &mask) { return Threads::SetOSThreadAffinity(Threads::CurrentOSHandle(), mask); }
	bool	CCurrentThread::SetProcessor(u32 processor) { return Threads::SetOSThreadProcessor(Threads::CurrentOSHandle(), processor); }
}
