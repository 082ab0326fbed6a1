// Vector-field baking speed, each beside the least its work costs.
//
// FGA bake: the production step of a 64³ field (786432 values, about 8 MB
// of text) to Fp16 (the FGA text read in chunks, the half encoding, the
// ".qwvf" written), beside reading the same file, a plain strtof loop over
// its text and one fwrite of as many bytes as the bake writes.
//
// Constant generation: a 64³ field of 8 frames generated (allocated, zeroed
// and filled), beside a std::vector of as many vectors filled with std::fill.
#include "bench_baker_start.h"

#include "RivudIrede_AssetGeneratorVectorField_Constant.h"
#include "RivudIrede_Cookery.h"
#include "RivudIrede_Oven_VectorField.h"

#include "hbo_context.h"
#include "kr_file_controller.h"
#include "kr_message_stream.h"
#include "kr_resources.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	constexpr u32	kSide = 64;
	// Three components per cell. The text generator, the strtof loop and the size of the plain
	// write all depend on this count.
	constexpr u32	kValues = 3 * kSide * kSide * kSide;

	struct SFieldPack
	{
		std::string							m_Root;
		CFileSystem_LibC					m_FileSystem;
		std::unique_ptr<CResourceManager>	m_Resources;
		std::unique_ptr<HBO::CContext>		m_Context;
		std::unique_ptr<CCookery>			m_Cookery;
		// Kept beside the cookery so that the benchmark can call the oven's production step
		// directly, without going through a whole asset bake.
		COven_VectorField					*m_Oven = nullptr;
		// Bytes of FGA text: the read size of the plain loop and the base of both throughput
		// figures.
		u64									m_TextSize = 0;

		SFieldPack()
		{
			char	root[] = "/tmp/qw_bench_vector_field_XXXXXX";
			m_Root = mkdtemp(root) != nullptr ? root : "/tmp";
			std::filesystem::create_directories(m_Root + "/pack/fields");
			{
				// Nine numbers come before the values: the three dimensions, then the lower and
				// upper corners of the bounds. The strtof loop counts them as its + 9.
				std::string	text = "64,64,64,-1,-1,-1,1,1,1,";
				char		number[32];
				for (u32 i = 0; i < kValues; ++i)
				{
					// The values climb in steps of 0.001 and start again every 1999: i = 0 gives
					// "-1.000000,", i = 1500 gives "0.500000," and i = 1998 gives "0.998000,".
					snprintf(number, sizeof(number), "%.6f,", double(i % 1999) * 0.001 - 1.0);
					text += number;
				}
				// The stream is a temporary, closed at the end of this statement, so the file is
				// complete before anything reads it. Binary mode keeps its size equal to
				// m_TextSize.
				std::ofstream(m_Root + "/pack/fields/wind.fga", std::ios::binary) << text;
				m_TextSize = text.size();
			}
			m_FileSystem.MountPack(CString((m_Root + "/pack").c_str()), CString(), true);
			m_Resources = std::make_unique<CResourceManager>(&m_FileSystem);
			m_Context = std::make_unique<HBO::CContext>(m_Resources.get());
			m_Cookery = QwBakerBench::NewCookery(m_Context.get(), m_Root + "/out");
			m_Oven = Mem::New<COven_VectorField>();
			// AddOven returns the identifier that ties the extension to this oven.
			m_Cookery->AddExtension(CString("fga"), m_Cookery->AddOven(m_Oven));
			// The plain benchmark opens its output with fopen, which creates no directories.
			std::filesystem::create_directories(m_Root + "/out");
		}
		~SFieldPack()
		{
			m_Cookery.reset();
			m_Context->UnloadAllFiles();
			m_Context.reset();
			m_FileSystem.UnmountAllPacks();
			std::filesystem::remove_all(m_Root);
		}
	};

	SFieldPack	*Pack()
	{
		// Built once, on the first call, and shared by the benchmarks that need the files. A
		// failed start is remembered as null, so each caller has to test the result.
		static SFieldPack	*s_Pack = QwBakerBench::Start() ? new SFieldPack() : nullptr;
		return s_Pack;
	}
}

