// vct (vectors built from the components of their sources) and swz
// (components selected, or the constants 0 and 1).
#include "cbvm_op_harness.h"

using namespace QwCBVMTest;
using namespace Flarewisp::CBVM;

namespace
{
	// Encodes vector-constructor and swizzle instructions byte by byte, runs them on registers
	// filled with known lanes, and checks what was written. Vct and Swz build the code; the tests
	// then fill the sources, execute for several element counts, and compare the result lanes.
	// Exec's return value is checked against the encoded length, and UntouchedFrom takes the byte
	// offset where the result must end. Tests that reuse registers in a loop call Clear first, so
	// that lanes from an earlier count cannot hide a missing write.
	class CBVMConstruct : public COpTest {};
	class CBVMSwizzle : public COpTest {};

	// One opcode byte, one count byte, then a 32-bit word for the result and for each source: 6 +
	// 4 * sources bytes, so 18 for three. The count is stored minus one, so the list must not be
	// empty.
	SCode	Vct(u32 dst, std::initializer_list<u32> sources)
	{
		SCode	code;
		code.U8(MetaOp_VectorConstructor).U8(u32(sources.size()) - 1).U32(dst);
		for (u32 s : sources)
			code.U32(s);
		return code;
	}

	// Selectors 0-3 x y z w, 4 zero, 5 one.
	SCode	Swz(u32 dst, u32 src, std::initializer_list<u32> selectors)
	{
		// Three bits per selector, the first one lowest. { 1, 5, 4 } packs to 1 + 40 + 256 =
		// 0x129.
		u32	word = 0, k = 0;
		for (u32 s : selectors)
			word |= s << (3 * k++);
		SCode	code;
		// The low eight bits go in one byte and the other four in the top half of the next: 0x129
		// becomes 0x29 and 0x10. The whole instruction takes 12 bytes.
		code.U8(MetaOp_Swizzle).U8(0).U8(word & 0xFF).U8((word >> 8) << 4).U32(dst).U32(src);
		return code;
	}
}

TEST_F(CBVMConstruct, Float3FromThreeStreams)
{
	const u32	dst = Reg(0, IR, BaseType_Float3), a = Reg(1, IR, BaseType_Float), b = Reg(2, IR, BaseType_Float), c = Reg(3, IR, BaseType_Float);
	const SCode	code = Vct(dst, { a, b, c });
	for (u32 n : { 13u, 4u, 3u, 64u })
	{
		Clear();
		SetLanes(a, Sequence(n, 1000));
		SetLanes(b, Sequence(n, 2000));
		SetLanes(c, Sequence(n, 3000));
		const u32	slow = SlowPaths();
		EXPECT_EQ(Exec(code, n), 18u);
		// Three varying scalar streams must not be counted as a slow path, whatever n is.
		EXPECT_EQ(SlowPaths(), slow);
		// Looks at one component per element, rotating through the streams: for i = 4 that is lane
		// 13, from the second stream, so 2004. The full comparison follows below.
		for (u32 i = 0; i < n; ++i)
			EXPECT_EQ(Lanes(dst, 3 * n)[3 * i + (i % 3)], 1000 * (1 + i % 3) + i) << n << " " << i;
		std::vector<u32>	expected;
		for (u32 i = 0; i < n; ++i)
			expected.insert(expected.end(), { 1000 + i, 2000 + i, 3000 + i });
		EXPECT_EQ(Lanes(dst, 3 * n), expected);
		EXPECT_TRUE(UntouchedFrom(dst, 12 * n));
	}
	// Checks that short runs agree with the generic path, count by count.
	for (u32 n = 1; n <= 7; ++n)
		ExpectSmallMatchesGeneric(code, dst, n);
}

