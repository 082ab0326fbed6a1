// Matrix transforms, normalisation and bounds of point arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "fm_test_helpers.h"
#include "mt_array_bounds.h"
#include "mt_array_transforms.h"

using namespace Flarewisp;
using namespace Flarewisp::FmTest;

namespace
{
	// 33 is four steps of eight plus one, so counts from 0 to here cover every tail length of a
	// four- or eight-wide loop.
	constexpr u32	kMaxCount = 33;

	CFloat4x4	RandomMatrix(u32 seed)
	{
		CRng		rng(seed);
		CFloat4x4	m;
		for (u32 r = 0; r < 4; ++r)
			for (u32 c = 0; c < 4; ++c)
				m[r][c] = rng.Uniform(-3.0f, 3.0f);
		return m;
	}

	// The kinds differ only in how the last row of the matrix is used: positions add it whole,
	// directions leave it out and full vectors scale it by w.
	enum EKind { kPosition, kDirection, kFull };

	// The reference: one float rounding per step, x*r0 + y*r1, + z*r2, + r3 (or w*r3).
	void	Reference(const CFloat4x4 &m, const float *v, EKind kind, float *out)
	{
		// Vectors are rows, so each output sums down one column. The order of the additions
		// matters because the tests compare bits, and float addition is not associative.
		for (u32 c = 0; c < 4; ++c)
		{
			float	acc = v[0] * m[0][c];
			acc = acc + v[1] * m[1][c];
			acc = acc + v[2] * m[2][c];
			if (kind == kPosition)
				acc = acc + m[3][c];
			else if (kind == kFull)
				acc = acc + v[3] * m[3][c];
			out[c] = acc;
		}
	}

	struct SAlignedDelete
	{
		// Storage from new with an alignment must go back through the matching aligned delete. No
		// destructors run, so this suits only element types that need none.
		void	operator()(void *p) const { ::operator delete[](p, std::align_val_t(16)); }
	};

	// Depends on nothing but element and component, so a test can recompute an input after an
	// in-place call has overwritten it; Value(2, 1) is 0.74 - 5 + 1.25 = -3.01.
	float	Value(u32 i, u32 c) { return static_cast<float>(i) * 0.37f - 5.0f + static_cast<float>(c) * 1.25f; }
}

TEST(ArrayTransforms, StridedMatchReferenceAndTouchOnly12Bytes)
{
	const CFloat4x4	m = RandomMatrix(7);
	for (EKind kind : { kPosition, kDirection })
		for (u32 stride : { 12u, 16u, 20u })
			for (u32 count = 0; count <= kMaxCount; ++count)
				for (bool inPlace : { false, true })
				{
					TBuffer<u8>	src(stride * (kMaxCount + 1) + 4), dst(stride * (kMaxCount + 1) + 4, 0x5A);
					for (u32 i = 0; i < count; ++i)
						for (u32 c = 0; c < 3; ++c)
							reinterpret_cast<float *>(src.Bytes() + i * stride)[c] = Value(i, c);
					std::vector<u8>	before(src.Bytes(), src.Bytes() + stride * (kMaxCount + 1));
					u8		*out = inPlace ? src.Bytes() : dst.Bytes();
					// Taken before the call, since in place the output starts as the source data:
					// gaps and tail must keep whatever was there, 0xA5 or 0x5A.
					std::vector<u8>	outBefore(out, out + stride * (kMaxCount + 1));
					if (inPlace)
						(kind == kPosition) ? SIMD::TransformPositions(m, out, stride, count) : SIMD::TransformVectors(m, out, stride, count);
					else
						(kind == kPosition) ? SIMD::TransformPositions(m, src.Bytes(), stride, out, stride, count)
											: SIMD::TransformVectors(m, src.Bytes(), stride, out, stride, count);
					for (u32 i = 0; i < count; ++i)
					{
						// Recomputed with Value instead of read from src, which no longer holds
						// the inputs after an in-place call. The fourth float is unused for these
						// two kinds.
						float	in4[4] = { Value(i, 0), Value(i, 1), Value(i, 2), 0.0f }, want[4];
						Reference(m, in4, kind, want);
						const float	*got = reinterpret_cast<const float *>(out + i * stride);
						for (u32 c = 0; c < 3; ++c)
							ASSERT_EQ(Bits(got[c]), Bits(want[c])) << "kind " << kind << " stride " << stride << " count " << count << " element " << i;
						// Whatever lies between elements is untouched.
						for (u32 b = 12; b < stride; ++b)
							ASSERT_EQ(out[i * stride + b], outBefore[i * stride + b]);
					}
					for (u32 b = count * stride; b < stride * (kMaxCount + 1); ++b)
						ASSERT_EQ(out[b], outBefore[b]) << "wrote past the last element";
				}
}

