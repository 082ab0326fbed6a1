// The particles library's font-metrics, simulation-cache and vector-field
// handlers: their readers and the set the start-up registers with the
// resource manager.
#include "ps_resource_handlers.h"
#include "ps_particles.h"

namespace Flarewisp
{
	// The three traits report under the particles library's log class, so messages about these
	// resources appear with the library's own.
	u32		SFontMetricsResourceTraits::LogClass() { return Particles::LogClass(); }
	u32		SSimulationCacheResourceTraits::LogClass() { return Particles::LogClass(); }
	u32		SVectorFieldResourceTraits::LogClass() { return Particles::LogClass(); }

	// A file that does not load gives null: the handler then logs, and empties
	// a cached object being reloaded instead of swapping a half-read one in.
	TRefPtr<CFontMetrics>	SFontMetricsResourceTraits::LoadFile(IFileSystem *fileSystem, const SFilePackPath &path, CMessageStream &messages)
	{
		// The file is read into a fresh object, so a cached one is not touched until the load has
		// succeeded.
		TRefPtr<CFontMetrics>	metrics = CreateEmpty();
		// A file that reads without error but leaves the object empty counts as a failure, so a
		// non-null result has content. The other two loaders keep the same rule.
		if (metrics == nullptr || !metrics->LoadFromFile(fileSystem, path, messages) || metrics->Empty())
			return nullptr;
		return metrics;
	}

	TRefPtr<CSimulationCache>	SSimulationCacheResourceTraits::LoadFile(IFileSystem *fileSystem, const SFilePackPath &path, CMessageStream &messages)
	{
		TRefPtr<CSimulationCache>	cache = CreateEmpty();
		if (cache == nullptr || !cache->LoadFromFile(fileSystem, path, messages) || cache->Empty())
			return nullptr;
		return cache;
	}

	TRefPtr<CVectorField>	SVectorFieldResourceTraits::LoadFile(IFileSystem *fileSystem, const SFilePackPath &path, CMessageStream &messages)
	{
		TRefPtr<CVectorField>	field = CreateEmpty();
		// This reader is a free function that fills the field and takes the messages by pointer;
		// the tests and their order match the loaders above.
		if (field == nullptr || !_LoadVectorField(fileSystem, path, *field, &messages) || field->Empty())
			return nullptr;
		return field;
	}

	namespace
	{
		// Adding and removing must describe the same listener, so both build it here from the same
		// method and the same handler.
		CCoordinateFrame::SListener	FrameListener(CResourceHandlerVectorField *handler)
		{
			return CCoordinateFrame::MakeListener<CResourceHandlerVectorField, &CResourceHandlerVectorField::_OnCoordinateFrameModified>(handler);
		}
	}

	// Listening starts at construction, before Setup. A failed registration is only logged: the
	// handler still loads fields, but those already cached will not follow a change of the global
	// frame.
	CResourceHandlerVectorField::CResourceHandlerVectorField(IFileSystem *fileSystem)
	:	TCachedResourceHandler<CVectorField, SVectorFieldResourceTraits>(fileSystem)
	{
		if (!CCoordinateFrame::AddGlobalFrameListener(FrameListener(this)))
			CLog::Log(LogLevel_Warning, Particles::LogClass(), "[RESOURCE] : the vector-field handler cannot follow global coordinate-frame changes");
	}

	CResourceHandlerVectorField::~CResourceHandlerVectorField()
	{
		// The listener holds this handler's address, so it must be gone before the handler is.
		CCoordinateFrame::RemoveGlobalFrameListener(FrameListener(this));
	}

	// Every cached field follows the new frame; the lock keeps a load from
	// caching a field that this walk would miss.
	void	CResourceHandlerVectorField::_OnCoordinateFrameModified(ECoordinateFrame)
	{
		// Conversion goes through ConvertToGlobalFrame, so each field's own listeners hear about
		// the change before and after it.
		ForEachCached([](CVectorField &field) { Helpers::ConvertToGlobalFrame(field); });
	}

