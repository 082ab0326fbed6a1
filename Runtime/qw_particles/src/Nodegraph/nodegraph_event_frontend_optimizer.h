// The connection-map optimiser: once every layer is compiled it removes the
// layers that can have no visible effect, and short-circuits the layers that
// only relay their events (their parents trigger the relayed targets
// directly, as many times as the layer would have).
//
// Layers are processed from the deepest (furthest from an entry slot) up, so
// that the parents of a removed layer are still ahead in the same pass.
// Removed layers keep their instance records in the companion's removed list,
// where later builds look for descriptors to reuse.
//
// What the optimiser needs to know about a layer's compiled descriptor goes
// through `ILayerFacts`; `CDescriptorLayerFacts` reads the descriptors.
#pragma once

#include "ps_nodegraph_event_frontend.h"

namespace Flarewisp
{
namespace Nodegraph
{
	class ILayerFacts
	{
	public:
		virtual ~ILayerFacts() = default;
		virtual bool	IsUsable(const CParticleDescriptor *d) const { return CParticleDescriptor::IsBuilt(d); }
		virtual bool	HasSideEffects(const CParticleDescriptor *d) const { return d != nullptr && d->HasSideEffects(); }
		virtual u32		RibbonRendererCount(const CParticleDescriptor *d) const { return d != nullptr ? d->RibbonRendererCount() : 0u; }
		virtual bool	IsDeterministic(const CParticleDescriptor *d) const { return d != nullptr && (d->FeatureFlags & CParticleDescriptor::FeatureFlag_Deterministic) != 0; }
		// Event i is kicked only by the spawn program, with a copy of what the layer received.
		virtual bool	EventHasFixedCount(const CParticleDescriptor *d, u32 i) const { return d != nullptr && d->EventHasFixedCount(i); }
		// Kicks per spawn; 0 when never kicked, kInvalidIndex when unknown.
		virtual u32		EventEmitCount(const CParticleDescriptor *d, u32 i) const { return d != nullptr ? d->EventEmitCount(i) : kInvalidIndex; }
	};

	class CConnectionMapOptimizer
	{
	public:
		explicit CConnectionMapOptimizer(const ILayerFacts &facts) : m_Facts(facts) {}

		// Stores both (false when either is null) and runs Setup.
		bool	Init(CEventConnectionMap *map, CEventConnectionMapDebug *debug);
		// The processing order: layers by ascending depth from the entry slots.
		// False when memory runs out or a walk meets an invalid slot.
		bool	Setup();

		// False for a layer with neither parent nor emitted events; true when it
		// has side effects or one of its events reaches a layer or a broadcast.
		bool	HasSideEffectsOrTargets(u32 layer) const;
		// Moves the targets of the layer's relayed events onto its parents' events
		// (n times each for an event relayed n times per spawn, n within
		// `repeatLimit`), then removes the layer when nothing kept it. Targets
		// that draw ribbons or are (or lead to) deterministic layers stay. A
		// rewiring that would grow one list past kMaxRewiredListCount entries is
		// not made. True when the layer was removed.
		bool	RewirePassThroughEvents(CGuid layer, u32 repeatLimit);
		void	RemoveLayer(u32 layer);
		void	RemoveEventSlot(u32 event);
		bool	ReachesDeterministicLayer(u32 layer) const;

		TMemoryView<const u32>	Order() const { return m_Order.View(); }

	private:
		bool	_IsDeterministicLayer(u32 layer) const;
		bool	_RewireFits(u32 event, u32 count, TMemoryView<const u32> parents) const;

		const ILayerFacts			&m_Facts;
		CEventConnectionMap			*m_ECM = nullptr;
		CEventConnectionMapDebug	*m_Debug = nullptr;
		TArray<u32>					m_Order;
	};

	// The front end's optimisation stage (passes of removal and rewiring, up
	// to the build options' layer-graph pass limit). False when the map or its
	// companion is missing, on memory exhaustion or cancellation; the map then
	// keeps the changes made so far.
	bool	OptimizeLayers(CLayerGraphFrontend &fe, const CEventConnectionMapDebug *previous);
	// `previous` (may be null) is where a layer rebuilt for its unused payloads
	// looks for a descriptor to reuse.
	bool	OptimizeLayers(CLayerGraphFrontend &fe, const ILayerFacts &facts, const CEventConnectionMapDebug *previous = nullptr);
}
}
