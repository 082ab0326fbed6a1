// Content hashes of nodes and graphs, the spreading of the dirty mark and the
// change announcement of nodes.
//
// Both walks use explicit stacks: a chain of 100k nodes must hash and mark on
// a worker thread's 64 KiB stack. Hashing first walks the dirty nodes
// upstream in the order a recursive computation would reach them (clearing
// each flag when it is reached, so that a cycle meets a clean node and takes
// its previous hash), then hashes them upstream first: every node reads
// hashes that are final, exactly as if each had been computed on demand.
#include "ps_nodegraph_graph.h"
#include "ps_nodegraph_binding.h"

#include "kr_containers_hash.h"

#include "kr_containers_small_array.h"

#include <string.h>

namespace Flarewisp
{
	namespace
	{
		struct SHashFrame
		{
			CParticleNode	*m_Node;
			u32				m_Input;
			u32				m_Connection;
		};

		// The 16-byte chunks of a hash, gathered before each MD5 update.
		template<u32 _Chunks>
		class TStagedChunks
		{
		public:
			explicit TStagedChunks(CMD5 &md5) : m_MD5(md5) {}
			void	Stage(const void *chunk)
			{
				memcpy(m_Bytes + m_Size, chunk, 16);
				m_Size += 16;
				if (m_Size == sizeof(m_Bytes))
					Flush();
			}
			void	Flush()
			{
				m_MD5.Update(m_Bytes, m_Size);
				m_Size = 0;
			}
		private:
			CMD5	&m_MD5;
			u32		m_Size = 0;
			u8		m_Bytes[_Chunks * 16];
		};

		void	Store(u8 *hash, CMD5 &md5)
		{
			SDigest128	digest;
			md5.Finalize(digest);
			memcpy(hash, digest.m_Bytes, Nodegraph::kHashSize);
		}

		bool	AnyWordSet(const u32 (&words)[4])
		{
			return (words[0] | words[1] | words[2] | words[3]) != 0;
		}
	}

	//----------------------------------------------------------------------------
	// Nodes

	const u8	*CParticleNode::GetHash()
	{
		if (m_HashDirty)
			ComputeHash();
		return m_Hash;
	}

	void	CParticleNode::ComputeHash()
	{
		m_HashDirty = false;
		TSmallArray<SHashFrame, 16>			stack;
		TSmallArray<CParticleNode*, 16>		order;
		bool	complete = true;
		stack.PushBack(SHashFrame{ this, 0, 0 });		// inline room: cannot fail
		while (!stack.Empty())
		{
			SHashFrame		&frame = stack.Last();
			CParticleNode	*node = frame.m_Node;
			CParticleNode	*upstream = nullptr;
			for (; upstream == nullptr && frame.m_Input < node->m_InputPins.Count(); )
			{
				const CParticleNodePinIn	*pin = node->InputPin(frame.m_Input);
				while (pin != nullptr && frame.m_Connection < pin->ConnectedCount())
				{
					const CParticleNodePinOut	*peer = pin->ConnectedPin(frame.m_Connection++);
					CParticleNode				*owner = peer != nullptr ? peer->Owner() : nullptr;
					if (owner != nullptr && owner->m_HashDirty)
					{
						upstream = owner;
						break;
					}
				}
				if (upstream == nullptr)
				{
					++frame.m_Input;
					frame.m_Connection = 0;
				}
			}
			if (upstream != nullptr)
			{
				upstream->m_HashDirty = false;
				if (stack.PushBack(SHashFrame{ upstream, 0, 0 }) == kInvalidIndex)
				{
					// Out of memory: that node keeps its previous hash for now and
					// everything hashed here is left dirty, to be redone.
					upstream->m_HashDirty = true;
					complete = false;
				}
				continue;
			}
			if (order.PushBack(node) == kInvalidIndex)
			{
				node->m_HashDirty = true;
				complete = false;
			}
			stack.PopBack();
		}
		for (CParticleNode *node : order)
			node->_HashOwnBytes();
		if (!complete)
		{
			for (CParticleNode *node : order)
				node->m_HashDirty = true;
		}
	}

