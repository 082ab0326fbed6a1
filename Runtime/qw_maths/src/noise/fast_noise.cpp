// Fast lattice value noise: table, stream evaluation, single points, gradients.
#include "mt_noise_fast.h"
#include "noise_lanes.h"
#include "noise_permutation.h"

#include "kr_mem.h"
#include "kr_random_generators.h"

#include <string.h>

namespace Flarewisp
{
	using namespace NoiseLanes;

	namespace
	{
		// Read when a table cannot be allocated, so the kernels need no null test and give 0.
		// Objects in that state share it, so it must not be written or freed.
		alignas(64) float	g_ZeroValues[CFastNoise3::kTableSize] = {};

		const u32	*const P = g_NoisePermutationU32;

		// Corner values of a 3D cell, c[i + 2j + 4k], with the improved-noise hash.
		QW_FORCEINLINE void	Corners3(const float *V, u32 X, u32 Y, u32 Z, float c[8])
		{
			// The indices need no mask after an addition. X, Y, Z and the permutation entries are
			// at most 255, so the largest index is 255 + 255 + 1 = 511, inside the repeated
			// tables. At X = 255, P[X + 1] is P[256], which equals P[0], so the lattice closes on
			// itself.
			const u32	A = P[X] + Y;
			const u32	AA = P[A] + Z;
			const u32	AB = P[A + 1] + Z;
			const u32	B = P[X + 1] + Y;
			const u32	BA = P[B] + Z;
			const u32	BB = P[B + 1] + Z;
			// The z neighbour is simply the next table entry, since Z is added last and not hashed
			// again. The gradient code relies on this order: a step of 1 moves along x, 2 along y,
			// 4 along z.
			c[0] = V[AA];		c[1] = V[BA];		c[2] = V[AB];		c[3] = V[BB];
			c[4] = V[AA + 1];	c[5] = V[BA + 1];	c[6] = V[AB + 1];	c[7] = V[BB + 1];
		}

		template<typename T>
		QW_FORCEINLINE T	Blend3(const T c[8], T wx, T wy, T wz)
		{
			// Collapses x, then y, then z. T is a float for one point or an SLane4 for four, and
			// the order of operations is the same for both.
			const T	e00 = Lerp(c[0], c[1], wx);
			const T	e10 = Lerp(c[2], c[3], wx);
			const T	e01 = Lerp(c[4], c[5], wx);
			const T	e11 = Lerp(c[6], c[7], wx);
			return Lerp(Lerp(e00, e10, wy), Lerp(e01, e11, wy), wz);
		}

		// Splits a coordinate into its 8-bit lattice index and fraction.
		QW_FORCEINLINE u32	Cell(float c, float &f)
		{
			// For -0.25 the floor is -1, the fraction 0.75 and the index 255. Converting a
			// negative floor to u32 wraps modulo 2^32, a multiple of 256, so the pattern repeats
			// every 256 units across zero as well. The fraction lies in 0 to 1 only while the
			// floor fits an s32; a tiny negative coordinate can round it up to 1.
			const s32	i = FloorToInt(c);
			f = c - float(i);
			return u32(i) & 255u;
		}

		template<EFastNoiseInterpolation _I>
		float	Scalar1(const float *V, const float *p)
		{
			float		fx;
			const u32	X = Cell(p[0], fx);
			return Lerp(V[P[X]], V[P[X + 1]], Weight<_I>(fx));
		}

		template<EFastNoiseInterpolation _I>
		float	Scalar2(const float *V, const float *p)
		{
			float		fx, fy;
			const u32	X = Cell(p[0], fx);
			const u32	Y = Cell(p[1], fy);
			const float	wx = Weight<_I>(fx);
			// These are the entries Corners3 reads for Z = 0, so the 2D noise is the z = 0 slice
			// of the 3D noise.
			const float	e0 = Lerp(V[P[P[X] + Y]], V[P[P[X + 1] + Y]], wx);
			const float	e1 = Lerp(V[P[P[X] + Y + 1]], V[P[P[X + 1] + Y + 1]], wx);
			return Lerp(e0, e1, Weight<_I>(fy));
		}

