// Volume sampling: points inside a mesh's tetrahedra, the tetrahedron
// distribution, and channel values at volume parametric coordinates.
#include "mesh_sampler_surface_internal.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "eu_particle_random.h"
#include "kr_assert.h"

namespace Flarewisp
{
	namespace VolumeSampler
	{
		namespace
		{
			// Turns random numbers or ready-made records into points inside tetrahedra and blends
			// vertex channels there. Sample picks a base and an extra vertex stream for the
			// requested channel, then passes three-word records to a kernel from an atomic table
			// that SetupDispatch must have filled. Records come from the query's secondary view or
			// from _SampleBatched, and the cursor in the context carries the output position from
			// batch to batch. Separate code computes a weight per tetrahedron and feeds the
			// probability table that weighted draws read.
			constexpr u32	kBatch = 256;
			constexpr u32	kSlots = 14;

			std::atomic<FKernel>	g_Kernels[kSlots];

			u32		FloatBits(float f) { u32 b; memcpy(&b, &f, 4); return b; }
			float	BitsFloat(u32 b) { float f; memcpy(&f, &b, 4); return f; }
			// Adding 1 to an x in [0, 1) moves its fraction into the mantissa, whose top 16 of 23
			// bits are kept. For 0.5 the sum 1.5 has mantissa 0x400000, giving 0x8000. An x of
			// exactly 1 wraps to 0.
			u32		Fraction16(float x) { return (FloatBits(x + 1.0f) & 0x7FFFFFu) >> 7; }

			void	_SampleVolumeERROR(SContext &, const u32 *, const u32 *)
			{
				QW_RELEASE_ASSERT_MESSAGE(false, "Internal mesh volume sampler function lookup error");
			}

			// Corner v: the base view below its count, else the extra stream; a
			// corner past the extra vertices reads zero.
			template<u32 _N>
			QW_FORCEINLINE void	Fetch(const SContext &ctx, u32 v, float *dst)
			{
				const float	*src = nullptr;
				// Indices continue from the base stream into the extra one: with 100 base
				// vertices, index 103 is extra vertex 3. Testing the base first keeps the unsigned
				// subtraction below from wrapping.
				if (v < ctx.m_Base.m_Count)
					src = ctx.m_Base.At<const float>(v);
				else if (ctx.m_Extra != nullptr && v - ctx.m_Base.m_Count < ctx.m_ExtraCount)
					src = reinterpret_cast<const float*>(static_cast<const u8*>(ctx.m_Extra) + u64(v - ctx.m_Base.m_Count) * ctx.m_ExtraStride);
				for (u32 k = 0; k < _N; ++k)
					dst[k] = src != nullptr ? src[k] : 0.0f;
			}

			template<u32 _N>
			void	_SampleFloatN(SContext &ctx, const u32 *first, const u32 *last)
			{
				const SStridedView	&out = ctx.m_Query->m_PrimaryView;
				// Needs at least one tetrahedron, or the subtraction wraps; Sample rejects sources
				// with fewer than four indices.
				const u32	lastOffset = 4 * (ctx.m_TetraCount - 1);
				// The cursor lives in the context because _SampleBatched calls the kernel once per
				// batch; starting from zero here would overwrite earlier batches.
				for (const u32 *rec = first; rec + 3 <= last && ctx.m_Cursor < out.m_Count; rec += 3)
				{
					// The first word is an offset into the index array, not a tetrahedron number:
					// tetrahedron 5 is stored as 20. The clamp matters for records supplied by the
					// caller, which may point past the last tetrahedron.
					const u32	offset = rec[0] < lastOffset ? rec[0] : lastOffset;
					const u32	*t = ctx.m_Tetras + offset;
					float	w0, w1, w2, w3;
					DecodeWeights(rec, w0, w1, w2, w3);
					float	v0[_N], v1[_N], v2[_N], v3[_N];
					Fetch<_N>(ctx, t[0], v0);
					Fetch<_N>(ctx, t[1], v1);
					Fetch<_N>(ctx, t[2], v2);
					Fetch<_N>(ctx, t[3], v3);
					float	*dst = out.At<float>(ctx.m_Cursor++);
					// The pairing of the sums fixes the rounding, so regrouping the terms can
					// change the last bits of the result.
					for (u32 k = 0; k < _N; ++k)
						dst[k] = w1 * v1[k] + w0 * v0[k] + (w3 * v3[k] + w2 * v2[k]);
				}
			}

