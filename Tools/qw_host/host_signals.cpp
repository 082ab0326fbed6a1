#include "host_signals.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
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
		// filled, then Armed; the handler reads only Armed slots.
		struct SHeldFolder
		{
			std::atomic<int>	m_State{ Slot_Free };
			char				m_Folder[PATH_MAX];
			char				m_MadeFrom[PATH_MAX];	// "" for none
		};
		static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots' states");
		SHeldFolder	g_Held[kMaxHeldFolders];

		constexpr int	kSignals[] = { SIGINT, SIGTERM };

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

		// The empty folders from the parent of `folder` down to `madeFrom`.
		void	_RemoveMadeParents(const char *folder, const char *madeFrom)
		{
			const size_t	stop = strlen(madeFrom);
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

		void	_OnSignal(int signal)
		{
			const int	savedErrno = errno;
			for (SHeldFolder &held : g_Held)
			{
				if (held.m_State.load(std::memory_order_acquire) != Slot_Armed)
					continue;
				_RemoveTree(held.m_Folder);
				_RemoveMadeParents(held.m_Folder, held.m_MadeFrom);
			}
			// Ended as the signal ends a process: the default action, once
			// this handler returns and the signal is delivered again.
			struct sigaction	action;
			memset(&action, 0, sizeof(action));
			action.sa_handler = SIG_DFL;
			sigemptyset(&action.sa_mask);
			sigaction(signal, &action, nullptr);
			raise(signal);
			errno = savedErrno;
		}
	}

	void	InstallSignalCleanup()
	{
		struct sigaction	action;
		memset(&action, 0, sizeof(action));
		action.sa_handler = &_OnSignal;
		sigemptyset(&action.sa_mask);
		for (const int s : kSignals)
			sigaddset(&action.sa_mask, s);		// one cleanup at a time
		for (const int s : kSignals)
		{
			struct sigaction	old;
			if (sigaction(s, nullptr, &old) == 0 && old.sa_handler != SIG_IGN)
				sigaction(s, &action, nullptr);
		}
	}

	CSignalsHeldBack::CSignalsHeldBack()
	{
		sigset_t	set;
		sigemptyset(&set);
		for (const int s : kSignals)
			sigaddset(&set, s);
		m_Held = pthread_sigmask(SIG_BLOCK, &set, &m_Old) == 0;
	}

	CSignalsHeldBack::~CSignalsHeldBack()
	{
		if (m_Held)
			pthread_sigmask(SIG_SETMASK, &m_Old, nullptr);
	}

	bool	CRemovedOnSignal::Hold(const char *folder, const char *madeFrom)
	{
		Release();
		const size_t	folderLength = strlen(folder);
		const size_t	madeLength = madeFrom != nullptr ? strlen(madeFrom) : 0;
		if (folderLength == 0 || folderLength >= PATH_MAX || madeLength >= PATH_MAX)
			return false;
		for (u32 i = 0; i < kMaxHeldFolders; ++i)
		{
			int	expected = Slot_Free;
			if (!g_Held[i].m_State.compare_exchange_strong(expected, Slot_Writing, std::memory_order_acquire))
				continue;
			memcpy(g_Held[i].m_Folder, folder, folderLength + 1);
			memcpy(g_Held[i].m_MadeFrom, madeFrom != nullptr ? madeFrom : "", madeLength + 1);
			g_Held[i].m_State.store(Slot_Armed, std::memory_order_release);
			m_Slot = s32(i);
			return true;
		}
		return false;
	}

	void	CRemovedOnSignal::Release()
	{
		if (m_Slot < 0)
			return;
		g_Held[m_Slot].m_State.store(Slot_Free, std::memory_order_release);
		m_Slot = -1;
	}
}
