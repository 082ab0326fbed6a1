// The layer compile stage: the jobs see the map through this host.
#include "nodegraph_event_frontend_payload.h"
#include "nodegraph_event_frontend_jobs.h"

#include "ps_nodegraph_layer.h"
#include "ps_nodegraph_graph.h"
#include "ps_particles.h"
#include "kr_log.h"
#include "kr_scheduler.h"

namespace Flarewisp
{
namespace Nodegraph
{
	namespace
	{
		class CMapCompileHost : public ILayerCompileHost
		{
		public:
			CMapCompileHost(CLayerGraphFrontend &fe, CEventConnectionMap &map, CEventConnectionMapDebug &debug, const CEventConnectionMapDebug *previous)
			:	m_Fe(fe), m_Map(map), m_Debug(debug), m_Previous(previous) {}

			u32		LayerCount() const override { return m_Map.m_LayerSlots.Count(); }
			TMemoryView<const u32>	LayerEventSlots(u32 layer) const override
			{
				return layer < m_Map.m_LayerSlots.Count() ? m_Map.m_LayerSlots[layer].m_EventSlots.View() : TMemoryView<const u32>();
			}
			TMemoryView<const u32>	EventLayerTargets(u32 event) const override
			{
				return event < m_Map.m_EventSlots.Count() ? m_Map.m_EventSlots[event].m_LayerTargets.View() : TMemoryView<const u32>();
			}
			bool	LayerHasSource(u32 layer) const override
			{
				return layer < m_Debug.m_Layers.Count() && (m_Debug.m_Layers[layer].m_Node != nullptr || m_Debug.m_Layers[layer].m_Track != nullptr);
			}
			bool	IsCancelled() const override { return m_Fe.IsCancelled(); }
			SPassLimits	PassLimits() const override { return ComputePassLimits(m_Fe.m_BuildOptions.m_GeoVrpChanges, m_Fe.m_BuildOptions.m_GeoVrpPasses); }

			bool	ParentsChangeNothing(u32 layer, TMemoryView<const SLayerJobParent> parents) const override
			{
				const CParticleDescriptor	*d = layer < m_Map.m_LayerSlots.Count() ? m_Map.m_LayerSlots[layer].m_Descriptor.Get() : nullptr;
				if (d == nullptr)
					return false;
				TArray<SParentRef>	refs;
				if (!_Refs(parents, refs))
					return false;
				return !m_Map.ParentPayloadsChanged(&d->m_SpawnEvent, d->m_PayloadRanges.View(), refs.View(), m_Fe.m_BuildOptions.m_GeoVrp);
			}
			// One flag per layer slot, grown with the map: the jobs of a pass
			// run at once but each on its own layer, so each writes its own
			// flag. A table that could not grow (out of memory) leaves the
			// layers past it unmarked (see BuiltByJobs).
			void	TrackLayers() { m_BuiltByJobs.Resize(m_Map.m_LayerSlots.Count()); }

			void	BuildLayer(u32 layer, TMemoryView<const SLayerJobParent> parents, CEventCompileSyncJob *sync) override
			{
				if (layer < m_BuiltByJobs.Count())
					m_BuiltByJobs[layer] = 1;
				TArray<SParentRef>	refs;
				CPortalQueryQueue	*queries = sync != nullptr ? &sync->PortalQueries() : nullptr;
				if (!_Refs(parents, refs) ||
					!BuildLayerDescriptor(m_Fe, layer, m_Map, m_Debug, m_Previous, refs.View(), TMemoryView<const SParticleDeclaration::SEvent>(), queries))
					m_Map.DisconnectLayer(layer);
			}
			CEventConnectionMap	*PortalEventMap() override { return &m_Map; }
			bool	ExpandPortal(const SPendingPortalQuery &query) override
			{
				const CParticleNodeGraph	*graph = _PortalGraph(query.m_Portal);
				if (graph == nullptr)
					return false;
				TArray<CString>	names;
				TArray<u32>		slots;
				for (const SPendingPortalQuery::SMappedEvent &e : query.m_Events)
				{
					if (names.PushBack(e.m_Name) == kInvalidIndex || slots.PushBack(e.m_EventSlot) == kInvalidIndex)
						return false;
				}
				// The sync job calls this alone: no layer job writes a flag
				// while the table grows over the layers the portal added.
				const bool	expanded = m_Fe._ExpandPortal(graph, m_Map, m_Debug, names.View(), slots.View(), query.m_FullPath.View());
				TrackLayers();
				return expanded;
			}
			// The jobs report only when the record has a node, which is then
			// this local one.
			void	ProgressAddTotal(float amount) override { m_Progress.AddTotal(amount); }
			void	ProgressAdd(const char *message, float amount) override { m_Progress.AddProgress(message != nullptr ? CStringView(message) : CStringView(), amount); }
			void	ProgressSet(const char *message, float value) override { m_Progress.SetProgress(message != nullptr ? CStringView(message) : CStringView(), value); }

