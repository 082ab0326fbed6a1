/*
 * Gives one layer of the connection map a descriptor whose spawn event matches what its parents
 * send. Build arguments are collected first, starting from the spawn event of the slot's built
 * descriptor and merging in each resolved parent's payloads and value ranges; only then is it
 * decided whether a descriptor can be kept. Range slots are indices into the table of their owner,
 * so ranges are interned again when a payload crosses into the arguments. The layer instance
 * carries state between builds: its build count and the history of moved bounds, which limit how
 * long ranges can keep growing.
 */
#include "nodegraph_event_frontend_payload.h"
#include "nodegraph_event_frontend_walks.h"

#include "ps_nodegraph_frontend_storage.h"
#include "ps_nodegraph_layer.h"
#include "ps_nodegraph_graph.h"
#include "ps_effect.h"
#include "ps_attribute_list.h"
#include "ps_particles.h"
#include "ps_units.h"
#include "kr_log.h"
#include "kr_units.h"

#include <string.h>

namespace Flarewisp
{
namespace Nodegraph
{
	namespace
	{
		using SPayload = SParticleDeclaration::SEvent::SPayload;

		// Bit 5 lies inside the compared mask below, so a payload that gains or loses this flag
		// counts as changed and leads to a rebuild.
		constexpr u32	kPayloadNotFromEveryParent = 0x20;
		constexpr u32	kPayloadComparedFlags = 0x38;	// bits 3 to 5


		constexpr s32	kQuaternionType = 0x24;

		bool	_SameRange(const SValueRange &a, const SValueRange &b)
		{
			for (u32 i = 0; i < 4; ++i)
			{
				if (a.Min[i] != b.Min[i] || a.Max[i] != b.Max[i] || a.MinInclusive[i] != b.MinInclusive[i] || a.MaxInclusive[i] != b.MaxInclusive[i])
					return false;
			}
			return true;
		}

		// Tells whether the descriptor was built for the spawn payloads in the new arguments. The
		// lists are compared position by position, so the same payloads in another order count as
		// different. Ranges matter only with m_GeoVrp on.
		bool	_SamePayloads(const CParticleDescriptor &d, const SDescriptorBuildArgs &args)
		{
			TMemoryView<const SPayload>	a = d.m_SpawnEvent.m_Payloads.View();
			TMemoryView<const SPayload>	b = args.m_SpawnEvent.m_Payloads.View();
			if (a.Count() != b.Count())
				return false;
			for (u32 i = 0; i < a.Count(); ++i)
			{
				if (a[i].m_NameId != b[i].m_NameId || a[i].m_Type != b[i].m_Type || a[i].m_Kind != b[i].m_Kind ||
					(a[i].m_Flags & kPayloadComparedFlags) != (b[i].m_Flags & kPayloadComparedFlags))
					return false;
				if (!args.m_BuildOptions.m_GeoVrp)
					continue;
				// A slot beyond its table, kInvalidIndex included, means the payload has no range,
				// and two payloads without one match. Otherwise the values are compared through
				// each side's own table, since equal slot numbers need not mean equal ranges.
				const bool	va = a[i].m_RangeSlot < d.m_PayloadRanges.Count();
				const bool	vb = b[i].m_RangeSlot < args.m_Ranges.Count();
				if (va != vb || (va && !_SameRange(d.m_PayloadRanges[a[i].m_RangeSlot], args.m_Ranges[b[i].m_RangeSlot])))
					return false;
			}
			return true;
		}

		SValueRange	_FullRange(s32 type)
		{
			SValueRange	r = ResetRange(type);
			FullRangeInPlace(r, type);
			return r;
		}

		// The value a payload reads when its parent does not send it.
		SValueRange	_DefaultValueRange(s32 type)
		{
			SValueRange	r = {};
			for (u32 i = 0; i < 4; ++i)
			{
				r.MinInclusive[i] = 1;
				r.MaxInclusive[i] = 1;
			}
			if (type == kQuaternionType)
			{
				// The bounds hold raw bits, so 1.0f is copied as a bit pattern; assigning the
				// float directly would store the integer 1. The result is the identity quaternion
				// (0, 0, 0, 1).
				const float	one = 1.0f;
				u32			bits;
				memcpy(&bits, &one, sizeof(bits));
				r.Min[3] = bits;
				r.Max[3] = bits;
			}
			return r;
		}

