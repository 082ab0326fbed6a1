// Shared pieces of the surface and volume samplers: index reads and the
// generator forms that live in their own translation units.
#pragma once

#include "ge_mesh_sampler.h"

namespace Flarewisp
{
	namespace SurfaceSampler
	{
		namespace Internal
		{
			inline u32	ReadIndex(const void *data, u32 indexSize, u32 i)
			{
				return indexSize == 2 ? u32(static_cast<const u16*>(data)[i]) : static_cast<const u32*>(data)[i];
			}

			// Zero-fills the query's output by its kind.
			inline void	ClearOutput(const SSamplerQuery &query)
			{
				SVertexStreamData	data;
				data.m_Kind = query.m_Kind;
				data.m_View = query.m_PrimaryView;
				data.Clear();
			}

			void	GenericUniform(const SContext &ctx, const float *random, SSurfacePCoords *out, u32 count);
			void	GenericWeighted(const SContext &ctx, const float *random, SSurfacePCoords *out, u32 count);
			void	AVX2Uniform(const SContext &ctx, const float *random, SSurfacePCoords *out, u32 count);
			void	AVX2Weighted(const SContext &ctx, const float *random, SSurfacePCoords *out, u32 count);
		}
	}
}
