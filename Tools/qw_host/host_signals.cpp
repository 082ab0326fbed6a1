#include "host_signals.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace QwHost
{
	namespace
	{
		enum ESlotState : int { Slot_Free = 0, Slot_Writing = 1, Slot_Armed = 2 };

		// The process's own: signals are. A slot is claimed Free -> Writing,
		// filled, then Armed, each under the lock below; its generation
		// changes with each claim, so that a fault's cleanup, which cannot
		// wait for the lock, tells a path it read whole from one rewritten
		// meanwhile.
		struct SHeld
		{
			std::atomic<int>	m_State{ Slot_Free };
			std::atomic<u32>	m_Generation{ 0 };
			bool				m_File = false;
			char				m_Path[PATH_MAX];
			char				m_MadeFrom[PATH_MAX];	// "" for none
		};
		static_assert(std::atomic<int>::is_always_lock_free && std::atomic<u32>::is_always_lock_free, "a signal's cleanup reads the slots' states");
		SHeld	g_Held[kMaxHeld];

		// What CSignalsHeldBack holds, and the cleanup takes first. Recursive:
		// a held file or folder is claimed and released under it, by a thread
		// that may hold it already.
		pthread_mutex_t	g_HeldBack = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

		// The signals that end a run, sent to it: held back on every thread
		// and taken by the cleanup thread (g_Taker, its kernel id once it
		// runs), with SIGPIPE, which only that thread holds back.
		constexpr int	kEnding[] = { SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPOLL, SIGPWR };
		constexpr int	kFaults[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS };
		sigset_t			g_Taken;
		std::atomic<pid_t>	g_Taker{ 0 };
		std::atomic<int>	g_Ending{ 0 };		// the signal taken, 0 before
		static_assert(std::atomic<pid_t>::is_always_lock_free, "SIGPIPE's handler reads the thread's id");
		struct sigaction	g_FaultWas[sizeof(kFaults) / sizeof(kFaults[0])];

		// The other threads are stopped before the cleanup, so that none of
		// them writes into a folder being removed (or makes it again): each
		// is sent g_Park, whose handler never returns.
		constexpr u32		kMaxStopped = 1024;
		pid_t				g_Stopped[kMaxStopped];		// the cleanup thread's own
		std::atomic<u32>	g_Parked{ 0 };
		int					g_Park = 0;

		void	_OnPark(int)
		{
			g_Parked.fetch_add(1, std::memory_order_release);
			for (;;)
				pause();
		}

		bool	_Ignored(int signal)
		{
			struct sigaction	now;
			return sigaction(signal, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN;
		}

		// The record getdents64 fills (linux_dirent64).
		struct SDirent64
		{
			u64				d_ino;
			s64				d_off;
			unsigned short	d_reclen;
			unsigned char	d_type;
			char			d_name[1];
		};

		bool	_IsDotOrDotDot(const char *name)
		{
			return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
		}

		// `root` and all below it, as far as it can be removed: a walk over
		// one path buffer, one folder open at a time, that goes down into the
		// first folder it cannot remove, reads a folder again until a read
		// removes nothing, and goes up once it is empty. Bounded: a folder
		// that cannot be emptied is met again from its parent, so the walk
		// gives up after a fixed number of steps.
		void	_RemoveTree(const char *root)
		{
			char			path[PATH_MAX];
			const size_t	rootLength = strlen(root);
			if (rootLength == 0 || rootLength >= sizeof(path))
				return;
			memcpy(path, root, rootLength + 1);
			size_t	length = rootLength;
			for (u32 step = 0; step < 65536; ++step)
			{
				bool		down = false;
				u32			removed = 0;
				const int	fd = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
				if (fd >= 0)
				{
					alignas(8) char	buffer[2048];
					long			n;
					while (!down && (n = syscall(SYS_getdents64, fd, buffer, sizeof(buffer))) > 0)
					{
						for (long at = 0; at < n && !down; )
						{
							const SDirent64	*entry = reinterpret_cast<const SDirent64*>(buffer + at);
							at += entry->d_reclen;
							const char	*name = entry->d_name;
							if (_IsDotOrDotDot(name))
								continue;
							if (entry->d_type != DT_DIR && unlinkat(fd, name, 0) == 0)
							{
								++removed;
								continue;
							}
							if (entry->d_type != DT_DIR && errno != EISDIR)
								continue;		// not ours to remove
							if (unlinkat(fd, name, AT_REMOVEDIR) == 0)
							{
								++removed;
								continue;
							}
							const size_t	nameLength = strlen(name);
							if ((errno == ENOTEMPTY || errno == EEXIST) && length + 1 + nameLength < sizeof(path))
							{
								path[length] = '/';
								memcpy(path + length + 1, name, nameLength + 1);
								length += 1 + nameLength;
								down = true;
							}
						}
					}
					close(fd);
				}
				if (down)
					continue;
				// Entries a read missed while it removed others: read again.
				if (rmdir(path) != 0 && errno == ENOTEMPTY && removed != 0)
					continue;
				if (length == rootLength)
					return;
				while (length > rootLength && path[length - 1] != '/')
					--length;
				path[--length] = '\0';
			}
		}

		// The empty folders from the parent of `folder` down to the first one
		// made for it, the one of its first `stop` characters (0 for none).
		void	_RemoveMadeParents(const char *folder, size_t stop)
		{
			char			path[PATH_MAX];
			size_t			length = strlen(folder);
			if (stop == 0 || length >= sizeof(path))
				return;
			memcpy(path, folder, length + 1);
			for (;;)
			{
				while (length > 0 && path[length - 1] != '/')
					--length;
				if (length <= 1)
					return;
				path[--length] = '\0';
				if (length < stop || rmdir(path) != 0)
					return;
			}
		}

		// Every file and folder held, with the empty folders made for them.
		void	_RemoveHeld()
		{
			char	path[PATH_MAX];
			for (SHeld &held : g_Held)
			{
				const u32	generation = held.m_Generation.load(std::memory_order_acquire);
				if (held.m_State.load(std::memory_order_acquire) != Slot_Armed)
					continue;
				memcpy(path, held.m_Path, sizeof(path));
				path[sizeof(path) - 1] = '\0';
				const bool	file = held.m_File;
				// The first folder made for it is a start of its path: its
				// length says it all, read before the check as the path is.
				const size_t	madeFrom = strnlen(held.m_MadeFrom, sizeof(held.m_MadeFrom));
				std::atomic_thread_fence(std::memory_order_acquire);
				if (held.m_State.load(std::memory_order_relaxed) != Slot_Armed || held.m_Generation.load(std::memory_order_relaxed) != generation)
					continue;		// released and claimed again meanwhile: not that path any more
				if (file)
				{
					unlink(path);
					continue;
				}
				_RemoveTree(path);
				_RemoveMadeParents(path, madeFrom);
			}
		}

		// Whether the thread `tid` of this process holds g_Park back (one a
		// sanitizer runs for itself): it would never park.
		bool	_HoldsParkBack(pid_t tid)
		{
			char	path[64];
			snprintf(path, sizeof(path), "/proc/self/task/%d/status", int(tid));
			const int	fd = open(path, O_RDONLY | O_CLOEXEC);
			if (fd < 0)
				return false;
			char			text[2048];
			const ssize_t	n = read(fd, text, sizeof(text) - 1);
			close(fd);
			text[n > 0 ? n : 0] = '\0';
			const char	*blocked = strstr(text, "SigBlk:");
			if (blocked == nullptr)
				return false;
			u64	mask = 0;
			for (const char *c = blocked + 7; *c != '\0' && *c != '\n'; ++c)
			{
				const int	digit = *c >= '0' && *c <= '9' ? *c - '0' : *c >= 'a' && *c <= 'f' ? *c - 'a' + 10 : -1;
				if (digit >= 0)
					mask = (mask << 4) | u64(digit);
			}
			return g_Park >= 1 && g_Park <= 64 && (mask >> (g_Park - 1)) & 1;
		}

		// Every other thread of the process parked in _OnPark, each waited for
		// a bounded time (one that is ending may never take it); the threads
		// started meanwhile too.
		void	_StopOthers()
		{
			const pid_t	pid = getpid();
			const pid_t	self = pid_t(syscall(SYS_gettid));
			u32			sent = 0;
			for (u32 pass = 0; pass < 8; ++pass)
			{
				const u32	before = sent;
				const int	fd = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
				if (fd < 0)
					return;
				alignas(8) char	buffer[2048];
				long			n;
				while ((n = syscall(SYS_getdents64, fd, buffer, sizeof(buffer))) > 0)
				{
					for (long at = 0; at < n; )
					{
						const SDirent64	*entry = reinterpret_cast<const SDirent64*>(buffer + at);
						at += entry->d_reclen;
						pid_t	tid = 0;
						for (const char *c = entry->d_name; *c >= '0' && *c <= '9'; ++c)
							tid = tid * 10 + (*c - '0');
						bool	known = tid <= 0 || tid == self;
						for (u32 i = 0; i < sent && !known; ++i)
							known = g_Stopped[i] == tid;
						if (known || sent >= kMaxStopped)
							continue;
						// One that holds it back never writes a file of the run's.
						const bool	holds = _HoldsParkBack(tid);
						if (!holds && syscall(SYS_tgkill, pid, tid, g_Park) != 0)
							continue;
						g_Stopped[sent++] = tid;
						if (holds)
							g_Parked.fetch_add(1, std::memory_order_release);
					}
				}
				close(fd);
				for (u32 wait = 0; g_Parked.load(std::memory_order_acquire) < sent && wait < 2000; ++wait)
				{
					const struct timespec	millisecond = { 0, 1000000 };
					nanosleep(&millisecond, nullptr);
				}
				if (sent == before)
					return;
			}
		}

		// Ended as the signal ends a process: its default action, from this
		// thread, with nothing else to hold it back.
		[[noreturn]] void	_EndBy(int signal)
		{
			struct sigaction	action;
			memset(&action, 0, sizeof(action));
			action.sa_handler = SIG_DFL;
			sigemptyset(&action.sa_mask);
			sigaction(signal, &action, nullptr);
			sigset_t	one;
			sigemptyset(&one);
			sigaddset(&one, signal);
			pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
			raise(signal);
			_exit(128 + signal);		// not reached: each of them ends a process
		}

		// The cleanup thread: the first signal it takes ends the run, once
		// no step held back from it is on its way (the lock, never given back).
		void	*_TakeSignals(void *)
		{
			g_Taker.store(pid_t(syscall(SYS_gettid)), std::memory_order_release);
			for (;;)
			{
				int	signal = 0;
				if (sigwait(&g_Taken, &signal) != 0)
					continue;
				g_Ending.store(signal, std::memory_order_release);
				pthread_mutex_lock(&g_HeldBack);
				if (g_Park != 0)
					_StopOthers();
				_RemoveHeld();
				_EndBy(signal);
			}
		}

		// A write to a closed pipe, on the thread that wrote: the cleanup
		// thread ends the run; the write fails meanwhile (EPIPE).
		void	_OnPipe(int)
		{
			const int	savedErrno = errno;
			const pid_t	taker = g_Taker.load(std::memory_order_acquire);
			if (taker != 0)
				syscall(SYS_tgkill, getpid(), taker, SIGPIPE);
			errno = savedErrno;
		}

		// A fault, on the thread it stopped, which may hold the lock: the
		// cleanup without it, then the fault as it was going to be handled. A
		// fault the processor raised comes again as its instruction runs
		// again; one that was sent (abort, kill) is sent again.
		void	_OnFault(int signal, siginfo_t *info, void *)
		{
			_RemoveHeld();
			for (u32 i = 0; i < sizeof(kFaults) / sizeof(kFaults[0]); ++i)
			{
				if (kFaults[i] == signal)
					sigaction(signal, &g_FaultWas[i], nullptr);
			}
			const bool	again = info != nullptr && info->si_code > 0 && signal != SIGSYS && signal != SIGABRT;
			if (!again)
				raise(signal);
		}
	}

	void	InstallSignalCleanup()
	{
		sigemptyset(&g_Taken);
		for (const int s : kEnding)
		{
			if (!_Ignored(s))
				sigaddset(&g_Taken, s);
		}
		struct sigaction	action;
		memset(&action, 0, sizeof(action));
		sigemptyset(&action.sa_mask);
		// A write past the file size limit fails instead of ending the run.
		action.sa_handler = SIG_IGN;
		sigaction(SIGXFSZ, &action, nullptr);

		// The signal that stops the other threads before a cleanup: one of
		// the last real-time ones, which nothing of the host's uses.
		const int	park = SIGRTMAX - 3;
		action.sa_handler = &_OnPark;
		if (park > SIGRTMIN && sigaction(park, &action, nullptr) == 0)
			g_Park = park;

		// Held back here before any other thread starts: every thread
		// inherits that; the cleanup thread holds SIGPIPE back too.
		const bool	pipe = !_Ignored(SIGPIPE);
		if (pipe)
			sigaddset(&g_Taken, SIGPIPE);
		sigset_t	old;
		if (pthread_sigmask(SIG_BLOCK, &g_Taken, &old) != 0)
			return;
		pthread_attr_t	attributes;
		pthread_t		thread;
		bool			started = pthread_attr_init(&attributes) == 0;
		if (started)
		{
			pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
			pthread_attr_setstacksize(&attributes, 64 * 1024);
			started = pthread_create(&thread, &attributes, &_TakeSignals, nullptr) == 0;
			pthread_attr_destroy(&attributes);
		}
		if (!started)
		{
			// Without it the signals end the run as they would without cleanup.
			pthread_sigmask(SIG_SETMASK, &old, nullptr);
			return;
		}
		if (pipe)
		{
			sigset_t	only;
			sigemptyset(&only);
			sigaddset(&only, SIGPIPE);
			action.sa_handler = &_OnPipe;
			action.sa_flags = SA_RESTART;
			sigaction(SIGPIPE, &action, nullptr);
			pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
		}
		for (u32 i = 0; i < sizeof(kFaults) / sizeof(kFaults[0]); ++i)
		{
			if (sigaction(kFaults[i], nullptr, &g_FaultWas[i]) != 0 || (!(g_FaultWas[i].sa_flags & SA_SIGINFO) && g_FaultWas[i].sa_handler == SIG_IGN))
				continue;
			struct sigaction	fault;
			memset(&fault, 0, sizeof(fault));
			fault.sa_sigaction = &_OnFault;
			fault.sa_flags = SA_SIGINFO | SA_ONSTACK;
			sigemptyset(&fault.sa_mask);
			sigaction(kFaults[i], &fault, nullptr);
		}
	}

	void	EndSignalCleanup()
	{
		// A cleanup on its way goes first; once it is, the run is its to end.
		pthread_mutex_lock(&g_HeldBack);
		const bool	ending = g_Ending.load(std::memory_order_acquire) != 0;
		pthread_mutex_unlock(&g_HeldBack);
		while (ending)
			pause();
	}

	CSignalsHeldBack::CSignalsHeldBack()
	{
		pthread_mutex_lock(&g_HeldBack);
	}

	CSignalsHeldBack::~CSignalsHeldBack()
	{
		pthread_mutex_unlock(&g_HeldBack);
	}

	bool	CRemovedOnSignal::Hold(const char *folder, const char *madeFrom)
	{
		return _Hold(folder, madeFrom, false);
	}

	bool	CRemovedOnSignal::HoldFile(const char *path)
	{
		return _Hold(path, nullptr, true);
	}

	bool	CRemovedOnSignal::_Hold(const char *path, const char *madeFrom, bool file)
	{
		const CSignalsHeldBack	held;
		Release();
		const size_t	pathLength = strlen(path);
		const size_t	madeLength = madeFrom != nullptr ? strlen(madeFrom) : 0;
		if (pathLength == 0 || pathLength >= PATH_MAX || madeLength >= PATH_MAX)
			return false;
		for (u32 i = 0; i < kMaxHeld; ++i)
		{
			SHeld	&slot = g_Held[i];
			int		expected = Slot_Free;
			if (!slot.m_State.compare_exchange_strong(expected, Slot_Writing, std::memory_order_acquire))
				continue;
			slot.m_Generation.fetch_add(1, std::memory_order_release);
			slot.m_File = file;
			memcpy(slot.m_Path, path, pathLength + 1);
			memcpy(slot.m_MadeFrom, madeFrom != nullptr ? madeFrom : "", madeLength + 1);
			slot.m_State.store(Slot_Armed, std::memory_order_release);
			m_Slot = s32(i);
			return true;
		}
		return false;
	}

	void	CRemovedOnSignal::Release()
	{
		if (m_Slot < 0)
			return;
		const CSignalsHeldBack	held;
		g_Held[m_Slot].m_State.store(Slot_Free, std::memory_order_release);
		m_Slot = -1;
	}
}
