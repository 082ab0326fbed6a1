// The runtime data of an image sampler.
//
// CImageSamplerContainer owns what is sampled: the converted top-level
// surface, the bilinear sampler over it (bound only when texels are read) and
// the density-sampling data. A container is filled once and then only read;
// a rebuild makes a new one instead of changing a shared one.
//
// CParticleSamplerDescriptor_Image_Default is what the CPU image sampling
// operations read. It points into one container (sampler, density tables)
// and into the atlas rectangle list without owning either: whoever binds it
// keeps both alive for as long as the descriptor points into them. It adds
// the image size and one scratch array per kernel thread slot (0 to 255),
// preallocated so that batch sampling needs no lock; threads without a slot
// use none.
//
// The six density members are bound together by SetupSamplingData: all point
// into one CImageDensityData, or all are empty. IsConsistent tells whether
// the size, the sampler and the bound tables agree; sampling operations test
// it first and fail without sampling when it answers false.
//
// Its virtual operations are what the image sampler's script functions run
// (size getters, texel sampling and reads, texel coordinate conversions,
// density sampling and remapping). They only read the descriptor, so any
// number of threads may run them at once; the atlas density draw writes only
// the calling kernel thread's scratch slot. Float-to-integer steps truncate
// as the processor does: NaN and out-of-range values give -2147483648.
#pragma once

#include "ps_samplers_descriptor.h"

#include "im_density.h"
#include "im_sampler_bilinear.h"
#include "kr_memoryviews.h"

namespace Flarewisp
{
	struct SParticleEvaluationBuffer;
	class CParticleRandomContext;

	// The script type of an image sampler: "samplerTexture4" for a non-zero
	// selector (OutputType - 1), "samplerTexture1" for 0.
	class CParticleSamplerDescriptor_Image : public CParticleSamplerDescriptor
	{
	public:
		explicit CParticleSamplerDescriptor_Image(u32 samplerKindID) : CParticleSamplerDescriptor(samplerKindID) {}
		~CParticleSamplerDescriptor_Image() override {}

		static const char	*SamplerTypeName(u32 selector);
	};

	class CImageSamplerContainer : public CRefCountedObject
	{
	public:
		CImageSamplerContainer() = default;
		~CImageSamplerContainer() override {}

		CImageSurface			m_Surface;
		CImageSamplerBilinear	m_ImageSampler;
		CImageDensityData		m_DensityData;
	};
	typedef TRefPtr<CImageSamplerContainer>	PImageSamplerContainer;

	class CParticleSamplerDescriptor_Image_Default : public CParticleSamplerDescriptor_Image
	{
	public:
		static constexpr u32	kThreadSlots = 256;

		// The sampler may be null; when given, the image size is taken from its
		// dimensions (truncated).
		explicit CParticleSamplerDescriptor_Image_Default(CImageSampler *sampler = nullptr);
		~CParticleSamplerDescriptor_Image_Default() override;

		static u32		ClassSamplerKindID();

		virtual u64		MemoryFootprint() const;

		// The sampling operations. Each answers whether it wrote its whole
		// result; on false it wrote nothing and the calling entry writes its
		// fallback. All but the two getters fail when IsConsistent fails; the
		// texel operations and conversions also fail without an image sampler.
		// Filters and address modes are the script's: 0 point / clamp, 1 linear /
		// wrap (any other address mode clamps). Channels are 0 to 3.

		// The image size, at least 1 x 1, into a packed CFloat2 view (stride 8).
		virtual bool	GetterDimensions(const TStridedMemoryView<CFloat2> &result) const;
		// The number of atlas sub-rectangles (0 without atlas), stride 4.
		virtual bool	GetterAtlasRectCount(const TStridedMemoryView<u32> &result) const;
		// Filtered texels: a float result reads Fp32Lum only, a float4 result
		// every format the image sampler reads; other result types fail.
		virtual bool	Sample(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const CFloat2> &uv, u32 filter, u32 address) const;
		virtual bool	SampleChannel(const TStridedMemoryView<float> &result, const TStridedMemoryView<const CFloat2> &uv, u32 channel, u32 filter, u32 address) const;