	void	CParticleNode::_HashOwnBytes()
	{
		CMD5	md5;
		md5.Init();
		const u32	header[2] = { m_Active ? 1u : 0u, m_ExecFrequency * 3u + m_ExecStage };
		md5.Update(header, sizeof(header));

		TStagedChunks<16>	staged(md5);
		for (u32 i = 0; i < m_InputPins.Count(); ++i)
		{
			const CParticleNodePinIn	*pin = InputPin(i);
			if (pin == nullptr)
				continue;
			const Nodegraph::SDataTypeInfo	&info = Nodegraph::DataTypeInfo(pin->m_Type);
			u32		words[4] = {};
			switch (info.m_ScalarType)
			{
			case Nodegraph::DataType_Float:
				memcpy(words, &pin->m_ValueF, sizeof(words));	// -0.0 counts as set
				break;
			case Nodegraph::DataType_Int:
				memcpy(words, &pin->m_ValueI, sizeof(words));
				break;
			case Nodegraph::DataType_Bool:
				for (u32 k = 0; k < 4; ++k)
					words[k] = pin->m_ValueB[k] ? 1u : 0u;
				break;
			default:
				// Sampler-data paths go in at once, ahead of the chunks staged so far.
				if ((info.m_Flags & Nodegraph::DataTypeFlag_SamplerData) != 0)
					md5.Update(pin->m_ValueD.Data(), pin->m_ValueD.Length());
				break;
			}
			if (AnyWordSet(words))
				staged.Stage(words);
			for (u32 c = 0; c < pin->ConnectedCount(); ++c)
			{
				const CParticleNodePinOut	*peer = pin->ConnectedPin(c);
				const CParticleNode			*owner = peer != nullptr ? peer->Owner() : nullptr;
				if (owner != nullptr)
					staged.Stage(owner->m_Hash);
			}
		}
		staged.Flush();
		HashSpecificData(md5);
		Store(m_Hash, md5);
	}

	namespace
	{
		// Marks downstream and outward from `start` (already marked): the nodes
		// its outputs feed, the graphs that list a node, the nodes that hold a
		// graph; every object reached is marked before it is walked, so the walk
		// stops at whatever is dirty already.
		void	MarkWalk(CBaseObject *start)
		{
			TSmallArray<CBaseObject*, 32>	pending;
			pending.PushBack(start);
			auto	push = [&pending](CBaseObject *object)
			{
				// Out of memory: walk on from that object with a walk of its own.
				if (pending.PushBack(object) == kInvalidIndex)
					MarkWalk(object);
			};
			while (!pending.Empty())
			{
				CBaseObject	*object = pending.Last();
				pending.PopBack();
				if (CParticleNode *node = HBO::Cast<CParticleNode>(object))
				{
					for (u32 o = 0; o < node->OutputPinCount(); ++o)
					{
						const CParticleNodePinOut	*pin = node->OutputPin(o);
						if (pin == nullptr)
							continue;
						for (u32 c = 0; c < pin->ConnectedCount(); ++c)
						{
							const CParticleNodePinIn	*peer = pin->ConnectedPin(c);
							CParticleNode				*owner = peer != nullptr ? peer->Owner() : nullptr;
							if (owner != nullptr && !owner->IsHashDirty())
							{
								owner->_SetHashDirtyFlag();
								push(owner);
							}
						}
					}
					const CBaseObject::CReferencerList	&referencers = node->Referencers();
					for (u32 r = 0; r < referencers.Count(); ++r)
					{
						CParticleNodeGraph	*graph = HBO::Cast<CParticleNodeGraph>(referencers[r].m_Referencer.Get());
						if (graph != nullptr && !graph->IsHashDirty())
						{
							graph->_SetHashDirtyFlag();
							push(graph);
						}
					}
				}
				else if (CParticleNodeGraph *graph = HBO::Cast<CParticleNodeGraph>(object))
				{
					const CBaseObject::CReferencerList	&referencers = graph->Referencers();
					for (u32 r = 0; r < referencers.Count(); ++r)
					{
						CParticleNode	*holder = HBO::Cast<CParticleNode>(referencers[r].m_Referencer.Get());
						if (holder != nullptr && !holder->IsHashDirty())
						{
							holder->_SetHashDirtyFlag();
							push(holder);
						}
					}
				}
			}
		}

