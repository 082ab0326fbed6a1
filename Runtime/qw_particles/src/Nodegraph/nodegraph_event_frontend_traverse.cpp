// The layer-graph traversal: walks the layer graph and its template
// instances into the connection map and its debug companion.
//
// Template nesting is walked level by level (a level's state lives on the
// heap) and stops at kMaxTemplateDepth, like a template containing itself.
// Event propagation follows wires with an explicit work list, so long
// chains of pass-through or disabled nodes cost no stack.
#include "ps_nodegraph_event_frontend.h"
#include "nodegraph_event_frontend_digest.h"
#include "ps_nodegraph_annotation.h"
#include "ps_nodegraph_frontend_order.h"
#include "ps_nodegraph_graph.h"
#include "ps_nodegraph_layer.h"
#include "ps_nodegraph_nodes_events.h"
#include "ps_nodegraph_nodes_payload.h"
#include "ps_nodegraph_pin.h"
#include "ps_nodegraph_simple_nodes.h"
#include "ps_nodegraph_template.h"
#include "ps_nodegraph_template_export.h"
#include "ps_samplers.h"

#include "kr_mem.h"
#include "kr_containers_hash.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		// _VisitNode compares this with the length of the template path, so 64 nested templates
		// are walked and a 65th is skipped without a message. The node path that _ExpandPortal
		// puts in its scope counts towards the limit as well.
		static constexpr u32	kMaxTemplateDepth = 64;

		// One exported input of a template instance. The parent level fills it while events travel
		// along its wires. The nested level reads a copy when it visits the ExportInput node whose
		// exported name equals m_ExportName. m_Location describes where m_BindingPin came from, so
		// the two are replaced together.
		struct STemplateInput
		{
			CString						m_ExportName;
			TArray<u32>					m_EventSlots;
			CParticleNodePinAbstract	*m_BindingPin = nullptr;
			SCompilerLocation			m_Location;
		};

		// Carries events out of a template. m_Pin is the output pin of the template node in the
		// parent graph. The nested walk adds to m_EventSlots whatever reaches an ExportOutput of
		// the same name, and the parent continues from m_Pin once the nested level is done.
		struct STemplateOutput
		{
			CParticleNodePinOut		*m_Pin = nullptr;
			TArray<u32>				m_EventSlots;
		};

		// State of one template node within one graph level. A level holds at most one instance
		// for a node, and events from several wires gather in it before the node itself is
		// descended into.
		struct STemplateInstance
		{
			CParticleNodeTemplate		*m_Node = nullptr;
			TArray<STemplateInput>		m_Inputs;
			TArray<STemplateOutput>		m_Outputs;
		};

		// A unit of propagation work: start at m_Pin and follow its wires once for the binding, if
		// there is one, and once for each event slot. _VisitNode and the end of a template level
		// produce these, and _PropagateAll consumes them.
		struct SPinEvents
		{
			TArray<u32>					m_EventSlots;
			CParticleNodePinAbstract	*m_Pin = nullptr;
			CParticleNodePinAbstract	*m_BindingPin = nullptr;
			SCompilerLocation			m_Location;
		};

		// What a graph level inherits from the templates around it. In the preferred settings, the
		// determinism and the spawn count, 0 means that no outer template has chosen a value yet.
		// For m_MicroUpdatesMaxCount the value 1 plays that part. m_TemplatePath runs from
		// outermost to innermost and is empty at the root graph.
		struct SLayerGraphScope
		{
			TArray<STemplateInput>		m_TemplateInputs;
			TArray<STemplateOutput>		m_TemplateOutputs;
			TArray<CParticleNode*>		m_TemplatePath;
			u32							m_PreferredSimLocation = 0;
			u32							m_PreferredStorageSize = 0;
			u32							m_PreferredLocalization = 0;
			u32							m_Determinism = 0;
			u32							m_GPUMaxSpawnCount = 0;
			s32							m_RandomSeedModifier = 0;
			TArray<CParticleNode*>		m_FenceParents;
			float						m_MicroUpdatesTargetDt = 0.0f;
			u32							m_MicroUpdatesMaxCount = 1;
			bool						m_MicroUpdatesFixedDt = false;
		};

		namespace
		{
			// Turns an object's address into the number that message locations hold. The parameter
			// type makes the compiler convert to CBaseObject first, and _ExpandPortal relies on
			// the same base type when it casts handles back.
			u64		_Origin(const CBaseObject *object) { return u64(reinterpret_cast<uintptr_t>(object)); }

			SCompilerLocation	_NodeLocation(const CParticleNode *node)
			{
				SCompilerLocation	location;
				location.m_Origins.PushBack(_Origin(node));
				return location;
			}

			// Adds the node's fence parents behind those already in the list, so outer templates'
			// parents come before those of inner nodes. An entry whose Get() gives null is still
			// added.
			bool	_AppendFenceParents(TArray<CParticleNode*> &out, const CParticleNode *node)
			{
				for (u32 i = 0; i < node->m_FenceParents.Count(); ++i)
				{
					if (out.PushBack(node->m_FenceParents[i].Get()) == kInvalidIndex)
						return false;
				}
				return true;
			}

			bool	_IsEventOrAuto(EDataType type) { return type == DataType_Auto || type == DataType_Event; }

			// The record's input digests, walking out from the layer node through
			// its template path, innermost first. Computed here, on the one thread
			// that walks (or under the sync job's lock for portals), because it
			// brings node hashes up to date; the layer jobs only copy the result.
			bool	_DigestInputs(SLayerInstance &record, const CParticleNodeLayer *node)
			{
				TSmallArray<const CBaseObject*, 16>	scope;
				if (scope.PushBack(node) == kInvalidIndex)
					return false;
				// The path is stored outermost first, so it is read backwards. For a layer inside
				// template B inside template A, the path is A, B and the scope becomes layer, B,
				// A. The test happens before the decrement, so an empty path ends the loop without
				// the unsigned index wrapping into use.
				for (u32 i = record.m_TemplatePath.Count(); i-- > 0; )
				{
					if (scope.PushBack(record.m_TemplatePath[i]) == kInvalidIndex)
						return false;
				}
				record.m_PinDigests.Clear();
				return DigestLayerInputs(*node, TMemoryView<const CBaseObject* const>(scope.Data(), scope.Count()), record.m_PinDigests);
			}

			bool	_HasExport(const CParticleNodeGraph *graph, const CString &name, bool output)
			{
				const TMemoryView<CParticleNodeTemplateExport* const>	list = output ? graph->ExportedOutputs() : graph->ExportedInputs();
				for (const CParticleNodeTemplateExport *e : list)
				{
					if (e != nullptr && e->m_ExportedName.View() == name.View())
						return true;
				}
				return false;
			}

			// Warns about connected pins that have no export of the same name in the sub-graph.
			// Unconnected pins are passed over because nothing travels through them, and an input
			// named "Spawn" needs no export. These are warnings, so the walk goes on.
			void	_CheckPinsAgainstSubGraph(CCompilerMessageStream &messages, const CParticleNode *node, const CParticleNodeGraph *graph, const char *kind)
			{
				for (u32 i = 0; i < node->InputPinCount(); ++i)
				{
					const CParticleNodePinIn	*pin = node->InputPin(i);
					if (pin == nullptr || pin->ConnectedCount() == 0 || pin->SelfName().View() == CStringView("Spawn"))
						continue;
					if (!_HasExport(graph, pin->SelfName(), false))
						messages.WarningAt(1400, _NodeLocation(node), "'%s' node: input pin \"%s\" not found in child layer", kind, pin->SelfName().Str());
				}
				for (u32 i = 0; i < node->OutputPinCount(); ++i)
				{
					const CParticleNodePinOut	*pin = node->OutputPin(i);
					if (pin == nullptr || pin->ConnectedCount() == 0)
						continue;
					if (!_HasExport(graph, pin->SelfName(), true))
						messages.WarningAt(1401, _NodeLocation(node), "'%s' node: output pin \"%s\" not found in child layer", kind, pin->SelfName().Str());
				}
			}

			// Appends the template path, innermost first, to a location.
			void	_AppendPathInnermostFirst(SCompilerLocation &location, const TArray<CParticleNode*> &path)
			{
				for (u32 i = path.Count(); i-- > 0; )
					location.m_Origins.PushBack(_Origin(path[i]));
			}
		}

		// The walk of one graph level and everything it needs.
		class CLayerGraphWalker
		{
		public:
			CLayerGraphWalker(CLayerGraphFrontend &fe, CEventConnectionMap &map, CEventConnectionMapDebug &debug)
			:	m_Frontend(fe), m_Messages(fe.m_Messages), m_Map(map), m_Debug(debug)
			{
				// The map may already hold layers, as when _ExpandPortal adds to an existing one.
				// Indexing them first lets _RegisterLayer find an instance again instead of adding
				// it twice. The loop stops at the first failure, and _RegisterLayer then refuses
				// to work.
				for (u32 i = 0; i < debug.m_Layers.Count() && m_IndexOk; ++i)
					m_IndexOk = _IndexRecord(i);
			}

			bool	TraverseGraph(const CParticleNodeGraph *graph, SLayerGraphScope &scope);

		private:
			// One graph level of the walk, on the heap.
			struct SWalkFrame
			{
				const CParticleNodeGraph	*m_Graph = nullptr;
				SLayerGraphScope			*m_Scope = nullptr;
				// False for the root frame, whose scope belongs to the caller of TraverseGraph.
				// True for template levels, whose scope _FreeFrame deletes with the frame.
				bool						m_OwnsScope = false;
				bool						m_Started = false;
				CNodeList					m_Order;
				TArray<STemplateInstance>	m_Instances;
				// Index in m_Order of the next node to visit. It is advanced before the visit, so
				// a level resumes after the template it descended into.
				u32							m_Next = 0;
				u32							m_AutoEntrypoints = 0;
				CParticleNodeTemplate		*m_PendingTemplate = nullptr;	// walked by the frame above
				// Number of messages when the walk entered m_PendingTemplate. Messages from this
				// index on came from inside that template, and _CloseTemplate extends their
				// locations.
				u32							m_MessagesBefore = 0;
			};
			// Fail ends the whole walk. Done means that the gathered pin events are to be
			// propagated. Skip means that the node adds nothing more. Descend means that outChild
			// is ready to be pushed as the next frame.
			enum EVisit { Visit_Fail, Visit_Done, Visit_Skip, Visit_Descend };

			EVisit	_VisitNode(SWalkFrame &f, CParticleNode *node, TArray<SPinEvents> &pinEvents, SWalkFrame *&outChild);
			bool	_PropagateAll(SWalkFrame &f, const TArray<SPinEvents> &pinEvents);
			void	_FreeFrame(SWalkFrame *frame);
			void	_CloseTemplate(SWalkFrame &parent);

			u32		_RegisterLayer(SLayerGraphScope &scope, CParticleNodeLayer *node);
			u32		_InstantiateTemplate(SLayerGraphScope &scope, TArray<STemplateInstance> &instances, CParticleNodeTemplate *node);
			bool	_PropagateEvent(SLayerGraphScope &scope, TArray<STemplateInstance> &instances, u32 event, CParticleNodePinAbstract *binding,
									const SCompilerLocation &location, CParticleNodePinAbstract *from);
			void	_AutoEntrypointCheck(CParticleNode *node, u32 count, const CNodeList &order);
			bool	_BuildNestedScope(const SLayerGraphScope &outer, const STemplateInstance &instance, const CParticleNodeTemplate *node, SLayerGraphScope &nested);

			// Records by node (first record, then a chain through m_NextRecord),
			// so that finding a layer's instance costs no scan of every record.
			bool	_IndexRecord(u32 record);
			u32		_FindRecord(const CParticleNode *node, TMemoryView<CParticleNode* const> path) const;

			CLayerGraphFrontend			&m_Frontend;
			CCompilerMessageStream		&m_Messages;
			THashMap<uintptr_t, u32>	m_FirstRecord;
			TArray<u32>					m_NextRecord;
			// Once false it stays false for the life of the walker. With an incomplete index a
			// lookup could miss an existing layer, so no further layers are registered.
			bool						m_IndexOk = true;
			CEventConnectionMap			&m_Map;
			CEventConnectionMapDebug	&m_Debug;
		};

		namespace
		{
			// Copies member by member because the nested arrays report failure through Copy and
			// CopyFrom. Reserve has made room for all the entries, which is why the index from
			// PushBack is used without a test. On failure dst is left partly filled and the caller
			// gives up the scope.
			bool	_CopyInputs(TArray<STemplateInput> &dst, const TArray<STemplateInput> &src)
			{
				dst.Clear();
				if (!dst.Reserve(src.Count()))
					return false;
				for (const STemplateInput &in : src)
				{
					const u32	i = dst.PushBack(STemplateInput());
					dst[i].m_ExportName = in.m_ExportName;
					dst[i].m_BindingPin = in.m_BindingPin;
					if (!dst[i].m_EventSlots.Copy(in.m_EventSlots) || !dst[i].m_Location.CopyFrom(in.m_Location))
						return false;
				}
				return true;
			}

			bool	_CopyOutputs(TArray<STemplateOutput> &dst, const TArray<STemplateOutput> &src)
			{
				dst.Clear();
				if (!dst.Reserve(src.Count()))
					return false;
				for (const STemplateOutput &out : src)
				{
					const u32	i = dst.PushBack(STemplateOutput());
					dst[i].m_Pin = out.m_Pin;
					if (!dst[i].m_EventSlots.Copy(out.m_EventSlots))
						return false;
				}
				return true;
			}
		}

		// Fills the scope for the inside of a template. Inputs and outputs are copied from the
		// instance, so events that reach the instance after this point are not seen by the nested
		// walk. The outputs gather their events in the nested copy, not in the instance.
		bool	CLayerGraphWalker::_BuildNestedScope(const SLayerGraphScope &outer, const STemplateInstance &instance, const CParticleNodeTemplate *node, SLayerGraphScope &nested)
		{
			if (!_CopyInputs(nested.m_TemplateInputs, instance.m_Inputs) || !_CopyOutputs(nested.m_TemplateOutputs, instance.m_Outputs))
				return false;
			if (!nested.m_TemplatePath.Copy(outer.m_TemplatePath) || nested.m_TemplatePath.PushBack(const_cast<CParticleNodeTemplate*>(node)) == kInvalidIndex)
				return false;
			if (!nested.m_FenceParents.Copy(outer.m_FenceParents) || !_AppendFenceParents(nested.m_FenceParents, node))
				return false;
			const u32	nodeSim = u32(node->m_PreferredSimLocation);
			// The outer choice wins over the node's, except that a node value of 1 beats both.
			// With outer 2 and node 3 the result is 2, with outer 2 and node 1 it is 1, and with
			// outer 0 and node 3 it is 3.
			nested.m_PreferredSimLocation = nodeSim == 1 ? 1u : (outer.m_PreferredSimLocation != 0 ? outer.m_PreferredSimLocation : nodeSim);
			// From here to the spawn count the outermost template with a non-zero value decides,
			// and the node's own value is used where the outer one is still 0.
			nested.m_PreferredStorageSize = outer.m_PreferredStorageSize != 0 ? outer.m_PreferredStorageSize : u32(node->m_PreferredStorageSize);
			nested.m_PreferredLocalization = outer.m_PreferredLocalization != 0 ? outer.m_PreferredLocalization : u32(node->m_PreferredLocalization);
			nested.m_Determinism = outer.m_Determinism != 0 ? outer.m_Determinism : u32(node->m_Determinism);
			nested.m_GPUMaxSpawnCount = outer.m_GPUMaxSpawnCount != 0 ? outer.m_GPUMaxSpawnCount : node->m_GPUMaxSpawnCountPerFrame;
			// Seed modifiers add up through the nesting, except that a template with fixed
			// determinism starts afresh. With an outer modifier of 5 and a node modifier of 3 the
			// result is 8, or 3 when the node is fixed.
			nested.m_RandomSeedModifier = node->m_RandomSeedModifier + (node->m_Determinism == Determinism_Enabled_Fixed ? 0 : outer.m_RandomSeedModifier);
			nested.m_MicroUpdatesTargetDt = outer.m_MicroUpdatesTargetDt;
			nested.m_MicroUpdatesMaxCount = outer.m_MicroUpdatesMaxCount;
			nested.m_MicroUpdatesFixedDt = outer.m_MicroUpdatesFixedDt;
			// An outer count of 1 means that no enclosing template has set micro-updates, so this
			// one may. Once an outer template has raised the count, its three values are passed
			// down unchanged.
			if (outer.m_MicroUpdatesMaxCount == 1 && node->m_MicroUpdates)
			{
				// Converts a rate to a time step: 50 updates per second give 0.02. A rate of 0
				// gives a step of 0 instead of a division by zero.
				nested.m_MicroUpdatesTargetDt = node->m_MicroUpdatesTargetFPS != 0.0f ? 1.0f / node->m_MicroUpdatesTargetFPS : 0.0f;
				nested.m_MicroUpdatesMaxCount = node->m_MicroUpdatesMaxCount;
				nested.m_MicroUpdatesFixedDt = node->m_MicroUpdatesFixedDt;
			}
			return true;
		}

		// Adds one record to the lookup by node. Call it once per record: a second call could link
		// the record to itself, and the walks along the chain would then not end. A record without
		// a node keeps its place in m_NextRecord but cannot be found.
		bool	CLayerGraphWalker::_IndexRecord(u32 record)
		{
			// Keeps m_NextRecord long enough to be indexed by record number. New entries hold
			// kInvalidIndex, the end of a chain.
			while (m_NextRecord.Count() <= record)
			{
				if (m_NextRecord.PushBack(kInvalidIndex) == kInvalidIndex)
					return false;
			}
			const CParticleNode	*node = m_Debug.m_Layers[record].m_Node.Get();
			if (node == nullptr)
				return true;
			bool	inserted = false;
			u32		*head = m_FirstRecord.Insert(uintptr_t(node), u32(record), &inserted);
			if (head == nullptr)
				return false;
			if (!inserted)
			{
				// Appended at the end of the chain so that the first record wins.
				u32	r = *head;
				// For a node with records 0, 3 and 5 the head is 0, entry 0 holds 3, entry 3 holds
				// 5 and entry 5 holds kInvalidIndex.
				while (m_NextRecord[r] != kInvalidIndex)
					r = m_NextRecord[r];
				m_NextRecord[r] = record;
			}
			return true;
		}

		// The node alone does not identify a layer instance. Two template nodes that share one
		// sub-graph reach the same layer node by different paths and need separate records, so
		// each record in the node's chain is also compared by path.
		u32		CLayerGraphWalker::_FindRecord(const CParticleNode *node, TMemoryView<CParticleNode* const> path) const
		{
			const u32	*head = m_FirstRecord.Find(uintptr_t(node));
			for (u32 r = head != nullptr ? *head : kInvalidIndex; r != kInvalidIndex; r = m_NextRecord[r])
			{
				if (r < m_Debug.m_Layers.Count() && m_Debug.m_Layers[r].SameInstance(node, path))
					return r;
			}
			return kInvalidIndex;
		}

		// count is the number of auto-entrypoints met before this node, so the first passes in
		// silence. At count 1 the loop also warns at the first flagged template in the order, and
		// from count 2 on just the node itself is reported. Three active flagged templates thus
		// give three warnings, one for each.
		void	CLayerGraphWalker::_AutoEntrypointCheck(CParticleNode *node, u32 count, const CNodeList &order)
		{
			if (count >= 1)
				m_Messages.WarningAt(1409, _NodeLocation(node), "graph can only have a single template auto-entrypoint");
			if (count == 1)
			{
				for (CParticleNode *n : order)
				{
					const CParticleNodeTemplate	*t = HBO::Cast<CParticleNodeTemplate>(n);
					if (t != nullptr && t->m_AutoEntrypoint)
					{
						m_Messages.WarningAt(1409, _NodeLocation(n), "graph can only have a single template auto-entrypoint");
						break;
					}
				}
			}
		}

		// Returns the slot of a layer instance and creates it on first use. Both _VisitNode and
		// _PropagateEvent call it, so an event may register a layer before the walk visits it. The
		// early return for a known instance keeps the pin warnings and the digest to one run per
		// instance. kInvalidIndex makes either caller fail.
		u32		CLayerGraphWalker::_RegisterLayer(SLayerGraphScope &scope, CParticleNodeLayer *node)
		{
			const CParticleNodeGraph	*sub = node->m_NodeGraph.Get();
			if (sub == nullptr)
			{
				m_Messages.ErrorCodeAt(362, _NodeLocation(node), "layergraph: corrupt layer \"%s\": has no sub-graph", node->Title().ToUTF8().Str());
				return kInvalidIndex;
			}
			if (!m_IndexOk)
				return kInvalidIndex;
			const u32	known = _FindRecord(node, scope.m_TemplatePath.View());
			if (known != kInvalidIndex)
				return known;
			const u32	slot = m_Map.AddLayerSlot();
			const u32	record = slot != kInvalidIndex ? m_Debug.AddLayerInstance() : kInvalidIndex;
			// A layer's slot number in the map and its record number in the debug companion must
			// be the same, as one index is used for both. If one of the two additions fails, both
			// arrays are cut to the shorter length: with 5 slots and 4 records, both end at 4.
			if (slot == kInvalidIndex || record == kInvalidIndex || slot != record)
			{
				const u32	n = m_Map.m_LayerSlots.Count() < m_Debug.m_Layers.Count() ? m_Map.m_LayerSlots.Count() : m_Debug.m_Layers.Count();
				m_Map.m_LayerSlots.Resize(n);
				m_Debug.m_Layers.Resize(n);
				return kInvalidIndex;
			}
			SLayerInstance	&r = m_Debug.m_Layers[record];
			r.m_Node = node;
			// The record must have its node by now, since _IndexRecord reads it. Indexing does not
			// resize m_Layers, so the reference r stays valid until the return.
			if (!_IndexRecord(record))
			{
				m_IndexOk = false;
				return kInvalidIndex;
			}
			if (!r.m_TemplatePath.Copy(scope.m_TemplatePath))
				return kInvalidIndex;
			// The scope's setting wins when it is not 0, and otherwise the layer's own is taken.
			// With scope 0 and layer 2 the record gets 2, and with scope 3 and layer 2 it gets 3.
			r.m_PreferredSimLocation = scope.m_PreferredSimLocation != 0 ? scope.m_PreferredSimLocation : u32(node->m_PreferredSimLocation);
			r.m_PreferredStorageSize = scope.m_PreferredStorageSize != 0 ? scope.m_PreferredStorageSize : u32(node->m_PreferredStorageSize);
			r.m_PreferredLocalization = scope.m_PreferredLocalization != 0 ? scope.m_PreferredLocalization : u32(node->m_PreferredLocalization);
			r.m_Determinism = scope.m_Determinism;
			r.m_RandomSeedModifier = scope.m_RandomSeedModifier;
			r.m_GPUMaxSpawnCount = scope.m_GPUMaxSpawnCount;
			r.m_MicroUpdatesTargetDt = scope.m_MicroUpdatesTargetDt;
			r.m_MicroUpdatesMaxCount = scope.m_MicroUpdatesMaxCount;
			r.m_MicroUpdatesFixedDt = scope.m_MicroUpdatesFixedDt;
			if (r.m_MicroUpdatesMaxCount == 1 && node->m_MicroUpdates)
			{
				r.m_MicroUpdatesTargetDt = node->m_MicroUpdatesTargetFPS != 0.0f ? 1.0f / node->m_MicroUpdatesTargetFPS : 0.0f;
				r.m_MicroUpdatesFixedDt = node->m_MicroUpdatesFixedDt;
			}
			r.m_MicroUpdatesMaxCount = node->m_MicroUpdatesMaxCount;
			// The record gets the parents of all enclosing templates, outermost first, followed by
			// the layer's own.
			if (!r.m_FenceParents.Copy(scope.m_FenceParents) || !_AppendFenceParents(r.m_FenceParents, node))
				return kInvalidIndex;
			for (u32 i = 0; i < node->InputPinCount(); ++i)
			{
				const CParticleNodePinIn	*pin = node->InputPin(i);
				if (pin != nullptr && pin->ConnectedCount() != 0 && pin->ExportInParent())
					m_Messages.WarningAt(1402, _NodeLocation(node), "'ExportInput' node: pin \"%s\" exported in parent graph will be overridden by local input", pin->SelfName().Str());
			}
			for (u32 i = 0; i < node->OutputPinCount(); ++i)
			{
				const CParticleNodePinOut	*pin = node->OutputPin(i);
				if (pin != nullptr && pin->ExportInParent() && _IsEventOrAuto(pin->Type()))
					m_Messages.WarningAt(1403, _NodeLocation(node), "pin \"%s\" will not be auto-exported: auto-exporting output pins in layergraph is not yet implemented", pin->SelfName().Str());
			}
			_CheckPinsAgainstSubGraph(m_Messages, node, sub, "Layer");
			// Has to come after the template path is copied into the record, because the digest
			// walks outward along that path.
			if (!_DigestInputs(r, node))
				return kInvalidIndex;
			return slot;
		}

		// Finds or creates the instance of a template node in this level and returns its index. An
		// index is returned because a later PushBack may move the array. kInvalidIndex also stands
		// for a template that is unresolved or is a simulation interface. Both callers then pass
		// over the node and let the walk continue.
		u32		CLayerGraphWalker::_InstantiateTemplate(SLayerGraphScope &scope, TArray<STemplateInstance> &instances, CParticleNodeTemplate *node)
		{
			const CParticleNodeGraph	*sub = node->m_NodeGraph.Get();
			const CString				subName = node->m_SubGraphName.ToUTF8();
			if (sub == nullptr)
			{
				m_Messages.ErrorCodeAt(363, _NodeLocation(node), "layergraph: unresolved template \"%s\"%s", subName.Str(),
									   node->Resolution() == CParticleNodeTemplate::Resolution_Private ? " : Template is external, and not public" : "");
				return kInvalidIndex;
			}
			if (sub->m_Deprecated)
			{
				const char		*kind = sub->m_SimulationInterface ? "simulation interface" : "template";
				const CString	text = sub->m_DeprecationMessage.ToUTF8();
				if (text.Empty())
					m_Messages.WarningAt(1348, _NodeLocation(node), "%s \"%s\" is deprecated", kind, subName.Str());
				else
					m_Messages.WarningAt(1348, _NodeLocation(node), "%s \"%s\" is deprecated: %s", kind, subName.Str(), text.Str());
			}
			for (u32 i = 0; i < instances.Count(); ++i)
			{
				if (instances[i].m_Node == node)
					return i;
			}
			// A simulation interface gets no instance, so no event enters it and its graph is not
			// walked as a template.
			if (sub->m_SimulationInterface)
				return kInvalidIndex;
			const u32	index = instances.PushBack(STemplateInstance());
			if (index == kInvalidIndex)
				return kInvalidIndex;
			STemplateInstance	&inst = instances[index];
			inst.m_Node = node;
			for (const CParticleNodeTemplateExport *e : sub->ExportedInputs())
			{
				if (e == nullptr)
					continue;
				const u32	ii = inst.m_Inputs.PushBack(STemplateInput());
				if (ii == kInvalidIndex)
					return kInvalidIndex;
				STemplateInput	&input = inst.m_Inputs[ii];
				input.m_ExportName = e->m_ExportedName;
				CParticleNodePinIn	*pin = node->FindInputPin(e->m_ExportedName.View());
				input.m_BindingPin = pin;
				// The location runs from the inside out. For an export in template T, with path A,
				// B around it, the origins are export, T, B, A.
				input.m_Location.m_Origins.PushBack(_Origin(e));
				input.m_Location.m_Origins.PushBack(_Origin(node));
				_AppendPathInnermostFirst(input.m_Location, scope.m_TemplatePath);
				// A pin exported in the parent takes the binding of the enclosing level's input of
				// the same name, so a binding can pass through several template levels without
				// wires. A local wire that brings its own binding replaces this one later in
				// _PropagateEvent.
				if (pin != nullptr && pin->ExportInParent())
				{
					if (pin->ConnectedCount() != 0)
						m_Messages.WarningAt(1402, _NodeLocation(node), "'ExportInput' node: pin \"%s\" exported in parent graph will be overridden by local input", pin->SelfName().Str());
					for (const STemplateInput &outer : scope.m_TemplateInputs)
					{
						if (outer.m_ExportName.View() == pin->SelfName().View())
						{
							input.m_BindingPin = outer.m_BindingPin;
							break;
						}
					}
				}
			}
			for (u32 i = 0; i < node->OutputPinCount(); ++i)
			{
				CParticleNodePinOut	*pin = node->OutputPin(i);
				const u32	oi = inst.m_Outputs.PushBack(STemplateOutput());
				if (oi == kInvalidIndex)
					return kInvalidIndex;
				// A null pin is stored too, which keeps the output index equal to the pin index.
				// Such an entry receives no events, because the name match in _PropagateEvent
				// passes over null pins, so nothing is later propagated from it.
				inst.m_Outputs[oi].m_Pin = pin;
				if (pin != nullptr && pin->ExportInParent() && _IsEventOrAuto(pin->Type()))
					m_Messages.WarningAt(1403, _NodeLocation(node), "Pin \"%s\" will not be auto-exported: auto-exporting output pins in layergraph is not yet implemented", pin->SelfName().Str());
			}
			_CheckPinsAgainstSubGraph(m_Messages, node, sub, "Template");
			return index;
		}

		// Follows the wires from one output pin and records what they reach. _PropagateAll calls
		// it either with an event and no binding, or with a binding and kInvalidIndex as the
		// event. In the second case template inputs receive the binding, and the guards on event
		// keep kInvalidIndex out of the slot lists. A false result ends the walk, while a peer of
		// no interest is just passed over.
		bool	CLayerGraphWalker::_PropagateEvent(SLayerGraphScope &scope, TArray<STemplateInstance> &instances, u32 event, CParticleNodePinAbstract *binding,
												   const SCompilerLocation &location, CParticleNodePinAbstract *from)
		{
			if (from == nullptr)
				return false;
			TArray<const CParticleNodePinAbstract*>	visited;
			TArray<CParticleNodePinAbstract*>		work;
			if (work.PushBack(from) == kInvalidIndex)
				return false;
			const bool	atRoot = scope.m_TemplatePath.Empty();
			while (!work.Empty())
			{
				CParticleNodePinAbstract	*pin = work[work.Count() - 1];
				work.Remove(work.Count() - 1);
				if (pin == nullptr)
					return false;
				// Each pin is expanded once. This ends loops of pass-through or disabled nodes,
				// and keeps a pin that several routes reach from delivering the event again.
				if (visited.Contains(pin))
					continue;
				if (visited.PushBack(pin) == kInvalidIndex)
					return false;
				const CParticleNodePinAbstract::_ViewOfAbstractConnectedObjects	peers = pin->AbstractConnectedPins();
				// Peers are pushed in reverse so that they are handled in order.
				TArray<CParticleNodePinAbstract*>	next;
				for (u32 c = 0; c < peers.Count(); ++c)
				{
					CParticleNodePinAbstract	*peer = peers[c];
					CParticleNode				*owner = peer != nullptr ? peer->Owner() : nullptr;
					if (owner == nullptr)
						continue;
					CParticleNodePassThrough	*pass = HBO::Cast<CParticleNodePassThrough>(owner);
					if (!owner->Active())
					{
						if (pass != nullptr)
							continue;
						// A disabled node lets the event through to its output pin of the same
						// name as the input pin reached. If it has no such output the event stops
						// here. A disabled pass-through node also stops it, by the test above.
						CParticleNodePinOut	*out = owner->FindOutputPin(peer->SelfName().View());
						if (out != nullptr && next.PushBack(out) == kInvalidIndex)
							return false;
						continue;
					}
					if (pass != nullptr)
					{
						if (pass->OutputPinCount() != 1)
							return false;
						if (next.PushBack(pass->OutputPin(0)) == kInvalidIndex)
							return false;
						continue;
					}
					if (CParticleNodeLayer *layer = HBO::Cast<CParticleNodeLayer>(owner))
					{
						const u32	slot = _RegisterLayer(scope, layer);
						if (slot == kInvalidIndex)
							return false;
						// The link is stored from both ends, the event listing the layer it
						// triggers and the layer listing the event that triggers it. Both lists
						// need updating together.
						if (event != kInvalidIndex &&
							(m_Map.m_EventSlots[event].m_LayerTargets.PushBack(slot) == kInvalidIndex ||
							 m_Map.m_LayerSlots[slot].m_ParentEventSlots.PushBack(event) == kInvalidIndex))
							return false;
						continue;
					}
					if (CParticleNodeTemplate *tmpl = HBO::Cast<CParticleNodeTemplate>(owner))
					{
						const u32	ii = _InstantiateTemplate(scope, instances, tmpl);
						if (ii == kInvalidIndex)
							continue;
						// The input is found by the name of the pin that the wire ends on, and the
						// first match takes the event. The nested level picks it up when the
						// template is descended into.
						for (STemplateInput &input : instances[ii].m_Inputs)
						{
							if (input.m_ExportName.View() != peer->SelfName().View())
								continue;
							if (binding != nullptr)
							{
								input.m_BindingPin = binding;
								input.m_Location = location;
							}
							if (event != kInvalidIndex && input.m_EventSlots.PushBack(event) == kInvalidIndex)
								return false;
							break;
						}
						continue;
					}
					if (CParticleNodeTemplateExport *exp = HBO::Cast<CParticleNodeTemplateExport>(owner))
					{
						if (!exp->IsOutput())
							continue;
						if (exp->InputPinCount() != 1)
						{
							m_Messages.ErrorCodeAt(306, _NodeLocation(exp), "'ExportOutput' node: incorrect number of input/output pins");
							return false;
						}
						if (exp->InputPin(0) == nullptr)
							return false;
						// At the root an ExportOutput makes the event visible outside the graph
						// through a broad slot, found by name. Outputs with an empty name or an
						// unsuitable type are passed over here, and _VisitNode gives the warning
						// for them.
						if (atRoot)
						{
							if (exp->m_ExportedName.Empty() || !_IsEventOrAuto(exp->ExportedType()))
								continue;
							const u32	broad = m_Map.FindOrAddBroadSlot(CStringId(exp->m_ExportedName));
							if (broad == kInvalidIndex)
								return false;
							if (event != kInvalidIndex &&
								(m_Map.m_EventSlots[event].m_BroadTargets.PushBack(broad) == kInvalidIndex ||
								 m_Map.m_BroadSlots[broad].m_ParentBroadSlots.PushBack(event) == kInvalidIndex))
								return false;
						}
						else if (event != kInvalidIndex)
						{
							// Inside a template the event is just noted on the matching outputs.
							// It moves on in the parent graph when TraverseGraph finishes this
							// level.
							for (STemplateOutput &output : scope.m_TemplateOutputs)
							{
								if (output.m_Pin != nullptr && output.m_Pin->SelfName().View() == exp->m_ExportedName.View() &&
									output.m_EventSlots.PushBack(event) == kInvalidIndex)
									return false;
							}
						}
						continue;
					}
				}
				// If next holds A and B, then B is pushed first and A is taken off first. The
				// wires behind A are followed to their ends before B is handled.
				for (u32 i = next.Count(); i-- > 0; )
				{
					if (work.PushBack(next[i]) == kInvalidIndex)
						return false;
				}
			}
			return true;
		}

		// Handles one active node according to its class. It fills pinEvents for the caller to
		// propagate, or prepares outChild for a template. With any result but Visit_Descend, a
		// child in outChild is still the caller's to free.
		CLayerGraphWalker::EVisit	CLayerGraphWalker::_VisitNode(SWalkFrame &f, CParticleNode *node, TArray<SPinEvents> &pinEvents, SWalkFrame *&outChild)
		{
			SLayerGraphScope			&scope = *f.m_Scope;
			TArray<STemplateInstance>	&instances = f.m_Instances;
			if (CParticleNodeLayer *layer = HBO::Cast<CParticleNodeLayer>(node))
			{
				// The post-increment passes the number of auto-entrypoints seen earlier in this
				// graph level, which is what _AutoEntrypointCheck expects.
				if (layer->m_AutoEntrypoint)
					_AutoEntrypointCheck(node, f.m_AutoEntrypoints++, f.m_Order);
				if (layer->InputPinCount() == 0)
				{
					m_Messages.ErrorCodeAt(364, _NodeLocation(node), "layergraph: '%s' node: incorrect number of input/output pins", "Layer");
					return Visit_Fail;
				}
				const u32	slot = _RegisterLayer(scope, layer);
				if (slot == kInvalidIndex)
					return Visit_Fail;
				for (u32 i = 0; i < layer->OutputPinCount(); ++i)
				{
					CParticleNodePinOut	*pin = layer->OutputPin(i);
					if (pin == nullptr || pin->Type() != DataType_Event)
						continue;
					if (pin->SelfName().Empty())
						return Visit_Fail;
					// The place in the layer's list is taken before the event slot is made, so a
					// failed push leaves no event slot without its layer entry. The real slot
					// number is filled in below. A pin named OnDeath gets an event called
					// __e_OnDeath.
					const u32	pos = m_Map.m_LayerSlots[slot].m_EventSlots.PushBack(kInvalidIndex);
					const u32	event = pos != kInvalidIndex ? m_Map.AddEventSlot(CStringId(CString::Format("__e_%s", pin->SelfName().Str())), slot) : kInvalidIndex;
					if (event == kInvalidIndex)
						return Visit_Fail;
					m_Map.m_LayerSlots[slot].m_EventSlots[pos] = event;
					const u32	pe = pinEvents.PushBack(SPinEvents());
					if (pe == kInvalidIndex || pinEvents[pe].m_EventSlots.PushBack(event) == kInvalidIndex)
						return Visit_Fail;
					pinEvents[pe].m_Pin = pin;
				}
			}
			else if (CParticleNodeEventStart *start = HBO::Cast<CParticleNodeEventStart>(node))
			{
				if (start->OutputPinCount() != 1)
				{
					m_Messages.ErrorCodeAt(364, _NodeLocation(node), "layergraph: '%s' node: incorrect number of input/output pins", "EventStart");
					return Visit_Fail;
				}
				if (start->EventName().Empty())
				{
					m_Messages.WarningAt(1404, _NodeLocation(node), "layergraph: 'EventStart' node: timeline track unspecified");
					return Visit_Skip;
				}
				u32	event = kInvalidIndex;
				// The walk looks timeline tracks up in m_EntrySlots and adds none here, so they
				// have to be in the map before it begins. A track that is missing costs a warning
				// and the node is skipped.
				for (const CEventConnectionMap::SEntrySlot &entry : m_Map.m_EntrySlots)
				{
					if (entry.m_EntryName == start->EventName())
					{
						event = entry.m_EventSlot;
						break;
					}
				}
				if (event == kInvalidIndex)
				{
					m_Messages.WarningAt(1405, _NodeLocation(node), "layergraph: 'EventStart' node: timeline track \"%s\" not found", start->EventName().ToUTF8().Str());
					return Visit_Skip;
				}
				CParticleNodePinOut	*pin = start->OutputPin(0);
				if (pin == nullptr)
					return Visit_Fail;
				const u32	pe = pinEvents.PushBack(SPinEvents());
				if (pe == kInvalidIndex || pinEvents[pe].m_EventSlots.PushBack(event) == kInvalidIndex)
					return Visit_Fail;
				pinEvents[pe].m_Pin = pin;
			}
			else if (HBO::Cast<CParticleNodeEventPayloadClear>(node) != nullptr)
				return Visit_Skip;
			else if (CParticleNodeTemplate *tmpl = HBO::Cast<CParticleNodeTemplate>(node))
			{
				// Stops endless nesting. If graph G holds a template node T whose sub-graph is G,
				// T is entered with an empty path, and when it is met again the path already
				// contains T. Both conditions skip the node without a message.
				if (scope.m_TemplatePath.Contains(static_cast<CParticleNode*>(tmpl)) || scope.m_TemplatePath.Count() >= kMaxTemplateDepth)
					return Visit_Skip;
				if (tmpl->m_AutoEntrypoint)
					_AutoEntrypointCheck(node, f.m_AutoEntrypoints++, f.m_Order);
				const u32	ii = _InstantiateTemplate(scope, instances, tmpl);
				if (ii == kInvalidIndex)
					return Visit_Skip;
				SWalkFrame	*child = Mem::New<SWalkFrame>();
				SLayerGraphScope	*nested = child != nullptr ? Mem::New<SLayerGraphScope>() : nullptr;
				if (nested == nullptr)
				{
					Mem::Delete(child);
					return Visit_Fail;
				}
				child->m_Graph = tmpl->m_NodeGraph.Get();
				// The child takes ownership of the scope before it is handed out, so that
				// _FreeFrame releases both if building the scope fails.
				child->m_Scope = nested;
				child->m_OwnsScope = true;
				outChild = child;
				if (!_BuildNestedScope(scope, instances[ii], tmpl, *nested))
					return Visit_Fail;		// the caller frees the child
				f.m_PendingTemplate = tmpl;
				f.m_MessagesBefore = m_Messages.Count();
				return Visit_Descend;
			}
			else if (HBO::Cast<CParticleNodePassThrough>(node) != nullptr)
				return Visit_Skip;
			else if (CParticleNodeTemplateExport *exp = HBO::Cast<CParticleNodeTemplateExport>(node))
			{
				if (exp->IsOutput())
				{
					if (exp->InputPinCount() != 1)
					{
						m_Messages.ErrorCodeAt(364, _NodeLocation(node), "layergraph: '%s' node: incorrect number of input/output pins", "ExportOutput");
						return Visit_Fail;
					}
					// Within a template there is nothing left to do, as _PropagateEvent has its
					// own handling for events that reach this node. At the root the broad slot is
					// created even when no event arrives, so the exported name is present in the
					// map.
					if (!scope.m_TemplatePath.Empty())
						return Visit_Skip;
					if (exp->m_ExportedName.Empty())
						m_Messages.WarningAt(1407, _NodeLocation(node), "'ExportOutput' node: empty name, will not export");
					else if (!_IsEventOrAuto(exp->ExportedType()))
						m_Messages.WarningAt(1408, _NodeLocation(node), "'ExportOutput' node: incorrect type, can only export outputs of type 'event' or 'auto' from the root event-graph");
					else if (m_Map.FindOrAddBroadSlot(CStringId(exp->m_ExportedName)) == kInvalidIndex)
						return Visit_Fail;
					return Visit_Skip;
				}
				if (exp->OutputPinCount() != 1)
				{
					m_Messages.ErrorCodeAt(364, _NodeLocation(node), "layergraph: '%s' node: incorrect number of input/output pins", "ExportInput");
					return Visit_Fail;
				}
				const bool	attribute = exp->m_InputType == CParticleNodeTemplateExport::InputType_Attribute ||
										exp->m_InputType == CParticleNodeTemplateExport::InputType_LinkAndAttribute;
				const char	*typeName = DataTypeInfo(exp->ExportedType()).m_Name;
				if (!attribute)
				{
					// Nothing outside the root graph can feed an input, so one that is not an
					// attribute is ignored there. An attribute input is still checked and gets
					// through, but it finds no matching scope input at the root and so brings
					// neither events nor a binding.
					if (scope.m_TemplatePath.Empty())
					{
						m_Messages.WarningAt(1406, _NodeLocation(node), "'ExportInput' node: input nodes in the root event-graph have no effect and will be ignored");
						return Visit_Skip;
					}
					if (exp->m_InputType == CParticleNodeTemplateExport::InputType_Property && _IsEventOrAuto(exp->ExportedType()))
					{
						m_Messages.ErrorCodeAt(366, _NodeLocation(node), "'ExportInput' node: cannot export property \"%s\": type '%s' is not supported for properties",
											   exp->m_ExportedName.Str(), typeName);
						return Visit_Fail;
					}
				}
				else
				{
					if (_IsEventOrAuto(exp->ExportedType()))
					{
						m_Messages.ErrorCodeAt(365, _NodeLocation(node), "'ExportInput' node: cannot export attribute \"%s\": type '%s' is not supported for attributes",
											   exp->m_ExportedName.Str(), typeName);
						return Visit_Fail;
					}
					const s32	kind = s32(exp->ExportedType());
					// The project setting is looked up for kinds 14 to 23 and no others. A
					// disallowed kind skips the input, so nothing spreads from it.
					if (kind >= 14 && kind <= 23 && !m_Frontend.m_BuildOptions.AttributeSamplerKindSetting(kind))
					{
						m_Messages.WarningAt(1359, _NodeLocation(node), "'ExportInput' node: cannot export attribute \"%s\": %s attribute samplers are not allowed in the current project settings",
											 exp->m_ExportedName.Str(), SamplerKindName(kind));
						return Visit_Skip;
					}
				}
				CParticleNodePinOut	*pin = exp->OutputPin(0);
				if (pin == nullptr)
					return Visit_Fail;
				const u32	pe = pinEvents.PushBack(SPinEvents());
				if (pe == kInvalidIndex)
					return Visit_Fail;
				pinEvents[pe].m_Pin = pin;
				// Connects the inside of the template with the outside: the events and the binding
				// gathered on the template node's input now start from this node's output pin. An
				// empty export name matches nothing, and the first match is used.
				for (const STemplateInput &input : scope.m_TemplateInputs)
				{
					if (!input.m_ExportName.Empty() && input.m_ExportName.View() == exp->m_ExportedName.View())
					{
						pinEvents[pe].m_BindingPin = input.m_BindingPin;
						pinEvents[pe].m_Location = input.m_Location;
						if (!pinEvents[pe].m_EventSlots.Copy(input.m_EventSlots))
							return Visit_Fail;
						break;
					}
				}
			}
			else if (const CParticleNodeSamplerData *sampler = HBO::Cast<CParticleNodeSamplerData>(node))
			{
				// Only sampler-data kinds are checked (a node of no kind has none).
				const s32	kind = s32(sampler->SamplerDataType());
				if (kind >= 14 && kind <= 23 && !m_Frontend.m_BuildOptions.SamplerKindSetting(kind))
					m_Messages.WarningAt(1312, _NodeLocation(node), "%s samplers are not allowed in the current project settings", SamplerKindName(kind));
				// The kind's own checks of its resource; they may cache what they load.
				const_cast<CParticleNodeSamplerData*>(sampler)->_CheckResource(m_Messages);
				return Visit_Skip;
			}
			else
				return Visit_Skip;
			return Visit_Done;
		}

		// Runs one pass for the binding and one for each event. A pin with a binding and events 3
		// and 7 is followed three times. An entry with neither costs nothing, and its pin is not
		// looked at.
		bool	CLayerGraphWalker::_PropagateAll(SWalkFrame &f, const TArray<SPinEvents> &pinEvents)
		{
			for (const SPinEvents &pe : pinEvents)
			{
				if (pe.m_BindingPin != nullptr && !_PropagateEvent(*f.m_Scope, f.m_Instances, kInvalidIndex, pe.m_BindingPin, pe.m_Location, pe.m_Pin))
					return false;
				for (u32 event : pe.m_EventSlots)
				{
					if (!_PropagateEvent(*f.m_Scope, f.m_Instances, event, nullptr, SCompilerLocation(), pe.m_Pin))
						return false;
				}
			}
			return true;
		}

		void	CLayerGraphWalker::_FreeFrame(SWalkFrame *frame)
		{
			if (frame == nullptr)
				return;
			if (frame->m_OwnsScope)
				Mem::Delete(frame->m_Scope);
			Mem::Delete(frame);
		}

		// The template the parent frame descended into is done: every message
		// of its walk gets the template node on its path.
		void	CLayerGraphWalker::_CloseTemplate(SWalkFrame &parent)
		{
			for (u32 m = parent.m_MessagesBefore; m < m_Messages.Count(); ++m)
				m_Messages.ExtendLocation(m, _Origin(parent.m_PendingTemplate));
			parent.m_PendingTemplate = nullptr;
		}

		// Walks a graph and, depth first, the templates in it. The top frame is the level being
		// worked on. A template pushes a frame, and when that frame is finished its outputs are
		// propagated in the parent before the parent visits its next node. The scope passed in
		// stays the caller's.
		bool	CLayerGraphWalker::TraverseGraph(const CParticleNodeGraph *graph, SLayerGraphScope &scope)
		{
			// One heap frame per graph level: template nesting costs no stack.
			TArray<SWalkFrame*>	frames;
			SWalkFrame	*root = Mem::New<SWalkFrame>();
			if (root == nullptr || frames.PushBack(root) == kInvalidIndex)
			{
				Mem::Delete(root);
				return false;
			}
			root->m_Graph = graph;
			root->m_Scope = &scope;
			bool	ok = true;
			while (ok && !frames.Empty())
			{
				// The array holds pointers, so this reference stays valid when pushing a child
				// moves the array.
				SWalkFrame	&f = *frames[frames.Count() - 1];
				if (!f.m_Started)
				{
					f.m_Started = true;
					TArray<CParticleNode*>	sources;
					// The nodes are gathered and sorted on the frame's first turn. A graph that is
					// null or cannot be sorted fails the whole walk, including the levels around
					// it.
					if (f.m_Graph == nullptr || !f.m_Graph->GatherSourceNodes(sources, &IsNotAnnotation) || !SortDownstream(sources.View(), f.m_Order))
					{
						ok = false;
						break;
					}
				}
				if (f.m_Next >= f.m_Order.Count())
				{
					// Level done: hand the template's outputs to the parent level.
					SWalkFrame	*done = &f;
					frames.Remove(frames.Count() - 1);
					if (frames.Empty())
					{
						_FreeFrame(done);
						break;
					}
					SWalkFrame	&parent = *frames[frames.Count() - 1];
					// Must come before the outputs are propagated. Messages from that propagation
					// belong to the parent graph and are not to carry the template's origin.
					_CloseTemplate(parent);
					TArray<SPinEvents>	pinEvents;
					// The event slots are copied because the finished frame owns the scope they
					// live in, and that scope is freed before the parent's propagation begins.
					for (const STemplateOutput &output : done->m_Scope->m_TemplateOutputs)
					{
						const u32	pe = pinEvents.PushBack(SPinEvents());
						if (pe == kInvalidIndex || !pinEvents[pe].m_EventSlots.Copy(output.m_EventSlots))
						{
							ok = false;
							break;
						}
						pinEvents[pe].m_Pin = output.m_Pin;
					}
					_FreeFrame(done);
					ok = ok && _PropagateAll(parent, pinEvents);
					continue;
				}
				CParticleNode	*node = f.m_Order[f.m_Next++];
				// Disabled nodes are not visited, so a disabled template is not descended into.
				// Events can still cross them by pin name in _PropagateEvent.
				if (node == nullptr || !node->Active())
					continue;
				TArray<SPinEvents>	pinEvents;
				SWalkFrame			*child = nullptr;
				const EVisit		visit = _VisitNode(f, node, pinEvents, child);
				if (visit == Visit_Descend)
				{
					if (frames.PushBack(child) == kInvalidIndex)
					{
						// The child never got onto the stack, so the unwinding below would not
						// free it and it has to be released here.
						_FreeFrame(child);
						_CloseTemplate(f);
						ok = false;
					}
					continue;
				}
				// child is null here unless _VisitNode failed while building the nested scope, in
				// which case the frame and its scope are released.
				_FreeFrame(child);
				if (visit == Visit_Fail)
					ok = false;
				else if (visit == Visit_Done)
					ok = _PropagateAll(f, pinEvents);
			}
			// On failure, unwind: each level still inside a template marks the
			// messages of that template's walk, innermost first.
			while (!frames.Empty())
			{
				SWalkFrame	*top = frames[frames.Count() - 1];
				frames.Remove(frames.Count() - 1);
				// Set in each frame that was waiting for a nested level when the walk stopped.
				if (top->m_PendingTemplate != nullptr)
					_CloseTemplate(*top);
				_FreeFrame(top);
			}
			return ok;
		}
	}
}

