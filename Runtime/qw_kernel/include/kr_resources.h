// Resources: typed handlers, the type-id table and the resource manager.
//
// Each resource type (images, meshes, rectangle lists, font metrics, ...) has
// one IResourceHandler, implemented by the subsystem that knows the type and
// registered under the type's id. Ids come from TResourceRouter<T>: 1, 2, ...
// in order of first use in the process, never 0.
//
// The global CResourceManager ("Kernel|Resources") holds the file system in
// use, the id-to-handler table (SResourceMapper) and an optional path-remap
// delegate the host may install. CResourceManager::Load<T> remaps the path,
// asks the handler and returns a TResourcePtr<T>: a counted reference to the
// resource and the manager that loaded it; TResourcePtr::Clear hands the
// resource back to its handler. A file already resolved to its pack loads
// by its SFilePackPath, without remapping.
//
// A path travels with the caller's physical-path flag: clear for a virtual
// path, relative to the mounted packs (what effects, their descriptors and
// samplers name resources by), set for a host path, which the handler finds
// inside the mounted pack whose root holds it.
//
// A caller that waits on a load hands it an SResourceLoadStatus and waits with
// IResourceHandler::SyncWait (profiler scope "IResourceHandler::SyncWait").
// Every load here completes before it returns, so the wait ends at once.
//
// The mapper's lock is held while the broadcasts call the handlers: a handler
// must not call back into the mapper from those callbacks.
#pragma once

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_string.h"
#include "kr_locks.h"
#include "kr_message_stream.h"

#include <atomic>

namespace Flarewisp
{
	class IFileSystem;
	class CResourceManager;
	struct SFilePackPath;

	// The two load flags handed to a handler.
	struct SResourceLoadControl
	{
		u8		m_ForceReload = 0;		// bypass the handler's cache of loaded resources
		u8		m_KeepFailed = 0;		// return a new empty resource when the file cannot be read

		SResourceLoadControl() = default;
		SResourceLoadControl(bool forceReload, bool keepFailed) : m_ForceReload(forceReload), m_KeepFailed(keepFailed) {}
	};

	// Where a load stands, for a caller that waits on it: set once the load has
	// ended, with its resource (null when nothing loaded).
	struct SResourceLoadStatus
	{
		std::atomic<CRefCountedObject*>	m_Resource{ nullptr };
		std::atomic<bool>				m_Finished{ false };

		void	Finish(CRefCountedObject *resource)
		{
			m_Resource.store(resource, std::memory_order_release);
			m_Finished.store(true, std::memory_order_release);
		}
		bool	Finished() const { return m_Finished.load(std::memory_order_acquire); }
	};

	// One per resource type. Resources travel as their CRefCountedObject base;
	// TResourceHandler<T> gives typed entry points.
	class IResourceHandler
	{
	public:
		virtual ~IResourceHandler() = default;

		// Hooks the manager forwards to every handler (defaults: agree, ignore).
		virtual bool	QueryState(u64 argument) { return true; }
		virtual void	Notify() {}

		// The cached resource of a path, or null.
		virtual CRefCountedObject	*Find(CResourceManager *manager, u32 typeId, const CString &path, bool physical) { return nullptr; }
		// Loads (or finds in the cache) the resource of a path; null when nothing loaded.
		virtual CRefCountedObject	*Load(CResourceManager *manager, u32 typeId, const CString &path, bool physical, const SResourceLoadControl &control, CMessageStream &messages) = 0;
		// Loads the resource of a file already resolved to its pack. The default
		// hands the pack path's full path to Load as a physical path, as the
		// file system's own pack-path forms do.
		virtual CRefCountedObject	*LoadPackPath(CResourceManager *manager, u32 typeId, const SFilePackPath &file, const SResourceLoadControl &control, CMessageStream &messages);
		// Waits until the load behind `status` has ended and returns its resource
		// (null when it failed), spinning with back-off meanwhile.
		virtual CRefCountedObject	*SyncWait(const SResourceLoadStatus &status);
		// Reads the file again into the resource already held for that path; false when none is held or the read failed.
		virtual bool	Reload(CResourceManager *manager, u32 typeId, const CString &path, bool physical) { return false; }
		// A user gives a resource back (its reference is dropped by the caller).
		virtual void	Unload(CResourceManager *manager, u32 typeId, CRefCountedObject *resource) = 0;
		// Drops every cached resource nobody uses any more.
		virtual void	UnloadAll(CResourceManager *manager, u32 typeId) {}

