// The sampling operations of the default shape descriptor: PCoords, the
// effective matrix of attributes, uniform locations, stream indices, the
// dispatch by dimensionality and the shape's motion added to velocities.
#include "cpu_shape_test.h"

#include "kr_perf_monitor.h"
#include "kr_profiler.h"

#include <cstring>
#include <string>

using namespace QwShapeCPUTest;

namespace
{
	// SpinNotices compares this text with whole-string equality, so one differing character leaves
	// the count at -1 and fails the notice check in VelocityAddsTheShapeMotion wherever a monitor
	// exists.
	const char	kSpinMessage[] = "Potentially large performance hit: Shape has nonzero angular vel, forces re-sampling of all positions.";

	// Hits of the angular-velocity notice so far (-1: none, or no monitor).
	s32		SpinNotices()
	{
		// The start value of -1 keeps "never reported" apart from any real hit count, and callers
		// must handle it before adding to it.
		s32	hits = -1;
		// The lambda captures nothing; its result travels through the user pointer, which is why
		// hits is passed as the last argument.
		CPerfMonitor::ForEach(Profiler::SlowPathMonitor(), [](void *user, const CString &, const CString &message, s32 hitCount)
		{
			if (!message.Empty() && std::string(message.Str()) == kSpinMessage)
				*static_cast<s32*>(user) = hitCount;
		}, &hits);
		return hits;
	}

	// Rows are the images of the axes and row 3 is the offset, so a point is multiplied as a row
	// vector. With translate false, row 3 is left out, as directions need. For example, a row 0 of
	// (0, 1, 0, 0) sends (1, 0, 0) to (0, 1, 0).
	CFloat3	Apply(const CFloat4x4 &m, const CFloat3 &p, bool translate)
	{
		const CFloat4	r = m[0] * p.x() + m[1] * p.y() + m[2] * p.z() + (translate ? m[3] : CFloat4(0.0f));
		return CFloat3(r.x(), r.y(), r.z());
	}

	// The view points into the vector's own storage, so the vector must outlive it and must not be
	// resized while it is in use.
	SStridedView	Out3(std::vector<CFloat3> &v) { return SStridedView(v.data(), u32(v.size()), sizeof(CFloat3)); }
	TStridedMemoryView<const CFloat3>	In3(const std::vector<CFloat3> &v) { return TStridedMemoryView<const CFloat3>(v.data(), u32(v.size()), sizeof(CFloat3)); }
}

