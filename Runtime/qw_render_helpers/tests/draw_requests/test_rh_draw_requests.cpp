// Draw requests: the lists and their records, the failures that leave no
// request, each kind's Setup from the renderer's properties and bindings,
// the billboarder factories fed by the requests, and the mesh buckets.
#include "rh_frame_test_world.h"
#include "rh_billboarders.h"
#include "rh_ribbon_billboarders.h"

#include "cp_ir_value_range.h"

#include <cmath>

using namespace RhFrameTest;

namespace
{
	// Copies the value as raw bytes, so the size must match the type that the reader of this
	// property expects and must fit in m_Value. A property that carries just a path passes 0
	// bytes.
	void	Prop(SRendererDeclaration &d, const char *name, const void *value, u32 bytes, const char *path = nullptr)
	{
		SRendererProperty	p;
		p.m_Name = CStringId(name);
		memcpy(p.m_Value, value, bytes);
		if (path != nullptr)
			p.m_Path = CString(path);
		d.m_Properties.PushBack(std::move(p));
	}
	void	PropB(SRendererDeclaration &d, const char *name, bool v) { const u8 b = v ? 1 : 0; Prop(d, name, &b, 1); }
	void	PropI(SRendererDeclaration &d, const char *name, s32 v) { Prop(d, name, &v, 4); }
	void	PropF(SRendererDeclaration &d, const char *name, float v) { Prop(d, name, &v, 4); }
	void	Input(SRendererDeclaration &d, const char *name, u32 type, u32 stream)
	{
		// The input's index is taken from the current count before the declaration is appended, so
		// it refers to the entry pushed two lines further down. Swapping the two pushes would make
		// each input point one entry too far.
		SRendererAdditionalInput	in;
		in.Set(CStringId(name), type);
		d.m_Inputs.PushBack(SRendererInput{ SRendererDeclaration::kFirstAdditionalInput + d.m_AdditionalInputs.Count(), stream });
		d.m_AdditionalInputs.PushBack(in);
	}

	class DrawRequests : public ::testing::Test
	{
	public:
		void	SetUp() override
		{
			ASSERT_TRUE(m_Libraries.m_Ok);
			m_World = std::make_unique<CWorld>();
		}
		// Destroys the world while m_Libraries is still alive. The member order gives the same
		// guarantee, because m_World is declared after m_Libraries.
		void	TearDown() override { m_World.reset(); }

		// A renderer of `kind` over `d` with a test cache.
		TRefPtr<CRendererDataBase>	Renderer(u32 kind, const SRendererDeclaration &d, bool cache = true)
		{
			TRefPtr<CRendererDataBase>	r = CRendererDataBase::Create(kind, d);
			if (cache)
				r->m_RendererCache = Mem::New<CTestCache>();
			return r;
		}

		CLibraries					m_Libraries;
		std::unique_ptr<CWorld>		m_World;
	};
}

