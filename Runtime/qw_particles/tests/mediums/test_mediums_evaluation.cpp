// What evaluations read of the simulation runtime: the per-instance rows and
// the default instance, transform records, page streams and page views, the
// default LOD queries, the host scene's base operations, and the evaluation
// context with its temporary buffers and scratch allocator.
#include "ps_mediums.h"
#include "ps_particle_scene.h"
#include "ps_updater_cpu_eval_contexts.h"
#include "ps_effect_instance.h"
#include "ps_descriptor.h"

#include "kr_assert.h"
#include "kr_mem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;

	u32		g_Asserts = 0;
	int		CountAssert(const char *, const char *, u32, const char *, const char *, const char *)
	{
		++g_Asserts;
		return int(Assert::Action_Skip);
	}

	void	ExpectDefault(const SEffectInstanceView &v, const char *what)
	{
		EXPECT_EQ(v.m_State, 0) << what;
		EXPECT_EQ(v.m_Age, 0.0f) << what;
		EXPECT_EQ(v.m_LODBias, 0.0f) << what;
		EXPECT_EQ(v.m_UniqueID, 0xFFFFFFFFu) << what;
		for (u32 k = 0; k < 4; ++k)
		{
			EXPECT_EQ(v.m_Orientations->m_Current[k], k == 3 ? 1.0f : 0.0f) << what;
			EXPECT_EQ(v.m_Orientations->m_Previous[k], k == 3 ? 1.0f : 0.0f) << what;
			for (u32 r = 0; r < 4; ++r)
			{
				EXPECT_EQ((*v.m_Transforms->m_Transforms)[r][k], r == k ? 1.0f : 0.0f) << what;
				EXPECT_EQ((*v.m_Transforms->m_PrevTransforms)[r][k], r == k ? 1.0f : 0.0f) << what;
			}
		}
		for (u32 k = 0; k < 3; ++k)
		{
			EXPECT_EQ(v.m_Scales->m_Current[k], 1.0f) << what;
			EXPECT_EQ(v.m_Scales->m_Previous[k], 1.0f) << what;
			EXPECT_EQ((*v.m_Transforms->m_Velocity)[k], 0.0f) << what;
			EXPECT_EQ((*v.m_Transforms->m_PrevVelocity)[k], 0.0f) << what;
		}
	}
}

// Rows come in pages of 512; IDs outside the table, freed rows and rows never
// used read the default instance; a registered row reads its own values.
TEST(EffectInstanceData, RowsPagesAndTheDefaultInstance)
{
	PParticleMediumCollection	collection = Mem::New<CParticleMediumCollection>();
	PParticleEffectInstance		a = CParticleEffectInstance::Create(nullptr, collection.Get());
	PParticleEffectInstance		b = CParticleEffectInstance::Create(nullptr, collection.Get());
	const CEffectID	ia = collection->RegisterEffectInstance(a.Get(), false, 2.5f, 0.0f);
	const CEffectID	ib = collection->RegisterEffectInstance(b.Get(), false, 0.0f, 0.0f);
	const CEffectInstanceData	&data = collection->EffectData();
	EXPECT_EQ(data.Capacity(), 512u);
	EXPECT_EQ(collection->EffectInstancePageCount(), 1u);

	const SEffectInstanceView	va = data.Instance(ia);
	EXPECT_EQ(va.m_Age, 2.5f);
	EXPECT_NE(va.m_State & StateDataBit_Running, 0);
	EXPECT_NE(va.m_UniqueID, 0xFFFFFFFFu);
	EXPECT_NE(va.m_UniqueID, data.Instance(ib).m_UniqueID);
	// No transforms yet: the default record, and no record from the collection.
	EXPECT_EQ(va.m_Transforms, &CEffectInstanceData::DefaultTransforms());
	EXPECT_EQ(collection->EffectInstanceData(ia), nullptr);

	ExpectDefault(data.Instance(kInvalidEffectID), "invalid id");
	ExpectDefault(data.Instance(512), "past the table");
	// A row never used holds the resize's marker fill.
	const SEffectInstanceView	never = data.Instance(ib + 1);
	u32	ageBits;
	memcpy(&ageBits, &never.m_Age, 4);
	EXPECT_EQ(never.m_State, 124);
	EXPECT_EQ(ageBits, 0xF5F5F5F5u);
	EXPECT_EQ(collection->EffectInstanceData(kInvalidEffectID), nullptr);
	EXPECT_EQ(collection->EffectInstanceData(100000), nullptr);

	ASSERT_TRUE(collection->RemoveEffectInstanceImmediate(ib));
	ExpectDefault(data.Instance(ib), "freed row");
}

