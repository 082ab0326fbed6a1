// SEffectCompilerProgress: one node of an effect compile's progress tree.
//
// A node counts its own work in [0, total] (total 1 and current 0 at
// construction); a child covers `share` of its parent's remaining position
// (scale = share * parent scale, offset = the parent's position when
// attached). Every report goes to the root's callback with the node's
// overall position offset + scale * current / total, unless the root is
// cancelled. A message prefix, when set, goes before every non-empty
// message. Complete sets current to total, reports, and frees the node's
// prefix.
//
// Any thread may add progress to a node (the node's lock) and read the
// cancel flag; the tree's shape is set up by its owner.
#pragma once

#include "kr_types.h"
#include "kr_locks.h"
#include "kr_string.h"

namespace Flarewisp
{
	struct SEffectCompilerProgress
	{
		// Receives every report of the tree: the message (may be empty) and
		// the overall position in [0, 1].
		typedef void	(*FReport)(void *user, const char *message, float position);

		SEffectCompilerProgress() = default;
		SEffectCompilerProgress(const SEffectCompilerProgress &) = delete;
		SEffectCompilerProgress	&operator=(const SEffectCompilerProgress &) = delete;

		// Makes this node a child of `parent` covering `share` of it, and
		// reports `label` at once.
		void	AttachTo(SEffectCompilerProgress &parent, float share, const char *label);
		// The root's report target (on a root only).
		void	SetReport(FReport report, void *user) { m_Report = report; m_User = user; }
		void	SetPrefix(const char *prefix);

		void	SetProgress(const char *message, float x);
		void	AddProgress(const char *message, float dx);
		// Adds to the total directly (one per layer a compile schedules).
		void	AddTotal(float dx);
		void	Complete();

		void	Cancel() { __atomic_store_n(&Root()->m_Cancelled, true, __ATOMIC_RELEASE); }
		bool	IsCancelled() const { return __atomic_load_n(&Root()->m_Cancelled, __ATOMIC_ACQUIRE); }

		float	Total() const;
		float	Current() const;
		// offset + scale * current / total.
		float	Position() const;

		SEffectCompilerProgress			*Root() { return m_Root != nullptr ? m_Root : this; }
		const SEffectCompilerProgress	*Root() const { return m_Root != nullptr ? m_Root : this; }

		float	m_Offset = 0.0f;
		float	m_Scale = 1.0f;

	private:
		void	_Report(const char *message);

		mutable CCriticalSection	m_Lock;
		float						m_Total = 1.0f;
		float						m_Current = 0.0f;
		CString						m_Prefix;
		SEffectCompilerProgress		*m_Root = nullptr;
		FReport						m_Report = nullptr;
		void						*m_User = nullptr;
		bool						m_Cancelled = false;
	};
}
