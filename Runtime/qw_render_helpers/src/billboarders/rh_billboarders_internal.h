// What the billboarders' translation units share: the corner tables, the
// slow-path reports, the enabled-stream and shrink rules and the atlas index
// conversion.
#pragma once

#include <cstring>
#include <type_traits>

#include "kr_types.h"
#include "kr_assert.h"
#include "kr_memoryviews.h"
#include "kr_perf_monitor.h"
#include "kr_profiler.h"
#include "mt_vector.h"
#include "mt_simd_sse2.h"

namespace Flarewisp
{
	namespace Billboarders
	{
		// Site keys of the slow-path reports: fixed texts, so that the monitor's
		// records and the tools reading them see the same key for a site in
		// every build, whatever its source paths and line numbers.
		namespace Keys
		{
#define QW_RH_BILLBOARDERS_KEY(line, file)	"[l." #line "] @ ../../Runtime/qw_render_helpers/src/billboarders/rh_billboarders_billboards_" file
			inline constexpr const char	kAtlas32[] = QW_RH_BILLBOARDERS_KEY(660, "standard");
			inline constexpr const char	kAtlasX2_32[] = QW_RH_BILLBOARDERS_KEY(986, "standard");
			inline constexpr const char	kAtlas16[] = QW_RH_BILLBOARDERS_KEY(1386, "standard");
			inline constexpr const char	kField64[] = QW_RH_BILLBOARDERS_KEY(2239, "standard");
			inline constexpr const char	kField96[] = QW_RH_BILLBOARDERS_KEY(2434, "standard");
			inline constexpr const char	kField128[] = QW_RH_BILLBOARDERS_KEY(2637, "standard");
			inline constexpr const char	kAxialQuad[] = QW_RH_BILLBOARDERS_KEY(263, "axial_quad");
			inline constexpr const char	kViewQuad[] = QW_RH_BILLBOARDERS_KEY(429, "view_quad");
			inline constexpr const char	kViewQuadRotated[] = QW_RH_BILLBOARDERS_KEY(493, "view_quad");
			inline constexpr const char	kScreenQuad[] = QW_RH_BILLBOARDERS_KEY(284, "screen_quad");
			inline constexpr const char	kScreenQuadRotated[] = QW_RH_BILLBOARDERS_KEY(421, "screen_quad");
			inline constexpr const char	kCapsuleTexcoords[] = QW_RH_BILLBOARDERS_KEY(213, "axial_capsule");
			inline constexpr const char	kCapsuleAtlasX2_32[] = QW_RH_BILLBOARDERS_KEY(551, "axial_capsule");
			inline constexpr const char	kCapsuleAtlasX2_16[] = QW_RH_BILLBOARDERS_KEY(934, "axial_capsule");
			inline constexpr const char	kCapsule[] = QW_RH_BILLBOARDERS_KEY(1238, "axial_capsule");
			inline constexpr const char	kSpheroid[] = QW_RH_BILLBOARDERS_KEY(161, "axial_spheroidal");
			inline constexpr const char	kPlanarQuad[] = QW_RH_BILLBOARDERS_KEY(302, "planar_quad");
			inline constexpr const char	kPlanarQuadRotated[] = QW_RH_BILLBOARDERS_KEY(381, "planar_quad");
#undef QW_RH_BILLBOARDERS_KEY
		}

		// The assert sites report this file name.
		inline constexpr const char	kStandardSourceFile[] = "Runtime/qw_render_helpers/src/billboarders/rh_billboarders_billboards_standard";

		inline constexpr const char	kShortFootprintMessage[] = "Output positions have a footprint smaller than 16 bytes";

