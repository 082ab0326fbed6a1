// The tube ribbon's positions, normals, quad centres and tangents: one kernel
// per output set over the segment count of the accessor (unrolled for the
// fixed counts, a loop for the stored one), and the entry that picks the
// kernel of the outputs present. The class's instances are spread over a few
// files, each of which includes this one: every count is as heavy to compile
// as the others, and one file for all of them would hold up the build.
#pragma once

#include "rh_ribbon_axis_billboarders.h"
#include "rh_billboarders_ribbons_axis_stage.h"

namespace Flarewisp
{
	namespace Billboarders
	{
		// What a kernel writes besides the positions.
		enum ETubeOutputs : u32
		{
			TubeOut_Positions = 0,
			TubeOut_Centers = 1,
			TubeOut_Normals = 2,
			TubeOut_Tangents = 4,		// with normals only
		};

		// A particle's quad-centre block: the index sort keeps a quad's index in
		// four bits, so a block has room for 16 quads whatever the count.
		static constexpr u32	kTubeCentersPerParticle = 16;

		// What one call sets up once.
		template<u32 kMaxSegments>
		struct TTubeCall
		{
			SRibbonWalkInputs				m_In;
			SRibbonTangentRule				m_Tangents;
			TRibbonDirections<kMaxSegments>	m_Ring;		// from (0, 1, 0)
		};

		// The rings of one output set. Place computes a ring once, with its
		// normals, edge midpoints and base tangent; each Put that follows
		// writes it as one half of a block. The end half of a block closes its
		// quad-centre block, from the midpoints of the ring its start half
		// wrote (kept in the other of two slots) and those of the ring in hand.
		template<typename TCount, u32 kOutputs>
		class TTubeSink
		{
		public:
			static constexpr bool	kCenters = (kOutputs & TubeOut_Centers) != 0;
			static constexpr bool	kNormals = (kOutputs & TubeOut_Normals) != 0;
			static constexpr bool	kTangents = (kOutputs & TubeOut_Tangents) != 0;
			static constexpr bool	kReadsTextureU = kTangents;
			static constexpr u32	kMaxSegments = TCount::kMaxCount;
			static_assert(kNormals || !kTangents, "tangents are written with normals only");
			static_assert(kMaxSegments <= kTubeCentersPerParticle, "a quad-centre block holds 16 quads");

			TTubeSink(const TCount &count, const TTubeCall<kMaxSegments> &call, const CRibbonVertexStream &positions, const CRibbonVertexStream &normals,
					  const CRibbonVertexStream &tangents, float *centers)
			:	m_Count(count), m_Call(call), m_Positions(positions), m_Normals(normals), m_Tangents(tangents), m_Centers(centers) {}

			QW_FORCEINLINE void	Place(const SRibbonFrame &f)
			{
				// Every count has a point 0, which the seam repeats.
				const u32	segments = m_Count.Count();
				m_Points[0] = SIMD::Add(f.m_Center, f.Offset(m_Call.m_Ring[0]));
				for (u32 k = 1; k < segments; ++k)
					m_Points[k] = SIMD::Add(f.m_Center, f.Offset(m_Call.m_Ring[k]));
				if constexpr (kNormals)
				{
					// From the stored points, on all four lanes: w is 0 x (1 / r).
					const Float4	inv = SIMD::Div(SIMD::Splat(1.0f), f.m_Size);
					m_Normal[0] = SIMD::Mul(SIMD::Sub(m_Points[0], f.m_Center), inv);
					for (u32 k = 1; k < segments; ++k)
						m_Normal[k] = SIMD::Mul(SIMD::Sub(m_Points[k], f.m_Center), inv);
				}
				if constexpr (kCenters)
				{
					const Float4	half = SIMD::Splat(0.5f);
					Float4			*mid = m_Midpoints[m_Current];
					for (u32 k = 0; k + 1 < segments; ++k)
						mid[k] = SIMD::Mul(SIMD::Add(m_Points[k], m_Points[k + 1]), half);
					mid[segments - 1] = SIMD::Mul(SIMD::Add(m_Points[segments - 1], m_Points[0]), half);
				}
				if constexpr (kTangents)
					m_Tangent = m_Call.m_Tangents.Base(f.m_Direction);
			}

			QW_FORCEINLINE void	PutStartHalf(bool reversed)
			{
				PutHalf(reversed);
				if constexpr (kCenters)
				{
					m_Start = m_Current;
					m_Current ^= 1;
				}
			}