		// A file changed on disk (editor builds).
		virtual void	BroadcastResourceChanged(const CString &path, u64 argument) {}
	};

	//----------------------------------------------------------------------------

	namespace Resources
	{
		// Under a global lock (usable before the module starts): sets a negative slot to ++counter.
		u32		_AllocateTypeID(s32 &slot);
		// Back to 0 when the module stops; types keep their ids.
		void	_ResetTypeIDCounter();
	}

	template<typename T>
	class TResourceRouter
	{
	public:
		static u32	ResourceTypeID()
		{
			const s32	id = __atomic_load_n(&s_TypeID, __ATOMIC_ACQUIRE);
			return id >= 0 ? u32(id) : Resources::_AllocateTypeID(s_TypeID);
		}

	private:
		static inline s32	s_TypeID = -1;
	};

	//----------------------------------------------------------------------------

	struct SResourceMapper
	{
	public:
		SResourceMapper() = default;
		~SResourceMapper();

		// False for a null handler or a failed growth.
		bool				RegisterHandler(u32 typeId, IResourceHandler *handler);
		// Clears the slot only when it holds this handler.
		void				UnregisterHandler(u32 typeId, IResourceHandler *handler);
		// The slot's handler (may be null); an id beyond the table logs and asserts.
		IResourceHandler	*Map(u32 typeId);

		template<typename T>
		bool				RegisterHandler(IResourceHandler *handler) { return RegisterHandler(TResourceRouter<T>::ResourceTypeID(), handler); }
		template<typename T>
		void				UnregisterHandler(IResourceHandler *handler) { UnregisterHandler(TResourceRouter<T>::ResourceTypeID(), handler); }

		u32					HandlerCount() const { return m_Count; }

	private:
		friend class CResourceManager;

		CCriticalSection	m_Lock;
		IResourceHandler	**m_Handlers = nullptr;
		u32					m_Count = 0;
		u32					m_Capacity = 0;
	};

	//----------------------------------------------------------------------------

	template<typename T>
	class TResourcePtr
	{
	public:
		TResourcePtr() = default;
		TResourcePtr(T *resource, CResourceManager *manager) : m_Resource(resource), m_Manager(resource != nullptr ? manager : nullptr) {}
		TResourcePtr(const TResourcePtr &) = default;
		TResourcePtr	&operator=(const TResourcePtr &) = default;
		// Moves hand the one load over: the emptied source unloads nothing, so
		// `held = manager->Load<T>(...)` keeps exactly one load. A held
		// resource is handed back first.
		TResourcePtr(TResourcePtr &&other) : m_Resource(static_cast<TRefPtr<T>&&>(other.m_Resource)), m_Manager(other.m_Manager) { other.m_Manager = nullptr; }
		TResourcePtr	&operator=(TResourcePtr &&other)
		{
			if (this != &other)
			{
				Clear();
				m_Resource = static_cast<TRefPtr<T>&&>(other.m_Resource);
				m_Manager = other.m_Manager;
				other.m_Resource = nullptr;
				other.m_Manager = nullptr;
			}
			return *this;
		}
		~TResourcePtr() { Clear(); }

		// Hands the resource back to its type's handler (when a manager is
		// held), drops the reference and empties the handle.
		inline void		Clear();
		// Gives the one load to a holder of its own (which takes Manager()
		// first and hands the resource back itself): the handle is emptied
		// without unloading.
		TRefPtr<T>		HandOver()
		{
			m_Manager = nullptr;
			return static_cast<TRefPtr<T>&&>(m_Resource);
		}