// Records grow exactly to 1, then to 2 + 1 + 8; a request that fails leaves
// the count and the stream container as they were.
TEST_F(DrawRequests, ListsKeepTheirRecordsAndCounts)
{
	CBillboard_DrawRequests	list;
	ASSERT_TRUE(list.Resize(1));
	EXPECT_EQ(list.m_Requests.Capacity(), 1u);
	ASSERT_TRUE(list.Resize(2));
	EXPECT_EQ(list.m_Requests.Capacity(), 11u);
	// New records start with the invalid index and not with 0, since 0 is a valid stream id and
	// would look like a bound stream.
	EXPECT_EQ(list.m_Requests[1].m_RendererKind, kInvalidIndex);
	EXPECT_EQ(list.m_Requests[1].m_SizeStreamId, kInvalidIndex);

	CParticleDescriptor	*layer = m_World->Layer({ { 0, &m_World->m_Billboard } });
	CParticleMedium	*empty = m_World->Medium(layer, 0);
	CRendererDataBase	*renderer = layer->m_RendererDatas[0].Get();
	renderer->m_RendererCache = Mem::New<CTestCache>();
	CBillboard_DrawRequests	requests;
	EXPECT_FALSE(requests.NewDrawRequest(empty, renderer));					// no particle
	EXPECT_EQ(requests.m_Count, 0u);
	EXPECT_EQ(requests.m_StreamContainer.AcquiredCount(), 0u);

	// The last argument is the enabled flag. Four disabled particles exist now, so this attempt
	// gets past the empty medium and fails because none of them is enabled.
	m_World->AddParticles(empty, 4, 0);
	EXPECT_FALSE(requests.NewDrawRequest(empty, renderer)) << "no enabled particle";
	EXPECT_EQ(requests.m_StreamContainer.AcquiredCount(), 0u);
	// The medium now holds four disabled and four enabled particles. The counts checked further
	// down are still 8 for both.
	m_World->AddParticles(empty, 4, 1);
	renderer->m_RendererCache = nullptr;
	EXPECT_FALSE(requests.NewDrawRequest(empty, renderer)) << "no cache";
	renderer->m_RendererCache = Mem::New<CTestCache>();
	renderer->m_RendererCache->m_Flags = 2;
	ASSERT_TRUE(requests.NewDrawRequest(empty, renderer));
	EXPECT_EQ(requests.m_Count, 1u);
	const SBillboard_DrawRequest	&r = requests.m_Requests[0];
	EXPECT_EQ(r.m_TotalParticleCount, 8u);
	EXPECT_EQ(r.m_EnabledParticleCount, 8u) << "counts taken at setup; the enabled record drops only empty pages";
	EXPECT_EQ(r.m_Flags, 2u) << "unsorted: the merge bit stays";
	EXPECT_EQ(r.m_Medium, empty);
	EXPECT_EQ(r.m_RendererKind, 0u);
	// PopBack lowers the count and drops the record's stream reference but leaves the record in
	// the array, which is why m_Requests[0] can still be read afterwards.
	requests.PopBack();
	EXPECT_EQ(requests.m_Count, 0u);
	EXPECT_EQ(requests.m_Requests[0].m_StreamToRender, nullptr);
	requests.Clear();
	EXPECT_EQ(requests.m_StreamContainer.AcquiredCount(), 0u);

	// Without a bound position the setup fails, whatever else there is.
	SRendererDeclaration	noPosition;
	// Binds the enabled stream and nothing else. The medium does have particles to draw by now, so
	// the failure comes from the declaration.
	noPosition.m_Inputs.PushBack(SRendererInput{ 2, S_Enabled });
	const TRefPtr<CRendererDataBase>	blind = Renderer(0, noPosition);
	EXPECT_FALSE(requests.NewDrawRequest(empty, blind.Get()));
	EXPECT_EQ(requests.m_Count, 0u);
	EXPECT_EQ(requests.m_StreamContainer.AcquiredCount(), 0u);
	layer->m_RendererDatas[0]->m_RendererCache = nullptr;
}

// The common part: bound additional inputs only, sort values and the merge
// bit, statistics.
TEST_F(DrawRequests, CommonPart)
{
	SRendererDeclaration	d;
	CWorld::Bind(d, 1, 3);
	Input(d, "Atlas.TextureID", BaseType_Float, 7);
	Input(d, "Other", BaseType_Float2, 8);
	// Two additional inputs are declared, so an index of 5 past the first one has no declaration
	// behind it. Setup must drop it, which leaves the count at 2.
	d.m_Inputs.PushBack(SRendererInput{ SRendererDeclaration::kFirstAdditionalInput + 5, 9 });		// past the declared inputs
	PropI(d, "Transparent.SortMode", 1);
	PropI(d, "Transparent.GlobalSortOverride", -3);
	PropF(d, "Transparent.CameraSortOffset", 0.5f);
	const TRefPtr<CRendererDataBase>	renderer = Renderer(0, d);
	SBillboard_BillboardingRequest	r;
	// A null medium and an empty list of stream definitions are accepted here; this part of the
	// setup needs just the renderer's properties and bindings.
	ASSERT_TRUE(r.Setup(renderer, nullptr, CStreamDefsView()));
	ASSERT_EQ(r.m_AdditionalInputs.Count(), 2u);
	EXPECT_EQ(r.m_AdditionalInputs[1].m_Type, u32(BaseType_Float2));
	EXPECT_EQ(r.m_AdditionalInputs[1].m_StreamId, 8u);
	EXPECT_EQ(r.m_AdditionalInputs[1].m_NameId, CStringId("Other").Id());
	EXPECT_EQ(r.m_TextureIDStreamId, 7u);
	EXPECT_EQ(r.m_Unsorted, 0u);
	EXPECT_EQ(r.m_GlobalSortOverride, -3);
	EXPECT_EQ(r.m_CameraSortOffset, 0.5f);
	EXPECT_EQ(r.m_RendererStats, nullptr);
	CTestCache	cache;
	// 0x83 has bits 7, 1 and 0 set. The sort mode of 1 makes this a sorting request, so bit 1 is
	// removed and 0x81 remains. Bit 7 stays in the flags and is also reported in its own field.
	cache.m_Flags = 0x83;
	EXPECT_TRUE(r.UpdateFromRendererCache(cache));
	EXPECT_EQ(r.m_Flags, 0x81u) << "a sorting renderer loses the merge bit";
	EXPECT_EQ(r.m_CacheFlagBit7, 1u);
	r.Reset();
	EXPECT_EQ(r.m_AdditionalInputs.Count(), 0u);
	// Reset empties the list but keeps its storage, so a record that is used again need not
	// allocate for the same number of inputs.
	EXPECT_GE(r.m_AdditionalInputs.Capacity(), 2u);
}