TEST_F(ShapeCPU, PCoordsDoNotDependOnTheTransform)
{
	const TRefPtr<CShapeDescriptor>	sphere = Mem::New<CShapeDescriptor_Sphere>(1.0f, 0.0f);
	CFloat4x4	moved = CFloat4x4::Identity();
	// This sends x to three times y, and row 3 sends the origin to (5, 6, 7). The matrix is far
	// enough from the identity that using it by mistake would show.
	moved[0] = CFloat4(0.0f, 3.0f, 0.0f, 0.0f);
	moved[3] = CFloat4(5.0f, 6.0f, 7.0f, 1.0f);
	for (s32 dim = 1; dim <= 3; ++dim)
	{
		std::vector<CFloat3>	a(16), b(16);
		// Both generators are built alike, so the two draws must match; a single shared one would
		// advance between them and give different locations.
		SRandom	ra(16), rb(16);
		ASSERT_TRUE(Desc(sphere.Get())->SamplePCoords(TStridedMemoryView<CFloat3>(a.data(), 16, 12), dim, &ra.m_Context)) << dim;
		ASSERT_TRUE(Desc(sphere.Get(), &moved)->SamplePCoords(TStridedMemoryView<CFloat3>(b.data(), 16, 12), dim, &rb.m_Context)) << dim;
		// The comparison is bitwise, with no tolerance: the transform must not take part in the
		// computation at all.
		EXPECT_EQ(memcmp(a.data(), b.data(), 16 * sizeof(CFloat3)), 0) << dim;
	}
	// The shape gets the identity and a PCoords query over the whole output.
	const TRefPtr<CRecordingShape>	rec = Mem::New<CRecordingShape>(ShapeType_Sphere, 0x60006u);
	std::vector<CFloat3>	out(5);
	SRandom	r(5);
	// 0 and 4 sit just outside the valid range of 1 to 3 and must be refused.
	for (s32 dim : { 0, 1, 2, 3, 4 })
		EXPECT_EQ(Desc(rec.Get(), &moved)->SamplePCoords(TStridedMemoryView<CFloat3>(out.data(), 5, 12), dim, &r.m_Context), dim >= 1 && dim <= 3) << dim;
	// Five requests leave three records, so the refused dimensionalities never reach the shape.
	// The check is fatal because the loop below indexes the records.
	ASSERT_EQ(rec->m_Calls.size(), 3u);
	for (u32 i = 0; i < 3; ++i)
	{
		EXPECT_EQ(rec->m_Calls[i].m_Dimension, i + 1);
		// Attribute calls record their attribute as the kind, while a PCoords query records 0.
		EXPECT_EQ(rec->m_Calls[i].m_Kind, 0u);
		EXPECT_EQ(rec->m_Calls[i].m_Count, 5u);
		EXPECT_EQ(rec->m_Calls[i].m_PCoordsCount, 0u);
		// The offset row is enough to tell the matrices apart: the descriptor's own transform has
		// (5, 6, 7, 1) here.
		EXPECT_TRUE(rec->m_Calls[i].m_Matrix[3] == CFloat4(0.0f, 0.0f, 0.0f, 1.0f));
	}
	EXPECT_FALSE(Desc(nullptr)->SamplePCoords(TStridedMemoryView<CFloat3>(out.data(), 5, 12), 2, &r.m_Context));
}

