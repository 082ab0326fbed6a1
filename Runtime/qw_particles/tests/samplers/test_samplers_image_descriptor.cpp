// The image sampler container and runtime descriptor: the consistency test
// between image size, sampler and density tables, the memory footprint, the
// per-thread scratch slots and the binding of density data.
#include "ps_samplers_image_descriptor.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Flarewisp;

namespace
{
	// A BGRA8 sampler of w x h texels (0 x 0: never set up).
	struct SSampler
	{
		// A zero width or height returns early and leaves m_Sampler default-constructed, which
		// gives tests a non-null sampler without dimensions. The check is an EXPECT because
		// gtest's ASSERT macros return a value-less result and cannot be used in a constructor.
		SSampler(u32 w, u32 h)
		{
			if (w == 0 || h == 0)
				return;
			m_Surface = CImageSurface(CUint3(w, h, 1), CRefCountedMemoryBuffer::Alloc(w * h * 4, 16), CImage::Format_BGRA8);
			EXPECT_TRUE(m_Sampler.SetupFromSurface(m_Surface));
		}
		// Declared before the sampler and therefore destroyed after it, so the surface outlives
		// the sampler that was set up from it.
		CImageSurface			m_Surface;
		CImageSamplerBilinear	m_Sampler;
	};

	// Uniform density data: lattice and constant-time tables of w x h, with
	// `subRects` per-rectangle variants; `size` is what the data claims.
	void	FillDensity(CImageDensityData &d, u32 w, u32 h, u32 subRects = 0)
	{
		// The claimed size is stored apart from the tables, so a test can overwrite it later and
		// make the two disagree. An ASSERT that fails in this function returns from the function
		// alone; the calling test carries on.
		d.m_Size = CUint2(w, h);
		ASSERT_TRUE(d.m_PDF.SetupUniform(w, h, 1.0f));
		ASSERT_TRUE(d.m_PDF_O1.SetupUniform(w, h, 1.0f));
		ASSERT_TRUE(d.m_SubPDFs.Resize(subRects));
		ASSERT_TRUE(d.m_SubPDFs_O1.Resize(subRects));
		for (u32 i = 0; i < subRects; ++i)
		{
			// The variants are 2 x 2 whatever w and h are, so their size is independent of the
			// main tables.
			ASSERT_TRUE(d.m_SubPDFs[i].SetupUniform(2, 2, 1.0f));
			ASSERT_TRUE(d.m_SubPDFs_O1[i].SetupUniform(2, 2, 1.0f));
		}
	}
}

