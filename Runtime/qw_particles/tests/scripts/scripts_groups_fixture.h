// Fixture of the declaration-group tests: the particles library started, a
// harness whose context holds the chosen groups, and a look at what an
// optimised program stores.
#pragma once

#include "scripts_harness.h"
#include "ps_test_scope.h"

#include "cp_ir_ops.h"
#include "cp_ir_optimizer_stats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QwScriptsTest
{
	// Every stage of the optimiser.
	constexpr u32	kAllStages = 0x013FFu;

	class CScriptsGroupsFixture : public ::testing::Test
	{
	protected:
		static void	SetUpTestSuite() { ASSERT_TRUE(CScriptHarness::SetUpProcess()); }

		QwParticlesTest::CParticlesScope	m_Scope;
		CScriptHarness						m_S;

		static std::vector<std::string>	Lines(const TArray<CString> &lines)
		{
			std::vector<std::string>	out;
			for (const CString &l : lines)
				out.push_back(l.Data() != nullptr ? std::string(l.Data(), l.Length()) : std::string());
			return out;
		}

		// The golden lines of root symbols or namespaces.
		std::vector<std::string>	Listing(std::initializer_list<CStringView> roots) const
		{
			TArray<CString>	lines;
			EXPECT_TRUE(ParticleScript::ListDeclarations(m_S.m_Env, TMemoryView<const CStringView>(roots.begin(), u32(roots.size())), lines));
			return Lines(lines);
		}

		const SCompilerSymbol	*RootSymbol(const char *name) const
		{
			const u32	slot = m_S.m_Env.m_RootRegistry->FindSymbol(CStringId(name));
			return slot != kInvalidIndex ? &m_S.m_Env.m_RootRegistry->GetSymbol(slot) : nullptr;
		}

		// The register stored last to the external `name`, resolved through
		// the optimised module.
		static Compiler::IR::CRegID	StoredValue(const CCompilerIR &ir, const char *name)
		{
			Compiler::IR::CRegID	value;
			const CStringId			id(name);
			const Compiler::IR::CFunction	*fn = ir.Function().Get();
			for (u32 p = 0; fn != nullptr && p < fn->Count(); ++p)
			{
				const Compiler::IR::SOp_Generic	&op = fn->At(p);
				if (op.m_Opcode == Compiler::IR::Opcode_StoreToExternal && op.m_ExternalIndex < ir.Externals().Count() &&
					ir.Externals()[op.m_ExternalIndex].m_Name == id)
					value = op.Operand(0);
			}
			return value;
		}
		static bool	StoredConstant(const CCompilerIR &ir, const char *name, u32 out[4])
		{
			const Compiler::IR::CRegID	r = StoredValue(ir, name);
			if (!r.IsConstant() || r.Index() >= ir.ConstantCount())
				return false;
			for (u32 l = 0; l < 4; ++l)
				out[l] = ir.Constants()[r.Index()].m_Lanes[l];
			return true;
		}
		// Names of the live calls, in order.
		static std::vector<std::string>	CallNames(const CCompilerIR &ir)
		{
			std::vector<std::string>	names;
			const Compiler::IR::CFunction	*fn = ir.Function().Get();
			for (u32 p = 0; fn != nullptr && p < fn->Count(); ++p)
			{
				const Compiler::IR::SOp_Generic	&op = fn->At(p);
				if (op.m_Opcode == Compiler::IR::Opcode_FunctionCall)
					names.push_back(CStringId::FromId(op.m_NameWord).ToStringData());
			}
			return names;
		}
		// The stored constant of a script after every stage; a failed compile
		// leaves ~0 lanes.
		std::vector<u32>	Evaluate(const char *script, const char *field, u32 switches = kAllStages)
		{
			u32	lanes[4] = { ~0u, ~0u, ~0u, ~0u };
			EXPECT_TRUE(m_S.Lower(script)) << script << "\n" << m_S.MessageText();
			if (m_S.m_IR != nullptr)
			{
				const PCompilerIR	ir = m_S.Optimized(switches);
				EXPECT_TRUE(StoredConstant(*ir, field, lanes)) << script;
			}
			return std::vector<u32>(lanes, lanes + 4);
		}
	};
}
