// The layer-graph compile cache: an effect's compiled event connection map
// written as base objects, one CLayerGraphCompileCache per build version, so
// that a baked effect loads and runs without its node graphs.
//
// The cache copies the map array by array: element i of each map list is
// slot i of the matching cache list, and every index list is kept verbatim,
// so an index means in the cache what it meant in the map (negative for
// none; the map's EntryPointID kInvalidIndex is written -1). Names held as
// string ids are written as their text. One slot object may stand at several
// places, in one cache or in several caches of the effect; one layer compile
// cache may be linked from several layer slots.
//
// Every field is in the category "General" without properties: a cache never
// set reads an empty name, EntryPointID 0, empty lists and CoordinateSystem
// (0, 0, 0, 0). CoordinateSystem is (side, up, depth axis ids 0-5, frame id
// 0-3, or 4 for a user frame) of the global frame at compile time.
#pragma once

#include "ps_layer_compile_cache.h"

#include "hbo_declaration.h"
#include "kr_string.h"
#include "kr_string_unicode.h"
#include "mt_vector.h"

namespace Flarewisp
{
	// One entry point of the map: its name and the event slot it starts.
	class CLayerGraphCompileCache_EntrySlot : public HBO::TBaseObjectConstructor<CLayerGraphCompileCache_EntrySlot>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CLayerGraphCompileCache_EntrySlot);
	public:
		CLayerGraphCompileCache_EntrySlot();
		~CLayerGraphCompileCache_EntrySlot() override;

		CStringUnicode	m_EntryName;
		s32				m_EventSlot = 0;
	};

	// One event: its name, the layer slot raising it, the layer slots it
	// spawns and the broadcast slots it feeds.
	class CLayerGraphCompileCache_EventSlot : public HBO::TBaseObjectConstructor<CLayerGraphCompileCache_EventSlot>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CLayerGraphCompileCache_EventSlot);
	public:
		CLayerGraphCompileCache_EventSlot();
		~CLayerGraphCompileCache_EventSlot() override;

		CString					m_EventName;
		s32						m_ParentLayerSlot = 0;
		HBO::TFieldArray<s32>	m_LayerTargets;
		HBO::TFieldArray<s32>	m_BroadTargets;
	};

	// One broadcast: its name and the event slots that feed it.
	class CLayerGraphCompileCache_BroadSlot : public HBO::TBaseObjectConstructor<CLayerGraphCompileCache_BroadSlot>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CLayerGraphCompileCache_BroadSlot);
	public:
		CLayerGraphCompileCache_BroadSlot();
		~CLayerGraphCompileCache_BroadSlot() override;

		CString					m_BroadName;
		HBO::TFieldArray<s32>	m_ParentBroadSlots;
	};

	// One layer: its compiled form, the event slots spawning it and those it
	// raises.
	class CLayerGraphCompileCache_LayerSlot : public HBO::TBaseObjectConstructor<CLayerGraphCompileCache_LayerSlot>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CLayerGraphCompileCache_LayerSlot);
	public:
		CLayerGraphCompileCache_LayerSlot();
		~CLayerGraphCompileCache_LayerSlot() override;

		HBO::TClassLink<CLayerCompileCache>	m_LayerCache;
		HBO::TFieldArray<s32>				m_ParentEventSlots;
		HBO::TFieldArray<s32>				m_EventSlots;
	};

	class CLayerGraphCompileCache : public HBO::TBaseObjectConstructor<CLayerGraphCompileCache>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CLayerGraphCompileCache);
	public:
		CLayerGraphCompileCache();
		~CLayerGraphCompileCache() override;

		bool	VirtualLink() override;

		// The CoordinateSystem value of the current global frame.
		static CUint4	GlobalCoordinateSystem();

		// Saved fields; declared (and written) in the order BuildVersionName,
		// EntryPointID, EntrySlots, LayerSlots, EventSlots, BroadSlots,
		// CoordinateSystem.
		CString		m_BuildVersionName;
		s32			m_EntryPointID = 0;
		HBO::TFieldArray<HBO::TClassLink<CLayerGraphCompileCache_EntrySlot>>	m_EntrySlots;
		HBO::TFieldArray<HBO::TClassLink<CLayerGraphCompileCache_EventSlot>>	m_EventSlots;
		HBO::TFieldArray<HBO::TClassLink<CLayerGraphCompileCache_LayerSlot>>	m_LayerSlots;
		HBO::TFieldArray<HBO::TClassLink<CLayerGraphCompileCache_BroadSlot>>	m_BroadSlots;
		CUint4		m_CoordinateSystem = CUint4(0u);
	};

	typedef TRefPtr<CLayerGraphCompileCache>			PLayerGraphCompileCache;
	typedef TRefPtr<CLayerGraphCompileCache_EntrySlot>	PLayerGraphCompileCache_EntrySlot;
	typedef TRefPtr<CLayerGraphCompileCache_EventSlot>	PLayerGraphCompileCache_EventSlot;
	typedef TRefPtr<CLayerGraphCompileCache_BroadSlot>	PLayerGraphCompileCache_BroadSlot;
	typedef TRefPtr<CLayerGraphCompileCache_LayerSlot>	PLayerGraphCompileCache_LayerSlot;
}