// Modes, counts and the factories they feed.
TEST_F(DrawRequests, ModesCountsAndFactories)
{
	// A -1 in the two count columns leaves the property undeclared, so the default applies. A tube
	// with n segments has 2(n + 1) vertices and 6n indices: 8 give 18 and 48, 12 give 26 and 72.
	// Two planes are two quads, with 8 vertices and 12 indices.
	const struct { u32 m_Kind; s32 m_Mode; s32 m_SegmentCount; s32 m_PlaneCount; u32 m_WantMode; u32 m_WantCount; u32 m_Vertices; u32 m_Indices; } cases[] =
	{
		{ 0, 6, -1, -1, 0, 0, 4, 6 },			// billboard mode 6: screen aligned
		{ 0, 4, -1, -1, 4, 0, 6, 12 },			// capsule
		{ 1, 5, -1, -1, 0, 1, 4, 6 },			// ribbon mode 5: wide lines
		{ 1, 3, -1, -1, 3, 8, 18, 48 },			// tube, default 8 segments
		{ 1, 3, 12, -1, 3, 12, 26, 72 },		// dynamic segment count
		{ 1, 4, -1, -1, 4, 2, 8, 12 },			// planes, default 2
		{ 1, 3, 0, -1, 3, 0, 0, 0 },			// no segment: stored as 0
		{ 1, 4, -1, -7, 4, 0, 0, 0 },
	};
	for (const auto &c : cases)
	{
		SRendererDeclaration	d;
		CWorld::Bind(d, 1, kInvalidIndex);
		PropI(d, "General.BillboardingMode", c.m_Mode);
		if (c.m_SegmentCount >= 0)
			PropI(d, "General.SegmentCount", c.m_SegmentCount);
		// Compared with -1 and not with 0, so that the -7 of the last case is really declared.
		// Setup must store such a negative count as 0.
		if (c.m_PlaneCount != -1)
			PropI(d, "General.PlaneCount", c.m_PlaneCount);
		const TRefPtr<CRendererDataBase>	renderer = Renderer(c.m_Kind, d);
		if (c.m_Kind == 0)
		{
			SBillboard_BillboardingRequest	r;
			ASSERT_TRUE(r.Setup(renderer, nullptr, CStreamDefsView()));
			EXPECT_EQ(r.m_Mode, c.m_WantMode);
			CBillboarder	*b = CreateBillboarder(r.m_Mode);
			ASSERT_NE(b, nullptr);
			EXPECT_EQ(b->VerticesPerParticle(), c.m_Vertices);
			EXPECT_EQ(b->IndicesPerParticle(), c.m_Indices);
			// The factory hands over ownership, so each billboarder created in this loop is
			// deleted here or at the end of the ribbon path.
			Mem::Delete(b);
			continue;
		}
		SRibbon_BillboardingRequest	r;
		ASSERT_TRUE(r.Setup(renderer, nullptr, CStreamDefsView()));
		EXPECT_EQ(r.m_Mode, c.m_WantMode) << c.m_Mode;
		EXPECT_EQ(r.m_Count, c.m_WantCount) << c.m_Mode << " " << c.m_SegmentCount;
		if (c.m_Vertices == 0)
			continue;		// what the factory makes of 0 is its own; drawers refuse empty geometry
		CRibbonBillboarder	*b = CreateRibbonBillboarder(r.m_Mode, r.m_Count);
		ASSERT_NE(b, nullptr);
		EXPECT_EQ(b->VerticesPerParticle(), c.m_Vertices);
		EXPECT_EQ(b->IndicesPerParticle(), c.m_Indices);
		Mem::Delete(b);
	}
}

