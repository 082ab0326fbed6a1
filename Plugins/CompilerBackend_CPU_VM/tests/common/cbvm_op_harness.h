// Running one instruction through a handler table against registers the test
// owns: each register has its own 64-byte aligned slot (varying slots as wide
// as the largest batch at 16 bytes per element, uniform slots 64 bytes,
// constant rows 32), filled with 0xCD so that a test sees what was written.
#pragma once

#include "cbvm_test_program.h"

#include "cbvm_meta_ops.h"

#include "kr_assert.h"
#include "kr_perf_monitor.h"
#include "kr_profiler.h"

#include <cmath>
#include <string>

namespace QwCBVMTest
{
	using namespace Flarewisp::CBVM;

	constexpr u32	kMaxBatch = 1024;
	constexpr u32	kGuard = 0xCDCDCDCDu;

	inline u32		Bits(float f) { u32 v; memcpy(&v, &f, 4); return v; }
	inline float	Float(u32 v) { float f; memcpy(&f, &v, 4); return f; }
	// first, first + 1, ...
	inline std::vector<u32>	Sequence(u32 count, u32 first)
	{
		std::vector<u32>	out(count);
		for (u32 i = 0; i < count; ++i)
			out[i] = first + i;
		return out;
	}
	inline u32		SlowPaths() { return __atomic_load_n(&Profiler::ThreadCounters()->m_Counter0, __ATOMIC_RELAXED); }

	// A 64-byte aligned address inside a buffer allocated 63 bytes larger.
	inline u8		*Align64(u8 *p) { return p + ((64 - (reinterpret_cast<uintptr_t>(p) & 63)) & 63); }

	// Runs the instruction at `in` through a handler table.
	inline u32		RunInstruction(const FExecBytecode *table, const CBytecodeExecContext &context, const u8 *in)
	{
		return table[in[0] - kMetaOp_First](context, in);
	}

	// The slow-path notices recorded so far.
	struct SSlowNotice
	{
		std::string	m_Key;
		std::string	m_Message;
		s32			m_Hits;
	};
	inline std::vector<SSlowNotice>	SlowNoticeRecords()
	{
		std::vector<SSlowNotice>	out;
		CPerfMonitor::ForEach(Profiler::SlowPathMonitor(), [](void *user, const CString &key, const CString &message, s32 hits)
		{
			static_cast<std::vector<SSlowNotice>*>(user)->push_back(SSlowNotice{ key.Str(), message.Str(), hits });
		}, &out);
		return out;
	}
	// (key, message) of each.
	inline std::vector<std::pair<std::string, std::string>>	SlowNotices()
	{
		std::vector<std::pair<std::string, std::string>>	out;
		for (const SSlowNotice &n : SlowNoticeRecords())
			out.emplace_back(n.m_Key, n.m_Message);
		return out;
	}
	// Hits recorded under the entries whose message is `message`; -1 when none.
	inline s32	MonitorHits(const char *message)
	{
		s32		hits = 0;
		bool	any = false;
		for (const SSlowNotice &n : SlowNoticeRecords())
		{
			if (n.m_Message == message)
			{
				hits += n.m_Hits;
				any = true;
			}
		}
		return any ? hits : -1;
	}

	// Counts assertion reports and keeps the last expression and message. Its
	// handler answers "ignore this site from now on" unless a CAssertCatcher
	// has it answer "skip".
	struct SAssertCounter
	{
		static inline u32			s_Count = 0;
		static inline std::string	s_Failed;
		static inline std::string	s_Message;
		static inline int			s_Answer = 1;
		static int	Handler(const char *, const char *, u32, const char *failed, const char *, const char *message)
		{
			++s_Count;
			s_Failed = failed != nullptr ? failed : "";
			s_Message = message != nullptr ? message : "";
			return s_Answer;
		}
	};

