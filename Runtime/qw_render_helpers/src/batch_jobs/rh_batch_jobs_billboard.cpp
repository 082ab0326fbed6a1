// The CPU billboard batch drawer: generated inputs, batch compatibility, and
// the steps that size, fill and register the execs of its CPU drawer.
#include "rh_batch_jobs_billboard.h"
#include "rh_renderer_cache.h"
#include "rh_renderer_property_names.h"

#include "kr_profiler_scope.h"
#include "ps_storage.h"

#include <cmath>
#include <cstring>

namespace Flarewisp
{
	namespace
	{
		namespace Ids = RendererPropertyIds::Module;

		// An absent property reads as 0, so a renderer that lacks it compares equal to one that
		// sets it to 0.
		float	_PropertyF(const SRendererDeclaration &d, CStringId name)
		{
			const SRendererProperty	*p = d.FindProperty(name);
			return p != nullptr ? p->ValueF()[0] : 0.0f;
		}

		template<typename _Exec>
		typename TCallbackList<SBillboard_ExecPage*>::SExecCallback	_PageCallback(_Exec *exec)
		{
			return TCallbackList<SBillboard_ExecPage*>::SExecCallback::template Make<_Exec, &_Exec::operator()>(exec);
		}
	}

	// Both integer modes default to 0 when absent, so a renderer without the property may share a
	// batch with one that states 0. The camera offset must match exactly, with no tolerance.
	bool	AreSortPropertiesCompatible(const CRendererDataBase &a, const CRendererDataBase &b)
	{
		const SRendererDeclaration	&da = a.Declaration();
		const SRendererDeclaration	&db = b.Declaration();
		if (da.GetPropertyValueI(Ids::Transparent_SortMode, 0) != db.GetPropertyValueI(Ids::Transparent_SortMode, 0))
			return false;
		if (da.GetPropertyValueI(Ids::Transparent_GlobalSortOverride, 0) != db.GetPropertyValueI(Ids::Transparent_GlobalSortOverride, 0))
			return false;
		return _PropertyF(da, Ids::Transparent_CameraSortOffset) == _PropertyF(db, Ids::Transparent_CameraSortOffset);		// NaN: never equal
	}

	// The comparison goes slot by slot, so two renderers declaring the same inputs in a different
	// order are not equal. Name and type must both match.
	bool	AreAdditionalInputsEqual(const CRendererDataBase &a, const CRendererDataBase &b)
	{
		const TArray<SRendererAdditionalInput>	&ia = a.Declaration().m_AdditionalInputs;
		const TArray<SRendererAdditionalInput>	&ib = b.Declaration().m_AdditionalInputs;
		if (ia.Count() != ib.Count())
			return false;
		for (u32 i = 0; i < ia.Count(); ++i)
		{
			if (ia[i].m_Name != ib[i].m_Name || ia[i].m_Type != ib[i].m_Type)
				return false;
		}
		return true;
	}

	// Only bits 0 to 2 and 6 to 10 are compared; the rest may differ within a batch. For example
	// 0x4 and 0xC are compatible, as they differ in bit 3 alone, while 0x4 and 0x44 are not, since
	// bit 6 is in the mask.
	bool	AreCacheFlagsCompatible(u16 a, u16 b)
	{
		// Flips and texture rotation (bits 3 to 5) are per request.
		const u16	mask = 0x1 | 0x2 | 0x4 | 0x40 | 0x80 | 0x100 | 0x200 | 0x400;
		return (a & mask) == (b & mask);
	}

	CRendererBatchJobs_Billboard_CPUBB::CRendererBatchJobs_Billboard_CPUBB() : TRendererBatchJobs_ViewsCPUBB(m_BB_Billboard)
	{
		_ResetOutputs();
	}

	// Tasks use the execs held as members here and the index scratch freed by the base destructor,
	// so they must end before either goes away.
	CRendererBatchJobs_Billboard_CPUBB::~CRendererBatchJobs_Billboard_CPUBB()
	{
		m_BB_Billboard.WaitTasks(false);
	}

	void	CRendererBatchJobs_Billboard_CPUBB::_ResetOutputs()
	{
		m_Exec_Indices.Reset();
		m_Exec_Geometry.Reset();
		m_Exec_Texcoords.Reset();
		m_Exec_CopyField.Reset();
	}