// A transform record gives the row its orientations and scales: row lengths,
// x negated for a mirror, the rotation of the normalised rows.
TEST(EffectInstanceData, TransformRecordsGiveOrientationsAndScales)
{
	PParticleMediumCollection	collection = Mem::New<CParticleMediumCollection>();
	PParticleEffectInstance		a = CParticleEffectInstance::Create(nullptr, collection.Get());
	const CEffectID	id = collection->RegisterEffectInstance(a.Get(), false, 0.0f, 0.0f);
	CEffectInstanceData	&data = collection->EffectData();

	// 90 degrees about z, scaled (2, 3, 4), mirrored in x, translated.
	CFloat4x4	current = CFloat4x4::Identity();
	current[0] = CFloat4(0.0f, -2.0f, 0.0f, 0.0f);
	current[1] = CFloat4(-3.0f, 0.0f, 0.0f, 0.0f);
	current[2] = CFloat4(0.0f, 0.0f, 4.0f, 0.0f);
	current[3] = CFloat4(5.0f, 6.0f, 7.0f, 1.0f);
	const CFloat4x4	previous = CFloat4x4::Identity();
	const CFloat3	velocity(1.0f, 2.0f, 3.0f);
	SEffectInstanceTransforms	record;
	record.m_Transforms = &current;
	record.m_PrevTransforms = &previous;
	record.m_Velocity = &velocity;		// no previous velocity: the current one
	data.SetTransforms(id, record);

	const SEffectInstanceTransforms	*stored = collection->EffectInstanceData(id);
	ASSERT_NE(stored, nullptr);
	EXPECT_EQ(stored->m_Transforms, &current);
	EXPECT_EQ(stored->m_PrevTransforms, &previous);
	EXPECT_EQ(stored->m_PrevVelocity, &velocity);
	const SEffectInstanceView	v = data.Instance(id);
	EXPECT_EQ(v.m_Transforms, stored);
	EXPECT_EQ(v.m_Scales->m_Current, CFloat3(-2.0f, 3.0f, 4.0f));
	EXPECT_EQ(v.m_Scales->m_Previous, CFloat3(1.0f));
	const float	h = sqrtf(0.5f);
	const float	q[4] = { 0.0f, 0.0f, h, h };
	for (u32 k = 0; k < 4; ++k)
	{
		EXPECT_NEAR(v.m_Orientations->m_Current[k], q[k], 1e-6f) << k;
		EXPECT_EQ(v.m_Orientations->m_Previous[k], k == 3 ? 1.0f : 0.0f) << k;
	}

	// A row that loses its instance loses its records.
	ASSERT_TRUE(collection->RemoveEffectInstanceImmediate(id));
	EXPECT_EQ(collection->EffectInstanceData(id), nullptr);
	ExpectDefault(data.Instance(id), "freed");
}

// Attribute columns hold whole pages and a zero row past them.
TEST(EffectInstanceData, AttributeColumnsAreWholePagesWithAZeroRow)
{
	CEffectInstanceData	data;
	ASSERT_TRUE(data.SetGenerationCount(1));
	data.LockWrite();
	ASSERT_TRUE(data._ResizeToDefaultRows(1024));
	ASSERT_TRUE(data.WriteGeneration().EnsureAttributeColumn(11, 1));
	data.UnlockWrite();
	EXPECT_EQ(data.Capacity(), 1024u);
	EXPECT_EQ(data.PageCount(), 2u);
	EXPECT_EQ(data.AttributeColumnBySlot(12, 2), nullptr);
	EXPECT_EQ(data.AttributeColumnBySlot(5, 0), nullptr);
	const u8	*column = data.AttributeColumnBySlot(12, 1);
	ASSERT_NE(column, nullptr);
	for (u32 b = 0; b < 12; ++b)
		EXPECT_EQ(column[1024 * 12 + b], 0) << b;
}

