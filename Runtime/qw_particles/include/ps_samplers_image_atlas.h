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

	// The runtime descriptor of an atlas: views into a rectangle list (the
	// rectangles, the trimmed vertex count and the two trimming arrays). It
	// owns none of them; its holder (the resource descriptor or the inline
	// sampler) refreshes the views whenever it resolves the atlas again and
	// clears them when it lets the list go.
	//
	// Operations answer true when they wrote the result, false when the
	// caller must write its fallback. Results go at the result's stride; a
	// stride-0 result gets one element. Indices pick entry min(|i|, count - 1)
	// (INT_MIN the last one); a stride-0 index view gives its index to every
	// element, a packed one (stride 4) must hold an index per element.
	class CParticleSamplerDescriptor_ImageAtlas : public CParticleSamplerDescriptor
	{
	public:
		explicit CParticleSamplerDescriptor_ImageAtlas(u32 samplerKindID) : CParticleSamplerDescriptor(samplerKindID) {}
		~CParticleSamplerDescriptor_ImageAtlas() override {}

		virtual u64			MemoryFootprint() const = 0;
		// The rectangle count (the vertex count of one outline) in every
		// element of an int result of stride 4 or 0; false for other strides.
		virtual bool		GetterAtlasRectCount(const SParticleEvaluationBuffer &result) const = 0;
		virtual bool		GetterTrimmedVertexCount(const SParticleEvaluationBuffer &result) const = 0;
		// The rectangle (scale x, scale y, offset x, offset y) of each index
		// into a float4 result; false without rectangles.
		virtual bool		Sample(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const s32> &index) const = 0;
		// The outline vertex of each index into a float2 result: entry r * V + k
		// is vertex k of rectangle r; without outlines the untrimmed quad
		// (-1, -1), (1, -1), (1, 1), (-1, 1).
		virtual bool		SampleTrim(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const s32> &index) const = 0;
		// uv * scale + offset of the indexed rectangle, unclamped, into a float2
		// result (a stride-0 uv view gives its UV to every element); without
		// rectangles the UVs unchanged.
		virtual bool		TexelSubUVToGlobalUV(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const CFloat2> &uv, const TStridedMemoryView<const s32> &index) const = 0;
		virtual bool		IsValid() const = 0;
		virtual bool		IsCPUDescriptor() const { return true; }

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
		bool			GetterAtlasRectCount(const SParticleEvaluationBuffer &result) const override;
		bool			GetterTrimmedVertexCount(const SParticleEvaluationBuffer &result) const override;
		bool			Sample(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const s32> &index) const override;
		bool			SampleTrim(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const s32> &index) const override;
		bool			TexelSubUVToGlobalUV(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const CFloat2> &uv, const TStridedMemoryView<const s32> &index) const override;
		bool			IsValid() const override { return true; }
		// Null views, zero counts.
		void			ClearAtlasData();
		// The views of a list holding at least one rectangle; else cleared.
		void			BindRectangleList(const CRectangleList *list);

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

	// The atlas CPU sampler. From a resource it reads the resource's
	// descriptor. Inline, it owns a descriptor over the rectangle list it
	// loads from the declaration's path (m_Data) through the resource manager
	// that Create's argument points to (none: no list), and listens to the
	// list's reloads to bind the reloaded rectangles. A list that cannot be
	// loaded leaves the descriptor empty. Reloads must not overlap the
	// evaluation of the layers using the sampler: the rebind takes no lock.
	class CParticleSamplerCPU_TextureAtlas : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_TextureAtlas(CParticleUpdater_CPU *updater, CResourceDescriptor_ImageAtlas *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_TextureAtlas() override;
		const char	*KindName() const override { return "TextureAtlas"; }
		ESamplerKind	SamplerKind() const override { return SamplerKind_ImageAtlas; }
		// Its own size only: the rectangles belong to the list.
		SMemoryFootprint	MemoryFootprint() const override;

		// argument: the CResourceManager to load the declaration's path with, or null.
		static void		Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);
		static TRefPtr<CParticleSamplerCPU_TextureAtlas>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_ImageAtlas *resource, u32 samplerIndex, u32 usageFlags);

		// Tells the resource descriptor the usage flags again; true.
		bool			NotifyResourceUsage();
		// The loaded list, else the resource descriptor's, else null.
		CRectangleList	*RectangleList() const;
		bool			HasNoRectangleList() const { return RectangleList() == nullptr; }

		// Entries: "Static" forms sample the effective descriptor over the
		// whole result; the others resolve instance overrides run by run. What
		// cannot be sampled gets the fallback: counts and outline vertices
		// zeros, rectangles the whole texture (1, 1, 0, 0), UVs their input.
		void	GetterAtlasRectCount_Entry(const CParticleContext *context, const SParticleEvaluationBuffer &result) const;
		void	GetterTrimmedVertexCount_Entry(const CParticleContext *context, const SParticleEvaluationBuffer &result) const;
		void	Sample_Entry(const CParticleContext *context, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const s32> &index) const;
		void	SampleTrim_Entry(const CParticleContext *context, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const s32> &index) const;
		void	TexelSubUVToGlobalUV_Entry(const CParticleContext *context, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const s32> &index, const TStridedMemoryView<const CFloat2> &uv) const;
		void	GetterAtlasRectCountStatic_Entry(const SParticleEvaluationBuffer &result) const { GetterAtlasRectCount_Entry(nullptr, result); }
		void	GetterTrimmedVertexCountStatic_Entry(const SParticleEvaluationBuffer &result) const { GetterTrimmedVertexCount_Entry(nullptr, result); }
		void	SampleStatic_Entry(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const s32> &index) const { Sample_Entry(nullptr, result, index); }
		void	SampleTrimStatic_Entry(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const s32> &index) const { SampleTrim_Entry(nullptr, result, index); }
		void	TexelSubUVToGlobalUVStatic_Entry(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const s32> &index, const TStridedMemoryView<const CFloat2> &uv) const { TexelSubUVToGlobalUV_Entry(nullptr, result, index, uv); }

		// The own descriptor's views over the loaded list, again.
		void	_RebuildFromRectangleList();
		// The reload listener of the loaded list.
		void	_OnResourceReloaded(CRectangleList *resource);

		TResourcePtr<CRectangleList>	m_Resource;
		CString							m_AtlasPath;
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
		CResourceDescriptor	*_KindResourceDesc() const override { return _KindDescriptorIFN<CResourceDescriptor_ImageAtlas>(); }

		static TRefPtr<CParticleNodeSamplerData_ImageAtlas>	CreateNode(CParticleNodeGraph *graph);

		// Compiler start-up steps (ParticleScript::DeclareSamplers) and the
		// context-free one of particles start-up.
		static bool		DeclareAuxiliaryTypes(SCompilerEnvironment &environment);
		static bool		DeclareScriptType(SCompilerEnvironment &environment);
		static bool		DeclareContextFree();

		PParticleSamplerCPU_TextureAtlas	m_CachedSampler;
	};
}