		T				*Get() const { return m_Resource.Get(); }
		T				*operator->() const { return m_Resource.Get(); }
		explicit operator bool() const { return m_Resource != nullptr; }
		bool			Null() const { return m_Resource == nullptr; }
		CResourceManager	*Manager() const { return m_Manager; }

	private:
		TRefPtr<T>			m_Resource;
		CResourceManager	*m_Manager = nullptr;
	};

	//----------------------------------------------------------------------------

	class CResourceManager : public CNonCopyable
	{
	public:
		// path in/out, physical-path flag in/out, messages.
		typedef void	(*FRemapPath)(void *object, CString &path, bool &physical, CMessageStream &messages);

		explicit CResourceManager(IFileSystem *fileSystem) : m_FileSystem(fileSystem) {}
		~CResourceManager() = default;

		// The global manager; null outside the module's life.
		static CResourceManager	*Instance();

		IFileSystem		*FileSystem() const { return m_FileSystem; }
		SResourceMapper	&Mapper() { return m_Mapper; }

		void			SetRemapDelegate(void *object, FRemapPath function) { m_RemapObject = object; m_RemapFunction = function; }

		// Purifies the path; an installed delegate may then rewrite it (its answer
		// is purified too) and the flag.
		void			RemapPath(CString &path, bool &physical, CMessageStream &messages);
		// The same, logging the delegate's messages.
		void			RemapPathLogged(CString &path, bool &physical);

		void			BroadcastResourceChanged(const CString &path, u64 argument);
		// Stops at the first false.
		bool			QueryAllHandlers(u64 argument);
		void			NotifyAllHandlers();

		// Loads through the handler of T inside a "Resource load" call context;
		// an empty handle when there is no handler or it returned nothing. A
		// given status is finished with the outcome, whatever it is.
		template<typename T>
		TResourcePtr<T>	Load(const CString &path, bool physical, const SResourceLoadControl &control, CMessageStream &messages, SResourceLoadStatus *status = nullptr)
		{
			CRefCountedObject	*resource = _Load(TResourceRouter<T>::ResourceTypeID(), path, physical, control, messages, status);
			return TResourcePtr<T>(static_cast<T*>(resource), this);
		}
		// The same for a file already resolved to its pack: no remapping.
		template<typename T>
		TResourcePtr<T>	Load(const SFilePackPath &file, const SResourceLoadControl &control, CMessageStream &messages, SResourceLoadStatus *status = nullptr)
		{
			CRefCountedObject	*resource = _LoadPackPath(TResourceRouter<T>::ResourceTypeID(), file, control, messages, status);
			return TResourcePtr<T>(static_cast<T*>(resource), this);
		}
		// Reads the file again into the resource the handler holds for the path.
		template<typename T>
		bool			Reload(const CString &path, bool physical) { return _Reload(TResourceRouter<T>::ResourceTypeID(), path, physical); }

		// Hands a resource back to the handler of its type.
		void			_Unload(u32 typeId, CRefCountedObject *resource);

	private:
		CRefCountedObject	*_Load(u32 typeId, const CString &path, bool physical, const SResourceLoadControl &control, CMessageStream &messages, SResourceLoadStatus *status);
		CRefCountedObject	*_LoadPackPath(u32 typeId, const SFilePackPath &file, const SResourceLoadControl &control, CMessageStream &messages, SResourceLoadStatus *status);
		bool				_Reload(u32 typeId, const CString &path, bool physical);

		IFileSystem		*m_FileSystem;
		SResourceMapper	m_Mapper;
		void			*m_RemapObject = nullptr;
		FRemapPath		m_RemapFunction = nullptr;
	};

	template<typename T>
	inline void	TResourcePtr<T>::Clear()
	{
		if (m_Resource != nullptr && m_Manager != nullptr)
			m_Manager->_Unload(TResourceRouter<T>::ResourceTypeID(), m_Resource.Get());
		m_Resource.Clear();
		m_Manager = nullptr;
	}
}
