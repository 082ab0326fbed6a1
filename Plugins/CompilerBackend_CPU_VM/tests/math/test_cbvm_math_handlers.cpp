// The mfn1 and mfn2 handlers over hand-made register tables: counts and
// strides, dispatch by type and id, the whole-element functions, the
// two-argument functions, decoding back and encoding.
#include "cbvm_math_reference.h"
#include "cbvm_test_program.h"

#include "cbvm_math_function_kernels.h"
#include "cbvm_meta_ops.h"

#include "kr_profiler.h"
#include "qw_test_env.h"

#include <cstring>
#include <vector>

using namespace QwCBVMMath;
using namespace QwCBVMTest;
using namespace Flarewisp::CBVM;
using Flarewisp::Compiler::IR::SOp_MathFunc;

namespace
{
	// Register indices in the tests must stay below this, since the table has room for eight
	// indices times four classes.
	constexpr u32	kSlots = 8;
	// 16 KiB per slot holds 4096 floats, well above the largest batch here (1000). It is a
	// multiple of 64, so once slot 0 is aligned the others are too.
	constexpr u32	kSlotBytes = 1024 * 16;
	// Fill byte that marks memory as unwritten. Four of them read as a float give a large negative
	// number, so a handler that reads beyond its source gives a visibly wrong result.
	constexpr u8	kFill = 0xCD;

	// Register index i of every class lives in slot i.
	class CBVMMathHandlers : public CVMTest
	{
	protected:
		// Runs before each test body on a fresh fixture, so no register contents carry over from
		// one test to the next.
		void	SetUp() override
		{
			CVMTest::SetUp();
			// The 64 extra bytes pay for rounding the base up in Slot, which skips at most 63. The
			// assignment has to come before the table is filled, because Slot derives its
			// addresses from the vector's final buffer.
			m_Storage.assign(kSlots * kSlotBytes + 64, kFill);
			for (u32 i = 0; i < kSlots; ++i)
			{
				// The table holds four entries per index, one per register class; index 2 takes
				// entries 8 to 11. With all four aimed at one slot, the class in an operand
				// changes how the memory is walked and not which memory is used.
				for (u32 c = 0; c < 4; ++c)
					m_Table[i * 4 + c] = Slot(i);
			}
			m_Cache.m_Registers = m_Table;
			// The context keeps pointers to the fixture's own members, so a count written into
			// m_Cache later is seen by the handler without rebuilding the context.
			m_Context = CBytecodeExecContext{ nullptr, &m_Bindings, &m_Cache, &m_Options };
		}

		// Adding 63 and clearing the low six bits rounds the base up to a 64-byte boundary: an
		// address ending in 0x10 becomes one ending in 0x40. Slot i then starts i * kSlotBytes
		// further on.
		u8		*Slot(u32 i) { return reinterpret_cast<u8 *>((reinterpret_cast<uintptr_t>(m_Storage.data()) + 63) & ~uintptr_t(63)) + i * kSlotBytes; }
		float	*F(u32 i) { return reinterpret_cast<float *>(Slot(i)); }
		s32		*I(u32 i) { return reinterpret_cast<s32 *>(Slot(i)); }
		// Needed before an Untouched check on a slot that an earlier call has written, otherwise
		// old results count as stray writes.
		void	Clear(u32 i) { memset(Slot(i), kFill, kSlotBytes); }
		// Looks from fromByte to the end of the slot, so passing the expected result size checks
		// for overruns and passing 0 checks that nothing was written at all.
		bool	Untouched(u32 i, u32 fromByte) { for (u32 b = fromByte; b < kSlotBytes; ++b) if (Slot(i)[b] != kFill) return false; return true; }

		// Encodes one mfn1 instruction and runs its handler directly, without an interpreter loop.
		// The return value is the instruction's length: opcode byte, function byte and two operand
		// words, 2 + 2 * 4 = 10. The result register comes first in the operand list.
		u32		Mfn1(u32 func, u32 dst, u32 src, u32 count, bool small = false)
		{
			// The batch size travels in the evaluation cache and not in the bytecode, so it must
			// be set before the handler runs.
			m_Cache.m_Count = count;
			const SCode	code = SCode().Mfn(MetaOp_Function1, func, { dst, src });
			return small ? CMetaOp_MathFunction1::_ExecBytecodeSmall(m_Context, code.m_Bytes.data())
						 : CMetaOp_MathFunction1::_ExecBytecode(m_Context, code.m_Bytes.data());
		}
		// Two-argument counterpart of Mfn1. One more operand word makes the instruction 2 + 3 * 4
		// = 14 bytes long.
		u32		Mfn2(u32 func, u32 dst, u32 a, u32 b, u32 count, bool small = false)
		{
			m_Cache.m_Count = count;
			const SCode	code = SCode().Mfn(MetaOp_Function2, func, { dst, a, b });
			return small ? CMetaOp_MathFunction2::_ExecBytecodeSmall(m_Context, code.m_Bytes.data())
						 : CMetaOp_MathFunction2::_ExecBytecode(m_Context, code.m_Bytes.data());
		}
		// The counter belongs to the calling thread and keeps growing, so tests read it before a
		// call and compare the difference. That works because the handlers run on the test's own
		// thread.
		static u32	SlowPaths() { return Profiler::ThreadCounters()->m_Counter0; }

		std::vector<u8>			m_Storage;
		u8						*m_Table[kSlots * 4] = {};
		SEvaluationCache		m_Cache;
		CRuntimeCPUBindings		m_Bindings;
		SRunOptions				m_Options;
		// Null until SetUp fills in the real pointers.
		CBytecodeExecContext	m_Context{ nullptr, nullptr, nullptr, nullptr };
		// Held for the whole life of the fixture, so the reference functions called from a test
		// body run in the same floating-point mode as the handlers.
		CScopedFtzDaz			m_FtzDaz;
	};

