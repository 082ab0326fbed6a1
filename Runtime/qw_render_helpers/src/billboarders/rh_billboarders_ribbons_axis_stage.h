// The stage that every ribbon oriented by its particles' axes (multi-plane and
// tube) runs before it places a vertex: the direction tables, the frame at a
// particle, the walk over a range of sorted entries, the per-vertex output
// streams and the tangent rule.
//
// Blocks. Sorted entry k owns one block of vpp vertices: a start half of H
// vertices placed around entry k, then an end half of H placed around entry
// k + 1. The block exists when entry k + 1 continues entry k's ribbon, and is
// all zeros otherwise. A walk over [start, start + count) reads the entries
// from start - 1 to start + count + 1 (those that exist), computes each
// particle's frame once and hands it to a sink, which writes the halves in
// vertex order: the start half of `start`, then for each later entry j of the
// range the end half of j - 1 and the start half of j, then the end half of
// the range's last block, placed around the entry after the range. The halves
// depend only on the entries around them, so any split of a request into
// ranges writes the same bytes as one call.
//
// Frame at entry i, with C its centre, r its size, A its axis and sg the
// global frame's handedness sign: T = unit(A), D = unit(the ribbon direction:
// C(i+1) - C(i-1), or the one-sided difference at the ribbon's ends), S =
// unit(D x (sg T)); unit(v) = v x (1 / sqrt((x x + y y) + z z)). A table
// direction d lies at C + r ((d.x T + d.z D) + d.y S). T need not be
// perpendicular to D. Nothing guards against a zero axis or direction, or an
// axis along the direction: the frame and what comes of it are then NaN.
//
// Direction tables: N entries from a start vector, entry k + 1 being entry k
// turned by TQuaternion::Rotate((0, 0, s, c), .) about +Z, with (s, c) the
// sine and cosine of half the step. Tubes step 2 pi / N from (0, 1, 0) (w 1);
// planes step pi / N from (1, 0, 0) for their directions and from (0, 1, 0)
// for their normals (w 0). The counts of a fixed-count accessor take constant
// (s, c); a stored count computes them once per call, bit for bit the same
// where both exist (RibbonTurn).
//
// Stores. Per-vertex outputs are written at 16-byte steps from the range's
// first vertex, first x vpp x stride bytes past the view's pointer (a 64-bit
// product). Outputs stored non-temporally must be 16-byte aligned: a
// misaligned one asserts and takes plain stores of the same bytes.
#pragma once

#include "rh_billboarders_ribbons.h"

#include <bit>

#include "mt_quaternion.h"

namespace Flarewisp
{
	namespace Billboarders
	{
		//----------------------------------------------------------------------------
		// Direction tables.

		// The largest tables: 16 tube segments, 8 planes.
		static constexpr u32	kRibbonMaxDirections = 16;

		// The turn of a tube of `segments` segments (step 2 pi / N) or of `planes`
		// planes (step pi / N), (0 x s, 0 x s, 1 x s, c): s and c of the half
		// angle h = (full / N) x 0.5 in single precision, each computed in double
		// and rounded once, so the table of a count is the same on every build.
		CQuaternion		RibbonTubeTurn(u32 segments);
		CQuaternion		RibbonPlaneTurn(u32 planes);

		// (s, c) bits of the fixed counts: tubes of 3 to 8 segments; a plane count
		// N steps as a tube of 2N.
		inline constexpr u32	kRibbonTubeTurnBits[6][2] =
		{
			{ 0x3F5DB3D8u, 0x3EFFFFFFu },	// 3: c is 0.49999997, not 0.5
			{ 0x3F3504F3u, 0x3F3504F3u },	// 4
			{ 0x3F167918u, 0x3F4F1BBDu },	// 5
			{ 0x3F000000u, 0x3F5DB3D7u },	// 6
			{ 0x3EDE2603u, 0x3F66A5E5u },	// 7
			{ 0x3EC3EF16u, 0x3F6C835Eu },	// 8
		};

		inline CQuaternion	RibbonFixedTubeTurn(u32 segments)
		{
			const u32	*bits = kRibbonTubeTurnBits[segments - 3];
			return CQuaternion(0.0f, 0.0f, std::bit_cast<float>(bits[0]), std::bit_cast<float>(bits[1]));
		}

		// The turn of a count accessor's count: constants for a fixed count.
		template<typename TCount, bool kTube>
		inline CQuaternion	RibbonTurn(const TCount &count)
		{
			if constexpr (!TCount::kStored)
			{
				constexpr u32	kSegments = kTube ? TCount::Count() : 2 * TCount::Count();
				static_assert(kSegments >= 3 && kSegments <= 8, "no constant turn for this count");
				return RibbonFixedTubeTurn(kSegments);
			}
			else
				return kTube ? RibbonTubeTurn(count.Count()) : RibbonPlaneTurn(count.Count());
		}

