// The renderer nodes: how a layer's particles are drawn or heard.
//
// CParticleNodeRendererBase holds what the seven kinds share: the path of a
// renderer material (Material), the material loaded from it, the names of
// the material's features (RendererFeatures, kept in step with it) and the
// input pins derived from it. A renderer node makes no pins of its own:
//
//   for each feature description of the material, in order:
//     optional feature: its toggle pin (on or off), then, when on, its properties
//     mandatory feature: its properties
//   as adjusted by the material's node graph (its output exports drop or
//   replace properties, its input exports replace them), then the graph's
//   further input exports, then the saved pins that only their connections keep.
//
// An optional feature is on when its toggle pin's ValueB.x is set or the pin
// is marked ExportInParent; without a toggle pin yet, when it is enabled by
// default. Pins are matched to exports by name; a new pin takes the export's
// default value. Pins are rebuilt on Build, when Material changes (then the
// features enabled by default get ValueB (true, false, false, false)), when
// the material tells its listeners it changed, when a pin of the node loses
// its last connection, and when InputPins is reassigned with the very same
// pins. Without a material (empty path, load failure, a material graph that
// reaches the node's own graph) the node keeps its pins as they are.
//
// The seven classes differ only by their RendererClass, texts and the kind
// of renderer description the front end builds from them (AddRenderer*).
// Messages go to the "Particles" log class.
//
// Threads: the node's members are for the thread editing its graph; only the
// material's listener list is shared (see ps_renderer_material.h). A node
// leaves that list when unlinked, and at the latest when destroyed.
#pragma once

#include "ps_nodegraph_node.h"
#include "ps_nodegraph_template_export.h"
#include "ps_nodegraph_renderer_descriptions.h"
#include "ps_renderer_material.h"

namespace Flarewisp
{
	class CParticleNodeGraph;

	// ERendererClass and RendererClassName: ps_renderer_declaration.h.

	class CParticleNodeRendererBase : public HBO::TBaseObjectConstructor<CParticleNodeRendererBase>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeRendererBase);
	public:
		struct SGatheredProperty
		{
			PParticleNodeTemplateExport	m_Export;
			bool						m_EnabledByDefault = false;		// false for exports of the material's graph
		};
		typedef TArray<SGatheredProperty>	CGatheredProperties;
		typedef TMemoryView<CParticleNodePinIn* const>	CSkippedPins;

		CParticleNodeRendererBase();
		~CParticleNodeRendererBase() override;

		void			VirtualUnlink() override;
		u32				_ExecStageState() const override { return 2; }
		u32				_ExecFrequencyState() const override { return 2; }
		bool			_FixupInputPinOwners(const void *previous) override;
		bool			Build() override;
		void			PostBuild() override;
		CParticleNodeGraph	*SubGraph() const override;
		void			DeleteNode() override;
		void			_OnFieldModified(CParticleNodePinAbstract *pin) override;
		// The kind; the base class asserts ("Method not overridden") and answers 7.
		virtual ERendererClass	RendererClass() const;

		static TRefPtr<CParticleNodeRendererBase>	CreateInGraph(CParticleNodeGraph *graph);

		// Renderer descriptions for the front end: a new description of the
		// kind appended to `out` and filled; its index, or the invalid index
		// (the array as before) for an empty Material, a property type without
		// description type, or a failed allocation. `skipped`: pins to leave out.
		u32				AddRendererBillboard(TArray<Nodegraph::CRendererBillboard> &out, CSkippedPins skipped) const;
		u32				AddRendererRibbon(TArray<Nodegraph::CRendererRibbon> &out, CSkippedPins skipped) const;
		u32				AddRendererMesh(TArray<Nodegraph::CRendererMesh> &out, CSkippedPins skipped) const;
		u32				AddRendererTriangle(TArray<Nodegraph::CRendererTriangle> &out, CSkippedPins skipped) const;
		u32				AddRendererDecal(TArray<Nodegraph::CRendererDecal> &out, CSkippedPins skipped) const;
		u32				AddRendererLight(TArray<Nodegraph::CRendererLight> &out, CSkippedPins skipped) const;
		u32				AddRendererSound(TArray<Nodegraph::CRendererSound> &out, CSkippedPins skipped) const;

		// (Re)loads the material named by Material: from the file's materials
		// cache when it has one, else through the context. Whether one is loaded.
		bool			LoadMaterial();
		void			SetMaterial(const PParticleRendererMaterial &material);
		CParticleRendererMaterial	*Material() const { return m_RendererMaterial.Get(); }
		// The list the pins are built from (empty without material, while a
		// gathering runs, or when the gathering fails); whether it succeeded.
		bool			GatherProperties(CGatheredProperties &out);
		bool			RebuildPins(bool applyEnabledDefaults);
		u32				ComputeInputPinsFingerprint() const;
		u32				InputPinsFingerprint() const { return m_InputPinsFingerprint; }
		TMemoryView<const PParticleNodeTemplateExport>	FeatureProperties() const { return m_FeatureProperties.View(); }
		CParticleNodeTemplateExport	*FindFeatureProperty(CStringView name) const;
		bool			HasRendererFeature(CStringView name) const;
		void			_RelinkPinExportsIFN();

		// The material's listener entry.
		void			_OnMaterialChanged(CParticleRendererMaterial *material);

		static u32		MaterialFieldIndex();
		static u32		RendererFeaturesFieldIndex();

		// Saved fields.
		CString				m_Material;
		s32					m_LegacyDrawOrder = 0;
		HBO::TFieldArray<CString>	m_RendererFeatures;

	private:
		bool			_OnMaterialFieldModified();
		bool			_OnLegacyDrawOrderModified();
		void			_Listen();
		void			_StopListening();
		void			_SyncRendererFeatures();
		bool			_GatherFeatureProperties(const CParticleRendererFeatureDesc *desc, CGatheredProperties &list);
		bool			_Gather(CGatheredProperties &out);
		void			_RebuildPins(bool applyEnabledDefaults);
		void			_RelinkPinExports();
		bool			_PrepareMaterialGraph(bool postBuild);
		bool			_FillRendererDescription(Nodegraph::CRendererBase &description, CSkippedPins skipped) const;
		template<typename _Description>
		u32				_AddRenderer(TArray<_Description> &out, CSkippedPins skipped) const;

		TArray<PParticleNodeTemplateExport>	m_FeatureProperties;
		PParticleRendererMaterial			m_RendererMaterial;
		u32					m_InputPinsFingerprint = 0;
		bool				m_RebuildingPins = false;
		bool				m_GatheringProperties = false;
	};

	// The seven kinds: each adds its identity (RendererClass, texts) only.
