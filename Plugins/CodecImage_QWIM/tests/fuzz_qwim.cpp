// Fuzz entry over ".qwim" files with density lookups: a file is described,
// loaded, its lookups drawn from as the samplers draw, and saved again. A
// hostile file must give a clear error, never an overread, a crash or an
// allocation beyond what the file holds.
//
// A libFuzzer target with clang; with other compilers the deterministic driver
// (main below) feeds it the seed folders named on the command line and the
// writer's own files, each truncated at every length and with bits flipped;
// "--write-seeds FOLDER" writes those files (the seed corpus).
#include "qwim_codec.h"
#include "im_fuzz_codec.h"

#include "kr_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Flarewisp;
using namespace QwImagingTest;

namespace
{
	template<typename TGrid>
	void	DrawCumulative(const TGrid &grid)
	{
		u32	x = 0, y = 0;
		for (float u : { 0.0f, 0.3f, 0.999f })
		{
			if (grid.Sample(u, 1.0f - u, x, y))
				FuzzTrap(x < grid.Width() && y < grid.Height());
		}
	}

	void	DrawAlias(const CProbabilityFunction2D_O1 &grid)
	{
		u32	x = 0, y = 0;
		for (float u : { 0.0f, 0.3f, 0.999f })
		{
			if (grid.Sample(u, 1.0f - u, u, 0.5f, x, y))
				FuzzTrap(x < grid.Width() && y < grid.Height());
		}
	}

	// Walks a tree from its root as the samplers do: every step stays inside.
	void	WalkTree(const SDensityTable &table)
	{
		u64	at = 0;
		for (u32 steps = 0; at < table.m_Count; ++steps)
		{
			FuzzTrap(steps <= QWIM::kMaxTreeDepth);
			const u32	links = table.m_Items[at].m_Links;
			const u32	step = (steps & 1) != 0 ? (links & 0x1FFFFFFFu) / 5 : links >> 29 == 5 ? 1 : 0;
			if (step == 0)
				break;
			at += step;
			FuzzTrap(at < table.m_Count);
		}
	}

	void	Exercise(const CImage &image)
	{
		if (image.m_DensityRecords != nullptr)
		{
			const TDensityArray<CImageDensityData>	&records = image.m_DensityRecords->m_Records;
			for (u32 i = 0; i < records.Count(); ++i)
			{
				const CImageDensityData	&lookup = records[i];
				FuzzTrap(lookup.IsSizeConsistent());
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
	if (QWIM::LoadInfos(describe, path, infos, messages) && FuzzTooLarge(infos, 16))
		return 0;
	CConstMemoryStream	stream(data, u32(size));
	const PImage		image = QWIM::Load(stream, path, messages);
	FuzzCheckOutcome(image.Get(), messages);
	if (image != nullptr)
		Exercise(*image);
	return 0;
}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	BootFuzzImaging();
	return 0;
}

#ifndef QW_LIBFUZZER
namespace
{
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
		return std::vector<u8>(out.Data(), out.Data() + out.Position());
	}

	// The writer's files: lookups of every algorithm and packing, a cube map,
	// compressed pixels.
	CSeedFiles	SeedFiles()
	{
		CSeedFiles	seeds;
		PImage	image = FuzzSeedImage(CImage::Format_BGRA8, 8, 6, 2, 1, 1);
		AddLookup(*image, "lattice32", 0, 0, 2, 2);
		AddLookup(*image, "lattice8", 0, 2, 0, 3);
		seeds.push_back(Saved(*image));
		image = FuzzSeedImage(CImage::Format_Lum8, 8, 6, 1, 1, 4);
		AddLookup(*image, "trees16", 1, 1, 2, 5);
		AddLookup(*image, "trees32", 1, 0, 0, 6);
		seeds.push_back(Saved(*image));
		seeds.push_back(Saved(*FuzzSeedImage(CImage::Format_BC1, 8, 8, 2, 6, 7)));
		return seeds;
	}
}

int		main(int argc, char **argv)
{
	BootFuzzImaging();
	return RunCodecFuzzDriver(argc, argv, SeedFiles(), "qwim", [](const std::vector<u8> &file)
	{
		CConstMemoryStream	stream(file.data(), u32(file.size()));
		CMessageStream		messages;
		return QWIM::Load(stream, CString("seed"), messages) != nullptr;
	}, 2024);
}
#endif
