// Object model costs: construction and release by class depth against plain
// allocations, value operations against memcmp/memcpy, UID lookups and file
// lookups against standard maps, and linking by batch size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "hbo_module.h"
#include "hbo_context.h"
#include "hbo_declaration.h"
#include "hbo_file.h"
#include "hbo_value_ops.h"
#include "kr_kernel.h"

using namespace Flarewisp;

namespace
{
	class CDepth1 : public HBO::TBaseObjectConstructor<CDepth1>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CDepth1);
	public:
		s32								m_A = 0;
		float							m_B = 0;
		HBO::TClassLink<CDepth1>		m_Link;
	};
	class CDepth2 : public HBO::TBaseObjectConstructor<CDepth2>, public CDepth1
	{
		HBO_DECLARE_CLASS(CDepth2);
	public:
		s32		m_C = 0;
	};
	class CDepth3 : public HBO::TBaseObjectConstructor<CDepth3>, public CDepth2
	{
		HBO_DECLARE_CLASS(CDepth3);
	public:
		s32		m_D = 0;
	};

	HBO::CClassDefinition	*CDepth1::BuildClassDefinition(CDepth1 *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CDepth1>("CDepth1");
		if (def != nullptr)
			def->AddField("A", p->m_A).AddField("B", p->m_B, HBO::FieldProp_Default<float>(1.0f)).AddField("Link", p->m_Link);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CDepth1)
	HBO::CClassDefinition	*CDepth2::BuildClassDefinition(CDepth2 *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CDepth2>("CDepth2");
		if (def != nullptr)
			def->AddField("C", p->m_C);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CDepth2)
	HBO::CClassDefinition	*CDepth3::BuildClassDefinition(CDepth3 *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CDepth3>("CDepth3");
		if (def != nullptr)
			def->AddField("D", p->m_D);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CDepth3)

	struct SEnvironment
	{
		SEnvironment()
		{
			CQWKernelBase::Config	config;
			config.m_LogListenersSetup = [](void *) {};
			m_Ok = Kernel::Startup(config) && BaseObject::Startup(CQWBaseObject::Config()) &&
				   CDepth1::RegisterHandler() && CDepth2::RegisterHandler() && CDepth3::RegisterHandler();
		}
		bool	m_Ok = false;
	};
	SEnvironment	&_Env() { static SEnvironment e; return e; }

	template<typename X>
	void	BM_CreateRelease(benchmark::State &state)
	{
		if (!_Env().m_Ok)
		{
			state.SkipWithError("boot failed");
			return;
		}
		for (auto _ : state)
		{
			PBaseObject	o = X::m_Handler->CreateObject();
			benchmark::DoNotOptimize(o.Get());
		}
		state.SetItemsProcessed(state.iterations());
	}
	BENCHMARK_TEMPLATE(BM_CreateRelease, CDepth1)->Threads(1)->Threads(8)->UseRealTime();
	BENCHMARK_TEMPLATE(BM_CreateRelease, CDepth2)->Threads(1)->Threads(8)->UseRealTime();
	BENCHMARK_TEMPLATE(BM_CreateRelease, CDepth3)->Threads(1)->Threads(8)->UseRealTime();

	// A plain structure of CDepth3's size through the kernel allocator.
	struct SPlain { u8 m_Bytes[sizeof(CDepth3)]; SPlain() { memset(m_Bytes, 0, sizeof(m_Bytes)); } };
	void	BM_PlainStruct(benchmark::State &state)
	{
		_Env();
		for (auto _ : state)
		{
			SPlain	*p = Mem::New<SPlain>();
			benchmark::DoNotOptimize(p);
			Mem::Delete(p);
		}
		state.SetItemsProcessed(state.iterations());
	}
	BENCHMARK(BM_PlainStruct)->Threads(1)->Threads(8)->UseRealTime();

	//----------------------------------------------------------------------------

	HBO::TFieldArray<CFloat4>	_Float4s(float seed)
	{
		HBO::TFieldArray<CFloat4>	a;
		for (u32 i = 0; i < 1024; ++i)
			a.PushBack(CFloat4(seed + i, 1.0f, 2.0f, 3.0f));
		return a;
	}

	void	BM_EqualValues(benchmark::State &state)
	{
		const HBO::TFieldArray<CFloat4>	a = _Float4s(0), b = _Float4s(0);
		for (auto _ : state)
			benchmark::DoNotOptimize(HBO::EqualValues(HBO::GenericType_Float4 | HBO::kTypeArrayBit, &a, &b));
		state.SetBytesProcessed(state.iterations() * 1024 * 16);
	}
	BENCHMARK(BM_EqualValues);

	void	BM_Memcmp(benchmark::State &state)
	{
		const HBO::TFieldArray<CFloat4>	a = _Float4s(0), b = _Float4s(0);
		for (auto _ : state)
			benchmark::DoNotOptimize(memcmp(a.Data(), b.Data(), 1024 * 16));
		state.SetBytesProcessed(state.iterations() * 1024 * 16);
	}
	BENCHMARK(BM_Memcmp);

	void	BM_AssignValue(benchmark::State &state)
	{
		const HBO::TFieldArray<CFloat4>	a = _Float4s(0);
		HBO::TFieldArray<CFloat4>		b = _Float4s(1);
		for (auto _ : state)
		{
			HBO::AssignValue(HBO::GenericType_Float4 | HBO::kTypeArrayBit, &b, &a);
			benchmark::DoNotOptimize(b.Data());
		}
		state.SetBytesProcessed(state.iterations() * 1024 * 16);
	}
	BENCHMARK(BM_AssignValue);

	void	BM_Memcpy(benchmark::State &state)
	{
		const HBO::TFieldArray<CFloat4>	a = _Float4s(0);
		HBO::TFieldArray<CFloat4>		b = _Float4s(1);
		for (auto _ : state)
		{
			memcpy(static_cast<void*>(b.Data()), a.Data(), 1024 * 16);
			benchmark::ClobberMemory();
		}
		state.SetBytesProcessed(state.iterations() * 1024 * 16);
	}
	BENCHMARK(BM_Memcpy);

	//----------------------------------------------------------------------------
	// UID lookups in a 10k-object file.

	struct SUIDFile
	{
		PBaseObjectFile		m_File;
		std::vector<u32>	m_UIDs;
		std::unordered_map<u32, void*>	m_Std;
		SUIDFile()
		{
			_Env();
			m_File = HBO::DefaultContext()->FindOrCreateFile(CString("bench/uids.qwfx"));
			for (u32 i = 0; i < 10000; ++i)
			{
				TRefPtr<CDepth1>	o = HBO::CContext::NewObject<CDepth1>(m_File.Get());
				m_UIDs.push_back(o->UID());
				m_Std[o->UID()] = o.Get();
			}
		}
	};
	SUIDFile	&_UIDFile() { static SUIDFile f; return f; }

	void	BM_UIDLookup(benchmark::State &state)
	{
		SUIDFile	&f = _UIDFile();
		const bool	present = state.range(0) != 0;
		u32			i = 0;
		for (auto _ : state)
		{
			const u32	uid = present ? f.m_UIDs[i++ % 10000] : 0x9E3779B9u + i++;
			benchmark::DoNotOptimize(f.m_File->IndexOfUID(uid));
		}
		state.SetItemsProcessed(state.iterations());
	}
	BENCHMARK(BM_UIDLookup)->Arg(1)->Arg(0);

	void	BM_UIDLookupStd(benchmark::State &state)
	{
		SUIDFile	&f = _UIDFile();
		const bool	present = state.range(0) != 0;
		u32			i = 0;
		for (auto _ : state)
		{
			const u32	uid = present ? f.m_UIDs[i++ % 10000] : 0x9E3779B9u + i++;
			benchmark::DoNotOptimize(f.m_Std.find(uid));
		}
		state.SetItemsProcessed(state.iterations());
	}
	BENCHMARK(BM_UIDLookupStd)->Arg(1)->Arg(0);

	//----------------------------------------------------------------------------
	// Linking n objects, each linking to the previous one, into a fresh file.

	void	BM_LinkObjects(benchmark::State &state)
	{
		_Env();
		const u32	n = u32(state.range(0));
		u32			round = 0;
		for (auto _ : state)
		{
			state.PauseTiming();
			TArray<PBaseObject>	objects;
			objects.Reserve(n);
			for (u32 i = 0; i < n; ++i)
			{
				PBaseObject	o = CDepth1::m_Handler->CreateObject();
				o->_SetUID(i + 1);
				if (i != 0)
					static_cast<CDepth1*>(o.Get())->m_Link = static_cast<CDepth1*>(objects[i - 1].Get());
				objects.PushBack(o);
			}
			PBaseObjectFile	file = HBO::DefaultContext()->FindOrCreateFile(CString::Format("bench/link%u.qwfx", round++));
			state.ResumeTiming();
			benchmark::DoNotOptimize(HBO::CInternals::LinkObjects(file.Get(), objects.View(), 0));
			state.PauseTiming();
			objects.Clean();
			file->Unload();
			state.ResumeTiming();
		}
		state.SetItemsProcessed(state.iterations() * n);
	}
	BENCHMARK(BM_LinkObjects)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

	//----------------------------------------------------------------------------
	// FindFile among 1000 files.

	struct SFiles
	{
		HBO::CContext							m_Context;
		std::vector<CString>					m_Paths;
		std::vector<std::string>				m_StdPaths;
		std::unordered_map<std::string, void*>	m_Std;
		std::mutex								m_Lock;
		TArray<PBaseObjectFile>					m_Keep;
		SFiles()
		{
			for (u32 i = 0; i < 1000; ++i)
			{
				m_Paths.push_back(CString::Format("fx/library/effect_%04u.qwfx", i));
				m_StdPaths.push_back(m_Paths.back().Str());
				PBaseObjectFile	f = m_Context.FindOrCreateFile_Pure(m_Paths.back());
				m_Keep.PushBack(f);
				m_Std[m_StdPaths.back()] = f.Get();
			}
		}
	};

	void	BM_FindFile(benchmark::State &state)
	{
		_Env();
		static SFiles	files;
		u32	i = 0;
		for (auto _ : state)
			benchmark::DoNotOptimize(files.m_Context.FindFile_Pure(files.m_Paths[i++ % 1000]).Get());
		state.SetItemsProcessed(state.iterations());
	}
	BENCHMARK(BM_FindFile);

	void	BM_FindFileStd(benchmark::State &state)
	{
		_Env();
		static SFiles	files;
		u32	i = 0;
		for (auto _ : state)
		{
			std::lock_guard<std::mutex>	lock(files.m_Lock);
			benchmark::DoNotOptimize(files.m_Std.find(files.m_StdPaths[i++ % 1000]));
		}
		state.SetItemsProcessed(state.iterations());
	}
	BENCHMARK(BM_FindFileStd);
}