	TEST_F(CBVMMathHandlers, CountsAndStridesFollowTheRegisterClasses)
	{
		// A uniform source broadcast over 1000 varying results, through the
		// strided walk of the transcendental frame.
		F(0)[0] = 0.75f;
		// Only element 0 of the source is valid here; a handler that advanced through it would
		// pick up fill bytes from the second element on.
		const u32	before = SlowPaths();
		EXPECT_EQ(Mfn1(SOp_MathFunc::Sin, Reg(1, IR, BaseType_Float), Reg(0, VR, BaseType_Float), 1000), 10u);
		// The strided walk is counted once per call, not once per element.
		EXPECT_EQ(SlowPaths(), before + 1);
		for (u32 i = 0; i < 1000; ++i)
			ASSERT_TRUE(SameBits(Ref::SinHP(0.75f, false), F(1)[i])) << i;
		// 1000 floats take 4000 bytes, and nothing may follow them.
		EXPECT_TRUE(Untouched(1, 4000));

		// A uniform result computes one element, whatever the batch.
		for (u32 i = 0; i < 8; ++i)
			F(2)[i] = float(i + 1);
		// The source holds 1 to 8, but with a uniform result only sqrt(1) is computed and only
		// four bytes are written, although the batch is 1000.
		Mfn1(SOp_MathFunc::Sqrt, Reg(3, VR, BaseType_Float), Reg(2, IR, BaseType_Float), 1000);
		EXPECT_EQ(F(3)[0], 1.0f);
		EXPECT_TRUE(Untouched(3, 4));

		// The result stride is the result type's: isfinite of float3 into bool3.
		F(4)[0] = 1.0f; F(4)[1] = INFINITY; F(4)[2] = NAN; F(4)[3] = 0.0f; F(4)[4] = -INFINITY; F(4)[5] = 1e-40f;
		Mfn1(SOp_MathFunc::IsFinite, Reg(5, IR, BaseType_Bool3), Reg(4, IR, BaseType_Float3), 2);
		// Truth values are full masks, -1 for true and 0 for false. The infinities and the NaN
		// give 0, while the denormal 1e-40f still counts as finite. Two bool3 elements take 2 * 3
		// * 4 = 24 bytes.
		const s32	expected[6] = { -1, 0, 0, -1, 0, -1 };
		EXPECT_EQ(memcmp(I(5), expected, 24), 0);
		EXPECT_TRUE(Untouched(5, 24));
	}

	// A function and type without an implementation must leave the result alone and still return
	// the instruction length, so that a caller advancing by that length lands on the next
	// instruction.
	TEST_F(CBVMMathHandlers, UnsupportedPairsWriteNothing)
	{
		struct SCase { u32 m_Func; s32 m_Type; };
		// Mixes two-argument functions sent through mfn1, types a function does not take, and ids
		// given as plain numbers.
		const SCase	cases[] = { { SOp_MathFunc::Min, BaseType_Float }, { SOp_MathFunc::Abs, BaseType_UInt }, { SOp_MathFunc::All, BaseType_Float4 },
								{ SOp_MathFunc::Sin, BaseType_Int }, { SOp_MathFunc::Sqrt, BaseType_Quaternion }, { 59, BaseType_Float },
								{ 200, BaseType_Int2 }, { SOp_MathFunc::Atan2, BaseType_Float2 } };
		for (const SCase &c : cases)
		{
			// Slot 1 is refilled for each case, so a failure points at the case that wrote and not
			// at an earlier one.
			Clear(1);
			EXPECT_EQ(Mfn1(c.m_Func, Reg(1, IR, c.m_Type), Reg(0, IR, c.m_Type), 9), 10u);
			EXPECT_TRUE(Untouched(1, 0)) << "mfn1 " << c.m_Func << " type " << c.m_Type;
		}
		// The reverse mix for mfn2: float functions on integer types, a one-argument function, and
		// ids given as plain numbers.
		const SCase	cases2[] = { { SOp_MathFunc::Atan2, BaseType_Int }, { SOp_MathFunc::Step, BaseType_Int2 }, { SOp_MathFunc::Discretize, BaseType_Int3 },
								 { SOp_MathFunc::Cross, BaseType_Int3 }, { SOp_MathFunc::Min, BaseType_Bool }, { SOp_MathFunc::Max, BaseType_UInt2 },
								 { SOp_MathFunc::Sin, BaseType_Float }, { 59, BaseType_Float }, { 255, BaseType_Int } };
		for (const SCase &c : cases2)
		{
			Clear(2);
			EXPECT_EQ(Mfn2(c.m_Func, Reg(2, IR, c.m_Type), Reg(0, IR, c.m_Type), Reg(1, IR, c.m_Type), 9), 14u);
			EXPECT_TRUE(Untouched(2, 0)) << "mfn2 " << c.m_Func << " type " << c.m_Type;
		}
	}

	// Runs the same instruction through the generic and the small-batch handler into two slots and
	// compares the slots. It shows that the two agree, not that the values are right; the other
	// tests check the values.
	TEST_F(CBVMMathHandlers, SmallBatchHandlersEqualTheGenericOnes)
	{
		u32	state = 7u;
		for (u32 i = 0; i < 64; ++i)
		{
			// A linear congruential step that wraps modulo 2^32, so the inputs are the same on
			// each run.
			state = state * 1664525u + 1013904223u;
			// The upper 24 bits fit a float exactly, so dividing by 2^24 gives [0, 1) without
			// rounding and the final range is [-4, 4). Slot 1 uses the low 16 bits for [-2, 2).
			F(0)[i] = (float(state >> 8) / 16777216.0f - 0.5f) * 8.0f;
			F(1)[i] = (float(state & 0xFFFF) / 65536.0f - 0.5f) * 4.0f;
		}
		const u32	funcs1[] = { 0, 4, 5, 8, 10, 13, 16, 19, 23, 36, 38, 40, 42, 47, 53, 57 };
		const u32	funcs2[] = { 12, 27, 28, 29, 31, 45 };
		// Counts 1 to 7 cover less than one group of four, exactly one group, and one group
		// followed by one to three left over.
		for (u32 n = 1; n <= 7; ++n)
		{
			for (s32 type = BaseType_Float; type <= BaseType_Float4; ++type)
			{
				for (u32 func : funcs1)
				{
					// Both slots start from the same fill, so comparing them whole also shows up a
					// handler that writes further than the other.
					Clear(2); Clear(3);
					// The result type does not always follow the source: function 40 yields a pair
					// of floats, 53 and 57 reduce an element to one float. Encoding the wrong type
					// would give the wrong result stride.
					const s32	resultType = (func == 7 || func == 40) ? BaseType_Float2 : (func == 53 || func == 57) ? BaseType_Float : type;
					Mfn1(func, Reg(2, IR, resultType), Reg(0, IR, type), n);
					Mfn1(func, Reg(3, IR, resultType), Reg(0, IR, type), n, true);
					ASSERT_EQ(memcmp(Slot(2), Slot(3), kSlotBytes), 0) << "mfn1 " << func << " n " << n << " type " << type;
				}
				for (u32 func : funcs2)
				{
					Clear(2); Clear(3);
					// Function 31 reduces its two operands to one float per element; the others in
					// the list keep the source type.
					const s32	resultType = func == 31 ? BaseType_Float : type;
					// The second operand is uniform, so one element of slot 1 is used again for
					// the whole batch.
					Mfn2(func, Reg(2, IR, resultType), Reg(0, IR, type), Reg(1, VR, type), n);
					Mfn2(func, Reg(3, IR, resultType), Reg(0, IR, type), Reg(1, VR, type), n, true);
					ASSERT_EQ(memcmp(Slot(2), Slot(3), kSlotBytes), 0) << "mfn2 " << func << " n " << n << " type " << type;
				}
			}
		}
	}

