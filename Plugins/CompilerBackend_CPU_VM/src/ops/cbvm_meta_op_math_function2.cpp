// mfn2: one two-argument math function (atan2, step, discretize, min, max,
// dot, cross) of registers A and B over a batch, and the encoder of both
// math-function instructions.
#include "cbvm_meta_ops.h"
#include "cbvm_op_common.h"

#include "cbvm_log.h"
#include "cbvm_math_function_soa.h"
#include "cbvm_math_function_kernels.h"
#include "cbvm_math_function_lanes.h"

#include "cp_value_types.h"
#include "kr_log.h"

#include <cstring>
#include <utility>

namespace Flarewisp
{
	namespace CBVM
	{
		namespace
		{
			using Compiler::IR::SOp_MathFunc;
			using L = SIMD::SLayerSSE2;


			// A uniform operand laid out as a packed stream: 48 bytes hold a whole
			// number of elements of every size (12 x 4, 6 x 8, 4 x 12, 3 x 16), and
			// the first 16 bytes repeat past them so that any four floats starting
			// in the first 48 bytes can be read at once.
			struct SUniformPattern
			{
				QW_ALIGN(16) float	m_F[16];

				// The element is copied here, before any result is written. The size has to divide
				// 48, as 4, 8, 12 and 16 do, or the last copy would end past the first 48 bytes.
				SUniformPattern(const void *element, u32 elementSize)
				{
					for (u32 o = 0; o < 48; o += elementSize)
						memcpy(reinterpret_cast<u8 *>(m_F) + o, element, elementSize);
					// Floats 12 to 15 become copies of floats 0 to 3, which continues the pattern
					// because 12 is a multiple of every component count from 1 to 4.
					memcpy(m_F + 12, m_F, 16);
				}
				// The remainder is at most 11, so a four-float read ends at m_F[14] at the latest.
				// For a float3, index 8 reads z, x, y, z, and index 12 wraps back to x, y, z, x.
				const float	*At(u32 floatIndex) const { return m_F + floatIndex % 12; }
			};

			// Component-wise op over count x N floats: A packed, B packed or uniform,
			// the result packed; four lanes at a time, then the last 1 to 3 alone.
			template<typename _Op, u32 _Dim>
			void	PackedComponents(float *dst, u32 count, const float *a, const float *b, u32 bStride)
			{
				// Counted in floats, not elements: five float3 make 15 floats, run as three blocks
				// of four and three single floats. A block may therefore straddle elements.
				const u32	n = count * _Dim;
				u32			i = 0;
				if (bStride == 0)
				{
					// The pattern is indexed by the same float index as A, so each lane of B meets
					// its own component even where a block begins in the middle of an element.
					const SUniformPattern	pattern(b, 4 * _Dim);
					for (; i + 4 <= n; i += 4)
						SIMD::StoreU(dst + i, _Op::template Op<L>(SIMD::LoadU(a + i), SIMD::LoadU(pattern.At(i))));
					for (; i < n; ++i)
						SIMD::Store1(dst + i, _Op::template Op<L>(SIMD::Load1(a + i), SIMD::Load1(pattern.At(i))));
				}
				else
				{
					for (; i + 4 <= n; i += 4)
						SIMD::StoreU(dst + i, _Op::template Op<L>(SIMD::LoadU(a + i), SIMD::LoadU(b + i)));
					for (; i < n; ++i)
						SIMD::Store1(dst + i, _Op::template Op<L>(SIMD::Load1(a + i), SIMD::Load1(b + i)));
				}
			}

			template<typename _Op, u32 _Dim>
			void	ElementComponents(void *dst, u32 dstStride, u32 count, const void *a, u32 aStride, const void *b, u32 bStride)
			{
				// Strides are in bytes, and a stride of 0 gives the same element at each step.
				// This serves uniform operands on either side and any spacing of the result.
				for (u32 i = 0; i < count; ++i)
				{
					const float	*pa = At<float>(a, i, aStride);
					const float	*pb = At<float>(b, i, bStride);
					float		*pd = At<float>(dst, i, dstStride);
					for (u32 c = 0; c < _Dim; ++c)
						SIMD::Store1(pd + c, _Op::template Op<L>(SIMD::Load1(pa + c), SIMD::Load1(pb + c)));
				}
			}

			enum EPacked { Packed_Uniform, Packed_Varying, Packed_Never };

