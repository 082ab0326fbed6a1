// Ray against box: interval clipping, parallel rays on and off the slabs,
// rays starting inside, and the face normal for boxes away from the origin.
#include <gtest/gtest.h>

#include "mt_aabb.h"

using namespace Flarewisp;

namespace
{
	// Spans -1 to 1 on each axis, so its edges are 2 long and its faces lie at distance 1 from the
	// origin.
	const CAABB kUnitBox(CFloat3(-1.0f), CFloat3(1.0f));
	SRay Ray(CFloat3 origin, CFloat3 direction, float length) { SRay r; r.m_Origin = origin; r.m_Direction = direction; r.m_Length = length; return r; }
}

TEST(RayBox, Intersect)
{
	// Enter and exit are multiples of the direction vector, not lengths: from x = 5 with direction
	// -2 the faces x = 1 and x = -1 are reached at 2 and 3. A ray starting inside enters at 0, not
	// at a negative value. The zeros in the miss rows are placeholders.
	struct SCase { SRay m_Ray; bool m_Hit; float m_Enter; float m_Exit; };
	const SCase cases[] = {
		{ Ray(CFloat3(-5, 0, 0), CFloat3(1, 0, 0), 10.0f), true, 4.0f, 6.0f },
		{ Ray(CFloat3(-5, 0, 0), CFloat3(1, 0, 0), 3.0f), false, 0, 0 },
		{ Ray(CFloat3(5, 0.5f, 0), CFloat3(-2, 0, 0), 10.0f), true, 2.0f, 3.0f },		// negative, unnormalised direction
		{ Ray(CFloat3(0, 1, 0), CFloat3(1, 0, 0), 5.0f), true, 0.0f, 1.0f },			// parallel, on the max Y face
		{ Ray(CFloat3(-5, -1, 0), CFloat3(1, 0, 0), 10.0f), true, 4.0f, 6.0f },		// parallel, on the min Y face
		{ Ray(CFloat3(-5, 1.0001f, 0), CFloat3(1, 0, 0), 10.0f), false, 0, 0 },		// parallel, just outside
		{ Ray(CFloat3(-5, 0, 0), CFloat3(1, 1e-9f, 0), 10.0f), true, 4.0f, 6.0f },		// tiny components count as parallel
		{ Ray(CFloat3(0, 0, 0), CFloat3(0, 0, 1), 10.0f), true, 0.0f, 1.0f },			// starts inside
		{ Ray(CFloat3(3, 0, 0), CFloat3(1, 0, 0), 10.0f), false, 0, 0 },				// box behind the ray
		{ Ray(CFloat3(-5, 3, 0), CFloat3(1, 0.1f, 0), 100.0f), false, 0, 0 },			// passes above
		{ Ray(CFloat3(-3, -3, -3), CFloat3(1, 1, 1), 100.0f), true, 2.0f, 4.0f },
	};
	for (const SCase &c : cases)
	{
		float enter = -1.0f, exit = -1.0f;
		const bool hit = CAABB::RayIntersect(c.m_Ray, kUnitBox, enter, exit);
		EXPECT_EQ(hit, c.m_Hit) << c.m_Ray.m_Origin[0] << " " << c.m_Ray.m_Origin[1];
		// Distances are compared only when both sides report a hit, since a miss row has no
		// meaningful distances.
		if (hit && c.m_Hit)
		{
			EXPECT_FLOAT_EQ(enter, c.m_Enter);
			EXPECT_FLOAT_EQ(exit, c.m_Exit);
		}
	}
}

