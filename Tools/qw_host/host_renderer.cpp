#include "host_renderer.h"
#include "host_ribbon_drawer.h"

#include "rh_frame_collector.h"
#include "rh_batch_jobs_billboard.h"
#include "rh_renderer_cache.h"

#include "ps_mediums.h"
#include "ps_renderer_data.h"
#include "ps_renderer_declaration.h"
#include "cp_value_types.h"
#include "kr_mem.h"

namespace QwHost
{
	namespace
	{
		// Billboard and ribbon renderers, until the host draws meshes.
		constexpr u32	kRendererMask = (1u << 0) | (1u << 1);

		class CHostRendererCache : public CRendererCacheBase
		{
		public:
			void	UpdateThread_BuildBillboardingFlags(const CRendererDataBase &renderer) override
			{
				// Bit 0: the drawer sorts. No texture coordinates (bit 2): the
				// host draws flat colours.
				const s32	sortMode = renderer.Declaration().GetPropertyValueI(CStringId("Transparent.SortMode"), 0);
				m_Flags = sortMode != 0 ? 1u : 0u;
			}
		};

		// Fills one capture batch per frame. The shared index buffer and the
		// view's own come one after the other in the batch's indices, so a
		// draw call of either finds its range.
		class CHostBillboardDrawer : public CRendererBatchJobs_Billboard_CPUBB
		{
		public:
			explicit CHostBillboardDrawer(CTriangleCapture **capture) : m_Capture(capture) {}

			bool	AllocBuffers(SRenderContext &) override
			{
				const SRendererBatchToGenerate	&g = m_DrawPass->m_ToGenerate;
				m_ColorInput = kInvalidIndex;
				for (u32 i = 0; i < g.m_AdditionalInputs.Count(); ++i)
				{
					if (g.m_AdditionalInputs[i].m_Name == CStringId("Diffuse.Color") && g.m_AdditionalInputs[i].m_Type == BaseType_Float4)
					{
						m_ColorInput = i;
						break;
					}
				}
				m_IndexBuffers = (g.m_GeneratedInputs & GenInput_Indices) != 0 ? 1u : 0u;
				for (const u64 entry : g.m_PerViewGeneratedInputs)
					m_IndexBuffers += (entry & GenInput_Indices) != 0 ? 1u : 0u;
				const u64	indexCount = u64(m_BB_Billboard.m_TotalIndices) * m_IndexBuffers;
				if (indexCount > 0xFFFFFFFFu || *m_Capture == nullptr)
					return false;
				m_Batch = (*m_Capture)->AddBatch(m_BB_Billboard.m_TotalVertices, u32(indexCount), m_ColorInput != kInvalidIndex);
				return m_Batch != kInvalidIndex;
			}

			bool	MapBuffers(SRenderContext &) override
			{
				const SRendererBatchToGenerate	&g = m_DrawPass->m_ToGenerate;
				u32	nextIndexBuffer = 0;
				m_SharedIndexOffset = 0;
				_Map(m_Exec_Geometry, m_Exec_Indices, g.m_GeneratedInputs, nextIndexBuffer, m_SharedIndexOffset);
				m_ViewIndexOffset = m_SharedIndexOffset;
				m_ViewHasIndices = false;
				for (SBillboardViewOutputs &o : m_PerViewOutputs)
				{
					for (const u64 entry : g.m_PerViewGeneratedInputs)
					{
						if (u32(entry >> 32) == o.m_ViewIndex)
						{
							m_ViewHasIndices = m_ViewHasIndices || (entry & GenInput_Indices) != 0;
							_Map(o.m_Exec_Geometry, o.m_Exec_Indices, entry & 0xFFFFFFFFu, nextIndexBuffer, m_ViewIndexOffset);
						}
					}
				}
				if (m_ColorInput != kInvalidIndex)
				{
					TMemoryView<CFloat4>	colors = (*m_Capture)->Colors(m_Batch);
					m_ColorField.m_AdditionalInputIndex = m_ColorInput;
					m_ColorField.m_Output.m_Data = reinterpret_cast<u8*>(colors.Data());
					m_ColorField.m_Output.m_Count = colors.Count();
					m_ColorField.m_Output.m_Stride = sizeof(CFloat4);
					m_Exec_CopyField.m_Fields = TStridedMemoryView<const Drawers::CBillboard_Exec_CopyField::SField>(&m_ColorField, 1);
					m_Exec_CopyField.m_PerVertex = true;
				}
				return true;
			}

			bool	EmitDrawCall(SRenderContext &, const SDrawCallDesc &drawCall) override
			{
				const u32	offset = m_ViewHasIndices ? m_ViewIndexOffset : m_SharedIndexOffset;
				return (*m_Capture)->AddDrawCall(m_Batch, offset + drawCall.m_IndexStart, drawCall.m_IndexCount);
			}

