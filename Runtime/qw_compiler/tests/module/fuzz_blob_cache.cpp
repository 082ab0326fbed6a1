// Fuzz entry over loaded blob caches: the bytes are loaded as an object file
// (either encoding), and every getter of every blob cache in it is called and
// its results read, as the descriptor loader reads a compile cache; the call
// ids handed out are one per listed call name (twins of one UID included).
//
// Built as a libFuzzer target with clang. With other compilers a small
// deterministic driver (main below) feeds it the seed files of the folders it
// is given and caches it writes itself, with every truncation and bit-flipped
// copies of each. "--write-corpus <folder>" writes those
// caches as the seed corpus.
#include "qw_fuzz_boot.h"
#include "blob_cache_files.h"

#include "cp_blob_cache.h"
#include "cp_compiler.h"

#include "kr_kernel.h"

#include <cstdint>
#include <cstdio>

using namespace Flarewisp;

namespace
{
	bool	Boot()
	{
		static bool	booted = false;
		if (!booted)
		{
			booted = QwFuzz::BootQuietKernel() &&
					 BaseObject::Startup(CQWBaseObject::Config()) &&
					 CQWCompiler::Startup(CQWCompilerBase::Config());
		}
		return booted;
	}

	// Keeps the reads from being optimised away.
	volatile u32	g_Sink = 0;

	void	ReadCache(const CCompilerBlobCache *cache)
	{
		u32	sum = cache->m_Identifier + cache->m_ClassName.Length();
		for (u32 word : cache->m_Blob)
			sum += word;
		TArray<SCompilerGPUBindingPoint>	points;
		if (cache->GetGPUBindingPoints(points))
		{
			for (const SCompilerGPUBindingPoint &p : points)
				sum += p.m_Name.Id() + p.m_Slot + p.m_BindingType + p.m_Word + p.m_Name.ToStringView().Length();
		}
		TMemoryView<const SCompilerRuntimeExternal>	externals;
		if (cache->GetRuntimeExternalsBlob(externals))
		{
			for (const SCompilerRuntimeExternal &e : externals)
				sum += e.m_Name.ToStringView().Length() + e.m_Words[0] + e.m_Words[3];
		}
		TMemoryView<const CStringId>	calls;
		if (cache->GetRuntimeExternalMangledCalls(calls))
		{
			// Programs index the calls by the listed names: one id per name.
			if (calls.Count() != cache->m_RuntimeExternalMangledCalls.Count())
				__builtin_trap();
			for (const CStringId &id : calls)
				sum += id.ToStringView().Length();
		}
		g_Sink = g_Sink + sum;
	}
}

extern "C" int	LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > 0x7FFFFFFF || !Boot())
		return 0;
	CMessageStream		messages;
	CConstMemoryStream	stream(data, u32(size));
	PBaseObjectFile		file = HBO::DefaultContext()->LoadFile(stream, CString("fuzz/cache.qwfx"), true, &messages);
	if (file == nullptr)
		return 0;
	for (const PBaseObject &object : file->Objects())
	{
		if (const CCompilerBlobCache *cache = HBO::Cast<CCompilerBlobCache>(object.Get()))
			ReadCache(cache);
	}
	file->Unload();
	return 0;
}

extern "C" int	LLVMFuzzerInitialize(int *, char ***)
{
	Boot();
	return 0;
}

#ifndef QW_LIBFUZZER
#include <random>
#include <string>
#include <vector>

namespace
{
	// A cache of every shape the loader reads, in both encodings.
	std::vector<QwCompilerTest::Bytes>	ValidFiles()
	{
		std::vector<QwCompilerTest::Bytes>	files;
		PBaseObjectFile		file = HBO::DefaultContext()->FindOrCreateFile(CString("fuzz/seed.qwfx"));
		PCompilerBlobCache	cache = HBO::CContext::NewObject<CCompilerBlobCache>(file.Get());
		if (cache == nullptr)
			return files;
		const CString	className("CCompilerBackendCPUProgram_VM");
		const u32		identifier = 7;
		const u8		program[10] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };
		SCompilerGPUBindingPoint	points[2];
		points[0].m_Name = CStringId("Positions");
		points[0].m_Slot = 1;
		points[1].m_Name = CStringId("Colors");
		SCompilerRuntimeExternal	externals[3];
		externals[0].m_Name = CStringId("effect.age");
		externals[1].m_Name = CStringId("scene.time");
		externals[2].m_Name = CStringId("pCtxS");
		externals[2].m_Words[1] = 0x1234;
		const CStringId	calls[2] = { CStringId("rand_float_float_RandCtx"), CStringId("CSamplerCurve:sample_float") };
		cache->SetField(CCompilerBlobCache::FieldNumber(CCompilerBlobCache::Field_ClassName), &className);
		cache->SetField(CCompilerBlobCache::FieldNumber(CCompilerBlobCache::Field_Identifier), &identifier);
		cache->SetBlob(program, sizeof(program));
		cache->SetGPUBindingPoints(TMemoryView<const SCompilerGPUBindingPoint>(points, 2));
		cache->SetRuntimeExternals(TMemoryView<const SCompilerRuntimeExternal>(externals, 3));
		cache->SetRuntimeExternalMangledCalls(TMemoryView<const CStringId>(calls, 2));
		for (bool binary : { true, false })
			files.push_back(QwCompilerTest::WriteFileBytes(file.Get(), binary));
		cache = nullptr;
		file->Unload();
		return files;
	}
}

int		main(int argc, char **argv)
{
	if (!Boot())
		return 1;
	std::vector<QwCompilerTest::Bytes>	seeds = ValidFiles();
	if (seeds.size() != 2 || seeds[0].empty() || seeds[1].empty())
		return 1;
	if (argc == 3 && std::string(argv[1]) == "--write-corpus")
	{
		if (!QwFuzz::WriteSeeds(seeds, [&](size_t i) { return std::string(argv[2]) + (i == 0 ? "/cache.qwb" : "/cache.qwfx"); }))
			return 1;
		return 0;
	}
	QwFuzz::AppendSeedFiles(seeds, argc, argv);
	std::mt19937	rng(38);
	const u64		runs = QwFuzz::RunTruncationsAndBitFlips(seeds, rng, 3000);
	printf("%llu inputs read without fault\n", (unsigned long long)runs);
	CQWCompiler::Shutdown();
	BaseObject::Shutdown();
	Kernel::Shutdown();
	return 0;
}
#endif
