// The multi-plane and tube fills one float at a time: where each vertex of a
// block lies (which end of its segment, which pair parity or ring position),
// the value it takes from a rectangle's corners, and the atlas frame rules.
// The fill tests compare the accessors' bytes with these.
#pragma once

#include "ribbon_scene.h"

#include <cmath>
#include <limits>

#include "rh_ribbon_count_accessors.h"

namespace RhTest
{
	using namespace Flarewisp;

	typedef TRectangleMapper<float>::SCorners	SCorners;

	// The corner permutation table, per FlipU + 2 FlipV + 4 RotateTexture.
	inline constexpr u32	kRows[8][4] = { { 3, 0, 2, 1 }, { 2, 1, 3, 0 }, { 0, 3, 1, 2 }, { 1, 2, 0, 3 }, { 0, 1, 3, 2 }, { 1, 0, 2, 3 }, { 3, 2, 0, 1 }, { 2, 3, 1, 0 } };
	inline const SCorners	kUnit = { { CFloat2(0.0f, 1.0f), CFloat2(1.0f, 1.0f), CFloat2(1.0f, 0.0f), CFloat2(0.0f, 0.0f) } };

	inline u32	RowIndex(const SRibbonUVFlags &f) { return f.m_FlipU + 2u * f.m_FlipV + 4u * f.m_RotateTexture; }
	inline u32	RemapRowIndex(const SRibbonUVFlags &f) { return f.m_FlipU + 2u * (f.m_FlipV ^ f.m_RotateTexture); }

	// Frames: the finite test, then max(id, 0), truncation and the clamp.
	inline u32	FrameUnchecked(float id, u32 count)
	{
		const float	x = id > 0.0f ? id : 0.0f;		// NaN gives 0
		const u32	t = x >= 2147483648.0f ? 0x80000000u : u32(x);
		return t < count - 1 ? t : count - 1;
	}
	inline u32	FrameChecked(float id, u32 count) { return std::isfinite(id) ? FrameUnchecked(id, count) : 0u; }
	inline u32	NextFrame(u32 f, u32 count) { return f + 1 < count ? f + 1 : count - 1; }

	// Rectangle r spans (r, 0) to (r + 0.5, 0.25): corners (x0, y1), (x1, y1),
	// (x1, y0), (x0, y0).
	struct SModelAtlas
	{
		SCorners	m_Corners[4];

		SModelAtlas()
		{
			for (u32 r = 0; r < 4; ++r)
			{
				const float	x0 = float(r), x1 = float(r) + 0.5f, y0 = 0.0f, y1 = 0.25f;
				m_Corners[r] = SCorners{ { CFloat2(x0, y1), CFloat2(x1, y1), CFloat2(x1, y0), CFloat2(x0, y0) } };
			}
		}
		TRectangleMapper<float>	Mapper(u32 count = 4) const { return TRectangleMapper<float>(m_Corners, count); }
	};

	inline CFloat2	Sub(const CFloat2 &a, const CFloat2 &b) { return CFloat2(a.x() - b.x(), a.y() - b.y()); }
	inline CFloat2	Add(const CFloat2 &a, const CFloat2 &b) { return CFloat2(a.x() + b.x(), a.y() + b.y()); }
	inline CFloat2	Mul(const CFloat2 &a, const CFloat2 &b) { return CFloat2(a.x() * b.x(), a.y() * b.y()); }

	// One family at one count.
	struct SCountFamily
	{
		bool	m_Tube;
		u32		m_N;

		u32		Vertices() const { return m_Tube ? 2 * m_N + 2 : 4 * m_N; }
		u32		Indices() const { return 6 * m_N; }

		// Plane p: 2p, 2p+1, 2N+2p, 2N+2p, 2p+1, 2N+2p+1; segment k: k, k+1,
		// N+1+k, N+1+k, k+1, N+2+k.
		std::vector<u32>	Pattern() const
		{
			std::vector<u32>	out;
			for (u32 q = 0; q < m_N; ++q)
			{
				const u32	a = m_Tube ? q : 2 * q;
				const u32	b = m_Tube ? a + m_N + 1 : a + 2 * m_N;
				for (u32 v : { a, a + 1, b, b, a + 1, b + 1 })
					out.push_back(v);
			}
			return out;
		}

		// Vertex j of a block lies at end 0 (the particle) or 1 (its successor),
		// at place k: the parity of its pair, or its ring position.
		void	Place(u32 j, u32 &end, u32 &k) const
		{
			const u32	half = Vertices() / 2;
			end = j / half;
			k = m_Tube ? j % half : j & 1;
		}

