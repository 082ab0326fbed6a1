// The engine's threads as the stand-in runs them: the test's main thread,
// the render thread that runs what RenderingServer::call_on_render_thread
// queues, and the audio thread that mixes the buses. Each thread has the
// id OS::get_thread_caller_id answers (the main thread 1, others from 2 up
// in the order they first ask).
//
// Some engine calls count where they were made (ResourceLoader::load,
// Resource::duplicate_deep, GLTFDocument::append_from_file,
// RenderingServer::texture_2d_get, the physics queries): tests read the
// counts through Recorder::calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace standin
{
	namespace Threads
	{
		uint64_t	main_thread_id();
		uint64_t	caller_id();
		bool		is_main_thread();

		// Counts a call of the named engine method on this thread.
		void		count_call(const std::string &p_name);
	}

	// A thread of its own that runs jobs one at a time; run() hands it a
	// job and waits for it to end. Jobs from several threads queue.
	class ServerThread
	{
	public:
		explicit ServerThread(const char *p_name);
		~ServerThread();
		ServerThread(const ServerThread &) = delete;
		ServerThread	&operator=(const ServerThread &) = delete;

		void		run(const std::function<void()> &p_job);
		uint64_t	thread_id() const;

	private:
		struct State;
		std::shared_ptr<State>	m_State;
	};
}
