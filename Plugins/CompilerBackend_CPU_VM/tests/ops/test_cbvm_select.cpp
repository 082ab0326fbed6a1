// sel: the bitwise choice under a mask, its seven shapes, their vector paths
// and their reported element-by-element paths.
#include "cbvm_op_harness.h"

using namespace QwCBVMTest;
using namespace Flarewisp::CBVM;

namespace
{
	// Compares the select handler with a scalar model across value widths, mask widths, register
	// classes and batch sizes. Fill loads repeatable lanes, Exec runs the instruction, and
	// Reference recomputes the result from the same slots with plain bit operations, so it has to
	// see the sources unchanged. The shape test also drives each shape onto its slow path by
	// giving the true value a type of another size, then checks the counter and the recorded
	// notices.
	class CBVMSelect : public COpTest
	{
	protected:
		// The definition at each operand's own step.
		std::vector<u32>	Reference(u32 d, u32 n, u32 f, u32 t, u32 m)
		{
			// A uniform operand steps by 0 and is reread for every element; a varying one steps by
			// the size of its own type, which may differ from the result's. For n = 1 the step has
			// no effect on the address, as i stays 0.
			auto	step = [n](u32 w) { return RegIsVarying(w) || n == 1 ? kTypeElementSize[RegTypeRow(w)] : 0u; };
			const bool	perComponent = TypeRowComponents(RegTypeRow(m)) != 1;
			std::vector<u32>	out(n * d);
			for (u32 i = 0; i < n; ++i)
			{
				for (u32 c = 0; c < d; ++c)
				{
					const u32	fv = ReadU32(Slot(f) + i * step(f) + 4 * c), tv = ReadU32(Slot(t) + i * step(t) + 4 * c);
					const u32	mv = ReadU32(Slot(m) + i * step(m) + (perComponent ? 4 * c : 0));
					// The choice is made per bit: a mask of 0x0000FFFF takes the low half from t
					// and the high half from f.
					out[i * d + c] = (tv & mv) | (fv & ~mv);
				}
			}
			return out;
		}

		// Varying operands get distinct lanes, masks a mix of whole and partial
		// masks.
		void	Fill(u32 word, u32 seed, bool mask)
		{
			std::vector<u32>	lanes(kMaxBatch * 4);
			for (u32 i = 0; i < lanes.size(); ++i)
			{
				// 7 is 1 modulo 6, so successive lanes walk this table in order, starting at entry
				// seed % 6. The multiplier for value lanes is odd, so no two lanes of one fill are
				// equal.
				static const u32	kMasks[] = { 0xFFFFFFFFu, 0, 0x0000FFFFu, 0xFFFFFFFFu, 0, 1 };
				lanes[i] = mask ? kMasks[(i * 7 + seed) % 6] : seed * 0x01010101u + i * 0x9E3779B9u;
			}
			SetLanes(word, lanes);
		}
	};
}

TEST_F(CBVMSelect, Float3WithOneMaskPerElementTakesWholeElements)
{
	const u32	dst = Reg(0, IR, BaseType_Float3), f = Reg(1, IR, BaseType_Float3), t = Reg(2, IR, BaseType_Float3), m = Reg(3, IR, BaseType_Bool);
	SCode	code;
	code.Op(MetaOp_Select, { dst, f, t, m });
	for (u32 n : { 1u, 4u, 7u, 13u, 100u })
	{
		Clear();
		Fill(f, 1, false);
		Fill(t, 2, false);
		std::vector<u32>	masks(n);
		// Elements 0, 3, 6 and so on take the true value; with whole masks the result can be
		// checked without Reference.
		for (u32 i = 0; i < n; ++i)
			masks[i] = i % 3 == 0 ? 0xFFFFFFFFu : 0u;
		SetLanes(m, masks);
		const u32	slow = SlowPaths();
		EXPECT_EQ(Exec(code, n), 17u);
		EXPECT_EQ(SlowPaths(), slow);
		for (u32 i = 0; i < n; ++i)
		{
			for (u32 c = 0; c < 3; ++c)
				EXPECT_EQ(Lane(dst, 3 * i + c), Lane(masks[i] != 0 ? t : f, 3 * i + c)) << n << " " << i;
		}
		EXPECT_TRUE(UntouchedFrom(dst, 12 * n));
	}
}

TEST_F(CBVMSelect, UniformTrueValueUnderAVaryingMask)
{
	const u32	dst = Reg(0, IR, BaseType_Int2), f = Reg(1, IR, BaseType_Int2), t = Reg(0, CR, BaseType_Int2), m = Reg(3, IR, BaseType_Bool2);
	SCode	code;
	code.Op(MetaOp_Select, { dst, f, t, m });
	Fill(f, 3, false);
	Fill(m, 1, true);
	SetConstant(t, { 77, 88 });
	const u32	n = 21;
	EXPECT_EQ(Exec(code, n), 17u);
	EXPECT_EQ(Lanes(dst, 2 * n), Reference(2, n, f, t, m));
	// Partial masks mix the bits of both sides.
	bool	mixed = false;
	for (u32 i = 0; i < 2 * n; ++i)
		mixed = mixed || (Lane(m, i) == 0x0000FFFFu && Lane(dst, i) == ((77u + (i & 1) * 11u) & 0xFFFFu) + (Lane(f, i) & 0xFFFF0000u));
	EXPECT_TRUE(mixed);
	EXPECT_TRUE(UntouchedFrom(dst, 8 * n));
}

