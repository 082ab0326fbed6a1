// Vertex declarations: insertion by semantic, set operations, flag-based
// stream look-ups and the interleaved and split layouts.
#include "kr_vertex_declaration.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Flarewisp;

namespace
{
	std::vector<u32>	Codes(const SVertexDeclaration &d) { return std::vector<u32>(d.Codes(), d.Codes() + d.Count()); }
	u32		Offset(const SVertexDeclaration &d, u32 i) { return u32(d.StreamOffsetAndStride(i)); }
	u32		Stride(const SVertexDeclaration &d, u32 i) { return u32(d.StreamOffsetAndStride(i) >> 32); }
}

TEST(VertexDeclarationLayout, InsertBySemantic)
{
	SVertexDeclaration	d;
	EXPECT_TRUE(d.InsertCode(0x11E));
	EXPECT_TRUE(d.InsertCode(0x11E));			// the same code: nothing changes
	EXPECT_FALSE(d.InsertCode(0x19E));			// Position in a slot: another code of that semantic
	EXPECT_EQ(Codes(d), (std::vector<u32>{ 0x11E }));

	// Seven insertions in any order: sorted, on the heap from the seventh.
	for (u32 code : { 0x81Du, 0x51Du, 0x25Eu, 0x61Du, 0x41Fu })
		ASSERT_TRUE(d.InsertCode(code));
	EXPECT_FALSE(d.OnHeap());
	ASSERT_TRUE(d.InsertCode(0x35F));
	ASSERT_TRUE(d.InsertCode(0x71D));
	EXPECT_TRUE(d.OnHeap());
	EXPECT_EQ(Codes(d), (std::vector<u32>{ 0x11E, 0x25E, 0x35F, 0x41F, 0x51D, 0x61D, 0x71D, 0x81D }));
	EXPECT_TRUE(d.IsStrictlySorted());
	EXPECT_EQ(d.LayoutFlags(), 0x3Eu);

	const SVertexDeclaration	twice = { 0x11E, 0x11E };		// built from codes: both kept
	EXPECT_EQ(twice.Count(), 2u);
	EXPECT_FALSE(twice.IsStrictlySorted());
}

TEST(VertexDeclarationLayout, FindStream)
{
	const SVertexDeclaration	pct = { 0x51D, 0x41F, 0x11E };
	EXPECT_EQ(pct.FindStream(VertexSemantic_Texcoord), 2u);
	EXPECT_EQ(pct.FindStream(VertexSemantic_Color), 1u);
	EXPECT_EQ(pct.FindStream(VertexSemantic_Normal), g_InvalidVertexStreamIndex);
	EXPECT_EQ(pct.FindStream(VertexSemantic_Invalid), g_InvalidVertexStreamIndex);
	const SVertexDeclaration	user = { 0x11E, 0x91D, 0x71D };
	EXPECT_EQ(user.FindStream(9), 2u);
	EXPECT_EQ(user.FindCode(7), 1u);
	EXPECT_EQ(user.FindStream(8), g_InvalidVertexStreamIndex);
}

TEST(VertexDeclarationLayout, SetOperations)
{
	const SVertexDeclaration	a = { 0x11E, 0x25E, 0x51D };
	const SVertexDeclaration	b = { 0x19E, 0x41F, 0x51D, 0x71D };
	SVertexDeclaration	out = { 0x61D };
	ASSERT_TRUE(a.Intersect(b, out));
	EXPECT_EQ(Codes(out), (std::vector<u32>{ 0x19E, 0x51D }));		// the other's codes, emptied first
	SVertexDeclaration	u;
	ASSERT_TRUE(SVertexDeclaration::Union(a, b, u));
	EXPECT_EQ(Codes(u), (std::vector<u32>{ 0x11E, 0x25E, 0x41F, 0x51D, 0x71D }));	// a's Position wins
	SVertexDeclaration	m = b;
	ASSERT_TRUE(m.Merge(a));
	EXPECT_EQ(Codes(m), (std::vector<u32>{ 0x19E, 0x25E, 0x41F, 0x51D, 0x71D }));
}

TEST(VertexDeclarationLayout, InterleavedAndSplitLayouts)
{
	SVertexDeclaration	d;
	const u32	plain[3] = { 0x11E, 0x25E, 0x51D };
	ASSERT_TRUE(d.Setup(TMemoryView<const u32>(plain, 3), true, 100));
	EXPECT_TRUE(d.IsInterleaved());
	EXPECT_EQ(Offset(d, 0), 0u);
	EXPECT_EQ(Offset(d, 1), 12u);
	EXPECT_EQ(Offset(d, 2), 24u);
	EXPECT_EQ(d.VertexSize(), 32u);
	EXPECT_EQ(Stride(d, 1), 32u);
	EXPECT_EQ(d.LayoutFlags(), 1u | (1u << 1) | (1u << 2) | (1u << 5));

	const u32	slotted[3] = { 0x19E, 0x2DE, 0x51D };
	ASSERT_TRUE(d.Setup(TMemoryView<const u32>(slotted, 3), true, 100));
	EXPECT_EQ(Offset(d, 1), 16u);
	EXPECT_EQ(Offset(d, 2), 32u);
	EXPECT_EQ(d.VertexSize(), 48u);			// 40, rounded up: a code has bit 7
	EXPECT_EQ(SVertexDeclaration::ElementSize(0x19E), 16u);
	EXPECT_EQ(SVertexDeclaration::ElementSize(0x11E), 12u);

	// Split, capacity 3: Position F32x3 and Color U8x4 in 16-byte aligned blocks.
	const u32	split[2] = { 0x403, 0x11E };
	ASSERT_TRUE(d.Setup(TMemoryView<const u32>(split, 2), false, 3));
	EXPECT_FALSE(d.IsInterleaved());
	EXPECT_EQ(Offset(d, 0), 0u);
	EXPECT_EQ(Offset(d, 1), 48u);
	EXPECT_EQ(Stride(d, 0), 12u);
	EXPECT_EQ(Stride(d, 1), 4u);
	EXPECT_EQ(d.VertexSize(), 64u);
	d.SetVertexCount(10);
	EXPECT_EQ(d.VertexCount(), 3u);
	d.SetVertexCapacity(0);
	EXPECT_EQ(d.VertexSize(), 0u);
	EXPECT_EQ(d.VertexCount(), 0u);
	d.SetVertexCapacity(3);
	d.SetInterleaved(true);
	EXPECT_EQ(d.VertexSize(), 16u);
	ASSERT_TRUE(d.Setup(d, false, 3));		// its own codes
	EXPECT_EQ(d.VertexSize(), 64u);

	// Copies carry the layout; equality looks at the codes only.
	const SVertexDeclaration	copy = d;
	EXPECT_EQ(copy.VertexSize(), 64u);
	EXPECT_EQ(copy.VertexCapacity(), 3u);
	const SVertexDeclaration	bare = { 0x11E, 0x403 };
	EXPECT_EQ(copy, bare);
	EXPECT_EQ(SVertexDeclaration().VertexSize(), 0u);
}