namespace Flarewisp
{
	// Builds a new map and its debug companion from the root graph. The out parameters are cleared
	// first and set at the very end, so a caller sees either both results or neither. Timeline
	// tracks go in ahead of the walk.
	bool	CLayerGraphFrontend::_Traverse(const CParticleNodeGraph *graph, PCEventConnectionMap &outMap, Nodegraph::PCEventConnectionMapDebug &outDebug)
	{
		outMap = nullptr;
		outDebug = nullptr;
		SProgressScope	progress(*this, "Traversing layergraph", 0.05f);
		PCEventConnectionMap					map = Mem::New<CEventConnectionMap>(m_Effect);
		Nodegraph::PCEventConnectionMapDebug	debug = Mem::New<Nodegraph::CEventConnectionMapDebug>(m_Effect);
		if (map == nullptr || debug == nullptr || graph == nullptr)
			return false;
		if (!_AddTimelineTracks(graph, *map, *debug))
			return false;
		Nodegraph::SLayerGraphScope	*root = Mem::New<Nodegraph::SLayerGraphScope>();
		if (root == nullptr)
			return false;
		Nodegraph::CLayerGraphWalker	walker(*this, *map, *debug);
		const bool	ok = walker.TraverseGraph(graph, *root);
		// The walker's root frame does not own this scope, so it is deleted here whether or not
		// the walk succeeded.
		Mem::Delete(root);
		if (!ok)
			return false;
		outMap = map;
		outDebug = debug;
		return true;
	}

