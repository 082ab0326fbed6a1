// Fuzz entry over ".qwsc" simulation-cache files: the bytes are read into a
// cache and, when they load, every byte of every frame's block is read the
// way the event-stream sampler reads it (each field array of record count
// records), so that a block the reader let through past the end of the
// file is an overread the sanitizers see. Then the recorded event-stream
// descriptor runs over it: events counted and expanded in a few windows,
// their index and age rows, and every field sampled at every frame, dense
// and padded (blocks at odd offsets, half fields, huge point counts).
//
// Built as a libFuzzer target with clang. With other compilers the
// deterministic driver (main below) feeds it its seeds and those of the
// folders named on the command line, each truncated at every length and
// with bits flipped; "--write-corpus <folder>" writes the seeds.
#include "qw_fuzz_boot.h"
#include "resource_file_builders.h"

#include "ps_samplers_event_stream.h"

#include "kr_message_stream.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace Flarewisp;
using namespace QwResourceFilesTest;

namespace
{
	typedef CParticleSamplerDescriptor_EventStream_DefaultExternal	CExternal;
	typedef TStridedMemoryView<const float>							CTimes;

	// What the CPU event-stream sampler asks of the descriptor, over windows
	// around the cache's frames; returns a sum so that nothing is optimised out.
	u32		RunSampler(const CSimulationCache &cache)
	{
		const TRefPtr<CExternal>	desc = Mem::New<CExternal>();
		if (desc == nullptr)
			return 0;
		desc->Reset();
		desc->BindSimulationCache(cache);
		const float	last = cache.m_Frames[cache.m_FrameCount - 1].m_Time;
		const float	starts[3] = { -1.0f, cache.m_Frames[0].m_Time, last * 0.5f };
		const float	ends[3] = { last + 1.0f, last * 0.5f, last };
		const float	zeros[3] = {};
		CInt3		result[3];
		const CInt2	previous[3] = {};
		const u32	total = desc->CountEvents(CTimes(starts, 3), CTimes(zeros, 3), CTimes(ends, 3), TStridedMemoryView<CInt3>(result, 3));
		u32			sum = total;
		// Large counts stop here, as the sampler's record size refuses them.
		if (total != 0 && total <= 4096)
		{
			std::vector<u32>	particles(total), events(total);
			std::vector<float>	offsets(total);
			desc->ExpandEvents(CTimes(starts, 3), CTimes(zeros, 3), CTimes(ends, 3), TStridedMemoryView<const CInt2>(previous, 3),
							   TStridedMemoryView<const CInt3>(result, 3), TMemoryView<u32>(particles.data(), total),
							   TMemoryView<u32>(events.data(), total), TMemoryView<float>(offsets.data(), total));
			std::vector<u32>	row(total);
			for (u32 r = cache.m_FieldCount; r <= cache.m_FieldCount + 1; ++r)
				if (desc->BuildPayloadElement(r, TStridedMemoryView<const CInt3>(result, 3), TMemoryView<const u32>(particles.data(), total),
											  TMemoryView<const u32>(events.data(), total), row.data(), false))
					sum += row[0];
		}
		u32	elements[9];
		for (u32 i = 0; i < 9; ++i)
			elements[i] = i;
		for (u32 f = 0; f < cache.m_FrameCount; ++f)
		{
			const float	t = cache.m_Frames[f].m_Time;
			for (u32 field = 0; field < cache.m_FieldCount; ++field)
			{
				const u32	size = cache.m_Fields[field].m_ChannelCount * 4;
				u32			out[9 * 8] = {};
				for (u32 stride : { size, 32u })
				{
					desc->SampleField(field, TStridedMemoryView<const u32>(elements, 9), CTimes(&t, 1, 0), out, 9, stride);
					sum += out[0] + out[9 * 8 - 1];
				}
			}
		}
		return sum;
	}
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	CSimulationCache	cache;
	CMessageStream		messages;
	if (!cache.LoadFromMemory(data, size, messages))
		return 0;
	u32	sum = 0;
	for (u32 f = 0; f < cache.m_FrameCount; ++f)
	{
		const CSimulationCache::SFrame	&frame = cache.m_Frames[f];
		const u8	*block = cache.m_PointData + frame.m_DataOffset;
		for (u32 i = 0; i < cache.m_FieldCount; ++i)
		{
			const u64	bytes = u64(frame.m_RecordCount) * cache.m_Fields[i].RecordSize();
			for (u64 b = 0; b < bytes; ++b)
				sum += block[b];
			block += bytes;
		}
	}
	sum += RunSampler(cache);
	return sum == 0xFFFFFFFF ? 1 : 0;
}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	QwFuzz::BootQuietKernel();
	return 0;
}

#ifndef QW_LIBFUZZER
namespace
{
	std::vector<std::vector<u8>>	Seeds()
	{
		return
		{
			SmallQwsc(),
			Qwsc({ { "ID", 4, 1 }, { "", 1, 2 }, { "color", 3, 0 } }, { { 0, 0.0f, 1, 1 }, { 30, 0.25f, 2, 2 }, { 90, 0.25f, 4, 1 } }, 120),
			Qwsc({ { "v", 2, 1 } }, { { 0, 1.0f, 3, 3 } }, 24),
		};
	}
}

int		main(int argc, char **argv)
{
	if (!QwFuzz::BootQuietKernel())
		return 1;
	std::vector<std::vector<u8>>	files = Seeds();
	if (argc == 3 && std::string(argv[1]) == "--write-corpus")
	{
		if (!QwFuzz::WriteSeeds(files, [&](size_t i) { return std::string(argv[2]) + "/seed_" + std::to_string(i) + ".qwsc"; }))
			return 1;
		return 0;
	}
	// The seeds load: the mutations start from the success path.
	for (const std::vector<u8> &seed : files)
	{
		CSimulationCache	cache;
		CMessageStream		messages;
		if (!cache.LoadFromMemory(seed.data(), seed.size(), messages))
		{
			printf("a seed did not load\n");
			return 1;
		}
	}
	QwFuzz::AppendSeedFiles(files, argc, argv);
	std::mt19937	rng(12345);
	const u64		runs = QwFuzz::RunTruncationsAndBitFlips(files, rng, 3000);
	printf("%llu inputs read without fault\n", (unsigned long long)runs);
	return 0;
}
#endif
