// Build versions, followed from an effect's source to its drawn frame: a copy
// of the grid16 sample whose script and graph depend on the build's tags,
// baked as the host bakes it for two editor build versions, each bake then
// played and drawn as the host plays it.
// - "Editor" holds desktop: the script's version(desktop) block colours the
//   particles red; "AllMobile" does not, and they stay green.
// - constants.build.tags.currentMask() sets the blue channel for mobile.
// - A build-tag node testing mobile picks the billboards' size.
// - A version block that no tag selects changes nothing, whatever it assigns.
// - A source played as it is compiles with the tags its bake gets by default,
//   and into the very programs of that bake, whatever its bake
//   configuration (the editor's, or its own .qwcf) says of the mode, the
//   compiler switches and the build versions.
#include "host_bake.h"
#include "host_drawn_quads.h"
#include "host_sample_bake.h"
#include "host_scene.h"
#include "host_test_files.h"
#include "qw_captured_stream.h"

#include "ps_bytecode_cache.h"
#include "ps_descriptor.h"
#include "ps_event_connection_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwHost;
	using namespace QwHostCheck;

	const std::string	kSamples = QW_HOST_SAMPLES_DIR;

	// A script each of whose outputs shows another of the build's tags: red
	// on desktop (green elsewhere), blue on mobile, and `big` on mobile
	// through the build-tag node (Grid16With(.., true)).
	const std::string	kTagScript =
		"int i = sim.selfId().x % 16;\\n"
		"p = float3(float(i % 4) - 1.5, float(i / 4) - 1.5, 0.0);\\n"
		"s = 0.25;\\n"
		"big = 0.4;\\n"
		"version(desktop) { c = float4(1.0, 0.0, 0.0, 1.0); } else { c = float4(0.0, 1.0, 0.0, 1.0); }\\n"
		"int mobile = (constants.build.tags.currentMask() >> constants.build.tags.mobile) & 1;\\n"
		"c = float4(c.x, c.y, float(mobile), 1.0);\\n"
		"l = 10.0;\\n";

	// The grid16 sample's graph with the script's text replaced and, when
	// asked, the size the renderer draws taken through a build-tag node
	// that tests mobile: the script's `big` on a mobile build, its `s`
	// elsewhere. Empty when the sample is not the one these edits expect.
	std::string	Grid16With(const std::string &script, bool sizeByBuildTag)
	{
		std::string			text = ReadText(kSamples + "/grid16.qwfx");
		const std::string	expression = "\tExpression = \"";
		const size_t		begin = text.find(expression);
		const size_t		end = begin != std::string::npos ? text.find("\";\n", begin) : std::string::npos;
		if (end == std::string::npos)
			return std::string();
		text.replace(begin + expression.size(), end - begin - expression.size(), script);
		if (!sizeByBuildTag)
			return text;
		// Pin s feeds the node's ValueIfFalse, a new pin big its Value, and the
		// node's output the renderer's size.
		const std::string	edits[][2] =
		{
			{ "\t\t\"$00000103\",\n\t};\n}\nCParticleNodeScript", "\t\t\"$00000103\",\n\t\t\"$00000104\",\n\t};\n}\nCParticleNodeScript" },
			{ "\t\t\"$00000114\",\n\t};\n\tExpression", "\t\t\"$00000114\",\n\t\t\"$00000115\",\n\t};\n\tExpression" },
			{ "\tSelfName = \"s\";\n\tOwner = \"$00000101\";\n\tConnectedPins = {\n\t\t\"$00000122\",",
			  "\tSelfName = \"s\";\n\tOwner = \"$00000101\";\n\tConnectedPins = {\n\t\t\"$00000142\"," },
			{ "\tSelfName = \"General.Size\";\n\tType = float;\n\tOwner = \"$00000102\";\n\tBaseType = float;\n\tConnectedPins = {\n\t\t\"$00000112\",",
			  "\tSelfName = \"General.Size\";\n\tType = float;\n\tOwner = \"$00000102\";\n\tBaseType = float;\n\tConnectedPins = {\n\t\t\"$00000143\"," },
		};
		for (const auto &edit : edits)
		{
			const size_t	at = text.find(edit[0]);
			if (at == std::string::npos)
				return std::string();
			text.replace(at, edit[0].size(), edit[1]);
		}
		text += "CParticleNodePinOut\t$00000115\n{\n\tSelfName = \"big\";\n\tOwner = \"$00000101\";\n\tConnectedPins = {\n\t\t\"$00000141\",\n\t};\n}\n"
				"CParticleNodeStaticBuildTagIf\t$00000104\n{\n\tInputPins = {\n\t\t\"$00000141\",\n\t\t\"$00000142\",\n\t};\n"
				"\tOutputPins = {\n\t\t\"$00000143\",\n\t};\n\tVersions = {\n\t\t\"mobile\",\n\t};\n}\n"
				"CParticleNodePinIn\t$00000141\n{\n\tSelfName = \"Value\";\n\tOwner = \"$00000104\";\n\tConnectedPins = {\n\t\t\"$00000115\",\n\t};\n}\n"
				"CParticleNodePinIn\t$00000142\n{\n\tSelfName = \"ValueIfFalse\";\n\tOwner = \"$00000104\";\n\tConnectedPins = {\n\t\t\"$00000112\",\n\t};\n}\n"
				"CParticleNodePinOut\t$00000143\n{\n\tSelfName = \"Value\";\n\tOwner = \"$00000104\";\n\tConnectedPins = {\n\t\t\"$00000122\",\n\t};\n}\n";
		return text;
	}

	// What every particle of one frame is drawn with.
	struct SDrawn
	{
		u32		m_Count = 0;
		float	m_Half = 0.0f;
		CFloat4	m_Color = CFloat4(0.0f);
		bool	m_Uniform = true;		// every quad alike
	};

	// What a started scene draws after one frame.
	SDrawn	DrawnAfterOneFrame(CHostScene &scene)
	{
		SDrawn	drawn;
		AdvanceFrames(scene, 1);
		const std::vector<SQuad>	quads = DrawnQuads(scene);
		drawn.m_Count = u32(quads.size());
		if (quads.empty())
			return drawn;
		drawn.m_Half = quads[0].m_Half;
		drawn.m_Color = quads[0].m_Color;
		for (const SQuad &q : quads)
			drawn.m_Uniform = drawn.m_Uniform && std::abs(q.m_Half - drawn.m_Half) < 1e-5f && q.m_Color == drawn.m_Color;
		return drawn;
	}

	SDrawn	PlayOneFrame(const std::string &path)
	{
		CHostScene				scene;
		QwTest::CCapturedStream	errors;
		const bool	started = scene.Read(path.c_str(), errors.File()) && scene.Start(errors.File());
		EXPECT_TRUE(started) << path << ": " << errors.Text();
		return started ? DrawnAfterOneFrame(scene) : SDrawn();
	}

	void	ExpectDrawn(const SDrawn &drawn, float half, const CFloat4 &color)
	{
		EXPECT_EQ(drawn.m_Count, 16u);
		EXPECT_TRUE(drawn.m_Uniform);
		EXPECT_NEAR(drawn.m_Half, half, 1e-4f);
		for (u32 i = 0; i < 4; ++i)
			EXPECT_FLOAT_EQ(drawn.m_Color[i], color[i]) << "channel " << i;
	}

	// The bytecode of every program of every layer the effect plays, layer
	// by layer, back end by back end, each in whole 32-bit words.
	std::vector<std::vector<u8>>	Programs(const CParticleEffect &effect)
	{
		std::vector<std::vector<u8>>		programs;
		const TRefPtr<CEventConnectionMap>	map = effect.ConnectionMap();
		EXPECT_NE(map, nullptr);
		if (map == nullptr)
			return programs;
		for (const CEventConnectionMap::SLayerSlot &slot : map->m_LayerSlots)
		{
			const CParticleDescriptor	*d = slot.m_Descriptor.Get();
			if (d == nullptr)
				continue;
			for (const TArray<SBackendPrograms> *backends : { &d->m_Implementation.m_Backends, &d->m_Implementation.m_EventBackends })
			{
				for (const SBackendPrograms &backend : *backends)
				{
					for (const TRefPtr<CBytecodeCache> &program : backend.m_Programs)
					{
						if (program == nullptr)
							continue;
						// A bake keeps a program in 32-bit words: the compile's
						// bytes, then zeros.
						programs.emplace_back(program->m_Blob.Data(), program->m_Blob.Data() + program->m_Blob.Count());
						programs.back().resize((programs.back().size() + 3) & ~size_t(3), 0);
					}
				}
			}
		}
		return programs;
	}

	class HostVersions : public ::testing::Test
	{
	protected:

		// The effect written beside the samples' billboard material, its path.
		std::string	Write(const char *name, const std::string &effect)
		{
			EXPECT_FALSE(effect.empty()) << "the grid16 sample is not the one this test edits";
			const std::string	path = m_Folder.Path() + "/" + name + ".qwfx";
			EXPECT_TRUE(WriteText(m_Folder.Path() + "/billboard.qwma", ReadText(kSamples + "/billboard.qwma")));
			EXPECT_TRUE(WriteText(path, effect));
			return path;
		}

		// The source baked as the host bakes it, for the editor build version
		// `version` (null: the host's default); the bake's path.
		std::string	Bake(const std::string &source, const char *version)
		{
			const std::string	baked = source.substr(0, source.size() - 5) + "_" + (version != nullptr ? version : "default") + ".qwb";
			SBakeOptions	options;
			options.m_SourcePath = source.c_str();
			options.m_OutPath = baked.c_str();
			options.m_BuildVersion = version;
			QwTest::CCapturedStream	out, errors;
			EXPECT_EQ(BakeEffect(options, out.File(), errors.File()), 0) << errors.Text();
			EXPECT_EQ(errors.Text(), "");
			return baked;
		}

		const CTestFolder	m_Folder{"qw_host_versions"};
	};
}