		template<EFastNoiseInterpolation _I>
		float	Scalar3(const float *V, const float *p)
		{
			float		f[3];
			const u32	X = Cell(p[0], f[0]);
			const u32	Y = Cell(p[1], f[1]);
			const u32	Z = Cell(p[2], f[2]);
			float		c[8];
			Corners3(V, X, Y, Z, c);
			return Blend3(c, Weight<_I>(f[0]), Weight<_I>(f[1]), Weight<_I>(f[2]));
		}

		template<EFastNoiseInterpolation _I>
		float	Scalar4(const float *V, const float *p)
		{
			float		f[4];
			const u32	X = Cell(p[0], f[0]);
			const u32	Y = Cell(p[1], f[1]);
			const u32	Z = Cell(p[2], f[2]);
			const u32	W = Cell(p[3], f[3]);
			// Hash level by level: 2 + 4 + 8 permutation reads, then 16 values.
			u32			hx[2], hy[4], hz[8];
			// At each level the low bits of n pick the hash from the level before and the top bit
			// picks the neighbour on the new axis. c[13] is built from hz[5], which is built from
			// hy[1] and hx[1]: upper neighbour in x, z and w, lower in y.
			for (u32 i = 0; i < 2; ++i)
				hx[i] = P[X + i];
			for (u32 n = 0; n < 4; ++n)
				hy[n] = P[hx[n & 1] + Y + (n >> 1)];
			for (u32 n = 0; n < 8; ++n)
				hz[n] = P[hy[n & 3] + Z + (n >> 2)];
			float		c[16];	// c[i + 2j + 4k + 8l]
			for (u32 n = 0; n < 16; ++n)
				c[n] = V[hz[n & 7] + W + (n >> 3)];
			const float	wx = Weight<_I>(f[0]), wy = Weight<_I>(f[1]), wz = Weight<_I>(f[2]), ww = Weight<_I>(f[3]);
			float		e[8];
			// Entries 2n and 2n + 1 differ only along x. Blending them removes the lowest index
			// bit, so the next loop finds its y pairs adjacent in the same way.
			for (u32 n = 0; n < 8; ++n)
				e[n] = Lerp(c[2 * n], c[2 * n + 1], wx);
			float		g[4];
			for (u32 n = 0; n < 4; ++n)
				g[n] = Lerp(e[2 * n], e[2 * n + 1], wy);
			return Lerp(Lerp(g[0], g[1], wz), Lerp(g[2], g[3], wz), ww);
		}

		// Four points per step; coordinates de-interleaved into lanes.
		QW_FORCEINLINE SLane4	Fraction4(__m128 c, u32 idx[4])
		{
			// The four-lane form of Cell. The indices go through memory because the table reads
			// that follow are done one lane at a time.
			const __m128i	i = FloorToInt4(c);
			alignas(16) s32	tmp[4];
			_mm_store_si128(reinterpret_cast<__m128i *>(tmp), i);
			for (u32 n = 0; n < 4; ++n)
				idx[n] = u32(tmp[n]) & 255u;
			return { _mm_sub_ps(c, _mm_cvtepi32_ps(i)) };
		}

		template<EFastNoiseInterpolation _I>
		void	Vector1(const float *V, const float *p, float *out)
		{
			u32				X[4];
			// The aligned load and store need p and out on 16-byte boundaries, which EvalStream
			// checks before it comes here.
			const SLane4	f = Fraction4(_mm_load_ps(p), X);
			const SLane4	a = { _mm_setr_ps(V[P[X[0]]], V[P[X[1]]], V[P[X[2]]], V[P[X[3]]]) };
			const SLane4	b = { _mm_setr_ps(V[P[X[0] + 1]], V[P[X[1] + 1]], V[P[X[2] + 1]], V[P[X[3] + 1]]) };
			_mm_store_ps(out, Lerp(a, b, Weight<_I>(f)).m_V);
		}

