// FastLZ level 2 against zlib level 1, on text and on float data (1 MiB each).
// Bytes processed are uncompressed bytes, so the rates compare directly;
// the compression ratio is reported as a counter.
#include "kr_fastlz.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
	constexpr size_t	kSize = 1u << 20;

	// Builds both inputs on the first call and returns references to the statics afterwards, so
	// generation costs nothing in later calls. The fixed seed repeats the same data from run to
	// run. The emptiness test is not synchronised, so the first call must not be made from several
	// threads at once.
	const std::vector<unsigned char>	&Data(int kind)
	{
		static std::vector<unsigned char>	text, floats;
		if (text.empty())
		{
			std::mt19937	rng(1);
			static const char	*const kWords[] = { "particle ", "emitter ", "spawn rate ", "velocity ", "ribbon ", "the ", "of ",
													"layer\n", "Color = float4(1, 0.5, 0, 1);\n", "Life = rand(1, 2);\n", "mesh ", "billboard " };
			while (text.size() < kSize)
				for (const char *w = kWords[rng() % 12]; *w != '\0'; ++w)
					text.push_back((unsigned char)*w);
			// Words are appended whole, so the last one can run past kSize; this trims the text to
			// exactly 1 MiB.
			text.resize(kSize);
			floats.resize(kSize);
			for (size_t i = 0; i < kSize / 4; ++i)
			{
				// A smooth curve sampled with a little noise, like baked animation tracks.
				const float	f = std::sin(float(i) * 0.0007f) * 10.0f + float(rng() % 16) * 1e-4f;
				memcpy(&floats[i * 4], &f, 4);
			}
		}
		return kind == 0 ? text : floats;
	}

	void	FastLZCompress(benchmark::State &state)
	{
		const std::vector<unsigned char>	&in = Data(int(state.range(0)));
		// FastLZ needs an output buffer at least 5% larger than the input, and no smaller than 66
		// bytes. A sixteenth is 6.25%, so the size here is 1048576 + 65536 + 66 = 1114178 bytes.
		std::vector<unsigned char>			out(kSize + kSize / 16 + 66);
		int	n = 0;
		for (auto _ : state)
		{
			n = fastlz_compress_level(2, in.data(), int(in.size()), out.data());
			benchmark::DoNotOptimize(n);
		}
		state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
		// Input over output, so halving the data reports 2. Every iteration packs the same input,
		// so the last n stands for all of them.
		state.counters["ratio"] = double(in.size()) / double(n);
	}

	void	FastLZDecompress(benchmark::State &state)
	{
		const std::vector<unsigned char>	&in = Data(int(state.range(0)));
		std::vector<unsigned char>			packed(kSize + kSize / 16 + 66), out(kSize);
		// Packed once before the loop, so only decompression is timed.
		const int	n = fastlz_compress_level(2, in.data(), int(in.size()), packed.data());
		for (auto _ : state)
			benchmark::DoNotOptimize(fastlz_decompress(packed.data(), n, out.data(), int(out.size())));
		state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
	}

	void	ZlibCompress(benchmark::State &state)
	{
		const std::vector<unsigned char>	&in = Data(int(state.range(0)));
		std::vector<unsigned char>			out(compressBound(uLong(in.size())));
		uLongf	n = 0;
		for (auto _ : state)
		{
			// compress2 reads the capacity from n and overwrites it with the packed size. Without
			// this reset the second iteration would offer only as much room as the first result
			// took.
			n = uLongf(out.size());
			compress2(out.data(), &n, in.data(), uLong(in.size()), 1);
			benchmark::DoNotOptimize(n);
		}
		state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
		state.counters["ratio"] = double(in.size()) / double(n);
	}

	void	ZlibDecompress(benchmark::State &state)
	{
		const std::vector<unsigned char>	&in = Data(int(state.range(0)));
		std::vector<unsigned char>			packed(compressBound(uLong(in.size()))), out(kSize);
		uLongf	n = uLongf(packed.size());
		compress2(packed.data(), &n, in.data(), uLong(in.size()), 1);
		for (auto _ : state)
		{
			// Also both capacity and result, so it starts from the full buffer size in every
			// iteration.
			uLongf	outSize = uLongf(out.size());
			benchmark::DoNotOptimize(uncompress(out.data(), &outSize, packed.data(), n));
		}
		state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
	}
}

// Argument: 0 text, 1 floats.
BENCHMARK(FastLZCompress)->Arg(0)->Arg(1);
BENCHMARK(FastLZDecompress)->Arg(0)->Arg(1);
BENCHMARK(ZlibCompress)->Arg(0)->Arg(1);
BENCHMARK(ZlibDecompress)->Arg(0)->Arg(1);
