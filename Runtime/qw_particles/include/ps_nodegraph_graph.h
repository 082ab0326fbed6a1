// CParticleNodeGraph: the saved container of graph nodes.
//
// One class serves every graph an effect file holds: layer graphs (event
// graphs), the graphs layer and portal nodes refer to, and templates (their
// descriptive fields are the template's metadata). Besides its node list the
// graph owns:
// - its build state: Build prepares every node once (a failing node does not
//   stop the others; the graph stays unbuilt and a later Build retries),
//   PostBuild runs the nodes' second pass;
// - its content hash: the MD5 of SimulationInterface (0/1) and
//   EmitDeprecationWarning * 2 + Deprecated as two little-endian words, then
//   each node's hash in order; nothing else enters it;
// - its export lists, rebuilt after each build and node-list change;
// - its listener list: the nodes that use the graph subscribe and are called
//   after a build and when its nodes or template metadata change. Only this
//   list is locked; everything else expects one thread at a time.
#pragma once

#include "ps_nodegraph_node.h"

#include "kr_callback_chain.h"

namespace Flarewisp
{
	class CParticleTimeline;
	class CParticleNodeTemplateExport;

	class CParticleNodeGraph : public HBO::TBaseObjectConstructor<CParticleNodeGraph>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CParticleNodeGraph);
	public:
		enum EGraphType : s32 { GraphType_Data = 0, GraphType_Event = 1 };
		enum EGraphUsage : s32
		{
			GraphUsage_Any = 0, GraphUsage_EventGraph, GraphUsage_SimulationGraph, GraphUsage_RenderingAdapterGraph,
			GraphUsage_TextureGraph, GraphUsage_GeometryGraph, GraphUsage_VectorFieldGraph,
		};
		enum EClassType : u32 { ClassType_Template = 0, ClassType_Math, ClassType_Sampler, ClassType_Event, ClassType_Renderer };

		typedef TCallbackChain<CParticleNodeGraph*>	CListeners;

		CParticleNodeGraph();
		~CParticleNodeGraph() override;

		void			VirtualUnlink() override;
		virtual void	ComputeHash();

		// Appends `node` (an empty entry when null) through the field setter.
		bool			AddNode(CParticleNode *node);
		bool			Build();
		void			PostBuild();
		bool			IsBuilt() const { return m_Built; }
		// Inside its own Build (a node that builds a graph holding it comes back here).
		bool			IsBuilding() const { return m_Building; }

		const u8		*GetHash();
		bool			IsHashDirty() const { return m_HashDirty; }
		void			MarkHashDirty();
		void			MarkHashDirtyIFN() { if (!m_HashDirty) MarkHashDirty(); }
		void			_SetHashDirtyFlag() { m_HashDirty = true; }

		// Template-export nodes, sorted by Order then vertical position; they
		// hold no references. The graph's active, named export nodes (first of a
		// name wins; attributes are no input, "IsBound" no output of a
		// simulation interface), then the bound exports of unwired input and of
		// output pins marked ExportInParent.
		TMemoryView<CParticleNodeTemplateExport* const>	ExportedInputs() const { return m_ExportedInputs.View(); }
		TMemoryView<CParticleNodeTemplateExport* const>	ExportedOutputs() const { return m_ExportedOutputs.View(); }

		// Whether nodes, pins, owners and connections agree (ps_nodegraph_consistency.h).
		// Reads only; no recursion, whatever the file holds.
		bool			IsConsistent() const;
		// Removes `graph`, every node it lists (through their own deletion) and
		// its timeline from the file.
		static void		DeleteWithNodes(CParticleNodeGraph *graph);

		CListeners		&Listeners() { return m_Listeners; }

		// The entry at `index`: null beyond the count, for an empty entry and for
		// an object that is not a node.
		CParticleNode	*Node(u32 index) const;
		u32				NodeCount() const { return m_Nodes.Count(); }
		// Appends, in node order, each node that `predicate` accepts (null: every
		// node) and none of whose input (output) pins is connected; missing
		// nodes and pins are skipped. False only when memory ran out.
		bool			GatherSourceNodes(TArray<CParticleNode*> &out, bool (*predicate)(const CParticleNode*)) const;
		bool			GatherSinkNodes(TArray<CParticleNode*> &out, bool (*predicate)(const CParticleNode*)) const;
		CParticleTimeline	*Timeline() const;

		// Field states.
		u32				_AutoInlineState() const { return m_SimulationInterface ? 1u : 0u; }
		u32				_DeprecationFieldState() const { return m_Deprecated ? 0u : 2u; }

		static u32		NodesFieldIndex();

		// Saved fields.
		CStringUnicode		m_CustomName;
		CStringLocalized	m_Description;
		bool				m_Public = false;
		bool				m_SimulationInterface = false;
		bool				m_AutoInline = false;
		EGraphUsage			m_GraphUsage = GraphUsage_Any;
		u32					m_ClassType = ClassType_Template;
		CString				m_IconKey;
		CString				m_Category;
		CStringUnicode		m_SearchKeywords;
		bool				m_Deprecated = false;
		CStringUnicode		m_DeprecationMessage;
		bool				m_EmitDeprecationWarning = true;
		HBO::TFieldArray<HBO::TClassLink<CParticleNode>>	m_Nodes;
		HBO::TClassLink<CParticleTimeline>					m_Timeline;
		CInt2				m_WorkspacePosition = CInt2(0);
		s32					m_WorkspaceZoom = -4;
		bool				m_HasExplicitWorkspaceCoords = false;
		EGraphType			m_GraphType = GraphType_Data;
		bool				m_Collapsed = false;

	private:
		friend class CParticleNode;
		template<u32 (CParticleNodeGraph::*_State)() const>
		bool			_IsIgnored() { return (this->*_State)() != Nodegraph::FieldState_Shown; }
		bool			_OnNameModified();
		bool			_OnTimelineModified();
		bool			_OnTemplateInfoModified();
		bool			_OnNodesModified();
		bool			_ReactToNodesModified();
		void			_NotifyListeners();
		void			_AnnounceToReferencers();
		void			_RebuildExportLists();

		bool			m_Notifying = false;
		bool			m_Building = false;
		bool			m_Built = false;
		bool			m_PostBuilding = false;
		bool			m_HashDirty = true;
		u8				m_Hash[Nodegraph::kHashSize] = {};
		TArray<CParticleNodeTemplateExport*>	m_ExportedInputs;
		TArray<CParticleNodeTemplateExport*>	m_ExportedOutputs;
		CListeners		m_Listeners;
	};

	typedef TRefPtr<CParticleNodeGraph>	PParticleNodeGraph;
}
