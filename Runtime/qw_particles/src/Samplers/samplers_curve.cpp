// The Curve sampler-data node: class definition, presentation, post-build
// step, creation in a graph and its compiler start-up steps.
#include "ps_samplers_curve.h"
#include "ps_nodegraph_fields.h"
#include "../Nodegraph/nodegraph_core_create.h"

#include "hbo_class_definition.h"
#include "kr_checksum.h"
#include "cp_value_types.h"

namespace Flarewisp
{
	// Prepares curve nodes for compilation and gives their symbols a script type chosen by
	// component count. PostBuild creates a CPU sampler from the curve resource and keeps it in
	// m_CachedSampler; _DeclareSamplerSymbol later offers that sampler for static binding, so
	// PostBuild must run first for one to be there. VirtualUnlink lets it go. The double-curve
	// node shares the hash layout and the naming scheme but declares its symbols without a
	// sampler.
	CParticleNodeSamplerData_Curve::CParticleNodeSamplerData_Curve() {}
	CParticleNodeSamplerData_Curve::~CParticleNodeSamplerData_Curve() {}

	HBO::CClassDefinition	*CParticleNodeSamplerData_Curve::BuildClassDefinition(CParticleNodeSamplerData_Curve *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeSamplerData_Curve>("CParticleNodeSamplerData_Curve");
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeSamplerData_Curve)

	CStringUnicode	CParticleNodeSamplerData_Curve::Title() const { return Nodegraph::FromWide(L"Curve"); }
	CParticleNode::SKeywords	CParticleNodeSamplerData_Curve::Keywords() const { return Nodegraph::ConstantKeywords("sampler data curve"); }
	u32		CParticleNodeSamplerData_Curve::SamplerDataType() const { return Nodegraph::DataType_DataCurve; }

	// Releases the sampler before the base class unlinks. Since the pointer is then null, the next
	// PostBuild creates a fresh one.
	void	CParticleNodeSamplerData_Curve::VirtualUnlink()
	{
		m_CachedSampler = nullptr;
		CParticleNodeSamplerData::VirtualUnlink();
	}

	// Creates the sampler once and keeps it on later calls; if creation gave null, the next call
	// tries again. The creation flag is raised and lowered inside the same locked scope, so
	// another build taking this lock never finds it half way.
	void	CParticleNodeSamplerData_Curve::PostBuild()
	{
		CResourceDescriptor_Curve	*desc = ResourceDesc_Curve();
		if (desc == nullptr)
			return;
		// The flag is raised under the lock: several builds may share the descriptor.
		CCriticalSectionScope	scope(PostBuildLock());
		desc->m_Creating = 1;
		if (m_CachedSampler == nullptr)
			m_CachedSampler = CParticleSamplerCPU_Curve::CreateFromResource(nullptr, desc, kInvalidIndex, 7);
		desc->m_Creating = 0;
	}

	namespace
	{
		// The 48-byte block both curve kinds hash: four words, then the two limits.
		void	HashCurveBlock(CMD5 &md5, u32 valueType, u32 interpolator, u32 quality, u32 looped, const CFloat4 &minLimits, const CFloat4 &maxLimits)
		{
			// Four 4-byte words fill bytes 0 to 15, the lower limits 16 to 31 and the upper limits
			// 32 to 47.
			u8			block[48];
			const u32	words[4] = { valueType, interpolator, quality, looped };
			for (u32 w = 0; w < 4; ++w)
			{
				// Writes each word lowest byte first by shifting, so these bytes do not depend on
				// the machine's byte order. A value type of 3 becomes 3, 0, 0, 0.
				for (u32 b = 0; b < 4; ++b)
					block[w * 4 + b] = u8(words[w] >> (8 * b));
			}
			__builtin_memcpy(block + 16, &minLimits, 16);
			__builtin_memcpy(block + 32, &maxLimits, 16);
			md5.Update(block, sizeof(block));
		}
	}

	void	CParticleNodeSamplerData_Curve::HashSpecificData(CMD5 &md5)
	{
		CParticleNodeSamplerData::HashSpecificData(md5);
		const CResourceDescriptor_Curve	*desc = ResourceDesc_Curve();
		if (desc != nullptr)
			HashCurveBlock(md5, desc->ValueType(), desc->Interpolator(), desc->m_Quality, desc->m_IsLoopedCurve ? 1u : 0u, desc->MinLimits(), desc->MaxLimits());
	}

	// Interpolator and limits come from m_Curve0. The quality and loop words are zero, which keeps
	// the block the same size and layout as for a single curve.
	void	CParticleNodeSamplerData_DoubleCurve::HashSpecificData(CMD5 &md5)
	{
		CParticleNodeSamplerData::HashSpecificData(md5);
		const CResourceDescriptor_DoubleCurve	*desc = _KindDescriptorIFN<CResourceDescriptor_DoubleCurve>();
		if (desc != nullptr)
			HashCurveBlock(md5, desc->m_ValueType, desc->m_Curve0.m_Interpolator, 0, 0, desc->m_Curve0.m_MinLimits, desc->m_Curve0.m_MaxLimits);
	}

	//----------------------------------------------------------------------------
	// Symbols

