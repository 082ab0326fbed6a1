// The layer-graph front end's entry, its build sequence and the build result.
#include "ps_nodegraph_event_frontend.h"
#include "nodegraph_event_frontend_fences.h"
#include "nodegraph_event_frontend_optimizer.h"
#include "nodegraph_event_frontend_payload.h"
#include "ps_nodegraph_graph.h"
#include "ps_particles.h"
#include "ps_particles_internals.h"

#include "kr_log.h"
#include "kr_mem.h"
#include "kr_timers.h"

namespace Flarewisp
{
	//--------------------------------------------------------------------------
	// Build result

	SEffectBuildResult::~SEffectBuildResult()
	{
		// The result owns its message stream, which BuildConnectionMap allocates with Mem::New, so
		// it has to be freed with Mem::Delete.
		if (m_Messages != nullptr)
			Mem::Delete(m_Messages);
		m_Messages = nullptr;
		m_ConnectionMapDebug = nullptr;
		m_ConnectionMap = nullptr;
	}

	// Prepares the result for another build. The message stream is emptied but kept, so that it
	// can be used again.
	void	SEffectBuildResult::Clear()
	{
		if (m_Messages != nullptr)
			m_Messages->Clear();
		m_ConnectionMap = nullptr;
		m_ConnectionMapDebug = nullptr;
		m_UsageFlags = 0;
		m_FeatureFlagsUnion = 0;
		// All bits set is the neutral start for the AND over the layers; it stays that way when no
		// layer has a built descriptor.
		m_FeatureFlagsIntersection = 0xFFFFFFFFu;
	}

	namespace
	{
		bool	_DescriptorHasErrors(const CParticleDescriptor *descriptor)
		{
			return descriptor != nullptr && descriptor->m_Messages != nullptr && descriptor->m_Messages->HasErrors();
		}
	}

	// Looks for errors in the build's own messages, then in the descriptors of the layer slots,
	// then in those of the debug records. Without a connection map only the build's own messages
	// count, even if debug records exist.
	bool	SEffectBuildResult::HasErrors() const
	{
		if (m_Messages != nullptr && m_Messages->HasErrors())
			return true;
		if (m_ConnectionMap == nullptr)
			return false;
		for (const CEventConnectionMap::SLayerSlot &slot : m_ConnectionMap->m_LayerSlots)
		{
			if (_DescriptorHasErrors(slot.m_Descriptor.Get()))
				return true;
		}
		if (m_ConnectionMapDebug != nullptr)
		{
			for (const Nodegraph::SLayerInstance &record : m_ConnectionMapDebug->m_Layers)
			{
				if (_DescriptorHasErrors(record.m_Descriptor.Get()))
					return true;
			}
		}
		return false;
	}

	//--------------------------------------------------------------------------
	// Front end

	const CLayerGraphFrontend::SPasses	&CLayerGraphFrontend::DefaultPasses()
	{
		// The passes in the order Build runs them; the initialiser is positional and must follow
		// the field order of SPasses.
		static const SPasses	passes = { &Nodegraph::CompileLayers, &Nodegraph::OptimizeLayers, &Nodegraph::SetupSimulationFences, &Nodegraph::CheckEventPayloads };
		return passes;
	}

	CLayerGraphFrontend::CLayerGraphFrontend() : m_Passes(DefaultPasses()) {}

	CLayerGraphFrontend::~CLayerGraphFrontend()
	{
		m_ConnectionMap = nullptr;
		m_ConnectionMapDebug = nullptr;
	}

	// Announces the label at once with no advance; the destructor then adds the weight, so the bar
	// moves when the step is finished. The weight is a fraction of the total: 0.25 of a total of
	// 200 adds 50.
	CLayerGraphFrontend::SProgressScope::SProgressScope(CLayerGraphFrontend &fe, const char *label, float weight)
	:	m_Frontend(fe)
	,	m_Weight(weight)
	{
		if (fe.m_Progress != nullptr)
			fe.m_Progress->AddProgress(label != nullptr ? CStringView(label) : CStringView(), 0.0f);
	}

