// The render thread's share of the batch drawers per frame, at 100k and 1M
// particles, each beside a plain scalar loop producing the same bytes in the
// same binary (checked bit for bit once): the billboard unmap of a lit batch
// (4 vertices per particle: normals negated, both octahedral encodings,
// 16-bit quantisation), the ribbon unmap (position copy, then the same
// packing), the mesh unmap (4x4 into Godot's 12 floats) and its MultiMesh
// allocation, and the region uploads of a frame beside memcpy of the arrays.
#include "qw_godot_env.h"

#include "engine/render/qw_batch_drawer_billboard_cpu.h"
#include "engine/render/qw_batch_drawer_mesh_cpu.h"
#include "engine/render/qw_batch_drawer_ribbon_cpu.h"
#include "engine/render/qw_frame_collector.h"
#include "internal/qw_startup.h"

#include "kr_mem.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <godot/classes/rendering_server.hpp>

using namespace Flarewisp;

namespace
{
	bool	_Started()
	{
		static const bool	started = QwGodotTest::EnterGodot() && (QwGodotTest::AnyLibraryStarted() || flarewisp_startup());
		return started;
	}

	// Unit normals and tangents (w the sign), 4 floats each.
	void	_FillDirections(float *out, u64 count, u32 seed)
	{
		std::mt19937							rng(seed);
		std::uniform_real_distribution<float>	d(-1.0f, 1.0f);
		for (u64 i = 0; i < count; ++i)
		{
			float	x = d(rng), y = d(rng), z = d(rng);
			const float	l = std::sqrt(x * x + y * y + z * z) + 1e-6f;
			out[4 * i + 0] = x / l;
			out[4 * i + 1] = y / l;
			out[4 * i + 2] = z / l;
			out[4 * i + 3] = d(rng) < 0.0f ? -1.0f : 1.0f;
		}
	}

	// The packing written out plainly over float arrays.
	inline u16	_Q(float v)
	{
		float	q = v * 65535.0f;
		if (!(q > 0.0f))
			q = 0.0f;
		if (q > 65535.0f)
			q = 65535.0f;
		return u16(q);
	}
	inline void	_Oct(float x, float y, float z, float &u, float &v)
	{
		const float	l = std::fabs(x) + std::fabs(y) + std::fabs(z);
		x /= l; y /= l; z /= l;
		if (!(z >= 0.0f))
		{
			const float	ox = x;
			x = (1.0f - std::fabs(y)) * (ox >= 0.0f ? 1.0f : -1.0f);
			y = (1.0f - std::fabs(ox)) * (y >= 0.0f ? 1.0f : -1.0f);
		}
		u = x * 0.5f + 0.5f;
		v = y * 0.5f + 0.5f;
	}
	void	_PlainPack(const float *normals, const float *tangents, u32 count, u8 *dst, u32 stride)
	{
		for (u32 i = 0; i < count; ++i)
		{
			const float	*n = normals + 4ull * i, *t = tangents + 4ull * i;
			float	a, b, c, e;
			_Oct(-n[0], -n[1], -n[2], a, b);
			_Oct(t[0], t[1], t[2], c, e);
			e = (e < 1.0f / 32767.0f ? 1.0f / 32767.0f : e) * 0.5f + 0.5f;
			if (t[3] < 0.0f)
				e = 1.0f - e;
			u16	out[4] = { _Q(a), _Q(b), _Q(c), _Q(e) };
			if (out[3] == 65535 && out[2] == 0)
				out[2] = 65535;
			memcpy(dst + u64(i) * stride, out, 8);
		}
	}

	// Four lit vertices per particle, the arrays rounded up: 12 bytes of
	// position and 8 of packed normal and tangent per vertex.
	void	_SizeLitSurface(QWMeshSurface &s, u32 particles)
	{
		s.total_vertex_count = particles * 4;
		s.allocated_vertex_count = QWMeshSurface::round_up(s.total_vertex_count, 1024);
		s.vertex_stride = 12;
		s.normal_tangent_stride = 8;
		s.vertex_data.resize(s64(s.allocated_vertex_count) * 20);
	}

	// A lit billboard drawer's arrays for `particles` particles.
	struct SBillboardBatch
	{
		TRefPtr<QWBatchDrawerBillboardCPU>	m_Drawer;
		std::vector<u8>						m_Plain;

