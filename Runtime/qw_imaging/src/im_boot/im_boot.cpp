// The imaging library's boot: the module table and CImagesInternals.
#include "im_imaging.h"
#include "im_codec.h"
#include "im_resource.h"
#include "im_downsample.h"

#include "kr_library_boot.h"
#include "kr_static_config.h"
#include "kr_log.h"
#include "kr_mem.h"

namespace Flarewisp
{
	namespace
	{
		// Starts and stops the library's one module and owns the globals behind its accessors.
		// Startup registers the log class, builds the tables, then creates the codec handler and
		// last the resource handler. Shutdown undoes this from the other end, and the log class
		// goes last because the phase notices still use it. Before Startup and after Shutdown the
		// handler accessors return null and LogClass returns kInvalidIndex.
		const char	*const	kModuleName = "Imaging";

		CImagesInternals	g_ImagesInternals;
		CImagingModule		*const	g_Modules[] = { &g_ImagesInternals, nullptr };
		bool				g_Started = false;

		u32						g_LogClass = kInvalidIndex;
		PImageCodecHandler		g_CodecHandler;		// released at program exit if still set
		CResourceHandlerImage	*g_ResourceHandler = nullptr;
	}

	bool	CQWImaging::Startup(const CQWImagingBase::Config &config)
	{
		return BootLibraryModules<CQWImagingBase>(g_Modules, config, BuildStaticConfigFlags(), g_Started,
												  "Imaging HAS MISMATCHING CORE STATIC BUILD CONFIGURATION",
												  "FAILED BOOTING Imaging");
	}

	bool	CQWImaging::Shutdown() { return ShutdownLibraryModules<CQWImagingBase>(g_Modules, g_Started); }
	bool	CQWImaging::IsStarted() { return g_Started; }

	CImagesInternals	&CImagesInternals::Instance() { return g_ImagesInternals; }
	u32					CImagesInternals::LogClass() { return g_LogClass; }
	CResourceHandlerImage	*CImagesInternals::ResourceHandler() { return g_ResourceHandler; }
	CImageCodecHandler	*CImageCodecHandler::Instance() { return g_CodecHandler.Get(); }

	bool	CImagesInternals::Startup(const Config &config)
	{
		g_LogClass = CLog::RegisterLogClass(kModuleName);
		CLog::NotifyModulePhase(0, g_LogClass, kModuleName);

		// The tables come first: nothing may convert before they exist.
		BuildTables();
		CImageDownsampler::Startup();

		CImageCodecHandler	*codecs = Mem::New<CImageCodecHandler>();
		if (codecs == nullptr)
		{
			g_CodecHandler = nullptr;
			return false;
		}
		// The counted reference in the global keeps the handler alive while it is registered;
		// Shutdown unregisters it before dropping that reference.
		g_CodecHandler = codecs;
		CPluginsInternals::RegisterHandler(codecs);

		CResourceManager	*manager = CResourceManager::Instance();
		CResourceHandlerImage	*images = Mem::New<CResourceHandlerImage>();
		if (images == nullptr)
			return false;
		// A cache without buckets could hold nothing: refuse to start.
		if (!images->Setup() || manager == nullptr || !manager->Mapper().RegisterHandler<CImage>(images))
		{
			// g_ResourceHandler is still unset here, so no accessor can hand out the deleted
			// object.
			Mem::Delete(images);
			return false;
		}
		// Set after registration has succeeded: Shutdown takes a non-null pointer to mean that
		// there is a handler to unregister.
		g_ResourceHandler = images;

		CLog::NotifyModulePhase(1, g_LogClass, kModuleName);
		m_Started = true;
		return true;
	}

	void	CImagesInternals::Shutdown()
	{
		CLog::NotifyModulePhase(2, g_LogClass, kModuleName);
		m_Started = false;
		if (g_ResourceHandler != nullptr)
		{
			CResourceManager	*manager = CResourceManager::Instance();
			if (manager != nullptr)
				manager->Mapper().UnregisterHandler<CImage>(g_ResourceHandler);
			// A plain owning pointer, so it is deleted by hand, and after the mapper has let go of
			// it. Without a manager there is nothing to unregister from, but the memory is still
			// freed.
			Mem::Delete(g_ResourceHandler);
			g_ResourceHandler = nullptr;
		}
		if (g_CodecHandler != nullptr)
		{
			CPluginsInternals::UnregisterHandler(g_CodecHandler.Get());
			g_CodecHandler = nullptr;
		}
		CImageDownsampler::Shutdown();
		CLog::NotifyModulePhase(3, g_LogClass, kModuleName);
		if (g_LogClass != kInvalidIndex)
			CLog::UnregisterLogClass(g_LogClass, kModuleName);
		g_LogClass = kInvalidIndex;
	}
}