// Page streams by name, the field of a stream, the "ReadyToWrite()" check,
// and the views of a range.
TEST(ParticlePageStreams, FieldsNamesAndViews)
{
	const u32		sizes[] = { 4, 1, 12 };
	const CStringId	names[] = { CStringId("EffectID"), CStringId("self.metaData"), CStringId("EffectID") };
	PParticlePage	page = Mem::New<CParticlePage>(TMemoryView<const u32>(sizes), 100u, TMemoryView<const CStringId>(names));
	ASSERT_TRUE(page->Valid());
	EXPECT_EQ(CParticleStorage_MainMemory::StreamIdFromName(page.Get(), CStringId("EffectID")), 0u);		// the first of that name
	EXPECT_EQ(CParticleStorage_MainMemory::StreamIdFromName(page.Get(), CStringId("self.metaData")), 1u);
	EXPECT_EQ(CParticleStorage_MainMemory::StreamIdFromName(page.Get(), CStringId("nothing")), kInvalidIndex);
	EXPECT_EQ(CParticleStorage_MainMemory::StreamIdFromName(page.Get(), CStringId()), kInvalidIndex);
	EXPECT_EQ(CParticleStorage_MainMemory::StreamIdFromName(nullptr, CStringId("EffectID")), kInvalidIndex);

	const SParticleStreamField	f = page->RawStreamForWriting(2);
	EXPECT_EQ(f.m_Data, page->StreamData(2));
	EXPECT_EQ(f.m_Count, 0u);		// the page's count
	EXPECT_EQ(f.m_Stride, 12u);
	EXPECT_EQ(f.m_NameId, CStringId("EffectID"));
	EXPECT_EQ(page->StreamField(3).m_Data, nullptr);

	struct SCase { u32 m_First, m_Count, m_Stream; bool m_Empty; };
	const SCase	cases[] =
	{
		{ 10, 20, 1, false }, { 0, 100, 2, false }, { 10, 0, 1, true }, { 0, 5, kInvalidIndex, true }, { 0, 5, 9, true },
	};
	for (const SCase &c : cases)
	{
		const TStridedMemoryView<u8>	v = CParticlePageView(page.Get(), c.m_First, c.m_Count).StreamForWriting(c.m_Stream);
		EXPECT_EQ(v.Data() == nullptr, c.m_Empty) << c.m_First << " " << c.m_Count << " " << c.m_Stream;
		if (!c.m_Empty)
		{
			EXPECT_EQ(v.Data(), page->StreamData(c.m_Stream) + u64(c.m_First) * sizes[c.m_Stream]);
			EXPECT_EQ(v.Count(), c.m_Count);
			EXPECT_EQ(v.Stride(), sizes[c.m_Stream]);
		}
	}
	EXPECT_EQ(CParticlePageView(nullptr, 0, 5).StreamForWriting(0).Data(), nullptr);

	// A page whose block the render side locked asserts on a direct write,
	// and hands the field out anyway.
	g_Asserts = 0;
	const Assert::FHandler	previous = Assert::Handler();
	Assert::SetHandler(&CountAssert);
	page->RawPage()->_AddRenderLock();
	EXPECT_FALSE(page->ReadyToWrite());
	EXPECT_EQ(page->RawStreamForWriting(0).m_Data, page->StreamData(0));
	page->RawPage()->_RemoveRenderLock();
	EXPECT_TRUE(page->ReadyToWrite());
	Assert::SetHandler(previous);
	EXPECT_EQ(g_Asserts, 1u);
}

// The default LOD queries (default settings: near 2, distances 5 and 200,
// biases 0.7 behind and 0.4 outside the frustum). In the default frame the
// depth axis points backward: the camera looks down -Z.
namespace
{
	struct SLODWorld
	{
		PParticleMediumCollection	m_Collection = Mem::New<CParticleMediumCollection>();
		PParticleMedium				m_Medium = Mem::New<CParticleMedium>(m_Collection.Get(), TRefPtr<CParticleDescriptor>());

