// What the CPU mesh drawer tests share: mediums of a mesh layer (position,
// scale, enabled, mesh id, LOD, orientation, float3 scale, colour, double)
// with pages of chosen sizes, mesh draw requests over them, and a
// single-threaded reference of a batch's transforms.
#pragma once

#include "rh_frame_test_world.h"
#include "rh_mesh_cpu.h"
#include "rh_billboard_cpu.h"

#include <functional>
#include <random>
#include <vector>

namespace RhMeshTest
{
	using namespace Flarewisp;
	using namespace RhFrameTest;
	using Drawers::CMeshTransform4x3;

	// Stream ids of the mesh layer.
	enum EMeshStream : u32 { M_EffectID = 0, M_Position, M_Scale, M_Enabled, M_MeshId, M_Lod, M_Orientation, M_Scale3, M_Color, M_Double, M__Count };

	// One particle's values, as the fill callback sets them.
	struct SParticle
	{
		// The defaults describe a drawn particle with unit scale and the identity rotation, so a
		// fill callback needs to set only the values its test is about.
		CFloat3	m_Position = CFloat3(0.0f);
		float	m_Scale = 1.0f;
		u8		m_Enabled = 1;
		float	m_MeshId = 0.0f;
		s32		m_Lod = 0;
		CFloat4	m_Orientation = CFloat4(0.0f, 0.0f, 0.0f, 1.0f);
		CFloat3	m_Scale3 = CFloat3(1.0f);
		CFloat4	m_Color = CFloat4(0.0f);
		double	m_Double = 0.0;
	};
	// `particle` counts through the whole medium and does not restart at a page.
	typedef std::function<void(u32 particle, SParticle &values)>	FFill;

	// Call Add for each request, then Acquire, then pass Pointers to Prepare. Add leaves the
	// stream and the particle counts of a request unset, and Acquire fills them in.
	struct SMeshScene
	{
		CWorld								*m_World = nullptr;
		std::vector<CParticleMedium*>		m_Mediums;
		CParticleStreamToRenderContainer	m_Container;
		std::vector<Drawers::SMesh_DrawRequest>	m_Requests;
		std::vector<TRefPtr<CParticleDescriptor>>	m_Layers;

		// Add returns references into m_Requests and Pointers takes addresses in it. The reserve
		// keeps both valid for up to 16 requests; one more would move the vector's storage.
		explicit SMeshScene(CWorld &world) : m_World(&world) { m_Requests.reserve(16); }

		CParticleDescriptor	*Layer()
		{
			TRefPtr<CParticleDescriptor>	d = CWorld::BaseLayer();
			SParticleDeclaration	&decl = d->m_Declaration;
			// These land behind the fields of BaseLayer, and the streams are later addressed by
			// EMeshStream value, so the order here must stay that of the enum from M_MeshId to
			// M_Double.
			const std::pair<const char*, std::pair<u32, u32>>	fields[] = {
				{ "meshId", { BaseType_Float, 4 } }, { "lod", { BaseType_Int, 4 } }, { "orient", { BaseType_Quaternion, 16 } },
				{ "scale3", { BaseType_Float3, 12 } }, { "color", { BaseType_Float4, 16 } }, { "dbl", { BaseType_Double, 8 } },
			};
			for (const auto &f : fields)
				decl.m_Fields.PushBack(SParticleDeclaration::SField(CStringId(f.first), f.second.first, f.second.second, 0));
			EXPECT_TRUE(d->BuildStreamDef());
			d->m_RendererDatas.PushBack(CRendererDataBase::Create(0, m_World->m_Billboard));
			// This reference keeps the descriptor alive once the local one is gone, since the
			// caller gets only a raw pointer.
			m_Layers.push_back(d);
			return d.Get();
		}

