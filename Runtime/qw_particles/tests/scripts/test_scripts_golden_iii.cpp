// The context as the particles library builds it, with the installed
// groups: every group declares, and the event, random, spatial-layer and
// transform built-ins (names, overloads, link names, methods of the event
// and spatial-layer types) match the checked-in golden list.
#include "scripts_groups_fixture.h"

#include "ps_scripts_events.h"
#include "ps_scripts_random.h"
#include "ps_scripts_samplers.h"
#include "ps_scripts_spatial.h"
#include "ps_scripts_transforms.h"

#include "cp_type_library.h"

#include <fstream>
#include <sstream>

using namespace QwScriptsTest;
using namespace Flarewisp::ParticleScript;

namespace
{
	// The golden lines of the four groups in one context.
	std::vector<std::string>	GoldenLines(const SCompilerEnvironment &env)
	{
		std::vector<CStringView>	roots = { "trigger", "generate", "buildPayloadElement", "buildPayloadElementD" };
		// The extract functions are taken from the payload kind table, so a kind added there shows
		// up as a difference from the golden list.
		for (u32 k = 0; k < kPayloadElementKindCount; ++k)
			roots.push_back(PayloadElementKinds()[k].m_Extract);
		for (const char *name : { "hasPayloadElement", "rand", "vrand", "madd_loop", "seed_skip", "rand_seed" })
			roots.push_back(CStringView(name));
		for (const CStringView &n : kXFormChainNames)
			roots.push_back(n);
		for (const CStringView &n : kDXFormDXNames)
			roots.push_back(n);
		TArray<CString>	lines;
		EXPECT_TRUE(ListDeclarations(env, TMemoryView<const CStringView>(roots.data(), u32(roots.size())), lines));
		std::vector<std::string>	out;
		for (const CString &l : lines)
			out.push_back(std::string(l.Data(), l.Length()));
		// Methods belong to types and not to the root names listed above, so their lines are made
		// here with a "method " prefix, one for each overload.
		for (const char *typeName : { "particleEvent", "SpatialLayerType" })
		{
			const u32	type = env.m_TypeLibrary->FindTypeId(CStringView(typeName));
			EXPECT_NE(type, Compiler::kInvalidTypeId) << typeName;
			// The failure is already recorded; skipping the type avoids asking for the class of an
			// invalid id and still lists the other one.
			if (type == Compiler::kInvalidTypeId)
				continue;
			for (const CCompilerTypeClass::SMemberFunction &m : env.m_TypeLibrary->TypeClass(type)->MemberFunctions())
			{
				for (u32 o = 0; o < m.m_Overloads.Count(); ++o)
				{
					const CString	link = LinkName(*env.m_TypeLibrary, CStringView(typeName), m.m_Name.View(), m.m_Overloads[o]);
					out.push_back("method " + std::string(link.Data(), link.Length()));
				}
			}
		}
		return out;
	}
}

TEST(ScriptsGoldenIII, InstalledGroupsDeclareAndMatchTheGoldenList)
{
	ASSERT_TRUE(CScriptHarness::SetUpProcess());
	QwParticlesTest::CParticlesScope	scope;
	ASSERT_TRUE(scope.m_Ok);
	// Compares function pointers, so each of these slots must hold exactly the function named
	// here.
	EXPECT_EQ(DeclarationGroup(DeclarationGroup_Transform), &DeclareXFormBuiltins);
	EXPECT_EQ(DeclarationGroup(DeclarationGroup_Samplers), &DeclareSamplers);
	EXPECT_EQ(DeclarationGroup(DeclarationGroup_Random), &DeclareRandomBuiltins);
	EXPECT_EQ(DeclarationGroup(DeclarationGroup_Event), &DeclareEventBuiltins);
	EXPECT_EQ(DeclarationGroup(DeclarationGroup_SpatialLayer), &DeclareSpatialLayerBuiltins);

	for (u32 g = 0; g < DeclarationGroup__Count; ++g)
		EXPECT_NE(DeclarationGroup(g), nullptr) << "slot " << g;
	// This environment is filled by the library's own setup call and not by the test harness, so
	// the installed groups are what gets listed.
	SCompilerEnvironment	env;
	EXPECT_TRUE(Nodegraph::SetupParticleCompilerContext(env)) << "all fourteen groups declare";
	const std::vector<std::string>	lines = GoldenLines(env);

	std::ifstream	file(QW_SCRIPTS_GOLDEN_DIR "/builtins_iii.txt");
	ASSERT_TRUE(file.good()) << "missing golden list";
	std::vector<std::string>	golden;
	for (std::string line; std::getline(file, line); )
	{
		// Blank lines in the golden file are ignored, so they do not shift the positions compared
		// below.
		if (!line.empty())
			golden.push_back(line);
	}
	EXPECT_EQ(lines.size(), golden.size());
	// Lines are compared by position up to the shorter list. One line inserted near the top
	// therefore makes the lines after it differ as well, so look at the first mismatch.
	for (size_t i = 0; i < lines.size() && i < golden.size(); ++i)
		EXPECT_EQ(lines[i], golden[i]) << "line " << i + 1;
	if (lines != golden)
	{
		// Prints the full current list, one entry per line as in the golden file, so that the two
		// can be compared as a whole.
		std::ostringstream	now;
		for (const std::string &l : lines)
			now << l << "\n";
		ADD_FAILURE() << "the declarations list as:\n" << now.str();
	}
}
