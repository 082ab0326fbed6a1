/*
 * Swaps in memory hooks that let a set number of system requests succeed and fail the rest until
 * the scope object is destroyed.
 */
#include "string_test_util.h"

#include <atomic>
#include <cstdlib>

using namespace Flarewisp;

namespace
{
	std::atomic<int>	g_Remaining{ 0 };

	// fetch_sub returns the old value: starting from 1, the first request sees 1 and succeeds, the
	// next sees 0 and fails. Reallocations draw on the same count.
	void	*_Malloc(u64 size, u32) { return g_Remaining.fetch_sub(1) > 0 ? malloc(size) : nullptr; }
	void	*_Realloc(void *p, u64 size, u32) { return g_Remaining.fetch_sub(1) > 0 ? realloc(p, size) : nullptr; }
	void	_Free(void *p, u32) { free(p); }
}

QwStringTest::CScopedAllocFailure::CScopedAllocFailure(int succeedFirst)
{
	g_Remaining = succeedFirst;
	Mem::SHooks	hooks;
	hooks.m_SysMalloc = &_Malloc;
	hooks.m_SysRealloc = &_Realloc;
	hooks.m_SysFree = &_Free;
	// Each failure asks the out-of-memory hook; answering "no retry" keeps stderr quiet.
	hooks.m_OutOfMemory = [](bool *retry, u64, u32, u32, u32, u64) { *retry = false; };
	Mem::InstallHooks(hooks);
}

QwStringTest::CScopedAllocFailure::~CScopedAllocFailure()
{
	Mem::ResetHooks();
}
