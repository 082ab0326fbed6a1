// The input stage of the axis-oriented ribbons: the quaternion turn's order
// of rounding, the fixed turns against the run-time rule at every count where
// they meet, and the direction tables entry by entry.
#include "ribbon_axis_model.h"

#include "rh_ribbon_count_accessors.h"
#include "../../src/billboarders/rh_billboarders_ribbons_axis_stage.h"

using namespace Flarewisp;
using namespace RhTest;

namespace
{
	std::vector<CFloat4>	Table(const CQuaternion &turn, const CFloat3 &start, float w, u32 count)
	{
		std::vector<CFloat4>	out(count);
		Billboarders::BuildRibbonDirections(turn, start, w, count, out.data());
		return out;
	}

	void	ExpectSameBits(const CQuaternion &a, const CQuaternion &b, const char *what)
	{
		for (u32 i = 0; i < 4; ++i)
			EXPECT_EQ(Bits(a[i]), Bits(b[i])) << what << " component " << i;
	}
}

TEST(RibbonAxisStage, AQuarterTurnRoundsInItsOrder)
{
	// About +Z, u = (0, 0, s): t = u x v = (0, s, 0), m = u x t = (-s s, 0, 0),
	// then (v + (m + m)) + (w + w) t.
	const float	s = std::bit_cast<float>(0x3F3504F3u), c = s;
	const CQuaternion	q(0.0f, 0.0f, s, c);
	const CFloat3	r = CQuaternion::Rotate(q, CFloat3(1.0f, 0.0f, 0.0f));
	const float		m = -(s * s);
	EXPECT_EQ(Bits(r.x()), Bits((1.0f + (m + m)) + (c + c) * 0.0f));
	EXPECT_EQ(Bits(r.y()), Bits((0.0f + 0.0f) + (c + c) * s));
	EXPECT_EQ(r.z(), 0.0f);
	EXPECT_NEAR(r.x(), 0.0f, 1e-7f);
	EXPECT_NEAR(r.y(), 1.0f, 1e-7f);
	// The two-plane table's second entry is that turn, bit for bit.
	const std::vector<CFloat4>	planes = Table(Billboarders::RibbonFixedTubeTurn(4), CFloat3(1.0f, 0.0f, 0.0f), 0.0f, 2);
	EXPECT_EQ(Bits(planes[1].x()), Bits(r.x()));
	EXPECT_EQ(Bits(planes[1].y()), Bits(r.y()));
}

TEST(RibbonAxisStage, FixedTurnsAreTheRunTimeRule)
{
	using namespace Billboarders;
	for (u32 n = 3; n <= 8; ++n)
	{
		SCOPED_TRACE(testing::Message() << n << " segments");
		ExpectSameBits(RibbonTubeTurn(n), RibbonFixedTubeTurn(n), "tube");
		ExpectSameBits(RibbonTubeTurn(n), ModelTurn(n, true), "model");
	}
	for (u32 n = 2; n <= 4; ++n)
		ExpectSameBits(RibbonPlaneTurn(n), RibbonFixedTubeTurn(2 * n), "planes");
	// 2M segments and M planes share their half angle.
	for (u32 m = 1; m <= 8; ++m)
		ExpectSameBits(RibbonTubeTurn(2 * m), RibbonPlaneTurn(m), "2M segments, M planes");
	// The fixed counts' accessors take the constants, a stored count the rule.
	ExpectSameBits(RibbonTurn<SStaticPlaneCountAccessor<3>, false>(SStaticPlaneCountAccessor<3>()), RibbonFixedTubeTurn(6), "accessor");
	ExpectSameBits(RibbonTurn<SDynamicPlaneCountAccessor, false>(SDynamicPlaneCountAccessor(3)), RibbonFixedTubeTurn(6), "stored accessor");

	// (s, c) at counts no fixed table has.
	struct SCase
	{
		u32		m_Segments;
		float	m_S, m_C;
	};
	const SCase	cases[] =
	{
		{ 1, -8.742278e-08f, -1.0f }, { 2, 1.0f, -4.371139e-08f }, { 10, 0.309017f, 0.95105654f }, { 12, 0.25881904f, 0.9659258f }, { 16, 0.19509032f, 0.98078525f },
	};
	for (const SCase &c : cases)
	{
		const CQuaternion	q = RibbonTubeTurn(c.m_Segments);
		EXPECT_EQ(q.z(), c.m_S) << c.m_Segments;
		EXPECT_EQ(q.w(), c.m_C) << c.m_Segments;
		EXPECT_EQ(Bits(q.x()), Bits(0.0f * c.m_S)) << c.m_Segments;		// -0 for a negative sine
	}
}

