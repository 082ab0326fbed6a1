// BC1, BC2 and BC3 block compression of BGRA8 pixels.
#include "im_compression.h"
#include "im_block_gather.h"

#include "kr_assert.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace Flarewisp
{
	namespace
	{
		// Turns BGRA8 pixels into 4x4 blocks in three stages: gather a block, find two end
		// colours, then encode every pixel as an index between them. CompressSlice collects four
		// blocks, has _ComputeColorEndpoints4 search them together, and calls the encoder that
		// EncoderOf picked for the format. The end colours are pixels of the block itself, those
		// lying farthest apart along its main colour axis. BC2 and BC3 blocks hold 8 bytes of
		// alpha followed by 8 bytes of colour, while BC1 marks transparency within the colour
		// block. The single-block functions run the same stages on one block.
		enum : u32 { B = 0, G = 1, R = 2, A = 3 };

		// IEEE square root without the C library's errno path.
		inline float	Sqrt(float x) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(x))); }

		// Drops the low bits without rounding: R 255, G 128, B 7 gives 31, 32, 0, packed as
		// 0xFC00. Different colours can therefore become equal, which the colour encoders test
		// for.
		inline u16	ToRGB565(const u8 p[4]) { return u16(((p[R] >> 3) << 11) | ((p[G] >> 2) << 5) | (p[B] >> 3)); }

		// Written byte by byte, low byte first, so the output needs no alignment and does not
		// depend on the host's byte order.
		inline void	Store16(u8 *out, u32 v) { out[0] = u8(v); out[1] = u8(v >> 8); }
		inline void	Store32(u8 *out, u32 v) { out[0] = u8(v); out[1] = u8(v >> 8); out[2] = u8(v >> 16); out[3] = u8(v >> 24); }

		// Places pixels on the segment from a to b as a fraction of its length.
		struct SSegment
		{
			// Start point, unit direction and reciprocal length of the segment, in byte units.
			float	m_A[3];
			float	m_N[3];
			float	m_Inv;

			// The two colours must differ, or the length is zero and the reciprocal infinite. The
			// encoders ensure this by returning early when the 565 values are equal.
			SSegment(const u8 a[4], const u8 b[4])
			{
				float	d[3];
				for (u32 c = 0; c < 3; ++c)
				{
					m_A[c] = float(a[c]);
					d[c] = float(b[c]) - m_A[c];
				}
				const float	len2 = ((0.0f + d[0] * d[0]) + d[1] * d[1]) + d[2] * d[2];
				m_Inv = 1.0f / Sqrt(len2);
				for (u32 c = 0; c < 3; ++c)
					m_N[c] = d[c] * m_Inv;
			}

			// Position 0..steps; pixels off the segment are clamped onto it.
			u32		Position(const u8 p[4], u32 steps) const
			{
				// The dot product with the unit direction is a distance from a; multiplied by the
				// reciprocal length it becomes a fraction, 0 at a and 1 at b.
				const float	proj = ((float(p[0]) - m_A[0]) * m_N[0] + (float(p[1]) - m_A[1]) * m_N[1]) + (float(p[2]) - m_A[2]) * m_N[2];
				const float	s = proj * m_Inv;
				// Half a step is added so that truncation rounds to the nearest step. On a segment
				// from 0 to 30 in one channel, value 14 with 3 steps gives 1.4 + 0.5 = 1.9, so
				// position 1.
				const float	pos = s * float(steps) + 0.5f;
				// Written as a negation so that NaN also ends here and never reaches the integer
				// conversion.
				if (!(pos > 0.0f))
					return 0;
				const u32	i = pos >= float(steps) ? steps : u32(pos);
				return i;
			}
		};

		template<typename _Fn>
		inline u32	PackIndices2(_Fn &&indexOf)
		{
			// Runs from pixel 15 down so that pixel 0 ends in the lowest two bits. indexOf must
			// return 0 to 3, or it would spill into its neighbour.
			u32	bits = 0;
			for (u32 i = 16; i-- > 0; )
				bits = (bits << 2) | indexOf(i);
			return bits;
		}

		// 3-bit indices into bytes 2-7, pixel 0 lowest.
		inline void	PackIndices3(const u8 idx[16], u8 out[8])
		{
			// Sixteen 3-bit indices fill 48 bits, exactly the six bytes written. Bytes 0 and 1
			// belong to the endpoints and are left alone.
			u64	bits = 0;
			for (u32 i = 16; i-- > 0; )
				bits = (bits << 3) | idx[i];
			for (u32 k = 0; k < 6; ++k)
				out[2 + k] = u8(bits >> (8 * k));
		}

		// Encodes one block from its endpoints.
		typedef void	(*FBlockEncoder)(const u8 block[64], const u8 low[4], const u8 high[4], u8 *out);

		void	EncodeBC2(const u8 block[64], const u8 low[4], const u8 high[4], u8 *out)
		{
			// Alpha is stored directly with 4 bits per pixel, one 16-bit word per row and the
			// leftmost pixel in the low bits. The low half is cut off: alpha 200 is stored as 12.
			for (u32 r = 0; r < 4; ++r)
			{
				u32	row = 0;
				for (u32 c = 4; c-- > 0; )
					row = (row << 4) | (block[(r * 4 + c) * 4 + A] >> 4);
				Store16(out + r * 2, row);
			}
			CImageCompressionDXT::_CompressColorBlock(block, low, high, out + 8);
		}

		void	EncodeBC3(const u8 block[64], const u8 low[4], const u8 high[4], u8 *out)
		{
			const u8	a = block[A];
			bool		constant = true;
			for (u32 i = 1; i < 16 && constant; ++i)
				constant = block[i * 4 + A] == a;
			// With equal endpoints and index 0 everywhere, each pixel decodes to this exact alpha,
			// so no search is needed.
			if (constant)
			{
				out[0] = a;
				out[1] = a;
				memset(out + 2, 0, 6);
			}
			else
			{
				out[0] = 255;
				out[1] = 0;
				CImageCompressionDXT::_CompressAlphaBlock(block, out);
			}
			CImageCompressionDXT::_CompressColorBlock(block, low, high, out + 8);
		}

		// An sRGB format shares the encoder of its plain twin, because the bytes are compressed as
		// they stand. An unsupported format gives null and a block size of 0.
		FBlockEncoder	EncoderOf(CImage::EFormat format, u32 &blockBytes)
		{
			switch (format)
			{
			case CImage::Format_BC1:
			case CImage::Format_BC1_sRGB:
				blockBytes = 8;
				return &CImageCompressionDXT::_CompressColorBlockBC1;
			case CImage::Format_BC2:
			case CImage::Format_BC2_sRGB:
				blockBytes = 16;
				return &EncodeBC2;
			case CImage::Format_BC3:
			case CImage::Format_BC3_sRGB:
				blockBytes = 16;
				return &EncodeBC3;
			default:
				blockBytes = 0;
				return nullptr;
			}
		}

		// Walks one slice four blocks at a time (the endpoint searches run
		// together): rows read in place when both sides are multiples of 4,
		// gathered with edge replication otherwise.
		u8		*CompressSlice(const u8 *src, u8 *dst, const CUint2 &size, FBlockEncoder encode, u32 blockBytes)
		{
			u8			blocks[4][64];
			const u8	*ptrs[4] = { blocks[0], blocks[1], blocks[2], blocks[3] };
			u8			low[4][4], high[4][4];
			const bool	aligned = (size.x() & 3) == 0 && (size.y() & 3) == 0;
			const u64	rowBytes = u64(size.x()) * 4;
			u32			pending = 0;
			// Searches and encodes the collected blocks, then empties the batch. Blocks are
			// written in the order they were gathered, which keeps the output in row order.
			auto	flush = [&]()
			{
				if (pending == 0)
					return;
				// The search reads four blocks regardless, so unused slots get a copy of the first
				// instead of uninitialised bytes. Their results are not encoded.
				for (u32 b = pending; b < 4; ++b)
					memcpy(blocks[b], blocks[0], 64);
				CImageCompressionDXT::_ComputeColorEndpoints4(ptrs, low, high);
				for (u32 b = 0; b < pending; ++b)
				{
					encode(blocks[b], low[b], high[b], dst);
					dst += blockBytes;
				}
				pending = 0;
			};
			for (u32 y = 0; y < size.y(); y += 4)
			{
				for (u32 x = 0; x < size.x(); x += 4)
				{
					u8	*block = blocks[pending];
					if (aligned)
					{
						const u8	*p = src + y * rowBytes + u64(x) * 4;
						for (u32 r = 0; r < 4; ++r)
							memcpy(block + r * 16, p + r * rowBytes, 16);
					}
					else
						CImageCompressionDXT::_ExtractBlock(src, size, CUint2(x, y), block);
					if (++pending == 4)
						flush();
				}
			}
			// Batches run on across row ends, so a remainder can exist at the end of the slice
			// alone: 20 x 12 pixels make 15 blocks, three full batches and one of 3.
			flush();
			return dst;
		}
	}

	//----------------------------------------------------------------------------

	void	CImageCompressionDXT::_ExtractBlock(const u8 *src, const CUint2 &size, const CUint2 &origin, u8 block[64])
	{
		ImagingBlocks::GatherClamped<4>(src, size, origin, block);
	}

	namespace
	{
		// The endpoint search in three stages, so that the power iteration, a
		// long chain of dependent operations, can run for four blocks at once in
		// the lanes of one register with the same single-precision operations.
		struct SEndpointSearch
		{
			// The mean stays on the 0 to 255 scale, while the covariance is taken from differences
			// scaled to 0 to 1. The matrix is symmetric, so six values describe it.
			float	m_Mean[3];
			float	m_Cov[6];		// bb, gb, rb, gg, rg, rr
			float	m_V[3];
			bool	m_Done;			// endpoints already known (single colour)
		};

		// Gathers the range, mean and covariance and picks a start vector for the iteration. For a
		// single-colour block it writes low and high and leaves the other search fields unset, so
		// m_Done must be tested before they are used.
		void	PrepareSearch(const u8 block[64], SEndpointSearch &search, u8 low[4], u8 high[4])
		{
			u32	mn[4] = { 255, 255, 255, 255 };
			u32	mx[4] = { 0, 0, 0, 0 };
			u32	sum[3] = { 0, 0, 0 };
			for (u32 i = 0; i < 16; ++i)
			{
				const u8	*p = block + i * 4;
				for (u32 c = 0; c < 4; ++c)
				{
					mn[c] = p[c] < mn[c] ? p[c] : mn[c];
					mx[c] = p[c] > mx[c] ? p[c] : mx[c];
				}
				for (u32 c = 0; c < 3; ++c)
					sum[c] += p[c];
			}
			// Alpha is left out: a block of one colour with varying alpha still counts as done,
			// and low and high then carry its smallest and largest alpha.
			search.m_Done = mn[B] == mx[B] && mn[G] == mx[G] && mn[R] == mx[R];
			if (search.m_Done)
			{
				for (u32 c = 0; c < 4; ++c)
				{
					low[c] = u8(mn[c]);
					high[c] = u8(mx[c]);
				}
				return;
			}
			float	*mean = search.m_Mean;
			for (u32 c = 0; c < 3; ++c)
				mean[c] = float(sum[c]) * 0.0625f;
			float	*cov = search.m_Cov;
			for (u32 c = 0; c < 6; ++c)
				cov[c] = 0.0f;
			const float	k = 1.0f / 255.0f;
			for (u32 i = 0; i < 16; ++i)
			{
				const u8	*p = block + i * 4;
				const float	db = (mean[B] - float(p[B])) * k;
				const float	dg = (mean[G] - float(p[G])) * k;
				const float	dr = (mean[R] - float(p[R])) * k;
				cov[0] += db * db;
				cov[1] += dg * db;
				cov[2] += dr * db;
				cov[3] += dg * dg;
				cov[4] += dr * dg;
				cov[5] += dr * dr;
			}
			for (u32 c = 0; c < 6; ++c)
				cov[c] *= 0.0625f;
			const float	span[3] = { float(mx[B] - mn[B]), float(mx[G] - mn[G]), float(mx[R] - mn[R]) };
			float	*v = search.m_V;
			// The start is the diagonal of the colour box multiplied by the covariance, which
			// already turns it towards the main axis and gives opposing channels their signs.
			v[0] = (cov[0] * span[0] + cov[1] * span[1]) + cov[2] * span[2];
			v[1] = (cov[1] * span[0] + cov[3] * span[1]) + cov[4] * span[2];
			v[2] = (cov[2] * span[0] + cov[4] * span[1]) + cov[5] * span[2];
			// The product can vanish although the colours differ. If red falls exactly as blue
			// rises over equal spans, their terms cancel. The unequal offsets 0.5, 1 and 1.5 break
			// that symmetry, so the iteration has a direction to amplify.
			if (!(((0.0f + v[0] * v[0]) + v[1] * v[1]) + v[2] * v[2] > 0.01f))
			{
				v[0] = span[0] + 0.5f;
				v[1] = span[1] + 1.0f;
				v[2] = span[2] + 1.5f;
			}
		}

		// 16 steps of v = normalise(C v). False when the vector vanished: no axis
		// is left to follow.
		bool	PowerIterate(SEndpointSearch &search)
		{
			const float	*cov = search.m_Cov;
			float	*v = search.m_V;
			for (u32 it = 0; it < 16; ++it)
			{
				// Multiplying by the matrix stretches the vector most along the main axis, so
				// repeated steps turn it that way. Normalising each time keeps the values from
				// shrinking towards zero.
				const float	w0 = (cov[0] * v[0] + cov[1] * v[1]) + cov[2] * v[2];
				const float	w1 = (cov[1] * v[0] + cov[3] * v[1]) + cov[4] * v[2];
				const float	w2 = (cov[2] * v[0] + cov[4] * v[1]) + cov[5] * v[2];
				const float	len2 = ((0.0f + w0 * w0) + w1 * w1) + w2 * w2;
				const float	inv = 1.0f / Sqrt(len2);
				// NaN fails these comparisons too, so a broken vector is reported rather than used
				// as an axis.
				if (!(len2 > 0.0f && inv < INFINITY))
					return false;
				v[0] = w0 * inv;
				v[1] = w1 * inv;
				v[2] = w2 * inv;
			}
			return true;
		}

		// The same steps for four searches, one per lane; `valid` flags the lanes
		// that never vanished.
		void	PowerIterate4(SEndpointSearch *const searches[4], bool valid[4])
		{
			// Each register holds one coefficient of all four searches, so lane n belongs to
			// searches[n] throughout.
			__m128	c[6], v[3];
			for (u32 k = 0; k < 6; ++k)
				c[k] = _mm_setr_ps(searches[0]->m_Cov[k], searches[1]->m_Cov[k], searches[2]->m_Cov[k], searches[3]->m_Cov[k]);
			for (u32 k = 0; k < 3; ++k)
				v[k] = _mm_setr_ps(searches[0]->m_V[k], searches[1]->m_V[k], searches[2]->m_V[k], searches[3]->m_V[k]);
			const __m128	one = _mm_set1_ps(1.0f);
			const __m128	zero = _mm_setzero_ps();
			const __m128	inf = _mm_set1_ps(INFINITY);
			// Starts with all bits set and is only narrowed. A lane that vanishes keeps computing
			// meaningless values, but its later steps cannot make it valid again; the scalar
			// version returns at that point instead.
			__m128	ok = _mm_castsi128_ps(_mm_set1_epi32(-1));
			for (u32 it = 0; it < 16; ++it)
			{
				const __m128	w0 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(c[0], v[0]), _mm_mul_ps(c[1], v[1])), _mm_mul_ps(c[2], v[2]));
				const __m128	w1 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(c[1], v[0]), _mm_mul_ps(c[3], v[1])), _mm_mul_ps(c[4], v[2]));
				const __m128	w2 = _mm_add_ps(_mm_add_ps(_mm_mul_ps(c[2], v[0]), _mm_mul_ps(c[4], v[1])), _mm_mul_ps(c[5], v[2]));
				const __m128	len2 = _mm_add_ps(_mm_add_ps(_mm_add_ps(zero, _mm_mul_ps(w0, w0)), _mm_mul_ps(w1, w1)), _mm_mul_ps(w2, w2));
				const __m128	inv = _mm_div_ps(one, _mm_sqrt_ps(len2));
				ok = _mm_and_ps(ok, _mm_and_ps(_mm_cmpgt_ps(len2, zero), _mm_cmplt_ps(inv, inf)));
				v[0] = _mm_mul_ps(w0, inv);
				v[1] = _mm_mul_ps(w1, inv);
				v[2] = _mm_mul_ps(w2, inv);
			}
			alignas(16) float	out[3][4];
			for (u32 k = 0; k < 3; ++k)
				_mm_store_ps(out[k], v[k]);
			const int	mask = _mm_movemask_ps(ok);
			for (u32 lane = 0; lane < 4; ++lane)
			{
				// Bit n of the mask is lane n. Where several lanes point to the same search they
				// hold equal results, so writing them back repeatedly does no harm.
				valid[lane] = ((mask >> lane) & 1) != 0;
				for (u32 k = 0; k < 3; ++k)
					searches[lane]->m_V[k] = out[k][lane];
			}
		}

		// The pixels with the smallest and largest projection on the axis; ties
		// keep the earlier pixel. Without an axis the block becomes one colour.
		void	FinishSearch(const u8 block[64], const SEndpointSearch &search, bool valid, u8 low[4], u8 high[4])
		{
			if (!valid)
			{
				// Equal endpoints send the colour encoders down their single-colour path, which
				// needs no segment.
				memcpy(low, block, 4);
				memcpy(high, block, 4);
				return;
			}
			const float	*mean = search.m_Mean;
			const float	*v = search.m_V;
			float	pMin = INFINITY;
			float	pMax = -INFINITY;
			u32		iMin = 0;
			u32		iMax = 0;
			for (u32 i = 0; i < 16; ++i)
			{
				const u8	*p = block + i * 4;
				const float	proj = ((float(p[B]) - mean[B]) * v[0] + (float(p[G]) - mean[G]) * v[1]) + (float(p[R]) - mean[R]) * v[2];
				// The infinities above make the first pixel set both ends. Later pixels must be
				// strictly beyond them.
				if (proj < pMin)
				{
					pMin = proj;
					iMin = i;
				}
				if (proj > pMax)
				{
					pMax = proj;
					iMax = i;
				}
			}
			// Copies whole pixels, so the end colours occur in the block and are not points
			// computed on the axis.
			memcpy(low, block + iMin * 4, 4);
			memcpy(high, block + iMax * 4, 4);
		}
	}

	void	CImageCompressionDXT::_ComputeColorEndpoints(const u8 block[64], u8 low[4], u8 high[4])
	{
		SEndpointSearch	search;
		PrepareSearch(block, search, low, high);
		if (!search.m_Done)
			FinishSearch(block, search, PowerIterate(search), low, high);
	}

	void	CImageCompressionDXT::_ComputeColorEndpoints4(const u8 *const blocks[4], u8 low[4][4], u8 high[4][4])
	{
		SEndpointSearch	search[4];
		SEndpointSearch	*lanes[4];
		u32		pending = 0;
		for (u32 b = 0; b < 4; ++b)
		{
			PrepareSearch(blocks[b], search[b], low[b], high[b]);
			// Packs the unfinished searches into the first lanes, so single-colour blocks take no
			// part in the iteration.
			if (!search[b].m_Done)
				lanes[pending++] = &search[b];
		}
		if (pending == 0)
			return;
		for (u32 b = pending; b < 4; ++b)
			lanes[b] = lanes[0];		// idle lanes repeat a live one
		bool	valid[4];
		PowerIterate4(lanes, valid);
		for (u32 b = 0; b < 4; ++b)
		{
			if (search[b].m_Done)
				continue;
			// Finds the lane that carried this block. Every unfinished search was given one, so
			// the loop ends, and the idle repeats come after the real lanes.
			u32	lane = 0;
			while (lanes[lane] != &search[b])
				++lane;
			FinishSearch(blocks[b], search[b], valid[lane], low[b], high[b]);
		}
	}

	void	CImageCompressionDXT::_CompressColorBlock(const u8 block[64], const u8 low[4], const u8 high[4], u8 out[8])
	{
		const u16	qa = ToRGB565(low);
		const u16	qb = ToRGB565(high);
		// Colours that differ by less than the 565 precision meet here. Index 0 everywhere
		// reproduces the shared colour, and the segment, which could have zero length, is not
		// built.
		if (qa == qb)
		{
			Store16(out, qa);
			Store16(out + 2, qa);
			Store32(out + 4, 0);
			return;
		}
		// The larger value is stored first, the order that means four colours in BC1. Exchanging
		// the endpoints reverses the palette, so the index map is reversed as well.
		const bool	exchanged = qb >= qa;
		// Positions run from low to high, but the palette lists both ends first and then the two
		// blends. Position 1 is thus index 2 when low is stored first, and index 3 when it is
		// stored second.
		static const u8	kDirect[4] = { 0, 2, 3, 1 };
		static const u8	kExchanged[4] = { 1, 3, 2, 0 };
		const u8	*map = exchanged ? kExchanged : kDirect;
		const SSegment	seg(low, high);
		const u32	bits = PackIndices2([&](u32 i) { return u32(map[seg.Position(block + i * 4, 3)]); });
		Store16(out, exchanged ? qb : qa);
		Store16(out + 2, exchanged ? qa : qb);
		Store32(out + 4, bits);
	}

	void	CImageCompressionDXT::_CompressColorBlockBC1(const u8 block[64], const u8 low[4], const u8 high[4], u8 out[8])
	{
		// Alpha 127 counts as opaque.
		auto	transparent = [block](u32 i) { return block[i * 4 + A] < 127; };
		const u16	qa = ToRGB565(low);
		const u16	qb = ToRGB565(high);
		// In BC1, equal endpoints select the three-colour mode, where index 3 is transparent, so
		// one colour and cut-out pixels fit the same block.
		if (qa == qb)
		{
			const u16	q = ToRGB565(block);
			Store16(out, q);
			Store16(out + 2, q);
			Store32(out + 4, PackIndices2([&](u32 i) { return transparent(i) ? 3u : 0u; }));
			return;
		}
		u32	transparentCount = 0;
		for (u32 i = 0; i < 16; ++i)
			transparentCount += transparent(i) ? 1 : 0;
		const SSegment	seg(low, high);
		u32	bits;
		if (transparentCount != 0)
		{
			// The smaller value goes first to select the three-colour mode. Two steps give three
			// positions, the middle one being index 2, and index 3 is kept for transparent pixels.
			static const u8	kDirect[3] = { 0, 2, 1 };
			static const u8	kSwapped[3] = { 1, 2, 0 };
			const u8	*map = qb < qa ? kSwapped : kDirect;
			bits = PackIndices2([&](u32 i) { return transparent(i) ? 3u : u32(map[seg.Position(block + i * 4, 2)]); });
			Store16(out, qa < qb ? qa : qb);
			Store16(out + 2, qa < qb ? qb : qa);
		}
		else
		{
			// Without transparent pixels the larger value goes first, so index 3 is a second blend
			// instead of transparency.
			static const u8	kDirect[4] = { 0, 2, 3, 1 };
			static const u8	kSwapped[4] = { 1, 3, 2, 0 };
			const u8	*map = qb >= qa ? kSwapped : kDirect;
			bits = PackIndices2([&](u32 i) { return u32(map[seg.Position(block + i * 4, 3)]); });
			Store16(out, qa > qb ? qa : qb);
			Store16(out + 2, qa > qb ? qb : qa);
		}
		Store32(out + 4, bits);
	}

	// The order of the two endpoints selects the palette. Larger first gives eight values between
	// them; otherwise there are six, plus exact 0 and 255. The second form is used when a block
	// contains both extremes.
	void	CImageCompressionDXT::_CompressAlphaBlock(const u8 block[64], u8 out[8])
	{
		u32	lo = 255;
		u32	hi = 0;
		u32	innerLo = 255;
		u32	innerHi = 0;
		for (u32 i = 0; i < 16; ++i)
		{
			const u32	a = block[i * 4 + A];
			lo = a < lo ? a : lo;
			hi = a > hi ? a : hi;
			// Inner bounds ignore the exact extremes, since the six-value palette supplies those
			// without spending an endpoint on them.
			if (a != 0 && a != 255)
			{
				innerLo = a < innerLo ? a : innerLo;
				innerHi = a > innerHi ? a : innerHi;
			}
		}
		u8	idx[16] = {};
		if (!(lo == 0 && hi == 255))
		{
			out[0] = u8(hi);
			out[1] = u8(lo);
			if (lo != hi)
			{
				const float	scale = 1.0f / float(hi - lo);
				for (u32 i = 0; i < 16; ++i)
				{
					// Scales to seven steps with a rounding offset of about 0.58 of a step. For
					// alphas from 100 to 170, value 140 gives (0.571 + 0.083) * 7 = 4.58, so c = 4
					// and index 4, which decodes to (4 * 170 + 3 * 100) / 7 = 140.
					const u32	c = u32((float(block[i * 4 + A] - lo) * scale + 0.083333336f) * 7.0f);
					idx[i] = u8(c == 0 ? 1 : c >= 7 ? 0 : 8 - c);
				}
			}
		}
		else
		{
			// Both extremes present: six interpolated values between the inner
			// ones, with 0 and 255 exact. Without inner values the palette runs 0 to 255.
			if (innerLo > innerHi)
			{
				innerLo = 0;
				innerHi = 255;
			}
			// Smaller first, or equal, is what selects the six-value palette.
			out[0] = u8(innerLo);
			out[1] = u8(innerHi);
			static const u8	kSix[6] = { 0, 2, 3, 4, 5, 1 };
			// With a single inner value the scale is unused, because the loop gives such pixels
			// index 1; the test avoids dividing by zero.
			const float	scale = innerHi != innerLo ? 1.0f / float(innerHi - innerLo) : 0.0f;
			for (u32 i = 0; i < 16; ++i)
			{
				const u32	a = block[i * 4 + A];
				// Values near the extremes snap to them: up to 15 becomes 0 and from 240 becomes
				// 255. What remains is at least innerLo, so the unsigned subtraction below cannot
				// wrap.
				if (a <= 15)
					idx[i] = 6;
				else if (a >= 240)
					idx[i] = 7;
				else if (innerLo == innerHi)
					idx[i] = 1;
				else
				{
					// Five steps with an offset of 0.625 of a step. With inner values 50 and 150,
					// alpha 90 gives (0.4 + 0.125) * 5 = 2.6, so b = 2 and index 3, which decodes
					// to (3 * 50 + 2 * 150) / 5 = 90.
					const u32	b = u32((float(a - innerLo) * scale + 0.125f) * 5.0f);
					idx[i] = kSix[b < 5 ? b : 5];
				}
			}
		}
		PackIndices3(idx, out);
	}

	//----------------------------------------------------------------------------

	void	CImageCompressionDXT::CompressBlockBC1(const u8 block[64], u8 out[8])
	{
		u8	low[4], high[4];
		_ComputeColorEndpoints(block, low, high);
		_CompressColorBlockBC1(block, low, high, out);
	}

	void	CImageCompressionDXT::CompressBlockBC2(const u8 block[64], u8 out[16])
	{
		u8	low[4], high[4];
		_ComputeColorEndpoints(block, low, high);
		EncodeBC2(block, low, high, out);
	}

	void	CImageCompressionDXT::CompressBlockBC3(const u8 block[64], u8 out[16])
	{
		u8	low[4], high[4];
		_ComputeColorEndpoints(block, low, high);
		EncodeBC3(block, low, high, out);
	}

	bool	CImageCompressionDXT::Compress(const void *src, void *dst, CImage::EFormat format, const CUint2 &size)
	{
		return Compress(src, dst, format, CUint3(size.x(), size.y(), 1));
	}

	bool	CImageCompressionDXT::Compress(const void *src, void *dst, CImage::EFormat format, const CUint3 &size)
	{
		u32		blockBytes = 0;
		const FBlockEncoder	encode = EncoderOf(format, blockBytes);
		// Any format other than the BC1 to BC3 family asserts and returns false before a byte is
		// written.
		if (encode == nullptr)
		{
			QW_RELEASE_ASSERT_NOT_REACHED();
			return false;
		}
		const u8	*in = static_cast<const u8*>(src);
		u8			*out = static_cast<u8*>(dst);
		// Source rows and slices must be packed without padding, at 4 bytes per pixel.
		const u64	sliceBytes = u64(size.x()) * size.y() * 4;
		// The output pointer is carried from slice to slice, so their blocks follow without gaps.
		// Partial blocks take full space: a 20 x 10 slice in BC1 is 5 x 3 blocks of 8 bytes, 120
		// in all, and dst must have room for them.
		for (u32 z = 0; z < size.z(); ++z)
			out = CompressSlice(in + z * sliceBytes, out, CUint2(size.x(), size.y()), encode, blockBytes);
		return true;
	}
}
