// Interned identifiers: id 0, one id per text, pages of 128 entries, slot-table
// growth, and concurrent interning.
#include "text_test_util.h"
#include "kr_string_id.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace Flarewisp;

namespace
{
	// Each test starts from a fresh dictionary so ids and sizes are predictable.
	class StringIdTest : public ::testing::Test
	{
	protected:
		void	SetUp() override
		{
			StringIds::DestroyDictionary();
			ASSERT_TRUE(StringIds::CreateDictionary());
		}
	};
}

TEST_F(StringIdTest, EmptyTextsAreIdZero)
{
	EXPECT_EQ(CStringId().Id(), 0u);
	EXPECT_EQ(CStringId(nullptr).Id(), 0u);
	EXPECT_EQ(CStringId("").Id(), 0u);
	EXPECT_EQ(CStringId("\0abc", 4).Id(), 0u);
	EXPECT_EQ(CStringId(CStringView()).Id(), 0u);
	EXPECT_EQ(CStringId().ToStringData(), nullptr);
	EXPECT_EQ(CStringId().ToStringView().Data(), nullptr);
	EXPECT_EQ(CStringId().ToStringView().Length(), 0u);
	EXPECT_EQ(CStringId().Hash(), 0u);
	EXPECT_EQ(CStringId::NonEmptyCount(), 0u);
}

TEST_F(StringIdTest, OneIdPerText)
{
	const CStringId	a("position");
	EXPECT_EQ(a.Id(), 1u);
	EXPECT_EQ(CStringId("position").Id(), 1u);
	EXPECT_EQ(CStringId("positionX", 8).Id(), 1u);	// the length bounds the text
	EXPECT_EQ(CStringId(CString("position")).Id(), 1u);
	const CStringId	b("Position");
	EXPECT_EQ(b.Id(), 2u);
	EXPECT_NE(a, b);
	EXPECT_EQ(QwTextTest::Str(a.ToString()), "position");
	EXPECT_EQ(a.Hash(), CStringView("position").Hash());
	EXPECT_EQ(CStringId::NonEmptyCount(), 2u);
}

TEST_F(StringIdTest, PagesAndSlotTableGrow)
{
	std::vector<CStringId>	ids;
	for (u32 i = 0; i < 16; ++i)
		ids.emplace_back(("name" + std::to_string(i)).c_str());
	EXPECT_EQ(StringIds::Stats().m_SlotCount, 32u);
	ids.emplace_back("name16");	// 17th id: 32 < 2 * 16 + 1
	EXPECT_EQ(StringIds::Stats().m_SlotCount, 64u);
	EXPECT_EQ(StringIds::Stats().m_UsedSlots, 17u);

	for (u32 i = 17; i < 300; ++i)
		ids.emplace_back(("name" + std::to_string(i)).c_str());
	EXPECT_EQ(ids[126].Id(), 127u);
	EXPECT_EQ(ids[127].Id(), 128u);
	EXPECT_EQ(StringIds::Stats().m_PageCount, 3u);
	for (u32 i = 0; i < 300; ++i)
	{
		EXPECT_EQ(QwTextTest::Str(ids[i].ToStringView()), "name" + std::to_string(i));
		EXPECT_EQ(CStringId(("name" + std::to_string(i)).c_str()), ids[i]);
	}
	EXPECT_EQ(CStringId::NonEmptyCount(), 300u);
}

// An id that was never handed out (a stored or hostile number) reads as the
// empty string instead of reaching past the dictionary's pages.
TEST_F(StringIdTest, UnknownIdReadsEmpty)
{
	for (u32 id : { 0x7FFFFFFFu, 0xFFFFFFFFu, 1u << 24 })
	{
		EXPECT_EQ(CStringId::FromId(id).ToStringView().Length(), 0u);
		EXPECT_EQ(CStringId::FromId(id).Hash(), 0u);
	}
}

// Past 128 pages the page-pointer array is replaced; ids interned before still
// read back (the superseded arrays stay alive).
TEST_F(StringIdTest, PagePointerArrayGrowth)
{
	const u32	count = 129 * 128 + 5;
	std::vector<u32>	ids(count);
	for (u32 i = 0; i < count; ++i)
		ids[i] = CStringId(("k" + std::to_string(i)).c_str()).Id();
	EXPECT_EQ(StringIds::Stats().m_PageCount, 130u);
	for (u32 i = 0; i < count; i += 97)
		EXPECT_EQ(QwTextTest::Str(CStringId::FromId(ids[i]).ToStringView()), "k" + std::to_string(i));
}

// Many threads interning overlapping texts while reading ids back: each text
// gets exactly one id and the entry count grows once per distinct text.
TEST_F(StringIdTest, ConcurrentInterning)
{
	constexpr u32	kThreads = 8;
	constexpr u32	kTexts = 2000;
	std::vector<std::vector<u32>>	seen(kThreads, std::vector<u32>(kTexts));
	std::atomic<u32>	go{ 0 };
	std::vector<std::thread>	threads;
	for (u32 t = 0; t < kThreads; ++t)
		threads.emplace_back([&, t]
		{
			while (go.load() == 0)
				;
			for (u32 k = 0; k < kTexts; ++k)
			{
				const u32			i = (k * 7 + t * 131) % kTexts;
				const std::string	text = "shared" + std::to_string(i);
				const CStringId		id(text.c_str());
				seen[t][i] = id.Id();
				if (QwTextTest::Str(id.ToStringView()) != text)
					seen[t][i] = 0;
			}
		});
	go.store(1);
	for (std::thread &th : threads)
		th.join();
	for (u32 i = 0; i < kTexts; ++i)
	{
		ASSERT_NE(seen[0][i], 0u);
		for (u32 t = 1; t < kThreads; ++t)
			ASSERT_EQ(seen[t][i], seen[0][i]) << i;
	}
	EXPECT_EQ(StringIds::Stats().m_EntryCount, kTexts + 1);
	EXPECT_EQ(CStringId::NonEmptyCount(), kTexts);
}