TEST_F(CBVMConstruct, PackedWidthsAndRepeatedStreams)
{
	const u32	a = Reg(1, IR, BaseType_Int), w = Reg(2, IR, BaseType_Int);
	const u32	n = 11;
	SetLanes(a, Sequence(n, 10));
	SetLanes(w, Sequence(n, 500));
	const u32	d1 = Reg(0, IR, BaseType_Int), d2 = Reg(3, IR, BaseType_Int2), d4 = Reg(4, IR, BaseType_Int4);
	// A single source is a plain copy. The other two use distinct values, so { w, a } shows a
	// swapped order and { a, a, a, w } a repeated stream that is misread.
	const SCode	one = Vct(d1, { a }), two = Vct(d2, { w, a }), xxxw = Vct(d4, { a, a, a, w });
	Exec(one, n);
	EXPECT_EQ(Lanes(d1, n), Sequence(n, 10));
	EXPECT_TRUE(UntouchedFrom(d1, 4 * n));
	Exec(two, n);
	Exec(xxxw, n);
	for (u32 i = 0; i < n; ++i)
	{
		EXPECT_EQ(Lane(d2, 2 * i), 500 + i);
		EXPECT_EQ(Lane(d2, 2 * i + 1), 10 + i);
		EXPECT_EQ(Lanes(d4, 4 * n)[4 * i], 10 + i);
		EXPECT_EQ(Lane(d4, 4 * i + 1), 10 + i);
		EXPECT_EQ(Lane(d4, 4 * i + 2), 10 + i);
		EXPECT_EQ(Lane(d4, 4 * i + 3), 500 + i);
	}
	// Eight bytes per Int2 and sixteen per Int4; anything past n elements would be an overrun.
	EXPECT_TRUE(UntouchedFrom(d2, 8 * n));
	EXPECT_TRUE(UntouchedFrom(d4, 16 * n));
}

TEST_F(CBVMConstruct, UniformOrWideSourcesGoLaneByLane)
{
	const u32	dst = Reg(0, IR, BaseType_Float2), u = Reg(0, CR, BaseType_Float), v = Reg(1, IR, BaseType_Float);
	SetConstant(u, { Bits(7.5f) });
	SetLanes(v, Sequence(9, 40));
	const SCode	code = Vct(dst, { u, v });
	const u32	slow = SlowPaths();
	EXPECT_EQ(Exec(code, 9), 14u);
	// The uniform source costs one slow path for the call, not one per element.
	EXPECT_EQ(SlowPaths(), slow + 1);
	for (u32 i = 0; i < 9; ++i)
	{
		EXPECT_EQ(Lane(dst, 2 * i), Bits(7.5f));
		EXPECT_EQ(Lane(dst, 2 * i + 1), 40 + i);
	}
	EXPECT_TRUE(UntouchedFrom(dst, 72));

	// A float2 and an absent source then a scalar make a float3.
	const u32	d3 = Reg(2, IR, BaseType_Float3), xy = Reg(3, IR, BaseType_Float2);
	SetLanes(xy, Sequence(10, 60));
	// The absent source still takes its word in the code but adds no component, so the scalar
	// lands in z. Element 2 is (64, 65, 42).
	Exec(Vct(d3, { xy, kNoRegister, v }), 5);
	std::vector<u32>	expected;
	for (u32 i = 0; i < 5; ++i)
		expected.insert(expected.end(), { 60 + 2 * i, 61 + 2 * i, 40 + i });
	EXPECT_EQ(Lanes(d3, 15), expected);
	EXPECT_TRUE(UntouchedFrom(d3, 60));
}

TEST_F(CBVMConstruct, SourceThatIsTheResultIsReported)
{
	const u32	dst = Reg(0, IR, BaseType_Float2), same = Reg(0, IR, BaseType_Float), b = Reg(1, IR, BaseType_Float);
	SetLanes(dst, { 1, 2, 3, 4 });
	SetLanes(b, { 9, 8 });
#if QW_HAS_RELEASE_ASSERTS
	// The handler must be swapped before the calls that are expected to assert, and the shared
	// counter reset, since it may hold counts from elsewhere.
	const Assert::FHandler	saved = Assert::Handler();
	Assert::SetHandler(&SAssertCounter::Handler);
	SAssertCounter::s_Count = 0;
#endif
	// Uniform result: one element, (dst.x, b.x) = (1, 9).
	EXPECT_EQ(Exec(Vct(Reg(0, VR, BaseType_Float2), { Reg(0, VR, BaseType_Float), b }), 1), 14u);
	EXPECT_EQ(Exec(Vct(dst, { same, b }), 1), 14u);
#if QW_HAS_RELEASE_ASSERTS
	// The old handler goes back before the checks, so later tests do not run with the counting
	// one.
	Assert::SetHandler(saved);
	EXPECT_GE(SAssertCounter::s_Count, 1u);
	EXPECT_EQ(SAssertCounter::s_Failed, "src[i] != evalInto");
#endif
	// Checked with or without release asserts: the old x is read as the first component and b
	// supplies the second.
	EXPECT_EQ(Lanes(dst, 2), (std::vector<u32>{ 1, 9 }));
}