		// A request over a new medium whose pages hold `pageCounts` particles
		// (page size `pageSize`); `fill` sets particle k of the medium.
		Drawers::SMesh_DrawRequest	&Add(std::initializer_list<u32> pageCounts, const FFill &fill, u32 pageSize = 32)
		{
			// Layer builds a new descriptor on each call, so that requests do not end up on one
			// shared medium.
			CParticleMedium	*medium = m_World->m_Collection->FindOrCreateCompatibleMedium(Layer());
			m_Mediums.push_back(medium);
			CParticleStorage_MainMemory	*storage = static_cast<CParticleStorage_MainMemory*>(medium->Storage());
			// The page size has to be set before the first particles are added. Each count is
			// added by a call of its own and must not exceed `pageSize` if it is to fill a single
			// page.
			storage->MainStream()->SetPageSize(pageSize);
			for (u32 c : pageCounts)
				m_World->AddParticles(medium, c, 1);
			CParticleStream_MainMemory	&main = *storage->MainStream();
			main.LockPages();
			u32	k = 0;
			for (u32 p = 0; p < main.PageCount(); ++p)
			{
				CParticlePage	*page = main.Page(p);
				for (u32 i = 0; i < page->Count(); ++i, ++k)
				{
					// A new value set for each particle, so nothing the callback wrote for the
					// previous one carries over.
					SParticle	v;
					fill(k, v);
					reinterpret_cast<CFloat3*>(page->StreamData(M_Position))[i] = v.m_Position;
					reinterpret_cast<float*>(page->StreamData(M_Scale))[i] = v.m_Scale;
					page->StreamData(M_Enabled)[i] = v.m_Enabled;
					reinterpret_cast<float*>(page->StreamData(M_MeshId))[i] = v.m_MeshId;
					reinterpret_cast<s32*>(page->StreamData(M_Lod))[i] = v.m_Lod;
					reinterpret_cast<CFloat4*>(page->StreamData(M_Orientation))[i] = v.m_Orientation;
					reinterpret_cast<CFloat3*>(page->StreamData(M_Scale3))[i] = v.m_Scale3;
					reinterpret_cast<CFloat4*>(page->StreamData(M_Color))[i] = v.m_Color;
					reinterpret_cast<double*>(page->StreamData(M_Double))[i] = v.m_Double;
				}
			}
			main.UnlockPages();
			m_Requests.emplace_back();
			Drawers::SMesh_DrawRequest	&r = m_Requests.back();
			r.m_PositionStreamId = M_Position;
			r.m_EnabledStreamId = M_Enabled;
			// Requests start on the scalar scale. ReferenceTransforms reads M_Scale3 instead once
			// bit 0 of m_MeshFlags is set.
			r.m_ScaleStreamId = M_Scale;
			r.m_OrientationStreamId = M_Orientation;
			SetLevels(r, { 1 });
			return r;
		}

		static void	SetLevels(Drawers::SMesh_DrawRequest &r, std::initializer_list<u32> submeshes)
		{
			// Replaces the levels of an earlier call, including the one Add sets. For { 2, 3, 1 }
			// the request gets three levels and a total of 6.
			r.m_MeshLODCounts.Clear();
			r.m_TotalLODCount = 0;
			for (u32 s : submeshes)
			{
				r.m_MeshLODCounts.PushBack(s);
				r.m_TotalLODCount += s;
			}
		}

		void	Acquire()
		{
			// Request i belongs to medium i, because Add appends to both vectors together.
			for (u32 i = 0; i < m_Requests.size(); ++i)
			{
				const CParticleStreamToRender	*s = m_Container.AcquireStream(*m_Mediums[i]->Storage());
				CParticleStreamToRender_MainMemory	*main = const_cast<CParticleStreamToRender_MainMemory*>(static_cast<const CParticleStreamToRender_MainMemory*>(s));
				// The assertion returns from Acquire on failure, so later requests would keep
				// their unset streams.
				ASSERT_NE(main, nullptr);
				// Comes before the loop that reads m_RenderedCount. The result is not checked,
				// which lets a test use a medium with every particle disabled.
				main->RecordEnabledStreamId(M_Enabled);		// false when no page keeps a particle
				Drawers::SMesh_DrawRequest	&r = m_Requests[i];
				r.m_StreamToRender = main;
				r.m_TotalParticleCount = main->ParticleCount();
				r.m_EnabledParticleCount = 0;
				for (u32 p = 0; p < main->PageCount(); ++p)
					r.m_EnabledParticleCount += main->Page(p)->m_RenderedCount;
			}
		}

		// The drawer keeps a view of the pointers: they live in the scene.
		const std::vector<const Drawers::SMesh_DrawRequest*>	&Pointers()
		{
			// The same vector is refilled on each call, so a view made from an earlier call sees
			// the new contents.
			m_Pointers.clear();
			for (const Drawers::SMesh_DrawRequest &r : m_Requests)
				m_Pointers.push_back(&r);
			return m_Pointers;
		}
		std::vector<const Drawers::SMesh_DrawRequest*>	m_Pointers;
	};

	inline std::vector<u32>	Vec(const TArray<u32> &a) { return std::vector<u32>(a.Data(), a.Data() + a.Count()); }

	inline bool	Prepare(Drawers::CMesh_CPU &drawer, const std::vector<const Drawers::SMesh_DrawRequest*> &requests)
	{
		// Only a view of the vector is passed on, so `requests` must live as long as the drawer
		// reads its batch.
		return drawer.Prepare(TMemoryView<const Drawers::SMesh_DrawRequest* const>(requests.data(), u32(requests.size())));
	}

