// The host's way of showing messages: one line per message on the standard
// error, prefixed "qw_host: error: ", "qw_host: warning: " or
// "qw_host: info: ", whether they come from a message stream (a bake's,
// a compile's) or from the runtime's log, where a user looks for what went
// wrong; the log's other lines stay on the standard output, in its own form.
#pragma once

#include "kr_containers_array.h"
#include "kr_locks.h"
#include "kr_log.h"
#include "kr_string.h"
#include "kr_message_stream.h"

#include <cstdio>

namespace QwHost
{
	using namespace Flarewisp;

	// The error lines the log says while it listens (a compile's build
	// reports, with their file, node and line): what the host need not say
	// again, and whether a run said any error at all.
	class CLoggedErrors : public ILogListener
	{
	public:
		void	Notify(s32 level, u32 logClass, const char *text) override;
		u32		Count();
		// Every line of `text` is in a line the log said.
		bool	Said(const CString &text);

	private:
		CCriticalSection	m_Lock;
		TArray<CString>		m_Lines;
	};

	// `text` as a terminal can show it: a byte that does not print (a
	// control byte, a byte of no whole UTF-8 sequence, as a changed name may
	// hold) becomes \xHH; tabs and whole UTF-8 sequences stay.
	CString	Printable(const CString &text);
	CString	Printable(const char *text);
	// A path of a run's own said as the user's path it stands for while
	// this lives (a bake's hidden folder beside its output as the output,
	// or as the pack its meshes go into), in every message the host prints
	// (PrintMessages, the log's lines): the process's own, as its messages
	// are; at most kMaxShownAs at once, in the order they are made (a path
	// inside another's first).
	class CShownAs
	{
	public:
		static constexpr u32	kMaxShownAs = 4;

		CShownAs(const CString &path, const CString &shown);
		~CShownAs();
		CShownAs(const CShownAs &) = delete;
		CShownAs	&operator=(const CShownAs &) = delete;

	private:
		s32		m_Slot = -1;
	};
	// `text` with every path held by a CShownAs said as its user's path.
	CString	ShownText(const char *text);

	// The messages of level `minLevel` and above, in order; with `logged`,
	// not the errors the log already said. The number of errors among them,
	// said here or by the log.
	u32		PrintMessages(const CMessageStream &messages, s32 minLevel, FILE *errors, CLoggedErrors *logged = nullptr);

	// The host's console: the log's warnings and errors on the standard
	// error as the host says its own ("qw_host: warning: <text>"), every
	// other line on the standard output as CLogListenerDebug writes it.
	// Each line is written by one call, so that lines of several threads
	// stay whole.
	// A warning or error the log says again, word for word (the same
	// failure met by two programs, a file read twice), is said once.
	class CHostLogListener : public ILogListener
	{
	public:
		void	Notify(s32 level, u32 logClass, const char *text) override;

		// A new console (Mem::New), for SEditorRuntimeOptions::m_MakeConsole.
		static ILogListener	*Make();

	private:
		// Whether `line` was said already; counted in when not.
		bool	_Said(const CString &line);

		static constexpr u32	kMaxRemembered = 4096;	// past those, lines are said again
		CCriticalSection	m_Lock;
		TArray<CString>		m_Said;
	};
}
