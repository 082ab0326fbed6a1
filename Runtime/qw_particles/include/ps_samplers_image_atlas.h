// Image-atlas samplers: data type 17 "dataImageAtlas": the resource descriptor
// (CResourceDescriptor_ImageAtlas), the CPU sampler
// (CParticleSamplerCPU_TextureAtlas) and the sampler-data node
// (CParticleNodeSamplerData_ImageAtlas). See ps_samplers.h for what every kind shares.
#pragma once

#include "ps_samplers.h"

#include "ge_rectangle_list.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;

	//----------------------------------------------------------------------------
	// ImageAtlas

	class CResourceDescriptor_ImageAtlas : public HBO::TBaseObjectConstructor<CResourceDescriptor_ImageAtlas>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_ImageAtlas>
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_ImageAtlas);
	public:
		CResourceDescriptor_ImageAtlas();
		~CResourceDescriptor_ImageAtlas() override;

		enum EAtlasSource : u32 { AtlasSource_Procedural = 0, AtlasSource_External = 1 };

		// Saved settings.
		u32		m_AtlasSource = AtlasSource_Procedural;
		CInt2	m_AtlasSubdiv = CInt2(1);
		CString	m_AtlasDefinition;

		// The rectangles loaded from AtlasDefinition; null when not loaded.
		TRefPtr<CRectangleList>	m_RectangleList;
	};

	// The script type of an atlas sampler.
	class CParticleSamplerDescriptor_ImageAtlas
	{
	public:
		static const char	*SamplerTypeName();	// "samplerAtlas"
	};
	typedef TRefPtr<CResourceDescriptor_ImageAtlas>	PResourceDescriptor_ImageAtlas;

	class CParticleSamplerCPU_TextureAtlas : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_TextureAtlas(CParticleUpdater_CPU *updater, CResourceDescriptor_ImageAtlas *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_TextureAtlas() override;

		static void		Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);
		static TRefPtr<CParticleSamplerCPU_TextureAtlas>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_ImageAtlas *resource, u32 samplerIndex, u32 usageFlags);
	};
	typedef TRefPtr<CParticleSamplerCPU_TextureAtlas>	PParticleSamplerCPU_TextureAtlas;

	// At compile time the node warns (1607: an external definition that did
	// not load; 1608: a procedural atlas of more than 128 x 128 tiles) and
	// declares its sampler as "samplerAtlas", bound only when a named
	// definition loaded.
	class CParticleNodeSamplerData_ImageAtlas : public HBO::TBaseObjectConstructor<CParticleNodeSamplerData_ImageAtlas>, public CParticleNodeSamplerData
	{
		HBO_DECLARE_CLASS(CParticleNodeSamplerData_ImageAtlas);
	public:
		CParticleNodeSamplerData_ImageAtlas();
		~CParticleNodeSamplerData_ImageAtlas() override;

		void			VirtualUnlink() override;
		void			PostBuild() override;
		CStringUnicode	Title() const override;
		SKeywords		Keywords() const override;
		u32				SamplerDataType() const override;
		void			HashSpecificData(CMD5 &md5) override;
		void			_CheckResource(CCompilerMessageStream &messages) override;
		void			_DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
											  CStringId nameId, bool overridable) override;

		// For atlas samplers without a node (effect attribute samplers).
		static void		DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
											 CStringId nameId, bool overridable, CParticleSamplerCPU *sampler);
		static void		_DeclareSymbol(CCompilerASTContext &context, bool staticBinding, CCompilerSymbolRegistry *registry, CStringId nameId,
									   bool overridable, CParticleSamplerCPU *sampler);

		CResourceDescriptor_ImageAtlas	*ResourceDesc_ImageAtlas() const { return _KindDescriptor<CResourceDescriptor_ImageAtlas>(); }

		static TRefPtr<CParticleNodeSamplerData_ImageAtlas>	CreateNode(CParticleNodeGraph *graph);

		// Compiler start-up steps (ParticleScript::DeclareSamplers) and the
		// context-free one of particles start-up.
		static bool		DeclareAuxiliaryTypes(SCompilerEnvironment &environment);
		static bool		DeclareScriptType(SCompilerEnvironment &environment);
		static bool		DeclareContextFree();

		PParticleSamplerCPU_TextureAtlas	m_CachedSampler;
	};
}
