// Timeline tracks: insertion order, hand-overs, end times, idle intervals,
// domains and domain lists.
#include <gtest/gtest.h>

#include "ge_timeline.h"
#include "kr_mem.h"
#include "containers_failing_alloc.h"

#include <math.h>
#include <string>

using namespace Flarewisp;

namespace
{
	// Records its calls as "name:S@t" and "name:U@t"; ends at m_End.
	class CRecordingTask : public CTimelineTask
	{
	public:
		CRecordingTask(const char *name, std::string *log, float end = INFINITY) : m_Name(name), m_Log(log), m_End(end) {}

		float	EndTime(double) override { return m_End; }
		// The previous task is null for the first task of a track. The cast holds because these
		// tests insert nothing but recording tasks.
		void	Start(const PTimelineTask &previous, double now) override
		{
			CTimelineTask::Start(previous, now);
			const CRecordingTask	*prev = static_cast<const CRecordingTask*>(previous.Get());
			*m_Log += std::string(m_Name) + ":S@" + Num(now) + (prev != nullptr ? std::string("<") + prev->m_Name : "") + " ";
		}
		void	Update(double now) override { *m_Log += std::string(m_Name) + ":U@" + Num(now) + " "; }

		// The %g format drops trailing zeros, so 1.0 is logged as "1" and 0.5 as "0.5".
		static std::string	Num(double v) { char b[32]; snprintf(b, sizeof(b), "%g", v); return b; }

		const char	*m_Name;
		std::string	*m_Log;
		float		m_End;
	};

	TRefPtr<CRecordingTask>	Task(const char *name, std::string *log, float end = INFINITY)
	{
		return TRefPtr<CRecordingTask>(Mem::New<CRecordingTask>(name, log, end));
	}

	std::string	Order(const CTimelineTrack &track)
	{
		std::string	s;
		for (PTimelineTask t = track.Head(); t != nullptr; t = t->m_Next)
			s += static_cast<CRecordingTask*>(t.Get())->m_Name;
		return s;
	}
}

TEST(Timeline, InsertionKeepsStartOrderAndRefusesThePast)
{
	std::string		log;
	PTimelineTrack	track = Mem::New<CTimelineTrack>();
	track->Update(1.0);
	auto	a = Task("A", &log), b = Task("B", &log), c = Task("C", &log), d = Task("D", &log);
	// Start times are compared as doubles without a tolerance. In float, 1 - 1e-9 would round to 1
	// and be accepted.
	EXPECT_FALSE(track->Insert(a, 1.0 - 1e-9));
	EXPECT_EQ(track->Head(), nullptr);
	EXPECT_TRUE(track->Insert(a, 1.0));		// exactly now
	EXPECT_TRUE(track->Insert(b, 3.0));
	EXPECT_TRUE(track->Insert(c, 3.0));		// after B, same start
	EXPECT_TRUE(track->Insert(d, 2.0));
	EXPECT_EQ(Order(*track), "ADBC");
	EXPECT_EQ(d->m_Prev.Get(), a.Get());

	// Inserting a scheduled task again moves it; on another track it leaves the first.
	EXPECT_TRUE(track->Insert(a, 5.0));
	EXPECT_EQ(Order(*track), "DBCA");
	PTimelineTrack	other = Mem::New<CTimelineTrack>();
	// The other track's clock is still at 0, so a start of 0 is not in its past.
	EXPECT_TRUE(other->Insert(d, 0.0));
	EXPECT_EQ(Order(*track), "BCA");
	// The task that left was the head, so its successor must lose its link back to it.
	EXPECT_EQ(track->Head()->m_Prev, nullptr);
	EXPECT_EQ(Order(*other), "D");
	track->Clear();
	EXPECT_EQ(b->m_Next, nullptr);
	EXPECT_EQ(c->m_Prev, nullptr);
}

TEST(Timeline, UpdatesHandOverOneTaskPerCall)
{
	std::string		log;
	PTimelineTrack	track = Mem::New<CTimelineTrack>();
	auto	a = Task("A", &log), b = Task("B", &log);
	track->Insert(a, 0.0);
	track->Insert(b, 1.0);
	track->Update(0.5);
	// A gets a last update at 1, then B starts with A as its predecessor and is updated in the
	// same call. The end of A is infinite; it is the start of B that ends its turn.
	track->Update(1.0);
	EXPECT_EQ(log, "A:S@0.5 A:U@0.5 A:U@1 B:S@1<A B:U@1 ");
	EXPECT_EQ(Order(*track), "B");			// a never-ending task stays the head

	log.clear();
	PTimelineTrack	jump = Mem::New<CTimelineTrack>();
	auto	x = Task("X", &log), y = Task("Y", &log), z = Task("Z", &log);
	jump->Insert(x, 1.0);
	jump->Insert(y, 2.0);
	jump->Insert(z, 3.0);
	// All three starts are past, but a call makes one hand-over at most: the first runs X and then
	// Y, the second updates Y again and then starts Z.
	jump->Update(10.0);
	EXPECT_EQ(Order(*jump), "YZ");
	jump->Update(10.0);
	EXPECT_EQ(Order(*jump), "Z");
	EXPECT_EQ(log, "X:S@10 X:U@10 Y:S@10<X Y:U@10 Y:U@10 Z:S@10<Y Z:U@10 ");
}

