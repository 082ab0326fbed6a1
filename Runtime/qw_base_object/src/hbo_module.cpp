/*
 * Sets up and tears down the state the object model shares: log class, default context, class
 * registry and serializer list. BaseObject::Startup and Shutdown pass the module list and
 * g_Started to the library's boot helpers, and the one module in that list does the work on
 * ModuleState(). Shutdown runs largely in reverse, as contexts need the class registry while they
 * unload. The accessors at the end read the same state, so the default context is null until
 * Startup has made it and again after Shutdown.
 */
#include "hbo_module.h"
#include "hbo_context.h"
#include "hbo_serializer.h"
#include "hbo_serializer_binary.h"
#include "hbo_serializer_text.h"
#include "hbo_module_state.h"
#include "kr_library_boot.h"
#include "kr_log.h"
#include "kr_static_config.h"

namespace Flarewisp
{
	namespace
	{
		class CBaseObjectInternals : public CBaseObjectModule
		{
		public:
			bool	Startup(const CQWBaseObject::Config &config) override
			{
				HBO::SModuleState	&state = HBO::ModuleState();
				state.m_LogClass = CLog::RegisterLogClass("BaseObject");
				CLog::NotifyModulePhase(0, state.m_LogClass, "BaseObject");
				state.m_DefaultContext = Mem::New<HBO::CContext>(nullptr);
				if (state.m_DefaultContext == nullptr || !state.m_DefaultContext->_MapReady())
					return false;
				state.m_Handlers = Mem::New<HBO::CHandlerMap>();
				// A registry without buckets would index nothing: fail instead.
				if (state.m_Handlers == nullptr || !state.m_Handlers->Reserve(255))
					return false;
				// CSerializerQWBO reaches both encodings only through these pointers; until they
				// are set it can neither read nor write.
				HBO::CSerializerQWBO::SetEncodings(&HBO::CSerializerBinary::Create, &HBO::CSerializerText::Create);
				TArray<HBO::ISerializer*>	&list = state.m_Serializers;
				if (config.m_Serializers.Count() != 0)
				{
					// If the configuration already views this very list, clearing it would destroy
					// the source of the copy, so it is kept as it is.
					if (list.Data() != config.m_Serializers.Data())
					{
						list.Clear();
						if (!list.Reserve(config.m_Serializers.Count()) || list.PushBack(config.m_Serializers) == kInvalidIndex)
							return false;
					}
				}
				else
				{
					list.Clear();
					if (list.PushBack(HBO::CSerializerQWBO::Default()) == kInvalidIndex)
						return false;
				}
				// Serializers with default hooks are skipped here and in Shutdown alike, which
				// keeps the calls paired.
				for (HBO::ISerializer *s : list)
					if (s != nullptr && !s->HasDefaultHooks() && !s->Startup())
						return false;
				state.m_Started = true;
				CLog::NotifyModulePhase(1, state.m_LogClass, "BaseObject");
				return true;
			}

			void	Shutdown() override
			{
				HBO::SModuleState	&state = HBO::ModuleState();
				CLog::NotifyModulePhase(2, state.m_LogClass, "BaseObject");
				for (HBO::ISerializer *s : state.m_Serializers)
					if (s != nullptr && !s->HasDefaultHooks())
						s->Shutdown();
				state.m_Serializers.Clean();
				// The default context first: unloading its files reads their classes.
				if (state.m_DefaultContext != nullptr)
				{
					Mem::Delete(state.m_DefaultContext);
					state.m_DefaultContext = nullptr;
				}
				if (state.m_Handlers != nullptr)
				{
					// The map holds plain pointers, so the handlers are deleted one by one before
					// the map itself.
					for (auto &entry : *state.m_Handlers)
						Mem::Delete(entry.m_Value);
					Mem::Delete(state.m_Handlers);
					state.m_Handlers = nullptr;
				}
				state.m_Started = false;
				HBO::CInternals::_ResetCounters();
				CLog::NotifyModulePhase(3, state.m_LogClass, "BaseObject");
				if (state.m_LogClass != kInvalidIndex)
					CLog::UnregisterLogClass(state.m_LogClass, "BaseObject");
				// Back to the initial value, so that the stale class number is not used after it
				// is unregistered.
				state.m_LogClass = kInvalidIndex;
			}
		};

		CBaseObjectInternals	g_Internals;
		// The null entry ends the list.
		CBaseObjectModule		*const g_Modules[] = { &g_Internals, nullptr };
		bool					g_Started = false;
	}

	namespace BaseObject
	{
		bool	Startup(const CQWBaseObject::Config &config)
		{
			return BootLibraryModules<CQWBaseObject>(g_Modules, config, BuildStaticConfigFlags(), g_Started,
													 "BaseObject HAS MISMATCHING CORE STATIC BUILD CONFIGURATION",
													 "FAILED BOOTING QW_BASE_OBJECT");
		}

		bool	Shutdown() { return ShutdownLibraryModules<CQWBaseObject>(g_Modules, g_Started); }
		bool	IsStarted() { return g_Started; }
		CBaseObjectModule	&InternalsModule() { return g_Internals; }
	}

	namespace HBO
	{
		CContext	*DefaultContext() { return ModuleState().m_DefaultContext; }
		bool		HasHandlerMap() { return ModuleState().m_Handlers != nullptr; }
		// Relaxed: the number is read whole, but it orders no other memory between threads.
		u32			RegisteredFileCount() { return __atomic_load_n(&ModuleState().m_RegisteredFiles, __ATOMIC_RELAXED); }
	}
}
