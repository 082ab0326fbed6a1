// Event threads and spatial payloads through templates, taken from the text
// source of an effect to running particles: what a template's content
// triggers, appends, inserts or sends into a portal reaches the layers and
// the spatial layer outside it; and the stage at which a thread fires, with
// or without a template, when its payload is computed later than its
// trigger.
#include "effect_play_fixture.h"

#include "ps_project_settings.h"
#include "ps_script_compile.h"

#include <algorithm>

namespace
{
	using namespace Flarewisp;
	using namespace QwParticlesTest;

	// The layer "Source" holds two templates: "Fire", whose trigger fires
	// once at spawn and leaves by its event output "Fired", and "Tag", which
	// takes that event in ("In"), appends the element "Life" (the value of
	// its input "Life") and hands it out ("Out"). The layer exports "Out" as
	// its event "Burst", which spawns the layer "Child"; a child lives as
	// long as the "Life" it receives (0, dead at once, when none arrives).
	const char	kEvents[] = R"(Version = 2.24.0.1;
CParticleNodeGraph	$00000100
{
	CustomName = "Fire";
	Public = true;
	Nodes = {
		"$00000101",
		"$00000102",
		"$00000103",
	};
}
CParticleNodeScript	$00000101
{
	OutputPins = {
		"$00000111",
	};
	Expression = "go = true;\n";
	ExecStage = Spawn;
}
CParticleNodePinOut	$00000111
{
	SelfName = "go";
	Owner = "$00000101";
	ConnectedPins = {
		"$00000121",
	};
}
CParticleNodeEventTrigger	$00000102
{
	InputPins = {
		"$00000121",
		"$00000122",
	};
	OutputPins = {
		"$00000123",
	};
	ExecStage = Spawn;
}
CParticleNodePinIn	$00000121
{
	SelfName = "Condition";
	Type = bool;
	Owner = "$00000102";
	BaseType = bool;
	ConnectedPins = {
		"$00000111",
	};
}
CParticleNodePinIn	$00000122
{
	SelfName = "PulseAt";
	Type = float;
	Visible = false;
	Owner = "$00000102";
	BaseType = float;
	ValueF = float4(0.0000000e+00, 0.0000000e+00, 0.0000000e+00, 0.0000000e+00);
}
CParticleNodePinOut	$00000123
{
	SelfName = "Signal";
	Type = event;
	Owner = "$00000102";
	BaseType = event;
	ConnectedPins = {
		"$00000131",
	};
}
CParticleNodeTemplateExport	$00000103
{
	InputPins = {
		"$00000131",
	};
	ExportedName = "Fired";
	ExportedType = event;
	Type = Output;
}
CParticleNodePinIn	$00000131
{
	SelfName = "Value";
	Type = event;
	Owner = "$00000103";
	BaseType = event;
	ConnectedPins = {
		"$00000123",
	};
}
CParticleNodeGraph	$00000200
{
	CustomName = "Tag";
	Public = true;
	Nodes = {
		"$00000201",
		"$00000202",
		"$00000203",
		"$00000204",
	};
}
CParticleNodeTemplateExport	$00000201
{
	InputPins = {
		"$00000211",
	};
	OutputPins = {
		"$00000212",
	};
	ExportedName = "In";
	ExportedType = event;
	Type = Input;
}
CParticleNodePinIn	$00000211
{
	SelfName = "DefaultValue";
	Visible = false;
	Owner = "$00000201";
}
CParticleNodePinOut	$00000212
{
	SelfName = "Value";
	Type = event;
	Owner = "$00000201";
	BaseType = event;
	ConnectedPins = {
		"$00000231",
	};
}
CParticleNodeTemplateExport	$00000202
{
	InputPins = {
		"$00000221",
	};
	OutputPins = {
		"$00000222",
	};
	ExportedName = "Life";
	ExportedType = float;
	Type = Input;
}
CParticleNodePinIn	$00000221
{
	SelfName = "DefaultValue";
	Type = float;
	Visible = false;
	Owner = "$00000202";
	BaseType = float;
}
CParticleNodePinOut	$00000222
{
	SelfName = "Value";
	Type = float;
	Owner = "$00000202";
	BaseType = float;
	ConnectedPins = {
		"$00000232",
	};
}
CParticleNodeEventPayloadAppend	$00000203
{
	InputPins = {
		"$00000231",
		"$00000232",
	};
	OutputPins = {
		"$00000233",
	};
	PayloadName = "Life";
	PayloadType = float;
}
CParticleNodePinIn	$00000231
{
	SelfName = "Signal";
	Type = event;
	Owner = "$00000203";
	BaseType = event;
	ConnectedPins = {
		"$00000212",
	};
}
CParticleNodePinIn	$00000232
{
	SelfName = "Value";
	Type = float;
	Owner = "$00000203";
	BaseType = float;
	ConnectedPins = {
		"$00000222",
	};
}
CParticleNodePinOut	$00000233
{
	SelfName = "Signal";
	Type = event;
	Owner = "$00000203";
	BaseType = event;
	ConnectedPins = {
		"$00000241",
	};
}
CParticleNodeTemplateExport	$00000204
{
	InputPins = {
		"$00000241",
	};
	ExportedName = "Out";
	ExportedType = event;
	Type = Output;
}
CParticleNodePinIn	$00000241
{
	SelfName = "Value";
	Type = event;
	Owner = "$00000204";
	BaseType = event;
	ConnectedPins = {
		"$00000233",
	};
}
CParticleNodeGraph	$00000300
{
	CustomName = "Source";
	Public = true;
	Nodes = {
		"$00000301",
		"$00000302",
		"$00000303",
		"$00000304",
		"$00000305",
	};
}
CParticleNodeTemplate	$00000301
{
	OutputPins = {
		"$00000311",
	};
	SubGraphName = "Fire";
}
CParticleNodePinOut	$00000311
{
	SelfName = "Fired";
	Type = event;
	Owner = "$00000301";
	BaseType = event;
	ConnectedPins = {
		"$00000321",
	};
}
CParticleNodeTemplate	$00000302
{
	InputPins = {
		"$00000321",
		"$00000322",
	};
	OutputPins = {
		"$00000323",
	};
	SubGraphName = "Tag";
}
CParticleNodePinIn	$00000321
{
	SelfName = "In";
	Type = event;
	Owner = "$00000302";
	BaseType = event;
	ConnectedPins = {
		"$00000311",
	};
}
CParticleNodePinIn	$00000322
{
	SelfName = "Life";
	Type = float;
	Owner = "$00000302";
	BaseType = float;
	ConnectedPins = {
		"$00000341",
	};
}
CParticleNodePinOut	$00000323
{
	SelfName = "Out";
	Type = event;
	Owner = "$00000302";
	BaseType = event;
	ConnectedPins = {
		"$00000331",
	};
}
CParticleNodeTemplateExport	$00000303
{
	InputPins = {
		"$00000331",
	};
	ExportedName = "Burst";
	ExportedType = event;
	Type = Output;
}
CParticleNodePinIn	$00000331
{
	SelfName = "Value";
	Type = event;
	Owner = "$00000303";
	BaseType = event;
	ConnectedPins = {
		"$00000323",
	};
}
CParticleNodeScript	$00000304
{
	OutputPins = {
		"$00000341",
	};
	Expression = "l = 10.0;\n";
	ExecStage = Spawn;
}
CParticleNodePinOut	$00000341
{
	SelfName = "l";
	Owner = "$00000304";
	ConnectedPins = {
		"$00000322",
		"$00000351",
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
		"$00000341",
	};
}
CParticleNodeGraph	$00000400
{
	CustomName = "Child";
	Public = true;
	Nodes = {
		"$00000401",
		"$00000402",
		"$00000403",
	};
}
CParticleNodeEventParent	$00000401
{
	OutputPins = {
		"$00000411",
	};
}
CParticleNodePinOut	$00000411
{
	SelfName = "Signal";
	Type = event;
	Owner = "$00000401";
	BaseType = event;
	ConnectedPins = {
		"$00000421",
	};
}
CParticleNodeEventPayloadExtract	$00000402
{
	InputPins = {
		"$00000421",
		"$00000422",
	};
	OutputPins = {
		"$00000423",
		"$00000424",
		"$00000425",
	};
	PayloadName = "Life";
	PayloadType = float;
}
CParticleNodePinIn	$00000421
{
	SelfName = "Signal";
	Type = event;
	Owner = "$00000402";
	BaseType = event;
	ConnectedPins = {
		"$00000411",
	};
}
CParticleNodePinIn	$00000422
{
	SelfName = "DefaultValue";
	Type = float;
	Owner = "$00000402";
	BaseType = float;
}
CParticleNodePinOut	$00000423
{
	SelfName = "Signal";
	Type = event;
	Owner = "$00000402";
	BaseType = event;
}
CParticleNodePinOut	$00000424
{
	SelfName = "Value";
	Type = float;
	Owner = "$00000402";
	BaseType = float;
	ConnectedPins = {
		"$00000431",
	};
}
CParticleNodePinOut	$00000425
{
	SelfName = "Found";
	Type = bool;
	Owner = "$00000402";
	BaseType = bool;
}
CParticleNodeSetLife	$00000403
{
	InputPins = {
		"$00000431",
	};
	InfiniteLifeCheck = false;
}
CParticleNodePinIn	$00000431
{
	SelfName = "Life";
	Type = float;
	Owner = "$00000403";
	BaseType = float;
	ConnectedPins = {
		"$00000424",
	};
}
CParticleNodeGraph	$00000500
{
	CustomName = "Layers";
	Public = true;
	Nodes = {
		"$00000501",
		"$00000502",
		"$00000503",
	};
	Timeline = "$00000530";
	GraphType = Event;
}
CResourceDescriptor_EventStream	$00000531
{
	Times = {
		0.0000000e+00,
	};
}
CParticleTimelineTrack	$00000532
{
	CustomName = "Start";
	EventStream = "$00000531";
}
CParticleTimeline	$00000530
{
	Tracks = {
		"$00000532",
	};
}
CParticleNodeEventStart	$00000501
{
	OutputPins = {
		"$00000511",
	};
	EventName = "Start";
}
CParticleNodePinOut	$00000511
{
	SelfName = "Signal";
	Type = event;
	Owner = "$00000501";
	BaseType = event;
	ConnectedPins = {
		"$00000521",
	};
}
CParticleNodeLayer	$00000502
{
	InputPins = {
		"$00000521",
	};
	OutputPins = {
		"$00000522",
	};
	NodeGraph = "$00000300";
}
CParticleNodePinIn	$00000521
{
	SelfName = "Spawn";
	Type = event;
	Owner = "$00000502";
	BaseType = event;
	ConnectedPins = {
		"$00000511",
	};
}
CParticleNodePinOut	$00000522
{
	SelfName = "Burst";
	Type = event;
	Owner = "$00000502";
	BaseType = event;
	ConnectedPins = {
		"$00000541",
	};
}
CParticleNodeLayer	$00000503
{
	InputPins = {
		"$00000541",
	};
	NodeGraph = "$00000400";
}
CParticleNodePinIn	$00000541
{
	SelfName = "Spawn";
	Type = event;
	Owner = "$00000503";
	BaseType = event;
	ConnectedPins = {
		"$00000522",
	};
}
CParticleEffect	$00000600
{
	LayerGraph = "$00000500";
	Templates = {
		"$00000100",
		"$00000200",
	};
}
)";

	// The layer "Seeds" starts a spatial payload (its element "Mass") and
	// hands it, with a position, to the template "Insert", which inserts it
	// into the spatial layer "Grid" at every evolve. The layer "Probe",
	// started later, counts the neighbours of a point near the seed at its
	// spawn and lives 10 s per neighbour found (0, dead at once, for none).
	const char	kSpatial[] = R"(Version = 2.24.0.1;
