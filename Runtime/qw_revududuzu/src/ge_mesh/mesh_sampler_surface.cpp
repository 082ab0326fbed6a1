// Surface and vertex sampling of mesh channels: the batch driver, the
// channel kernels and their slots, the generator dispatch.
#include "mesh_sampler_surface_internal.h"

#include <atomic>
#include <cstring>

#include "ge_revududuzu.h"
#include "eu_particle_random.h"
#include "kr_assert.h"
#include "kr_caps_cpu.h"
#include "kr_cpu_dispatch.h"
#include "kr_log.h"

namespace Flarewisp
{
	namespace SurfaceSampler
	{
		namespace
		{
			// Samples handled per round. At up to four floats each, the local buffer in
			// _SampleBatched() takes 4096 bytes.
			constexpr u32	kBatch = 256;
			// Two slots, one for each index width, for each of seven channels.
			constexpr u32	kSlots = 14;

			// The kernel, generator and name slots are filled at start-up and null again after
			// Shutdown(). Sampling takes a null slot as a reason to return false.
			std::atomic<FKernel>	g_Kernels[kSlots];
			std::atomic<FGenerator>	g_Uniform{ nullptr };
			std::atomic<FGenerator>	g_Weighted{ nullptr };
			std::atomic<const char*>	g_Name{ nullptr };
			std::atomic<bool>		g_Started{ false };

			// Fills the first pair of slots. Sample() deals with coordinate queries before it
			// looks up a kernel, so reaching this means a wrong lookup.
			void	_SampleSurfaceERROR(SContext &, const SSurfacePCoords *, const SSurfacePCoords *)
			{
				QW_RELEASE_ASSERT_MESSAGE(false, "Internal mesh surface sampler function lookup error");
			}

			// Blends _N floats of the three corners for each coordinate in [first, last) and
			// writes them from the context's cursor on. It needs at least three indices and one
			// stream element, since the limits below subtract from those counts.
			template<typename _Index, u32 _N>
			void	_SampleFloatN(SContext &ctx, const SSurfacePCoords *first, const SSurfacePCoords *last)
			{
				// Locals: the output may not alias them, so nothing is reloaded per element.
				const SMeshSamplingSource	&src = *ctx.m_Source;
				const SStridedView	out = ctx.m_Query->m_PrimaryView;
				const _Index	*const indices = static_cast<const _Index*>(src.m_IndexData);
				const u32	lastOffset = src.m_IndexCount - 3;
				const u32	vertexLimit = ctx.m_Stream.m_Count - 1;
				const u8	*const stream = static_cast<const u8*>(ctx.m_Stream.m_Data);
				const u64	streamStride = ctx.m_Stream.m_Stride;
				u8			*const dstBase = static_cast<u8*>(out.m_Data);
				const u64	dstStride = out.m_Stride;
				u32	cursor = ctx.m_Cursor;
				// Samples past the end of the output are dropped: with 300 elements and the cursor
				// at 256 after one full batch, only 44 more are written.
				const u64	room = out.m_Count > cursor ? out.m_Count - cursor : 0;
				const u64	n = u64(last - first) < room ? u64(last - first) : room;
				// Random triangles miss the caches: their indices are fetched 16
				// coordinates ahead and their vertices 8 ahead.
				auto	clampOffset = [&](u32 o) { return o < lastOffset ? o : lastOffset; };
				for (u64 e = 0; e < n; ++e)
				{
					if (e + 16 < n)
						__builtin_prefetch(indices + clampOffset(first[e + 16].m_IndexOffset));
					if (e + 8 < n)
					{
						// The look-ahead really reads these three indices, so the offset must be
						// clamped here just as for the sample itself.
						const _Index	*t = indices + clampOffset(first[e + 8].m_IndexOffset);
						for (u32 k = 0; k < 3; ++k)
						{
							const u32	v = t[k] < vertexLimit ? t[k] : vertexLimit;
							__builtin_prefetch(stream + v * streamStride);
						}
					}
					const SSurfacePCoords	&pc = first[e];
					// Clamping to the last possible triple keeps all three index reads inside the
					// buffer, whatever offset a caller's coordinates hold.
					const u32	offset = pc.m_IndexOffset < lastOffset ? pc.m_IndexOffset : lastOffset;
					u32	ia = indices[offset], ib = indices[offset + 1], ic = indices[offset + 2];
					// A stream shorter than the indices say reads its last element.
					ia = ia < vertexLimit ? ia : vertexLimit;
					ib = ib < vertexLimit ? ib : vertexLimit;
					ic = ic < vertexLimit ? ic : vertexLimit;
					const float	*a = reinterpret_cast<const float*>(stream + ia * streamStride);
					const float	*b = reinterpret_cast<const float*>(stream + ib * streamStride);
					const float	*c = reinterpret_cast<const float*>(stream + ic * streamStride);
					// Only two weights are stored, the third being what is left of 1: 0.2 and 0.3
					// give 0.5.
					const float	w0 = pc.m_W0, w1 = pc.m_W1, w2 = 1.0f - w0 - w1;
					float	v[_N];
					for (u32 k = 0; k < _N; ++k)
						v[k] = a[k] * w0 + b[k] * w1 + c[k] * w2;
					// Only the _N floats are written, so any padding within the output stride
					// keeps its contents.
					memcpy(dstBase + (cursor + e) * dstStride, v, sizeof(v));
				}
				// The next batch carries on from here, which is how successive kernel calls fill
				// one output without being told their position.
				ctx.m_Cursor = cursor + u32(n);
			}

