// A two-bone skinned cylinder against the pose computed by hand, for 8- and
// 16-bit bone indices, skinned on this thread and on the worker pool.
#include "skinning_test_utils.h"

#include "ge_skinning_streams.h"
#include "kr_mem.h"

#include <math.h>
#include <memory>

using namespace Flarewisp;
using namespace SkinTest;

namespace
{
	// Skins a cylinder whose two bones blend smoothly along its height and compares the result
	// with a pose worked out without the skinner. SCylinder builds the vertices and influences,
	// the fixture packs them into streams and runs one request either on the calling thread or on
	// the pool, and the test does both for each palette size. The serial output is checked against
	// the closed-form pose; the pooled output and its bounds are then checked against the serial
	// output. The palette and output arrays belong to the test body and must outlive the pool
	// jobs, which is why the pooled path waits before it returns.
	constexpr u32	kRings = 40, kSides = 24, kVertices = kRings * kSides;

	// Bone 1 bends the upper half: a quarter turn about Z around (0, 1, 0).
	CFloat4x4	Bend()
	{
		CFloat4x4	m = CFloat4x4::Identity();
		// Rows 0 to 2 hold the images of the axes and row 3 the translation, which is pivot - R
		// pivot = (0, 1, 0) - (-1, 0, 0) = (1, 1, 0).
		m[0] = CFloat4(0, 1, 0, 0);
		m[1] = CFloat4(-1, 0, 0, 0);
		m[3] = CFloat4(1, 1, 0, 1);		// p -> R (p - pivot) + pivot
		return m;
	}

	// The same bend written out by component, so the expected pose does not depend on the matrix
	// code under test.
	CFloat3	Bent(const CFloat3 &p) { return CFloat3(-(p.y() - 1.0f), p.x() + 1.0f, p.z()); }

	struct SCylinder
	{
		SVertices			m_Positions{ kVertices }, m_Normals{ kVertices };
		std::vector<float>	m_Weights;
		std::vector<u32>	m_Bones;
		std::vector<float>	m_Weight1;		// bone 1's weight per vertex

		SCylinder()
		{
			for (u32 r = 0; r < kRings; ++r)
			{
				const float	y = 2.0f * float(r) / float(kRings - 1);
				// Bone 1 has no weight below y = 0.5 and full weight above y = 1.5, with a linear
				// ramp between: y = 1.25 gives 0.75.
				const float	w1 = y < 0.5f ? 0.0f : (y > 1.5f ? 1.0f : y - 0.5f);
				for (u32 s = 0; s < kSides; ++s)
				{
					const float	a = 6.2831853f * float(s) / float(kSides);
					const u32	v = r * kSides + s;
					m_Positions.m_Data[v] = CFloat4(cosf(a) * 0.25f, y, sinf(a) * 0.25f, 0);
					m_Normals.m_Data[v] = CFloat4(cosf(a), 0, sinf(a), 0);
					// Four influences, the heavier first, padded with empty weights.
					const bool	upper = w1 > 0.5f;
					// With w1 = 0.75 this stores weights (0.75, 0.25, 0, 0) for bones (1, 0, 0,
					// 0); with w1 = 0.25 the same weights go to bones (0, 1, 0, 0).
					m_Weights.insert(m_Weights.end(), { upper ? w1 : 1.0f - w1, upper ? 1.0f - w1 : w1, 0.0f, 0.0f });
					m_Bones.insert(m_Bones.end(), { upper ? 1u : 0u, upper ? 0u : 1u, 0u, 0u });
					// Kept apart because the sorting above moves bone 1's weight between the first
					// and second slot.
					m_Weight1.push_back(w1);
				}
			}
		}
	};

	class SkinnedCylinder : public CToolboxTest
	{
	protected:
		SCylinder	m_Cylinder;

		// The vertex data names only bones 0 and 1, so largestBone alone decides the index width.
		// The deleter pairs Create with Mem::Delete.
		std::unique_ptr<CBaseSkinningStreams, void (*)(CBaseSkinningStreams *)>	Streams(u32 largestBone)
		{
			CBaseSkinningStreams	*streams = CBaseSkinningStreams::Create(kVertices, TMemoryView<const float>(m_Cylinder.m_Weights.data(), u32(m_Cylinder.m_Weights.size())),
																			TMemoryView<const u32>(m_Cylinder.m_Bones.data(), u32(m_Cylinder.m_Bones.size())),
																			TMemoryView<const u32>(), largestBone);
			return { streams, [](CBaseSkinningStreams *s) { Mem::Delete(s); } };
		}

