// The grid descriptor's region reduction: one kernel per mode and cell type,
// rows folded with 4-lane vectors in a fixed order (the order of float
// additions decides the rounded sums, so it never depends on the target).
#include "ps_samplers_grid.h"
#include "sampler_cpu_grid_internal.h"

#include <cstring>
#include <limits>

#if defined(__SSE2__) || defined(_M_X64)
#	include <emmintrin.h>
#	define QW_GRID_REDUCE_SSE2	1
#else
#	define QW_GRID_REDUCE_SSE2	0
#endif

namespace Flarewisp
{
	namespace
	{
		enum EMode : u32 { Mode_Sum = 0, Mode_Min, Mode_Max, Mode_Average };

		template<typename T, u32 _Mode>
		inline T	Identity()
		{
			if constexpr (_Mode == Mode_Min)
				return std::numeric_limits<T>::has_infinity ? std::numeric_limits<T>::infinity() : std::numeric_limits<T>::max();
			else if constexpr (_Mode == Mode_Max)
				return std::numeric_limits<T>::has_infinity ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::lowest();
			else
				return T(0);
		}

		// running ∘ value: the minimum keeps the running value only when it is
		// strictly smaller (a NaN value replaces it), the maximum likewise.
		template<u32 _Mode>
		inline s32	ReduceStep(s32 a, s32 b)
		{
			if constexpr (_Mode == Mode_Min)
				return a < b ? a : b;
			else if constexpr (_Mode == Mode_Max)
				return a > b ? a : b;
			else
				return s32(u32(a) + u32(b));	// wraps
		}
		template<u32 _Mode>
		inline float	ReduceStep(float a, float b)
		{
			if constexpr (_Mode == Mode_Min)
				return a < b ? a : b;
			else if constexpr (_Mode == Mode_Max)
				return a > b ? a : b;
			else
				return a + b;
		}

		template<typename T>
		inline T	Load1(const T *p)
		{
			T	v;
			memcpy(&v, p, sizeof(T));
			return v;
		}

		// Four lanes, each stepped on its own: the same results with or
		// without vector instructions.
		template<typename T>
		struct TLanes
		{
			T	m_V[4];

			static TLanes	Splat(T v) { return TLanes{ { v, v, v, v } }; }
			static TLanes	Load(const T *p) { TLanes r; memcpy(r.m_V, p, 16); return r; }
			void			Store(T (&out)[4]) const { memcpy(out, m_V, 16); }
			template<u32 _Mode>
			static TLanes	Step(const TLanes &a, const TLanes &b)
			{
				return TLanes{ { ReduceStep<_Mode>(a.m_V[0], b.m_V[0]), ReduceStep<_Mode>(a.m_V[1], b.m_V[1]),
								 ReduceStep<_Mode>(a.m_V[2], b.m_V[2]), ReduceStep<_Mode>(a.m_V[3], b.m_V[3]) } };
			}
		};

#if QW_GRID_REDUCE_SSE2
		template<>
		struct TLanes<float>
		{
			__m128	m_V;

			static TLanes	Splat(float v) { return TLanes{ _mm_set1_ps(v) }; }
			static TLanes	Load(const float *p) { return TLanes{ _mm_loadu_ps(p) }; }
			void			Store(float (&out)[4]) const { _mm_storeu_ps(out, m_V); }
			template<u32 _Mode>
			static TLanes	Step(const TLanes &a, const TLanes &b)
			{
				// minps / maxps answer their second operand unless the first is
				// strictly smaller / greater: the scalar step exactly.
				if constexpr (_Mode == Mode_Min)
					return TLanes{ _mm_min_ps(a.m_V, b.m_V) };
				else if constexpr (_Mode == Mode_Max)
					return TLanes{ _mm_max_ps(a.m_V, b.m_V) };
				else
					return TLanes{ _mm_add_ps(a.m_V, b.m_V) };
			}
		};

		template<>
		struct TLanes<s32>
		{
			__m128i	m_V;