			// One record from its random floats r0, s, t, u (and r4 through the distribution).
			QW_FORCEINLINE void	MakeRecord(const SContext &ctx, const float *r, bool weighted, u32 *rec)
			{
				u32	i;
				if (weighted)
				{
					const CProbabilityFunction1D_O1	&d = *ctx.m_Distribution;
					// Alias lookup: r0 picks a bucket, then r4 chooses between that bucket and its
					// alias. With a scale of 4, r0 = 0.6 gives bucket 2; if its probability is
					// 0.7, r4 = 0.5 keeps 2 and r4 = 0.9 takes the alias.
					u32	b = u32(r[0] * d.CountVector()[0]);
					b = b < d.Count() ? b : d.Count() - 1;
					const SAliasEntry	&e = d.Entries()[b];
					i = e.m_Probability > r[4] ? b : e.m_Alias;
				}
				else
				{
					i = u32(r[0] * float(ctx.m_TetraCount));
					// An r0 of exactly 1 would give an index one past the end.
					i = i < ctx.m_TetraCount ? i : ctx.m_TetraCount - 1;
				}
				float	s = r[1], t = r[2], u = r[3];
				Fold(s, t, u);
				rec[0] = 4 * i;
				EncodeWeights(s, t, u, rec + 1);
			}

			// Draws `count` records; into the output (channel 0) or the batch buffer for the kernel.
			bool	_SampleBatched(FKernel kernel, SContext &ctx, u32 count)
			{
				const bool	weighted = ctx.m_Query->m_Value != 0;
				// A weighted query without a table fails, while one with an empty table succeeds;
				// neither writes output.
				if (weighted && (ctx.m_Distribution == nullptr || ctx.m_Distribution->Count() == 0))
					return weighted && ctx.m_Distribution != nullptr;	// an empty table makes no records
				// The fifth float exists just for the alias choice, so uniform draws consume four
				// per sample.
				const u32	k = weighted ? 5 : 4;
				alignas(16) float	buffer[kBatch * 5];
				const SStridedView	&out = ctx.m_Query->m_PrimaryView;
				// Parametric coordinates are the records themselves, so they go straight to the
				// output, packed at 12 bytes each without consulting the view's stride. The count
				// is cut to the view here because no kernel runs to stop at its end.
				const bool	direct = ctx.m_Channel == SampleChannel_PCoords;
				if (direct && count > out.m_Count)
					count = out.m_Count;
				const CParticleRandomContext	*random = static_cast<const CParticleRandomContext*>(ctx.m_Query->m_Source);
				for (u32 done = 0; done < count; )
				{
					const u32	n = count - done < kBatch ? count - done : kBatch;
					// A plain generator fills the whole buffer; lanes may cover only part of it.
					if (random == nullptr || random->m_Generator == nullptr || random->m_LaneStates != nullptr)
						memset(buffer, 0, sizeof(float) * k * n);
					// Passing the number of samples already done tells the generator where this
					// batch starts within the whole query.
					if (random != nullptr)
						random->FillRandomFloat(k, TMemoryView<float>(buffer, k * n), done, n);
					u32	*dst = direct ? static_cast<u32*>(out.m_Data) + 3 * u64(done) : reinterpret_cast<u32*>(buffer);
					// In place: record i (3 words) never reaches the floats of samples after it.
					for (u32 i = 0; i < n; ++i)
					{
						// Record i overlaps the floats of its own sample when i is 0, so they are
						// copied out before the record is written. Record i ends at word 3i + 3,
						// no later than the start of sample i + 1.
						float	r[5];
						memcpy(r, buffer + k * i, sizeof(float) * k);
						MakeRecord(ctx, r, weighted, dst + 3 * i);
					}
					if (kernel != nullptr)
						kernel(ctx, dst, dst + 3 * n);
					done += n;
				}
				return true;
			}

			//--------------------------------------------------------------------------
			// Tetrahedron weights.

			struct STetraWeightsContext
			{
				SStridedView	m_Positions;
				SStridedView	m_Density;
				const CFloat3	*m_ExtraPositions;
				// Bounds both extra arrays, so a non-null density array must hold as many entries
				// as the positions.
				u32				m_ExtraCount;
				const float		*m_ExtraDensities;
				const void		*m_Indices;
			};

