// What a user of the plug-in waits for: the runtime's boot inside Godot, file
// reads through Godot's files, image loads from Godot textures and the
// project file's load, each beside the landed alternative in the same binary
// (the headless host's boot of the same libraries, the kernel's C-library
// file system on the same file, a plain swizzle over the same pixels).
#include "qw_godot_env.h"

#include "internal/qw_file_system.h"
#include "internal/qw_project_settings.h"
#include "internal/qw_startup.h"

#include "kr_file_controller.h"
#include "kr_kernel.h"
#include "kr_log.h"
#include "kr_mem.h"
#include "kr_plugins.h"
#include "kr_resources.h"

#include "hbo_context.h"
#include "im_image.h"
#include "ps_project_settings.h"

#include "cbvm_backend.h"
#include "RivudIrede_Classes.h"

#include <benchmark/benchmark.h>

#include <godot/classes/image.hpp>

#include "standin/images.hpp"
#include "standin/resources.hpp"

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

	// The runtime started inside the stand-in over a "res://" folder of its own.
	class CStartedFixture : public benchmark::Fixture
	{
	public:
		void	SetUp(const benchmark::State &) override
		{
			if (!QwGodotTest::EnterGodot())
				return;
			m_Folder = std::make_unique<QwGodotTest::CResourceFolder>();
			m_Started = flarewisp_startup();
		}

		void	TearDown(const benchmark::State &) override
		{
			if (m_Started)
				flarewisp_shutdown();
			m_Started = false;
			m_Folder.reset();
		}

		std::unique_ptr<QwGodotTest::CResourceFolder>	m_Folder;
		bool	m_Started = false;
	};

	// Reading a 4 MiB file whole: through Godot's FileAccess, and through the
	// C library, with the runtime started inside the stand-in.
	class CBufferizeFixture : public CStartedFixture
	{
	public:
		static constexpr u32	kSize = 4u << 20;

		void	SetUp(const benchmark::State &state) override
		{
			CStartedFixture::SetUp(state);
			if (!m_Folder)
				return;
			std::string	bytes(kSize, '\0');
			for (u32 i = 0; i < kSize; ++i)
				bytes[i] = char(i * 2654435761u >> 24);
			m_Folder->Write("res://bench/big.bin", bytes);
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


	// A 2048 x 2048 RGBA8 texture as the runtime loads it (Godot's read-back,
	// the BGRA8 conversion), and the plain swizzle of the same bytes.
	constexpr int64_t	kSide = 2048;
	constexpr u64		kTextureBytes = u64(kSide) * kSide * 4;

	standin::Ref<standin::Image>	_TextureImage()
	{
		standin::PackedByteArray	bytes;
		bytes.resize(int64_t(kTextureBytes));
		for (u64 i = 0; i < kTextureBytes; ++i)
			bytes.ptrw()[i] = u8(i * 2654435761u >> 24);
		return standin::Image::create(kSide, kSide, false, standin::Image::FORMAT_RGBA8, bytes);
	}

	BENCHMARK_DEFINE_F(CStartedFixture, BM_ImageLoadRGBA8)(benchmark::State &state)
	{
		if (!m_Started)
		{
			state.SkipWithError("no runtime");
			return;
		}
		standin::ResourceLoader::get()->provide("res://fx/big.png", standin::ImageTexture::create_from_image(_TextureImage()));
		QWFileSystemController::Of(File::DefaultFileSystem())->SetPackRoot(godot::String("res://fx"));
		CResourceManager	*manager = CResourceManager::Instance();
		CMessageStream		messages;
		for (auto _ : state)
		{
			TResourcePtr<CImage>	image = manager->Load<CImage>(CString("big.png"), false, SResourceLoadControl(), messages);
			if (image.Null())
			{
				state.SkipWithError("load failed");
				break;
			}
			benchmark::DoNotOptimize(image->m_Frames[0].m_Maps[0].m_RawData->Data()[kTextureBytes / 2]);
		}
		standin::ResourceLoader::get()->withdraw("res://fx/big.png");
		state.SetBytesProcessed(s64(state.iterations() * kTextureBytes));
		state.SetLabel("Load<CImage>, 2048 x 2048 RGBA8 to BGRA8");
	}
	BENCHMARK_REGISTER_F(CStartedFixture, BM_ImageLoadRGBA8)->Unit(benchmark::kMillisecond);

	void	BM_SwizzleRGBA8(benchmark::State &state)
	{
		const standin::Ref<standin::Image>	image = _TextureImage();
		const u8			*source = image->ptr();
		std::vector<u8>		destination(kTextureBytes);
		for (auto _ : state)
		{
			for (u64 i = 0; i < kTextureBytes; i += 4)
			{
				destination[i + 0] = source[i + 2];
				destination[i + 1] = source[i + 1];
				destination[i + 2] = source[i + 0];
				destination[i + 3] = source[i + 3];
			}
			benchmark::DoNotOptimize(destination.data());
		}
		state.SetBytesProcessed(s64(state.iterations() * kTextureBytes));
		state.SetLabel("plain swizzle, same bytes");
	}
	BENCHMARK(BM_SwizzleRGBA8)->Unit(benchmark::kMillisecond);

	// The project file: load_ifn (read through Godot, parsed, applied,
	// mounted, then unmounted), and the settings reader alone through the
	// C-library file system.
	const char	kProject[] =
		"Version = 2.0.0.1;\n"
		"CProjectSettings\t$00000001\n{\n\tGeneral = \"$00000002\";\n}\n"
		"CProjectSettingsGeneral\t$00000002\n{\n\tRootDir = \"Assets\";\n}\n";

	BENCHMARK_DEFINE_F(CStartedFixture, BM_ProjectLoadIfn)(benchmark::State &state)
	{
		if (!m_Started)
		{
			state.SkipWithError("no runtime");
			return;
		}
		m_Folder->Write("res://fx/FlarewispProject.qwproj", kProject);
		for (auto _ : state)
		{
			QWProjectSettings	settings(true);
			settings.m_SourcePack = CString("res://fx/FlarewispProject.qwproj");
			if (!settings.load_ifn())
			{
				state.SkipWithError("load failed");
				break;
			}
		}
		CProjectSettings::ResetGlobals();
		state.SetLabel("QWProjectSettings::load_ifn");
	}
	BENCHMARK_REGISTER_F(CStartedFixture, BM_ProjectLoadIfn)->Unit(benchmark::kMicrosecond);

	BENCHMARK_DEFINE_F(CStartedFixture, BM_ProjectLoadFromPathLibC)(benchmark::State &state)
	{
		if (!m_Started)
		{
			state.SkipWithError("no runtime");
			return;
		}
		m_Folder->Write("res://fx/FlarewispProject.qwproj", kProject);
		CFileSystem_LibC	fileSystem;
		fileSystem.MountPack(CString(m_Folder->Root().c_str()), CString(), true);
		CResourceManager	manager(&fileSystem);
		HBO::CContext		context(&manager);
		for (auto _ : state)
		{
			if (CProjectSettings::LoadFromPath(CString("fx/FlarewispProject.qwproj"), &context) == nullptr)
			{
				state.SkipWithError("load failed");
				break;
			}
			context.UnloadAllFiles();
		}
		state.SetLabel("CProjectSettings::LoadFromPath, C library");
	}
	BENCHMARK_REGISTER_F(CStartedFixture, BM_ProjectLoadFromPathLibC)->Unit(benchmark::kMicrosecond);
}