	// The result of these functions is twice as wide as the source, which makes running in place
	// the difficult case.
	TEST_F(CBVMMathHandlers, SinCosPairsInPlaceAndFromWiderSources)
	{
		for (u32 func : { u32(SOp_MathFunc::SinCos), u32(SOp_MathFunc::FastSinCos) })
		{
			const bool	hp = func == SOp_MathFunc::SinCos;
			// Slots 0 and 1 get the same input, one for each run below. They are refilled per
			// function because the in-place run overwrites slot 1.
			for (u32 i = 0; i < 9; ++i)
				F(0)[i] = F(1)[i] = 0.37f * float(i) - 1.1f;
			Mfn1(func, Reg(2, IR, BaseType_Float2), Reg(0, IR, BaseType_Float), 9);		// separate storage
			// Element i writes floats 2i and 2i + 1. Writing the pair of element 1 destroys
			// sources 2 and 3, so a plain forward walk that has not read them yet would compute
			// from its own results.
			Mfn1(func, Reg(1, IR, BaseType_Float2), Reg(1, IR, BaseType_Float), 9);		// the result over its source
			// Nine pairs of floats take 9 * 8 = 72 bytes.
			EXPECT_EQ(memcmp(Slot(1), Slot(2), 72), 0);
			for (u32 i = 0; i < 9; ++i)
			{
				// Sine goes to the even float of the pair and cosine to the odd one.
				EXPECT_TRUE(SameBits(hp ? Ref::SinHP(F(0)[i], false) : Ref::SinLP(F(0)[i], false), F(2)[2 * i]));
				EXPECT_TRUE(SameBits(hp ? Ref::CosHP(F(0)[i], false) : Ref::CosLP(F(0)[i], false), F(2)[2 * i + 1]));
			}

			// A float4 source: its first component, counted as a slow path.
			Clear(3);
			const u32	before = SlowPaths();
			Mfn1(func, Reg(3, IR, BaseType_Float2), Reg(0, IR, BaseType_Float4), 2);
			EXPECT_EQ(SlowPaths(), before + 1);
			// Element 1 of a float4 source starts at float 4, and its sine lands at float 2 of the
			// result. Reading the source with a float stride would have used float 1 instead.
			EXPECT_TRUE(SameBits(hp ? Ref::SinHP(F(0)[4], false) : Ref::SinLP(F(0)[4], false), F(3)[2]));
			// Two float2 results take 16 bytes.
			EXPECT_TRUE(Untouched(3, 16));
		}
	}

	TEST_F(CBVMMathHandlers, HorizontalFunctionsAllAndAny)
	{
		// Integer sums wrap: 2147483647 + 1 gives 0x80000000 and does not saturate.
		I(0)[0] = 2147483647; I(0)[1] = 1;
		Mfn1(SOp_MathFunc::HAdd, Reg(1, IR, BaseType_Int), Reg(0, IR, BaseType_Int2), 1);
		EXPECT_EQ(I(1)[0], s32(0x80000000u));

		// The maximum is a > b ? a : b, and a comparison with NaN is false, so the second operand
		// comes out. (NaN, 1) gives 1, while (1, NaN) gives NaN.
		F(0)[0] = NAN; F(0)[1] = 1.0f; F(0)[2] = 1.0f; F(0)[3] = NAN;
		Mfn1(SOp_MathFunc::HMax, Reg(1, IR, BaseType_Float), Reg(0, IR, BaseType_Float2), 2);
		EXPECT_EQ(F(1)[0], 1.0f);
		EXPECT_TRUE(std::isnan(F(1)[1]));

		// The same pairwise order for every element: no element sees another sum.
		for (u32 i = 0; i < 7; ++i)
		{
			F(0)[4 * i] = 1e8f; F(0)[4 * i + 1] = 1.0f; F(0)[4 * i + 2] = -1e8f; F(0)[4 * i + 3] = 1.0f;
		}
		// Seven elements make one step of four and three left over. The values tell the orders
		// apart: near 1e8 floats are 8 apart, so adding 1 is lost and the pairwise sum is 0, while
		// adding from left to right would give 1.
		Mfn1(SOp_MathFunc::HAdd, Reg(1, IR, BaseType_Float), Reg(0, IR, BaseType_Float4), 7);
		for (u32 i = 0; i < 7; ++i)
			EXPECT_TRUE(SameBits((1e8f + 1.0f) + (-1e8f + 1.0f), F(1)[i])) << i;

		// A uniform source under a varying result computes every element.
		F(2)[0] = 3.0f; F(2)[1] = -2.0f; F(2)[2] = 5.0f;
		Clear(3);
		Mfn1(SOp_MathFunc::HMax, Reg(3, IR, BaseType_Float), Reg(2, VR, BaseType_Float3), 5);
		for (u32 i = 0; i < 5; ++i)
			EXPECT_EQ(F(3)[i], 5.0f);
		// Five floats take 20 bytes, so the single source element was expanded to the batch and no
		// further.
		EXPECT_TRUE(Untouched(3, 20));
		Mfn1(SOp_MathFunc::HMin, Reg(3, IR, BaseType_Float), Reg(2, VR, BaseType_Float3), 5);
		EXPECT_EQ(F(3)[4], -2.0f);
		Mfn1(SOp_MathFunc::HMul, Reg(3, IR, BaseType_Float), Reg(2, VR, BaseType_Float3), 5);
		EXPECT_EQ(F(3)[2], -30.0f);

		// One component: the value, or its truth mask.
		I(4)[0] = -7; I(4)[1] = 0;
		Mfn1(SOp_MathFunc::HAdd, Reg(5, IR, BaseType_Int), Reg(4, IR, BaseType_Int), 2);
		EXPECT_EQ(I(5)[0], -7);
		EXPECT_EQ(I(5)[1], 0);
		// Any non-zero integer counts as true and comes out as the full mask: -7 gives -1.
		Mfn1(SOp_MathFunc::All, Reg(5, IR, BaseType_Bool), Reg(4, IR, BaseType_Int), 2);
		EXPECT_EQ(I(5)[0], -1);
		EXPECT_EQ(I(5)[1], 0);

		// With components true, true, false, all() gives 0 and any() gives -1.
		I(6)[0] = -1; I(6)[1] = -1; I(6)[2] = 0;
		Mfn1(SOp_MathFunc::All, Reg(7, IR, BaseType_Bool), Reg(6, IR, BaseType_Bool3), 1);
		EXPECT_EQ(I(7)[0], 0);
		Mfn1(SOp_MathFunc::Any, Reg(7, IR, BaseType_Bool), Reg(6, IR, BaseType_Bool3), 1);
		EXPECT_EQ(I(7)[0], -1);
		// The smallest integer must win a signed comparison; compared as unsigned it would be
		// larger than 2147483647.
		I(6)[0] = s32(0x80000000u); I(6)[1] = 2147483647; I(6)[2] = 3; I(6)[3] = -4;
		Mfn1(SOp_MathFunc::HMin, Reg(7, IR, BaseType_Int), Reg(6, IR, BaseType_Int4), 1);
		EXPECT_EQ(I(7)[0], s32(0x80000000u));
		// The product wraps modulo 2^32: 0x80000000 times an odd number keeps only the top bit, so
		// 0x80000000 comes out again.
		Mfn1(SOp_MathFunc::HMul, Reg(7, IR, BaseType_Int), Reg(6, IR, BaseType_Int2), 1);
		EXPECT_EQ(I(7)[0], s32(0x80000000u));
	}

