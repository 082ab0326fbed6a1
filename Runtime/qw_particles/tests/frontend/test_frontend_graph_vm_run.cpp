// A graph made of nodes taken through the whole front end, then each final
// program compiled, linked and run on the CPU VM over 1000 particles: spawn
// once, then ten evolve steps, the fields against a scalar reference of the
// same float operations.
#include "graph_build_fixture.h"

#include "ps_nodegraph_nodes_compiler.h"
#include "ps_nodegraph_simple_nodes.h"
#include "ps_nodegraph_template.h"
#include "ps_nodegraph_template_export.h"
#include "ps_test_support.h"

#include "cbvm_backend.h"
#include "cbvm_log.h"
#include "cp_compiler.h"
#include "cp_cpu_bindings.h"
#include "kr_message_stream.h"

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	std::vector<PParticleNode>	g_Keep;
	template<typename X>
	TRefPtr<X>	Kept(TRefPtr<X> node) { g_Keep.push_back(PParticleNode(node.Get())); return node; }

	TRefPtr<CParticleNodeScript>	Script(CParticleNodeGraph *g, const char *out, const char *text, bool evolve)
	{
		TRefPtr<CParticleNodeScript>	s = CParticleNodeScript::CreateInGraph(g);
		if (s == nullptr)
			return s;
		if (out != nullptr)
			s->AddOutputPin(CStringView(out), Nodegraph::DataType_Auto, true);
		s->m_Expression = CStringUnicode::FromUTF8(text, u32(strlen(text)));
		if (evolve)
			s->m_ExecStage = CParticleNode::ExecStage_Evolve;
		return Kept(s);
	}

	// One final program of the build, compiled and linked for the VM.
	struct SVMProgram
	{
		u32								m_Stage = 0, m_Slot = 0;
		PCompilerBackendCPUProgram_VM	m_Program;
		std::string						m_Listing;
	};

	class CGraphVMRun : public HolderTest
	{
	protected:
		PBaseObjectFile		m_Main;
		PParticleNodeGraph	m_Root;
		bool				m_Compiler = false;

		void	SetUp() override
		{
			HolderTest::SetUp();
			m_Compiler = CQWCompiler::Startup(CQWCompilerBase::Config());
			ASSERT_TRUE(m_Compiler);
			if (CBVM::LogClass() == CLog::kClassUnknown)
				CBVM::SetLogClass(CLog::RegisterLogClass("ExecBackend|CPU|VM"));
			ASSERT_TRUE(CBVM::StartupThreadBuffers());
			ASSERT_TRUE(Compiler::CPUBindingTableExists() || Compiler::CreateCPUBindingTable());
			m_Main = m_World->NewFile("fx/main.qwfx");
			m_Root = CHolderWorld::Graph(m_Main.Get(), "Root");
			ASSERT_NE(m_Root, nullptr);
		}
		void	TearDown() override
		{
			g_Keep.clear();
			m_Root = nullptr;
			m_Main = nullptr;
			if (m_Compiler)
				CQWCompiler::Shutdown();
			HolderTest::TearDown();
		}

		// Builds the root graph and compiles every final program.
		bool	Compile(std::vector<SVMProgram> &programs, std::string &failure)
		{
			m_Root->Build();
			SCompilerEnvironment	*env = CParticlesInternals::AcquireSharedSymbols();
			if (env == nullptr)
			{
				failure = "no shared context";
				return false;
			}
			bool	ok = true;
			{
				SDescriptorBuildArgs			args;
				args.m_Graph = m_Root.Get();
				args.m_CompilerContext = env;
				SParticleDeclaration			declaration;
				Nodegraph::CFrontendOutput		output;
				Nodegraph::CFrontendDebugIRs	debug;
				Nodegraph::CFrontend			fe(&debug);
				ok = fe.Build(args, declaration, output) && !fe.Messages().HasErrors();
				for (const SCompilerMessage &m : fe.Messages().Messages())
					failure += std::to_string(m.m_Code) + " " + (m.m_Text.Data() != nullptr ? m.m_Text.Data() : "") + "\n";
				CCompilerBackendCPU_VM	*backend = CCompilerBackendCPU_VM::GetOrCreate();
				for (u32 s = 0; ok && s < fe.Stages().Count(); ++s)
					for (u32 slot = 0; ok && slot < Nodegraph::SSimStageIRs::Slot__Count; ++slot)
					{
						const PCompilerIR	&ir = fe.Stages()[s].m_IRs[slot];
						if (ir == nullptr)
							continue;
						SVMProgram	p;
						p.m_Stage = s;
						p.m_Slot = slot;
						CString	text;
						if (ir->Function() != nullptr && IRDebug::FunctionListing(ir.Get(), ir->Function().Get(), text))
							p.m_Listing = text.Str();
						p.m_Program = backend != nullptr ? backend->Compile(*ir, 2) : nullptr;
						CMessageStream	messages;
						if (p.m_Program == nullptr || !p.m_Program->Link(messages))
						{
							failure += "VM compile/link failed for stage " + std::to_string(s) + " slot " + std::to_string(slot) + "\n" + p.m_Listing;
							ok = false;
						}
						programs.push_back(p);
					}
				output.Clear();
			}
			CParticlesInternals::ReleaseSharedSymbols();
			return ok;
		}
	};

	// The particle columns a run binds, by external name: one float or int
	// per particle each.
	struct SColumns
	{
		std::map<std::string, std::vector<u32>>	m_Words;

		std::vector<u32>	&Column(const char *name, u32 count) { std::vector<u32> &c = m_Words[name]; c.resize(count); return c; }
		float				F(const char *name, u32 i) const { float f; memcpy(&f, &m_Words.at(name)[i], 4); return f; }
	};

	// Runs `program` over `count` particles with every external bound to its
	// column; false (with the external's name) when one has none.
	bool	RunOn(const SVMProgram &program, SColumns &columns, u32 count, std::string &failure)
	{
		TMemoryView<const SRuntimeExternal>	externals = program.m_Program->Externals();
		std::vector<CRuntimeCPUBindings::SExternalBinding>	bindings(externals.Count());
		for (u32 e = 0; e < externals.Count(); ++e)
		{
			const SRuntimeExternal	&x = externals[e];
			const std::string		name = CStringId::FromId(x.m_Name).ToStringData();
			auto					it = columns.m_Words.find(name);
			if (it == columns.m_Words.end() || it->second.size() < count || x.m_MetaType != Compiler::IR::MetaType_Stream)
			{
				failure = "unbound external " + name;
				return false;
			}
			bindings[e].m_Data = it->second.data();
			bindings[e].m_StrideWord = 4u | ((3u - x.m_SkipFlags) << 30);
		}
		CRuntimeCPUBindings	run;
		run.m_Bindings = bindings.data();
		run.m_BindingCount = u32(bindings.size());
		if (!program.m_Program->Run(run, SRunOptions(), count))
		{
			failure = "run failed";
			return false;
		}
		return true;
	}

	// Life from a script of a constant and the spawn time: the spawn program
	// alone, its inverse life per particle against 1 / (3 * 1.5 + t).
	TEST_F(CGraphVMRun, SpawnLifeFromScriptMatchesReference)
	{
		TRefPtr<CParticleNodeScript>	s = Script(m_Root.Get(), "y", "y = x * 1.5 + scene.time;\n", false);
		s->AddInputPin(CStringView("x"), Nodegraph::DataType_Float, true);
		PParticleNodeConstant	c = Kept(CParticleNodeConstant::CreateInGraph(m_Root.Get(), Nodegraph::DataType_Float));
		c->m_ValueF = CFloat4(3.0f);
		ASSERT_TRUE(Connect(c.Get(), 0, s.Get(), 0));
		TRefPtr<CParticleNodeSetLife>	life = Kept(CParticleNodeSetLife::CreateInGraph(m_Root.Get()));
		life->m_InfiniteLifeCheck = false;
		ASSERT_TRUE(Connect(s.Get(), 0, life.Get(), 0));

		std::vector<SVMProgram>	programs;
		std::string				failure;
		ASSERT_TRUE(Compile(programs, failure)) << failure;
		ASSERT_EQ(programs.size(), 1u);
		ASSERT_EQ(programs[0].m_Slot, 0u) << programs[0].m_Listing;

		constexpr u32	kCount = 1000;
		SColumns		columns;
		std::vector<u32>	&time = columns.Column("scene.time", kCount);
		std::vector<u32>	&ids = columns.Column("EffectID", kCount);
		std::vector<u32>	&invLife = columns.Column("self.invLife", kCount);
		for (u32 i = 0; i < kCount; ++i)
		{
			// Spawn times across a few seconds, some past the constant part.
			const float	t = float(i) * (1.0f / 60.0f) - 2.0f;
			memcpy(&time[i], &t, 4);
			ids[i] = i * 2654435761u;
			invLife[i] = 0xFFFFFFFFu;
		}
		const std::vector<u32>	idsBefore = ids;
		ASSERT_TRUE(RunOn(programs[0], columns, kCount, failure)) << failure << "\n" << programs[0].m_Listing;
		for (u32 i = 0; i < kCount; ++i)
		{
			const float	t = columns.F("scene.time", i);
			const float	expected = 1.0f / (3.0f * 1.5f + t);
			const float	got = columns.F("self.invLife", i);
			ASSERT_LE(fabsf(got - expected), fabsf(expected) * 2e-7f) << "particle " << i << ": " << got << " vs " << expected;
		}
		// Read-only inputs stay as bound, bit for bit.
		EXPECT_EQ(ids, idsBefore);
	}

	// Spawn stores a life of 3 passed through a template instance; every
	// evolve step then folds the stored value with the frame's dt:
	// x' = x * 0.5 + dt, ten steps at 1/60.
	TEST_F(CGraphVMRun, EvolveStepsOverStorageMatchReference)
	{
		PParticleNodeGraph	def = CHolderWorld::Graph(m_Main.Get(), "Def");
		ASSERT_NE(def, nullptr);
		CHolderWorld::AddTemplate(m_Main.Get(), def.Get());
		TRefPtr<CParticleNodeTemplateExport>	x = Kept(CHolderWorld::Export(def.Get(), "X", false, T::DataType_Float));
		TRefPtr<CParticleNodeTemplateExport>	y = Kept(CHolderWorld::Export(def.Get(), "Y", true, T::DataType_Float));
		TRefPtr<CParticleNodePassThrough>		wire = Kept(CParticleNodePassThrough::CreateInGraph(def.Get()));
		ASSERT_TRUE(Connect(x.Get(), 0, wire.Get(), 0));
		ASSERT_TRUE(Connect(wire.Get(), 0, y.Get(), 0));
		def->Build();
		PParticleNodeTemplate	inst = Kept(CParticleNodeTemplate::CreateInGraph(m_Root.Get(), CString(""), CHolderWorld::Wide("Def")));
		ASSERT_NE(inst, nullptr);
		ASSERT_GE(inst->InputPinCount(), 1u);
		inst->InputPin(0)->m_ValueF = CFloat4(3.0f);
		TRefPtr<CParticleNodeSetLife>	life = Kept(CParticleNodeSetLife::CreateInGraph(m_Root.Get()));
		life->m_InfiniteLifeCheck = false;
		ASSERT_TRUE(Connect(inst.Get(), 0, life.Get(), 0));
		Script(m_Root.Get(), nullptr, "self.invLife = self.invLife * 0.5 + scene.dt;\n", true);

		std::vector<SVMProgram>	programs;
		std::string				failure;
		ASSERT_TRUE(Compile(programs, failure)) << failure;
		std::string	all;
		const SVMProgram	*spawn = nullptr, *evolve = nullptr;
		for (const SVMProgram &p : programs)
		{
			all += std::string("== ") + Nodegraph::StageSlotLabel(p.m_Slot) + " " + std::to_string(p.m_Slot) + "\n" + p.m_Listing;
			if (p.m_Slot == 0)
				spawn = &p;
			else if (p.m_Slot == 5)
				evolve = &p;
		}
		ASSERT_NE(spawn, nullptr) << all;
		ASSERT_NE(evolve, nullptr) << all;

		constexpr u32		kCount = 1000;
		constexpr float		kDt = 1.0f / 60.0f;
		SColumns			columns;
		std::vector<u32>	&dt = columns.Column("scene.dt", kCount);
		std::vector<u32>	&ids = columns.Column("EffectID", kCount);
		columns.Column("self.invLife", kCount);
		for (u32 i = 0; i < kCount; ++i)
		{
			memcpy(&dt[i], &kDt, 4);
			ids[i] = i;
		}
		ASSERT_TRUE(RunOn(*spawn, columns, kCount, failure)) << failure << "\n" << all;
		for (u32 step = 0; step < 10; ++step)
			ASSERT_TRUE(RunOn(*evolve, columns, kCount, failure)) << failure << "\n" << all;
		float	expected = 1.0f / 3.0f;
		for (u32 step = 0; step < 10; ++step)
			expected = expected * 0.5f + kDt;
		for (u32 i = 0; i < kCount; ++i)
			ASSERT_LE(fabsf(columns.F("self.invLife", i) - expected), expected * 2e-7f) << "particle " << i << "\n" << all;
	}
}

