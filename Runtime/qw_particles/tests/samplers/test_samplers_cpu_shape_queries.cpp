// The spatial queries of the default shape descriptor: projections by result
// type, containment, ray casts in blocks (hits, misses, flags, lengths, the
// view checks) and the triangle-list test.
#include "cpu_shape_test.h"

#include <cstring>

using namespace QwShapeCPUTest;

namespace
{
	// Misses carry this in w. Infinity equals itself, so the exact comparison in IsMiss works.
	const float	kInf = std::numeric_limits<float>::infinity();

	// 16-byte aligned float4 results, prefilled with a sentinel.
	struct SResults
	{
		// The sentinel fills all four components. A written miss has an infinite w, so -9 in a
		// slot means that the call never touched it.
		explicit SResults(u32 n) : m_Data(n, CFloat4(-9.0f)) {}
		TStridedMemoryView<CFloat4>	View() { return TStridedMemoryView<CFloat4>(m_Data.data(), u32(m_Data.size()), 16); }
		std::vector<CFloat4>	m_Data;
	};

	// A miss is written as (1, 0, 0, infinity) when normals are asked for and as (0, 0, 0,
	// infinity) for pcoords. Both forms are compared exactly, so a sentinel slot does not count as
	// a miss.
	bool	IsMiss(const CFloat4 &v, bool pcoords)
	{
		return v.x() == (pcoords ? 0.0f : 1.0f) && v.y() == 0.0f && v.z() == 0.0f && v.w() == kInf;
	}

	// The count stays the number of elements in the vector whatever the stride; only the step
	// between reads changes.
	template<typename T>
	TStridedMemoryView<const T>	In(const std::vector<T> &v, u32 stride = sizeof(T)) { return TStridedMemoryView<const T>(v.data(), u32(v.size()), stride); }
	// A stride of 0 makes every index read the same value, which is how a uniform input is passed.
	// The view points at the argument, so a temporary such as One(10.0f) lasts only for the call
	// it is written in.
	template<typename T>
	TStridedMemoryView<const T>	One(const T &v) { return TStridedMemoryView<const T>(&v, 1, 0); }
}

