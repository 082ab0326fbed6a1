// Skinning throughput in vertices per second on a 100k-vertex mesh with four
// influences per vertex: the SSE drivers for positions (P), positions and
// normals (PN) and all three streams (PNT), with 8- and 16-bit bone indices,
// fixed-stride and influence-span layouts, synchronous and on a pool of 8
// workers; a plain scalar blend loop in the same binary for comparison; and
// skeletal animation sampling in bones per second (100 bones).
#include "bench_kernel_boot.h"
#include "pt_particles_toolbox.h"
#include "pt_skinning.h"
#include "ge_skeleton_animation.h"
#include "eu_engine_utils.h"
#include "hbo_context.h"
#include "hbo_file.h"
#include "hbo_module.h"
#include "kr_mem.h"
#include "kr_thread_pool.h"
#include "kr_threads.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	constexpr u32	kVertices = 100000;
	constexpr u32	kInfluences = 4;

	// The result is computed once, on the first call, and kept: after a failed boot each later
	// call returns false without trying again.
	bool	BootToolbox()
	{
		static bool	s_Booted = []
		{
			// The && chain fixes the boot order and stops at the first step that fails. The exit
			// handler below is registered either way.
			const bool	ok = QwBench::BootKernel() && BaseObject::Startup(CQWBaseObject::Config()) &&
							 EngineUtils::Startup(CQWEngineUtilsBase::Config()) && ParticlesToolbox::Startup();
			// Registered after the kernel's own exit step, so it runs first.
			std::atexit([] { ParticlesToolbox::Shutdown(); EngineUtils::Shutdown(); BaseObject::Shutdown(); });
			return ok;
		}();
		return s_Booted;
	}

	// Streams held in memory: the base class's pointers refer to this object's own vectors, so it
	// has to outlive every request that names it.
	template<typename _Index>
	class CBenchStreams : public CBaseSkinningStreams
	{
	public:
		CBenchStreams(bool spans, u32 bones)
		{
			// A fixed seed gives the fixed-stride and span variants the same bone indices, so
			// their timings differ by layout and not by data.
			std::mt19937	rng(7);
			m_W.resize(kVertices * kInfluences);
			m_I.resize(kVertices * kInfluences);
			// The weights sum to 1, which matters because the skinner uses them as stored. Entry v
			// * 4 + j is influence j of vertex v.
			const float	weights[kInfluences] = { 0.4f, 0.3f, 0.2f, 0.1f };
			for (u32 i = 0; i < m_W.size(); ++i)
			{
				m_W[i] = weights[i % kInfluences];
				m_I[i] = _Index(rng() % bones);
			}
			m_Spans = { 0, 0, 0, 0 };		// every vertex in the four-influence span
			m_Weights = m_W.data();
			m_Indices = m_I.data();
			// Counts entries, not vertices: 100000 * 4 = 400000.
			m_Count = u32(m_W.size());
			m_IndexSize = sizeof(_Index);
			m_VertexCount = kVertices;
			m_MaxInfluences = kInfluences;
			// Null ranges select the fixed-stride path, even though the request sets
			// SkinnerFlag_UseInfluenceSpans in both cases.
			m_InfluenceRanges = spans ? m_Spans.data() : nullptr;
			m_InfluenceRangeCount = spans ? u32(m_Spans.size()) : 0;
		}
		CBaseSkinningStreams	*Clone() const override { return nullptr; }

		std::vector<float>		m_W;
		std::vector<_Index>		m_I;
		std::vector<u32>		m_Spans;
	};

	// Bind-pose inputs, outputs and palette of one run. Index 0 holds positions, 1 normals and 2
	// tangents; requests only point into these vectors, so the mesh must outlive them.
	struct SMesh
	{
		std::vector<CFloat4>	m_In[3], m_Out[3];
		std::vector<CFloat4x4>	m_Palette;

		explicit SMesh(u32 bones)
		{
			std::mt19937	rng(3);
			std::uniform_real_distribution<float>	u(-1.0f, 1.0f);
			for (u32 s = 0; s < 3; ++s)
			{
				m_In[s].resize(kVertices);
				m_Out[s].resize(kVertices);
				// The fourth float matters only for tangents, where it is the handedness;
				// positions and normals are read as three floats.
				for (CFloat4 &v : m_In[s])
					v = CFloat4(u(rng), u(rng), u(rng), s == 2 ? -1.0f : 0.0f);
			}
			m_Palette.resize(bones);
			for (CFloat4x4 &m : m_Palette)
			{
				m = CFloat4x4::Identity();
				// Row-vector convention: row 0 adds a small shear of x into y, and row 3 is the
				// translation. With a shear of 0.05, a point with x = 0.8 gains 0.04 in y before
				// the translation.
				m[0] = CFloat4(1.0f, u(rng) * 0.1f, 0, 0);
				m[3] = CFloat4(u(rng), u(rng), u(rng), 1.0f);
			}
		}

		// Views left unset are streams the skinner skips, so streamCount alone selects P, PN or
		// PNT. Elements are CFloat4 even where they are viewed as CFloat3, which gives the stride
		// of 16 that the skinner requires of its inputs.
		SSkinnerInput	Request(const CBaseSkinningStreams &streams, u32 streamCount)
		{
			SSkinnerInput	r;
			r.m_SkinningStreams = &streams;
			r.m_InPositions = TStridedMemoryView<const CFloat3>(reinterpret_cast<const CFloat3*>(m_In[0].data()), kVertices, 16);
			r.m_OutPositions = TStridedMemoryView<CFloat4>(m_Out[0].data(), kVertices, 16);
			if (streamCount > 1)
			{
				r.m_InNormals = TStridedMemoryView<const CFloat3>(reinterpret_cast<const CFloat3*>(m_In[1].data()), kVertices, 16);
				r.m_OutNormals = TStridedMemoryView<CFloat4>(m_Out[1].data(), kVertices, 16);
			}
			if (streamCount > 2)
			{
				r.m_InTangents = TStridedMemoryView<const CFloat4>(m_In[2].data(), kVertices, 16);
				r.m_OutTangents = TStridedMemoryView<CFloat4>(m_Out[2].data(), kVertices, 16);
			}
			// Without renormalisation the PN and PNT timings cover the blend alone, not the extra
			// pass over normals and tangents.
			r.m_Flags = SkinnerFlag_UseInfluenceSpans | SkinnerFlag_NoRenormalize;
			return r;
		}
	};

	// One pool is shared by all pooled runs, so thread creation happens once and outside the timed
	// loops. If it can't be set up, the null result is kept as well.
	Threads::PAbstractPool	EightWorkers()
	{
		static Threads::PAbstractPool	s_Pool = []
		{
			TRefPtr<CWorkerThreadPool>	pool = Mem::New<CWorkerThreadPool>();
			if (pool == nullptr || !pool->AddWorkers(8, nullptr, pool->DefaultPriority()))
				return Threads::PAbstractPool();
			pool->StartWorkers();
			return Threads::PAbstractPool(pool.Get());
		}();
		return s_Pool;
	}

	// args: stream count (1 P, 2 PN, 3 PNT), 16-bit indices, spans, on the pool.
	template<typename _Index>
	void	RunSkinning(benchmark::State &state)
	{
		if (!BootToolbox())
		{
			state.SkipWithError("boot failed");
			return;
		}
		const u32	streamCount = u32(state.range(0));
		const bool	spans = state.range(1) != 0;
		const bool	onPool = state.range(2) != 0;
		// 64 bones fit 8-bit indices; 300 bones produce indices above 255, which need 16 bits.
		const u32	bones = sizeof(_Index) == 2 ? 300 : 64;
		CBenchStreams<_Index>	streams(spans, bones);
		SMesh					mesh(bones);
		SSkinnerInput			request = mesh.Request(streams, streamCount);
		// 100000 / 1024 would allow about 97 jobs, so the limit of 64 decides, giving roughly 1560
		// vertices per job. Synchronous runs are not split.
		request.m_MinVerticesPerJob = 1024;
		request.m_MaxJobs = 64;
		Threads::PAbstractPool	pool = onPool ? EightWorkers() : Threads::PAbstractPool();
		CSkeletalSkinnerSimple	skinner;
		const TMemoryView<const CFloat4x4>	palette(mesh.m_Palette.data(), u32(mesh.m_Palette.size()));
		// The counters are shared by all runs, so they are cleared here to make caller_share
		// describe this run only.
		CSkinnerStats::ResetAll();
		for (auto _ : state)
		{
			// Without the pool this call returns with the vertices already skinned. With it, the
			// blocking wait below belongs to the iteration, so the time covers the whole request
			// and no job still writes the outputs when the next one starts.
			skinner.AsyncSkinStart(palette, request, pool, !onPool);
			if (onPool)
				skinner.AsyncSkinWait(nullptr, true, pool);
			benchmark::DoNotOptimize(mesh.m_Out[0].data());
		}
		state.SetItemsProcessed(state.iterations() * kVertices);
		// How much of the work the calling thread did itself (it helps while it waits).
		CSkinnerStats	all;
		CSkinnerStats::SumAll(all);
		// Counter 3 is the number of vertices skinned. If this thread did 25000 of 100000, the
		// share is 0.25; the zero test avoids a division by zero when nothing was counted.
		const u32	mine = CSkinnerStats::ThreadSlot(CCurrentThread::ThreadID()).m_Counters[3];
		state.counters["caller_share"] = all.m_Counters[3] != 0 ? double(mine) / double(all.m_Counters[3]) : 0.0;
	}

	// The plain scalar blend of the same positions and weights.
	void	BM_ScalarBlendP_u8(benchmark::State &state)
	{
		CBenchStreams<u8>	streams(false, 64);
		SMesh				mesh(64);
		for (auto _ : state)
		{
			for (u32 v = 0; v < kVertices; ++v)
			{
				// The four weighted matrices are summed first and the point is transformed once by
				// the result, so the sum must restart from zero for each vertex.
				float	m[16] = {};
				for (u32 j = 0; j < kInfluences; ++j)
				{
					const float	w = streams.m_W[v * kInfluences + j];
					const float	*p = &mesh.m_Palette[streams.m_I[v * kInfluences + j]][0][0];
					for (u32 k = 0; k < 16; ++k)
						m[k] += w * p[k];
				}
				const CFloat4	&in = mesh.m_In[0][v];
				CFloat4			&out = mesh.m_Out[0][v];
				// Floats 12 to 15 are the translation row, added unscaled as if the point's w were
				// 1; the stored w of 0 is not read.
				for (u32 c = 0; c < 4; ++c)
					out[c] = in.x() * m[c] + in.y() * m[4 + c] + in.z() * m[8 + c] + m[12 + c];
			}
			benchmark::DoNotOptimize(mesh.m_Out[0].data());
		}
		state.SetItemsProcessed(state.iterations() * kVertices);
	}

	// Writes an animation as text, loads it through HBO and samples it on a matching skeleton. All
	// of this set-up happens before the timed loop.
	void	BM_AnimationSampling(benchmark::State &state)
	{
		if (!BootToolbox())
		{
			state.SkipWithError("boot failed");
			return;
		}
		constexpr u32	kBones = 100;
		std::vector<CSkeleton::SBone>	bones(kBones);
		// The bone links go into this still open list while the objects they name collect in a
		// second string, appended once the list is closed.
		std::string	text = "Version = 2.0.0.1;\nCSkeletonAnimation\t$00000001\n{\n\tLengthInSeconds = 4;\n\tBoneStreams = {";
		std::string	objects;
		for (u32 b = 0; b < kBones; ++b)
		{
			char	name[16], chunk[640];
			snprintf(name, sizeof(name), "b%u", b);
			bones[b].m_Name = CString(name);
			// The bones form a single chain, each the parent of the next, with bone 0 as the root.
			bones[b].m_ParentIndex = b == 0 ? kInvalidIndex : b - 1;
			if (b + 1 < kBones)
				bones[b].m_Children.PushBack(b + 1);
			// Three ids per bone: the bone track, its translation curve and its rotation curve.
			// Bone 0 takes 0x100 to 0x102 and bone 1 starts at 0x103, so none collide with each
			// other or with the animation's own id 1.
			const u32	uid = 0x100 + 3 * b;
			// Float counts must equal keys times ValueType: 5 * 3 = 15 for translation, 3 * 4 = 12
			// for rotation. The rotation turns 90 degrees about y by second 2 and back by second
			// 4. snprintf cuts off text that outgrows chunk, so a longer template needs a larger
			// buffer.
			snprintf(chunk, sizeof(chunk),
					 "CSkeletonAnimationBone\t$%08X\n{\n\tTargetBone = \"%s\";\n\tChannels = { \"$%08X\", \"$%08X\", };\n}\n"
					 "CSamplerCurve\t$%08X\n{\n\tBindingSemantic = \"Translation\";\n\tValueType = 3;\n\tTimes = { 0, 1, 2, 3, 4, };\n\tFloatValues = { 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, };\n}\n"
					 "CSamplerCurve\t$%08X\n{\n\tBindingSemantic = \"Rotation\";\n\tValueType = 4;\n\tTimes = { 0, 2, 4, };\n\tFloatValues = { 0, 0, 0, 1, 0, 0.7071068, 0, 0.7071068, 0, 0, 0, 1, };\n}\n",
					 uid, name, uid + 1, uid + 2, uid + 1, uid + 2);
			objects += chunk;
			char	link[24];
			snprintf(link, sizeof(link), " \"$%08X\",", uid);
			text += link;
		}
		text += " };\n}\n" + objects;
		CConstMemoryStream	stream(text.data(), u32(text.size()));
		PBaseObjectFile		file = HBO::DefaultContext()->LoadFile(stream, CString("bench/anim.qwan"), true);
		PSkeletonAnimation	animation = file != nullptr ? PSkeletonAnimation(static_cast<CSkeletonAnimation*>(file->FindFirstObjectOfClass(CSkeletonAnimation::m_Handler).Get())) : nullptr;
		PSkeletonState		skeleton = Mem::New<CSkeletonState>(CSkeleton::Create(TMemoryView<const CSkeleton::SBone>(bones.data(), kBones), Right_Handed_Y_Up));
		if (animation == nullptr || skeleton == nullptr || skeleton->BoneCount() != kBones)
		{
			state.SkipWithError("animation did not load");
			return;
		}
		SSkeletonAnimationPlayer	player;
		player.Bind(animation, skeleton.Get());
		float	t = 0.0f;
		for (auto _ : state)
		{
			player.Evaluate(t);
			// Steps through the 4-second clip in about 400 evaluations, then restarts, so sampling
			// visits every key interval. Time can pass 4 by less than one step before it wraps.
			t = t < 4.0f ? t + 0.01f : 0.0f;
		}
		// The player is bound to an animation that came from the file, so it is cleared before the
		// file is unloaded.
		player.Clear();
		state.SetItemsProcessed(state.iterations() * kBones);
		file->Unload();
	}
}

// The product gives 3 * 2 * 2 = 12 runs, with arguments in the order RunSkinning reads them.
// Wall-clock time is needed because the calling thread's CPU time would leave out the work done by
// the pool.
BENCHMARK(RunSkinning<u8>)->Name("BM_Skin_u8")->ArgNames({ "streams", "spans", "pool" })
	->ArgsProduct({ { 1, 2, 3 }, { 0, 1 }, { 0, 1 } })->UseRealTime();
BENCHMARK(RunSkinning<u16>)->Name("BM_Skin_u16")->ArgNames({ "streams", "spans", "pool" })
	->ArgsProduct({ { 1, 2, 3 }, { 0, 1 }, { 0, 1 } })->UseRealTime();
BENCHMARK(BM_ScalarBlendP_u8);
BENCHMARK(BM_AnimationSampling);
