/*
 * Keeps a context's map of loaded files, keyed by pure path, together with a list of shadowed
 * files whose path a newer file has taken over. Registering stores the path and context on the
 * file, and renaming and unregistering find its entry again through that stored path, so key and
 * path must change together. Map, list and these two fields are changed under the context's lock.
 */
#include "hbo_internals.h"
#include "hbo_context.h"
#include "hbo_file.h"
#include "hbo_module_state.h"
#include "kr_assert.h"
#include "kr_path.h"

namespace Flarewisp
{
	namespace HBO
	{
		PBaseObjectFile	CInternals::RegisterFile(CContext *context, CStringView purePath, CBaseObjectFile *file, u32 event)
		{
			if (context == nullptr || file == nullptr || !context->_MapReady())
				return PBaseObjectFile();
			// An empty key from a path that was not empty means the copy failed; storing it would
			// file the object under the wrong path.
			const CString	key(purePath);
			if (key.Empty() && !purePath.Empty())
				return PBaseObjectFile();
			{
				CCriticalSectionScope	lock(context->_Lock());
				THashMap<CString, PBaseObjectFile>	&map = context->_FileMap();
				PBaseObjectFile	*existing = map.Find(purePath);
				QW_RELEASE_ASSERT_MESSAGE(existing == nullptr, "File \"%s\" registered multiple times. Make sure you are not loading the same file on multiple threads using the same HBO::CContext object.", key.Str());
				if (existing != nullptr)
				{
					// Kept aside: the newer file answers lookups, both stay counted.
					if (context->_ShadowedFiles().PushBack(*existing) == kInvalidIndex)
						return PBaseObjectFile();
					*existing = file;
				}
				else if (map.Insert(key, PBaseObjectFile(file)) == nullptr)
					return PBaseObjectFile();
				file->_SetPath(key);
				file->_SetContext(context);
			}
			// The lock's scope has ended, so this call does not hold it while listeners run.
			context->_BroadcastFileEvent(file, event);
			__atomic_add_fetch(&ModuleState().m_RegisteredFiles, 1u, __ATOMIC_RELAXED);
			return PBaseObjectFile(file);
		}

		bool	CInternals::UnregisterFile(CBaseObjectFile *file)
		{
			// An entry under the empty path (a failed load from memory) is removed
			// like any other: it must not stay in the map once its file is gone.
			CContext	*context = file != nullptr ? file->Context() : nullptr;
			if (context == nullptr)
				return false;
			// The map or list may own the last reference; this one keeps the file alive for the
			// event sent after its entry is gone.
			const PBaseObjectFile	hold(file);
			bool	removed = false;
			{
				CCriticalSectionScope	lock(context->_Lock());
				THashMap<CString, PBaseObjectFile>	&map = context->_FileMap();
				TArray<PBaseObjectFile>				&shadowed = context->_ShadowedFiles();
				PBaseObjectFile	*entry = map.Find(file->Path());
				if (entry != nullptr && entry->Get() == file)
				{
					// An older file of the same path takes its place again.
					u32	older = kInvalidIndex;
					// Searched from the end, so the latest shadowed file wins. With A, B and C
					// registered in turn under one path, the map holds C and the list A, B;
					// removing C puts B back in the map and leaves A.
					for (u32 i = shadowed.Count(); i-- > 0 && older == kInvalidIndex; )
						if (shadowed[i]->Path() == file->Path())
							older = i;
					if (older != kInvalidIndex)
					{
						*entry = shadowed[older];
						shadowed.Remove(older);
					}
					else
						map.Remove(file->Path());
					removed = true;
				}
				else
				{
					const u32	i = shadowed.IndexOf(file);
					if (i != kInvalidIndex)
					{
						shadowed.Remove(i);
						removed = true;
					}
				}
				// Listeners told of the removal below see a null context but still the old path. A
				// second call for this file stops at the context check.
				file->_SetContext(nullptr);
			}
			if (!removed)
				return false;
			context->_BroadcastFileEvent(file, FileAction_Removed);
			__atomic_sub_fetch(&ModuleState().m_RegisteredFiles, 1u, __ATOMIC_RELAXED);
			return true;
		}

		bool	CInternals::RenameFile(CBaseObjectFile *file, const CString &newPath)
		{
			CContext	*context = file != nullptr ? file->Context() : nullptr;
			if (context == nullptr)
				return false;
			// Keys are pure paths: the new one is purified before it is stored.
			CString	pure(newPath);
			CFilePath::Purify(pure);
			CCriticalSectionScope	lock(context->_Lock());
			THashMap<CString, PBaseObjectFile>	&map = context->_FileMap();
			// A taken path is refused, and that includes the file's own current path.
			if (pure.Empty() || map.Contains(pure))
				return false;
			const PBaseObjectFile	hold(file);
			// Inserted before the old entry goes, so a failure here leaves the file registered as
			// it was.
			if (map.Insert(pure, hold) == nullptr)
				return false;
			// A copy, since the stored path is replaced below while the events still need the old
			// one.
			const CString	oldPath = file->Path();
			PBaseObjectFile	*oldEntry = map.Find(oldPath);
			if (oldEntry != nullptr && oldEntry->Get() == file)
				map.Remove(oldPath);
			else
			{
				// The old path's entry belongs to a newer file, so this one was shadowed; with a
				// path of its own it leaves the list.
				const u32	i = context->_ShadowedFiles().IndexOf(file);
				if (i != kInvalidIndex)
					context->_ShadowedFiles().Remove(i);
			}
			file->_SetPath(pure);
			if (context->ListenerCount() != 0)
				for (const PBaseObject &object : file->Objects())
					if (object != nullptr)
						context->_BroadcastObjectEvent(object.Get(), oldPath.Empty() ? nullptr : oldPath.Str(), pure.Str(), ObjectEvent_Moved);
			return true;
		}
	}
}
