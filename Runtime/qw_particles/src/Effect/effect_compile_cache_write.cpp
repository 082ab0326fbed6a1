// Writing an effect's connection map into its file as a layer-graph compile
// cache, and removing the effect's caches.
//
// Slots equal to one already in the file (from an earlier build version of
// the effect, or an equal element of the same map) are reused, so build
// versions that compiled alike share their objects. Layer slots are always
// new (each cache lists its own), but their layer compile caches are shared
// when equal. Every field is set through the field setter so that links and
// referencer lists stay right.
#include "ps_effect.h"
#include "ps_descriptor.h"
#include "ps_layer_compile_cache.h"
#include "effect_compile_cache_compare.h"

#include "hbo_context.h"
#include "hbo_file.h"
#include "kr_containers_hash.h"

namespace Flarewisp
{
	namespace
	{
		typedef HBO::TFieldArray<HBO::PLinkValue>	CLinks;
		typedef HBO::TFieldArray<s32>				CIndices;

		// Field indices are looked up by name once and then shared by the write and removal code.
		// A name that does not resolve is caught at the point of use, because Set refuses
		// kInvalidIndex and the removal skips such a list.
		struct SWriteFields
		{
			u32	m_BuildVersionName = CLayerGraphCompileCache::FindFieldIndex("BuildVersionName");
			u32	m_EntryPointID = CLayerGraphCompileCache::FindFieldIndex("EntryPointID");
			u32	m_EntrySlots = CLayerGraphCompileCache::FindFieldIndex("EntrySlots");
			u32	m_LayerSlots = CLayerGraphCompileCache::FindFieldIndex("LayerSlots");
			u32	m_EventSlots = CLayerGraphCompileCache::FindFieldIndex("EventSlots");
			u32	m_BroadSlots = CLayerGraphCompileCache::FindFieldIndex("BroadSlots");
			u32	m_CoordinateSystem = CLayerGraphCompileCache::FindFieldIndex("CoordinateSystem");
			u32	m_EntryName = CLayerGraphCompileCache_EntrySlot::FindFieldIndex("EntryName");
			u32	m_EntryEventSlot = CLayerGraphCompileCache_EntrySlot::FindFieldIndex("EventSlot");
			u32	m_EventName = CLayerGraphCompileCache_EventSlot::FindFieldIndex("EventName");
			u32	m_ParentLayerSlot = CLayerGraphCompileCache_EventSlot::FindFieldIndex("ParentLayerSlot");
			u32	m_LayerTargets = CLayerGraphCompileCache_EventSlot::FindFieldIndex("LayerTargets");
			u32	m_BroadTargets = CLayerGraphCompileCache_EventSlot::FindFieldIndex("BroadTargets");
			u32	m_BroadName = CLayerGraphCompileCache_BroadSlot::FindFieldIndex("BroadName");
			u32	m_ParentBroadSlots = CLayerGraphCompileCache_BroadSlot::FindFieldIndex("ParentBroadSlots");
			u32	m_LayerCache = CLayerGraphCompileCache_LayerSlot::FindFieldIndex("LayerCache");
			u32	m_ParentEventSlots = CLayerGraphCompileCache_LayerSlot::FindFieldIndex("ParentEventSlots");
			u32	m_LayerEventSlots = CLayerGraphCompileCache_LayerSlot::FindFieldIndex("EventSlots");
			u32	m_LayerCaches = CParticleEffect::FindFieldIndex("LayerGraphCompileCaches");
			u32	m_AttribSamplers = CLayerCompileCache::FindFieldIndex("AttribSamplers");
			u32	m_Samplers = CLayerCompileCache::FindFieldIndex("Samplers");
			u32	m_AttrDefault = CLayerCompileCacheAttribSampler::FindFieldIndex("AttrDefaultDefinition");
			u32	m_Sampler = CLayerCompileCacheSampler::FindFieldIndex("Sampler");
		};
		// The lookups run on the first call, not at static initialisation, so the field tables of
		// these classes must be ready by the first fill or removal.
		const SWriteFields	&Fields()
		{
			static const SWriteFields	s_Fields;
			return s_Fields;
		}

