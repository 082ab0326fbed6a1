// What the plug-in's shape_probe effect (effects/shape_probe.qwfx) draws,
// read back: 96 particles, each answering one probe of its shape attribute
// sampler "Shape" about a place of its own (k = its id % 6):
//   0  a surface position;
//   1  the normal there, about (100, 0, 0);
//   2  the UV there, at (200, u, v);
//   3  the colour there, about (300, 0, 0);
//   4  a ray cast down from 5 above the effect (0.25, -0.5 off it), at
//      (400, the hit normal's z, the distance);
//   5  the projection of a point 5 above the effect, at (500, the offset's
//      y, the distance field 0.5 above the effect).
// Shared by the tests that give it Godot meshes and mesh files.
#pragma once

#include "qw_drawn_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace QwGodotTest
{
	// The drawn probes by kind (the hundreds of their x).
	inline std::map<int, std::vector<QwDrawnFrames::SPoint>>	Probes(const std::multiset<QwDrawnFrames::SPoint> &drawn)
	{
		std::map<int, std::vector<QwDrawnFrames::SPoint>>	probes;
		for (const QwDrawnFrames::SPoint &p : drawn)
			probes[int(std::lround(p.x / 100.0f))].push_back(p);
		return probes;
	}

	// The probes of the two-surface box of qw_box_mesh.h stretched twice along
	// x about the effect at the origin: every surface found with its normals
	// (unit, perpendicular to the stretched faces), the first surface's UVs
	// and both colours; the ray hits the outer side of the top face, the
	// projection reaches the nearest face and the distance field is negative
	// inside.
	inline void	ExpectTheStretchedBox(const std::multiset<QwDrawnFrames::SPoint> &drawn)
	{
		using QwDrawnFrames::Rounded;
		using QwDrawnFrames::SPoint;
		std::map<int, std::vector<SPoint>>	probes = Probes(drawn);
		for (int k = 0; k < 6; ++k)
			ASSERT_EQ(probes[k].size(), 16u) << "probe " << k;

		const float	half[3] = { 2.0f, 1.0f, 1.0f };
		for (const SPoint &p : probes[0])
		{
			const float	c[3] = { p.x, p.y, p.z };
			float		face = 0.0f;
			for (int a = 0; a < 3; ++a)
				face = std::max(face, std::fabs(c[a]) / half[a]);
			EXPECT_NEAR(face, 1.0f, 1e-3f) << ::testing::PrintToString(p);
		}
		const std::set<SPoint>	axes = { Rounded(101, 0, 0), Rounded(99, 0, 0), Rounded(100, 1, 0), Rounded(100, -1, 0), Rounded(100, 0, 1), Rounded(100, 0, -1) };
		for (const SPoint &p : probes[1])
			EXPECT_TRUE(axes.count(p) == 1) << "a unit outward normal: " << ::testing::PrintToString(p);
		const std::set<SPoint>	colours(probes[3].begin(), probes[3].end());
		EXPECT_EQ(colours, (std::set<SPoint>{ Rounded(301, 0, 0), Rounded(300, 1, 0) })) << "both surfaces, with their colours";
		bool	mapped = false;
		for (const SPoint &p : probes[2])
		{
			EXPECT_TRUE(p.y >= 0.0f && p.y <= 0.5f && p.z >= 0.0f && p.z <= 0.5f) << ::testing::PrintToString(p);
			mapped |= p.y != 0.0f || p.z != 0.0f;
		}
		EXPECT_TRUE(mapped) << "the first surface's UVs";
		for (const SPoint &p : probes[4])
			EXPECT_EQ(p, Rounded(400, 1, 4)) << "hit on the top face's outer side, 4 below the start";
		for (const SPoint &p : probes[5])
			EXPECT_EQ(p, Rounded(500, -4, -0.5f)) << "projected 4 down onto the top face; 0.5 inside the top face";
	}
}