			// Slot 2c for 16-bit indices, 2c + 1 for 32-bit ones.
			void	FillKernelTable()
			{
				// The order must follow the channel numbers, as Sample() computes the slot from
				// them, and the float counts must agree with kElementBytes in SampleVertex().
				const FKernel	table[kSlots] =
				{
					&_SampleSurfaceERROR, &_SampleSurfaceERROR,
					&_SampleFloatN<u16, 3>, &_SampleFloatN<u32, 3>,
					&_SampleFloatN<u16, 3>, &_SampleFloatN<u32, 3>,
					&_SampleFloatN<u16, 4>, &_SampleFloatN<u32, 4>,
					&_SampleFloatN<u16, 2>, &_SampleFloatN<u32, 2>,
					&_SampleFloatN<u16, 4>, &_SampleFloatN<u32, 4>,
					&_SampleFloatN<u16, 3>, &_SampleFloatN<u32, 3>,
				};
				for (u32 i = 0; i < kSlots; ++i)
					g_Kernels[i].store(table[i], std::memory_order_relaxed);
			}

			bool	UseAVX2(const CPU::CCaps *caps)
			{
				// Both features are required, and unknown capabilities count as having neither,
				// which selects the generic version.
				return caps != nullptr && caps->HasFeature(CPU::Feature_AVX2_ALU) && caps->HasFeature(CPU::Feature_AVX2_Gather);
			}

			// Refilled whenever the capabilities change; empty while the module is stopped.
			void	SelectGenerators(const CPU::CCaps *caps)
			{
				// A change of capabilities can arrive while the module is stopped, and filling the
				// slots then would undo Shutdown().
				if (!g_Started.load(std::memory_order_acquire))
					return;
				const bool	avx2 = UseAVX2(caps);
				g_Uniform.store(avx2 ? &Internal::AVX2Uniform : &Internal::GenericUniform, std::memory_order_relaxed);
				g_Weighted.store(avx2 ? &Internal::AVX2Weighted : &Internal::GenericWeighted, std::memory_order_relaxed);
				const char	*name = avx2 ? "AVX2" : "Generic SIMD";
				g_Name.store(name, std::memory_order_relaxed);
				QW_LOG_INFO(Revududuzu::MeshLogClass(), "CPU Dispatch mapped implementation of Mesh sampler to '%s'", name);
			}

			// This is the one route to SelectGenerators(), so the generator slots depend on the
			// Refresh() made at start-up.
			CPU::CDispatchTable	g_Dispatch(&SelectGenerators);

