// Ray packets (bounds, masks, infinite lengths, slices, alignment) and
// frustum tests (classification codes, masks, touching, set-up from a box
// and from a matrix).
#include "ge_frustum.h"
#include "ge_ray_packet.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

using namespace Flarewisp;

namespace
{
	// The view does not own its data: the vector must outlive any packet built from it, because
	// the packet keeps pointers into it.
	TMemoryView<const CFloat4>	View(const std::vector<CFloat4> &v) { return TMemoryView<const CFloat4>(v.data(), u32(v.size())); }

	// The unit cube as an inward frustum.
	CFrustum	UnitCube()
	{
		// Inward planes give a positive distance inside the cube, which the containment tests rely
		// on.
		CFrustum	f;
		f.SetFromBox(CAABB(CFloat3(-1.0f), CFloat3(1.0f)), true);
		return f;
	}
}

TEST(RayPacket, BoundsMasksAndInfiniteLengths)
{
	std::vector<CFloat4>	origins, directions;
	for (u32 i = 0; i < 8; ++i)
	{
		origins.push_back(CFloat4(float(i), 0, 0, 0));
		// The w of a direction is the ray's length, so ray 7 runs from (7, 0, 0) to (7, 8, 0) and
		// sets the maximum.
		directions.push_back(CFloat4(0, 1, 0, float(i + 1)));
	}
	SSweptPointsBounds	packet;
	packet.Build(View(origins), View(directions), TMemoryView<const u32>());
	EXPECT_EQ(packet.m_Bounds.m_Min, CFloat3(0, 0, 0));
	EXPECT_EQ(packet.m_Bounds.m_Max, CFloat3(7, 8, 0));
	EXPECT_TRUE(packet.m_Radii.Empty());

	// Every ray disabled: the empty box.
	const std::vector<u32>	off(8, 0u);
	packet.Build(View(origins), View(directions), TMemoryView<const u32>(off.data(), 8));
	// Minimum above maximum marks a box that holds nothing. Empty origins give the same box, even
	// with eight directions present.
	EXPECT_EQ(packet.m_Bounds.m_Min, CFloat3(FLT_MAX));
	EXPECT_EQ(packet.m_Bounds.m_Max, CFloat3(-FLT_MAX));
	EXPECT_EQ(SSweptPointsBounds::ComputeBounds(TMemoryView<const CFloat4>(), View(directions), TMemoryView<const u32>()).m_Min, CFloat3(FLT_MAX));

	// An infinite length along x: infinite along x only, no NaN.
	const std::vector<CFloat4>	o1 = { CFloat4(1, 2, 3, 0) };
	// 0 * infinity is NaN, and so is -0 * infinity. The y and z axes must therefore keep the
	// origin's 2 and 3 and not take the product.
	const std::vector<CFloat4>	d1 = { CFloat4(1, 0, -0.0f, __builtin_inff()) };
	const CAABB	b = SSweptPointsBounds::ComputeBounds(View(o1), View(d1), TMemoryView<const u32>());
	EXPECT_EQ(b.m_Min, CFloat3(1, 2, 3));
	EXPECT_TRUE(std::isinf(b.m_Max[0]));
	EXPECT_EQ(b.m_Max[1], 2.0f);
	EXPECT_EQ(b.m_Max[2], 3.0f);
}

