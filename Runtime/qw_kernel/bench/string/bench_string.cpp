// CString against std::string, and the formatting engine against snprintf.
#include "kr_string.h"
#include "kr_string_format.h"
#include "kr_mem.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

using namespace Flarewisp;

namespace
{
	void	BM_CString_AppendChars(benchmark::State &state)
	{
		const u32	count = u32(state.range(0));
		for (auto _ : state)
		{
			// A fresh string per iteration, so growing from empty to count characters and
			// releasing the storage are both timed. The std::string version below does the same.
			CString	s;
			for (u32 i = 0; i < count; ++i)
				s.Append("x", 1);
			benchmark::DoNotOptimize(s.Data());
		}
		state.SetItemsProcessed(state.iterations() * count);
	}
	BENCHMARK(BM_CString_AppendChars)->Arg(16)->Arg(1024);

	void	BM_StdString_AppendChars(benchmark::State &state)
	{
		const u32	count = u32(state.range(0));
		for (auto _ : state)
		{
			std::string	s;
			for (u32 i = 0; i < count; ++i)
				s.append("x", 1);
			benchmark::DoNotOptimize(s.data());
		}
		state.SetItemsProcessed(state.iterations() * count);
	}
	BENCHMARK(BM_StdString_AppendChars)->Arg(16)->Arg(1024);

	void	BM_CString_AppendWords(benchmark::State &state)
	{
		for (auto _ : state)
		{
			CString	s;
			for (u32 i = 0; i < 64; ++i)
				s.AppendCStr("particle/");
			benchmark::DoNotOptimize(s.Data());
		}
	}
	BENCHMARK(BM_CString_AppendWords);

	void	BM_StdString_AppendWords(benchmark::State &state)
	{
		for (auto _ : state)
		{
			std::string	s;
			for (u32 i = 0; i < 64; ++i)
				s.append("particle/");
			benchmark::DoNotOptimize(s.data());
		}
	}
	BENCHMARK(BM_StdString_AppendWords);

	// Copy of a 64-character text: CString shares, std::string duplicates.
	void	BM_CString_Copy(benchmark::State &state)
	{
		const CString	source(std::string(64, 'c').c_str());
		for (auto _ : state)
		{
			CString	copy(source);
			benchmark::DoNotOptimize(copy.Data());
		}
	}
	BENCHMARK(BM_CString_Copy);

	void	BM_StdString_Copy(benchmark::State &state)
	{
		const std::string	source(64, 'c');
		for (auto _ : state)
		{
			// 64 characters exceed the in-place buffer of the common standard libraries, so this
			// copy pays for an allocation, a character copy and a free.
			std::string	copy(source);
			benchmark::DoNotOptimize(copy.data());
		}
	}
	BENCHMARK(BM_StdString_Copy);

	// Building a fresh 64-character string from text.
	void	BM_CString_FromText(benchmark::State &state)
	{
		const std::string	source(64, 'c');
		for (auto _ : state)
		{
			CString	s(source.c_str());
			benchmark::DoNotOptimize(s.Data());
		}
	}
	BENCHMARK(BM_CString_FromText);

	void	BM_StdString_FromText(benchmark::State &state)
	{
		const std::string	source(64, 'c');
		for (auto _ : state)
		{
			// Built from the bare pointer instead of from source itself, so the length has to be
			// found again, just as the CString constructor above is given no length.
			std::string	s(source.c_str());
			benchmark::DoNotOptimize(s.data());
		}
	}
	BENCHMARK(BM_StdString_FromText);

	//----------------------------------------------------------------------------

	void	BM_Engine_Integers(benchmark::State &state)
	{
		char	buffer[256];
		u32		length = 0;
		s32		i = 0;
		for (auto _ : state)
		{
			// The longest result is 45 characters (3 + 11 + 7 + 10 + 6 + 8), well inside the
			// buffer, so there is no heap block to free here, unlike in BM_Engine_Growing. The
			// casts to u32 make the products wrap instead of overflowing a signed integer.
			char	*text = Strings::FormatGrowable(buffer, buffer + sizeof(buffer), &length, "id %d count %u mask %x", i, u32(i) * 7u, u32(i) * 13u);
			benchmark::DoNotOptimize(text);
			++i;
		}
	}
	BENCHMARK(BM_Engine_Integers);

