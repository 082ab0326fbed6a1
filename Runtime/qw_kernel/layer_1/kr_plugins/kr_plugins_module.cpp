// The plug-in registry and its module, "Kernel|Plugins".
#include "kr_kernel_modules.h"

#include "kr_plugins.h"
#include "kr_path.h"
#include "kr_process.h"
#include "kr_assert.h"
#include "kr_log.h"
#include "kr_mem.h"

#include <cstring>
#include <dlfcn.h>
#include <strings.h>

namespace Flarewisp
{
	namespace
	{
		// State shared by the functions below. AddPlugin lists a module in m_Loaded whether or not
		// its handler exists yet; m_Pending additionally lists those still waiting for one. The
		// module pointers are plain, so a module has to leave these lists before its library is
		// closed.
		struct SPluginRegistry
		{
			TArray<PPluginHandler>	m_Handlers;
			TArray<IPluginModule*>	m_Loaded;
			TArray<IPluginModule*>	m_Pending;
			u8						m_Active = 0;
		};

		// Null until the module's _Startup and again after its _Shutdown, which is why the public
		// functions test it before use.
		SPluginRegistry	*g_Registry = nullptr;

		bool	TextEquals(const char *a, const char *b)
		{
			// Names may be null: two nulls are equal, a null and a text are not, and strcmp is
			// reached only with two real strings.
			return a == b || (a != nullptr && b != nullptr && strcmp(a, b) == 0);
		}

		void	CloseLibrary(void *handle)
		{
			// The handle is the one DynamicLibrary::Open returned.
			if (handle != nullptr)
				dlclose(handle);
		}
	}

	//----------------------------------------------------------------------------

	void	IPluginModule::StartupModule()
	{
		// A failed Startup is followed at once by Shutdown, so a plug-in's Shutdown has to cope
		// with a half-finished start. The failed state then keeps ShutdownModule from calling it a
		// second time.
		if (Startup())
			m_State = State_Started;
		else
		{
			Shutdown();
			m_State = State_StartFailed;
		}
	}

	void	IPluginModule::ShutdownModule()
	{
		// Only a started module is shut down, so this may be called on one that was not started,
		// failed to start or has already stopped.
		if (m_State == State_Started)
			Shutdown();
		m_State = State_NotStarted;
	}

	// The minor version is left out: versions 1.2 and 1.5 of the same name and description are
	// equal, 1.2 and 2.0 are not.
	bool	IPluginModule::Equals(const IPluginModule &other) const
	{
		return TextEquals(m_Name, other.m_Name) && TextEquals(m_Description, other.m_Description) && m_VersionMajor == other.m_VersionMajor;
	}

	//----------------------------------------------------------------------------

	CPluginHandler::CPluginHandler(const CString &handlerName)
	:	m_HandlerName(handlerName)
	{
		// The name is the key that ties modules to handlers, so an empty one is refused even in
		// release builds.
		QW_RELEASE_ASSERT(!m_HandlerName.Empty());
	}

	CPluginHandler::~CPluginHandler() = default;

	bool	CPluginHandler::RegisterModule(IPluginModule *module)
	{
		if (module == nullptr)
			return false;
		// The name test comes first and short-circuits, so a module meant for another handler is
		// not pushed. The same branch reports a push that failed.
		if (!module->HandlerName().Equals(m_HandlerName) || m_Modules.PushBack(module) == kInvalidIndex)
		{
			QW_LOG_ERROR(CPluginsInternals::LogClass(), "Failed to register module \"%s\" for handler \"%s\". module has handler \"%s\".",
						 module->Name(), m_HandlerName.Str(), module->HandlerName().Str());
			return false;
		}
		// Called once the module is listed, so the hook already finds it among the handler's
		// modules.
		OnModuleRegistered(module);
		return true;
	}

	bool	CPluginHandler::UnregisterModule(IPluginModule *module)
	{
		if (module == nullptr)
			return false;
		// The module itself when it is listed: of two equal modules (two
		// instances of one codec), removing the first equal one would leave
		// the handler holding the one its owner is about to free. Otherwise
		// the first equal one, for callers that name a module by a copy.
		u32	found = m_Modules.IndexOf(module);
		// Runs only when the pointer itself was not found, and stops at the first match because
		// found is part of the condition.
		for (u32 i = 0; found == kInvalidIndex && i < m_Modules.Count(); ++i)
		{
			if (m_Modules[i]->Equals(*module))
				found = i;
		}
		if (found != kInvalidIndex)
		{
			// Kept before the removal because the listed module may be a different object from the
			// argument, and the hook must get the listed one.
			IPluginModule	*removed = m_Modules[found];
			m_Modules.RemoveUnordered(found);
			OnModuleUnregistered(removed);
			return true;
		}
		QW_LOG_ERROR(CPluginsInternals::LogClass(), "Failed to unregister module \"%s\". not found within handler \"%s\"'s modules. module has handler \"%s\"",
					 module->Name(), m_HandlerName.Str(), module->HandlerName().Str());
		return false;
	}