TEST(RibbonAxisStage, DirectionTables)
{
	using namespace Billboarders;
	// The tube of 4 segments: a quarter turn per entry from (0, 1, 0), w 1.
	const std::vector<CFloat4>	tube = Table(RibbonFixedTubeTurn(4), CFloat3(0.0f, 1.0f, 0.0f), 1.0f, 4);
	const float	ring[4][2] = { { 0, 1 }, { -1, 0 }, { 0, -1 }, { 1, 0 } };
	for (u32 k = 0; k < 4; ++k)
	{
		EXPECT_NEAR(tube[k].x(), ring[k][0], 3e-7f) << k;
		EXPECT_NEAR(tube[k].y(), ring[k][1], 3e-7f) << k;
		EXPECT_EQ(tube[k].z(), 0.0f) << k;
		EXPECT_EQ(tube[k].w(), 1.0f) << k;
	}

	// The plane tables (from (1, 0, 0)) and the normal tables (from (0, 1, 0)),
	// (x, y) of each entry, bit for bit.
	struct SCase
	{
		u32		m_Planes;
		float	m_D[4][2];
		float	m_E[4][2];
	};
	const SCase	cases[] =
	{
		{ 2, { { 1, 0 }, { 5.9604645e-8f, 0.99999994f } }, { { 0, 1 }, { -0.99999994f, 5.9604645e-8f } } },
		{ 3, { { 1, 0 }, { 0.5f, 0.8660254f }, { -0.5f, 0.8660254f } }, { { 0, 1 }, { -0.8660254f, 0.5f }, { -0.8660254f, -0.5f } } },
		{ 4, { { 1, 0 }, { 0.7071067f, 0.7071068f }, { -1.4901161e-7f, 1 }, { -0.70710695f, 0.7071066f } },
			 { { 0, 1 }, { -0.7071068f, 0.7071067f }, { -1, -1.4901161e-7f }, { -0.7071066f, -0.70710695f } } },
	};
	for (const SCase &c : cases)
	{
		const u32	n = c.m_Planes;
		for (const CQuaternion &turn : { RibbonFixedTubeTurn(2 * n), RibbonPlaneTurn(n) })
		{
			const std::vector<CFloat4>	d = Table(turn, CFloat3(1.0f, 0.0f, 0.0f), 0.0f, n);
			const std::vector<CFloat4>	e = Table(turn, CFloat3(0.0f, 1.0f, 0.0f), 0.0f, n);
			for (u32 k = 0; k < n; ++k)
			{
				SCOPED_TRACE(testing::Message() << n << " planes, entry " << k);
				EXPECT_EQ(Bits(d[k].x()), Bits(c.m_D[k][0]));
				EXPECT_EQ(Bits(d[k].y()), Bits(c.m_D[k][1]));
				EXPECT_EQ(Bits(e[k].x()), Bits(c.m_E[k][0]));
				EXPECT_EQ(Bits(e[k].y()), Bits(c.m_E[k][1]));
				EXPECT_EQ(d[k].z(), 0.0f);
				EXPECT_EQ(e[k].z(), 0.0f);
				EXPECT_EQ(Bits(d[k].w()), 0u);
				// Past the first entry, each normal is its plane turned a quarter turn.
				if (k >= 1)
				{
					EXPECT_EQ(Bits(e[k].x()), Bits(-d[k].y()));
					EXPECT_EQ(Bits(e[k].y()), Bits(d[k].x()));
				}
			}
		}
	}
}
