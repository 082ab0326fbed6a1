// The event-stream resource descriptor and its payloads: value counts,
// ranges and hash of a payload; inline runtime descriptors pointing into the
// descriptor's arrays; external ones bound to a simulation cache served from
// memory and rebound on its reloads; payload lists, removal and equivalence.
#include "resource_kinds_iv.h"

#include "ps_samplers_audio.h"
#include "ps_samplers_event_stream.h"
#include "ps_annotation.h"

#include "containers_failing_alloc.h"
#include "cp_ir_value_range.h"
#include "kr_checksum.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
	using namespace QwResourceTest;

	typedef CResourceDescriptor_EventStream			D;
	typedef CResourceDescriptor_EventStream_Payload	P;
	typedef CParticleSamplerDescriptor_EventStream_Default			Inline;
	typedef CParticleSamplerDescriptor_EventStream_DefaultExternal	External;

	// Builds a field array from a braced list. A push that fails is reported with EXPECT_NE,
	// because the ASSERT macros cannot be used in a function that returns a value; the shorter
	// array is then still returned.
	template<typename T>
	HBO::TFieldArray<T>	Array(std::initializer_list<T> values)
	{
		HBO::TFieldArray<T>	a;
		for (const T &v : values)
			EXPECT_NE(a.PushBack(v), kInvalidIndex);
		return a;
	}

	// A cache with two fields ("id" int, "pos" float3 in halves) and one frame.
	struct SCacheData
	{
		CSimulationCache::SField	m_Fields[2];
		CSimulationCache::SFrame	m_Frames[1];
		u8							m_Points[64] = {};

		// Gives the cache pointers to the arrays of this struct instead of copies, so the struct
		// has to outlive every use of the cache. Calling it on a cache that is already bound
		// models a reload in place: the object keeps its address and only its contents change.
		void	FillInto(CSimulationCache &cache)
		{
			m_Fields[0].m_Name = CStringId("id");
			m_Fields[0].m_ChannelCount = 1;
			m_Fields[0].m_BaseType = 25;
			m_Fields[1].m_Name = CStringId("pos");
			m_Fields[1].m_ChannelCount = 3;
			m_Fields[1].m_BaseType = 31;
			m_Fields[1].m_Half = 1;
			cache.m_FileBuffer = CRefCountedMemoryBuffer::Alloc(16);
			cache.m_Duration = 2.5f;
			cache.m_IdFieldIndex = 0;
			cache.m_Fields = m_Fields;
			cache.m_FieldCount = 2;
			cache.m_Frames = m_Frames;
			cache.m_FrameCount = 1;
			cache.m_PointData = m_Points;
		}
	};

	class EventStreamDesc : public KindsIVTest
	{
	protected:
		// The handler is registered before the descriptor exists, so any cache path set by a test
		// is resolved by m_Handler.
		void	SetUp() override
		{
			KindsIVTest::SetUp();
			ASSERT_TRUE(m_Manager.Mapper().RegisterHandler<CSimulationCache>(&m_Handler));
			m_Desc = New<D>();
			ASSERT_NE(m_Desc, nullptr);
		}
		// Releases in the reverse order: the descriptor first, then the base fixture, and the
		// handler last, so that it stays registered while the others let go of their caches. It is
		// registered by address and must be gone from the mapper before the fixture is destroyed.
		void	TearDown() override
		{
			m_Desc = nullptr;
			KindsIVTest::TearDown();
			m_Manager.Mapper().UnregisterHandler<CSimulationCache>(&m_Handler);
		}

		// A borrowed pointer: the descriptor's payload array holds the reference. Tests that empty
		// that array take their own reference first.
		P		*Payload(u32 i) const { return m_Desc->m_Payload[i].Get(); }
		// The source field decides the cast, not the object itself. That is valid only because an
		// edit of the source replaces or drops the runtime descriptor. Null therefore means either
		// another source or nothing built yet.
		Inline	*InlineSD() const { return m_Desc->SamplerDescriptorSource() == D::Source_Inline ? static_cast<Inline*>(m_Desc->m_SamplerDescriptor.Get()) : nullptr; }
		External	*ExternalSD() const { return m_Desc->SamplerDescriptorSource() == D::Source_External ? static_cast<External*>(m_Desc->m_SamplerDescriptor.Get()) : nullptr; }

		TTestHandler<CSimulationCache>	m_Handler;
		PResourceDescriptor_EventStream	m_Desc;
	};

	//----------------------------------------------------------------------------
	// Payloads

	TEST_F(EventStreamDesc, PayloadValueCountsKeepTheirArrayAndTheirValues)
	{
		const PResourceDescriptor_EventStream_Payload	p = New<P>();
		ASSERT_NE(p, nullptr);
		EXPECT_EQ(p->m_Type, P::Type_Float);
		EXPECT_TRUE(p->m_SelfName.Empty());
		EXPECT_TRUE(p->m_ValuesF4.Empty() && p->m_ValuesI4.Empty() && p->m_ValuesB4.Empty());
		// Without values, the range is the closed interval from 0 to 0 in all four lanes, with
		// both bounds inclusive.
		const SValueRange	r = p->ValueRange();
		for (u32 k = 0; k < 4; ++k)
			EXPECT_TRUE(r.Min[k] == 0 && r.Max[k] == 0 && r.MinInclusive[k] == 1 && r.MaxInclusive[k] == 1);

		Set(p.Get(), "Type", P::Type_Float3);
		// The type picks which of the three arrays is resized: Float3 goes to the four-lane float
		// array, and the other two stay empty.
		ASSERT_TRUE(p->SetValueCount(3));
		EXPECT_EQ(p->m_ValuesF4.Count(), 3u);
		for (const CFloat4 &v : p->m_ValuesF4)
			EXPECT_EQ(v, CFloat4(0.0f));
		EXPECT_TRUE(p->m_ValuesI4.Empty() && p->m_ValuesB4.Empty());
		ASSERT_TRUE(p->SetValueCount(0));
		EXPECT_TRUE(p->m_ValuesF4.Empty());

		// Orientation pads with the identity and keeps the first values.
		const CFloat4	q(0.5f, 0.5f, 0.5f, 0.5f);
		Set(p.Get(), "Type", P::Type_Orientation);
		Set(p.Get(), "ValuesF4", Array<CFloat4>({ q }));
		ASSERT_TRUE(p->SetValueCount(2));
		ASSERT_EQ(p->m_ValuesF4.Count(), 2u);
		EXPECT_EQ(p->m_ValuesF4[0], q);
		EXPECT_EQ(p->m_ValuesF4[1], CFloat4(0.0f, 0.0f, 0.0f, 1.0f));

		// Values are never converted: a type change starts from new entries.
		Set(p.Get(), "Type", P::Type_Int);
		ASSERT_TRUE(p->SetValueCount(2));
		EXPECT_TRUE(p->m_ValuesF4.Empty());
		EXPECT_EQ(p->m_ValuesI4.Count(), 2u);
		EXPECT_EQ(p->m_ValuesI4[1], CInt4(0));
		Set(p.Get(), "Type", P::Type_Bool2);
		ASSERT_TRUE(p->SetValueCount(1));
		EXPECT_TRUE(p->m_ValuesI4.Empty());
		ASSERT_EQ(p->m_ValuesB4.Count(), 1u);
		EXPECT_EQ(p->m_ValuesB4[0], CBool4(false));

		// A type outside the table: nothing changes.
		Set(p.Get(), "Type", P::EType(20));
		// True here means that nothing failed, not that the count is now 5: the single CBool4 of
		// the step before is still there.
		EXPECT_TRUE(p->SetValueCount(5));
		EXPECT_EQ(p->m_ValuesB4.Count(), 1u);
	}

	TEST_F(EventStreamDesc, PayloadRangesAndTheirAnnouncements)
	{
		const PResourceDescriptor_EventStream_Payload	p = New<P>();
		ASSERT_NE(p, nullptr);
		// A true bound is stored as a word with all bits set and a false one as 0.
		const u32	all = ~0u;

		Set(p.Get(), "Type", P::Type_Bool2);
		// Lane 0 is true in both values, so its minimum and maximum are both all ones. Lane 1 is
		// false, then true, which gives minimum 0 and maximum all ones. Lanes 2 and 3 are false
		// throughout and stay 0.
		Set(p.Get(), "ValuesB4", Array<CBool4>({ CBool4(true, false, false, false), CBool4(true, true, false, false) }));
		EXPECT_EQ(std::vector<u32>(p->m_RangeMin, p->m_RangeMin + 4), (std::vector<u32>{ all, 0, 0, 0 }));
		EXPECT_EQ(std::vector<u32>(p->m_RangeMax, p->m_RangeMax + 4), (std::vector<u32>{ all, all, 0, 0 }));

		Set(p.Get(), "Type", P::Type_Int);
		Set(p.Get(), "ValuesI4", Array<CInt4>({ CInt4(5, 0, 0, 0), CInt4(-3, 0, 0, 0) }));
		// The comparison has to be signed: read as unsigned, -3 would be the larger of the two and
		// the bounds would swap.
		EXPECT_EQ(p->ValueRange().MinInt(0), -3);
		EXPECT_EQ(p->ValueRange().MaxInt(0), 5);

		// A NaN value replaces both float bounds.
		Set(p.Get(), "Type", P::Type_Float);
		Set(p.Get(), "ValuesF4", Array<CFloat4>({ CFloat4(1.0f), CFloat4(NAN, 2.0f, 2.0f, 2.0f) }));
		EXPECT_TRUE(std::isnan(p->ValueRange().MinFloat(0)) && std::isnan(p->ValueRange().MaxFloat(0)));
		// The NaN spoils its own lane only. Lane 1 sees 1.0 from the first value, which fills all
		// lanes, and 2.0 from the second.
		EXPECT_EQ(p->ValueRange().MinFloat(1), 1.0f);
		EXPECT_EQ(p->ValueRange().MaxFloat(1), 2.0f);

		// Referencers hear of a range that moves, not of the same values again.
		const PResourceDescriptor_EventStream	holder = New<D>();
		// Holding the payload in this field is what makes the holder one of its referencers, so
		// the payload's edits reach the holder's listeners.
		Set(holder.Get(), "Payload", Array<HBO::TClassLink<P>>({ HBO::TClassLink<P>(p.Get()) }));
		Watch(holder.Get());
		u32	changes = 0;
		ASSERT_TRUE(holder->m_OnDataChanged.Add(D::CEvent::Make(&changes, [](void *c, void*) { ++*static_cast<u32*>(c); })));
		// Kept in a variable so that the same values can be written twice. The first write moves
		// lane 0 from NaN bounds to 1 to 3 and is announced; the second leaves the range as it is
		// and is not.
		const HBO::TFieldArray<CFloat4>	values = Array<CFloat4>({ CFloat4(1.0f), CFloat4(3.0f) });
		Set(p.Get(), "ValuesF4", values);
		EXPECT_EQ(changes, 1u);
		Set(p.Get(), "ValuesF4", values);
		EXPECT_EQ(changes, 1u);
		Set(p.Get(), "SelfName", CString("speed"));
		// A new name moves no range but is announced all the same, so the count goes from 1 to 2.
		EXPECT_EQ(changes, 2u);
		EXPECT_TRUE(Announced());
	}

	TEST_F(EventStreamDesc, PayloadHashContent)
	{
		const PResourceDescriptor_EventStream_Payload	p = New<P>();
		ASSERT_NE(p, nullptr);
		Set(p.Get(), "SelfName", CString("abc"));
		// Each call starts a fresh MD5, so a digest depends only on the payload's current content
		// and can be compared with one computed over bytes laid out by hand.
		const auto	hash = [](const P &payload)
		{
			CMD5	md5;
			md5.Init();
			payload.HashContent(md5);
			SDigest128	digest;
			md5.Finalize(digest);
			return QwParticlesTest::HashHex(digest.m_Bytes);
		};
		std::vector<u8>	bytes;
		// Expected layout: four words, then the name without a terminator. The first word follows
		// the type, 31 for the default Float here and 1 for Bool below. With no values, nothing
		// comes after the name.
		QwParticlesTest::AppendWords(bytes, { 31, 0, 0, 0 });
		QwParticlesTest::AppendBytes(bytes, "abc", 3);
		EXPECT_EQ(hash(*p), QwParticlesTest::MD5Hex(bytes));
		Set(p.Get(), "Type", P::Type_Bool);
		Set(p.Get(), "ValuesB4", Array<CBool4>({ CBool4(true, false, false, false) }));
		bytes.clear();
		QwParticlesTest::AppendWords(bytes, { 1, 0, 0, 0 });
		QwParticlesTest::AppendBytes(bytes, "abc", 3);
		// The values follow the name as raw memory: one CBool4 of true, false, false, false adds
		// the four bytes 1, 0, 0, 0.
		QwParticlesTest::AppendBytes(bytes, "\x01\x00\x00\x00", 4);
		EXPECT_EQ(hash(*p), QwParticlesTest::MD5Hex(bytes));
		EXPECT_EQ(P::FindFieldIndex(CStringView("Description")), 0u);
		EXPECT_EQ(P::FindFieldIndex(CStringView("ValuesB4")), 5u);
	}

	//----------------------------------------------------------------------------
	// Inline streams

	TEST_F(EventStreamDesc, InlineRuntimeDescriptorPointsIntoTheArrays)
	{
		// Creating the resource makes no runtime descriptor; the first Build does, even when there
		// are no times and no payloads.
		EXPECT_EQ(m_Desc->m_SamplerDescriptor, nullptr);
		ASSERT_TRUE(m_Desc->Build());
		Inline	*sd = InlineSD();
		ASSERT_NE(sd, nullptr);
		EXPECT_EQ(sd->SamplerKindID(), Inline::ClassSamplerKindID());
		EXPECT_EQ(sd->m_TimeCount, 0u);
		EXPECT_TRUE(sd->m_Payloads.Empty());
		EXPECT_EQ(m_Desc->TimeRange(), CFloat2(0.0f));

		// Times out of order are kept as they are.
		Set(m_Desc.Get(), "Times", Array<float>({ 0.5f, 1.5f, 3.0f }));
		ASSERT_EQ(m_Desc->FindOrAddPayload(CString("speed"), P::Type_Float3), 0u);
		ASSERT_EQ(m_Desc->FindOrAddPayload(CString("on"), P::Type_Bool), 1u);
		ASSERT_EQ(m_Desc->FindOrAddPayload(CString("odd"), 20u), 2u);
		EXPECT_EQ(m_Desc->FindOrAddPayload(CString("speed"), P::Type_Int), 0u);	// found by name whatever the type
		EXPECT_EQ(m_Desc->FindOrAddPayload(CString(), P::Type_Int), kInvalidIndex);
		// Against three times, payload 0 is one value short and payload 1 has none, so the counts
		// do not match until Build resizes both to 3.
		Set(Payload(0), "ValuesF4", Array<CFloat4>({ CFloat4(1.0f), CFloat4(2.0f) }));
		Set(Payload(1), "ValuesB4", HBO::TFieldArray<CBool4>());
		EXPECT_FALSE(m_Desc->PayloadValueCountsMatch());
		ASSERT_TRUE(m_Desc->Build());
		// The payload of type 20 still has no values. It does not count as a mismatch, since no
		// array belongs to its type.
		EXPECT_TRUE(m_Desc->PayloadValueCountsMatch());
		// Build refreshes the existing object instead of making another, so pointers to it held
		// elsewhere stay good.
		EXPECT_EQ(InlineSD(), sd);
		ASSERT_EQ(Payload(0)->m_ValuesF4.Count(), 3u);
		EXPECT_EQ(Payload(0)->m_ValuesF4[2], CFloat4(0.0f));
		// The view borrows the array's storage. Any edit that may move that storage has to refill
		// the view, or the pointer would dangle.
		EXPECT_EQ(sd->m_Times, m_Desc->m_Times.Data());
		EXPECT_EQ(sd->m_TimeCount, 3u);
		ASSERT_EQ(sd->m_Payloads.Count(), 3u);
		EXPECT_EQ(sd->m_Payloads[0].m_Type, u32(P::Type_Float3));
		// Float3 values are stored as CFloat4, so the stride is 16 bytes and not 12. Bool values
		// sit in a CBool4 of 4 bytes.
		EXPECT_EQ(sd->m_Payloads[0].m_Stride, 16u);
		EXPECT_EQ(sd->m_Payloads[0].m_Values, Payload(0)->m_ValuesF4.Data());
		EXPECT_EQ(sd->m_Payloads[1].m_Stride, 4u);
		EXPECT_EQ(sd->m_Payloads[1].m_Values, Payload(1)->m_ValuesB4.Data());
		EXPECT_EQ(sd->m_Payloads[2].m_Type, 20u);
		EXPECT_EQ(sd->m_Payloads[2].m_Stride, 0u);
		EXPECT_EQ(sd->m_Payloads[2].m_Values, nullptr);
		EXPECT_EQ(m_Desc->TimeRange(), CFloat2(0.5f, 3.0f));

		// A payload emptied afterwards: no data and stride 0, refilled in place.
		Watch(m_Desc.Get());
		Set(Payload(0), "ValuesF4", HBO::TFieldArray<CFloat4>());
		EXPECT_EQ(InlineSD(), sd);
		EXPECT_EQ(sd->m_Payloads[0].m_Stride, 0u);
		EXPECT_EQ(sd->m_Payloads[0].m_Values, nullptr);
		// Values that move without changing the range still refill the view.
		Set(Payload(0), "ValuesF4", Array<CFloat4>({ CFloat4(0.0f) }));
		// Grows the array from 1 to 40 entries with zeros beside an existing 0. The range stays 0
		// to 0 although the storage can move, so a view refreshed only on range changes would keep
		// the old pointer.
		ASSERT_TRUE(Payload(0)->SetValueCount(40));
		EXPECT_EQ(sd->m_Payloads[0].m_Values, Payload(0)->m_ValuesF4.Data());

		// Times: data listeners hear every change; referencers when emptiness flips.
		u32	changes = 0;
		ASSERT_TRUE(m_Desc->m_OnDataChanged.Add(D::CEvent::Make(&changes, [](void *c, void*) { ++*static_cast<u32*>(c); })));
		// The result is dropped: the call puts the earlier announcements behind, so the next check
		// concerns the edits that follow.
		Announced();
		Set(m_Desc.Get(), "Times", Array<float>({ 3.0f, 1.0f }));
		EXPECT_EQ(changes, 1u);
		EXPECT_EQ(sd->m_Times, m_Desc->m_Times.Data());
		EXPECT_EQ(sd->m_TimeCount, 2u);
		// The range is the first and the last time as stored, not the smallest and the largest, so
		// the unsorted times 3 and 1 give (3, 1).
		EXPECT_EQ(m_Desc->TimeRange(), CFloat2(3.0f, 1.0f));
		Set(m_Desc.Get(), "Times", HBO::TFieldArray<float>());
		EXPECT_EQ(changes, 2u);
		EXPECT_TRUE(Announced());
		EXPECT_TRUE(m_Desc->NotifyDataChanged(true));
		EXPECT_EQ(changes, 3u);
		EXPECT_TRUE(Announced());
	}

	TEST_F(EventStreamDesc, SwitchingSourcesReplacesTheRuntimeDescriptor)
	{
		ASSERT_TRUE(m_Desc->Build());
		// Holds a reference, so the old descriptor's address cannot be reused and the inequality
		// further down really proves a new object.
		const PParticleSamplerDescriptor	first = m_Desc->m_SamplerDescriptor;
		ASSERT_NE(InlineSD(), nullptr);
		Set(m_Desc.Get(), "EventSource", D::Source_External);
		External	*ext = ExternalSD();
		ASSERT_NE(ext, nullptr);
		// Both classes report the same kind, so a sampler that looks for an event stream accepts
		// either source.
		EXPECT_EQ(ext->SamplerKindID(), Inline::ClassSamplerKindID());
		EXPECT_EQ(ext->m_PointData, nullptr);
		EXPECT_EQ(ext->m_IdFieldIndex, kInvalidIndex);
		EXPECT_EQ(m_Desc->SimCache(), nullptr);		// an empty path loads nothing
		Set(m_Desc.Get(), "EventSource", D::Source_Inline);
		ASSERT_NE(InlineSD(), nullptr);
		EXPECT_NE(m_Desc->m_SamplerDescriptor, first);

		// A source outside 0 and 1 builds nothing.
		Set(m_Desc.Get(), "EventSource", D::ESource(2));
		EXPECT_EQ(m_Desc->m_SamplerDescriptor, nullptr);
		// A source with no descriptor class is not a failure: Build succeeds and leaves the
		// descriptor null.
		EXPECT_TRUE(m_Desc->Build());
		EXPECT_EQ(m_Desc->m_SamplerDescriptor, nullptr);
		EXPECT_EQ(m_Desc->_EventStreamResourceState(), 2u);
		Set(m_Desc.Get(), "EventSource", D::Source_External);
		EXPECT_EQ(m_Desc->_EventStreamResourceState(), 0u);
		EXPECT_EQ(m_Desc->m_SamplerDescriptor, nullptr);	// edits make none before a build
	}

	//----------------------------------------------------------------------------
	// External streams

	TEST_F(EventStreamDesc, ExternalCacheIsBoundListenedToAndRebound)
	{
		// A path that does not load: an empty cache is held and listened to.
		Set(m_Desc.Get(), "EventStreamResource", CString("caches/missing.qwsc"));
		Set(m_Desc.Get(), "EventSource", D::Source_External);
		ASSERT_TRUE(m_Desc->Build());
		CSimulationCache	*cache = m_Desc->SimCache();
		ASSERT_NE(cache, nullptr);
		EXPECT_FALSE(cache->HasData());
		// The empty cache already has the listener; without it, a file that appears later would
		// never reach the descriptor.
		EXPECT_EQ(cache->m_OnReloaded.Count(), 1u);
		External	*ext = ExternalSD();
		ASSERT_NE(ext, nullptr);
		EXPECT_EQ(ext->m_FieldCount, 0u);
		EXPECT_TRUE(m_Desc->PayloadView().Empty());
		EXPECT_EQ(m_Desc->FindExternalPayloadIndex(CStringId("pos")), kInvalidIndex);
		EXPECT_EQ(m_Desc->TimeRange(), CFloat2(0.0f));

		// The handler fills the same object on a successful reload: bound
		// without any edit, listened to once.
		SCacheData	data;
		data.FillInto(*cache);
		cache->m_OnReloaded.Broadcast(cache);
		EXPECT_EQ(m_Desc->SimCache(), cache);
		// Binding again must not add a second entry, or the next reload would be handled twice.
		EXPECT_EQ(cache->m_OnReloaded.Count(), 1u);
		EXPECT_EQ(ExternalSD(), ext);
		EXPECT_EQ(ext->m_PointData, data.m_Points);
		EXPECT_EQ(ext->m_Duration, 2.5f);
		EXPECT_EQ(ext->m_IdFieldIndex, 0u);
		EXPECT_EQ(ext->m_Fields, data.m_Fields);
		EXPECT_EQ(ext->m_FrameCount, 1u);
		// Each offset is the sum of the sizes before it: id starts at 0 and takes one 4-byte int,
		// so pos starts at 4.
		EXPECT_EQ(std::vector<u32>(ext->m_FieldOffsets.begin(), ext->m_FieldOffsets.end()), (std::vector<u32>{ 0, 4 }));
		EXPECT_EQ(m_Desc->PayloadView().Count(), 2u);
		EXPECT_EQ(m_Desc->FindExternalPayloadIndex(CStringId("pos")), 1u);
		// An external stream runs from 0 to the duration of its cache, 2.5 here; the Times field
		// plays no part.
		EXPECT_EQ(m_Desc->TimeRange(), CFloat2(0.0f, 2.5f));
		EXPECT_GE(m_Handler.Held(), 1);

		// Reset keeps the offsets' storage.
		const u32	capacity = ext->m_FieldOffsets.Capacity();
		ext->Reset();
		EXPECT_EQ(ext->m_FieldOffsets.Count(), 0u);
		EXPECT_EQ(ext->m_FieldOffsets.Capacity(), capacity);

		// Back to inline: the listener and the cache go.
		const s32	held = m_Handler.Held();
		Set(m_Desc.Get(), "EventSource", D::Source_Inline);
		EXPECT_EQ(m_Desc->SimCache(), nullptr);
		EXPECT_EQ(cache->m_OnReloaded.Count(), 0u);
		EXPECT_EQ(m_Handler.Held(), held - 1);
		EXPECT_TRUE(m_Desc->PayloadView().Empty());
		// The cache points into the local data, so the handler lets go of it before that struct
		// goes out of scope.
		m_Handler.Clear();
	}

	TEST_F(EventStreamDesc, UnlinkDropsTheListenerAndTheCache)
	{
		SCacheData	data;
		// Declared after data, so at the end of the test this reference is released before the
		// arrays it points to.
		const PSimulationCache	cache = Mem::New<CSimulationCache>();
		data.FillInto(*cache);
		m_Handler.m_Files["caches/run.qwsc"] = cache;
		Set(m_Desc.Get(), "EventStreamResource", CString("caches/run.qwsc"));
		Set(m_Desc.Get(), "EventSource", D::Source_External);
		// Changing the source is enough to load the cache and subscribe to it; the runtime
		// descriptor itself waits for Build.
		EXPECT_EQ(cache->m_OnReloaded.Count(), 1u);
		ASSERT_TRUE(m_Desc->Build());
		ASSERT_NE(ExternalSD(), nullptr);
		EXPECT_EQ(ExternalSD()->m_FieldCount, 2u);
		m_Desc->_DeleteFromFile();
		EXPECT_EQ(cache->m_OnReloaded.Count(), 0u);
		EXPECT_EQ(m_Desc->SimCache(), nullptr);
		EXPECT_EQ(m_Handler.Held(), 0);
		m_Handler.Clear();
	}

	//----------------------------------------------------------------------------
	// Removal and equivalence

	TEST_F(EventStreamDesc, RemovalTakesPayloadsAndAnnotations)
	{
		ASSERT_EQ(m_Desc->FindOrAddPayload(CString("a"), P::Type_Float), 0u);
		ASSERT_EQ(m_Desc->FindOrAddPayload(CString("b"), P::Type_Int), 1u);
		const TRefPtr<CAnnotation>	note = New<CAnnotation>();
		ASSERT_NE(note, nullptr);
		Set(m_Desc.Get(), "Annotations", Array<HBO::TClassLink<CAnnotation>>({ HBO::TClassLink<CAnnotation>(note.Get()) }));
		// These references keep both payloads alive once the list is emptied, so that their file
		// pointers can still be read.
		const PResourceDescriptor_EventStream_Payload	a = Payload(0);
		const PResourceDescriptor_EventStream_Payload	b = Payload(1);
		m_Desc->_DeleteFromFile();
		EXPECT_TRUE(m_Desc->m_Payload.Empty());
		EXPECT_TRUE(m_Desc->m_Annotations.Empty());
		for (const CBaseObject *o : { static_cast<const CBaseObject*>(a.Get()), static_cast<const CBaseObject*>(b.Get()),
									   static_cast<const CBaseObject*>(note.Get()), static_cast<const CBaseObject*>(m_Desc.Get()) })
			EXPECT_EQ(o->File(), nullptr);
	}

	TEST_F(EventStreamDesc, FailedPayloadAdditionsLeaveNothingBehind)
	{
		HBO::TFieldArray<float>	times;
		// With 10000 times, a Float4 payload needs 10000 x 16 = 160000 bytes, above the 100000
		// passed to the failing allocator below. The times themselves take 40000.
		ASSERT_TRUE(times.Resize(10000));
		Set(m_Desc.Get(), "Times", times);
		// Counted beforehand, because a payload object left in the file would not show in the
		// descriptor's own list.
		const u32	objects = m_File->ObjectCount();
		u32			index = 0;
		{
			// The 160 KB of values cannot be allocated.
			CScopedFailingAlloc	failing(0, 100000);
			index = m_Desc->FindOrAddPayload(CString("big"), P::Type_Float4);
		}
		EXPECT_EQ(index, kInvalidIndex);
		EXPECT_TRUE(m_Desc->m_Payload.Empty());
		EXPECT_EQ(m_File->ObjectCount(), objects);

		// Without a file no payload can be made.
		const PResourceDescriptor_EventStream	loose = Mem::New<D>();
		// Made directly with Mem::New, so it belongs to no file, unlike the objects from the
		// fixture's New.
		ASSERT_NE(loose, nullptr);
		EXPECT_EQ(loose->FindOrAddPayload(CString("x"), P::Type_Float), kInvalidIndex);
		EXPECT_TRUE(loose->m_Payload.Empty());
	}

	TEST_F(EventStreamDesc, EquivalenceByPayloadIdentityAndTimes)
	{
		const PResourceDescriptor_EventStream	other = New<D>();
		ASSERT_NE(other, nullptr);
		for (D *d : { m_Desc.Get(), other.Get() })
		{
			Set(d, "Times", Array<float>({ 1.0f, 2.0f }));
			ASSERT_EQ(d->FindOrAddPayload(CString("speed"), P::Type_Float), 0u);
		}
		// Equal content, distinct payload objects.
		EXPECT_FALSE(m_Desc->IsEquivalent(other.Get()));
		// Sharing the same payload objects makes the two equivalent: payloads are compared by
		// identity, not by content.
		Set(other.Get(), "Payload", m_Desc->m_Payload);
		EXPECT_TRUE(m_Desc->IsEquivalent(other.Get()));
		Set(other.Get(), "Times", Array<float>({ 1.0f, 2.5f }));
		EXPECT_FALSE(m_Desc->IsEquivalent(other.Get()));
		Set(m_Desc.Get(), "Times", Array<float>({ 1.0f, NAN }));
		// NaN differs from itself, so the descriptor is not even equivalent to itself. There is no
		// shortcut for equal pointers.
		EXPECT_FALSE(m_Desc->IsEquivalent(m_Desc.Get()));
		Set(m_Desc.Get(), "Times", Array<float>({ 1.0f, 2.5f }));
		// The path counts for external streams only.
		Set(other.Get(), "EventStreamResource", CString("caches/x.qwsc"));
		EXPECT_TRUE(m_Desc->IsEquivalent(other.Get()));
		Set(m_Desc.Get(), "EventSource", D::Source_External);
		Set(other.Get(), "EventSource", D::Source_External);
		EXPECT_FALSE(m_Desc->IsEquivalent(other.Get()));
		const PResourceDescriptor	plain = New<CResourceDescriptor_Audio>();
		EXPECT_FALSE(m_Desc->IsEquivalent(plain.Get()));
		m_Handler.Clear();
	}
}
