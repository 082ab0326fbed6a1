// The image descriptor's texel coordinate conversions: UVs, integer texel
// coordinates, flat texel IDs, and UVs inside atlas sub-rectangles.
#include "sampler_cpu_image_coords.h"

namespace Flarewisp
{
	using namespace ImageSamplerCPU;

	namespace
	{
		// Converts between UVs, texel coordinates and texel IDs, and maps UVs of an atlas
		// sub-rectangle to the whole image. Each conversion checks the descriptor first and
		// returns false before writing anything; otherwise the length of the result view sets how
		// many elements are handled. Texel coordinates and fractions go through WideUVs first, and
		// an element loop continues from the index it returns, so both paths must give the same
		// values.
		typedef CParticleSamplerDescriptor_Image_Default	CDesc;

		// Floats of this size or more do not fit an s32 and have no fractional part, so 0 is exact
		// for them. NaN fails both comparisons in Frac and gives 0 too.
		constexpr float	kTwo31 = 2147483648.0f;

		// t - trunc(t), 0 beyond the 32-bit range.
		float	Frac(float t) { return (t < kTwo31 && t > -kTwo31) ? t - float(TruncToInt(t)) : 0.0f; }

		// Four UVs per step into 8-byte results when both views are packed and
		// 16-byte aligned: `pair(uvs)` turns two UVs into two results. Answers
		// how many elements it wrote (a multiple of 4; 0 for other layouts).
		template<typename T, typename _Pair>
		u32		WideUVs(const TStridedMemoryView<T> &result, const TStridedMemoryView<const CFloat2> &uv, _Pair &&pair)
		{
			static_assert(sizeof(T) == 8, "two results per register");
			const u32	n = Count(result);
			// The loop below reads uv through a raw pointer, so a view shorter than the result
			// must be refused here. Returning 0 leaves all the work to the caller's loop.
			if (result.Stride() != 8 || uv.Stride() != 8 || uv.Count() < n ||
				((reinterpret_cast<uintptr_t>(result.Data()) | reinterpret_cast<uintptr_t>(uv.Data())) & 15) != 0)
				return 0;
			const float	*in = reinterpret_cast<const float*>(uv.Data());
			u8			*out = reinterpret_cast<u8*>(result.Data());
			// With n = 7 this is 4, and the caller converts the last 3.
			const u32	blocks = n & ~3u;
			for (u32 i = 0; i < blocks; i += 4)
			{
				_mm_store_si128(reinterpret_cast<__m128i*>(out + 8 * i), pair(_mm_load_ps(in + 2 * i)));
				_mm_store_si128(reinterpret_cast<__m128i*>(out + 8 * i + 16), pair(_mm_load_ps(in + 2 * i + 4)));
			}
			return blocks;
		}
	}

	bool	CDesc::TexelUVToCoords(const TStridedMemoryView<CInt2> &result, const TStridedMemoryView<const CFloat2> &uv, u32 address) const
	{
		if (!IsConsistent() || m_ImageSampler == nullptr)
			return false;
		const u32	w = m_Dimensions.x();
		const u32	h = m_Dimensions.y();
		// Only 1 wraps; any other address value clamps.
		const bool	wrap = address == 1;
		const bool	mask = IsPowerOfTwo(w) && IsPowerOfTwo(h);
		if (wrap && !mask)
			NotifyNotPowerOfTwo("[l.3118] @ ../../Runtime/qw_particles/src/Samplers/CPU/sampler_cpu_image");
		const STexelAxis	ax(w, mask);
		const STexelAxis	ay(h, mask);
		const u32			n = Count(result);
		u32					i = 0;
		// Clamping works for any size, but the wide wrap masks. Other wrapped sizes keep i at 0
		// and go through STexelAxis, which divides.
		if (!wrap || mask)
		{
			const SWideTexels	wide(w, h, wrap);
			i = WideUVs(result, uv, [&](__m128 uvs) { return wide.Texels(uvs); });
		}
		for (; i < n; ++i)
		{
			const CFloat2	p = uv[i];
			// Wrapped over a width of 4, u = 1.3 gives trunc(5.2) & 3 = 1, and u = -0.1 gives
			// trunc(-0.4 - 1) & 3 = 3.
			result[i] = CInt2(s32(ax.Index(p.x(), wrap)), s32(ay.Index(p.y(), wrap)));
		}
		return true;
	}

