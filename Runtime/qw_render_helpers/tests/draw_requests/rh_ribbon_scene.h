// What the CPU ribbon drawer tests share: mediums of ribbon chains (parent and
// self ids) spread over pages with enabled masks, ribbon draw requests over
// them, host-like buffers and their execs, and a single-threaded reference
// fill of a batch that sorts each request with the standard library and
// calls the billboarders once per request.
#pragma once

#include "rh_frame_test_world.h"
#include "rh_ribbon_cpu.h"

#include <algorithm>
#include <random>
#include <vector>

namespace RhRibbonTest
{
	using namespace Flarewisp;
	using namespace RhFrameTest;

	// Streams of the ribbon layer.
	enum ERibbonStream : u32 { R_EffectID = 0, R_Position, R_Size, R_Enabled, R_Self, R_Parent, R_Constant, R_Axis, R__Count };

	// Used in the order Add, Acquire, Pointers, Prepare. The scene must outlive the drawer's work,
	// since the requests, the acquired streams and the renderer declaration live in it.
	struct SScene
	{
		CWorld								*m_World = nullptr;
		SRendererDeclaration				m_Declaration;		// the renderers keep pointing at it
		std::vector<CParticleMedium*>		m_Mediums;
		CParticleStreamToRenderContainer	m_Container;
		std::vector<SRibbon_DrawRequest>	m_Requests;
		std::vector<TRefPtr<CParticleDescriptor>>	m_Layers;

		// Room for 16 requests, so that references returned by Add and addresses from Pointers
		// hold while more are added; going past 16 would move them.
		explicit SScene(CWorld &world) : m_World(&world) { m_Requests.reserve(16); }
		~SScene()
		{
			// The renderers refer to m_Declaration, and a descriptor may be referenced from
			// outside m_Layers and so outlive this scene. Dropping its renderers here keeps none
			// of them pointing at a destroyed member.
			m_Requests.clear();
			for (TRefPtr<CParticleDescriptor> &d : m_Layers)
				d->m_RendererDatas.Clean();
		}