			// Whether a job of this compile built the layer, whatever came of it:
			// its build report is on the log already, and a second build of the
			// same graph could only say it again. Read once the jobs are done.
			// A layer past a table that could not grow reads false: built
			// again rather than left unbuilt.
			bool	BuiltByJobs(u32 layer) const { return layer < m_BuiltByJobs.Count() && m_BuiltByJobs[layer] != 0; }

			SEffectCompilerProgress	m_Progress;
			SLayerCompileProgress	m_ProgressRecord;

		private:
			TArray<u8>			m_BuiltByJobs;		// per layer slot

			static bool	_Refs(TMemoryView<const SLayerJobParent> parents, TArray<SParentRef> &out)
			{
				for (const SLayerJobParent &p : parents)
				{
					if (out.PushBack(MakeParentRef(p.m_Layer, p.m_Event)) == kInvalidIndex)
						return false;
				}
				return true;
			}
			static const CParticleNodeGraph	*_PortalGraph(const CBaseObject *portal)
			{
				CBaseObject	*object = const_cast<CBaseObject*>(portal);
				if (const CParticleNodeGraph *graph = HBO::Cast<CParticleNodeGraph>(object))
					return graph;
				if (const CParticleNodeEventGraphPortal *node = HBO::Cast<CParticleNodeEventGraphPortal>(object))
					return node->m_NodeGraph.Get();
				return nullptr;
			}

			CLayerGraphFrontend				&m_Fe;
			CEventConnectionMap				&m_Map;
			CEventConnectionMapDebug		&m_Debug;
			const CEventConnectionMapDebug	*m_Previous;
		};
	}

	bool	CompileLayers(CLayerGraphFrontend &fe, const CEventConnectionMapDebug *previous)
	{
		CEventConnectionMap			*map = fe.m_BuildingMap.Get();
		CEventConnectionMapDebug	*debug = fe.m_BuildingDebug.Get();
		if (map == nullptr || debug == nullptr)
			return false;
		CMapCompileHost	host(fe, *map, *debug, previous);
		host.TrackLayers();
		if (fe.m_Progress != nullptr)
		{
			fe.m_Progress->InitChild("Compiling Layers", host.m_Progress, 0.9f);
			host.m_Progress.m_Prefix = "Graph compilation: ";
			host.m_ProgressRecord.m_HasNode = true;
		}
		// Whatever the outcome, the stage's share of the parent is used up.
		struct SComplete
		{
			SEffectCompilerProgress	&m_Node;
			~SComplete() { m_Node.Complete(); }
		}	complete{ host.m_Progress };
		if (map->m_EntryPointID < map->m_EntrySlots.Count())
		{
			const u32	entryEvent = map->m_EntrySlots[map->m_EntryPointID].m_EventSlot;
			if (entryEvent < map->m_EventSlots.Count() && !RunLayerCompileJobs(host, CGuid(entryEvent), &host.m_ProgressRecord, Threads::PAbstractPool()))
				return false;
		}
		// What the jobs did not build: layers no event reaches, and those whose
		// job found nothing changed since an earlier compile that failed. A
		// layer a job built and that failed is not built again: the same
		// graph gives the same errors, which its report has logged once
		// already (and a build without the parents its job had could
		// only hide them).
		for (u32 l = 0; l < map->m_LayerSlots.Count(); ++l)
		{
			if (!host.LayerHasSource(l))
				return false;
			const CParticleDescriptor	*d = map->m_LayerSlots[l].m_Descriptor.Get();
			if ((CParticleDescriptor::IsBuilt(d) && !fe.m_ForceRebuild) || host.BuiltByJobs(l))
				continue;
			if (!BuildLayerDescriptor(fe, l, *map, *debug, previous, TMemoryView<const SParentRef>(), TMemoryView<const SParticleDeclaration::SEvent>(), nullptr))
				map->DisconnectLayer(l);
			else if (fe.IsCancelled())
				return false;
		}
		return true;
	}
}
}