TEST_F(ShapeCPU, AttributesUseTheEffectiveMatrix)
{
	const TRefPtr<CShapeDescriptor>	sphere = Mem::New<CShapeDescriptor_Sphere>(1.0f, 0.0f);
	std::vector<CFloat3>	pcoords(8);
	SRandom	r(8);
	// All cases below reuse these locations, so element i of each result can be compared with
	// element i of the untransformed samples.
	ASSERT_TRUE(Desc(sphere.Get())->SamplePCoords(TStridedMemoryView<CFloat3>(pcoords.data(), 8, 12), 2, &r.m_Context));
	std::vector<CFloat3>	localPos(8), localNormal(8);
	// Sampled without a transform, these are the local values from which each case's expected
	// result is computed. Locations are given, so no random context is needed.
	ASSERT_TRUE(Desc(sphere.Get())->SampleAttribute(Out3(localPos), In3(pcoords), CShapeDesc::Attribute_Position, kInvalidIndex, 2, nullptr, true, true));
	ASSERT_TRUE(Desc(sphere.Get())->SampleAttribute(Out3(localNormal), In3(pcoords), CShapeDesc::Attribute_Normal, kInvalidIndex, 2, nullptr, true, true));

	// A quarter turn about z, then (10, 0, 0); scaled by 2 for positions.
	CFloat4x4	turn;
	// In this row form x goes to y and y goes to -x.
	turn[0] = CFloat4(0.0f, 1.0f, 0.0f, 0.0f);
	turn[1] = CFloat4(-1.0f, 0.0f, 0.0f, 0.0f);
	turn[2] = CFloat4(0.0f, 0.0f, 1.0f, 0.0f);
	turn[3] = CFloat4(10.0f, 0.0f, 0.0f, 1.0f);
	CFloat4x4	scaled = turn;
	// Only the three axis rows are doubled. Row 3 stays as copied from the turn, so the offset
	// remains 10 and is not scaled to 20.
	scaled[0] = turn[0] * 2.0f;
	scaled[1] = turn[1] * 2.0f;
	scaled[2] = turn[2] * 2.0f;
	const CFloat4x4	identity = CFloat4x4::Identity();
	struct SCase { const char *m_Name; const CFloat4x4 *m_Transform; s32 m_Attribute; bool m_Translate; bool m_Rotate; const CFloat4x4 *m_Expect; bool m_ExpectTranslate; };
	const SCase	cases[] =
	{
		{ "position, both",			&scaled, CShapeDesc::Attribute_Position, true, true, &scaled, true },
		{ "position, no translate",	&scaled, CShapeDesc::Attribute_Position, false, true, &scaled, false },
		{ "position, no rotate",	&scaled, CShapeDesc::Attribute_Position, true, false, &scaled, true },
		{ "position, neither",		&scaled, CShapeDesc::Attribute_Position, false, false, &identity, false },
		{ "normal ignores translation", &turn, CShapeDesc::Attribute_Normal, true, true, &turn, false },
		{ "normal, no rotate",		&turn, CShapeDesc::Attribute_Normal, true, false, &identity, false },
		{ "no transform",			nullptr, CShapeDesc::Attribute_Position, true, true, &identity, false },
	};
	for (const SCase &c : cases)
	{
		const bool	normal = c.m_Attribute == CShapeDesc::Attribute_Normal;
		std::vector<CFloat3>	out(8);
		ASSERT_TRUE(Desc(sphere.Get(), c.m_Transform)->SampleAttribute(Out3(out), In3(pcoords), c.m_Attribute, kInvalidIndex, 2, nullptr, c.m_Translate, c.m_Rotate)) << c.m_Name;
		for (u32 i = 0; i < 8; ++i)
		{
			const CFloat3	&local = normal ? localNormal[i] : localPos[i];
			// Switching rotation off drops the scale too, as both live in the axis rows. A local
			// position (0.6, 0, 0.8) becomes (10, 1.2, 1.6) with both flags set, but (10.6, 0,
			// 0.8) without rotation.
			CFloat3			expect = c.m_Rotate ? Apply(*c.m_Expect, local, false) : local;
			// Apply was called without the offset, so it is added here, and only where it counts:
			// never for normals, nor when the descriptor has no transform. The 10 must stay equal
			// to turn[3].
			if (c.m_Translate && !normal && c.m_Transform != nullptr)
				expect = expect + CFloat3(10.0f, 0.0f, 0.0f);
			EXPECT_TRUE(Near3(out[i], expect)) << c.m_Name << " " << i;
		}
	}

	// The matrix handed to the shape, row by row.
	const TRefPtr<CRecordingShape>	rec = Mem::New<CRecordingShape>(ShapeType_Box, 0x60046u);
	std::vector<CFloat3>	out(2);
	// The recorder's mask includes 0x40, which lets a velocity request at dimensionality 2 reach
	// the shape; the velocity base test below shows that the base is zero when the mask lacks it.
	ASSERT_TRUE(Desc(rec.Get(), &scaled)->SampleAttribute(Out3(out), In3(pcoords), CShapeDesc::Attribute_Velocity, kInvalidIndex, 2, nullptr, true, false));
	ASSERT_TRUE(Desc(rec.Get(), &scaled)->SampleAttribute(Out3(out), In3(pcoords), CShapeDesc::Attribute_Tangent, kInvalidIndex, 2, nullptr, true, true));
	ASSERT_EQ(rec->m_Calls.size(), 2u);
	// Without rotation the axis rows fall back to the identity, while velocity keeps the offset
	// row.
	EXPECT_TRUE(rec->m_Calls[0].m_Matrix[0] == CFloat4(1.0f, 0.0f, 0.0f, 0.0f) && rec->m_Calls[0].m_Matrix[3] == scaled[3]);
	// A tangent keeps the turn and scale but loses the offset, even though translation was asked
	// for.
	EXPECT_TRUE(rec->m_Calls[1].m_Matrix[1] == scaled[1] && rec->m_Calls[1].m_Matrix[3] == CFloat4(0.0f, 0.0f, 0.0f, 1.0f));
}