		// Null when the payload has no record yet. The pointer refers into the instance's array,
		// so a later PushBack there can invalidate it.
		SPayloadRangeHistory	*_History(SLayerInstance &instance, CStringId name)
		{
			for (SPayloadRangeHistory &h : instance.m_PayloadRangeHistory)
			{
				if (h.m_NameId == name)
					return &h;
			}
			return nullptr;
		}

		// A parent's range joins the payload's. A bound that moves is counted;
		// once it has moved more often than the options allow (or the layer
		// has been rebuilt more often than allowed) it is widened to the full
		// range, so that cycles of layers feeding each other settle.
		bool	_MergeRange(SDescriptorBuildArgs &args, SPayload &p, const SValueRange &parentRange, SLayerInstance &instance)
		{
			// The first range known for a payload is taken as it is and is not counted as a move.
			if (p.m_RangeSlot == kInvalidIndex)
			{
				p.m_RangeSlot = args.InternRange(parentRange);
				return p.m_RangeSlot != kInvalidIndex;
			}
			const SValueRange	existing = args.m_Ranges[p.m_RangeSlot];
			SValueRange			joined;
			SValueRange::Union(joined, existing, parentRange, p.m_Type, false);
			const SRangeChangeCounters	changes = SRangeChangeCounters::CompareBounds(joined, existing);
			SPayloadRangeHistory		*history = _History(instance, p.m_NameId);
			// The parent's range moved no bound, so the counters stay as they are and only the
			// mark on an existing record is set.
			if (!SRangeChangeCounters::AnyChanged(changes, 0))
			{
				if (history != nullptr)
					history->m_Dirty = 1;
				p.m_RangeSlot = args.InternRange(joined);
				return p.m_RangeSlot != kInvalidIndex;
			}
			if (history == nullptr)
			{
				const u32	h = instance.m_PayloadRangeHistory.PushBack(SPayloadRangeHistory());
				if (h == kInvalidIndex)
					return false;
				history = &instance.m_PayloadRangeHistory[h];
				history->m_NameId = p.m_NameId;
			}
			SRangeChangeCounters	counters;
			memcpy(counters.m_Counts, history->m_Counters, sizeof(counters.m_Counts));
			const SValueRange	full = _FullRange(p.m_Type);
			const SEffectBuildOptions	&o = args.m_BuildOptions;
			// Past the pass limit the range goes straight to full: with m_GeoVrpPasses at 3, a
			// build count of 3 still goes by the counters and 4 does not. The counters passed here
			// do not yet include the current move; it is added below and weighs in from the next
			// merge on.
			const SValueRange	result = o.m_GeoVrpPasses < instance.m_BuildCount ? full :
										 SRangeChangeCounters::WidenByCounters(counters, joined, full, o.m_GeoVrpChanges);
			SRangeChangeCounters::Add(counters, changes);
			memcpy(history->m_Counters, counters.m_Counts, sizeof(counters.m_Counts));
			history->m_Dirty = 0;
			p.m_RangeSlot = args.InternRange(result);
			return p.m_RangeSlot != kInvalidIndex;
		}

