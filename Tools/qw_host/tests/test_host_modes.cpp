// Every billboard mode and every ribbon mode of the runtime, played from a
// sample's source and from its bake and drawn as the host draws a frame: the
// triangles of each particle have the shape its mode gives, from two cameras.
// - modes_billboards.qwfx: six particles along x, 1.8 apart from x = -4.5,
//   size 0.5, axis (0, 1.5, 0), normal axis (0, 0.6, 0.8); particle k is drawn
//   by the renderer of billboard mode k alone (its "General.Enabled").
// - modes_ribbons.qwfx: five chains of eight particles along x (0.75 apart
//   from x = -2.625), chain k at y = 3 - 1.5 k, width 0.2, axis
//   (0, 1, 1) / sqrt(2); chain k is drawn by the renderer of ribbon mode k
//   alone, the tube with 5 segments, the multi-plane ribbon with 2 planes.
#include "host_capture.h"
#include "host_sample_bake.h"
#include "host_scene.h"
#include "host_test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
	using namespace Flarewisp;
	using namespace QwHost;
	using namespace QwHostCheck;

	constexpr float	kTolerance = 3e-3f;		// side vectors are normalised with the 12-bit estimate

	const CFloat3	kCameras[2] = { CFloat3(0.0f, 0.0f, 10.0f), CFloat3(6.0f, 0.0f, 8.0f) };

	// The distinct corners of the triangles a frame draws (degenerate
	// triangles, as a ribbon's last quad, draw nothing and are left out).
	std::vector<CFloat3>	DrawnCorners(const CTriangleCapture &capture)
	{
		std::vector<CFloat3>	corners;
		for (const SCaptureDrawCall &call : capture.DrawCalls())
		{
			const auto	indices = capture.Indices(call.m_Batch);
			const auto	positions = capture.Positions(call.m_Batch);
			for (u32 t = call.m_FirstIndex; t + 3 <= call.m_FirstIndex + call.m_IndexCount; t += 3)
			{
				const CFloat3	&a = positions[indices[t]], &b = positions[indices[t + 1]], &c = positions[indices[t + 2]];
				if (Cross(b - a, c - a).LengthSquared() < 1e-10f)
					continue;
				for (const CFloat3 *v : { &a, &b, &c })
				{
					bool	known = false;
					for (const CFloat3 &k : corners)
						known = known || (k - *v).LengthSquared() < 1e-10f;
					if (!known)
						corners.push_back(*v);
				}
			}
		}
		return corners;
	}

	// The corners drawn of `path` after one update, seen from each camera.
	std::vector<std::vector<CFloat3>>	Play(const std::string &path, std::vector<SCamera> &cameras)
	{
		std::vector<std::vector<CFloat3>>	frames;
		CHostScene	scene;
		EXPECT_TRUE(scene.Read(path.c_str(), stderr) && scene.Start(stderr));
		cameras.clear();
		for (const CFloat3 &position : kCameras)
		{
			SCamera	camera;
			EXPECT_TRUE(BuildCamera(position, CFloat3(0.0f), 60.0f, 256, 256, camera));
			cameras.push_back(camera);
		}
		EXPECT_TRUE(scene.Update(cameras[0], 1.0f / 60.0f));
		for (const SCamera &camera : cameras)
		{
			CTriangleCapture	capture;
			EXPECT_TRUE(scene.Renderer().RenderFrame(camera, capture));
			frames.push_back(DrawnCorners(capture));
		}
		return frames;
	}

	CFloat3	Row(const CFloat4x4 &m, u32 r) { return CFloat3(m[r].x(), m[r].y(), m[r].z()); }

	// The corners within `reach` of `centre` along x and within `reachY` along y.
	std::vector<CFloat3>	CornersNear(const std::vector<CFloat3> &corners, const CFloat3 &centre, float reach, float reachY)
	{
		std::vector<CFloat3>	near;
		for (const CFloat3 &v : corners)
		{
			if (std::fabs(v.x() - centre.x()) < reach && std::fabs(v.y() - centre.y()) < reachY)
				near.push_back(v);
		}
		return near;
	}

	// The angles about x of the offsets, each once, increasing.
	std::vector<float>	DistinctAngles(const std::vector<CFloat3> &offsets)
	{
		std::vector<float>	angles;
		for (const CFloat3 &d : offsets)
		{
			const float	a = std::atan2(d.z(), d.y());
			bool		known = false;
			for (const float k : angles)
				known = known || std::fabs(std::remainder(k - a, 6.2831853f)) < 1e-2f;
			if (!known)
				angles.push_back(a);
		}
		std::sort(angles.begin(), angles.end());
		return angles;
	}

	// What one billboard draws, as offsets `d` of its corners from its
	// position, for a camera at `eye` with side, up and depth rows `side`,
	// `up`, `depth`.
	struct SBillboardView
	{
		CFloat3	m_ToEye, m_Side, m_Up, m_Depth;
	};

	constexpr float	kSize = 0.5f;
	const CFloat3	kAxis(0.0f, 1.5f, 0.0f);
	const CFloat3	kNormalAxis(0.0f, 0.6f, 0.8f);
	const float		kRoot2 = std::sqrt(2.0f);

	// |d . a| and the length of d across a.
	float	Along(const CFloat3 &d, const CFloat3 &a) { return std::fabs(Dot(d, a.Normalized())); }
	float	Across(const CFloat3 &d, const CFloat3 &a) { return (d - a.Normalized() * Dot(d, a.Normalized())).Length(); }

	void	ExpectScreenQuad(const std::vector<CFloat3> &d, const SBillboardView &v)
	{
		ASSERT_EQ(d.size(), 4u);
		for (const CFloat3 &o : d)
		{
			EXPECT_NEAR(std::fabs(Dot(o, v.m_Side)), kSize, kTolerance);
			EXPECT_NEAR(std::fabs(Dot(o, v.m_Up)), kSize, kTolerance);
			EXPECT_NEAR(Dot(o, v.m_Depth), 0.0f, kTolerance) << "in the screen's plane";
		}
	}

	void	ExpectViewQuad(const std::vector<CFloat3> &d, const SBillboardView &v)
	{
		ASSERT_EQ(d.size(), 4u);
		float	outOfScreen = 0.0f;
		for (const CFloat3 &o : d)
		{
			EXPECT_NEAR(o.Length(), kSize * kRoot2, kTolerance);
			EXPECT_NEAR(Dot(o, v.m_ToEye.Normalized()), 0.0f, kTolerance) << "facing the camera";
			outOfScreen = std::max(outOfScreen, std::fabs(Dot(o, v.m_Depth)));
		}
		EXPECT_GT(outOfScreen, 0.05f) << "turned out of the screen's plane, towards the camera";
	}

	// A rectangle along the axis, `halfLength` from the position each way,
	// `halfWidth` across it, turned to face the camera.
	void	ExpectAxialQuad(const std::vector<CFloat3> &d, const SBillboardView &v, float halfLength, float halfWidth)
	{
		ASSERT_EQ(d.size(), 4u);
		for (const CFloat3 &o : d)
		{
			EXPECT_NEAR(Along(o, kAxis), halfLength, kTolerance);
			EXPECT_NEAR(Across(o, kAxis), halfWidth, kTolerance);
			EXPECT_NEAR(Dot(o, v.m_ToEye.Normalized()), 0.0f, kTolerance) << "facing the camera";
		}
	}

	void	ExpectAxialBillboard(const std::vector<CFloat3> &d, const SBillboardView &v) { ExpectAxialQuad(d, v, 0.5f * kAxis.Length(), kSize); }
	// Its ends one radius beyond the axis ends (the axis is across the view).
	void	ExpectSpheroid(const std::vector<CFloat3> &d, const SBillboardView &v) { ExpectAxialQuad(d, v, 0.5f * kAxis.Length() + kSize, kSize); }

	// A body of half-width r sqrt(2) along the axis, and a tip one r sqrt(2)
	// beyond each axis end.
	void	ExpectCapsule(const std::vector<CFloat3> &d, const SBillboardView &v)
	{
		ASSERT_EQ(d.size(), 6u);
		u32	tips = 0;
		for (const CFloat3 &o : d)
		{
			const bool	tip = Across(o, kAxis) < 0.1f;
			tips += tip ? 1u : 0u;
			EXPECT_NEAR(Along(o, kAxis), 0.5f * kAxis.Length() + (tip ? kSize * kRoot2 : 0.0f), kTolerance);
			EXPECT_NEAR(Across(o, kAxis), tip ? 0.0f : kSize * kRoot2, kTolerance);
			EXPECT_NEAR(Dot(o, v.m_ToEye.Normalized()), 0.0f, kTolerance) << "facing the camera";
		}
		EXPECT_EQ(tips, 2u);
	}

	// A square in the plane across the normal axis, whatever the camera.
	void	ExpectPlanar(const std::vector<CFloat3> &d, const SBillboardView &)
	{
		ASSERT_EQ(d.size(), 4u);
		for (const CFloat3 &o : d)
		{
			EXPECT_NEAR(o.Length(), kSize * kRoot2, kTolerance);
			EXPECT_NEAR(Dot(o, kNormalAxis), 0.0f, kTolerance) << "in the plane across the normal axis";
		}
	}

	class HostModes : public ::testing::Test
	{
	protected:
		const CTestFolder	m_Folder{"qw_host_modes"};
		const std::string	&m_Root = m_Folder.Path();
	};
}