	namespace
	{
		// Indexed by component count minus one, so the order matters. SamplerTypeName builds its
		// views with fixed lengths, 13 characters here and 19 for the double curves, so a renamed
		// entry needs its length changed as well.
		const char	*const kCurveTypeNames[4] = { "samplerCurve1", "samplerCurve2", "samplerCurve3", "samplerCurve4" };
		const char	*const kDoubleCurveTypeNames[4] = { "samplerDoubleCurve1", "samplerDoubleCurve2", "samplerDoubleCurve3", "samplerDoubleCurve4" };
		// The type code of a one-component float; the codes for two to four components follow it
		// directly, giving 31 to 34.
		constexpr s32	kFloat = 31;
	}

	// A type with three components picks index 2, "samplerCurve3". Codes of zero or less and types
	// with more than four components give an empty view.
	CStringView	CParticleSamplerDescriptor_Curve::SamplerTypeName(s32 baseType)
	{
		// By component count: curves hold floats, but any vector type names the same shape.
		// Value types only: void and the class marker name no curve.
		const u32	components = baseType > 0 ? Compiler::DimensionOf(baseType) : 0;
		return components >= 1 && components <= 4 ? CStringView(kCurveTypeNames[components - 1], 13) : CStringView();
	}

	// Stricter than the single-curve version: only the four float codes are accepted, so 33 gives
	// "samplerDoubleCurve3" and an integer vector gives an empty view.
	CStringView	CParticleSamplerDescriptor_DoubleCurve::SamplerTypeName(s32 floatTypeCode)
	{
		return floatTypeCode >= kFloat && floatTypeCode < kFloat + 4 ? CStringView(kDoubleCurveTypeNames[floatTypeCode - kFloat], 19) : CStringView();
	}

	// Declares nothing without a curve resource, since the resource's value type supplies the
	// dimension. The cached sampler passes through _StaticSampler, which also receives the build
	// options and the overridable flag, and its result goes with the symbol.
	void	CParticleNodeSamplerData_Curve::_DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
															   CStringId nameId, bool overridable)
	{
		const CResourceDescriptor_Curve	*desc = ResourceDesc_Curve();
		if (desc == nullptr)
			return;
		CParticleSamplerCPU	*sampler = _StaticSampler(options, overridable, m_CachedSampler.Get());
		if (nameId.Id() != 0)
			_DeclareSymbol(context, registry, nameId, overridable, desc->ValueType(), sampler);
	}

	// For callers that already know the dimension and supply the sampler themselves; neither the
	// resource nor m_CachedSampler is consulted.
	void	CParticleNodeSamplerData_Curve::DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &, CCompilerSymbolRegistry *registry,
															  CStringId nameId, bool overridable, u32 dimension, CParticleSamplerCPU *sampler)
	{
		if (nameId.Id() != 0)
			_DeclareSymbol(context, registry, nameId, overridable, dimension, sampler);
	}

	// Turns a dimension into a type code before asking for the name: 2 becomes 31 + 2 - 1 = 32,
	// hence "samplerCurve2". A dimension outside 1 to 4 is dropped silently, as there is no type
	// to give it.
	void	CParticleNodeSamplerData_Curve::_DeclareSymbol(CCompilerASTContext &context, CCompilerSymbolRegistry *registry, CStringId nameId, bool overridable,
														u32 dimension, CParticleSamplerCPU *sampler)
	{
		if (dimension < 1 || dimension > 4)
			return;
		_AddSamplerSymbol(context, true, registry, nameId, overridable, CParticleSamplerDescriptor_Curve::SamplerTypeName(kFloat + s32(dimension) - 1), sampler);
	}

	void	CParticleNodeSamplerData_DoubleCurve::_DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &, CCompilerSymbolRegistry *registry,
																	 CStringId nameId, bool overridable)
	{
		const CResourceDescriptor_DoubleCurve	*desc = _KindDescriptorIFN<CResourceDescriptor_DoubleCurve>();
		if (desc == nullptr)
			return;
		if (nameId.Id() != 0)
			_DeclareSymbol(context, registry, nameId, overridable, desc->m_ValueType);
	}

	void	CParticleNodeSamplerData_DoubleCurve::DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &, CCompilerSymbolRegistry *registry,
																	CStringId nameId, bool overridable, u32 dimension)
	{
		if (nameId.Id() != 0)
			_DeclareSymbol(context, registry, nameId, overridable, dimension);
	}

	// Passes false for static use and a null sampler, so a double-curve symbol never carries an
	// instance from here.
	void	CParticleNodeSamplerData_DoubleCurve::_DeclareSymbol(CCompilerASTContext &context, CCompilerSymbolRegistry *registry, CStringId nameId, bool overridable, u32 dimension)
	{
		if (dimension < 1 || dimension > 4)
			return;
		_AddSamplerSymbol(context, false, registry, nameId, overridable, CParticleSamplerDescriptor_DoubleCurve::SamplerTypeName(kFloat + s32(dimension) - 1), nullptr);
	}

	TRefPtr<CParticleNodeSamplerData_Curve>	CParticleNodeSamplerData_Curve::CreateNode(CParticleNodeGraph *graph)
	{
		return _CreateNode<CParticleNodeSamplerData_Curve, CResourceDescriptor_Curve>(graph);
	}

	// Curves need no helper types, so this step simply succeeds.
	bool	CParticleNodeSamplerData_Curve::DeclareAuxiliaryTypes(SCompilerEnvironment &) { return true; }
}
