// The library's resources and the text sampler:
// - a ".qwsc" load of a 64 MiB cache (written by the benchmark) against
//   reading the same bytes through the same file system;
// - a ".qwfm" parse of 256 widths and 10k kerning pairs against a plain
//   strtol/strtof line loop over the same text;
// - a cached Load of the handler against a std::unordered_map lookup of
//   the path, and cached Loads of 1k and 10k distinct paths against the same
//   bookkeeping in a std::unordered_map (its growth is the caches');
// - the text layout (Setup) of 1 MiB of text;
// - "charOffset_int_int" over 1024 particles against a plain array loop.
#include "ps_bench_boot.h"
#include "ps_resource_handlers.h"
#include "ps_samplers_text.h"

#include "kr_file_controller.h"
#include "kr_message_stream.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Writes the value lowest byte first whatever the host's byte order, so 0x0102 becomes 02 01
	// 00 00.
	void	PutU32(std::vector<u8> &out, u32 v) { for (u32 i = 0; i < 4; ++i) out.push_back(u8(v >> (8 * i))); }

	// A mounted temporary folder holding a 64 MiB cache: one float4 field,
	// 64 frames of 65536 records (1 MiB each).
	struct SFiles
	{
		// Stays empty when the folder could not be made; the destructor uses that to decide
		// whether there is anything to delete.
		std::string			m_Root;
		CFileSystem_LibC	m_FileSystem;
		PFilePack			m_Pack;
		// Set only by the last line of the constructor, so every early return leaves it false and
		// the benchmarks that test it stop there.
		bool				m_Ok = false;

		SFiles()
		{
			// mkdtemp replaces the X's in place, so the name has to be a writable array and not a
			// pointer to a literal.
			char	pattern[] = "/tmp/qw_bench_resources_XXXXXX";
			if (mkdtemp(pattern) == nullptr)
				return;
			m_Root = pattern;
			m_Pack = m_FileSystem.MountPack(CString(m_Root.c_str()), CString(), false);
			// 64 frames * 65536 records * 16 bytes = 67108864 bytes, the 64 MiB that the
			// throughput figures are computed from.
			constexpr u32	kFrames = 64, kRecords = 65536, kRecordBytes = 16;
			std::vector<u8>	head;
			PutU32(head, CSimulationCache::kMagic);
			PutU32(head, 0);
			PutU32(head, 1);
			PutU32(head, kFrames);
			// The four words above fill bytes 0 to 15; this zeroes the rest of the header up to
			// byte 32, where the field's description starts.
			head.resize(32, 0);
			const char	name[] = "velocity";
			// sizeof counts the terminating zero, so 9 bytes go in and the name ends at byte 41.
			head.insert(head.end(), name, name + sizeof(name));
			PutU32(head, 4);
			head.push_back(1);
			head.insert(head.end(), 3, 0);
			// The description ends at byte 49 (41 + 4 + 1 + 3), so 15 zeros are added and the
			// frame table starts at byte 64.
			while (head.size() % 16 != 0)
				head.push_back(0);
			for (u32 f = 0; f < kFrames; ++f)
			{
				const float	time = float(f) / 30.0f;
				u32			bits;
				// Copies the float's bit pattern, since PutU32 takes an integer and a plain
				// conversion would store the rounded value: frame 15 (0.5 s) would become 0.
				memcpy(&bits, &time, 4);
				// Counted from the first data block, not from the start of the file: frame 2 gets
				// 2097152. The last offset, 63 MiB, still fits in 32 bits.
				PutU32(head, f * kRecords * kRecordBytes);
				PutU32(head, bits);
				PutU32(head, kRecords);
				PutU32(head, kRecords);
				PutU32(head, 0);
			}
			// 64 entries of 20 bytes end at byte 1344, already a multiple of 16, so nothing is
			// added with these counts. Another frame count can need it.
			while (head.size() % 16 != 0)
				head.push_back(0);
			FILE	*file = fopen((m_Root + "/big.qwsc").c_str(), "wb");
			if (file == nullptr)
				return;
			fwrite(head.data(), 1, head.size(), file);
			// One block is reused for every frame, so building the file takes 1 MiB of memory and
			// not 64. The repeated byte makes each float about 0.747, an ordinary finite number.
			std::vector<u8>	block(kRecords * kRecordBytes, 0x3F);
			for (u32 f = 0; f < kFrames; ++f)
				fwrite(block.data(), 1, block.size(), file);
			fclose(file);
			// A failed mount is only noticed here; the file has been written by then, and the
			// destructor still removes it with the folder.
			m_Ok = m_Pack != nullptr;
		}
		// Goes backwards through the setup: the pack reference is dropped, the packs are
		// unmounted, and only then is the folder beneath them deleted.
		~SFiles()
		{
			m_Pack = nullptr;
			m_FileSystem.UnmountAllPacks();
			if (!m_Root.empty())
				std::filesystem::remove_all(m_Root);
		}
	};

	void	BM_QwscLoad64MiB(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
			return state.SkipWithError("boot");
		// Made before the loop, so that writing the 64 MiB file stays out of the timing.
		SFiles	files;
		if (!files.m_Ok)
			return state.SkipWithError("files");
		const SFilePackPath	path(files.m_Pack, CString("big.qwsc"));
		for (auto _ : state)
		{
			// A new cache each time makes every iteration a complete load into an empty object.
			// Its destruction at the end of the scope is timed as well.
			CSimulationCache	cache;
			CMessageStream		messages;
			if (!cache.LoadFromFile(&files.m_FileSystem, path, messages))
				return state.SkipWithError("load");
			benchmark::DoNotOptimize(cache.m_PointData);
		}
		// Counts the frame data only; the 1344 bytes in front of it are left out. The read
		// benchmark uses the same figure, so the two rates compare directly.
		state.SetBytesProcessed(state.iterations() * 64 * 1048576ll);
	}
	BENCHMARK(BM_QwscLoad64MiB)->Unit(benchmark::kMillisecond);

	void	BM_QwscReadBytes64MiB(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
			return state.SkipWithError("boot");
		SFiles	files;
		if (!files.m_Ok)
			return state.SkipWithError("files");
		const SFilePackPath	path(files.m_Pack, CString("big.qwsc"));
		for (auto _ : state)
		{
			// The stream is opened inside the loop because the load it is compared with also
			// starts from a path each time.
			const PFileStream	stream = files.m_FileSystem.OpenStream(path, Open_Read);
			// A stream that did not open gives a null buffer, so the single test below covers a
			// failed open and a failed read.
			const PRefCountedMemoryBuffer	buffer = stream != nullptr ? stream->BufferizeToMemoryBuffer() : nullptr;
			if (buffer == nullptr)
				return state.SkipWithError("read");
			benchmark::DoNotOptimize(buffer->Data());
		}
		state.SetBytesProcessed(state.iterations() * 64 * 1048576ll);
	}
	BENCHMARK(BM_QwscReadBytes64MiB)->Unit(benchmark::kMillisecond);

	// Builds the same text on every call, so the parser and the C library loop work on identical
	// bytes.
	std::string	FontText()
	{
		std::string	text = "#QWFM\n1.0\n#NAME\nBench|Regular\n#HEIGHT\n1200\n#WIDTH\n";
		// Code 0 gets 1000, the others 300 to 799: code 1 gives 337, and code 14 gives 318 because
		// 518 wraps at 500.
		for (u32 c = 0; c < 256; ++c)
			text += "/" + std::to_string(c) + " " + std::to_string(c == 0 ? 1000 : 300 + (c * 37) % 500) + "\n";
		text += "#KERNING\n";
		// The first code changes fastest and both run from 32 to 127, which gives 96 * 96 = 9216
		// different pairs. From i = 9216 on, pairs come again with another value: 32/32 has -30 at
		// i = 0 and -25 at i = 9216.
		for (u32 i = 0; i < 10000; ++i)
			text += "/" + std::to_string(32 + i % 96) + " /" + std::to_string(32 + (i / 96) % 96) + " " + std::to_string(int(i % 61) - 30) + "\n";
		return text;
	}

	void	BM_QwfmParse(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
			return state.SkipWithError("boot");
		const std::string	text = FontText();
		for (auto _ : state)
		{
			// Parsing into a fresh object keeps the iterations alike; none of them finds entries
			// left by the one before.
			CFontMetrics	metrics;
			CMessageStream	messages;
			if (!metrics.LoadFromText(text.c_str(), u32(text.size()), messages))
				return state.SkipWithError("parse");
			benchmark::DoNotOptimize(metrics.m_Kerning.Data());
		}
		state.SetBytesProcessed(state.iterations() * i64(text.size()));
	}
	BENCHMARK(BM_QwfmParse);

	// The same lines with the C library: the numbers of each line into plain arrays.
	void	BM_QwfmStrtolLoop(benchmark::State &state)
	{
		const std::string	text = FontText();
		for (auto _ : state)
		{
			// The containers are made inside the loop so that their allocation is timed, as it is
			// for the metrics object built anew in each parse.
			std::vector<float>	widths(256, 0.0f);
			std::vector<std::vector<std::pair<u32, float>>>	kerning(256);
			bool		inKerning = false;
			const char	*p = text.c_str();
			while (*p != 0)
			{
				const char	*end = strchr(p, '\n');
				// Any other '#' line ends the kerning section. Lines that start with neither '#'
				// nor '/', such as the version and the name, are skipped.
				if (*p == '#')
					inKerning = strncmp(p, "#KERNING", 8) == 0;
				else if (*p == '/')
				{
					char	*q;
					const long	a = strtol(p + 1, &q, 10);
					if (inKerning)
					{
						// After the first number q stands on the space, so q + 2 steps over " /"
						// to the second code. "/33 /32 -29" gives a = 33, b = 32 and o = -29;
						// strtof skips the blank before the value itself.
						const long	b = strtol(q + 2, &q, 10);
						const float	o = strtof(q, &q);
						// The code is used as an index into 256 entries, so anything outside that
						// range has to be dropped first.
						if (a >= 0 && a < 256)
							kerning[a].emplace_back(u32(b), o);
					}
					else if (a >= 0 && a < 256)
						widths[a] = strtof(q, &q);
				}
				// Without a closing newline the pointer moves to the terminating zero, which ends
				// the loop.
				p = end != nullptr ? end + 1 : p + strlen(p);
			}
			benchmark::DoNotOptimize(kerning.data());
		}
		state.SetBytesProcessed(state.iterations() * i64(text.size()));
	}
	BENCHMARK(BM_QwfmStrtolLoop);

	void	BM_CachedLoad(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
			return state.SkipWithError("boot");
		SFiles	files;
		FILE	*f = fopen((files.m_Root + "/fonts.qwfm").c_str(), "wb");
		if (f == nullptr)
			return state.SkipWithError("files");
		const std::string	text = FontText();
		fwrite(text.data(), 1, text.size(), f);
		fclose(f);
		// Declared after the files, so it is destroyed before the file system whose address it is
		// given.
		CResourceHandlerFontMetrics	handler(&files.m_FileSystem);
		handler.Setup();
		const u32		type = TResourceRouter<CFontMetrics>::ResourceTypeID();
		CMessageStream	messages;
		const CString	path("fonts.qwfm");
		// The first load, outside the timing. It stays held through the loop, so the Unload in
		// there never gives up the last use and the timed loads can be answered from the cache.
		CRefCountedObject	*held = handler.Load(nullptr, type, path, false, SResourceLoadControl(), messages);
		if (held == nullptr)
			return state.SkipWithError("load");
		for (auto _ : state)
		{
			CRefCountedObject	*r = handler.Load(nullptr, type, path, false, SResourceLoadControl(), messages);
			benchmark::DoNotOptimize(r);
			// Each Load is paired with an Unload, so every iteration starts from the same number
			// of uses.
			handler.Unload(nullptr, type, r);
		}
		handler.Unload(nullptr, type, held);
	}
	BENCHMARK(BM_CachedLoad);

	// The same by pack path: the cache alone, without the path's resolution.
	void	BM_CachedLoadFile(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
			return state.SkipWithError("boot");
		SFiles	files;
		FILE	*f = fopen((files.m_Root + "/fonts.qwfm").c_str(), "wb");
		if (f == nullptr)
			return state.SkipWithError("files");
		const std::string	text = FontText();
		fwrite(text.data(), 1, text.size(), f);
		fclose(f);
		CResourceHandlerFontMetrics	handler(&files.m_FileSystem);
		handler.Setup();
		// Only Unload needs the type here, because LoadFile belongs to the typed handler and
		// returns the metrics directly.
		const u32			type = TResourceRouter<CFontMetrics>::ResourceTypeID();
		CMessageStream		messages;
		// Names the pack and the path inside it, so there is no search for the pack that holds the
		// file.
		const SFilePackPath	path(files.m_Pack, CString("fonts.qwfm"));
		CFontMetrics		*held = handler.LoadFile(&files.m_FileSystem, path, SResourceLoadControl(), messages);
		if (held == nullptr)
			return state.SkipWithError("load");
		for (auto _ : state)
		{
			CFontMetrics	*r = handler.LoadFile(&files.m_FileSystem, path, SResourceLoadControl(), messages);
			benchmark::DoNotOptimize(r);
			handler.Unload(nullptr, type, r);
		}
		handler.Unload(nullptr, type, held);
	}
	BENCHMARK(BM_CachedLoadFile);

	// Every one of `count` cached small files loaded by path (and unloaded)
	// once per iteration: the growth per 10x paths.
	void	BM_CachedLoadPaths(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
			return state.SkipWithError("boot");
		char	pattern[] = "/tmp/qw_bench_paths_XXXXXX";
		if (mkdtemp(pattern) == nullptr)
			return state.SkipWithError("files");
		const std::string	root = pattern;
		const u32			count = u32(state.range(0));
		CFileSystem_LibC	fileSystem;
		fileSystem.MountPack(CString(root.c_str()), CString(), true);
		// Declared after the file system it points to, and therefore destroyed first.
		CResourceHandlerFontMetrics	handler(&fileSystem);
		handler.Setup();
		const u32			type = TResourceRouter<CFontMetrics>::ResourceTypeID();
		const char			text[] = "#QWFM\n1.0\n#WIDTH\n/0 8\n/65 4\n";
		std::vector<CString>			paths;
		std::vector<CRefCountedObject*>	held;
		CMessageStream		messages;
		for (u32 i = 0; i < count; ++i)
		{
			paths.push_back(CString::Format("fonts_%u.qwfm", i));
			FILE	*f = fopen((root + "/" + paths.back().Str()).c_str(), "wb");
			// Leaving early makes `held` shorter than `count`, which the test after the loop
			// reports.
			if (f == nullptr)
				break;
			// The minus one keeps the array's terminating zero out of the file.
			fwrite(text, 1, sizeof(text) - 1, f);
			fclose(f);
			held.push_back(handler.Load(nullptr, type, paths.back(), false, SResourceLoadControl(), messages));
		}
		// Covers files that could not be written and loads that returned null. There is no return
		// here, because the cleanup below must run in either case.
		if (held.size() != count || std::find(held.begin(), held.end(), nullptr) != held.end())
			state.SkipWithError("load");
		else
			for (auto _ : state)
				for (const CString &path : paths)
				{
					CRefCountedObject	*r = handler.Load(nullptr, type, path, false, SResourceLoadControl(), messages);
					benchmark::DoNotOptimize(r);
					handler.Unload(nullptr, type, r);
				}
		for (CRefCountedObject *r : held)
			handler.Unload(nullptr, type, r);
		// The packs are unmounted before their folder is deleted, the same order as in SFiles.
		fileSystem.UnmountAllPacks();
		std::filesystem::remove_all(root);
		// One item is a load and unload of one path, so the time per item can be compared between
		// 1000 and 10000 paths.
		state.SetItemsProcessed(state.iterations() * i64(count));
	}
	BENCHMARK(BM_CachedLoadPaths)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

	// The baseline of the distinct paths: a load (find, count up, the
	// resource's reference count touched) and an unload (find, count down)
	// per path, over objects of their own on the heap.
	void	BM_UnorderedMapPaths(benchmark::State &state)
	{
		// 4 + 60 = 64 bytes, allocated one by one, so touching the reference count reaches memory
		// apart from the map's own node.
		struct SObject { u32 m_RefCount = 0; u8 m_Rest[60] = {}; };
		// The pointer does not own its object; `objects` does, and it has to outlive the entries.
		struct SEntry { SObject *m_Object; u32 m_Count; };
		const u32	count = u32(state.range(0));
		std::vector<std::unique_ptr<SObject>>	objects;
		std::unordered_map<std::string, SEntry>	map;
		std::vector<std::string>	paths;
		for (u32 i = 0; i < count; ++i)
		{
			// The X's are plain text here. mkdtemp keeps the length of its pattern, so these keys
			// are as long as the real paths and cost as much to hash and compare.
			paths.push_back("/tmp/qw_bench_paths_XXXXXX/fonts_" + std::to_string(i) + ".qwfm");
			objects.emplace_back(new SObject);
			// The count starts at 1 for the load that the handler benchmark holds, so it never
			// reaches zero in the loop.
			map[paths.back()] = SEntry{ objects.back().get(), 1 };
		}
		for (auto _ : state)
			for (const std::string &path : paths)
			{
				// Every path was inserted above, so find cannot return end() and needs no test.
				SEntry	&e = map.find(path)->second;
				++e.m_Count;
				++e.m_Object->m_RefCount;
				benchmark::DoNotOptimize(e.m_Object);
				// The second search is deliberate: an unload has to find its entry by itself, so
				// the reference from the load is not reused.
				SEntry	&back = map.find(path)->second;
				--back.m_Count;
				--back.m_Object->m_RefCount;
			}
		state.SetItemsProcessed(state.iterations() * i64(count));
	}
	BENCHMARK(BM_UnorderedMapPaths)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

	void	BM_UnorderedMapLookup(benchmark::State &state)
	{
		std::unordered_map<std::string, void*>	map;
		for (u32 i = 0; i < 64; ++i)
			map["/tmp/qw_bench_resources_XXXXXX/fonts" + std::to_string(i) + ".qwfm"] = &map;
		// Must be one of the 64 keys above, because the loop reads the found entry without testing
		// for end().
		const std::string	path = "/tmp/qw_bench_resources_XXXXXX/fonts7.qwfm";
		for (auto _ : state)
		{
			// The path is built from the caller's string, as the handler's key is.
			const std::string	key(path.c_str());
			benchmark::DoNotOptimize(map.find(key)->second);
		}
	}
	BENCHMARK(BM_UnorderedMapLookup);

	void	BM_TextSetup1MiB(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
			return state.SkipWithError("boot");
		std::string	text;
		// Each 61 characters are 60 letters and a newline. One character is added per step, so the
		// text stops at exactly 1048576.
		for (u32 i = 0; text.size() < 1048576; ++i)
			text += (i % 61 == 60) ? '\n' : char('a' + i % 26);
		text.resize(1048576);
		const CString	s(text.c_str());
		const PParticleSamplerDescriptor_Text_Default	desc = Mem::New<CParticleSamplerDescriptor_Text_Default>();
		for (auto _ : state)
		{
			// One descriptor is set up again and again, so creating the object itself is not part
			// of the time.
			if (!desc->Setup(s, nullptr, false))
				return state.SkipWithError("setup");
			benchmark::DoNotOptimize(desc->m_CharOffsets.Data());
		}
		state.SetBytesProcessed(state.iterations() * 1048576ll);
	}
	BENCHMARK(BM_TextSetup1MiB)->Unit(benchmark::kMillisecond);

	constexpr u32	kParticles = 1024;

	struct STextSetup
	{
		PParticleSamplerDescriptor_Text_Default	m_Desc = Mem::New<CParticleSamplerDescriptor_Text_Default>();
		std::vector<s32>	m_Lines, m_Indices;
		std::vector<float>	m_Out;

		STextSetup()
		{
			std::string	text;
			for (u32 l = 0; l < 32; ++l)
				text += std::string(20 + l % 7, char('A' + l % 26)) + "\n";
			m_Desc->Setup(CString(text.c_str()), nullptr, false);
			for (u32 i = 0; i < kParticles; ++i)
			{
				m_Lines.push_back(s32(i % 33));
				// Runs from -2 to 27: i = 0 gives -2 and i = 4 gives 26. The longest line has 26
				// characters, so both ends of the range get clamped.
				m_Indices.push_back(s32((i * 7) % 30) - 2);
			}
			m_Out.resize(kParticles);
		}
	};

	void	BM_CharOffsetEntry(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
			return state.SkipWithError("boot");
		STextSetup	s;
		const PParticleSamplerCPU_Text	sampler = Mem::New<CParticleSamplerCPU_Text>(nullptr, nullptr, 0u, 1u);
		sampler->m_SamplerDescriptor = s.m_Desc;
		const TStridedMemoryView<const s32>	lines(s.m_Lines.data(), kParticles), indices(s.m_Indices.data(), kParticles);
		for (auto _ : state)
		{
			sampler->SampleCharOffset(nullptr, TStridedMemoryView<float>(s.m_Out.data(), kParticles), lines, indices);
			// Makes the compiler treat the output as read, so the stores of an iteration cannot be
			// dropped.
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kParticles);
	}
	BENCHMARK(BM_CharOffsetEntry);

	// The same lookups over plain arrays: clamps and one load per particle.
	void	BM_CharOffsetPlainLoop(benchmark::State &state)
	{
		if (!QwParticlesBench::Boot())
			return state.SkipWithError("boot");
		STextSetup	s;
		// The line table is copied into flat arrays before the timing, which leaves only the
		// clamps and the lookups in the loop.
		std::vector<u32>	first, count;
		for (const CParticleSamplerDescriptor_Text_Default::SLine &l : s.m_Desc->m_Lines)
		{
			first.push_back(l.m_FirstChar);
			count.push_back(l.m_CharCount);
		}
		const float	*offsets = s.m_Desc->m_CharOffsets.Data();
		// Needs at least one line; with none the subtraction would wrap to 4294967295.
		const u32	last = u32(first.size()) - 1;
		for (auto _ : state)
		{
			for (u32 i = 0; i < kParticles; ++i)
			{
				// As an unsigned number a negative line is huge, so this one comparison sends it
				// to the last line too.
				const u32	l = u32(s.m_Lines[i]) < last ? u32(s.m_Lines[i]) : last;
				const s32	k = s.m_Indices[i];
				// The upper limit is the count itself, not count - 1: on a line of 20 characters
				// index 27 becomes 20, the entry after the last character, and -2 becomes 0.
				const u32	in = k < 0 ? 0u : (u32(k) < count[l] ? u32(k) : count[l]);
				s.m_Out[i] = offsets[first[l] + in];
			}
			benchmark::ClobberMemory();
		}
		state.SetItemsProcessed(state.iterations() * kParticles);
	}
	BENCHMARK(BM_CharOffsetPlainLoop);
}
