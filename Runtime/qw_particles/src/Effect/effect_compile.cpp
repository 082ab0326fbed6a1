// The effect's compile driver: its configuration, the connection map built
// from the layer graph, the layers' back-end compiles, and the link that
// installs the result while keeping the descriptor objects that mediums and
// instances already hold.
#include "ps_effect.h"
#include "ps_effect_context.h"
#include "ps_effect_progress.h"
#include "ps_compile_targets.h"
#include "ps_descriptor.h"
#include "ps_event_connection_map.h"
#include "ps_event_delegate_map.h"
#include "ps_nodegraph_consistency.h"
#include "ps_nodegraph_event_frontend.h"
#include "ps_nodegraph_graph.h"
#include "ps_particles.h"
#include "ps_project_settings.h"

#include "cp_message_stream.h"
#include "hbo_file.h"
#include "kr_caps_cpu.h"
#include "kr_log.h"
#include "kr_mem.h"
#include "kr_profiler_scope.h"

namespace Flarewisp
{
	namespace
	{
		// Compiles and links evaluate constants: no floating-point trap may
		// fire, and nothing they raise may leak to the caller.
		class CCompileFPScope : public CNonCopyable
		{
		public:
			CCompileFPScope() { FP::MaskAllExceptions(&m_Saved); }
			~CCompileFPScope() { FP::ClearExceptions(&m_Saved); }
		private:
			u16		m_Saved = 0;
		};

		u64		Origin(const void *object) { return u64(reinterpret_cast<uintptr_t>(object)); }

		// A graph that keeps the empty entry of a node it is wired to fails its
		// check: what was lost is said first, in the file's terms. Its Owner
		// link is what the user finds in the file when the reader dropped it.
		void	ReportLostNode(const CParticleNodeGraph &graph, const Nodegraph::SWiredOutside &wired, const CBaseObjectFile &file)
		{
			const CParticleNodePinAbstract	&kept = *wired.m_Kept;
			const CParticleNodePinAbstract	&outside = *wired.m_Outside;
			const CParticleNode				*owner = outside.Owner();
			const CParticleNode				*keptOwner = kept.Owner();
			const CString	name = graph.m_CustomName.ToAscii();
			const CString	pin = CString::Format("pin \"%s\" (%s $%08X)", outside.SelfName().Str(), outside.HandlerName().Str(), outside.UID());
			const CString	lost = owner != nullptr ? CString::Format("%s $%08X, the owner of %s, which the graph's Nodes do not list", owner->HandlerName().Str(), owner->UID(), pin.Str())
													: CString::Format("the owner of %s, which the file's reader did not keep", pin.Str());
			CLog::Log(LogLevel_Error, Particles::LogClass(), "Graph \"%s\" in \"%s\" lost a node it is wired to: %s; pin \"%s\" of %s $%08X is wired to it. The graph cannot build",
					  name.Data() != nullptr ? name.Data() : "", file.Path().Str(), lost.Str(), kept.SelfName().Str(),
					  keptOwner != nullptr ? keptOwner->HandlerName().Str() : "no node", keptOwner != nullptr ? keptOwner->UID() : 0u);
		}

		// The graphs of the effect's file lose the entries its reader left
		// empty (a link to an object it dropped, an editor's comment node say,
		// or to a UID the file does not hold, which the reader has said): the
		// source compiles as if they were not written. A node lost where the
		// graph is wired to it stays an empty entry, which the graph's check
		// refuses, and so do all of them out of memory. The file's list is
		// walked in a snapshot: the setter's callbacks may change it. False
		// when `refused`, the layer graph, is one of those graphs: the event
		// graph's compile does not run the check, and would build the effect
		// without the layer or event that was lost.
		bool	DropEmptyGraphEntries(const CParticleEffect &effect, const CParticleNodeGraph *refused)
		{
			const CBaseObjectFile	*file = effect.File();
			TArray<PBaseObject>		objects;
			if (file == nullptr || !objects.Copy(file->Objects()))
				return true;
			bool	ok = true;
			for (const PBaseObject &object : objects)
			{
				CParticleNodeGraph	*graph = HBO::Cast<CParticleNodeGraph>(object.Get());
				Nodegraph::SWiredOutside	wired;
				if (graph != nullptr && Nodegraph::DropEmptyEntries(*graph, &wired) && wired.m_Kept != nullptr)
				{
					ReportLostNode(*graph, wired, *file);
					ok &= graph != refused;
				}
			}
			return ok;
		}

