/*
 * Turns a batch of ribbon particles into a Godot surface by way of a staging block that the
 * runtime's tasks write vertices into. AllocBuffers records the vertices per particle and sizes
 * the staging; MapBuffers points the tasks at it and at the surface's index array; UnmapBuffers
 * packs the staged vertices into the surface's bytes; EmitDrawCall sends the result with its
 * shader parameters. The steps share m_Surface, and the staging's region offsets follow from its
 * allocated vertex count, so that count must hold still from AllocBuffers to UnmapBuffers.
 */
#include "qw_batch_drawer_ribbon_cpu.h"

#include "qw_normal_packing.h"
#include "core/qw_renderer_material.h"

#include "kr_mem.h"

#include <cstring>

#include <godot/variant/string_name.hpp>

namespace Flarewisp
{
	namespace
	{
		constexpr const char	*kSource = "[Flarewisp] src/integration/engine/render/qw_batch_drawer_ribbon_cpu";

		void	_Map(Drawers::CRibbon_Exec_Indices &indices, Drawers::CRibbon_Exec_Geometry &geometry, u32 inputs, QWMeshSurface &s, float *positions, float *normals, float *tangents)
		{
			if ((inputs & GenInput_Indices) != 0)
			{
				// Indices need no staging: the tasks write them straight into the surface's array,
				// in the 16- or 32-bit width its format gave.
				indices.m_Indices = s.index_data.ptrw();
				indices.m_IndexCount = s.total_index_count;
				indices.m_Indices32 = s.indices32;
			}
			const struct { u32 m_Bit; float *m_Region; } regions[] = { { GenInput_Position, positions }, { GenInput_Normal, normals }, { GenInput_Tangent, tangents } };
			for (const auto &r : regions)
			{
				// An input asked for without a staged region leaves its view unset.
				if ((inputs & r.m_Bit) == 0 || r.m_Region == nullptr)
					continue;
				if (r.m_Bit == GenInput_Tangent)
				{
					geometry.m_Tangents.m_Data = reinterpret_cast<CFloat4*>(r.m_Region);
					geometry.m_Tangents.m_Count = s.total_vertex_count;
					geometry.m_Tangents.m_Stride = 16;
					continue;
				}
				// Three floats are written in 16-byte steps, so the fourth float of each position
				// is padding, which UnmapBuffers drops.
				Drawers::TOutputView<CFloat3>	&out = r.m_Bit == GenInput_Position ? geometry.m_Positions : geometry.m_Normals;
				out.m_Data = reinterpret_cast<CFloat3*>(r.m_Region);
				out.m_Count = s.total_vertex_count;
				out.m_Stride = 16;
			}
		}

		// The vertices of one tube or multi-plane particle of the batch, as the
		// runtime's drawer prepared it this frame; 0 for wide-line quads (a
		// batch holds one shape and count only).
		u32		_ShapedVerticesPerParticle(const Drawers::CRibbon_CPU &bb)
		{
			const TMemoryView<const Drawers::SRibbon_Batch>	batches = bb.Batches();
			if (batches.Empty() || batches[0].m_Request == nullptr || batches[0].m_Billboarder == nullptr)
				return 0;
			const u32	mode = batches[0].m_Request->m_Mode;
			return mode == RibbonMode_Tube || mode == RibbonMode_MultiPlane ? batches[0].m_Billboarder->VerticesPerParticle() : 0;
		}
	}

	QWBatchDrawerRibbonCPU::~QWBatchDrawerRibbonCPU()
	{
		// The tasks may still be writing into the staging, so they must end before it is freed.
		m_BB_Ribbon.WaitTasks(false);
		m_SimData.upload();
		m_SimData.destroy();
		Mem::_RawFree(m_Staging);
		m_Staging = nullptr;
	}

	bool	QWBatchDrawerRibbonCPU::Setup(CRendererDataBase *renderer, CParticleRenderMedium *owner, CFrameCollector *collector, CStringId storageClass)
	{
		return _SetupSurface(renderer, owner, collector, storageClass, kSource, nullptr);
	}

