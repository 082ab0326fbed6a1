// What the CPU billboard drawer tests share: mediums with pages of chosen
// sizes and enabled masks, their streams to render, billboard draw requests
// over them, and a single-threaded reference fill of a batch's buffers that
// calls the same billboarders page by page.
#pragma once

#include "rh_frame_test_world.h"
#include "rh_billboard_cpu.h"

#include <algorithm>
#include <mutex>
#include <random>
#include <vector>

namespace RhBillboardTest
{
	using namespace Flarewisp;
	using namespace RhFrameTest;

	// A medium whose pages hold `pageCounts` particles (page size 32, so each
	// count is at most 32 and takes a page of its own); particle k of the
	// medium is enabled when mask(k) is true.
	struct SScene
	{
		CWorld								*m_World = nullptr;
		std::vector<CParticleMedium*>		m_Mediums;
		CParticleStreamToRenderContainer	m_Container;
		std::vector<SBillboard_DrawRequest>	m_Requests;

		explicit SScene(CWorld &world) : m_World(&world) { m_Requests.reserve(16); }

		// A request over a new medium; positions and sizes are random.
		SBillboard_DrawRequest	&Add(u32 mode, std::initializer_list<u32> pageCounts, std::mt19937 &rng, u32 disabledEvery = 0)
		{
			// One layer per request: a layer's medium is shared.
			CParticleDescriptor	*layer = m_World->Layer({ { 0, &m_World->m_Billboard } });
			CParticleMedium	*medium = m_World->m_Collection->FindOrCreateCompatibleMedium(layer);
			m_Mediums.push_back(medium);
			CParticleStorage_MainMemory	*storage = static_cast<CParticleStorage_MainMemory*>(medium->Storage());
			storage->MainStream()->SetPageSize(32);
			for (u32 c : pageCounts)
				m_World->AddParticles(medium, c, 1);
			std::uniform_real_distribution<float>	pos(-10.0f, 10.0f), size(0.1f, 1.0f);
			CParticleStream_MainMemory	&main = *storage->MainStream();
			main.LockPages();
			u32	k = 0;
			for (u32 p = 0; p < main.PageCount(); ++p)
			{
				CParticlePage	*page = main.Page(p);
				CFloat3	*positions = reinterpret_cast<CFloat3*>(page->StreamData(S_Position));
				float	*sizes = reinterpret_cast<float*>(page->StreamData(S_Size));
				u8		*enabled = page->StreamData(S_Enabled);
				for (u32 i = 0; i < page->Count(); ++i, ++k)
				{
					positions[i] = CFloat3(pos(rng), pos(rng), pos(rng));
					sizes[i] = size(rng);
					enabled[i] = (disabledEvery != 0 && k % disabledEvery == disabledEvery - 1) ? 0 : 1;
				}
			}
			main.UnlockPages();
			m_Requests.emplace_back();
			SBillboard_DrawRequest	&r = m_Requests.back();
			r.m_Mode = mode;
			r.m_PositionStreamId = S_Position;
			r.m_EnabledStreamId = S_Enabled;
			r.m_SizeStreamId = S_Size;
			r.m_MaxSize = 1.0f;
			return r;
		}

		// Acquires every medium's stream (after all Adds: mediums may be shared).
		void	Acquire()
		{
			for (u32 i = 0; i < m_Requests.size(); ++i)
			{
				const CParticleStreamToRender	*s = m_Container.AcquireStream(*m_Mediums[i]->Storage());
				CParticleStreamToRender_MainMemory	*main = const_cast<CParticleStreamToRender_MainMemory*>(static_cast<const CParticleStreamToRender_MainMemory*>(s));
				EXPECT_NE(main, nullptr);
				EXPECT_TRUE(main->RecordEnabledStreamId(S_Enabled));
				SBillboard_DrawRequest	&r = m_Requests[i];
				r.m_StreamToRender = main;
				r.m_TotalParticleCount = main->ParticleCount();
				r.m_EnabledParticleCount = 0;
				for (u32 p = 0; p < main->PageCount(); ++p)
					r.m_EnabledParticleCount += main->Page(p)->m_RenderedCount;
			}
		}

		std::vector<const SBillboard_DrawRequest*>	Pointers() const
		{
			std::vector<const SBillboard_DrawRequest*>	out;
			for (const SBillboard_DrawRequest &r : m_Requests)
				out.push_back(&r);
			return out;
		}
	};

