// Renderer compilation: the renderer node's description, its material's
// adapter graph run in a child scope, and the binding of its pins.
//
// Inputs (numeric pins) become stores into layer fields named "%s_%s" of the
// node prefix and the pin name, bound to the description's pin entry;
// properties (colours, texture, atlas and mesh paths) are written into the
// description's property records. Messages never stop the renderer, except
// error 323 (its adapter graph failed) and a failed field declaration.
#pragma once

#include "nodegraph_data_frontend_emit.h"

namespace Flarewisp
{
	class CParticleNodeRendererBase;

	namespace Nodegraph
	{
		class CRendererBase;

		// One class's renderer compile: false only when the description
		// cannot be made (327). `statements` receives the renderer's statement.
		bool	CompileRendererNode(SASTGenerationContext &ctx, const CParticleNodeRendererBase &node, TArray<const CCompilerASTNode*> &statements, u32 fenceId);
		void	_CompileRenderer(SASTGenerationContext &ctx, const CParticleNodeRendererBase &node, CRendererBase &desc, TMemoryView<CParticleNodePinIn* const> skipped, u32 fenceId);

		// A per-particle input; false when the field or the visibility
		// expression cannot be built. `warn`: the value comes from a pin.
		bool	BindRendererInput(SASTGenerationContext &ctx, CRendererBase &desc, const CParticleNodeGraph *graph, bool warn, const CParticleNodeTemplateExport *exportNode,
								  EDataType type, const char *name, const SCompilerLocation &location, CCompilerASTNode *value, const CParticleNodePinIn *pin);
		void	BindRendererProperty(SASTGenerationContext &ctx, CRendererBase &desc, const CParticleNodeGraph *graph, bool warn, const CParticleNodeTemplateExport *exportNode,
									 const char *name, const SCompilerLocation &location, CCompilerASTNode *value, const CParticleNodePinIn *pin);
		// The pins of features that a constant false toggle switches off.
		void	CollectDisabledFeaturePins(SASTGenerationContext &ctx, const CParticleNodeRendererBase &node, TArray<CParticleNodePinIn*> &out);
	}
}