			// The query's m_Source holds the random context and has nothing to do with the mesh
			// source kept in the sampling context.
			const CParticleRandomContext	*RandomOf(const SSamplerQuery &query) { return static_cast<const CParticleRandomContext*>(query.m_Source); }

			// n samples of k floats; what the context leaves unfilled reads 0.
			void	FillRandom(const SSamplerQuery &query, u32 k, float *buffer, u32 first, u32 n)
			{
				const CParticleRandomContext	*random = RandomOf(query);
				// A plain generator fills the whole buffer; lanes may cover only part of it.
				if (random == nullptr || random->m_Generator == nullptr || random->m_LaneStates != nullptr)
					memset(buffer, 0, sizeof(float) * k * n);
				if (random != nullptr)
					random->FillRandomFloat(k, TMemoryView<float>(buffer, k * n), first, n);
			}

			// Each round draws random numbers, has the generator turn them into triangle
			// coordinates and, if there is a kernel, interpolates the channel at those. Without a
			// kernel the coordinates themselves are the result.
			bool	_SampleBatched(FKernel kernel, SContext &ctx, u32 count)
			{
				const bool	weighted = ctx.m_Query->m_Value != 0;
				const FGenerator	gen = (weighted ? g_Weighted : g_Uniform).load(std::memory_order_relaxed);
				if (gen == nullptr)
					return false;
				// Weighted picks need the distribution, and there is no fallback to uniform ones.
				if (weighted && ctx.m_Distribution == nullptr)
					return false;
				// Random floats per sample: the weighted generator takes one more than the uniform
				// one.
				const u32	k = weighted ? 4 : 3;
				alignas(32) float	buffer[kBatch * 4];
				const SStridedView	&out = ctx.m_Query->m_PrimaryView;
				const bool	direct = ctx.m_Channel == SampleChannel_PCoords;
				// Coordinates go straight into the output, packed, never past its count.
				if (direct && count > out.m_Count)
					count = out.m_Count;
				for (u32 done = 0; done < count; )
				{
					// A request for 600 samples runs as 256, 256 and 88.
					const u32	n = count - done < kBatch ? count - done : kBatch;
					FillRandom(*ctx.m_Query, k, buffer, done, n);
					// For the other channels the coordinates overwrite the random numbers in the
					// same buffer. A generator must therefore have read a sample's numbers before
					// it writes over them.
					SSurfacePCoords	*dst = direct ? static_cast<SSurfacePCoords*>(out.m_Data) + done : reinterpret_cast<SSurfacePCoords*>(buffer);
					gen(ctx, buffer, dst, n);
					if (kernel != nullptr)
						kernel(ctx, dst, dst + n);
					done += n;
				}
				return true;
			}

			// The slot of a set index (none, or past the slots: slot 0) when present.
			const SStridedView	*SetSlot(const SStridedView *slots, u32 index)
			{
				// A set that is asked for but absent also falls through to slot 0. Null comes back
				// only if that one is missing too.
				if (index != kInvalidIndex && index < SMeshSamplingSource::kSets && slots[index].Present())
					return &slots[index];
				return slots[0].Present() ? &slots[0] : nullptr;
			}

			// Null stands for a channel without data, and both samplers then clear the output.
			// Texture coordinates and colours choose their set through separate query indices.
			const SStridedView	*ChannelStream(const SMeshSamplingSource &source, const SSamplerQuery &query)
			{
				switch (query.m_Kind)
				{
				case SampleChannel_Position:	return source.m_Positions.Present() ? &source.m_Positions : nullptr;
				case SampleChannel_Normal:		return source.m_Normals.Present() ? &source.m_Normals : nullptr;
				case SampleChannel_Tangent:		return source.m_Tangents.Present() ? &source.m_Tangents : nullptr;
				case SampleChannel_Velocity:	return source.m_Velocities.Present() ? &source.m_Velocities : nullptr;
				case SampleChannel_Texcoord:	return SetSlot(source.m_Texcoords, query.m_FirstIndex);
				case SampleChannel_Color:		return SetSlot(source.m_Colors, query.m_SecondIndex);
				default:						return nullptr;
				}
			}
		}