		// A view at `position` whose frustum holds everything (no plane).
		u32		AddView(const CFloat3 &position, float bias = 0.0f, u32 planes = 0)
		{
			const u32	id = m_Collection->AddView();
			SCollectionView	*view = m_Collection->View(id);
			view->m_InvViewMatrix[3] = CFloat4(position.x(), position.y(), position.z(), 1.0f);
			view->m_LODBias = bias;
			view->m_FrustumPlaneCount = planes;
			return id;
		}

		std::vector<float>	Boxes(const std::vector<std::pair<CFloat3, CFloat3>> &boxes)
		{
			std::vector<CFloat3>	lo, hi;
			for (const auto &b : boxes)
			{
				lo.push_back(b.first);
				hi.push_back(b.second);
			}
			std::vector<float>	out(boxes.size(), -1.0f);
			SLODQueryBoxes	query;
			query.m_Min = TStridedMemoryView<const CFloat3>(lo.data(), u32(lo.size()));
			query.m_Max = TStridedMemoryView<const CFloat3>(hi.data(), u32(hi.size()));
			query.m_Results = out.data();
			query.m_ResultCount = u32(out.size());
			query.m_Medium = m_Medium.Get();
			m_Collection->m_LODQueryBox.Call(&query);
			return out;
		}
	};

	// The default settings' level of a distance, before clamping and bias.
	float	DistanceLevel(float d) { return (sqrtf(d) - sqrtf(5.0f)) / (sqrtf(200.0f) - sqrtf(5.0f)); }

	// A unit box whose nearest face is `d` from the origin along -Z (in
	// front) or +Z (behind).
	std::pair<CFloat3, CFloat3>	BoxAt(float d) { return d >= 0.0f ? std::make_pair(CFloat3(-0.5f, -0.5f, -d - 1.0f), CFloat3(0.5f, 0.5f, -d)) : std::make_pair(CFloat3(-0.5f, -0.5f, -d), CFloat3(0.5f, 0.5f, -d + 1.0f)); }
}

TEST(MediumLOD, BoxLevels)
{
	SLODWorld	w;
	EXPECT_TRUE(w.m_Collection->m_LODQueryPoint.IsSet() && w.m_Collection->m_LODQuerySphere.IsSet() && w.m_Collection->m_LODQueryBox.IsSet());
	const std::pair<CFloat3, CFloat3>	inside(CFloat3(-1.0f), CFloat3(1.0f));
	EXPECT_EQ(w.Boxes({ inside, BoxAt(50.0f) }), (std::vector<float>{ 0.0f, 0.0f })) << "no view: the level without view";

	w.AddView(CFloat3(0.0f));
	const float	t50 = DistanceLevel(50.0f);
	const std::vector<float>	levels = w.Boxes({ inside, BoxAt(3.0f), BoxAt(250.0f), BoxAt(200.0f), BoxAt(50.0f), BoxAt(-50.0f) });
	EXPECT_EQ(levels[0], 0.0f) << "camera inside";
	EXPECT_EQ(levels[1], 0.0f) << "past the near distance, before the min distance";
	EXPECT_EQ(levels[2], 1.0f) << "beyond the max distance";
	EXPECT_NEAR(levels[3], 1.0f, 2e-3f);
	EXPECT_NEAR(levels[4], t50, 2e-3f) << "in front: no bias";
	EXPECT_NEAR(t50, 0.40f, 0.01f);
	EXPECT_EQ(levels[5], 1.0f) << "behind: 0.40 + 0.7 clamps";

	// Outside a plane of the frustum (x > 10 is outside): the smaller bias.
	SCollectionView	&view = *w.m_Collection->View(0);
	view.m_FrustumPlaneCount = 1;
	view.m_FrustumPlanes[0] = CFloat4(-1.0f, 0.0f, 0.0f, 10.0f);
	const std::pair<CFloat3, CFloat3>	aside(CFloat3(20.0f, -0.5f, -51.0f), CFloat3(21.0f, 0.5f, -50.0f));
	const std::vector<float>	biased = w.Boxes({ BoxAt(50.0f), aside });
	EXPECT_NEAR(biased[0], t50, 2e-3f);
	const float	asideDistance = sqrtf(20.0f * 20.0f + 50.0f * 50.0f);
	EXPECT_NEAR(biased[1], DistanceLevel(asideDistance) + 0.4f, 2e-3f);

	// Two views: the smaller level; an empty box takes the last view's bias.
	view.m_FrustumPlaneCount = 0;
	w.AddView(CFloat3(0.0f, 0.0f, -48.0f), -0.25f);
	const std::vector<float>	two = w.Boxes({ BoxAt(50.0f), BoxAt(100.0f), std::make_pair(CFloat3(1.0f), CFloat3(0.0f)) });
	EXPECT_EQ(two[0], 0.0f) << "2 from the second view";
	EXPECT_NEAR(two[1], DistanceLevel(52.0f) - 0.25f, 2e-3f) << "52 in front of the second view";
	EXPECT_EQ(two[2], -0.25f);
}