	bool	QWBatchDrawerRibbonCPU::CanRender(SRenderContext &)
	{
		// Distortion ribbons are drawn: only a late material is looked up again.
		SurfaceDrawer::refresh_material(m_Renderer, m_OwnerScene, m_Material, m_Surface);
		return true;
	}

	bool	QWBatchDrawerRibbonCPU::GrowStaging(u32 regions)
	{
		// With 100 allocated vertices and 3 regions this is 4800 bytes, normals starting at float
		// 400 and tangents at float 800.
		const u64	bytes = 16ull * m_Surface.allocated_vertex_count * regions;
		if (bytes > m_StagingBytes)
		{
			// The new block is taken before the old one is freed, so a failed allocation leaves
			// the staging as it was. Old contents are not carried over.
			void	*grown = Mem::_RawAlloc(bytes, 16);
			if (grown == nullptr)
				return false;
			Mem::_RawFree(m_Staging);
			m_Staging = static_cast<float*>(grown);
			m_StagingBytes = bytes;
		}
		m_StagingRegions = regions;
		return true;
	}

	bool	QWBatchDrawerRibbonCPU::AllocBuffers(SRenderContext &)
	{
		// From the billboarder the runtime draws with, not from the renderer's
		// counts: the kernels clamp segments to 1..16 and planes to at most 8,
		// and a shader told 2 x 20 + 2 (or a count past 8 bits) would read
		// every particle's colours and UV transforms at other vertices.
		m_VerticesPerParticle = _ShapedVerticesPerParticle(m_BB_Ribbon);
		return _AllocPass(m_BB_Ribbon.m_TotalParticles, m_BB_Ribbon.m_TotalVertices, m_BB_Ribbon.m_TotalIndices, kSource,
				"Condition \"m_DrawPass->m_TotalParticleCount == m_BB_Ribbon.TotalParticleCount()\" is false.",
				[this] { return GrowStaging(m_Surface.normal_tangent_stride != 0 ? 3 : 1); });
	}

	bool	QWBatchDrawerRibbonCPU::MapBuffers(SRenderContext &)
	{
		return _MapPass(kSource, [this](Drawers::CRibbon_Exec_Indices &indices, Drawers::CRibbon_Exec_Geometry &geometry, u32 inputs)
		{
			_Map(indices, geometry, inputs, m_Surface, StagedPositions(), StagedNormals(), StagedTangents());
		});
	}

	bool	QWBatchDrawerRibbonCPU::UnmapBuffers(SRenderContext &)
	{
		QWMeshSurface	&s = m_Surface;
		const float		*positions = StagedPositions();
		// Staged positions lie 16 bytes apart and the surface's 12, so vertex 2 moves from byte 32
		// to byte 24.
		if (positions != nullptr && s.vertex_data.size() >= s64(s.total_vertex_count) * 12)
		{
			u8	*dst = s.vertex_data.ptrw();
			for (u32 v = 0; v < s.total_vertex_count; ++v)
				memcpy(dst + 12ull * v, positions + 4ull * v, 12);
		}
		// Tangents are the last region, so finding them staged means the normals are staged too.
		if (s.normal_tangent_stride != 0 && StagedTangents() != nullptr)
			NormalPacking::pack_range(StagedNormals(), StagedTangents(), s.total_vertex_count, s.vertex_data.ptrw() + s.position_block_bytes(), s.normal_tangent_stride);
		return _FinishUnmap();
	}

	bool	QWBatchDrawerRibbonCPU::EmitDrawCall(SRenderContext &ctx, const SDrawCallDesc &drawCall)
	{
		bool	result = false;
		if (!_EmitSurface(drawCall, kSource, true, result))
			return result;
		m_Surface.parameters.set_int(m_Material->material, QWShaderParameters::SLOT_TUBES_PLANES_OFFSET, "in_tubes_planes_offset",
									 s64(m_VerticesPerParticle != 0 ? 0 : drawCall.m_ParticleCount));
		_FinishEmit(ctx);
		return true;
	}
}