	CLayerGraphFrontend::SProgressScope::~SProgressScope()
	{
		if (m_Frontend.m_Progress != nullptr)
			m_Frontend.m_Progress->AddProgress(CStringView(), m_Weight * m_Frontend.m_Progress->Total());
	}

	void	CLayerGraphFrontend::AddProgress(const char *label, float fraction)
	{
		if (m_Progress != nullptr)
			m_Progress->AddProgress(label != nullptr ? CStringView(label) : CStringView(), fraction * m_Progress->Total());
	}

	// Checks the graph, walks it into a pair of maps under construction, runs the passes over them
	// and publishes the maps only at the end. The passes return nothing: the errors they report do
	// not make Build fail, only a failed walk or a cancellation does. The caller therefore has to
	// look at the messages and descriptors as well as the return value.
	bool	CLayerGraphFrontend::Build(CParticleEffect *effect, const CParticleNodeGraph *graph, const Nodegraph::CEventConnectionMapDebug *previous,
									   SEffectCompilerProgress *progress)
	{
		m_Effect = effect;
		if (graph == nullptr)
			return false;
		const CString	graphName = graph->m_CustomName.ToUTF8();
		if (graph->m_GraphType != CParticleNodeGraph::GraphType_Event)
		{
			m_Messages.Error(360, "layergraph: layer nodegraph \"%s\" is not an event-graph (%d)", graphName.Str(), s32(graph->m_GraphType));
			return false;
		}
		if (!graph->IsBuilt())
		{
			m_Messages.Error(361, "layergraph: event-graph \"%s\" is not initialized", graphName.Str());
			return false;
		}
		m_CompilerContext = CParticlesInternals::AcquireSharedSymbols();
		if (m_CompilerContext == nullptr)
		{
			CLog::Log(LogLevel_Error, Particles::LogClass(), "layergraph: no particle compiler context");
			return false;
		}
		// The shared symbols are held from here on, so there is no early return below: each
		// failure goes through ok and reaches the release at the end.
		m_Progress = progress;

		// The walk must succeed before the maps are read, which the short circuit ensures. Each
		// layer slot needs its debug record, so differing counts fail the build.
		bool	ok = _Traverse(graph, m_BuildingMap, m_BuildingDebug) &&
					 m_BuildingMap->m_LayerSlots.Count() == m_BuildingDebug->m_Layers.Count();
		if (ok)
		{
			// A null entry in the pass table skips that pass. Cancellation is checked after each
			// of the two layer passes, not after the fence and payload passes.
			if (m_Passes.m_CompileLayers != nullptr)
				m_Passes.m_CompileLayers(*this, previous);
			ok = !IsCancelled();
		}
		if (ok)
		{
			if (m_Passes.m_OptimizeLayers != nullptr)
				m_Passes.m_OptimizeLayers(*this, previous);
			ok = !IsCancelled();
		}
		if (ok)
		{
			if (m_Passes.m_SetupSimulationFences != nullptr)
				m_Passes.m_SetupSimulationFences(*this);
			if (m_Passes.m_CheckEventPayloads != nullptr)
				m_Passes.m_CheckEventPayloads(*this);
			// A graph without an entry point is reported for information only and still builds.
			if (m_BuildingMap->m_EntryPointID == kInvalidIndex)
				m_Messages.Info(2360, "layergraph: no 'EventStart' node");
			// Reached only when nothing failed or was cancelled, so a half-built map is never
			// published.
			m_ConnectionMap = m_BuildingMap;
			m_ConnectionMapDebug = m_BuildingDebug;
			ok = m_ConnectionMap != nullptr;
		}
		// The published maps keep their own references. The context pointer is cleared before the
		// shared symbols are released, so it does not outlast them.
		m_BuildingMap = nullptr;
		m_BuildingDebug = nullptr;
		m_Progress = nullptr;
		m_CompilerContext = nullptr;
		CParticlesInternals::ReleaseSharedSymbols();
		return ok;
	}