TEST(ImageSamplerDescriptor, ConsistencyOfSizeSamplerAndDensityTables)
{
	// The case rows and the descriptors point at these tables, so they are declared outside the
	// loop and outlive every descriptor made in it.
	CProbabilityFunction2D		pdf64, pdf32;
	CProbabilityFunction2D_O1	lookup64, lookup32;
	SDensityTable				table32;
	ASSERT_TRUE(pdf64.SetupUniform(64, 64, 1.0f) && pdf32.SetupUniform(32, 32, 1.0f));
	ASSERT_TRUE(lookup64.SetupUniform(64, 64, 1.0f) && lookup32.SetupUniform(32, 32, 1.0f));
	ASSERT_TRUE(table32.SetupUniform(32, 32, 1.0f));
	// One row describes what is bound to a descriptor. A 0 x 0 size leaves the dimensions unset,
	// and a null table pointer leaves that table unbound.
	struct SCase
	{
		const char	*m_Name;
		u32			m_SamplerW, m_SamplerH;		// 0: no sampler; ~0u: a sampler never set up
		u32			m_W, m_H;
		const CProbabilityFunction2D	*m_PDF;
		const CProbabilityFunction2D_O1	*m_Lookup;
		const SDensityTable				*m_Table;
		bool		m_Consistent;
	};
	// The rows pin two rules. Whatever is bound must agree in size, with an unset size taken from
	// the sampler: a 64 x 64 sampler passes with 64 x 64 tables and fails with 32 x 32 ones. And a
	// lookup needs a lattice or a remap tree beside it, just as either of those needs the lookup.
	const SCase	cases[] =
	{
		{ "nothing bound", 0, 0, 0, 0, nullptr, nullptr, nullptr, true },
		{ "sampler and size agree", 256, 128, 256, 128, nullptr, nullptr, nullptr, true },
		{ "sampler and size differ", 256, 128, 128, 128, nullptr, nullptr, nullptr, false },
		{ "size taken from the sampler, tables agree", 64, 64, 0, 0, &pdf64, &lookup64, nullptr, true },
		{ "size taken from the sampler, tables differ", 64, 64, 0, 0, &pdf32, &lookup32, nullptr, false },
		{ "tables differ from the set size", 0, 0, 64, 64, &pdf32, &lookup32, nullptr, false },
		{ "lattice without lookup", 0, 0, 0, 0, &pdf64, nullptr, nullptr, false },
		{ "lookup alone", 0, 0, 0, 0, nullptr, &lookup64, nullptr, false },
		{ "lattice and lookup differ", 0, 0, 0, 0, &pdf32, &lookup64, nullptr, false },
		{ "remap tree and lookup agree", 0, 0, 0, 0, nullptr, &lookup32, &table32, true },
		{ "remap tree and lookup differ", 0, 0, 0, 0, nullptr, &lookup64, &table32, false },
		{ "remap tree without lookup", 0, 0, 0, 0, nullptr, nullptr, &table32, false },
		{ "unbound sampler, nothing else", ~0u, ~0u, 0, 0, nullptr, nullptr, nullptr, true },
	};
	for (const SCase &k : cases)
	{
		// Declared before the descriptor in the loop body, so it is destroyed after the descriptor
		// that points into it.
		std::unique_ptr<SSampler>	sampler;
		// The ~0u marker becomes 0 x 0, which yields a non-null pointer to a sampler that was
		// never set up. That differs from the null pointer of the rows with width 0.
		if (k.m_SamplerW != 0)
			sampler = std::make_unique<SSampler>(k.m_SamplerW == ~0u ? 0 : k.m_SamplerW, k.m_SamplerH == ~0u ? 0 : k.m_SamplerH);
		PParticleSamplerDescriptor_Image_Default	desc = Mem::New<CParticleSamplerDescriptor_Image_Default>(nullptr);
		ASSERT_NE(desc, nullptr);
		desc->m_ImageSampler = sampler != nullptr ? &sampler->m_Sampler : nullptr;
		desc->m_Dimensions = CUint2(k.m_W, k.m_H);
		desc->m_DensityPDF = k.m_PDF;
		desc->m_DensityLookup = k.m_Lookup;
		desc->m_DensityRemap = k.m_Table;
		EXPECT_EQ(desc->IsConsistent(), k.m_Consistent) << k.m_Name;
		// Expected on the inconsistent rows as well: validity does not depend on the sizes
		// agreeing.
		EXPECT_TRUE(desc->IsValid());
	}
}

