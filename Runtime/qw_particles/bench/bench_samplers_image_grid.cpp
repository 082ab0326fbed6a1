// What the texture and grid hooks cost a compile, and the uniformity test
// behind the texture folds.
//
// BM_CompileCalls lowers and optimises a script of 1000 calls: texture
// channel samples and grid reads (arg 1) or plain maths calls of the same
// arities (arg 0), with the static-resource switch clear or set (arg 2), in
// the same binary. BM_UniformityAnalysis runs the image analysis over a
// uniform 2048 x 2048 BGRA8 image with its 12 mips, against one memcmp per
// mip over the same bytes.
#include "bench_kernel_boot.h"
#include "sampler_script.h"

#include "ps_samplers_grid.h"
#include "ps_samplers_image.h"

#include "im_image.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

using namespace Flarewisp;
using namespace QwSamplersTest;

namespace
{
	std::string	MakeScript(bool samplers)
	{
		std::string	text = "float acc = 0;\n";
		char		line[128];
		for (u32 k = 0; k < 1000; ++k)
		{
			if (samplers)
			{
				if ((k & 1) == 0)
					snprintf(line, sizeof(line), "acc += s.sampleChannel(uv + float2(%u, 0), %u);\n", k, (k / 2) % 4);
				else
					snprintf(line, sizeof(line), "acc += g.read(inI + %u);\n", k);
			}
			else
			{
				if ((k & 1) == 0)
					snprintf(line, sizeof(line), "acc += max(uv.x + %u, uv.y);\n", k);
				else
					snprintf(line, sizeof(line), "acc += abs(inF + %u);\n", k);
			}
			text += line;
		}
		return text + "outF = acc;\n";
	}

	void	BM_CompileCalls(benchmark::State &state)
	{
		if (!QwBench::BootKernel() || !CSamplerScript::SetUpProcess())
		{
			state.SkipWithError("boot failed");
			return;
		}
		// Bound samplers: a texture whose image is not uniform (the hooks look
		// and fold nothing) and a grid without data.
		const u32		P = Compiler::Frequency_PerParticle;
		CSamplerScript	script;
		PParticleSamplerCPU_Texture	texture = Mem::New<CParticleSamplerCPU_Texture>(nullptr, nullptr, kInvalidIndex, 12);
		PParticleSamplerCPU_Grid	grid = Mem::New<CParticleSamplerCPU_Grid>(nullptr, nullptr, kInvalidIndex, 0);
		PImage	image = Mem::New<CImage>();
		image->m_Format = CImage::Format_BGRA8;
		image->m_Frames.Resize(1);
		PRefCountedMemoryBuffer	texels = CRefCountedMemoryBuffer::Alloc(256 * 256 * 4, 16);
		for (u32 i = 0; i < 256 * 256 * 4; ++i)
			texels->Data()[i] = u8(i * 7);
		image->m_Frames[0].m_Maps.PushBack(CImageMap(CUint3(256, 256, 1), texels));
		texture->m_Resource = TResourcePtr<CImage>(image.Get(), nullptr);
		if (!script.Init({ { "uv", BaseType_Float2, P }, { "inI", BaseType_Int, P }, { "inF", BaseType_Float, P }, { "outF", BaseType_Float, P } }) ||
			!script.AddSampler("s", "samplerTexture4", texture.Get()) || !script.AddSampler("g", "samplerGrid1DF1", grid.Get()))
		{
			state.SkipWithError("set-up failed");
			return;
		}
		const std::string	text = MakeScript(state.range(0) != 0);
		const u32			switches = state.range(1) != 0 ? 0x113FFu : 0x013FFu;
		for (auto _ : state)
		{
			if (!script.Lower(text.c_str()))
			{
				state.SkipWithError("lowering failed");
				return;
			}
			benchmark::DoNotOptimize(script.Optimized(switches));
		}
		state.SetItemsProcessed(state.iterations() * 1000);
	}
	BENCHMARK(BM_CompileCalls)->ArgsProduct({ { 0, 1 }, { 0, 1 } })->ArgNames({ "samplers", "bit16" })->Unit(benchmark::kMillisecond);

	// A uniform BGRA8 image of 2048 x 2048 with every mip down to 1 x 1.
	PImage	UniformImage()
	{
		PImage	image = Mem::New<CImage>();
		image->m_Format = CImage::Format_BGRA8;
		image->m_Frames.Resize(1);
		for (u32 size = 2048; size != 0; size /= 2)
		{
			const u32	bytes = size * size * 4;
			PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(bytes, 16);
			u8	*data = buffer->Data();
			for (u32 i = 0; i < bytes; i += 4)
				memcpy(data + i, "\x10\x20\x30\xFF", 4);
			image->m_Frames[0].m_Maps.PushBack(CImageMap(CUint3(size, size, 1), buffer));
		}
		return image;
	}

	void	BM_UniformityAnalysis(benchmark::State &state)
	{
		if (!QwBench::BootKernel())
		{
			state.SkipWithError("kernel boot failed");
			return;
		}
		PImage	image = UniformImage();
		u64		bytes = 0;
		for (const CImageMap &map : image->m_Frames[0].m_Maps)
			bytes += map.m_RawData->DataSize();
		for (auto _ : state)
		{
			if (state.range(0) == 0)
			{
				image->m_Flags = 0;
				image->UpdateProperties(CImage::Flag_ConstantColor);
				benchmark::DoNotOptimize(image->m_Flags);
			}
			else
			{
				// Every texel against the one before it.
				bool	uniform = true;
				for (const CImageMap &map : image->m_Frames[0].m_Maps)
				{
					const u8	*d = map.m_RawData->Data();
					const u32	n = map.m_RawData->DataSize();
					uniform &= memcmp(d, d + 4, n - 4) == 0 && memcmp(d, image->m_Frames[0].m_Maps[0].m_RawData->Data(), 4) == 0;
				}
				benchmark::DoNotOptimize(uniform);
			}
		}
		state.SetBytesProcessed(state.iterations() * s64(bytes));
	}
	BENCHMARK(BM_UniformityAnalysis)->Arg(0)->Arg(1)->ArgName("memcmp")->Unit(benchmark::kMicrosecond);
}
