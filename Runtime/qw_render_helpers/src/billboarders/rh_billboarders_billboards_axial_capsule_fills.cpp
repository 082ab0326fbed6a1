// The capsule's own fills: its twelve-index pattern and index buffers, the
// default texture coordinates of its six vertices, and the atlas corners.
//
// Default texture coordinates: V0, V1 (1, 1); V2, V3 (0, 0); V4 (1, 0); V5
// (0, 1), flipU replacing u by 1 - u, flipV v by 1 - v. The atlas forms give
// each vertex the rectangle corner whose default quad coordinate equals the
// vertex's own (K0 (0, 1), K1 (1, 1), K2 (1, 0), K3 (0, 0)). The one-frame
// forms read K0 and K2 only and form K1 = (K2.u, K0.v) and K3 = (K0.u, K2.v);
// the packed one-frame form ignores the flags and writes its own order: V0,
// V1 K2; V2, V3 K0; V4 K3; V5 K1. The two-frame forms read all four corners
// and write the next rectangle, min(index + 1, last), into their second
// output.
//
// A particle is written while its output has room; ids and enabled bytes
// advance together. A non-finite id counts as 0, a negative one as 0, and the
// id is clamped to the last rectangle and truncated, except on the four-wide
// route of the packed two-frame form, which skips the finite test (+inf
// selects the last rectangle there).
#include "rh_billboarders_billboards.h"
#include "rh_billboarders_internal.h"

#include <cstring>

#include "kr_profiler_scope.h"
#include "mt_simd_sse2.h"

namespace Flarewisp
{
	using namespace Billboarders;
	using SIMD::Int4;
	using SIMD::Float4;

	namespace
	{
		typedef TRectangleMapper<float>::SCorners	SFloatCorners;
		typedef TRectangleMapper<u16>::SCorners		SPackedCorners;

		constexpr u32	kVertices = 6;

		// The body's triangles (0, 1, 2) and (2, 3, 0), the cap at the axis end
		// (3, 4, 0) and the one at its start (1, 5, 2).
		constexpr u32	kPattern[12] = { 0, 1, 2, 2, 3, 0, 3, 4, 0, 1, 5, 2 };

		//----------------------------------------------------------------------------
		// Tables, indexed by flipU + 2 x flipV.

		struct alignas(16) SCapsuleTexcoords
		{
			float	m_UV[12];
		};
		constexpr SCapsuleTexcoords	kTexcoords[4] =
		{
			{ { 1, 1, 1, 1, 0, 0, 0, 0, 1, 0, 0, 1 } },
			{ { 0, 1, 0, 1, 1, 0, 1, 0, 0, 0, 1, 1 } },
			{ { 1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 0, 0 } },
			{ { 0, 0, 0, 0, 1, 1, 1, 1, 0, 1, 1, 0 } },
		};

		// The packed default coordinates, unflipped whatever the flags.
		constexpr u32	kUnorm16[kVertices] = { 0xFFFFFFFFu, 0xFFFFFFFFu, 0x00000000u, 0x00000000u, 0x0000FFFFu, 0xFFFF0000u };
		constexpr u32	kSnorm16[kVertices] = { 0x7FFF7FFFu, 0x7FFF7FFFu, 0x00000000u, 0x00000000u, 0x00007FFFu, 0x7FFF0000u };

		// The rectangle corner of each vertex.
		constexpr u32	kCorners[4][kVertices] =
		{
			{ 1, 1, 3, 3, 2, 0 },		// none
			{ 0, 0, 2, 2, 3, 1 },		// flipU
			{ 2, 2, 0, 0, 1, 3 },		// flipV
			{ 3, 3, 1, 1, 0, 2 },		// both
		};
		constexpr u32	kPackedOneFrameCorners[kVertices] = { 2, 2, 0, 0, 3, 1 };

		//----------------------------------------------------------------------------
		// Atlas corners

		// K1 and K3 formed from K0 and K2.
		SFloatCorners	FormCorners(const SFloatCorners &rect)
		{
			SFloatCorners	out = rect;
			out.m_Corners[1] = CFloat2(rect.m_Corners[2].x(), rect.m_Corners[0].y());
			out.m_Corners[3] = CFloat2(rect.m_Corners[0].x(), rect.m_Corners[2].y());
			return out;
		}

