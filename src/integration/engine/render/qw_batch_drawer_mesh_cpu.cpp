/*
 * Draws a batch of mesh particles through Godot multimeshes, one bucket for each mesh of the
 * material. The runtime's jobs write one matrix per particle into m_Staging, and each bucket takes
 * its own slice of it. AllocBuffers must run first in a frame: it sets m_InstanceCount, the
 * staging size and the slices that MapBuffers and UnmapBuffers rely on. Other particle fields
 * travel beside the matrices through m_SimData, which EmitDrawCall binds to the material.
 */
#include "qw_batch_drawer_mesh_cpu.h"

#include "qw_surface_batch_drawer.h"
#include "qw_renderer_cache.h"
#include "core/qw_failed_condition.h"
#include "core/qw_renderer_material.h"
#include "internal/qw_scene.h"
#include "qw_frame_collector.h"
#include "qw_plugin.h"

#include "kr_mem.h"

#include <cstring>


namespace Flarewisp
{
	namespace
	{
		constexpr const char	*kSource = "[Flarewisp] src/integration/engine/render/qw_batch_drawer_mesh_cpu";
		using SurfaceDrawer::kNoDrawPass;
	}

	// Writes each matrix as three rows of four floats, turning its rows into columns. Row 3, the
	// translation, ends each written row: (5, 6, 7) lands in floats 3, 7 and 11. The matrix's
	// fourth column is left out.
	void	QWBatchDrawerMeshCPU::write_instances(const CFloat4x4 *matrices, u32 count, u8 *dst)
	{
		for (u32 i = 0; i < count; ++i)
		{
			const CFloat4x4	&m = matrices[i];
			float			out[12];
			for (u32 c = 0; c < 3; ++c)
			{
				out[4 * c + 0] = m[0][c];
				out[4 * c + 1] = m[1][c];
				out[4 * c + 2] = m[2][c];
				out[4 * c + 3] = m[3][c];
			}
			// An instance takes 48 bytes, twelve floats, so `dst` must hold 48 * count.
			memcpy(dst + 48ull * i, out, sizeof(out));
		}
	}

	QWBatchDrawerMeshCPU::~QWBatchDrawerMeshCPU()
	{
		// The tasks write into m_Staging, so they must have ended before it is freed below.
		m_BB_Mesh.WaitTasksAndClear(false);
		m_SimData.upload();
		m_SimData.destroy();
		Mem::_RawFree(m_Staging);
		m_Staging = nullptr;
	}

	bool	QWBatchDrawerMeshCPU::Setup(CRendererDataBase *renderer, CParticleRenderMedium *owner, CFrameCollector *collector, CStringId storageClass)
	{
		if (!CRendererBatchJobs_Mesh_CPUBB::Setup(renderer, owner, collector, storageClass))
			return false;
		// The buffer first: a drawer whose set-up fails still runs its steps.
		m_SimData.setup(kSource);
		m_OwnerScene = QWPlugin::get_scene();
		if (m_OwnerScene == nullptr)
			return false;
		m_Material = m_OwnerScene->GetOrCreateMaterial(renderer);
		const bool	hasMesh = m_Material != nullptr && m_Material->mesh.is_valid();
		// Two levels of three meshes make six buckets. Without a mesh one bucket is still made, so
		// that m_Buckets[0] exists below, and Setup then returns false.
		const u32	buckets = hasMesh ? m_Material->mesh_level_count() * m_Material->meshes_per_level() : 1;
		for (u32 b = 0; b < buckets; ++b)
		{
			m_Buckets.push_back(QWMeshBucket());
			m_Buckets[b].create(m_OwnerScene, hasMesh ? m_Material : nullptr, hasMesh ? m_Material->bucket_mesh(b, buckets) : godot::Ref<godot::Mesh>());
		}
		m_MultiMesh = m_Buckets[0].m_MultiMesh;
		return hasMesh;
	}

	void	QWBatchDrawerMeshCPU::ReleaseRenderResources()
	{
		for (QWMeshBucket &bucket : m_Buckets)
			bucket.release(m_OwnerScene);
		m_Buckets.clear();
		// This is a copy of the first bucket's handle, so it is cleared along with the buckets and
		// not freed separately.
		m_MultiMesh = godot::RID();
		m_SimData.destroy();
	}

	bool	QWBatchDrawerMeshCPU::AreRenderersCompatible(const CRendererDataBase *a, const CRendererDataBase *b) const
	{
		return CRendererBatchJobs_Mesh_CPUBB::AreRenderersCompatible(a, b) && SurfaceDrawer::compatible(a, b);
	}