TEST_F(ShapeCPU, UniformLocationIsSampledOnceAndBroadcast)
{
	const TRefPtr<CRecordingShape>	rec = Mem::New<CRecordingShape>(ShapeType_Sphere, 0x60006u);
	const TRefPtr<CShapeDefault>	d = Desc(rec.Get());
	// One location serves every element: the views below give it a stride of 0, so each index
	// reads this same value.
	const CFloat3	location(0.0f);
	struct SCase { u32 m_Stride; u32 m_Count; bool m_Broadcast; };
	// Strides of 4, 8, 12 and 16 bytes are filled from the single sample. At a stride of 20 only
	// element 0 is written, and with a count of 1 there is nothing to copy.
	for (const SCase &c : { SCase{ 4, 5, true }, SCase{ 8, 5, true }, SCase{ 12, 5, true }, SCase{ 16, 5, true }, SCase{ 20, 5, false }, SCase{ 12, 1, false } })
	{
		// The recorder is shared by all cases, so its records are dropped before each one to make
		// the count of 1 below meaningful.
		rec->m_Calls.clear();
		// The 0xAB fill makes bytes that were not written recognizable afterwards.
		std::vector<u8>	bytes(c.m_Stride * c.m_Count, 0xAB);
		ASSERT_TRUE(d->SampleAttribute(SStridedView(bytes.data(), c.m_Count, c.m_Stride), TStridedMemoryView<const CFloat3>(&location, c.m_Count, 0),
									   CShapeDesc::Attribute_Texcoord, kInvalidIndex, 2, nullptr, true, true)) << c.m_Stride;
		ASSERT_EQ(rec->m_Calls.size(), 1u);
		// The shape sees one element and one location whatever the output count; the copies are
		// made outside the shape.
		EXPECT_EQ(rec->m_Calls[0].m_Count, 1u);
		EXPECT_EQ(rec->m_Calls[0].m_PCoordsCount, 1u);
		for (u32 i = 1; i < c.m_Count; ++i)
		{
			if (c.m_Broadcast)
			{
				EXPECT_EQ(memcmp(&bytes[i * c.m_Stride], &bytes[0], c.m_Stride), 0) << c.m_Stride << " " << i;
			}
			else
			{
				// The fill byte must have survived at the start of each later element.
				EXPECT_EQ(bytes[i * c.m_Stride], 0xAB) << c.m_Stride << " " << i;
			}
		}
		// The buffer holds plain bytes, so the float is copied out instead of being read through a
		// cast pointer.
		float	first;
		memcpy(&first, bytes.data(), 4);
		EXPECT_EQ(first, 1.0f);
	}
	// On a real shape: every element equals the single sample.
	const TRefPtr<CShapeDescriptor>	sphere = Mem::New<CShapeDescriptor_Sphere>(2.0f, 0.0f);
	CFloat3	pc;
	SRandom	r(1);
	ASSERT_TRUE(Desc(sphere.Get())->SamplePCoords(TStridedMemoryView<CFloat3>(&pc, 1, 12), 2, &r.m_Context));
	CFloat3	one;
	ASSERT_TRUE(Desc(sphere.Get())->SampleAttribute(SStridedView(&one, 1, 12), TStridedMemoryView<const CFloat3>(&pc, 1, 12), CShapeDesc::Attribute_Position, kInvalidIndex, 2, nullptr, true, true));
	// The fill of -1 makes an element that was skipped differ from the expected sample.
	std::vector<CFloat3>	all(7, CFloat3(-1.0f));
	// Seven elements over a single location: the stride of 0 keeps the view from reading past pc.
	ASSERT_TRUE(Desc(sphere.Get())->SampleAttribute(Out3(all), TStridedMemoryView<const CFloat3>(&pc, 7, 0), CShapeDesc::Attribute_Position, kInvalidIndex, 2, nullptr, true, true));
	for (const CFloat3 &v : all)
		EXPECT_TRUE(v == one);
}

