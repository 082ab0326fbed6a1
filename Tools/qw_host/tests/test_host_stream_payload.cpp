// A layer spawned by a stream event generator reads its payload, played from
// its source as the host plays it: one particle generates an event per point
// of a recorded simulation cache, and every particle of the layer those
// events spawn reads, when it is spawned, the position its point has in the
// cache at that time, and is drawn there.
#include "host_scene.h"
#include "host_test_files.h"

#include "event_stream_cache.h"

#include "ps_descriptor.h"
#include "ps_mediums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwHost;
	using namespace QwHostCheck;

	// Four points, recorded at 0, 0.5 and 1 s: point k stands at
	// (k - 1.5, j - 1, 0) in frame j. All four are there from the first frame,
	// so that the events of the first update are all there are.
	constexpr u32	kPoints = 4;
	float	PointX(u32 k) { return float(k) - 1.5f; }
	float	FrameY(u32 j) { return float(j) - 1.0f; }

	std::vector<u8>	CacheBytes()
	{
		using namespace QwEventStreamTest;
		const std::vector<SCacheField>	fields = { { "pos", 3, 1 } };
		std::vector<SCacheFrame>		frames;
		for (u32 j = 0; j < 3; ++j)
		{
			SCacheFrame	frame;
			frame.m_Time = 0.5f * float(j);
			frame.m_Points = kPoints;
			frame.m_Records = kPoints;
			frame.m_Block = Block(fields, kPoints, [j](u32, u32 r, u32 c)
			{
				const float	v = c == 0 ? PointX(r) : c == 1 ? FrameY(j) : 0.0f;
				u32			bits;
				std::memcpy(&bits, &v, 4);
				return bits;
			});
			frames.push_back(frame);
		}
		return QwEventStreamTest::CacheBytes(fields, frames);
	}

	// Layer "Emitter": one particle whose stream event generator plays the
	// cache along the effect's age (from the previous frame's age to this
	// one's) and sends its events out as "Points". Layer "Points": spawned by
	// them, each particle extracts "pos" when it is spawned and is drawn there.
	std::string	Effect(const std::string &cachePath)
	{
		std::string	text = R"(Version = 2.24.0.1;
CParticleNodeGraph	$00000100
{
	CustomName = "Emitter";
	Public = true;
	Nodes = {
		"$00000101",
		"$00000102",
		"$00000103",
		"$00000105",
		"$00000106",
	};
}
CParticleNodeScript	$00000101
{
	OutputPins = {
		"$00000111",
		"$00000112",
	};
	Expression = "cur = effect.age();\nprev = cur - scene.dt;\n";
	ExecStage = Evolve;
}
CParticleNodePinOut	$00000111
{
	SelfName = "cur";
	Owner = "$00000101";
	ConnectedPins = {
		"$00000124",
	};
}
CParticleNodePinOut	$00000112
{
	SelfName = "prev";
	Owner = "$00000101";
	ConnectedPins = {
		"$00000123",
	};
}
CParticleNodeStreamEventGenerator	$00000102
{
	InputPins = {
		"$00000121",
		"$00000122",
		"$00000123",
		"$00000124",
	};
	OutputPins = {
		"$00000125",
		"$00000126",
	};
}
CParticleNodePinIn	$00000121
{
	SelfName = "Accum";
	Type = int2;
	Owner = "$00000102";
	BaseType = int2;
}
CParticleNodePinIn	$00000122
{
	SelfName = "EventStream";
	Type = dataEventStream;
	Owner = "$00000102";
	BaseType = dataEventStream;
	ConnectedPins = {
		"$00000131",
	};
}
CParticleNodePinIn	$00000123
{
	SelfName = "TimeCursorPrev";
	Type = float;
	Owner = "$00000102";
	BaseType = float;
	ConnectedPins = {
		"$00000112",
	};
}
CParticleNodePinIn	$00000124
{
	SelfName = "TimeCursor";
	Type = float;
	Owner = "$00000102";
	BaseType = float;
	ConnectedPins = {
		"$00000111",
	};
}
CParticleNodePinOut	$00000125
{
	SelfName = "Accum";
	Type = int2;
	Owner = "$00000102";
	BaseType = int2;
}
CParticleNodePinOut	$00000126
{
	SelfName = "Signal";
	Type = event;
	Owner = "$00000102";
	BaseType = event;
	ConnectedPins = {
		"$00000151",
	};
}
CParticleNodeSamplerData_EventStream	$00000103
{
	OutputPins = {
		"$00000131",
	};
	ResourceDesc = "$00000104";
}
CParticleNodePinOut	$00000131
{
	SelfName = "Data";
	Type = dataEventStream;
	Owner = "$00000103";
	BaseType = dataEventStream;
	ConnectedPins = {
		"$00000122",
	};
}
CResourceDescriptor_EventStream	$00000104
{
	EventSource = External;
	EventStreamResource = "@CACHE@";
}
CParticleNodeTemplateExport	$00000105
{
	InputPins = {
		"$00000151",
	};
	ExportedName = "Points";
	ExportedType = event;
	Type = Output;
}
CParticleNodePinIn	$00000151
{
	SelfName = "Value";
	Type = event;
	Owner = "$00000105";
	BaseType = event;
	ConnectedPins = {
		"$00000126",
	};
}
CParticleNodeSetLife	$00000106
{
	InputPins = {
		"$00000161",
	};
	InfiniteLifeCheck = false;
}
CParticleNodePinIn	$00000161
{
	SelfName = "Life";
	Type = float;
	Owner = "$00000106";
	BaseType = float;
	ValueF = float4(1.0000000e+01, 0.0000000e+00, 0.0000000e+00, 0.0000000e+00);
}
CParticleNodeGraph	$00000300
{
	CustomName = "Points";
	Public = true;
	Nodes = {
		"$00000301",
		"$00000302",
		"$00000303",
		"$00000304",
		"$00000305",
	};
}
CParticleNodeEventParent	$00000301
{
	OutputPins = {
		"$00000311",
	};
}
CParticleNodePinOut	$00000311
{
	SelfName = "Signal";
	Type = event;
	Owner = "$00000301";
	BaseType = event;
	ConnectedPins = {
		"$00000321",
	};
}
CParticleNodeEventPayloadExtract	$00000302
{
	InputPins = {
		"$00000321",
		"$00000322",
	};
	OutputPins = {
		"$00000323",
		"$00000324",
		"$00000325",
	};
	PayloadName = "pos";
	PayloadType = float3;
}
CParticleNodePinIn	$00000321
{
	SelfName = "Signal";
	Type = event;
	Owner = "$00000302";
	BaseType = event;
	ConnectedPins = {
		"$00000311",
	};
}
CParticleNodePinIn	$00000322
{
	SelfName = "DefaultValue";
	Type = float3;
	Owner = "$00000302";
	BaseType = float3;
}
CParticleNodePinOut	$00000323
{
	SelfName = "Signal";
	Type = event;
	Owner = "$00000302";
	BaseType = event;
}
CParticleNodePinOut	$00000324
{
	SelfName = "Value";
	Type = float3;
	Owner = "$00000302";
	BaseType = float3;
	ConnectedPins = {
		"$00000341",
	};
}
CParticleNodePinOut	$00000325
{
	SelfName = "Found";
	Type = bool;
	Owner = "$00000302";
	BaseType = bool;
}
CParticleNodeScript	$00000303
{
	OutputPins = {
		"$00000331",
		"$00000332",
		"$00000333",
	};
	Expression = "s = 0.1;\nc = float4(1.0, 1.0, 1.0, 1.0);\nl = 10.0;\n";
	ExecStage = Spawn;
}
CParticleNodePinOut	$00000331
{
	SelfName = "s";
	Owner = "$00000303";
	ConnectedPins = {
		"$00000342",
	};
}
CParticleNodePinOut	$00000332
{
	SelfName = "c";
	Owner = "$00000303";
	ConnectedPins = {
		"$00000343",
	};
}
CParticleNodePinOut	$00000333
{
	SelfName = "l";
	Owner = "$00000303";
	ConnectedPins = {
		"$00000351",
	};
}
CParticleNodeRendererBillboard	$00000304
{
	InputPins = {
		"$00000341",
		"$00000342",
		"$00000343",
	};
	Material = "billboard.qwma";
	RendererFeatures = {
		"GeometryBillboard",
		"Diffuse",
		"Transparent",
	};
}
CParticleNodePinIn	$00000341
{
	SelfName = "General.Position";
	Type = float3;
	Owner = "$00000304";
	BaseType = float3;
	ConnectedPins = {
		"$00000324",
	};
}
CParticleNodePinIn	$00000342
{
	SelfName = "General.Size";
	Type = float;
	Owner = "$00000304";
	BaseType = float;
	ConnectedPins = {
		"$00000331",
	};
}
CParticleNodePinIn	$00000343
{
	SelfName = "Diffuse.Color";
	Type = float4;
	Owner = "$00000304";
	BaseType = float4;
	ConnectedPins = {
		"$00000332",
	};
}
CParticleNodeSetLife	$00000305
{
	InputPins = {
		"$00000351",
	};
	InfiniteLifeCheck = false;
}
CParticleNodePinIn	$00000351
{
	SelfName = "Life";
	Type = float;
	Owner = "$00000305";
	BaseType = float;
	ConnectedPins = {
		"$00000333",
	};
}
CParticleNodeGraph	$00000200
{
	CustomName = "Layers";
	Public = true;
	Nodes = {
		"$00000201",
		"$00000202",
		"$00000203",
	};
	Timeline = "$00000230";
	GraphType = Event;
}
CResourceDescriptor_EventStream	$00000231
{
	Times = {
		0.0000000e+00,
	};
}
CParticleTimelineTrack	$00000232
{
	CustomName = "Start";
	EventStream = "$00000231";
}
CParticleTimeline	$00000230
{
	Tracks = {
		"$00000232",
	};
}
CParticleNodeEventStart	$00000201
{
	OutputPins = {
		"$00000211",
	};
	EventName = "Start";
}
CParticleNodePinOut	$00000211
{
	SelfName = "Signal";
	Type = event;
	Owner = "$00000201";
	BaseType = event;
	ConnectedPins = {
		"$00000221",
	};
}
CParticleNodeLayer	$00000202
{
	InputPins = {
		"$00000221",
	};
	OutputPins = {
		"$00000222",
	};
	NodeGraph = "$00000100";
}
CParticleNodePinIn	$00000221
{
	SelfName = "Spawn";
	Type = event;
	Owner = "$00000202";
	BaseType = event;
	ConnectedPins = {
		"$00000211",
	};
}
CParticleNodePinOut	$00000222
{
	SelfName = "Points";
	Type = event;
	Owner = "$00000202";
	BaseType = event;
	ConnectedPins = {
		"$00000223",
	};
}
CParticleNodeLayer	$00000203
{
	InputPins = {
		"$00000223",
	};
	NodeGraph = "$00000300";
}
CParticleNodePinIn	$00000223
{
	SelfName = "Spawn";
	Type = event;
	Owner = "$00000203";
	BaseType = event;
	ConnectedPins = {
		"$00000222",
	};
}
CParticleEffect	$00000400
{
	LayerGraph = "$00000200";
}
)";
		const std::string	marker = "@CACHE@";
		text.replace(text.find(marker), marker.size(), cachePath);
		return text;
	}

	// The scene's one layer with renderers.
	const CParticleMedium	*RenderedMedium(CParticleMediumCollection &collection)
	{
		const CParticleMedium	*found = nullptr;
		collection.LockMediumsRead();
		for (const PParticleMedium &medium : collection.MediumsLocked())
		{
			if (medium->Descriptor() != nullptr && medium->Descriptor()->RendererCount() != 0)
				found = medium.Get();
		}
		collection.UnlockMediumsRead();
		return found;
	}

	// The centres of the quads drawn (four vertices each), by x.
	std::vector<CFloat3>	QuadCentres(CHostScene &scene)
	{
		SCamera	camera;
		EXPECT_TRUE(BuildCamera(CFloat3(0.0f, 0.0f, 10.0f), CFloat3(0.0f), 60.0f, 64, 64, camera));
		CTriangleCapture	capture;
		EXPECT_TRUE(scene.Renderer().RenderFrame(camera, capture));
		std::vector<CFloat3>	centres;
		for (u32 b = 0; b < capture.BatchCount(); ++b)
		{
			const TMemoryView<const CFloat3>	p = capture.Positions(b);
			for (u32 q = 0; q + 4 <= p.Count(); q += 4)
				centres.push_back((p[q] + p[q + 1] + p[q + 2] + p[q + 3]) * 0.25f);
		}
		std::sort(centres.begin(), centres.end(), [](const CFloat3 &a, const CFloat3 &b) { return a.x() < b.x(); });
		return centres;
	}
}