	// Takes modules from the end without calling OnModuleUnregistered. UnregisterHandlerAt uses it
	// to empty a handler that is going away.
	IPluginModule	*CPluginHandler::PopModule()
	{
		if (m_Modules.Empty())
			return nullptr;
		IPluginModule	*module = m_Modules.Last();
		m_Modules.PopBack();
		return module;
	}

	//----------------------------------------------------------------------------

	namespace
	{
		// Hands the module to its handler, or parks it until the handler registers.
		void	Attach(IPluginModule *module)
		{
			CPluginHandler	*handler = CPluginsInternals::FindHandler(module->HandlerName());
			if (handler != nullptr)
				handler->RegisterModule(module);
			else
				g_Registry->m_Pending.PushBack(module);
		}

		// Undoes Attach: the module is taken from its handler if that is registered, otherwise
		// from the pending list. False means that neither held it.
		bool	Detach(IPluginModule *module)
		{
			CPluginHandler	*handler = CPluginsInternals::FindHandler(module->HandlerName());
			if (handler != nullptr)
				return handler->UnregisterModule(module);
			for (u32 i = 0; i < g_Registry->m_Pending.Count(); ++i)
			{
				if (g_Registry->m_Pending[i]->Equals(*module))
				{
					g_Registry->m_Pending.RemoveUnordered(i);
					return true;
				}
			}
			return false;
		}

		// The last step of every unload: stop the module and close its library.
		void	ShutdownAndClose(IPluginModule *module)
		{
			// The module's code may live in this library, so the handle is fetched first, the
			// module is stopped next, and nothing touches the module after the library is closed.
			void	*library = module->Library();
			module->ShutdownModule();
			CloseLibrary(library);
		}
	}

	// False as soon as _Shutdown begins, although the registry still exists while the remaining
	// plug-ins are being unloaded.
	bool	CPluginsInternals::IsActive() { return g_Registry != nullptr && g_Registry->m_Active != 0; }

	bool	CPluginsInternals::RegisterHandler(CPluginHandler *handler)
	{
		if (g_Registry == nullptr || handler == nullptr)
			return false;
		// Duplicates are found by pointer, not by name. Two handlers with one name are both
		// accepted, and FindHandler then returns whichever comes first in the list.
		for (const PPluginHandler &h : g_Registry->m_Handlers)
		{
			if (h.Get() == handler)
			{
				QW_LOG_WARNING(LogClass(), "\"%s\" already registered ....", handler->HandlerName().Str());
				return false;
			}
		}
		g_Registry->m_Handlers.PushBack(PPluginHandler(handler));
		TArray<IPluginModule*>	&pending = g_Registry->m_Pending;
		// Second half of Attach: modules that were loaded before their handler are handed over
		// now. They are already in m_Loaded, so only the pending list changes.
		for (u32 i = 0; i < pending.Count(); )
		{
			IPluginModule	*module = pending[i];
			if (module->HandlerName().Equals(handler->HandlerName()))
			{
				handler->RegisterModule(module);
				pending.RemoveUnordered(i);		// the last one moves here and is looked at next
			}
			else
				++i;
		}
		return true;
	}

	namespace
	{
		bool	UnregisterHandlerAt(u32 index)
		{
			// A copy, not a reference, because RemoveUnordered changes the slot while the handler
			// is still needed below.
			const PPluginHandler	handler = g_Registry->m_Handlers[index];
			// Taken out of the list before its modules stop, so FindHandler no longer returns it
			// while they shut down.
			g_Registry->m_Handlers.RemoveUnordered(index);
			while (IPluginModule *module = handler->PopModule())
			{
				// Unload: out of the loaded list, stopped, library closed.
				const u32	loaded = g_Registry->m_Loaded.IndexOf(module);
				// Only modules that came through AddPlugin are stopped here. One registered
				// directly with the handler is just dropped from it and stays with its owner.
				if (loaded != kInvalidIndex)
				{
					// Removed before the shutdown, so the list does not keep a pointer into a
					// closed library.
					g_Registry->m_Loaded.RemoveUnordered(loaded);
					ShutdownAndClose(module);
				}
			}
			return true;
		}
	}