		// A layer's messages that point nowhere are located at its layer node
		// and the template instances around it, innermost first.
		void	LocateAtLayer(SCompilerMessage &message, const Nodegraph::SLayerInstance *layer)
		{
			SCompilerLocation	&location = message.m_Location;
			if (layer == nullptr || layer->m_Node == nullptr || (location.m_Origins.Count() != 0 && location.m_Origins[0] != 0))
				return;
			if (location.m_Origins.PushBack(Origin(static_cast<const CBaseObject*>(layer->m_Node.Get()))) == kInvalidIndex)
				return;
			for (u32 i = layer->m_TemplatePath.Count(); i-- > 0; )
			{
				if (location.m_Origins.PushBack(Origin(static_cast<const CBaseObject*>(layer->m_TemplatePath[i]))) == kInvalidIndex)
					return;		// a shorter location still points somewhere
			}
		}

		// Whether one of the lists holds the programs of the back end `name`
		// (lists are named after their back end, case-sensitive).
		bool	HasList(const TArray<SBackendPrograms> &lists, CStringView name)
		{
			for (const SBackendPrograms &list : lists)
			{
				if (!name.Empty() && list.m_Name.ToStringView() == name)
					return true;
			}
			return false;
		}

		// Whether the layer's programs must be compiled (again) for `targets`.
		bool	NeedsBackendCompile(CParticleDescriptor &descriptor, const SCompileCacheBuildArgs &targets, bool forceRebuild)
		{
			SParticleImplementationCache	&impl = descriptor.m_Implementation;
			if (forceRebuild)
			{
				impl.m_Backends.Clear();
				impl.m_EventBackends.Clear();
				return true;
			}
			if (impl.m_Backends.Empty() && impl.m_EventBackends.Empty())
				return true;
			if (descriptor.m_PreferredSimLocation == CParticleDescriptor::SimLocation_Auto)
				return false;
			const bool	onGPU = descriptor.m_PreferredSimLocation == CParticleDescriptor::SimLocation_GPU;
			for (const SBackendTarget &target : targets.m_Targets)
			{
				if (Compiler::IsGPUTarget(target.m_Target) && !onGPU)
					continue;
				const CStringView	name = Compiler::BackendName(target.m_Target);
				if (!HasList(impl.m_Backends, name))
					return true;
				if (!HasList(impl.m_EventBackends, name))
				{
					const bool	eventBackend = target.m_Target == Compiler::Target_D3D12 || target.m_Target == Compiler::Target_D3D12U;
					if (eventBackend && !descriptor.m_Declaration.m_Events.Empty())
						return true;
				}
			}
			return false;
		}

		// The previous link's descriptor of the same layer (node and template
		// path, or track), live layers first; null when there is none.
		CParticleDescriptor	*PreviousDescriptor(const Nodegraph::CEventConnectionMapDebug *previous, const Nodegraph::SLayerInstance &layer)
		{
			if (previous == nullptr)
				return nullptr;
			CParticleDescriptor	*found = Nodegraph::CEventConnectionMapDebug::FindPreviousDescriptor(previous->m_Layers.View(), layer);
			if (found == nullptr)
				found = Nodegraph::CEventConnectionMapDebug::FindPreviousDescriptor(previous->m_RemovedLayers.View(), layer);
			return found;
		}

		void	BroadcastLinked(CParticleDescriptor *descriptor)
		{
			if (descriptor != nullptr && !descriptor->m_OnLinked.Empty())
				descriptor->m_OnLinked.Broadcast(descriptor);
		}
	}

	//----------------------------------------------------------------------------
	// Configuration

	bool	CParticleEffect::SetCompilerConfig(const SEffectCompilerConfig &config)
	{
		CScopedEffectAssetContext	context(this);
		if (m_CompilerConfig == nullptr)
		{
			m_CompilerConfig = Mem::New<SEffectCompilerConfig>();
			if (m_CompilerConfig == nullptr)
				return false;
		}
		// The caller's options may be our own record (a configuration read back
		// and set again): copying it onto itself is harmless.
		*m_CompilerConfig = config;
		m_CompilerConfig->m_EnableSpatialLayers = CProjectSettings::EnableSpatialLayers() ? 1 : 0;
		if (config.m_BuildOptions == nullptr)
			return true;
		if (m_CompilerBuildOptions == nullptr)
		{
			m_CompilerBuildOptions = Mem::New<SEffectBuildOptions>();
			if (m_CompilerBuildOptions == nullptr)
			{
				m_CompilerConfig->m_BuildOptions = nullptr;
				return false;
			}
		}
		if (config.m_BuildOptions != m_CompilerBuildOptions)
			*m_CompilerBuildOptions = *config.m_BuildOptions;
		m_CompilerConfig->m_BuildOptions = m_CompilerBuildOptions;
		return true;
	}

