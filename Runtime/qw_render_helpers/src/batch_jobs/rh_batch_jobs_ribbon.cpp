// The CPU ribbon batch drawer: generated inputs, batch compatibility, and
// the steps that size, fill and register the execs of its CPU drawer.
#include "rh_batch_jobs_ribbon.h"
#include "rh_renderer_cache.h"
#include "rh_renderer_property_names.h"

#include "kr_profiler_scope.h"
#include "ps_storage.h"

namespace Flarewisp
{
	namespace
	{
		namespace Ids = RendererPropertyIds::Module;

		// The callback is built from the exec's address, so the exec must stay in place until the
		// drawer's tasks are done. The execs registered below live in this object or in its
		// per-view outputs.
		Drawers::CRibbon_CPU::CWorkCallbacks::SExecCallback	_WorkCallback(auto *exec)
		{
			typedef std::remove_pointer_t<decltype(exec)>	TExec;
			return Drawers::CRibbon_CPU::CWorkCallbacks::SExecCallback::template Make<TExec, &TExec::operator()>(exec);
		}

		// These two modes take their shape from a further property, the segment count or the plane
		// count, so renderers using them can share a batch only when that count matches as well.
		bool	_IsShaped(s32 mode) { return mode == RibbonMode_Tube || mode == RibbonMode_MultiPlane; }
	}

	// Decides whether two renderers can share one ribbon layout. Unshaped modes mix freely with
	// each other, while a shaped mode needs the same mode and the same count on both sides.
	bool	AreRibbonShapesCompatible(const CRendererDataBase &a, const CRendererDataBase &b)
	{
		const SRendererDeclaration	&da = a.Declaration();
		const SRendererDeclaration	&db = b.Declaration();
		const SRendererProperty	*pa = da.FindProperty(Ids::General_BillboardingMode);
		const SRendererProperty	*pb = db.FindProperty(Ids::General_BillboardingMode);
		if (pa == nullptr && pb == nullptr)
			return true;
		// A renderer without the property counts as unshaped, so the pair fits only if the mode
		// that is present is unshaped too.
		if (pa == nullptr || pb == nullptr)
			return !_IsShaped((pa != nullptr ? pa : pb)->ValueI()[0]);
		const s32	ma = pa->ValueI()[0], mb = pb->ValueI()[0];
		if (!_IsShaped(ma))
			return !_IsShaped(mb);
		if (ma != mb)
			return false;
		// An absent count takes its default on either side, so a tube without a segment count
		// matches one that declares 8. Plane counts work the same way with a default of 2.
		if (ma == RibbonMode_Tube)
			return da.GetPropertyValueI(Ids::General_SegmentCount, 8) == db.GetPropertyValueI(Ids::General_SegmentCount, 8);
		return da.GetPropertyValueI(Ids::General_PlaneCount, 2) == db.GetPropertyValueI(Ids::General_PlaneCount, 2);
	}

