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
#include "ps_effect_attributes.h"
#include "ps_layer_compile_cache.h"
#include "ps_samplers_animtrack.h"
#include "ps_samplers_audio.h"
#include "ps_samplers_curve.h"
#include "ps_samplers_event_stream.h"
#include "ps_samplers_grid.h"
#include "ps_samplers_image.h"
#include "ps_samplers_image_atlas.h"
#include "ps_samplers_shape.h"
#include "ps_samplers_text.h"
#include "ps_samplers_vectorfield.h"

#define QW_CLASS_ROW(_Class)	{ #_Class, &_Class::RegisterHandler, &_Class::UnregisterHandler }
// A resource-descriptor class takes its remap type index as it registers.
#define QW_DESCRIPTOR_ROW(_Class)	{ #_Class, &TResourceDescriptorRegistration<_Class>::Register, &TResourceDescriptorRegistration<_Class>::Unregister }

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
			QW_CLASS_ROW(CParticleNodeTemplateExport),
			// CParticleNodeTemplate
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
			// CParticleNodeLayer
			// CParticleNodeEventGraphPortal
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

			// Sampler data: the resource descriptors (their remap type indices
			// in this order), then the sampler-data nodes.
			QW_CLASS_ROW(CResourceDescriptor),
			QW_DESCRIPTOR_ROW(CResourceDescriptor_Curve),
			QW_DESCRIPTOR_ROW(CResourceDescriptor_DoubleCurve),
			QW_DESCRIPTOR_ROW(CResourceDescriptor_Shape),
			QW_DESCRIPTOR_ROW(CResourceDescriptor_AnimTrack),
			QW_DESCRIPTOR_ROW(CResourceDescriptor_Image),
			QW_DESCRIPTOR_ROW(CResourceDescriptor_ImageAtlas),
			QW_DESCRIPTOR_ROW(CResourceDescriptor_VectorField),
			QW_DESCRIPTOR_ROW(CResourceDescriptor_Audio),
			QW_DESCRIPTOR_ROW(CResourceDescriptor_Text),
			QW_DESCRIPTOR_ROW(CResourceDescriptor_EventStream),
			QW_DESCRIPTOR_ROW(CResourceDescriptor_Grid),
			QW_CLASS_ROW(CParticleNodeSamplerData),
			QW_CLASS_ROW(CParticleNodeSamplerData_Curve),
			QW_CLASS_ROW(CParticleNodeSamplerData_DoubleCurve),
			QW_CLASS_ROW(CParticleNodeSamplerData_Shape),
			QW_CLASS_ROW(CParticleNodeSamplerData_AnimTrack),
			QW_CLASS_ROW(CParticleNodeSamplerData_Image),
			QW_CLASS_ROW(CParticleNodeSamplerData_ImageAtlas),
			QW_CLASS_ROW(CParticleNodeSamplerData_VectorField),
			QW_CLASS_ROW(CParticleNodeSamplerData_Audio),
			QW_CLASS_ROW(CParticleNodeSamplerData_Text),
			QW_CLASS_ROW(CParticleNodeSamplerData_EventStream),
			QW_CLASS_ROW(CParticleNodeSamplerData_Grid),
			// The records that link resource descriptors.
			QW_CLASS_ROW(CParticleAttributeSamplerDeclaration),
			QW_CLASS_ROW(CLayerCompileCacheAttribSampler),
			QW_CLASS_ROW(CLayerCompileCacheSampler),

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
