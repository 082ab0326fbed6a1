// The multi-plane ribbon's positions, normals and tangents (one kernel per
// output set over the plane count of the accessor, unrolled for the fixed
// counts), its range entry with the route through a stack block for the quad
// ratios, and the class's instances.
#include "rh_ribbon_axis_billboarders.h"
#include "rh_billboarders_ribbons_axis_stage.h"

#include <cstring>

namespace Flarewisp
{
	using namespace Billboarders;

	namespace
	{
		// What one call of the entry sets up once for every kernel run it makes.
		template<u32 kMaxPlanes>
		struct TMultiPlaneCall
		{
			SRibbonWalkInputs				m_In;
			SRibbonTangentRule				m_Tangents;
			TRibbonDirections<kMaxPlanes>	m_Planes;		// from (1, 0, 0)
			TRibbonDirections<kMaxPlanes>	m_Normals;		// from (0, 1, 0); x and y are read
			u32								m_Vertices;		// per particle
			const SRibbonBillboardingArgs	&m_Args;
			bool							m_StreamNormals;
			bool							m_StreamTangents;
		};

		// The halves of one output set. A half is computed once by Place and
		// written by each Put that follows.
		template<typename TCount, u32 kShading>
		class TMultiPlaneSink
		{
		public:
			static constexpr bool	kReadsTextureU = kShading == RibbonShading_Tangents;
			static constexpr u32	kMaxPlanes = TCount::kMaxCount;

			TMultiPlaneSink(const TCount &count, const TMultiPlaneCall<kMaxPlanes> &call, const CRibbonVertexStream &positions, const CRibbonVertexStream &normals,
							const CRibbonVertexStream &tangents)
			:	m_Count(count), m_Call(call), m_Positions(positions), m_Normals(normals), m_Tangents(tangents) {}

			QW_FORCEINLINE void	Place(const SRibbonFrame &f)
			{
				const u32	planes = m_Count.Count();
				for (u32 k = 0; k < planes; ++k)
				{
					const Float4	offset = f.Offset(m_Call.m_Planes[k]);
					m_Half[2 * k] = SIMD::Add(f.m_Center, offset);
					m_Half[2 * k + 1] = SIMD::Sub(f.m_Center, offset);
					if constexpr (kShading != RibbonShading_None)
					{
						const SRibbonDirection	&e = m_Call.m_Normals[k];
						m_Normal[k] = MaskXYZ(SIMD::Add(SIMD::Mul(e.m_X, f.m_Axis), SIMD::Mul(e.m_Y, f.m_Side)));
					}
				}
				if constexpr (kShading == RibbonShading_Tangents)
					m_Tangent = m_Call.m_Tangents.Base(f.m_Direction);
			}

			QW_FORCEINLINE void	PutStartHalf(bool reversed) { PutHalf(reversed); }
			QW_FORCEINLINE void	PutEndHalf(bool reversed) { PutHalf(reversed); }
			QW_FORCEINLINE void	PutZeroStartHalf() { PutZeroHalf(); }
			QW_FORCEINLINE void	PutZeroEndHalf() { PutZeroHalf(); }

		private:
			QW_FORCEINLINE void	PutHalf(bool reversed)
			{
				const u32	planes = m_Count.Count();
				for (u32 v = 0; v < 2 * planes; ++v)
					m_Positions.Put(m_Half[v]);
				if constexpr (kShading != RibbonShading_None)
				{
					for (u32 k = 0; k < planes; ++k)
					{
						m_Normals.Stream(m_Normal[k]);
						m_Normals.Stream(m_Normal[k]);
					}
				}
				if constexpr (kShading == RibbonShading_Tangents)
				{
					const Float4	t = m_Call.m_Tangents.Of(m_Tangent, reversed);
					for (u32 v = 0; v < 2 * planes; ++v)
						m_Tangents.Stream(t);
				}
			}

