// CParticleNodeTemplate: one instance of a template graph inside another
// graph.
//
// A template is a graph listed in an effect's Templates, in the node's own
// effect file (SubGraphFilePath empty) or in another one, named by its
// CustomName (SubGraphName). Building the node resolves the name into its
// NodeGraph (not saved: found again at every build), subscribes to that
// graph and mirrors its exports as pins (ps_nodegraph_binding.h). The
// resolution status tells why no template is held:
//   0 no name, no file, or the file did not load   1 private, in another file
//   2 no template of that name (or no effect, or refused, or it fails to build)
//   3 no such file (or a path that leaves the pack root)   4 resolved
// The build succeeds either way: the pins stay, unbound.
//
// Paths are outside input: the file is looked up and loaded only through the
// node's context, after the path is purified; a path that climbs above the
// pack root or is absolute is treated as a missing file. A template that
// reaches back to the graph holding the node, or nests too deep, is refused
// by the sub-graph guard (ps_nodegraph_subgraph_guard.h): status 2.
//
// Content-hash share: eight little-endian words (storage size, localization,
// sim location, determinism, seed modifier, micro-update FPS bits | fixed-dt
// bit 31 and count when MicroUpdates, 0), then the held graph's hash. The
// path, the name, AutoEntrypoint and GPUMaxSpawnCountPerFrame stay out.
#pragma once

#include "ps_nodegraph_subgraph_holder.h"
#include "ps_nodegraph_fields.h"

namespace Flarewisp
{
	class CParticleNodeGraph;

	class CParticleNodeTemplate : public HBO::TBaseObjectConstructor<CParticleNodeTemplate>, public CParticleNodeSubGraphHolder
	{
		HBO_DECLARE_CLASS(CParticleNodeTemplate);
	public:
		enum EResolution : u32
		{
			Resolution_None = 0,
			Resolution_Private = 1,
			Resolution_NotFound = 2,
			Resolution_NoFile = 3,
			Resolution_Resolved = 4,
		};

		CParticleNodeTemplate();
		~CParticleNodeTemplate() override;

		u32				_ExecStageState() const override;
		u32				_ExecFrequencyState() const override;
		void			HashSpecificData(CMD5 &md5) override;
		bool			Build() override;
		CStringUnicode			Title() const override;
		CStringUnicode			Documentation() const override;
		const CStringLocalized	*DisplayName() const override;
		SKeywords				Keywords() const override;
		void			DeleteNode() override;

		// Null on failure (no class registered, build or insertion failed).
		static TRefPtr<CParticleNodeTemplate>	CreateInGraph(CParticleNodeGraph *graph, const CString &filePath, const CStringUnicode &templateName);
		// The path of T's file and T's CustomName (both empty for a null T).
		static TRefPtr<CParticleNodeTemplate>	CreateInGraph(CParticleNodeGraph *graph, CParticleNodeGraph *templateGraph);
		static CStringUnicode	StaticTitle(const CStringUnicode &name);
		static CStringUnicode	StaticDocumentation();

		EResolution		Resolution() const { return m_Resolution; }

		// Members behind the callbacks, for the field tables.
		void			_ResolveSubGraph();
		void			_RebuildPins() override;
		bool			_OnSubGraphRefModified();
		bool			_OnSettingModified();
		u32				_HintFieldState() const;
		u32				_MicroUpdateSettingState() const;
		u32				_GPUMaxSpawnCountState() const;

		static u32		SubGraphFilePathFieldIndex();
		static u32		SubGraphNameFieldIndex();
		static u32		NodeGraphFieldIndex();

		// Saved fields (NodeGraph is not saved).
		bool						m_AutoEntrypoint = false;
		CString						m_SubGraphFilePath;
		CStringUnicode				m_SubGraphName;
		Nodegraph::ESimLocationHint		m_PreferredSimLocation = Nodegraph::SimLocation_Auto;
		Nodegraph::EStorageSizeHint		m_PreferredStorageSize = Nodegraph::StorageSize_Auto;
		Nodegraph::ELocalizationHint	m_PreferredLocalization = Nodegraph::Localization_Default;
		Nodegraph::EDeterminismHint		m_Determinism = Nodegraph::Determinism_Auto;
		s32							m_RandomSeedModifier = 0;
		bool						m_MicroUpdates = false;
		float						m_MicroUpdatesTargetFPS = 60.0f;
		u32							m_MicroUpdatesMaxCount = 4;
		bool						m_MicroUpdatesFixedDt = false;
		u32							m_GPUMaxSpawnCountPerFrame = 4096;

	private:
		template<u32 (CParticleNodeTemplate::*_State)() const>
		bool			_IsIgnored() { return (this->*_State)() != Nodegraph::FieldState_Shown; }
		// A built node's answer to a new or changed NodeGraph: resolved again.
		void			_FollowNodeGraph() override;
		bool			_SelfUpdating() const override { return m_SelfUpdate; }
		void			_SetNodeGraph(CParticleNodeGraph *graph);
		void			_RefreshDisplayName();
		// The file a non-empty SubGraphFilePath names, loaded through the
		// context; null with the status set when there is none.
		PBaseObjectFile	_LoadTemplateFile();

		CStringLocalized	m_DisplayName;
		bool				m_SelfUpdate = false;
		EResolution			m_Resolution = Resolution_None;
	};

	typedef TRefPtr<CParticleNodeTemplate>	PParticleNodeTemplate;
}
