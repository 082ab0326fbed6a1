// Timeline tracks: a small scheduler of timed tasks, used to play skeletal
// animations.
//
// A task (CTimelineTask) is placed on a track (CTimelineTrack) at a start
// time; a track runs its tasks one after the other in start-time order;
// tracks are grouped into domains (CTimelineTrackDomain) that share one clock
// with its own speed factor; a domain list (CTimelineTrackDomainList) is
// advanced by the host once per frame with the elapsed time. Track and domain
// times are seconds in double precision; a task's own times are floats.
//
// Tasks are linked intrusively: from the track's head along m_Next, start
// times never decrease. The links are counted references both ways, so a
// track (or whoever clears it) breaks them; a task removed from a track is
// only unlinked, never told. Each task knows the track it is on, so inserting
// a task that is already scheduled (on this track or another) takes it off
// that track first.
//
// Per update a track performs at most one hand-over from its head to the next
// task: tasks skipped by a large step stay queued and are handed over on the
// following updates, one per call. The head is dropped once its end time is
// strictly below the track time.
//
// Nothing here locks: a domain list and everything under it are updated from
// one thread.
#pragma once

#include "kr_refcounter.h"
#include "kr_containers_array.h"

namespace Flarewisp
{
	class CTimelineTrack;
	class CTimelineTask;
	typedef TRefPtr<CTimelineTask>	PTimelineTask;

	class CTimelineTask : public CRefCountedObject
	{
	public:
		static constexpr u32	kTrackFlag_Started = 1;

		~CTimelineTask() override;

		// +infinity by default: the task never ends by itself.
		virtual float	EndTime(double now);
		// Sets the started bit (overrides set it themselves).
		virtual void	Start(const PTimelineTask &previous, double now);
		virtual void	Update(double now) = 0;
		virtual void	Seek(double time);

		bool			Started() const { return (m_TrackFlags & kTrackFlag_Started) != 0; }
		CTimelineTrack	*Track() const { return m_Track; }

		PTimelineTask	m_Next;
		PTimelineTask	m_Prev;
		double			m_StartTime = 0.0;		// on the track's clock
		u32				m_TrackFlags = 0;

	protected:
		CTimelineTask() = default;

	private:
		friend class CTimelineTrack;
		CTimelineTrack	*m_Track = nullptr;		// the track whose list holds the task
	};

	class CTimelineTrack : public CRefCountedObject
	{
	public:
		CTimelineTrack() = default;
		~CTimelineTrack() override;

		// Schedules the task at `time`, after every task starting at or before
		// it. False (nothing changes) when time is before the track's time or
		// the task is null.
		bool	Insert(const PTimelineTask &task, double time);
		// Advances the track to an absolute time.
		void	Update(double time);
		// CTimelineTask::Seek on every task, in list order; the track's time stays.
		void	Seek(double time);
		// Unlinks every task and empties the track; the tasks are not told.
		void	Clear();
		// Whether an idle interval of the track contains [from, to].
		bool	IsFree(float from, float to);

		const PTimelineTask	&Head() const { return m_Head; }
		double	Time() const { return m_Time; }

	private:
		void	_Remove(CTimelineTask *task);

		PTimelineTask	m_Head;
		double			m_Time = 0.0;
	};
	typedef TRefPtr<CTimelineTrack>	PTimelineTrack;

	class CTimelineTrackDomain : public CRefCountedObject
	{
	public:
		CTimelineTrackDomain() = default;
		~CTimelineTrackDomain() override;

		// m_Time += elapsed x m_TimeScale (the product in single precision),
		// then every track advances to m_Time. parentTime is not used.
		void	Update(double parentTime, float elapsed);
		void	Seek(double time);
		void	Clear();
		// A new empty track inserted at `index` (appended for an index at or
		// beyond the track count); null, with nothing stored, when it cannot be
		// allocated.
		PTimelineTrack	AddTrack(u32 index = kInvalidIndex);
		// Releases the first entry equal to the track, the last entry taking its
		// place; the track is not cleared.
		void	RemoveTrack(const CTimelineTrack *track);

		TArray<PTimelineTrack>	m_Tracks;
		double					m_Time = 0.0;
		float					m_TimeScale = 1.0f;
	};
	typedef TRefPtr<CTimelineTrackDomain>	PTimelineTrackDomain;

	struct CTimelineTrackDomainList : public CNonCopyable
	{
		~CTimelineTrackDomainList();

		// m_Time += elapsed, then every domain advances by elapsed (as a float).
		void	Update(double elapsed);
		// A new domain, appended; null (nothing stored) when it cannot be allocated.
		PTimelineTrackDomain	AddDomain();
		// Clears the domain's tracks and releases its entry, the last entry
		// taking its place; nothing when it is absent.
		void	RemoveDomain(const CTimelineTrackDomain *domain);

		TArray<PTimelineTrackDomain>	m_Domains;
		double							m_Time = 0.0;
	};
}
