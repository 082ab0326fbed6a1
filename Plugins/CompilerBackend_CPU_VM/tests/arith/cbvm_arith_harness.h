// Register storage for running one arithmetic instruction by hand: constant
// rows, uniform slots and varying slots laid out as a run lays them out
// (64-byte aligned, varying slots round_up(n x 16, 64) bytes, here each
// followed by a guard line), every byte
// preset to 0xCD so that a test sees what a handler wrote and what it left.
// The register words, values, slow-path counts and assertion catcher are the
// common op harness's.
#pragma once

#include "cbvm_op_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace QwCBVMArith
{
	using namespace Flarewisp;

	using QwCBVMTest::CR;
	using QwCBVMTest::VR;
	using QwCBVMTest::IR;
	using QwCBVMTest::SR;
	using QwCBVMTest::Reg;
	using QwCBVMTest::Bits;
	using QwCBVMTest::Float;
	using QwCBVMTest::SlowPaths;
	using QwCBVMTest::MonitorHits;
	using QwCBVMTest::CAssertCatcher;

	constexpr u32	kRegisters = 8;		// indices 0..7 of every class
	constexpr u32	kFill = 0xCDCDCDCDu;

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
			u8	*base = QwCBVMTest::Align64(m_Storage.data());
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

		u32		Run(const CBVM::FExecBytecode *table, const std::vector<u8> &code) { return QwCBVMTest::RunInstruction(table, m_Context, code.data()); }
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

	// Instruction bytes: the opcode, the sub-operation byte when there is one,
	// then the words.
	inline std::vector<u8>	Code(u32 opcode, std::initializer_list<u32> words, s32 subOp = -1)
	{
		QwCBVMTest::SCode	code;
		code.U8(opcode);
		if (subOp >= 0)
			code.U8(u32(subOp));
		for (u32 w : words)
			code.U32(w);
		return code.m_Bytes;
	}
	inline std::vector<u8>	Mop(u32 op, u32 dst, u32 a, u32 b = CBVM::kNoRegister) { return QwCBVMTest::SCode().Mop(op, dst, a, b).m_Bytes; }
}
