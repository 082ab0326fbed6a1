// TJobPool: a recycling store of pooled jobs of one class, in pages.
//
// A page is a SJobPoolFreeList (lock, free count, stack of free slot indices)
// followed by _PerPage constructed jobs, each knowing its page and slot; a
// job whose last reference goes pushes its slot back (CAsynchronousPooledJob).
// Pages are 128-byte aligned object allocations.
//
// A thread with a kernel id below 256 takes from its own list of pages (its
// first page is created on first use), so threads do not contend on pages;
// when every page of its list is busy a new page is linked right after the
// list's first page. Threads without such an id take from the shared chain
// under the pool lock, which Reserve grows. Only the owning thread walks or
// extends a per-thread list; any thread may release a job.
//
// A list is walked from its head, so that a job given back is the next one
// taken; but while no job of the list was given back since its last take, the
// walk starts at the page that take came from (going round to the head): a
// frame that takes many jobs one by one then walks each page once, not the
// whole list per job. Pages with nothing free are passed over without their
// lock.
//
// TakeBatch pops at most 32 slots per page lock. Destroy (and the destructor)
// waits page by page, spinning with CCurrentThread::SpinWait, until each
// page's jobs are all back, then destroys them: every job must eventually be
// released, or Destroy never returns.
#pragma once

#include "kr_jobs.h"
#include "kr_mem.h"
#include "kr_threads.h"

#include <new>

namespace Flarewisp
{
	template<typename _Job, u32 _PerPage>
	class TJobPool : public CNonCopyable
	{
		static_assert(_PerPage >= 1 && _PerPage <= SJobPoolFreeList::kMaxJobs, "a page holds 1 to 256 jobs");

	public:
		typedef TRefPtr<_Job>	PJob;

		static constexpr u32	kJobsPerPage = _PerPage;
		static constexpr u32	kThreadLists = CThreadID::MaxThreads;
		static constexpr u32	kBatchPerLock = 32;
		static constexpr u32	kPageAlignment = 128;

		TJobPool() = default;
		~TJobPool() { Destroy(); }

		// Allocates the per-thread table and the shared chain's first page.
		// False when either cannot be allocated (the pool stays unusable).
		bool	Setup()
		{
			if (m_ThreadLists != nullptr)
				return true;
			SList	*lists = static_cast<SList*>(Mem::_RawAlloc(sizeof(SList) * kThreadLists, alignof(SList), Mem::Alloc_Default, Mem::AllocFlag_Object));
			if (lists == nullptr)
				return false;
			for (u32 i = 0; i < kThreadLists; ++i)
				lists[i] = SList();
			SPage	*first = _NewPage(m_Shared);
			if (first == nullptr)
			{
				Mem::_RawFree(lists, Mem::Alloc_Default, Mem::AllocFlag_Object);
				return false;
			}
			m_ThreadLists = lists;
			m_Shared = SList{ first, first };
			m_SharedJobs = _PerPage;
			return true;
		}

		bool	Valid() const { return m_ThreadLists != nullptr; }

		// Adds pages to the shared chain until it holds at least n jobs.
		bool	Reserve(u32 n)
		{
			if (!Valid())
				return false;
			CCriticalSectionScope	lock(m_Lock);
			while (m_SharedJobs < n)
			{
				SPage	*page = _NewPage(m_Shared);
				if (page == nullptr)
					return false;
				page->m_Next = m_Shared.m_Head;
				m_Shared.m_Head = page;
				m_SharedJobs += _PerPage;
			}
			return true;
		}

		// One free job, or null when no page can be allocated.
		PJob	Take()
		{
			PJob	job;
			TakeBatch(TMemoryView<PJob>(&job, 1));
			return job;
		}