	bool	QWBatchDrawerMeshCPU::AllocBuffers(SRenderContext &)
	{
		if (!report_failed_condition("AllocBuffers", kSource, __LINE__, m_DrawPass != nullptr, "%s", kNoDrawPass))
			return false;
		u32	count = m_BB_Mesh.TotalParticleCount();
		// When the two counts differ, the mismatch is reported and the draw pass's count is used.
		if (!report_failed_condition("AllocBuffers", kSource, __LINE__, m_DrawPass->m_TotalParticleCount == count,
				"Condition \"m_DrawPass->m_TotalParticleCount == m_BB_Mesh.TotalParticleCount()\" is false."))
			count = m_DrawPass->m_TotalParticleCount;
		m_InstanceCount = count;
		if (count > m_StagingCapacity)
		{
			// The first allocation is exact; later ones add half again plus eight, so a need of
			// 100 gives 158 and small rises do not allocate each time. The old matrices are not
			// carried over.
			const u64	capacity = m_Staging == nullptr ? u64(count) : u64(count) + count / 2 + 8;
			// The limit keeps the cast to u32 exact. The old buffer is freed only once the new one
			// exists, so a failed allocation leaves buffer and capacity matching.
			void		*grown = capacity <= 0xFFFFFFFFull ? Mem::_RawAlloc(capacity * sizeof(CFloat4x4), 16) : nullptr;
			if (grown == nullptr)
				return false;
			Mem::_RawFree(m_Staging);
			m_Staging = static_cast<CFloat4x4*>(grown);
			m_StagingCapacity = u32(capacity);
		}
		// Each bucket draws its slice of the transforms, which the runtime
		// laid out bucket after bucket; without buckets the one slice is all.
		const TArray<u32>	&counts = m_BB_Mesh.m_PerMeshParticleCount;
		const TArray<u32>	&offsets = m_BB_Mesh.m_PerMeshBufferOffset;
		for (u32 b = 0; b < m_Buckets.size(); ++b)
		{
			// These defaults serve a runtime without per-mesh counts: bucket 0 draws all
			// instances, the others none.
			u32	first = 0;
			u32	n = b == 0 ? count : 0;
			if (counts.Count() != 0)
			{
				// A bucket beyond either list gets an empty slice.
				first = b < counts.Count() && b < offsets.Count() ? offsets[b] : 0;
				n = b < counts.Count() && b < offsets.Count() ? counts[b] : 0;
			}
			// `first` is clamped before it is subtracted, as count - first would otherwise wrap.
			// With 100 instances, a slice of 20 from 90 is cut to 10.
			first = first < count ? first : count;
			n = n < count - first ? n : count - first;
			if (!m_Buckets[b].size(first, n))
				return false;
		}
		return m_SimData.layout(*m_DrawPass, count);
	}

	bool	QWBatchDrawerMeshCPU::MapBuffers(SRenderContext &)
	{
		if (!report_failed_condition("MapBuffers", kSource, __LINE__, m_DrawPass != nullptr, "%s", kNoDrawPass))
			return false;
		// The view covers the instances in use, not the larger capacity.
		m_Exec_Matrices.m_Matrices = TStridedMemoryView<CFloat4x4>(m_Staging, m_InstanceCount, sizeof(CFloat4x4));
		m_Exec_Matrices.m_MeshScale = kSizeFactor;
		m_Exec_Matrices.m_PositionScale = 1.0f;
		if (!m_SimData.map(*m_DrawPass, m_InstanceCount))
			return false;
		const TMemoryView<const QWSimDataStreams::SCopyEntry>	entries = m_SimData.mapped_entries();
		if (entries.Count() == 0)
			return true;
		if (!m_CopyOutputs.Resize(entries.Count()))
			return false;
		for (u32 i = 0; i < entries.Count(); ++i)
		{
			m_CopyOutputs[i].m_AdditionalInputIndex = entries[i].m_AdditionalInputIndex;
			m_CopyOutputs[i].m_Output = TStridedMemoryView<u8>(entries[i].m_Output.m_Data, entries[i].m_Output.m_Count, entries[i].m_Output.m_Stride);
		}
		// The view points into m_CopyOutputs, so that array must not be resized before the jobs
		// are done with it.
		m_Exec_CopyField.m_FieldsToCopy = TStridedMemoryView<const Drawers::SMesh_CopyFieldOutput>(m_CopyOutputs.Data(), m_CopyOutputs.Count(), sizeof(Drawers::SMesh_CopyFieldOutput));
		return true;
	}

	bool	QWBatchDrawerMeshCPU::UnmapBuffers(SRenderContext &)
	{
		// Each bucket is given the start of the whole buffer, since its slice was already set by
		// size() in AllocBuffers.
		for (QWMeshBucket &bucket : m_Buckets)
			bucket.write(m_Staging);
		m_SimData.upload();
		return true;
	}

	bool	QWBatchDrawerMeshCPU::EmitDrawCall(SRenderContext &ctx, const SDrawCallDesc &drawCall)
	{
		if (m_OwnerScene == nullptr || m_Material == nullptr)
			return false;
		const QWRendererCache	*cache = SurfaceDrawer::first_cache(drawCall, kSource);
		// No cache means nothing is drawn, yet the call counts as handled; a missing scene or
		// material above is a failure.
		if (cache == nullptr)
			return true;
		// One box, covering the whole draw call, serves every bucket.
		const godot::AABB	box = QWMeshSurface::to_aabb(SurfaceDrawer::draw_bounds(m_DrawPass, drawCall));
		const godot::RID	&scenario = static_cast<const SQWRenderContext&>(ctx).m_Scenario;
		for (QWMeshBucket &bucket : m_Buckets)
			bucket.emit(m_OwnerScene, scenario, box);
		// The material's values and the simulation data go through the same m_Parameters, with the
		// atlas taken from the first cache of the draw call.
		m_Parameters.apply_material(*m_Material, &cache->AtlasBuffer());
		m_SimData.bind(m_Material->material, m_Parameters);
		return true;
	}
}