TEST(MediumLOD, ForwardAxisAndEqualDistances)
{
	// In a frame whose depth axis points forward the camera looks down +Z.
	const ECoordinateFrame	previous = CCoordinateFrame::GlobalFrame();
	CCoordinateFrame::SetGlobalFrame(Left_Handed_Y_Up);
	{
		SLODWorld	w;
		w.AddView(CFloat3(0.0f));
		const std::vector<float>	levels = w.Boxes({ BoxAt(50.0f), BoxAt(-50.0f) });
		EXPECT_EQ(levels[0], 1.0f) << "-Z is behind";
		EXPECT_LT(levels[1], 0.5f) << "+Z is in front";
	}
	CCoordinateFrame::SetGlobalFrame(previous);

	// Equal distances: a step at the distance, no division by zero.
	SLODWorld	w;
	SLODSettings	lod;
	lod.m_MinDistance = lod.m_MaxDistance = 10.0f;
	w.m_Collection->SetLODSettings(&lod);
	w.AddView(CFloat3(0.0f));
	EXPECT_EQ(w.Boxes({ BoxAt(5.0f), BoxAt(20.0f) }), (std::vector<float>{ 0.0f, 1.0f }));
}

TEST(MediumLOD, SphereAndPointLevels)
{
	SLODWorld	w;
	w.AddView(CFloat3(0.0f));
	w.AddView(CFloat3(0.0f, 0.0f, 300.0f), 0.5f);
	// A sphere 53 in front with radius 3: its nearest point is 50 away.
	const CFloat3	centres[] = { CFloat3(0.0f, 0.0f, -53.0f), CFloat3(0.0f, 0.0f, 53.0f), CFloat3(0.0f) };
	const float		radii[] = { 3.0f, 3.0f, 1.0f };
	float			results[3];
	SLODQuerySpheres	spheres;
	spheres.m_Centers = TStridedMemoryView<const CFloat3>(centres, 3);
	spheres.m_Radii = TStridedMemoryView<const float>(radii, 3);
	spheres.m_Results = results;
	spheres.m_ResultCount = 3;
	spheres.m_Medium = w.m_Medium.Get();
	w.m_Collection->m_LODQuerySphere.Call(&spheres);
	const float	t50 = DistanceLevel(50.0f);
	EXPECT_NEAR(results[0], t50, 2e-3f);
	EXPECT_EQ(results[1], 1.0f) << "behind the first view; the second's bias lifts its own level";
	EXPECT_EQ(results[2], 0.0f);

	// Points: the distance term only, with the view's bias; runs of four use
	// exact roots, the rest the fast form, both close to the formula.
	std::vector<CFloat3>	points;
	for (u32 i = 0; i < 11; ++i)
		points.push_back(CFloat3(0.0f, 0.0f, -float(10 + 20 * i)));
	std::vector<float>	levels(points.size());
	SLODQueryPoints	query;
	query.m_Positions = points.data();
	query.m_PositionCount = u32(points.size());
	query.m_Results = levels.data();
	query.m_ResultCount = u32(levels.size());
	query.m_Medium = w.m_Medium.Get();
	w.m_Collection->m_LODQueryPoint.Call(&query);
	for (u32 i = 0; i < points.size(); ++i)
	{
		const float	d = float(10 + 20 * i);
		const float	first = fminf(1.0f, fmaxf(0.0f, DistanceLevel(d)));
		const float	second = fminf(1.0f, fmaxf(0.0f, DistanceLevel(300.0f + d) + 0.5f));
		EXPECT_NEAR(levels[i], fminf(first, second), 2e-3f) << i;
	}
}

