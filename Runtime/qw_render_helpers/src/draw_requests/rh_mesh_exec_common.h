// What the mesh execs share: the bucket of an output position, and windows of
// a page's streams.
#pragma once

#include "rh_mesh_cpu.h"

#include "rh_drawer_common.h"

namespace Flarewisp
{
	namespace Drawers
	{
		namespace MeshExec
		{
			// The bucket of output position d: the last of the buckets whose
			// start is at most d (among buckets sharing a start, the last one);
			// 0 below the second start. Starts are read from the drawer.
			inline u32	BucketOf(const CMesh_CPU &drawer, u32 d)
			{
				const u32	*starts = drawer.m_PerMeshBufferOffset.Data();
				u32	lo = 1, hi = drawer.m_PerMeshBufferOffset.Count();
				while (lo < hi)
				{
					const u32	mid = lo + (hi - lo) / 2;
					if (starts[mid] <= d)
						lo = mid + 1;
					else
						hi = mid;
				}
				return lo - 1;
			}

			// Elements [first, first + count) of a view (the one element again
			// for a constant view); empty stays empty.
			template<typename T>
			TStridedMemoryView<T>	Window(const TStridedMemoryView<T> &v, u32 first, u32 count)
			{
				if (v.Empty())
					return v;
				const u8	*data = reinterpret_cast<const u8*>(v.Data()) + u64(first) * v.Stride();
				return TStridedMemoryView<T>(reinterpret_cast<T*>(const_cast<u8*>(data)), count, v.Stride());
			}
		}
	}
}
