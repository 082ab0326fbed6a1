// Frame conversion of arrays against a plain scalar swizzle loop.
#include "ge_coordinate_frame.h"
#include "kr_mem.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace Flarewisp;

namespace
{
	constexpr u32	kElements = 1u << 20;
	constexpr u32	kSmallElements = 1u << 14;	// fits the first cache levels: compute, not bandwidth

	// 16-byte aligned storage with an optional offset.
	struct SBuffer
	{
		std::vector<u8>	m_Storage;
		u8				*m_Data;
		SBuffer(u64 bytes, u32 offset) : m_Storage(bytes + 32)
		{
			m_Data = reinterpret_cast<u8*>((reinterpret_cast<ureg>(m_Storage.data()) + 15) & ~ureg(15)) + offset;
			for (u64 i = 0; i < bytes; ++i)
				m_Data[i] = u8(i * 37);
		}
	};

	// What a straightforward loader would write: (x, -z, y) per element.
	QW_NOINLINE void	ScalarSwizzle(u8 *data, u32 count, u32 stride)
	{
		for (u32 i = 0; i < count; ++i)
		{
			float	*p = reinterpret_cast<float*>(data + u64(i) * stride);
			const float	y = p[1];
			const float	z = p[2];
			p[1] = -z;
			p[2] = y;
		}
	}

	// The swizzle applied as data, per component: what a converter without
	// per-permutation paths does.
	QW_NOINLINE void	GenericSwizzle(u8 *data, u32 count, u32 stride, const CInt3 &s)
	{
		for (u32 i = 0; i < count; ++i)
		{
			float	*p = reinterpret_cast<float*>(data + u64(i) * stride);
			const float	in[3] = { p[0], p[1], p[2] };
			for (u32 k = 0; k < 3; ++k)
			{
				const float	c = in[(s[k] < 0 ? -s[k] : s[k]) - 1];
				p[k] = s[k] < 0 ? -c : c;
			}
		}
	}

	// Arguments: stride, misalignment in bytes, element count.
	template<typename TLoop>
	void	RunTriplets(benchmark::State &state, const TLoop &loop)
	{
		const u32	stride = u32(state.range(0));
		const u32	offset = u32(state.range(1));
		const u32	count = u32(state.range(2));
		SBuffer		buffer(u64(count) * stride, offset);
		for (auto _ : state)
		{
			loop(buffer.m_Data, count, stride);
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * count);
	}

	void	BM_TransposeFrame(benchmark::State &state)
	{
		RunTriplets(state, [](u8 *data, u32 count, u32 stride)
		{
			CCoordinateFrame::TransposeFrame(Right_Handed_Y_Up, Right_Handed_Z_Up, TStridedMemoryView<CFloat3>(reinterpret_cast<CFloat3*>(data), count, stride));
		});
	}

	void	BM_ScalarSwizzle(benchmark::State &state)
	{
		RunTriplets(state, [](u8 *data, u32 count, u32 stride) { ScalarSwizzle(data, count, stride); });
	}

	void	BM_GenericSwizzle(benchmark::State &state)
	{
		const CInt3	s = CCoordinateFrame::TransitionSwizzle(Right_Handed_Y_Up, Right_Handed_Z_Up, false);
		RunTriplets(state, [&s](u8 *data, u32 count, u32 stride) { GenericSwizzle(data, count, stride, s); });
	}

	void	BM_TransposeFrameFp16(benchmark::State &state)
	{
		std::vector<u16>	halves(kElements);
		for (u32 i = 0; i < kElements; ++i)
			halves[i] = u16(i * 7);
		const u32	count = kElements - kElements % 3;
		const ECoordinateFrame	to = state.range(0) == 0 ? Right_Handed_Z_Up : Left_Handed_Y_Up;
		for (auto _ : state)
		{
			CCoordinateFrame::TransposeFrameFp16(Right_Handed_Y_Up, to, TMemoryView<u16>(halves.data(), count));
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * count);
	}
}

static void	TripletArgs(benchmark::internal::Benchmark *b)
{
	for (int count : { int(kElements), int(kSmallElements) })
		for (int stride : { 12, 16 })
			for (int offset : { 0, 4 })
				b->Args({ stride, offset, count });
}
BENCHMARK(BM_TransposeFrame)->Apply(TripletArgs);
BENCHMARK(BM_ScalarSwizzle)->Apply(TripletArgs);
BENCHMARK(BM_GenericSwizzle)->Apply(TripletArgs);
// 0: frame 0 to 1 (y/z exchange), 1: frame 0 to 2 (identity with a sign)
BENCHMARK(BM_TransposeFrameFp16)->Arg(0)->Arg(1);
