// What the two halves of the image resource descriptor share.
#pragma once

#include "ps_samplers_image.h"

#include "hbo_context.h"

#include <cstring>
#include <new>

namespace Flarewisp
{
	namespace ImageResource
	{
		// Makes `slot` hold the handle `make` returns, releasing what it held
		// only once the new handle exists (a reload of the same path then finds
		// the handler's cached resource still alive). Handles have no move: a
		// copy would hand the resource back to its handler twice, so the new
		// handle is built aside and relocated bitwise, as containers relocate
		// reference-counted pointers.
		template<typename T, typename F>
		void	Hold(TResourcePtr<T> &slot, F &&make)
		{
			alignas(TResourcePtr<T>) unsigned char	room[sizeof(TResourcePtr<T>)];
			new (room) TResourcePtr<T>(make());
			slot.Clear();
			slot.~TResourcePtr<T>();
			memcpy(static_cast<void*>(&slot), room, sizeof(room));
		}

		inline CResourceManager	*ManagerOf(const CBaseObject &object)
		{
			return object.Context() != nullptr ? object.Context()->ResourceManager() : CResourceManager::Instance();
		}
	}
}
