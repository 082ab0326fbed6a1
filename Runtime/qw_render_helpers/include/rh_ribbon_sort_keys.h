// Ribbon sort keys: the operations of the parallel sort that puts a ribbon
// request's drawn particles in ribbon order, called by the CPU ribbon drawer.
//
// The drawer fills a CRibbon_ThreadSort_Policy per request, has every slice of
// its parallel sort build the entries of a range of running indices with
// _BuildParticleSortKeys, sorts them ascending by key, and hands the final
// sorted array to _SetupSortKeyViews. Entries built for one running index are
// the same whatever way the request is split, so the order does not depend
// on the split.
//
// Key layout, from the particle's self id and parent id, each read as two u32
// words [0] and [1]:
//   bits  0 to 25   (~self[0]) & 0x3FFFFFF
//   bits 26, 27     0
//   bits 28 to 37   the low 10 bits of ~self[1]
//   bits 38 to 55   the low 18 bits of parent[0]
//   bits 56 to 63   the low 8 bits of parent[1]
// Under kRibbonSortKeyMask (bits 26 to 63) a ribbon is the set of particles
// with the same parent bits and self[1] bits; ascending keys order a
// ribbon's particles by decreasing self[0].
#pragma once

#include "kr_types.h"
#include "kr_memoryviews.h"
#include "mt_vector.h"

#include "rh_ribbon_billboarders.h"

namespace Flarewisp
{
	struct SRibbonSortEntry
	{
		u64		m_Key;
		u16		m_Page;			// with m_Particle, the SRibbonParticleIndex of the entry
		u16		m_Particle;		// raw index in the page, counting particles not drawn
		u32		m_Running;		// the particle's place among the request's drawn particles, in page order
	};
	static_assert(sizeof(SRibbonSortEntry) == 16);

	namespace Drawers
	{
		// The drawer's context of one request's sort. The four page views run
		// over the request's SRibbonPageStreams records (count = pages, stride =
		// one record), each viewing one member of every record.
		struct CRibbon_ThreadSort_Policy
		{
			// As the policy of TParallelSort (kr_parallel_sort.h): the operations below.
			typedef SRibbonSortEntry	TSortEntry;
			u32		SortElementCount() const { return m_ParticleCount; }
			u32		SortKeyCount() const { return (m_ParticleCount + 1) & ~1u; }
			void	FillSource(u32 start, u32 count, SRibbonSortEntry **destination) const;
			void	Finished(TMemoryView<SRibbonSortEntry> sorted) const;

			u32											*m_CompletionCounter = nullptr;		// may be null
			u32											m_ParticleCount = 0;				// sort entries of the request
			TStridedMemoryView<const u64>				*m_SortedKeys = nullptr;			// may be null
			TRibbonIndexView							*m_SortedIndices = nullptr;			// may be null
			TMemoryView<u32>							m_VertexOffsets;					// empty when no request needs them
			TRibbonPageTable<CInt2>						m_ParentIds;
			TRibbonPageTable<CInt2>						m_SelfIds;
			TRibbonPageTable<u8>						m_Enabled;							// non-zero: drawn
			TStridedMemoryView<const u32>				m_DrawnCounts;
			u32											m_VerticesPerParticle = 0;			// set with the vertex offsets
			u32											m_BaseParticle = 0;					// the request's first particle in the batch
		};

		// The sort key of a particle.
		inline u64	RibbonSortKey(const CInt2 &selfId, const CInt2 &parentId)
		{
			const u32	self0 = u32(selfId.x());
			const u32	self1 = u32(selfId.y());
			const u32	parent0 = u32(parentId.x());
			const u32	parent1 = u32(parentId.y());
			return (u64(~self0) & 0x3FFFFFFull)
				 | ((u64(~self1) << 28) & 0x3FFC000000ull)
				 | (u64(parent0 & 0x3FFFFu) << 38)
				 | (u64(parent1) << 56);
		}

		// The page holding drawn particle `running`, the raw index just after the
		// page's `skip` drawn particles before it, and that skip. Past the last
		// drawn particle: page = the page count, raw = skip = 0.
		void	_FindParticleInPages(const CRibbon_ThreadSort_Policy &policy, u32 running, u32 *outPage, u32 *outRaw, u32 *outSkip);

		// The entries of the drawn particles with running indices [first, first +
		// count) into out[0..]; stops at the last drawn particle. Pages walk their
		// enabled flags, self and parent ids by their strides (0 repeats a value).
		void	_BuildParticleSortKeys(const CRibbon_ThreadSort_Policy &policy, u32 first, u32 count, SRibbonSortEntry *out);

		// Once the entries are sorted: publishes the sorted keys and index views
		// (one entry apart) where the policy points, fills the vertex-offset
		// table (entry i's running index gets (base + i) x vertices per particle)
		// and adds 1 to the completion counter, atomically.
		void	_SetupSortKeyViews(const CRibbon_ThreadSort_Policy &policy, const TMemoryView<SRibbonSortEntry> &sorted);

		inline void	CRibbon_ThreadSort_Policy::FillSource(u32 start, u32 count, SRibbonSortEntry **destination) const { _BuildParticleSortKeys(*this, start, count, *destination); }
		inline void	CRibbon_ThreadSort_Policy::Finished(TMemoryView<SRibbonSortEntry> sorted) const { _SetupSortKeyViews(*this, sorted); }
	}
}
