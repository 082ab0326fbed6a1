// The assert lock, shared by the console handling and the ignored-site list.
//
// It is statically initialised, so it works before the asserts module starts
// and after it stops. A thread that holds it (running a console handler or
// walking the ignored sites) must not wait for it again: the owner mark tells
// DefaultHandler to report a recursion instead, and lets the list's own
// operations run from inside a walk's callback.
#pragma once

namespace Flarewisp
{
	namespace Assert
	{
		namespace Internal
		{
			bool	HoldsLock();
			// Takes the lock unless this thread holds it already; true when it took it.
			bool	LockUnlessHeld();
			// Releases a lock that LockUnlessHeld took.
			void	Unlock(bool taken);

			// The scope of LockUnlessHeld.
			class CLockScope
			{
			public:
				CLockScope() : m_Taken(LockUnlessHeld()) {}
				~CLockScope() { Unlock(m_Taken); }
				CLockScope(const CLockScope &) = delete;
				CLockScope	&operator=(const CLockScope &) = delete;

			private:
				bool	m_Taken;
			};
		}
	}
}
