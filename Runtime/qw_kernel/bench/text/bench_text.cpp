// Text services against their usual references. The kernel is booted once
// for the whole program (identifiers and tables need it).
#include "kr_kernel.h"
#include "kr_string_id.h"
#include "kr_checksum.h"
#include "kr_number_parse.h"

#include <benchmark/benchmark.h>
#include <zlib.h>
#if defined(QW_BENCH_HAVE_OPENSSL)
#include <openssl/evp.h>
#endif

#include <charconv>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Boots the kernel in its constructor, then makes sure that a string id dictionary exists,
	// creating one only if startup left none. Benchmarks reach it through _Kernel() before their
	// timed loops, so the boot is not measured.
	struct SKernel
	{
		SKernel()
		{
			CQWKernelBase::Config	config;
			config.m_LogListenersSetup = [](void *) {};	// no log file
			m_Booted = Kernel::Startup(config);
			if (!StringIds::DictionaryExists())
				StringIds::CreateDictionary();
		}
		bool	m_Booted = false;
	};

	// A function-local static is initialised exactly once even if several benchmark threads arrive
	// together; the late ones wait for the constructor to finish.
	SKernel	&_Kernel() { static SKernel k; return k; }

	std::vector<std::string>	_Names(u32 count, const char *prefix)
	{
		std::vector<std::string>	v;
		// The product wraps at 32 bits: i = 2 gives 5308871522 - 4294967296 = 1013904226. The
		// multiplier is odd, so different values of i cannot give the same number and the names
		// are all distinct.
		for (u32 i = 0; i < count; ++i)
			v.push_back(std::string(prefix) + std::to_string(i * 2654435761u));
		return v;
	}

	// Interning texts that already have ids: a read-locked probe.
	void	BM_StringId_Hit(benchmark::State &state)
	{
		_Kernel();
		static const std::vector<std::string>	names = _Names(4096, "particle.field.");
		// Thread 0 interns every name first. The framework holds all threads at the start of their
		// timed loops until each has arrived, so no thread probes before this is done.
		if (state.thread_index() == 0)
			for (const std::string &n : names)
				CStringId(n.c_str());
		// Spreads the threads over the table so that they do not ask for the same name in step:
		// thread 7 starts at 6839, which the mask turns into 2743.
		u32	i = u32(state.thread_index()) * 977;
		for (auto _ : state)
		{
			const std::string	&n = names[i++ & 4095];
			benchmark::DoNotOptimize(CStringId(n.c_str(), u32(n.size())).Id());
		}
		state.SetItemsProcessed(state.iterations());
	}
	BENCHMARK(BM_StringId_Hit)->Threads(1)->Threads(8)->UseRealTime();

	// New texts each time: the write-locked insertion path.
	void	BM_StringId_Miss(benchmark::State &state)
	{
		_Kernel();
		char	text[64];
		u64		i = 0;
		for (auto _ : state)
		{
			// The thread index is part of the text, so threads running together do not compete to
			// insert the same one.
			const int	n = snprintf(text, sizeof(text), "miss.%d.%llu", state.thread_index(), (unsigned long long)i++);
			benchmark::DoNotOptimize(CStringId(text, u32(n)).Id());
		}
		state.SetItemsProcessed(state.iterations());
	}
	// The fixed iteration count bounds how many texts are inserted; the framework would otherwise
	// choose the count from elapsed time.
	BENCHMARK(BM_StringId_Miss)->Threads(1)->Threads(8)->UseRealTime()->Iterations(100000);

	// Takes the low byte of each generator output. With the fixed seed, the checksum and digest
	// benchmarks all work on the same bytes for a given size.
	std::vector<u8>	_Data(u32 count)
	{
		std::mt19937	rng(7);
		std::vector<u8>	v(count);
		for (u8 &b : v)
			b = u8(rng());
		return v;
	}

	// Booted: the CPU capabilities choose the carry-less multiply path.
	void	BM_Crc32_Kernel(benchmark::State &state)
	{
		_Kernel();
		const std::vector<u8>	data = _Data(u32(state.range(0)));
		for (auto _ : state)
			benchmark::DoNotOptimize(CRC32::Compute(data.data(), u32(data.size())));
		state.SetBytesProcessed(state.iterations() * state.range(0));
	}
	// 64 bytes shows mostly the cost of a call, and 64 << 10 = 65536 bytes mostly the throughput.
	BENCHMARK(BM_Crc32_Kernel)->Arg(64)->Arg(64 << 10);

	void	BM_Crc32_Zlib(benchmark::State &state)
	{
		const std::vector<u8>	data = _Data(u32(state.range(0)));
		for (auto _ : state)
			benchmark::DoNotOptimize(crc32(0, data.data(), uInt(data.size())));
		state.SetBytesProcessed(state.iterations() * state.range(0));
	}
	BENCHMARK(BM_Crc32_Zlib)->Arg(64)->Arg(64 << 10);

	void	BM_Md5(benchmark::State &state)
	{
		const std::vector<u8>	data = _Data(u32(state.range(0)));
		SDigest128				d;
		for (auto _ : state)
		{
			CMD5::Compute(d, data.data(), u32(data.size()));
			benchmark::DoNotOptimize(d);
		}
		state.SetBytesProcessed(state.iterations() * state.range(0));
	}
	BENCHMARK(BM_Md5)->Arg(64)->Arg(64 << 10);

	void	BM_Sha1(benchmark::State &state)
	{
		const std::vector<u8>	data = _Data(u32(state.range(0)));
		SDigest160				d;
		for (auto _ : state)
		{
			CSHA1::Compute(d, data.data(), u32(data.size()));
			benchmark::DoNotOptimize(d);
		}
		state.SetBytesProcessed(state.iterations() * state.range(0));
	}
	BENCHMARK(BM_Sha1)->Arg(64)->Arg(64 << 10);

	// The same digest fed one byte a call: the path of callers that hash
	// small pieces, against which the whole-block path above is measured.
	void	BM_Sha1_ByteWise(benchmark::State &state)
	{
		const std::vector<u8>	data = _Data(u32(state.range(0)));
		SDigest160				d;
		for (auto _ : state)
		{
			// Context setup and finalisation are timed too. At size 64 an iteration makes 64
			// Update calls, where BM_Sha1 makes a single Compute call.
			CSHA1	ctx;
			ctx.Init();
			for (const u8 &byte : data)
				ctx.Update(&byte, 1);
			ctx.Finalize(d);
			benchmark::DoNotOptimize(d);
		}
		state.SetBytesProcessed(state.iterations() * state.range(0));
	}
	BENCHMARK(BM_Sha1_ByteWise)->Arg(64)->Arg(64 << 10);