TEST_F(HostVersions, OneSourceBakedForTwoBuildVersionsPlaysEachVersion)
{
	const std::string	source = Write("versions", Grid16With(kTagScript, true));
	struct SCase { const char *m_Version; float m_Half; CFloat4 m_Color; };
	const SCase	cases[] =
	{
		{ "Editor", 0.25f, CFloat4(1.0f, 0.0f, 0.0f, 1.0f) },		// editor, desktop, windows, macos, linux
		{ "AllMobile", 0.4f, CFloat4(0.0f, 1.0f, 1.0f, 1.0f) },		// mobile, android, ios
	};
	for (const SCase &c : cases)
	{
		SCOPED_TRACE(c.m_Version);
		ExpectDrawn(PlayOneFrame(Bake(source, c.m_Version)), c.m_Half, c.m_Color);
	}
}

// Tried with --play before it is baked, a source draws what its default bake
// draws: the editor's tags, desktop's colour and not mobile's size.
TEST_F(HostVersions, APlayedSourceDrawsAsItsDefaultBake)
{
	const std::string	source = Write("played", Grid16With(kTagScript, true));
	const CFloat4		red(1.0f, 0.0f, 0.0f, 1.0f);
	for (const std::string &path : { source, Bake(source, nullptr) })
	{
		SCOPED_TRACE(path);
		ExpectDrawn(PlayOneFrame(path), 0.25f, red);
	}
}