		// The spawn event the layer is built with: the built descriptor's, then
		// what every parent sends. A payload that some parent lacks (once there
		// is something to compare with) is flagged, and its range takes in the
		// default value it then reads.
		bool	_MergeParents(SDescriptorBuildArgs &args, const CEventConnectionMap &map, TMemoryView<const SParentRef> parents,
							  bool seenBefore, SLayerInstance &instance)
		{
			SParticleDeclaration::SEvent	&spawn = args.m_SpawnEvent;
			const bool	ranges = args.m_BuildOptions.m_GeoVrp;
			bool		merged = false;
			for (SParentRef ref : parents)
			{
				if (u32(ref) == kInvalidIndex || u32(ref >> 32) == kInvalidIndex)
					continue;
				const CEventConnectionMap::SResolvedParentEvent	parent = map.ResolveParentEvent(ref);
				if (parent.m_Event == nullptr)
					continue;
				// On a layer without a descriptor the first resolved parent only fills the list.
				// For parents sending {x} and then {x, y}, x is added unflagged and y is flagged,
				// because the first parent lacks it; a third parent sending nothing would flag x
				// too.
				const bool	compare = seenBefore || merged;
				if (compare)
				{
					for (SPayload &p : spawn.m_Payloads)
					{
						if (parent.m_Event->FindPayload(p.m_NameId) == kInvalidIndex)
							p.m_Flags |= kPayloadNotFromEveryParent;
					}
				}
				for (const SPayload &pp : parent.m_Event->m_Payloads)
				{
					const bool	parentRange = ranges && pp.m_RangeSlot < parent.m_RangeCount;
					const u32	existing = spawn.FindPayload(pp.m_NameId);
					if (existing == kInvalidIndex)
					{
						SPayload	copy = pp;
						// The copied slot refers to the parent's table and could pick an unrelated
						// range in the arguments' table, so it is cleared and the range interned
						// anew.
						copy.m_RangeSlot = kInvalidIndex;
						if (parentRange)
						{
							copy.m_RangeSlot = args.InternRange(parent.m_Ranges[pp.m_RangeSlot]);
							if (copy.m_RangeSlot == kInvalidIndex)
								return false;
						}
						if (compare)
							copy.m_Flags |= kPayloadNotFromEveryParent;
						if (spawn.m_Payloads.PushBack(copy) == kInvalidIndex)
							return false;
					}
					else if (parentRange && !_MergeRange(args, spawn.m_Payloads[existing], parent.m_Ranges[pp.m_RangeSlot], instance))
						return false;
				}
				if (parent.m_Event->m_BuildData != nullptr)
					spawn.m_BuildData = parent.m_Event->m_BuildData;
				merged = true;
			}
			// Runs after all parents, because a later one can still flag a payload added earlier.
			// A one-component range of [2, 5] becomes [0, 5]. This join bypasses _MergeRange, so
			// it is not counted as a moved bound.
			for (SPayload &p : spawn.m_Payloads)
			{
				if ((p.m_Flags & kPayloadNotFromEveryParent) == 0 || p.m_RangeSlot >= args.m_Ranges.Count())
					continue;
				SValueRange	joined;
				SValueRange::Union(joined, args.m_Ranges[p.m_RangeSlot], _DefaultValueRange(p.m_Type), p.m_Type, false);
				p.m_RangeSlot = args.InternRange(joined);
				if (p.m_RangeSlot == kInvalidIndex)
					return false;
			}
			return true;
		}

		// A layer with a node never falls back to the track's name: an empty custom name gives an
		// empty layer name.
		CString	_LayerName(const CParticleNodeLayer *node, const SLayerInstance &instance)
		{
			if (node != nullptr)
				return node->m_CustomName.Empty() ? CString() : node->m_CustomName.EnglishOrFirst().m_Text.ToAscii();
			return instance.m_Track != nullptr ? instance.m_Track->m_Name.ToAscii() : CString();
		}

