// Threads: the process-wide registry of 256 thread slots, the calling thread's
// identity, the kernel thread object and processor affinity masks.
//
// Every thread the runtime knows holds a CThreadID, its slot in the registry.
// Per-thread tables all over the runtime have 256 entries indexed by it. Three
// kinds of threads take slots: the thread that boots the kernel (the main
// thread, id 0), the CThread objects the runtime starts (pool workers), and
// host threads that register themselves as user threads.
//
// Priorities map onto the round-robin real-time policy. Without real-time
// rights (RLIMIT_RTPRIO of 0) a warning is logged and threads keep the
// scheduling they inherit; they still start.
#pragma once

#include "kr_types.h"
#include "kr_refcounter.h"

namespace Flarewisp
{
	//----------------------------------------------------------------------------
	// Index of a registry slot, 0..255; INVALID means none. Id 0 is the main thread.

	class CThreadID
	{
	public:
		static constexpr u32	INVALID = 0xFFFFFFFFu;
		static constexpr u32	MaxThreads = 256;

		constexpr CThreadID() = default;
		constexpr CThreadID(u32 value) : m_Value(value) {}

		constexpr bool	Valid() const { return m_Value != INVALID; }
		constexpr operator u32() const { return m_Value; }
		constexpr u32	Value() const { return m_Value; }

	private:
		u32		m_Value = INVALID;
	};

	//----------------------------------------------------------------------------
	// A set of processor numbers. First() and Last() are the lowest and highest
	// members (0xFFFF and 0 when empty). Three words (96 processors) live inside
	// the mask, more go to the heap; growing can fail, which the mutators report.

	class CGenericAffinityMask
	{
	public:
		static constexpr u32	InlineWords = 3;
		static constexpr u32	SystemSetSize = 1024;	// processors the system calls can name

		CGenericAffinityMask() {}
		CGenericAffinityMask(const CGenericAffinityMask &other);
		~CGenericAffinityMask();
		CGenericAffinityMask	&operator=(const CGenericAffinityMask &other);

		void	Clear();								// no member, the word storage stays
		bool	AddProcessor(u32 processor);			// false when the words could not grow
		void	RemoveProcessor(u32 processor);
		bool	SetWord(u32 wordIndex, u32 bits);		// processors 32w .. 32w + 31
		bool	Contains(u32 processor) const;

		u32		Count() const { return m_Count; }
		bool	Empty() const { return m_Count == 0; }
		u32		First() const { return m_First; }
		u32		Last() const { return m_Last; }
		constexpr u32	WordCount() const { return m_WordCount & 0x7FFFFFFFu; }
		constexpr u32	Word(u32 wordIndex) const { return wordIndex < WordCount() ? _Words()[wordIndex] : 0; }

		// Word by word; and-assign clears the words the other mask lacks.
		bool	operator|=(const CGenericAffinityMask &other);
		bool	operator&=(const CGenericAffinityMask &other);
		// Same members, whatever the storage.
		constexpr bool	operator==(const CGenericAffinityMask &other) const
		{
			if (m_Count != other.m_Count)
				return false;
			const u32	words = WordCount() > other.WordCount() ? WordCount() : other.WordCount();
			for (u32 w = 0; w < words; ++w)
			{
				if (Word(w) != other.Word(w))
					return false;
			}
			return true;
		}

		// Members below SystemSetSize as 16 words of 64 bits (the layout of cpu_set_t).
		void	ToSystemSet(u64 (&outBits)[SystemSetSize / 64]) const;
		// Replaces the members with those of a 1024-processor system set.
		bool	FromSystemSet(const u64 (&bits)[SystemSetSize / 64]);

	private:
		constexpr bool		_OnHeap() const { return (m_WordCount & 0x80000000u) != 0; }
		constexpr u32		*_Words() { return _OnHeap() ? m_Heap : m_Inline; }
		constexpr const u32	*_Words() const { return _OnHeap() ? m_Heap : m_Inline; }
		bool		_Grow(u32 wordCount);
		void		_RecomputeBounds();

		u32		m_Count = 0;
		u16		m_First = 0xFFFF;
		u16		m_Last = 0;
		u32		m_WordCount = InlineWords;				// bit 31: words on the heap
		union
		{
			u32	m_Inline[InlineWords] = {};
			u32	*m_Heap;
		};
	};

	class CThread;

	//----------------------------------------------------------------------------
	// The registry.

	class CThreadManager
	{
	public:
		enum EPriority : u32
		{
			Priority_BackgroundLow = 0,
			Priority_BackgroundHigh,
			Priority_Normal,
			Priority_High,
			Priority_Critical,
		};
		static constexpr u32	__MaxThreadPriorities = 5;

		enum EProcessPriority : u32
		{
			ProcessPriority_Low = 0,		// nice 5
			ProcessPriority_Normal,			// nice 0
			ProcessPriority_High,			// nice -4
			ProcessPriority_Critical,		// nice -10
		};

		static const char	*PriorityName(u32 priority);		// "Normal"..., "<Unknown Priority>"
		static char			PriorityLetter(u32 priority);		// b B N H C, '?' otherwise
		static const char	*ProcessPriorityName(u32 priorityClass);
		static s32			ProcessPriorityNice(u32 priorityClass);
		static u32			ProcessPriorityFromNice(s32 nice);