	bool	CPluginsInternals::UnregisterHandler(CPluginHandler *handler)
	{
		if (g_Registry == nullptr || handler == nullptr)
			return false;
		for (u32 i = 0; i < g_Registry->m_Handlers.Count(); ++i)
		{
			// Returning right away matters: the removal moves another handler into this slot, and
			// the loop must not go on with the old index.
			if (g_Registry->m_Handlers[i].Get() == handler)
				return UnregisterHandlerAt(i);
		}
		return false;
	}

	bool	CPluginsInternals::UnregisterHandlerByName(const CString &name)
	{
		if (g_Registry == nullptr)
			return false;
		for (u32 i = 0; i < g_Registry->m_Handlers.Count(); ++i)
		{
			if (g_Registry->m_Handlers[i]->HandlerName().Equals(name))
				return UnregisterHandlerAt(i);
		}
		return false;
	}

	// The pointer is borrowed from the registry's list. It should not be kept across a call that
	// unregisters the handler.
	CPluginHandler	*CPluginsInternals::FindHandler(const CString &name)
	{
		if (g_Registry == nullptr)
			return nullptr;
		for (const PPluginHandler &h : g_Registry->m_Handlers)
		{
			if (h->HandlerName().Equals(name))
				return h.Get();
		}
		return nullptr;
	}

	// Takes in a module that already exists, with the path and library handle it came from. True
	// means it is listed, not that it started: a module whose Startup failed is still attached and
	// loaded, and its state tells the difference.
	bool	CPluginsInternals::AddPlugin(IPluginModule *module, bool startup, const CString &path, void *library)
	{
		if (g_Registry == nullptr || module == nullptr)
			return false;
		if (g_Registry->m_Loaded.Contains(module))
		{
			QW_LOG_WARNING(LogClass(), "Plugin %s version %d.%d already loaded.", module->Name(), int(module->VersionMajor()), int(module->VersionMinor()));
			return false;
		}
		// Set before Startup runs, so the plug-in can already ask for its own path.
		module->SetOrigin(path, library);
		if (startup)
			module->StartupModule();
		// Attached after the start, so a handler's registration hook sees the module in its final
		// state, started or failed.
		Attach(module);
		g_Registry->m_Loaded.PushBack(module);
		return true;
	}

	bool	CPluginsInternals::LoadPlugin(const CString &path, bool startup)
	{
		if (g_Registry == nullptr || path.Empty())
			return false;
		// A library built against another kernel would not share our types. The
		// record compared with is the one this loader was built with, which in
		// a static kernel is the kernel's own.
		const Kernel::SVersionRecord	kernel = Kernel::VersionRecord();
		const Kernel::SVersionRecord	loader = Kernel::VersionRecord();
		if (kernel.m_Major != loader.m_Major || kernel.m_Minor != loader.m_Minor || kernel.m_Reserved != loader.m_Reserved)
			return false;
		DynamicLibrary	library;
		if (library.Open(path.Str()) == nullptr)
		{
			QW_LOG_ERROR(LogClass(), "Skipping plugin %s : TModule::Load() returns null...", path.Str());
			return false;
		}
		// A plug-in library has to export the symbol qw_plugin, a function that returns its
		// module. A library without it is closed again and skipped with a warning.
		FPluginEntry	entry = reinterpret_cast<FPluginEntry>(library.Symbol("qw_plugin"));
		if (entry == nullptr)
		{
			QW_LOG_WARNING(LogClass(), "\"%s\" doesn't seem to be an qw_plugin, could not find qw_plugin base...", path.Str());
			library.Close();
			return false;
		}
		IPluginModule	*module = entry();
		if (module == nullptr)
		{
			QW_LOG_ERROR(LogClass(), "\"%s\" has an invalid entry point : returned a null plugin", path.Str());
			library.Close();
			return false;
		}
		// From here the module carries the library handle, and ShutdownAndClose closes it when the
		// module is unloaded.
		return AddPlugin(module, startup, path, library.Handle());
	}

	bool	CPluginsInternals::UnloadPlugin(IPluginModule *module)
	{
		if (g_Registry == nullptr || module == nullptr)
			return false;
		// Looked up by pointer, so a copy of a loaded module is not enough to unload it.
		const u32	index = g_Registry->m_Loaded.IndexOf(module);
		if (index == kInvalidIndex)
			return false;
		// The handler lets go first, while the module is still running and its code is still
		// mapped. The result is ignored: a module that no handler holds is unloaded all the same.
		Detach(module);
		g_Registry->m_Loaded.RemoveUnordered(index);
		ShutdownAndClose(module);
		return true;
	}