	// The pairwise orders on every element, packed (four per step) or not.
	TEST_F(CBVMMathHandlers, HorizontalOrdersOnEveryPath)
	{
		// Values for which grouping matters: NaN and the signed zeros depend on operand order, and
		// 1e8 next to 1 depends on rounding.
		const float	specials[] = { NAN, -0.0f, 0.0f, 1e8f, -1e8f, 1.0f, INFINITY, 3.0f };
		u32			state = 3u;
		for (u32 i = 0; i < 48; ++i)
		{
			state = state * 1664525u + 1013904223u;
			// When the low three bits are zero, the next three choose a special value; otherwise
			// the number falls in [-50, 50). 48 values cover the 11 elements of up to four
			// components read below.
			F(0)[i] = (state & 7) == 0 ? specials[(state >> 3) & 7] : (float(state >> 8) / 16777216.0f - 0.5f) * 100.0f;
			// Zeros are mixed in so that all() and any() meet false components as well.
			I(1)[i] = (state & 3) == 0 ? 0 : s32(state);
		}
		// Written as plain comparisons and not with std::fmin, which would return the number when
		// one operand is NaN. Here the second operand comes out, as it does for two equal zeros of
		// different sign.
		auto	fmin = [](float a, float b) { return a < b ? a : b; };
		auto	fmax = [](float a, float b) { return a > b ? a : b; };
		auto	imin = [](s32 a, s32 b) { return a < b ? a : b; };
		auto	imax = [](s32 a, s32 b) { return a > b ? a : b; };
		for (u32 dim = 2; dim <= 4; ++dim)
		{
			for (u32 srcClass : { u32(IR), u32(VR) })
			{
				// Eleven elements make two steps of four and three left over.
				const u32	n = 11;
				for (u32 func : { 53u, 54u, 57u, 58u })
				{
					// Relies on the vector types following their scalar type in order: dim 3 gives
					// BaseType_Float + 2, the float3 type. The integer call below does the same.
					Mfn1(func, Reg(2, IR, BaseType_Float), Reg(0, srcClass, BaseType_Float + s32(dim) - 1), n);
					Mfn1(func, Reg(3, IR, BaseType_Int), Reg(1, srcClass, BaseType_Int + s32(dim) - 1), n);
					for (u32 e = 0; e < n; ++e)
					{
						// A uniform source has one element, so the expected value is computed from
						// the first dim components for each e.
						const float	*x = F(0) + (srcClass == IR ? e * dim : 0);
						const s32	*v = I(1) + (srcClass == IR ? e * dim : 0);
						float		fr = 0.0f;
						u32			ir = 0;
						switch (func)
						{
						// Three components are added from left to right, four in two pairs. The
						// grouping must match the kernel exactly, as float rounding depends on it.
						case 53: fr = dim == 2 ? x[0] + x[1] : dim == 3 ? (x[0] + x[1]) + x[2] : (x[0] + x[1]) + (x[2] + x[3]);
								 // Unsigned arithmetic makes the wrap well defined, and modulo
								 // 2^32 the grouping no longer matters.
								 ir = u32(v[0]) + u32(v[1]) + (dim > 2 ? u32(v[2]) : 0u) + (dim > 3 ? u32(v[3]) : 0u); break;
						case 54: fr = dim == 2 ? x[0] * x[1] : dim == 3 ? (x[0] * x[1]) * x[2] : (x[0] * x[1]) * (x[2] * x[3]);
								 ir = u32(v[0]) * u32(v[1]) * (dim > 2 ? u32(v[2]) : 1u) * (dim > 3 ? u32(v[3]) : 1u); break;
						// Three components nest to the right here, unlike the sum. For (1, NaN, 2)
						// the inner minimum gives 2 and the result is 1; nesting to the left would
						// give NaN first and then 2.
						case 57: fr = dim == 2 ? fmin(x[0], x[1]) : dim == 3 ? fmin(x[0], fmin(x[1], x[2])) : fmin(fmin(x[0], x[1]), fmin(x[2], x[3]));
								 ir = u32(dim == 2 ? imin(v[0], v[1]) : dim == 3 ? imin(v[0], imin(v[1], v[2])) : imin(imin(v[0], v[1]), imin(v[2], v[3]))); break;
						default: fr = dim == 2 ? fmax(x[0], x[1]) : dim == 3 ? fmax(x[0], fmax(x[1], x[2])) : fmax(fmax(x[0], x[1]), fmax(x[2], x[3]));
								 ir = u32(dim == 2 ? imax(v[0], v[1]) : dim == 3 ? imax(v[0], imax(v[1], v[2])) : imax(imax(v[0], v[1]), imax(v[2], v[3]))); break;
						}
						// Two NaNs pass even if their bits differ; other values must match bit for
						// bit, including the sign of zero.
						ASSERT_TRUE(SameBits(fr, F(2)[e]) || (std::isnan(fr) && std::isnan(F(2)[e]))) << func << " dim " << dim << " element " << e;
						ASSERT_EQ(u32(I(3)[e]), ir) << func << " dim " << dim << " element " << e;
					}
				}
				// 51 requires all components to be non-zero and 52 at least one. The source is the
				// integer data read as bools, so true components are arbitrary non-zero values and
				// not just -1.
				for (u32 func : { 51u, 52u })
				{
					Mfn1(func, Reg(3, IR, BaseType_Bool), Reg(1, srcClass, BaseType_Bool + s32(dim) - 1), n);
					for (u32 e = 0; e < n; ++e)
					{
						const s32	*v = I(1) + (srcClass == IR ? e * dim : 0);
						bool		all = true, any = false;
						for (u32 c = 0; c < dim; ++c)
						{
							all = all && v[c] != 0;
							any = any || v[c] != 0;
						}
						ASSERT_EQ(I(3)[e], (func == 51 ? all : any) ? -1 : 0) << func << " dim " << dim << " element " << e;
					}
				}
			}
		}
	}