TEST_F(ShapeCPU, ProjectionsContainmentAndDistance)
{
	const TRefPtr<CShapeDescriptor>	sphere = Mem::New<CShapeDescriptor_Sphere>(1.0f, 0.0f);
	CFloat4x4	at5 = CFloat4x4::Identity();
	// Row 3 holds the translation, so the unit sphere is centred on (5, 0, 0).
	at5[3] = CFloat4(5.0f, 0.0f, 0.0f, 1.0f);
	const TRefPtr<CShapeDefault>	d = Desc(sphere.Get(), &at5);
	// This point is 3 from the centre and so 2 outside the surface. Its nearest surface point is
	// (6, 0, 0), which gives the displacement (-2, 0, 0) in xyz and the distance 2 in w.
	const CFloat3	p(8.0f, 0.0f, 0.0f);
	CFloat4	out4;
	ASSERT_TRUE(d->Project(SParticleEvaluationBuffer(&out4, 1, 16, BaseType_Float4), TStridedMemoryView<const CFloat3>(&p, 1, 12)));
	EXPECT_TRUE(Near3(CFloat3(out4.x(), out4.y(), out4.z()), CFloat3(-2.0f, 0.0f, 0.0f)));
	EXPECT_NEAR(out4.w(), 2.0f, 1e-5f);
	// PCoords of the projection: they sample back to the projected point (within
	// the precision of their height code).
	CFloat3	pc;
	// The output's base type selects the kind of result: Float4 gives displacement and distance,
	// Int3 gives pcoords. The CFloat3 is only 12 bytes of storage here, and its components mean
	// nothing as floats.
	ASSERT_TRUE(d->Project(SParticleEvaluationBuffer(&pc, 1, 12, BaseType_Int3), TStridedMemoryView<const CFloat3>(&p, 1, 12)));
	CFloat3	back;
	ASSERT_TRUE(d->SampleAttribute(SStridedView(&back, 1, 12), TStridedMemoryView<const CFloat3>(&pc, 1, 12), CShapeDesc::Attribute_Position, kInvalidIndex, 2, nullptr, true, true));
	EXPECT_TRUE(Near3(back, CFloat3(6.0f, 0.0f, 0.0f), 1e-3f));
	CFloat2	out2;
	// Float2 matches neither kind of result, so the call must fail.
	EXPECT_FALSE(d->Project(SParticleEvaluationBuffer(&out2, 1, 8, BaseType_Float2), TStridedMemoryView<const CFloat3>(&p, 1, 12)));
	EXPECT_FALSE(Desc(nullptr)->Project(SParticleEvaluationBuffer(&out4, 1, 16, BaseType_Float4), TStridedMemoryView<const CFloat3>(&p, 1, 12)));

	CFloat4	both;
	CFloat3	bothPc;
	ASSERT_TRUE(d->ProjectBoth(TStridedMemoryView<CFloat4>(&both, 1, 16), TStridedMemoryView<CFloat3>(&bothPc, 1, 12), TStridedMemoryView<const CFloat3>(&p, 1, 12)));
	EXPECT_NEAR(both.w(), 2.0f, 1e-5f);
	// The pcoords are compared as bytes because they are integers held in floats: a pattern that
	// reads as NaN would differ from itself under a float comparison.
	EXPECT_EQ(memcmp(&bothPc, &pc, 12), 0);

	float	dist;
	ASSERT_TRUE(d->DistanceField(TStridedMemoryView<float>(&dist, 1, 4), TStridedMemoryView<const CFloat3>(&p, 1, 12)));
	EXPECT_NEAR(dist, 2.0f, 1e-5f);

	// The first point is 0.2 from the centre and inside; the origin is 5 away and outside.
	const std::vector<CFloat3>	points = { CFloat3(5.2f, 0.0f, 0.0f), CFloat3(0.0f) };
	// The prefill is not 0, so the 0 expected for the second point has to be written by the call.
	u32	inside[2] = { 7, 7 };
	ASSERT_TRUE(d->Contains(TStridedMemoryView<u32>(inside, 2, 4), In(points)));
	EXPECT_NE(inside[0], 0u);
	EXPECT_EQ(inside[1], 0u);
	// True whatever the shape did; the results are the shape's.
	const TRefPtr<CRecordingShape>	rec = Mem::New<CRecordingShape>(ShapeType_Box, 0);
	ASSERT_TRUE(Desc(rec.Get())->Contains(TStridedMemoryView<u32>(inside, 2, 4), In(points)));
	// This slot held 0 from the previous query, so the value must come from the recording shape,
	// and it arrives unchanged rather than reduced to 0 or 1.
	EXPECT_EQ(inside[1], 0xC0DEu);
	EXPECT_FALSE(Desc(nullptr)->Contains(TStridedMemoryView<u32>(inside, 2, 4), In(points)));
}

