/*
 * Orders the nodes of a particle graph so that each comes after the nodes it depends on, except
 * where a cycle has to be broken. Both sorts seed a CSortList with the given nodes, grow it along
 * the connections while counting pending dependencies, and then let Drain take out the nodes whose
 * count is 0. SortUpstream follows input pins and fence parents, while SortDownstream follows
 * output pins only. Each passes Drain a `release` that must undo exactly the counts its gathering
 * added, and a `breakCycle` that picks a node when none is ready. The graph's source and sink
 * queries share one template and look at direct connections only.
 */
#include "ps_nodegraph_frontend_order.h"
#include "ps_nodegraph_annotation.h"
#include "ps_nodegraph_pin.h"
#include "ps_nodegraph_template.h"

#include "kr_containers_hash.h"

namespace Flarewisp
{
	namespace
	{
		// A pin whose peer entries are all null counts as unconnected, as does a null pin.
		bool	HasConnection(const CParticleNodePinAbstract *pin)
		{
			if (pin == nullptr)
				return false;
			const CParticleNodePinAbstract::_ViewOfAbstractConnectedObjects	peers = pin->AbstractConnectedPins();
			for (u32 i = 0; i < peers.Count(); ++i)
			{
				if (peers[i] != nullptr)
					return true;
			}
			return false;
		}

		// With _Inputs set it finds nodes without a connected input, otherwise nodes without a
		// connected output; an isolated node qualifies for both. Results are added to `out`
		// without clearing it, and a null predicate accepts every node.
		template<bool _Inputs>
		bool	Gather(const CParticleNodeGraph &graph, TArray<CParticleNode*> &out, bool (*predicate)(const CParticleNode*))
		{
			for (u32 n = 0; n < graph.NodeCount(); ++n)
			{
				CParticleNode	*node = graph.Node(n);
				if (node == nullptr || (predicate != nullptr && !predicate(node)))
					continue;
				bool			connected = false;
				const u32		pinCount = _Inputs ? node->InputPinCount() : node->OutputPinCount();
				for (u32 p = 0; p < pinCount && !connected; ++p)
				{
					if (_Inputs)
						connected = HasConnection(node->InputPin(p));
					else
						connected = HasConnection(node->OutputPin(p));
				}
				if (!connected && out.PushBack(node) == kInvalidIndex)
					return false;
			}
			return true;
		}

		// The working list of one sort: the nodes still to be taken out, their
		// counts of pending dependencies, where each node sits, and which
		// positions hold a count of 0 (one bit each, with a summary bit per
		// word so that finding the next ready position skips empty stretches).
		class CSortList
		{
		public:
			u32				Count() const { return m_Nodes.Count(); }
			CParticleNode	*Node(u32 i) const { return m_Nodes[i]; }
			s32				CountOf(u32 i) const { return m_Counts[i]; }
			u32				Find(CParticleNode *node) const { const u32 *p = m_Index.Find(node); return p != nullptr ? *p : kInvalidIndex; }

			// Position of the new entry, or the invalid index when out of memory.
			u32		Append(CParticleNode *node, s32 count)
			{
				// The three containers must grow together. After a failure they may differ in
				// length, so the callers give up the whole list.
				const u32	i = m_Nodes.Count();
				if (m_Nodes.PushBack(node) == kInvalidIndex || m_Counts.PushBack(count) == kInvalidIndex ||
					m_Index.Insert(node, i) == nullptr)
					return kInvalidIndex;
				return i;
			}
			// Leaves the ready bits alone, so it is only for the gathering phase; once StartScans
			// has run, counts must change through SetCount or Release.
			void	Add(u32 i, s32 delta) { m_Counts[i] += delta; }

			// After the gathering: the ready bits of every position.
			bool	StartScans()
			{
				// Both sizes round up: 130 nodes need 3 ready words and 1 summary word.
				const u32	words = (m_Nodes.Count() + 63) / 64;
				if (!m_Ready.Resize(words) || !m_Summary.Resize((words + 63) / 64))
					return false;
				// The words are cleared first because _SetReady changes single bits and reads the
				// rest of the word.
				for (u32 w = 0; w < m_Ready.Count(); ++w)
					m_Ready[w] = 0;
				for (u32 w = 0; w < m_Summary.Count(); ++w)
					m_Summary[w] = 0;
				for (u32 i = 0; i < m_Counts.Count(); ++i)
					_SetReady(i, m_Counts[i] == 0);
				return true;
			}
			void	SetCount(u32 i, s32 count) { m_Counts[i] = count; _SetReady(i, count == 0); }
			void	Release(u32 i) { SetCount(i, m_Counts[i] - 1); }

