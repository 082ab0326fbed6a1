// The log-file listener and the kernel's default log-file factory.
#include "kr_log_file.h"
#include "kr_kernel.h"
#include "kr_mem.h"

#include <errno.h>

namespace Flarewisp
{
	namespace
	{
		// Goes into the header as an argument of fprintf, not as part of the format, because its
		// "100%" would be read as a conversion. The short class names at the end are those
		// HTMLLineClass returns.
		const char	kStyleSheet[] =
			"body\n{\n"
			"\tpadding-top: 44px;\n\tpadding-bottom: 20px;\n\tpadding-left: 20px;\n\tpadding-right: 20px;\n"
			"\tbackground: #bbbbbb;\n\tmargin: 0px;\n\tcolor: #000000;\n\tfont-family: Consolas, Courier;\n\tfont-size: 10pt;\n}\n"
			".header2\n{\n"
			"\tfont-size: 72px;\n\tleft: 5px;\n\tcolor: #8a98b0;\n\tposition: absolute;\n\ttop: -22px\n}\n"
			".header\n{\n"
			"\tleft: 0px;\n\toverflow: hidden;\n\twidth: 100%;\n\tcolor: #ffffff;\n\tfont-family: Verdana, Arial;\n"
			"\tposition: absolute;\n\ttop: 0px;\n\theight: 44px;\n\tbackground-color: #7b8aa6\n}\n"
			".pagetitle\n{\n"
			"\tfont-size: 22px;\n\tz-index: 100;\n\tleft: 5px;\n\tcolor: #ffffff;\n\tposition: absolute;\n\ttop: 14px;\n}\n"
			".copyright\n{\n"
			"\tfont-size: 10px;\n\tz-index: 60;\n\tleft: -8px;\n\twidth: 100%;\n\tcolor: #acb6c8;\n\tposition: absolute;\n"
			"\ttop: 1px;\n\ttext-align: right;\n\ttext-decoration: none;\n}\n"
			".build\n{\n"
			"\tfont-size: 12px;\n\tcolor: #eeeeee;\n\ttext-decoration: none;\n}\n"
			"a.header1:link\n{\n"
			"\tfont-size: 30px;\n\tz-index: 50;\n\tleft: -8px;\n\twidth: 100%;\n\tcolor: #a0acc0;\n\tposition: absolute;\n"
			"\ttop: 6px;\n\ttext-align: right;\n\ttext-decoration: none;\n}\n"
			"a.header1:visited\n{\n"
			"\tfont-size: 30px;\n\tz-index: 50;\n\tleft: -8px;\n\twidth: 100%;\n\tcolor: #a0acc0;\n\tposition: absolute;\n"
			"\ttop: 6px;\n\ttext-align: right;\n\ttext-decoration: none;\n}\n"
			"a.header1:hover\n{\n"
			"\tfont-size: 30px;\n\tz-index: 50;\n\tleft: -8px;\n\twidth: 100%;\n\tcolor: #acb6c8;\n\tposition: absolute;\n"
			"\ttop: 6px;\n\ttext-align: right;\n\ttext-decoration: none;\n}\n"
			".log_caller { color: #666666; }\n"
			".dll { color: #800070; }\n"
			".M   { color: #000000; background-color: #DDDDDD; white-space: pre; }\n"
			".W   { color: #000000; background-color: #FFAA33; white-space: pre; }\n"
			".E   { color: #FFFFFF; background-color: #DD1100; white-space: pre; }\n"
			".EC  { color: #FFFFFF; background-color: #DD0000; white-space: pre; }\n"
			".EI  { color: #FFFFFF; background-color: #EE0000; white-space: pre; }\n"
			".EF  { color: #FFFFFF; background-color: #FF0000; white-space: pre; }\n";

		const char	kSiteAddress[] = "www.flarewisp.dev";

		const char	kDashes[] = "----------------------------------------------------------------------";

		// Passing null to a %s conversion is undefined, so null strings become empty ones first.
		const char	*Safe(const char *s) { return s != nullptr ? s : ""; }

		// Writes text with the three markup characters escaped; the caller holds the stream lock.
		void	WriteEscapedUnlocked(FILE *f, const char *text)
		{
			for (const char *p = text; *p != '\0'; ++p)
			{
				switch (*p)
				{
				case '<': fputs_unlocked("&lt;", f); break;
				case '>': fputs_unlocked("&gt;", f); break;
				case '&': fputs_unlocked("&amp;", f); break;
				default: fputc_unlocked(*p, f); break;
				}
			}
		}
	}

	// Levels 0 and 1, and negative ones, share the plain style; 2 to 5 follow the order of CLog's
	// level names, and anything higher falls to EF.
	const char	*CLogListenerFile::HTMLLineClass(s32 level)
	{
		if (level <= 1)
			return "M";
		switch (level)
		{
		case 2: return "W";
		case 3: return "E";
		case 4: return "EC";
		case 5: return "EI";
		default: return "EF";
		}
	}

	// With a null path or a failed open m_File stays null, and the listener remains usable but
	// writes nothing.
	CLogListenerFile::CLogListenerFile(const char *path, const char *title, EFormat format)
	:	m_Format(format)
	{
		if (path == nullptr)
			return;
		// This mode empties an existing file, so a log starts afresh with each listener opened on
		// the path.
		m_File = fopen(path, "wb+");
		if (m_File != nullptr)
			_WriteHeader(title);
	}

