// Image density data: which densities each case reads, sub-rectangle bounds,
// failures, and draws that follow the image.
#include "im_density.h"
#include "im_test_env.h"

#include "mt_fastmaths.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>

using namespace Flarewisp;
using namespace QwImagingTest;

namespace
{
	typedef std::vector<u8>	Bytes;
	typedef CImage	I;
	typedef CImagingFixture	ImageDensity;

	// The buffer takes its length from the byte vector, and neither size nor format is checked
	// against it. The caller has to supply enough: a 16 x 8 BGRA8 image needs 512 bytes.
	CImageSurface	SurfaceOf(u32 format, const CUint3 &size, const Bytes &bytes)
	{
		return CImageSurface(size, CRefCountedMemoryBuffer::Alloc(u32(bytes.size()), 16, bytes.data(), u32(bytes.size())), format);
	}

	// The sum of the densities the whole-image lattice table was built from.
	double	Total(const CImageDensityData &data) { return data.m_PDF.Total(); }

	// Reference total for the Build calls. The format argument replaces the surface's own, so the
	// same bytes can be summed as sRGB or as their linear twin. The sum runs in double and covers
	// one slice, width times height.
	double	SumOfFp32Lum(const CImageSurface &surface, u32 format, const SImageConvertSettings *settings = nullptr)
	{
		CImageSurface	copy(surface.m_Size, surface.m_RawData, format);
		// A non-fatal check, because the ASSERT macros return without a value and so cannot stand
		// in a function that returns double.
		EXPECT_TRUE(copy.Convert(I::Format_Fp32Lum, settings));
		double	sum = 0;
		for (u32 i = 0; i < copy.m_Size.x() * copy.m_Size.y(); ++i)
			sum += copy.m_RawData->DataAs<float>()[i];
		return sum;
	}
}

TEST_F(ImageDensity, DirectLuminanceDecodesSRGBUnlessToldNot)
{
	const Bytes	px = RandomBytes(16 * 8 * 4, 4);
	const CImageSurface	srgb = SurfaceOf(I::Format_BGRA8_sRGB, CUint3(16, 8, 1), px);
	SImageDensitySettings	settings;
	CImageDensityData	data;
	ASSERT_TRUE(data.Build(srgb, settings));
	EXPECT_NEAR(Total(data), SumOfFp32Lum(srgb, I::Format_BGRA8_sRGB), 1e-3);
	EXPECT_EQ(data.m_Size, CUint2(16, 8));
	EXPECT_TRUE(data.IsSizeConsistent());
	EXPECT_EQ(data.m_PDF_O1.Width(), 16u);

	settings.m_DecodeSRGB = false;		// the stored values
	ASSERT_TRUE(data.Build(srgb, settings));
	EXPECT_NEAR(Total(data), SumOfFp32Lum(srgb, I::Format_BGRA8), 1e-3);
	// Without this gap of more than 1 the two comparisons above could both hold even if the flag
	// had no effect.
	EXPECT_GT(std::abs(Total(data) - SumOfFp32Lum(srgb, I::Format_BGRA8_sRGB)), 1.0);

	// BC3_sRGB read as BC3.
	const Bytes	blocks = RandomBytes(I::ComputeSurfaceSize(I::Format_BC3, CUint3(16, 8, 1)), 5);
	// 4 x 2 blocks of 16 bytes, 128 in all. The surface carries the sRGB label while decoding is
	// still off from the step above, so the expected sum takes the linear twin.
	const CImageSurface	bc3 = SurfaceOf(I::Format_BC3_sRGB, CUint3(16, 8, 1), blocks);
	ASSERT_TRUE(data.Build(bc3, settings));
	EXPECT_NEAR(Total(data), SumOfFp32Lum(bc3, I::Format_BC3), 1e-3);

	// Decoding on: a power is not applied at all.
	settings.m_DecodeSRGB = true;
	// With decoding on, the total has to equal the first one in this test, as if the power were
	// still at its default.
	settings.m_Power = 2.0f;
	ASSERT_TRUE(data.Build(srgb, settings));
	EXPECT_NEAR(Total(data), SumOfFp32Lum(srgb, I::Format_BGRA8_sRGB), 1e-3);
}