		SPackedCorners	FormCorners(const SPackedCorners &rect)
		{
			SPackedCorners	out = rect;
			out.m_Corners[1] = (rect.m_Corners[2] & 0xFFFFu) | (rect.m_Corners[0] & 0xFFFF0000u);
			out.m_Corners[3] = (rect.m_Corners[0] & 0xFFFFu) | (rect.m_Corners[2] & 0xFFFF0000u);
			return out;
		}

		template<typename T>
		SStridedMemoryViewRawStorage	Raw(const TStridedMemoryView<T> &view) { return SStridedMemoryViewRawStorage{ view.Data(), view.Count(), view.Stride() }; }

		// How one atlas fill reads its table.
		template<typename TCorners>
		struct TAtlasSource
		{
			const TCorners	*m_Table;
			u32				m_Last;
			const u32		*m_Order;		// the corner of each vertex
			bool			m_FormCorners;	// K1 and K3 from K0 and K2

			QW_FORCEINLINE void	Write(const SStridedMemoryViewRawStorage &out, u32 vertex, u32 index) const
			{
				const TCorners	rect = m_FormCorners ? FormCorners(m_Table[index]) : m_Table[index];
				for (u32 v = 0; v < kVertices; ++v)
					memcpy(static_cast<u8*>(out.m_Data) + u64(vertex + v) * out.m_Stride, &rect.m_Corners[m_Order[v]], sizeof(rect.m_Corners[0]));
			}
		};

		// One particle at a time, from source particle `first` and output vertex
		// `vertex`, the finite test on every id; particles whose enabled byte is
		// 0 are skipped.
		template<typename TCorners>
		void	AtlasLoop(const SStridedMemoryViewRawStorage &out, const SStridedMemoryViewRawStorage *out2, const TStridedMemoryView<const float> &ids,
						  const TStridedMemoryView<const u8> &enabled, const TAtlasSource<TCorners> &source, u32 first = 0, u32 vertex = 0)
		{
			const SEnabledCursor	isEnabled(enabled);
			u32	sourceCount = ids.Count();
			if (!enabled.Empty() && !enabled.Virtual() && enabled.Count() < sourceCount)
				sourceCount = enabled.Count();
			const u32	vertices = out2 != nullptr && out2->m_Count < out.m_Count ? out2->m_Count : out.m_Count;
			for (u32 i = first; i < sourceCount && vertex + kVertices <= vertices; ++i)
			{
				if (!isEnabled[i])
					continue;
				const u32	index = AtlasIndex(ids[i], float(source.m_Last));
				source.Write(out, vertex, index);
				if (out2 != nullptr)
					source.Write(*out2, vertex, NextAtlasIndex(index, source.m_Last));
				vertex += kVertices;
			}
		}

		// Four particles of the packed two-frame form: 24 u32 per output in six
		// 16-byte stores, each particle's six corners in kCorners[kFlip] order.
		template<u32 kFlip>
		QW_FORCEINLINE void	StorePackedQuartet(u32 *dst, const SPackedCorners *const rects[4])
		{
			constexpr const u32	*o = kCorners[kFlip];
			constexpr int	kFirst4 = _MM_SHUFFLE(o[3], o[2], o[1], o[0]);
			constexpr int	kLast2 = _MM_SHUFFLE(0, 0, o[5], o[4]);
			constexpr int	kFirst2 = _MM_SHUFFLE(0, 0, o[1], o[0]);
			constexpr int	kLast4 = _MM_SHUFFLE(o[5], o[4], o[3], o[2]);
			Int4	k[4];
			for (u32 p = 0; p < 4; ++p)
				k[p] = _mm_loadu_si128(reinterpret_cast<const Int4*>(rects[p]->m_Corners));
			Int4	*out = reinterpret_cast<Int4*>(dst);
			_mm_storeu_si128(out, _mm_shuffle_epi32(k[0], kFirst4));
			_mm_storeu_si128(out + 1, _mm_unpacklo_epi64(_mm_shuffle_epi32(k[0], kLast2), _mm_shuffle_epi32(k[1], kFirst2)));
			_mm_storeu_si128(out + 2, _mm_shuffle_epi32(k[1], kLast4));
			_mm_storeu_si128(out + 3, _mm_shuffle_epi32(k[2], kFirst4));
			_mm_storeu_si128(out + 4, _mm_unpacklo_epi64(_mm_shuffle_epi32(k[2], kLast2), _mm_shuffle_epi32(k[3], kFirst2)));
			_mm_storeu_si128(out + 5, _mm_shuffle_epi32(k[3], kLast4));
		}

