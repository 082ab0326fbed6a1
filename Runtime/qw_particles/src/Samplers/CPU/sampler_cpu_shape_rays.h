// Ray casts against shapes in blocks of up to 128 rays, as the descriptor's
// Intersect and the runtime sampler's ray-cast entries both run them: the
// checks of a call, each block prepared on the stack the way the shapes trace
// it (starts, ray elements (direction, length), the lengths as the distances
// to beat, the per-ray flags), and the encoding of its hits and misses.
#pragma once

#include "ps_samplers_shape.h"

namespace Flarewisp
{
	namespace ShapeRays
	{
		constexpr u32	kBlock = 128;

		// A uniform per-ray flag of 0: the call casts nothing.
		bool	NoRayCast(const TStridedMemoryView<const u32> &rayFlags);

		// One call's streams. The results are one float4 per ray: a hit is (the
		// normal, or the hit's coordinate words, the distance), a miss
		// (1, 0, 0, +inf), or (0, 0, 0, +inf) for coordinates.
		class CRayCall : public CNonCopyable
		{
		public:
			// Checks the views (asserting on the caller's misuse): false when the
			// results must all be misses. Rays are min(starts, directions); the
			// results must be 16-byte aligned, packed and hold them all.
			bool	Open(const TStridedMemoryView<CFloat4> &out, const TStridedMemoryView<const CFloat3> &starts, const TStridedMemoryView<const CFloat3> &directions,
						 const TStridedMemoryView<const float> &lengths, const TStridedMemoryView<const u32> &rayFlags, bool pcoords);
			u32		RayCount() const { return m_Count; }

			// Rays [u, u + w) (w at most kBlock): the packet to trace and the
			// record it writes, over the results of those rays.
			void	PrepareBlock(u32 u, u32 w, SRayPacket &outPacket, SRayTraceResults &outResults);
			// After the trace: the hit distances, or misses over whole results.
			void	FinishBlock(u32 u, u32 w);

		private:
			CFloat4				*m_Out = nullptr;
			bool				m_PCoords = false;
			u32					m_Count = 0;
			const u8			*m_Starts = nullptr;
			const u8			*m_Directions = nullptr;
			u32					m_StartStride = 0;
			u32					m_DirectionStride = 0;
			u32					m_WideEnd = 0;			// rays before it read their start and direction as 16 bytes
			const u8			*m_Lengths = nullptr;
			u32					m_LengthCount = 0;		// rays past it have length 0
			u32					m_LengthStride = 0;
			TStridedMemoryView<const u32>	m_RayFlags;	// empty: every ray is cast
			// Left uninitialised: every element a block uses is written first.
			alignas(16) float	m_Origins[kBlock * 4];
			alignas(16) float	m_Rays[kBlock * 4];
			alignas(16) float	m_Distances[kBlock];
			u32					m_Flags[kBlock];
		};
	}
}
