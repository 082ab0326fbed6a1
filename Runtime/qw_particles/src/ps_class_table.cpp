// The library's classes in registration order, each once; shutdown walks
// the table backwards. Every base class stands before the classes derived
// from it. Just before each resource-descriptor class registers it takes the
// next resource-descriptor type index (0 to 10 in this order; the event-stream
// payload class takes none), and the default sampler descriptors of curves,
// shapes, texts and event streams draw their kind ids, in that order.
//
// A row commented out by name is a class that another part of the library
// brings; it takes its row at that place.
#include "ps_particles.h"
#include "ps_nodegraph.h"
#include "ps_effect.h"
#include "ps_effect_attributes.h"
#include "ps_layer_compile_cache.h"
#include "ps_layer_graph_compile_cache.h"
#include "ps_annotation.h"
#include "ps_timeline.h"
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
#include "ps_nodegraph_nodes_flow.h"
#include "ps_nodegraph_nodes_spatial.h"
#include "ps_nodegraph_nodes_render.h"
#include "ps_project_settings.h"

// Lists the library's classes as rows of a name, a register function and an unregister function,
// and provides the two walks over such rows. Start-up goes forwards and stops at the first
// failure, undoing what it had done; shutdown goes backwards. Both walks take the table as a view,
// so the same code serves the whole table and the part registered before a failure. The order of
// the rows is the only record of dependencies between classes, and it also settles the numbers
// that descriptor classes and sampler kinds receive.
#define QW_CLASS_ROW(_Class)	{ #_Class, &_Class::RegisterHandler, &_Class::UnregisterHandler }
// A resource-descriptor class takes its remap type index as it registers.
#define QW_DESCRIPTOR_ROW(_Class)	{ #_Class, &TResourceDescriptorRegistration<_Class>::Register, &TResourceDescriptorRegistration<_Class>::Unregister }
// The same, then a sampler kind's id drawn at once (start-up draws four early).
#define QW_DESCRIPTOR_ROW_KIND(_Class, _Kind)	{ #_Class, &TResourceDescriptorRegistration<_Class>::RegisterAndDraw<_Kind>, &TResourceDescriptorRegistration<_Class>::Unregister }

