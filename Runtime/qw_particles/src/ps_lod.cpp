// The level-of-detail computations behind the collection's three LOD hooks:
// a level in [0, 1] per box, sphere or point, from its distance to each view
// and, for boxes and spheres, whether it lies behind the camera or outside
// the frustum. The smallest level over the views is kept.
#include "ps_mediums.h"

#include "ge_coordinate_frame.h"
#include "kr_profiler_scope.h"

#include <xmmintrin.h>
#include <cmath>

namespace Flarewisp
{
	namespace
	{
		// √x as x × rsqrt(x) (about 12 bits): the distance term needs no more,
		// and the approximate reciprocal is one instruction. 0 and +∞ are
		// exact (the product alone gives NaN for both).
		inline float	FastSqrt(float x)
		{
			if (x == 0.0f || x == __builtin_inff())
				return x;
			return x * _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(x)));
		}

		inline float	Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

		inline float	Dot(const CFloat3 &a, const CFloat3 &b) { return a.x() * b.x() + a.y() * b.y() + a.z() * b.z(); }

		// What every computation reads: the medium's settings, the views and
		// the distance term's constants.
		struct SLODContext
		{
			const SLODSettings					*m_Settings = nullptr;
			TMemoryView<const SCollectionView>	m_Views;
			float	m_SqrtMin = 0.0f;
			float	m_SqrtMax = 0.0f;
			float	m_NearSquared = 0.0f;

			explicit SLODContext(const CParticleMedium *medium)
			{
				const CParticleMediumCollection	*collection = medium != nullptr ? medium->Collection() : nullptr;
				m_Settings = medium != nullptr ? &medium->LODSettings() : &Particles::DefaultLODSettings();
				if (collection != nullptr)
					m_Views = collection->Views();
				m_SqrtMin = FastSqrt(m_Settings->m_MinDistance);
				m_SqrtMax = FastSqrt(m_Settings->m_MaxDistance);
				m_NearSquared = m_Settings->m_NearDistance * m_Settings->m_NearDistance;
			}

			// The distance term of distance d: it grows with √d. Equal min and
			// max distances make it a step (0 below, 1 at or above) rather than
			// a division by zero.
			float	DistanceTerm(float d) const
			{
				const float	root = FastSqrt(d);
				if (m_SqrtMax == m_SqrtMin)
					return root < m_SqrtMin ? 0.0f : 1.0f;
				return Clamp01((root - m_SqrtMin) / (m_SqrtMax - m_SqrtMin));
			}

			// The level of an element at squared distance d2 from the view, the
			// bias its position gives added to the distance term and the view's.
			template<typename FBias>
			float	Level(const SCollectionView &view, float d2, FBias bias) const
			{
				if (d2 <= m_NearSquared)
					return 0.0f;
				const float	t = DistanceTerm(FastSqrt(d2));
				if (t == 0.0f)
					return 0.0f;
				return Clamp01(bias() + t + view.m_LODBias);
			}

			float	Bias(bool behind, bool outside) const
			{
				return behind ? m_Settings->m_BehindCameraBias : (outside ? m_Settings->m_OutOfFrustumBias : 0.0f);
			}
		};

		CFloat3	Row(const CFloat4x4 &m, u32 row) { return CFloat3(m[row][0], m[row][1], m[row][2]); }

		// The camera's forward direction: the global frame's depth axis taken
		// from the view's inverse matrix, negated when that axis points
		// backward.
		CFloat3	Forward(const SCollectionView &view)
		{
			const ECoordinateFrame	frame = CCoordinateFrame::GlobalFrame();
			const s32	mapping = CCoordinateFrame::AxisMapping(frame)[2];
			const u32	axis = u32(mapping < 0 ? -mapping : mapping);
			const CFloat3	forward = Row(view.m_InvViewMatrix, axis >= 1 && axis <= 3 ? axis - 1 : 2);
			return CCoordinateFrame::AxisSystem(frame)[2] == Axis_Backward ? CFloat3(-forward.x(), -forward.y(), -forward.z()) : forward;
		}

		// Whether a shape of centre c and radius r along each plane normal
		// (the `radius` callable) lies entirely on the outer side of one of the
		// view's planes (inside is n.p + d > 0).
		template<typename FRadius>
		bool	OutsideFrustum(const SCollectionView &view, const CFloat3 &c, FRadius radius)
		{
			const u32	planes = view.m_FrustumPlaneCount < 6 ? view.m_FrustumPlaneCount : 6;
			for (u32 p = 0; p < planes; ++p)
			{
				const CFloat4	&plane = view.m_FrustumPlanes[p];
				const CFloat3	n(plane.x(), plane.y(), plane.z());
				if (Dot(n, c) + plane.w() + radius(n) < 0.0f)
					return true;
			}
			return false;
		}

		void	Fill(float *out, u32 count, float value)
		{
			for (u32 i = 0; i < count; ++i)
				out[i] = value;
		}
	}

	void	_ComputeLODLevels(const SLODQueryBoxes &query, bool flag)
	{
		(void)flag;
		QW_PROFILE_SCOPE("_ComputeLODLevels");
		if (query.m_Results == nullptr || query.m_ResultCount == 0)
			return;
		const SLODContext	lod(query.m_Medium);
		const u32	n = query.m_ResultCount < query.m_Min.Count() && query.m_ResultCount < query.m_Max.Count() ? query.m_ResultCount
					  : (query.m_Min.Count() < query.m_Max.Count() ? query.m_Min.Count() : query.m_Max.Count());
		if (lod.m_Views.Empty())
			return Fill(query.m_Results, query.m_ResultCount, lod.m_Settings->m_LevelWithoutView);
		Fill(query.m_Results, query.m_ResultCount, 10.0f);
		for (const SCollectionView &view : lod.m_Views)
		{
			const CFloat3	camera = Row(view.m_InvViewMatrix, 3);
			const CFloat3	forward = Forward(view);
			for (u32 i = 0; i < n; ++i)
			{
				const CFloat3	&lo = query.m_Min[i];
				const CFloat3	&hi = query.m_Max[i];
				if (hi.x() < lo.x() || hi.y() < lo.y() || hi.z() < lo.z())
				{
					// An empty box has no distance: the view's bias, the last
					// view's winning.
					query.m_Results[i] = view.m_LODBias;
					continue;
				}
				float	d2 = 0.0f;
				for (u32 k = 0; k < 3; ++k)
				{
					const float	c = camera[k] < lo[k] ? lo[k] : (camera[k] > hi[k] ? hi[k] : camera[k]);
					d2 += (camera[k] - c) * (camera[k] - c);
				}
				const CFloat3	centre((lo.x() + hi.x()) * 0.5f, (lo.y() + hi.y()) * 0.5f, (lo.z() + hi.z()) * 0.5f);
				const CFloat3	half((hi.x() - lo.x()) * 0.5f, (hi.y() - lo.y()) * 0.5f, (hi.z() - lo.z()) * 0.5f);
				auto	radius = [&half](const CFloat3 &normal)
				{
					return fabsf(normal.x()) * half.x() + fabsf(normal.y()) * half.y() + fabsf(normal.z()) * half.z();
				};
				const float	L = lod.Level(view, d2, [&]()
				{
					const CFloat3	toCentre(centre.x() - camera.x(), centre.y() - camera.y(), centre.z() - camera.z());
					const bool	behind = radius(forward) + Dot(forward, toCentre) < 0.0f;
					return lod.Bias(behind, !behind && OutsideFrustum(view, centre, radius));
				});
				query.m_Results[i] = fminf(query.m_Results[i], L);
			}
		}
	}

	void	_ComputeLODLevels(const SLODQuerySpheres &query, bool flag)
	{
		(void)flag;
		QW_PROFILE_SCOPE("_ComputeLODLevels");
		if (query.m_Results == nullptr || query.m_ResultCount == 0)
			return;
		const SLODContext	lod(query.m_Medium);
		const u32	n = query.m_ResultCount < query.m_Centers.Count() && query.m_ResultCount < query.m_Radii.Count() ? query.m_ResultCount
					  : (query.m_Centers.Count() < query.m_Radii.Count() ? query.m_Centers.Count() : query.m_Radii.Count());
		if (lod.m_Views.Empty())
			return Fill(query.m_Results, query.m_ResultCount, lod.m_Settings->m_LevelWithoutView);
		Fill(query.m_Results, query.m_ResultCount, 10.0f);
		for (const SCollectionView &view : lod.m_Views)
		{
			const CFloat3	camera = Row(view.m_InvViewMatrix, 3);
			const CFloat3	forward = Forward(view);
			for (u32 i = 0; i < n; ++i)
			{
				const CFloat3	&centre = query.m_Centers[i];
				const float		r = query.m_Radii[i];
				const CFloat3	v(camera.x() - centre.x(), camera.y() - centre.y(), camera.z() - centre.z());
				const float		l = sqrtf(Dot(v, v));
				CFloat3	p = centre;
				if (l > 1e-6f)
				{
					// The sphere's point nearest the camera (the camera itself
					// when inside).
					const float	s = (r < l ? r : l) / l;
					p = CFloat3(centre.x() + v.x() * s, centre.y() + v.y() * s, centre.z() + v.z() * s);
				}
				const CFloat3	w(camera.x() - p.x(), camera.y() - p.y(), camera.z() - p.z());
				const float	L = lod.Level(view, Dot(w, w), [&]()
				{
					const CFloat3	toCentre(centre.x() - camera.x(), centre.y() - camera.y(), centre.z() - camera.z());
					const bool	behind = Dot(forward, toCentre) + r < 0.0f;
					return lod.Bias(behind, !behind && OutsideFrustum(view, centre, [r](const CFloat3 &) { return r; }));
				});
				query.m_Results[i] = fminf(query.m_Results[i], L);
			}
		}
	}

	void	_ComputeLODLevels(const SLODQueryPoints &query, bool flag)
	{
		(void)flag;
		QW_PROFILE_SCOPE("_ComputeLODLevels");
		if (query.m_Results == nullptr || query.m_ResultCount == 0)
			return;
		const SLODContext	lod(query.m_Medium);
		if (lod.m_Views.Empty())
			return Fill(query.m_Results, query.m_ResultCount, lod.m_Settings->m_LevelWithoutView);
		const u32	n = query.m_Positions == nullptr ? 0 : (query.m_ResultCount < query.m_PositionCount ? query.m_ResultCount : query.m_PositionCount);
		// L = √√D² × k + o: the distance term with the view's bias folded in.
		const float	span = lod.m_SqrtMax - lod.m_SqrtMin;
		const float	k = span != 0.0f ? 1.0f / span : 0.0f;
		bool	first = true;
		for (const SCollectionView &view : lod.m_Views)
		{
			const CFloat3	camera = Row(view.m_InvViewMatrix, 3);
			const float		o = view.m_LODBias - lod.m_SqrtMin * k;
			auto	squared = [&](u32 i)
			{
				const CFloat3	&p = query.m_Positions[i];
				const CFloat3	v(p.x() - camera.x(), p.y() - camera.y(), p.z() - camera.z());
				const float	d2 = Dot(v, v);
				return d2 > lod.m_NearSquared ? d2 : 0.0f;
			};
			auto	store = [&](u32 i, float root)
			{
				float	L = span != 0.0f ? Clamp01(root * k + o) : (root < lod.m_SqrtMin ? 0.0f : 1.0f);
				query.m_Results[i] = first ? L : fminf(query.m_Results[i], L);
			};
			u32	i = 0;
			if (n >= 8)
			{
				// Four at a time with exact roots.
				for (; i + 4 <= n; i += 4)
				{
					const __m128	d2 = _mm_setr_ps(squared(i), squared(i + 1), squared(i + 2), squared(i + 3));
					float	roots[4];
					_mm_storeu_ps(roots, _mm_sqrt_ps(_mm_sqrt_ps(d2)));
					for (u32 j = 0; j < 4; ++j)
						store(i + j, roots[j]);
				}
			}
			for (; i < n; ++i)
				store(i, FastSqrt(FastSqrt(squared(i))));
			first = false;
		}
		for (u32 i = n; i < query.m_ResultCount; ++i)
			query.m_Results[i] = lod.m_Settings->m_LevelWithoutView;
	}
}
