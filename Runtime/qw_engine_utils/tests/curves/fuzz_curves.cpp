// Curve data is outside input: any dimension, interpolator, array sizes and
// float bits (unsorted, NaN, infinite) go through every read-only operation
// and the key reduction, which must neither read outside the arrays nor hang.
//
// Input: dimension, interpolator, key count, tangent count mode, value count
// adjustment, range flags (one byte each), then floats: the tolerance, the
// times, values and tangents, then cursors.
#include "eu_curve_descriptor.h"
#include "qw_fuzz_boot.h"

#include <cstring>

using namespace Flarewisp;

namespace
{
	// Hands out the input in order and yields zeros once it is used up, so a truncated input still
	// decodes to a complete curve and set of cursors.
	struct SReader
	{
		const uint8_t	*m_Data;
		size_t			m_Size;
		size_t			m_At = 0;
		u8		Byte() { return m_At < m_Size ? m_Data[m_At++] : 0; }
		float	Float()
		{
			u32	bits = 0;
			// Assembled lowest byte first, so an input means the same on any byte order: 00 00 80
			// 3F reads as 1.0.
			for (u32 i = 0; i < 4; ++i)
				bits |= u32(Byte()) << (8 * i);
			float	f;
			memcpy(&f, &bits, 4);
			return f;
		}
	};

	void	Fill(HBO::TFieldArray<float> &array, u32 count, SReader &in)
	{
		// A failed resize consumes no input, so the floats meant for this array go to whatever is
		// read next.
		if (!CCurveDescriptor::_ResizeArray(array, count))
			return;
		for (float &f : array)
			f = in.Float();
	}
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (!QwFuzz::BootQuietKernel())
		return 0;
	SReader	in{ data, size };
	CCurveDescriptor	curve;
	// Gives 0 to 5, so a curve without components and one wider than the four-component calls are
	// both tried.
	curve.m_Dimension = in.Byte() % 6;
	curve.m_Interpolator = in.Byte() % 4;
	const u32	keys = in.Byte() % 48;
	const u8	tangentMode = in.Byte() % 3;
	const s32	valueDelta = s32(in.Byte() % 5) - 2;
	const u8	flags = in.Byte();
	const float	tolerance = in.Float();
	const u32	d = curve.m_Dimension;
	// The adjustment of -2 to 2 applies only with flag 0x80 and makes the value count disagree
	// with the keys: 10 keys of 3 components with -2 give 28 values. The sum is signed because
	// zero keys can take it below zero, which is clamped when the array is filled.
	const s64	values = s64(keys) * d + (flags & 0x80 ? valueDelta : 0);
	Fill(curve.m_Times, keys, in);
	Fill(curve.m_FloatValues, u32(values > 0 ? values : 0), in);
	// Mode 0 has no tangents, mode 1 the matching two per value, and mode 2 a count of 0 to 255
	// unrelated to the values.
	Fill(curve.m_FloatTangents, tangentMode == 0 ? 0 : tangentMode == 1 ? 2 * curve.m_FloatValues.Count() : u32(in.Byte()), in);
	// Components 0 and 2 get a finite-or-not lower limit from the input and components 1 and 3 an
	// upper one; the opposite sides stay infinite.
	curve.SetLimits(CFloat4(in.Float(), -INFINITY, in.Float(), -INFINITY), CFloat4(INFINITY, in.Float(), INFINITY, in.Float()));
	curve.UpdateCachedRange();

