// SParticleDeclaration: records, look-ups, adders, Clear, equality and the
// memory footprint.
#include "particle_declaration_names.h"

#include <cstring>

namespace Flarewisp
{
	// Stores a particle declaration as lists of records and provides the operations to add, find,
	// compare, clear and measure them. The adders return a record's index, or kInvalidIndex when
	// it can't be stored. Named lists are searched through a name index, which their adders update
	// after an append by passing the storage address the list had before it. Constants and ranges
	// have no names and are shared by byte value instead. The look-ups that return a reference
	// fall back on the static records below when nothing matches.
	const SParticleDeclaration::SField		SParticleDeclaration::s_InvalidField{};
	const SParticleDeclaration::SAttribute	SParticleDeclaration::s_InvalidAttribute{};
	const SParticleDeclaration::SSampler	SParticleDeclaration::s_InvalidSampler(CStringId(), nullptr);
	const SParticleDeclaration::SEvent		SParticleDeclaration::s_InvalidEvent{};

	//----------------------------------------------------------------------------
	// Name index

	void	CParticleDeclarationNameIndex::Reset()
	{
		// Dropping the map together with the address and count sends Find back to scanning the
		// list, until an append to a long enough list builds the map again.
		m_Map.Clear();
		m_Data = nullptr;
		m_Count = 0;
		m_Valid = false;
	}

	// The bucket count is widened to 64 bits before the multiplication, so a large map can't
	// overflow it. If CStringId takes 4 bytes, a bucket costs 13 bytes and 64 buckets cost 832.
	u64	CParticleDeclarationNameIndex::AllocatedSize() const
	{
		// Per bucket: a state byte, the hash and the entry.
		return u64(m_Map.BucketCount()) * (1 + sizeof(u32) + sizeof(CStringId) + sizeof(u32));
	}

	//----------------------------------------------------------------------------
	// Records

	SParticleDeclaration::SAttribute::~SAttribute() {}
	SParticleDeclaration::SSampler::~SSampler() {}

	bool	SParticleDeclaration::SStage::operator==(const SStage &o) const
	{
		// Both counts must match before the loops run, because they index the other stage with
		// this stage's counts. The order of the usages matters too.
		if (m_SpatialLayerUsage.Count() != o.m_SpatialLayerUsage.Count() || m_EventUsage.Count() != o.m_EventUsage.Count())
			return false;
		for (u32 i = 0; i < m_SpatialLayerUsage.Count(); ++i)
		{
			if (!(m_SpatialLayerUsage[i] == o.m_SpatialLayerUsage[i]))
				return false;
		}
		for (u32 i = 0; i < m_EventUsage.Count(); ++i)
		{
			if (!(m_EventUsage[i] == o.m_EventUsage[i]))
				return false;
		}
		return m_EventBuiltPayloadsCount == o.m_EventBuiltPayloadsCount && m_EventGeneratorCount == o.m_EventGeneratorCount;
	}

	bool	SParticleDeclaration::SEvent::CopyFrom(const SEvent &other)
	{
		// Copying an event onto itself ends here, so the payload list is never asked to copy from
		// itself.
		if (this == &other)
			return true;
		m_NameId = other.m_NameId;
		m_Flags = other.m_Flags;
		m_BuildData = other.m_BuildData;
		if (m_Payloads.Copy(other.m_Payloads))
			return true;
		// A failed copy leaves the event with its new name, flags and build data but no payloads,
		// so the caller must look at the result before using it.
		m_Payloads.Clean();
		return false;
	}

	u32	SParticleDeclaration::SEvent::FindPayload(CStringId nameId) const
	{
		for (u32 i = 0; i < m_Payloads.Count(); ++i)
		{
			if (m_Payloads[i].m_NameId == nameId)
				return i;
		}
		return kInvalidIndex;
	}

	// Gives the first payload of that kind. Further payloads of the same kind can't be reached
	// this way.
	u32	SParticleDeclaration::SEvent::FindPayloadByKind(u32 kind) const
	{
		for (u32 i = 0; i < m_Payloads.Count(); ++i)
		{
			if (m_Payloads[i].m_Kind == kind)
				return i;
		}
		return kInvalidIndex;
	}