		template<EFastNoiseInterpolation _I>
		void	Vector2(const float *V, const float *p, float *out)
		{
			const __m128	lo = _mm_load_ps(p);
			const __m128	hi = _mm_load_ps(p + 4);
			u32				X[4], Y[4];
			// lo holds x0 y0 x1 y1 and hi holds x2 y2 x3 y3. The first shuffle keeps the even
			// elements, giving x0 x1 x2 x3, and the second keeps the odd ones for y.
			const SLane4	fx = Fraction4(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)), X);
			const SLane4	fy = Fraction4(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)), Y);
			alignas(16) float	c[4][4];	// [corner][lane]
			for (u32 n = 0; n < 4; ++n)
			{
				c[0][n] = V[P[P[X[n]] + Y[n]]];
				c[1][n] = V[P[P[X[n] + 1] + Y[n]]];
				c[2][n] = V[P[P[X[n]] + Y[n] + 1]];
				c[3][n] = V[P[P[X[n] + 1] + Y[n] + 1]];
			}
			const SLane4	wx = Weight<_I>(fx);
			const SLane4	e0 = Lerp(SLane4{ _mm_load_ps(c[0]) }, SLane4{ _mm_load_ps(c[1]) }, wx);
			const SLane4	e1 = Lerp(SLane4{ _mm_load_ps(c[2]) }, SLane4{ _mm_load_ps(c[3]) }, wx);
			_mm_store_ps(out, Lerp(e0, e1, Weight<_I>(fy)).m_V);
		}

		template<EFastNoiseInterpolation _I>
		void	Vector3(const float *V, const float *p, float *out)
		{
			u32				X[4], Y[4], Z[4];
			// Points are packed as three floats, so the x of successive points are three elements
			// apart.
			const SLane4	fx = Fraction4(_mm_setr_ps(p[0], p[3], p[6], p[9]), X);
			const SLane4	fy = Fraction4(_mm_setr_ps(p[1], p[4], p[7], p[10]), Y);
			const SLane4	fz = Fraction4(_mm_setr_ps(p[2], p[5], p[8], p[11]), Z);
			alignas(16) float	c[8][4];
			// Corners3 returns eight corners of one point; the inner loop transposes them so that
			// each row holds one corner for four points.
			for (u32 n = 0; n < 4; ++n)
			{
				float	cn[8];
				Corners3(V, X[n], Y[n], Z[n], cn);
				for (u32 k = 0; k < 8; ++k)
					c[k][n] = cn[k];
			}
			SLane4	c4[8];
			for (u32 k = 0; k < 8; ++k)
				c4[k].m_V = _mm_load_ps(c[k]);
			_mm_store_ps(out, Blend3(c4, Weight<_I>(fx), Weight<_I>(fy), Weight<_I>(fz)).m_V);
		}

		template<u32 _Dim, EFastNoiseInterpolation _I>
		QW_FORCEINLINE float	ScalarEval(const float *V, const float *p)
		{
			if constexpr (_Dim == 1)		return Scalar1<_I>(V, p);
			else if constexpr (_Dim == 2)	return Scalar2<_I>(V, p);
			else if constexpr (_Dim == 3)	return Scalar3<_I>(V, p);
			else							return Scalar4<_I>(V, p);
		}

		template<u32 _Dim, EFastNoiseInterpolation _I>
		QW_FORCEINLINE void	VectorEval(const float *V, const float *p, float *out)
		{
			// There is no four-lane 4D kernel. Dimension 4 would fall into the last branch, so
			// callers must keep it out, as EvalStream does.
			if constexpr (_Dim == 1)		Vector1<_I>(V, p, out);
			else if constexpr (_Dim == 2)	Vector2<_I>(V, p, out);
			else							Vector3<_I>(V, p, out);
		}

		QW_FORCEINLINE bool	Aligned16(const void *p) { return (reinterpret_cast<ureg>(p) & 15u) == 0; }

		// Evaluates outCount points. The input's own count is not passed in, so the input must
		// hold at least that many. An input stride of 0 rereads one point for the whole output.
		template<u32 _Dim, EFastNoiseInterpolation _I>
		void	EvalStream(const float *V, void *outData, u32 outCount, u32 outStride, const void *inData, u32 inStride)
		{
			if (outCount == 0)
				return;
			u8			*o = static_cast<u8 *>(outData);
			const u8	*p = static_cast<const u8 *>(inData);
			// With an output stride of 0 the results would land on the same float, so only the
			// first point is evaluated.
			u32			n = outStride == 0 ? 1 : outCount;
			constexpr u32	kPointSize = _Dim * sizeof(float);
			if constexpr (_Dim <= 3)
			{
				// The vector kernels assume tightly packed points and results. One step advances
				// the pointers by 16 and 16 * _Dim bytes, so alignment checked once holds for the
				// whole loop.
				if (outStride == sizeof(float) && inStride == kPointSize && Aligned16(o) && Aligned16(p))
				{
					for (; n >= 4; n -= 4, o += 16, p += 4 * kPointSize)
						VectorEval<_Dim, _I>(V, reinterpret_cast<const float *>(p), reinterpret_cast<float *>(o));
				}
			}
			// Handles what the vector loop left, or the whole stream if it did not run: ten packed
			// 2D points take two vector steps and two turns here. The memcpy calls allow strided
			// data of any alignment.
			for (; n != 0; --n, o += outStride, p += inStride)
			{
				float	pt[_Dim];
				memcpy(pt, p, sizeof(pt));
				const float	r = ScalarEval<_Dim, _I>(V, pt);
				memcpy(o, &r, sizeof(r));
			}
		}

		template<EFastNoiseInterpolation _I>
		CFloat4	CellGradient(const float *V, u32 X, u32 Y, u32 Z, float fx, float fy, float fz)
		{
			float	c[8];
			Corners3(V, X, Y, Z, c);
			const float	wx = Weight<_I>(fx), wy = Weight<_I>(fy), wz = Weight<_I>(fz);
			// The derivative of Lerp(a, b, w(x)) is w'(x) * (b - a). The four corner differences
			// along x are therefore blended with the y and z weights alone, then scaled by the
			// slope of the x weight. dy and dz do the same with pairs 2 and 4 apart.
			const float	dx = WeightDerivative<_I>(fx) * Lerp(Lerp(c[1] - c[0], c[3] - c[2], wy), Lerp(c[5] - c[4], c[7] - c[6], wy), wz);
			const float	dy = WeightDerivative<_I>(fy) * Lerp(Lerp(c[2] - c[0], c[3] - c[1], wx), Lerp(c[6] - c[4], c[7] - c[5], wx), wz);
			const float	dz = WeightDerivative<_I>(fz) * Lerp(Lerp(c[4] - c[0], c[5] - c[1], wx), Lerp(c[6] - c[2], c[7] - c[3], wx), wy);
			return CFloat4(dx, dy, dz, 0.0f);
		}
	}

	//----------------------------------------------------------------------------
	// Table

	float	*CFastNoise3::_ZeroTable() { return g_ZeroValues; }

	// Without a generator the values stay zero, so the noise is 0 until Reseed supplies one.
	CFastNoise3::CFastNoise3(CAbstractRandomGenerator *generator)
	{
		m_Values = static_cast<float *>(Mem::_RawAlloc(kTableSize * sizeof(float), 64));
		if (m_Values == nullptr)
		{
			m_Values = _ZeroTable();
			return;
		}
		memset(m_Values, 0, kTableSize * sizeof(float));
		if (generator != nullptr)
			generator->FillRandomFloat(TMemoryView<float>(m_Values, 256), -1.0f, 1.0f);
		_WrapTable();
	}

	CFastNoise3::CFastNoise3(const CFastNoise3 &other)
	{
		m_Values = static_cast<float *>(Mem::_RawAlloc(kTableSize * sizeof(float), 64));
		// If other uses the shared zero table, a successful copy still gets its own table filled
		// with zeros, and can be reseeded.
		if (m_Values == nullptr)
			m_Values = _ZeroTable();
		else
			memcpy(m_Values, other.m_Values, kTableSize * sizeof(float));
	}

	CFastNoise3	&CFastNoise3::operator = (const CFastNoise3 &other)
	{
		// An object without its own table keeps reading zeros after an assignment, since writing
		// would change the shared table.
		if (this != &other && Valid())
			memcpy(m_Values, other.m_Values, kTableSize * sizeof(float));
		return *this;
	}

	CFastNoise3::~CFastNoise3()
	{
		// The shared zero table is static storage and must not reach the allocator.
		if (Valid())
			Mem::_RawFree(m_Values);
	}

	void	CFastNoise3::Reseed(CAbstractRandomGenerator *generator)
	{
		if (!Valid())
			return;
		// A null generator keeps the current values.
		if (generator != nullptr)
			generator->FillRandomFloat(TMemoryView<float>(m_Values, 256), -1.0f, 1.0f);
		_WrapTable();
	}

	void	CFastNoise3::_WrapTable()
	{
		if (!Valid())
			return;
		// Must follow each change to the first 256 values. Lookups add a lattice index to a hash
		// without masking, so index 300 has to read the same value as index 44.
		memcpy(m_Values + 256, m_Values, 256 * sizeof(float));
		m_Values[512] = m_Values[0];
	}

	//----------------------------------------------------------------------------
	// Evaluation

	template<EFastNoiseInterpolation _I>
	void	CFastNoise3::Eval1(const TStridedMemoryView<float> &out, const TStridedMemoryView<const float> &in) const
	{
		EvalStream<1, _I>(m_Values, out.Data(), out.Count(), out.Stride(), in.Data(), in.Stride());
	}

	template<EFastNoiseInterpolation _I>
	void	CFastNoise3::Eval2(const TStridedMemoryView<float> &out, const TStridedMemoryView<const CFloat2> &in) const
	{
		EvalStream<2, _I>(m_Values, out.Data(), out.Count(), out.Stride(), in.Data(), in.Stride());
	}

	template<EFastNoiseInterpolation _I>
	void	CFastNoise3::Eval3(const TStridedMemoryView<float> &out, const TStridedMemoryView<const CFloat3> &in) const
	{
		EvalStream<3, _I>(m_Values, out.Data(), out.Count(), out.Stride(), in.Data(), in.Stride());
	}

	template<EFastNoiseInterpolation _I>
	void	CFastNoise3::Eval4(const TStridedMemoryView<float> &out, const TStridedMemoryView<const CFloat4> &in) const
	{
		EvalStream<4, _I>(m_Values, out.Data(), out.Count(), out.Stride(), in.Data(), in.Stride());
	}

	template<EFastNoiseInterpolation _I>
	float	CFastNoise3::Sample3(const CFloat4 &p) const
	{
		// Only the first three components are read; the fourth is ignored.
		return Scalar3<_I>(m_Values, p.Data());
	}

	template<EFastNoiseInterpolation _I>
	CFloat4	CFastNoise3::Sample3x4(const CFloat4 &p0, const CFloat4 &p1, const CFloat4 &p2, const CFloat4 &p3) const
	{
		// The cell comes from p0 alone and its corners are fetched once for the four points. The
		// points should share that cell: one outside it gets weights computed from a fraction
		// outside 0 to 1, not the value Sample3 would return.
		s32		I[3];
		u32		C[3];
		for (u32 a = 0; a < 3; ++a)
		{
			// The unmasked floor is kept for the fractions and the masked one for the tables. With
			// p0.x = -0.3 the floor is -1 and the index 255; a second point at -0.1 then has
			// fraction 0.9.
			I[a] = FloorToInt(p0[a]);
			C[a] = u32(I[a]) & 255u;
		}
		float	c[8];
		Corners3(m_Values, C[0], C[1], C[2], c);
		const CFloat4	*pts[4] = { &p0, &p1, &p2, &p3 };
		CFloat4			r;
		for (u32 n = 0; n < 4; ++n)
		{
			float	w[3];
			for (u32 a = 0; a < 3; ++a)
				w[a] = Weight<_I>((*pts[n])[a] - float(I[a]));
			r[n] = Blend3(c, w[0], w[1], w[2]);
		}
		return r;
	}

	template<EFastNoiseInterpolation _I>
	CFloat4	CFastNoise3::Gradient3(const CFloat4 &p) const
	{
		float		f[3];
		const u32	X = Cell(p[0], f[0]);
		const u32	Y = Cell(p[1], f[1]);
		const u32	Z = Cell(p[2], f[2]);
		return CellGradient<_I>(m_Values, X, Y, Z, f[0], f[1], f[2]);
	}

	SFastNoiseCell	CFastNoise3::MakeCell(const CFloat4 &p)
	{
		SFastNoiseCell	cell;
		float			f[3];
		// Stores indices already reduced to 0 to 255, so a cell keeps its place within the period
		// but not the original coordinate.
		cell.m_X = s32(Cell(p[0], f[0]));
		cell.m_Y = Cell(p[1], f[1]);
		cell.m_Z = Cell(p[2], f[2]);
		cell.m_Fraction = CFloat4(f[0], f[1], f[2], 0.0f);
		return cell;
	}

	template<EFastNoiseInterpolation _I>
	void	CFastNoise3::Gradient3Cells(const TMemoryView<const SFastNoiseCell> &cells, const TMemoryView<CFloat4> &out) const
	{
		const SFastNoiseCell	*src = cells.Data();
		CFloat4					*dst = out.Data();
		// The count comes from cells, so out must have room for as many results.
		for (u32 n = 0; n < cells.Count(); ++n)
		{
			const SFastNoiseCell	&cell = src[n];
			// Masking again permits cells whose indices were moved by the caller: 256 wraps to 0,
			// and -1 in m_X to 255.
			dst[n] = CellGradient<_I>(m_Values, u32(cell.m_X) & 255u, cell.m_Y & 255u, cell.m_Z & 255u,
									  cell.m_Fraction.x(), cell.m_Fraction.y(), cell.m_Fraction.z());
		}
	}

