// Reading and writing object files in each encoding by object count (8
// fields an object), against a memcpy of the same bytes, and the float text
// format against std::to_chars / std::from_chars.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>
#include <vector>

#include "hbo_test_classes.h"
#include "hbo_serializer_binary.h"
#include "hbo_serializer_text.h"
#include "kr_kernel.h"
#include "kr_message_stream.h"
#include "kr_number_parse.h"
#include "kr_mem.h"

using namespace Flarewisp;
using namespace QwHboTest;

namespace
{
	struct SEnvironment
	{
		bool	m_Ok = false;
		SEnvironment()
		{
			CQWKernelBase::Config	config;
			config.m_LogListenersSetup = [](void *) {};
			m_Ok = Kernel::Startup(config) && BaseObject::Startup(CQWBaseObject::Config()) && RegisterTestClasses();
		}
	};
	SEnvironment	&_Env() { static SEnvironment e; return e; }

	// Objects with 8 written fields each (CTestB's six and two of CTestC).
	std::vector<u8>	_File(u32 count, bool binary)
	{
		CBaseObjectFile	file;
		file.SetLoadedFromBinary(binary);
		for (u32 i = 0; i < count; ++i)
		{
			PBaseObject	o = CTestC::m_Handler->CreateObject();
			CTestC		*c = static_cast<CTestC*>(o.Get());
			c->_SetUID(i + 1);
			c->m_A = s32(i);
			c->m_B = float(i) * 0.37f;
			c->m_Desc = "description";
			c->m_D = (i & 1) != 0;
			c->m_E = i * 3;
			c->m_Name = "name";
			c->m_X = -s32(i);
			c->m_Y = 1.5f + float(i);
			file.Objects().PushBack(o);
		}
		CDynamicMemoryStream	out;
		CMessageStream			messages;
		HBO::CSerializerQWBO::Default()->WriteFile(out, &file, messages, false);
		std::vector<u8>	bytes(out.Data(), out.Data() + out.Tell());
		file.Objects().Clear();
		return bytes;
	}

	void	_Read(benchmark::State &state, bool binary)
	{
		if (!_Env().m_Ok)
			return state.SkipWithError("boot failed");
		const u32				count = u32(state.range(0));
		const std::vector<u8>	bytes = _File(count, binary);
		for (auto _ : state)
		{
			HBO::SReadRawFile					read;
			HBO::ISerializer::SReadLocalContext	local;
			CMessageStream		messages;
			CConstMemoryStream	stream(bytes.data(), u32(bytes.size()));
			if (!HBO::CSerializerQWBO::Default()->ReadFile(read, local, stream, messages))
				return state.SkipWithError("read failed");
			read.m_Objects.Clean();
			if (read.m_Pool != nullptr)
				Mem::_RawFree(read.m_Pool);
		}
		state.SetBytesProcessed(s64(state.iterations()) * s64(bytes.size()));
		state.counters["ns/object"] = benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
	}

	void	_Write(benchmark::State &state, bool binary)
	{
		if (!_Env().m_Ok)
			return state.SkipWithError("boot failed");
		const u32				count = u32(state.range(0));
		const std::vector<u8>	bytes = _File(count, binary);
		HBO::SReadRawFile					read;
		HBO::ISerializer::SReadLocalContext	local;
		CMessageStream		messages;
		CConstMemoryStream	stream(bytes.data(), u32(bytes.size()));
		HBO::CSerializerQWBO::Default()->ReadFile(read, local, stream, messages);
		CBaseObjectFile	file;
		file.SetLoadedFromBinary(binary);
		for (const PBaseObject &o : read.m_Objects)
			file.Objects().PushBack(o);
		for (auto _ : state)
		{
			CDynamicMemoryStream	out;
			HBO::CSerializerQWBO::Default()->WriteFile(out, &file, messages, false);
			benchmark::DoNotOptimize(out.Data());
		}
		file.Objects().Clear();
		read.m_Objects.Clean();
		if (read.m_Pool != nullptr)
			Mem::_RawFree(read.m_Pool);
		state.SetBytesProcessed(s64(state.iterations()) * s64(bytes.size()));
		state.counters["ns/object"] = benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
	}

	void	BM_ReadBinary(benchmark::State &state) { _Read(state, true); }
	void	BM_ReadText(benchmark::State &state) { _Read(state, false); }
	void	BM_WriteBinary(benchmark::State &state) { _Write(state, true); }
	void	BM_WriteText(benchmark::State &state) { _Write(state, false); }

	void	BM_Memcpy(benchmark::State &state)
	{
		if (!_Env().m_Ok)
			return state.SkipWithError("boot failed");
		const std::vector<u8>	bytes = _File(u32(state.range(0)), state.range(1) != 0);
		std::vector<u8>			copy(bytes.size());
		for (auto _ : state)
		{
			memcpy(copy.data(), bytes.data(), bytes.size());
			benchmark::DoNotOptimize(copy.data());
		}
		state.SetBytesProcessed(s64(state.iterations()) * s64(bytes.size()));
	}

	std::vector<float>	_Floats()
	{
		std::vector<float>	f(4096);
		u32	x = 12345;
		for (float &v : f)
		{
			do
			{
				x = x * 1664525u + 1013904223u;
				memcpy(&v, &x, 4);
			}
			while (v != v || v - v != 0.0f);
		}
		return f;
	}

	std::vector<std::string>	_FloatTexts()
	{
		std::vector<std::string>	texts;
		char	buffer[64];
		for (float v : _Floats())
			texts.emplace_back(buffer, HBO::FormatFloatForText(v, buffer, sizeof(buffer), nullptr));
		return texts;
	}

	void	BM_FloatFormatText(benchmark::State &state)
	{
		const std::vector<float>	f = _Floats();
		char	buffer[64];
		for (auto _ : state)
			for (float v : f)
				benchmark::DoNotOptimize(HBO::FormatFloatForText(v, buffer, sizeof(buffer), nullptr));
		state.SetItemsProcessed(s64(state.iterations()) * s64(f.size()));
	}
	void	BM_FloatToChars(benchmark::State &state)
	{
		const std::vector<float>	f = _Floats();
		char	buffer[64];
		for (auto _ : state)
			for (float v : f)
				benchmark::DoNotOptimize(std::to_chars(buffer, buffer + 64, double(v), std::chars_format::scientific, 7).ptr);
		state.SetItemsProcessed(s64(state.iterations()) * s64(f.size()));
	}
	void	BM_FloatParse(benchmark::State &state)
	{
		const std::vector<std::string>	texts = _FloatTexts();
		for (auto _ : state)
			for (const std::string &t : texts)
			{
				float	out;
				benchmark::DoNotOptimize(Strings::ParseFloat(&out, t.data(), t.data() + t.size()));
			}
		state.SetItemsProcessed(s64(state.iterations()) * s64(texts.size()));
	}
	void	BM_FloatFromChars(benchmark::State &state)
	{
		const std::vector<std::string>	texts = _FloatTexts();
		for (auto _ : state)
			for (const std::string &t : texts)
			{
				float	out;
				benchmark::DoNotOptimize(std::from_chars(t.data(), t.data() + t.size(), out).ptr);
			}
		state.SetItemsProcessed(s64(state.iterations()) * s64(texts.size()));
	}
}

BENCHMARK(BM_ReadBinary)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadText)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteBinary)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteText)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->Args({ 100000, 1 })->Args({ 100000, 0 })->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloatFormatText);
BENCHMARK(BM_FloatToChars);
BENCHMARK(BM_FloatParse);
BENCHMARK(BM_FloatFromChars);