	namespace Particles
	{
		namespace
		{
			// Written by the start-up and shutdown only.
			constinit CResourceManager					*g_HandlersManager = nullptr;
			constinit CResourceHandlerFontMetrics		*g_FontMetricsHandler = nullptr;
			constinit CResourceHandlerSimulationCache	*g_SimulationCacheHandler = nullptr;
			constinit CResourceHandlerVectorField		*g_VectorFieldHandler = nullptr;
		}

		// Builds and registers the three handlers as one unit: either all are in place or none is.
		// It also returns true when it does nothing, with no manager to be found or with handlers
		// that already exist.
		bool	_CreateResourceHandlers(CResourceManager *manager)
		{
			if (manager == nullptr)
				manager = CResourceManager::Instance();
			// g_HandlersManager doubles as the mark that the handlers exist, so a second call does
			// not replace handlers in use.
			if (manager == nullptr || g_HandlersManager != nullptr)
				return true;
			// Set before anything can fail, because _DestroyResourceHandlers returns at once while
			// it is null and a partial set would then stay behind.
			g_HandlersManager = manager;
			g_FontMetricsHandler = Mem::New<CResourceHandlerFontMetrics>();
			g_SimulationCacheHandler = Mem::New<CResourceHandlerSimulationCache>();
			g_VectorFieldHandler = Mem::New<CResourceHandlerVectorField>();
			// The chain stops at the first failure, and each handler is checked for null and set
			// up before it is registered, so the manager is not given one that is unready.
			const bool	ok = g_FontMetricsHandler != nullptr && g_SimulationCacheHandler != nullptr &&
							 g_FontMetricsHandler->Setup() && g_SimulationCacheHandler->Setup() &&
							 manager->Mapper().RegisterHandler<CFontMetrics>(g_FontMetricsHandler) &&
							 manager->Mapper().RegisterHandler<CSimulationCache>(g_SimulationCacheHandler) &&
							 g_VectorFieldHandler != nullptr && g_VectorFieldHandler->Setup() &&
							 manager->Mapper().RegisterHandler<CVectorField>(g_VectorFieldHandler);
			// Some handlers may be registered and others null at this point; the teardown tests
			// each one.
			if (!ok)
				_DestroyResourceHandlers();
			return ok;
		}

		void	_DestroyResourceHandlers()
		{
			// Makes a second call, or one without an earlier creation, do nothing.
			if (g_HandlersManager == nullptr)
				return;
			// Unregistering clears a slot only when it holds this handler.
			if (g_VectorFieldHandler != nullptr)
				g_HandlersManager->Mapper().UnregisterHandler<CVectorField>(g_VectorFieldHandler);
			if (g_SimulationCacheHandler != nullptr)
				g_HandlersManager->Mapper().UnregisterHandler<CSimulationCache>(g_SimulationCacheHandler);
			if (g_FontMetricsHandler != nullptr)
				g_HandlersManager->Mapper().UnregisterHandler<CFontMetrics>(g_FontMetricsHandler);
			// Deletion waits until all three are unregistered, so the manager holds no pointer to
			// a deleted handler.
			Mem::Delete(g_VectorFieldHandler);
			Mem::Delete(g_SimulationCacheHandler);
			Mem::Delete(g_FontMetricsHandler);
			g_VectorFieldHandler = nullptr;
			g_SimulationCacheHandler = nullptr;
			g_FontMetricsHandler = nullptr;
			// Clearing the manager last lets a later _CreateResourceHandlers start afresh.
			g_HandlersManager = nullptr;
		}

		// These accessors give null before creation, after a failed creation and after shutdown,
		// so callers have to test the result.
		CResourceHandlerFontMetrics		*FontMetricsHandler() { return g_FontMetricsHandler; }
		CResourceHandlerSimulationCache	*SimulationCacheHandler() { return g_SimulationCacheHandler; }
		CResourceHandlerVectorField		*VectorFieldHandler() { return g_VectorFieldHandler; }
	}
}
