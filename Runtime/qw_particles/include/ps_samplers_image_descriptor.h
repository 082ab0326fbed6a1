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
#pragma once

#include "ps_samplers_descriptor.h"

#include "im_density.h"
#include "im_sampler_bilinear.h"
#include "kr_memoryviews.h"

namespace Flarewisp
{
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
