// What the billboard position kernels share: the particle and vertex bounds
// of a batch, the per-particle size, the chunked walks (the rotated routes
// with their sine and cosine tables, the axial kernels with their separate
// normals pass) and the camera-facing frame of the capsule and spheroid.
#pragma once

#include "rh_billboarding_batch.h"
#include "rh_billboarders_internal.h"
#include "rh_billboarders_simd.h"

namespace Flarewisp
{
	namespace Billboarders
	{
		// The particles a kernel may read: those of the positions stream, bounded
		// by every other present, non-virtual stream it reads, so that a short
		// stream is never read past.
		u32		BatchParticleCount(const SBillboardingBatch &batch, bool readsAxis, bool readsRotations, bool readsNormalAxis = false);
		// The whole particles that fit in the positions output and in each
		// present normal and tangent output.
		u32		BatchCapacity(const SBillboardingBatch &batch, u32 verticesPerParticle);

		// Half extents per particle: a Sizes value on both axes, else the two
		// floats of Sizes2 (an absent pair reads as zeros).
		class CSizeReader
		{
		public:
			explicit CSizeReader(const SBillboardingBatch &batch)
			:	m_Sizes(batch.m_Sizes), m_Sizes2(batch.m_Sizes2), m_Single(!batch.m_Sizes.Empty()), m_None(batch.m_Sizes.Empty() && batch.m_Sizes2.Empty()) {}

			QW_FORCEINLINE CFloat2	operator[](u32 i) const
			{
				if (m_Single)
					return CFloat2(m_Sizes[i]);
				return m_None ? CFloat2(0.0f) : m_Sizes2[i];
			}

		private:
			TScalarReader<float>	m_Sizes;
			TScalarReader<CFloat2>	m_Sizes2;
			bool					m_Single;
			bool					m_None;
		};

		// What a per-particle quad kernel reads and writes: particle positions,
		// sizes and enabled bytes, the bending weights, and the position, normal
		// and tangent writers (16-byte or 8 + 4 byte vectors).
		template<bool kWide>
		struct TQuadStreams
		{
			const u32				m_Capacity;		// whole quads of every present output
			const CFloat3Reader		m_Positions;
			const CSizeReader		m_Sizes;
			const SEnabledCursor	m_IsEnabled;
			const Float4			m_BendA;
			const Float4			m_BendB;
			TVectorWriter<kWide>	m_OutPositions;
			TVectorWriter<kWide>	m_OutNormals;
			CTangentWriter			m_OutTangents;

			TQuadStreams(const SBillboardingBatch &batch, SScratchVector &scratch)
			:	m_Capacity(BatchCapacity(batch, 4)), m_Positions(batch.m_Positions), m_Sizes(batch), m_IsEnabled(batch.m_Enabled)
			,	m_BendA(SIMD::Splat(SBendWeights(batch.m_NormalsBendingFactor).m_A)), m_BendB(SIMD::Splat(SBendWeights(batch.m_NormalsBendingFactor).m_B))
			,	m_OutPositions(batch.m_OutPositions, scratch), m_OutNormals(batch.m_OutNormals, scratch)
			,	m_OutTangents(batch.m_OutTangents, batch.m_FlipU != 0, batch.m_FlipV != 0, scratch) {}
			TQuadStreams(const TQuadStreams &) = delete;

			// quad(i, position) for each enabled particle among the first
			// `particles`, while the outputs have room; returns the quads written.
			template<typename FQuad>
			QW_FORCEINLINE u32	ForEachQuad(u32 particles, FQuad &&quad)
			{
				u32	written = 0;
				for (u32 i = 0; i < particles && written < m_Capacity; ++i)
				{
					if (!m_IsEnabled[i])
						continue;
					quad(i, m_Positions.Load(i));
					++written;
				}
				return written;
			}