		explicit SBillboardBatch(u32 particles)
		{
			m_Drawer = Mem::New<QWBatchDrawerBillboardCPU>();
			QWMeshSurface	&s = m_Drawer->m_Surface;
			_SizeLitSurface(s, particles);
			m_Drawer->m_NormalTangentStaging.resize(s64(s.allocated_vertex_count) * 32);
			_FillDirections(reinterpret_cast<float*>(m_Drawer->m_NormalTangentStaging.ptrw()), 2ull * s.allocated_vertex_count, 7);
			m_Plain.assign(size_t(s.allocated_vertex_count) * 8, 0);
		}
		const float	*Normals() const { return reinterpret_cast<const float*>(m_Drawer->m_NormalTangentStaging.ptr()); }
		const float	*Tangents() const { return Normals() + 4ull * m_Drawer->m_Surface.allocated_vertex_count; }
		u32		Items() const { return m_Drawer->m_Surface.total_vertex_count; }
		void	Plain() { _PlainPack(Normals(), Tangents(), Items(), m_Plain.data(), 8); }
		bool	Matches() const
		{
			const QWMeshSurface	&s = m_Drawer->m_Surface;
			return memcmp(m_Plain.data(), s.vertex_data.ptr() + s.position_block_bytes(), size_t(s.total_vertex_count) * 8) == 0;
		}
	};

	// A lit quad ribbon drawer's staging and arrays.
	struct SRibbonBatch
	{
		TRefPtr<QWBatchDrawerRibbonCPU>	m_Drawer;
		std::vector<u8>					m_Plain;

		explicit SRibbonBatch(u32 particles)
		{
			m_Drawer = Mem::New<QWBatchDrawerRibbonCPU>();
			QWMeshSurface	&s = m_Drawer->m_Surface;
			_SizeLitSurface(s, particles);
			m_Drawer->GrowStaging(3);
			_FillDirections(m_Drawer->StagedPositions(), 3ull * s.allocated_vertex_count, 11);
			m_Plain.assign(size_t(s.allocated_vertex_count) * 20, 0);
		}
		u32		Items() const { return m_Drawer->m_Surface.total_vertex_count; }
		void	Plain()
		{
			const QWMeshSurface	&s = m_Drawer->m_Surface;
			const float	*positions = m_Drawer->StagedPositions();
			for (u32 v = 0; v < s.total_vertex_count; ++v)
				memcpy(m_Plain.data() + 12ull * v, positions + 4ull * v, 12);
			_PlainPack(m_Drawer->StagedNormals(), m_Drawer->StagedTangents(), s.total_vertex_count, m_Plain.data() + 12ull * s.allocated_vertex_count, 8);
		}
		bool	Matches() const
		{
			const QWMeshSurface	&s = m_Drawer->m_Surface;
			return memcmp(m_Plain.data(), s.vertex_data.ptr(), size_t(s.total_vertex_count) * 12) == 0
				&& memcmp(m_Plain.data() + s.position_block_bytes(), s.vertex_data.ptr() + s.position_block_bytes(), size_t(s.total_vertex_count) * 8) == 0;
		}
	};

	struct SMeshBatch
	{
		TRefPtr<QWBatchDrawerMeshCPU>	m_Drawer;
		std::vector<float>				m_Plain;

		explicit SMeshBatch(u32 particles)
		{
			m_Drawer = Mem::New<QWBatchDrawerMeshCPU>();
			m_Drawer->m_InstanceCount = particles;
			m_Drawer->m_Staging = static_cast<CFloat4x4*>(Mem::_RawAlloc(u64(particles) * sizeof(CFloat4x4), 16));
			m_Drawer->m_StagingCapacity = particles;
			_FillDirections(reinterpret_cast<float*>(m_Drawer->m_Staging), 4ull * particles, 5);
			// One bucket of every particle, as the whole file draws.
			m_Drawer->m_Buckets.push_back(QWMeshBucket());
			m_Drawer->m_Buckets[0].m_Count = particles;
			m_Drawer->m_Buckets[0].m_Data.resize(s64(particles) * 48);
			m_Plain.assign(size_t(particles) * 12, 0.0f);
		}
		u32		Items() const { return m_Drawer->m_InstanceCount; }
		void	Plain()
		{
			const float	*m = reinterpret_cast<const float*>(m_Drawer->m_Staging);
			float		*out = m_Plain.data();
			for (u32 i = 0; i < m_Drawer->m_InstanceCount; ++i, m += 16, out += 12)
			{
				for (u32 c = 0; c < 3; ++c)
				{
					out[4 * c + 0] = m[c];
					out[4 * c + 1] = m[4 + c];
					out[4 * c + 2] = m[8 + c];
					out[4 * c + 3] = m[12 + c];
				}
			}
		}
		bool	Matches() const { return memcmp(m_Plain.data(), m_Drawer->m_Buckets[0].m_Data.ptr(), m_Plain.size() * 4) == 0; }
	};