	// Stricter than _SameEvent, which the comparison of whole declarations uses: the flags and
	// build data must match here as well.
	bool	SParticleDeclaration::SEvent::operator==(const SEvent &o) const
	{
		if (m_NameId != o.m_NameId || m_Flags != o.m_Flags || m_BuildData != o.m_BuildData || m_Payloads.Count() != o.m_Payloads.Count())
			return false;
		for (u32 i = 0; i < m_Payloads.Count(); ++i)
		{
			if (!(m_Payloads[i] == o.m_Payloads[i]))
				return false;
		}
		return true;
	}

	const char	*SParticleDeclaration::UnprefixedName(CStringId name)
	{
		// The result points into the name's own text, past its first four characters, and is not a
		// copy. "abcdSize" gives "Size".
		const char	*text = name.ToStringData();
		if (text == nullptr)
			return "";
		// Each character is tested before moving on, so a name shorter than four is not read past
		// its terminator. A name of exactly four passes and yields the empty string at its end.
		for (u32 i = 0; i < 4; ++i)
		{
			if (text[i] == '\0')
				return "";
		}
		return text + 4;
	}

	u32	SParticleDeclaration::SSampler::TypeFromBaseType(u32 baseTypeId)
	{
		// Entry order matters: the entry at position n belongs to base type 14 + n.
		static const u32	kTypes[10] =
		{
			SamplerType_Curve, SamplerType_Geometry, SamplerType_Image, SamplerType_ImageAtlas, SamplerType_Audio,
			SamplerType_VectorField, SamplerType_Grid, SamplerType_Text, SamplerType_AnimTrack, SamplerType_EventStream,
		};
		// Base type 16 reads entry 2, SamplerType_Image. Both bounds are tested before the
		// subtraction, so 13 or 24 gives SamplerType_None instead of an index outside the table.
		// Adding an entry means moving the upper bound as well.
		return baseTypeId >= 14 && baseTypeId <= 23 ? kTypes[baseTypeId - 14] : u32(SamplerType_None);
	}

	u32	SParticleDeclaration::SSpatialLayer::FindPayload(CStringId nameId) const
	{
		for (u32 i = 0; i < m_Payloads.Count(); ++i)
		{
			if (m_Payloads[i].m_NameId == nameId)
				return i;
		}
		return kInvalidIndex;
	}

	//----------------------------------------------------------------------------
	// Look-ups

	u32	SParticleDeclaration::FindFieldIndex(CStringId nameId) const { return m_FieldNames.Find(m_Fields, &SField::m_NameId, nameId); }
	// Find uses the map only when it matches the list's current storage and count, and scans
	// otherwise. Either way a repeated name gives its first index, and an empty name is not found.
	u32	SParticleDeclaration::FindAttributeIndex(CStringId nameId) const { return m_AttributeNames.Find(m_Attributes, &SAttribute::m_NameId, nameId); }
	u32	SParticleDeclaration::FindSamplerIndex(CStringId nameId) const { return m_SamplerNames.Find(m_Samplers, &SSampler::m_NameId, nameId); }
	u32	SParticleDeclaration::FindEventIndex(CStringId nameId) const { return m_EventNames.Find(m_Events, &SEvent::m_NameId, nameId); }
	// Layers are keyed by their local name id. The separate m_Name plays no part in the search.
	u32	SParticleDeclaration::FindSpatialLayerIndex(CStringId localNameId) const { return m_SpatialLayerNames.Find(m_SpatialLayers, &SSpatialLayer::m_LocalNameId, localNameId); }

	// The reference leads into m_Fields or to the shared invalid record. Don't hold it across an
	// adder, since growth can move the list's storage. Use FindFieldIndex where a miss must be
	// told apart by its index.
	const SParticleDeclaration::SField	&SParticleDeclaration::FindField(CStringId nameId) const
	{
		const u32	i = FindFieldIndex(nameId);
		return i != kInvalidIndex ? m_Fields[i] : s_InvalidField;
	}

	const SParticleDeclaration::SAttribute	&SParticleDeclaration::FindAttribute(CStringId nameId) const
	{
		const u32	i = FindAttributeIndex(nameId);
		return i != kInvalidIndex ? m_Attributes[i] : s_InvalidAttribute;
	}

	const SParticleDeclaration::SSampler	&SParticleDeclaration::FindSampler(CStringId nameId) const
	{
		const u32	i = FindSamplerIndex(nameId);
		return i != kInvalidIndex ? m_Samplers[i] : s_InvalidSampler;
	}

	const SParticleDeclaration::SEvent	&SParticleDeclaration::FindEvent(CStringId nameId) const
	{
		const u32	i = FindEventIndex(nameId);
		return i != kInvalidIndex ? m_Events[i] : s_InvalidEvent;
	}

