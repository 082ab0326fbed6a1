// The per-vertex fills of the wide-line ribbons: index pattern and index
// buffers, texture coordinates (default, flipped and rotated, along a
// texture-U stream, from an atlas), UV remaps and the copy of a 32-bit value
// per particle. The axis variants inherit them unchanged.
//
// Each fill walks whole quads of its output (and, where it reads particles,
// no further than its index view), with the same values on contiguous and
// strided outputs.
#include "rh_billboarders_ribbons.h"

#include <cstring>

namespace Flarewisp
{
	using namespace Billboarders;
	using SIMD::Float4;
	using SIMD::Int4;

	namespace
	{
		QW_FORCEINLINE void	Store2At(u8 *p, Float4 v) { SIMD::Store2(reinterpret_cast<float*>(p), v); }
		QW_FORCEINLINE void	StoreHigh2At(u8 *p, Float4 v) { _mm_storeh_pi(reinterpret_cast<__m64*>(p), v); }

		// Quads of float2 vertices; a pair of vertices is one Float4.
		class CQuad2Writer
		{
		public:
			explicit CQuad2Writer(const TStridedMemoryView<CFloat2> &out)
			:	m_Data(reinterpret_cast<u8*>(out.Data())), m_Stride(out.Stride()), m_Quads(out.Count() / 4) {}

			u32		Quads() const { return m_Quads; }

			// Vertices 0 and 1, or 2 and 3, of quad q.
			QW_FORCEINLINE void	WritePair(u32 q, u32 firstVertex, Float4 pair)
			{
				u8	*p = m_Data + (u64(q) * 4 + firstVertex) * m_Stride;
				if (m_Stride == sizeof(CFloat2))
				{
					SIMD::StoreU(reinterpret_cast<float*>(p), pair);
					return;
				}
				Store2At(p, pair);
				StoreHigh2At(p + m_Stride, pair);
			}

			QW_FORCEINLINE void	Write(u32 q, Float4 v01, Float4 v23)
			{
				WritePair(q, 0, v01);
				WritePair(q, 2, v23);
			}

		private:
			u8		*m_Data;
			u32		m_Stride;
			u32		m_Quads;
		};

		// Quads of float4 vertices.
		class CQuad4Writer
		{
		public:
			explicit CQuad4Writer(const TStridedMemoryView<CFloat4> &out)
			:	m_Data(reinterpret_cast<u8*>(out.Data())), m_Stride(out.Stride()), m_Quads(out.Count() / 4) {}

			u32		Quads() const { return m_Quads; }

			// The same value into the four vertices of quad q.
			QW_FORCEINLINE void	Write(u32 q, Float4 v)
			{
				u8	*p = m_Data + u64(q) * 4 * m_Stride;
				for (u32 k = 0; k < 4; ++k)
					SIMD::StoreU(reinterpret_cast<float*>(p + k * u64(m_Stride)), v);
			}

		private:
			u8		*m_Data;
			u32		m_Stride;
			u32		m_Quads;
		};

		inline u32	Min(u32 a, u32 b) { return a < b ? a : b; }

		// The corners of a row as two vertex pairs.
		QW_FORCEINLINE Float4	CornerPair(const SRibbonCorners &k, u32 a, u32 b)
		{
			return _mm_setr_ps(k.m_Corners[a].x(), k.m_Corners[a].y(), k.m_Corners[b].x(), k.m_Corners[b].y());
		}

		// The texture-U line through corners k: the + and - side values at t,
		// k[row[0]] + M (t E) and k[row[1]] + M (t E), with E the edge along the
		// ribbon and M the axis it runs on.
		class CTextureULine
		{
		public:
			CTextureULine(const SRibbonCorners &k, const u32 *row, bool rotated)
			{
				const CFloat2	&from = k.m_Corners[rotated ? row[1] : row[0]];
				const CFloat2	&to = k.m_Corners[rotated ? row[2] : row[3]];
				const float		ex = to.x() - from.x();
				const float		ey = to.y() - from.y();
				m_Sides = CornerPair(k, row[0], row[1]);
				m_Edge = _mm_setr_ps(ex, ey, ex, ey);
				m_Axis = rotated ? _mm_setr_ps(0.0f, 1.0f, 0.0f, 1.0f) : _mm_setr_ps(1.0f, 0.0f, 1.0f, 0.0f);
			}

