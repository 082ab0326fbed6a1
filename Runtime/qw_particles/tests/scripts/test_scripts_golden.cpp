// Golden lists of the declared built-ins: every namespace, symbol and
// overload (as its link name) of a group, compared with the list checked in
// under golden/. Each group adds its row to kGolden. Run with
// QW_UPDATE_SCRIPTS_GOLDEN=1 to rewrite the files from the declarations.
#include "scripts_harness.h"
#include "ps_test_scope.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace QwScriptsTest;
using namespace QwParticlesTest;

namespace
{
	struct SGolden
	{
		const char					*m_File;
		std::vector<const char*>	m_Roots;	// root namespaces (or root symbols) of the group
	};

	const SGolden	kGolden[] =
	{
		{ "constants.txt", { "constants" } },
		{ "debug.txt", { "debug" } },
		{ "effect.txt", { "effect" } },
		{ "eval.txt", { "eval" } },
		{ "scene.txt", { "scene" } },
		{ "sim.txt", { "sim" } },
		{ "self.txt", { "self", "SelfID", "ParentID", "EffectID" } },
		{ "view.txt", { "view" } },
		{ "maths.txt", { "rotate", "orientation_toQuaternion", "orientation_fromQuaternion", "orientation_mult", "orientation_invert",
						 "orientation_axisSide", "orientation_axisUp", "orientation_axisForward", "orientation_nlerp", "orientation_slerp", "noise",
						 "dnoise", "reverse_bits4", "reverse_bits8", "reverse_bits32", "hblerp", "morton_encode2", "morton_encode3", "morton_decode2",
						 "morton_decode3", "blackbody", "rgb2hsv", "hsv2rgb", "safe_normalize", "bias", "srgb2linear", "linear2srgb", "dxdt", "dxdT",
						 "reflect", "legacy" } },
	};

	std::vector<std::string>	ReadLines(const std::string &path)
	{
		std::vector<std::string>	lines;
		std::ifstream	in(path);
		std::string		line;
		while (std::getline(in, line))
		{
			if (!line.empty())
				lines.push_back(line);
		}
		return lines;
	}

	TEST(ScriptsGolden, DeclarationsMatchTheCheckedInLists)
	{
		ASSERT_TRUE(CScriptHarness::SetUpProcess());
		CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		CScriptHarness	s;
		ASSERT_TRUE(s.InitInstalled());
		const bool	update = std::getenv("QW_UPDATE_SCRIPTS_GOLDEN") != nullptr;
		for (const SGolden &g : kGolden)
		{
			std::vector<CStringView>	roots;
			for (const char *r : g.m_Roots)
				roots.push_back(CStringView(r));
			TArray<CString>	lines;
			ASSERT_TRUE(ParticleScript::ListDeclarations(s.m_Env, TMemoryView<const CStringView>(roots.data(), u32(roots.size())), lines));
			std::vector<std::string>	got;
			for (const CString &l : lines)
				got.push_back(l.Data());
			const std::string	path = std::string(QW_SCRIPTS_GOLDEN_DIR) + "/" + g.m_File;
			if (update)
			{
				std::ofstream	out(path);
				for (const std::string &l : got)
					out << l << "\n";
				continue;
			}
			const std::vector<std::string>	expected = ReadLines(path);
			EXPECT_FALSE(expected.empty()) << path;
			EXPECT_EQ(got, expected) << g.m_File;
		}
	}
}