		void	Skin(const CBaseSkinningStreams &streams, const std::vector<CFloat4x4> &palette, SVertices &positions, SVertices &normals, bool onPool, CAABB *bounds)
		{
			SSkinnerInput	request;
			request.m_SkinningStreams = &streams;
			request.m_InPositions = m_Cylinder.m_Positions.In3();
			request.m_InNormals = m_Cylinder.m_Normals.In3();
			request.m_OutPositions = positions.Out();
			request.m_OutNormals = normals.Out();
			// 960 vertices at a minimum of 32 would make 30 jobs; the maximum cuts that to 8 jobs
			// of 120.
			request.m_MinVerticesPerJob = 32;
			request.m_MaxJobs = 8;
			Threads::PAbstractPool	pool;
			CSkeletalSkinnerSimple	skinner;
			skinner.AsyncSkinStart(TMemoryView<const CFloat4x4>(palette.data(), u32(palette.size())), request, pool, !onPool);
			if (onPool)
			{
				ASSERT_TRUE(skinner.AsyncSkinWait(bounds, true, pool));
			}
		}
	};
}

TEST_F(SkinnedCylinder, MatchesTheHandComputedPoseForBothIndexWidthsSeriallyAndOnThePool)
{
	// Palettes of 2 and of 300 bones: the streams take 8- and 16-bit indices.
	for (u32 bones : { 2u, 300u })
	{
		auto	streams = Streams(bones - 1);
		ASSERT_NE(streams, nullptr);
		ASSERT_EQ(streams->m_IndexSize, bones > 256 ? 2u : 1u);
		// Bones from 2 up are never referenced, so both palette sizes must give the same pose.
		std::vector<CFloat4x4>	palette(bones, CFloat4x4::Identity());
		palette[1] = Bend();

		SVertices	serialP(kVertices), serialN(kVertices), pooledP(kVertices), pooledN(kVertices);
		Skin(*streams, palette, serialP, serialN, false, nullptr);
		CAABB	bounds;
		Skin(*streams, palette, pooledP, pooledN, true, &bounds);

		// An inverted box, so the first vertex replaces both corners.
		CFloat3	lo(INFINITY), hi(-INFINITY);
		for (u32 v = 0; v < kVertices; ++v)
		{
			const float		w1 = m_Cylinder.m_Weight1[v];
			const CFloat3	p = m_Cylinder.m_Positions.m_Data[v].xyzRef();
			const CFloat3	expected = p * (1.0f - w1) + Bent(p) * w1;
			const CFloat3	n = m_Cylinder.m_Normals.m_Data[v].xyzRef();
			CFloat3			normal = n * (1.0f - w1) + CFloat3(-n.y(), n.x(), n.z()) * w1;
			// The blend of two unit normals is shorter than one: (1, 0, 0) at w1 = 0.5 gives (0.5,
			// 0.5, 0), of length 0.707.
			normal = normal * (1.0f / sqrtf(normal.x() * normal.x() + normal.y() * normal.y() + normal.z() * normal.z()));
			for (u32 c = 0; c < 3; ++c)
			{
				ASSERT_NEAR(serialP.m_Data[v][c], expected[c], 1e-5f) << bones << " vertex " << v;
				ASSERT_NEAR(serialN.m_Data[v][c], normal[c], 2e-3f) << bones << " vertex " << v;
				// Taken from the skinned output rather than the expected pose, because the bounds
				// are compared exactly below.
				lo[c] = fminf(lo[c], serialP.m_Data[v][c]);
				hi[c] = fmaxf(hi[c], serialP.m_Data[v][c]);
			}
			// Same kernels, same bits, whoever runs them.
			ASSERT_EQ(pooledP.m_Data[v], serialP.m_Data[v]) << v;
			ASSERT_EQ(pooledN.m_Data[v], serialN.m_Data[v]) << v;
		}
		EXPECT_EQ(bounds.m_Min, lo);
		EXPECT_EQ(bounds.m_Max, hi);
	}
}
