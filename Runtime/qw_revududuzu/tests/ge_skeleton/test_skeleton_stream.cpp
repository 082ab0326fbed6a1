// The skeleton chunk: exact bytes, round trips with inline and heap child
// lists, names, other versions, every reject rule, frame conversion on read,
// and writes that cannot be represented or are cut short.
#include "frame_test_utils.h"
#include "skeleton_test_utils.h"

#include <string>

using namespace Flarewisp;
namespace { class CSkeletonStreamTest : public GeTest::CFrameTest {}; }
using GeTest::MakeBone;
using GeTest::MakeSkeleton;
using GeTest::SChunk;

namespace
{
	TMemoryView<const CString>	View(const TArray<CString> &table) { return table.View(); }

	// Copies up to Tell(), the bytes written so far, so the vector's size is the exact chunk
	// length.
	std::vector<u8>	Bytes(CDynamicMemoryStream &stream) { return std::vector<u8>(stream.Data(), stream.Data() + stream.Tell()); }

	// The two frames default to the same value, so a test that leaves them out reads the stored
	// numbers back unconverted.
	PSkeleton	Read(const std::vector<u8> &bytes, const TArray<CString> &table, ECoordinateFrame fileFrame = Right_Handed_Y_Up, ECoordinateFrame target = Right_Handed_Y_Up)
	{
		CConstMemoryStream	stream(bytes.data(), u32(bytes.size()));
		return CSkeleton::ReadFromStream(stream, View(table), fileFrame, target);
	}

	// Accepts the first `room` bytes, then writes nothing.
	class CShortStream : public CDynamicMemoryStream
	{
	public:
		explicit CShortStream(u64 room) : m_Room(room) {}
		// All or nothing per call: a write that does not fit stores no bytes and leaves m_Room as
		// it was, so a smaller write after it could still succeed. The writer therefore has to
		// notice the failed call itself.
		u64		Write(const void *source, u64 byteCount) override
		{
			if (byteCount > m_Room)
				return 0;
			m_Room -= byteCount;
			return CDynamicMemoryStream::Write(source, byteCount);
		}
	private:
		u64		m_Room;
	};

	TArray<CString>	Table(std::initializer_list<const char*> names)
	{
		TArray<CString>	t;
		for (const char *n : names)
			t.PushBack(CString(n));
		return t;
	}
}

TEST_F(CSkeletonStreamTest, ZeroBonesAndOtherVersions)
{
	PSkeleton	empty = MakeSkeleton({});
	ASSERT_NE(empty, nullptr);
	CDynamicMemoryStream	out;
	TArray<CString>			table;
	ASSERT_TRUE(empty->WriteToStream(out, View(table)));
	// An empty skeleton is just the header: the version byte, then a 24-bit bone count of zero.
	EXPECT_EQ(Bytes(out), (std::vector<u8>{ 1, 0, 0, 0 }));

	PSkeleton	back = Read(Bytes(out), table);
	ASSERT_NE(back, nullptr);
	EXPECT_EQ(back->BoneCount(), 0u);
	EXPECT_EQ(back->BindMatrices().Count(), 0u);
	EXPECT_EQ(back->InverseBindMatrices().Count(), 0u);

	// Version 2 is not an error: no bones.
	SChunk	v2;
	v2.Header(1, 2).Bone(0, kInvalidIndex, {});
	// A version other than 1 gives a valid skeleton without bones, not null, even though a
	// complete bone record follows the header.
	PSkeleton	other = Read(v2.m_Bytes, Table({ "root" }));
	ASSERT_NE(other, nullptr);
	EXPECT_EQ(other->BoneCount(), 0u);
}

