// The graph: its class definition, node list, build, change handlers and
// listener notification.
#include "ps_nodegraph_graph.h"
#include "ps_nodegraph_template_export.h"
#include "ps_nodegraph_binding.h"
#include "ps_effect.h"

#include "hbo_class_definition.h"
#include "hbo_context.h"
#include "hbo_internals.h"

namespace Flarewisp
{
	namespace
	{
		typedef HBO::TFieldArray<HBO::PLinkValue>	CLinkArray;
	}

	CParticleNodeGraph::CParticleNodeGraph() {}
	CParticleNodeGraph::~CParticleNodeGraph() {}

	// The field names given here are also lookup keys: NodesFieldIndex finds "Nodes" by its
	// string, so renaming that field means changing both places.
	HBO::CClassDefinition	*CParticleNodeGraph::BuildClassDefinition(CParticleNodeGraph *p)
	{
		typedef CParticleNodeGraph	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNodeGraph");
		if (def == nullptr)
			return nullptr;
		// Shared by the fields whose change must reach listeners and referencers once the graph is
		// built. A field added without a callback changes without any of the handlers below
		// running.
		const HBO::SFieldProperties	onTemplateInfo = HBO::FieldProp_OnModified(&C::_OnTemplateInfoModified);
		def->SetCategory("General")
			.AddField("CustomName", p->m_CustomName, HBO::FieldProp_Semantic(HBO::kSemantic_DisplayName) | HBO::FieldProp_OnModified(&C::_OnNameModified) |
													 HBO::FieldProp_Description("Name of the template"))
			.AddField("Description", p->m_Description, HBO::FieldProp_Semantic(HBO::kSemantic_Description) | HBO::FieldProp_Description("Description of the template"))
			.AddField("Public", p->m_Public, onTemplateInfo | HBO::FieldProp_Description("Whether or not the template is visible by external files"))
			.AddField("SimulationInterface", p->m_SimulationInterface, onTemplateInfo | HBO::FieldProp_Description("Whether or not the template is a runtime simulation interface"))
			.AddField("AutoInline", p->m_AutoInline, HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_AutoInlineState>) | onTemplateInfo |
													 HBO::FieldProp_Description("When enabled, dropping the template in a graph pastes its contents into that graph instead of creating a template node"))
			.AddField("GraphUsage", p->m_GraphUsage,
					  HBO::FieldProp_EnumValue<EGraphUsage>("Any", GraphUsage_Any) | HBO::FieldProp_EnumValue<EGraphUsage>("EventGraph", GraphUsage_EventGraph) |
					  HBO::FieldProp_EnumValue<EGraphUsage>("SimulationGraph", GraphUsage_SimulationGraph) |
					  HBO::FieldProp_EnumValue<EGraphUsage>("RenderingAdapterGraph", GraphUsage_RenderingAdapterGraph) |
					  HBO::FieldProp_EnumValue<EGraphUsage>("TextureGraph", GraphUsage_TextureGraph) |
					  HBO::FieldProp_EnumValue<EGraphUsage>("GeometryGraph", GraphUsage_GeometryGraph) |
					  HBO::FieldProp_EnumValue<EGraphUsage>("VectorFieldGraph", GraphUsage_VectorFieldGraph) |
					  HBO::FieldProp_Default<EGraphUsage>(GraphUsage_Any) |
					  HBO::FieldProp_Description("The kind of graph in which the template is offered for creation"))
			.AddField("ClassType", p->m_ClassType,
					  HBO::FieldProp_EnumValue<u32>("Template", u32(ClassType_Template)) | HBO::FieldProp_EnumValue<u32>("Math", u32(ClassType_Math)) |
					  HBO::FieldProp_EnumValue<u32>("Sampler", u32(ClassType_Sampler)) | HBO::FieldProp_EnumValue<u32>("Event", u32(ClassType_Event)) |
					  HBO::FieldProp_EnumValue<u32>("Renderer", u32(ClassType_Renderer)) | HBO::FieldProp_Default<u32>(u32(ClassType_Template)) |
					  HBO::FieldProp_Description("The built-in node class whose look a template node dropped from this template takes"))
			.AddField("IconKey", p->m_IconKey, onTemplateInfo | HBO::FieldProp_Description("Icon to display in template nodes"))
			.AddField("Category", p->m_Category, onTemplateInfo | HBO::FieldProp_Description("Template category"))
			.AddField("SearchKeywords", p->m_SearchKeywords, onTemplateInfo | HBO::FieldProp_Description("Keyword seperated by a space"))
			.AddField("Deprecated", p->m_Deprecated, onTemplateInfo | HBO::FieldProp_Description("When enabled, the node will not be visible in the editor's node creation menu"))
			.AddField("DeprecationMessage", p->m_DeprecationMessage, HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_DeprecationFieldState>) |
																	 HBO::FieldProp_Description("Message shown to users of the deprecated template: why it is deprecated and what to use instead"))
			.AddField("EmitDeprecationWarning", p->m_EmitDeprecationWarning,
					  HBO::FieldProp_Default<bool>(true) | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_DeprecationFieldState>) | onTemplateInfo |
					  HBO::FieldProp_Description("When enabled, any graph using this template will emit a deprecation warning with the deprecation message"))
			.SetCategory("Internal")
			// An editor's object listed here (a comment) is one the runtime does not
			// know: its entry, left empty by the reader, is dropped before the
			// compile, which refuses one the graph is wired to.
			.AddField("Nodes", p->m_Nodes, HBO::FieldProp_LostLinksTolerated() | HBO::FieldProp_OnModified(&C::_OnNodesModified))
			.AddField("Timeline", p->m_Timeline, HBO::FieldProp_OnModified(&C::_OnTimelineModified))
			.AddField("WorkspacePosition", p->m_WorkspacePosition)
			.AddField("WorkspaceZoom", p->m_WorkspaceZoom, HBO::FieldProp_Default<s32>(-4) | HBO::FieldProp_AlwaysSave())
			.AddField("HasExplicitWorkspaceCoords", p->m_HasExplicitWorkspaceCoords)
			.AddField("GraphType", p->m_GraphType,
					  HBO::FieldProp_EnumValue<EGraphType>("Data", GraphType_Data) | HBO::FieldProp_EnumValue<EGraphType>("Event", GraphType_Event) |
					  HBO::FieldProp_Default<EGraphType>(GraphType_Data))
			.AddField("Collapsed", p->m_Collapsed);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeGraph)

	u32		CParticleNodeGraph::NodesFieldIndex() { static const u32 s_Index = FindFieldIndex("Nodes"); return s_Index; }

	void	CParticleNodeGraph::VirtualUnlink()
	{
		// Cleared before the base class unlinks, so that any node or template-info handler running
		// during the unlink returns early instead of rebuilding export lists from a graph being
		// taken apart.
		m_Built = false;
		CBaseObject::VirtualUnlink();
	}

	// Null for an index past the end, an empty entry or an object that is not a particle node. The
	// list may hold such gaps, so loops over it have to test every result.
	CParticleNode	*CParticleNodeGraph::Node(u32 index) const
	{
		return index < m_Nodes.Count() ? HBO::Cast<CParticleNode>(Nodegraph::LinkedObject(m_Nodes[index])) : nullptr;
	}

	CParticleTimeline	*CParticleNodeGraph::Timeline() const
	{
		return HBO::Cast<CParticleTimeline>(Nodegraph::LinkedObject(m_Timeline));
	}

	bool	CParticleNodeGraph::AddNode(CParticleNode *node)
	{
		// Appended in place with the setter's steps (the link recorded on the
		// node, the field's callback, the context's field events): a copy of
		// the whole list per node made a graph of n nodes cost n^2.
		HBO::CContext	*context = Context();
		// Nothing has been touched yet, so this refusal sends no field event and leaves the list
		// as it was.
		if (context == nullptr)
			return false;
		const HBO::CFieldDefinition	&field = *GetClassDefinition()->Field(NodesFieldIndex());
		// Read once, so that the opening event and the two closing ones are sent or skipped
		// together even if the callback changes the number of listeners.
		const bool	listeners = context->ListenerCount() != 0;
		// There must be no early return between this call and the matching end of the scope;
		// failures travel through `ok` instead.
		context->_BeginDeferredCallsScope();
		if (listeners)
			context->_BroadcastFieldEvent(this, field, HBO::FieldEvent_Begin);
		bool	ok = m_Nodes.PushBack(HBO::TClassLink<CParticleNode>(node)) != kInvalidIndex;
		if (ok)
		{
			// The referencer is recorded only once the entry exists, and before the callback,
			// which may build the node and notify others. _OnNodesModified returns true on each of
			// its paths, so a refusal comes from a failed append.
			HBO::CInternals::AddReferencer(this, node);
			ok = _OnNodesModified();
		}
		context->_EndDeferredCallsScope();
		if (listeners)
		{
			context->_BroadcastFieldEvent(this, field, ok ? HBO::FieldEvent_Stored : HBO::FieldEvent_Refused);
			context->_BroadcastFieldEvent(this, field, HBO::FieldEvent_Done);
		}
		return ok;
	}

	bool	CParticleNodeGraph::Build()
	{
		// Built, or being built further up (a node that builds a graph holding it).
		if (m_Built || m_Building)
			return true;
		// While this is set m_Built is still false, so node and template-info changes made by the
		// nodes as they build return early from their handlers; the export lists are made once, at
		// the end. Each way out must reset it, or later calls would return true without building
		// anything.
		m_Building = true;
		// The timeline is built before the nodes, and its failure ends the build before any node
		// is tried.
		if (CParticleTimeline *timeline = Timeline())
		{
			if (!timeline->Build())
			{
				m_Building = false;
				return false;
			}
		}
		bool	ok = true;
		for (u32 i = 0; i < m_Nodes.Count(); ++i)
		{
			CParticleNode	*node = Node(i);
			// One failing node does not stop the others from being built. The graph then stays
			// unbuilt, and a later Build tries again only the nodes that are not built yet.
			if (node != nullptr && !node->IsBuilt())
				ok &= node->Build();
		}
		m_Building = false;
		if (!ok)
			return false;
		// Set before the listeners run, so that one calling Build again returns at once. The
		// export lists are refreshed first because listeners may read them.
		m_Built = true;
		_RebuildExportLists();
		_NotifyListeners();
		return true;
	}

	void	CParticleNodeGraph::PostBuild()
	{
		// A node whose PostBuild leads back to this graph ends here instead of recursing.
		if (m_PostBuilding)
			return;
		if (!m_Built)
			Build();
		m_PostBuilding = true;
		// The count is read again on each pass, so nodes appended by a PostBuild are visited too.
		for (u32 i = 0; i < m_Nodes.Count(); ++i)
		{
			if (CParticleNode *node = Node(i))
				node->PostBuild();
		}
		m_PostBuilding = false;
	}

	namespace
	{
		// Plain pointers that keep no export alive: the lists have to be rebuilt when the nodes
		// change, before anyone reads them again.
		typedef TArray<CParticleNodeTemplateExport*>	CExportList;

		bool	HasName(const CExportList &list, const CString &name)
		{
			for (const CParticleNodeTemplateExport *e : list)
			{
				if (e->m_ExportedName == name)
					return true;
			}
			return false;
		}

		// The first export with a given name wins. If two are named "Size", the second is dropped,
		// so the order in which the caller visits its nodes decides which one is kept.
		void	Append(CExportList &list, CParticleNodeTemplateExport *e)
		{
			if (!HasName(list, e->m_ExportedName))
				list.PushBack(e);		// left out when out of memory
		}

		// By Order, then by vertical workspace position; a stable adjacent-swap sort.
		void	SortExports(CExportList &list)
		{
			auto	before = [](const CParticleNodeTemplateExport *a, const CParticleNodeTemplateExport *b)
			{
				return a->m_Order != b->m_Order ? a->m_Order < b->m_Order : a->m_WorkspacePosition.y() < b->m_WorkspacePosition.y();
			};
			// Passes repeat until one makes no swap. Orders 2, 1, 1 become 1, 2, 1 and then 1, 1,
			// 2 in the first pass, and the second pass only confirms it. The cost is quadratic at
			// worst.
			for (bool swapped = true; swapped; )
			{
				swapped = false;
				for (u32 i = 1; i < list.Count(); ++i)
				{
					// The comparison is strict, so exports equal in both keys are never swapped.
					// This keeps them in insertion order and also lets the loop end.
					if (before(list[i], list[i - 1]))
					{
						CParticleNodeTemplateExport	*t = list[i];
						list[i] = list[i - 1];
						list[i - 1] = t;
						swapped = true;
					}
				}
			}
		}
	}

	// Builds both lists from nothing in two walks over the nodes. Export nodes come first, so they
	// take precedence over a pin's bound export of the same name; sorting comes last because the
	// choice between duplicates depends on visiting order.
	void	CParticleNodeGraph::_RebuildExportLists()
	{
		m_ExportedInputs.Clear();
		m_ExportedOutputs.Clear();
		for (u32 i = 0; i < m_Nodes.Count(); ++i)
		{
			CParticleNodeTemplateExport	*e = HBO::Cast<CParticleNodeTemplateExport>(Node(i));
			if (e == nullptr || !e->Active() || e->m_ExportedName.Empty())
				continue;
			if (e->m_Type == CParticleNodeTemplateExport::ExportType_Input)
			{
				// Inputs of the attribute type are not listed, and they do not reserve their name
				// either: another input with that name can still enter.
				if (e->m_InputType != CParticleNodeTemplateExport::InputType_Attribute)
					Append(m_ExportedInputs, e);
			}
			else if (e->m_Type == CParticleNodeTemplateExport::ExportType_Output)
			{
				// For a simulation interface, an output named "IsBound" is kept out of the list;
				// in other templates the name is an ordinary one.
				if (!(m_SimulationInterface && e->m_ExportedName == "IsBound"))
					Append(m_ExportedOutputs, e);
			}
		}
		// Pins re-exported to the enclosing graph.
		for (u32 i = 0; i < m_Nodes.Count(); ++i)
		{
			const CParticleNode	*node = Node(i);
			if (node == nullptr || !node->Active())
				continue;
			for (u32 p = 0; p < node->InputPinCount(); ++p)
			{
				const CParticleNodePinIn	*pin = node->InputPin(p);
				CParticleNodeTemplateExport	*bound = pin != nullptr ? pin->BoundExport() : nullptr;
				// An input pin that is already connected is not offered to the enclosing graph.
				// Output pins have no such test and are listed even when they feed nodes inside.
				if (bound != nullptr && pin->ConnectedCount() == 0 && pin->ExportInParent())
					Append(m_ExportedInputs, bound);
			}
			for (u32 p = 0; p < node->OutputPinCount(); ++p)
			{
				const CParticleNodePinOut	*pin = node->OutputPin(p);
				CParticleNodeTemplateExport	*bound = pin != nullptr ? pin->BoundExport() : nullptr;
				if (bound != nullptr && pin->ExportInParent())
					Append(m_ExportedOutputs, bound);
			}
		}
		SortExports(m_ExportedInputs);
		SortExports(m_ExportedOutputs);
	}

	void	CParticleNodeGraph::_NotifyListeners()
	{
		if (m_Listeners.Count() == 0)
			return;
		// A listener may drop the last other reference to this graph.
		const PParticleNodeGraph	self(this);
		// Declared after `self`, so it is destroyed first and whatever its destructor does happens
		// while the graph is still held.
		const Nodegraph::CHolderUpdateBatch	batch;
		m_Listeners.Broadcast(this);
	}

	// Tells the objects that refer to this graph about a change, without nesting. If one of them
	// modifies the graph in response, the handlers see m_Notifying and the inner announcement
	// returns at once.
	void	CParticleNodeGraph::_AnnounceToReferencers()
	{
		if (m_Notifying)
			return;
		// Also needed for the write to m_Notifying after the call, which would touch freed memory
		// if a referencer released the last reference.
		const PParticleNodeGraph	self(this);
		const Nodegraph::CHolderUpdateBatch	batch;
		m_Notifying = true;
		NotifyReferencers();
		m_Notifying = false;
	}

	// Runs whether or not the graph is built, and leaves the hash alone, unlike a change of the
	// template info.
	bool	CParticleNodeGraph::_OnNameModified()
	{
		_NotifyListeners();
		_AnnounceToReferencers();
		return true;
	}

	bool	CParticleNodeGraph::_OnTimelineModified()
	{
		_NotifyListeners();
		_AnnounceToReferencers();
		return true;
	}

	bool	CParticleNodeGraph::_OnTemplateInfoModified()
	{
		// Before the build there is nothing to announce: Build notifies the listeners itself when
		// it succeeds.
		if (!m_Built)
			return true;
		// Marked before anyone is told, so that a listener asking for the hash does not get the
		// one from before the change.
		MarkHashDirtyIFN();
		_NotifyListeners();
		_AnnounceToReferencers();
		return true;
	}

	bool	CParticleNodeGraph::_OnNodesModified()
	{
		if (!m_Built)
			return true;
		// A graph of many holders hears from each of them while they follow a
		// change of their graph: it answers once, after them.
		if (!m_Notifying && Nodegraph::_DeferGraphUpdate(this, [](CParticleNodeGraph *graph) { graph->_ReactToNodesModified(); }))
			return true;
		// Reached when the update was not deferred, or when the change comes from inside a
		// notification, which has to refresh the lists immediately.
		return _ReactToNodesModified();
	}

	bool	CParticleNodeGraph::_ReactToNodesModified()
	{
		// Tested again because a deferred call arrives later, and the graph may have been unlinked
		// since it was queued.
		if (!m_Built)
			return true;
		// A change made during an outer notification or node build only refreshes the lists.
		// Building here as well would nest the loop below inside itself.
		if (m_Notifying)
			_RebuildExportLists();
		else
		{
			m_Notifying = true;
			// Builds the nodes that were just added. A node appended by one of these builds comes
			// back through the branch above, and this loop still reaches it because the count is
			// read on each pass.
			for (u32 i = 0; i < m_Nodes.Count(); ++i)
			{
				CParticleNode	*node = Node(i);
				if (node != nullptr && !node->IsBuilt())
					node->Build();
			}
			m_Notifying = false;
			// A node's build may have unlinked the graph, which clears m_Built; the lists and the
			// notifications are then skipped.
			if (m_Built)
				_RebuildExportLists();
		}
		MarkHashDirtyIFN();
		if (m_Built)
		{
			_NotifyListeners();
			// In a nested call this returns immediately, so only the listeners hear of the inner
			// change from here.
			_AnnounceToReferencers();
		}
		return true;
	}
}