TEST(ArrayTransforms, PackedMatchReference)
{
	const CFloat4x4	m = RandomMatrix(11);
	for (EKind kind : { kPosition, kDirection, kFull })
		for (u32 count = 0; count <= kMaxCount; ++count)
			for (bool inPlace : { false, true })
			{
				TBuffer<CFloat4>	src(kMaxCount + 1), dst(kMaxCount + 1);
				for (u32 i = 0; i < count; ++i)
					for (u32 c = 0; c < 4; ++c)
						src.At(0)[i][c] = Value(i, c);
				CFloat4	*out = inPlace ? src.At(0) : dst.At(0);
				// Copied before the call; the buffers have kMaxCount + 1 elements, so the slot
				// after the last one exists even at count 33.
				const CFloat4	sentinel = out[count];
				switch (kind)
				{
				case kPosition: inPlace ? SIMD::TransformPositionsPacked(m, out, count) : SIMD::TransformPositionsPacked(m, src.At(0), out, count); break;
				case kDirection: inPlace ? SIMD::TransformVectorsPacked(m, out, count) : SIMD::TransformVectorsPacked(m, src.At(0), out, count); break;
				case kFull: inPlace ? SIMD::Transform4Packed(m, out, count) : SIMD::Transform4Packed(m, src.At(0), out, count); break;
				}
				for (u32 i = 0; i < count; ++i)
				{
					float	in4[4] = { Value(i, 0), Value(i, 1), Value(i, 2), Value(i, 3) }, want[4];
					Reference(m, in4, kind, want);
					const u32	lanes = kind == kFull ? 4 : 3;		// the fourth float of positions and directions carries no data
					for (u32 c = 0; c < lanes; ++c)
						ASSERT_EQ(Bits(out[i][c]), Bits(want[c])) << "kind " << kind << " count " << count << " element " << i;
				}
				ASSERT_EQ(std::memcmp(&out[count], &sentinel, sizeof(CFloat4)), 0);
			}
}

TEST(ArrayTransforms, TranslationMovesPositionsOnly)
{
	CFloat4x4	t = CFloat4x4::Identity();
	// Row 3 holds the translation, so (1, 2, 3) moves to (11, -18, 33) as a position and stays as
	// it is as a direction.
	t[3] = CFloat4(10.0f, -20.0f, 30.0f, 1.0f);
	float	pts[3 * 3] = { 1, 2, 3, -4, 5, -6, 0, 0, 0 };
	float	dirs[3 * 3];
	std::copy(std::begin(pts), std::end(pts), dirs);
	SIMD::TransformPositions(t, pts, 12, 3);
	SIMD::TransformVectors(t, dirs, 12, 3);
	const float	wantPts[9] = { 11, -18, 33, 6, -15, 24, 10, -20, 30 };
	const float	wantDirs[9] = { 1, 2, 3, -4, 5, -6, 0, 0, 0 };
	for (u32 i = 0; i < 9; ++i)
	{
		EXPECT_EQ(pts[i], wantPts[i]) << i;
		EXPECT_EQ(dirs[i], wantDirs[i]) << i;
	}
}

