// Grid samplers: data type 20 "dataGrid": the resource descriptor
// (CResourceDescriptor_Grid), the CPU sampler
// (CParticleSamplerCPU_Grid) and the sampler-data node
// (CParticleNodeSamplerData_Grid). See ps_samplers.h for what every kind shares.
#pragma once

#include "ps_samplers.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;

	//----------------------------------------------------------------------------
	// Grid

	class CResourceDescriptor_Grid : public HBO::TBaseObjectConstructor<CResourceDescriptor_Grid>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_Grid>
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_Grid);
	public:
		CResourceDescriptor_Grid();
		~CResourceDescriptor_Grid() override;

		// The counts along the used axes (the first Dimension ones), 1 along the others.
		CInt4	EffectiveDimensions() const;
		// The EBaseTypeID of one cell (int to int4, float to float4); void for
		// a type outside 5 to 12.
		s32		ElementBaseType() const;

		// Saved settings: the axis count (1 to 4), the cell type (the node-graph
		// data type: int 5 to int4 8, float 9 to float4 12) and the counts.
		u32		m_Dimension = 1;
		u32		m_Type = 12;
		CInt4	m_Dimensions4 = CInt4(1);
	};

	// The script type of a grid sampler: the 32 names "samplerGrid1DI1" to
	// "samplerGrid4DF4", at index (type - 5) + (dimension - 1) * 8; empty
	// outside dimensions 1-4 and types 5-12.
	class CParticleSamplerDescriptor_Grid
	{
	public:
		static const char	*SamplerTypeName(u32 dimension, u32 type);
	};

	// The sampler descriptor of a grid held in memory.
	class CParticleSamplerDescriptor_Grid_Default : public CParticleSamplerDescriptor
	{
	public:
		// The id every grid runtime descriptor carries.
		static u32	ClassSamplerKindID() { return SamplerKinds::KindID(SamplerKind_Grid); }

		CParticleSamplerDescriptor_Grid_Default() : CParticleSamplerDescriptor(ClassSamplerKindID()) {}

		// The four dimensions into every element; false for an empty view or a
		// stride other than 16 with more than one element.
		virtual bool	Dimensions(const TStridedMemoryView<CInt4> &out) const;

		CInt4	m_Dimensions = CInt4(1);
		// The grid's cells when the descriptor holds them itself (an
		// instance's default grid): their base type, buffer, data and size.
		s32							m_ElementType = 0;
		PRefCountedMemoryBuffer		m_Buffer;
		void						*m_Data = nullptr;
		u32							m_ByteSize = 0;
	};
	typedef TRefPtr<CResourceDescriptor_Grid>	PResourceDescriptor_Grid;

	class CParticleSamplerCPU_Grid : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_Grid(CParticleUpdater_CPU *updater, CResourceDescriptor_Grid *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_Grid() override;
		const char	*KindName() const override { return "Grid"; }

		static void		Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);
		static TRefPtr<CParticleSamplerCPU_Grid>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Grid *resource, u32 samplerIndex, u32 usageFlags);
	};
	typedef TRefPtr<CParticleSamplerCPU_Grid>	PParticleSamplerCPU_Grid;

	// At compile time the node warns (1603) about grids of more than 2^30 cells
	// or with an empty used axis, and declares its sampler as the grid type of
	// its dimension count and cell type. DeclareScriptType declares the 32
	// types, whose script members are built over integer word functions.
	class CParticleNodeSamplerData_Grid : public HBO::TBaseObjectConstructor<CParticleNodeSamplerData_Grid>, public CParticleNodeSamplerData
	{
		HBO_DECLARE_CLASS(CParticleNodeSamplerData_Grid);
	public:
		CParticleNodeSamplerData_Grid();
		~CParticleNodeSamplerData_Grid() override;

		void			VirtualUnlink() override;
		void			PostBuild() override;
		CStringUnicode	Title() const override;
		SKeywords		Keywords() const override;
		u32				SamplerDataType() const override;
		void			HashSpecificData(CMD5 &md5) override;
		void			_CheckResource(CCompilerMessageStream &messages) override;
		void			_DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
											  CStringId nameId, bool overridable) override;

		// For grid samplers without a node (effect attribute samplers).
		static void		DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
											 CStringId nameId, bool overridable, u32 dimension, u32 type, CParticleSamplerCPU *sampler);
		static void		_DeclareSymbol(CCompilerASTContext &context, bool staticBinding, CCompilerSymbolRegistry *registry, CStringId nameId,
									   bool overridable, u32 dimension, u32 type, CParticleSamplerCPU *sampler);

		CResourceDescriptor_Grid	*ResourceDesc_Grid() const { return _KindDescriptor<CResourceDescriptor_Grid>(); }

		static TRefPtr<CParticleNodeSamplerData_Grid>	CreateNode(CParticleNodeGraph *graph);

		// Compiler start-up steps (ParticleScript::DeclareSamplers) and the
		// context-free one of particles start-up.
		static bool		DeclareAuxiliaryTypes(SCompilerEnvironment &environment);
		static bool		DeclareScriptType(SCompilerEnvironment &environment);
		static bool		DeclareContextFree();

		PParticleSamplerCPU_Grid	m_CachedSampler;
	};
}