	bool	CRendererBatchJobs_Billboard_CPUBB::Setup(CRendererDataBase *renderer, CParticleRenderMedium *owner, CFrameCollector *collector, CStringId storageClass)
	{
		if (!CRendererBatchDrawer_Std::Setup(renderer, owner, collector, storageClass))
			return false;
		// Only main memory storage and renderer class 0 are accepted; a false return leaves the
		// required inputs untouched.
		if (storageClass != CParticleStorage_MainMemory::StaticStorageClass() || m_DrawPass->m_RendererClass != 0)
			return false;
		// A renderer without a cache counts as having no flags and so asks for positions alone.
		const u16	f = renderer->m_RendererCache != nullptr ? renderer->m_RendererCache->m_Flags : 0;
		u32	inputs = GenInput_Position;
		// Bits 0x40 and 0x80 matter only together with 0x4. Flags 0x240 give position and normal
		// but no UV1, while 0x244 gives UV0 and UV1 as well.
		if ((f & 0x4) != 0)
		{
			inputs |= GenInput_UV0;
			if ((f & 0x40) != 0)
				inputs |= GenInput_UV1;
			if ((f & 0x80) != 0)
				inputs |= GenInput_CacheBit7;
		}
		if ((f & 0x200) != 0)
			inputs |= GenInput_Normal;
		if ((f & 0x400) != 0)
			inputs |= GenInput_Tangent;
		m_RequiredInputs = inputs;
		_TakeAdditionalInputs(*renderer);
		// This is a first value without the view-dependent inputs; Step_AllocBuffers sets it again
		// once it is known whether the batch depends on the view.
		m_DrawPass->m_ToGenerate.m_GeneratedInputs = m_RequiredInputs & ~u32(GenInput_ViewDependentBillboards);
		return true;
	}

	// One renderer that is not a planar quad, or that does not state its mode, makes the whole
	// batch view dependent. The flag is only ever raised here, so later planar renderers do not
	// undo it.
	void	CRendererBatchJobs_Billboard_CPUBB::OnRendererAdded(CRendererDataBase *renderer)
	{
		const SRendererProperty	*mode = renderer->Declaration().FindProperty(Ids::General_BillboardingMode);
		if (mode == nullptr || mode->ValueI()[0] != BillboardMode_PlanarQuad)
			m_IsViewDependent = true;
	}

	bool	CRendererBatchJobs_Billboard_CPUBB::AreRenderersCompatible(const CRendererDataBase *a, const CRendererDataBase *b) const
	{
		if (!AreSortPropertiesCompatible(*a, *b) || !AreAdditionalInputsEqual(*a, *b))
			return false;
		const u16	fa = a->m_RendererCache != nullptr ? a->m_RendererCache->m_Flags : 0;
		const u16	fb = b->m_RendererCache != nullptr ? b->m_RendererCache->m_Flags : 0;
		return AreCacheFlagsCompatible(fa, fb);
	}

	// Fills the entries already present in the per-view array, without resizing it. Each entry
	// holds the view's inputs in its low 32 bits and the view index in its high 32 bits, so view 1
	// with no inputs is 0x100000000.
	void	CRendererBatchJobs_Billboard_CPUBB::BuildPerViewGeneratedInputs(SRendererBatchDrawPass &pass, bool viewDependent, u32 viewInputs)
	{
		const SBase_BillboardingRequest	*first = pass.m_DrawRequests.Empty() ? nullptr : static_cast<const SBillboard_DrawRequest*>(pass.m_DrawRequests[0]);
		const bool	perViewIndices = (first != nullptr && (first->m_Flags & 1) != 0) || pass.m_PerViewDrawCalls;
		TArray<u64>	&perView = pass.m_ToGenerate.m_PerViewGeneratedInputs;
		bool	shared = false;
		for (u32 v = 0; v < perView.Count(); ++v)
		{
			u32	inputs = viewDependent ? viewInputs : 0;
			// A view gets its own indices only if it sorts its draw calls. With view 0 sorting and
			// view 1 not, view 0 gets the index bit in its entry and view 1 relies on the shared
			// index buffer, which is then generated too.
			if (perViewIndices && v < pass.m_Views.Count() && pass.m_Views[v].m_SortDrawCalls)
				inputs |= GenInput_Indices;
			else
				shared = true;
			perView[v] = u64(inputs) | (u64(v) << 32);
		}
		// With no entries the loop never ran, so the choice rests on the per-view condition alone.
		if (perView.Empty())
			shared = !perViewIndices;
		if (shared)
			pass.m_ToGenerate.m_GeneratedInputs |= GenInput_Indices;
		else
			pass.m_ToGenerate.m_GeneratedInputs &= ~u64(GenInput_Indices);
	}

