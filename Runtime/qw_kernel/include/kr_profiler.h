// The profiler: records every profiler scope (kr_profiler_scope.h) per thread
// into double-buffered per-frame records and turns the frame that just ended
// into a report. Also here: the per-thread statistics counters, the small
// timers that log elapsed times, and the host hooks that replace recording.
//
// Recording. Each thread slot owns a record of levels: level n holds the
// scopes that opened at depth n during the frame, in opening order. The
// record is guarded by a busy flag that only the frame reset contends for, so
// recording takes no lock. Storage is reused from frame to frame (counts
// reset, capacity kept): after warm-up frames, recording allocates nothing.
//
// Frames. The host calls FrameReset() once per frame from one thread; it
// swaps the per-slot tables, so the records of the frame that ended are read
// by BuildReport() while the cleared ones collect the new frame.
//
// Memory annotation of a scope: two u16 amounts, freed in the low half and
// allocated in the high half of the annotation word. An amount below 0x4000
// is stored as value * 2; a larger one as a KiB count: min(v >> 10, 0x3FFF)
// * 2 | 0x8000. Bit 0 set means the word is a tag instead (a << 16 | b | 1).
#pragma once

#include <atomic>

#include "kr_types.h"
#include "kr_profiler_scope.h"
#include "kr_locks.h"
#include "kr_string.h"
#include "kr_containers_array.h"

namespace Flarewisp
{
	class CPerfMonitor;
	class CPerfFlagsMonitorSource;

	namespace Profiler
	{
		class CProfiler;

		typedef bool	(*FEnter)(void *user, const SNodeDescriptor *node);
		typedef void	(*FLeave)(void *user, const SNodeDescriptor *node);
		typedef void	(*FMemory)(void *user, s64 amount);
		typedef void	(*FTag)(void *user, s32 a, s32 b);
		typedef bool	(*FEnterArg)(void *user, const SNodeDescriptor *node, u64 arg);
		typedef void	(*FLeaveArg)(void *user, const SNodeDescriptor *node, u64 arg);

		// The host's replacement of recording, from the kernel configuration
		// (m_ProfilerCallbacks). Null members install the profiler's own recorders.
		struct SProfilerCallbacks
		{
			void		*m_User = nullptr;
			FEnter		m_Enter = nullptr;
			FLeave		m_Leave = nullptr;
			FMemory		m_Memory = nullptr;
			FTag		m_Tag = nullptr;
			FEnterArg	m_EnterArg = nullptr;
			FLeaveArg	m_LeaveArg = nullptr;
		};

		static constexpr u32	kMaxThreadSlots = 256;
		static constexpr u32	kCallstackDepth = 13;

		//--------------------------------------------------------------------------
		// Records.

		struct alignas(16) SScopeRecord
		{
			u64						m_Start;		// ticks relative to the base tick, at least 1
			u32						m_Duration;		// ticks, 0 while the scope is open
			u32						m_Annotation;	// tag or memory amounts (see the top of this file)
			const SNodeDescriptor	*m_Node;
			u64						m_Callstack[kCallstackDepth];	// return addresses, zero-padded

			bool	IsTag() const { return (m_Annotation & 1) != 0; }
			u32		FreedBytes() const { return IsTag() ? 0 : DecodeAmount(u16(m_Annotation)); }
			u32		AllocatedBytes() const { return IsTag() ? 0 : DecodeAmount(u16(m_Annotation >> 16)); }

			static u16	EncodeAmount(u64 bytes);
			static u32	DecodeAmount(u16 field);
			// field + bytes, saturating at 0x3FFF KiB.
			static u16	AddAmount(u16 field, u64 bytes);
			static u32	MakeTag(s32 a, s32 b) { return (u32(a) << 16) | (u32(b) & 0xFFFF) | 1; }
		};
		static_assert(sizeof(SScopeRecord) == 128);

		// A growable array with 16-byte aligned storage; growth N + N/2 + 8,
		// exact size on first allocation. Failures leave it unchanged.
		template<typename T>
		struct TRecordArray
		{
			T		*m_Data = nullptr;
			u32		m_Count = 0;
			u32		m_Capacity = 0;

