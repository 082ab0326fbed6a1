// Matrix transforms of point and vector arrays, and fast normalisation.
#include "mt_array_transforms.h"

#include "mt_simd_sse2.h"

namespace Flarewisp
{
	namespace SIMD
	{
		namespace
		{
			// Holds the matrix as four groups of four consecutive floats, loaded once before any
			// element is written. Vectors are treated as rows, so m_R3 is the translation.
			struct SRows
			{
				Float4	m_R0, m_R1, m_R2, m_R3;

				explicit SRows(const CFloat4x4 &m)
				{
					const float	*f = reinterpret_cast<const float *>(&m);
					m_R0 = LoadU(f);
					m_R1 = LoadU(f + 4);
					m_R2 = LoadU(f + 8);
					m_R3 = LoadU(f + 12);
				}
			};

			// x*r0 + y*r1 + z*r2 (+ r3 | + w*r3), added in that order.
			enum EMode { kPosition, kDirection, kFull };

			// The mode decides what stands in for w: 1 for positions, 0 for directions, the
			// source's own w for full. With identity axes and m_R3 = (10, 0, 0, 1), the point (1,
			// 2, 3) becomes (11, 2, 3, 1) as a position and (1, 2, 3, 0) as a direction. There is
			// no division by the resulting w.
			template<EMode kMode>
			QW_FORCEINLINE Float4	Apply(const SRows &r, Float4 v)
			{
				Float4	acc = Add(Mul(Broadcast<0>(v), r.m_R0), Mul(Broadcast<1>(v), r.m_R1));
				acc = Add(acc, Mul(Broadcast<2>(v), r.m_R2));
				if constexpr (kMode == kPosition)
					acc = Add(acc, r.m_R3);
				else if constexpr (kMode == kFull)
					acc = Add(acc, Mul(Broadcast<3>(v), r.m_R3));
				return acc;
			}

			// Exactly 12 bytes in and out.
			QW_FORCEINLINE Float4	Load3(const void *p) { return SIMD::Load3(static_cast<const float *>(p)); }
			QW_FORCEINLINE void		Store3(void *p, Float4 v) { SIMD::Store3(static_cast<float *>(p), v); }

			template<EMode kMode>
			void	TransformStrided(const CFloat4x4 &m, const void *src, u32 srcStride, void *dst, u32 dstStride, u32 count)
			{
				const SRows	r(m);
				const u8	*s = static_cast<const u8 *>(src);
				u8			*d = static_cast<u8 *>(dst);
				for (u32 i = 0; i < count; ++i)
				{
					// Each element is read completely before it is written, so the in-place
					// overloads can pass the same pointer and stride twice. Only 12 bytes are
					// stored, which leaves whatever lies between elements untouched.
					const Float4	v = Load3(s + static_cast<ureg>(i) * srcStride);
					Store3(d + static_cast<ureg>(i) * dstStride, Apply<kMode>(r, v));
				}
			}

			// One element first when the count is odd, then pairs, prefetching the
			// pair that follows: the arrays are streamed once.
			template<EMode kMode>
			void	TransformPacked(const CFloat4x4 &m, const CFloat4 *src, CFloat4 *dst, u32 count)
			{
				const SRows	r(m);
				const float	*s = reinterpret_cast<const float *>(src);
				float		*d = reinterpret_cast<float *>(dst);
				u32			i = 0;
				// Taking the odd element first leaves an even number, so the pair loop needs no
				// tail and never reads past the end. With count 5 it handles element 0, then 1-2,
				// then 3-4.
				if (count & 1)
				{
					StoreU(d, Apply<kMode>(r, LoadU(s)));
					i = 1;
				}
				for (; i < count; i += 2)
				{
					// On the last pair this address is the end of the array, which is fine because
					// a prefetch is only a hint and does not fault.
					PrefetchOnce(s + 4 * (i + 2));
					// Both results are computed before either store, as source and destination may
					// be the same array.
					const Float4	a = Apply<kMode>(r, LoadU(s + 4 * i));
					const Float4	b = Apply<kMode>(r, LoadU(s + 4 * i + 4));
					StoreU(d + 4 * i, a);
					StoreU(d + 4 * i + 4, b);
				}
			}
		}

