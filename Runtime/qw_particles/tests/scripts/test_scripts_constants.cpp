// The constants namespace: static tags, project constants (dotted names,
// first declaration wins), the active-tag mask with its warning, and the
// shared context rebuilt when a project list changes.
#include "scripts_harness.h"
#include "ps_test_scope.h"
#include "ps_particles_internals.h"
#include "ps_global_constants.h"
#include "ps_build_tags.h"
#include "ps_scripts_constants.h"

#include "kr_log.h"
#include "kr_mem.h"

#include <gtest/gtest.h>
#include <mutex>

using namespace QwScriptsTest;
using namespace QwParticlesTest;
using namespace Flarewisp::ParticleScript;

namespace
{
	// Collects the build-tag warnings logged while a script is compiled. Only warnings whose text
	// starts with the build-tag prefix are kept, so other log traffic can't disturb the exact
	// counts the tests compare.
	class CWarnings : public ILogListener
	{
	public:
		void	Notify(s32 level, u32, const char *text) override
		{
			// Appends are serialized by m_Lock. The tests read and clear m_Lines without it, so
			// they must do so when no other thread is logging.
			std::lock_guard<std::mutex>	lock(m_Lock);
			if (level == LogLevel_Warning && std::string(text).find("Build tag '") == 0)
				m_Lines.push_back(text);
		}
		std::mutex					m_Lock;
		std::vector<std::string>	m_Lines;
	};

	struct SEntry
	{
		CString		m_Name;
		CString		m_Description;
		u32			m_Value = 0;
	};

	// The constant lists are global to the process, so each test fills them with Load, builds an
	// environment with Init and leaves them empty again in TearDown.
	class ScriptsConstants : public ::testing::Test
	{
	protected:
		static void	SetUpTestSuite() { ASSERT_TRUE(CScriptHarness::SetUpProcess()); }
		// Empties each list, including those a test never filled. Otherwise constants from one
		// test would be declared in the environment of the next.
		void	TearDown() override
		{
			for (u32 l = 0; l < GlobalConstants::List__Count; ++l)
				GlobalConstants::Assign(l, TMemoryView<const SGlobalConstant>(), true);
		}
		// Builds the engine's records from the short entries and replaces the whole list. An
		// ASSERT in a helper returns from the helper only, so after a failed Assign the calling
		// test still runs on.
		void	Load(u32 list, std::initializer_list<SEntry> entries)
		{
			std::vector<SGlobalConstant>	constants(entries.size());
			for (size_t i = 0; i < entries.size(); ++i)
			{
				constants[i].m_Name = entries.begin()[i].m_Name;
				constants[i].m_DescriptionText = entries.begin()[i].m_Description;
				constants[i].m_Value = entries.begin()[i].m_Value;
			}
			ASSERT_TRUE(GlobalConstants::Assign(list, TMemoryView<const SGlobalConstant>(constants.data(), u32(constants.size())), true));
		}
		// Declares the project constants into the harness's environment with outI as the int
		// output. Call Load first, since the lists are read for these declarations. The result is
		// true only if both the harness and its declaration step succeeded.
		bool	Init(CScriptHarness &s)
		{
			return s.Init({ { DeclarationGroup_ProjectConstants, &DeclareProjectConstants } }, { { "outI", BaseType_Int } }) && s.m_SetupResult;
		}
		// Walks a dotted path from the root registry, one namespace per part, then looks the name
		// up in the last one. "constants.build.tags" visits constants, build and tags. A missing
		// namespace or symbol gives null. The pointer refers into the registry, so use it only
		// while the environment lives.
		static const SCompilerSymbol	*Find(const SCompilerEnvironment &env, const char *path, const char *name)
		{
			const CCompilerSymbolRegistry	*ns = env.m_RootRegistry.Get();
			std::string	rest = path;
			while (ns != nullptr && !rest.empty())
			{
				const size_t		dot = rest.find('.');
				const std::string	part = rest.substr(0, dot);
				ns = ns->FindNamespace(CStringId(part.c_str())).Get();
				// Without a further dot the rest must become empty to end the loop: npos + 1 wraps
				// to 0, and substr(0) would give the same part again.
				rest = dot == std::string::npos ? std::string() : rest.substr(dot + 1);
			}
			const u32	slot = ns != nullptr ? ns->FindSymbol(CStringId(name)) : kInvalidIndex;
			return slot != kInvalidIndex ? &ns->GetSymbol(slot) : nullptr;
		}
		// Reads the first lane as an int. A missing symbol or one without a value gives -1 rather
		// than 0, because 0 is a real value here: the first static tag has it.
		static s32	Value(const SCompilerSymbol *s) { return s != nullptr && s->m_Value != nullptr ? static_cast<const s32*>(s->m_Value)[0] : -1; }
		// As a fixture member it is built before the test body and destroyed after TearDown, so
		// the lists are emptied while it still exists.
		CParticlesScope	m_Scope;
	};

