// HBO::CContext: the owner of a set of loaded object files.
//
// A context maps each file by its pure virtual path (CFilePath::Purify), gives
// its files and objects their context, tells listeners about file, object
// and field events, queues the calls objects defer until an outer edit ends,
// and unloads its files on demand, when it is destroyed, or when a file pack
// that holds them is unmounted. The base-object module owns one default
// context; other subsystems create their own. Every live context is listed
// in a process-wide registry, so withdrawing a class can unload its objects
// wherever they are.
//
// Threads: one recursive lock guards the file map (and is held across the
// listener notifications of AddListener/RemoveListener, UnloadAllFiles and
// file registration). Listeners, the deferred-call queue and the UID
// generator are for the thread that edits the context's objects.
//
// Events. Files (OnFileEvent): 0 registered and about to be parsed, 1 loaded
// or created, 2 about to be unloaded, 3 left the context. Objects
// (OnObjectEvent): 1 linked into a file that held objects, 2 its file moved,
// 3 about to be unlinked, 4 unlinked. Fields (OnFieldEvent): 0 a write is
// about to be attempted, 1 stored, 2 refused or undone, 3 over.
#pragma once

#include "hbo_base_object.h"
#include "kr_containers_hash.h"
#include "kr_locks.h"
#include "kr_assert.h"

namespace Flarewisp
{
	class CResourceManager;
	class CConstMemoryStream;
	class IFileSystem;
	class CFilePack;
	class CMessageStream;
	class CBaseObjectFile;
	typedef TRefPtr<CBaseObjectFile>	PBaseObjectFile;

	namespace HBO
	{
		class ISerializer;

		enum EContextFileAction : u32
		{
			FileAction_Registered = 0,
			FileAction_Loaded = 1,
			FileAction_Unloading = 2,
			FileAction_Removed = 3,
		};
		enum EObjectEvent : u32
		{
			ObjectEvent_Linked = 1,
			ObjectEvent_Moved = 2,
			ObjectEvent_Unlinking = 3,
			ObjectEvent_Unlinked = 4,
		};
		enum EFieldEvent : u32
		{
			FieldEvent_Begin = 0,
			FieldEvent_Stored = 1,
			FieldEvent_Refused = 2,
			FieldEvent_Done = 3,
		};

		class IContextListener
		{
		public:
			virtual ~IContextListener() = default;
			virtual void	OnObjectEvent(CContext *context, const char *path, const char *otherPath, CBaseObject *object, u32 event) {}
			virtual void	OnFieldEvent(CBaseObject *object, const CFieldDefinition &field, u32 event) {}
			virtual void	OnFileEvent(CBaseObjectFile *file, u32 event) {}
		};

		// A receiver bound to a member function without arguments.
		struct SDelegate
		{
			void	*m_Receiver = nullptr;
			void	(*m_Thunk)(void *receiver, const SDelegate &self) = nullptr;
			u64		m_Method[2] = {};

			template<typename C>
			static SDelegate	Make(C *receiver, void (C::*method)())
			{
				static_assert(sizeof(method) <= sizeof(m_Method));
				SDelegate	d;
				d.m_Receiver = receiver;
				d.m_Thunk = [](void *r, const SDelegate &self)
				{
					void	(C::*m)();
					memcpy(static_cast<void*>(&m), self.m_Method, sizeof(m));
					(static_cast<C*>(r)->*m)();
				};
				memcpy(d.m_Method, &method, sizeof(method));
				return d;
			}
			void	operator()() const { m_Thunk(m_Receiver, *this); }
			// Equal receivers and member functions; two null functions are equal.
			bool	operator==(const SDelegate &o) const
			{
				if (m_Thunk == nullptr && o.m_Thunk == nullptr)
					return true;
				return m_Receiver == o.m_Receiver && m_Thunk == o.m_Thunk && m_Method[0] == o.m_Method[0] && m_Method[1] == o.m_Method[1];
			}
		};

		typedef u32	(*FUIDGenerator)(CBaseObjectFile *file, u32 previous);

		class CContext
		{
		public:
			// Null: the process-wide resource manager.
			explicit CContext(CResourceManager *resourceManager = nullptr);
			virtual ~CContext();
			CContext(const CContext &) = delete;
			CContext	&operator=(const CContext &) = delete;

			virtual CResourceManager	*ResourceManager() const { return m_ResourceManager; }
			virtual IFileSystem			*FileSystem() const;

			// Loading (hbo_context_file). A path already loaded is returned as it
			// is unless `reload`; a reload parses the new bytes before it drops
			// the loaded file, and keeps that file when they cannot be read.
			// Messages go to the caller's stream, or to a local one that is logged.
			virtual PBaseObjectFile	LoadFileFromPath(const CString &path, bool reload = false, bool *outAlreadyLoaded = nullptr, CMessageStream *messages = nullptr);
			virtual PBaseObjectFile	LoadFile_Pure(CStringView purePath, bool reload = false, bool *outAlreadyLoaded = nullptr, CMessageStream *messages = nullptr);
			// A file that cannot be loaded becomes an empty registered one. When
			// its bytes existed but could not be read, writing it back to that
			// path is refused until a read succeeds (the bytes are not lost).
			virtual PBaseObjectFile	LoadOrCreateFileFromPath(const CString &path, bool reload = false, CMessageStream *messages = nullptr);
			virtual PBaseObjectFile	LoadOrCreateFile_Pure(CStringView purePath, bool reload = false, CMessageStream *messages = nullptr);
			// Writes through FileSystem(): an empty path writes to the file's own.
			virtual bool			WriteFile(CBaseObjectFile *file, const CString &path, bool physical, CMessageStream *messages = nullptr, ISerializer *serializer = nullptr);

