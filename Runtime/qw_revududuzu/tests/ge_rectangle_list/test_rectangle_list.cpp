// Atlas text and grids: rectangles in their three forms, ignorable lines and
// line ends, malformed lines, trimming outlines and the vertex-count rule.
#include "ge_rectangle_list.h"
#include "qw_test_env.h"

#include <gtest/gtest.h>

#include <string>

using namespace Flarewisp;

namespace
{
	struct SParsed
	{
		PRectangleList	m_List = Mem::New<CRectangleList>();
		bool			m_Ok = false;
		std::string		m_Errors;
	};

	SParsed	Parse(const std::string &text)
	{
		SParsed			p;
		CMessageStream	messages;
		p.m_Ok = CRectangleList::_ParseAtlasText(CStringView(text.data(), u32(text.size())), *p.m_List, messages);
		for (u32 i = 0; i < messages.Count(); ++i)
			p.m_Errors += std::string(messages[i].m_Text.Str()) + ";";
		return p;
	}

	void	ExpectEmpty(const CRectangleList &list)
	{
		EXPECT_EQ(list.RectangleCount(), 0u);
		EXPECT_EQ(list.m_Corners.Count(), 0u);
		EXPECT_EQ(list.m_TrimmedVertexCount, 0u);
		EXPECT_EQ(list.m_TrimmedVertices.Count(), 0u);
		EXPECT_EQ(list.m_TrimmedVerticesBlended.Count(), 0u);
	}

	bool	SameRects(const CRectangleList &a, const CRectangleList &b)
	{
		if (a.RectangleCount() != b.RectangleCount() || a.RawData().Count() != b.RawData().Count())
			return false;
		for (u32 i = 0; i < a.RawData().Count(); ++i)
			if (a.RawData()[i] != b.RawData()[i])
				return false;
		return true;
	}
}

TEST(RectangleList, RectanglesInTheirThreeForms)
{
	const SParsed	p = Parse("0,0,0.5,0.5\n1,1,0.5,0.5\n");
	ASSERT_TRUE(p.m_Ok);
	const CRectangleList	&l = *p.m_List;
	ASSERT_EQ(l.RectangleCount(), 2u);
	const CRectangleList::SCorners	&c = l.m_Corners[1];
	EXPECT_EQ(c.m_Corners[0], CFloat2(0.5f, 1.0f));
	EXPECT_EQ(c.m_Corners[1], CFloat2(1.0f, 1.0f));
	EXPECT_EQ(c.m_Corners[2], CFloat2(1.0f, 0.5f));
	EXPECT_EQ(c.m_Corners[3], CFloat2(0.5f, 0.5f));
	EXPECT_EQ(l.m_Rects[1], CFloat4(0.5f, 0.5f, 0.5f, 0.5f));

	// Raw block: header, then the records; 16-byte aligned.
	const TMemoryView<const u32>	raw = l.RawData();
	ASSERT_EQ(raw.Count(), 12u);
	EXPECT_EQ(reinterpret_cast<ureg>(raw.Data()) % 16, 0u);
	EXPECT_EQ(raw[0], 2u);
	EXPECT_EQ(raw[1], 0u);
	EXPECT_EQ(raw[2], 0u);
	float	f;
	memcpy(&f, &raw[8], 4);
	EXPECT_EQ(f, 0.5f);

	// Ignorable lines and line-end conventions change nothing.
	for (const char *text : { "# atlas\n\n0,0,0.5,0.5\r\n   \t\n\t# x\r1,1,0.5,0.5", "0,0,0.5,0.5\r\r\r1,1,0.5,0.5\r\n\r\n", "  0 , 0 ,\t0.5, 0.5 extra words\n1,1,0.5,0.5 # trailing" })
	{
		const SParsed	q = Parse(text);
		EXPECT_TRUE(q.m_Ok) << text;
		EXPECT_TRUE(SameRects(*q.m_List, l)) << text;
	}

	// No rectangle line at all: an empty list, and success.
	const SParsed	comments = Parse("# nothing\n#here\n");
	EXPECT_TRUE(comments.m_Ok);
	ExpectEmpty(*comments.m_List);
}

TEST(RectangleList, MalformedLinesFailTheWholeFile)
{
	for (const char *text : { "0,0,0.5,0.5\n0,0,1", "0,0,1,", "0,0,1,\n", "0;0;1;1", "0,0,1,1\nx,0,1,1", "0,0,1,1 | 0.1,", "0,0,1,1 | 0.1 0.2", "0,0,1,1 | 0.1,0.2, x" })
	{
		const SParsed	p = Parse(text);
		EXPECT_FALSE(p.m_Ok) << text;
		EXPECT_EQ(p.m_Errors, "corrupt file;") << text;
		ExpectEmpty(*p.m_List);
	}
}

