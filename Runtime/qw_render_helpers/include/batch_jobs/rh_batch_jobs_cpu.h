// What the CPU batch drawers (billboards, ribbons, meshes) share, over the
// CPU drawer each of them embeds:
//  - TRendererBatchJobs_CPUBB: the renderer's additional inputs, copied at
//    Setup and handed to the pass, and the wait step (the drawer's tasks,
//    then the custom tasks);
//  - TRendererBatchJobs_ViewsCPUBB, for the drawers that build indices
//    (billboards, ribbons): the per-view outputs, the index scratch shared by
//    the sorting views, and the draw-call step (one call for the batch, or
//    one per view when the pass asks for it).
// The hosts keep deriving from the per-kind classes; these only hold the
// steps that are the same for every kind.
#pragma once

#include "rh_batch_drawer.h"
#include "rh_frame_collector.h"

namespace Flarewisp
{
	// False, with a warning, when a view-dependent batch has no view to be
	// built for.
	bool	HasViewsForViewDependentBatch(bool viewDependent, const SRendererBatchDrawPass &pass);

	template<typename TDrawer>
	class TRendererBatchJobs_CPUBB : public CRendererBatchDrawer_Std
	{
	public:
		bool	Step_WaitForBillboardingTasks(SRenderContext &ctx) override;

		TArray<SRendererAdditionalInput>	m_AdditionalInputs;

	protected:
		// The drawer is a member of the derived class: only its address is
		// taken here.
		explicit TRendererBatchJobs_CPUBB(TDrawer &drawer) : m_Drawer(drawer) {}
		// Copies the renderer's declared additional inputs (none when the copy
		// fails: the drawer still works without them) and hands them to the pass.
		void	_TakeAdditionalInputs(const CRendererDataBase &renderer);

		TDrawer	&m_Drawer;
	};

	template<typename TDrawer, typename TViewOutputs>
	class TRendererBatchJobs_ViewsCPUBB : public TRendererBatchJobs_CPUBB<TDrawer>
	{
	public:
		~TRendererBatchJobs_ViewsCPUBB() override;

		bool	Step_EmitDrawCalls(TArray<SDrawCallDesc> &drawCalls, TArray<u32> &viewMasks) override;
		// One draw call per view; sorting views cut into depth slices.
		virtual bool	EmitDrawCallsPerView(TArray<SDrawCallDesc> &drawCalls, TArray<u32> &viewMasks) = 0;
		// One draw call of the whole batch; false when the array cannot grow.
		bool	PushBackBatchDrawCall(TArray<SDrawCallDesc> &drawCalls);

		bool	m_IsViewDependent = false;
		u32		m_RequiredInputs = 0;
		TArray<TViewOutputs>	m_PerViewOutputs;
		bool	m_FlagIndexOutputs = false;
		void	*m_IndicesScratch = nullptr;		// 16-byte aligned
		u32		m_IndicesScratchSize = 0;
		u32		m_IndicesScratchCapacity = 0;

	protected:
		explicit TRendererBatchJobs_ViewsCPUBB(TDrawer &drawer) : TRendererBatchJobs_CPUBB<TDrawer>(drawer) {}
		// One entry per per-view entry of the pass, its view index set; clears
		// the index-output flag. False when the array cannot grow.
		bool	_ResizePerViewOutputs();
		// The scratch grown to hold `total` bytes (never shrunk); false beyond
		// 32 bits or when the allocation fails.
		bool	_GrowIndicesScratch(u64 total);
		TViewOutputs	*_ViewOutputs(u32 viewIndex);
	};
}
