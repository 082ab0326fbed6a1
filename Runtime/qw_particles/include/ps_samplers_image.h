// Image samplers: data type 16 "dataImage": the resource descriptor
// (CResourceDescriptor_Image), the CPU sampler
// (CParticleSamplerCPU_Texture) and the sampler-data node
// (CParticleNodeSamplerData_Image). See ps_samplers.h for what every kind shares.
#pragma once

#include "ps_samplers.h"

#include "im_image.h"
#include "ge_rectangle_list.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;

	//----------------------------------------------------------------------------
	// Image

	class CResourceDescriptor_Image : public HBO::TBaseObjectConstructor<CResourceDescriptor_Image>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_Image>
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_Image);
	public:
		CResourceDescriptor_Image();
		~CResourceDescriptor_Image() override;

		enum EAtlasSource : u32 { AtlasSource_Procedural = 0, AtlasSource_External = 1 };
		enum EOutputType : u32 { OutputType_Float = 1, OutputType_Float4 = 4 };

		// Saved settings (what the image node reads of them).
		CString		m_TextureResource;
		u32			m_AtlasSource = AtlasSource_Procedural;
		CInt2		m_AtlasSubdiv = CInt2(1);
		CString		m_AtlasDefinition;
		u32			m_OutputType = OutputType_Float4;
		bool		m_SampleRawValues = false;
		u32			m_SourceGamma = 0;
		u32			m_OutputGamma = 0;
		float		m_DensityPower = 1.0f;
		u32			m_DensitySrc = 0;
		CFloat4		m_DensityRGBAWeights = CFloat4(0.0f);
		CString		m_DensityProfile;
		bool		m_IgnoreSizeWarnings = false;

		// What the build loads from the paths above; null when not loaded.
		PImage						m_Image;
		TRefPtr<CRectangleList>		m_Atlas;
	};

	// The script type of an image sampler: "samplerTexture4" for a non-zero
	// selector (OutputType - 1), "samplerTexture1" for 0.
	class CParticleSamplerDescriptor_Image
	{
	public:
		static const char	*SamplerTypeName(u32 selector);
	};
	typedef TRefPtr<CResourceDescriptor_Image>	PResourceDescriptor_Image;

	class CParticleSamplerCPU_Texture : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_Texture(CParticleUpdater_CPU *updater, CResourceDescriptor_Image *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_Texture() override;

		static void		Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);
		static TRefPtr<CParticleSamplerCPU_Texture>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Image *resource, u32 samplerIndex, u32 usageFlags);

		// The override image, else the resource's loaded image, else null.
		CImage	*Image() const;
		bool	Empty() const { return Image() == nullptr; }

		PImage	m_OverrideImage;
	};
	typedef TRefPtr<CParticleSamplerCPU_Texture>	PParticleSamplerCPU_Texture;

	// At compile time the node warns (1604: a texture path naming the node's
	// own file, or a texture that did not load; 1606: a block-compressed
	// texture whose size is no multiple of 4; 1607: an external atlas that did
	// not load; 1608: a procedural atlas of more than 128 x 128 tiles) and
	// declares its sampler as "samplerTexture4", or "samplerTexture1" when
	// OutputType is float, bound to its CPU sampler only when its texture (if
	// it names one) loaded. The script types, their members and their
	// optimiser hooks are declared by DeclareTextureEnums and DeclareScriptType.
	class CParticleNodeSamplerData_Image : public HBO::TBaseObjectConstructor<CParticleNodeSamplerData_Image>, public CParticleNodeSamplerData
	{
		HBO_DECLARE_CLASS(CParticleNodeSamplerData_Image);
	public:
		CParticleNodeSamplerData_Image();
		~CParticleNodeSamplerData_Image() override;

		void			VirtualUnlink() override;
		void			PostBuild() override;
		CStringUnicode	Title() const override;
		SKeywords		Keywords() const override;
		u32				SamplerDataType() const override;
		void			HashSpecificData(CMD5 &md5) override;
		void			_CheckResource(CCompilerMessageStream &messages) override;
		void			_DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
											  CStringId nameId, bool overridable) override;

		// For image samplers without a node (effect attribute samplers).
		static void		DeclareSamplerSymbol(CCompilerASTContext &context, const SEffectBuildOptions &options, CCompilerSymbolRegistry *registry,
											 CStringId nameId, bool overridable, u32 selector, CParticleSamplerCPU *sampler);
		static void		_DeclareSymbol(CCompilerASTContext &context, bool staticBinding, CCompilerSymbolRegistry *registry, CStringId nameId,
									   bool overridable, u32 selector, CParticleSamplerCPU *sampler);

		CResourceDescriptor_Image	*ResourceDesc_Image() const { return _KindDescriptor<CResourceDescriptor_Image>(); }

		static TRefPtr<CParticleNodeSamplerData_Image>	CreateNode(CParticleNodeGraph *graph);

		// Compiler start-up steps (ParticleScript::DeclareSamplers) and the
		// context-free one of particles start-up.
		static bool		DeclareTextureEnums(SCompilerEnvironment &environment);
		static bool		DeclareScriptType(SCompilerEnvironment &environment);
		static bool		DeclareContextFree();

		PParticleSamplerCPU_Texture	m_CachedSampler;
	};
}