			bool	Reserve(u32 capacity);		// exact when empty, growth rule otherwise
			T		*Append();					// null when it cannot grow
			void	Free();
		};

		struct SLevel
		{
			TRecordArray<SScopeRecord>	m_Records;
		};

		struct SThreadRecords
		{
			SLevel				*m_Levels = nullptr;
			u32					m_LevelCount = 0;
			u32					m_LevelCapacity = 0;
			u32					m_BytesFreed = 0;
			u32					m_BytesAllocated = 0;
			std::atomic<u32>	m_Depth{ 0 };	// open scopes
			std::atomic<u32>	m_Busy{ 0 };	// 0 free, 1 in use

			bool	TryAcquire() { u32 expected = 0; return m_Busy.compare_exchange_strong(expected, 1, std::memory_order_acquire); }
			void	Release() { std::atomic_thread_fence(std::memory_order_seq_cst); m_Busy.exchange(0, std::memory_order_release); }
		};

		//--------------------------------------------------------------------------
		// A report: a copy of one frame's records of every thread.

		class CProfilerReport
		{
		public:
			struct SThread
			{
				u32		m_FirstLevel;		// index into the level pool
				u32		m_LevelCount;
				u32		m_BytesFreed;
				u32		m_BytesAllocated;
			};
			struct SReportLevel
			{
				u32		m_FirstRecord;		// index into the record pool
				u32		m_Count;
			};

			CProfilerReport() = default;
			virtual ~CProfilerReport();

			// The profiler's default recorders; kept as overridable slots of the report.
			virtual bool	RecordEnter(CProfiler *profiler, const SNodeDescriptor *node);
			virtual void	RecordMemory(CProfiler *profiler, s64 amount);

			void	Clear();			// frees the arrays
			void	ClearCounts();		// counts to 0, storage kept
			bool	CopyFrom(const CProfilerReport &other);
			void	Swap(CProfilerReport &other);

			u64		FrameStartTick() const { return m_FrameStart; }
			double	SecondsPerTick() const { return m_SecondsPerTick; }
			u32		ThreadCount() const { return m_Threads.m_Count; }
			const SThread		&Thread(u32 i) const { return m_Threads.m_Data[i]; }
			const SReportLevel	&Level(const SThread &thread, u32 level) const { return m_Levels.m_Data[thread.m_FirstLevel + level]; }
			const SScopeRecord	&Record(const SReportLevel &level, u32 i) const { return m_Records.m_Data[level.m_FirstRecord + i]; }
			u32		TotalLevels() const { return m_Levels.m_Count; }
			u32		TotalRecords() const { return m_Records.m_Count; }

			// Relative to the frame start tick (modulo 2^64).
			u64		StartTicks(const SScopeRecord &r) const { return r.m_Start - m_FrameStart; }
			u64		EndTicks(const SScopeRecord &r) const { return r.m_Start + r.m_Duration - m_FrameStart; }
			u64		DurationTicks(const SScopeRecord &r) const { return r.m_Duration; }
			double	StartSeconds(const SScopeRecord &r) const { return double(StartTicks(r)) * m_SecondsPerTick; }
			double	EndSeconds(const SScopeRecord &r) const { return double(EndTicks(r)) * m_SecondsPerTick; }
			float	DurationSeconds(const SScopeRecord &r) const { return float(double(r.m_Duration) * m_SecondsPerTick); }

		private:
			friend class CProfiler;

			u64								m_FrameStart = 0;
			double							m_SecondsPerTick = 0.0;
			TRecordArray<SThread>			m_Threads;
			TRecordArray<SScopeRecord>		m_Records;
			TRecordArray<SReportLevel>		m_Levels;
		};

		//--------------------------------------------------------------------------

		class CProfiler : public SScopeProfiler, public CNonCopyable
		{
		public:
			struct SCategory
			{
				float		m_Color[4];
				CString		m_Name;
			};

			CProfiler();
			~CProfiler();

