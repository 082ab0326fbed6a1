/*
 * Computes a * b + c per 32-bit lane for int or float registers of one to four components. One
 * operand decoder serves two executors: a block path that runs wide lane kernels over prepared
 * sources, and a small path that loops over elements. Both go through the same multiply and add
 * helpers, so a lane goes through the same arithmetic on either path. The emitter, the decoder and
 * the operand check share one layout: an opcode byte, then the result, a, b and c registers as
 * 32-bit words.
 */
#include "cbvm_meta_ops.h"
#include "cbvm_math_operators.h"

#include "cbvm_lane_blocks.h"
#include "cbvm_op_common.h"
#include "cbvm_math_lanes.h"

namespace Flarewisp
{
	namespace
	{

		// a x b + c on 4 lanes: the product rounded (or wrapped) before the add;
		// never a fused multiply-add.
		template<bool _Float>
		QW_FORCEINLINE __m128i	MulLanes(__m128i a, __m128i b)
		{
			if (_Float)
				return _mm_castps_si128(_mm_mul_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b)));
			// Keeps the low 32 bits, which are the same for signed and unsigned factors:
			// 0x80000000 x 2 gives 0.
			return CBVM::Lanes::MulLo32(a, b);
		}
		template<bool _Float>
		QW_FORCEINLINE __m128i	AddLanes(__m128i a, __m128i b)
		{
			if (_Float)
				return _mm_castps_si128(_mm_add_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b)));
			return _mm_add_epi32(a, b);
		}

		template<bool _Float>
		struct SMaddBlock
		{
			QW_FORCEINLINE void	operator()(u8 *dst, CBVM::Lanes::TSources<3> &src) const
			{
				CBVM::Lanes::StoreBlockI(dst, [&](u32 v)
				{
					const __m128i	a = CBVM::Lanes::LoadI(src[0], v), b = CBVM::Lanes::LoadI(src[1], v), c = CBVM::Lanes::LoadI(src[2], v);
					return AddLanes<_Float>(MulLanes<_Float>(a, b), c);
				});
			}
		};

		// The product of two uniform factors, computed once: only c is added.
		template<bool _Float>
		struct SAddBlock
		{
			// src[0] is the finished product and src[1] is c, the order in which MaddBlocks lists
			// them.
			QW_FORCEINLINE void	operator()(u8 *dst, CBVM::Lanes::TSources<2> &src) const
			{
				CBVM::Lanes::StoreBlockI(dst, [&](u32 v) { return AddLanes<_Float>(CBVM::Lanes::LoadI(src[0], v), CBVM::Lanes::LoadI(src[1], v)); });
			}
		};

		struct SMaddOperands
		{
			u32		m_Result, m_A, m_B, m_C;
			bool	m_Float;
			u32		m_Components;
			u32		m_Count;
			u32		m_Element;

			// The type row of a alone sets the component count and the lane kind. On false the
			// later fields may be unset, so callers must return at once.
			bool	Read(const CBytecodeExecContext &context, const u8 *in)
			{
				m_Result = CBVM::ReadU32(in + 1);
				m_A = CBVM::ReadU32(in + 5);
				m_B = CBVM::ReadU32(in + 9);
				m_C = CBVM::ReadU32(in + 13);
				if (m_Result == CBVM::kNoRegister || m_A == CBVM::kNoRegister || m_B == CBVM::kNoRegister || m_C == CBVM::kNoRegister)
					return false;
				if (!CBVM::Lanes::IntOrFloatRow(CBVM::RegTypeRow(m_A), m_Components, m_Float))
					return false;
				m_Count = context.ElementCount(m_Result);
				// Bytes per element, also used as the step of varying operands: three components
				// give 12.
				m_Element = 4 * m_Components;
				return true;
			}
		};

		template<bool _Float>
		void	MaddBlocks(u8 *dst, u32 lanes, CBVM::Lanes::SSource &a, CBVM::Lanes::SSource &b, CBVM::Lanes::SSource &c)
		{
			if (a.Uniform() && b.Uniform())
			{
				CBVM::Lanes::SSource	product;
				product.Init(nullptr, 0, 1);
				// Three vectors are 12 lanes, a whole number of elements for one, two, three or
				// four components, so one product pattern fits every block.
				for (u32 v = 0; v < 3; ++v)
					CBVM::Lanes::StoreI(reinterpret_cast<u8*>(product.m_Pattern), v, MulLanes<_Float>(CBVM::Lanes::LoadI(a.m_Data, v), CBVM::Lanes::LoadI(b.m_Data, v)));
				CBVM::Lanes::SSource *const	src[2] = { &product, &c };
				CBVM::Lanes::Run(dst, lanes, src, SAddBlock<_Float>());
				return;
			}
			CBVM::Lanes::SSource *const	src[3] = { &a, &b, &c };
			CBVM::Lanes::Run(dst, lanes, src, SMaddBlock<_Float>());
		}

		void	ExecMadd(const CBytecodeExecContext &context, const u8 *in)
		{
			SMaddOperands	o;
			if (!o.Read(context, in))
				return;
			// With a single element or a uniform result, even uniform operands get the full
			// element step. Otherwise a step of 0 marks an operand as repeated.
			const bool	all = o.m_Count == 1 || !CBVM::RegIsVarying(o.m_Result);
			const u32	sa = all || CBVM::RegIsVarying(o.m_A) ? o.m_Element : 0u;
			const u32	sb = all || CBVM::RegIsVarying(o.m_B) ? o.m_Element : 0u;
			const u32	sc = all || CBVM::RegIsVarying(o.m_C) ? o.m_Element : 0u;
			if (o.m_Components == 3)
			{
				// Lanes are written packed, so a three-component result must have 12-byte
				// elements; padding would shift every element after the first.
				const u32	stride = CBVM::kTypeElementSize[CBVM::RegTypeRow(o.m_Result)];
				QW_CBVM_CHECK_OR_RETURN(stride == 12);
			}
			CBVM::Lanes::SSource	a, b, c;
			a.Init(context.Register(o.m_A), sa, o.m_Components);
			b.Init(context.Register(o.m_B), sb, o.m_Components);
			c.Init(context.Register(o.m_C), sc, o.m_Components);
			u8	*dst = context.Register(o.m_Result);
			// The kernels count lanes, not elements: 5 elements of 3 components are 15 lanes.
			if (o.m_Float)
				MaddBlocks<true>(dst, o.m_Count * o.m_Components, a, b, c);
			else
				MaddBlocks<false>(dst, o.m_Count * o.m_Components, a, b, c);
		}

		// One element at a time, uniform operands stepping by 0.
		void	ExecMaddSmall(const CBytecodeExecContext &context, const u8 *in)
		{
			SMaddOperands	o;
			if (!o.Read(context, in))
				return;
			const u32	e = o.m_Element;
			const u8	*a = context.Register(o.m_A), *b = context.Register(o.m_B), *c = context.Register(o.m_C);
			const u32	sa = CBVM::RegIsVarying(o.m_A) ? e : 0u, sb = CBVM::RegIsVarying(o.m_B) ? e : 0u, sc = CBVM::RegIsVarying(o.m_C) ? e : 0u;
			u8			*dst = context.Register(o.m_Result);
			for (u32 i = 0; i < o.m_Count; ++i)
			{
				// Copying just e bytes avoids reading past the last element. The zero fill gives
				// unused lanes defined values: with two components, lanes 2 and 3 compute 0 x 0 +
				// 0.
				alignas(16) u8	va[16] = {}, vb[16] = {}, vc[16] = {};
				memcpy(va, a + i * sa, e);
				memcpy(vb, b + i * sb, e);
				memcpy(vc, c + i * sc, e);
				const __m128i	x = CBVM::Lanes::LoadI(va, 0), y = CBVM::Lanes::LoadI(vb, 0), z = CBVM::Lanes::LoadI(vc, 0);
				alignas(16) u8	r[16];
				CBVM::Lanes::StoreI(r, 0, o.m_Float ? AddLanes<true>(MulLanes<true>(x, y), z) : AddLanes<false>(MulLanes<false>(x, y), z));
				// Stores e bytes rather than the full vector, leaving whatever follows the element
				// untouched.
				memcpy(dst + i * e, r, e);
			}
		}
	}

	// 17 bytes: the opcode plus four 4-byte registers.
	QW_CBVM_DEFINE_FIXED_HANDLERS(CMetaOp_MultiplyAdd, "_ExecBytecode", 17, ExecMadd, ExecMaddSmall)

	void	CBVM::GatherMaddArgs(const Compiler::IR::SOp_Generic &generic, SMaddArgs &out)
	{
		out.m_Result = generic.m_Result;
		out.m_A = generic.Operand(0);
		out.m_B = generic.Operand(1);
		out.m_C = generic.Operand(2);
	}

	u32		CBVM::EmitMaddOp(u8 *out, const SMaddArgs &args)
	{
		// The list order must match the offsets 1, 5, 9 and 13 that Read decodes.
		return Lanes::EmitRegisters(out, MetaOp_MulAdd, { args.m_Result, args.m_A, args.m_B, args.m_C });
	}

	// int or float lanes in a; the result, b and c of a's element size (the
	// kernels step every operand by it).
	bool	CMetaOp_MultiplyAdd::_AcceptsOperands(const u8 *in, const CBVM::SProgramLimits &)
	{
		const u32	result = CBVM::ReadU32(in + 1), a = CBVM::ReadU32(in + 5), b = CBVM::ReadU32(in + 9), c = CBVM::ReadU32(in + 13);
		u32		components = 0;
		bool	isFloat = false;
		// Only sizes are compared for b, c and the result, so their bits are treated as the lane
		// kind of a.
		return CBVM::Lanes::IntOrFloatRow(CBVM::RegTypeRow(a), components, isFloat) &&
			   CBVM::SameElementSize(result, a) && CBVM::SameElementSize(b, a) && CBVM::SameElementSize(c, a);
	}
}
