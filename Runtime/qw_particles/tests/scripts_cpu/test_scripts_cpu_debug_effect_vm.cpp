// Scripts calling the debug and effect functions, compiled end to end and
// run in the CPU VM through the registered bindings, with the contexts of an
// evaluation bound to their externals.
#include "cpu_vm_run.h"
#include "scripts_groups_fixture.h"

#include "ps_descriptor.h"
#include "ps_mediums.h"
#include "ps_particle_scene.h"
#include "ps_scripts_cpu_debug_effect.h"
#include "ps_scripts_debug.h"
#include "ps_scripts_effect.h"
#include "ps_updater_cpu_eval_contexts.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace QwScriptsTest;
using namespace Flarewisp::ParticleScript;

namespace
{
	// A bool field holds one byte per particle (here at a 4-byte stride).
	s32		BoolByte(float f) { u8 b; memcpy(&b, &f, 1); return b; }

	// Stands in for the host scene and records what the debug bindings hand over. Messages are
	// stored as they arrive, while lines are checked on arrival and only counted.
	class CCountingScene : public IParticleScene
	{
	public:
		// Clears the earlier conditions first, so m_Raised describes the last message alone. The
		// raw lane values are kept, which lets a test tell the mask -1 from a plain 1.
		void	OnDebugMessage(u32 level, s32 messageID, const CParticleEvaluationContext *, const TStridedMemoryView<const s32> &condition) override
		{
			m_Level = level;
			m_ID = messageID;
			m_Raised.clear();
			for (u32 i = 0; i < condition.Count(); ++i)
				m_Raised.push_back(condition[i]);
		}
		// Counts a lane only if its condition is set and its end lies exactly one unit along x
		// from its start, so mixed-up views lower the count. The count restarts with each call;
		// without a call the old count remains.
		void	DebugDrawLine(const TStridedMemoryView<const s32> &condition, const TStridedMemoryView<const CFloat3> &start,
							  const TStridedMemoryView<const CFloat3> &end, const TStridedMemoryView<const CFloat4> &,
							  const TStridedMemoryView<const CFloat4> &) override
		{
			m_Lines = 0;
			for (u32 i = 0; i < condition.Count(); ++i)
				m_Lines += condition[i] != 0 && end[i].x() == start[i].x() + 1.0f ? 1u : 0u;
		}

		u32					m_Level = 99;
		s32					m_ID = 0;
		std::vector<s32>	m_Raised;
		u32					m_Lines = 0;
	};

	class CPUDebugEffectVM : public CScriptsGroupsFixture
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			ASSERT_TRUE(QwCPUVMRun::Start());
			// Already there when an earlier case registered them.
			ParticleScript::CPU::RegisterDebugFunctions();
			ParticleScript::CPU::RegisterEffectFunctions();
			ASSERT_TRUE(m_S.Init({ { DeclarationGroup_Debug, &DeclareDebugBuiltins }, { DeclarationGroup_Effect, &DeclareEffectBuiltins } },
								 { { "outF", BaseType_Float }, { "outF3", BaseType_Float3 }, { "inF", BaseType_Float }, { "inV", BaseType_Float3 }, { "outB", BaseType_Bool } }));
			ASSERT_TRUE(m_S.m_SetupResult);