TEST_F(ShapeCPU, StreamIndexReachesOnlyMeshesAndDimensionalityPicksTheCall)
{
	// m_Stream is the index requested; m_Texcoord and m_Color are the indices the shape should
	// receive, with kInvalidIndex where nothing may arrive. A mesh asked for color 5 gets color 5
	// and no texcoord stream.
	struct SCase { EShapeType m_Type; s32 m_Attribute; u32 m_Stream; u32 m_Texcoord; u32 m_Color; };
	const SCase	cases[] =
	{
		{ ShapeType_Sphere,			CShapeDesc::Attribute_Texcoord, 3, kInvalidIndex, kInvalidIndex },
		{ ShapeType_Mesh,			CShapeDesc::Attribute_Texcoord, 3, 3, kInvalidIndex },
		{ ShapeType_Mesh,			CShapeDesc::Attribute_Color, 5, kInvalidIndex, 5 },
		{ ShapeType_MeshCollection,	CShapeDesc::Attribute_Color, 2, kInvalidIndex, 2 },
		{ ShapeType_Mesh,			CShapeDesc::Attribute_Position, 3, kInvalidIndex, kInvalidIndex },
		{ ShapeType_Mesh,			CShapeDesc::Attribute_Texcoord, kInvalidIndex, kInvalidIndex, kInvalidIndex },
	};
	for (const SCase &c : cases)
	{
		const TRefPtr<CRecordingShape>	rec = Mem::New<CRecordingShape>(c.m_Type, 0);
		CFloat4	out[2];
		SRandom	r(2);
		// The location view is empty here, so a random context is supplied along with
		// dimensionality 3.
		ASSERT_TRUE(Desc(rec.Get())->SampleAttribute(SStridedView(out, 2, 16), TStridedMemoryView<const CFloat3>(), c.m_Attribute, c.m_Stream, 3, &r.m_Context, true, true));
		ASSERT_EQ(rec->m_Calls.size(), 1u);
		EXPECT_EQ(rec->m_Calls[0].m_Texcoord, c.m_Texcoord) << c.m_Type << " " << c.m_Attribute;
		EXPECT_EQ(rec->m_Calls[0].m_Color, c.m_Color) << c.m_Type << " " << c.m_Attribute;
		EXPECT_EQ(rec->m_Calls[0].m_Kind, u32(c.m_Attribute));
		EXPECT_EQ(rec->m_Calls[0].m_Dimension, 3u);
	}
	const TRefPtr<CRecordingShape>	rec = Mem::New<CRecordingShape>(ShapeType_Sphere, 0);
	CFloat3	out[4];
	const CFloat3	pc(0.0f);
	// The valid values come first and the refused 0 and 4 last, so the records hold
	// dimensionalities 1, 2 and 3 in that order.
	for (s32 dim : { 1, 2, 3, 0, 4 })
		EXPECT_EQ(Desc(rec.Get())->SampleAttribute(SStridedView(out, 4, 12), TStridedMemoryView<const CFloat3>(&pc, 1, 12), CShapeDesc::Attribute_Normal, kInvalidIndex, dim, nullptr, true, true),
				  dim >= 1 && dim <= 3) << dim;
	ASSERT_EQ(rec->m_Calls.size(), 3u);
	EXPECT_EQ(rec->m_Calls[0].m_Dimension, 1u);
	EXPECT_EQ(rec->m_Calls[2].m_Dimension, 3u);
	// A failing shape, or none: false.
	rec->m_FailKind = CShapeDesc::Attribute_Normal;
	// The same request at dimensionality 2 succeeded in the loop above, so the false result comes
	// from the shape's failure.
	EXPECT_FALSE(Desc(rec.Get())->SampleAttribute(SStridedView(out, 4, 12), TStridedMemoryView<const CFloat3>(&pc, 1, 12), CShapeDesc::Attribute_Normal, kInvalidIndex, 2, nullptr, true, true));
	EXPECT_FALSE(Desc(nullptr)->SampleAttribute(SStridedView(out, 4, 12), TStridedMemoryView<const CFloat3>(&pc, 1, 12), CShapeDesc::Attribute_Normal, kInvalidIndex, 2, nullptr, true, true));
}

