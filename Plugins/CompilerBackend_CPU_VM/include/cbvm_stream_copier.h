// The stream copiers: how ld, st and the instance gathers move values between
// a caller's stream (any byte stride, 0 meaning one value for all elements)
// and a VM register (elements packed at their register element size).
//
// Element classes, by the register's type row:
//   class handle   8 bytes; a load copies the one handle, a store writes nothing
//   bool..bool4    a 32-bit lane per component in registers, one byte per
//                  component in streams: loads sign-extend (0xFF gives -1,
//                  0x01 gives 1), stores write each lane's low byte; element i
//                  of the stream is at data + i x stride in both directions
//   4, 8, 16 bytes int, uint, float (1, 2 and 4 components) and quaternion
//   12 bytes       int3, uint3, float3
// Every other type is not copied: the destination keeps its bytes.
//
// Paths of the 4-, 8- and 16-byte copiers:
//   load   stride = size: one block copy; stride 0: fill; other: per element
//   store  stream stride = register stride: one block copy; uniform register
//          into a packed stream: fill; other: per element
// and of the 12-byte copier:
//   load   12: block copy; 0: fill; 16: the x y z of each 16-byte slot; other:
//          per element
//   store  equal strides: block copy; packed register into 16-byte slots: x y z
//          into each slot (its fourth word kept); uniform into 12: fill; uniform
//          into 16: x y z 0 into each slot; other: per element
// The 12-byte fill writes single elements until the destination is 16-byte
// aligned, then 48-byte blocks of four elements.
//
// The counted copiers (batches above 7 elements) keep the calling thread's
// counters (Profiler::ThreadCounters()): flags |= 4 whenever a 4-, 8- or
// 16-byte copy is not one block copy; m_Counter0 (slow paths) + 1 and a note
// on the slow-path monitor, once per copier class for loads and stores alike,
// whenever a copy goes per element; m_Counter2 + the head elements the 12-byte
// fill writes before its aligned blocks. The uncounted copiers of the
// small-batch handlers write the same bytes and touch no counter.
//
// Each copier is one template on an instruction-set layer (SCopyIsaBase, the
// baseline, below): the generic and small-batch handlers use the baseline
// build, the wide ld and st build the same templates on wider layers. Every
// build writes the same bytes and keeps the same counters, and the notes of
// all builds come from the one site per copier class here, so a note is
// recorded once per class whichever build reports it.
//
// Copies never overlap: one side is always register storage.
#pragma once

#include "kr_types.h"
#include "kr_mem.h"
#include "kr_profiler.h"
#include "kr_perf_monitor.h"

#include <cstring>
#include <emmintrin.h>

namespace Flarewisp
{
	namespace CBVM
	{
		enum ECopyClass : u8
		{
			CopyClass_None = 0,
			CopyClass_Handle,
			CopyClass_Bool,
			CopyClass_4,
			CopyClass_8,
			CopyClass_12,
			CopyClass_16,
		};

		struct SCopyKind
		{
			u8		m_Class;			// ECopyClass
			u8		m_StoredSize;		// bytes of one stream element (bools: the component count)
			u8		m_Components;		// bools: 1 to 4
		};

		// The copier of a register type row (40 rows; none past them).
		inline SCopyKind	CopyKindOf(u32 typeRow)
		{
			switch (typeRow)
			{
			case 0:					return { CopyClass_Handle, 8, 0 };
			case 2: case 3: case 4: case 5:
									return { CopyClass_Bool, u8(typeRow - 1), u8(typeRow - 1) };
			case 22: case 26: case 32:	return { CopyClass_4, 4, 0 };
			case 23: case 27: case 33:	return { CopyClass_8, 8, 0 };
			case 24: case 28: case 34:	return { CopyClass_12, 12, 0 };
			case 25: case 29: case 35: case 37:
									return { CopyClass_16, 16, 0 };
			default:				return { CopyClass_None, 0, 0 };
			}
		}

		constexpr u32	kCopierStridedFlag = 4;

