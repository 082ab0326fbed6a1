// The steps every CPU batch drawer shares, built once for the three drawers.
#include "rh_batch_jobs_cpu.h"
#include "rh_batch_jobs_billboard.h"
#include "rh_batch_jobs_ribbon.h"
#include "rh_batch_jobs_mesh.h"
#include "rh_render_helpers.h"

#include "kr_log.h"
#include "kr_mem.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	// A batch that does not depend on the view passes even without views.
	bool	HasViewsForViewDependentBatch(bool viewDependent, const SRendererBatchDrawPass &pass)
	{
		if (!viewDependent || (pass.m_Views.Data() != nullptr && pass.m_Views.Count() != 0))
			return true;
		CLog::Log(LogLevel_Warning, CRenderHelpersInternals::m_LogClass, "View dependent geometry cannot be generated: no views were provided");
		return false;
	}

	// Waits for the drawer's own tasks, then for the custom ones, whose result is returned. The
	// wait call is chosen at compile time: drawers without a WaitTasks use WaitTasksAndClear.
	template<typename TDrawer>
	bool	TRendererBatchJobs_CPUBB<TDrawer>::Step_WaitForBillboardingTasks(SRenderContext &)
	{
		QW_PROFILE_SCOPE("Step_WaitForBillboardingTasks");
		// The results stay readable until the drawer's next Prepare.
		if constexpr (requires(TDrawer &d) { d.WaitTasks(false); })
			m_Drawer.WaitTasks(false);
		else
			m_Drawer.WaitTasksAndClear(false);
		return this->WaitForCustomTasks();
	}

	template<typename TDrawer>
	void	TRendererBatchJobs_CPUBB<TDrawer>::_TakeAdditionalInputs(const CRendererDataBase &renderer)
	{
		const TArray<SRendererAdditionalInput>	&declared = renderer.Declaration().m_AdditionalInputs;
		// When both share the same storage, or both are null, the copy is skipped, since clearing
		// the member would also clear the source.
		if (m_AdditionalInputs.Data() != declared.Data())
		{
			m_AdditionalInputs.Clear();
			if (!m_AdditionalInputs.Copy(declared))
				m_AdditionalInputs.Clear();
		}
		// The pass only views the member's storage, so the view is taken after the copy, and the
		// member must not change while the pass uses it.
		this->m_DrawPass->m_ToGenerate.m_AdditionalInputs = TMemoryView<const SRendererAdditionalInput>(m_AdditionalInputs.Data(), m_AdditionalInputs.Count());
	}

	//----------------------------------------------------------------------------

	template<typename TDrawer, typename TViewOutputs>
	TRendererBatchJobs_ViewsCPUBB<TDrawer, TViewOutputs>::~TRendererBatchJobs_ViewsCPUBB()
	{
		// The derived class waited for the drawer's tasks, the last users.
		Mem::_RawFree(m_IndicesScratch);
		m_IndicesScratch = nullptr;
	}

	// Without per-view draw calls, one draw call serves every view and no view mask is added.
	template<typename TDrawer, typename TViewOutputs>
	bool	TRendererBatchJobs_ViewsCPUBB<TDrawer, TViewOutputs>::Step_EmitDrawCalls(TArray<SDrawCallDesc> &drawCalls, TArray<u32> &viewMasks)
	{
		if (this->m_DrawPass->m_PerViewDrawCalls)
			return EmitDrawCallsPerView(drawCalls, viewMasks);
		return PushBackBatchDrawCall(drawCalls);
	}

	template<typename TDrawer, typename TViewOutputs>
	bool	TRendererBatchJobs_ViewsCPUBB<TDrawer, TViewOutputs>::PushBackBatchDrawCall(TArray<SDrawCallDesc> &drawCalls)
	{
		const u32	index = PushBackDrawCall(drawCalls);
		if (index == kInvalidIndex)
			return false;
		SDrawCallDesc	&dc = drawCalls[index];
		// The common setup runs first, and the batch totals are then written over it.
		this->SetupDrawCallDesc(dc);
		dc.m_VertexCount = this->m_Drawer.m_TotalVertices;
		dc.m_IndexStart = 0;
		dc.m_IndexCount = this->m_Drawer.m_TotalIndices;
		return true;
	}

	template<typename TDrawer, typename TViewOutputs>
	bool	TRendererBatchJobs_ViewsCPUBB<TDrawer, TViewOutputs>::_ResizePerViewOutputs()
	{
		// Cleared before resizing so that no entry carries over the outputs of the previous pass.
		m_PerViewOutputs.Clear();
		m_FlagIndexOutputs = false;
		const TArray<u64>	&perView = this->m_DrawPass->m_ToGenerate.m_PerViewGeneratedInputs;
		const u32	n = perView.Count();
		if (n > m_PerViewOutputs.Capacity())
		{
			// The first allocation is exact and later ones leave room: 4 views reserve 4, and
			// going to 6 then reserves 6 + 3 + 8 = 17.
			const u64	capacity = m_PerViewOutputs.Capacity() == 0 ? u64(n) : u64(n) + n / 2 + 8;
			if (!m_PerViewOutputs.Reserve(capacity))
				return false;
		}
		if (!m_PerViewOutputs.Resize(n))
			return false;
		for (u32 j = 0; j < n; ++j)
			m_PerViewOutputs[j].m_ViewIndex = u32(perView[j] >> 32);
		return true;
	}

	// Makes the scratch hold at least total bytes and never shrinks it. Old contents are not kept,
	// so it must be called before any exec is given a part of the block.
	template<typename TDrawer, typename TViewOutputs>
	bool	TRendererBatchJobs_ViewsCPUBB<TDrawer, TViewOutputs>::_GrowIndicesScratch(u64 total)
	{
		if (total > 0xFFFFFFFFull)
			return false;
		const u32	T = u32(total);
		if (T <= m_IndicesScratchCapacity)
			return true;
		// With 600 bytes held, a request for 1000 allocates 1000 + 500 + 8 = 1508.
		const u64	capacity = m_IndicesScratchCapacity == 0 ? u64(T) : u64(T) + T / 2 + 8;
		void		*grown = Mem::_RawAlloc(capacity, 16);
		if (grown == nullptr)
			return false;
		// The old block is freed only once the new one exists, so after a failure the scratch and
		// its capacity still match.
		Mem::_RawFree(m_IndicesScratch);
		m_IndicesScratch = grown;
		m_IndicesScratchCapacity = u32(capacity);
		return true;
	}

	// Adds the shared index exec, starts the custom tasks, and launches the drawer last, when its
	// list of execs is complete. If the custom tasks fail to start, the drawer is not launched.
	template<typename TDrawer, typename TViewOutputs>
	bool	TRendererBatchJobs_ViewsCPUBB<TDrawer, TViewOutputs>::_LaunchSharedAndDrawer(u64 generatedInputs, PPostRenderJob &postRender)
	{
		if ((generatedInputs & GenInput_Indices) != 0 && m_Exec_Indices.HasIndexBuffer())
		{
			// Shared indices serve several views and cannot follow the order of one, so they are
			// left unsorted and need no scratch.
			m_Exec_Indices.m_SortMode = 0;
			AddIndicesExec(m_Exec_Indices, this->m_Drawer, nullptr, 0);
		}
		if (!this->LaunchCustomTasks())
			return false;
		this->m_Drawer.LaunchTasks(postRender.Get(), true);
		return true;
	}

	// Searches by the stored view index, not by position; null means the view has no entry.
	template<typename TDrawer, typename TViewOutputs>
	TViewOutputs	*TRendererBatchJobs_ViewsCPUBB<TDrawer, TViewOutputs>::_ViewOutputs(u32 viewIndex)
	{
		for (TViewOutputs &o : m_PerViewOutputs)
		{
			if (o.m_ViewIndex == viewIndex)
				return &o;
		}
		return nullptr;
	}

	// The template bodies are in this file, so a new drawer type needs its own instantiation here
	// to link. The mesh drawer has no per-view outputs and takes only the base.
	template class TRendererBatchJobs_CPUBB<Drawers::CBillboard_CPU>;
	template class TRendererBatchJobs_CPUBB<Drawers::CRibbon_CPU>;
	template class TRendererBatchJobs_CPUBB<Drawers::CMesh_CPU>;
	template class TRendererBatchJobs_ViewsCPUBB<Drawers::CBillboard_CPU, SBillboardViewOutputs>;
	template class TRendererBatchJobs_ViewsCPUBB<Drawers::CRibbon_CPU, SRibbonViewOutputs>;
}