// The member templates are defined in this source file, so other sources can link only to the
// modes instantiated here. A new interpolation mode needs its own line below.
#define QW_FAST_NOISE_INSTANTIATE(_I) \
	template void		CFastNoise3::Eval1<_I>(const TStridedMemoryView<float> &, const TStridedMemoryView<const float> &) const; \
	template void		CFastNoise3::Eval2<_I>(const TStridedMemoryView<float> &, const TStridedMemoryView<const CFloat2> &) const; \
	template void		CFastNoise3::Eval3<_I>(const TStridedMemoryView<float> &, const TStridedMemoryView<const CFloat3> &) const; \
	template void		CFastNoise3::Eval4<_I>(const TStridedMemoryView<float> &, const TStridedMemoryView<const CFloat4> &) const; \
	template float		CFastNoise3::Sample3<_I>(const CFloat4 &) const; \
	template CFloat4	CFastNoise3::Sample3x4<_I>(const CFloat4 &, const CFloat4 &, const CFloat4 &, const CFloat4 &) const; \
	template CFloat4	CFastNoise3::Gradient3<_I>(const CFloat4 &) const; \
	template void		CFastNoise3::Gradient3Cells<_I>(const TMemoryView<const SFastNoiseCell> &, const TMemoryView<CFloat4> &) const;

	QW_FAST_NOISE_INSTANTIATE(EFastNoiseInterpolation::Linear)
	QW_FAST_NOISE_INSTANTIATE(EFastNoiseInterpolation::Cubic)
	QW_FAST_NOISE_INSTANTIATE(EFastNoiseInterpolation::Quintic)
#undef QW_FAST_NOISE_INSTANTIATE
}
