// A graph made of nodes taken through the whole front end, then each final
// program compiled, linked and run on the CPU VM over 1000 particles: spawn
// once, then ten evolve steps, the fields against a scalar reference of the
// same float operations; samplers bound to their runtime CPU samplers.
#include "graph_build_fixture.h"

#include "ps_attributes.h"
#include "ps_samplers_animtrack.h"
#include "ps_samplers_audio.h"
#include "ps_samplers_curve.h"
#include "ps_samplers_event_stream.h"
#include "ps_samplers_grid.h"
#include "ps_samplers_image.h"
#include "im_image.h"
#include "ps_samplers_image_atlas.h"
#include "ps_samplers_shape.h"
#include "ps_samplers_text.h"
#include "ps_samplers_vectorfield.h"
#include "ps_updater_cpu_eval_contexts.h"
#include "ps_scripts_cpu.h"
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

#include <algorithm>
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
		// The effect's pinned attribute samplers handed to the build, and the
		// layer's sampler entries it gave.
		std::vector<SDescriptorBuildArgs::SPinnedAttribute>	m_Pinned;
		struct SSamplerEntry
		{
			std::string			m_Name;
			u32					m_Kind;
			PResourceDescriptor	m_Key;
			bool				m_Used;			// else removed: no program reads it
		};
		std::vector<SSamplerEntry>	m_Samplers;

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
			m_Samplers.clear();
			m_Pinned.clear();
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
				for (const SDescriptorBuildArgs::SPinnedAttribute &pinned : m_Pinned)
					args.m_PinnedAttributes.PushBack(pinned);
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
							failure += std::string(p.m_Program == nullptr ? "VM compile" : "VM link") + " failed for stage " + std::to_string(s) + " slot " + std::to_string(slot) + "\n" + p.m_Listing;
							for (u32 m = 0; m < messages.Count(); ++m)
								failure += std::string(messages[m].m_Text.Str()) + "\n";
							ok = false;
						}
						programs.push_back(p);
					}
				for (const Nodegraph::SFrontendSampler &sampler : output.m_Samplers)
					m_Samplers.push_back(SSamplerEntry{ sampler.m_Name.Str(), sampler.m_Kind, sampler.m_Key, true });
				for (const Nodegraph::SFrontendSampler &sampler : output.m_RemovedSamplers)
					m_Samplers.push_back(SSamplerEntry{ sampler.m_Name.Str(), sampler.m_Kind, sampler.m_Key, false });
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
		// Externals that stand for an object: the binding points at the cell
		// holding its address.
		std::map<std::string, const void*>		m_Cells;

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
			auto					cell = columns.m_Cells.find(name);
			if (cell != columns.m_Cells.end())
			{
				bindings[e].m_Data = const_cast<const void**>(&cell->second);
				bindings[e].m_StrideWord = (3u - x.m_SkipFlags) << 30;
				continue;
			}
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


namespace
{
	// Stands for the image handler of the imaging library: no image loads.
	class CNoImages : public IResourceHandler
	{
	public:
		CRefCountedObject	*Load(CResourceManager *, u32, const CString &, bool, const SResourceLoadControl &, CMessageStream &) override { return nullptr; }
		void				Unload(CResourceManager *, u32, CRefCountedObject *) override {}
	};

	void	SetLinearKeys(CResourceDescriptor_Curve &curve, std::initializer_list<float> times, std::initializer_list<float> values)
	{
		curve.m_Curve.m_Interpolator = u32(CurveInterpolator_Linear);
		curve.SetCurveKeys(TMemoryView<const float>(times.begin(), u32(times.size())), TMemoryView<const float>(values.begin(), u32(values.size())),
						   TMemoryView<const float>());
		curve.m_Quality = CResourceDescriptor_Curve::Quality_Exact;
		curve.Build();
	}

	// The piecewise-linear curve through (0, 1), (0.5, 3), (1, 2), clamped.
	float	KeysAt(float t)
	{
		if (t <= 0.0f)
			return 1.0f;
		if (t >= 1.0f)
			return 2.0f;
		return t < 0.5f ? 1.0f + (t / 0.5f) * 2.0f : 3.0f - ((t - 0.5f) / 0.5f);
	}