			QW_FORCEINLINE Float4	At(float t) const { return SIMD::Add(m_Sides, SIMD::Mul(m_Axis, SIMD::Mul(SIMD::Splat(t), m_Edge))); }

		private:
			Float4	m_Sides;
			Float4	m_Edge;
			Float4	m_Axis;
		};

		// The remap of a segment from t0 to t1 of the rectangle (S, O) = remap.
		QW_FORCEINLINE Float4	SegmentRemap(Float4 remap, float t0, float t1, bool rotated)
		{
			alignas(16) float	r[4];
			SIMD::Store(r, remap);
			const float	d = t1 - t0;
			if (rotated)
				return _mm_setr_ps(r[0], r[1] * d, r[2], r[1] * t0 + r[3]);
			return _mm_setr_ps(r[0] * d, r[1], r[0] * t0 + r[2], r[3]);
		}

		// The shared body of the texture-coordinate fills along texture-U: quad k
		// runs from entry k's value to entry k + 1's, through the corners that
		// corners(k) gives; the slice's last quad is not written, and one entry
		// writes the start pair of its quad alone.
		template<typename FCorners>
		void	FillTextureULine(CQuad2Writer &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU, const SRibbonUVFlags &flags,
								 FCorners &&corners)
		{
			const u32	n = indices.Count();
			if (n == 0 || out.Quads() == 0)
				return;
			const u32	*row = CornerRow(flags);
			const bool	rotated = flags.m_RotateTexture != 0;
			float		t = PageValue(textureU, indices[0]);
			if (n == 1)
			{
				out.WritePair(0, 0, CTextureULine(corners(0u), row, rotated).At(t));
				return;
			}
			const u32	quads = Min(n - 1, out.Quads());
			for (u32 k = 0; k < quads; ++k)
			{
				const float			next = PageValue(textureU, indices[k + 1]);
				const CTextureULine	line(corners(k), row, rotated);
				out.Write(k, line.At(t), line.At(next));
				t = next;
			}
		}

		// The shared body of the remaps along texture-U: quad i < n - 1 gets the
		// segment remap of rectangle remap(i); the slice's last quad gets zeros.
		template<typename FRemap>
		void	FillTextureURemaps(CQuad4Writer &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU, const SRibbonUVFlags &flags,
								   FRemap &&remap)
		{
			const u32	n = indices.Count();
			const u32	quads = Min(n, out.Quads());
			const bool	rotated = flags.m_RotateTexture != 0;
			if (quads == 0)
				return;
			float	t = PageValue(textureU, indices[0]);
			for (u32 i = 0; i < quads; ++i)
			{
				if (i + 1 == n)
				{
					out.Write(i, _mm_setzero_ps());
					break;
				}
				const float	next = PageValue(textureU, indices[i + 1]);
				out.Write(i, SegmentRemap(remap(i), t, next, rotated));
				t = next;
			}
		}
	}

	//----------------------------------------------------------------------------
	// Indices

	void	CRibbonBillboarder_WideLinesQuad::FillIndexPattern(const TMemoryView<u32> &out) const
	{
		static const u32	kPattern[6] = { 0, 1, 2, 2, 1, 3 };
		const u32	n = Min(out.Count(), 6);
		for (u32 i = 0; i < n; ++i)
			out.Data()[i] = kPattern[i];
	}

