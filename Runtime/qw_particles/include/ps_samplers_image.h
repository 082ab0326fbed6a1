// Image samplers: data type 16 "dataImage": the resource descriptor
// (CResourceDescriptor_Image), the CPU sampler
// (CParticleSamplerCPU_Texture) and the sampler-data node
// (CParticleNodeSamplerData_Image). See ps_samplers.h for what every kind shares.
#pragma once

#include "ps_samplers.h"

#include "ps_samplers_image_descriptor.h"

#include "im_image.h"
#include "ge_rectangle_list.h"
#include "kr_callback_chain.h"
#include "kr_resources.h"

namespace Flarewisp
{
	struct SCompilerEnvironment;

	//----------------------------------------------------------------------------
	// Image

	// The resource descriptor of image samplers: loads TextureResource and the
	// atlas (a rectangle list from AtlasDefinition, or a grid of AtlasSubdiv
	// tiles), converts the top-level surface into a format the CPU sampler
	// reads, takes a density record baked into the image (DensityProfile) or
	// builds the density data at run time, and keeps its runtime sampler
	// descriptor bound to the current container.
	//
	// Every field change rebuilds with a reload of the image (the atlas fields
	// re-resolve the atlas first); TextureResource, the atlas fields and
	// OutputType then announce the change. Usage requests only add sampling
	// features (bit 2 texel sampling, bit 3 density sampling) and rebuild
	// without reloading. Reloads of the image or the atlas rebuild and
	// announce. Rebuild listeners hear about every rebuild.
	//
	// No lock: edits, reloads, usage requests and unlinking must reach it one
	// at a time and must not overlap sampling through its sampler descriptor.
	class CResourceDescriptor_Image : public HBO::TBaseObjectConstructor<CResourceDescriptor_Image>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_Image>
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_Image);
	public:
		CResourceDescriptor_Image();
		~CResourceDescriptor_Image() override;

		enum EAtlasSource : u32 { AtlasSource_Procedural = 0, AtlasSource_External = 1 };
		enum EOutputType : u32 { OutputType_Float = 1, OutputType_Float4 = 4 };
		enum ESourceGamma : u32 { SourceGamma_Auto = 0, SourceGamma_Linear = 1, SourceGamma_sRGB = 2 };
		enum EOutputGamma : u32 { OutputGamma_Linear = 1, OutputGamma_sRGB = 2 };
		enum EDensitySource : u32 { DensitySrc_Red = 0, DensitySrc_Green, DensitySrc_Blue, DensitySrc_Alpha, DensitySrc_RGBA_Average };
		enum EUsage : u32 { Usage_TexelSampling = 4, Usage_DensitySampling = 8 };

		typedef TCallbackChain<CResourceDescriptor_Image*>	CRebuildListeners;

		void	VirtualUnlink() override;
		void	AddUsageFlags(u32 usageFlags) override;
		// Re-resolves the atlas, reloads the image and rebuilds.
		bool	Build() override;
		bool	IsEquivalent(const CResourceDescriptor *other) const override;

		// False when refused: the texture names the descriptor's own file, or no
		// memory for a new container.
		bool	_RebuildSamplingData(bool reload);
		// The sampler descriptor now held (rebound to the current container), or
		// null when out of memory.
		CParticleSamplerDescriptor_Image_Default	*_CreateOrUpdateSamplerDescriptor();
		// A new sampler descriptor bound like the held one, not stored; null
		// without a container or memory.
		PParticleSamplerDescriptor_Image_Default	NewDefaultDescriptor() const;
		bool	_ReloadAtlas(bool rebuild);
		void	_OnResourceReloaded(CImage *image);
		void	_OnAtlasReloaded(CRectangleList *list);

		// Field states: 0 in use, 1 inactive, 2 not applicable.
		u32		AtlasSubdivState() const { return m_AtlasSource != AtlasSource_Procedural ? 2u : 0u; }
		u32		AtlasDefinitionState() const { return m_AtlasSource != AtlasSource_External ? 2u : 0u; }
		u32		GammaState() const { return (m_OutputType != OutputType_Float4 || m_SampleRawValues) ? 1u : 0u; }
		u32		DensityState() const { return m_SampleRawValues ? 1u : 0u; }
		u32		DensityWeightsState() const { return (m_DensitySrc != DensitySrc_RGBA_Average || m_SampleRawValues) ? 1u : 0u; }

		// Saved settings.
		CString		m_TextureResource;
		u32			m_AtlasSource = AtlasSource_Procedural;
		CInt2		m_AtlasSubdiv = CInt2(1);
		CString		m_AtlasDefinition;
		u32			m_OutputType = OutputType_Float4;
		bool		m_SampleRawValues = true;
		u32			m_SourceGamma = SourceGamma_Auto;
		u32			m_OutputGamma = OutputGamma_Linear;
		float		m_DensityPower = 1.0f;
		u32			m_DensitySrc = DensitySrc_RGBA_Average;
		CFloat4		m_DensityRGBAWeights = CFloat4(0.212671f, 0.71516f, 0.072169f, 0.0f);
		CString		m_DensityProfile;
		bool		m_IgnoreSizeWarnings = false;

		// The loaded image and atlas; empty when not loaded (a procedural atlas
		// has no resource manager).
		TResourcePtr<CImage>			m_Resource;
		TResourcePtr<CRectangleList>	m_Atlas;
		// The converted top-level surface, reused by rebuilds without reload.
		CImageSurface					m_ConvertedSurface;
		PImageSamplerContainer			m_Container;
		bool							m_UsesTexelSampling = false;
		bool							m_UsesDensitySampling = false;
		CRebuildListeners				m_RebuildListeners;

	private:
		bool	_OnRebuildField() { _RebuildSamplingData(true); return true; }
		bool	_OnRebuildFieldNotify() { _RebuildSamplingData(true); return _NotifyModified(); }
		bool	_OnAtlasField() { _ReloadAtlas(true); return _NotifyModified(); }
		bool	_IsAtlasSubdivIgnored() { return AtlasSubdivState() != 0; }
		bool	_IsAtlasDefinitionIgnored() { return AtlasDefinitionState() != 0; }
		bool	_IsGammaIgnored() { return GammaState() != 0; }
		bool	_IsDensityIgnored() { return DensityState() != 0; }
		bool	_IsDensityWeightsIgnored() { return DensityWeightsState() != 0; }
		void	_UnsubscribeImage();
		void	_UnsubscribeAtlas();
		// What the rebuild does between taking the new container and installing it.
		void	_FillContainer(CImageSamplerContainer &container, bool reload);
		bool	_ConvertSurface(CImageSurface &surface) const;
		void	_FillDensityData(CImageSamplerContainer &container) const;
	};
	typedef TRefPtr<CResourceDescriptor_Image>	PResourceDescriptor_Image;

	// The CPU image sampler ("Texture"). Made from a resource descriptor it
	// holds only that descriptor, whose default sampler descriptor it reads.
	// Inline (a declaration naming an image path, the resource manager as
	// Create's argument) it loads the image (an empty one when the load
	// fails), converts the top-level surface into a format the image sampler
	// reads (logging a performance warning when it has to), builds what the
	// usage flags ask for (bit 4: the image sampler, bit 8: the density
	// tables) into its own container, and binds its own descriptor to it: an
	// image that is missing or cannot be converted leaves a 1 x 1 descriptor
	// whose sampling fails. It listens to reloads of its image and rebuilds
	// in place, without a lock: reloads must not overlap the evaluation of
	// the layers that use it.
	class CParticleSamplerCPU_Texture : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_Texture(CParticleUpdater_CPU *updater, CResourceDescriptor_Image *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_Texture() override;
		const char			*KindName() const override { return "Texture"; }
		ESamplerKind			SamplerKind() const override { return SamplerKind_Image; }
		// The object itself only.
		SMemoryFootprint	MemoryFootprint() const override;

		static void		Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);
		static TRefPtr<CParticleSamplerCPU_Texture>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Image *resource, u32 samplerIndex, u32 usageFlags);

		// Hands the usage flags to the resource descriptor; true.
		bool	NotifyResourceUsage();

		// The loaded image, else the resource's loaded image, else null.
		CImage	*Image() const;
		bool	HasNoImage() const { return Image() == nullptr; }

		// Rebuilds the container and the own descriptor from m_Resource.
		void	_RebuildFromImage();
		void	_OnResourceReloaded(CImage *image);

		TResourcePtr<CImage>		m_Resource;
		PImageSamplerContainer		m_SamplerContainer;
		CString						m_ImagePath;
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
		CResourceDescriptor	*_KindResourceDesc() const override { return _KindDescriptorIFN<CResourceDescriptor_Image>(); }

		static TRefPtr<CParticleNodeSamplerData_Image>	CreateNode(CParticleNodeGraph *graph);

		// Compiler start-up steps (ParticleScript::DeclareSamplers) and the
		// context-free one of particles start-up.
		static bool		DeclareTextureEnums(SCompilerEnvironment &environment);
		static bool		DeclareScriptType(SCompilerEnvironment &environment);
		static bool		DeclareContextFree();

		PParticleSamplerCPU_Texture	m_CachedSampler;
	};
}