	// A layer graph holding a node of every sampler kind and a curve attribute
	// export: the curve node and the attribute feed the life, the other nodes
	// only declare their samplers. The spawn program then samples the runtime
	// samplers it is bound to, per particle: life = curve(t) + attribute(t).
	TEST_F(CGraphVMRun, SamplerNodesAndAttributeSamplersSampleTheirRuntimeSamplers)
	{
		ASSERT_TRUE(ParticleScript::CPU::RegisterCurveFunctions());		// when the library has not bound them yet
		static CNoImages	noImages;		// outlives the world's manager
		const u32	imageType = TResourceRouter<CImage>::ResourceTypeID();
		ASSERT_TRUE(m_World->Manager().Mapper().RegisterHandler(imageType, &noImages));
		for (const bool neverOptimize : { true, false })
		{
			SCOPED_TRACE(neverOptimize ? "never optimised" : "optimised");
			g_Keep.clear();
			m_Samplers.clear();
			m_Pinned.clear();
			m_Root = CHolderWorld::Graph(m_Main.Get(), neverOptimize ? "RootA" : "RootB");
			ASSERT_NE(m_Root, nullptr);
			TRefPtr<CParticleNodeSamplerData_Curve>	curve = Kept(CParticleNodeSamplerData_Curve::CreateNode(m_Root.Get()));
			ASSERT_NE(curve, nullptr);
			curve->m_NeverOptimize = neverOptimize;
			SetLinearKeys(*curve->ResourceDesc_Curve(), { 0.0f, 0.5f, 1.0f }, { 1.0f, 3.0f, 2.0f });
			const std::vector<PParticleNode>	others = {
				PParticleNode(CParticleNodeSamplerData_DoubleCurve::CreateNode(m_Root.Get()).Get()),
				PParticleNode(CParticleNodeSamplerData_Shape::CreateNode(m_Root.Get()).Get()),
				PParticleNode(CParticleNodeSamplerData_Image::CreateNode(m_Root.Get()).Get()),
				PParticleNode(CParticleNodeSamplerData_ImageAtlas::CreateNode(m_Root.Get()).Get()),
				PParticleNode(CParticleNodeSamplerData_Audio::CreateNode(m_Root.Get()).Get()),
				PParticleNode(CParticleNodeSamplerData_VectorField::CreateNode(m_Root.Get()).Get()),
				PParticleNode(CParticleNodeSamplerData_Grid::CreateNode(m_Root.Get()).Get()),
				PParticleNode(CParticleNodeSamplerData_Text::CreateNode(m_Root.Get()).Get()),
				PParticleNode(CParticleNodeSamplerData_AnimTrack::CreateNode(m_Root.Get()).Get()),
				PParticleNode(CParticleNodeSamplerData_EventStream::CreateNode(m_Root.Get()).Get()),
			};
			// Each of them read by a script whose results go nowhere: typed
			// against the sampler's script type, then pruned with the entry.
			TRefPtr<CParticleNodeScript>	probe = Script(m_Root.Get(), nullptr,
				"float a = dc.sample(scene.time, 0.5); float b = sh.radius(); int2 c = im.dimensions(); int d = at.atlasRectCount();\n"
				"float e = au.sample(scene.time, 1); float3 f = vf.sample(float3(0, 0, 0)); int g = tx.charCount(); int h = an.trackCount();\n"
				"float i = ev.duration(); gr.dimensions();\n", false);
			const char	*probeInputs[] = { "dc", "sh", "im", "at", "au", "vf", "gr", "tx", "an", "ev" };
			for (u32 i = 0; i < others.size(); ++i)
			{
				ASSERT_NE(others[i], nullptr) << i;
				g_Keep.push_back(others[i]);
				const u32	pin = probe->AddInputPin(CStringView(probeInputs[i]), Nodegraph::EDataType(others[i]->OutputPin(0)->Type()), true);
				ASSERT_TRUE(Connect(others[i].Get(), 0, probe.Get(), pin)) << i;
			}

			// The attribute sampler, pinned with a one-dimensional curve.
			TRefPtr<CParticleNodeTemplateExport>	ramp = Kept(CHolderWorld::Export(m_Root.Get(), "Ramp", false, T::DataType_DataCurve));
			ASSERT_NE(ramp, nullptr);
			ramp->m_InputType = CParticleNodeTemplateExport::InputType_Attribute;
			TRefPtr<CParticleAttributeSamplerDeclaration>	declaration = CHolderWorld::New<CParticleAttributeSamplerDeclaration>(m_Main.Get());
			TRefPtr<CResourceDescriptor_Curve>				rampDefault = CHolderWorld::New<CResourceDescriptor_Curve>(m_Main.Get());
			ASSERT_TRUE(declaration != nullptr && rampDefault != nullptr);
			declaration->m_AttribSamplerDefaultValue = rampDefault.Get();
			SDescriptorBuildArgs::SPinnedAttribute	pinned;
			pinned.m_Name = CString("Ramp");
			pinned.m_Declaration = declaration.Get();
			m_Pinned.push_back(pinned);

			TRefPtr<CParticleNodeScript>	s = Script(m_Root.Get(), "y", "y = c.sample(scene.time) + r.sample(scene.time);\n", false);
			s->AddInputPin(CStringView("c"), Nodegraph::DataType_DataCurve, true);
			s->AddInputPin(CStringView("r"), Nodegraph::DataType_DataCurve, true);
			ASSERT_TRUE(Connect(curve.Get(), 0, s.Get(), 0));
			ASSERT_TRUE(Connect(ramp.Get(), 0, s.Get(), 1));
			TRefPtr<CParticleNodeSetLife>	life = Kept(CParticleNodeSetLife::CreateInGraph(m_Root.Get()));
			life->m_InfiniteLifeCheck = false;
			ASSERT_TRUE(Connect(s.Get(), 0, life.Get(), 0));

			std::vector<SVMProgram>	programs;
			std::string				failure;
			ASSERT_TRUE(Compile(programs, failure)) << failure;
			EXPECT_EQ(failure, "") << "no message at all: every node compiles, the attribute is pinned";
			ASSERT_EQ(programs.size(), 1u);

			// One sampler entry per node, each of its own resource, and the
			// attribute's; the programs read the curve and the attribute.
			ASSERT_EQ(m_Samplers.size(), 12u);
			std::vector<u32>	kinds;
			std::string			curveName, used;
			for (const SSamplerEntry &entry : m_Samplers)
			{
				kinds.push_back(entry.m_Kind);
				if (entry.m_Key.Get() == curve->ResourceDesc())
					curveName = entry.m_Name;
				if (entry.m_Used)
					used += (used.empty() ? "" : " ") + entry.m_Name;
			}
			std::sort(kinds.begin(), kinds.end());
			EXPECT_EQ(kinds, (std::vector<u32>{ 14, 14, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23 }));
			ASSERT_EQ(curveName.rfind("__sampler_", 0), 0u);
			EXPECT_TRUE(used == curveName + " __a_Ramp" || used == "__a_Ramp " + curveName) << used;

			// The runtime samplers: the node's curve, and for the attribute the
			// curve an instance would set (constant 0.5).
			PParticleSamplerCPU_Curve	nodeSampler = CParticleSamplerCPU_Curve::CreateFromResource(nullptr, curve->ResourceDesc_Curve(), kInvalidIndex, 1);
			TRefPtr<CResourceDescriptor_Curve>	instanceCurve = CHolderWorld::New<CResourceDescriptor_Curve>(m_Main.Get());
			ASSERT_NE(instanceCurve, nullptr);
			SetLinearKeys(*instanceCurve, { 0.0f, 1.0f }, { 0.5f, 0.5f });
			PParticleSamplerCPU_Curve	attributeSampler = CParticleSamplerCPU_Curve::CreateFromResource(nullptr, instanceCurve.Get(), kInvalidIndex, 1);
			ASSERT_TRUE(nodeSampler != nullptr && attributeSampler != nullptr);

			constexpr u32		kCount = 200;
			SColumns			columns;
			CParticleContext	context;
			columns.m_Cells[curveName] = nodeSampler.Get();
			columns.m_Cells["__a_Ramp"] = attributeSampler.Get();
			columns.m_Cells["ParticleContextI"] = &context;
			std::vector<u32>	&time = columns.Column("scene.time", kCount);
			std::vector<u32>	&ids = columns.Column("EffectID", kCount);
			columns.Column("self.invLife", kCount);
			for (u32 i = 0; i < kCount; ++i)
			{
				// Across the keys and past both ends.
				const float	t = float(i) / float(kCount) * 1.5f - 0.25f;
				memcpy(&time[i], &t, 4);
				ids[i] = 0;
			}
			ASSERT_TRUE(RunOn(programs[0], columns, kCount, failure)) << failure << "\n" << programs[0].m_Listing;
			for (u32 i = 0; i < kCount; ++i)
			{
				const float	t = columns.F("scene.time", i);
				const float	expected = 1.0f / (KeysAt(t) + 0.5f);
				const float	got = columns.F("self.invLife", i);
				ASSERT_LE(fabsf(got - expected), expected * 1e-5f) << "t " << t << ": " << got << " vs " << expected << "\n" << programs[0].m_Listing;
			}
		}
		m_World->Manager().Mapper().UnregisterHandler(imageType, &noImages);
	}
}
