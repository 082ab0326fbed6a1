// The log-file listener: every message as one line of an HTML page (one
// coloured line per message, the default) or of a plain-text file.
//
// The kernel creates one on "flarewisp.htm" in the working directory when the
// host installs no listeners of its own; each boot truncates the previous log.
// In the HTML form the message text is escaped (<, > and &), so a message can
// never inject markup; the plain-text form writes it as it is. Every line is
// flushed so the log is complete even if the process dies. A file that cannot
// be opened makes a listener that silently ignores everything; a write that
// fails is silent too, but to an owner that asked to know (SLogFileWrites).
#pragma once

#include "kr_log.h"

#include <stdio.h>

namespace Flarewisp
{
	// What became of a log file's writes, for an owner that must know its
	// log is whole (a host that fails a run whose log was cut). It outlives
	// the listener, which writes its last into it as it closes the file.
	struct SLogFileWrites
	{
		int		m_Error = 0;		// the errno of the first write, flush or close that failed; 0 while none did
		bool	m_Closed = false;	// the listener wrote its footer and closed the file
	};

	class CLogListenerFile : public ILogListener
	{
	public:
		enum EFormat : s32
		{
			Format_Text = 0,
			Format_HTML = 1,
		};

		// A null title means "Logfile".
		CLogListenerFile(const char *path, const char *title, EFormat format = Format_HTML);
		// Writes into `file`, opened by its caller where and as it must be
		// (never through a link planted at its name ...), and closes it as it
		// ends; with `writes`, says there how its writes went.
		CLogListenerFile(FILE *file, const char *title, EFormat format, SLogFileWrites *writes);
		~CLogListenerFile() override;		// writes the footer, closes the file

		void	OnAttached() override;			// "ATTACHED TO LOGGER.\n"
		void	OnDetached() override;			// "DETACHED FROM LOGGER.\n"
		void	Notify(s32 level, u32 logClass, const char *text) override;

		bool	IsOpen() const { return m_File != nullptr; }
		EFormat	Format() const { return EFormat(m_Format); }

		// The class attribute of a level's HTML line: M, W, E, EC, EI, EF.
		static const char	*HTMLLineClass(s32 level);

	private:
		void	_WriteHeader(const char *title);
		void	_WriteRaw(const char *text);
		// The stream flushed; a failure, its first, kept in m_Writes. The
		// caller holds the stream lock.
		void	_FlushUnlocked();

		FILE			*m_File = nullptr;
		s32				m_Format = Format_HTML;
		SLogFileWrites	*m_Writes = nullptr;
	};
}