// Played as it is, a source runs the programs its default bake runs: the
// build version that bake plays, compiled in its mode, with its compiler
// switches and its tags. The bake configuration is the editor's, or the
// source's own .qwcf: a mode of its own, switches that keep user debug,
// versions without "Default" (the first is played) or with it.
TEST_F(HostVersions, APlayedSourceRunsTheProgramsOfItsDefaultBake)
{
	const std::string	effect = Grid16With(kTagScript, true);
	const struct { const char *m_Name; const char *m_Config; CFloat4 m_Color; float m_Half; } cases[] =
	{
		{ "editor", nullptr, CFloat4(1.0f, 0.0f, 0.0f, 1.0f), 0.25f },
		{ "unoptimised", "\tCompilerSwitches = \"-O0\";\n", CFloat4(0.0f, 1.0f, 0.0f, 1.0f), 0.25f },
		{ "user_debug", "\tBuildVersions = {\n\t\t\"Default: desktop\",\n\t};\n\tCompilerSwitches = \"--user-debug --no-sam-cfl -O1\";\n",
		  CFloat4(1.0f, 0.0f, 0.0f, 1.0f), 0.25f },
		{ "first_version", "\tBuildVersions = {\n\t\t\"Phone: mobile\",\n\t\t\"Desktop: desktop\",\n\t};\n", CFloat4(0.0f, 1.0f, 1.0f, 1.0f), 0.4f },
		{ "default_version", "\tBuildVersions = {\n\t\t\"Phone: mobile\",\n\t\t\"Default: mobile, desktop\",\n\t};\n\tCompilerSwitches = \"-O3\";\n",
		  CFloat4(1.0f, 0.0f, 1.0f, 1.0f), 0.4f },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		const std::string	source = Write(c.m_Name, effect);
		if (c.m_Config != nullptr)
		{
			ASSERT_TRUE(WriteText(m_Folder.Path() + "/" + c.m_Name + ".qwcf", std::string("Version = 2.24.0.1;\nCOvenBakeConfig_Particle\t$00000001\n{\n") + c.m_Config + "}\n"));
		}
		const std::string	baked = m_Folder.Path() + "/" + c.m_Name + ".qwb";
		ASSERT_TRUE(BakeSample(source, baked));
		std::vector<std::vector<u8>>	programs[2];
		for (u32 i = 0; i < 2; ++i)
		{
			const std::string	&path = i == 0 ? source : baked;
			SCOPED_TRACE(path);
			CHostScene				scene;
			QwTest::CCapturedStream	errors;
			ASSERT_TRUE(scene.Read(path.c_str(), errors.File()) && scene.Start(errors.File())) << errors.Text();
			programs[i] = Programs(*scene.Effect());
			ExpectDrawn(DrawnAfterOneFrame(scene), c.m_Half, c.m_Color);
		}
		EXPECT_FALSE(programs[0].empty());
		EXPECT_TRUE(programs[0] == programs[1]) << programs[0].size() << " programs from the source, " << programs[1].size() << " from the bake";
	}
}