TEST_F(ShapeCPU, VelocityAddsTheShapeMotion)
{
	const TRefPtr<CShapeDescriptor>	sphere = Mem::New<CShapeDescriptor_Sphere>(1.0f, 0.0f);
	CFloat4x4	at5 = CFloat4x4::Identity();
	at5[3] = CFloat4(5.0f, 0.0f, 0.0f, 1.0f);
	// The descriptor keeps pointers to these vectors, so they are declared at test scope, ahead of
	// the descriptors that refer to them.
	const CFloat3	zero(0.0f), linear(1.0f, 0.0f, 0.0f), spin(0.0f, 0.0f, 1.0f);

	// Linear velocity alone: every element, given or random locations.
	std::vector<CFloat3>	pcoords(100);
	SRandom	r(100);
	ASSERT_TRUE(Desc(sphere.Get())->SamplePCoords(TStridedMemoryView<CFloat3>(pcoords.data(), 100, 12), 2, &r.m_Context));
	{
		const TRefPtr<CShapeDefault>	d = Desc(sphere.Get(), &at5);
		d->m_LinearVelocity = &linear;
		// A set but zero angular velocity must act like none.
		d->m_AngularVelocity = &zero;
		// Starting from 9 exposes elements that were left unwritten or added to instead of
		// assigned.
		std::vector<CFloat3>	out(100, CFloat3(9.0f));
		ASSERT_TRUE(d->SampleAttribute(Out3(out), In3(pcoords), CShapeDesc::Attribute_Velocity, kInvalidIndex, 2, nullptr, true, true));
		for (const CFloat3 &v : out)
			EXPECT_TRUE(v == linear);
		// With a spin but no given locations, the result is still the linear velocity alone, and
		// the notice count must not move.
		d->m_AngularVelocity = &spin;
		std::fill(out.begin(), out.end(), CFloat3(9.0f));
		const s32	notices = SpinNotices();
		ASSERT_TRUE(d->SampleAttribute(Out3(out), TStridedMemoryView<const CFloat3>(), CShapeDesc::Attribute_Velocity, kInvalidIndex, 2, &r.m_Context, true, true));
		for (const CFloat3 &v : out)
			EXPECT_TRUE(v == linear);
		EXPECT_EQ(SpinNotices(), notices);
	}

	// Angular velocity at given locations: w x (p - centre), over chunks.
	const TRefPtr<CShapeDefault>	d = Desc(sphere.Get(), &at5);
	// The linear velocity stays unset on this new descriptor, so the spin is the only
	// contribution.
	d->m_AngularVelocity = &spin;
	CFloat3	onAxis;
	{
		// The sphere of radius 1 is centred at (5, 0, 0), so this point lies on its surface with
		// an offset of (1, 0, 0) from the centre. A unit spin about z then gives (0, 1, 0).
		const CFloat3	target(6.0f, 0.0f, 0.0f);
		ASSERT_TRUE(d->Project(SParticleEvaluationBuffer(&onAxis, 1, 12, BaseType_Int3), TStridedMemoryView<const CFloat3>(&target, 1, 12)));
	}
	// The count is taken just before the call, since notices from earlier sampling in the same
	// process may already be included.
	const s32	before = SpinNotices();
	CFloat3	v;
	ASSERT_TRUE(d->SampleAttribute(SStridedView(&v, 1, 12), TStridedMemoryView<const CFloat3>(&onAxis, 1, 12), CShapeDesc::Attribute_Velocity, kInvalidIndex, 2, nullptr, true, true));
	EXPECT_TRUE(Near3(v, CFloat3(0.0f, 1.0f, 0.0f), 1e-3f)) << v.x() << " " << v.y() << " " << v.z();
	// Without a monitor SpinNotices gives -1 both before and after, so no increase could be seen.
	if (Profiler::SlowPathMonitor() != nullptr)
	{
		// One call adds one hit. A first notice goes from -1 to 1, not to 0, which is why the
		// negative case is separate; a count of 3 becomes 4.
		EXPECT_EQ(SpinNotices(), before < 0 ? 1 : before + 1);
	}

	std::vector<CFloat3>	positions(100), out(100);
	// Positions and velocities are sampled from the same locations with the same flags, so index i
	// means the same point in both arrays.
	ASSERT_TRUE(d->SampleAttribute(Out3(positions), In3(pcoords), CShapeDesc::Attribute_Position, kInvalidIndex, 2, nullptr, true, true));
	ASSERT_TRUE(d->SampleAttribute(Out3(out), In3(pcoords), CShapeDesc::Attribute_Velocity, kInvalidIndex, 2, nullptr, true, true));
	for (u32 i = 0; i < 100; ++i)
	{
		// For w = (0, 0, 1) the cross product with (x, y, z) is (-y, x, 0). An offset of (0.6,
		// 0.8, 0) from the centre gives (-0.8, 0.6, 0).
		const CFloat3	rel = positions[i] - CFloat3(5.0f, 0.0f, 0.0f);
		EXPECT_TRUE(Near3(out[i], CFloat3(-rel.y(), rel.x(), 0.0f))) << i;
	}
	// Without translation the centre is the origin, and so are the positions.
	ASSERT_TRUE(d->SampleAttribute(Out3(positions), In3(pcoords), CShapeDesc::Attribute_Position, kInvalidIndex, 2, nullptr, false, true));
	// Translation must be off in both calls; mixing the flags would measure the positions from a
	// different centre than the velocities.
	ASSERT_TRUE(d->SampleAttribute(Out3(out), In3(pcoords), CShapeDesc::Attribute_Velocity, kInvalidIndex, 2, nullptr, false, true));
	for (u32 i = 0; i < 100; ++i)
		EXPECT_TRUE(Near3(out[i], CFloat3(-positions[i].y(), positions[i].x(), 0.0f))) << i;
}

