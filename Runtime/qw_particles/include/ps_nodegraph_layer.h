// CParticleNodeLayer: the node of an event graph that stands for one particle
// layer, and CParticleNodeEventGraphPortal, its mirror in a particle graph.
//
// Both hold a graph in their NodeGraph link (saved: a layer holds its
// particle graph, a portal a further event graph), subscribe to it while
// linked (ps_nodegraph_subgraph_holder.h), and show its template exports as
// pins (ps_nodegraph_binding.h).
// A layer also keeps one input pin of its own, "Spawn" (event), first; a
// rebuild never creates it. A portal shows only event outputs.
//
// Build fails without a graph, when the sub-graph guard refuses it
// (ps_nodegraph_subgraph_guard.h: a graph that reaches back to the layer's
// own graph or nests too deep) or when it fails to build; the pins then stay
// as they are.
//
// Content-hash shares, little-endian words, then the held graph's hash:
// - layer (12 words): storage size, localization, sim location, seed
//   modifier, LOD min and max (-1.0 unless LODMetricOverride), prewarm
//   subdivision, delta bits and count, micro-update FPS bits | fixed-dt bit 31
//   and count (0 unless MicroUpdates), 0. Determinism, AutoEntrypoint and
//   GPUMaxSpawnCountPerFrame stay out.
// - portal (4 words): storage size | localization << 8 | sim location << 16,
//   determinism, seed modifier, 0. AutoEntrypoint and the GPU budget stay out.
//
// Deleting a layer or portal deletes its graph with it when nothing else
// links to that graph.
#pragma once

#include "ps_nodegraph_subgraph_holder.h"
#include "ps_nodegraph_fields.h"

namespace Flarewisp
{
	class CParticleNodeGraph;

	class CParticleNodeLayer : public HBO::TBaseObjectConstructor<CParticleNodeLayer>, public CParticleNodeSubGraphHolder
	{
		HBO_DECLARE_CLASS(CParticleNodeLayer);
	public:
		enum EPrewarmSubdivisionHint : s32 { PrewarmSubdivision_Default = 0, PrewarmSubdivision_Enabled = 1, PrewarmSubdivision_Disabled = 2 };

		CParticleNodeLayer();
		~CParticleNodeLayer() override;

		u32				_ExecStageState() const override { return Nodegraph::FieldState_Hidden; }
		u32				_ExecFrequencyState() const override { return Nodegraph::FieldState_Hidden; }
		void			HashSpecificData(CMD5 &md5) override;
		CStringUnicode			Title() const override;
		CStringUnicode			Documentation() const override { return StaticDocumentation(); }
		SKeywords				Keywords() const override { return StaticKeywords(); }

		// Null on failure (no class, no "Spawn" pin, build or insertion failed;
		// a null graph to hold fails the build).
		static TRefPtr<CParticleNodeLayer>	CreateInGraph(CParticleNodeGraph *graph, CParticleNodeGraph *heldGraph);
		static CStringUnicode	StaticTitle(const CStringUnicode &name);
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords();

		void			_RebuildPins() override;
		bool			_OnSettingModified() { return _NotifyModified(); }
		u32				_LODDistanceState() const { return m_LODMetricOverride ? Nodegraph::FieldState_Shown : Nodegraph::FieldState_Hidden; }
		u32				_PrewarmTickState() const { return m_PrewarmPreferredSubdivision == PrewarmSubdivision_Enabled ? Nodegraph::FieldState_Shown : Nodegraph::FieldState_Hidden; }
		u32				_GPUMaxSpawnCountState() const;
		u32				_MicroUpdateSettingState() const { return m_MicroUpdates ? Nodegraph::FieldState_Shown : Nodegraph::FieldState_Hidden; }

		static u32		NodeGraphFieldIndex();