	namespace
	{
		// The first entry whose bytes all equal `value`'s: -0.0 and 0.0 differ,
		// and a NaN finds its own bits.
		template<typename T, typename C>
		u32	_FindBytes(const TArray<T, C> &pool, const T &value)
		{
			for (u32 i = 0; i < pool.Count(); ++i)
			{
				// The whole object is compared, including any padding bytes, so values meant to
				// share a slot must agree there too.
				if (std::memcmp(&pool[i], &value, sizeof(T)) == 0)
					return i;
			}
			return kInvalidIndex;
		}

		template<typename T, typename C>
		u32	_InternBytes(TArray<T, C> &pool, const T &value)
		{
			// Adding a value already in the pool returns its slot without growing the pool, so one
			// slot can serve many users and must not be edited for just one of them. A failed
			// PushBack reaches the caller as kInvalidIndex.
			const u32	i = _FindBytes(pool, value);
			return i != kInvalidIndex ? i : pool.PushBack(value);
		}
	}

	u32	SParticleDeclaration::FindConstant(const SCompilerIRConstant &value) const { return _FindBytes(m_ConstantData, value); }
	u32	SParticleDeclaration::FindRange(const SValueRange &range) const { return _FindBytes(m_RangeData, range); }

	//----------------------------------------------------------------------------
	// Adders

	u32	SParticleDeclaration::AddConstant(const SCompilerIRConstant &value) { return _InternBytes(m_ConstantData, value); }
	u32	SParticleDeclaration::AddRange(const SValueRange &range) { return _InternBytes(m_RangeData, range); }

	u32	SParticleDeclaration::AddField(CStringId nameId, u32 type, u32 storageSize, u32 flags, const SValueRange *range)
	{
		u32	rangeSlot = kInvalidIndex;
		if (range != nullptr)
		{
			// The range is stored before the field, so a field is never added with a range that
			// could not be kept. If adding the field then fails, the range stays in the table
			// without harm to later calls, which can share it.
			rangeSlot = AddRange(*range);
			if (rangeSlot == kInvalidIndex)
				return kInvalidIndex;
		}
		// Adding may move the storage, so the old address is taken first. Appended uses it to tell
		// whether the name index matched the list just before this record, and so whether one
		// insertion is enough or a rebuild is needed.
		const void	*oldData = m_Fields.Data();
		const u32	i = m_Fields.Emplace(nameId, type, storageSize, flags);
		if (i == kInvalidIndex)
			return kInvalidIndex;
		// Without a range the slot is kInvalidIndex. No search for the name is made first: a
		// second field of the same name gets its own index, while look-ups keep giving the first.
		m_Fields[i].m_RangeSlot = rangeSlot;
		m_FieldNames.Appended(m_Fields, oldData, &SField::m_NameId);
		return i;
	}

	u32	SParticleDeclaration::AddOrMergeField(const SField &field)
	{
		const u32	existing = FindFieldIndex(field.m_NameId);
		if (existing != kInvalidIndex)
		{
			SField	&f = m_Fields[existing];
			// Merging widens the existing field: flags are combined and the larger storage size
			// wins. Flags 1 and 4 become 5, and sizes 4 and 12 become 12. The existing type and
			// range slot are kept, so a caller that passes another type will not see it stored.
			f.m_Flags |= field.m_Flags;
			if (field.m_StorageSize > f.m_StorageSize)
				f.m_StorageSize = field.m_StorageSize;
			return existing;
		}
		const void	*oldData = m_Fields.Data();
		const u32	i = m_Fields.PushBack(field);
		if (i != kInvalidIndex)
			m_FieldNames.Appended(m_Fields, oldData, &SField::m_NameId);
		return i;
	}

	u32	SParticleDeclaration::AddAttribute(CStringId nameId, u32 type)
	{
		const void	*oldData = m_Attributes.Data();
		const u32	i = m_Attributes.Emplace(nameId, type, 0u);
		if (i != kInvalidIndex)
			m_AttributeNames.Appended(m_Attributes, oldData, &SAttribute::m_NameId);
		return i;
	}

	// Appends without searching for the name, so callers that want one record per name must look
	// it up first.
	u32	SParticleDeclaration::AddSampler(CStringId nameId, const CBaseObject *definition)
	{
		const void	*oldData = m_Samplers.Data();
		const u32	i = m_Samplers.Emplace(nameId, definition);
		if (i != kInvalidIndex)
			m_SamplerNames.Appended(m_Samplers, oldData, &SSampler::m_NameId);
		return i;
	}

