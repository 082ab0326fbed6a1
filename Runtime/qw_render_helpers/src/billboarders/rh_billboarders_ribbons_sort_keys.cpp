// The ribbon sort keys: locating a drawn particle in the page storage,
// building the sort entries of a range of drawn particles, and publishing the
// sorted entries.
#include "rh_ribbon_sort_keys.h"

#include <atomic>

namespace Flarewisp
{
	namespace Drawers
	{
		namespace
		{
			// The raw indices a page's walk may visit: those of every stream it
			// reads that is not a shared value, and never past what a u16 holds;
			// none when a stream has no data.
			u32		WalkLimit(const CRibbon_ThreadSort_Policy &policy, u32 page)
			{
				u32	limit = 0x10000;
				auto	bound = [&](const void *data, u32 stride, u32 count) { if (data == nullptr) limit = 0; else if (stride != 0 && count < limit) limit = count; };
				bound(policy.m_Enabled[page].Data(), policy.m_Enabled[page].Stride(), policy.m_Enabled[page].Count());
				bound(policy.m_SelfIds[page].Data(), policy.m_SelfIds[page].Stride(), policy.m_SelfIds[page].Count());
				bound(policy.m_ParentIds[page].Data(), policy.m_ParentIds[page].Stride(), policy.m_ParentIds[page].Count());
				return limit;
			}
		}

		void	_FindParticleInPages(const CRibbon_ThreadSort_Policy &policy, u32 running, u32 *outPage, u32 *outRaw, u32 *outSkip)
		{
			const u32	pages = policy.m_DrawnCounts.Count();
			u32			base = 0;
			*outPage = 0;
			*outRaw = 0;
			*outSkip = 0;
			u32	page = 0;
			for (; page < pages; ++page)
			{
				const u32	drawn = policy.m_DrawnCounts[page];
				if (running - base < drawn)
					break;
				base += drawn;
				*outPage = page + 1;
			}
			if (page == pages)
				return;
			const u32	skip = running - base;
			*outSkip = skip;
			if (skip == 0)
				return;
			const TStridedMemoryView<const u8>	&enabled = policy.m_Enabled[page];
			if (enabled.Empty() || enabled.Count() == policy.m_DrawnCounts[page])
			{
				*outRaw = skip;
				return;
			}
			// Just after the skip-th drawn particle of the page.
			const u32	limit = WalkLimit(policy, page);
			u32			seen = 0;
			for (u32 j = 0; j < limit && seen < skip; ++j)
			{
				seen += enabled[j] != 0 ? 1 : 0;
				*outRaw = j + 1;
			}
		}

		void	_BuildParticleSortKeys(const CRibbon_ThreadSort_Policy &policy, u32 first, u32 count, SRibbonSortEntry *out)
		{
			u32	page, raw, skip;
			_FindParticleInPages(policy, first, &page, &raw, &skip);
			const u32	pages = policy.m_DrawnCounts.Count();
			if (count == 0 || page >= pages || out == nullptr)
				return;
			u32	produced = 0;
			for (; page < pages && produced < count; ++page, raw = 0, skip = 0)
			{
				const u32	drawn = policy.m_DrawnCounts[page];
				if (drawn <= skip)
					continue;
				const u32	wanted = drawn - skip < count - produced ? drawn - skip : count - produced;
				const TStridedMemoryView<const u8>		&enabled = policy.m_Enabled[page];
				const TStridedMemoryView<const CInt2>	&selfIds = policy.m_SelfIds[page];
				const TStridedMemoryView<const CInt2>	&parentIds = policy.m_ParentIds[page];
				const u32	limit = WalkLimit(policy, page);
				// Cursors advanced by their strides: a stride of 0 repeats one value.
				const u32	enabledStride = enabled.Stride(), selfStride = selfIds.Stride(), parentStride = parentIds.Stride();
				const u8	*isDrawn = reinterpret_cast<const u8*>(enabled.Data()) + u64(raw) * enabledStride;
				const u8	*self = reinterpret_cast<const u8*>(selfIds.Data()) + u64(raw) * selfStride;
				const u8	*parent = reinterpret_cast<const u8*>(parentIds.Data()) + u64(raw) * parentStride;
				SRibbonSortEntry	*dst = out + produced;
				SRibbonSortEntry	*dstEnd = dst + wanted;
				const u32	running = first + produced;
				for (u32 j = raw; j < limit && dst < dstEnd; ++j, isDrawn += enabledStride, self += selfStride, parent += parentStride)
				{
					if (*isDrawn == 0)
						continue;
					dst->m_Key = RibbonSortKey(*reinterpret_cast<const CInt2*>(self), *reinterpret_cast<const CInt2*>(parent));
					dst->m_Page = u16(page);
					dst->m_Particle = u16(j);
					dst->m_Running = running + u32(dst - (out + produced));
					++dst;
				}
				// Only what was written counts: the page's flags or its streams
				// may hold fewer drawn particles than its drawn count says (the
				// simulation counts them its own way).
				produced += u32(dst - (out + produced));
			}
			// Every entry the drawn counts promise is read by the sort and the
			// billboarders: the ones no particle filled name the first particle
			// of the first page (a drawn page holds one), each with a key of its
			// own near the top, so that they sort last, each a ribbon of one
			// particle, which the billboarders write as zeros.
			u64	promised = 0;
			for (u32 p = 0; p < pages; ++p)
				promised += policy.m_DrawnCounts[p];
			const u64	end = promised - first < count ? promised - first : count;
			for (u32 e = produced; e < end; ++e)
			{
				out[e].m_Key = ~(u64(first + e) << 26);
				out[e].m_Page = 0;
				out[e].m_Particle = 0;
				out[e].m_Running = first + e;
			}
		}

		void	_SetupSortKeyViews(const CRibbon_ThreadSort_Policy &policy, const TMemoryView<SRibbonSortEntry> &sorted)
		{
			const u32	count = sorted.Count();
			SRibbonSortEntry	*entries = sorted.Data();
			if (policy.m_SortedKeys != nullptr)
				*policy.m_SortedKeys = TStridedMemoryView<const u64>(entries != nullptr ? &entries->m_Key : nullptr, count, sizeof(SRibbonSortEntry));
			if (policy.m_SortedIndices != nullptr)
				*policy.m_SortedIndices = TRibbonIndexView(entries != nullptr ? reinterpret_cast<const SRibbonParticleIndex*>(&entries->m_Page) : nullptr, count, sizeof(SRibbonSortEntry));
			if (policy.m_SortedIndices != nullptr && !policy.m_VertexOffsets.Empty() && policy.m_ParticleCount != 0)
			{
				// Each particle's page-order place gets the first vertex of its sorted place.
				const u32	n = policy.m_ParticleCount < count ? policy.m_ParticleCount : count;
				u32			*table = policy.m_VertexOffsets.Data();
				for (u32 i = 0; i < n; ++i)
				{
					const u32	running = entries[i].m_Running;
					if (running < policy.m_VertexOffsets.Count())
						table[running] = (policy.m_BaseParticle + i) * policy.m_VerticesPerParticle;
				}
			}
			if (policy.m_CompletionCounter != nullptr)
				std::atomic_ref<u32>(*policy.m_CompletionCounter).fetch_add(1, std::memory_order_acq_rel);
		}
	}
}