// Normal bending, light attenuation, sound attenuation and Doppler: each
// value only under its switch.
TEST_F(DrawRequests, SwitchedProperties)
{
	for (bool on : { false, true })
	{
		// One declaration feeds four kinds of request. The values are declared in both rounds and
		// just the switches change, so a factor of 0 in the off round shows that the value was
		// ignored and not that it was absent.
		SRendererDeclaration	d;
		CWorld::Bind(d, 1, kInvalidIndex);
		PropB(d, "NormalBend", on);
		PropF(d, "NormalBend.NormalBendingFactor", 0.75f);
		PropB(d, "SoundAttenuation", on);
		PropI(d, "SoundAttenuation.AttenuationModel", 2);
		PropB(d, "LightAttenuation", on);
		PropF(d, "LightAttenuation.AttenuationSteepness", 3.0f);
		// The range input depends on the SoundAttenuation switch, while the volume input is taken
		// in both rounds. That is why the range stream becomes invalid when the switch is off and
		// the volume stream stays 3.
		Input(d, "SoundAttenuation.Range", BaseType_Float, 2);
		Input(d, "Sound.Volume", BaseType_Float, 3);
		const TRefPtr<CRendererDataBase>	renderer = Renderer(0, d);
		SBillboard_BillboardingRequest	b;
		ASSERT_TRUE(b.Setup(renderer, nullptr, CStreamDefsView()));
		EXPECT_EQ(b.m_NormalBendingFactor, on ? 0.75f : 0.0f);
		STriangle_BillboardingRequest	t;
		EXPECT_NE(t.m_UV1StreamId, 0u);
		ASSERT_TRUE(t.Setup(renderer, nullptr, CStreamDefsView()));
		EXPECT_EQ(t.m_NormalBendingFactor, on ? 0.75f : 0.0f);
		SLight_BillboardingRequest	l;
		ASSERT_TRUE(l.Setup(renderer, nullptr, CStreamDefsView()));
		EXPECT_EQ(l.m_AttenuationSteepness, on ? 3.0f : 0.0f);

		SParticleStreamDef	defs;
		// A name's position in this list is its stream id. The unrelated name at index 2 keeps the
		// ids from being consecutive, so the inverse life must be found by name at 3.
		const char	*names[] = { "SelfID", "self.lifeRatio", "x", "self.invLife" };
		for (const char *n : names)
		{
			SParticleStreamDef::SStream	s;
			s.m_NameId = CStringId(n);
			defs.m_Streams.PushBack(s);
		}
		SSound_BillboardingRequest	s;
		ASSERT_TRUE(s.Setup(renderer, nullptr, defs.m_Streams.View()));
		EXPECT_EQ(s.m_AttenuationModel, on ? 2 : -1);
		EXPECT_EQ(s.m_RangeStreamId, on ? 2u : kInvalidIndex);
		EXPECT_EQ(s.m_VolumeStreamId, 3u);
		EXPECT_EQ(s.m_VelocityStreamId, kInvalidIndex);
		EXPECT_EQ(s.m_SelfIDStreamId, 0u);
		EXPECT_EQ(s.m_LifeRatioStreamId, 1u);
		EXPECT_EQ(s.m_InvLifeStreamId, 3u);
	}
}