	u32	SParticleDeclaration::AddEvent(CStringId nameId)
	{
		const void	*oldData = m_Events.Data();
		const u32	i = m_Events.Emplace(nameId);
		if (i != kInvalidIndex)
			m_EventNames.Appended(m_Events, oldData, &SEvent::m_NameId);
		return i;
	}

	u32	SParticleDeclaration::AddEvent(const SEvent &event)
	{
		// An event already present is returned as it stands: the flags and payloads of the
		// incoming one are not merged in. An event with an empty name is never found, so it is
		// appended each time.
		const u32	existing = FindEventIndex(event.m_NameId);
		if (existing != kInvalidIndex)
			return existing;
		// The copy is completed in a local, so a failed payload copy leaves m_Events and its name
		// index unchanged. The finished event is then moved into the list.
		SEvent	copy(event.m_NameId);
		copy.m_Flags = event.m_Flags;
		copy.m_BuildData = event.m_BuildData;
		if (!copy.m_Payloads.Copy(event.m_Payloads))
			return kInvalidIndex;
		// Range slots index the source's range table, not ours.
		for (SEvent::SPayload &p : copy.m_Payloads)
			p.m_RangeSlot = kInvalidIndex;
		const void	*oldData = m_Events.Data();
		const u32	i = m_Events.PushBack(static_cast<SEvent&&>(copy));
		if (i != kInvalidIndex)
			m_EventNames.Appended(m_Events, oldData, &SEvent::m_NameId);
		return i;
	}

	u32	SParticleDeclaration::AddSpatialLayer(CStringId localNameId)
	{
		const void	*oldData = m_SpatialLayers.Data();
		const u32	i = m_SpatialLayers.Emplace(localNameId);
		if (i != kInvalidIndex)
			m_SpatialLayerNames.Appended(m_SpatialLayers, oldData, &SSpatialLayer::m_LocalNameId);
		return i;
	}

	u32	SParticleDeclaration::AddSpatialLayer(const SSpatialLayer &layer)
	{
		// As with events, the first layer of a given local name wins, and a differing cell size or
		// payload list in the argument is ignored.
		const u32	existing = FindSpatialLayerIndex(layer.m_LocalNameId);
		if (existing != kInvalidIndex)
			return existing;
		SSpatialLayer	copy(layer.m_LocalNameId);
		copy.m_Name = layer.m_Name;
		copy.m_CellSize = layer.m_CellSize;
		if (!copy.m_Payloads.Copy(layer.m_Payloads))
			return kInvalidIndex;
		const void	*oldData = m_SpatialLayers.Data();
		const u32	i = m_SpatialLayers.PushBack(static_cast<SSpatialLayer&&>(copy));
		if (i != kInvalidIndex)
			m_SpatialLayerNames.Appended(m_SpatialLayers, oldData, &SSpatialLayer::m_LocalNameId);
		return i;
	}

	u32	SParticleDeclaration::AddStage()
	{
		// The count before growing is the new stage's index: with two stages the list grows to
		// three and 2 is returned.
		const u32	index = m_Stages.Count();
		return m_Stages.Resize(index + 1) ? index : kInvalidIndex;
	}

	//----------------------------------------------------------------------------
	// Whole declaration