TEST_F(ShapeCPU, VelocityBaseIsTheShapesOnlyWhenItsMaskSaysSo)
{
	const CFloat3	linear(1.0f, 0.0f, 0.0f), spin(0.0f, 0.0f, 2.0f);
	// A null m_Spin means no angular velocity. By the cases below, bit 0x40 selects the shape's
	// own velocity for dimensionalities 1 and 2, and 0x00400000 does so for 3. The recorder's base
	// is (1, 1, 1), so adding the linear (1, 0, 0) gives (2, 1, 1), and the spin term (-4, 2, 0)
	// turns that into (-2, 3, 1). With a mask of 0 the base is zero and the sum is (-3, 2, 0).
	struct SCase { u32 m_Mask; s32 m_Dim; const CFloat3 *m_Spin; CFloat3 m_Expect; };
	const SCase	cases[] =
	{
		{ 0x00000040u, 2, nullptr, CFloat3(2.0f, 1.0f, 1.0f) },
		{ 0x00400000u, 2, nullptr, CFloat3(1.0f, 0.0f, 0.0f) },
		{ 0x00400000u, 3, nullptr, CFloat3(2.0f, 1.0f, 1.0f) },
		{ 0x00000040u, 1, nullptr, CFloat3(2.0f, 1.0f, 1.0f) },
		// The recording shape puts every position at (1, 2, 3): w x p = (-4, 2, 0).
		{ 0x00000040u, 2, &spin, CFloat3(-2.0f, 3.0f, 1.0f) },
		{ 0x00000000u, 2, &spin, CFloat3(-3.0f, 2.0f, 0.0f) },
	};
	for (const SCase &c : cases)
	{
		const TRefPtr<CRecordingShape>	rec = Mem::New<CRecordingShape>(ShapeType_Box, c.m_Mask);
		const TRefPtr<CShapeDefault>	d = Desc(rec.Get());
		d->m_LinearVelocity = &linear;
		d->m_AngularVelocity = c.m_Spin;
		// The locations are given explicitly because the spin term is added only at given
		// locations.
		const CFloat3	pc[3] = { CFloat3(0.0f), CFloat3(0.0f), CFloat3(0.0f) };
		CFloat3	out[3];
		ASSERT_TRUE(d->SampleAttribute(SStridedView(out, 3, 12), TStridedMemoryView<const CFloat3>(pc, 3, 12), CShapeDesc::Attribute_Velocity, kInvalidIndex, c.m_Dim, nullptr, true, true));
		// The recording shape numbers its elements: only element 0 sits at (1, 2, 3).
		EXPECT_TRUE(Near3(out[0], c.m_Expect)) << std::hex << c.m_Mask << " dim " << c.m_Dim << ": " << out[0].x() << " " << out[0].y() << " " << out[0].z();
	}
	// A failed position pass fails the whole call.
	const TRefPtr<CRecordingShape>	rec = Mem::New<CRecordingShape>(ShapeType_Box, 0);
	rec->m_FailKind = CShapeDesc::Attribute_Position;
	const TRefPtr<CShapeDefault>	d = Desc(rec.Get());
	// The spin is what makes positions necessary, for w x p; the mask of 0 keeps the shape's own
	// velocity out of this case.
	d->m_AngularVelocity = &spin;
	const CFloat3	pc(0.0f);
	CFloat3	out;
	EXPECT_FALSE(d->SampleAttribute(SStridedView(&out, 1, 12), TStridedMemoryView<const CFloat3>(&pc, 1, 12), CShapeDesc::Attribute_Velocity, kInvalidIndex, 2, nullptr, true, true));
}