			// The first ready position at or after `from`, or the invalid index.
			u32		NextReady(u32 from) const
			{
				// Needed because a scan asks for i + 1 after the list has shrunk, which can lie
				// past the end.
				if (from >= m_Nodes.Count())
					return kInvalidIndex;
				u32			w = from / 64;
				// Drops the positions below `from` in its own word. For `from` 70 that is word 1
				// with bits 0-5 masked off; if nothing is left, the search goes on in the summary
				// from word 2.
				const u64	first = m_Ready[w] & (~u64(0) << (from % 64));
				if (first != 0)
					return w * 64 + u32(__builtin_ctzll(first));
				++w;
				u32			s = w / 64;
				if (s >= m_Summary.Count())
					return kInvalidIndex;
				u64			bits = m_Summary[s] & (w % 64 != 0 ? ~u64(0) << (w % 64) : ~u64(0));
				for (;;)
				{
					if (bits != 0)
					{
						const u32	word = s * 64 + u32(__builtin_ctzll(bits));
						// The count of trailing zeros is undefined for 0, but a set summary bit
						// guarantees that its ready word is not 0.
						return word * 64 + u32(__builtin_ctzll(m_Ready[word]));
					}
					if (++s >= m_Summary.Count())
						return kInvalidIndex;
					bits = m_Summary[s];
				}
			}

			// Takes the node at `i` out; the last node moves into its place.
			CParticleNode	*TakeOut(u32 i)
			{
				CParticleNode	*node = m_Nodes[i];
				const u32		last = m_Nodes.Count() - 1;
				// The index entry goes first, then the last node's entry is pointed at `i`. Taking
				// out position 2 of 5 moves the node at 4 to 2 with its count.
				m_Index.Remove(node);
				_SetReady(i, false);
				if (i != last)
				{
					m_Nodes[i] = m_Nodes[last];
					m_Counts[i] = m_Counts[last];
					*m_Index.Find(m_Nodes[i]) = i;
					// The old last position is about to disappear; a bit left there would make
					// NextReady return a position outside the list.
					_SetReady(last, false);
					_SetReady(i, m_Counts[i] == 0);
				}
				m_Nodes.PopBack();
				m_Counts.PopBack();
				return node;
			}

		private:
			void	_SetReady(u32 i, bool ready)
			{
				const u32	w = i / 64;
				if (ready)
					m_Ready[w] |= u64(1) << (i % 64);
				else
					m_Ready[w] &= ~(u64(1) << (i % 64));
				// The summary bit follows the whole word, so it is cleared only when the last
				// ready position of the word goes.
				if (m_Ready[w] != 0)
					m_Summary[w / 64] |= u64(1) << (w % 64);
				else
					m_Summary[w / 64] &= ~(u64(1) << (w % 64));
			}

			TArray<CParticleNode*>			m_Nodes;
			TArray<s32>						m_Counts;
			THashMap<CParticleNode*, u32>	m_Index;
			TArray<u64>						m_Ready;
			TArray<u64>						m_Summary;
		};

		CParticleNode	*FenceParent(const CParticleNode *node, u32 i)
		{
			return HBO::Cast<CParticleNode>(Nodegraph::LinkedObject(node->m_FenceParents[i]));
		}

		bool	IsTemplate(CParticleNode *node)
		{
			return HBO::Cast<CParticleNodeTemplate>(static_cast<CBaseObject*>(node)) != nullptr;
		}

		// Copies the given nodes (once each, missing ones skipped) with count 0.
		bool	Seed(TMemoryView<CParticleNode* const> nodes, CSortList &list)
		{
			// Duplicates are dropped because each node may have only one position in the index.
			for (u32 i = 0; i < nodes.Count(); ++i)
			{
				if (nodes[i] != nullptr && list.Find(nodes[i]) == kInvalidIndex && list.Append(nodes[i], 0) == kInvalidIndex)
					return false;
			}
			return true;
		}