TEST_F(CSkeletonStreamTest, RoundTripWithInlineAndHeapChildLists)
{
	const CQuaternion	q(0.1f, -0.2f, 0.3f, 0.927362f);
	// The root's four children and the five of "a" sit on either side of the inline capacity of
	// the child list. Two bones share the name "a", and two, the root and "d", are skinning bones.
	PSkeleton	s = MakeSkeleton({
		MakeBone("root", kInvalidIndex, { 1, 2, 3, 4 }, CFloat3(1, 2, 3), q, CFloat3(1, 2, 3), 1),
		MakeBone("a", 0, { 5, 6, 7, 8, 9 }, CFloat3(0, 1, 0)),
		MakeBone("b", 0, {}), MakeBone("c", 0, {}), MakeBone("d", 0, {}, CFloat3(), CQuaternion(), CFloat3(1.0f), 1),
		MakeBone("e", 1, {}), MakeBone("f", 1, {}), MakeBone("g", 1, {}), MakeBone("h", 1, {}), MakeBone("a", 1, {}) });
	ASSERT_NE(s, nullptr);
	EXPECT_FALSE(s->Bones()[0].m_Children.UsesHeap());
	EXPECT_TRUE(s->Bones()[1].m_Children.UsesHeap());

	TArray<CString>	table;
	// An entry already in the table keeps name indices from matching bone indices by accident. It
	// and the nine distinct names make 10.
	table.PushBack(CString("unrelated"));
	ASSERT_TRUE(s->GatherBoneNames(table));
	EXPECT_EQ(table.Count(), 10u);			// "a" twice in the bones, once in the table
	ASSERT_TRUE(s->GatherBoneNames(table));
	EXPECT_EQ(table.Count(), 10u);

	GeTest::CScopedAssertCounter	asserts;
	CDynamicMemoryStream	out;
	ASSERT_TRUE(s->WriteToStream(out, View(table)));
	EXPECT_EQ(asserts.Count(), 0u);
	// The header takes 4 bytes, a bone record 52 and each child index 4: 4 + 520 + 36 = 560 here.
	EXPECT_EQ(out.Tell(), 4u + 10u * 52u + 9u * 4u);

	PSkeleton	back = Read(Bytes(out), table);
	ASSERT_NE(back, nullptr);
	EXPECT_TRUE(*back == *s);
	for (u32 b = 0; b < s->BoneCount(); ++b)
	{
		const CSkeleton::SBone	&x = s->Bones()[b], &y = back->Bones()[b];
		EXPECT_EQ(x.m_Name, y.m_Name);
		EXPECT_EQ(x.m_Scale, y.m_Scale);
		EXPECT_EQ(x.m_IsSkinningBone, y.m_IsSkinningBone);
		ASSERT_EQ(x.m_Children.Count(), y.m_Children.Count());
		EXPECT_EQ(x.m_Children.UsesHeap(), y.m_Children.UsesHeap());
		for (u32 c = 0; c < x.m_Children.Count(); ++c)
			EXPECT_EQ(x.m_Children[c], y.m_Children[c]);
		for (u32 r = 0; r < 4; ++r)
			EXPECT_TRUE(s->BindMatrices()[b][r] == back->BindMatrices()[b][r]);
	}
	EXPECT_EQ(back->SkinningBoneCount(), 2u);
}

