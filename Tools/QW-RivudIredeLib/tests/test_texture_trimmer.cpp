// The trimmer hull (convex ring, reductions) and the texture trimmer (masks,
// frame outlines, blending, frames outside the image, the atlas text).
#include "generator_test_world.h"

#include "RivudIrede_TextureTrimmer.h"

#include <cmath>
#include <cstring>

using namespace QwBakerTest;

namespace
{
	std::vector<CFloat2>	Ring(const CTrimmerHull &hull)
	{
		TArray<CFloat2>	ring;
		hull.CopyRing(ring);
		return std::vector<CFloat2>(ring.begin(), ring.end());
	}

	CTrimmerHull	HullOf(std::initializer_list<CFloat2> points, const CFloat2 &boxMin = CFloat2(-100.0f), const CFloat2 &boxMax = CFloat2(100.0f))
	{
		CTrimmerHull	hull;
		for (const CFloat2 &p : points)
			EXPECT_TRUE(hull.AddVertex(p));
		hull.SetBounds(boxMin, boxMax);
		return hull;
	}

	// A regular polygon of n vertices (a clockwise ring on the image).
	CTrimmerHull	Circle(u32 n, float radius, const CFloat2 &boxMin = CFloat2(-100.0f), const CFloat2 &boxMax = CFloat2(100.0f))
	{
		CTrimmerHull	hull;
		for (u32 i = 0; i < n; ++i)
		{
			const float	a = 6.2831853f * float(i) / float(n);
			EXPECT_TRUE(hull.AddVertex(CFloat2(radius * cosf(a), radius * sinf(a))));
		}
		hull.SetBounds(boxMin, boxMax);
		return hull;
	}

	// p inside the convex polygon (either winding; repeated vertices allowed).
	bool	Encloses(const std::vector<CFloat2> &polygon, const CFloat2 &p, float epsilon = 1e-3f)
	{
		bool	negative = false;
		bool	positive = false;
		for (size_t i = 0; i < polygon.size(); ++i)
		{
			const CFloat2	&a = polygon[i];
			const CFloat2	&b = polygon[(i + 1) % polygon.size()];
			const float	cross = (b.x() - a.x()) * (p.y() - a.y()) - (b.y() - a.y()) * (p.x() - a.x());
			negative |= cross < -epsilon;
			positive |= cross > epsilon;
		}
		return !(negative && positive);
	}

	std::vector<CFloat2>	Reduce(CTrimmerHull &hull, u32 budget, u32 optimization, u32 limit)
	{
		std::vector<CFloat2>	out(budget, CFloat2(7.0f));
		const TMemoryView<CFloat2>	view(out.data(), budget);
		EXPECT_TRUE(optimization == 0 ? hull.Relax(view) : hull.Optimize(view, limit, optimization == 2));
		return out;
	}

	PImage	MakeImage(u32 w, u32 h, const std::vector<u8> &bgra)
	{
		PImage	image = Mem::New<CImage>();
		image->m_Format = CImage::Format_BGRA8;
		image->m_Frames.PushBack(CImageFrame());
		image->m_Frames[0].m_Maps.PushBack(CImageMap(CUint3(w, h, 1), CRefCountedMemoryBuffer::Alloc(u32(bgra.size()), 16, bgra.data(), u32(bgra.size()))));
		return image;
	}

	// An image of w x h transparent black texels but for the listed ones.
	PImage	MaskImage(u32 w, u32 h, std::initializer_list<std::pair<u32, u32>> texels, const u8 bgra[4] = nullptr)
	{
		static const u8	kWhite[4] = { 255, 255, 255, 255 };
		std::vector<u8>	pixels(u64(w) * h * 4, 0);
		for (const auto &t : texels)
			memcpy(&pixels[(u64(t.second) * w + t.first) * 4], bgra != nullptr ? bgra : kWhite, 4);
		return MakeImage(w, h, pixels);
	}

	CRectangleList::SCorners	Frame(float x0, float y0, float x1, float y1)
	{
		CRectangleList::SCorners	c;
		c.m_Corners[0] = CFloat2(x0, y1);
		c.m_Corners[1] = CFloat2(x1, y1);
		c.m_Corners[2] = CFloat2(x1, y0);
		c.m_Corners[3] = CFloat2(x0, y0);
		return c;
	}

	const CUint4	kAllLanes(255, 255, 255, 255);

