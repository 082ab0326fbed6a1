/*
 * Records timed scopes per thread and turns a finished frame into a report. Hooks receive each
 * enter, leave, memory amount and tag; the default ones write to the calling thread's record in
 * m_Current. FrameReset swaps that table with m_Previous, and BuildReport then copies m_Previous
 * into flat arrays, so a report covers the frame closed by the latest reset. m_Lock guards record
 * creation, the swap, the report and the categories, while each record's busy flag guards its
 * contents.
 */
#include "kr_profiler_internal.h"
#include "kr_callstack.h"
#include "kr_caps_cpu.h"
#include "kr_log.h"
#include "kr_mem.h"
#include "kr_threads.h"
#include "kr_timers.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// The release store in SetInstance pairs with the acquire load in Instance, so a thread
		// that sees the pointer also sees the profiler's constructed state.
		std::atomic<Profiler::CProfiler*>	g_Profiler{ nullptr };

		// Set while a thread creates its record: the allocation's own scopes must
		// not try to create it again. Each thread touches only its own byte.
		u8		g_CreatingRecord[Profiler::kMaxThreadSlots];

		QW_FORCEINLINE u32	_CurrentSlot()
		{
			// The thread ID serves directly as the table index. Threads with an ID beyond the
			// table get kInvalidIndex, and the recorders ignore them.
			const u32	slot = CCurrentThread::ThreadID().Value();
			return slot < Profiler::kMaxThreadSlots ? slot : kInvalidIndex;
		}
	}

	Profiler::CProfiler	*Profiler::Instance() { return g_Profiler.load(std::memory_order_acquire); }
	void	Profiler::Internal::SetInstance(CProfiler *profiler) { g_Profiler.store(profiler, std::memory_order_release); }

	void	Profiler::ReportMemory(s64 amount)
	{
		CProfiler	*profiler = Instance();
		if (profiler != nullptr && profiler->m_Enabled && profiler->m_Memory != nullptr)
			profiler->m_Memory(profiler->m_User, amount);
	}

	void	Profiler::ReportTag(s32 a, s32 b)
	{
		CProfiler	*profiler = Instance();
		if (profiler != nullptr && profiler->m_Enabled && profiler->m_Tag != nullptr)
			profiler->m_Tag(profiler->m_User, a, b);
	}

	// Tries up to 255 x 15 = 3825 times and gives up the time slice after each 15 failures. On
	// true the caller owns the busy flag and must release it; on false it must not touch the
	// record's contents.
	bool	Profiler::Internal::AcquireWithRetries(SThreadRecords *records)
	{
		for (u32 round = 0; round < 255; ++round)
		{
			for (u32 attempt = 0; attempt < 15; ++attempt)
				if (records->TryAcquire())
					return true;
			CCurrentThread::SleepMs(0);
		}
		return false;
	}

	//----------------------------------------------------------------------------

	Profiler::CProfiler::CProfiler()
	{
		m_Enabled = false;
		for (u32 i = 0; i < kMaxThreadSlots; ++i)
		{
			m_Current[i].store(nullptr, std::memory_order_relaxed);
			m_Previous[i].store(nullptr, std::memory_order_relaxed);
		}
		const CPU::CCaps	*caps = CPU::Caps();
		// Without a usable CPU description m_SecondsPerTick keeps the value it was declared with.
		if (caps != nullptr && caps->m_Packages.Count() != 0 && caps->m_Packages[0].m_SecondsPerTick > 0.0f)
			m_SecondsPerTick = caps->m_Packages[0].m_SecondsPerTick;
		// Null hooks select the built-in recorders, so the hook pointers are set before the
		// profiler can be enabled.
		SetHooks(nullptr, nullptr, nullptr, nullptr, nullptr);
		SetArgHooks(nullptr, nullptr);
	}

	Profiler::CProfiler::~CProfiler()
	{
		// Both tables are emptied without taking the busy flags, so no thread may still be
		// recording into this profiler.
		for (u32 i = 0; i < kMaxThreadSlots; ++i)
		{
			_FreeRecords(m_Current[i].exchange(nullptr));
			_FreeRecords(m_Previous[i].exchange(nullptr));
		}
		m_Report.Clear();
	}

	void	Profiler::CProfiler::_FreeRecords(SThreadRecords *records)
	{
		if (records == nullptr)
			return;
		// Only the first m_LevelCount levels were constructed; capacity beyond that is raw memory.
		// The level buffers go first because the level table holds the pointers to them.
		for (u32 i = 0; i < records->m_LevelCount; ++i)
			records->m_Levels[i].m_Records.Free();
		Mem::_RawFree(records->m_Levels, Mem::Alloc_Default);
		// The record was built with placement new in raw memory, so its destructor is called by
		// hand before the memory is returned.
		records->~SThreadRecords();
		Mem::_RawFree(records, Mem::Alloc_Default, Mem::AllocFlag_Object);
	}

	void	Profiler::CProfiler::SetEnabled(bool enabled)
	{
		m_Enabled.store(enabled, std::memory_order_relaxed);
		// A profiler that is not the current instance only changes its own flag and leaves the
		// global pointer alone.
		if (Instance() != this)
			return;
		if (enabled)
			SetGlobalProfiler(this);
		else if (GlobalProfiler() == this)
			SetGlobalProfiler(nullptr);
	}

	bool	Profiler::CProfiler::SetHooks(void *user, FEnter enter, FLeave leave, FMemory memory, FTag tag)
	{
		// The hooks are replaced as a set: one null among them brings back all four defaults.
		// m_User must then be this object, since the defaults cast it to CProfiler. The result
		// tells whether the caller's hooks were installed.
		if (enter == nullptr || leave == nullptr || memory == nullptr || tag == nullptr)
		{
			m_User = this;
			m_Enter = &DefaultEnter;
			m_Leave = &DefaultLeave;
			m_Memory = &DefaultMemory;
			m_Tag = &DefaultTag;
			return false;
		}
		m_User = user;
		m_Enter = enter;
		m_Leave = leave;
		m_Memory = memory;
		m_Tag = tag;
		return true;
	}

	bool	Profiler::CProfiler::SetArgHooks(FEnterArg enterArg, FLeaveArg leaveArg)
	{
		if (enterArg == nullptr || leaveArg == nullptr)
		{
			m_EnterArg = &DefaultEnterArg;
			m_LeaveArg = &DefaultLeaveArg;
			return false;
		}
		m_EnterArg = enterArg;
		m_LeaveArg = leaveArg;
		return true;
	}

	u32	Profiler::CProfiler::RegisterCategory(const char *name, const float color[4])
	{
		SCategory	category;
		for (u32 i = 0; i < 4; ++i)
			category.m_Color[i] = color != nullptr ? color[i] : 0.0f;
		// The name is built before the lock is taken, which keeps that string work out of the
		// locked section.
		category.m_Name = CString(CStringView(name != nullptr ? name : ""));
		CCriticalSectionScope	lock(m_Lock);
		return m_Categories.PushBack(std::move(category));
	}

	u64	Profiler::CProfiler::Now() const
	{
		const u64	frozen = m_FrozenTick.load(std::memory_order_relaxed);
		// A nonzero frozen tick stops the clock at that value; otherwise the cost of reading the
		// counter is subtracted.
		const u64	now = frozen != 0 ? frozen : Timers::ReadTicks() - Timers::TicksReadOverhead();
		const u64	relative = now - m_BaseTick.load(std::memory_order_relaxed);
		// Zero is never returned. With a base of 1000, a tick of 1000 gives 1 and a tick of 1250
		// gives 250.
		return relative != 0 ? relative : 1;
	}

	//----------------------------------------------------------------------------
	// Recorders. Each thread writes only its own slot's record, under the record's
	// busy flag; a recorder that finds the flag taken drops its update. Anything
	// a recorder allocates opens scopes of its own, which find the flag taken (or
	// the creating byte set) and are dropped: recording never recurses.

	Profiler::SThreadRecords	*Profiler::CProfiler::_RecordsForSlot(u32 slot)
	{
		SThreadRecords	*records = m_Current[slot].load(std::memory_order_acquire);
		// While this thread is creating its record, a nested call gets null here and its event is
		// dropped. Without this test it would go on to take m_Lock a second time.
		if (records != nullptr || g_CreatingRecord[slot] != 0)
			return records;
		g_CreatingRecord[slot] = 1;
		m_Lock.Lock();
		// Looked up again under the lock, because FrameReset may have swapped a record into this
		// slot since the first load.
		records = m_Current[slot].load(std::memory_order_acquire);
		if (records == nullptr)
		{
			void	*mem = Mem::_RawAlloc(sizeof(SThreadRecords), 16, Mem::Alloc_Default, Mem::AllocFlag_Object);
			if (mem != nullptr)
			{
				records = new (mem) SThreadRecords;
				// Published only after construction, so the acquire loads elsewhere never see a
				// half-built record. If the allocation failed the slot stays empty and a later
				// scope tries again.
				m_Current[slot].store(records, std::memory_order_release);
			}
		}
		m_Lock.Unlock();
		g_CreatingRecord[slot] = 0;
		return records;
	}

	bool	Profiler::CProfiler::_Enter(const SNodeDescriptor *node)
	{
		const u32	slot = _CurrentSlot();
		if (slot == kInvalidIndex)
			return false;
		SThreadRecords	*records = _RecordsForSlot(slot);
		if (records == nullptr || !records->TryAcquire())
			return false;

		const u32	depth = records->m_Depth.load(std::memory_order_relaxed);
		if (depth >= records->m_LevelCapacity)
		{
			// Grows by half plus eight: the first scope asks for 1 level and gets 9, and depth 9
			// asks for 10 and gets 23. The sum is done in 64 bits and checked, because the stored
			// capacity is a u32.
			const u64	needed = u64(depth) + 1;
			const u64	capacity = needed + needed / 2 + 8;
			void		*levels = capacity <= 0xFFFFFFFFu ? Mem::_RawRealloc(records->m_Levels, capacity * sizeof(SLevel), 16) : nullptr;
			if (levels == nullptr)
			{
				records->Release();
				return false;
			}
			// The fields change only once the new block is known to exist; a failed growth just
			// drops this scope.
			records->m_Levels = static_cast<SLevel*>(levels);
			records->m_LevelCapacity = u32(capacity);
		}
		// Memory from the reallocation is raw, so levels are constructed as they are first
		// reached. Afterwards the level at index depth exists.
		while (records->m_LevelCount <= depth)
			new (&records->m_Levels[records->m_LevelCount++]) SLevel;

		SScopeRecord	*record = records->m_Levels[depth].m_Records.Append();
		if (record == nullptr)
		{
			records->Release();
			return false;
		}
		// A zero duration marks the scope as open; _Memory and BuildReport both test for it.
		record->m_Duration = 0;
		record->m_Annotation = 0;
		record->m_Node = node;
		u32	captured = 0;
		if (m_CaptureCallstacks.load(std::memory_order_relaxed))
			captured = Callstack::Capture(2, reinterpret_cast<void**>(record->m_Callstack), kCallstackDepth);
		// Unused entries are cleared explicitly, because a frame reset keeps the buffers and this
		// slot may still hold an older record.
		for (u32 i = captured; i < kCallstackDepth; ++i)
			record->m_Callstack[i] = 0;
		records->m_Depth.store(depth + 1, std::memory_order_relaxed);
		// The clock is read last, so growing the arrays and capturing the call stack are not
		// charged to the scope.
		record->m_Start = Now();
		records->Release();
		return true;
	}

	void	Profiler::CProfiler::_Leave()
	{
		// Read before any lookup, so the bookkeeping below does not lengthen the scope.
		const u64	now = Now();
		const u32	slot = _CurrentSlot();
		if (slot == kInvalidIndex)
			return;
		SThreadRecords	*records = _RecordsForSlot(slot);
		if (records == nullptr || !records->TryAcquire())
			return;
		u32	depth = records->m_Depth.load(std::memory_order_relaxed);
		// Depth is zero when the matching enter went into a record that a frame reset has since
		// swapped out. Such a leave is ignored, and BuildReport closes that scope instead.
		if (depth > 0)
		{
			--depth;
			records->m_Depth.store(depth, std::memory_order_relaxed);
			if (depth < records->m_LevelCount)
			{
				TRecordArray<SScopeRecord>	&level = records->m_Levels[depth].m_Records;
				if (level.m_Count != 0)
				{
					SScopeRecord	&record = level.m_Data[level.m_Count - 1];
					// A start of 500 and a leave at 740 give 240. The comparison keeps the
					// unsigned subtraction from wrapping.
					record.m_Duration = now > record.m_Start ? u32(now - record.m_Start) : 0;
				}
			}
		}
		records->Release();
	}

	// Unlike _Enter and _Leave this never creates records: a thread that opened
	// no scope this frame has nothing to annotate.
	Profiler::SThreadRecords	*Profiler::CProfiler::_AcquireCurrent()
	{
		if (!m_Enabled)
			return nullptr;
		const u32	slot = _CurrentSlot();
		if (slot == kInvalidIndex)
			return nullptr;
		SThreadRecords	*records = m_Current[slot].load(std::memory_order_acquire);
		if (records == nullptr || !records->TryAcquire())
			return nullptr;
		return records;
	}

	// Amounts go to every open scope of the thread: the newest record of each
	// level below the current depth (deeper levels only hold closed scopes).
	void	Profiler::CProfiler::_Memory(s64 amount)
	{
		SThreadRecords	*records = _AcquireCurrent();
		if (records == nullptr)
			return;
		// The sign is removed in unsigned arithmetic, which is defined even for the smallest s64,
		// whose negation does not fit in an s64. An amount of -48 gives 48.
		const u64	bytes = amount < 0 ? u64(0) - u64(amount) : u64(amount);
		const bool	freed = amount < 0;
		const u32	depth = records->m_Depth.load(std::memory_order_relaxed);
		for (u32 l = depth < records->m_LevelCount ? depth : records->m_LevelCount; l-- > 0; )
		{
			TRecordArray<SScopeRecord>	&level = records->m_Levels[l].m_Records;
			if (level.m_Count == 0)
				break;
			SScopeRecord	&record = level.m_Data[level.m_Count - 1];
			// A tag occupies the same annotation field as the amounts, so adding to a tagged scope
			// would destroy the tag. Outer scopes still receive the amount.
			if (record.m_Duration != 0 || record.IsTag())
				continue;
			// The low 16 bits of the annotation accumulate freed memory and the high 16 bits
			// allocated memory; each branch leaves the other half as it was.
			if (freed)
				record.m_Annotation = (record.m_Annotation & 0xFFFF0000u) | SScopeRecord::AddAmount(u16(record.m_Annotation), bytes);
			else
				record.m_Annotation = (record.m_Annotation & 0x0000FFFFu) | (u32(SScopeRecord::AddAmount(u16(record.m_Annotation >> 16), bytes)) << 16);
		}
		// The record's own totals are updated even when no scope is open; BuildReport copies them
		// as the thread's totals.
		if (freed)
			records->m_BytesFreed += u32(bytes);
		else
			records->m_BytesAllocated += u32(bytes);
		records->Release();
	}

	// The tag goes to the innermost open scope (the lock's "lock::idle" scope
	// when a contended lock reports its owner).
	void	Profiler::CProfiler::_Tag(s32 a, s32 b)
	{
		SThreadRecords	*records = _AcquireCurrent();
		if (records == nullptr)
			return;
		const u32	depth = records->m_Depth.load(std::memory_order_relaxed);
		// The innermost open scope is the last record one level below the depth. The tag replaces
		// any amounts already stored there.
		if (depth > 0 && depth - 1 < records->m_LevelCount)
		{
			TRecordArray<SScopeRecord>	&level = records->m_Levels[depth - 1].m_Records;
			if (level.m_Count != 0)
				level.m_Data[level.m_Count - 1].m_Annotation = SScopeRecord::MakeTag(a, b);
		}
		records->Release();
	}

	// The cast relies on SetHooks passing the profiler itself as user along with the defaults. The
	// report object only forwards to _Enter, which writes to the thread's record and not to the
	// report.
	bool	Profiler::CProfiler::DefaultEnter(void *user, const SNodeDescriptor *node) { return static_cast<CProfiler*>(user)->m_Report.RecordEnter(static_cast<CProfiler*>(user), node); }
	void	Profiler::CProfiler::DefaultLeave(void *user, const SNodeDescriptor *) { static_cast<CProfiler*>(user)->_Leave(); }
	void	Profiler::CProfiler::DefaultMemory(void *user, s64 amount) { static_cast<CProfiler*>(user)->m_Report.RecordMemory(static_cast<CProfiler*>(user), amount); }
	void	Profiler::CProfiler::DefaultTag(void *user, s32 a, s32 b) { static_cast<CProfiler*>(user)->_Tag(a, b); }
	bool	Profiler::CProfiler::DefaultEnterArg(void *, const SNodeDescriptor *, u64) { return true; }
	void	Profiler::CProfiler::DefaultLeaveArg(void *, const SNodeDescriptor *, u64) {}

	bool	Profiler::CProfilerReport::RecordEnter(CProfiler *profiler, const SNodeDescriptor *node) { return profiler->_Enter(node); }
	void	Profiler::CProfilerReport::RecordMemory(CProfiler *profiler, s64 amount) { profiler->_Memory(amount); }

	//----------------------------------------------------------------------------
	// Frames.

	void	Profiler::CProfiler::_ResetRecords(SThreadRecords *records, u32 logClass)
	{
		if (!Internal::AcquireWithRetries(records))
		{
			QW_LOG_WARNING(logClass, "profiler frame-reset: record (%p, depth %d) is still being processed. skipping ...", static_cast<void*>(records), int(records->m_Depth.load(std::memory_order_relaxed)));
			records->m_Depth.store(0, std::memory_order_relaxed);
			return;
		}
		// Only the counts drop to zero. Levels stay constructed and keep their buffers, so later
		// frames can reuse them without allocating.
		for (u32 i = 0; i < records->m_LevelCount; ++i)
			records->m_Levels[i].m_Records.m_Count = 0;
		records->m_BytesFreed = 0;
		records->m_BytesAllocated = 0;
		records->m_Depth.store(0, std::memory_order_relaxed);
		records->Release();
	}

	void	Profiler::CProfiler::FrameReset()
	{
		const double	wallClock = Timers::WallClockSeconds();
		// Read before waiting for the lock, so contention does not move the frame boundary.
		const u64		now = Now();
		CCriticalSectionScope	lock(m_Lock);
		m_LastFrameResetTime = wallClock;
		// After this the finished frame runs from m_PreviousFrameStart to m_FrameStart, the two
		// limits BuildReport works with.
		m_PreviousFrameStart = m_FrameStart;
		m_FrameStart = now;
		for (u32 slot = 0; slot < kMaxThreadSlots; ++slot)
		{
			// The older record is emptied before the swap makes it current. On a thread's first
			// reset there is none, so its slot becomes empty and the next scope creates a second
			// record; from then on the two alternate.
			SThreadRecords	*previous = m_Previous[slot].load(std::memory_order_acquire);
			if (previous != nullptr)
				_ResetRecords(previous, Internal::LogClass());
			// Between this exchange and the store below, the older record sits in both tables.
			// BuildReport takes m_Lock, so it cannot see that state.
			SThreadRecords	*current = m_Current[slot].exchange(previous, std::memory_order_acq_rel);
			m_Previous[slot].store(current, std::memory_order_release);
		}
	}

	bool	Profiler::CProfiler::BuildReport(CProfilerReport *target)
	{
		CProfilerReport	&report = target != nullptr ? *target : m_Report;
		CCriticalSectionScope	lock(m_Lock);
		report.ClearCounts();
		report.m_FrameStart = m_PreviousFrameStart;
		report.m_SecondsPerTick = m_SecondsPerTick;

		// A thread whose record moved to table B may still be finishing one update
		// in it: hold every record's busy flag while reading it.
		SThreadRecords	*held[kMaxThreadSlots];
		u64				levelTotal = 0;
		u64				recordTotal = 0;
		for (u32 slot = 0; slot < kMaxThreadSlots; ++slot)
		{
			SThreadRecords	*records = m_Previous[slot].load(std::memory_order_acquire);
			// A record whose flag cannot be taken is treated like a missing one, and its thread
			// appears with no levels.
			held[slot] = records != nullptr && Internal::AcquireWithRetries(records) ? records : nullptr;
			if (held[slot] == nullptr)
				continue;
			levelTotal += records->m_LevelCount;
			for (u32 l = 0; l < records->m_LevelCount; ++l)
				recordTotal += records->m_Levels[l].m_Records.m_Count;
		}

		// All space is reserved before copying, because the loop below writes straight into the
		// arrays without checking capacity. The totals must fit in u32, the type of the counts and
		// offsets.
		bool	ok = levelTotal <= 0xFFFFFFFFu && recordTotal <= 0xFFFFFFFFu &&
					 report.m_Threads.Reserve(kMaxThreadSlots) &&
					 report.m_Levels.Reserve(u32(levelTotal)) &&
					 report.m_Records.Reserve(u32(recordTotal));
		for (u32 slot = 0; slot < kMaxThreadSlots; ++slot)
		{
			SThreadRecords	*records = held[slot];
			// After a failure the loop still visits each slot, since a flag left taken would make
			// that thread's later updates drop.
			if (!ok)
			{
				if (records != nullptr)
					records->Release();
				continue;
			}
			// Each slot adds an entry, even without a record, so the entries stay in slot order.
			CProfilerReport::SThread	&thread = report.m_Threads.m_Data[report.m_Threads.m_Count++];
			thread = CProfilerReport::SThread{ report.m_Levels.m_Count, 0, 0, 0 };
			if (records == nullptr)
				continue;
			thread.m_LevelCount = records->m_LevelCount;
			thread.m_BytesFreed = records->m_BytesFreed;
			thread.m_BytesAllocated = records->m_BytesAllocated;
			for (u32 l = 0; l < records->m_LevelCount; ++l)
			{
				const TRecordArray<SScopeRecord>	&level = records->m_Levels[l].m_Records;
				// Records of all threads share one array and each level stores its range in it. If
				// the first two levels hold 3 and 5 records, their ranges are (0, 3) and (3, 5).
				const u32		first = report.m_Records.m_Count;
				SScopeRecord	*dst = report.m_Records.m_Data + first;
				if (level.m_Count != 0)
					memcpy(static_cast<void*>(dst), level.m_Data, level.m_Count * sizeof(SScopeRecord));
				report.m_Records.m_Count += level.m_Count;
				report.m_Levels.m_Data[report.m_Levels.m_Count++] = CProfilerReport::SReportLevel{ first, level.m_Count };
				// A scope still open when the frame ended ends with the frame.
				if (level.m_Count != 0)
				{
					// Scopes on one level follow one another, so only the newest can still be
					// open. One started at 900 in a frame that ended at 1500 gets a duration of
					// 600. Only the copy is changed.
					SScopeRecord	&newest = dst[level.m_Count - 1];
					if (newest.m_Duration == 0 && newest.m_Start < m_FrameStart)
						newest.m_Duration = u32(m_FrameStart - newest.m_Start);
				}
			}
			records->Release();
		}
		// The caller gets an empty report along with false, not a partly filled one.
		if (!ok)
			report.ClearCounts();
		return ok;
	}
}
