#include "host_raster.h"

#include <algorithm>
#include <cmath>

namespace QwHost
{
	namespace
	{
		// Clip coordinates are kept within this many half-viewports of the
		// centre: screen positions then fit the fixed-point edge arithmetic
		// below for any input, and every edge inside the viewport is the
		// triangle's own.
		constexpr float	kGuardBand = 4.0f;
		constexpr s64	kSubPixels = 256;		// vertex snapping: 1/256 pixel
		constexpr u32	kMaxClipVertices = 3 + 5;	// a triangle gains at most one vertex per plane

		struct SClipVertex
		{
			CFloat4	m_Clip;
			CFloat4	m_Color;
		};

		struct SScreenVertex
		{
			s64		m_X;		// fixed point, kSubPixels per pixel
			s64		m_Y;
			float	m_Depth;	// z / w
			float	m_InvW;
			CFloat4	m_Color;
		};

		// Signed distance to plane `plane`, inside at >= 0: the near plane, then
		// the guard band's four sides.
		float	_PlaneDistance(const CFloat4 &c, u32 plane)
		{
			switch (plane)
			{
			case 0:		return c.z();
			case 1:		return kGuardBand * c.w() - c.x();
			case 2:		return kGuardBand * c.w() + c.x();
			case 3:		return kGuardBand * c.w() - c.y();
			default:	return kGuardBand * c.w() + c.y();
			}
		}

		// Sutherland-Hodgman against one plane; the polygon is convex throughout.
		u32		_ClipAgainst(const SClipVertex *in, u32 count, SClipVertex *out, u32 plane)
		{
			u32		n = 0;
			for (u32 i = 0; i < count; ++i)
			{
				const SClipVertex	&a = in[i];
				const SClipVertex	&b = in[i + 1 == count ? 0 : i + 1];
				const float			da = _PlaneDistance(a.m_Clip, plane);
				const float			db = _PlaneDistance(b.m_Clip, plane);
				if (da >= 0.0f)
					out[n++] = a;
				if ((da >= 0.0f) != (db >= 0.0f))
				{
					// Always interpolated from the inside vertex, so that an edge
					// two triangles share is cut at the same point for both.
					const SClipVertex	&from = da >= 0.0f ? a : b;
					const SClipVertex	&to = da >= 0.0f ? b : a;
					const float			dFrom = da >= 0.0f ? da : db;
					const float			dTo = da >= 0.0f ? db : da;
					const float			t = dFrom / (dFrom - dTo);
					out[n].m_Clip = from.m_Clip + (to.m_Clip - from.m_Clip) * t;
					out[n].m_Color = from.m_Color + (to.m_Color - from.m_Color) * t;
					++n;
				}
			}
			return n;
		}

		bool	_IsFinite(const CFloat4 &v)
		{
			return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()) && std::isfinite(v.w());
		}

