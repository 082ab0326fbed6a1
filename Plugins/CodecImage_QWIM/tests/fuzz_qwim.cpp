// Fuzz entry over ".qwim" files with density lookups: a file is described,
// loaded, its lookups drawn from as the samplers draw, and saved again. A
// hostile file must give a clear error, never an overread, a crash or an
// allocation beyond what the file holds.
//
// A libFuzzer target with clang; with other compilers the deterministic driver
// (main below) feeds it the seed folders named on the command line and the
// writer's own files, each truncated at every length and with bits flipped;
// "--write-seeds FOLDER" writes those files (the seed corpus).
#include "qw_fuzz_boot.h"
#include "qwim_codec.h"
#include "im_fuzz_driver.h"

#include "im_imaging.h"
#include "kr_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Files whose first surface announces more pixels than this are skipped
	// (what a load of them may rightly allocate is not the fuzzer's concern).
	constexpr u64	kMaxPixelBytes = 64ull << 20;

	void	Trap(bool condition) { if (!condition) __builtin_trap(); }

	template<typename TGrid>
	void	DrawCumulative(const TGrid &grid)
	{
		u32	x = 0, y = 0;
		for (float u : { 0.0f, 0.3f, 0.999f })
		{
			if (grid.Sample(u, 1.0f - u, x, y))
				Trap(x < grid.Width() && y < grid.Height());
		}
	}

	void	DrawAlias(const CProbabilityFunction2D_O1 &grid)
	{
		u32	x = 0, y = 0;
		for (float u : { 0.0f, 0.3f, 0.999f })
		{
			if (grid.Sample(u, 1.0f - u, u, 0.5f, x, y))
				Trap(x < grid.Width() && y < grid.Height());
		}
	}

	// Walks a tree from its root as the samplers do: every step stays inside.
	void	WalkTree(const SDensityTable &table)
	{
		u64	at = 0;
		for (u32 steps = 0; at < table.m_Count; ++steps)
		{
			Trap(steps <= QWIM::kMaxTreeDepth);
			const u32	links = table.m_Items[at].m_Links;
			const u32	step = (steps & 1) != 0 ? (links & 0x1FFFFFFFu) / 5 : links >> 29 == 5 ? 1 : 0;
			if (step == 0)
				break;
			at += step;
			Trap(at < table.m_Count);
		}
	}

	void	Exercise(const CImage &image)
	{
		Trap(image.m_Frames.Count() == 1);
		for (const CImageMap &map : image.m_Frames[0].m_Maps)
			Trap(map.m_RawData == nullptr || CImage::SurfaceBufferCovers(image.m_Format, map.m_Size, map.m_RawData->DataSize()));
		if (image.m_DensityRecords != nullptr)
		{
			const TDensityArray<CImageDensityData>	&records = image.m_DensityRecords->m_Records;
			for (u32 i = 0; i < records.Count(); ++i)
			{
				const CImageDensityData	&lookup = records[i];
				Trap(lookup.IsSizeConsistent());
				DrawCumulative(lookup.m_PDF);
				DrawAlias(lookup.m_PDF_O1);
				WalkTree(lookup.m_Table);
				for (u32 k = 0; k < lookup.m_SubPDFs.Count(); ++k)
					DrawCumulative(lookup.m_SubPDFs[k]);
				for (u32 k = 0; k < lookup.m_SubPDFs_O1.Count(); ++k)
					DrawAlias(lookup.m_SubPDFs_O1[k]);
				for (u32 k = 0; k < lookup.m_SubTables.Count(); ++k)
					WalkTree(lookup.m_SubTables[k]);
			}
		}
		// What loads saves again (or is refused with a message).
		QWIM::SSavePlan			plan;
		CMessageStream			messages;
		CDynamicMemoryStream	out;
		if (QWIM::PrepareSave(image, SImageSaveRange(), messages, plan))
			QWIM::Write(out, plan, CString("fuzz"), messages);
	}
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 0x7FFFFFFF)
		return 0;
	const CString		path("fuzz.qwim");
	CMessageStream		messages;
	SImageInfos			infos;
	CConstMemoryStream	describe(data, u32(size));
	if (QWIM::LoadInfos(describe, path, infos, messages) &&
		CImage::ComputeSurfaceSize64(infos.m_Format, infos.m_Size) > kMaxPixelBytes)
		return 0;
	CConstMemoryStream	stream(data, u32(size));
	const PImage		image = QWIM::Load(stream, path, messages);
	if (image != nullptr)
		Exercise(*image);
	else
		Trap(messages.HasErrors());		// a refusal always says why
	return 0;
}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	if (QwFuzz::BootQuietKernel())
		CQWImaging::Startup(CQWImagingBase::Config());
	return 0;
}

