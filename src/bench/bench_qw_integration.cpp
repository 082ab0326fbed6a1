// What a user of the plug-in waits for: the runtime's boot inside Godot and
// file reads through Godot's files, each beside the landed alternative in the
// same binary (the headless host's boot of the same libraries, the kernel's
// C-library file system on the same file).
#include "qw_godot_env.h"

#include "internal/qw_file_system.h"
#include "internal/qw_startup.h"

#include "kr_file_controller.h"
#include "kr_kernel.h"
#include "kr_log.h"
#include "kr_mem.h"
#include "kr_plugins.h"

#include "cbvm_backend.h"
#include "RivudIrede_Classes.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace Flarewisp;

namespace
{
	void	_NoListener(void *) {}

	// The plug-in's boot and shutdown, every step.
	void	BM_PluginStartupShutdown(benchmark::State &state)
	{
		if (!QwGodotTest::EnterGodot())
		{
			state.SkipWithError("no Godot stand-in");
			return;
		}
		for (auto _ : state)
		{
			if (!flarewisp_startup())
			{
				state.SkipWithError("start-up failed");
				break;
			}
			flarewisp_shutdown();
		}
		state.SetLabel("flarewisp_startup + flarewisp_shutdown");
	}
	BENCHMARK(BM_PluginStartupShutdown)->Unit(benchmark::kMillisecond)->Iterations(5);

	// The headless host's boot of the same libraries: default kernel record
	// (no listener, the C-library file system), the CPU VM and the baker's classes.
	void	BM_HostBoot(benchmark::State &state)
	{
		CQWKernelBase::Config	kernelConfig;
		kernelConfig.m_LogListenersSetup = &_NoListener;
		// The plug-in's table with the host's kernel record: the other
		// libraries' records are the host's defaults too.
		const TMemoryView<SLibrary>	pluginLibraries = QWStartup::RuntimeLibraries();
		std::vector<SLibrary>		libraries(pluginLibraries.begin(), pluginLibraries.end());
		libraries[0].m_Config = &kernelConfig;
		const u32	count = u32(libraries.size());
		for (auto _ : state)
		{
			if (!StartLibraries(libraries.data(), count, stderr))
			{
				state.SkipWithError("boot failed");
				StopLibraries(libraries.data(), count, stderr);
				break;
			}
			CCompilerBackendCPU_VM	*cpuVM = CCompilerBackendCPU_VM::GetOrCreate();
			CPluginsInternals::AddPlugin(cpuVM, true, CString(CCompilerBackendCPU_VM::kPluginPath), nullptr);
			RegisterBakerClasses();
			UnregisterBakerClasses();
			CPluginsInternals::UnloadPlugin(cpuVM);
			CCompilerBackendCPU_VM::Destroy();
			StopLibraries(libraries.data(), count, stderr);
		}
		state.SetLabel("host-style boot, same libraries");
	}
	BENCHMARK(BM_HostBoot)->Unit(benchmark::kMillisecond)->Iterations(5);

	// Reading a 4 MiB file whole: through Godot's FileAccess, and through the
	// C library, with the runtime started inside the stand-in.
	class CBufferizeFixture : public benchmark::Fixture
	{
	public:
		static constexpr u32	kSize = 4u << 20;

		void	SetUp(const benchmark::State &) override
		{
			if (!QwGodotTest::EnterGodot())
				return;
			m_Folder = std::make_unique<QwGodotTest::CResourceFolder>();
			std::string	bytes(kSize, '\0');
			for (u32 i = 0; i < kSize; ++i)
				bytes[i] = char(i * 2654435761u >> 24);
			m_Folder->Write("res://bench/big.bin", bytes);
			m_Started = flarewisp_startup();
		}

		void	TearDown(const benchmark::State &) override
		{
			if (m_Started)
				flarewisp_shutdown();
			m_Started = false;
			m_Folder.reset();
		}

		void	Run(benchmark::State &state, IFileSystem *fileSystem, const CString &path)
		{
			if (!m_Started || fileSystem == nullptr)
			{
				state.SkipWithError("no runtime");
				return;
			}
			for (auto _ : state)
			{
				u32	size = 0;
				u8	*bytes = fileSystem->Bufferize(path, &size, true);
				if (bytes == nullptr || size != kSize)
				{
					state.SkipWithError("read failed");
					Mem::_RawFree(bytes);
					break;
				}
				benchmark::DoNotOptimize(bytes[size / 2]);
				Mem::_RawFree(bytes);
			}
			state.SetBytesProcessed(s64(state.iterations()) * kSize);
		}

		std::unique_ptr<QwGodotTest::CResourceFolder>	m_Folder;
		bool	m_Started = false;
	};

	BENCHMARK_DEFINE_F(CBufferizeFixture, BM_BufferizeGodot)(benchmark::State &state)
	{
		Run(state, File::DefaultFileSystem(), CString("res://bench/big.bin"));
	}
	BENCHMARK_REGISTER_F(CBufferizeFixture, BM_BufferizeGodot)->Unit(benchmark::kMicrosecond);

	BENCHMARK_DEFINE_F(CBufferizeFixture, BM_BufferizeLibC)(benchmark::State &state)
	{
		CFileSystem_LibC	fileSystem;
		Run(state, &fileSystem, CString(m_Folder ? m_Folder->Path("res://bench/big.bin").c_str() : ""));
	}
	BENCHMARK_REGISTER_F(CBufferizeFixture, BM_BufferizeLibC)->Unit(benchmark::kMicrosecond);
}