	std::vector<CFloat2>	Outline(const CTrimmerHull &hull) { return std::vector<CFloat2>(hull.m_Output.begin(), hull.m_Output.end()); }

	class TextureTrimmer : public CGeneratorTest {};
}

//----------------------------------------------------------------------------
// The hull.

TEST(TrimmerHull, ConvexRingFromPoints)
{
	// Inside, duplicate and on-edge points change nothing; the ring is clockwise on the image.
	CTrimmerHull	hull = HullOf({ CFloat2(0, 0), CFloat2(4, 0), CFloat2(4, 4), CFloat2(0, 4), CFloat2(2, 2), CFloat2(4, 4), CFloat2(2, 0) });
	const std::vector<CFloat2>	ring = Ring(hull);
	ASSERT_EQ(ring.size(), 4u);
	for (size_t i = 0; i < 4; ++i)
	{
		const CFloat2	&a = ring[i], &b = ring[(i + 1) % 4], &c = ring[(i + 2) % 4];
		EXPECT_GE((b.x() - a.x()) * (c.y() - a.y()) - (b.y() - a.y()) * (c.x() - a.x()), 0.0f);
	}
	// A point outside replaces the vertices it sees past.
	EXPECT_TRUE(hull.AddVertex(CFloat2(8, 2)));
	EXPECT_EQ(Ring(hull).size(), 5u);
	EXPECT_TRUE(hull.AddVertex(CFloat2(20, 2)));
	EXPECT_EQ(Ring(hull).size(), 5u);

	// Collinear vertices go, down to a single one.
	CTrimmerHull	line = HullOf({ CFloat2(0, 0), CFloat2(1, 0), CFloat2(2, 0), CFloat2(2, 2), CFloat2(0, 2) });
	line.RemoveCollinearVertices();
	EXPECT_EQ(Ring(line).size(), 4u);
	CTrimmerHull	pair = HullOf({ CFloat2(0, 0), CFloat2(1, 0) });
	pair.RemoveCollinearVertices();
	EXPECT_EQ(pair.VertexCount(), 1u);
}

TEST(TrimmerHull, FewEdgesComeBackFilledUp)
{
	// Four edges and a budget of 8: the outline itself, then repeats of its
	// last vertex; the brute force runs against the ring.
	const std::vector<CFloat2>	square = { CFloat2(0, 0), CFloat2(2, 0), CFloat2(2, 2), CFloat2(0, 2) };
	for (u32 optimization : { 0u, 1u, 2u })
	{
		CTrimmerHull			hull = HullOf({ square[0], square[1], square[2], square[3] });
		const std::vector<CFloat2>	ring = Ring(hull);
		const std::vector<CFloat2>	out = Reduce(hull, 8, optimization, 160000);
		std::vector<CFloat2>	expected = ring;
		if (optimization != 0)
			std::reverse(expected.begin(), expected.end());
		expected.resize(8, expected.back());
		EXPECT_EQ(out, expected) << optimization;
	}
	CTrimmerHull	empty;
	EXPECT_EQ(Reduce(empty, 5, 2, 160000), std::vector<CFloat2>(5, CFloat2(0.0f)));
	EXPECT_EQ(Reduce(empty, 5, 0, 160000), std::vector<CFloat2>(5, CFloat2(0.0f)));
}

TEST(TrimmerHull, ReductionsEncloseTheOutline)
{
	// A 24-gon to 6 vertices: every strategy encloses every ring vertex and
	// stays in the box; the exhaustive search is never worse than the greedy one.
	const u32	budget = 6;
	struct SCase { u32 m_Optimization; u32 m_Limit; };
	const SCase	kCases[] = { { 0, 0 }, { 1, 200000000 }, { 1, 0 }, { 2, 1000 }, { 2, 0 } };
	std::vector<float>	areas;
	for (const SCase &c : kCases)
	{
		CTrimmerHull	hull = Circle(24, 10.0f, CFloat2(-12.0f), CFloat2(12.0f));
		const std::vector<CFloat2>	ring = Ring(hull);
		const std::vector<CFloat2>	out = Reduce(hull, budget, c.m_Optimization, c.m_Limit);
		for (const CFloat2 &p : ring)
			EXPECT_TRUE(Encloses(out, p)) << c.m_Optimization << "/" << c.m_Limit;
		for (const CFloat2 &p : out)
			EXPECT_TRUE(CTrimmerHull::IsInsideBox(p, CFloat2(-12.0f), CFloat2(12.0f)));
		areas.push_back(CTrimmerHull::FanArea(out.data(), budget));
	}
	EXPECT_LE(areas[1], areas[0]);
	// A limit of 0 relaxes (brute force) or samples nothing (hybrid): the relaxation's own result.
	EXPECT_EQ(areas[2], areas[0]);
	EXPECT_EQ(areas[4], areas[0]);
	EXPECT_LE(areas[3], areas[0]);
	EXPECT_EQ(CTrimmerHull::ProblemSpace(24, 6), 134596u);
	EXPECT_EQ(CTrimmerHull::ProblemSpace(1024, 512), ~u64(0));
}