TEST_F(ImageDensity, PowersAndBitRanges)
{
	const Bytes	lum = RandomBytes(64, 6);
	const CImageSurface	gray = SurfaceOf(I::Format_Lum8, CUint3(8, 8, 1), lum);
	SImageDensitySettings	settings;
	// Decoding must be off here, since the power is ignored while it is on.
	settings.m_DecodeSRGB = false;
	settings.m_Power = 2.0f;
	CImageDensityData	data;
	ASSERT_TRUE(data.Build(gray, settings));
	// First reference: the same fast power function and rounded 1/255 factor, so only a small
	// absolute difference is allowed. The second one below squares exactly and allows a relative
	// error of one in a thousand.
	double	squares = 0;
	for (u8 v : lum)
		squares += double(FastMaths::Pow(float(v) * 0.003921569f, 2.0f));
	EXPECT_NEAR(Total(data), squares, 1e-3);
	double	exact = 0;
	for (u8 v : lum)
		exact += (v / 255.0) * (v / 255.0);
	EXPECT_NEAR(Total(data), exact, exact * 1e-3);		// Pow's approximation

	// Bits 4 to 7 of alpha: (A >> 4) / 255, then the power (1 here).
	const Bytes	px = RandomBytes(64 * 4, 7);
	SImageDensitySettings	bits;
	// Given high bit first, the range still means bits 4 to 7. An alpha of 0xB7 shifts down to 11
	// and weighs 11 / 255, about 0.043; the divisor stays 255 and does not shrink to 15.
	bits.m_BitFirst = 7;
	bits.m_BitLast = 4;		// either order
	bits.m_Convert.m_Channel = 3;
	ASSERT_TRUE(data.Build(SurfaceOf(I::Format_BGRA8, CUint3(8, 8, 1), px), bits));
	double	expected = 0;
	for (u32 i = 0; i < 64; ++i)
		expected += FastMaths::Pow(float(px[i * 4 + 3] >> 4) / 255.0f, 1.0f);
	EXPECT_NEAR(Total(data), expected, 1e-4);
	// Four bits reach at most 15, so 64 texels cannot total more than about 3.76. Reading the
	// whole alpha byte would normally pass that.
	EXPECT_LE(Total(data), 64.0 * 15.0 / 255.0 + 1e-4);
}

TEST_F(ImageDensity, SubRectangles)
{
	const CImageSurface	image = SurfaceOf(I::Format_Lum8, CUint3(64, 64, 1), Bytes(64 * 64, 200));
	// Each rectangle is a scale pair followed by an offset pair. The first spans 0.25 to 0.75 of
	// 64 texels, so 16 up to 48; the second has no width at x = 1.0 and covers the upper 32 rows;
	// the third has a negative x scale.
	const CFloat4	rects[] = { CFloat4(0.5f, 0.5f, 0.25f, 0.25f), CFloat4(0.0f, 0.5f, 1.0f, 0.0f), CFloat4(-0.5f, 0.5f, 0.0f, 0.0f) };
	SImageDensitySettings	settings;
	settings.m_SubRects = rects;
	settings.m_SubRectCount = 3;
	CImageDensityData	data;
	// Has to exist before Build runs, or the warning searched for below would not be recorded.
	QwTest::CScopedCapture	capture;
	ASSERT_TRUE(data.Build(image, settings));
	// The refused rectangle keeps its slot, so indices here still match those of the settings
	// array.
	ASSERT_EQ(data.m_SubPDFs.Count(), 3u);
	ASSERT_EQ(data.m_SubPDFs_O1.Count(), 3u);
	EXPECT_EQ(data.m_SubTables.Count(), 0u);
	// Texels 16 to 47 both ways: 32 x 32.
	EXPECT_EQ(data.m_SubPDFs[0].Width(), 32u);
	EXPECT_EQ(data.m_SubPDFs[0].Height(), 32u);
	// 1024 texels of 200 / 255 each, about 803.1.
	EXPECT_NEAR(data.m_SubPDFs[0].Total(), 32 * 32 * 200 * 0.003921569, 1e-2);
	// Width 0 at offset 1.0: the last column.
	EXPECT_EQ(data.m_SubPDFs[1].Width(), 1u);
	EXPECT_EQ(data.m_SubPDFs_O1[1].Width(), 1u);
	EXPECT_EQ(data.m_SubPDFs[1].Height(), 32u);
	// Inverted: refused, left empty.
	EXPECT_EQ(data.m_SubPDFs[2].Width(), 0u);
	EXPECT_EQ(data.m_SubPDFs_O1[2].Width(), 0u);
	bool	warned = false;
	for (const auto &m : capture->Messages())
		warned |= m.m_Text.find("negative or inverted") != std::string::npos;
	EXPECT_TRUE(warned);

	// The wavelet tables instead of the lattice functions.
	settings.m_Algorithm = 1;
	// Leaves out the inverted rectangle. The same data object is built again, so the lattice
	// tables of the first run must be gone afterwards.
	settings.m_SubRectCount = 2;
	const Bytes	varied = RandomBytes(64 * 64, 8);
	ASSERT_TRUE(data.Build(SurfaceOf(I::Format_Lum8, CUint3(64, 64, 1), varied), settings));
	EXPECT_EQ(data.m_SubPDFs.Count(), 0u);
	EXPECT_EQ(data.m_SubTables.Count(), 2u);
	EXPECT_EQ(data.m_PDF.Width(), 0u);
	EXPECT_NE(data.m_Table.m_Count, 0u);
	EXPECT_TRUE(data.IsSizeConsistent());
}