		// Registers a started CThread; invalid when all slots are taken.
		static CThreadID	RegisterThread(CThread *thread);
		static void			UnregisterThread(CThreadID id);
		static bool			UnsafeUnregisterUserThread(CThreadID id);
		// Frees every user-thread entry (1..255 without CThread) and bumps the
		// revision, which invalidates the ids cached by threads started before.
		static void			UnregisterAllUserThreads();
		static void			RefreshThreadEntry(CThreadID id);
		static CThreadID	ParentThreadID(CThreadID id);
		static CThread		*Thread(CThreadID id);
		static u32			RegisteredThreadCount();
		static u32			FreeThreadSlots();

		static void			SetThreadPriority(CThreadID id, EPriority priority);
		static EPriority	GetThreadPriority(CThreadID id);
		static bool			SetThreadAffinity(CThreadID id, const CGenericAffinityMask &mask);
		static void			GetThreadAffinity(CThreadID id, CGenericAffinityMask &outMask);
		static bool			SetThreadProcessor(CThreadID id, u32 processor);

		static bool			SetProcessPriority(u32 priorityClass);
		static u32			GetProcessPriority();
	};

	//----------------------------------------------------------------------------
	// The calling thread.

	class CCurrentThread
	{
	public:
		static CThreadID	ThreadID();
		static bool			IsRegistered() { return ThreadID().Valid(); }
		static bool			IsMainThread() { return ThreadID() == 0u; }
		static CThread		*Thread();					// null for main, user and unknown threads
		static CThreadID	ParentThreadID();

		// The caller's id, registering it in the first free slot when it has none.
		static CThreadID	RegisterUserThread();
		static bool			UnregisterUserThread();

		static void			SetName(const char *name);
		static CThreadManager::EPriority	GetPriority();
		static void			SetPriority(CThreadManager::EPriority priority);
		static void			GetAffinity(CGenericAffinityMask &outMask);
		static bool			SetAffinity(const CGenericAffinityMask &mask);
		static bool			SetProcessor(u32 processor);

		// One step of a spin back-off; call with k = 0, 1, 2... while waiting:
		// a pause below 8, a 240 x k tick spin up to 15, a yield up to 127, then 1 us sleeps.
		static void			SpinWait(u32 k);
		static void			SleepMs(u32 milliseconds);
	};

	//----------------------------------------------------------------------------
	// A kernel thread, reference counted (PThread). Derive and implement Run().
	// The new thread waits until Start() has registered it and applied its name,
	// priority and affinity, so CCurrentThread::ThreadID() is valid from the
	// first line of Run(). The owner keeps the object alive until the thread has
	// ended (Join or WaitForExit): the running thread holds no reference of its own.

	class CThread : public CRefCountedObject
	{
	public:
		static constexpr u32	MaxNameLength = 127;

		// A null mask takes the processors the process may use.
		CThread(CThreadManager::EPriority priority = CThreadManager::Priority_Normal, const CGenericAffinityMask *affinity = nullptr, u32 stackSize = 0);
		virtual ~CThread();

		void		Start();
		// Polls for the end for up to timeoutMs, then joins; true when the thread has ended.
		bool		Join(u32 timeoutMs);
		void		WaitForExit();

		// Null or empty clears the name; a running thread's system name becomes "QW[id] name".
		void		SetName(const char *name);
		const char	*Name() const { return m_Name; }

		void		SetPriority(CThreadManager::EPriority priority);
		CThreadManager::EPriority	GetPriority() const;
		bool		SetAffinity(const CGenericAffinityMask &mask);
		bool		SetProcessor(u32 processor);
		const CGenericAffinityMask	&Affinity() const { return m_Affinity; }

		CThreadID	ThreadID() const { return m_ThreadID; }
		bool		Running() const { return __atomic_load_n(&m_Running, __ATOMIC_ACQUIRE); }
		u64			SelfID() const { return m_SelfID; }
		u64			ParentID() const { return m_ParentID; }
		u64			Handle() const { return m_Handle; }
		u32			StackSize() const { return m_StackSize; }
		u32			RequestedPriority() const { return m_Priority; }

	protected:
		virtual void	Run() = 0;
		virtual bool	_CanRun() { return true; }

	private:
		friend struct SThreadStartRoutine;
		void		_ApplySystemName();

		CThreadID				m_ThreadID;
		u32						m_Priority;
		CGenericAffinityMask	m_Affinity;
		char					m_Name[MaxNameLength + 1] = {};
		alignas(8) u8			m_StartLock[48];		// a pthread_mutex_t
		u64						m_SelfID = 0;
		u64						m_ParentID = 0;
		u64						m_Handle = 0;
		u32						m_StackSize;
		bool					m_Running = false;
		bool					m_Joined = false;
	};

	typedef TRefPtr<CThread>	PThread;

	namespace Threads
	{
		// Operations on any system thread by handle.
		void		SetOSThreadPriority(u64 handle, CThreadManager::EPriority priority);
		CThreadManager::EPriority	GetOSThreadPriority(u64 handle);
		bool		SetOSThreadAffinity(u64 handle, const CGenericAffinityMask &mask);
		bool		SetOSThreadProcessor(u64 handle, u32 processor);
		void		GetOSThreadAffinity(u64 handle, CGenericAffinityMask &outMask);
		// Cuts the name to the system's 15 characters; failures go to standard error.
		void		SetOSThreadName(u64 handle, const char *name);
		u64			CurrentOSHandle();

		// The system priority of a level within [minPrio, maxPrio]; -1 means "do not set".
		s32			SystemPriorityOfLevel(s32 minPrio, s32 maxPrio, u32 level);
		// The level of a system priority; Priority_Normal outside the range.
		CThreadManager::EPriority	LevelOfSystemPriority(s32 minPrio, s32 maxPrio, s32 systemPriority);
	}
}