			static TLanes	Splat(s32 v) { return TLanes{ _mm_set1_epi32(v) }; }
			static TLanes	Load(const s32 *p) { return TLanes{ _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)) }; }
			void			Store(s32 (&out)[4]) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(out), m_V); }
			template<u32 _Mode>
			static TLanes	Step(const TLanes &a, const TLanes &b)
			{
				if constexpr (_Mode == Mode_Min || _Mode == Mode_Max)
				{
					const __m128i	keep = _Mode == Mode_Min ? _mm_cmplt_epi32(a.m_V, b.m_V) : _mm_cmpgt_epi32(a.m_V, b.m_V);
					return TLanes{ _mm_or_si128(_mm_and_si128(keep, a.m_V), _mm_andnot_si128(keep, b.m_V)) };
				}
				else
					return TLanes{ _mm_add_epi32(a.m_V, b.m_V) };
			}
		};
#endif

		// The fold of 16-byte cells [r, e) (e > r): cells alternate between
		// two accumulators, a last odd cell joins their combination.
		template<typename T, u32 _Mode>
		inline TLanes<T>	FoldRow4(const T *cells, u32 r, u32 e)
		{
			typedef TLanes<T>	V;
			const T		*p = cells + u64(r) * 4;
			u32			m = e - r;
			V			a = V::Splat(Identity<T, _Mode>()), b = a;
			for (; m >= 2; m -= 2, p += 8)
			{
				a = V::template Step<_Mode>(a, V::Load(p));
				b = V::template Step<_Mode>(b, V::Load(p + 4));
			}
			a = V::template Step<_Mode>(a, b);
			if (m == 1)
				a = V::template Step<_Mode>(a, V::Load(p));
			return a;
		}

		// FoldRow4 of the four rows of `m` cells from p, p + stride, p + 2
		// stride and p + 3 stride, folded into `running` in row order. The
		// rows' instructions interleave, each row keeping its own accumulators
		// and order: the results are four FoldRow4, but their dependency
		// chains overlap. Plain variables keep the eight accumulators in
		// registers.
		template<typename T, u32 _Mode>
		inline TLanes<T>	FoldFourRows4(const T *p, u64 stride, u32 m, TLanes<T> running)
		{
			typedef TLanes<T>	V;
			const T	*p0 = p, *p1 = p + stride, *p2 = p + 2 * stride, *p3 = p + 3 * stride;
			V	a0 = V::Splat(Identity<T, _Mode>()), b0 = a0, a1 = a0, b1 = a0, a2 = a0, b2 = a0, a3 = a0, b3 = a0;
			for (u32 k = m / 2; k > 0; --k, p0 += 8, p1 += 8, p2 += 8, p3 += 8)
			{
				a0 = V::template Step<_Mode>(a0, V::Load(p0));
				b0 = V::template Step<_Mode>(b0, V::Load(p0 + 4));
				a1 = V::template Step<_Mode>(a1, V::Load(p1));
				b1 = V::template Step<_Mode>(b1, V::Load(p1 + 4));
				a2 = V::template Step<_Mode>(a2, V::Load(p2));
				b2 = V::template Step<_Mode>(b2, V::Load(p2 + 4));
				a3 = V::template Step<_Mode>(a3, V::Load(p3));
				b3 = V::template Step<_Mode>(b3, V::Load(p3 + 4));
			}
			a0 = V::template Step<_Mode>(a0, b0);
			a1 = V::template Step<_Mode>(a1, b1);
			a2 = V::template Step<_Mode>(a2, b2);
			a3 = V::template Step<_Mode>(a3, b3);
			if ((m & 1) != 0)
			{
				a0 = V::template Step<_Mode>(a0, V::Load(p0));
				a1 = V::template Step<_Mode>(a1, V::Load(p1));
				a2 = V::template Step<_Mode>(a2, V::Load(p2));
				a3 = V::template Step<_Mode>(a3, V::Load(p3));
			}
			running = V::template Step<_Mode>(running, a0);
			running = V::template Step<_Mode>(running, a1);
			running = V::template Step<_Mode>(running, a2);
			return V::template Step<_Mode>(running, a3);
		}

		// The fold of cells [r, e) (e > r), `_C` components each, into `out`.
		template<typename T, u32 _C, u32 _Mode>
		void	FoldRow(const T *cells, u32 r, u32 e, T (&out)[4])
		{
			typedef TLanes<T>	V;
			const T		id = Identity<T, _Mode>();
			const T		*p = cells + u64(r) * _C;
			u32			m = e - r;
			V			a = V::Splat(id), b = a;
			T			lanes[4];
			if constexpr (_C == 1)
			{
				for (; m >= 8; m -= 8, p += 8)
				{
					a = V::template Step<_Mode>(a, V::Load(p));
					b = V::template Step<_Mode>(b, V::Load(p + 4));
				}
				a = V::template Step<_Mode>(a, b);
				if (m >= 4)
				{
					a = V::template Step<_Mode>(a, V::Load(p));
					p += 4;
					m -= 4;
				}
				a.Store(lanes);
				T	x = ReduceStep<_Mode>(ReduceStep<_Mode>(lanes[0], lanes[2]), ReduceStep<_Mode>(lanes[1], lanes[3]));
				for (; m > 0; --m, ++p)
					x = ReduceStep<_Mode>(x, Load1(p));
				out[0] = x;
			}
			else if constexpr (_C == 2)
			{
				for (; m >= 4; m -= 4, p += 8)
				{
					a = V::template Step<_Mode>(a, V::Load(p));		// x0 y0 x1 y1
					b = V::template Step<_Mode>(b, V::Load(p + 4));	// x2 y2 x3 y3
				}
				a = V::template Step<_Mode>(a, b);
				a.Store(lanes);
				T	x = ReduceStep<_Mode>(lanes[0], lanes[2]);
				T	y = ReduceStep<_Mode>(lanes[1], lanes[3]);
				for (; m > 0; --m, p += 2)
				{
					x = ReduceStep<_Mode>(x, Load1(p));
					y = ReduceStep<_Mode>(y, Load1(p + 1));
				}
				out[0] = x;
				out[1] = y;
			}
			else if constexpr (_C == 3)
			{
				V	c = a;
				for (; m >= 4; m -= 4, p += 12)
				{
					a = V::template Step<_Mode>(a, V::Load(p));		// x0 y0 z0 x1
					b = V::template Step<_Mode>(b, V::Load(p + 4));	// y1 z1 x2 y2
					c = V::template Step<_Mode>(c, V::Load(p + 8));	// z2 x3 y3 z3
				}
				T	la[4], lb[4], lc[4];
				a.Store(la);
				b.Store(lb);
				c.Store(lc);
				T	x = ReduceStep<_Mode>(ReduceStep<_Mode>(la[3], lc[1]), ReduceStep<_Mode>(la[0], lb[2]));
				T	y = ReduceStep<_Mode>(ReduceStep<_Mode>(lb[0], lc[2]), ReduceStep<_Mode>(la[1], lb[3]));
				T	z = ReduceStep<_Mode>(ReduceStep<_Mode>(lb[1], lc[3]), ReduceStep<_Mode>(la[2], lc[0]));
				for (; m > 0; --m, p += 3)
				{
					x = ReduceStep<_Mode>(x, Load1(p));
					y = ReduceStep<_Mode>(y, Load1(p + 1));
					z = ReduceStep<_Mode>(z, Load1(p + 2));
				}
				out[0] = x;
				out[1] = y;
				out[2] = z;
			}
			else
				FoldRow4<T, _Mode>(cells, r, e).Store(out);
		}

		// The row of `extentX` cells from r (< count): to min(r + extentX, count)
		// in 32-bit arithmetic, so a negative extent either empties the row or
		// wraps to run it to the end. `out` is the identity for an empty row.
		template<typename T, u32 _C, u32 _Mode>
		void	ReduceRow(const T *cells, u32 count, u32 r, s32 extentX, T (&out)[4])
		{
			const u32	end = r + u32(extentX);
			const u32	e = end < count ? end : count;
			if (s32(e - r) <= 0)
			{
				for (u32 k = 0; k < 4; ++k)
					out[k] = Identity<T, _Mode>();
				return;
			}
			FoldRow<T, _C, _Mode>(cells, r, e, out);
		}

		// The total of `_C` components divided by the extent (at least 1).
		template<typename T, u32 _C>
		void	DivideByCount(T (&total)[4], s32 count)
		{
			if (count < 1)
				count = 1;
			for (u32 k = 0; k < _C; ++k)
			{
				if constexpr (std::numeric_limits<T>::is_integer)
					total[k] = total[k] / count;	// truncates toward zero; count >= 1 cannot overflow
				else if (_C == 3 && k == 2)
					total[k] = total[k] * (1.0f / float(count));
				else
					total[k] = total[k] / float(count);
			}
		}

		// The rows y = 0, 1, ... of one plane of 16-byte cells, rows starting
		// `sy` cells apart from rz, folded into `running` in order. Rows that
		// lie whole inside the block go four at a time.
		template<typename T, u32 _Mode>
		TLanes<T>	ReducePlane4(const T *cells, u32 count, u64 rz, u64 sy, u64 rows, s32 extentX, TLanes<T> running)
		{
			typedef TLanes<T>	V;
			u64	y = 0;
			if (extentX > 0)
			{
				const u64	m = u64(extentX);
				for (; y + 4 <= rows && rz + (y + 3) * sy + m <= count; y += 4)
					running = FoldFourRows4<T, _Mode>(cells + (rz + y * sy) * 4, sy * 4, u32(m), running);
			}
			for (; y < rows && rz + y * sy < count; ++y)
			{
				const u32	r = u32(rz + y * sy);
				const u32	end = r + u32(extentX);
				const u32	e = end < count ? end : count;
				running = V::template Step<_Mode>(running, s32(e - r) > 0 ? FoldRow4<T, _Mode>(cells, r, e) : V::Splat(Identity<T, _Mode>()));
			}
			return running;
		}

		struct SReduceArgs
		{
			const SParticleEvaluationBuffer		&m_Result;
			const TStridedMemoryView<const s32>	&m_Starts;
			const TStridedMemoryView<const CInt4>	&m_Extents;
			const void	*m_Data;
			u32			m_Count;		// whole elements of the block
			CUint4		m_Dimensions;
		};

		template<typename T, u32 _C, u32 _Mode>
		void	ReduceKernel(const SReduceArgs &args)
		{
			const T		*cells = static_cast<const T*>(args.m_Data);
			const u32	count = args.m_Count;
			const u32	last = count - 1;
			const u32	n = args.m_Result.m_Count;
			T			total[4] = {};
			auto		store = [&](u32 i) { memcpy(args.m_Result.At(i), total, _C * sizeof(T)); };

			const CInt4	first = args.m_Extents[0];
			if (args.m_Extents.Stride() == 0 && first.y() == 1 && first.z() == 1 && first.w() == 1)
			{
				// One row per particle, its extent and its divisor read once.
				const s32	extentX = first.x();
				const float	reciprocal = 1.0f / float(extentX > 1 ? extentX : 1);
				for (u32 i = 0; i < n; ++i)
				{
					ReduceRow<T, _C, _Mode>(cells, count, GridCells::ClampIndex(args.m_Starts[i], last), extentX, total);
					if constexpr (_Mode == Mode_Average)
					{
						if constexpr (std::numeric_limits<T>::is_integer)
							DivideByCount<T, _C>(total, extentX);
						else
						{
							for (u32 k = 0; k < _C; ++k)
								total[k] = total[k] * reciprocal;
						}
					}
					store(i);
				}
				return;
			}

			// Strides in 64 bits, never 0: a start at or past the end of the
			// block ends its loop (every later start of that loop lies further
			// on), so huge extents cost at most the rows inside the block.
			const u64	sy = args.m_Dimensions.x();
			const u64	sz = sy * args.m_Dimensions.y();
			const u64	sw = sz * args.m_Dimensions.z();
			for (u32 i = 0; i < n; ++i)
			{
				const CInt4	ext = args.m_Extents[i];
				const u64	s = GridCells::ClampIndex(args.m_Starts[i], last);
				for (u32 k = 0; k < 4; ++k)
					total[k] = Identity<T, _Mode>();
				TLanes<T>	running = TLanes<T>::Splat(Identity<T, _Mode>());
				if (ext.y() >= 1 && ext.z() >= 1 && ext.w() >= 1)
				{
					for (u64 w = 0; w < u64(ext.w()) && s + w * sw < count; ++w)
					{
						const u64	rw = s + w * sw;
						for (u64 z = 0; z < u64(ext.z()) && rw + z * sz < count; ++z)
						{
							const u64	rz = rw + z * sz;
							if constexpr (_C == 4)
							{
								// Whole cells: the per-component step is the lane step.
								running = ReducePlane4<T, _Mode>(cells, count, rz, sy, u64(ext.y()), ext.x(), running);
							}
							else
							{
								for (u64 y = 0; y < u64(ext.y()) && rz + y * sy < count; ++y)
								{
									T	row[4];
									ReduceRow<T, _C, _Mode>(cells, count, u32(rz + y * sy), ext.x(), row);
									for (u32 k = 0; k < _C; ++k)
										total[k] = ReduceStep<_Mode>(total[k], row[k]);
								}
							}
						}
					}
				}
				if constexpr (_C == 4)
					running.Store(total);
				if constexpr (_Mode == Mode_Average)
					DivideByCount<T, _C>(total, s32(u32(ext.x()) * u32(ext.y()) * u32(ext.z()) * u32(ext.w())));
				store(i);
			}
		}

		template<typename T, u32 _C>
		void	ReduceType(u32 mode, const SReduceArgs &args)
		{
			switch (mode)
			{
			case Mode_Sum:		ReduceKernel<T, _C, Mode_Sum>(args); break;
			case Mode_Min:		ReduceKernel<T, _C, Mode_Min>(args); break;
			case Mode_Max:		ReduceKernel<T, _C, Mode_Max>(args); break;
			default:			ReduceKernel<T, _C, Mode_Average>(args); break;
			}
		}
	}

	bool	CParticleSamplerDescriptor_Grid_Default::Reduce(const SParticleEvaluationBuffer &result, const TStridedMemoryView<const s32> &starts, const TStridedMemoryView<const CInt4> &extents, u32 mode) const
	{
		if (!HasData() || m_Data == nullptr || m_DataSizeInBytes == 0 || result.m_Type != m_ElementType || mode > Mode_Average)
			return false;
		const bool	isInt = m_ElementType >= u32(BaseType_Int) && m_ElementType <= u32(BaseType_Int4);
		const bool	isFloat = m_ElementType >= u32(BaseType_Float) && m_ElementType <= u32(BaseType_Float4);
		if (!isInt && !isFloat)
			return false;
		const u32	components = m_ElementType - u32(isInt ? BaseType_Int : BaseType_Float) + 1;
		u32			count = 0;
		if (!GridCells::ElementCount(*this, components * 4, count))
			return false;
		const u32	n = result.m_Count;
		if (result.m_Data == nullptr || !GridCells::Covers(starts, n) || !GridCells::Covers(extents, n))
			return false;
		if (n == 0)
			return true;
		const SReduceArgs	args = { result, starts, extents, m_Data, count, m_Dimensions };
		switch (m_ElementType)
		{
		case BaseType_Int:		ReduceType<s32, 1>(mode, args); break;
		case BaseType_Int2:		ReduceType<s32, 2>(mode, args); break;
		case BaseType_Int3:		ReduceType<s32, 3>(mode, args); break;
		case BaseType_Int4:		ReduceType<s32, 4>(mode, args); break;
		case BaseType_Float:	ReduceType<float, 1>(mode, args); break;
		case BaseType_Float2:	ReduceType<float, 2>(mode, args); break;
		case BaseType_Float3:	ReduceType<float, 3>(mode, args); break;
		default:				ReduceType<float, 4>(mode, args); break;
		}
		return true;
	}
}
