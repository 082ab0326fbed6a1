// The checks a graph layer's build makes on what the graph front end gave
// back, each over plain inputs so that every answer can be shown without a
// front end that misbehaves:
//   - AcceptFrontendResult: the programs and the front end's answer;
//   - ApplyPrewarmSubdivision: the layer node's prewarm choice against what
//     the layer's programs allow;
//   - MarkRendererStreams: the fields the renderers read;
//   - BindRendererInputs: where in the particle streams each input reads;
// and the steps both layer builds (graph and timeline track) end with.
// Messages go to the layer's message stream or, for the missing rate-once
// program, to the "Particles" log.
#pragma once

#include "ps_particle_declaration.h"

#include "kr_memoryviews.h"
#include "kr_string.h"

namespace Flarewisp
{
	class CBaseObject;
	class CCompilerMessageStream;
	struct SParticleImplementationCache;
	struct SParticleStreamDef;
	namespace Nodegraph
	{
		class CFrontendStageTable;
		class CFrontendRenderers;
	}

	namespace DescriptorBuild
	{
		static constexpr u32	kPrewarmSubdivisionWarning = 1620;
		static constexpr u32	kMissingRendererStreamError = 1;

		// Whether the descriptor takes the front end's programs. A table with no
		// row, or whose first row has no rate-once (spawn) program, logs
		// "Nodegraph \"<graph>\" failed building: produced no rate-once IR" at
		// error level and is refused even when the front end answered true;
		// otherwise the answer is `built` without an error among `messages`.
		bool	AcceptFrontendResult(const CString &graphName, const Nodegraph::CFrontendStageTable &stages, bool built,
									 const CCompilerMessageStream &messages);

		// The front end's messages on the "Particles" log: "Nodegraph \"<graph>\"
		// build report:" (information), then every message that is not muted,
		// at its own level, one entry per line of its text, each saying where it
		// comes from: "<file> <node class> $<UID>" of the node that raised it
		// (the first origin of its location, one of the build's objects), the
		// script's line for a text location (counted from 1), then
		// "<level letter><code>: <text>". Nothing without messages.
		void	LogBuildReport(const CString &graphName, const CCompilerMessageStream &messages);

		// `scopePath` is the layer node (a CParticleNodeLayer), then the nodes
		// around it. Enabled on a layer whose programs cannot be subdivided:
		// warning 1620 at the scope path. Disabled: the layer is made not
		// subdividable. Default, Enabled on a subdividable layer, or no layer
		// node first in the path: nothing.
		void	ApplyPrewarmSubdivision(SParticleDeclaration &declaration, TMemoryView<const CBaseObject* const> scopePath,
										CCompilerMessageStream &messages);

		// Marks "SelfID" used when there are ribbons, sounds or events, "ParentID"
		// when there are ribbons, and every field a renderer input reads (the
		// inputs its description declares, pins without a stream skipped). A
		// stream the declaration lacks adds error 1 "Internal error: Renderer
		// input stream ..." once per pin; every renderer is still checked.
		// False when a stream was missing.
		bool	MarkRendererStreams(SParticleDeclaration &declaration, const Nodegraph::CFrontendRenderers &renderers,
									CCompilerMessageStream &messages);

		// Every renderer input that names a stream reads that stream: its
		// position in `streams`, or the invalid index when no stream has the
		// name. Inputs without a stream keep their index.
		void	BindRendererInputs(Nodegraph::CFrontendRenderers &renderers, const SParticleStreamDef &streams);

		// The identifier part of MarkRendererStreams alone: "SelfID" with
		// ribbons, sounds or events, "ParentID" with ribbons.
		void	MarkIdentifierStreams(SParticleDeclaration &declaration, const Nodegraph::CFrontendRenderers &renderers);

		// Removes those of "SelfID", "ParentID" and "self.metaData", in that
		// order, that exist and are not marked used: the built-in fields a layer
		// may lose when nothing reads them.
		void	RemoveUnusedBuiltInFields(SParticleDeclaration &declaration);

		// Which evaluators run (a bit per program slot that holds a program in
		// any row) and one cleared waiting state per row. False when the states
		// cannot be allocated.
		bool	SetupEvaluators(SParticleImplementationCache &implementation, const Nodegraph::CFrontendStageTable &programs);
	}
}