	bool	CParticleEffect::SetCompilerConfig(u32 kind)
	{
		SEffectBuildOptions	options;
		switch (kind)
		{
		case 2:
			options.SetMode(1);
			break;
		case 3:
			options.SetMode(0);
			break;
		default:
			options.SetMode(2);
			if (kind == 1)
				options.m_NoUserDebug = false;
			break;
		}
		SEffectCompilerConfig	config;
		config.m_Kind = kind;
		config.m_BuildOptions = &options;
		return SetCompilerConfig(config);
	}

	//----------------------------------------------------------------------------
	// Connection map from the layer graph

	bool	CParticleEffect::BuildConnectionMapFromSource(SEffectBuildResult &result, bool forceRebuild, SEffectCompilerProgress *progress)
	{
		CScopedEffectAssetContext	context(this);
		const CCompileFPScope		fp;
		CParticleNodeGraph			*layerGraph = m_LayerGraph.Get();
		if (layerGraph == nullptr)
		{
			CLog::Log(LogLevel_Warning, Particles::LogClass(),
					  "Effect received a query to recompile its layergraph/connection-map, but %s. Cannot recompile. (Asset \"%s\")",
					  "does not contain layergraph sources", context.Value());
			return false;
		}
		CLog::Log(LogLevel_Debug, Particles::LogClass(), "Building connection-map from source");
		if (!DropEmptyGraphEntries(*this, layerGraph))
			return false;
		layerGraph->PostBuild();
		const Nodegraph::PCEventConnectionMapDebug	previous = m_LastBuildState;
		return Nodegraph::BuildConnectionMap(this, layerGraph, previous.Get(), m_CompilerConfig, forceRebuild, result, progress);
	}

	//----------------------------------------------------------------------------
	// Back-end compiles

	bool	CParticleEffect::CompileLayerBackends(const SCompileCacheBuildArgs &targets, SEffectBuildResult &result, bool forceRebuild, SEffectCompilerProgress *progress)
	{
		const PCEventConnectionMap	map = result.m_ConnectionMap;
		if (map == nullptr)
			return true;
		const Nodegraph::CEventConnectionMapDebug	*debug = result.m_ConnectionMapDebug.Get();
		const u32	layerCount = map->m_LayerSlots.Count();
		const float	share = progress != nullptr && layerCount != 0 ? progress->Total() / float(layerCount) : 0.0f;

		TMemoryView<const CString>	tags;
		if (m_CompilerConfig != nullptr && m_CompilerConfig->m_BuildOptions != nullptr)
			tags = m_CompilerConfig->m_BuildOptions->m_BuildTags.View();

		bool					ok = true;
		CCompilerMessageStream	all;
		CCompilerMessageStream	layerMessages;
		for (u32 i = 0; i < layerCount; ++i)
		{
			SEffectCompilerProgress	child;
			if (progress != nullptr)
			{
				progress->InitChild(CStringView("Compiling Layers"), child, share);
				child.m_Prefix = CString::Format("Backend compilation: Layer %d/%d\n", int(i), int(layerCount));
			}
			CParticleDescriptor	*descriptor = map->m_LayerSlots[i].m_Descriptor.Get();
			if (descriptor == nullptr)
				ok = false;
			else if (NeedsBackendCompile(*descriptor, targets, forceRebuild))
			{
				layerMessages.Clear();
				const bool	compiled = descriptor->CompileBackendBytecodes(targets, tags, result.m_ConnectionMap, layerMessages, progress != nullptr ? &child : nullptr);
				const Nodegraph::SLayerInstance	*layer = debug != nullptr && i < debug->m_Layers.Count() ? &debug->m_Layers[i] : nullptr;
				for (const SCompilerMessage &message : layerMessages.Messages())
				{
					SCompilerMessage	located(message);
					LocateAtLayer(located, layer);
					all.Append(located);
				}
				ok = ok && compiled;
			}
			if (progress != nullptr)
				child.Complete();
		}

		if (all.Count() != 0)
		{
			if (result.m_Messages == nullptr)
				result.m_Messages = Mem::New<CCompilerMessageStream>();
			if (result.m_Messages == nullptr)
				return false;
			*result.m_Messages = all;
		}
		return ok;
	}

