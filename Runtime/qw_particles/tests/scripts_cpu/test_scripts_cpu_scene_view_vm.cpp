// Scripts calling the scene and view functions, compiled end to end and run
// in the CPU VM through the registered bindings: the declared link names
// match the tables, and the slots the VM builds (streams, the bool mask,
// the collision filter and the rank as values, the scene context) reach the
// implementations as they expect.
#include "cpu_vm_run.h"
#include "scripts_groups_fixture.h"

#include "ps_descriptor.h"
#include "ps_mediums.h"
#include "ps_scripts_cpu.h"
#include "ps_scripts_scene.h"
#include "ps_scripts_view.h"
#include "ps_updater_cpu_eval_contexts.h"
#include "scene_fakes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace QwScriptsTest;
using namespace Flarewisp::ParticleScript;

namespace
{
	class CPUSceneViewVM : public CScriptsGroupsFixture
	{
	protected:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Scope.m_Ok);
			ASSERT_TRUE(QwCPUVMRun::Start());
			// Already there when the particles library registered them.
			ParticleScript::CPU::RegisterSceneFunctions();
			ParticleScript::CPU::RegisterViewFunctions();
			ASSERT_TRUE(m_S.Init({ { DeclarationGroup_Scene, &DeclareSceneBuiltins }, { DeclarationGroup_View, &DeclareViewBuiltins } },
								 { { "outF", BaseType_Float }, { "outF3", BaseType_Float3 }, { "outF4", BaseType_Float4 }, { "outI", BaseType_Int },
								   { "outB", BaseType_Bool }, { "inF", BaseType_Float }, { "inV", BaseType_Float3 }, { "inD", BaseType_Float3 } }));
			ASSERT_TRUE(m_S.m_SetupResult);
			m_Collection = Mem::New<CParticleMediumCollection>();
			m_Medium = Mem::New<CParticleMedium>(m_Collection.Get(), TRefPtr<CParticleDescriptor>());
			m_Collection->SetScene(&m_Scene);
		}

		// Floats per lane of a column. It has to agree with the types given to Init in SetUp; a
		// name not listed here counts as one float, which also covers the int and bool outputs.
		static u32	Width(const std::string &name)
		{
			return name == "outF4" ? 4u : name == "outF3" || name == "inV" || name == "inD" ? 3u : 1u;
		}

		// Compiles, links and runs `text` over `count` lanes; columns by
		// external name.
		bool	Run(const char *text, u32 count, std::map<std::string, std::vector<float>> &columns, std::string &failure)
		{
			// The context receives a view into this vector, so it is sized before SetupEvCtx and
			// must not be resized until the script has run.
			m_IDs.assign(count, 0);
			m_Eval.Reset();		// ends the previous evaluation, as the updater's callers do
			// The two stride-0 views repeat a single float for all lanes. They point at members
			// rather than locals, so they stay valid for as long as m_Eval holds them.
			m_Eval.SetupEvCtx(nullptr, m_Medium.Get(), nullptr, TStridedMemoryView<const u32>(m_IDs.data(), count), nullptr, nullptr,
							  TStridedMemoryView<const float>(), TStridedMemoryView<const float>(&m_Zero, count, 0),
							  TStridedMemoryView<const float>(&m_One, count, 0), SUpdateSimArgs(), true);
			const PCompilerBackendCPUProgram_VM	program = QwCPUVMRun::Build(m_S, text, kAllStages, m_Keys, failure);
			if (program == nullptr)
				return false;
			QwCPUVMRun::CBindings	bindings;
			bindings.Cell("ParticleContextI", &m_Eval.m_ParticleContext);
			bindings.Cell("ParticleContextN", &m_Eval.m_ParticleContext);
			bindings.Cell("SceneContext", &m_Eval.m_SceneContext);
			bindings.Cell("ParticleContextS", &m_Eval);
			// Columns are bound by reference, so results land in the caller's map. The tests pass
			// outputs in as empty vectors and index them by width afterwards.
			for (auto &column : columns)
				bindings.Column(column.first, column.second, Width(column.first), count);
			return bindings.Run(*program, count, failure);
		}

		// Declared ahead of the collection that is given its address, so it is destroyed after the
		// fixture has let go of that collection.
		SceneFakes::CPlaneSphereScene	m_Scene;
		PParticleMediumCollection	m_Collection;
		TRefPtr<CParticleMedium>	m_Medium;
		CParticleEvaluationContext	m_Eval;
		std::vector<u32>			m_IDs;
		float						m_Zero = 0.0f;
		float						m_One = 1.0f;
		std::vector<std::string>	m_Keys;
	};

	// Takes the first byte of a bool lane, which sits in a float-sized slot; the tests expect 0xFF
	// for true and 0 for false.
	s32		BoolByte(float f) { u8 b; memcpy(&b, &f, 1); return b; }
}

