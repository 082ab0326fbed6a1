// Running the external ops' handlers directly: register storage of our own
// (8 rows of 4 classes, each slot 64-byte aligned and filled with 0xCD), the
// run's bindings over caller buffers, and a loaded program that supplies the
// external records and the link table. Also readers of the thread's counters
// and of the slow-path monitor.
#pragma once

#include "cbvm_test_program.h"
#include "cbvm_op_harness.h"

#include "cbvm_meta_ops.h"

#include "kr_perf_monitor.h"
#include "kr_profiler.h"

#include <string>

namespace QwCBVMTest
{
	struct SRegisters
	{
		static constexpr u32	kRows = 8;
		static constexpr u32	kSlotBytes = 2048;		// 128 elements of 16 bytes

		alignas(64) u8	m_Storage[kRows * 4][kSlotBytes];
		u8				*m_Table[kRows * 4];

		SRegisters()
		{
			for (u32 i = 0; i < kRows * 4; ++i)
				m_Table[i] = m_Storage[i];
			Fill(0xCD);
		}
		void	Fill(u8 byte) { memset(m_Storage, byte, sizeof(m_Storage)); }
		u8		*operator[](u32 word) { return m_Table[CBVM::RegTableEntry(word)]; }
	};

	typedef SSlowNotice	SNote;
	inline std::vector<SNote>	Notes() { return SlowNoticeRecords(); }

	class CExtTest : public CVMTest
	{
	protected:
		void	SetUp() override
		{
			CVMTest::SetUp();
			ASSERT_NE(Profiler::SlowPathMonitor(), nullptr);
			CPerfMonitor::Clear(Profiler::SlowPathMonitor());
			Counters().Clear();
			m_Cache.m_Registers = m_Regs.m_Table;
		}

		static Profiler::SStats	&Counters() { return *Profiler::ThreadCounters(); }

		// The program only lends its external records and link table here.
		void	SetExternals(const std::vector<SRuntimeExternal> &externals, const std::vector<CStringId> &names = {})
		{
			m_Program = Load(SBlob().Bytes(), externals, names);
			ASSERT_NE(m_Program, nullptr);
			m_Entries.assign(externals.size(), CBVM::SExternalBinding());
			m_Bindings.m_Bindings = m_Entries.data();
			m_Bindings.m_BindingCount = u32(m_Entries.size());
		}
		void	Bind(u32 external, void *data, u32 stride) { m_Entries[external].m_Data = data; m_Entries[external].m_StrideWord = stride; }

		u32		Exec(CBVM::FExecBytecode handler, const SCode &code, u32 count)
		{
			m_Cache.m_Count = count;
			const CBytecodeExecContext	context = { m_Program.Get(), &m_Bindings, &m_Cache, &m_Options };
			return handler(context, code.m_Bytes.data());
		}

		static SRuntimeExternal	External(u32 metaType, s32 typeIndex = BaseType_Float, u32 skipFlags = 0)
		{
			SRuntimeExternal	e;
			e.m_MetaType = metaType;
			e.m_TypeIndex = u32(typeIndex);
			e.m_SkipFlags = skipFlags;
			return e;
		}

		SRegisters								m_Regs;
		CBVM::SEvaluationCache					m_Cache;
		PCompilerBackendCPUProgram_VM			m_Program;
		std::vector<CBVM::SExternalBinding>		m_Entries;
		CRuntimeCPUBindings						m_Bindings;
		SRunOptions								m_Options;
	};

	enum : u32 { Transparent = 0, Constant = 1, Normal = 2, Instance = 3, Stream = 4 };

	inline float	F(const u8 *p, u32 i) { float f; memcpy(&f, p + 4 * i, 4); return f; }
	inline void		SetF(u8 *p, u32 i, float f) { memcpy(p + 4 * i, &f, 4); }
}
