// QW-BaseObject: the reflective object model's library boot.
//
// One module, CBaseObjectInternals, booted after the kernel and before the
// engine utilities (whose classes register here). Startup registers the log
// class "BaseObject", creates the default context and the class registry
// (512 buckets), fills the serializer list from the configuration (the
// single default "QWBO" serializer when it names none) and starts every
// serializer that has hooks of its own. A failure anywhere makes Startup
// false. Shutdown stops the serializers, empties the list, destroys the
// default context (its files still read their classes), then the registry,
// and zeroes the live-object and registered-file counters.
#pragma once

#include "kr_boot.h"
#include "kr_memoryviews.h"

namespace Flarewisp
{
	namespace HBO
	{
		class CContext;
		class ISerializer;
	}

	class CQWBaseObject
	{
	public:
		struct Config
		{
			TMemoryView<HBO::ISerializer* const>	m_Serializers;		// empty: the default serializer
		};
	};

	typedef TBaseBootableModule<CQWBaseObject>	CBaseObjectModule;

	namespace BaseObject
	{
		bool	Startup(const CQWBaseObject::Config &config);
		bool	Shutdown();
		bool	IsStarted();

		CBaseObjectModule	&InternalsModule();
	}

	namespace HBO
	{
		// The context of code that names none; null outside the module's life.
		CContext	*DefaultContext();
		bool		HasHandlerMap();
		u32			RegisteredFileCount();
	}
}
