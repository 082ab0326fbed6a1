// Timeline tasks, tracks, domains and domain lists.
#include "ge_timeline.h"

#include "kr_mem.h"

#include <math.h>

namespace Flarewisp
{
	// Runs timed tasks along tracks. A domain list advances its clock and passes the elapsed time
	// to its domains, each of which scales it into its own time and updates its tracks with that.
	// A track keeps its tasks in a doubly linked list sorted by start time, updates the head and
	// hands over once the next task's start is reached. Neighbouring tasks hold references to each
	// other, so taking one out must clear its links or they would keep each other alive.
	CTimelineTask::~CTimelineTask()
	{
		// Neighbours hold references to a linked task: one being destroyed is
		// unlinked already, its own links are released here.
		m_Next = nullptr;
		m_Prev = nullptr;
	}

	// A task that does not override this is not removed by time; it ends by hand-over or by
	// clearing the track.
	float	CTimelineTask::EndTime(double)
	{
		return INFINITY;
	}

	void	CTimelineTask::Start(const PTimelineTask &, double)
	{
		m_TrackFlags |= kTrackFlag_Started;
	}

	void	CTimelineTask::Seek(double)
	{
	}

	//----------------------------------------------------------------------------

	CTimelineTrack::~CTimelineTrack()
	{
		Clear();
	}

	// Takes the task out of this track's list, the head moving on when needed.
	void	CTimelineTrack::_Remove(CTimelineTask *task)
	{
		// The list may hold the last reference, and the task is still written to after it is
		// unlinked.
		const PTimelineTask	keep(task);
		const PTimelineTask	next = task->m_Next;
		const PTimelineTask	prev = task->m_Prev;
		if (prev != nullptr)
			prev->m_Next = next;
		if (next != nullptr)
			next->m_Prev = prev;
		if (m_Head == task)
			m_Head = next;
		task->m_Next = nullptr;
		task->m_Prev = nullptr;
		task->m_Track = nullptr;
	}

	bool	CTimelineTrack::Insert(const PTimelineTask &task, double time)
	{
		if (task == nullptr || time < m_Time)
			return false;
		const PTimelineTask	keep(task);
		// A task sits in one list at a time, so it leaves its present track, possibly this one,
		// before its links are reused.
		if (task->m_Track != nullptr)
			task->m_Track->_Remove(task.Get());
		task->m_StartTime = time;
		task->m_Track = this;
		if (m_Head == nullptr || time < m_Head->m_StartTime)
		{
			task->m_Next = m_Head;
			if (m_Head != nullptr)
				m_Head->m_Prev = task;
			m_Head = task;
			return true;
		}
		CTimelineTask	*after = m_Head.Get();
		// Passes equal start times, so a new task goes behind those already there: with starts 1,
		// 2, 2, 5, a task at 2 lands just before 5.
		while (after->m_Next != nullptr && after->m_Next->m_StartTime <= time)
			after = after->m_Next.Get();
		task->m_Next = after->m_Next;
		task->m_Prev = after;
		if (after->m_Next != nullptr)
			after->m_Next->m_Prev = task;
		after->m_Next = task;
		return true;
	}

	void	CTimelineTrack::Update(double time)
	{
		m_Time = time;
		if (m_Head == nullptr)
			return;
		// This reference keeps the task alive through _Remove and through callbacks that may
		// change the track.
		PTimelineTask	head = m_Head;
		const PTimelineTask	next = head->m_Next;
		// At most one hand-over happens per update. With tasks at 1, 2 and 3, a jump to 3.5 goes
		// from the first to the second, and the third follows at the next update.
		if (next != nullptr && time >= next->m_StartTime)
		{
			// Hand-over: the leaving task gets a last update at the current time.
			if (!head->Started())
				head->Start(nullptr, time);
			head->Update(time);
			_Remove(head.Get());
			if (!next->Started())
				next->Start(head, time);
			head = next;
		}
		else
		{
			if (time < head->m_StartTime)
				return;
			if (!head->Started())
				head->Start(nullptr, time);
		}
		head->Update(time);
		const float	end = head->EndTime(m_Time);
		// The task's own calls may have changed the list, so it is removed only if it is still the
		// head.
		if (double(end) < m_Time && m_Head == head)
			_Remove(head.Get());
	}

