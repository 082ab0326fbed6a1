// Register storage of a run: the per-thread evaluation buffers and the
// evaluation cache carved out of them.
//
// Each kernel thread (CCurrentThread::ThreadID, 0..255) owns one buffer in a
// 256-entry table that the plug-in's start-up allocates. A run takes its
// thread's buffer and gives it back at the end; a nested run on the same
// thread, a thread without a kernel id, or a failed growth gets none. The
// buffer keeps its largest size, so the steady state allocates nothing.
//
// Layout of a cache for a batch of n elements (every part 64-byte aligned):
//   register pointer table   rows x 32 bytes (4 pointers per row), rounded to 64
//   vr slots                 64 bytes each
//   ir slots, then sr slots  round_up(n x 16, 64) bytes each
// cr entries point at the program's 32-byte constant rows. Entries of indices
// past a class's count are not written. Register contents are not
// initialised: only constants have defined values at the start of a run.
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"

#include "cp_ir_module.h"

#include "cbvm_exec.h"

namespace Flarewisp
{
	namespace CBVM
	{
		constexpr u32	kThreadBufferSlots = 256;
		constexpr u32	kMinThreadBufferSize = 4096;

		// The table, at plug-in start-up and shutdown. Startup is false when the
		// table cannot be allocated. ReleaseThreadBuffers frees every buffer but
		// keeps the table.
		bool	StartupThreadBuffers();
		void	ShutdownThreadBuffers();
		void	ReleaseThreadBuffers();

		// The calling thread's buffer, of at least max(size, 4096) bytes, 64-byte
		// aligned, contents undefined; marked taken. Null when it is taken
		// already, the thread has no kernel id, there is no table, or it cannot
		// grow (growth from max(capacity, 4096) by half again at a time).
		u8		*AcquireThreadEvalBuffer(u64 size);
		void	ReleaseThreadEvalBuffer();
		// Capacity of the calling thread's buffer (0 without one).
		u32		ThreadEvalBufferCapacity();

		// Register counts as the program keeps them: the IR's first count, then
		// cr, vr, ir and sr.
		enum ERegisterCount : u32
		{
			RegisterCount_IRFirst = 0,
			RegisterCount_Constant = 1,
			RegisterCount_Normal = 2,
			RegisterCount_Instance = 3,
			RegisterCount_Stream = 4,
		};

		// Bytes the cache of a batch needs (64-bit: totals past 4 GiB are refused).
		u64		EvaluationCacheSize(u32 count, const u32 *registerCounts, u32 rows);

		// Fills a zeroed cache for `count` elements. False when the total exceeds
		// 2^32 - 1 bytes or the thread's buffer cannot be had; a program needing no
		// storage at all never touches the buffer and always succeeds.
		bool	AcquireEvaluationCache(SEvaluationCache &cache, u32 count, const u32 *registerCounts, u32 rows,
									   TMemoryView<const SCompilerIRConstant> constants);
		// Gives the buffer back and clears the cache's buffer and table pointers.
		void	ReleaseEvaluationCache(SEvaluationCache &cache);
	}
}