	void	CRibbonBillboarder_WideLinesQuad::FillIndices32(u32 *out, u32 particleCount, u32 baseVertex) const
	{
		// (v, v+1, v+2, v+2) in one store, then (v+1, v+3); values wrap modulo 2^32.
		Int4		head = _mm_add_epi32(_mm_setr_epi32(0, 1, 2, 2), _mm_set1_epi32(s32(baseVertex)));
		Int4		tail = _mm_add_epi32(_mm_setr_epi32(1, 3, 0, 0), _mm_set1_epi32(s32(baseVertex)));
		const Int4	step = _mm_set1_epi32(4);
		for (u32 k = 0; k < particleCount; ++k, out += 6)
		{
			_mm_storeu_si128(reinterpret_cast<Int4*>(out), head);
			_mm_storel_epi64(reinterpret_cast<Int4*>(out + 4), tail);
			head = _mm_add_epi32(head, step);
			tail = _mm_add_epi32(tail, step);
		}
	}

	void	CRibbonBillboarder_WideLinesQuad::FillIndices16(u16 *out, u32 particleCount, u16 baseVertex) const
	{
		// Every particle is written and every value wraps modulo 65536, so a
		// range that ends exactly at vertex 65535 is complete. Four particles per
		// 48 bytes, in 16-bit lanes that wrap as the tail does.
		const Int4	base = _mm_set1_epi16(s16(baseVertex));
		Int4		g0 = _mm_add_epi16(_mm_setr_epi16(0, 1, 2, 2, 1, 3, 4, 5), base);
		Int4		g1 = _mm_add_epi16(_mm_setr_epi16(6, 6, 5, 7, 8, 9, 10, 10), base);
		Int4		g2 = _mm_add_epi16(_mm_setr_epi16(9, 11, 12, 13, 14, 14, 13, 15), base);
		const Int4	step = _mm_set1_epi16(16);
		u32			k = 0;
		for (; k + 4 <= particleCount; k += 4, out += 24)
		{
			Int4	*p = reinterpret_cast<Int4*>(out);
			_mm_storeu_si128(p, g0);
			_mm_storeu_si128(p + 1, g1);
			_mm_storeu_si128(p + 2, g2);
			g0 = _mm_add_epi16(g0, step);
			g1 = _mm_add_epi16(g1, step);
			g2 = _mm_add_epi16(g2, step);
		}
		for (; k < particleCount; ++k, out += 6)
		{
			const u16	v = u16(baseVertex + 4 * k);
			const u16	pattern[6] = { v, u16(v + 1), u16(v + 2), u16(v + 2), u16(v + 1), u16(v + 3) };
			memcpy(out, pattern, sizeof(pattern));
		}
	}

	//----------------------------------------------------------------------------
	// Texture coordinates

	namespace
	{
		void	FillCornerRow(const TStridedMemoryView<CFloat2> &out, const u32 *row)
		{
			CQuad2Writer	writer(out);
			const Float4	v01 = CornerPair(kUnitCorners, row[0], row[1]);
			const Float4	v23 = CornerPair(kUnitCorners, row[2], row[3]);
			for (u32 q = 0; q < writer.Quads(); ++q)
				writer.Write(q, v01, v23);
		}
	}

	void	CRibbonBillboarder_WideLinesQuad::FillDefaultTexcoords(const TStridedMemoryView<CFloat2> &out) const
	{
		FillCornerRow(out, kRibbonCornerRows[0]);
	}

	void	CRibbonBillboarder_WideLinesQuad::FillTexcoords(const TStridedMemoryView<CFloat2> &out, const SRibbonUVFlags &flags) const
	{
		FillCornerRow(out, CornerRow(flags));
	}