TEST_F(CBVMSelect, EveryShapeFastAndSlow)
{
	struct SShape { u32 m_D; u32 m_MaskD; u32 m_Line; const char *m_Message; };
	static const SShape	kShapes[] =
	{
		{ 1, 1, 214, "CBVM: select(V1,V1,V1): unoptimal path: bad strides" },
		{ 2, 1, 384, "CBVM: select(V2,V2,V1): unoptimal path: bad strides" },
		{ 2, 2, 494, "CBVM: select(V2,V2,V2): unoptimal path: bad strides" },
		{ 3, 1, 654, "CBVM: select(V3,V3,V1): unoptimal path: bad strides" },
		{ 3, 3, 764, "CBVM: select(V3,V3,V3): unoptimal path: bad strides" },
		{ 4, 1, 884, "CBVM: select(V4,V4,V1): unoptimal path: bad strides" },
		{ 4, 4, 963, "CBVM: select(V4,V4,V4): unoptimal path: bad strides" },
	};
	// Drops notices left by earlier tests; otherwise the count of seven at the end would not hold.
	CPerfMonitor::Clear(Profiler::SlowPathMonitor());
	for (const SShape &s : kShapes)
	{
		// Relies on the types of one kind being numbered in order of component count, so adding d
		// - 1 to the scalar type gives the d-component one.
		const s32	valueType = BaseType_Float + s32(s.m_D) - 1, maskType = BaseType_Bool + s32(s.m_MaskD) - 1;
		// The slow twin: the true value read as a type one component wider
		// (narrower for four), so its step is not the natural one.
		const s32	oddType = s.m_D == 4 ? BaseType_Float2 : valueType + 1;
		const u32	dst = Reg(0, IR, valueType), f = Reg(1, IR, valueType), m = Reg(3, IR, maskType);
		// A uniform false value must stay on the fast path: the expected slow count depends on the
		// true value's type alone.
		for (bool uniformFalse : { false, true })
		{
			const u32	ff = uniformFalse ? Reg(1, VR, valueType) : f;
			for (u32 tType : { u32(valueType), u32(oddType) })
			{
				const u32	t = Reg(2, IR, s32(tType));
				const bool	slowPath = tType != u32(valueType);
				SCode	code;
				code.Op(MetaOp_Select, { dst, ff, t, m });
				// The empty batch counts too: with the odd type it must add one slow path while
				// writing nothing.
				for (u32 n : { 0u, 1u, 3u, 5u, 13u, 40u })
				{
					Clear();
					Fill(ff, 1, false);
					Fill(t, 2, false);
					// The batch size is the seed, which shifts where the mask pattern starts from
					// one batch to the next.
					Fill(m, n, true);
					const u32	slow = SlowPaths();
					EXPECT_EQ(Exec(code, n), 17u);
					// n = 1 reads every source at its element size: the odd
					// step is a slow path there too.
					EXPECT_EQ(SlowPaths() - slow, slowPath ? 1u : 0u) << s.m_D << "/" << s.m_MaskD << " n " << n;
					EXPECT_EQ(Lanes(dst, n * s.m_D), Reference(s.m_D, n, ff, t, m)) << s.m_D << "/" << s.m_MaskD << " n " << n << (slowPath ? " slow" : " fast");
					EXPECT_TRUE(UntouchedFrom(dst, 4 * s.m_D * n));
					if (n <= 7 && n > 0)
						ExpectSmallMatchesGeneric(code, dst, n);
				}
			}
		}
	}
	// One notice per shape, with its own key.
	const auto	notices = SlowNotices();
	EXPECT_EQ(notices.size(), 7u);
	for (const SShape &s : kShapes)
	{
		// The key holds a position in the select source, so m_Line has to follow when a slow-path
		// notice there moves.
		const std::string	key = "[l." + std::to_string(s.m_Line) + "] @ ../../Plugins/CompilerBackend_CPU_VM/src/cbvm_meta_op_select.impl";
		bool	found = false;
		for (const auto &e : notices)
			found = found || (e.first == key && e.second == s.m_Message);
		EXPECT_TRUE(found) << s.m_Message;
	}
}

TEST_F(CBVMSelect, Float2TailWithOneMaskPerElement)
{
	const u32	dst = Reg(0, IR, BaseType_Float2), f = Reg(1, IR, BaseType_Float2), t = Reg(2, IR, BaseType_Float2), m = Reg(3, IR, BaseType_Bool);
	SCode	code;
	code.Op(MetaOp_Select, { dst, f, t, m });
	Fill(f, 5, false);
	Fill(t, 6, false);
	// Five elements leave one over after a group of four. Element 2 has a partial mask, which
	// mixes bits in both of its components.
	SetLanes(m, { 0u, 0xFFFFFFFFu, 0x0000FFFFu, 0u, 0xFFFFFFFFu });
	EXPECT_EQ(Exec(code, 5), 17u);
	EXPECT_EQ(Lanes(dst, 10), Reference(2, 5, f, t, m));
	EXPECT_TRUE(UntouchedFrom(dst, 40));
	// In place: the result is the false value's register.
	SCode	inPlace;
	inPlace.Op(MetaOp_Select, { f, f, t, m });
	// Must be computed before the run, which overwrites the false value that Reference reads.
	const std::vector<u32>	expected = Reference(2, 5, f, t, m);
	Exec(inPlace, 5);
	EXPECT_EQ(Lanes(f, 10), expected);
}
