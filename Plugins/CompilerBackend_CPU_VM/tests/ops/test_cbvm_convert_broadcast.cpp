// cvt with its strided and contiguous kernels, and dup.
#include "cbvm_op_harness.h"

#include "cbvm_convert_kernels.h"

#include <limits>

using namespace QwCBVMTest;
using namespace Flarewisp::CBVM;

namespace
{
	// Runs single convert and dup instructions over register slots loaded with chosen bit
	// patterns, then checks the lanes written, the bytes after them and often the length the
	// handler returns. A test picks registers with Reg, builds the instruction in an SCode, loads
	// the sources with SetLanes and calls Exec with a batch size. Several convert tests also call
	// the CvtStrided kernels directly on plain arrays, which holds both routes to the same
	// expected lanes. The slow-path counter keeps growing across calls, so tests read it before a
	// run and compare the difference.
	class CBVMConvert : public COpTest {};
	class CBVMBroadcast : public COpTest {};

	// What a float outside the int range converts to: 3e9, -3e9 and NaN all give this pattern, as
	// the x86 truncating conversion does.
	constexpr u32	kIntMin = 0x80000000u;
	const float		kNaN = std::numeric_limits<float>::quiet_NaN();
}

TEST_F(CBVMConvert, FloatToIntTruncatesOnBothPaths)
{
	// 2147483520 is the largest float below 2^31, so it must convert exactly while 3e9 must not.
	const std::vector<u32>	in = { Bits(-1.7f), Bits(2.5f), Bits(3e9f), Bits(kNaN), Bits(-2.7f), Bits(-3e9f), Bits(2147483520.0f), Bits(-0.5f) };
	const std::vector<u32>	out = { u32(-1), 2, kIntMin, kIntMin, u32(-2), kIntMin, 2147483520u, 0 };
	// Contiguous: varying to varying of the same width.
	const u32	src = Reg(0, IR, BaseType_Float4), dst = Reg(1, IR, BaseType_Int4);
	SCode	code;
	code.Op(MetaOp_Convert, { dst, src });
	SetLanes(src, in);
	const u32	slow = SlowPaths();
	// 9 is one opcode byte plus two 4-byte operand words.
	EXPECT_EQ(Exec(code, 2), 9u);
	EXPECT_EQ(SlowPaths(), slow);
	EXPECT_EQ(Lanes(dst, 8), out);
	EXPECT_TRUE(UntouchedFrom(dst, 32));
	// Strided, every component count.
	for (u32 c = 1; c <= 4; ++c)
	{
		// The source is packed and the destination step is twice the element, so a gap of c guard
		// lanes follows an element. With c = 3, two elements fit in the eight inputs, and input
		// lane 4 (element 1, component 1) lands in got[7].
		std::vector<u32>	got(16, kGuard);
		CvtStrided_FloatToInt(reinterpret_cast<const u8*>(in.data()), 4 * c, reinterpret_cast<u8*>(got.data()), 8 * c, c, 8 / c);
		for (u32 i = 0; i < (8 / c) * c; ++i)
			EXPECT_EQ(got[(i / c) * 2 * c + i % c], out[i]) << c << " " << i;
		EXPECT_EQ(got[c], kGuard);	// the gap between destination elements
	}
}

TEST_F(CBVMConvert, IntToFloatRoundsToNearest)
{
	// Floats step by 2 above 2^24, so the odd inputs are ties that go to the even mantissa:
	// 16777217 goes down to 16777216, 16777219 up to 16777220.
	const std::vector<u32>	in = { 16777217u, u32(-16777219), 3u, kIntMin, 0x7FFFFFFFu, 16777219u };
	const std::vector<u32>	out = { Bits(16777216.0f), Bits(-16777220.0f), Bits(3.0f), Bits(-2147483648.0f), Bits(2147483648.0f), Bits(16777220.0f) };
	const u32	src = Reg(0, IR, BaseType_Int3), dst = Reg(1, IR, BaseType_Float3);
	SCode	code;
	code.Op(MetaOp_Convert, { dst, src });
	SetLanes(src, in);
	Exec(code, 2);
	EXPECT_EQ(Lanes(dst, 6), out);
	std::vector<u32>	got(6);
	CvtStrided_IntToFloat(reinterpret_cast<const u8*>(in.data()), 12, reinterpret_cast<u8*>(got.data()), 12, 3, 2);
	EXPECT_EQ(got, out);
}

