// Scripts calling the random functions, compiled end to end and run in the
// CPU VM through the registered bindings: the VM's slots reach the native
// functions as their stubs read them.
#include "cpu_vm_run.h"
#include "scripts_groups_fixture.h"

#include "ps_scripts_cpu.h"
#include "ps_scripts_random.h"
#include "ps_scripts_samplers.h"

#include "eu_particle_random.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace QwScriptsTest;
using namespace Flarewisp::ParticleScript;

namespace
{
	class CPURandomVM : public CScriptsGroupsFixture
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			ASSERT_TRUE(QwCPUVMRun::Start());
			// Already there when an earlier case registered them.
			ParticleScript::CPU::RegisterRandomFunctions();
			ASSERT_TRUE(m_S.Init({ { DeclarationGroup_Samplers, &DeclareSamplers }, { DeclarationGroup_Random, &DeclareRandomBuiltins } },
								 { { "outF", BaseType_Float }, { "outF3", BaseType_Float3 }, { "lo", BaseType_Float }, { "hi", BaseType_Float } }));
			ASSERT_TRUE(m_S.m_SetupResult);
		}

		// Compiles, links and runs `text` over `count` lanes; columns by external
		// name, the random context bound to "RandContext".
		bool	Run(const char *text, u32 count, std::map<std::string, std::vector<float>> &columns, CParticleRandomContext *random, std::string &failure)
		{
			const PCompilerBackendCPUProgram_VM	program = QwCPUVMRun::Build(m_S, text, kAllStages, m_Keys, failure);
			if (program == nullptr)
				return false;
			QwCPUVMRun::CBindings	bindings;
			bindings.Cell("RandContext", random);
			for (auto &column : columns)
				bindings.Column(column.first, column.second, column.first == "outF3" ? 3u : 1u, count);
			return bindings.Run(*program, count, failure);
		}

		std::vector<std::string>	m_Keys;
	};

	struct SLanes
	{
		explicit SLanes(u32 n) : m_States(n)
		{
			for (u32 i = 0; i < n; ++i)
				m_States[i] = 0x85EBCA6Bu * (i + 3);
			m_Context = CParticleRandomContext(nullptr, m_States.data(), n);
		}
		std::vector<u32>		m_States;
		CParticleRandomContext	m_Context;
	};
}

TEST_F(CPURandomVM, VrandAndRandRunThroughTheirBindings)
{
	constexpr u32	kCount = 100;
	{
		SLanes	vm(kCount), direct(kCount);
		std::map<std::string, std::vector<float>>	columns = { { "outF3", {} } };
		std::string	failure;
		ASSERT_TRUE(Run("outF3 = vrand();", kCount, columns, &vm.m_Context, failure)) << failure;
		EXPECT_EQ(m_Keys, std::vector<std::string>{ "vrand_RandCtx" });
		std::vector<float>	expected(kCount * 3);
		ParticleScript::CPU::_FnMathsVrand(TStridedMemoryView<float>(expected.data(), kCount, 12), &direct.m_Context);
		for (u32 i = 0; i < kCount * 3; ++i)
			EXPECT_EQ(columns["outF3"][i], expected[i]) << i;
		EXPECT_EQ(vm.m_States, direct.m_States);
	}
	{
		// Per-lane bounds: the views carry the batch count and their stride.
		SLanes	vm(kCount), direct(kCount);
		std::map<std::string, std::vector<float>>	columns = { { "outF", {} }, { "lo", {} }, { "hi", {} } };
		std::vector<float>	lo(kCount), hi(kCount);
		for (u32 i = 0; i < kCount; ++i)
		{
			lo[i] = float(i);
			hi[i] = float(i) * 2.0f + 1.0f;
		}
		columns["lo"] = lo;
		columns["hi"] = hi;
		std::string	failure;
		ASSERT_TRUE(Run("outF = rand(lo, hi);", kCount, columns, &vm.m_Context, failure)) << failure;
		EXPECT_EQ(m_Keys, std::vector<std::string>{ "rand_float_float_RandCtx" });
		std::vector<float>	expected(kCount);
		ParticleScript::CPU::_FnMathsRand1(TStridedMemoryView<float>(expected.data(), kCount), TStridedMemoryView<const float>(lo.data(), kCount),
						   TStridedMemoryView<const float>(hi.data(), kCount), &direct.m_Context);
		for (u32 i = 0; i < kCount; ++i)
			EXPECT_NEAR(columns["outF"][i], expected[i], 1e-4f * (1.0f + std::fabs(expected[i]))) << i;
	}
}

// Every link name the random declarations give a call resolves once the
// tables are registered (seed_skip and rand_seed are rewritten before the
// back end sees them).
TEST_F(CPURandomVM, EveryDeclaredLinkNameResolves)
{
	const std::vector<std::string>	lines = Listing({ "rand", "vrand", "madd_loop" });
	ASSERT_EQ(lines.size(), 8u);
	for (const std::string &line : lines)
	{
		ASSERT_EQ(line.rfind("function ", 0), 0u) << line;
		const std::string	key = line.substr(9);
		Compiler::SCPUBinding	binding;
		EXPECT_TRUE(Compiler::FindCPUBinding(CStringView(key.c_str()), binding)) << key;
	}
}