			// Installs all four, or, when any is null, the four defaults (user = this) and returns false.
			bool	SetHooks(void *user, FEnter enter, FLeave leave, FMemory memory, FTag tag);
			// Installs both, or, when either is null, the defaults and returns false.
			bool	SetArgHooks(FEnterArg enterArg, FLeaveArg leaveArg);

			// The kernel's profiler is installed for the scopes (GlobalProfiler()) only
			// while it is enabled: a disabled profiler costs a scope the null test alone.
			void	SetEnabled(bool enabled);
			bool	Enabled() const { return m_Enabled; }
			void	SetCaptureCallstacks(bool capture) { m_CaptureCallstacks.store(capture, std::memory_order_relaxed); }
			void	SetListener(void *listener) { m_Listener = listener; }
			void	*Listener() const { return m_Listener; }

			// Index of the new category, kInvalidIndex when the array cannot grow.
			u32		RegisterCategory(const char *name, const float color[4]);
			u32		CategoryCount() const { return m_Categories.Count(); }
			const SCategory	&Category(u32 i) const { return m_Categories[i]; }

			void	FrameReset();
			// Copies the previous frame into `target`, or into Report() when null.
			// False when the report's storage could not grow (it is left with no threads).
			bool	BuildReport(CProfilerReport *target = nullptr);
			const CProfilerReport	&Report() const { return m_Report; }

			// Time source. Timestamps are (frozen tick when non-zero, else the
			// counter) minus the base tick; tests freeze time to get exact durations.
			void	SetBaseTick(u64 tick) { m_BaseTick.store(tick, std::memory_order_relaxed); }
			void	SetFrozenTick(u64 tick) { m_FrozenTick.store(tick, std::memory_order_relaxed); }
			u64		Now() const;		// relative to the base tick, at least 1
			double	SecondsPerTick() const { return m_SecondsPerTick; }
			double	LastFrameResetTime() const { return m_LastFrameResetTime; }

			// Active record of a slot (tests and tools; null before its first scope).
			const SThreadRecords	*CurrentRecords(u32 slot) const { return slot < kMaxThreadSlots ? m_Current[slot].load(std::memory_order_acquire) : nullptr; }

			// The hooks scopes call (through SScopeProfiler) and the allocator and
			// locks call (through ReportMemory / ReportTag below).
			FMemory		m_Memory = nullptr;
			FTag		m_Tag = nullptr;

			// The default recorders, with the profiler as user pointer.
			static bool	DefaultEnter(void *user, const SNodeDescriptor *node);
			static void	DefaultLeave(void *user, const SNodeDescriptor *node);
			static void	DefaultMemory(void *user, s64 amount);
			static void	DefaultTag(void *user, s32 a, s32 b);
			static bool	DefaultEnterArg(void *user, const SNodeDescriptor *node, u64 arg);
			static void	DefaultLeaveArg(void *user, const SNodeDescriptor *node, u64 arg);

		private:
			friend class CProfilerReport;

			SThreadRecords	*_RecordsForSlot(u32 slot);		// creates on first use; null on failure
			SThreadRecords	*_AcquireCurrent();				// this frame's records of the calling thread, acquired; null when off, absent or busy
			bool			_Enter(const SNodeDescriptor *node);
			void			_Leave();
			void			_Memory(s64 amount);
			void			_Tag(s32 a, s32 b);
			static void		_ResetRecords(SThreadRecords *records, u32 logClass);
			static void		_FreeRecords(SThreadRecords *records);

			CCriticalSection				m_Lock;
			std::atomic<bool>				m_CaptureCallstacks{ false };
			CProfilerReport					m_Report;
			TArray<SCategory>				m_Categories;
			std::atomic<SThreadRecords*>	m_Current[kMaxThreadSlots];		// table A: this frame
			std::atomic<SThreadRecords*>	m_Previous[kMaxThreadSlots];	// table B: the frame before
			double							m_LastFrameResetTime = 0.0;
			std::atomic<u64>				m_BaseTick{ 0 };
			std::atomic<u64>				m_FrozenTick{ 0 };
			u64								m_FrameStart = 0;
			u64								m_PreviousFrameStart = 0;
			double							m_SecondsPerTick = 4e-10;
			void							*m_Listener = nullptr;
		};