TEST_F(CBVMConvert, BoolsGiveTheValueForAnyNonZeroLane)
{
	// (-1, 0, -1) and a lane of 1 (a boolean loaded from a stream byte).
	const std::vector<u32>	in = { 0xFFFFFFFFu, 0, 0xFFFFFFFFu, 1, 0, 0x80000000u };
	for (s32 to : { s32(BaseType_Float3), s32(BaseType_Int3) })
	{
		// The kernel must test for non-zero rather than AND the lane with this value: 1 &
		// 0x3F800000 and 0x80000000 & 0x3F800000 are both 0, yet both lanes have to give 1.0f.
		const u32	one = to == BaseType_Float3 ? Bits(1.0f) : 1u;
		const std::vector<u32>	out = { one, 0, one, one, 0, one };
		const u32	src = Reg(0, IR, BaseType_Bool3), dst = Reg(1, IR, to);
		SCode	code;
		code.Op(MetaOp_Convert, { dst, src });
		Clear();
		SetLanes(src, in);
		Exec(code, 2);
		EXPECT_EQ(Lanes(dst, 6), out);
		EXPECT_TRUE(UntouchedFrom(dst, 24));
		std::vector<u32>	got(6);
		CvtStrided_BoolToValue(reinterpret_cast<const u8*>(in.data()), 12, reinterpret_cast<u8*>(got.data()), 12, 3, 2, one);
		EXPECT_EQ(got, out);
	}
}

TEST_F(CBVMConvert, UniformSourceIntoVaryingResultTakesTheStridedKernel)
{
	const u32	src = Reg(0, VR, BaseType_Float), dst = Reg(1, IR, BaseType_Int);
	SCode	code;
	code.Op(MetaOp_Convert, { dst, src });
	SetLanes(src, { Bits(2.7f) });
	// The batches must grow, because nothing is cleared between them: the run of 5 writes 20
	// bytes, and the run of 12 is checked from byte 48 on.
	for (u32 n : { 5u, 12u })
	{
		const u32	slow = SlowPaths();
		EXPECT_EQ(Exec(code, n), 9u);
		EXPECT_EQ(SlowPaths(), slow + 1);
		EXPECT_EQ(Lanes(dst, n), std::vector<u32>(n, 2u));
		EXPECT_TRUE(UntouchedFrom(dst, 4 * n));
	}
	// A uniform result converts one element whatever the source's class.
	const u32	udst = Reg(2, VR, BaseType_Int2), vsrc = Reg(3, IR, BaseType_Float2);
	SCode	one;
	one.Op(MetaOp_Convert, { udst, vsrc });
	// The third lane, 7.0, must stay unused although the batch is 100, since the uniform int2
	// result has room for one element.
	SetLanes(vsrc, { Bits(-9.5f), Bits(4.0f), Bits(7.0f) });
	Exec(one, 100);
	EXPECT_EQ(Lanes(udst, 2), (std::vector<u32>{ u32(-9), 4 }));
	EXPECT_TRUE(UntouchedFrom(udst, 8));
}

TEST_F(CBVMConvert, StridedKernelsCountEveryCall)
{
	u32			src[4] = { 1, 2, 3, 4 }, dst[4] = { 7, 7, 7, 7 };
	const u8	*s = reinterpret_cast<const u8*>(src);
	u8			*d = reinterpret_cast<u8*>(dst);
	const u32	before = SlowPaths();
	// The last arguments are components and count. Either one being zero means nothing to write,
	// but the call still adds one to the counter.
	CvtStrided_FloatToInt(s, 16, d, 16, 4, 0);
	CvtStrided_IntToFloat(s, 16, d, 16, 0, 1);
	CvtStrided_UByteToInt(s, 4, d, 16, 4, 0);
	CvtStrided_BoolToValue(s, 16, d, 16, 4, 0, 1);
	EXPECT_EQ(SlowPaths(), before + 4);
	EXPECT_EQ(dst[0], 7u);
	// ubyte to int zero-extends each byte; a uniform source fills every element.
	const u8	bytes[4] = { 0xFF, 0x01, 0x80, 0x00 };
	u32			wide[12];
	// A source step of 0 rereads the same three bytes for all four elements. 0xFF must become 255
	// and not -1, which tells zero extension from sign extension.
	CvtStrided_UByteToInt(bytes, 0, reinterpret_cast<u8*>(wide), 12, 3, 4);
	for (u32 i = 0; i < 4; ++i)
		EXPECT_EQ(std::vector<u32>(wide + 3 * i, wide + 3 * i + 3), (std::vector<u32>{ 0xFF, 1, 0x80 }));
}