TEST_F(ShapeCPU, IntersectHitsAndMissesOnASphere)
{
	const TRefPtr<CShapeDefault>	d = Desc(Mem::New<CShapeDescriptor_Sphere>(1.0f, 0.0f));
	// Hit at 4; zero direction; length 0 from the surface; too short; flagged off.
	const std::vector<CFloat3>	starts = { CFloat3(-5.0f, 0.0f, 0.0f), CFloat3(-5.0f, 0.0f, 0.0f), CFloat3(-1.0f, 0.0f, 0.0f), CFloat3(-5.0f, 0.0f, 0.0f), CFloat3(-5.0f, 0.0f, 0.0f) };
	const std::vector<CFloat3>	dirs = { CFloat3(1.0f, 0.0f, 0.0f), CFloat3(0.0f), CFloat3(1.0f, 0.0f, 0.0f), CFloat3(1.0f, 0.0f, 0.0f), CFloat3(1.0f, 0.0f, 0.0f) };
	// From x = -5 the surface is met at x = -1, a distance of 4. A length of 10 reaches it; a
	// length of 3 stops at x = -2.
	const std::vector<float>	lengths = { 10.0f, 10.0f, 0.0f, 3.0f, 10.0f };
	const std::vector<u32>		flags = { 1, 1, 1, 1, 0 };
	for (bool pcoords : { false, true })
	{
		// A fresh buffer for each pass, so that no result can be left over from the pass before.
		SResults	r(5);
		ASSERT_TRUE(d->Intersect(r.View(), In(starts), In(dirs), In(lengths), In(flags), false, pcoords));
		EXPECT_EQ(r.m_Data[0].w(), 4.0f) << pcoords;
		// Only without pcoords does xyz hold the surface normal.
		if (!pcoords)
		{
			EXPECT_TRUE(Near3(CFloat3(r.m_Data[0].x(), r.m_Data[0].y(), r.m_Data[0].z()), CFloat3(-1.0f, 0.0f, 0.0f)));
		}
		for (u32 i = 1; i < 5; ++i)
			EXPECT_TRUE(IsMiss(r.m_Data[i], pcoords)) << pcoords << " ray " << i;
	}
	// A ray flagged off misses even beside cast rays of its group of four.
	{
		// All five rays would hit if cast, so the flags alone decide the outcome. Five rays make
		// one group of four and a remainder of one, and each contains a ray that is off.
		const std::vector<CFloat3>	same(5, CFloat3(-5.0f, 0.0f, 0.0f)), along(5, CFloat3(1.0f, 0.0f, 0.0f));
		const std::vector<u32>		mixed = { 1, 0, 1, 1, 0 };
		SResults	m(5);
		ASSERT_TRUE(d->Intersect(m.View(), In(same), In(along), One(10.0f), In(mixed), false, false));
		for (u32 i = 0; i < 5; ++i)
			EXPECT_EQ(IsMiss(m.m_Data[i], false), mixed[i] == 0) << "ray " << i;
	}
	// A uniform flag: false casts nothing and fails, true casts every ray.
	SResults	r(5);
	EXPECT_FALSE(d->Intersect(r.View(), In(starts), In(dirs), In(lengths), One(u32(0)), false, false));
	// A failed call leaves the buffer alone: a written miss would have 1 in x.
	EXPECT_EQ(r.m_Data[0].x(), -9.0f);
	ASSERT_TRUE(d->Intersect(r.View(), In(starts), In(dirs), In(lengths), One(u32(1)), false, false));
	// Ray 4 is off in the flags array, yet the uniform flag casts it and it hits at 4.
	EXPECT_EQ(r.m_Data[4].w(), 4.0f);
	// A uniform length.
	ASSERT_TRUE(d->Intersect(r.View(), In(starts), In(dirs), One(3.5f), TStridedMemoryView<const u32>(), false, false));
	// 3.5 falls short of the surface at 4, so the miss must replace the hit that the previous call
	// left in this slot.
	EXPECT_TRUE(IsMiss(r.m_Data[0], false));
	EXPECT_FALSE(Desc(nullptr)->Intersect(r.View(), In(starts), In(dirs), In(lengths), In(flags), false, false));
}

TEST_F(ShapeCPU, IntersectCastsInBlocksOf128)
{
	const TRefPtr<CRecordingShape>	rec = Mem::New<CRecordingShape>(ShapeType_Box, 0);
	const TRefPtr<CShapeDefault>	d = Desc(rec.Get());
	const u32	n = 300;
	std::vector<CFloat3>	starts(n), dirs(n);
	std::vector<float>		lengths(n);
	for (u32 i = 0; i < n; ++i)
	{
		// The index is encoded in x and in the length, so each recorded packet shows which rays it
		// received.
		starts[i] = CFloat3(float(i), 1.0f, 2.0f);
		dirs[i] = CFloat3(0.0f, 0.0f, 2.0f);		// not normalised
		lengths[i] = float(i + 1);
	}
	for (bool pcoords : { false, true })
	{
		// The recorder keeps adding packets, so the count of three below holds only if the list is
		// emptied before each pass.
		rec->m_Packets.clear();
		SResults	r(n);
		ASSERT_TRUE(d->Intersect(r.View(), In(starts), In(dirs), In(lengths), TStridedMemoryView<const u32>(), false, pcoords));
		ASSERT_EQ(rec->m_Packets.size(), 3u);
		const u32	sizes[3] = { 128, 128, 44 };
		u32			first = 0;
		for (u32 b = 0; b < 3; ++b)
		{
			const CRecordingShape::SPacket	&p = rec->m_Packets[b];
			ASSERT_EQ(p.m_Origins.size(), sizes[b]);
			// With no flags view, the shape receives no mask at all.
			EXPECT_TRUE(p.m_Mask.empty());
			EXPECT_TRUE(p.m_Origins[0] == CFloat4(float(first), 1.0f, 2.0f, 0.0f)) << b;
			// The w of a ray carries its length. The second ray of a block has index first + 1 and
			// so length first + 2: 130 in the block that starts at 128. The direction arrives with
			// its z still 2.
			EXPECT_TRUE(p.m_Rays[1] == CFloat4(0.0f, 0.0f, 2.0f, float(first + 2))) << b;
			EXPECT_EQ(p.m_DistancesIn.back(), float(first + sizes[b])) << b;
			first += sizes[b];
		}
		// Even rays of each block hit at half their length.
		for (u32 i = 0; i < n; ++i)
		{
			// The recording shape counts from the start of each packet. Ray 130 is number 2 of its
			// block, has length 131 and hits at 65.5.
			const u32	inBlock = i % 128;
			if (inBlock % 2 == 0)
			{
				EXPECT_EQ(r.m_Data[i].w(), float(i + 1) * 0.5f) << i;
				if (pcoords)
				{
					u32	words[3];
					// The pcoords are integers stored in the bytes of xyz, so they are copied out
					// rather than converted from float.
					memcpy(words, &r.m_Data[i], 12);
					EXPECT_TRUE(words[0] == 7 && words[1] == 8 && words[2] == 9) << i;
				}
				else
				{
					EXPECT_EQ(r.m_Data[i].z(), 1.0f) << i;
				}
			}
			else
			{
				EXPECT_TRUE(IsMiss(r.m_Data[i], pcoords)) << i;
			}
		}
	}
}