	float	cursors[16], ends[16];
	for (u32 i = 0; i < 16; ++i)
	{
		cursors[i] = in.Float();
		ends[i] = in.Float();
	}
	const TMemoryView<const float>	c(cursors, 16), e(ends, 16);
	// One buffer is reused by the typed calls below, sized for the widest element and aligned to
	// 16 bytes. The results are not examined; the calls only have to return.
	alignas(16) CFloat4	out4[16];
	// Room for 16 cursors at the largest dimension, 5.
	float				raw[16 * 5];
	curve.EvalClamped1(c, TStridedMemoryView<float>(reinterpret_cast<float*>(out4), 16));
	curve.EvalClamped2(c, TStridedMemoryView<CFloat2>(reinterpret_cast<CFloat2*>(out4), 16));
	curve.EvalClamped3(c, TStridedMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(out4), 16, 16));
	curve.EvalClamped4(c, TStridedMemoryView<CFloat4>(out4, 16));
	curve.EvalQuaternions(c, TStridedMemoryView<CQuaternion>(reinterpret_cast<CQuaternion*>(out4), 16, 16));
	curve.Derive1(c, TStridedMemoryView<float>(reinterpret_cast<float*>(out4), 16, 16));
	curve.Derive2(c, TStridedMemoryView<CFloat2>(reinterpret_cast<CFloat2*>(out4), 16, 16));
	curve.Derive3(c, TStridedMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(out4), 16, 16));
	curve.Derive4(c, TStridedMemoryView<CFloat4>(out4, 16));
	curve.Integrate1(c, e, TMemoryView<float>(reinterpret_cast<float*>(out4), 16));
	curve.Integrate2(c, e, TMemoryView<CFloat2>(reinterpret_cast<CFloat2*>(out4), 16));
	curve.Integrate3(c, e, TMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(out4), 16));
	curve.Integrate4(c, e, TMemoryView<CFloat4>(out4, 16));
	TMemoryView<float>	rawView(raw, 16 * 5);
	curve.EvalRaw(c, rawView);
	CFloat4	lo, hi;
	curve.ValueBounds(lo, hi, cursors[0], ends[0]);
	curve.ComputeTimeRange(true);
	curve.ClampToActiveRange(cursors[1], ends[1]);
	curve.FirstValue();
	curve.LastValue();
	SCurveRange	range;
	// Flag bits 0 to 2 choose the range options and bit 3 the Simplify tolerance. A tolerance
	// taken from the input can be negative, infinite or NaN.
	range.m_Tolerance = flags & 1 ? tolerance : 0.01f;
	range.m_ExactQuality = (flags >> 1) & 1;
	range.m_UnlimitedBudget = (flags >> 2) & 1;
	curve.ComputeRange(range);
	curve.ComputeRangeIn(range, cursors[2], ends[2]);
	// Simplify changes the curve, so it follows the read-only calls, and the Derive1 after it runs
	// on the reduced keys.
	curve.Simplify(flags & 8 ? tolerance : 0.0025f);
	curve.Derive1(c, TStridedMemoryView<float>(reinterpret_cast<float*>(out4), 16));
	return 0;
}

#ifndef QW_LIBFUZZER
#include <cstdio>

// Stand-alone driver for builds without libFuzzer: it replays the seed files with truncations and
// bit flips, then runs generated inputs.
int	main(int argc, char **argv)
{
	std::vector<std::vector<u8>>	seeds;
	QwFuzz::AppendSeedFiles(seeds, argc, argv);
	// A fixed seed makes each run produce the same sequence, so a failure can be repeated.
	std::mt19937	rng(17);
	u64				runs = QwFuzz::RunTruncationsAndBitFlips(seeds, rng, 300);
	// Random headers over random and over tame float bits.
	std::vector<u8>	input(1024);
	for (u32 i = 0; i < 3000; ++i)
	{
		for (u32 b = 0; b < input.size(); ++b)
			input[b] = u8(rng());
		if (i % 2 == 0)
		{
			for (u32 b = 9; b + 3 < input.size(); b += 4)
			{
				const float	f = float(rng() % 2000) / 100.0f - 5.0f;
				memcpy(&input[b], &f, 4);
			}
		}
		// Lengths run from 6 to 1023 bytes: the six header bytes are there each time, and short
		// inputs exercise the reader's zero fill.
		LLVMFuzzerTestOneInput(input.data(), 6 + rng() % (input.size() - 6));
		++runs;
	}
	printf("%llu curve inputs ran without fault\n", (unsigned long long)runs);
	Kernel::Shutdown();
	return 0;
}
#endif