			// The same walk a block of enabled particles at a time, for kernels
			// that work across lanes: block(index, count) with the indices of
			// count (1 to kBlock) particles in order, the entries up to the next
			// multiple of 4 repeating the first so that every lane reads a real
			// particle. Returns the quads written.
			template<u32 kBlock, typename FBlock>
			QW_FORCEINLINE u32	ForEachQuadBlock(u32 particles, FBlock &&block)
			{
				static_assert(kBlock % 4 == 0, "whole groups of four lanes");
				u32	written = 0;
				u32	i = 0;
				while (written < m_Capacity)
				{
					const u32	room = m_Capacity - written < kBlock ? m_Capacity - written : kBlock;
					u32			index[kBlock];
					u32			count = 0;
					for (; i < particles && count < room; ++i)
					{
						if (m_IsEnabled[i])
							index[count++] = i;
					}
					if (count == 0)
						break;
					for (u32 k = count; k % 4 != 0; ++k)
						index[k] = index[0];
					block(static_cast<const u32 (&)[kBlock]>(index), count);
					written += count;
				}
				return written;
			}
		};

		// The chunk length of the rotated routes.
		static constexpr u32	kRotationChunk = 256;

		// Sines and cosines of one chunk of rotations, indexed by chunk particle.
		// A dense stream (stride 4) is read in place with the tables at its
		// address modulo 16; a shared rotation (stride 0) costs one sine and
		// cosine; any other stride is gathered four at a time.
		struct SRotationTables
		{
			alignas(16) float	m_SinStorage[kRotationChunk + 4];
			alignas(16) float	m_CosStorage[kRotationChunk + 4];
			const float			*m_Sin;
			const float			*m_Cos;

			void	Build(const TStridedMemoryView<const float> &rotations, u32 count);
		};

		// The batch cut into chunks of at most chunkSize particles, each sliced
		// to the outputs left behind the particles already written (as far as
		// every present output reaches). kernel(chunk, particleCount) returns
		// the particles it wrote.
		template<typename FKernel>
		void	ForEachChunk(const SBillboardingBatch &batch, u32 particleCount, u32 chunkSize, u32 verticesPerParticle, FKernel &&kernel)
		{
			const u32	capacity = BatchCapacity(batch, verticesPerParticle);
			u32			done = 0;
			u32			written = 0;
			while (written < capacity && done < particleCount)
			{
				const u32	left = particleCount - done;
				const u32	n = left < chunkSize ? left : chunkSize;
				SBillboardingBatch	chunk = batch;
				chunk.Slice(done, n, written, capacity - written, verticesPerParticle);
				written += kernel(static_cast<const SBillboardingBatch&>(chunk), n);
				done += n;
			}
		}

		// The rotated routes: chunks of at most 256 quads with their tables.
		// kernel(chunk, particleCount, tables) returns the particles it wrote.
		template<typename FKernel>
		void	ForEachRotationChunk(const SBillboardingBatch &batch, u32 particleCount, FKernel &&kernel)
		{
			ForEachChunk(batch, particleCount, kRotationChunk, 4, [&](const SBillboardingBatch &chunk, u32 n) -> u32
			{
				SRotationTables	tables;
				tables.Build(chunk.m_Rotations, n);
				return kernel(chunk, n, static_cast<const SRotationTables&>(tables));
			});
		}

		// The chunk length of the capsule and spheroid when they shade: it bounds
		// the per-particle vectors their normals pass reads back.
		static constexpr u32	kNormalsChunk = 128;

		// The view direction D and the unit side vector W of the capsule and the
		// spheroid. D = fast-normalize(sg (P - C)), the frame's side axis for a
		// particle at the camera; W = fast-normalize(cross(A, D)). With the axis
		// along D (or zero) the side comes from the frame's side and up axes: Q =
		// (S.D + 0.01) U - (U.D) S, W = normalize(cross(D, Q)), and the side axis
		// itself in the one direction where Q vanishes.
		struct SCameraFacing
		{
			Float4	m_Sign;
			Float4	m_Side;
			Float4	m_Up;
			Float4	m_Camera;