namespace
{
	// Per-particle storage the build made for itself ("internal_..."): one
	// column each, kept from one run to the next, filled with NaNs so that
	// only what the spawn program writes there counts.
	void	AddStorageColumns(const std::vector<SVMProgram> &programs, SColumns &columns, u32 count)
	{
		for (const SVMProgram &p : programs)
		{
			TMemoryView<const SRuntimeExternal>	externals = p.m_Program->Externals();
			for (u32 e = 0; e < externals.Count(); ++e)
			{
				const std::string	name = CStringId::FromId(externals[e].m_Name).ToStringData();
				if (name.rfind("internal_", 0) == 0 && columns.m_Words.count(name) == 0)
				{
					std::vector<u32>	&column = columns.Column(name.c_str(), count);
					for (u32 &w : column)
						w = 0x7FC00001u;
				}
			}
		}
	}

	// A discretized integral of a spawn-time value: the running sum lives in
	// particle storage, so each evolve step adds v * dt to the previous step's
	// sum. After k steps the life reads c + k * v * dt; with dt = 1/64 every
	// partial sum is exact in float, so the check is bit for bit.
	TEST_F(CGraphVMRun, DiscretizedIntegralAccumulatesAcrossFrames)
	{
		PParticleNodeConstant	c = Kept(CParticleNodeConstant::CreateInGraph(m_Root.Get(), Nodegraph::DataType_Float));
		c->m_ValueF = CFloat4(3.0f);
		TRefPtr<CParticleNodeScript>	twice = Script(m_Root.Get(), "v", "v = x * 2.0;\n", false);
		twice->AddInputPin(CStringView("x"), Nodegraph::DataType_Float, true);
		ASSERT_TRUE(Connect(c.Get(), 0, twice.Get(), 0));
		TRefPtr<CParticleNodeIntegrate>	integrate = Kept(CParticleNodeIntegrate::CreateInGraph(m_Root.Get(), u32(CParticleNodeIntegrate::Base_TimeDiscretized)));
		ASSERT_NE(integrate, nullptr);
		ASSERT_TRUE(Connect(twice.Get(), 0, integrate.Get(), 0));
		PParticleNodeConstant	base = Kept(CParticleNodeConstant::CreateInGraph(m_Root.Get(), Nodegraph::DataType_Float));
		base->m_ValueF = CFloat4(0.5f);
		ASSERT_TRUE(Connect(base.Get(), 0, integrate.Get(), 1));
		TRefPtr<CParticleNodeScript>	life = Script(m_Root.Get(), nullptr, "self.invLife = p;\n", true);
		life->AddInputPin(CStringView("p"), Nodegraph::DataType_Float, true);
		ASSERT_TRUE(Connect(integrate.Get(), 0, life.Get(), 0));
		// A finite life, so that the layer evolves at all.
		TRefPtr<CParticleNodeSetLife>	setLife = Kept(CParticleNodeSetLife::CreateInGraph(m_Root.Get()));
		setLife->m_InfiniteLifeCheck = false;
		ASSERT_TRUE(Connect(c.Get(), 0, setLife.Get(), 0));

		std::vector<SVMProgram>	programs;
		std::string				failure;
		ASSERT_TRUE(Compile(programs, failure)) << failure;
		std::string	all;
		const SVMProgram	*spawn = nullptr, *evolve = nullptr;
		for (const SVMProgram &p : programs)
		{
			all += std::string("== ") + Nodegraph::StageSlotLabel(p.m_Slot) + " " + std::to_string(p.m_Slot) + "\n" + p.m_Listing;
			if (p.m_Slot == 0)
				spawn = &p;
			else if (p.m_Slot == 5)
				evolve = &p;
		}
		ASSERT_NE(spawn, nullptr) << all;
		ASSERT_NE(evolve, nullptr) << all;

		constexpr u32		kCount = 64;
		constexpr u32		kSteps = 12;
		constexpr float		kDt = 1.0f / 64.0f;
		SColumns			columns;
		std::vector<u32>	&dt = columns.Column("scene.dt", kCount);
		std::vector<u32>	&ids = columns.Column("EffectID", kCount);
		columns.Column("self.invLife", kCount);
		for (u32 i = 0; i < kCount; ++i)
		{
			memcpy(&dt[i], &kDt, 4);
			ids[i] = i;
		}
		AddStorageColumns(programs, columns, kCount);
		ASSERT_EQ(columns.m_Words.size(), 4u) << "one storage for the running sum\n" << all;
		ASSERT_TRUE(RunOn(*spawn, columns, kCount, failure)) << failure << "\n" << all;
		ASSERT_EQ(columns.F("self.invLife", 0), 1.0f / 3.0f) << all;
		for (u32 step = 1; step <= kSteps; ++step)
		{
			ASSERT_TRUE(RunOn(*evolve, columns, kCount, failure)) << failure << "\n" << all;
			const float	expected = 0.5f + float(step) * 6.0f * kDt;
			for (u32 i = 0; i < kCount; ++i)
				ASSERT_EQ(columns.F("self.invLife", i), expected) << "step " << step << " particle " << i << "\n" << all;
		}
	}
}
