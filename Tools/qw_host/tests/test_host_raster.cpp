#include "host_raster.h"
#include "host_camera.h"
#include "host_grid_check.h"
#include "host_image_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace Flarewisp;
using QwHostCheck::SImage;

namespace
{
	// Positions in pixels (y down) with w = 1, so that hand-built triangles
	// land exactly where written; z passes through as the depth.
	CFloat4x4	_PixelSpace(u32 width, u32 height)
	{
		CFloat4x4	m(0.0f);
		m[0][0] = 2.0f / float(width);
		m[1][1] = -2.0f / float(height);
		m[2][2] = 1.0f;
		m[3] = CFloat4(-1.0f, 1.0f, 0.0f, 1.0f);
		return m;
	}

	// One batch and one draw call of all its indices; no colours when `colors` is empty.
	void	_AddMesh(QwHost::CTriangleCapture &capture, const std::vector<CFloat3> &positions,
					 const std::vector<CFloat4> &colors, const std::vector<u32> &indices)
	{
		const u32	batch = capture.AddBatch(u32(positions.size()), u32(indices.size()), !colors.empty());
		ASSERT_NE(batch, kInvalidIndex);
		memcpy(capture.Positions(batch).Data(), positions.data(), positions.size() * sizeof(CFloat3));
		if (!colors.empty())
			memcpy(capture.Colors(batch).Data(), colors.data(), colors.size() * sizeof(CFloat4));
		memcpy(capture.Indices(batch).Data(), indices.data(), indices.size() * sizeof(u32));
		ASSERT_TRUE(capture.AddDrawCall(batch, 0, u32(indices.size())));
	}

	// A quad facing +z (the default camera), centred on `c`, `size` from the
	// centre to each side.
	void	_AddFacingQuad(QwHost::CTriangleCapture &capture, const CFloat3 &c, float size, const CFloat4 &color)
	{
		_AddMesh(capture,
				 { c + CFloat3(-size, -size, 0.0f), c + CFloat3(size, -size, 0.0f), c + CFloat3(size, size, 0.0f), c + CFloat3(-size, size, 0.0f) },
				 { color, color, color, color }, { 0, 1, 2, 0, 2, 3 });
	}

	QwHost::SCamera	_DefaultCamera(u32 width = 256, u32 height = 256)
	{
		QwHost::SCamera	camera;
		EXPECT_TRUE(QwHost::BuildCamera(CFloat3(0.0f, 0.0f, 10.0f), CFloat3(0.0f), 60.0f, width, height, camera));
		return camera;
	}

	SImage	_Render(const QwHost::CTriangleCapture &capture, const CFloat4x4 &viewProj, u32 width, u32 height,
					QwHost::SRasterStats *stats = nullptr, QwHost::CRasterTarget *keep = nullptr)
	{
		QwHost::CRasterTarget	local;
		QwHost::CRasterTarget	&target = keep != nullptr ? *keep : local;
		EXPECT_TRUE(target.Setup(width, height));
		EXPECT_TRUE(QwHost::Rasterise(capture, viewProj, target, stats));
		TArray<u8>	bytes;
		EXPECT_TRUE(target.StoreRGBA8(bytes));
		SImage		image;
		image.m_Width = width;
		image.m_Height = height;
		image.m_Pixels.assign(bytes.begin(), bytes.end());
		return image;
	}

	std::vector<u8>	_Pixel(const SImage &image, u32 x, u32 y)
	{
		const u8	*p = image.At(x, y);
		return { p[0], p[1], p[2], p[3] };
	}
}

