// What the two halves of the image resource descriptor share.
#pragma once

#include "ps_samplers_image.h"

#include "hbo_context.h"

namespace Flarewisp
{
	namespace ImageResource
	{
		inline CResourceManager	*ManagerOf(const CBaseObject &object)
		{
			return object.Context() != nullptr ? object.Context()->ResourceManager() : CResourceManager::Instance();
		}
	}
}