		// A null object returns false, so a failed creation can be passed straight in and shows up
		// as a failed write. Callers build the field's own type first, as in s32(...) or
		// CString(...).
		template<typename _Value>
		bool	Set(CBaseObject *object, u32 index, const _Value &value)
		{
			return object != nullptr && index != kInvalidIndex && object->SetField(index, &value);
		}
		// An index list, verbatim (the invalid index becomes -1); false when
		// its length did not take.
		bool	SetIndices(CBaseObject *object, u32 index, TMemoryView<const u32> values)
		{
			CIndices	list;
			if (!list.Reserve(values.Count()))
				return false;
			// The room was reserved above, so the results of these pushes are not checked.
			for (u32 v : values)
				list.PushBack(s32(v));
			if (!Set(object, index, list))
				return false;
			const CIndices	&stored = *static_cast<const CIndices*>(object->FieldData(index));
			return stored.Count() == values.Count();
		}
		// Compares in stored form, so an invalid index in the map matches a stored -1. Order
		// counts: {0, 2} and {2, 0} are different lists.
		bool	SameIndices(const CIndices &stored, TMemoryView<const u32> values)
		{
			if (stored.Count() != values.Count())
				return false;
			for (u32 i = 0; i < values.Count(); ++i)
			{
				if (stored[i] != s32(values[i]))
					return false;
			}
			return true;
		}

		// The first object of the file of that class satisfying `equal`.
		template<typename _Slot, typename _Equal>
		_Slot	*FindInFile(const CBaseObjectFile *file, _Equal equal)
		{
			// A linear scan over the file's objects for each lookup. Slots created earlier in the
			// same fill are found too, which is how equal elements of one map come to share a
			// slot.
			for (const PBaseObject &object : file->Objects())
			{
				_Slot	*slot = HBO::Cast<_Slot>(object.Get());
				if (slot != nullptr && equal(*slot))
					return slot;
			}
			return nullptr;
		}

		// A layer compile cache of the file, other than `cache`, equal to it.
		CLayerCompileCache	*FindEqualLayerCache(const CBaseObjectFile *file, const CLayerCompileCache *cache)
		{
			return FindInFile<CLayerCompileCache>(file, [cache](const CLayerCompileCache &other)
			{
				// The cache being compared was itself built into this file, so without the address
				// test it would match itself. The record counts are compared first and spare the
				// tree comparison when they differ.
				return &other != cache && LayerCompileCache::SameRecordCounts(cache, &other) && LayerCompileCache::EqualTrees(cache, &other);
			});
		}

		// Replaces links to resource descriptors of other files by copies made
		// in `file`, one copy per source during one fill.
		class CResourceCopier
		{
		public:
			explicit CResourceCopier(CBaseObjectFile *file) : m_File(file) { m_Copies.Reserve(256); }

			void	Relink(CBaseObject *record, u32 linkField)
			{
				if (record == nullptr || linkField == kInvalidIndex)
					return;
				const CResourceDescriptor	*source = HBO::Cast<CResourceDescriptor>(static_cast<const HBO::PLinkValue*>(record->FieldData(linkField))->Get());
				// A descriptor already in this file is left alone, so visiting a layer cache
				// shared by two layer slots a second time changes nothing.
				if (source == nullptr || source->File() == m_File)
					return;
				PBaseObject	copy;
				if (const PBaseObject *known = m_Copies.Find(source))
					copy = *known;
				else
				{
					// A failed copy is remembered as null as well: the same source is not tried
					// again during this fill, and the records that use it keep their present link.
					copy = _Copy(source);
					// A failed insertion only costs a second copy later.
					m_Copies.Insert(source, PBaseObject(copy));
				}
				if (copy != nullptr)
					Set(record, linkField, HBO::PLinkValue(copy.Get()));
			}

		private:
			// A new object of the source's own class with every field copied;
			// null (and nothing left in the file) when that fails.
			PBaseObject	_Copy(const CResourceDescriptor *source)
			{
				PBaseObject	copy = HBO::CContext::NewObjectFromHandler(source->GetHandler(), nullptr, m_File);
				if (copy == nullptr)
					return nullptr;
				// Fields are copied by position, so the counts must agree before index f can mean
				// the same field on both sides. The loop stops at the first field that fails.
				bool	ok = HBO::Cast<CResourceDescriptor>(copy.Get()) != nullptr && copy->FieldCount() == source->FieldCount();
				for (u32 f = 0; ok && f < source->FieldCount(); ++f)
					ok = copy->CopyFieldFrom(f, source, f);
				if (!ok)
				{
					// The file's object list holds its own reference, so letting go of ours would
					// not take the half-filled object out of the file.
					copy->RemoveFromFile();
					return nullptr;
				}
				return copy;
			}