TEST(ArrayNormalize, UnitLengthWithinEstimateAndSameBitsOnEveryPath)
{
	// 1.5 * 2^-12 is the relative error bound of the SSE reciprocal square root estimate, about
	// 3.66e-4; the extra 1% leaves room for the other roundings.
	const double	tol = 1.5 * std::ldexp(1.0, -12) * 1.01;
	CFloat4	v(3.0f, 0.0f, 4.0f, 0.0f), out;
	SIMD::FastNormalize3(&v, &out, 1);
	EXPECT_NEAR(out.x(), 0.6, 0.6 * tol);
	EXPECT_EQ(out.y(), 0.0f);
	EXPECT_NEAR(out.z(), 0.8, 0.8 * tol);

	CRng	rng(3);
	for (u32 count = 0; count <= kMaxCount; ++count)
		for (u32 off = 0; off < 4; ++off)		// packed sources at every 16-byte phase of a 64-byte line
		{
			TBuffer<CFloat4>	src(kMaxCount + 8), d3(kMaxCount + 8), d4(kMaxCount + 8);
			TBuffer<u8>			s3(20 * (kMaxCount + 1)), o3(20 * (kMaxCount + 1));
			for (u32 i = 0; i < count; ++i)
			{
				CFloat4	&e = src.At(off)[i];
				e = CFloat4(rng.Uniform(-9, 9), rng.Uniform(-9, 9), rng.Uniform(-9, 9), rng.Uniform(-9, 9));
				std::memcpy(s3.Bytes() + 20 * i, &e, 12);
			}
			SIMD::FastNormalize3(src.At(off), d3.At(off), count);
			SIMD::FastNormalize4(src.At(off), d4.At(off), count);
			SIMD::FastNormalize3(s3.Bytes(), 20, o3.Bytes(), 20, count);
			TBuffer<CFloat4>	d4s(kMaxCount + 8);
			SIMD::FastNormalize4(src.At(off), 16, d4s.At(off), 16, count);
			for (u32 i = 0; i < count; ++i)
			{
				const CFloat4	&e = src.At(off)[i];
				const double	len3 = std::sqrt(double(e.x()) * e.x() + double(e.y()) * e.y() + double(e.z()) * e.z());
				const double	len4 = std::sqrt(len3 * len3 + double(e.w()) * e.w());
				const float		*strided = reinterpret_cast<const float *>(o3.Bytes() + 20 * i);
				for (u32 c = 0; c < 3; ++c)
				{
					// Components of a unit vector are at most 1 in magnitude, so the relative
					// bound also holds as an absolute one.
					ASSERT_NEAR(d3.At(off)[i][c], e[c] / len3, tol) << count << " " << i;
					ASSERT_EQ(Bits(d3.At(off)[i][c]), Bits(strided[c])) << "packed and strided 3-component paths differ";
				}
				for (u32 c = 0; c < 4; ++c)
				{
					ASSERT_NEAR(d4.At(off)[i][c], e[c] / len4, tol);
					ASSERT_EQ(Bits(d4.At(off)[i][c]), Bits(d4s.At(off)[i][c]));
				}
				ASSERT_EQ(o3.Bytes()[20 * i + 12], 0xA5) << "strided form writes 12 bytes only";
			}
			ASSERT_EQ(Bits(d3.At(off)[count][0]), 0xA5A5A5A5u);
			ASSERT_EQ(Bits(d4.At(off)[count][0]), 0xA5A5A5A5u);
		}
}

TEST(ArrayBounds, MinMax)
{
	float	lo = 1, hi = 1;
	// lo and hi are set to 1 beforehand so that the zeros prove a write: both a null array and a
	// count of 0 report 0 to 0.
	SIMD::MinMax(nullptr, 5, lo, hi);
	EXPECT_EQ(lo, 0.0f); EXPECT_EQ(hi, 0.0f);
	lo = hi = 1;
	const float	one = 3.0f;
	SIMD::MinMax(&one, 0, lo, hi);
	EXPECT_EQ(lo, 0.0f); EXPECT_EQ(hi, 0.0f);

	CRng	rng(5);
	for (u32 count = 1; count <= kMaxCount; ++count)
		for (u32 off = 0; off < 4; ++off)
			for (u32 extreme = 0; extreme < count; ++extreme)		// the extreme value at every position
			{
				TBuffer<float>	buf(kMaxCount + 8);
				float	*v = buf.At(off);
				for (u32 i = 0; i < count; ++i)
					v[i] = rng.Uniform(-100.0f, 100.0f);
				v[extreme] = 1000.0f;
				// Puts the minimum at the mirrored position. With an odd count above 1 the middle
				// gets -1000 in place of the 1000; with count 1 the sum is 1000 again. The
				// standard algorithms below supply the expected values, so both cases hold.
				v[count - 1 - extreme] = -1000.0f + (count == 1 ? 2000.0f : 0.0f);
				SIMD::MinMax(v, count, lo, hi);
				ASSERT_EQ(lo, *std::min_element(v, v + count)) << count << " " << off;
				ASSERT_EQ(hi, *std::max_element(v, v + count)) << count << " " << off;
			}
}

