// The image sampler container and runtime descriptor: construction, the
// consistency test, the memory footprint and the binding of density data.
#include "ps_samplers_image_descriptor.h"

namespace Flarewisp
{
	namespace
	{
		// Joins an image sampler to optional density data. The constructor takes the size from the
		// sampler, cut to whole texels by this helper. SetupSamplingData checks a density set
		// against the sampler and then keeps pointers into that set without copying it, so the set
		// must outlive the binding; ClearSamplingData ends the binding. IsConsistent compares the
		// sizes of all parts again at any later time.
		CUint2	TruncatedSize(const CFloat2 &dimensions) { return CUint2(u32(dimensions.x()), u32(dimensions.y())); }

		// Record, marginal storage, and per row its record and storage.
		u64		LatticeFootprint(const CProbabilityFunction2D &pdf)
		{
			// Capacity counts reserved floats that are not in use, since they take memory too. The
			// product is widened to 64 bits before it is multiplied.
			u64	bytes = sizeof(CProbabilityFunction2D) + u64(pdf.Marginal().Capacity()) * sizeof(float);
			for (u32 i = 0; i < pdf.Rows().Count(); ++i)
				bytes += sizeof(CProbabilityFunction1D) + u64(pdf.Rows()[i].Capacity()) * sizeof(float);
			return bytes;
		}

		u64		LookupFootprint(const CProbabilityFunction2D_O1 &lookup)
		{
			// Alias tables are counted by their entries, not by capacity as in LatticeFootprint.
			u64	bytes = sizeof(CProbabilityFunction2D_O1) + u64(lookup.Marginal().Count()) * sizeof(SAliasEntry);
			for (u32 i = 0; i < lookup.Rows().Count(); ++i)
				bytes += sizeof(CProbabilityFunction1D_O1) + u64(lookup.Rows()[i].Count()) * sizeof(SAliasEntry);
			return bytes;
		}
	}

	CParticleSamplerDescriptor_Image_Default::CParticleSamplerDescriptor_Image_Default(CImageSampler *sampler)
	:	CParticleSamplerDescriptor_Image(ClassSamplerKindID())
	,	m_ImageSampler(sampler)
	{
		// A failed allocation leaves no slot: every thread then takes the fallback.
		if (!m_ThreadScratch.Resize(kThreadSlots))
			m_ThreadScratch.Clear();
		if (sampler != nullptr)
			m_Dimensions = TruncatedSize(sampler->Dimensions());
	}

	CParticleSamplerDescriptor_Image_Default::~CParticleSamplerDescriptor_Image_Default() {}

	u32		CParticleSamplerDescriptor_Image_Default::ClassSamplerKindID()
	{
		return SamplerKinds::KindID(SamplerKind_Image);
	}

	bool	CParticleSamplerDescriptor_Image_Default::IsConsistent() const
	{
		u32		w = m_Dimensions.x();
		u32		h = m_Dimensions.y();
		// A zero width or height means no size is set. The product needs 64 bits: 65536 x 65536
		// would wrap to 0 in 32 bits and pass for unset.
		bool	sizeSet = u64(w) * h != 0;
		if (m_ImageSampler != nullptr)
		{
			const CFloat2	dim = m_ImageSampler->Dimensions();
			const float		area = dim.x() * dim.y();
			if (!(area == 0.0f))
			{
				if (sizeSet)
				{
					// The match is exact. A sampler 256.5 wide was stored as 256 by the
					// constructor and fails here.
					if (!(dim.x() == float(w) && dim.y() == float(h)))
						return false;
				}
				else
				{
					// With no stored size, the sampler's truncated size stands in for the
					// comparison with the lookup at the end.
					const CUint2	size = TruncatedSize(dim);
					w = size.x();
					h = size.y();
					sizeSet = true;
				}
			}
		}
		// Without a density and a remap table there must be no lookup either; with one of them the
		// lookup is required.
		if (m_DensityPDF == nullptr && m_DensityRemap == nullptr)
			return m_DensityLookup == nullptr;
		if (m_DensityLookup == nullptr)
			return false;
		const u32	lw = m_DensityLookup->Width();
		const u32	lh = m_DensityLookup->Height();
		// A 0 x 0 density counts as not filled in and is let through; 0 x 4 is not exempt and must
		// match the lookup.
		if (m_DensityPDF != nullptr && !(m_DensityPDF->Width() == 0 && m_DensityPDF->Height() == 0) &&
			!(m_DensityPDF->Width() == lw && m_DensityPDF->Height() == lh))
			return false;
		if (m_DensityRemap != nullptr && !(m_DensityRemap->m_Width == 0 && m_DensityRemap->m_Height == 0) &&
			!(m_DensityRemap->m_Width == lw && m_DensityRemap->m_Height == lh))
			return false;
		// When neither the descriptor nor the sampler gives a size, agreement among the density
		// parts is enough.
		return !sizeSet || (w == lw && h == lh);
	}

	u64		CParticleSamplerDescriptor_Image_Default::MemoryFootprint() const
	{
		u64	bytes = sizeof(*this) + m_AtlasRects.CoveredBytes();
		if (m_DensityPDF != nullptr)
			bytes += LatticeFootprint(*m_DensityPDF);
		// The views must hold no null entries, as each one is dereferenced.
		for (const CProbabilityFunction2D *pdf : m_SubRectDensityPDFs)
			bytes += LatticeFootprint(*pdf);
		if (m_DensityLookup != nullptr)
			bytes += LookupFootprint(*m_DensityLookup);
		for (const CProbabilityFunction2D_O1 *lookup : m_SubRectDensityLookups)
			bytes += LookupFootprint(*lookup);
		if (m_ImageSampler != nullptr)
			bytes += m_ImageSampler->MemoryFootprint();
		return bytes;
	}

	void	CParticleSamplerDescriptor_Image_Default::ClearSamplingData()
	{
		m_DensityPDF = nullptr;
		m_SubRectDensityPDFs = TMemoryView<CProbabilityFunction2D* const>();
		m_DensityLookup = nullptr;
		m_SubRectDensityLookups = TMemoryView<CProbabilityFunction2D_O1* const>();
		m_DensityRemap = nullptr;
		m_SubRectDensityRemaps = TMemoryView<SDensityTable* const>();
	}

	bool	CParticleSamplerDescriptor_Image_Default::SetupSamplingData(const CImageDensityData &density)
	{
		// Clearing first means that a refused or empty density set leaves nothing bound, rather
		// than the previous set.
		ClearSamplingData();
		if (!density.IsSizeConsistent())
			return false;
		if (density.IsEmpty())
			return true;
		if (m_ImageSampler != nullptr)
		{
			const CFloat2	dim = m_ImageSampler->Dimensions();
			// A sampler with zero area has no size to contradict, so any density size is accepted
			// for it.
			if (!(dim.x() * dim.y() == 0.0f) &&
				!(float(density.m_PDF_O1.Width()) == dim.x() && float(density.m_PDF_O1.Height()) == dim.y()))
				return false;
		}
		// From here on the descriptor points into the caller's object. Destroying it or resizing
		// its sub-rectangle arrays calls for ClearSamplingData or a new setup first.
		m_DensityPDF = &density.m_PDF;
		m_SubRectDensityPDFs = density.m_SubPDFs.Items();
		m_DensityLookup = &density.m_PDF_O1;
		m_SubRectDensityLookups = density.m_SubPDFs_O1.Items();
		m_DensityRemap = &density.m_Table;
		m_SubRectDensityRemaps = density.m_SubTables.Items();
		return true;
	}
}
