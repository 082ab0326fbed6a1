// The scheduling pass: a reverse list schedule that places every instruction
// as late as its readers allow (shallowest first among the ready ones), then
// moves each store up to just after the instruction that makes its value.
//
// Registers are the same when index and class match, whatever their type.
// Besides register reads, loads and stores of one external keep their order.
// The schedule needs each register written once: a descriptor array that
// writes a register twice keeps its order.
#include "cbvm_compile.h"

#include "kr_mem.h"

namespace Flarewisp
{
	namespace CBVM
	{
		namespace
		{
			using Compiler::IR::CRegID;

			// Index and class, packed densely: index x 4 + class.
			u32		KeyOf(CRegID reg) { return reg.Index() * 4 + reg.Class(); }

			bool	IsStore(u32 metaOp) { return metaOp == MetaOp_Store || metaOp == MetaOp_StoreZero; }
			bool	IsExternalAccess(u32 metaOp) { return metaOp == MetaOp_Load || IsStore(metaOp); }

			// Ready descriptors by (depth, order of listing): a binary min-heap.
			struct SReadyEntry
			{
				u32		m_Depth;
				u32		m_Sequence;
				u32		m_Index;

				bool	Before(const SReadyEntry &o) const { return m_Depth != o.m_Depth ? m_Depth < o.m_Depth : m_Sequence < o.m_Sequence; }
			};

			void	Swap(SReadyEntry &a, SReadyEntry &b)
			{
				const SReadyEntry	t = a;
				a = b;
				b = t;
			}

			bool	HeapPush(TArray<SReadyEntry> &heap, const SReadyEntry &entry)
			{
				if (heap.PushBack(entry) == kInvalidIndex)
					return false;
				for (u32 i = heap.Count() - 1; i > 0; )
				{
					const u32	parent = (i - 1) / 2;
					if (!heap[i].Before(heap[parent]))
						break;
					Swap(heap[i], heap[parent]);
					i = parent;
				}
				return true;
			}

			SReadyEntry	HeapPop(TArray<SReadyEntry> &heap)
			{
				const SReadyEntry	top = heap[0];
				heap[0] = heap[heap.Count() - 1];
				heap.PopBack();
				const u32	n = heap.Count();
				for (u32 i = 0; ; )
				{
					const u32	l = 2 * i + 1, r = l + 1;
					u32			best = i;
					if (l < n && heap[l].Before(heap[best]))
						best = l;
					if (r < n && heap[r].Before(heap[best]))
						best = r;
					if (best == i)
						break;
					Swap(heap[i], heap[best]);
					i = best;
				}
				return top;
			}

			struct SScheduler
			{
				TMemoryView<const SMetaOp_GenericDesc>	m_Descs;
				TArray<u32>		m_Producer;		// by register key: the descriptor writing it
				TArray<u32>		m_Dependants;
				TArray<u32>		m_Depth;
				// Per external: the loads and stores seen so far, for the order of
				// accesses to one external.
				TArray<TArray<u32>>	m_Accesses;
				u32				m_KeyLimit = 0;

				u32		ProducerOf(CRegID reg, u32 reader) const
				{
					if (!reg.Valid() || reg.IsConstant() || KeyOf(reg) >= m_KeyLimit)
						return kInvalidIndex;
					const u32	p = m_Producer[KeyOf(reg)];
					return p < reader ? p : kInvalidIndex;
				}

				// false: out of memory; `outSingleWrites` false when a register is written twice.
				bool	Build(bool &outSingleWrites);
				// Orders the descriptors (indices into the original array) in `outOrder`.
				bool	Place(TArray<u32> &outOrder);
				// An earlier access that `later` must stay after.
				bool	MustFollow(u32 later, u32 earlier) const
				{
					const u32	a = m_Descs[later].m_MetaOp, b = m_Descs[earlier].m_MetaOp;
					return (IsStore(a) && b == MetaOp_Load) || IsStore(b);
				}
			};

			bool	SScheduler::Build(bool &outSingleWrites)
			{
				const u32	n = m_Descs.Count();
				outSingleWrites = true;
				u32	maxKey = 0;
				u32	maxExternal = 0;
				bool	anyExternal = false;
				for (const SMetaOp_GenericDesc &d : m_Descs)
				{
					if (d.m_Op.m_Result.Valid() && KeyOf(d.m_Op.m_Result) >= maxKey)
						maxKey = KeyOf(d.m_Op.m_Result) + 1;
					if (IsExternalAccess(d.m_MetaOp) && d.m_Op.m_ExternalIndex != kInvalidIndex)
					{
						anyExternal = true;
						if (d.m_Op.m_ExternalIndex > maxExternal)
							maxExternal = d.m_Op.m_ExternalIndex;
					}
				}
				m_KeyLimit = maxKey;
				if (!m_Producer.Resize(maxKey) || !m_Dependants.Resize(n) || !m_Depth.Resize(n) ||
					(anyExternal && !m_Accesses.Resize(u64(maxExternal) + 1)))
					return false;
				for (u32 &p : m_Producer)
					p = kInvalidIndex;
				for (u32 i = 0; i < n; ++i)
				{
					const CRegID	result = m_Descs[i].m_Op.m_Result;
					if (!result.Valid())
						continue;
					u32	&p = m_Producer[KeyOf(result)];
					if (p != kInvalidIndex)
					{
						outSingleWrites = false;
						return true;
					}
					p = i;
				}
				for (u32 g = 0; g < n; ++g)
				{
					const SMetaOp_GenericDesc	&d = m_Descs[g];
					for (u32 k = 0; k < d.m_Op.OperandCount(); ++k)
					{
						const u32	p = ProducerOf(d.m_Op.m_Operands[k], g);
						if (p == kInvalidIndex)
							continue;
						++m_Dependants[p];
						if (m_Depth[p] + 1 > m_Depth[g])
							m_Depth[g] = m_Depth[p] + 1;
					}
					if (!IsExternalAccess(d.m_MetaOp) || d.m_Op.m_ExternalIndex == kInvalidIndex)
						continue;
					TArray<u32>	&accesses = m_Accesses[d.m_Op.m_ExternalIndex];
					for (u32 p : accesses)
					{
						if (!MustFollow(g, p))
							continue;
						++m_Dependants[p];
						if (m_Depth[p] + 1 > m_Depth[g])
							m_Depth[g] = m_Depth[p] + 1;
					}
					if (accesses.PushBack(g) == kInvalidIndex)
						return false;
				}
				return true;
			}