#if defined(QW_BENCH_HAVE_OPENSSL)
	// OpenSSL's digests through one reused context: what a program linking the
	// system's crypto library would pay for the same digests.
	void	_BM_OpenSSLDigest(benchmark::State &state, const EVP_MD *md)
	{
		const std::vector<u8>	data = _Data(u32(state.range(0)));
		EVP_MD_CTX				*ctx = EVP_MD_CTX_new();
		// Sized for the largest OpenSSL digest, so it holds both the 16 bytes of MD5 and the 20 of
		// SHA-1.
		unsigned char			d[EVP_MAX_MD_SIZE];
		unsigned int			length = 0;
		if (ctx == nullptr || md == nullptr)
			return state.SkipWithError("no OpenSSL digest context");
		for (auto _ : state)
		{
			// A finalised context must be initialised again before it takes more data. Doing so
			// here reuses the one allocation made before the loop.
			EVP_DigestInit_ex(ctx, md, nullptr);
			EVP_DigestUpdate(ctx, data.data(), data.size());
			EVP_DigestFinal_ex(ctx, d, &length);
			benchmark::DoNotOptimize(d);
		}
		EVP_MD_CTX_free(ctx);
		state.SetBytesProcessed(state.iterations() * state.range(0));
	}
	void	BM_Md5_OpenSSL(benchmark::State &state) { _BM_OpenSSLDigest(state, EVP_md5()); }
	void	BM_Sha1_OpenSSL(benchmark::State &state) { _BM_OpenSSLDigest(state, EVP_sha1()); }
	BENCHMARK(BM_Md5_OpenSSL)->Arg(64)->Arg(64 << 10);
	BENCHMARK(BM_Sha1_OpenSSL)->Arg(64)->Arg(64 << 10);
