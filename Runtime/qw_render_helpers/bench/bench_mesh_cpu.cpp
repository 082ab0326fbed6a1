// The CPU mesh path.
//   BM_MeshRenderFrame / n / w    one frame through the frame collector and a
//                                 host mesh batch drawer over plain memory on w
//                                 workers (1: the frame on one thread, 8):
//                                 collect, batch steps and worker tasks for n
//                                 instances (2 LODs x 2 submeshes, mesh-id and
//                                 LOD streams, 4x4 transforms)
//   BM_MeshReferenceFill / n      the same transforms on one thread, one
//                                 particle at a time through
//                                 CFloat4x4::FromRotationTranslation, written
//                                 at the drawer's output positions
//   BM_MeshTransformKernel / n / 4x3   the transform kernel on packed, aligned
//                                 streams (varying orientation and scale)
//   BM_MeshTransformScalar / n    the same transforms by a scalar
//                                 FromRotationTranslation loop
// Items are instances.
#include "bench_kernel_boot.h"
#include "bench_frame_scene.h"
#include "bench_cpu_host.h"
#include "rh_render_helpers.h"
#include "rh_renderer_cache.h"
#include "rh_frame_collector.h"
#include "rh_batch_jobs_mesh.h"
#include "rh_billboard_cpu.h"
#include "rh_renderer_property_names.h"