			PBaseObjectFile		LoadFile(CConstMemoryStream &stream, CStringView purePath, bool reload = false, CMessageStream *messages = nullptr);
			PBaseObjectFile		LoadFile(CConstMemoryStream &stream, const CString &path, bool reload = false, CMessageStream *messages = nullptr);
			// Serialises to memory, writes a temporary file beside the target and
			// moves it over the target: a failed write never loses the old file.
			static bool			WriteFileToFileSystem(IFileSystem *fileSystem, CBaseObjectFile *file, const CString &path, bool physical, CMessageStream *messages = nullptr, ISerializer *serializer = nullptr);
			bool				_ParseAndLinkFile(CConstMemoryStream &stream, CBaseObjectFile *file, u8 *buffer, CMessageStream &messages);
			PBaseObjectFile		_LoadInto(CStringView purePath, const PBaseObjectFile &old, CConstMemoryStream *stream, u8 *buffer, CMessageStream &messages);

			// Files. The CString forms purify a copy of the path.
			PBaseObjectFile		FindFile(const CString &path);
			PBaseObjectFile		FindFile_Pure(CStringView purePath);
			PBaseObjectFile		FindOrCreateFile(const CString &path);
			PBaseObjectFile		FindOrCreateFile_Pure(CStringView purePath);
			u32					FileCount();
			typedef bool		(*FFileVisitor)(void *userData, const PBaseObjectFile &file, const CString &path);
			void				ForEachFile(FFileVisitor visitor, void *userData);
			void				CollectFiles(TArray<PBaseObjectFile> &out);
			void				UnloadAllFiles();
			bool				UnloadingAll() const { return m_UnloadingAll; }

			// Listeners (not owned, duplicates allowed).
			bool				AddListener(IContextListener *listener, bool notifyExistingFiles);
			bool				RemoveListener(IContextListener *listener, bool notifyExistingFiles);
			u32					ListenerCount() const { return m_Listeners.Count(); }
			void				_BroadcastObjectEvent(CBaseObject *object, const char *path, const char *otherPath, u32 event);
			void				_BroadcastFieldEvent(CBaseObject *object, const CFieldDefinition &field, u32 event);
			void				_BroadcastFileEvent(CBaseObjectFile *file, u32 event);

			void				SetUIDGenerator(FUIDGenerator generator) { m_UIDGenerator = generator; }
			FUIDGenerator		UIDGenerator() const { return m_UIDGenerator; }

			// Deferred calls: while a scope is open, DeferCall queues; the
			// outermost end runs the queue once, in order (calls deferred
			// meanwhile run in the same pass), for objects still linked.
			void				_BeginDeferredCallsScope();
			void				_EndDeferredCallsScope();
			bool				InDeferredCallsScope() const { return m_DeferredDepth != 0; }
			void				DeferCall(CBaseObject *object, const SDelegate &delegate);
			void				CancelDeferredCall(CBaseObject *object, const SDelegate &delegate);
			bool				RunOrDeferCallback(CBaseObject *object, const SDelegate &delegate) { DeferCall(object, delegate); return true; }

			// The file map (registration lives in hbo_file_registry). A path
			// registered twice keeps its older file aside: lookups give the newer,
			// both count, and unregistering a file removes that very file.
			CCriticalSection	&_Lock() { return m_Lock; }
			THashMap<CString, PBaseObjectFile>	&_FileMap() { return m_Files; }
			TArray<PBaseObjectFile>				&_ShadowedFiles() { return m_Shadowed; }
			bool				_MapReady() const { return m_MapReady; }

			// Object creation: the handler's object with every field at its default,
			// linked into `file` with `uid` (a fresh one from the file when 0).
			// Null when creation fails; an object that cannot be linked (no file,
			// or a file outside any context) is returned unlinked. The context
			// argument is unused.
			static PBaseObject	NewObjectFromHandler(const CHandler *handler, CContext *context, CBaseObjectFile *file, u32 uid = 0);
			template<typename X>
			static TRefPtr<X>	NewObject(CBaseObjectFile *file)
			{
				QW_RELEASE_ASSERT_MESSAGE(X::m_Handler != nullptr, "HBO handler invoked without prior call to RegisterHandler() !");
				const PBaseObject	object = NewObjectFromHandler(X::m_Handler, nullptr, file, 0);
				return TRefPtr<X>(static_cast<X*>(object.Get()));
			}

			// Every live context (registry order).
			static void			CollectContexts(TArray<CContext*> &out);

		private:
			static void			_OnFilePackEvent(void *userData, CFilePack *pack, u32 event);
			void				_NotifyFiles(IContextListener *listener, u32 event, u32 secondEvent, bool both);

			struct SDeferredCall
			{
				PBaseObject		m_Object;
				SDelegate		m_Delegate;
			};

			CResourceManager					*m_ResourceManager;
			THashMap<CString, PBaseObjectFile>	m_Files;
			TArray<PBaseObjectFile>				m_Shadowed;
			CCriticalSection					m_Lock;
			bool								m_UnloadingAll = false;
			bool								m_MapReady = false;
			bool								m_PackListener = false;
			u32									m_DeferredDepth = 0;
			TArray<SDeferredCall>				m_DeferredCalls;
			TArray<IContextListener*>			m_Listeners;
			FUIDGenerator						m_UIDGenerator = nullptr;
		};
	}
}