		// Runs the scans until the list is empty; `breakCycle` picks the
		// position whose count goes to 0 when a scan took nothing out, and
		// `release` lowers the counts of what a node taken out frees.
		template<typename _BreakCycle, typename _Release>
		bool	Drain(CSortList &list, Nodegraph::CNodeList &out, _BreakCycle breakCycle, _Release release)
		{
			// The scans start here because all counts are final by now. Reserving room for every
			// node up front means the PushBack calls below need no check.
			if (!list.StartScans() || !out.Reserve(list.Count()))
				return false;
			while (list.Count() != 0)
			{
				bool	tookOut = false;
				// The scan goes on at i + 1, so the node moved into `i` waits for the next scan,
				// while a node released further on can still be taken in this one. Four
				// unconnected nodes A, B, C, D therefore come out as A, B, D, C. Changing how
				// TakeOut fills the gap would change the resulting order.
				for (u32 i = list.NextReady(0); i != kInvalidIndex; i = list.NextReady(i + 1))
				{
					CParticleNode	*node = list.TakeOut(i);
					out.PushBack(node);
					release(node);
					tookOut = true;
				}
				// Nodes remain but none has a count of 0, which is what a cycle leads to. Forcing
				// one count to 0 makes sure the next scan takes a node out.
				if (!tookOut)
					list.SetCount(breakCycle(), 0);
			}
			return true;
		}
	}

	bool	CParticleNodeGraph::GatherSourceNodes(TArray<CParticleNode*> &out, bool (*predicate)(const CParticleNode*)) const
	{
		return Gather<true>(*this, out, predicate);
	}

	bool	CParticleNodeGraph::GatherSinkNodes(TArray<CParticleNode*> &out, bool (*predicate)(const CParticleNode*)) const
	{
		return Gather<false>(*this, out, predicate);
	}

	namespace Nodegraph
	{
		bool	IsNotAnnotation(const CParticleNode *node)
		{
			// The signature fits the predicate of GatherSourceNodes and GatherSinkNodes.
			return HBO::Cast<CParticleNodeAnnotation>(const_cast<CBaseObject*>(static_cast<const CBaseObject*>(node))) == nullptr;
		}

		// Puts the given nodes and everything they depend on into `out`, dependencies first: for A
		// feeding B feeding C, passing C alone gives A, B, C. `out` is cleared before `nodes` is
		// read, so the view must not point into it. It is left empty on failure.
		bool	SortUpstream(TMemoryView<CParticleNode* const> nodes, CNodeList &out)
		{
			out.Clear();
			CSortList	list;
			// The fence children of each node, as linked lists over two arrays:
			// releasing a node lowers each child once per time it names it.
			THashMap<CParticleNode*, u32>	firstChild;
			// Entry e of both arrays describes one fence edge: its child, and the next edge of the
			// same parent. If X and then Y name a parent, X is edge 0 and Y is edge 1 linking back
			// to 0, and the head stores 2, so the walk visits Y and then X.
			TArray<CParticleNode*>			childOf;
			TArray<u32>						nextChild;
			if (!Seed(nodes, list))
				return false;
			// Counts one dependency of the node at `i` on `other`, gathering it.
			auto	depend = [&list](u32 i, CParticleNode *other) -> bool
			{
				if (list.Find(other) == kInvalidIndex && list.Append(other, 0) == kInvalidIndex)
					return false;
				list.Add(i, 1);
				return true;
			};
			// The list grows while this loop runs, so newly gathered nodes are visited in turn
			// until no new dependency appears.
			for (u32 i = 0; i < list.Count(); ++i)
			{
				CParticleNode	*node = list.Node(i);
				for (u32 p = 0; p < node->InputPinCount(); ++p)
				{
					const CParticleNodePinIn	*pin = node->InputPin(p);
					if (pin == nullptr)
						continue;
					const CParticleNodePinAbstract::_ViewOfAbstractConnectedObjects	peers = pin->AbstractConnectedPins();
					for (u32 c = 0; c < peers.Count(); ++c)
					{
						// Two connections to the same owner count twice; `release` lowers the
						// count once per connection to match.
						CParticleNode	*owner = peers[c] != nullptr ? peers[c]->Owner() : nullptr;
						if (owner != nullptr && !depend(i, owner))
							return false;
					}
				}
				for (u32 f = 0; f < node->m_FenceParents.Count(); ++f)
				{
					CParticleNode	*parent = FenceParent(node, f);
					if (parent == nullptr)
						continue;
					if (!depend(i, parent))
						return false;
					// A node only names its fence parents, so the reverse link is recorded here
					// for `release` to get from a parent to its children.
					u32				*head = firstChild.FindOrInsert(parent);
					if (head == nullptr)
						return false;
					if (childOf.PushBack(node) == kInvalidIndex || nextChild.PushBack(*head == 0 ? kInvalidIndex : *head - 1) == kInvalidIndex)
						return false;
					*head = childOf.Count();	// edge index + 1, 0 meaning none
				}
			}
			auto	breakCycle = [&list]() -> u32
			{
				u32	best = 0;
				for (u32 i = 1; i < list.Count(); ++i)
				{
					// Takes the lowest count, and the earliest position on a tie: counts 2, 1, 1
					// give position 1.
					if (list.CountOf(i) < list.CountOf(best))
						best = i;
				}
				return best;
			};
			auto	release = [&](CParticleNode *node)
			{
				for (u32 p = 0; p < node->OutputPinCount(); ++p)
				{
					const CParticleNodePinOut	*pin = node->OutputPin(p);
					if (pin == nullptr)
						continue;
					const CParticleNodePinAbstract::_ViewOfAbstractConnectedObjects	peers = pin->AbstractConnectedPins();
					for (u32 c = 0; c < peers.Count(); ++c)
					{
						// Output pins can lead to nodes that were never gathered, or that a broken
						// cycle already took out; neither is in the index, so they are skipped.
						const u32	at = peers[c] != nullptr ? list.Find(peers[c]->Owner()) : kInvalidIndex;
						if (at != kInvalidIndex)
							list.Release(at);
					}
				}
				const u32	*head = firstChild.Find(node);
				for (u32 e = head != nullptr && *head != 0 ? *head - 1 : kInvalidIndex; e != kInvalidIndex; e = nextChild[e])
				{
					const u32	at = list.Find(childOf[e]);
					if (at != kInvalidIndex)
						list.Release(at);
				}
			};
			if (!Drain(list, out, breakCycle, release))
			{
				out.Clear();
				return false;
			}
			return true;
		}