	void	SParticleDeclaration::Clear()
	{
		// Lists are emptied with their storage kept (a rebuild refills them),
		// except the per-record payload lists and names, which are released.
		for (u32 i = 0; i < m_Stages.Count(); ++i)
		{
			m_Stages[i].m_SpatialLayerUsage.Clear();
			m_Stages[i].m_EventUsage.Clear();
		}
		m_Stages.Clear();
		// The spawn stage is a direct member and not part of m_Stages, so its lists and counters
		// have to be reset one by one.
		m_SpawnStage.m_SpatialLayerUsage.Clear();
		m_SpawnStage.m_EventUsage.Clear();
		m_SpawnStage.m_EventBuiltPayloadsCount = 0;
		m_SpawnStage.m_EventGeneratorCount = 0;

		m_Fields.Clear();
		m_Attributes.Clear();
		m_Samplers.Clear();
		m_Events.Clear();
		m_SpatialLayers.Clear();
		for (TArray<SRenderer> &renderers : m_Renderers)
			renderers.Clear();
		m_SecondarySamplers.Clear();
		m_SecondaryAttributes.Clear();

		// The root event also lives outside the event list, so emptying m_Events doesn't touch it.
		m_RootEvent.m_NameId = CStringId();
		m_RootEvent.m_Flags = 0;
		m_RootEvent.m_Payloads.Clean();
		m_RootEvent.m_BuildData = nullptr;

		// Not all of these restart at zero: frame subdivision starts allowed and the build mode
		// starts at 2.
		m_IsFrameSubdividable = true;
		m_UsageFlags = 0;
		m_DebugDrawLineCountMax = 0;
		m_DebugDrawValueCountMax = 0;
		m_HasEvolutionSideEffects = false;
		m_NeedsEvolveOnDeath = false;
		m_BuildMode = 2;
		m_Built = false;
		m_FeatureFlags = 0;

		// The lists keep their storage, so an unchanged address can't show that the names are
		// gone. Each index is therefore reset explicitly.
		m_FieldNames.Reset();
		m_AttributeNames.Reset();
		m_SamplerNames.Reset();
		m_EventNames.Reset();
		m_SpatialLayerNames.Reset();
	}

	namespace
	{
		template<typename T, typename F>
		bool	_SameList(const TArray<T> &a, const TArray<T> &b, F same)
		{
			// Equal counts make it valid to index both lists with one counter. The predicate
			// decides which members count, and records are paired by position.
			if (a.Count() != b.Count())
				return false;
			for (u32 i = 0; i < a.Count(); ++i)
			{
				if (!same(a[i], b[i]))
					return false;
			}
			return true;
		}

		template<typename T, typename C>
		bool	_SameBytes(const TArray<T, C> &a, const TArray<T, C> &b)
		{
			// The test for zero keeps memcmp from being given the null data pointer an empty list
			// may have. Comparing bytes matches how the pools are filled, so 0.0 and -0.0 differ
			// here too.
			return a.Count() == b.Count() && (a.Count() == 0 || std::memcmp(a.Data(), b.Data(), u64(a.Count()) * sizeof(T)) == 0);
		}

		typedef SParticleDeclaration	D;

		// Comparing range slots as plain numbers is enough, because the declaration comparison
		// also requires identical range tables, where equal slots mean equal ranges.
		bool	_SameEvent(const D::SEvent &a, const D::SEvent &b)
		{
			return a.m_NameId == b.m_NameId &&
				   _SameList(a.m_Payloads, b.m_Payloads, [](const D::SEvent::SPayload &x, const D::SEvent::SPayload &y)
							 { return x.m_NameId == y.m_NameId && x.m_Type == y.m_Type && x.m_Kind == y.m_Kind && x.m_RangeSlot == y.m_RangeSlot; });
		}

		bool	_SameSpatialLayer(const D::SSpatialLayer &a, const D::SSpatialLayer &b)
		{
			return a.m_LocalNameId == b.m_LocalNameId && a.m_Name == b.m_Name && a.m_CellSize == b.m_CellSize &&
				   _SameList(a.m_Payloads, b.m_Payloads, [](const D::SSpatialLayer::SPayload &x, const D::SSpatialLayer::SPayload &y) { return x == y; });
		}
	}

	// Order matters throughout: the same two fields added in the opposite order make the
	// declarations unequal. The cheap stage count comes first, and the chain of list comparisons
	// stops at the first difference.
	bool	SParticleDeclaration::operator==(const SParticleDeclaration &o) const
	{
		if (m_Stages.Count() != o.m_Stages.Count())
			return false;
		for (u32 i = 0; i < m_Stages.Count(); ++i)
		{
			if (m_Stages[i] != o.m_Stages[i])
				return false;
		}
		// Field flags are left out, so two fields that differ only in their flags count as the
		// same.
		return _SameList(m_Fields, o.m_Fields, [](const SField &a, const SField &b)
						 { return a.m_NameId == b.m_NameId && a.m_Type == b.m_Type && a.m_StorageSize == b.m_StorageSize; }) &&
			   _SameList(m_Attributes, o.m_Attributes, [](const SAttribute &a, const SAttribute &b)
						 { return a.m_NameId == b.m_NameId && a.m_Type == b.m_Type; }) &&
			   _SameList(m_Events, o.m_Events, _SameEvent) &&
			   _SameList(m_SpatialLayers, o.m_SpatialLayers, _SameSpatialLayer) &&
			   _SameList(m_Samplers, o.m_Samplers, [](const SSampler &a, const SSampler &b)
						 { return a.m_NameId == b.m_NameId && a.m_Definition == b.m_Definition; }) &&
			   _SameBytes(m_ConstantData, o.m_ConstantData) &&
			   _SameBytes(m_RangeData, o.m_RangeData) &&
			   m_UsageFlags == o.m_UsageFlags &&
			   m_BuildMode == o.m_BuildMode;
	}

