// The front end's payload passes over the finished programs of a layer.
//
// Calls are recognised by name (the payload accessors "extractPayloadElement*"
// and the transform calls "xform_*_masked", "dxformdt_*_masked", by their
// external-function record; "kick", "initPayload", "appendPayload",
// "trigger", "generate" and the "closest" queries by their called name) or by
// the origin tag of their location, the tag minus one read as a category:
//   bits 28-31 == 1   a simulation-interface output read (bits 0-15 output)
//   bits 28-31 == 2   a simulation-interface call
//   bits 27-31 == 0x50000000 >> 27   a spatial query (bits 0-15 layer)
//   bits 27-31 == 0x60000000 >> 27   a spatial payload append (bits 0-15
//                                    layer, bits 16-26 element)
// A tag of 0 has no category.
#pragma once

#include "kr_types.h"

#include "ps_nodegraph_frontend.h"

#include "cp_ir_module.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		class CFrontendBuildScope;
		class CFrontendOutput;

		// Warning 1304 at every payload accessor of a varying-rate program:
		// payloads are not read during evolve.
		void	CheckEvolvePayloadExtraction(CFrontendBuildScope &scope, const CCompilerIR &varying);
		// Marks the received elements that accessors read (flag bit 1, constant
		// index below the count) and the positions and orientations transform
		// calls use (0x12), by the call's constant mask when it has one. True.
		bool	MarkReceivedPayloadUses(CFrontendOutput &output, const CCompilerIR &ir);
		// Kick states: 0 kicked by a rate program, 2 never kicked; for a layer
		// of one stage, an event kicked only at spawn gets 1 when its payload
		// copies received elements of the same name and type (else 0) and the
		// count of a constant "trigger" (0 or 1) or "generate" (b / c + a,
		// c > 0); a count of 0 makes it 2. False when the spawn program cannot
		// be edited.
		bool	ClassifySpawnOnlyEvents(const CFrontendStageTable &stages, CFrontendOutput &output);

		// Event payload elements take the type (the first appended value's)
		// and the value range (the union of what is appended) of the values
		// the element build calls make (tag category 10) and the append calls
		// (category 9) append; another type is error 316. False when the
		// program has no function or its range analysis fails.
		bool	TypeEventPayloadsOfIR(CCompilerIR &ir, CFrontendBuildScope &scope, CFrontendOutput &output);
		// The above on every program, then elements still of type auto are
		// dropped and the append calls of later elements take their new index
		// (operand 1 and tag).
		bool	TypeEventPayloads(CFrontendStageTable &stages, CFrontendBuildScope &scope, CFrontendOutput &output);

		// Spatial payload elements of type auto take the type of the value
		// appended; another type is warning 1372. False when a program has no
		// function (the others are still typed).
		bool	TypeSpatialPayloads(const CFrontendStageTable &stages, CFrontendOutput &output, CCompilerMessageStream *messages);
		// Each simulation-interface call's last operand becomes the int mask
		// of its outputs read after it (indexes below 32).
		bool	MaskSimulationInterfaceOutputs(CFrontendStageTable &stages);
		// The "closest" queries (not "closest2") of a layer with a constant
		// neighbour index get the program's smallest and largest such index in
		// operands 3 and 4.
		bool	BoundClosestQueries(CFrontendStageTable &stages);
	}
}