		private:
			void	_Map(Drawers::CBillboard_Exec_Geometry &geometry, Drawers::CBillboard_Exec_Indices &indices, u64 inputs, u32 &nextIndexBuffer, u32 &indexOffset)
			{
				if ((inputs & GenInput_Position) != 0)
				{
					TMemoryView<CFloat3>	positions = (*m_Capture)->Positions(m_Batch);
					geometry.m_Positions.m_Data = positions.Data();
					geometry.m_Positions.m_Count = positions.Count();
					geometry.m_Positions.m_Stride = sizeof(CFloat3);
					geometry.m_Positions.m_Footprint = sizeof(CFloat3);
				}
				if ((inputs & GenInput_Indices) != 0)
				{
					indexOffset = nextIndexBuffer++ * m_BB_Billboard.m_TotalIndices;
					TMemoryView<u32>	all = (*m_Capture)->Indices(m_Batch);
					indices.m_Indices = all.Data() + indexOffset;
					indices.m_IndexCount = m_BB_Billboard.m_TotalIndices;
					indices.m_Indices32 = true;
				}
			}

			CTriangleCapture	**m_Capture;
			u32		m_Batch = kInvalidIndex;
			u32		m_ColorInput = kInvalidIndex;
			u32		m_IndexBuffers = 0;
			u32		m_SharedIndexOffset = 0;
			u32		m_ViewIndexOffset = 0;
			bool	m_ViewHasIndices = false;
			Drawers::CBillboard_Exec_CopyField::SField	m_ColorField;
		};
	}

	class CHostFrameCollector : public CFrameCollector
	{
	public:
		// Everything is drawn: the rasteriser clips what the view does not see.
		bool	CullTest(const CAABB &) override { return false; }
		bool	LateCullTest(const CAABB &bounds) override { return CFrameCollector::LateCullTest(bounds); }

		PRendererBatchDrawer	NewDrawer(u32 rendererClass, const TRefPtr<IRendererCacheBase> &, bool gpuStorage)
		{
			if (gpuStorage || rendererClass > 1)
				return nullptr;
			if (rendererClass == 1)
				return NewHostRibbonDrawer(&m_Capture);
			return PRendererBatchDrawer(Mem::New<CHostBillboardDrawer>(&m_Capture));
		}
		TRefPtr<CRendererCacheBase>	NewCache(CRendererDataBase *, const CParticleDescriptor *)
		{
			return TRefPtr<CRendererCacheBase>(Mem::New<CHostRendererCache>());
		}

		CTriangleCapture	*m_Capture = nullptr;		// the frame being rendered
	};

	CHostRenderer::CHostRenderer() = default;
	CHostRenderer::~CHostRenderer() { Teardown(); }

	bool	CHostRenderer::Setup(CParticleMediumCollection *collection, u32 sortMode)
	{
		Teardown();
		TRefPtr<CHostFrameCollector>	collector = Mem::New<CHostFrameCollector>();
		if (collector == nullptr || collection == nullptr)
			return false;
		CFrameCollector::SFrameCollectorInit	init;
		init.m_RendererClassMask = kRendererMask;
		init.m_BatchDrawerFactory = CFrameCollector::FBatchDrawerFactory::Make<CHostFrameCollector, &CHostFrameCollector::NewDrawer>(collector.Get());
		init.m_RendererCacheFactory = CFrameCollector::FRendererCacheFactory::Make<CHostFrameCollector, &CHostFrameCollector::NewCache>(collector.Get());
		init.m_FrameCount = 2;
		init.m_SortMode = sortMode;
		if (!collector->Initialize(init))
			return false;
		collector->InstallToMediumCollection(collection);
		m_Collector = collector;
		m_Collection = collection;
		return true;
	}

	void	CHostRenderer::Teardown()
	{
		if (m_Collector == nullptr)
			return;
		m_Collector->UninstallFromMediumCollection(m_Collection);
		m_Collector->ReleaseNewFrame();
		m_Collector->Destroy();
		m_Collector = nullptr;
		m_Collection = nullptr;
	}

	bool	CHostRenderer::RenderFrame(const SCamera &camera, CTriangleCapture &capture)
	{
		capture.Clear();
		if (m_Collector == nullptr)
			return false;
		if (!m_Collector->CollectFrame())
			return true;	// nothing to collect
		SFrameData	*frame = m_Collector->TakeCollectedFrame();
		if (frame == nullptr)
			return true;
		m_Collector->BuildNewFrame(frame, true);

		SRenderViewDesc	view;
		view.m_InvViewMatrix = camera.m_ViewToWorld;
		view.m_SortDrawCalls = true;
		view.m_MaxSliceCount = 1;		// one slice: sorted, not cut
		SRenderContext	ctx;
		ctx.m_Views = TStridedMemoryView<const SRenderViewDesc>(&view, 1);

		m_Collector->m_Capture = &capture;
		bool	ok = m_Collector->BeginCollectingDrawCalls(ctx);
		ok = ok && m_Collector->EndCollectingDrawCalls(ctx, true);
		m_Collector->WaitForPostRenderTasks(CEvent::Infinite);
		m_Collector->m_Capture = nullptr;
		return ok;
	}
}