#include "hbo_module.h"
#include "ps_particles.h"
#include "ps_mediums.h"
#include "ps_descriptor.h"
#include "ps_effect_instance.h"
#include "ps_storage.h"
#include "cp_value_types.h"
#include "kr_scheduler.h"
#include "kr_thread_pool.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Each value is a stream's place in the scene's medium, so the order must match the field list
	// that CScene passes to CFrameScene: "EffectID" is 0, "pos" 1, "size" 2, "meshId" 3, "lod" 4
	// and "orient" 5. Adding or moving a field means changing both.
	enum EStream : u32 { S_EffectID = 0, S_Position, S_Scale, S_MeshId, S_Lod, S_Orientation };

	// Divides four random components by their common length, since only a quaternion of length 1
	// is a pure rotation: (1, 1, 1, 1) has length 2 and becomes (0.5, 0.5, 0.5, 0.5).
	CFloat4	RandomUnitQuaternion(std::mt19937 &rng, std::uniform_real_distribution<float> &unit)
	{
		const CFloat4	q(unit(rng), unit(rng), unit(rng), unit(rng));
		const float		l = sqrtf(q.x() * q.x() + q.y() * q.y() + q.z() * q.z() + q.w() * q.w());
		return CFloat4(q.x() / l, q.y() / l, q.z() / l, q.w() / l);
	}

	class CCache : public CRendererCacheBase
	{
	public:
		void	UpdateThread_BuildBillboardingFlags(const CRendererDataBase &) override
		{
			m_Flags = 0;
			// The counts are pushed only while the array is empty, so a repeated call does not
			// append a further pair.
			if (m_SubMeshCounts.Empty())
			{
				m_SubMeshCounts.PushBack(2);
				m_SubMeshCounts.PushBack(2);
			}
		}
	};

	class CHostDrawer : public CRendererBatchJobs_Mesh_CPUBB
	{
	public:
		// Accepts any pair without looking at it; the scene has a single renderer, so there is
		// nothing to tell apart.
		bool	AreRenderersCompatible(const CRendererDataBase *, const CRendererDataBase *) const override { return true; }
		bool	AllocBuffers(SRenderContext &) override
		{
			// Must run before MapBuffers, because a resize can move the storage. While the
			// particle count stays the same the vector keeps its memory, so later frames of a run
			// do not allocate here.
			m_Transforms.resize(m_BB_Mesh.TotalParticleCount());
			return true;
		}
		bool	MapBuffers(SRenderContext &) override
		{
			// The view is taken again at each map, as a pointer kept from an earlier frame would
			// dangle once AllocBuffers had grown the vector.
			m_Exec_Matrices.m_Matrices = TStridedMemoryView<CFloat4x4>(m_Transforms.data(), u32(m_Transforms.size()));
			return true;
		}
		std::vector<CFloat4x4>	m_Transforms;
	};

	typedef QwBench::TFactories<CHostDrawer, CCache>	SFactories;

	// What the scene's collector and renderer point at: made before it. The
	// renderer binds position, scale, mesh id, orientation and the LOD input.
	struct SSceneParts
	{
		SFactories				m_Factories;
		SRendererDeclaration	m_Declaration;
		SSceneParts()
		{
			namespace Ids = RendererPropertyIds::Module;
			// Each input pairs a slot of the renderer with a stream index from EStream.
			m_Declaration.m_Inputs.PushBack(SRendererInput{ 0, S_Position });
			m_Declaration.m_Inputs.PushBack(SRendererInput{ 1, S_Scale });
			m_Declaration.m_Inputs.PushBack(SRendererInput{ 13, S_MeshId });
			m_Declaration.m_Inputs.PushBack(SRendererInput{ 14, S_Orientation });
			// The LOD has no fixed slot: it takes the first additional one, which belongs to the
			// first entry of m_AdditionalInputs, pushed just below. Another additional input must
			// go after it in both arrays.
			m_Declaration.m_Inputs.PushBack(SRendererInput{ SRendererDeclaration::kFirstAdditionalInput, S_Lod });
			SRendererAdditionalInput	lod;
			lod.Set(Ids::MeshLOD_LOD, BaseType_Int);
			m_Declaration.m_AdditionalInputs.PushBack(lod);
			for (const CStringId name : { Ids::MeshAtlas, Ids::MeshLOD })
			{
				SRendererProperty	p;
				p.m_Name = name;
				p.m_Type = PropertyType_Bool;
				p.m_Value[0] = 1;
				m_Declaration.m_Properties.PushBack(p);
			}
		}
	};

	// One layer of mesh instances at random places, orientations, ids and LODs.
	class CScene : public SSceneParts, public QwBench::CFrameScene
	{
	public:
		// SSceneParts is the first base, so the factories and the declaration already exist when
		// CFrameScene's constructor receives references to them, and they are destroyed after it.
		// Swapping the bases would hand over unconstructed members.
		explicit CScene(u32 n)
		:	CFrameScene(m_Factories, 1u << Renderer_Mesh, Renderer_Mesh, m_Declaration,
						{ { "EffectID", { BaseType_Int, 4 } }, { "pos", { BaseType_Float3, 12 } }, { "size", { BaseType_Float, 4 } },
						  { "meshId", { BaseType_Float, 4 } }, { "lod", { BaseType_Int, 4 } }, { "orient", { BaseType_Quaternion, 16 } } }, n)
		{
			// m_Medium is set only when the base succeeded, and ForEachPage dereferences it
			// without a check.
			if (!m_Ok)
				return;
			// The fixed seed repeats the same scene from run to run. Mesh ids are floats from -0.5
			// up to 2.5, so some lie below 0 and some beyond the two meshes, while LODs are just 0
			// or 1.
			std::mt19937	rng(7);
			std::uniform_real_distribution<float>	pos(-50.0f, 50.0f), unit(-1.0f, 1.0f), id(-0.5f, 2.5f), scale(0.5f, 2.0f);
			std::uniform_int_distribution<s32>		lod(0, 1);
			// The generator is captured by reference, so its sequence runs on from page to page
			// instead of starting again on each.
			ForEachPage([&](CParticlePage &page) {
				for (u32 i = 0; i < page.Count(); ++i)
				{
					reinterpret_cast<CFloat3*>(page.StreamData(S_Position))[i] = CFloat3(pos(rng), pos(rng), pos(rng));
					reinterpret_cast<float*>(page.StreamData(S_Scale))[i] = scale(rng);
					reinterpret_cast<float*>(page.StreamData(S_MeshId))[i] = id(rng);
					reinterpret_cast<s32*>(page.StreamData(S_Lod))[i] = lod(rng);
					reinterpret_cast<CFloat4*>(page.StreamData(S_Orientation))[i] = RandomUnitQuaternion(rng, unit);
				}
			});
		}
		~CScene()
		{
			// The collector has to go while the drawer still exists, and this body runs before the
			// base destructors. CFrameScene's destructor calls StopCollector again, which then
			// returns at once because m_Stopped is set.
			StopCollector();
			m_Factories.m_Host = nullptr;
		}
	};

	// The transform of one instance, as a plain loop would write it.
	QW_FORCEINLINE CFloat4x4	_ScalarTransform(const CFloat3 &p, const CFloat4 &q, float s)
	{
		// Rows 0 to 2 hold the rotated axes and row 3 the position. The loop scales just the axes:
		// with no rotation and s = 2, row 0 becomes (2, 0, 0, 0) while the translation stays as it
		// was.
		CFloat4x4	m = CFloat4x4::FromRotationTranslation(CQuaternion(q.x(), q.y(), q.z(), q.w()), CFloat4(p.x(), p.y(), p.z(), 1.0f));
		for (u32 r = 0; r < 3; ++r)
			m[r] = CFloat4(m[r].x() * s, m[r].y() * s, m[r].z() * s, 0.0f);
		return m;
	}

	void	BM_MeshRenderFrame(benchmark::State &state)
	{
		if (!QwBench::StartRenderHelpers())
			return state.SkipWithError("no libraries");
		// Declared before the scene so that the workers outlive it and are still there when its
		// destructor stops the collector.
		QwBench::CWorkers	workers(u32(state.range(1)), CThreadManager::Priority_Normal);
		if (!workers.m_Ok)
			return state.SkipWithError("no worker pool");
		const u32	n = u32(state.range(0));
		CScene	scene(n);
		// The first frame runs here, outside the timed loop, so that first-time allocations are
		// not measured. The checks go left to right: the host is tested for null before its
		// transforms are read, and their count must be n, which proves that the whole layer was
		// drawn.
		scene.TimeFrames(state, scene.m_Ok && scene.Frame() && scene.m_Factories.m_Host != nullptr && scene.m_Factories.m_Host->m_Transforms.size() == n, n);
	}

	void	BM_MeshReferenceFill(benchmark::State &state)
	{
		if (!QwBench::StartRenderHelpers())
			return state.SkipWithError("no libraries");
		const u32	n = u32(state.range(0));
		CScene	scene(n);
		if (!scene.m_Ok)
			return state.SkipWithError("no scene");
		CParticleStreamToRenderContainer	container;
		const CParticleStreamToRender_MainMemory	*stream = static_cast<const CParticleStreamToRender_MainMemory*>(container.AcquireStream(*scene.m_Medium->Storage()));
		std::vector<CFloat4x4>	out(n);
		std::vector<u32>		indices(n);
		// Because 7919 and 10000 share no factor, each index comes up exactly once: 0, 7919, 5838
		// and so on. An n that is a multiple of 7919 would send all writes to slot 0, and above
		// roughly 542000 the product would wrap in 32 bits.
		for (u32 i = 0; i < n; ++i)
			indices[i] = (i * 7919u) % n;		// output positions spread like buckets'
		for (auto _ : state)
		{
			// Counts particles across pages, and so continues where the previous page ended; the
			// test against n keeps the writes inside `out`.
			u32	o = 0;
			for (u32 p = 0; p < stream->PageCount(); ++p)
			{
				const Drawers::SPageEntry	&page = *stream->Page(p);
				const auto	x = Drawers::PageStream<CFloat3>(page, S_Position, BaseType_Float3);
				const auto	q = Drawers::PageStream<CFloat4>(page, S_Orientation, BaseType_Quaternion);
				const auto	s = Drawers::PageStream<float>(page, S_Scale, BaseType_Float);
				for (u32 i = 0; i < page.m_ParticleCount && o < n; ++i)
					out[indices[o++]] = _ScalarTransform(x[i], q[i], s[i]);
			}
			benchmark::DoNotOptimize(out.data());
		}
		// The page pointers read in the loop belong to the acquired stream, so it is released only
		// after the last iteration.
		container.ReleaseAll();
		state.SetItemsProcessed(state.iterations() * n);
	}

	// Times Prepare alone, on one request that covers the whole scene, without the frame
	// collector, its tasks or any transform output.
	void	BM_MeshPrepare(benchmark::State &state)
	{
		if (!QwBench::StartRenderHelpers())
			return state.SkipWithError("no libraries");
		const u32	n = u32(state.range(0));
		CScene	scene(n);
		if (!scene.m_Ok)
			return state.SkipWithError("no scene");
		CParticleStreamToRenderContainer	container;
		const CParticleStreamToRender	*stream = container.AcquireStream(*scene.m_Medium->Storage());
		Drawers::SMesh_DrawRequest	request;
		request.m_StreamToRender = stream;
		// Both counts are the same because the scene disables no particle.
		request.m_TotalParticleCount = request.m_EnabledParticleCount = stream->ParticleCount();
		request.m_MeshIDStreamId = S_MeshId;
		request.m_LODStreamId = S_Lod;
		// Two meshes with two LODs each; the total below has to be the sum of these entries, 2 + 2
		// = 4.
		request.m_MeshLODCounts.PushBack(2);
		request.m_MeshLODCounts.PushBack(2);
		request.m_TotalLODCount = 4;
		const Drawers::SMesh_DrawRequest	*requests[1] = { &request };
		// One drawer serves all iterations, so from the second on Prepare runs on an object that
		// has been used before.
		Drawers::CMesh_CPU	drawer;
		for (auto _ : state)
			benchmark::DoNotOptimize(drawer.Prepare(TMemoryView<const Drawers::SMesh_DrawRequest* const>(requests, 1)));
		state.counters["pages"] = double(static_cast<const CParticleStreamToRender_MainMemory*>(stream)->PageCount());
		// The drawer and the request let go of the stream before the container releases it, so
		// neither is left pointing at it.
		drawer.Clear();
		request.m_StreamToRender = nullptr;
		container.ReleaseAll();
		state.SetItemsProcessed(state.iterations() * n);
	}

	// Tightly packed input arrays shared by the kernel and the scalar benchmark; the same seed and
	// n give both the same data, so their figures can be compared.
	struct SStreams
	{
		std::vector<CFloat3>	m_Positions;
		std::vector<CFloat4>	m_Orientations;
		std::vector<float>		m_Scales;
		std::vector<CFloat4x4>	m_Out;

		explicit SStreams(u32 n) : m_Positions(n), m_Orientations(n), m_Scales(n), m_Out(n)
		{
			std::mt19937	rng(3);
			std::uniform_real_distribution<float>	pos(-50.0f, 50.0f), unit(-1.0f, 1.0f);
			for (u32 i = 0; i < n; ++i)
			{
				m_Positions[i] = CFloat3(pos(rng), pos(rng), pos(rng));
				m_Orientations[i] = RandomUnitQuaternion(rng, unit);
				// Scales cycle through seven values from 1.0 to 2.5: i = 6 gives 2.5 and i = 7 is
				// back at 1.0.
				m_Scales[i] = 1.0f + float(i % 7) * 0.25f;
			}
		}
	};

	void	BM_MeshTransformKernel(benchmark::State &state)
	{
		const u32	n = u32(state.range(0));
		SStreams	s(n);
		const TStridedMemoryView<const CFloat3>	x(s.m_Positions.data(), n);
		const TStridedMemoryView<const CFloat4>	q(s.m_Orientations.data(), n);
		const TStridedMemoryView<const float>	k(s.m_Scales.data(), n);
		for (auto _ : state)
		{
			// Both branches pass the same inputs, so only the layout of the output differs. The
			// 4x3 form writes into the same buffer, seen as another type.
			if (state.range(1) != 0)
				benchmark::DoNotOptimize(Drawers::ComputeMeshTransforms4x3(reinterpret_cast<Drawers::CMeshTransform4x3*>(s.m_Out.data()), x, q, {}, k, {}, 1.0f, 1.0f));
			else
				benchmark::DoNotOptimize(Drawers::ComputeMeshTransforms4x4(s.m_Out.data(), x, q, {}, k, {}, 1.0f, 1.0f));
			// Makes the compiler treat memory as observed here, so that it cannot drop the stores
			// of one iteration because the next overwrites them.
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * n);
	}

	void	BM_MeshTransformScalar(benchmark::State &state)
	{
		const u32	n = u32(state.range(0));
		SStreams	s(n);
		for (auto _ : state)
		{
			for (u32 i = 0; i < n; ++i)
				s.m_Out[i] = _ScalarTransform(s.m_Positions[i], s.m_Orientations[i], s.m_Scales[i]);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * n);
	}
}

// Wall time is measured because much of a frame can run on the workers, which the main thread's
// CPU time would leave out.
BENCHMARK(BM_MeshRenderFrame)->ArgsProduct({ { 10000 }, { 1, 8 } })->ArgNames({ "", "workers" })->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.3);
BENCHMARK(BM_MeshReferenceFill)->Arg(10000)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(0.3);
BENCHMARK(BM_MeshPrepare)->Arg(10000)->Unit(benchmark::kMicrosecond)->MinTime(0.2);
// The second argument selects the output: 0 for 4x4, 1 for 4x3.
BENCHMARK(BM_MeshTransformKernel)->ArgsProduct({ { 4096 }, { 0, 1 } })->Unit(benchmark::kMicrosecond)->MinTime(0.2);
BENCHMARK(BM_MeshTransformScalar)->Arg(4096)->Unit(benchmark::kMicrosecond)->MinTime(0.2);
