// Scripts calling the sim, sim.wave and self functions, compiled end to end
// and run in the CPU VM over a page range: what the compiler leaves as calls
// reaches the native functions with the slots, strides and contexts their
// stubs expect.
#include "cpu_vm_run.h"
#include "scripts_groups_fixture.h"

#include "ps_descriptor.h"
#include "ps_mediums.h"
#include "ps_scripts_cpu.h"
#include "ps_scripts_cpu_sim.h"
#include "ps_scripts_self.h"
#include "ps_scripts_sim.h"
#include "ps_updater_cpu_eval_contexts.h"


#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace QwScriptsTest;
using namespace Flarewisp::ParticleScript;

namespace
{
	constexpr u32	kCount = 40;

	class CPUSimVM : public CScriptsGroupsFixture
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			ASSERT_TRUE(QwCPUVMRun::Start());
			// Already there when the particles library or an earlier case bound them.
			ParticleScript::CPU::RegisterSelfFunctions();
			ParticleScript::CPU::RegisterSimFunctions();
			ASSERT_TRUE(m_S.Init({ { DeclarationGroup_Simulation, &DeclareSimBuiltins }, { DeclarationGroup_Self, &DeclareSelfBuiltins } },
								 { { "inF", BaseType_Float }, { "inI", BaseType_Int }, { "outF", BaseType_Float }, { "outI", BaseType_Int } }));
			ASSERT_TRUE(m_S.m_SetupResult);

			m_Collection = Mem::New<CParticleMediumCollection>();
			m_Medium = CParticleMedium::Create(m_Collection.Get(), nullptr);
			const u32		sizes[2] = { 4, 1 };
			const CStringId	names[2] = { CStringId("EffectID"), CStringId("self.metaData") };
			m_Page = Mem::New<CParticlePage>(TMemoryView<const u32>(sizes, 2), 256, TMemoryView<const CStringId>(names, 2));
			m_Page->_SetCount(256);
			m_View = CParticlePageView(m_Page.Get(), 8, kCount);
			m_Context.SetupEvCtx(nullptr, m_Medium.Get(), nullptr, TStridedMemoryView<const u32>(), &m_View, nullptr, TStridedMemoryView<const float>(),
								 TStridedMemoryView<const float>(), TStridedMemoryView<const float>(), SUpdateSimArgs(), false);
			for (u32 i = 0; i < kCount; ++i)
			{
				m_Columns["inF"].push_back(float(i) * 0.5f);
				m_Columns["inI"].push_back(float(s32(i) - 3));
			}
		}

		// Compiles, links and runs `text` over the range; the float and int
		// fields are columns of kCount lanes (ints stored as ints), the
		// contexts bound to the evaluation context's parts.
		bool	Run(const char *text, std::string &failure)
		{
			const PCompilerBackendCPUProgram_VM	program = QwCPUVMRun::Build(m_S, text, kAllStages, m_Keys, failure);
			if (program == nullptr)
				return false;
			QwCPUVMRun::CBindings	bindings;
			bindings.Cell("ParticleContextS", &m_Context);
			bindings.Cell("ParticleContextN", &m_Context.m_ParticleContext);
			bindings.Cell("ParticleContextI", &m_Context.m_ParticleContext);
			bindings.Cell("SceneContext", &m_Context.m_SceneContext);
			m_Ints.clear();
			for (const char *name : { "inI", "outI" })
			{
				std::vector<s32>	&column = m_Ints[name];
				column.resize(kCount);
				for (u32 i = 0; i < kCount && i < m_Columns[name].size(); ++i)
					column[i] = s32(m_Columns[name][i]);
				bindings.Column(name, column, 1, kCount);
			}
			m_Columns["outF"].assign(kCount, -99.0f);
			for (auto &column : m_Columns)
			{
				if (m_Ints.count(column.first) == 0)
					bindings.Column(column.first, column.second.data(), 4);
			}
			return bindings.Run(*program, kCount, failure);
		}

		bool	Called(const char *key) const
		{
			for (const std::string &k : m_Keys)
				if (k == key)
					return true;
			return false;
		}

		TRefPtr<CParticleMediumCollection>			m_Collection;
		PParticleMedium								m_Medium;
		PParticlePage								m_Page;
		CParticlePageView							m_View;
		CParticleEvaluationContext					m_Context;
		std::map<std::string, std::vector<float>>	m_Columns;
		std::map<std::string, std::vector<s32>>		m_Ints;
		std::vector<std::string>					m_Keys;
	};
}