// Meshes: path, atlas and LOD switches, the scale's float3 bit, and the
// submesh counts a request needs.
TEST_F(DrawRequests, MeshAndDecalRequests)
{
	SRendererDeclaration	d;
	CWorld::Bind(d, 1, kInvalidIndex);
	// Input 1 is the scale, read from stream 2, and input 13 is the mesh id, read from stream 3.
	// The mesh id counts because MeshAtlas is switched on below.
	d.m_Inputs.PushBack(SRendererInput{ 1, 2 });
	d.m_Inputs.PushBack(SRendererInput{ 13, 3 });
	Prop(d, "General.Mesh", "", 0, "Meshes/rock.ruvo");
	PropB(d, "MeshAtlas", true);
	SParticleStreamDef	defs;
	// The types are listed by stream id. The scale's stream 2 is a Float3, which sets the flag bit
	// in both the mesh and the decal request.
	for (u32 type : { u32(BaseType_Int), u32(BaseType_Float3), u32(BaseType_Float3), u32(BaseType_Float) })
	{
		SParticleStreamDef::SStream	s;
		s.m_Type = type;
		defs.m_Streams.PushBack(s);
	}
	const TRefPtr<CRendererDataBase>	renderer = Renderer(2, d);
	SMesh_BillboardingRequest	m;
	ASSERT_TRUE(m.Setup(renderer, nullptr, defs.m_Streams.View()));
	EXPECT_STREQ(m.m_MeshPath.Data(), "Meshes/rock.ruvo");
	EXPECT_EQ(m.m_MeshIDStreamId, 3u);
	EXPECT_EQ(m.m_LODStreamId, kInvalidIndex);
	EXPECT_EQ(m.m_MeshFlags, 1u);
	SDecal_BillboardingRequest	decal;
	ASSERT_TRUE(decal.Setup(renderer, nullptr, defs.m_Streams.View()));
	EXPECT_EQ(decal.m_DecalFlags, 1u);
	// The view is cut to two definitions, so stream 2 now lies beyond its end. Setup must check
	// the range before it reads the type; it still succeeds and leaves the bit clear.
	ASSERT_TRUE(decal.Setup(renderer, nullptr, CStreamDefsView(defs.m_Streams.Data(), 2)));
	EXPECT_EQ(decal.m_DecalFlags, 0u) << "the scale stream outside the definitions";

	CTestCache	cache;
	EXPECT_FALSE(m.UpdateFromRendererCache(cache)) << "no submesh counts";
	cache.m_SubMeshCounts.PushBack(0);
	EXPECT_FALSE(m.UpdateFromRendererCache(cache)) << "[0]: nothing to draw";
	cache.m_SubMeshCounts[0] = 2;
	cache.m_SubMeshCounts.PushBack(3);
	EXPECT_TRUE(m.UpdateFromRendererCache(cache));
	// The total adds the submeshes of the levels, 2 + 3 = 5. It is not the number of levels, which
	// is 2.
	EXPECT_EQ(m.m_TotalLODCount, 5u);
}

// The maximum size from the layer's value ranges through the absolute-value
// rule; two lanes for 2D sizes.
TEST_F(DrawRequests, MaxSizeFromTheValueRange)
{
	CParticleDescriptor	*layer = m_World->Layer({});
	// The first lane runs from -4 to 3, so its largest absolute value is 4, from the negative end.
	// The second lane runs from 1 to 6. A 1D size uses the first lane and gives 4; a 2D size takes
	// the larger of both and gives 6.
	SValueRange	range = SValueRange::Floats(-4.0f, 3.0f);
	range.SetLaneFloat(1, 1.0f, 6.0f);
	// The field refers to its range by slot. Setup reaches it through the medium's layer, which is
	// why this test passes a medium where others pass null.
	layer->m_Declaration.m_Fields[S_Size].m_RangeSlot = layer->m_Declaration.AddRange(range);
	CParticleMedium	*medium = m_World->Medium(layer, 0);
	for (bool size2D : { false, true })
	{
		SRendererDeclaration	d;
		CWorld::Bind(d, 1, kInvalidIndex);
		d.m_Inputs.PushBack(SRendererInput{ size2D ? 7u : 1u, S_Size });
		PropB(d, "General.EnableSize2D", size2D);
		const TRefPtr<CRendererDataBase>	renderer = Renderer(0, d);
		SBillboard_BillboardingRequest	b;
		ASSERT_TRUE(b.Setup(renderer, medium, CStreamDefsView()));
		EXPECT_EQ(b.m_MaxSize, size2D ? 6.0f : 4.0f) << size2D;
		EXPECT_EQ(b.m_SizeFlags, size2D ? 1u : 0u);
	}
	SRendererDeclaration	d;
	CWorld::Bind(d, 1, kInvalidIndex);
	d.m_Inputs.PushBack(SRendererInput{ 1, S_Size });
	SRibbon_BillboardingRequest	r;
	ASSERT_TRUE(r.Setup(Renderer(1, d), medium, CStreamDefsView()));
	EXPECT_EQ(r.m_MaxSize, 4.0f);
}