	TEST_F(ScriptsConstants, CurrentMaskOfActiveTags)
	{
		ASSERT_TRUE(m_Scope.m_Ok);
		Load(GlobalConstants::List_All, { { CString("build.tags.myconsole"), CString(), 20 }, { CString("build.tags.big"), CString(), 40 } });
		struct SCase { std::vector<const char*> m_Tags; u32 m_Mask; u32 m_Warnings; };
		// Each tag sets the bit given by its value. The second row is 37 = 32 + 4 + 1, with linux
		// on bit 5. In the fifth, big has value 40 and lands on 40 - 32 = 8, the bit ps5 has in
		// the last row. An unknown tag adds no bit and one warning, and doesn't stop the tags
		// after it.
		const SCase	cases[] =
		{
			{ {}, 0u, 0 },
			{ { "editor", "desktop", "linux" }, 37u, 0 },
			{ { "Linux" }, 0u, 1 },				// case-sensitive
			{ { "myconsole" }, 1u << 20, 0 },	// a project tag constant
			{ { "big", "unity" }, (1u << 8) | (1u << 17), 0 },	// 40 modulo 32
			{ { "nope", "ps5" }, 1u << 8, 1 },
		};
		TRefPtr<CWarnings>	warnings(Mem::New<CWarnings>());
		CLog::AddListener(warnings);
		for (const SCase &c : cases)
		{
			// A fresh harness per case starts with no tags from the case before.
			CScriptHarness	s;
			ASSERT_TRUE(Init(s));
			// The tags are added after Init and before Lower, so the mask comes from the tags
			// present when the script is lowered, not when the constants are declared.
			for (const char *t : c.m_Tags)
				s.m_BuildTags.push_back(CString(t));
			// The listener is shared by all cases, so the lines are dropped just before the step
			// whose warnings are counted.
			warnings->m_Lines.clear();
			ASSERT_TRUE(s.Lower("outI = constants.build.tags.currentMask();")) << s.MessageText();
			u32	lanes[4] = {};
			// The IR is inspected straight after lowering, without the optimizer: outI must
			// already receive a constant and no call may remain.
			ASSERT_TRUE(StoredConstant(*s.m_IR, "outI", lanes)) << c.m_Mask;
			EXPECT_EQ(lanes[0], c.m_Mask);
			EXPECT_TRUE(CallNames(*s.m_IR).empty());
			EXPECT_EQ(warnings->m_Lines.size(), c.m_Warnings) << c.m_Mask;
		}
		CLog::RemoveListener(warnings);
		CScriptHarness	s;
		ASSERT_TRUE(Init(s));
		s.m_BuildTags.push_back(CString("Linux"));
		CLog::AddListener(warnings);
		warnings->m_Lines.clear();
		ASSERT_TRUE(s.Lower("outI = constants.build.tags.currentMask();"));
		CLog::RemoveListener(warnings);
		ASSERT_EQ(warnings->m_Lines.size(), 1u);
		// The whole text is compared, so the tag must be quoted with the capital letter it was
		// given.
		EXPECT_EQ(warnings->m_Lines[0], "Build tag 'Linux' wasn't recognized in the list of static build tags or global build constants, it will be ignored.\n"
										"Make sure custom tags are registered manually in CParticleManager or make sure the .qwproj is loaded");
	}

