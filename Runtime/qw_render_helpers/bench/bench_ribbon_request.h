// The sorted ribbon request of the ribbon benchmarks: particles on random
// walks shuffled over pages of 1024, entries in ribbon order, the axes near
// +y, the texture-U rising along each ribbon.
#pragma once

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "bench_kernel_boot.h"
#include "rh_ribbon_billboarders.h"
#include "rh_ribbon_sort_keys.h"

namespace RhBench
{
	using namespace Flarewisp;

	// Builds a ribbon request of a given size and hands it to the billboarders. The constructor
	// writes particle data in shuffled storage order, with sorted entries that point back to it,
	// then makes page views over the finished arrays. Args combines those inputs with the caller's
	// outputs, and Billboard runs the result whole or in tasks. SharedRibbonRequest keeps one
	// request for each pair of count and length.
	constexpr u32	kPageSize = 1024;

	// Page views and the result of Args point into these vectors, so the request must outlive them
	// and the vectors must not grow after construction.
	struct SRibbonRequest
	{
		std::vector<CFloat3>			m_Positions;
		std::vector<CFloat3>			m_Axes;
		std::vector<float>				m_Widths;
		std::vector<float>				m_TextureU;
		std::vector<SRibbonPageStreams>	m_Pages;
		std::vector<SRibbonSortEntry>	m_Entries;
		SRibbonBillboardingView			m_View;

		const u32						m_Count;
		const u32						m_Length;		// particles per ribbon

		SRibbonRequest(u32 count, u32 ribbonLength)
		:	m_Count(count), m_Length(ribbonLength)
		{
			QwBench::BootKernel();
			std::mt19937	rng(9);
			std::uniform_real_distribution<float>	step(-0.5f, 0.5f), width(0.1f, 1.0f);
			const u32	n = count;
			std::vector<u32>	slot(n);
			for (u32 i = 0; i < n; ++i)
				slot[i] = i;
			std::shuffle(slot.begin(), slot.end(), rng);
			m_Positions.resize(n);
			m_Axes.resize(n);
			m_Widths.resize(n);
			m_TextureU.resize(n);
			CFloat3	p;
			for (u32 e = 0; e < n; ++e)
			{
				if (e % ribbonLength == 0)
					p = CFloat3(step(rng), step(rng), step(rng)) * 20.0f;
				// x advances by at least 0.5 a step, so neighbours in a ribbon do not coincide and
				// the direction between them is never zero.
				p = p + CFloat3(1.0f + step(rng), step(rng), step(rng));
				const u32	s = slot[e];
				m_Positions[s] = p;
				m_Axes[s] = CFloat3(step(rng), 1.0f, step(rng));
				m_Widths[s] = width(rng);
				m_TextureU[s] = float(e % ribbonLength) / float(ribbonLength);
				SRibbonSortEntry	entry;
				// Ribbon number in the high half, counted from 1, and place in the low half. With
				// ribbons of 16, entry 20 gets ribbon 2, place 4. Keys rise with e, so the entries
				// are already sorted.
				entry.m_Key = (u64(e / ribbonLength + 1) << 32) | (e % ribbonLength);
				entry.m_Page = u16(s / kPageSize);
				entry.m_Particle = u16(s % kPageSize);
				entry.m_Running = s;
				m_Entries.push_back(entry);
			}
			for (u32 first = 0; first < n; first += kPageSize)
			{
				// The last page may be short: 16000 particles give 15 full pages and one of 640.
				const u32	count = n - first < kPageSize ? n - first : kPageSize;
				SRibbonPageStreams	page = SRibbonPageStreams();
				page.m_Positions = TStridedMemoryView<const CFloat3>(&m_Positions[first], count);
				page.m_Axes = TStridedMemoryView<const CFloat3>(&m_Axes[first], count);
				page.m_Widths = TStridedMemoryView<const float>(&m_Widths[first], count);
				page.m_TextureUs = TStridedMemoryView<const float>(&m_TextureU[first], count);
				page.m_DrawnCount = count;
				m_Pages.push_back(page);
			}
			m_View.m_BillboardingMatrix.m_Rows[3] = CFloat4(3.0f, 40.0f, -25.0f, 1.0f);
		}

		// Outputs of `vertices` a particle, absent where null.
		SRibbonBillboardingArgs	Args(CFloat4 *positions, CFloat4 *normals, CFloat4 *tangents, CFloat2 *uvFactors, u32 vertices = 4) const
		{
			const u32	v = vertices * m_Count;
			const u32	pages = u32(m_Pages.size());
			SRibbonBillboardingArgs	a;
			// Taking the first entry's address needs a count above zero. The stride is the whole
			// entry, so the view goes from key to key.
			a.m_SortedKeys = TStridedMemoryView<const u64>(&m_Entries[0].m_Key, m_Count, sizeof(SRibbonSortEntry));
			a.m_SortedIndices = TRibbonIndexView(reinterpret_cast<const SRibbonParticleIndex*>(&m_Entries[0].m_Page), m_Count, sizeof(SRibbonSortEntry));
			a.m_Positions = TStridedMemoryView<CFloat4>(positions, v, 16);
			a.m_Normals = TStridedMemoryView<CFloat4>(normals, normals != nullptr ? v : 0, 16);
			a.m_Tangents = TStridedMemoryView<CFloat4>(tangents, tangents != nullptr ? v : 0, 16);
			a.m_UVFactors2 = TStridedMemoryView<CFloat2>(uvFactors, uvFactors != nullptr ? v : 0, 8);
			a.m_PositionsTable = SRibbonPageStreams::Table(m_Pages.data(), pages, &SRibbonPageStreams::m_Positions);
			a.m_WidthsTable = SRibbonPageStreams::Table(m_Pages.data(), pages, &SRibbonPageStreams::m_Widths);
			a.m_AxesTable = SRibbonPageStreams::Table(m_Pages.data(), pages, &SRibbonPageStreams::m_Axes);
			a.m_TextureUTable = SRibbonPageStreams::Table(m_Pages.data(), pages, &SRibbonPageStreams::m_TextureUs);
			a.m_HasTextureU = 1;
			a.m_NormalBendingFactor = 0.3f;
			return a;
		}

		// The whole request through `b`: one call (task 0), or tasks of `task`
		// particles one after another, as the drawer's workers run them.
		void	Billboard(const CRibbonBillboarder &b, const SRibbonBillboardingArgs &args, u32 task) const
		{
			if (task == 0)
				b.BillboardAll(m_View, args);
			else
				for (u32 first = 0; first < m_Count; first += task)
					b.Billboard(m_View, args, first, m_Count - first < task ? m_Count - first : task);
		}
	};

	// The request of `count` particles in ribbons of `length`, built on first
	// use and kept for the program (the benchmarks run on one thread).
	inline const SRibbonRequest	&SharedRibbonRequest(u32 count, u32 length)
	{
		// Held by pointer so that references already returned stay valid when the vector grows.
		static std::vector<std::unique_ptr<SRibbonRequest>>	s_Requests;
		for (const std::unique_ptr<SRibbonRequest> &r : s_Requests)
			if (r->m_Count == count && r->m_Length == length)
				return *r;
		s_Requests.push_back(std::make_unique<SRibbonRequest>(count, length));
		return *s_Requests.back();
	}
}