	// Walks a portal's graph into a map that already exists, as if it were a template level.
	// eventNames and eventSlots are parallel: slot i feeds the ExportInput named by name i. The
	// scope has no template outputs, so with a path present, events that reach an ExportOutput go
	// no further.
	bool	CLayerGraphFrontend::_ExpandPortal(const CParticleNodeGraph *portalGraph, CEventConnectionMap &map, Nodegraph::CEventConnectionMapDebug &debug,
											   TMemoryView<const CString> eventNames, TMemoryView<const u32> eventSlots, TMemoryView<const u64> nodePath)
	{
		if (portalGraph == nullptr || eventNames.Count() != eventSlots.Count())
			return false;
		Nodegraph::SLayerGraphScope	*scope = Mem::New<Nodegraph::SLayerGraphScope>();
		if (scope == nullptr)
			return false;
		bool	ok = true;
		// The handles are object addresses and must belong to objects that are still alive. They
		// have to run outermost first, the order of m_TemplatePath. A handle that does not cast to
		// a node is left out. If the path ends up empty, the graph is treated as a root graph,
		// where inputs that are not attributes are ignored.
		for (u64 handle : nodePath)
		{
			CParticleNode	*node = HBO::Cast<CParticleNode>(reinterpret_cast<CBaseObject*>(uintptr_t(handle)));
			if (node != nullptr && scope->m_TemplatePath.PushBack(node) == kInvalidIndex)
				ok = false;
		}
		for (u32 i = 0; i < eventNames.Count() && ok; ++i)
		{
			// The input gets no binding pin, so events alone enter the portal's graph.
			const u32	ii = scope->m_TemplateInputs.PushBack(Nodegraph::STemplateInput());
			ok = ii != kInvalidIndex && scope->m_TemplateInputs[ii].m_EventSlots.PushBack(eventSlots[i]) != kInvalidIndex;
			if (ok)
				scope->m_TemplateInputs[ii].m_ExportName = eventNames[i];
		}
		if (ok)
		{
			Nodegraph::CLayerGraphWalker	walker(*this, map, debug);
			ok = walker.TraverseGraph(portalGraph, *scope);
		}
		Mem::Delete(scope);
		return ok;
	}
}