TEST(RayBox, TraceFillsHit)
{
	// The position is origin + direction * distance, with the distance again in multiples of the
	// direction: from the centre along (0, 0, 2) the face z = 1 is at 0.5.
	struct SCase { CAABB m_Box; SRay m_Ray; float m_Distance; CFloat3 m_Position; CFloat3 m_Normal; };
	// Every coordinate of this box is positive, so the signs of the hit position say nothing about
	// the face: the hit at (10, 11, 11) must still give the normal (-1, 0, 0).
	const CAABB offBox(CFloat3(10, 10, 10), CFloat3(12, 14, 12));
	// With no thickness in Z both Z faces are hit at the same distance, so only the ray direction
	// can settle the sign of the normal.
	const CAABB flat(CFloat3(-1, -1, 2), CFloat3(1, 1, 2));
	const SCase cases[] = {
		{ kUnitBox, Ray(CFloat3(-5, 0, 0), CFloat3(1, 0, 0), 10.0f), 4.0f, CFloat3(-1, 0, 0), CFloat3(-1, 0, 0) },
		{ kUnitBox, Ray(CFloat3(0, 5, 0.5f), CFloat3(0, -1, 0), 10.0f), 4.0f, CFloat3(0, 1, 0.5f), CFloat3(0, 1, 0) },
		{ kUnitBox, Ray(CFloat3(0, 0, 0), CFloat3(0, 0, 2), 10.0f), 0.5f, CFloat3(0, 0, 1), CFloat3(0, 0, 1) },			// from inside: exit
		{ kUnitBox, Ray(CFloat3(0.5f, 0, 0), CFloat3(-1, 0, 0), 10.0f), 1.5f, CFloat3(-1, 0, 0), CFloat3(-1, 0, 0) },
		{ offBox, Ray(CFloat3(0, 11, 11), CFloat3(1, 0, 0), 100.0f), 10.0f, CFloat3(10, 11, 11), CFloat3(-1, 0, 0) },	// off-centre box
		{ offBox, Ray(CFloat3(11, 20, 11.5f), CFloat3(0, -1, 0), 100.0f), 6.0f, CFloat3(11, 14, 11.5f), CFloat3(0, 1, 0) },
		{ flat, Ray(CFloat3(0.5f, 0.25f, 5), CFloat3(0, 0, -1), 10.0f), 3.0f, CFloat3(0.5f, 0.25f, 2), CFloat3(0, 0, 1) },	// flat box faces the ray
	};
	for (const SCase &c : cases)
	{
		SRayHit hit;
		// Stops the test on a miss, since the checks below need a filled record.
		ASSERT_TRUE(CAABB::RayTrace(c.m_Box, c.m_Ray, hit));
		EXPECT_FLOAT_EQ(hit.m_Distance, c.m_Distance);
		for (u32 i = 0; i < 3; ++i)
			EXPECT_FLOAT_EQ(hit.m_Position[i], c.m_Position[i]) << "position " << i;
		EXPECT_EQ(hit.m_Normal, c.m_Normal) << c.m_Normal[0] << " " << c.m_Normal[1] << " " << c.m_Normal[2];
	}

	SRayHit untouched;
	// A marker value that a trace writing to the record would replace. The ray below ends at x =
	// -2, short of the face at x = -1.
	untouched.m_Distance = 42.0f;
	EXPECT_FALSE(CAABB::RayTrace(kUnitBox, Ray(CFloat3(-5, 0, 0), CFloat3(1, 0, 0), 3.0f), untouched));
	EXPECT_EQ(untouched.m_Distance, 42.0f) << "a miss leaves the record alone";
}

TEST(AABB, ExtendWithPoints)
{
	const CFloat3 points[4] = { CFloat3(1, 2, 3), CFloat3(-4, 5, 0), CFloat3(0, -6, 7), CFloat3(2, 2, 2) };
	CAABB box(CFloat3(0, 0, 0), CFloat3(1, 1, 1));
	// The view takes a count and then a stride in bytes; 12 is one packed CFloat3. The box's own
	// corners stay part of the result.
	CAABB::ExtendWithPoints(box, TStridedMemoryView<const CFloat3>(points, 4, 12));
	EXPECT_EQ(box.m_Min, CFloat3(-4, -6, 0));
	EXPECT_EQ(box.m_Max, CFloat3(2, 5, 7));

	// Every other point (stride 24); no points leave the box as it was.
	CAABB strided(CFloat3(10.0f), CFloat3(10.0f));
	// Reads points 0 and 2, (1, 2, 3) and (0, -6, 7). Their largest coordinates stay below 10, so
	// only the minimum moves.
	CAABB::ExtendWithPoints(strided, TStridedMemoryView<const CFloat3>(points, 2, 24));
	EXPECT_EQ(strided.m_Min, CFloat3(0, -6, 3));
	EXPECT_EQ(strided.m_Max, CFloat3(10, 10, 10));
	CAABB::ExtendWithPoints(strided, TStridedMemoryView<const CFloat3>(points, 0, 12));
	EXPECT_EQ(strided.m_Min, CFloat3(0, -6, 3));
}
