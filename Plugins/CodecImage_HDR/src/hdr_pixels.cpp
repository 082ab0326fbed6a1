// RGBE pixels to half floats and back, and the three scanline schemes.
#include "hdr_internal.h"

#include "mt_fastmaths.h"
#include "mt_half_float_bulk.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace Flarewisp
{
	namespace HDR
	{
		namespace
		{
			// Pixels converted a batch at a time (about 3 KiB of stack).
			constexpr u32	kBatch = 128;
			// Largest finite half float. Clamping to it keeps bright pixels finite: byte 200 with
			// E = 145 is 200 x 2^9 = 102400 and becomes 65504.
			constexpr float	kMaxHalf = 65504.0f;
			// Widest row written as components. The row's head stores the width in two bytes, and
			// up to 32767 the high byte stays below 128. The brightest byte of a written pixel is
			// at least 128, so below this limit a plain pixel starting 2, 2 can't spell the row's
			// width and pass for a head.
			constexpr u32	kComponentMaxWidth = 32767;

			// byte x 2^(E - 136) x scale for a batch gathered as four planes.
			void	BatchToHalf(const u8 *r, const u8 *g, const u8 *b, const u8 *e, u32 step, u16 *dst, u32 count, float scale)
			{
				float	powers[kBatch];
				float	texels[kBatch * 4];
				for (u32 i = 0; i < count; ++i)
					powers[i] = float(e[i * step]) - 136.0f;
				// Converts in place: `powers` goes in as exponents and comes out as powers of two.
				// The 136 is the exponent bias 128 plus 8 for a byte counted in 256ths, so E = 129
				// gives 2^-7 and byte 128 becomes 1.0.
				FastMaths::Exp2(powers, powers, count);
				for (u32 i = 0; i < count; ++i)
				{
					const float	p = powers[i];
					const u8	c[3] = { r[i * step], g[i * step], b[i * step] };
					for (u32 k = 0; k < 3; ++k)
					{
						const float	v = float(c[k]) * p * scale;
						// Written so that a NaN fails the comparison too and ends up at the clamp
						// value.
						texels[i * 4 + k] = v < kMaxHalf ? v : kMaxHalf;
					}
					// RGBE carries no alpha, so each texel is made opaque.
					texels[i * 4 + 3] = 1.0f;
				}
				HalfFloat::Bulk::FromFloats(texels, dst, count * 4);
			}
		}

		// Interleaved source: the four component pointers start one byte apart and step by 4.
		// `dst` receives four halves a pixel.
		void	PixelsToHalf(const u8 *rgbe, u16 *dst, u32 count, float scale)
		{
			for (u32 done = 0; done < count; done += kBatch)
			{
				const u32	n = count - done < kBatch ? count - done : kBatch;
				const u8	*p = rgbe + u64(done) * 4;
				BatchToHalf(p, p + 1, p + 2, p + 3, 4, dst + u64(done) * 4, n, scale);
			}
		}

		// Planar source: `planeStride` separates the components and stays the full plane length,
		// while `done` moves all four pointers along their planes together.
		void	PlanesToHalf(const u8 *planes, u32 planeStride, u16 *dst, u32 count, float scale)
		{
			for (u32 done = 0; done < count; done += kBatch)
			{
				const u32	n = count - done < kBatch ? count - done : kBatch;
				const u8	*p = planes + done;
				BatchToHalf(p, p + planeStride, p + 2 * u64(planeStride), p + 3 * u64(planeStride), 1, dst + u64(done) * 4, n, scale);
			}
		}

		// Fills two views of each pixel: `m_Key`, the floats the repeat search compares, and
		// `m_RGBE`, the bytes written. Colour is multiplied by alpha first, so (1, 0.5, 0.25) at
		// alpha 0.5 is stored as (0.5, 0.25, 0.125).
		void	PrepareScanline(const float *rgba, SEncodedPixel *out, u32 count)
		{
			for (u32 i = 0; i < count; ++i)
			{
				const float	*t = rgba + u64(i) * 4;
				const float	a = t[3];
				float		c[3];
				for (u32 k = 0; k < 3; ++k)
				{
					const float	v = t[k] * a;
					// NaN and negatives to 0, infinities to the largest float.
					c[k] = v > 0.0f ? (v < FLT_MAX ? v : FLT_MAX) : 0.0f;
					out[i].m_Key[k] = c[k];
				}
				out[i].m_Key[3] = a * a;
				const float	m = c[0] > c[1] ? (c[0] > c[2] ? c[0] : c[2]) : (c[1] > c[2] ? c[1] : c[2]);
				// Near-black becomes four zero bytes, but the keys set above keep their tiny
				// values, so two such pixels can still compare as different.
				if (m < 1e-32f)
				{
					memset(out[i].m_RGBE, 0, 4);
					continue;
				}
				int			e = 0;
				// m = f x 2^e with f in [0.5, 1), so the brightest channel lands on 128 to 255.
				// For m = 1, f = 0.5 and e = 1, giving byte 128 and E = 129. A brightest byte of
				// at least 128 also means that no pixel written here reads as a 1, 1, 1 marker.
				const float	f = std::frexp(m, &e);
				for (u32 k = 0; k < 3; ++k)
				{
					const float	v = c[k] * f * 256.0f / m;
					out[i].m_RGBE[k] = u8(v < 255.0f ? v : 255.0f);
				}
				out[i].m_RGBE[3] = u8(e + 128);
			}
		}

		namespace
		{
			// Compares the premultiplied floats, not the bytes, so pixels that differ only below
			// RGBE precision do not form a run.
			bool	SameColour(const SEncodedPixel &a, const SEncodedPixel &b) { return a.m_Key[0] == b.m_Key[0] && a.m_Key[1] == b.m_Key[1] && a.m_Key[2] == b.m_Key[2]; }
			bool	SameColourAndAlpha(const SEncodedPixel &a, const SEncodedPixel &b) { return SameColour(a, b) && a.m_Key[3] == b.m_Key[3]; }

			u64		EncodeFlat(const SEncodedPixel *pixels, u32 width, u8 *out)
			{
				for (u32 x = 0; x < width; ++x)
					memcpy(out + u64(x) * 4, pixels[x].m_RGBE, 4);
				return u64(width) * 4;
			}

			// A run opens only on three pixels equal in colour and alpha, then extends on colour
			// alone. It replaces at least three pixels by one pixel and its markers, so the result
			// stays within 4 x width bytes.
			u64		EncodePixelRepeat(const SEncodedPixel *pixels, u32 width, u8 *out)
			{
				u64	n = 0;
				u32	p = 0;
				while (p < width)
				{
					if (p + 2 < width && SameColourAndAlpha(pixels[p + 1], pixels[p]) && SameColourAndAlpha(pixels[p + 2], pixels[p]))
					{
						u32	count = 0;
						while (count < width - p - 1 && SameColour(pixels[p + 1 + count], pixels[p]))
							++count;
						memcpy(out + n, pixels[p].m_RGBE, 4);
						n += 4;
						// The count in base 256, least significant byte first.
						for (u32 left = count; left != 0; left >>= 8)
						{
							// 299 repeats give markers 43 and 1, since 43 + 1 x 256 = 299. A count
							// of 256 gives 0 and 1: a zero low byte must be written to keep the
							// next one in its place.
							const u8	marker[4] = { 1, 1, 1, u8(left) };
							memcpy(out + n, marker, 4);
							n += 4;
						}
						p += count + 1;
						continue;
					}
					// Plain pixels up to where three equal colours begin.
					u32	k = 1;
					// `k` starts at 1 so the loop advances even when three equal colours that
					// differ in alpha begin at `p` itself.
					while (p + k < width && !(p + k + 2 < width && SameColour(pixels[p + k + 1], pixels[p + k]) && SameColour(pixels[p + k + 2], pixels[p + k])))
						++k;
					for (u32 i = 0; i < k; ++i)
						memcpy(out + n + u64(i) * 4, pixels[p + i].m_RGBE, 4);
					n += u64(k) * 4;
					p += k;
				}
				return n;
			}

			// Codes above 128 are runs of code - 128 equal bytes, the others literal lengths, as
			// DecodeComponents reads them. Hence the two limits: 127 for a run (code 255) and 128
			// for a literal.
			u64		EncodePlane(const u8 *bytes, u32 count, u8 *out)
			{
				u64	n = 0;
				u32	s = 0;
				while (s < count)
				{
					const u32	left = count - s;
					if (left >= 3 && bytes[s + 1] == bytes[s] && bytes[s + 2] == bytes[s])
					{
						const u32	limit = left < 127 ? left : 127;
						u32			run = 3;
						while (run < limit && bytes[s + run] == bytes[s])
							++run;
						out[n++] = u8(128 + run);
						out[n++] = bytes[s];
						s += run;
						continue;
					}
					const u32	limit = left < 128 ? left : 128;
					u32			j = 1;
					while (j + 2 < limit && !(bytes[s + j + 1] == bytes[s + j] && bytes[s + j + 2] == bytes[s + j]))
						++j;
					// The search stops when fewer than three bytes remain before the limit. No run
					// can start there, so the literal takes them: five distinct bytes stop at j =
					// 3 and still go out as one literal of 5.
					const u32	literal = j + 2 < limit ? j : limit;
					out[n++] = u8(literal);
					memcpy(out + n, bytes + s, literal);
					n += literal;
					s += literal;
				}
				return n;
			}

			// `planes` must hold 4 x width bytes and receives the transposed components. Each is
			// encoded on its own, so no run crosses from one component into the next.
			u64		EncodeComponents(const SEncodedPixel *pixels, u32 width, u8 *planes, u8 *out)
			{
				for (u32 x = 0; x < width; ++x)
					for (u32 c = 0; c < 4; ++c)
						planes[u64(c) * width + x] = pixels[x].m_RGBE[c];
				const u8	head[4] = { 2, 2, u8(width >> 8), u8(width) };
				memcpy(out, head, 4);
				u64	n = 4;
				for (u32 c = 0; c < 4; ++c)
					n += EncodePlane(planes + u64(c) * width, width, out + n);
				return n;
			}
		}

		u64		MaxScanlineBytes(EScheme scheme, u32 width)
		{
			// Worst case: a 4-byte head, then four planes of pure literals with one code byte per
			// 128 bytes. Width 70 gives (1 + 70 + 1) x 4 = 288.
			if (scheme == Scheme_Adaptive && width <= kComponentMaxWidth)
				return (1 + u64(width) + (u64(width) + 127) / 128) * 4;
			return u64(width) * 4;
		}

		u64		EncodeScanline(EScheme scheme, const SEncodedPixel *pixels, u32 width, u8 *planes, u8 *out)
		{
			if (scheme == Scheme_Flat)
				return EncodeFlat(pixels, width, out);
			if (scheme == Scheme_PixelRepeat || width > kComponentMaxWidth)
				return EncodePixelRepeat(pixels, width, out);
			// Component encoding, replaced in place by pixel-repeat encoding when
			// that is strictly smaller (it never takes more than 4 x width, which
			// `planes` holds).
			const u64	component = EncodeComponents(pixels, width, planes, out);
			// The component bytes are already in `out`, so `planes` is free to be overwritten. The
			// order matters: EncodeComponents needs `planes` for its own transposition.
			const u64	repeat = EncodePixelRepeat(pixels, width, planes);
			if (repeat < component)
			{
				memcpy(out, planes, repeat);
				return repeat;
			}
			return component;
		}

		EScheme	SchemeOf(u32 saveFlags)
		{
			switch (saveFlags & 3)
			{
			// Only the two low bits choose; 0 and 3 both mean pixel-repeat.
			case 1:		return Scheme_Adaptive;
			case 2:		return Scheme_Flat;
			default:	return Scheme_PixelRepeat;
			}
		}
	}
}
