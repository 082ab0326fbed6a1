// What the two halves of the image resource descriptor share.
#pragma once

#include "ps_samplers_image.h"

#include "hbo_context.h"

namespace Flarewisp
{
	namespace ImageResource
	{
		// Makes `slot` hold the handle `make` returns, releasing what it held
		// only once the new handle exists: a reload of the same path then finds
		// the handler's cached resource still alive.
		template<typename T, typename F>
		void	Hold(TResourcePtr<T> &slot, F &&make)
		{
			TResourcePtr<T>	fresh = make();
			slot = static_cast<TResourcePtr<T>&&>(fresh);
		}

		inline CResourceManager	*ManagerOf(const CBaseObject &object)
		{
			return object.Context() != nullptr ? object.Context()->ResourceManager() : CResourceManager::Instance();
		}
	}
}