	// Turns the configuration's kind into build options and debug output; no configuration counts
	// as kind 0. The emit flags are only ever switched on here, and an unknown kind leaves the
	// options as they were.
	void	CLayerGraphFrontend::Configure(const SEffectCompileConfig *config)
	{
		const u32	level = config != nullptr ? config->m_Kind : 0;
		switch (level)
		{
		case 0:
			m_BuildOptions.SetMode(2);
			break;
		case 1:
			m_BuildOptions.SetMode(2);
			// Comes after SetMode, so that it holds whatever the mode chose.
			m_BuildOptions.m_NoUserDebug = false;
			m_EmitDebugInfo = true;
			break;
		case 2:
			m_BuildOptions.SetMode(1);
			m_EmitDebugInfo = true;
			m_EmitIntrospection = true;
			break;
		case 3:
			m_BuildOptions.SetMode(0);
			m_EmitDebugInfo = true;
			m_EmitIntrospection = true;
			break;
		default:
			break;
		}
		// Explicit options replace everything the kind selected, including m_NoUserDebug, but not
		// the emit flags set above.
		if (config != nullptr && config->m_BuildOptions != nullptr)
			m_BuildOptions = *config->m_BuildOptions;
		m_EnableSpatialLayers = config == nullptr || config->m_EnableSpatialLayers != 0;
	}

	namespace Nodegraph
	{
		// Runs one front-end build and moves its outcome into result. A failed build still returns
		// true, with no connection map in result; false means only that the message stream could
		// not be allocated. Callers should test the map and HasErrors.
		bool	BuildConnectionMap(CParticleEffect *effect, const CParticleNodeGraph *layerGraph, const CEventConnectionMapDebug *previous,
								   const SEffectCompileConfig *config, bool forceRebuild, SEffectBuildResult &result, SEffectCompilerProgress *progress)
		{
			result.Clear();
			CLayerGraphFrontend	fe;
			fe.m_ForceRebuild = forceRebuild;
			fe.Configure(config);
			// After Configure, which may replace the options as a whole, and before Build reports
			// its first message.
			fe.m_Messages.SetLevels(&fe.m_BuildOptions.m_MessageLevels);

			const double	start = Timers::WallClockSeconds();
			const bool		built = fe.Build(effect, layerGraph, previous, progress);
			const double	ms = (Timers::WallClockSeconds() - start) * 1000.0;
			if (built)
			{
				CLog::Log(LogLevel_Debug, Particles::LogClass(), "Successfully built connection-map (%.2f ms)", ms);
				result.m_ConnectionMap = fe.m_ConnectionMap;
				result.m_ConnectionMapDebug = fe.m_ConnectionMapDebug;
			}
			else
				CLog::Log(LogLevel_Error, Particles::LogClass(), "Failed building connection-map (%.2f ms)", ms);

			if (result.m_ConnectionMap != nullptr)
			{
				for (const CEventConnectionMap::SLayerSlot &slot : result.m_ConnectionMap->m_LayerSlots)
				{
					const CParticleDescriptor	*d = slot.m_Descriptor.Get();
					// Layers without a built descriptor are left out, so they do not affect the
					// flags.
					if (!CParticleDescriptor::IsBuilt(d))
						continue;
					result.m_UsageFlags |= d->UsageFlags;
					result.m_FeatureFlagsUnion |= d->FeatureFlags;
					// The union tells what some layer uses, the intersection what all built layers
					// share: flags 0110 and 0011 give 0111 and 0010.
					result.m_FeatureFlagsIntersection &= d->FeatureFlags;
				}
			}
			if (fe.m_Messages.Count() != 0)
			{
				// A stream is created only when there is something to say, so a result may have
				// none after a quiet build.
				if (result.m_Messages == nullptr)
				{
					result.m_Messages = Mem::New<CCompilerMessageStream>();
					if (result.m_Messages == nullptr)
						return false;
				}
				// The front end and its stream end with this function, so the messages are handed
				// to the result here.
				result.m_Messages->AppendStream(fe.m_Messages);
			}
			return true;
		}
	}
}