		// Fills every slot of `out` with a job. False when the jobs cannot all
		// be had: then every slot is null (the jobs taken went back).
		bool	TakeBatch(const TMemoryView<PJob> &out)
		{
			if (out.Empty())
				return true;
			if (!Valid())
				return false;
			const u32	id = CCurrentThread::ThreadID();
			bool		ok;
			if (id < kThreadLists)
				ok = _TakeFromList(m_ThreadLists[id], out, false);
			else
			{
				CCriticalSectionScope	lock(m_Lock);
				ok = _TakeFromList(m_Shared, out, true);
			}
			if (!ok)
			{
				for (PJob &job : out)
					job = nullptr;
			}
			return ok;
		}

		// Waits for every job to come back, destroys the pages and the table.
		void	Destroy()
		{
			if (m_ThreadLists == nullptr)
				return;
			for (u32 i = 0; i < kThreadLists; ++i)
				_DestroyList(m_ThreadLists[i]);
			_DestroyList(m_Shared);
			m_SharedJobs = 0;
			Mem::_RawFree(m_ThreadLists, Mem::Alloc_Default, Mem::AllocFlag_Object);
			m_ThreadLists = nullptr;
		}

		// Jobs held by the shared chain (its pages times _PerPage).
		u32		SharedCapacity() const { return m_SharedJobs; }
		// Pages of the list of a thread id (below 256), or of the shared chain.
		u32		PageCount(u32 threadId) const { return m_ThreadLists != nullptr ? _CountPages((threadId < kThreadLists ? m_ThreadLists[threadId] : m_Shared).m_Head) : 0; }
		u32		SharedPageCount() const { return _CountPages(m_Shared.m_Head); }
		// Jobs of every page, and how many of them are free: checks made while no
		// thread takes from the pool (a release may run meanwhile).
		u32		Capacity() const { return _Sum(false); }
		u32		FreeCount() const { return _Sum(true); }

	private:
		struct SPage
		{
			SPage				*m_Next = nullptr;
			SJobPoolFreeList	m_FreeList;
			alignas(16) u8		m_JobStorage[sizeof(_Job) * _PerPage];

			_Job	*Jobs() { return reinterpret_cast<_Job*>(m_JobStorage); }
		};

		// A list of pages, the page its last take came from, and the count of
		// jobs given back to its pages (by any thread), as seen by that take.
		// One cache line each: releases count into their list from any thread,
		// and neighbouring threads' lists must not share a line.
		struct alignas(64) SList
		{
			SPage	*m_Head = nullptr;
			SPage	*m_Cursor = nullptr;
			u32		m_Releases = 0;
			u32		m_SeenReleases = 0;
		};

		static SPage	*_NewPage(SList &list)
		{
			void	*mem = Mem::_RawAlloc(sizeof(SPage), kPageAlignment, Mem::Alloc_Default, Mem::AllocFlag_Object);
			if (mem == nullptr)
				return nullptr;
			SPage	*page = new (mem) SPage();
			page->m_FreeList.m_Releases = &list.m_Releases;
			_Job	*jobs = page->Jobs();
			for (u32 i = 0; i < _PerPage; ++i)
			{
				_Job	*job = new (&jobs[i]) _Job();
				job->_SetPool(&page->m_FreeList, i);
			}
			// Slot 0 on top of the stack: jobs are handed out in slot order.
			for (u32 i = 0; i < _PerPage; ++i)
				page->m_FreeList.m_FreeIndices[i] = u8(_PerPage - 1 - i);
			page->m_FreeList._SetFreeCount(_PerPage);
			return page;
		}

		static void		_DestroyPage(SPage *page)
		{
			for (u32 k = 0; ; ++k)
			{
				u32	freeCount;
				{
					// Releases push under the page lock: read the count under it too.
					CCriticalSectionScope	lock(page->m_FreeList.m_Lock);
					freeCount = page->m_FreeList.m_FreeCount;
				}
				if (freeCount == _PerPage)
					break;
				CCurrentThread::SpinWait(k < 255 ? k : 255);
			}
			_Job	*jobs = page->Jobs();
			for (u32 i = 0; i < _PerPage; ++i)
				jobs[i].~_Job();
			page->~SPage();
			Mem::_RawFree(page, Mem::Alloc_Default, Mem::AllocFlag_Object);
		}