namespace Flarewisp
{
	namespace
	{
		// Order matters beyond base before derived, because indices are handed out as rows run.
		// CResourceDescriptor_Curve takes 0, DoubleCurve 1, Shape 2, AnimTrack 3, Image 4,
		// ImageAtlas 5, VectorField 6, Audio 7, Text 8, EventStream 9 and Grid 10. A descriptor
		// row inserted or moved among them shifts the index of those after it. The curve kind id
		// is drawn in the DoubleCurve row, after both curve classes have registered. The
		// event-stream payload row is written out by hand because it draws a kind id but must take
		// no type index, which leaves 10 for Grid.
		const Particles::SClassRow	kClassTable[] =
		{
			QW_CLASS_ROW(CAnnotation),
			QW_CLASS_ROW(CParticleNodePinAbstract),
			QW_CLASS_ROW(CParticleNodePinIn),
			QW_CLASS_ROW(CParticleNodePinOut),
			QW_CLASS_ROW(CParticleNode),
			QW_CLASS_ROW(CResourceDescriptor),
			QW_DESCRIPTOR_ROW(CResourceDescriptor_Curve),
			QW_DESCRIPTOR_ROW_KIND(CResourceDescriptor_DoubleCurve, SamplerKind_Curve),
			QW_DESCRIPTOR_ROW_KIND(CResourceDescriptor_Shape, SamplerKind_Shape),
			QW_DESCRIPTOR_ROW(CResourceDescriptor_AnimTrack),
			QW_DESCRIPTOR_ROW(CResourceDescriptor_Image),
			QW_DESCRIPTOR_ROW(CResourceDescriptor_ImageAtlas),
			QW_DESCRIPTOR_ROW(CResourceDescriptor_VectorField),
			QW_DESCRIPTOR_ROW(CResourceDescriptor_Audio),
			QW_DESCRIPTOR_ROW_KIND(CResourceDescriptor_Text, SamplerKind_Text),
			QW_DESCRIPTOR_ROW(CResourceDescriptor_EventStream),
			{ "CResourceDescriptor_EventStream_Payload", &TRegisterAndDrawKind<CResourceDescriptor_EventStream_Payload, SamplerKind_EventStream>::Register, &CResourceDescriptor_EventStream_Payload::UnregisterHandler },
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
			QW_CLASS_ROW(CParticleTimelineTrack),
			QW_CLASS_ROW(CParticleTimeline),
			QW_CLASS_ROW(CParticleNodeGraph),
			QW_CLASS_ROW(CParticleNodeTemplate),
			QW_CLASS_ROW(CParticleNodeTemplateExport),
			QW_CLASS_ROW(CParticleNodePassThrough),
			QW_CLASS_ROW(CParticleNodeDiscretizationPoint),
			QW_CLASS_ROW(CParticleNodeEvaluateAtSpawn),
			QW_CLASS_ROW(CParticleNodeAssign),
			QW_CLASS_ROW(CParticleNodeDisableOptimizations),
			QW_CLASS_ROW(CParticleNodeCompilerIntrospection),
			QW_CLASS_ROW(CParticleNodeTransform),
			QW_CLASS_ROW(CParticleNodeTransformOrientation),
			QW_CLASS_ROW(CParticleNodeConstant),
			QW_CLASS_ROW(CParticleNodeTypeCast),
			QW_CLASS_ROW(CParticleNodeReinterpret),
			QW_CLASS_ROW(CParticleNodeConstructor),
			QW_CLASS_ROW(CParticleNodeSplitter),
			QW_CLASS_ROW(CParticleNodeSwizzle),
			QW_CLASS_ROW(CParticleNodePermute),
			QW_CLASS_ROW(CParticleNodeArithmetic),
			QW_CLASS_ROW(CParticleNodeCompare),
			QW_CLASS_ROW(CParticleNodeMathFunction1),
			QW_CLASS_ROW(CParticleNodeMathFunction2),
			QW_CLASS_ROW(CParticleNodeMathFunction3),
			QW_CLASS_ROW(CParticleNodeIf),
			QW_CLASS_ROW(CParticleNodePick),
			QW_CLASS_ROW(CParticleNodeSwitch),
			QW_CLASS_ROW(CParticleNodeMathWaveform),
			QW_CLASS_ROW(CParticleNodeStaticTypeIf),
			QW_CLASS_ROW(CParticleNodeStaticBuildTagIf),
			QW_CLASS_ROW(CParticleNodeStaticTest),
			QW_CLASS_ROW(CParticleNodeSetLife),
			QW_CLASS_ROW(CParticleNodeScript),
			QW_CLASS_ROW(CParticleNodePartialDerivative),
			QW_CLASS_ROW(CParticleNodeIntegrate),
			QW_CLASS_ROW(CParticleNodeEventTrigger),
			QW_CLASS_ROW(CParticleNodeEventGenerator),
			QW_CLASS_ROW(CParticleNodeEventStart),
			QW_CLASS_ROW(CParticleNodeEventParent),
			QW_CLASS_ROW(CParticleNodeEventPayloadBase),
			QW_CLASS_ROW(CParticleNodeEventPayloadAppendBase),
			QW_CLASS_ROW(CParticleNodeEventPayloadAppend),
			QW_CLASS_ROW(CParticleNodeEventPayloadAppendInterp),
			QW_CLASS_ROW(CParticleNodeEventPayloadExtractBase),
			QW_CLASS_ROW(CParticleNodeEventPayloadExtract),
			QW_CLASS_ROW(CParticleNodeEventPayloadExtractInterp),
			QW_CLASS_ROW(CParticleNodeEventPayloadClear),
			QW_CLASS_ROW(CParticleNodeEventPayloadCopy),
			QW_CLASS_ROW(CParticleNodeStreamEventGenerator),
			QW_CLASS_ROW(CParticleNodeLayer),
			QW_CLASS_ROW(CParticleNodeEventGraphPortal),
			QW_CLASS_ROW(CParticleNodeAnnotation),
			QW_CLASS_ROW(CParticleNodeDebugCheck),
			QW_CLASS_ROW(CParticleNodeSpatialLayerStorage),
			QW_CLASS_ROW(CParticleNodeSpatialLayer),
			QW_CLASS_ROW(CParticleNodeSpatialInsert),
			QW_CLASS_ROW(CParticleNodeSpatialPayloadAppend),
			QW_CLASS_ROW(CParticleNodeSpatialQuery),
			QW_CLASS_ROW(CParticleRendererFeature),
			// CEngineRendererInterface
			QW_CLASS_ROW(CParticleRendererFeatureDesc),
			QW_CLASS_ROW(CParticleRendererMaterial),
			QW_CLASS_ROW(CParticleNodeRendererBase),
			QW_CLASS_ROW(CParticleNodeRendererBillboard),
			QW_CLASS_ROW(CParticleNodeRendererRibbon),
			QW_CLASS_ROW(CParticleNodeRendererMesh),
			QW_CLASS_ROW(CParticleNodeRendererTriangle),
			QW_CLASS_ROW(CParticleNodeRendererDecal),
			QW_CLASS_ROW(CParticleNodeRendererLight),
			QW_CLASS_ROW(CParticleNodeRendererSound),
			// CRendererFeatureCache
			QW_CLASS_ROW(CRendererMaterialCache),
			QW_CLASS_ROW(CEffectMaterialsCache),
			QW_CLASS_ROW(CLayerCompileCacheStageSpatialLayerUsage),
			QW_CLASS_ROW(CLayerCompileCacheStageEventUsage),
			QW_CLASS_ROW(CLayerCompileCacheStage),
			QW_CLASS_ROW(CLayerCompileCacheField),
			QW_CLASS_ROW(CLayerCompileCacheAttrib),
			QW_CLASS_ROW(CLayerCompileCacheAttribSampler),
			QW_CLASS_ROW(CLayerCompileCacheEventPayload),
			QW_CLASS_ROW(CLayerCompileCacheEvent),
			QW_CLASS_ROW(CLayerCompileCacheSpatialLayerPayload),
			QW_CLASS_ROW(CLayerCompileCacheSpatialLayer),
			QW_CLASS_ROW(CLayerCompileCacheSampler),
			QW_CLASS_ROW(CLayerCompileCacheRendererParticleInput),
			QW_CLASS_ROW(CLayerCompileCacheRendererProperty),
			QW_CLASS_ROW(CLayerCompileCacheRenderer),
			QW_CLASS_ROW(CLayerCompileCache),
			QW_CLASS_ROW(CLayerGraphCompileCache_EntrySlot),
			QW_CLASS_ROW(CLayerGraphCompileCache_EventSlot),
			QW_CLASS_ROW(CLayerGraphCompileCache_LayerSlot),
			QW_CLASS_ROW(CLayerGraphCompileCache_BroadSlot),
			QW_CLASS_ROW(CLayerGraphCompileCache),
			QW_CLASS_ROW(CParticleEffect),
			QW_CLASS_ROW(CParticleAttributeDeclarationAbstract),
			QW_CLASS_ROW(CParticleAttributeDeclaration),
			QW_CLASS_ROW(CParticleAttributeSamplerDeclaration),
			QW_CLASS_ROW(CParticleAttributeList),
			QW_CLASS_ROW(CBaseSettings),
			QW_CLASS_ROW(CProjectSettingsGeneral),
			QW_CLASS_ROW(CProjectSettingsScene),
			QW_CLASS_ROW(CProjectSettingsLOD),
			QW_CLASS_ROW(CProjectSettingsConstantItem),
			QW_CLASS_ROW(CProjectSettingsConstants),
			QW_CLASS_ROW(CProjectSettingsFeatures),
			QW_CLASS_ROW(CProjectSettingsAssets),
			QW_CLASS_ROW(CProjectSettingsBudgets),
			QW_CLASS_ROW(CProjectSettingsBaking),
			QW_CLASS_ROW(CProjectSettingsEditor),
			QW_CLASS_ROW(CProjectSettingsRendering),
			QW_CLASS_ROW(CProjectSettingsDocumentation),
			QW_CLASS_ROW(CProjectSettings),
		};
	}

