// The CPU mesh batch drawer: batch compatibility, and the steps that size,
// fill and register the execs of its CPU mesh drawer.
#include "rh_batch_jobs_mesh.h"
#include "rh_batch_jobs_billboard.h"
#include "rh_renderer_property_names.h"

#include "kr_profiler_scope.h"
#include "ps_storage.h"

namespace Flarewisp
{
	namespace
	{
		namespace Ids = RendererPropertyIds::Module;

		const TArray<u32>	&_SubMeshCounts(const CRendererDataBase &r)
		{
			// A static empty array, so that the returned reference outlives the call when there is
			// no cache.
			static const TArray<u32>	kNone;
			return r.m_RendererCache != nullptr ? r.m_RendererCache->m_SubMeshCounts : kNone;
		}

		// The mesh paths, letter case aside; an absent path is the empty one.
		bool	_SameMeshPath(const CRendererDataBase &a, const CRendererDataBase &b)
		{
			const CString	*pa = a.Declaration().GetPropertyValuePath(Ids::General_Mesh, nullptr);
			const CString	*pb = b.Declaration().GetPropertyValuePath(Ids::General_Mesh, nullptr);
			const CString	empty;
			const CString	&sa = pa != nullptr ? *pa : empty;
			const CString	&sb = pb != nullptr ? *pb : empty;
			// Lengths are compared first, so paths of different length skip the character
			// comparison.
			return sa.Length() == sb.Length() && sa.Equals(sb, true);
		}
	}

	CRendererBatchJobs_Mesh_CPUBB::CRendererBatchJobs_Mesh_CPUBB() : TRendererBatchJobs_CPUBB(m_BB_Mesh) {}

	// The drawer's tasks use the exec members, so they must end before those are destroyed.
	CRendererBatchJobs_Mesh_CPUBB::~CRendererBatchJobs_Mesh_CPUBB()
	{
		m_BB_Mesh.WaitTasksAndClear(false);
	}

	bool	CRendererBatchJobs_Mesh_CPUBB::Setup(CRendererDataBase *renderer, CParticleRenderMedium *owner, CFrameCollector *collector, CStringId storageClass)
	{
		if (!CRendererBatchDrawer_Std::Setup(renderer, owner, collector, storageClass))
			return false;
		// Accepts only mesh renderers whose particles are in main memory.
		if (storageClass != CParticleStorage_MainMemory::StaticStorageClass() || m_DrawPass->m_RendererClass != Renderer_Mesh)
			return false;
		// The copy is taken at setup, so the pass views the drawer's own list and not the
		// renderer's declaration.
		_TakeAdditionalInputs(*renderer);
		m_DrawPass->m_ToGenerate.m_GeneratedInputs = GenInput_MeshTransforms;
		return true;
	}

	// Renderers share a batch only if they draw the same mesh with the same submesh counts, and
	// also agree on the atlas, sorting, additional inputs and cache flags. A renderer without a
	// cache has no submesh counts and flags of 0, so it can match only one whose counts are empty
	// too.
	bool	CRendererBatchJobs_Mesh_CPUBB::AreRenderersCompatible(const CRendererDataBase *a, const CRendererDataBase *b) const
	{
		const TArray<u32>	&ca = _SubMeshCounts(*a);
		const TArray<u32>	&cb = _SubMeshCounts(*b);
		if (ca.Count() != cb.Count())
			return false;
		// The counts must agree slot by slot: 2, 3 and 3, 2 have the same total but are not
		// compatible.
		for (u32 l = 0; l < ca.Count(); ++l)
		{
			if (ca[l] != cb[l])
				return false;
		}
		if (!_SameMeshPath(*a, *b))
			return false;
		if (a->Declaration().GetPropertyValueB(Ids::MeshAtlas) != b->Declaration().GetPropertyValueB(Ids::MeshAtlas))
			return false;
		if (!AreSortPropertiesCompatible(*a, *b) || !AreAdditionalInputsEqual(*a, *b))
			return false;
		const u16	fa = a->m_RendererCache != nullptr ? a->m_RendererCache->m_Flags : 0;
		const u16	fb = b->m_RendererCache != nullptr ? b->m_RendererCache->m_Flags : 0;
		return AreCacheFlagsCompatible(fa, fb);
	}

	// Prepare comes first so that the drawer has taken in this pass's requests before buffers are
	// allocated; if it fails, nothing is allocated.
	bool	CRendererBatchJobs_Mesh_CPUBB::Step_AllocBuffers(SRenderContext &ctx)
	{
		QW_PROFILE_SCOPE("Step_AllocBuffers");
		const SRendererBatchDrawPass	&pass = *m_DrawPass;
		const TMemoryView<const Drawers::SMesh_DrawRequest* const>	requests(reinterpret_cast<const Drawers::SMesh_DrawRequest* const*>(pass.m_DrawRequests.Data()), pass.m_DrawRequests.Count());
		if (!m_BB_Mesh.Prepare(requests))
			return false;
		return AllocBuffers(ctx);
	}

	bool	CRendererBatchJobs_Mesh_CPUBB::Step_MapBuffers(SRenderContext &ctx)
	{
		// Outputs of the previous pass are dropped before MapBuffers, so that the tests in
		// Step_LaunchTasks see only what this pass mapped.
		m_Exec_Matrices.Reset();
		m_Exec_CopyField.Reset();
		return MapBuffers(ctx);
	}

	// Registers the execs, then starts the custom tasks, then the drawer. Any failure returns
	// before the drawer is launched.
	bool	CRendererBatchJobs_Mesh_CPUBB::Step_LaunchTasks(SRenderContext &, PPostRenderJob &postRender)
	{
		// An exec whose outputs do not agree is left out without failing the step; only a failed
		// registration does.
		if (m_Exec_CopyField.OutputsAgree() && !m_BB_Mesh.AddExecAfterAllPages(&m_Exec_CopyField))
			return false;
		// The matrices exec is added only when transforms are asked for and it has exactly one
		// output; with none or several it is skipped and the step goes on.
		if ((m_DrawPass->m_ToGenerate.m_GeneratedInputs & GenInput_MeshTransforms) != 0 && m_Exec_Matrices.OutputCount() == 1 &&
			!m_BB_Mesh.AddExecPage(&m_Exec_Matrices))
			return false;
		if (!LaunchCustomTasks())
			return false;
		// Launched last, because the drawer's tasks run the execs registered above.
		m_BB_Mesh.LaunchTasks(postRender.Get(), true);
		return true;
	}
}