			QW_FORCEINLINE void	PutZeroHalf()
			{
				const u32	vertices = 2 * m_Count.Count();
				m_Positions.StreamZeros(vertices);
				if constexpr (kShading != RibbonShading_None)
					m_Normals.StreamZeros(vertices);
				if constexpr (kShading == RibbonShading_Tangents)
					m_Tangents.StreamZeros(vertices);
			}

			const TCount						&m_Count;
			const TMultiPlaneCall<kMaxPlanes>	&m_Call;
			CRibbonVertexStream					m_Positions;
			CRibbonVertexStream					m_Normals;
			CRibbonVertexStream					m_Tangents;
			Float4								m_Half[2 * kMaxPlanes];
			Float4								m_Normal[kMaxPlanes];
			Float4								m_Tangent;
		};

		// The blocks of entries [first, first + count) into `positions` (count x
		// vpp consecutive vertices; zero halves streamed when streamZeros), the
		// normals and tangents of the output set straight into their outputs.
		template<typename TCount, u32 kShading>
		void	RunMultiPlaneKernel(const TCount &count, const TMultiPlaneCall<TCount::kMaxCount> &call, u32 first, u32 particles, u8 *positions, bool streamZeros)
		{
			const u64	vertex = u64(first) * call.m_Vertices;
			CRibbonVertexStream	normals, tangents;
			if constexpr (kShading != RibbonShading_None)
				normals = CRibbonVertexStream(RibbonVertexAddress(call.m_Args.m_Normals, vertex), call.m_StreamNormals);
			if constexpr (kShading == RibbonShading_Tangents)
				tangents = CRibbonVertexStream(RibbonVertexAddress(call.m_Args.m_Tangents, vertex), call.m_StreamTangents);
			TMultiPlaneSink<TCount, kShading>	sink(count, call, CRibbonVertexStream(positions, streamZeros), normals, tangents);
			WalkRibbonRange(call.m_In, first, particles, sink);
		}

		template<typename TCount>
		void	RunMultiPlaneKernel(u32 shading, const TCount &count, const TMultiPlaneCall<TCount::kMaxCount> &call, u32 first, u32 particles, u8 *positions, bool streamZeros)
		{
			switch (shading)
			{
			case RibbonShading_None: RunMultiPlaneKernel<TCount, RibbonShading_None>(count, call, first, particles, positions, streamZeros); break;
			case RibbonShading_Normals: RunMultiPlaneKernel<TCount, RibbonShading_Normals>(count, call, first, particles, positions, streamZeros); break;
			default: RunMultiPlaneKernel<TCount, RibbonShading_Tangents>(count, call, first, particles, positions, streamZeros); break;
			}
		}

		//----------------------------------------------------------------------------
		// Quad ratios of finished blocks (16 bytes a vertex).

		QW_FORCEINLINE float	EdgeLength(Float4 a, Float4 b)
		{
			const Float4	d = SIMD::Sub(a, b);
			return SIMD::Lane0(SIMD::Sqrt(Dot3(d, d)));
		}

		// rL and rW of each plane of `blocks` blocks, handed to put(vertex of Q0,
		// vertex of Q2, rL, rW) with vertices counted from the first block.
		template<typename FPut>
		QW_FORCEINLINE void	ForEachPlaneQuad(const float *blocks, u32 count, u32 planes, FPut &&put)
		{
			const u32	vertices = 4 * planes;
			for (u32 b = 0; b < count; ++b)
				for (u32 k = 0; k < planes; ++k)
				{
					const u32		v0 = b * vertices + 2 * k;
					const u32		v2 = v0 + 2 * planes;
					const Float4	q0 = SIMD::Load(blocks + 4 * v0), q1 = SIMD::Load(blocks + 4 * (v0 + 1));
					const Float4	q2 = SIMD::Load(blocks + 4 * v2), q3 = SIMD::Load(blocks + 4 * (v2 + 1));
					const float		plus = EdgeLength(q2, q0), minus = EdgeLength(q3, q1);
					const float		near = EdgeLength(q1, q0), far = EdgeLength(q3, q2);
					put(v0, v2, minus * (1.0f / plus), far * (1.0f / near));
				}
		}

