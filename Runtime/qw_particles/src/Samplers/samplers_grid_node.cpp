// The grid node's compile-time part: its content hash, its size warning, its
// sampler symbol, and its compiler start-up step.
#include "ps_samplers_grid.h"
#include "samplers_grid_internal.h"
#include "samplers_node_internal.h"

#include "ps_nodegraph_build_options.h"

#include "hbo_file.h"

#include "cp_ast_context.h"
#include "cp_message_stream.h"

namespace Flarewisp
{
	void	CParticleNodeSamplerData_Grid::HashSpecificData(CMD5 &md5)
	{
		// The base class part is hashed first and in every case, so a node without a grid
		// descriptor still contributes that part.
		CParticleNodeSamplerData::HashSpecificData(md5);
		const CResourceDescriptor_Grid	*desc = _KindDescriptorIFN<CResourceDescriptor_Grid>();
		if (desc == nullptr)
			return;
		const CUint4	&d = desc->m_Dimensions4;
		// The position of each word is part of the hash: type, order, two zero words, then the
		// four dimensions. Type 5, order 2 and dimensions (16, 8, 1, 1) give 5, 2, 0, 0, 16, 8, 1,
		// 1. Reordering them changes the hash of every grid node that has a descriptor.
		const u32	words[8] = { desc->m_Type, desc->m_Order, 0, 0, d.x(), d.y(), d.z(), d.w() };
		SamplerNode::HashWords(md5, words, 8);
	}

	void	CParticleNodeSamplerData_Grid::_CheckResource(CCompilerMessageStream &messages)
	{
		const CResourceDescriptor_Grid	*desc = _KindDescriptorIFN<CResourceDescriptor_Grid>();
		if (desc == nullptr)
			return;
		// In 64 bits: 32-bit products of file counts wrap (65536 x 65536 is 0).
		const CUint4	dims = desc->ComputeCellCounts();
		u64		cells = 1;
		bool	empty = false;
		// The limit is tested before each multiplication, so the running product is at most 2^30
		// and a 32-bit factor keeps it below 2^62. For 65536 x 65536 the product reaches 2^32
		// after the second axis and the loop stops.
		for (u32 axis = 0; axis < 4 && !empty && cells <= (u64(1) << 30); ++axis)
		{
			// An empty used axis is a broken grid, not a small one.
			empty = dims[axis] == 0;
			cells *= empty ? 0 : u64(dims[axis]);
		}
		// The comparison is strict: 1024 x 1024 x 1024 is exactly 2^30 cells and gives no warning,
		// one more cell does.
		if (empty || cells > (u64(1) << 30))
			messages.WarningAt(1603, SamplerNode::NodeLocation(this), "grid is extremely large, will have a significant memory overhead");
	}

	void	CParticleNodeSamplerData_Grid::_DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
																 CStringId nameId, bool overridable)
	{
		const CResourceDescriptor_Grid	*desc = _KindDescriptorIFN<CResourceDescriptor_Grid>();
		if (desc == nullptr)
			return;
		CParticleSamplerCPU	*sampler = _StaticSampler(options, overridable, m_CachedSampler.Get());
		// The descriptor's order serves as the dimension count and its type as the cell value
		// type, which together select the script type name.
		_DeclareSymbol(context, options.m_SamCfl, registry, nameId, overridable, desc->m_Order, desc->m_Type, sampler);
	}

	void	CParticleNodeSamplerData_Grid::DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
																CStringId nameId, bool overridable, u32 dimension, u32 type, CParticleSamplerCPU *sampler)
	{
		// This variant takes dimension, type and sampler from the caller instead of a descriptor.
		// An id of 0 means there is no name to declare, and the call does nothing.
		if (nameId.Id() != 0)
			_DeclareSymbol(context, options.m_SamCfl, registry, nameId, overridable, dimension, type, sampler);
	}

	void	CParticleNodeSamplerData_Grid::_DeclareSymbol(CCompilerASTContext &context, bool staticBinding, CCompilerSymbolRegistry *registry, CStringId nameId,
														  bool overridable, u32 dimension, u32 type, CParticleSamplerCPU *sampler)
	{
		// Dimension 2 with type 9 gives "samplerGrid2DF1". A pair outside the name table gives an
		// empty name, and then no symbol is added and no error is raised here.
		const CStringView	name(CParticleSamplerDescriptor_Grid::SamplerTypeName(dimension, type));
		if (!name.Empty())
			_AddSamplerSymbol(context, staticBinding, registry, nameId, overridable, name, sampler);
	}

	bool	CParticleNodeSamplerData_Grid::DeclareScriptType(SCompilerEnvironment &environment)
	{
		return environment.m_TypeLibrary != nullptr && GridScript::DeclareScriptTypes(*environment.m_TypeLibrary);
	}

	const char	*CParticleSamplerDescriptor_Grid::SamplerTypeName(u32 dimension, u32 type)
	{
		return GridScript::TypeName(dimension, type);
	}

	namespace GridScript
	{
		bool	GridSamplerDimensions(const void *cpuSampler, s32 out[4])
		{
			// Symbols hold the sampler as its base class.
			const CParticleSamplerDescriptor	*desc = static_cast<const CParticleSamplerCPU*>(cpuSampler)->SamplerDescriptor();
			// The kind is compared before the downcast below, which has no check of its own.
			if (desc == nullptr || desc->SamplerKindID() != CParticleSamplerDescriptor_Grid_Default::ClassSamplerKindID())
				return false;
			CInt4	dims;
			if (!static_cast<const CParticleSamplerDescriptor_Grid_Default*>(desc)->Dimensions(TStridedMemoryView<CInt4>(&dims, 1)))
				return false;
			// The copy comes after the last failure exit, so out is untouched whenever the
			// function returns false.
			for (u32 i = 0; i < 4; ++i)
				out[i] = dims[i];
			return true;
		}
	}
}
