// The automatic update manager and the creation listeners of CPU managers.
#include "ps_updater_cpu.h"
#include "ps_updater_gpu.h"
#include "ps_mediums.h"
#include "ps_descriptor.h"

#include "kr_mem.h"
#include "kr_message_stream.h"

namespace Flarewisp
{
	namespace
	{
		// The list and its lock live together; the functions that add, remove and notify take
		// m_Lock before they touch m_List.
		struct SCreationListeners
		{
			CCriticalSection						m_Lock;
			TArray<SCPUManagerCreationListener>		m_List;
		};

		SCreationListeners	&CreationListeners()
		{
			// Built on the first call, so code that registers a listener during static
			// initialisation still finds a constructed list.
			static SCreationListeners	s_Listeners;
			return s_Listeners;
		}

		const char	*MediumName(const CParticleDescriptor *layer)
		{
			// A null layer or a name without data gives an empty string, so the result can go
			// straight to a %s.
			return layer != nullptr && layer->LayerName.Data() != nullptr ? layer->LayerName.Data() : "";
		}
	}

	CStringId	CParticleUpdateManager::StaticAutoClass()
	{
		static const CStringId	kId("Auto");
		return kId;
	}

	//----------------------------------------------------------------------------
	// Automatic manager

	TRefPtr<CParticleUpdateManager_Auto>	CParticleUpdateManager_Auto::Create()
	{
		TRefPtr<CParticleUpdateManager_Auto>	manager = Mem::New<CParticleUpdateManager_Auto>();
		if (manager == nullptr)
			return nullptr;
		manager->m_CPUManager = CParticleUpdateManager_CPU::Create();
		// Null in this system: the CPU manager is the only path.
		manager->m_GPUManager = CreateGPUUpdateManager(0);
		// One of the two managers is enough, which is why the methods below test each pointer
		// before they forward a call. With neither, the local reference drops the new object on
		// return.
		if (manager->m_CPUManager == nullptr && manager->m_GPUManager == nullptr)
			return nullptr;
		return manager;
	}

	CParticleUpdateManager_Auto::~CParticleUpdateManager_Auto() = default;

	void	CParticleUpdateManager_Auto::SetCollection(CParticleMediumCollection *collection)
	{
		// The base is told too: CreateUpdater asks Collection() when it is given no medium.
		CParticleUpdateManager::SetCollection(collection);
		if (m_CPUManager != nullptr)
			m_CPUManager->SetCollection(collection);
		if (m_GPUManager != nullptr)
			m_GPUManager->SetCollection(collection);
	}

	void	CParticleUpdateManager_Auto::Clear()
	{
		if (m_CPUManager != nullptr)
			m_CPUManager->Clear();
		if (m_GPUManager != nullptr)
			m_GPUManager->Clear();
	}

	void	CParticleUpdateManager_Auto::Clean()
	{
		if (m_CPUManager != nullptr)
			m_CPUManager->Clean();
		if (m_GPUManager != nullptr)
			m_GPUManager->Clean();
	}

	void	CParticleUpdateManager_Auto::PreUpdate()
	{
		if (m_CPUManager != nullptr)
			m_CPUManager->PreUpdate();
		if (m_GPUManager != nullptr)
			m_GPUManager->PreUpdate();
	}

	// The fallback hooks only decide whether a message is written; the updater comes from the CPU
	// manager in either case. A null result comes with an error in messages.
	PParticleUpdater	CParticleUpdateManager_Auto::CreateUpdater(CParticleMedium *medium, const SParticleDeclaration &declaration, const CParticleDescriptor *layer,
																	CMessageStream &messages)
	{
		const u32	hint = layer != nullptr ? layer->m_PreferredSimLocation : 0;
		if (hint >= CParticleDescriptor::SimLocation_GPU)
		{
			CParticleMediumCollection	*collection = medium != nullptr ? medium->Collection() : Collection();
			bool	forced = false;
			// The first hook takes precedence: the second is asked only when the first is not set.
			if (collection != nullptr && collection->m_GPUFallbackHooks[0].IsSet())
				forced = collection->m_GPUFallbackHooks[0].Call(const_cast<CParticleDescriptor*>(layer));
			else if (collection != nullptr && collection->m_GPUFallbackHooks[1].IsSet())
			{
				SGPUFallbackQuery	query;
				query.m_Descriptor = layer;
				// The hook gets the query by address and can fill its flags. Bit 2 must be set in
				// both words to avoid the fallback: flags 2 and 0 force it, flags 2 and 3 do not,
				// and a hook that returns false never forces it.
				forced = collection->m_GPUFallbackHooks[1].Call(&query) && ((query.m_Flags[0] & 2u) == 0 || (query.m_Flags[1] & 2u) == 0);
			}
			if (forced)
				messages.Message("Medium \"%s\" is forced to fallback on CPU.", MediumName(layer));
			// No GPU manager exists: the CPU one makes the updater either way.
		}
		// Create accepts a manager that has only the GPU side, so this pointer can be null here.
		if (m_CPUManager == nullptr)
		{
			messages.Error("There is no default update-manager. Failed creating medium \"%s\"", MediumName(layer));
			return nullptr;
		}
		PParticleUpdater	updater = m_CPUManager->CreateUpdater(medium, declaration, layer, messages);
		if (updater == nullptr)
			messages.Error("Failed creating medium \"%s\" as '%s' updater.", MediumName(layer), m_CPUManager->UpdaterClass().ToStringData());
		return updater;
	}

	TRefPtr<CParticleStorage>	CParticleUpdateManager_Auto::CreateStorage()
	{
		return nullptr;
	}

	//----------------------------------------------------------------------------
	// Creation listeners

	namespace UpdateManagers
	{
		// Returns false when the list cannot grow. Duplicates are not filtered: a listener added
		// twice is called twice and needs two removals.
		bool	AddCPUManagerCreationListener(const SCPUManagerCreationListener &listener)
		{
			SCreationListeners	&l = CreationListeners();
			CCriticalSectionScope	lock(l.m_Lock);
			return l.m_List.PushBack(listener) != kInvalidIndex;
		}

		bool	RemoveCPUManagerCreationListener(const SCPUManagerCreationListener &listener)
		{
			SCreationListeners	&l = CreationListeners();
			CCriticalSectionScope	lock(l.m_Lock);
			for (u32 i = 0; i < l.m_List.Count(); ++i)
			{
				// Object and function must both match, so one function can serve several objects
				// and each pair is removed separately.
				if (l.m_List[i].m_Object == listener.m_Object && l.m_List[i].m_Function == listener.m_Function)
				{
					l.m_List.Remove(i);
					// Leaving at once means the loop never goes on over a list whose entries have
					// moved; only the first match goes.
					return true;
				}
			}
			return false;
		}

		void	NotifyCPUManagerCreated(CParticleUpdateManager_CPU *manager)
		{
			SCreationListeners	&l = CreationListeners();
			// The lock is held while the listeners run, so adds and removes from other threads
			// wait for the whole round. A listener must not change the list from inside its call,
			// since the loop is walking it.
			CCriticalSectionScope	lock(l.m_Lock);
			for (const SCPUManagerCreationListener &listener : l.m_List)
			{
				if (listener.m_Function != nullptr)
					listener.m_Function(listener.m_Object, manager);
			}
		}
	}
}