	namespace Particles
	{
		// The view points at the static table and copies nothing, and its count follows the array,
		// so adding a row needs no change here.
		TMemoryView<const SClassRow>	ClassTable() { return TMemoryView<const SClassRow>(kClassTable, QW_ARRAY_COUNT(kClassTable)); }

		// Registers the rows in order and leaves either all of them registered or, on failure, the
		// earlier ones undone again. After true, the same view has to go to UnregisterClasses at
		// shutdown, so that the rows are undone in exactly the reverse order. An empty table
		// succeeds without doing anything.
		bool	RegisterClasses(TMemoryView<const SClassRow> table)
		{
			for (u32 i = 0; i < table.Count(); ++i)
			{
				// The handler is called through the row without a null test, so a row must carry
				// both functions. By the time row i runs, rows 0 to i - 1 have succeeded, which is
				// what lets a derived class rely on its base.
				if (!table[i].m_Register())
				{
					// The view covers the first i rows only. If row 2 fails, rows 1 and 0 are
					// unregistered in that order and row 2 is not, so a register function that
					// answers false must leave nothing of its own behind. A failure in row 0 gives
					// an empty view, and nothing is called.
					UnregisterClasses(TMemoryView<const SClassRow>(table.Data(), i));
					return false;
				}
			}
			return true;
		}

		// Undoes the rows from last to first, so a derived class goes before the base it depends
		// on. It keeps no record of what was registered: the caller must pass only rows whose
		// registration succeeded, as RegisterClasses does with its shortened view.
		void	UnregisterClasses(TMemoryView<const SClassRow> table)
		{
			// The index is unsigned, so the test comes before the decrement: with three rows the
			// body sees 2, 1 and 0, and an empty table never enters it. A condition such as i >= 0
			// would always hold, and the index would wrap past the start of the table.
			for (u32 i = table.Count(); i-- > 0; )
				table[i].m_Unregister();
		}
	}
}
