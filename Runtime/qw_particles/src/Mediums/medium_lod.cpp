// The default LOD queries of a medium collection.
#include "ps_mediums.h"

#include <cmath>

namespace Flarewisp
{
	namespace
	{
		// Maps the distance from a query shape to the closest view of its medium's collection onto
		// a LOD level from 0 to 1. Each overload builds a mapping from the query's medium, then
		// for each result finds the smallest squared distance, takes one square root and remaps it
		// between the medium's two LOD distances. Without views or the needed shape arrays the
		// results are filled with 0.
		struct SLODMapping
		{
			TMemoryView<const SCollectionView>	m_Views;
			float	m_Min = 0.0f;
			float	m_Max = 0.0f;

			explicit SLODMapping(const CParticleMedium *medium)
			{
				if (medium == nullptr || medium->Collection() == nullptr)
					return;
				m_Views = medium->Collection()->Views();
				const SLODSettings	&settings = medium->LODSettings();
				m_Min = settings.m_LODDistanceMin;
				m_Max = settings.m_LODDistanceMax;
			}

			float	Level(float distance) const
			{
				// An empty or reversed range becomes a step at the minimum, which also avoids a
				// division by zero.
				if (m_Max <= m_Min)
					return distance > m_Min ? 1.0f : 0.0f;
				// With bounds 10 and 50, a distance of 30 gives 0.5, while 5 gives -0.125 and is
				// clamped to 0.
				const float	t = (distance - m_Min) / (m_Max - m_Min);
				return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
			}

			// The squared distance from the closest view to the box [lo, hi].
			float	ClosestSquared(const CFloat3 &lo, const CFloat3 &hi) const
			{
				// Callers rule out an empty view list first, or infinity would come back.
				float	best = INFINITY;
				for (const SCollectionView &view : m_Views)
				{
					float	d2 = 0.0f;
					for (u32 k = 0; k < 3; ++k)
					{
						const float	p = view.m_InvViewMatrix[3][k];
						// Only the gap outside the box counts on each axis, so a view inside it is
						// at distance 0.
						const float	d = p < lo[k] ? lo[k] - p : (p > hi[k] ? p - hi[k] : 0.0f);
						d2 += d * d;
					}
					best = fminf(best, d2);
				}
				return best;
			}
		};

		void	Fill(float *results, u32 count, float value)
		{
			for (u32 i = 0; i < count; ++i)
				results[i] = value;
		}
	}

	void	_ComputeLODLevels(const SLODQueryPoints &query, bool flag)
	{
		(void)flag;
		if (query.m_Results == nullptr)
			return;
		const SLODMapping	mapping(query.m_Medium);
		if (mapping.m_Views.Empty() || query.m_Positions == nullptr)
			return Fill(query.m_Results, query.m_ResultCount, 0.0f);
		for (u32 i = 0; i < query.m_ResultCount; ++i)
		{
			if (i >= query.m_PositionCount)
			{
				query.m_Results[i] = 0.0f;
				continue;
			}
			const CFloat3	&p = query.m_Positions[i];
			query.m_Results[i] = mapping.Level(sqrtf(mapping.ClosestSquared(p, p)));
		}
	}

	void	_ComputeLODLevels(const SLODQuerySpheres &query, bool flag)
	{
		(void)flag;
		if (query.m_Results == nullptr)
			return;
		const SLODMapping	mapping(query.m_Medium);
		if (mapping.m_Views.Empty() || query.m_Centers.Empty() || query.m_Radii.Empty())
			return Fill(query.m_Results, query.m_ResultCount, 0.0f);
		for (u32 i = 0; i < query.m_ResultCount; ++i)
		{
			// An index past the array falls back to element 0, so one centre or radius can serve
			// all results.
			const CFloat3	&c = query.m_Centers[i < query.m_Centers.Count() ? i : 0];
			const float		r = query.m_Radii[i < query.m_Radii.Count() ? i : 0];
			// Distance to the surface: 8 from the centre with radius 3 gives 5, and a view inside
			// the sphere ends up at 0.
			const float		d = sqrtf(mapping.ClosestSquared(c, c)) - fmaxf(r, 0.0f);
			query.m_Results[i] = mapping.Level(fmaxf(d, 0.0f));
		}
	}

	void	_ComputeLODLevels(const SLODQueryBoxes &query, bool flag)
	{
		(void)flag;
		if (query.m_Results == nullptr)
			return;
		const SLODMapping	mapping(query.m_Medium);
		if (mapping.m_Views.Empty() || query.m_Min.Empty() || query.m_Max.Empty())
			return Fill(query.m_Results, query.m_ResultCount, 0.0f);
		for (u32 i = 0; i < query.m_ResultCount; ++i)
		{
			const CFloat3	&lo = query.m_Min[i < query.m_Min.Count() ? i : 0];
			const CFloat3	&hi = query.m_Max[i < query.m_Max.Count() ? i : 0];
			query.m_Results[i] = mapping.Level(sqrtf(mapping.ClosestSquared(lo, hi)));
		}
	}
}