	//----------------------------------------------------------------------------
	// Link

	void	CParticleEffect::LinkCompiledLayers(SEffectBuildResult &result)
	{
		CScopedEffectAssetContext	context(this);
		const CCompileFPScope		fp;
		TWriteLockScope<CRWLock>	lock(m_Lock);

		const Nodegraph::PCEventConnectionMapDebug	previous = m_LastBuildState;
		_ClearCompiledState();
		m_LayersUsageFlags = 0;
		m_LayersFeatureFlagsAny = 0;
		m_LayersFeatureFlagsAll = 0xFFFFFFFFu;
		if (m_CompileMessages == nullptr)
			m_CompileMessages = Mem::New<CCompilerMessageStream>();
		else
			m_CompileMessages->Clear();

		CEventConnectionMap	*map = result.m_ConnectionMap.Get();
		if (map != nullptr)
		{
			Nodegraph::CEventConnectionMapDebug	*debug = result.m_ConnectionMapDebug.Get();
			if (previous != nullptr && debug != nullptr)
			{
				// Mediums and instances hold the previous descriptors: those take
				// over the new builds and stay in place.
				for (u32 i = 0; i < debug->m_Layers.Count(); ++i)
				{
					Nodegraph::SLayerInstance	&layer = debug->m_Layers[i];
					CParticleDescriptor			*kept = PreviousDescriptor(previous.Get(), layer);
					const PCParticleDescriptor	built = layer.m_Descriptor;
					if (kept == nullptr || kept == built.Get())
						continue;
					const bool	inMap = i < map->m_LayerSlots.Count();
					if (inMap)
						map->m_LayerSlots[i].m_Descriptor = kept;
					if (kept->TakeOver(built.Get()))
						layer.m_Descriptor = kept;
					else if (inMap)
						map->m_LayerSlots[i].m_Descriptor = built;
				}
				for (Nodegraph::SLayerInstance &layer : debug->m_RemovedLayers)
				{
					CParticleDescriptor	*kept = PreviousDescriptor(previous.Get(), layer);
					if (kept != nullptr && kept != layer.m_Descriptor.Get() && kept->TakeOver(layer.m_Descriptor.Get()))
						layer.m_Descriptor = kept;
				}
			}
			// Published whole, once its layers are final: map readers that skip
			// the lock load it atomically.
			map->_AddRef();
			__atomic_store_n(reinterpret_cast<CEventConnectionMap **>(&m_ConnectionMap), map, __ATOMIC_RELEASE);
			m_LastBuildState = result.m_ConnectionMapDebug;
			m_LayersUsageFlags = result.m_UsageFlags;
			m_LayersFeatureFlagsAny = result.m_FeatureFlagsUnion;
			m_LayersFeatureFlagsAll = result.m_FeatureFlagsIntersection;
			_NotifyAttributesRebuild();
		}

		if (result.m_Messages != nullptr && result.m_Messages->Count() != 0)
		{
			result.m_Messages->DumpToLog();
			if (m_CompileMessages != nullptr)
				*m_CompileMessages = *result.m_Messages;
		}

		if (m_ConnectionMap != nullptr)
		{
			for (const CEventConnectionMap::SLayerSlot &slot : m_ConnectionMap->m_LayerSlots)
				BroadcastLinked(slot.m_Descriptor.Get());
			if (m_LastBuildState != nullptr)
			{
				for (const Nodegraph::SLayerInstance &layer : m_LastBuildState->m_RemovedLayers)
					BroadcastLinked(layer.m_Descriptor.Get());
			}
			if (!m_OnConnectionMapLoaded.Empty())
				m_OnConnectionMapLoaded.Broadcast(this);
		}
	}

	void	CParticleEffect::ClearCompiledState()
	{
		{
			QW_PROFILE_SCOPE("lockwrite::idle)");
			m_Lock.LockWrite();
		}
		_ClearCompiledState();
		m_Lock.UnlockWrite();
	}
}