		void	TransformPositions(const CFloat4x4 &m, void *ptr, u32 stride, u32 count) { TransformStrided<kPosition>(m, ptr, stride, ptr, stride, count); }
		void	TransformPositions(const CFloat4x4 &m, const void *src, u32 srcStride, void *dst, u32 dstStride, u32 count) { TransformStrided<kPosition>(m, src, srcStride, dst, dstStride, count); }
		// Unlike the strided version, the packed one stores all four lanes. The output w therefore
		// comes from the matrix's last column, and the source w is ignored.
		void	TransformPositionsPacked(const CFloat4x4 &m, CFloat4 *ptr, u32 count) { TransformPacked<kPosition>(m, ptr, ptr, count); }
		void	TransformPositionsPacked(const CFloat4x4 &m, const CFloat4 *src, CFloat4 *dst, u32 count) { TransformPacked<kPosition>(m, src, dst, count); }
		void	TransformVectors(const CFloat4x4 &m, void *ptr, u32 stride, u32 count) { TransformStrided<kDirection>(m, ptr, stride, ptr, stride, count); }
		void	TransformVectors(const CFloat4x4 &m, const void *src, u32 srcStride, void *dst, u32 dstStride, u32 count) { TransformStrided<kDirection>(m, src, srcStride, dst, dstStride, count); }
		void	TransformVectorsPacked(const CFloat4x4 &m, CFloat4 *ptr, u32 count) { TransformPacked<kDirection>(m, ptr, ptr, count); }
		void	TransformVectorsPacked(const CFloat4x4 &m, const CFloat4 *src, CFloat4 *dst, u32 count) { TransformPacked<kDirection>(m, src, dst, count); }
		// Here the source w takes part, scaling m_R3.
		void	Transform4Packed(const CFloat4x4 &m, CFloat4 *ptr, u32 count) { TransformPacked<kFull>(m, ptr, ptr, count); }
		void	Transform4Packed(const CFloat4x4 &m, const CFloat4 *src, CFloat4 *dst, u32 count) { TransformPacked<kFull>(m, src, dst, count); }

		// ---- normalisation ----

		namespace
		{
			// Four vectors as columns: squared lengths summed x, y, z (, w) in order on
			// every path, so the bits never depend on which path an element takes.
			QW_FORCEINLINE Float4	Dot3(Float4 v) 
			{
				// Only lane 0 ends up holding x² + y² + z²; the other lanes hold unrelated sums.
				// Callers must therefore broadcast lane 0 of whatever they derive from it.
				const Float4	sq = Mul(v, v);
				return Add(Add(sq, Broadcast<1>(sq)), Broadcast<2>(sq));
			}

			QW_FORCEINLINE Float4	Dot4(Float4 v)
			{
				const Float4	sq = Mul(v, v);
				return Add(Add(Add(sq, Broadcast<1>(sq)), Broadcast<2>(sq)), Broadcast<3>(sq));
			}

			// The factor comes from a reciprocal square root estimate, so the length is only
			// approximately 1. All four lanes are multiplied, so a w that was loaded with the
			// vector is scaled too, though it does not count toward the length.
			QW_FORCEINLINE Float4	Normalize3One(Float4 v) { return Mul(v, Broadcast<0>(RSqrtEstimate(Dot3(v)))); }
			QW_FORCEINLINE Float4	Normalize4One(Float4 v) { return Mul(v, Broadcast<0>(RSqrtEstimate(Dot4(v)))); }

			// Four vectors at once: transpose, lengths per lane, scale.
			template<bool kFour>
			QW_FORCEINLINE void		Normalize4x(Float4 &a, Float4 &b, Float4 &c, Float4 &d)
			{
				// The transpose works on copies and serves only to compute lengths. The originals
				// stay one vector per register and are scaled directly, so nothing has to be
				// transposed back.
				Float4	x = a, y = b, z = c, w = d;
				Transpose(x, y, z, w);
				Float4	len2 = Add(Add(Mul(x, x), Mul(y, y)), Mul(z, z));
				if constexpr (kFour)
					len2 = Add(len2, Mul(w, w));
				const Float4	rs = RSqrtEstimate(len2);
				// Lane k of rs belongs to the k-th vector. For a = (3, 4, 0, 0), lane 0 of len2 is
				// 25, the estimate is about 0.2, and a becomes about (0.6, 0.8, 0, 0).
				a = Mul(a, Broadcast<0>(rs));
				b = Mul(b, Broadcast<1>(rs));
				c = Mul(c, Broadcast<2>(rs));
				d = Mul(d, Broadcast<3>(rs));
			}
		}

		void	FastNormalize3(const void *src, u32 srcStride, void *dst, u32 dstStride, u32 count)
		{
			const u8	*s = static_cast<const u8 *>(src);
			u8			*d = static_cast<u8 *>(dst);
			u32			i = 0;
			for (; i + 2 <= count; i += 2)
			{
				// Both vectors are loaded before either is stored, so the pair can be normalised
				// in place when the strides match. Load3 and Store3 keep to 12 bytes per element.
				const Float4	a = Load3(s + static_cast<ureg>(i) * srcStride);
				const Float4	b = Load3(s + static_cast<ureg>(i + 1) * srcStride);
				const Float4	na = Normalize3One(a);
				const Float4	nb = Normalize3One(b);
				Store3(d + static_cast<ureg>(i) * dstStride, na);
				Store3(d + static_cast<ureg>(i + 1) * dstStride, nb);
			}
			if (i < count)
				Store3(d + static_cast<ureg>(i) * dstStride, Normalize3One(Load3(s + static_cast<ureg>(i) * srcStride)));
		}