			bool	SScheduler::Place(TArray<u32> &outOrder)
			{
				const u32			n = m_Descs.Count();
				TArray<SReadyEntry>	ready;
				TArray<u32>			fresh;
				u32					sequence = 0;
				if (!outOrder.Resize(n) || !ready.Reserve(n) || !fresh.Reserve(n))
					return false;
				// The first listing: every descriptor nobody waits on, last first.
				for (u32 i = n; i-- > 0; )
				{
					if (m_Dependants[i] == 0)
						HeapPush(ready, SReadyEntry{ m_Depth[i], sequence++, i });
				}
				for (u32 placed = 0; placed < n; ++placed)
				{
					if (ready.Empty())
						return false;	// a cycle: cannot happen with single writes
					const u32	t = HeapPop(ready).m_Index;
					outOrder[n - 1 - placed] = t;
					fresh.Clear();
					const SMetaOp_GenericDesc	&d = m_Descs[t];
					for (u32 k = 0; k < d.m_Op.OperandCount(); ++k)
					{
						const u32	p = ProducerOf(d.m_Op.m_Operands[k], t);
						if (p != kInvalidIndex && --m_Dependants[p] == 0)
							fresh.PushBack(p);
					}
					if (IsExternalAccess(d.m_MetaOp) && d.m_Op.m_ExternalIndex != kInvalidIndex)
					{
						for (u32 p : m_Accesses[d.m_Op.m_ExternalIndex])
						{
							if (p < t && MustFollow(t, p) && --m_Dependants[p] == 0)
								fresh.PushBack(p);
						}
					}
					// Listed as a last-to-first scan would find them.
					for (u32 i = 1; i < fresh.Count(); ++i)
					{
						const u32	v = fresh[i];
						u32			j = i;
						for (; j > 0 && fresh[j - 1] < v; --j)
							fresh[j] = fresh[j - 1];
						fresh[j] = v;
					}
					for (u32 p : fresh)
						HeapPush(ready, SReadyEntry{ m_Depth[p], sequence++, p });
				}
				return true;
			}

			// Moves each store up to just after the instruction making its value
			// (or the last access to its external), last store first.
			bool	HoistStores(TMemoryView<const SMetaOp_GenericDesc> descs, TArray<u32> &order)
			{
				TArray<u8>	moved;
				if (!moved.Resize(order.Count()))
					return false;
				for (u32 pos = order.Count(); pos-- > 0; )
				{
					for (;;)
					{
						const SMetaOp_GenericDesc	&st = descs[order[pos]];
						if (st.m_MetaOp != MetaOp_Store || moved[pos] != 0)
							break;
						const CRegID	value = st.m_Op.Operand(0);
						u32	found = kInvalidIndex;
						for (u32 q = pos; q-- > 0; )
						{
							const SMetaOp_GenericDesc	&d = descs[order[q]];
							const bool	sameExternal = IsExternalAccess(d.m_MetaOp) && d.m_Op.m_ExternalIndex == st.m_Op.m_ExternalIndex;
							const bool	makesValue = value.Valid() && d.m_Op.m_Result.Valid() && KeyOf(d.m_Op.m_Result) == KeyOf(value);
							if (sameExternal || makesValue)
							{
								found = q;
								break;
							}
						}
						if (found == kInvalidIndex || found + 1 == pos)
							break;
						const u32	index = order[pos];
						for (u32 k = pos; k > found + 1; --k)
						{
							order[k] = order[k - 1];
							moved[k] = moved[k - 1];
						}
						order[found + 1] = index;
						moved[found + 1] = 1;
					}
				}
				return true;
			}
		}

		bool	ScheduleGeneric(TDescArray &descs)
		{
			const u32	n = descs.Count();
			if (n < 2)
				return true;
			TArray<u32>	order;
			{
				SScheduler	scheduler;
				scheduler.m_Descs = descs.View();
				bool	singleWrites = true;
				if (!scheduler.Build(singleWrites))
					return false;
				if (!singleWrites)
					return true;
				if (!scheduler.Place(order))
					return false;
			}
			if (!HoistStores(descs.View(), order))
				return false;

			TDescArray	scheduled;
			if (!scheduled.Reserve(n))
				return false;
			for (u32 i = 0; i < n; ++i)
				scheduled.PushBack(static_cast<SMetaOp_GenericDesc&&>(descs[order[i]]));
			descs = static_cast<TDescArray&&>(scheduled);
			return true;
		}
	}
}
