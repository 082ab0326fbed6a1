// Resource-type ids, the handler table, the resource manager and its module
// "Kernel|Resources".
#include "kr_kernel_modules.h"

#include "kr_resources.h"
#include "kr_file.h"
#include "kr_path.h"
#include "kr_call_context.h"
#include "kr_assert.h"
#include "kr_log.h"
#include "kr_mem.h"
#include "kr_profiler_scope.h"
#include "kr_threads.h"

namespace Flarewisp
{
	class CResourcesInternals;

	namespace
	{
		// Statically initialised, so ids can be handed out before the module starts.
		u8			g_TypeIDLock = 0;
		// Incremented before use, so the first id handed out is 1.
		s32			g_TypeIDCounter = 0;
		CResourceManager	*g_Manager = nullptr;
		// A copy of the module's log class, so that SResourceMapper::Map can log without knowing
		// the module class defined further down. Invalid while the module is not running.
		u32			g_LogClass = kInvalidIndex;
	}

	// A negative slot means that no id has been assigned yet.
	u32	Resources::_AllocateTypeID(s32 &slot)
	{
		// A spin lock on one byte, held only for the few instructions below; the pause eases the
		// load on the processor while waiting.
		while (__atomic_test_and_set(&g_TypeIDLock, __ATOMIC_ACQUIRE))
			__builtin_ia32_pause();
		// Tested under the lock, so two threads racing for one slot get the same id: the first
		// stores 1, the second finds 1 and returns it without touching the counter.
		if (__atomic_load_n(&slot, __ATOMIC_RELAXED) < 0)
			__atomic_store_n(&slot, ++g_TypeIDCounter, __ATOMIC_RELEASE);
		const u32	id = u32(__atomic_load_n(&slot, __ATOMIC_RELAXED));
		__atomic_clear(&g_TypeIDLock, __ATOMIC_RELEASE);
		return id;
	}

	void	Resources::_ResetTypeIDCounter()
	{
		// Takes the same lock as _AllocateTypeID, so the counter does not change in the middle of
		// an allocation.
		while (__atomic_test_and_set(&g_TypeIDLock, __ATOMIC_ACQUIRE))
			__builtin_ia32_pause();
		g_TypeIDCounter = 0;
		__atomic_clear(&g_TypeIDLock, __ATOMIC_RELEASE);
	}

	//----------------------------------------------------------------------------

	CRefCountedObject	*IResourceHandler::LoadPackPath(CResourceManager *manager, u32 typeId, const SFilePackPath &file, const SResourceLoadControl &control, CMessageStream &messages)
	{
		if (file.Empty())
			return nullptr;
		// The fallback for handlers without pack support of their own: the full path goes to Load,
		// and true marks it as physical, like the flag in CResourceManager::_Load.
		return Load(manager, typeId, file.FullPath(), true, control, messages);
	}

	// Blocks the calling thread until the status is finished. The count passed to SpinWait rises
	// with each round and stops at 255. The result is null if the load failed.
	CRefCountedObject	*IResourceHandler::SyncWait(const SResourceLoadStatus &status)
	{
		// A waiting site: coloured from its name, flagged idle.
		static const Profiler::SNodeDescriptor	node = Profiler::SNodeDescriptor::MakeFromName("IResourceHandler::SyncWait", __FILE__, Profiler::NodeFlag_Idle);
		const Profiler::CScopedProfile			scope(&node);
		// The end of the load, not the resource, ends the wait: a failed load
		// sets no resource.
		for (u32 k = 0; !status.Finished(); ++k)
			CCurrentThread::SpinWait(k < 255 ? k : 255);
		// The acquire pairs with the loading thread's store, so what that thread wrote before it
		// is visible here.
		return status.m_Resource.load(std::memory_order_acquire);
	}

	//----------------------------------------------------------------------------

	SResourceMapper::~SResourceMapper()
	{
		// Frees the table only; the handlers belong to whoever registered them.
		Mem::_RawFree(m_Handlers);
	}

