#include "cbvm_op_common.h"
#include "cbvm_meta_ops.h"

#include "cbvm_op_lanes.h"

namespace Flarewisp
{
	namespace
	{
		// ((true XOR false) AND mask) XOR false: the bits of `t` where the mask is
		// set, of `f` elsewhere, for any mask value and on every path.
		struct SSelectBits
		{
			SIMD::Int4	operator()(SIMD::Int4 f, SIMD::Int4 t, SIMD::Int4 m) const { return SIMD::Xor(SIMD::And(SIMD::Xor(t, f), m), f); }
			u32			operator()(u32 f, u32 t, u32 m) const { return ((t ^ f) & m) ^ f; }
		};

		struct SSelectShape
		{
			const char	*m_Key;
			const char	*m_Message;
		};

		#define QW_CBVM_SELECT_SITE(line)	"[l." #line "] @ ../../Plugins/CompilerBackend_CPU_VM/src/cbvm_meta_op_select.impl"

		// Indexed by [components - 1][mask per component].
		const SSelectShape	kShapes[4][2] =
		{
			{ { QW_CBVM_SELECT_SITE(214), "CBVM: select(V1,V1,V1): unoptimal path: bad strides" },
			  { QW_CBVM_SELECT_SITE(214), "CBVM: select(V1,V1,V1): unoptimal path: bad strides" } },
			{ { QW_CBVM_SELECT_SITE(384), "CBVM: select(V2,V2,V1): unoptimal path: bad strides" },
			  { QW_CBVM_SELECT_SITE(494), "CBVM: select(V2,V2,V2): unoptimal path: bad strides" } },
			{ { QW_CBVM_SELECT_SITE(654), "CBVM: select(V3,V3,V1): unoptimal path: bad strides" },
			  { QW_CBVM_SELECT_SITE(764), "CBVM: select(V3,V3,V3): unoptimal path: bad strides" } },
			{ { QW_CBVM_SELECT_SITE(884), "CBVM: select(V4,V4,V1): unoptimal path: bad strides" },
			  { QW_CBVM_SELECT_SITE(963), "CBVM: select(V4,V4,V4): unoptimal path: bad strides" } },
		};

		#undef QW_CBVM_SELECT_SITE

		struct SSelectArgs
		{
			u8			*m_Dst;
			const u8	*m_False;
			const u8	*m_True;
			const u8	*m_Mask;
			u32			m_FalseStep;
			u32			m_TrueStep;
			u32			m_MaskStep;
			u32			m_Count;
			u32			m_Components;
			bool		m_MaskPerComponent;
		};

		// Element by element at the operands' own steps.
		void	SelectStrided(const SSelectArgs &a)
		{
			const SSelectBits	bits;
			const u32			elementSize = 4 * a.m_Components;
			for (u32 i = 0; i < a.m_Count; ++i)
			{
				const u8	*f = a.m_False + i * a.m_FalseStep;
				const u8	*t = a.m_True + i * a.m_TrueStep;
				const u8	*m = a.m_Mask + i * a.m_MaskStep;
				u32			r[4];
				for (u32 c = 0; c < a.m_Components; ++c)
					r[c] = bits(CBVM::LoadLane(f + 4 * c), CBVM::LoadLane(t + 4 * c), CBVM::LoadLane(m + (a.m_MaskPerComponent ? 4 * c : 0)));
				memcpy(a.m_Dst + i * elementSize, r, elementSize);
			}
		}