		// Announcements nested this deep are queued for the outermost one.
		constexpr u32	kMaxNestedAnnouncements = 256;

		struct SAnnouncements
		{
			u32						m_Depth = 0;
			TArray<PParticleNode>	m_Queued;
		};
		thread_local SAnnouncements	t_Announcements;
	}

	void	CParticleNode::MarkHashDirty()
	{
		m_HashDirty = true;
		MarkWalk(this);
	}

	bool	CParticleNode::_NotifyModified()
	{
		if (!m_HashDirty)
			MarkHashDirty();
		SAnnouncements	&state = t_Announcements;
		if (state.m_Depth >= kMaxNestedAnnouncements &&
			state.m_Queued.PushBack(PParticleNode(this)) != kInvalidIndex)
			return true;
		++state.m_Depth;
		NotifyReferencers();
		--state.m_Depth;
		if (state.m_Depth == 0 && !state.m_Queued.Empty())
		{
			// Queued announcements may queue more: the count is read again.
			++state.m_Depth;
			for (u32 i = 0; i < state.m_Queued.Count(); ++i)
			{
				const PParticleNode	node = state.m_Queued[i];
				node->NotifyReferencers();
			}
			--state.m_Depth;
			state.m_Queued.Clean();
		}
		return true;
	}

	//----------------------------------------------------------------------------
	// Graphs

	const u8	*CParticleNodeGraph::GetHash()
	{
		if (m_HashDirty)
			ComputeHash();
		return m_Hash;
	}

	void	CParticleNodeGraph::ComputeHash()
	{
		m_HashDirty = false;
		CMD5	md5;
		md5.Init();
		const u32	header[2] = { m_SimulationInterface ? 1u : 0u, (m_EmitDeprecationWarning ? 2u : 0u) + (m_Deprecated ? 1u : 0u) };
		md5.Update(header, sizeof(header));
		TStagedChunks<32>	staged(md5);
		for (u32 i = 0; i < m_Nodes.Count(); ++i)
		{
			CParticleNode	*node = Node(i);
			if (node == nullptr)
				continue;
			staged.Stage(node->GetHash());
		}
		staged.Flush();
		Store(m_Hash, md5);
	}

	void	CParticleNodeGraph::MarkHashDirty()
	{
		m_HashDirty = true;
		MarkWalk(this);
	}

	//----------------------------------------------------------------------------
	// Held graphs

	namespace Nodegraph
	{
		const u8	*HeldGraphHash(CParticleNodeGraph *graph)
		{
			if (!graph->IsHashDirty())
				return graph->GetHash();
			// The dirty graphs that the dirty nodes below hold, each once, in the
			// order a recursive hash would finish them.
			struct SFrame
			{
				CParticleNodeGraph	*m_Graph;
				u32					m_Node;
			};
			THashMap<const CParticleNodeGraph*, bool>	seen;
			TSmallArray<SFrame, 16>						stack;
			TArray<PParticleNodeGraph>					order;
			bool	ok = seen.Insert(graph, true) != nullptr;
			stack.PushBack(SFrame{ graph, 0 });		// inline room: cannot fail
			while (ok && !stack.Empty())
			{
				SFrame				&frame = stack.Last();
				CParticleNodeGraph	*below = nullptr;
				while (below == nullptr && frame.m_Node < frame.m_Graph->NodeCount())
				{
					const CParticleNode	*node = frame.m_Graph->Node(frame.m_Node++);
					CParticleNodeGraph	*held = node != nullptr && node->IsHashDirty() ? node->SubGraph() : nullptr;
					if (held != nullptr && held->IsHashDirty() && !seen.Contains(held))
						below = held;
				}
				if (below != nullptr)
				{
					ok = seen.Insert(below, true) != nullptr && stack.PushBack(SFrame{ below, 0 }) != kInvalidIndex;
					continue;
				}
				ok = order.PushBack(PParticleNodeGraph(frame.m_Graph)) != kInvalidIndex;
				stack.PopBack();
			}
			// Out of memory the hash is read as it comes (nesting with the graphs).
			for (const PParticleNodeGraph &g : order)
				g->GetHash();
			return graph->GetHash();
		}
	}
}