	// The libraries and a world for each test.
	typedef CWorldTest	CBillboardWorldTest;

	// Host-like buffers of one batch: positions, UVs, 32- or 16-bit indices.
	struct SBuffers
	{
		std::vector<CFloat3>	m_Positions;
		std::vector<CFloat2>	m_Texcoords;
		std::vector<u32>		m_Indices32;
		std::vector<u16>		m_Indices16;

		void	Allocate(u32 vertices, u32 indices, bool wide)
		{
			m_Positions.assign(vertices, CFloat3(-7.0f));
			m_Texcoords.assign(vertices, CFloat2(-7.0f));
			m_Indices32.assign(wide ? indices : 0, 0xDEADBEEFu);
			m_Indices16.assign(wide ? 0 : indices, 0xBEEF);
		}
	};

	// The buffers a batch must end with, filled on this thread page by page in
	// the drawer's request order; sorted indices order the particles back to
	// front from `origin`.
	inline void	ReferenceFill(const Drawers::CBillboard_CPU &drawer, SBuffers &out, const CFloat4x4 &matrix, bool sorted, const CFloat3 &origin)
	{
		u32	V = 0, I = 0;
		struct SKey { float m_D2; u32 m_FirstVertex; };
		std::vector<SKey>	keys;
		for (const SBillboard_DrawRequest *r : drawer.m_Requests)
		{
			const CBillboarder	*bb = drawer.m_Billboarders[r->m_Mode];
			const CParticleStreamToRender_MainMemory	*s = r->StreamToRender_MainMemory();
			for (u32 p = 0; p < s->PageCount(); ++p)
			{
				const Drawers::SPageEntry	&page = *s->Page(p);
				const u32	e = page.m_RenderedCount;
				SBillboardingBatch	b;
				b.m_OutPositions = TStridedMemoryViewWithFootprint<CFloat3>(out.m_Positions.data() + V, e * bb->VerticesPerParticle(), 12, 12);
				b.m_Positions = Drawers::PageStream<CFloat3>(page, S_Position, BaseType_Float3);
				b.m_Sizes = Drawers::PageStream<float>(page, S_Size, BaseType_Float);
				b.m_Enabled = Drawers::PageStream<u8>(page, S_Enabled, BaseType_Bool);
				alignas(16) static const float	zero[4] = {};
				b.m_Axis0 = TStridedMemoryView<const CFloat3>(reinterpret_cast<const CFloat3*>(zero), page.m_ParticleCount, 0);
				b.m_Axis1 = b.m_Axis0;
				SBillboardingView	view;
				view.m_BillboardingMatrix = matrix;
				bb->Billboard(view, b);
				bb->FillTexcoords(TStridedMemoryView<CFloat2>(out.m_Texcoords.data() + V, e * bb->VerticesPerParticle()), false, false);
				if (!out.m_Indices32.empty())
					bb->FillIndices32(out.m_Indices32.data() + I, e, V);
				else
					bb->FillIndices16(out.m_Indices16.data() + I, e, u16(V));
				for (u32 i = 0; i < page.m_ParticleCount; ++i)
				{
					if (b.m_Enabled[i] == 0)
						continue;
					const CFloat3	&x = b.m_Positions[i];
					keys.push_back(SKey{ SortKeys::SquaredDistance(x, origin), 0 });
				}
				V += e * bb->VerticesPerParticle();
				I += e * bb->IndicesPerParticle();
			}
		}
		if (!sorted || drawer.m_UniformBillboarder == nullptr)
			return;
		const CBillboarder	*bb = drawer.m_UniformBillboarder;
		for (u32 k = 0; k < keys.size(); ++k)
			keys[k].m_FirstVertex = k * bb->VerticesPerParticle();
		std::stable_sort(keys.begin(), keys.end(), [](const SKey &a, const SKey &b) { return a.m_D2 > b.m_D2; });
		u32	pattern[16];
		bb->FillIndexPattern(TMemoryView<u32>(pattern, 16));
		const u32	c = bb->IndicesPerParticle();
		for (u32 k = 0; k < keys.size(); ++k)
			for (u32 j = 0; j < c; ++j)
			{
				if (!out.m_Indices32.empty())
					out.m_Indices32[k * c + j] = keys[k].m_FirstVertex + pattern[j];
				else
					out.m_Indices16[k * c + j] = u16(keys[k].m_FirstVertex + pattern[j]);
			}
	}
}