#ifndef QW_LIBFUZZER
namespace
{
	PImage	MakeImage(u32 format, u32 w, u32 h, u32 mips, u32 faces, u32 seed)
	{
		std::mt19937	rng(seed);
		PImage	image = Mem::New<CImage>();
		image->m_Format = format;
		image->m_Flags = faces == 6 ? u32(CImage::Flag_CubeMap) : 0u;
		image->m_Frames.PushBack(CImageFrame());
		for (u32 f = 0; f < faces; ++f)
		{
			for (u32 m = 0; m < mips; ++m)
			{
				const CUint3	s(std::max(w >> m, 1u), std::max(h >> m, 1u), 1);
				const u32		bytes = CImage::ComputeSurfaceSize(format, s);
				PRefCountedMemoryBuffer	buffer = CRefCountedMemoryBuffer::Alloc(bytes, 16);
				for (u32 i = 0; i < bytes; ++i)
					buffer->Data()[i] = u8(rng());
				image->m_Frames[0].m_Maps.PushBack(CImageMap(s, buffer));
			}
		}
		return image;
	}

	void	AddLookup(CImage &image, const char *name, u32 algorithm, u32 packing, u32 subRects, u32 seed)
	{
		static const CFloat4	kRects[] = { CFloat4(0.5f, 0.5f, 0.0f, 0.0f), CFloat4(0.5f, 0.5f, 0.5f, 0.5f) };
		std::mt19937	rng(seed);
		std::vector<u8>	lum(8 * 6);
		for (u8 &v : lum)
			v = u8(rng());
		const CImageSurface	surface(CUint3(8, 6, 1), CRefCountedMemoryBuffer::Alloc(u32(lum.size()), 16, lum.data(), u32(lum.size())), CImage::Format_Lum8);
		if (image.m_DensityRecords == nullptr)
			image.m_DensityRecords = Mem::New<CDensityRecords>();
		TDensityArray<CImageDensityData>	&records = image.m_DensityRecords->m_Records;
		records.Resize(records.Count() + 1);
		SImageDensitySettings	settings;
		settings.m_Algorithm = algorithm;
		settings.m_Packing = packing;
		settings.m_SubRects = kRects;
		settings.m_SubRectCount = subRects;
		CImageDensityData	&lookup = records[records.Count() - 1];
		lookup.Build(surface, settings);
		lookup.m_Name = CStringId(name);
	}

	std::vector<u8>	Saved(const CImage &image)
	{
		QWIM::SSavePlan			plan;
		CMessageStream			messages;
		CDynamicMemoryStream	out;
		if (!QWIM::PrepareSave(image, SImageSaveRange(), messages, plan) || !QWIM::Write(out, plan, CString("seed"), messages))
			return {};
		return std::vector<u8>(out.Data(), out.Data() + out.Tell());
	}

	// The writer's files: lookups of every algorithm and packing, a cube map,
	// compressed pixels.
	std::vector<std::vector<u8>>	SeedFiles()
	{
		std::vector<std::vector<u8>>	seeds;
		PImage	image = MakeImage(CImage::Format_BGRA8, 8, 6, 2, 1, 1);
		AddLookup(*image, "lattice32", 0, 0, 2, 2);
		AddLookup(*image, "lattice8", 0, 2, 0, 3);
		seeds.push_back(Saved(*image));
		image = MakeImage(CImage::Format_Lum8, 8, 6, 1, 1, 4);
		AddLookup(*image, "trees16", 1, 1, 2, 5);
		AddLookup(*image, "trees32", 1, 0, 0, 6);
		seeds.push_back(Saved(*image));
		seeds.push_back(Saved(*MakeImage(CImage::Format_BC1, 8, 8, 2, 6, 7)));
		return seeds;
	}
}

int		main(int argc, char **argv)
{
	LLVMFuzzerInitialize(&argc, &argv);
	return QwImagingTest::RunCodecFuzzDriver(argc, argv, SeedFiles(), "qwim", [](const std::vector<u8> &file)
	{
		CConstMemoryStream	stream(file.data(), u32(file.size()));
		CMessageStream		messages;
		return QWIM::Load(stream, CString("seed"), messages) != nullptr;
	}, 2024);
}
#endif