			// The packed form when the layout allows it (A and the result packed, B
			// packed or, where `allowed` says so, uniform); otherwise element by
			// element, counted as a slow path when `countSlow`.
			template<typename _Op, u32 _Dim>
			void	Components(EPacked allowed, bool countSlow, void *dst, u32 dstStride, u32 count, const void *a, u32 aStride, const void *b, u32 bStride)
			{
				const u32	packed = 4 * _Dim;
				// B's stride is either that of tightly packed elements or 0. A uniform B passes
				// only if the caller allows it, while a uniform A fails the next test whatever is
				// allowed.
				const bool	bOk = bStride == packed || (bStride == 0 && allowed == Packed_Uniform);
				if (allowed != Packed_Never && dstStride == packed && aStride == packed && bOk)
				{
					PackedComponents<_Op, _Dim>(static_cast<float *>(dst), count, static_cast<const float *>(a), static_cast<const float *>(b), bStride);
					return;
				}
				if (countSlow)
					CountSlowPath();
				ElementComponents<_Op, _Dim>(dst, dstStride, count, a, aStride, b, bStride);
			}

			// ---- dot and cross ----

			// ((a0 b0 + a1 b1) + a2 b2) + a3 b3 on every path.
			template<u32 _Dim>
			void	DotFloat(float *dst, u32 dstStride, u32 count, const void *a, u32 aStride, const void *b, u32 bStride)
			{
				u32	i = 0;
				if constexpr (_Dim >= 2)
				{
					// Stride 0 (uniform) is accepted on both sides here, unlike in Components,
					// because each operand is brought into component rows before the arithmetic.
					const bool	aOk = aStride == 4 * _Dim || aStride == 0;
					const bool	bOk = bStride == 4 * _Dim || bStride == 0;
					if (dstStride == 4 && aOk && bOk)
					{
						// LoadSoA reads four consecutive elements, so it fits only when neither
						// operand is uniform. With one uniform operand, four elements are loaded
						// singly for both sides.
						const bool	packed = aStride != 0 && bStride != 0;
						for (; i + 4 <= count; i += 4)
						{
							SIMD::Float4	ra[4], rb[4];
							if (packed)
							{
								LoadSoA<_Dim>(At<float>(a, i, aStride), ra);
								LoadSoA<_Dim>(At<float>(b, i, bStride), rb);
							}
							else
							{
								// A uniform operand loads its one element four times, and the
								// transpose then turns it into rows that each repeat one
								// component.
								for (u32 k = 0; k < 4; ++k)
								{
									ra[k] = LoadElement<_Dim>(At<float>(a, i + k, aStride));
									rb[k] = LoadElement<_Dim>(At<float>(b, i + k, bStride));
								}
								SIMD::Transpose(ra[0], ra[1], ra[2], ra[3]);
								SIMD::Transpose(rb[0], rb[1], rb[2], rb[3]);
							}
							// After loading, row c holds component c of four elements, so the sum
							// builds four dot products side by side. Rows from _Dim upwards are
							// never read.
							SIMD::Float4	sum = SIMD::Mul(ra[0], rb[0]);
							for (u32 c = 1; c < _Dim; ++c)
								sum = SIMD::Add(sum, SIMD::Mul(ra[c], rb[c]));
							SIMD::StoreU(dst + i, sum);
						}
					}
				}
				// At most three elements remain after the block loop, so this counts only batches
				// that could not use it. Single floats have no block loop and count from five
				// elements on.
				if (count - i > 4 * _Dim)
					CountSlowPath();
				for (; i < count; ++i)
				{
					const float	*pa = At<float>(a, i, aStride);
					const float	*pb = At<float>(b, i, bStride);
					// The sum starts from the first product rather than from 0, as in the block
					// loop. Starting from +0 would turn a result of -0 into +0.
					float		sum = pa[0] * pb[0];
					for (u32 c = 1; c < _Dim; ++c)
						sum = sum + pa[c] * pb[c];
					*At<float>(dst, i, dstStride) = sum;
				}
			}

			// One float3 operand as component rows for four elements: four packed
			// elements, or a uniform element's components repeated.
			QW_FORCEINLINE void	CrossRows(const void *src, u32 i, u32 stride, SIMD::Float4 rows[4])
			{
				// Any stride other than 0 is read as 12, which CrossFloat3 has checked before it
				// calls.
				if (stride != 0)
				{
					LoadSoA<3>(At<float>(src, i, 12), rows);
					return;
				}
				const float	*p = static_cast<const float *>(src);
				for (u32 c = 0; c < 3; ++c)
					rows[c] = SIMD::Splat(p[c]);
			}