		FGenerator	GenericUniform() { return &Internal::GenericUniform; }
		FGenerator	GenericWeighted() { return &Internal::GenericWeighted; }
		// Null where the processor lacks the features. The check is made at each call and does not
		// depend on the module being started.
		FGenerator	AVX2Uniform() { return UseAVX2(CPU::Caps()) ? &Internal::AVX2Uniform : nullptr; }
		FGenerator	AVX2Weighted() { return UseAVX2(CPU::Caps()) ? &Internal::AVX2Weighted : nullptr; }
		const char	*DispatchName() { return g_Name.load(std::memory_order_relaxed); }

		void	SetupDispatch() { g_Dispatch.Refresh(); }

		// The started flag has to be set before SetupDispatch(), because SelectGenerators() does
		// nothing without it.
		bool	Startup()
		{
			FillKernelTable();
			g_Started.store(true, std::memory_order_release);
			SetupDispatch();
			return true;
		}

		void	Shutdown()
		{
			// Cleared before the slots, so that a later refresh does not fill them again.
			g_Started.store(false, std::memory_order_release);
			for (u32 i = 0; i < kSlots; ++i)
				g_Kernels[i].store(nullptr, std::memory_order_relaxed);
			g_Uniform.store(nullptr, std::memory_order_relaxed);
			g_Weighted.store(nullptr, std::memory_order_relaxed);
			g_Name.store(nullptr, std::memory_order_relaxed);
		}

		// Coordinates are taken from the query if it supplies usable ones and are drawn at random
		// otherwise. A channel the mesh lacks is no failure: the output is cleared and the result
		// is true.
		bool	Sample(const SMeshSamplingSource &source, const CProbabilityFunction1D_O1 *distribution, const SSamplerQuery &query)
		{
			// The kernels subtract 3 from the index count, so fewer must not get through.
			if (source.PrimitiveCount() == 0 || source.m_IndexData == nullptr || source.m_IndexCount < 3)
				return false;
			if (query.m_Count == 0)
				return true;
			SContext	ctx;
			ctx.m_Query = &query;
			ctx.m_Source = &source;
			ctx.m_Distribution = distribution;
			ctx.m_IndexMask = source.IndexMask();
			ctx.m_TriangleCount = source.PrimitiveCount();

			if (query.m_Kind == SampleChannel_PCoords)
			{
				if (!query.m_PrimaryView.Present())
				{
					Internal::ClearOutput(query);
					return true;
				}
				ctx.m_Channel = SampleChannel_PCoords;
				return _SampleBatched(nullptr, ctx, query.m_Count);
			}
			const SStridedView	*stream = ChannelStream(source, query);
			if (stream == nullptr)
			{
				Internal::ClearOutput(query);
				return true;
			}
			ctx.m_Channel = query.m_Kind;
			ctx.m_Stream = *stream;
			// Kind 4 with 16-bit indices gives slot 8, the two-float kernel. Unknown kinds had no
			// stream above, so the slot stays within the table.
			const FKernel	kernel = g_Kernels[2 * query.m_Kind + (source.m_IndexSize == 2 ? 0 : 1)].load(std::memory_order_relaxed);
			if (kernel == nullptr)
				return false;
			const SStridedView	&pc = query.m_SecondaryView;
			// The kernel walks the coordinates as a packed array of 12-byte entries, so another
			// stride is accepted only for a single one. Here their number sets the sample count,
			// not the query's. Anything else goes on to random coordinates.
			if (pc.m_Data != nullptr && ((pc.m_Stride == 12 && pc.m_Count != 0) || pc.m_Count == 1))
			{
				const SSurfacePCoords	*first = static_cast<const SSurfacePCoords*>(pc.m_Data);
				kernel(ctx, first, first + pc.m_Count);
				return true;
			}
			return _SampleBatched(kernel, ctx, query.m_Count);
		}

		//--------------------------------------------------------------------------
		// Vertices.

