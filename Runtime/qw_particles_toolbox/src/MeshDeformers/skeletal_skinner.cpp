// The skinner: request checks, the synchronous path, the job split and the wait.
#include "skinning_jobs.h"

#include "pt_particles_toolbox.h"
#include "kr_log.h"
#include "kr_profiler_scope.h"
#include "kr_scheduler.h"
#include "kr_thread_pool.h"

namespace Flarewisp
{
	namespace
	{
		// Sizes the two arrays on the stack of AsyncSkinStart. The request's m_MaxJobs is clamped
		// to it there, so a job index never runs past them.
		constexpr u32	kMaxJobsPerRequest = 64;

		// The same test as in CSkinningHelper::SkinnerIndex, which picks the streams a driver
		// handles. Both have to agree, or a driver would touch a stream that was not checked here.
		template<typename T>
		bool	Present(const TStridedMemoryView<T> &view) { return view.Data() != nullptr && view.Count() != 0; }

		// Null counts as aligned, so an absent stream passes; whether a view is there is tested
		// apart from this.
		bool	Aligned(const void *p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

		// A view the drivers walk over `vertices` elements: stride 0 stands for
		// one element at every index.
		template<typename T>
		bool	Holds(const TStridedMemoryView<T> &view, u32 vertices) { return !Present(view) || view.Stride() == 0 || view.Count() >= vertices; }

		// Looks at every entry, whatever its weight: the kernels also load matrices for entries
		// that weigh nothing, so such an index has to be inside the palette too.
		template<typename T>
		u32		LargestIndex(const T *indices, u32 count)
		{
			T	largest = 0;
			for (u32 i = 0; i < count; ++i)
				largest = indices[i] > largest ? indices[i] : largest;
			return largest;
		}

		// The entries the drivers read for the streams' layout, or false when the
		// layout does not fit them.
		bool	LayoutFits(const CBaseSkinningStreams &streams, u32 flags)
		{
			const u32	vertices = streams.m_VertexCount;
			const u32	m = streams.m_MaxInfluences;
			// This has to stay the same condition as in SkinDriver; otherwise the layout checked
			// is not the layout read.
			const bool	spans = streams.m_InfluenceRanges != nullptr && streams.m_InfluenceRangeCount != 0 && (flags & SkinnerFlag_UseInfluenceSpans) != 0;
			// One influence is tested first because the driver then ignores the spans and reads
			// one entry per vertex. The product is taken in 64 bits so that a large mesh cannot
			// wrap it into a small number.
			if (m == 1 || !spans)
				return m != 0 && u64(vertices) * m <= streams.m_Count;
			const u32	*p = streams.m_InfluenceRanges;
			const u32	c = streams.m_InfluenceRangeCount;
			u64			entries = 0;
			// Span i holds the vertices with i influences, from p[i - 1] up to p[i], the last one
			// up to the vertex count. With p = {2, 5} and 10 vertices, vertices 0 and 1 have none,
			// 2 to 4 have one and 5 to 9 have two: 3 * 1 + 5 * 2 = 13 entries.
			for (u32 i = 1; i <= c; ++i)
			{
				const u32	end = i < c ? p[i] : vertices;
				// Starts must not decrease nor pass the vertex count. This also keeps the unsigned
				// difference below from wrapping.
				if (p[i - 1] > end || end > vertices)
					return false;
				entries += u64(i) * (end - p[i - 1]);
			}
			return entries <= streams.m_Count;
		}

		// Once per request: whatever the drivers would read or write outside
		// the palette, the streams or the views is refused with one message.
		bool	CheckRequest(TMemoryView<const CFloat4x4> palette, const SSkinnerInput &in)
		{
			const u32	logClass = ParticlesToolbox::LogClass();
			const void	*p = in.m_InPositions.Data(), *n = in.m_InNormals.Data(), *t = in.m_InTangents.Data();
			if (!Aligned(p) || !Aligned(n) || !Aligned(t))
			{
				CLog::Log(LogLevel_Error, logClass, "Skinner : Input stream is not properly aligned : P[%p], N[%p], T[%p]", p, n, t);
				return false;
			}
			const bool	hasP = Present(in.m_InPositions), hasN = Present(in.m_InNormals), hasT = Present(in.m_InTangents);
			// The kernels step through their inputs by a fixed 16 bytes and never read the input
			// stride.
			if ((hasP && in.m_InPositions.Stride() != 16) || (hasN && in.m_InNormals.Stride() != 16) || (hasT && in.m_InTangents.Stride() != 16))
			{
				CLog::Log(LogLevel_Error, logClass, "Skinner : Input stream has an invalid stride : P[%d], N[%d], T[%d]",
						  int(in.m_InPositions.Stride()), int(in.m_InNormals.Stride()), int(in.m_InTangents.Stride()));
				return false;
			}
			const TStridedMemoryView<CFloat4>	*outs[3] = { &in.m_OutPositions, &in.m_OutNormals, &in.m_OutTangents };
			const bool	skinned[3] = { hasP, hasN, hasT };
			bool		outputsOk = true;
			for (u32 i = 0; i < 3; ++i)
			{
				// An output is required only where its input is present. Its stride may be any
				// multiple of 16, so interleaved vertices work while each store stays aligned.
				if (skinned[i] && (!Present(*outs[i]) || !Aligned(outs[i]->Data()) || (outs[i]->Stride() & 15) != 0))
					outputsOk = false;
			}
			if (!outputsOk)
			{
				CLog::Log(LogLevel_Error, logClass, "Skinner : Output stream is missing, not properly aligned or has an invalid stride : P[%p, %d], N[%p, %d], T[%p, %d]",
						  static_cast<const void*>(in.m_OutPositions.Data()), int(in.m_OutPositions.Stride()),
						  static_cast<const void*>(in.m_OutNormals.Data()), int(in.m_OutNormals.Stride()),
						  static_cast<const void*>(in.m_OutTangents.Data()), int(in.m_OutTangents.Stride()));
				return false;
			}
			const CBaseSkinningStreams	&streams = *in.m_SkinningStreams;
			const u32	vertices = streams.m_VertexCount;
			// Input strides are known to be 16 by now, so the stride 0 exception of Holds can
			// apply to outputs only.
			if (!Holds(in.m_InPositions, vertices) || !Holds(in.m_InNormals, vertices) || !Holds(in.m_InTangents, vertices) ||
				(hasP && !Holds(in.m_OutPositions, vertices)) || (hasN && !Holds(in.m_OutNormals, vertices)) || (hasT && !Holds(in.m_OutTangents, vertices)))
			{
				CLog::Log(LogLevel_Error, logClass, "Skinner : Stream holds fewer elements than the %u vertices : P[%u, %u], N[%u, %u], T[%u, %u]", vertices,
						  in.m_InPositions.Count(), in.m_OutPositions.Count(), in.m_InNormals.Count(), in.m_OutNormals.Count(), in.m_InTangents.Count(), in.m_OutTangents.Count());
				return false;
			}
			if (!LayoutFits(streams, in.m_Flags))
			{
				CLog::Log(LogLevel_Error, logClass, "Skinner : Influence layout does not fit the streams : %u vertices, %u influences per vertex, %u entries, %u spans",
						  vertices, u32(streams.m_MaxInfluences), streams.m_Count, streams.m_InfluenceRangeCount);
				return false;
			}
			if (!Aligned(palette.Data()))
			{
				CLog::Log(LogLevel_Error, logClass, "Skinner : Bone palette is not properly aligned : [%p]", static_cast<const void*>(palette.Data()));
				return false;
			}
			// Size 2 means u16 and any other value u8, the same choice SkinnerIndex makes for the
			// driver.
			const u32	largest = streams.m_IndexSize == 2 ? LargestIndex(static_cast<const u16*>(streams.m_Indices), streams.m_Count)
														   : LargestIndex(static_cast<const u8*>(streams.m_Indices), streams.m_Count);
			if (palette.Data() == nullptr || largest >= palette.Count())
			{
				CLog::Log(LogLevel_Error, logClass, "Skinner : Bone index %u is outside the palette of %u matrices", largest, palette.Count());
				return false;
			}
			return true;
		}
	}