TEST_F(CBVMConstruct, CountByteAboveThreeIsASixByteNoOp)
{
	const u32	dst = Reg(0, IR, BaseType_Float);
	SCode	code;
	code.U8(MetaOp_VectorConstructor).U8(4).U32(dst);
	// A count byte of 4 would mean five sources. The instruction is skipped as its six header
	// bytes, for a long run and a short one alike.
	EXPECT_EQ(Exec(code, 20), 6u);
	EXPECT_EQ(Exec(code, 3), 6u);
	EXPECT_TRUE(UntouchedFrom(dst, 0));
	// A uint result is not built either.
	const u32	a = Reg(1, IR, BaseType_UInt);
	SetLanes(a, { 1, 2 });
	// The length is still the full 14 bytes, so execution can move on to the next instruction
	// although nothing is written.
	EXPECT_EQ(Exec(Vct(Reg(2, IR, BaseType_UInt2), { a, a }), 2), 14u);
	EXPECT_TRUE(UntouchedFrom(Reg(2, IR, BaseType_UInt2), 0));
}

TEST_F(CBVMSwizzle, ConstantOneFollowsTheSourceFamily)
{
	// m_One is the bit pattern expected for selector 5: 1.0f for floats, all ones for bools,
	// integer 1 for the rest.
	struct SCase { s32 m_Src; s32 m_Dst; u32 m_One; };
	for (const SCase &c : { SCase{ BaseType_Float2, BaseType_Float3, 0x3F800000u }, SCase{ BaseType_Bool2, BaseType_Bool3, 0xFFFFFFFFu },
							SCase{ BaseType_Int2, BaseType_Int3, 1u }, SCase{ BaseType_UInt2, BaseType_UInt3, 1u } })
	{
		const u32	src = Reg(0, IR, c.m_Src), dst = Reg(1, IR, c.m_Dst);
		Clear();
		SetLanes(src, { 11, 12, 13, 14, 15, 16 });
		// Selects y, one, zero. The first source element is (11, 12), giving (12, one, 0).
		EXPECT_EQ(Exec(Swz(dst, src, { 1, 5, 4 }), 3), 12u);
		EXPECT_EQ(Lanes(dst, 9), (std::vector<u32>{ 12, c.m_One, 0, 14, c.m_One, 0, 16, c.m_One, 0 }));
		EXPECT_TRUE(UntouchedFrom(dst, 36));
	}
}

TEST_F(CBVMSwizzle, InPlaceOnFloat4WritesOnlyW)
{
	const u32	v = Reg(0, IR, BaseType_Float4);
	const u32	n = 9;
	SetLanes(v, Sequence(4 * n, 1));
	EXPECT_EQ(Exec(Swz(v, v, { 0, 1, 2, 5 }), n), 12u);
	for (u32 i = 0; i < 4 * n; ++i)
		EXPECT_EQ(Lane(v, i), i % 4 == 3 ? Bits(1.0f) : 1 + i) << i;
	EXPECT_TRUE(UntouchedFrom(v, 16 * n));
	// A reversal in place reads each element whole first.
	Exec(Swz(v, v, { 3, 2, 1, 0 }), n);
	// The element was (1, 2, 3, 1.0f) before the reversal. Writing x before reading it for w would
	// leave 1.0f in lane 3 instead of 1.
	EXPECT_EQ(Lane(v, 0), Bits(1.0f));
	EXPECT_EQ(Lane(v, 3), 1u);
}