			explicit SCameraFacing(const SBillboardingView &view);

			QW_FORCEINLINE void	Compute(Float4 p, Float4 axis, Float4 &d, Float4 &w) const
			{
				const Float4	v = SIMD::Mul(SIMD::Sub(p, m_Camera), m_Sign);
				const Float4	v2 = Dot3(v, v);
				d = SIMD::Lane0(v2) > 1e-8f ? SIMD::Mul(v, SIMD::RSqrtEstimate(v2)) : m_Side;
				const Float4	k = Cross3(axis, d);
				const Float4	k2 = Dot3(k, k);
				if (SIMD::Lane0(k2) > 1e-8f)
				{
					w = SIMD::Mul(k, SIMD::RSqrtEstimate(k2));
					return;
				}
				const Float4	q = SIMD::Sub(SIMD::Mul(SIMD::Add(Dot3(m_Side, d), SIMD::Splat(0.01f)), m_Up), SIMD::Mul(Dot3(m_Up, d), m_Side));
				const Float4	x = Cross3(d, q);
				w = SIMD::Lane0(Dot3(x, x)) > 0.0f ? Normalize3(x) : m_Side;
			}
		};

		// What a kernel writes besides positions.
		enum EShading : u32
		{
			Shading_None = 0,		// positions only
			Shading_Flat = 1,		// normals and tangents, no bending
			Shading_Bent = 2,		// normals and tangents bent towards the corners
		};

		inline EShading	ShadingOf(const SBillboardingBatch &batch)
		{
			if (batch.m_OutNormals.Empty() && batch.m_OutTangents.Empty())
				return Shading_None;
			return batch.m_NormalsBendingFactor == 0.0f ? Shading_Flat : Shading_Bent;
		}

		// The normals and tangents of a quad facing n with side s and up u (the
		// view-aligned and the planar quads): flat, n and s at every vertex;
		// bent, each normal leans towards its corner, a n -+ b s -+ b u, and
		// each tangent a s +- b n -+ b u, not normalised again.
		template<u32 kShading, bool kWide>
		QW_FORCEINLINE void	WriteQuadShading(TQuadStreams<kWide> &io, Float4 n, Float4 s, Float4 u)
		{
			if constexpr (kShading == Shading_Flat)
			{
				io.m_OutNormals.Write4(n, n, n, n);
				io.m_OutTangents.Write4(s, s, s, s);
			}
			else if constexpr (kShading == Shading_Bent)
			{
				const Float4	an = SIMD::Mul(io.m_BendA, n);
				const Float4	bn = SIMD::Mul(io.m_BendB, n);
				const Float4	as = SIMD::Mul(io.m_BendA, s);
				const Float4	bs = SIMD::Mul(io.m_BendB, s);
				const Float4	bu = SIMD::Mul(io.m_BendB, u);
				io.m_OutNormals.Write4(SIMD::Sub(SIMD::Sub(an, bs), bu), SIMD::Sub(SIMD::Add(an, bs), bu),
									   SIMD::Add(SIMD::Add(an, bs), bu), SIMD::Add(SIMD::Sub(an, bs), bu));
				io.m_OutTangents.Write4(SIMD::Sub(SIMD::Add(as, bn), bu), SIMD::Add(SIMD::Sub(as, bn), bu),
										SIMD::Sub(SIMD::Sub(as, bn), bu), SIMD::Add(SIMD::Add(as, bn), bu));
			}
		}

		// Positions, and normals when present, may take 16-byte stores.
		inline bool	WideVectorOutputs(const SBillboardingBatch &batch)
		{
			return batch.m_OutPositions.Footprint() >= 16 && (batch.m_OutNormals.Empty() || batch.m_OutNormals.Footprint() >= 16);
		}

