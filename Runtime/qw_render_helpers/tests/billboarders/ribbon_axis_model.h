// The ribbons oriented by their particles' axes one float at a time, block by
// block rather than in the kernels' walk: the turns and direction tables, the
// frame at an entry, the tangent rule, the multi-plane blocks with their quad
// ratios, and the tube blocks with their quad centres. The tests compare the
// kernels' bytes with these.
#pragma once

#include "ribbon_scene.h"

#include <bit>

#include "mt_quaternion.h"

namespace RhTest
{
	using namespace Flarewisp;

	inline u32		Bits(float f) { return std::bit_cast<u32>(f); }
	inline float	FlipSign(float f) { return std::bit_cast<float>(Bits(f) ^ 0x80000000u); }
	inline SV		V(float x, float y, float z, float w = 0.0f) { SV r; r.x = x; r.y = y; r.z = z; r.w = w; return r; }
	inline SV		V(const CFloat4 &v) { return V(v.x(), v.y(), v.z(), v.w()); }

	// The turn of a table: (0 s, 0 s, s, c) for the half angle (full / N) x 0.5,
	// its sine and cosine correctly rounded.
	inline CQuaternion	ModelTurn(u32 count, bool tube)
	{
		const float	full = tube ? 6.2831855f : 3.1415927f;
		const float	h = (full / float(count)) * 0.5f;
		const float	s = float(std::sin(double(h)));
		const float	c = float(std::cos(double(h)));
		return CQuaternion(0.0f * s, 0.0f * s, s, c);
	}

	inline std::vector<CFloat4>	ModelDirections(const CQuaternion &turn, const CFloat3 &start, float w, u32 count)
	{
		std::vector<CFloat4>	out;
		CFloat3	d = start;
		for (u32 k = 0; k < count; ++k, d = CQuaternion::Rotate(turn, d))
			out.push_back(CFloat4(d, w));
		return out;
	}

	// What every axis-oriented family takes from the scene.
	class CAxisRibbonModel
	{
	public:
		struct SFrame
		{
			SV		m_C;
			float	m_R;
			SV		m_T;
			SV		m_D;
			SV		m_S;
		};

		explicit CAxisRibbonModel(const CRibbonScene &scene) : m_Scene(scene), m_Sign(CCoordinateFrame::HandednessSign(CCoordinateFrame::GlobalFrame())) {}

		bool	Next(u32 i) const { return i + 1 < m_Scene.Count() && ((m_Scene.m_Keys[i] ^ m_Scene.m_Keys[i + 1]) & kRibbonSortKeyMask) == 0; }
		bool	Prev(u32 i) const { return i > 0 && Next(i - 1); }

		SFrame	Frame(u32 i) const
		{
			auto		p = [&](u32 k) { return V(m_Scene.m_P[k]); };
			const bool	prev = Prev(i), next = Next(i);
			const SV	d = prev && next ? p(i + 1) - p(i - 1) : next ? p(i + 1) - p(i) : p(i) - p(i - 1);
			SFrame		f;
			f.m_C = p(i);
			f.m_R = m_Scene.m_W[i];
			f.m_T = Unit(m_Scene.m_Desc.m_NoAxes ? SV() : V(m_Scene.m_Axis[i]));
			f.m_D = Unit(d);
			f.m_S = Unit(Cross(f.m_D, m_Sign * f.m_T));
			return f;
		}

		// C + r ((d.x T + d.z D) + d.y S), as its two signs.
		static SV	Offset(const SFrame &f, const CFloat4 &d) { return f.m_R * ((d.x() * f.m_T + d.z() * f.m_D) + d.y() * f.m_S); }

		// Segment k (from entry k to k + 1) runs against its texture-U.
		bool	Reversed(u32 k) const { return m_Scene.m_Desc.m_TextureU && m_Scene.m_U[k + 1] < m_Scene.m_U[k]; }

