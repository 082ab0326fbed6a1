// Payload paths played as the host plays them, from the source (compiled in
// memory) and from its bake, checked on the drawn particles:
// - a spatial payload element computed at evolve reaches the query that
//   reads it: neighbours.qwfx with its query turned into the largest "Heat"
//   among the neighbours within 1.1, and "Heat" computed by an evolve script
//   (its column on the grid, plus 1) instead of the constant 1;
// - an event payload appended without a type takes its value's: beacon.qwfx
//   with the append's "PayloadType" removed, its sparks still sized by the
//   0.75 they extract as a float.
#include "host_sample_bake.h"
#include "host_drawn_quads.h"
#include "host_scene.h"
#include "host_test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwHost;
	using namespace QwHostCheck;

	std::string	EvolvedSpatialPayload()
	{
		std::string	s = ReadText(SamplePath("neighbours"));
		s = Replaced(s, "\t\t\"$00000108\",\n\t};", "\t\t\"$00000108\",\n\t\t\"$00000109\",\n\t};");
		s = Replaced(s, "\tQueryType = NeighborCount;\n", "\tQueryType = Max;\n\tPayloadName = \"Heat\";\n\tPayloadType = float;\n");
		// The query's value and the script reading it are floats now.
		s = Replaced(s, "\tType = int;\n\tOwner = \"$00000105\";\n\tBaseType = int;\n\tConnectedPins", "\tType = float;\n\tOwner = \"$00000105\";\n\tBaseType = float;\n\tConnectedPins");
		s = Replaced(s, "\tType = int;\n\tOwner = \"$00000106\";\n\tBaseType = int;\n", "\tType = float;\n\tOwner = \"$00000106\";\n\tBaseType = float;\n");
		s = Replaced(s, "\tBaseType = float;\n\tValueF = float4(1.0000000e+00, 0.0000000e+00, 0.0000000e+00, 0.0000000e+00);\n}",
					 "\tBaseType = float;\n\tConnectedPins = {\n\t\t\"$00000191\",\n\t};\n}");
		if (s.empty())
			return s;
		return s + "CParticleNodeScript\t$00000109\n{\n\tOutputPins = {\n\t\t\"$00000191\",\n\t};\n"
				   "\tExpression = \"heat = float(sim.selfId().x % 4) + 1.0;\\n\";\n\tExecStage = Evolve;\n}\n"
				   "CParticleNodePinOut\t$00000191\n{\n\tSelfName = \"heat\";\n\tOwner = \"$00000109\";\n\tConnectedPins = {\n\t\t\"$00000132\",\n\t};\n}\n";
	}

	std::string	UntypedEventPayload()
	{
		const std::string	s = ReadText(SamplePath("beacon"));
		const size_t		append = s.find("CParticleNodeEventPayloadAppend");
		return append != std::string::npos ? Replaced(s, "\tPayloadType = float;\n", "", append) : std::string();
	}

	// Every particle of the 4 x 4 grid sized 0.04 times the largest "Heat"
	// (column + 1) within 1.1 of it: its right neighbour's, or its own at the
	// right edge. The first frame queries what no stage inserted yet.
	void	ExpectLargestNeighbourHeat(const std::vector<SQuad> &quads, u32 frame)
	{
		ASSERT_EQ(quads.size(), 16u);
		for (const SQuad &q : quads)
		{
			if (frame == 1)
				continue;
			const float	column = std::round(q.m_X + 1.5f);
			EXPECT_NEAR(q.m_Half, 0.04f * (std::min(column + 1.0f, 3.0f) + 1.0f), 1e-5f) << "particle at " << q.m_X << ", " << q.m_Y;
		}
	}

	// The beacon at (-1, 0) of size 0.5, and one spark a frame at (1, 0),
	// each of the size it extracted.
	void	ExpectSparksOfTheirHeat(const std::vector<SQuad> &quads, u32 frame)
	{
		ASSERT_EQ(quads.size(), 1u + frame);
		u32	sparks = 0;
		for (const SQuad &q : quads)
		{
			const bool	spark = q.m_X > 0.0f;
			sparks += spark ? 1u : 0u;
			EXPECT_NEAR(q.m_X, spark ? 1.0f : -1.0f, 1e-5f);
			EXPECT_NEAR(q.m_Half, spark ? 0.75f : 0.5f, 1e-5f);
		}
		EXPECT_EQ(sparks, frame);
	}
}

TEST(HostPayloadPaths, PayloadsReachTheirReadersFromTheSourceAndTheBake)
{
	const CTestFolder	folder("qw_host_payload_paths");
	ASSERT_TRUE(WriteText(folder.Path() + "/billboard.qwma", ReadText(std::string(QW_HOST_SAMPLES_DIR) + "/billboard.qwma")));
	const struct
	{
		const char	*m_Name;
		std::string	m_Source;
		std::function<void(const std::vector<SQuad>&, u32)>	m_Expect;
	}	paths[] =
	{
		{ "spatial_evolved", EvolvedSpatialPayload(), &ExpectLargestNeighbourHeat },
		{ "event_untyped", UntypedEventPayload(), &ExpectSparksOfTheirHeat },
	};
	for (const auto &p : paths)
	{
		SCOPED_TRACE(p.m_Name);
		ASSERT_FALSE(p.m_Source.empty());
		const std::string	source = folder.Path() + "/" + p.m_Name + ".qwfx";
		ASSERT_TRUE(WriteText(source, p.m_Source));
		for (const std::string &path : SourceAndBake(source, folder.Path()))
		{
			SCOPED_TRACE(path);
			ASSERT_FALSE(path.empty());
			CHostScene	scene;
			ASSERT_TRUE(scene.Read(path.c_str(), stderr) && scene.Start(stderr));
			PlayFrames(scene, 3, p.m_Expect);
		}
	}
}