			CBaseObjectFile	*m_File;
			THashMap<const CResourceDescriptor*, PBaseObject>	m_Copies;
		};
	}

	// Each list is filled in map order with one link per element, because the stored indices are
	// positions in these lists. The effect's own list is extended only at the end, once everything
	// else has succeeded; until then a failure is gathered in success.
	void	CParticleEffect::FillLayerGraphCompileCache(const SCompileCacheBuildArgs &targets, CStringView buildVersionName)
	{
		// A counted reference, so the map stays alive for the whole fill even if the member is
		// replaced.
		const TRefPtr<CEventConnectionMap>	map = m_ConnectionMap;
		CBaseObjectFile						*file = File();
		if (map == nullptr || file == nullptr)
			return;
		const TRefPtr<CLayerGraphCompileCache>	cache = HBO::CContext::NewObject<CLayerGraphCompileCache>(file);
		if (cache == nullptr)
			return;
		const SWriteFields	&f = Fields();

		bool	success = Set(cache.Get(), f.m_BuildVersionName, CString(buildVersionName)) &&
						  Set(cache.Get(), f.m_EntryPointID, s32(map->m_EntryPointID)) &&
						  Set(cache.Get(), f.m_CoordinateSystem, CLayerGraphCompileCache::GlobalCoordinateSystem());

		// Entry points.
		{
			CLinks	links;
			for (const CEventConnectionMap::SEntrySlot &entry : map->m_EntrySlots)
			{
				// An entry without an event is stored as -1, and _ToIndex turns negative values
				// back into kInvalidIndex on load.
				const s32	eventSlot = s32(entry.m_EventSlot);
				CLayerGraphCompileCache_EntrySlot	*slot = FindInFile<CLayerGraphCompileCache_EntrySlot>(file, [&](const CLayerGraphCompileCache_EntrySlot &s)
				{
					return s.m_EventSlot == eventSlot && s.m_EntryName == entry.m_EntryName;
				});
				TRefPtr<CLayerGraphCompileCache_EntrySlot>	created;
				if (slot == nullptr)
				{
					created = HBO::CContext::NewObject<CLayerGraphCompileCache_EntrySlot>(file);
					slot = created.Get();
					success &= Set(slot, f.m_EntryName, entry.m_EntryName) && Set(slot, f.m_EntryEventSlot, eventSlot);
				}
				// A reused slot is still linked once per element. If entries 0 and 2 of three are
				// equal, the list has three links, the first and last to the same slot, and
				// m_EntryPointID still names the right position.
				success &= slot != nullptr && links.PushBack(HBO::PLinkValue(slot)) != kInvalidIndex;
			}
			success &= Set(cache.Get(), f.m_EntrySlots, links);
		}

		// Events.
		if (success)
		{
			CLinks		links;
			const u32	eventCount = map->m_EventSlots.Count();
			for (u32 e = 0; e < eventCount; ++e)
			{
				const CEventConnectionMap::SEventSlot	&event = map->m_EventSlots[e];
				const CStringView	name = event.m_Name.ToStringView();
				const s32			parent = s32(event.m_ParentLayerSlot);
				CLayerGraphCompileCache_EventSlot	*slot = FindInFile<CLayerGraphCompileCache_EventSlot>(file, [&](const CLayerGraphCompileCache_EventSlot &s)
				{
					// Indices are compared as plain numbers, and each cache reads them against its
					// own lists, so one slot can serve several caches. This test must cover every
					// field written below: a field left out would let differing events share a
					// slot.
					return s.m_ParentLayerSlot == parent && s.m_EventName.View() == name &&
						   SameIndices(s.m_LayerTargets, event.m_LayerTargets.View()) && SameIndices(s.m_BroadTargets, event.m_BroadTargets.View());
				});
				TRefPtr<CLayerGraphCompileCache_EventSlot>	created;
				if (slot == nullptr)
				{
					created = HBO::CContext::NewObject<CLayerGraphCompileCache_EventSlot>(file);
					slot = created.Get();
					success &= Set(slot, f.m_EventName, CString(name)) && Set(slot, f.m_ParentLayerSlot, parent) &&
							   SetIndices(slot, f.m_LayerTargets, event.m_LayerTargets.View()) &&
							   SetIndices(slot, f.m_BroadTargets, event.m_BroadTargets.View());
				}
				success &= slot != nullptr && links.PushBack(HBO::PLinkValue(slot)) != kInvalidIndex;
			}
			success &= Set(cache.Get(), f.m_EventSlots, links);
		}

		// Layers: a slot of their own in every cache, layer compile caches
		// shared when equal.
		CLinks	layerLinks;
		if (success)
		{
			for (const CEventConnectionMap::SLayerSlot &layer : map->m_LayerSlots)
			{
				// No search here: removing a cache also removes the layer compile cache behind
				// each layer slot it alone refers to.
				const TRefPtr<CLayerGraphCompileCache_LayerSlot>	slot = HBO::CContext::NewObject<CLayerGraphCompileCache_LayerSlot>(file);
				if (slot == nullptr || layerLinks.PushBack(HBO::PLinkValue(slot.Get())) == kInvalidIndex)
				{
					success = false;
					continue;
				}
				success &= SetIndices(slot.Get(), f.m_ParentEventSlots, layer.m_ParentEventSlots.View()) &&
						   SetIndices(slot.Get(), f.m_LayerEventSlots, layer.m_EventSlots.View());
				TRefPtr<CLayerCompileCache>	layerCache = CParticleDescriptor::BuildLayerCompileCache(layer.m_Descriptor.Get(), targets, file);
				if (layerCache == nullptr)
				{
					success = false;
					continue;
				}
				// The new cache has to be built before it can be compared. When an equal one
				// exists, the new one is removed with its sub-objects before layerCache is
				// reassigned, while we can still reach it.
				if (CLayerCompileCache *equal = FindEqualLayerCache(file, layerCache.Get()))
				{
					CLayerCompileCache::RemoveWithSubObjects(layerCache.Get());
					layerCache = equal;
				}
				success &= Set(slot.Get(), f.m_LayerCache, HBO::PLinkValue(layerCache.Get()));
			}
			success &= Set(cache.Get(), f.m_LayerSlots, layerLinks);
		}

		// Broadcasts. A broadcast without a name would make the cache unreadable.
		if (success)
		{
			CLinks	links;
			for (const CEventConnectionMap::SBroadSlot &broad : map->m_BroadSlots)
			{
				const CStringView	name = broad.m_Name.ToStringView();
				CLayerGraphCompileCache_BroadSlot	*slot = nullptr;
				// An unnamed broadcast is not looked up either. It marks the fill as failed, and
				// the cache is taken out at the end.
				if (name.Length() != 0)
				{
					slot = FindInFile<CLayerGraphCompileCache_BroadSlot>(file, [&](const CLayerGraphCompileCache_BroadSlot &s)
					{
						// Despite its name, m_ParentBroadSlots holds event indices:
						// _BuildConnectionMapFromCache checks them against the event count.
						return s.m_BroadName.View() == name && SameIndices(s.m_ParentBroadSlots, broad.m_ParentBroadSlots.View());
					});
				}
				TRefPtr<CLayerGraphCompileCache_BroadSlot>	created;
				if (slot == nullptr)
				{
					created = HBO::CContext::NewObject<CLayerGraphCompileCache_BroadSlot>(file);
					slot = created.Get();
					if (name.Length() == 0)
						success = false;
					else
						success &= Set(slot, f.m_BroadName, CString(name)) && SetIndices(slot, f.m_ParentBroadSlots, broad.m_ParentBroadSlots.View());
				}
				success &= slot != nullptr && links.PushBack(HBO::PLinkValue(slot)) != kInvalidIndex;
			}
			success &= Set(cache.Get(), f.m_BroadSlots, links);
		}

		// Sampler resources of other files become copies in this one, so the
		// baked file stands alone.
		{
			// Runs after sharing is settled, so no resource is copied for a layer cache that was
			// dropped as a duplicate. One copier serves all layers, so a resource used by several
			// of them is copied once.
			CResourceCopier	copier(file);
			for (const HBO::PLinkValue &link : layerLinks)
			{
				const CLayerGraphCompileCache_LayerSlot	*slot = HBO::Cast<CLayerGraphCompileCache_LayerSlot>(link.Get());
				const CLayerCompileCache				*layerCache = slot != nullptr ? slot->m_LayerCache.Get() : nullptr;
				if (layerCache == nullptr)
					continue;
				for (const auto &record : layerCache->m_AttribSamplers)
					copier.Relink(record.Get(), f.m_AttrDefault);
				for (const auto &record : layerCache->m_Samplers)
					copier.Relink(record.Get(), f.m_Sampler);
			}
		}

		if (success)
		{
			CLinks	caches;
			// The field is set as a whole, so the list is rebuilt with the new cache last. With
			// two caches present, three links are written and the field must then count three, or
			// the fill fails.
			success = caches.Reserve(LayerGraphCompileCaches.Count() + 1);
			for (u32 i = 0; success && i < LayerGraphCompileCaches.Count(); ++i)
				caches.PushBack(HBO::PLinkValue(LayerGraphCompileCaches[i].Get()));
			success = success && caches.PushBack(HBO::PLinkValue(cache.Get())) != kInvalidIndex && Set(this, f.m_LayerCaches, caches) &&
					  LayerGraphCompileCaches.Count() == caches.Count();
		}
		// The cache has been in the file since the start, so a failed fill must take it out or an
		// incomplete one would remain.
		if (!success)
			cache->RemoveFromFile();
	}

