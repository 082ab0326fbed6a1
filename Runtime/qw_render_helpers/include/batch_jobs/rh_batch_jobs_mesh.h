// CRendererBatchJobs_Mesh_CPUBB: the batch drawer of mesh renderers whose
// particles live in main memory. It decides which renderers share a batch and
// fills the host's per-instance buffers through its embedded CPU mesh drawer
// (rh_mesh_cpu.h): one transform per instance and, optionally, copies of
// additional inputs. Mesh instances are never view-dependent, have no indices
// and are not sliced.
//
// Host contract. A host derives its mesh batch drawer from this class, calls
// this class's Setup first from its own, and overrides:
//  - AllocBuffers (SRenderContext&): runs after Prepare. It reads
//    m_BB_Mesh.TotalParticleCount() (instances), m_BB_Mesh.m_PerMeshParticleCount
//    and m_PerMeshBufferOffset (instances and first instance of each
//    (LOD, submesh) bucket, levels in order) and m_DrawPass->m_ToGenerate
//    (m_GeneratedInputs = GenInput_MeshTransforms, m_AdditionalInputs).
//  - MapBuffers (SRenderContext&): runs after both execs were reset. It sets
//    exactly one transform output of m_Exec_Matrices (m_Matrices, 4x4 by
//    instance; m_PerMeshMatrices, one 4x4 view per bucket; m_Matrices4x3),
//    optionally m_MeshScale and m_PositionScale, and for additional inputs one
//    of the two lists of m_Exec_CopyField (its entries point at storage the
//    host keeps until the wait step).
//  - UnmapBuffers (SRenderContext&): after the draw calls were emitted.
//  - EmitDrawCall (SRenderContext&, const SDrawCallDesc&): each draw call
//    (one per batch, or one per view with per-view draw calls; no vertex or
//    index counts: the host draws its buckets from the counts above).
// A hook left at its default answers true. The outputs are complete after
// the wait step.
//
// Renderers share a batch when their meshes have the same submesh counts per
// level, their "General.Mesh" paths match (letter case aside, lengths
// equal), their "MeshAtlas" flags match, and their sort properties,
// additional inputs and cache flags are compatible.
//
// Everything runs on the render thread, except Setup and
// AreRenderersCompatible (under the collector's render-medium lock).
#pragma once

#include "rh_batch_jobs_cpu.h"
#include "rh_mesh_cpu.h"

namespace Flarewisp
{
	enum EGeneratedInputMesh : u32
	{
		GenInput_MeshTransforms = 1u << 9,		// one transform per instance
	};

	class CRendererBatchJobs_Mesh_CPUBB : public TRendererBatchJobs_CPUBB<Drawers::CMesh_CPU>
	{
	public:
		CRendererBatchJobs_Mesh_CPUBB();
		~CRendererBatchJobs_Mesh_CPUBB() override;

		bool	Setup(CRendererDataBase *renderer, CParticleRenderMedium *owner, CFrameCollector *collector, CStringId storageClass) override;
		bool	AreRenderersCompatible(const CRendererDataBase *a, const CRendererDataBase *b) const override;
		bool	Step_AllocBuffers(SRenderContext &ctx) override;
		bool	Step_MapBuffers(SRenderContext &ctx) override;
		bool	Step_LaunchTasks(SRenderContext &ctx, PPostRenderJob &postRender) override;

		Drawers::CMesh_CPU					m_BB_Mesh;
		Drawers::CMesh_Exec_Matrices		m_Exec_Matrices;
		Drawers::CMesh_Exec_CopyField		m_Exec_CopyField;
	};
}