		QW_FORCEINLINE void	PutVertex(u8 *p, Float4 v, bool stream)
		{
			if (stream)
				_mm_stream_ps(reinterpret_cast<float*>(p), v);
			else
				SIMD::StoreU(reinterpret_cast<float*>(p), v);
		}

		// Float2 ratios, one 16-byte store per pair: (Q0, Q1) and (Q2, Q3).
		void	FillQuadRatios(const float *blocks, u32 count, u32 planes, u8 *dst, bool stream)
		{
			ForEachPlaneQuad(blocks, count, planes, [&](u32 v0, u32 v2, float l, float w)
			{
				PutVertex(dst + u64(v0) * 8, _mm_setr_ps(0.0f, 0.0f, l, w), stream);
				PutVertex(dst + u64(v2) * 8, _mm_setr_ps(l, w, 0.0f, 0.0f), stream);
			});
		}

		void	FillQuadRatioFactors(const float *blocks, u32 count, u32 planes, u8 *dst, bool stream)
		{
			const Float4	one = SIMD::Splat(1.0f);
			ForEachPlaneQuad(blocks, count, planes, [&](u32 v0, u32 v2, float l, float w)
			{
				PutVertex(dst + u64(v0) * 16, one, stream);
				PutVertex(dst + u64(v0 + 1) * 16, _mm_setr_ps(l, 1.0f, 1.0f, 1.0f / w), stream);
				PutVertex(dst + u64(v2) * 16, _mm_setr_ps(1.0f, w, 1.0f / l, 1.0f), stream);
				PutVertex(dst + u64(v2 + 1) * 16, one, stream);
			});
		}

		//----------------------------------------------------------------------------
		// The entry.

		// The stack block of the quad-ratio route: 384 vertices, 6 KiB, so a
		// worker's call stays within its 8 KiB of stack for every plane count.
		static constexpr u32	kStageVertices = 384;
		static constexpr u32	kStageMaxParticles = 32;