// Reductions give every lane the wave's value; streams come back per lane.
TEST_F(CPUSimVM, WaveFunctionsOverTheRange)
{
	std::string	failure;
	ASSERT_TRUE(Run("outF = sim.wave.sum(inF);", failure)) << failure;
	float	sum = 0.0f;
	for (u32 i = 0; i < kCount; ++i)
		sum += float(i) * 0.5f;
	for (u32 i = 0; i < kCount; ++i)
		EXPECT_EQ(m_Columns["outF"][i], sum) << i;

	ASSERT_TRUE(Run("outI = sim.wave.prefixSum(inI);", failure)) << failure;
	EXPECT_TRUE(Called("sim.wave.prefixSum_int_pCtxS"));
	s32	acc = 0;
	for (u32 i = 0; i < kCount; ++i)
	{
		EXPECT_EQ(m_Ints["outI"][i], acc) << i;
		acc += s32(i) - 3;
	}

	ASSERT_TRUE(Run("outI = sim.wave.max(inI) + sim.wave.min(inI) * 1000;", failure)) << failure;
	for (u32 i = 0; i < kCount; ++i)
		EXPECT_EQ(m_Ints["outI"][i], s32(kCount - 4) - 3000) << i;

	ASSERT_TRUE(Run("outF = sim.wave.at(inF, inI);", failure)) << failure;
	for (u32 i = 0; i < kCount; ++i)
	{
		const s32	j = s32(i) - 3;
		EXPECT_EQ(m_Columns["outF"][i], j < 0 ? float(kCount - 1) * 0.5f : float(j) * 0.5f) << i;
	}

	ASSERT_TRUE(Run("outI = sim.wave.id() + sim.wave.size() * 1000 + sim.wave.size_live() * 100000;", failure)) << failure;
	for (u32 i = 0; i < kCount; ++i)
		EXPECT_EQ(m_Ints["outI"][i], s32(i) + 256 * 1000 + s32(kCount) * 100000) << i;
}

// self.kill marks the range's bytes from a per-lane condition and raises the
// flag; a later program reads the marks back.
TEST_F(CPUSimVM, KillThenReadBack)
{
	std::string	failure;
	ASSERT_TRUE(Run("self.kill(inF > 15);", failure)) << failure;
	EXPECT_TRUE(Called("self.kill_bool_pCtxS"));
	EXPECT_NE(m_Context.m_Flags & CParticleEvaluationContext::Flag_KillRequested, 0u);
	for (u32 i = 0; i < kCount; ++i)
		EXPECT_EQ(m_Page->StreamData(1)[8 + i], float(i) * 0.5f > 15.0f ? 0x80 : 0) << i;
	EXPECT_EQ(m_Page->StreamData(1)[8 + kCount], 0);

	m_Page->StreamData(1)[8 + 2] = 0xFF;
	ASSERT_TRUE(Run("outI = int(self.readKillBit());", failure)) << failure;
	EXPECT_TRUE(Called("self.readKillBit_pCtxS"));
	for (u32 i = 0; i < kCount; ++i)
		EXPECT_EQ(m_Ints["outI"][i] != 0, i == 2 || float(i) * 0.5f > 15.0f) << i;
}

TEST_F(CPUSimVM, LODAndSimulationUnit)
{
	m_Collection->m_LODBias = 0.25f;
	m_Page->m_LODValue = 0.5f;
	m_Context.m_ParticleContext.m_LodBiasMinCached = true;
	m_Context.m_ParticleContext.m_LodBiasMin = 0.0f;
	m_Context.m_ExecFreq = 2;
	std::string	failure;
	ASSERT_TRUE(Run("outF = sim.lod() + sim.updateRate() * 10;", failure)) << failure;
	for (u32 i = 0; i < kCount; ++i)
		EXPECT_EQ(m_Columns["outF"][i], 20.75f) << i;
}