TEST_F(CBVMConvert, OtherPairsWriteNothing)
{
	const std::pair<s32, s32>	kPairs[] = { { BaseType_UInt2, BaseType_Float2 }, { BaseType_Float2, BaseType_UInt2 }, { BaseType_Float2, BaseType_Float2 }, { BaseType_Int2, BaseType_Int2 }, { BaseType_Int2, BaseType_Bool2 } };
	for (const auto &p : kPairs)
	{
		const u32	src = Reg(0, IR, p.first), dst = Reg(1, IR, p.second);
		SCode	code;
		code.Op(MetaOp_Convert, { dst, src });
		Clear();
		SetLanes(src, { 1, 2, 3, 4 });
		// The full length still comes back for a pair that is not converted, so the instruction
		// counts as consumed.
		EXPECT_EQ(Exec(code, 2), 9u);
		EXPECT_TRUE(UntouchedFrom(dst, 0)) << p.first << " " << p.second;
	}
}

TEST_F(CBVMConvert, SmallBatchesMatchTheGenericHandler)
{
	const u32	src = Reg(0, IR, BaseType_Float3), dst = Reg(1, IR, BaseType_Int3);
	const u32	usrc = Reg(2, VR, BaseType_Bool2), fdst = Reg(3, IR, BaseType_Float2);
	std::vector<u32>	values(21);
	for (u32 i = 0; i < 21; ++i)
		values[i] = Bits(float(i) * 1.37f - 9.0f);
	SetLanes(src, values);
	SetLanes(usrc, { 0xFFFFFFFFu, 0 });
	SCode	a, b;
	a.Op(MetaOp_Convert, { dst, src });
	b.Op(MetaOp_Convert, { fdst, usrc });
	for (u32 n = 1; n <= 7; ++n)
	{
		ExpectSmallMatchesGeneric(a, dst, n);
		ExpectSmallMatchesGeneric(b, fdst, n);
	}
}

TEST_F(CBVMBroadcast, ScalarsRepeatedIntoEveryComponent)
{
	const u32	src = Reg(0, IR, BaseType_Float);
	// The first lane is a NaN pattern, so dup has to copy bits and not pass the value through
	// float arithmetic.
	SetLanes(src, { 0xFFFFFFFFu, Bits(1.0f), Bits(2.0f), Bits(3.0f), Bits(4.0f), Bits(5.0f) });
	struct SCase { s32 m_Type; u32 m_Components; u32 m_Count; };
	for (const SCase &c : { SCase{ BaseType_Float3, 3, 5 }, SCase{ BaseType_Float2, 2, 4 }, SCase{ BaseType_Int4, 4, 6 }, SCase{ BaseType_Bool3, 3, 1 } })
	{
		const u32	dst = Reg(1, IR, c.m_Type);
		SCode	code;
		code.Dup(dst, src);
		EXPECT_EQ(Exec(code, c.m_Count), 9u);
		// Result lane i comes from scalar i / components: for float3, lane 7 repeats scalar 2.
		for (u32 i = 0; i < c.m_Count * c.m_Components; ++i)
			EXPECT_EQ(Lane(dst, i), Lane(src, i / c.m_Components)) << c.m_Type << " " << i;
		EXPECT_TRUE(UntouchedFrom(dst, 4 * c.m_Components * c.m_Count));
		Clear();
		SetLanes(src, { 0xFFFFFFFFu, Bits(1.0f), Bits(2.0f), Bits(3.0f), Bits(4.0f), Bits(5.0f) });
	}
}

TEST_F(CBVMBroadcast, UniformResultsAndUniformSources)
{
	// A uniform result takes the first scalar only.
	const u32	vsrc = Reg(0, IR, BaseType_Int), udst = Reg(1, VR, BaseType_Int4);
	SetLanes(vsrc, { 42, 43, 44 });
	SCode	code;
	code.Dup(udst, vsrc);
	// A batch of 50 with three scalars loaded: the uniform result must depend on the first, 42,
	// alone.
	Exec(code, 50);
	EXPECT_EQ(Lanes(udst, 4), std::vector<u32>(4, 42u));
	EXPECT_TRUE(UntouchedFrom(udst, 16));

	// A uniform scalar under a varying result fills every element with it and
	// reads nothing past its own slot.
	const u32	usrc = Reg(2, VR, BaseType_Float), vdst = Reg(3, IR, BaseType_Float3);
	SetLanes(usrc, { Bits(0.25f) });
	SCode	spread;
	spread.Dup(vdst, usrc);
	Exec(spread, 300);
	EXPECT_EQ(Lanes(vdst, 900), std::vector<u32>(900, Bits(0.25f)));
	EXPECT_TRUE(UntouchedFrom(vdst, 3600));

	// A 4-byte result is not a broadcast: nothing is written.
	const u32	scalar = Reg(4, IR, BaseType_Float);
	SCode	none;
	none.Dup(scalar, vsrc);
	EXPECT_EQ(Exec(none, 9), 9u);
	EXPECT_TRUE(UntouchedFrom(scalar, 0));
	for (u32 n = 1; n <= 7; ++n)
		ExpectSmallMatchesGeneric(spread, vdst, n);
}