		// Saved fields.
		bool						m_AutoEntrypoint = false;
		bool						m_LODMetricOverride = false;
		float						m_LODDistanceMin = -1.0f;
		float						m_LODDistanceMax = -1.0f;
		EPrewarmSubdivisionHint		m_PrewarmPreferredSubdivision = PrewarmSubdivision_Default;
		float						m_PrewarmMaxTickDelta = 0.2f;
		u32							m_PrewarmMaxTickCount = 10;
		Nodegraph::ESimLocationHint		m_PreferredSimLocation = Nodegraph::SimLocation_Auto;
		Nodegraph::EStorageSizeHint		m_PreferredStorageSize = Nodegraph::StorageSize_Auto;
		Nodegraph::ELocalizationHint	m_PreferredLocalization = Nodegraph::Localization_Default;
		Nodegraph::EDeterminismHint		m_Determinism = Nodegraph::Determinism_Auto;
		s32							m_RandomSeedModifier = 1;
		bool						m_MicroUpdates = false;
		float						m_MicroUpdatesTargetFPS = 60.0f;
		u32							m_MicroUpdatesMaxCount = 4;
		bool						m_MicroUpdatesFixedDt = false;
		u32							m_GPUMaxSpawnCountPerFrame = 4096;

	private:
		template<u32 (CParticleNodeLayer::*_State)() const>
		bool			_IsIgnored() { return (this->*_State)() != Nodegraph::FieldState_Shown; }
	};

	class CParticleNodeEventGraphPortal : public HBO::TBaseObjectConstructor<CParticleNodeEventGraphPortal>, public CParticleNodeSubGraphHolder
	{
		HBO_DECLARE_CLASS(CParticleNodeEventGraphPortal);
	public:
		CParticleNodeEventGraphPortal();
		~CParticleNodeEventGraphPortal() override;

		u32				_ExecStageState() const override { return Nodegraph::FieldState_Hidden; }
		u32				_ExecFrequencyState() const override { return Nodegraph::FieldState_Hidden; }
		void			HashSpecificData(CMD5 &md5) override;
		CStringUnicode			Title() const override;
		CStringUnicode			Documentation() const override { return StaticDocumentation(); }
		SKeywords				Keywords() const override { return StaticKeywords(); }

		static TRefPtr<CParticleNodeEventGraphPortal>	CreateInGraph(CParticleNodeGraph *graph, CParticleNodeGraph *eventGraph);
		static CStringUnicode	StaticTitle(const CStringUnicode &name);
		static CStringUnicode	StaticDocumentation() { return CStringUnicode(); }
		static SKeywords		StaticKeywords();

		void			_RebuildPins() override;
		bool			_OnSettingModified() { return _NotifyModified(); }
		u32				_GPUMaxSpawnCountState() const { return m_PreferredSimLocation == Nodegraph::SimLocation_GPU ? Nodegraph::FieldState_Shown : Nodegraph::FieldState_Hidden; }

		static u32		NodeGraphFieldIndex();

		// Saved fields.
		bool						m_AutoEntrypoint = false;
		Nodegraph::ESimLocationHint		m_PreferredSimLocation = Nodegraph::SimLocation_Auto;
		Nodegraph::EStorageSizeHint		m_PreferredStorageSize = Nodegraph::StorageSize_Auto;
		Nodegraph::ELocalizationHint	m_PreferredLocalization = Nodegraph::Localization_Default;
		Nodegraph::EDeterminismHint		m_Determinism = Nodegraph::Determinism_Auto;
		s32							m_RandomSeedModifier = 1;
		u32							m_GPUMaxSpawnCountPerFrame = 4096;

	private:
		template<u32 (CParticleNodeEventGraphPortal::*_State)() const>
		bool			_IsIgnored() { return (this->*_State)() != Nodegraph::FieldState_Shown; }
	};

	typedef TRefPtr<CParticleNodeLayer>				PParticleNodeLayer;
	typedef TRefPtr<CParticleNodeEventGraphPortal>	PParticleNodeEventGraphPortal;
}
