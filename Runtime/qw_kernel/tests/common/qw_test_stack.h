// Runs a function on a thread of its own with a stack of a given size, as
// small as a worker thread's: tests of walks over file data prove with it
// that those walks do not recurse with the data.
#pragma once

#include <pthread.h>
#include <stddef.h>
#include <type_traits>

namespace QwTest
{
	constexpr size_t	kWorkerStackBytes = 64 * 1024;

	// False when the thread could not be started or joined; fn has run when true.
	template<typename F>
	bool	RunOnStack(size_t stackBytes, F &&fn)
	{
		pthread_attr_t	attr;
		if (pthread_attr_init(&attr) != 0)
			return false;
		typedef std::remove_reference_t<F>	Fn;
		pthread_t	thread;
		const bool	ok = pthread_attr_setstacksize(&attr, stackBytes) == 0 &&
						 pthread_create(&thread, &attr, [](void *p) -> void* { (*static_cast<Fn*>(p))(); return nullptr; }, &fn) == 0 &&
						 pthread_join(thread, nullptr) == 0;
		pthread_attr_destroy(&attr);
		return ok;
	}
}