	bool	CRendererBatchJobs_Billboard_CPUBB::Step_AllocBuffers(SRenderContext &ctx)
	{
		QW_PROFILE_SCOPE("Step_AllocBuffers");
		SRendererBatchDrawPass	&pass = *m_DrawPass;
		if (!HasViewsForViewDependentBatch(m_IsViewDependent, pass))
			return false;
		const TMemoryView<const SBillboard_DrawRequest* const>	requests(reinterpret_cast<const SBillboard_DrawRequest* const*>(pass.m_DrawRequests.Data()), pass.m_DrawRequests.Count());
		if (!m_BB_Billboard.Prepare(requests))
			return false;
		// In a view-dependent batch the inputs that face the view leave the shared set and go to
		// each view's entry instead; otherwise they are generated once for all views. Both sets
		// must be settled before AllocBuffers.
		pass.m_ToGenerate.m_GeneratedInputs = m_IsViewDependent ? (m_RequiredInputs & ~u32(GenInput_ViewDependentBillboards)) : m_RequiredInputs;
		BuildPerViewGeneratedInputs(pass, m_IsViewDependent, m_RequiredInputs & GenInput_ViewDependentBillboards);
		return AllocBuffers(ctx);
	}

	bool	CRendererBatchJobs_Billboard_CPUBB::Step_MapBuffers(SRenderContext &ctx)
	{
		// Outputs of the previous pass are dropped and the per-view entries recreated before
		// MapBuffers, so no exec keeps a pointer into a buffer mapped earlier.
		_ResetOutputs();
		if (!_ResizePerViewOutputs())
			return false;
		if (!MapBuffers(ctx))
			return false;
		// _ResizePerViewOutputs cleared this flag, so a true value dates from this mapping. It is
		// passed on only now because a view's exec knows whether it has an index buffer only after
		// MapBuffers.
		if (m_FlagIndexOutputs)
		{
			m_Exec_Indices.m_FlagOutput = true;
			for (SBillboardViewOutputs &o : m_PerViewOutputs)
			{
				if (o.m_Exec_Indices.HasIndexBuffer())
					o.m_Exec_Indices.m_FlagOutput = true;
			}
		}
		return true;
	}

	// Execs are registered first and the drawer launched last. The view execs come before the
	// scratch because setting them up yields the scratch size they need.
	bool	CRendererBatchJobs_Billboard_CPUBB::Step_LaunchTasks(SRenderContext &ctx, PPostRenderJob &postRender)
	{
		SRendererBatchDrawPass		&pass = *m_DrawPass;
		Drawers::CBillboard_CPU		&bb = m_BB_Billboard;
		const TArray<u64>			&perView = pass.m_ToGenerate.m_PerViewGeneratedInputs;
		const SBase_BillboardingRequest	*first = pass.m_DrawRequests.Empty() ? nullptr : static_cast<const SBillboard_DrawRequest*>(pass.m_DrawRequests[0]);
		// The cast to u32 keeps the input bits and drops the view index in the high half. A view
		// index outside the array yields no inputs.
		auto	viewInputs = [&](u32, const SBillboardViewOutputs &o) { return o.m_ViewIndex < perView.Count() ? u32(perView[o.m_ViewIndex]) : 0u; };
		const u64	total = _SetupViewExecs(first != nullptr, first != nullptr ? first->m_Flags : 0u,
			viewInputs,
			[&](SBillboardViewOutputs &o) { bb.m_ExecPage.Add(_PageCallback(&o.m_Exec_Geometry)); });
		if (!_GrowIndicesScratch(total))
			return false;
		const u32	T = u32(total);
		m_IndicesScratchSize = m_PerViewOutputs.Empty() ? 0 : T;
		// The scratch pointer is read after the growth above, which may have replaced the block.
		_AddViewIndexExecs(static_cast<u8*>(m_IndicesScratch), viewInputs);
		const u64	g = pass.m_ToGenerate.m_GeneratedInputs;
		// These execs write the outputs shared by all views, so they test the shared inputs; what
		// was moved to the view entries is left to the execs of the views.
		if ((g & GenInput_Position) != 0 && m_Exec_Geometry.OutputsAgree())
			bb.m_ExecPage.Add(_PageCallback(&m_Exec_Geometry));
		if (m_Exec_CopyField.OutputsAgree())
			bb.m_ExecPage.Add(_PageCallback(&m_Exec_CopyField));
		if ((g & GenInput_UV0) != 0 && m_Exec_Texcoords.OutputsAgree())
			bb.m_ExecPage.Add(_PageCallback(&m_Exec_Texcoords));
		return _LaunchSharedAndDrawer(g, postRender);
	}
}