		void	_Configure(CParticleDescriptor &d, const CParticleNodeLayer *node, const SLayerInstance &instance, const CParticleEffect *effect, bool rebuilt)
		{
			d.LayerName = _LayerName(node, instance);
			const u32	location = node != nullptr && node->m_PreferredSimLocation == SimLocation_CPU ? u32(SimLocation_CPU) : instance.m_PreferredSimLocation;
			d.SetSimulationPreferences(location, instance.m_PreferredStorageSize, instance.m_PreferredLocalization);
			d.SetMicroUpdates(instance.m_MicroUpdatesMaxCount, instance.m_MicroUpdatesFixedDt, instance.m_MicroUpdatesTargetDt);
			// A non-zero limit on the instance wins; zero falls back to the node's limit when
			// there is a node.
			d.SetGPUMaxSpawnCount(instance.m_GPUMaxSpawnCount != 0 || node == nullptr ? instance.m_GPUMaxSpawnCount : node->m_GPUMaxSpawnCountPerFrame);
			// Sets compiled from the declaration's samplers are stale once it was
			// rebuilt; those of the build-time secondary samplers never outlive a pass.
			d.ClearCompiledSamplerSets(rebuilt);
			bool	lodOverride = effect != nullptr && effect->LODMetricOverride;
			float	lodMin = effect != nullptr ? effect->LODDistanceMin : -1.0f;
			float	lodMax = effect != nullptr ? effect->LODDistanceMax : -1.0f;
			if (node != nullptr && node->m_LODMetricOverride)
			{
				lodOverride = true;
				// Negative node distances leave the effect's in place: a node with minimum -1 and
				// maximum 50 over an effect with 10 and 80 yields 10 and 50.
				if (node->m_LODDistanceMin >= 0.0f)
					lodMin = node->m_LODDistanceMin;
				if (node->m_LODDistanceMax >= 0.0f)
					lodMax = node->m_LODDistanceMax;
			}
			// Effect and node data hold metres; the descriptor takes the host's unit.
			const float	toGlobal = Units::DistanceRatio(0, Units::GlobalDistanceUnit());
			// An unset -1 is scaled as well: with centimetres as the host unit it arrives as -100,
			// so only its sign can mark it as unset.
			d.SetLODSettings(lodOverride, lodMin * toGlobal, lodMax * toGlobal);
			float	tickDelta = 0.2f;
			u32		tickCount = 1;
			if (effect != nullptr && effect->PrewarmQuality == CParticleEffect::PrewarmQuality_Custom)
			{
				tickDelta = effect->PrewarmMaxTickDelta;
				tickCount = effect->PrewarmMaxTickCount;
			}
			u32	subdivision = 0;
			if (node != nullptr)
			{
				// A subdivision of 0 leaves the effect's or the default tick values in force; the
				// node's count only together with a non-zero one.
				subdivision = u32(node->m_PrewarmPreferredSubdivision);
				if (subdivision != 0)
				{
					tickDelta = node->m_PrewarmMaxTickDelta;
					tickCount = node->m_PrewarmMaxTickCount;
				}
			}
			d.SetPrewarmSettings(subdivision, tickCount, tickDelta);
		}
	}

