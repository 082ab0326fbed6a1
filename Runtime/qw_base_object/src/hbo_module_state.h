// Process-wide state of the object model, shared by its units.
#pragma once

#include "hbo_handler.h"
#include "kr_containers_hash.h"

namespace Flarewisp
{
	namespace HBO
	{
		class CContext;
		class ISerializer;

		typedef THashMap<CString, CHandler*>	CHandlerMap;

		struct SModuleState
		{
			u32					m_LogClass = kInvalidIndex;
			bool				m_Started = false;
			CContext			*m_DefaultContext = nullptr;
			CHandlerMap			*m_Handlers = nullptr;
			TArray<ISerializer*>	m_Serializers;
			u32					m_LiveObjects = 0;		// atomic
			u32					m_RegisteredFiles = 0;	// atomic
		};

		SModuleState	&ModuleState();
	}
}