	bool	CDesc::TexelUVToID(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const CFloat2> &uv, u32 address) const
	{
		if (!IsConsistent() || m_ImageSampler == nullptr)
			return false;
		TexelUVToIDs(result, uv, m_Dimensions.x(), m_Dimensions.y(), address == 1);
		return true;
	}

	bool	CDesc::TexelUVToFrac(const TStridedMemoryView<CFloat2> &result, const TStridedMemoryView<const CFloat2> &uv, u32 address) const
	{
		if (!IsConsistent() || m_ImageSampler == nullptr)
			return false;
		const float	size[2] = { float(m_Dimensions.x()), float(m_Dimensions.y()) };
		const bool	wrap = address == 1;
		const u32	n = Count(result);
		// No power-of-two test is needed: Fracs uses the sizes and the clamp limit, never the
		// mask.
		const SWideTexels	wide(m_Dimensions.x(), m_Dimensions.y(), wrap);
		// The cast only relabels the float bits for WideUVs' integer store; no value is converted.
		for (u32 i = WideUVs(result, uv, [&](__m128 uvs) { return _mm_castps_si128(wide.Fracs(uvs)); }); i < n; ++i)
		{
			const CFloat2	p = uv[i];
			float			f[2];
			for (u32 k = 0; k < 2; ++k)
			{
				// With size 4, u = 0.3 gives t = 1.2 and fraction 0.2; a clamped u = 1 stops at
				// 2.999 and gives about 0.999.
				float	t = p[k] * size[k];
				// Clamped, the far border stays inside the last texel pair.
				if (!wrap)
					t = MinF(MaxF(t, 0.0f), size[k] - 1.001f);
				f[k] = Frac(t);
			}
			result[i] = CFloat2(f[0], f[1]);
		}
		return true;
	}

	bool	CDesc::TexelCoordsToUV(const TStridedMemoryView<CFloat2> &result, const TStridedMemoryView<const CInt2> &coords) const
	{
		if (!IsConsistent() || m_ImageSampler == nullptr)
			return false;
		// A size of 0 counts as 1, which avoids dividing by zero.
		const float	invW = 1.0f / float(m_Dimensions.x() > 1 ? m_Dimensions.x() : 1);
		const float	invH = 1.0f / float(m_Dimensions.y() > 1 ? m_Dimensions.y() : 1);
		const u32	n = Count(result);
		for (u32 i = 0; i < n; ++i)
		{
			const CInt2	c = coords[i];
			// The half texel moves the result to the texel's centre: x = 3 of 4 gives 0.75 + 0.125
			// = 0.875. Coordinates are not clamped, so those outside the image give UVs outside
			// [0, 1].
			result[i] = CFloat2(float(c.x()) * invW + 0.5f * invW, float(c.y()) * invH + 0.5f * invH);
		}
		return true;
	}

	bool	CDesc::TexelCoordsToID(const TStridedMemoryView<s32> &result, const TStridedMemoryView<const CInt2> &coords) const
	{
		if (!IsConsistent() || m_ImageSampler == nullptr)
			return false;
		const u32	w = m_Dimensions.x();
		const u32	last = w * m_Dimensions.y() - 1;
		const u32	n = Count(result);
		for (u32 i = 0; i < n; ++i)
		{
			const CInt2	c = coords[i];
			// Only the flat ID is limited, not x within its row: at width 4, (4, 0) gives ID 4,
			// the start of row 1. (-1, 0) becomes the largest u32 and is cut to the last ID.
			const u32	id = u32(c.y()) * w + u32(c.x());
			result[i] = s32(id < last ? id : last);
		}
		return true;
	}