		namespace
		{
			// Random vertex ids below v into `ids` (n of them), truncated in place.
			void	RandomVertexIDs(const SSamplerQuery &query, u32 v, u32 *ids, u32 n, u32 first)
			{
				// The random floats are produced in the id storage itself and converted one by
				// one, which works because both types take 4 bytes.
				float	*f = reinterpret_cast<float*>(ids);
				// Samples the context leaves unfilled, or all of them without a context, become
				// vertex 0.
				memset(f, 0, sizeof(float) * n);
				const float	lo = 0.0f, hi = float(v);
				if (const CParticleRandomContext *random = RandomOf(query))
					random->FillRandomRange(TMemoryView<float>(f, n), &lo, 0, &hi, 0, first, n);
				for (u32 i = 0; i < n; ++i)
				{
					const float	x = f[i];
					// With 10 vertices 3.7 gives 3, and 10.0, which rounding can produce, gives 9.
					// Negative values and NaN fail the first test and give 0.
					ids[i] = x >= 0.0f ? (x < hi ? u32(x) : v - 1) : 0;
				}
			}
		}

		// Copies whole elements without interpolation, from given vertex ids or from random ones.
		// For a coordinate query the ids themselves are the output. Unlike Sample(), it returns
		// false for a missing channel, after clearing the output.
		bool	SampleVertex(const SMeshSamplingSource &source, const SSamplerQuery &query)
		{
			const u32	v = source.m_VertexCount;
			if (v == 0)
				return false;
			const SStridedView	&out = query.m_PrimaryView;
			alignas(16) u32	ids[kBatch];
			if (query.m_Kind == SampleChannel_PCoords)
			{
				// Tightly packed ids are drawn straight into the output. Other strides go through
				// the local buffer and are spread out one by one.
				if (out.m_Stride == 4)
				{
					for (u32 done = 0; done < out.m_Count; done += kBatch)
					{
						const u32	n = out.m_Count - done < kBatch ? out.m_Count - done : kBatch;
						RandomVertexIDs(query, v, static_cast<u32*>(out.m_Data) + done, n, done);
					}
					return true;
				}
				for (u32 done = 0; done < out.m_Count; done += kBatch)
				{
					const u32	n = out.m_Count - done < kBatch ? out.m_Count - done : kBatch;
					RandomVertexIDs(query, v, ids, n, done);
					for (u32 i = 0; i < n; ++i)
						*out.At<u32>(done + i) = ids[i];
				}
				return true;
			}
			// Also keeps the kind within kElementBytes below.
			if (query.m_Kind > SampleChannel_Velocity)
			{
				Internal::ClearOutput(query);
				return false;
			}
			const SStridedView	*stream = ChannelStream(source, query);
			static const u32	kElementBytes[7] = { 0, 12, 12, 16, 8, 16, 12 };
			if (stream == nullptr)
			{
				Internal::ClearOutput(query);
				return false;
			}
			const u32	bytes = kElementBytes[query.m_Kind];
			// Never past the output, nor past the ids given.
			u32	count = query.m_Count < out.m_Count ? query.m_Count : out.m_Count;
			// The stream may be shorter than the vertex count, so the smaller of the two sets the
			// last id that can be read.
			const u32	last = (v < stream->m_Count ? v : stream->m_Count) - 1;
			const SStridedView	&given = query.m_SecondaryView;
			// Ids past the end read the last vertex, which also covers ids supplied by the caller.
			auto	copy = [&](u32 sample, u32 id)
			{
				const u32	i = id < last ? id : last;
				memcpy(out.At<u8>(sample), stream->At<const u8>(i), bytes);
			};
			if (given.Present())
			{
				// With a zero stride one id serves all samples, so its count does not limit them.
				if (given.m_Stride != 0 && given.m_Count < count)
					count = given.m_Count;
				for (u32 s = 0; s < count; ++s)
					copy(s, *given.At<const u32>(s));
				return true;
			}
			for (u32 done = 0; done < count; done += kBatch)
			{
				const u32	n = count - done < kBatch ? count - done : kBatch;
				// Passing the position within the whole request lets each batch draw its own part
				// of the random sequence.
				RandomVertexIDs(query, v, ids, n, done);
				for (u32 i = 0; i < n; ++i)
					copy(done + i, ids[i]);
			}
			return true;
		}
	}
}