	// Maps a particle's first vertex back to its position. The index of the vertex in the offsets
	// is the particle's rank among all drawn particles, and the page walk turns it into a rank
	// within one page. With offsets 0, 4, 8, 12 and vertex 8 the rank is 2; if the first page
	// draws 2 particles, the result is entry 0 of the next page. The result is never null: a
	// failed lookup gives the static zero position.
	const CFloat3	*FindRibbonParticlePosition(u32 vertex, TMemoryView<const u32> offsets, TMemoryView<const Drawers::SRibbon_Batch> batches)
	{
		alignas(16) static const float	kZero[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
		const CFloat3	*zero = reinterpret_cast<const CFloat3*>(kZero);
		u32	i = 0;
		// The search is linear, so each call costs time in proportion to the particle count; keep
		// calls out of per-particle loops.
		while (i < offsets.Count() && offsets[i] != vertex)
			++i;
		if (i == offsets.Count())
			return zero;
		for (const Drawers::SRibbon_Batch &B : batches)
		{
			for (u32 p = 0; p < B.m_PageCount; ++p)
			{
				const SRibbonPageStreams	&page = B.m_PageViews[p];
				const u32	e = page.m_DrawnCount;
				if (i >= e)
				{
					i -= e;
					continue;
				}
				// Here i counts drawn particles, not storage slots, so the enabled bytes are
				// needed to find the slot it stands for.
				const CFloat3	*position = FindDrawnPosition(page.m_Positions, page.m_Enabled, e, i);
				return position != nullptr ? position : zero;
			}
		}
		return zero;
	}

	CRendererBatchJobs_Ribbon_CPUBB::CRendererBatchJobs_Ribbon_CPUBB() : TRendererBatchJobs_ViewsCPUBB(m_BB_Ribbon)
	{
		_ResetOutputs();
	}

	CRendererBatchJobs_Ribbon_CPUBB::~CRendererBatchJobs_Ribbon_CPUBB()
	{
		// Tasks may still be using the exec members, so they have to finish before those members
		// are destroyed.
		m_BB_Ribbon.WaitTasks(false);
	}

	void	CRendererBatchJobs_Ribbon_CPUBB::_ResetOutputs()
	{
		m_Exec_Indices.Reset();
		m_Exec_Geometry.Reset();
		m_Exec_Texcoords.Reset();
		m_Exec_AtlasRects.Reset();
		m_Exec_CopyField.Reset();
	}

	// Turns renderer cache flags into generated inputs. Bits 0x40 and 0x80 count only together
	// with 0x4. For example, 0x144 adds UV0, the deformed UV1, the atlas rectangles and the ribbon
	// deformation to the indices and positions, whereas 0x40 alone adds nothing.
	u32		CRendererBatchJobs_Ribbon_CPUBB::RequiredInputs(u16 f)
	{
		u32	inputs = GenInput_Indices | GenInput_Position;
		if ((f & 0x4) != 0)
		{
			inputs |= GenInput_UV0;
			if ((f & 0x40) != 0)
				inputs |= (f & 0x100) != 0 ? u32(GenInput_RibbonUV1Deformed) : u32(GenInput_UV1);
			if ((f & 0x80) != 0)
				inputs |= GenInput_CacheBit7;
		}
		if ((f & 0x200) != 0)
			inputs |= GenInput_Normal;
		if ((f & 0x400) != 0)
			inputs |= GenInput_Tangent;
		if ((f & 0x100) != 0)
			inputs |= GenInput_AtlasRects | GenInput_RibbonDeformation;
		return inputs;
	}

	bool	CRendererBatchJobs_Ribbon_CPUBB::Setup(CRendererDataBase *renderer, CParticleRenderMedium *owner, CFrameCollector *collector, CStringId storageClass)
	{
		if (!CRendererBatchDrawer_Std::Setup(renderer, owner, collector, storageClass))
			return false;
		// Only main memory storage and renderer class 1 are accepted; anything else makes the
		// setup fail.
		if (storageClass != CParticleStorage_MainMemory::StaticStorageClass() || m_DrawPass->m_RendererClass != 1)
			return false;
		m_RequiredInputs = RequiredInputs(renderer->m_RendererCache != nullptr ? renderer->m_RendererCache->m_Flags : 0);
		_TakeAdditionalInputs(*renderer);
		// The view-dependent inputs are left out for now; Step_AllocBuffers sets this mask again
		// once m_IsViewDependent is taken into account.
		m_DrawPass->m_ToGenerate.m_GeneratedInputs = m_RequiredInputs & ~u32(GenInput_ViewDependentRibbons);
		return true;
	}

	void	CRendererBatchJobs_Ribbon_CPUBB::OnRendererAdded(CRendererDataBase *renderer)
	{
		// One view-dependent renderer is enough to make the whole batch so, and nothing here
		// clears the flag again. A missing mode is treated like the wide-line quad.
		const SRendererProperty	*mode = renderer->Declaration().FindProperty(Ids::General_BillboardingMode);
		if (mode == nullptr || mode->ValueI()[0] == RibbonMode_WideLinesQuad)
			m_IsViewDependent = true;
	}

	bool	CRendererBatchJobs_Ribbon_CPUBB::AreRenderersCompatible(const CRendererDataBase *a, const CRendererDataBase *b) const
	{
		if (!AreSortPropertiesCompatible(*a, *b) || !AreAdditionalInputsEqual(*a, *b) || !AreRibbonShapesCompatible(*a, *b))
			return false;
		// A missing cache reads as flags 0, the same rule Setup uses to derive the required
		// inputs.
		const u16	fa = a->m_RendererCache != nullptr ? a->m_RendererCache->m_Flags : 0;
		const u16	fb = b->m_RendererCache != nullptr ? b->m_RendererCache->m_Flags : 0;
		return AreCacheFlagsCompatible(fa, fb);
	}

	bool	CRendererBatchJobs_Ribbon_CPUBB::Step_AllocBuffers(SRenderContext &ctx)
	{
		QW_PROFILE_SCOPE("Step_AllocBuffers");
		SRendererBatchDrawPass	&pass = *m_DrawPass;
		if (!HasViewsForViewDependentBatch(m_IsViewDependent, pass))
			return false;
		const TMemoryView<const SRibbon_DrawRequest* const>	requests(reinterpret_cast<const SRibbon_DrawRequest* const*>(pass.m_DrawRequests.Data()), pass.m_DrawRequests.Count());
		if (!m_BB_Ribbon.Prepare(requests))
			return false;
		// In a view-dependent batch the view-dependent inputs leave the shared set and are handed
		// to the per-view entries below; otherwise they stay shared and are generated once for all
		// views.
		pass.m_ToGenerate.m_GeneratedInputs = m_IsViewDependent ? (m_RequiredInputs & ~u32(GenInput_ViewDependentRibbons)) : m_RequiredInputs;
		// The per-view entries follow the billboard rule (shared with that drawer).
		CRendererBatchJobs_Billboard_CPUBB::BuildPerViewGeneratedInputs(pass, m_IsViewDependent, m_RequiredInputs & GenInput_ViewDependentRibbons);
		return AllocBuffers(ctx);
	}

	bool	CRendererBatchJobs_Ribbon_CPUBB::Step_MapBuffers(SRenderContext &ctx)
	{
		// Outputs from the previous run are dropped before new ones are mapped, so an exec that
		// gets no buffer this time cannot keep an old pointer.
		_ResetOutputs();
		if (!_ResizePerViewOutputs())
			return false;
		return MapBuffers(ctx);
	}

	bool	CRendererBatchJobs_Ribbon_CPUBB::Step_LaunchTasks(SRenderContext &, PPostRenderJob &postRender)
	{
		SRendererBatchDrawPass		&pass = *m_DrawPass;
		Drawers::CRibbon_CPU		&bb = m_BB_Ribbon;
		const TArray<u64>			&perView = pass.m_ToGenerate.m_PerViewGeneratedInputs;
		const SBase_BillboardingRequest	*first = pass.m_DrawRequests.Empty() ? nullptr : static_cast<const SRibbon_DrawRequest*>(pass.m_DrawRequests[0]);
		// A view without an entry requests no inputs.
		auto	viewInputs = [&](u32 j, const SRibbonViewOutputs &) { return j < perView.Count() ? u32(perView[j]) : 0u; };
		const u64	g = pass.m_ToGenerate.m_GeneratedInputs;
		// An exec is registered only if its input is requested and its outputs agree.
		if ((g & GenInput_Position) != 0 && m_Exec_Geometry.OutputsAgree())
			bb.m_ExecBatch.Add(_WorkCallback(&m_Exec_Geometry));
		// The drawer's own sorts come first in the shared scratch, then each
		// sorting view's share.
		const u64	total = bb.m_SortScratchSize + _SetupViewExecs(first != nullptr, first != nullptr ? first->m_Flags : 0u,
			viewInputs,
			[&](SRibbonViewOutputs &o) { bb.m_ExecBatch.Add(_WorkCallback(&o.m_Exec_Geometry)); });
		// The scratch is grown before any pointer into it is handed out, since growing may move
		// it.
		if (!_GrowIndicesScratch(total))
			return false;
		const u32	T = u32(total);
		m_IndicesScratchSize = T;
		bb.m_SortScratch = m_IndicesScratch;
		// The views' shares start right after the drawer's own. With 4096 bytes for the drawer and
		// 8192 for the views, the total is 12288 and the views begin at byte 4096.
		_AddViewIndexExecs(static_cast<u8*>(m_IndicesScratch) + bb.m_SortScratchSize, viewInputs);
		if (m_Exec_CopyField.OutputsAgree())
			bb.m_ExecBatch.Add(_WorkCallback(&m_Exec_CopyField));
		if ((g & GenInput_UV0) != 0 && m_Exec_Texcoords.OutputsAgree())
			bb.m_ExecBatch.Add(_WorkCallback(&m_Exec_Texcoords));
		if ((g & GenInput_AtlasRects) != 0 && m_Exec_AtlasRects.OutputsAgree())
			bb.m_ExecBatch.Add(_WorkCallback(&m_Exec_AtlasRects));
		// The launch comes last because every exec has to be in the batch before the tasks start.
		return _LaunchSharedAndDrawer(g, postRender);
	}
}