		SV		Tangent(const SFrame &f, bool reversed) const
		{
			const SRibbonUVFlags	&flags = m_Scene.m_Desc.m_Flags;
			const float	s = flags.m_FlipU != 0 ? -1.0f : 1.0f;
			SV			t = V(s * f.m_D.x, s * f.m_D.y, s * f.m_D.z, flags.m_FlipV != 0 ? s : -s);
			if (reversed)
				t = V(FlipSign(t.x), FlipSign(t.y), FlipSign(t.z), FlipSign(t.w));
			return t;
		}

		const CRibbonScene	&m_Scene;
		const float			m_Sign;
	};

	// The tangent of a segment that runs with its texture-U, per flag pair,
	// for the unit ribbon direction d: (d, -1), (-d, +1), (d, +1), (-d, -1).
	struct STangentCase
	{
		u8		m_FlipU, m_FlipV;
		CFloat4	m_Tangent;
	};
	inline std::vector<STangentCase>	TangentCases(const CFloat3 &d)
	{
		const CFloat4	plus(d, 0.0f), minus(FlipSign(d.x()), FlipSign(d.y()), FlipSign(d.z()), 0.0f);
		auto	with = [](CFloat4 t, float w) { t.w() = w; return t; };
		return { { 0, 0, with(plus, -1.0f) }, { 1, 0, with(minus, 1.0f) }, { 0, 1, with(plus, 1.0f) }, { 1, 1, with(minus, -1.0f) } };
	}
	inline CFloat4	Flipped(const CFloat4 &v) { return CFloat4(FlipSign(v.x()), FlipSign(v.y()), FlipSign(v.z()), FlipSign(v.w())); }

	// Multi-plane blocks: per entry 4N vertices, the start half around the
	// entry and the end half around its successor, zeros without a successor.
	class CMultiPlaneModel : public CAxisRibbonModel
	{
	public:
		CMultiPlaneModel(const CRibbonScene &scene, u32 planes)
		:	CAxisRibbonModel(scene), m_Planes(planes)
		,	m_Directions(ModelDirections(ModelTurn(planes, false), CFloat3(1.0f, 0.0f, 0.0f), 0.0f, planes))
		,	m_NormalTable(ModelDirections(ModelTurn(planes, false), CFloat3(0.0f, 1.0f, 0.0f), 0.0f, planes)) {}

		// The whole request's vertices of each output.
		void	Run(std::vector<SV> &positions, std::vector<SV> &normals, std::vector<SV> &tangents) const
		{
			const u32	h = 2 * m_Planes;
			const u32	n = m_Scene.Count();
			positions.assign(size_t(n) * 2 * h, SV());
			normals = positions;
			tangents = positions;
			for (u32 k = 0; k + 1 < n; ++k)
			{
				if (!Next(k))
					continue;
				for (u32 end = 0; end < 2; ++end)
				{
					const SFrame	f = Frame(k + end);
					const SV		t = Tangent(f, Reversed(k));
					const size_t	v = size_t(k) * 2 * h + end * h;
					for (u32 p = 0; p < m_Planes; ++p)
					{
						const SV	o = Offset(f, m_Directions[p]);
						positions[v + 2 * p] = f.m_C + o;
						positions[v + 2 * p + 1] = f.m_C - o;
						const CFloat4	&e = m_NormalTable[p];
						normals[v + 2 * p] = normals[v + 2 * p + 1] = e.x() * f.m_T + e.y() * f.m_S;
						tangents[v + 2 * p] = tangents[v + 2 * p + 1] = t;
					}
				}
			}
		}