	void	CRibbonBillboarder_WideLinesQuad::FillTexcoordsFromAtlas(const TStridedMemoryView<CFloat2> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &atlasIds,
																	  const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const
	{
		FillTexcoordsFromAtlasX2(out, TStridedMemoryView<CFloat2>(), indices, atlasIds, atlas, flags);
	}

	void	CRibbonBillboarder_WideLinesQuad::FillTexcoordsFromAtlasX2(const TStridedMemoryView<CFloat2> &out0, const TStridedMemoryView<CFloat2> &out1, const TRibbonIndexView &indices,
																		const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const
	{
		if (atlas.Empty())
			return;		// no rectangle to read
		CQuad2Writer		w0(out0), w1(out1);
		const SAtlasFrames	frames(atlas);
		const u32			*row = CornerRow(flags);
		const u32			quads = Min(w0.Quads(), indices.Count());
		const bool			second = w1.Quads() != 0;
		for (u32 q = 0; q < quads; ++q)
		{
			const u32				f = frames.Frame(PageValue(atlasIds, indices[q]));
			const SRibbonCorners	&k = frames[f];
			w0.Write(q, CornerPair(k, row[0], row[1]), CornerPair(k, row[2], row[3]));
			if (second && q < w1.Quads())
			{
				const SRibbonCorners	&k1 = frames[frames.Next(f)];
				w1.Write(q, CornerPair(k1, row[0], row[1]), CornerPair(k1, row[2], row[3]));
			}
		}
	}

	void	CRibbonBillboarder_WideLinesQuad::FillTexcoordsFromTextureU(const TStridedMemoryView<CFloat2> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
																		 const SRibbonUVFlags &flags) const
	{
		CQuad2Writer	writer(out);
		FillTextureULine(writer, indices, textureU, flags, [](u32) -> const SRibbonCorners & { return kUnitCorners; });
	}

	void	CRibbonBillboarder_WideLinesQuad::FillTexcoordsFromAtlasTextureU(const TStridedMemoryView<CFloat2> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
																			  const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const
	{
		FillTexcoordsFromAtlasTextureUX2(out, TStridedMemoryView<CFloat2>(), indices, textureU, atlasIds, atlas, flags);
	}

	void	CRibbonBillboarder_WideLinesQuad::FillTexcoordsFromAtlasTextureUX2(const TStridedMemoryView<CFloat2> &out0, const TStridedMemoryView<CFloat2> &out1, const TRibbonIndexView &indices,
																				const TRibbonPageTable<float> &textureU, const TRibbonPageTable<float> &atlasIds,
																				const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const
	{
		if (atlas.Empty())
			return;		// no rectangle to read
		// Segment k takes entry k's rectangle at both ends. The first entry's id
		// goes through the finite test; the later ones are only clamped, so +inf
		// selects the last rectangle there.
		const SAtlasFrames	frames(atlas);
		auto	frameOf = [&](u32 k) { const float id = PageValue(atlasIds, indices[k]); return k == 0 ? frames.Frame(id) : frames.FrameUnchecked(id); };
		CQuad2Writer	w0(out0);
		FillTextureULine(w0, indices, textureU, flags, [&](u32 k) -> const SRibbonCorners & { return frames[frameOf(k)]; });
		if (out1.Count() / 4 == 0)
			return;
		CQuad2Writer	w1(out1);
		FillTextureULine(w1, indices, textureU, flags, [&](u32 k) -> const SRibbonCorners & { return frames[frames.Next(frameOf(k))]; });
	}

	//----------------------------------------------------------------------------
	// UV remaps

	void	CRibbonBillboarder_WideLinesQuad::FillUVRemaps(const TStridedMemoryView<CFloat4> &out, const SRibbonUVFlags &flags) const
	{
		CQuad4Writer	writer(out);
		const Float4	remap = RemapOf(kUnitCorners, RemapRow(flags));
		for (u32 q = 0; q < writer.Quads(); ++q)
			writer.Write(q, remap);
	}

	void	CRibbonBillboarder_WideLinesQuad::FillUVRemapsFromAtlas(const TStridedMemoryView<CFloat4> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &atlasIds,
																	 const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const
	{
		FillUVRemapsFromAtlasX2(out, TStridedMemoryView<CFloat4>(), indices, atlasIds, atlas, flags);
	}

	void	CRibbonBillboarder_WideLinesQuad::FillUVRemapsFromAtlasX2(const TStridedMemoryView<CFloat4> &out0, const TStridedMemoryView<CFloat4> &out1, const TRibbonIndexView &indices,
																	   const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const
	{
		if (atlas.Empty())
			return;		// no rectangle to read
		CQuad4Writer		w0(out0), w1(out1);
		const SAtlasFrames	frames(atlas);
		const u32			*row = RemapRow(flags);
		const u32			quads = Min(w0.Quads(), indices.Count());
		for (u32 q = 0; q < quads; ++q)
		{
			const u32	f = frames.Frame(PageValue(atlasIds, indices[q]));
			w0.Write(q, RemapOf(frames[f], row));
			if (q < w1.Quads())
				w1.Write(q, RemapOf(frames[frames.Next(f)], row));
		}
	}

	void	CRibbonBillboarder_WideLinesQuad::FillUVRemapsFromTextureU(const TStridedMemoryView<CFloat4> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
																		const SRibbonUVFlags &flags) const
	{
		CQuad4Writer	writer(out);
		const Float4	remap = RemapOf(kUnitCorners, RemapRow(flags));
		FillTextureURemaps(writer, indices, textureU, flags, [&](u32) { return remap; });
	}

	void	CRibbonBillboarder_WideLinesQuad::FillUVRemapsFromAtlasTextureU(const TStridedMemoryView<CFloat4> &out, const TRibbonIndexView &indices, const TRibbonPageTable<float> &textureU,
																			 const TRibbonPageTable<float> &atlasIds, const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const
	{
		FillUVRemapsFromAtlasTextureUX2(out, TStridedMemoryView<CFloat4>(), indices, textureU, atlasIds, atlas, flags);
	}

	void	CRibbonBillboarder_WideLinesQuad::FillUVRemapsFromAtlasTextureUX2(const TStridedMemoryView<CFloat4> &out0, const TStridedMemoryView<CFloat4> &out1, const TRibbonIndexView &indices,
																			   const TRibbonPageTable<float> &textureU, const TRibbonPageTable<float> &atlasIds,
																			   const TRectangleMapper<float> &atlas, const SRibbonUVFlags &flags) const
	{
		if (atlas.Empty())
			return;		// no rectangle to read
		const SAtlasFrames	frames(atlas);
		const u32			*row = RemapRow(flags);
		auto	frameOf = [&](u32 i) { return frames.Frame(PageValue(atlasIds, indices[i])); };
		CQuad4Writer	w0(out0);
		FillTextureURemaps(w0, indices, textureU, flags, [&](u32 i) { return RemapOf(frames[frameOf(i)], row); });
		if (out1.Count() / 4 == 0)
			return;
		CQuad4Writer	w1(out1);
		FillTextureURemaps(w1, indices, textureU, flags, [&](u32 i) { return RemapOf(frames[frames.Next(frameOf(i))], row); });
	}

	//----------------------------------------------------------------------------
	// Per-vertex values

	void	CRibbonBillboarder_WideLinesQuad::FillPerVertexValues32(const TStridedMemoryView<u32> &out, const TRibbonIndexView &indices, const TRibbonPageTable<u32> &values) const
	{
		const u32	quads = Min(out.Count() / 4, indices.Count());
		u8			*dst = reinterpret_cast<u8*>(out.Data());
		if (out.Stride() == sizeof(u32))
		{
			// Contiguous: 32 particles expanded on the stack, then copied at once.
			constexpr u32	kBlock = 32;
			alignas(16) u32	block[4 * kBlock];
			for (u32 q = 0; q < quads; q += kBlock)
			{
				const u32	n = Min(quads - q, kBlock);
				for (u32 k = 0; k < n; ++k)
					_mm_store_si128(reinterpret_cast<Int4*>(block + 4 * k), _mm_set1_epi32(s32(PageValue(values, indices[q + k]))));
				memcpy(dst + u64(q) * 16, block, n * 16);
			}
			return;
		}
		const u32	stride = out.Stride();
		for (u32 q = 0; q < quads; ++q)
		{
			const u32	v = PageValue(values, indices[q]);
			for (u32 k = 0; k < 4; ++k)
				memcpy(dst + (u64(q) * 4 + k) * stride, &v, 4);
		}
	}
}
