// The EventStream resource descriptor: its class definition, its sources,
// the build of its two runtime descriptors, its payload list and the
// removal with its sub-objects.
#include "ps_samplers_event_stream.h"
#include "ps_annotation.h"
#include "ps_nodegraph_fields.h"

#include "hbo_class_definition.h"
#include "hbo_context.h"
#include "kr_message_stream.h"

namespace Flarewisp
{
	typedef CResourceDescriptor_EventStream_Payload	CPayload;
	typedef HBO::TFieldArray<HBO::TClassLink<CPayload>>	CPayloadLinks;
	typedef HBO::TFieldArray<HBO::TClassLink<CAnnotation>>	CAnnotationLinks;

	CResourceDescriptor_EventStream::CResourceDescriptor_EventStream() : CResourceDescriptor(ClassRemapTypeIndex()) {}
	CResourceDescriptor_EventStream::~CResourceDescriptor_EventStream()
	{
		// Unlinking, which precedes destruction in a file, removed the
		// listener already; this covers a descriptor that never had a file.
		_ReleaseSimCache();
		m_OnDataChanged.Clear();
	}

	HBO::CClassDefinition	*CResourceDescriptor_EventStream::BuildClassDefinition(CResourceDescriptor_EventStream *p)
	{
		typedef CResourceDescriptor_EventStream	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CResourceDescriptor_EventStream");
		if (def == nullptr)
			return nullptr;
		// Either source field runs _ResolveSource, so changing the mode or the path drops the old
		// sim-cache and loads again where needed.
		def->SetCategory("Event Stream")
			.AddField("EventSource", p->m_EventSource, Nodegraph::EnumFieldDesc<ESource>(Source_Inline, { { "Inline", Source_Inline }, { "External", Source_External } }) |
					  HBO::FieldProp_OnModified(&C::_ResolveSource))
			.AddField("EventStreamResource", p->m_EventStreamResource, HBO::FieldProp_Semantic(10) |
					  HBO::FieldProp_Description("Path to the file containing the sim-cache (.qwsc)") | HBO::FieldProp_OnModified(&C::_ResolveSource) |
					  HBO::FieldProp_IsIgnored(&C::_IsEventStreamResourceIgnored))
			.SetCategory("Internal")
			.AddField("Times", p->m_Times, HBO::FieldProp_OnModified(&C::_OnTimesModified))
			.AddField("Payload", p->m_Payload, HBO::FieldProp_OnModified(&C::_OnPayloadModified))
			.AddField("Annotations", p->m_Annotations);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_EventStream)

	namespace
	{
		// Each of these lookups keeps the answer of its first call for good, so the first call
		// must come after the class definition is built.
		u32		PayloadFieldIndex() { static const u32 s = CResourceDescriptor_EventStream::FindFieldIndex(CStringView("Payload")); return s; }
		u32		AnnotationsFieldIndex() { static const u32 s = CResourceDescriptor_EventStream::FindFieldIndex(CStringView("Annotations")); return s; }
		u32		SelfNameFieldIndex() { static const u32 s = CPayload::FindFieldIndex(CStringView("SelfName")); return s; }
		u32		TypeFieldIndex() { static const u32 s = CPayload::FindFieldIndex(CStringView("Type")); return s; }
	}

	//----------------------------------------------------------------------------
	// Runtime descriptors