		// The quad ratios (floats 2) or their factors (floats 4) of finished
		// blocks, every vertex's floats in order.
		static std::vector<float>	QuadValues(const std::vector<SV> &positions, u32 planes, u32 floats)
		{
			const u32			vpp = 4 * planes;
			std::vector<float>	out(positions.size() * floats, 0.0f);
			auto	length = [](SV a, SV b) { const SV d = a - b; return std::sqrt(Dot(d, d)); };
			for (size_t b = 0; b + vpp <= positions.size(); b += vpp)
				for (u32 k = 0; k < planes; ++k)
				{
					const size_t	v[4] = { b + 2 * k, b + 2 * k + 1, b + 2 * planes + 2 * k, b + 2 * planes + 2 * k + 1 };
					const SV		*q[4] = { &positions[v[0]], &positions[v[1]], &positions[v[2]], &positions[v[3]] };
					const float		l = length(*q[3], *q[1]) * (1.0f / length(*q[2], *q[0]));
					const float		w = length(*q[3], *q[2]) * (1.0f / length(*q[1], *q[0]));
					const std::vector<std::vector<float>>	corners = floats == 2
						? std::vector<std::vector<float>>{ { 0, 0 }, { l, w }, { l, w }, { 0, 0 } }
						: std::vector<std::vector<float>>{ { 1, 1, 1, 1 }, { l, 1, 1, 1.0f / w }, { 1, w, 1.0f / l, 1 }, { 1, 1, 1, 1 } };
					for (u32 c = 0; c < 4; ++c)
						std::copy(corners[c].begin(), corners[c].end(), out.begin() + v[c] * floats);
				}
			return out;
		}

		const u32					m_Planes;
		const std::vector<CFloat4>	m_Directions;
		const std::vector<CFloat4>	m_NormalTable;
	};
	// Tube blocks: per entry 2N + 2 vertices, the start ring around the entry
	// and the end ring around its successor (N points, then point 0 again),
	// zeros without a successor; and per entry 16 quad centres, of which the
	// first N are written (all 16, as zeros, without a successor).
	class CTubeModel : public CAxisRibbonModel
	{
	public:
		struct SOutputs
		{
			std::vector<SV>		m_Positions, m_Normals, m_Tangents, m_Centers;
			std::vector<bool>	m_CenterWritten;

			// The centre output's bytes over a buffer of markers.
			std::vector<u8>	CenterBytes() const
			{
				std::vector<u8>	out(m_Centers.size() * 16, CBytes::kMarker);
				for (size_t i = 0; i < m_Centers.size(); ++i)
					if (m_CenterWritten[i])
						memcpy(&out[i * 16], &m_Centers[i], 16);
				return out;
			}
		};

		CTubeModel(const CRibbonScene &scene, u32 segments)
		:	CAxisRibbonModel(scene), m_Segments(segments), m_Ring(ModelDirections(ModelTurn(segments, true), CFloat3(0.0f, 1.0f, 0.0f), 1.0f, segments)) {}

		SOutputs	Run() const
		{
			const u32	n = m_Scene.Count();
			const u32	h = m_Segments + 1;
			SOutputs	out;
			out.m_Positions.assign(size_t(n) * 2 * h, SV());
			out.m_Normals = out.m_Tangents = out.m_Positions;
			out.m_Centers.assign(size_t(n) * 16, SV());
			out.m_CenterWritten.assign(size_t(n) * 16, true);
			for (u32 k = 0; k < n; ++k)
			{
				if (!Next(k))
					continue;
				std::vector<SV>	rings[2];
				for (u32 end = 0; end < 2; ++end)
				{
					const SFrame	f = Frame(k + end);
					const float		inv = 1.0f / f.m_R;
					const SV		t = Tangent(f, Reversed(k));
					const size_t	v = (size_t(k) * 2 + end) * h;
					for (u32 i = 0; i <= m_Segments; ++i)
					{
						const SV	p = f.m_C + Offset(f, m_Ring[i % m_Segments]);
						SV			normal = inv * (p - f.m_C);
						normal.w = (p.w - f.m_C.w) * inv;
						out.m_Positions[v + i] = p;
						out.m_Normals[v + i] = normal;
						out.m_Tangents[v + i] = t;
						rings[end].push_back(p);
					}
				}
				for (u32 j = 0; j < 16; ++j)
				{
					out.m_CenterWritten[size_t(k) * 16 + j] = j < m_Segments;
					if (j < m_Segments)
					{
						const SV	a = 0.5f * (rings[0][j] + rings[0][j + 1]);
						const SV	b = 0.5f * (rings[1][j] + rings[1][j + 1]);
						out.m_Centers[size_t(k) * 16 + j] = 0.5f * (a + b);
					}
				}
			}
			return out;
		}

		const u32					m_Segments;
		const std::vector<CFloat4>	m_Ring;
	};
}
