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

	// The runtime descriptor of an atlas: views into the rectangle list its
	// resource descriptor holds (the rectangles, the trimmed vertex count and
	// the two trimming arrays). It owns none of them; the resource descriptor
	// refreshes the views whenever it resolves the atlas again and clears them
	// when it lets the list go.
	class CParticleSamplerDescriptor_ImageAtlas : public CParticleSamplerDescriptor
	{
	public:
		explicit CParticleSamplerDescriptor_ImageAtlas(u32 samplerKindID) : CParticleSamplerDescriptor(samplerKindID) {}
		~CParticleSamplerDescriptor_ImageAtlas() override {}

		virtual u64			MemoryFootprint() const = 0;
		virtual bool		IsValid() const = 0;

		static const char	*SamplerTypeName();	// "samplerAtlas"
	};

	class CParticleSamplerDescriptor_ImageAtlas_Default : public CParticleSamplerDescriptor_ImageAtlas
	{
	public:
		CParticleSamplerDescriptor_ImageAtlas_Default();
		~CParticleSamplerDescriptor_ImageAtlas_Default() override;

		static u32		SamplerKindID();

		// Own size, 16 bytes per rectangle and 8 per trimming entry.
		u64				MemoryFootprint() const override;
		bool			IsValid() const override { return true; }
		// Null views, zero counts.
		void			ClearAtlasData();

		const CFloat4	*m_Rects = nullptr;
		u32				m_RectCount = 0;
		u32				m_TrimmedVertexCount = 0;
		const CFloat2	*m_TrimData0 = nullptr;
		u32				m_TrimData0Count = 0;
		const CFloat2	*m_TrimData1 = nullptr;
		u32				m_TrimData1Count = 0;
	};
	typedef TRefPtr<CParticleSamplerDescriptor_ImageAtlas_Default>	PParticleSamplerDescriptor_ImageAtlas_Default;

	// The atlas comes from a U x V grid ("Procedural": more than one tile and
	// at most 16384 along both together) or from a ".qwat" file ("External",
	// loaded through the context's resource manager, asking for the handler's
	// cache and an empty list when the file cannot be read). The descriptor
	// resolves it again on every build, edit of its three fields and reload
	// of the held list (on whose reload list it keeps one entry), refreshes
	// its runtime descriptor's views, then tells m_RebuildListeners.
	class CResourceDescriptor_ImageAtlas : public HBO::TBaseObjectConstructor<CResourceDescriptor_ImageAtlas>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_ImageAtlas>
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_ImageAtlas);
	public:
		CResourceDescriptor_ImageAtlas();
		~CResourceDescriptor_ImageAtlas() override;

		enum EAtlasSource : u32 { AtlasSource_Procedural = 0, AtlasSource_External = 1 };

		static constexpr s32	kMaxSubdivisionSum = 16384;
		// Whether a procedural grid gives an atlas: more than one tile, and the
		// two counts summing to at most kMaxSubdivisionSum (as unsigned).
		static bool		_SubdivisionsGiveAtlas(const CInt2 &subdiv)
		{
			return (subdiv.x() > 1 || subdiv.y() > 1) && u32(subdiv.x()) + u32(subdiv.y()) <= u32(kMaxSubdivisionSum);
		}

		bool			Build() override;
		// Leaves the list's reload list, releases the list and clears the
		// runtime descriptor's views (they would outlive the list).
		void			VirtualUnlink() override;
		// Same source, then the path (External) or the subdivisions (Procedural).
		bool			IsEquivalent(const CResourceDescriptor *other) const override;

		bool			_ReloadAtlas();
		CParticleSamplerDescriptor_ImageAtlas_Default	*_CreateOrUpdateSamplerDescriptor();
		// A separate runtime descriptor over the given descriptor's list.
		static PParticleSamplerDescriptor_ImageAtlas_Default	NewDefaultDescriptor(const CResourceDescriptor_ImageAtlas &desc);
		bool			_OnAtlasFieldModified();
		void			_OnAtlasReloaded(CRectangleList *list);

		u32				_AtlasSubdivFieldState() const { return m_AtlasSource == AtlasSource_Procedural ? 0u : 2u; }
		u32				_AtlasDefinitionFieldState() const { return m_AtlasSource == AtlasSource_External ? 0u : 2u; }

		CRectangleList	*Atlas() const { return m_Atlas.Get(); }

		// Saved settings.
		u32		m_AtlasSource = AtlasSource_Procedural;
		CInt2	m_AtlasSubdiv = CInt2(1);
		CString	m_AtlasDefinition;

		// The resolved rectangles; empty when there is no atlas.
		TResourcePtr<CRectangleList>	m_Atlas;
		TCallbackChain<CResourceDescriptor_ImageAtlas*>	m_RebuildListeners;

	private:
		bool			_IsSubdivIgnored() { return _AtlasSubdivFieldState() != 0; }
		bool			_IsDefinitionIgnored() { return _AtlasDefinitionFieldState() != 0; }
		void			_LeaveAtlasReloads();
	};
	typedef TRefPtr<CResourceDescriptor_ImageAtlas>	PResourceDescriptor_ImageAtlas;

	class CParticleSamplerCPU_TextureAtlas : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_TextureAtlas(CParticleUpdater_CPU *updater, CResourceDescriptor_ImageAtlas *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_TextureAtlas() override;
		const char	*KindName() const override { return "TextureAtlas"; }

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