		static void		_DestroyList(SList &list)
		{
			SPage	*page = list.m_Head;
			while (page != nullptr)
			{
				SPage	*next = page->m_Next;
				_DestroyPage(page);
				page = next;
			}
			// Only now: a job still out on a later page counts its release in
			// the list when it comes back.
			list = SList();
		}

		u32		_Sum(bool freeOnly) const
		{
			if (m_ThreadLists == nullptr)
				return 0;
			u32	n = 0;
			for (u32 i = 0; i <= kThreadLists; ++i)
			{
				for (SPage *page = (i < kThreadLists ? m_ThreadLists[i] : m_Shared).m_Head; page != nullptr; page = page->m_Next)
				{
					if (!freeOnly)
						n += _PerPage;
					else
					{
						CCriticalSectionScope	lock(page->m_FreeList.m_Lock);
						n += page->m_FreeList.m_FreeCount;
					}
				}
			}
			return n;
		}

		static u32		_CountPages(const SPage *page)
		{
			u32	n = 0;
			for (; page != nullptr; page = page->m_Next)
				++n;
			return n;
		}

		// Pops up to 32 slots per page lock from the pages of a list, from its
		// cursor round to it, then links new pages after the list's first one
		// until `out` is full.
		bool	_TakeFromList(SList &list, const TMemoryView<PJob> &out, bool shared)
		{
			u32			filled = 0;
			const u32	wanted = out.Count();
			const u32	releases = __atomic_load_n(&list.m_Releases, __ATOMIC_ACQUIRE);
			SPage		*start = list.m_Cursor != nullptr && releases == list.m_SeenReleases ? list.m_Cursor : list.m_Head;
			list.m_SeenReleases = releases;
			SPage		*page = start;
			while (page != nullptr && filled < wanted)
			{
				if (page->m_FreeList.FreeCountHint() != 0)
				{
					filled += _PopFrom(page, out, filled);
					list.m_Cursor = page;
				}
				page = page->m_Next != nullptr ? page->m_Next : list.m_Head;
				if (page == start)
					break;
			}
			while (filled < wanted)
			{
				SPage	*fresh = _NewPage(list);
				if (fresh == nullptr)
					return false;
				if (list.m_Head == nullptr)
					list.m_Head = fresh;
				else
				{
					fresh->m_Next = list.m_Head->m_Next;
					list.m_Head->m_Next = fresh;
				}
				list.m_Cursor = fresh;
				if (shared)
					m_SharedJobs += _PerPage;
				filled += _PopFrom(fresh, out, filled);
			}
			return true;
		}

		static u32	_PopFrom(SPage *page, const TMemoryView<PJob> &out, u32 filled)
		{
			const u32	start = filled;
			while (filled < out.Count())
			{
				_Job	*batch[kBatchPerLock];
				u32		got = 0;
				{
					CCriticalSectionScope	lock(page->m_FreeList.m_Lock);
					SJobPoolFreeList	&list = page->m_FreeList;
					u32	free = list.m_FreeCount;
					while (got < kBatchPerLock && filled + got < out.Count() && free != 0)
						batch[got++] = &page->Jobs()[list.m_FreeIndices[--free]];
					list._SetFreeCount(free);
				}
				if (got == 0)
					break;
				// References are taken outside the lock: a release pushes under it.
				for (u32 i = 0; i < got; ++i)
					out[filled + i] = batch[i];
				filled += got;
			}
			return filled - start;
		}

		CCriticalSection	m_Lock;						// the shared chain
		SList				m_Shared;
		u32					m_SharedJobs = 0;
		SList				*m_ThreadLists = nullptr;	// 256 lists
	};
}