	// The listener takes over the stream and closes it in its destructor. The writes record stays
	// the caller's and must outlive the listener, as the destructor still stores into it; null
	// means no one wants the result.
	CLogListenerFile::CLogListenerFile(FILE *file, const char *title, EFormat format, SLogFileWrites *writes)
	:	m_File(file)
	,	m_Format(format)
	,	m_Writes(writes)
	{
		if (m_File != nullptr)
			_WriteHeader(title);
	}

	// Needs an open m_File, which both constructors check. Formats other than HTML and text get no
	// header.
	void	CLogListenerFile::_WriteHeader(const char *title)
	{
		const Kernel::SBuildVersion	&v = Kernel::BuildVersion();
		const char	*t = title != nullptr ? title : "Logfile";
		if (m_Format == Format_HTML)
		{
			fprintf(m_File,
					"<html><head><title>%s</title>\n<style>%s</style>\n</head>\n<body>\n<div class=header id=header>\n"
					"\t<a class=header1 id=header1 href=\"https://%s\">%s</a>\n"
					"\t<div class=copyright id=copyright>%s</div>\n"
					"\t<div class=header2 id=header2>Flarewisp</div>\n"
					"\t<div class=pagetitle id=pagetitle>Flarewisp logfile. <font class=build>Build %s, %s</font></i></div>\n"
					"</div><div class=M><center>... STARTUP ...</center></div>\n",
					t, kStyleSheet, kSiteAddress, kSiteAddress, Safe(v.m_LegalNotice), Safe(v.m_VersionTextWithDate), Safe(v.m_BuildInfo));
		}
		else if (m_Format == Format_Text)
		{
			fprintf(m_File, "%s\n- Flarewisp %s\n- Build Version: %s %s\n- Build Info: %s\n%s\n",
					kDashes, t, Safe(v.m_VersionTextWithDate), Safe(v.m_LegalNotice), Safe(v.m_BuildInfo), kDashes);
		}
		_FlushUnlocked();
	}

	CLogListenerFile::~CLogListenerFile()
	{
		if (m_File == nullptr)
			return;
		if (m_Format == Format_HTML)
			fputs("<div class=M><center>... SHUTDOWN ...</center></div></body></html>\n", m_File);
		else if (m_Format == Format_Text)
			fprintf(m_File, "%s\n- logging stopped...\n%s\n", kDashes, kDashes);
		// Must come before fclose: the stream's error flag cannot be asked for once the stream is
		// closed.
		_FlushUnlocked();
		// A file system may only say at the close that the bytes did not fit.
		if (fclose(m_File) != 0 && m_Writes != nullptr && m_Writes->m_Error == 0)
			m_Writes->m_Error = errno != 0 ? errno : EIO;
		m_File = nullptr;
		// Set last, after an error from the close has been stored, so m_Error is final by the time
		// m_Closed is true.
		if (m_Writes != nullptr)
			m_Writes->m_Closed = true;
	}

	// Takes no lock: Notify and _WriteRaw hold the stream lock around it, while the constructors
	// and the destructor call it without one. m_File must not be null.
	void	CLogListenerFile::_FlushUnlocked()
	{
		// The stream's error stays set once a write failed, whether the flush
		// or an earlier write (a buffer filled) met it.
		const bool	failed = fflush_unlocked(m_File) != 0 || ferror_unlocked(m_File) != 0;
		// Only the first error is kept, since later ones tend to follow from it. EIO stands in
		// when errno is 0, so a failure cannot be recorded as success.
		if (failed && m_Writes != nullptr && m_Writes->m_Error == 0)
			m_Writes->m_Error = errno != 0 ? errno : EIO;
	}

	void	CLogListenerFile::_WriteRaw(const char *text)
	{
		if (m_File == nullptr)
			return;
		// Text and flush share one lock, so another thread's line cannot land between them.
		flockfile(m_File);
		fputs_unlocked(text, m_File);
		_FlushUnlocked();
		funlockfile(m_File);
	}

	void	CLogListenerFile::OnAttached() { _WriteRaw("ATTACHED TO LOGGER.\n"); }
	void	CLogListenerFile::OnDetached() { _WriteRaw("DETACHED FROM LOGGER.\n"); }

	void	CLogListenerFile::Notify(s32 level, u32 logClass, const char *text)
	{
		if (m_File == nullptr)
			return;
		// The name is null when there is no class table or the index lies outside it; the line
		// then shows empty brackets.
		const char	*className = Safe(CLog::LogClassName(logClass));
		const char	*message = Safe(text);
		// One locked sequence per line, so lines of several threads never interleave.
		flockfile(m_File);
		// fprintf locks the stream itself, which is fine here because the lock is recursive for
		// the thread that holds it.
		if (m_Format != Format_HTML)
			fprintf(m_File, "[%s]> %s\n", className, message);
		else
		{
			fprintf(m_File, "<div class=%s>[", HTMLLineClass(level));
			// Class name and message are escaped so that a less-than sign in them shows as text
			// instead of opening a tag and upsetting the page.
			WriteEscapedUnlocked(m_File, className);
			fputs_unlocked("]> ", m_File);
			WriteEscapedUnlocked(m_File, message);
			fputs_unlocked("</div>\n", m_File);
		}
		// Flushing after every line hands it to the system at once, so it survives a later crash
		// of the process, at the price of a write per message.
		_FlushUnlocked();
		funlockfile(m_File);
	}

	PLogListener	CreateDefaultLogFileListener(const char *path, const char *title)
	{
		// The listener is returned even if its file could not be opened; a caller cannot tell from
		// the pointer.
		CLogListenerFile	*listener = Mem::New<CLogListenerFile>(path, title);
		return PLogListener(listener);
	}
}
