// The plug-in registry: optional parts of the runtime (compiler back ends,
// image codecs) are plug-in modules that announce the handler they belong to.
//
// A handler (CPluginHandler) is a named, reference-counted list of the modules
// of one kind; the subsystem using such modules creates and registers it.
// Modules may arrive before their handler: they wait in a pending list and are
// handed over when it registers. A module is added statically (AddPlugin, by
// the host) or, on Linux, loaded from a shared library exporting "qw_plugin".
// Loading every library of a directory happens only for a directory the host
// names; nothing is ever loaded from the working directory by default.
//
// The registry has no lock: it changes during library start-up and shut-down,
// on one thread. Messages go to the "Kernel|Plugins" log class.
#pragma once

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_string.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"
#include "kr_file.h"

namespace Flarewisp
{
	class IPluginModule
	{
	public:
		enum EState : u32
		{
			State_NotStarted = 0,
			State_Started = 1,
			State_StartFailed = 2,
		};

		IPluginModule(const CString &handlerName, const char *name, const char *description, u32 major, u32 minor)
		:	m_HandlerName(handlerName), m_Name(name), m_Description(description), m_VersionMajor(major), m_VersionMinor(minor) {}

		virtual bool	Startup() = 0;
		virtual void	Shutdown() = 0;

		// State 1 on success; on failure Shutdown() is called and the state is 2.
		void			StartupModule();
		// Shutdown() only when started; the state returns to 0.
		void			ShutdownModule();
		void			SetOrigin(const CString &path, void *library) { m_Path = path; m_Library = library; }

		// Same name text, same description text (pointer or contents), same major version.
		bool			Equals(const IPluginModule &other) const;

		const CString	&HandlerName() const { return m_HandlerName; }
		const char		*Name() const { return m_Name; }
		const char		*Description() const { return m_Description; }
		u32				VersionMajor() const { return m_VersionMajor; }
		u32				VersionMinor() const { return m_VersionMinor; }
		void			*Library() const { return m_Library; }
		const CString	&Path() const { return m_Path; }
		u32				State() const { return m_State; }

	protected:
		~IPluginModule() = default;		// modules are owned by whoever made them

	private:
		CString			m_HandlerName;
		const char		*m_Name;
		const char		*m_Description;
		u32				m_VersionMajor;
		u32				m_VersionMinor;
		void			*m_Library = nullptr;
		CString			m_Path;
		u32				m_State = State_NotStarted;
	};

	// The library entry point: exported as "qw_plugin".
	typedef IPluginModule	*(*FPluginEntry)();

	class CPluginHandler : public CRefCountedObject
	{
	public:
		explicit CPluginHandler(const CString &handlerName);
		~CPluginHandler() override;

		// Appends the module when its handler name equals this handler's
		// (case-sensitive); logs and returns false otherwise.
		bool			RegisterModule(IPluginModule *module);
		// Removes the first module equal to it (the last takes its place).
		bool			UnregisterModule(IPluginModule *module);

		const CString	&HandlerName() const { return m_HandlerName; }
		TMemoryView<IPluginModule * const>	Modules() const { return m_Modules.View(); }
		// Pops the last module (null when empty), without notification.
		IPluginModule	*PopModule();

	protected:
		virtual void	OnModuleRegistered(IPluginModule *module) {}
		virtual void	OnModuleUnregistered(IPluginModule *module) {}

	private:
		CString					m_HandlerName;
		TArray<IPluginModule*>	m_Modules;
	};
	typedef TRefPtr<CPluginHandler>	PPluginHandler;

	class CPluginsInternals
	{
	public:
		// False (with a warning) when this handler object is already listed.
		static bool		RegisterHandler(CPluginHandler *handler);
		static bool		UnregisterHandler(CPluginHandler *handler);
		static bool		UnregisterHandlerByName(const CString &name);
		static CPluginHandler	*FindHandler(const CString &name);

		// library: the DynamicLibrary handle the module came from, null for a static one.
		static bool		AddPlugin(IPluginModule *module, bool startup, const CString &path, void *library);
		static bool		LoadPlugin(const CString &path, bool startup);
		static bool		UnloadPlugin(IPluginModule *module);
		static bool		UnloadPluginByPath(const CString &path);
		// Loads every ".so" (any case) of a directory the caller names; an empty
		// path loads nothing.
		static void		RegisterPluginsInDirectory(const CString &directory, bool recursive, bool startup);

		static TMemoryView<const PPluginHandler>	Handlers();
		static TMemoryView<IPluginModule * const>	Plugins();
		static TMemoryView<IPluginModule * const>	PendingModules();

		static bool		IsActive();
		static u32		LogClass();
	};

	// Loads the ".so" libraries a walk reports.
	class CPluginDirectoryRegistrar : public CFileDirectoryWalker
	{
	public:
		CPluginDirectoryRegistrar(const CString &root, bool recursive, bool startup);

		void	OnFile(CFilePack *pack, const char *path, u32 nameSlash) override;
		bool	OnDirectory(CFilePack *pack, const char *path, u32 nameSlash) override { return m_Recursive; }

	private:
		bool	m_Recursive;
		bool	m_Startup;
	};
}