// Half-transparent white over black is 128 once and 191 where drawn twice:
// every pixel must be drawn exactly once across edges that triangles share,
// whichever their winding, and edges through pixel centres take the pixel
// for a top or left edge only.
TEST(HostRaster, FillRuleDrawsSharedEdgesOnce)
{
	const CFloat4	halfWhite(1.0f, 1.0f, 1.0f, 0.5f);
	struct SCase
	{
		const char				*m_Name;
		std::vector<CFloat3>	m_Positions;
		std::vector<u32>		m_Indices;
		u32						m_X0, m_X1, m_Y0, m_Y1;		// the pixels expected, inclusive
	};
	// A fan around a pixel centre with every vertex on a pixel centre: edges
	// are horizontal, vertical and diagonal through centres; windings alternate.
	const SCase	cases[] =
	{
		{ "fan on pixel centres",
		  { { 8.5f, 8.5f, 0.5f }, { 2.5f, 2.5f, 0.5f }, { 8.5f, 2.5f, 0.5f }, { 13.5f, 2.5f, 0.5f }, { 13.5f, 8.5f, 0.5f },
			{ 13.5f, 13.5f, 0.5f }, { 8.5f, 13.5f, 0.5f }, { 2.5f, 13.5f, 0.5f }, { 2.5f, 8.5f, 0.5f } },
		  { 0, 1, 2, 0, 3, 2, 0, 3, 4, 0, 5, 4, 0, 5, 6, 0, 7, 6, 0, 7, 8, 0, 1, 8 },
		  2, 12, 2, 12 },
		{ "quad far past the target (guard-band clipping)",
		  { { -1.0e6f, -3.0e5f, 0.5f }, { 2.0e6f, -3.0e5f, 0.5f }, { 2.0e6f, 4.0e7f, 0.5f }, { -1.0e6f, 4.0e7f, 0.5f } },
		  { 0, 1, 2, 0, 2, 3 },
		  0, 15, 0, 15 },
		{ "thin slivers between off-centre points",
		  { { 0.3f, 0.2f, 0.5f }, { 15.7f, 0.9f, 0.5f }, { 15.1f, 15.6f, 0.5f }, { 0.6f, 15.3f, 0.5f }, { 7.77f, 8.13f, 0.5f } },
		  { 0, 1, 4, 1, 2, 4, 2, 3, 4, 3, 0, 4 },
		  ~0u, 0, 0, 0 },
	};
	for (const SCase &c : cases)
	{
		QwHost::CTriangleCapture	capture;
		_AddMesh(capture, c.m_Positions, std::vector<CFloat4>(c.m_Positions.size(), halfWhite), c.m_Indices);
		QwHost::SRasterStats	stats;
		const SImage			image = _Render(capture, _PixelSpace(16, 16), 16, 16, &stats);
		u64						once = 0;
		for (u32 y = 0; y < 16; ++y)
		{
			for (u32 x = 0; x < 16; ++x)
			{
				const std::vector<u8>	p = _Pixel(image, x, y);
				const bool				drawn = p[0] == 128;
				once += drawn;
				EXPECT_TRUE(p == std::vector<u8>({ 0, 0, 0, 255 }) || p == std::vector<u8>({ 128, 128, 128, 255 }))
					<< c.m_Name << ": pixel (" << x << ", " << y << ") is " << int(p[0]) << ", " << int(p[3]);
				if (c.m_X0 != ~0u)
				{
					const bool	inside = x >= c.m_X0 && x <= c.m_X1 && y >= c.m_Y0 && y <= c.m_Y1;
					EXPECT_EQ(drawn, inside) << c.m_Name << ": pixel (" << x << ", " << y << ")";
				}
			}
		}
		// Each fragment blended into a pixel of its own.
		EXPECT_EQ(stats.m_Fragments, once) << c.m_Name;
		EXPECT_GE(once, 121u) << c.m_Name;	// every case covers most of the target
		EXPECT_EQ(stats.m_Triangles, c.m_Indices.size() / 3) << c.m_Name;
		EXPECT_EQ(stats.m_BadTriangles, 0u) << c.m_Name;
	}
}

// The blend sample's two particles through the default camera: a red
// half-transparent quad at the origin and a larger opaque blue one behind it.
TEST(HostRaster, DepthTestAndOverBlending)
{
	const CFloat4	red(1.0f, 0.0f, 0.0f, 0.5f);
	const CFloat4	blue(0.0f, 0.0f, 1.0f, 1.0f);
	struct SCase
	{
		const char		*m_Name;
		bool			m_RedFirst;
		float			m_BlueZ;
		std::vector<u8>	m_Centre;
		std::vector<u8>	m_Ring;		// 16 pixels right of the centre: inside blue only
	};
	const SCase	cases[] =
	{
		// Back to front: red blended over blue.
		{ "sorted", false, -1.0f, { 128, 0, 128, 255 }, { 0, 0, 255, 255 } },
		// Red first: blue fails the depth test behind it, red stays over black.
		{ "unsorted", true, -1.0f, { 128, 0, 0, 255 }, { 0, 0, 255, 255 } },
		// Equal depth passes (less or equal): blue covers red.
		{ "same depth", true, 0.0f, { 0, 0, 255, 255 }, { 0, 0, 255, 255 } },
	};
	const QwHost::SCamera	camera = _DefaultCamera();
	for (const SCase &c : cases)
	{
		QwHost::CTriangleCapture	capture;
		if (c.m_RedFirst)
			_AddFacingQuad(capture, CFloat3(0.0f), 0.5f, red);
		_AddFacingQuad(capture, CFloat3(0.0f, 0.0f, c.m_BlueZ), 1.0f, blue);
		if (!c.m_RedFirst)
			_AddFacingQuad(capture, CFloat3(0.0f), 0.5f, red);
		const SImage	image = _Render(capture, camera.m_ViewProj, 256, 256);
		EXPECT_EQ(_Pixel(image, 128, 128), c.m_Centre) << c.m_Name;
		EXPECT_EQ(_Pixel(image, 144, 128), c.m_Ring) << c.m_Name;
		EXPECT_EQ(_Pixel(image, 160, 128), std::vector<u8>({ 0, 0, 0, 255 })) << c.m_Name;
	}
}

