// The kernel modules of this folder: "Kernel|Compression" (only its log class)
// and "Kernel|Filesystem", which creates, installs and destroys the controller.
#include "kr_kernel_modules.h"

#include "kr_file.h"
#include "kr_file_controller.h"
#include "kr_compress.h"
#include "kr_log.h"

namespace Flarewisp
{
	class CCompressionInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		// Being constexpr, it lets the global instance be initialised at compile time, before any
		// dynamic initialiser runs.
		constexpr CCompressionInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|Compression") {}

	protected:
		bool	_Startup(const Config &config) override { return true; }
		void	_Shutdown() override {}
	};

	namespace
	{
		CCompressionInternals	g_CompressionInternals;
	}

	CKernelModule	&Kernel::CompressionModule() { return g_CompressionInternals; }

	u32	CCompressor::LogClass() { return g_CompressionInternals.LogClass(); }

	//----------------------------------------------------------------------------

	namespace
	{
		File::FFileSystemFactory	g_FileSystemFactory = nullptr;
		IFileSystem					*g_FileSystem = nullptr;
	}

	class CFileInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		constexpr CFileInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|Filesystem") {}

	protected:
		bool	_Startup(const Config &config) override
		{
			// A null factory in the config selects the C-library controller, so the pointer called
			// next is not null.
			File::SetFileSystemFactory(config.m_FileSystemFactory);
			IFileSystem	*fileSystem = g_FileSystemFactory();
			if (fileSystem == nullptr)
			{
				QW_LOG_ERROR(LogClass(), "Could not create default file-system");
				return false;
			}
			g_FileSystem = fileSystem;
			return true;
		}

		void	_Shutdown() override
		{
			// Packs are unmounted while the controller still exists. Clearing the pointer at the
			// end makes later calls to DefaultFileSystem() log an error and return null.
			if (g_FileSystem != nullptr)
				g_FileSystem->UnmountAllPacks();
			CFileStats::Shutdown();
			File::DestroyFileSystem(g_FileSystem);
			g_FileSystem = nullptr;
		}
	};

	namespace
	{
		CFileInternals	g_FileInternals;
	}

	CKernelModule	&Kernel::FileModule() { return g_FileInternals; }

	u32	File::LogClass() { return g_FileInternals.LogClass(); }

	IFileSystem	*File::DefaultFileSystem()
	{
		if (g_FileSystem == nullptr)
			QW_LOG_ERROR(LogClass(), "Accessing file system controller outside kr_file's valid initialization scope.");
		return g_FileSystem;
	}

	void	File::SetFileSystemFactory(FFileSystemFactory factory)
	{
		g_FileSystemFactory = factory != nullptr ? factory : &CFileSystem_LibC::Create;
	}

	// Takes ownership of the given controller; null asks the factory for a new one, choosing the
	// default factory if none was set. The replacement is installed before the previous controller
	// is destroyed, and passing the current one again leaves it alive.
	void	File::SetDefaultFileSystem(IFileSystem *fileSystem)
	{
		if (fileSystem == nullptr)
		{
			if (g_FileSystemFactory == nullptr)
				SetFileSystemFactory(nullptr);
			fileSystem = g_FileSystemFactory();
		}
		IFileSystem	*previous = g_FileSystem;
		g_FileSystem = fileSystem;
		if (previous != fileSystem)
			DestroyFileSystem(previous);
	}

	// The destructor call and the raw free are separate steps, so a controller from any factory
	// must come from an allocation that Mem::_RawFree accepts with these same arguments.
	void	File::DestroyFileSystem(IFileSystem *fileSystem)
	{
		if (fileSystem == nullptr)
			return;
		fileSystem->~IFileSystem();
		Mem::_RawFree(fileSystem, Mem::Alloc_Default, Mem::AllocFlag_Object);
	}
}