		s64		_FloorDiv(s64 a, s64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

		struct SRasterContext
		{
			CFloat4		*m_Colors;
			float		*m_Depths;
			u32			m_Width;
			u32			m_Height;
			u64			m_Fragments;
		};

		void	_Blend(CFloat4 &dst, const CFloat4 &src)
		{
			const float	a = src.w() > 0.0f ? (src.w() < 1.0f ? src.w() : 1.0f) : 0.0f;
			const float	ia = 1.0f - a;
			dst = CFloat4(src.x() * a + dst.x() * ia,
						  src.y() * a + dst.y() * ia,
						  src.z() * a + dst.z() * ia,
						  a + dst.w() * ia);
		}

		void	_DrawTriangle(SRasterContext &ctx, const SScreenVertex &p0, const SScreenVertex &p1, const SScreenVertex &p2)
		{
			s64		area = (p1.m_X - p0.m_X) * (p2.m_Y - p0.m_Y) - (p1.m_Y - p0.m_Y) * (p2.m_X - p0.m_X);
			if (area == 0)
				return;
			// One winding from here on: positive area, inside where every edge
			// function is >= 0 (y points down).
			const SScreenVertex	*v[3] = { &p0, area > 0 ? &p1 : &p2, area > 0 ? &p2 : &p1 };
			if (area < 0)
				area = -area;

			const s64	minX = std::min({ v[0]->m_X, v[1]->m_X, v[2]->m_X });
			const s64	maxX = std::max({ v[0]->m_X, v[1]->m_X, v[2]->m_X });
			const s64	minY = std::min({ v[0]->m_Y, v[1]->m_Y, v[2]->m_Y });
			const s64	maxY = std::max({ v[0]->m_Y, v[1]->m_Y, v[2]->m_Y });
			// Pixels whose centre (i + 1/2) lies within the bounds.
			const s64	i0 = std::max<s64>(_FloorDiv(minX - kSubPixels / 2 + kSubPixels - 1, kSubPixels), 0);
			const s64	i1 = std::min<s64>(_FloorDiv(maxX - kSubPixels / 2, kSubPixels), s64(ctx.m_Width) - 1);
			const s64	j0 = std::max<s64>(_FloorDiv(minY - kSubPixels / 2 + kSubPixels - 1, kSubPixels), 0);
			const s64	j1 = std::min<s64>(_FloorDiv(maxY - kSubPixels / 2, kSubPixels), s64(ctx.m_Height) - 1);
			if (i0 > i1 || j0 > j1)
				return;

			// Edge k runs opposite vertex k: E(p) = (b - a) x (p - a), which is the
			// weight of vertex k times the area.
			s64		e[3], stepX[3], stepY[3], bias[3];
			const s64	px = i0 * kSubPixels + kSubPixels / 2;
			const s64	py = j0 * kSubPixels + kSubPixels / 2;
			for (u32 k = 0; k < 3; ++k)
			{
				const SScreenVertex	&a = *v[(k + 1) % 3];
				const SScreenVertex	&b = *v[(k + 2) % 3];
				const s64	dx = b.m_X - a.m_X;
				const s64	dy = b.m_Y - a.m_Y;
				e[k] = dx * (py - a.m_Y) - dy * (px - a.m_X);
				stepX[k] = -dy * kSubPixels;
				stepY[k] = dx * kSubPixels;
				const bool	topLeft = (dy == 0 && dx > 0) || dy < 0;
				bias[k] = topLeft ? 0 : -1;
			}

			const double	invArea = 1.0 / double(area);
			const float		z0 = v[0]->m_Depth, dz1 = v[1]->m_Depth - z0, dz2 = v[2]->m_Depth - z0;
			const CFloat4	c0 = v[0]->m_Color, dc1 = v[1]->m_Color - c0, dc2 = v[2]->m_Color - c0;
			for (s64 j = j0; j <= j1; ++j)
			{
				s64		row[3] = { e[0], e[1], e[2] };
				for (s64 i = i0; i <= i1; ++i)
				{
					if (row[0] + bias[0] >= 0 && row[1] + bias[1] >= 0 && row[2] + bias[2] >= 0)
					{
						const float	b0 = float(double(row[0]) * invArea);
						const float	b1 = float(double(row[1]) * invArea);
						const float	b2 = float(double(row[2]) * invArea);
						const float	depth = z0 + b1 * dz1 + b2 * dz2;
						const u64	pixel = u64(j) * ctx.m_Width + u64(i);
						if (depth <= ctx.m_Depths[pixel])
						{
							ctx.m_Depths[pixel] = depth;
							// Perspective-correct weights; the colour is formed from
							// differences so that a flat colour comes out exact.
							const float	q0 = b0 * v[0]->m_InvW;
							const float	q1 = b1 * v[1]->m_InvW;
							const float	q2 = b2 * v[2]->m_InvW;
							const float	sum = q0 + q1 + q2;
							const float	l1 = sum > 0.0f ? q1 / sum : 0.0f;
							const float	l2 = sum > 0.0f ? q2 / sum : 0.0f;
							_Blend(ctx.m_Colors[pixel], c0 + dc1 * l1 + dc2 * l2);
							++ctx.m_Fragments;
						}
					}
					for (u32 k = 0; k < 3; ++k)
						row[k] += stepX[k];
				}
				for (u32 k = 0; k < 3; ++k)
					e[k] += stepY[k];
			}
		}

		void	_DrawClipTriangle(SRasterContext &ctx, const SClipVertex (&triangle)[3])
		{
			SClipVertex	buffers[2][kMaxClipVertices];
			for (u32 k = 0; k < 3; ++k)
				buffers[0][k] = triangle[k];
			u32		count = 3;
			u32		current = 0;
			for (u32 plane = 0; plane < 5 && count >= 3; ++plane)
			{
				count = _ClipAgainst(buffers[current], count, buffers[current ^ 1], plane);
				current ^= 1;
			}
			if (count < 3)
				return;

			SScreenVertex	screen[kMaxClipVertices];
			const float		halfW = 0.5f * float(ctx.m_Width);
			const float		halfH = 0.5f * float(ctx.m_Height);
			for (u32 k = 0; k < count; ++k)
			{
				const SClipVertex	&c = buffers[current][k];
				const float			w = c.m_Clip.w();
				const float			invW = 1.0f / w;
				if (!(w > 0.0f) || !std::isfinite(invW))
					return;		// only a matrix without a proper depth range gets here
				// Divided rather than scaled by 1 / w: the guard band bounds x / w.
				const float	sx = (c.m_Clip.x() / w + 1.0f) * halfW;
				const float	sy = (1.0f - c.m_Clip.y() / w) * halfH;
				screen[k].m_X = s64(std::llround(double(sx) * double(kSubPixels)));
				screen[k].m_Y = s64(std::llround(double(sy) * double(kSubPixels)));
				screen[k].m_Depth = c.m_Clip.z() / w;
				screen[k].m_InvW = invW;
				screen[k].m_Color = c.m_Color;
			}
			// A fan: its inner edges are shared, and the fill rule draws them once.
			for (u32 k = 1; k + 1 < count; ++k)
				_DrawTriangle(ctx, screen[0], screen[k], screen[k + 1]);
		}
	}

