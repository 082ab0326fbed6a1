// Assertions: every checked invariant of the runtime reports through one
// dispatcher, which calls the host's handler or, without one, the console
// handler. The answer is break (0), ignore this site from now on (1) or skip
// this time (2). Each checking site keeps a static ignored flag, so a site
// ignored once costs only a flag test afterwards.
//
// The console handler prints
//   "Flarewisp Assertion Failed:\n<file>(<line>)\n\t<function>(...)\n\nMessage: ..."
// to standard error and, when standard input is a terminal, asks
//   "0:break, 1:skip, 2:ignore, 3:break forever $> "
// otherwise it skips. Console handling is serialised by one lock; an assertion
// raised from inside the console handler prints "!! Assert Recursion !!" and
// breaks.
//
// Macros:
//   QW_RELEASE_ASSERT(cond)                      checked when the build has release asserts (the default build)
//   QW_RELEASE_ASSERT_MESSAGE(cond, fmt, ...)
//   QW_ASSERT(cond), QW_ASSERT_MESSAGE(...)      checked only in builds with debug asserts
//   QW_ASSERT_NOT_REACHED()                      "Control point shouldn't be reached."
//   QW_RELEASE_ASSERT_NOT_REACHED()
#pragma once

#include <cstdio>

#include "kr_boot.h"

namespace Flarewisp
{
	namespace Assert
	{
		int		Handle(const char *file, const char *function, u32 line, const char *failed, const char *expanded, const char *message);
		// The message is formatted into 256 bytes (cut at 255 characters).
		int		HandleFormat(const char *file, const char *function, u32 line, const char *failed, const char *expanded, const char *format, ...) QW_PRINTF_FORMAT(6, 7);

		// Site forms used by the macros: nothing is called when *siteIgnored is set;
		// answer 1 sets it. True when the caller must break now.
		bool	HandleSite(bool *siteIgnored, const char *file, const char *function, u32 line, const char *failed, const char *expanded, const char *message);
		bool	HandleSiteFormat(bool *siteIgnored, const char *file, const char *function, u32 line, const char *failed, const char *expanded, const char *format, ...) QW_PRINTF_FORMAT(7, 8);

		// Null restores the console handling. The installed handler is called
		// without the kernel's lock, so it must be thread-safe.
		void		SetHandler(FHandler handler);
		FHandler	Handler();

		// The console handling used without a host handler.
		int		DefaultHandler(const char *file, const char *function, u32 line, const char *failed, const char *expanded, const char *message);

		// The process-wide list of ignored sites: the interactive console handler
		// answers skip (2) for a listed site at once, printing and asking nothing,
		// and looks the site up again at its next failure (it is not ignored from
		// now on, as answer 1 would).
		//
		// Entries keep the text pointers they are given and compare them by
		// address, never by content: the texts must outlive the entry. An entry
		// made with null file and function is an any-site entry: it matches every
		// site whose expression pointer is its own. The storage grows by exactly
		// 32 entries (new slots zeroed), keeps the order of the entries, and only
		// shrinks through ClearIgnoredSites.
		//
		// Every operation runs under the assert lock, which the console handling
		// holds while it looks a site up: sites may be added and removed while
		// other threads fail assertions. A walk's callback runs with the lock
		// held: it may use the list, but must not wait for a thread that could
		// fail an assertion meanwhile (an assertion it raises itself is reported
		// as a recursion).
		struct SIgnoredSite
		{
			const char	*m_File;
			const char	*m_Function;
			u32			m_Line;
			const char	*m_Expression;
			u32			m_AnySite;		// 1 when made with null file and function; bit 0 is tested

			SIgnoredSite(const char *file, const char *function, u32 line, const char *expression)
			:	m_File(file), m_Function(function), m_Line(line), m_Expression(expression)
			,	m_AnySite(file == nullptr && function == nullptr ? 1u : 0u) {}
		};

		// The walk's callback: the user pointer, the entry's index and the entry.
		// What it returns is not looked at; it may change the list (entries it
		// appends are visited too; after it removes the current entry, the one
		// that moves into its place is passed over).
		typedef bool	(*FIgnoredSiteVisitor)(void *user, u32 index, const SIgnoredSite *site);

		// True when an entry matches: the same expression pointer and either the
		// same file, function and line, or an any-site entry. Logs nothing.
		bool	IsSiteIgnored(const char *file, const char *function, u32 line, const char *expression);
		// Appends an entry; false, the list unchanged, when it cannot grow.
		bool	IgnoreSite(const char *file, const char *function, u32 line, const char *expression);
		// Removes the entry at an index below the count; later entries move down
		// one place. An index at or past the count does nothing.
		void	RemoveIgnoredSite(u32 index);
		// Every entry in order, reading the count again after each call.
		void	ForEachIgnoredSite(FIgnoredSiteVisitor visitor, void *user);
		u32		IgnoredSiteCount();
		u32		IgnoredSiteCapacity();
		// Empties the list and releases its storage.
		void	ClearIgnoredSites();

		// The console handlers behind DefaultHandler. The one in use starts as a
		// chooser that, on its first call, picks the interactive handler when
		// standard input is a terminal and the skipping handler otherwise.
		namespace Console
		{
			// Writes the assertion text and "Skipping assert...", answers skip.
			int		SkippingHandler(const char *file, const char *function, u32 line, const char *failed, const char *expanded, const char *message);
			// Writes the assertion text and "Breaking on assert...", answers break.
			int		BreakingHandler(const char *file, const char *function, u32 line, const char *failed, const char *expanded, const char *message);
			// Asks on standard input; ignored sites answer skip silently.
			int		InteractiveHandler(const char *file, const char *function, u32 line, const char *failed, const char *expanded, const char *message);
			// The interactive handler on explicit streams. Answers: 1 skip, 2 ignore,
			// 3 break now and make every later assertion break without asking;
			// 0, any other number, no number or end of input break.
			int		InteractiveHandlerOn(FILE *input, FILE *output, const char *file, const char *function, u32 line, const char *failed, const char *expanded, const char *message);