	// The type id is used directly as the table index, so the table is as long as the highest id
	// registered so far.
	bool	SResourceMapper::RegisterHandler(u32 typeId, IResourceHandler *handler)
	{
		if (handler == nullptr || typeId == kInvalidIndex)
			return false;
		CCriticalSectionScope	lock(m_Lock);
		if (typeId >= m_Count)
		{
			const u64	needed = u64(typeId) + 1;
			if (needed > m_Capacity)
			{
				// The first allocation is exact, later ones leave room: id 5 gives a capacity of
				// 6, then id 6 needs 7 and gets 7 + 3 + 8 = 18.
				const u64	capacity = m_Capacity == 0 ? needed : (needed + needed / 2 + 8);
				if (capacity > 0xFFFFFFFFull)
					return false;
				IResourceHandler	**grown = static_cast<IResourceHandler**>(Mem::_RawRealloc(m_Handlers, capacity * sizeof(IResourceHandler*)));
				if (grown == nullptr)
					return false;
				m_Handlers = grown;
				m_Capacity = u32(capacity);
			}
			// Ids skipped on the way get null, which the loops over the table test for. With a
			// count of 6, registering id 9 clears slots 6 to 9 and makes the count 10.
			for (u32 i = m_Count; i < needed; ++i)
				m_Handlers[i] = nullptr;
			m_Count = u32(needed);
		}
		// Registering the same handler twice for a type is a caller error. A different handler
		// simply replaces the one before.
		QW_RELEASE_ASSERT(m_Handlers[typeId] != handler);
		m_Handlers[typeId] = handler;
		return true;
	}

	void	SResourceMapper::UnregisterHandler(u32 typeId, IResourceHandler *handler)
	{
		if (handler == nullptr)
			return;
		CCriticalSectionScope	lock(m_Lock);
		// Cleared only if the slot still holds this handler: if B has replaced A, a late call for
		// A leaves B in place.
		if (typeId < m_Count && m_Handlers[typeId] == handler)
			m_Handlers[typeId] = nullptr;
	}

	IResourceHandler	*SResourceMapper::Map(u32 typeId)
	{
		{
			CCriticalSectionScope	lock(m_Lock);
			// A slot in range can hold null, so callers test the result. The lock covers the
			// lookup only: the handler has to stay alive while the caller uses the returned
			// pointer.
			if (typeId < m_Count)
				return m_Handlers[typeId];
		}
		// Reached only for an id beyond the table, and after the lock has been released.
		QW_LOG_ERROR(g_LogClass, "no resource handler registered for resource-type %d", int(typeId));
		QW_RELEASE_ASSERT_NOT_REACHED();
		return nullptr;
	}

	//----------------------------------------------------------------------------

	CResourceManager	*CResourceManager::Instance() { return g_Manager; }

	// Rewrites path and flag in place. The resulting path is purified whether or not a remap
	// function is set.
	void	CResourceManager::RemapPath(CString &path, bool &physical, CMessageStream &messages)
	{
		CString	pure = path;
		CFilePath::Purify(pure);
		if (m_RemapFunction != nullptr)
		{
			// The remap function gets the path as the caller gave it, not the purified one. If its
			// answer already equals the purified path, the second Purify is skipped.
			CString	remapped = path;
			bool	flag = physical;
			m_RemapFunction(m_RemapObject, remapped, flag, messages);
			if (!remapped.Equals(pure))
			{
				CFilePath::Purify(remapped);
				pure = remapped;
			}
			// Taken over even when the path did not change, so the remap function can switch the
			// flag alone.
			physical = flag;
		}
		path = pure;
	}

	// For callers that have no message stream of their own, such as _Reload.
	void	CResourceManager::RemapPathLogged(CString &path, bool &physical)
	{
		CMessageStream	messages(CMessageStream::Option_LogOnDestruction);
		RemapPath(path, physical, messages);
	}

	void	CResourceManager::BroadcastResourceChanged(const CString &path, u64 argument)
	{
		// Held while the handlers run, so other threads that register or look up a handler wait
		// until the broadcast is over.
		CCriticalSectionScope	lock(m_Mapper.m_Lock);
		for (u32 i = 0; i < m_Mapper.m_Count; ++i)
		{
			if (m_Mapper.m_Handlers[i] != nullptr)
				m_Mapper.m_Handlers[i]->BroadcastResourceChanged(path, argument);
		}
	}