TEST_F(CSkeletonStreamTest, RejectedChunks)
{
	const TArray<CString>	table = Table({ "root", "a", "b" });
	struct SCase { const char *m_What; SChunk m_Chunk; };
	std::vector<SCase>	cases;
	// The returned reference points into the vector and dies when the next add() makes it grow, so
	// finish one chunk before adding another.
	auto add = [&cases](const char *what) -> SChunk & { cases.push_back(SCase{ what, SChunk() }); return cases.back().m_Chunk; };

	add("short header").U24(1);
	add("short record").Header(1).U32(0);
	add("name index equal to the table count").Header(1).Bone(3, kInvalidIndex, {});
	add("parent equal to the bone count").Header(2).Bone(0, kInvalidIndex, { 1 }).Bone(1, 2, {});
	{
		SChunk	&c = add("short child list");
		c.Header(2).Bone(0, kInvalidIndex, { 1 }).Bone(1, 0, {});
		// Keeps the header, bone 0's fixed 52 bytes and only half of its one 4-byte child index.
		c.m_Bytes.resize(4 + 52 + 2);
	}
	add("more bones than the bytes can hold").Header(3).Bone(0, kInvalidIndex, {}).Bone(1, 0, {});
	// At 52 bytes a bone this count would need over 870 million bytes, so the reader has to
	// compare it with the bytes left.
	add("a bone count far beyond the chunk").Header(0xFFFFFE).Bone(0, kInvalidIndex, {});
	{
		SChunk	&c = add("child count beyond the bone count");
		c.Header(2);
		// Written by hand with a child count of 3 in a skeleton of two bones. The three entries
		// are really present, so running out of bytes cannot be the reason for the refusal.
		c.U8(0); c.U24(0); c.U32(kInvalidIndex); c.U32(3);
		for (u32 i = 0; i < 10; ++i) c.F32(0.0f);
		for (u32 i = 0; i < 3; ++i) c.U32(1);
		c.Bone(1, 0, {});
	}
	{
		SChunk	&c = add("child count beyond the remaining bytes");
		c.Header(1);
		// One child in a skeleton of one bone does not exceed the bone count, but the chunk ends
		// right after the ten floats, where the index should be.
		c.U8(0); c.U24(0); c.U32(kInvalidIndex); c.U32(1);
		for (u32 i = 0; i < 10; ++i) c.F32(0.0f);
	}
	add("child index equal to the bone count").Header(2).Bone(0, kInvalidIndex, { 2 }).Bone(1, 0, {});
	add("the root as a child").Header(2).Bone(0, kInvalidIndex, { 1 }).Bone(1, 0, { 0 });
	add("two parents").Header(3).Bone(0, kInvalidIndex, { 1, 2 }).Bone(1, 0, { 2 }).Bone(2, 0, {});
	// Bone 1 leads to 2 and 2 back to 1, so bone 1 is listed by both 0 and 2.
	add("a cycle").Header(3).Bone(0, kInvalidIndex, { 1 }).Bone(1, 0, { 2 }).Bone(2, 1, { 1 });
	add("the same child twice, apart").Header(3).Bone(0, kInvalidIndex, { 1, 2, 1 }).Bone(1, 0, {}).Bone(2, 0, {});

	for (const SCase &c : cases)
		EXPECT_EQ(Read(c.m_Chunk.m_Bytes, table), nullptr) << c.m_What;

	// A repeat of the entry just before it is skipped, not rejected.
	SChunk	repeat;
	repeat.Header(2).Bone(0, kInvalidIndex, { 1, 1 }).Bone(1, 0, {});
	PSkeleton	s = Read(repeat.m_Bytes, table);
	ASSERT_NE(s, nullptr);
	// The repeat stays in the list; it is passed over only when the hierarchy is checked.
	EXPECT_EQ(s->Bones()[0].m_Children.Count(), 2u);
	// A root with parent 0xFFFFFFFF and a bone outside bone 0's subtree are accepted.
	SChunk	loose;
	loose.Header(2).Bone(0, kInvalidIndex, {}).Bone(1, kInvalidIndex, {});
	EXPECT_NE(Read(loose.m_Bytes, table), nullptr);
}

