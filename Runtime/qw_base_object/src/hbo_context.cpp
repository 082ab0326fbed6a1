#include "hbo_context.h"
#include "hbo_file.h"
#include "hbo_module_state.h"
#include "kr_file.h"
#include "kr_path.h"
#include "kr_resources.h"
#include "kr_call_context.h"
#include "kr_profiler_scope.h"
#include "kr_string_utils.h"

namespace Flarewisp
{
	namespace HBO
	{
		namespace
		{
			// Every live context, so that a class being withdrawn can unload its
			// objects wherever they are.
			struct SContextRegistry
			{
				CCriticalSection	m_Lock;
				TArray<CContext*>	m_Contexts;
			};
			SContextRegistry	&_Registry()
			{
				static SContextRegistry	s_Registry;
				return s_Registry;
			}
		}

		CContext::CContext(CResourceManager *resourceManager)
		:	m_ResourceManager(resourceManager != nullptr ? resourceManager : CResourceManager::Instance())
		{
			// 512 buckets: start-up loads do not rehash. Without them the context
			// holds no file (every registration is refused).
			m_MapReady = m_Files.Reserve(255);
			IFileSystem	*fs = m_ResourceManager != nullptr ? m_ResourceManager->FileSystem() : nullptr;
			if (fs != nullptr)
			{
				fs->AddPackListener(&_OnFilePackEvent, this);
				m_PackListener = true;
			}
			SContextRegistry	&registry = _Registry();
			CCriticalSectionScope	lock(registry.m_Lock);
			registry.m_Contexts.PushBack(this);
		}

		CContext::~CContext()
		{
			UnloadAllFiles();
			{
				SContextRegistry	&registry = _Registry();
				CCriticalSectionScope	lock(registry.m_Lock);
				registry.m_Contexts.RemoveElementUnordered(this);
				// The last context gone (the library's shutdown), the registry
				// holds no memory.
				if (registry.m_Contexts.Empty())
					registry.m_Contexts.Clean();
			}
			IFileSystem	*fs = m_ResourceManager != nullptr ? m_ResourceManager->FileSystem() : nullptr;
			if (fs != nullptr && m_PackListener)
				fs->RemovePackListener(&_OnFilePackEvent, this);
			m_Listeners.Clean();
			m_DeferredCalls.Clean();	// released, not run
		}

		PBaseObject	CContext::NewObjectFromHandler(const CHandler *handler, CContext *context, CBaseObjectFile *file, u32 uid)
		{
			if (handler == nullptr)
				return PBaseObject();
			PBaseObject	object = handler->CreateObject();
			if (object == nullptr)
				return object;
			// An object whose file cannot link it (no file, context or path)
			// stays unlinked, with its UID when a file gave one.
			if (file != nullptr)
				CInternals::LinkNewObject(file, object.Get(), uid);
			return object;
		}

		void	CContext::CollectContexts(TArray<CContext*> &out)
		{
			SContextRegistry	&registry = _Registry();
			CCriticalSectionScope	lock(registry.m_Lock);
			out.PushBack(registry.m_Contexts.View());
		}

		IFileSystem	*CContext::FileSystem() const
		{
			CResourceManager	*manager = ResourceManager();
			return manager != nullptr ? manager->FileSystem() : nullptr;
		}

		//----------------------------------------------------------------------------

		PBaseObjectFile	CContext::FindFile(const CString &path)
		{
			CString	pure(path);
			CFilePath::Purify(pure);
			return FindFile_Pure(pure);
		}

		PBaseObjectFile	CContext::FindFile_Pure(CStringView purePath)
		{
			if (purePath.Empty())
				return PBaseObjectFile();
			CCriticalSectionScope	lock(m_Lock);
			PBaseObjectFile	*file = m_Files.Find(purePath);
			return file != nullptr ? *file : PBaseObjectFile();
		}

		PBaseObjectFile	CContext::FindOrCreateFile(const CString &path)
		{
			CString	pure(path);
			CFilePath::Purify(pure);
			return FindOrCreateFile_Pure(pure);
		}

		PBaseObjectFile	CContext::FindOrCreateFile_Pure(CStringView purePath)
		{
			const CCallContext	note("File", purePath.Data() != nullptr ? purePath.Data() : "");
			CCallContext::Push(&note);
			PBaseObjectFile	result;
			if (!purePath.Empty())
			{
				CCriticalSectionScope	lock(m_Lock);
				PBaseObjectFile	*found = m_Files.Find(purePath);
				if (found != nullptr)
					result = *found;
				else
				{
					PBaseObjectFile	file(Mem::New<CBaseObjectFile>());
					if (file != nullptr)
						result = CInternals::RegisterFile(this, purePath, file.Get(), FileAction_Loaded);
				}
			}
			CCallContext::Pop(&note);
			return result;
		}

		u32		CContext::FileCount()
		{
			CCriticalSectionScope	lock(m_Lock);
			return m_Files.Count() + m_Shadowed.Count();
		}

		void	CContext::ForEachFile(FFileVisitor visitor, void *userData)
		{
			CCriticalSectionScope	lock(m_Lock);
			for (auto &entry : m_Files)
				if (visitor(userData, entry.m_Value, entry.m_Key))
					return;
			for (const PBaseObjectFile &file : m_Shadowed)
				if (visitor(userData, file, file->Path()))
					return;
		}

