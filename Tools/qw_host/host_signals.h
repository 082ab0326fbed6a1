// What an ended run leaves: nothing of the host's own temporary files and
// folders, however it ends but by SIGKILL. A bake is written into a hidden
// folder beside its output (host_bake_output.h), a played source's meshes
// into a folder of the play's own (host_bake.h), a frame into a new file
// beside its place (host_png.h); each is removed, or moved into its place,
// as the run goes, and, once InstallSignalCleanup ran, whatever signal ends
// the run removes those held at that moment, with all they hold (and the
// empty folders made for them), before the run ends by that signal, so that
// the shell sees the status it expects of a run it interrupted.
//
// The signals a user or the system sends to end a run (SIGHUP, SIGINT,
// SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPOLL,
// SIGPWR) are held back on every thread the host starts, the runtime's
// workers included, and taken by one thread of their own, which waits for
// the work held back from them (CSignalsHeldBack: a folder made and held,
// files moved into their places) to end before it cleans up: a signal never
// stops a thread half-way through such a step, nor cleans up while one is
// on its way. SIGPIPE (a closed output) comes to the thread that wrote,
// which passes it on to that thread. SIGXFSZ is ignored: a write past the
// file size limit (ulimit -f) fails (EFBIG), and so does the run, saying
// so. A fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS) cleans up
// on the thread it stops, then goes on as it would have (a sanitizer's
// report, a core). A signal the process was started ignoring stays
// ignored.
//
// The cleanup only makes system calls (open, getdents64, unlinkat, rmdir):
// no allocation, no recursion; the table it reads is fixed, of kMaxHeld
// entries, each one written before it is armed.
#pragma once

#include "kr_types.h"

namespace QwHost
{
	using namespace Flarewisp;

	// Files and folders held at once: a bake's, a play's and a frame's, with
	// room to spare.
	static constexpr u32	kMaxHeld = 8;

	// Once per process, from its main thread, before any other thread
	// starts: holds the signals back on it (every thread it starts inherits
	// that), and starts the thread that takes them.
	void	InstallSignalCleanup();
	// As the run ends, from its main thread: a signal taken by then ends it
	// by that signal, once its cleanup is done (this never returns then), so
	// that a run told to stop never says it ended well.
	void	EndSignalCleanup();

	// While it lives, a signal's cleanup waits: what it guards (a file or
	// folder made and held, files moved into their places, a held one
	// removed and released) is done whole, or not begun, when a signal ends
	// the run. One thread at a time in the process (it may nest on one).
	class CSignalsHeldBack
	{
	public:
		CSignalsHeldBack();
		~CSignalsHeldBack();
		CSignalsHeldBack(const CSignalsHeldBack &) = delete;
		CSignalsHeldBack	&operator=(const CSignalsHeldBack &) = delete;
	};

	// Holds a folder or a file for the cleanup while it lives (or until
	// Release). Made, held, released and removed under CSignalsHeldBack.
	class CRemovedOnSignal
	{
	public:
		CRemovedOnSignal() = default;
		~CRemovedOnSignal() { Release(); }
		CRemovedOnSignal(const CRemovedOnSignal &) = delete;
		CRemovedOnSignal	&operator=(const CRemovedOnSignal &) = delete;

		// `folder` (absolute) removed with all it holds on a signal, then its
		// parent folders, innermost first, down to `madeFrom` (the outermost
		// of them, null for none), each only if it is then empty. False when
		// the table is full or a path does not fit: the folder is then only
		// removed as the run ends.
		bool	Hold(const char *folder, const char *madeFrom = nullptr);
		// The file `path` removed on a signal.
		bool	HoldFile(const char *path);
		void	Release();

	private:
		bool	_Hold(const char *path, const char *madeFrom, bool file);

		s32		m_Slot = -1;
	};
}
