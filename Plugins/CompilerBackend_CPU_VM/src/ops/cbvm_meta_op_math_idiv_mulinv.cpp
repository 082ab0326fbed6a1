#include "cbvm_meta_ops.h"
#include "cbvm_math_operators.h"

#include "cbvm_lane_blocks.h"
#include "cbvm_op_common.h"
#include "cbvm_math_lanes.h"

namespace Flarewisp
{
	namespace
	{
		struct SMagicBlock
		{
			const CBVM::Lanes::SMagicLanes	&m_Magic;

			QW_FORCEINLINE void	operator()(u8 *dst, CBVM::Lanes::TSources<1> &src) const
			{
				CBVM::Lanes::StoreBlockI(dst, [&](u32 v) { return m_Magic.Divide(CBVM::Lanes::LoadI(src[0], v)); });
			}
		};

		// Components with triples of their own: the three vectors of a 12-lane
		// block see the components in the order lane % n, so each has its set.
		struct SPerLaneBlock
		{
			const CBVM::Lanes::SMagicLanesPerLane	*m_Magic;	// one per vector of a block

			QW_FORCEINLINE void	operator()(u8 *dst, CBVM::Lanes::TSources<1> &src) const
			{
				CBVM::Lanes::StoreBlockI(dst, [&](u32 v) { return m_Magic[v].Divide(CBVM::Lanes::LoadI(src[0], v)); });
			}
		};

		void	PerLaneDivide(u8 *dst, const u8 *src, u32 lanes, u32 components, const s32 *d, const s32 *m, const u32 *s)
		{
			CBVM::Lanes::SMagicLanesPerLane	magic[3];
			CBVM::Lanes::InitPerLaneMagic(magic, 3, components, d, m, s);
			CBVM::Lanes::SSource	dividend;
			dividend.Init(src, 4, 1);
			CBVM::Lanes::SSource *const	sources[1] = { &dividend };
			CBVM::Lanes::Run(dst, lanes, sources, SPerLaneBlock{ magic });
		}

		// One (d, M, s) for every lane of a packed dividend: 12 lanes a step.
		void	FlatDivide(u8 *dst, const u8 *src, u32 lanes, s32 d, s32 multiplier, u32 shift)
		{
			CBVM::Lanes::SMagicLanes	magic;
			magic.Init(d, multiplier, shift);
			CBVM::Lanes::SSource		dividend;
			dividend.Init(src, 4, 1);
			CBVM::Lanes::SSource *const	sources[1] = { &dividend };
			CBVM::Lanes::Run(dst, lanes, sources, SMagicBlock{ magic });
		}

		void	ExecIDivMulInv(const CBytecodeExecContext &context, const u8 *in) { CBVM::ExecIDivMulInvWith(context, in, &FlatDivide, &PerLaneDivide); }
	}

	// The operands of idivmi, the per-call divisor set-up and the uniform-dividend
	// path; the stream kernels are the caller's build.
	void	CBVM::ExecIDivMulInvWith(const CBytecodeExecContext &context, const u8 *in, FMagicDivideFlat flatDivide, FMagicDividePerLane perLaneDivide)
	{
		const u32	result = CBVM::ReadU32(in + 1);
		const u32	dividend = CBVM::ReadU32(in + 5);
		const u32	words[3] = { CBVM::ReadU32(in + 9), CBVM::ReadU32(in + 13), CBVM::ReadU32(in + 17) };	// divisor, magic, shift
		if (result == CBVM::kNoRegister || dividend == CBVM::kNoRegister ||
			words[0] == CBVM::kNoRegister || words[1] == CBVM::kNoRegister || words[2] == CBVM::kNoRegister)
			return;
		const u32	row = CBVM::RegTypeRow(result);
		if (row < 26 || row > 29)
			return;
		const u32	n = row - 25;
		const u32	e = 4 * n;
		const u32	count = context.ElementCount(result);
		const u32	stride = CBVM::RegIsVarying(result) && !CBVM::RegIsVarying(dividend) && count != 1 ? 0u : e;

		// Component i of every element divides by d[i] with (M[i], s[i]).
		s32	d[4], m[4];
		u32	s[4];
		for (u32 c = 0; c < n; ++c)
		{
			d[c] = s32(CBVM::ReadU32(context.Register(words[0]) + 4 * c));
			m[c] = s32(CBVM::ReadU32(context.Register(words[1]) + 4 * c));
			s[c] = CBVM::ReadU32(context.Register(words[2]) + 4 * c);
		}
		bool	even = true;
		for (u32 c = 1; c < n; ++c)
			even = even && d[c] == d[0];
		u8			*dst = context.Register(result);
		const u8	*src = context.Register(dividend);

		if (stride != 0 && even)
		{
			flatDivide(dst, src, count * n, d[0], m[0], s[0]);
			return;
		}
		if (stride != 0)
		{
			perLaneDivide(dst, src, count * n, n, d, m, s);
			return;
		}
		// A uniform dividend into a varying result: one element, copied.
		if (n == 1)
			CBVM::Lanes::CountSlowPath();
		u32	element[4];
		for (u32 c = 0; c < n; ++c)
			element[c] = u32(CBVM::Lanes::MagicDivide(s32(CBVM::ReadU32(src + 4 * c)), d[c], m[c], s[c]));
		for (u32 i = 0; i < count; ++i)
			memcpy(dst + i * e, element, e);
	}

	QW_CBVM_DEFINE_FIXED_HANDLERS(CMetaOp_IntegerDivisionMI, "_ExecBytecode", 21, ExecIDivMulInv, ExecIDivMulInv)

	void	CBVM::GatherIDivMulInvArgs(const Compiler::IR::SOp_Generic &generic, SIDivMulInvArgs &out)
	{
		out.m_Result = generic.m_Result;
		out.m_Dividend = generic.Operand(0);
		out.m_Divisor = generic.Operand(1);
		out.m_Magic = generic.Operand(2);
		out.m_Shift = generic.Operand(3);
	}

	u32		CBVM::EmitIDivMulInvOp(u8 *out, const SIDivMulInvArgs &args)
	{
		return Lanes::EmitRegisters(out, MetaOp_IDivMI, { args.m_Result, args.m_Dividend, args.m_Divisor, args.m_Magic, args.m_Shift });
	}

	// An int result; the dividend, divisor, multiplier and shift of its element
	// size (the divisor set-up reads one element of each).
	bool	CMetaOp_IntegerDivisionMI::_AcceptsOperands(const u8 *in, const CBVM::SProgramLimits &)
	{
		const u32	result = CBVM::ReadU32(in + 1);
		const u32	row = CBVM::RegTypeRow(result);
		if (result == CBVM::kNoRegister || row < 26 || row > 29)
			return false;
		for (u32 o = 5; o <= 17; o += 4)
		{
			if (!CBVM::SameElementSize(CBVM::ReadU32(in + o), result))
				return false;
		}
		return true;
	}
}
