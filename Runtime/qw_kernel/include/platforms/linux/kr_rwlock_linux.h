// The system read-write lock behind CRWLock, and the system headers of the
// Linux locks.
#pragma once

#include <pthread.h>
#include <semaphore.h>

namespace Flarewisp
{
	class CRWLock_Linux
	{
	public:
		CRWLock_Linux() { pthread_rwlock_init(&m_Lock, nullptr); }
		~CRWLock_Linux() { pthread_rwlock_destroy(&m_Lock); }
		// Copying is deleted because POSIX leaves the use of a copied pthread_rwlock_t undefined:
		// the lock works only as the object that was initialised.
		CRWLock_Linux(const CRWLock_Linux &) = delete;
		CRWLock_Linux	&operator=(const CRWLock_Linux &) = delete;

		void	LockRead() { pthread_rwlock_rdlock(&m_Lock); }
		// Any nonzero result gives false, so a caller must not unlock after a false return.
		bool	TryLockRead() { return pthread_rwlock_tryrdlock(&m_Lock) == 0; }
		void	UnlockRead() { pthread_rwlock_unlock(&m_Lock); }
		void	LockWrite() { pthread_rwlock_wrlock(&m_Lock); }
		bool	TryLockWrite() { return pthread_rwlock_trywrlock(&m_Lock) == 0; }
		void	UnlockWrite() { pthread_rwlock_unlock(&m_Lock); }

	private:
		pthread_rwlock_t	m_Lock;
	};
}