			QW_FORCEINLINE CFloat3	Position(const STetraWeightsContext &c, u32 v)
			{
				if (v < c.m_Positions.m_Count)
				{
					const float	*p = c.m_Positions.At<const float>(v);
					return CFloat3(p[0], p[1], p[2]);
				}
				const u32	e = v - c.m_Positions.m_Count;
				return c.m_ExtraPositions != nullptr && e < c.m_ExtraCount ? c.m_ExtraPositions[e] : CFloat3(0.0f);
			}

			QW_FORCEINLINE float	Density(const STetraWeightsContext &c, u32 v)
			{
				if (v < c.m_Density.m_Count)
					return *c.m_Density.At<const float>(v);
				// Extra densities are numbered from the position count, not the density count. A
				// density view shorter than the positions therefore leaves the base vertices past
				// its end at zero instead of borrowing extra values.
				const u32	e = v - c.m_Positions.m_Count;
				return c.m_ExtraDensities != nullptr && v >= c.m_Positions.m_Count && e < c.m_ExtraCount ? c.m_ExtraDensities[e] : 0.0f;
			}

			constexpr u32	kChunk = 256;

			// Writes the weight of tetrahedron first + i to weights[i] and returns their sum.
			// Subtotals over chunks of 256 keep small weights from being added one by one to a
			// large running total; 600 weights make chunks of 256, 256 and 88.
			template<typename _Index, bool _NoDensity>
			float	TetraWeights(void *object, u32 first, const TMemoryView<float> &weights)
			{
				const STetraWeightsContext	&c = *static_cast<const STetraWeightsContext*>(object);
				const _Index	*indices = static_cast<const _Index*>(c.m_Indices);
				float	total = 0.0f;
				for (u32 chunk = 0; chunk < weights.Count(); chunk += kChunk)
				{
					const u32	end = chunk + kChunk < weights.Count() ? chunk + kChunk : weights.Count();
					float	sum = 0.0f;
					for (u32 i = chunk; i < end; ++i)
					{
						const _Index	*t = indices + 4 * u64(first + i);
						const CFloat3	p3 = Position(c, t[3]);
						const CFloat3	a = Position(c, t[0]) - p3, b = Position(c, t[1]) - p3, d = Position(c, t[2]) - p3;
						const float	det = a.x() * (b.y() * d.z() - b.z() * d.y()) - a.y() * (b.x() * d.z() - b.z() * d.x()) + a.z() * (b.x() * d.y() - b.y() * d.x());
						// The determinant is six times the signed volume: unit edges along the
						// axes give 1 for a volume of 1/6. The common factor leaves the
						// proportions between tetrahedra intact, and the absolute value makes the
						// result independent of winding.
						float	w = fabsf(det);
						if (!_NoDensity)
						{
							// The signed form would make every other orientation negative.
							const float	ds = ((Density(c, t[0]) + Density(c, t[1])) + Density(c, t[2])) + Density(c, t[3]);
							// A negative or NaN density sum fails the comparison and gives weight
							// zero.
							w *= ds > 0.0f ? ds : 0.0f;
						}
						weights[i] = w;
						sum += w;
					}
					total += sum;
				}
				return total;
			}

			typedef float	(*FWeights)(void *, u32, const TMemoryView<float> &);
			// 4 x (32-bit) + 2 x (aligned float4 positions) + (no densities); the
			// position layout only changes how the views are read here.
			const FWeights	kWeightKernels[8] =
			{
				&TetraWeights<u16, false>, &TetraWeights<u16, true>, &TetraWeights<u16, false>, &TetraWeights<u16, true>,
				&TetraWeights<u32, false>, &TetraWeights<u32, true>, &TetraWeights<u32, false>, &TetraWeights<u32, true>,
			};
		}

		// Packs three weights into two words; the fourth is left out because DecodeWeights
		// recovers it as the remainder. The first two must lie in [0, 1), as Fraction16 requires.
		void	EncodeWeights(float w0, float w1, float w2, u32 *out)
		{
			out[0] = (Fraction16(w1) << 16) | Fraction16(w0);
			out[1] = FloatBits(w2);
		}