			// a x b; four packed results per step (each operand packed or uniform),
			// then element by element. Every component is one rounded product minus
			// another on both paths.
			void	CrossFloat3(void *dst, u32 dstStride, u32 count, const void *a, u32 aStride, const void *b, u32 bStride)
			{
				u32	i = 0;
				// Each operand may be packed or uniform on its own, since CrossRows is called
				// separately for the two. Any other stride sends the whole batch to the loop
				// below.
				if (dstStride == 12 && (aStride == 12 || aStride == 0) && (bStride == 12 || bStride == 0))
				{
					for (; i + 4 <= count; i += 4)
					{
						SIMD::Float4	ra[4], rb[4], r[4];
						CrossRows(a, i, aStride, ra);
						CrossRows(b, i, bStride, rb);
						r[0] = SIMD::Sub(SIMD::Mul(ra[1], rb[2]), SIMD::Mul(ra[2], rb[1]));
						r[1] = SIMD::Sub(SIMD::Mul(ra[2], rb[0]), SIMD::Mul(ra[0], rb[2]));
						r[2] = SIMD::Sub(SIMD::Mul(ra[0], rb[1]), SIMD::Mul(ra[1], rb[0]));
						StoreSoA<3>(At<float>(dst, i, 12), r);
					}
				}
				for (; i < count; ++i)
				{
					// Both operands are copied and the three results computed before the write, so
					// the result may occupy the same element as an operand. For a = (1, 0, 0) and
					// b = (0, 1, 0) this gives (0, 0, 1).
					float	va[3], vb[3];
					memcpy(va, At<float>(a, i, aStride), 12);
					memcpy(vb, At<float>(b, i, bStride), 12);
					const float	r[3] = { va[1] * vb[2] - va[2] * vb[1], va[2] * vb[0] - va[0] * vb[2], va[0] * vb[1] - va[1] * vb[0] };
					memcpy(At<float>(dst, i, dstStride), r, 12);
				}
			}

			template<u32 _Dim>
			void	ExecFunctionFp_2(u32 func, void *dst, u32 dstStride, u32 count, const void *a, u32 aStride, const void *b, u32 bStride)
			{
				// Moves a uniform first operand to the B side, the one side where Components can
				// take a uniform in its packed form. Functions without the flag keep their order.
				// The descriptor is read without a range test, so func must be below Count, which
				// ExecFunction_2 ensures.
				if ((SOp_MathFunc::GetFuncDesc(func)->m_Flags & SOp_MathFunc::Prop_Commutative) != 0 && aStride == 0)
				{
					std::swap(a, b);
					std::swap(aStride, bStride);
				}
				switch (func)
				{
				case SOp_MathFunc::Min:			Components<MathLanes::SMin, _Dim>(Packed_Uniform, false, dst, dstStride, count, a, aStride, b, bStride); break;
				case SOp_MathFunc::Max:			Components<MathLanes::SMax, _Dim>(Packed_Uniform, false, dst, dstStride, count, a, aStride, b, bStride); break;
				// Single floats may run packed, with B packed or uniform. For float2 to float4,
				// step goes element by element and is counted as a slow path even when the layout
				// is packed.
				case SOp_MathFunc::Step:		Components<MathLanes::SStep, _Dim>(_Dim == 1 ? Packed_Uniform : Packed_Never, true, dst, dstStride, count, a, aStride, b, bStride); break;
				case SOp_MathFunc::Discretize:	Components<MathLanes::SDiscretize, _Dim>(Packed_Uniform, true, dst, dstStride, count, a, aStride, b, bStride); break;
				case SOp_MathFunc::Atan2:
				case SOp_MathFunc::FastAtan2:
					// The array kernels take no strides, so both operands and the result must be
					// packed. They see a flat run of floats: four float3 are passed as 12. A is y
					// and B is x, and with a uniform on either side the lane form runs element by
					// element instead.
					if (dstStride == 4 * _Dim && aStride == 4 * _Dim && bStride == 4 * _Dim)
					{
						float		*d = static_cast<float *>(dst);
						const float	*y = static_cast<const float *>(a);
						const float	*x = static_cast<const float *>(b);
						if (func == SOp_MathFunc::Atan2)
							Atan2ArrayHP(y, x, d, count * _Dim);
						else
							Atan2ArrayLP(y, x, d, count * _Dim);
					}
					else if (func == SOp_MathFunc::Atan2)
						Components<MathLanes::SAtan2HP, _Dim>(Packed_Never, true, dst, dstStride, count, a, aStride, b, bStride);
					else
						Components<MathLanes::SAtan2LP, _Dim>(Packed_Never, true, dst, dstStride, count, a, aStride, b, bStride);
					break;
				case SOp_MathFunc::Dot:			DotFloat<_Dim>(static_cast<float *>(dst), dstStride, count, a, aStride, b, bStride); break;
				case SOp_MathFunc::Cross:
					// The test is made at compile time because CrossFloat3 reads and writes three
					// floats per element. For other sizes a message is logged and the result
					// register is left as it was.
					if constexpr (_Dim == 3)
						CrossFloat3(dst, dstStride, count, a, aStride, b, bStride);
					else
						CLog::Log(LogLevel_Error, LogClass(), "Internal script compiler error: cross() only accepts 3D vectors as inputs.");
					break;
				default:						break;
				}
			}

