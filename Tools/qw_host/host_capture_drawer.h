// What the host's billboard and ribbon drawers share: one capture batch per
// frame (host_capture.h) with 32-bit indices, float3 positions and, when the
// renderer has an additional input "Diffuse.Color" of type float4, one colour
// per vertex. The shared index buffer and the view's own come one after the
// other in the batch's indices, so a draw call of either finds its range.
// TBase is the CPU batch drawer of the kind (billboards or ribbons).
#pragma once

#include "host_capture.h"

#include "rh_batch_jobs_cpu.h"
#include "cp_value_types.h"

namespace QwHost
{
	template<typename TBase>
	class THostCaptureDrawer : public TBase
	{
	public:
		explicit THostCaptureDrawer(CTriangleCapture **capture) : m_Capture(capture) {}

		bool	AllocBuffers(SRenderContext &) override
		{
			const SRendererBatchToGenerate	&g = this->m_DrawPass->m_ToGenerate;
			m_ColorInput = kInvalidIndex;
			for (u32 i = 0; i < g.m_AdditionalInputs.Count() && m_ColorInput == kInvalidIndex; ++i)
			{
				if (g.m_AdditionalInputs[i].m_Name == CStringId("Diffuse.Color") && g.m_AdditionalInputs[i].m_Type == BaseType_Float4)
					m_ColorInput = i;
			}
			u32	buffers = (g.m_GeneratedInputs & GenInput_Indices) != 0 ? 1u : 0u;
			for (const u64 entry : g.m_PerViewGeneratedInputs)
				buffers += (entry & GenInput_Indices) != 0 ? 1u : 0u;
			const u64	indexCount = u64(this->m_Drawer.m_TotalIndices) * buffers;
			if (indexCount > 0xFFFFFFFFu || *m_Capture == nullptr)
				return false;
			m_Batch = (*m_Capture)->AddBatch(this->m_Drawer.m_TotalVertices, u32(indexCount), m_ColorInput != kInvalidIndex);
			return m_Batch != kInvalidIndex;
		}

		bool	MapBuffers(SRenderContext &) override
		{
			const SRendererBatchToGenerate	&g = this->m_DrawPass->m_ToGenerate;
			u32	next = 0;
			m_SharedOffset = 0;
			_Map(this->m_Exec_Geometry, this->m_Exec_Indices, g.m_GeneratedInputs, next, m_SharedOffset);
			m_ViewOffset = m_SharedOffset;
			m_ViewIndices = false;
			for (auto &o : this->m_PerViewOutputs)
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
				this->m_Exec_CopyField.m_Fields = TStridedMemoryView<const TField>(&m_ColorField, 1);
				this->m_Exec_CopyField.m_PerVertex = true;
			}
			return true;
		}

		bool	EmitDrawCall(SRenderContext &, const SDrawCallDesc &drawCall) override
		{
			const u32	offset = m_ViewIndices ? m_ViewOffset : m_SharedOffset;
			return (*m_Capture)->AddDrawCall(m_Batch, offset + drawCall.m_IndexStart, drawCall.m_IndexCount);
		}

	private:
		typedef typename decltype(TBase::m_Exec_CopyField)::SField	TField;
		typedef typename TBase::TExec_Geometry	TExec_Geometry;
		typedef typename TBase::TExec_Indices	TExec_Indices;

		void	_Map(TExec_Geometry &geometry, TExec_Indices &indices, u64 inputs, u32 &next, u32 &offset)
		{
			if ((inputs & GenInput_Position) != 0)
			{
				const TMemoryView<CFloat3>	positions = (*m_Capture)->Positions(m_Batch);
				geometry.m_Positions.m_Data = positions.Data();
				geometry.m_Positions.m_Count = positions.Count();
				geometry.m_Positions.m_Stride = sizeof(CFloat3);
				// Billboard positions also say how many bytes each one fills.
				if constexpr (requires { geometry.m_Positions.m_Footprint; })
					geometry.m_Positions.m_Footprint = sizeof(CFloat3);
			}
			if ((inputs & GenInput_Indices) != 0)
			{
				offset = next++ * this->m_Drawer.m_TotalIndices;
				indices.m_Indices = (*m_Capture)->Indices(m_Batch).Data() + offset;
				indices.m_IndexCount = this->m_Drawer.m_TotalIndices;
				indices.m_Indices32 = true;
			}
		}

		CTriangleCapture	**m_Capture;
		u32		m_Batch = kInvalidIndex;
		u32		m_ColorInput = kInvalidIndex;
		u32		m_SharedOffset = 0;
		u32		m_ViewOffset = 0;
		bool	m_ViewIndices = false;
		TField	m_ColorField;
	};
}
