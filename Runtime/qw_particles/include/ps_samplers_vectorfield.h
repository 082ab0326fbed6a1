// Vector-field samplers: data type 19 "dataVectorField": the resource descriptor
// (CResourceDescriptor_VectorField), the CPU sampler
// (CParticleSamplerCPU_Turbulence) and the sampler-data node
// (CParticleNodeSamplerData_VectorField). See ps_samplers.h for what every kind shares.
#pragma once

#include "ps_samplers.h"
#include "ps_resource_vector_field.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;
	class CCompilerIR;
	class CCompilerIRRangesBuilder;
	struct SIROptimizerOptions;
	struct SCompilerIRConstant;
	struct SValueRange;
	namespace Compiler { namespace IR { struct SOp_Generic; class CRegID; } }

	//----------------------------------------------------------------------------
	// VectorField

	class CResourceDescriptor_VectorField : public HBO::TBaseObjectConstructor<CResourceDescriptor_VectorField>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_VectorField>
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_VectorField);
	public:
		enum ESource : u32 { Source_Procedural = 0, Source_External = 1 };
		enum EInterpolator : u32 { Interpolator_Linear = 0, Interpolator_Cubic = 1, Interpolator_Quintic = 2 };

		CResourceDescriptor_VectorField();
		~CResourceDescriptor_VectorField() override;

		// Saved fields, in declaration order (the ones the sampler-data node
		// reads).
		float			m_GlobalScale = 1.0f;
		float			m_Strength = 0.1f;
		ESource			m_DataSource = Source_Procedural;
		CString			m_VectorFieldResource;		// path of the vector-field file
		float			m_Wavelength = 0.5f;
		u32				m_Octaves = 2;
		float			m_Lacunarity = 0.5f;
		float			m_Gain = 0.5f;
		EInterpolator	m_Interpolator = Interpolator_Cubic;
		float			m_FlowFactor = 1.0f;
		float			m_DivergenceFactor = 0.0f;
		bool			m_FastFakeFlow = false;
		float			m_GainMultiplier = 1.0f;

		// The field an External source loaded, null until then.
		PVectorField	m_VectorField;
	};
	typedef TRefPtr<CResourceDescriptor_VectorField>	PResourceDescriptor_VectorField;

	// The runtime descriptor of a grid field: the scale applied to its vectors
	// (1.0 unless set) and the grid's dimensions.
	class CParticleSamplerDescriptor_VectorField_Grid : public CParticleSamplerDescriptor
	{
	public:
		CParticleSamplerDescriptor_VectorField_Grid();
		~CParticleSamplerDescriptor_VectorField_Grid() override;

		static u32	ClassSamplerKindID();

		float		m_ScaleFactor = 1.0f;
		CUint4		m_Dimensions;			// cells along x, y, z; frames
	};
	typedef TRefPtr<CParticleSamplerDescriptor_VectorField_Grid>	PParticleSamplerDescriptor_VectorField_Grid;

	// Starts with no grid descriptor and no loaded field.
	class CParticleSamplerCPU_Turbulence : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_Turbulence(CParticleUpdater_CPU *updater, CResourceDescriptor_VectorField *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_Turbulence() override;

		static void		Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);
		static TRefPtr<CParticleSamplerCPU_Turbulence>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_VectorField *resource, u32 samplerIndex, u32 usageFlags);

		// The grid descriptor when there is one, else the resource's.
		CParticleSamplerDescriptor		*SamplerDescriptor() const override;
		CResourceDescriptor_VectorField	*VectorFieldDescriptor() const;

		// Whether sampling gives zero everywhere: with a grid descriptor, when
		// its dimensions are all zero; else when Strength is 0.0, never for a
		// procedural source, and for an External one exactly when it names no
		// file. Without any descriptor nothing is known: not empty.
		bool			Empty() const;

		PParticleSamplerDescriptor_VectorField_Grid	m_GridDescriptor;
		PVectorField	m_VectorField;
	};
	typedef TRefPtr<CParticleSamplerCPU_Turbulence>	PParticleSamplerCPU_Turbulence;

	class CParticleNodeSamplerData_VectorField : public HBO::TBaseObjectConstructor<CParticleNodeSamplerData_VectorField>, public CParticleNodeSamplerData
	{
		HBO_DECLARE_CLASS(CParticleNodeSamplerData_VectorField);
	public:
		CParticleNodeSamplerData_VectorField();
		~CParticleNodeSamplerData_VectorField() override;

		void			VirtualUnlink() override;
		// A 16-byte block (DataSource, whether Strength is exactly 0.0, the bits
		// of GainMultiplier, 0), then the path of an External source. The other
		// noise settings do not change the compiled result.
		void			HashSpecificData(CMD5 &md5) override;
		void			PostBuild() override;
		CStringUnicode	Title() const override;
		SKeywords		Keywords() const override;
		// Warning 1613 for procedural noise whose GainMultiplier is not 1.0;
		// 1614 for an External path whose field did not load or is empty.
		void			_CheckResource(CCompilerMessageStream &messages) override;
		// Binds the cached sampler as the plain form does, and for an External
		// path only when its field loaded with data.
		void			_DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
											  CStringId nameId, bool overridable) override;
		u32				SamplerDataType() const override;

		CResourceDescriptor_VectorField	*ResourceDesc_VectorField() const { return _KindDescriptor<CResourceDescriptor_VectorField>(); }

		static TRefPtr<CParticleNodeSamplerData_VectorField>	CreateNode(CParticleNodeGraph *graph);

		// The symbol of an effect attribute sampler of data type 19 (no node).
		static void		DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
											 CStringId nameId, bool overridable, CParticleSamplerCPU *sampler);
		static void		_DeclareSymbol(CCompilerASTContext &context, bool allowStatic, CCompilerSymbolRegistry *registry,
									   CStringId nameId, bool overridable, CParticleSamplerCPU *sampler);

		// Compiler start-up steps (ParticleScript::DeclareSamplers) and the
		// context-free one of particles start-up. DeclareScriptType declares
		// "samplerVectorField" with its member "sample" (position, and position
		// and time); false when the name is known already.
		static bool		DeclareAuxiliaryTypes(SCompilerEnvironment &environment);
		static bool		DeclareScriptType(SCompilerEnvironment &environment);
		static bool		DeclareContextFree();

		// "sample" on a bound empty field folds to (0, 0, 0).
		static bool		_FoldSample(CCompilerIR &ir, const SIROptimizerOptions &options, const Compiler::IR::SOp_Generic &op,
									const Compiler::IR::CRegID *operands, const SCompilerIRConstant *const *constants, u32 operandCount,
									u32 out[4], u32 &outOperand);
		// The range of "sample": unbounded without a bound sampler, [0, 0] for an
		// empty field, [-B, B] for procedural noise, and the grid's value range
		// times its scale (with static-resource optimisations allowed).
		static bool		_SampleRange(const CCompilerIR *module, CCompilerIRRangesBuilder *builder, const SIROptimizerOptions *options,
									 const Compiler::IR::SOp_Generic *instruction, SValueRange *outRange);

		PParticleSamplerCPU_Turbulence	m_CachedSampler;
	};
}