			m_Collection = Mem::New<CParticleMediumCollection>();
			m_Medium = Mem::New<CParticleMedium>(m_Collection.Get(), TRefPtr<CParticleDescriptor>());
			// m_Scene is declared before m_Collection and so is destroyed after it: the collection
			// never outlives the scene it was given.
			m_Collection->SetScene(&m_Scene);
			CEffectInstanceData	&d = m_Collection->EffectData();
			// The rows must exist before a test writes ages or states by row, and the resize runs
			// under the write lock.
			d.LockWrite();
			ASSERT_TRUE(d._ResizeToDefaultRows(CEffectInstanceData::kInstancesPerPage));
			d.UnlockWrite();
		}

		// Compiles, links and runs `text` over the lanes of the evaluation
		// context; float columns by external name.
		bool	Run(const char *text, std::map<std::string, std::vector<float>> &columns, std::string &failure)
		{
			// One lane per effect ID of the evaluation, so SetupLanes has to come before Run.
			const u32	count = m_Eval.m_SceneContext.m_EffectIDs.Count();
			const PCompilerBackendCPUProgram_VM	program = QwCPUVMRun::Build(m_S, text, kAllStages & ~0x1000u, m_Keys, failure);
			if (program == nullptr)
				return false;
			QwCPUVMRun::CBindings	bindings;
			bindings.Cell("ParticleContextI", &m_Eval.m_ParticleContext);
			bindings.Cell("ParticleContextN", &m_Eval.m_ParticleContext);
			bindings.Cell("SceneContext", &m_Eval.m_SceneContext);
			bindings.Cell("ParticleContextS", &m_Eval);
			// The component count must agree with the type declared in SetUp: for 100 lanes outF3
			// has 300 floats, read as i * 3 + component. Another three-component external has to
			// be added to this condition.
			for (auto &column : columns)
				bindings.Column(column.first, column.second, column.first == "outF3" || column.first == "inV" ? 3u : 1u, count);
			return bindings.Run(*program, count, failure);
		}

		void	SetupLanes(const std::vector<u32> &ids, float end, float dt)
		{
			// The IDs and the end value are copied into members because the context gets views of
			// them, and those views are read later, in Run.
			m_IDs = ids;
			m_End = end;
			SUpdateSimArgs	args;
			args.m_TimeArgs.m_Dt = dt;
			m_Eval.Reset();		// ends the previous evaluation, as the updater's callers do
			// The end and scale views have stride 0, so every lane reads the same single float,
			// while the effect IDs advance lane by lane.
			m_Eval.SetupEvCtx(nullptr, m_Medium.Get(), nullptr, TStridedMemoryView<const u32>(m_IDs.data(), u32(m_IDs.size())), nullptr, nullptr,
							  TStridedMemoryView<const float>(), TStridedMemoryView<const float>(&m_End, u32(m_IDs.size()), 0),
							  TStridedMemoryView<const float>(&m_One, u32(m_IDs.size()), 0), args, true);
		}

		CCountingScene				m_Scene;
		PParticleMediumCollection	m_Collection;
		TRefPtr<CParticleMedium>	m_Medium;
		CParticleEvaluationContext	m_Eval;
		std::vector<u32>			m_IDs;
		float						m_End = 0.0f;
		float						m_One = 1.0f;
		std::vector<std::string>	m_Keys;
	};
}

// Every link name the debug and effect declarations give a call resolves
// once their tables are registered.
TEST_F(CPUDebugEffectVM, EveryDeclaredLinkNameResolves)
{
	u32	functions = 0;
	for (const std::string &line : Listing({ "debug", "effect" }))
	{
		// A match at position 0 is a starts-with test. The prefix is nine characters long, which
		// is what substr(9) removes below.
		if (line.rfind("function ", 0) != 0)
			continue;
		const std::string	key = line.substr(9);
		// effect.id reads the "EffectID" stream: no call is left of it.
		if (key == "effect.id")
			continue;
		Compiler::SCPUBinding	binding;
		EXPECT_TRUE(Compiler::FindCPUBinding(CStringView(key.c_str()), binding)) << key;
		++functions;
	}
	// Guards against a listing that comes back empty or short, for which the loop would check too
	// little and still pass.
	EXPECT_GE(functions, ParticleScript::CPU::DebugFunctionEntries().Count() + ParticleScript::CPU::EffectFunctionEntries().Count());
}