	//----------------------------------------------------------------------------

	bool	CRasterTarget::Setup(u32 width, u32 height)
	{
		const u64	pixels = u64(width) * height;
		if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
			!m_Colors.Resize(pixels) || !m_Depths.Resize(pixels))
		{
			m_Colors.Clean();
			m_Depths.Clean();
			m_Width = m_Height = 0;
			return false;
		}
		m_Width = width;
		m_Height = height;
		Clear();
		return true;
	}

	void	CRasterTarget::Clear()
	{
		for (CFloat4 &c : m_Colors)
			c = CFloat4(0.0f, 0.0f, 0.0f, 1.0f);
		for (float &d : m_Depths)
			d = kFloatInfinity;
	}

	bool	CRasterTarget::StoreRGBA8(TArray<u8> &out) const
	{
		if (!out.Resize(u64(m_Colors.Count()) * 4))
			return false;
		u8	*dst = out.Data();
		for (const CFloat4 &c : m_Colors)
		{
			for (u32 k = 0; k < 4; ++k)
				*dst++ = StoreUnorm8(c[k]);
		}
		return true;
	}

	u8		StoreUnorm8(float value)
	{
		const float	clamped = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
		return u8(std::round(clamped * 255.0f));
	}

	bool	Rasterise(const CTriangleCapture &capture, const CFloat4x4 &viewProj, CRasterTarget &target, SRasterStats *stats)
	{
		SRasterContext	ctx{ target.m_Colors.Data(), target.m_Depths.Data(), target.m_Width, target.m_Height, 0 };
		SRasterStats	local;
		const CFloat4	white(1.0f);
		for (const SCaptureDrawCall &call : capture.DrawCalls())
		{
			const TMemoryView<const u32>		indices = capture.Indices(call.m_Batch);
			const TMemoryView<const CFloat3>	positions = capture.Positions(call.m_Batch);
			const TMemoryView<const CFloat4>	colors = capture.Colors(call.m_Batch);
			for (u32 t = 0; t + 3 <= call.m_IndexCount; t += 3)
			{
				++local.m_Triangles;
				SClipVertex	triangle[3];
				bool		valid = true;
				bool		finite = true;
				for (u32 k = 0; k < 3 && valid; ++k)
				{
					const u32	index = indices[call.m_FirstIndex + t + k];
					valid = index < positions.Count();
					if (!valid)
						break;
					triangle[k].m_Clip = viewProj.TransformPosition(positions[index]);
					triangle[k].m_Color = colors.Empty() ? white : colors[index];
					finite = finite && _IsFinite(triangle[k].m_Clip);
				}
				if (!valid)
					++local.m_BadTriangles;
				else if (finite && ctx.m_Width != 0)
					_DrawClipTriangle(ctx, triangle);
			}
		}
		local.m_Fragments = ctx.m_Fragments;
		if (stats != nullptr)
			*stats = local;
		return local.m_BadTriangles == 0;
	}
}