	TEST_F(CBVMMathHandlers, LengthAndNormalize)
	{
		for (u32 i = 0; i < 6; ++i)
		{
			F(0)[3 * i] = 3.0f; F(0)[3 * i + 1] = 4.0f; F(0)[3 * i + 2] = 12.0f;
		}
		for (u32 func : { u32(SOp_MathFunc::Length), u32(SOp_MathFunc::FastLength) })
		{
			// 9 + 16 + 144 = 169, whose root is exactly 13, so both precisions can be compared for
			// equality.
			Mfn1(func, Reg(1, IR, BaseType_Float), Reg(0, IR, BaseType_Float3), 6);	// four per step, then two
			for (u32 i = 0; i < 6; ++i)
				EXPECT_EQ(F(1)[i], 13.0f);
		}
		F(2)[0] = -5.0f; F(2)[1] = 1e20f;
		// The length of a single float still goes through its square: 1e20 squared exceeds the
		// float range, so the result is infinity and not 1e20.
		Mfn1(SOp_MathFunc::Length, Reg(3, IR, BaseType_Float), Reg(2, IR, BaseType_Float), 2);
		EXPECT_EQ(F(3)[0], 5.0f);
		EXPECT_EQ(F(3)[1], INFINITY);

		F(2)[0] = -3.0f;
		Mfn1(SOp_MathFunc::Normalize, Reg(3, IR, BaseType_Float), Reg(2, IR, BaseType_Float), 1);
		EXPECT_EQ(F(3)[0], -1.0f);
		F(2)[0] = 0.0f; F(2)[1] = 0.0f;
		// The scale for a zero vector is 1 / 0 = infinity, and 0 * infinity is NaN. Callers get
		// NaN and not a zero vector.
		Mfn1(SOp_MathFunc::FastNormalize, Reg(3, IR, BaseType_Float2), Reg(2, IR, BaseType_Float2), 1);
		EXPECT_TRUE(std::isnan(F(3)[0]) && std::isnan(F(3)[1]));

		// Packed, uniform and both precisions: v * (1 / sqrt(((x^2 + y^2) + z^2) + w^2)).
		for (u32 i = 0; i < 36; ++i)
			F(4)[i] = 0.3f * float(i) - 4.0f;
		for (u32 dim = 2; dim <= 4; ++dim)
		{
			for (u32 func : { u32(SOp_MathFunc::Normalize), u32(SOp_MathFunc::FastNormalize) })
			{
				const s32	type = BaseType_Float + s32(dim) - 1;
				u32			before = SlowPaths();
				// Packed source and result must not touch the slow path counter, for either
				// precision.
				Mfn1(func, Reg(5, IR, type), Reg(4, IR, type), 9);
				EXPECT_EQ(SlowPaths(), before);
				for (u32 i = 0; i < 9; ++i)
				{
					const float	*v = F(4) + i * dim;
					float		sum = v[0] * v[0];
					for (u32 c = 1; c < dim; ++c)
						sum = sum + v[c] * v[c];
					// The reciprocal is rounded first and then multiplied in. Dividing each
					// component by the root would round differently and fail the bit comparison.
					const float	scale = 1.0f / std::sqrt(sum);
					for (u32 c = 0; c < dim; ++c)
						ASSERT_TRUE(SameBits(v[c] * scale, F(5)[i * dim + c])) << dim << " " << i;
				}
				before = SlowPaths();
				// One source element for a varying result takes the counted path; only the counter
				// is checked here.
				Mfn1(func, Reg(5, IR, type), Reg(4, VR, type), 9);
				EXPECT_EQ(SlowPaths(), before + 1);
			}
		}
	}

