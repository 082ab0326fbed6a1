// A host scene for the scene functions' tests and benchmarks: the plane
// z = 0 (normal +z, surface type 7) and a sphere (surface type 9), traced
// one ray at a time by TraceOne; RayTracePacket answers every enabled lane
// of a packet with it and records what each packet looked like.
#pragma once

#include "ps_particle_scene.h"

#include <cmath>
#include <vector>

namespace Flarewisp
{
	namespace SceneFakes
	{
		class CPlaneSphereScene : public IParticleScene
		{
		public:
			enum : u32 { kPlaneSurface = 7, kSphereSurface = 9 };

			CFloat3	m_SphereCenter = CFloat3(0.0f, 0.0f, 5.0f);
			float	m_SphereRadius = 1.0f;
			bool	m_Record = true;

			// What the packets held, in call order.
			struct SPacket
			{
				u32					m_Count = 0;
				u32					m_Filter = 0;
				bool				m_Masked = false;
				bool				m_BoundsAsBuilt = false;	// the bounds SSweptPointsBounds::Build gives
				std::vector<float>	m_Radii;
				std::vector<float>	m_OriginW;
				std::vector<float>	m_OriginX;
			};
			std::vector<SPacket>	m_Packets;

			// The nearest hit of the ray within maxDist (the sphere grown by the
			// sweep radius, the plane lifted by it); false when nothing is hit.
			// As a host does, it traces o + d x t for t up to maxDist and
			// answers t: the direction is taken as given, so one that is not
			// unit length reaches too far or too short and reports a scaled
			// distance, as it would in a real engine.
			static bool	TraceOne(const CFloat3 &o, const CFloat3 &d, float maxDist, float radius, const CFloat3 &center, float sphereRadius,
								 float &outDist, CFloat3 &outNormal, u32 &outSurface)
			{
				if (!(d.x() * d.x() + d.y() * d.y() + d.z() * d.z() > 0.0f) || !(maxDist > 0.0f))
					return false;
				bool	hit = false;
				float	best = maxDist;
				if (d.z() < 0.0f && o.z() >= radius)
				{
					const float	t = (radius - o.z()) / d.z();
					if (t < best)
					{
						best = t;
						outNormal = CFloat3(0.0f, 0.0f, 1.0f);
						outSurface = kPlaneSurface;
						hit = true;
					}
				}
				const float	r = sphereRadius + radius;
				const CFloat3	oc(o.x() - center.x(), o.y() - center.y(), o.z() - center.z());
				const float	a = d.x() * d.x() + d.y() * d.y() + d.z() * d.z();
				const float	b = oc.x() * d.x() + oc.y() * d.y() + oc.z() * d.z();
				const float	c = oc.x() * oc.x() + oc.y() * oc.y() + oc.z() * oc.z() - r * r;
				const float	disc = b * b - a * c;
				if (disc >= 0.0f)
				{
					const float	t = (-b - std::sqrt(disc)) / a;
					if (t >= 0.0f && t < best)
					{
						best = t;
						const CFloat3	p(o.x() + d.x() * t, o.y() + d.y() * t, o.z() + d.z() * t);
						outNormal = CFloat3((p.x() - center.x()) / r, (p.y() - center.y()) / r, (p.z() - center.z()) / r);
						outSurface = kSphereSurface;
						hit = true;
					}
				}
				outDist = best;
				return hit;
			}

			void	RayTracePacket(const u32 *collisionFilter, const SSweptPointsBounds &packet, SRayTraceResults &results) override
			{
				if (m_Record)
				{
					SPacket	p;
					p.m_Count = results.m_Count;
					p.m_Filter = *collisionFilter;
					p.m_Masked = !packet.m_Mask.Empty();
					const CAABB	built = SSweptPointsBounds::ComputeBounds(packet.m_Origins, packet.m_Directions, packet.m_Mask);
					p.m_BoundsAsBuilt = built.m_Min == packet.m_Bounds.m_Min && built.m_Max == packet.m_Bounds.m_Max;
					p.m_Radii.assign(packet.m_Radii.Data(), packet.m_Radii.Data() + packet.m_Radii.Count());
					for (u32 i = 0; i < packet.m_Origins.Count(); ++i)
					{
						p.m_OriginW.push_back(packet.m_Origins[i].w());
						p.m_OriginX.push_back(packet.m_Origins[i].x());
					}
					m_Packets.push_back(std::move(p));
				}
				for (u32 i = 0; i < results.m_Count; ++i)
				{
					if (!packet.m_Mask.Empty() && packet.m_Mask[i] == 0)
						continue;
					const CFloat4	&o = packet.m_Origins[i];
					const CFloat4	&d = packet.m_Directions[i];
					const float		radius = packet.m_Radii.Empty() ? 0.0f : packet.m_Radii[i];
					float	dist;
					CFloat3	normal;
					u32		surface = 0;
					if (!TraceOne(CFloat3(o.x(), o.y(), o.z()), CFloat3(d.x(), d.y(), d.z()), results.m_Distances[i], radius, m_SphereCenter, m_SphereRadius,
								  dist, normal, surface))
						continue;
					results.m_Distances[i] = dist;
					if (results.m_Normals != nullptr)
					{
						results.m_Normals[i].x() = normal.x();
						results.m_Normals[i].y() = normal.y();
						results.m_Normals[i].z() = normal.z();
					}
					if (results.m_FirstTags != nullptr)
						results.m_FirstTags[i] = surface;
				}
			}

			// The first hit-data array carries the surface type.
			void	ResolveContactMaterials(const TStridedMemoryView<const u64> &hitDataA, const TStridedMemoryView<const u64> &hitDataB,
											const TStridedMemoryView<SContactMaterial> &contacts) override
			{
				(void)hitDataA;
				for (u32 i = 0; i < contacts.Count(); ++i)
					contacts[i].m_SurfaceType = hitDataB[i] != 0 ? u32(hitDataB[i]) : SContactMaterial::kInvalidSurfaceType;
			}
		};

		// Answers every lane with a fixed distance and normal.
		class CFixedAnswerScene : public IParticleScene
		{
		public:
			float	m_Distance = 0.0f;
			CFloat3	m_Normal = CFloat3(0.0f);

			void	RayTracePacket(const u32 *, const SSweptPointsBounds &, SRayTraceResults &results) override
			{
				for (u32 i = 0; i < results.m_Count; ++i)
				{
					results.m_Distances[i] = m_Distance;
					results.m_Normals[i] = CFloat4(m_Normal, 0.0f);
				}
			}
		};
	}
}