		CParticleDescriptor	*Layer()
		{
			TRefPtr<CParticleDescriptor>	d = CWorld::BaseLayer();
			// The four fields go behind those of BaseLayer and must follow the order of
			// ERibbonStream from R_Self to R_Axis, because the enum values are used as stream ids.
			SParticleDeclaration	&decl = d->m_Declaration;
			decl.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("self"), BaseType_Int2, 8, 0));
			decl.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("parent"), BaseType_Int2, 8, 0));
			decl.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("k"), BaseType_Float, 4, 0));
			decl.m_Fields.PushBack(SParticleDeclaration::SField(CStringId("axis"), BaseType_Float3, 12, 0));
			// "k" is a constant 0.25: a stream of stride 0.
			decl.m_Fields[R_Constant].m_ConstantSlot = 0;
			SCompilerIRConstant	value = {};
			const float	quarter[8] = { 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f };
			// Copies no more than the smaller of the two sizes, so neither the constant nor the
			// array is overrun; every float lane that is covered holds 0.25.
			memcpy(&value, quarter, sizeof(value) < sizeof(quarter) ? sizeof(value) : sizeof(quarter));
			// Slot 0, set on the field above, refers to this entry, so it has to be the first in
			// m_ConstantData.
			decl.m_ConstantData.PushBack(value);
			EXPECT_TRUE(d->BuildStreamDef());
			d->m_RendererDatas.PushBack(CRendererDataBase::Create(1, m_Declaration));
			// Holds a reference for the raw pointer that is returned.
			m_Layers.push_back(d);
			return d.Get();
		}

		// A request over a new medium of chains of the given lengths, their
		// particles shuffled over pages of `pageSize`; one particle in
		// `disabledEvery` is disabled (0: none).
		SRibbon_DrawRequest	&Add(const std::vector<u32> &chains, u32 pageSize, std::mt19937 &rng, u32 disabledEvery = 0)
		{
			CParticleMedium	*medium = m_World->m_Collection->FindOrCreateCompatibleMedium(Layer());
			m_Mediums.push_back(medium);
			CParticleStorage_MainMemory	*storage = static_cast<CParticleStorage_MainMemory*>(medium->Storage());
			storage->MainStream()->SetPageSize(pageSize);
			struct SId { s32 m_Chain, m_Index; };
			// Chains { 3, 2 } give (0,0), (0,1), (0,2), (1,0), (1,1). The shuffle then scatters
			// them, so neighbours in a chain usually lie apart in storage and only the ids tell
			// their order.
			std::vector<SId>	ids;
			for (u32 c = 0; c < chains.size(); ++c)
				for (u32 i = 0; i < chains[c]; ++i)
					ids.push_back(SId{ s32(c), s32(i) });
			std::shuffle(ids.begin(), ids.end(), rng);
			// Adds full pages and then the rest: 5 particles with a page size of 2 are added as 2,
			// 2 and 1.
			for (u32 done = 0; done < ids.size(); done += pageSize)
				m_World->AddParticles(medium, std::min<u32>(pageSize, u32(ids.size()) - done), 1);
			std::uniform_real_distribution<float>	noise(-0.2f, 0.2f), size(0.1f, 0.5f);
			CParticleStream_MainMemory	&main = *storage->MainStream();
			main.LockPages();
			u32	k = 0;
			for (u32 p = 0; p < main.PageCount(); ++p)
			{
				CParticlePage	*page = main.Page(p);
				CFloat3	*positions = reinterpret_cast<CFloat3*>(page->StreamData(R_Position));
				float	*sizes = reinterpret_cast<float*>(page->StreamData(R_Size));
				u8		*enabled = page->StreamData(R_Enabled);
				CInt2	*self = reinterpret_cast<CInt2*>(page->StreamData(R_Self));
				CInt2	*parent = reinterpret_cast<CInt2*>(page->StreamData(R_Parent));
				CFloat3	*axes = reinterpret_cast<CFloat3*>(page->StreamData(R_Axis));
				// k runs on over the pages and pairs each stored particle with one shuffled id;
				// the second condition keeps it inside `ids`.
				for (u32 i = 0; i < page->Count() && k < ids.size(); ++i, ++k)
				{
					const SId	&id = ids[k];
					// Chains stand 3 apart in x and their particles 0.5 apart in y. With noise of
					// at most 0.2 either way, neighbours differ by at least about 0.1 in y, so y
					// still rises along a chain. Particle 4 of chain 2 lies around (6, 2, -5).
					positions[i] = CFloat3(float(id.m_Chain) * 3.0f + noise(rng), float(id.m_Index) * 0.5f + noise(rng), noise(rng) - 5.0f);
					sizes[i] = size(rng);
					// Drawn at random, so one in `disabledEvery` is an average and not a fixed
					// pattern. Testing for 0 first avoids a modulo by zero and leaves the
					// generator untouched.
					enabled[i] = (disabledEvery != 0 && rng() % disabledEvery == 0) ? 0 : 1;
					self[i] = CInt2(id.m_Index, 0);
					parent[i] = CInt2(id.m_Chain, 1);
					axes[i] = CFloat3(0.0f, 0.0f, 1.0f);		// across the chains, which run along y
				}
			}
			main.UnlockPages();
			m_Requests.emplace_back();
			SRibbon_DrawRequest	&r = m_Requests.back();
			r.m_Mode = 0;
			r.m_Count = 1;
			r.m_PositionStreamId = R_Position;
			r.m_EnabledStreamId = R_Enabled;
			r.m_SizeStreamId = R_Size;
			r.m_SelfIDStreamId = R_Self;
			r.m_ParentIDStreamId = R_Parent;
			r.m_AxisStreamId = R_Axis;
			// The upper end of the size distribution above; raise both together.
			r.m_MaxSize = 0.5f;
			r.m_Unsorted = 1;
			// Becomes additional input 0, the one SViewExecs copies into SBuffers::m_Sizes.
			r.m_AdditionalInputs.PushBack(SAdditionalInput{ BaseType_Float, R_Size, 0 });
			return r;
		}

		void	Acquire()
		{
			// Run this after the last Add. Requests and mediums are paired by index.
			for (u32 i = 0; i < m_Requests.size(); ++i)
			{
				const CParticleStreamToRender	*s = m_Container.AcquireStream(*m_Mediums[i]->Storage());
				CParticleStreamToRender_MainMemory	*main = const_cast<CParticleStreamToRender_MainMemory*>(static_cast<const CParticleStreamToRender_MainMemory*>(s));
				ASSERT_NE(main, nullptr);
				// Unlike in the mesh scene the result is checked, so each request needs at least
				// one enabled particle. ReferenceFill needs that too, as it takes the address of
				// the first sorted entry.
				EXPECT_TRUE(main->RecordEnabledStreamId(R_Enabled));
				SRibbon_DrawRequest	&r = m_Requests[i];
				r.m_StreamToRender = main;
				r.m_TotalParticleCount = main->ParticleCount();
				r.m_EnabledParticleCount = 0;
				for (u32 p = 0; p < main->PageCount(); ++p)
					r.m_EnabledParticleCount += main->Page(p)->m_RenderedCount;
			}
		}

		std::vector<const SRibbon_DrawRequest*>	Pointers() const
		{
			// The vector is returned by value, so the caller has to keep it while the drawer uses
			// the batch. Its pointers lead into m_Requests.
			std::vector<const SRibbon_DrawRequest*>	out;
			for (const SRibbon_DrawRequest &r : m_Requests)
				out.push_back(&r);
			return out;
		}
	};

	inline bool	Prepare(Drawers::CRibbon_CPU &drawer, const std::vector<const SRibbon_DrawRequest*> &requests)
	{
		// Passes a view and copies no pointers, so do not hand in a temporary if the drawer is
		// used after this statement.
		return drawer.Prepare(TMemoryView<const SRibbon_DrawRequest* const>(requests.data(), u32(requests.size())));
	}

	// The buffers of one view: positions, texcoords, the per-vertex copy of the
	// size, 32- or 16-bit indices.
	struct SBuffers
	{
		std::vector<CFloat3>	m_Positions;
		std::vector<CFloat2>	m_Texcoords;
		std::vector<float>		m_Sizes;
		std::vector<u32>		m_Indices32;
		std::vector<u16>		m_Indices16;

		void	Allocate(u32 vertices, u32 indices, bool wide)
		{
			// The fill values make an element that was never written stand out in a comparison.
			// Just one index vector gets a size, and ReferenceFill chooses the index width by
			// whether m_Indices32 is empty.
			m_Positions.assign(vertices, CFloat3(-7.0f));
			m_Texcoords.assign(vertices, CFloat2(-7.0f));
			m_Sizes.assign(vertices, -7.0f);
			m_Indices32.assign(wide ? indices : 0, 0xDEADBEEFu);
			m_Indices16.assign(wide ? 0 : indices, 0xBEEF);
		}
		bool	operator==(const SBuffers &o) const
		{
			// Floats are compared by their bytes: results must match bit for bit, 0.0 and -0.0
			// count as different, and NaNs with equal bits as the same.
			return memcmp(m_Positions.data(), o.m_Positions.data(), m_Positions.size() * sizeof(CFloat3)) == 0 && m_Positions.size() == o.m_Positions.size()
				&& memcmp(m_Texcoords.data(), o.m_Texcoords.data(), m_Texcoords.size() * sizeof(CFloat2)) == 0 && m_Texcoords.size() == o.m_Texcoords.size()
				&& memcmp(m_Sizes.data(), o.m_Sizes.data(), m_Sizes.size() * sizeof(float)) == 0 && m_Sizes.size() == o.m_Sizes.size()
				&& m_Indices32 == o.m_Indices32 && m_Indices16 == o.m_Indices16;
		}
	};

	// A camera-facing view: its matrix and depth-sort origin.
	struct SView
	{
		CFloat4x4	m_Matrix = CFloat4x4::Identity();
		CFloat3		m_Origin = CFloat3(0.0f);
		bool		m_Sorted = false;

		// The matrix has no rotation and carries the position in row 3; the same point is the
		// origin that sort distances are measured from.
		explicit SView(const CFloat3 &position, bool sorted) : m_Origin(position), m_Sorted(sorted) { m_Matrix[3] = CFloat4(position.x(), position.y(), position.z(), 1.0f); }
	};

	// The execs of one view over its buffers (the first view also copies the
	// size and writes the texcoords).
	struct SViewExecs
	{
		// The drawer's batch stores pointers to these members, so the object must neither move nor
		// be destroyed before the batch has run.
		Drawers::CRibbon_Exec_Geometry		m_Geometry;
		Drawers::CRibbon_Exec_Texcoords		m_Texcoords;
		Drawers::CRibbon_Exec_CopyField		m_Copy;
		Drawers::CRibbon_Exec_CopyField::SField	m_SizeField;
		Drawers::CRibbon_Exec_Indices		m_Indices;
		std::vector<u8>						m_Scratch;

		void	Register(Drawers::CRibbon_CPU &drawer, SBuffers &b, const SView &view, bool wide, bool first)
		{
			// Sizes come from the drawer's totals, so Prepare has to run before this. The buffers
			// must not be reallocated afterwards, as the execs take their raw pointers.
			b.Allocate(drawer.m_TotalVertices, drawer.m_TotalIndices, wide);
			m_Geometry.Reset();
			m_Geometry.m_ViewMatrix = view.m_Matrix;
			m_Geometry.m_Positions.m_Data = b.m_Positions.data();
			m_Geometry.m_Positions.m_Count = drawer.m_TotalVertices;
			drawer.m_ExecBatch.Add(Drawers::CRibbon_CPU::CWorkCallbacks::SExecCallback::Make<Drawers::CRibbon_Exec_Geometry, &Drawers::CRibbon_Exec_Geometry::operator()>(&m_Geometry));
			// For other views m_Texcoords and m_Sizes keep their fill values. ReferenceFill leaves
			// them alone as well when given the same `first`, so whole buffers can still be
			// compared.
			if (first)
			{
				m_Texcoords.Reset();
				m_Texcoords.m_Texcoords.m_Data = b.m_Texcoords.data();
				m_Texcoords.m_Texcoords.m_Count = drawer.m_TotalVertices;
				drawer.m_ExecBatch.Add(Drawers::CRibbon_CPU::CWorkCallbacks::SExecCallback::Make<Drawers::CRibbon_Exec_Texcoords, &Drawers::CRibbon_Exec_Texcoords::operator()>(&m_Texcoords));
				m_Copy.Reset();
				m_SizeField.m_AdditionalInputIndex = 0;
				m_SizeField.m_Output.m_Data = reinterpret_cast<u8*>(b.m_Sizes.data());
				m_SizeField.m_Output.m_Count = drawer.m_TotalVertices;
				m_SizeField.m_Output.m_Stride = 4;
				// A view of the m_SizeField member, not a copy of it.
				m_Copy.m_Fields = TStridedMemoryView<const Drawers::CRibbon_Exec_CopyField::SField>(&m_SizeField, 1);
				drawer.m_ExecBatch.Add(Drawers::CRibbon_CPU::CWorkCallbacks::SExecCallback::Make<Drawers::CRibbon_Exec_CopyField, &Drawers::CRibbon_Exec_CopyField::operator()>(&m_Copy));
			}
			m_Indices.Reset();
			m_Indices.m_SortMode = view.m_Sorted ? 1 : 0;
			m_Indices.m_SortOrigin = view.m_Origin;
			m_Indices.m_Indices32 = wide;
			m_Indices.m_Indices = wide ? static_cast<void*>(b.m_Indices32.data()) : static_cast<void*>(b.m_Indices16.data());
			m_Indices.m_IndexCount = drawer.m_TotalIndices;
			// The size is computed from the exec and the drawer, so the sort mode and the index
			// settings have to be in place first.
			const u32	scratch = Drawers::IndicesScratchSize(m_Indices, drawer);
			m_Scratch.assign(scratch + 16, 0);
			// Rounds up to the next multiple of 16. An address ending in 0x08 moves on to 0x10; at
			// most 15 bytes are skipped, which the 16 extra ones cover.
			void	*aligned = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(m_Scratch.data()) + 15) & ~uintptr_t(15));
			EXPECT_TRUE(Drawers::AddIndicesExec(m_Indices, drawer, scratch != 0 ? aligned : nullptr, scratch));
		}
	};

	// The drawer's own sort scratch, 16-byte aligned.
	struct SSortScratch
	{
		std::vector<u8>	m_Bytes;
		void	Give(Drawers::CRibbon_CPU &drawer)
		{
			// Call this once m_SortScratchSize is known, and keep the object until the sort is
			// done: the drawer gets a pointer into m_Bytes, and a second call may move them.
			m_Bytes.assign(drawer.m_SortScratchSize + 16, 0);
			drawer.m_SortScratch = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(m_Bytes.data()) + 15) & ~uintptr_t(15));
		}
	};

	// The buffers of one view, computed on this thread request by request;
	// sorted views order the particles back to front, or by increasing sort
	// key (each request's sort-key stream) when `byKey`.
	inline void	ReferenceFill(const std::vector<const SRibbon_DrawRequest*> &requests, SBuffers &out, const SView &view, bool first, bool byKey = false)
	{
		struct SDepth { float m_D2; u32 m_FirstVertex; };
		std::vector<SDepth>	depths;		// batch particles in page order
		u32	P = 0, V = 0, I = 0, v = 4;
		u32	pattern[16] = {};
		for (const SRibbon_DrawRequest *r : requests)
		{
			CRibbonBillboarder	*bb = CreateRibbonBillboarder(r->m_Mode, r->m_Count);
			v = bb->VerticesPerParticle();
			const u32	ipp = bb->IndicesPerParticle();
			// The pattern of the last request is still used after the loop, so a sorted batch must
			// have requests that share one pattern.
			bb->FillIndexPattern(TMemoryView<u32>(pattern, 16));
			std::vector<SRibbonPageStreams>	pages;
			std::vector<SRibbonSortEntry>	entries;
			const CParticleStreamToRender_MainMemory	*s = r->StreamToRender_MainMemory();
			for (u32 p = 0; p < s->PageCount(); ++p)
			{
				const Drawers::SPageEntry	&page = *s->Page(p);
				SRibbonPageStreams	record = {};
				Drawers::BuildRibbonPageViews(record, *r, page);
				for (u32 i = 0; i < page.m_ParticleCount; ++i)
				{
					if (record.m_Enabled[i] == 0)
						continue;
					// The record is pushed only after this loop, so pages.size() is already the
					// index it will get. depths also holds the P particles of earlier requests;
					// subtracting P gives the running number in this request, for example 13 - 10
					// = 3.
					entries.push_back(SRibbonSortEntry{ Drawers::RibbonSortKey(record.m_SelfIds[i], record.m_ParentIds[i]), u16(pages.size()), u16(i), u32(depths.size()) - P });
					// Drawn in decreasing order of this value.
					depths.push_back(SDepth{ byKey ? -record.m_Extra[i] : SortKeys::SquaredDistance(record.m_Positions[i], view.m_Origin), 0 });
				}
				// Pages without an enabled particle are pushed too, which keeps the page indices
				// equal to p.
				pages.push_back(record);
			}
			// Brings each chain together in order; equal keys keep their page order.
			std::stable_sort(entries.begin(), entries.end(), [](const SRibbonSortEntry &a, const SRibbonSortEntry &b) { return a.m_Key < b.m_Key; });
			const u32	e = u32(entries.size());
			// Links the page order of `depths` to the sorted vertex order. With P = 10, k = 2 and
			// v = 4 the particle's vertices start at 48.
			for (u32 k = 0; k < e; ++k)
				depths[P + entries[k].m_Running].m_FirstVertex = (P + k) * v;
			// The billboarder writes four floats per position, so it works on a temporary array
			// whose first three components are then copied out.
			std::vector<CFloat4>	positions(u64(e) * v);
			SRibbonBillboardingArgs	args;
			// Both views read the sorted entries in place with a stride of 16. That relies on
			// SRibbonSortEntry being 16 bytes and on m_Page and m_Particle being adjacent, in the
			// layout of SRibbonParticleIndex.
			args.m_SortedKeys = TStridedMemoryView<const u64>(&entries[0].m_Key, e, 16);
			args.m_SortedIndices = TRibbonIndexView(reinterpret_cast<const SRibbonParticleIndex*>(&entries[0].m_Page), e, 16);
			args.m_Positions = TStridedMemoryView<CFloat4>(positions.data(), e * v, 16);
			// The tables point into `pages`, so it must not grow from here until the sizes have
			// been written.
			args.m_PositionsTable = SRibbonPageStreams::Table(pages.data(), u32(pages.size()), &SRibbonPageStreams::m_Positions);
			args.m_WidthsTable = SRibbonPageStreams::Table(pages.data(), u32(pages.size()), &SRibbonPageStreams::m_Widths);
			args.m_AxesTable = SRibbonPageStreams::Table(pages.data(), u32(pages.size()), &SRibbonPageStreams::m_Axes);
			args.m_TextureUTable = SRibbonPageStreams::Table(pages.data(), u32(pages.size()), &SRibbonPageStreams::m_TextureUs);
			SRibbonBillboardingView	bview;
			bview.m_BillboardingMatrix = view.m_Matrix;
			bb->Billboard(bview, args, 0, e);
			for (u32 j = 0; j < e * v; ++j)
				out.m_Positions[V + j] = CFloat3(positions[j].x(), positions[j].y(), positions[j].z());
			if (first)
			{
				bb->FillTexcoords(TStridedMemoryView<CFloat2>(out.m_Texcoords.data() + V, e * v), SRibbonUVFlags());
				// Per run of 4096: each block's first half its particle's size, the
				// second half its successor's; the run's last particle repeats.
				for (u32 run = 0; run < e; run += Drawers::CRibbon_CPU::kRunParticles)
				{
					// Runs restart the successor rule: 5000 particles make one run of 4096 and one
					// of 904, and particle 4095 does not take the size of particle 4096.
					const u32	n = std::min(e - run, Drawers::CRibbon_CPU::kRunParticles);
					for (u32 j = 0; j < n * v; ++j)
					{
						// With v = 4, vertices 0 and 1 give k = 0, and 2 to 5 give k = 1, so the
						// end of one block and the start of the next share a size. The minimum
						// makes the last block repeat its own particle.
						const u32	k = std::min((j + v / 2) / v, n - 1);
						const SRibbonSortEntry	&en = entries[run + k];
						out.m_Sizes[V + run * v + j] = pages[en.m_Page].m_Widths[en.m_Particle];
					}
				}
			}
			// Indices are absolute in the batch, hence the base V. With 16-bit indices the whole
			// batch has to stay within 65536 vertices.
			if (!out.m_Indices32.empty())
				bb->FillIndices32(out.m_Indices32.data() + I, e, V);
			else
				bb->FillIndices16(out.m_Indices16.data() + I, e, u16(V));
			P += e;
			V += e * v;
			I += e * ipp;
			Mem::Delete(bb);
		}
		// Unsorted views keep the indices written above, request by request in ribbon order.
		if (!view.m_Sorted)
			return;
		// Sorts the whole batch at once, so particles of different requests can interleave. Keys
		// were stored negated, so keys 1 and 3 become -1 and -3 and key 1 comes first. Ties keep
		// page order.
		std::stable_sort(depths.begin(), depths.end(), [](const SDepth &a, const SDepth &b) { return a.m_D2 > b.m_D2; });
		// Sorted views take six indices per particle, whichever billboarder the requests use.
		const u32	c = 6;
		// Overwrites the indices of the loop above. The particle at rank k gets entries 6k to 6k +
		// 5, each its first vertex plus the pattern, while the vertices stay where they are.
		for (u32 k = 0; k < depths.size(); ++k)
			for (u32 j = 0; j < c; ++j)
			{
				if (!out.m_Indices32.empty())
					out.m_Indices32[k * c + j] = depths[k].m_FirstVertex + pattern[j];
				else
					out.m_Indices16[k * c + j] = u16(depths[k].m_FirstVertex + pattern[j]);
			}
	}
}