	bool	CResourceDescriptor_EventStream::_FillSamplerDescriptor(CParticleSamplerDescriptor_EventStream *desc)
	{
		// The casts below are unchecked: the class of `desc` must match m_EventSource.
		// _CreateOrUpdateSamplerDescriptor ensures this by creating a new object whenever the
		// source differs from m_SamplerDescriptorSource.
		if (m_EventSource == Source_Inline)
		{
			CParticleSamplerDescriptor_EventStream_Default	*inl = static_cast<CParticleSamplerDescriptor_EventStream_Default*>(desc);
			inl->m_Payloads.Clear();
			inl->SetTimes(m_Times.Data(), m_Times.Count());
			if (!inl->m_Payloads.Reserve(m_Payload.Count()))
				return false;
			for (const HBO::TClassLink<CPayload> &link : m_Payload)
			{
				const CPayload	*payload = link.Get();
				// Null links get no record, so the index of a record can be lower than that of its
				// payload in m_Payload.
				if (payload == nullptr)
					continue;
				// Starts without values; a type that has no array keeps it that way.
				CParticleSamplerDescriptor_EventStream_Default::SPayload	record = { u32(payload->m_Type), 0, nullptr, 0 };
				switch (CPayload::ArrayOf(payload->m_Type))
				{
				case CPayload::Array_B4:
					// Strides are in bytes: 4 for a B4 value, 16 for I4 and F4. The record points
					// into the payload's own array, so it goes stale when that array is
					// reallocated and has to be filled again. An empty array gives a null pointer
					// with stride 0.
					record.m_Stride = payload->m_ValuesB4.Empty() ? 0u : 4u;
					record.m_Values = payload->m_ValuesB4.Empty() ? nullptr : payload->m_ValuesB4.Data();
					record.m_ValueCount = payload->m_ValuesB4.Count();
					break;
				case CPayload::Array_I4:
					record.m_Stride = payload->m_ValuesI4.Empty() ? 0u : 16u;
					record.m_Values = payload->m_ValuesI4.Empty() ? nullptr : payload->m_ValuesI4.Data();
					record.m_ValueCount = payload->m_ValuesI4.Count();
					break;
				case CPayload::Array_F4:
					record.m_Stride = payload->m_ValuesF4.Empty() ? 0u : 16u;
					record.m_Values = payload->m_ValuesF4.Empty() ? nullptr : payload->m_ValuesF4.Data();
					record.m_ValueCount = payload->m_ValuesF4.Count();
					break;
				default:
					break;
				}
				inl->m_Payloads.PushBack(record);	// the capacity holds it
			}
			return true;
		}
		if (m_EventSource == Source_External)
		{
			CParticleSamplerDescriptor_EventStream_DefaultExternal	*ext = static_cast<CParticleSamplerDescriptor_EventStream_DefaultExternal*>(desc);
			// Reset first, so that without cache data the descriptor ends up empty rather than
			// bound to a former cache. That still counts as success.
			ext->Reset();
			if (_SimCacheHasData())
				ext->BindSimulationCache(*m_SimCache.Get());
			return true;
		}
		return false;
	}

	CParticleSamplerDescriptor_EventStream	*CResourceDescriptor_EventStream::_CreateOrUpdateSamplerDescriptor(bool rebind)
	{
		// The counted reference owns a newly made descriptor until the member takes it; on an
		// early return it frees the object.
		TRefPtr<CParticleSamplerDescriptor_EventStream>	desc = static_cast<CParticleSamplerDescriptor_EventStream*>(m_SamplerDescriptor.Get());
		// With an unchanged source the same object is refilled, and those who hold it see the new
		// data. Without `rebind` it is returned as it stands.
		if (desc != nullptr && m_SamplerDescriptorSource == u32(m_EventSource))
		{
			if (!rebind)
				return desc.Get();
		}
		else if (m_EventSource == Source_Inline || m_EventSource == Source_External)
		{
			// Stored before the allocation. If that fails, the null m_SamplerDescriptor makes the
			// next call create the object anyway.
			m_SamplerDescriptorSource = u32(m_EventSource);
			if (m_EventSource == Source_Inline)
				desc = Mem::New<CParticleSamplerDescriptor_EventStream_Default>();
			else
				desc = Mem::New<CParticleSamplerDescriptor_EventStream_DefaultExternal>();
			if (desc == nullptr)
			{
				m_SamplerDescriptor = nullptr;
				return nullptr;
			}
		}
		else if (desc == nullptr)
			return nullptr;
		// An unknown source with a held descriptor also arrives here: the fill returns false and
		// the descriptor is dropped.
		if (!_FillSamplerDescriptor(desc.Get()))
		{
			m_SamplerDescriptor = nullptr;
			return nullptr;
		}
		if (m_SamplerDescriptor != desc)
			m_SamplerDescriptor = desc;
		return desc.Get();
	}

	void	CResourceDescriptor_EventStream::_RefreshSamplerDescriptor()
	{
		// Updates an existing descriptor only. Until one has been created, edits have nothing to
		// refresh.
		if (m_SamplerDescriptor != nullptr)
			_CreateOrUpdateSamplerDescriptor(true);
	}

	void	CParticleSamplerDescriptor_EventStream_DefaultExternal::Reset()
	{
		m_PointData = nullptr;
		m_Duration = 0.0f;
		m_IdFieldIndex = kInvalidIndex;
		m_Fields = nullptr;
		m_FieldCount = 0;
		m_Frames = nullptr;
		m_FrameCount = 0;
		m_FieldOffsets.Clear();
	}