TEST_F(CPUDebugEffectVM, EffectReadsRunThroughTheirBindings)
{
	constexpr u32	kCount = 100;
	const CFloat4x4	current = [] { CFloat4x4 m = CFloat4x4::Identity(); m[3] = CFloat4(1.0f, 2.0f, 3.0f, 1.0f); return m; }();
	const CFloat3	zero(0.0f);
	SEffectInstanceTransforms	record;
	// The record takes addresses, so the matrix and the velocity have to live until the script has
	// run. No previous transform is set here.
	record.m_Transforms = &current;
	record.m_Velocity = &zero;
	CEffectInstanceData	&d = m_Collection->EffectData();
	d.SetTransforms(3, record);
	d.ReadGeneration().m_Ages[3] = 5.0f;
	d.ReadGeneration().StoreState(3, 0x80);
	std::vector<u32>	ids(kCount, 3);
	// Lanes 0, 7, 14 and so on get an ID outside the table. The mix of IDs keeps the range from
	// being treated as a single instance.
	for (u32 i = 0; i < kCount; i += 7)
		ids[i] = 0xFFFFFFFFu;
	// With age 5, window end 0.25 and time scale 1, effect.age() gives 5 - 0.25 = 4.75. The blend
	// weight is 0.25 / 0.5 = 0.5.
	SetupLanes(ids, 0.25f, 0.5f);
	std::map<std::string, std::vector<float>>	columns = { { "outF3", {} }, { "outF", {} }, { "outB", {} } };
	std::string	failure;
	ASSERT_TRUE(Run("outF3 = effect.position(); outF = effect.age(); outB = effect.isRunning();", columns, failure)) << failure;
	// Sorted because the order in which the link names are collected is not under test.
	std::sort(m_Keys.begin(), m_Keys.end());
	EXPECT_EQ(m_Keys, (std::vector<std::string>{ "effect.age_pCtxI", "effect.isRunning_pCtxI", "effect.position_pCtxI" }));
	for (u32 i = 0; i < kCount; ++i)
	{
		const bool	valid = ids[i] == 3;
		// Half way through the window: the previous transform is the current one.
		EXPECT_EQ(columns["outF3"][i * 3 + 0], valid ? 1.0f : 0.0f) << i;
		EXPECT_EQ(columns["outF3"][i * 3 + 2], valid ? 3.0f : 0.0f) << i;
		EXPECT_EQ(columns["outF"][i], valid ? 4.75f : 0.0f) << i;
		EXPECT_EQ(BoolByte(columns["outB"][i]), valid ? 0xFF : 0) << i;
	}
}

TEST_F(CPUDebugEffectVM, DebugCallsReachTheHostScene)
{
	constexpr u32	kCount = 40;
	SetupLanes(std::vector<u32>(kCount, 0), 0.0f, 0.5f);
	std::vector<float>	in(kCount), v(kCount * 3, 0.0f);
	for (u32 i = 0; i < kCount; ++i)
	{
		// The values cycle through 0, 1, 2, 3: inF > 2.5 holds in lanes 3, 7, 11 and so on, inF <
		// 0.5 in lanes 0, 4, 8 and so on, ten of the 40 each.
		in[i] = float(i % 4);
		v[i * 3] = float(i);
	}
	std::map<std::string, std::vector<float>>	columns = { { "inF", in }, { "inV", v }, { "outB", {} } };
	const char	*text = "debug.warning(inF > 2.5, 12); debug.drawLine(inF < 0.5, inV, inV + float3(1, 0, 0)); outB = debug.enabled();";
	// The flag governs drawing and debug.enabled() only; the warning must arrive with either
	// value.
	for (bool flag : { false, true })
	{
		m_Scene.SetDebugDrawEnabled(flag);
		// With drawing off no line may be counted, and a scene that gets no draw call does not
		// reset its count.
		m_Scene.m_Lines = 0;
		std::string	failure;
		ASSERT_TRUE(Run(text, columns, failure)) << failure;
		EXPECT_EQ(m_Scene.m_Level, 1u);
		EXPECT_EQ(m_Scene.m_ID, 12);
		ASSERT_EQ(m_Scene.m_Raised.size(), kCount);
		for (u32 i = 0; i < kCount; ++i)
			EXPECT_EQ(m_Scene.m_Raised[i], i % 4 == 3 ? -1 : 0) << i;
		EXPECT_EQ(m_Scene.m_Lines, flag ? kCount / 4 : 0u);
		EXPECT_EQ(BoolByte(columns["outB"][0]), flag ? 0xFF : 0);
	}
}
