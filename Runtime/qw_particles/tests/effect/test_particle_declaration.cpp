// SParticleDeclaration: look-ups (null name, first match, name indexes that
// survive lists changed behind their back), pools interned by bytes, the
// adders that merge or copy, Clear, equality, the front end's records and
// allocation failures.
#include "ps_test_scope.h"
#include "ps_particle_declaration.h"
#include "ps_nodegraph_frontend_output.h"
#include "ps_nodegraph_graph.h"
#include "ps_nodegraph_template_export.h"
#include "cp_value_types.h"
#include "qw_failing_alloc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	typedef SParticleDeclaration	D;

	// Wraps names put together at run time, such as "qw_n" followed by "12"; literal names go
	// straight to CStringId.
	CStringId	Name(const std::string &s) { return CStringId(s.c_str()); }

	// Writes the bit pattern of v into each lane, so a test controls the exact bytes the constant
	// pool compares. With -0.0f the lanes hold 0x80000000, with 0.0f they hold 0.
	SCompilerIRConstant	Constant(float v)
	{
		SCompilerIRConstant	c;
		for (u32 &lane : c.m_Lanes)
			std::memcpy(&lane, &v, sizeof(v));
		return c;
	}

	// Shorthand for an event payload; kind and rangeSlot are adjacent u32 arguments, so swapping
	// them compiles silently. A null name gives a payload whose id equals a default CStringId,
	// which the null-name test relies on.
	D::SEvent::SPayload	Payload(const char *name, u32 type, u32 kind, u32 rangeSlot, u32 flags = 0)
	{
		D::SEvent::SPayload	p;
		p.m_NameId = CStringId(name);
		p.m_Type = type;
		p.m_Flags = flags;
		p.m_Kind = kind;
		p.m_RangeSlot = rangeSlot;
		return p;
	}

	TEST(ParticleDeclaration, DefaultsAndRecords)
	{
		// The starting values matter beyond this test: Clear has to return to them, and two of
		// them are not zero (m_IsFrameSubdividable is true, m_BuildMode is 2).
		D	d;
		EXPECT_TRUE(d.m_IsFrameSubdividable);
		EXPECT_EQ(d.m_BuildMode, 2u);
		EXPECT_FALSE(d.m_Built);
		EXPECT_EQ(d.GetMemoryFootprint(), 0u);

		// Both slots start at kInvalidIndex because 0 is a usable pool index; a field with slot 0
		// would point at the first constant or range.
		const D::SField	f(CStringId("qw_f"), BaseType_Float, 4, 1);
		EXPECT_EQ(f.m_ConstantSlot, kInvalidIndex);
		EXPECT_EQ(f.m_RangeSlot, kInvalidIndex);
		const D::SAttribute	a(CStringId("qw_a"), BaseType_Int, 3);
		EXPECT_EQ(a.m_EditorValue0, 0x80000000u);
		EXPECT_EQ(a.m_Flags, 3u);
		const D::SSampler	s(CStringId("qw_s"), nullptr);
		EXPECT_EQ(s.m_EditorValue0, 0x80000000u);
		EXPECT_EQ(s.m_Type, u32(D::SSampler::SamplerType_None));

		// Stages: the first stays inline, later ones move the list to the heap.
		EXPECT_EQ(d.AddStage(), 0u);
		EXPECT_FALSE(d.m_Stages.UsesHeap());
		// Marks the inline stage, so the check after the second AddStage shows that the move to
		// the heap carried its contents along.
		d.m_Stages[0].m_EventGeneratorCount = 5;
		EXPECT_EQ(d.AddStage(), 1u);
		EXPECT_TRUE(d.m_Stages.UsesHeap());
		EXPECT_EQ(d.m_Stages[0].m_EventGeneratorCount, 5u);
		// The appended stage starts from defaults and does not pick up the 5 of its neighbour.
		EXPECT_EQ(d.m_Stages[1].m_EventGeneratorCount, 0u);
	}

	TEST(ParticleDeclaration, SamplerTypeFromBaseType)
	{
		typedef D::SSampler	S;
		// Base types 14 to 23 each have a sampler type. 13 and 24 are the values just outside that
		// range, and 0 and 0xFFFFFFFF its far ends, where an offset or table index computed
		// without a range check would go wrong.
		const struct { u32 baseType; u32 type; } cases[] =
		{
			{ 14, S::SamplerType_Curve }, { 15, S::SamplerType_Geometry }, { 16, S::SamplerType_Image },
			{ 17, S::SamplerType_ImageAtlas }, { 18, S::SamplerType_Audio }, { 19, S::SamplerType_VectorField },
			{ 20, S::SamplerType_Grid }, { 21, S::SamplerType_Text }, { 22, S::SamplerType_AnimTrack },
			{ 23, S::SamplerType_EventStream }, { 13, S::SamplerType_None }, { 24, S::SamplerType_None },
			{ 0, S::SamplerType_None }, { 0xFFFFFFFFu, S::SamplerType_None },
		};
		for (const auto &c : cases)
			EXPECT_EQ(S::TypeFromBaseType(c.baseType), c.type) << c.baseType;
	}

	TEST(ParticleDeclaration, SamplerUsageFlagsOfFunctionNames)
	{
		typedef D::SSampler	S;
		// The geometry rows show how a name is put together: Vertex, Surface or Volume contributes
		// 0x10000, 0x20000 or 0x40000, sampling an attribute adds 0x400, and the attribute adds
		// its own low bit. So "sampleSurfaceTexcoord1" gives 0x20000 | 0x400 | 0x20 = 0x20420. An
		// unknown attribute such as "sampleSurfaceWidth" yields 0 and loses the domain bit too.
		// Curve names match as a whole: "samples" is not "sample".
		const struct { u32 type; const char *name; u32 flags; } cases[] =
		{
			{ S::SamplerType_Curve, "sample", 0x1 }, { S::SamplerType_Curve, "integrate", 0x1 },
			{ S::SamplerType_Curve, "sampleCDF", 0x2 }, { S::SamplerType_Curve, "geodesicLength", 0x4 },
			{ S::SamplerType_Curve, "samples", 0 },
			{ S::SamplerType_Image, "readChannel", 0x4 }, { S::SamplerType_Image, "remapDensity", 0x8 },
			{ S::SamplerType_Image, "sampleCDF", 0 },
			{ S::SamplerType_Geometry, "sampleVertexPosition", 0x10000 | 0x400 | 0x1 },
			{ S::SamplerType_Geometry, "sampleSurfaceTexcoord0", 0x20000 | 0x400 | 0x10 },
			{ S::SamplerType_Geometry, "sampleSurfaceTexcoord1", 0x20000 | 0x400 | 0x20 },
			{ S::SamplerType_Geometry, "sampleVolumeColor", 0x40000 | 0x400 | 0x40 },
			{ S::SamplerType_Geometry, "sampleVolumeColor2", 0x40000 | 0x400 | 0x80 },
			{ S::SamplerType_Geometry, "sampleVertexPCoords", 0x10000 | 0x400 },
			{ S::SamplerType_Geometry, "sampleNormal", 0x400 | 0x4 },		// no domain
			{ S::SamplerType_Geometry, "sampleSurfaceWidth", 0 },
			{ S::SamplerType_Geometry, "sample", 0 },
			{ S::SamplerType_Geometry, "sampleSurfacePCoordsFromUV", 0x800 },
			{ S::SamplerType_Geometry, "sampleDistanceField", 0x8000 },
			{ S::SamplerType_Geometry, "intersectRay", 0x1000 }, { S::SamplerType_Geometry, "projectPoint", 0x2000 },
			{ S::SamplerType_Geometry, "contains", 0x4000 },
			{ S::SamplerType_Geometry, "meshTriangleIDToVertexIDs", 0x20000 },
			{ S::SamplerType_Geometry, "meshTetraIDToVertexIDs", 0x40000 },
			{ S::SamplerType_Geometry, "surfaceArea", 0 },
			{ S::SamplerType_Grid, "sample", 0 }, { S::SamplerType_None, "sample", 0 },
		};
		// The same name means different things per type: "sampleCDF" gives 0x2 on a curve and 0 on
		// an image, so the message prints the type next to the name.
		for (const auto &c : cases)
			EXPECT_EQ(S::UsageFlagsOf(c.type, CStringView(c.name)), c.flags) << c.type << " " << c.name;
	}

	// Records named 0 exist in every list; only the event payload look-up finds one.
	TEST(ParticleDeclaration, NullNameFindsNothingButAPayload)
	{
		D	d;
		// The adders accept name 0 and append a record as usual, so the failed look-ups below come
		// from the name and not from empty lists.
		ASSERT_EQ(d.AddField(CStringId(), BaseType_Float, 4, 0), 0u);
		ASSERT_EQ(d.AddAttribute(CStringId(), BaseType_Float), 0u);
		ASSERT_EQ(d.AddSampler(CStringId(), nullptr), 0u);
		ASSERT_EQ(d.AddEvent(CStringId()), 0u);
		ASSERT_EQ(d.AddSpatialLayer(CStringId()), 0u);
		const CStringId	none;
		EXPECT_EQ(d.FindFieldIndex(none), kInvalidIndex);
		EXPECT_EQ(d.FindAttributeIndex(none), kInvalidIndex);
		EXPECT_EQ(d.FindSamplerIndex(none), kInvalidIndex);
		EXPECT_EQ(d.FindEventIndex(none), kInvalidIndex);
		EXPECT_EQ(d.FindSpatialLayerIndex(none), kInvalidIndex);
		// The look-ups that return a reference answer a miss with a shared static record. The
		// address is compared, since a caller can tell a miss from a real record with default
		// contents by the address alone.
		EXPECT_EQ(&d.FindField(none), &D::s_InvalidField);
		EXPECT_EQ(&d.FindAttribute(none), &D::s_InvalidAttribute);
		EXPECT_EQ(&d.FindSampler(none), &D::s_InvalidSampler);
		EXPECT_EQ(&d.FindEvent(none), &D::s_InvalidEvent);
		EXPECT_EQ(&d.FindEvent(CStringId("qw_missing")), &D::s_InvalidEvent);

		// The reference points into the event list and holds only while no further event is added,
		// because an append may move the records.
		D::SEvent	&e = d.m_Events[0];
		e.m_Payloads.PushBack(Payload("qw_p", BaseType_Float, 2, kInvalidIndex));
		e.m_Payloads.PushBack(Payload(nullptr, BaseType_Int, 3, kInvalidIndex));
		// Payload look-up compares ids with no special case for 0, so it finds the unnamed payload
		// at index 1, behind "qw_p" at 0.
		EXPECT_EQ(e.FindPayload(none), 1u);
		EXPECT_EQ(e.FindPayload(CStringId("qw_p")), 0u);
		EXPECT_EQ(e.FindPayloadByKind(3), 1u);
		EXPECT_EQ(e.FindPayloadByKind(1), kInvalidIndex);

		D::SSpatialLayer	&l = d.m_SpatialLayers[0];
		l.m_Payloads.PushBack(D::SSpatialLayer::SPayload{ CStringId("qw_sp"), BaseType_Float3 });
		EXPECT_EQ(l.FindPayload(CStringId("qw_sp")), 0u);
		EXPECT_EQ(l.FindPayload(CStringId("qw_x")), kInvalidIndex);
	}

	// Look-ups answer the first record of a name, below and above the size at
	// which the lists are indexed, and after the lists changed by other means.
	TEST(ParticleDeclaration, LookupsAnswerTheFirstMatchAtEverySize)
	{
		// 15, 16 and 17 lie close together to catch an off-by-one where the look-up changes its
		// method; 3 and 100 are well to either side. A size below 3 would break the test, as the
		// checks further down use qw_n0, qw_n1 and qw_n2.
		for (u32 n : { 3u, 15u, 16u, 17u, 100u })
		{
			D	d;
			for (u32 i = 0; i < n; ++i)
			{
				const CStringId	id = Name("qw_n" + std::to_string(i));
				// One id goes into five lists of the same declaration, so the look-ups have to
				// keep the lists apart by more than the name.
				ASSERT_EQ(d.AddField(id, BaseType_Float, 4, 0), i);
				ASSERT_EQ(d.AddEvent(id), i);
				ASSERT_EQ(d.AddAttribute(id, BaseType_Float), i);
				ASSERT_EQ(d.AddSampler(id, nullptr), i);
				ASSERT_EQ(d.AddSpatialLayer(id), i);
			}
			// Appended without a look-up: a second record of an existing name.
			ASSERT_EQ(d.AddField(Name("qw_n1"), BaseType_Int, 4, 0), n);
			// AddEvent with a bare name appends without searching, unlike the overload that takes
			// a record, so the second "qw_n1" lands at index n.
			ASSERT_EQ(d.AddEvent(Name("qw_n1")), n);
			for (u32 i = 0; i < n; ++i)
			{
				const CStringId	id = Name("qw_n" + std::to_string(i));
				// With n = 17, "qw_n1" now sits at 1 and at 17, and the answer has to be 1. An
				// index that lets a later record overwrite an earlier one would return 17.
				EXPECT_EQ(d.FindFieldIndex(id), i) << n;
				EXPECT_EQ(d.FindEventIndex(id), i) << n;
				EXPECT_EQ(d.FindAttributeIndex(id), i) << n;
				EXPECT_EQ(d.FindSamplerIndex(id), i) << n;
				EXPECT_EQ(d.FindSpatialLayerIndex(id), i) << n;
			}
			// The duplicate was added as BaseType_Int, so the type shows which of the two records
			// came back.
			EXPECT_EQ(d.FindField(Name("qw_n1")).m_Type, u32(BaseType_Float));
			EXPECT_EQ(d.FindFieldIndex(Name("qw_absent")), kInvalidIndex);

			// A record appended directly, then lists exchanged with another declaration.
			d.m_Fields.PushBack(D::SField(Name("qw_direct"), BaseType_Float, 4, 0));
			// The list holds n original records, the duplicate at n and this one at n + 1.
			// PushBack on the list bypasses the adders, so the look-up itself has to notice the
			// extra record.
			EXPECT_EQ(d.FindFieldIndex(Name("qw_direct")), n + 1) << n;
			D	other;
			other.AddField(Name("qw_other"), BaseType_Float, 4, 0);
			// Exchanges just the field lists; whatever a declaration keeps beside them for
			// look-ups stays behind and now describes the wrong list.
			std::swap(d.m_Fields, other.m_Fields);
			EXPECT_EQ(d.FindFieldIndex(Name("qw_other")), 0u) << n;
			// The harshest case for an outdated index: it would send "qw_n0" to slot 0, which
			// still exists in the one-record list but now holds "qw_other". Checking the slot
			// against the list size is not enough; the name there has to be compared.
			EXPECT_EQ(d.FindFieldIndex(Name("qw_n0")), kInvalidIndex) << n;
			EXPECT_EQ(other.FindFieldIndex(Name("qw_direct")), n + 1) << n;
			// The next adder takes the exchanged list in.
			EXPECT_EQ(other.AddOrMergeField(D::SField(Name("qw_n2"), BaseType_Float, 8, 4)), 2u) << n;
			// "qw_n2" was added with size 4 and merged with size 8. The larger value in slot 2
			// shows that the merge reached the record that came over in the exchange.
			EXPECT_EQ(other.m_Fields[2].m_StorageSize, 8u);
			// The list had n + 2 records, so a new name goes to index n + 2; the merge before it
			// added none.
			EXPECT_EQ(other.AddOrMergeField(D::SField(Name("qw_late"), BaseType_Float, 4, 0)), n + 2) << n;
			EXPECT_EQ(other.FindFieldIndex(Name("qw_late")), n + 2) << n;
		}
	}

	TEST(ParticleDeclaration, AddOrMergeFieldMergesFlagsAndSize)
	{
		D	d;
		ASSERT_EQ(d.AddField(CStringId("qw_f"), BaseType_Float, 4, 0x1), 0u);
		// The rows run in order on one record and build on each other: flags go 0x1, 0x1 | 0x4 =
		// 0x5, then 0x5 | 0x8 = 0xD, while the size is the maximum so far, 4, then 8, then still
		// 8. Reordering them changes the expected values.
		const struct { u32 size; u32 flags; u32 wantSize; u32 wantFlags; } cases[] =
		{
			{ 2, 0x4, 4, 0x5 },		// a smaller size keeps the larger one
			{ 8, 0x8, 8, 0xD },
			{ 0, 0, 8, 0xD },
		};
		for (const auto &c : cases)
		{
			EXPECT_EQ(d.AddOrMergeField(D::SField(CStringId("qw_f"), BaseType_Int, c.size, c.flags)), 0u);
			EXPECT_EQ(d.m_Fields[0].m_StorageSize, c.wantSize);
			EXPECT_EQ(d.m_Fields[0].m_Flags, c.wantFlags);
			EXPECT_EQ(d.m_Fields[0].m_Type, u32(BaseType_Float));	// the type stays the first one's
		}
		// A name not yet in the list is copied as given, including its range slot. AddEvent treats
		// the payloads of a record differently and resets their slots.
		D::SField	g(CStringId("qw_g"), BaseType_Int2, 8, 0x2);
		g.m_RangeSlot = 3;
		EXPECT_EQ(d.AddOrMergeField(g), 1u);
		EXPECT_EQ(d.m_Fields[1].m_RangeSlot, 3u);
		EXPECT_EQ(d.m_Fields.Count(), 2u);
	}

	TEST(ParticleDeclaration, PoolsInternByBytes)
	{
		D	d;
		const u32	zero = d.AddConstant(Constant(0.0f));
		EXPECT_EQ(zero, 0u);
		EXPECT_EQ(d.AddConstant(Constant(1.0f)), 1u);
		EXPECT_EQ(d.AddConstant(Constant(0.0f)), zero);
		// -0.0f == 0.0f is true as a float comparison, so comparing values would return entry 0
		// here and lose the sign.
		EXPECT_EQ(d.AddConstant(Constant(-0.0f)), 2u);		// differs in its sign bit
		// A NaN is unequal to itself as a float, so comparing values would add a new entry on each
		// call and the pool would grow without end.
		const float	nan = std::nanf("");
		EXPECT_EQ(d.AddConstant(Constant(nan)), 3u);
		EXPECT_EQ(d.AddConstant(Constant(nan)), 3u);		// same bits, same entry
		// Differs from entry 1 in the lowest bit of lane 7 alone; a comparison that stops at an
		// earlier lane would wrongly return 1.
		SCompilerIRConstant	lastLane = Constant(1.0f);
		lastLane.m_Lanes[7] ^= 1;
		EXPECT_EQ(d.AddConstant(lastLane), 4u);
		EXPECT_EQ(d.FindConstant(Constant(-0.0f)), 2u);
		EXPECT_EQ(d.FindConstant(Constant(2.0f)), kInvalidIndex);
		// The pool storage has to stay on a 64-byte boundary through growth; it is checked here
		// after five appended entries.
		EXPECT_EQ(reinterpret_cast<uintptr_t>(d.m_ConstantData.Data()) % 64, 0u);

		const SValueRange	r = SValueRange::Floats(0.0f, 1.0f);
		// Same bounds as r, with one inclusive flag cleared, so the flags have to take part in the
		// comparison along with the limits.
		SValueRange			open = r;
		open.MaxInclusive[3] = 0;
		EXPECT_EQ(d.AddRange(r), 0u);
		EXPECT_EQ(d.AddRange(open), 1u);
		EXPECT_EQ(d.AddRange(r), 0u);
		EXPECT_EQ(d.FindRange(open), 1u);
		// Integer 1 and 1.0f have different bits (0x1 and 0x3F800000), so the integer range does
		// not match the float one.
		EXPECT_EQ(d.FindRange(SValueRange::Ints(0, 1)), kInvalidIndex);
		EXPECT_EQ(reinterpret_cast<uintptr_t>(d.m_RangeData.Data()) % 64, 0u);

		// A field given a range interns it.
		EXPECT_EQ(d.AddField(CStringId("qw_a"), BaseType_Float, 4, 0, &open), 0u);
		EXPECT_EQ(d.AddField(CStringId("qw_b"), BaseType_Float, 4, 0), 1u);
		// The range passed with "qw_a" equals the entry already at 1, so the field gets that slot
		// and the pool stays at two entries. Without a range the slot is kInvalidIndex, not 0.
		EXPECT_EQ(d.m_Fields[0].m_RangeSlot, 1u);
		EXPECT_EQ(d.m_Fields[1].m_RangeSlot, kInvalidIndex);
		EXPECT_EQ(d.m_RangeData.Count(), 2u);
	}

	TEST(ParticleDeclaration, AddEventOfARecord)
	{
		D	d;
		// A made-up address that serves as a marker: the test checks that the pointer value is
		// carried over and does not read through it.
		const CBaseObject	*data = reinterpret_cast<const CBaseObject*>(uintptr_t(0x1000));
		D::SEvent	e(CStringId("qw_e"));
		e.m_Flags = 0x6;
		e.m_BuildData = data;
		e.m_Payloads.PushBack(Payload("qw_p", BaseType_Float3, 1, 4, 0x20));
		e.m_Payloads.PushBack(Payload("qw_q", BaseType_Int, 0, kInvalidIndex));
		ASSERT_EQ(d.AddEvent(e), 0u);
		const D::SEvent	&copy = d.m_Events[0];
		EXPECT_EQ(copy.m_Flags, 0x6u);
		EXPECT_EQ(copy.m_BuildData, data);
		ASSERT_EQ(copy.m_Payloads.Count(), 2u);
		// The source payload had slot 4, an index into some other declaration's range pool. This
		// one has no ranges, so keeping the 4 would point past the end; flags, kind and type are
		// carried over.
		EXPECT_EQ(copy.m_Payloads[0].m_RangeSlot, kInvalidIndex);	// the slots were the source's
		EXPECT_EQ(copy.m_Payloads[0].m_Flags, 0x20u);
		EXPECT_EQ(copy.m_Payloads[0].m_Kind, 1u);
		EXPECT_EQ(copy.m_Payloads[1].m_Type, u32(BaseType_Int));

		// The same name again: the existing event, unchanged.
		D::SEvent	other(CStringId("qw_e"));
		other.m_Flags = 1;
		ASSERT_EQ(d.AddEvent(other), 0u);
		EXPECT_EQ(d.m_Events.Count(), 1u);
		// Still 0x6, neither 0x1 nor the merged 0x7: a repeated event is dropped, whereas
		// AddOrMergeField combines flags and size.
		EXPECT_EQ(d.m_Events[0].m_Flags, 0x6u);
		EXPECT_EQ(d.m_Events[0].m_Payloads.Count(), 2u);
		// Name 0 is never looked up: each copy is a new event.
		const D::SEvent	unnamed;
		EXPECT_EQ(d.AddEvent(unnamed), 1u);
		EXPECT_EQ(d.AddEvent(unnamed), 2u);
	}

	TEST(ParticleDeclaration, AddSpatialLayerOfARecord)
	{
		D	d;
		D::SSpatialLayer	l(CStringId("qw_local"));
		l.m_Name = "qw_layers/qw_grid";
		l.m_CellSize = 0.5f;
		l.m_Payloads.PushBack(D::SSpatialLayer::SPayload{ CStringId("qw_v"), BaseType_Float3 });
		ASSERT_EQ(d.AddSpatialLayer(l), 0u);
		EXPECT_EQ(d.m_SpatialLayers[0].m_Name, l.m_Name);
		EXPECT_EQ(d.m_SpatialLayers[0].m_CellSize, 0.5f);
		EXPECT_EQ(d.m_SpatialLayers[0].FindPayload(CStringId("qw_v")), 0u);
		// This record has no payloads, so the count of 1 checked after adding it shows that the
		// stored layer was neither replaced nor emptied.
		D::SSpatialLayer	again(CStringId("qw_local"));
		EXPECT_EQ(d.AddSpatialLayer(again), 0u);
		EXPECT_EQ(d.m_SpatialLayers[0].m_Payloads.Count(), 1u);
		EXPECT_EQ(d.AddSpatialLayer(CStringId("qw_local")), 1u);		// by name: no look-up
		// Two layers now share the name, and the look-up answers the first.
		EXPECT_EQ(d.FindSpatialLayerIndex(CStringId("qw_local")), 0u);
	}

	TEST(ParticleDeclaration, ClearKeepsThePoolsAndTheSeedModifier)
	{
		D	d;
		// One entry in each pool, to show that slot numbers handed out before Clear still refer to
		// the same values afterwards.
		d.AddConstant(Constant(3.0f));
		d.AddRange(SValueRange::Ints(1, 2));
		d.AddField(CStringId("qw_f"), BaseType_Float, 4, 0);
		d.AddAttribute(CStringId("qw_a"), BaseType_Float);
		d.AddSampler(CStringId("qw_s"), nullptr);
		d.AddEvent(CStringId("qw_e"));
		d.AddSpatialLayer(CStringId("qw_l"));
		d.AddStage();
		// From here on each member gets a value different from its default; a member left at its
		// default would pass the checks after Clear even if Clear skipped it. A new member that
		// Clear resets needs a line here and a check below.
		d.m_Stages[0].m_EventUsage.PushBack(D::SStage::SEventUsage{ 2, true });
		d.m_SpawnStage.m_EventGeneratorCount = 3;
		d.m_SpawnStage.m_SpatialLayerUsage.PushBack(D::SStage::SSpatialLayerUsage{ 1, true });
		d.m_Renderers[5].Resize(1);
		d.m_SecondarySamplers.Emplace(CStringId("qw_s2"), nullptr);
		d.m_SecondaryAttributes.Emplace(CStringId("qw_a2"), 0u, 0u);
		// The root event is a member of its own and not part of m_Events, so emptying the event
		// list does not reset it.
		d.m_RootEvent.m_NameId = CStringId("qw_root");
		d.m_RootEvent.m_Flags = 1;
		d.m_RootEvent.m_Payloads.PushBack(Payload("qw_p", BaseType_Float, 0, 0));
		d.m_RootEvent.m_BuildData = reinterpret_cast<const CBaseObject*>(uintptr_t(0x40));
		d.m_IsFrameSubdividable = false;
		d.m_UsageFlags = 3;
		d.m_DebugDrawLineCountMax = 4;
		d.m_DebugDrawValueCountMax = 5;
		d.m_HasEvolutionSideEffects = true;
		d.m_NeedsEvolveOnDeath = true;
		d.m_BuildMode = 0;
		d.m_Built = true;
		d.m_FeatureFlags = 0xF;
		d.m_RandomSeedModifier = 77;

		d.Clear();
		EXPECT_EQ(d.m_ConstantData.Count(), 1u);
		EXPECT_EQ(d.m_RangeData.Count(), 1u);
		EXPECT_EQ(d.m_RandomSeedModifier, 77u);
		EXPECT_EQ(d.m_Stages.Count(), 0u);
		EXPECT_EQ(d.m_SpawnStage.m_SpatialLayerUsage.Count(), 0u);
		EXPECT_EQ(d.m_SpawnStage.m_EventGeneratorCount, 0u);
		for (u32 count : { d.m_Fields.Count(), d.m_Attributes.Count(), d.m_Samplers.Count(), d.m_Events.Count(), d.m_SpatialLayers.Count(),
						   d.m_Renderers[5].Count(), d.m_SecondarySamplers.Count(), d.m_SecondaryAttributes.Count() })
			EXPECT_EQ(count, 0u);
		EXPECT_TRUE(d.m_RootEvent.m_NameId.Empty());
		EXPECT_EQ(d.m_RootEvent.m_Flags, 0u);
		EXPECT_EQ(d.m_RootEvent.m_Payloads.Count(), 0u);
		EXPECT_EQ(d.m_RootEvent.m_BuildData, nullptr);
		EXPECT_TRUE(d.m_IsFrameSubdividable);
		// Back to the default 2, not to zero; the 0 set above tells the two apart.
		EXPECT_EQ(d.m_BuildMode, 2u);
		EXPECT_FALSE(d.m_Built);
		// The OR is zero only if the four members are zero, so one check covers them.
		EXPECT_EQ(d.m_UsageFlags | d.m_DebugDrawLineCountMax | d.m_DebugDrawValueCountMax | d.m_FeatureFlags, 0u);
		EXPECT_FALSE(d.m_HasEvolutionSideEffects || d.m_NeedsEvolveOnDeath);
		// The rebuild reuses the pool entries by value and finds records again.
		EXPECT_EQ(d.AddConstant(Constant(3.0f)), 0u);
		// "qw_f" was at index 0 before Clear. A name index that survived would still answer 0 for
		// an empty list, so the miss is checked before the field is added again.
		EXPECT_EQ(d.FindFieldIndex(CStringId("qw_f")), kInvalidIndex);
		EXPECT_EQ(d.AddField(CStringId("qw_f"), BaseType_Float, 4, 0), 0u);
		EXPECT_EQ(d.FindFieldIndex(CStringId("qw_f")), 0u);
	}

	// One declaration with a record in every compared list.
	void	Fill(D &d)
	{
		// Builds the same contents on each call, so two filled declarations compare equal until
		// one is changed. The equality cases edit index 0 of these lists directly and would read
		// out of bounds if a record were dropped here.
		d.AddStage();
		d.m_Stages[0].m_SpatialLayerUsage.PushBack(D::SStage::SSpatialLayerUsage{ 1, false });
		d.m_Stages[0].m_EventUsage.PushBack(D::SStage::SEventUsage{ 2, true });
		d.AddField(CStringId("qw_f"), BaseType_Float, 4, 1);
		d.AddAttribute(CStringId("qw_a"), BaseType_Float);
		const u32	e = d.AddEvent(CStringId("qw_e"));
		// Range slot 0 gets its entry only with the AddRange call further down; the slot is a
		// plain number that is not checked when it is stored.
		d.m_Events[e].m_Payloads.PushBack(Payload("qw_p", BaseType_Float, 0, 0, 0x8));
		const u32	l = d.AddSpatialLayer(CStringId("qw_l"));
		d.m_SpatialLayers[l].m_Name = "qw_layer";
		d.m_SpatialLayers[l].m_CellSize = 1.0f;
		d.m_SpatialLayers[l].m_Payloads.PushBack(D::SSpatialLayer::SPayload{ CStringId("qw_sp"), BaseType_Float });
		// The definition has to be non-null, because the "sampler definition" case sets it to null
		// to make a difference.
		d.AddSampler(CStringId("qw_s"), reinterpret_cast<const CBaseObject*>(uintptr_t(0x100)));
		d.AddConstant(Constant(1.0f));
		d.AddRange(SValueRange::Floats(0.0f, 1.0f));
		d.m_UsageFlags = 1;
	}

	TEST(ParticleDeclaration, EqualityComparesWhatTheProgramsDependOn)
	{
		typedef std::function<void(D &)>	FChange;
		// Rows marked true change something that equality ignores, rows marked false something it
		// compares. The line runs through single records: a payload's flags are ignored while its
		// kind and range slot count, and a field's flags are ignored while its type and storage
		// size count.
		const struct { const char *what; bool equal; FChange change; } cases[] =
		{
			{ "nothing", true, [](D &) {} },
			{ "renderers", true, [](D &d) { d.m_Renderers[0].Resize(2); } },
			{ "root event", true, [](D &d) { d.m_RootEvent.m_NameId = CStringId("qw_r"); d.m_RootEvent.m_Payloads.PushBack(Payload("x", 1, 0, 0)); } },
			{ "spawn stage", true, [](D &d) { d.m_SpawnStage.m_EventGeneratorCount = 9; d.m_SpawnStage.m_EventUsage.Resize(1); } },
			{ "field flags and slots", true, [](D &d) { d.m_Fields[0].m_Flags = 7; d.m_Fields[0].m_ConstantSlot = 0; } },
			{ "payload flags", true, [](D &d) { d.m_Events[0].m_Payloads[0].m_Flags = 0; } },
			{ "event flags", true, [](D &d) { d.m_Events[0].m_Flags = 1; } },
			{ "scalars", true, [](D &d) { d.m_DebugDrawLineCountMax = 1; d.m_Built = true; d.m_FeatureFlags = 2; d.m_RandomSeedModifier = 3; d.m_NeedsEvolveOnDeath = true; } },
			{ "secondary lists", true, [](D &d) { d.m_SecondarySamplers.Emplace(CStringId("qw_x"), nullptr); } },
			{ "stage count", false, [](D &d) { d.AddStage(); } },
			{ "stage insert count", false, [](D &d) { d.m_Stages[0].m_SpatialLayerUsage[0].m_InsertCount = 2; } },
			{ "stage payloads flag", false, [](D &d) { d.m_Stages[0].m_EventUsage[0].m_BuildsAllPayloads = false; } },
			{ "stage generators", false, [](D &d) { d.m_Stages[0].m_EventGeneratorCount = 1; } },
			{ "field storage size", false, [](D &d) { d.m_Fields[0].m_StorageSize = 8; } },
			{ "field type", false, [](D &d) { d.m_Fields[0].m_Type = BaseType_Int; } },
			{ "attribute type", false, [](D &d) { d.m_Attributes[0].m_Type = BaseType_Int; } },
			{ "payload range slot", false, [](D &d) { d.m_Events[0].m_Payloads[0].m_RangeSlot = kInvalidIndex; } },
			{ "payload kind", false, [](D &d) { d.m_Events[0].m_Payloads[0].m_Kind = 1; } },
			{ "layer name", false, [](D &d) { d.m_SpatialLayers[0].m_Name = "qw_other"; } },
			{ "layer cell size", false, [](D &d) { d.m_SpatialLayers[0].m_CellSize = 2.0f; } },
			{ "layer payload type", false, [](D &d) { d.m_SpatialLayers[0].m_Payloads[0].m_Type = BaseType_Int; } },
			{ "sampler definition", false, [](D &d) { d.m_Samplers[0].m_Definition = nullptr; } },
			{ "constant", false, [](D &d) { d.AddConstant(Constant(2.0f)); } },
			{ "range", false, [](D &d) { d.AddRange(SValueRange::Ints(0, 1)); } },
			{ "usage flags", false, [](D &d) { d.m_UsageFlags = 2; } },
			{ "build mode", false, [](D &d) { d.m_BuildMode = 1; } },
		};
		for (const auto &c : cases)
		{
			// A fresh pair for each case, so that one change cannot hide or cause the result of
			// the next.
			D	a, b;
			Fill(a);
			Fill(b);
			c.change(b);
			EXPECT_EQ(a == b, c.equal) << c.what;
			// Tested both ways round, since a comparison that walks one side's list could miss
			// extra records on the other.
			EXPECT_EQ(b == a, c.equal) << c.what;
		}
		// A NaN cell size never compares equal, not even to itself.
		D	n;
		Fill(n);
		n.m_SpatialLayers[0].m_CellSize = std::nanf("");
		// Both sides are the same object, so a shortcut on equal addresses or a byte comparison of
		// the cell size would return true. The constant pool behaves the other way and finds a NaN
		// again by its bits.
		EXPECT_FALSE(n == n);
	}

	TEST(ParticleDeclaration, AppendsTheFrontEndsRecords)
	{
		Nodegraph::SFrontendSampler	s[2];
		s[0].m_Name = "qw_attribSampler";
		// 16 maps to SamplerType_Image, as in the base type table of the sampler test above.
		s[0].m_Kind = 16;
		s[0].m_Path = "qw_textures/qw_a.png";
		CStringLocalized	text(CStringLocalized::kEnglish, CStringUnicode::FromAscii("qw description"));
		// The sampler takes the description as its first text. The attribute further down takes it
		// as its second, after the category, so the two calls are not interchangeable.
		ASSERT_TRUE(s[0].SetTexts(text, CStringLocalized::s_Empty));
		s[0].m_Location.m_Origins.PushBack(0x1234);
		s[1].m_Name = "__sampler_0";
		s[1].m_Kind = 99;

		D	d;
		ASSERT_TRUE(d.AppendSamplers(TMemoryView<const Nodegraph::SFrontendSampler>(s, 2)));
		// With true as the second argument the records go to m_SecondarySamplers, so m_Samplers
		// stays at two although the first sampler is appended again.
		ASSERT_TRUE(d.AppendSamplers(TMemoryView<const Nodegraph::SFrontendSampler>(s, 1), true));
		ASSERT_EQ(d.m_Samplers.Count(), 2u);
		ASSERT_EQ(d.m_SecondarySamplers.Count(), 1u);
		const D::SSampler	&a = d.FindSampler(CStringId("qw_attribSampler"));
		EXPECT_EQ(a.m_Type, u32(D::SSampler::SamplerType_Image));
		EXPECT_EQ(a.m_Data, s[0].m_Path);
		EXPECT_TRUE(a.m_Description == text);
		EXPECT_EQ(a.m_Flags & D::SSampler::kFlag_Plain, 0u);
		ASSERT_EQ(a.m_SourceLocations.Count(), 1u);
		EXPECT_EQ(a.m_SourceLocations[0], 0x1234u);
		const D::SSampler	&plain = d.m_Samplers[1];
		EXPECT_EQ(plain.m_Flags & D::SSampler::kFlag_Plain, D::SSampler::kFlag_Plain);
		EXPECT_EQ(plain.m_Type, u32(D::SSampler::SamplerType_None));		// kind outside 14-23
		EXPECT_EQ(d.m_SecondarySamplers[0].m_NameId, CStringId("qw_attribSampler"));

		Nodegraph::SFrontendAttribute	attr;
		attr.m_NameId = CStringId("qw_speed");
		attr.m_Type = Nodegraph::DataType_Float2;
		// The values sit in different components of the three arrays, and the check adds them up:
		// 1 + 2 + 3 = 6. Swapping minimum and maximum would leave 0 + 0 + 3 = 3.
		attr.m_Min[0] = 1;
		attr.m_Max[1] = 2;
		attr.m_Default[3] = 3;
		attr.m_HasMax = 1;
		ASSERT_TRUE(attr.SetTexts(CStringLocalized::s_Empty, text));
		ASSERT_TRUE(d.AppendAttributes(TMemoryView<const Nodegraph::SFrontendAttribute>(&attr, 1)));
		const D::SAttribute	&b = d.FindAttribute(CStringId("qw_speed"));
		EXPECT_EQ(b.m_Type, u32(BaseType_Float2));
		EXPECT_EQ(b.m_Flags, 1u << 2);		// maximum only
		EXPECT_EQ(b.m_Min[0] + b.m_Max[1] + b.m_Default[3], 6u);
		EXPECT_TRUE(b.m_Description == text);
		EXPECT_TRUE(b.m_Category.Empty());
		EXPECT_EQ(b.m_EditorValue0, 0x80000000u);
	}

	// Attributes declared by export nodes take their presentation flags, semantic
	// and value names from the node.
	TEST(ParticleDeclaration, AppendsAttributesOfExportNodes)
	{
		typedef CParticleNodeTemplateExport	E;
		// Declared first and therefore destroyed last, after the scratch file and the graph that
		// are made within it.
		QwParticlesTest::CParticlesScope	scope;
		ASSERT_TRUE(scope.m_Ok);
		QwParticlesTest::CScratchFile		file("tests/qw_declaration.qwfx");
		PParticleNodeGraph	graph = file.New<CParticleNodeGraph>();
		ASSERT_NE(graph, nullptr);
		// Flags are the sum of the node's settings: minimum 0x2, maximum 0x4, slider 0x8, single
		// select 0x10, multi select 0x20. The Int row gives 0x4 | 0x8 | 0x10 = 0x1C. The
		// orientation row sets no semantic on the node yet expects Semantic_3DCoordinate, so that
		// value comes from the data type.
		const struct { Nodegraph::EDataType type; bool hasMin, hasMax, slider; E::EEnumDropDownMode dropDown; E::EDataSemantic semantic; u32 flags; u32 wantSemantic; u32 baseType; } cases[] =
		{
			{ Nodegraph::DataType_Float, true, false, false, E::DropDown_None, E::Semantic_None, 0x2, 0, BaseType_Float },
			{ Nodegraph::DataType_Int, false, true, true, E::DropDown_SingleSelect, E::Semantic_None, 0x4 | 0x8 | 0x10, 0, BaseType_Int },
			{ Nodegraph::DataType_Float3, true, true, false, E::DropDown_MultiSelect, E::Semantic_Color, 0x2 | 0x4 | 0x20, E::Semantic_Color, BaseType_Float3 },
			{ Nodegraph::DataType_Orientation, false, false, false, E::DropDown_None, E::Semantic_None, 0, E::Semantic_3DCoordinate, BaseType_Quaternion },
		};
		D	d;
		for (const auto &c : cases)
		{
			// Held for the whole iteration, because the attribute refers to the node while
			// AppendAttributes reads its settings.
			TRefPtr<E>	e = E::CreateInGraph(graph.Get(), false, c.type);
			ASSERT_NE(e, nullptr);
			e->m_HasMin = c.hasMin;
			e->m_HasMax = c.hasMax;
			e->m_UseSlider = c.slider;
			e->m_DropDownMode = c.dropDown;
			e->m_Semantic = c.semantic;
			ASSERT_NE(e->m_EnumList.PushBack(CString("qw_one")), kInvalidIndex);
			Nodegraph::SFrontendAttribute	a;
			// The four cases use one name on purpose or not at a cost: appending does not merge by
			// name, so the secondary list ends with four records and Last() is the one just added.
			a.m_NameId = CStringId("qw_attr");
			a.m_Type = c.type;
			a.m_Export = e.Get();
			ASSERT_TRUE(d.AppendAttributes(TMemoryView<const Nodegraph::SFrontendAttribute>(&a, 1), true));
			const D::SAttribute	&got = d.m_SecondaryAttributes.Last();
			EXPECT_EQ(got.m_Flags, c.flags) << c.type;
			EXPECT_EQ(got.m_DataSemantic, c.wantSemantic) << c.type;
			EXPECT_EQ(got.m_Type, c.baseType) << c.type;
			// The value names arrive in the rows without a drop-down too, so the list does not
			// depend on the drop-down flags.
			ASSERT_EQ(got.m_EnumList.Count(), 1u);
			EXPECT_EQ(got.m_EnumList[0], CString("qw_one"));
		}
		EXPECT_EQ(d.m_Attributes.Count(), 0u);
		EXPECT_EQ(d.m_SecondaryAttributes.Count(), 4u);
		graph = nullptr;
	}

	TEST(ParticleDeclaration, FailedAllocationsLeaveTheListsAsTheyWere)
	{
		D	d;
		// The event, sampler and range are prepared before allocations start to fail, so the
		// failures below belong to the declaration's own lists.
		D::SEvent	e(CStringId("qw_e"));
		e.m_Payloads.PushBack(Payload("qw_p", BaseType_Float, 0, 0));
		Nodegraph::SFrontendSampler	s;
		s.m_Name = "qw_s";
		const SValueRange	range = SValueRange::Floats(0.0f, 1.0f);
		{
			CScopedFailingAlloc	failing;
			EXPECT_EQ(d.AddField(CStringId("qw_f"), BaseType_Float, 4, 0), kInvalidIndex);
			// Takes two steps, interning the range and appending the field; the counts checked
			// below show that neither list keeps a leftover.
			EXPECT_EQ(d.AddField(CStringId("qw_f"), BaseType_Float, 4, 0, &range), kInvalidIndex);
			EXPECT_EQ(d.AddEvent(e), kInvalidIndex);
			EXPECT_EQ(d.AddConstant(Constant(1.0f)), kInvalidIndex);
			EXPECT_EQ(d.AddStage(), 0u);		// inline
			// The second stage needs the heap, which fails; the first stage remains in its inline
			// place and the count stays 1.
			EXPECT_EQ(d.AddStage(), kInvalidIndex);
			EXPECT_FALSE(d.AppendSamplers(TMemoryView<const Nodegraph::SFrontendSampler>(&s, 1)));
		}
		EXPECT_EQ(d.m_Fields.Count() + d.m_Events.Count() + d.m_ConstantData.Count() + d.m_RangeData.Count() + d.m_Samplers.Count(), 0u);
		EXPECT_EQ(d.m_Stages.Count(), 1u);
		// A large indexed list whose index cannot grow still answers by a scan.
		std::vector<CStringId>	names;		// interned before allocations fail
		for (u32 i = 0; i < 40; ++i)
			names.push_back(Name("qw_n" + std::to_string(i)));
		for (u32 i = 0; i < 20; ++i)
			ASSERT_EQ(d.AddField(names[i], BaseType_Float, 4, 0), i);
		// With room for 64 fields the next appends need no memory for the records themselves, so
		// growing the name index is the step left to fail.
		ASSERT_TRUE(d.m_Fields.Reserve(64));
		{
			CScopedFailingAlloc	failing;
			// Adding still succeeds without the index: a failure there must not lose a record or
			// return kInvalidIndex.
			for (u32 i = 20; i < 40; ++i)
				ASSERT_EQ(d.AddField(names[i], BaseType_Float, 4, 0), i);
		}
		for (u32 i = 0; i < 40; ++i)
			EXPECT_EQ(d.FindFieldIndex(names[i]), i);
		EXPECT_EQ(d.AddField(CStringId("qw_more"), BaseType_Float, 4, 0), 40u);	// the index is rebuilt
		// Field 33 was added while allocations failed, so finding it now shows that the rebuilt
		// index took in the records it had missed.
		EXPECT_EQ(d.FindFieldIndex(names[33]), 33u);
	}

	TEST(ParticleDeclaration, MemoryFootprintCountsListStorage)
	{
		D	d;
		d.AddField(CStringId("qw_f"), BaseType_Float, 4, 0);
		// The footprint counts capacity, not records: a single field costs nine records' worth of
		// storage.
		EXPECT_EQ(d.GetMemoryFootprint(), 9 * sizeof(D::SField));		// first append: capacity 9
		d.AddConstant(Constant(1.0f));
		const u64	withConstant = d.GetMemoryFootprint();
		EXPECT_EQ(withConstant, 9 * sizeof(D::SField) + 9 * sizeof(SCompilerIRConstant));
		const u32	e = d.AddEvent(CStringId("qw_e"));
		d.m_Events[e].m_Payloads.PushBack(Payload("qw_p", BaseType_Float, 0, kInvalidIndex));
		// Lists inside records count as well: the event list adds nine events, and the one event's
		// payload list adds nine payloads on top.
		EXPECT_EQ(d.GetMemoryFootprint(), withConstant + 9 * sizeof(D::SEvent) + 9 * sizeof(D::SEvent::SPayload));
		d.AddStage();
		EXPECT_EQ(d.GetMemoryFootprint(), withConstant + 9 * sizeof(D::SEvent) + 9 * sizeof(D::SEvent::SPayload));	// inline stage
	}
}