TEST_F(ImageDensity, FailuresClearTheData)
{
	CImageDensityData	data;
	// Filled first, so that the failing Build below has something to clear.
	ASSERT_TRUE(data.Build(SurfaceOf(I::Format_Lum8, CUint3(4, 4, 1), Bytes(16, 1)), SImageDensitySettings()));
	EXPECT_FALSE(data.IsEmpty());
	QwTest::CScopedCapture	capture;
	// Eight bytes are exactly one 4 x 4 ETC1 block, so the buffer is long enough and the failure
	// comes from the conversion, as the logged text confirms.
	EXPECT_FALSE(data.Build(SurfaceOf(I::Format_ETC1, CUint3(4, 4, 1), Bytes(8, 1)), SImageDensitySettings()));
	EXPECT_TRUE(data.IsEmpty());
	EXPECT_EQ(data.m_Size, CUint2());
	bool	logged = false;
	for (const auto &m : capture->Messages())
		logged |= m.m_Text == "Failed processing image for density sampling (runtime pixel-format conversion failed)";
	EXPECT_TRUE(logged);
	EXPECT_FALSE(data.Build(CImageSurface(), SImageDensitySettings()));
	// An image without any weight samples uniformly.
	ASSERT_TRUE(data.Build(SurfaceOf(I::Format_Lum8, CUint3(4, 4, 1), Bytes(16, 0)), SImageDensitySettings()));
	EXPECT_EQ(data.m_PDF.Width(), 4u);
	// A positive total although every texel is zero: the table was given weights to draw from.
	EXPECT_GT(data.m_PDF.Total(), 0.0f);
}

TEST_F(ImageDensity, DrawsFollowTheImage)
{
	// Left half weight 1, right half weight 3: three draws in four on the right.
	const u32	W = 32, H = 16;
	Bytes	lum(W * H);
	for (u32 y = 0; y < H; ++y)
		for (u32 x = 0; x < W; ++x)
			lum[y * W + x] = x < W / 2 ? 60 : 180;
	CImageDensityData	data;
	ASSERT_TRUE(data.Build(SurfaceOf(I::Format_Lum8, CUint3(W, H, 1), lum), SImageDensitySettings()));
	std::mt19937	rng(99);
	std::uniform_real_distribution<float>	u(0.0f, 1.0f);
	// At a probability of 0.75 a million draws have a standard error near 0.0004, so the tolerance
	// of 0.01 leaves ample room.
	const u32	kDraws = 1000000;
	u32	right = 0, rightO1 = 0;
	for (u32 i = 0; i < kDraws; ++i)
	{
		u32	x = 0, y = 0;
		ASSERT_TRUE(data.m_PDF.Sample(u(rng), u(rng), x, y));
		// Counted before the second draw overwrites x. The lattice table takes two random numbers,
		// the O1 table four.
		right += x >= W / 2 ? 1 : 0;
		ASSERT_TRUE(data.m_PDF_O1.Sample(u(rng), u(rng), u(rng), u(rng), x, y));
		rightO1 += x >= W / 2 ? 1 : 0;
		ASSERT_LT(y, H);
	}
	EXPECT_NEAR(double(right) / kDraws, 0.75, 0.01);
	EXPECT_NEAR(double(rightO1) / kDraws, 0.75, 0.01);
}