		inline void	ReportSlowPath(const char *key, const char *message) { CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), key, message); }
		// Plain increments of the calling thread's own record.
		inline void	CountSlowPath() { Profiler::ThreadCounters()->m_Counter0 += 1; }
		inline void	CountUnalignedOutput() { Profiler::ThreadCounters()->m_Counter2 += 1; }

		// A failed check of a fixed site: reported, then the caller goes on. The
		// site stays silent once the handler answers that it is to be ignored.
		inline void	ReportAssert(bool *siteIgnored, const char *file, const char *function, u32 line, const char *text)
		{
			if (!*siteIgnored && Assert::HandleSite(siteIgnored, file, function, line, text, text, text))
				QW_DEBUG_BREAK();
		}

		inline bool	IsAligned16(const void *ptr) { return (reinterpret_cast<uintptr_t>(ptr) & 15) == 0; }

		template<typename T>
		inline T	*Advance(T *ptr, u64 bytes)
		{
			typedef std::conditional_t<std::is_const_v<T>, const u8, u8>	Byte;
			return reinterpret_cast<T*>(reinterpret_cast<Byte*>(ptr) + bytes);
		}

		//----------------------------------------------------------------------------
		// Index buffers: `steps` steps of three 16-byte groups from out, each step
		// adding `step` to every lane (16-bit lanes wrap modulo 65536), streamed
		// when `stream` (a 16-byte aligned output; the caller fences), else
		// stored unaligned. Returns the end of what it wrote.

		template<bool k16Bit, typename T>
		QW_FORCEINLINE T	*WriteIndexSteps(T *out, u32 steps, bool stream, SIMD::Int4 (&groups)[3], SIMD::Int4 step)
		{
			SIMD::Int4	*p = reinterpret_cast<SIMD::Int4*>(out);
			for (u32 s = 0; s < steps; ++s, p += 3)
			{
				for (u32 g = 0; g < 3; ++g)
				{
					if (stream)
						_mm_stream_si128(p + g, groups[g]);
					else
						_mm_storeu_si128(p + g, groups[g]);
					groups[g] = k16Bit ? _mm_add_epi16(groups[g], step) : _mm_add_epi32(groups[g], step);
				}
			}
			return reinterpret_cast<T*>(p);
		}

		//----------------------------------------------------------------------------
		// Corner tables, indexed by flipU + 2 x flipV.

		inline u32	FlipIndex(bool flipU, bool flipV) { return (flipU ? 1u : 0u) + (flipV ? 2u : 0u); }

		// route(kFlip) with the flip index as a compile-time constant.
		template<typename FRoute>
		QW_FORCEINLINE void	WithFlip(u32 flip, FRoute &&route)
		{
			switch (flip)
			{
			case 0: route(std::integral_constant<u32, 0>()); break;
			case 1: route(std::integral_constant<u32, 1>()); break;
			case 2: route(std::integral_constant<u32, 2>()); break;
			default: route(std::integral_constant<u32, 3>()); break;
			}
		}

		// The corner of the rectangle that each vertex takes.
		inline constexpr u32	kFlipCorners[4][4] =
		{
			{ 0, 1, 2, 3 },		// none
			{ 1, 0, 3, 2 },		// flipU
			{ 3, 2, 1, 0 },		// flipV
			{ 2, 3, 0, 1 },		// both
		};

		// The default texture coordinates per flip, as (u, v) pairs.
		struct alignas(16) SQuadTexcoords
		{
			float	m_UV[8];
		};
		inline constexpr SQuadTexcoords	kQuadTexcoords[4] =
		{
			{ { 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f } },
			{ { 1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f } },
			{ { 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f } },
			{ { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f } },
		};

		// The same as packed 16-bit pairs, u in the low half.
		struct alignas(16) SQuadPacked
		{
			u32		m_Corners[4];
		};
		inline constexpr SQuadPacked	kQuadUnorm16[4] =
		{
			{ { 0xFFFF0000u, 0xFFFFFFFFu, 0x0000FFFFu, 0x00000000u } },
			{ { 0xFFFFFFFFu, 0xFFFF0000u, 0x00000000u, 0x0000FFFFu } },
			{ { 0x00000000u, 0x0000FFFFu, 0xFFFFFFFFu, 0xFFFF0000u } },
			{ { 0x0000FFFFu, 0x00000000u, 0xFFFF0000u, 0xFFFFFFFFu } },
		};
		inline constexpr SQuadPacked	kQuadSnorm16[4] =
		{
			{ { 0x7FFF0000u, 0x7FFF7FFFu, 0x00007FFFu, 0x00000000u } },
			{ { 0x7FFF7FFFu, 0x7FFF0000u, 0x00000000u, 0x00007FFFu } },
			{ { 0x00000000u, 0x00007FFFu, 0x7FFF7FFFu, 0x7FFF0000u } },
			{ { 0x00007FFFu, 0x00000000u, 0x7FFF0000u, 0x7FFF7FFFu } },
		};

		//----------------------------------------------------------------------------
		// Enabled streams.

		// Stands for an absent enabled view: every particle enabled.
		inline constexpr u8		kAllEnabled = 0xFF;

		struct SEnabledCursor
		{
			const u8	*m_Data;
			u32			m_Stride;

			explicit SEnabledCursor(const TStridedMemoryView<const u8> &enabled)
			:	m_Data(enabled.Empty() ? &kAllEnabled : enabled.Data()), m_Stride(enabled.Empty() ? 0 : enabled.Stride()) {}

			bool	operator[](u32 particle) const { return m_Data[u64(particle) * m_Stride] != 0; }
		};

		// An output of outVertices holding fewer vertices than the source
		// particles need, with a real (present, not virtual) enabled stream:
		// disabled particles are then dropped and the rest packed.
		inline bool	IsShrunk(u32 outVertices, u32 sourceParticles, u32 verticesPerParticle, const TStridedMemoryView<const u8> &enabled)
		{
			return u64(outVertices) < u64(sourceParticles) * verticesPerParticle && !enabled.Empty() && !enabled.Virtual();
		}

		//----------------------------------------------------------------------------
		// Atlas ids to rectangle indices. The comparisons follow the vector
		// min/max rule (the second operand when the test fails), so that the
		// four-lane conversion gives the same index: NaN gives 0.

		inline u32	AtlasIndexUnchecked(float id, float last)
		{
			float	x = id > 0.0f ? id : 0.0f;
			x = x < last ? x : last;
			return u32(s32(x));
		}

		// An infinity or a NaN (all exponent bits set) counts as 0.
		inline u32	AtlasIndex(float id, float last)
		{
			u32	bits;
			memcpy(&bits, &id, 4);
			return (bits & 0x7F800000u) == 0x7F800000u ? 0u : AtlasIndexUnchecked(id, last);
		}

		inline u32	NextAtlasIndex(u32 index, u32 last) { return index < last ? index + 1 : last; }
	}
}