TEST(ArrayBounds, PointArrays)
{
	// Exactly-sized heap arrays, so a read past the last point is caught by the
	// address sanitizer.
	CRng	rng(9);
	// The inner loop runs at least once, so count 0 is tested too, with null arrays and an
	// expected box of zeros.
	for (u32 count = 0; count <= kMaxCount; ++count)
		for (u32 extreme = 0; extreme < std::max(count, 1u); ++extreme)
		{
			std::unique_ptr<CFloat3[], SAlignedDelete>	p3(count ? new (std::align_val_t(16)) CFloat3[count] : nullptr);
			std::unique_ptr<CFloat4[], SAlignedDelete>	p4(count ? new (std::align_val_t(16)) CFloat4[count] : nullptr);
			float	wantLo[4] = { 0, 0, 0, 0 }, wantHi[4] = { 0, 0, 0, 0 };
			for (u32 i = 0; i < count; ++i)
			{
				for (u32 c = 0; c < 4; ++c)
				{
					float	x = rng.Uniform(-50.0f, 50.0f);
					// Random values stay within 50, so 500 decides one side of each axis: the
					// minimum in lanes 0 and 2, the maximum in lane 1.
					if (i == extreme)
						x = (c & 1) ? 500.0f : -500.0f;
					if (c < 3)
						p3[i][c] = x;
					// w takes the opposite sign of its draw, so lane 3 gets its minimum, -500,
					// from the extreme element.
					p4[i][c] = (c < 3) ? x : -x;
				}
			}
			// The count test keeps p4[0] from being read when the array is null.
			for (u32 c = 0; c < 4 && count; ++c)
			{
				wantLo[c] = wantHi[c] = p4[0][c];
				for (u32 i = 1; i < count; ++i)
				{
					wantLo[c] = std::min(wantLo[c], p4[i][c]);
					wantHi[c] = std::max(wantHi[c], p4[i][c]);
				}
			}
			// Starting from 7 makes a missing write visible, above all for count 0, where the
			// result must be zero.
			CFloat4	lo(7.0f), hi(7.0f), slo(7.0f), shi(7.0f), lo4(7.0f), hi4(7.0f);
			SIMD::AABBFromPoints(p3.get(), count, lo, hi);
			SIMD::AABBFromPointsStrided(p3.get(), 12, count, slo, shi);
			SIMD::AABBFromPoints4(p4.get(), count, lo4, hi4);
			for (u32 c = 0; c < 3; ++c)
			{
				ASSERT_EQ(lo[c], wantLo[c]) << "count " << count << " axis " << c;
				ASSERT_EQ(hi[c], wantHi[c]) << "count " << count << " axis " << c;
				ASSERT_EQ(slo[c], wantLo[c]);
				ASSERT_EQ(shi[c], wantHi[c]);
			}
			for (u32 c = 0; c < 4; ++c)
			{
				ASSERT_EQ(lo4[c], wantLo[c]) << "count " << count << " lane " << c;
				ASSERT_EQ(hi4[c], wantHi[c]) << "count " << count << " lane " << c;
			}
		}
	// A wider stride reads only the 12 bytes of each point.
	float	strided[3 * 5] = { 1, 2, 3, 99, 99, -1, 5, 0, 99, 99, 4, -2, 9 };
	CFloat4	lo, hi;
	// The points are (1, 2, 3), (-1, 5, 0) and (4, -2, 9), five floats apart; the 99s in the gaps
	// would show up in the maximum if they were taken in.
	SIMD::AABBFromPointsStrided(strided, 20, 3, lo, hi);
	EXPECT_EQ(lo.x(), -1.0f); EXPECT_EQ(lo.y(), -2.0f); EXPECT_EQ(lo.z(), 0.0f);
	EXPECT_EQ(hi.x(), 4.0f); EXPECT_EQ(hi.y(), 5.0f); EXPECT_EQ(hi.z(), 9.0f);
}
