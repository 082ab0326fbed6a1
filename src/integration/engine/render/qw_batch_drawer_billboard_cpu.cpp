/*
 * Turns a batch of billboard particles into one Godot surface whose arrays the runtime's jobs
 * fill. AllocBuffers sizes the surface and the staging array, MapBuffers gives the jobs pointers
 * into both, UnmapBuffers packs the staged normals and tangents into the vertex data, and
 * EmitDrawCall hands the surface on. The steps share m_Surface and m_NormalTangentStaging, and
 * neither may be resized while the jobs hold pointers into them. The base class runs the common
 * part of each pass and takes what is special to billboards as callbacks.
 */
#include "qw_batch_drawer_billboard_cpu.h"

#include "qw_normal_packing.h"
#include "core/qw_renderer_material.h"

#include "rh_renderer_property_names.h"

namespace Flarewisp
{
	namespace
	{
		constexpr const char	*kSource = "[Flarewisp] src/integration/engine/render/qw_batch_drawer_billboard_cpu";
		using SurfaceDrawer::kNoDrawPass;

		// The vertices the runtime gives each particle of a renderer: six for
		// axial capsules, four for every quad (the billboard modes of its
		// requests).
		u32	_VerticesPerParticle(const CRendererDataBase &renderer)
		{
			// A renderer without the property gets mode 0; every mode but the axial capsule counts
			// four vertices.
			const s32	mode = renderer.Declaration().GetPropertyValueI(RendererPropertyIds::General_BillboardingMode(), 0);
			return mode == s32(BillboardMode_AxialCapsule) ? 6 : 4;
		}
	}

	QWBatchDrawerBillboardCPU::~QWBatchDrawerBillboardCPU()
	{
		// The tasks end before the arrays they write go.
		m_BB_Billboard.WaitTasks(false);
		m_SimData.upload();
		m_SimData.destroy();
	}

	bool	QWBatchDrawerBillboardCPU::Setup(CRendererDataBase *renderer, CParticleRenderMedium *owner, CFrameCollector *collector, CStringId storageClass)
	{
		return _SetupSurface(renderer, owner, collector, storageClass, kSource, kSource);
	}

	// After ten quads (vertices 0 to 39), vertex 52 would belong to the third capsule, particle
	// 12, while dividing by four gives 13.
	bool	QWBatchDrawerBillboardCPU::AreRenderersCompatible(const CRendererDataBase *a, const CRendererDataBase *b) const
	{
		// The runtime would put a batch's quads before its capsules, and the
		// shader, told one vertex count, would read the capsules' colours,
		// atlas frames and UV transforms at other particles: renderers of
		// different vertex counts get batches of their own.
		return QWSurfaceBatchDrawer::AreRenderersCompatible(a, b) && _VerticesPerParticle(*a) == _VerticesPerParticle(*b);
	}

	bool	QWBatchDrawerBillboardCPU::CanRender(SRenderContext &)
	{
		// The refresh comes first because the line below dereferences m_Material.
		if (!SurfaceDrawer::refresh_material(m_Renderer, m_OwnerScene, m_Material, m_Surface))
			return false;
		return !m_Material->has_any(QWRendererMaterial::FEATURE_DISTORTION);
	}

	bool	QWBatchDrawerBillboardCPU::_should_gen_input(u32 input) const
	{
		// report_failed_condition hands back the condition, so a missing draw pass is reported and
		// answered as "not generated".
		if (!report_failed_condition("_should_gen_input", kSource, __LINE__, m_DrawPass != nullptr, "%s", kNoDrawPass))
			return false;
		return (m_DrawPass->m_ToGenerate.m_GeneratedInputs & input) != 0;
	}

	bool	QWBatchDrawerBillboardCPU::_should_gen_input(u32 input, u32 view) const
	{
		if (!report_failed_condition("_should_gen_input", kSource, __LINE__, m_DrawPass != nullptr, "%s", kNoDrawPass))
			return false;
		// The list has one mask per view, so with a single view only index 0 passes the check. The
		// low 32 bits of the mask are tested.
		const TArray<u64>	&perView = m_DrawPass->m_ToGenerate.m_PerViewGeneratedInputs;
		if (!report_failed_condition("_should_gen_input", kSource, __LINE__, view < perView.Count(),
				"Condition \"p_view_idx < m_DrawPass->m_ToGenerate.m_PerViewGeneratedInputs.Count()\" is false."))
			return false;
		return (u32(perView[view]) & input) != 0;
	}