		// Puts the given nodes and everything reachable through their output pins into `out`.
		// Connections from nodes outside that set are not counted and so hold nothing back; fence
		// parents play no part. `out` is empty on failure.
		bool	SortDownstream(TMemoryView<CParticleNode* const> nodes, CNodeList &out)
		{
			out.Clear();
			CSortList	list;
			if (!Seed(nodes, list))
				return false;
			for (u32 i = 0; i < list.Count(); ++i)
			{
				CParticleNode	*node = list.Node(i);
				for (u32 p = 0; p < node->OutputPinCount(); ++p)
				{
					const CParticleNodePinOut	*pin = node->OutputPin(p);
					if (pin == nullptr)
						continue;
					const CParticleNodePinAbstract::_ViewOfAbstractConnectedObjects	peers = pin->AbstractConnectedPins();
					for (u32 c = 0; c < peers.Count(); ++c)
					{
						CParticleNode	*owner = peers[c] != nullptr ? peers[c]->Owner() : nullptr;
						if (owner == nullptr)
							continue;
						const u32	at = list.Find(owner);
						// A newly reached node starts at 1 for this connection. A given node
						// starts at 0 and gains a count only when another gathered node feeds it.
						if (at != kInvalidIndex)
							list.Add(at, 1);
						else if (list.Append(owner, 1) == kInvalidIndex)
							return false;
					}
				}
			}
			auto	breakCycle = [&list]() -> u32
			{
				if (list.Count() >= 2)
				{
					// The first count below every count before it is the first
					// one below the first node's.
					for (u32 i = 1; i < list.Count(); ++i)
					{
						// This need not find the lowest count: 3, 3, 2, 1 gives position 2, where
						// SortUpstream would pick position 3.
						if (list.CountOf(i) < list.CountOf(0))
							return i;
					}
				}
				for (u32 i = 0; i < list.Count(); ++i)
				{
					// When no count is below the first, the first node that is not a template is
					// chosen; position 0 is used if all are templates.
					if (!IsTemplate(list.Node(i)))
						return i;
				}
				return 0;
			};
			auto	release = [&list](CParticleNode *node)
			{
				for (u32 p = 0; p < node->OutputPinCount(); ++p)
				{
					const CParticleNodePinOut	*pin = node->OutputPin(p);
					if (pin == nullptr)
						continue;
					const CParticleNodePinAbstract::_ViewOfAbstractConnectedObjects	peers = pin->AbstractConnectedPins();
					for (u32 c = 0; c < peers.Count(); ++c)
					{
						const u32	at = peers[c] != nullptr ? list.Find(peers[c]->Owner()) : kInvalidIndex;
						if (at != kInvalidIndex)
							list.Release(at);
					}
				}
			};
			if (!Drain(list, out, breakCycle, release))
			{
				// Drain may have failed after reserving memory, so the list is cleared to hand
				// back an empty result.
				out.Clear();
				return false;
			}
			return true;
		}
	}
}
