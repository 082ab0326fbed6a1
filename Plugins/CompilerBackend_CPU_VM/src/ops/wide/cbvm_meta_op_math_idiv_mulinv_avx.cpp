// idivmi of both wide tables: the generic operand rules and uniform-dividend
// path, with the multiply-high stream kernels on 24 lanes a block (six 4-lane
// groups with 64-bit signed products; AVX has no 8-lane integer multiply).
#define QW_CBVM_WIDE_TARGET	QW_TARGET_AVX
#define QW_CBVM_WIDE_NS		WideAVX
#include "cbvm_wide_lanes.impl"

#include "cbvm_meta_ops.h"
#include "cbvm_math_operators.h"
#include "cbvm_wide_handlers.h"

#include "../cbvm_lane_blocks.h"
#include "../cbvm_math_lanes.h"

namespace Flarewisp
{
	namespace CBVM
	{
		namespace WideAVX
		{
			namespace
			{
				// One (d, M, s) for every lane.
				struct SMagicBlock
				{
					const Lanes::SMagicLanes	&m_Magic;

					QW_CBVM_WIDE __m256	Vector(TWideSources<1> &src, u32 v) const { return Join4(m_Magic.Divide(LoadI4(src[0], 2 * v)), m_Magic.Divide(LoadI4(src[0], 2 * v + 1))); }
					QW_CBVM_WIDE void	operator()(u8 *dst, TWideSources<1> &src) const
					{
						__m128i	r[6];
						for (u32 v = 0; v < 6; ++v)
							r[v] = m_Magic.Divide(LoadI4(src[0], v));
						for (u32 v = 0; v < 6; ++v)
							StoreI4(dst, v, r[v]);
					}
				};

				// Components with triples of their own: vector v of a block holds the
				// lanes 4v..4v+3, component (lane % n), so each vector has its set.
				struct SPerLaneBlock
				{
					const Lanes::SMagicLanesPerLane	*m_Magic;

					QW_CBVM_WIDE __m256	Vector(TWideSources<1> &src, u32 v) const { return Join4(m_Magic[2 * v].Divide(LoadI4(src[0], 2 * v)), m_Magic[2 * v + 1].Divide(LoadI4(src[0], 2 * v + 1))); }
					QW_CBVM_WIDE void	operator()(u8 *dst, TWideSources<1> &src) const
					{
						__m128i	r[6];
						for (u32 v = 0; v < 6; ++v)
							r[v] = m_Magic[v].Divide(LoadI4(src[0], v));
						for (u32 v = 0; v < 6; ++v)
							StoreI4(dst, v, r[v]);
					}
				};

				QW_CBVM_WIDE_TARGET void	PerLaneDivide(u8 *dst, const u8 *src, u32 lanes, u32 components, const s32 *d, const s32 *m, const u32 *s)
				{
					Lanes::SMagicLanesPerLane	magic[6];
					Lanes::InitPerLaneMagic(magic, 6, components, d, m, s);
					SWideSource	dividend;
					dividend.Init(src, 4, 1);
					SWideSource *const	sources[1] = { &dividend };
					WideRun(dst, lanes, sources, SPerLaneBlock{ magic });
				}

				QW_CBVM_WIDE_TARGET void	FlatDivide(u8 *dst, const u8 *src, u32 lanes, s32 d, s32 multiplier, u32 shift)
				{
					Lanes::SMagicLanes	magic;
					magic.Init(d, multiplier, shift);
					SWideSource	dividend;
					dividend.Init(src, 4, 1);
					SWideSource *const	sources[1] = { &dividend };
					WideRun(dst, lanes, sources, SMagicBlock{ magic });
				}
			}
		}
	}

	u32		CBVM::ExecIntegerDivisionMI_AVX(const CBytecodeExecContext &context, const u8 *instruction)
	{
		QW_CBVM_EXEC_SCOPE("_ExecBytecode_AVX");
		ExecIDivMulInvWith(context, instruction, &WideAVX::FlatDivide, &WideAVX::PerLaneDivide);
		return 21;
	}
}