			// ---- integer operands: min, max, dot (all taken as commutative) ----

			template<u32 _Dim>
			void	ExecFunctionInt_2(u32 func, void *dst, u32 dstStride, u32 count, const void *a, u32 aStride, const void *b, u32 bStride)
			{
				// The remaining functions have no integer form here and leave the result
				// untouched.
				if (func != SOp_MathFunc::Min && func != SOp_MathFunc::Max && func != SOp_MathFunc::Dot)
					return;
				// Exchanging the operands cannot change a result: integer min, max and wrapping
				// dot give the same value in either order.
				if (aStride == 0)
				{
					std::swap(a, b);
					std::swap(aStride, bStride);
				}
				if (func == SOp_MathFunc::Dot && count > 4 * _Dim)
					CountSlowPath();
				for (u32 i = 0; i < count; ++i)
				{
					s32	va[_Dim], vb[_Dim];
					memcpy(va, At<s32>(a, i, aStride), sizeof(va));
					memcpy(vb, At<s32>(b, i, bStride), sizeof(vb));
					if (func == SOp_MathFunc::Dot)
					{
						// Summed as unsigned so that overflow wraps modulo 2^32, where signed
						// overflow would be undefined. The low 32 bits are the same as for signed
						// factors: -1 times 2 gives 0xFFFFFFFE, which reads back as -2.
						u32	sum = 0;
						for (u32 c = 0; c < _Dim; ++c)
							sum += u32(va[c]) * u32(vb[c]);
						memcpy(At<s32>(dst, i, dstStride), &sum, 4);
					}
					else
					{
						// The components are gathered here and written together, so a result
						// stored over one of its own operands does not disturb the components
						// still to be compared.
						s32	r[_Dim];
						for (u32 c = 0; c < _Dim; ++c)
							r[c] = func == SOp_MathFunc::Min ? (va[c] < vb[c] ? va[c] : vb[c]) : (va[c] > vb[c] ? va[c] : vb[c]);
						memcpy(At<s32>(dst, i, dstStride), r, sizeof(r));
					}
				}
			}
		}

		void	ExecFunction_2(const SEvaluationCache &cache, const u8 *in)
		{
			// Byte 1 is the function, followed by three 32-bit register words at offsets 2, 6 and
			// 10: the result, then the two arguments.
			const u32	func = in[1];
			if (func >= SOp_MathFunc::Count)
				return;
			const u32	result = ReadU32(in + 2);
			const u32	wa = ReadU32(in + 6);
			const u32	wb = ReadU32(in + 10);
			// A uniform result is computed once, whatever the size of the batch.
			const u32	count = RegIsVarying(result) ? cache.m_Count : 1u;
			const u32	dstStride = kTypeElementSize[RegTypeRow(result)];
			// The first argument's size serves for both operands, which relies on _AcceptsOperands
			// having required the second to have the same element size.
			const u32	size = kTypeElementSize[RegTypeRow(wa)];
			// A uniform operand normally gets stride 0, so each element reads the same value. With
			// a single element the stride is never stepped, and the full size lets it pass the
			// packed tests: a uniform float3 min then runs as three packed floats.
			const u32	aStride = (RegIsVarying(wa) || count == 1) ? size : 0u;
			const u32	bStride = (RegIsVarying(wb) || count == 1) ? size : 0u;
			void		*dst = cache.m_Registers[RegTableEntry(result)];
			const void	*a = cache.m_Registers[RegTableEntry(wa)];
			const void	*b = cache.m_Registers[RegTableEntry(wb)];

			// Type rows lie one above the base type values. The cast comes before the subtraction,
			// so row 0 becomes -1 instead of wrapping to a large unsigned number.
			switch (s32(RegTypeRow(wa)) - 1)
			{
			case BaseType_Int:		ExecFunctionInt_2<1>(func, dst, dstStride, count, a, aStride, b, bStride); break;
			case BaseType_Int2:		ExecFunctionInt_2<2>(func, dst, dstStride, count, a, aStride, b, bStride); break;
			case BaseType_Int3:		ExecFunctionInt_2<3>(func, dst, dstStride, count, a, aStride, b, bStride); break;
			case BaseType_Int4:		ExecFunctionInt_2<4>(func, dst, dstStride, count, a, aStride, b, bStride); break;
			case BaseType_Float:	ExecFunctionFp_2<1>(func, dst, dstStride, count, a, aStride, b, bStride); break;
			case BaseType_Float2:	ExecFunctionFp_2<2>(func, dst, dstStride, count, a, aStride, b, bStride); break;
			case BaseType_Float3:	ExecFunctionFp_2<3>(func, dst, dstStride, count, a, aStride, b, bStride); break;
			case BaseType_Float4:	ExecFunctionFp_2<4>(func, dst, dstStride, count, a, aStride, b, bStride); break;
			default:				break;	// bool, unsigned and the rest: nothing written
			}
		}