		void	DecodeWeights(const u32 *record, float &w0, float &w1, float &w2, float &w3)
		{
			w0 = float(record[1] & 0xFFFFu) * (1.0f / 65536.0f);
			// Takes the top 23 bits, which are the 16 bits of w1 followed by the upper 7 bits of
			// w0. With both at 0.5 this reads about 0.5000076, an excess below 1/65536.
			w1 = float(record[1] >> 9) * (1.0f / 8388608.0f);
			w2 = BitsFloat(record[2]);
			// Computed from the decoded values, so rounding in the others is absorbed here and the
			// four weights still sum to 1 up to float error.
			w3 = 1.0f - w0 - w1 - w2;
		}

		// Folds a point of the unit cube into the tetrahedron s + t + u <= 1 by volume-preserving
		// reflections, so uniform input stays uniform and no draw is rejected. For (0.8, 0.6, 0.5)
		// the first step gives (0.2, 0.4, 0.5), whose sum 1.1 leads to the last branch and (0.1,
		// 0.4, 0.1).
		void	Fold(float &s, float &t, float &u)
		{
			if (s + t > 1.0f)
			{
				s = 1.0f - s;
				t = 1.0f - t;
			}
			if (t + u > 1.0f)
			{
				// Both new values need the old t and u, hence the copies.
				const float	t0 = t, u0 = u;
				t = 1.0f - u0;
				u = 1.0f - s - t0;
			}
			else if (s + t + u > 1.0f)
			{
				const float	s0 = s, u0 = u;
				s = 1.0f - t - u0;
				u = s0 + t + u0 - 1.0f;
			}
		}

		bool	SetupDispatch()
		{
			// The error handler goes in first and the supported slots replace it, so an
			// unsupported combination asserts instead of calling a null pointer.
			for (u32 i = 0; i < kSlots; ++i)
				g_Kernels[i].store(&_SampleVolumeERROR, std::memory_order_relaxed);
			g_Kernels[3].store(&_SampleFloatN<3>, std::memory_order_relaxed);
			g_Kernels[5].store(&_SampleFloatN<3>, std::memory_order_relaxed);
			g_Kernels[11].store(&_SampleFloatN<4>, std::memory_order_relaxed);
			g_Kernels[13].store(&_SampleFloatN<3>, std::memory_order_relaxed);
			return true;
		}

		void	ClearDispatch()
		{
			// After this, channel queries that reach the kernel lookup return false until
			// SetupDispatch runs again.
			for (u32 i = 0; i < kSlots; ++i)
				g_Kernels[i].store(nullptr, std::memory_order_relaxed);
		}

		bool	Sample(const SMeshSamplingSource &source, const CProbabilityFunction1D_O1 *distribution, const SSamplerQuery &query)
		{
			if (source.m_TetraIndexCount < 4 || source.m_TetraIndices == nullptr)
				return false;
			if (query.m_Count == 0)
				return true;
			SContext	ctx;
			ctx.m_Query = &query;
			ctx.m_Distribution = distribution;
			ctx.m_Tetras = static_cast<const u32*>(source.m_TetraIndices);
			ctx.m_TetraCount = source.m_TetraIndexCount / 4;
			const u32	e = source.m_ExtraVertexCount;
			switch (query.m_Kind)
			{
			// Needs just the tetrahedron count and no vertex data, so it works without the
			// dispatch table and for either index size.
			case SampleChannel_PCoords:
				if (!query.m_PrimaryView.Present())
				{
					SurfaceSampler::Internal::ClearOutput(query);
					return true;
				}
				ctx.m_Channel = SampleChannel_PCoords;
				return _SampleBatched(nullptr, ctx, query.m_Count);
			case SampleChannel_Position:	ctx.m_Base = source.m_Positions; ctx.m_Extra = source.m_ExtraPositions; ctx.m_ExtraStride = 12; break;
			case SampleChannel_Normal:		ctx.m_Base = source.m_Normals; ctx.m_Extra = source.m_ExtraNormals; ctx.m_ExtraStride = 12; break;
			case SampleChannel_Velocity:	ctx.m_Base = source.m_Velocities; ctx.m_Extra = source.m_ExtraVelocities; ctx.m_ExtraStride = 12; break;
			case SampleChannel_Color:		ctx.m_Base = source.m_Colors[0]; ctx.m_Extra = source.m_ExtraColors; ctx.m_ExtraStride = 16; break;
			default:
				// Channels with no volume kernel count as success with a cleared output.
				SurfaceSampler::Internal::ClearOutput(query);
				return true;
			}
			ctx.m_ExtraCount = ctx.m_Extra != nullptr ? e : 0;
			if (!ctx.m_Base.Present())
			{
				SurfaceSampler::Internal::ClearOutput(query);
				return true;
			}
			ctx.m_Channel = query.m_Kind;
			// Two slots per channel, the odd one for 32-bit indices. SetupDispatch installs
			// kernels in odd slots alone, matching the u32 index pointer set above.
			const FKernel	kernel = g_Kernels[2 * query.m_Kind + (source.m_TetraIndexSize == 2 ? 0 : 1)].load(std::memory_order_relaxed);
			if (kernel == nullptr)
				return false;
			const SStridedView	&pc = query.m_SecondaryView;
			// Supplied records are used if tightly packed, or if there is just one, where stride
			// is irrelevant. Otherwise the query falls through to fresh random draws.
			if ((pc.m_Stride == 12 || pc.m_Count == 1) && pc.Present())
			{
				const u32	*first = static_cast<const u32*>(pc.m_Data);
				kernel(ctx, first, first + 3 * u64(pc.m_Count));
				return true;
			}
			return _SampleBatched(kernel, ctx, query.m_Count);
		}

