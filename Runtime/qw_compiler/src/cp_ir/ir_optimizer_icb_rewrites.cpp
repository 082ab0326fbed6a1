// Product rebalancing for instruction combining: a tree of multiplications
// is counted into its factors, and repeated factors are rebuilt by
// square-and-multiply when that takes fewer multiplications.
#include "ir_icb_internal.h"

#include "kr_containers_small_array.h"

namespace Flarewisp
{
	using namespace Compiler::IR;

	namespace
	{
		constexpr u32	kMaxDepth = 32;

		struct SLeaf
		{
			CRegID	m_Reg;
			u32		m_Count;
		};

		// m_Inner lists each multiplication of the tree once, so its count is the present cost.
		// m_Leaves holds the distinct factors defined by other instructions, with their
		// multiplicity. m_Free holds registers without a defining instruction, one entry per
		// occurrence.
		struct SCensus
		{
			TSmallArray<SLeaf, 4>	m_Leaves;
			TSmallArray<CRegID, 4>	m_Inner;
			TSmallArray<CRegID, 4>	m_Free;
		};

		// Expects a resolved register. A shared product is listed once but walked each time it is
		// reached, which makes the leaf counts true exponents: for b = a * a and c = b * b,
		// m_Inner has two entries and a counts 4. Returns false when the tree is too deep or a
		// list cannot grow.
		bool	Walk(const ICBInternal::SWalk &w, SCensus &census, CRegID reg, u32 depth)
		{
			if (depth > kMaxDepth)
				return false;
			const u32	p = w.DefPos(reg);
			if (p == kInvalidIndex)
				return census.m_Free.PushBack(reg) != kInvalidIndex;
			const SOp_Generic	&op = w.m_Fn.At(p);
			if (op.m_Opcode == Opcode_MathOp && op.m_SubOp == SOp_MathOp::Mul && op.OperandCount() == 2)
			{
				bool	listed = false;
				for (u32 k = 0; k < census.m_Inner.Count(); ++k)
					listed = listed || census.m_Inner[k] == op.m_Result;
				if (!listed && census.m_Inner.PushBack(op.m_Result) == kInvalidIndex)
					return false;
				return Walk(w, census, w.Resolve(op.m_Operands[0]), depth + 1) && Walk(w, census, w.Resolve(op.m_Operands[1]), depth + 1);
			}
			for (u32 k = 0; k < census.m_Leaves.Count(); ++k)
				if (census.m_Leaves[k].m_Reg == op.m_Result)
				{
					++census.m_Leaves[k].m_Count;
					return true;
				}
			return census.m_Leaves.PushBack(SLeaf{ op.m_Result, 1 }) != kInvalidIndex;
		}

		// v must not be 0, for which __builtin_clz is undefined; leaf counts start at 1.
		u32		FloorLog2(u32 v) { return 31u - u32(__builtin_clz(v)); }
	}

	namespace ICBInternal
	{
		bool	SWalk::RebalanceProduct(u32 position)
		{
			SCensus	census;
			SOp_Generic	&root = m_Fn.At(position);
			if (!Walk(*this, census, root.m_Result, 0) || census.m_Inner.Count() < 2)
				return false;
			const u32	m = census.m_Inner.Count();
			u32			cost;
			if (census.m_Leaves.Count() == 0)
				cost = census.m_Free.Count() - 1;
			else
			{
				cost = census.m_Leaves.Count() - 1 + census.m_Free.Count();
				for (u32 k = 0; k < census.m_Leaves.Count(); ++k)
				{
					const u32	c = census.m_Leaves[k].m_Count;
					// One squaring per bit below the top one, and one product per further set bit:
					// a count of 6 (binary 110) costs 2 + 2 - 1 = 3.
					cost += FloorLog2(c) + u32(__builtin_popcount(c)) - 1;
				}
			}
			// Equal cost is refused as well, so a product that is already rebuilt is not rebuilt
			// again in the next pass.
			if (cost >= m)
				return false;
			const SCompilerLocation	loc = root.m_Location;
			u32		at = position;
			// Each insertion goes in front of the root and pushes it down by one, so at moves
			// along and keeps naming the root.
			auto	mul = [&](CRegID a, CRegID b) { const CRegID o = m_Editor.InsertMathOp(at, loc, SOp_MathOp::Mul, a, b); at += o.Valid() ? 1 : 0; return o; };
			TSmallArray<CRegID, 4>	factors;
			for (u32 k = 0; k < census.m_Free.Count(); ++k)
				if (factors.PushBack(census.m_Free[k]) == kInvalidIndex)
					return false;
			for (u32 k = 0; k < census.m_Leaves.Count(); ++k)
			{
				const SLeaf	leaf = census.m_Leaves[k];
				// For 2 or 3 occurrences, plain repetition takes as many multiplications as
				// squaring would.
				if (leaf.m_Count < 4)
				{
					for (u32 n = 0; n < leaf.m_Count; ++n)
						if (factors.PushBack(leaf.m_Reg) == kInvalidIndex)
							return false;
					continue;
				}
				const u32	top = FloorLog2(leaf.m_Count);
				CRegID		pw[32];
				pw[0] = leaf.m_Reg;
				for (u32 j = 1; j <= top; ++j)
					if (!(pw[j] = mul(pw[j - 1], pw[j - 1])).Valid())
						return false;
				CRegID	run = pw[top];
				// For a count of 6, run starts as the fourth power; bit 1 multiplies in the square
				// and bit 0 is clear, which leaves the sixth power.
				for (u32 j = top; j-- > 0;)
					if ((leaf.m_Count >> j) & 1u)
						if (!(run = mul(run, pw[j])).Valid())
							return false;
				if (factors.PushBack(run) == kInvalidIndex)
					return false;
			}
			SOp_Generic	&r = m_Fn.At(at);
			if (factors.Count() == 1)
			{
				Kill(at, factors[0]);
				return true;
			}
			CRegID	chain = factors[0];
			for (u32 k = 1; k + 1 < factors.Count(); ++k)
				if (!(chain = mul(chain, factors[k])).Valid())
					return false;
			// Fetched again because the insertions for the chain have moved the root. The last
			// factor goes into the root itself, so its result register stays.
			SOp_Generic	&rr = m_Fn.At(at);
			(void)r;
			if (!Rewrite(rr, Opcode_MathOp, SOp_MathOp::Mul, { chain, factors[factors.Count() - 1] }))
				return false;
			OrderOperands(rr);
			return true;
		}
	}
}