		// `count` entries from `start` by repeated turns, each entry stored before
		// the next turn (so later entries carry the rounding of earlier ones),
		// with w as the fourth component.
		void	BuildRibbonDirections(const CQuaternion &turn, const CFloat3 &start, float w, u32 count, CFloat4 *out);

		// A table direction with each component in every lane.
		struct SRibbonDirection
		{
			Float4	m_X;
			Float4	m_Y;
			Float4	m_Z;

			static SRibbonDirection	Of(const CFloat4 &d) { return SRibbonDirection{ SIMD::Splat(d.x()), SIMD::Splat(d.y()), SIMD::Splat(d.z()) }; }
		};

		// A table of at most kMax splatted directions.
		template<u32 kMax>
		struct TRibbonDirections
		{
			SRibbonDirection	m_Entries[kMax];

			void	Build(const CQuaternion &turn, const CFloat3 &start, u32 count)
			{
				CFloat4	table[kMax];
				BuildRibbonDirections(turn, start, 0.0f, count, table);
				for (u32 k = 0; k < count; ++k)
					m_Entries[k] = SRibbonDirection::Of(table[k]);
			}
			QW_FORCEINLINE const SRibbonDirection	&operator[](u32 k) const { return m_Entries[k]; }
		};

		//----------------------------------------------------------------------------
		// The frame at a particle.

		struct SRibbonFrame
		{
			Float4	m_Center;		// C, w = 0
			Float4	m_Size;			// r in every lane
			Float4	m_Axis;			// T
			Float4	m_Direction;	// D
			Float4	m_Side;			// S

			// r ((d.x T + d.z D) + d.y S), w cleared whatever the inputs.
			QW_FORCEINLINE Float4	Offset(const SRibbonDirection &d) const
			{
				const Float4	p = SIMD::Add(SIMD::Add(SIMD::Mul(d.m_X, m_Axis), SIMD::Mul(d.m_Z, m_Direction)), SIMD::Mul(d.m_Y, m_Side));
				return MaskXYZ(SIMD::Mul(m_Size, p));
			}
		};

		//----------------------------------------------------------------------------
		// The tangent rule: (s D, w0) with s = -1 under FlipU, else +1, and w0 = s
		// under FlipV, else -s. With a texture-U stream a segment whose U decreases
		// (u(k + 1) < u(k), false for NaN) takes its tangents with every sign bit
		// flipped, w included.

		struct SRibbonTangentRule
		{
			Float4	m_Sign;			// s in every lane
			Float4	m_W;			// (0, 0, 0, w0)
			Float4	m_Reverse;		// the sign bits a reversed segment flips; 0 without texture-U

			explicit SRibbonTangentRule(const SRibbonBillboardingArgs &args)
			{
				const float	s = args.m_FlipU != 0 ? -1.0f : 1.0f;
				m_Sign = SIMD::Splat(s);
				m_W = _mm_setr_ps(0.0f, 0.0f, 0.0f, args.m_FlipV != 0 ? s : -s);
				m_Reverse = args.m_HasTextureU != 0 ? SIMD::SplatBits(0x80000000u) : _mm_setzero_ps();
			}

			QW_FORCEINLINE Float4	Base(Float4 direction) const { return SIMD::Or(MaskXYZ(SIMD::Mul(direction, m_Sign)), m_W); }
			QW_FORCEINLINE Float4	Of(Float4 base, bool reversed) const { return SIMD::Xor(base, reversed ? m_Reverse : _mm_setzero_ps()); }
		};

		//----------------------------------------------------------------------------
		// Outputs.

		// True when a view is there to be written: a pointer and a count.
		template<typename TView>
		QW_FORCEINLINE bool	IsPresent(const TView &view) { return view.Data() != nullptr && view.Count() != 0; }

		// The byte address of vertex `vertex` of a view (a 64-bit product).
		template<typename T>
		QW_FORCEINLINE u8	*RibbonVertexAddress(const TStridedMemoryView<T> &view, u64 vertex) { return reinterpret_cast<u8*>(view.Data()) + vertex * view.Stride(); }

		// The particles of [first, first + count) that an output of `elements`
		// per particle has room for.
		template<typename TView>
		QW_FORCEINLINE u32	RibbonRoom(const TView &view, u32 elements, u32 first, u32 count)
		{
			const u32	particles = view.Count() / elements;
			return particles > first ? Min(count, particles - first) : 0;
		}

		// Whether an output written from `first` may take non-temporal stores: it
		// asserts when `first` is not 16-byte aligned (the caller then takes plain
		// stores).
		bool	RibbonStreamable(const void *first);
		// Whether an output's stride is the step its vertices are written at; it
		// asserts when not (the caller then writes nothing, which could land
		// outside the view).
		bool	RibbonStrideIs(u32 stride, u32 step);

		// A cursor over 16-byte vertices. Put stores plainly; Stream goes past the
		// caches when the output allows it (the caller fences once at the end).
		class CRibbonVertexStream
		{
		public:
			CRibbonVertexStream() = default;
			CRibbonVertexStream(u8 *first, bool stream) : m_Data(reinterpret_cast<float*>(first)), m_Stream(stream) {}