		// The kernel's profiler object, or null (module down, or its allocation
		// failed); it exists while disabled too, GlobalProfiler() only while enabled.
		CProfiler	*Instance();

		// Entry points of the allocator and the locks: hand an amount (negative
		// for releases) or a tag to the installed profiler while it is enabled.
		void		ReportMemory(s64 amount);
		void		ReportTag(s32 a, s32 b);

		//--------------------------------------------------------------------------
		// Per-thread statistics: 256 records, each on its own 64-byte line.

		struct SStats
		{
			u32		m_Flags;
			u32		m_Counter0;
			u32		m_Counter1;
			u32		m_Counter2;

			void	Clear() { m_Flags = 0; m_Counter0 = 0; m_Counter1 = 0; m_Counter2 = 0; }
			void	Accumulate(const SStats &o) { m_Flags |= o.m_Flags; m_Counter0 += o.m_Counter0; m_Counter1 += o.m_Counter1; m_Counter2 += o.m_Counter2; }
		};

		// The calling thread's record, or one static record while there is no table
		// (or the thread has no slot). Never null.
		SStats		*ThreadCounters();
		void		SumThreadCounters(SStats &out);		// zero when there is no table
		void		ClearThreadCounters();

		//--------------------------------------------------------------------------
		// Per-instruction sampling of interpreted programs. A host profiler that
		// samples hardware counters installs a recorder; a timed program run then
		// tells it where runs begin and end and hands it one record of twelve
		// 64-bit counters per instruction to fill (the program only zeroes,
		// stores and sums them). Calls come from every thread that runs timed
		// programs: the recorder keeps its per-thread state itself.

		class IInstructionRecorder
		{
		public:
			virtual void	BeginRun() = 0;
			virtual void	OpenSample(u64 *counters) = 0;
			virtual void	CloseSample(u64 *counters, s64 elapsedTicks) = 0;
			virtual void	EndRun() = 0;

		protected:
			~IInstructionRecorder() = default;
		};

		static constexpr u32	kInstructionSampleCounters = 12;

		// The installed recorder, null unless the host set one.
		IInstructionRecorder	*InstructionRecorder();
		void					SetInstructionRecorder(IInstructionRecorder *recorder);

		//--------------------------------------------------------------------------
		// The slow-path monitor (kr_perf_monitor.h), owned by "Kernel|PerfMonitor":
		// null while that module is down.
		CPerfMonitor	*SlowPathMonitor();

		// A list of monitor sources, changed only while modules start and stop (no
		// lock). Unregistering moves the last source into the freed place; false
		// when the source is not listed (or, for Register, when the list cannot grow).
		bool		RegisterMonitorSource(CPerfFlagsMonitorSource *source);
		bool		UnregisterMonitorSource(CPerfFlagsMonitorSource *source);
		u32			MonitorSourceCount();
		CPerfFlagsMonitorSource	*MonitorSourceAt(u32 index);	// null past the count

		//--------------------------------------------------------------------------
		// Timers that log their elapsed time at debug level under "Kernel|Profiler".

		class CTimer
		{
		public:
			explicit CTimer(const char *name, u64 iterations = 0);
			void	Restart();
			// "%s : %.3f %s", or with 2 iterations or more the mean: "%s : %.3f %s (%lld)".
			void	PrintElapsed();
			// The text PrintElapsed logs for an elapsed time (written into out, returns out).
			static char	*FormatElapsed(char *out, u32 outSize, const char *name, double elapsedSeconds, u64 iterations);

			double		m_Start;
			double		m_Accumulated = 0.0;
			const char	*m_Name;
			u64			m_Iterations;
		};

		class CCycleTimer
		{
		public:
			explicit CCycleTimer(const char *name);
			void	Stop();
			void	PrintElapsed();		// "%s : %llu cycles"

			u64			m_Start;
			u64			m_Stop = 0;
			const char	*m_Name;
		};
	}
}
