// idivmi of both wide tables: the multiply-high division of the generic entry
// on 24 lanes a block (six 4-lane groups with 64-bit signed products; AVX has
// no 8-lane integer multiply). Same quotients, same slow-path count (the int
// form with a uniform dividend under a varying result).
#define QW_CBVM_WIDE_TARGET	QW_TARGET_AVX
#define QW_CBVM_WIDE_NS		WideAVX
#include "cbvm_wide_lanes.impl"

#include "cbvm_meta_ops.h"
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
					for (u32 v = 0; v < 6; ++v)
					{
						s32	dl[4], ml[4];
						u32	sl[4];
						for (u32 j = 0; j < 4; ++j)
						{
							const u32	c = (4 * v + j) % components;
							dl[j] = d[c];
							ml[j] = m[c];
							sl[j] = s[c];
						}
						magic[v].Init(dl, ml, sl);
					}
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

				void	ExecIDivMulInvWide(const CBytecodeExecContext &context, const u8 *in)
				{
					const u32	result = ReadU32(in + 1);
					const u32	dividend = ReadU32(in + 5);
					const u32	words[3] = { ReadU32(in + 9), ReadU32(in + 13), ReadU32(in + 17) };	// divisor, magic, shift
					if (result == kNoRegister || dividend == kNoRegister ||
						words[0] == kNoRegister || words[1] == kNoRegister || words[2] == kNoRegister)
						return;
					const u32	row = RegTypeRow(result);
					if (row < 26 || row > 29)
						return;
					const u32	n = row - 25;
					const u32	e = 4 * n;
					const u32	count = context.ElementCount(result);
					const u32	stride = RegIsVarying(result) && !RegIsVarying(dividend) && count != 1 ? 0u : e;

					s32	d[4], m[4];
					u32	s[4];
					for (u32 c = 0; c < n; ++c)
					{
						d[c] = s32(ReadU32(context.Register(words[0]) + 4 * c));
						m[c] = s32(ReadU32(context.Register(words[1]) + 4 * c));
						s[c] = ReadU32(context.Register(words[2]) + 4 * c);
					}
					bool	even = true;
					for (u32 c = 1; c < n; ++c)
						even = even && d[c] == d[0];
					u8			*dst = context.Register(result);
					const u8	*src = context.Register(dividend);

					if (stride != 0 && even)
					{
						FlatDivide(dst, src, count * n, d[0], m[0], s[0]);
						return;
					}
					if (stride != 0)
					{
						PerLaneDivide(dst, src, count * n, n, d, m, s);
						return;
					}
					// A uniform dividend into a varying result: one element, copied.
					if (n == 1)
						CountSlowPath();
					u32	element[4];
					for (u32 c = 0; c < n; ++c)
						element[c] = u32(Lanes::MagicDivide(s32(ReadU32(src + 4 * c)), d[c], m[c], s[c]));
					for (u32 i = 0; i < count; ++i)
						memcpy(dst + i * e, element, e);
				}
			}
		}
	}

	u32		CBVM::ExecIntegerDivisionMI_AVX(const CBytecodeExecContext &context, const u8 *instruction)
	{
		QW_CBVM_EXEC_SCOPE("_ExecBytecode_AVX");
		WideAVX::ExecIDivMulInvWide(context, instruction);
		return 21;
	}
}
