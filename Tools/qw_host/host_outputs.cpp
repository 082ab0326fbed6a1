#include "host_outputs.h"
#include "host_signals.h"

#include "kr_file.h"
#include "kr_file_controller.h"
#include "kr_mem.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace QwHost
{
	CHostLogFile::~CHostLogFile()
	{
		if (m_File != nullptr)
			fclose(m_File);
	}

	bool	CHostLogFile::Make(FILE *errors)
	{
		// Said with its folder: a user who runs the host from a script sees
		// which folder it is in.
		char	folder[PATH_MAX];
		const bool	inFolder = getcwd(folder, sizeof(folder)) != nullptr;
		const int	length = inFolder ? snprintf(m_Path, sizeof(m_Path), "%s/%s", strcmp(folder, "/") == 0 ? "" : folder, kName) : -1;
		if (length < 0 || size_t(length) >= sizeof(m_Path))
			snprintf(m_Path, sizeof(m_Path), "%s", kName);

		struct stat	st;
		const char	*refused = nullptr;
		if (lstat(kName, &st) == 0)
		{
			if (S_ISLNK(st.st_mode))
				refused = "a link is at its name, and a log is never written through one";
			else if (S_ISDIR(st.st_mode))
				refused = "a folder is at its name";
		}
		if (refused != nullptr)
		{
			fprintf(errors, "qw_host: error: the log file \"%s\" cannot be made: %s\n", m_Path, refused);
			return false;
		}

		int		fd = -1;
		int		error = 0;
		{
			// In its place whole, or not made, when a signal ends the run.
			// The kernel's new file beside it, created exclusively: whatever
			// is at that name is never followed nor truncated.
			const CSignalsHeldBack	held;
			CString	sibling;
			fd = CFileSystem_LibC::CreateSiblingFile(kName, sibling);
			error = errno;
			// rename replaces what is at the name (a link itself, not what it
			// leads to, if one was planted since it was looked at).
			if (fd >= 0 && rename(sibling.Str(), kName) != 0)
			{
				error = errno;
				close(fd);
				unlink(sibling.Str());
				fd = -1;
			}
		}
		if (fd >= 0)
		{
			m_File = fdopen(fd, "w");
			if (m_File == nullptr)
			{
				error = errno;
				close(fd);
			}
		}
		if (m_File == nullptr)
		{
			fprintf(errors, "qw_host: error: the log file \"%s\" cannot be made: %s\n", m_Path, strerror(error != 0 ? error : EIO));
			return false;
		}
		return true;
	}

	ILogListener	*CHostLogFile::MakeListener(void *self)
	{
		CHostLogFile	*log = static_cast<CHostLogFile*>(self);
		if (log == nullptr || log->m_File == nullptr)
			return nullptr;
		CLogListenerFile	*listener = Mem::New<CLogListenerFile>(log->m_File, "flarewisp-engine logfile", CLogListenerFile::Format_HTML, &log->m_Writes);
		if (listener == nullptr)
		{
			fclose(log->m_File);
			log->m_Writes.m_Error = ENOMEM;
		}
		log->m_File = nullptr;
		log->m_Given = true;
		return listener;
	}

	bool	CHostLogFile::WrittenWhole(FILE *errors) const
	{
		// Never given: the runtime did not start its log, and the run fails for that.
		if (!m_Given)
			return true;
		if (m_Writes.m_Error != 0)
			fprintf(errors, "qw_host: error: the log file \"%s\" was not written whole: %s\n", m_Path, strerror(m_Writes.m_Error));
		else if (!m_Writes.m_Closed)
			fprintf(errors, "qw_host: error: the log file \"%s\" was not written whole: it was never closed\n", m_Path);
		return m_Writes.m_Error == 0 && m_Writes.m_Closed;
	}

	bool	StandardOutputsWhole()
	{
		// A stream's error stays set once a write to it failed; its last
		// bytes may still be in its buffer.
		errno = 0;
		const bool	flushed = fflush(stdout) == 0;
		const int	why = errno;
		const bool	output = flushed && ferror(stdout) == 0;
		if (!output && !flushed && why != 0)
			fprintf(stderr, "qw_host: error: the standard output was not written whole: %s\n", strerror(why));
		else if (!output)
			fprintf(stderr, "qw_host: error: the standard output was not written whole: a write to it failed\n");
		return output && fflush(stderr) == 0 && ferror(stderr) == 0;
	}
}