	void	CParticleSamplerDescriptor_EventStream_DefaultExternal::BindSimulationCache(const CSimulationCache &cache)
	{
		// Tables and point data are taken over by pointer, not copied. After the cache is released
		// or reloaded the descriptor must be bound again, which _ResolveSource does through
		// _RefreshSamplerDescriptor.
		m_PointData = cache.m_PointData;
		m_Duration = cache.m_Duration;
		m_IdFieldIndex = cache.m_IdFieldIndex;
		m_Fields = cache.m_Fields;
		m_FieldCount = cache.m_FieldCount;
		m_Frames = cache.m_Frames;
		m_FrameCount = cache.m_FrameCount;
		// 32-bit offsets: the cache reader bounds the field count and channels.
		// Without them no field could be located: nothing stays bound.
		if (!m_FieldOffsets.Resize(cache.m_FieldCount))
		{
			Reset();
			return;
		}
		// Fields are packed without padding, at 2 bytes per half channel and 4 otherwise. Three
		// full channels followed by four half channels give the offsets 0 and 12, and the next
		// field starts at 20.
		u32	offset = 0;
		for (u32 i = 0; i < cache.m_FieldCount; ++i)
		{
			m_FieldOffsets[i] = offset;
			offset += cache.m_Fields[i].m_ChannelCount * (cache.m_Fields[i].m_Half != 0 ? 2u : 4u);
		}
	}

	//----------------------------------------------------------------------------
	// Sources and field reactions

	bool	CResourceDescriptor_EventStream::_SimCacheHasData() const
	{
		return m_SimCache.Get() != nullptr && m_SimCache->HasData();
	}

	namespace
	{
		typedef TCallbackChain<CSimulationCache*>	CCacheChain;

		// Both Add and Remove build their callback here, so the one removed equals the one added.
		CCacheChain::SCallback	ReloadCallback(CResourceDescriptor_EventStream *desc)
		{
			return CCacheChain::Make<CResourceDescriptor_EventStream, &CResourceDescriptor_EventStream::_OnSimCacheReloaded>(desc);
		}
	}

	void	CResourceDescriptor_EventStream::_ReleaseSimCache()
	{
		// The callback is removed while the cache is still held. Others may keep the cache alive,
		// and its next reload would otherwise call a descriptor that has let go of it.
		if (CSimulationCache *cache = m_SimCache.Get())
			cache->m_OnReloaded.Remove(ReloadCallback(this));
		m_SimCache.Clear();
	}

	bool	CResourceDescriptor_EventStream::_ResolveSource()
	{
		// Released for either source: switching to Inline has to drop the cache too, and a new
		// load must not leave the callback on the old one.
		_ReleaseSimCache();
		if (m_EventSource == Source_External)
		{
			// Without a context there is no manager, so the cache stays empty and an external
			// descriptor is refreshed to hold nothing.
			CResourceManager	*manager = Context() != nullptr ? Context()->ResourceManager() : nullptr;
			if (manager != nullptr)
			{
				// The reader's format errors reach the log once the load returns.
				CMessageStream	messages(CMessageStream::Option_LogOnDestruction);
				m_SimCache = manager->Load<CSimulationCache>(m_EventStreamResource, false, SResourceLoadControl(false, true), messages);
			}
			if (CSimulationCache *cache = m_SimCache.Get())
				cache->m_OnReloaded.Add(ReloadCallback(this));
		}
		// Needed after every change of cache, since the runtime descriptor still points into the
		// one released above.
		_RefreshSamplerDescriptor();
		return _NotifyModified();
	}

	void	CResourceDescriptor_EventStream::_OnSimCacheReloaded(CSimulationCache *)
	{
		// The full resolve replaces the pointers that were bound before the reload.
		_ResolveSource();
	}

	void	CResourceDescriptor_EventStream::_OnDataChanged(bool notify)
	{
		// Refreshed before the broadcast, so listeners find a runtime descriptor that already
		// points at the current arrays.
		_RefreshSamplerDescriptor();
		if (!m_OnDataChanged.Empty())
			m_OnDataChanged.Broadcast(nullptr);
		if (notify)
			_NotifyModified();
	}

	bool	CResourceDescriptor_EventStream::_OnPayloadModified()
	{
		// Kept in step here too, so the next NotifyDataChanged compares with the present state of
		// the times.
		m_TimesEmpty = m_Times.Empty();
		_OnDataChanged(true);
		return true;
	}

