// A child scope (a template instance or a renderer's adapter graph) run and
// completed: its nodes emitted in dependency order, its owner node named on
// everything the run produced, and what it leaves pending handed to the
// parent.
//
// Naming the owner: every message, statement and payload expression made in
// the child gets the owner node appended to its origins, once. A template's
// contents then report as "this node of that instance", and the owner's
// stage and frequency reach what it expanded. Records that the parent handed
// in (an event thread continued through the template) are marked as the
// parent's: neither their builder nor their elements are tagged, not even an
// element the template appends, so the thread's stage and frequency stay its
// owner's. Of a spatial payload only the insertion is tagged.
#include "nodegraph_data_frontend_events.h"

#include "ps_nodegraph_frontend_order.h"
#include "ps_nodegraph_frontend_output.h"
#include "ps_nodegraph_graph.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			// Appends `owner` to the origins of a location that lacks it;
			// false when out of memory.
			bool	TagLocation(SCompilerLocation &location, u64 owner)
			{
				for (u32 i = 0; i < location.m_Origins.Count(); ++i)
				{
					if (location.m_Origins[i] == owner)
						return true;
				}
				return location.m_Origins.PushBack(owner) != kInvalidIndex;
			}

			// Tags `owner` onto a syntax tree. An explicit stack: expressions
			// nest deep.
			struct STagWalk
			{
				u64							m_Owner = 0;
				TArray<CCompilerASTNode*>	m_Stack;
				bool						m_Failed = false;

				void	Tag(CCompilerASTNode *root)
				{
					if (root == nullptr)
						return;
					m_Stack.Clear();
					if (m_Stack.PushBack(root) == kInvalidIndex)
					{
						m_Failed = true;
						return;
					}
					while (!m_Stack.Empty())
					{
						CCompilerASTNode	*node = m_Stack.PopBackAndGet();
						m_Failed = !TagLocation(node->Location(), m_Owner) || m_Failed;
						for (u32 i = 0; i < node->ChildCount(); ++i)
						{
							CCompilerASTNode	*child = node->Child(i);
							if (child != nullptr && m_Stack.PushBack(child) == kInvalidIndex)
								m_Failed = true;
						}
					}
				}
			};

			// What the run produced: the statements, payload and spatial-payload
			// expressions, sampler declarations (the only declarations that
			// carry a location) and messages added since `marks`.
			bool	TagScopeOwner(SASTGenerationContext &child, const CParticleNode *owner, const SChildScopeMarks &marks)
			{
				STagWalk	walk;
				walk.m_Owner = u64(reinterpret_cast<uintptr_t>(static_cast<const CBaseObject*>(owner)));
				for (u32 i = marks.m_Statements; i < child.m_Scope->StatementCount(); ++i)
					walk.Tag(child.m_Scope->Statement(i));
				for (SPayloadRecord &record : child.m_Payloads)
				{
					if (record.m_Untagged != 0)
						continue;
					walk.Tag(record.m_Builder);
					for (SPayloadRecordElement &element : record.m_Elements)
					{
						if (element.m_Untagged != 0)
							continue;
						walk.Tag(element.m_Built);
						for (CCompilerASTNode *value : element.m_Values)
							walk.Tag(value);
					}
				}
				for (SSpatialPayloadRecord &record : child.m_SpatialPayloads)
				{
					walk.Tag(record.m_Insertion[1]);		// the inserted position
					walk.Tag(record.m_Insertion[3]);		// layer.insert
				}
				if (child.m_Outputs != nullptr)
				{
					TArray<SFrontendSampler>	&samplers = child.m_Outputs->m_Samplers;
					for (u32 i = marks.m_Samplers; i < samplers.Count(); ++i)
						walk.m_Failed = !TagLocation(samplers[i].m_Location, walk.m_Owner) || walk.m_Failed;
				}
				if (child.m_Messages != nullptr)
				{
					for (u32 i = marks.m_Messages; i < child.m_Messages->Count(); ++i)
						walk.m_Failed = !child.m_Messages->ExtendLocation(i, walk.m_Owner) || walk.m_Failed;
				}
				return !walk.m_Failed;
			}
		}

		SChildScopeMarks	MarkChildScope(const SASTGenerationContext &child)
		{
			SChildScopeMarks	marks;
			marks.m_Statements = child.m_Scope != nullptr ? child.m_Scope->StatementCount() : 0;
			marks.m_Messages = child.m_Messages != nullptr ? child.m_Messages->Count() : 0;
			marks.m_Samplers = child.m_Outputs != nullptr ? child.m_Outputs->m_Samplers.Count() : 0;
			return marks;
		}

		bool	CompleteChildScope(SASTGenerationContext &parent, SASTGenerationContext &child, const CParticleNode *owner, const SChildScopeMarks &marks)
		{
			return child.m_Scope != nullptr && TagScopeOwner(child, owner, marks) && MoveChildPendingRecords(parent, child, owner);
		}

		bool	OrderScopeNodes(const CParticleNodeGraph *graph, CNodeList &ordered)
		{
			if (graph == nullptr)
				return false;
			CNodeList	sinks;
			if (!graph->GatherSinkNodes(sinks, &IsNotAnnotation))
				return false;
			return sinks.Count() == 0 || SortUpstream(TMemoryView<CParticleNode* const>(sinks.Data(), sinks.Count()), ordered);
		}

		bool	RunChildScope(SASTGenerationContext &parent, const CParticleNode *owner, const CParticleNodeGraph *graph, SASTGenerationContext &child)
		{
			if (child.m_Scope == nullptr || graph == nullptr)
				return false;
			CNodeList	ordered;
			if (!OrderScopeNodes(graph, ordered))
				return false;
			if (ordered.Count() == 0)
				return true;
			const SChildScopeMarks	marks = MarkChildScope(child);
			TMemoryView<const CParticleNode*>	view(const_cast<const CParticleNode**>(ordered.Data()), ordered.Count());
			return _EmitASTNodesInScope(child, view, parent.m_NodePrefix) && CompleteChildScope(parent, child, owner, marks);
		}
	}
}