TEST(ImageSamplerDescriptor, ConstructionFootprintAndThreadSlots)
{
	PParticleSamplerDescriptor_Image_Default	fresh = Mem::New<CParticleSamplerDescriptor_Image_Default>(nullptr);
	ASSERT_NE(fresh, nullptr);
	EXPECT_EQ(fresh->MemoryFootprint(), sizeof(CParticleSamplerDescriptor_Image_Default));
	EXPECT_EQ(fresh->m_Dimensions.x(), 0u);
	EXPECT_EQ(fresh->m_Dimensions.y(), 0u);
	EXPECT_TRUE(fresh->IsConsistent());

	// One scratch array per kernel thread slot, none beyond.
	ASSERT_EQ(fresh->m_ThreadScratch.Count(), 256u);
	EXPECT_EQ(fresh->m_ThreadScratch.Capacity(), 256u);
	EXPECT_NE(fresh->ThreadScratch(0), nullptr);
	EXPECT_NE(fresh->ThreadScratch(255), fresh->ThreadScratch(0));
	// 256 is the first index past the slots. It and kInvalidIndex must give null instead of
	// reading beyond the array.
	EXPECT_EQ(fresh->ThreadScratch(256), nullptr);
	EXPECT_EQ(fresh->ThreadScratch(kInvalidIndex), nullptr);
	EXPECT_TRUE(fresh->ThreadScratch(17)->Empty());
	ASSERT_NE(fresh->ThreadScratch(17)->PushBack(CFloat4(1.0f)), kInvalidIndex);	// freed by the destructor

	// Built over a sampler: the size comes from it; the footprint adds the
	// atlas rectangles and the sampler's own.
	SSampler	sampler(32, 16);
	PParticleSamplerDescriptor_Image_Default	desc = Mem::New<CParticleSamplerDescriptor_Image_Default>(&sampler.m_Sampler);
	ASSERT_NE(desc, nullptr);
	EXPECT_EQ(desc->m_Dimensions.x(), 32u);
	EXPECT_EQ(desc->m_Dimensions.y(), 16u);
	const CFloat4	rects[3] = { CFloat4(0.5f), CFloat4(0.25f), CFloat4(1.0f) };
	desc->m_AtlasRects = TMemoryView<const CFloat4>(rects, 3);
	// An exact sum is possible as long as no density is bound; once tables are added, the test
	// below checks a lower bound.
	EXPECT_EQ(desc->MemoryFootprint(), sizeof(CParticleSamplerDescriptor_Image_Default) + 3 * sizeof(CFloat4) + sampler.m_Sampler.MemoryFootprint());

	// Bound density tables count; the lookup's entries by their used size.
	CImageDensityData	density;
	// Two rectangles make three tables of each kind counting the main one, hence the factors of 3
	// in the bound below.
	FillDensity(density, 32, 16, 2);
	ASSERT_TRUE(desc->SetupSamplingData(density));
	// 32 * 17 is 544 entries, the 32 * 16 cells plus another 32. The bound leaves out the lattice
	// contents and the entries of the 2 x 2 variants, so the comparison is greater-than and not
	// equality.
	EXPECT_GT(desc->MemoryFootprint(), sizeof(CParticleSamplerDescriptor_Image_Default) + 3 * sizeof(CFloat4) + sampler.m_Sampler.MemoryFootprint() +
										 3 * sizeof(CProbabilityFunction2D) + 3 * sizeof(CProbabilityFunction2D_O1) + 32 * 17 * sizeof(SAliasEntry));
	EXPECT_EQ(desc->SamplerKindID(), fresh->SamplerKindID()) << "one kind id for the class";
}

TEST(ImageSamplerDescriptor, SetupSamplingDataBindsAllSixViewsOrNone)
{
	SSampler	sampler(8, 8);
	PParticleSamplerDescriptor_Image_Default	desc = Mem::New<CParticleSamplerDescriptor_Image_Default>(&sampler.m_Sampler);
	ASSERT_NE(desc, nullptr);
	// Checks the three main pointers and the three per-rectangle views together, so a partly
	// cleared binding fails and names the step that left it.
	auto	expectUnbound = [&](const char *what)
	{
		EXPECT_EQ(desc->m_DensityPDF, nullptr) << what;
		EXPECT_EQ(desc->m_DensityLookup, nullptr) << what;
		EXPECT_EQ(desc->m_DensityRemap, nullptr) << what;
		EXPECT_TRUE(desc->m_SubRectDensityPDFs.Empty() && desc->m_SubRectDensityLookups.Empty() && desc->m_SubRectDensityRemaps.Empty()) << what;
	};

	CImageDensityData	matching;
	FillDensity(matching, 8, 8, 2);
	ASSERT_TRUE(desc->SetupSamplingData(matching));
	EXPECT_EQ(desc->m_DensityPDF, &matching.m_PDF);
	EXPECT_EQ(desc->m_DensityLookup, &matching.m_PDF_O1);
	// FillDensity never sets up m_Table, yet its address is bound and the descriptor still counts
	// as consistent below. An empty remap table therefore does not take part in the size test,
	// unlike one that has been set up.
	EXPECT_EQ(desc->m_DensityRemap, &matching.m_Table);
	ASSERT_EQ(desc->m_SubRectDensityPDFs.Count(), 2u);
	// Comparing addresses shows that the descriptor refers to the tables inside the density data
	// and holds no copies. The data has to stay alive and in place for as long as the binding is
	// used.
	EXPECT_EQ(desc->m_SubRectDensityPDFs[1], &matching.m_SubPDFs[1]);
	ASSERT_EQ(desc->m_SubRectDensityLookups.Count(), 2u);
	EXPECT_EQ(desc->m_SubRectDensityLookups[0], &matching.m_SubPDFs_O1[0]);
	EXPECT_EQ(desc->m_SubRectDensityRemaps.Count(), 0u);
	EXPECT_TRUE(desc->IsConsistent());

	// Each refusal, and the empty data, leaves nothing bound from before.
	CImageDensityData	empty;
	// Empty data is accepted and returns true, although it unbinds everything. The return value
	// alone does not tell whether a density is bound.
	EXPECT_TRUE(desc->SetupSamplingData(empty));
	expectUnbound("empty data");

	// Valid data is bound again before each refusal. Otherwise the views would already be empty
	// and the check could not show that the refusal cleared them.
	ASSERT_TRUE(desc->SetupSamplingData(matching));
	CImageDensityData	claimsOtherSize;
	FillDensity(claimsOtherSize, 8, 8);
	// The tables stay 8 x 8 and match the sampler; the claimed 4 x 4 alone causes the refusal.
	claimsOtherSize.m_Size = CUint2(4, 4);
	EXPECT_FALSE(desc->SetupSamplingData(claimsOtherSize));
	expectUnbound("tables of another size than the data's");

	ASSERT_TRUE(desc->SetupSamplingData(matching));
	CImageDensityData	smaller;
	// This data agrees with itself at 4 x 4, so the refusal comes from the comparison with the 8 x
	// 8 sampler. The same object is accepted further down, once the sampler is gone.
	FillDensity(smaller, 4, 4);
	EXPECT_FALSE(desc->SetupSamplingData(smaller));
	expectUnbound("tables smaller than the sampler");

	// Without a sampler of any size, the size is not checked.
	desc->m_ImageSampler = nullptr;
	EXPECT_TRUE(desc->SetupSamplingData(smaller));
	EXPECT_EQ(desc->m_DensityLookup, &smaller.m_PDF_O1);
}

