// Additional fields: a per-particle value of 4, 8, 12 or 16 bytes copied into
// every vertex of its particle.
//
// Each element size has its worker. The fast routes need a destination whose
// stride is the element size and whose base is 16-byte aligned (and, for 8
// and 12 bytes, not 3 vertices per particle): a virtual source is one memory
// fill; a shrunk output copies enabled particles one by one; otherwise SIMD
// expansions write several particles a step with non-temporal stores, left
// unfenced for the completion of the calling task. The fallback walks the
// particles at any strides. Every route writes the same bytes.
#include "rh_billboarders.h"
#include "rh_billboarders_internal.h"

#include <cstring>

#include "kr_mem.h"
#include "kr_profiler_scope.h"
#include "mt_simd_sse2.h"

namespace Flarewisp
{
	using namespace Billboarders;
	using SIMD::Int4;

	namespace
	{
		enum ESourceKind : u32
		{
			// The values index the last dimension of the scope tables, so they must keep the order
			// of the names there: virtual, shrunk, streamed.
			Source_Virtual = 0,
			Source_Shrunk = 1,
			Source_Streamed = 2,
		};

		// Profiler scope names by worker (4, 8, 12, 16 bytes), vertices per
		// particle (3, 4, 6) and source kind.
#define QW_RH_FIELD_SCOPES(bits)																				\
		{																										\
			{ "_FillAdditionalField" #bits "Bits 3VPP, src is virtual stream", "_FillAdditionalField" #bits "Bits 3VPP, src is streamed and shrunk", "_FillAdditionalField" #bits "Bits 3VPP, src is streamed" },	\
			{ "_FillAdditionalField" #bits "Bits 4VPP, src is virtual stream", "_FillAdditionalField" #bits "Bits 4VPP, src is streamed and shrunk", "_FillAdditionalField" #bits "Bits 4VPP, src is streamed" },	\
			{ "_FillAdditionalField" #bits "Bits 6VPP, src is virtual stream", "_FillAdditionalField" #bits "Bits 6VPP, src is streamed and shrunk", "_FillAdditionalField" #bits "Bits 6VPP, src is streamed" },	\
		}
		// Indexed by worker, vertex-count slot and source kind. The rows must stay in the order
		// that kWorker, VppSlot and ESourceKind produce, or the profiler would show the wrong
		// name.
		constexpr const char	*kScopeNames[4][3][3] = { QW_RH_FIELD_SCOPES(32), QW_RH_FIELD_SCOPES(64), QW_RH_FIELD_SCOPES(96), QW_RH_FIELD_SCOPES(128) };
#undef QW_RH_FIELD_SCOPES
		constexpr const char	*kFallbackScopeNames[4] =
		{
			"_FillAdditionalField32Bits fallback to default implementation",
			"_FillAdditionalField64Bits fallback to default implementation",
			"_FillAdditionalField96Bits fallback to default implementation",
			"_FillAdditionalField128Bits fallback to default implementation",
		};
		// The 4-byte worker has no key or message, and FallbackField skips the report for it at
		// compile time, so the nulls aren't used.
		constexpr const char	*kFallbackKeys[4] = { nullptr, Keys::kField64, Keys::kField96, Keys::kField128 };
		constexpr const char	*kFallbackMessages[4] =
		{
			nullptr,
			"_FillAdditionalField64Bits: suboptimal path",
			"_FillAdditionalField96Bits: suboptimal path",
			"_FillAdditionalField128Bits: suboptimal path",
		};

		// The descriptors, set up once on first use.
		struct SFieldScopes
		{
			// Laid out like kScopeNames, so one set of indices finds both the name and its
			// descriptor.
			Profiler::SNodeDescriptor	m_Fast[4][3][3];
			Profiler::SNodeDescriptor	m_Fallback[4];

			SFieldScopes()
			{
				for (u32 w = 0; w < 4; ++w)
				{
					for (u32 v = 0; v < 3; ++v)
						for (u32 k = 0; k < 3; ++k)
							m_Fast[w][v][k] = Profiler::SNodeDescriptor::MakeFromName(kScopeNames[w][v][k], __FILE__, 0);
					m_Fallback[w] = Profiler::SNodeDescriptor::Make(kFallbackScopeNames[w], __FILE__, 1.0f, 0.0f, 0.0f, 1.0f, 0);
				}
			}
		};

		const SFieldScopes	&FieldScopes()
		{
			// A function-local static is built on the first call, and C++ guarantees that this
			// happens once even if several threads arrive together. The scopes can therefore keep
			// pointers into it.
			static const SFieldScopes	s_Scopes;
			return s_Scopes;
		}

		// Maps 3, 4 and 6 vertices to slots 0, 1 and 2. Any other count also lands in slot 2.
		constexpr u32	VppSlot(u32 vpp) { return vpp == 3 ? 0 : vpp == 4 ? 1 : 2; }

		// One element of N bytes.
		template<u32 N>
		struct SElement
		{
			u8	m_Bytes[N];
		};

		template<u32 N>
		QW_FORCEINLINE u8	*WriteCopies(u8 *dst, u32 stride, const u8 *value, u32 count)
		{
			// memcpy places no alignment demand on either side, so value and dst may sit at any
			// address. The returned pointer is where the next particle starts.
			for (u32 i = 0; i < count; ++i, dst += stride)
				memcpy(dst, value, N);
			return dst;
		}

		// The SIMD expansion of a streamed source into a dense, aligned
		// destination: returns the particles it wrote, a whole step at a time.
		template<u32 N, u32 V>
		u32		ExpandStreamed(u8 *dst, const u8 *src, u32 particles)
		{
			// The streaming stores below need this to be 16-byte aligned, which FillField checks
			// before choosing the fast route.
			Int4	*out = reinterpret_cast<Int4*>(dst);
			u32		i = 0;
			if constexpr (N == 4)
			{
				// Four values a step: a, b, c, d.
				for (; i + 4 <= particles; i += 4)
				{
					const Int4	v = _mm_loadu_si128(reinterpret_cast<const Int4*>(src + 4 * i));
					if constexpr (V == 3)
					{
						// For values a b c d the three registers are aaab, bbcc and cddd: twelve
						// lanes, three per value.
						_mm_stream_si128(out++, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 0, 0)));
						_mm_stream_si128(out++, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 1, 1)));
						_mm_stream_si128(out++, _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 2)));
					}
					else if constexpr (V == 4)
					{
						_mm_stream_si128(out++, _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 0, 0, 0)));
						_mm_stream_si128(out++, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 1, 1, 1)));
						_mm_stream_si128(out++, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 2, 2)));
						_mm_stream_si128(out++, _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3)));
					}
					else
					{
						// Six registers hold four values six times each: aaaa, aabb, bbbb, cccc,
						// ccdd, dddd.
						_mm_stream_si128(out++, _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 0, 0, 0)));
						_mm_stream_si128(out++, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 1, 0, 0)));
						_mm_stream_si128(out++, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 1, 1, 1)));
						_mm_stream_si128(out++, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 2, 2)));
						_mm_stream_si128(out++, _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 2, 2)));
						_mm_stream_si128(out++, _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3)));
					}
				}
			}
			else if constexpr (N == 8)
			{
				// Two values a step.
				for (; i + 2 <= particles; i += 2)
				{
					const Int4	v = _mm_loadu_si128(reinterpret_cast<const Int4*>(src + 8 * i));
					// Each register holds two copies of one 8-byte value, so V / 2 stores give V
					// copies. That needs an even V, which is why 3 vertices per particle don't
					// come here.
					const Int4	a = _mm_unpacklo_epi64(v, v);
					const Int4	b = _mm_unpackhi_epi64(v, v);
					for (u32 k = 0; k < V / 2; ++k)
						_mm_stream_si128(out++, a);
					for (u32 k = 0; k < V / 2; ++k)
						_mm_stream_si128(out++, b);
				}
			}
			else if constexpr (N == 12)
			{
				// One value a step, plain stores: 48 or 72 bytes.
				for (; i < particles; ++i)
				{
					// The copies are assembled locally and written in one piece. With 6 vertices a
					// particle takes 72 bytes, which is not a multiple of 16, so later particles
					// would not all start aligned.
					u8	copies[12 * V];
					for (u32 k = 0; k < V; ++k)
						memcpy(copies + 12 * k, src + 12 * u64(i), 12);
					memcpy(dst + 12 * V * u64(i), copies, sizeof(copies));
				}
			}
			else
			{
				// A 16-byte value fills a register by itself, so each vertex is one store and
				// every particle is a full step.
				for (; i < particles; ++i)
				{
					const Int4	v = _mm_loadu_si128(reinterpret_cast<const Int4*>(src + 16 * u64(i)));
					for (u32 k = 0; k < V; ++k)
						_mm_stream_si128(out++, v);
				}
			}
			// Counts whole steps only: for 10 particles of 4 bytes this is 8, and the caller
			// copies the last 2.
			return i;
		}

		template<u32 N>
		void	FillVirtual(void *dst, const void *value, u32 count)
		{
			if constexpr (N == 4)
			{
				// Read through memcpy, because the value's address need not be aligned for a u32.
				u32	v;
				memcpy(&v, value, 4);
				Mem::Fill32(dst, v, count);
			}
			else if constexpr (N == 8)
			{
				u64	v;
				memcpy(&v, value, 8);
				Mem::Fill64(dst, v, count);
			}
			else if constexpr (N == 12)
				Mem::Fill96(dst, value, count);
			else
				Mem::Fill128FromPtr(dst, value, count);
		}

		template<u32 N, u32 V>
		void	FastField(const SStridedMemoryViewRawStorage &dst, const SStridedMemoryViewRawStorage &src, const TStridedMemoryView<const u8> &enabled)
		{
			// Picks the table row for this element size: 4, 8, 12 and 16 bytes give 0, 1, 2 and 3.
			constexpr u32	kWorker = N == 4 ? 0 : N == 8 ? 1 : N == 12 ? 2 : 3;
			u8				*out = static_cast<u8*>(dst.m_Data);
			const u8		*values = static_cast<const u8*>(src.m_Data);
			// Whole particles that fit; vertices beyond the last whole particle don't count.
			const u32		capacity = dst.m_Count / V;
			// A stride of 0 means one value for all particles. The fill is counted in vertices and
			// covers the full destination, without reading the enabled bytes.
			if (src.m_Stride == 0)
			{
				Profiler::CScopedProfile	scope(&FieldScopes().m_Fast[kWorker][VppSlot(V)][Source_Virtual]);
				FillVirtual<N>(out, values, dst.m_Count);
				return;
			}
			// Bounded by the enabled stream as well, so the loops below don't index past either
			// view.
			u32	sourceCount = src.m_Count;
			if (!enabled.Empty() && !enabled.Virtual() && enabled.Count() < sourceCount)
				sourceCount = enabled.Count();
			// The output is shrunk when it can't hold every source particle and a real enabled
			// stream says which to keep. With 12 particles of 4 vertices, 48 are needed, so 40
			// vertices count as shrunk and hold 10. The product is 64-bit so that large counts
			// can't wrap.
			if (u64(dst.m_Count) < u64(src.m_Count) * V && !enabled.Empty() && !enabled.Virtual())
			{
				Profiler::CScopedProfile	scope(&FieldScopes().m_Fast[kWorker][VppSlot(V)][Source_Shrunk]);
				const SEnabledCursor	isEnabled(enabled);
				u32	written = 0;
				// Disabled particles are passed over without using capacity, so the enabled ones
				// end up packed in source order.
				for (u32 i = 0; i < sourceCount && written < capacity; ++i)
				{
					if (!isEnabled[i])
						continue;
					out = WriteCopies<N>(out, N, values + u64(i) * src.m_Stride, V);
					++written;
				}
				return;
			}
			Profiler::CScopedProfile	scope(&FieldScopes().m_Fast[kWorker][VppSlot(V)][Source_Streamed]);
			const u32	particles = sourceCount < capacity ? sourceCount : capacity;
			// The expansions read the source densely; another stride is copied
			// one particle at a time.
			const u32	expanded = src.m_Stride == N ? ExpandStreamed<N, V>(out, values, particles) : 0;
			// The expansion received out by value, so the pointer is moved here past the particles
			// it wrote.
			out += u64(expanded) * N * V;
			// Finishes the last partial step, or does all the work when the source stride differs
			// from N.
			for (u32 i = expanded; i < particles; ++i)
				out = WriteCopies<N>(out, N, values + u64(i) * src.m_Stride, V);
		}

		template<u32 N>
		void	FallbackField(const SStridedMemoryViewRawStorage &dst, const SStridedMemoryViewRawStorage &src, const TStridedMemoryView<const u8> &enabled, u32 vpp)
		{
			constexpr u32	kWorker = N == 4 ? 0 : N == 8 ? 1 : N == 12 ? 2 : 3;
			Profiler::CScopedProfile	scope(&FieldScopes().m_Fallback[kWorker]);
			// Decided at compile time, because the 4-byte worker has no key or message to report.
			if constexpr (kWorker != 0)
				ReportSlowPath(kFallbackKeys[kWorker], kFallbackMessages[kWorker]);
			// Brings the vertex count to one of the three supported forms: 3 or less gives 3, 6
			// stays 6, and anything else gives 4.
			const u32		copies = vpp <= 3 ? 3 : vpp == 6 ? 6 : 4;
			const SEnabledCursor	isEnabled(enabled);
			u32				sourceCount = src.m_Count;
			if (!enabled.Empty() && !enabled.Virtual() && enabled.Count() < sourceCount)
				sourceCount = enabled.Count();
			u8				*out = static_cast<u8*>(dst.m_Data);
			const u8		*values = static_cast<const u8*>(src.m_Data);
			u32				vertex = 0;
			// Limited by vertices rather than whole particles, so the last particle can be cut
			// short: 10 vertices at 4 per particle are written as 4, 4 and 2.
			for (u32 i = 0; i < sourceCount && vertex < dst.m_Count; ++i)
			{
				if (!isEnabled[i])
					continue;
				const u8	*value = values + u64(i) * src.m_Stride;
				for (u32 k = 0; k < copies && vertex < dst.m_Count; ++k, ++vertex)
					memcpy(out + u64(vertex) * dst.m_Stride, value, N);
			}
		}

		template<u32 N>
		void	FillField(const SStridedMemoryViewRawStorage &dst, const SStridedMemoryViewRawStorage &src, const TStridedMemoryView<const u8> &enabled, u32 vpp)
		{
			// Without this, a null view would reach the memcpy calls or the fills.
			if (dst.m_Data == nullptr || dst.m_Count == 0 || src.m_Data == nullptr)
				return;
			// The fast workers store 16 bytes at a time into a dense, aligned destination. Sizes 8
			// and 12 have no 3-vertex expansion, so that pairing is sent to the fallback.
			const bool	fast = dst.m_Stride == N && IsAligned16(dst.m_Data) && ((N != 8 && N != 12) || vpp != 3);
			if (!fast)
			{
				FallbackField<N>(dst, src, enabled, vpp);
				return;
			}
			// Turns the runtime vertex count into a template argument, so the expansions have
			// fixed shuffles and loop counts.
			switch (vpp)
			{
			case 3:
				// Keeps the 8 and 12-byte forms from being instantiated with 3 vertices; the test
				// above has already sent them to the fallback.
				if constexpr (N != 8 && N != 12)
					FastField<N, 3>(dst, src, enabled);
				break;
			case 4: FastField<N, 4>(dst, src, enabled); break;
			case 6: FastField<N, 6>(dst, src, enabled); break;
			default: break;		// no fast route for other vertex counts
			}
		}
	}

	void	CBillboarder::FillAdditionalType(const SStridedMemoryViewRawStorage &dst, const SStridedMemoryViewRawStorage &src, u32 elementSize,
										   const TStridedMemoryView<const u8> &enabled, u32 verticesPerParticle)
	{
		// Turns the runtime element size into a template argument, so every copy length below is a
		// compile-time constant.
		switch (elementSize)
		{
		case 4: FillField<4>(dst, src, enabled, verticesPerParticle); break;
		case 8: FillField<8>(dst, src, enabled, verticesPerParticle); break;
		case 12: FillField<12>(dst, src, enabled, verticesPerParticle); break;
		case 16: FillField<16>(dst, src, enabled, verticesPerParticle); break;
		default:
		{
			// Static, so the ignore choice for this site lasts across calls. An unsupported size
			// writes nothing to the destination, and the debugger break happens only if the
			// handler asks for it.
			static bool	s_Ignored = false;
			if (!s_Ignored && Assert::HandleSiteFormat(&s_Ignored, kStandardSourceFile,
													   "static void Flarewisp::CBillboarder::FillAdditionalType(const Flarewisp::SStridedMemoryViewRawStorage&, "
													   "const Flarewisp::SStridedMemoryViewRawStorage&, Flarewisp::u32, const Flarewisp::TStridedMemoryView<const unsigned char>&, Flarewisp::u32)",
													   1870, "false", "false", "Unsupported type"))
				QW_DEBUG_BREAK();
			break;
		}
		}
	}
}