// A block that no tag selects and that has no else part (or an empty one)
// becomes nothing: the outputs it assigns keep the values the rest of the
// script gives them, from the source as from a bake.
TEST_F(HostVersions, AVersionBlockNoTagSelectsChangesNothing)
{
	const std::string	head = "int i = sim.selfId().x % 16;\\np = float3(float(i % 4) - 1.5, float(i / 4) - 1.5, 0.0);\\nl = 10.0;\\n";
	const struct { const char *m_Name; const char *m_Script; }	cases[] =
	{
		{ "after", "s = 0.25;\\nc = float4(0.0, 1.0, 0.0, 1.0);\\nversion(foo) { s = 0.5; }\\n" },
		{ "between", "s = 0.25;\\nversion(foo) { s = 0.5; }\\nc = float4(0.0, 1.0, 0.0, 1.0);\\n" },
		{ "empty_else", "s = 0.25;\\nc = float4(0.0, 1.0, 0.0, 1.0);\\nversion(foo) { s = 0.5; } else { }\\n" },
		{ "else_kept", "s = 0.25;\\nversion(foo) { c = float4(1.0, 1.0, 1.0, 1.0); s = 0.5; } else { c = float4(0.0, 1.0, 0.0, 1.0); }\\n" },
		{ "nested", "s = 0.25;\\nc = float4(0.0, 1.0, 0.0, 1.0);\\nversion(desktop) { version(foo) { s = 0.5; } }\\n" },
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.m_Name);
		const std::string	source = Write(c.m_Name, Grid16With(head + c.m_Script, false));
		for (const std::string &path : { source, Bake(source, "Editor") })
		{
			SCOPED_TRACE(path);
			ExpectDrawn(PlayOneFrame(path), 0.25f, CFloat4(0.0f, 1.0f, 0.0f, 1.0f));
		}
	}
}