		void	CContext::CollectFiles(TArray<PBaseObjectFile> &out)
		{
			CCriticalSectionScope	lock(m_Lock);
			for (auto &entry : m_Files)
				out.PushBack(entry.m_Value);		// an element that cannot be appended is skipped
			for (const PBaseObjectFile &file : m_Shadowed)
				out.PushBack(file);
		}

		void	CContext::UnloadAllFiles()
		{
			CCriticalSectionScope	lock(m_Lock);
			m_UnloadingAll = true;
			TArray<PBaseObjectFile>	files;
			CollectFiles(files);
			// Effects first: they hold the links into the other files.
			for (PBaseObjectFile &file : files)
			{
				const CString	&path = file->Path();
				if (Strings::EndsWithNoCase(path.Str(), "fx", path.Length(), 2))
				{
					file->Unload();
					file = nullptr;
				}
			}
			for (PBaseObjectFile &file : files)
				if (file != nullptr)
					file->Unload();
			m_UnloadingAll = false;
		}

		//----------------------------------------------------------------------------

		// One listener told about every registered file, under the lock.
		void	CContext::_NotifyFiles(IContextListener *listener, u32 event, u32 secondEvent, bool both)
		{
			CCriticalSectionScope	lock(m_Lock);
			TArray<PBaseObjectFile>	files;
			CollectFiles(files);
			for (const PBaseObjectFile &file : files)
			{
				listener->OnFileEvent(file.Get(), event);
				if (both)
					listener->OnFileEvent(file.Get(), secondEvent);
			}
		}

		bool	CContext::AddListener(IContextListener *listener, bool notifyExistingFiles)
		{
			if (listener == nullptr || m_Listeners.PushBack(listener) == kInvalidIndex)
				return false;
			if (notifyExistingFiles)
				_NotifyFiles(listener, FileAction_Loaded, FileAction_Loaded, false);
			return true;
		}

		bool	CContext::RemoveListener(IContextListener *listener, bool notifyExistingFiles)
		{
			u32	found = kInvalidIndex;
			for (u32 i = m_Listeners.Count(); i-- > 0; )
				if (m_Listeners[i] == listener)
				{
					found = i;
					break;
				}
			if (found == kInvalidIndex)
				return false;
			if (notifyExistingFiles)
				_NotifyFiles(listener, FileAction_Unloading, FileAction_Removed, true);
			m_Listeners.RemoveUnordered(found);
			return true;
		}

		void	CContext::_BroadcastObjectEvent(CBaseObject *object, const char *path, const char *otherPath, u32 event)
		{
			for (u32 i = 0; i < m_Listeners.Count(); ++i)
				m_Listeners[i]->OnObjectEvent(this, path, otherPath, object, event);
		}

		void	CContext::_BroadcastFieldEvent(CBaseObject *object, const CFieldDefinition &field, u32 event)
		{
			for (u32 i = 0; i < m_Listeners.Count(); ++i)
				m_Listeners[i]->OnFieldEvent(object, field, event);
		}

		void	CContext::_BroadcastFileEvent(CBaseObjectFile *file, u32 event)
		{
			for (u32 i = 0; i < m_Listeners.Count(); ++i)
				m_Listeners[i]->OnFileEvent(file, event);
		}

		//----------------------------------------------------------------------------

		void	CContext::_BeginDeferredCallsScope()
		{
			++m_DeferredDepth;
		}

		void	CContext::_EndDeferredCallsScope()
		{
			if (m_DeferredDepth == 0)
				return;		// unbalanced end: ignored
			if (m_DeferredDepth > 1)
			{
				--m_DeferredDepth;
				return;
			}
			// The outermost scope: run the queue, re-reading its length so that
			// calls deferred by running calls run in this pass. The depth stays 1
			// meanwhile, so they queue instead of running nested.
			for (u32 i = 0; i < m_DeferredCalls.Count(); ++i)
			{
				PBaseObject	object = m_DeferredCalls[i].m_Object;
				SDelegate	delegate = m_DeferredCalls[i].m_Delegate;
				if (object != nullptr && (object->Flags() & CBaseObject::Flag_Linked) != 0)
					delegate();
			}
			m_DeferredCalls.Clear();
			m_DeferredDepth = 0;
		}

		void	CContext::DeferCall(CBaseObject *object, const SDelegate &delegate)
		{
			if (m_DeferredDepth == 0)
			{
				delegate();
				return;
			}
			m_DeferredCalls.PushBack(SDeferredCall{ PBaseObject(object), delegate });	// dropped when the queue cannot grow
		}

		void	CContext::CancelDeferredCall(CBaseObject *object, const SDelegate &delegate)
		{
			if (m_DeferredDepth == 0)
				return;
			const PBaseObject	hold(object);
			for (u32 i = 0; i < m_DeferredCalls.Count(); )
			{
				if (m_DeferredCalls[i].m_Object.Get() == object && m_DeferredCalls[i].m_Delegate == delegate)
					m_DeferredCalls.Remove(i);
				else
					++i;
			}
		}

		//----------------------------------------------------------------------------

		void	CContext::_OnFilePackEvent(void *userData, CFilePack *pack, u32 event)
		{
			CContext	*context = static_cast<CContext*>(userData);
			if (event != 1 || context == nullptr)
				return;
			TArray<PBaseObjectFile>	files;
			context->CollectFiles(files);
			IFileSystem	*fs = File::DefaultFileSystem();
			if (fs == nullptr)
				return;
			for (const PBaseObjectFile &file : files)
			{
				const SFilePackPath	inPack(PFilePack(pack), file->Path());
				if (fs->Exists(inPack))
					file->Unload();
			}
		}
	}
}
