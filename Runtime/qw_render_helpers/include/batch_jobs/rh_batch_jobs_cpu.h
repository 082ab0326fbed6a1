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
	// What a batch generates (the pass's m_GeneratedInputs and per-view bits).
	enum EGeneratedInput : u32
	{
		GenInput_Indices = 1u << 0,
		GenInput_Position = 1u << 1,
		GenInput_Normal = 1u << 2,
		GenInput_Tangent = 1u << 3,
		GenInput_UV0 = 1u << 4,
		GenInput_UV1 = 1u << 5,
		GenInput_CacheBit7 = 1u << 17,		// passed on to the host only
		GenInput_ViewDependentBillboards = GenInput_Position | GenInput_Normal | GenInput_Tangent,
	};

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

		typedef decltype(TViewOutputs::m_Exec_Indices)	TExec_Indices;
		typedef decltype(TViewOutputs::m_Exec_Geometry)	TExec_Geometry;

		bool	m_IsViewDependent = false;
		u32		m_RequiredInputs = 0;
		TArray<TViewOutputs>	m_PerViewOutputs;
		// The view-independent index and geometry execs.
		TExec_Indices	m_Exec_Indices;
		TExec_Geometry	m_Exec_Geometry;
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
		// The end of a launch: the shared index exec when the batch generates
		// indices (never sorted: sorting views have their own), the custom
		// tasks, then the drawer's tasks.
		bool	_LaunchSharedAndDrawer(u64 generatedInputs, PPostRenderJob &postRender);
		// Readies the per-view execs of a launch: a view entry whose inputs
		// (inputsOf (entry index, outputs)) build positions gets its view's
		// matrix and goes to addGeometry (outputs); one that builds indices
		// gets its view's position as sort origin, and with per-view draw calls
		// the first request's auto-sort bit (firstFlags bit 1) turns the
		// drawer's auto-sort on. Returns the scratch bytes of those index execs.
		template<typename FInputs, typename FAddGeometry>
		u64		_SetupViewExecs(bool hasFirst, u32 firstFlags, FInputs &&inputsOf, FAddGeometry &&addGeometry);
		// Registers the index exec of every view entry that builds indices,
		// each sorting one with its own share of the scratch from `cursor` on.
		template<typename FInputs>
		void	_AddViewIndexExecs(u8 *cursor, FInputs &&inputsOf);
	};

	template<typename TDrawer, typename TViewOutputs>
	template<typename FInputs>
	void	TRendererBatchJobs_ViewsCPUBB<TDrawer, TViewOutputs>::_AddViewIndexExecs(u8 *cursor, FInputs &&inputsOf)
	{
		for (u32 j = 0; j < m_PerViewOutputs.Count(); ++j)
		{
			TViewOutputs	&o = m_PerViewOutputs[j];
			if ((inputsOf(j, o) & GenInput_Indices) == 0 || !o.m_Exec_Indices.HasIndexBuffer())
				continue;
			const u32	need = IndicesScratchSize(o.m_Exec_Indices, this->m_Drawer);
			AddIndicesExec(o.m_Exec_Indices, this->m_Drawer, need != 0 ? cursor : nullptr, need);
			cursor += need;
		}
	}

	template<typename TDrawer, typename TViewOutputs>
	template<typename FInputs, typename FAddGeometry>
	u64		TRendererBatchJobs_ViewsCPUBB<TDrawer, TViewOutputs>::_SetupViewExecs(bool hasFirst, u32 firstFlags, FInputs &&inputsOf, FAddGeometry &&addGeometry)
	{
		const SRendererBatchDrawPass	&pass = *this->m_DrawPass;
		u64		total = 0;
		for (u32 j = 0; j < m_PerViewOutputs.Count(); ++j)
		{
			TViewOutputs	&o = m_PerViewOutputs[j];
			const u32	inputs = inputsOf(j, o);
			const bool	haveView = o.m_ViewIndex < pass.m_Views.Count();
			if ((inputs & GenInput_Position) != 0 && haveView && o.m_Exec_Geometry.OutputsAgree())
			{
				o.m_Exec_Geometry.m_ViewMatrix = pass.m_Views[o.m_ViewIndex].m_InvViewMatrix;
				addGeometry(o);
			}
			if ((inputs & GenInput_Indices) != 0 && o.m_Exec_Indices.HasIndexBuffer())
			{
				if (pass.m_PerViewDrawCalls && hasFirst)
					this->m_Drawer.m_AutoSort |= (firstFlags & 2) != 0;
				if (haveView)
				{
					const CFloat4	&position = pass.m_Views[o.m_ViewIndex].m_InvViewMatrix[3];
					o.m_Exec_Indices.m_SortOrigin = CFloat3(position.x(), position.y(), position.z());
				}
				total += IndicesScratchSize(o.m_Exec_Indices, this->m_Drawer);
			}
		}
		return total;
	}
}
