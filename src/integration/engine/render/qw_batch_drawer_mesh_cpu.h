// QWBatchDrawerMeshCPU: one batch of mesh particles drawn into Godot as a
// MultiMesh of the renderer's Godot mesh, one instance per particle. The
// runtime's mesh batch jobs write one 4x4 transform per particle (rows: x, y,
// z axes scaled by the particle's scale, translation) into a 16-byte aligned
// staging array; UnmapBuffers converts them to
// Godot's 3D instance layout (per row x, y, z: the three axes' component,
// then the translation's; 48 bytes) and EmitDrawCall writes the whole
// instance array into the MultiMesh's GPU buffer with one buffer_update.
//
// Per frame: AllocBuffers grows the staging (exactly the count at first,
// then count + count / 2 + 8), sizes the instance data and allocates the
// MultiMesh data for the count (every frame: the buffer is rewritten whole),
// and lays out the simulation data streams; MapBuffers hands out the
// staging (stride 64) and the copy entries. EmitDrawCall sets the custom
// AABB, uploads, refreshes the material, binds the simulation data (no
// "in_total_particle_count") and attaches the scene's instance.
//
// Set-up fails when the renderer's material record holds no Godot mesh.
#pragma once

#include "qw_sim_data_streams.h"

#include "rh_batch_jobs_mesh.h"

#include <godot/variant/packed_byte_array.hpp>
#include <godot/variant/rid.hpp>

namespace Flarewisp
{
	class QWScene;
	class QWRendererMaterial;

	class QWBatchDrawerMeshCPU : public CRendererBatchJobs_Mesh_CPUBB
	{
	public:
		// Godot draws the renderer's mesh as it was imported: a particle of
		// scale 1 shows it at its own size, and no factor enlarges the axes
		// beyond the particle's scale.
		static constexpr float	kSizeFactor = 1.0f;

		QWBatchDrawerMeshCPU() = default;
		~QWBatchDrawerMeshCPU() override;

		bool	Setup(CRendererDataBase *renderer, CParticleRenderMedium *owner, CFrameCollector *collector, CStringId storageClass) override;
		void	ReleaseRenderResources() override;
		bool	AreRenderersCompatible(const CRendererDataBase *a, const CRendererDataBase *b) const override;
		bool	EmitDrawCall(SRenderContext &ctx, const SDrawCallDesc &drawCall) override;
		bool	AllocBuffers(SRenderContext &ctx) override;
		bool	MapBuffers(SRenderContext &ctx) override;
		bool	UnmapBuffers(SRenderContext &ctx) override;

		// The rows of `count` 4x4 matrices into `count` 48-byte Godot instances.
		static void	write_instances(const CFloat4x4 *matrices, u32 count, u8 *dst);

		u32							m_InstanceCount = 0;
		QWScene						*m_OwnerScene = nullptr;
		const QWRendererMaterial	*m_Material = nullptr;
		godot::RID					m_MultiMesh;
		CFloat4x4					*m_Staging = nullptr;		// kernel memory, 16-byte aligned
		u32							m_StagingCapacity = 0;
		godot::PackedByteArray		m_InstanceData;
		QWSimDataStreams			m_SimData;

	private:
		TArray<Drawers::SMesh_CopyFieldOutput>	m_CopyOutputs;
	};
}
