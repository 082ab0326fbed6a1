// The layer-graph compile cache and its four slot classes: class definitions.
#include "ps_layer_graph_compile_cache.h"

#include "hbo_class_definition.h"
#include "ge_coordinate_frame.h"

namespace Flarewisp
{
	// Describes the compile cache and its entry, event, broad and layer slots to the HBO class
	// system, binding a registered field name to each listed member. The classes follow one
	// pattern: BuildClassDefinition creates a definition, chains the AddField calls and finalizes
	// it, and HBO_DEFINE_CLASS follows for the same class. The cache holds the slot fields of the
	// four kinds, and the slots hold fields for one another, such as an event's parent layer slot
	// and its targets. Apart from that, GlobalCoordinateSystem packs the current coordinate frame
	// into four integers.
	CLayerGraphCompileCache_EntrySlot::CLayerGraphCompileCache_EntrySlot() {}
	CLayerGraphCompileCache_EntrySlot::~CLayerGraphCompileCache_EntrySlot() {}

	HBO::CClassDefinition	*CLayerGraphCompileCache_EntrySlot::BuildClassDefinition(CLayerGraphCompileCache_EntrySlot *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CLayerGraphCompileCache_EntrySlot>("CLayerGraphCompileCache_EntrySlot");
		// This test comes before the first use of p, so when no definition can be created the
		// caller gets null and p is left alone.
		if (def == nullptr)
			return nullptr;
		def->AddField("EntryName", p->m_EntryName)
			.AddField("EventSlot", p->m_EventSlot);
		// Finalizing takes the same p as the field calls and comes last, once the field list is
		// complete. Its return value, not def, is the result.
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CLayerGraphCompileCache_EntrySlot)

	CLayerGraphCompileCache_EventSlot::CLayerGraphCompileCache_EventSlot() {}
	CLayerGraphCompileCache_EventSlot::~CLayerGraphCompileCache_EventSlot() {}

	HBO::CClassDefinition	*CLayerGraphCompileCache_EventSlot::BuildClassDefinition(CLayerGraphCompileCache_EventSlot *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CLayerGraphCompileCache_EventSlot>("CLayerGraphCompileCache_EventSlot");
		if (def == nullptr)
			return nullptr;
		def->AddField("EventName", p->m_EventName)
			.AddField("ParentLayerSlot", p->m_ParentLayerSlot)
			.AddField("LayerTargets", p->m_LayerTargets)
			.AddField("BroadTargets", p->m_BroadTargets);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CLayerGraphCompileCache_EventSlot)

	CLayerGraphCompileCache_BroadSlot::CLayerGraphCompileCache_BroadSlot() {}
	CLayerGraphCompileCache_BroadSlot::~CLayerGraphCompileCache_BroadSlot() {}

	HBO::CClassDefinition	*CLayerGraphCompileCache_BroadSlot::BuildClassDefinition(CLayerGraphCompileCache_BroadSlot *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CLayerGraphCompileCache_BroadSlot>("CLayerGraphCompileCache_BroadSlot");
		if (def == nullptr)
			return nullptr;
		def->AddField("BroadName", p->m_BroadName)
			.AddField("ParentBroadSlots", p->m_ParentBroadSlots);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CLayerGraphCompileCache_BroadSlot)

	CLayerGraphCompileCache_LayerSlot::CLayerGraphCompileCache_LayerSlot() {}
	CLayerGraphCompileCache_LayerSlot::~CLayerGraphCompileCache_LayerSlot() {}

	HBO::CClassDefinition	*CLayerGraphCompileCache_LayerSlot::BuildClassDefinition(CLayerGraphCompileCache_LayerSlot *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CLayerGraphCompileCache_LayerSlot>("CLayerGraphCompileCache_LayerSlot");
		if (def == nullptr)
			return nullptr;
		def->AddField("LayerCache", p->m_LayerCache)
			.AddField("ParentEventSlots", p->m_ParentEventSlots)
			.AddField("EventSlots", p->m_EventSlots);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CLayerGraphCompileCache_LayerSlot)

	CLayerGraphCompileCache::CLayerGraphCompileCache() {}
	CLayerGraphCompileCache::~CLayerGraphCompileCache() {}

	// Forwards to the base class alone, so neither the slots nor the stored coordinate system
	// affects whether linking succeeds.
	bool	CLayerGraphCompileCache::VirtualLink() { return CBaseObject::VirtualLink(); }

	CUint4	CLayerGraphCompileCache::GlobalCoordinateSystem()
	{
		const ECoordinateFrame	frame = CCoordinateFrame::GlobalFrame();
		// The axes are looked up with the frame as it is, before the id is folded, so two
		// user-defined frames still differ in the first three values when their axes differ.
		const EAxis				*axes = CCoordinateFrame::AxisSystem(frame);
		// Both user-defined frames are written as one id: their axes say the rest.
		const u32				id = u32(frame) < 4 ? u32(frame) : 4u;
		// Frame 2 is written with id 2, while frames 4 and 5 both get id 4.
		return CUint4(u32(axes[0]), u32(axes[1]), u32(axes[2]), id);
	}

	// CoordinateSystem is only bound here. GlobalCoordinateSystem returns its value without
	// writing to that member.
	HBO::CClassDefinition	*CLayerGraphCompileCache::BuildClassDefinition(CLayerGraphCompileCache *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CLayerGraphCompileCache>("CLayerGraphCompileCache");
		if (def == nullptr)
			return nullptr;
		def->AddField("BuildVersionName", p->m_BuildVersionName)
			.AddField("EntryPointID", p->m_EntryPointID)
			.AddField("EntrySlots", p->m_EntrySlots)
			.AddField("LayerSlots", p->m_LayerSlots)
			.AddField("EventSlots", p->m_EventSlots)
			.AddField("BroadSlots", p->m_BroadSlots)
			.AddField("CoordinateSystem", p->m_CoordinateSystem);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CLayerGraphCompileCache)
}