TEST_F(ShapeCPU, MeshConversionsForwardToTheShape)
{
	// The new reference is taken before the temporary returned by MeshShape is destroyed at the
	// end of this statement, so the shape stays alive.
	const TRefPtr<CShapeDescriptor>	mesh = MeshShape(MakeStrip(4, 4)).Get();
	// Each quad holds two consecutive triangles, so id 3 is quad 3 / 2 = 1, second triangle.
	const s32	ids[2] = { 0, 3 };
	CInt3	tri[2];
	ASSERT_TRUE(Desc(mesh.Get())->MeshTriangleIDToVertexIDs(TStridedMemoryView<CInt3>(tri, 2, 12), TStridedMemoryView<const s32>(ids, 2, 4)));
	// Quad 1's second triangle: b, c, d = 2, 6, 7.
	EXPECT_TRUE(tri[1] == CInt3(2, 6, 7)) << tri[1].x() << " " << tri[1].y() << " " << tri[1].z();
	const TRefPtr<CShapeDescriptor>	sphere = Mem::New<CShapeDescriptor_Sphere>(1.0f, 0.0f);
	// A sphere has no triangles to look up, so the conversion reports failure; the tetrahedron and
	// UV queries below do the same.
	EXPECT_FALSE(Desc(sphere.Get())->MeshTriangleIDToVertexIDs(TStridedMemoryView<CInt3>(tri, 2, 12), TStridedMemoryView<const s32>(ids, 2, 4)));
	CInt4	tet[2];
	EXPECT_FALSE(Desc(sphere.Get())->MeshTetraIDToVertexIDs(TStridedMemoryView<CInt4>(tet, 2, 16), TStridedMemoryView<const s32>(ids, 2, 4)));
	const CFloat2	uv(0.5f);
	CFloat3	pc;
	EXPECT_FALSE(Desc(sphere.Get())->SampleSurfacePCoordsFromUV(TStridedMemoryView<CFloat3>(&pc, 1, 12), TStridedMemoryView<const CFloat2>(&uv, 1, 8)));
	// A descriptor without a shape must answer false instead of forwarding the call.
	EXPECT_FALSE(Desc(nullptr)->MeshTriangleIDToVertexIDs(TStridedMemoryView<CInt3>(tri, 2, 12), TStridedMemoryView<const s32>(ids, 2, 4)));
}