// The grid16 sample's first frame, drawn from hand-placed quads.
TEST(HostRaster, GridOfSquaresThroughTheCamera)
{
	QwHost::CTriangleCapture	capture;
	const float	grid[4] = { -1.5f, -0.5f, 0.5f, 1.5f };
	for (float y : grid)
		for (float x : grid)
			_AddFacingQuad(capture, CFloat3(x, y, 0.0f), 0.25f, CFloat4(1.0f, 0.5f, 0.25f, 1.0f));
	const SImage	image = _Render(capture, _DefaultCamera().m_ViewProj, 256, 256);

	QwHostCheck::ExpectGrid16Frame(image);
	// The top-left square is centred on the projection of (-1.5, 1.5, 0).
	const double	step = 1.0 / (10.0 * std::tan(M_PI / 6.0)) * 128.0;
	double			sumX = 0.0, sumY = 0.0, count = 0.0;
	for (u32 y = 0; y < 128; ++y)
		for (u32 x = 0; x < 128; ++x)
			if (image.Covered(x, y) && x < 128 - step && y < 128 - step)
			{
				sumX += x + 0.5;
				sumY += y + 0.5;
				count += 1.0;
			}
	ASSERT_GT(count, 0.0);
	EXPECT_NEAR(sumX / count, 128.0 - 1.5 * step, 0.5);
	EXPECT_NEAR(sumY / count, 128.0 - 1.5 * step, 0.5);
}

// With w = 1 the near plane z = 0 is a line across the target: a quad whose
// depth runs from -1 at x = 0 to 1 at x = 16 keeps its right half, with the
// depth it had there.
TEST(HostRaster, NearPlaneCutsWhereDepthReachesZero)
{
	QwHost::CTriangleCapture	capture;
	_AddMesh(capture, { { 0.0f, 0.0f, -1.0f }, { 16.0f, 0.0f, 1.0f }, { 16.0f, 16.0f, 1.0f }, { 0.0f, 16.0f, -1.0f } }, {}, { 0, 1, 2, 0, 2, 3 });
	QwHost::CRasterTarget	target;
	const SImage			image = _Render(capture, _PixelSpace(16, 16), 16, 16, nullptr, &target);
	for (u32 y = 0; y < 16; ++y)
	{
		for (u32 x = 0; x < 16; ++x)
		{
			const float	depth = target.Depths()[y * 16 + x];
			if (x < 8)
			{
				EXPECT_EQ(_Pixel(image, x, y), std::vector<u8>({ 0, 0, 0, 255 }));
				EXPECT_EQ(depth, kFloatInfinity);
			}
			else
			{
				EXPECT_EQ(_Pixel(image, x, y), std::vector<u8>({ 255, 255, 255, 255 }));	// no colours: white
				EXPECT_NEAR(depth, (x + 0.5f) / 8.0f - 1.0f, 1.0e-6f);
			}
		}
	}
}

// A floor strip from behind the camera (w < 0) to far ahead of it: only what
// lies in front is drawn, below the horizon, and its colour follows the world
// distance, not the screen distance.
TEST(HostRaster, GeometryBehindTheCameraIsCutAndColoursArePerspectiveCorrect)
{
	QwHost::CTriangleCapture	capture;
	const CFloat4	nearColor(0.0f, 0.0f, 1.0f, 1.0f);		// at z = 20, behind the camera
	const CFloat4	farColor(1.0f, 0.0f, 0.0f, 1.0f);		// at z = -20
	_AddMesh(capture, { { -1.0f, -1.0f, 20.0f }, { 1.0f, -1.0f, 20.0f }, { 1.0f, -1.0f, -20.0f }, { -1.0f, -1.0f, -20.0f } },
			 { nearColor, nearColor, farColor, farColor }, { 0, 1, 2, 0, 2, 3 });
	const SImage	image = _Render(capture, _DefaultCamera().m_ViewProj, 256, 256);

	// The strip's far end is 30 away: 128 / (30 tan 30) = 7.4 px below the centre.
	for (u32 y = 0; y < 135; ++y)
		for (u32 x = 0; x < 256; ++x)
			ASSERT_FALSE(image.Covered(x, y)) << x << ", " << y;
	const double	tan30 = std::tan(M_PI / 6.0);
	for (u32 y : { 140u, 160u, 200u, 255u })
	{
		const double	distance = 128.0 / ((y + 0.5 - 128.0) * tan30);
		const double	t = (20.0 - (10.0 - distance)) / 40.0;	// the far colour's share
		const std::vector<u8>	p = _Pixel(image, 128, y);
		EXPECT_NEAR(p[0], 255.0 * t, 1.0) << "row " << y;
		EXPECT_NEAR(p[2], 255.0 * (1.0 - t), 1.0) << "row " << y;
		EXPECT_EQ(p[1], 0) << "row " << y;
	}
}

