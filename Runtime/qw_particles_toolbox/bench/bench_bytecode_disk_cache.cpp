// The disk bytecode cache per stage: a hit (lock, verified read of a kept
// 16 KiB object, unlock) against a miss that runs the system's cp as the
// compile command, and the hit against a plain std::ifstream read plus SHA-1
// of the same object file.
#include "bench_kernel_boot.h"
#include "pt_bytecode_disk_cache.h"
#include "kr_checksum.h"
#include "kr_file.h"
#include "kr_message_stream.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Flarewisp;

namespace
{
	constexpr u32	kObjectSize = 16 * 1024;

	// A temporary directory of its own for the whole run.
	struct SBenchCache
	{
		std::string				m_Root;
		CBytecodeDiskCache		m_Cache;
		SBytecodeCacheTarget	m_Keep;		// kept results: hits
		SBytecodeCacheTarget	m_Once;		// nothing kept: every compile runs cp
		CString					m_Source;
		bool					m_Ok = false;

		SBenchCache()
		{
			if (!QwBench::BootKernel())
				return;
			char	pattern[] = "/tmp/qw_pt_dcache_bench_XXXXXX";
			if (mkdtemp(pattern) == nullptr)
				return;
			m_Root = pattern;
			setenv("TMPDIR", m_Root.c_str(), 1);
			std::string	source(kObjectSize, ' ');
			for (u32 i = 0; i < kObjectSize; ++i)
				source[i] = char('a' + (i * 7919u) % 26);
			m_Source = CString(source.c_str());
			const CString	command("cp $(InputPath) $(TargetPath)");
			m_Ok = m_Cache.Setup(CString("/fx/Bench.qwfx"), File::DefaultFileSystem()) && m_Cache.FolderValid() &&
				   m_Cache.FillTarget(m_Keep, CString("CPU"), command, SBytecodeCompileDelegate(), SBytecodeKeyDelegate(), true, false) &&
				   m_Cache.FillTarget(m_Once, CString("CPU"), command, SBytecodeCompileDelegate(), SBytecodeKeyDelegate(), false, false);
		}

		~SBenchCache()
		{
			std::error_code	ec;
			if (!m_Root.empty())
				std::filesystem::remove_all(m_Root, ec);
		}

		bool	Compile(const SBytecodeCacheTarget &target, TArray<u8> &bytes)
		{
			CString			text;
			CMessageStream	messages;
			return BytecodeDiskCache::Compile(target, m_Source, bytes, text, messages) && bytes.Count() == kObjectSize;
		}
	};

	SBenchCache	&Bench()
	{
		static SBenchCache	s_Bench;
		return s_Bench;
	}

	void	BM_CacheHit(benchmark::State &state)
	{
		SBenchCache	&b = Bench();
		TArray<u8>	bytes;
		if (!b.m_Ok || !b.Compile(b.m_Keep, bytes))
		{
			state.SkipWithError("cache set-up failed");
			return;
		}
		for (auto _ : state)
		{
			if (!b.Compile(b.m_Keep, bytes))
			{
				state.SkipWithError("hit failed");
				return;
			}
			benchmark::DoNotOptimize(bytes.Data());
		}
		state.SetBytesProcessed(i64(state.iterations()) * kObjectSize);
	}
	BENCHMARK(BM_CacheHit);

	void	BM_CacheMissCopyCommand(benchmark::State &state)
	{
		SBenchCache	&b = Bench();
		TArray<u8>	bytes;
		if (!b.m_Ok)
		{
			state.SkipWithError("cache set-up failed");
			return;
		}
		for (auto _ : state)
		{
			if (!b.Compile(b.m_Once, bytes))
			{
				state.SkipWithError("compile failed");
				return;
			}
			benchmark::DoNotOptimize(bytes.Data());
		}
		state.SetBytesProcessed(i64(state.iterations()) * kObjectSize);
	}
	BENCHMARK(BM_CacheMissCopyCommand)->Unit(benchmark::kMicrosecond);

	// The floor a hit is measured against: read the same object, hash it.
	void	BM_PlainReadAndSha1(benchmark::State &state)
	{
		SBenchCache	&b = Bench();
		TArray<u8>	bytes;
		BytecodeDiskCache::SKey			key;
		BytecodeDiskCache::SFileNames	names;
		BytecodeDiskCache::MakeKey(b.m_Keep, b.m_Source, key);
		if (!b.m_Ok || !b.Compile(b.m_Keep, bytes) || !BytecodeDiskCache::MakeFileNames(b.m_Keep, key, names))
		{
			state.SkipWithError("cache set-up failed");
			return;
		}
		std::vector<char>	buffer;
		for (auto _ : state)
		{
			std::ifstream	in(names.m_Object.Str(), std::ios::binary | std::ios::ate);
			buffer.resize(size_t(in.tellg()));
			in.seekg(0);
			in.read(buffer.data(), std::streamsize(buffer.size()));
			SDigest160	digest;
			CSHA1::Compute(digest, buffer.data(), u32(buffer.size()));
			benchmark::DoNotOptimize(digest.m_Bytes);
		}
		state.SetBytesProcessed(i64(state.iterations()) * kObjectSize);
	}
	BENCHMARK(BM_PlainReadAndSha1);
}
