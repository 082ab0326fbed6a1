// Child processes (fork and exec) and dynamic libraries (dlopen).
#include "kr_process.h"
#include "kr_kernel.h"
#include "kr_mem.h"

#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Flarewisp
{
	namespace
	{
		// In the child, between fork and exec: only async-signal-safe calls.
		void	CloseInheritedDescriptors()
		{
#ifdef SYS_close_range
			// Closes everything from 3 upwards in one call and keeps the three standard streams. A
			// failure, such as a kernel that lacks the call, falls through to the loop.
			if (syscall(SYS_close_range, 3u, ~0u, 0u) == 0)
				return;
#endif
			// sysconf may return -1; the loop then closes 3 to 1023.
			const long	maxFd = sysconf(_SC_OPEN_MAX);
			for (long fd = 3; fd < (maxFd > 0 ? maxFd : 1024); ++fd)
				close(int(fd));
		}
	}

	Process::~Process()
	{
		Mem::_RawFree(m_Record);
	}

	bool	Process::Spawn(const CString &program, const TArray<CString> &arguments)
	{
		// One object runs one process: the record stays after the child ends, so a second Spawn is
		// refused.
		if (m_Record != nullptr || program.Empty())
			return false;
		SRecord	*record = static_cast<SRecord*>(Mem::_RawAlloc(sizeof(SRecord)));
		if (record == nullptr)
			return false;
		const u32	argc = arguments.Count() + 1;
		// argc counts the program name, and one more slot holds the null that execvp needs: two
		// arguments give argc 3 and four pointers. It is allocated before fork because the child
		// may not allocate.
		char		**argv = static_cast<char**>(Mem::_RawAlloc(u64(argc + 1) * sizeof(char*)));
		if (argv == nullptr)
		{
			Mem::_RawFree(record);
			return false;
		}
		argv[0] = const_cast<char*>(program.Str());
		for (u32 i = 0; i < arguments.Count(); ++i)
			argv[i + 1] = const_cast<char*>(arguments[i].Str());
		argv[argc] = nullptr;

		const pid_t	pid = fork();
		if (pid == 0)
		{
			CloseInheritedDescriptors();
			execvp(argv[0], argv);
			// Reached only when execvp fails. Spawn has still returned true in the parent, which
			// learns of the failure as exit code 127. _exit skips the exit handlers and stream
			// buffers copied from the parent.
			_exit(127);
		}
		Mem::_RawFree(argv);
		if (pid < 0)
		{
			Mem::_RawFree(record);
			return false;
		}
		record->m_Pid = pid;
		record->m_Status = 0;
		record->m_Ended = false;
		m_Record = record;
		return true;
	}

	bool	Process::Wait(bool block)
	{
		// No process counts as ended, so callers that loop until true cannot hang.
		if (m_Record == nullptr || m_Record->m_Ended)
			return true;
		for (;;)
		{
			int			status = 0;
			const pid_t	r = waitpid(m_Record->m_Pid, &status, block ? 0 : WNOHANG);
			if (r == m_Record->m_Pid)
			{
				m_Record->m_Status = status;
				m_Record->m_Ended = true;
				return true;
			}
			if (r == 0)
				return false;		// still running
			if (errno == EINTR)
				continue;
			// Someone else reaped it: it has ended, with an unknown outcome.
			m_Record->m_Status = 0x7F00;
			// The stored 0x7F00 reads as exit code 127, so Result() gives a failure.
			m_Record->m_Ended = true;
			return true;
		}
	}

	void	Process::Kill()
	{
		if (m_Record == nullptr || m_Record->m_Ended)
			return;		// never signal a pid that may belong to someone else now
		kill(m_Record->m_Pid, SIGTERM);
		// Reaps the child and records its status; this lasts until the child has really ended.
		Wait(true);
	}

	u32		Process::Result() const
	{
		if (m_Record == nullptr)
			return Result_NoProcess;
		if (!m_Record->m_Ended)
			return Result_Failure;	// has not succeeded (yet)
		const int	status = m_Record->m_Status;
		return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Result_Success : Result_Failure;
	}

	s32		Process::WaitStatus() const
	{
		// This is the raw waitpid status, not the exit code: an exit code of 3 reads as 0x300.
		return m_Record != nullptr && m_Record->m_Ended ? m_Record->m_Status : -1;
	}

	s32		Process::ProcessID() const
	{
		return m_Record != nullptr ? m_Record->m_Pid : -1;
	}

	//----------------------------------------------------------------------------

	void	*DynamicLibrary::Open(const char *path)
	{
		if (m_Handle != nullptr || path == nullptr)
			return nullptr;
		m_Handle = dlopen(path, RTLD_LAZY);
		return m_Handle;
	}

	void	*DynamicLibrary::Symbol(const char *name) const
	{
		if (m_Handle == nullptr || name == nullptr)
			return nullptr;
		return dlsym(m_Handle, name);
	}

	bool	DynamicLibrary::Close()
	{
		if (m_Handle == nullptr)
			return true;
		const bool	ok = dlclose(m_Handle) == 0;
		// The handle is dropped even if dlclose fails, so Open can be used again.
		m_Handle = nullptr;
		return ok;
	}

	DynamicLibrary	&DynamicLibrary::Builtin()
	{
		static DynamicLibrary	s_Builtin;
		return s_Builtin;
	}

	//----------------------------------------------------------------------------

	Kernel::SVersionRecord	Kernel::UnpackVersion(u32 packed)
	{
		// Fields of 3, 5, 6 and 18 bits from the top: 0x45080007 unpacks to 2, 5, 2, 7.
		return SVersionRecord(packed >> 29, (packed >> 24) & 0x1F, (packed >> 18) & 0x3F, packed & 0x3FFFF, 0);
	}

	Kernel::SVersionRecord	Kernel::VersionRecord() { return UnpackVersion(BuildVersion().m_Version); }
	Kernel::SVersionRecord	Kernel::NullVersionRecord() { return SVersionRecord(); }
}