	// Times `step`, the memory clobbered after each, `items` per iteration.
	template<typename _Step>
	void	_Time(benchmark::State &state, u32 items, _Step &&step)
	{
		for (auto _ : state)
		{
			step();
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(s64(state.iterations()) * items);
	}

	// The drawer's unmap of a `_Batch` of `state.range(0)` particles, its
	// bytes then checked against the plain loop's.
	template<typename _Batch>
	void	_Unmap(benchmark::State &state)
	{
		if (!_Started())
			return state.SkipWithError("no runtime");
		_Batch				batch(u32(state.range(0)));
		SQWRenderContext	ctx;
		_Time(state, batch.Items(), [&] { batch.m_Drawer->UnmapBuffers(ctx); });
		batch.Plain();
		if (!batch.Matches())
			state.SkipWithError("the drawer's bytes differ from the plain loop's");
	}

	template<typename _Batch>
	void	_UnmapPlainLoop(benchmark::State &state)
	{
		if (!_Started())
			return state.SkipWithError("no runtime");
		_Batch	batch(u32(state.range(0)));
		_Time(state, batch.Items(), [&] { batch.Plain(); });
	}

	void	BM_BillboardUnmap(benchmark::State &state) { _Unmap<SBillboardBatch>(state); }
	void	BM_BillboardUnmapPlainLoop(benchmark::State &state) { _UnmapPlainLoop<SBillboardBatch>(state); }
	void	BM_RibbonUnmap(benchmark::State &state) { _Unmap<SRibbonBatch>(state); }
	void	BM_RibbonUnmapPlainLoop(benchmark::State &state) { _UnmapPlainLoop<SRibbonBatch>(state); }
	void	BM_MeshUnmap(benchmark::State &state) { _Unmap<SMeshBatch>(state); }
	void	BM_MeshUnmapPlainLoop(benchmark::State &state) { _UnmapPlainLoop<SMeshBatch>(state); }
	BENCHMARK(BM_BillboardUnmap)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_BillboardUnmapPlainLoop)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_RibbonUnmap)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_RibbonUnmapPlainLoop)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_MeshUnmap)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
	BENCHMARK(BM_MeshUnmapPlainLoop)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

	// What one allocation of a MultiMesh costs when its count changes (Godot
	// makes a new buffer; the same count again does nothing): the data for
	// the count, one less every other time, and the instance array at its
	// size. The mesh drawer pays it only when its particles outgrow the room
	// it keeps or fall below a quarter of it.
	void	BM_MeshAllocateData(benchmark::State &state)
	{
		if (!_Started())
			return state.SkipWithError("no runtime");
		godot::RenderingServer	*server = godot::RenderingServer::get_singleton();
		const godot::RID		multimesh = server->multimesh_create();
		godot::PackedByteArray	instances;
		const s32				count = s32(state.range(0));
		s32						frame = 0;
		for (auto _ : state)
		{
			const s32	n = count - (frame++ & 1);
			server->multimesh_allocate_data(multimesh, n, godot::RenderingServer::MULTIMESH_TRANSFORM_3D, false, false, false);
			instances.resize(s64(n) * 48);
		}
		server->free_rid(multimesh);
	}
	BENCHMARK(BM_MeshAllocateData)->Arg(1000000)->Unit(benchmark::kMillisecond);

	// A frame's region uploads of a lit billboard surface (index, vertex,
	// attribute) beside memcpy of the same arrays.
	struct SSurface
	{
		QWMeshSurface	m_Surface;

		explicit SSurface(u32 particles)
		{
			m_Surface.mesh.instantiate();
			m_Surface.description["primitive"] = godot::Variant(s64(3));
			m_Surface.size(QWMeshSurface::FORMAT_INDEX | QWMeshSurface::FORMAT_VERTEX | QWMeshSurface::FORMAT_NORMAL | QWMeshSurface::FORMAT_TANGENT | QWMeshSurface::FORMAT_TEX_UV,
						   particles * 4, particles * 6);
			m_Surface.upload(godot::AABB(), true, true, true);		// the rebuild
			m_Surface.rebuild = false;
		}
	};

	void	BM_SurfaceRegionUpload(benchmark::State &state)
	{
		if (!_Started())
			return state.SkipWithError("no runtime");
		SSurface	s(u32(state.range(0)));
		for (auto _ : state)
			s.m_Surface.upload(godot::AABB(), true, true, true);
		state.SetBytesProcessed(s64(state.iterations()) * (s.m_Surface.index_data.size() + s.m_Surface.vertex_data.size() + s.m_Surface.attribute_data.size()));
	}
	BENCHMARK(BM_SurfaceRegionUpload)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

	void	BM_SurfaceRegionMemcpy(benchmark::State &state)
	{
		if (!_Started())
			return state.SkipWithError("no runtime");
		SSurface		s(u32(state.range(0)));
		const QWMeshSurface	&m = s.m_Surface;
		std::vector<u8>	index(size_t(m.index_data.size())), vertex(size_t(m.vertex_data.size())), attribute(size_t(m.attribute_data.size()));
		for (auto _ : state)
		{
			memcpy(index.data(), m.index_data.ptr(), index.size());
			memcpy(vertex.data(), m.vertex_data.ptr(), vertex.size());
			memcpy(attribute.data(), m.attribute_data.ptr(), attribute.size());
			benchmark::ClobberMemory();
		}
		state.SetBytesProcessed(s64(state.iterations()) * s64(index.size() + vertex.size() + attribute.size()));
	}
	BENCHMARK(BM_SurfaceRegionMemcpy)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
}
