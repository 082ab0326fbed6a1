#include "host_ribbon_drawer.h"

#include "rh_batch_jobs_ribbon.h"

#include "cp_value_types.h"
#include "kr_mem.h"

namespace QwHost
{
	namespace
	{
		// The shared index buffer and the view's own come one after the other in
		// the batch's indices, so a draw call of either finds its range.
		class CHostRibbonDrawer : public CRendererBatchJobs_Ribbon_CPUBB
		{
		public:
			explicit CHostRibbonDrawer(CTriangleCapture **capture) : m_Capture(capture) {}

			bool	AllocBuffers(SRenderContext &) override
			{
				const SRendererBatchToGenerate	&g = m_DrawPass->m_ToGenerate;
				m_ColorInput = kInvalidIndex;
				for (u32 i = 0; i < g.m_AdditionalInputs.Count() && m_ColorInput == kInvalidIndex; ++i)
				{
					if (g.m_AdditionalInputs[i].m_Name == CStringId("Diffuse.Color") && g.m_AdditionalInputs[i].m_Type == BaseType_Float4)
						m_ColorInput = i;
				}
				u32	buffers = (g.m_GeneratedInputs & GenInput_Indices) != 0 ? 1u : 0u;
				for (const u64 entry : g.m_PerViewGeneratedInputs)
					buffers += (entry & GenInput_Indices) != 0 ? 1u : 0u;
				const u64	indexCount = u64(m_BB_Ribbon.m_TotalIndices) * buffers;
				if (indexCount > 0xFFFFFFFFu || *m_Capture == nullptr)
					return false;
				m_Batch = (*m_Capture)->AddBatch(m_BB_Ribbon.m_TotalVertices, u32(indexCount), m_ColorInput != kInvalidIndex);
				return m_Batch != kInvalidIndex;
			}

			bool	MapBuffers(SRenderContext &) override
			{
				const SRendererBatchToGenerate	&g = m_DrawPass->m_ToGenerate;
				u32	next = 0;
				m_SharedOffset = 0;
				_Map(m_Exec_Geometry, m_Exec_Indices, g.m_GeneratedInputs, next, m_SharedOffset);
				m_ViewOffset = m_SharedOffset;
				m_ViewIndices = false;
				for (SRibbonViewOutputs &o : m_PerViewOutputs)
				{
					for (const u64 entry : g.m_PerViewGeneratedInputs)
					{
						if (u32(entry >> 32) != o.m_ViewIndex)
							continue;
						m_ViewIndices = m_ViewIndices || (entry & GenInput_Indices) != 0;
						_Map(o.m_Exec_Geometry, o.m_Exec_Indices, entry & 0xFFFFFFFFu, next, m_ViewOffset);
					}
				}
				if (m_ColorInput != kInvalidIndex)
				{
					const TMemoryView<CFloat4>	colors = (*m_Capture)->Colors(m_Batch);
					m_ColorField.m_AdditionalInputIndex = m_ColorInput;
					m_ColorField.m_Output.m_Data = reinterpret_cast<u8*>(colors.Data());
					m_ColorField.m_Output.m_Count = colors.Count();
					m_ColorField.m_Output.m_Stride = sizeof(CFloat4);
					m_Exec_CopyField.m_Fields = TStridedMemoryView<const Drawers::CRibbon_Exec_CopyField::SField>(&m_ColorField, 1);
					m_Exec_CopyField.m_PerVertex = true;
				}
				return true;
			}

			bool	EmitDrawCall(SRenderContext &, const SDrawCallDesc &drawCall) override
			{
				const u32	offset = m_ViewIndices ? m_ViewOffset : m_SharedOffset;
				return (*m_Capture)->AddDrawCall(m_Batch, offset + drawCall.m_IndexStart, drawCall.m_IndexCount);
			}

		private:
			void	_Map(Drawers::CRibbon_Exec_Geometry &geometry, Drawers::CRibbon_Exec_Indices &indices, u64 inputs, u32 &next, u32 &offset)
			{
				if ((inputs & GenInput_Position) != 0)
				{
					const TMemoryView<CFloat3>	positions = (*m_Capture)->Positions(m_Batch);
					geometry.m_Positions.m_Data = positions.Data();
					geometry.m_Positions.m_Count = positions.Count();
					geometry.m_Positions.m_Stride = sizeof(CFloat3);
				}
				if ((inputs & GenInput_Indices) != 0)
				{
					offset = next++ * m_BB_Ribbon.m_TotalIndices;
					indices.m_Indices = (*m_Capture)->Indices(m_Batch).Data() + offset;
					indices.m_IndexCount = m_BB_Ribbon.m_TotalIndices;
					indices.m_Indices32 = true;
				}
			}

			CTriangleCapture	**m_Capture;
			u32		m_Batch = kInvalidIndex;
			u32		m_ColorInput = kInvalidIndex;
			u32		m_SharedOffset = 0;
			u32		m_ViewOffset = 0;
			bool	m_ViewIndices = false;
			Drawers::CRibbon_Exec_CopyField::SField	m_ColorField;
		};
	}

	PRendererBatchDrawer	NewHostRibbonDrawer(CTriangleCapture **capture)
	{
		return PRendererBatchDrawer(Mem::New<CHostRibbonDrawer>(capture));
	}
}