TEST(HostRaster, CaptureBatchesAndDrawCalls)
{
	QwHost::CTriangleCapture	capture;
	const u32	a = capture.AddBatch(4, 6, false);
	ASSERT_EQ(a, 0u);
	u32			*indices = capture.Indices(a).Data();
	const u32	b = capture.AddBatch(3, 3, true);
	ASSERT_EQ(b, 1u);
	// A batch's buffers stay put while later ones are added (tasks may still write them).
	EXPECT_EQ(capture.Indices(a).Data(), indices);
	EXPECT_EQ(capture.Positions(a).Count(), 4u);
	EXPECT_TRUE(capture.Colors(a).Empty());
	EXPECT_EQ(capture.Colors(b).Count(), 3u);
	EXPECT_TRUE(capture.Indices(2).Empty());

	struct SCall { u32 m_Batch, m_First, m_Count; bool m_Ok; };
	const SCall	calls[] =
	{
		{ a, 0, 6, true }, { a, 3, 3, true }, { a, 6, 0, true },
		{ a, 3, 6, false },			// past the batch's indices
		{ a, 0, 4, false },			// not whole triangles
		{ a, 7, 0, false },
		{ 2, 0, 3, false },			// no such batch
		{ a, 0xFFFFFFFDu, 6, false },	// wraps past 32 bits
	};
	for (const SCall &c : calls)
		EXPECT_EQ(capture.AddDrawCall(c.m_Batch, c.m_First, c.m_Count), c.m_Ok) << c.m_First << " " << c.m_Count;
	EXPECT_EQ(capture.DrawCalls().Count(), 3u);

	capture.Clear();
	EXPECT_EQ(capture.BatchCount(), 0u);
	EXPECT_TRUE(capture.DrawCalls().Empty());
	EXPECT_FALSE(capture.AddDrawCall(a, 0, 3));
	EXPECT_EQ(capture.AddBatch(1, 3, false), 0u);
}

// A triangle naming a vertex its batch does not have is skipped and reported;
// the others are still drawn.
TEST(HostRaster, BadIndicesAreSkippedAndReported)
{
	QwHost::CTriangleCapture	capture;
	_AddMesh(capture, { { 0.0f, 0.0f, 0.5f }, { 16.0f, 0.0f, 0.5f }, { 0.0f, 16.0f, 0.5f } }, {}, { 0, 1, 2, 0, 1, 3 });
	QwHost::CRasterTarget	target;
	ASSERT_TRUE(target.Setup(16, 16));
	QwHost::SRasterStats	stats;
	EXPECT_FALSE(QwHost::Rasterise(capture, _PixelSpace(16, 16), target, &stats));
	EXPECT_EQ(stats.m_Triangles, 2u);
	EXPECT_EQ(stats.m_BadTriangles, 1u);
	EXPECT_EQ(stats.m_Fragments, 120u);		// the upper-left half: the diagonal is a right edge, its centres not taken
}

TEST(HostRaster, TargetSizesAndEightBitStore)
{
	QwHost::CRasterTarget	target;
	EXPECT_FALSE(target.Setup(0, 4));
	EXPECT_FALSE(target.Setup(4, QwHost::CRasterTarget::kMaxSide + 1));
	EXPECT_EQ(target.Width(), 0u);
	ASSERT_TRUE(target.Setup(3, 2));
	TArray<u8>	bytes;
	ASSERT_TRUE(target.StoreRGBA8(bytes));
	EXPECT_EQ(bytes.Count(), 24u);
	EXPECT_EQ(bytes[0], 0);
	EXPECT_EQ(bytes[3], 255);

	struct SCase { float m_Value; u8 m_Byte; };
	const SCase	cases[] =
	{
		{ 0.5f, 128 }, { 0.25f, 64 }, { 127.0f / 255.0f, 127 }, { 1.0f, 255 }, { 0.0f, 0 },
		{ 1.5f, 255 }, { -0.5f, 0 }, { std::nanf(""), 0 }, { -kFloatInfinity, 0 }, { kFloatInfinity, 255 },
		{ 0.998f, 254 }, { 0.002f, 1 }, { 0.0019f, 0 },
	};
	for (const SCase &c : cases)
		EXPECT_EQ(QwHost::StoreUnorm8(c.m_Value), c.m_Byte) << c.m_Value;
}