TEST_F(CSkeletonStreamTest, ReadingConvertsIntoTheTargetFrame)
{
	PSkeleton	s = MakeSkeleton({
		MakeBone("root", kInvalidIndex, { 1 }, CFloat3(1, 2, 3), CQuaternion(0.1f, 0.2f, 0.3f, 0.927362f), CFloat3(1, 2, 3)),
		MakeBone("a", 0, {}, CFloat3(4, 5, 6)),
		MakeBone("b", kInvalidIndex, {}, CFloat3(7, 8, 9)) });
	ASSERT_NE(s, nullptr);
	TArray<CString>	table;
	ASSERT_TRUE(s->GatherBoneNames(table));
	CDynamicMemoryStream	out;
	ASSERT_TRUE(s->WriteToStream(out, View(table)));
	const std::vector<u8>	bytes = Bytes(out);

	// The chunk does not store its frame, so the same bytes can be read as either one; the
	// fileFrame argument alone decides whether anything is converted.
	PSkeleton	same = Read(bytes, table, Right_Handed_Z_Up, Right_Handed_Z_Up);
	ASSERT_NE(same, nullptr);
	EXPECT_EQ(same->Frame(), Right_Handed_Z_Up);
	EXPECT_EQ(same->Bones()[0].m_Translation, CFloat3(1, 2, 3));

	PSkeleton	z = Read(bytes, table, Right_Handed_Y_Up, Right_Handed_Z_Up);
	ASSERT_NE(z, nullptr);
	EXPECT_EQ(z->Frame(), Right_Handed_Z_Up);
	// Y up to Z up maps (x, y, z) to (x, -z, y), so (1, 2, 3) becomes (1, -3, 2). The rotation's
	// vector part follows the same rule and keeps its w, while the scale is left alone.
	EXPECT_EQ(z->Bones()[0].m_Translation, CFloat3(1, -3, 2));
	EXPECT_TRUE(z->Bones()[0].m_Rotation.ToVector() == CFloat4(0.1f, -0.3f, 0.2f, 0.927362f));
	EXPECT_EQ(z->Bones()[0].m_Scale, CFloat3(1, 2, 3));
	EXPECT_EQ(z->Bones()[1].m_Translation, CFloat3(4, -6, 5));
	EXPECT_EQ(z->Bones()[2].m_Translation, CFloat3(7, 8, 9));		// outside bone 0's subtree

	// The file's axes given directly: the same bones, no frame redefined.
	CConstMemoryStream	stream(bytes.data(), u32(bytes.size()));
	PSkeleton	axes = CSkeleton::ReadFromStream(stream, View(table), SAxisSystem(Axis_Right, Axis_Up, Axis_Backward), Right_Handed_Z_Up);
	ASSERT_NE(axes, nullptr);
	EXPECT_TRUE(*axes == *z);
	EXPECT_EQ(axes->Bones()[0].m_Translation, CFloat3(1, -3, 2));
	CConstMemoryStream	again(bytes.data(), u32(bytes.size()));
	// Right and Left lie on one line, so these three axes span no space and the read returns null.
	EXPECT_EQ(CSkeleton::ReadFromStream(again, View(table), SAxisSystem(Axis_Right, Axis_Left, Axis_Up), Right_Handed_Z_Up), nullptr);
}

TEST_F(CSkeletonStreamTest, WritesThatCannotBeRepresentedOrCompleted)
{
	PSkeleton	s = MakeSkeleton({ MakeBone("root", kInvalidIndex, { 1 }), MakeBone("a", 0, {}) });
	ASSERT_NE(s, nullptr);
	{
		GeTest::CScopedAssertCounter	asserts;
		CDynamicMemoryStream	out;
		// "a" is missing from this table. The writer must find that out before its first write, or
		// the header and the root would already be in the stream.
		const TArray<CString>	partial = Table({ "root" });
		EXPECT_FALSE(s->WriteToStream(out, View(partial)));
		EXPECT_EQ(asserts.Count(), 1u);
		EXPECT_EQ(out.Tell(), 0u);				// nothing half written
	}
	const TArray<CString>	table = Table({ "root", "a" });
	// The full chunk is 4 + 52 + 4 + 52 = 112 bytes. These sizes stop at or just before the end of
	// the header (4), the root's record (56), its child index (60) and the last record.
	for (u64 room : { 0ull, 3ull, 4ull, 55ull, 56ull, 59ull, 60ull, 111ull })
	{
		CShortStream	out(room);
		EXPECT_FALSE(s->WriteToStream(out, View(table))) << room;
	}
	CShortStream	enough(112);
	EXPECT_TRUE(s->WriteToStream(enough, View(table)));
}