		// Place k at end `end` on the rectangle c: corner row[2 end + k] of a
		// plane; on a tube, k steps of (c[row[2 end + 1]] - c[row[2 end]]) / N
		// from c[row[2 end]], added one by one.
		CFloat2	Value(const SCorners &c, const u32 *row, u32 end, u32 k) const
		{
			if (!m_Tube)
				return c.m_Corners[row[2 * end + k]];
			const CFloat2	&from = c.m_Corners[row[2 * end]];
			const float		invN = 1.0f / float(m_N);
			const CFloat2	step = Mul(Sub(c.m_Corners[row[2 * end + 1]], from), CFloat2(invN, invN));
			CFloat2			v = from;
			for (u32 i = 0; i < k; ++i)
				v = Add(v, step);
			return v;
		}
	};

	// What texture-U t adds on rectangle c: M (t E), E from corner row[0] to
	// row[3] (row[1] to row[2] rotated) and M the axis it runs on.
	inline CFloat2	TextureUOffset(const SCorners &c, const u32 *row, bool rotated, float t)
	{
		const CFloat2	e = rotated ? Sub(c.m_Corners[row[2]], c.m_Corners[row[1]]) : Sub(c.m_Corners[row[3]], c.m_Corners[row[0]]);
		return Mul(rotated ? CFloat2(0.0f, 1.0f) : CFloat2(1.0f, 0.0f), Mul(CFloat2(t, t), e));
	}

	// The remap of rectangle c: (c[r3] - c[r0], c[r0]) of the remap row.
	inline CFloat4	RemapOf(const SCorners &c, const SRibbonUVFlags &f)
	{
		const u32	*row = kRows[RemapRowIndex(f)];
		const CFloat2	s = Sub(c.m_Corners[row[3]], c.m_Corners[row[0]]);
		return CFloat4(s.x(), s.y(), c.m_Corners[row[0]].x(), c.m_Corners[row[0]].y());
	}

	// A segment from t0 to t1 on remap r: T x (S.x, S.y, S.x, S.y) + (0, 0, O.x,
	// O.y), T built directly (tubes) or as (d, d, e, e) x P + Q (planes).
	inline CFloat4	SegmentRemap(bool tube, const CFloat4 &r, float t0, float t1, bool rotated)
	{
		const float	d = t1 - t0;
		float		term[4];
		if (tube)
		{
			const float	direct[4] = { rotated ? 1.0f : d, rotated ? d : 1.0f, rotated ? 0.0f : t0, rotated ? t0 : 0.0f };
			memcpy(term, direct, sizeof(term));
		}
		else
		{
			const float	p[4] = { rotated ? 0.0f : 1.0f, rotated ? 1.0f : 0.0f, rotated ? 0.0f : 1.0f, rotated ? 1.0f : 0.0f };
			const float	q[4] = { rotated ? 1.0f : 0.0f, rotated ? 0.0f : 1.0f, 0.0f, 0.0f };
			const float	dde[4] = { d, d, t0, t0 };
			for (u32 i = 0; i < 4; ++i)
				term[i] = dde[i] * p[i] + q[i];
		}
		return CFloat4(term[0] * r.x() + 0.0f, term[1] * r.y() + 0.0f, term[2] * r.x() + r.z(), term[3] * r.y() + r.w());
	}

	// A sorted request of entries with chosen texture-U values and atlas ids.
	inline std::unique_ptr<CRibbonScene>	CountScene(const std::vector<float> &u, const std::vector<float> &ids = {})
	{
		SRibbonSceneDesc	desc;
		desc.m_Ribbons = { u32(u.size()) };
		auto	scene = std::make_unique<CRibbonScene>(desc);
		for (u32 e = 0; e < scene->Count(); ++e)
		{
			scene->m_U[e] = u[e];
			scene->m_UValues[scene->m_Slot[e]] = u[e];
			if (!ids.empty())
			{
				scene->m_AtlasId[e] = ids[e];
				scene->m_IdValues[scene->m_Slot[e]] = ids[e];
			}
		}
		return scene;
	}

	inline CFloat2	UVAt(const CBytes &out, u32 vertex, u32 stride = 8) { return out.At<CFloat2>(size_t(vertex) * stride); }
	inline CFloat4	RemapAt(const CBytes &out, u32 vertex, u32 stride = 16) { return out.At<CFloat4>(size_t(vertex) * stride); }
	inline u32		Bits(float f) { u32 b; memcpy(&b, &f, 4); return b; }
}