			QW_FORCEINLINE void	Put(Float4 v) { SIMD::StoreU(m_Data, v); m_Data += 4; }
			QW_FORCEINLINE void	Stream(Float4 v)
			{
				if (m_Stream)
					_mm_stream_ps(m_Data, v);
				else
					SIMD::StoreU(m_Data, v);
				m_Data += 4;
			}
			QW_FORCEINLINE void	StreamZeros(u32 count)
			{
				for (u32 k = 0; k < count; ++k)
					Stream(_mm_setzero_ps());
			}

		private:
			float	*m_Data = nullptr;
			bool	m_Stream = false;
		};

		//----------------------------------------------------------------------------
		// The range walk.

		// What a walk reads besides the entries: the handedness sign and whether
		// texture-U is bound.
		struct SRibbonWalkInputs
		{
			const CRibbonEntries	&m_Entries;
			Float4					m_Sign;
			bool					m_HasTextureU;
		};

		QW_FORCEINLINE SRibbonFrame	RibbonFrameAt(const SRibbonWalkInputs &in, u32 i, Float4 center, Float4 direction)
		{
			SRibbonFrame	f;
			f.m_Center = center;
			f.m_Size = SIMD::Splat(in.m_Entries.Width(i));
			f.m_Axis = ScaleToUnit(in.m_Entries.Axis(i));
			f.m_Direction = ScaleToUnit(direction);
			f.m_Side = ScaleToUnit(Cross3(f.m_Direction, SIMD::Mul(in.m_Sign, f.m_Axis)));
			return f;
		}

		// Walks entries [start, start + count), count >= 1, all inside the entries.
		// The sink gives kReadsTextureU (it wants the segments' reversals) and:
		//   Place(frame)          the half around a particle, computed once
		//   PutStartHalf(rev)     that half as the start half of its block
		//   PutEndHalf(rev)       that half as the end half of the previous block
		//   PutZeroStartHalf(), PutZeroEndHalf()
		// rev: the segment the half belongs to is reversed by its texture-U (always
		// false unless the sink reads texture-U and the stream is bound).
		template<typename TSink>
		QW_FORCEINLINE void	WalkRibbonRange(const SRibbonWalkInputs &in, u32 start, u32 count, TSink &sink)
		{
			const CRibbonEntries	&e = in.m_Entries;
			const bool				readU = TSink::kReadsTextureU && in.m_HasTextureU;
			const u32				end = start + count;
			const Float4			zero = _mm_setzero_ps();

			// The particle at the walk and its neighbours in its ribbon.
			bool	hasNext = e.NextConnected(start);
			Float4	prev = zero, self = e.Position(start), next = zero;
			float	uPrev = 0.0f, uSelf = 0.0f, uNext = 0.0f;
			if (hasNext)
			{
				const bool	hasPrev = e.PrevConnected(start);
				next = e.Position(start + 1);
				if (hasPrev)
					prev = e.Position(start - 1);
				if (readU)
				{
					uSelf = e.TextureU(start);
					uNext = e.TextureU(start + 1);
				}
				sink.Place(RibbonFrameAt(in, start, self, hasPrev ? SIMD::Sub(next, prev) : SIMD::Sub(next, self)));
				sink.PutStartHalf(readU && uNext < uSelf);
			}
			else
				sink.PutZeroStartHalf();

			for (u32 j = start + 1; ; ++j)
			{
				// Entry j continues entry j - 1's ribbon exactly when the previous
				// block exists.
				const bool	hasPrev = hasNext;
				const bool	last = j == end;
				if (!hasPrev && last)
				{
					sink.PutZeroEndHalf();
					return;
				}
				hasNext = e.NextConnected(j);
				if (!hasPrev && !hasNext)
				{
					sink.PutZeroEndHalf();
					sink.PutZeroStartHalf();
					continue;
				}
				if (hasPrev)
				{
					prev = self;
					self = next;
					uPrev = uSelf;
					uSelf = uNext;
				}
				else
				{
					self = e.Position(j);
					if (readU)
						uSelf = e.TextureU(j);
				}
				if (hasNext)
				{
					next = e.Position(j + 1);
					if (readU)
						uNext = e.TextureU(j + 1);
				}
				const Float4	direction = hasPrev && hasNext ? SIMD::Sub(next, prev) : hasNext ? SIMD::Sub(next, self) : SIMD::Sub(self, prev);
				sink.Place(RibbonFrameAt(in, j, self, direction));
				if (hasPrev)
					sink.PutEndHalf(readU && uSelf < uPrev);
				else
					sink.PutZeroEndHalf();
				if (last)
					return;
				if (hasNext)
					sink.PutStartHalf(readU && uNext < uSelf);
				else
					sink.PutZeroStartHalf();
			}
		}
	}
}