CParticleNodeGraph	$00000100
{
	CustomName = "Insert";
	Public = true;
	Nodes = {
		"$00000101",
		"$00000102",
		"$00000103",
		"$00000104",
	};
}
CParticleNodeTemplateExport	$00000101
{
	InputPins = {
		"$00000111",
	};
	OutputPins = {
		"$00000112",
	};
	ExportedName = "Payload";
	ExportedType = spatialPayload;
	Type = Input;
}
CParticleNodePinIn	$00000111
{
	SelfName = "DefaultValue";
	Visible = false;
	Owner = "$00000101";
}
CParticleNodePinOut	$00000112
{
	SelfName = "Value";
	Type = spatialPayload;
	Owner = "$00000101";
	BaseType = spatialPayload;
	ConnectedPins = {
		"$00000133",
	};
}
CParticleNodeTemplateExport	$00000102
{
	InputPins = {
		"$00000121",
	};
	OutputPins = {
		"$00000122",
	};
	ExportedName = "Position";
	ExportedType = float3;
	Type = Input;
}
CParticleNodePinIn	$00000121
{
	SelfName = "DefaultValue";
	Type = float3;
	Visible = false;
	Owner = "$00000102";
	BaseType = float3;
}
CParticleNodePinOut	$00000122
{
	SelfName = "Value";
	Type = float3;
	Owner = "$00000102";
	BaseType = float3;
	ConnectedPins = {
		"$00000134",
	};
}
CParticleNodeSpatialLayer	$00000103
{
	OutputPins = {
		"$00000131",
	};
	SelfName = "Grid";
}
CParticleNodePinOut	$00000131
{
	SelfName = "Value";
	Type = spatialLayer;
	Owner = "$00000103";
	BaseType = spatialLayer;
	ConnectedPins = {
		"$00000132",
	};
}
CParticleNodeSpatialInsert	$00000104
{
	InputPins = {
		"$00000132",
		"$00000133",
		"$00000134",
	};
	ExecStage = Evolve;
}
CParticleNodePinIn	$00000132
{
	SelfName = "Layer";
	Type = spatialLayer;
	Owner = "$00000104";
	BaseType = spatialLayer;
	ConnectedPins = {
		"$00000131",
	};
}
CParticleNodePinIn	$00000133
{
	SelfName = "Payload";
	Type = spatialPayload;
	Owner = "$00000104";
	BaseType = spatialPayload;
	ConnectedPins = {
		"$00000112",
	};
}
CParticleNodePinIn	$00000134
{
	SelfName = "Location";
	Type = float3;
	Owner = "$00000104";
	BaseType = float3;
	ConnectedPins = {
		"$00000122",
	};
}
CParticleNodeGraph	$00000200
{
	CustomName = "Seeds";
	Public = true;
	Nodes = {
		"$00000201",
		"$00000202",
		"$00000203",
		"$00000205",
	};
}
CParticleNodeScript	$00000201
{
	OutputPins = {
		"$00000211",
		"$00000212",
	};
	Expression = "p = float3(0.0, 0.0, 0.0);\nl = 10.0;\n";
	ExecStage = Spawn;
}
CParticleNodePinOut	$00000211
{
	SelfName = "p";
	Owner = "$00000201";
	ConnectedPins = {
		"$00000232",
	};
}
CParticleNodePinOut	$00000212
{
	SelfName = "l";
	Owner = "$00000201";
	ConnectedPins = {
		"$00000251",
	};
}
CParticleNodeSpatialPayloadAppend	$00000202
{
	InputPins = {
		"$00000221",
		"$00000222",
	};
	OutputPins = {
		"$00000223",
	};
	PayloadName = "Mass";
	PayloadType = float;
}
CParticleNodePinIn	$00000221
{
	SelfName = "Payload";
	Type = spatialPayload;
	Owner = "$00000202";
	BaseType = spatialPayload;
}
CParticleNodePinIn	$00000222
{
	SelfName = "Value";
	Type = float;
	Owner = "$00000202";
	BaseType = float;
	ValueF = float4(1.0000000e+00, 0.0000000e+00, 0.0000000e+00, 0.0000000e+00);
}
CParticleNodePinOut	$00000223
{
	SelfName = "Payload";
	Type = spatialPayload;
	Owner = "$00000202";
	BaseType = spatialPayload;
	ConnectedPins = {
		"$00000231",
	};
}
CParticleNodeTemplate	$00000203
{
	InputPins = {
		"$00000231",
		"$00000232",
	};
	SubGraphName = "Insert";
}
CParticleNodePinIn	$00000231
{
	SelfName = "Payload";
	Type = spatialPayload;
	Owner = "$00000203";
	BaseType = spatialPayload;
	ConnectedPins = {
		"$00000223",
	};
}
CParticleNodePinIn	$00000232
{
	SelfName = "Position";
	Type = float3;
	Owner = "$00000203";
	BaseType = float3;
	ConnectedPins = {
		"$00000211",
	};
}
CParticleNodeSetLife	$00000205
{
	InputPins = {
		"$00000251",
	};
	InfiniteLifeCheck = false;
}
CParticleNodePinIn	$00000251
{
	SelfName = "Life";
	Type = float;
	Owner = "$00000205";
	BaseType = float;
	ConnectedPins = {
		"$00000212",
	};
}
CParticleNodeGraph	$00000300
{
	CustomName = "Probe";
	Public = true;
	Nodes = {
		"$00000301",
		"$00000302",
		"$00000303",
		"$00000304",
		"$00000305",
	};
}
CParticleNodeScript	$00000301
{
	OutputPins = {
		"$00000311",
	};
	Expression = "p = float3(0.25, 0.0, 0.0);\n";
	ExecStage = Spawn;
}
CParticleNodePinOut	$00000311
{
	SelfName = "p";
	Owner = "$00000301";
	ConnectedPins = {
		"$00000322",
	};
}
CParticleNodeSpatialLayer	$00000302
{
	OutputPins = {
		"$00000312",
	};
	SelfName = "Grid";
}
CParticleNodePinOut	$00000312
{
	SelfName = "Value";
	Type = spatialLayer;
	Owner = "$00000302";
	BaseType = spatialLayer;
	ConnectedPins = {
		"$00000321",
	};
}
CParticleNodeSpatialQuery	$00000303
{
	InputPins = {
		"$00000321",
		"$00000322",
		"$00000323",
	};
	OutputPins = {
		"$00000324",
		"$00000325",
	};
	QueryType = NeighborCount;
}
CParticleNodePinIn	$00000321
{
	SelfName = "Layer";
	Type = spatialLayer;
	Owner = "$00000303";
	BaseType = spatialLayer;
	ConnectedPins = {
		"$00000312",
	};
}
CParticleNodePinIn	$00000322
{
	SelfName = "Location";
	Type = float3;
	Owner = "$00000303";
	BaseType = float3;
	ConnectedPins = {
		"$00000311",
	};
}
CParticleNodePinIn	$00000323
{
	SelfName = "Radius";
	Type = float;
	Owner = "$00000303";
	BaseType = float;
	ValueF = float4(1.0000000e+00, 0.0000000e+00, 0.0000000e+00, 0.0000000e+00);
}
CParticleNodePinOut	$00000324
{
	SelfName = "Payload";
	Type = spatialPayload;
	Owner = "$00000303";
	BaseType = spatialPayload;
}
CParticleNodePinOut	$00000325
{
	SelfName = "Value";
	Type = int;
	Owner = "$00000303";
	BaseType = int;
	ConnectedPins = {
		"$00000341",
	};
}
CParticleNodeScript	$00000304
{
	InputPins = {
		"$00000341",
	};
	OutputPins = {
		"$00000342",
	};
	Expression = "l = float(n) * 10.0;\n";
	ExecStage = Spawn;
}
CParticleNodePinIn	$00000341
{
	SelfName = "n";
	Type = int;
	Owner = "$00000304";
	BaseType = int;
	ConnectedPins = {
		"$00000325",
	};
}
CParticleNodePinOut	$00000342
{
	SelfName = "l";
	Owner = "$00000304";
	ConnectedPins = {
		"$00000351",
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
		"$00000342",
	};
}
CParticleNodeGraph	$00000400
{
	CustomName = "Layers";
	Public = true;
	Nodes = {
		"$00000401",
		"$00000402",
		"$00000403",
		"$00000404",
	};
	Timeline = "$00000430";
	GraphType = Event;
}
CResourceDescriptor_EventStream	$00000431
{
	Times = {
		0.0000000e+00,
	};
}
CParticleTimelineTrack	$00000432
{
	CustomName = "Start";
	EventStream = "$00000431";
}
CResourceDescriptor_EventStream	$00000433
{
	Times = {
		2.0000000e-01,
	};
}
CParticleTimelineTrack	$00000434
{
	CustomName = "Later";
	EventStream = "$00000433";
}
CParticleTimeline	$00000430
{
	Tracks = {
		"$00000432",
		"$00000434",
	};
}
CParticleNodeEventStart	$00000401
{
	OutputPins = {
		"$00000411",
	};
	EventName = "Start";
}
CParticleNodePinOut	$00000411
{
	SelfName = "Signal";
	Type = event;
	Owner = "$00000401";
	BaseType = event;
	ConnectedPins = {
		"$00000421",
	};
}
CParticleNodeLayer	$00000402
{
	InputPins = {
		"$00000421",
	};
	NodeGraph = "$00000200";
}
CParticleNodePinIn	$00000421
{
	SelfName = "Spawn";
	Type = event;
	Owner = "$00000402";
	BaseType = event;
	ConnectedPins = {
		"$00000411",
	};
}
CParticleNodeEventStart	$00000403
{
	OutputPins = {
		"$00000451",
	};
	EventName = "Later";
}
CParticleNodePinOut	$00000451
{
	SelfName = "Signal";
	Type = event;
	Owner = "$00000403";
	BaseType = event;
	ConnectedPins = {
		"$00000441",
	};
}
CParticleNodeLayer	$00000404
{
	InputPins = {
		"$00000441",
	};
	NodeGraph = "$00000300";
}
CParticleNodePinIn	$00000441
{
	SelfName = "Spawn";
	Type = event;
	Owner = "$00000404";
	BaseType = event;
	ConnectedPins = {
		"$00000451",
	};
}
CParticleEffect	$00000500
{
	LayerGraph = "$00000400";
	Templates = {
		"$00000100",
	};
}
)";

	// The portal of an event graph inside the template "Send": the layer
	// "Source" fires "Burst" (with a payload "Size") into the template, whose
	// portal expands into the layer "Child".
	const char	kPortal[] = R"(Version = 2.24.0.1;
