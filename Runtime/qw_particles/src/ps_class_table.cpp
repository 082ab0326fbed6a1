// The library's classes in registration order: the node graph model's core
// classes, then the node library's classes with the further core classes
// interleaved where they belong, then the effect classes. Every base class
// stands before the classes derived from it; shutdown walks the table
// backwards, so a derived class goes before its base.
//
// A row commented out by name is a class of the node library that another
// part of the library brings; it takes its row at that place.
#include "ps_particles.h"
#include "ps_nodegraph.h"
#include "ps_effect.h"

#define QW_CLASS_ROW(_Class)	{ #_Class, &_Class::RegisterHandler, &_Class::UnregisterHandler }

namespace Flarewisp
{
	namespace
	{
		const Particles::SClassRow	kClassTable[] =
		{
			// Node graph model: pins, nodes, graphs, templates, pass-through.
			QW_CLASS_ROW(CParticleNodePinAbstract),
			QW_CLASS_ROW(CParticleNodePinIn),
			QW_CLASS_ROW(CParticleNodePinOut),
			QW_CLASS_ROW(CParticleNode),
			QW_CLASS_ROW(CParticleNodeGraph),
			QW_CLASS_ROW(CParticleNodeTemplate),
			QW_CLASS_ROW(CParticleNodeTemplateExport),
			QW_CLASS_ROW(CParticleNodePassThrough),

			// Node library, first part.
			// CParticleNodeDiscretizationPoint
			// CParticleNodeEvaluateAtSpawn
			// CParticleNodeAssign
			// CParticleNodeDisableOptimizations
			// CParticleNodeCompilerIntrospection
			// CParticleNodeTransform
			// CParticleNodeTransformOrientation
			// CParticleNodeConstant
			// CParticleNodeTypeCast
			// CParticleNodeReinterpret
			// CParticleNodeConstructor
			// CParticleNodeSplitter
			// CParticleNodeSwizzle
			// CParticleNodePermute
			// CParticleNodeArithmetic
			// CParticleNodeCompare
			// CParticleNodeMathFunction1
			// CParticleNodeMathFunction2
			// CParticleNodeMathFunction3
			// CParticleNodeIf
			// CParticleNodePick
			// CParticleNodeSwitch
			// CParticleNodeMathWaveform

			// Node graph model: static conditionals, set-life, script.
			QW_CLASS_ROW(CParticleNodeStaticTypeIf),
			QW_CLASS_ROW(CParticleNodeStaticBuildTagIf),
			QW_CLASS_ROW(CParticleNodeStaticTest),
			QW_CLASS_ROW(CParticleNodeSetLife),
			QW_CLASS_ROW(CParticleNodeScript),

			// Node library, second part.
			// CParticleNodePartialDerivative
			// CParticleNodeIntegrate
			// CParticleNodeEventTrigger
			// CParticleNodeEventGenerator
			// CParticleNodeEventStart
			// CParticleNodeEventParent
			// CParticleNodeEventPayloadBase
			// CParticleNodeEventPayloadAppendBase
			// CParticleNodeEventPayloadAppend
			// CParticleNodeEventPayloadAppendInterp
			// CParticleNodeEventPayloadExtractBase
			// CParticleNodeEventPayloadExtract
			// CParticleNodeEventPayloadExtractInterp
			// CParticleNodeEventPayloadClear
			// CParticleNodeEventPayloadCopy
			// CParticleNodeStreamEventGenerator

			// Node graph model: layers, portals, annotations, debug checks.
			QW_CLASS_ROW(CParticleNodeLayer),
			QW_CLASS_ROW(CParticleNodeEventGraphPortal),
			QW_CLASS_ROW(CParticleNodeAnnotation),
			QW_CLASS_ROW(CParticleNodeDebugCheck),

			// Node library, third part.
			// CParticleNodeSpatialLayerStorage
			// CParticleNodeSpatialLayer
			// CParticleNodeSpatialInsert
			// CParticleNodeSpatialPayloadAppend
			// CParticleNodeSpatialQuery

			// Renderer features, engine renderer interfaces and materials.

			// Node library, renderer nodes.
			// CParticleNodeRendererBase
			// CParticleNodeRendererBillboard
			// CParticleNodeRendererRibbon
			// CParticleNodeRendererMesh
			// CParticleNodeRendererTriangle
			// CParticleNodeRendererDecal
			// CParticleNodeRendererLight
			// CParticleNodeRendererSound

			// Effects.
			QW_CLASS_ROW(CParticleTimelineTrack),
			QW_CLASS_ROW(CParticleTimeline),
			QW_CLASS_ROW(CParticleEffect),
		};
	}

	namespace Particles
	{
		TMemoryView<const SClassRow>	ClassTable() { return TMemoryView<const SClassRow>(kClassTable, QW_ARRAY_COUNT(kClassTable)); }

		bool	RegisterClasses(TMemoryView<const SClassRow> table)
		{
			for (u32 i = 0; i < table.Count(); ++i)
			{
				if (!table[i].m_Register())
				{
					UnregisterClasses(TMemoryView<const SClassRow>(table.Data(), i));
					return false;
				}
			}
			return true;
		}

		void	UnregisterClasses(TMemoryView<const SClassRow> table)
		{
			for (u32 i = table.Count(); i-- > 0; )
				table[i].m_Unregister();
		}
	}
}