		// The mask of four elements spread over their components: the lanes of
		// a block of four _D-component elements.
		template<u32 _D>
		void	SpreadMasks(SIMD::Int4 m, SIMD::Int4 (&out)[_D])
		{
			if constexpr (_D == 2)
			{
				out[0] = _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 1, 0, 0));
				out[1] = _mm_shuffle_epi32(m, _MM_SHUFFLE(3, 3, 2, 2));
			}
			else if constexpr (_D == 3)
			{
				out[0] = _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 0, 0, 0));
				out[1] = _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 2, 1, 1));
				out[2] = _mm_shuffle_epi32(m, _MM_SHUFFLE(3, 3, 3, 2));
			}
			else
			{
				out[0] = _mm_shuffle_epi32(m, _MM_SHUFFLE(0, 0, 0, 0));
				out[1] = _mm_shuffle_epi32(m, _MM_SHUFFLE(1, 1, 1, 1));
				out[2] = _mm_shuffle_epi32(m, _MM_SHUFFLE(2, 2, 2, 2));
				out[3] = _mm_shuffle_epi32(m, _MM_SHUFFLE(3, 3, 3, 3));
			}
		}

		// _D components under one mask per element, all steps natural or 0:
		// four elements per step, uniform operands read from replicated blocks.
		template<u32 _D>
		void	SelectOneMask(const SSelectArgs &a)
		{
			constexpr u32		kElement = 4 * _D;
			constexpr u32		kStep = 4 * kElement;
			const SSelectBits	bits;
			alignas(16) u8		fBlock[kStep], tBlock[kStep], mBlock[16];
			const u8			*f = a.m_False, *t = a.m_True, *m = a.m_Mask;
			if (a.m_FalseStep == 0)
				CBVM::Replicate(fBlock, f, kElement, kStep), f = fBlock;
			if (a.m_TrueStep == 0)
				CBVM::Replicate(tBlock, t, kElement, kStep), t = tBlock;
			if (a.m_MaskStep == 0)
				CBVM::Replicate(mBlock, m, 4, 16), m = mBlock;
			const u32	fAdvance = a.m_FalseStep != 0 ? kStep : 0;
			const u32	tAdvance = a.m_TrueStep != 0 ? kStep : 0;
			const u32	mAdvance = a.m_MaskStep != 0 ? 16 : 0;
			u8			*dst = a.m_Dst;
			u32			i = 0;
			for (; i + 4 <= a.m_Count; i += 4)
			{
				SIMD::Int4	masks[_D];
				SpreadMasks<_D>(SIMD::LoadInt(m), masks);
				for (u32 v = 0; v < _D; ++v)
					SIMD::StoreInt(dst + 16 * v, bits(SIMD::LoadInt(f + 16 * v), SIMD::LoadInt(t + 16 * v), masks[v]));
				dst += kStep;
				f += fAdvance;
				t += tAdvance;
				m += mAdvance;
			}
			// The last elements: replicated blocks are read from their start.
			for (u32 j = 0; i < a.m_Count; ++i, ++j)
			{
				const u32	mask = CBVM::LoadLane(m + (mAdvance != 0 ? 4 * j : 0));
				u32			r[_D];
				for (u32 c = 0; c < _D; ++c)
				{
					const u32	o = (fAdvance != 0 ? kElement * j : 0) + 4 * c;
					const u32	p = (tAdvance != 0 ? kElement * j : 0) + 4 * c;
					r[c] = bits(CBVM::LoadLane(f + o), CBVM::LoadLane(t + p), mask);
				}
				memcpy(dst + kElement * j, r, kElement);
			}
		}

		u32		ExecSelect(const CBytecodeExecContext &context, const u8 *in)
		{
			const u32	result = CBVM::ReadU32(in + 1);
			const u32	falseWord = CBVM::ReadU32(in + 5);
			const u32	trueWord = CBVM::ReadU32(in + 9);
			const u32	maskWord = CBVM::ReadU32(in + 13);
			const u32	components = CBVM::ComponentsOf(result);
			if (components == 0 || components > 4 || CBVM::ElementSizeOf(result) != 4 * components)
				return 17;	// not a type of 32-bit lanes
			const u32	count = context.ElementCount(result);
			const bool	perComponent = CBVM::ComponentsOf(maskWord) != 1;
			const u32	elementSize = 4 * components;

			SSelectArgs	a;
			a.m_Dst = context.Register(result);
			a.m_False = context.Register(falseWord);
			a.m_True = context.Register(trueWord);
			a.m_Mask = context.Register(maskWord);
			a.m_FalseStep = CBVM::SourceStep(falseWord, CBVM::ElementSizeOf(falseWord), count);
			a.m_TrueStep = CBVM::SourceStep(trueWord, CBVM::ElementSizeOf(trueWord), count);
			a.m_MaskStep = CBVM::SourceStep(maskWord, CBVM::ElementSizeOf(maskWord), count);
			a.m_Count = count;
			a.m_Components = components;
			a.m_MaskPerComponent = perComponent;

			// The vector paths need every step natural or 0; the mask's natural
			// step is one lane, or one element when it has a lane per component.
			const u32	maskElement = perComponent ? elementSize : 4;
			const bool	natural = (a.m_FalseStep == 0 || a.m_FalseStep == elementSize)
								&& (a.m_TrueStep == 0 || a.m_TrueStep == elementSize)
								&& (a.m_MaskStep == 0 || a.m_MaskStep == maskElement);
			if (!natural)
			{
				const SSelectShape	&shape = kShapes[components - 1][perComponent ? 1 : 0];
				CBVM::ReportSlowPath(shape.m_Key, shape.m_Message);
				SelectStrided(a);
				return 17;
			}

			if (perComponent || components == 1)
			{
				alignas(16) u8		blocks[3][CBVM::kLaneBlockBytes];
				CBVM::SLaneOperand	ops[3] =
				{
					CBVM::LaneOperand(a.m_False, a.m_FalseStep, elementSize, blocks[0]),
					CBVM::LaneOperand(a.m_True, a.m_TrueStep, elementSize, blocks[1]),
					CBVM::LaneOperand(a.m_Mask, a.m_MaskStep, elementSize, blocks[2]),
				};
				CBVM::LanewiseRun<3>(a.m_Dst, ops, count * components, SSelectBits());
				return 17;
			}
			switch (components)
			{
			case 2:		SelectOneMask<2>(a); break;
			case 3:		SelectOneMask<3>(a); break;
			default:	SelectOneMask<4>(a); break;
			}
			return 17;
		}
	}

	QW_CBVM_DEFINE_HANDLERS(CMetaOp_Select, ExecSelect)

	// Any operand layout runs (odd steps take the element-by-element path); the
	// result must be 32-bit lanes.
	bool	CMetaOp_Select::_AcceptsOperands(const u8 *in, const CBVM::SProgramLimits &)
	{
		return CBVM::Lanes32(CBVM::ReadU32(in + 1));
	}
}