TEST(TrimmerHull, MonteCarloIsReproducible)
{
	std::vector<CFloat2>	first;
	for (int run = 0; run < 2; ++run)
	{
		CTrimmerHull	hull = Circle(40, 10.0f, CFloat2(-14.0f), CFloat2(14.0f));
		const std::vector<CFloat2>	out = Reduce(hull, 8, 2, 5000);
		if (run == 0)
			first = out;
		else
			EXPECT_EQ(out, first);
	}
}

TEST(TrimmerHull, TightBoxFallsBackToTheBoundingRectangle)
{
	// No edge can be collapsed without leaving the box: the ring's bounds.
	CTrimmerHull	hull = Circle(16, 10.0f, CFloat2(-10.0f), CFloat2(10.0f));
	const std::vector<CFloat2>	out = Reduce(hull, 4, 0, 0);
	EXPECT_EQ(out, std::vector<CFloat2>({ CFloat2(-10.0f, -10.0f), CFloat2(10.0f, -10.0f), CFloat2(10.0f, 10.0f), CFloat2(-10.0f, 10.0f) }));
}

//----------------------------------------------------------------------------
// The trimmer.

TEST_F(TextureTrimmer, SignificantTexels)
{
	// One texel at (1, 2) of a 4 x 4 image: its four corners, in the frame's
	// normalised coordinates, whatever else the budget asks.
	static const u8	kBlue5[4] = { 5, 0, 0, 0 };
	static const u8	kRedOnly[4] = { 0, 0, 9, 0 };
	static const u8	kTransparentGreen[4] = { 0, 1, 0, 0 };
	struct SCase
	{
		const u8	*m_Texel;
		u8			m_Threshold;
		CUint4		m_Mask;
		bool		m_Counts;
	};
	const SCase	kCases[] =
	{
		{ kBlue5, 5, kAllLanes, false },			// equal to the threshold
		{ kBlue5, 4, kAllLanes, true },
		{ kTransparentGreen, 0, kAllLanes, true },	// transparent, with colour
		{ kRedOnly, 0, CUint4(255, 0, 0, 0), false },	// lane 0 meets the blue byte
		{ kRedOnly, 0, CUint4(0, 0, 1000, 0), true },	// lanes clamp to 255
	};
	const CRectangleList::SCorners	whole = Frame(0, 0, 1, 1);
	const std::vector<CFloat2>	corners = { CFloat2(-0.5f, 0.0f), CFloat2(0.0f, 0.0f), CFloat2(0.0f, 0.5f), CFloat2(-0.5f, 0.5f) };
	for (const SCase &c : kCases)
	{
		CTextureTrimmer	trimmer;
		CMessageStream	messages;
		ASSERT_TRUE(trimmer.Trim(MaskImage(4, 4, { { 1, 2 } }, c.m_Texel), false, 6, c.m_Threshold, 1, 160000, c.m_Mask,
								 CTextureTrimmer::CFrames(&whole, 1), messages));
		ASSERT_EQ(trimmer.Hulls().Count(), 1u);
		const std::vector<CFloat2>	out = Outline(trimmer.Hulls()[0]);
		ASSERT_EQ(out.size(), 6u);
		if (!c.m_Counts)
		{
			EXPECT_EQ(out, std::vector<CFloat2>(6, CFloat2(0.0f))) << int(c.m_Threshold);
			continue;
		}
		for (const CFloat2 &corner : corners)
			EXPECT_NE(std::find(out.begin(), out.begin() + 4, corner), out.begin() + 4) << corner.x() << "," << corner.y();
		EXPECT_EQ(out[4], out[3]);
		EXPECT_EQ(out[5], out[3]);
	}
}