// Buckets (level, submesh) of counts [2, 3]: the rule, then the clamp to the
// buckets; every path counts and indexes alike.
TEST(MeshBuckets, CountAndIndexParticles)
{
	const u32	counts[] = { 2, 3 };
	// Level 0 owns buckets 0 and 1, level 1 owns 2 to 4. Level 1 with id 2.7 truncates to submesh
	// 2 and lands in 2 + 2 = 4. Id 7 in level 0 is held at submesh 1, level 5 is held at level 1,
	// level -2 at level 0, and a NaN id counts as submesh 0.
	const struct { s32 m_Lod; float m_Id; u32 m_Bucket; } cases[] =
	{
		{ 1, 2.7f, 4 }, { 0, 7.0f, 1 }, { 0, -3.0f, 0 }, { 5, 0.0f, 2 }, { -2, 1.0f, 1 }, { 1, std::nanf(""), 2 },
	};
	for (const auto &c : cases)
	{
		u32	buckets[5] = {};
		// A stride of 0 marks a value shared by the whole batch. All 3 particles then fall into
		// one bucket, so the expected count is 3.
		const TStridedMemoryView<const float>	ids(&c.m_Id, 1, 0);
		const TStridedMemoryView<const s32>		lods(&c.m_Lod, 1, 0);
		SMesh_BillboardingRequest::CountParticlesPerLOD(ids, lods, TMemoryView<const u32>(counts, 2), TStridedMemoryView<const u8>(), TMemoryView<u32>(buckets, 5), 3);
		EXPECT_EQ(buckets[c.m_Bucket], 3u) << c.m_Lod << " " << c.m_Id;
	}
	// Per particle, with an enabled view.
	const float	ids[] = { 2.7f, 7.0f, -1.0f, 0.0f };
	const s32	lods[] = { 1, 0, 0, 5 };
	const u8	enabled[] = { 1, 1, 0, 1 };
	u32	buckets[5] = {};
	// The views have four entries, of which three are enabled, and 3 is the count passed in. The
	// third particle would land in bucket 0, so the zero there shows that it was skipped.
	SMesh_BillboardingRequest::CountParticlesPerLOD(TStridedMemoryView<const float>(ids, 4), TStridedMemoryView<const s32>(lods, 4), TMemoryView<const u32>(counts, 2),
													TStridedMemoryView<const u8>(enabled, 4), TMemoryView<u32>(buckets, 5), 3);
	EXPECT_EQ(buckets[4], 1u);
	EXPECT_EQ(buckets[1], 1u);
	EXPECT_EQ(buckets[0], 0u);
	EXPECT_EQ(buckets[2], 1u);
	// Bucket b starts at slot 10 * b. The enabled particles fall into buckets 4, 1 and 2 and
	// receive slots 40, 10 and 20. These are written one after another, so the disabled particle
	// leaves no gap and the last output keeps its 99.
	u32	offsets[5] = { 0, 10, 20, 30, 40 };
	u32	out[4] = { 99, 99, 99, 99 };
	SMesh_BillboardingRequest::IndexParticlesPerLOD(TStridedMemoryView<const float>(ids, 4), TStridedMemoryView<const s32>(lods, 4), TMemoryView<const u32>(counts, 2),
													TStridedMemoryView<const u8>(enabled, 4), TMemoryView<u32>(offsets, 5), TMemoryView<u32>(out, 4));
	EXPECT_EQ(out[0], 40u);
	EXPECT_EQ(out[1], 10u);
	EXPECT_EQ(out[2], 20u);
	EXPECT_EQ(out[3], 99u) << "a disabled particle takes no slot";

	// A level without submesh: its particles land in a neighbouring bucket.
	const u32	holes[] = { 2, 0 };
	u32	two[2] = {};
	const s32	level1 = 1;
	SMesh_BillboardingRequest::CountParticlesPerLOD(TStridedMemoryView<const float>(), TStridedMemoryView<const s32>(&level1, 1, 0), TMemoryView<const u32>(holes, 2),
													TStridedMemoryView<const u8>(), TMemoryView<u32>(two, 2), 5);
	EXPECT_EQ(two[1], 5u);
}
