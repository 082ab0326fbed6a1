// What an interrupted run leaves: nothing of the host's own temporary
// folders. A bake is written into a hidden folder beside its output
// (host_bake_output.h) and a played source's meshes into a folder of the
// play's own (host_bake.h); both are removed when the run ends, and, once
// InstallSignalCleanup ran, when SIGINT or SIGTERM ends it too: the handler
// removes every folder held at that moment with all it holds (and the empty
// folders made for it), then ends the process by the same signal, so that
// the shell sees the status it expects of a run it interrupted.
//
// The handler only makes system calls (open, getdents64, unlinkat, rmdir):
// no allocation, no lock, no recursion; the table it reads is fixed, of
// kMaxHeldFolders entries, each one written before it is armed.
#pragma once

#include "kr_types.h"

#include <csignal>

namespace QwHost
{
	using namespace Flarewisp;

	// Folders held at once: a bake's, a play's, with room to spare.
	static constexpr u32	kMaxHeldFolders = 4;

	// SIGINT and SIGTERM clean up before they end the process (a signal the
	// process was started ignoring stays ignored). Once per process, from
	// its main thread, before its workers start.
	void	InstallSignalCleanup();

	// SIGINT and SIGTERM held back on the calling thread while it lives: what
	// it guards (a folder made and held, files moved into their places) is
	// done whole before a signal cleans up.
	class CSignalsHeldBack
	{
	public:
		CSignalsHeldBack();
		~CSignalsHeldBack();
		CSignalsHeldBack(const CSignalsHeldBack &) = delete;
		CSignalsHeldBack	&operator=(const CSignalsHeldBack &) = delete;

	private:
		sigset_t	m_Old;		// the thread's mask before
		bool		m_Held = false;
	};

	// Holds a folder for the handler while it lives (or until Release).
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
		void	Release();

	private:
		s32		m_Slot = -1;
	};
}