TEST_F(HostModes, EachBillboardModeDrawsItsShape)
{
	const struct { const char *m_Name; void (*m_Expect)(const std::vector<CFloat3> &, const SBillboardView &); bool m_FollowsCamera; }	modes[] =
	{
		{ "screen-aligned quad", &ExpectScreenQuad, true },
		{ "view-aligned quad", &ExpectViewQuad, true },
		{ "axial quad", &ExpectAxialBillboard, true },
		{ "axial spheroid", &ExpectSpheroid, true },
		{ "axial capsule", &ExpectCapsule, true },
		{ "planar quad", &ExpectPlanar, false },
	};
	for (const std::string &path : SourceAndBake(SamplePath("modes_billboards"), m_Root))
	{
		std::vector<SCamera>	cameras;
		const std::vector<std::vector<CFloat3>>	frames = Play(path, cameras);
		ASSERT_EQ(frames.size(), 2u);
		for (u32 k = 0; k < QW_ARRAY_COUNT(modes); ++k)
		{
			const CFloat3	position(1.8f * float(k) - 4.5f, 0.0f, 0.0f);
			std::vector<CFloat3>	offsets[2];
			for (u32 c = 0; c < 2; ++c)
			{
				SCOPED_TRACE(::testing::Message() << path << ", mode " << k << " (" << modes[k].m_Name << "), camera " << c);
				for (const CFloat3 &v : CornersNear(frames[c], position, 0.9f, 2.0f))
					offsets[c].push_back(v - position);
				const CFloat4x4	&toWorld = cameras[c].m_ViewToWorld;
				const SBillboardView	view = { Row(toWorld, 3) - position, Row(toWorld, 0), Row(toWorld, 1), Row(toWorld, 2) };
				modes[k].m_Expect(offsets[c], view);
			}
			bool	same = offsets[0].size() == offsets[1].size();
			for (size_t i = 0; same && i < offsets[0].size(); ++i)
				same = (offsets[0][i] - offsets[1][i]).Length() < kTolerance;
			EXPECT_EQ(same, !modes[k].m_FollowsCamera) << path << ", mode " << k << " (" << modes[k].m_Name << ") from the two cameras";
		}
	}
}