	TEST_F(CBVMMathHandlers, ArcTangentOfTwoArguments)
	{
		struct SCase { float m_A, m_B, m_HP; };
		// Expected bits for the high precision form, with m_A as y and m_B as x. A zero x gives
		// plus or minus pi/2 by the sign of y, even when y is zero or NaN, whereas std::atan2(0,
		// 0) returns 0. For y = 0 and x = -1 the sign of the zero chooses between pi and -pi.
		const SCase	cases[] = { { -0.0f, -1.0f, -3.1415927f }, { 0.0f, -1.0f, 3.1415927f }, { 5.0f, 0.0f, 1.5707964f }, { 0.0f, 0.0f, 1.5707964f },
								{ -0.0f, 0.0f, -1.5707964f }, { -5.0f, -0.0f, -1.5707964f }, { 1.0f, 1.0f, 0.78539819f }, { NAN, 0.0f, 1.5707964f } };
		const u32	n = sizeof(cases) / sizeof(cases[0]);
		for (u32 i = 0; i < n; ++i)
		{
			F(0)[i] = cases[i].m_A;
			F(1)[i] = cases[i].m_B;
		}
		Mfn2(SOp_MathFunc::Atan2, Reg(2, IR, BaseType_Float), Reg(0, IR, BaseType_Float), Reg(1, IR, BaseType_Float), n);
		Mfn2(SOp_MathFunc::FastAtan2, Reg(3, IR, BaseType_Float), Reg(0, IR, BaseType_Float), Reg(1, IR, BaseType_Float), n);
		for (u32 i = 0; i < n; ++i)
		{
			EXPECT_TRUE(SameBits(cases[i].m_HP, F(2)[i])) << i;
			// The last argument of the reference selects the precision: false matches FastAtan2,
			// true matches Atan2.
			EXPECT_TRUE(SameBits(Ref::Atan2(cases[i].m_A, cases[i].m_B, false), F(3)[i])) << i;
		}
		// For y = x = 1 the fast form ends one float below the 0.78539819 of the precise form, so
		// this also shows that the two ids reach different code.
		EXPECT_TRUE(SameBits(0.78539813f, F(3)[6]));

		// NaN anywhere else gives NaN; a uniform x takes the element path, counted.
		F(0)[0] = NAN; F(1)[0] = 1.0f; F(0)[1] = 1.0f; F(1)[1] = NAN;
		Mfn2(SOp_MathFunc::Atan2, Reg(2, IR, BaseType_Float), Reg(0, IR, BaseType_Float), Reg(1, IR, BaseType_Float), 2);
		EXPECT_TRUE(std::isnan(F(2)[0]) && std::isnan(F(2)[1]));
		for (u32 i = 0; i < 12; ++i)
			F(4)[i] = 0.7f * float(i) - 3.0f;
		F(5)[0] = -2.0f; F(5)[1] = 0.5f;
		const u32	before = SlowPaths();
		// A uniform float2 x repeats with period two, so component i is paired with F(5)[i % 2].
		Mfn2(SOp_MathFunc::Atan2, Reg(6, IR, BaseType_Float2), Reg(4, IR, BaseType_Float2), Reg(5, VR, BaseType_Float2), 6);
		EXPECT_EQ(SlowPaths(), before + 1);
		for (u32 i = 0; i < 12; ++i)
			EXPECT_TRUE(SameBits(Ref::Atan2(F(4)[i], F(5)[i % 2], true), F(6)[i])) << i;
	}

	// Component-wise functions with every mix of varying and uniform operands
	// (a uniform B read through its repeated pattern, a uniform A of min and
	// max exchanged with B).
	TEST_F(CBVMMathHandlers, ComponentWiseFunctionsOnEveryOperandMix)
	{
		const float	specials[] = { NAN, -0.0f, 0.0f, 1.0f, -1.0f, INFINITY, 2.5f, 1e-7f };
		u32			state = 11u;
		for (u32 i = 0; i < 64; ++i)
		{
			state = state * 1664525u + 1013904223u;
			F(0)[i] = (state & 7) == 0 ? specials[(state >> 3) & 7] : (float(state >> 8) / 16777216.0f - 0.5f) * 20.0f;
			state = state * 1664525u + 1013904223u;
			F(1)[i] = (state & 7) == 0 ? specials[(state >> 3) & 7] : (float(state >> 8) / 16777216.0f - 0.5f) * 4.0f;
		}
		// m_Commutative marks the functions whose operands the handler may exchange. The expected
		// value then has to be computed with exchanged operands too, because NaN makes min and max
		// depend on the order.
		struct SFunc { u32 m_Id; float (*m_Ref)(float, float); bool m_Commutative; };
		// The lambdas capture nothing, so they convert to plain function pointers while fixing the
		// precision argument.
		const SFunc	funcs[] = { { SOp_MathFunc::Min, &Ref::Min, true }, { SOp_MathFunc::Max, &Ref::Max, true }, { SOp_MathFunc::Step, &Ref::Step, false },
								{ SOp_MathFunc::Discretize, &Ref::Discretize, false },
								{ SOp_MathFunc::Atan2, [](float a, float b) { return Ref::Atan2(a, b, true); }, false },
								{ SOp_MathFunc::FastAtan2, [](float a, float b) { return Ref::Atan2(a, b, false); }, false } };
		const u32	n = 11;
		for (const SFunc &f : funcs)
		{
			for (u32 dim = 1; dim <= 4; ++dim)
			{
				const s32	type = BaseType_Float + s32(dim) - 1;
				for (u32 aClass : { u32(IR), u32(VR) })
				{
					for (u32 bClass : { u32(IR), u32(VR) })
					{
						// Needed for the overrun check after the comparison, as the previous mix
						// may have used a wider type.
						Clear(2);
						Mfn2(f.m_Id, Reg(2, IR, type), Reg(0, aClass, type), Reg(1, bClass, type), n);
						for (u32 e = 0; e < n; ++e)
						{
							for (u32 c = 0; c < dim; ++c)
							{
								// A uniform operand reads its first dim floats again for each
								// element; a varying one moves on by dim.
								const float	a = F(0)[(aClass == IR ? e * dim : 0) + c];
								const float	b = F(1)[(bClass == IR ? e * dim : 0) + c];
								// The exchange depends on A alone, so it also applies when both
								// operands are uniform. For A = NaN and B = 1 it turns min from 1
								// into NaN.
								const bool	exchanged = f.m_Commutative && aClass == VR;
								const float	expected = exchanged ? f.m_Ref(b, a) : f.m_Ref(a, b);
								const float	out = F(2)[e * dim + c];
								ASSERT_TRUE(SameBits(expected, out) || (std::isnan(expected) && std::isnan(out)))
									<< "func " << f.m_Id << " dim " << dim << " classes " << aClass << bClass << " element " << e << "." << c
									<< " a " << a << " b " << b << ": " << SameBits(expected, out).message();
							}
						}
						// Eleven float3 elements, for example, end at byte 11 * 3 * 4 = 132.
						EXPECT_TRUE(Untouched(2, n * dim * 4));
					}
				}
			}
		}
	}

