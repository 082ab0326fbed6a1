// QWBatchDrawerMeshCPU: one batch of mesh particles drawn into Godot as
// MultiMeshes of the renderer's Godot meshes, one instance per particle. The
// runtime's mesh batch jobs write one 4x4 transform per particle (rows: x, y,
// z axes scaled by the particle's scale, translation) into a 16-byte aligned
// staging array, bucket after bucket: its (level of detail, mesh) buckets,
// one per mesh of the file a particle may name ("MeshAtlas" and
// "General.MeshID", or "MeshLOD"), else one drawing the whole file
// (QWRendererMaterial::bucket_mesh). Each bucket is one QWMeshBucket, a
// MultiMesh of its mesh; UnmapBuffers converts its slice of the transforms to
// Godot's 3D instance layout (per row x, y, z: the three axes' component,
// then the translation's; 48 bytes) and EmitDrawCall writes them into its
// MultiMesh's GPU buffer with one buffer_update.
//
// Per frame: AllocBuffers grows the staging (exactly the count at first,
// then count + count / 2 + 8), gives each bucket its slice (QWMeshBucket::
// size: allocation with room to spare, visible count), and lays out the
// simulation data streams; MapBuffers hands out the staging (stride 64) and
// the copy entries. EmitDrawCall sets each bucket's custom AABB when it
// changed, uploads its visible instances, sends the material what changed,
// binds the simulation data (no "in_total_particle_count") and attaches the
// instances of the buckets that drew (QWScene::AttachDrawn).
//
// Set-up fails when the renderer's material record holds no Godot mesh; the
// first bucket's MultiMesh is made all the same, and draws nothing.
#pragma once

#include "qw_mesh_bucket.h"
#include "qw_sim_data_streams.h"

#include "rh_batch_jobs_mesh.h"

#include <godot/templates/local_vector.hpp>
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
		godot::LocalVector<QWMeshBucket>	m_Buckets;
		godot::RID					m_MultiMesh;				// the first bucket's
		CFloat4x4					*m_Staging = nullptr;		// kernel memory, 16-byte aligned
		u32							m_StagingCapacity = 0;
		QWSimDataStreams			m_SimData;
		QWShaderParameters			m_Parameters;				// what the drawer has given its material

	private:
		TArray<Drawers::SMesh_CopyFieldOutput>	m_CopyOutputs;
	};
}