TEST_F(TextureTrimmer, BudgetBelowFourIsFour)
{
	const CRectangleList::SCorners	whole = Frame(0, 0, 1, 1);
	for (u32 count : { 0u, 1u, 2u, 3u })
	{
		CTextureTrimmer	trimmer;
		CMessageStream	messages;
		ASSERT_TRUE(trimmer.Trim(MaskImage(8, 8, { { 2, 2 }, { 5, 6 } }), true, count, 0, 2, 160000, kAllLanes, CTextureTrimmer::CFrames(&whole, 1), messages));
		EXPECT_EQ(trimmer.VertexBudget(), 4u);
		EXPECT_EQ(trimmer.Hulls()[0].m_Output.Count(), 4u);
		EXPECT_EQ(trimmer.BlendedHulls()[0].m_Output.Count(), 4u);
	}
}

TEST_F(TextureTrimmer, BlendedLastFrameCoversTheFirst)
{
	// Two frames side by side; the first has a texel at its top left, the
	// second at its bottom right. The last frame's blended outline also
	// covers the first frame's texel (resampled onto it).
	const CRectangleList::SCorners	frames[2] = { Frame(0, 0, 0.5f, 1), Frame(0.5f, 0, 1, 1) };
	CTextureTrimmer	trimmer;
	CMessageStream	messages;
	ASSERT_TRUE(trimmer.Trim(MaskImage(16, 8, { { 0, 0 }, { 15, 7 } }), true, 8, 0, 2, 160000, kAllLanes, CTextureTrimmer::CFrames(frames, 2), messages));
	ASSERT_EQ(trimmer.BlendedHulls().Count(), 2u);
	for (u32 f = 0; f < 2; ++f)
	{
		const std::vector<CFloat2>	blended = Outline(trimmer.BlendedHulls()[f]);
		for (u32 g = 0; g < 2; ++g)
		{
			for (const CFloat2 &p : Outline(trimmer.Hulls()[g]))
				EXPECT_TRUE(Encloses(blended, p)) << "frame " << f << " covers " << g;
		}
	}
	// Unblended, each frame's outline is its own texel only.
	EXPECT_FALSE(Encloses(Outline(trimmer.Hulls()[1]), trimmer.Hulls()[0].m_Output[0]));
}

TEST_F(TextureTrimmer, FramesOutsideTheImageStayInsideTheMasks)
{
	// Frames partly or wholly outside, degenerate, inverted or not finite:
	// nothing reads outside the masks (asan), each outline has the budget, and
	// frames without texels inside the image give zeros.
	const CRectangleList::SCorners	frames[] =
	{
		Frame(-0.5f, -0.5f, 0.5f, 0.5f), Frame(0.75f, 0.75f, 1.5f, 1.5f), Frame(2, 2, 3, 3), Frame(-3, -3, -2, -2),
		Frame(0.25f, 0.25f, 0.25f, 0.75f), Frame(0.9f, 0.9f, 0.1f, 0.1f), Frame(NAN, 0, 1, 1), Frame(0, 0, INFINITY, 1),
		Frame(-1e30f, -1e30f, 1e30f, 1e30f), Frame(0, 0, 1, 1),
	};
	const u32	count = u32(sizeof(frames) / sizeof(frames[0]));
	std::vector<std::pair<u32, u32>>	all;
	std::vector<u8>	pixels(16 * 16 * 4, 255);
	for (u32 optimization : { 0u, 1u, 2u })
	{
		CTextureTrimmer	trimmer;
		CMessageStream	messages;
		ASSERT_TRUE(trimmer.Trim(MakeImage(16, 16, pixels), true, 8, 0, optimization, 5000, kAllLanes, CTextureTrimmer::CFrames(frames, count), messages));
		for (u32 f : { 2u, 3u, 4u, 6u, 7u })
		{
			EXPECT_EQ(Outline(trimmer.Hulls()[f]), std::vector<CFloat2>(8, CFloat2(0.0f))) << f;
			EXPECT_EQ(trimmer.Hulls()[f].m_Scale, CFloat2(0.0f)) << f;
		}
		// The visible parts of the frames, within their own boxes.
		for (u32 f : { 0u, 1u, 8u, 9u })
		{
			// (The huge frame's texels all round to one hull point.)
			if (f != 8)
			{
				EXPECT_NE(Outline(trimmer.Hulls()[f]), std::vector<CFloat2>(8, CFloat2(0.0f))) << f;
			}
			for (const CFloat2 &p : Outline(trimmer.Hulls()[f]))
				EXPECT_TRUE(p.x() >= -1.0f && p.x() <= 1.0f && p.y() >= -1.0f && p.y() <= 1.0f) << f << ": " << p.x() << "," << p.y();
		}
		TArray<char>	text;
		ASSERT_TRUE(trimmer.BuildAtlasText(CTextureTrimmer::CFrames(frames, count), text));
		EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), long(count));
		EXPECT_EQ(std::count(text.begin(), text.end(), '|'), long(2 * count));
	}
}