		// Density remapping of uniform UVs (point: texel centres, linear:
		// positions inside the chosen texel; a remap tree ignores the mode), for
		// the whole image or inside each particle's sub-rectangle (index
		// truncated, clamped to the sub-rectangles).
		virtual bool	RemapDensityField(const TStridedMemoryView<CFloat2> &result, const TStridedMemoryView<const CFloat2> &uv, u32 mode) const;
		virtual bool	RemapDensityFieldAtlas(const TStridedMemoryView<CFloat2> &result, const TStridedMemoryView<const CFloat2> &uv,
											   const TStridedMemoryView<const float> &subRect, u32 mode) const;
		// Random UVs distributed by the density, drawn for the lanes firstLane
		// on of the random context (the particles' place in the call). The
		// atlas form needs a kernel thread slot.
		virtual bool	SampleDensityField(const TStridedMemoryView<CFloat2> &result, u32 mode, const CParticleRandomContext *random, u32 firstLane) const;
		virtual bool	SampleDensityFieldAtlas(const TStridedMemoryView<CFloat2> &result, const TStridedMemoryView<const float> &subRect, u32 mode,
												const CParticleRandomContext *random, u32 firstLane);

		// Texel addressing: UVs, integer coordinates (x, y) and flat IDs
		// x + y * width, row after row.
		// A UV inside a sub-rectangle (|index| clamped to the last) to a UV of
		// the whole image; without atlas the UVs unchanged. Needs a stride of 8.
		virtual bool	TexelSubUVToGlobalUV(const TStridedMemoryView<CFloat2> &result, const TStridedMemoryView<const float> &subRect,
											 const TStridedMemoryView<const CFloat2> &uv, u32 address) const;
		virtual bool	TexelUVToCoords(const TStridedMemoryView<CInt2> &result, const TStridedMemoryView<const CFloat2> &uv, u32 address) const;
		// The position inside the texel (wrap keeps the sign of negative UVs).
		virtual bool	TexelUVToFrac(const TStridedMemoryView<CFloat2> &result, const TStridedMemoryView<const CFloat2> &uv, u32 address) const;
		// IDs are clamped to the last texel.
		virtual bool	TexelUVToID(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const CFloat2> &uv, u32 address) const;
		virtual bool	TexelCoordsToUV(const TStridedMemoryView<CFloat2> &result, const TStridedMemoryView<const CInt2> &coords) const;
		virtual bool	TexelCoordsToID(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const CInt2> &coords) const;
		// IDs past the last texel give rows past the image (nothing clamped).
		virtual bool	TexelIDToUV(const TStridedMemoryView<CFloat2> &result, const TStridedMemoryView<const s32> &ids) const;
		virtual bool	TexelIDToCoords(const TStridedMemoryView<CInt2> &result, const TStridedMemoryView<const s32> &ids) const;

		// Texels by ID: a float result reads Fp32Lum only, a float4 result every
		// readable format (Fp32Lum as (l, l, l, 1)).
		virtual bool	Read(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const s32> &ids) const;
		virtual bool	ReadChannel(const TStridedMemoryView<float> &result, const TStridedMemoryView<const s32> &ids, u32 channel) const;
		// Not implemented by the image samplers: asserts and fails.
		virtual bool	ReadChannel_2x2(const TStridedMemoryView<CFloat4> &result, const TStridedMemoryView<const s32> &ids, u32 channel) const;

		virtual bool	IsValid() const { return true; }
		bool			IsConsistent() const;

		// Empties the six density views.
		void			ClearSamplingData();
		// Clears, then binds the views into `density`: false when its tables
		// disagree in size, or when the bound sampler has a non-zero size other
		// than the constant-time table's; true with nothing bound when the data
		// is empty.
		bool			SetupSamplingData(const CImageDensityData &density);

		// The scratch array of a kernel thread slot; null for a slot out of range
		// or when the table could not be allocated.
		TArray<CFloat4>	*ThreadScratch(u32 threadSlot) { return threadSlot < m_ThreadScratch.Count() ? &m_ThreadScratch[threadSlot] : nullptr; }

		CImageSampler							*m_ImageSampler = nullptr;
		TMemoryView<const CFloat4>				m_AtlasRects;
		const CProbabilityFunction2D			*m_DensityPDF = nullptr;
		TMemoryView<CProbabilityFunction2D* const>		m_SubRectDensityPDFs;
		const CProbabilityFunction2D_O1			*m_DensityLookup = nullptr;
		TMemoryView<CProbabilityFunction2D_O1* const>	m_SubRectDensityLookups;
		const SDensityTable						*m_DensityRemap = nullptr;
		TMemoryView<SDensityTable* const>		m_SubRectDensityRemaps;
		CUint2									m_Dimensions;
		TArray<TArray<CFloat4>>					m_ThreadScratch;
	};
	typedef TRefPtr<CParticleSamplerDescriptor_Image_Default>	PParticleSamplerDescriptor_Image_Default;
}