TEST(Timeline, HeadIsDroppedOnlyOnceItsEndIsStrictlyPast)
{
	std::string		log;
	PTimelineTrack	track = Mem::New<CTimelineTrack>();
	auto	a = Task("A", &log, 2.0f);
	track->Insert(a, 0.0);
	// An end equal to the current time still counts as running; the task goes at 2.5.
	track->Update(2.0);
	EXPECT_EQ(track->Head(), a);
	track->Update(2.5);
	EXPECT_EQ(track->Head(), nullptr);
	EXPECT_EQ(a->Track(), nullptr);
}

TEST(Timeline, IsFreeFindsIdleIntervals)
{
	std::string		log;
	PTimelineTrack	track = Mem::New<CTimelineTrack>();
	EXPECT_TRUE(track->IsFree(0.5f, 1.0f));
	track->Insert(Task("A", &log, 4.0f), 3.0);
	// The task occupies 3 to 4: this interval lies before it, the next one inside it and the last
	// one after it.
	EXPECT_TRUE(track->IsFree(1.0f, 2.0f));
	EXPECT_FALSE(track->IsFree(3.5f, 3.8f));
	EXPECT_TRUE(track->IsFree(5.0f, 6.0f));
}

TEST(Timeline, DomainsScaleTheirClockAndListsAccumulate)
{
	std::string		log;
	PTimelineTrackDomain	domain = Mem::New<CTimelineTrackDomain>();
	domain->m_TimeScale = 0.5f;
	PTimelineTrack	t0 = domain->AddTrack();
	// An elapsed time of 1 at scale 0.5 advances the domain's track by 0.5.
	domain->Update(0.0, 1.0f);
	EXPECT_EQ(t0->Time(), 0.5);

	PTimelineTrack	t1 = domain->AddTrack(), t2 = domain->AddTrack();
	PTimelineTrack	front = domain->AddTrack(0);
	PTimelineTrack	beyond = domain->AddTrack(99);		// appended
	ASSERT_EQ(domain->m_Tracks.Count(), 5u);
	EXPECT_EQ(domain->m_Tracks[0], front);
	EXPECT_EQ(domain->m_Tracks[4], beyond);
	// Removal fills the gap with the last entry, so the order is not kept. From front, t0, t1, t2,
	// beyond it goes to beyond, t0, t1, t2, then to t2, t0, t1 and finally to t2, t1.
	domain->RemoveTrack(front.Get());
	domain->RemoveTrack(beyond.Get());
	domain->RemoveTrack(t0.Get());
	ASSERT_EQ(domain->m_Tracks.Count(), 2u);
	EXPECT_EQ(domain->m_Tracks[0], t2);				// the last entry took the first's place
	EXPECT_EQ(domain->m_Tracks[1], t1);
	{
		CScopedFailingAlloc	fail;
		EXPECT_EQ(domain->AddTrack(), nullptr);
	}
	EXPECT_EQ(domain->m_Tracks.Count(), 2u);			// no null entry stored

	CTimelineTrackDomainList	list;
	PTimelineTrackDomain		a = list.AddDomain(), b = list.AddDomain();
	PTimelineTrack				ta = a->AddTrack();
	auto	task = Task("T", &log);
	ta->Insert(task, 0.0);
	// Update takes the time elapsed since the last call, not an absolute time. Sums of 0.25 are
	// exact in binary, so the clocks can be compared with equality.
	list.Update(0.25);
	list.Update(0.25);
	EXPECT_EQ(list.m_Time, 0.5);
	EXPECT_EQ(ta->Time(), 0.5);
	// A domain without tracks keeps time as well.
	EXPECT_EQ(b->m_Time, 0.5);
	list.RemoveDomain(a.Get());
	EXPECT_EQ(ta->Head(), nullptr);					// removing a domain clears its tracks
	EXPECT_EQ(list.m_Domains.Count(), 1u);
}