TEST(RayPacket, Slices)
{
	std::vector<CFloat4>	origins, directions;
	std::vector<u32>		mask;
	for (u32 i = 0; i < 12; ++i)
	{
		origins.push_back(CFloat4(float(i), -float(i), 0, 0));
		directions.push_back(CFloat4(0, 0, 1, 1));
		mask.push_back(i != 5 ? 1u : 0u);
	}
	SSweptPointsBounds	packet;
	packet.Build(View(origins), View(directions), TMemoryView<const u32>(mask.data(), 12));
	// The views move to rays 4 to 7 without copying, and the bounds shrink to those rays: x from 4
	// to 7, y from -7 to -4, z from 0 to 1.
	packet.Slice(4, 4, true);
	EXPECT_EQ(packet.m_Origins.Count(), 4u);
	EXPECT_EQ(packet.m_Origins.Data(), origins.data() + 4);
	EXPECT_EQ(packet.m_Mask.Data(), mask.data() + 4);
	EXPECT_TRUE(packet.m_Radii.Empty());			// absent stays absent
	EXPECT_EQ(packet.m_Bounds.m_Min, CFloat3(4, -7, 0));
	EXPECT_EQ(packet.m_Bounds.m_Max, CFloat3(7, -4, 1));

	std::vector<float>		distances(12);
	std::vector<CFloat4>	normals(12);
	SSweptPointsResults	results;
	results.m_Count = 12;
	results.m_Distances = distances.data();
	results.m_Normals = normals.data();
	results.Slice(4, 4);
	EXPECT_EQ(results.m_Count, 4u);
	EXPECT_EQ(results.m_Distances, distances.data() + 4);
	EXPECT_EQ(results.m_Normals, normals.data() + 4);
	// Absent outputs must stay null: shifting a null pointer by four elements would make it look
	// present.
	EXPECT_EQ(results.m_Positions, nullptr);
	EXPECT_EQ(results.m_FirstTags, nullptr);

	alignas(16) float	aligned[8] = {};
	SSweptPointsResults	a;
	a.m_Distances = aligned;
	EXPECT_TRUE(a.IsAligned());
	// One float further is 4 bytes off the 16-byte boundary. A null distance pointer also counts
	// as not aligned.
	a.m_Distances = aligned + 1;
	EXPECT_FALSE(a.IsAligned());
	a.m_Distances = nullptr;
	EXPECT_FALSE(a.IsAligned());
}

TEST(Frustum, ClassificationCodes)
{
	const CFrustum	f = UnitCube();
	ASSERT_EQ(f.m_PlaneCount, 6u);
	// Planes come in pairs, minimum then maximum, for x, y and z. A plane (n, d) gives dot(n, p) +
	// d, so plane 0 is x + 1 and plane 1 is 1 - x.
	EXPECT_EQ(f.m_Planes[0], CFloat4(1, 0, 0, 1));
	EXPECT_EQ(f.m_Planes[1], CFloat4(-1, 0, 0, 1));
	EXPECT_EQ(f.m_Planes[5], CFloat4(0, 0, -1, 1));
	// One bit for each plane: bit i enables plane i.
	const u32	all = 0x3F;

	// The codes are bits: 2 means the volumes meet, 4 that the tested one lies wholly inside, and
	// 0 that they are apart.
	EXPECT_EQ(CFrustum::ClassifySphere(f, CFloat4(0, 0, 0, 0.5f), all), 6u);
	EXPECT_EQ(CFrustum::ClassifySphere(f, CFloat4(1, 0, 0, 0.5f), all), 2u);
	EXPECT_EQ(CFrustum::ClassifySphere(f, CFloat4(3, 0, 0, 0.5f), all), 0u);
	// Exactly touching a plane from outside: intersecting, yet not touching.
	EXPECT_EQ(CFrustum::ClassifySphere(f, CFloat3(1.5f, 0, 0), 0.5f, all), 2u);
	EXPECT_FALSE(CFrustum::TouchesSphere(f, CFloat3(1.5f, 0, 0), 0.5f, all));
	EXPECT_TRUE(CFrustum::TouchesSphere(f, CFloat4(1.4f, 0, 0, 0.5f), all));

	EXPECT_EQ(CFrustum::ClassifyBox(f, CAABB(CFloat3(-0.5f), CFloat3(0.5f)), all), 6u);
	EXPECT_EQ(CFrustum::ClassifyBox(f, CAABB(CFloat3(0.5f), CFloat3(1.5f)), all), 2u);
	EXPECT_EQ(CFrustum::ClassifyBox(f, CAABB(CFloat3(2.0f), CFloat3(3.0f)), all), 0u);
	// A box around the whole frustum straddles all six planes.
	const CAABB	around(CFloat3(-5.0f), CFloat3(5.0f));
	EXPECT_EQ(CFrustum::ClassifyBox(f, around, all), 2u + 16u);
	// ClassifyInBox swaps the roles and classifies the frustum against the box. Bit 4 then says
	// the frustum is inside the box, and bit 16 that it encloses the box.
	EXPECT_EQ(CFrustum::ClassifyInBox(around, f, all), 2u + 4u);
	EXPECT_EQ(CFrustum::ClassifyInBox(CAABB(CFloat3(-0.5f), CFloat3(0.5f)), f, all), 2u + 16u);
	EXPECT_TRUE(CFrustum::TouchesBox(f, CFloat3(0.9f), CFloat3(3.0f), all));
	EXPECT_FALSE(CFrustum::TouchesBox(f, CAABB(CFloat3(2.0f), CFloat3(3.0f)), all));

	EXPECT_TRUE(CFrustum::ContainsPoint(f, CFloat3(0.5f, -0.5f, 0.9f), all));
	EXPECT_FALSE(CFrustum::ContainsPoint(f, CFloat4(1.0f, 0, 0, 0), all));	// on a plane is outside
	// Bit 1 is the max-x plane, the one plane that (5, 0, 0) fails.
	EXPECT_TRUE(CFrustum::ContainsPoint(f, CFloat3(5, 0, 0), all & ~2u));		// the max-x plane untested

	// A mask of 0 tests nothing; a frustum without planes holds everything.
	EXPECT_TRUE(CFrustum::ContainsPoint(f, CFloat3(100.0f), 0));
	EXPECT_EQ(CFrustum::ClassifySphere(f, CFloat4(100, 0, 0, 1), 0), 6u);
	EXPECT_EQ(CFrustum::ClassifyBox(f, CAABB(CFloat3(50.0f), CFloat3(60.0f)), 0), 6u);
	EXPECT_EQ(CFrustum::ClassifyBox(CFrustum(), around, all), 6u);

	// Outward planes: the box's inside is the outside.
	CFrustum	out;
	out.SetFromBox(CAABB(CFloat3(-1.0f), CFloat3(1.0f)), false);
	EXPECT_EQ(out.m_Planes[0], CFloat4(-1, 0, 0, -1));
	// Mask 1 tests plane 0 alone, where the centre has the distance -1.
	EXPECT_FALSE(CFrustum::ContainsPoint(out, CFloat3(0.0f), 1));
	CFloat4	few[5];
	// A box needs six planes, so a view with five slots is refused.
	EXPECT_FALSE(CFrustum::SetFromBox(TMemoryView<CFloat4>(few, 5), around, true));
}