#endif

	// Makes 1024 texts, a power of two because readers wrap their index with & 1023. Integers
	// cover the full signed range, as the upper half of the generator's output converts to
	// negative values.
	std::vector<std::string>	_Numbers(bool floats)
	{
		std::mt19937				rng(3);
		std::vector<std::string>	v;
		char						text[64];
		for (int i = 0; i < 1024; ++i)
		{
			// Draws of 123, 45 and 13 give "123.00045e3". The order in which the three rng() calls
			// run is unspecified, so texts may differ between compilers, but within one build
			// every float parser gets the same set. Magnitudes stay below 1e15 and nonzero ones at
			// or above 1e-15, within the range of a float.
			if (floats)
				snprintf(text, sizeof(text), "%u.%05ue%d", unsigned(rng() % 100000), unsigned(rng() % 100000), int(rng() % 21) - 10);
			else
				snprintf(text, sizeof(text), "%d", int(rng()));
			v.push_back(text);
		}
		return v;
	}

	void	BM_ParseInt32_Kernel(benchmark::State &state)
	{
		_Kernel();
		// Static, so the texts are formatted once and not again each time the framework calls the
		// function with a new iteration count.
		static const std::vector<std::string>	nums = _Numbers(false);
		u32	i = 0;
		for (auto _ : state)
		{
			// The index may overflow without harm: 2^32 is a multiple of 1024, so the sequence
			// carries on from text 0.
			const std::string	&n = nums[i++ & 1023];
			s32					v;
			benchmark::DoNotOptimize(Strings::ParseInt32(&v, n.data(), n.data() + n.size()));
			benchmark::DoNotOptimize(v);
		}
	}
	BENCHMARK(BM_ParseInt32_Kernel);

	void	BM_ParseInt32_FromChars(benchmark::State &state)
	{
		static const std::vector<std::string>	nums = _Numbers(false);
		u32	i = 0;
		for (auto _ : state)
		{
			const std::string	&n = nums[i++ & 1023];
			int					v = 0;
			benchmark::DoNotOptimize(std::from_chars(n.data(), n.data() + n.size(), v).ptr);
			benchmark::DoNotOptimize(v);
		}
	}
	BENCHMARK(BM_ParseInt32_FromChars);

	void	BM_ParseFloat_Kernel(benchmark::State &state)
	{
		_Kernel();
		static const std::vector<std::string>	nums = _Numbers(true);
		u32	i = 0;
		for (auto _ : state)
		{
			const std::string	&n = nums[i++ & 1023];
			float				v;
			benchmark::DoNotOptimize(Strings::ParseFloat(&v, n.data(), n.data() + n.size()));
			benchmark::DoNotOptimize(v);
		}
	}
	BENCHMARK(BM_ParseFloat_Kernel);

	void	BM_ParseDouble_Kernel(benchmark::State &state)
	{
		_Kernel();
		static const std::vector<std::string>	nums = _Numbers(true);
		u32	i = 0;
		for (auto _ : state)
		{
			SParsedNumber	n;
			// Takes a null-terminated text where ParseFloat takes a begin and end pointer, and
			// delivers its value through the m_Double field of the result.
			benchmark::DoNotOptimize(Strings::ParseDouble(nums[i++ & 1023].c_str(), &n, true));
			benchmark::DoNotOptimize(n.m_Double);
		}
	}
	BENCHMARK(BM_ParseDouble_Kernel);

	void	BM_ParseFloat_FromChars(benchmark::State &state)
	{
		static const std::vector<std::string>	nums = _Numbers(true);
		u32	i = 0;
		for (auto _ : state)
		{
			const std::string	&n = nums[i++ & 1023];
			float				v;
			// Both the end pointer and the value are kept observable, so neither the scan nor the
			// conversion can be removed.
			benchmark::DoNotOptimize(std::from_chars(n.data(), n.data() + n.size(), v).ptr);
			benchmark::DoNotOptimize(v);
		}
	}
	BENCHMARK(BM_ParseFloat_FromChars);

	void	BM_ParseDouble_FromChars(benchmark::State &state)
	{
		static const std::vector<std::string>	nums = _Numbers(true);
		u32	i = 0;
		for (auto _ : state)
		{
			const std::string	&n = nums[i++ & 1023];
			double				v;
			benchmark::DoNotOptimize(std::from_chars(n.data(), n.data() + n.size(), v).ptr);
			benchmark::DoNotOptimize(v);
		}
	}
	BENCHMARK(BM_ParseDouble_FromChars);
}