TEST_F(ShapeCPU, IntersectViewRules)
{
	const TRefPtr<CRecordingShape>	rec = Mem::New<CRecordingShape>(ShapeType_Box, 0);
	const TRefPtr<CShapeDefault>	d = Desc(rec.Get());
	const std::vector<CFloat3>	starts(5, CFloat3(0.0f)), dirs(3, CFloat3(1.0f, 0.0f, 0.0f));
	// Read at a stride of 4 the first three lengths are 2, 0, 4; at a stride of 8 they are 2, 4,
	// 6. The zeros in between expose a read at the wrong stride.
	const std::vector<float>	lengths = { 2.0f, 0.0f, 4.0f, 0.0f, 6.0f, 0.0f };
	const std::vector<u32>		flags = { 1, 0, 1 };

	// More starts than directions: three rays; the rest stays as it was.
	SResults	r(5);
	ASSERT_TRUE(d->Intersect(r.View(), In(starts), In(dirs), In(lengths), In(flags), false, false));
	ASSERT_EQ(rec->m_Packets.size(), 1u);
	EXPECT_EQ(rec->m_Packets[0].m_Origins.size(), 3u);
	// Flags reach the shape as full 32-bit masks: 1 becomes all bits set and 0 stays 0.
	EXPECT_EQ(rec->m_Packets[0].m_Mask, (std::vector<u32>{ 0xFFFFFFFFu, 0u, 0xFFFFFFFFu }));
	EXPECT_TRUE(r.m_Data[3] == CFloat4(-9.0f) && r.m_Data[4] == CFloat4(-9.0f));

	// Lengths at another stride are reported, then read at that stride.
	{
		CAssertCatcher	asserts;
		rec->m_Packets.clear();
		ASSERT_TRUE(d->Intersect(r.View(), In(starts), In(dirs), In(lengths, 8), TStridedMemoryView<const u32>(), false, false));
		// The catcher returns the text of the failed condition, so rewording that assertion in the
		// descriptor means changing this string too.
		EXPECT_EQ(asserts.Caught(), std::vector<std::string>{ "lengths.Virtual() || lengths.Stride() == sizeof(float)" });
		ASSERT_EQ(rec->m_Packets.size(), 1u);
		EXPECT_EQ(rec->m_Packets[0].m_DistancesIn, (std::vector<float>{ 2.0f, 4.0f, 6.0f }));
	}

	// The result must be packed float4s, 16-byte aligned, holding every ray.
	std::vector<CFloat4>	wide(12, CFloat4(-9.0f));
	// The byte pointer allows an offset of 4, which breaks the 16-byte alignment. The twelve
	// elements leave room for five results at a stride of 32.
	u8	*base = reinterpret_cast<u8*>(wide.data());
	struct SCase { const char *m_Name; TStridedMemoryView<CFloat4> m_View; };
	const SCase	cases[] =
	{
		{ "stride 32", TStridedMemoryView<CFloat4>(wide.data(), 5, 32) },
		{ "unaligned", TStridedMemoryView<CFloat4>(reinterpret_cast<CFloat4*>(base + 4), 5, 16) },
		{ "too short", TStridedMemoryView<CFloat4>(wide.data(), 2, 16) },
	};
	for (const SCase &c : cases)
	{
		CAssertCatcher	asserts;
		rec->m_Packets.clear();
		EXPECT_FALSE(d->Intersect(c.m_View, In(starts), In(dirs), In(lengths), In(flags), false, false)) << c.m_Name;
		EXPECT_EQ(asserts.Caught(), std::vector<std::string>{ "outputAligned" }) << c.m_Name;
		// No packet recorded means that the output is checked before any ray is cast.
		EXPECT_TRUE(rec->m_Packets.empty()) << c.m_Name;
	}
	EXPECT_TRUE(wide[0] == CFloat4(-9.0f));
	EXPECT_FALSE(d->Intersect(TStridedMemoryView<CFloat4>(wide.data(), 5, 0), In(starts), In(dirs), In(lengths), In(flags), false, false));
	// No ray: nothing to do.
	EXPECT_TRUE(d->Intersect(r.View(), TStridedMemoryView<const CFloat3>(), In(dirs), In(lengths), In(flags), false, false));
}

