#include "qw_normal_packing.h"

#include <cstring>

namespace Flarewisp
{
	namespace NormalPacking
	{
		void	pack_range(const float *normals, const float *tangents, u32 count, u8 *dst, u32 stride)
		{
			for (u32 i = 0; i < count; ++i)
			{
				u16	packed[4];
				pack(normals + 4ull * i, tangents + 4ull * i, packed);
				memcpy(dst + u64(i) * stride, packed, sizeof(packed));
			}
		}
	}
}