TEST(ImageSamplerDescriptor, NewContainerIsEmpty)
{
	PImageSamplerContainer	container = Mem::New<CImageSamplerContainer>();
	ASSERT_NE(container, nullptr);
	EXPECT_EQ(container->m_Surface.m_Format, u32(CImage::Format_Invalid));
	EXPECT_EQ(container->m_Surface.m_RawData, nullptr);
	EXPECT_EQ(container->m_ImageSampler.Dimensions().x(), 0.0f);
	EXPECT_TRUE(container->m_DensityData.IsEmpty());
	container = nullptr;	// destroyed unfilled: the leak check of the test main covers it
}

TEST(ImageSamplerDescriptor, DensityDataCopiesAreDeep)
{
	CImageDensityData	source;
	// Width, height and variant count all differ, so a copy that swapped or dropped one of them
	// would show.
	FillDensity(source, 4, 2, 3);
	source.m_Name = CStringId("B");
	ASSERT_TRUE(source.m_Table.SetupUniform(4, 2, 1.0f));
	// The entry is resized but not set up; the copy must keep the count all the same.
	ASSERT_TRUE(source.m_SubTables.Resize(1));
	CImageDensityData	copy;
	ASSERT_TRUE(copy.CopyFrom(source));
	EXPECT_EQ(copy.m_Name, source.m_Name);
	EXPECT_EQ(copy.m_Size.x(), 4u);
	EXPECT_EQ(copy.m_PDF.Width(), 4u);
	EXPECT_EQ(copy.m_PDF.Rows().Count(), source.m_PDF.Rows().Count());
	EXPECT_EQ(copy.m_PDF_O1.Total(), source.m_PDF_O1.Total());
	EXPECT_EQ(copy.m_SubPDFs.Count(), 3u);
	EXPECT_EQ(copy.m_SubPDFs_O1[2].Width(), 2u);
	EXPECT_EQ(copy.m_Table.m_Count, source.m_Table.m_Count);
	// Equal counts with different item pointers mean that the items were duplicated and not
	// shared.
	EXPECT_NE(copy.m_Table.m_Items, source.m_Table.m_Items);
	EXPECT_EQ(copy.m_SubTables.Count(), 1u);
	// Clearing the source before the last two checks exposes any table that the copy still shares
	// with it.
	source.Clear();
	EXPECT_EQ(copy.m_PDF_O1.Width(), 4u) << "the copy owns its tables";
	EXPECT_TRUE(copy.IsSizeConsistent());
}