TEST(RectangleList, TrimmingOutlines)
{
	// One outline set per line: k from the first one; a trailing ',' is allowed.
	const SParsed	one = Parse("0,0,0.5,0.5 | 0.1,0.1, 0.4,0.1, 0.4,0.4,\n0.5,0.5,1,1 | 0.6,0.6, 0.9,0.6, 0.9,0.9\n");
	ASSERT_TRUE(one.m_Ok) << one.m_Errors;
	const CRectangleList	&l = *one.m_List;
	EXPECT_EQ(l.m_TrimmedVertexCount, 3u);
	ASSERT_EQ(l.m_TrimmedVertices.Count(), 6u);
	EXPECT_TRUE(l.m_TrimmedVertices[4].Equals(CFloat2(0.9f, 0.6f), 1e-6f));
	EXPECT_EQ(l.m_TrimmedVerticesBlended.Count(), 0u);
	EXPECT_EQ(l.RawData()[1], 3u);
	EXPECT_EQ(l.RawData()[2], 0u);
	EXPECT_EQ(l.RawData().Count(), 4u + 8u + 12u);
	EXPECT_EQ(reinterpret_cast<const u32*>(l.m_TrimmedVertices.Data()), l.RawData().Data() + 12);

	// Two sets per line (frame blending), the baker's layout.
	const SParsed	two = Parse("0.000,\t0.000,\t0.500,\t0.500\t|\t 0.100000,0.100000,\t 0.400000,0.100000\t|\t 0.200000,0.200000,\t 0.300000,-0.300000\n");
	ASSERT_TRUE(two.m_Ok) << two.m_Errors;
	EXPECT_EQ(two.m_List->RawData()[1], 2u);
	EXPECT_EQ(two.m_List->RawData()[2], 2u);
	ASSERT_EQ(two.m_List->m_TrimmedVerticesBlended.Count(), 2u);
	EXPECT_TRUE(two.m_List->m_TrimmedVerticesBlended[1].Equals(CFloat2(0.3f, -0.3f), 1e-6f));

	// A later set whose count differs from the first line's k fails the file.
	QwTest::CScopedCapture	capture;
	const SParsed	mismatch = Parse("0,0,0.5,0.5 | 0.1,0.1, 0.4,0.1, 0.4,0.4\n0.5,0.5,1,1 | 0.6,0.6, 0.9,0.6\n");
	EXPECT_FALSE(mismatch.m_Ok);
	EXPECT_EQ(mismatch.m_Errors, "corrupt file;");
	ExpectEmpty(*mismatch.m_List);
	bool	logged = false;
	for (const std::string &t : capture->Texts())
		logged |= t == "Trimming data is corrupt: atlas does not contain the same number of vertices (2 vs 3).";
	EXPECT_TRUE(logged);

	// Only the file's first line sets k: after a comment first line, or with an
	// empty first set, sets of any count are read and stored, the header's
	// outline words stay 0 and the rectangles draw untrimmed.
	const struct { const char *m_Text; u32 m_Vertices; }	unchecked[] =
	{
		{ "# baked\n0,0,0.5,0.5 | 0.1,0.1, 0.4,0.1, 0.4,0.4\n0.5,0.5,1,1 | 0.6,0.6, 0.9,0.6\n", 5 },
		{ "0,0,0.5,0.5 |\n0.5,0.5,1,1 | 0.6,0.6, 0.9,0.6, 0.9,0.9, 0.6,0.9\n", 4 },
	};
	for (const auto &c : unchecked)
	{
		const char		*text = c.m_Text;
		const SParsed	p = Parse(text);
		ASSERT_TRUE(p.m_Ok) << text << p.m_Errors;
		EXPECT_EQ(p.m_List->RectangleCount(), 2u) << text;
		EXPECT_EQ(p.m_List->m_TrimmedVertexCount, 0u) << text;
		EXPECT_EQ(p.m_List->RawData()[1], 0u) << text;
		EXPECT_EQ(p.m_List->RawData()[2], 0u) << text;
		EXPECT_EQ(p.m_List->m_TrimmedVertices.Count(), c.m_Vertices) << text;
	}

	// Outlines on some rectangles only cannot be indexed per rectangle: the
	// rectangles load, without outlines, and a warning says so.
	capture->Clear();
	for (const char *text : { "0,0,0.5,0.5 | 0.1,0.1, 0.4,0.1\n0.5,0.5,1,1\n", "0,0,0.5,0.5 | 0.1,0.1 | 0.2,0.2\n0.5,0.5,1,1 | 0.6,0.6\n" })
	{
		const SParsed	p = Parse(text);
		ASSERT_TRUE(p.m_Ok) << text << p.m_Errors;
		EXPECT_EQ(p.m_List->RectangleCount(), 2u) << text;
		EXPECT_EQ(p.m_List->m_TrimmedVertexCount, 0u) << text;
		EXPECT_EQ(p.m_List->m_TrimmedVertices.Count(), 0u) << text;
		EXPECT_EQ(p.m_List->m_TrimmedVerticesBlended.Count(), 0u) << text;
		EXPECT_EQ(p.m_List->RawData()[1], 0u) << text;
		EXPECT_EQ(p.m_List->RawData().Count(), 12u) << text;
	}
	ASSERT_EQ(capture->Texts().size(), 2u);
	EXPECT_NE(capture->Texts()[0].find("Trimming data does not cover every rectangle"), std::string::npos);
}

TEST(RectangleList, Grids)
{
	PRectangleList	grid = CRectangleList::CreateFromSubdivisions(CUint2(4, 2));
	ASSERT_NE(grid, nullptr);
	ASSERT_EQ(grid->RectangleCount(), 8u);
	EXPECT_EQ(grid->m_Rects[5], CFloat4(0.25f, 0.5f, 0.25f, 0.5f));
	EXPECT_EQ(grid->m_Corners[5].m_Corners[0], CFloat2(0.25f, 1.0f));
	EXPECT_EQ(grid->m_Corners[5].m_Corners[2], CFloat2(0.5f, 0.5f));
	EXPECT_EQ(grid->RawData()[0], 8u);
	EXPECT_EQ(grid->RawData().Count(), 36u);
	EXPECT_EQ(grid->m_TrimmedVertexCount, 0u);

	EXPECT_EQ(CRectangleList::CreateFromSubdivisions(CUint2(0, 5)), nullptr);
	EXPECT_EQ(CRectangleList::CreateFromSubdivisions(CUint2(5, 0)), nullptr);
	EXPECT_EQ(CRectangleList::CreateFromSubdivisions(CUint2(0x10000, 0x10001)), nullptr);	// 32-bit product overflows
}