	// The cache must not be null. Slots go first, while the cache still refers to them, because a
	// slot is removed only if this cache is its single referencer. A slot shared by two caches has
	// two referencers, so it survives the first removal and goes with the second.
	void	CParticleEffect::_RemoveLayerGraphCompileCache(CLayerGraphCompileCache *cache)
	{
		// Removal can drop the effect's link to the cache, so this reference keeps it alive until
		// the end.
		const TRefPtr<CLayerGraphCompileCache>	hold(cache);
		const SWriteFields	&f = Fields();
		const u32	lists[] = { f.m_EntrySlots, f.m_EventSlots, f.m_LayerSlots, f.m_BroadSlots };
		for (u32 list : lists)
		{
			if (list == kInvalidIndex)
				continue;
			// This is the live field, not a copy: it shrinks as slots are removed, so its count is
			// read again on each pass.
			const CLinks	&slots = *static_cast<const CLinks*>(cache->FieldData(list));
			for (u32 i = 0; i < slots.Count(); )
			{
				CBaseObject	*slot = slots[i].Get();
				// For a null slot the cache's own list only gives the reference something to bind
				// to; the test below stops at the null before reading it.
				const CBaseObject::CReferencerList	&referencers = slot != nullptr ? slot->Referencers() : cache->Referencers();
				if (slot == nullptr || referencers.Count() != 1 || referencers[0].m_Referencer.Get() != cache)
				{
					++i;	// shared with another cache: it goes with the last one
					continue;
				}
				// The layer compile cache is reached through the slot, so it is removed before the
				// slot is.
				if (CLayerGraphCompileCache_LayerSlot *layerSlot = HBO::Cast<CLayerGraphCompileCache_LayerSlot>(slot))
					CLayerCompileCache::RemoveWithSubObjects(layerSlot->m_LayerCache.Get());
				const u32	before = slots.Count();
				slot->RemoveFromFile();		// drops it from the list
				// After a removal the next slot has moved into position i, so i stays: removing
				// slot 0 of three leaves two, and the old slot 1 is now at 0. If the count did not
				// change, i must advance or the loop would not end.
				if (slots.Count() == before)
					++i;
			}
		}
		cache->RemoveFromFile();
	}

	void	CParticleEffect::ClearLayerGraphCompileCaches()
	{
		const u32	field = Fields().m_LayerCaches;
		while (!LayerGraphCompileCaches.Empty())
		{
			const u32	before = LayerGraphCompileCaches.Count();
			// The reference keeps the address from being reused, so the comparison after the
			// removal is about the same object.
			const TRefPtr<CLayerGraphCompileCache>	first(LayerGraphCompileCaches[0].Get());
			if (first != nullptr)
				_RemoveLayerGraphCompileCache(first.Get());
			if (LayerGraphCompileCaches.Count() == before && LayerGraphCompileCaches[0].Get() == first.Get())
			{
				// A null entry, or a cache the removal did not unlink from us.
				CLinks	rest;
				// Drops only the front entry: a list of null, B, C becomes B, C, and the loop goes
				// on with B.
				for (u32 i = 1; i < LayerGraphCompileCaches.Count(); ++i)
					rest.PushBack(HBO::PLinkValue(LayerGraphCompileCaches[i].Get()));
				// If the list cannot be made shorter, the loop stops here instead of spinning on
				// the same entry.
				if (!Set(this, field, rest) || LayerGraphCompileCaches.Count() == before)
					break;
			}
		}
	}
}