			QW_FORCEINLINE void	PutEndHalf(bool reversed)
			{
				PutHalf(reversed);
				if constexpr (kCenters)
				{
					// Entries N to 15 keep their bytes.
					const u32		segments = m_Count.Count();
					const Float4	half = SIMD::Splat(0.5f);
					const Float4	*a = m_Midpoints[m_Start];
					const Float4	*b = m_Midpoints[m_Current];
					for (u32 k = 0; k < segments; ++k)
						SIMD::StoreU(m_Centers + 4 * k, SIMD::Mul(SIMD::Add(a[k], b[k]), half));
					m_Centers += 4 * kTubeCentersPerParticle;
				}
			}

			QW_FORCEINLINE void	PutZeroStartHalf() { PutZeroHalf(); }

			QW_FORCEINLINE void	PutZeroEndHalf()
			{
				PutZeroHalf();
				if constexpr (kCenters)
				{
					for (u32 k = 0; k < kTubeCentersPerParticle; ++k)
						SIMD::StoreU(m_Centers + 4 * k, _mm_setzero_ps());
					m_Centers += 4 * kTubeCentersPerParticle;
				}
			}

		private:
			// The ring's N points, then the seam: point 0 again.
			QW_FORCEINLINE void	PutHalf(bool reversed)
			{
				const u32	segments = m_Count.Count();
				for (u32 k = 0; k < segments; ++k)
					m_Positions.Put(m_Points[k]);
				m_Positions.Put(m_Points[0]);
				if constexpr (kNormals)
				{
					for (u32 k = 0; k < segments; ++k)
						m_Normals.Put(m_Normal[k]);
					m_Normals.Put(m_Normal[0]);
				}
				if constexpr (kTangents)
				{
					const Float4	t = m_Call.m_Tangents.Of(m_Tangent, reversed);
					for (u32 k = 0; k <= segments; ++k)
						m_Tangents.Stream(t);
				}
			}

			QW_FORCEINLINE void	PutZeroHalf()
			{
				const u32	vertices = m_Count.Count() + 1;
				m_Positions.StreamZeros(vertices);
				if constexpr (kNormals)
					m_Normals.StreamZeros(vertices);
				if constexpr (kTangents)
					m_Tangents.StreamZeros(vertices);
			}

			const TCount						&m_Count;
			const TTubeCall<kMaxSegments>		&m_Call;
			CRibbonVertexStream					m_Positions;
			CRibbonVertexStream					m_Normals;
			CRibbonVertexStream					m_Tangents;
			float								*m_Centers;
			Float4								m_Points[kMaxSegments];
			Float4								m_Normal[kNormals ? kMaxSegments : 1];
			Float4								m_Midpoints[2][kCenters ? kMaxSegments : 1];
			Float4								m_Tangent;
			u32									m_Current = 0;		// the midpoints Place writes
			u32									m_Start = 1;		// those of the last start half
		};

		// The kernel of one output set over entries [first, first + count): cut
		// to the entries and to the room of every output it writes, nothing
		// written when a per-vertex output's stride is not 16.
		template<typename TCount, u32 kOutputs>
		void	BillboardTubeRange(const TCount &count, const SRibbonBillboardingArgs &args, u32 first, u32 particles)
		{
			typedef TTubeSink<TCount, kOutputs>	CSink;
			const u32				segments = count.Count();
			const u32				vertices = 2 * segments + 2;
			const CRibbonEntries	entries(args);
			if (first >= entries.Count() || !IsPresent(args.m_Positions))
				return;
			particles = Min(particles, entries.Count() - first);
			particles = RibbonRoom(args.m_Positions, vertices, first, particles);
			bool	laidOut = RibbonStrideIs(args.m_Positions.Stride(), 16);
			if constexpr (CSink::kNormals)
			{
				particles = RibbonRoom(args.m_Normals, vertices, first, particles);
				laidOut &= RibbonStrideIs(args.m_Normals.Stride(), 16);
			}
			if constexpr (CSink::kTangents)
			{
				particles = RibbonRoom(args.m_Tangents, vertices, first, particles);
				laidOut &= RibbonStrideIs(args.m_Tangents.Stride(), 16);
			}
			if constexpr (CSink::kCenters)
				particles = RibbonRoom(args.m_TubeExtraData, kTubeCentersPerParticle, first, particles);
			if (particles == 0 || !laidOut)
				return;

			TTubeCall<TCount::kMaxCount>	call = { { entries, SIMD::Splat(RibbonFrameSign()), args.m_HasTextureU != 0 }, SRibbonTangentRule(args), {} };
			call.m_Ring.Build(RibbonTurn<TCount, true>(count), CFloat3(0.0f, 1.0f, 0.0f), segments);

			const u64	firstVertex = u64(first) * vertices;
			u8			*positions = RibbonVertexAddress(args.m_Positions, firstVertex);
			bool		streamed = RibbonStreamable(positions);
			const CRibbonVertexStream	positionStream(positions, streamed);
			CRibbonVertexStream			normals, tangents;
			if constexpr (CSink::kNormals)
			{
				u8			*p = RibbonVertexAddress(args.m_Normals, firstVertex);
				const bool	stream = RibbonStreamable(p);
				normals = CRibbonVertexStream(p, stream);
				streamed |= stream;
			}
			if constexpr (CSink::kTangents)
			{
				u8			*p = RibbonVertexAddress(args.m_Tangents, firstVertex);
				const bool	stream = RibbonStreamable(p);
				tangents = CRibbonVertexStream(p, stream);
				streamed |= stream;
			}
			float	*centers = nullptr;
			if constexpr (CSink::kCenters)
				centers = reinterpret_cast<float*>(args.m_TubeExtraData.Data() + u64(first) * kTubeCentersPerParticle);

			CSink	sink(count, call, positionStream, normals, tangents, centers);
			WalkRibbonRange(call.m_In, first, particles, sink);
			if (streamed)
				_mm_sfence();
		}
	}