			// Writes "Flarewisp Assertion Failed:..." for one assertion.
			void	WriteAssertText(FILE *output, const char *file, const char *function, u32 line, const char *failed, const char *expanded, const char *message);

			FHandler	Current();
			// Null puts the chooser back.
			void		SetCurrent(FHandler handler);
		}

		// The part of a source path from "Runtime/" on (the whole path when absent).
		constexpr const char	*SourcePath(const char *path)
		{
			const char	*best = path;
			for (const char *p = path; *p != '\0'; ++p)
			{
				if (p[0] == 'R' && p[1] == 'u' && p[2] == 'n' && p[3] == 't' && p[4] == 'i' && p[5] == 'm' && p[6] == 'e' && p[7] == '/')
					best = p;
			}
			return best;
		}
	}
}

#define QW_ASSERT_STRINGIFY_(...)	#__VA_ARGS__
#define QW_ASSERT_STRINGIFY(...)	QW_ASSERT_STRINGIFY_(__VA_ARGS__)
#define QW_SOURCE_FILE			(::Flarewisp::Assert::SourcePath(__FILE__))
#define QW_DEBUG_BREAK()		__asm__ volatile("int3")

#define QW_ASSERT_IMPL_(cond, failedText, expandedText)															\
	do {																										\
		if (QW_UNLIKELY(!(cond)))																				\
		{																										\
			static bool	_qwAssertIgnored = false;																\
			if (!_qwAssertIgnored &&																			\
				::Flarewisp::Assert::HandleSite(&_qwAssertIgnored, QW_SOURCE_FILE, __PRETTY_FUNCTION__,		\
												__LINE__, failedText, expandedText, failedText))				\
				QW_DEBUG_BREAK();																				\
		}																										\
	} while (0)

#define QW_ASSERT_MESSAGE_IMPL_(cond, failedText, expandedText, ...)											\
	do {																										\
		if (QW_UNLIKELY(!(cond)))																				\
		{																										\
			static bool	_qwAssertIgnored = false;																\
			if (!_qwAssertIgnored &&																			\
				::Flarewisp::Assert::HandleSiteFormat(&_qwAssertIgnored, QW_SOURCE_FILE, __PRETTY_FUNCTION__,	\
													  __LINE__, failedText, expandedText, __VA_ARGS__))			\
				QW_DEBUG_BREAK();																				\
		}																										\
	} while (0)

#define QW_ASSERT_NOT_REACHED_IMPL_()																			\
	do {																										\
		static bool	_qwAssertIgnored = false;																	\
		if (!_qwAssertIgnored &&																				\
			::Flarewisp::Assert::HandleSite(&_qwAssertIgnored, QW_SOURCE_FILE, __PRETTY_FUNCTION__, __LINE__,	\
											"false", "false", "Control point shouldn't be reached."))			\
			QW_DEBUG_BREAK();																					\
	} while (0)

// Release asserts follow the build's HasReleaseAsserts flag (bit 4), debug
// asserts its HasDebugAsserts flag (bit 3).
#if (QW_STATIC_CONFIG_FLAGS >> 4) & 1
#	define QW_HAS_RELEASE_ASSERTS	1
#	define QW_RELEASE_ASSERT(cond)						QW_ASSERT_IMPL_(cond, #cond, QW_ASSERT_STRINGIFY(cond))
#	define QW_RELEASE_ASSERT_MESSAGE(cond, ...)		QW_ASSERT_MESSAGE_IMPL_(cond, #cond, QW_ASSERT_STRINGIFY(cond), __VA_ARGS__)
#	define QW_RELEASE_ASSERT_NOT_REACHED()				QW_ASSERT_NOT_REACHED_IMPL_()
#else
#	define QW_HAS_RELEASE_ASSERTS	0
#	define QW_RELEASE_ASSERT(cond)						do { (void)sizeof(!(cond)); } while (0)
#	define QW_RELEASE_ASSERT_MESSAGE(cond, ...)		do { (void)sizeof(!(cond)); } while (0)
#	define QW_RELEASE_ASSERT_NOT_REACHED()				do { } while (0)
#endif

#if (QW_STATIC_CONFIG_FLAGS >> 3) & 1
#	define QW_HAS_DEBUG_ASSERTS	1
#	define QW_ASSERT(cond)								QW_ASSERT_IMPL_(cond, #cond, QW_ASSERT_STRINGIFY(cond))
#	define QW_ASSERT_MESSAGE(cond, ...)				QW_ASSERT_MESSAGE_IMPL_(cond, #cond, QW_ASSERT_STRINGIFY(cond), __VA_ARGS__)
#	define QW_ASSERT_NOT_REACHED()						QW_ASSERT_NOT_REACHED_IMPL_()
#else
#	define QW_HAS_DEBUG_ASSERTS	0
#	define QW_ASSERT(cond)								do { (void)sizeof(!(cond)); } while (0)
#	define QW_ASSERT_MESSAGE(cond, ...)				do { (void)sizeof(!(cond)); } while (0)
#	define QW_ASSERT_NOT_REACHED()						do { } while (0)
#endif
