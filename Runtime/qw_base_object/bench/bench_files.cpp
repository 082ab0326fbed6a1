// Field assignment against plain copies, and loading, linking and unloading
// of object files from memory by object count.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "hbo_test_classes.h"
#include "hbo_stub_serializer.h"
#include "kr_kernel.h"

using namespace Flarewisp;
using namespace QwHboTest;

namespace
{
	struct SEnvironment
	{
		CStubSerializer		m_Stub;
		HBO::ISerializer	*m_List[1] = { &m_Stub };
		bool				m_Ok = false;
		SEnvironment()
		{
			CQWKernelBase::Config	config;
			config.m_LogListenersSetup = [](void *) {};
			CQWBaseObject::Config	objects;
			objects.m_Serializers = TMemoryView<HBO::ISerializer* const>(m_List, 1);
			m_Ok = Kernel::Startup(config) && BaseObject::Startup(objects) && RegisterTestClasses();
		}
	};
	SEnvironment	&_Env() { static SEnvironment e; return e; }

	class CNullListener : public HBO::IContextListener {};

	template<typename T>
	void	_SetFieldLoop(benchmark::State &state, const char *name, T a, T b)
	{
		if (!_Env().m_Ok)
		{
			state.SkipWithError("boot failed");
			return;
		}
		HBO::CContext		context;
		CNullListener		listener;
		if (state.range(0) != 0)
			context.AddListener(&listener, false);
		PBaseObjectFile		file = context.FindOrCreateFile(CString("bench/set.qwfx"));
		TRefPtr<CAllTypes>	object = HBO::CContext::NewObject<CAllTypes>(file.Get());
		const u32			index = object->FindFieldIndex(CStringView(name));
		bool				flip = false;
		for (auto _ : state)
		{
			benchmark::DoNotOptimize(object->SetField(index, flip ? &a : &b));
			flip = !flip;
		}
		state.SetItemsProcessed(state.iterations());
		file->Unload();
	}

	void	BM_SetFieldInt(benchmark::State &state) { _SetFieldLoop<s32>(state, "Int", 1, 2); }
	void	BM_SetFieldFloat4(benchmark::State &state) { _SetFieldLoop<CFloat4>(state, "Float4", CFloat4(1.0f), CFloat4(2.0f)); }
	BENCHMARK(BM_SetFieldInt)->Arg(0)->Arg(1);
	BENCHMARK(BM_SetFieldFloat4)->Arg(0)->Arg(1);

	void	BM_SetFieldFloatArray(benchmark::State &state)
	{
		HBO::TFieldArray<float>	a, b;
		for (u32 i = 0; i < 1024; ++i)
		{
			a.PushBack(float(i));
			b.PushBack(float(i) + 0.5f);
		}
		_SetFieldLoop<HBO::TFieldArray<float>>(state, "AFloat", std::move(a), std::move(b));
		state.SetBytesProcessed(state.iterations() * 4096);
	}
	BENCHMARK(BM_SetFieldFloatArray)->Arg(0);

	void	BM_MemcpyFloatArray(benchmark::State &state)
	{
		std::vector<float>	a(1024, 1.0f), b(1024, 2.0f);
		for (auto _ : state)
		{
			memcpy(b.data(), a.data(), 4096);
			benchmark::ClobberMemory();
		}
		state.SetBytesProcessed(state.iterations() * 4096);
	}
	BENCHMARK(BM_MemcpyFloatArray);

	// n CLinker objects, each linking to the next.
	std::string	_Bytes(u32 n)
	{
		std::string	lines;
		for (u32 i = 1; i <= n; ++i)
			lines += "CLinker " + std::to_string(i) + " 0 " + std::to_string(i < n ? i + 1 : 0) + "\n";
		return StubFile(lines);
	}

	void	BM_LoadLinkUnload(benchmark::State &state)
	{
		if (!_Env().m_Ok)
		{
			state.SkipWithError("boot failed");
			return;
		}
		const u32			n = u32(state.range(0));
		const std::string	bytes = _Bytes(n);
		HBO::CContext		context;
		for (auto _ : state)
		{
			CConstMemoryStream	stream(reinterpret_cast<const u8*>(bytes.data()), u32(bytes.size()));
			PBaseObjectFile		file = context.LoadFile(stream, CString("bench/load.qwfx"));
			if (file == nullptr || file->ObjectCount() != n)
			{
				state.SkipWithError("load failed");
				return;
			}
			file->Unload();
		}
		state.SetItemsProcessed(state.iterations() * n);
	}
	BENCHMARK(BM_LoadLinkUnload)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
}