	bool	CResourceDescriptor_EventStream::_OnTimesModified() { return NotifyDataChanged(false); }

	bool	CResourceDescriptor_EventStream::NotifyDataChanged(bool force)
	{
		// Without `force`, _NotifyModified runs only when the times go from empty to filled or
		// back. From 0 to 3 times it runs; from 3 to 4 only the refresh and the broadcast happen.
		const bool	wasEmpty = m_TimesEmpty;
		m_TimesEmpty = m_Times.Empty();
		_OnDataChanged(force || wasEmpty != m_TimesEmpty);
		return true;
	}

	bool	CResourceDescriptor_EventStream::Build()
	{
		if (!m_Payload.Empty())
		{
			for (const HBO::TClassLink<CPayload> &link : m_Payload)
			{
				if (link.Get() != nullptr)
					link->UpdateValueRange();
			}
			// The setter runs the payloads' reactions, which may refill the
			// runtime descriptor: walk a counted copy of the list.
			CPayloadLinks	links;
			if (links.Copy(m_Payload))
			{
				for (const HBO::TClassLink<CPayload> &link : links)
				{
					// Brings each payload to one value per time.
					if (link.Get() != nullptr)
						link->SetValueCount(m_Times.Count());
				}
			}
		}
		// Loads the cache and refreshes a descriptor that exists already; the call after it also
		// creates one when there is none.
		_ResolveSource();
		_CreateOrUpdateSamplerDescriptor(true);
		return CResourceDescriptor::Build();
	}

	void	CResourceDescriptor_EventStream::VirtualUnlink()
	{
		// Comes before the base class unlinks, so a reload can no longer reach a descriptor that
		// has left its file.
		_ReleaseSimCache();
		CResourceDescriptor::VirtualUnlink();
	}

	//----------------------------------------------------------------------------
	// Queries

	CFloat2	CResourceDescriptor_EventStream::TimeRange() const
	{
		// Takes the first and last entries, not the smallest and largest, so the times must be in
		// ascending order for this to be the range.
		if (m_EventSource == Source_Inline && !m_Times.Empty())
			return CFloat2(m_Times.First(), m_Times.Last());
		if (m_EventSource == Source_External && _SimCacheHasData())
			return CFloat2(0.0f, m_SimCache->m_Duration);
		return CFloat2(0.0f);
	}

	TMemoryView<const CSimulationCache::SField>	CResourceDescriptor_EventStream::PayloadView() const
	{
		// The view points into the cache and is valid only while that stays loaded. For an inline
		// source it is empty, so FindExternalPayloadIndex finds nothing.
		if (m_EventSource != Source_External || !_SimCacheHasData())
			return TMemoryView<const CSimulationCache::SField>();
		return TMemoryView<const CSimulationCache::SField>(m_SimCache->m_Fields, m_SimCache->m_FieldCount);
	}

	u32		CResourceDescriptor_EventStream::FindExternalPayloadIndex(CStringId name) const
	{
		const TMemoryView<const CSimulationCache::SField>	fields = PayloadView();
		for (u32 i = 0; i < fields.Count(); ++i)
		{
			// The first match wins. The index also serves for m_FieldOffsets, which is built in
			// the same order.
			if (fields[i].m_Name == name)
				return i;
		}
		return kInvalidIndex;
	}

	void	CResourceDescriptor_EventStream::ResizePayloadValues()
	{
		// A counted copy for the same reason as in Build. If it cannot be made, no payload is
		// resized.
		CPayloadLinks	links;
		if (!links.Copy(m_Payload))
			return;
		for (const HBO::TClassLink<CPayload> &link : links)
		{
			if (link.Get() != nullptr)
				link->SetValueCount(m_Times.Count());
		}
	}

	bool	CResourceDescriptor_EventStream::PayloadValueCountsMatch() const
	{
		const u32	n = m_Times.Count();
		for (const HBO::TClassLink<CPayload> &link : m_Payload)
		{
			const CPayload	*payload = link.Get();
			if (payload == nullptr)
				continue;
			// Only the array that the payload's type uses is compared. Null links and types
			// without an array never cause a mismatch.
			switch (CPayload::ArrayOf(payload->m_Type))
			{
			case CPayload::Array_F4:	if (payload->m_ValuesF4.Count() != n) return false; break;
			case CPayload::Array_I4:	if (payload->m_ValuesI4.Count() != n) return false; break;
			case CPayload::Array_B4:	if (payload->m_ValuesB4.Count() != n) return false; break;
			default:					break;
			}
		}
		return true;
	}