	void	BM_Snprintf_Integers(benchmark::State &state)
	{
		char	buffer[256];
		s32		i = 0;
		for (auto _ : state)
		{
			const int	n = snprintf(buffer, sizeof(buffer), "id %d count %u mask %x", i, u32(i) * 7u, u32(i) * 13u);
			benchmark::DoNotOptimize(n);
			// The return value alone would not show that the text is used; passing the buffer as
			// well keeps the written characters observable.
			benchmark::DoNotOptimize(buffer);
			++i;
		}
	}
	BENCHMARK(BM_Snprintf_Integers);

	void	BM_Engine_Floats(benchmark::State &state)
	{
		char	buffer[256];
		u32		length = 0;
		double	v = 0.125;
		for (auto _ : state)
		{
			char	*text = Strings::FormatGrowable(buffer, buffer + sizeof(buffer), &length, "pos %.3f %.3f %.3f", v, v * 2.0, v * 3.0);
			benchmark::DoNotOptimize(text);
			// Moves the value a little on each call so that the digits vary: after 1000 iterations
			// v is about 1.125. The snprintf version takes the same steps and so formats the same
			// values.
			v += 0.001;
		}
	}
	BENCHMARK(BM_Engine_Floats);

	void	BM_Snprintf_Floats(benchmark::State &state)
	{
		char	buffer[256];
		double	v = 0.125;
		for (auto _ : state)
		{
			const int	n = snprintf(buffer, sizeof(buffer), "pos %.3f %.3f %.3f", v, v * 2.0, v * 3.0);
			benchmark::DoNotOptimize(n);
			benchmark::DoNotOptimize(buffer);
			v += 0.001;
		}
	}
	BENCHMARK(BM_Snprintf_Floats);

	void	BM_Engine_Strings(benchmark::State &state)
	{
		char	buffer[256];
		u32		length = 0;
		for (auto _ : state)
		{
			char	*text = Strings::FormatGrowable(buffer, buffer + sizeof(buffer), &length, "[%s] %s: %8s", "Kernel|Strings", "loaded the effect", "ok");
			benchmark::DoNotOptimize(text);
		}
	}
	BENCHMARK(BM_Engine_Strings);

	void	BM_Snprintf_Strings(benchmark::State &state)
	{
		char	buffer[256];
		for (auto _ : state)
		{
			// The width pads "ok" with six spaces on the left, which makes the whole result 44
			// characters long. The arguments match those given to the engine above.
			const int	n = snprintf(buffer, sizeof(buffer), "[%s] %s: %8s", "Kernel|Strings", "loaded the effect", "ok");
			benchmark::DoNotOptimize(n);
			benchmark::DoNotOptimize(buffer);
		}
	}
	BENCHMARK(BM_Snprintf_Strings);

	// Output larger than the caller's buffer: one heap block per call.
	void	BM_Engine_Growing(benchmark::State &state)
	{
		const std::string	text(2000, 'g');
		char	buffer[512];
		u32		length = 0;
		for (auto _ : state)
		{
			// The result is 2000 + 1 + 2 = 2003 characters, which cannot fit in 512 bytes, so the
			// text comes back in a block other than the caller's buffer.
			char	*out = Strings::FormatGrowable(buffer, buffer + sizeof(buffer), &length, "%s|%d", text.c_str(), 42);
			benchmark::DoNotOptimize(out);
			// A returned block belongs to the caller and goes back through the kernel's own free.
			// The comparison matters because buffer is on the stack and must not be freed.
			if (out != buffer)
				Mem::_RawFree(out);
		}
	}
	BENCHMARK(BM_Engine_Growing);

	void	BM_Snprintf_Growing(benchmark::State &state)
	{
		const std::string	text(2000, 'g');
		for (auto _ : state)
		{
			char	buffer[512];
			// snprintf truncates to the buffer but returns the full length, 2003. The block
			// therefore takes 2004 bytes with the terminator, and the text is formatted a second
			// time, so this reference pays for two formatting passes plus malloc and free.
			const int	n = snprintf(buffer, sizeof(buffer), "%s|%d", text.c_str(), 42);
			char	*out = static_cast<char*>(malloc(size_t(n) + 1));
			snprintf(out, size_t(n) + 1, "%s|%d", text.c_str(), 42);
			benchmark::DoNotOptimize(out);
			free(out);
		}
	}
	BENCHMARK(BM_Snprintf_Growing);
}