#define QW_DECLARE_RENDERER_NODE(_Class)															\
	class _Class : public HBO::TBaseObjectConstructor<_Class>, public CParticleNodeRendererBase		\
	{																								\
		HBO_DECLARE_CLASS(_Class);																	\
	public:																							\
		CStringUnicode	Title() const override { return StaticTitle(); }							\
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }			\
		SKeywords		Keywords() const override { return StaticKeywords(); }						\
		ERendererClass	RendererClass() const override;												\
		static TRefPtr<_Class>	CreateInGraph(CParticleNodeGraph *graph);							\
		static CStringUnicode	StaticTitle();														\
		static CStringUnicode	StaticDocumentation();												\
		static SKeywords		StaticKeywords();													\
	};

	QW_DECLARE_RENDERER_NODE(CParticleNodeRendererBillboard)
	QW_DECLARE_RENDERER_NODE(CParticleNodeRendererRibbon)
	QW_DECLARE_RENDERER_NODE(CParticleNodeRendererMesh)
	QW_DECLARE_RENDERER_NODE(CParticleNodeRendererTriangle)
	QW_DECLARE_RENDERER_NODE(CParticleNodeRendererDecal)
	QW_DECLARE_RENDERER_NODE(CParticleNodeRendererLight)
	QW_DECLARE_RENDERER_NODE(CParticleNodeRendererSound)
#undef QW_DECLARE_RENDERER_NODE

	typedef TRefPtr<CParticleNodeRendererBase>		PParticleNodeRendererBase;
	typedef TRefPtr<CParticleNodeRendererBillboard>	PParticleNodeRendererBillboard;
	typedef TRefPtr<CParticleNodeRendererRibbon>	PParticleNodeRendererRibbon;
	typedef TRefPtr<CParticleNodeRendererMesh>		PParticleNodeRendererMesh;
	typedef TRefPtr<CParticleNodeRendererTriangle>	PParticleNodeRendererTriangle;
	typedef TRefPtr<CParticleNodeRendererDecal>		PParticleNodeRendererDecal;
	typedef TRefPtr<CParticleNodeRendererLight>		PParticleNodeRendererLight;
	typedef TRefPtr<CParticleNodeRendererSound>		PParticleNodeRendererSound;
}