	void	CTimelineTrack::Seek(double time)
	{
		for (PTimelineTask task = m_Head; task != nullptr; task = task->m_Next)
			task->Seek(time);
	}

	void	CTimelineTrack::Clear()
	{
		PTimelineTask	task = m_Head;
		// Emptying the head first and unlinking one task at a time breaks the mutual references
		// and avoids a chain of nested destructions in a long list.
		m_Head = nullptr;
		while (task != nullptr)
		{
			PTimelineTask	next = task->m_Next;
			task->m_Next = nullptr;
			task->m_Prev = nullptr;
			task->m_Track = nullptr;
			task = next;
		}
	}

	// Looks for a gap that starts after the previous end and closes by the next start. With tasks
	// from 2 to 4 and from 8, the range 5 to 7 fits, but 4 to 7 does not, as it touches the
	// earlier end.
	bool	CTimelineTrack::IsFree(float from, float to)
	{
		double	prevEnd = 0.0;
		for (PTimelineTask task = m_Head; task != nullptr; task = task->m_Next)
		{
			const double	start = task->m_StartTime;
			if (prevEnd < start && double(to) <= start && prevEnd < double(from))
				return true;
			prevEnd = task->EndTime(from);
		}
		return prevEnd < INFINITY && prevEnd < double(from) && double(to) <= INFINITY;
	}

	//----------------------------------------------------------------------------

	CTimelineTrackDomain::~CTimelineTrackDomain()
	{
	}

	void	CTimelineTrackDomain::Update(double, float elapsed)
	{
		// The list's time is ignored in favour of the domain's own clock: at scale 0.5, an elapsed
		// 0.2 adds 0.1, and scale 0 pauses the domain.
		m_Time += double(elapsed * m_TimeScale);
		for (const PTimelineTrack &track : m_Tracks)
		{
			if (track != nullptr)
				track->Update(m_Time);
		}
	}

	void	CTimelineTrackDomain::Seek(double time)
	{
		for (const PTimelineTrack &track : m_Tracks)
		{
			if (track != nullptr)
				track->Seek(time);
		}
	}

	void	CTimelineTrackDomain::Clear()
	{
		for (const PTimelineTrack &track : m_Tracks)
		{
			if (track != nullptr)
				track->Clear();
		}
	}

	PTimelineTrack	CTimelineTrackDomain::AddTrack(u32 index)
	{
		PTimelineTrack	track = Mem::New<CTimelineTrack>();
		if (track == nullptr)
			return nullptr;
		// An index past the end appends; CSkeletonState::SetTimeline relies on this when it passes
		// kInvalidIndex.
		const u32	at = index < m_Tracks.Count() ? index : m_Tracks.Count();
		if (m_Tracks.Insert(at, track) == kInvalidIndex)
			return nullptr;
		return track;
	}

	void	CTimelineTrackDomain::RemoveTrack(const CTimelineTrack *track)
	{
		for (u32 i = 0; i < m_Tracks.Count(); ++i)
		{
			if (m_Tracks[i].Get() == track)
			{
				m_Tracks.RemoveUnordered(i);
				return;
			}
		}
	}

	//----------------------------------------------------------------------------

	CTimelineTrackDomainList::~CTimelineTrackDomainList()
	{
		m_Domains.Clean();
	}

	void	CTimelineTrackDomainList::Update(double elapsed)
	{
		m_Time += elapsed;
		for (const PTimelineTrackDomain &domain : m_Domains)
		{
			if (domain != nullptr)
				domain->Update(m_Time, float(elapsed));
		}
	}

	PTimelineTrackDomain	CTimelineTrackDomainList::AddDomain()
	{
		PTimelineTrackDomain	domain = Mem::New<CTimelineTrackDomain>();
		if (domain == nullptr || m_Domains.PushBack(domain) == kInvalidIndex)
			return nullptr;
		return domain;
	}

	void	CTimelineTrackDomainList::RemoveDomain(const CTimelineTrackDomain *domain)
	{
		for (u32 i = 0; i < m_Domains.Count(); ++i)
		{
			if (m_Domains[i].Get() == domain)
			{
				// Others may still hold the domain after it leaves the list, so its tasks are
				// released explicitly.
				m_Domains[i]->Clear();
				m_Domains.RemoveUnordered(i);
				return;
			}
		}
	}
}