// The base operations of the host scene.
TEST(ParticleScene, BaseOperations)
{
	IParticleScene	scene;
	EXPECT_FALSE(scene.DebugDrawEnabled());
	scene.SetDebugDrawEnabled(true);
	EXPECT_EQ(scene.m_DebugDrawEnabled, 1);

	const s32	zero = 0, lanes[] = { 0, 0, -1, 0 }, late[] = { 0, 0, 3 };
	const struct { TStridedMemoryView<const s32> m_Filters; bool m_Null; } filters[] =
	{
		{ TStridedMemoryView<const s32>(&zero, 8, 0), true },
		{ TStridedMemoryView<const s32>(lanes, 2), true },
		{ TStridedMemoryView<const s32>(lanes, 4), false },
		{ TStridedMemoryView<const s32>(lanes + 2, 8, 0), false },
		{ TStridedMemoryView<const s32>(late, 3), false },
		{ TStridedMemoryView<const s32>(), true },
	};
	for (const auto &f : filters)
		EXPECT_EQ(scene.IsNullFilter(f.m_Filters), f.m_Null) << f.m_Filters.Count();
	EXPECT_EQ(scene.SceneTag(), 0u);
	EXPECT_EQ(scene.SceneValue(), 0u);
	u32	base = 77;
	EXPECT_TRUE(scene.GetAudioSpectrum(CStringId("Master"), base).Empty());
	EXPECT_EQ(base, 0u);
	base = 77;
	EXPECT_TRUE(scene.GetAudioWaveform(CStringId("Master"), base).Empty());
	EXPECT_EQ(base, 0u);

	SContactMaterial	contacts[3];
	for (SContactMaterial &c : contacts)
		c = SContactMaterial{ 9.0f, 9, 9, 9, 9, 9 };
	scene.ResolveContactMaterials(TStridedMemoryView<const u64>(), TStridedMemoryView<const u64>(), TStridedMemoryView<SContactMaterial>(contacts, 3));
	for (const SContactMaterial &c : contacts)
	{
		EXPECT_EQ(c.m_Value0, 1.0f);
		EXPECT_EQ(c.m_Value1, 0u);
		EXPECT_EQ(c.m_Value2, 0u);
		EXPECT_EQ(c.m_SurfaceType, 0xFFFFFFFFu);
		EXPECT_EQ(c.m_Value4, 1u);
		EXPECT_EQ(c.m_Value5, 0u);
	}
}

// A host that replaces only the plain trace gets it from the extended one,
// once per call; a tag reads as its four characters in memory.
TEST(ParticleScene, ExtendedTraceAndTags)
{
	struct STracingScene : public IParticleScene
	{
		u32		SceneTag() const override { return MakeSceneTag('B', 'K', 'G', 'O'); }
		void	RayTracePacket(const u32 *, const SSweptPointsBounds &, SRayTraceResults &) override { ++m_Traces; }
		u32		m_Traces = 0;
	};
	STracingScene		tracing;
	IParticleScene		plain;
	SSweptPointsBounds	packet;
	SRayTraceResults	results;
	IParticleScene		&base = tracing;
	base.RayTracePacketEx(nullptr, packet, results);
	EXPECT_EQ(tracing.m_Traces, 1u);
	plain.RayTracePacketEx(nullptr, packet, results);		// nothing to trace
	const u32	tag = base.SceneTag();
	char		bytes[4];
	memcpy(bytes, &tag, 4);
	EXPECT_EQ(std::string(bytes, 4), "BKGO");
}