TEST(HostStreamPayload, SpawnedParticlesStandWhereTheirPointsWereRecorded)
{
	const CTestFolder	folder("qw_host_stream_payload");
	const std::string	&root = folder.Path();
	const std::vector<u8>	cache = CacheBytes();
	ASSERT_TRUE(WriteBytes(root + "/points.qwsc", cache.data(), cache.size()));
	const std::string	material = ReadText(std::string(QW_HOST_SAMPLES_DIR) + "/billboard.qwma");
	ASSERT_TRUE(WriteBytes(root + "/billboard.qwma", material.data(), material.size()));
	// The effect names the cache by its path in the pack, the folder that the
	// host opens for the effect.
	const std::string	effect = Effect("points.qwsc");
	ASSERT_TRUE(WriteBytes(root + "/stream.qwfx", effect.data(), effect.size()));
	{
		CHostScene	scene;
		ASSERT_TRUE(scene.Read((root + "/stream.qwfx").c_str(), stderr) && scene.Start(stderr));
		// Spawned in the first update, at the effect's age 0: each particle
		// reads its own point as recorded at 0 s, and stays there while the
		// stream plays on.
		for (u32 frames : { 1u, 30u })
		{
			SCOPED_TRACE(frames);
			for (u32 f = 0; f < frames; ++f)
			{
				scene.Collection().UpdateDt(1.0f / 60.0f);
				scene.Collection().UpdateFence(CEvent::Infinite);
			}
			const CParticleMedium	*points = RenderedMedium(scene.Collection());
			ASSERT_NE(points, nullptr);
			ASSERT_NE(points->Storage(), nullptr);
			EXPECT_EQ(points->Storage()->ParticleCount(), kPoints);
			const std::vector<CFloat3>	centres = QuadCentres(scene);
			ASSERT_EQ(centres.size(), size_t(kPoints));
			for (u32 k = 0; k < kPoints; ++k)
			{
				EXPECT_NEAR(centres[k].x(), PointX(k), 1e-4f) << k;
				EXPECT_NEAR(centres[k].y(), FrameY(0), 1e-4f) << k;
				EXPECT_NEAR(centres[k].z(), 0.0f, 1e-4f) << k;
			}
		}
	}
}