		namespace
		{
			template<bool _Precise>
			void	Atan2Array(const float *y, const float *x, float *dst, u32 count)
			{
				typedef MathLanes::TAtan2<_Precise>	Op;
				u32	i = 0;
				// Each block is loaded before it is stored, so dst may be the same array as y or
				// x. The last one to three floats go through the same operation one at a time.
				for (; i + 4 <= count; i += 4)
					SIMD::StoreU(dst + i, Op::template Op<L>(SIMD::LoadU(y + i), SIMD::LoadU(x + i)));
				for (; i < count; ++i)
					SIMD::Store1(dst + i, Op::template Op<L>(SIMD::Load1(y + i), SIMD::Load1(x + i)));
			}
		}

		void	Atan2ArrayHP(const float *y, const float *x, float *dst, u32 count) { Atan2Array<true>(y, x, dst, count); }
		void	Atan2ArrayLP(const float *y, const float *x, float *dst, u32 count) { Atan2Array<false>(y, x, dst, count); }

		u32		EmitMathFunctionOp(u8 *out, const Compiler::IR::SOp_MathFunc &op)
		{
			const u32	length = SOp_MathFunc::EncodeBytecode(out, op);
			// Has to follow the encoding, which leaves the IR opcode in the first byte. That byte
			// selects the one- or two-argument operation and is then overwritten, while the
			// operand bytes stay as encoded.
			out[0] = u8(out[0] == Compiler::IR::Opcode_MathFunc1 ? MetaOp_Function1 : MetaOp_Function2);
			return length;
		}
	}

	namespace
	{
		void	ExecMfn2(const CBytecodeExecContext &context, const u8 *in) { CBVM::ExecFunction_2(*context.m_Cache, in); }
	}

	// The length of 14 is one opcode byte, one function byte and three four-byte register words,
	// as read by ExecFunction_2.
	QW_CBVM_DEFINE_FIXED_HANDLERS(CMetaOp_MathFunction2, "_ExecBytecode_2", 14, ExecMfn2, ExecMfn2)

	// int lanes under min, max and dot, float lanes under every two-argument
	// function (cross on three components only); the second argument of the
	// first's element size, the result of one lane for dot, else of that size.
	bool	CMetaOp_MathFunction2::_AcceptsOperands(const u8 *in, const CBVM::SProgramLimits &)
	{
		typedef Compiler::IR::SOp_MathFunc	MathFunc;
		const u32	func = in[1];
		const u32	result = CBVM::ReadU32(in + 2);
		const u32	a = CBVM::ReadU32(in + 6);
		const u32	b = CBVM::ReadU32(in + 10);
		const s32	type = s32(CBVM::RegTypeRow(a)) - 1;
		// The range tests rely on the int types, and likewise the float types, having consecutive
		// values from one to four components.
		const bool	intLanes = type >= BaseType_Int && type <= BaseType_Int4;
		const bool	floatLanes = type >= BaseType_Float && type <= BaseType_Float4;
		const bool	intFunction = func == MathFunc::Min || func == MathFunc::Max || func == MathFunc::Dot;
		// Float lanes pass with any function at this point, int lanes only with the three that
		// ExecFunctionInt_2 computes, and other types not at all.
		if (!(intLanes && intFunction) && !floatLanes)
			return false;
		if (func == MathFunc::Cross && type != BaseType_Float3)
			return false;
		// Dot writes four bytes per element whatever its inputs, so a float3 dot needs a 4-byte
		// result where a float3 min needs a 12-byte one.
		const u32	written = func == MathFunc::Dot ? 4u : CBVM::ElementSizeOf(a);
		return CBVM::SameElementSize(b, a) && CBVM::Lanes32(result) && CBVM::ElementSizeOf(result) == written;
	}
}
