// The host program run in a child process as a user runs it, and, for the
// tests of how a run ends, held by a tracer at one system call of a step (the
// mkdir that makes a bake's hidden folder, the rename that puts a frame or a
// mesh in place ...) while a signal is sent to it: the thread that made the
// call waits there until the host's thread for signals has taken the signal
// (its sigwait returned it), or until the run ends. Every stop is an event of
// the child, never a time: a run that never reaches the call simply ends.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace QwHostCheck
{
	// The system call a run is held at.
	struct SHeldCall
	{
		enum EKind { Call_None, Call_Mkdir, Call_Create, Call_Rename };
		EKind		m_Kind = Call_None;
		bool		m_AtExit = false;		// once it succeeded, else as it is made
		std::string	m_Path;					// a part of the path it names (a rename's: the old one)
		int			m_Signal = 0;			// sent to the run there; SIGPIPE: its standard output, a pipe, is closed there instead
	};

	// How a run went.
	struct SRunEnd
	{
		int			m_Status = -1;			// as waitpid gives it
		bool		m_Held = false;			// it reached the call
		std::string	m_Unblocked;			// its threads that did not hold the signals back there
		std::string	m_Errors;				// its standard error (untraced runs)
	};

	// The run exited, with `code`.
	inline bool	ExitedWith(const SRunEnd &end, int code) { return WIFEXITED(end.m_Status) && WEXITSTATUS(end.m_Status) == code; }

	class CHostRun
	{
	public:
		// The host's arguments, TMPDIR (unset when empty), a file size limit
		// in bytes (0 for none), and the call to hold it at (none: it runs
		// untraced, its standard error kept).
		CHostRun(std::vector<std::string> args, std::string tmp, rlim_t fileLimit = 0, SHeldCall held = SHeldCall())
		:	m_Args(std::move(args)), m_Tmp(std::move(tmp)), m_FileLimit(fileLimit), m_HeldCall(std::move(held)) {}

		// The memory the run may write (RLIMIT_DATA), 0 for no limit.
		void	LimitData(rlim_t bytes) { m_DataLimit = bytes; }
		// Its standard output, or its standard error (then not kept), into
		// the file `path` (made or emptied), in place of /dev/null or a pipe.
		void	OutputTo(std::string path) { m_OutputPath = std::move(path); }
		void	ErrorsTo(std::string path) { m_ErrorsPath = std::move(path); }
		// The folder it runs in; the test's own when empty.
		void	WorkIn(std::string folder) { m_Folder = std::move(folder); }
		// Run by root, it is still held to the folders' permissions, as a
		// user is: without the power to write or search past them.
		void	HeldToPermissions() { m_HeldToPermissions = true; }
		// The exit status of a run that could not be held to them.
		static constexpr int	kCannotDropOverride = 126;
		// The time after which the run is killed (a minute unless said).
		void	KillAfter(std::chrono::seconds limit) { m_KillAfter = limit; }

		SRunEnd	Run()
		{
			SRunEnd	end;
			const bool	traced = m_HeldCall.m_Kind != SHeldCall::Call_None;
			int			errorPipe[2] = { -1, -1 };
			if (!traced && m_ErrorsPath.empty() && pipe2(errorPipe, O_CLOEXEC) != 0)
				return end;
			int			outputPipe[2] = { -1, -1 };
			if (m_HeldCall.m_Signal == SIGPIPE && pipe2(outputPipe, O_CLOEXEC) != 0)
				return end;
			const int	outputFile = m_OutputPath.empty() ? -1 : open(m_OutputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
			const int	errorFile = m_ErrorsPath.empty() ? -1 : open(m_ErrorsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
			const pid_t	pid = _Start(traced, errorFile >= 0 ? errorFile : errorPipe[1], outputFile >= 0 ? outputFile : outputPipe[1]);
			m_Output = outputPipe[0];
			for (const int fd : { errorPipe[1], outputPipe[1], outputFile, errorFile })
				if (fd >= 0)
					close(fd);
			if (pid <= 0)
				return end;
			// Whatever goes wrong, the run ends: killed after a minute, or
			// the time KillAfter gave.
			std::mutex				lock;
			std::condition_variable	done;
			bool					ended = false;
			std::thread				watchdog([&]
			{
				std::unique_lock<std::mutex>	l(lock);
				if (!done.wait_for(l, m_KillAfter, [&] { return ended; }))
					kill(pid, SIGKILL);
			});
			if (traced)
				_Trace(pid, end);
			else
			{
				char	buffer[4096];
				for (ssize_t n; errorPipe[0] >= 0 && ((n = read(errorPipe[0], buffer, sizeof(buffer))) > 0 || (n < 0 && errno == EINTR)); )
					end.m_Errors.append(buffer, size_t(n > 0 ? n : 0));
				while (waitpid(pid, &end.m_Status, 0) < 0 && errno == EINTR) {}
			}
			for (const int fd : { errorPipe[0], m_Output })
				if (fd >= 0)
					close(fd);
			m_Output = -1;
			{
				std::lock_guard<std::mutex>	l(lock);
				ended = true;
			}
			done.notify_one();
			watchdog.join();
			return end;
		}

	private:
		// The child only makes system calls until it runs the program: the
		// test's process has threads. The ending signals at their defaults
		// and none held back, as a shell's foreground job has them.
		pid_t	_Start(bool traced, int errors, int output)
		{
			std::string					program = QW_HOST_PROGRAM;
			std::vector<std::string>	strings = m_Args;
			std::vector<char*>			argv{ program.data() };
			for (std::string &a : strings)
				argv.push_back(a.data());
			argv.push_back(nullptr);
			std::vector<std::string>	environment;
			if (!m_Tmp.empty())
				environment.push_back("TMPDIR=" + m_Tmp);
			for (char **e = environ; *e != nullptr; ++e)
				if (std::string(*e).rfind("TMPDIR=", 0) != 0)
					environment.push_back(*e);
			std::vector<char*>	envp;
			for (std::string &e : environment)
				envp.push_back(e.data());
			envp.push_back(nullptr);
			const int	null = open("/dev/null", O_RDWR | O_CLOEXEC);
			const pid_t	pid = fork();
			if (pid != 0)
			{
				close(null);
				return pid;
			}
			for (const int s : { SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGXFSZ })
				signal(s, SIG_DFL);
			sigset_t	none;
			sigemptyset(&none);
			sigprocmask(SIG_SETMASK, &none, nullptr);
			dup2(null, 0);
			dup2(output >= 0 ? output : null, 1);
			dup2(errors >= 0 ? errors : null, 2);
			if (m_DataLimit != 0)
			{
				const rlimit	limit{ m_DataLimit, m_DataLimit };
				setrlimit(RLIMIT_DATA, &limit);
			}
			if (m_FileLimit != 0)
			{
				const rlimit	limit{ m_FileLimit, m_FileLimit };
				setrlimit(RLIMIT_FSIZE, &limit);
			}
			if (!m_Folder.empty() && chdir(m_Folder.c_str()) != 0)
				_exit(127);
			if (m_HeldToPermissions && geteuid() == 0 && !_DropOverride())
				_exit(kCannotDropOverride);
			if (traced)
			{
				ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
				kill(getpid(), SIGSTOP);
			}
			execve(argv[0], argv.data(), envp.data());
			_exit(127);
		}

		// Root's powers over permissions (CAP_DAC_OVERRIDE,
		// CAP_DAC_READ_SEARCH) gone for good from this process and what it
		// runs: out of its bounding and inheritable sets, which are what
		// root's program gets on exec.
		static bool	_DropOverride()
		{
			__user_cap_header_struct	header{ _LINUX_CAPABILITY_VERSION_3, 0 };
			__user_cap_data_struct		data[2];
			if (syscall(SYS_capget, &header, data) != 0)
				return false;
			for (const int cap : { CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH })
			{
				data[0].inheritable &= ~(1u << cap);
				data[0].effective &= ~(1u << cap);
				if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
					return false;
			}
			return syscall(SYS_capset, &header, data) == 0 && prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) == 0;
		}

		// The string at `address` in the traced thread's memory.
		static std::string	_ReadString(pid_t tid, unsigned long long address)
		{
			std::string	text;
			char		path[64];
			snprintf(path, sizeof(path), "/proc/%d/mem", int(tid));
			const int	fd = open(path, O_RDONLY | O_CLOEXEC);
			for (unsigned page = 0; fd >= 0 && page < 2; ++page)
			{
				char			chunk[4096];
				const size_t	size = 4096 - (address & 4095);	// up to the page's end
				const ssize_t	n = pread(fd, chunk, size, off_t(address));
				if (n <= 0)
					break;
				const size_t	length = strnlen(chunk, size_t(n));
				text.append(chunk, length);
				if (length < size_t(n))
					break;
				address += size_t(n);
			}
			if (fd >= 0)
				close(fd);
			return text;
		}

		// The path a call of `nr` names, and whether it is of the kind held.
		bool	_Names(long nr, const __uint64_t *args, pid_t tid) const
		{
			unsigned long long	path = 0;
			switch (m_HeldCall.m_Kind)
			{
			case SHeldCall::Call_Mkdir:
				path = nr == SYS_mkdir ? args[0] : nr == SYS_mkdirat ? args[1] : 0;
				break;
			case SHeldCall::Call_Create:
				path = nr == SYS_open && (args[1] & O_CREAT) ? args[0] : nr == SYS_openat && (args[2] & O_CREAT) ? args[1] : 0;
				break;
			case SHeldCall::Call_Rename:
				path = nr == SYS_rename ? args[0] : nr == SYS_renameat || nr == SYS_renameat2 ? args[1] : 0;
				break;
			case SHeldCall::Call_None:
				break;
			}
			return path != 0 && _ReadString(tid, path).find(m_HeldCall.m_Path) != std::string::npos;
		}

		// The run's threads that do not hold back every signal the host
		// holds back (those a user or the system sends to end a run,
		// host_signals.h), but while they wait for them.
		static std::string	_Unblocked(pid_t pid)
		{
			unsigned long long	wanted = 0;
			for (const int s : { SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPOLL, SIGPWR })
				wanted |= 1ull << (s - 1);
			std::string					names;
			const std::string			tasks = "/proc/" + std::to_string(pid) + "/task";
			DIR	*dir = opendir(tasks.c_str());
			for (dirent *e; dir != nullptr && (e = readdir(dir)) != nullptr; )
			{
				if (e->d_name[0] == '.')
					continue;
				std::ifstream	status(tasks + "/" + e->d_name + "/status");
				std::string		line, name;
				unsigned long long	blocked = 0;
				while (std::getline(status, line))
				{
					if (line.rfind("Name:", 0) == 0)
						name = line.substr(6);
					if (line.rfind("SigBlk:", 0) == 0)
						blocked = std::stoull(line.substr(8), nullptr, 16);
				}
				// A sigwait lets through what it waits for while it waits.
				std::ifstream	call(tasks + "/" + e->d_name + "/syscall");
				long			nr = -1;
				call >> nr;
				if ((blocked & wanted) != wanted && nr != SYS_rt_sigtimedwait)
					names += std::string(e->d_name) + " (" + name + ") ";
			}
			if (dir != nullptr)
				closedir(dir);
			return names;
		}

		// Every thread of the run traced at each system call until the run
		// ends; the thread that makes the held call held there once.
		void	_Trace(pid_t pid, SRunEnd &end)
		{
			int	status = 0;
			if (waitpid(pid, &status, __WALL) != pid || !WIFSTOPPED(status))
				return;
			ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
			ptrace(PTRACE_SYSCALL, pid, nullptr, nullptr);
			std::set<pid_t>							known{ pid };
			std::map<pid_t, __ptrace_syscall_info>	entries;		// each thread's call in progress
			pid_t	held = 0;
			bool	sent = false;
			for (;;)
			{
				const pid_t	tid = waitpid(-1, &status, __WALL);
				if (tid < 0)
				{
					if (errno == EINTR)
						continue;
					break;
				}
				if (WIFEXITED(status) || WIFSIGNALED(status))
				{
					if (tid == pid)
					{
						end.m_Status = status;
						break;
					}
					continue;
				}
				if (!WIFSTOPPED(status))
					continue;
				const int	stop = WSTOPSIG(status);
				int			inject = 0;
				if (stop == (SIGTRAP | 0x80))
				{
					__ptrace_syscall_info	info;
					memset(&info, 0, sizeof(info));
					ptrace(PTRACE_GET_SYSCALL_INFO, tid, sizeof(info), &info);
					bool	hold = false;
					if (info.op == PTRACE_SYSCALL_INFO_ENTRY)
					{
						entries[tid] = info;
						hold = !sent && !m_HeldCall.m_AtExit && _Names(long(info.entry.nr), info.entry.args, tid);
					}
					else if (info.op == PTRACE_SYSCALL_INFO_EXIT && entries.count(tid) != 0)
					{
						const __ptrace_syscall_info	&entry = entries[tid];
						const long					nr = long(entry.entry.nr);
						hold = !sent && m_HeldCall.m_AtExit && info.exit.rval >= 0 &&
							   _Names(nr, entry.entry.args, tid);
						// The host's thread for signals took the one sent: the
						// held thread goes on.
						if (sent && held != 0 && nr == SYS_rt_sigtimedwait && info.exit.rval == m_HeldCall.m_Signal)
						{
							ptrace(PTRACE_SYSCALL, held, nullptr, nullptr);
							held = 0;
						}
					}
					if (hold)
					{
						end.m_Held = true;
						end.m_Unblocked = _Unblocked(pid);
						sent = true;
						if (m_HeldCall.m_Signal == SIGPIPE)
						{
							// Its next write to it raises the signal.
							close(m_Output);
							m_Output = -1;
						}
						else
						{
							kill(pid, m_HeldCall.m_Signal);
							held = tid;
							continue;		// left stopped
						}
					}
				}
				else if ((status >> 16) != 0)
					inject = 0;			// a clone or an exec
				else if (stop == SIGSTOP && known.count(tid) == 0)
					inject = 0;			// a new thread's first stop
				else
					inject = stop;		// a signal, delivered as it was
				known.insert(tid);
				ptrace(PTRACE_SYSCALL, tid, nullptr, reinterpret_cast<void*>(long(inject)));
			}
		}

		std::vector<std::string>	m_Args;
		std::string					m_Tmp;
		rlim_t						m_FileLimit;
		rlim_t						m_DataLimit = 0;
		std::string					m_OutputPath;
		std::string					m_ErrorsPath;
		std::string					m_Folder;
		bool						m_HeldToPermissions = false;
		std::chrono::seconds		m_KillAfter{ 60 };
		SHeldCall					m_HeldCall;
		int							m_Output = -1;	// the read end of its standard output, when it is a pipe
	};
}
