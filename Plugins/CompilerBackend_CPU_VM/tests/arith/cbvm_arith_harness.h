// Register storage for running one arithmetic instruction by hand: constant
// rows, uniform slots and varying slots laid out as a run lays them out
// (64-byte aligned, varying slots round_up(n x 16, 64) bytes, here each
// followed by a guard line), every byte
// preset to 0xCD so that a test sees what a handler wrote and what it left.
#pragma once

#include "cbvm_meta_ops.h"

#include "kr_assert.h"
#include "kr_perf_monitor.h"
#include "kr_profiler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace QwCBVMArith
{
	using namespace Flarewisp;

	enum : u32 { CR = 0, VR = 1, IR = 2, SR = 3 };
	constexpr u32	kRegisters = 8;		// indices 0..7 of every class
	constexpr u32	kFill = 0xCDCDCDCDu;

	inline u32	Reg(u32 index, u32 regClass, s32 type) { return index | (regClass << 21) | (u32(type + 1) << 24); }
	inline u32	Bits(float f) { u32 b; memcpy(&b, &f, 4); return b; }
	inline float	Float(u32 b) { float f; memcpy(&f, &b, 4); return f; }
	inline u32	Components(u32 word) { return CBVM::TypeRowComponents(CBVM::RegTypeRow(word)); }

	class CRegisterFile
	{
	public:
		explicit CRegisterFile(u32 count)
		:	m_Count(count)
		,	m_SlotBytes(((count * 16 + 63) & ~63u) + 64)	// a guard line after every slot
		{
			const u32	bytes = kRegisters * (32 + 64 + 2 * m_SlotBytes) + 64;
			m_Storage.assign(bytes, 0xCD);
			u8	*base = m_Storage.data() + ((64 - (reinterpret_cast<uintptr_t>(m_Storage.data()) & 63)) & 63);
			for (u32 i = 0; i < kRegisters; ++i)
			{
				m_Table[i * 4 + CR] = base + 64 * i;		// 32-byte rows, kept 64 apart
				m_Table[i * 4 + VR] = base + 64 * (kRegisters + i);
				m_Table[i * 4 + IR] = base + 128 * kRegisters + m_SlotBytes * i;
				m_Table[i * 4 + SR] = base + 128 * kRegisters + m_SlotBytes * (kRegisters + i);
			}
			m_Cache.m_Registers = m_Table;
			m_Cache.m_Count = count;
			m_Context.m_Program = nullptr;
			m_Context.m_Externals = nullptr;
			m_Context.m_Cache = &m_Cache;
			m_Context.m_RunOptions = nullptr;
		}

		u8		*Slot(u32 word) { return m_Table[CBVM::RegTableEntry(word)]; }
		u32		Count() const { return m_Count; }

		// A varying register: `lanes` element after element (count x components
		// lanes). A uniform or constant register: one element, a constant row
		// replicated over its 32 bytes.
		void	Set(u32 word, const std::vector<u32> &lanes)
		{
			u8	*p = Slot(word);
			if (CBVM::RegClass(word) == CR)
			{
				for (u32 i = 0; i < 8; ++i)
					memcpy(p + 4 * i, &lanes[i % lanes.size()], 4);
				return;
			}
			memcpy(p, lanes.data(), 4 * lanes.size());
		}
		// Every element of a varying register gets the same element.
		void	SetEach(u32 word, const std::vector<u32> &element)
		{
			std::vector<u32>	lanes;
			for (u32 i = 0; i < m_Count; ++i)
				lanes.insert(lanes.end(), element.begin(), element.end());
			Set(word, lanes);
		}
		std::vector<u32>	Get(u32 word, u32 lanes)
		{
			std::vector<u32>	out(lanes);
			memcpy(out.data(), Slot(word), 4 * lanes);
			return out;
		}
		u32		Lane(u32 word, u32 lane) { u32 v; memcpy(&v, Slot(word) + 4 * lane, 4); return v; }

		u32		Run(const CBVM::FExecBytecode *table, const std::vector<u8> &code) { return table[code[0] - CBVM::kMetaOp_First](m_Context, code.data()); }
		u32		Generic(const std::vector<u8> &code) { return Run(CBVM::kExecTable_Generic, code); }
		u32		Small(const std::vector<u8> &code) { return Run(CBVM::kExecTable_Small, code); }

	private:
		u32							m_Count;
		u32							m_SlotBytes;
		std::vector<u8>				m_Storage;
		u8							*m_Table[kRegisters * 4] = {};
		CBVM::SEvaluationCache		m_Cache;
		CBytecodeExecContext		m_Context;
	};

	// Integer operators computed in 64 bits: the expected value of one lane.
	inline u32	IntReference(u32 op, u32 xBits, u32 yBits)
	{
		const s64	x = s32(xBits), y = s32(yBits);
		switch (op)
		{
		case 0:	return u32(x + y);
		case 1:	return u32(x - y);
		case 2:	return u32(x * y);
		case 3:	return y == 0 ? 0u : u32(x / y);
		case 4:	return y == 0 ? xBits : u32(x - (x / y) * y);
		case 5:	return u32(-x);
		case 6:	return u32(u64(xBits) << (yBits & 31));
		case 7:	return u32(x >> (yBits & 31));
		case 8:	return xBits >> (yBits & 31);
		case 9:	return xBits & yBits;
		case 10:	return xBits | yBits;
		case 11:	return xBits ^ yBits;
		case 12:	return ~xBits;
		case 13:	return x < y ? ~0u : 0u;
		case 14:	return x <= y ? ~0u : 0u;
		case 15:	return x > y ? ~0u : 0u;
		case 16:	return x >= y ? ~0u : 0u;
		case 17:	return x == y ? ~0u : 0u;
		default:	return x != y ? ~0u : 0u;
		}
	}

	// Instruction bytes.
	inline std::vector<u8>	Code(u32 opcode, std::initializer_list<u32> words, s32 subOp = -1)
	{
		std::vector<u8>	out{ u8(opcode) };
		if (subOp >= 0)
			out.push_back(u8(subOp));
		for (u32 w : words)
		{
			for (u32 b = 0; b < 4; ++b)
				out.push_back(u8(w >> (8 * b)));
		}
		return out;
	}
	inline std::vector<u8>	Mop(u32 op, u32 dst, u32 a, u32 b = CBVM::kNoRegister) { return Code(CBVM::MetaOp_MathOp, { dst, a, b }, s32(op)); }

	// Counts failed assertions (answering skip) and keeps the last expression.
	class CAssertCatcher
	{
	public:
		CAssertCatcher() : m_Previous(Assert::Handler()) { s_Count = 0; s_Failed.clear(); s_Message.clear(); Assert::SetHandler(&Handle); }
		~CAssertCatcher() { Assert::SetHandler(m_Previous); }

		static u32			Count() { return s_Count; }
		static std::string	Failed() { return s_Failed; }
		static std::string	Message() { return s_Message; }

	private:
		static int	Handle(const char *, const char *, u32, const char *failed, const char *, const char *message)
		{
			++s_Count;
			s_Failed = failed != nullptr ? failed : "";
			s_Message = message != nullptr ? message : "";
			return 2;
		}

		Assert::FHandler		m_Previous;
		static inline u32			s_Count = 0;
		static inline std::string	s_Failed;
		static inline std::string	s_Message;
	};

	inline u32	SlowPaths() { return __atomic_load_n(&Profiler::ThreadCounters()->m_Counter0, __ATOMIC_RELAXED); }

	// Hits recorded under the monitor's entries whose message is `message`.
	inline s32	MonitorHits(const char *message)
	{
		struct SFind { const char *m_Message; s32 m_Hits; u32 m_Entries; } find{ message, 0, 0 };
		CPerfMonitor::ForEach(Profiler::SlowPathMonitor(), [](void *user, const CString &, const CString &msg, s32 hits)
		{
			SFind	*f = static_cast<SFind*>(user);
			if (strcmp(msg.Str(), f->m_Message) == 0)
			{
				f->m_Hits += hits;
				++f->m_Entries;
			}
		}, &find);
		return find.m_Entries == 0 ? -1 : find.m_Hits;
	}
}