	namespace
	{
		// Capacity is used instead of count because unused room is still allocated: 3 items of 12
		// bytes in a list with room for 8 cost 96 bytes.
		template<typename T, typename C>
		u64		_ListBytes(const TArray<T, C> &list) { return u64(list.Capacity()) * sizeof(T); }

		// A string without a container has no storage to ask about and counts as zero.
		u64		_StringBytes(const CString &s) { return s.Container() != nullptr ? s.Container()->AllocatedSize() : 0; }

		// Covers only what the stage's lists allocate. The stage object itself is counted by
		// whoever holds it.
		u64		_StageBytes(const D::SStage &s) { return _ListBytes(s.m_SpatialLayerUsage) + _ListBytes(s.m_EventUsage); }

		u64		_LocalizedBytes(const CStringLocalized &a, const CStringLocalized &b) { return a.AllocatedSize() + b.AllocatedSize(); }

		u64		_SamplersBytes(const TArray<D::SSampler> &list)
		{
			// The array already includes the sampler objects, so the loop adds only the text they
			// hold outside it.
			u64	bytes = _ListBytes(list);
			for (const D::SSampler &s : list)
				bytes += _LocalizedBytes(s.m_Description, s.m_Category) + _StringBytes(s.m_Data);
			return bytes;
		}

		u64		_AttributesBytes(const TArray<D::SAttribute> &list)
		{
			u64	bytes = _ListBytes(list);
			for (const D::SAttribute &a : list)
				bytes += _LocalizedBytes(a.m_Description, a.m_Category);
			return bytes;
		}
	}

	// Adds up storage held outside the declaration object, whose own size is not included.
	u64	SParticleDeclaration::GetMemoryFootprint() const
	{
		u64	bytes = _StageBytes(m_SpawnStage);
		// While the stages fit in the list's inline room they are part of the declaration itself,
		// so their array is counted only once it is on the heap. The lists inside each stage are
		// counted either way.
		if (m_Stages.UsesHeap())
			bytes += u64(m_Stages.Capacity()) * sizeof(SStage);
		for (u32 i = 0; i < m_Stages.Count(); ++i)
			bytes += _StageBytes(m_Stages[i]);
		bytes += _ListBytes(m_Fields);
		bytes += _AttributesBytes(m_Attributes) + _AttributesBytes(m_SecondaryAttributes);
		bytes += _SamplersBytes(m_Samplers) + _SamplersBytes(m_SecondarySamplers);
		// The root event is not an element of m_Events, so its payloads are added separately.
		bytes += _ListBytes(m_Events) + _ListBytes(m_RootEvent.m_Payloads);
		for (const SEvent &e : m_Events)
			bytes += _ListBytes(e.m_Payloads);
		bytes += _ListBytes(m_SpatialLayers);
		for (const SSpatialLayer &l : m_SpatialLayers)
			bytes += _ListBytes(l.m_Payloads) + _StringBytes(l.m_Name);
		for (const TArray<SRenderer> &renderers : m_Renderers)
		{
			bytes += _ListBytes(renderers);
			for (const SRenderer &r : renderers)
			{
				// Paths and properties need two levels: first the arrays that hold them, then the
				// text that each element owns.
				bytes += _StringBytes(r.m_MaterialPath) + _ListBytes(r.m_InterfacePaths) + _ListBytes(r.m_Inputs) +
						 _ListBytes(r.m_AdditionalInputs) + _ListBytes(r.m_Properties);
				for (const CString &path : r.m_InterfacePaths)
					bytes += _StringBytes(path);
				for (const Nodegraph::SRendererProperty &p : r.m_Properties)
					bytes += _StringBytes(p.m_Path);
			}
		}
		bytes += _ListBytes(m_ConstantData) + _ListBytes(m_RangeData);
		bytes += m_FieldNames.AllocatedSize() + m_AttributeNames.AllocatedSize() + m_SamplerNames.AllocatedSize() +
				 m_EventNames.AllocatedSize() + m_SpatialLayerNames.AllocatedSize();
		return bytes;
	}
}
