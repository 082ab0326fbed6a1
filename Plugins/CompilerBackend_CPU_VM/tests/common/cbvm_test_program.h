// CPU VM test helpers: register words, raw instruction bytes, program blobs
// assembled by hand, and a fixture with the VM's log class and per-thread
// buffers up (the plug-in's start-up does this in the runtime).
#pragma once

#include "cbvm_bytecode.h"
#include "cbvm_log.h"
#include "cbvm_program.h"
#include "cbvm_registers.h"

#include "kr_log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <list>
#include <vector>

namespace QwCBVMTest
{
	using namespace Flarewisp;

	enum : u32 { CR = 0, VR = 1, IR = 2, SR = 3 };

	// A register word: index, class, IR type id.
	inline u32	Reg(u32 index, u32 regClass, s32 type) { return index | (regClass << 21) | (u32(type + 1) << 24); }

	// Little-endian instruction bytes.
	struct SCode
	{
		std::vector<u8>	m_Bytes;

		SCode	&U8(u32 v) { m_Bytes.push_back(u8(v)); return *this; }
		SCode	&U16(u32 v) { U8(v); return U8(v >> 8); }
		SCode	&U32(u32 v) { U16(v); return U16(v >> 16); }
		SCode	&Op(u32 opcode, std::initializer_list<u32> words) { U8(opcode); for (u32 w : words) U32(w); return *this; }
		SCode	&Dup(u32 dst, u32 src) { return Op(CBVM::MetaOp_Broadcast, { dst, src }); }
		SCode	&Stz(u32 ext) { U8(CBVM::MetaOp_StoreZero); return U16(ext); }
		SCode	&Ld(u32 dst, u32 ext) { Op(CBVM::MetaOp_Load, { dst }); return U16(ext); }
		SCode	&St(u32 src, u32 ext) { Op(CBVM::MetaOp_Store, { src }); return U16(ext); }
		SCode	&Mop(u32 op, u32 dst, u32 a, u32 b) { U8(CBVM::MetaOp_MathOp); U8(op); U32(dst); U32(a); return U32(b); }
		SCode	&Mfn(u32 opcode, u32 func, std::initializer_list<u32> words) { U8(opcode); U8(func); for (u32 w : words) U32(w); return *this; }
		SCode	&Append(const SCode &other) { m_Bytes.insert(m_Bytes.end(), other.m_Bytes.begin(), other.m_Bytes.end()); return *this; }
		u32		Size() const { return u32(m_Bytes.size()); }
		TMemoryView<const u8>	View() const { return TMemoryView<const u8>(m_Bytes.data(), u32(m_Bytes.size())); }
	};

	// A program blob as the stored form lays it out.
	struct SBlob
	{
		u32							m_InstructionCount = 0;
		u32							m_IRFirstCount = 0;
		u32							m_Counts[4] = {};	// cr, vr, ir, sr
		SCode						m_Code;
		std::vector<u32>			m_SourceIndex;
		std::vector<SCompilerIRConstant>	m_Constants;	// cr count follows their number unless set

		std::vector<u8>	Bytes() const
		{
			SCode	out;
			out.U32(m_InstructionCount).U32(m_Code.Size()).U32(u32(m_SourceIndex.size() * 4)).U32(u32(m_Constants.size() * 32));
			out.U32(m_IRFirstCount);
			for (u32 c : m_Counts)
				out.U32(c);
			out.Append(m_Code);
			for (u32 s : m_SourceIndex)
				out.U32(s);
			for (const SCompilerIRConstant &c : m_Constants)
			{
				for (u32 lane : c.m_Lanes)
					out.U32(lane);
			}
			return out.m_Bytes;
		}
	};

	inline SCompilerIRConstant	Splat(u32 value)
	{
		SCompilerIRConstant	c;
		for (u32 &lane : c.m_Lanes)
			lane = value;
		return c;
	}

	inline TMemoryView<const u8>	View(const std::vector<u8> &bytes) { return TMemoryView<const u8>(bytes.data(), u32(bytes.size())); }

	class CVMTest : public ::testing::Test
	{
	protected:
		static void	SetUpTestSuite()
		{
			if (CBVM::LogClass() == CLog::kClassUnknown)
				CBVM::SetLogClass(CLog::RegisterLogClass("ExecBackend|CPU|VM"));
		}
		void	SetUp() override { ASSERT_TRUE(CBVM::StartupThreadBuffers()); }
		void	TearDown() override { CBVM::ShutdownThreadBuffers(); }

		// A loaded program reads the caller's blob, externals and names: the
		// fixture keeps copies for the test's lifetime.
		PCompilerBackendCPUProgram_VM	Load(const std::vector<u8> &blob, const std::vector<SRuntimeExternal> &externals = {},
											 const std::vector<CStringId> &names = {})
		{
			const std::vector<u8>				&b = m_Blobs.emplace_back(blob);
			const std::vector<SRuntimeExternal>	&e = m_Externals.emplace_back(externals);
			const std::vector<CStringId>		&n = m_Names.emplace_back(names);
			return CCompilerBackendCPUProgram_VM::LoadProgram(nullptr, View(b),
															  TMemoryView<const SRuntimeExternal>(e.data(), u32(e.size())),
															  TMemoryView<const CStringId>(n.data(), u32(n.size())));
		}
		// The bytes of the last blob Load kept.
		const std::vector<u8>	&LastBlob() const { return m_Blobs.back(); }

		std::list<std::vector<u8>>				m_Blobs;
		std::list<std::vector<SRuntimeExternal>>	m_Externals;
		std::list<std::vector<CStringId>>		m_Names;
	};
}