	CSkeletalSkinnerSimple::CSkeletalSkinnerSimple()
	:	m_DoneEvent(false)
	{
	}

	CSkeletalSkinnerSimple::~CSkeletalSkinnerSimple()
	{
		m_MergeJob = nullptr;
	}

	// Stays true after the jobs have finished, until AsyncSkinWait has collected the result.
	bool	CSkeletalSkinnerSimple::InFlight() const
	{
		return m_MergeJob != nullptr;
	}

	// Checks come first, so a refused request returns without disturbing one already in flight. A
	// null pool is replaced in the caller's own variable, because it is passed by reference.
	void	CSkeletalSkinnerSimple::AsyncSkinStart(TMemoryView<const CFloat4x4> palette, const SSkinnerInput &request, Threads::PAbstractPool &pool, bool synchronous)
	{
		QW_PROFILE_SCOPE_COLOR("AsyncSkinStart", 1.0f, 0.3f, 0.4f, 1.0f, 0);
		if (pool == nullptr)
			pool = Scheduler::DefaultPool();
		const CBaseSkinningStreams	*streams = request.m_SkinningStreams;
		if (streams == nullptr || streams->m_Count == 0 || streams->m_VertexCount == 0 || streams->m_Weights == nullptr || streams->m_Indices == nullptr)
			return;
		if (!CheckRequest(palette, request))
			return;
		CSkinJobPool		*jobPool = SkinningInternal::SkinJobPool();
		CSkinMergeJobPool	*mergePool = SkinningInternal::MergeJobPool();
		if (jobPool == nullptr || mergePool == nullptr)
			return;
		const u32	total = streams->m_VertexCount;

		// Runs the whole mesh on the calling thread. There is no merge job here, so the completion
		// callback is not called, the event is not triggered and no bounds are kept for
		// AsyncSkinWait; the pre-skin and post-skin callbacks still run.
		if (synchronous)
		{
			TRefPtr<CSkinJob>	job = jobPool->Take();
			if (job == nullptr)
				return;
			job->m_Input.CopyRequest(request);
			job->m_Input.m_SkinMatrices = palette.Data();
			job->m_Input.m_VertexStart = 0;
			job->m_Input.m_VertexCount = total;
			job->_SkinRange();
			return;
		}

		// One request in flight: its event must match one completion.
		if (m_MergeJob != nullptr)
			AsyncSkinWait(nullptr, true, pool);
		if (pool == nullptr)
			return;

		const u32	perJobMin = request.m_MinVerticesPerJob > 32 ? request.m_MinVerticesPerJob : 32;
		u32			jobs = 1;
		// Rounding up adds perJobMin - 1 in 32 bits. Where that sum would overflow, the request
		// stays with one job.
		if (u64(total) + perJobMin - 1 <= 0xFFFFFFFFull)
		{
			const u32	maxJobs = request.m_MaxJobs == 0 ? 1 : (request.m_MaxJobs > kMaxJobsPerRequest ? kMaxJobsPerRequest : request.m_MaxJobs);
			// 1003 vertices with a minimum of 300 and up to 8 jobs give (1003 + 299) / 300 = 4
			// jobs. Each takes 1003 / 4 = 250 vertices and the last takes the 3 left over as well,
			// 253 in all. The total is not zero here, so there is at least one job to divide by.
			const u32	wanted = (total + perJobMin - 1) / perJobMin;
			jobs = wanted < maxJobs ? wanted : maxJobs;
		}
		const u32	perJob = total / jobs;

		TRefPtr<CSkinMergeJob>	merge = mergePool->Take();
		if (merge == nullptr)
			return;
		merge->m_DoneEvent = &m_DoneEvent;
		merge->m_Input.CopyRequest(request);
		merge->m_Jobs.Clear();
		// The skinner's own reference keeps the merge job, and the bounds it will hold, until the
		// wait has read them.
		m_MergeJob = merge;

		PAsynchronousJob	skinJobs[kMaxJobsPerRequest];
		TRefPtr<CSkinJob>	taken[kMaxJobsPerRequest];
		// Without all its jobs the request completes empty: the merge job still runs.
		if (merge->m_Jobs.Reserve(jobs) && jobPool->TakeBatch(TMemoryView<TRefPtr<CSkinJob>>(taken, jobs)))
		{
			for (u32 i = 0; i < jobs; ++i)
			{
				CSkinJob	*job = taken[i].Get();
				job->m_Input.CopyRequest(request);
				// Only the pointer is kept, so the palette has to stay alive and unchanged until
				// the request is done.
				job->m_Input.m_SkinMatrices = palette.Data();
				job->m_Input.m_VertexStart = i * perJob;
				job->m_Input.m_VertexCount = i + 1 < jobs ? perJob : total - i * perJob;
				merge->AddDependency(job);		// a recycled job's inline dependents: no allocation
				merge->m_Jobs.PushBack(taken[i]);
				skinJobs[i] = job;
			}
			CAsynchronousJob::ResolveDependentsAndSubmit(pool, TMemoryView<const PAsynchronousJob>(skinJobs, jobs), nullptr);
		}
		// Released last, once every dependency is registered and m_Jobs is filled; released
		// earlier, the merge could run before the jobs whose bounds it reads.
		merge->RemoveDependentRefAndSubmit(pool);
		pool->WakeAll();
	}

	// Returns true once per request, when its result is collected. False means that nothing is in
	// flight or, without blocking, that the jobs are still running.
	bool	CSkeletalSkinnerSimple::AsyncSkinWait(CAABB *outBounds, bool blocking, Threads::PAbstractPool &pool)
	{
		if (m_MergeJob == nullptr)
			return false;
		if (blocking)
		{
			if (pool == nullptr)
				pool = Scheduler::DefaultPool();
			Threads::CWaitObject_Event	wait(&m_DoneEvent, "CSkeletalSkinnerSimple::AsyncSkinWait");
			if (pool != nullptr)
				pool->WaitForObject(wait);
			else
				m_DoneEvent.Wait();
		}
		else if (!m_DoneEvent.TryWait())
			return false;
		// The merge job writes its bounds before it triggers the event, so they are final here.
		// They must be copied before the reference is dropped, as the job may then be reused.
		if (outBounds != nullptr)
			*outBounds = m_MergeJob->m_Bounds;
		m_MergeJob = nullptr;
		return true;
	}
}