		bool	TetraIDsToVertexIDs(const SMeshSamplingSource &source, const SStridedView &out, const SStridedView &in)
		{
			if (source.m_TetraIndexCount <= 3 || source.m_TetraIndices == nullptr)
				return false;
			const u32	lastTetra = source.m_TetraIndexCount / 4 - 1;
			// A zero-stride output has room for one result; a zero-stride input repeats a single
			// id, so its count sets no limit.
			u32	count = out.m_Stride == 0 ? (out.m_Count != 0 ? 1 : 0) : out.m_Count;
			if (in.m_Stride != 0 && in.m_Count < count)
				count = in.m_Count;		// never read ids past the input
			for (u32 i = 0; i < count; ++i)
			{
				u32	id = *reinterpret_cast<const u32*>(static_cast<const u8*>(in.m_Data) + u64(i) * in.m_Stride);
				// Ids past the end resolve to the last whole tetrahedron: nine indices make two,
				// so id 7 becomes 1.
				id = id < lastTetra ? id : lastTetra;
				u32	*dst = out.At<u32>(i);
				for (u32 k = 0; k < 4; ++k)
				{
					dst[k] = source.m_TetraIndexSize == 2 ? u32(static_cast<const u16*>(source.m_TetraIndices)[4 * id + k])
														  : static_cast<const u32*>(source.m_TetraIndices)[4 * id + k];
				}
			}
			return true;
		}

		bool	BuildTetraDistribution(CProbabilityFunction1D_O1 &distribution, u32 indexSize, const SStridedView &positions,
									   const SStridedView &density, const CFloat3 *extraPositions, u32 extraCount,
									   const float *extraDensities, const void *tetraIndices, u32 indexCount,
									   CProbabilityFunctionScratch *scratch)
		{
			const u32	n = indexCount / 4;
			if (n != 0 && tetraIndices == nullptr)
			{
				distribution.Clear();
				return false;
			}
			const bool	aligned4 = positions.m_Stride == 16 && (reinterpret_cast<uintptr_t>(positions.m_Data) & 15) == 0;
			STetraWeightsContext	c = { positions, density, extraPositions, extraCount, extraDensities, tetraIndices };
			// Position tests the count and not the pointer, so a null view must report zero
			// vertices.
			if (c.m_Positions.m_Data == nullptr)
				c.m_Positions.m_Count = 0;
			if (c.m_Density.m_Data == nullptr)
				c.m_Density.m_Count = 0;
			SBatchedWeightSource	source;
			source.m_Object = &c;
			// For 32-bit indices, a stride of 12 and no density the slot is 4 + 0 + 1 = 5. The
			// context is a local, so Setup must be done with it on return.
			source.m_Consume = kWeightKernels[4 * u32(indexSize == 4) + 2 * u32(aligned4) + u32(!density.Present())];
			return distribution.Setup(n, source, scratch);
		}

		bool	AdoptTetraDistribution(CProbabilityFunction1D_O1 &distribution, CProbabilityFunction1D_O1 &storage,
									   bool uniform, float total, u32 expectedCount)
		{
			return SurfaceSampler::AdoptTriangleDistribution(distribution, storage, uniform, total, expectedCount);
		}
	}
}