CParticleNodeGraph	$00000100
{
	CustomName = "Child";
	Public = true;
	Nodes = {
		"$00000101",
		"$00000103",
	};
}
CParticleNodeScript	$00000101
{
	OutputPins = {
		"$00000114",
	};
	Expression = "l = 10.0;\n";
	ExecStage = Spawn;
}
CParticleNodePinOut	$00000114
{
	SelfName = "l";
	Owner = "$00000101";
	ConnectedPins = {
		"$00000131",
	};
}
CParticleNodeSetLife	$00000103
{
	InputPins = {
		"$00000131",
	};
	InfiniteLifeCheck = false;
}
CParticleNodePinIn	$00000131
{
	SelfName = "Life";
	Type = float;
	Owner = "$00000103";
	BaseType = float;
	ConnectedPins = {
		"$00000114",
	};
}
CParticleNodeGraph	$00000200
{
	CustomName = "Portal";
	Public = true;
	Nodes = {
		"$00000201",
		"$00000202",
	};
	GraphType = Event;
}
CParticleNodeTemplateExport	$00000201
{
	InputPins = {
		"$00000211",
	};
	OutputPins = {
		"$00000212",
	};
	ExportedName = "Burst";
	ExportedType = event;
	Type = Input;
}
CParticleNodePinIn	$00000211
{
	SelfName = "DefaultValue";
	Visible = false;
	Owner = "$00000201";
}
CParticleNodePinOut	$00000212
{
	SelfName = "Value";
	Owner = "$00000201";
	ConnectedPins = {
		"$00000221",
	};
}
CParticleNodeLayer	$00000202
{
	InputPins = {
		"$00000221",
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
		"$00000212",
	};
}
CParticleNodeGraph	$00000700
{
	CustomName = "Send";
	Public = true;
	Nodes = {
		"$00000701",
		"$00000702",
	};
}
CParticleNodeTemplateExport	$00000701
{
	InputPins = {
		"$00000711",
	};
	OutputPins = {
		"$00000712",
	};
	ExportedName = "Burst";
	ExportedType = event;
	Type = Input;
}
CParticleNodePinIn	$00000711
{
	SelfName = "DefaultValue";
	Visible = false;
	Owner = "$00000701";
}
CParticleNodePinOut	$00000712
{
	SelfName = "Value";
	Type = event;
	Owner = "$00000701";
	BaseType = event;
	ConnectedPins = {
		"$00000721",
	};
}
CParticleNodeEventGraphPortal	$00000702
{
	InputPins = {
		"$00000721",
	};
	NodeGraph = "$00000200";
}
CParticleNodePinIn	$00000721
{
	SelfName = "Burst";
	Type = event;
	Owner = "$00000702";
	BaseType = event;
	ConnectedPins = {
		"$00000712",
	};
}
CParticleNodeGraph	$00000300
{
	CustomName = "Source";
	Public = true;
	Nodes = {
		"$00000301",
		"$00000302",
		"$00000305",
		"$00000303",
		"$00000304",
	};
}
CParticleNodeScript	$00000301
{
	OutputPins = {
		"$00000311",
		"$00000312",
		"$00000313",
	};
	Expression = "go = true;\nl = 10.0;\nsize = 0.5;\n";
	ExecStage = Spawn;
}
CParticleNodePinOut	$00000311
{
	SelfName = "go";
	Owner = "$00000301";
	ConnectedPins = {
		"$00000321",
	};
}
CParticleNodePinOut	$00000312
{
	SelfName = "l";
	Owner = "$00000301";
	ConnectedPins = {
		"$00000341",
	};
}
CParticleNodePinOut	$00000313
{
	SelfName = "size";
	Owner = "$00000301";
	ConnectedPins = {
		"$00000352",
	};
}
CParticleNodeEventTrigger	$00000302
{
	InputPins = {
		"$00000321",
		"$00000322",
	};
	OutputPins = {
		"$00000323",
	};
	ExecStage = Spawn;
}
CParticleNodePinIn	$00000321
{
	SelfName = "Condition";
	Type = bool;
	Owner = "$00000302";
	BaseType = bool;
	ConnectedPins = {
		"$00000311",
	};
}
CParticleNodePinIn	$00000322
{
	SelfName = "PulseAt";
	Type = float;
	Visible = false;
	Owner = "$00000302";
	BaseType = float;
	ValueF = float4(0.0000000e+00, 0.0000000e+00, 0.0000000e+00, 0.0000000e+00);
}
CParticleNodePinOut	$00000323
{
	SelfName = "Signal";
	Type = event;
	Owner = "$00000302";
	BaseType = event;
	ConnectedPins = {
		"$00000351",
	};
}
CParticleNodeEventPayloadAppend	$00000305
{
	InputPins = {
		"$00000351",
		"$00000352",
	};
	OutputPins = {
		"$00000353",
	};
	PayloadName = "Size";
	PayloadType = float;
}
CParticleNodePinIn	$00000351
{
	SelfName = "Signal";
	Type = event;
	Owner = "$00000305";
	BaseType = event;
	ConnectedPins = {
		"$00000323",
	};
}
CParticleNodePinIn	$00000352
{
	SelfName = "Value";
	Owner = "$00000305";
	ConnectedPins = {
		"$00000313",
	};
}
CParticleNodePinOut	$00000353
{
	SelfName = "Signal";
	Type = event;
	Owner = "$00000305";
	BaseType = event;
	ConnectedPins = {
		"$00000331",
	};
}
CParticleNodeTemplate	$00000303
{
	InputPins = {
		"$00000331",
	};
	SubGraphName = "Send";
}
CParticleNodePinIn	$00000331
{
	SelfName = "Burst";
	Type = event;
	Owner = "$00000303";
	BaseType = event;
	ConnectedPins = {
		"$00000353",
	};
}
CParticleNodeSetLife	$00000304
{
	InputPins = {
		"$00000341",
	};
	InfiniteLifeCheck = false;
}
CParticleNodePinIn	$00000341
{
	SelfName = "Life";
	Type = float;
	Owner = "$00000304";
	BaseType = float;
	ConnectedPins = {
		"$00000312",
	};
}
CParticleNodeGraph	$00000400
{
	CustomName = "Layers";
	Public = true;
	Nodes = {
		"$00000401",
		"$00000402",
	};
	Timeline = "$00000430";
	GraphType = Event;
}
CResourceDescriptor_EventStream	$00000431
{
	Times = {
		0.0000000e+00,
	};
}
CParticleTimelineTrack	$00000432
{
	CustomName = "Start";
	EventStream = "$00000431";
}
CParticleTimeline	$00000430
{
	Tracks = {
		"$00000432",
	};
}
CParticleNodeEventStart	$00000401
{
	OutputPins = {
		"$00000411",
	};
	EventName = "Start";
}
CParticleNodePinOut	$00000411
{
	SelfName = "Signal";
	Type = event;
	Owner = "$00000401";
	BaseType = event;
	ConnectedPins = {
		"$00000421",
	};
}
CParticleNodeLayer	$00000402
{
	InputPins = {
		"$00000421",
	};
	NodeGraph = "$00000300";
}
CParticleNodePinIn	$00000421
{
	SelfName = "Spawn";
	Type = event;
	Owner = "$00000402";
	BaseType = event;
	ConnectedPins = {
		"$00000411",
	};
}
CParticleEffect	$00000500
{
	LayerGraph = "$00000400";
	Templates = {
		"$00000700",
	};
}
)";

	// The layer "Source" triggers "Burst" once, at its spawn, and appends to
	// it the element "Life", which the script "Life" computes at evolve (no
	// template); "Burst" spawns the layer "Child", which lives on the "Life"
	// it receives as in kEvents.
	const char	kEvolvedPayload[] = R"(Version = 2.24.0.1;