// Set-up fills both contexts and the common effect ID, and clears what a
// previous evaluation left.
TEST(ParticleEvaluationContext, SetupFillsTheContexts)
{
	PParticleMediumCollection	collection = Mem::New<CParticleMediumCollection>();
	IParticleScene				scene;
	collection->SetScene(&scene);
	PParticleMedium	medium = Mem::New<CParticleMedium>(collection.Get(), TRefPtr<CParticleDescriptor>());
	CParticleEvaluationContext	ctx;
	EXPECT_EQ(ctx.m_ExecFreq, 5u);
	EXPECT_EQ(ctx.CancelFlag().m_Flag, nullptr);

	const u32	same[] = { 7, 7, 7 }, mixed[] = { 7, 8, 7 };
	const u32	one = 9;
	// Long packed views take the vector scan: a difference in its body or tail.
	std::vector<u32>	longSame(41, 3), longBody(41, 3), longTail(41, 3);
	longBody[20] = 4;
	longTail[40] = 0x80000003u;
	struct SCase { TStridedMemoryView<const u32> m_IDs; s32 m_Common; };
	const SCase	cases[] =
	{
		{ TStridedMemoryView<const u32>(same, 3), 7 },
		{ TStridedMemoryView<const u32>(mixed, 3), -1 },
		{ TStridedMemoryView<const u32>(&one, 50, 0), 9 },
		{ TStridedMemoryView<const u32>(), -1 },
		{ TStridedMemoryView<const u32>(longSame.data(), 41), 3 },
		{ TStridedMemoryView<const u32>(longBody.data(), 41), -1 },
		{ TStridedMemoryView<const u32>(longTail.data(), 41), -1 },
		{ TStridedMemoryView<const u32>(longBody.data(), 20), 3 },
	};
	CParticlePageView	view(nullptr, 3, 4);
	SUpdateSimArgs		args;
	args.m_UpdateCount = 12;
	for (const SCase &c : cases)
	{
		ctx.m_Flags = 0x80;
		ctx.m_ParticleContext.m_LodBiasMinCached = true;
		ctx.m_EventCallCounter = 4;
		ctx.SetupEvCtx(nullptr, medium.Get(), nullptr, c.m_IDs, &view, nullptr, TStridedMemoryView<const float>(), TStridedMemoryView<const float>(),
					   TStridedMemoryView<const float>(), args, false);
		EXPECT_EQ(ctx.m_SceneContext.m_EffectID, c.m_Common);
		EXPECT_EQ(ctx.m_Flags, 0u);
		EXPECT_FALSE(ctx.m_ParticleContext.m_LodBiasMinCached);
		EXPECT_EQ(ctx.m_EventCallCounter, 4u) << "the slots of the bound buffers: Reset's to clear";
	}
	EXPECT_EQ(ctx.m_ParticleContext.m_EvalContext, &ctx);
	EXPECT_EQ(ctx.m_ParticleContext.m_SceneContext, &ctx.m_SceneContext);
	EXPECT_EQ(ctx.m_ParticleContext.m_Medium, medium.Get());
	EXPECT_EQ(ctx.m_ParticleContext.m_PageView, &view);
	EXPECT_EQ(ctx.m_PageView, &view);
	EXPECT_EQ(ctx.m_SceneContext.m_EvalContext, &ctx);
	EXPECT_EQ(ctx.m_SceneContext.m_MediumCollection, collection.Get());
	EXPECT_EQ(ctx.m_SceneContext.m_Scene, &scene);
	EXPECT_EQ(ctx.m_SceneContext.m_EffectData, &collection->EffectData());
	EXPECT_EQ(ctx.m_SimArgs.m_UpdateCount, 12u);

	// Without a medium the scene context is empty.
	ctx.SetupEvCtx(nullptr, nullptr, nullptr, TStridedMemoryView<const u32>(same, 3), &view, nullptr, TStridedMemoryView<const float>(),
				   TStridedMemoryView<const float>(), TStridedMemoryView<const float>(), args, false);
	EXPECT_EQ(ctx.m_SceneContext.m_MediumCollection, nullptr);
	EXPECT_EQ(ctx.m_SceneContext.m_Scene, nullptr);
	EXPECT_EQ(ctx.m_SceneContext.m_EffectData, nullptr);
}