	TEST_F(ScriptsConstants, TagsProjectConstantsAndNamespaces)
	{
		ASSERT_TRUE(m_Scope.m_Ok);
		Load(GlobalConstants::List_All,
			 {
				 { CString("gameplay.difficulty.max"), CString("Hardest"), 9 },
				 { CString("build.tags.myconsole"), CString(), 20 },
				 { CString("build.tags.linux"), CString(), 99 },	// a static tag keeps its bit
				 { CString("flat"), CString(), 3 },
				 { CString("flat"), CString(), 4 },					// the first declaration wins
				 { CString("bad..name"), CString(), 5 },				// no empty part can be named
			 });
		// This list has its own place in the tree: Water is found below under
		// constants.physics.surfaceTypes, although its name has no dots.
		Load(GlobalConstants::List_SurfaceTypes, { { CString("Water"), CString("Wet"), 2 } });
		CScriptHarness	s;
		ASSERT_TRUE(Init(s));
		const SCompilerEnvironment	&env = s.m_Env;
		const TMemoryView<const SBuildTag>	tags = BuildTags::All();
		ASSERT_EQ(tags.Count(), 18u);
		for (u32 i = 0; i < tags.Count(); ++i)
		{
			// A static tag's index, ID and constant value are one number, which is also its bit in
			// the mask. With 18 tags they take bits 0 to 17, and the project tag at 20 stays clear
			// of them.
			EXPECT_EQ(tags[i].m_ID, i);
			// Name and length are stored separately, so the string is built from both and doesn't
			// count on a terminator.
			const std::string	name(tags[i].m_Name, tags[i].m_NameLength);
			const SCompilerSymbol	*sym = Find(env, "constants.build.tags", name.c_str());
			ASSERT_NE(sym, nullptr) << name;
			EXPECT_EQ(Value(sym), s32(i)) << name;
			EXPECT_EQ(std::string(sym->m_Help), std::string(tags[i].m_DisplayName, tags[i].m_DisplayNameLength));
		}
		EXPECT_STREQ(Find(env, "constants.build.tags", "ps5")->m_Help, "PlayStation 5");
		EXPECT_EQ(Value(Find(env, "constants.build.tags", "myconsole")), 20);
		EXPECT_EQ(Value(Find(env, "constants.build.tags", "linux")), 5);
		EXPECT_EQ(Value(Find(env, "constants", "flat")), 3);
		EXPECT_EQ(Value(Find(env, "constants.gameplay.difficulty", "max")), 9);
		EXPECT_STREQ(Find(env, "constants.gameplay.difficulty", "max")->m_Help, "Hardest");
		EXPECT_EQ(Value(Find(env, "constants.physics.surfaceTypes", "Water")), 2);
		const PCompilerSymbolRegistry	constants = env.m_RootRegistry->FindNamespace(CStringId("constants"));
		const PCompilerSymbolRegistry	gameplay = constants->FindNamespace(CStringId("gameplay"));
		ASSERT_NE(gameplay, nullptr);
		EXPECT_STREQ(gameplay->Path().ToStringData(), "constants.gameplay");
		// A namespace that exists only because a dotted name passes through it has no help text,
		// unlike the built-in ones checked below.
		EXPECT_EQ(gameplay->Help(), nullptr);
		EXPECT_STREQ(gameplay->FindNamespace(CStringId("difficulty"))->Path().ToStringData(), "constants.gameplay.difficulty");
		EXPECT_STREQ(constants->Help(), "Contains all global project constants");
		const PCompilerSymbolRegistry	physics = constants->FindNamespace(CStringId("physics"));
		ASSERT_NE(physics, nullptr);
		EXPECT_STREQ(physics->FindNamespace(CStringId("surfaceTypes"))->Help(), "Contains physics surface types");
		EXPECT_EQ(physics->FindNamespace(CStringId("collisionFilters")), nullptr);		// no filters, no namespace
		// The malformed entry is dropped as a whole: not even its first part leaves a namespace
		// behind.
		EXPECT_EQ(constants->FindNamespace(CStringId("bad")), nullptr);

		// Scripts read the constants; a second declaration into the same
		// context is refused.
		ASSERT_TRUE(s.Lower("outI = constants.gameplay.difficulty.max + constants.build.tags.ps5;")) << s.MessageText();
		u32	lanes[4] = {};
		// The addition is folded by the optimizer, so the optimized IR is read: 9 from the project
		// constant plus 8 for ps5 gives 17.
		ASSERT_TRUE(StoredConstant(*s.Optimized(0x003FF), "outI", lanes));
		EXPECT_EQ(lanes[0], 17u);
		EXPECT_FALSE(DeclareProjectConstants(s.m_Env));
	}

	TEST_F(ScriptsConstants, ProjectListChangesRebuildTheSharedContext)
	{
		ASSERT_TRUE(m_Scope.m_Ok);
		// Acquiring once makes sure the context is built before the count is taken, so that the
		// first build isn't mistaken for a rebuild.
		ASSERT_NE(CParticlesInternals::AcquireSharedSymbols(), nullptr);
		CParticlesInternals::ReleaseSharedSymbols();
		const u32	builds = CParticlesInternals::_SharedSymbolsBuildCount();
		// The list changes while no one holds the context. The next acquire must then build
		// exactly once more.
		Load(GlobalConstants::List_CollisionFilters, { { CString("Player"), CString(), 1 } });
		SCompilerEnvironment	*env = CParticlesInternals::AcquireSharedSymbols();
		ASSERT_NE(env, nullptr);
		EXPECT_EQ(CParticlesInternals::_SharedSymbolsBuildCount(), builds + 1);
		// The symbol is read before the release, while the environment is still held.
		EXPECT_EQ(Value(Find(*env, "constants.physics.collisionFilters", "Player")), 1);
		CParticlesInternals::ReleaseSharedSymbols();
		// Emptying a list is a change like filling it, so the second acquire brings the count to
		// builds + 2.
		GlobalConstants::Assign(GlobalConstants::List_CollisionFilters, TMemoryView<const SGlobalConstant>(), true);
		ASSERT_NE(CParticlesInternals::AcquireSharedSymbols(), nullptr);
		CParticlesInternals::ReleaseSharedSymbols();
		EXPECT_EQ(CParticlesInternals::_SharedSymbolsBuildCount(), builds + 2);
	}
}