static void	BM_VectorField_BakeFGA_Fp16(benchmark::State &state)
{
	// Fetched before the loop, so writing the text file and setting up the cookery are not timed.
	SFieldPack	*pack = Pack();
	if (pack == nullptr)
	{
		state.SkipWithError("the baker did not start");
		return;
	}
	COvenBakeConfig_VectorField	config;
	config.m_VectorFormat = CVectorField::DataType_Fp16;
	const CString	output((pack->m_Root + "/out/wind.qwvf").c_str());
	for (auto _ : state)
	{
		CMessageStream	messages;
		// The source path is relative to the mounted pack, while the output is a full path on
		// disk.
		if (!pack->m_Oven->ProduceVectorField(CString("fields/wind.fga"), output, config, messages))
		{
			state.SkipWithError("the bake failed");
			return;
		}
	}
	// Counts the text read, not the halves written; the plain loop does the same, so the two rates
	// compare directly.
	state.SetBytesProcessed(s64(state.iterations()) * s64(pack->m_TextSize));
}

static void	BM_VectorField_StrtofAndFwrite(benchmark::State &state)
{
	SFieldPack	*pack = Pack();
	if (pack == nullptr)
	{
		state.SkipWithError("the baker did not start");
		return;
	}
	const std::string	source = pack->m_Root + "/pack/fields/wind.fga";
	const std::string	output = pack->m_Root + "/out/plain.qwvf";
	// One byte more than the text, for the terminator that strtof needs.
	std::vector<char>	text(pack->m_TextSize + 1);
	// Left at zero, since no half encoding is done here. The 30 extra elements are the 60 bytes
	// added to the write below.
	std::vector<u16>	halves(kValues + 30);
	for (auto _ : state)
	{
		FILE	*in = fopen(source.c_str(), "rb");
		const size_t	got = in != nullptr ? fread(text.data(), 1, pack->m_TextSize, in) : 0;
		if (in != nullptr)
			fclose(in);
		// got is at most m_TextSize, so this stays inside the buffer even after a full read.
		text[got] = '\0';
		// Summing gives every parsed number a use, so the conversions cannot be optimised away.
		float		sum = 0.0f;
		const char	*p = text.data();
		for (u32 i = 0; i < kValues + 9; ++i)
		{
			char	*end = nullptr;
			sum += strtof(p, &end);
			// Steps over the comma. At the terminator p stays where it is, so the loop cannot run
			// past the buffer, even on a short text.
			p = *end == ',' ? end + 1 : end;
		}
		benchmark::DoNotOptimize(sum);
		FILE	*out = fopen(output.c_str(), "wb");
		if (out != nullptr)
		{
			// 60 + 786432 * 2 = 1572924 bytes, exactly the size of halves.
			fwrite(halves.data(), 1, 60 + size_t(kValues) * 2, out);
			fclose(out);
		}
	}
	state.SetBytesProcessed(s64(state.iterations()) * s64(pack->m_TextSize));
}

static void	BM_VectorField_Constant(benchmark::State &state)
{
	// Only the libraries are needed here, so the pack and its files are not created for this run.
	if (!QwBakerBench::Start())
	{
		state.SkipWithError("the baker did not start");
		return;
	}
	CAssetGeneratorVectorField_Constant	generator;
	generator.m_Dimensions = CUint3(kSide, kSide, kSide);
	generator.m_FrameCount = 8;
	generator.m_Vector = CFloat3(0.5f, -1.0f, 2.0f);
	for (auto _ : state)
	{
		CMessageStream		messages;
		const PVectorField	field = generator.Generate(messages);
		benchmark::DoNotOptimize(field.Get());
	}
	// One item is one cell of one frame: 64 * 64 * 64 * 8 = 2097152 per iteration. Starting from
	// s64 keeps the product in 64 bits; 32 bits would overflow at 2048 iterations.
	state.SetItemsProcessed(s64(state.iterations()) * kSide * kSide * kSide * 8);
}

static void	BM_VectorField_StdFill(benchmark::State &state)
{
	for (auto _ : state)
	{
		// Allocated in every iteration, to match the generator, which makes a new field on each
		// call.
		std::vector<CFloat3>	cells(size_t(kSide) * kSide * kSide * 8);
		std::fill(cells.begin(), cells.end(), CFloat3(0.5f, -1.0f, 2.0f));
		benchmark::DoNotOptimize(cells.data());
	}
	state.SetItemsProcessed(s64(state.iterations()) * kSide * kSide * kSide * 8);
}

BENCHMARK(BM_VectorField_BakeFGA_Fp16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorField_StrtofAndFwrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorField_Constant)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorField_StdFill)->Unit(benchmark::kMillisecond);