	// Stops at the first handler that answers false. Empty slots are skipped, and with no handlers
	// at all the answer is true.
	bool	CResourceManager::QueryAllHandlers(u64 argument)
	{
		CCriticalSectionScope	lock(m_Mapper.m_Lock);
		for (u32 i = 0; i < m_Mapper.m_Count; ++i)
		{
			if (m_Mapper.m_Handlers[i] != nullptr && !m_Mapper.m_Handlers[i]->QueryState(argument))
				return false;
		}
		return true;
	}

	void	CResourceManager::NotifyAllHandlers()
	{
		CCriticalSectionScope	lock(m_Mapper.m_Lock);
		for (u32 i = 0; i < m_Mapper.m_Count; ++i)
		{
			if (m_Mapper.m_Handlers[i] != nullptr)
				m_Mapper.m_Handlers[i]->Notify();
		}
	}

	namespace
	{
		// The exits of _Load and _LoadPackPath go through here, failures included, because
		// SyncWait ends only once the status is finished. Without a status the resource is just
		// passed on.
		CRefCountedObject	*_Finish(SResourceLoadStatus *status, CRefCountedObject *resource)
		{
			if (status != nullptr)
				status->Finish(resource);
			return resource;
		}
	}

	CRefCountedObject	*CResourceManager::_Load(u32 typeId, const CString &path, bool physical, const SResourceLoadControl &control, CMessageStream &messages, SResourceLoadStatus *status)
	{
		CScopedCallContext	context("Resource load", path.Str());
		IResourceHandler	*handler = m_Mapper.Map(typeId);
		if (handler == nullptr)
			return _Finish(status, nullptr);
		// Working copies, so the caller's path and flag keep their values while the handler gets
		// the remapped ones.
		CString	remapped = path;
		bool	flag = physical;
		RemapPath(remapped, flag, messages);
		return _Finish(status, handler->Load(this, typeId, remapped, flag, control, messages));
	}

	CRefCountedObject	*CResourceManager::_LoadPackPath(u32 typeId, const SFilePackPath &file, const SResourceLoadControl &control, CMessageStream &messages, SResourceLoadStatus *status)
	{
		// Declared before the context, which is given its characters, so it is destroyed after it.
		const CString		fullPath = file.FullPath();
		CScopedCallContext	context("Resource load", fullPath.Str());
		IResourceHandler	*handler = m_Mapper.Map(typeId);
		if (handler == nullptr)
			return _Finish(status, nullptr);
		// A pack path goes to the handler as it is, without passing through RemapPath.
		return _Finish(status, handler->LoadPackPath(this, typeId, file, control, messages));
	}

	bool	CResourceManager::_Reload(u32 typeId, const CString &path, bool physical)
	{
		IResourceHandler	*handler = m_Mapper.Map(typeId);
		if (handler == nullptr)
			return false;
		CString	remapped = path;
		bool	flag = physical;
		RemapPathLogged(remapped, flag);
		return handler->Reload(this, typeId, remapped, flag);
	}

	void	CResourceManager::_Unload(u32 typeId, CRefCountedObject *resource)
	{
		// Null is accepted, and returning before Map means that no handler is needed for it.
		if (resource == nullptr)
			return;
		IResourceHandler	*handler = m_Mapper.Map(typeId);
		if (handler != nullptr)
			handler->Unload(this, typeId, resource);
	}

	//----------------------------------------------------------------------------

	class CResourcesInternals : public TLoggedBootableModule<CQWKernelBase>
	{
	public:
		constexpr CResourcesInternals() : TLoggedBootableModule<CQWKernelBase>("Kernel|Resources") {}

	protected:
		bool	_Startup(const Config &config) override
		{
			g_LogClass = LogClass();
			IFileSystem	*fileSystem = File::DefaultFileSystem();
			g_Manager = Mem::New<CResourceManager>(fileSystem);
			return g_Manager != nullptr;
		}

		void	_Shutdown() override
		{
			Mem::Delete(g_Manager);
			// Reset so that Instance returns null instead of a pointer to the deleted manager.
			g_Manager = nullptr;
			Resources::_ResetTypeIDCounter();
			// Dropped last, so anything logged while the manager is torn down still has a valid
			// class.
			g_LogClass = kInvalidIndex;
		}
	};

	namespace
	{
		CResourcesInternals	g_ResourcesInternals;
	}

	CKernelModule	&Kernel::ResourcesModule() { return g_ResourcesInternals; }
}