TEST_F(TextureTrimmer, AtlasTextIsExact)
{
	// One frame, one texel: the rectangle with 3 decimals, then the outline
	// (" " before coordinates >= 0) and the blended one.
	const CRectangleList::SCorners	frames[2] = { Frame(0, 0, 0.5f, 1), Frame(0.5f, 0, 1, 1) };
	CTextureTrimmer	trimmer;
	CMessageStream	messages;
	ASSERT_TRUE(trimmer.Trim(MaskImage(8, 4, { { 1, 2 } }), true, 4, 0, 1, 160000, kAllLanes, CTextureTrimmer::CFrames(frames, 2), messages));
	const std::string	path = m_World.Root() + "/atlas.qwat";
	ASSERT_TRUE(trimmer.WriteAtlasFile(&m_World.FileSystem(), CString(path.c_str()), CTextureTrimmer::CFrames(frames, 2), true));
	EXPECT_EQ(ReadFile(path),
			  "0.000,\t0.000,\t0.500,\t1.000\t|\t 0.000000, 0.000000,\t-0.500000, 0.000000,\t-0.500000, 0.500000,\t 0.000000, 0.500000"
			  "\t|\t 0.000000, 0.000000,\t-0.500000, 0.000000,\t-0.500000, 0.500000,\t 0.000000, 0.500000\n"
			  "0.500,\t0.000,\t1.000,\t1.000\t|\t 0.000000, 0.000000,\t 0.000000, 0.000000,\t 0.000000, 0.000000,\t 0.000000, 0.000000"
			  "\t|\t 0.000000, 0.000000,\t-0.500000, 0.000000,\t-0.500000, 0.500000,\t 0.000000, 0.500000\n");
	// The runtime reads it back with the same vertex count everywhere.
	CRectangleList	list;
	CMessageStream	readMessages;
	const std::string	text = ReadFile(path);
	ASSERT_TRUE(CRectangleList::_ParseAtlasText(CStringView(text.data(), u32(text.size())), list, readMessages));
	EXPECT_EQ(list.RectangleCount(), 2u);
	EXPECT_EQ(list.m_TrimmedVertexCount, 4u);

	// No frames: an empty file. Frames that disagree with the outlines: nothing written.
	CTextureTrimmer	none;
	ASSERT_TRUE(none.Trim(MaskImage(2, 2, {}), false, 8, 0, 2, 10, kAllLanes, CTextureTrimmer::CFrames(), messages));
	ASSERT_TRUE(none.WriteAtlasFile(&m_World.FileSystem(), CString(path.c_str()), CTextureTrimmer::CFrames(), true));
	EXPECT_TRUE(FileExists(path));
	EXPECT_EQ(ReadFile(path), "");
	EXPECT_FALSE(trimmer.WriteAtlasFile(&m_World.FileSystem(), CString(path.c_str()), CTextureTrimmer::CFrames(frames, 1), true));
	EXPECT_EQ(messages.Count(), 0u);
}

TEST_F(TextureTrimmer, ImagesWithoutASurfaceAreRefused)
{
	const CRectangleList::SCorners	whole = Frame(0, 0, 1, 1);
	PImage	empty = Mem::New<CImage>();
	empty->m_Format = CImage::Format_BC1;
	for (const PImage &image : { PImage(), empty })
	{
		CTextureTrimmer	trimmer;
		CMessageStream	messages;
		EXPECT_FALSE(trimmer.Trim(image, false, 8, 0, 2, 10, kAllLanes, CTextureTrimmer::CFrames(&whole, 1), messages));
		EXPECT_EQ(Messages(messages).size(), 1u);
		EXPECT_EQ(Messages(messages)[0].rfind("E:[TextureTrimmer]: failed converting source image from '", 0), 0u) << Messages(messages)[0];
	}
}