	template<typename TAccessor>
	void	CRibbonBillboarder_Tube_Axis<TAccessor>::BillboardAll(const SRibbonBillboardingView &view, const SRibbonBillboardingArgs &args) const
	{
		Billboarders::BillboardAllOf(*this, CRibbonBillboarder_Tube_Axis(this->m_Accessor), view, args, [&](u32 first, u32 count) { _BillboardRange(this->m_Accessor, args, first, count); });
	}

	template<typename TAccessor>
	void	CRibbonBillboarder_Tube_Axis<TAccessor>::Billboard(const SRibbonBillboardingView &, const SRibbonBillboardingArgs &args, u32 first, u32 count) const
	{
		_BillboardRange(this->m_Accessor, args, first, count);
	}

	template<typename TAccessor>
	void	CRibbonBillboarder_Tube_Axis<TAccessor>::_BillboardRange(const TAccessor &accessor, const SRibbonBillboardingArgs &args, u32 first, u32 count)
	{
		const bool	centers = Billboarders::IsPresent(args.m_TubeExtraData);
		const bool	normals = Billboarders::IsPresent(args.m_Normals);
		const bool	tangents = normals && Billboarders::IsPresent(args.m_Tangents);
		if (centers)
		{
			if (!normals)
				_BillboardTube_WithCenters(accessor, args, first, count);
			else if (tangents)
				_BillboardTube_WithCentersNormalsTangents(accessor, args, first, count);
			else
				_BillboardTube_WithCentersNormals(accessor, args, first, count);
		}
		else if (!normals)
			_BillboardTube_PositionsOnly(accessor, args, first, count);
		else if (tangents)
			_BillboardTube_WithNormalsTangents(accessor, args, first, count);
		else
			_BillboardTube_WithNormals(accessor, args, first, count);
	}

#define QW_TUBE_KERNEL(_Name, _Outputs)                                                                                                           \
	template<typename TAccessor>                                                                                                                  \
	void	CRibbonBillboarder_Tube_Axis<TAccessor>::_Name(const TAccessor &accessor, const SRibbonBillboardingArgs &args, u32 first, u32 count)  \
	{                                                                                                                                             \
		Billboarders::BillboardTubeRange<TAccessor, _Outputs>(accessor, args, first, count);                                                      \
	}
	QW_TUBE_KERNEL(_BillboardTube_PositionsOnly, Billboarders::TubeOut_Positions)
	QW_TUBE_KERNEL(_BillboardTube_WithNormals, Billboarders::TubeOut_Normals)
	QW_TUBE_KERNEL(_BillboardTube_WithCenters, Billboarders::TubeOut_Centers)
	QW_TUBE_KERNEL(_BillboardTube_WithCentersNormals, Billboarders::TubeOut_Centers | Billboarders::TubeOut_Normals)
	QW_TUBE_KERNEL(_BillboardTube_WithNormalsTangents, Billboarders::TubeOut_Normals | Billboarders::TubeOut_Tangents)
	QW_TUBE_KERNEL(_BillboardTube_WithCentersNormalsTangents, Billboarders::TubeOut_Centers | Billboarders::TubeOut_Normals | Billboarders::TubeOut_Tangents)
#undef QW_TUBE_KERNEL
}