	// For its lifetime, failed assertions are counted and skipped.
	class CAssertCatcher
	{
	public:
		CAssertCatcher() : m_Previous(Assert::Handler())
		{
			SAssertCounter::s_Count = 0;
			SAssertCounter::s_Failed.clear();
			SAssertCounter::s_Message.clear();
			SAssertCounter::s_Answer = 2;
			Assert::SetHandler(&SAssertCounter::Handler);
		}
		~CAssertCatcher()
		{
			Assert::SetHandler(m_Previous);
			SAssertCounter::s_Answer = 1;
		}
		CAssertCatcher(const CAssertCatcher &) = delete;
		CAssertCatcher	&operator=(const CAssertCatcher &) = delete;

		static u32			Count() { return SAssertCounter::s_Count; }
		static std::string	Failed() { return SAssertCounter::s_Failed; }
		static std::string	Message() { return SAssertCounter::s_Message; }

	private:
		Assert::FHandler	m_Previous;
	};

	class COpTest : public CVMTest
	{
	protected:
		static constexpr u32	kIndices = 8;

		void	SetUp() override
		{
			CVMTest::SetUp();
			m_Storage.assign(kIndices * 4 * SlotBytes() + 64, 0);
			u8	*base = Align64(m_Storage.data());
			for (u32 i = 0; i < kIndices * 4; ++i)
				m_Table[i] = base + i * SlotBytes();
			m_Cache.m_Registers = m_Table;
			m_Context = CBytecodeExecContext{ nullptr, &m_Bindings, &m_Cache, &m_Options };
			Clear();
		}

		static constexpr u32	SlotBytes() { return kMaxBatch * 16 + 64; }
		// Bytes of the slot a register's data may use.
		static u32	SlotUse(u32 word) { return RegClass(word) == CR ? 32u : RegIsVarying(word) ? kMaxBatch * 16 : 64u; }

		void	Clear() { memset(m_Table[0], 0xCD, kIndices * 4 * SlotBytes()); }
		u8		*Slot(u32 word) { return m_Table[RegTableEntry(word)]; }

		void	SetLanes(u32 word, const std::vector<u32> &lanes) { memcpy(Slot(word), lanes.data(), 4 * lanes.size()); }
		// The same lanes repeated over a constant row (as constants are stored).
		void	SetConstant(u32 word, const std::vector<u32> &lanes)
		{
			for (u32 o = 0; o + 4 * lanes.size() <= 32; o += u32(4 * lanes.size()))
				memcpy(Slot(word) + o, lanes.data(), 4 * lanes.size());
		}
		std::vector<u32>	Lanes(u32 word, u32 count) { std::vector<u32> out(count); if (count != 0) memcpy(out.data(), Slot(word), 4 * count); return out; }
		u32		Lane(u32 word, u32 i) { return ReadU32(Slot(word) + 4 * i); }
		// True when the slot holds nothing written from byte `from` on.
		bool	UntouchedFrom(u32 word, u32 from)
		{
			const u8	*p = Slot(word);
			for (u32 o = from; o < SlotUse(word); ++o)
			{
				if (p[o] != 0xCD)
					return false;
			}
			return true;
		}

		// Runs through the small table (small) or the generic one.
		u32		Exec(const SCode &code, u32 count, bool small)
		{
			m_Cache.m_Count = count;
			return RunInstruction(small ? kExecTable_Small : kExecTable_Generic, m_Context, code.m_Bytes.data());
		}
		u32		Exec(const SCode &code, u32 count) { return Exec(code, count, count <= 7); }

		// The bytes of `result` after the generic and the small handler, from the
		// same inputs (restored between the two runs).
		void	ExpectSmallMatchesGeneric(const SCode &code, u32 result, u32 count)
		{
			std::vector<u8>	saved(m_Storage);
			Exec(code, count, false);
			std::vector<u8>	generic(Slot(result), Slot(result) + SlotUse(result));
			m_Storage = saved;
			Exec(code, count, true);
			EXPECT_EQ(memcmp(generic.data(), Slot(result), SlotUse(result)), 0) << "batch " << count;
			m_Storage = saved;
		}

		std::vector<u8>			m_Storage;
		u8						*m_Table[kIndices * 4] = {};
		SEvaluationCache		m_Cache;
		CRuntimeCPUBindings		m_Bindings;
		SRunOptions				m_Options;
		CBytecodeExecContext	m_Context{ nullptr, nullptr, nullptr, nullptr };
	};
}
