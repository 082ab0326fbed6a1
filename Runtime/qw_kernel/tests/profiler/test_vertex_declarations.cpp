/*
 * Checks the predefined vertex layouts and the container that holds their stream codes. One test
 * walks the standard table against literal codes, decoding each code through the helpers and
 * looking streams up by semantic. The other builds declarations from unordered lists and follows
 * them through heap storage, copying and assignment. Both rely on codes being kept in ascending
 * order, which puts position first and makes equality independent of the order given.
 */
#include "kr_vertex_declaration.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Flarewisp;

namespace
{
	// Read by a static initialiser of this file: the tables exist before main.
	const u32	g_PositionCodeAtLoad = VertexDeclarations::Standard(VertexDeclarations::PositionAligned).Code(0);
}

TEST(VertexDeclarationTest, TheTwentyStandardLayouts)
{
	// Layouts come in pairs, plain then aligned. The aligned code has 0x80 added for position,
	// normal and tangent, as in 0x11E and 0x19E, while 0x41F and 0x51D stay the same.
	const std::vector<std::vector<u32>>	expected =
	{
		{ 0x11E }, { 0x19E },
		{ 0x11E, 0x51D }, { 0x19E, 0x51D },
		{ 0x11E, 0x41F }, { 0x19E, 0x41F },
		{ 0x11E, 0x41F, 0x51D }, { 0x19E, 0x41F, 0x51D },
		{ 0x11E, 0x25E }, { 0x19E, 0x2DE },
		{ 0x11E, 0x25E, 0x41F }, { 0x19E, 0x2DE, 0x41F },
		{ 0x11E, 0x25E, 0x51D }, { 0x19E, 0x2DE, 0x51D },
		{ 0x11E, 0x25E, 0x35F, 0x51D }, { 0x19E, 0x2DE, 0x3DF, 0x51D },
		{ 0x11E, 0x25E, 0x41F, 0x51D }, { 0x19E, 0x2DE, 0x41F, 0x51D },
		{ 0x11E, 0x25E, 0x35F, 0x41F, 0x51D }, { 0x19E, 0x2DE, 0x3DF, 0x41F, 0x51D },
	};
	// A size mismatch must stop the test here, because the loop below indexes expected by the
	// table's own count.
	ASSERT_EQ(expected.size(), size_t(VertexDeclarations::kStandardCount));
	// Initialisation order across source files is unspecified, so a table filled at run time could
	// still have been zero when this value was read.
	EXPECT_EQ(g_PositionCodeAtLoad, 0x19Eu);
	EXPECT_EQ(g_InvalidVertexStreamIndex, 0xFFFFFFFFu);
	for (u32 i = 0; i < VertexDeclarations::kStandardCount; ++i)
	{
		SCOPED_TRACE(i);
		const SVertexDeclaration	&decl = VertexDeclarations::Standard(i);
		ASSERT_EQ(decl.Count(), expected[i].size());
		EXPECT_FALSE(decl.OnHeap());
		for (u32 c = 0; c < decl.Count(); ++c)
		{
			const u32	code = decl.Code(c);
			EXPECT_EQ(code, expected[i][c]);
			EXPECT_EQ(VertexStreamCode::FormatType(code), 7u);
			EXPECT_EQ(VertexStreamCode::ComponentSize(code), 4u);
			const u32	semantic = VertexStreamCode::Semantic(code);
			// Aligned forms (odd index) align exactly their position, normal and tangent.
			const bool	alignable = semantic <= VertexSemantic_Tangent;
			EXPECT_EQ(VertexStreamCode::IsAligned(code), alignable && (i & 1) != 0);
		}
		EXPECT_EQ(VertexStreamCode::Semantic(decl.Code(0)), u32(VertexSemantic_Position));
		EXPECT_EQ(decl.FindStream(VertexSemantic_Position), 0u);
	}
	const SVertexDeclaration	&full = VertexDeclarations::Standard(VertexDeclarations::PositionNormalTangentColorTexcoord);
	EXPECT_EQ(full.FindStream(VertexSemantic_Color), 3u);
	// Index 2 is the tangent, 0x35F.
	EXPECT_EQ(VertexStreamCode::ComponentCount(full.Code(2)), 4u);
	EXPECT_EQ(VertexDeclarations::Standard(VertexDeclarations::Position).FindStream(VertexSemantic_Texcoord), g_InvalidVertexStreamIndex);
}

TEST(VertexDeclarationTest, BuildingSortsTheCodes)
{
	const SVertexDeclaration	unordered = { 0x51D, 0x11E };
	EXPECT_EQ(unordered.Code(0), 0x11Eu);
	EXPECT_EQ(unordered, VertexDeclarations::Standard(VertexDeclarations::PositionTexcoord));
	EXPECT_NE(unordered, VertexDeclarations::Standard(VertexDeclarations::PositionTexcoordAligned));

	// More than the inline room goes to the heap, sorted the same way; copies are deep.
	SVertexDeclaration	big = { 0x61D, 0x51D, 0x41F, 0x35F, 0x25E, 0x11E, 0x71D, 0x81D };
	// Eight codes exceed the inline room, while the five of the largest standard layout fit.
	EXPECT_TRUE(big.OnHeap());
	ASSERT_EQ(big.Count(), 8u);
	for (u32 i = 1; i < big.Count(); ++i)
		EXPECT_LT(big.Code(i - 1), big.Code(i));
	SVertexDeclaration	copy = big;
	// Assigning a two-code declaration must bring big back to inline storage without disturbing
	// the heap block of copy.
	big = unordered;
	EXPECT_FALSE(big.OnHeap());
	EXPECT_EQ(copy.Count(), 8u);
	EXPECT_EQ(copy.Code(7), 0x81Du);
#ifdef __clang__
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wself-assign-overloaded"
#endif
	// An assignment that released its own storage before reading the source would lose the codes
	// here.
	copy = copy;
#ifdef __clang__
#pragma clang diagnostic pop
#endif
	EXPECT_EQ(copy.Code(0), 0x11Eu);
}
