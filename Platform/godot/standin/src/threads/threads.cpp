// Thread ids, server threads and call counts.
#include "standin/threads.hpp"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "standin/recorder.hpp"

namespace standin
{
	namespace
	{
		// Set while the program starts, on its main thread.
		const std::thread::id	g_MainThread = std::this_thread::get_id();
		// Starts at 2 because 1 is the main thread, and 0 marks a server thread that has not
		// started yet.
		std::atomic<uint64_t>	g_NextId{ 2 };

		struct Counts
		{
			std::mutex							lock;
			std::map<std::string, CallCount>	calls;
		};

		Counts	&counts()
		{
			// Never freed, so a detached thread that still counts while the program exits finds
			// the table alive.
			static Counts	*c = new Counts();
			return *c;
		}
	}

	namespace Threads
	{
		uint64_t	main_thread_id()
		{
			return 1;
		}

		uint64_t	caller_id()
		{
			if (std::this_thread::get_id() == g_MainThread)
				return 1;
			// Drawn once per thread on its first call here. The main thread returns earlier and
			// uses up no number.
			thread_local const uint64_t	id = g_NextId.fetch_add(1, std::memory_order_relaxed);
			return id;
		}

		bool	is_main_thread()
		{
			return std::this_thread::get_id() == g_MainThread;
		}

		void	count_call(const std::string &p_name)
		{
			Counts	&c = counts();
			std::lock_guard<std::mutex>	guard(c.lock);
			CallCount	&count = c.calls[p_name];
			++count.total;
			if (!is_main_thread())
				++count.off_main;
		}
	}

	// Returns a copy made under the lock; a name never counted gives a default CallCount and adds
	// no entry.
	CallCount	Recorder::calls(const std::string &p_name)
	{
		Counts	&c = counts();
		std::lock_guard<std::mutex>	guard(c.lock);
		const auto	it = c.calls.find(p_name);
		return it == c.calls.end() ? CallCount() : it->second;
	}

	// The job queue is shared with the thread, which is detached: a server
	// thread lives as long as the process, as the engine's do.
	struct ServerThread::State
	{
		// Guards job, has_job, finished and stop; id is atomic and is read without it.
		std::mutex				lock;
		std::condition_variable	wake;
		std::condition_variable	done;
		std::mutex				callers;	// one job at a time
		std::function<void()>	job;
		bool					has_job = false;
		bool					finished = false;
		bool					stop = false;
		std::atomic<uint64_t>	id{ 0 };
	};

	ServerThread::ServerThread(const char *p_name) : m_State(std::make_shared<State>())
	{
		// The thread holds its own reference to the state and never touches the ServerThread,
		// which may be destroyed first.
		std::shared_ptr<State>	state = m_State;
		std::thread([state] {
			state->id.store(Threads::caller_id(), std::memory_order_release);
			std::unique_lock<std::mutex>	guard(state->lock);
			while (true)
			{
				// Testing the flags also catches a job posted before the thread got here, and
				// ignores false wake-ups.
				state->wake.wait(guard, [&] { return state->has_job || state->stop; });
				if (state->stop)
					return;
				std::function<void()>	job = std::move(state->job);
				state->has_job = false;
				// The job runs unlocked, so the destructor need not wait for it.
				guard.unlock();
				job();
				guard.lock();
				state->finished = true;
				state->done.notify_all();
			}
		}).detach();
	}

	// Only asks the thread to stop and does not wait; a job already running finishes first.
	ServerThread::~ServerThread()
	{
		std::lock_guard<std::mutex>	guard(m_State->lock);
		m_State->stop = true;
		m_State->wake.notify_all();
	}

	void	ServerThread::run(const std::function<void()> &p_job)
	{
		// A job of this thread that asks for more runs it in place.
		if (m_State->id.load(std::memory_order_acquire) == Threads::caller_id())
		{
			p_job();
			return;
		}
		// Held until the job is done. The wait below releases only the state lock, so without this
		// a second caller could overwrite job and finished.
		std::lock_guard<std::mutex>		one(m_State->callers);
		std::unique_lock<std::mutex>	guard(m_State->lock);
		m_State->job = p_job;
		m_State->has_job = true;
		m_State->finished = false;
		m_State->wake.notify_all();
		m_State->done.wait(guard, [&] { return m_State->finished; });
	}

	uint64_t	ServerThread::thread_id() const
	{
		uint64_t	id = m_State->id.load(std::memory_order_acquire);
		if (!id)
		{
			// The thread stores its id before it takes any job, so once an empty job has run the
			// id is set.
			const_cast<ServerThread *>(this)->run([] {});
			id = m_State->id.load(std::memory_order_acquire);
		}
		return id;
	}
}