TEST_F(HostModes, EachRibbonModeDrawsItsShape)
{
	constexpr float	kWidth = 0.2f;
	const float		h = std::sqrt(0.5f);
	// The side each mode widens its ribbon along, where it is one (the chain
	// runs along x): across the view, across the axis, along the axis; or the
	// number of sides of the tube and of the planes' outline.
	const struct { const char *m_Name; u32 m_Sides; bool m_FollowsCamera; CFloat3 m_Side; }	modes[] =
	{
		{ "camera-facing wide line", 2, true, CFloat3(0.0f) },
		{ "wide line across its axis", 2, false, CFloat3(0.0f, h, -h) },
		{ "wide line along its axis", 2, false, CFloat3(0.0f, h, h) },
		{ "tube of 5 segments", 5, false, CFloat3(0.0f) },
		{ "2 planes", 4, false, CFloat3(0.0f) },
	};
	for (const std::string &path : SourceAndBake(SamplePath("modes_ribbons"), m_Root))
	{
		std::vector<SCamera>	cameras;
		const std::vector<std::vector<CFloat3>>	frames = Play(path, cameras);
		ASSERT_EQ(frames.size(), 2u);
		for (u32 k = 0; k < QW_ARRAY_COUNT(modes); ++k)
		{
			std::vector<float>	angles[2];
			for (u32 c = 0; c < 2; ++c)
			{
				for (u32 j = 0; j < 8; ++j)
				{
					SCOPED_TRACE(::testing::Message() << path << ", mode " << k << " (" << modes[k].m_Name << "), camera " << c << ", particle " << j);
					const CFloat3	position(0.75f * float(j) - 2.625f, 3.0f - 1.5f * float(k), 0.0f);
					std::vector<CFloat3>	offsets;
					for (const CFloat3 &v : CornersNear(frames[c], position, 0.1f, 0.5f))
					{
						offsets.push_back(v - position);
						EXPECT_NEAR(offsets.back().x(), 0.0f, kTolerance) << "across the chain";
						EXPECT_NEAR(offsets.back().Length(), kWidth, kTolerance);
					}
					const std::vector<float>	sides = DistinctAngles(offsets);
					ASSERT_EQ(sides.size(), modes[k].m_Sides);
					for (size_t i = 1; i < sides.size(); ++i)
						EXPECT_NEAR(sides[i] - sides[i - 1], 6.2831853f / float(sides.size()), 1e-2f) << "evenly around the chain";
					// Across the view: (1, 0, 0) x (the particle - the eye) of the
					// chain's direction and its view vector.
					const CFloat3	side = modes[k].m_FollowsCamera ? Cross(CFloat3(1.0f, 0.0f, 0.0f), position - Row(cameras[c].m_ViewToWorld, 3)).Normalized() : modes[k].m_Side;
					if (side.LengthSquared() > 0.0f)
					{
						for (const CFloat3 &o : offsets)
							EXPECT_NEAR(std::fabs(Dot(o, side)), kWidth, kTolerance) << "widened along its side";
					}
					if (j == 3)
						angles[c] = sides;
				}
			}
			bool	same = angles[0].size() == angles[1].size();
			for (size_t i = 0; same && i < angles[0].size(); ++i)
				same = std::fabs(angles[0][i] - angles[1][i]) < 1e-2f;
			EXPECT_EQ(same, !modes[k].m_FollowsCamera) << path << ", mode " << k << " (" << modes[k].m_Name << ") from the two cameras";
		}
	}
}