		// The dense outputs of the packed two-frame form: four particles a step
		// while four fit, ids clamped four at a time without the finite test (a
		// NaN gives 0); returns the particles written.
		template<u32 kFlip>
		u32		PackedQuartets(u32 *dst, u32 *dst2, const TStridedMemoryView<const float> &ids, u32 capacity, const TRectangleMapper<u16> &mapper)
		{
			const u32		last = mapper.m_Count - 1;
			const Float4	lastLanes = _mm_set1_ps(float(last));
			const u32		count = ids.Count();
			u32				i = 0;
			for (; capacity - i >= 4 && count - i >= 4; i += 4, dst += 4 * kVertices, dst2 += 4 * kVertices)
			{
				const Float4	id = _mm_setr_ps(ids[i], ids[i + 1], ids[i + 2], ids[i + 3]);
				alignas(16) u32	frames[4];
				_mm_store_si128(reinterpret_cast<Int4*>(frames), _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(id, _mm_setzero_ps()), lastLanes)));
				const SPackedCorners	*rects[4];
				const SPackedCorners	*nexts[4];
				for (u32 p = 0; p < 4; ++p)
				{
					rects[p] = &mapper.m_Corners[frames[p]];
					nexts[p] = &mapper.m_Corners[NextAtlasIndex(frames[p], last)];
				}
				StorePackedQuartet<kFlip>(dst, rects);
				StorePackedQuartet<kFlip>(dst2, nexts);
			}
			return i;
		}
	}

	//----------------------------------------------------------------------------
	// Indices

	void	CAxialBillboarderCapsule::FillIndexPattern(const TMemoryView<u32> &out) const
	{
		// A view too short for the pattern gets what fits.
		const u32	count = out.Count() < 12 ? out.Count() : 12;
		memcpy(out.Data(), kPattern, count * sizeof(u32));
	}

	void	CAxialBillboarderCapsule::FillIndices32(u32 *out, u32 particleCount, u32 firstVertex) const
	{
		if (particleCount == 0)
			return;
		const Int4	base = _mm_set1_epi32(s32(firstVertex));
		Int4		groups[3] = { _mm_add_epi32(_mm_setr_epi32(0, 1, 2, 2), base), _mm_add_epi32(_mm_setr_epi32(3, 0, 3, 4), base), _mm_add_epi32(_mm_setr_epi32(0, 1, 5, 2), base) };
		const bool	aligned = IsAligned16(out);
		WriteIndexSteps<false>(out, particleCount, aligned, groups, _mm_set1_epi32(6));
		if (aligned)
			_mm_sfence();
	}

	void	CAxialBillboarderCapsule::FillIndices16(u16 *out, u32 particleCount, u16 firstVertex) const
	{
		// Two particles per 48 bytes, in 16-bit lanes that wrap modulo 65536 as
		// the tail does.
		const Int4	base = _mm_set1_epi16(s16(firstVertex));
		Int4		groups[3] = { _mm_add_epi16(_mm_setr_epi16(0, 1, 2, 2, 3, 0, 3, 4), base), _mm_add_epi16(_mm_setr_epi16(0, 1, 5, 2, 6, 7, 8, 8), base),
								  _mm_add_epi16(_mm_setr_epi16(9, 6, 9, 10, 6, 7, 11, 8), base) };
		const bool	aligned = IsAligned16(out);
		out = WriteIndexSteps<true>(out, particleCount / 2, aligned, groups, _mm_set1_epi16(12));
		if (aligned)
			_mm_sfence();
		const u32	k = particleCount / 2 * 2;
		if (k < particleCount)
		{
			const u16	v = u16(firstVertex + 6 * k);
			u16			values[12];
			for (u32 i = 0; i < 12; ++i)
				values[i] = u16(v + kPattern[i]);
			memcpy(out, values, sizeof(values));
		}
	}

	//----------------------------------------------------------------------------
	// Default texture coordinates

	void	CAxialBillboarderCapsule::FillTexcoords(const TStridedMemoryView<CFloat2> &out, bool flipU, bool flipV) const
	{
		const u32				particles = out.Count() / kVertices;
		const SCapsuleTexcoords	&table = kTexcoords[FlipIndex(flipU, flipV)];
		if (particles == 0)
			return;
		u8	*dst = reinterpret_cast<u8*>(out.Data());
		if (out.Stride() == sizeof(CFloat2))
		{
			const Float4	t0 = _mm_load_ps(table.m_UV);
			const Float4	t1 = _mm_load_ps(table.m_UV + 4);
			const Float4	t2 = _mm_load_ps(table.m_UV + 8);
			float			*p = reinterpret_cast<float*>(dst);
			if (IsAligned16(p))
			{
				for (u32 k = 0; k < particles; ++k, p += 12)
				{
					_mm_stream_ps(p, t0);
					_mm_stream_ps(p + 4, t1);
					_mm_stream_ps(p + 8, t2);
				}
				_mm_sfence();
				return;
			}
			CountUnalignedOutput();
			for (u32 k = 0; k < particles; ++k, p += 12)
			{
				_mm_storeu_ps(p, t0);
				_mm_storeu_ps(p + 4, t1);
				_mm_storeu_ps(p + 8, t2);
			}
			return;
		}
		ReportSlowPath(Keys::kCapsuleTexcoords, "Texcoords are not contiguous");
		CountSlowPath();
		const u32	stride = out.Stride();
		for (u32 v = 0; v < particles * kVertices; ++v)
			memcpy(dst + u64(v) * stride, table.m_UV + 2 * (v % kVertices), 8);
	}

	namespace
	{
		void	FillPackedTexcoords(const TStridedMemoryView<u32> &out, const u32 (&table)[kVertices])
		{
			CountSlowPath();
			u8			*dst = reinterpret_cast<u8*>(out.Data());
			const u32	vertices = out.Count() / kVertices * kVertices;
			for (u32 v = 0; v < vertices; ++v)
				memcpy(dst + u64(v) * out.Stride(), &table[v % kVertices], 4);
		}
	}

	void	CAxialBillboarderCapsule::FillTexcoordsUnorm16(const TStridedMemoryView<u32> &out, bool, bool) const
	{
		FillPackedTexcoords(out, kUnorm16);
	}

	void	CAxialBillboarderCapsule::FillTexcoordsSnorm16(const TStridedMemoryView<u32> &out, bool, bool) const
	{
		FillPackedTexcoords(out, kSnorm16);
	}

	//----------------------------------------------------------------------------
	// Atlas texture coordinates

	void	CAxialBillboarderCapsule::FillTexcoordsFromAtlas(const TStridedMemoryView<CFloat2> &outTexcoords, const TStridedMemoryView<const float> &atlasIds,
														   const TStridedMemoryView<const u8> &enabled, const TRectangleMapper<float> &mapper, bool flipU, bool flipV) const
	{
		if (mapper.Empty() || atlasIds.Empty())
			return;
		const TAtlasSource<SFloatCorners>	source{ mapper.m_Corners, mapper.m_Count - 1, kCorners[FlipIndex(flipU, flipV)], true };
		AtlasLoop(Raw(outTexcoords), nullptr, atlasIds, enabled, source);
	}

	void	CAxialBillboarderCapsule::FillTexcoordsFromAtlasX2(const TStridedMemoryView<CFloat2> &out, const TStridedMemoryView<CFloat2> &out2, const TStridedMemoryView<const float> &atlasIds,
															 const TStridedMemoryView<const u8> &enabled, const TRectangleMapper<float> &mapper, bool flipU, bool flipV) const
	{
		ReportSlowPath(Keys::kCapsuleAtlasX2_32, "Capsule::FillTexcoordsFromAtlasX2<32>: suboptimal path");
		CountSlowPath();
		if (mapper.Empty() || atlasIds.Empty())
			return;
		const TAtlasSource<SFloatCorners>	source{ mapper.m_Corners, mapper.m_Count - 1, kCorners[FlipIndex(flipU, flipV)], false };
		const SStridedMemoryViewRawStorage	second = Raw(out2);
		AtlasLoop(Raw(out), &second, atlasIds, enabled, source);
	}

	void	CAxialBillboarderCapsule::_FillTexcoordsFromAtlas16(const TStridedMemoryView<u32> &out, const TStridedMemoryView<const float> &atlasIds,
															  const TStridedMemoryView<const u8> &enabled, const TRectangleMapper<u16> &mapper)
	{
		QW_PROFILE_SCOPE("_FillTexcoordsFromAtlas16");
		if (mapper.Empty() || atlasIds.Empty())
			return;
		const TAtlasSource<SPackedCorners>	source{ mapper.m_Corners, mapper.m_Count - 1, kPackedOneFrameCorners, true };
		AtlasLoop(Raw(out), nullptr, atlasIds, enabled, source);
	}

	void	CAxialBillboarderCapsule::_FillTexcoordsFromAtlas16(const TStridedMemoryView<u32> &out, const TStridedMemoryView<u32> &out2, const TStridedMemoryView<const float> &atlasIds,
															  const TStridedMemoryView<const u8> &enabled, const TRectangleMapper<u16> &mapper, bool flipU, bool flipV)
	{
		QW_PROFILE_SCOPE("_FillTexcoordsFromAtlas16");
		if (mapper.Empty() || atlasIds.Empty())
			return;
		const u32	flip = FlipIndex(flipU, flipV);
		const TAtlasSource<SPackedCorners>	source{ mapper.m_Corners, mapper.m_Count - 1, kCorners[flip], false };
		const SStridedMemoryViewRawStorage	first = Raw(out);
		const SStridedMemoryViewRawStorage	second = Raw(out2);
		if (out.Stride() != sizeof(u32) || out2.Stride() != sizeof(u32))
		{
			ReportSlowPath(Keys::kCapsuleAtlasX2_16, "Capsule::FillTexcoordsFromAtlasX2<16>: suboptimal path");
			CountSlowPath();
			AtlasLoop(first, &second, atlasIds, enabled, source);
			return;
		}
		// The enabled bytes count only for a shrunk output.
		const u32	capacity = (out.Count() < out2.Count() ? out.Count() : out2.Count()) / kVertices;
		if (capacity < atlasIds.Count() && !enabled.Empty() && !enabled.Virtual())
		{
			AtlasLoop(first, &second, atlasIds, enabled, source);
			return;
		}
		u32	written = 0;
		WithFlip(flip, [&](auto kFlip) { written = PackedQuartets<kFlip>(out.Data(), out2.Data(), atlasIds, capacity, mapper); });
		AtlasLoop(first, &second, atlasIds, TStridedMemoryView<const u8>(), source, written, written * kVertices);
	}

	void	CAxialBillboarderCapsule::FillTexcoordsFromAtlasUnorm16(const TStridedMemoryView<u32> &out, const TStridedMemoryView<const float> &atlasIds,
																  const TStridedMemoryView<const u8> &enabled, const TRectangleMapper<u16> &mapper, bool, bool) const
	{
		_FillTexcoordsFromAtlas16(out, atlasIds, enabled, mapper);
	}

	void	CAxialBillboarderCapsule::FillTexcoordsFromAtlasSnorm16(const TStridedMemoryView<u32> &out, const TStridedMemoryView<const float> &atlasIds,
																  const TStridedMemoryView<const u8> &enabled, const TRectangleMapper<u16> &mapper, bool, bool) const
	{
		_FillTexcoordsFromAtlas16(out, atlasIds, enabled, mapper);
	}

	void	CAxialBillboarderCapsule::FillTexcoordsFromAtlasX2Unorm16(const TStridedMemoryView<u32> &out, const TStridedMemoryView<u32> &out2, const TStridedMemoryView<const float> &atlasIds,
																	const TStridedMemoryView<const u8> &enabled, const TRectangleMapper<u16> &mapper, bool flipU, bool flipV) const
	{
		_FillTexcoordsFromAtlas16(out, out2, atlasIds, enabled, mapper, flipU, flipV);
	}

	void	CAxialBillboarderCapsule::FillTexcoordsFromAtlasX2Snorm16(const TStridedMemoryView<u32> &out, const TStridedMemoryView<u32> &out2, const TStridedMemoryView<const float> &atlasIds,
																	const TStridedMemoryView<const u8> &enabled, const TRectangleMapper<u16> &mapper, bool flipU, bool flipV) const
	{
		_FillTexcoordsFromAtlas16(out, out2, atlasIds, enabled, mapper, flipU, flipV);
	}
}