		// An enabled stream of stride 0 whose byte is 0: nothing to draw.
		inline bool	AllDisabled(const TStridedMemoryView<const u8> &enabled) { return !enabled.Empty() && enabled.Virtual() && enabled[0] == 0; }

		//----------------------------------------------------------------------------
		// The camera-facing kernels with a normals pass (the spheroid and the
		// capsule).

		// Their positions pass: vertices(k, p, axis, r, d, w, out) for each
		// enabled particle while the outputs have room, k counting the particles
		// written into the chunk, D and W as SCameraFacing gives them, r the
		// size's first float. Returns the particles written.
		template<bool kWide, typename FVertices>
		u32		ForEachFacingParticle(const SCameraFacing &facing, const SBillboardingBatch &chunk, u32 particles, u32 verticesPerParticle, FVertices &&vertices)
		{
			if (AllDisabled(chunk.m_Enabled))
				return 0;
			const u32			capacity = BatchCapacity(chunk, verticesPerParticle);
			const CFloat3Reader	positions(chunk.m_Positions);
			const CFloat3Reader	axes(chunk.m_Axis0);
			const CSizeReader	sizes(chunk);
			const SEnabledCursor	isEnabled(chunk.m_Enabled);
			SScratchVector		scratch;
			TVectorWriter<kWide>	out(chunk.m_OutPositions, scratch);
			u32	written = 0;
			for (u32 i = 0; i < particles && written < capacity; ++i)
			{
				if (!isEnabled[i])
					continue;
				const Float4	p = positions.Load(i);
				const Float4	axis = axes.Load(i);
				Float4			d, w;
				facing.Compute(p, axis, d, w);
				vertices(written, p, axis, sizes[i].x(), d, w, out);
				++written;
			}
			return written;
		}

		// Their walk: chunks of kNormalsChunk particles when they shade, so that
		// the normals pass reads back what the positions pass kept in a TSaved
		// on the stack, else one pass. Each chunk takes 16-byte position
		// stores, or for a shorter footprint 8 + 4 bytes with the site's report
		// (and the unaligned-output count when countsUnaligned). TVertices<kKeep>
		// writes a particle's vertices (and keeps what the normals need), then
		// normals(chunk, written, saved, sg) writes the normals and tangents.
		template<template<bool> class TVertices, typename TSaved>
		void	BillboardFacing(const SBillboardingView &view, const SBillboardingBatch &batch, u32 verticesPerParticle, const char *shortFootprintKey, bool countsUnaligned,
								void (*normals)(const SBillboardingBatch &, u32, const TSaved &, Float4))
		{
			if (batch.m_OutPositions.Count() < verticesPerParticle)
				return;
			const bool			wide = batch.m_OutPositions.Footprint() >= 16;
			const bool			shaded = ShadingOf(batch) != Shading_None;
			const u32			particles = BatchParticleCount(batch, true, false);
			const SCameraFacing	facing(view);
			TSaved				saved;
			ForEachChunk(batch, particles, shaded ? kNormalsChunk : particles, verticesPerParticle, [&](const SBillboardingBatch &chunk, u32 n) -> u32
			{
				if (!wide)
				{
					if (countsUnaligned)
						CountUnalignedOutput();
					ReportSlowPath(shortFootprintKey, kShortFootprintMessage);
				}
				if (!shaded)
					return wide ? ForEachFacingParticle<true>(facing, chunk, n, verticesPerParticle, TVertices<false>{ saved }) :
								  ForEachFacingParticle<false>(facing, chunk, n, verticesPerParticle, TVertices<false>{ saved });
				const u32	written = wide ? ForEachFacingParticle<true>(facing, chunk, n, verticesPerParticle, TVertices<true>{ saved }) :
											 ForEachFacingParticle<false>(facing, chunk, n, verticesPerParticle, TVertices<true>{ saved });
				normals(chunk, written, saved, facing.m_Sign);
				return written;
			});
		}
	}
}