	bool	BuildLayerDescriptor(const CLayerGraphFrontend &fe, u32 layer, CEventConnectionMap &map, CEventConnectionMapDebug &debug,
								 const CEventConnectionMapDebug *previous, TMemoryView<const SParentRef> parents,
								 TMemoryView<const SParticleDeclaration::SEvent> events, CPortalQueryQueue *queue)
	{
		if (layer >= debug.m_Layers.Count() || layer >= map.m_LayerSlots.Count())
			return false;
		SLayerInstance	&instance = debug.m_Layers[layer];
		if (instance.m_Node == nullptr && instance.m_Track == nullptr)
			return true;
		// Raised before the merge, which compares it with the pass limit, so the current build is
		// already included.
		++instance.m_BuildCount;
		const CParticleNodeLayer	*node = HBO::Cast<CParticleNodeLayer>(instance.m_Node.Get());

		SDescriptorBuildArgs	args;
		args.m_Graph = node != nullptr ? node->m_NodeGraph.Get() : nullptr;
		args.m_Track = instance.m_Track.Get();
		args.m_BuildOptions = fe.m_BuildOptions;
		args.m_CompilerContext = fe.m_CompilerContext;
		args.m_EmitDebugInfo = fe.m_EmitDebugInfo;
		args.m_EmitIntrospection = fe.m_EmitIntrospection;
		args.m_EnableSpatialLayers = fe.m_EnableSpatialLayers ? 1 : 0;
		args.m_BuildOptions.m_SimLocation = instance.m_PreferredSimLocation;
		args.m_BuildOptions.m_StorageSize = instance.m_PreferredStorageSize;
		args.m_BuildOptions.m_Localization = instance.m_PreferredLocalization;
		for (const SParticleDeclaration::SEvent &e : events)
		{
			const u32	i = args.m_Events.PushBack(SParticleDeclaration::SEvent());
			if (i == kInvalidIndex)
				return false;
			args.m_Events[i].m_NameId = e.m_NameId;
			args.m_Events[i].m_Flags = e.m_Flags;
			args.m_Events[i].m_BuildData = e.m_BuildData;
			if (!CopyPayloadsResetRanges(args.m_Events[i].m_Payloads, e.m_Payloads.View()))
				return false;
		}
		const CBaseObject	*scopeHead = instance.m_Node != nullptr ? static_cast<const CBaseObject*>(instance.m_Node.Get()) : instance.m_Track.Get();
		if (args.m_ScopePath.PushBack(scopeHead) == kInvalidIndex)
			return false;
		// The template path is appended backwards: a layer N with template path [A, B] gives N, B,
		// A.
		for (u32 i = instance.m_TemplatePath.Count(); i-- > 0; )
		{
			if (args.m_ScopePath.PushBack(instance.m_TemplatePath[i]) == kInvalidIndex)
				return false;
		}
		// The check at the top only tests that a source object is set. This one also catches a
		// node that is not a particle layer or has no graph, when there is no track either.
		if (args.m_Graph == nullptr && args.m_Track == nullptr)
			return false;

		// The built descriptor's spawn event is where the merge starts.
		CEventConnectionMap::SLayerSlot	&slot = map.m_LayerSlots[layer];
		// True as soon as the slot holds a descriptor, built or not; only a built one supplies
		// starting payloads below.
		const bool	seenBefore = slot.m_Descriptor != nullptr;
		if (CParticleDescriptor::IsBuilt(slot.m_Descriptor.Get()))
		{
			const SParticleDeclaration::SEvent	&spawn = slot.m_Descriptor->m_SpawnEvent;
			args.m_SpawnEvent.m_NameId = spawn.m_NameId;
			args.m_SpawnEvent.m_Flags = spawn.m_Flags;
			args.m_SpawnEvent.m_BuildData = spawn.m_BuildData;
			if (!CopyPayloadsResetRanges(args.m_SpawnEvent.m_Payloads, spawn.m_Payloads.View()))
				return false;
			if (args.m_BuildOptions.m_GeoVrp)
			{
				const TArray<SValueRange>	&ranges = slot.m_Descriptor->m_PayloadRanges;
				for (u32 i = 0; i < spawn.m_Payloads.Count(); ++i)
				{
					const u32	r = spawn.m_Payloads[i].m_RangeSlot;
					if (r >= ranges.Count())
						continue;
					args.m_SpawnEvent.m_Payloads[i].m_RangeSlot = args.InternRange(ranges[r]);
					if (args.m_SpawnEvent.m_Payloads[i].m_RangeSlot == kInvalidIndex)
						return false;
				}
			}
		}
		if (!_MergeParents(args, map, parents, seenBefore, instance))
			return false;
		if (!args.m_PinDigests.Copy(instance.m_PinDigests))
			return false;

		// The effect's pinned attribute samplers are handed to every layer.
		const CParticleAttributeList	*attributes = map.m_Effect != nullptr ? map.m_Effect->AttributeFlatList.Get() : nullptr;
		for (u32 i = 0; attributes != nullptr && i < attributes->m_SamplerList.Count(); ++i)
		{
			const CParticleAttributeSamplerDeclaration	*sampler = attributes->m_SamplerList[i];
			if (sampler == nullptr || !sampler->m_Pinned)
				continue;
			const u32	p = args.m_PinnedAttributes.PushBack(SDescriptorBuildArgs::SPinnedAttribute());
			if (p == kInvalidIndex)
				return false;
			args.m_PinnedAttributes[p].m_Name = sampler->m_ExportedName;
			args.m_PinnedAttributes[p].m_Declaration = sampler;
		}
		// The mask goes by the position in the layer's own event list, not by the map's slot
		// number. A position without a valid map slot is left out of it.
		for (u32 i = 0; i < slot.m_EventSlots.Count(); ++i)
		{
			const u32	e = slot.m_EventSlots[i];
			if (e < map.m_EventSlots.Count() && !map.EventHasTargets(e))
				args.m_UnconnectedEventsMask |= UnconnectedEventBit(i);
		}
		const u32	nodeDeterminism = node != nullptr ? u32(node->m_Determinism) : 0u;
		// The instance's setting overrides the node's unless it is 0. Values 1 and 2 switch
		// determinism on; nothing here switches off an option the front end has already set.
		const u32	determinism = instance.m_Determinism != 0 ? instance.m_Determinism : nodeDeterminism;
		if (determinism == 1 || determinism == 2)
			args.m_BuildOptions.m_Determinism = true;
		// With 2 on the node, its modifier is used alone; otherwise the node's and the instance's
		// are summed. Modifiers of 5 and 3 add 5 in the first case and 8 in the second, on top of
		// the front end's own value.
		if (node != nullptr && nodeDeterminism == 2)
			args.m_BuildOptions.m_DeterminismMod += u32(node->m_RandomSeedModifier);
		else
			args.m_BuildOptions.m_DeterminismMod += u32((node != nullptr ? node->m_RandomSeedModifier : 0) + instance.m_RandomSeedModifier);

		// Reuse, create or rebuild.
		const bool	force = fe.m_ForceRebuild;
		bool		check = false;
		bool		rebuilt = false;
		// Only a slot that came in without a descriptor searches the previous build, first its
		// current layers and then the removed ones. Later passes go on with the descriptor the
		// slot already has.
		if (previous != nullptr && !seenBefore)
		{
			CParticleDescriptor	*found = CEventConnectionMapDebug::FindPreviousDescriptor(previous->m_Layers.View(), instance);
			if (found == nullptr)
				found = CEventConnectionMapDebug::FindPreviousDescriptor(previous->m_RemovedLayers.View(), instance);
			if (found == nullptr)
			{
				if (slot.m_Descriptor != nullptr)
					check = true;
				else
				{
					slot.m_Descriptor = CParticleDescriptor::CreateFromBuildArgs(map.m_Effect, args);
					if (slot.m_Descriptor == nullptr || !map.MatchEventSlotsToDescriptor(layer, slot.m_Descriptor.Get()))
						return false;
					rebuilt = true;
				}
			}
			else
			{
				slot.m_Descriptor = found;
				if (CParticleDescriptor::NeedsRebuild(found, args, force))
				{
					// An outdated match is replaced by a new descriptor instead of being rebuilt
					// in place.
					slot.m_Descriptor = CParticleDescriptor::CreateFromBuildArgs(map.m_Effect, args);
					rebuilt = true;
				}
				else
					check = true;
				if (slot.m_Descriptor == nullptr || !map.MatchEventSlotsToDescriptor(layer, slot.m_Descriptor.Get()))
					return false;
			}
		}
		else if (slot.m_Descriptor == nullptr)
		{
			slot.m_Descriptor = CParticleDescriptor::CreateFromBuildArgs(map.m_Effect, args);
			if (slot.m_Descriptor == nullptr || !map.MatchEventSlotsToDescriptor(layer, slot.m_Descriptor.Get()))
				return false;
			rebuilt = true;
		}
		else
			check = true;
		if (check)
		{
			CParticleDescriptor	*d = slot.m_Descriptor.Get();
			// Skipping the rebuild takes a built descriptor, equal spawn payloads and no events
			// handed in; any entry in `events` leads to a Rebuild call.
			const bool	unchanged = CParticleDescriptor::IsBuilt(d) && args.m_Events.Empty() &&
									_SamePayloads(*d, args);
			if (!unchanged)
			{
				CParticleDescriptor::Rebuild(d, args, force);
				if (!map.MatchEventSlotsToDescriptor(layer, d))
					return false;
				rebuilt = true;
			}
		}

		CParticleDescriptor	*d = slot.m_Descriptor.Get();
		_Configure(*d, node, instance, map.m_Effect, rebuilt);
		instance.m_Descriptor = d;

		if (!CParticleDescriptor::IsBuilt(d))
		{
			// A failed compile does not stop the other layers: this one is detached and reported
			// as handled, and its portal queries are not forwarded.
			map.DisconnectLayer(layer);
			return true;
		}
		TArray<u64>	path;
		// Here the template path keeps its stored order, unlike in the scope path above. The queue
		// appends it to the query's own path and uses the result to recognise repeats.
		for (const CParticleNode *t : instance.m_TemplatePath)
			path.PushBack(u64(reinterpret_cast<uintptr_t>(t)));
		for (const SPortalBuildQuery &q : args.m_PortalQueries)
		{
			CLog::Log(LogLevel_Debug, Particles::LogClass(), "Queue portal build query: %p -> \"%s\", from layer %d", static_cast<const void*>(q.m_Portal), q.m_Name.Str(), int(layer));
			if (queue != nullptr)
				queue->QueuePortalBuildQuery(layer, q, path.View());
		}
		return true;
	}
}
}
