// How resource descriptors load what their paths name: through the resource
// manager of the descriptor's object context, as virtual paths (effects name
// their resources relative to the pack, so the physical-path flag is clear),
// asking for the handler's cache and for an empty resource when the file
// cannot be read (so that a later reload of the file fills the resource
// already held), with the load's messages logged once it is done.
#pragma once

#include "hbo_base_object.h"
#include "hbo_context.h"
#include "kr_resources.h"

namespace Flarewisp
{
	namespace ResourceDescLoading
	{
		// The manager of the object's context; null without context or manager.
		inline CResourceManager	*Manager(const CBaseObject &object)
		{
			return object.Context() != nullptr ? object.Context()->ResourceManager() : nullptr;
		}

		// An empty handle for an empty path, without a manager, or when no
		// handler of T was ever registered with the manager (nothing could
		// load it; the manager's table would report a missing slot).
		template<typename T>
		TResourcePtr<T>	Load(const CBaseObject &object, const CString &path)
		{
			CResourceManager	*manager = Manager(object);
			if (path.Empty() || manager == nullptr || TResourceRouter<T>::ResourceTypeID() >= manager->Mapper().HandlerCount())
				return TResourcePtr<T>();
			CMessageStream	messages(CMessageStream::Option_LogOnDestruction);
			return manager->Load<T>(path, false, SResourceLoadControl(false, true), messages);
		}
	}
}