	TEST_F(CBVMMathHandlers, MinMaxStepDiscretizeDotCross)
	{
		// min with a NaN: the second operand, after the exchange for a uniform first.
		F(0)[0] = 1.0f; F(0)[1] = NAN; F(1)[0] = NAN; F(1)[1] = 1.0f;
		// (1, NaN) gives NaN and (NaN, 1) gives 1, as both operands vary and keep their places.
		Mfn2(SOp_MathFunc::Min, Reg(2, IR, BaseType_Float), Reg(0, IR, BaseType_Float), Reg(1, IR, BaseType_Float), 2);
		EXPECT_TRUE(std::isnan(F(2)[0]));
		EXPECT_EQ(F(2)[1], 1.0f);
		F(3)[0] = NAN;
		for (u32 i = 0; i < 6; ++i)
			F(4)[i] = 1.0f;
		// The uniform NaN is the first operand, yet the results are NaN: after the exchange it is
		// second. Without the exchange they would be 1.
		Mfn2(SOp_MathFunc::Min, Reg(2, IR, BaseType_Float), Reg(3, VR, BaseType_Float), Reg(4, IR, BaseType_Float), 6);
		for (u32 i = 0; i < 6; ++i)
			EXPECT_TRUE(std::isnan(F(2)[i]));

		// The two extremes in both orders check a signed comparison; an unsigned one would choose
		// 2147483647 as the minimum.
		I(0)[0] = s32(0x80000000u); I(0)[1] = 2147483647; I(1)[0] = 2147483647; I(1)[1] = s32(0x80000000u);
		Mfn2(SOp_MathFunc::Min, Reg(2, IR, BaseType_Int2), Reg(0, IR, BaseType_Int2), Reg(1, IR, BaseType_Int2), 1);
		EXPECT_EQ(I(2)[0], s32(0x80000000u));
		EXPECT_EQ(I(2)[1], s32(0x80000000u));
		Mfn2(SOp_MathFunc::Max, Reg(2, IR, BaseType_Int2), Reg(0, IR, BaseType_Int2), Reg(1, IR, BaseType_Int2), 1);
		EXPECT_EQ(I(2)[0], 2147483647);
		// 65536 * 65536 is 2^32, which wraps to 0.
		I(0)[0] = 65536; I(0)[1] = 0; I(1)[0] = 65536; I(1)[1] = 0;
		Mfn2(SOp_MathFunc::Dot, Reg(2, IR, BaseType_Int), Reg(0, IR, BaseType_Int2), Reg(1, IR, BaseType_Int2), 1);
		EXPECT_EQ(I(2)[0], 0);

		// step 1.0 where A >= B, 0.0 else and for NaN, packed and element by element.
		for (s32 type : { s32(BaseType_Float), s32(BaseType_Float2) })
		{
			// The same six floats are read as six float elements, then as three float2 elements,
			// and must give the same bytes. Index 2 has the NaN in A and index 3 has it in B.
			const float	a[6] = { 1.0f, 0.5f, NAN, 2.0f, 1.0f, -1.0f }, b[6] = { 1.0f, 1.0f, 1.0f, NAN, 0.0f, -2.0f };
			memcpy(F(0), a, 24);
			memcpy(F(1), b, 24);
			const u32	elements = type == BaseType_Float ? 6 : 3;
			Mfn2(SOp_MathFunc::Step, Reg(2, IR, type), Reg(0, IR, type), Reg(1, IR, type), elements);
			const float	expected[6] = { 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f };
			EXPECT_EQ(memcmp(F(2), expected, 24), 0) << type;
		}

		// discretize, each component with its own step also when the step is uniform.
		const float	a[8] = { 2.6f, 2.5f, -2.5f, 7.0f, 7.0f, 1.3f, 2.5f, 0.3f };
		// Halves round upwards: 2.5 gives 3 and -2.5 gives -2. A step of 0 or 5e-7 returns the
		// input 7 unchanged. 1.3 with step 0.25 is 5.2 steps, rounded to 5, so 1.25.
		const float	s[8] = { 1.0f, 1.0f, 1.0f, 0.0f, 5e-7f, 0.25f, 1.0f, 0.25f };
		const float	d[8] = { 3.0f, 3.0f, -2.0f, 7.0f, 7.0f, 1.25f, 3.0f, 0.25f };
		memcpy(F(0), a, 32);
		memcpy(F(1), s, 32);
		Mfn2(SOp_MathFunc::Discretize, Reg(2, IR, BaseType_Float), Reg(0, IR, BaseType_Float), Reg(1, IR, BaseType_Float), 8);
		EXPECT_EQ(memcmp(F(2), d, 32), 0);
		F(3)[0] = 1.0f; F(3)[1] = 0.25f;
		// Slot 0 still holds the array a. The uniform pair gives even components step 1 and odd
		// components step 0.25.
		Mfn2(SOp_MathFunc::Discretize, Reg(2, IR, BaseType_Float2), Reg(0, IR, BaseType_Float2), Reg(3, VR, BaseType_Float2), 4);
		for (u32 i = 0; i < 8; ++i)
			EXPECT_TRUE(SameBits(Ref::Discretize(a[i], F(3)[i % 2]), F(2)[i])) << i;

		// dot: ((p0 + p1) + p2) + p3 on both paths; N = 1 over more than 4 elements is counted.
		for (u32 i = 0; i < 28; ++i)
		{
			F(4)[i] = 0.37f * float(i) - 2.0f;
			F(5)[i] = 1.0f - 0.11f * float(i);
		}
		for (u32 dim = 2; dim <= 4; ++dim)
		{
			for (u32 bClass : { u32(IR), u32(VR) })
			{
				const s32	type = BaseType_Float + s32(dim) - 1;
				Mfn2(SOp_MathFunc::Dot, Reg(6, IR, BaseType_Float), Reg(4, IR, type), Reg(5, bClass, type), 7);
				for (u32 i = 0; i < 7; ++i)
				{
					const float	*x = F(4) + dim * i, *y = F(5) + (bClass == IR ? dim * i : 0);
					// The sum runs from left to right, also for four components, where the
					// horizontal sum adds in pairs. The two groupings must not be mixed up, as
					// they round differently.
					float		sum = x[0] * y[0];
					for (u32 c = 1; c < dim; ++c)
						sum = sum + x[c] * y[c];
					EXPECT_TRUE(SameBits(sum, F(6)[i])) << dim << " " << i;
				}
			}
		}
		u32	before = SlowPaths();
		Mfn2(SOp_MathFunc::Dot, Reg(6, IR, BaseType_Float), Reg(4, IR, BaseType_Float), Reg(5, IR, BaseType_Float), 4);
		EXPECT_EQ(SlowPaths(), before);
		Mfn2(SOp_MathFunc::Dot, Reg(6, IR, BaseType_Float), Reg(4, IR, BaseType_Float), Reg(5, IR, BaseType_Float), 5);
		EXPECT_EQ(SlowPaths(), before + 1);
		// A uniform operand on either side of a float3 min or max must leave the counter where the
		// dot calls left it.
		Mfn2(SOp_MathFunc::Min, Reg(6, IR, BaseType_Float3), Reg(4, IR, BaseType_Float3), Reg(5, VR, BaseType_Float3), 9);
		Mfn2(SOp_MathFunc::Max, Reg(6, IR, BaseType_Float3), Reg(4, VR, BaseType_Float3), Reg(5, IR, BaseType_Float3), 9);
		EXPECT_EQ(SlowPaths(), before + 1);

		// cross of float3; other widths log and write nothing.
		const float	ax[3] = { 1.0f, 0.0f, 0.0f }, ay[3] = { 0.0f, 1.0f, 0.0f };
		memcpy(F(0), ax, 12);
		memcpy(F(1), ay, 12);
		// x cross y is z; exchanged operands would give -z, so this also fixes the operand order.
		Mfn2(SOp_MathFunc::Cross, Reg(2, IR, BaseType_Float3), Reg(0, IR, BaseType_Float3), Reg(1, IR, BaseType_Float3), 1);
		const float	az[3] = { 0.0f, 0.0f, 1.0f };
		EXPECT_EQ(memcmp(F(2), az, 12), 0);
		// Capturing starts before the failing call, so that its message can be inspected.
		QwTest::CScopedCapture	capture;
		// Slot 2 still holds the cross product from above.
		Clear(2);
		Mfn2(SOp_MathFunc::Cross, Reg(2, IR, BaseType_Float2), Reg(0, IR, BaseType_Float2), Reg(1, IR, BaseType_Float2), 3);
		EXPECT_TRUE(Untouched(2, 0));
		const auto	messages = capture->Messages();
		// Three elements give a single message, so the error is logged per call. The assertion
		// also stops the test before messages[0] could be read from an empty list.
		ASSERT_EQ(messages.size(), 1u);
		EXPECT_EQ(messages[0].m_Level, LogLevel_Error);
		EXPECT_EQ(messages[0].m_ClassName, "ExecBackend|CPU|VM");
		EXPECT_EQ(messages[0].m_Text, "Internal script compiler error: cross() only accepts 3D vectors as inputs.");
	}

