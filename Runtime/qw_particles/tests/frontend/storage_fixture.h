// Stage tables of hand-built programs sharing one external list, for the
// storage passes: each program is written into the fixture's function, then
// moved into a slot with a copy of the externals and constants made so far.
#pragma once

#include "ir_split_fixture.h"
#include "ps_nodegraph_frontend_storage.h"

#include <string>
#include <cstring>
#include <ostream>

namespace QwStorageTest
{
	using namespace QwSplitTest;
	using QwIROptTest::IR_;
	typedef Nodegraph::SSimStageIRs	SStage;

	class CStorageFixture : public CSplitFixture
	{
	protected:
		Nodegraph::CFrontendStageTable	m_Table;

		// The program written so far goes into (stage, slot), with its
		// externals' usage; the fixture starts a new empty function.
		PCompilerIR	Program(u32 stage, u32 slot)
		{
			if (m_Table.Count() <= stage)
			{
				EXPECT_TRUE(m_Table.Resize(stage + 1));
			}
			m_IR->UpdateExternalsUsage();
			PCompilerIR	ir = CCompilerIR::Clone(*m_IR);
			m_Table[stage].m_IRs[slot] = ir;
			m_Fn = CFunction::Create();
			m_Fn->SetSignature(CStringId("main"), 0);
			m_IR->SetFunction(m_Fn);
			return ir;
		}
		// A fresh module and function, the table emptied.
		void	Reset()
		{
			m_Table.Clear();
			m_IR = CCompilerIR::Create();
			m_Fn = CFunction::Create();
			m_Fn->SetSignature(CStringId("main"), 0);
			m_IR->SetFunction(m_Fn);
		}
		// Lane 0 of a float range: lower, upper and their inclusion words.
		struct SLane
		{
			float	m_Min, m_Max;
			s32		m_MinIn, m_MaxIn;
			bool	operator==(const SLane &o) const
			{
				return std::memcmp(&m_Min, &o.m_Min, 4) == 0 && std::memcmp(&m_Max, &o.m_Max, 4) == 0 && m_MinIn == o.m_MinIn && m_MaxIn == o.m_MaxIn;
			}
		};
		static SLane	Lane0(const SValueRange &r) { return { r.MinFloat(0), r.MaxFloat(0), r.MinInclusive[0], r.MaxInclusive[0] }; }
		static SLane	Lane0(float lo, float hi, bool hiIncluded = true) { return { lo, hi, 1, hiIncluded ? 1 : 0 }; }
		static SValueRange	RangeOf(const CCompilerIR &ir, u32 external)
		{
			SValueRange	r;
			std::memcpy(&r, ir.Externals().RangeAt(external).m_Bytes, sizeof(r));
			return r;
		}
		static void	SetRange(CCompilerIR &ir, u32 external, const SValueRange &r)
		{
			std::memcpy(ir.Externals().RangeAt(external).m_Bytes, &r, sizeof(r));
		}
		static u32	Count(const CFunction &fn, u32 opcode, u32 external)
		{
			return u32(Find(fn, opcode, external).size());
		}
		static std::vector<u32>	Codes(const CCompilerMessageStream &messages)
		{
			std::vector<u32>	out;
			for (u32 i = 0; i < messages.Count(); ++i)
				out.push_back(messages[i].m_Code);
			return out;
		}
	};
}