	// Random values for every stream; every `disabledEvery`-th particle off.
	inline FFill	RandomFill(std::mt19937 &rng, u32 disabledEvery = 0, float maxMeshId = 4.0f, s32 maxLod = 3)
	{
		// The generator is captured by reference: it must outlive the returned function, and each
		// particle advances it.
		return [&rng, disabledEvery, maxMeshId, maxLod](u32 k, SParticle &v) {
			// Mesh ids and LODs start at -1, so negative values occur as well. The integer range
			// includes both ends: with maxLod 3 the LOD is one of -1, 0, 1, 2 and 3.
			std::uniform_real_distribution<float>	pos(-10.0f, 10.0f), unit(-1.0f, 1.0f), scale(0.5f, 2.0f), id(-1.0f, maxMeshId);
			std::uniform_int_distribution<s32>		lod(-1, maxLod);
			v.m_Position = CFloat3(pos(rng), pos(rng), pos(rng));
			v.m_Scale = scale(rng);
			// With disabledEvery 3, particles 2, 5, 8 and so on are off; 1 turns all of them off
			// and 0 none.
			v.m_Enabled = (disabledEvery != 0 && k % disabledEvery == disabledEvery - 1) ? 0 : 1;
			v.m_MeshId = id(rng);
			v.m_Lod = lod(rng);
			CFloat4	q(unit(rng), unit(rng), unit(rng), unit(rng));
			// Scales the random quaternion to unit length, as a rotation needs; a zero length
			// falls back to the identity instead of dividing by zero.
			const float	l = sqrtf(q.x() * q.x() + q.y() * q.y() + q.z() * q.z() + q.w() * q.w());
			v.m_Orientation = l > 0.0f ? CFloat4(q.x() / l, q.y() / l, q.z() / l, q.w() / l) : CFloat4(0.0f, 0.0f, 0.0f, 1.0f);
			v.m_Scale3 = CFloat3(scale(rng), scale(rng), scale(rng));
			v.m_Color = CFloat4(unit(rng), unit(rng), unit(rng), unit(rng));
			v.m_Double = double(k) * 0.5;
		};
	}

	// fn(request, page, i) for every enabled particle of a prepared batch, in
	// drawing order (requests, used pages, particles).
	template<typename _Fn>
	void	ForEachDrawnParticle(const Drawers::CMesh_CPU &drawer, _Fn &&fn)
	{
		for (u32 r = 0; r < drawer.m_Requests.Count(); ++r)
		{
			const Drawers::SMesh_DrawRequest	&request = *drawer.m_Requests[r];
			const CParticleStreamToRender_MainMemory	*s = request.StreamToRender_MainMemory();
			for (u32 p = 0; p < s->PageCount(); ++p)
			{
				const Drawers::SPageEntry	&page = *s->Page(p);
				// A culled page is passed over as a whole, so it takes no place in the drawing
				// order that callers count.
				if (page.m_Culled)
					continue;
				const auto	on = Drawers::PageStream<u8>(page, M_Enabled, BaseType_Bool);
				for (u32 i = 0; i < page.m_ParticleCount; ++i)
				{
					if (on[i] != 0)
						fn(request, page, i);
				}
			}
		}
	}

	// The transforms a batch must end with (4x4, by output position), computed
	// one particle at a time from the page streams.
	inline std::vector<CFloat4x4>	ReferenceTransforms(const Drawers::CMesh_CPU &drawer, float meshScale = 1.0f, float positionScale = 1.0f)
	{
		std::vector<CFloat4x4>	out(drawer.m_TotalParticles, CFloat4x4(0.0f));
		// Counts the drawn particles over all requests and pages; it is the index into m_Indices
		// and must advance once per callback.
		u32	o = 0;
		ForEachDrawnParticle(drawer, [&](const Drawers::SMesh_DrawRequest &request, const Drawers::SPageEntry &page, u32 i) {
			const auto	pos = Drawers::PageStream<CFloat3>(page, M_Position, BaseType_Float3);
			const auto	q = Drawers::PageStream<CFloat4>(page, M_Orientation, BaseType_Quaternion);
			const auto	s1 = Drawers::PageStream<float>(page, M_Scale, BaseType_Float);
			const auto	s3 = Drawers::PageStream<CFloat3>(page, M_Scale3, BaseType_Float3);
			const bool	float3 = (request.m_MeshFlags & 1) != 0;
			// positionScale applies to the translation only, and meshScale to the axes only.
			CFloat4x4	m = CFloat4x4::FromRotationTranslation(CQuaternion(q[i].x(), q[i].y(), q[i].z(), q[i].w()),
															   CFloat4(pos[i].x() * positionScale, pos[i].y() * positionScale, pos[i].z() * positionScale, 1.0f));
			const CFloat3	sc = float3 ? s3[i] : CFloat3(s1[i]);
			// Scaling the three axis rows applies the scale before the rotation, and row 3, the
			// translation, stays as it is. A particle scale of 2 with meshScale 0.5 gives a factor
			// of 1.
			for (u32 row = 0; row < 3; ++row)
			{
				const float	f = sc[row] * meshScale;
				m[row] = CFloat4(m[row].x() * f, m[row].y() * f, m[row].z() * f, 0.0f);
			}
			// m_Indices maps drawing order to output position: if it begins 2, 0, 1, the first
			// drawn particle goes to out[2].
			out[drawer.m_Indices[o++]] = m;
		});
		return out;
	}
}