	bool	QWBatchDrawerBillboardCPU::AllocBuffers(SRenderContext &)
	{
		// A batch holds one vertex count (AreRenderersCompatible), so the
		// runtime's drawer draws it with one billboarder.
		const CBillboarder	*uniform = m_BB_Billboard.m_UniformBillboarder;
		// Without a uniform billboarder the count falls back to a quad's four.
		m_VerticesPerParticle = uniform != nullptr ? uniform->VerticesPerParticle() : 4;
		return _AllocPass(m_BB_Billboard.m_TotalParticles, m_BB_Billboard.m_TotalVertices, m_BB_Billboard.m_TotalIndices, kSource,
				"Condition \"m_DrawPass->m_TotalParticleCount == m_BB_Billboard.TotalParticleCount()\" is false.", [this]
		{
			// Staging is sized only when the format has normals or tangents: 32 bytes per
			// allocated vertex, so 1000 vertices take 32000.
			if (m_Surface.normal_tangent_stride != 0)
				m_NormalTangentStaging.resize(s64(m_Surface.allocated_vertex_count) * 32);
			return true;
		});
	}

	namespace
	{
		// Only the views whose bit is set in `inputs` are filled; the others keep what they held.
		void	_MapGeometry(Drawers::CBillboard_Exec_Indices &indices, Drawers::CBillboard_Exec_Geometry &geometry, u32 inputs, QWMeshSurface &s, u8 *staging)
		{
			if ((inputs & GenInput_Indices) != 0)
			{
				// ptrw() gives the array storage of its own if it was shared, so the jobs do not
				// write into another holder's copy.
				indices.m_Indices = s.index_data.ptrw();
				indices.m_IndexCount = s.total_index_count;
				indices.m_Indices32 = s.indices32;
			}
			if ((inputs & GenInput_Position) != 0)
			{
				geometry.m_Positions.m_Data = reinterpret_cast<CFloat3*>(s.vertex_data.ptrw());
				geometry.m_Positions.m_Count = s.total_vertex_count;
				geometry.m_Positions.m_Stride = 12;
				geometry.m_Positions.m_Footprint = 12;
			}
			if (staging == nullptr)
				return;
			if ((inputs & GenInput_Normal) != 0)
			{
				// A normal is three floats in a 16-byte slot, the four-float step in which
				// UnmapBuffers reads it back.
				geometry.m_Normals.m_Data = reinterpret_cast<CFloat3*>(staging);
				geometry.m_Normals.m_Count = s.total_vertex_count;
				geometry.m_Normals.m_Stride = 16;
				geometry.m_Normals.m_Footprint = 16;
			}
			if ((inputs & GenInput_Tangent) != 0)
			{
				// The tangents start after the allocated vertices, not the used ones. With 1000
				// allocated and 600 used they begin at byte 16000, the same place as float 4 *
				// 1000 in UnmapBuffers; the two offsets must change together.
				geometry.m_Tangents.m_Data = reinterpret_cast<CFloat4*>(staging + u64(s.allocated_vertex_count) * 16);
				geometry.m_Tangents.m_Count = s.total_vertex_count;
				geometry.m_Tangents.m_Stride = 16;
			}
		}
	}

	bool	QWBatchDrawerBillboardCPU::MapBuffers(SRenderContext &)
	{
		// A null pointer tells _MapGeometry to stop after indices and positions.
		u8	*staging = m_Surface.normal_tangent_stride != 0 && !m_NormalTangentStaging.is_empty() ? m_NormalTangentStaging.ptrw() : nullptr;
		return _MapPass(kSource, [&](Drawers::CBillboard_Exec_Indices &indices, Drawers::CBillboard_Exec_Geometry &geometry, u32 inputs)
		{
			_MapGeometry(indices, geometry, inputs, m_Surface, staging);
		});
	}

	bool	QWBatchDrawerBillboardCPU::UnmapBuffers(SRenderContext &)
	{
		QWMeshSurface	&s = m_Surface;
		// The size test keeps the packing from reading past a staging array smaller than the
		// surface now asks for.
		if (s.normal_tangent_stride != 0 && m_NormalTangentStaging.size() >= s64(s.allocated_vertex_count) * 32)
		{
			const float	*normals = reinterpret_cast<const float*>(m_NormalTangentStaging.ptr());
			NormalPacking::pack_range(normals, normals + 4ull * s.allocated_vertex_count, s.total_vertex_count,
									  s.vertex_data.ptrw() + s.position_block_bytes(), s.normal_tangent_stride);
		}
		return _FinishUnmap();
	}

	bool	QWBatchDrawerBillboardCPU::EmitDrawCall(SRenderContext &ctx, const SDrawCallDesc &drawCall)
	{
		bool	result = false;
		// When _EmitSurface returns false the draw ends here, and `result` holds the answer for
		// the runtime.
		if (!_EmitSurface(drawCall, kSource, false, result))
			return result;
		_FinishEmit(ctx);
		return true;
	}
}
