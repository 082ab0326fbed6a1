// CMeshNew's kd-tree, projection structure and traces on demand.
#include "ge_mesh.h"
#include "ge_mesh_kdtree.h"
#include "ge_mesh_projection.h"
#include "ge_ray_packet.h"
#include "ge_revududuzu.h"

#include "kr_mem.h"
#include "kr_perf_monitor.h"
#include "kr_profiler.h"

namespace Flarewisp
{
	namespace
	{
		const SUV2PCBuildSettings	kDefaultUVSettings;

		// A structure may exist and still be empty, since it is kept whatever its set-up gave.
		// Callers turn that case into null.
		bool	ProjectionUsable(const CMeshProjection *p)
		{
			return p != nullptr && p->TriangleCount() != 0 && p->Triangles() != nullptr && p->BarycentricTerms() != nullptr;
		}
	}

	// Builds a tree aside and publishes it once complete. If the build fails, or the old tree
	// can't be put on the retired list, the new one is deleted and the current one stays in use.
	bool	CMeshNew::BuildKdTree(const SKdTreeBuildConfig &config, bool force)
	{
		// SetupRuntimeStructs() and Trace() already hold this lock when they get here, so it has
		// to be one that the same thread can take again.
		CCriticalSectionScope	lock(m_KdTreeLock);
		CMeshKdTree	*current = m_KdTree.load(std::memory_order_acquire);
		if (current != nullptr && !force)
			return true;
		CMeshKdTree	*tree = Mem::New<CMeshKdTree>();
		if (tree == nullptr)
			return false;
		if (!CMeshKdTree::Build(*tree, m_Streams, config))
		{
			Mem::Delete(tree);
			return false;
		}
		// Traces may still walk the tree being replaced: it is kept until release.
		if (current != nullptr && m_RetiredKdTrees.PushBack(current) == kInvalidIndex)
		{
			Mem::Delete(tree);
			return false;
		}
		// The release store makes the finished tree visible together with its pointer to threads
		// that load it without the lock.
		m_KdTree.store(tree, std::memory_order_release);
		return true;
	}

	// Builds only what is still missing. Failures are not reported, so callers look at KdTree()
	// again afterwards.
	void	CMeshNew::SetupRuntimeStructs(bool buildSamplingStructs, bool buildKdTree)
	{
		if (buildKdTree)
		{
			CCriticalSectionScope	lock(m_KdTreeLock);
			const CMeshKdTree	*tree = KdTree();
			// A tree that exists but is not valid has to be forced, as BuildKdTree() otherwise
			// returns early for any existing tree.
			if (tree == nullptr || !tree->Valid())
				BuildKdTree(SKdTreeBuildConfig(), tree != nullptr);
		}
		// A negative area or volume marks a value not yet computed. This step ignores both flags,
		// so a first trace can pay for it too.
		if (m_SurfaceArea < 0.0f || m_Volume < 0.0f)
		{
			CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY, "Dynamically recomputing mesh surface/volume at runtime");
			if (m_Streams.VertexCount() != 0)
				RecomputeSurfaceAndVolume();
		}
		if (buildSamplingStructs)
		{
			if (SurfaceTable() == nullptr)
				BuildSurfaceSamplingStructs(false);
			// One tetrahedron takes four entries, so fewer leave nothing to sample.
			if (TetrahedronTable() == nullptr && m_Tetrahedra.Count() >= 4)
				BuildVolumeSamplingStructs(false);
			if (UVToPCoordsStructs() == nullptr)
				BuildUVToPCoordsStructs(kDefaultUVSettings, false);
		}
	}

	// Returns null both when the structure can't be allocated and when it came out empty. Later
	// calls find the kept structure and give the same answer without building again.
	const CMeshProjection	*CMeshNew::SetupProjectionAccel()
	{
		const CMeshProjection	*existing = Projection();
		if (existing != nullptr)
			return ProjectionUsable(existing) ? existing : nullptr;
		// The structure is built over the tree and kept as built: have the tree
		// first (outside the projection lock, which nests inside the tree's).
		if (KdTree() == nullptr)
			SetupRuntimeStructs(false, true);
		CCriticalSectionScope	lock(m_ProjectionLock);
		// Another thread may have stored a structure while this one waited for the lock, hence the
		// second look.
		CMeshProjection	*p = m_Projection.load(std::memory_order_acquire);
		if (p == nullptr)
		{
			p = Mem::New<CMeshProjection>();
			if (p == nullptr)
				return nullptr;
			// Kept whatever the set-up gives: an empty structure is not rebuilt.
			p->Setup(*this, CMeshProjection::DefaultSettings());
			// Stored only after Setup(), so the unlocked check at the top can't pick up a
			// half-built structure.
			m_Projection.store(p, std::memory_order_release);
		}
		return ProjectionUsable(p) ? p : nullptr;
	}

	// The first trace builds the tree, checking again under the lock so that threads arriving
	// together build it once. False is returned if there is still no tree.
	bool	CMeshNew::Trace(u32 options, const SSweptPointsBounds &packet, const SSweptPointsResults &results,
							const CFloat4 *normalRows, const CFloat4x4 *transform, u64 firstTag, u64 secondTag)
	{
		if (KdTree() == nullptr)
		{
			CCriticalSectionScope	lock(m_KdTreeLock);
			if (KdTree() == nullptr)
				SetupRuntimeStructs(false, true);
			if (KdTree() == nullptr)
				return false;
		}
		SKdTreeTraceQuery	query;
		query.m_Packet = packet;
		query.m_Results = results;
		query.m_FirstTag = firstTag;
		query.m_SecondTag = secondTag;
		// The query only borrows: the index stream belongs to this mesh, and the rows and
		// transform to the caller.
		query.m_IStream = &m_Streams.m_IStream;
		query.m_NormalRows = normalRows;
		query.m_Transform = transform;
		query.m_Recorder = TraceRecorder();
		return CMeshKdTree::Trace(*KdTree(), query, (options & 4) == 0);
	}

	// The same trace without normal rows or a transform; both are passed as null.
	bool	CMeshNew::Trace(u32 options, const SSweptPointsBounds &packet, const SSweptPointsResults &results, u64 firstTag, u64 secondTag)
	{
		return Trace(options, packet, results, nullptr, nullptr, firstTag, secondTag);
	}
}
