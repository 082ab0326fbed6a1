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
// then count + count / 2 + 8), sizes the instance data, allocates the
// MultiMesh when the particles outgrow it or fall below a quarter of it
// (with the same room to spare: Godot makes a new buffer at each
// allocation), sets its visible count when it changed, and lays out the
// simulation data streams; MapBuffers hands out the staging (stride 64) and
// the copy entries. EmitDrawCall sets the custom AABB when it changed,
// uploads the visible instances, sends the material what changed, binds
// the simulation data (no "in_total_particle_count") and attaches the
// scene's instance (QWScene::AttachDrawn).
//
// Set-up fails when the renderer's material record holds no Godot mesh.
#pragma once

#include "qw_sim_data_streams.h"

#include "rh_batch_jobs_mesh.h"

#include <godot/variant/aabb.hpp>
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

		// Godot counts a MultiMesh's instances in 32 signed bits.
		static constexpr u32		kMaxInstances = 0x7FFFFFFFu;

		u32							m_InstanceCount = 0;
		u32							m_AllocatedInstances = 0;	// the MultiMesh's instance count
		s64							m_VisibleInstances = -1;	// the visible count last set (-1: none)
		QWScene						*m_OwnerScene = nullptr;
		const QWRendererMaterial	*m_Material = nullptr;
		godot::RID					m_MultiMesh;
		CFloat4x4					*m_Staging = nullptr;		// kernel memory, 16-byte aligned
		u32							m_StagingCapacity = 0;
		godot::PackedByteArray		m_InstanceData;
		QWSimDataStreams			m_SimData;
		QWShaderParameters			m_Parameters;		// what the drawer has given its material
		bool						m_HasBox = false;
		godot::AABB					m_Box;				// the custom AABB last set

	private:
		TArray<Drawers::SMesh_CopyFieldOutput>	m_CopyOutputs;
	};
}