		void	FastNormalize3(const CFloat4 *src, CFloat4 *dst, u32 count)
		{
			const float	*s = reinterpret_cast<const float *>(src);
			float		*d = reinterpret_cast<float *>(dst);
			// Streaming stores need 16-byte alignment; an unaligned output falls back
			// to plain stores rather than faulting.
			const bool	stream = (reinterpret_cast<ureg>(d) & 15) == 0;
			auto		put = [stream](float *p, Float4 v) { if (stream) StoreStream(p, v); else StoreU(p, v); };
			u32			i = 0;
			// Steps singly until the source reaches a 64-byte boundary: starting 16 bytes past one
			// takes three elements. A source that is not 16-byte aligned never gets there, so the
			// cap of three ends the search. The later loads accept any address, so correctness
			// does not depend on it.
			while (i < count && (reinterpret_cast<ureg>(s + 4 * i) & 63) != 0 && i < 3)
			{
				put(d + 4 * i, Normalize3One(LoadU(s + 4 * i)));
				++i;
			}
			for (; i + 4 <= count; i += 4)
			{
				Float4	a = LoadU(s + 4 * i), b = LoadU(s + 4 * i + 4);
				Float4	c = LoadU(s + 4 * i + 8), e = LoadU(s + 4 * i + 12);
				Normalize4x<false>(a, b, c, e);
				put(d + 4 * i, a);
				put(d + 4 * i + 4, b);
				put(d + 4 * i + 8, c);
				put(d + 4 * i + 12, e);
			}
			for (; i < count; ++i)
				put(d + 4 * i, Normalize3One(LoadU(s + 4 * i)));
			// Streaming stores are weakly ordered. The fence makes them visible before any store
			// that follows, such as a flag telling another thread the data is ready.
			StoreFence();
		}

		namespace
		{
			// Works in groups of four, then a pair, then a single, so 7 elements split as 4 + 2 +
			// 1. Every load and store covers 16 bytes whatever the stride, so the last element
			// needs its full 16 bytes too.
			void	Normalize4Strided(const u8 *s, u32 srcStride, u8 *d, u32 dstStride, u32 count)
			{
				auto	at = [](const u8 *p, u32 stride, u32 i) { return reinterpret_cast<const float *>(p + static_cast<ureg>(i) * stride); };
				auto	out = [](u8 *p, u32 stride, u32 i) { return reinterpret_cast<float *>(p + static_cast<ureg>(i) * stride); };
				u32		i = 0;
				for (; i + 4 <= count; i += 4)
				{
					// A whole group is loaded before any of it is stored, which keeps in-place use
					// with equal strides correct.
					Float4	a = LoadU(at(s, srcStride, i)), b = LoadU(at(s, srcStride, i + 1));
					Float4	c = LoadU(at(s, srcStride, i + 2)), e = LoadU(at(s, srcStride, i + 3));
					Normalize4x<true>(a, b, c, e);
					StoreU(out(d, dstStride, i), a);
					StoreU(out(d, dstStride, i + 1), b);
					StoreU(out(d, dstStride, i + 2), c);
					StoreU(out(d, dstStride, i + 3), e);
				}
				if (i + 2 <= count)
				{
					const Float4	a = Normalize4One(LoadU(at(s, srcStride, i)));
					const Float4	b = Normalize4One(LoadU(at(s, srcStride, i + 1)));
					StoreU(out(d, dstStride, i), a);
					StoreU(out(d, dstStride, i + 1), b);
					i += 2;
				}
				if (i < count)
					StoreU(out(d, dstStride, i), Normalize4One(LoadU(at(s, srcStride, i))));
			}
		}

		void	FastNormalize4(const void *src, u32 srcStride, void *dst, u32 dstStride, u32 count)
		{
			Normalize4Strided(static_cast<const u8 *>(src), srcStride, static_cast<u8 *>(dst), dstStride, count);
		}

		void	FastNormalize4(const CFloat4 *src, CFloat4 *dst, u32 count)
		{
			// Packed arrays are simply the stride-16 case. Unlike the packed FastNormalize3, this
			// uses ordinary stores and so needs no fence.
			Normalize4Strided(reinterpret_cast<const u8 *>(src), 16, reinterpret_cast<u8 *>(dst), 16, count);
		}
	}
}