// The tables' names are the link names the declarations give, and every
// declared view function resolves.
TEST_F(CPUSceneViewVM, DeclaredLinkNamesMatchTheTables)
{
	std::vector<std::string>	declared;
	for (const std::string &line : Listing({ "scene", "view" }))
	{
		// "function " is nine characters long, so substr(9) leaves just the link name.
		if (line.rfind("function ", 0) == 0)
			declared.push_back(line.substr(9));
	}
	for (TMemoryView<const ParticleScript::CPU::SFunctionEntry> table : { ParticleScript::CPU::SceneFunctionEntries(), ParticleScript::CPU::ViewFunctionEntries() })
	{
		for (const ParticleScript::CPU::SFunctionEntry &e : table)
			EXPECT_NE(std::find(declared.begin(), declared.end(), e.m_Name), declared.end()) << e.m_Name;
	}
	u32	views = 0;
	for (const std::string &key : declared)
	{
		if (key.rfind("view.", 0) != 0)
			continue;
		Compiler::SCPUBinding	binding;
		EXPECT_TRUE(Compiler::FindCPUBinding(CStringView(key.c_str()), binding)) << key;
		++views;
	}
	// The exact count keeps the loop above from passing on an empty or shortened listing.
	EXPECT_EQ(views, 34u);
}

TEST_F(CPUSceneViewVM, RayQueriesRunThroughTheirBindings)
{
	constexpr u32	kCount = 150;		// two packets
	std::vector<float>	origin(kCount * 3), dir(kCount * 3), dist(kCount);
	for (u32 i = 0; i < kCount; ++i)
	{
		// Rays start at heights 1, 2 and 3 and point straight down, so the expected distance is
		// the height itself. Lane 5 starts at z = 3 and hits at 3 with the normal (0, 0, 1).
		origin[i * 3] = float(i) * 10.0f + 100.0f;
		origin[i * 3 + 2] = 1.0f + float(i % 3);
		dir[i * 3 + 2] = -1.0f;
		// 0.5 is below the lowest start height of 1, so these rays end before the plane; 10 is
		// above the highest, 3.
		dist[i] = i % 5 == 4 ? 0.5f : 10.0f;		// every fifth too short
	}
	std::map<std::string, std::vector<float>>	columns = { { "inV", origin }, { "inD", dir }, { "inF", dist }, { "outF4", {} }, { "outF", {} } };
	std::string	failure;
	ASSERT_TRUE(Run("outF4 = scene.intersect(inV, inD, inF); outF = scene.unpackDist(scene.intersectExt(inV, inD, inF));", kCount, columns, failure)) << failure;
	for (u32 i = 0; i < kCount; ++i)
	{
		const float	*r = &columns["outF4"][i * 4];
		if (i % 5 == 4)
		{
			// A miss is reported as the normal (1, 0, 0) with an infinite distance, not as zeros.
			EXPECT_EQ(CFloat4(r[0], r[1], r[2], r[3]), CFloat4(1.0f, 0.0f, 0.0f, INFINITY)) << i;
			EXPECT_EQ(columns["outF"][i], INFINITY) << i;
		}
		else
		{
			EXPECT_EQ(CFloat4(r[0], r[1], r[2], r[3]), CFloat4(0.0f, 0.0f, 1.0f, 1.0f + float(i % 3))) << i;
			EXPECT_EQ(columns["outF"][i], 1.0f + float(i % 3)) << i;
		}
	}
	ASSERT_FALSE(m_Scene.m_Packets.empty());
	// The 150 lanes do not fit one packet: the first is full at 128, which leaves 22 for the next.
	EXPECT_EQ(m_Scene.m_Packets[0].m_Count, 128u);
}