TEST_F(ImageDensity, PackingReachesEveryTableAndCopiesKeepEveryFigure)
{
	const CImageSurface	image = SurfaceOf(I::Format_Lum8, CUint3(16, 8, 1), RandomBytes(16 * 8, 12));
	const CFloat4	rects[] = { CFloat4(0.5f, 0.5f, 0.0f, 0.0f), CFloat4(0.5f, 0.5f, 0.5f, 0.5f) };
	// Gathers the storage mode of the marginal and of each row. A set drops repeats, so comparing
	// it with a single-element set shows that no table kept another mode.
	auto	modes2D = [](const auto &grid, std::set<u32> &modes)
	{
		modes.insert(grid.Marginal().StorageMode());
		for (u32 i = 0; i < grid.Rows().Count(); ++i)
			modes.insert(grid.Rows()[i].StorageMode());
	};
	for (u32 algorithm : { 0u, 1u })
	{
		SImageDensitySettings	settings;
		settings.m_Algorithm = algorithm;
		settings.m_Packing = ProbabilityStorage_U8;
		settings.m_SubRects = rects;
		settings.m_SubRectCount = 2;
		CImageDensityData	built, copy;
		ASSERT_TRUE(built.Build(image, settings));
		ASSERT_TRUE(copy.CopyFrom(built));
		for (const CImageDensityData *data : { &built, &copy })
		{
			// Fresh sets for each object, so a mode found in the original cannot hide one missing
			// from the copy.
			std::set<u32>	grids, trees;
			// The O1 tables are built with either algorithm, whereas the lattice and wavelet
			// tables depend on the choice.
			modes2D(data->m_PDF_O1, grids);
			for (u32 i = 0; i < data->m_SubPDFs_O1.Count(); ++i)
				modes2D(data->m_SubPDFs_O1[i], grids);
			if (algorithm == 0)
			{
				modes2D(data->m_PDF, grids);
				for (u32 i = 0; i < data->m_SubPDFs.Count(); ++i)
					modes2D(data->m_SubPDFs[i], grids);
			}
			else
			{
				trees.insert(data->m_Table.m_StorageMode);
				for (u32 i = 0; i < data->m_SubTables.Count(); ++i)
					trees.insert(data->m_SubTables[i].m_StorageMode);
			}
			EXPECT_EQ(grids, std::set<u32>{ ProbabilityStorage_U8 }) << "algorithm " << algorithm;
			// The copy's rows and marginals carry their totals and flags, as the
			// originals, so that a copy is written and sampled alike.
			if (algorithm == 0 && data == &copy)
			{
				auto	same = [](const CProbabilityFunction1D &a, const CProbabilityFunction1D &b)
				{
					// Counts are compared first, so the byte compare stays within both tables.
					// Empty tables skip it, as memcmp must not be given null pointers even for a
					// length of zero.
					return a.Count() == b.Count() && a.Total() == b.Total() && a.State() == b.State() &&
						   (a.Count() == 0 || memcmp(a.Data(), b.Data(), a.Count() * 4) == 0);
				};
				EXPECT_TRUE(same(copy.m_PDF.Marginal(), built.m_PDF.Marginal()));
				for (u32 i = 0; i < built.m_PDF.Rows().Count(); ++i)
					EXPECT_TRUE(same(copy.m_PDF.Rows()[i], built.m_PDF.Rows()[i])) << "row " << i;
				EXPECT_TRUE(same(copy.m_SubPDFs[1].Rows()[0], built.m_SubPDFs[1].Rows()[0]));
			}
			// Trees have no byte form: asked for U8 they get halves.
			EXPECT_EQ(trees, algorithm == 1 ? std::set<u32>{ ProbabilityStorage_F16 } : std::set<u32>{}) << "algorithm " << algorithm;
		}
	}
}