		template<typename TCount>
		void	BillboardMultiPlaneRange(const TCount &count, const SRibbonBillboardingArgs &args, u32 first, u32 particles)
		{
			const u32	planes = count.Count();
			const u32	vertices = 4 * planes;
			const CRibbonEntries	entries(args);
			if (planes == 0 || first >= entries.Count() || !IsPresent(args.m_Positions))
				return;
			const u32	shading = !IsPresent(args.m_Normals) ? RibbonShading_None : !IsPresent(args.m_Tangents) ? RibbonShading_Normals : RibbonShading_Tangents;
			const bool	ratios = IsPresent(args.m_UVFactors2);
			const bool	factors = !ratios && IsPresent(args.m_UVFactors4);

			// Only entries that exist are read, and only vertices with room are
			// written: an output whose layout is not the one written gets nothing.
			particles = Min(particles, entries.Count() - first);
			particles = RibbonRoom(args.m_Positions, vertices, first, particles);
			bool	laidOut = RibbonStrideIs(args.m_Positions.Stride(), 16);
			if (shading != RibbonShading_None)
			{
				particles = RibbonRoom(args.m_Normals, vertices, first, particles);
				laidOut &= RibbonStrideIs(args.m_Normals.Stride(), 16);
			}
			if (shading == RibbonShading_Tangents)
			{
				particles = RibbonRoom(args.m_Tangents, vertices, first, particles);
				laidOut &= RibbonStrideIs(args.m_Tangents.Stride(), 16);
			}
			if (ratios)
			{
				particles = RibbonRoom(args.m_UVFactors2, vertices, first, particles);
				laidOut &= RibbonStrideIs(args.m_UVFactors2.Stride(), 8);
			}
			if (factors)
			{
				particles = RibbonRoom(args.m_UVFactors4, vertices, first, particles);
				laidOut &= RibbonStrideIs(args.m_UVFactors4.Stride(), 16);
			}
			if (particles == 0 || !laidOut)
				return;

			const u64	firstVertex = u64(first) * vertices;
			TMultiPlaneCall<TCount::kMaxCount>	call = { { entries, SIMD::Splat(RibbonFrameSign()), args.m_HasTextureU != 0 }, SRibbonTangentRule(args), {}, {}, vertices, args, false, false };
			const CQuaternion	turn = RibbonTurn<TCount, false>(count);
			call.m_Planes.Build(turn, CFloat3(1.0f, 0.0f, 0.0f), planes);
			if (shading != RibbonShading_None)
			{
				call.m_Normals.Build(turn, CFloat3(0.0f, 1.0f, 0.0f), planes);
				call.m_StreamNormals = RibbonStreamable(RibbonVertexAddress(args.m_Normals, firstVertex));
			}
			if (shading == RibbonShading_Tangents)
				call.m_StreamTangents = RibbonStreamable(RibbonVertexAddress(args.m_Tangents, firstVertex));
			bool	streamed = call.m_StreamNormals || call.m_StreamTangents;

			if (!ratios && !factors)
			{
				u8			*positions = RibbonVertexAddress(args.m_Positions, firstVertex);
				const bool	streamZeros = RibbonStreamable(positions);
				RunMultiPlaneKernel(shading, count, call, first, particles, positions, streamZeros);
				if (streamed || streamZeros)
					_mm_sfence();
				return;
			}

			// The ratios are computed from finished positions, so the positions go
			// through the stack block instead of being read back from the mapped
			// output.
			alignas(16) float	stage[kStageVertices * 4];
			const u32	batch = Min(kStageMaxParticles, kStageVertices / vertices);
			const TStridedMemoryView<CFloat2>	&ratioView = args.m_UVFactors2;
			const TStridedMemoryView<CFloat4>	&factorView = args.m_UVFactors4;
			const bool	streamQuads = RibbonStreamable(ratios ? RibbonVertexAddress(ratioView, firstVertex) : RibbonVertexAddress(factorView, firstVertex));
			streamed |= streamQuads;
			const u32	end = first + particles;
			for (u32 a = first; a < end; )
			{
				const u32	e = Min(end - a, batch);
				const u64	v = u64(a) * vertices;
				RunMultiPlaneKernel(shading, count, call, a, e, reinterpret_cast<u8*>(stage), false);
				if (ratios)
					FillQuadRatios(stage, e, planes, RibbonVertexAddress(ratioView, v), streamQuads);
				else
					FillQuadRatioFactors(stage, e, planes, RibbonVertexAddress(factorView, v), streamQuads);
				memcpy(RibbonVertexAddress(args.m_Positions, v), stage, size_t(e) * vertices * 16);
				a += e;
			}
			if (streamed)
				_mm_sfence();
		}
	}

	template<typename TAccessor>
	void	CRibbonBillboarder_MultiPlane_Axis<TAccessor>::BillboardAll(const SRibbonBillboardingView &view, const SRibbonBillboardingArgs &args) const
	{
		BillboardAllOf(*this, CRibbonBillboarder_MultiPlane_Axis(this->m_Accessor), view, args, [&](u32 first, u32 count) { _BillboardRange(this->m_Accessor, args, first, count); });
	}

	template<typename TAccessor>
	void	CRibbonBillboarder_MultiPlane_Axis<TAccessor>::Billboard(const SRibbonBillboardingView &, const SRibbonBillboardingArgs &args, u32 first, u32 count) const
	{
		_BillboardRange(this->m_Accessor, args, first, count);
	}

	template<typename TAccessor>
	void	CRibbonBillboarder_MultiPlane_Axis<TAccessor>::_BillboardRange(const TAccessor &accessor, const SRibbonBillboardingArgs &args, u32 first, u32 count)
	{
		BillboardMultiPlaneRange(accessor, args, first, count);
	}

	template class CRibbonBillboarder_MultiPlane_Axis<SStaticPlaneCountAccessor<2>>;
	template class CRibbonBillboarder_MultiPlane_Axis<SStaticPlaneCountAccessor<3>>;
	template class CRibbonBillboarder_MultiPlane_Axis<SStaticPlaneCountAccessor<4>>;
	template class CRibbonBillboarder_MultiPlane_Axis<SDynamicPlaneCountAccessor>;
}