CParticleNodeGraph	$00000300
{
	CustomName = "Source";
	Public = true;
	Nodes = {
		"$00000301",
		"$00000302",
		"$00000303",
		"$00000304",
		"$00000305",
		"$00000306",
	};
}
CParticleNodeScript	$00000301
{
	OutputPins = {
		"$00000311",
	};
	Expression = "go = true;\n";
	ExecStage = Spawn;
}
CParticleNodePinOut	$00000311
{
	SelfName = "go";
	Owner = "$00000301";
	ConnectedPins = {
		"$00000321",
	};
}
CParticleNodeEventTrigger	$00000302
{
	InputPins = {
		"$00000321",
		"$00000322",
	};
	OutputPins = {
		"$00000323",
	};
	ExecStage = Spawn;
}
CParticleNodePinIn	$00000321
{
	SelfName = "Condition";
	Type = bool;
	Owner = "$00000302";
	BaseType = bool;
	ConnectedPins = {
		"$00000311",
	};
}
CParticleNodePinIn	$00000322
{
	SelfName = "PulseAt";
	Type = float;
	Visible = false;
	Owner = "$00000302";
	BaseType = float;
	ValueF = float4(0.0000000e+00, 0.0000000e+00, 0.0000000e+00, 0.0000000e+00);
}
CParticleNodePinOut	$00000323
{
	SelfName = "Signal";
	Type = event;
	Owner = "$00000302";
	BaseType = event;
	ConnectedPins = {
		"$00000331",
	};
}
CParticleNodeEventPayloadAppend	$00000303
{
	InputPins = {
		"$00000331",
		"$00000332",
	};
	OutputPins = {
		"$00000333",
	};
	PayloadName = "Life";
	PayloadType = float;
}
CParticleNodePinIn	$00000331
{
	SelfName = "Signal";
	Type = event;
	Owner = "$00000303";
	BaseType = event;
	ConnectedPins = {
		"$00000323",
	};
}
CParticleNodePinIn	$00000332
{
	SelfName = "Value";
	Type = float;
	Owner = "$00000303";
	BaseType = float;
	ConnectedPins = {
		"$00000341",
	};
}
CParticleNodePinOut	$00000333
{
	SelfName = "Signal";
	Type = event;
	Owner = "$00000303";
	BaseType = event;
	ConnectedPins = {
		"$00000361",
	};
}
CParticleNodeScript	$00000304
{
	OutputPins = {
		"$00000341",
	};
	CustomName = "Life";
	Expression = "l = 10.0;\n";
	ExecStage = Evolve;
}
CParticleNodePinOut	$00000341
{
	SelfName = "l";
	Owner = "$00000304";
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
	ValueF = float4(1.0000000e+01, 0.0000000e+00, 0.0000000e+00, 0.0000000e+00);
}
CParticleNodeTemplateExport	$00000306
{
	InputPins = {
		"$00000361",
	};
	ExportedName = "Burst";
	ExportedType = event;
	Type = Output;
}
CParticleNodePinIn	$00000361
{
	SelfName = "Value";
	Type = event;
	Owner = "$00000306";
	BaseType = event;
	ConnectedPins = {
		"$00000333",
	};
}
CParticleNodeGraph	$00000400
{
	CustomName = "Child";
	Public = true;
	Nodes = {
		"$00000401",
		"$00000402",
		"$00000403",
	};
}
CParticleNodeEventParent	$00000401
{
	OutputPins = {
		"$00000411",
	};
}
CParticleNodePinOut	$00000411
{
	SelfName = "Signal";
	Type = event;
	Owner = "$00000401";
	BaseType = event;
	ConnectedPins = {
		"$00000421",
	};
}
CParticleNodeEventPayloadExtract	$00000402
{
	InputPins = {
		"$00000421",
		"$00000422",
	};
	OutputPins = {
		"$00000423",
		"$00000424",
		"$00000425",
	};
	PayloadName = "Life";
	PayloadType = float;
}
CParticleNodePinIn	$00000421
{
	SelfName = "Signal";
	Type = event;
	Owner = "$00000402";
	BaseType = event;
	ConnectedPins = {
		"$00000411",
	};
}
CParticleNodePinIn	$00000422
{
	SelfName = "DefaultValue";
	Type = float;
	Owner = "$00000402";
	BaseType = float;
}
CParticleNodePinOut	$00000423
{
	SelfName = "Signal";
	Type = event;
	Owner = "$00000402";
	BaseType = event;
}
CParticleNodePinOut	$00000424
{
	SelfName = "Value";
	Type = float;
	Owner = "$00000402";
	BaseType = float;
	ConnectedPins = {
		"$00000431",
	};
}
CParticleNodePinOut	$00000425
{
	SelfName = "Found";
	Type = bool;
	Owner = "$00000402";
	BaseType = bool;
}
CParticleNodeSetLife	$00000403
{
	InputPins = {
		"$00000431",
	};
	InfiniteLifeCheck = false;
}
CParticleNodePinIn	$00000431
{
	SelfName = "Life";
	Type = float;
	Owner = "$00000403";
	BaseType = float;
	ConnectedPins = {
		"$00000424",
	};
}
CParticleNodeGraph	$00000500
{
	CustomName = "Layers";
	Public = true;
	Nodes = {
		"$00000501",
		"$00000502",
		"$00000503",
	};
	Timeline = "$00000530";
	GraphType = Event;
}
CResourceDescriptor_EventStream	$00000531
{
	Times = {
		0.0000000e+00,
	};
}
CParticleTimelineTrack	$00000532
{
	CustomName = "Start";
	EventStream = "$00000531";
}
CParticleTimeline	$00000530
{
	Tracks = {
		"$00000532",
	};
}
CParticleNodeEventStart	$00000501
{
	OutputPins = {
		"$00000511",
	};
	EventName = "Start";
}
CParticleNodePinOut	$00000511
{
	SelfName = "Signal";
	Type = event;
	Owner = "$00000501";
	BaseType = event;
	ConnectedPins = {
		"$00000521",
	};
}
CParticleNodeLayer	$00000502
{
	InputPins = {
		"$00000521",
	};
	OutputPins = {
		"$00000522",
	};
	NodeGraph = "$00000300";
}
CParticleNodePinIn	$00000521
{
	SelfName = "Spawn";
	Type = event;
	Owner = "$00000502";
	BaseType = event;
	ConnectedPins = {
		"$00000511",
	};
}
CParticleNodePinOut	$00000522
{
	SelfName = "Burst";
	Type = event;
	Owner = "$00000502";
	BaseType = event;
	ConnectedPins = {
		"$00000541",
	};
}
CParticleNodeLayer	$00000503
{
	InputPins = {
		"$00000541",
	};
	NodeGraph = "$00000400";
}
CParticleNodePinIn	$00000541
{
	SelfName = "Spawn";
	Type = event;
	Owner = "$00000503";
	BaseType = event;
	ConnectedPins = {
		"$00000522",
	};
}
CParticleEffect	$00000600
{
	LayerGraph = "$00000500";
}
)";

	// kEvents with the "Tag" instance evaluated at `stage` ("Auto" leaves it
	// as it is).
	std::string	EventsWithTagAt(const char *stage)
	{
		// The length is passed as sizeof minus one to leave out the literal's terminating null.
		// With the null included, the string would carry an extra character at its end, and the
		// text handed to Load would differ from what the tests that load kEvents directly pass.
		std::string			text(kEvents, sizeof(kEvents) - 1);
		// This line occurs once in kEvents, in the template node $00000302. The graph it refers to
		// spells its name as CustomName, and the other instance has "Fire" here, so neither can
		// match. The newline is part of the search so that the insertion point is the start of the
		// next line, just before the node's closing brace.
		const std::string	instance = "SubGraphName = \"Tag\";\n";
		const size_t		at = text.find(instance);
		// `stage` is wrapped in a std::string because comparing two char pointers would compare
		// addresses, not characters. If the instance line is not found, the text comes back
		// unchanged; the "Evolve" case would then run with the trigger at spawn and fail on its
		// expected slots, so a mismatch after an edit of kEvents does not pass unnoticed.
		if (at != std::string::npos && std::string(stage) != "Auto")
			text.insert(at + instance.size(), std::string("\tExecStage = ") + stage + ";\n");
		// For "Evolve" the node ends with SubGraphName = "Tag"; followed by ExecStage = Evolve;
		// and the brace. For "Auto" the text equals kEvents, which makes that case the control for
		// the other.
		return text;
	}

	// The slots of the layer's programs (one bit each: spawn, evolve low,
	// medium, high, full, varying) that call `name`.
	u32		SlotsCalling(const CParticleDescriptor &d, const char *name)
	{
		// The mask starts empty and stays 0 when no program calls `name`, so a call that vanished
		// from the layer altogether differs from every expected mask in the tests, which have one
		// bit set.
		u32	slots = 0;
		// The walk goes through the program set's own First, IsEnd and Next, and the slot number
		// s.m_Slot is used for the bit, not a running index. The bits therefore line up with the
		// Slot_ constants that the caller shifts, even if the walk passes over slots.
		for (Nodegraph::SStageSlot s = d.Programs().First(); !d.Programs().IsEnd(s); s = d.Programs().Next(s))
		{
			// The names come from the compiled program of the slot, after templates have been
			// expanded into the layer. The result thus shows where a call ended up, whatever stage
			// its node asked for in the source text.
			const std::vector<std::string>	calls = QwScriptCompile::CallNames(*d.Programs().At(s));
			// The comparison is on the whole name, so "kick" does not match a longer name that
			// contains it. Several calls in one program still set a single bit: the mask tells
			// which programs call the function, not how often.
			if (std::find(calls.begin(), calls.end(), name) != calls.end())
				slots |= 1u << s.m_Slot;
		}
		// A call present in both the spawn and the full-rate evolve program gives both bits.
		// Comparing the mask for equality with one of them therefore catches a duplicated call as
		// well as a misplaced one.
		return slots;
	}

	// The fixture adds nothing to its base; it gives these tests a suite of their own. It has no
	// SetUp that loads an effect because each test brings its own source, so a test must call
	// Load, then Compile, and only then look up descriptors and Start. A new test has to follow
	// the same order.
	class EffectTemplates : public CEffectPlayTest
	{
	};

	// The event the template triggers is the layer's "Burst", kicked: the
	// source's one particle fires once at its spawn and the child layer
	// holds one particle, which lives on the "Life" the other template put
	// into the payload. No layer warns that its event export is no event.
	TEST_F(EffectTemplates, AnEventTriggeredInATemplateSpawnsTheNextLayerWithItsPayload)
	{
		// A fatal assertion inside a helper returns from that helper only. The wrapper makes a
		// failed Load end the test here as well, where it would otherwise go on to compile an
		// effect that was not loaded.
		ASSERT_NO_FATAL_FAILURE(Load(kEvents, u32(sizeof(kEvents) - 1), "tests/qw_template_events.qwfx"));
		SEffectBuildResult	result;
		// The first argument forces the compile. The messages are streamed into the assertion, so
		// the compiler's own account of a failure appears in the test log, which is often the
		// quickest way to see which node of the text it objected to.
		ASSERT_TRUE(Compile(true, result)) << Messages(result);
		// The layers are looked up by the CustomName of their graphs, so renaming a graph in the
		// source text means changing these strings too. "Fire" and "Tag" are not looked up: they
		// are templates whose nodes become part of "Source", not layers of the effect.
		const CParticleDescriptor	*source = DescriptorOfGraph(result, "Source");
		const CParticleDescriptor	*child = DescriptorOfGraph(result, "Child");
		ASSERT_NE(source, nullptr);
		ASSERT_NE(child, nullptr);
		// The thread passes pins named "Fired", "In" and "Out" on its way through the two
		// templates, and none of them may become an event of the layer. Only the layer graph's own
		// export counts, hence exactly one. The assertion is fatal because element 0 is read next.
		ASSERT_EQ(source->m_Declaration.m_Events.Count(), 1u) << Messages(*source);
		// The declared name is the export's name "Burst" with the prefix "__e_", so a lookup by
		// the plain name would not match this id.
		EXPECT_EQ(source->m_Declaration.m_Events[0].m_NameId, CStringId("__e_Burst"));
		// FindPayload returns an index, or kInvalidIndex when the element is absent. The element
		// is checked at both ends of the connection, here on the event as the source declares it
		// and below on the spawn event of the child. If only the second check fails, the element
		// was lost between the layers and not inside the template.
		EXPECT_NE(source->m_Declaration.m_Events[0].FindPayload(CStringId("Life")), kInvalidIndex) << Messages(*source);
		EXPECT_NE(child->m_SpawnEvent.FindPayload(CStringId("Life")), kInvalidIndex) << Messages(*child);
		for (const CParticleDescriptor *d : { source, child })
		{
			const std::vector<u32>	codes = Codes(*d);
			// Only this code is ruled out, and on both layers. Other messages do not fail the
			// test, and they are printed along with it if this one turns up.
			EXPECT_EQ(std::count(codes.begin(), codes.end(), 1369u), 0) << Messages(*d);
		}

		PParticleEffectInstance	instance = Start();
		ASSERT_NE(instance, nullptr);
		// Four updates of 1/30 s cover about 0.13 s, far below the 10 s that both particles live.
		// No particle can die of age during the loop, so a changed count has to come from the
		// event or its payload.
		for (u32 frame = 0; frame < 4; ++frame)
		{
			SCOPED_TRACE(frame);
			Update(1.0f / 30.0f);
			// The counts are checked from the first update on, so the child has to spawn in the
			// same update as the particle that fires. A child count of 0 would point to a missing
			// event or a life of 0, and a count above 1 to a trigger that fired again. The
			// parentheses around the vector keep the preprocessor from taking the comma in its
			// braces as a separator of macro arguments.
			EXPECT_EQ(Counts({ source, child }), (std::vector<u32>{ 1, 1 }));
		}
		Stop(instance.Get());
	}

	// The insertion made inside the template reaches the layer's spatial
	// layer: the probe, spawned 0.2 s after the seed, finds it (its one
	// neighbour) and lives on.
	TEST_F(EffectTemplates, AnInsertionMadeInATemplateIsFoundByAQuery)
	{
		// The project's spatial-layer switch, which the queries' folding reads.
		struct SSpatialLayersOn
		{
			// The switch is a static setting, not a part of the effect, so it has to be on before
			// Compile runs. Were it turned on only after the compile, the queries would already
			// have been folded with the layers disabled.
			SSpatialLayersOn() { CProjectSettings::SetEnableSpatialLayers(true); }
			// Resetting in a destructor covers the early exits too, since a failing ASSERT returns
			// from the test. The object is declared first and so destroyed last, which keeps the
			// switch on until the instance and the build result are gone. It writes false and does
			// not restore an earlier value, so the switch is off after this test in any case.
			~SSpatialLayersOn() { CProjectSettings::SetEnableSpatialLayers(false); }
		}	spatialLayersOn;
		ASSERT_NO_FATAL_FAILURE(Load(kSpatial, u32(sizeof(kSpatial) - 1), "tests/qw_template_spatial.qwfx"));
		SEffectBuildResult	result;
		ASSERT_TRUE(Compile(true, result)) << Messages(result);
		// "Seeds" and "Probe" are not linked by an event: each is started by a timeline track of
		// its own, at 0 s and at 0.2 s. All they share is the spatial layer, which both name
		// "Grid", so a difference in that name between the two graphs would leave the probe with
		// nothing to find.
		const CParticleDescriptor	*seeds = DescriptorOfGraph(result, "Seeds");
		const CParticleDescriptor	*probe = DescriptorOfGraph(result, "Probe");
		ASSERT_NE(seeds, nullptr);
		ASSERT_NE(probe, nullptr);
		// The graph of "Seeds" has no spatial layer node of its own; the only one it can get is
		// the "Grid" node inside the template "Insert". A count of 1 therefore shows that the
		// template's declaration was carried up to the layer. A count of 0 here explains a probe
		// that finds nothing before any particle has run.
		ASSERT_EQ(seeds->m_Declaration.m_SpatialLayers.Count(), 1u) << Messages(*seeds);

		PParticleEffectInstance	instance = Start();
		ASSERT_NE(instance, nullptr);
		// Twelve updates of 1/30 s make 0.4 s. The probe's track fires at 0.2 s, so about half of
		// the run is left after it spawns, enough for a probe with a life of 0 to be gone. By then
		// the seed has been inserted at several evolves.
		for (u32 frame = 0; frame < 12; ++frame)
			Update(1.0f / 30.0f);
		// The counts are read only after the loop because the probe does not exist during the
		// first 0.2 s. The seed sits at the origin and the probe asks at (0.25, 0, 0) with a
		// radius of 1, so the distance of 0.25 is well inside. One neighbour gives float(1) * 10.0
		// = 10 s of life and a count of 1, while none gives 0 s and a count of 0.
		EXPECT_EQ(Counts({ seeds, probe }), (std::vector<u32>{ 1, 1 })) << Messages(*seeds) << Messages(*probe);
		Stop(instance.Get());
	}

	// The event sent into a portal inside a template reaches the portal's
	// event graph: its layer spawns when the event fires, with the payload.
	TEST_F(EffectTemplates, APortalInsideATemplateFires)
	{
		// Only "Send" is listed among the effect's templates. The graph "Portal" is reached
		// through the NodeGraph reference of the portal node inside "Send", so it takes no entry
		// of its own.
		ASSERT_NO_FATAL_FAILURE(Load(kPortal, u32(sizeof(kPortal) - 1), "tests/qw_template_portal.qwfx"));
		SEffectBuildResult	result;
		ASSERT_TRUE(Compile(true, result)) << Messages(result);
		const CParticleDescriptor	*source = DescriptorOfGraph(result, "Source");
		const CParticleDescriptor	*child = DescriptorOfGraph(result, "Child");
		ASSERT_NE(source, nullptr);
		// The effect's layer graph contains the layer "Source" and nothing else that holds
		// particles. "Child" can be found here only if the compile came across the portal while it
		// was inside a template and expanded its event graph. A null therefore means a portal that
		// was not expanded, and the build messages are printed to show why.
		ASSERT_NE(child, nullptr) << Messages(result);
		// "Size" is appended in "Source", then crosses the template's input and the portal's input
		// before it reaches the child. The child's graph does not read it, as its life of 10 s
		// comes from its own script. The counts below would be the same without the element, so
		// this is the one check that it arrives.
		EXPECT_NE(child->m_SpawnEvent.FindPayload(CStringId("Size")), kInvalidIndex) << Messages(*child);

		PParticleEffectInstance	instance = Start();
		ASSERT_NE(instance, nullptr);
		for (u32 frame = 0; frame < 4; ++frame)
		{
			SCOPED_TRACE(frame);
			Update(1.0f / 30.0f);
			// The child count of 1 in the first update shows that the event crosses both the
			// template and the portal within that update. It stays at 1 afterwards because the
			// trigger runs at spawn and the source has a single particle.
			EXPECT_EQ(Counts({ source, child }), (std::vector<u32>{ 1, 1 }));
		}
		Stop(instance.Get());
	}

	// A thread triggered at spawn whose payload element is computed at
	// evolve is kicked, with its whole payload chain, by the evolve program
	// at the full rate: the trigger fires at every update and the child
	// layer gains one particle per frame, each living on the "Life" of 10 s
	// it reads (inverse life 0.1). The element is evolve either because the
	// layer's own script computes it there, or because it is read through
	// the input of a template instance that evaluates at evolve. With the
	// instance left to its graph's stages, the same thread stays at spawn
	// and fires once.
	TEST_F(EffectTemplates, ASpawnThreadWithAnEvolvePayloadFiresAtEvolveWithItsPayload)
	{
		// One row is one effect run from text to particles, with the two things that depend on
		// where the payload is computed: the program that holds the kick and how fast the child
		// layer grows. To cover another stage, add a row; the loop below needs no change as long
		// as the kick is in one of the two masked slots.
		struct SCase
		{
			const char	*m_Name;
			// The text is owned by the row because EventsWithTagAt returns a temporary string; a
			// plain pointer into it would dangle once the table is built.
			std::string	m_Source;
			// The expected value of SlotsCalling after masking with the spawn and full-rate evolve
			// bits, so it must be made of those two bits only.
			u32			m_KickSlots;
			// Counts the children added by each update after the first. The first update gives one
			// child in every case, hence 0 stands for a thread that fires once.
			u32			m_ChildrenPerFrame;
		};
		// The masks are built from the slot constants in the same way as in SlotsCalling, so the
		// two can be compared directly without knowing the numbers of the slots.
		const u32	spawn = 1u << Nodegraph::SSimStageIRs::Slot_Spawn;
		const u32	evolve = 1u << Nodegraph::SSimStageIRs::Slot_EvolveFull;
		// The last two rows share one effect and differ in a single line of its text, the stage of
		// the "Tag" instance. Any difference between their results is therefore due to that stage.
		// In both, the script that computes the value itself runs at spawn; it is the reading
		// through the instance's input that moves to evolve.
		const SCase	cases[] = {
			{ "layer script at evolve", std::string(kEvolvedPayload, sizeof(kEvolvedPayload) - 1), evolve, 1 },
			{ "template instance at evolve", EventsWithTagAt("Evolve"), evolve, 1 },
			{ "template instance at its graph's stages", EventsWithTagAt("Auto"), spawn, 0 },
		};
		for (const SCase &c : cases)
		{
			SCOPED_TRACE(c.m_Name);
			// The text goes in as data and size, and size does not count a terminating null, which
			// matches the sizeof minus one of the other tests. All rows use the same path, so the
			// effect of one row has to be unloaded before the next is loaded.
			ASSERT_NO_FATAL_FAILURE(Load(c.m_Source.data(), u32(c.m_Source.size()), "tests/qw_evolved_payload.qwfx"));
			// The result is local to the iteration, so messages and connection data of one row
			// cannot show up in the report of the next.
			SEffectBuildResult	result;
			ASSERT_TRUE(Compile(true, result)) << Messages(result);
			const CParticleDescriptor	*source = DescriptorOfGraph(result, "Source");
			const CParticleDescriptor	*child = DescriptorOfGraph(result, "Child");
			ASSERT_NE(source, nullptr);
			ASSERT_NE(child, nullptr);
			// The child must be given the element in all three rows, since moving the thread to
			// another stage changes when the event fires and not what it carries.
			EXPECT_NE(child->m_SpawnEvent.FindPayload(CStringId("Life")), kInvalidIndex) << Messages(*child);
			// The chain is never split between the programs.
			for (const char *call : { "trigger", "initPayload", "appendPayload", "kick" })
				EXPECT_EQ(SlotsCalling(*source, call) & (spawn | evolve), c.m_KickSlots) << call;

			// The programs have been checked by now; the run that follows checks that they behave
			// as their calls suggest. When the mask fails as well as the counts, start with the
			// mask, as a kick in the wrong program also changes the number of children.
			PParticleEffectInstance	instance = Start();
			ASSERT_NE(instance, nullptr);
			for (u32 frame = 0; frame < 4; ++frame)
			{
				SCOPED_TRACE(frame);
				Update(1.0f / 30.0f);
				// With one child per frame the expected counts are 1, 2, 3 and 4 for frames 0 to
				// 3; with none they are 1 each time. The source stays at 1 throughout, so the
				// growth comes from one particle firing again and not from more sources. No child
				// can expire in the 0.13 s of the run, so the count is the number of times the
				// event has fired.
				EXPECT_EQ(Counts({ source, child }), (std::vector<u32>{ 1, 1 + frame * c.m_ChildrenPerFrame }));
			}
			// The stream is read while the instance is still running, since the values belong to
			// live particles. It shows what the counts cannot: a child with a wrong but positive
			// life would be counted just the same.
			const std::vector<float>	invLife = FloatStream(child, "self.invLife");
			// The factor 3 is the last frame index of the loop above, so the stream must hold 1 +
			// 3 * 1 = 4 values in the evolve rows and 1 + 3 * 0 = 1 in the spawn row. Change it
			// together with the number of frames. Checking the size also keeps the loop below from
			// passing on an empty stream.
			EXPECT_EQ(invLife.size(), 1 + 3 * c.m_ChildrenPerFrame);
			// Each child has to have read the payload of its own event, including those spawned by
			// later firings: 1 / 10 s = 0.1 for every one of them. The comparison allows for
			// rounding, as 0.1 has no exact float value.
			for (float v : invLife)
				EXPECT_FLOAT_EQ(v, 0.1f);
			Stop(instance.Get());
			// The tests with a single effect need no such call, but here the loop comes round to
			// another Load. The instance is stopped first, so that nothing is still playing the
			// effect when it is unloaded. The raw pointers `source` and `child` are looked up anew
			// in each row and must not be carried over from one to the next.
			Unload();
		}
	}
}