	bool	CDesc::TexelIDToUV(const TStridedMemoryView<CFloat2> &result, const TStridedMemoryView<const s32> &ids) const
	{
		if (!IsConsistent() || m_ImageSampler == nullptr)
			return false;
		const u32	w = m_Dimensions.x() > 1 ? m_Dimensions.x() : 1;
		const float	fw = float(w);
		const float	fh = float(m_Dimensions.y() > 1 ? m_Dimensions.y() : 1);
		const u32	n = Count(result);
		for (u32 i = 0; i < n; ++i)
		{
			const u32	id = u32(ids[i]);
			// ID 11 on a 4x4 image is column 3, row 2, so its centre is (0.875, 0.625).
			result[i] = CFloat2((float(id % w) + 0.5f) / fw, (float(id / w) + 0.5f) / fh);
		}
		return true;
	}

	bool	CDesc::TexelIDToCoords(const TStridedMemoryView<CInt2> &result, const TStridedMemoryView<const s32> &ids) const
	{
		if (!IsConsistent() || m_ImageSampler == nullptr)
			return false;
		const u32	w = m_Dimensions.x() > 1 ? m_Dimensions.x() : 1;
		const u32	n = Count(result);
		for (u32 i = 0; i < n; ++i)
		{
			const u32	id = u32(ids[i]);
			// Undoes TexelCoordsToID for coordinates inside the image. The ID is not checked
			// against the height.
			result[i] = CInt2(s32(id % w), s32(id / w));
		}
		return true;
	}

	bool	CDesc::TexelSubUVToGlobalUV(const TStridedMemoryView<CFloat2> &result, const TStridedMemoryView<const float> &subRect,
										const TStridedMemoryView<const CFloat2> &uv, u32 address) const
	{
		if (!IsConsistent() || m_ImageSampler == nullptr || result.Stride() != sizeof(CFloat2))
			return false;
		const u32	n = Count(result);
		// Without UVs the call still succeeds, but the result is left untouched.
		if (n == 0 || uv.Data() == nullptr || uv.Count() == 0)
			return true;
		const u32	rects = m_AtlasRects.Count();
		// Without an atlas the UVs are copied as they are, neither wrapped nor clamped, and
		// subRect is not needed; its null check therefore comes after this.
		if (rects == 0)
		{
			for (u32 i = 0; i < n; ++i)
				result[i] = uv[i];
			return true;
		}
		if (subRect.Data() == nullptr)
			return false;
		const bool		wrap = address == 1;
		const CFloat2	size = m_ImageSampler->Dimensions();
		// A negative UV wraps to its fraction moved up by one and half a texel.
		const float		lift[2] = { 1.0f + 0.5f / size.x(), 1.0f + 0.5f / size.y() };
		const float		lastRect = float(rects - 1);
		for (u32 i = 0; i < n; ++i)
		{
			const float		index = subRect[i];
			// The sign is dropped and the limit applied before truncation, so a huge index cannot
			// overflow the s32. With 5 rectangles, -2.7 picks 2 and 9 picks 4.
			const u32		r = u32(TruncToInt(MinF(index < 0.0f ? -index : index, lastRect)));
			// The integer limit still holds when lastRect was rounded up as a float.
			const CFloat4	&rect = m_AtlasRects[r < rects ? r : rects - 1];
			const CFloat2	p = uv[i];
			float			q[2];
			for (u32 k = 0; k < 2; ++k)
			{
				if (wrap)
					q[k] = Frac(p[k]) + (SignBit(p[k]) ? lift[k] : 0.0f);
				else
					q[k] = MinF(MaxF(p[k], 0.0f), 1.0f);
			}
			// The rectangle holds its scale in x and y and its offset in z and w: 0.875 with scale
			// 0.5 and offset 0.5 gives 0.9375.
			result[i] = CFloat2(q[0] * rect.x() + rect.z(), q[1] * rect.y() + rect.w());
		}
		return true;
	}
}