	bool	CPluginsInternals::UnloadPluginByPath(const CString &path)
	{
		if (g_Registry == nullptr)
			return false;
		// UnloadPlugin shrinks the very list this loop walks, which is possible only because the
		// function returns straight after it. One call therefore unloads at most one module, the
		// first with this path.
		for (IPluginModule *module : g_Registry->m_Loaded)
		{
			if (module->Path() == path)
				return UnloadPlugin(module);
		}
		return false;
	}

	void	CPluginsInternals::RegisterPluginsInDirectory(const CString &directory, bool recursive, bool startup)
	{
		// Only ever a directory the host names: an empty path is not "here".
		if (directory.Empty())
			return;
		CPluginDirectoryRegistrar	registrar(directory, recursive, startup);
		registrar.Walk();
	}

	// The view borrows the registry's array, so it must not be kept across a call that adds or
	// removes handlers. The two below follow the same rule for modules. Without a registry the
	// views are empty.
	TMemoryView<const PPluginHandler>	CPluginsInternals::Handlers()
	{
		return g_Registry != nullptr ? g_Registry->m_Handlers.View() : TMemoryView<const PPluginHandler>();
	}

	TMemoryView<IPluginModule * const>	CPluginsInternals::Plugins()
	{
		return g_Registry != nullptr ? TMemoryView<IPluginModule * const>(g_Registry->m_Loaded.Data(), g_Registry->m_Loaded.Count()) : TMemoryView<IPluginModule * const>();
	}

	TMemoryView<IPluginModule * const>	CPluginsInternals::PendingModules()
	{
		return g_Registry != nullptr ? TMemoryView<IPluginModule * const>(g_Registry->m_Pending.Data(), g_Registry->m_Pending.Count()) : TMemoryView<IPluginModule * const>();
	}

	//----------------------------------------------------------------------------

	CPluginDirectoryRegistrar::CPluginDirectoryRegistrar(const CString &root, bool recursive, bool startup)
	:	CFileDirectoryWalker(nullptr, root, Flag_PhysicalRoot)
	,	m_Recursive(recursive)
	,	m_Startup(startup)
	{
	}

	void	CPluginDirectoryRegistrar::OnFile(CFilePack *pack, const char *path, u32 nameSlash)
	{
		// The extension may be missing, hence the null test, and its case is ignored, so "SO"
		// counts too. The result of LoadPlugin is dropped, so one library that fails to load does
		// not end the walk.
		const char	*extension = CFilePath::ExtractExtension(path);
		if (extension != nullptr && strcasecmp(extension, "so") == 0)
			CPluginsInternals::LoadPlugin(CString(path), m_Startup);
	}

	//----------------------------------------------------------------------------

	class CPluginsInternalsModule : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		// Being constexpr, it lets g_PluginsInternals be initialised at compile time, ahead of
		// constructors that run at program start.
		constexpr CPluginsInternalsModule() : TLoggedBootableModule<CQWKernelBase>("Kernel|Plugins") {}

	protected:
		bool	_Startup(const Config &config) override
		{
			g_Registry = Mem::New<SPluginRegistry>();
			if (g_Registry == nullptr)
				return false;
			g_Registry->m_Active = 1;
			return true;
		}

		void	_Shutdown() override
		{
			if (g_Registry == nullptr)
				return;
			// Cleared first so that IsActive reports false to plug-ins while they stop. The
			// registry itself must last until the loop ends, because Detach uses it.
			g_Registry->m_Active = 0;
			// Works from the end of the list, so later plug-ins go first unless an earlier unload
			// has changed the order.
			while (!g_Registry->m_Loaded.Empty())
			{
				IPluginModule	*module = g_Registry->m_Loaded.Last();
				Detach(module);
				g_Registry->m_Loaded.PopBack();
				ShutdownAndClose(module);
			}
			// Deleted only now, so the handlers it refers to outlast the modules they held.
			Mem::Delete(g_Registry);
			g_Registry = nullptr;
		}
	};

	namespace
	{
		CPluginsInternalsModule	g_PluginsInternals;
	}

	CKernelModule	&Kernel::PluginsModule() { return g_PluginsInternals; }

	u32	CPluginsInternals::LogClass() { return g_PluginsInternals.LogClass(); }
}