TEST_F(CPUSceneViewVM, ViewQueriesRunThroughTheirBindings)
{
	SCollectionView	views[3];
	// The positions are deliberately not in index order, so a rank returned in place of a view
	// index would show up.
	const float		xs[3] = { 5.0f, 1.0f, 3.0f };
	for (u32 v = 0; v < 3; ++v)
	{
		views[v].m_InvViewMatrix[3] = CFloat4(xs[v], 0.0f, 0.0f, 1.0f);
		views[v].m_ViewProj[3] = CFloat4(float(v), 0.0f, 0.0f, 1.0f);		// a translation by v along x
		// With a zero normal and a constant of 1 the plane gives 1 at every point, so no sphere is
		// cut off.
		for (u32 k = 0; k < 6; ++k)
			views[v].m_FrustumPlanes[k] = CFloat4(0.0f, 0.0f, 0.0f, 1.0f);	// everything inside
	}
	views[1].m_FrustumPlanes[1] = CFloat4(-1.0f, 0.0f, 0.0f, 1.0f);			// x <= 1 in view 1
	for (const SCollectionView &view : views)
		*m_Collection->View(m_Collection->AddView()) = view;
	constexpr u32	kCount = 9;
	std::vector<float>	p(kCount * 3, 0.0f);
	for (u32 i = 0; i < kCount; ++i)
		p[i * 3] = float(i) * 0.5f;
	std::map<std::string, std::vector<float>>	columns = { { "inV", p }, { "outF3", {} }, { "outI", {} }, { "outB", {} }, { "outF", {} } };
	std::string	failure;
	// The rank counts from 0, so closest(inV, 1) asks for the second closest view.
	ASSERT_TRUE(Run("outF3 = view.project(inV, 2); outI = view.closest(inV, 1); outB = view.isVisibleSphere(inV, 0.25, 1); outF = view.distance(inV);",
					kCount, columns, failure)) << failure;
	for (u32 i = 0; i < kCount; ++i)
	{
		const float	x = float(i) * 0.5f;
		EXPECT_EQ(columns["outF3"][i * 3], x + 2.0f) << i;
		// The second closest of the views at 5, 1 and 3.
		std::vector<std::pair<float, s32>>	d = { { std::fabs(x - 5.0f), 0 }, { std::fabs(x - 1.0f), 1 }, { std::fabs(x - 3.0f), 2 } };
		std::stable_sort(d.begin(), d.end());
		s32	closest;
		// The int column is stored in float slots, so its bits are copied; converting the float
		// would give another number.
		memcpy(&closest, &columns["outI"][i], 4);
		// Distances are compared, not indices, because ties occur: at x = 2 the views at 1 and 3
		// are both 1 away, and either is a correct answer.
		EXPECT_EQ(std::fabs(x - xs[closest]), d[1].first) << i;
		// The sphere may reach past the plane by its radius: at x = 1 it is visible as 0.75 <= 1,
		// at x = 1.5 it is not as 1.25 > 1.
		EXPECT_EQ(BoolByte(columns["outB"][i]), x - 0.25f <= 1.0f ? 0xFF : 0) << i;
		// The distance is to the nearest view: x = 1.5 is 3.5, 0.5 and 1.5 away from the three, so
		// 0.5 is expected.
		EXPECT_EQ(columns["outF"][i], d[0].first) << i;
	}
}