TEST(Frustum, FromAViewProjectionMatrix)
{
	// An orthographic box x, y in [-2, 2], z in [0, 4] mapped to [-1, 1]^2 x [0, 1].
	CFloat4x4	m;
	m[0] = CFloat4(0.5f, 0, 0, 0);
	m[1] = CFloat4(0, 0.5f, 0, 0);
	m[2] = CFloat4(0, 0, 0.25f, 0);
	m[3] = CFloat4(0, 0, 0, 1);
	CFrustum	f;
	// The two corners are the clip-space range. The minimum x plane is 0.5x + 1, and dividing by
	// the normal's length 0.5 gives (1, 0, 0, 2); the maximum z plane is 1 - z / 4, which becomes
	// (0, 0, -1, 4).
	f.SetFromMatrix(m, CFloat3(-1, -1, 0), CFloat3(1, 1, 1));
	EXPECT_TRUE(f.m_Planes[0].Equals(CFloat4(1, 0, 0, 2), 1e-6f));
	EXPECT_TRUE(f.m_Planes[5].Equals(CFloat4(0, 0, -1, 4), 1e-6f));
	EXPECT_TRUE(CFrustum::ContainsPoint(f, CFloat3(1.9f, -1.9f, 3.9f), 0x3F));
	EXPECT_FALSE(CFrustum::ContainsPoint(f, CFloat3(0, 0, 4.1f), 0x3F));
	EXPECT_FALSE(CFrustum::ContainsPoint(f, CFloat3(0, 0, -0.1f), 0x3F));

	// A degenerate column gives planes that hold every point, not NaN.
	m[0] = CFloat4(0, 0, 0, 0);
	f.SetFromMatrix(m, CFloat3(-1, -1, 0), CFloat3(1, 1, 1));
	EXPECT_EQ(f.m_Planes[0][0], 1.0f);
	EXPECT_EQ(f.m_Planes[0][1], 1.0f);
	EXPECT_EQ(f.m_Planes[0][2], 1.0f);
	EXPECT_TRUE(std::isinf(f.m_Planes[0][3]) && f.m_Planes[0][3] > 0);
	// Mask 0x3 tests just the two degenerate x planes.
	EXPECT_TRUE(CFrustum::ContainsPoint(f, CFloat3(1000, 0, 1), 0x3));
}