		// One note site per copier class (the site key names the line).
		struct SStreamCopierNotes
		{
			static void	_Report(const char *key, const char *message)
			{
				CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), key, message);
				Profiler::ThreadCounters()->m_Counter0 += 1;
			}
			static void	Note4() { _Report(QW_PERF_SITE_KEY, "CBVM: TStreamCopier<4bytes>: suboptimal path"); }
			static void	Note8() { _Report(QW_PERF_SITE_KEY, "CBVM: TStreamCopier<8bytes>: suboptimal path"); }
			static void	Note16() { _Report(QW_PERF_SITE_KEY, "CBVM: TStreamCopier<16bytes>: suboptimal path"); }
			static void	Note12() { _Report(QW_PERF_SITE_KEY, "CBVM: TStreamCopier<TVector<_T, 3>>: suboptimal path"); }
		};

		// A block copy that accepts an empty range with null pointers.
		QW_FORCEINLINE void	_CopyBlock(u8 *dst, const u8 *src, u64 bytes)
		{
			if (bytes != 0)
				memcpy(dst, src, bytes);
		}

		// The instruction-set layer of the copiers: the block steps their loops
		// are written in. This one is the x86-64 baseline (16-byte vectors), the
		// layer of the generic and small-batch handlers. A wider layer supplies
		// the same verbs with the same bytes, each verb compiled for its
		// instruction set, and the copiers built on it run only inside functions
		// compiled for that set (see the wide ld and st):
		//   Store32(dst, pattern)     32 bytes of a broadcast pattern, any alignment
		//   Store48(dst, pattern)     48 bytes to a 16-byte aligned destination
		//   Repack16(dst, src)        the x y z of four 16-byte slots: 64 bytes in, 48 out
		//   kGatherLanes<_Size>       elements of an indexed copy per GatherStep
		//   GatherStep<_Size>(dst, base, indices)
		//                             dst element k = element indices[k] at base
		// Source vectors are read unaligned: a caller's stream carries no
		// alignment promise.
		struct SCopyIsaBase
		{
			static QW_FORCEINLINE void	Store32(u8 *dst, const u8 *pattern)
			{
				const __m128i	lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern));
				const __m128i	hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern + 16));
				_mm_storeu_si128(reinterpret_cast<__m128i*>(dst), lo);
				_mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), hi);
			}

			static QW_FORCEINLINE void	Store48(u8 *dst, const u8 *pattern)
			{
				for (u32 k = 0; k < 3; ++k)
					_mm_store_si128(reinterpret_cast<__m128i*>(dst) + k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern) + k));
			}

			// Shuffles move bits as they are (NaN payloads included).
			static QW_FORCEINLINE void	Repack16(u8 *dst, const u8 *src)
			{
				const __m128	a = _mm_loadu_ps(reinterpret_cast<const float*>(src));
				const __m128	b = _mm_loadu_ps(reinterpret_cast<const float*>(src + 16));
				const __m128	c = _mm_loadu_ps(reinterpret_cast<const float*>(src + 32));
				const __m128	d = _mm_loadu_ps(reinterpret_cast<const float*>(src + 48));
				const __m128	a2b0 = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 2, 2));		// a2 a2 b0 b0
				const __m128	c2d0 = _mm_shuffle_ps(c, d, _MM_SHUFFLE(0, 0, 2, 2));		// c2 c2 d0 d0
				float	*out = reinterpret_cast<float*>(dst);
				_mm_storeu_ps(out, _mm_shuffle_ps(a, a2b0, _MM_SHUFFLE(2, 0, 1, 0)));		// a0 a1 a2 b0
				_mm_storeu_ps(out + 4, _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 0, 2, 1)));		// b1 b2 c0 c1
				_mm_storeu_ps(out + 8, _mm_shuffle_ps(c2d0, d, _MM_SHUFFLE(2, 1, 2, 0)));	// c2 d0 d1 d2
			}

			template<u32 _Size>
			static constexpr u32	kGatherLanes = 4;

			template<u32 _Size>
			static QW_FORCEINLINE void	GatherStep(u8 *dst, const u8 *base, const u32 *indices)
			{
				for (u32 k = 0; k < 4; ++k)
					memcpy(dst + k * _Size, base + u64(indices[k]) * _Size, _Size);
			}
		};

		// Indexed copy of `_Size`-byte elements: register element i (from `dst`
		// up to `dstEnd`) = stream element indices[i], at base + index x _Size.
		// Steps of the layer's width, then single elements.
		template<u32 _Size, typename _Isa = SCopyIsaBase>
		void	IndexedStreamCopy(u8 *dst, u8 *dstEnd, const u8 *base, const u32 *indices)
		{
			constexpr u32	step = _Isa::template kGatherLanes<_Size>;
			const u64		n = u64(dstEnd - dst) / _Size;
			u64				i = 0;
			for (; i + step <= n; i += step)
				_Isa::template GatherStep<_Size>(dst + i * _Size, base, indices + i);
			for (; i < n; ++i)
				memcpy(dst + i * _Size, base + u64(indices[i]) * _Size, _Size);
		}

		// The 4-, 8- and 16-byte copiers.
		template<u32 _Size, typename _Isa = SCopyIsaBase>
		struct TStreamCopier
		{
			static_assert(_Size == 4 || _Size == 8 || _Size == 16);

			static void	_Note()
			{
				if constexpr (_Size == 4)
					SStreamCopierNotes::Note4();
				else if constexpr (_Size == 8)
					SStreamCopierNotes::Note8();
				else
					SStreamCopierNotes::Note16();
			}

			// `n` copies of the element at `value`: 4- and 8-byte elements 32
			// bytes a step, then one by one; 16-byte ones through Mem::Fill128.
			static void	_Fill(u8 *dst, const u8 *value, u32 n)
			{
				if constexpr (_Size == 16)
					Mem::Fill128(dst, value, n);
				else
				{
					constexpr u32	perStep = 32 / _Size;
					alignas(32) u8	pattern[32];
					for (u32 k = 0; k < perStep; ++k)
						memcpy(pattern + k * _Size, value, _Size);
					u32	i = 0;
					for (; i + perStep <= n; i += perStep)
						_Isa::Store32(dst + u64(i) * _Size, pattern);
					for (; i < n; ++i)
						memcpy(dst + u64(i) * _Size, value, _Size);
				}
			}

			template<bool _Counted>
			static void	Load(u8 *dst, const u8 *src, u32 srcStride, u32 n)
			{
				if (srcStride == _Size)
				{
					_CopyBlock(dst, src, u64(n) * _Size);
					return;
				}
				if constexpr (_Counted)
					Profiler::ThreadCounters()->m_Flags |= kCopierStridedFlag;
				if (srcStride == 0)
				{
					_Fill(dst, src, n);
					return;
				}
				if constexpr (_Counted)
					_Note();
				for (u32 i = 0; i < n; ++i)
					memcpy(dst + u64(i) * _Size, src + u64(i) * srcStride, _Size);
			}

			template<bool _Counted>
			static void	Store(u8 *dst, u32 dstStride, const u8 *src, u32 srcStride, u32 n)
			{
				if (dstStride == srcStride)
				{
					_CopyBlock(dst, src, u64(n) * dstStride);
					return;
				}
				if constexpr (_Counted)
					Profiler::ThreadCounters()->m_Flags |= kCopierStridedFlag;
				if (srcStride == 0 && dstStride == _Size)
				{
					_Fill(dst, src, n);
					return;
				}
				if constexpr (_Counted)
					_Note();
				for (u32 i = 0; i < n; ++i)
					memcpy(dst + u64(i) * dstStride, src + u64(i) * srcStride, _Size);
			}

			static void	Gather(u8 *dst, const u8 *base, const u32 *indices, u32 n)
			{
				IndexedStreamCopy<_Size, _Isa>(dst, dst + u64(n) * _Size, base, indices);
			}
		};

		// The 12-byte copier; it never sets the strided flag.
		template<typename _Isa>
		struct TStreamCopier<12, _Isa>
		{
			// Single elements up to a 16-byte boundary (counted as the head), then
			// 48-byte blocks of four elements, then up to three single elements.
			template<bool _Counted>
			static void	_Fill(u8 *dst, const u8 *value, u32 n)
			{
				u32	xyz[3];
				memcpy(xyz, value, 12);
				u32	i = 0;
				while (i < n && (reinterpret_cast<ureg>(dst + u64(i) * 12) & 15) != 0)
					memcpy(dst + u64(i++) * 12, xyz, 12);
				if constexpr (_Counted)
					Profiler::ThreadCounters()->m_Counter2 += i;
				alignas(16) const u32	block[12] = { xyz[0], xyz[1], xyz[2], xyz[0], xyz[1], xyz[2], xyz[0], xyz[1], xyz[2], xyz[0], xyz[1], xyz[2] };
				for (; i + 4 <= n; i += 4)
					_Isa::Store48(dst + u64(i) * 12, reinterpret_cast<const u8*>(block));
				for (; i < n; ++i)
					memcpy(dst + u64(i) * 12, xyz, 12);
			}

			// x y z of each 16-byte source slot, four slots a step.
			static void	_Repack16(u8 *dst, const u8 *src, u32 n)
			{
				u32	i = 0;
				for (; i + 4 <= n; i += 4)
					_Isa::Repack16(dst + u64(i) * 12, src + u64(i) * 16);
				for (; i < n; ++i)
					memcpy(dst + u64(i) * 12, src + u64(i) * 16, 12);
			}

			static void	_PerElement(u8 *dst, u32 dstStride, const u8 *src, u32 srcStride, u32 n)
			{
				for (u32 i = 0; i < n; ++i)
					memcpy(dst + u64(i) * dstStride, src + u64(i) * srcStride, 12);
			}

			template<bool _Counted>
			static void	Load(u8 *dst, const u8 *src, u32 srcStride, u32 n)
			{
				if (srcStride == 12)
					_CopyBlock(dst, src, u64(n) * 12);
				else if (srcStride == 0)
					_Fill<_Counted>(dst, src, n);
				else if (srcStride == 16)
					_Repack16(dst, src, n);
				else
				{
					if constexpr (_Counted)
						SStreamCopierNotes::Note12();
					_PerElement(dst, 12, src, srcStride, n);
				}
			}

			template<bool _Counted>
			static void	Store(u8 *dst, u32 dstStride, const u8 *src, u32 srcStride, u32 n)
			{
				if (dstStride == srcStride)
					_CopyBlock(dst, src, u64(n) * dstStride);
				else if (srcStride == 12 && dstStride == 16)
					_PerElement(dst, 16, src, 12, n);
				else if (srcStride == 0 && dstStride == 12)
					_Fill<_Counted>(dst, src, n);
				else if (srcStride == 0 && dstStride == 16)
				{
					u8	slot[16];
					memcpy(slot, src, 12);
					memset(slot + 12, 0, 4);
					Mem::Fill128(dst, slot, n);
				}
				else
				{
					if constexpr (_Counted)
						SStreamCopierNotes::Note12();
					_PerElement(dst, dstStride, src, srcStride, n);
				}
			}

			static void	Gather(u8 *dst, const u8 *base, const u32 *indices, u32 n)
			{
				IndexedStreamCopy<12, _Isa>(dst, dst + u64(n) * 12, base, indices);
			}
		};

		// Booleans: stream bytes to and from 32-bit lanes, one element at a time
		// in every build.
		struct SBoolCopier
		{
			static void	Load(u8 *dst, const u8 *src, u32 srcStride, u32 n, u32 components)
			{
				for (u32 i = 0; i < n; ++i)
				{
					const u8	*in = src + u64(i) * srcStride;
					for (u32 c = 0; c < components; ++c)
					{
						const s32	lane = s8(in[c]);
						memcpy(dst + (u64(i) * components + c) * 4, &lane, 4);
					}
				}
			}

			static void	Store(u8 *dst, u32 dstStride, const u8 *src, u32 srcStride, u32 n, u32 components)
			{
				for (u32 i = 0; i < n; ++i)
				{
					const u8	*in = src + u64(i) * srcStride;
					u8			*out = dst + u64(i) * dstStride;
					for (u32 c = 0; c < components; ++c)
						out[c] = in[4 * c];		// the lane's low byte
				}
			}

			static void	Gather(u8 *dst, const u8 *base, const u32 *indices, u32 n, u32 components)
			{
				for (u32 i = 0; i < n; ++i)
					Load(dst + u64(i) * components * 4, base + u64(indices[i]) * components, 0, 1, components);
			}
		};

		// Stream -> packed register of `n` elements of the type row.
		template<bool _Counted, typename _Isa = SCopyIsaBase>
		void	LoadStream(u32 typeRow, u8 *dst, const u8 *src, u32 srcStride, u32 n)
		{
			const SCopyKind	kind = CopyKindOf(typeRow);
			switch (kind.m_Class)
			{
			case CopyClass_Handle:	memcpy(dst, src, 8); break;
			case CopyClass_Bool:	SBoolCopier::Load(dst, src, srcStride, n, kind.m_Components); break;
			case CopyClass_4:		TStreamCopier<4, _Isa>::template Load<_Counted>(dst, src, srcStride, n); break;
			case CopyClass_8:		TStreamCopier<8, _Isa>::template Load<_Counted>(dst, src, srcStride, n); break;
			case CopyClass_12:		TStreamCopier<12, _Isa>::template Load<_Counted>(dst, src, srcStride, n); break;
			case CopyClass_16:		TStreamCopier<16, _Isa>::template Load<_Counted>(dst, src, srcStride, n); break;
			default:				break;
			}
		}

		// Register (stride its element size, or 0 for a uniform one) -> stream of
		// stride `dstStride` (never 0). Handles are not stored.
		template<bool _Counted, typename _Isa = SCopyIsaBase>
		void	StoreStream(u32 typeRow, u8 *dst, u32 dstStride, const u8 *src, u32 srcStride, u32 n)
		{
			const SCopyKind	kind = CopyKindOf(typeRow);
			switch (kind.m_Class)
			{
			case CopyClass_Bool:	SBoolCopier::Store(dst, dstStride, src, srcStride, n, kind.m_Components); break;
			case CopyClass_4:		TStreamCopier<4, _Isa>::template Store<_Counted>(dst, dstStride, src, srcStride, n); break;
			case CopyClass_8:		TStreamCopier<8, _Isa>::template Store<_Counted>(dst, dstStride, src, srcStride, n); break;
			case CopyClass_12:		TStreamCopier<12, _Isa>::template Store<_Counted>(dst, dstStride, src, srcStride, n); break;
			case CopyClass_16:		TStreamCopier<16, _Isa>::template Store<_Counted>(dst, dstStride, src, srcStride, n); break;
			default:				break;
			}
		}

		// Register element i = stream element indices[i], the stream addressed at
		// index x the stored element size. Handles are not gathered.
		template<typename _Isa = SCopyIsaBase>
		void	GatherStream(u32 typeRow, u8 *dst, const u8 *base, const u32 *indices, u32 n)
		{
			const SCopyKind	kind = CopyKindOf(typeRow);
			switch (kind.m_Class)
			{
			case CopyClass_Bool:	SBoolCopier::Gather(dst, base, indices, n, kind.m_Components); break;
			case CopyClass_4:		TStreamCopier<4, _Isa>::Gather(dst, base, indices, n); break;
			case CopyClass_8:		TStreamCopier<8, _Isa>::Gather(dst, base, indices, n); break;
			case CopyClass_12:		TStreamCopier<12, _Isa>::Gather(dst, base, indices, n); break;
			case CopyClass_16:		TStreamCopier<16, _Isa>::Gather(dst, base, indices, n); break;
			default:				break;
			}
		}

		// The counted stream -> register copy of a load: LoadStream<true> or a
		// wider build with the same bytes, counts and notes.
		typedef void	(*FLoadStream)(u32 typeRow, u8 *dst, const u8 *src, u32 srcStride, u32 n);
		// The gathers of a load's per-instance lanes: GatherStream or a wider
		// build with the same results.
		typedef void	(*FGatherStream)(u32 typeRow, u8 *dst, const u8 *base, const u32 *indices, u32 n);
		// The counted register -> stream copy of a store: StoreStream<true> or a
		// wider build writing the same bytes with the same counts and notes.
		typedef void	(*FStoreStream)(u32 typeRow, u8 *dst, u32 dstStride, const u8 *src, u32 srcStride, u32 n);
	}

	struct CBytecodeExecContext;

	namespace CBVM
	{
		// The counted ld instruction (batches above 7 elements) with the given
		// stream copier and gather; every check and addressing rule is the
		// generic one. Returns 7.
		u32		ExecLoadWith(const CBytecodeExecContext &context, const u8 *instruction, FLoadStream load, FGatherStream gather);
		// The counted st instruction with the given copier; every check and
		// count rule is the generic one. Returns 7.
		u32		ExecStoreWith(const CBytecodeExecContext &context, const u8 *instruction, FStoreStream store);
	}
}