	u32		CResourceDescriptor_EventStream::FindOrAddPayload(const CString &name, u32 type)
	{
		if (name.Empty())
			return kInvalidIndex;
		for (u32 i = 0; i < m_Payload.Count(); ++i)
		{
			// A payload that already has the name is returned as it is, and `type` is not applied
			// to it.
			if (m_Payload[i].Get() != nullptr && m_Payload[i]->m_SelfName == name)
				return i;
		}
		const PResourceDescriptor_EventStream_Payload	payload = File() != nullptr ? HBO::CContext::NewObject<CPayload>(File()) : nullptr;
		if (payload == nullptr)
			return kInvalidIndex;
		const CPayload::EType	typed = CPayload::EType(type);
		// Name, type and value count are set before the payload joins the list, so the reaction to
		// the list change meets a finished payload. The first failure skips the remaining steps.
		bool	ok = payload->SetField(SelfNameFieldIndex(), &name) &&
					 payload->SetField(TypeFieldIndex(), &typed) &&
					 payload->SetValueCount(m_Times.Count());
		const u32	index = m_Payload.Count();
		if (ok)
		{
			CPayloadLinks	list;
			// The longer list is built aside and stored through the field, so that
			// _OnPayloadModified runs. Widening the index to 64 bits keeps the + 1 from wrapping.
			ok = list.Reserve(u64(index) + 1) && list.PushBack(m_Payload.View()) != kInvalidIndex &&
				 list.PushBack(HBO::TClassLink<CPayload>(payload.Get())) != kInvalidIndex &&
				 SetField(PayloadFieldIndex(), &list);
		}
		if (!ok)
		{
			// Takes the new object out again, so a failed call leaves no unlisted payload in the
			// file.
			payload->Remove();
			return kInvalidIndex;
		}
		return index;
	}

	//----------------------------------------------------------------------------
	// Removal and equivalence

	void	CResourceDescriptor_EventStream::_DeleteFromFile()
	{
		// Keeps the object alive while the referencers let go of it.
		const PResourceDescriptor	hold(this);
		ClearReferencersAll();
		{
			CPayloadLinks	former;
			former.Copy(m_Payload);			// out of memory: the links stay with the descriptor
			const CPayloadLinks	empty;
			// The list is emptied before the payloads are removed: its reaction refills an
			// existing runtime descriptor, whose records would otherwise still point into their
			// arrays. `former` holds the links meanwhile, and if the field cannot be set the
			// payloads are not removed.
			if (!former.Empty() && SetField(PayloadFieldIndex(), &empty))
			{
				for (const HBO::TClassLink<CPayload> &link : former)
				{
					if (link.Get() != nullptr)
						link->RemoveFromFile();
				}
			}
		}
		{
			CAnnotationLinks	former;
			former.Copy(m_Annotations);
			const CAnnotationLinks	empty;
			if (!former.Empty() && SetField(AnnotationsFieldIndex(), &empty))
			{
				for (const HBO::TClassLink<CAnnotation> &link : former)
				{
					if (link.Get() != nullptr)
						link->RemoveFromFile();
				}
			}
		}
		CResourceDescriptor::_DeleteFromFile();
	}

	bool	CResourceDescriptor_EventStream::IsEquivalent(const CResourceDescriptor *other) const
	{
		const CResourceDescriptor_EventStream	*o = HBO::Cast<CResourceDescriptor_EventStream>(other);
		if (o == nullptr || m_EventSource != o->m_EventSource || m_Times.Count() != o->m_Times.Count() || m_Payload.Count() != o->m_Payload.Count())
			return false;
		for (u32 i = 0; i < m_Times.Count(); ++i)
		{
			// Exact comparison with no tolerance; a NaN time makes even equal lists differ.
			if (!(m_Times[i] == o->m_Times[i]))
				return false;
		}
		for (u32 i = 0; i < m_Payload.Count(); ++i)
		{
			// Payloads are compared by identity, so separate payload objects with the same
			// contents do not count as equivalent.
			if (m_Payload[i].Get() != o->m_Payload[i].Get())
				return false;
		}
		// The path matters only for an external source; inline descriptors may differ in it and
		// still be equivalent.
		return m_EventSource != Source_External || m_EventStreamResource == o->m_EventStreamResource;
	}
}
