#include "kr_assert.h"
#include "kr_assert_lock.h"
#include "kr_string_format.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <pthread.h>

namespace Flarewisp
{
	namespace
	{
		constexpr u32	kMessageBufferSize = 256;

		// The host's handler may be swapped while other threads assert.
		std::atomic<Assert::FHandler>	g_Handler{ nullptr };

		// Statically initialised: assertions may fire before the asserts module
		// starts and after it stops, so the lock is always usable.
		pthread_mutex_t		g_AssertLock = PTHREAD_MUTEX_INITIALIZER;

		// Set while this thread holds the assert lock: it runs a console handler
		// or walks the ignored sites.
		thread_local bool	t_HoldsAssertLock = false;
	}

	bool	Assert::Internal::HoldsLock() { return t_HoldsAssertLock; }

	bool	Assert::Internal::LockUnlessHeld()
	{
		if (t_HoldsAssertLock)
			return false;
		pthread_mutex_lock(&g_AssertLock);
		t_HoldsAssertLock = true;
		return true;
	}

	void	Assert::Internal::Unlock(bool taken)
	{
		if (!taken)
			return;
		t_HoldsAssertLock = false;
		pthread_mutex_unlock(&g_AssertLock);
	}

	int		Assert::Handle(const char *file, const char *function, u32 line, const char *failed, const char *expanded, const char *message)
	{
		const FHandler	handler = g_Handler.load(std::memory_order_acquire);
		if (handler != nullptr)
			return handler(file, function, line, failed, expanded, message);
		return DefaultHandler(file, function, line, failed, expanded, message);
	}

	int		Assert::HandleFormat(const char *file, const char *function, u32 line, const char *failed, const char *expanded, const char *format, ...)
	{
		char	message[kMessageBufferSize];
		va_list	args;
		va_start(args, format);
		Strings::VSNPrintf(message, sizeof(message), format, args);
		va_end(args);
		return Handle(file, function, line, failed, expanded, message);
	}

	bool	Assert::HandleSite(bool *siteIgnored, const char *file, const char *function, u32 line, const char *failed, const char *expanded, const char *message)
	{
		if (*siteIgnored)
			return false;
		const int	action = Handle(file, function, line, failed, expanded, message);
		if (action == Action_Break)
			return true;
		if (action == Action_Ignore)
			*siteIgnored = true;
		return false;
	}

	bool	Assert::HandleSiteFormat(bool *siteIgnored, const char *file, const char *function, u32 line, const char *failed, const char *expanded, const char *format, ...)
	{
		if (*siteIgnored)
			return false;
		char	message[kMessageBufferSize];
		va_list	args;
		va_start(args, format);
		vsnprintf(message, sizeof(message), format, args);
		va_end(args);
		message[kMessageBufferSize - 1] = '\0';
		return HandleSite(siteIgnored, file, function, line, failed, expanded, message);
	}

	void	Assert::SetHandler(FHandler handler)
	{
		g_Handler.store(handler, std::memory_order_release);
	}

	Assert::FHandler	Assert::Handler()
	{
		return g_Handler.load(std::memory_order_acquire);
	}

	int		Assert::DefaultHandler(const char *file, const char *function, u32 line, const char *failed, const char *expanded, const char *message)
	{
		// Raised from inside a console handler (or a walk of the ignored sites):
		// waiting for the lock would deadlock.
		if (t_HoldsAssertLock)
		{
			fputs("!! Assert Recursion !!\n", stderr);
			Console::WriteAssertText(stderr, file, function, line, failed, expanded, message);
			return Action_Break;
		}
		const bool	taken = Internal::LockUnlessHeld();
		const int	action = Console::Current()(file, function, line, failed, expanded, message);
		Internal::Unlock(taken);
		return action;
	}
}