TEST_F(ShapeCPU, MeshRaysHonourTheTwoSidedFlag)
{
	const TRefPtr<CShapeDefault>	d = Desc(MeshShape(MakeStrip(4, 4)).Get());
	// Through the strip (z = 0) from both sides.
	const std::vector<CFloat3>	starts = { CFloat3(1.5f, 0.5f, 1.0f), CFloat3(1.5f, 0.5f, -1.0f) };
	const std::vector<CFloat3>	dirs = { CFloat3(0.0f, 0.0f, -1.0f), CFloat3(0.0f, 0.0f, 1.0f) };
	const std::vector<float>	lengths = { 5.0f, 5.0f };
	// Indexed by the two-sided flag: slot 0 counts the one-sided hits and slot 1 the two-sided
	// ones.
	u32	hits[2] = {};
	for (bool twoSided : { false, true })
	{
		SResults	r(2);
		ASSERT_TRUE(d->Intersect(r.View(), In(starts), In(dirs), In(lengths), TStridedMemoryView<const u32>(), twoSided, false));
		// Both rays start 1 away from the plane, so a hit has w = 1 and a miss has infinity.
		for (const CFloat4 &v : r.m_Data)
			hits[twoSided] += v.w() == 1.0f ? 1 : 0;
	}
	// One of the two rays meets a back face and is dropped; the test does not fix which one.
	EXPECT_EQ(hits[0], 1u);
	EXPECT_EQ(hits[1], 2u);
}

TEST_F(ShapeCPU, TriangleListMeshes)
{
	const PMeshNew	list = MakeStrip(2, 2);
	const PMeshNew	strip = MakeStrip(2, 2);
	// The two meshes are built alike and differ only in this primitive type, so it alone accounts
	// for the different answers.
	strip->Streams().m_IStream.SetPrimitive(CMeshIStream::TriangleStrip);
	struct SCase { const char *m_Name; TRefPtr<CShapeDescriptor> m_Shape; bool m_List; };
	// For a collection the first mesh decides, hence the same pair in both orders. A shape without
	// a mesh, an empty collection and a null shape all answer false.
	const SCase	cases[] =
	{
		{ "list", MeshShape(list).Get(), true },
		{ "strip", MeshShape(strip).Get(), false },
		{ "no mesh", MeshShape(nullptr).Get(), false },
		{ "collection of a list first", Collection({ list, strip }).Get(), true },
		{ "collection of a strip first", Collection({ strip, list }).Get(), false },
		{ "empty collection", Collection({}).Get(), false },
		{ "sphere", Mem::New<CShapeDescriptor_Sphere>(1.0f, 0.0f), false },
		{ "none", nullptr, false },
	};
	for (const SCase &c : cases)
		EXPECT_EQ(Desc(c.m_Shape.Get())->IsTriangleListMesh(), c.m_List) << c.m_Name;
}