// Temporary buffers: bound by key and slot, reused after a release, grown by
// half steps; found only while bound.
TEST(ParticleEvaluationContext, TemporaryBuffers)
{
	CParticleEvaluationContext	ctx;
	const CStringId	events("_EventCache"), spatial("_SpatialCache");
	TMemoryView<u8>	a, b, c, found;
	ASSERT_TRUE(ctx.AcquireTempBuffer(events, 10, a, 0));
	EXPECT_EQ(a.Count(), 256u);								// at least 256 bytes
	EXPECT_EQ(reinterpret_cast<ureg>(a.Data()) % 64, 0u);
	ASSERT_TRUE(ctx.AcquireTempBuffer(events, 300, b, 1));	// the first is bound: a second buffer
	EXPECT_EQ(b.Count(), 320u);
	EXPECT_NE(a.Data(), b.Data());
	ASSERT_TRUE(ctx.AcquireTempBuffer(spatial, 8, c, 0));

	EXPECT_TRUE(ctx.FindTempBuffer(events, 256, found, 0));
	EXPECT_EQ(found.Data(), a.Data());
	EXPECT_FALSE(ctx.FindTempBuffer(events, 257, found, 0));
	EXPECT_TRUE(ctx.FindBoundTempBuffer(events, found, 1));
	EXPECT_EQ(found.Data(), b.Data());
	EXPECT_EQ(found.Count(), 320u);
	EXPECT_FALSE(ctx.FindBoundTempBuffer(events, found, 2));

	ctx.m_EventCallCounter = 3;
	ctx.ReleaseTempBuffers();
	EXPECT_EQ(ctx.m_EventCallCounter, 0u);
	EXPECT_FALSE(ctx.FindBoundTempBuffer(events, found, 0));
	// Rebinding takes the first unbound buffer of the key, grown x1.5 steps.
	TMemoryView<u8>	again;
	ASSERT_TRUE(ctx.AcquireTempBuffer(events, 600, again, 5));
	EXPECT_EQ(again.Count(), 896u);		// 256 -> 384 -> 576 -> 864, rounded up to 64
	EXPECT_EQ(ctx.TempBuffers()[0].m_Data, again.Data());		// the first buffer of the key, replaced
	EXPECT_EQ(ctx.TempBuffers()[0].m_Slot, 5u);
	EXPECT_EQ(ctx.TempBuffers().Count(), 3u);
}

// The scratch allocator: small blocks from the bump buffer, larger ones from
// heap blocks reused once released.
TEST(ParticleEvaluationContext, ScratchAllocator)
{
	CScratchAllocator	scratch;
	CScratchAllocator::SHandle	s0 = scratch.Alloc(1), s1 = scratch.Alloc(128);
	EXPECT_EQ(s0.m_Handle, CScratchAllocator::kBumpHandleBase);
	EXPECT_EQ(s1.m_Handle, CScratchAllocator::kBumpHandleBase + 64);
	EXPECT_EQ(scratch.HeapBlockCount(), 0u);

	CScratchAllocator::SHandle	h0 = scratch.Alloc(129), h1 = scratch.Alloc(1000);
	EXPECT_EQ(h0.m_Handle, 0u);
	EXPECT_EQ(h0.m_Size, 256u);
	EXPECT_EQ(h1.m_Handle, 1u);
	EXPECT_EQ(h1.m_Size, 1024u);
	EXPECT_EQ(scratch.HeapBlockUseCount(0), 1u);
	scratch.Release(h0);
	EXPECT_FALSE(h0.Valid());
	EXPECT_EQ(scratch.HeapBlockUseCount(0), 0u);
	// The free block grows by half steps to fit: 256 -> 384 -> 576.
	CScratchAllocator::SHandle	h2 = scratch.Alloc(500);
	EXPECT_EQ(h2.m_Handle, 0u);
	EXPECT_EQ(h2.m_Size, 576u);
	EXPECT_EQ(scratch.HeapBlockCount(), 2u);
	scratch.Release(s0);		// nothing for a bump handle
	scratch.Release(h1);
	scratch.Release(h2);

	// The bump buffer runs out, then is reset.
	u32	bumps = 0;
	while (scratch.Alloc(64).m_Handle >= CScratchAllocator::kBumpHandleBase)
		++bumps;
	EXPECT_EQ(bumps, (CScratchAllocator::kBumpSize - 192) / 64);	// after the 64 and 128 bytes above
	scratch.ResetBump();
	EXPECT_EQ(scratch.Alloc(64).m_Handle, CScratchAllocator::kBumpHandleBase);
}
