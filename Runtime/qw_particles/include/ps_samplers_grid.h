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

	// The runtime form of a grid sampler; reading, writing and atomic cell
	// operations belong to the CPU grid sampler. SamplerTypeName gives the
	// script type: the 32 names "samplerGrid1DI1" to "samplerGrid4DF4", at
	// index (type - 5) + (dimension - 1) * 8; empty outside dimensions 1-4
	// and types 5-12.
	class CParticleSamplerDescriptor_Grid : public CParticleSamplerDescriptor
	{
	public:
		explicit CParticleSamplerDescriptor_Grid(u32 samplerKindID) : CParticleSamplerDescriptor(samplerKindID) {}

		static const char	*SamplerTypeName(u32 dimension, u32 type);
	};

	// A grid whose cells live in memory the descriptor owns: the cell count
	// of each axis, the script base type of one cell (0: none) and
	// zero-filled storage of at least that many cells, consecutive, x
	// fastest, each of the type's size. m_Data and m_DataSizeInBytes view the
	// storage held (its size may exceed what the shape needs); null and 0
	// without storage.
	//
	// Cell operations, each refusing (false, nothing written) without data:
	// - every index, taken unsigned, is clamped to the last element of the
	//   block seen as an array of the operation's width (Read and Write: the
	//   width of their view's type, int to int4; the atomics: 32-bit words,
	//   so index k of an int4 grid is component k % 4 of cell k / 4). The
	//   element count is the block size divided by the width, rounded down:
	//   a block smaller than one element refuses;
	// - a condition view holds one 32-bit word per particle (non-zero: true);
	//   at stride 0 its single word decides for every particle;
	// - float cells travel as their bit patterns; the atomics treat them as
	//   signed ints.
	// Read, Write and Reduce use plain loads and stores; the atomics are
	// sequentially consistent read-modify-writes of one word each.
	class CParticleSamplerDescriptor_Grid_Default : public CParticleSamplerDescriptor_Grid
	{
	public:
		// The id every grid runtime descriptor carries.
		static u32	ClassSamplerKindID() { return SamplerKinds::KindID(SamplerKind_Grid); }

		CParticleSamplerDescriptor_Grid_Default() : CParticleSamplerDescriptor_Grid(ClassSamplerKindID()) {}

		// A type and no axis of 0 cells (the product taken in 64 bits: a
		// 32-bit product of large counts wraps to 0). Cell operations also
		// test m_Data, which may be null with a shape that HasData.
		bool			HasData() const;
		// The descriptor alone, not its storage.
		virtual u64		MemoryFootprint() const { return sizeof(*this); }
		// The four dimensions into every element; false for an empty view or a
		// stride other than 16 with more than one element.
		virtual bool	Dimensions(const TStridedMemoryView<CInt4> &out) const;
		// Result element i (at i * stride; a single element, for index 0, at
		// stride 0) copies the block element that index i addresses.
		virtual bool	Read(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const s32> &indices) const;
		// Each particle the condition lets through copies its value over the
		// element its index addresses, in particle order: the last one to
		// write an element wins. True even when nothing was let through.
		virtual bool	Write(const TStridedMemoryView<const s32> &indices, const SParticleEvaluationBuffer &values, const TStridedMemoryView<const s32> &conditions) const;
		// One atomic add per particle let through (wrapping); the value view
		// must be tagged int.
		virtual bool	AtomicAdd(const TStridedMemoryView<const s32> &indices, const SParticleEvaluationBuffer &values, const TStridedMemoryView<const s32> &conditions) const;
		// The word ends at the signed minimum (maximum) of itself and each value.
		virtual bool	AtomicMin(const TStridedMemoryView<const s32> &indices, const SParticleEvaluationBuffer &values, const TStridedMemoryView<const s32> &conditions) const;
		virtual bool	AtomicMax(const TStridedMemoryView<const s32> &indices, const SParticleEvaluationBuffer &values, const TStridedMemoryView<const s32> &conditions) const;
		// Atomic adds, each particle receiving the word's previous value.
		// Index, value and condition all uniform: one add of the value for the
		// whole call, every result the same previous value. Particles that a
		// per-particle condition leaves out keep their result.
		virtual bool	AtomicFetchAdd(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const s32> &indices, const SParticleEvaluationBuffer &values, const TStridedMemoryView<const s32> &conditions) const;
		// Folds, per particle, the region of flat indices that starts at the
		// particle's cell index (clamped to the last cell) and spans its
		// extent: rows of extent.x cells, extent.y rows apart by dims.x cells,
		// extent.z of those planes, extent.w of those volumes. Rows run on flat
		// indices (past the end of a grid row into the next) and stop at the
		// end of the block. Modes: 0 sum (ints wrap), 1 minimum, 2 maximum,
		// 3 average (the sum divided by the extent's product, at least 1; ints
		// truncate). An empty region gives the mode's identity: 0, the
		// largest, the smallest value. Refused: no data, a result type other
		// than the cell type, a mode above 3.
		virtual bool	Reduce(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const s32> &starts, const TStridedMemoryView<const CInt4> &extents, u32 mode) const;
		virtual bool	IsCPUDescriptor() const { return true; }

		CUint4						m_Dimensions = CUint4(0u);
		u32							m_ElementType = 0;
		PRefCountedMemoryBuffer		m_DataBuffer;
		void						*m_Data = nullptr;
		u32							m_DataSizeInBytes = 0;
		u32							m_Reserved = 0;
	};
	typedef TRefPtr<CParticleSamplerDescriptor_Grid_Default>	PParticleSamplerDescriptor_Grid_Default;

	// The grid's shape and cell type. The four count fields (Dimension,
	// Dimensions2, Dimensions3, Dimensions4) are views of one stored uint4:
	// setting one changes the components it covers; only Dimensions4 is
	// saved, and the state query of each answers 0 when Order names its axis
	// count, else 2. The cell counts in use (m_CellCounts) take the stored
	// counts of the first Order axes and 1 for the others; linking computes
	// them.
	//
	// Loading (Build) makes the sampler descriptor with fresh zero storage of
	// exactly the needed bytes; an edit of Order, a count or Type rebuilds it
	// in place, keeping the storage (and its bytes) when it is large enough
	// and replacing it with new zero storage otherwise, then announces the
	// change. Sizes are taken in 64 bits; a grid whose bytes plus the 47 of
	// header and alignment do not fit 32 bits keeps no storage, as does one
	// whose storage cannot be allocated.
	class CResourceDescriptor_Grid : public HBO::TBaseObjectConstructor<CResourceDescriptor_Grid>, public CResourceDescriptor,
		public TRemappableObjectSpecialization<CResourceDescriptor_Grid>
	{
		HBO_DECLARE_CLASS(CResourceDescriptor_Grid);
	public:
		CResourceDescriptor_Grid();
		~CResourceDescriptor_Grid() override;

		bool			VirtualLink() override;
		bool			Build() override;
		// Same class, Order, the four cell counts in use and Type.
		bool			IsEquivalent(const CResourceDescriptor *other) const override;

		// The script base type of one cell (int to int4, float to float4);
		// void for a Type outside 5 to 12.
		s32				GetValueBaseType() const;
		const CUint4	&CellCounts() const { return m_CellCounts; }
		// The cell counts that Order and the stored counts give now.
		CUint4			ComputeCellCounts() const;
		// A separate sampler descriptor of the same shape and type with fresh
		// zero storage (none for a size of 0 or too large); null when the
		// descriptor cannot be allocated.
		PParticleSamplerDescriptor_Grid_Default	NewDefaultDescriptor() const;

		// Field reactions and state queries.
		bool			_OnOrderModified();
		bool			_OnDimensionsModified();
		bool			_OnTypeModified();
		u32				_DimensionFieldState() const { return m_Order == 1 ? 0u : 2u; }
		u32				_Dimensions2FieldState() const { return m_Order == 2 ? 0u : 2u; }
		u32				_Dimensions3FieldState() const { return m_Order == 3 ? 0u : 2u; }
		u32				_Dimensions4FieldState() const { return m_Order == 4 ? 0u : 2u; }
		void			_UpdateCellCounts();
		// With `discard`, the storage held is dropped first. Null, holding no
		// sampler descriptor, when none can be allocated.
		CParticleSamplerDescriptor_Grid_Default	*_CreateOrUpdateSamplerDescriptor(bool discard);

		// Saved settings: the axis count (1 to 4), the stored counts and the
		// cell type (the node-graph data type: int 5 to int4 8, float 9 to
		// float4 12).
		u32				m_Order = 1;
		CUint4			m_Dimensions4 = CUint4(0u);
		u32				m_Type = 9;

	private:
		bool			_IsDimensionIgnored() { return _DimensionFieldState() != 0; }
		bool			_IsDimensions2Ignored() { return _Dimensions2FieldState() != 0; }
		bool			_IsDimensions3Ignored() { return _Dimensions3FieldState() != 0; }
		bool			_IsDimensions4Ignored() { return _Dimensions4FieldState() != 0; }

		CUint4			m_CellCounts = CUint4(0u);
	};
	typedef TRefPtr<CResourceDescriptor_Grid>	PResourceDescriptor_Grid;

	class CParticleSamplerCPU_Grid : public CParticleSamplerCPU
	{
	public:
		CParticleSamplerCPU_Grid(CParticleUpdater_CPU *updater, CResourceDescriptor_Grid *resource, u32 samplerIndex, u32 usageFlags);
		~CParticleSamplerCPU_Grid() override;
		const char	*KindName() const override { return "Grid"; }
		ESamplerKind	SamplerKind() const override { return SamplerKind_Grid; }
		// The sampler alone: its descriptor and cells are not counted.
		SMemoryFootprint	MemoryFootprint() const override;

		// Inline: an empty grid descriptor of its own (no cells until an
		// effect instance substitutes one); a definition of the kind is the
		// sampler's resource instead.
		static void		Create(PParticleSamplerCPU &result, CParticleUpdater_CPU *updater, u32 samplerIndex, const SParticleDeclaration::SSampler &entry, const void *argument);
		static TRefPtr<CParticleSamplerCPU_Grid>	CreateFromResource(CParticleUpdater_CPU *updater, CResourceDescriptor_Grid *resource, u32 samplerIndex, u32 usageFlags);

		bool		HasNoOwnDescriptor() const { return m_SamplerDescriptor == nullptr; }
		// Tells the resource descriptor the usage flags; true.
		bool		NotifyResourceUsage() const;

		// Entries, over the particles of the range (the result's count, or the
		// value's for writes and atomics), per run of particles that resolve
		// to one grid descriptor. A run without descriptor or refused: zeros
		// for reads, fetch-adds and reductions, nothing for writes and
		// atomics, int4 (1, 1, 1, 1) for the dimensions. A stride-0 dimensions
		// result is one int4.
		void		Dimensions(const CParticleContext *context, const SParticleEvaluationBuffer &result) const;
		void		Read(const CParticleContext *context, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const s32> &indices) const;
		void		Write(const CParticleContext *context, const TStridedMemoryView<const s32> &indices, const SParticleEvaluationBuffer &values, const TStridedMemoryView<const s32> &conditions) const;
		// `op`: 0 add, 1 minimum, 2 maximum.
		void		Atomic(const CParticleContext *context, u32 op, const TStridedMemoryView<const s32> &indices, const SParticleEvaluationBuffer &values, const TStridedMemoryView<const s32> &conditions) const;
		void		AtomicFetchAdd(const CParticleContext *context, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const s32> &indices, const SParticleEvaluationBuffer &values, const TStridedMemoryView<const s32> &conditions) const;
		void		Reduce(const CParticleContext *context, const SParticleEvaluationBuffer &result, const TStridedMemoryView<const s32> &starts, const TStridedMemoryView<const CInt4> &extents, u32 mode) const;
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
		CResourceDescriptor	*_KindResourceDesc() const override { return _KindDescriptorIFN<CResourceDescriptor_Grid>(); }

		static TRefPtr<CParticleNodeSamplerData_Grid>	CreateNode(CParticleNodeGraph *graph);

		// Compiler start-up steps (ParticleScript::DeclareSamplers) and the
		// context-free one of particles start-up.
		static bool		DeclareAuxiliaryTypes(SCompilerEnvironment &environment);
		static bool		DeclareScriptType(SCompilerEnvironment &environment);
		static bool		DeclareContextFree();

		PParticleSamplerCPU_Grid	m_CachedSampler;
	};
}