	// Checks the instruction's layout in both directions: bytes back to a descriptor, and a math
	// operation to bytes.
	TEST_F(CBVMMathHandlers, DecodingBackAndEncoding)
	{
		SMetaOp_GenericDesc	desc;
		SMetaOp_Header		header;
		const SCode			mfn1 = SCode().Mfn(MetaOp_Function1, SOp_MathFunc::Sin, { Reg(1, IR, BaseType_Float), Reg(0, VR, BaseType_Float) });
		// The decode table starts at the first meta opcode, hence the subtraction. A decoder
		// returns the number of bytes it consumed.
		EXPECT_EQ(kDecodeTable[MetaOp_Function1 - kMetaOp_First](mfn1.m_Bytes.data(), desc, header), 10u);
		EXPECT_EQ(desc.m_Op.m_Opcode, u32(Compiler::IR::Opcode_MathFunc1));
		EXPECT_EQ(desc.m_Op.m_SubOp, u32(SOp_MathFunc::Sin));
		ASSERT_EQ(desc.OperandCount(), 1u);
		EXPECT_EQ(desc.m_Op.Operand(0).Word(), Reg(0, VR, BaseType_Float));
		// The header stores the result's class plus one, which leaves 0 free for an instruction
		// without a result.
		EXPECT_EQ(header.m_ResultClass, IR + 1);

		const SCode	mfn2 = SCode().Mfn(MetaOp_Function2, SOp_MathFunc::Atan2, { 0xFFFFFFFFu, Reg(0, IR, BaseType_Float), Reg(1, CR, BaseType_Float) });
		// The descriptor is reused, so the operand count must go from one to two and the former
		// result must be replaced by an invalid one.
		EXPECT_EQ(kDecodeTable[MetaOp_Function2 - kMetaOp_First](mfn2.m_Bytes.data(), desc, header), 14u);
		EXPECT_EQ(desc.m_Op.m_Opcode, u32(Compiler::IR::Opcode_MathFunc2));
		EXPECT_EQ(desc.OperandCount(), 2u);
		EXPECT_FALSE(desc.m_Op.m_Result.Valid());
		EXPECT_EQ(header.m_ResultClass, 0u);
		// The descriptor still holds the two-operand instruction, yet the one-argument entry
		// answers 10: the size follows the opcode.
		EXPECT_EQ(kSizeTable[MetaOp_Function1 - kMetaOp_First](desc), 10u);
		EXPECT_EQ(kSizeTable[MetaOp_Function2 - kMetaOp_First](desc), 14u);

		struct SCase { u32 m_Func; u32 m_Opcode; u32 m_Length; };
		const SCase	cases[] = { { SOp_MathFunc::Sin, MetaOp_Function1, 10 }, { SOp_MathFunc::SinCos, MetaOp_Function1, 10 },
								{ SOp_MathFunc::FastSinCos, MetaOp_Function1, 10 }, { SOp_MathFunc::Atan2, MetaOp_Function2, 14 },
								{ SOp_MathFunc::Dot, MetaOp_Function2, 14 }, { SOp_MathFunc::HMax, MetaOp_Function1, 10 } };
		// The second argument is set for the one-argument functions too. The encoder must choose
		// opcode and length from the function id and leave that argument out.
		for (const SCase &c : cases)
		{
			SOp_MathFunc	op;
			op.m_Func = c.m_Func;
			op.m_Result = Compiler::IR::CRegID::FromWord(Reg(2, IR, BaseType_Float));
			op.m_Args[0] = Compiler::IR::CRegID::FromWord(Reg(0, IR, BaseType_Float));
			op.m_Args[1] = Compiler::IR::CRegID::FromWord(Reg(1, IR, BaseType_Float));
			u8	out[16] = {};
			EXPECT_EQ(EmitMathFunctionOp(out, op), c.m_Length) << c.m_Func;
			EXPECT_EQ(out[0], c.m_Opcode);
			EXPECT_EQ(out[1], c.m_Func);
			// The result word starts at byte 2, right behind the opcode and the function id, and
			// so is not aligned to four bytes.
			EXPECT_EQ(ReadU32(out + 2), Reg(2, IR, BaseType_Float));
		}
	}
}