TEST_F(CBVMSwizzle, EveryBlockFormGivesTheLaneResult)
{
	struct SCase { s32 m_Src; s32 m_Dst; std::vector<u32> m_Selectors; };
	const SCase	kCases[] =
	{
		{ BaseType_Float4, BaseType_Float3, { 0, 1, 2 } },
		{ BaseType_Float3, BaseType_Float4, { 0, 1, 2, 5 } },
		{ BaseType_Float4, BaseType_Float4, { 0, 1, 2, 4 } },
		{ BaseType_Float, BaseType_Float4, { 0, 0, 0, 0 } },
		{ BaseType_Float, BaseType_Float3, { 4, 0, 4 } },
		{ BaseType_Float, BaseType_Float4, { 5, 5, 5, 0 } },
		{ BaseType_Int4, BaseType_Int2, { 3, 1 } },
		{ BaseType_Int3, BaseType_Int, { 2 } },
	};
	for (const SCase &c : kCases)
	{
		const u32	srcComponents = TypeRowComponents(u32(c.m_Src + 1)), dstComponents = u32(c.m_Selectors.size());
		// Relies on the float types not sorting below BaseType_Float. It fits this table, which
		// holds just int and float sources; a bool row would need all ones.
		const u32	one = c.m_Src >= BaseType_Float ? Bits(1.0f) : 1u;
		for (bool uniform : { false, true })
		{
			const u32	src = uniform ? Reg(0, VR, c.m_Src) : Reg(0, IR, c.m_Src), dst = Reg(1, IR, c.m_Dst);
			SCode	code;
			// An initializer_list cannot be made from a vector at run time, so each width is
			// spelled out.
			switch (dstComponents)
			{
			case 1: code = Swz(dst, src, { c.m_Selectors[0] }); break;
			case 2: code = Swz(dst, src, { c.m_Selectors[0], c.m_Selectors[1] }); break;
			case 3: code = Swz(dst, src, { c.m_Selectors[0], c.m_Selectors[1], c.m_Selectors[2] }); break;
			default: code = Swz(dst, src, { c.m_Selectors[0], c.m_Selectors[1], c.m_Selectors[2], c.m_Selectors[3] }); break;
			}
			for (u32 n : { 1u, 5u, 13u, 16u })
			{
				Clear();
				// 64 lanes cover the largest count, 16, at the widest source, four components.
				SetLanes(src, Sequence(16 * 4, 100));
				Exec(code, n);
				for (u32 i = 0; i < n; ++i)
				{
					const u32	e = uniform ? 0 : i;
					for (u32 k = 0; k < dstComponents; ++k)
					{
						const u32	s = c.m_Selectors[k];
						// A uniform source is read at element 0 for every result. Otherwise, for a
						// Float3 source, element 4 and selector 2 give 100 + 12 + 2 = 114.
						const u32	want = s < 4 ? 100 + e * srcComponents + s : s == 4 ? 0u : one;
						EXPECT_EQ(Lane(dst, i * dstComponents + k), want) << c.m_Src << "->" << c.m_Dst << " n " << n << " lane " << i;
					}
				}
				EXPECT_TRUE(UntouchedFrom(dst, 4 * dstComponents * n));
				if (n <= 7)
					ExpectSmallMatchesGeneric(code, dst, n);
			}
		}
	}
}

TEST_F(CBVMSwizzle, UniformResultIsWrittenOnce)
{
	const u32	src = Reg(0, IR, BaseType_Float4), dst = Reg(1, VR, BaseType_Float3);
	SetLanes(src, Sequence(40, 7));
	// Ten elements are run, but a uniform result has room for one. It comes from the first source
	// element, (7, 8, 9, 10), reversed from z to x.
	Exec(Swz(dst, src, { 2, 1, 0 }), 10);
	EXPECT_EQ(Lanes(dst, 3), (std::vector<u32>{ 9, 8, 7 }));
	EXPECT_TRUE(UntouchedFrom(dst, 12));
}
