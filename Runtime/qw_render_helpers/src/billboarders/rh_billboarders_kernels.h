// What the quad position kernels share: the particle and vertex bounds of a
// batch, the per-particle size, and the chunked walk of the rotated routes
// with their sine and cosine tables on the stack.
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
		u32		BatchParticleCount(const SBillboardingBatch &batch, bool readsAxis, bool readsRotations);
		// The whole quads that fit in the positions output and in each present
		// normal and tangent output.
		u32		BatchQuadCapacity(const SBillboardingBatch &batch);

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
			:	m_Capacity(BatchQuadCapacity(batch)), m_Positions(batch.m_Positions), m_Sizes(batch), m_IsEnabled(batch.m_Enabled)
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

		// The rotated routes: the batch cut into chunks of at most 256 particles,
		// each sliced to the output left behind the vertices already written.
		// kernel(chunk, particleCount, tables) returns the particles it wrote.
		template<typename FKernel>
		void	ForEachRotationChunk(const SBillboardingBatch &batch, u32 particleCount, FKernel &&kernel)
		{
			const u32	capacity = batch.m_OutPositions.Count() / 4;
			u32			done = 0;
			u32			written = 0;
			while (written < capacity && done < particleCount)
			{
				const u32	left = particleCount - done;
				const u32	n = left < kRotationChunk ? left : kRotationChunk;
				SBillboardingBatch	chunk = batch;
				chunk.Slice(done, n, written, capacity - written, 4);
				SRotationTables	tables;
				tables.Build(chunk.m_Rotations, n);
				written += kernel(static_cast<const SBillboardingBatch&>(chunk), n, static_cast<const SRotationTables&>(tables));
				done += n;
			}
		}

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

		// Positions, and normals when present, may take 16-byte stores.
		inline bool	WideVectorOutputs(const SBillboardingBatch &batch)
		{
			return batch.m_OutPositions.Footprint() >= 16 && (batch.m_OutNormals.Empty() || batch.m_OutNormals.Footprint() >= 16);
		}

		// An enabled stream of stride 0 whose byte is 0: nothing to draw.
		inline bool	AllDisabled(const TStridedMemoryView<const u8> &enabled) { return !enabled.Empty() && enabled.Virtual() && enabled[0] == 0; }
	}
}
